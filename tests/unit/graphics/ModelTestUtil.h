// Helpers of the mesh, bone and model tests: the bone pool, and cache bytes written by hand.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "GBMesh.h"

namespace modeltest {

// The bone pool lives for the whole test program, as it does in the game.
inline void EnsureBonePool() { G::CreateBoneAllocator(); }

// Frees a tree taken from the pool, when there is one.
inline void FreeTree(Bone*& root) {
    if (root) G::FreeBone(root);
    root = nullptr;
}

// Little-endian pieces of a ".bmbm" file, for cache files made byte by byte.
inline void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
inline void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void PutF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    PutU32(out, bits);
}
// An 8-bit length, then the bytes.
inline void PutShortString(std::vector<uint8_t>& out, const std::string& text) {
    PutU8(out, static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A cache file of the chain b0 .. b(n-1), each bone holding the next as its only child: children
// before their parent, as the writer orders them, so the deepest bone comes first.
inline std::vector<uint8_t> ChainCache(int n) {
    std::vector<uint8_t> bytes;
    PutU32(bytes, 1335);
    PutF32(bytes, 0.5f);
    for (int i = n - 1; i >= 0; --i) {
        PutU8(bytes, 2);
        PutU32(bytes, 0);
        PutShortString(bytes, "b" + std::to_string(i));
        PutU8(bytes, 0);
        PutU8(bytes, i + 1 < n ? 1 : 0);
        if (i + 1 < n) PutShortString(bytes, "b" + std::to_string(i + 1));
        for (int f = 0; f < 12; ++f) PutF32(bytes, f % 4 == 0 ? 1.0f : 0.0f);  // position 0, identity rotation
    }
    PutU8(bytes, 0);
    return bytes;
}

// A text model of the same chain.
inline std::string ChainText(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += "Bone { Name { b" + std::to_string(i) + " }";
        if (i + 1 < n) text += " Child { b" + std::to_string(i + 1) + " }";
        text += " }\n";
    }
    return text;
}

}  // namespace modeltest
