// Reference-counted records shared by handle objects, with one registry of live records per type.
#pragma once
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <list>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "CMemMan.h"
#include "LogFile.h"

// The live records of one type in creation order (lookups walk them oldest first), with each record's
// place kept by its address beside the list, as the block pool keeps its blocks: a record is taken off
// without a search, so freeing many records costs the same in any order.
template <class ResType>
class SharedRegistry {
public:
    typedef typename std::list<ResType*>::const_iterator const_iterator;

    const_iterator begin() const { return m_records.begin(); }
    const_iterator end() const { return m_records.end(); }
    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    ResType* front() const { return m_records.front(); }
    ResType* back() const { return m_records.back(); }

    void push_back(ResType* record) {
        m_records.push_back(record);
        m_places[record] = std::prev(m_records.end());
    }

    // False when the record is not on the registry.
    bool remove(ResType* record) {
        auto place = m_places.find(record);
        if (place == m_places.end()) return false;
        m_records.erase(place->second);
        m_places.erase(place);
        return true;
    }

private:
    std::list<ResType*> m_records;
    std::unordered_map<const ResType*, typename std::list<ResType*>::iterator> m_places;
};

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
        if (!Registry().remove(m_data))
            ErrorLog << "Internal error in SharedResource, SRFree()..."
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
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
    static SharedRegistry<ResType>& Registry() {
        static SharedRegistry<ResType>* registry = new SharedRegistry<ResType>;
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
