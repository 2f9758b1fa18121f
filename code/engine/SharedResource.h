// Handle base over a reference-counted record shared by every copy of the handle.
#pragma once
#include <cstdint>
#include <list>
#include <string>

#include "CMemMan.h"
#include "LogFile.h"

// ResType's first field is its reference count (uint32_t refCount).
template <typename ResType>
class SharedResource {
public:
    SharedResource() : m_data(nullptr) {}
    SharedResource(const SharedResource& other) : m_data(nullptr) { Assign(other.m_data); }
    SharedResource& operator=(const SharedResource& other) {
        if (this != &other) Assign(other.m_data);
        return *this;
    }
    // A handle class must call SRFree in its own destructor: SRFreeData is gone by now.
    virtual ~SharedResource() {
        if (m_data) {
            ErrorLog << "Warning: Base (SharedResource) being destructed, but resource still allocated.  "
                        "Did child not call SRFree in destructor?\n"
                     << "  -call stack:\n" << GetCallStack() << "\n";
        }
    }
    // Releases the back-end objects of the record while it is still reachable.
    virtual void SRFreeData() = 0;

    void SRAlloc() {
        SRFree();
        m_data = new2(ResType, ResType());
        m_data->refCount = 1;
        Registry().push_back(m_data);
    }

    void SRFree() {
        if (!m_data) return;
        if (--m_data->refCount > 0) {
            m_data = nullptr;
            return;
        }
        std::list<ResType*>& registry = Registry();
        bool found = false;
        for (auto it = registry.begin(); it != registry.end(); ++it) {
            if (*it == m_data) {
                registry.erase(it);
                found = true;
                break;
            }
        }
        if (!found) {
            ErrorLog << "Internal error in SharedResource, SRFree()..." << "  -call stack:\n"
                     << GetCallStack() << "\n";
        }
        SRFreeData();
        delete2(m_data);
        m_data = nullptr;
    }

    void Assign(ResType* record) {
        SRFree();
        m_data = record;
        if (m_data) ++m_data->refCount;
    }

    ResType* Data() const { return m_data; }

    // Every live record of this type, oldest first; never destroyed, so exit-time releases work.
    static std::list<ResType*>& Registry() {
        static std::list<ResType*>* registry = new std::list<ResType*>;
        return *registry;
    }

protected:
    ResType* m_data;
};
