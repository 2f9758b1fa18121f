// Stand-in named worker thread until the real one lands; same constructor and stop flag.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

class CThread {
public:
    typedef void (*Procedure)(CThread* self, void* parameter);

    CThread(Procedure procedure, const std::string& name, void* parameter);
    virtual ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    bool StopRequested() const { return m_stopRequested.load(); }

private:
    static DWORD WINAPI ThreadEntry(LPVOID data);

    HANDLE m_handle = nullptr;
    std::atomic<bool> m_stopRequested{false};
    std::string m_name;
    Procedure m_procedure;
    void* m_parameter;
};
