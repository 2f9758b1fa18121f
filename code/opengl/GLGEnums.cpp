// Tables from the neutral render-state enumerations to OpenGL values and back.
#include "GLG.h"

namespace GLG {

namespace {

// Indexed by G::State; wireframe, colour write and two-sided stencil are set by their own calls.
constexpr GLenum kStates[] = {GL_DEPTH_TEST, GL_DEPTH_WRITEMASK, GL_BLEND, GL_ALPHA_TEST, GL_STENCIL_TEST, GL_LIGHTING};

// Indexed by G::CompareFunc.
constexpr GLenum kCompare[] = {GL_NEVER, GL_ALWAYS, GL_EQUAL, GL_NOTEQUAL, GL_LESS, GL_LEQUAL, GL_GREATER, GL_GEQUAL};
static_assert(sizeof kCompare / sizeof kCompare[0] == G::COMPARE_COUNT, "one row per G::CompareFunc");

// Indexed by G::StencilOp: the neutral "increment" and "decrement" saturate, the wrapping ones
// come from GL_EXT_stencil_wrap.
constexpr GLenum kStencilOps[] = {GL_KEEP,          GL_ZERO, GL_REPLACE,       GL_INCR,
                                  GL_INCR_WRAP_EXT, GL_DECR, GL_DECR_WRAP_EXT, GL_INVERT};
static_assert(sizeof kStencilOps / sizeof kStencilOps[0] == G::STENCIL_OP_COUNT, "one row per G::StencilOp");

// Indexed by G::BlendFactor; anything past the table is source alpha, saturated.
constexpr GLenum kBlend[] = {GL_ZERO,      GL_ONE,
                             GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                             GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                             GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
                             GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR};
static_assert(sizeof kBlend / sizeof kBlend[0] == G::BLEND_SRC_ALPHA_SAT, "one row per blend factor below 10");

template <size_t N>
uint32_t RowOf(const GLenum (&table)[N], GLenum value) {
    for (uint32_t i = 0; i < N; ++i)
        if (table[i] == value) return i;
    return 7;
}

}  // namespace

GLenum StateToGL(G::State state) { return state < sizeof kStates / sizeof kStates[0] ? kStates[state] : 0; }

// Values past the tables never reach OpenGL (the setters refuse them); the first row keeps reads in bounds.
GLenum CompareFuncToGL(G::CompareFunc func) { return func < G::COMPARE_COUNT ? kCompare[func] : kCompare[0]; }
G::CompareFunc CompareFuncFromGL(GLenum value) { return static_cast<G::CompareFunc>(RowOf(kCompare, value)); }
GLenum StencilOpToGL(G::StencilOp op) { return op < G::STENCIL_OP_COUNT ? kStencilOps[op] : kStencilOps[0]; }
G::StencilOp StencilOpFromGL(GLenum value) { return static_cast<G::StencilOp>(RowOf(kStencilOps, value)); }

GLenum BlendFactorToGL(G::BlendFactor factor) {
    return factor < sizeof kBlend / sizeof kBlend[0] ? kBlend[factor] : GL_SRC_ALPHA_SATURATE;
}

}  // namespace GLG
