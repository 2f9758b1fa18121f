// Bones (pool, poses, tree operations, cache record), models and the model cache.
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "BlockAlloc.h"
#include "CMemMan.h"
#include "GBMesh.h"
#include "GDraw.h"
#include "GShader.h"
#include "GTransform.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "Utilities.h"

namespace {

BlockAlloc<Bone>* g_bonePool = nullptr;
uint32_t g_liveBones = 0;
uint32_t g_peakBones = 0;
std::list<G::Model>* g_modelCache = nullptr;

std::list<G::Model>& ModelCache() {
    if (!g_modelCache) g_modelCache = new std::list<G::Model>;
    return *g_modelCache;
}

Mat4 Mat4FromMat3(const Mat3& r) {
    return Mat4(r.m[0], r.m[1], r.m[2], 0, r.m[3], r.m[4], r.m[5], 0, r.m[6], r.m[7], r.m[8], 0, 0, 0, 0, 1);
}

Mat3 Mat3FromMat4(const Mat4& m) {
    return Mat3(m.m[0], m.m[1], m.m[2], m.m[4], m.m[5], m.m[6], m.m[8], m.m[9], m.m[10]);
}

void SetTranslation(Mat4& m, const Vector3& p) {
    m.m[3] = p.x;
    m.m[7] = p.y;
    m.m[11] = p.z;
}

float RandomId() { return static_cast<float>(rand()) * 3.051851e-5f; }

bool EveryChild(Bone*) { return true; }

// Visits top, then each child with its whole subtree in list order before the next child, from a
// list rather than by recursion, so a tree of any depth fits the stack. Stops at the first bone for
// which visit returns false and returns it; null when every bone was visited.
template <class Visit>
Bone* WalkBonesPreOrder(Bone* top, Visit visit) {
    if (!visit(top)) return top;
    // Each pending frame holds a bone and the iterator to its next unvisited child. The deepest
    // frame is at the back, so a child's whole subtree is finished before its next sibling is
    // taken.
    std::vector<std::pair<Bone*, std::list<Bone*>::const_iterator>> pending{{top, top->GetChildren().begin()}};
    while (!pending.empty()) {
        auto& frame = pending.back();
        if (frame.second == frame.first->GetChildren().end()) {
            pending.pop_back();
            continue;
        }
        // The iterator is advanced before push_back. That call may move the vector and leave
        // `frame` dangling, so nothing reads `frame` after it.
        Bone* child = *frame.second++;
        if (!visit(child)) return child;
        pending.push_back({child, child->GetChildren().begin()});
    }
    return nullptr;
}

}  // namespace

// The number of Bone objects constructed and not yet destroyed.
uint32_t LiveBoneCount() { return g_liveBones; }

// ---- Bone ----

Bone::Bone()
    : tag(0),
      m_owned(1),
      m_visible(1),
      m_world(Mat4Identity()),
      m_dirty(0),
      m_parent(nullptr),
      m_rotation(Mat3Identity()),
      m_bindRotation(Mat3Identity()) {
    // The peak is the largest live count since the count last fell to zero. The destructor logs it
    // and resets it then.
    ++g_liveBones;
    if (g_liveBones > g_peakBones) g_peakBones = g_liveBones;
}

Bone::~Bone() {
    // Unlink from the parent first, so the parent's child list never holds a pointer to a freed
    // bone.
    if (m_parent) {
        std::list<Bone*>& siblings = m_parent->m_children;
        for (auto it = siblings.begin(); it != siblings.end(); ++it) {
            if (*it == this) {
                siblings.erase(it);
                break;
            }
        }
        m_parent = nullptr;
    }
    // The owned subtree goes level by level from a list, not by recursion: a tree as deep as the
    // stack allows recursion would otherwise overflow it. Each bone's children are taken before it
    // is freed, so its own destructor finds none.
    std::vector<Bone*> doomed;
    ReleaseChildren(doomed);
    while (!doomed.empty()) {
        Bone* bone = doomed.back();
        doomed.pop_back();
        bone->ReleaseChildren(doomed);
        G::FreeBone(bone);
    }
    // When the count falls to zero, the peak is logged and restarts from zero for the next set of
    // bones.
    --g_liveBones;
    if (g_liveBones == 0) {
        StatLog << "Last bone freed.  Peek bone count: " << g_peakBones << "\n\n";
        g_peakBones = 0;
    }
}

// Every child loses its parent link, but only owned children are handed out to be freed. An
// unowned child (attached with owned false) survives as a root of its own. Clearing the list means
// this bone's own destructor finds no children.
void Bone::ReleaseChildren(std::vector<Bone*>& out) {
    for (Bone* child : m_children) {
        child->m_parent = nullptr;
        if (child->m_owned) out.push_back(child);
    }
    m_children.clear();
}

void Bone::SetPosition(const Vector3& position, bool alsoBind) {
    // SetDirty marks the whole subtree, since every descendant's world matrix is built on this
    // bone's local one. alsoBind also sets the bind pose, which AttachTo reads when fromBindPose
    // is true.
    SetDirty();
    m_position = position;
    if (alsoBind) m_bindPosition = position;
}

void Bone::SetRotation(const Mat3& rotation, bool alsoBind) {
    SetDirty();
    m_rotation = rotation;
    if (alsoBind) m_bindRotation = rotation;
}

void Bone::SetMatrix(const Mat4& matrix, bool alsoBind) {
    SetDirty();
    // The upper-left 3x3 becomes the rotation, so any scale in the matrix stays in it. Elements 3,
    // 7 and 11 hold the translation, as in SetTranslation.
    m_rotation = Mat3FromMat4(matrix);
    m_position = Vector3(matrix.m[3], matrix.m[7], matrix.m[11]);
    if (alsoBind) {
        m_bindRotation = m_rotation;
        m_bindPosition = m_position;
    }
}

// Local matrix = rotation in the upper-left 3x3, position in elements 3, 7 and 11, bottom row 0 0
// 0 1.
Mat4 Bone::GetLocalMatrix() const {
    Mat4 local = Mat4FromMat3(m_rotation);
    SetTranslation(local, m_position);
    return local;
}

const Mat4& Bone::GetWorldMatrix() {
    if (!m_dirty) return m_world;
    // The dirty ancestors are recomputed from the highest one down, each from its parent's cached
    // matrix, without recursion up the tree.
    std::vector<Bone*> dirty;
    // The climb stops at the first clean ancestor, whose cached m_world is current. For example,
    // with A clean and B and C dirty under it, dirty holds C then B. B is rebuilt from A's matrix
    // and C from B's. This relies on the descendants of a dirty bone being dirty too, as SetDirty
    // makes them.
    for (Bone* bone = this; bone && bone->m_dirty; bone = bone->m_parent) dirty.push_back(bone);
    for (auto it = dirty.rbegin(); it != dirty.rend(); ++it) {
        Bone* bone = *it;
        bone->m_dirty = 0;
        bone->m_world = bone->GetLocalMatrix();
        // World = parent's world times local, with the parent's matrix on the left. A bone with no
        // parent uses its local matrix as its world matrix.
        if (bone->m_parent) Mat4Multiply(bone->m_world, bone->m_parent->m_world, bone->m_world);
    }
    return m_world;
}

// Marks this bone and every bone below it, whether owned or not. Each pose change therefore costs
// time in proportion to the subtree's size.
void Bone::SetDirty() {
    WalkBonesPreOrder(this, [](Bone* bone) {
        bone->m_dirty = 1;
        return true;
    });
}

void Bone::SetVisible(bool visible) {
    WalkBonesPreOrder(this, [visible](Bone* bone) {
        // Visibility is set on the whole subtree at once. A later SetVisible on a child can still
        // differ from its parent.
        bone->m_visible = visible ? 1 : 0;
        return true;
    });
}

void Bone::Draw(bool recursive, bool force) {
    auto drawOne = [force](Bone* bone) {
        // force draws hidden bones as well. Bones with an empty mesh are never drawn.
        if ((bone->m_visible || force) && !bone->mesh.IsEmpty()) {
            // GetWorldMatrix refreshes a dirty cache here, before the matrix is uploaded with the
            // chunks.
            G::SetWorldMatrix(&bone->GetWorldMatrix());
            G::Shader::UploadMatrices();
            bone->mesh.DrawChunks(true);
        }
        return true;
    };
    if (recursive)
        WalkBonesPostOrder(this, EveryChild, drawOne);
    else
        drawOne(this);
}

bool Bone::IsAncestorOf(const Bone* bone) const {
    // The climb starts at the bone's parent, so a bone is not its own ancestor. A null bone gives
    // false.
    for (const Bone* b = bone ? bone->m_parent : nullptr; b; b = b->m_parent) {
        if (b == this) return true;
    }
    return false;
}

bool Bone::AddChild(Bone* child) {
    // A bone under itself would make the tree endless for every walk and for its destruction.
    if (!child || child == this || child->IsAncestorOf(this)) {
        ErrorLog << "Error: Bone(" << name << ") refused child " << (child ? child->name : std::string("(null)"))
                 << ": it would make a cycle.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return false;
    }
    // Leaving the old parent first keeps the child in exactly one child list.
    if (child->m_parent) child->Detach(false);
    m_children.push_back(child);
    child->m_parent = this;
    // Owned, so this bone's destructor frees it with the rest of the subtree.
    child->m_owned = 1;
    // The moved subtree now sits under a new world matrix, so all of it must be recomputed.
    child->SetDirty();
    return true;
}

// No cycle check, no detach, and only the child itself is marked dirty. The loader calls this only
// after it has checked that the child has no parent and that the link makes no cycle.
void Bone::LinkLoadedChild(Bone* child) {
    m_children.push_back(child);
    child->m_parent = this;
    child->m_owned = 1;
    child->m_dirty = 1;
}

bool Bone::AttachTo(Bone* parent, bool owned, bool keepWorld, bool fromBindPose) {
    if (!parent || parent == this || IsAncestorOf(parent)) {
        ErrorLog << "Error: Bone(" << name << ") cannot be attached to "
                 << (parent ? parent->name : std::string("(null)")) << ": it is the bone itself or below it.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return false;
    }
    // keepWorld solves for a local matrix that leaves the bone where it is in the world: local =
    // inverse(parent world) times current world. fromBindPose uses the bind pose as that world
    // target instead. If the parent's world matrix has no inverse, the local pose is left
    // unchanged.
    if (keepWorld || fromBindPose) {
        Mat4 inverse;
        if (Mat4Inverse(inverse, parent->GetWorldMatrix())) {
            Mat4 target;
            if (keepWorld) {
                // Read while the bone is still under its old parent, which is why the detach comes
                // after this block.
                target = GetWorldMatrix();
            } else {
                target = Mat4FromMat3(m_bindRotation);
                SetTranslation(target, m_bindPosition);
            }
            Mat4 local;
            Mat4Multiply(local, inverse, target);
            SetMatrix(local, false);
        }
    }
    if (m_parent) Detach(false);
    parent->m_children.push_back(this);
    m_parent = parent;
    // An unowned bone is only unlinked, not freed, when its parent is destroyed.
    m_owned = owned ? 1 : 0;
    SetDirty();
    return true;
}

void Bone::Detach(bool keepWorld) {
    if (!m_parent) return;
    // The current world matrix becomes the local one, so the bone keeps its place once it has no
    // parent.
    if (keepWorld) {
        Mat4 world = GetWorldMatrix();
        SetMatrix(world, false);
    }
    std::list<Bone*>& siblings = m_parent->m_children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it) {
        if (*it == this) {
            siblings.erase(it);
            break;
        }
    }
    // A bone without a parent counts as owned again, ready for a later AddChild or AttachTo.
    m_owned = 1;
    m_parent = nullptr;
    SetDirty();
}

void Bone::CopyFrom(const Bone& source) {
    if (&source == this) return;
    // Copying a bone of our own subtree would free the source while it is being read.
    if (IsAncestorOf(&source)) {
        ErrorLog << "Error: Bone(" << name << ") cannot copy bone " << source.name << " from its own subtree.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return;
    }
    if (m_parent) Detach(false);
    CopyOwnFields(source);
    m_parent = nullptr;
    m_owned = 1;
    // The old owned children go back to the pool before the copy. Unowned ones are only unlinked.
    std::vector<Bone*> children;
    ReleaseChildren(children);
    for (Bone* child : children) G::FreeBone(child);
    // The owned subtree is copied from a list of (copy's parent, source bone) pairs instead of by
    // recursion: bones are taken from the pool in the same order (each child's subtree before the
    // next child), and a tree of any depth fits the stack.
    std::vector<std::pair<Bone*, const Bone*>> pending;
    auto addChildren = [&pending](Bone* copy, const Bone* original) {
        // Children are pushed in reverse and popped from the back, so each copy receives its
        // children in the source's order. Unowned source children are not copied.
        for (auto it = original->m_children.rbegin(); it != original->m_children.rend(); ++it) {
            if ((*it)->m_owned) pending.push_back({copy, *it});
        }
    };
    addChildren(this, &source);
    while (!pending.empty()) {
        Bone* parent = pending.back().first;
        const Bone* original = pending.back().second;
        pending.pop_back();
        Bone* child = G::AllocBone();
        parent->m_children.push_back(child);
        child->CopyOwnFields(*original);
        // Every copy is owned by its new parent, whatever the source bone's flag was.
        child->m_owned = 1;
        child->m_parent = parent;
        addChildren(child, original);
    }
}

void Bone::CopyOwnFields(const Bone& source) {
    // Parent, children and the owned flag are left out; the callers set these themselves. The
    // dirty flag and cached world matrix are copied as they stand.
    m_world = source.m_world;
    m_dirty = source.m_dirty;
    m_position = source.m_position;
    m_bindPosition = source.m_bindPosition;
    m_rotation = source.m_rotation;
    m_bindRotation = source.m_bindRotation;
    mesh = source.mesh;
    name = source.name;
    m_visible = source.m_visible;
    tag = source.tag;
}

void Bone::CollectAll(std::list<Bone*>& out) {
    WalkBonesPostOrder(this, EveryChild, [this, &out](Bone* bone) {
        // Every bone below this one is collected, but not this one.
        if (bone != this) out.push_back(bone);
        return true;
    });
}

void Bone::CountForStats(Bone* start) {
    if (!start) return;
    WalkBonesPreOrder(start, [](Bone* bone) {
        ++g_modelLoadStats.bones;
        // A bone with an empty mesh is counted as wasted.
        if (bone->mesh.IsEmpty()) ++g_modelLoadStats.wastedBones;
        return true;
    });
}

void Bone::ClearTextureOverrides(Bone* start) {
    if (!start) return;
    WalkBonesPreOrder(start, [start](Bone* bone) {
        // The start bone keeps its overrides; only the bones below it are cleared.
        if (bone != start) bone->mesh.ClearTextureOverrides();
        return true;
    });
}

Bone* Bone::FindChild(Bone* start, const std::string& name) {
    // The visitor returns false at the first bone in pre-order, other than start, whose name
    // matches. The walk stops and returns that bone, or null if there is none.
    return WalkBonesPreOrder(start, [start, &name](Bone* bone) { return bone == start || bone->name != name; });
}

// ---- Bone pool and model cache ----

namespace G {

void CreateBoneAllocator() {
    // Calling it again while the pool exists does nothing.
    if (!g_bonePool) g_bonePool = new2(BlockAlloc<Bone>, BlockAlloc<Bone>(64));
}

void DeleteBoneAllocator() {
    if (!g_bonePool) return;
    delete2(g_bonePool);
    g_bonePool = nullptr;
}

Bone* AllocBone() {
    if (!g_bonePool) {
        ErrorLog << "Error: bone taken before the bone pool was created.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        // The error is logged, but the pool is created anyway, so the caller still gets a bone.
        CreateBoneAllocator();
    }
    return g_bonePool->Alloc();
}

void FreeBone(Bone* bone) {
    // With a null bone or no pool, nothing happens.
    if (bone && g_bonePool) g_bonePool->Free(bone);
}

void ClearModelCache() {
    if (g_modelCache) g_modelCache->clear();
}

size_t ModelCacheSize() { return g_modelCache ? g_modelCache->size() : 0; }

namespace {
template <class Action>
void ForEachNormalMappedBone(Action action) {
    for (ModelData* record : SharedResource<ModelData>::Registry()) {
        if (!record->normalMaps || !record->root) continue;
        std::list<Bone*> bones;
        record->root->CollectAll(bones);
        for (Bone* bone : bones) action(bone);
    }
}
}  // namespace

void UnloadAllNormalMaps() {
    ForEachNormalMappedBone([](Bone* bone) { bone->mesh.UnloadNormalMaps(); });
}

void LoadAllNormalMaps() {
    ForEachNormalMappedBone([](Bone* bone) { bone->mesh.LoadNormalMaps(); });
}

bool ModelKeyMatches(const ModelKey& key, const std::string& recordPath, bool recordReadable, bool recordIsInstance) {
    // Instances never match a key, and neither does a key with an empty path. So models from
    // CreateEmpty are never found. Only a master whose path equals the key's without regard to
    // case, and whose readable flag matches, is found. For example, key "A.mbm" with readable 1
    // finds master "a.MBM" with readable 1, but not one with readable 0.
    if (key.instance || recordIsInstance || key.path.empty()) return false;
    return _stricmp(recordPath.c_str(), key.path.c_str()) == 0 && (key.readable != 0) == recordReadable;
}

bool ModelData::Matches(const ModelKey& key) const { return ModelKeyMatches(key, path, readable != 0, instance != 0); }

// ---- Model ----

Model::Model() : m_findName(nullptr) {}

// The copy shares the same ModelData through SharedResource rather than copying the bones.
Model::Model(const Model& other) : SharedResource<ModelData>(other), m_findName(other.m_findName) {}

Model& Model::operator=(const Model& other) {
    if (this != &other) {
        Assign(other.m_data);
        m_findName = other.m_findName;
    }
    return *this;
}

Model::~Model() { SRFree(); }

void Model::SRFreeData() {
    // When the shared data is released, its bone tree goes back to the pool.
    if (m_data && m_data->root) {
        FreeBone(m_data->root);
        m_data->root = nullptr;
    }
}

Bone* Model::GetRoot() const { return m_data ? m_data->root : nullptr; }

bool Model::Load(const std::string& path, bool normalMaps, bool readableMeshes, bool optimize, LogRepeats* repeats) {
    if (!readableMeshes && !optimize) {
        ErrorLog
            << "No.  If optimize is false, then readableMeshes must be true.  Read the comment in GBMesh.h ... ...\n";
        return false;
    }
    // Any data this model held is released before it is replaced.
    SRFree();
    ModelKey key;
    key.readable = readableMeshes ? 1 : 0;
    key.instance = 0;
    key.path = path;
    // A cached master yields a new instance with its own copy of the bone tree. Posing one
    // instance therefore never moves the master or another instance.
    if (ModelData* master = SharedResource<ModelData>::Find(key)) {
        SRAlloc();
        m_data->instance = 1;
        m_data->path = master->path;
        m_data->readable = master->readable;
        m_data->randomId = master->randomId;
        m_data->normalMaps = master->normalMaps;
        m_data->root = AllocBone();
        if (master->root) m_data->root->CopyFrom(*master->root);
        return true;
    }

    MeshStatsLog << "Model: " << path << "\n";
    // The stats are reset for each file load; LoadMBM fills them and the lines below print them.
    g_modelLoadStats = ModelLoadStats();
    // Only the mbm extension is accepted, compared in lower case.
    if (ToLower(GetExtension(path)) != "mbm") {
        WriteRepeatedWithCallStack(repeats, ErrorLog, "Cannot load mesh.  Unrecognized file extension.",
                                   "Cannot load mesh (" + path + ").  Unrecognized file extension.\n");
        return false;
    }
    ModelLoadResult result;
    bool loaded = LoadMBM(path, readableMeshes, &result, optimize, repeats);
    if (loaded) {
        MeshStatsLog << " >Total:\n";
        const struct {
            const char* label;
            int32_t value;
        } lines[] = {
            {"    -POSITION, original verts: ", g_modelLoadStats.positionVertsBefore},
            {"    -POSITION, optimized verts: ", g_modelLoadStats.positionVertsAfter},
            {"    -GRAPHIC, original verts: ", g_modelLoadStats.graphicVertsBefore},
            {"    -GRAPHIC, optimized verts: ", g_modelLoadStats.graphicVertsAfter},
            {"    -Triangle Count: ", g_modelLoadStats.triangles},
        };
        for (const auto& line : lines) {
            // Counts of zero or less are left out of the log.
            if (line.value > 0) MeshStatsLog << line.label << line.value << "\n";
        }
        Bone::CountForStats(result.root);
        MeshStatsLog << "    -Total Bones: " << g_modelLoadStats.bones << "\n"
                     << "    -Wasted Bones: " << g_modelLoadStats.wastedBones << "\n\n";
    }
    // The master keeps the parsed tree itself. This model gets a copy, as a cache hit would.
    if (loaded && result.root) {
        Model master;
        master.SRAlloc();
        master.m_data->instance = 0;
        master.m_data->path = path;
        master.m_data->root = result.root;
        master.m_data->readable = readableMeshes ? 1 : 0;
        master.m_data->randomId = result.randomId;
        master.m_data->normalMaps = normalMaps ? 1 : 0;
        // The cache holds a Model that shares the master's data, keeping it alive after the local
        // master goes out of scope.
        ModelCache().push_back(master);

        SRAlloc();
        m_data->instance = 1;
        m_data->path = path;
        m_data->root = AllocBone();
        m_data->root->CopyFrom(*result.root);
        m_data->readable = master.m_data->readable;
        m_data->randomId = master.m_data->randomId;
        m_data->normalMaps = master.m_data->normalMaps;
        return true;
    }
    WriteRepeatedWithCallStack(
        repeats, ErrorLog, "Failed to load mesh:",
        "Failed to load mesh: " + path + "\n" + (loaded && !result.root ? "  -No bones found...\n" : ""));
    return false;
}

void Model::CreateEmpty(bool normalMaps) {
    SRAlloc();
    m_data->instance = 1;
    // An empty path keeps this model out of ModelKeyMatches, so no later Load can reuse it.
    m_data->path.clear();
    m_data->readable = 0;
    m_data->root = AllocBone();
    m_data->randomId = RandomId();
    m_data->normalMaps = normalMaps ? 1 : 0;
}

void Model::Draw(bool force) {
    if (m_data && m_data->root) m_data->root->Draw(true, force);
}

Bone* Model::FindBone(const std::string& name) {
    if (!m_data || !m_data->root) return nullptr;
    // Checked here because FindChild skips the bone it starts from.
    if (m_data->root->name == name) return m_data->root;
    // m_findName points at the caller's name only for the length of the search.
    m_findName = &name;
    Bone* found = Bone::FindChild(m_data->root, name);
    m_findName = nullptr;
    return found;
}

bool Model::ReplaceTexture(const std::string& fileName, const Texture& texture, const Texture& normalMap, Bone* start) {
    if (!start) {
        if (!m_data || !m_data->root) return false;
        start = m_data->root;
    }
    bool matched = false;
    // Every bone is visited; the walk does not stop at the first match. The |= records whether any
    // bone matched.
    WalkBonesPostOrder(start, EveryChild, [&](Bone* bone) {
        matched |= bone->mesh.ReplaceTexture(fileName, texture, normalMap);
        return true;
    });
    return matched;
}

bool Model::ReplaceTextureAndNormalMap(const std::string& fileName, const Texture& texture) {
    if (!m_data || !m_data->root) return false;
    Texture normalMap;
    // The normal map's file name is derived from the texture's own file name.
    normalMap.Load(NormalMapName(texture.GetFileName()), static_cast<TextureType>(1), true, true);
    // Every bone below the root, then the root itself.
    return ReplaceTexture(fileName, texture, normalMap, m_data->root);
}

}  // namespace G

// ---- Chunk pool ----

void MeshChunkPool::Add(Bone* top) {
    if (!top) return;
    // Every bone in the subtree is added, the top one included.
    WalkBonesPostOrder(top, EveryChild, [this](Bone* bone) {
        AddOne(bone);
        return true;
    });
}

void MeshChunkPool::AddOne(Bone* bone) {
    std::vector<G::MeshChunk> chunks;
    bone->mesh.GetChunks(chunks);
    for (G::MeshChunk& chunk : chunks) {
        if (!chunk.texture0.GetData()) {
            ErrorLog << "Warning: Pooling a mesh chunk that has no texture set.\n"
                     << "  -bone name: " << bone->name << "\n"
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
        }
        Entry* entry = nullptr;
        // A chunk joins an entry only if all four resources are the same. Matching bones therefore
        // share one set of buffers and textures in Render.
        for (Entry& candidate : m_entries) {
            if (candidate.texture0.GetData() == chunk.texture0.GetData() &&
                candidate.texture1.GetData() == chunk.texture1.GetData() &&
                candidate.vertexBuffer.GetData() == chunk.vertexBuffer.GetData() &&
                candidate.indexBuffer.GetData() == chunk.indexBuffer.GetData()) {
                entry = &candidate;
                break;
            }
        }
        if (!entry) {
            m_entries.push_back(Entry());
            entry = &m_entries.back();
            entry->texture0 = chunk.texture0;
            entry->texture1 = chunk.texture1;
            entry->vertexBuffer = chunk.vertexBuffer;
            entry->indexBuffer = chunk.indexBuffer;
        }
        // A bone is listed once for each of its chunks, so a bone with two chunks appears in two
        // entries or twice in one.
        entry->bones.push_back(bone);
    }
}

void MeshChunkPool::Render() {
    for (Entry& entry : m_entries) {
        // Buffers and textures are set once per entry, then each visible bone only uploads its
        // matrix.
        entry.vertexBuffer.Set();
        entry.indexBuffer.Set();
        if (entry.texture0.GetData()) entry.texture0.Set(0);
        if (entry.texture1.GetData()) entry.texture1.Set(1);
        for (Bone* bone : entry.bones) {
            if (!bone->IsVisible()) continue;
            G::SetWorldMatrix(&bone->GetWorldMatrix());
            G::Shader::UploadMatrices();
            // Three indices per triangle: an entry with 36 indices draws 12 triangles per bone.
            G::RenderIndTris(entry.indexBuffer.GetIndexCount() / 3);
        }
    }
}

uint32_t MeshChunkPool::BoneCount() const {
    uint32_t count = 0;
    // Counts list places, not distinct bones: a bone with two chunks counts twice.
    for (const Entry& entry : m_entries) count += static_cast<uint32_t>(entry.bones.size());
    return count;
}
