// Stand-in named worker thread until the real one lands.
#include "CThread.h"

CThread::CThread(Procedure procedure, const std::string& name, void* parameter)
    : m_name(name), m_procedure(procedure), m_parameter(parameter) {
    m_handle = CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr);
}

CThread::~CThread() {
    if (!m_handle) return;
    m_stopRequested = true;
    WaitForSingleObject(m_handle, INFINITE);
    CloseHandle(m_handle);
}

DWORD WINAPI CThread::ThreadEntry(LPVOID data) {
    CThread* self = static_cast<CThread*>(data);
    self->m_procedure(self, self->m_parameter);
    return 0;
}
