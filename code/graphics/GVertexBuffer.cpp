// The vertex-buffer handle parts both back ends share: the current slots, Free, the accessors and
// the lock's hand-out.
#include "GVertexBuffer.h"

#include "GBackEnd.h"

namespace G {

namespace {
// Only stream 0 is ever set; the others stay null.
VertexBuffer* g_currentVertexBuffers[8] = {};
}  // namespace

void VertexBufferData::Empty() {
    vertexCount = 0;
    stride = 0;
    VertexFormat().swap(format);
    dynamic = 0;
    writeOnly = 1;
    written = 0;
    api = nullptr;
}

void SetCurrentVertexBuffer(VertexBuffer* buffer) { g_currentVertexBuffers[0] = buffer; }

VertexBuffer* VertexBuffer::GetCurrent() { return g_currentVertexBuffers[0]; }

void VertexBuffer::Free() {
    SRFree();
    for (VertexBuffer*& slot : g_currentVertexBuffers)
        if (slot == this) slot = nullptr;
}

uint32_t VertexBuffer::GetVertexCount() const { return m_data ? m_data->vertexCount : 0; }
uint32_t VertexBuffer::GetStride() const { return m_data ? m_data->stride : 0; }

const VertexFormat& VertexBuffer::GetFormat() const {
    static const VertexFormat empty;
    return m_data ? m_data->format : empty;
}

void VertexBuffer::GetFormat(VertexFormat* out) const {
    if (out) *out = GetFormat();
}

bool VertexBuffer::IsWriteOnly() const { return m_data && m_data->writeOnly; }

bool VertexBufferLock::GetData(void** out) {
    if (out) *out = m_data;
    if (!m_data) return false;
    if (VertexBufferData* record = m_buffer->GetData()) record->written = 1;
    return true;
}

}  // namespace G
