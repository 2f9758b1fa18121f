// Direct3D 9 render states, culling, transforms, viewport and the 2D set-up, read from the device itself.
#include <gtest/gtest.h>

#include <cstring>

#include "DXGDevice.h"
#include "DeviceFixture.h"
#include "LogFile.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

// Reads state back from the Direct3D device itself, so each test checks what the G layer actually
// wrote, not its own bookkeeping.
class RenderStateTest : public DeviceFixture {
protected:
    DWORD Raw(D3DRENDERSTATETYPE state) {
        // The return code of the device call is ignored; the preset sentinel is what comes back if
        // the read fails.
        DWORD value = 0xDEADBEEF;
        DXG::Device()->GetRenderState(state, &value);
        return value;
    }
    DWORD Stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
        DWORD value = 0xDEADBEEF;
        DXG::Device()->GetTextureStageState(stage, type, &value);
        return value;
    }
};

TEST_F(RenderStateTest, DefaultStatesAfterStart) {
    // After start-up the device has depth test with less-or-equal, source-alpha blending, and an
    // alpha test passing only nonzero alpha against reference 0.
    EXPECT_EQ(Raw(D3DRS_ZENABLE), static_cast<DWORD>(D3DZB_TRUE));
    EXPECT_EQ(Raw(D3DRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(Raw(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(Raw(D3DRS_ALPHATESTENABLE), 1u);
    EXPECT_EQ(Raw(D3DRS_STENCILENABLE), 0u);
    EXPECT_EQ(Raw(D3DRS_LIGHTING), 0u);
    EXPECT_EQ(Raw(D3DRS_FILLMODE), static_cast<DWORD>(D3DFILL_SOLID));
    // 15 is all four channel bits (red, green, blue and alpha) set.
    EXPECT_EQ(Raw(D3DRS_COLORWRITEENABLE), 15u);
    // Counter-clockwise culling on the device is what G reports as CULL_BACK.
    EXPECT_EQ(Raw(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
    EXPECT_EQ(Raw(D3DRS_ALPHAREF), 0u);
    EXPECT_EQ(Raw(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_NOTEQUAL));
    EXPECT_EQ(Raw(D3DRS_ZFUNC), static_cast<DWORD>(D3DCMP_LESSEQUAL));
    EXPECT_EQ(Raw(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHA));
    EXPECT_EQ(Raw(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(Raw(D3DRS_CLIPPING), 1u);
    EXPECT_EQ(Raw(D3DRS_SHADEMODE), static_cast<DWORD>(D3DSHADE_GOURAUD));
    // Stage 0 modulates texture by the diffuse colour, while stages 1 and 7 are disabled, so only
    // one stage takes part in drawing by default.
    EXPECT_EQ(Stage(0, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(Stage(0, D3DTSS_COLORARG1), static_cast<DWORD>(D3DTA_TEXTURE));
    EXPECT_EQ(Stage(0, D3DTSS_ALPHAARG2), static_cast<DWORD>(D3DTA_DIFFUSE));
    EXPECT_EQ(Stage(1, D3DTSS_COLOROP), static_cast<DWORD>(D3DTOP_DISABLE));
    EXPECT_EQ(Stage(7, D3DTSS_ALPHAOP), static_cast<DWORD>(D3DTOP_DISABLE));

    EXPECT_TRUE(G::GetState(G::STATE_DEPTH_TEST));
    EXPECT_FALSE(G::GetState(G::STATE_WIREFRAME));
    EXPECT_TRUE(G::GetState(G::STATE_COLOR_WRITE));
    EXPECT_EQ(G::GetCullMode(), G::CULL_BACK);
    EXPECT_EQ(G::GetAlphaFunc(), G::COMPARE_NOT_EQUAL);
    EXPECT_EQ(G::GetDepthFunc(), G::COMPARE_LESS_EQUAL);
    // The default viewport covers the whole kWidth by kHeight target from the origin.
    G::Viewport viewport;
    G::GetViewport(&viewport);
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 0);
    EXPECT_EQ(viewport.width, static_cast<int>(kWidth));
    EXPECT_EQ(viewport.height, static_cast<int>(kHeight));
}

TEST_F(RenderStateTest, StatesRoundTripThroughTheirTables) {
    // Every state is set both ways and read back, so each entry of the table maps to a device
    // value and back.
    for (uint32_t s = 0; s < G::STATE_COUNT; ++s) {
        G::State state = static_cast<G::State>(s);
        G::SetState(state, true);
        EXPECT_TRUE(G::GetState(state)) << "state " << s;
        G::SetState(state, false);
        EXPECT_FALSE(G::GetState(state)) << "state " << s;
    }
    // Colour write counts as on only with all four channels.
    DXG::Device()->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    EXPECT_FALSE(G::GetState(G::STATE_COLOR_WRITE));

    for (uint32_t f = 0; f < G::COMPARE_COUNT; ++f) {
        G::SetDepthFunc(static_cast<G::CompareFunc>(f));
        EXPECT_EQ(G::GetDepthFunc(), static_cast<G::CompareFunc>(f));
        // Stencil function and reference apply to both faces: each face reads the same function,
        // and the front reference reads back 3.
        G::SetStencilFunc(static_cast<G::CompareFunc>(f), 3);
        EXPECT_EQ(G::GetStencilFunc(false), static_cast<G::CompareFunc>(f));
        EXPECT_EQ(G::GetStencilFunc(true), static_cast<G::CompareFunc>(f));
    }
    EXPECT_EQ(G::GetStencilRef(false), 3);
    for (uint32_t o = 0; o < G::STENCIL_OP_COUNT; ++o) {
        G::StencilOp op = static_cast<G::StencilOp>(o);
        // Fail and pass take the tested op while depth-fail stays KEEP, so each getter must read
        // its own device state.
        G::SetStencilOp(true, op, G::STENCIL_KEEP, op);
        EXPECT_EQ(G::GetStencilFailOp(true), op);
        EXPECT_EQ(G::GetStencilPassOp(true), op);
        EXPECT_EQ(G::GetStencilDepthFailOp(true), G::STENCIL_KEEP);
    }
    LogWatch errors("_error.txt");
    // Only the front face has a reference; asking for the back logs exactly one line.
    G::GetStencilRef(true);
    EXPECT_EQ(errors.Added(), "stencil ref on back face not a valid thing.\n");

    // Values outside the tables are ignored, never read past the end.
    G::SetDepthFunc(G::COMPARE_LESS);
    // Both 8 and 0xFFFFFFFF fall outside the compare table, so neither call may change the LESS
    // set just before.
    G::SetDepthFunc(static_cast<G::CompareFunc>(8));
    G::SetDepthFunc(static_cast<G::CompareFunc>(0xFFFFFFFFu));
    EXPECT_EQ(G::GetDepthFunc(), G::COMPARE_LESS);
    // State 9 is handled as outside the state table: setting it does nothing and reading it gives
    // false.
    G::SetState(static_cast<G::State>(9), true);
    EXPECT_FALSE(G::GetState(static_cast<G::State>(9)));
    // Unknown device values read back as the last entry.
    DXG::Device()->SetRenderState(D3DRS_ZFUNC, 0);
    EXPECT_EQ(G::GetDepthFunc(), G::COMPARE_GREATER_EQUAL);
}

TEST_F(RenderStateTest, BlendAndAlphaReference) {
    // Factors 10 and 12 both come out on the device as D3DBLEND_SRCALPHASAT.
    G::SetBlendFunc(static_cast<G::BlendFactor>(10), static_cast<G::BlendFactor>(12));
    EXPECT_EQ(Raw(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHASAT));
    EXPECT_EQ(Raw(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_SRCALPHASAT));
    G::SetBlendFunc(G::BLEND_ONE, G::BLEND_INV_DEST_COLOR);
    EXPECT_EQ(Raw(D3DRS_SRCBLEND), static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(Raw(D3DRS_DESTBLEND), static_cast<DWORD>(D3DBLEND_INVDESTCOLOR));

    // 0.5 times 255 is 127.5, truncated to 127, so GetAlphaRef returns 127/255 instead of 0.5.
    G::SetAlphaRef(0.5f);
    EXPECT_EQ(Raw(D3DRS_ALPHAREF), 127u);
    EXPECT_FLOAT_EQ(G::GetAlphaRef(), 127.0f * (1.0f / 255.0f));
    G::SetAlphaRef(1.0f);
    // 1.0 maps to the top of the byte range, 255.
    EXPECT_EQ(Raw(D3DRS_ALPHAREF), 255u);
}

TEST_F(RenderStateTest, CullFlipExchangesFacesButNotTheMode) {
    // Flip swaps CW and CCW on the device while GetCullMode keeps reporting the requested mode;
    // NONE is unaffected, and the invalid mode 5 becomes NONE.
    struct Case {
        G::CullMode mode;
        bool flip;
        DWORD device;
        G::CullMode reads;
    } cases[] = {
        {G::CULL_BACK, false, D3DCULL_CCW, G::CULL_BACK},
        {G::CULL_FRONT, false, D3DCULL_CW, G::CULL_FRONT},
        {G::CULL_NONE, false, D3DCULL_NONE, G::CULL_NONE},
        {G::CULL_BACK, true, D3DCULL_CW, G::CULL_BACK},
        {G::CULL_FRONT, true, D3DCULL_CCW, G::CULL_FRONT},
        {static_cast<G::CullMode>(5), false, D3DCULL_NONE, G::CULL_NONE},
    };
    for (const Case& c : cases) {
        G::SetCullFlip(c.flip);
        G::SetCullMode(c.mode);
        EXPECT_EQ(Raw(D3DRS_CULLMODE), c.device) << "mode " << c.mode << " flip " << c.flip;
        EXPECT_EQ(G::GetCullMode(), c.reads) << "mode " << c.mode << " flip " << c.flip;
    }
    G::SetCullFlip(false);
    G::SetCullMode(G::CULL_BACK);
    G::SetCullFlip(true);  // flipping re-applies the same mode
    // With flip on, the device holds CW while the mode still reads as CULL_BACK.
    EXPECT_EQ(Raw(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CW));
    EXPECT_EQ(G::GetCullMode(), G::CULL_BACK);
    // Clearing the flip re-applies the mode too, restoring CCW.
    G::SetCullFlip(false);
    EXPECT_EQ(Raw(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_CCW));
}

TEST_F(RenderStateTest, WorldAndViewCrossTransposedProjectionUnchanged) {
    float m[16];
    // Values 1 to 16 make every element distinct, so a transposition is visible: world.m[0][1]
    // must be m[4]=5, while projection.m[0][1] is m[1]=2.
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i + 1);
    const Mat4* matrix = reinterpret_cast<const Mat4*>(m);
    G::SetWorldMatrix(matrix);
    G::SetViewMatrix(matrix);
    G::SetProjectionMatrix(matrix);

    D3DMATRIX world, view, projection;
    DXG::Device()->GetTransform(D3DTS_WORLD, &world);
    DXG::Device()->GetTransform(D3DTS_VIEW, &view);
    DXG::Device()->GetTransform(D3DTS_PROJECTION, &projection);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(world.m[r][c], m[c * 4 + r]) << r << "," << c;
            EXPECT_EQ(view.m[r][c], m[c * 4 + r]) << r << "," << c;
            EXPECT_EQ(projection.m[r][c], m[r * 4 + c]) << r << "," << c;
        }
    }
    float back[16];
    // All three getters return the layout that was set, so the transpose applied to world and view
    // is undone on read.
    for (void (*getter)(Mat4*) : {G::GetWorldMatrix, G::GetViewMatrix, G::GetProjectionMatrix}) {
        // Zeroing first keeps stale data from letting memcmp pass.
        memset(back, 0, sizeof back);
        getter(reinterpret_cast<Mat4*>(back));
        EXPECT_EQ(memcmp(back, m, sizeof m), 0);
    }
}

TEST_F(RenderStateTest, Begin2DMapsPixelsToTheClipSquare) {
    G::Begin2D(0, 0, 800, 600);
    D3DMATRIX p;
    DXG::Device()->GetTransform(D3DTS_PROJECTION, &p);
    // Row vector (x, y, 0, 1) times the matrix.
    auto clip = [&](float x, float y, float* cx, float* cy) {
        *cx = x * p._11 + y * p._21 + p._41;
        *cy = x * p._12 + y * p._22 + p._42;
    };
    // Direct3D 9 samples pixel (0, 0) at the clip square's corner: that is the middle of the
    // square from (0, 0) to (1, 1), as OpenGL samples it.
    float cx, cy;
    // From the two corner checks the x scale is 2/800 and the y scale is -2/600, so each pixel
    // centre maps half a pixel short of the matching clip-square edge.
    clip(0.5f, 0.5f, &cx, &cy);
    EXPECT_FLOAT_EQ(cx, -1.0f);
    EXPECT_FLOAT_EQ(cy, 1.0f);
    clip(800.5f, 600.5f, &cx, &cy);
    EXPECT_FLOAT_EQ(cx, 1.0f);
    EXPECT_FLOAT_EQ(cy, -1.0f);
    // _33 = -1 negates z, and _44 = 1 keeps w unchanged.
    EXPECT_FLOAT_EQ(p._33, -1.0f);
    EXPECT_FLOAT_EQ(p._44, 1.0f);
    int x, y, w, h;
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    D3DMATRIX world;
    DXG::Device()->GetTransform(D3DTS_WORLD, &world);
    // After Begin2D the world matrix reads as identity at the two elements checked.
    EXPECT_EQ(world._11, 1.0f);
    EXPECT_EQ(world._14, 0.0f);

    G::Begin2DFullScreen();
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(w, static_cast<int>(kWidth));
    EXPECT_EQ(h, static_cast<int>(kHeight));

    // A rectangle far to the right: the sums do not wrap.
    G::Begin2D(0x7FFFFFF0, 0, 0x20, 16);
    DXG::Device()->GetTransform(D3DTS_PROJECTION, &p);
    EXPECT_GT(p._11, 0.0f);

    G::ResetViewport();
    LogWatch errors("_error.txt");
    // A zero-width rectangle is refused with an error line, and the viewport from ResetViewport
    // stays in place.
    G::Begin2D(10, 10, 0, 100);
    EXPECT_NE(errors.Added(), "");
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(x, 0);  // unchanged by the refused call
}

TEST_F(RenderStateTest, IndexedDrawWithoutBuffersLogsAndDrawsNothing) {
    G::VertexBuffer::Unset();
    G::IndexBuffer::Unset();
    LogWatch errors("_error.txt");
    // With neither buffer set, the draw logs one line naming both missing buffers and draws
    // nothing; rfind at position 0 checks only the start, since the call stack lines that follow
    // vary.
    G::RenderIndTris(1);
    std::string text = errors.Added();
    EXPECT_EQ(text.rfind("Bad: Attempt to render indexed primitives with 'No vertex buffer set''No index buffer set'\n"
                         "  -call stack:\n",
                         0),
              0u)
        << text;
}

TEST_F(RenderStateTest, ClearDropsStencilWithoutAStencilBuffer) {
    // The device has no stencil buffer, yet Clear with the stencil flag must still clear colour to
    // 0xFF204060 (within 2 per channel).
    ASSERT_FALSE(G::HasStencil());
    ASSERT_TRUE(G::BeginFrame(0.01f, false, true));
    G::Clear(0xFF204060u, true, true, true, 0);  // must not fail for want of a stencil buffer
    EXPECT_TRUE(testutil::ColorNear(testutil::ReadBackBufferPixel(5, 5), 0xFF204060u, 2));
    // While the device is marked lost, Clear is skipped, so the pixel keeps the earlier colour.
    G::SetDeviceLost(true);
    G::Clear(0xFFFFFFFFu, true, false, false, 0);  // ignored while lost
    G::SetDeviceLost(false);
    EXPECT_TRUE(testutil::ColorNear(testutil::ReadBackBufferPixel(5, 5), 0xFF204060u, 2));
    // The frame is closed in two steps, EndFrame0 then EndFrame1.
    G::EndFrame0();
    G::EndFrame1();
}

}  // namespace
