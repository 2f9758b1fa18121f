// Vertex buffer handles over shared records, their scoped lock and the current stream slot.
#pragma once
#include <cstdint>

#include "GVertexFormat.h"
#include "SharedResource_TCPP.h"

class LogRepeats;
struct SVB_API_Data;  // each back end defines its own

namespace G {

struct VertexBufferData {
    uint32_t refCount = 0;
    uint32_t vertexCount = 0;
    uint32_t stride = 0;  // the creator's vertex size, used when binding
    VertexFormat format;
    uint8_t dynamic = 0;    // rewritten often: default pool, discard on lock
    uint8_t writeOnly = 1;  // never read back
    uint8_t written = 0;    // a lock has handed out its data at least once
    SVB_API_Data* api = nullptr;

    // Empties the record before a create fills it.
    void Empty();
};

class VertexBuffer : public SharedResource<VertexBufferData> {
public:
    VertexBuffer() {}
    VertexBuffer(const VertexBuffer& other) = default;
    VertexBuffer& operator=(const VertexBuffer& other) = default;
    ~VertexBuffer() override;
    void SRFreeData() override;

    // A buffer that cannot be made is reported with the call stack, through repeats when the create is
    // part of a load under a repeat limit (null: straight to the log).
    bool Create(uint32_t vertexCount, const VertexFormat& format, uint32_t stride, bool dynamic, bool writeOnly,
                LogRepeats* repeats = nullptr);
    void Free();
    // Binds stream 0 with the buffer's declaration and makes this the current vertex buffer.
    void Set();
    static void Unset();
    static VertexBuffer* GetCurrent();

    uint32_t GetVertexCount() const;
    uint32_t GetStride() const;
    const VertexFormat& GetFormat() const;  // an empty format when the handle holds nothing
    void GetFormat(VertexFormat* out) const;
    bool IsWriteOnly() const;

    // Device callbacks, registered by the first Create.
    static void HandleDeviceLost();
    static void HandleDeviceRestored();
};

class VertexBufferLock {
public:
    // A buffer that holds nothing (or will not map, or whose contents are lost when it is unmapped) is
    // reported with the call stack, through repeats when the lock is part of a load under a repeat
    // limit (null: straight to the log).
    VertexBufferLock(VertexBuffer* buffer, bool discard, LogRepeats* repeats = nullptr);
    ~VertexBufferLock();
    VertexBufferLock(const VertexBufferLock&) = delete;
    VertexBufferLock& operator=(const VertexBufferLock&) = delete;

    // False (and null) when the lock failed; otherwise marks the buffer as written.
    bool GetData(void** out);

private:
    void* m_data;
    VertexBuffer* m_buffer;
    LogRepeats* m_repeats;
};

}  // namespace G
