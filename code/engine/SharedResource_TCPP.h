// Reference-counted records shared by handle objects, with one registry of live records per type.
#pragma once
#include <algorithm>
#include <cstdint>
#include <list>
#include <string>
#include <type_traits>

#include "CMemMan.h"
#include "LogFile.h"

// ResType's first field must be `uint32_t refCount`, the number of handles that share the record.
// A handle class overrides SRFreeData to release the record's back-end objects and calls SRFree in
// its own destructor. Used from the main thread only: the registries have no lock.
template <class ResType>
class SharedResource {
public:
    SharedResource() : m_data(nullptr) {}
    SharedResource(const SharedResource& other) : m_data(nullptr) { Assign(other.m_data); }
    SharedResource& operator=(const SharedResource& other) {
        if (this != &other) Assign(other.m_data);
        return *this;
    }
    virtual ~SharedResource() {
        if (m_data)
            ErrorLog << "Warning: Base (SharedResource) being destructed, but resource still allocated.  Did child "
                        "not call SRFree in destructor?\n"
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
    }

    virtual void SRFreeData() = 0;

    // Lets go of the current record and takes a new, registered one with one reference.
    void SRAlloc() {
        SRFree();
        // Declared as the type name alone, which leak reports quote; so the record is
        // default-initialised and must initialise its own fields.
        static_assert(!std::is_trivially_default_constructible<ResType>::value,
                      "a shared record initialises its own fields");
        m_data = new2(ResType, ResType);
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
        // Searched from both ends at once: records mostly go newest first (a bone's own empty mesh
        // record when it takes a shared one) or oldest first (a tree freed from its root); a search
        // from the front alone made loading a model of many bones quadratic.
        typename std::list<ResType*>::iterator it = registry.end();
        for (auto front = registry.begin(), back = registry.end(); front != back;) {
            if (*front == m_data) {
                it = front;
                break;
            }
            if (++front == back) break;
            if (*--back == m_data) {
                it = back;
                break;
            }
        }
        if (it == registry.end())
            ErrorLog << "Internal error in SharedResource, SRFree()..."
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
        else
            registry.erase(it);
        SRFreeData();
        delete2(m_data);
        m_data = nullptr;
    }

    // Shares the given record (may be null). The new reference is taken before the old one is
    // dropped, so assigning the record this handle already holds cannot free it.
    void Assign(ResType* record) {
        if (record) ++record->refCount;
        SRFree();
        m_data = record;
    }

    ResType* GetData() const { return m_data; }

    // Every live record of the type, oldest first. Never destroyed, so handles released by static
    // destructors at exit still find it.
    static std::list<ResType*>& Registry() {
        static std::list<ResType*>* registry = new std::list<ResType*>;
        return *registry;
    }

    // The oldest live record for which record->Matches(key) holds, or null: texture records match
    // a file name, model records a model key.
    template <class Key>
    static ResType* Find(const Key& key) {
        for (ResType* record : Registry())
            if (record->Matches(key)) return record;
        return nullptr;
    }

protected:
    ResType* m_data;
};

// The name test of texture records: a record without a name is never found.
bool SharedResourceNameMatches(const std::string& recordName, const std::string& name);
