// Camera base, the damped-spring camera and the eased world camera.
#include "Camera.h"

#include <cmath>

#include "GDevice.h"
#include "GTransform.h"

Camera* Camera::s_current = nullptr;

WorldCamera TheWorldCamera;

Camera::~Camera() {
    // Clearing the pointer when the current camera is destroyed keeps GetCurrent from handing out
    // the dead object.
    if (s_current == this) s_current = nullptr;
}

bool Camera::GetViewMatrix(Mat4& out) { return Mat4LookAt(out, GetEye(), GetTarget(), GetUp(), false, false); }

Camera* Camera::GetCurrent() { return s_current; }

void Camera::Apply(const Mat4* extra) {
    Mat4 view;
    // When the look-at matrix cannot be built, neither the device's view matrix nor the current
    // camera changes.
    if (!GetViewMatrix(view)) return;
    // The extra matrix is combined into view in place. s_current is set only after the device has
    // received the matrix.
    if (extra) Mat4Multiply(view, *extra, view);
    G::SetViewMatrix(&view);
    s_current = this;
}

void SetViewportAndProjection(int x, int y, int width, int height, float nearZ, float farZ) {
    // While the device is lost, neither viewport nor projection is set.
    if (G::IsDeviceLost()) return;
    G::Viewport viewport = {x, y, width, height};
    G::SetViewport(&viewport);
    Mat4 projection;
    // The field of view is pi/4, 45 degrees, and the ratio is passed as height over width: an 800
    // by 600 viewport gives 0.75.
    Mat4Perspective(projection, 3.1415927f * 0.25f, static_cast<float>(height) / static_cast<float>(width), nearZ,
                    farZ);
    G::SetProjectionMatrix(&projection);
}

SmoothCamera::SmoothCamera() {
    m_target.value = m_target.desired = Vector3(0, 0, 10);
    // The eye keeps its default; the target sits ten units along z and up points along x.
    m_up.value = m_up.desired = Vector3(1, 0, 0);
}

SmoothCamera::SmoothCamera(const Vector3& eye, const Vector3& target, const Vector3& up) {
    m_eye.value = m_eye.desired = eye;
    m_target.value = m_target.desired = target;
    SetUp(up, true);
}

void SmoothCamera::SetUp(const Vector3& up, bool immediate) {
    m_up.desired = up;
    if (immediate) {
        m_up.value = up;
        // Clearing the velocity stops the spring from carrying old motion past the new value.
        m_up.velocity = Vector3();
    }
    // Both vectors are normalised on every call, so after a gradual change the moving value is
    // also unit length.
    m_up.value = Vector3Normalize(m_up.value);
    m_up.desired = Vector3Normalize(m_up.desired);
}

void SmoothCamera::SetEye(const Vector3& eye, bool immediate) {
    m_eye.desired = eye;
    if (immediate) {
        m_eye.value = eye;
        m_eye.velocity = Vector3();
    }
}

void SmoothCamera::SetTarget(const Vector3& target, bool immediate) {
    m_target.desired = target;
    if (immediate) {
        m_target.value = target;
        m_target.velocity = Vector3();
    }
}

float PiecewiseLinear(const float* values, const float* keys, int count, float x) {
    // Keys must ascend and count must be at least 1; an x outside the keys takes the end value.
    // With the position tables, x = 0.3 stops at j = 4 (key 0.4), so i = 3 and t = (0.3 - 0.2) /
    // 0.2 = 0.5. The result is 0.5 x 20 + 0.5 x 40 = 30.
    if (count == 1 || x <= keys[0]) return values[0];
    if (x >= keys[count - 1]) return values[count - 1];
    int j = 1;
    while (keys[j] < x) ++j;
    int i = j - 1;
    float t = (x - keys[i]) * (1.0f / (keys[i + 1] - keys[i]));
    return (1 - t) * values[i] + t * values[i + 1];
}

static float Distance(const Vector3& a, const Vector3& b) {
    Vector3 d = a - b;
    float sq = d.x * d.x + d.y * d.y + d.z * d.z;
    return sqrtf(sq);
}

// Eye and target: units per second against distance x 0.02; the up vector against distance x 0.5.
static const float kPositionKeys[] = {0, 0.05f, 0.1f, 0.2f, 0.4f, 0.8f, 1};
// Each speed table has one entry per key, 7 and 4, the counts Update passes to PiecewiseLinear.
static const float kPositionSpeeds[] = {0, 4, 12, 20, 40, 100, 300};
static const float kUpKeys[] = {0, 0.25f, 0.5f, 1};
static const float kUpSpeeds[] = {0, 0.2f, 0.5f, 1};

WorldCamera::~WorldCamera() {
    if (s_current == this) s_current = nullptr;
}

void WorldCamera::Update(float dt, bool driftDesired, bool driftCurrent) {
    Channel* channels[3] = {&m_eye, &m_target, &m_up};
    for (int n = 0; n < 3; ++n) {
        Channel& ch = *channels[n];
        bool isUp = n == 2;
        float distance = Distance(ch.value, ch.desired);
        // A channel closer than 0.0001 to its goal does not move, but eye and target still drift.
        if (distance >= 0.0001f) {
            Vector3 direction = Vector3Normalize(ch.desired - ch.value);
            float speed;
            if (!isUp) {
                // Speed grows with the gap: a gap of 10 gives x = 0.2 and 20 units per second, and
                // a gap of 50 or more the full 300.
                float x = distance * 0.02f;
                speed = x >= 1 ? 300 : x <= 0 ? 0 : PiecewiseLinear(kPositionSpeeds, kPositionKeys, 7, x);
            } else {
                float x = distance * 0.5f;
                speed = x <= 0 ? 0 : x >= 1 ? 1 : PiecewiseLinear(kUpSpeeds, kUpKeys, 4, x);
            }
            // A step that would pass the desired point snaps onto it instead. At 20 units per
            // second and dt 0.1, any gap under 2 closes at once.
            if (speed * dt > distance) {
                ch.value = ch.desired;
                ch.velocity = Vector3();
                continue;  // arrived: no drift this update
            }
            ch.value += direction * (speed * dt);
        }
        // The up vector never drifts.
        if (isUp) continue;
        if (driftCurrent) ch.value += m_drift * dt;
        if (driftDesired) ch.desired += m_drift * dt;
    }
}

// Drag against the remaining distance: 0 up to 0.02, then through (1, 1), (4, 0.75), (16, 0.5), (64, 0.3).
static float CameraDragCurve(float e) {
    // At e = 10, the 4 to 16 piece gives 0.75 + 6/12 x (0.5 - 0.75) = 0.625. The pieces meet at
    // their ends, so e = 1 gives 1 from both sides.
    if (e <= 0.02f) return 0;
    if (e < 1) return (e - 0.02f) * (1 / 0.98f);
    if (e < 4) return 1 + (e - 1) * (1 / 3.0f) * (0.75f - 1);
    if (e < 16) return 0.75f + (e - 4) * (1 / 12.0f) * (0.5f - 0.75f);
    if (e < 64) return 0.5f + (e - 16) * (1 / 48.0f) * (0.3f - 0.5f);
    return 0.3f;
}

// Pull against the remaining distance through (0.02, 0), (1, 0.5), (4, 4), (16, 8), (64, 40), less the speed.
static float CameraAccelCurve(float e, float s) {
    float a;
    if (e <= 0.02f)
        a = 0;
    else if (e < 1)
        a = (e - 0.02f) * (1 / 0.98f) * 0.5f;
    else if (e < 4)
        a = 0.5f + (e - 1) * (1 / 3.0f) * (4 - 0.5f);
    else if (e < 16)
        a = 4 + (e - 4) * (1 / 12.0f) * (8 - 4);
    else if (e < 64)
        a = 8 + (e - 16) * (1 / 48.0f) * (40 - 8);
    else
        a = 40;
    // Subtracting the speed makes the pull negative once the channel moves faster than the curve
    // allows. At e = 2 the curve gives 0.5 + (1/3) x 3.5 ≈ 1.67, so a speed of 3 yields -1.33, a
    // push back along the line to the desired point.
    return a - fabsf(s);
}

// Directions of zero-length vectors are skipped instead of normalised, so a camera at rest stays
// finite (the terms they would scale are zero anyway).
void SmoothCamera::Update(float dt, bool driftDesired, bool driftCurrent) {
    // Eye and target push apart when closer than 1 unit. n points from eye to target, so the eye's
    // velocity loses n x k and the target's gains it.
    Vector3 d = m_target.value - m_eye.value;
    float length = d.Length();
    if (length >= 1e-5f) {
        Vector3 n = Vector3Normalize(d);
        // At lengths up to and including 0.25, k is 0.5 / length, which is 2 at 0.25. At 0.5, k =
        // (1 - 0.25 x 1.3333) x 0.5 ≈ 0.33; beyond 1 it is 0.
        float k = length > 1 ? 0 : length > 0.25f ? (1 - (length - 0.25f) * 1.3333334f) * 0.5f : 0.5f / length;
        m_eye.velocity -= n * k;
        m_target.velocity += n * k;
    }
    Channel* channels[3] = {&m_eye, &m_target, &m_up};
    for (int c = 0; c < 3; ++c) {
        Channel& ch = *channels[c];
        bool isUp = c == 2;
        float e = Distance(ch.value, ch.desired);
        float s = ch.velocity.Length();
        if (s >= 1e-5f) {
            Vector3 u = Vector3Normalize(ch.velocity);
            // Damping has two parts. One is in proportion to the speed, 0.05 per second (0.1 for
            // up). The other comes from the drag curve on the remaining distance, scaled by 0.25
            // for up.
            ch.velocity -= u * ((isUp ? 0.1f : 0.05f) * s * dt);
            ch.velocity -= u * ((isUp ? 0.25f : 1.0f) * CameraDragCurve(e) * dt);
        }
        Vector3 w;
        if (e >= 1e-5f) {
            w = Vector3Normalize(ch.desired - ch.value);
            // The up vector is pulled twice as hard as eye and target.
            ch.velocity += w * ((isUp ? 2.0f : 1.0f) * CameraAccelCurve(e, ch.velocity.Length()) * dt);
        }
        // Snaps only when this step would pass the desired point while moving towards it. A
        // channel moving away is turned round by the pull instead.
        if (ch.velocity.Length() * dt > e && ch.velocity.Dot(w) > 0) {
            ch.value = ch.desired;
            ch.velocity = Vector3();
        }
        ch.value += ch.velocity * dt;
        if (!isUp) {
            // Unlike WorldCamera, drift still applies on the update that snaps.
            if (driftCurrent) ch.value += m_drift * dt;
            if (driftDesired) ch.desired += m_drift * dt;
        }
    }
    // Renormalising returns up to unit length after its spring step has moved it.
    m_up.value = Vector3Normalize(m_up.value);
    m_up.desired = Vector3Normalize(m_up.desired);
}
