// What Direct3D 9 vertex and index buffer records share: pools, locks, loss and restore.
#pragma once
#include <d3d9.h>

#include <list>

#include "CCritSec.h"
#include "DXGDevice.h"

namespace DXG {

// Dynamic buffers are rewritten often: the default pool, which the device loses on a reset.
inline DWORD BufferUsage(bool dynamic, bool writeOnly) {
    return (dynamic ? D3DUSAGE_DYNAMIC : 0) | (writeOnly ? D3DUSAGE_WRITEONLY : 0);
}

inline D3DPOOL BufferPool(bool dynamic) { return dynamic ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED; }

// D3DERR_INVALIDCALL without a device or for an empty buffer.
inline HRESULT CreateD3DBuffer(UINT bytes, bool dynamic, bool writeOnly, IDirect3DVertexBuffer9** out) {
    *out = nullptr;
    IDirect3DDevice9* device = Device();
    if (!device || bytes == 0) return D3DERR_INVALIDCALL;
    return device->CreateVertexBuffer(bytes, BufferUsage(dynamic, writeOnly), 0, BufferPool(dynamic), out, nullptr);
}

inline HRESULT CreateD3DBuffer(UINT bytes, bool dynamic, bool writeOnly, IDirect3DIndexBuffer9** out) {
    *out = nullptr;
    IDirect3DDevice9* device = Device();
    if (!device || bytes == 0) return D3DERR_INVALIDCALL;
    return device->CreateIndexBuffer(bytes, BufferUsage(dynamic, writeOnly), D3DFMT_INDEX16, BufferPool(dynamic), out,
                                     nullptr);
}

// Records (G::VertexBufferData, G::IndexBufferData) have dynamic, writeOnly, written and an api
// part whose `buffer` is the Direct3D buffer or null.

// A reset requires every default-pool resource gone: dynamic records give up their buffer.
template <class Records>
void ReleaseDynamicBuffers(const Records& records) {
    for (auto* record : records) {
        if (!record->dynamic || !record->api || !record->api->buffer) continue;
        record->api->buffer->Release();
        record->api->buffer = nullptr;
    }
}

// After a reset each dynamic record gets an empty buffer of bytes(*record) bytes; a failure goes to
// logFailure(result) and leaves that record without one.
template <class Records, class Bytes, class LogFailure>
void RecreateDynamicBuffers(const Records& records, Bytes bytes, LogFailure logFailure) {
    for (auto* record : records) {
        if (!record->dynamic || !record->api || record->api->buffer) continue;
        decltype(record->api->buffer) buffer = nullptr;
        HRESULT result = CreateD3DBuffer(bytes(*record), true, record->writeOnly != 0, &buffer);
        if (FAILED(result) || !buffer) {
            logFailure(result);
            continue;
        }
        record->api->buffer = buffer;
        record->written = 0;  // the contents are gone with the old buffer
    }
}

// The whole buffer, its old contents discarded only when the record is dynamic; null on failure.
template <class Record>
void* LockRecordBuffer(Record* record, bool discard) {
    CCritSecLock lock(G::GraphicsLock());
    if (!record->api || !record->api->buffer) return nullptr;
    DWORD flags = record->dynamic && discard ? D3DLOCK_DISCARD : 0;
    void* data = nullptr;
    return SUCCEEDED(record->api->buffer->Lock(0, 0, &data, flags)) ? data : nullptr;
}

// Ends a lock that handed out data; the handle may have let go of its record meanwhile.
template <class Handle>
void UnlockHandleBuffer(Handle* handle, void* data) {
    CCritSecLock lock(G::GraphicsLock());
    auto* record = handle ? handle->GetData() : nullptr;
    if (data && record && record->api && record->api->buffer) record->api->buffer->Unlock();
}

}  // namespace DXG
