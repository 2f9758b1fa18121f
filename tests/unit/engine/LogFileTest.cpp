// Log writers: text mode files, NUL handling, integer forms, StripFirstLine.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LogFile.h"

namespace {

std::string ReadBinary(const char* name) {
    std::string data;
    if (FILE* f = fopen(name, "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
        fclose(f);
    }
    return data;
}

TEST(LogFile, ConstructionEmptiesAndWritesAppendWithCrLf) {
    {
        FILE* f = fopen("test_log.txt", "wb");
        fputs("old", f);
        fclose(f);
    }
    LogFile log("test_log.txt", false);
    EXPECT_EQ(ReadBinary("test_log.txt"), "");
    log << "a\n" << std::string("b\0c", 3) << -5 << "\n";
    log.Write("");
    log.Write(nullptr);
    log.WriteBytes("a\0bc", 4);
    log << static_cast<int>(3000000000u) << " " << 1234567890123L << " " << 0.5;
    EXPECT_EQ(ReadBinary("test_log.txt"), "a\r\nb-5\r\nabc-1294967296 1234567890123 0.5");
}

TEST(LogFile, StripFirstLine) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"no control characters", "no control characters"},
        {"one\ntwo\nthree\n", "two\nthree\n"},
        {"ab\xC3" "cd\nef", "cd\nef"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(StripFirstLine(text), c.out) << "input: " << c.in;
    }
}

TEST(LogFile, CallStackNamesThisTest) {
    std::string stack = GetCallStack();
    EXPECT_NE(stack.find("LogFile_CallStackNamesThisTest"), std::string::npos) << stack;
}

}  // namespace
