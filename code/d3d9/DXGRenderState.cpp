// Direct3D 9 render states, transforms, viewport, clearing, 2D set-up and draw calls.
#include <cstring>

#include "DXGDevice.h"
#include "DXGMatrix.h"
#include "GDraw.h"
#include "GIndexBuffer.h"
#include "GRenderState.h"
#include "GTransform.h"
#include "GVertexBuffer.h"
#include "LogFile.h"

static_assert(sizeof(Mat4) == 16 * sizeof(float), "a Mat4 is 16 floats, row by row");

namespace DXG {
bool TargetWithoutStencil = false;
}

using DXG::Device;

namespace {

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

// Indexed by G::BlendFactor; values past the table mean source alpha saturated.
constexpr D3DBLEND kBlend[] = {
    D3DBLEND_ZERO,        D3DBLEND_ONE,       D3DBLEND_SRCCOLOR,     D3DBLEND_INVSRCCOLOR, D3DBLEND_SRCALPHA,
    D3DBLEND_INVSRCALPHA, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTALPHA, D3DBLEND_DESTCOLOR,   D3DBLEND_INVDESTCOLOR,
};

D3DBLEND BlendToD3D(G::BlendFactor factor) {
    return factor < sizeof kBlend / sizeof kBlend[0] ? kBlend[factor] : D3DBLEND_SRCALPHASAT;
}

DWORD ReadState(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    if (IDirect3DDevice9* device = Device()) device->GetRenderState(state, &value);
    return value;
}

void WriteState(D3DRENDERSTATETYPE state, DWORD value) {
    if (IDirect3DDevice9* device = Device()) device->SetRenderState(state, value);
}

G::CompareFunc CompareFromD3D(DWORD value) {
    for (uint32_t i = 0; i < G::COMPARE_COUNT; ++i)
        if (kCompare[i] == value) return static_cast<G::CompareFunc>(i);
    return G::COMPARE_GREATER_EQUAL;
}

G::StencilOp StencilOpFromD3D(DWORD value) {
    for (uint32_t i = 0; i < G::STENCIL_OP_COUNT; ++i)
        if (kStencilOps[i] == value) return static_cast<G::StencilOp>(i);
    return G::STENCIL_INVERT;
}

void SetCompare(D3DRENDERSTATETYPE state, G::CompareFunc func) {
    if (func < G::COMPARE_COUNT) WriteState(state, kCompare[func]);
}

bool g_cullFlip = false;

void SetTransform(D3DTRANSFORMSTATETYPE which, const Mat4* matrix, bool transpose) {
    IDirect3DDevice9* device = Device();
    if (!device || !matrix) return;
    D3DMATRIX d3d;
    DXG::MatrixToD3D(reinterpret_cast<const float*>(matrix), transpose, &d3d);
    device->SetTransform(which, &d3d);
}

void GetTransform(D3DTRANSFORMSTATETYPE which, Mat4* out, bool transpose) {
    if (!out) return;
    D3DMATRIX d3d;
    IDirect3DDevice9* device = Device();
    if (!device || FAILED(device->GetTransform(which, &d3d))) DXG::IdentityD3D(&d3d);
    DXG::MatrixFromD3D(d3d, transpose, reinterpret_cast<float*>(out));
}

void SetIdentity(D3DTRANSFORMSTATETYPE which) {
    if (IDirect3DDevice9* device = Device()) {
        D3DMATRIX identity;
        DXG::IdentityD3D(&identity);
        device->SetTransform(which, &identity);
    }
}

}  // namespace

namespace G {

void SetState(State state, bool on) {
    if (state >= STATE_COUNT) return;
    WriteState(kStates[state].state, on ? kStates[state].on : kStates[state].off);
}

bool GetState(State state) {
    if (state >= STATE_COUNT) return false;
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

void SetCullMode(CullMode mode) {
    DWORD cull;
    if (mode == CULL_BACK)
        cull = g_cullFlip ? D3DCULL_CW : D3DCULL_CCW;
    else if (mode == CULL_FRONT)
        cull = g_cullFlip ? D3DCULL_CCW : D3DCULL_CW;
    else
        cull = D3DCULL_NONE;
    WriteState(D3DRS_CULLMODE, cull);
}

CullMode GetCullMode() {
    DWORD cull = ReadState(D3DRS_CULLMODE);
    if (cull == D3DCULL_CCW) return g_cullFlip ? CULL_FRONT : CULL_BACK;
    if (cull == D3DCULL_CW) return g_cullFlip ? CULL_BACK : CULL_FRONT;
    return CULL_NONE;
}

void SetCullFlip(bool flip) {
    CullMode mode = GetCullMode();
    g_cullFlip = flip;
    SetCullMode(mode);
}

bool GetCullFlip() { return g_cullFlip; }

void SetDepthFunc(CompareFunc func) { SetCompare(D3DRS_ZFUNC, func); }
CompareFunc GetDepthFunc() { return CompareFromD3D(ReadState(D3DRS_ZFUNC)); }
void SetAlphaFunc(CompareFunc func) { SetCompare(D3DRS_ALPHAFUNC, func); }
CompareFunc GetAlphaFunc() { return CompareFromD3D(ReadState(D3DRS_ALPHAFUNC)); }

void SetAlphaRef(float value) { WriteState(D3DRS_ALPHAREF, static_cast<DWORD>(value * 255.0f)); }
float GetAlphaRef() { return static_cast<float>(ReadState(D3DRS_ALPHAREF)) * (1.0f / 255.0f); }

void SetBlendFunc(BlendFactor source, BlendFactor destination) {
    WriteState(D3DRS_SRCBLEND, BlendToD3D(source));
    WriteState(D3DRS_DESTBLEND, BlendToD3D(destination));
}

void SetStencilFunc(CompareFunc func, int reference) {
    if (func >= COMPARE_COUNT) return;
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

void SetStencilOp(bool backFace, StencilOp fail, StencilOp depthFail, StencilOp pass) {
    if (fail >= STENCIL_OP_COUNT || depthFail >= STENCIL_OP_COUNT || pass >= STENCIL_OP_COUNT) return;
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

void SetProjectionMatrix(const Mat4* matrix) { SetTransform(D3DTS_PROJECTION, matrix, false); }
void GetProjectionMatrix(Mat4* out) { GetTransform(D3DTS_PROJECTION, out, false); }
void SetViewMatrix(const Mat4* matrix) { SetTransform(D3DTS_VIEW, matrix, true); }
void GetViewMatrix(Mat4* out) { GetTransform(D3DTS_VIEW, out, true); }
void SetWorldMatrix(const Mat4* matrix) { SetTransform(D3DTS_WORLD, matrix, true); }
void GetWorldMatrix(Mat4* out) { GetTransform(D3DTS_WORLD, out, true); }

void SetViewport(const Viewport* viewport) {
    IDirect3DDevice9* device = Device();
    if (!device || !viewport) return;
    D3DVIEWPORT9 d3d = {static_cast<DWORD>(viewport->x),
                        static_cast<DWORD>(viewport->y),
                        static_cast<DWORD>(viewport->width),
                        static_cast<DWORD>(viewport->height),
                        0.0f,
                        1.0f};
    device->SetViewport(&d3d);
}

void GetViewport(Viewport* out) {
    if (!out) return;
    D3DVIEWPORT9 d3d = {};
    if (IDirect3DDevice9* device = Device()) device->GetViewport(&d3d);
    out->x = static_cast<int>(d3d.X);
    out->y = static_cast<int>(d3d.Y);
    out->width = static_cast<int>(d3d.Width);
    out->height = static_cast<int>(d3d.Height);
}

void SetViewportRect(int x, int y, int width, int height) {
    Viewport viewport = {x, y, width, height};
    SetViewport(&viewport);
}

void GetViewportRect(int& x, int& y, int& width, int& height) {
    Viewport viewport;
    GetViewport(&viewport);
    x = viewport.x;
    y = viewport.y;
    width = viewport.width;
    height = viewport.height;
}

void ResetViewport() {
    if (!Device()) return;
    const Setup* setup = GetSetup();
    SetViewportRect(0, 0, static_cast<int>(setup->width), static_cast<int>(setup->height));
}

void Clear(uint32_t color, bool colorBuffer, bool depthBuffer, bool stencilBuffer, uint32_t stencilValue) {
    IDirect3DDevice9* device = Device();
    if (!IsInitialized() || !device || IsDeviceLost()) return;
    DWORD flags = 0;
    if (colorBuffer) flags |= D3DCLEAR_TARGET;
    if (depthBuffer) flags |= D3DCLEAR_ZBUFFER;
    if (stencilBuffer && HasStencil() && !DXG::TargetWithoutStencil) flags |= D3DCLEAR_STENCIL;
    if (flags) device->Clear(0, nullptr, flags, color, 1.0f, stencilValue);
}

void ResetRenderState() {
    if (!Device()) return;
    SetState(STATE_DEPTH_TEST, true);
    SetState(STATE_DEPTH_WRITE, true);
    SetState(STATE_ALPHA_BLEND, true);
    SetState(STATE_ALPHA_TEST, true);
    SetState(STATE_STENCIL_TEST, false);
    SetState(STATE_LIGHTING, false);
    SetState(STATE_WIREFRAME, false);
    SetState(STATE_COLOR_WRITE, true);
    SetCullMode(CULL_BACK);
    SetAlphaRef(0.0f);
    SetAlphaFunc(COMPARE_NOT_EQUAL);
    SetDepthFunc(COMPARE_LESS_EQUAL);
    SetBlendFunc(BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA);
    SetIdentity(D3DTS_PROJECTION);
    SetIdentity(D3DTS_VIEW);
    SetIdentity(D3DTS_WORLD);
    ResetViewport();
}

void Begin2D(int x, int y, uint32_t width, uint32_t height) {
    IDirect3DDevice9* device = Device();
    if (!device) return;
    if (width == 0 || height == 0) {
        ErrorLog << "Error: Begin2D called with a zero width or height (" << width << " x " << height << ")\n";
        return;
    }
    // Signed 64-bit sums: a rectangle far right or below cannot wrap around.
    const float l = static_cast<float>(static_cast<int64_t>(x));
    const float r = static_cast<float>(static_cast<int64_t>(x) + width);
    const float t = static_cast<float>(static_cast<int64_t>(y));
    const float b = static_cast<float>(static_cast<int64_t>(y) + height);
    D3DMATRIX projection = {};
    projection._11 = 2.0f / (r - l);
    projection._22 = 2.0f / (t - b);
    projection._33 = -1.0f;
    projection._41 = -(l + r) / (r - l);
    projection._42 = -(t + b) / (t - b);
    projection._43 = -0.0f;
    projection._44 = 1.0f;
    SetIdentity(D3DTS_WORLD);
    SetIdentity(D3DTS_VIEW);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    SetViewportRect(x, y, static_cast<int>(width), static_cast<int>(height));
}

void Begin2DFullScreen() {
    if (!Device()) return;
    const Setup* setup = GetSetup();
    Begin2D(0, 0, setup->width, setup->height);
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
