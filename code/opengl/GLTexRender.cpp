// OpenGL render textures on framebuffer objects: a colour texture (2D or cube) and a depth
// renderbuffer, drawn into between BeginRender and EndRender and then sampled like a texture.
#include <cstdint>

#include "CMemMan.h"
#include "GBackEnd.h"
#include "GLG.h"
#include "GLTexture.h"
#include "GRenderTexture.h"
#include "GTransform.h"
#include "GViewport.h"
#include "LogFile.h"

// Back-end state of a render texture: the GL names of its framebuffer, colour texture and depth
// renderbuffer, its texture target and its cube and drawing flags.
struct SRendTex_API_Data {
    uint32_t framebuffer = 0;
    uint32_t color = 0;         // the colour texture
    uint32_t depth = 0;         // the depth renderbuffer
    uint32_t secondBuffer = 0;  // never made; deleted when set
    uint32_t target = GL_TEXTURE_2D;
    uint8_t cube = 0;
    // Set by BeginRender and cleared by EndRender. While it is set, Set refuses to bind the
    // texture, and BeginRender does not bind the framebuffer again.
    uint8_t rendering = 0;
};

namespace {

using GLG::Caps;
using GLG::ExtFuncs;

// Dropped from later revisions of the extension (and so from glext.h); early drivers report it.
constexpr GLenum kIncompleteDuplicateAttachment = 0x8CD8;

// Turns an incompleteness status into a log line; any status not listed gets the default text.
const char* FramebufferReason(GLenum status) {
    switch (status) {
        case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT_EXT:
            return "  -incomplete attachment.\n";
        case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT:
            return "  -missing attachment.\n";
        case kIncompleteDuplicateAttachment:
            return "  -duplicate attachment.\n";
        case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
            return "  -dimensions problem.\n";
        case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
            return "  -format error.\n";
        case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER_EXT:
            return "  -draw buffer... something.\n";
        case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER_EXT:
            return "  -read buffer error\n";
        case GL_FRAMEBUFFER_UNSUPPORTED_EXT:
            return "  -not supported.\n";
        default:
            return "  -This error is impossible.\n";
    }
}

// One completeness check; a failure is logged with its reason.
bool Complete() {
    // Checks whichever framebuffer is bound, so the render texture's framebuffer must be bound
    // before the call.
    const GLenum status = ExtFuncs.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT) return true;
    ErrorLog << "erp: RenderTexture's framebuffer is not complete.\n" << FramebufferReason(status);
    return false;
}

// Binds the renderbuffer, sizes it and attaches it as depth to the bound framebuffer; it stays
// bound afterwards.
void AttachDepth(uint32_t renderbuffer, GLenum format, GLsizei width, GLsizei height) {
    ExtFuncs.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
    ExtFuncs.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, width, height);
    ExtFuncs.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                          renderbuffer);
}

// Uses GL_CLAMP_TO_EDGE when Caps.borderClamp is set and GL_CLAMP otherwise. The R wrap is set as
// well, which matters for cube maps.
void SetClampedLinear(GLenum target) {
    const GLint clamp = Caps.borderClamp ? GL_CLAMP_TO_EDGE : GL_CLAMP;
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, clamp);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, clamp);
    glTexParameteri(target, GL_TEXTURE_WRAP_R_EXT, clamp);
}

// The direction and up vector of one cube face view; negateRight is passed on to Mat4MakeLookAt.
struct CubeView {
    float direction[3];
    float up[3];
    bool negateRight;
};
// Indexed by the interface's face number (+X, -X, +Y, -Y, -Z, +Z); every face negates up.
constexpr CubeView kCubeViews[6] = {
    {{1, 0, 0}, {0, 1, 0}, false},  {{-1, 0, 0}, {0, -1, 0}, true}, {{0, 1, 0}, {0, 0, 1}, true},
    {{0, -1, 0}, {0, 0, -1}, true}, {{0, 0, -1}, {0, 1, 0}, false}, {{0, 0, 1}, {0, 1, 0}, false},
};

}  // namespace

namespace G {

RenderTexture::RenderTexture() {}

// Fails with nothing allocated when framebuffer objects are missing, or when a cube is not square.
// After the colour and 24-bit depth are attached, the fallbacks are 16-bit depth and then, if
// stencil was asked for, clearing the stencil attachment. Each success path unbinds the
// framebuffer and returns true.
bool RenderTexture::Create(uint32_t width, uint32_t height, bool cube, bool stencil) {
    if (!Caps.framebufferObjects) {
        SRFree();
        return false;
    }
    if (cube && width != height) {
        SRFree();
        ErrorLog << "RenderTexture::Create: Cube maps must have the same width as height.\n";
        return false;
    }
    // Unit 0 is made active so that the texture binds below act on unit 0.
    GLG::ActiveTexture(GL_TEXTURE0_ARB);
    SRAlloc();
    m_data->width = width;
    m_data->height = height;
    m_data->cube = cube ? 1 : 0;
    m_data->clearStencil = 0;
    m_data->api = new2(SRendTex_API_Data, SRendTex_API_Data);
    SRendTex_API_Data* api = m_data->api;
    api->cube = cube ? 1 : 0;

    GLG::ClearErrors();
    ExtFuncs.glGenFramebuffersEXT(1, &api->framebuffer);
    glGenTextures(1, &api->color);
    ExtFuncs.glGenRenderbuffersEXT(1, &api->depth);
    api->target = cube ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D;
    // Both targets are cleared on unit 0 before the new texture is bound; the cube target only
    // with cube map support.
    glBindTexture(GL_TEXTURE_2D, 0);
    if (Caps.cubeMaps) glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
    glBindTexture(api->target, api->color);

    const GLsizei w = GLsizei(width), h = GLsizei(height);
    if (cube) {
        // All six faces get storage, since BeginRender may attach any face. The +X face is
        // attached now so that completeness can be checked.
        for (int face = 0; face < 6; ++face)
            glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, 4, w, h, 0, GL_RGBA, GL_INT, nullptr);
        SetClampedLinear(GL_TEXTURE_CUBE_MAP_ARB);
        glBindTexture(GL_TEXTURE_CUBE_MAP_ARB, 0);
        ExtFuncs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, api->framebuffer);
        ExtFuncs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                           GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, api->color, 0);
    } else {
        // The 2D texture is RGB8 without alpha; only the filters are set, so the wrap modes keep
        // their defaults.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_RGB, GL_INT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
        ExtFuncs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, api->framebuffer);
        ExtFuncs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, api->color, 0);
    }
    AttachDepth(api->depth, GL_DEPTH_COMPONENT24, w, h);

    bool complete = Complete();
    if (!complete) {
        ErrorLog << "  -trying again with 16bpp depth buffer...\n";
        GLG::CheckErrors("RenderTexture Create failure:\n", true);
        AttachDepth(api->depth, GL_DEPTH_COMPONENT16, w, h);
        complete = Complete();
        if (!complete && stencil) {
            ErrorLog << "  -trying again with no stencil buffer...\n";
            GLG::CheckErrors("RenderTexture Create failure:\n", true);
            ExtFuncs.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                                  0);
            // On this path clearStencil stays 0, so each Set calls SetTargetWithoutStencil(true).
            if (Complete()) {
                ExtFuncs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
                GLG::CheckErrors("RenderTexture Create:\n", true);
                return true;
            }
        }
    }
    if (complete) {
        m_data->clearStencil = 1;
        ExtFuncs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        GLG::CheckErrors("RenderTexture Create:\n", true);
        return true;
    }
    // Free releases the GL names and the record; the framebuffer is then unbound so drawing goes
    // back to the window.
    Free();
    ExtFuncs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    ErrorLog << "  -giving up on render-to-texture creation.\n";
    GLG::CheckErrors("RenderTexture Create failure:\n", true);
    return false;
}

// Returns false without framebuffer support or a record, and for a cube face outside 0 to 5. While
// already rendering, the framebuffer is not bound again, so a cube can move from face to face
// without EndRender. The viewport defaults to the whole texture.
bool RenderTexture::BeginRender(bool setProjection, float nearZ, float farZ, const Viewport* viewport, int face) {
    if (!Caps.framebufferObjects || !m_data || !m_data->api) return false;
    SRendTex_API_Data* api = m_data->api;
    if (api->cube && (face < 0 || face > 5)) {
        ErrorLog << "RenderTexture::BeginRender - cube face " << face << " is not one of 0 to 5.\n";
        return false;
    }
    // The interface numbers -Z before +Z; OpenGL's faces run +X, -X, +Y, -Y, +Z, -Z.
    if (face == 4)
        face = 5;
    else if (face == 5)
        face = 4;
    // Cube faces draw with culling flipped; EndRender turns it back.
    if (api->cube) SetCullFlip(true);

    GLG::ClearErrors();
    if (!api->rendering) {
        GLG::ActiveTexture(GL_TEXTURE0_ARB);
        glBindTexture(api->target, 0);
        ExtFuncs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, api->framebuffer);
    }
    // Interface face 4 (-Z) becomes 5, so it attaches GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + 5, the
    // -Z face.
    if (api->cube)
        ExtFuncs.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                           GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, api->color, 0);
    Viewport rect = {0, 0, int(m_data->width), int(m_data->height)};
    if (viewport) rect = *viewport;
    glViewport(rect.x, rect.y, rect.width, rect.height);
    if (setProjection) {
        Mat4 projection;
        // 90 degrees for a cube face and 45 for a flat texture. The aspect is height over width,
        // so 512 wide by 256 high gives 0.5.
        Mat4Perspective(projection, api->cube ? 3.14159265f * 0.5f : 3.14159265f * 0.25f,
                        float(rect.height) / float(rect.width), nearZ, farZ);
        SetProjectionMatrix(&projection);
    }
    GLG::CheckErrors("RenderTexture::BeginRender:\n", true);
    api->rendering = 1;
    return true;
}

// Goes back to the default framebuffer and resets the cull flip and stencil flag even when no
// render was begun.
void RenderTexture::EndRender() {
    if (!Caps.framebufferObjects) return;
    ExtFuncs.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (m_data && m_data->api) m_data->api->rendering = 0;
    SetCullFlip(false);
    SetTargetWithoutStencil(false);
}

// Binds the colour texture to the stage. With no record the stage is unset instead, and while
// rendering into it nothing is bound.
void RenderTexture::Set(int stage) const {
    if (!Caps.framebufferObjects) return;
    if (!m_data || !m_data->api) {
        Texture::Unset(stage);
        return;
    }
    if (m_data->api->rendering) {
        ErrorLog << "Can't Set() a texture that is being rendered to.\n";
        return;
    }
    if (!GLG::CheckStage(stage)) return;
    GLG::EnableStageTarget(stage, m_data->api->target, m_data->api->color);
    // A target without a cleared stencil marks the frame as having none; EndRender resets the
    // flag.
    if (!m_data->clearStencil) SetTargetWithoutStencil(true);
}

// Looks one unit from position along the face's direction. A face outside 0 to 5 is logged and
// gives the identity.
Mat4 RenderTexture::GetCubeFaceViewMatrix(int face, const Vector3& position) {
    if (face < 0 || face > 5) {
        ErrorLog << "Error: cube face " << face << " is not one of 0 to 5; its view is the identity.\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
        return Mat4Identity();
    }
    const CubeView& view = kCubeViews[face];
    const Vector3 target(position.x + view.direction[0], position.y + view.direction[1],
                         position.z + view.direction[2]);
    return Mat4MakeLookAt(position, target, Vector3(view.up[0], view.up[1], view.up[2]), true, view.negateRight);
}

// Ends drawing first when it is in progress. GL names are deleted only with an initialized context
// and a loaded delete entry point, but they are zeroed and the record is freed in every case.
void RenderTexture::SRFreeData() {
    if (!m_data || !m_data->api) return;
    SRendTex_API_Data* api = m_data->api;
    // A target let go while drawing into it would leave drawing aimed at a deleted framebuffer.
    if (api->rendering && IsInitialized()) EndRender();
    if (IsInitialized() && ExtFuncs.glDeleteFramebuffersEXT) {
        if (api->framebuffer) ExtFuncs.glDeleteFramebuffersEXT(1, &api->framebuffer);
        if (api->depth) ExtFuncs.glDeleteRenderbuffersEXT(1, &api->depth);
        if (api->secondBuffer) ExtFuncs.glDeleteRenderbuffersEXT(1, &api->secondBuffer);
        if (api->color) glDeleteTextures(1, &api->color);
    }
    api->framebuffer = api->depth = api->secondBuffer = api->color = 0;
    delete2(api);
    m_data->api = nullptr;
}

}  // namespace G
