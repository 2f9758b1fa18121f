// Meshes (shared chunk lists with per-handle texture overrides), bones and models with their cache.
//
// Loading: G::Model::Load (path, normalMaps, readableMeshes, optimize). Without optimize the
// vertices are not welded, and the buffers must then stay readable: a write-only buffer cannot be
// welded, saved to the binary cache or duplicated later, so "readableMeshes false, optimize false"
// is refused. Every load of one file hands out a deep copy of the cached master's bone tree whose
// bones share the master's mesh records.
#pragma once
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "GIndexBuffer.h"
#include "GTexture.h"
#include "GVertexBuffer.h"
#include "Math3D.h"
#include "SharedResource_TCPP.h"

class Bone;
class LogRepeats;

namespace G {

struct MeshChunk {
    VertexBuffer vertexBuffer;
    IndexBuffer indexBuffer;  // 16-bit indices, three per triangle
    Texture texture0;         // colour
    Texture texture1;         // normal map
};

struct MeshData {
    uint32_t refCount = 0;
    std::string name;  // how bones find the mesh
    std::vector<MeshChunk> chunks;
    std::vector<Vector3> positions;         // every distinct vertex position of all chunks once
    std::vector<uint16_t> positionIndices;  // three per triangle, into positions
    bool warnedWithoutTexture = false;       // the mesh is drawn every frame: its warning comes once
};

struct TextureOverride {
    int32_t chunkIndex = 0;
    Texture texture0;
    Texture texture1;
};

class Mesh : public SharedResource<MeshData> {
public:
    // Every mesh handle owns a record from birth.
    Mesh();
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    ~Mesh() override;
    void SRFreeData() override {}

    MeshData* GetRecord() const { return m_data; }
    bool IsEmpty() const;
    // Uses the caller's world matrix and shader.
    void DrawChunks(bool warnWithoutTexture);
    bool ReplaceTexture(const std::string& fileName, const Texture& texture, const Texture& normalMap);
    void ClearTextureOverrides();
    const std::vector<TextureOverride>& GetTextureOverrides() const { return m_overrides; }
    void LoadNormalMaps();
    void UnloadNormalMaps();
    void GetChunks(std::vector<MeshChunk>& out) const;
    // Both lock every chunk's buffers (the weld makes them anew); what they cannot do goes through
    // repeats, the repeat limit of the load they are part of (null: straight to the log).
    void OptimizeChunks(bool readable, LogRepeats* repeats = nullptr);
    void RebuildPositionsMesh(LogRepeats* repeats = nullptr);
    // A new mesh (new2, the caller frees it with delete2) with copies of every chunk's buffers.
    Mesh* Duplicate(bool readable) const;
    // What cannot be saved goes through repeats (null: straight to the log).
    bool BinarySave(std::vector<uint8_t>& out, LogRepeats* repeats = nullptr) const;
    // Reads one mesh record from [data, end); the bytes consumed, 0 on failure. What the chunks'
    // textures and buffers cannot do goes through repeats (null: straight to the log).
    uint32_t BinaryLoad(const uint8_t* data, const uint8_t* end, bool readable, LogRepeats* repeats = nullptr);

private:
    std::vector<TextureOverride> m_overrides;  // at most one per chunk index
};

// chair.png -> chair_norm.png
std::string NormalMapName(const std::string& path);

// The model cache's key: the path compared ignoring case, and the readable-meshes flag.
struct ModelKey {
    uint8_t readable;
    uint8_t instance;
    std::string path;

    ModelKey() : readable(0), instance(0) {}
};

// The test of ModelData::Matches, given the record's own path, readable flag and instance flag.
bool ModelKeyMatches(const ModelKey& key, const std::string& recordPath, bool recordReadable, bool recordIsInstance);

struct ModelData {
    uint32_t refCount = 0;
    uint8_t readable = 0;
    uint8_t instance = 0;  // 0: a master kept by the model cache
    std::string path;
    float randomId = 0;
    uint8_t normalMaps = 0;
    Bone* root = nullptr;  // owned

    bool Matches(const ModelKey& key) const;
};

class Model : public SharedResource<ModelData> {
public:
    Model();
    Model(const Model& other);
    Model& operator=(const Model& other);
    ~Model() override;
    // Returns the whole tree to the bone pool.
    void SRFreeData() override;

    ModelData* GetRecord() const { return m_data; }
    // repeats: the repeat limit of the load that asks for this model (a list of models), through which
    // the model's failure and everything its load writes go; null: the load keeps a limit of its own
    // for its elements and writes its failure straight to the log.
    bool Load(const std::string& path, bool normalMaps, bool readableMeshes, bool optimize,
              LogRepeats* repeats = nullptr);
    void CreateEmpty(bool normalMaps);
    Bone* GetRoot() const;
    void Draw(bool force);
    Bone* FindBone(const std::string& name);
    bool ReplaceTexture(const std::string& fileName, const Texture& texture, const Texture& normalMap, Bone* start);
    bool ReplaceTextureAndNormalMap(const std::string& fileName, const Texture& texture);

private:
    const std::string* m_findName;  // set only while FindBone runs
};

// The bone pool: 64 bones per block; created at start-up, deleted after the model cache is cleared.
void CreateBoneAllocator();
void DeleteBoneAllocator();
Bone* AllocBone();
void FreeBone(Bone* bone);
// Drops the cache's masters; one that no other handle holds goes with its tree.
void ClearModelCache();
size_t ModelCacheSize();
void UnloadAllNormalMaps();
void LoadAllNormalMaps();

}  // namespace G

// Bones alive now (every construction counts, every destruction uncounts).
uint32_t LiveBoneCount();

// The deepest bone tree the loaders accept, in levels (a root alone is 1); real models stay far below
// this. Trees built by code may be deeper: every walk of a tree goes from a list, not by recursion.
const uint32_t kMaxBoneDepth = 1024;

// Growable byte array of equal-sized elements (the kept vertices of a weld).
class ElementArray {
public:
    explicit ElementArray(uint32_t elementSize) : m_elementSize(elementSize) {}
    uint32_t Count() const { return m_elementSize ? static_cast<uint32_t>(m_bytes.size() / m_elementSize) : 0; }
    uint8_t* Element(uint32_t index) { return m_bytes.data() + static_cast<size_t>(m_elementSize) * index; }
    const uint8_t* Element(uint32_t index) const { return m_bytes.data() + static_cast<size_t>(m_elementSize) * index; }
    void Resize(uint32_t count) { m_bytes.resize(static_cast<size_t>(m_elementSize) * count); }
    void Reserve(uint32_t count) { m_bytes.reserve(static_cast<size_t>(m_elementSize) * count); }
    void Append(const void* element);
    uint32_t ElementSize() const { return m_elementSize; }
    const uint8_t* Data() const { return m_bytes.data(); }

private:
    uint32_t m_elementSize;
    std::vector<uint8_t> m_bytes;
};

// Keeps the first occurrence of each distinct element (compared byte for byte, so 0.0 and -0.0
// differ) in order of first occurrence; indices are rewritten to the kept copies. Index values at or
// beyond the element count are left as they are.
void WeldElements(const uint8_t* elements, uint32_t count, uint32_t elementSize, const uint16_t* indices,
                  uint32_t indexCount, ElementArray& kept, std::vector<uint16_t>& outIndices);

// Counters of the model being loaded, written to "_meshStats.txt".
struct ModelLoadStats {
    int32_t triangles = 0;
    int32_t bones = 0;
    int32_t wastedBones = 0;
    int32_t graphicVertsBefore = 0;
    int32_t graphicVertsAfter = 0;
    int32_t positionVertsBefore = 0;
    int32_t positionVertsAfter = 0;
};
extern ModelLoadStats g_modelLoadStats;

class Bone {
public:
    Bone();
    ~Bone();
    Bone(const Bone&) = delete;
    Bone& operator=(const Bone&) = delete;

    void SetPosition(const Vector3& position, bool alsoBind);
    void SetRotation(const Mat3& rotation, bool alsoBind);
    void SetMatrix(const Mat4& matrix, bool alsoBind);
    Mat4 GetLocalMatrix() const;
    const Mat4& GetWorldMatrix();
    void SetDirty();
    void SetVisible(bool visible);
    void Draw(bool recursive, bool force);

    // Appends a child (detached from an earlier parent first); refused when it would make a cycle.
    bool AddChild(Bone* child);
    // For the loaders, which have made sure that the child has no parent and is not above this
    // bone: appends it as an owned child without walking either tree.
    void LinkLoadedChild(Bone* child);
    bool AttachTo(Bone* parent, bool owned, bool keepWorld, bool fromBindPose);
    void Detach(bool keepWorld);
    // Deep copy of the source's owned subtree into this bone.
    void CopyFrom(const Bone& source);
    void CollectAll(std::list<Bone*>& out);
    bool IsAncestorOf(const Bone* bone) const;

    const std::list<Bone*>& GetChildren() const { return m_children; }
    Bone* GetParent() const { return m_parent; }
    const Vector3& GetPosition() const { return m_position; }
    const Mat3& GetRotation() const { return m_rotation; }
    const Mat3& GetBindRotation() const { return m_bindRotation; }
    const Vector3& GetBindPosition() const { return m_bindPosition; }
    bool IsDirty() const { return m_dirty != 0; }
    bool IsVisible() const { return m_visible != 0; }
    bool IsOwned() const { return m_owned != 0; }

    // A bone beyond the record's limits is reported through repeats (null: straight to the log).
    bool BinarySave(std::vector<uint8_t>& out, LogRepeats* repeats = nullptr) const;
    // Reads one bone record from [data, end); the bytes consumed, 0 on failure.
    uint32_t BinaryLoad(const uint8_t* data, const uint8_t* end, std::list<std::string>& childNames);

    static void CountForStats(Bone* start);
    static void ClearTextureOverrides(Bone* start);
    // The depth-first search step of G::Model::FindBone.
    static Bone* FindChild(Bone* start, const std::string& name);

    std::string name;
    uint32_t tag;
    G::Mesh mesh;

private:
    // Moves the owned children to out and lets the others go; the list is left empty.
    void ReleaseChildren(std::vector<Bone*>& out);
    // What a copy takes of the source bone itself: pose, world matrix, mesh, name, flags and tag.
    void CopyOwnFields(const Bone& source);

    uint8_t m_owned;
    uint8_t m_visible;
    Mat4 m_world;
    uint8_t m_dirty;
    Bone* m_parent;
    Vector3 m_position;
    Mat3 m_rotation;
    Mat3 m_bindRotation;
    Vector3 m_bindPosition;
    std::list<Bone*> m_children;

    friend class G::Model;
};

// Visits top's subtree children first: each child's subtree in list order before the next child, top
// last (the order of drawing and of the binary cache). A child's subtree is walked only when
// descend(child) holds; the walk stops at the first visit(bone) that returns false, and then returns false.
template <class Descend, class Visit>
bool WalkBonesPostOrder(Bone* top, Descend descend, Visit visit) {
    struct Frame {
        Bone* bone;
        std::list<Bone*>::const_iterator next;
    };
    std::vector<Frame> pending{{top, top->GetChildren().begin()}};
    while (!pending.empty()) {
        Frame& frame = pending.back();
        if (frame.next != frame.bone->GetChildren().end()) {
            Bone* child = *frame.next++;
            if (descend(child)) pending.push_back(Frame{child, child->GetChildren().begin()});
            continue;
        }
        Bone* bone = frame.bone;
        pending.pop_back();
        if (!visit(bone)) return false;
    }
    return true;
}

struct ModelLoadResult {
    Bone* root = nullptr;
    float randomId = 0;
};

// Groups bones by shared chunk so each buffer pair is bound once (nothing in the program uses it).
class MeshChunkPool {
public:
    struct Entry {
        G::Texture texture0;
        G::Texture texture1;
        G::VertexBuffer vertexBuffer;
        G::IndexBuffer indexBuffer;
        std::vector<Bone*> bones;
    };
    // The bone's subtree, children first.
    void Add(Bone* top);
    void Render();
    uint32_t BoneCount() const;

private:
    void AddOne(Bone* bone);

    std::vector<Entry> m_entries;
};

// Text model loader (GBMesh_LoadMBM.cpp); repeats as for G::Model::Load.
bool LoadMBM(const std::string& path, bool readableMeshes, ModelLoadResult* result, bool optimize,
             LogRepeats* repeats = nullptr);
// "gen\" + path without extension + ".bmbm"
std::string BMBMCachePath(const std::string& path);

// Binary model cache (GBMesh_BMBM.cpp, which holds the whole format). A save that fails says why
// through repeats, the repeat limit of the load that saves (null: straight to the log).
bool SaveMeshBMBM(const std::string& cachePath, const ModelLoadResult& result, LogRepeats* repeats = nullptr);
bool SaveBMBMHierarchy(std::vector<uint8_t>& out, Bone* bone, LogRepeats* repeats = nullptr);
// The cache file's RandomID, or a negative value when it is missing or of another version.
float ReadBMBMRandomID(const std::string& cachePath);
bool LoadMeshBMBM(const std::string& cachePath, bool readableMeshes, ModelLoadResult* result);
// The loader's one look at the cache: opens the file once and, when its RandomID equals the text
// model's, rebuilds the tree into result. False (the text is to be parsed) otherwise or when the
// records fail.
// The meshes' textures write their failures through repeats (null: straight to the log).
bool LoadCurrentBMBM(const std::string& cachePath, float randomId, bool readableMeshes, ModelLoadResult* result,
                     LogRepeats* repeats = nullptr);
// Reads records from data (the first type byte) up to end.
bool DoLoadBMBMHierarchy(const uint8_t* data, const uint8_t* end, bool readableMeshes, ModelLoadResult* result,
                         LogRepeats* repeats = nullptr);
// The cache stores packed colours with red in bits 16-23; a program that packs red low swaps the
// red and blue bytes of every colour element on save and load.
bool PackedColorsNeedSwap();
void SwapColorElements(uint8_t* vertices, uint32_t vertexCount, uint32_t stride,
                       const std::vector<uint32_t>& colorOffsets);
