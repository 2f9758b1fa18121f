// Profiler: samples, max/min/average, names ignoring case, largest total first, unmatched stops.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CProfiler.h"
#include "TestFiles.h"

namespace {

// The fake counter stays nonzero; ZeroCounter shows that a counter returning 0 disables profiling.
// Tests set g_now and TimeOnce advances it, so every elapsed time is exact at 1000 ticks per
// second.
uint64_t g_now = 1;
uint64_t FakeCounter() { return g_now; }
uint64_t ZeroCounter() { return 0; }

// One tick is a millisecond.
void TimeOnce(CProfiler& profiler, const char* start, const char* stop, uint64_t ms) {
    // The start is given "first.cpp" and the stop "stop.cpp". The reports name first.cpp, so an
    // entry keeps the file passed at start.
    profiler.ProfileStart(start, "first.cpp");
    g_now += ms;
    profiler.ProfileStop(stop, "stop.cpp");
}

TEST(CProfiler, ReportsSamplesLargestTotalFirst) {
    g_now = 1000;
    {
        CProfiler profiler("test_profile.txt", FakeCounter, 1000);
        ASSERT_TRUE(profiler.IsEnabled());
        // The names differ only in case. The report shows one "Load Model" entry, spelled as first
        // started, with samples 2 and 4 ms: average 3, max 4, min 2, total 0.006 s.
        TimeOnce(profiler, "Load Model", "LOAD MODEL", 2);
        TimeOnce(profiler, "load model", "Load Model", 4);
        TimeOnce(profiler, "Build", "Build", 10);
        // A start with no stop still gets an entry, with zero samples and all times 0.
        profiler.ProfileStart("Never Stopped", "open.cpp");
        // The counter reads 1100 when the profiler is destroyed, which writes the report. Run time
        // is 100 ticks = 0.1 s, so Build is 10/100 = 10% and Load Model 6/100 = 6%. Entries are
        // ordered 10, 6, 0 ms by total.
        g_now = 1000 + 100;
    }
    EXPECT_EQ(testfiles::ReadLog("test_profile.txt"),
              "Profile File Started.\n\n"
              "Total program execution time: 0.1 seconds.\n\n"
              " -- Profiles --\n\n"
              "Build - first.cpp\n Average time: 10 ms\n Max time: 10 ms\n Min time: 10 ms\n"
              " Total time: 0.01 seconds\n Samples taken: 1\n Percentage of total time: 10%\n\n"
              "Load Model - first.cpp\n Average time: 3 ms\n Max time: 4 ms\n Min time: 2 ms\n"
              " Total time: 0.006 seconds\n Samples taken: 2\n Percentage of total time: 6%\n\n"
              "Never Stopped - open.cpp\n Average time: 0 ms\n Max time: 0 ms\n Min time: 0 ms\n"
              " Total time: 0 seconds\n Samples taken: 0\n Percentage of total time: 0%\n\n");
}

TEST(CProfiler, UnmatchedStopIsWarnedAndChangesNothing) {
    g_now = 50;
    {
        CProfiler profiler("test_profile2.txt", FakeCounter, 1000);
        TimeOnce(profiler, "Step", "Step", 5);
        // "step" matches "Step" ignoring case, but that timing is already closed. "Unknown" was
        // never started. Both warnings reach the file at once, before the profiler is destroyed.
        profiler.ProfileStop("step", "again.cpp");
        profiler.ProfileStop("Unknown", "none.cpp");
        EXPECT_EQ(testfiles::ReadLog("test_profile2.txt"),
                  "Profile File Started.\n\n"
                  "Warning: ProfileStop called without a matching ProfileStart\n  Name: step\n  File: again.cpp\n\n"
                  "Warning: ProfileStop called without a matching ProfileStart\n  Name: Unknown\n  File: none.cpp\n\n");
    }
    // After destruction Step still has one 5 ms sample, so the unmatched stops added nothing.
    const std::string text = testfiles::ReadLog("test_profile2.txt");
    EXPECT_NE(text.find("Step - first.cpp\n Average time: 5 ms\n Max time: 5 ms\n Min time: 5 ms\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(" Samples taken: 1\n"), std::string::npos);
}

TEST(CProfiler, NoCounterMeansDisabled) {
    {
        // With a zero counter the log holds only the error line, and the Start/Stop calls write
        // nothing.
        CProfiler profiler("test_profile3.txt", ZeroCounter, 1000);
        EXPECT_FALSE(profiler.IsEnabled());
        profiler.ProfileStart("x", "f");
        profiler.ProfileStop("y", "f");
    }
    EXPECT_EQ(testfiles::ReadLog("test_profile3.txt"),
              "Profile File Started.\n\nError: System doesn't support high resolution time.  Profiling disabled.\n");
}

TEST(CProfiler, ScopeTimesTheGlobalProfiler) {
    { ProfileScope scope("unit test scope"); }
    // The entry names the file of the measured code, not the profiler's header.
    FILE* report = fopen("test_profile_global.txt", "wt");
    ASSERT_NE(report, nullptr);
    g_profiler.Report(report, 1.0);
    fclose(report);
    const std::string text = testfiles::ReadLog("test_profile_global.txt");
    // The entry's file part is "ProfilerTest", the source path reduced as the table below checks.
    EXPECT_NE(text.find("unit test scope - ProfilerTest\n Average time: "), std::string::npos) << text;
    // ProfileSourceName drops everything up to the last '/' or '\\' and the final extension. A
    // bare name is unchanged, a leading-dot name like ".profile" is kept whole, and an empty path
    // gives an empty name.
    const struct {
        const char* path;
        const char* name;
    } names[] = {
        {"/home/builder/vantrel/code/client/QuorRenderer.cpp", "QuorRenderer"},
        {"C:\\build\\code\\engine\\LogFile.cpp", "LogFile"},
        {"code/graphics/GBMesh_BMBM.cpp", "GBMesh_BMBM"},
        {"GBMesh", "GBMesh"},
        {"/src/.profile", ".profile"},
        {"", ""},
    };
    for (const auto& row : names) EXPECT_EQ(ProfileSourceName(row.path), row.name) << row.path;
    ProfileStart("unit test pair", "ProfilerTest.cpp");
    ProfileStop("unit test pair", "ProfilerTest.cpp");
    EXPECT_TRUE(g_profiler.IsEnabled());
}

}  // namespace
