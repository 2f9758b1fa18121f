// Neutral render states: switchable states, test functions, stencil, blending, culling, clearing.
#pragma once
#include <cstdint>

namespace G {

// The numbers are shared by both back ends; each back end maps them through a table.
enum State : uint32_t {
    STATE_DEPTH_TEST = 0,
    STATE_DEPTH_WRITE = 1,
    STATE_ALPHA_BLEND = 2,
    STATE_ALPHA_TEST = 3,
    STATE_STENCIL_TEST = 4,
    STATE_LIGHTING = 5,
    STATE_WIREFRAME = 6,
    STATE_COLOR_WRITE = 7,
    STATE_TWO_SIDED_STENCIL = 8,
    STATE_COUNT = 9
};

enum CompareFunc : uint32_t {
    COMPARE_NEVER = 0,
    COMPARE_ALWAYS = 1,
    COMPARE_EQUAL = 2,
    COMPARE_NOT_EQUAL = 3,
    COMPARE_LESS = 4,
    COMPARE_LESS_EQUAL = 5,
    COMPARE_GREATER = 6,
    COMPARE_GREATER_EQUAL = 7,
    COMPARE_COUNT = 8
};

enum StencilOp : uint32_t {
    STENCIL_KEEP = 0,
    STENCIL_ZERO = 1,
    STENCIL_REPLACE = 2,
    STENCIL_INCR_SAT = 3,
    STENCIL_INCR_WRAP = 4,
    STENCIL_DECR_SAT = 5,
    STENCIL_DECR_WRAP = 6,
    STENCIL_INVERT = 7,
    STENCIL_OP_COUNT = 8
};

// Any value above BLEND_INV_DEST_COLOR means "source alpha, saturated".
enum BlendFactor : uint32_t {
    BLEND_ZERO = 0,
    BLEND_ONE = 1,
    BLEND_SRC_COLOR = 2,
    BLEND_INV_SRC_COLOR = 3,
    BLEND_SRC_ALPHA = 4,
    BLEND_INV_SRC_ALPHA = 5,
    BLEND_DEST_ALPHA = 6,
    BLEND_INV_DEST_ALPHA = 7,
    BLEND_DEST_COLOR = 8,
    BLEND_INV_DEST_COLOR = 9,
    BLEND_SRC_ALPHA_SAT = 10
};

// Any other value means no culling.
enum CullMode : uint32_t { CULL_BACK = 0, CULL_FRONT = 1, CULL_NONE = 2 };

void SetState(State state, bool on);
bool GetState(State state);

void SetCullMode(CullMode mode);
CullMode GetCullMode();
// Exchanges front and back for the device without changing the mode the program sees.
void SetCullFlip(bool flip);
bool GetCullFlip();

void SetDepthFunc(CompareFunc func);
CompareFunc GetDepthFunc();
void SetAlphaFunc(CompareFunc func);
CompareFunc GetAlphaFunc();
void SetAlphaRef(float value);  // 0..1
float GetAlphaRef();
void SetBlendFunc(BlendFactor source, BlendFactor destination);

// One function for both faces; the masks are left alone.
void SetStencilFunc(CompareFunc func, int reference);
CompareFunc GetStencilFunc(bool backFace);
int GetStencilRef(bool backFace);
void SetStencilOp(bool backFace, StencilOp fail, StencilOp depthFail, StencilOp pass);
StencilOp GetStencilFailOp(bool backFace);
StencilOp GetStencilDepthFailOp(bool backFace);
StencilOp GetStencilPassOp(bool backFace);

// Clears the chosen buffers of the whole target; colour is packed (alpha in bits 24-31).
// Does nothing unless started and not lost.
void Clear(uint32_t color, bool colorBuffer, bool depthBuffer, bool stencilBuffer, uint32_t stencilValue);

// The default render state (also applied after every device reset).
void ResetRenderState();

}  // namespace G
