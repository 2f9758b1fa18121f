// Re-entrant critical section and its scoped lock.
#pragma once
#include <windows.h>

// The section is set up when the object is built and deleted when it is destroyed, so it must
// outlive every CCritSecLock that points at it. Copying is forbidden because two copies would
// delete one section.
class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_section); }
    ~CCritSec() { DeleteCriticalSection(&m_section); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Enter() { EnterCriticalSection(&m_section); }
    void Leave() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

class CCritSecLock {
public:
    // Enters in the constructor and leaves in the destructor, so the section is left on every
    // return or exception out of the lock's scope.
    explicit CCritSecLock(CCritSec* section) : m_section(section) { m_section->Enter(); }
    explicit CCritSecLock(CCritSec& section) : CCritSecLock(&section) {}
    ~CCritSecLock() { m_section->Leave(); }
    CCritSecLock(const CCritSecLock&) = delete;
    CCritSecLock& operator=(const CCritSecLock&) = delete;

private:
    CCritSec* m_section;
};
