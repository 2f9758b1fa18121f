// Direct3D 9 render states, transforms, viewport, clearing and draw calls.
#include <cstring>

#include "DXGDevice.h"
#include "DXGMatrix.h"
#include "GBackEnd.h"
#include "LogFile.h"

// MatrixToD3D reads Mat4::m as 16 contiguous floats.
static_assert(sizeof(Mat4) == 16 * sizeof(float), "a Mat4 is 16 floats, row by row");

using DXG::Device;

namespace {

// The device value that SetState writes when a G::State is on and when it is off.
struct StateRow {
    D3DRENDERSTATETYPE state;
    DWORD on;
    DWORD off;
};

// Indexed by G::State.
constexpr StateRow kStates[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE, D3DZB_FALSE},
    {D3DRS_ZWRITEENABLE, 1, 0},
    {D3DRS_ALPHABLENDENABLE, 1, 0},
    {D3DRS_ALPHATESTENABLE, 1, 0},
    {D3DRS_STENCILENABLE, 1, 0},
    {D3DRS_LIGHTING, 1, 0},
    {D3DRS_FILLMODE, D3DFILL_WIREFRAME, D3DFILL_SOLID},
    {D3DRS_COLORWRITEENABLE, 15, 0},  // all four channels
    {D3DRS_TWOSIDEDSTENCILMODE, 1, 0},
};
// A new G::State without a row breaks the build, so kStates can be indexed by any State.
static_assert(sizeof kStates / sizeof kStates[0] == G::STATE_COUNT, "one row per G::State");

// Indexed by G::CompareFunc.
constexpr D3DCMPFUNC kCompare[] = {
    D3DCMP_NEVER, D3DCMP_ALWAYS,    D3DCMP_EQUAL,   D3DCMP_NOTEQUAL,
    D3DCMP_LESS,  D3DCMP_LESSEQUAL, D3DCMP_GREATER, D3DCMP_GREATEREQUAL,
};
static_assert(sizeof kCompare / sizeof kCompare[0] == G::COMPARE_COUNT, "one row per G::CompareFunc");

// Indexed by G::StencilOp.
constexpr D3DSTENCILOP kStencilOps[] = {
    D3DSTENCILOP_KEEP, D3DSTENCILOP_ZERO,    D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT,
    D3DSTENCILOP_INCR, D3DSTENCILOP_DECRSAT, D3DSTENCILOP_DECR,    D3DSTENCILOP_INVERT,
};
static_assert(sizeof kStencilOps / sizeof kStencilOps[0] == G::STENCIL_OP_COUNT, "one row per G::StencilOp");

// Indexed by G::BlendFactor; the one value past the table is source alpha saturated.
constexpr D3DBLEND kBlend[] = {
    D3DBLEND_ZERO,        D3DBLEND_ONE,       D3DBLEND_SRCCOLOR,     D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_DESTCOLOR,   D3DBLEND_INVDESTCOLOR,
};

// The first factor past the table, and any later value, maps to source alpha saturated.
D3DBLEND BlendToD3D(G::BlendFactor factor) {
    return factor < sizeof kBlend / sizeof kBlend[0] ? kBlend[factor] : D3DBLEND_SRCALPHASAT;
}

// Reads 0 without a device, so with no device GetState is false for every state.
DWORD ReadState(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    if (IDirect3DDevice9* device = Device()) device->GetRenderState(state, &value);
    return value;
}

void WriteState(D3DRENDERSTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* device = Device()) device->SetRenderState(state, value);
}

// Unmatched values, including the 0 read without a device (the Direct3D compare values start at
// 1), come back as COMPARE_GREATER_EQUAL.
G::CompareFunc CompareFromD3D(DWORD value) {
    for (uint32_t i = 0; i < G::COMPARE_COUNT; ++i)
        if (kCompare[i] == value) return static_cast<G::CompareFunc>(i);
    return G::COMPARE_GREATER_EQUAL;
}

// As for compare functions, an unmatched value or a 0 read without a device comes back as
// STENCIL_INVERT.
G::StencilOp StencilOpFromD3D(DWORD value) {
    for (uint32_t i = 0; i < G::STENCIL_OP_COUNT; ++i)
        if (kStencilOps[i] == value) return static_cast<G::StencilOp>(i);
    return G::STENCIL_INVERT;
}

void SetTransform(D3DTRANSFORMSTATETYPE which, const Mat4& matrix, bool transpose) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    D3DMATRIX d3d;
    DXG::MatrixToD3D(matrix.m, transpose, &d3d);
    device->SetTransform(which, &d3d);
}

void GetTransform(D3DTRANSFORMSTATETYPE which, Mat4& out, bool transpose) {
    D3DMATRIX d3d;
    IDirect3DDevice9* device = Device();
    // Without a device, or when the read fails, the result is the identity.
    if (!device || FAILED(device->GetTransform(which, &d3d))) DXG::IdentityD3D(&d3d);
    DXG::MatrixFromD3D(d3d, transpose, out.m);
}

}  // namespace

namespace G {

void BackEnd::SetState(State state, bool on) {
    WriteState(kStates[state].state, on ? kStates[state].on : kStates[state].off);
}

// Depth test is on only for D3DZB_TRUE, because other depth modes are also non-zero. Wireframe is
// compared because solid fill is non-zero. Colour write counts as on only with all four channels,
// so a mask of 7 reads false.
bool BackEnd::GetState(State state) {
    DWORD value = ReadState(kStates[state].state);
    switch (state) {
        case STATE_DEPTH_TEST:
            return value == D3DZB_TRUE;
        case STATE_WIREFRAME:
            return value == D3DFILL_WIREFRAME;
        case STATE_COLOR_WRITE:
            return value == 15;
        default:
            return value != 0;
    }
}

void BackEnd::SetCullMode(CullMode mode) {
    // The flip swaps which winding is culled: CULL_BACK culls counter-clockwise triangles without
    // the flip and clockwise ones with it.
    const bool flip = GetCullFlip();
    DWORD cull;
    if (mode == CULL_BACK)
        cull = flip ? D3DCULL_CW : D3DCULL_CCW;
    else if (mode == CULL_FRONT)
        cull = flip ? D3DCULL_CCW : D3DCULL_CW;
    else
        cull = D3DCULL_NONE;
    WriteState(D3DRS_CULLMODE, cull);
}

// Undoes SetCullMode under the same flip; any other device value reads as CULL_NONE.
CullMode GetCullMode() {
    const bool flip = GetCullFlip();
    DWORD cull = ReadState(D3DRS_CULLMODE);
    if (cull == D3DCULL_CCW) return flip ? CULL_FRONT : CULL_BACK;
    if (cull == D3DCULL_CW) return flip ? CULL_BACK : CULL_FRONT;
    return CULL_NONE;
}

void BackEnd::SetDepthFunc(CompareFunc func) { WriteState(D3DRS_ZFUNC, kCompare[func]); }
CompareFunc GetDepthFunc() { return CompareFromD3D(ReadState(D3DRS_ZFUNC)); }
void BackEnd::SetAlphaFunc(CompareFunc func) { WriteState(D3DRS_ALPHAFUNC, kCompare[func]); }
CompareFunc GetAlphaFunc() { return CompareFromD3D(ReadState(D3DRS_ALPHAFUNC)); }

// The stored byte truncates, so 0.5 is written as 127 and reads back as about 0.498.
void SetAlphaRef(float value) { WriteState(D3DRS_ALPHAREF, static_cast<DWORD>(value * 255.0f)); }
float GetAlphaRef() { return static_cast<float>(ReadState(D3DRS_ALPHAREF)) * (1.0f / 255.0f); }

void BackEnd::SetBlendFunc(BlendFactor source, BlendFactor destination) {
    WriteState(D3DRS_SRCBLEND, BlendToD3D(source));
    WriteState(D3DRS_DESTBLEND, BlendToD3D(destination));
}

// The same compare function goes to front (STENCILFUNC) and back (CCW_STENCILFUNC) faces, with one
// reference for both.
void BackEnd::SetStencilFunc(CompareFunc func, int reference) {
    WriteState(D3DRS_STENCILFUNC, kCompare[func]);
    WriteState(D3DRS_STENCILREF, static_cast<DWORD>(reference));
    WriteState(D3DRS_CCW_STENCILFUNC, kCompare[func]);
}

CompareFunc GetStencilFunc(bool backFace) {
    return CompareFromD3D(ReadState(backFace ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC));
}

int GetStencilRef(bool backFace) {
    // Direct3D keeps one reference for both faces; the front face's is the answer either way.
    if (backFace) ErrorLog << "stencil ref on back face not a valid thing.\n";
    return static_cast<int>(ReadState(D3DRS_STENCILREF));
}

// backFace selects the CCW states, which apply to counter-clockwise triangles when two-sided
// stencil is on.
void BackEnd::SetStencilOp(bool backFace, StencilOp fail, StencilOp depthFail, StencilOp pass) {
    WriteState(backFace ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL, kStencilOps[fail]);
    WriteState(backFace ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL, kStencilOps[depthFail]);
    WriteState(backFace ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS, kStencilOps[pass]);
}

StencilOp GetStencilFailOp(bool backFace) {
    return StencilOpFromD3D(ReadState(backFace ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL));
}
StencilOp GetStencilDepthFailOp(bool backFace) {
    return StencilOpFromD3D(ReadState(backFace ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL));
}
StencilOp GetStencilPassOp(bool backFace) {
    return StencilOpFromD3D(ReadState(backFace ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS));
}

// The projection crosses over untransposed; view and world are transposed (see MatrixToD3D).
void BackEnd::SetProjectionMatrix(const Mat4& matrix) { SetTransform(D3DTS_PROJECTION, matrix, false); }
void BackEnd::GetProjectionMatrix(Mat4& out) { GetTransform(D3DTS_PROJECTION, out, false); }
void BackEnd::SetViewMatrix(const Mat4& matrix) { SetTransform(D3DTS_VIEW, matrix, true); }
void BackEnd::GetViewMatrix(Mat4& out) { GetTransform(D3DTS_VIEW, out, true); }
void BackEnd::SetWorldMatrix(const Mat4& matrix) { SetTransform(D3DTS_WORLD, matrix, true); }
void BackEnd::GetWorldMatrix(Mat4& out) { GetTransform(D3DTS_WORLD, out, true); }

// Direct3D 9 samples pixel x at x itself, half a pixel before the middle of the square x to x + 1.
float BackEnd::PixelSampleOffset() { return 0.0f; }

void BackEnd::SetViewport(const Viewport& viewport) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    // The depth range is always 0 to 1.
    D3DVIEWPORT9 d3d = {static_cast<DWORD>(viewport.x),
                        static_cast<DWORD>(viewport.y),
                        static_cast<DWORD>(viewport.width),
                        static_cast<DWORD>(viewport.height),
                        0.0f,
                        1.0f};
    device->SetViewport(&d3d);
}

void BackEnd::GetViewport(Viewport& out) {
    // Zeroed so that a call without a device reports an empty viewport.
    D3DVIEWPORT9 d3d = {};
    if (IDirect3DDevice9* device = Device()) device->GetViewport(&d3d);
    out.x = static_cast<int>(d3d.X);
    out.y = static_cast<int>(d3d.Y);
    out.width = static_cast<int>(d3d.Width);
    out.height = static_cast<int>(d3d.Height);
}

void BackEnd::Clear(uint32_t color, bool colorBuffer, bool depthBuffer, bool stencilBuffer, uint32_t stencilValue) {
    IDirect3DDevice9* device = Device();
    // Skipped while the device is lost. Depth clears to 1.0, the far end of the viewport's 0 to 1
    // range.
    if (!IsInitialized() || !device || IsDeviceLost()) return;
    DWORD flags = 0;
    if (colorBuffer) flags |= D3DCLEAR_TARGET;
    if (depthBuffer) flags |= D3DCLEAR_ZBUFFER;
    if (stencilBuffer) flags |= D3DCLEAR_STENCIL;
    if (flags) device->Clear(0, nullptr, flags, color, 1.0f, stencilValue);
}

void RenderTris(int triangleCount, int firstVertex) {
    if (IDirect3DDevice9* device = Device())
        device->DrawPrimitive(D3DPT_TRIANGLELIST, static_cast<UINT>(firstVertex), static_cast<UINT>(triangleCount));
}

void RenderLines(int lineCount) {
    if (IDirect3DDevice9* device = Device()) device->DrawPrimitive(D3DPT_LINELIST, 0, static_cast<UINT>(lineCount));
}

void RenderPoints(int pointCount) {
    if (IDirect3DDevice9* device = Device()) device->DrawPrimitive(D3DPT_POINTLIST, 0, static_cast<UINT>(pointCount));
}

void RenderIndTris(int triangleCount) {
    VertexBuffer* vertices = VertexBuffer::GetCurrent();
    IndexBuffer* indices = IndexBuffer::GetCurrent();
    // Both a current vertex buffer and a current index buffer are needed, and the log names each
    // one that is missing.
    if (!vertices || !indices) {
        ErrorLog << "Bad: Attempt to render indexed primitives with ";
        if (!vertices) ErrorLog << "'No vertex buffer set'";
        if (!indices) ErrorLog << "'No index buffer set'";
        ErrorLog << "\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return;
    }
    if (IDirect3DDevice9* device = Device())
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, vertices->GetVertexCount(), 0,
                                     static_cast<UINT>(triangleCount));
}

}  // namespace G
