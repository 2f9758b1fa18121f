// Projecting world points to a viewport and back: worked values and the round trip.
#include <gtest/gtest.h>

#include "Math3DViewport.h"
#include "TestFiles.h"

namespace {

// Holds on the SSE and the x87 build alike.
const float kTol = 1e-4f;

TEST(Math3D, ProjectAndUnprojectRoundTrip) {
    Mat4 p;
    Mat4Perspective(p, 3.1415927f * 0.25f, 0.75f, 1, 100);
    G::Viewport vp = {0, 0, 800, 600};
    Vector3 s;
    ASSERT_TRUE(Mat4Project(s, Mat4Identity(), p, vp, Vector3(1, 0, 10)));
    EXPECT_NEAR(s.x, 471.70f, 0.01f);
    EXPECT_NEAR(s.y, 300, kTol);
    EXPECT_NEAR(s.z, -0.0495f, 1e-4f);

    Vector3 untouched(7, 7, 7);
    EXPECT_FALSE(Mat4Project(untouched, Mat4Identity(), p, vp, Vector3(3, 2, 0)));
    EXPECT_EQ(untouched.x, 7);
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    Mat4Unproject(untouched, Mat4(), p, vp, 10, 10, 0.5f);  // singular: reported, output kept
    EXPECT_EQ(untouched.y, 7);
    EXPECT_TRUE(log.Has("Attempt to take the inverse of a matrix that doesn't have an inverse.\r\n"));

    Mat4 view;
    ASSERT_TRUE(Mat4LookAt(view, Vector3(3, -4, 7), Vector3(0.5f, 1, 0), Vector3(0, 0, 1), false, false));
    G::Viewport offset = {10, 20, 640, 480};
    const Vector3 points[] = {{0, 0, 0}, {1, 2, 0.5f}, {-3, 4, 1}, {2, -1, -2}};
    for (const Vector3& w : points) {
        ASSERT_TRUE(Mat4Project(s, view, p, offset, w));
        Vector3 back;
        // The unprojection takes the depth as it comes out of the projection before the 0..1 remap.
        Mat4Unproject(back, view, p, offset, s.x, s.y, s.z * 2 - 1);
        EXPECT_NEAR(back.x, w.x, 2e-3f);
        EXPECT_NEAR(back.y, w.y, 2e-3f);
        EXPECT_NEAR(back.z, w.z, 2e-3f);
    }
}

}  // namespace
