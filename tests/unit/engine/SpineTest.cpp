// The spine's pure rules beside the entry: operating-system labels and resolutions.
#include <gtest/gtest.h>

#include <string>

#include "Settings.h"
#include "SystemInfo.h"

namespace {

// Each row gives the inputs to OSVersionIndexFor, the index it must return and the label for that
// index. The failure flag wins over any version numbers: 5.1 on platform 2 means Windows XP in a
// later row, but with ok false it gives 0. On platform 1, minor 0 is 95, minors 10 through 89 are
// 98 and 90 is ME. Minors 5 and 91 fall outside those ranges and give 0.
TEST(SystemInfo, OSVersionIndexTable) {
    struct Case {
        bool ok;
        unsigned major, minor, platform;
        int index;
        const char* label;
    } cases[] = {
        {false, 5, 1, 2, 0, "Unable to determine...\n"},
        {true, 3, 51, 2, 1, "Something really old...\n"},
        {true, 4, 0, 2, 2, "Windows NT4\n"},
        {true, 4, 0, 1, 3, "Windows 95\n"},
        {true, 4, 10, 1, 4, "Windows 98\n"},
        {true, 4, 89, 1, 4, "Windows 98\n"},
        {true, 4, 90, 1, 5, "Windows ME\n"},
        {true, 4, 5, 1, 0, "Unable to determine...\n"},
        {true, 4, 91, 1, 0, "Unable to determine...\n"},
        {true, 5, 0, 2, 6, "Windows 2000\n"},
        {true, 5, 1, 2, 7, "Windows XP\n"},
        {true, 5, 2, 2, 8, "Windows 2003\n"},
        {true, 5, 3, 2, 9, "Something really new...?\n"},
        {true, 6, 0, 2, 9, "Something really new...?\n"},
        {true, 10, 0, 2, 9, "Something really new...?\n"},
    };
    for (const Case& c : cases) {
        // The index goes straight into OSVersionLabel, so each row checks both lookups together.
        int index = OSVersionIndexFor(c.ok, c.major, c.minor, c.platform);
        EXPECT_EQ(index, c.index) << c.major << "." << c.minor << " platform " << c.platform;
        EXPECT_STREQ(OSVersionLabel(index), c.label);
    }
}

// This test runs on the real processor, so it checks only what the test expects of any machine: a
// 12-character vendor string and at least one logical processor.
TEST(SystemInfo, CpuInfoHasAVendorAndAProcessor) {
    CPUInfo info;
    ASSERT_TRUE(GetCPUInfo(&info));
    EXPECT_EQ(strlen(info.vendor), 12u);
    EXPECT_GE(info.logicalProcessors, 1u);
    EXPECT_TRUE(info.mmx && info.sse && info.sse2);  // every x86-64 processor has them
}

// Index 5 and the out-of-range 0xFFFFFFFF both give 1024x768, the same size as index 1.
TEST(Settings, CalcResolutionTable) {
    struct Case {
        uint32_t index;
        int width, height;
    } cases[] = {{0, 800, 600},  {1, 1024, 768}, {2, 1280, 1024},        {3, 1600, 1200},
                 {4, 1280, 768}, {5, 1024, 768}, {0xFFFFFFFF, 1024, 768}};
    for (const Case& c : cases) {
        int width = 0, height = 0;
        CalcResolution(c.index, &width, &height);
        EXPECT_EQ(width, c.width) << "index " << c.index;
        EXPECT_EQ(height, c.height) << "index " << c.index;
    }
    // ResetResolution leaves index 0 as the resolution, and IsResolution confirms that before
    // ApplyResolution runs.
    Settings::ResetResolution();
    EXPECT_TRUE(Settings::IsResolution(0));
    EXPECT_EQ(Settings::ApplyResolution(), 0u);  // requested equals current: nothing to switch
    // Index 3 counts as available and index 4 does not, although CalcResolution gives both a size.
    EXPECT_TRUE(Settings::IsResolutionAvailable(3));
    EXPECT_FALSE(Settings::IsResolutionAvailable(4));
}

}  // namespace
