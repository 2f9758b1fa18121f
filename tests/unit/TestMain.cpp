// Entry of every unit-test program.
#include <gtest/gtest.h>

#include <cstdio>

#include "CMemMan.h"

int main(int argc, char** argv) {
    // The exit boxes of the process-wide memory manager would block a test program: they go to
    // its output instead, where CTest fails the program on them.
    CMemMan::Global().SetBoxSink(
        [](const char* text, const char* title) { fprintf(stderr, "[%s box] %s", title, text); });
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
