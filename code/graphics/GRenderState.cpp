// The render-state rules both back ends share: argument checks, the cull flip, the default state
// and the stencil rule of Clear.
#include "GRenderState.h"

#include "GBackEnd.h"
#include "GTransform.h"

namespace G {

namespace {
bool g_cullFlip = false;
}  // namespace

void SetState(State state, bool on) {
    if (state < STATE_COUNT) BackEnd::SetState(state, on);
}

bool GetState(State state) { return state < STATE_COUNT && BackEnd::GetState(state); }

void SetCullMode(CullMode mode) { BackEnd::SetCullMode(mode <= CULL_NONE ? mode : CULL_NONE); }

// The mode the program sees stays; only the faces the device culls change.
void SetCullFlip(bool flip) {
    CullMode mode = GetCullMode();
    g_cullFlip = flip;
    SetCullMode(mode);
}

bool GetCullFlip() { return g_cullFlip; }

void SetDepthFunc(CompareFunc func) {
    if (func < COMPARE_COUNT) BackEnd::SetDepthFunc(func);
}

void SetAlphaFunc(CompareFunc func) {
    if (func < COMPARE_COUNT) BackEnd::SetAlphaFunc(func);
}

void SetBlendFunc(BlendFactor source, BlendFactor destination) {
    BackEnd::SetBlendFunc(source < BLEND_SRC_ALPHA_SAT ? source : BLEND_SRC_ALPHA_SAT,
                          destination < BLEND_SRC_ALPHA_SAT ? destination : BLEND_SRC_ALPHA_SAT);
}

void SetStencilFunc(CompareFunc func, int reference) {
    if (func < COMPARE_COUNT) BackEnd::SetStencilFunc(func, reference);
}

void SetStencilOp(bool backFace, StencilOp fail, StencilOp depthFail, StencilOp pass) {
    if (fail < STENCIL_OP_COUNT && depthFail < STENCIL_OP_COUNT && pass < STENCIL_OP_COUNT)
        BackEnd::SetStencilOp(backFace, fail, depthFail, pass);
}

void Clear(uint32_t color, bool colorBuffer, bool depthBuffer, bool stencilBuffer, uint32_t stencilValue) {
    // A target without a stencil buffer, or a device without one, has nothing to clear there.
    const bool stencil = stencilBuffer && HasStencil() && !IsTargetWithoutStencil();
    BackEnd::Clear(color, colorBuffer, depthBuffer, stencil, stencilValue);
}

void ResetRenderState() {
    if (!IsInitialized()) return;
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
    const Mat4 identity = Mat4Identity();
    SetProjectionMatrix(&identity);
    SetViewMatrix(&identity);
    SetWorldMatrix(&identity);
    ResetViewport();
}

}  // namespace G
