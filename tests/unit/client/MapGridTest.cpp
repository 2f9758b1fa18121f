// The map grid: map files into the deskewed grid, the transforms, the accessors outside the grid,
// header rules, refusals and short files.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "LogFile.h"
#include "LogRepeats.h"
#include "QuorFixtures.h"
#include "QuorGfxLoader.h"
#include "TestFiles.h"

using testfiles::LogWatch;
using testfiles::RepeatSummary;
using testfiles::WholeRepeats;

namespace {

class MapGridTest : public ::testing::Test {
protected:
    MapGridTest() : m_folder("mapgrid") {}

    // Writes the file as "test.map" and loads it.
    bool Load(const std::string& data) {
        quorfix::Write("test.map", data);
        return QUOR::LoadMap("test.map");
    }

    static int GridSide() {
        int width = -1, height = -1;
        // After a failed or refused load, both the width and the height read 0.
        QUOR::MapGetSize(&width, &height);
        EXPECT_EQ(width, height);
        return width;
    }

    // Built with the fixture, before any test body writes a file, and kept until the test ends.
    quorfix::WorkFolder m_folder;
};

// In every row here, side is twice width plus height: 1 x 1 gives 4, while 2 x 1 and 1 x 2 give 6.
struct FilledCase {
    int width;
    int height;
    int side;
    std::vector<std::pair<int, int>> filled;  // grid cells of game (x, y), x outer, y inner
};

TEST_F(MapGridTest, SmallMapsFillOnlyTheirDeskewedCells) {
    const FilledCase cases[] = {
        {1, 1, 4, {{0, 2}}},
        {2, 1, 6, {{0, 2}, {1, 1}}},
        {1, 2, 6, {{0, 4}, {0, 5}}},
    };
    for (const FilledCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // Floor 10 + cell number, object 20 + cell number, walls 30 + and 40 + cell number.
        auto number = [&c](int x, int y) { return x * c.height + y; };
        ASSERT_TRUE(Load(quorfix::MapFile(
            c.width, c.height, [&](int x, int y) { return 10 + number(x, y); },
            [&](int x, int y) { return 20 + number(x, y); }, [&](int x, int y) { return 30 + number(x, y); },
            [&](int x, int y) { return 40 + number(x, y); })));
        ASSERT_EQ(GridSide(), c.side);
        // -1 marks grid cells that no file cell reaches. Those must read floor 0xFFFF and 0 for
        // the object and both walls, unlike cells outside the grid.
        std::vector<int> expected(c.side * c.side, -1);
        for (size_t n = 0; n < c.filled.size(); ++n) expected[c.filled[n].second * c.side + c.filled[n].first] = int(n);
        for (int gy = 0; gy < c.side; ++gy) {
            for (int gx = 0; gx < c.side; ++gx) {
                const int n = expected[gy * c.side + gx];
                SCOPED_TRACE("grid (" + std::to_string(gx) + ", " + std::to_string(gy) + ")");
                EXPECT_EQ(QUOR::MapGetFloor(gx, gy), n < 0 ? 0xFFFF : 10 + n);
                EXPECT_EQ(QUOR::MapGetObject(gx, gy), n < 0 ? 0 : 20 + n);
                EXPECT_EQ(QUOR::MapGetWallA(gx, gy), n < 0 ? 0 : 30 + n);
                EXPECT_EQ(QUOR::MapGetWallB(gx, gy), n < 0 ? 0 : 40 + n);
            }
        }
    }
}

TEST_F(MapGridTest, TransformsUndoEachOtherAndStepAlongTheDiagonals) {
    ASSERT_TRUE(Load(quorfix::MapFile(5, 7, [](int x, int y) { return x + y; })));
    // Every game cell of a 5 x 7 map must come back unchanged through the grid and back.
    for (int x = 0; x < 5; ++x) {
        for (int y = 0; y < 7; ++y) {
            int gx, gy, backX, backY;
            QUOR::MapGameToGrid(x, y, &gx, &gy);
            QUOR::MapGridToGame(gx, gy, &backX, &backY);
            EXPECT_EQ(backX, x) << "game (" << x << ", " << y << ")";
            EXPECT_EQ(backY, y) << "game (" << x << ", " << y << ")";
        }
    }
    const int h = 7;
    // Each row is game x, game y, grid x, grid y, with height 7. Game (0, 0) lands at gy 14. A
    // step in x lowers gy by one, and a step in y raises it by one. A second step in y moves gx to
    // 1 instead.
    const int game[][4] = {{0, 0, 0, 2 * h}, {1, 0, 1, 2 * h - 1}, {0, 1, 0, 2 * h + 1}, {0, 2, 1, 2 * h + 1}};
    for (const auto& row : game) {
        int gx, gy;
        QUOR::MapGameToGrid(row[0], row[1], &gx, &gy);
        EXPECT_EQ(gx, row[2]);
        EXPECT_EQ(gy, row[3]);
    }
}

TEST_F(MapGridTest, FarColumnsAreLoggedWithTheirCountAndDeepRowsDroppedSilently) {
    // RepeatSummary counts under the head alone, while each logged line adds the file name.
    const std::string head = "coord less than 0 after deskew transform while loading map";
    const std::string line = head + " test.map";
    const struct {
        int width;
        int height;
        bool body;
        int cells;  // cells past the edge
    } cases[] = {
        {4, 1, true, 1},  // game (3, 0) deskews to gy = -1
        {1004, 1, true, 1001},
        {3466, 630, false, 1289925},  // a header of 57 bytes and no body
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::string map = quorfix::MapText(quorfix::SizeHeader(c.width, c.height));
        // Rows without a body test the header alone; the body's floors are 100 + x, so a cell's
        // floor names its game column.
        if (c.body) map += quorfix::MapBody(c.width, c.height, [](int x, int) { return 100 + x; });
        LogWatch log;
        ASSERT_TRUE(Load(map));
        const std::string added = log.Added();
        // The log must start with the lines WholeRepeats builds for that many cells, then the
        // summary. Only the first 2000 characters are compared, since the last row has over a
        // million cells past the edge. With height 1, game columns from 3 on fall past it, so 1004
        // columns give 1001 cells.
        EXPECT_EQ(added.substr(0, 2000),
                  WholeRepeats(c.cells, [&](int) { return line + "\n"; }) + RepeatSummary(head, c.cells))
            << testfiles::CountOf(added, "\n") << " lines";
        if (c.body) {
            // Grid (2, 0) still holds 102, the floor of game column 2, despite the dropped
            // columns.
            EXPECT_EQ(QUOR::MapGetFloor(2, 0), 102);
        }
    }

    // 1 x 4: game (0, 3) deskews to gy = 10, the grid's side.
    LogWatch quiet;
    // For a 1 x 4 map, game (0, 3) lands on gy 10, one past the last row of a side-10 grid, and is
    // dropped with nothing logged.
    ASSERT_TRUE(Load(quorfix::MapFile(1, 4, [](int, int y) { return 200 + y; })));
    EXPECT_EQ(quiet.Added(), "");
    EXPECT_EQ(GridSide(), 10);
    // Game (0, 2), with floor 202, lands in the last row.
    EXPECT_EQ(QUOR::MapGetFloor(1, 9), 202);
    // Floor 203, which belongs to game (0, 3), appears nowhere in the grid.
    for (int gx = 0; gx < 10; ++gx)
        for (int gy = 0; gy < 10; ++gy) EXPECT_NE(QUOR::MapGetFloor(gx, gy), 203);
}

TEST_F(MapGridTest, OutsideTheGridReadsTheFixedValuesAndWritesNothing) {
    // The walls are given as 200 and 127 to show how their bytes are read back.
    ASSERT_TRUE(Load(quorfix::MapFile(
        2, 2, [](int, int) { return 7; }, [](int, int) { return 8; }, [](int, int) { return 200; },
        [](int, int) { return 127; })));
    const int side = GridSide();
    // One cell past each edge, plus a far point, all outside the grid.
    const int outside[][2] = {{-1, 0}, {0, -1}, {side, 0}, {0, side}, {-100000, 100000}};
    for (const auto& cell : outside) {
        // Writes outside the grid are ignored, so reads still give floor 161 and 0 for the rest.
        QUOR::MapSetFloor(cell[0], cell[1], 5);
        QUOR::MapSetObject(cell[0], cell[1], 5);
        QUOR::MapSetWallA(cell[0], cell[1], 5);
        QUOR::MapSetWallB(cell[0], cell[1], 5);
        EXPECT_EQ(QUOR::MapGetFloor(cell[0], cell[1]), 161);
        EXPECT_EQ(QUOR::MapGetObject(cell[0], cell[1]), 0);
        EXPECT_EQ(QUOR::MapGetWallA(cell[0], cell[1]), 0);
        EXPECT_EQ(QUOR::MapGetWallB(cell[0], cell[1]), 0);
    }
    int gx, gy;
    QUOR::MapGameToGrid(1, 1, &gx, &gy);
    EXPECT_EQ(QUOR::MapGetWallA(gx, gy), -56);  // byte 200, signed
    EXPECT_EQ(QUOR::MapGetWallB(gx, gy), 127);
    // Inside the grid, floor and object keep 0xFFFE and 2400 as written. Wall A reads back as a
    // signed byte: 255 gives -1, just as 200 gave -56.
    QUOR::MapSetFloor(gx, gy, 0xFFFE);
    QUOR::MapSetObject(gx, gy, 2400);
    QUOR::MapSetWallA(gx, gy, 255);
    QUOR::MapSetWallB(gx, gy, 3);
    EXPECT_EQ(QUOR::MapGetFloor(gx, gy), 0xFFFE);
    EXPECT_EQ(QUOR::MapGetObject(gx, gy), 2400);
    EXPECT_EQ(QUOR::MapGetWallA(gx, gy), -1);
    EXPECT_EQ(QUOR::MapGetWallB(gx, gy), 3);
}

TEST_F(MapGridTest, HeaderLinesAreCutAtEverySignAndOnlyTwoPiecesSetAnything) {
    const auto floors = [](int, int) { return 9; };
    struct Case {
        std::vector<std::string> header;
        int side;  // 0: refused for its dimensions
    } cases[] = {
        {{"width==2", "height=1", "BODY"}, 6},
        {{"width=52=3", "height=1", "BODY"}, 0},
        {{"width=2", "height=1", "Width=5", "height", "=height=", "BODY=anything"}, 6},
        {{"width=2", "height=1", "encoded=0", "encoded=2", "BODY"}, 6},
        {{"height=1", "width=1", "BODY", "width=5"}, 4},
        {{"width=12abc", "height=x3", "BODY"}, 0},
    };
    for (const Case& c : cases) {
        std::string joined;
        // Joins the header lines with "|" so the trace shows which header failed.
        for (const std::string& line : c.header) joined += line + "|";
        SCOPED_TRACE(joined);
        // Every header is followed by the same 2 x 1 body. "width==2" still sets width 2, while
        // "width=52=3", cut into three pieces, sets nothing and the load is refused. "Width=5", a
        // lone "height" and "=height=" change nothing. A width after the BODY line is not read,
        // hence side 4.
        const bool loaded = Load(quorfix::MapText(c.header) + quorfix::MapBody(2, 1, floors));
        EXPECT_EQ(loaded, c.side != 0);
        EXPECT_EQ(GridSide(), c.side);
    }
}

TEST_F(MapGridTest, AFailedLoadLeavesEveryCellOutsideTheGrid) {
    ASSERT_TRUE(Load(quorfix::MapFile(3, 3, [](int, int) { return 1; })));
    // The generation must move on every load, failed or not, as the checks below show.
    const uint32_t generation = QUOR::MapGeneration();
    LogWatch log;
    EXPECT_FALSE(QUOR::LoadMap("no such.map"));
    EXPECT_EQ(log.NewText(), "Failed to load quor .map file: no such.map\n");
    // The failed load still advances the generation by one and leaves side 0, so every cell reads
    // as outside.
    EXPECT_EQ(QUOR::MapGeneration(), generation + 1);
    EXPECT_EQ(GridSide(), 0);
    // -1 to 12 covers the earlier 3 x 3 grid (side 12 by twice width plus height) and one cell
    // around it.
    for (int gx = -1; gx < 13; ++gx)
        for (int gy = -1; gy < 13; ++gy) EXPECT_EQ(QUOR::MapGetFloor(gx, gy), 161);
    EXPECT_TRUE(Load(quorfix::MapFile(1, 1, [](int, int) { return 1; })));
    // The next good load advances the generation once more.
    EXPECT_EQ(QUOR::MapGeneration(), generation + 2);
}

TEST_F(MapGridTest, AnUnknownVersionIsReportedAndTheMapStillLoads) {
    LogWatch log;
    // MapText takes the header, the line ending and a version line; here the version line differs
    // from the one the other maps use.
    ASSERT_TRUE(Load(quorfix::MapText(quorfix::SizeHeader(1, 1), "\n", "MAP V01.11 Quorvale") +
                     quorfix::MapBody(1, 1, [](int, int) { return 42; })));
    EXPECT_EQ(log.Added(),
              "Warning: Unrecognized map version found in map file: test.map\n"
              "  -load may potentially be invalid.\n"
              "  -version=MAP V01.11 Quorvale\n");
    // Grid (0, 2) is game (0, 0) of a 1 x 1 map, so the body was read despite the warning.
    EXPECT_EQ(QUOR::MapGetFloor(0, 2), 42);
}

TEST_F(MapGridTest, EncryptedMapsAreRefusedWithTheBox) {
    // Both values are refused; the header table shows that "encoded=0" followed by "encoded=2" is
    // not.
    for (const char* value : {"1", "10"}) {
        SCOPED_TRACE(value);
        // A good map is loaded first, so the refused load must clear it to side 0.
        ASSERT_TRUE(Load(quorfix::MapFile(1, 1, [](int, int) { return 1; })));
        bool loaded;
        {
            // Answers the box with this title and counts how often it appears. It goes out of
            // scope before the next row.
            quorfix::BoxAnswerer answerer("Evil Encrypted Dreams...");
            loaded = Load(quorfix::MapText({"width=1", "height=1", std::string("encoded=") + value, "BODY"}) +
                          quorfix::MapBody(1, 1, [](int, int) { return 1; }));
            EXPECT_EQ(answerer.Answered(), 1);
            EXPECT_EQ(answerer.Text(), "This map is encrypted.  Encrypted dreams are not yet supported.");
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(GridSide(), 0);
    }
}

// With the connection's box (the game server's lines pass one), the box comes once, whatever file
// or path names an encrypted map; later loads are written through the repeat limit.
TEST_F(MapGridTest, TheEncryptedBoxComesOnceAConnection) {
    // Every load below is refused. "other.map" has extra bytes after the body, so its contents
    // differ from "secret.map".
    const std::string encrypted = quorfix::MapText({"width=1", "height=1", "encoded=1", "BODY"}) +
                                  quorfix::MapBody(1, 1, [](int, int) { return 1; });
    quorfix::Write("secret.map", encrypted);
    quorfix::Write("other.map", encrypted + "another file");
    CreateDirectoryA("maps", nullptr);
    // Records whether the box has been shown, and is passed to every load of this connection.
    QUOR::EncryptedMapBox shown;
    const std::string logged = "This map is encrypted.  Encrypted dreams are not yet supported: ";
    struct Case {
        const char* path;
        int boxes;
    } cases[] = {
        {"secret.map", 1},           {"secret.map", 0}, {"SECRET.MAP", 0},
        {"maps\\..\\secret.map", 0}, {"other.map", 0},  {"other.map", 0},
    };
    LogWatch log;
    {
        // With a LogRepeats on the error log, the six refused loads leave five lines, each naming
        // its path exactly as given.
        LogRepeats repeats(ErrorLog);
        for (const Case& c : cases) {
            quorfix::BoxAnswerer answerer("Evil Encrypted Dreams...");
            EXPECT_FALSE(QUOR::LoadMap(c.path, &repeats, &shown)) << c.path;
            EXPECT_EQ(answerer.Answered(), c.boxes) << c.path;
            EXPECT_EQ(GridSide(), 0) << c.path;
        }
        EXPECT_EQ(log.NewText(), logged + "secret.map\n" + logged + "SECRET.MAP\n" + logged + "maps\\..\\secret.map\n" +
                                     logged + "other.map\n" + logged + "other.map\n");
    }
    // A new connection, with a box of its own, shows it again.
    shown = QUOR::EncryptedMapBox();
    quorfix::BoxAnswerer answerer("Evil Encrypted Dreams...");
    EXPECT_FALSE(QUOR::LoadMap("other.map", nullptr, &shown));
    EXPECT_EQ(answerer.Answered(), 1);
}

// A map loaded again, its file unchanged since and the grid as the file left it, is not read again:
// the cells and the generation stay (the renderers keep their batches). Anything else is read.
TEST_F(MapGridTest, AnUnchangedMapIsNotReadAgain) {
    const std::string first = quorfix::MapFile(3, 2, [](int x, int y) { return 1 + 10 * x + y; });
    const std::string second = quorfix::MapFile(3, 2, [](int x, int y) { return 50 + 10 * x + y; });
    // The two files have the same size, so only the cells read can tell them apart: game (2, 1)
    // holds 22 in the first and 71 in the second.
    ASSERT_EQ(first.size(), second.size());
    CreateDirectoryA("maps", nullptr);
    struct Case {
        const char* label;
        bool settled;                   // test.map written long before its first load
        std::function<void()> between;  // after the first load
        const char* path;               // loaded again
        bool read;
        int floor;  // of game cell (2, 1) after
    } cases[] = {
        {"the same file", true, [] {}, "test.map", false, 22},
        {"another spelling of it", true, [] {}, "MAPS\\..\\TEST.MAP", false, 22},
        {"a cell changed since", true,
         [] {
             int gx, gy;
             QUOR::MapGameToGrid(2, 1, &gx, &gy);
             // Any setter on the grid counts as a change, so the next load reads the file again
             // and the floor returns to 22.
             QUOR::MapSetFloor(gx, gy, 7);
         },
         "test.map", true, 22},
        {"an object changed since", true, [] { QUOR::MapSetObject(0, 4, 9); }, "test.map", true, 22},
        {"a wall A changed since", true, [] { QUOR::MapSetWallA(0, 4, 3); }, "test.map", true, 22},
        {"a wall B changed since", true, [] { QUOR::MapSetWallB(0, 4, 3); }, "test.map", true, 22},
        {"rewritten since, at the same size", true,
         [&] {
             quorfix::Write("test.map", second);
             // The file is set 7200 ago, earlier than the first file's 3600. Any change of write
             // time causes a read, not only a later one.
             quorfix::SetWrittenAgo("test.map", 7200);
         },
         "test.map", true, 71},
        {"a failed load between", true, [] { QUOR::LoadMap("none.map"); }, "test.map", true, 22},
        {"another file alike", true,
         [&] {
             // The same contents as test.map, but a different file, so it is read.
             quorfix::Write("copy.map", first);
             quorfix::SetWrittenAgo("copy.map", 3600);
         },
         "copy.map", true, 22},
        // Its write time may not show a write in the same tick.
        {"a file written just before its load", false, [] {}, "test.map", true, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        quorfix::Write("test.map", first);
        // Unsettled rows keep test.map's fresh write time.
        if (c.settled) {
            ASSERT_TRUE(quorfix::SetWrittenAgo("test.map", 3600));
        }
        ASSERT_TRUE(QUOR::LoadMap("test.map"));
        c.between();
        const uint32_t generation = QUOR::MapGeneration();
        ASSERT_TRUE(QUOR::LoadMap(c.path));
        // The generation moves exactly when the file was read again.
        EXPECT_EQ(QUOR::MapGeneration() != generation, c.read);
        int gx, gy;
        QUOR::MapGameToGrid(2, 1, &gx, &gy);
        EXPECT_EQ(QUOR::MapGetFloor(gx, gy), c.floor);
        // 3 x 2 gives side 10 whether or not the file was read.
        EXPECT_EQ(GridSide(), 10);
    }
}

// The text is read within small bounds, so that a file that is no map costs no read to its end: a
// version line without its line feed in its first 64 bytes makes the file no map, and a header
// without its body line in the next 64 KiB has no body.
TEST_F(MapGridTest, TheTextIsReadWithinItsBounds) {
    const std::string body = quorfix::MapBody(1, 1, [](int, int) { return 42; });
    // 17 bytes in all: "width=1\n" has 8 and "height=1\n" has 9.
    const std::string size = "width=1\nheight=1\n";
    // A line that makes the header lines after the version line take bytes in all.
    auto filler = [](size_t bytes) { return "note=" + std::string(bytes - 6, 'n') + "\n"; };
    // 19 bytes of version plus 45 blanks make 64.
    const std::string longVersion = "MAP V01.10 Quorvale" + std::string(45, ' ');  // 64 bytes
    const std::string warning =
        "Warning: Unrecognized map version found in map file: test.map\n"
        "  -load may potentially be invalid.\n  -version=";
    // Logged when the load read no dimensions.
    const std::string bad = "map dimensions loaded from file are bad: 0x0\n";
    // A 63-byte version line plus its line feed fits in the first 64 bytes. A 64-byte one does
    // not, so the file is no map. Then 17 + (65536 - 22) + 5 = 65536 puts the end of the body line
    // exactly at 64 KiB after the version line. One more filler byte puts it past, leaving the
    // cells unread.
    struct Case {
        const char* label;
        std::string file;
        bool loaded;
        int floor;  // of grid cell (0, 2)
        std::string log;
    } cases[] = {
        {"a version line of 63 bytes", longVersion.substr(0, 63) + "\n" + size + "BODY\n" + body, true, 42,
         warning + longVersion.substr(0, 63) + "\n"},
        {"a version line past 63 bytes", longVersion + "\n" + size + "BODY\n" + body, false, 161,
         warning + longVersion + "\n" + bad},
        {"no line feed at all", std::string(100000, 'z'), false, 161, warning + std::string(64, 'z') + "\n" + bad},
        {"a body line at the header's end", "MAP V01.10 Quorvale\n" + size + filler(65536 - 17 - 5) + "BODY\n" + body,
         true, 42, ""},
        {"a body line past it", "MAP V01.10 Quorvale\n" + size + filler(65536 - 17 - 4) + "BODY\n" + body, true, 0xFFFF,
         ""},
        {"the dimensions past it", "MAP V01.10 Quorvale\n" + filler(65536) + size + "BODY\n" + body, false, 161, bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogWatch log;
        EXPECT_EQ(Load(c.file), c.loaded);
        // Grid (0, 2) is game (0, 0). 161 means there is no grid; 0xFFFF means a grid with no
        // cells read.
        EXPECT_EQ(QUOR::MapGetFloor(0, 2), c.floor);
        EXPECT_EQ(log.Added(), c.log);
    }
}

TEST_F(MapGridTest, CrLfHeaderLinesNeverReachTheBody) {
    LogWatch log;
    // "BODY\r" is not "BODY": the header runs to the end of the file and no cell is read.
    ASSERT_TRUE(Load(quorfix::MapText(quorfix::SizeHeader(1, 1), "\r\n") +
                     quorfix::MapBody(1, 1, [](int, int) { return 42; })));
    // The version line is logged with its carriage return, as an unrecognized version.
    EXPECT_TRUE(log.Has("  -version=MAP V01.10 Quorvale\r\n")) << log.Added();
    // The dimensions are still set: side 4 is the grid of a 1 x 1 map.
    EXPECT_EQ(GridSide(), 4);
    EXPECT_EQ(QUOR::MapGetFloor(0, 2), 0xFFFF);
}

TEST_F(MapGridTest, AShortBodyKeepsTheInitialValuesOfTheCellsItLacks) {
    // 2 x 2 with floors for three cells only; no objects and no walls.
    std::string body = quorfix::MapBody(
        2, 2, [](int x, int y) { return 1 + 2 * x + y; }, nullptr, nullptr, [](int, int) { return 5; });
    // Six bytes hold the floors of three cells, two bytes per floor.
    ASSERT_TRUE(Load(quorfix::MapText(quorfix::SizeHeader(2, 2)) + body.substr(0, 6)));
    int cells[4][2];
    // cells[n] is game (n / 2, n % 2), in file order with x outer; n = 2 is game (1, 0).
    for (int n = 0; n < 4; ++n) QUOR::MapGameToGrid(n / 2, n % 2, &cells[n][0], &cells[n][1]);
    // The floor 1 + 2x + y equals 1 + n for these cells.
    for (int n = 0; n < 3; ++n) EXPECT_EQ(QUOR::MapGetFloor(cells[n][0], cells[n][1]), 1 + n);
    EXPECT_EQ(QUOR::MapGetFloor(cells[3][0], cells[3][1]), 0xFFFF);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(QUOR::MapGetObject(cells[n][0], cells[n][1]), 0);
        EXPECT_EQ(QUOR::MapGetWallB(cells[n][0], cells[n][1]), 0);
    }

    // Walls cut inside the first column's A values.
    ASSERT_TRUE(Load(quorfix::MapText(quorfix::SizeHeader(2, 2)) + body.substr(0, 16 + 3)));
    EXPECT_EQ(QUOR::MapGetWallB(cells[0][0], cells[0][1]), 5);
    EXPECT_EQ(QUOR::MapGetWallB(cells[1][0], cells[1][1]), 5);
    EXPECT_EQ(QUOR::MapGetWallB(cells[2][0], cells[2][1]), 0);

    // A header without a body line: nothing of the cells.
    ASSERT_TRUE(Load(quorfix::MapText({"width=1", "height=1"})));
    EXPECT_EQ(QUOR::MapGetFloor(0, 2), 0xFFFF);
}

TEST_F(MapGridTest, BadDimensionsAreRefused) {
    const struct {
        std::vector<std::string> header;
        const char* message;
    } cases[] = {
        {{"height=3", "BODY"}, "0x3"},
        {{"width=2", "height=0", "BODY"}, "2x0"},
        {{"width=-3", "height=2", "BODY"}, "-3x2"},
        {{"width=2", "height=-3", "BODY"}, "2x-3"},
        {{"width=4000", "height=97", "BODY"}, "4000x97"},
        {{"width=2147483647", "height=2147483647", "BODY"}, "2147483647x2147483647"},
        {{"width=99999999999", "height=1", "BODY"}, "2147483647x1"},
        {{}, "0x0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A good map is loaded first, so each refusal must clear it.
        ASSERT_TRUE(Load(quorfix::MapFile(1, 1, [](int, int) { return 1; })));
        LogWatch log;
        // 64 bytes of body follow each header, and none of them is read.
        EXPECT_FALSE(Load(quorfix::MapText(c.header) + std::string(64, '\x01')));
        // The dimensions are logged as read: an absent value as 0, and a number past 2147483647 as
        // 2147483647.
        EXPECT_EQ(log.Added(), std::string("map dimensions loaded from file are bad: ") + c.message + "\n");
        EXPECT_EQ(GridSide(), 0);
        // With side 0, grid (0, 0) reads as outside.
        EXPECT_EQ(QUOR::MapGetFloor(0, 0), 161);
    }
}

TEST_F(MapGridTest, TheTransformsUseTheLastHeightReadToTheEndOfTheHeader) {
    ASSERT_TRUE(Load(quorfix::MapFile(1, 3, [](int, int) { return 1; })));
    int gx, gy;
    QUOR::MapGameToGrid(0, 0, &gx, &gy);
    // For a 1 x 3 map, game (0, 0) lands at gy 6, twice the height.
    EXPECT_EQ(gy, 6);
    // Refused for its width, but its height was read.
    EXPECT_FALSE(Load(quorfix::MapText({"width=0", "height=5", "BODY"})));
    QUOR::MapGameToGrid(0, 0, &gx, &gy);
    EXPECT_EQ(gy, 10);
    // A file that does not exist gives no header, so the height of 5 stays.
    EXPECT_FALSE(QUOR::LoadMap("missing.map"));
    QUOR::MapGameToGrid(0, 0, &gx, &gy);
    EXPECT_EQ(gy, 10);
}

}  // namespace
