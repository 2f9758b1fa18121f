// The world renderer's tables, without a device: the window edges, the floor batches and their
// vertices, the walls and their textures, the arrows and vest colours, the marker labels and
// columns, and the number-pad camera.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Camera.h"
#include "CharacterRenderer.h"
#include "FloorRenderer.h"
#include "GBColor.h"
#include "Keyboard.h"
#include "QuorColors.h"
#include "QuorDataManager.h"
#include "QuorFixtures.h"
#include "QuorGfxLoader.h"
#include "QuorMarkers.h"
#include "QuorRenderer.h"
#include "WallRenderer.h"

namespace {

// The view centre sits at the middle of the 80-wide grid, so the 30-cell window around it (from 25
// to 54) stays inside the grid and no cell gets the outside floor.
constexpr int kCx = 40;
constexpr int kCy = 40;
// A floor value that the batch builder skips. Each test clears every cell to it, so only the cells
// a test sets are drawn.
constexpr int kNoCell = 0xFFFF;

// A loaded 80 x 80 grid whose every cell starts without a floor, walls or object.
class MapWindowTest : public ::testing::Test {
protected:
    // The map file is written as 20 x 20, but the loaded grid is expected to be 80 wide. Every
    // cell is then cleared, so whatever the file held does not reach the tests.
    MapWindowTest() : m_folder("rendertables") {
        quorfix::Write("grid.map", quorfix::MapFile(20, 20, [](int, int) { return 0; }));
        EXPECT_TRUE(QUOR::LoadMap("grid.map"));
        int w = 0, h = 0;
        QUOR::MapGetSize(&w, &h);
        EXPECT_EQ(w, 80);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                QUOR::MapSetFloor(x, y, kNoCell);
                QUOR::MapSetObject(x, y, 0);
                QUOR::MapSetWallA(x, y, 0);
                QUOR::MapSetWallB(x, y, 0);
            }
    }

    // `first` and `count` are indexed by floor number and give each floor's range of vertex
    // indices in `vertices`. `vertices` is sized to the builder's capacity before the call,
    // because `BuildBatches` writes through a raw pointer. `total` is the number of vertices
    // written.
    struct Batches {
        int32_t first[QUOR::FloorRenderer::kFloorCount];
        int32_t count[QUOR::FloorRenderer::kFloorCount];
        std::vector<QUOR::RenderVertex> vertices =
            std::vector<QUOR::RenderVertex>(QUOR::FloorRenderer::kVertexCapacity);
        int total = 0;
    };

    static void Build(int cx, int cy, Batches& b) {
        b.total = QUOR::FloorRenderer::BuildBatches(cx, cy, b.first, b.count, b.vertices.data());
    }

    // Whether the batches hold a cell centred on (x, y).
    static bool HasCell(const Batches& b, int x, int y) {
        // Steps one cell (six vertices) at a time. A cell's first vertex is its (-0.5, -0.5)
        // corner, so a cell centred on (x, y) starts at (x - 0.5, y - 0.5).
        for (int i = 0; i + 6 <= b.total; i += 6)
            if (b.vertices[i].x == x - 0.5f && b.vertices[i].y == y - 0.5f) return true;
        return false;
    }

    quorfix::WorkFolder m_folder;
};

// The floor window runs from cx - 15 to cx + 14 on each axis. Of the four cells set on each axis,
// the ones at -15 and +14 are drawn and the ones at -16 and +15 are not.
TEST_F(MapWindowTest, FloorsCoverThirtyCellsFromFifteenBeforeTheCentre) {
    const int x[] = {kCx - 16, kCx - 15, kCx + 14, kCx + 15};
    for (int dx : x) QUOR::MapSetFloor(dx, kCy, 7);
    for (int y : {kCy - 16, kCy - 15, kCy + 14, kCy + 15}) QUOR::MapSetFloor(kCx, y, 7);
    Batches b;
    Build(kCx, kCy, b);
    // Four cells are drawn, at six vertices each: 24 vertices, all in batch 7.
    EXPECT_EQ(b.count[7], 4 * 6);
    EXPECT_EQ(b.total, 24);
    EXPECT_FALSE(HasCell(b, kCx - 16, kCy));
    EXPECT_TRUE(HasCell(b, kCx - 15, kCy));
    EXPECT_TRUE(HasCell(b, kCx + 14, kCy));
    EXPECT_FALSE(HasCell(b, kCx + 15, kCy));
    EXPECT_FALSE(HasCell(b, kCx, kCy - 16));
    EXPECT_TRUE(HasCell(b, kCx, kCy - 15));
    EXPECT_TRUE(HasCell(b, kCx, kCy + 14));
    EXPECT_FALSE(HasCell(b, kCx, kCy + 15));

    // Avatars and markers reach one cell further on the high side.
    EXPECT_TRUE(QUOR::InFigureWindow(kCx + 15, kCy, kCx, kCy));
    // The figure window accepts -15 to +15 on both axes. The cell window stops at +14, as the last
    // two checks show.
    EXPECT_TRUE(QUOR::InFigureWindow(kCx - 15, kCy + 15, kCx, kCy));
    EXPECT_FALSE(QUOR::InFigureWindow(kCx + 16, kCy, kCx, kCy));
    EXPECT_FALSE(QUOR::InFigureWindow(kCx, kCy - 16, kCx, kCy));
    EXPECT_FALSE(QUOR::InCellWindow(kCx + 15, kCy, kCx, kCy));
    EXPECT_TRUE(QUOR::InCellWindow(kCx - 15, kCy + 14, kCx, kCy));
}

// Floors 1 and 3 are used twice between them, 749 is the last one drawn, and 750 is past the
// texture table.
TEST_F(MapWindowTest, BatchesFollowTheFloorNumbersAndDropCellsWithoutATexture) {
    QUOR::MapSetFloor(kCx + 2, kCy, 3);
    QUOR::MapSetFloor(kCx - 1, kCy, 3);
    QUOR::MapSetFloor(kCx, kCy - 3, 1);
    QUOR::MapSetFloor(kCx, kCy + 1, 749);
    QUOR::MapSetFloor(kCx + 1, kCy + 1, 750);  // beyond the table: not drawn
    Batches b;
    Build(kCx, kCy, b);
    EXPECT_EQ(b.total, 4 * 6);
    EXPECT_EQ(b.count[1], 6);
    EXPECT_EQ(b.count[3], 12);
    EXPECT_EQ(b.count[749], 6);
    // Batches follow each other in floor-number order, and an unused floor's `first` is where the
    // next batch begins. Floor 1 starts at 0 and holds 6 vertices, so floor 2 (empty) and floor 3
    // both start at 6. Floor 3 holds 12 vertices, so floor 749 starts at 18.
    EXPECT_EQ(b.first[0], 0);
    EXPECT_EQ(b.first[1], 0);
    EXPECT_EQ(b.first[2], 6);
    EXPECT_EQ(b.first[3], 6);
    EXPECT_EQ(b.first[749], 18);
    // Inside a batch the cells keep the window's order: row by row, x rising.
    EXPECT_EQ(b.vertices[6].x, kCx - 1 - 0.5f);
    EXPECT_EQ(b.vertices[12].x, kCx + 2 - 0.5f);
    // The floor 1 cell, three rows above the centre, comes first in the vertex array because its
    // batch comes first.
    EXPECT_EQ(b.vertices[0].y, kCy - 3 - 0.5f);

    // One cell's six vertices.
    const float corners[6][4] = {{-0.5f, -0.5f, 0, 0}, {0.5f, -0.5f, 1, 0}, {-0.5f, 0.5f, 0, 1},
                                 {0.5f, -0.5f, 1, 0},  {-0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 1, 1}};
    // Two triangles that share the (0.5, -0.5) and (-0.5, 0.5) corners. Texture coordinates run
    // from 0 to 1 across the cell, every normal is -z, and the colour is opaque white.
    for (int i = 0; i < 6; ++i) {
        const QUOR::RenderVertex& v = b.vertices[18 + i];
        EXPECT_EQ(v.x, kCx + corners[i][0]) << i;
        EXPECT_EQ(v.y, kCy + 1 + corners[i][1]) << i;
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.u, corners[i][2]) << i;
        EXPECT_EQ(v.v, corners[i][3]) << i;
        EXPECT_EQ(v.nx, 0.0f);
        EXPECT_EQ(v.ny, 0.0f);
        EXPECT_EQ(v.nz, -1.0f);
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
    }
    // Nine 4-byte fields (position, texture coordinates, normal, colour) make 36 bytes. The vertex
    // format must declare the same size.
    EXPECT_EQ(sizeof(QUOR::RenderVertex), 36u);
    EXPECT_EQ(VertexFormatSize(QUOR::MakeFloorVertexFormat()), 36u);
}

TEST_F(MapWindowTest, CellsOutsideTheGridAreDrawnWithFloor161) {
    Batches b;
    Build(0, 0, b);  // the window reaches 15 cells past the grid's low corner
    // Around (0, 0) the window covers -15..14 on each axis, which is 900 cells. The 225 cells with
    // both coordinates in 0..14 lie inside the grid and have no floor, which leaves 675 outside
    // cells, each drawn with floor 161.
    const int outside = 30 * 30 - 15 * 15;
    EXPECT_EQ(b.count[161], 6 * outside);
    EXPECT_EQ(b.total, 6 * outside);
    EXPECT_TRUE(HasCell(b, -15, -15));
    EXPECT_FALSE(HasCell(b, 0, 0));  // inside the grid, no floor
}

// A wall's texture is twice its value on side B and one less than that on side A. So 3 gives 6 (B)
// or 5 (A), and 127 gives 254 or 253. The order in which a cell's two sides were set does not
// change the output order.
TEST_F(MapWindowTest, WallValuesChooseTheirTexturesWhateverTheirOrder) {
    // Two neighbouring cells, one with wall B 3, the other with wall A 3, both ways round.
    QUOR::MapSetWallB(kCx, kCy, 3);
    QUOR::MapSetWallA(kCx + 1, kCy, 3);
    QUOR::MapSetWallA(kCx - 5, kCy + 2, 3);
    QUOR::MapSetWallB(kCx - 4, kCy + 2, 3);
    QUOR::MapSetWallB(kCx + 3, kCy - 3, 127);
    QUOR::MapSetWallA(kCx + 3, kCy - 3, 127);
    // The byte 200 is read as signed, -56, and yields no quad.
    QUOR::MapSetWallA(kCx + 4, kCy - 3, 200);  // -56: nothing
    // The wall window, like the floor window, ends at cx + 14.
    QUOR::MapSetWallB(kCx + 15, kCy, 3);       // outside the window
    std::vector<QUOR::WallQuad> walls;
    QUOR::WallRenderer::CollectWalls(kCx, kCy, walls);
    // Eight wall values were set. The -56 value and the one outside the window are dropped, which
    // leaves six quads.
    ASSERT_EQ(walls.size(), 6u);
    struct Expected {
        int x, y;
        bool sideB;
        int texture;
    };
    // Rows rising, x rising, each cell's B side before its A side.
    const Expected expected[] = {{kCx + 3, kCy - 3, true, 254}, {kCx + 3, kCy - 3, false, 253},
                                 {kCx, kCy, true, 6},           {kCx + 1, kCy, false, 5},
                                 {kCx - 5, kCy + 2, false, 5},  {kCx - 4, kCy + 2, true, 6}};
    for (size_t i = 0; i < walls.size(); ++i) {
        EXPECT_EQ(walls[i].x, expected[i].x) << i;
        EXPECT_EQ(walls[i].y, expected[i].y) << i;
        EXPECT_EQ(walls[i].sideB, expected[i].sideB) << i;
        EXPECT_EQ(walls[i].texture, expected[i].texture) << i;
    }
}

// Facings 0, 2, 3 and 1 put the tip at -y, +y, +x and -x. Any other value, such as 5 or -1, is
// drawn like facing 1. The two base corners swap their texture coordinates between facings.
TEST(ArrowTest, EachFacingPointsItsWayAndOthersPointLikeFacingOne) {
    struct Case {
        int facing;
        float tip[2], second[2], third[2];
        float secondUv[2], thirdUv[2];
    };
    // The arrow is centred on (10, 20). Each expected corner is an offset of one radius along x
    // and/or y.
    const float r = QUOR::kArrowRadius;
    const Case cases[] = {
        {0, {0, -r}, {r, r}, {-r, r}, {1, 1}, {0, 1}},  {2, {0, r}, {-r, -r}, {r, -r}, {0, 1}, {1, 1}},
        {3, {r, 0}, {-r, r}, {-r, -r}, {0, 1}, {1, 1}}, {1, {-r, 0}, {r, -r}, {r, r}, {1, 1}, {0, 1}},
        {5, {-r, 0}, {r, -r}, {r, r}, {1, 1}, {0, 1}},  {-1, {-r, 0}, {r, -r}, {r, r}, {1, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        QUOR::ArrowCorner corners[3];
        QUOR::ArrowCorners(10, 20, c.facing, corners);
        const float* expected[3] = {c.tip, c.second, c.third};
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(corners[i].x, 10 + expected[i][0]) << "facing " << c.facing << " corner " << i;
            EXPECT_FLOAT_EQ(corners[i].y, 20 + expected[i][1]) << "facing " << c.facing << " corner " << i;
        }
        EXPECT_EQ(corners[0].u, 0.5f);
        EXPECT_EQ(corners[0].v, 0.0f);
        EXPECT_EQ(corners[1].u, c.secondUv[0]) << c.facing;
        EXPECT_EQ(corners[1].v, c.secondUv[1]) << c.facing;
        EXPECT_EQ(corners[2].u, c.thirdUv[0]) << c.facing;
        EXPECT_EQ(corners[2].v, c.thirdUv[1]) << c.facing;
    }
}

// `ColorTables` is global, so the vest table is saved and restored to keep other tests unaffected.
// Only the last three bytes of a `PaletteColor` reach the colour, as red, green and blue.
TEST(ArrowTest, TipAndBaseTakeTheVestColoursAndDigitsPastTheTableGiveBlack) {
    ColorTable saved = ColorTables[COLORS_VEST];
    ColorTables[COLORS_VEST].colors[2] = PaletteColor{0, 200, 10, 20};
    ColorTables[COLORS_VEST].colors[9] = PaletteColor{0, 5, 150, 250};
    ColorTables[COLORS_VEST].colors[63] = PaletteColor{0, 1, 2, 3};
    QUOR::AvatarInfo avatar;
    // Every other digit is set to 40, so only digit 5 (the tip) and digit 0 (the base) decide the
    // colours under test.
    for (uint8_t& digit : avatar.colour) digit = 40;
    avatar.colour[5] = 2;
    avatar.colour[0] = 9;
    // The tip is opaque, while the base uses alpha 0x7F.
    EXPECT_EQ(QUOR::ArrowTipColor(avatar), G::ColorFromBytes(200, 10, 20, 0xFF));
    EXPECT_EQ(QUOR::ArrowBaseColor(avatar), G::ColorFromBytes(5, 150, 250, 0x7F));
    EXPECT_EQ(QUOR::VestColor(63, 0x7F), G::ColorFromBytes(1, 2, 3, 0x7F));
    // Any digit of 64 or more gives black with the requested alpha.
    for (uint8_t digit : {64, 94, 200, 255}) {
        EXPECT_EQ(QUOR::VestColor(digit, 0xFF), 0xFF000000u) << int(digit);
        EXPECT_EQ(QUOR::VestColor(digit, 0x7F), 0x7F000000u) << int(digit);
    }
    ColorTables[COLORS_VEST] = saved;
}

// The shorter line gets half the length difference as leading spaces, rounded down: (7 - 3) / 2 =
// 2 and (3 - 0) / 2 = 1. The offset is -4 per character of the longer line: 7 gives -28 and 5
// gives -20. Two empty lines give offset 0.
TEST(MarkerTest, LabelsCentreTheShorterLineAndShowPipesAsSpaces) {
    struct Case {
        const char* first;
        const char* second;
        const char* line1;
        const char* line2;
        float offset;
    };
    const Case cases[] = {
        {"abc", "defghij", "  abc", "defghij", -28},
        {"defghij", "abc", "defghij", "  abc", -28},
        {"ab|cd", "x", "ab cd", "  x", -20},
        {"same", "four", "same", "four", -16},
        {"", "", "", "", 0},
        {"|a|", "", " a ", " ", -12},
    };
    for (const Case& c : cases) {
        const QUOR::MarkerLabelLayout layout = QUOR::LayoutMarkerLabel(c.first, c.second);
        EXPECT_EQ(layout.first, c.line1) << c.first << " / " << c.second;
        EXPECT_EQ(layout.second, c.line2) << c.first << " / " << c.second;
        EXPECT_EQ(layout.offsetX, c.offset) << c.first << " / " << c.second;
    }
    EXPECT_EQ(QUOR::PipesToSpaces("a||b|"), "a  b ");
}

TEST(MarkerTest, ColumnSegmentsAreWholeAndWoundAlike) {
    std::vector<QUOR::CylinderVertex> column;
    // The column stands on (5, 7). Each segment is two triangles, six vertices.
    QUOR::MarkerCylinder(5, 7, column);
    ASSERT_EQ(column.size(), 6u * QUOR::kMarkerSegments);
    int outward = 0, inward = 0;
    // The normal's z is left out, since only its horizontal part against the radial direction
    // tells whether a triangle faces outward. The check then requires every triangle to share one
    // winding.
    for (size_t t = 0; t < column.size(); t += 3) {
        const QUOR::CylinderVertex &a = column[t], &b = column[t + 1], &c = column[t + 2];
        // The face normal against the direction from the column's axis to the triangle.
        const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
        const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
        const float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz;
        const float rx = (a.x + b.x + c.x) / 3 - 5, ry = (a.y + b.y + c.y) / 3 - 7;
        (nx * rx + ny * ry > 0 ? outward : inward)++;
    }
    EXPECT_TRUE(outward == 0 || inward == 0) << outward << " outward, " << inward << " inward";
    for (const QUOR::CylinderVertex& v : column) {
        // Every vertex lies on a circle of radius 0.45 around the axis, at height 0 or 2. The
        // texture's v is 1 at the foot and 0.05 at the top.
        EXPECT_NEAR(std::hypot(v.x - 5, v.y - 7), 0.45f, 1e-5f);
        EXPECT_TRUE(v.z == 0 || v.z == 2);
        EXPECT_EQ(v.v, v.z == 0 ? 1.0f : 0.05f);
        EXPECT_GE(v.u, 0.0f);
        EXPECT_LE(v.u, 2.0f + 1e-6f);
    }
    // Segment 0 starts at angle 0: (x, y + 0.45), u 0; the texture wraps twice around.
    EXPECT_FLOAT_EQ(column[0].x, 5);
    EXPECT_FLOAT_EQ(column[0].y, 7.45f);
    // Segment 5's first vertex sits at u 1, and the column's last vertex at u 1.8.
    EXPECT_FLOAT_EQ(column[6 * 5].u, 1.0f);
    EXPECT_FLOAT_EQ(column.back().u, 0.9f * 2);
}

// The keys held at the last keyboard update come from here.
class CameraKeysTest : public ::testing::Test {
protected:
    // The key reader, key state and view centre are global, so each test puts them back for the
    // tests after it.
    ~CameraKeysTest() override {
        Keyboard::SetStateReaderForTest({});
        Keyboard::Reset();
        QuorDataManager::SetViewCenter(0, 0);
    }

    // The fake reader fills a 256-byte state with each held key's byte set to 0x80 and the rest 0.
    // `Update` is called at once so `UpdateCamera` sees the new keys.
    static void Hold(std::vector<unsigned char> keys) {
        Keyboard::SetStateReaderForTest([keys](unsigned char state[256]) {
            for (int i = 0; i < 256; ++i) state[i] = 0;
            for (unsigned char k : keys) state[k] = 0x80;
            return true;
        });
        Keyboard::Update();
    }

    static constexpr unsigned char kPad4 = 0x4B, kPad5 = 0x4C, kPad6 = 0x4D;
};

TEST_F(CameraKeysTest, KeypadSixTurnsByPiPerSecondAndWrapsAtTwoPi) {
    // Pad 5 sets the yaw to pi/4 in one frame.
    Hold({kPad5});
    QUOR::UpdateCamera(0.1f);
    EXPECT_FLOAT_EQ(QUOR::GetCameraYaw(), 3.14159265f / 4);
    Hold({kPad6});
    for (int i = 0; i < 25; ++i) QUOR::UpdateCamera(0.1f);  // 2.5 s
    // 2.5 s at pi per second gives pi/4 + 2.5 pi = 2.75 pi. Wrapping subtracts 2 pi, which leaves
    // 0.75 pi, about 2.356.
    EXPECT_NEAR(QUOR::GetCameraYaw(), 2.356f, 1e-3f);

    Hold({kPad5});
    QUOR::UpdateCamera(0.1f);
    Hold({kPad4});
    for (int i = 0; i < 5; ++i) QUOR::UpdateCamera(0.1f);  // pi/4 - pi/2, wrapped
    EXPECT_NEAR(QUOR::GetCameraYaw(), 7 * 3.14159265f / 4, 1e-3f);
    Hold({kPad4, kPad6, kPad5});  // 5 wins over the other two
    QUOR::UpdateCamera(0.3f);
    // With all three keys held, pad 5's reset to pi/4 wins, however long the frame.
    EXPECT_FLOAT_EQ(QUOR::GetCameraYaw(), 3.14159265f / 4);
}

TEST_F(CameraKeysTest, TheCameraLooksAtTheViewCentreFromItsYaw) {
    Hold({kPad5});
    QuorDataManager::SetViewCenter(30, 50);
    QUOR::UpdateCamera(999);  // settles at once
    // The eye sits 6.8 units from the view centre along the yaw, so at pi/4 both offsets equal 6.8
    // cos(pi/4). It is 7.9 units up and looks at the centre on the ground, with +z as up.
    const float c = 6.8f * std::cos(3.14159265f / 4);
    EXPECT_NEAR(TheWorldCamera.GetEye().x, 30 + c, 1e-4f);
    EXPECT_NEAR(TheWorldCamera.GetEye().y, 50 + c, 1e-4f);
    EXPECT_NEAR(TheWorldCamera.GetEye().z, 7.9f, 1e-4f);
    EXPECT_NEAR(TheWorldCamera.GetTarget().x, 30, 1e-4f);
    EXPECT_NEAR(TheWorldCamera.GetTarget().y, 50, 1e-4f);
    EXPECT_NEAR(TheWorldCamera.GetTarget().z, 0, 1e-4f);
    EXPECT_NEAR(TheWorldCamera.GetUp().z, 1, 1e-6f);

    // A later move glides: after a short frame the eye is on its way, not there.
    Hold({});
    QuorDataManager::SetViewCenter(31, 50);
    QUOR::UpdateCamera(0.01f);
    EXPECT_GT(TheWorldCamera.GetTarget().x, 30.0f);
    EXPECT_LT(TheWorldCamera.GetTarget().x, 31.0f);
}

}  // namespace
