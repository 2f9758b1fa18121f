// The frame loop's pure rules: the frame gate and the order of a frame's steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Program.h"

namespace {

// Records the order in which the loop calls the frame's steps.
class RecordingSteps : public FrameSteps {
public:
    std::vector<std::string> calls;
    bool beginSucceeds = true;
    float lastSeconds = -1;
    void PreFrame() override { calls.push_back("PreFrame"); }
    bool BeginFrame(float seconds) override {
        calls.push_back("BeginFrame");
        lastSeconds = seconds;
        return beginSucceeds;
    }
    void Render() override { calls.push_back("Render"); }
    void EndFrame0() override { calls.push_back("EndFrame0"); }
    void UpdateKeyboard() override { calls.push_back("UpdateKeyboard"); }
    void Update(float) override { calls.push_back("Update"); }
    void ClearInput() override { calls.push_back("ClearInput"); }
    void EndFrame1() override { calls.push_back("EndFrame1"); }
};

TEST(FrameGate, RunsAFrameOnlyAfterTheMinimumTime) {
    // 1/1982 s in single precision is 504540.86 ns.
    FrameClock clock = {0, 1000000000};
    RecordingSteps steps;
    EXPECT_FALSE(FramePass(clock, 504540, steps));
    EXPECT_TRUE(steps.calls.empty());
    EXPECT_EQ(clock.last, 0);
    EXPECT_TRUE(FramePass(clock, 504541, steps));
    EXPECT_EQ(clock.last, 504541);
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"PreFrame", "BeginFrame", "Render", "EndFrame0", "UpdateKeyboard",
                                                     "Update", "ClearInput", "EndFrame1"}));
    // The next frame's time counts from this frame's start, not from the last pass.
    steps.calls.clear();
    EXPECT_FALSE(FramePass(clock, 800000, steps));
    EXPECT_TRUE(FramePass(clock, 504541 + 2000000, steps));
    EXPECT_FLOAT_EQ(steps.lastSeconds, 0.002f);
}

TEST(FrameGate, FailedBeginFrameOnlyUpdatesScenes) {
    FrameClock clock = {0, 1000};
    RecordingSteps steps;
    steps.beginSucceeds = false;
    EXPECT_TRUE(FramePass(clock, 100, steps));
    EXPECT_EQ(steps.calls, (std::vector<std::string>{"PreFrame", "BeginFrame", "Update"}))
        << "keys, typed characters and clicks are kept for the next frame";
}

}  // namespace
