// Index buffer handles (16-bit indices) over shared records, their scoped lock and current slot.
#pragma once
#include <cstdint>

#include "SharedResource_TCPP.h"

class LogRepeats;
struct SIB_API_Data;  // each back end defines its own

namespace G {

struct IndexBufferData {
    uint32_t refCount = 0;
    uint32_t indexCount = 0;  // at most 65,535
    uint8_t dynamic = 0;
    uint8_t writeOnly = 1;
    uint8_t written = 0;
    SIB_API_Data* api = nullptr;

    void Empty();
};

class IndexBuffer : public SharedResource<IndexBufferData> {
public:
    IndexBuffer() {}
    IndexBuffer(const IndexBuffer& other) = default;
    IndexBuffer& operator=(const IndexBuffer& other) = default;
    ~IndexBuffer() override;
    void SRFreeData() override;

    // Callers refuse counts above 65,535 themselves: the count is 16 bits. A failure is reported as
    // for vertex buffers, through repeats when given.
    bool Create(uint16_t indexCount, bool dynamic, bool writeOnly, LogRepeats* repeats = nullptr);
    void Free();
    void Set();
    static void Unset();
    static IndexBuffer* GetCurrent();

    uint16_t GetIndexCount() const;
    bool IsWriteOnly() const;

    static void HandleDeviceLost();
    static void HandleDeviceRestored();
};

class IndexBufferLock {
public:
    // As for vertex buffers: what it cannot do is reported through repeats (null: straight to the log).
    IndexBufferLock(IndexBuffer* buffer, bool discard, LogRepeats* repeats = nullptr);
    ~IndexBufferLock();
    IndexBufferLock(const IndexBufferLock&) = delete;
    IndexBufferLock& operator=(const IndexBufferLock&) = delete;

    bool GetData(void** out);

private:
    void* m_data;
    IndexBuffer* m_buffer;
    LogRepeats* m_repeats;
};

}  // namespace G
