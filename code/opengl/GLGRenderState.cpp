// OpenGL render states, culling, stencil, transforms, viewport with its y flip, clearing and the
// draw calls from the current buffers.
#include "GBackEnd.h"
#include "GLG.h"
#include "GLVert.h"
#include "LogFile.h"
#include "LogRepeats.h"

// glLoadMatrixf reads exactly 16 floats from m, so a Mat4 must hold nothing else.
static_assert(sizeof(Mat4) == 16 * sizeof(float), "a Mat4 is 16 floats, row by row");

namespace {

using GLG::Caps;
using GLG::ExtFuncs;

// The three matrices as their setters got them, except the view, which is kept transposed.
Mat4 g_projection = Mat4Identity();
// Stored transposed so LoadModelView multiplies without transposing it again; GetViewMatrix
// transposes it back.
Mat4 g_viewTransposed = Mat4Identity();
Mat4 g_world = Mat4Identity();

// OpenGL reads 16 floats in their stored order as columns, so T(W).T(V) arrives as V.W: the
// world transform first, then the view.
void LoadModelView() {
    Mat4 modelView;
    // Rebuilt after every world or view change; the projection matrix is loaded separately and is
    // not touched here.
    Mat4Multiply(modelView, Mat4Transpose(g_world), g_viewTransposed);
    // Each load selects its own matrix mode, because SetProjectionMatrix leaves GL_PROJECTION
    // selected.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView.m);
}

// The EXT two-sided stencil, which selects a face before each stencil call; the ATI form takes
// the face as an argument instead.
bool ExtTwoSided() { return Caps.twoSidedStencil && !Caps.atiSeparateStencil && ExtFuncs.glActiveStencilFaceEXT; }

GLenum Face(bool backFace) { return backFace ? GL_BACK : GL_FRONT; }

void SelectFace(bool backFace) {
    // Without the EXT form nothing is selected, and the getters read the single stencil state.
    if (ExtTwoSided()) ExtFuncs.glActiveStencilFaceEXT(Face(backFace));
}

GLint ReadInt(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// The back buffer height as ChangeResolution last recorded it.
int SetupHeight() { return static_cast<int>(G::GetSetup()->height); }

}  // namespace

namespace G {

namespace BackEnd {

void SetState(State state, bool on) {
    switch (state) {
        case STATE_DEPTH_WRITE:
            glDepthMask(on ? GL_TRUE : GL_FALSE);
            return;
        case STATE_COLOR_WRITE: {
            const GLboolean mask = on ? GL_TRUE : GL_FALSE;
            glColorMask(mask, mask, mask, mask);
            return;
        }
        case STATE_WIREFRAME:
            glPolygonMode(GL_FRONT_AND_BACK, on ? GL_LINE : GL_FILL);
            return;
        case STATE_TWO_SIDED_STENCIL:
            // Without the EXT form, whether it is absent or replaced by the ATI one, the call
            // changes nothing.
            if (ExtTwoSided()) {
                if (on)
                    glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
                else
                    glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
            }
            return;
        default:
            // States with no table row map to 0 and are ignored.
            if (GLenum capability = GLG::StateToGL(state)) {
                if (on)
                    glEnable(capability);
                else
                    glDisable(capability);
            }
    }
}

bool GetState(State state) {
    switch (state) {
        case STATE_COLOR_WRITE: {
            GLboolean mask[4] = {};
            glGetBooleanv(GL_COLOR_WRITEMASK, mask);
            // Only red is read; SetState writes the four channels alike.
            return mask[0] != GL_FALSE;
        }
        case STATE_WIREFRAME: {
            GLint modes[2] = {GL_FILL, GL_FILL};
            glGetIntegerv(GL_POLYGON_MODE, modes);
            // modes[1] is the back-face mode; SetState sets both faces alike.
            return modes[1] == GL_LINE;
        }
        case STATE_TWO_SIDED_STENCIL:
            // Without the EXT form the state reads as on, whatever was set.
            if (!ExtTwoSided()) return true;
            return glIsEnabled(GL_STENCIL_TEST_TWO_SIDE_EXT) != GL_FALSE;
        default: {
            GLenum capability = GLG::StateToGL(state);
            if (!capability) return false;
            GLboolean value = GL_FALSE;
            glGetBooleanv(capability, &value);
            return value != GL_FALSE;
        }
    }
}

// Back faces are the ones OpenGL culls; choosing which winding is the front picks the mode.
void SetCullMode(CullMode mode) {
    if (mode == CULL_BACK) {
        // With GetCullFlip false, CULL_BACK makes clockwise the front, so counter-clockwise
        // triangles are culled; a flip swaps both windings.
        glFrontFace(GetCullFlip() ? GL_CCW : GL_CW);
        glEnable(GL_CULL_FACE);
    } else if (mode == CULL_FRONT) {
        glFrontFace(GetCullFlip() ? GL_CW : GL_CCW);
        glEnable(GL_CULL_FACE);
    } else {
        glDisable(GL_CULL_FACE);
    }
}

void SetDepthFunc(CompareFunc func) { glDepthFunc(GLG::CompareFuncToGL(func)); }

void SetAlphaFunc(CompareFunc func) {
    GLfloat reference = 0;
    // glAlphaFunc sets the function and the reference together, so the current reference is read
    // back to keep it.
    glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    glAlphaFunc(GLG::CompareFuncToGL(func), reference);
}

void SetBlendFunc(BlendFactor source, BlendFactor destination) {
    glBlendFunc(GLG::BlendFactorToGL(source), GLG::BlendFactorToGL(destination));
}

void SetStencilFunc(CompareFunc func, int reference) {
    const GLenum gl = GLG::CompareFuncToGL(func);
    // The back face is set first and the front last, so the front stays active and the final call
    // below sets it.
    if (ExtTwoSided()) {
        ExtFuncs.glActiveStencilFaceEXT(GL_BACK);
        glStencilFunc(gl, reference, ~0u);
        ExtFuncs.glActiveStencilFaceEXT(GL_FRONT);
    }
    glStencilFunc(gl, reference, ~0u);
}

void SetStencilOp(bool backFace, StencilOp fail, StencilOp depthFail, StencilOp pass) {
    const GLenum f = GLG::StencilOpToGL(fail), d = GLG::StencilOpToGL(depthFail), p = GLG::StencilOpToGL(pass);
    // The ATI entry point takes the face directly. The EXT form selects the face only while
    // two-sided testing is on; otherwise one set of operations serves both faces.
    if (Caps.atiSeparateStencil && ExtFuncs.glStencilOpSeparateATI) {
        ExtFuncs.glStencilOpSeparateATI(Face(backFace), f, d, p);
        return;
    }
    if (ExtTwoSided() && glIsEnabled(GL_STENCIL_TEST_TWO_SIDE_EXT)) ExtFuncs.glActiveStencilFaceEXT(Face(backFace));
    glStencilOp(f, d, p);
}

void SetProjectionMatrix(const Mat4& matrix) {
    g_projection = matrix;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(g_projection.m);
}
void GetProjectionMatrix(Mat4& out) { out = g_projection; }

void SetWorldMatrix(const Mat4& matrix) {
    g_world = matrix;
    LoadModelView();
}
void GetWorldMatrix(Mat4& out) { out = g_world; }

void SetViewMatrix(const Mat4& matrix) {
    g_viewTransposed = Mat4Transpose(matrix);
    LoadModelView();
}
void GetViewMatrix(Mat4& out) { out = Mat4Transpose(g_viewTransposed); }

// OpenGL samples pixel x in the middle of the square x to x + 1.
float PixelSampleOffset() { return 0.5f; }

// The interface counts y from the top of the back buffer, OpenGL from the bottom.
void SetViewport(const Viewport& viewport) {
    // A 600-high back buffer with y 100 and height 200 gives OpenGL y 600 - 100 - 200 = 300.
    glViewport(viewport.x, SetupHeight() - viewport.y - viewport.height, viewport.width, viewport.height);
}

void GetViewport(Viewport& out) {
    GLint box[4] = {};
    glGetIntegerv(GL_VIEWPORT, box);
    out.x = box[0];
    out.width = box[2];
    out.height = box[3];
    // The same flip undone: OpenGL y 300 reads back as 100 in that example.
    out.y = SetupHeight() - box[1] - box[3];
}

void Clear(uint32_t color, bool colorBuffer, bool depthBuffer, bool stencilBuffer, uint32_t stencilValue) {
    if (!IsInitialized()) return;
    // Stale errors are drained first so the check below reports only the clear's own errors.
    GLG::ClearErrors(&RunRepeats());
    glEnable(GL_DEPTH_TEST);
    // glClear obeys the depth write mask, so writes are turned on; depth test and depth writes
    // both stay on after Clear.
    glDepthMask(GL_TRUE);
    GLbitfield mask = 0;
    if (colorBuffer) {
        const float scale = 1.0f / 255.0f;
        // Red is the low byte: 0x80FF0000 clears to red 0, green 0, blue 1 and alpha 128/255,
        // about 0.5.
        glClearColor(float(color & 0xFF) * scale, float((color >> 8) & 0xFF) * scale,
                     float((color >> 16) & 0xFF) * scale, float(color >> 24) * scale);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (depthBuffer) {
        glClearDepth(1.0);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (stencilBuffer) {
        glClearStencil(static_cast<GLint>(stencilValue));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // With no buffer requested the mask is 0 and nothing is cleared.
    glClear(mask);
    GLG::CheckErrors("Clear Screen\n", true, &RunRepeats());  // at every frame
}

}  // namespace BackEnd

CullMode GetCullMode() {
    if (!glIsEnabled(GL_CULL_FACE)) return CULL_NONE;
    const bool clockwise = ReadInt(GL_FRONT_FACE) == GL_CW;
    // The inverse of SetCullMode: a clockwise front with no flip reads as CULL_BACK.
    return clockwise != GetCullFlip() ? CULL_BACK : CULL_FRONT;
}

CompareFunc GetDepthFunc() { return GLG::CompareFuncFromGL(static_cast<GLenum>(ReadInt(GL_DEPTH_FUNC))); }
CompareFunc GetAlphaFunc() { return GLG::CompareFuncFromGL(static_cast<GLenum>(ReadInt(GL_ALPHA_TEST_FUNC))); }

// Keeps the current function and changes only the reference.
void SetAlphaRef(float value) { glAlphaFunc(static_cast<GLenum>(ReadInt(GL_ALPHA_TEST_FUNC)), value); }
float GetAlphaRef() {
    GLfloat reference = 0;
    glGetFloatv(GL_ALPHA_TEST_REF, &reference);
    return reference;
}

// Reports the face the last stencil call left active.
CompareFunc GetStencilFunc(bool) { return GLG::CompareFuncFromGL(static_cast<GLenum>(ReadInt(GL_STENCIL_FUNC))); }

int GetStencilRef(bool backFace) {
    // The selected face stays active afterwards, and later stencil getters and setters see it.
    SelectFace(backFace);
    return ReadInt(GL_STENCIL_REF);
}

StencilOp GetStencilFailOp(bool backFace) {
    SelectFace(backFace);
    return GLG::StencilOpFromGL(static_cast<GLenum>(ReadInt(GL_STENCIL_FAIL)));
}
StencilOp GetStencilDepthFailOp(bool backFace) {
    SelectFace(backFace);
    return GLG::StencilOpFromGL(static_cast<GLenum>(ReadInt(GL_STENCIL_PASS_DEPTH_FAIL)));
}
StencilOp GetStencilPassOp(bool backFace) {
    SelectFace(backFace);
    return GLG::StencilOpFromGL(static_cast<GLenum>(ReadInt(GL_STENCIL_PASS_DEPTH_PASS)));
}

void RenderTris(int triangleCount, int firstVertex) {
    if (!VertexBuffer::GetCurrent()) {
        ErrorLog << "Error: Call to RenderTris, but no vertex buffer is set.\n";
        return;
    }
    // Three vertices per triangle starting at firstVertex: 2 triangles from 6 draw vertices 6 to
    // 11.
    glDrawArrays(GL_TRIANGLES, firstVertex, 3 * triangleCount);
}

void RenderIndTris(int triangleCount) {
    if (!VertexBuffer::GetCurrent()) {
        ErrorLog << "Error: Call to RenderIndTris, but no vertex buffer is set.\n";
        return;
    }
    IndexBuffer* indices = IndexBuffer::GetCurrent();
    const IndexBufferData* record = indices ? indices->GetData() : nullptr;
    if (!record || !record->api) {
        ErrorLog << "Error: Call to RenderIndTris, but no index buffer is set.\n";
        return;
    }
    // Immediate mode and locks move the element-array binding; drawing with binding 0 would read
    // indices from address 0.
    ExtFuncs.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, record->api->name);
    // Reads 16-bit indices from offset 0 of the bound index buffer, three per triangle.
    glDrawElements(GL_TRIANGLES, 3 * triangleCount, GL_UNSIGNED_SHORT, nullptr);
}

void RenderLines(int lineCount) {
    if (!VertexBuffer::GetCurrent()) {
        ErrorLog << "Error: Call to RenderLines, but no vertex buffer is set.\n";
        return;
    }
    // Starts at vertex 0, with two vertices per line.
    glDrawArrays(GL_LINES, 0, 2 * lineCount);
}

void RenderPoints(int pointCount) {
    if (!VertexBuffer::GetCurrent()) {
        ErrorLog << "Error: Call to RenderPoints, but no vertex buffer is set.\n";
        return;
    }
    glDrawArrays(GL_POINTS, 0, pointCount);
}

}  // namespace G
