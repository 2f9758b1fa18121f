// Path, file, text and bit helpers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "Utilities.h"

namespace {

// True only for an existing path whose attributes include the directory flag; a missing path gives
// INVALID_FILE_ATTRIBUTES and false.
bool IsFolder(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// GetDirectory keeps everything up to and including the last backslash and treats a forward slash
// as an ordinary character ("a/b.txt" gives ""). GetExtension takes what follows the last dot even
// across a backslash ("a.b\\c" gives "b\\c"). ToLower lowers ASCII letters and leaves byte 0xC4 as
// it is.
TEST(Utilities, Paths) {
    struct Case {
        std::string (*fn)(const std::string&);
        const char* name;
        std::string in, out;
    } cases[] = {
        {GetDirectory, "GetDirectory", "data\\colors\\x.pcx", "data\\colors\\"},
        {GetDirectory, "GetDirectory", "x.pcx", ""},
        {GetDirectory, "GetDirectory", "a/b.txt", ""},
        {GetFileName, "GetFileName", "a\\b\\c.qsh", "c.qsh"},
        {GetFileName, "GetFileName", "c.qsh", "c.qsh"},
        {GetExtension, "GetExtension", "a.b\\c", "b\\c"},
        {GetExtension, "GetExtension", "model", ""},
        {GetExtension, "GetExtension", "x.tar.bz2", "bz2"},
        {StripExtension, "StripExtension", "gen\\a.bmbm", "gen\\a"},
        {StripExtension, "StripExtension", ".txt", ""},
        {StripExtension, "StripExtension", "noext", "noext"},
        {ToLower, "ToLower", "AbC\xC4Z09", "abc\xC4z09"},
    };
    // All cases share one loop, so each failure message names the function and its input.
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.out) << c.name << "(" << c.in << ")";
}

// A loader asks this of whole paths, drive and all: any step that Windows opens as a device.
TEST(Utilities, NamesDeviceLooksAtEveryStep) {
    const struct {
        const char* path;
        bool device;
    } cases[] = {
        {"COM1", true},
        {"data\\items\\com1.png", true},
        {"in\\COM1", true},
        {"C:\\game\\aux\\x.bmp", true},
        {"models/NUL .mbm", true},
        {"x\\COM1:", true},  // a colon after the name reaches the port as well
        {"x\\aux:stream.png", true},
        {"x\\lpt\xB9.tga", true},
        {"x\\conin$", true},
        // A drive prefix comes off first: the name after it is the port, with or without an extension or a colon.
        {"C:COM1", true},
        {"Z:AUX.png", true},
        {"c:\\x\\nul.txt", true},
        {"C:con:", true},
        {"d:lpt\xC2\xB2.tga", true},
        {"C:console.png", false},
        {"C:", false},
        {"C:\\game\\data\\items\\box.mbm", false},
        {"data\\console.png", false},
        {"data\\com10.png", false},
        {"data\\auxiliary\\x.png", false},
        {"", false},
    };
    // Device names match in any letter case and with a space before the extension, but com10,
    // console and auxiliary are not device names.
    for (const auto& c : cases) EXPECT_EQ(NamesDevice(c.path), c.device) << c.path;
    // These paths are refused as relative paths: every path that NamesDevice flags, and also a
    // drive-relative path like C:box.png that names no device.
    for (const char* path : {"x\\aux:stream.png", "C:COM1", "Z:AUX.png", "C:box.png"})
        EXPECT_FALSE(IsSafeRelativePath(path)) << path;
}

TEST(Utilities, CreateDirectoriesMakesEveryFolderBeforeABackslash) {
    // The step after the last backslash is taken as a file name, so no folder is made for it.
    CreateDirectories("cd_test\\12\\file.dream");
    EXPECT_TRUE(IsFolder("cd_test"));
    EXPECT_TRUE(IsFolder("cd_test\\12"));
    EXPECT_FALSE(IsFolder("cd_test\\12\\file.dream"));
    CreateDirectories("cd_test\\12\\file.dream");  // existing folders are fine

    // A path longer than 260 characters: the folders the system allows are made, nothing is cut short.
    std::string deep = "cd_test\\";
    while (deep.size() < 200) deep += "long_folder_name\\";
    // allowed stops at the first length of 200 or more: 8 characters plus 12 steps of 17 gives
    // 212. deep then grows to 416 characters (24 steps), past the 260-character limit.
    std::string allowed = deep;
    while (deep.size() < 400) deep += "long_folder_name\\";
    CreateDirectories(deep);
    // substr drops the trailing backslash so that the attribute query names the folder itself.
    EXPECT_TRUE(IsFolder(allowed.substr(0, allowed.size() - 1)));
}

TEST(Utilities, FileLengthAndWholeFile) {
    // These nine bytes hold a NUL and one CR LF pair, so one file shows both binary reading and CR
    // handling.
    ASSERT_TRUE(testfiles::WriteBinary("u_bytes.bin", std::string("ab\0cd\r\nef", 9)));
    EXPECT_EQ(GetFileLength("u_bytes.bin"), 9);
    // A missing file gives length 0 and an empty read, not an error.
    EXPECT_EQ(GetFileLength("u_missing.bin"), 0);
    EXPECT_EQ(ReadWholeFile("u_bytes.bin", true), std::string("ab\0cd\r\nef", 9));
    // With false, CR LF becomes LF and the 9 bytes read as 8; the NUL is kept in both modes.
    EXPECT_EQ(ReadWholeFile("u_bytes.bin", false), std::string("ab\0cd\nef", 8));
    EXPECT_EQ(ReadWholeFile("u_missing.bin", true), "");

    std::string big;
    // i * 7 as a char is 0 whenever i is a multiple of 256, so NUL bytes appear at 0, 256, 512 and
    // so on, across every 2048-byte chunk.
    for (int i = 0; i < 5000; ++i) big += static_cast<char>(i * 7);
    ASSERT_TRUE(testfiles::WriteBinary("u_big.bin", big));
    EXPECT_EQ(ReadWholeFile("u_big.bin", true), big) << "NUL bytes across 2048-byte chunks are kept";
}

TEST(Utilities, ReadLinesAndStringList) {
    ASSERT_TRUE(testfiles::WriteBinary("u_lines.txt", "x\r\n\r\ny\r\n"));
    std::vector<std::string> lines = {"old"};
    // ReadLines replaces what the vector held ("old" is gone) and drops empty lines.
    ReadLines(lines, "u_lines.txt");
    EXPECT_EQ(lines, (std::vector<std::string>{"x", "y"}));
    // Read whole: a 0x1A byte is part of its line; a CR ends a line only before its LF.
    ASSERT_TRUE(testfiles::WriteBinary("u_lines2.txt", "a\r\nb\x1a\r\n\r\nc\rd\n\ne"));
    ReadLines(lines, "u_lines2.txt");
    // The blank line between d and e is dropped, and a last line "e" without a newline still
    // counts.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\x1a", "c\rd", "e"}));

    ASSERT_TRUE(testfiles::WriteBinary("u_list.txt", "a\nb\n\nc\n"));
    std::vector<std::string> list = {"kept"};
    // LoadStringList appends to the list ("kept" stays) and stops at the first empty line, so "c"
    // after the blank line is never read.
    EXPECT_TRUE(LoadStringList(list, "u_list.txt"));
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "a", "b"}));

    ASSERT_TRUE(testfiles::WriteBinary("u_list2.txt", "p\r\nq"));
    list.clear();
    EXPECT_TRUE(LoadStringList(list, "u_list2.txt"));
    // A last line without a newline is still taken, and the CR of "p" is removed.
    EXPECT_EQ(list, (std::vector<std::string>{"p", "q"}));

    // Read whole: a 0x1A byte is part of its line, not the end of the file; CR LF ends a line.
    ASSERT_TRUE(testfiles::WriteBinary("u_list3.txt", std::string("a\r\nb\x1a\r\nc\r\n\r\nd\r\n")));
    list.clear();
    EXPECT_TRUE(LoadStringList(list, "u_list3.txt"));
    // Reading stops at the blank line after "c", so "d" is not taken.
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b\x1a", "c"}));

    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    EXPECT_FALSE(LoadStringList(list, "u_nothing.txt"));
    // A missing file returns false and logs one line; the log is watched as written, so the line
    // ends in CR LF.
    EXPECT_EQ(log.Added(), "Failed to open string list: u_nothing.txt\r\n");
}

TEST(Utilities, Tokenize) {
    struct Case {
        std::string text, delimiters;
        std::vector<std::string> tokens;
    } cases[] = {
        {",,a,,b,", ",", {"a", "b"}},
        {"", ",", {}},
        {"one two\tthree", " \t", {"one", "two", "three"}},
        {"no delimiter", ",", {"no delimiter"}},
        {",,,", ",", {}},
    };
    for (const Case& c : cases) {
        // out starts with a stale entry to show that Tokenize clears the vector before adding
        // tokens.
        std::vector<std::string> out = {"stale"};
        Tokenize(c.text, out, c.delimiters);
        // Runs of delimiters, and delimiters at either end, yield no empty tokens; text with no
        // delimiter is one token.
        EXPECT_EQ(out, c.tokens) << "'" << c.text << "'";
    }
}

TEST(Utilities, CharactersHexAndBits) {
    // IsPrintable accepts only 32 through 126: 31, 127 and byte 200 are refused.
    EXPECT_TRUE(IsPrintable(' '));
    EXPECT_TRUE(IsPrintable('~'));
    EXPECT_FALSE(IsPrintable('\x1f'));
    EXPECT_FALSE(IsPrintable(static_cast<char>(127)));
    EXPECT_FALSE(IsPrintable(static_cast<char>(200)));
    EXPECT_TRUE(IsAlpha('q'));
    EXPECT_FALSE(IsAlpha('1'));

    struct HexCase {
        const char* text;
        unsigned value;
    } hex[] = {{"0x1aF", 431}, {"0xG1", 1}, {"0x", 0}, {"7", 0}, {"", 0}, {"0xFFFFFFFF", 0xFFFFFFFFu}};
    // Without the 0x prefix the result is 0 ("7" gives 0); 0x1aF mixes letter cases and gives
    // 1*256 + 10*16 + 15 = 431; 0xFFFFFFFF fills all 32 bits.
    for (const HexCase& c : hex) EXPECT_EQ(ParseHex(c.text), c.value) << c.text;

    struct BitCase {
        unsigned value;
        unsigned count;
        int highest;
    } bits[] = {{0, 0, -1}, {1, 1, 0}, {0x80000000u, 1, 31}, {0xFFFFFFFFu, 32, 31}, {256, 1, 8}, {0x50, 2, 6}};
    for (const BitCase& c : bits) {
        // HighestBit is the index of the top set bit and -1 for zero. For example, 0x50 has bits 4
        // and 6 set, so the count is 2 and the highest bit is 6.
        EXPECT_EQ(CountBits(c.value), c.count) << c.value;
        EXPECT_EQ(HighestBit(c.value), c.highest) << c.value;
    }
}

}  // namespace
