// OpenGL textures and render textures in a real context: the type table, colour key, 8-bit alpha
// textures, refusals, cube face uploads, 3D textures, stages, and framebuffer targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "GBackEnd.h"
#include "GLFixture.h"
#include "GLTexture.h"
#include "GRenderTexture.h"
#include "GTexture.h"
#include "GViewport.h"
#include "ImageFixtures.h"
#include "ImageLoader.h"
#include "LogFile.h"
#include "TestFiles.h"

namespace {

using testfiles::LogWatch;

// GLFixture supplies the live context; the image loader is started once for the whole suite and
// shut down after its last test.
class GLTextures : public GLFixture {
protected:
    static void SetUpTestSuite() { ImageLoaderInit(); }
    static void TearDownTestSuite() { ImageLoaderShutdown(); }

    // Level 0 of the texture as its 32-bit texels (0xAARRGGBB) or its alpha bytes.
    static std::vector<uint32_t> Texels(GLenum target, GLuint name, GLenum face, size_t count) {
        // count must cover the whole level, since glGetTexImage writes all of it into the buffer.
        std::vector<uint32_t> texels(count);
        glBindTexture(target, name);
        // Alignment 1 packs rows tight, so the buffer holds width times height texels with no row
        // padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // face names the image to read and can differ from the bound target: a cube map binds
        // GL_TEXTURE_CUBE_MAP_ARB but is read one face enum at a time.
        glGetTexImage(face, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }
    // One byte per texel; with the default alignment of 4, a row whose width is not a multiple of
    // 4 would be padded, hence the same pack setting here.
    static std::vector<uint8_t> Alphas(GLuint name, size_t count) {
        std::vector<uint8_t> alphas(count);
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_UNSIGNED_BYTE, alphas.data());
        return alphas;
    }
};

// The 64 by 32 image has its first 8 columns opaque black. LoadCC turns the file into an RGBA
// texture in which those texels become 0, alpha included, while the rest keep their colour.
TEST_F(GLTextures, ColourKeyedImageBecomesRgbaWithOpaqueBlackCleared) {
    const std::string file = imagefix::WriteBmp24(
        "key64x32.bmp", 64, 32, [](uint32_t x, uint32_t) { return x < 8 ? 0xFF000000u : 0xFF336699u; });
    G::Texture keyed;
    ASSERT_TRUE(keyed.LoadCC(file));
    const G::TextureData* record = keyed.GetData();
    EXPECT_EQ(record->type, G::TEXTYPE_RGBA);
    EXPECT_EQ(record->api->internalFormat, GLenum(GL_RGBA));
    EXPECT_EQ(record->api->sourceFormat, GLenum(GL_BGRA_EXT));
    EXPECT_EQ(record->fileName, file);
    std::vector<uint32_t> texels = Texels(GL_TEXTURE_2D, record->api->name, GL_TEXTURE_2D, 64 * 32);
    // Texel 64*31+7 is column 7 of the last row, the last keyed column; texel 8 is the first
    // unkeyed texel of row 0.
    EXPECT_EQ(texels[0], 0u);
    EXPECT_EQ(texels[64 * 31 + 7], 0u);
    EXPECT_EQ(texels[8], 0xFF336699u);
    // Clamped in U and V after a keyed load.
    EXPECT_EQ(gltest::Int(GL_TEXTURE_BINDING_2D), GLint(record->api->name));
    GLint wrap = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

    // Without the key the same image is an RGB texture; the same name shares the record.
    G::Texture plain;
    ASSERT_TRUE(plain.Load(imagefix::WriteBmp24("plain.bmp", 16, 16, imagefix::Solid(0xFF000000u)), G::TEXTYPE_FILE,
                           false, false));
    EXPECT_EQ(plain.GetData()->type, G::TEXTYPE_RGB);
    EXPECT_EQ(plain.GetData()->api->internalFormat, GLenum(GL_RGB));
    G::Texture again;
    // The same file, reached through Folder() with its name in capitals, gives back the very
    // record of plain. Names are matched regardless of case, and the record is shared rather than
    // loaded again.
    ASSERT_TRUE(again.Load(imagefix::Folder() + "PLAIN.BMP", G::TEXTYPE_FILE, false, false));
    EXPECT_EQ(again.GetData(), plain.GetData());
}

// Each 8-bit index becomes the alpha of its texel. The pixel at (x, y) holds x*16+y and lands at
// alphas[y*16+x], so the last texel, at x 15 and y 15, holds 240+15.
TEST_F(GLTextures, EightBitImageBecomesAnAlphaTextureOfItsIndices) {
    const std::string file =
        imagefix::WriteBmp8("index16.bmp", 16, 16, [](uint32_t x, uint32_t y) { return uint8_t(x * 16 + y); });
    G::Texture texture;
    ASSERT_TRUE(texture.Load(file, G::TEXTYPE_FILE, false, false));
    EXPECT_EQ(texture.GetData()->type, G::TEXTYPE_ALPHA);
    std::vector<uint8_t> alphas = Alphas(texture.GetData()->api->name, 256);
    EXPECT_EQ(alphas[0], 0);
    EXPECT_EQ(alphas[1], 16);      // x 1, y 0
    EXPECT_EQ(alphas[16 * 2], 2);  // x 0, y 2
    EXPECT_EQ(alphas[255], 255);

    LogWatch errors;
    G::Texture keyed;
    // A colour key on an 8-bit image is only warned about: the load still succeeds, and the
    // indices (all 7 here) come through as alpha.
    ASSERT_TRUE(keyed.LoadCC(imagefix::WriteBmp8("index16b.bmp", 16, 16, [](uint32_t, uint32_t) { return 7; })));
    // The path in the message uses a backslash.
    EXPECT_TRUE(errors.Has("8bpp images can't have a color key applied... ignoring it on: texfix\\index16b.bmp\n"));
    EXPECT_EQ(Alphas(keyed.GetData()->api->name, 256)[100], 7);
}

// Each refusal returns false and logs its own reason; none of them may leave a GL error behind, as
// the last line checks.
TEST_F(GLTextures, RefusalsAndTheirMessages) {
    LogWatch errors;
    G::Texture texture;
    EXPECT_FALSE(texture.Load(imagefix::WritePngRgba("odd.png", 100, 64, imagefix::Solid(0xFFFFFFFFu)), G::TEXTYPE_FILE,
                              false, false));
    EXPECT_TRUE(
        errors.Has("Unable to load image \"texfix\\odd.png\"\n  -dimensions must be powers of 2\n"
                   "  -call stack:\n"));
    // A failed load leaves the handle without a record.
    EXPECT_EQ(texture.GetData(), nullptr);
    // The name is that of the earlier file, but the FREE type is refused on its own.
    EXPECT_FALSE(texture.Load("texfix\\odd.png", G::TEXTYPE_FREE, false, false));
    EXPECT_TRUE(errors.Has("Error: attempt to load texture of type FREE\n  -call stack:\n"));
    EXPECT_FALSE(texture.Create(24, 16, G::TEXTYPE_RGBA, 1, false));
    EXPECT_TRUE(errors.Has("Cannot create texture:\n  -dimensions must be powers of 2\n"));
    // All three types take the path that says a texture of that type can only be loaded.
    for (G::TextureType type : {G::TEXTYPE_FREE, G::TEXTYPE_FILE, G::TextureType(6)}) {
        EXPECT_FALSE(texture.Create(16, 16, type, 1, false)) << type;
        EXPECT_TRUE(errors.Has("can't be created, only loaded\n")) << type;
    }
    EXPECT_FALSE(texture.Create(8, 16, G::TEXTYPE_CUBE, 1, false));
    EXPECT_TRUE(errors.Has("Cube maps can't have non-square sides...\n"));
    EXPECT_FALSE(texture.Create(8, 8, G::TEXTYPE_CUBE, 2, false));
    EXPECT_TRUE(errors.Has("You can't make 3D mip maps...\n"));
    // Twice the driver's largest side, so the size check refuses it.
    const uint32_t tooBig = uint32_t(gltest::Int(GL_MAX_TEXTURE_SIZE)) * 2;
    EXPECT_FALSE(texture.Create(tooBig, 16, G::TEXTYPE_RGBA, 1, false));
    EXPECT_TRUE(errors.Has("is larger than the video card takes\n"));

    G::Texture empty;
    // This handle has no record: Set, SetWrap and a lock each log a message instead.
    empty.Set(0);
    EXPECT_TRUE(errors.Has("Attempt to Set a texture that dosen't exist.\n"));
    empty.SetWrap(true, true, true);
    EXPECT_TRUE(errors.Has("SetWrapFilter cannot execute: texture not created?\n"));
    {
        G::TextureLock lock(&empty, false, true);
        // The pointer is non-null on purpose, so the test can see the failed GetData write null
        // back.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_FALSE(lock.GetData(&bits, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(bits, nullptr);
    }
    EXPECT_TRUE(errors.Has("Warning: attempt to lock a non-allocated texture.\n"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// For an 8 by 8 face of 32-bit texels the pitch is 8*4 = 32 bytes and a face is 32*8 = 256 bytes,
// so face f starts at byte f*256 of api->copy. The faces reach GL when the lock is released, which
// is why the texels are read only after the inner scope ends.
TEST_F(GLTextures, CubeLockUploadsOnlyTheFacesHandedOut) {
    G::Texture cube;
    ASSERT_TRUE(cube.Create(8, 8, G::TEXTYPE_CUBE, 1, false));
    const STex_API_Data* api = cube.GetData()->api;
    EXPECT_EQ(api->target, GLenum(GL_TEXTURE_CUBE_MAP_ARB));
    {
        G::TextureLock lock(&cube, false, true);
        for (int face : {0, 3}) {
            void* bits = nullptr;
            uint32_t pitch = 0, bitsPerPixel = 0, width = 0, height = 0;
            ASSERT_TRUE(lock.GetCubeFaceData(face, &bits, &pitch, &bitsPerPixel, &width, &height));
            EXPECT_EQ(pitch, 32u);
            EXPECT_EQ(bitsPerPixel, 32u);
            EXPECT_EQ(static_cast<uint8_t*>(bits) - reinterpret_cast<uint8_t*>(api->copy), face * 256);
            for (int i = 0; i < 64; ++i) static_cast<uint32_t*>(bits)[i] = face == 0 ? 0xFF0000FFu : 0xFF00FF00u;
        }
        LogWatch errors;
        void* bits = nullptr;
        // Face 6 is refused with a message and no data, so the other out-pointers may be null
        // here.
        EXPECT_FALSE(lock.GetCubeFaceData(6, &bits, nullptr, nullptr, nullptr, nullptr));
        EXPECT_TRUE(errors.Has("Error: cube face 6 is not one of 0 to 5.\n"));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // Face 0 comes back as positive X and face 3 as negative Y, following the order of GL's cube
    // face enums; texel 10 is just one texel inside the face.
    EXPECT_EQ(Texels(GL_TEXTURE_CUBE_MAP_ARB, api->name, GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, 64)[10], 0xFF0000FFu);
    EXPECT_EQ(Texels(GL_TEXTURE_CUBE_MAP_ARB, api->name, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, 64)[10], 0xFF00FF00u);
    // Face 3 came from byte 768 of the copy.
    EXPECT_EQ(api->copy[768 / 4], 0xFF00FF00u);

    // A 2D texture's copy holds one face: no face of it is handed out.
    G::Texture flat;
    ASSERT_TRUE(flat.Create(8, 8, G::TEXTYPE_RGBA, 1, false));
    G::TextureLock lock(&flat, false, true);
    void* bits = nullptr;
    EXPECT_FALSE(lock.GetCubeFaceData(3, &bits, nullptr, nullptr, nullptr, nullptr));
}

// Asking for mipmaps on a texture of depth 2 only warns. The texture is made unmipmapped, with the
// 3D target and a plain linear min filter, whereas a 2D texture with the same request gets
// mipmapped set and a mipmap min filter.
TEST_F(GLTextures, ThreeDimensionalTexturesAreNeverMipmapped) {
    LogWatch errors;
    G::Texture volume;
    ASSERT_TRUE(volume.Create(4, 4, G::TEXTYPE_RGBA, 2, true));
    EXPECT_TRUE(errors.Has("warning: 3D textures can't be mipmapped, but was requested (no plans to implement).\n"));
    EXPECT_EQ(volume.GetData()->mipmapped, 0);
    EXPECT_EQ(volume.GetData()->api->target, GLenum(GL_TEXTURE_3D_EXT));
    {
        G::TextureLock lock(&volume, false, true);
        void* bits = nullptr;
        uint32_t pitch = 0, slice = 0, bpp = 0, w = 0, h = 0, d = 0;
        ASSERT_TRUE(lock.GetData(&bits, &pitch, &slice, &bpp, &w, &h, &d));
        // 4 texels of 4 bytes give a pitch of 16, and 4 rows give a slice of 16*4 = 64 bytes. 32
        // texels fill both slices, the first 16 being slice 0.
        EXPECT_EQ(pitch, 16u);
        EXPECT_EQ(slice, 64u);
        EXPECT_EQ(d, 2u);
        for (int i = 0; i < 32; ++i) static_cast<uint32_t*>(bits)[i] = i < 16 ? 0xFF112233u : 0xFF445566u;
    }
    std::vector<uint32_t> texels(32);
    // Rows of 16 bytes already meet the default pack alignment of 4, so this read needs no
    // alignment change.
    glBindTexture(GL_TEXTURE_3D_EXT, volume.GetData()->api->name);
    glGetTexImage(GL_TEXTURE_3D_EXT, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels[0], 0xFF112233u);
    EXPECT_EQ(texels[31], 0xFF445566u);
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_3D_EXT, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR);

    G::Texture mipmapped;
    ASSERT_TRUE(mipmapped.Create(16, 16, G::TEXTYPE_RGB, 1, true));
    EXPECT_EQ(mipmapped.GetData()->mipmapped, 1);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
}

// Set records in StageTargets which target a stage has enabled. When a texture of another target
// is set there, Set disables the old target before enabling its own; only stage 0 enables
// anything.
TEST_F(GLTextures, StagesEnableTheirTargetAndRefuseStageEight) {
    G::Texture texture;
    ASSERT_TRUE(texture.Create(4, 4, G::TEXTYPE_RGBA, 1, false));
    texture.Set(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));  // disabling the never-enabled 1D target is no error
    EXPECT_EQ(gltest::Int(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE0_ARB);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(GLG::StageTargets[0], GLenum(GL_TEXTURE_2D));
    G::Texture cube;
    ASSERT_TRUE(cube.Create(4, 4, G::TEXTYPE_CUBE, 1, false));
    cube.Set(0);
    // The cube's Set turned off the 2D target that stage 0 had on.
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    G::Texture::Unset(0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));

    // Stages 1 to 7 hold their texture for shaders and keep fixed-function texturing off.
    texture.Set(1);
    // Stage 1 is made the active unit and the texture is bound there, but GL_TEXTURE_2D stays
    // disabled.
    EXPECT_EQ(gltest::Int(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
    EXPECT_EQ(gltest::Int(GL_TEXTURE_BINDING_2D), GLint(texture.GetData()->api->name));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    cube.Set(1);
    EXPECT_EQ(gltest::Int(GL_TEXTURE_BINDING_CUBE_MAP_ARB), GLint(cube.GetData()->api->name));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_CUBE_MAP_ARB));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    LogWatch errors;
    // Stage 8 and stage -1 are both refused, and neither changes the active unit, which stays at
    // stage 1 from the calls above.
    texture.Set(8);
    G::Texture::Unset(-1);
    EXPECT_EQ(errors.Count("is not one of 0 to 7.\n"), 2);
    EXPECT_EQ(gltest::Int(GL_ACTIVE_TEXTURE_ARB), GL_TEXTURE1_ARB);
}

// A render texture draws into its own framebuffer between BeginRender and EndRender: the viewport
// covers the target, and EndRender binds framebuffer 0 back. Afterwards the texture can be set on
// a stage like any other. Set during a render is refused, and Free during a render ends it first.
TEST_F(GLTextures, RenderTargetsDrawAndSample) {
    G::RenderTexture target;
    ASSERT_TRUE(target.Create(32, 32, false, false));
    // A newly made target's clear stencil value is 1.
    EXPECT_EQ(target.GetData()->clearStencil, 1);
    ASSERT_TRUE(target.BeginRender(true, 1.0f, 10.0f, nullptr, 0));
    // The viewport is four values: read into room for all of them.
    GLint box[4];
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[2], 32);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t rgba[4] = {};
    // Pixel (4, 4) lies inside the 32 by 32 target, so it reads the green clear.
    glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[1], 255);
    target.EndRender();
    EXPECT_EQ(gltest::Int(GL_FRAMEBUFFER_BINDING_EXT), 0);
    target.Set(0);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(G::IsTargetWithoutStencil());

    LogWatch errors;
    ASSERT_TRUE(target.BeginRender(false, 1, 10, nullptr, 0));
    target.Set(0);
    EXPECT_TRUE(errors.Has("Can't Set() a texture that is being rendered to.\n"));
    target.EndRender();

    // Let go while drawing into it: the render ends first, so drawing goes back to the window.
    ASSERT_TRUE(target.BeginRender(false, 1, 10, nullptr, 0));
    EXPECT_NE(gltest::Int(GL_FRAMEBUFFER_BINDING_EXT), 0);
    target.Free();
    EXPECT_EQ(gltest::Int(GL_FRAMEBUFFER_BINDING_EXT), 0);

    // Without framebuffer objects a Create fails and leaves the handle empty, not holding its old target.
    ASSERT_TRUE(target.Create(16, 16, false, false));
    // Caps is shared by all tests, so the flag is turned back on straight after the failing call.
    GLG::Caps.framebufferObjects = false;
    EXPECT_FALSE(target.Create(16, 16, false, false));
    GLG::Caps.framebufferObjects = true;
    EXPECT_EQ(target.GetData(), nullptr);
}

// In a cube target, face 4 is attached as negative Z and face 5 as positive Z. Cull flipping is on
// while a face is drawn and off after EndRender, and face 6 is refused.
TEST_F(GLTextures, CubeTargetFaceFourIsNegativeZ) {
    G::RenderTexture cube;
    ASSERT_TRUE(cube.Create(16, 16, true, false));
    ASSERT_TRUE(cube.BeginRender(true, 0.5f, 50.0f, nullptr, 4));
    EXPECT_TRUE(G::GetCullFlip());
    GLint face = 0;
    // The attachment's face is read back through the loaded framebuffer entry point.
    GLG::ExtFuncs.glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                                           GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT, &face);
    EXPECT_EQ(face, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB);
    // A second BeginRender with no EndRender in between switches the attached face.
    ASSERT_TRUE(cube.BeginRender(false, 0.5f, 50.0f, nullptr, 5));
    GLG::ExtFuncs.glGetFramebufferAttachmentParameterivEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT,
                                                           GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE_EXT, &face);
    EXPECT_EQ(face, GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB);
    LogWatch errors;
    EXPECT_FALSE(cube.BeginRender(false, 0.5f, 50.0f, nullptr, 6));
    EXPECT_TRUE(errors.Has("RenderTexture::BeginRender - cube face 6 is not one of 0 to 5.\n")) << errors.Added();
    cube.EndRender();
    EXPECT_FALSE(G::GetCullFlip());

    // Each face's view puts the point one unit along its direction straight ahead, at the same
    // depth as face 0 (+X) does: face 4 looks along -Z, face 5 along +Z.
    const Vector3 eye(1, 2, 3);
    const float directions[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    float depth0 = 0;
    for (int f = 0; f < 6; ++f) {
        // The view for face f is built at the eye; the point below lies one unit ahead of it along
        // that face's direction.
        Mat4 view = G::RenderTexture::GetCubeFaceViewMatrix(f, eye);
        Vector4 ahead;
        // A w of 1 makes it a point, so the view's translation applies.
        Mat4MulVec4(ahead, view,
                    Vector4(eye.x + directions[f][0], eye.y + directions[f][1], eye.z + directions[f][2], 1));
        EXPECT_NEAR(ahead.x, 0.0f, 1e-5f) << f;
        EXPECT_NEAR(ahead.y, 0.0f, 1e-5f) << f;
        if (f == 0) depth0 = ahead.z;
        EXPECT_NEAR(ahead.z, depth0, 1e-5f) << f;
    }
    // Only the size is fixed: a unit step ahead stays one unit deep, whatever the sign of the
    // depth axis.
    EXPECT_NEAR(std::fabs(depth0), 1.0f, 1e-5f);
    const Mat4 other = G::RenderTexture::GetCubeFaceViewMatrix(7, eye);
    const Mat4 identity = Mat4Identity();
    // A byte comparison: an out-of-range face gives exactly the identity matrix.
    EXPECT_EQ(memcmp(&other, &identity, sizeof other), 0);
    EXPECT_TRUE(errors.Has("Error: cube face 7 is not one of 0 to 5; its view is the identity.\n"));
}

}  // namespace
