// Binary model cache ".bmbm": writer and bounded reader of a finished bone tree with its meshes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BMBMBytes.h"
#include "CMemMan.h"
#include "GBColor.h"
#include "GBMesh.h"
#include "GBMeshProfile.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "Utilities.h"

namespace {
const int32_t kBMBMVersion = 1335;
}

bool PackedColorsNeedSwap() { return !G::PackedColorRedHigh(); }

void SwapColorElements(uint8_t* vertices, uint32_t vertexCount, uint32_t stride,
                       const std::vector<uint32_t>& colorOffsets) {
    for (uint32_t offset : colorOffsets) {
        if (offset + 4 > stride) continue;
        for (uint32_t v = 0; v < vertexCount; ++v) {
            uint8_t* color = vertices + static_cast<size_t>(v) * stride + offset;
            uint8_t low = color[0];
            color[0] = color[2];
            color[2] = low;
        }
    }
}

std::string BMBMCachePath(const std::string& path) { return "gen\\" + StripExtension(path) + ".bmbm"; }

bool SaveBMBMHierarchy(std::vector<uint8_t>& out, Bone* bone) {
    if (!bone) return true;
    for (Bone* child : bone->GetChildren()) {
        // Children that the bone does not own are not part of its tree on disk.
        if (!child->IsOwned()) continue;
        if (!SaveBMBMHierarchy(out, child)) return false;
    }
    if (!bone->mesh.IsEmpty()) {
        PutU8(out, 1);
        if (!bone->mesh.BinarySave(out)) return false;
    }
    PutU8(out, 2);
    return bone->BinarySave(out);
}

bool SaveMeshBMBM(const std::string& cachePath, const ModelLoadResult& result) {
    std::vector<uint8_t> buffer;
    PutU32(buffer, static_cast<uint32_t>(kBMBMVersion));
    PutF32(buffer, result.randomId);
    if (!SaveBMBMHierarchy(buffer, result.root)) {
        ErrorLog << "An error occured trying to save " << cachePath << "\n";
        return false;
    }
    PutU8(buffer, 0);
    CreateDirectories(cachePath);
    FILE* file = fopen(cachePath.c_str(), "wb");
    if (!file) {
        ErrorLog << "Could not open \"" << cachePath << "\" to write to.\n";
        return false;
    }
    if (fwrite(buffer.data(), 1, buffer.size(), file) != buffer.size()) {
        ErrorLog << "fwrite didn't complete in SaveMeshBMBM???\n";
        fclose(file);
        return false;
    }
    fclose(file);
    return true;
}

float ReadBMBMRandomID(const std::string& cachePath) {
    uint8_t header[8];
    size_t got = 0;
    if (FILE* file = fopen(cachePath.c_str(), "rb")) {
        got = fread(header, 1, sizeof header, file);
        fclose(file);
    }
    ByteReader in(header, header + got);
    uint32_t version;
    float randomId;
    if (got == 8 && in.U32(version) && version == static_cast<uint32_t>(kBMBMVersion) && in.F32(randomId))
        return randomId;
    return -static_cast<float>(rand()) * 3.051851e-5f;
}

bool LoadMeshBMBM(const std::string& cachePath, bool readableMeshes, ModelLoadResult* result) {
    FILE* file = fopen(cachePath.c_str(), "rb");
    if (!file) {
        ErrorLog << "Could not open file \"" << cachePath << "\" for LoadMeshBMBM.\n";
        return false;
    }
    std::vector<uint8_t> data;
    {
        MeshProfileScope scope("Load BMBM file (binary)", "GBMesh_BMBM");
        // One read of the whole length: under Wine every small read is a round trip to the server.
        long length = 0;
        if (fseek(file, 0, SEEK_END) == 0) length = ftell(file);
        fseek(file, 0, SEEK_SET);
        if (length > 0) {
            data.resize(static_cast<size_t>(length));
            data.resize(fread(data.data(), 1, data.size(), file));
        }
        uint8_t piece[2048];
        size_t got;
        while ((got = fread(piece, 1, sizeof piece, file)) > 0) data.insert(data.end(), piece, piece + got);
        fclose(file);
    }
    ByteReader in(data.data(), data.data() + data.size());
    uint32_t version = 0;
    if (!in.U32(version) || version != static_cast<uint32_t>(kBMBMVersion)) {
        ErrorLog << "old version of: " << cachePath << " so not loadable.  delete the cached mesh please.\n";
        return false;
    }
    bool loaded =
        data.size() >= 8 && DoLoadBMBMHierarchy(data.data() + 8, data.data() + data.size(), readableMeshes, result);
    if (!loaded) ErrorLog << "Failed to load " << cachePath << "\n";
    return loaded;
}

bool DoLoadBMBMHierarchy(const uint8_t* data, const uint8_t* end, bool readableMeshes, ModelLoadResult* result) {
    G::Mesh* pending = nullptr;
    struct Parentless {
        Bone* bone;
        uint32_t levels;  // of its subtree, itself included
    };
    std::list<Parentless> parentless;
    LogRepeats unused(ErrorLog);  // one line per file, however many meshes it leaves unused
    bool ok = false;
    const uint8_t* pos = data;
    for (;;) {
        if (pos >= end) {
            ErrorLog << "Bmbm data ended before its end byte in DoLoadBMBMHierarchy.\n";
            break;
        }
        uint8_t type = *pos++;
        if (type == 0) {
            // The format has no length or checksum: a file read exactly to its end byte is the only
            // sign that a cut or zeroed tail did not stop the records early.
            ok = pos == end;
            if (!ok)
                ErrorLog << "Bmbm data goes on for " << static_cast<long long>(end - pos)
                         << " bytes after its end byte in DoLoadBMBMHierarchy.\n";
            break;
        }
        uint32_t consumed = 0;
        if (type == 1) {
            if (pending) {
                unused.Write("Note: a mesh went unused in DoLoadBMBMHierarchy.",
                             "Note: a mesh went unused in DoLoadBMBMHierarchy.\n");
                delete2(pending);
            }
            pending = new2(G::Mesh, G::Mesh());
            consumed = pending->BinaryLoad(pos, end, readableMeshes);
        } else if (type == 2) {
            Bone* bone = G::AllocBone();
            std::list<std::string> childNames;
            consumed = bone->BinaryLoad(pos, end, childNames);
            if (consumed == 0) {
                G::FreeBone(bone);
            } else {
                const G::MeshData* meshData = bone->mesh.GetRecord();
                if (pending && meshData && pending->GetRecord()->name == meshData->name) {
                    bone->mesh = *pending;
                    delete2(pending);
                    pending = nullptr;
                }
                bool childrenFound = true;
                uint32_t levels = 1;
                for (const std::string& childName : childNames) {
                    auto it = parentless.begin();
                    while (it != parentless.end() && it->bone->name != childName) ++it;
                    if (it == parentless.end()) {
                        ErrorLog << "Bone " << bone->name << " asked for child " << childName
                                 << " but it wasn't found...\n";
                        childrenFound = false;
                        break;
                    }
                    // A parentless bone is above nothing, and the new bone has no parent: no walk needed.
                    bone->LinkLoadedChild(it->bone);
                    levels = std::max(levels, it->levels + 1);
                    parentless.erase(it);
                }
                parentless.push_back(Parentless{bone, levels});
                if (!childrenFound) break;
                if (levels > kMaxBoneDepth) {
                    ErrorLog << "Bone " << bone->name << " makes the bone tree deeper than " << kMaxBoneDepth
                             << " levels in DoLoadBMBMHierarchy.\n";
                    break;
                }
            }
        } else {
            ErrorLog << "Bad TYPE byte in DoLoadBMBMHierarchy.\n";
            break;
        }
        if (consumed == 0) {
            ErrorLog << "Problem during loading a binary mesh...\n";
            break;
        }
        pos += consumed;
    }
    if (ok && parentless.size() > 1) {
        ErrorLog << "Too many parent bones after DoLoadBMBMHierarchy finished.\n";
        ok = false;
    }
    // The writer never saves a tree without bones, so such a file is broken, not an empty model.
    if (ok && parentless.empty()) {
        ErrorLog << "No bones in DoLoadBMBMHierarchy.\n";
        ok = false;
    }
    if (ok) {
        result->root = parentless.front().bone;
    } else {
        // A broken file leaves nothing behind: the text model is parsed instead.
        for (const Parentless& top : parentless) G::FreeBone(top.bone);
        result->root = nullptr;
    }
    if (pending) delete2(pending);
    return ok;
}
