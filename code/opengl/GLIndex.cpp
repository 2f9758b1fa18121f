// OpenGL index buffers of 16-bit indices on ARB element-array buffer objects, and their locks.
#include "CCritSec.h"
#include "CMemMan.h"
#include "GBackEnd.h"
#include "GLVert.h"
#include "LogFile.h"
#include "LogRepeats.h"

namespace {

using GLG::ExtFuncs;

// Appends the current call stack to the error log, so a misuse reported by Set shows which caller
// caused it.
void LogCallStack() { ErrorLog << "  -call stack:\n" << GetCallStack() << "\n"; }

}  // namespace

namespace G {

// The GL name is deleted only when the context is initialized and the delete entry point is
// loaded. The API record is freed and nulled in every case, so Set and the lock both see the
// buffer as having no GL name.
void IndexBuffer::SRFreeData() {
    if (!m_data || !m_data->api) return;
    CCritSecLock lock(GraphicsLock());
    SIB_API_Data* api = m_data->api;
    if (api->name && IsInitialized() && ExtFuncs.glDeleteBuffersARB) ExtFuncs.glDeleteBuffersARB(1, &api->name);
    api->name = 0;
    delete2(api);
    m_data->api = nullptr;
}

// Allocates room for indexCount 16-bit indices, so the store is indexCount * 2 bytes; for example,
// 300 indices give 600 bytes, with undefined contents because no data is passed. Returns false
// when buffer calls are not ready, when no name is generated or when GL reports an error. Free has
// run first in all of these cases, so nothing old survives.
bool IndexBuffer::Create(uint16_t indexCount, bool dynamic, bool writeOnly, LogRepeats* repeats) {
    Free();
    SetCurrentIndexBuffer(nullptr);
    const char* noName = "glGenBuffersARB failed... so can't make IB.";
    if (!GLG::BufferCallsReady()) {
        WriteRepeatedLine(repeats, ErrorLog, noName);
        return false;
    }
    // Unbinds any element buffer before a new one is generated and bound below.
    glDisableClientState(GL_INDEX_ARRAY);
    ExtFuncs.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);

    CCritSecLock lock(GraphicsLock());
    GLG::ClearErrors(repeats);
    GLuint name = 0;
    ExtFuncs.glGenBuffersARB(1, &name);
    // glGenBuffersARB leaves the name at its starting 0 when it fails, so 0 means no buffer.
    if (!name) {
        WriteRepeatedLine(repeats, ErrorLog, noName);
        return false;
    }
    const GLenum usage = GLG::BufferUsage(dynamic, writeOnly);
    ExtFuncs.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, name);
    ExtFuncs.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, GLsizeiptrARB(indexCount) * 2, nullptr, usage);
    // On a GL error the new name is deleted so it is not leaked. The record is only allocated
    // after this check, so a failure leaves the buffer without data.
    if (GLG::CheckErrors("Error making Index Buffer:", true, repeats)) {
        ExtFuncs.glDeleteBuffersARB(1, &name);
        return false;
    }

    // Empty resets the freshly allocated record before the flags, the count and the GL name are
    // stored.
    SRAlloc();
    m_data->Empty();
    m_data->dynamic = dynamic ? 1 : 0;
    m_data->indexCount = indexCount;
    m_data->writeOnly = writeOnly ? 1 : 0;
    m_data->api = new2(SIB_API_Data, SIB_API_Data);
    m_data->api->name = name;
    m_data->api->usage = usage;
    return true;
}

// Binds this buffer as the element array for the following draws and records it as current. With
// no GL name it logs the caller's stack and changes nothing.
void IndexBuffer::Set() {
    if (!m_data || !m_data->api || !m_data->api->name) {
        ErrorLog << "Attempt to Set an IndexBuffer that doesn't exist.\n";
        LogCallStack();
        return;
    }
    if (!GLG::BufferCallsReady()) return;
    CCritSecLock lock(GraphicsLock());
    GLG::ClearErrors(&RunRepeats());
    ExtFuncs.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, m_data->api->name);
    // Runs at every draw, so repeats go through the run-time filter rather than a caller's.
    GLG::CheckErrors("IndexBuffer.Set:\n", true, &RunRepeats());  // at every draw
    SetCurrentIndexBuffer(this);
}

// The GL unbind happens only when buffer calls are ready, but the current-buffer record is cleared
// either way.
void IndexBuffer::Unset() {
    if (GLG::BufferCallsReady()) {
        glDisableClientState(GL_INDEX_ARRAY);
        ExtFuncs.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    SetCurrentIndexBuffer(nullptr);
}

void IndexBuffer::HandleDeviceLost() {}
void IndexBuffer::HandleDeviceRestored() {}

// As for vertex buffers, the discard flag is not used.
IndexBufferLock::IndexBufferLock(IndexBuffer* buffer, bool, LogRepeats* repeats)
    : m_data(nullptr), m_buffer(buffer), m_repeats(repeats) {
    // A null buffer or one never created leaves m_data null, which the destructor takes as nothing
    // to unmap.
    IndexBufferData* record = buffer ? buffer->GetData() : nullptr;
    if (!record) {
        WriteRepeatedLineWithCallStack(repeats, ErrorLog, "Warning: attempt to lock a non-allocated index buffer.");
        return;
    }
    // With no GL name or no buffer calls, m_data stays null without any log line.
    if (!record->api || !record->api->name || !GLG::BufferCallsReady()) return;
    CCritSecLock lock(GraphicsLock());
    GLG::ClearErrors(repeats);
    ExtFuncs.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, record->api->name);
    // Write-only buffers are mapped write-only and the others read-write. A failed map leaves
    // m_data null.
    m_data =
        ExtFuncs.glMapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, record->writeOnly ? GL_WRITE_ONLY_ARB : GL_READ_WRITE_ARB);
    GLG::CheckErrors("Lock IB:\n", true, repeats);
    // Mapping changed the element binding, so the current-buffer record is cleared; Set must run
    // again before drawing.
    SetCurrentIndexBuffer(nullptr);
}

IndexBufferLock::~IndexBufferLock() {
    IndexBufferData* record = m_buffer ? m_buffer->GetData() : nullptr;
    // Unmaps only when the map succeeded and the buffer still has its GL name. The name is bound
    // again because other binds may have happened while the lock was held.
    if (m_data && record && record->api && record->api->name && GLG::BufferCallsReady()) {
        CCritSecLock lock(GraphicsLock());
        ExtFuncs.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, record->api->name);
        // glUnmapBufferARB returns false when the store's contents became undefined while mapped.
        if (!ExtFuncs.glUnmapBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB))
            WriteRepeatedLineWithCallStack(m_repeats, ErrorLog,
                                           "Warning... contents of index buffer damaged during mapping.");
        SetCurrentIndexBuffer(nullptr);
    }
    m_data = nullptr;
}

}  // namespace G
