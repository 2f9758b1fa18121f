// LZW decoding: hand-made code streams, width growth, errors, round trips and the output limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Lzw.h"
#include "LzwTestEncoder.h"
#include "TestFiles.h"

namespace {

std::vector<unsigned char> Codes9(std::initializer_list<unsigned> codes) {
    LzwBitWriter writer;
    for (unsigned c : codes) writer.Put(c, 9);
    return writer.Finish();
}

std::string Decode(const std::vector<unsigned char>& input, std::vector<unsigned char> out = {}) {
    LzwDecode(input.data(), static_cast<int>(input.size()), out);
    return std::string(out.begin(), out.end());
}

TEST(Lzw, HandMadeStreams) {
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    struct Case {
        std::vector<unsigned char> input;
        std::string expected;
    } cases[] = {
        {Codes9({256, 65, 66, 258, 257}), "ABAB"},
        {Codes9({256, 65, 258, 257}), "AAA"},
        {Codes9({256, 65, 66, 258, 259, 260}), "ABABBAABB"},  // no end code
        {Codes9({256, 65, 66, 257, 67, 68}), "AB"},           // bytes after the end are ignored
        {Codes9({0, 256, 90, 257}), "Z"},                     // code 0 before any clear yields nothing
        {Codes9({256, 65, 256, 66, 258, 257}), "ABBB"},       // a clear forgets earlier entries
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.input), c.expected);
    EXPECT_EQ(log.Added(), "");
    // A code with incomplete bits at the end is dropped.
    std::vector<unsigned char> cut = Codes9({256, 65, 66, 67});
    cut.pop_back();
    EXPECT_EQ(Decode(cut), "AB");
}

TEST(Lzw, CodesBeyondTheDictionaryStopAndKeepOutput) {
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    EXPECT_EQ(Decode(Codes9({256, 65, 300, 66, 257})), "A");
    EXPECT_EQ(Decode(Codes9({5})), "");
    EXPECT_EQ(log.Count("The impossible happened when doing lzw decode.. code bigger than dict.\r\n"), 2);
    EXPECT_EQ(Decode(Codes9({256, 65, 66, 257}), {'x', 'y'}), "xyAB");
}

TEST(Lzw, DictionaryWidthGrowsOneStepEarly) {
    LzwDictionary dict(true);
    EXPECT_EQ(dict.CodeWidth(), 9);
    EXPECT_EQ(dict.Size(), 0u);
    dict.Reset();
    EXPECT_EQ(dict.Size(), 258u);
    EXPECT_EQ(dict.EntryLength(256), 0u);
    EXPECT_EQ(dict.IndexList('q'), std::vector<uint16_t>{'q'});
    for (int i = 0; i < 252; ++i) dict.Add(std::vector<unsigned char>{'q', 1});
    EXPECT_EQ(dict.Size(), 510u);
    EXPECT_EQ(dict.CodeWidth(), 9);
    dict.Add(std::vector<unsigned char>{'q', 2});
    EXPECT_EQ(dict.Size(), 511u);
    EXPECT_EQ(dict.CodeWidth(), 10);
    EXPECT_EQ(dict.IndexList('q').size(), 254u);
    EXPECT_EQ(dict.IndexList('q').back(), 510);
    dict.Reset();
    EXPECT_EQ(dict.CodeWidth(), 9);
}

TEST(Lzw, DecoderSwitchesTo10BitsAfter254Codes) {
    // 256, 65, then 'A'/'B' singles: every code from the second adds one entry. After 254 codes
    // following the clear the dictionary holds 511 entries and the next code takes 10 bits.
    LzwBitWriter writer;
    writer.Put(256, 9);
    std::string expected;
    for (int i = 0; i < 254; ++i) {
        unsigned c = i % 2 ? 'B' : 'A';
        writer.Put(c, 9);
        expected += static_cast<char>(c);
    }
    writer.Put('C', 10);
    writer.Put(257, 10);
    EXPECT_EQ(Decode(writer.Finish()), expected + "C");
}

TEST(Lzw, RoundTripsThroughTheTestEncoder) {
    std::mt19937 rng(1234);
    struct Case {
        const char* name;
        size_t length;
        int alphabet;
        size_t clearAt;
    } cases[] = {
        {"empty", 0, 256, 4094},
        {"one byte", 1, 256, 4094},
        {"random bytes, clears", 200000, 256, 4094},
        {"small alphabet, clears", 300000, 3, 4094},
        {"past 4096 entries without a clear", 12000, 256, 0},
        {"runs, past 4096 entries", 60000, 2, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> data(c.length);
        for (unsigned char& b : data) b = static_cast<unsigned char>(rng() % c.alphabet);
        testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
        std::vector<unsigned char> packed = LzwTestEncode(data.data(), data.size(), c.clearAt);
        std::vector<unsigned char> out;
        LzwDecode(packed.data(), static_cast<int>(packed.size()), out);
        EXPECT_TRUE(out == data) << c.name << ": " << out.size() << " of " << data.size() << " bytes";
        std::vector<unsigned char> prefixed = {'p', 'r', 'e'};
        LzwDecode(packed.data(), static_cast<int>(packed.size()), prefixed);
        EXPECT_TRUE(prefixed.size() == data.size() + 3 && std::equal(data.begin(), data.end(), prefixed.begin() + 3))
            << c.name << " after existing bytes";
        if (c.clearAt)
            EXPECT_EQ(log.Added(), "") << c.name;
        else
            EXPECT_EQ(log.Count("lzw dict: Adding even though dict is past 12 bits... (and "), 2) << c.name;
    }
}

// A stream of codes that each name the entry being defined: entry lengths 1, 2, 3, ... so the
// output grows with the square of the input.
std::vector<unsigned char> Bomb(int codesPerClear, int rounds) {
    LzwBitWriter writer;
    int width = 9;
    for (int r = 0; r < rounds; ++r) {
        writer.Put(256, width);
        width = 9;
        size_t size = 258;
        writer.Put('A', width);
        for (int i = 0; i < codesPerClear; ++i) {
            writer.Put(static_cast<unsigned>(size), width);
            ++size;
            if (size + 1 == (size_t(1) << width)) ++width;
        }
    }
    writer.Put(257, width);
    return writer.Finish();
}

TEST(Lzw, OutputLimitStopsABomb) {
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    std::vector<unsigned char> bomb = Bomb(3800, 20);  // ~7.2 MB per round, 145 MB in all
    std::vector<unsigned char> out;
    LzwDecode(bomb.data(), static_cast<int>(bomb.size()), out);
    EXPECT_LE(out.size(), kLzwOutputLimit);
    EXPECT_GT(out.size(), kLzwOutputLimit - 4000);
    EXPECT_EQ(log.Count("Error: lzw decode stopped, its output would pass 67108864 bytes.\r\n"), 1);
    EXPECT_EQ(out.front(), 'A');
    EXPECT_EQ(out.back(), 'A');

    // The limit counts only this call's output; a smaller one for a quick check.
    std::vector<unsigned char> small(10, 'x');
    EXPECT_TRUE(LzwDecode(bomb.data(), static_cast<int>(bomb.size()), small, 1000));
    EXPECT_LE(small.size(), 1010u);
    // Stopping anywhere else is not the limit.
    std::vector<unsigned char> shortBomb = Bomb(100, 1), whole;
    EXPECT_FALSE(LzwDecode(shortBomb.data(), static_cast<int>(shortBomb.size()), whole, 1000000));
    EXPECT_GT(whole.size(), 4000u);
    EXPECT_GT(small.size(), 900u);
}

TEST(Lzw, CodeWidthPast16BitsStops) {
    // Without clears, entries of two bytes each until the width would reach 17 bits.
    LzwBitWriter writer;
    writer.Put(256, 9);
    int width = 9;
    size_t size = 258;
    writer.Put('A', width);
    for (int i = 0; i < 70000; ++i) {
        writer.Put('A' + i % 2, width);
        ++size;
        if (size + 1 == (size_t(1) << width)) ++width;
        if (width > 16) break;
    }
    writer.Put(257, 16);
    std::vector<unsigned char> input = writer.Finish();
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    std::vector<unsigned char> out;
    LzwDecode(input.data(), static_cast<int>(input.size()), out);
    // Entries 4096 to 65534 were each added past 12 bits: one line for them all, before the stop.
    EXPECT_EQ(log.Added(),
              "lzw dict: Adding even though dict is past 12 bits... (and 61438 more)\r\n"
              "Error: lzw decode stopped, the code width would pass 16 bits.\r\n");
    EXPECT_EQ(out.size(), 65535u - 258u + 1u);
}

TEST(Lzw, PastTwelveBitsIsReportedOncePerDictionary) {
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    const std::vector<unsigned char> entry = {'x', 'y'};
    {
        LzwDictionary dict(false);
        dict.Reset();
        while (dict.Size() < 4096) dict.Add(entry);
        EXPECT_EQ(log.Added(), "");
        dict.Add(entry);
        dict.Reset();  // a clear code does not start a new report
        while (dict.Size() < 4100) dict.Add(entry);
        EXPECT_EQ(log.Added(), "") << "written when the dictionary goes, not per addition";
    }
    EXPECT_EQ(log.NewText(), "lzw dict: Adding even though dict is past 12 bits... (and 4 more)\r\n");
    {
        LzwDictionary dict(false);
        dict.Reset();
        while (dict.Size() < 4097) dict.Add(entry);
    }
    EXPECT_EQ(log.NewText(), "lzw dict: Adding even though dict is past 12 bits...\r\n");
}

}  // namespace
