// Worker threads: suspended start, stop request, the "still going" warning and the waiting destructor.
#include "CThread.h"

#include "CMemMan.h"
#include "LogFile.h"

namespace {
std::atomic<int> g_warningPasses{600};
}

void CThread::SetWarningPasses(int passes) { g_warningPasses.store(passes); }

CThread::CThread(ThreadProcedure procedure, const std::string& name, void* parameter) : m_name(name) {
    ParamData* data = new2(ParamData, ParamData);
    data->thread = this;
    data->procedure = procedure;
    data->parameter = parameter;
    // Created suspended: the worker cannot run (and finish) before its handle is stored.
    HANDLE handle = CreateThread(nullptr, 0, ThreadEntry, data, CREATE_SUSPENDED, nullptr);
    if (!handle) {
        ErrorLog.Write(("CreateThread failed...?!?!\nCall stack:\n" + GetCallStack() + "\n").c_str());
        delete2(data);
        return;
    }
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &m_waitHandle, SYNCHRONIZE, FALSE, 0))
        m_waitHandle = nullptr;
    m_handle.store(handle, std::memory_order_release);
    ResumeThread(handle);
}

DWORD WINAPI CThread::ThreadEntry(LPVOID pointer) {
    ParamData* data = static_cast<ParamData*>(pointer);
    CThread* thread = data->thread;
    data->procedure(thread, data->parameter);
    {
        CCritSecLock lock(thread->m_lock);
        CloseHandle(thread->m_handle.exchange(nullptr));
    }
    // The owner may destroy the thread object from here on; it still waits for this routine to return.
    delete2(data);
    return 0;
}

CThread::~CThread() {
    int passes = 0;
    while (m_handle.load(std::memory_order_acquire)) {
        m_stopRequested.store(true, std::memory_order_release);
        {
            // Resumed only while the handle is set, so a closed handle is never used.
            CCritSecLock lock(m_lock);
            if (HANDLE handle = m_handle.load()) ResumeThread(handle);
        }
        if (m_handle.load(std::memory_order_acquire)) {
            // A 25 ms sleep that ends early when the worker has returned.
            if (!m_waitHandle) {
                Sleep(25);
            } else if (WaitForSingleObject(m_waitHandle, 25) == WAIT_OBJECT_0) {
                // Gone without clearing its handle (it ended itself inside the procedure).
                if (HANDLE handle = m_handle.exchange(nullptr)) CloseHandle(handle);
            }
        }
        if (++passes == g_warningPasses.load()) {
            std::string text = "Warning: Thread still going ~15 seconds after termination request.  It may be stuck.\n";
            text += "  -Thread name: " + m_name + "\n";
            text += "Call stack of dtor waiting loop:\n" + GetCallStack() + "\n";
            ErrorLog.Write(text.c_str());
        }
    }
    // The worker leaves this object's lock and frees its ParamData after clearing the handle: wait for that.
    if (m_waitHandle) {
        WaitForSingleObject(m_waitHandle, INFINITE);
        CloseHandle(m_waitHandle);
    }
}

DWORD CThread::Suspend() {
    CCritSecLock lock(m_lock);
    HANDLE handle = m_handle.load();
    return handle ? SuspendThread(handle) : static_cast<DWORD>(-1);
}

DWORD CThread::Resume() {
    CCritSecLock lock(m_lock);
    HANDLE handle = m_handle.load();
    return handle ? ResumeThread(handle) : static_cast<DWORD>(-1);
}

bool CThread::SetPriority(int priority) {
    CCritSecLock lock(m_lock);
    HANDLE handle = m_handle.load();
    return handle && SetThreadPriority(handle, priority);
}
