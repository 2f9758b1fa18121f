// Direct3D 9 immediate mode: its vertex format and what tests can see of its state.
#pragma once
#include <cstddef>

#include "GBackEnd.h"
#include "GVertexFormat.h"

namespace DXG {

// Position (3 floats), normal (3 floats), packed colour, texture coordinate (4 floats).
const G::VertexFormat& GetIMVertexFormat();
// Vertices waiting in the list (a vertex given outside a block is drawn with the next one).
size_t IMPendingVertexCount();
// Primitives a block of that many vertices draws; leftover vertices are dropped.
int IMPrimitiveCount(int vertexCount, G::PrimType type);

}  // namespace DXG
