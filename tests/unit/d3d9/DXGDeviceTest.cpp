// The Direct3D 9 foundation: start, frames, misuse messages, device loss and recovery, statistics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DXGD3DX.h"
#include "DXGDevice.h"
#include "DeviceFixture.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

// Returns true when part occurs anywhere in text; the log checks use it because other messages may
// surround the expected one.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Tests on this fixture begin with the device already started from m_window and m_setup, so any
// further G::Init is a second start.
class DeviceTest : public DeviceFixture {};

// Each callback appends one letter, lower case for loss and upper case for restore, so the order
// of calls can be read back as a string; tests clear it first.
std::vector<char> g_calls;
void LostA() { g_calls.push_back('a'); }
void LostB() { g_calls.push_back('b'); }
void RestoredC() { g_calls.push_back('C'); }
// Never reset between tests, so a test reads it before and after rather than expecting an absolute
// count.
int g_shutdownCalls = 0;
void CountShutdown() { ++g_shutdownCalls; }

TEST(DeviceStart, CallsBeforeInitDoNothingAndSayWhy) {
    // Shutdown and ResetForTests first, so a device or failure flag left by an earlier test cannot
    // change what these calls log.
    if (G::IsInitialized()) G::Shutdown();
    DXG::ResetForTests();
    LogWatch errors("_error.txt");

    EXPECT_FALSE(G::BeginFrame(0.01f, true, true));
    G::EndFrame0();
    G::EndFrame1();
    EXPECT_EQ(DXG::GetDevice(), nullptr);
    // Even uninitialized, GetSetup hands back a non-null, zeroed setup and logs a warning instead
    // of returning null.
    const ::Setup* setup = G::GetSetup();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->width, 0u);
    EXPECT_EQ(setup->height, 0u);
    // None of these may touch a device that does not exist.
    G::Clear(0xFF00FF00u, true, true, true, 0);
    G::SetState(G::STATE_DEPTH_TEST, true);
    G::SetCullMode(G::CULL_BACK);
    G::Begin2DFullScreen();
    G::ResetRenderState();
    G::RenderTris(1, 0);
    // Reads false because the SetState above was ignored without a device.
    EXPECT_FALSE(G::GetState(G::STATE_DEPTH_TEST));

    // Added returns only the text logged since the watch was made, so older log content cannot
    // satisfy or break the checks.
    std::string text = errors.Added();
    EXPECT_TRUE(Contains(text,
                         "Error: DXG::BeginFrame used when graphics foundation is not initialized.\n"
                         "  -call made from:\n"))
        << text;
    EXPECT_TRUE(Contains(text, "Error: DXG::EndFrame0 used when graphics foundation is not initialized.\n")) << text;
    EXPECT_TRUE(Contains(text, "EndFrame should not be called if BeginFrame was not successfully called before.\n"))
        << text;
    EXPECT_TRUE(Contains(text, "Error: DXG::EndFrame1 used when graphics foundation is not initialized.\n")) << text;
    EXPECT_TRUE(Contains(text, "Error: DXG::GetDevice used when graphics foundation is not initialized.\n")) << text;
    EXPECT_TRUE(Contains(text, "Warning: GetSetup used, and setup is not valid.\n")) << text;
}

TEST(DeviceStart, FailedStartsLeaveTheFoundationUnusable) {
    if (G::IsInitialized()) G::Shutdown();
    DXG::ResetForTests();
    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = testutil::DefaultSetup(64, 64);

    LogWatch errors("_error.txt");
    // A null Setup fails Init and sets a failure flag that stays until ResetForTests.
    EXPECT_FALSE(G::Init(window, nullptr));
    EXPECT_TRUE(G::HasFailed());
    EXPECT_FALSE(G::IsInitialized());
    EXPECT_TRUE(Contains(errors.Added(), "DXG::Init failed:\n  -Invalid pointer passed for Setup struct.\n"))
        << errors.Added();
    // Once unusable, every later start is refused at once and silently.
    LogWatch later("_error.txt");
    EXPECT_FALSE(G::Init(window, &setup));
    EXPECT_EQ(later.Added(), "");

    // Without this reset the next Init would be refused silently and the null-window message would
    // never be logged.
    DXG::ResetForTests();
    LogWatch nullWindow("_error.txt");
    EXPECT_FALSE(G::Init(nullptr, &setup));
    EXPECT_TRUE(Contains(nullWindow.Added(), "Null window passed to DXG::Init\n"));
    EXPECT_TRUE(G::HasFailed());

    // Clears the failure again so later tests can start a device.
    DXG::ResetForTests();
    DestroyWindow(window);
}

// The refused second start still sets the failure flag, but the running device stays initialized.
TEST_F(DeviceTest, SecondInitIsRefusedAndMarksFailure) {
    LogWatch errors("_error.txt");
    EXPECT_FALSE(G::Init(m_window, &m_setup));
    EXPECT_TRUE(Contains(errors.Added(), "Attempt to call DXG::Init while already ready\n"));
    EXPECT_TRUE(G::HasFailed());
    EXPECT_TRUE(G::IsInitialized());
}

TEST_F(DeviceTest, StartFillsTheStoredSetup) {
    const ::Setup* setup = G::GetSetup();
    EXPECT_EQ(setup->width, kWidth);
    EXPECT_EQ(setup->height, kHeight);
    EXPECT_FALSE(G::HasStencil());
    EXPECT_TRUE(G::IsColor32());  // the test display runs at 32 bits per pixel
    EXPECT_TRUE(G::CanTwoSidedStencil());
    EXPECT_NE(DXG::GetDevice(), nullptr);
    EXPECT_NE(DXG::DisplayFormat, 0);
    LogWatch errors("_error.txt");
    // Resolution changes are refused on this back end, with a log line rather than a failure flag.
    EXPECT_FALSE(G::ChangeResolution(640, 480));
    EXPECT_EQ(errors.Added(), "Can't change resolution on dx yet.\n");
}

TEST_F(DeviceTest, FrameMisuseMessages) {
    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));
    LogWatch errors("_error.txt");
    EXPECT_FALSE(G::BeginFrame(0.01f, true, true));
    std::string text = errors.Added();
    // rfind with position 0 is a starts-with test: the message must open the new log text,
    // followed by a call-site line.
    EXPECT_EQ(text.rfind("Error: Previous BeginFrame call was not matched with an EndFrame call\n"
                         "  -2nd call made from:\n",
                         0),
              0u)
        << text;
    G::EndFrame0();
    G::EndFrame1();

    LogWatch second("_error.txt");
    // The previous frame was already closed, so this lone EndFrame0 is unmatched.
    G::EndFrame0();
    EXPECT_EQ(second.Added(), "EndFrame should not be called if BeginFrame was not successfully called before.\n");

    // The frame protocol works again after the misuse.
    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));
    G::EndFrame0();
    G::EndFrame1();
}

// Trace: the first SetDeviceLost(true) calls the loss callbacks newest first, b then a; the
// repeated true changes nothing; the next BeginFrame restores and calls C once; the second frame
// adds nothing. The callbacks are removed before the final loss and restore, so the string is
// "baC".
TEST_F(DeviceTest, CallbacksRunLastRegisteredFirstAndOncePerLoss) {
    g_calls.clear();
    G::AddDeviceLostCallback(LostA);
    G::AddDeviceLostCallback(LostB);
    G::AddDeviceRestoredCallback(RestoredC);

    G::SetDeviceLost(true);
    G::SetDeviceLost(true);  // no change: no calls
    EXPECT_TRUE(G::IsDeviceLost());
    // The device itself works, so the next frame finds it usable and restores.
    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));
    EXPECT_FALSE(G::IsDeviceLost());
    G::EndFrame0();
    G::EndFrame1();
    ASSERT_TRUE(G::BeginFrame(0.01f, true, true));
    G::EndFrame0();
    G::EndFrame1();

    G::RemoveDeviceLostCallback(LostA);
    G::RemoveDeviceLostCallback(LostB);
    G::RemoveDeviceRestoredCallback(RestoredC);
    G::SetDeviceLost(true);
    G::SetDeviceLost(false);
    EXPECT_EQ(std::string(g_calls.begin(), g_calls.end()), "baC");
}

// Four frames of 0.5 each give Shutdown a frame count and duration to put into the framerate line.
TEST_F(DeviceTest, ShutdownRunsShutdownCallbacksAndWritesStatistics) {
    G::AddShutdownCallback(CountShutdown);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(G::BeginFrame(0.5f, true, true));
        G::EndFrame0();
        G::EndFrame1();
    }
    int before = g_shutdownCalls;
    LogWatch stats("_stat.txt");
    G::Shutdown();
    EXPECT_EQ(g_shutdownCalls, before + 1);
    EXPECT_FALSE(G::IsInitialized());
    std::string text = stats.Added();
    EXPECT_TRUE(Contains(text, "Approximate max video memory used: ")) << text;
    EXPECT_TRUE(Contains(text, "Average framerate (over ")) << text;
    EXPECT_TRUE(Contains(text, " frames/second\n\n")) << text;
}

TEST(DeviceStart, StencilWhenAsked) {
    if (G::IsInitialized()) G::Shutdown();
    DXG::ResetForTests();
    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = testutil::DefaultSetup(64, 64);
    // Asks for a stencil buffer; the depth surface must then be one of the two formats with
    // stencil bits.
    setup.stencil = 1;
    ASSERT_TRUE(G::Init(window, &setup));
    EXPECT_TRUE(G::HasStencil());
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(DXG::Device()->GetDepthStencilSurface(&depth), D3D_OK);
    D3DSURFACE_DESC desc;
    depth->GetDesc(&desc);
    depth->Release();
    EXPECT_TRUE(desc.Format == D3DFMT_D24S8 || desc.Format == D3DFMT_D15S1) << desc.Format;
    ASSERT_TRUE(G::BeginFrame(0.01f, false, true));
    // Clears colour, depth and stencil, the stencil to 5, to exercise the stencil path on a real
    // frame.
    G::Clear(0, true, true, true, 5);
    G::EndFrame0();
    G::EndFrame1();
    G::Shutdown();
    DXG::ResetForTests();
    DestroyWindow(window);
}

TEST(DeviceStart, StartupCheckReportsTheDevice) {
    LogWatch stats("_stat.txt");
    int vertexProcessing = -1;
    std::string warning;
    // Writes the card's capabilities to _stat.txt; the result is true exactly when a warning was
    // produced.
    bool show = CheckDirect3D(&vertexProcessing, &warning);
    EXPECT_FALSE(IsDirectXMissing());
    std::string text = stats.Added();
    for (const char* line : {"Video card: ", "Hardware VS version: ", "Max texture dimesnions: ",
                             "Max vertex stearms supported: ", "Max silmutaneous render targets: "})
        EXPECT_TRUE(Contains(text, line)) << line << "\n" << text;
    EXPECT_GE(vertexProcessing, 0);
    EXPECT_LE(vertexProcessing, 2);
    // Vertex processing mode 2 is chosen exactly when the startup caps report vertex shader major
    // version 3 or above.
    EXPECT_EQ(vertexProcessing == 2, DXG::StartupCaps.vertexShaderMajor >= 3);
    EXPECT_EQ(show, !warning.empty());
}

TEST(DeviceStart, MissingDirect3DIsReportedNotFatal) {
    if (G::IsInitialized()) G::Shutdown();
    DXG::ResetForTests();
    // A library name that cannot load makes Direct3D creation fail without touching the real
    // runtime.
    DXG::SetDirect3DLibraryForTests("vantrel_no_such_d3d9.dll");
    LogWatch errors("_error.txt");
    std::string warning;
    int vertexProcessing = 7;
    // True here means the warning must be shown; vertexProcessing keeps its 7 because nothing was
    // probed.
    EXPECT_TRUE(CheckDirect3D(&vertexProcessing, &warning));
    EXPECT_TRUE(IsDirectXMissing());
    EXPECT_TRUE(G::IsApiMissing());
    EXPECT_EQ(vertexProcessing, 7);
    EXPECT_EQ(warning.rfind("DirectX9.0c or greater is required to run this program.\n"
                            "Older versions of DirectX (including DirectX9.0b) will not work.\n",
                            0),
              0u);
    // The warning always ends in a blank line, whatever follows the fixed opening.
    EXPECT_EQ(warning.substr(warning.size() - 2), "\n\n");
    EXPECT_EQ(errors.Added(), "Failed to create Direct3D9 object\n");

    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = testutil::DefaultSetup(64, 64);
    LogWatch start("_error.txt");
    EXPECT_FALSE(G::Init(window, &setup));
    EXPECT_EQ(start.Added(), "Failed to create Direct3D9 object\n");
    // Restoring the default library and resetting clears the missing state, as the next check
    // confirms.
    DXG::SetDirect3DLibraryForTests(nullptr);
    DXG::ResetForTests();
    EXPECT_FALSE(IsDirectXMissing());
    DestroyWindow(window);
}

// D3DX comes with the same runtime and is loaded the same way: missing, it stops the program with
// the same warning, naming the library.
TEST(DeviceStart, MissingD3DXIsReportedLikeMissingDirect3D) {
    if (G::IsInitialized()) G::Shutdown();
    DXG::ResetForTests();
    // Only the D3DX library is replaced; Direct3D itself still loads, yet the outcome matches a
    // missing Direct3D.
    DXG::SetD3DXLibraryForTests("vantrel_no_such_d3dx.dll");
    LogWatch errors("_error.txt");
    std::string warning;
    int vertexProcessing = 7;
    EXPECT_TRUE(CheckDirect3D(&vertexProcessing, &warning));
    EXPECT_TRUE(IsDirectXMissing());
    EXPECT_EQ(vertexProcessing, 7);
    EXPECT_EQ(warning.rfind("DirectX9.0c or greater is required to run this program.\n"
                            "Older versions of DirectX (including DirectX9.0b) will not work.\n"
                            "vantrel_no_such_d3dx.dll is missing. ",
                            0),
              0u)
        << warning;
    EXPECT_EQ(warning.substr(warning.size() - 2), "\n\n");
    EXPECT_EQ(errors.Added(), "Failed to load vantrel_no_such_d3dx.dll\n");

    HWND window = testutil::CreateHiddenWindow(64, 64);
    ::Setup setup = testutil::DefaultSetup(64, 64);
    LogWatch start("_error.txt");
    EXPECT_FALSE(G::Init(window, &setup));
    EXPECT_EQ(start.Added(), "Failed to load vantrel_no_such_d3dx.dll\n");
    DXG::SetD3DXLibraryForTests(nullptr);
    DXG::ResetForTests();
    // With the default name back, D3DX loads again, so later tests are unaffected.
    EXPECT_TRUE(DXG::LoadD3DX());
    DestroyWindow(window);
}

TEST(DeviceStatistics, OldDriverTable) {
    struct Case {
        uint32_t vendor;
        uint16_t a, b, c, d;
        bool old;
    } cases[] = {
        {0x1002, 6, 14, 10, 6598, true},  {0x1002, 6, 14, 10, 6599, false}, {0x1002, 6, 15, 0, 0, false},
        {0x1002, 6, 13, 99, 9999, true},  {0x1002, 5, 99, 10, 9999, true},  {0x10DE, 6, 14, 10, 7776, true},
        {0x10DE, 6, 14, 10, 7777, false}, {0x10DE, 6, 14, 11, 0, false},    {0x8086, 1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        uint64_t version = (static_cast<uint64_t>(c.a) << 48) | (static_cast<uint64_t>(c.b) << 32) |
                           (static_cast<uint64_t>(c.c) << 16) | c.d;
        EXPECT_EQ(DXG::IsDriverOld(c.vendor, version), c.old)
            << std::hex << c.vendor << std::dec << " " << c.a << "." << c.b << "." << c.c << "." << c.d;
    }
}

TEST(DeviceStatistics, MemoryEstimateAndFrameRateLine) {
    // 2 buffers x 4 bytes x 600 x 800 = 3,840,000 bytes: 3750 KiB + 512 KiB.
    EXPECT_EQ(DXG::EstimateStartMemory(1000, false, true, 800, 600), 1000u + (3750u + 512u) * 1024u);
    EXPECT_EQ(DXG::EstimateStartMemory(0, true, false, 800, 600), (2812u + 512u) * 1024u);
    // Unsigned 32-bit arithmetic wraps rather than widening.
    EXPECT_EQ(DXG::EstimateStartMemory(0xFFFFFC00u, false, true, 0, 0), 0x7FC00u);

    // 600 frames over 10.4 seconds is about 57.7, shown as 58, while the duration prints as 10;
    // zero or negative time, or zero frames, gives an empty line.
    EXPECT_EQ(DXG::FrameRateLine(10.4, 600), "Average framerate (over 10 seconds): 58 frames/second\n\n");
    EXPECT_EQ(DXG::FrameRateLine(0.0, 5), "");
    EXPECT_EQ(DXG::FrameRateLine(-1.0, 5), "");
    EXPECT_EQ(DXG::FrameRateLine(3.0, 0), "");
}

}  // namespace
