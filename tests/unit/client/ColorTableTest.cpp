// Colour tables and the palette: the colours file, the index files, their messages, the shipped
// tables, and palettes of 768 bytes and fewer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "QuorColors.h"
#include "QuorFixtures.h"
#include "TestFiles.h"

using testfiles::LogWatch;
using testfiles::RepeatSummary;
using testfiles::WholeRepeats;

namespace {

bool Same(const PaletteColor& color, int red, int green, int blue) {
    // The zero field must also be 0, so a table filled with 0x55 bytes never matches black by
    // accident.
    return color.zero == 0 && color.red == red && color.green == green && color.blue == blue;
}

std::string Describe(const PaletteColor& color) {
    return std::to_string(color.zero) + "," + std::to_string(color.red) + "," + std::to_string(color.green) + "," +
           std::to_string(color.blue);
}

class ColorTableTest : public ::testing::Test {
protected:
    ColorTableTest() : m_folder("colortables") { quorfix::WorkFolder::MakeFolders("data\\colors\\"); }

    static void WriteColors(const std::string& text) { quorfix::Write("data\\colors\\colors.txt", text); }

    quorfix::WorkFolder m_folder;
};

// Groups of a name and three numbers are read up to the word End, and anything after End is
// ignored. Without End, or at a group that is short or not numeric, the groups read so far stay
// and one error line is logged. Whitespace of any kind separates words.
TEST_F(ColorTableTest, ColorsFileGroupsUpToEnd) {
    ColorNames names;
    struct Case {
        const char* text;
        size_t count;
        bool complete;
    } cases[] = {
        {"Red 255 0 0\nBlue 0 0 255\nEnd\nGreen 0 255 0\n", 2, true},
        {"Red 255 0 0", 1, false},
        {"Red 255 0 0 Blue 0 0", 1, false},
        {"", 0, false},
        {"Red 255 0 0 Blue x 0 0 End", 1, false},
        {"  Red\t255\n0 0   End  ", 1, true},
        {"Red 255 0 0 Red 1 2 3 red 4 5 6 End", 2, true},
        {"Low 256 -1 513 End", 1, true},
        {"Re\x1A"
         "d 255 0 0 Blue 0 0 255 End",
         2, true},  // 0x1A is a byte of a name, not the end of the file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteColors(c.text);
        LogWatch log;
        // The stale entry is added before each load. The counts leave it out, which shows that
        // every load clears the map first.
        names["stale"] = PaletteColor{0, 1, 1, 1};
        LoadColorPairs(names);
        EXPECT_EQ(names.size(), c.count);
        EXPECT_EQ(log.Added(),
                  c.complete ? "" : "Error in file data\\colors\\colors.txt, some colors may be wrong...\n");
    }
    // The last file: the first colour of a name stays, names differ by case, numbers keep their low 8 bits.
    WriteColors("Red 255 0 0 Red 1 2 3 red 4 5 6 Low 256 -1 513 End");
    LoadColorPairs(names);
    // For "Red" the first group wins over "Red 1 2 3", and "red" is a separate name. Numbers keep
    // their low 8 bits: 256 gives 0, −1 gives 255 and 513 gives 1.
    EXPECT_TRUE(Same(names["Red"], 255, 0, 0)) << Describe(names["Red"]);
    EXPECT_TRUE(Same(names["red"], 4, 5, 6));
    EXPECT_TRUE(Same(names["Low"], 0, 255, 1)) << Describe(names["Low"]);

    // Without the file the map is still cleared, and the open failure is logged.
    quorfix::RemoveTree("data");
    LogWatch log;
    LoadColorPairs(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(log.Added(), "Failed to open data\\colors\\colors.txt to load color pairs.\n");
}

TEST_F(ColorTableTest, IndexFilesFillTheirTableAndReportBadPairs) {
    ColorNames names;
    names["Red"] = PaletteColor{0, 255, 0, 0};
    names["Blue"] = PaletteColor{0, 0, 0, 255};
    const std::string path = "data\\colors\\vest.txt";
    // Each big case has 200000 bad pairs after one good one. The log is compared only up to 2000
    // characters, to check the first lines and the count line that follow.
    std::string unknownNames = "3 Red";
    std::string highIndices = "3 Red";
    for (int i = 0; i < 200000; ++i) {
        unknownNames += " 5 Nope" + std::to_string(i % 10);
        highIndices += " " + std::to_string(64 + i % 100) + " Blue";
    }
    unknownNames += " -1";
    highIndices += " -1";
    struct Case {
        std::string text;
        int entry3;  // 0 black, 1 red, 2 blue
        std::string messages;
    } cases[] = {
        {"3 Red\n70 Blue\n-1\n", 1, "Color index too high (70) in file data\\colors\\vest.txt...  ignoring it.\n"},
        {"3 Red 3 Blue -1 Red", 2, ""},
        {"3 red -1", 0, "No such color (red), referanced in file data\\colors\\vest.txt\n"},
        {"3 Red 4 Blue", 1, "Error in file data\\colors\\vest.txt\n"},
        {"3 Red 4", 1, "Error in file data\\colors\\vest.txt\n"},
        {"", 0, "Error in file data\\colors\\vest.txt\n"},
        {"3 Red x Blue -1", 1, "Error in file data\\colors\\vest.txt\n"},
        {"64 Red 3 Blue -5", 2, "Color index too high (64) in file data\\colors\\vest.txt...  ignoring it.\n"},
        {"3 Red 70 Blue\x1A -1", 1, "Color index too high (70) in file data\\colors\\vest.txt...  ignoring it.\n"},
        // The first lines of each kind, then its count.
        {std::string("3 Red 5 No\0pe -1", 16), 1, "No such color (Nope), referanced in file data\\colors\\vest.txt\n"},
        {unknownNames, 1,
         WholeRepeats(200000,
                      [](int i) {
                          // The names run Nope0 to Nope9 and then repeat, while i here counts
                          // lines.
                          return "No such color (Nope" + std::to_string(i) +
                                 "), referanced in file data\\colors\\vest.txt\n";
                      }) +
             RepeatSummary("No such color, referanced in file data\\colors\\vest.txt", 200000)},
        {highIndices, 1,
         WholeRepeats(200000,
                      [](int i) {
                          return "Color index too high (" + std::to_string(64 + i) +
                                 ") in file data\\colors\\vest.txt...  ignoring it.\n";
                      }) +
             RepeatSummary("Color index too high in file data\\colors\\vest.txt", 200000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        quorfix::Write(path, c.text);
        ColorTable table;
        // Filling with 0x55 shows that a load sets every entry it does not name to black.
        memset(&table, 0x55, sizeof table);
        LogWatch log;
        LoadColorIndexFile(path, names, table);
        EXPECT_EQ(log.Added().substr(0, 2000), c.messages);
        for (int i = 0; i < 64; ++i) {
            // Index and name pairs run until a negative index; "-5" ends the list as "-1" does. A
            // later pair for the same index wins, and an index of 64 or more is logged and
            // skipped. A missing end or a non-numeric index logs "Error in file" and stops,
            // keeping the pairs read before.
            if (i == 3 && c.entry3 == 1) {
                EXPECT_TRUE(Same(table.colors[i], 255, 0, 0));
            } else if (i == 3 && c.entry3 == 2) {
                EXPECT_TRUE(Same(table.colors[i], 0, 0, 255));
            } else if (i == 4 && c.text.find(" 4 Blue") != std::string::npos) {
                EXPECT_TRUE(Same(table.colors[i], 0, 0, 255));
            } else {
                EXPECT_TRUE(Same(table.colors[i], 0, 0, 0)) << i << ": " << Describe(table.colors[i]);
            }
        }
    }

    // No names, or no file: the table keeps what it held.
    ColorTable table;
    // With no names the load returns without a message. With no file it logs one, and in both
    // cases no byte of the table changes.
    memset(&table, 0x55, sizeof table);
    LogWatch log;
    LoadColorIndexFile(path, ColorNames(), table);
    EXPECT_EQ(log.NewText(), "");
    LoadColorIndexFile("data\\colors\\none.txt", names, table);
    EXPECT_EQ(log.NewText(), "Failed to open data\\colors\\none.txt to load color indices from.\n");
    ColorTable untouched;
    memset(&untouched, 0x55, sizeof untouched);
    EXPECT_EQ(memcmp(&table, &untouched, sizeof table), 0);
}

TEST_F(ColorTableTest, LoadColorTablesFillsTheTenTablesInOrder) {
    WriteColors("Red 255 0 0 Blue 0 0 255 End");
    for (int table = 0; table < COLOR_TABLE_COUNT; ++table)
        quorfix::Write(ColorIndexFilePath(ColorTableId(table)), std::to_string(table) + " Red -1");
    // The eye file is replaced by an empty one, which gives the only message and leaves that table
    // all black.
    quorfix::Write("data\\colors\\eye.txt", "");
    LogWatch log;
    LoadColorTables();
    EXPECT_EQ(log.Added(), "Error in file data\\colors\\eye.txt\n");
    for (int table = 0; table < COLOR_TABLE_COUNT; ++table) {
        SCOPED_TRACE(ColorIndexFilePath(ColorTableId(table)));
        for (int i = 0; i < 64; ++i)
            EXPECT_TRUE(Same(ColorTables[table].colors[i], i == table && table != COLORS_EYE ? 255 : 0, 0, 0));
    }
    EXPECT_STREQ(ColorIndexFilePath(COLORS_VEST), "data\\colors\\vest.txt");
    EXPECT_STREQ(ColorIndexFilePath(COLORS_BADGE), "data\\colors\\badge.txt");

    // Without the colours file every table stays as it was, with one message.
    quorfix::RemoveTree("data");
    // With the colours file gone, the index files are not applied. The single message is the open
    // failure, and the tables keep the earlier load, such as the red entry in the vest table.
    LogWatch missing;
    LoadColorTables();
    EXPECT_EQ(missing.Added(), "Failed to open data\\colors\\colors.txt to load color pairs.\n");
    EXPECT_TRUE(Same(ColorTables[COLORS_VEST].colors[9], 255, 0, 0));
}

class ShippedColorTest : public ::testing::Test {};

TEST_F(ShippedColorTest, TheShippedTablesLoadWithoutAMessageAndFillEveryEntry) {
    // The shipped data in the working folder must load with no message, and no entry in any table
    // may stay black.
    LogWatch log;
    LoadColorTables();
    EXPECT_EQ(log.Added(), "");
    for (int table = 0; table < COLOR_TABLE_COUNT; ++table) {
        int black = 0;
        for (const PaletteColor& color : ColorTables[table].colors)
            if (color.red == 0 && color.green == 0 && color.blue == 0) ++black;
        EXPECT_EQ(black, 0) << ColorIndexFilePath(ColorTableId(table));
    }
}

TEST_F(ColorTableTest, PaletteIsTheFilesLast768Bytes) {
    std::string bytes(100, '\x77');
    // Byte i of the last 768 is i × 7 mod 256, read three per colour. Entry 0 is (0, 7, 14), and
    // entry 255 takes bytes 765 to 767.
    for (int i = 0; i < 768; ++i) bytes += static_cast<char>(i * 7);
    quorfix::Write("a.pcx", bytes);
    LoadPcxPalette("a.pcx");
    EXPECT_TRUE(Same(PcxPalette[0], 0, 7, 14));
    EXPECT_TRUE(Same(PcxPalette[255], (765 * 7) & 0xFF, (766 * 7) & 0xFF, (767 * 7) & 0xFF));

    // Without the 100-byte prefix, the same 768 bytes give the same palette.
    quorfix::Write("b.pcx", bytes.substr(100));
    LoadPcxPalette("b.pcx");
    EXPECT_TRUE(Same(PcxPalette[0], 0, 7, 14));

    // Shorter files, empty ones and missing ones leave the palette as it is.
    for (const char* name : {"short.pcx", "empty.pcx", "missing.pcx"}) {
        // A file of 767 bytes, an empty file and a missing file all log the same open message. The
        // palette keeps b.pcx's values: entry 100 is bytes 300 to 302 times 7.
        SCOPED_TRACE(name);
        if (std::string(name) == "short.pcx") quorfix::Write(name, std::string(767, '\x11'));
        if (std::string(name) == "empty.pcx") quorfix::Write(name, "");
        LogWatch log;
        LoadPcxPalette(name);
        EXPECT_EQ(log.Added(), std::string("Failed to open file to read pcx palette (") + name + ")\n");
        EXPECT_TRUE(Same(PcxPalette[0], 0, 7, 14));
        EXPECT_TRUE(Same(PcxPalette[100], (300 * 7) & 0xFF, (301 * 7) & 0xFF, (302 * 7) & 0xFF));
    }
}

}  // namespace
