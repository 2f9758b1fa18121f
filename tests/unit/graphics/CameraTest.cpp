// Cameras: defaults, the world camera's eased update, the lookup table and the current-camera pointer.
#include <gtest/gtest.h>

#include <cmath>

#include "Camera.h"
#include "TestFiles.h"

namespace {

// A tolerance of 0 makes each check demand exact equality.
void ExpectVecNear(const Vector3& a, const Vector3& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

TEST(Camera, Defaults) {
    WorldCamera w;
    SmoothCamera s;
    // TheWorldCamera is a shared instance, so this check also requires that nothing run before it
    // changed that camera.
    Camera* cams[] = {&w, &s, &TheWorldCamera};
    for (Camera* c : cams) {
        ExpectVecNear(c->GetEye(), Vector3(0, 0, 0), 0, "eye");
        ExpectVecNear(c->GetTarget(), Vector3(0, 0, 10), 0, "target");
        ExpectVecNear(c->GetUp(), Vector3(1, 0, 0), 0, "up");
        ExpectVecNear(c->GetDrift(), Vector3(0, 0, 0), 0, "drift");
    }
    // The up (0, 0, 5) comes back as (0, 0, 1) in both the current and the desired up.
    SmoothCamera built(Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(0, 0, 5));
    ExpectVecNear(built.GetUp(), Vector3(0, 0, 1), 0, "up normalised");
    ExpectVecNear(built.GetDesiredUp(), Vector3(0, 0, 1), 0, "desired up normalised");
    ExpectVecNear(built.GetDesiredTarget(), Vector3(4, 5, 6), 0, "desired target");
}

TEST(Camera, PiecewiseLinear) {
    // For x below the first key the first value is returned, and past the last key the last value.
    // Between keys the value is linear: x 0.25 gives 10 + 0.25 x (20 - 10) = 12.5, and x 2 is
    // halfway from 20 to 0, giving 10. With a count of 1 only the first value is used.
    const float keys[] = {0, 1, 3};
    const float values[] = {10, 20, 0};
    struct Case {
        int count;
        float x, expected;
    } cases[] = {{3, -1, 10}, {3, 0, 10}, {3, 0.25f, 12.5f}, {3, 1, 20}, {3, 2, 10}, {3, 3, 0}, {3, 9, 0}, {1, 5, 10}};
    for (const Case& c : cases)
        EXPECT_NEAR(PiecewiseLinear(values, keys, c.count, c.x), c.expected, 1e-5f) << "x=" << c.x;
}

// The step is speed x dt toward the desired eye. For example, 7.5 x 0.1 gives 16 x 0.1 = 1.6,
// leaving 5.9. For 500 at dt 0.5, speed 300 gives 150, leaving 350. A step at least as long as the
// distance lands exactly on the target: 4 x 0.625 = 2.5.
TEST(Camera, WorldCameraUpdateTable) {
    struct Case {
        const char* name;
        float eyeOffset;  // along x from the desired eye
        float dt;
        float expectedOffset;
    } cases[] = {
        {"x 0.15 gives speed 16", 7.5f, 0.1f, 7.5f - 1.6f},
        {"speed 1.6 passes 1 unit: snap", 1, 1, 0},
        {"under the threshold: no movement", 0.00009f, 1, 0.00009f},
        {"x at 1: speed 300", 60, 0.1f, 30},
        {"far beyond: speed 300", 500, 0.5f, 350},
        {"a step of exactly the distance moves, not snaps", 2.5f, 0.625f, 0},
    };
    for (const Case& c : cases) {
        WorldCamera cam;
        // As the expectations show, the snapping call places the current eye at the offset, and
        // the second call moves only the desired eye to the origin.
        cam.SetEye(Vector3(c.eyeOffset, 0, 0), true);
        cam.SetEye(Vector3(0, 0, 0), false);
        cam.Update(c.dt, false, false);
        EXPECT_NEAR(cam.GetEye().x, c.expectedOffset, 1e-4f) << c.name;
    }
}

TEST(Camera, WorldCameraSnapsAndDrifts) {
    WorldCamera cam;
    cam.SetEye(Vector3(5, 5, 5), false);
    cam.SetTarget(Vector3(-3, 2, 1), false);
    cam.SetUp(Vector3(0, 0, 1), false);
    // A dt this large makes every channel's step longer than its distance, so eye, target and up
    // all land exactly on their desired values.
    cam.Update(999, false, false);
    ExpectVecNear(cam.GetEye(), Vector3(5, 5, 5), 0, "eye snapped");
    ExpectVecNear(cam.GetTarget(), Vector3(-3, 2, 1), 0, "target snapped");
    ExpectVecNear(cam.GetUp(), Vector3(0, 0, 1), 0, "up snapped");

    // The eye snaps (no drift added); the target moves a step plus drift x dt; the desired ones keep still.
    WorldCamera drifting;
    drifting.SetDrift(Vector3(0, 1, 0));
    drifting.SetEye(Vector3(5, 0, 0), false);       // speed 12 x 0.5 passes 5: snaps
    drifting.SetTarget(Vector3(1, 0, 10), false);    // speed 1.6 x 0.5 = 0.8 short of 1: steps
    // The target steps 1.6 x 0.5 = 0.8 toward x 1 and then drifts 1 x 0.5 = 0.5 in y, giving (0.8,
    // 0.5, 10).
    drifting.Update(0.5f, false, true);
    ExpectVecNear(drifting.GetEye(), Vector3(5, 0, 0), 0, "eye on desired");
    ExpectVecNear(drifting.GetTarget(), Vector3(0.8f, 0.5f, 10), 1e-4f, "target stepped and drifted");
    ExpectVecNear(drifting.GetDesiredTarget(), Vector3(1, 0, 10), 0, "desired target kept");
    // With the second flag set, the desired eye itself moves by drift x dt = 0.1 in y.
    drifting.Update(0.1f, true, false);
    ExpectVecNear(drifting.GetDesiredEye(), Vector3(5, 0.1f, 0), 1e-6f, "desired eye drifted");
    // The up channel never drifts, and a still channel still drifts.
    ExpectVecNear(drifting.GetUp(), Vector3(1, 0, 0), 0, "up");

    // The up vector eases at its own speeds: at distance sqrt 2 (x 0.707) the speed is 0.707 per second.
    WorldCamera up;
    // The up eases from the default (1, 0, 0) toward (0, 1, 0), a distance of sqrt 2. At 0.707 per
    // second over 0.1 s, the gap shrinks by 0.0707.
    up.SetUp(Vector3(0, 1, 0), false);
    float before = (up.GetUp() - up.GetDesiredUp()).Length();
    up.Update(0.1f, false, false);
    EXPECT_NEAR(before - (up.GetUp() - up.GetDesiredUp()).Length(), 0.07071f, 1e-4f);
    // The eased up lies on the chord between two unit vectors, so its length drops below 1.
    EXPECT_LT(up.GetUp().Length(), 1.0f);  // not normalised again
}

TEST(Camera, ViewMatrixAndCurrentPointer) {
    // An eye at the origin looking along +z with up +y gives the identity view. The camera is
    // never applied, so there is still no current camera.
    SmoothCamera cam(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0));
    Mat4 view;
    ASSERT_TRUE(cam.GetViewMatrix(view));
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(view.m[i], Mat4Identity().m[i]);
    EXPECT_EQ(Camera::GetCurrent(), nullptr);
}

TEST(Camera, ZeroUpLogsAndSmoothUpdateStaysFinite) {
    // AsWritten matches the log's bytes, so the message below includes its \r\n.
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    SmoothCamera bad;
    // Normalising a zero vector logs the message and leaves NaN in the up.
    bad.SetUp(Vector3(0, 0, 0), true);
    EXPECT_TRUE(std::isnan(bad.GetUp().x));
    EXPECT_TRUE(log.Has("Attepmt to divide by 0 while doing normal.\r\n"));

    SmoothCamera spring(Vector3(0, 0, 0), Vector3(0, 0, 10), Vector3(0, 0, 1));
    spring.SetEye(Vector3(4, 0, 0), false);
    // 2000 steps of 0.01 run 20 seconds of easing. The eye must stay finite and on the positive
    // side, and the up must keep its direction.
    for (int i = 0; i < 2000; ++i) spring.Update(0.01f, false, false);
    EXPECT_TRUE(std::isfinite(spring.GetEye().x));
    EXPECT_GT(spring.GetEye().x, 0);
    EXPECT_NEAR(spring.GetUp().z, 1, 1e-5f);
}

}  // namespace
