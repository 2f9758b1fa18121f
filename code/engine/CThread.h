// Named worker thread: runs a procedure until it returns; destroying the object asks it to stop and waits.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "CCritSec.h"

class CThread;
typedef void (*ThreadProcedure)(CThread* self, void* parameter);

class CThread {
public:
    // What the worker is given; made with new2 by the constructor and deleted by the worker when it ends.
    struct ParamData {
        CThread* thread;
        ThreadProcedure procedure;
        void* parameter;
    };

    CThread(ThreadProcedure procedure, const std::string& name, void* parameter);
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // Plain wrappers on the handle; (DWORD)-1 or false when the thread has ended.
    DWORD Suspend();
    DWORD Resume();
    bool SetPriority(int priority);

    // The procedure polls this every few tens of milliseconds and returns once it is set.
    bool IsStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }
    const std::string& Name() const { return m_name; }

    // Passes of 25 ms before the "still going" warning (600, about 15 s); tests shorten it.
    static void SetWarningPasses(int passes);

private:
    static DWORD WINAPI ThreadEntry(LPVOID data);

    std::atomic<HANDLE> m_handle{nullptr};  // cleared by the worker, under m_lock, when its procedure returned
    std::atomic<bool> m_stopRequested{false};
    std::string m_name;
    CCritSec m_lock;
    HANDLE m_waitHandle = nullptr;  // the owner's own handle, to wait until the worker has really returned
};
