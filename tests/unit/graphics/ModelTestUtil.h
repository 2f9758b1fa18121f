// Helpers of the mesh, bone and model tests: the bone pool.
#pragma once

#include "GBMesh.h"

namespace modeltest {

// The bone pool lives for the whole test program, as it does in the game.
inline void EnsureBonePool() { G::CreateBoneAllocator(); }

// Frees a tree taken from the pool, when there is one.
inline void FreeTree(Bone*& root) {
    if (root) G::FreeBone(root);
    root = nullptr;
}

}  // namespace modeltest
