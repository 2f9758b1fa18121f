// The index-buffer handle parts both back ends share: the current slot, Free, the destructor, the
// accessors and the lock's hand-out.
#include "GIndexBuffer.h"

#include "GBackEnd.h"

namespace G {

namespace {
IndexBuffer* g_currentIndexBuffer = nullptr;
}  // namespace

void IndexBufferData::Empty() {
    indexCount = 0;
    dynamic = 0;
    writeOnly = 1;
    written = 0;
    api = nullptr;
}

void SetCurrentIndexBuffer(IndexBuffer* buffer) { g_currentIndexBuffer = buffer; }

IndexBuffer* IndexBuffer::GetCurrent() { return g_currentIndexBuffer; }

IndexBuffer::~IndexBuffer() { Free(); }

void IndexBuffer::Free() {
    SRFree();
    if (g_currentIndexBuffer == this) g_currentIndexBuffer = nullptr;
}

uint16_t IndexBuffer::GetIndexCount() const { return m_data ? static_cast<uint16_t>(m_data->indexCount) : 0; }
bool IndexBuffer::IsWriteOnly() const { return m_data && m_data->writeOnly; }

bool IndexBufferLock::GetData(void** out) {
    if (out) *out = m_data;
    if (!m_data) return false;
    if (IndexBufferData* record = m_buffer->GetData()) record->written = 1;
    return true;
}

}  // namespace G
