// Word reader of the text model files: number checks, braces, scope skipping and the end of input.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Math3D.h"
#include "MeshTokenizer.h"
#include "TestFiles.h"

namespace {

// Each word is read by a fresh tokenizer, as an integer or a float depending on asFloat, and the
// case checks the value, the error flag and what the log gained. A rejected number can still
// return its value: "1E3" comes back as 1000 but flags an error, since only a lowercase exponent
// passes here. "+1" is refused both ways, and "1.5" as an integer gives 1 with an error. Empty
// input gives 0 with no error and no log line.
TEST(MeshTokenizer, NumberWordsTable) {
    struct Case {
        const char* text;
        bool asFloat;
        float value;
        bool error;
        const char* message;  // part of what the error log gains, "" for nothing
    } cases[] = {
        {"42", false, 42, false, ""},
        {"-7", false, -7, false, ""},
        {"+1", false, 1, true, "expected integer... but found: +1"},
        {"1.5", false, 1, true, "expected integer... but found: 1.5"},
        {"1e-3", true, 0.001f, false, ""},
        {"-0.25", true, -0.25f, false, ""},
        {"1E3", true, 1000, true, "expected float... but found: 1E3"},
        {"+1", true, 1, true, "expected float... but found: +1"},
        {"}", true, 0, true, "Error parsing mesh: unexpected }\nError parsing mesh: expected float... but found: }"},
        {"{", false, 0, true, "Error parsing mesh: unexpected {\nError parsing mesh: expected integer... but found: {"},
        {"", false, 0, false, ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        MeshTokenizer tokens(&in);
        testfiles::LogWatch log;
        // The integer read is cast to float so that one EXPECT_FLOAT_EQ serves both kinds of case.
        float value = c.asFloat ? tokens.ReadFloat() : static_cast<float>(tokens.ReadInt());
        EXPECT_FLOAT_EQ(value, c.value) << c.text;
        EXPECT_EQ(tokens.HasError(), c.error) << c.text;
        // An empty message means the log must gain nothing at all. Otherwise only containment is
        // checked, so the brace cases expect two lines in order: the brace reported as unexpected,
        // then as the wrong kind of number.
        if (*c.message)
            EXPECT_NE(log.Added().find(c.message), std::string::npos) << c.text << "\n" << log.Added();
        else
            EXPECT_EQ(log.Added(), "") << c.text;
    }
}

// PeekBrace looks at the next word without taking it. After "chair", the peeked "}" is held back,
// so AtEnd stays false even though the stream itself is used up. After the close, ReadWord gives
// "" and AtEnd turns true.
TEST(MeshTokenizer, BracesPeekAndEnd) {
    std::istringstream in("  Name\t{\nchair }");
    MeshTokenizer tokens(&in);
    EXPECT_FALSE(tokens.PeekBrace());
    EXPECT_EQ(tokens.ReadWord(), "Name");
    EXPECT_TRUE(tokens.PeekBrace());
    EXPECT_TRUE(tokens.ExpectOpen());
    EXPECT_EQ(tokens.NextToken(), "chair");
    EXPECT_TRUE(tokens.PeekBrace());
    EXPECT_FALSE(tokens.AtEnd()) << "a pushed-back word is still to be read";
    EXPECT_TRUE(tokens.ExpectClose());
    EXPECT_FALSE(tokens.HasError());
    EXPECT_EQ(tokens.ReadWord(), "");
    EXPECT_TRUE(tokens.AtEnd());
}

// A failed ExpectOpen takes the word it rejects: "x" is consumed by the open and "y" by the close.
// So a failed expectation does not leave the word in place for the next read.
TEST(MeshTokenizer, ExpectFailuresReportTheWord) {
    std::istringstream in("x y");
    MeshTokenizer tokens(&in);
    testfiles::LogWatch log;
    EXPECT_FALSE(tokens.ExpectOpen());
    EXPECT_FALSE(tokens.ExpectClose());
    EXPECT_TRUE(tokens.HasError());
    EXPECT_EQ(log.Added(),
              "Error parsing mesh: expected {... but found: x\nError parsing mesh: expected }... but found: y\n");
}

// SkipScope skips any words before the first "{", balances nested braces and stops just past the
// matching "}". A stray "}" fails with an error but is consumed, so "after" is read next. Input
// with no brace fails and consumes everything. An unclosed "{ a { b" returns true with no error
// once input runs out.
TEST(MeshTokenizer, SkipScopeTable) {
    struct Case {
        const char* text;
        bool result;
        bool error;
        const char* next;  // the word after the skip
    } cases[] = {
        {"junk { a { b } c } after", true, false, "after"},
        {"{ } after", true, false, "after"},
        {"} after", false, true, "after"},
        {"a b c", false, true, ""},
        {"{ a { b", true, false, ""},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        MeshTokenizer tokens(&in);
        EXPECT_EQ(tokens.SkipScope(), c.result) << c.text;
        EXPECT_EQ(tokens.HasError(), c.error) << c.text;
        EXPECT_EQ(tokens.ReadWord(), c.next) << c.text;
    }
}

// ReadMatrix3 stores the nine values in m[0] to m[8] in the order they are read.
TEST(MeshTokenizer, VectorAndMatrixOrder) {
    std::istringstream in("1 2 3  1 2 3 4 5 6 7 8 9");
    MeshTokenizer tokens(&in);
    Vector3 v = tokens.ReadVec3();
    EXPECT_EQ(v.x, 1);
    EXPECT_EQ(v.y, 2);
    EXPECT_EQ(v.z, 3);
    Mat3 m = tokens.ReadMatrix3();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], i + 1);
}

}  // namespace
