// The world renderer on a device at 800 x 600: floors drawn from the handed-over textures and
// rebuilt after a map load or a near floor change, a buffer lock that fails or a reset that empties
// the buffer, walls drawn behind to front, quiet frames without textures, picking, the hidden
// object 2400, and F10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Camera.h"
#include "DeviceFixture.h"
#include "FloorRenderer.h"
#include "GBFont.h"
#include "GBMesh.h"
#include "Keyboard.h"
#include "QuorDataManager.h"
#include "QuorFixtures.h"
#include "QuorGfxLoader.h"
#include "QuorRenderObjects.h"
#include "QuorRenderer.h"
#include "TestFiles.h"

using testfiles::LogWatch;

namespace {

constexpr int kCx = 40;
constexpr int kCy = 40;
constexpr uint32_t kRed = 0xFFE01010;
constexpr uint32_t kGreen = 0xFF10E010;

std::string ShippedFile(const std::string& name) { return testfiles::ReadBinary("..\\data\\" + name); }

// A 4 x 4 texture of one colour (0xAARRGGBB).
G::Texture SolidTexture(uint32_t argb) {
    G::Texture texture;
    EXPECT_TRUE(texture.Create(4, 4, G::TEXTYPE_RGBA, 1, false));
    G::TextureLock lock(&texture, false, true);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) lock.SetPixel(x, y, argb);
    return texture;
}

// A wall image as the dream's shapes make them: one colour inside a border of transparent texels,
// so that filtering gives the wall's edges every alpha between the two.
G::Texture BorderedTexture(uint32_t argb) {
    G::Texture texture;
    EXPECT_TRUE(texture.Create(8, 8, G::TEXTYPE_RGBA, 1, false));
    G::TextureLock lock(&texture, false, true);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) lock.SetPixel(x, y, x == 0 || x == 7 || y == 0 ? 0u : argb);
    return texture;
}

class RendererFrameTest : public ::testing::Test {
protected:
    RendererFrameTest() : m_folder("renderframe") {}

    void SetUp() override {
        if (G::IsInitialized()) G::Shutdown();
        testutil::ResetBackEnd();
        m_window = testutil::CreateHiddenWindow(800, 600);
        ASSERT_NE(m_window, nullptr);
        m_setup = testutil::DefaultSetup(800, 600);
        ASSERT_TRUE(G::Init(m_window, &m_setup)) << "the graphics foundation did not start";
        G::CreateBoneAllocator();
        quorfix::WorkFolder::MakeFolders("data\\items\\");
        quorfix::WorkFolder::MakeFolders("data\\shaders\\");
        quorfix::Write("data\\items\\placeholder.mbm", ShippedFile("items\\placeholder.mbm"));
        quorfix::Write("data\\items\\placeholder.bmp", ShippedFile("items\\placeholder.bmp"));
        quorfix::Write("data\\shaders\\simple.hlsl_v", ShippedFile("shaders\\simple.hlsl_v"));
        quorfix::Write("data\\items\\items.txt", "3\r\n1 placeholder.mbm\r\n");
        LoadUniformMap(1);
        QuorDataManager::SetViewCenter(kCx, kCy);
    }

    void TearDown() override {
        QUOR::ShutdownRenderers();
        QuorDataManager::ClearAvatars();
        QuorDataManager::ClearMarkers();
        QuorDataManager::SetViewCenter(0, 0);
        QUOR::SetHoverTile(0, 0);
        Keyboard::SetStateReaderForTest({});
        Keyboard::Reset();
        G::ClearModelCache();
        G::DeleteBoneAllocator();  // every tree has gone back to it
        G::Text::ShutdownShader();
        G::Shutdown();
        testutil::ResetBackEnd();
        if (m_window) DestroyWindow(m_window);
    }

    // A map whose grid cells around the centre all have the given floor and nothing else.
    static void LoadUniformMap(int floor) {
        quorfix::Write("grid.map", quorfix::MapFile(20, 20, [](int, int) { return 0; }));
        ASSERT_TRUE(QUOR::LoadMap("grid.map"));
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x) QUOR::MapSetFloor(x, y, static_cast<uint16_t>(floor));
    }

    // Renderers up, the camera on the centre, the hovered cell out of sight.
    static void StartRenderers() {
        ASSERT_TRUE(QUOR::InitRenderers());
        QUOR::UpdateRenderers(0.001f);
        QUOR::SetHoverTile(-1000, -1000);
    }

    // One world frame; the colour of a pixel of it.
    static uint32_t Frame(int x = 400, int y = 300) {
        uint32_t pixel = 0;
        if (G::BeginFrame(0.016f, true, true)) {
            G::Clear(0xFF000000u, true, true, true, 0);
            G::ResetViewport();
            QUOR::RenderWorld();
            G::EndFrame0();
            pixel = testutil::ReadBackBufferPixel(x, y);
            G::EndFrame1();
        }
        return pixel;
    }

    // One world frame, every pixel of it (0xFFRRGGBB, rows top first).
    static std::vector<uint32_t> FramePixels() {
        std::vector<uint32_t> pixels;
        uint32_t width = 0, height = 0;
        if (G::BeginFrame(0.016f, true, true)) {
            G::Clear(0xFF000000u, true, true, true, 0);
            G::ResetViewport();
            QUOR::RenderWorld();
            G::EndFrame0();
            testutil::ReadBackBuffer(pixels, width, height);
            G::EndFrame1();
        }
        return pixels;
    }

    // Keypad 5 puts the view back to its start (a quarter of pi), keypad 4 turns it at pi per
    // second; the camera then settles at once.
    static void TurnView(float yaw) {
        constexpr unsigned char kPad4 = 0x4B, kPad5 = 0x4C;
        auto hold = [](unsigned char key) {
            Keyboard::SetStateReaderForTest([key](unsigned char state[256]) {
                for (int i = 0; i < 256; ++i) state[i] = 0;
                if (key) state[key] = 0x80;
                return true;
            });
            Keyboard::Update();
        };
        hold(kPad5);
        QUOR::UpdateCamera(0.001f);
        hold(kPad4);
        QUOR::UpdateCamera((QUOR::GetCameraYaw() - yaw) / 3.14159265f);
        hold(0);
        QUOR::UpdateRenderers(999);
    }

    static QUOR::FloorRenderer& Floors() { return *QUOR::GetFloorRenderer(); }

    quorfix::WorkFolder m_folder;
    HWND m_window = nullptr;
    ::Setup m_setup = {};
};

TEST_F(RendererFrameTest, FloorsShowTheirTexturesAndANewMapAtTheSameCentre) {
    StartRenderers();
    std::vector<G::Texture> textures(3);
    textures[1] = SolidTexture(kRed);
    textures[2] = SolidTexture(kGreen);
    QUOR::SetFloorTextures(textures);
    EXPECT_EQ(Floors().GetTexture(1).GetData(), textures[1].GetData());
    EXPECT_TRUE(testutil::ColorNear(Frame(), kRed, 4)) << std::hex << Frame();
    EXPECT_FALSE(Floors().IsDirty());

    // The view centre stays; the next frame shows the new map's cells.
    LoadUniformMap(2);
    EXPECT_TRUE(testutil::ColorNear(Frame(), kGreen, 4)) << std::hex << Frame();

    // A shorter hand-over empties the slots it does not reach.
    QUOR::SetFloorTextures({G::Texture(), textures[2]});
    EXPECT_EQ(Floors().GetTexture(2).GetData(), nullptr);
    EXPECT_TRUE(testutil::ColorNear(Frame(), 0xFF000000u, 4)) << std::hex << Frame();
    // More than the table holds: the rest is ignored.
    QUOR::SetFloorTextures(std::vector<G::Texture>(800, textures[1]));
    EXPECT_EQ(Floors().GetTexture(749).GetData(), textures[1].GetData());
}

TEST_F(RendererFrameTest, AFloorChangeFifteenCellsAwayRebuildsAndSixteenDoesNot) {
    StartRenderers();
    Frame();
    ASSERT_FALSE(Floors().IsDirty());
    struct Case {
        int x, y;
        bool rebuilds;
    };
    const Case cases[] = {{kCx + 15, kCy, true},
                          {kCx - 15, kCy + 15, true},
                          {kCx + 16, kCy, false},
                          {kCx, kCy - 16, false},
                          {kCx - 16, kCy - 16, false}};
    for (const Case& c : cases) {
        QUOR::NotifyFloorChanged(c.x, c.y);
        EXPECT_EQ(Floors().IsDirty(), c.rebuilds) << c.x - kCx << ", " << c.y - kCy;
        Frame();
        EXPECT_FALSE(Floors().IsDirty());
    }
    // A move of the centre rebuilds on the next frame.
    QuorDataManager::SetViewCenter(kCx + 1, kCy);
    QUOR::UpdateRenderers(0.001f);
    EXPECT_EQ(QUOR::GetVisibilityGrid().x, kCx + 1);
    Frame();
    EXPECT_FALSE(Floors().IsDirty());
}

TEST_F(RendererFrameTest, AFailedLockRetriesAndAResetRefillsTheBuffer) {
    StartRenderers();
    std::vector<G::Texture> textures(2);
    textures[1] = SolidTexture(kRed);
    QUOR::SetFloorTextures(textures);
    Frame();
    LogWatch log;
    // A lost device takes the dynamic buffer: the lock fails and the batches stay marked.
    G::CallDeviceLostCallbacks();
    QUOR::NotifyFloorChanged(kCx, kCy);
    Frame();
    EXPECT_TRUE(Floors().IsDirty());
    // Restored, the buffer comes back empty and is filled before it is drawn, dirty or not.
    G::CallDeviceRestoredCallbacks();
    QUOR::SetFloorTextures({G::Texture(), SolidTexture(kRed)});
    EXPECT_TRUE(testutil::ColorNear(Frame(), kRed, 4));
    EXPECT_FALSE(Floors().IsDirty());
    EXPECT_FALSE(log.Has("never been locked")) << log.Added();
}

TEST_F(RendererFrameTest, FramesWithoutTexturesLogNothing) {
    // No "stone1.bmp" and no marker image here; walls, an avatar and a marker without textures.
    for (int x = kCx - 3; x < kCx + 3; ++x) {
        QUOR::MapSetWallA(x, kCy, 2);
        QUOR::MapSetWallB(x, kCy, 5);
    }
    QUOR::AvatarInfo avatar;
    avatar.x = kCx;
    avatar.y = kCy;
    QuorDataManager::MoveAvatar(kCx, kCy, avatar);
    QUOR::MarkerInfo marker;
    marker.x = kCx + 1;
    marker.y = kCy;
    marker.firstText = "Somewhere";
    marker.secondText = "else";
    QuorDataManager::AddMarker(marker);
    StartRenderers();
    Frame();
    LogWatch log;
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(log.Added(), "");
}

// Two walls, one in front of the other as the camera starts. Their wall values only choose their
// textures, so swapping the values and the two textures must give the same picture; a wall drawn
// before one behind it would leave the floor showing through its soft edges instead of the wall
// behind (a seam as wide as the edge), and only when the nearer wall's value is the lower.
TEST_F(RendererFrameTest, WallsDrawTheSamePictureWhicheverWallHasTheLowerValue) {
    struct Wall {
        int dx, dy;
        bool sideB;
    };
    struct Case {
        const char* name;
        float yaw;  // of the view, radians
        Wall farther, nearer;
    };
    const float kPi = 3.14159265f;
    const Case cases[] = {
        {"low-x sides of neighbouring cells of one row, seen along x", 0, {0, 0, true}, {1, 0, true}},
        {"low-y sides of neighbouring cells of one column, seen along y", kPi / 2, {0, 0, false}, {0, 1, false}},
        {"a low-x side behind the low-y side of the next row", kPi / 4, {0, 0, true}, {0, 1, false}},
    };
    const uint32_t kNear = 0xFF2020E0u, kFar = 0xFFE02020u;
    StartRenderers();
    std::vector<G::Texture> floors(2);
    floors[1] = SolidTexture(kGreen);
    QUOR::SetFloorTextures(floors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TurnView(c.yaw);
        std::vector<uint32_t> frames[2];
        for (int lowerIsNearer = 0; lowerIsNearer < 2; ++lowerIsNearer) {
            LoadUniformMap(1);
            // Values 1 and 2; each value's texture slot holds the texture of the wall that has it.
            std::vector<G::Texture> walls(5);
            const Wall* byValue[3] = {nullptr, lowerIsNearer ? &c.nearer : &c.farther,
                                      lowerIsNearer ? &c.farther : &c.nearer};
            for (int value = 1; value <= 2; ++value) {
                const Wall& wall = *byValue[value];
                const int x = kCx + wall.dx, y = kCy + wall.dy;
                if (wall.sideB)
                    QUOR::MapSetWallB(x, y, static_cast<uint8_t>(value));
                else
                    QUOR::MapSetWallA(x, y, static_cast<uint8_t>(value));
                walls[wall.sideB ? 2 * value : 2 * value - 1] = BorderedTexture(&wall == &c.nearer ? kNear : kFar);
            }
            QUOR::SetWallTextures(walls);
            frames[lowerIsNearer] = FramePixels();
        }
        ASSERT_EQ(frames[0].size(), 800u * 600u);
        ASSERT_EQ(frames[1].size(), frames[0].size());
        int nearPixels = 0, farPixels = 0, differing = 0, firstDiffering = -1;
        for (size_t i = 0; i < frames[0].size(); ++i) {
            nearPixels += testutil::ColorNear(frames[0][i], kNear, 8);
            farPixels += testutil::ColorNear(frames[0][i], kFar, 8);
            if (!testutil::ColorNear(frames[0][i], frames[1][i], 3) && differing++ == 0) firstDiffering = int(i);
        }
        TurnView(kPi / 4);
        EXPECT_GT(nearPixels, 500);
        EXPECT_GT(farPixels, 500) << "the farther wall is not in sight";
        EXPECT_EQ(differing, 0) << "first at (" << firstDiffering % 800 << ", " << firstDiffering / 800 << "): 0x"
                                << std::hex << frames[0][size_t(firstDiffering)] << " with the farther wall's value "
                                << "lower, 0x" << frames[1][size_t(firstDiffering)] << " with the nearer wall's";
    }
}

TEST_F(RendererFrameTest, TheScreenCentrePicksTheViewCentreAndKeepsTheMatrices) {
    StartRenderers();
    Mat4 view, projection, world;
    const Mat4 marker(2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3, 0, 0, 0, 1);
    G::SetWorldMatrix(&marker);
    G::SetViewMatrix(&marker);
    G::SetProjectionMatrix(&marker);
    int gx = -1, gy = -1;
    ASSERT_TRUE(QUOR::PickTile(400, 300, &gx, &gy));
    EXPECT_EQ(gx, kCx);
    EXPECT_EQ(gy, kCy);
    G::GetWorldMatrix(&world);
    G::GetViewMatrix(&view);
    G::GetProjectionMatrix(&projection);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(world.m[i], marker.m[i]) << i;
        EXPECT_EQ(view.m[i], marker.m[i]) << i;
        EXPECT_EQ(projection.m[i], marker.m[i]) << i;
    }
    // The picked cell is the one drawn under the point: farther up the screen, farther from the eye.
    int farX = 0, farY = 0;
    ASSERT_TRUE(QUOR::PickTile(400, 100, &farX, &farY));
    EXPECT_LT(farX, kCx);
    EXPECT_LT(farY, kCy);
    QUOR::SetHoverTile(farX, farY);
    int hx = 0, hy = 0;
    QUOR::GetHoverTile(&hx, &hy);
    EXPECT_EQ(hx, farX);
    EXPECT_EQ(hy, farY);
}

TEST_F(RendererFrameTest, Object2400IsNeverDrawn) {
    quorfix::Write("data\\items\\items.txt", "2400\r\n1 placeholder.mbm\r\n2400 placeholder.mbm\r\n");
    LoadUniformMap(0xFFFF);  // no floors: only the item shows
    StartRenderers();
    ASSERT_EQ(QUOR::GetItemRenderer()->GetModels().size(), 2401u);
    QUOR::MapSetObject(kCx, kCy, 1);
    const uint32_t withItem = Frame();
    EXPECT_FALSE(testutil::ColorNear(withItem, 0xFF000000u, 16)) << std::hex << withItem;
    QUOR::MapSetObject(kCx, kCy, 2400);
    EXPECT_TRUE(testutil::ColorNear(Frame(), 0xFF000000u, 0)) << std::hex << Frame();
    QUOR::MapSetObject(kCx, kCy, 2401);  // beyond the table
    EXPECT_TRUE(testutil::ColorNear(Frame(), 0xFF000000u, 0)) << std::hex << Frame();
}

TEST_F(RendererFrameTest, F10ReadsTheItemListAgain) {
    StartRenderers();
    ASSERT_EQ(QUOR::GetItemRenderer()->GetModels().size(), 4u);
    quorfix::Write("data\\items\\items.txt", "6\r\n6 placeholder.mbm\r\n");
    bool f10 = true;
    Keyboard::SetStateReaderForTest([&f10](unsigned char state[256]) {
        for (int i = 0; i < 256; ++i) state[i] = 0;
        state[0x44] = f10 ? 0x80 : 0;
        return true;
    });
    Keyboard::Update();
    QUOR::UpdateRenderers(0.01f);
    ASSERT_NE(QUOR::GetItemRenderer(), nullptr);
    EXPECT_EQ(QUOR::GetItemRenderer()->GetModels().size(), 7u);
    EXPECT_NE(QUOR::GetItemRenderer()->GetModels()[6].GetRoot(), nullptr);
    // Held, not pressed again: nothing is read.
    quorfix::Write("data\\items\\items.txt", "1\r\n");
    Keyboard::Update();
    QUOR::UpdateRenderers(0.01f);
    EXPECT_EQ(QUOR::GetItemRenderer()->GetModels().size(), 7u);
    Frame();
}

}  // namespace
