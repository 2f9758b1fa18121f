// A watchdog for a call that may block for good (a read from a device): past its time the test
// program ends with a failure instead of stopping the whole run.
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>
#include <utility>

namespace testutil {

// Watches the scope it lives in. The call runs on the test's own thread (a graphics call needs the
// thread of its device or context); a blocked call cannot be taken back from its thread, so the
// watchdog ends the process, which CTest reports as a failed test.
class HangWatch {
public:
    HangWatch(std::string what, DWORD milliseconds)
        : m_what(std::move(what)), m_milliseconds(milliseconds), m_done(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        m_thread = CreateThread(nullptr, 0, &HangWatch::Watch, this, 0, nullptr);
    }
    ~HangWatch() {
        SetEvent(m_done);
        if (m_thread) {
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
        }
        CloseHandle(m_done);
    }
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

private:
    static DWORD WINAPI Watch(void* self) {
        HangWatch& watch = *static_cast<HangWatch*>(self);
        if (WaitForSingleObject(watch.m_done, watch.m_milliseconds) == WAIT_OBJECT_0) return 0;
        std::fprintf(stdout, "[  FAILED  ] %s did not return within %lu ms: it blocks; ending the test program\n",
                     watch.m_what.c_str(), watch.m_milliseconds);
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
        return 0;
    }

    std::string m_what;
    DWORD m_milliseconds;
    HANDLE m_done;
    HANDLE m_thread = nullptr;
};

// What the call answers, with the call under a watch of its own.
template <typename Call>
auto Watched(const std::string& what, DWORD milliseconds, Call&& call) {
    HangWatch watch(what, milliseconds);
    return call();
}

}  // namespace testutil
