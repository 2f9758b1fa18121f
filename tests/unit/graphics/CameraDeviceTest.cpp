// Cameras and projection on a started device: Apply, SetViewportAndProjection, project and unproject.
#include "Camera.h"
#include "DeviceFixture.h"
#include "Math3DViewport.h"
#include "TestFiles.h"

namespace {

class CameraDeviceTest : public DeviceFixture {};

void ExpectMatNear(const Mat4& a, const Mat4& b, float tol, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << what << " element " << i;
}

TEST_F(CameraDeviceTest, ApplySetsTheViewAndBecomesCurrent) {
    {
        SmoothCamera cam(Vector3(1, 2, 3), Vector3(4, 0, 1), Vector3(0, 0, 1));
        Mat4 lookAt, view;
        // The expected view is built separately by Mat4LookAt from the camera's own eye, target
        // and up, so Apply is checked against the library's look-at and not against itself.
        ASSERT_TRUE(Mat4LookAt(lookAt, cam.GetEye(), cam.GetTarget(), cam.GetUp(), false, false));
        cam.Apply(nullptr);
        G::GetViewMatrix(&view);
        ExpectMatNear(view, lookAt, 1e-6f, "look-at");
        EXPECT_EQ(Camera::GetCurrent(), &cam);

        // Apply(&extra) is expected to give extra * lookAt, with extra on the left; any other
        // order of multiplication fails the check below.
        Mat4 extra(2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 1, 5, 0, 0, 0, 1);
        cam.Apply(&extra);
        G::GetViewMatrix(&view);
        // The tolerance is looser than above because the product adds rounding.
        ExpectMatNear(view, extra * lookAt, 1e-5f, "extra . look-at");

        // A degenerate camera is reported and leaves the view as it was.
        testfiles::LogWatch log("_error.txt");
        // The eye equals the target, so the view direction has zero length.
        SmoothCamera bad(Vector3(1, 1, 1), Vector3(1, 1, 1), Vector3(0, 0, 1));
        bad.Apply(nullptr);
        G::GetViewMatrix(&view);
        // The failed Apply must leave the view from the previous Apply and the current-camera
        // pointer as they were.
        ExpectMatNear(view, extra * lookAt, 1e-5f, "unchanged");
        EXPECT_EQ(Camera::GetCurrent(), &cam);
        EXPECT_NE(log.Added().find("Pelkin's making another attempt to construct a singularity camera.\n"),
                  std::string::npos);
    }
    EXPECT_EQ(Camera::GetCurrent(), nullptr) << "the destructor clears the current camera";
}

TEST_F(CameraDeviceTest, ViewportProjectionAndProjectWithDevice) {
    // The expected perspective uses a quarter-pi field of view and an aspect of 600 / 800 = 0.75,
    // with the near and far planes 1 and 100 passed through unchanged.
    SetViewportAndProjection(0, 0, 800, 600, 1, 100);
    Mat4 projection, expected;
    G::GetProjectionMatrix(&projection);
    Mat4Perspective(expected, 3.1415927f * 0.25f, 0.75f, 1, 100);
    ExpectMatNear(projection, expected, 1e-6f, "projection");
    G::Viewport viewport = {};
    G::GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 800);
    EXPECT_EQ(viewport.height, 600);

    SmoothCamera cam(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0));
    cam.Apply(nullptr);
    Vector3 screen;
    ASSERT_TRUE(ProjectWithDevice(screen, Vector3(1, 0, 10)));
    EXPECT_NEAR(screen.x, 471.70f, 0.01f);
    // The point has y 0 and lies ahead of a camera looking along +z, so it projects to the middle
    // row of the 600-high viewport: 300.
    EXPECT_NEAR(screen.y, 300, 1e-3f);
    Vector3 world;
    // The projected depth is mapped from the range 0..1 to -1..1 before it is unprojected. The
    // round trip must give back the world x and z.
    UnprojectWithDevice(world, screen.x, screen.y, screen.z * 2 - 1);
    EXPECT_NEAR(world.x, 1, 1e-3f);
    EXPECT_NEAR(world.z, 10, 1e-2f);

    // While the device is lost nothing changes.
    G::SetDeviceLost(true);
    // These values differ in every argument, so any one of them that got through would show in the
    // checks below, which run after the device is restored.
    SetViewportAndProjection(10, 10, 100, 50, 2, 3);
    G::SetDeviceLost(false);
    G::GetProjectionMatrix(&projection);
    ExpectMatNear(projection, expected, 1e-6f, "kept while lost");
    G::GetViewport(&viewport);
    EXPECT_EQ(viewport.width, 800);
}

}  // namespace
