// Textures from shapes: the floor and wall mappings, the bilinear rule with transparent pixels
// left out, both texel depths, the wall clean-up, the wall list of a dream, and real textures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DeviceFixture.h"
#include "FloorRenderer.h"
#include "QuorFixtures.h"
#include "QuorGfxLoader.h"
#include "QuorRenderer.h"
#include "TestFiles.h"

using quorfix::Qs2;
using quorfix::Qsh;
using quorfix::Solid;
using testfiles::LogWatch;

namespace {

// Channels within 1 of each other: x87 and SSE may round the last step differently.
::testing::AssertionResult TexelNear(uint32_t actual, uint32_t expected) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF);
        if (d < -1 || d > 1) {
            char text[64];
            snprintf(text, sizeof text, "texel %08X, expected %08X", actual, expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

ShapeImage MakeImage(int width, int height, uint8_t transparent, const std::vector<uint8_t>& pixels) {
    ShapeImage image;
    image.SetSize(width, height);
    image.transparent = transparent;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.rows[y][x] = pixels[y * width + x];
    return image;
}

void SetPalette(int index, int red, int green, int blue) {
    PcxPalette[index] = PaletteColor{0, uint8_t(red), uint8_t(green), uint8_t(blue)};
}

// Palette: 1 green, 2 white, 3 red, 4 blue. The worked floor: 1 2 over 3 4, transparent value 0.
ShapeImage WorkedFloor() {
    SetPalette(1, 0, 255, 0);
    SetPalette(2, 255, 255, 255);
    SetPalette(3, 255, 0, 0);
    SetPalette(4, 0, 0, 255);
    return MakeImage(2, 2, 0, {1, 2, 3, 4});
}

// Moves a file's write time by that many seconds, its bytes unchanged.
bool MoveWriteTime(const char* path, int seconds) {
    const HANDLE file =
        CreateFileA(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME written;
    bool moved = GetFileTime(file, nullptr, nullptr, &written);
    if (moved) {
        ULARGE_INTEGER time;
        time.LowPart = written.dwLowDateTime;
        time.HighPart = written.dwHighDateTime;
        time.QuadPart += static_cast<int64_t>(seconds) * 10000000;  // in 100 ns
        written.dwLowDateTime = time.LowPart;
        written.dwHighDateTime = time.HighPart;
        moved = SetFileTime(file, nullptr, nullptr, &written);
    }
    CloseHandle(file);
    return moved;
}

struct Texels {
    std::vector<uint32_t> data;
    int width;
    Texels(int w, int h) : data(static_cast<size_t>(w) * h, 0xDEADBEEF), width(w) {}
    uint32_t At(int x, int y) const { return data[static_cast<size_t>(y) * width + x]; }
    void* Bits() { return data.data(); }
    uint32_t Pitch() const { return width * 4; }
};

TEST(ShapeTexelTest, MappingsPlaceTheSquareOnTheShape) {
    float su, sv;
    FloorTileTexCoord(0.5f, 0.5f, &su, &sv);
    EXPECT_FLOAT_EQ(su, 0.5f);
    EXPECT_FLOAT_EQ(sv, 0.5f);
    FloorTileTexCoord(0.0f, 0.0f, &su, &sv);
    EXPECT_NEAR(su, 0.5f, 1e-6);
    EXPECT_NEAR(sv, 0.5f - 0.5f / 1.025f, 1e-6);  // about 0.012: the diamond's top corner, inset
    FloorTileTexCoord(1.0f, 0.0f, &su, &sv);
    EXPECT_NEAR(su, 0.5f + 0.5f / 1.025f, 1e-6);
    EXPECT_NEAR(sv, 0.5f, 1e-6);

    WallTileTexCoord(1.0f, 0.5f, &su, &sv, false);
    EXPECT_FLOAT_EQ(su, 0.5f);
    EXPECT_NEAR(sv, -0.45f * 0.5f + 0.45f + 0.14f, 1e-6);
    WallTileTexCoord(1.0f, 0.5f, &su, &sv, true);
    EXPECT_NEAR(sv, 0.45f * 0.5f + 0.45f - 0.1f, 1e-6);
}

TEST(ShapeTexelTest, TheWorkedFloorAtBothDepths) {
    const ShapeImage floor = WorkedFloor();
    Texels texels(64, 64);
    QUOR::FillFloorTexels(floor, 64, 64, texels.Bits(), texels.Pitch(), 32);
    // (0, 0) samples row 1 only (row 0 weighs 0 at the clamped top edge): red and blue, half each.
    EXPECT_TRUE(TexelNear(texels.At(0, 0), 0xFF7F007F));
    // The centre: all four with a quarter each.
    EXPECT_TRUE(TexelNear(texels.At(32, 32), 0xFF7F7F7F));
    for (uint32_t texel : texels.data) EXPECT_EQ(texel >> 24, 0xFFu);

    // 16 bits: each channel times 1/16, truncated; alpha 0xF.
    std::vector<uint16_t> small(64 * 64, 0xBEEF);
    QUOR::FillFloorTexels(floor, 64, 64, small.data(), 64 * 2, 16);
    EXPECT_EQ(small[0], 0xF707);
    EXPECT_EQ(small[32 * 64 + 32], 0xF777);
    for (uint16_t texel : small) EXPECT_EQ(texel >> 12, 0xF);

    // The pitch is honoured: nothing is written between rows.
    std::vector<uint32_t> wide(64 * 80, 0xDEADBEEF);
    QUOR::FillFloorTexels(floor, 64, 64, wide.data(), 80 * 4, 32);
    EXPECT_TRUE(TexelNear(wide[32 * 80 + 32], 0xFF7F7F7F));
    EXPECT_EQ(wide[80 * 5 + 64], 0xDEADBEEFu);
}

TEST(ShapeTexelTest, TransparentPixelsDoNotCount) {
    // Floors: all transparent is opaque black.
    SetPalette(7, 200, 100, 50);
    Texels texels(64, 64);
    QUOR::FillFloorTexels(MakeImage(3, 3, 7, std::vector<uint8_t>(9, 7)), 64, 64, texels.Bits(), texels.Pitch(), 32);
    for (uint32_t texel : texels.data) ASSERT_EQ(texel, 0xFF000000u);

    // Walls: all four samples transparent is black with alpha 0.
    Texels wall(64, 128);
    QUOR::FillWallTexels(MakeImage(4, 8, 7, std::vector<uint8_t>(32, 7)), false, 64, 128, wall.Bits(), wall.Pitch(),
                         32);
    for (uint32_t texel : wall.data) ASSERT_EQ(texel, 0u);

    // Left half red (3), right half transparent (0): at u = 0.75 column 1 weighs 1 and column 2, the
    // transparent fourth sample, 0: red with alpha 0. At u = 0.5 columns 0 and 1: opaque red.
    SetPalette(3, 255, 0, 0);
    const ShapeImage half = MakeImage(4, 4, 0, {3, 3, 0, 0, 3, 3, 0, 0, 3, 3, 0, 0, 3, 3, 0, 0});
    for (bool odd : {false, true}) {
        QUOR::FillWallTexels(half, odd, 64, 128, wall.Bits(), wall.Pitch(), 32);
        EXPECT_TRUE(TexelNear(wall.At(48, 64), 0x00FF0000)) << "odd " << odd;
        EXPECT_TRUE(TexelNear(wall.At(32, 64), 0xFFFF0000)) << "odd " << odd;
    }

    // One opaque pixel among transparent ones gives its own colour wherever it weighs anything.
    SetPalette(5, 10, 20, 30);
    QUOR::FillFloorTexels(MakeImage(2, 2, 0, {0, 0, 0, 5}), 64, 64, texels.Bits(), texels.Pitch(), 32);
    EXPECT_EQ(texels.At(32, 32), 0xFF0A141Eu);
    SetPalette(5, 255, 128, 16);
    std::vector<uint16_t> small(64 * 64);
    QUOR::FillFloorTexels(MakeImage(2, 2, 0, {0, 0, 0, 5}), 64, 64, small.data(), 64 * 2, 16);
    EXPECT_EQ(small[32 * 64 + 32], 0xFF81);
}

TEST(ShapeTexelTest, WallCleanUpClearsValue206NextToTwoTransparentPixels) {
    const struct {
        int width, height;
        std::vector<uint8_t> before, after;
    } cases[] = {
        // A change counts for the pixels after it: (2, 0) has only one transparent neighbour at first.
        {3, 2, {0, 206, 206, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        // One transparent neighbour is not enough; other values stay.
        {3, 3, {5, 5, 5, 0, 206, 5, 5, 5, 5}, {5, 5, 5, 0, 206, 5, 5, 5, 5}},
        {3, 3, {5, 0, 5, 0, 206, 205, 5, 5, 5}, {5, 0, 5, 0, 0, 205, 5, 5, 5}},
        // Corners have two neighbours only.
        {2, 2, {206, 0, 0, 206}, {0, 0, 0, 0}},
        {2, 2, {206, 1, 1, 206}, {206, 1, 1, 206}},
    };
    for (const auto& c : cases) {
        ShapeImage image = MakeImage(c.width, c.height, 0, c.before);
        QUOR::CleanWallShape(image);
        std::vector<uint8_t> pixels;
        for (const auto& row : image.rows) pixels.insert(pixels.end(), row.begin(), row.end());
        EXPECT_EQ(pixels, c.after);
    }
}

class ShapeTextureTest : public DeviceFixture {
protected:
    ShapeTextureTest() : m_folder("shapetextures") {}

    static uint32_t Texel(G::Texture& texture, int x, int y) {
        G::TextureLock lock(&texture, true, false);
        return lock.GetPixel(x, y);
    }

    quorfix::WorkFolder m_folder;
};

TEST_F(ShapeTextureTest, FloorTexturesKeepTheirPositions) {
    const ShapeImage worked = WorkedFloor();
    const ShapeImage thin = MakeImage(1, 40, 0, std::vector<uint8_t>(40, 3));
    const ShapeImage flat = MakeImage(40, 1, 0, std::vector<uint8_t>(40, 3));
    const ShapeImage clear = MakeImage(3, 3, 9, std::vector<uint8_t>(9, 9));
    std::vector<G::Texture> out(3);
    ASSERT_TRUE(QUOR::GenerateFloorTextures({&worked, nullptr, &thin, &flat, &clear}, out, 64, 64));
    ASSERT_EQ(out.size(), 5u);
    for (int empty : {1, 2, 3}) EXPECT_EQ(out[empty].GetData(), nullptr) << empty;
    ASSERT_NE(out[0].GetData(), nullptr);
    EXPECT_EQ(out[0].GetWidth(), 64u);
    EXPECT_EQ(out[0].GetHeight(), 64u);
    EXPECT_TRUE(TexelNear(Texel(out[0], 0, 0), 0xFF7F007F));
    EXPECT_TRUE(TexelNear(Texel(out[0], 32, 32), 0xFF7F7F7F));
    EXPECT_EQ(Texel(out[4], 10, 50), 0xFF000000u);
}

TEST_F(ShapeTextureTest, WallTexturesAreTallAndKeepTheirAlpha) {
    SetPalette(3, 255, 0, 0);
    SetPalette(206, 0, 255, 0);
    // Value 206 with two transparent neighbours is cleared before sampling; the image itself is not touched.
    const ShapeImage half = MakeImage(4, 4, 0, {3, 3, 206, 0, 3, 3, 0, 0, 3, 3, 0, 0, 3, 3, 0, 0});
    const ShapeImage cleaned = MakeImage(4, 4, 0, {3, 3, 0, 0, 3, 3, 0, 0, 3, 3, 0, 0, 3, 3, 0, 0});
    std::vector<G::Texture> out;
    ASSERT_TRUE(QUOR::GenerateWallTextures({&half, &half}, out, 64, 128));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(half.rows[0][2], 206);
    for (int position = 0; position < 2; ++position) {
        ASSERT_EQ(out[position].GetWidth(), 64u);
        ASSERT_EQ(out[position].GetHeight(), 128u);
        Texels expected(64, 128);
        // The even position is a B side, the odd one an A side; either samples the cleaned shape.
        QUOR::FillWallTexels(cleaned, position == 1, 64, 128, expected.Bits(), expected.Pitch(), 32);
        for (int y = 0; y < 128; y += 9)
            for (int x = 0; x < 64; x += 7)
                ASSERT_TRUE(TexelNear(Texel(out[position], x, y), expected.At(x, y))) << x << ", " << y;
        EXPECT_TRUE(TexelNear(Texel(out[position], 48, 64), 0x00FF0000));
    }
}

TEST_F(ShapeTextureTest, AFailedCreateStopsWithTheTexturesMadeSoFar) {
    const ShapeImage worked = WorkedFloor();
    std::vector<G::Texture> out;
    LogWatch log;
    EXPECT_FALSE(QUOR::GenerateFloorTextures({nullptr, &worked}, out, 48, 64));
    EXPECT_TRUE(log.Has("Texture create failed while doing floor tile conversion.\n")) << log.Added();
    EXPECT_EQ(out.size(), 1u);
}

class DreamShapesTest : public ShapeTextureTest {
protected:
    DreamShapesTest() {
        quorfix::WorkFolder::MakeFolders("patches\\default\\");
        quorfix::WorkFolder::MakeFolders("dream\\");
    }
};

TEST_F(DreamShapesTest, TheWallListKeepsEveryFilesPlace) {
    // Junction shapes 0 to 9 of values 100 to 109; no "wall.qs2"; "wall_1.qs2" of two images.
    std::vector<quorfix::TestShape> junction;
    for (int k = 0; k < 10; ++k) junction.push_back(Solid(2, 2, 100 + k));
    quorfix::Write("patches\\default\\junction.qsh", Qsh(junction));
    quorfix::Write("dream\\wall_1.qs2", Qs2({{0, Solid(2, 2, 51)}, {1, Solid(2, 2, 52)}}));
    quorfix::Write("dream\\wall_3.qs2", Qs2({{17, Solid(2, 2, 53)}}));

    QUOR::DreamShapes shapes;
    QUOR::LoadDreamShapes("dream\\", shapes);
    const QUOR::ShapeList& list = shapes.wallList;
    ASSERT_EQ(list.size(), 7u + 48 + 2 + 18 + 18 + 18 * 4);
    EXPECT_EQ(list[0], nullptr);
    const int junctionSlots[] = {9, 6, 8, 4, 9, 6};
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(list[1 + i], nullptr);
        EXPECT_EQ(list[1 + i]->rows[0][0], 100 + junctionSlots[i]);
    }
    for (size_t i = 7; i < 55; ++i) EXPECT_EQ(list[i], nullptr);
    ASSERT_NE(list[55], nullptr);
    EXPECT_EQ(list[55]->rows[0][0], 51);
    EXPECT_EQ(list[56]->rows[0][0], 52);
    ASSERT_NE(list[57 + 18 + 17], nullptr);
    EXPECT_EQ(list[57 + 18 + 17]->rows[0][0], 53);

    // Without the junction archive: six empty entries.
    QUOR::DreamShapes bare;
    DeleteFileA("patches\\default\\junction.qsh");
    QUOR::LoadDreamShapes("dream\\", bare);
    ASSERT_EQ(bare.wallList.size(), list.size());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bare.wallList[i], nullptr);
}

TEST_F(DreamShapesTest, FloorsComeFromTheDefaultPatchesAndBothDreamArchives) {
    quorfix::Write("patches\\default\\floors.qsh", Qsh({Solid(2, 2, 1), Solid(2, 2, 2), Solid(2, 2, 3)}));
    quorfix::Write("dream\\floors.qs2", Qs2({{1, Solid(2, 2, 21)}}));
    quorfix::Write("dream\\floore.qs2", Qs2({{3, Solid(2, 2, 23)}, {300, Solid(2, 2, 24)}}));
    QUOR::DreamShapes shapes;
    QUOR::LoadDreamShapes("dream\\", shapes);
    EXPECT_EQ(shapes.floors.Get(0)->rows[0][0], 1);
    EXPECT_EQ(shapes.floors.Get(1)->rows[0][0], 21);
    EXPECT_EQ(shapes.floors.Get(503)->rows[0][0], 23);
    EXPECT_EQ(shapes.floors.Get(800)->rows[0][0], 24);

    // Textures stop where the floor renderer's table ends; slot i stays texture i.
    std::vector<G::Texture> out;
    ASSERT_TRUE(ConvertFloorShapes(shapes.floors, out));
    ASSERT_EQ(out.size(), QUOR::kFloorTextureCount);
    EXPECT_NE(out[503].GetData(), nullptr);
    EXPECT_EQ(out[502].GetData(), nullptr);
    EXPECT_EQ(out[503].GetWidth(), 64u);
}

TEST_F(DreamShapesTest, ADreamWithoutFloorsSaysSoAndTheRestStillLoads) {
    LogWatch log;
    QUOR::LoadDreamFloorsAndWalls("dream\\");
    EXPECT_EQ(log.Added(), "No floors could be loaded for dream\\!\n");

    quorfix::Write("dream\\floors.qs2", Qs2({{0, Solid(2, 2, 1)}}));
    quorfix::Write("dream\\wall.qs2", Qs2({{0, Solid(4, 8, 1)}, {1, Solid(4, 8, 1)}}));
    LogWatch quiet;
    QUOR::LoadDreamFloorsAndWalls("dream\\");
    EXPECT_EQ(quiet.Added(), "");

    // The next dream's floor archive declares three slots and holds no image: its floors replace
    // the last dream's, so floor 0 draws nothing.
    ASSERT_TRUE(QUOR::InitRenderers());
    QUOR::LoadDreamFloorsAndWalls("dream\\");
    EXPECT_TRUE(QUOR::HasTexture(QUOR::GetFloorRenderer()->GetTexture(0)));
    DeleteFileA("dream\\floors.qs2");
    quorfix::Write("dream\\floors.qsh", Qsh({}, 3));
    LogWatch slotsOnly;
    QUOR::LoadDreamFloorsAndWalls("dream\\");
    EXPECT_FALSE(QUOR::HasTexture(QUOR::GetFloorRenderer()->GetTexture(0)));
    EXPECT_FALSE(slotsOnly.Has("No floors could be loaded")) << slotsOnly.Added();
    QUOR::ShutdownRenderers();
}

// What the floor and wall textures were made from: anything that would make them differently, or
// other textures in the renderers, means they are no longer the folder's.
TEST_F(DreamShapesTest, TheTexturesKnowWhatTheyWereMadeFrom) {
    quorfix::Write("dream\\floors.qs2", Qs2({{0, Solid(2, 2, 1)}}));
    quorfix::Write("dream\\wall.qs2", Qs2({{0, Solid(4, 8, 1)}}));
    ASSERT_TRUE(QUOR::InitRenderers());
    EXPECT_FALSE(QUOR::FloorsAndWallsAreFrom("dream\\"));
    const struct {
        const char* label;
        std::function<void()> change;
    } changes[] = {
        {"a palette colour", [] { SetPalette(7, 1, 2, 3); }},
        {"a dream archive",
         [] {
             quorfix::Write("dream\\wall.qs2", Qs2({{0, Solid(4, 8, 2)}, {1, Solid(4, 8, 2)}}));
         }},
        // The same bytes, written at another time: the size alone would not tell.
        {"a dream archive's write time only", [] { ASSERT_TRUE(MoveWriteTime("dream\\floors.qs2", -3600)); }},
        {"a default archive under it", [] { quorfix::Write("patches\\default\\floors.qsh", Qsh({Solid(2, 2, 3)})); }},
        {"the junction archive",
         [] {
             quorfix::Write("junction.qs2", Qs2({{0, Solid(2, 2, 4)}}));
         }},
        {"other textures", [] { QUOR::SetFloorTextures({}); }},
        {"new renderers", [] { ASSERT_TRUE(QUOR::InitRenderers()); }},
    };
    for (const auto& c : changes) {
        QUOR::LoadDreamFloorsAndWalls("dream\\");
        EXPECT_TRUE(QUOR::FloorsAndWallsAreFrom("dream\\")) << c.label;
        // The file system's names are case-blind: the same folder in other case.
        EXPECT_TRUE(QUOR::FloorsAndWallsAreFrom("DREAM\\")) << c.label;
        EXPECT_TRUE(QUOR::FloorsAndWallsAreFrom("Dream\\")) << c.label;
        EXPECT_FALSE(QUOR::FloorsAndWallsAreFrom("patches\\default\\")) << c.label;
        // A colour that changes and comes back, as when the same palette is loaded again, changes nothing.
        const PaletteColor colour = PcxPalette[7];
        PcxPalette[7].red ^= 0xFF;
        EXPECT_FALSE(QUOR::FloorsAndWallsAreFrom("dream\\")) << c.label;
        PcxPalette[7] = colour;
        EXPECT_TRUE(QUOR::FloorsAndWallsAreFrom("dream\\")) << c.label;
        c.change();
        EXPECT_FALSE(QUOR::FloorsAndWallsAreFrom("dream\\")) << c.label;
    }
    QUOR::ShutdownRenderers();
}

}  // namespace

// The sample that tests/fixtures/dream_files.py writes at build time: "dream\" and "patches\default\".
class SampleDreamTest : public DeviceFixture {
protected:
    SampleDreamTest() : m_folder("sample", quorfix::WorkFolder::Kept) {}
    quorfix::WorkFolder m_folder;
};

TEST_F(SampleDreamTest, TheFixtureWritersSampleLoadsWhole) {
    LogWatch log;
    ASSERT_TRUE(QUOR::LoadMap("dream\\default.map"));
    int side, height;
    QUOR::MapGetSize(&side, &height);
    EXPECT_EQ(side, 2 * (8 + 12));
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 12; ++y) {
            int gx, gy;
            QUOR::MapGameToGrid(x, y, &gx, &gy);
            EXPECT_EQ(QUOR::MapGetFloor(gx, gy), x == 3 && y == 5 ? 501 : 1 + (x + y) % 6) << x << ", " << y;
        }
    }
    const int cells[][5] = {{2, 4, 4, 4, 0}, {5, 7, 1, 0, 0}, {4, 6, 0, 2, 0}, {1, 1, 0, 0, 1}, {6, 9, 0, 0, 3}};
    for (const auto& cell : cells) {
        int gx, gy;
        QUOR::MapGameToGrid(cell[0], cell[1], &gx, &gy);
        EXPECT_EQ(QUOR::MapGetWallA(gx, gy), cell[2]);
        EXPECT_EQ(QUOR::MapGetWallB(gx, gy), cell[3]);
        EXPECT_EQ(QUOR::MapGetObject(gx, gy), cell[4]);
    }

    LoadPcxPalette("patches\\default\\sample.pcx");
    EXPECT_EQ(PcxPalette[255].red, 255);
    EXPECT_EQ(PcxPalette[9].red, 36);
    EXPECT_EQ(PcxPalette[9].green, 36);
    EXPECT_EQ(PcxPalette[9].blue, 0);

    QUOR::DreamShapes shapes;
    QUOR::LoadDreamShapes("dream\\", shapes);
    ASSERT_EQ(shapes.floors.SlotCount(), 502u);
    EXPECT_EQ(shapes.floors.Get(2)->rows[22][22], 200);
    EXPECT_EQ(shapes.floors.Get(7)->rows[22][22], 8);
    EXPECT_EQ(shapes.floors.Get(501)->rows[22][22], 248);
    ASSERT_EQ(shapes.wallList.size(), 7u + 48 + 18 * 7);
    EXPECT_EQ(shapes.wallList[1]->rows[0][0], 241);  // junction slot 9
    EXPECT_EQ(shapes.wallList[55]->rows[0][0], 1 + (55 * 37) % 254);

    std::vector<G::Texture> floors;
    ASSERT_TRUE(ConvertFloorShapes(shapes.floors, floors));
    G::TextureLock lock(&floors[501], true, false);
    EXPECT_TRUE(TexelNear(lock.GetPixel(32, 32), 0xFF00FFFF));  // value 248: green 7 of 7, blue 3 of 3
    std::vector<G::Texture> walls;
    EXPECT_TRUE(ConvertWallShapes(shapes.wallList, walls));
    EXPECT_EQ(walls.size(), 181u);
    EXPECT_EQ(log.Added(), "");
}
