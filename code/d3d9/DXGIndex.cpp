// Direct3D 9 index buffers of 16-bit indices and their locks.
#include <cstdint>

#include "CCritSec.h"
#include "CMemMan.h"
#include "DXGDevice.h"
#include "DXGVert.h"
#include "GDevice.h"
#include "LogFile.h"

namespace {

G::IndexBuffer* g_currentIndexBuffer = nullptr;

HRESULT CreateD3DBuffer(uint16_t count, bool dynamic, bool writeOnly, IDirect3DIndexBuffer9** out) {
    *out = nullptr;
    IDirect3DDevice9* device = DXG::Device();
    if (!device || count == 0) return D3DERR_INVALIDCALL;
    DWORD usage = (dynamic ? D3DUSAGE_DYNAMIC : 0) | (writeOnly ? D3DUSAGE_WRITEONLY : 0);
    return device->CreateIndexBuffer(static_cast<UINT>(count) * 2u, usage, D3DFMT_INDEX16,
                                     dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, out, nullptr);
}

void LogCreateFailure() { ErrorLog << "Failed to create index buffer.\n  -call stack:\n" << GetCallStack() << "\n"; }

void RegisterIndexBufferCallbacks() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    G::AddDeviceLostCallback(G::IndexBuffer::HandleDeviceLost);
    G::AddDeviceRestoredCallback(G::IndexBuffer::HandleDeviceRestored);
}

}  // namespace

namespace G {

IndexBuffer::~IndexBuffer() { Free(); }

void IndexBuffer::SRFreeData() {
    if (!m_data || !m_data->api) return;
    CCritSecLock lock(GraphicsLock());
    if (m_data->api->buffer) m_data->api->buffer->Release();
    delete2(m_data->api);
    m_data->api = nullptr;
}

void IndexBuffer::Free() {
    SRFree();
    if (g_currentIndexBuffer == this) g_currentIndexBuffer = nullptr;
}

bool IndexBuffer::Create(uint16_t indexCount, bool dynamic, bool writeOnly) {
    RegisterIndexBufferCallbacks();
    Free();  // a failed create leaves the handle empty
    IDirect3DIndexBuffer9* buffer = nullptr;
    {
        CCritSecLock lock(GraphicsLock());
        if (FAILED(CreateD3DBuffer(indexCount, dynamic, writeOnly, &buffer)) || !buffer) {
            LogCreateFailure();
            return false;
        }
    }
    SRAlloc();
    m_data->Empty();
    m_data->dynamic = dynamic ? 1 : 0;
    m_data->indexCount = indexCount;
    m_data->writeOnly = writeOnly ? 1 : 0;
    m_data->api = new2(SIB_API_Data, SIB_API_Data());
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
    if (IDirect3DDevice9* device = DXG::Device()) device->SetIndices(m_data->api->buffer);
    g_currentIndexBuffer = this;
}

void IndexBuffer::Unset() {
    if (IDirect3DDevice9* device = DXG::Device()) device->SetIndices(nullptr);
    g_currentIndexBuffer = nullptr;
}

IndexBuffer* IndexBuffer::GetCurrent() { return g_currentIndexBuffer; }

uint16_t IndexBuffer::GetIndexCount() const { return m_data ? static_cast<uint16_t>(m_data->indexCount) : 0; }
bool IndexBuffer::IsWriteOnly() const { return m_data && m_data->writeOnly; }

// As for vertex buffers: dynamic buffers live in the default pool, which a reset requires empty.
void IndexBuffer::HandleDeviceLost() {
    CCritSecLock lock(GraphicsLock());
    if (IDirect3DDevice9* device = DXG::Device()) device->SetIndices(nullptr);
    for (IndexBufferData* record : Registry()) {
        if (!record->dynamic || !record->api || !record->api->buffer) continue;
        record->api->buffer->Release();
        record->api->buffer = nullptr;
    }
}

void IndexBuffer::HandleDeviceRestored() {
    CCritSecLock lock(GraphicsLock());
    for (IndexBufferData* record : Registry()) {
        if (!record->dynamic || !record->api || record->api->buffer) continue;
        IDirect3DIndexBuffer9* buffer = nullptr;
        if (FAILED(CreateD3DBuffer(static_cast<uint16_t>(record->indexCount), true, record->writeOnly != 0, &buffer)) ||
            !buffer) {
            LogCreateFailure();
            continue;
        }
        record->api->buffer = buffer;
        record->written = 0;
    }
    IndexBuffer* current = g_currentIndexBuffer;
    IDirect3DDevice9* device = DXG::Device();
    if (device && current && current->m_data && current->m_data->api && current->m_data->api->buffer)
        device->SetIndices(current->m_data->api->buffer);
}

IndexBufferLock::IndexBufferLock(IndexBuffer* buffer, bool discard) : m_data(nullptr), m_buffer(buffer) {
    IndexBufferData* record = buffer ? buffer->GetData() : nullptr;
    if (!record) {
        std::string stack = GetCallStack();
        ErrorLog << "Warning: attempt to lock a non-allocated index buffer.\n"
                 << "  -call made from:\n"
                 << StripFirstLine(stack) << "\n";
        return;
    }
    CCritSecLock lock(GraphicsLock());
    if (!record->api || !record->api->buffer) return;
    DWORD flags = record->dynamic && discard ? D3DLOCK_DISCARD : 0;
    void* data = nullptr;
    if (SUCCEEDED(record->api->buffer->Lock(0, 0, &data, flags))) m_data = data;
}

IndexBufferLock::~IndexBufferLock() {
    CCritSecLock lock(GraphicsLock());
    IndexBufferData* record = m_buffer ? m_buffer->GetData() : nullptr;
    if (m_data && record && record->api && record->api->buffer) record->api->buffer->Unlock();
    m_data = nullptr;
}

bool IndexBufferLock::GetData(void** out) {
    if (out) *out = m_data;
    if (!m_data) return false;
    if (IndexBufferData* record = m_buffer->GetData()) record->written = 1;
    return true;
}

}  // namespace G
