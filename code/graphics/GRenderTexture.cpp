// Render-texture helpers common to both back ends.
#include "GRenderTexture.h"

Mat4 Mat4MakeLookAt(const Vector3& eye, const Vector3& target, const Vector3& up, bool negateUp, bool negateRight) {
    Mat4 out = Mat4Identity();
    Mat4LookAt(out, eye, target, up, negateUp, negateRight);
    return out;
}
