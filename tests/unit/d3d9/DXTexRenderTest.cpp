// Direct3D 9 render textures: drawing into plain and cube targets, sampling them, refusals, device
// loss and the cube-face view matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "DXGDevice.h"
#include "GBackEnd.h"
#include "GDraw2D.h"
#include "GRenderTexture.h"
#include "GTexture.h"
#include "LogFile.h"
#include "TestFiles.h"
#include "TextureFixture.h"

using testfiles::LogWatch;
using testutil::ColorNear;
using testutil::ReadBackBufferPixel;

namespace {

// Names the render-texture suite over TextureFixture, and adds no members of its own.
class RenderTextureTest : public TextureFixture {};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Reads texel (x, y) of a render-target surface through a system-memory copy.
uint32_t ReadSurfacePixel(IDirect3DSurface9* surface, int x, int y) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    uint32_t pixel = 0;
    if (SUCCEEDED(DXG::Device()->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                             &copy, nullptr)) &&
        SUCCEEDED(DXG::Device()->GetRenderTargetData(surface, copy))) {
        D3DLOCKED_RECT rect;
        if (SUCCEEDED(copy->LockRect(&rect, nullptr, D3DLOCK_READONLY))) {
            pixel = static_cast<const uint32_t*>(rect.pBits)[y * rect.Pitch / 4 + x] | 0xFF000000u;
            copy->UnlockRect();
        }
    }
    if (copy) copy->Release();
    return pixel;
}

TEST_F(RenderTextureTest, DrawIntoThenSampleAsATexture) {
    G::RenderTexture target;
    ASSERT_TRUE(target.Create(64, 64, false, false));
    EXPECT_EQ(target.GetWidth(), 64u);
    EXPECT_FALSE(target.GetData()->cube);

    // BeginRender sets the viewport to the target's full 64x64 size.
    ASSERT_TRUE(target.BeginRender(false, 1.0f, 100.0f, nullptr, 0));
    G::Viewport viewport;
    G::GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 64);
    EXPECT_EQ(viewport.height, 64);
    G::Clear(0xFF0000FFu, true, true, false, 0);
    G::Begin2D(0, 0, 64, 64);
    G::DrawRect(0, 0, 32, 64, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u);

    // Sampling while drawing into it is refused and binds nothing.
    G::Texture::Unset(0);
    LogWatch log("_error.txt");
    target.Set(0);
    EXPECT_TRUE(Contains(log.Added(), "Can't Set() a texture that is being rendered to.\n"));
    IDirect3DBaseTexture9* bound = nullptr;
    DXG::Device()->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
    target.EndRender();

    ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
    G::ResetViewport();
    G::Clear(0xFF000000u, true, true, false, 0);
    G::Begin2DFullScreen();
    // The target spans x 10 to 73. Screen x 20 is texel 10, in the red left half. x 60 is texel
    // 50, blue. x 100 lies outside and keeps the black clear.
    G::DrawRenderTexture(10, 10, target, 1.0f);
    EXPECT_TRUE(ColorNear(ReadBackBufferPixel(20, 40), 0xFFFF0000u, 4)) << std::hex << ReadBackBufferPixel(20, 40);
    EXPECT_TRUE(ColorNear(ReadBackBufferPixel(60, 40), 0xFF0000FFu, 4)) << std::hex << ReadBackBufferPixel(60, 40);
    EXPECT_EQ(ReadBackBufferPixel(100, 40) & 0xFFFFFF, 0u);
    DXG::Device()->GetTexture(0, &bound);
    EXPECT_NE(bound, nullptr);
    if (bound) bound->Release();
    G::EndFrame0();
}

TEST_F(RenderTextureTest, ProjectionAndViewportOfATarget) {
    G::RenderTexture target;
    ASSERT_TRUE(target.Create(256, 128, false, false));
    ASSERT_TRUE(target.BeginRender(true, 1.0f, 100.0f, nullptr, 0));
    Mat4 projection, expected;
    G::GetProjectionMatrix(&projection);
    // With no viewport given, the projection uses a quarter-pi field of view and a ratio of
    // 128/256 = 0.5 from the 256x128 target.
    Mat4Perspective(expected, 3.14159265f * 0.25f, 0.5f, 1.0f, 100.0f);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(projection.m[i], expected.m[i], 1e-5) << "element " << i;
    target.EndRender();

    const G::Viewport part = {8, 4, 32, 16};
    // A viewport passed to BeginRender is applied as given, not scaled to the target.
    ASSERT_TRUE(target.BeginRender(false, 1.0f, 100.0f, &part, 0));
    G::Viewport viewport;
    G::GetViewport(&viewport);
    EXPECT_EQ(viewport.x, 8);
    EXPECT_EQ(viewport.y, 4);
    EXPECT_EQ(viewport.width, 32);
    EXPECT_EQ(viewport.height, 16);
    target.EndRender();
}

TEST_F(RenderTextureTest, CubeFaceFourIsDrawnIntoNegativeZ) {
    G::RenderTexture cube;
    ASSERT_TRUE(cube.Create(32, 32, true, false));
    ASSERT_TRUE(cube.BeginRender(true, 0.1f, 10.0f, nullptr, 4));
    G::Clear(0xFF0000FFu, true, true, false, 0);
    // Calling BeginRender again while a face is active switches to face 5 without an EndRender
    // between. The projection for a cube face is square with a half-pi field of view.
    ASSERT_TRUE(cube.BeginRender(false, 0.1f, 10.0f, nullptr, 5));
    G::Clear(0xFF00FF00u, true, true, false, 0);
    Mat4 projection, expected;
    G::GetProjectionMatrix(&projection);
    Mat4Perspective(expected, 3.14159265f * 0.5f, 1.0f, 0.1f, 10.0f);
    EXPECT_NEAR(projection.m[0], expected.m[0], 1e-5);
    cube.EndRender();

    IDirect3DCubeTexture9* texture = nullptr;
    IDirect3DBaseTexture9* bound = nullptr;
    cube.Set(0);
    DXG::Device()->GetTexture(0, &bound);
    ASSERT_NE(bound, nullptr);
    ASSERT_TRUE(SUCCEEDED(bound->QueryInterface(IID_IDirect3DCubeTexture9, reinterpret_cast<void**>(&texture))));
    bound->Release();
    IDirect3DSurface9* negativeZ = nullptr;
    IDirect3DSurface9* positiveZ = nullptr;
    // Face 4 was cleared blue and face 5 green. Reading them back ties face 4 to negative Z and
    // face 5 to positive Z.
    texture->GetCubeMapSurface(D3DCUBEMAP_FACE_NEGATIVE_Z, 0, &negativeZ);
    texture->GetCubeMapSurface(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &positiveZ);
    EXPECT_TRUE(ColorNear(ReadSurfacePixel(negativeZ, 5, 5), 0xFF0000FFu, 1))
        << std::hex << ReadSurfacePixel(negativeZ, 5, 5);
    EXPECT_TRUE(ColorNear(ReadSurfacePixel(positiveZ, 5, 5), 0xFF00FF00u, 1))
        << std::hex << ReadSurfacePixel(positiveZ, 5, 5);
    negativeZ->Release();
    positiveZ->Release();
    texture->Release();
}

TEST_F(RenderTextureTest, RefusalsLeaveNothingBehind) {
    LogWatch log("_error.txt");
    G::RenderTexture oblong;
    // A refused cube keeps no record and reports zero width.
    EXPECT_FALSE(oblong.Create(128, 64, true, false));
    EXPECT_EQ(oblong.GetData(), nullptr);
    EXPECT_EQ(oblong.GetWidth(), 0u);
    EXPECT_TRUE(Contains(log.Added(), "RenderTexture::Create: Cube maps must have the same width as height.\n"));

    G::RenderTexture cube;
    ASSERT_TRUE(cube.Create(16, 16, true, false));
    // Faces outside 0 to 5 are refused at BeginRender, but the target keeps its api data.
    for (int face : {-1, 6}) {
        LogWatch faceLog("_error.txt");
        EXPECT_FALSE(cube.BeginRender(false, 1, 10, nullptr, face));
        EXPECT_TRUE(Contains(faceLog.Added(), "RenderTexture::BeginRender - cube face")) << faceLog.Added();
    }
    EXPECT_FALSE(cube.GetData()->api == nullptr);

    // Ending a target that is idle or empty does nothing, not even clearing the stencil flag.
    G::RenderTexture empty;
    EXPECT_FALSE(empty.BeginRender(false, 1, 10, nullptr, 0));
    G::SetTargetWithoutStencil(true);
    empty.EndRender();
    cube.EndRender();
    EXPECT_TRUE(G::IsTargetWithoutStencil());
    empty.Set(0);  // clears the stage
    G::SetTargetWithoutStencil(false);
}

TEST_F(RenderTextureTest, ReleasingATargetWhileDrawingGivesTheBackBufferBack) {
    IDirect3DSurface9* backBuffer = nullptr;
    // GetRenderTarget adds a reference to the surface it returns, so both surfaces are released at
    // the end.
    DXG::Device()->GetRenderTarget(0, &backBuffer);
    {
        G::RenderTexture target;
        ASSERT_TRUE(target.Create(16, 16, false, false));
        ASSERT_TRUE(target.BeginRender(false, 1, 10, nullptr, 0));
    }
    IDirect3DSurface9* now = nullptr;
    DXG::Device()->GetRenderTarget(0, &now);
    EXPECT_EQ(now, backBuffer);
    if (now) now->Release();
    if (backBuffer) backBuffer->Release();
}

TEST_F(RenderTextureTest, TargetsComeBackAfterDeviceLoss) {
    G::RenderTexture plain, cube;
    ASSERT_TRUE(plain.Create(16, 16, false, false));
    ASSERT_TRUE(cube.Create(16, 16, true, false));
    // After losing and regaining the device, both targets must accept BeginRender again.
    G::SetDeviceLost(true);
    G::SetDeviceLost(false);
    ASSERT_TRUE(plain.BeginRender(false, 1, 10, nullptr, 0));
    G::Clear(0xFFFF0000u, true, true, false, 0);
    plain.EndRender();
    ASSERT_TRUE(cube.BeginRender(false, 1, 10, nullptr, 0));
    cube.EndRender();
}

TEST(RenderTextureFaces, ViewMatricesLookAlongEachFace) {
    struct Face {
        Vector3 forward, up;
    };
    const Face faces[6] = {
        {Vector3(1, 0, 0), Vector3(0, 1, 0)},  {Vector3(-1, 0, 0), Vector3(0, 1, 0)},
        {Vector3(0, 1, 0), Vector3(0, 0, -1)}, {Vector3(0, -1, 0), Vector3(0, 0, 1)},
        {Vector3(0, 0, -1), Vector3(0, 1, 0)}, {Vector3(0, 0, 1), Vector3(0, 1, 0)},
    };
    // A position off the origin makes the translation part of each matrix nonzero, so the eye
    // check below is not trivially met.
    const Vector3 position(2, -3, 5);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        Mat4 view = G::RenderTexture::GetCubeFaceViewMatrix(face, position);
        Mat4 expected;
        ASSERT_TRUE(Mat4LookAt(expected, position, position + faces[face].forward, faces[face].up, false, false));
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(view.m[i], expected.m[i], 1e-6) << "element " << i;
        // Row 2 is the forward axis, row 1 the up axis.
        for (int c = 0; c < 3; ++c) {
            // For face 0, row 2 is (1, 0, 0, −2): applied to (2, −3, 5) it gives 2 − 2 = 0.
            EXPECT_NEAR(view[2][c], faces[face].forward[c], 1e-6);
            EXPECT_NEAR(view[1][c], faces[face].up[c], 1e-6);
        }
        // The eye maps to the origin.
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(view[r][0] * position.x + view[r][1] * position.y + view[r][2] * position.z + view[r][3], 0.0f,
                        1e-5);
    }
    // Faces outside 0 to 5 give an exact identity matrix, which is why the check uses EXPECT_EQ.
    Mat4 outside = G::RenderTexture::GetCubeFaceViewMatrix(6, position);
    Mat4 identity = Mat4Identity();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(outside.m[i], identity.m[i]);
}

}  // namespace
