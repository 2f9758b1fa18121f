// Neutral vertex layout: elements packed one after another in a single stream.
#pragma once
#include <cstdint>
#include <vector>

namespace G {

enum VertexElementType : uint32_t {
    VET_FLOAT1 = 0,
    VET_FLOAT2 = 1,
    VET_FLOAT3 = 2,
    VET_FLOAT4 = 3,
    VET_COLOR = 4,  // packed 32-bit colour
    VET_COUNT = 5
};

enum VertexElementUse : uint32_t { VEU_POSITION = 0, VEU_NORMAL = 1, VEU_COLOR = 2, VEU_TEXCOORD = 3, VEU_COUNT = 4 };

struct VertexElement {
    uint32_t type;  // VertexElementType
    uint32_t use;   // VertexElementUse; at most one element of each use per format

    VertexElement() : type(VET_FLOAT1), use(VEU_POSITION) {}
    VertexElement(uint32_t elementType, uint32_t elementUse) : type(elementType), use(elementUse) {}
    bool operator==(const VertexElement& other) const { return type == other.type && use == other.use; }
    bool operator!=(const VertexElement& other) const { return !(*this == other); }
};

typedef std::vector<VertexElement> VertexFormat;

// Size in bytes of one element type; 0 for a type outside the table.
uint32_t VertexElementSize(uint32_t type);

}  // namespace G

// Vertex size in bytes; an unknown element type adds 0 and is logged with the call stack.
uint32_t VertexFormatSize(const G::VertexFormat& format);
