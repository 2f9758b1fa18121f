// Direct3D 9 immediate mode: vertices collected in a list and drawn from user memory at IMEnd.
#include "DXGImmediate.h"

#include <cmath>
#include <vector>

#include "DXGDevice.h"
#include "DXGVert.h"
#include "GBackEnd.h"
#include "LogFile.h"

namespace {

// Pairs each G::PrimType, used as the row index, with the Direct3D primitive type to draw and the
// number of vertices one primitive consumes.
struct PrimMapping {
    D3DPRIMITIVETYPE type;
    int verticesPerPrimitive;  // a fan draws count - 2 triangles instead
};
constexpr PrimMapping kPrimTable[] = {
    {D3DPT_POINTLIST, 1},
    {D3DPT_LINELIST, 2},
    {D3DPT_TRIANGLELIST, 3},
    {D3DPT_TRIANGLEFAN, 3},
};
// A new G::PrimType without a matching row breaks the build here, so IMEnd can index kPrimTable by
// any type IMBegin accepts.
static_assert(sizeof(kPrimTable) / sizeof(kPrimTable[0]) == G::PRIM_TRIANGLE_FAN + 1, "one row per G::PrimType");

// The current attributes are copied into a new vertex each time a position call is made; inside
// marks an open IMBegin/IMEnd block.
struct ImmediateState {
    bool inside = false;
    G::PrimType prim = G::PRIM_POINTS;
    uint32_t color = 0xFFFFFFFFu;
    float normal[3] = {0, 0, 0};
    float position[3] = {0, 0, 0};
    float texCoord[4] = {0, 0, 0, 0};
    // Position calls append here even outside a block, and only IMEnd empties it, so such vertices
    // are drawn with the next block.
    std::vector<G::IMVertex> vertices;
};
// One shared state for every call below, which is why blocks cannot nest.
ImmediateState s_im;

void LogStack() { ErrorLog << "  -call stack:\n" << GetCallStack() << "\n"; }

// trunc(value x 255) modulo 256; NaN and values beyond the integer range go through a
// range-checked integer instead of an undefined conversion.
uint32_t ChannelByte(float value) {
    // The value wraps instead of clamping: 1.0 gives 255, 0.5 gives 127.5 and then 127, 1.2 gives
    // 306 and then 306 & 255 = 50, and -0.5 gives -127 and then 129.
    double scaled = double(value) * 255.0;
    // Written as a negated range test so that NaN, which fails every comparison, also returns 0.
    if (!(scaled > -2147483648.0 && scaled < 2147483648.0)) return 0;
    return uint32_t(int32_t(scaled)) & 255u;
}

uint32_t PackColor(float r, float g, float b, float a) {
    // Alpha goes in the top byte, then red, green and blue, so (1, 0, 0, 1) packs to 0xFFFF0000.
    return ChannelByte(a) << 24 | ChannelByte(r) << 16 | ChannelByte(g) << 8 | ChannelByte(b);
}

}  // namespace

namespace DXG {

const G::VertexFormat& GetIMVertexFormat() {
    // Built once on the first call; the returned reference stays valid for the rest of the
    // program.
    static const G::VertexFormat format = {
        G::VertexElement(G::VET_FLOAT3, G::VEU_POSITION),
        G::VertexElement(G::VET_FLOAT3, G::VEU_NORMAL),
        G::VertexElement(G::VET_COLOR, G::VEU_COLOR),
        G::VertexElement(G::VET_FLOAT4, G::VEU_TEXCOORD),
    };
    return format;
}

size_t IMPendingVertexCount() { return s_im.vertices.size(); }

// Computed signed: a fan of fewer than three vertices draws nothing.
int IMPrimitiveCount(int vertexCount, G::PrimType type) {
    // IMEnd never passes such a type, because IMBegin refuses it.
    if (type > G::PRIM_TRIANGLE_FAN) return 0;
    // Five vertices give 3 triangles. One vertex gives -1, which IMEnd's count > 0 test skips.
    if (type == G::PRIM_TRIANGLE_FAN) return vertexCount - 2;
    // Seven vertices give 3 lines or 2 triangles; the rest are not drawn.
    return vertexCount / kPrimTable[type].verticesPerPrimitive;
}

}  // namespace DXG

namespace G {

void IMBegin(PrimType type) {
    // The open block keeps its original primitive type.
    if (s_im.inside) {
        ErrorLog << "IMBegin used... but already inside a begin/end block.\n";
        LogStack();
        return;
    }
    // Refused before inside is set, so the matching IMEnd then logs that it is not within a block.
    if (type > PRIM_TRIANGLE_FAN) {
        ErrorLog << "bad primType passed ts IMBegin...\n";
        LogStack();
        return;
    }
    s_im.prim = type;
    // Every block starts with a zero position, normal and texture coordinate and opaque white, so
    // attributes set before IMBegin are lost.
    for (int i = 0; i < 3; ++i) s_im.position[i] = s_im.normal[i] = 0.0f;
    for (float& c : s_im.texCoord) c = 0.0f;
    s_im.color = 0xFFFFFFFFu;
    s_im.inside = true;
    // Adds room on top of any vertices already queued outside a block.
    s_im.vertices.reserve(s_im.vertices.size() + 32);
}

void IMEnd() {
    if (!s_im.inside) {
        ErrorLog << "IMEnd used, but am not within a begin/end block.\n";
        return;
    }
    const int n = int(s_im.vertices.size());
    if (n > 0) {
        const int count = DXG::IMPrimitiveCount(n, s_im.prim);
        // When there is no device, GetDevice logs it and the vertices are still discarded below.
        if (IDirect3DDevice9* device = DXG::GetDevice()) {
            DXG::SetVertexFormat(DXG::GetIMVertexFormat());
            // The vertices are read straight from the list with a stride of one IMVertex; a type
            // whose count comes out zero or negative draws nothing.
            if (count > 0)
                device->DrawPrimitiveUP(kPrimTable[s_im.prim].type, UINT(count), s_im.vertices.data(),
                                        sizeof(IMVertex));
        }
    }
    s_im.inside = false;
    // Swapping with an empty vector also frees the capacity, which clear() alone would keep.
    std::vector<IMVertex>().swap(s_im.vertices);
}

// Only the position calls emit a vertex, so colour, normal and texture coordinate must be set
// before the position they belong to.
void IMPosition3(float x, float y, float z) {
    s_im.position[0] = x;
    s_im.position[1] = y;
    s_im.position[2] = z;
    IMVertex vertex;
    for (int i = 0; i < 3; ++i) {
        vertex.position[i] = s_im.position[i];
        vertex.normal[i] = s_im.normal[i];
    }
    vertex.color = s_im.color;
    for (int i = 0; i < 4; ++i) vertex.texCoord[i] = s_im.texCoord[i];
    s_im.vertices.push_back(vertex);
}

void IMPosition3v(const float* xyz) { IMPosition3(xyz[0], xyz[1], xyz[2]); }
void IMPosition2(float x, float y) { IMPosition3(x, y, 0.0f); }
void IMPosition2v(const float* xy) { IMPosition3(xy[0], xy[1], 0.0f); }

// The w component is dropped.
void IMPosition4(float x, float y, float z, float) {
    ErrorLog << "Warning: IMPosition4 not correctly implemented correctly for D3D yet.\n";
    IMPosition3(x, y, z);
}

void IMPosition4v(const float* xyzw) { IMPosition4(xyzw[0], xyzw[1], xyzw[2], xyzw[3]); }

void IMColor(uint32_t packed) { s_im.color = packed; }

void IMColor4(float r, float g, float b, float a) {
    CheckColorRange(&r);
    CheckColorRange(&g);
    CheckColorRange(&b);
    CheckColorRange(&a);
    s_im.color = PackColor(r, g, b, a);
}

void IMColor4v(const float* rgba) { IMColor4(rgba[0], rgba[1], rgba[2], rgba[3]); }

// The values are checked here and again inside IMColor4.
void IMColor3(float r, float g, float b) {
    CheckColorRange(&r);
    CheckColorRange(&g);
    CheckColorRange(&b);
    IMColor4(r, g, b, 1.0f);
}

void IMColor3v(const float* rgb) {
    for (int i = 0; i < 3; ++i) CheckColorRange(&rgb[i]);
    // Alpha 1.0 packs to 255.
    s_im.color = PackColor(rgb[0], rgb[1], rgb[2], 1.0f);
}

void IMNormal3(float x, float y, float z) {
    s_im.normal[0] = x;
    s_im.normal[1] = y;
    s_im.normal[2] = z;
}

void IMNormal3v(const float* xyz) { IMNormal3(xyz[0], xyz[1], xyz[2]); }

// r and q keep whatever earlier calls set.
void IMTexCoord1(float s) {
    s_im.texCoord[0] = s;
    s_im.texCoord[1] = 0.0f;
}

void IMTexCoord2(float s, float t) {
    s_im.texCoord[0] = s;
    s_im.texCoord[1] = t;
}

void IMTexCoord2v(const float* st) { IMTexCoord2(st[0], st[1]); }

void IMTexCoord3(float s, float t, float r) {
    s_im.texCoord[0] = s;
    s_im.texCoord[1] = t;
    s_im.texCoord[2] = r;
}

// Unlike IMTexCoord3, this also sets q to 1.
void IMTexCoord3v(const float* str) {
    IMTexCoord3(str[0], str[1], str[2]);
    s_im.texCoord[3] = 1.0f;
}

void IMTexCoord4(float s, float t, float r, float q) {
    s_im.texCoord[0] = s;
    s_im.texCoord[1] = t;
    s_im.texCoord[2] = r;
    s_im.texCoord[3] = q;
}

void IMTexCoord4v(const float* strq) { IMTexCoord4(strq[0], strq[1], strq[2], strq[3]); }

}  // namespace G
