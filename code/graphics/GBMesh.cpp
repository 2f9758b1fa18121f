// Meshes: shared chunk lists, texture overrides, welding and the position mesh.
#include "GBMesh.h"

#include <cstring>
#include <unordered_map>

#include "CMemMan.h"
#include "CProfiler.h"
#include "GDraw.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "Utilities.h"

// Running totals across loads: OptimizeChunks and RebuildPositionsMesh add to them and nothing
// here resets them.
ModelLoadStats g_modelLoadStats;

namespace {

// The texture type LoadNormalMaps passes when it loads a normal map.
const G::TextureType kTextureFileFormat = static_cast<G::TextureType>(1);

// A handle with no data record counts as not created: DrawChunks skips such buffers and leaves
// such textures unset.
bool HasRecord(const G::Texture& texture) { return texture.GetData() != nullptr; }
bool HasRecord(const G::VertexBuffer& buffer) { return buffer.GetData() != nullptr; }
bool HasRecord(const G::IndexBuffer& buffer) { return buffer.GetData() != nullptr; }

// Copies the first `bytes` bytes of one buffer into another; false when either will not lock.
template <class Lock, class Buffer>
bool CopyBufferBytes(Buffer& from, Buffer& to, size_t bytes) {
    // Both locks stay held for the copy and go when the function returns.
    Lock sourceLock(&from, false);
    Lock copyLock(&to, false);
    void* in = nullptr;
    void* out = nullptr;
    bool haveIn = sourceLock.GetData(&in);
    bool haveOut = copyLock.GetData(&out);
    // Nothing is copied unless both buffers locked.
    if (!haveIn || !haveOut) return false;
    memcpy(out, in, bytes);
    return true;
}

// Hash of an element's bytes for the weld's lookup of earlier kept copies.
struct ByteKey {
    // Points into the caller's element bytes, which must outlive the map.
    const uint8_t* bytes;
    uint32_t size;
    // Within one weld every key has the same size, so comparing size bytes compares whole
    // elements.
    bool operator==(const ByteKey& other) const { return memcmp(bytes, other.bytes, size) == 0; }
};
struct ByteKeyHash {
    size_t operator()(const ByteKey& key) const {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a
        for (uint32_t i = 0; i < key.size; ++i) hash = (hash ^ key.bytes[i]) * 1099511628211ull;
        return static_cast<size_t>(hash);
    }
};

}  // namespace

// Copies exactly elementSize bytes from element onto the end.
void ElementArray::Append(const void* element) {
    const uint8_t* bytes = static_cast<const uint8_t*>(element);
    m_bytes.insert(m_bytes.end(), bytes, bytes + m_elementSize);
}

// Every index equal to i becomes the kept position of element i; since kept positions never exceed
// the element's own position, mapping each index once gives the same result as replacing in passes.
void WeldElements(const uint8_t* elements, uint32_t count, uint32_t elementSize, const uint16_t* indices,
                  uint32_t indexCount, ElementArray& kept, std::vector<uint16_t>& outIndices) {
    outIndices.assign(indices, indices + indexCount);
    kept.Resize(0);
    kept.Reserve(count / 3);
    // keptPosition[i] is the kept index of input element i: elements A B A C keep A B C with
    // positions 0 1 0 2, so indices 2 3 become 0 2.
    std::vector<uint32_t> keptPosition(count);
    std::unordered_map<ByteKey, uint32_t, ByteKeyHash> seen;
    // Reserving for every element avoids rehashing while the map grows.
    seen.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        ByteKey key{elements + static_cast<size_t>(i) * elementSize, elementSize};
        auto found = seen.find(key);
        if (found != seen.end()) {
            keptPosition[i] = found->second;
        } else {
            uint32_t n = kept.Count();
            // The key keeps pointing into the input, not into kept, whose bytes may move when
            // Append grows them.
            seen.emplace(key, n);
            kept.Append(key.bytes);
            keptPosition[i] = n;
        }
    }
    for (uint16_t& index : outIndices) {
        // A kept index never exceeds the input index it replaces, so it fits 16 bits.
        if (index < count) index = static_cast<uint16_t>(keptPosition[index]);
    }
}

std::string G::NormalMapName(const std::string& path) { return StripExtension(path) + "_norm." + GetExtension(path); }

namespace G {

// Giving each new handle a record is what lets Duplicate fill copy->m_data straight away.
Mesh::Mesh() { SRAlloc(); }

// Copies share the chunk record; texture overrides are copied per handle, so changing them on one
// copy leaves the others as they were.
Mesh::Mesh(const Mesh& other) : SharedResource<MeshData>(other), m_overrides(other.m_overrides) {}

Mesh& Mesh::operator=(const Mesh& other) {
    if (this != &other) {
        Assign(other.m_data);
        m_overrides = other.m_overrides;
    }
    return *this;
}

Mesh::~Mesh() {
    SRFree();
    m_overrides.clear();
}

bool Mesh::IsEmpty() const { return !m_data || m_data->chunks.empty(); }

// Binds each chunk's buffers and textures, an override for that chunk index taking the place of
// both textures, and draws indexCount / 3 triangles.
void Mesh::DrawChunks(bool warnWithoutTexture) {
    if (!m_data) return;
    for (size_t i = 0; i < m_data->chunks.size(); ++i) {
        MeshChunk& chunk = m_data->chunks[i];
        // Integer division drops the indices of a trailing partial triangle.
        int triangles = chunk.indexBuffer.GetIndexCount() / 3;
        // A chunk whose buffers could not be made is left out rather than drawn from stale slots.
        if (!HasRecord(chunk.vertexBuffer) || !HasRecord(chunk.indexBuffer) || triangles == 0) continue;
        chunk.vertexBuffer.Set();
        chunk.indexBuffer.Set();
        const Texture* texture0 = &chunk.texture0;
        const Texture* texture1 = &chunk.texture1;
        // The first override for the index wins; ReplaceTexture keeps at most one.
        for (const TextureOverride& override : m_overrides) {
            if (override.chunkIndex == static_cast<int32_t>(i)) {
                texture0 = &override.texture0;
                texture1 = &override.texture1;
                break;
            }
        }
        // Without a colour texture slot 0 is not set here; the warning flag lives on the shared
        // record, so one warning serves every handle.
        if (HasRecord(*texture0)) {
            const_cast<Texture*>(texture0)->Set(0);
        } else if (warnWithoutTexture && !m_data->warnedWithoutTexture) {
            // Once a mesh, not once a frame: a model whose texture is missing would write a call
            // stack for every frame that shows it.
            m_data->warnedWithoutTexture = true;
            ErrorLog << "Warning: Mesh being drawn without an explicitely set texture.\n"
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
        }
        // Slot 1 likewise stays as it was without a normal map.
        if (HasRecord(*texture1)) const_cast<Texture*>(texture1)->Set(1);
        RenderIndTris(triangles);
    }
}

// Matches chunks by the file-name part of their own texture0, not of an override, so repeated
// calls still find them; each match gets one override replacing any earlier one for that index.
// The shared record is not changed, so other handles keep their textures. Returns whether any
// chunk matched.
bool Mesh::ReplaceTexture(const std::string& fileName, const Texture& texture, const Texture& normalMap) {
    if (!m_data) return false;
    bool matched = false;
    for (size_t i = 0; i < m_data->chunks.size(); ++i) {
        if (GetFileName(m_data->chunks[i].texture0.GetFileName()) != fileName) continue;
        matched = true;
        int32_t index = static_cast<int32_t>(i);
        for (auto it = m_overrides.begin(); it != m_overrides.end();) {
            if (it->chunkIndex == index)
                it = m_overrides.erase(it);
            else
                ++it;
        }
        TextureOverride override;
        override.chunkIndex = index;
        override.texture0 = texture;
        override.texture1 = normalMap;
        m_overrides.push_back(override);
    }
    return matched;
}

void Mesh::ClearTextureOverrides() { m_overrides.clear(); }

// Changes the shared record, so every handle sees it; a chunk without a colour texture gets an
// empty normal map, dropping any earlier one.
void Mesh::LoadNormalMaps() {
    if (!m_data) return;
    for (MeshChunk& chunk : m_data->chunks) {
        Texture normalMap;
        if (HasRecord(chunk.texture0))
            normalMap.Load(NormalMapName(chunk.texture0.GetFileName()), kTextureFileFormat, true, true);
        chunk.texture1 = normalMap;
    }
}

void Mesh::UnloadNormalMaps() {
    if (!m_data) return;
    for (MeshChunk& chunk : m_data->chunks) chunk.texture1.Free();
}

// Copies of the record's chunks with this handle's overrides applied as DrawChunks applies them.
void Mesh::GetChunks(std::vector<MeshChunk>& out) const {
    out.clear();
    if (!m_data) return;
    for (size_t i = 0; i < m_data->chunks.size(); ++i) {
        out.push_back(m_data->chunks[i]);
        for (const TextureOverride& override : m_overrides) {
            if (override.chunkIndex == static_cast<int32_t>(i)) {
                out.back().texture0 = override.texture0;
                out.back().texture1 = override.texture1;
                break;
            }
        }
    }
}

// Welds each chunk's vertices and rebuilds both buffers from the kept vertices and rewritten
// indices, passing !readable to Create for the new buffers. A chunk whose buffers are write-only,
// or will not lock, is left as it is.
void Mesh::OptimizeChunks(bool readable, LogRepeats* repeats) {
    if (!m_data) return;
    for (MeshChunk& chunk : m_data->chunks) {
        if ((HasRecord(chunk.indexBuffer) && chunk.indexBuffer.IsWriteOnly()) ||
            (HasRecord(chunk.vertexBuffer) && chunk.vertexBuffer.IsWriteOnly())) {
            WriteRepeatedLineWithCallStack(repeats, ErrorLog,
                                           "Cannot optimize mesh chunk.  Vertex/Index buffer not readable.");
            continue;
        }
        uint32_t vertexCount = chunk.vertexBuffer.GetVertexCount();
        uint32_t stride = chunk.vertexBuffer.GetStride();
        uint32_t indexCount = chunk.indexBuffer.GetIndexCount();
        // Counted before the weld; the kept count is added only once the chunk is rebuilt.
        g_modelLoadStats.graphicVertsBefore += static_cast<int32_t>(vertexCount);

        ElementArray kept(stride);
        std::vector<uint16_t> newIndices;
        {
            VertexBufferLock vertexLock(&chunk.vertexBuffer, false, repeats);
            IndexBufferLock indexLock(&chunk.indexBuffer, false, repeats);
            void* vertices = nullptr;
            void* indices = nullptr;
            bool haveVertices = vertexLock.GetData(&vertices);
            bool haveIndices = indexLock.GetData(&indices);
            if (!haveVertices || !haveIndices) {
                WriteRepeatedLine(repeats, ErrorLog, "Lock on VB/IB failed... skipping chunk opt.");
                continue;
            }
            WeldElements(static_cast<const uint8_t*>(vertices), vertexCount, stride,
                         static_cast<const uint16_t*>(indices), indexCount, kept, newIndices);
        }

        VertexFormat format = chunk.vertexBuffer.GetFormat();
        // Vertices A B C C B D with indices 0 to 5 keep A B C D and indices 0 1 2 2 1 3: the
        // vertex count shrinks, the index count stays.
        if (chunk.vertexBuffer.Create(kept.Count(), format, stride, false, !readable, repeats)) {
            VertexBufferLock lock(&chunk.vertexBuffer, false, repeats);
            void* data = nullptr;
            if (lock.GetData(&data))
                memcpy(data, kept.Data(), static_cast<size_t>(kept.Count()) * stride);
            else
                WriteRepeatedLine(repeats, ErrorLog, "bad... couldn't lock newly created vb during mesh optimization.");
        }
        if (chunk.indexBuffer.Create(static_cast<uint16_t>(indexCount), false, !readable, repeats)) {
            IndexBufferLock lock(&chunk.indexBuffer, false, repeats);
            void* data = nullptr;
            if (lock.GetData(&data))
                memcpy(data, newIndices.data(), newIndices.size() * 2);
            else
                WriteRepeatedLine(repeats, ErrorLog, "bad... couldn't lock newly created ib during mesh optimization.");
        }
        g_modelLoadStats.graphicVertsAfter += static_cast<int32_t>(kept.Count());
        g_modelLoadStats.triangles += static_cast<int32_t>(indexCount / 3);
    }
}

// Gathers the first 12 bytes of every vertex of every chunk, offsets each chunk's indices by the
// positions gathered before it, and welds the result into the record's positions and
// positionIndices. The write-only check runs over all chunks first, so a refusal leaves the
// earlier positions untouched.
void Mesh::RebuildPositionsMesh(LogRepeats* repeats) {
    if (!m_data) return;
    std::vector<uint8_t> positions;
    std::vector<uint16_t> indices;
    {
        ProfileScope scope("Build Position Mesh");
        for (MeshChunk& chunk : m_data->chunks) {
            if (chunk.indexBuffer.IsWriteOnly() || chunk.vertexBuffer.IsWriteOnly()) {
                const char* warning = "RebuildPositionsMesh failing... some ib/vb are write-only.";
                if (repeats)
                    repeats->WriteWithCallStack(warning, std::string(warning) + "\n");
                else
                    ErrorLog << warning << "\n  -Call stack:\n" << GetCallStack() << "\n";
                return;
            }
        }
        for (MeshChunk& chunk : m_data->chunks) {
            IndexBufferLock indexLock(&chunk.indexBuffer, false, repeats);
            VertexBufferLock vertexLock(&chunk.vertexBuffer, false, repeats);
            void* indexData = nullptr;
            void* vertexData = nullptr;
            bool haveIndices = indexLock.GetData(&indexData);
            bool haveVertices = vertexLock.GetData(&vertexData);
            if (!haveIndices) WriteRepeatedLine(repeats, ErrorLog, "RebuildPositionsMesh: lock IB failed??");
            if (!haveVertices) WriteRepeatedLine(repeats, ErrorLog, "RebuildPositionsMesh: lock VB failed??");
            // Indices without their positions (or positions without indices) would shift every later chunk.
            if (!haveIndices || !haveVertices) continue;
            // Twelve bytes per gathered position: after a first chunk of 24 vertices the next
            // chunk's index 0 becomes 24.
            uint32_t base = static_cast<uint32_t>(positions.size() / 12);
            const uint16_t* chunkIndices = static_cast<const uint16_t*>(indexData);
            for (uint32_t i = 0; i < chunk.indexBuffer.GetIndexCount(); ++i)
                indices.push_back(static_cast<uint16_t>((chunkIndices[i] + base) & 0xFFFF));
            uint32_t stride = chunk.vertexBuffer.GetStride();
            const uint8_t* vertices = static_cast<const uint8_t*>(vertexData);
            if (stride < 12) continue;
            for (uint32_t v = 0; v < chunk.vertexBuffer.GetVertexCount(); ++v)
                positions.insert(positions.end(), vertices + static_cast<size_t>(v) * stride,
                                 vertices + static_cast<size_t>(v) * stride + 12);
        }
    }
    uint32_t gathered = static_cast<uint32_t>(positions.size() / 12);
    g_modelLoadStats.positionVertsBefore += static_cast<int32_t>(gathered);
    {
        ProfileScope scope("Optimize Position Mesh");
        ElementArray kept(12);
        // The weld writes straight into the record's positionIndices.
        WeldElements(positions.data(), gathered, 12, indices.data(), static_cast<uint32_t>(indices.size()), kept,
                     m_data->positionIndices);
        m_data->positions.resize(kept.Count());
        // The copy is skipped when nothing was kept.
        if (kept.Count()) memcpy(m_data->positions.data(), kept.Data(), static_cast<size_t>(kept.Count()) * 12);
    }
    g_modelLoadStats.positionVertsAfter += static_cast<int32_t>(m_data->positions.size());
}

// The copy gets its own record from the constructor and new buffers filled from the source's;
// textures are assigned handle to handle and no overrides are carried.
Mesh* Mesh::Duplicate(bool readable) const {
    Mesh* copy = new2(Mesh, Mesh());
    // A source without a record gives an empty copy, not null.
    if (!m_data) return copy;
    copy->m_data->chunks.reserve(m_data->chunks.size());
    for (const MeshChunk& source : m_data->chunks) {
        // Any write-only chunk discards the whole copy, including chunks already built, and gives
        // null.
        if (source.vertexBuffer.IsWriteOnly() || source.indexBuffer.IsWriteOnly()) {
            ErrorLog << "Attempt to duplicate a mesh, but it is write-only so can't.\n";
            delete2(copy);
            return nullptr;
        }
        copy->m_data->chunks.push_back(MeshChunk());
        MeshChunk& chunk = copy->m_data->chunks.back();
        chunk.texture0 = source.texture0;
        chunk.texture1 = source.texture1;
        // The locks take non-const buffers, so the source is cast for the copy out of it.
        MeshChunk& from = const_cast<MeshChunk&>(source);
        uint32_t vertexCount = source.vertexBuffer.GetVertexCount();
        uint32_t stride = source.vertexBuffer.GetStride();
        // A failed Create skips the copy without a log line; a failed lock after it is logged and
        // the chunk is kept.
        if (chunk.vertexBuffer.Create(vertexCount, source.vertexBuffer.GetFormat(), stride, false, !readable) &&
            !CopyBufferBytes<VertexBufferLock>(from.vertexBuffer, chunk.vertexBuffer,
                                               static_cast<size_t>(vertexCount) * stride))
            ErrorLog << "Could not lock vb in Mesh::Duplicate.\n";
        uint16_t indexCount = source.indexBuffer.GetIndexCount();
        // Index buffers copy two bytes per index.
        if (chunk.indexBuffer.Create(indexCount, false, !readable) &&
            !CopyBufferBytes<IndexBufferLock>(from.indexBuffer, chunk.indexBuffer, static_cast<size_t>(indexCount) * 2))
            ErrorLog << "Could not lock ib in Mesh::Duplicate.\n";
    }
    return copy;
}

}  // namespace G
