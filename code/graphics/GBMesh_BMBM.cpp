// Binary model cache ".bmbm": the whole format in one place. A cache file is the version, the
// text model's RandomID, then mesh records (type 1) and bone records (type 2) in save order, each
// bone after its children, ending with the type byte 0. All values are little-endian.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <unordered_map>

#include "CMemMan.h"
#include "CProfiler.h"
#include "GBColor.h"
#include "GBMesh.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "Utilities.h"

namespace {

// Written first in every cache file. LoadRecords refuses a file whose first four bytes differ, and
// RandomId gives such a file a fresh negative value, so changing this number makes every older
// cache miss.
const int32_t kBMBMVersion = 1335;
// Four bytes of version plus the four bytes of the RandomID float. CacheFile reads exactly this
// much up front and treats a shorter read as a broken file.
const size_t kHeaderBytes = 8;  // version, RandomID

// Little-endian reading bounded by the end of the data.
class ByteReader {
public:
    // m_start is kept only for Consumed, whose result the record parsers return as their byte
    // count.
    ByteReader(const uint8_t* data, const uint8_t* end) : m_start(data), m_pos(data), m_end(end) {}

    // Guards against a position past the end, so a reader over a short or empty range reports 0
    // rather than a wrapped size.
    size_t Left() const { return m_pos <= m_end ? static_cast<size_t>(m_end - m_pos) : 0; }
    size_t Consumed() const { return static_cast<size_t>(m_pos - m_start); }
    const uint8_t* Pos() const { return m_pos; }

    // Every read goes through here or View. A request longer than what is left fails without
    // moving, so a truncated record makes its parser return false instead of reading past the end.
    bool Bytes(void* out, size_t count) {
        if (count > Left()) return false;
        // Skips memcpy for an empty request, such as a zero-length string.
        if (count) memcpy(out, m_pos, count);
        m_pos += count;
        return true;
    }
    // Hands out the address of count bytes and steps over them.
    bool View(const uint8_t** out, size_t count) {
        // The pointer handed out refers into the caller's data, so it is usable only while that
        // buffer lives; ChunkRecord keeps such pointers until Mesh::BinaryLoad copies from them.
        if (count > Left()) return false;
        *out = m_pos;
        m_pos += count;
        return true;
    }
    bool U8(uint8_t& out) { return Bytes(&out, 1); }
    bool U16(uint16_t& out) {
        uint8_t b[2];
        if (!Bytes(b, 2)) return false;
        // Low byte first: bytes 0x34 then 0x12 give 0x1234.
        out = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    bool U32(uint32_t& out) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        out = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
              (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool F32(float& out) {
        uint32_t bits;
        if (!U32(bits)) return false;
        // Reinterprets the 32 bits as a float, the mirror of PutF32, so a value round-trips bit
        // for bit.
        memcpy(&out, &bits, 4);
        return true;
    }
    // A string of an 8-bit length.
    bool ShortString(std::string& out) {
        uint8_t length;
        const uint8_t* text;
        // The length byte limits a string to 255 bytes, and a length that runs past the end fails
        // inside View.
        if (!U8(length) || !View(&text, length)) return false;
        out.assign(reinterpret_cast<const char*>(text), length);
        return true;
    }

private:
    const uint8_t* m_start;
    const uint8_t* m_pos;
    const uint8_t* m_end;
};

// The Put helpers append little-endian values to a growing byte vector and mirror ByteReader, so
// each field is read back in the order and width it was written.
inline void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
inline void PutU16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void PutF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    PutU32(out, bits);
}
inline void PutBytes(std::vector<uint8_t>& out, const void* data, size_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count);
}
// The caller has checked that the text fits an 8-bit length.
inline void PutShortString(std::vector<uint8_t>& out, const std::string& text) {
    PutU8(out, static_cast<uint8_t>(text.size()));
    PutBytes(out, text.data(), text.size());
}

// Every texture named in a cache record is loaded with this one type.
const G::TextureType kTextureFileFormat = static_cast<G::TextureType>(1);

// Byte offsets of the packed-colour elements of a format.
std::vector<uint32_t> ColorOffsets(const G::VertexFormat& format) {
    // Each recorded offset is the sum of the sizes of all elements before it; only colour elements
    // are recorded, in format order.
    std::vector<uint32_t> offsets;
    uint32_t offset = 0;
    for (const G::VertexElement& element : format) {
        if (element.type == G::VET_COLOR) offsets.push_back(offset);
        offset += G::VertexElementSize(element.type);
    }
    return offsets;
}

// Appends the first `bytes` bytes of a buffer; false, with the matching error (a line of its own)
// written through repeats, when it is write-only or will not lock.
template <class Lock, class Buffer>
bool PutBufferBytes(std::vector<uint8_t>& out, const Buffer& buffer, size_t bytes, const std::string& writeOnlyError,
                    const std::string& lockError, LogRepeats* repeats) {
    // Checked before locking, since a write-only buffer's contents cannot be read back for saving.
    if (buffer.IsWriteOnly()) {
        WriteRepeated(repeats, ErrorLog, writeOnlyError, writeOnlyError + "\n");
        return false;
    }
    // The lock takes a non-const buffer, hence the const_cast. It is released when it leaves
    // scope, after the copy.
    Lock lock(const_cast<Buffer*>(&buffer), false, repeats);
    void* data = nullptr;
    if (!lock.GetData(&data)) {
        WriteRepeated(repeats, ErrorLog, lockError, lockError + "\n");
        return false;
    }
    // Copies exactly `bytes` bytes from the locked memory, for a vertex buffer vertexCount times
    // stride.
    PutBytes(out, data, bytes);
    return true;
}

// One chunk as parsed from a record, before any device buffer exists. vertices and indices point
// into the record data and are copied only after the whole mesh record has checked out.
struct ChunkRecord {
    // Saved as 255 or 0 per texture stage; a load treats any nonzero byte as mipmapped.
    uint8_t mipmaps[2] = {0, 0};
    std::string textures[2];
    G::VertexFormat format;
    uint16_t vertexCount = 0;
    uint8_t stride = 0;
    const uint8_t* vertices = nullptr;
    uint16_t indexCount = 0;
    const uint8_t* indices = nullptr;
};

// Reads the i-th little-endian 16-bit value byte by byte, so the unaligned pointers from View need
// no aligned access.
uint16_t ReadU16At(const uint8_t* p, size_t i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); }

// Reads and checks a chunk's fields; nothing of the device is touched.
bool ReadChunkRecord(ByteReader& in, ChunkRecord& chunk) {
    // Two texture stages per chunk, each a mipmap byte followed by the file name.
    for (int stage = 0; stage < 2; ++stage) {
        if (!in.U8(chunk.mipmaps[stage]) || !in.ShortString(chunk.textures[stage])) return false;
    }
    uint8_t formatSize;
    // The byte holds eight times the element count, one pair of 32-bit fields per element. 24
    // means three elements, and a value not divisible by 8 is refused.
    if (!in.U8(formatSize) || formatSize % 8 != 0) return false;
    for (int i = 0; i < formatSize / 8; ++i) {
        uint32_t type, use;
        if (!in.U32(type) || !in.U32(use)) return false;
        // Types and uses outside the known ranges are refused, so VertexElementSize below only
        // sees valid types.
        if (type >= G::VET_COUNT || use >= G::VEU_COUNT) return false;
        chunk.format.push_back(G::VertexElement(type, use));
    }
    uint32_t size = 0;
    for (const G::VertexElement& element : chunk.format) size += G::VertexElementSize(element.type);
    // The stored stride must equal the sum of the element sizes, so the vertex bytes taken next
    // match the format exactly.
    if (!in.U16(chunk.vertexCount) || !in.U8(chunk.stride) || chunk.stride != size) return false;
    if (!in.View(&chunk.vertices, static_cast<size_t>(chunk.vertexCount) * chunk.stride)) return false;
    if (!in.U16(chunk.indexCount) || !in.View(&chunk.indices, static_cast<size_t>(chunk.indexCount) * 2)) return false;
    // Every index must name an existing vertex. With vertexCount 0 any index fails, so such a
    // chunk loads only with no indices.
    for (size_t i = 0; i < chunk.indexCount; ++i) {
        if (ReadU16At(chunk.indices, i) >= chunk.vertexCount) return false;
    }
    return true;
}

}  // namespace

// Cached colours keep one fixed byte order. When the platform's packed colour is not red-high,
// colours are swapped on save and swapped back on load.
bool PackedColorsNeedSwap() { return !G::PackedColorRedHigh(); }

void SwapColorElements(uint8_t* vertices, uint32_t vertexCount, uint32_t stride,
                       const std::vector<uint32_t>& colorOffsets) {
    for (uint32_t offset : colorOffsets) {
        // A colour whose four bytes would not fit inside the stride is left alone.
        if (offset + 4 > stride) continue;
        for (uint32_t v = 0; v < vertexCount; ++v) {
            uint8_t* color = vertices + static_cast<size_t>(v) * stride + offset;
            // Swaps bytes 0 and 2 of each colour, so 10 20 30 40 becomes 30 20 10 40. Doing it
            // twice restores the original, which is why save and load share this function.
            uint8_t low = color[0];
            color[0] = color[2];
            color[2] = low;
        }
    }
}

// The cache sits under a "gen\" directory with the path's extension replaced by ".bmbm";
// SaveMeshBMBM creates the directories before writing.
std::string BMBMCachePath(const std::string& path) { return "gen\\" + StripExtension(path) + ".bmbm"; }

bool SaveBMBMHierarchy(std::vector<uint8_t>& out, Bone* top, LogRepeats* repeats) {
    // An empty tree writes no records, leaving only the end byte. Otherwise the post-order walk
    // puts each child's records before its parent's, so by the time the loader reaches a parent,
    // each child it names is waiting as parentless. The walk stops once a callback returns false.
    if (!top) return true;
    // Children that a bone does not own are not part of its tree on disk.
    return WalkBonesPostOrder(
        top, [](Bone* child) { return child->IsOwned(); },
        [&out, repeats](Bone* bone) {
            // A bone's mesh record (type 1) goes directly before its bone record (type 2), which
            // is how the loader pairs them.
            if (!bone->mesh.IsEmpty()) {
                PutU8(out, 1);
                if (!bone->mesh.BinarySave(out, repeats)) return false;
            }
            PutU8(out, 2);
            return bone->BinarySave(out, repeats);
        });
}

bool SaveMeshBMBM(const std::string& cachePath, const ModelLoadResult& result, LogRepeats* repeats) {
    // The whole file is built in memory first, so a failed tree save returns before the file is
    // ever opened.
    std::vector<uint8_t> buffer;
    buffer.reserve(kHeaderBytes);
    PutU32(buffer, static_cast<uint32_t>(kBMBMVersion));
    PutF32(buffer, result.randomId);
    // The cache's path is in the text, not in the kind: a list of models has a path for each.
    if (!SaveBMBMHierarchy(buffer, result.root, repeats)) {
        WriteRepeated(repeats, ErrorLog, "An error occured trying to save",
                      "An error occured trying to save " + cachePath + "\n");
        return false;
    }
    // The end byte, which the loader requires to be the last byte of the data.
    PutU8(buffer, 0);
    CreateDirectories(cachePath);
    FILE* file = fopen(cachePath.c_str(), "wb");
    if (!file) {
        WriteRepeated(repeats, ErrorLog, "Could not open \"\" to write to.",
                      "Could not open \"" + cachePath + "\" to write to.\n");
        return false;
    }
    // A short write is reported and returns false; the file is closed on both paths.
    if (fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
        WriteRepeatedLine(repeats, ErrorLog, "fwrite didn't complete in SaveMeshBMBM???");
        fclose(file);
        return false;
    }
    fclose(file);
    return true;
}

namespace {

// A cache file opened once: its header is read at once, its records only when they are wanted.
class CacheFile {
public:
    // The header is read at once, so RandomId and HasCurrentVersion need no further I/O.
    // m_headerBytes stays below 8 when the file is shorter than the header.
    explicit CacheFile(const std::string& path) : m_file(fopen(path.c_str(), "rb")) {
        if (m_file) m_headerBytes = fread(m_header, 1, sizeof m_header, m_file);
    }
    ~CacheFile() {
        if (m_file) fclose(m_file);
    }
    CacheFile(const CacheFile&) = delete;
    CacheFile& operator=(const CacheFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // Needs only the first four bytes, so a file of 4 to 7 bytes passes here and is refused later
    // by HasWholeHeader.
    bool HasCurrentVersion() const {
        ByteReader in(m_header, m_header + m_headerBytes);
        uint32_t version;
        return in.U32(version) && version == static_cast<uint32_t>(kBMBMVersion);
    }
    bool HasWholeHeader() const { return m_headerBytes == kHeaderBytes; }
    // The stored RandomID of a current file; otherwise minus a random value from 0 to 1, which a
    // text model's positive RandomID never equals.
    float RandomId() const {
        ByteReader in(m_header + 4, m_header + m_headerBytes);
        float randomId;
        // All three checks are needed: an old version, or a current version with a cut RandomID,
        // gets the negative value.
        if (HasWholeHeader() && HasCurrentVersion() && in.F32(randomId)) return randomId;
        return -static_cast<float>(rand()) * 3.051851e-5f;
    }
    // Everything after the header. One read of the whole length: under Wine every small read is a
    // round trip to the server.
    std::vector<uint8_t> ReadRecords() {
        std::vector<uint8_t> data;
        if (!m_file) return data;
        long length = 0;
        // ftell gives the file's length. If the seek fails, length stays 0 and the loop below does
        // all the reading.
        if (fseek(m_file, 0, SEEK_END) == 0) length = ftell(m_file);
        // Returns to just after the header, however many header bytes there were.
        fseek(m_file, static_cast<long>(m_headerBytes), SEEK_SET);
        if (length > static_cast<long>(m_headerBytes)) {
            data.resize(static_cast<size_t>(length) - m_headerBytes);
            // Shrinks the vector to what fread delivered, so a short read leaves no zero padding
            // to be parsed as records.
            data.resize(fread(data.data(), 1, data.size(), m_file));
        }
        // The loop below reads whatever the single read did not, in 2048-byte pieces: the whole
        // body when the length was unknown, or any bytes beyond the measured length.
        uint8_t piece[2048];
        size_t got;
        while ((got = fread(piece, 1, sizeof piece, m_file)) > 0) data.insert(data.end(), piece, piece + got);
        return data;
    }

private:
    FILE* m_file;
    // Zeroed, so the header readers never see undefined bytes.
    uint8_t m_header[kHeaderBytes] = {};
    size_t m_headerBytes = 0;
};

// The tree of an opened cache file into result; the text is the caller's fallback.
bool LoadRecords(CacheFile& file, const std::string& cachePath, bool readableMeshes, ModelLoadResult* result,
                 LogRepeats* repeats) {
    // Paths stay in the texts, not in the kinds: a list of models has a cache for each.
    if (!file.IsOpen()) {
        WriteRepeated(repeats, ErrorLog, "Could not open file \"\" for LoadMeshBMBM.",
                      "Could not open file \"" + cachePath + "\" for LoadMeshBMBM.\n");
        return false;
    }
    // The version is checked before the records are read, so a stale file costs only the header
    // read.
    if (!file.HasCurrentVersion()) {
        WriteRepeated(repeats, ErrorLog, "old version of: so not loadable.  delete the cached mesh please.",
                      "old version of: " + cachePath + " so not loadable.  delete the cached mesh please.\n");
        return false;
    }
    std::vector<uint8_t> records;
    {
        ProfileScope scope("Load BMBM file (binary)");
        records = file.ReadRecords();
    }
    // A file shorter than its header fails here without parsing. DoLoadBMBMHierarchy gets only the
    // bytes after the header.
    bool loaded = file.HasWholeHeader() &&
                  DoLoadBMBMHierarchy(records.data(), records.data() + records.size(), readableMeshes, result, repeats);
    if (!loaded) WriteRepeated(repeats, ErrorLog, "Failed to load", "Failed to load " + cachePath + "\n");
    return loaded;
}

}  // namespace

// Opens the file only to read its header; the file is closed when the temporary is destroyed.
float ReadBMBMRandomID(const std::string& cachePath) { return CacheFile(cachePath).RandomId(); }

bool LoadMeshBMBM(const std::string& cachePath, bool readableMeshes, ModelLoadResult* result) {
    CacheFile file(cachePath);
    // With a null limit, each error of this load is passed to WriteRepeated without a repeats
    // limit.
    return LoadRecords(file, cachePath, readableMeshes, result, nullptr);
}

// One CacheFile serves both the RandomID check and the record read, so the file is opened once. A
// missing or stale cache gets a RandomId different from the text's and returns false before
// LoadRecords, with nothing written to the log.
bool LoadCurrentBMBM(const std::string& cachePath, float randomId, bool readableMeshes, ModelLoadResult* result,
                     LogRepeats* repeats) {
    CacheFile file(cachePath);
    if (file.RandomId() != randomId) return false;
    return LoadRecords(file, cachePath, readableMeshes, result, repeats);
}

bool DoLoadBMBMHierarchy(const uint8_t* data, const uint8_t* end, bool readableMeshes, ModelLoadResult* result,
                         LogRepeats* repeats) {
    // The last mesh record read and not yet taken by a bone. At most one is held at a time, and a
    // second one replaces it with a note.
    G::Mesh* pending = nullptr;
    struct Parentless {
        Bone* bone;
        uint32_t levels;  // of its subtree, itself included
    };
    // Bones read so far that no later bone has claimed as a child. std::list keeps every iterator
    // valid while other entries are erased, which the name map below depends on.
    std::list<Parentless> parentless;
    // The parentless bones of each name, in the order read: a child name finds the first of them
    // without a walk of the whole list, which made a file of many bones quadratic.
    std::unordered_map<std::string, std::deque<std::list<Parentless>::iterator>> parentlessByName;
    // However many meshes a file leaves unused, the first ten notes whole and then the count: under the
    // limit of the load that reads the file, or of this read when the load has none. What ends the
    // read is written once a read: through the load's limit, or straight to the log.
    LoadRepeats unused(repeats);
    // Every reason that ends the read goes through this; only the unused-mesh notes use the
    // separate limit.
    auto report = [repeats](const std::string& head, const std::string& text) {
        WriteRepeated(repeats, ErrorLog, head, text);
    };
    bool ok = false;
    const uint8_t* pos = data;
    for (;;) {
        // Running out of data before a type byte 0 counts as a failed read.
        if (pos >= end) {
            report("Bmbm data ended before its end byte in DoLoadBMBMHierarchy.",
                   "Bmbm data ended before its end byte in DoLoadBMBMHierarchy.\n");
            break;
        }
        uint8_t type = *pos++;
        if (type == 0) {
            // The format has no length or checksum: a file read exactly to its end byte is the only
            // sign that a cut or zeroed tail did not stop the records early.
            ok = pos == end;
            if (!ok)
                report("Bmbm data goes on after its end byte in DoLoadBMBMHierarchy.",
                       "Bmbm data goes on for " + std::to_string(static_cast<long long>(end - pos)) +
                           " bytes after its end byte in DoLoadBMBMHierarchy.\n");
            break;
        }
        // The byte length of the current record; 0 means its parser failed and ends the loop.
        uint32_t consumed = 0;
        if (type == 1) {
            if (pending) {
                unused->Write("Note: a mesh went unused in DoLoadBMBMHierarchy.",
                              "Note: a mesh went unused in DoLoadBMBMHierarchy.\n");
                delete2(pending);
            }
            pending = new2(G::Mesh, G::Mesh());
            // A broken record returns 0. The mesh stays pending and is deleted after the loop.
            consumed = pending->BinaryLoad(pos, end, readableMeshes, repeats);
        } else if (type == 2) {
            Bone* bone = G::AllocBone();
            std::list<std::string> childNames;
            consumed = bone->BinaryLoad(pos, end, childNames);
            // A rejected bone is freed at once, and the consumed check below reports the failure.
            if (consumed == 0) {
                G::FreeBone(bone);
            } else {
                const G::MeshData* meshData = bone->mesh.GetRecord();
                // The pending mesh goes to this bone only when its name equals the mesh name the
                // bone record gave. Otherwise it stays pending for a later bone.
                if (pending && meshData && pending->GetRecord()->name == meshData->name) {
                    bone->mesh = *pending;
                    delete2(pending);
                    pending = nullptr;
                }
                bool childrenFound = true;
                uint32_t levels = 1;
                for (const std::string& childName : childNames) {
                    // Only parentless bones can be claimed, so a name already taken by a parent,
                    // or never read, is not found.
                    auto named = parentlessByName.find(childName);
                    if (named == parentlessByName.end()) {
                        report("Bone asked for a child but it wasn't found...",
                               "Bone " + bone->name + " asked for child " + childName + " but it wasn't found...\n");
                        childrenFound = false;
                        break;
                    }
                    // With duplicate names, the earliest bone still parentless is claimed first.
                    // The map entry is erased when its last bone goes, so a failed find means none
                    // is left.
                    auto it = named->second.front();
                    named->second.pop_front();
                    if (named->second.empty()) parentlessByName.erase(named);
                    // A parentless bone is above nothing, and the new bone has no parent: no walk needed.
                    bone->LinkLoadedChild(it->bone);
                    // A bone sits one level above its deepest child: children of 1 and 3 levels
                    // make it 4.
                    levels = std::max(levels, it->levels + 1);
                    parentless.erase(it);
                }
                // Added even when a child was missing, so the failure cleanup frees this bone too.
                parentless.push_back(Parentless{bone, levels});
                parentlessByName[bone->name].push_back(std::prev(parentless.end()));
                if (!childrenFound) break;
                // Depth is checked as the tree is built, so the read stops at the first bone that
                // goes past kMaxBoneDepth.
                if (levels > kMaxBoneDepth) {
                    report("Bone makes the bone tree too deep in DoLoadBMBMHierarchy.",
                           "Bone " + bone->name + " makes the bone tree deeper than " + std::to_string(kMaxBoneDepth) +
                               " levels in DoLoadBMBMHierarchy.\n");
                    break;
                }
            }
        } else {
            report("Bad TYPE byte in DoLoadBMBMHierarchy.", "Bad TYPE byte in DoLoadBMBMHierarchy.\n");
            break;
        }
        if (consumed == 0) {
            report("Problem during loading a binary mesh...", "Problem during loading a binary mesh...\n");
            break;
        }
        pos += consumed;
    }
    // A complete file leaves exactly one parentless bone, the root; two or more mean separate
    // trees.
    if (ok && parentless.size() > 1) {
        report("Too many parent bones after DoLoadBMBMHierarchy finished.",
               "Too many parent bones after DoLoadBMBMHierarchy finished.\n");
        ok = false;
    }
    // The writer never saves a tree without bones, so such a file is broken, not an empty model.
    if (ok && parentless.empty()) {
        report("No bones in DoLoadBMBMHierarchy.", "No bones in DoLoadBMBMHierarchy.\n");
        ok = false;
    }
    if (ok) {
        // The root passes to result; the parentless list only held it.
        result->root = parentless.front().bone;
    } else {
        // A broken file leaves nothing behind: the text model is parsed instead.
        for (const Parentless& top : parentless) G::FreeBone(top.bone);
        // On failure result gets no root, and each bone still parentless has been passed to
        // FreeBone.
        result->root = nullptr;
    }
    // A mesh that no bone claimed is deleted here; a claimed one was already set to null.
    if (pending) delete2(pending);
    return ok;
}

// ---- Mesh and bone records ----

namespace G {

bool Mesh::BinarySave(std::vector<uint8_t>& out, LogRepeats* repeats) const {
    // A mesh without a record is saved as an empty one, with an empty name and no chunks.
    static const MeshData empty;
    const MeshData& data = m_data ? *m_data : empty;
    // The record's counts and lengths are 8 and 16 bits wide; a mesh beyond them cannot be cached.
    auto refuse = [&](const char* what) {
        WriteRepeated(repeats, ErrorLog, std::string("Mesh() cannot be saved to the binary cache: ") + what,
                      "Mesh(" + data.name + ") cannot be saved to the binary cache: " + what + "\n");
        return false;
    };
    // These refusals come before any byte is appended. The per-chunk checks below can refuse after
    // part of the record is written, and SaveMeshBMBM then discards the whole buffer.
    if (data.name.size() > 255) return refuse("name longer than 255 bytes");
    if (data.chunks.size() > 255) return refuse("more than 255 chunks");
    if (data.positions.size() > 65535 || data.positionIndices.size() > 65535)
        return refuse("more than 65535 positions or position indices");
    PutShortString(out, data.name);
    PutU8(out, static_cast<uint8_t>(data.chunks.size()));
    if (data.chunks.empty()) return false;
    bool swapColors = PackedColorsNeedSwap();
    for (const MeshChunk& chunk : data.chunks) {
        const Texture* textures[2] = {&chunk.texture0, &chunk.texture1};
        for (const Texture* texture : textures) {
            std::string file = texture->GetFileName();
            if (file.size() > 255) return refuse("texture file name longer than 255 bytes");
            // Writes 255 only when the texture has data marked mipmapped; a texture without data
            // counts as not mipmapped.
            PutU8(out, texture->GetData() && texture->GetData()->mipmapped ? 255 : 0);
            PutShortString(out, file);
        }
        const VertexFormat& format = chunk.vertexBuffer.GetFormat();
        uint32_t vertexCount = chunk.vertexBuffer.GetVertexCount();
        uint32_t stride = chunk.vertexBuffer.GetStride();
        // The element count is stored as count times 8 in one byte: 31 gives 248, while 32 would
        // give 256, which does not fit.
        if (format.size() > 31) return refuse("more than 31 vertex elements");
        if (vertexCount > 65535) return refuse("more than 65535 vertices in a chunk");
        if (stride > 255) return refuse("a vertex larger than 255 bytes");
        PutU8(out, static_cast<uint8_t>(format.size() * 8));
        for (const VertexElement& element : format) {
            PutU32(out, element.type);
            PutU32(out, element.use);
        }
        PutU16(out, static_cast<uint16_t>(vertexCount));
        PutU8(out, static_cast<uint8_t>(stride));
        // Marks the start of this chunk's vertex bytes, so the swap touches only the copy in out
        // and never the buffer itself.
        size_t start = out.size();
        if (!PutBufferBytes<VertexBufferLock>(out, chunk.vertexBuffer, static_cast<size_t>(vertexCount) * stride,
                                              "Bad: VB is write only... not readable... but attempt to save it.",
                                              "Could not lock VB in BinarySave.", repeats))
            return false;
        if (swapColors) SwapColorElements(out.data() + start, vertexCount, stride, ColorOffsets(format));
        // Indices are two bytes each, and the count is already 16 bits, so no limit check is
        // needed.
        uint16_t indexCount = chunk.indexBuffer.GetIndexCount();
        PutU16(out, indexCount);
        if (!PutBufferBytes<IndexBufferLock>(out, chunk.indexBuffer, static_cast<size_t>(indexCount) * 2,
                                             "Bad: IB is write only... not readable... but attempt to save it.",
                                             "Could not lock IB in BinarySave.", repeats))
            return false;
    }
    // Each position is three floats, 12 bytes, matching the 12 bytes per position that
    // Mesh::BinaryLoad reads.
    PutU16(out, static_cast<uint16_t>(data.positions.size()));
    for (const Vector3& p : data.positions) {
        PutF32(out, p.x);
        PutF32(out, p.y);
        PutF32(out, p.z);
    }
    PutU16(out, static_cast<uint16_t>(data.positionIndices.size()));
    // A raw copy of the 16-bit index array, two bytes per index.
    PutBytes(out, data.positionIndices.data(), data.positionIndices.size() * 2);
    return true;
}

uint32_t Mesh::BinaryLoad(const uint8_t* data, const uint8_t* end, bool readable, LogRepeats* repeats) {
    // Allocates the mesh record when this mesh has none, so m_data can be used below.
    if (!m_data) SRAlloc();
    ByteReader in(data, end);
    std::string name;
    uint8_t chunkCount;
    if (!in.ShortString(name) || !in.U8(chunkCount)) return 0;
    // A mesh with no chunks ends after its name and count, and its positions are not read.
    if (chunkCount == 0) {
        m_data->name = name;
        return static_cast<uint32_t>(in.Consumed());
    }
    // All chunks are parsed and checked before any texture or buffer is created, so a malformed
    // record fails without touching the device.
    std::vector<ChunkRecord> chunks(chunkCount);
    for (ChunkRecord& chunk : chunks) {
        if (!ReadChunkRecord(in, chunk)) return 0;
    }
    uint16_t positionCount, positionIndexCount;
    const uint8_t* positions;
    const uint8_t* positionIndices;
    if (!in.U16(positionCount) || !in.View(&positions, static_cast<size_t>(positionCount) * 12)) return 0;
    if (!in.U16(positionIndexCount) || !in.View(&positionIndices, static_cast<size_t>(positionIndexCount) * 2))
        return 0;
    // Every position index must fall below positionCount.
    for (size_t i = 0; i < positionIndexCount; ++i) {
        if (ReadU16At(positionIndices, i) >= positionCount) return 0;
    }

    // From here on the record is known to be well formed; later failures come only from creating
    // or locking buffers.
    m_data->name = name;
    m_data->chunks.clear();
    m_data->chunks.resize(chunkCount);
    bool swapColors = PackedColorsNeedSwap();
    for (size_t c = 0; c < chunks.size(); ++c) {
        const ChunkRecord& record = chunks[c];
        MeshChunk& chunk = m_data->chunks[c];
        // An empty file name means the stage has no texture, and it is left as it is.
        if (!record.textures[0].empty())
            chunk.texture0.Load(record.textures[0], kTextureFileFormat, record.mipmaps[0] != 0, true, repeats);
        if (!record.textures[1].empty())
            chunk.texture1.Load(record.textures[1], kTextureFileFormat, record.mipmaps[1] != 0, true, repeats);
        if (!chunk.vertexBuffer.Create(record.vertexCount, record.format, record.stride, false, !readable, repeats)) {
            WriteRepeatedLine(repeats, ErrorLog, "Failed to make VB in Mesh::BinaryLoad.");
            return 0;
        }
        {
            // The lock is scoped so that it is released before the index buffer is created.
            VertexBufferLock lock(&chunk.vertexBuffer, false, repeats);
            void* out = nullptr;
            if (!lock.GetData(&out)) {
                WriteRepeatedLine(repeats, ErrorLog, "Could not lock VB in Mesh::BinaryLoad.");
                return 0;
            }
            memcpy(out, record.vertices, static_cast<size_t>(record.vertexCount) * record.stride);
            // Swaps the colours in the buffer's memory after the copy, reversing the swap
            // BinarySave applied.
            if (swapColors)
                SwapColorElements(static_cast<uint8_t*>(out), record.vertexCount, record.stride,
                                  ColorOffsets(record.format));
        }
        if (!chunk.indexBuffer.Create(record.indexCount, false, !readable, repeats)) {
            WriteRepeatedLine(repeats, ErrorLog, "Failed to make IB in Mesh::BinaryLoad.");
            return 0;
        }
        IndexBufferLock lock(&chunk.indexBuffer, false, repeats);
        void* out = nullptr;
        if (!lock.GetData(&out)) {
            WriteRepeatedLine(repeats, ErrorLog, "Could not lock IB in Mesh::BinaryLoad.");
            return 0;
        }
        memcpy(out, record.indices, static_cast<size_t>(record.indexCount) * 2);
    }
    m_data->positions.resize(positionCount);
    // The bytes are copied straight into the vectors, in the layout BinarySave wrote them.
    if (positionCount) memcpy(m_data->positions.data(), positions, static_cast<size_t>(positionCount) * 12);
    m_data->positionIndices.resize(positionIndexCount);
    if (positionIndexCount)
        memcpy(m_data->positionIndices.data(), positionIndices, static_cast<size_t>(positionIndexCount) * 2);
    // The byte count lets DoLoadBMBMHierarchy step to the next type byte.
    return static_cast<uint32_t>(in.Consumed());
}

}  // namespace G

bool Bone::BinarySave(std::vector<uint8_t>& out, LogRepeats* repeats) const {
    const G::MeshData* meshData = mesh.GetRecord();
    std::string meshName = meshData ? meshData->name : std::string();
    // Counts only owned children, the same test SaveBMBMHierarchy's walk uses, so the child names
    // written match the bone records saved.
    uint32_t owned = 0;
    for (const Bone* child : m_children) {
        if (!child->m_owned) continue;
        if (child->name.size() > 255) {
            WriteRepeated(
                repeats, ErrorLog, "Bone() cannot be saved to the binary cache: a child name is longer than 255 bytes",
                "Bone(" + name + ") cannot be saved to the binary cache: a child name is longer than 255 bytes\n");
            return false;
        }
        ++owned;
    }
    // Every limit is checked before any byte is written, so a refusal leaves out untouched.
    if (name.size() > 255 || meshName.size() > 255 || owned > 255) {
        WriteRepeated(
            repeats, ErrorLog, "Bone() cannot be saved to the binary cache: a name over 255 bytes or over 255 children",
            "Bone(" + name + ") cannot be saved to the binary cache: a name over 255 bytes or over 255 children\n");
        return false;
    }
    // Layout: tag, name, mesh name, child count and names, three position floats, nine rotation
    // floats. A bone named "a" with an empty mesh name and no children takes 4+2+1+1+12+36 = 56
    // bytes.
    PutU32(out, tag);
    PutShortString(out, name);
    PutShortString(out, meshName);
    PutU8(out, static_cast<uint8_t>(owned));
    for (const Bone* child : m_children) {
        if (child->m_owned) PutShortString(out, child->name);
    }
    PutF32(out, m_position.x);
    PutF32(out, m_position.y);
    PutF32(out, m_position.z);
    for (int i = 0; i < 9; ++i) PutF32(out, m_rotation.m[i]);
    return true;
}

uint32_t Bone::BinaryLoad(const uint8_t* data, const uint8_t* end, std::list<std::string>& childNames) {
    ByteReader in(data, end);
    uint32_t newTag;
    std::string newName, meshName;
    uint8_t childCount;
    // Cleared first, so no names from an earlier call survive a failed read.
    childNames.clear();
    if (!in.U32(newTag) || !in.ShortString(newName) || !in.ShortString(meshName) || !in.U8(childCount)) return 0;
    for (int i = 0; i < childCount; ++i) {
        std::string childName;
        if (!in.ShortString(childName)) return 0;
        childNames.push_back(childName);
    }
    Vector3 position;
    Mat3 rotation;
    if (!in.F32(position.x) || !in.F32(position.y) || !in.F32(position.z)) return 0;
    for (int i = 0; i < 9; ++i) {
        if (!in.F32(rotation.m[i])) return 0;
    }
    // Fields are set only after the whole record has parsed, so a read that returns 0 leaves the
    // bone unchanged.
    tag = newTag;
    name = newName;
    // The mesh name is stored only when the mesh already has a record; DoLoadBMBMHierarchy
    // compares this name with its pending mesh.
    if (G::MeshData* meshData = mesh.GetRecord()) meshData->name = meshName;
    SetPosition(position, true);
    SetRotation(rotation, true);
    SetDirty();
    return static_cast<uint32_t>(in.Consumed());
}
