// Direct3D 9 index buffers of 16-bit indices and their locks.
#include <cstdint>

#include "CCritSec.h"
#include "CMemMan.h"
#include "DXGBuffer.h"
#include "DXGDevice.h"
#include "DXGVert.h"
#include "LogFile.h"
#include "LogRepeats.h"

namespace {

// Two bytes per 16-bit index, so 100 indices take 200 bytes. A uint16_t count of at most 65535
// cannot overflow.
UINT IndexBytes(uint32_t count) { return static_cast<UINT>(count) * 2u; }

void LogCreateFailure(LogRepeats* repeats = nullptr) {
    WriteRepeatedLineWithCallStack(repeats, ErrorLog, "Failed to create index buffer.");
}

// The static flag makes only the first Create hook device loss and restore.
void RegisterIndexBufferCallbacks() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    G::AddDeviceLostCallback(G::IndexBuffer::HandleDeviceLost);
    G::AddDeviceRestoredCallback(G::IndexBuffer::HandleDeviceRestored);
}

}  // namespace

namespace G {

// Only the Direct3D buffer and its api record are freed, under the graphics lock. The null checks
// make a second call do nothing.
void IndexBuffer::SRFreeData() {
    if (!m_data || !m_data->api) return;
    CCritSecLock lock(GraphicsLock());
    if (m_data->api->buffer) m_data->api->buffer->Release();
    delete2(m_data->api);
    m_data->api = nullptr;
}

bool IndexBuffer::Create(uint16_t indexCount, bool dynamic, bool writeOnly, LogRepeats* repeats) {
    RegisterIndexBufferCallbacks();
    // Freed first so that a failed create leaves the handle empty.
    Free();  // a failed create leaves the handle empty
    IDirect3DIndexBuffer9* buffer = nullptr;
    {
        CCritSecLock lock(GraphicsLock());
        // The handle's data is allocated only after the buffer exists, so a failure leaves nothing
        // half-built.
        if (FAILED(DXG::CreateD3DBuffer(IndexBytes(indexCount), dynamic, writeOnly, &buffer)) || !buffer) {
            LogCreateFailure(repeats);
            return false;
        }
    }
    SRAlloc();
    m_data->Empty();
    m_data->dynamic = dynamic ? 1 : 0;
    m_data->indexCount = indexCount;
    m_data->writeOnly = writeOnly ? 1 : 0;
    m_data->api = new2(SIB_API_Data, SIB_API_Data);
    m_data->api->buffer = buffer;
    return true;
}

void IndexBuffer::Set() {
    if (!m_data || !m_data->api || !m_data->api->buffer) {
        ErrorLog << "Warning: attempt to set a non-allocated index buffer\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return;
    }
    if (!m_data->written) {
        ErrorLog << "Warning: Index buffer set, but has never been locked before.  Data in it is invalid.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
    }
    // The buffer becomes current even without a device, which lets HandleDeviceRestored bind it
    // later.
    if (IDirect3DDevice9* device = DXG::Device()) device->SetIndices(m_data->api->buffer);
    SetCurrentIndexBuffer(this);
}

void IndexBuffer::Unset() {
    if (IDirect3DDevice9* device = DXG::Device()) device->SetIndices(nullptr);
    SetCurrentIndexBuffer(nullptr);
}

// As for vertex buffers: dynamic buffers live in the default pool, which a reset requires empty.
void IndexBuffer::HandleDeviceLost() {
    CCritSecLock lock(GraphicsLock());
    // Unbound first so that the device holds no index buffer that is being released.
    if (IDirect3DDevice9* device = DXG::Device()) device->SetIndices(nullptr);
    DXG::ReleaseDynamicBuffers(Registry());
}

void IndexBuffer::HandleDeviceRestored() {
    CCritSecLock lock(GraphicsLock());
    // Each dynamic buffer's size is rebuilt from its stored index count.
    DXG::RecreateDynamicBuffers(
        Registry(), [](const IndexBufferData& record) { return IndexBytes(record.indexCount); },
        [](HRESULT) { LogCreateFailure(); });
    IndexBuffer* current = GetCurrent();
    IDirect3DDevice9* device = DXG::Device();
    // The recreated buffers are new objects, so the current one must be bound again.
    if (device && current && current->m_data && current->m_data->api && current->m_data->api->buffer)
        device->SetIndices(current->m_data->api->buffer);
}

IndexBufferLock::IndexBufferLock(IndexBuffer* buffer, bool discard, LogRepeats* repeats)
    : m_data(nullptr), m_buffer(buffer), m_repeats(repeats) {
    IndexBufferData* record = buffer ? buffer->GetData() : nullptr;
    if (!record) {
        DXG::ReportWithCallSite("Warning: attempt to lock a non-allocated index buffer.", repeats);
        return;
    }
    // m_data stays null when there is no record; the destructor passes it to UnlockHandleBuffer
    // either way.
    m_data = DXG::LockRecordBuffer(record, discard);
}

IndexBufferLock::~IndexBufferLock() {
    DXG::UnlockHandleBuffer(m_buffer, m_data);
    m_data = nullptr;
}

}  // namespace G
