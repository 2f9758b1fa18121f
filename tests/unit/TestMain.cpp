// Entry of every unit-test program.
#include <gtest/gtest.h>

#include <cstdio>

#include "CMemMan.h"

namespace {

// CTest's SKIP_RETURN_CODE for the unit-test programs: every test that ran skipped itself (the machine
// lacks what they check), so CTest shows the run as skipped, not as passed.
const int kAllSkipped = 77;

int RunTests() {
    const int result = RUN_ALL_TESTS();
    const testing::UnitTest& run = *testing::UnitTest::GetInstance();
    if (result != 0) return result;
    // A filter that names no test (a renamed test) must not pass for a run of it.
    if (run.test_to_run_count() == 0) {
        fprintf(stderr, "No test matches the filter.\n");
        return 1;
    }
    return run.skipped_test_count() == run.test_to_run_count() ? kAllSkipped : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The exit boxes of the process-wide memory manager would block a test program: they go to
    // its output instead, where CTest fails the program on them.
    CMemMan::Global().SetBoxSink(
        [](const char* text, const char* title) { fprintf(stderr, "[%s box] %s", title, text); });
    testing::InitGoogleTest(&argc, argv);
    const int code = RunTests();
    // CTest reads the result from this line, not from how the process ended: Wine's server kills a
    // process whose Unix side is still ending half a second after the process ended, which a busy
    // machine can make a finished run end with SIGKILL (137).
    printf("[unit tests: exit %d]\n", code);
    fflush(stdout);
    return code;
}
