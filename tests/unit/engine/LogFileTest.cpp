// Log writers: text mode files, NUL handling, integer forms, StripFirstLine, the repeat limit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "LogFile.h"
#include "LogRepeats.h"
#include "TestFiles.h"

namespace logfile_test {

// A function in a namespace and a class, out of line, for the stacks to name.
struct StackTaker {
    static std::string Take();
    // Takes the stack through a function inlined into it.
    static std::string TakeThroughInlined();
    static int s_callLine;
    static int s_calls;
};

int StackTaker::s_callLine = 0;
int StackTaker::s_calls = 0;

__attribute__((noinline)) std::string StackTaker::Take() {
    s_callLine = __LINE__ + 1;
    std::string stack = GetCallStack();
    ++s_calls;  // work after the call keeps it from being a tail call, which would leave no frame
    return stack;
}

__attribute__((always_inline)) inline std::string TakeInlined() {
    std::string stack = StackTaker::Take();
    ++StackTaker::s_calls;
    return stack;
}

__attribute__((noinline)) std::string StackTaker::TakeThroughInlined() {
    const int line = __LINE__ + 1;
    std::string stack = TakeInlined();
    s_callLine = line;
    return stack;
}

}  // namespace logfile_test

namespace {

TEST(LogFile, ConstructionEmptiesAndWritesAppendWithCrLf) {
    ASSERT_TRUE(testfiles::WriteBinary("test_log.txt", "old"));
    LogFile log("test_log.txt", false);
    EXPECT_EQ(testfiles::ReadBinary("test_log.txt"), "");
    log << "a\n" << std::string("b\0c", 3) << -5 << "\n";
    log.Write("");
    log.Write(nullptr);
    log.WriteBytes("a\0bc", 4);
    log << static_cast<int>(3000000000u) << " " << 1234567890123L << " " << 0.5;
    EXPECT_EQ(testfiles::ReadBinary("test_log.txt"), "a\r\nb-5\r\nabc-1294967296 1234567890123 0.5");
}

// Each kind keeps its first lines whole and counts the rest; the counts come at a flush, and a kind
// that used its whole lines stays counted after one.
TEST(LogFile, RepeatLimitKeepsTheFirstLinesOfEachKind) {
    LogFile log("test_log.txt", false);
    {
        LogRepeats repeats(log);
        for (int i = 0; i < 12; ++i) {
            repeats.Write("a", "a" + std::to_string(i) + "\n");
            if (i < 3) repeats.Write("b", "b" + std::to_string(i) + "\n");
        }
        repeats.Flush();
        repeats.Write("a", "a12\n");
        repeats.Write("c", std::string("c\0\n", 3));
    }
    std::string expected;
    for (int i = 0; i < 10; ++i)
        expected += "a" + std::to_string(i) + "\r\n" + (i < 3 ? "b" + std::to_string(i) + "\r\n" : "");
    expected += "a ... (and 2 more)\r\n";
    expected += "c\r\n";  // a NUL in the text does not cut off its line end
    expected += "a ... (and 1 more)\r\n";
    EXPECT_EQ(testfiles::ReadBinary("test_log.txt"), expected);
}

TEST(LogFile, StripFirstLine) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"no control characters", "no control characters"},
        {"one\ntwo\nthree\n", "two\nthree\n"},
        {"ab\xC3"
         "cd\nef",
         "cd\nef"},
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

// What the programs carry of their debug information keeps each function's namespaces and classes
// and the line of each call.
TEST(LogFile, CallStackNamesFunctionsWithTheirScopesAndLines) {
    const std::string stack = logfile_test::StackTaker::Take();
    const size_t at = stack.find(": logfile_test::StackTaker::Take - ");
    ASSERT_NE(at, std::string::npos) << stack;
    const std::string line = stack.substr(at, stack.find('\n', at) - at);
    EXPECT_NE(line.find("LogFileTest.cpp - Line " + std::to_string(logfile_test::StackTaker::s_callLine)),
              std::string::npos)
        << stack;
}

// A frame whose call lies in code inlined into its function gives the line of its own call of that
// code, not a line of the inlined function.
TEST(LogFile, CallStackGivesTheLineInTheFunctionOfACallMadeInInlinedCode) {
    const std::string stack = logfile_test::StackTaker::TakeThroughInlined();
    const size_t at = stack.find(": logfile_test::StackTaker::TakeThroughInlined - ");
    ASSERT_NE(at, std::string::npos) << stack;
    const std::string line = stack.substr(at, stack.find('\n', at) - at);
    EXPECT_NE(line.find("LogFileTest.cpp - Line " + std::to_string(logfile_test::StackTaker::s_callLine)),
              std::string::npos)
        << stack;
}

std::string g_stackInCallback;

int CompareTakingTheStack(const void* a, const void* b) {
    if (g_stackInCallback.empty()) g_stackInCallback = GetCallStack();
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}

// Modules join the symbol engine when a walk first meets them: a stack taken in a callback from a
// system library walks through that library's frames back to this test, source lines and all.
TEST(LogFile, CallStackWalksThroughASystemLibrary) {
    int values[] = {3, 1, 2};
    g_stackInCallback.clear();
    qsort(values, 3, sizeof values[0], CompareTakingTheStack);
    const std::string& stack = g_stackInCallback;
    EXPECT_NE(stack.find("CompareTakingTheStack - "), std::string::npos) << stack;
    EXPECT_NE(stack.find("   msvcrt: "), std::string::npos) << stack;
    EXPECT_NE(stack.find("LogFile_CallStackWalksThroughASystemLibrary"), std::string::npos) << stack;
    EXPECT_NE(stack.find("LogFileTest.cpp - Line "), std::string::npos) << stack;
}

}  // namespace
