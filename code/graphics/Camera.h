// Cameras: eye, target and up turned into a view matrix, eased toward wanted values over time.
#pragma once
#include "Math3D.h"

class Camera {
public:
    virtual ~Camera();
    virtual void SetUp(const Vector3& up, bool immediate) = 0;
    virtual const Vector3& GetUp() = 0;
    virtual void SetEye(const Vector3& eye, bool immediate) = 0;
    virtual const Vector3& GetEye() = 0;
    virtual void SetTarget(const Vector3& target, bool immediate) = 0;
    virtual const Vector3& GetTarget() = 0;
    virtual void SetDrift(const Vector3& drift) = 0;
    virtual Vector3 GetDrift() = 0;
    virtual void Update(float dt, bool driftDesired, bool driftCurrent) = 0;

    // Sets the graphics view matrix to extra . look-at (or the look-at alone) and becomes the
    // current camera; a degenerate eye, target or up is logged and changes nothing.
    void Apply(const Mat4* extra);
    // The look-at matrix of the current eye, target and up; false (out untouched) when degenerate.
    bool GetViewMatrix(Mat4& out);
    static Camera* GetCurrent();

protected:
    static Camera* s_current;
};

class SmoothCamera : public Camera {
public:
    SmoothCamera();
    SmoothCamera(const Vector3& eye, const Vector3& target, const Vector3& up);

    void SetUp(const Vector3& up, bool immediate) override;
    const Vector3& GetUp() override { return m_up.value; }
    void SetEye(const Vector3& eye, bool immediate) override;
    const Vector3& GetEye() override { return m_eye.value; }
    void SetTarget(const Vector3& target, bool immediate) override;
    const Vector3& GetTarget() override { return m_target.value; }
    void SetDrift(const Vector3& drift) override { m_drift = drift; }
    Vector3 GetDrift() override { return m_drift; }
    // The damped-spring model.
    void Update(float dt, bool driftDesired, bool driftCurrent) override;

    const Vector3& GetDesiredEye() const { return m_eye.desired; }
    const Vector3& GetDesiredTarget() const { return m_target.desired; }
    const Vector3& GetDesiredUp() const { return m_up.desired; }
    const Vector3& GetEyeVelocity() const { return m_eye.velocity; }

protected:
    struct Channel {
        Vector3 value;
        Vector3 desired;
        Vector3 velocity;
    };
    // Walked as three channels in this order by both updates.
    Channel m_eye;
    Channel m_target;
    Channel m_up;  // value and desired kept at unit length by SetUp
    Vector3 m_drift;
};

// The game's camera: eases each channel at a speed looked up from the remaining distance.
class WorldCamera : public SmoothCamera {
public:
    ~WorldCamera() override;
    void Update(float dt, bool driftDesired, bool driftCurrent) override;
};

// The one world camera, built during static start-up.
extern WorldCamera TheWorldCamera;

// Viewport and pi/4 perspective projection (aspect height / width); nothing while the device is lost.
void SetViewportAndProjection(int x, int y, int width, int height, float nearZ, float farZ);

// Linear interpolation in a table of rising keys; clamps to the first and last values.
float PiecewiseLinear(const float* values, const float* keys, int count, float x);
