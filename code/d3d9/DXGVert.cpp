// Direct3D 9 vertex buffers, their locks, vertex declarations and the declaration cache.
#include "DXGVert.h"

#include <cstdint>
#include <vector>

#include "CCritSec.h"
#include "CMemMan.h"
#include "DXGBuffer.h"
#include "DXGDevice.h"
#include "LogFile.h"
#include "LogRepeats.h"

namespace {

// Indexed by G::VertexElementType.
constexpr D3DDECLTYPE kDeclTypes[] = {
    D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_D3DCOLOR,
};
static_assert(sizeof kDeclTypes / sizeof kDeclTypes[0] == G::VET_COUNT, "one row per element type");

// Indexed by G::VertexElementUse.
constexpr D3DDECLUSAGE kDeclUsages[] = {
    D3DDECLUSAGE_POSITION,
    D3DDECLUSAGE_NORMAL,
    D3DDECLUSAGE_COLOR,
    D3DDECLUSAGE_TEXCOORD,
};
static_assert(sizeof kDeclUsages / sizeof kDeclUsages[0] == G::VEU_COUNT, "one row per element use");

struct CachedDeclaration {
    G::VertexFormat format;
    IDirect3DVertexDeclaration9* declaration;
    uint32_t stride;
};

std::vector<CachedDeclaration> g_declarationCache;

// The reason is part of the kind: a list of empty chunks must not hide a device out of memory.
void LogCreateFailure(HRESULT result, LogRepeats* repeats = nullptr) {
    const char* reason = result == D3DERR_OUTOFVIDEOMEMORY ? " (out of video memory)"
                         : result == E_OUTOFMEMORY         ? " (not enough system memory)"
                                                           : "";
    // Both branches write the line followed by the call stack. With a repeat limit, the limit
    // writes it, so later repeats of the same line skip the stack walk. Without one, the stack's
    // first line is stripped before it is written.
    DXG::ReportWithCallSite(std::string("Failed to create vertex buffer") + reason, repeats);
}

// The byte size of count x stride, or 0 when it is empty or does not fit 32 bits.
uint32_t BufferBytes(uint32_t count, uint32_t stride) {
    // The product is widened to 64 bits first so it cannot wrap. For example, 1,000,000 vertices
    // of stride 8,192 give 8,192,000,000 bytes, which exceeds UINT32_MAX and yields 0.
    uint64_t bytes = static_cast<uint64_t>(count) * stride;
    return bytes == 0 || bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

}  // namespace

namespace DXG {

VertexDeclaration CreateVertexDeclaration(const G::VertexFormat& format, LogRepeats* repeats) {
    // One slot more than the format's element count, for the end marker that closes the list.
    std::vector<D3DVERTEXELEMENT9> elements;
    elements.reserve(format.size() + 1);
    // Running byte offset: each element starts where the previous one ended. Its final value is
    // returned as the declaration's stride.
    uint32_t offset = 0;
    for (const G::VertexElement& element : format) {
        // Both checks come before indexing kDeclTypes and kDeclUsages, so an out-of-range value is
        // reported instead of read past the tables.
        if (element.type >= G::VET_COUNT) {
            WriteRepeatedLineWithCallStack(repeats, ErrorLog, "Bad type found in vertex format.");
            return {nullptr, 0};
        }
        if (element.use >= G::VEU_COUNT) {
            WriteRepeatedLineWithCallStack(repeats, ErrorLog, "Bad use found in vertex format.");
            return {nullptr, 0};
        }
        // Every element goes to stream 0 with usage index 0, the same stream that
        // VertexBuffer::Set binds.
        D3DVERTEXELEMENT9 d3d = {0,
                                 static_cast<WORD>(offset),
                                 static_cast<BYTE>(kDeclTypes[element.type]),
                                 D3DDECLMETHOD_DEFAULT,
                                 static_cast<BYTE>(kDeclUsages[element.use]),
                                 0};
        elements.push_back(d3d);
        offset += G::VertexElementSize(element.type);
    }
    // Direct3D reads the element list until this terminator, so it must be the last entry.
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    elements.push_back(end);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DDevice9* device = Device();
    // A missing device is reported the same way as a refused declaration, and the caller gets a
    // null declaration with stride 0.
    if (!device || FAILED(device->CreateVertexDeclaration(elements.data(), &declaration)) || !declaration) {
        // The stack's label follows the line at once, as it always has.
        WriteRepeatedWithCallStack(repeats, ErrorLog, "Failed to create d3d vertex declaration.",
                                   "Failed to create d3d vertex declaration.");
        return {nullptr, 0};
    }
    return {declaration, offset};
}

void ReportWithCallSite(const std::string& line, LogRepeats* repeats) {
    if (repeats) {
        repeats->WriteWithCallStack(line, line + "\n");
        return;
    }
    std::string stack = GetCallStack();
    ErrorLog << line << "\n  -call made from:\n" << StripFirstLine(stack) << "\n";
}

bool VertexFormatsEqual(const G::VertexFormat& a, const G::VertexFormat& b) { return a == b; }

void SetVertexFormat(const G::VertexFormat& format) {
    RegisterVertexBufferCallbacks();
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // Linear search by format equality. The cache holds one entry per format that was created
    // successfully, and entries stay until ReleaseVertexDeclarations.
    for (const CachedDeclaration& cached : g_declarationCache) {
        if (VertexFormatsEqual(cached.format, format)) {
            if (cached.declaration) {
                device->SetVertexDeclaration(cached.declaration);
                return;
            }
            break;
        }
    }
    // A format the device refuses is tried again at every draw that sets it: the run's limit bounds what it writes.
    VertexDeclaration made = CreateVertexDeclaration(format, &RunRepeats());
    // Failures are not cached, so a refused format is retried on each call.
    if (!made.declaration) return;
    g_declarationCache.push_back({format, made.declaration, made.stride});
    device->SetVertexDeclaration(made.declaration);
}

// Registered as a shutdown callback. Each cached declaration is released once.
void ReleaseVertexDeclarations() {
    for (CachedDeclaration& cached : g_declarationCache)
        if (cached.declaration) cached.declaration->Release();
    // Swapping with an empty vector also frees the storage, which clear() would keep.
    std::vector<CachedDeclaration>().swap(g_declarationCache);
}

size_t CachedDeclarationCount() { return g_declarationCache.size(); }

void RegisterVertexBufferCallbacks() {
    // The static flag makes registration happen once. Whichever of SetVertexFormat or
    // VertexBuffer::Create runs first does it.
    static bool registered = false;
    if (registered) return;
    registered = true;
    G::AddDeviceLostCallback(G::VertexBuffer::HandleDeviceLost);
    G::AddDeviceRestoredCallback(G::VertexBuffer::HandleDeviceRestored);
    G::AddShutdownCallback(ReleaseVertexDeclarations);
}

}  // namespace DXG

namespace G {

// The missing-graphics warning is only logged. Free still runs either way.
VertexBuffer::~VertexBuffer() {
    if (!IsInitialized()) {
        ErrorLog << "Bad: vertex buffer being destructed, but graphics is not inited.\n";
        if (m_data) ErrorLog << "  -AND it still thinks it has d3d resources.\n";
        ErrorLog << "  -call stack:\n" << GetCallStack() << "\n";
    }
    Free();
}

void VertexBuffer::SRFreeData() {
    // Runs under GraphicsLock. The record owns both its buffer and its declaration, because Create
    // makes a declaration of its own rather than taking one from the shared cache.
    if (!m_data || !m_data->api) return;
    CCritSecLock lock(GraphicsLock());
    SVB_API_Data* api = m_data->api;
    if (api->buffer) api->buffer->Release();
    if (api->declaration) api->declaration->Release();
    delete2(api);
    m_data->api = nullptr;
}

bool VertexBuffer::Create(uint32_t vertexCount, const VertexFormat& format, uint32_t stride, bool dynamic,
                          bool writeOnly, LogRepeats* repeats) {
    DXG::RegisterVertexBufferCallbacks();
    // Drops any earlier buffer, so calling Create again replaces it instead of leaking it.
    Free();
    const uint32_t bytes = BufferBytes(vertexCount, stride);
    // An empty or oversized request is reported as an invalid call without asking Direct3D.
    if (bytes == 0) {
        LogCreateFailure(D3DERR_INVALIDCALL, repeats);
        return false;
    }

    IDirect3DVertexBuffer9* buffer = nullptr;
    {
        CCritSecLock lock(GraphicsLock());
        // Only the Direct3D call is made under the lock. The record is filled in afterward, once a
        // buffer exists.
        HRESULT result = DXG::CreateD3DBuffer(bytes, dynamic, writeOnly, &buffer);
        if (FAILED(result) || !buffer) {
            LogCreateFailure(result, repeats);
            return false;
        }
    }

    // m_data is allocated only after the buffer succeeded, so a failed buffer leaves the object
    // freed.
    SRAlloc();
    m_data->Empty();
    m_data->dynamic = dynamic ? 1 : 0;
    m_data->format = format;
    m_data->vertexCount = vertexCount;
    m_data->stride = stride;
    m_data->writeOnly = writeOnly ? 1 : 0;
    m_data->api = new2(SVB_API_Data, SVB_API_Data);
    m_data->api->buffer = buffer;

    DXG::VertexDeclaration declaration = DXG::CreateVertexDeclaration(format, repeats);
    if (!declaration.declaration) {
        // The buffer is already stored in api, so Free releases it as well.
        Free();
        return false;
    }
    m_data->api->declaration = declaration.declaration;
    m_data->api->declarationStride = declaration.stride;
    DXG::TrackTextureMemory();
    return true;
}

void VertexBuffer::Set() {
    if (!m_data || !m_data->api || !m_data->api->buffer) {
        ErrorLog << "Warning: attempt to set a non-allocated vertex buffer as a stream source.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return;
    }
    // Only warns. The buffer is still bound with whatever contents it has.
    if (!m_data->written) {
        ErrorLog << "Warning: Vertex buffer set, but has never been locked before.  Data in it is invalid.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
    }
    CCritSecLock lock(GraphicsLock());
    if (IDirect3DDevice9* device = DXG::Device()) {
        // Stream 0 at offset 0, with the stride from the record, not the declaration's computed
        // stride.
        device->SetStreamSource(0, m_data->api->buffer, 0, m_data->stride);
        device->SetVertexDeclaration(m_data->api->declaration);
    }
    SetCurrentVertexBuffer(this);
}

void VertexBuffer::Unset() {
    // Only the stream is cleared. The last declaration stays set on the device.
    if (IDirect3DDevice9* device = DXG::Device()) device->SetStreamSource(0, nullptr, 0, 0);
    SetCurrentVertexBuffer(nullptr);
}

// Direct3D resets a device only once every default-pool resource is gone, so dynamic buffers
// give up their Direct3D buffer here and get an empty one back after the reset.
void VertexBuffer::HandleDeviceLost() {
    CCritSecLock lock(GraphicsLock());
    // The device's own binding would keep a released buffer alive through the reset.
    if (IDirect3DDevice9* device = DXG::Device()) device->SetStreamSource(0, nullptr, 0, 0);
    DXG::ReleaseDynamicBuffers(Registry());
}

void VertexBuffer::HandleDeviceRestored() {
    CCritSecLock lock(GraphicsLock());
    // The lambdas give the byte size for each record and the logging used for a failed
    // re-creation.
    DXG::RecreateDynamicBuffers(
        Registry(), [](const VertexBufferData& record) { return BufferBytes(record.vertexCount, record.stride); },
        [](HRESULT result) { LogCreateFailure(result); });
    // The current buffer stays current across the loss.
    VertexBuffer* current = GetCurrent();
    IDirect3DDevice9* device = DXG::Device();
    // The rebinding is needed because HandleDeviceLost cleared stream 0. Every link is checked
    // because the re-creation above may have failed for this buffer.
    if (device && current && current->m_data && current->m_data->api && current->m_data->api->buffer) {
        device->SetStreamSource(0, current->m_data->api->buffer, 0, current->m_data->stride);
        device->SetVertexDeclaration(current->m_data->api->declaration);
    }
}

VertexBufferLock::VertexBufferLock(VertexBuffer* buffer, bool discard, LogRepeats* repeats)
    : m_data(nullptr), m_buffer(buffer), m_repeats(repeats) {
    // When there is no record, m_data stays null. The destructor still hands the null to
    // UnlockHandleBuffer.
    VertexBufferData* record = buffer ? buffer->GetData() : nullptr;
    if (!record) {
        DXG::ReportWithCallSite("Warning: attempt to lock a non-allocated vertex buffer.", repeats);
        return;
    }
    m_data = DXG::LockRecordBuffer(record, discard);
}

VertexBufferLock::~VertexBufferLock() {
    DXG::UnlockHandleBuffer(m_buffer, m_data);
    m_data = nullptr;
}

}  // namespace G
