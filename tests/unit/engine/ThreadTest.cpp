// Worker threads: quick and polling procedures, the "still going" warning, suspension, no leak afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "CMemMan.h"
#include "CThread.h"
#include "TestFiles.h"

namespace {

// Unsigned subtraction of two GetTickCount64 readings, so a start taken before the call gives a
// non-negative count of milliseconds.
double Milliseconds(ULONGLONG since) { return static_cast<double>(GetTickCount64() - since); }

// Adds one run to the std::atomic<int> passed as parameter and returns without ever checking for a
// stop request.
void ReturnAtOnce(CThread*, void* parameter) { static_cast<std::atomic<int>*>(parameter)->fetch_add(1); }

// Stores 1 once it is running and 2 only after it has seen the stop request, so the caller can
// tell "started" apart from "returned after stop".
void PollUntilStopped(CThread* self, void* parameter) {
    static_cast<std::atomic<int>*>(parameter)->store(1);
    while (!self->IsStopRequested()) Sleep(2);
    static_cast<std::atomic<int>*>(parameter)->store(2);
}

// Sleeps for longer than the shortened warning time set in StuckThreadIsWarnedAboutOnce, then
// records whether the stop request had arrived by then.
void IgnoreStopFor400ms(CThread* self, void* parameter) {
    Sleep(400);
    *static_cast<bool*>(parameter) = self->IsStopRequested();
}

TEST(CThread, ProcedureThatReturnsAtOnceLeavesNothingBehind) {
    // LiveCount is the memory manager's count of live allocations; after each delete2 it must be
    // back at this baseline.
    const size_t live = CMemMan::Global().LiveCount();
    std::atomic<int> runs{0};
    for (int i = 0; i < 20; ++i) {
        CThread* thread = new2(CThread, CThread(ReturnAtOnce, "Quick", &runs));
        if (i % 2) Sleep(5);  // half finish before the destructor, half race it
        delete2(thread);
        // The destructor waited until the worker freed its ParamData.
        EXPECT_EQ(CMemMan::Global().LiveCount(), live);
    }
    // All 20 procedures ran, including the ones whose thread was deleted without a pause.
    EXPECT_EQ(runs.load(), 20);
}

TEST(CThread, PollingProcedureStopsPromptly) {
    const size_t live = CMemMan::Global().LiveCount();
    std::atomic<int> state{0};
    CThread* thread = new2(CThread, CThread(PollUntilStopped, "Poller", &state));
    // Waits up to about one second (500 polls of 2 ms) for the worker to start before the stop is
    // timed.
    for (int i = 0; i < 500 && state.load() == 0; ++i) Sleep(2);
    ASSERT_EQ(state.load(), 1);
    const ULONGLONG start = GetTickCount64();
    delete2(thread);
    EXPECT_LT(Milliseconds(start), 1000.0);  // about 25 ms; generous under load
    EXPECT_EQ(state.load(), 2);
    EXPECT_EQ(CMemMan::Global().LiveCount(), live);
}

TEST(CThread, SuspendedThreadIsResumedToStop) {
    std::atomic<int> state{0};
    CThread thread(PollUntilStopped, "Sleeper", &state);
    for (int i = 0; i < 500 && state.load() == 0; ++i) Sleep(2);
    // Suspend and Resume return the previous suspend count: 0, then 1, then 2 after two
    // suspensions. The thread is still suspended once when its destructor runs, which must resume
    // it so the poller can see the stop.
    EXPECT_EQ(thread.Suspend(), 0u);
    EXPECT_EQ(thread.Suspend(), 1u);
    EXPECT_EQ(thread.Resume(), 2u);
    EXPECT_TRUE(thread.SetPriority(THREAD_PRIORITY_NORMAL));
}

TEST(CThread, StuckThreadIsWarnedAboutOnce) {
    // The setting is static, so it is put back to 600 after the block. At 600 passes, 4 passes of
    // about 25 ms each scale to 15 s, which is the time the warning text names.
    CThread::SetWarningPasses(4);  // about 100 ms instead of 15 s
    testfiles::LogWatch errors("_error.txt");
    bool sawStop = false;
    {
        // The destructor at the end of this block waits out the 400 ms sleep, so the shortened
        // warning time runs out while it waits.
        CThread thread(IgnoreStopFor400ms, "Stubborn", &sawStop);
        Sleep(10);
    }
    CThread::SetWarningPasses(600);
    EXPECT_TRUE(sawStop);
    const std::string added = errors.Added();
    const std::string warning =
        "Warning: Thread still going ~15 seconds after termination request.  It may be stuck.\n"
        "  -Thread name: Stubborn\nCall stack of dtor waiting loop:\n";
    // A match at position 0 means the warning opens the newly added log text; no match when
    // searching from position 1 means it was written only once.
    EXPECT_EQ(added.find(warning), 0u) << added;
    EXPECT_EQ(added.find(warning, 1), std::string::npos) << added;
}

}  // namespace
