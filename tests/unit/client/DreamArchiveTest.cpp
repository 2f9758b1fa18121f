// Unpacking "QR01" dream archives made in the test: each method, size and header errors, the skip
// rule, names that would leave the dream's folder, outputs past the caps, and floods of bad members.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DreamArchiveBuilder.h"
#include "DreamTestSupport.h"
#include "QuorDataManager.h"
#include "TestFiles.h"

namespace {

using dreamtest::FileExists;
using testfiles::LogWatch;
using testfiles::ReadBinary;
using namespace DreamArchive;
using Files = std::vector<std::pair<std::string, std::string>>;
using Lines = std::vector<std::string>;

// The dream's folder, relative to the working folder that WorkFolderTest makes current; the
// trailing backslash lets member names be appended directly.
const char kFolder[] = "vtrl_tmp\\1234\\";
// The archive sits in the folder named by its id, as "<id>.dream"; UnpackedBytes leaves it and its
// ".size" file out of its sum.
const char kArchive[] = "vtrl_tmp\\1234\\1234.dream";

// Gives the same text for the same seed, exactly size bytes long. Each step is a linear
// congruential update, and bits 16 and up, taken mod 8, pick a word. For seed 1: x = 1103527590, x
// >> 16 = 16838, and 16838 % 8 = 6, so the text starts with "17 ".
std::string Text(size_t size, unsigned seed) {
    static const char* words[] = {"floor ", "wall ", "dream ", "stone ", "grass\n", "0 ", "17 ", "255 "};
    std::string text;
    unsigned x = seed;
    // Whole words overshoot by up to five bytes; the resize below cuts the last word to fit.
    while (text.size() < size) {
        x = x * 1103515245u + 12345u;
        text += words[(x >> 16) % 8];
    }
    text.resize(size);
    return text;
}

// Codes written most significant bit first, widths as the decoder reads them.
std::string LzwCodes(const std::vector<unsigned>& codes) {
    // Tracks the decoder's dictionary so that each code is written at the width the decoder will
    // read it with.
    LzwBitWriter writer;
    int width = 9;
    // 256 byte codes plus the clear code 256 and the end code 257.
    size_t decoderSize = 258;
    bool first = true;
    for (unsigned code : codes) {
        writer.Put(code, width);
        // After a clear the decoder starts again at 9 bits, and the code that follows adds no
        // entry.
        if (code == 256) {
            width = 9, decoderSize = 258, first = true;
            continue;
        }
        // Every later code adds one entry, and the width grows when size + 1 reaches 2^width. At 9
        // bits, the entry that makes the size 511 moves the next code to 10 bits. For {256, 65,
        // 66, 258, 257} all five codes stay at 9 bits, which is 45 bits.
        if (!first && ++decoderSize + 1 == (size_t(1) << width)) ++width;
        first = false;
    }
    std::vector<unsigned char> bytes = writer.Finish();
    return std::string(bytes.begin(), bytes.end());
}

// Each code repeats the one before it plus one zero: n codes give n(n+1)/2 bytes from ~14 bits each.
std::string LzwZeroBomb(size_t outputBytes) {
    // Code 0 gives one byte. Code 258 is not yet defined when it comes, so it repeats the last
    // string plus its first byte ("00"). Each later code c then gives c - 256 zeros.
    std::vector<unsigned> codes = {256, 0};
    size_t total = 1;
    // For 65 MiB (68157440 bytes) this stops after 11675 codes carrying data, the last being
    // 11931. That is a 14-bit code, and together they give 68158650 bytes.
    for (unsigned code = 258; total <= outputBytes; ++code) {
        codes.push_back(code);
        total += code - 256;
    }
    // The end code; Invert makes the codes read as a method 0 member.
    codes.push_back(257);
    return Invert(LzwCodes(codes));
}

// One row of the table: an archive and the files before unpacking, then the result, files, log
// lines and sizes that ExtractDreamArchive must leave.
struct UnpackCase {
    const char* name;
    std::function<std::string()> archive;  // no file when null
    Files before;                          // in the dream's folder before unpacking
    // What ExtractDreamArchive must return.
    bool result;
    Files after;                 // in the dream's folder afterwards, with their content
    Lines absent;                // relative to the working folder
    Lines log;                   // each appears in "_error.txt"
    size_t maxLogLines = 0;      // checked when not 0
    int64_t unpackedBytes = -1;  // the members' files in the dream's folder, checked when not -1
};

// Copies of one entry named by a five-digit number after the prefix.
std::string Numbered(const std::string& prefix, size_t count, uint32_t method, const std::string& packed) {
    std::string archive = Header();
    // Each entry header is 62 bytes: the 2-byte tag, a 48-byte name and three 32-bit fields.
    archive.reserve(archive.size() + count * (62 + packed.size()));
    char number[8];
    for (size_t i = 0; i < count; ++i) {
        // "%05u" keeps the names sorted and of one length, e.g. "u00009", for counts up to 100000.
        snprintf(number, sizeof number, "%05u", static_cast<unsigned>(i));
        archive += Entry(prefix + number, method, packed);
    }
    return archive;
}

// Bytes of the files in the folder and its sub-folders, the archive and its size file left out.
int64_t UnpackedBytes(const std::string& folder) {
    int64_t total = 0;
    WIN32_FIND_DATAA found;
    // The folder must end in a backslash. A folder that does not exist counts as 0 bytes.
    HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        // Sub-folders are summed recursively, so members unpacked under "sub\\" count too.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            total += UnpackedBytes(folder + name + "\\");
        else if (name != "1234.dream" && name != "1234.dream.size")
            total += (static_cast<int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return total;
}

// Each test runs in its own empty working folder.
class DreamArchiveTest : public dreamtest::WorkFolderTest {};

TEST_F(DreamArchiveTest, UnpackTable) {
    const std::string map = SmallMap();
    const std::string shapes = Text(200000, 1);
    const std::string palette = Text(70000, 2);
    // 1536 << 10 = 1572864 bytes.
    const std::string bigText = Text(1536 << 10, 3);  // 1.5 MiB: decoded into the second buffer
    const std::string entryError = std::string("Error in file entry header, in dream file: ") + kArchive + "\n";
    const std::string headerError =
        std::string("Error decompressing dream file (") + kArchive + "): dream header ID is invalid.\n";
    // The member's path follows this prefix in each row.
    const std::string noData = std::string("No decompressed data generated for file: ") + kFolder;
    // A dream unpacks to 256 members and 256 MiB at most; bzip2 members of zeros just under and
    // just past the 64 MiB of one member.
    const std::string tooManyMembers =
        std::string("Warning: Dream file ") + kArchive + " has more than 256 members; the rest are not unpacked.\n";
    // 268435456 is 256 << 20, the cap on the bytes a dream unpacks to.
    const std::string tooManyBytes = std::string("Warning: Dream file ") + kArchive +
                                     " unpacks to more than 268435456 bytes; the rest is not unpacked.\n";
    // Zeros pack to very little, which keeps the 40-member archive near 6 KB. pastCap is 67108865
    // bytes, two more than underCap.
    const std::string underCap = PackBzip2(std::string((64u << 20) - 1, '\0'));
    const std::string pastCap = PackBzip2(std::string((64u << 20) + 1, 'z'));
    // Fields in order: name, archive, before, result, after, absent, log, then maxLogLines and
    // unpackedBytes where a row checks them.
    const UnpackCase cases[] = {
        {"one member of each method",
         [&] {
             return Header() + Member("default.map", Stored, map) + Member("a.qsh", Lzw, shapes) +
                    Member("b.qs2", Bzip2, palette);
         },
         {},
         true,
         {{"default.map", map}, {"a.qsh", shapes}, {"b.qs2", palette}},
         {},
         {}},
        {"stored bytes are inverted",
         [] { return Header() + Entry("x.bin", Stored, std::string("\x00\xFF", 2)); },
         {},
         true,
         {{"x.bin", std::string("\xFF\x00", 2)}},
         {},
         {}},
        // 45 bits in 6 bytes for 4 bytes out: kept, with its warning.
        {"ABAB: output shorter than packed",
         [] {
             // 65 gives "A", 66 gives "B" and adds 258 = "AB", and 258 gives "AB" again. That is 4
             // bytes out of 6 packed bytes.
             return Header() + Entry("abab.txt", Lzw, Invert(LzwCodes({256, 65, 66, 258, 257})));
         },
         {},
         true,
         {{"abab.txt", "ABAB"}},
         {},
         {std::string("Data decompression (lzw) has a suspicious size on file \"abab.txt\" in dream file: ") +
          kArchive + " ...\n"}},
        {"LZW that yields nothing",
         [] {
             // A clear then the end code decode to nothing, so no file is written.
             return Header() + Entry("none.txt", Lzw, Invert(LzwCodes({256, 257})));
         },
         {},
         true,
         {},
         {std::string(kFolder) + "none.txt"},
         {std::string("Data decompression (lzw) failed on file \"none.txt\" in dream file: ") + kArchive + "\n",
          noData + "none.txt, so skipping\n"}},
        {"method 7",
         [] { return Header() + Entry("x.bin", 7, "data") + Member("ok.txt", Stored, "ok"); },
         {},
         true,
         {{"ok.txt", "ok"}},
         {std::string(kFolder) + "x.bin"},
         {std::string("Unsupported compression method for file \"x.bin\" in dream \"") + kArchive + "\": method 7\n",
          noData + "x.bin, so skipping\n"}},
        // A file of at least the packed size counts as unpacked; a shorter one is replaced.
        {"skip rule",
         [] {
             // keep.txt holds 16 bytes, at least the 3 packed bytes, so it stays. short.txt holds
             // 1 byte, fewer than 8, so it is rewritten. The empty member leaves no file and,
             // since the log list is empty, no log line.
             return Header() + Member("keep.txt", Stored, "new") + Member("short.txt", Stored, "replaced") +
                    Entry("empty.txt", Stored, "");
         },
         {{"keep.txt", "older and longer"}, {"short.txt", "x"}},
         true,
         {{"keep.txt", "older and longer"}, {"short.txt", "replaced"}},
         {std::string(kFolder) + "empty.txt"},
         {}},
        // A '/' name lands in its sub-folder all the same, and the log gives it as the archive does.
        {"sub-folders",
         [] {
             // The failed member's sub-folder must not be created.
             return Header() + Member("sub\\x.txt", Stored, "x") + Member("sub2/y.txt", Stored, "yy") +
                    Entry("sub3/z.bin", 7, "data");
         },
         {},
         true,
         {{"sub\\x.txt", "x"}, {"sub2\\y.txt", "yy"}},
         {std::string(kFolder) + "sub3"},
         {noData + "sub3/z.bin, so skipping\n"}},
        {"names that leave the folder",
         [] {
             // Every name here must be refused; only ok.txt reaches the dream's folder. Only the
             // first warning's text is checked.
             std::string archive = Header();
             for (const char* name :
                  {"..\\up1.txt", "../up2.txt", "\\root1.txt", "/root2.txt", "C:drive.txt", "sub\\..\\..\\up3.txt",
                   "sub/../../up4.txt", "", ".. \\up5.txt", "...\\up6.txt", "nul.txt", "sub\\COM1"})
                 archive += Member(name, Stored, "escaped");
             return archive + Member("ok.txt", Stored, "ok");
         },
         {},
         true,
         {{"ok.txt", "ok"}},
         {"vtrl_tmp\\up1.txt", "vtrl_tmp\\up2.txt", "\\root1.txt", "\\root2.txt", "drive.txt", "vtrl_tmp\\up3.txt",
          "vtrl_tmp\\up4.txt", "vtrl_tmp\\up5.txt", "vtrl_tmp\\up6.txt", "C:drive.txt", "vtrl_tmp\\1234\\C"},
         {std::string("Warning: Skipping file \"..\\up1.txt\" in dream file: ") + kArchive +
          ", its name leads out of the dream's folder\n"}},
        {"entry header cut short",
         [] { return Header() + Member("first.txt", Stored, "1") + Member("second", Stored, "2").substr(0, 30); },
         {},
         false,
         {{"first.txt", "1"}},
         {},
         {entryError}},
        {"packed data past the end",
         [] { return Header() + Member("first.txt", Stored, "1") + Entry("second", Stored, "0123456789", 1000); },
         {},
         false,
         {{"first.txt", "1"}},
         {std::string(kFolder) + "second"},
         {entryError}},
        {"packed size that would wrap",
         [] { return Header() + Entry("x", Stored, "0123456789", 0xFFFFFFFFu); },
         {},
         false,
         {},
         {},
         {entryError}},
        {"tag not QZ",
         [] {
             // Turns the tag into "QX".
             std::string entry = Member("x", Stored, "x");
             entry[1] = 'X';
             return Header() + entry;
         },
         {},
         false,
         {},
         {},
         {entryError}},
        {"LZW bomb stops at 64 MiB",
         [] { return Header() + Entry("bomb.bin", Lzw, LzwZeroBomb(65u << 20)) + Member("ok.txt", Stored, "ok"); },
         {},
         true,
         {{"ok.txt", "ok"}},
         {std::string(kFolder) + "bomb.bin"},
         {"Error: lzw decode stopped, its output would pass 67108864 bytes.\n", noData + "bomb.bin, so skipping\n"}},
        {"bzip2 member of 1.5 MiB",
         [&] { return Header() + Member("big.txt", Bzip2, bigText); },
         {},
         true,
         {{"big.txt", bigText}},
         {},
         {}},
        {"bzip2 member over 64 MiB",
         [&] { return Header() + Entry("huge.bin", Bzip2, pastCap) + Member("ok.txt", Stored, "ok"); },
         {},
         true,
         {{"ok.txt", "ok"}},
         {std::string(kFolder) + "huge.bin"},
         {noData + "huge.bin, so skipping\n"}},
        {"corrupt bzip2 member",
         [&] {
             // Flips 16 bytes in the middle of the stream. Only the minus sign of the result is
             // checked.
             std::string packed = PackBzip2(palette);
             for (size_t i = packed.size() / 2; i < packed.size() / 2 + 16; ++i)
                 packed[i] = static_cast<char>(~packed[i]);
             // The member after the corrupt one must still unpack.
             return Header() + Entry("bad.qs2", Bzip2, packed) + Member("ok.txt", Stored, "ok");
         },
         {},
         true,
         {{"ok.txt", "ok"}},
         {std::string(kFolder) + "bad.qs2"},
         {std::string("error while doing bz2 decompression for file ") + kFolder + "bad.qs2, result=-",
          noData + "bad.qs2, so skipping\n"}},
        {"bzip2 member cut short",
         [&] { return Header() + Entry("cut.qs2", Bzip2, PackBzip2(palette).substr(0, 1000)); },
         {},
         true,
         {},
         {std::string(kFolder) + "cut.qs2"},
         {std::string("error while doing bz2 decompression for file ") + kFolder + "cut.qs2, result=-7\n"}},
        {"header only", [] { return Header(); }, {}, true, {}, {}, {}},
        {"magic not QR01",
         [] { return "QR02" + Header().substr(4) + Member("x", Stored, "x"); },
         {},
         false,
         {},
         {std::string(kFolder) + "x"},
         {headerError}},
        {"shorter than its header", [] { return Header().substr(0, 27); }, {}, false, {}, {}, {headerError}},
        {"empty archive",
         [] { return std::string(); },
         {},
         false,
         {},
         {},
         {std::string("Unable to begin decompression of file: ") + kArchive + "\n"}},
        {"no archive",
         nullptr,
         {},
         false,
         {},
         {},
         {std::string("Unable to begin decompression of file: ") + kArchive + "\n"}},
        // Floods: the first lines of each kind and its count, and no member past the caps.
        {"100,000 members that leave the folder (6.2 MB)",
         [] {
             // Each empty entry is a 62-byte header, so 100000 of them make 6.2 MB. Ten whole
             // warnings plus "246 more" account for the 256 members the cap allows.
             std::string archive = Header();
             for (int i = 0; i < 100000; ++i) archive += Entry("..\\x", Stored, "");
             return archive;
         },
         {},
         true,
         {},
         {"vtrl_tmp\\x"},
         {std::string("Warning: Skipping file \"..\\x\" in dream file: ") + kArchive +
              ", its name leads out of the dream's folder\n",
          "Warning: Skipping file ... (and 246 more)\n", tooManyMembers},
         12},
        {"20,000 members of an unknown method",
         [] { return Numbered("u", 20000, 7, "data"); },
         {},
         true,
         {},
         {std::string(kFolder) + "u00000"},
         {std::string("Unsupported compression method for file \"u00000\" in dream \"") + kArchive + "\": method 7\n",
          noData + "u00009, so skipping\n", "Unsupported compression method for file ... (and 246 more)\n",
          "No decompressed data generated for file: ... (and 246 more)\n", tooManyMembers},
         23},
        {"20,000 broken bzip2 members",
         [] { return Numbered("b", 20000, Bzip2, "BZh9 not bzip2 at all"); },
         {},
         true,
         {},
         {std::string(kFolder) + "b00000"},
         {std::string("error while doing bz2 decompression for file ") + kFolder + "b00000, result=-",
          "error while doing bz2 decompression for file ... (and 246 more)\n",
          "No decompressed data generated for file: ... (and 246 more)\n", tooManyMembers},
         23},
        {"20,000 one-byte members",
         [] { return Numbered("m", 20000, Stored, Invert("x")); },
         {},
         true,
         {{"m00000", "x"}, {"m00255", "x"}},
         {std::string(kFolder) + "m00256"},
         {tooManyMembers},
         1,
         256},
        {"40 bzip2 members just under 64 MiB (a 6 KB archive)",
         [&] { return Numbered("z", 40, Bzip2, underCap); },
         {},
         true,
         {},
         {std::string(kFolder) + "z00004"},
         {noData + "z00004, so skipping\n", tooManyBytes},
         2,
         4 * ((64 << 20) - 1)},
        {"400 bzip2 members past 64 MiB",
         [&] { return Numbered("p", 400, Bzip2, pastCap); },
         {},
         true,
         {},
         {std::string(kFolder) + "p00000"},
         {noData + "p00000, so skipping\n", noData + "p00003, so skipping\n", tooManyBytes},
         5,
         0},
        {"LZW members past the cap count whole",
         [] {
             return Header() + Entry("bomb1.bin", Lzw, LzwZeroBomb(65u << 20)) +
                    Entry("bomb2.bin", Lzw, LzwZeroBomb(65u << 20)) + Entry("bomb3.bin", Lzw, LzwZeroBomb(65u << 20)) +
                    Entry("bomb4.bin", Lzw, LzwZeroBomb(65u << 20)) + Member("late.txt", Stored, "late");
         },
         {},
         true,
         {},
         {std::string(kFolder) + "late.txt"},
         {tooManyBytes},
         0,
         0},
    };
    // Each row starts from an empty vtrl_tmp, so no file from an earlier row can satisfy the skip
    // rule or an absent check.
    for (const UnpackCase& c : cases) {
        SCOPED_TRACE(c.name);
        quorfix::RemoveTree("vtrl_tmp");
        CreateDirectoryA("vtrl_tmp", nullptr);
        CreateDirectoryA("vtrl_tmp\\1234", nullptr);
        if (c.archive) {
            ASSERT_TRUE(testfiles::WriteBinary(kArchive, c.archive()));
        }
        for (const auto& file : c.before) testfiles::WriteBinary(kFolder + file.first, file.second);
        // Made after the archive is written, so it sees only the lines that the unpacking adds.
        LogWatch errors;
        EXPECT_EQ(QuorDataManager::ExtractDreamArchive(kArchive), c.result);
        for (const auto& file : c.after) {
            const std::string content = ReadBinary(kFolder + file.first);
            // Compared with == so that a failure prints sizes rather than contents of up to 64
            // MiB.
            EXPECT_TRUE(content == file.second)
                << file.first << ": " << content.size() << " bytes, expected " << file.second.size();
        }
        for (const std::string& path : c.absent) EXPECT_FALSE(FileExists(path)) << path;
        for (const std::string& line : c.log) EXPECT_TRUE(errors.Has(line)) << line << "\nlog:\n" << errors.Added();
        // An empty log list means the unpacking must add no line at all.
        if (c.log.empty()) {
            EXPECT_EQ(errors.Added(), "");
        }
        const std::string added = errors.Added();
        const size_t lines = static_cast<size_t>(std::count(added.begin(), added.end(), '\n'));
        if (c.maxLogLines) {
            EXPECT_LE(lines, c.maxLogLines) << added.substr(0, 2000);
        }
        // In "40 bzip2 members" four members make 4 × 67108863 = 268435452 bytes; a fifth would
        // pass 268435456. In the LZW row, each bomb counts a whole 67108864 bytes, so four of them
        // reach the cap and the 4-byte late.txt is left out.
        if (c.unpackedBytes >= 0) {
            EXPECT_EQ(UnpackedBytes(kFolder), c.unpackedBytes);
        }
    }
    quorfix::RemoveTree("vtrl_tmp");  // the big cases leave hundreds of megabytes
}

// Members written before a broken entry stay, and a second run skips them.
TEST_F(DreamArchiveTest, SecondRunSkipsWhatTheFirstWrote) {
    // Made by hand: this test unpacks into the path directly rather than through the table's loop.
    CreateDirectoryA("vtrl_tmp", nullptr);
    CreateDirectoryA("vtrl_tmp\\1234", nullptr);
    ASSERT_TRUE(testfiles::WriteBinary(kArchive, Header() + Member("a.txt", Lzw, Text(5000, 4))));
    // The first run writes a.txt from the LZW member.
    ASSERT_TRUE(QuorDataManager::ExtractDreamArchive(kArchive));
    // A longer file takes its place; under the skip rule it counts as already unpacked.
    testfiles::WriteBinary(std::string(kFolder) + "a.txt", std::string(6000, 'k'));
    ASSERT_TRUE(QuorDataManager::ExtractDreamArchive(kArchive));
    // The second run must leave it as it is.
    EXPECT_EQ(ReadBinary(std::string(kFolder) + "a.txt"), std::string(6000, 'k'));
}

}  // namespace
