// The OpenGL foundation and render state in a real context (Mesa under Wine), read back with
// glGet* and glReadPixels: start and its report, refusals, window sizing, the viewport flip,
// clearing, colour packing, culling over both flips, the model-view matrix and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "GBColor.h"
#include "GBFont.h"
#include "GImmediate.h"
#include "GLFixture.h"
#include "GLVert.h"
#include "GShader.h"
#include "GTexture.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "TestFiles.h"

namespace {

using testfiles::LogWatch;

// Adds nothing to the fixture, so the tests below get their own suite name and each starts with a
// foundation already running at kWidth by kHeight.
class GLDevice : public GLFixture {};

TEST(GLStart, ReportsTheDriverAndExtensionsAndRefusesBadCalls) {
    // The GLStart tests drive Init themselves without the fixture, so each one begins and ends
    // with ResetForTests and leaves no back-end state to the next test.
    GLG::ResetForTests();
    // The window is made 64 by 64 while the setup asks for 200 by 150; the client-area checks
    // further down show that Init resizes the window to the setup.
    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = G::DefaultWindowedSetup(200, 150);
    LogWatch stat("_stat.txt");
    LogWatch errors;
    // A null setup and a null window are each refused before the real start. Neither may leave
    // anything started, or the ASSERT on the next good Init would meet the "already ready" refusal
    // instead.
    EXPECT_FALSE(G::Init(window, nullptr));
    EXPECT_FALSE(G::Init(nullptr, &setup));
    EXPECT_TRUE(errors.Has("Null window passed to GLG::Init\n"));
    // ASSERT rather than EXPECT, because every check after this needs a live context.
    ASSERT_TRUE(G::Init(window, &setup));
    EXPECT_TRUE(G::IsInitialized());
    EXPECT_FALSE(G::Init(window, &setup));
    EXPECT_TRUE(errors.Has("Attempt to call GLG::Init while already ready\n"));

    // Added returns only what was written to _stat.txt since the watch opened above, so the driver
    // report must sit at offset 0.
    const std::string report = stat.Added();
    EXPECT_EQ(report.find("OpenGL info:\n  vender: "), 0u) << report;
    EXPECT_NE(report.find("\n  renderer: "), std::string::npos);
    EXPECT_NE(report.find("\n  version: "), std::string::npos);
    // The first two extensions are reported in this order after a blank line, matching the table
    // order that AllExtensions lists.
    EXPECT_NE(report.find("\n\nChecking OpenGL Extensions:\nGL_ARB_vertex_buffer_object supported.\n"
                          "GL_ARB_multitexture supported.\n"),
              std::string::npos)
        << report;
    // Mesa offers every extension needed, so no init-error heading may be written and the failed
    // flag stays down.
    EXPECT_FALSE(errors.Has("OpenGL Init Errors"));
    EXPECT_FALSE(G::HasFailed());
    EXPECT_EQ(G::GetSetup()->width, 200u);
    EXPECT_EQ(G::GetSetup()->height, 150u);

    // The window's client area is exactly the back buffer.
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 150);
    // ChangeResolution has to resize the window's client area and the stored setup together:
    // 200x150 becomes 320x240 in both.
    EXPECT_TRUE(G::ChangeResolution(320, 240));
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    EXPECT_EQ(G::GetSetup()->width, 320u);

    G::Shutdown();
    EXPECT_FALSE(G::IsInitialized());
    // The foundation is shut down, so IsInitialized reads false before the repeated shut-down and
    // the context-free Clear are tried.
    G::Shutdown();                               // a second shut-down releases nothing twice
    G::Clear(0xFF0000FFu, true, true, true, 0);  // without a context: nothing, at once
    GLG::ResetForTests();
    DestroyWindow(window);
}

TEST(GLStart, WithoutVertexBufferObjectsTheStartFailsAndLeavesNoContext) {
    GLG::ResetForTests();
    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = G::DefaultWindowedSetup(64, 64);
    // While the driver object lives, GL_EXTENSIONS answers with the string below, and every other
    // string comes from the real driver. Its error queue is empty, so the error reads see
    // GL_NO_ERROR.
    gltest::FakeDriver driver;
    // GL_ARB_vertex_buffer_object is left out, and the test shows that this alone makes Init
    // refuse to start and leave nothing initialized.
    driver.extensions = "GL_ARB_multitexture GL_ARB_shading_language_100 GL_ARB_shader_objects";
    LogWatch errors;
    EXPECT_FALSE(G::Init(window, &setup));
    EXPECT_TRUE(errors.Has("Some vital OpenGL extension is not available on your video card.  Init aborting.\n"));
    EXPECT_FALSE(G::IsInitialized());
    GLG::ResetForTests();
    DestroyWindow(window);
}

TEST(GLStart, StencilIsKeptWhenThePixelFormatHasIt) {
    GLG::ResetForTests();
    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = G::DefaultWindowedSetup(64, 64);
    // stencil = 1 asks for a stencil buffer. HasStencil must agree with the GL_STENCIL_BITS that
    // Mesa really gave, whichever way that goes.
    setup.stencil = 1;
    ASSERT_TRUE(G::Init(window, &setup));
    EXPECT_EQ(G::HasStencil(), gltest::Int(GL_STENCIL_BITS) > 0);
    // Mesa has the ATI separate stencil and stencil wrap.
    EXPECT_TRUE(G::CanTwoSidedStencil());
    G::SetStencilFunc(G::COMPARE_EQUAL, 5);
    // The reference reads back 5 only with a stencil buffer and reads 0 without one, so
    // SetStencilFunc has no effect when there is no stencil.
    EXPECT_EQ(G::GetStencilRef(false), G::HasStencil() ? 5 : 0);
    G::Shutdown();
    GLG::ResetForTests();
    DestroyWindow(window);
}

TEST(GLStart, ResourcesLetGoAfterShutDownFreeTheirRecordsWithoutOpenGL) {
    GLG::ResetForTests();
    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = G::DefaultWindowedSetup(64, 64);
    ASSERT_TRUE(G::Init(window, &setup));
    // Owned here, so that a failed step below frees them too: the memory manager's exit report would
    // otherwise add a leak to the failure.
    auto vertices = std::make_unique<G::VertexBuffer>();
    auto indices = std::make_unique<G::IndexBuffer>();
    auto texture = std::make_unique<G::Texture>();
    auto shader = std::make_unique<G::Shader>();
    // Each resource is made while the context is live; shutting down first and freeing afterwards
    // is the case under test.
    ASSERT_TRUE(vertices->Create(3, {{G::VET_FLOAT3, G::VEU_POSITION}}, 12, true, true));
    ASSERT_TRUE(indices->Create(3, true, true));
    ASSERT_TRUE(texture->Create(8, 8, G::TEXTYPE_RGBA, 1, false));
    ASSERT_TRUE(shader->Load("data\\shaders\\gbfont", ""));
    // Set and Use make the buffer and the shader current, so the checks below prove that their
    // destructors clear the current pointers even with no GL.
    vertices->Set();
    shader->Use();
    G::Shutdown();
    LogWatch errors;
    // Of the four destructions, only the texture's is expected to log; the buffers and the shader
    // let go silently.
    vertices.reset();
    indices.reset();
    shader.reset();
    texture.reset();  // reported: a texture outlived the foundation
    EXPECT_TRUE(errors.Has("Bad: texture being destructed, but graphics is not inited.\n"));
    EXPECT_EQ(G::VertexBuffer::GetCurrent(), nullptr);
    EXPECT_EQ(G::Shader::GetCurrent(), nullptr);
    // Both registries are empty afterwards, so each destructor removed its own record without
    // calling OpenGL.
    EXPECT_EQ(G::Texture::Registry().size(), 0u);
    EXPECT_EQ(G::VertexBuffer::Registry().size(), 0u);
    GLG::ResetForTests();
    DestroyWindow(window);
}

// CheckSystem runs without a fixture or a context.
TEST(GLStart, SystemCheckWritesTheReportAndAsksForNoBox) {
    LogWatch stat("_stat.txt");
    int mode = 7;
    std::string warning = "old";
    // The mode starts as 7 and the warning as "old", so that overwriting both outputs (to 1 and to
    // empty) shows the check always writes them. The false result means that no box is asked for.
    EXPECT_FALSE(G::CheckSystem(&mode, &warning));
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(warning, "");
    // rfind with position 0 is a starts-with test: the report added to _stat.txt must open with
    // the OS version.
    EXPECT_EQ(stat.Added().rfind("OS Version: ", 0), 0u);
    EXPECT_FALSE(G::IsApiMissing());
}

TEST_F(GLDevice, DefaultStatesAfterStart) {
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    // Alpha testing with NOTEQUAL against a reference of 0 drops only fragments whose alpha is
    // exactly 0.
    EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    // The front face is clockwise while back faces are culled, which is the first row of the cull
    // table below.
    EXPECT_EQ(gltest::Int(GL_FRONT_FACE), GL_CW);
    EXPECT_EQ(gltest::Int(GL_DEPTH_FUNC), GL_LEQUAL);
    EXPECT_EQ(gltest::Int(GL_ALPHA_TEST_FUNC), GL_NOTEQUAL);
    EXPECT_EQ(gltest::Int(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(gltest::Int(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_TRUE(G::GetState(G::STATE_DEPTH_WRITE));
    EXPECT_TRUE(G::GetState(G::STATE_COLOR_WRITE));
    EXPECT_FALSE(G::GetState(G::STATE_WIREFRAME));
    EXPECT_EQ(G::GetAlphaRef(), 0.0f);
    EXPECT_EQ(G::GetCullMode(), G::CULL_BACK);
    G::Viewport viewport;
    G::GetViewport(&viewport);
    EXPECT_EQ(viewport.x, 0);
    EXPECT_EQ(viewport.y, 0);
    // The default viewport covers the whole back buffer from the origin.
    EXPECT_EQ(viewport.width, int(kWidth));
    EXPECT_EQ(viewport.height, int(kHeight));
}

TEST_F(GLDevice, StatesRoundTrip) {
    // Each state is switched off and then on again, so all of them end up on. Wireframe being on
    // is why the polygon mode read below is GL_LINE.
    for (G::State state : {G::STATE_DEPTH_TEST, G::STATE_DEPTH_WRITE, G::STATE_ALPHA_BLEND, G::STATE_ALPHA_TEST,
                           G::STATE_STENCIL_TEST, G::STATE_LIGHTING, G::STATE_WIREFRAME, G::STATE_COLOR_WRITE}) {
        G::SetState(state, false);
        EXPECT_FALSE(G::GetState(state)) << state;
        G::SetState(state, true);
        EXPECT_TRUE(G::GetState(state)) << state;
    }
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    // GL_POLYGON_MODE yields the front mode and then the back mode; index 1 is the back-face mode.
    EXPECT_EQ(modes[1], GL_LINE);
    // With the ATI form of two-sided stencil there is no EXT state to switch: it reads as on.
    G::SetState(G::STATE_TWO_SIDED_STENCIL, false);
    EXPECT_TRUE(G::GetState(G::STATE_TWO_SIDED_STENCIL));

    G::SetDepthFunc(G::COMPARE_GREATER);
    EXPECT_EQ(gltest::Int(GL_DEPTH_FUNC), GL_GREATER);
    EXPECT_EQ(G::GetDepthFunc(), G::COMPARE_GREATER);
    G::SetAlphaRef(0.5f);
    G::SetAlphaFunc(G::COMPARE_LESS);
    EXPECT_FLOAT_EQ(G::GetAlphaRef(), 0.5f);
    EXPECT_EQ(G::GetAlphaFunc(), G::COMPARE_LESS);
    // The factor is passed as the raw value 10, and the check below pins down which GL source
    // factor it comes out as.
    G::SetBlendFunc(G::BlendFactor(10), G::BLEND_DEST_COLOR);
    EXPECT_EQ(gltest::Int(GL_BLEND_SRC), GL_SRC_ALPHA_SATURATE);
    EXPECT_EQ(gltest::Int(GL_BLEND_DST), GL_DST_COLOR);
    G::SetStencilFunc(G::COMPARE_EQUAL, 5);
    EXPECT_EQ(G::GetStencilFunc(false), G::COMPARE_EQUAL);
    // The three operations are given in fail, depth-fail, pass order and are read back one by one
    // in that same order.
    G::SetStencilOp(false, G::STENCIL_ZERO, G::STENCIL_INCR_WRAP, G::STENCIL_INVERT);
    EXPECT_EQ(G::GetStencilFailOp(false), G::STENCIL_ZERO);
    EXPECT_EQ(G::GetStencilDepthFailOp(false), G::STENCIL_INCR_WRAP);
    EXPECT_EQ(G::GetStencilPassOp(false), G::STENCIL_INVERT);
    // None of the setters above may leave a GL error pending, the stencil-wrap operation on Mesa
    // included.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLDevice, CullTableOverBothFlips) {
    struct Row {
        G::CullMode mode;
        bool flip;
        bool enabled;
        GLenum front;
    };
    // Culling back faces keeps the front face CW, and a flip swaps CW for CCW. CULL_NONE and the
    // out-of-range mode 5 both switch culling off and read back as CULL_NONE.
    const Row rows[] = {
        {G::CULL_BACK, false, true, GL_CW}, {G::CULL_FRONT, false, true, GL_CCW}, {G::CULL_NONE, false, false, 0},
        {G::CULL_BACK, true, true, GL_CCW}, {G::CULL_FRONT, true, true, GL_CW},   {G::CULL_NONE, true, false, 0},
        {G::CullMode(5), false, false, 0},
    };
    for (const Row& row : rows) {
        // The flip is set before the mode in each row, so every row tests the mode under a flip
        // that is already in place.
        G::SetCullFlip(row.flip);
        G::SetCullMode(row.mode);
        // glIsEnabled returns a GLboolean, so it is compared with GL_FALSE to get a bool for the
        // row.
        EXPECT_EQ(glIsEnabled(GL_CULL_FACE) != GL_FALSE, row.enabled) << row.mode << " " << row.flip;
        if (row.enabled) {
            EXPECT_EQ(GLenum(gltest::Int(GL_FRONT_FACE)), row.front) << row.mode << " " << row.flip;
        }
        EXPECT_EQ(G::GetCullMode(), row.enabled ? row.mode : G::CULL_NONE) << row.mode << " " << row.flip;
    }
    // A flip keeps the mode and turns the front face round.
    G::SetCullFlip(false);
    G::SetCullMode(G::CULL_BACK);
    G::SetCullFlip(true);
    EXPECT_EQ(gltest::Int(GL_FRONT_FACE), GL_CCW);
    EXPECT_EQ(G::GetCullMode(), G::CULL_BACK);
    G::SetCullFlip(false);
    EXPECT_EQ(gltest::Int(GL_FRONT_FACE), GL_CW);
}

// A translation in the fourth column, as the interface hands world and view matrices over.
Mat4 Translation(float x, float y, float z) {
    // m is indexed [row][column], so the translation sits in column 3 for column vectors:
    // Translation(1,2,3) puts 1, 2 and 3 at [0][3], [1][3] and [2][3].
    Mat4 m = Mat4Identity();
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
    return m;
}

TEST_F(GLDevice, ModelViewIsViewTimesWorldInEitherOrder) {
    Mat4 world = Translation(1, 2, 3);
    world[0][1] = 0.5f;  // not symmetric, so a transpose shows
    Mat4 view = Translation(-4, 0, 10);
    view[1][0] = -0.25f;
    Mat4 expected;
    // The model-view must be V times W whichever of the two is set last, so the back end combines
    // each new matrix with the stored other one.
    Mat4Multiply(expected, view, world);

    G::SetWorldMatrix(&world);
    G::SetViewMatrix(&view);
    GLfloat first[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, first);
    const Mat4 identity = Mat4Identity();
    // Resetting both to identity first means the second read cannot simply keep the first product.
    G::SetWorldMatrix(&identity);
    G::SetViewMatrix(&identity);
    G::SetViewMatrix(&view);
    G::SetWorldMatrix(&world);
    GLfloat second[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, second);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // OpenGL lists its matrix column by column.
            EXPECT_FLOAT_EQ(first[c * 4 + r], expected[r][c]) << r << "," << c;
            EXPECT_FLOAT_EQ(second[c * 4 + r], expected[r][c]) << r << "," << c;
        }
    Mat4 back;
    G::GetViewMatrix(&back);
    // memcmp asks for the stored matrices back bit for bit, not just values that are near.
    EXPECT_EQ(memcmp(&back, &view, sizeof back), 0);
    G::GetWorldMatrix(&back);
    EXPECT_EQ(memcmp(&back, &world, sizeof back), 0);

    Mat4 projection;
    Mat4Perspective(projection, 0.8f, 0.75f, 1.0f, 100.0f);
    G::SetProjectionMatrix(&projection);
    GLfloat loaded[16];
    glGetFloatv(GL_PROJECTION_MATRIX, loaded);
    // The sixteen floats are compared bitwise, so the projection is loaded with no transpose and
    // no rounding.
    EXPECT_EQ(memcmp(loaded, projection.m, sizeof loaded), 0);  // handed over unchanged
}

TEST_F(GLDevice, ViewportCountsFromTheTop) {
    // y counts from the top, while GL counts from the bottom. A 20-pixel band at y 0 therefore
    // lands at GL y kHeight-20, and at y 30 with height 50 it lands at kHeight-80.
    G::SetViewportRect(0, 0, int(kWidth), 20);
    GLint box[4];
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[0], 0);
    EXPECT_EQ(box[1], int(kHeight) - 20);
    EXPECT_EQ(box[3], 20);
    int x, y, w, h;
    // GetViewportRect converts back, so it returns the top-based rectangle that was given.
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, int(kWidth));
    EXPECT_EQ(h, 20);
    G::SetViewportRect(10, 30, 40, 50);
    glGetIntegerv(GL_VIEWPORT, box);
    EXPECT_EQ(box[1], int(kHeight) - 30 - 50);
    G::GetViewportRect(x, y, w, h);
    EXPECT_EQ(y, 30);
}

TEST_F(GLDevice, ClearColourAndPackedColoursAreRedLow) {
    // Red is in the low byte. Here 1.0 gives red 0xFF, 0.5 gives green 0x7F, blue is 0, and alpha
    // 1.0 gives 0xFF at the top.
    EXPECT_EQ(G::ColorFromFloats(1.0f, 0.5f, 0.0f, 1.0f), 0xFF007FFFu);
    // The arguments fill the bytes from low to high in red, green, blue, alpha order.
    EXPECT_EQ(G::ColorFromBytes(0x11, 0x22, 0x33, 0x44), 0x44332211u);

    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));
    // Read red-low, 0x80FF0000 is red 0, green 0, blue 0xFF and alpha 0x80, which gives a clear
    // colour of (0, 0, 1, 128/255 ≈ 0.502).
    G::Clear(0x80FF0000u, true, true, false, 0);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.0f);
    EXPECT_FLOAT_EQ(clear[1], 0.0f);
    EXPECT_FLOAT_EQ(clear[2], 1.0f);
    EXPECT_NEAR(clear[3], 0.502f, 0.001f);

    G::Clear(G::ColorFromBytes(255, 0, 0, 255), true, true, false, 0);
    // The red-low 0xFF0000FF is read back in ReadPixel's 0xFFRRGGBB form as 0xFFFF0000, within
    // ColorNear's tolerance of 2.
    EXPECT_TRUE(gltest::ColorNear(gltest::ReadPixel(3, 3), 0xFFFF0000u, 2)) << std::hex << gltest::ReadPixel(3, 3);
    // The depth test and depth writes stay on after a clear.
    G::SetState(G::STATE_DEPTH_TEST, false);
    G::SetState(G::STATE_DEPTH_WRITE, false);
    // GL clears depth only where depth writes are on; the checks show that Clear leaves them
    // enabled afterwards rather than putting back the off state.
    G::Clear(0, false, true, false, 0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(G::GetState(G::STATE_DEPTH_WRITE));
    // Both halves of the frame end are called to close the frame that BeginFrame opened.
    G::EndFrame0();
    G::EndFrame1();
}

// Two triangles over the whole back buffer in clip coordinates, with one packed colour.
struct ColouredVertex {
    // The twelve bytes of position plus four of colour make the sixteen-byte stride given as
    // sizeof(ColouredVertex), and the fields follow kColouredFormat's order.
    float position[3];
    uint32_t color;
};

void FillQuad(G::VertexBuffer& buffer, uint32_t color) {
    // The six corners cover the clip square from -1 to 1 at depth 0.5, so the two triangles fill
    // the whole back buffer.
    const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {1, -1}};
    G::VertexBufferLock lock(&buffer, true);
    void* data = nullptr;
    // A failed ASSERT here returns only from FillQuad. The lock is released at the end of its
    // scope in either case.
    ASSERT_TRUE(lock.GetData(&data));
    ColouredVertex* vertices = static_cast<ColouredVertex*>(data);
    for (int i = 0; i < 6; ++i) vertices[i] = {{corners[i][0], corners[i][1], 0.5f}, color};
}

const G::VertexFormat kColouredFormat = {{G::VET_FLOAT3, G::VEU_POSITION}, {G::VET_COLOR, G::VEU_COLOR}};

TEST_F(GLDevice, DrawsFromBuffersAndAfterAnImmediateBlock) {
    G::VertexBuffer vertices;
    ASSERT_TRUE(vertices.Create(6, kColouredFormat, sizeof(ColouredVertex), false, true));
    FillQuad(vertices, G::ColorFromBytes(255, 0, 0, 255));
    G::IndexBuffer indices;
    ASSERT_TRUE(indices.Create(6, false, true));
    {
        G::IndexBufferLock lock(&indices, false);
        void* data = nullptr;
        ASSERT_TRUE(lock.GetData(&data));
        // The indices follow the vertices in order, so the indexed draw repeats the same quad and
        // the same pixels turn red again.
        const uint16_t order[6] = {0, 1, 2, 3, 4, 5};
        memcpy(data, order, sizeof order);
    }
    // Culling is turned off, so the winding of the triangles cannot hide them.
    G::SetCullMode(G::CULL_NONE);

    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));
    G::Clear(0xFF000000u, true, true, false, 0);
    vertices.Set();
    // This draws two triangles from vertex 0 of the current buffer with no index buffer.
    G::RenderTris(2, 0);
    EXPECT_TRUE(gltest::ColorNear(gltest::ReadPixel(64, 48), 0xFFFF0000u, 2)) << std::hex << gltest::ReadPixel(64, 48);

    // An immediate-mode block, then indexed drawing: indices come from the buffer, not address 0.
    G::Clear(0xFF000000u, true, true, false, 0);
    indices.Set();
    LogWatch errors;
    // The green triangle runs along the left edge up to the top middle, so pixel (5,10), counted
    // from the top, lies inside it.
    G::IMBegin(G::PRIM_TRIANGLES);
    G::IMColor(G::ColorFromBytes(0, 255, 0, 255));
    G::IMPosition3(-1, -1, 0.5f);
    G::IMPosition3(-1, 1, 0.5f);
    G::IMPosition3(0, 1, 0.5f);
    G::IMEnd();
    EXPECT_TRUE(gltest::ColorNear(gltest::ReadPixel(5, 10), 0xFF00FF00u, 2)) << std::hex << gltest::ReadPixel(5, 10);
    vertices.Set();
    // The indexed draw must pick up the index buffer set before the immediate block and turn pixel
    // (100,80) red again.
    G::RenderIndTris(2);
    EXPECT_TRUE(gltest::ColorNear(gltest::ReadPixel(100, 80), 0xFFFF0000u, 2));
    // Nothing at all may be logged during the immediate block or the indexed draw.
    EXPECT_EQ(errors.Added(), "");
    G::EndFrame0();
    G::EndFrame1();
}

TEST_F(GLDevice, DrawCallsWithoutBuffersAndImmediateMisuse) {
    G::VertexBuffer::Unset();
    G::IndexBuffer::Unset();
    LogWatch errors;
    G::RenderTris(1, 0);
    G::RenderLines(1);
    G::RenderPoints(1);
    G::RenderIndTris(1);
    // Each call logs one line in call order and draws nothing. NewText returns only the text added
    // since its previous call, which is why the next check expects one line.
    EXPECT_EQ(errors.NewText(),
              "Error: Call to RenderTris, but no vertex buffer is set.\n"
              "Error: Call to RenderLines, but no vertex buffer is set.\n"
              "Error: Call to RenderPoints, but no vertex buffer is set.\n"
              "Error: Call to RenderIndTris, but no vertex buffer is set.\n");
    G::VertexBuffer vertices;
    ASSERT_TRUE(vertices.Create(6, kColouredFormat, sizeof(ColouredVertex), false, true));
    FillQuad(vertices, 0xFFFFFFFFu);
    vertices.Set();
    G::RenderIndTris(1);
    EXPECT_EQ(errors.NewText(), "Error: Call to RenderIndTris, but no index buffer is set.\n");

    // 7 is rejected as a primitive type. No program is left bound, and the position and the end
    // that follow must be handled without drawing.
    G::IMBegin(G::PrimType(7));
    EXPECT_EQ(gltest::Int(GL_CURRENT_PROGRAM), 0);
    G::IMPosition2(0, 0);
    G::IMEnd();
    EXPECT_TRUE(errors.Has("Invalid primitive type given to IMBegin.\n  -call stack:\n"));
    // The block above has already ended, so this end has no begin to match and logs its own
    // message.
    G::IMEnd();
    EXPECT_TRUE(errors.Has("IMEnd called, but no matching IMBegin...\n  -call stack: "));
    LogWatch colour;
    G::IMBegin(G::PRIM_POINTS);
    // 1.5 is outside 0 to 1 for a float colour channel, and the value is logged as it was given.
    G::IMColor3(1.5f, 0, 0);
    G::IMEnd();
    EXPECT_TRUE(colour.Has("Invalid float range for a color: 1.5\n"));
}

// A driver that keeps failing (a lost context, memory run out) is met again at every frame: by the
// screen's clear, a buffer's bind, the lock of a text's buffer and the making of a new text's. What the
// back end writes of it goes through the run's repeat limit: whole the first times, then counted.
TEST_F(GLDevice, ADriverThatKeepsFailingIsWrittenWholeOnlyTheFirstTimes) {
    // The repeat counts are reset so that messages left by earlier tests do not move the point
    // where whole messages turn into counted ones.
    RunRepeats().ResetForTests();
    G::VertexBuffer vertices;
    ASSERT_TRUE(vertices.Create(6, kColouredFormat, sizeof(ColouredVertex), false, true));
    FillQuad(vertices, 0xFFFFFFFFu);
    // "late" is drawn for the first time only while the driver fails, so making its buffer fails
    // on every frame.
    G::Text made("made"), late("late");
    ASSERT_TRUE(G::BeginFrame(0.01f, false, false));
    made.Draw();  // its buffer and the text shader are made while the driver still works
    const int frames = 30;
    LogWatch log;
    {
        gltest::FakeDriver driver;
        // Every error read now returns GL_INVALID_VALUE, so any loop that drains errors never sees
        // GL_NO_ERROR and has to break out. That is where the two "stuck" heads come from.
        driver.endlessErrors = true;
        for (int frame = 0; frame < frames; ++frame) {
            G::Clear(0, true, true, false, 0);
            vertices.Set();
            G::VertexBuffer::Unset();
            made.Draw();
            late.Draw();
        }
    }
    G::EndFrame0();
    // Flush writes out the pending counted summaries, which the checks below look for.
    RunRepeats().Flush();
    const std::string added = log.Added();
    for (const char* head :
         {"Clear Screen\n", "VertexBuffer.Set:\n", "Lock VB:\n", "Error making Vertex Buffer:\n",
          "Failed to make G::Text's VB...\n", "ClearErrors() is stuck somehow... force broke out of it. Error:",
          "GetErrors() is stuck somehow... force broke out of it.\n"}) {
        SCOPED_TRACE(head);
        const int whole = testfiles::CountOf(added, head);
        EXPECT_GE(whole, 1) << added;
        // Each kind appears whole at least once and never more than kWholePerKind times across the
        // thirty frames.
        EXPECT_LE(whole, int(LogRepeats::kWholePerKind)) << added;
    }
    for (const char* summary :
         {"Clear Screen A numeric argument had an invalid value. ... (and ", "Failed to make G::Text's VB... ... (and ",
          "GetErrors() is stuck somehow... force broke out of it. ... (and "})
        EXPECT_NE(added.find(summary), std::string::npos) << summary << "\n" << added;
    // The text shader made by the first draw is freed while the context is still live, before the
    // fixture shuts it down.
    G::Text::ShutdownShader();
    RunRepeats().ResetForTests();
}

}  // namespace
