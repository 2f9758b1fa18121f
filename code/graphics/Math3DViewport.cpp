// Projecting world points to a viewport and back; the math that needs the viewport record.
#include "Math3DViewport.h"

#include <cmath>

#include "GTransform.h"

bool Mat4Project(Vector3& out, const Mat4& view, const Mat4& projection, const G::Viewport& viewport,
                 const Vector3& point) {
    Vector4 t, q;
    Mat4MulVec4(t, view, Vector4(point, 1));
    // The projection is stored for row vectors, so this product uses it transposed on purpose.
    Mat4MulVec4(q, projection, t);
    // A w this close to zero puts the point on the eye's plane, where dividing by it would blow
    // up; the call reports failure and leaves out untouched.
    if (fabsf(q.w) < 1e-5f) return false;
    float width = static_cast<float>(static_cast<unsigned>(viewport.width));
    float height = static_cast<float>(static_cast<unsigned>(viewport.height));
    // Worked example: clip x / w = 0.5 in a viewport of width 800 at x 0 gives (1 - 0.5) * 800 *
    // 0.5 = 200, left of the centre at 400.
    out.x = (1 - q.x / q.w) * width * 0.5f + viewport.x;
    out.y = (q.y / q.w + 1) * height * 0.5f + viewport.y;
    out.z = (q.z / q.w + 1) * 0.5f;
    return true;
}

void Mat4Unproject(Vector3& out, const Mat4& view, const Mat4& projection, const G::Viewport& viewport, float screenX,
                   float screenY, float depth) {
    // Undoes the screen mapping of Mat4Project: screenX = viewport.x + width / 4 gives (0.25 -
    // 0.5) * -2 = 0.5 in clip x, and the viewport's middle gives 0.
    Vector4 p(((screenX - viewport.x) / viewport.width - 0.5f) * -2,
              ((screenY - viewport.y) / viewport.height - 0.5f) * 2, depth, 1);
    Mat4 m, inverse;
    // Projection and view are combined so that one inverse takes a clip-space point back to world
    // space.
    Mat4Multiply(m, projection, view);
    // A matrix that cannot be inverted leaves out as it was, and the caller gets no sign of it.
    if (!Mat4Inverse(inverse, m)) return;
    Vector4 r;
    Mat4MulVec4(r, inverse, p);
    float scale = 1.0f / r.w;
    out = Vector3(r.x * scale, r.y * scale, r.z * scale);
}

bool ProjectWithDevice(Vector3& out, const Vector3& point) {
    Mat4 view, projection;
    G::Viewport viewport;
    G::GetViewMatrix(&view);
    G::GetProjectionMatrix(&projection);
    G::GetViewport(&viewport);
    return Mat4Project(out, view, projection, viewport, point);
}

void UnprojectWithDevice(Vector3& out, float screenX, float screenY, float depth) {
    Mat4 view, projection;
    G::Viewport viewport;
    G::GetViewMatrix(&view);
    G::GetProjectionMatrix(&projection);
    G::GetViewport(&viewport);
    Mat4Unproject(out, view, projection, viewport, screenX, screenY, depth);
}
