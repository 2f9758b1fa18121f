// Direct3D 9 vertex declarations, their cache and the back-end parts of buffer records.
#pragma once
#include <d3d9.h>

#include <cstdint>
#include <string>

#include "GBackEnd.h"

class LogRepeats;

struct SVB_API_Data {
    IDirect3DVertexBuffer9* buffer = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    uint32_t declarationStride = 0;
};

struct SIB_API_Data {
    IDirect3DIndexBuffer9* buffer = nullptr;
};

namespace DXG {

struct VertexDeclaration {
    IDirect3DVertexDeclaration9* declaration;
    uint32_t stride;
};

// A format that cannot be declared is reported with the call stack, through repeats when given.
VertexDeclaration CreateVertexDeclaration(const G::VertexFormat& format, LogRepeats* repeats = nullptr);
// Sets the declaration of a format drawn without a vertex buffer, through the cache.
void SetVertexFormat(const G::VertexFormat& format);
bool VertexFormatsEqual(const G::VertexFormat& a, const G::VertexFormat& b);
void ReleaseVertexDeclarations();
void RegisterVertexBufferCallbacks();
// Number of declarations in the cache (for statistics and tests).
size_t CachedDeclarationCount();
// A one-line report (a lock of an empty buffer handle, a buffer that cannot be made) with where the
// call came from: through the repeat limit of the load that asked when there is one, whose later
// reports walk no call stack.
void ReportWithCallSite(const std::string& line, LogRepeats* repeats);

}  // namespace DXG
