// Text model files ".mbm": parse meshes and bones, assemble the tree, weld, and keep the binary cache.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CProfiler.h"
#include "GBColor.h"
#include "GBMesh.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "MeshTokenizer.h"
#include "Utilities.h"

namespace {

struct BoneLoadRecord {
    uint32_t hasParent = 0;
    Bone* bone = nullptr;
    std::list<std::string> childNames;
    std::string meshName;
    uint32_t index = 0;  // place in file order
};

Mat3 Transposed(const Mat3& m) { return Mat3(m.m[0], m.m[3], m.m[6], m.m[1], m.m[4], m.m[7], m.m[2], m.m[5], m.m[8]); }

class MBMLoader {
public:
    // outer: the limit of the load that asked for this model, or null for a limit of this load's own.
    MBMLoader(const std::string& path, ModelLoadResult* result, std::istream* stream, LogRepeats* outer)
        : m_path(path),
          m_result(result),
          m_tokens(stream),
          m_ownRepeats(ErrorLog),
          m_repeats(outer ? outer : &m_ownRepeats),
          m_outer(outer) {
        m_tokens.SetRepeats(m_repeats);
    }

    // Reads the file's first construct word: true when it is RandomID and its value has been read
    // into the result, so that the caller can take the cache before anything else is parsed.
    bool ReadLeadingRandomID();
    // The rest of the file's constructs, after ReadLeadingRandomID.
    void ParseBaseConstructs();
    bool Assemble();
    void FailurePath();
    LogRepeats* Repeats() const { return m_repeats; }

    std::list<G::Mesh> meshes;
    std::deque<BoneLoadRecord> records;  // a deque: records stay put as more come, in few allocations
    bool firstConstructWasRandomId = false;

private:
    void ParseMesh();
    void ParseChunk(G::Mesh& mesh);
    void ParseTexture(const std::string& word, G::MeshChunk& chunk);
    void ParseIndices(G::MeshChunk& chunk, const std::string& meshName);
    void ParseVertices(G::MeshChunk& chunk);
    void CheckChunkIndices(G::MeshChunk& chunk, const std::string& meshName);
    void ParseBone();
    void LinkChildren();
    void CheckDepth(Bone* top);
    void SkipToBrace();
    // One base construct after its word; false ends the parse.
    bool ParseConstruct(const std::string& word);
    // An element count of a 16-bit buffer: outside 0..65535 is a parse error.
    bool CountInRange(int count, const char* what);
    // A message about the whole model: straight to the log, or through the asking load's limit.
    void Report(const std::string& head, const std::string& text) { WriteRepeated(m_outer, ErrorLog, head, text); }

    std::string m_path;
    ModelLoadResult* m_result;
    MeshTokenizer m_tokens;
    // Messages about single elements (constructs, indices, vertices, bones) are limited per load: the
    // model's own, or that of the load that asked for the model, which then limits every message. The
    // model's path goes in a message's text, never in its kind: under a list's limit, a kind per path
    // would write a line for every model of the list.
    LogRepeats m_ownRepeats;
    LogRepeats* m_repeats;
    LogRepeats* m_outer;
    bool m_boneError = false;
    bool m_meshError = false;
    std::string m_errorStack;
    // What ReadLeadingRandomID left: the end of the input (or a RandomID without its brace), an
    // open RandomID construct, or another first construct's word.
    enum { kLeadEnded, kLeadRandomID, kLeadOther } m_lead = kLeadEnded;
    std::string m_leadWord;
};

void MBMLoader::SkipToBrace() {
    while (!m_tokens.AtEnd() && !m_tokens.PeekBrace()) m_tokens.ReadWord();
}

bool MBMLoader::CountInRange(int count, const char* what) {
    if (count >= 0 && count <= 65535) return true;
    Report(std::string("Error parsing mesh: ") + what + " count out of range (must be 0 to 65535):",
           std::string("Error parsing mesh: ") + what +
               " count out of range (must be 0 to 65535): " + std::to_string(count) + "\n  -model: " + m_path + "\n");
    m_tokens.SetError();
    return false;
}

bool MBMLoader::ReadLeadingRandomID() {
    std::string word = m_tokens.NextToken();
    if (word.empty() && m_tokens.AtEnd()) return false;
    if (word != "RandomID") {
        Report("Warning: .mbm file, first construct is not RandomID.",
               "Warning: .mbm file (" + m_path +
                   "), first construct is not RandomID.  Binary version will not be cached.  Quit being lazy if you "
                   "want the game to load faster...\n");
        m_lead = kLeadOther;
        m_leadWord = word;
        return false;
    }
    firstConstructWasRandomId = true;
    if (!m_tokens.ExpectOpen()) return false;
    m_result->randomId = m_tokens.ReadFloat();
    m_lead = kLeadRandomID;
    return true;
}

void MBMLoader::ParseBaseConstructs() {
    if (m_lead == kLeadEnded) return;
    if (m_lead == kLeadRandomID) {
        m_tokens.ExpectClose();
        if (m_tokens.HasError()) return;
    } else if (!ParseConstruct(m_leadWord)) {
        return;
    }
    for (;;) {
        std::string word = m_tokens.NextToken();
        if (word.empty() && m_tokens.AtEnd()) break;
        if (!ParseConstruct(word)) break;
    }
    m_ownRepeats.Flush();
}

bool MBMLoader::ParseConstruct(const std::string& word) {
    if (word == "RandomID") {
        m_repeats->Write(
            "Warning: .mbm file, RandomID is only valid as first construct in the file.",
            "Warning: .mbm file (" + m_path + "), RandomID is only valid as first construct in the file.\n");
        m_tokens.SkipScope();
    } else if (word == "Mesh") {
        if (!m_tokens.ExpectOpen()) return false;
        ParseMesh();
    } else if (word == "Bone") {
        if (!m_tokens.ExpectOpen()) return false;
        ParseBone();
    } else {
        m_repeats->Write("Warning parsing mesh(): unrecognized base construct:",
                         "Warning parsing mesh(" + m_path + "): unrecognized base construct: " + word + "\n");
        m_tokens.SkipScope();
    }
    return !m_tokens.HasError();
}

void MBMLoader::ParseMesh() {
    meshes.push_back(G::Mesh());
    G::Mesh& mesh = meshes.back();
    G::MeshData& data = *mesh.GetRecord();
    while (!m_tokens.AtEnd() && !m_tokens.PeekBrace()) {
        std::string word = m_tokens.NextToken();
        if (word.empty()) break;
        if (word == "Name") {
            if (m_tokens.ExpectOpen()) {
                data.name = m_tokens.NextToken();
                m_tokens.ExpectClose();
            }
        } else if (word == "Chunk") {
            if (!m_tokens.ExpectOpen()) {
                m_errorStack += word + " Mesh(name=" + data.name + ")    ";
                break;
            }
            ParseChunk(mesh);
        } else {
            m_repeats->Write("Warning parsing mesh: unknown Mesh sub-construct:",
                             "Warning parsing mesh: unknown Mesh sub-construct: " + word + "\n");
            m_tokens.SkipScope();
        }
        if (m_tokens.HasError()) m_errorStack += word + " Mesh(name=" + data.name + ")    ";
    }
    m_tokens.ExpectClose();
}

void MBMLoader::ParseChunk(G::Mesh& mesh) {
    G::MeshData& data = *mesh.GetRecord();
    data.chunks.push_back(G::MeshChunk());
    G::MeshChunk& chunk = data.chunks.back();
    while (!m_tokens.AtEnd() && !m_tokens.PeekBrace()) {
        std::string word = m_tokens.NextToken();
        if (word.empty()) break;
        if (word == "TextureC" || word == "TextureB") {
            ParseTexture(word, chunk);
        } else if (word == "Indices") {
            ParseIndices(chunk, data.name);
        } else if (word == "Vertices") {
            ParseVertices(chunk);
        } else {
            m_repeats->Write("Warning parsing mesh: unknown Mesh.Chunk sub-construct:",
                             "Warning parsing mesh: unknown Mesh.Chunk sub-construct: " + word + "\n");
            m_tokens.SkipScope();
        }
        if (m_tokens.HasError()) m_errorStack += word + " ";
    }
    m_tokens.ExpectClose();
    if (m_tokens.HasError()) return;
    // Indices that no vertex can answer are a broken chunk, not a chunk to draw from vertex 0.
    if (chunk.indexBuffer.GetIndexCount() > 0 && chunk.vertexBuffer.GetVertexCount() == 0) {
        Report("Error parsing mesh: a chunk has indices but no vertices.",
               "Error parsing mesh: a chunk has indices but no vertices.\n  -curMesh name: " + data.name + "\n");
        m_tokens.SetError();
        m_errorStack += "Chunk ";
        return;
    }
    CheckChunkIndices(chunk, data.name);
}

void MBMLoader::ParseTexture(const std::string& word, G::MeshChunk& chunk) {
    int mipmaps = 1;
    if (!m_tokens.ExpectOpen()) return;
    int stage = m_tokens.ReadInt();
    std::string file = GetDirectory(m_path) + m_tokens.NextToken();
    if (!m_tokens.PeekBrace()) mipmaps = m_tokens.ReadInt() != 0;
    m_tokens.ExpectClose();
    G::Texture* texture = stage == 0 ? &chunk.texture0 : stage == 1 ? &chunk.texture1 : nullptr;
    if (!texture) {
        m_repeats->Write("Bad texture stage in",
                         "Bad texture stage in " + word + " for texture " + file + ": " + std::to_string(stage) + "\n");
        return;
    }
    if (!texture->Load(file, static_cast<G::TextureType>(1), mipmaps != 0, true, m_repeats))
        m_repeats->Write("Note: mesh() failed to load texture:",
                         "Note: mesh(" + m_path + ") failed to load texture: " + file + "\n");
}

void MBMLoader::ParseIndices(G::MeshChunk& chunk, const std::string& meshName) {
    if (!m_tokens.ExpectOpen()) return;
    int count = m_tokens.ReadInt();
    if (!CountInRange(count, "Indices")) {
        SkipToBrace();
        m_tokens.ExpectClose();
        return;
    }
    // The buffers' own reports (a chunk of no index or no vertex is a buffer the device will not
    // make, or will not map) are about the whole model: through the asking load's limit.
    if (!chunk.indexBuffer.Create(static_cast<uint16_t>(count), false, false, m_outer)) {
        SkipToBrace();
    } else {
        G::IndexBufferLock lock(&chunk.indexBuffer, false, m_outer);
        void* data = nullptr;
        if (!lock.GetData(&data)) {
            WriteRepeatedLineWithCallStack(m_outer, ErrorLog, "could not lock IB, trying to load mesh.");
            SkipToBrace();
        } else {
            uint16_t* indices = static_cast<uint16_t*>(data);
            for (int i = 0; i < count; ++i) {
                int value = m_tokens.ReadInt();
                if (value < 0 || value > 65535) {
                    const char* head =
                        "Bad.. loading index list from mesh.. an index is out of range (must be 0 to 65535).";
                    m_repeats->Write(head, std::string(head) + "\n  -index value: " + std::to_string(value) +
                                               "\n  -curMesh name: " + meshName + "\n");
                }
                indices[i] = static_cast<uint16_t>(value & 0xFFFF);
                if (m_tokens.AtEnd()) break;
            }
        }
    }
    m_tokens.ExpectClose();
}

void MBMLoader::ParseVertices(G::MeshChunk& chunk) {
    if (!m_tokens.ExpectOpen()) return;
    std::string type = m_tokens.NextToken();
    G::VertexFormat format;
    uint32_t stride = 0;
    bool colours = false;
    if (type == "PNC") {
        format = {G::VertexElement(G::VET_FLOAT3, G::VEU_POSITION), G::VertexElement(G::VET_FLOAT3, G::VEU_NORMAL),
                  G::VertexElement(G::VET_COLOR, G::VEU_COLOR)};
        stride = 28;
        colours = true;
    } else if (type == "PNT2") {
        format = {G::VertexElement(G::VET_FLOAT3, G::VEU_POSITION), G::VertexElement(G::VET_FLOAT3, G::VEU_NORMAL),
                  G::VertexElement(G::VET_FLOAT2, G::VEU_TEXCOORD)};
        stride = 32;
    } else {
        m_repeats->Write("Unsupported vertex type in Mesh.Chunk.Vertices:",
                         "Unsupported vertex type in Mesh.Chunk.Vertices: " + type + "\n");
    }
    int count = m_tokens.ReadInt();
    if (!CountInRange(count, "Vertices")) {
        SkipToBrace();
        m_tokens.ExpectClose();
        return;
    }
    if (format.empty() ||
        !chunk.vertexBuffer.Create(static_cast<uint32_t>(count), format, stride, false, false, m_outer)) {
        SkipToBrace();
        m_tokens.ExpectClose();
        return;
    }
    {
        G::VertexBufferLock lock(&chunk.vertexBuffer, false, m_outer);
        void* data = nullptr;
        if (!lock.GetData(&data)) {
            WriteRepeatedLineWithCallStack(m_outer, ErrorLog, "could not lock VB, trying to load mesh.");
            SkipToBrace();
        } else {
            uint8_t* out = static_cast<uint8_t*>(data);
            for (int v = 0; v < count && !m_tokens.AtEnd(); ++v) {
                float values[8];
                for (int i = 0; i < 6; ++i) values[i] = m_tokens.ReadFloat();
                uint8_t* vertex = out + static_cast<size_t>(v) * stride;
                memcpy(vertex, values, 24);
                if (colours) {
                    float r = m_tokens.ReadFloat(), g = m_tokens.ReadFloat(), b = m_tokens.ReadFloat(),
                          a = m_tokens.ReadFloat();
                    uint32_t packed = G::ColorFromFloats(r, g, b, a);
                    memcpy(vertex + 24, &packed, 4);
                } else {
                    values[6] = m_tokens.ReadFloat();
                    values[7] = m_tokens.ReadFloat();
                    memcpy(vertex + 24, values + 6, 8);
                    if (fabsf(values[3]) + fabsf(values[4]) + fabsf(values[5]) < 0.1f)
                        m_repeats->Write(
                            "loading mbm mesh problem found: Mesh has a normal of magnitude near 0",
                            "loading mbm mesh problem found: Mesh " + m_path + " has a normal of magnitude near 0\n");
                }
            }
        }
    }
    m_tokens.ExpectClose();
}

// An index at or past the chunk's vertex count would make the device read outside the buffer.
void MBMLoader::CheckChunkIndices(G::MeshChunk& chunk, const std::string& meshName) {
    uint32_t vertexCount = chunk.vertexBuffer.GetVertexCount();
    uint16_t indexCount = chunk.indexBuffer.GetIndexCount();
    if (indexCount == 0 || !chunk.indexBuffer.GetData()) return;
    G::IndexBufferLock lock(&chunk.indexBuffer, false, m_outer);
    void* data = nullptr;
    if (!lock.GetData(&data)) return;
    uint16_t* indices = static_cast<uint16_t*>(data);
    for (uint16_t i = 0; i < indexCount; ++i) {
        if (indices[i] < vertexCount) continue;
        const char* head = "Warning: an index is not below the vertex count of its chunk; it becomes 0.";
        m_repeats->Write(head, std::string(head) + "\n  -index value: " + std::to_string(indices[i]) +
                                   "\n  -vertex count: " + std::to_string(vertexCount) +
                                   "\n  -curMesh name: " + meshName + "\n");
        indices[i] = 0;
    }
}

void MBMLoader::ParseBone() {
    records.push_back(BoneLoadRecord());
    BoneLoadRecord& record = records.back();
    record.index = static_cast<uint32_t>(records.size() - 1);
    record.bone = G::AllocBone();
    Bone* bone = record.bone;
    bone->SetPosition(Vector3(0, 0, 0), true);
    bone->SetRotation(Mat3Identity(), true);
    while (!m_tokens.AtEnd() && !m_tokens.PeekBrace()) {
        std::string word = m_tokens.NextToken();
        if (word.empty()) break;
        if (word == "Name") {
            if (m_tokens.ExpectOpen()) {
                bone->name = m_tokens.NextToken();
                m_tokens.ExpectClose();
            }
        } else if (word == "Mesh") {
            if (m_tokens.ExpectOpen()) {
                record.meshName = m_tokens.NextToken();
                m_tokens.ExpectClose();
            }
        } else if (word == "Child") {
            if (m_tokens.ExpectOpen()) {
                record.childNames.push_back(m_tokens.NextToken());
                m_tokens.ExpectClose();
            }
        } else if (word == "ConnectPos") {
            if (m_tokens.ExpectOpen()) {
                bone->SetPosition(m_tokens.ReadVec3(), true);
                m_tokens.ExpectClose();
            }
        } else if (word == "ConnectRot") {
            if (m_tokens.ExpectOpen()) {
                bone->SetRotation(Transposed(m_tokens.ReadMatrix3()), true);
                m_tokens.ExpectClose();
                const Mat3& r = bone->GetRotation();
                for (int row = 0; row < 3; ++row) {
                    float length = sqrtf(r.m[row * 3] * r.m[row * 3] + r.m[row * 3 + 1] * r.m[row * 3 + 1] +
                                         r.m[row * 3 + 2] * r.m[row * 3 + 2]);
                    if (length < 0.998f || length > 1.002f) {
                        m_repeats->Write("Warning: a bone in a model has a scale component in its rotation.",
                                         "Warning: Bone \"" + bone->name + "\" in model \"" + m_path +
                                             "\" has a scale component in its rotation.\n");
                        break;
                    }
                }
            }
        } else {
            m_repeats->Write("Warning parsing mesh: unknown Bone sub-construct:",
                             "Warning parsing mesh: unknown Bone sub-construct: " + word + "\n");
            m_tokens.SkipScope();
        }
    }
    m_tokens.ExpectClose();
}

// Names are found through a table and cycles through each bone's top (union-find), so linking
// costs the same for every file order; a walk up the parents per link would be quadratic.
void MBMLoader::LinkChildren() {
    // Records by name, in file order within a name: one sorted array, not a node per bone.
    std::vector<BoneLoadRecord*> byName;
    byName.reserve(records.size());
    for (BoneLoadRecord& record : records) byName.push_back(&record);
    std::stable_sort(byName.begin(), byName.end(),
                     [](const BoneLoadRecord* a, const BoneLoadRecord* b) { return a->bone->name < b->bone->name; });
    std::vector<uint32_t> above(records.size());  // towards the top of each record's tree
    for (uint32_t i = 0; i < above.size(); ++i) above[i] = i;
    auto topOf = [&above](uint32_t i) {
        uint32_t top = i;
        while (above[top] != top) top = above[top];
        while (above[i] != top) {
            uint32_t next = above[i];
            above[i] = top;
            i = next;
        }
        return top;
    };
    for (BoneLoadRecord& record : records) {
        for (const std::string& childName : record.childNames) {
            // The first record of that name in file order, other than the asking one.
            auto named =
                std::lower_bound(byName.begin(), byName.end(), childName,
                                 [](const BoneLoadRecord* a, const std::string& name) { return a->bone->name < name; });
            if (named != byName.end() && *named == &record) ++named;
            BoneLoadRecord* found = named != byName.end() && (*named)->bone->name == childName ? *named : nullptr;
            if (!found) {
                Report("Bone() asked for a child that doesn't exist.",
                       "Bone(" + record.bone->name + ") asked for child \"" + childName + "\" that doesn't exist.\n");
                m_boneError = true;
            } else if (found->hasParent) {
                Report("Bone() asked for a child that already has a parent.",
                       "Bone(" + record.bone->name + ") asked for child \"" + childName +
                           "\", but that child already has a parent(" +
                           (found->bone->GetParent() ? found->bone->GetParent()->name : std::string()) + ")\n");
                m_boneError = true;
            } else if (topOf(record.index) == found->index) {
                Report(
                    "Error: Bone() refused a child: it would make a cycle.",
                    "Error: Bone(" + record.bone->name + ") refused child " + childName + ": it would make a cycle.\n");
                m_boneError = true;
            } else {
                record.bone->LinkLoadedChild(found->bone);
                found->hasParent = 1;
                above[found->index] = record.index;
            }
            if (m_boneError) return;
        }
    }
}

// Walks the tree from a list, level by level, so a chain of any length is measured without recursion.
void MBMLoader::CheckDepth(Bone* top) {
    std::vector<std::pair<Bone*, uint32_t>> pending{{top, 1}};
    while (!pending.empty()) {
        Bone* bone = pending.back().first;
        uint32_t level = pending.back().second;
        pending.pop_back();
        if (level > kMaxBoneDepth) {
            const std::string head =
                "Error arranging bones: the bone tree is deeper than " + std::to_string(kMaxBoneDepth) + " levels.";
            Report(head, head + "\n  -bone at level " + std::to_string(level) + ": " + bone->name + "\n");
            m_boneError = true;
            return;
        }
        for (Bone* child : bone->GetChildren()) pending.push_back({child, level + 1});
    }
}

bool MBMLoader::Assemble() {
    bool error = m_tokens.HasError();
    if (!error) LinkChildren();
    Bone* top = nullptr;
    for (BoneLoadRecord& record : records) {
        if (record.hasParent) continue;
        if (!top) {
            top = record.bone;
            continue;
        }
        const char* head = "Error arranging bones: more than one bone with no parent was found.";
        m_repeats->Write(head, std::string(head) + "\n  -previosly found top-bone name: " + top->name +
                                   "\n  -other top bone found: " + record.bone->name + "\n");
        m_boneError = true;
    }
    if (!records.empty() && !top) {
        Report("Error arranging bones: no bone without a parent was found.",
               "Error arranging bones: no bone without a parent was found.\n");
        m_boneError = true;
    }
    if (top && !error && !m_boneError) CheckDepth(top);
    if (!error) {
        for (G::Mesh& mesh : meshes) {
            if (!mesh.GetRecord()->name.empty()) continue;
            const char* head = "Error: A Mesh has no name (and hence no way for a bone to use it) in model:";
            m_repeats->Write(head, std::string(head) + " " + m_path + "\n");
            m_meshError = true;
        }
    }
    if (m_meshError || m_boneError || error) return false;
    // The first mesh of each name, found by name: a walk of the meshes per bone made a file of many
    // meshes and bones quadratic.
    std::unordered_map<std::string, G::Mesh*> meshByName;
    for (G::Mesh& mesh : meshes) meshByName.emplace(mesh.GetRecord()->name, &mesh);
    for (BoneLoadRecord& record : records) {
        if (record.meshName.empty()) continue;
        auto found = meshByName.find(record.meshName);
        if (found != meshByName.end()) {
            record.bone->mesh = *found->second;
        } else {
            m_repeats->Write("Error attaching meshes to bones:", "Error attaching meshes to bones: Bone(" +
                                                                     record.bone->name + ") asked for Mesh(" +
                                                                     record.meshName + ") that couldn't be found.\n");
            m_meshError = true;
        }
    }
    if (m_meshError) return false;
    m_result->root = top;
    return true;
}

void MBMLoader::FailurePath() {
    m_ownRepeats.Flush();
    if (m_tokens.HasError())
        Report("Errors occured parsing the file",
               "Errors occured parsing the file " + m_path + "\n  error stack: " + m_errorStack + "\n");
    if (m_boneError) Report("Errors in bones of model file:", "Errors in bones of model file: " + m_path + "\n");
    if (m_meshError) Report("Errors in meshes of model file:", "Errors in meshes of model file: " + m_path + "\n");
    // Gather the tops first: freeing one frees its children, whose records must not be read after.
    std::vector<Bone*> tops;
    for (BoneLoadRecord& record : records) {
        if (!record.bone->GetParent()) tops.push_back(record.bone);
    }
    for (Bone* bone : tops) G::FreeBone(bone);
    records.clear();
    meshes.clear();
    m_result->root = nullptr;
}

}  // namespace

bool LoadMBM(const std::string& path, bool readableMeshes, ModelLoadResult* result, bool optimize,
             LogRepeats* repeats) {
    ProfileScope scope("Load Mesh (mbm or bmbm)");
    std::string cachePath = BMBMCachePath(path);
    // Binary, so that a 0x1A byte cannot end the file early; CR LF is white space all the same. A device
    // name is never opened: a read from a port blocks for good.
    std::ifstream file;
    const bool device = NamesDevice(path);
    if (!device) file.open(path.c_str(), std::ios::binary);
    if (!file.is_open()) {
        // A refused device name is a kind of its own, as for the image loaders: its line says why.
        WriteRepeated(repeats, ErrorLog,
                      device ? "Failed to open file: its name is reserved for a device" : "Failed to open file:",
                      "Failed to open file: " + path + "\n" + (device ? "  -its name is reserved for a device\n" : ""));
        return false;
    }
    MBMLoader loader(path, result, &file, repeats);
    // The leading RandomID decides before anything else is parsed: the cache when it holds the same
    // id and its records load, the text otherwise.
    if (loader.ReadLeadingRandomID() &&
        LoadCurrentBMBM(cachePath, result->randomId, readableMeshes, result, loader.Repeats()))
        return true;
    loader.ParseBaseConstructs();
    if (!loader.Assemble()) {
        loader.FailurePath();
        return false;
    }
    // What the weld, the position mesh and the cache cannot do with a chunk (one whose buffers hold
    // nothing) goes through the asking load's limit: a list may name hundreds of such models.
    for (G::Mesh& mesh : loader.meshes) {
        if (optimize) mesh.OptimizeChunks(true, repeats);
        mesh.RebuildPositionsMesh(repeats);
    }
    // A model without bones fails to load (G::Model::Load reports it), so it leaves no cache that
    // would stand for the text.
    if (loader.firstConstructWasRandomId && result->root) SaveMeshBMBM(cachePath, *result, repeats);
    if (optimize && !readableMeshes) {
        ModelLoadStats kept = g_modelLoadStats;
        for (G::Mesh& mesh : loader.meshes) mesh.OptimizeChunks(false, repeats);
        g_modelLoadStats = kept;
    }
    return true;
}
