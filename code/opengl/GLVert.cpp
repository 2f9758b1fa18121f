// OpenGL vertex buffers on ARB buffer objects: creation, binding with client arrays, mapping and release.
#include "GLVert.h"

#include "CCritSec.h"
#include "CMemMan.h"
#include "GBackEnd.h"
#include "LogFile.h"
#include "LogRepeats.h"

namespace {

using GLG::ExtFuncs;

// What the gl*Pointer calls need for one element: the component type and how many components it
// has.
struct ClientArrayType {
    GLenum type;
    GLint components;
};

// Indexed by G::VertexElementType: floats, and the packed colour as four unsigned bytes
// (red, green, blue, alpha in memory).
constexpr ClientArrayType kArrayTypes[] = {
    {GL_FLOAT, 1}, {GL_FLOAT, 2}, {GL_FLOAT, 3}, {GL_FLOAT, 4}, {GL_UNSIGNED_BYTE, 4},
};
// The assert ties the table to the element-type count, so BindClientArrays can index it with any
// type below VET_COUNT.
static_assert(sizeof kArrayTypes / sizeof kArrayTypes[0] == G::VET_COUNT, "one row per element type");

void LogCallStack() { ErrorLog << "  -call stack:\n" << GetCallStack() << "\n"; }

// With a buffer bound to GL_ARRAY_BUFFER_ARB, the pointer argument of each gl*Pointer call is a
// byte offset into that buffer, so the offset is converted to a pointer.
const GLvoid* Offset(uint32_t bytes) { return reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(bytes)); }

void BindClientArrays(const G::VertexBufferData& record) {
    const GLsizei stride = static_cast<GLsizei>(record.stride);
    uint32_t offset = 0;
    GLenum textureUnit = 0;
    // Elements are packed in format order with no gaps; e.g. position float3, normal float3,
    // colour, texcoord float2 sit at 0, 12, 24 and 28 within each stride.
    for (const G::VertexElement& element : record.format) {
        const int size = GLG::GetVertComponentSize(element.type);
        ClientArrayType array = {GL_FLOAT, 1};
        // An unknown type is logged and described as one float, and GetVertComponentSize gives it
        // size 0, so the next element starts at the same offset.
        if (element.type < G::VET_COUNT)
            array = kArrayTypes[element.type];
        else
            ErrorLog << "unhandled type in vertex format...\n";
        switch (element.use) {
            case G::VEU_POSITION:
                glVertexPointer(array.components, array.type, stride, Offset(offset));
                glEnableClientState(GL_VERTEX_ARRAY);
                break;
            case G::VEU_NORMAL:
                // Normals always have three components, so only the type is passed.
                glNormalPointer(array.type, stride, Offset(offset));
                glEnableClientState(GL_NORMAL_ARRAY);
                break;
            case G::VEU_COLOR:
                glColorPointer(array.components, array.type, stride, Offset(offset));
                glEnableClientState(GL_COLOR_ARRAY);
                break;
            case G::VEU_TEXCOORD:
                // Texture coordinates take units in the order they appear: the first at unit 0,
                // the second at unit 1.
                GLG::ClientActiveTexture(GL_TEXTURE0_ARB + textureUnit++);
                glTexCoordPointer(array.components, array.type, stride, Offset(offset));
                glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                break;
            default:
                ErrorLog << "unhandled use in vertex format...\n";
        }
        offset += static_cast<uint32_t>(size);
    }
}

void EmptyCallback() {}

}  // namespace

namespace GLG {

// Example: dynamic and write-only gives GL_DYNAMIC_DRAW_ARB; static and readable gives
// GL_STATIC_COPY_ARB.
GLenum BufferUsage(bool dynamic, bool writeOnly) {
    if (dynamic) return writeOnly ? GL_DYNAMIC_DRAW_ARB : GL_DYNAMIC_COPY_ARB;
    return writeOnly ? GL_STATIC_DRAW_ARB : GL_STATIC_COPY_ARB;
}

int GetVertComponentSize(uint32_t type) {
    if (type < G::VET_COUNT) return static_cast<int>(G::VertexElementSize(type));
    ErrorLog << "Unhandled type in GetVertComponentSize.\n";
    return 0;
}

void RegisterBufferCallbacks() {
    static bool registered = false;
    // The static flag makes the repeated calls from Create register the callbacks only once.
    if (registered) return;
    registered = true;
    G::AddDeviceLostCallback(EmptyCallback);
    G::AddDeviceRestoredCallback(EmptyCallback);
}

GLuint CurrentVertexBufferName() {
    const G::VertexBuffer* current = G::VertexBuffer::GetCurrent();
    const G::VertexBufferData* record = current ? current->GetData() : nullptr;
    return record && record->api ? record->api->name : 0;
}

void DisableClientArrays() {
    // Units run down to 0 so the client-active unit is 0 when the loop ends; only units 0 to 3 are
    // cleared.
    for (int unit = 3; unit >= 0; --unit) {
        ClientActiveTexture(GL_TEXTURE0_ARB + unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace GLG

namespace G {

// No device test: a buffer let go after shut-down frees its record without OpenGL calls.
VertexBuffer::~VertexBuffer() { Free(); }

void VertexBuffer::SRFreeData() {
    if (!m_data || !m_data->api) return;
    CCritSecLock lock(GraphicsLock());
    SVB_API_Data* api = m_data->api;
    // The record's API data is freed whatever happens; the buffer object is deleted only when a
    // context and the delete entry point exist.
    if (api->name && IsInitialized() && ExtFuncs.glDeleteBuffersARB) ExtFuncs.glDeleteBuffersARB(1, &api->name);
    api->name = 0;
    delete2(api);
    m_data->api = nullptr;
}

bool VertexBuffer::Create(uint32_t vertexCount, const VertexFormat& format, uint32_t stride, bool dynamic,
                          bool writeOnly, LogRepeats* repeats) {
    GLG::RegisterBufferCallbacks();
    CCritSecLock lock(GraphicsLock());
    // Any previous buffer is freed and the current-buffer record cleared, since it may still point
    // at this buffer.
    Free();
    SetCurrentVertexBuffer(nullptr);
    // Example: 1000 vertices of 32 bytes need 32000 bytes; the product is 64-bit so sizes past 4
    // GiB are refused instead of wrapping.
    const uint64_t bytes = uint64_t(vertexCount) * stride;
    if (bytes > UINT32_MAX) {
        WriteRepeatedWithCallStack(repeats, ErrorLog, "Cannot make VB: too many vertices.",
                                   "Cannot make VB:\n  -" + std::to_string(vertexCount) + " vertices of " +
                                       std::to_string(stride) + " bytes are too many.\n");
        return false;
    }
    const char* noName = "glGenBuffersARB failed... so can't make VB.";
    if (!GLG::BufferCallsReady()) {
        WriteRepeatedLine(repeats, ErrorLog, noName);
        return false;
    }
    ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    GLG::DisableClientArrays();

    GLG::ClearErrors(repeats);
    GLuint name = 0;
    ExtFuncs.glGenBuffersARB(1, &name);
    if (!name) {
        WriteRepeatedLine(repeats, ErrorLog, noName);
        return false;
    }
    const GLenum usage = GLG::BufferUsage(dynamic, writeOnly);
    ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, name);
    // Storage is allocated with no data; its contents are undefined until a lock writes them.
    ExtFuncs.glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(bytes), nullptr, usage);
    // On a GL error the new name is deleted and no record is made, so a failed Create leaves the
    // buffer freed.
    if (GLG::CheckErrors("Error making Vertex Buffer:\n", true, repeats)) {
        ExtFuncs.glDeleteBuffersARB(1, &name);
        return false;
    }

    SRAlloc();
    m_data->Empty();
    m_data->dynamic = dynamic ? 1 : 0;
    m_data->format = format;
    m_data->vertexCount = vertexCount;
    m_data->stride = stride;
    m_data->writeOnly = writeOnly ? 1 : 0;
    m_data->api = new2(SVB_API_Data, SVB_API_Data);
    m_data->api->name = name;
    m_data->api->usage = usage;
    return true;
}

void VertexBuffer::Set() {
    // When this buffer is already current and OpenGL still has it bound, nothing is redone; a
    // mismatched binding is logged and falls through to a full rebind.
    if (GetCurrent() == this && m_data && m_data->api && GLG::BufferCallsReady()) {
        GLint bound = 0;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &bound);
        if (static_cast<GLuint>(bound) == m_data->api->name) return;
        ErrorLog << "VB was still set but it's binding was not.. I caught it though.. phew\n";
    }
    if (!m_data || !m_data->api || !m_data->api->name) {
        ErrorLog << "Attempt to Set a VertexBuffer that doesn't exist.\n";
        LogCallStack();
        return;
    }
    if (!GLG::BufferCallsReady()) return;
    CCritSecLock lock(GraphicsLock());
    GLG::ClearErrors(&RunRepeats());
    ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, m_data->api->name);
    // Every array is disabled before this format's arrays are enabled, so arrays of a previous
    // format with more elements do not stay on.
    GLG::DisableClientArrays();
    BindClientArrays(*m_data);
    GLG::CheckErrors("VertexBuffer.Set:\n", true, &RunRepeats());  // at every draw
    SetCurrentVertexBuffer(this);
}

void VertexBuffer::Unset() {
    if (GLG::BufferCallsReady()) {
        ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        GLG::DisableClientArrays();
    }
    SetCurrentVertexBuffer(nullptr);
}

// OpenGL keeps buffer objects through everything: nothing is lost, nothing to restore.
void VertexBuffer::HandleDeviceLost() {}
void VertexBuffer::HandleDeviceRestored() {}

// The discard flag is not used: giving a dynamic buffer fresh storage before each map measured
// slower on Mesa, drawn from or not.
VertexBufferLock::VertexBufferLock(VertexBuffer* buffer, bool, LogRepeats* repeats)
    : m_data(nullptr), m_buffer(buffer), m_repeats(repeats) {
    VertexBufferData* record = buffer ? buffer->GetData() : nullptr;
    if (!record) {
        WriteRepeatedLineWithCallStack(repeats, ErrorLog, "Warning: attempt to lock a non-allocated vertex buffer.");
        return;
    }
    if (!record->api || !record->api->name || !GLG::BufferCallsReady()) return;
    CCritSecLock lock(GraphicsLock());
    GLG::ClearErrors(repeats);
    ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, record->api->name);
    // A write-only buffer is mapped GL_WRITE_ONLY_ARB, any other read-write; a failed map leaves
    // m_data null.
    m_data = ExtFuncs.glMapBufferARB(GL_ARRAY_BUFFER_ARB, record->writeOnly ? GL_WRITE_ONLY_ARB : GL_READ_WRITE_ARB);
    GLG::CheckErrors("Lock VB:\n", true, repeats);
    // Mapping rebinds GL_ARRAY_BUFFER_ARB, so the current buffer is cleared to make the next Set
    // rebind and re-point the arrays.
    SetCurrentVertexBuffer(nullptr);
}

VertexBufferLock::~VertexBufferLock() {
    VertexBufferData* record = m_buffer ? m_buffer->GetData() : nullptr;
    // A map that failed is not unmapped: there is nothing to give back.
    if (m_data && record && record->api && record->api->name && GLG::BufferCallsReady()) {
        CCritSecLock lock(GraphicsLock());
        ExtFuncs.glBindBufferARB(GL_ARRAY_BUFFER_ARB, record->api->name);
        // glUnmapBufferARB returns false when the store's contents were lost while mapped; that is
        // logged, not reported to the caller.
        if (!ExtFuncs.glUnmapBufferARB(GL_ARRAY_BUFFER_ARB))
            WriteRepeatedLineWithCallStack(m_repeats, ErrorLog,
                                           "Warning... contents of vertex buffer damaged during mapping.");
        SetCurrentVertexBuffer(nullptr);
    }
    m_data = nullptr;
}

}  // namespace G
