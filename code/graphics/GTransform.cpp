// The transform and viewport rules both back ends share: pointer checks, viewport rectangles and
// the 2D screen-space set-up.
#include "GTransform.h"

#include "GBackEnd.h"
#include "LogFile.h"

Mat4 Mat4Transpose(const Mat4& matrix) {
    Mat4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = matrix[c][r];
    return out;
}

void Mat4TransposeInPlace(Mat4& matrix) { matrix = Mat4Transpose(matrix); }

namespace G {

void SetProjectionMatrix(const Mat4* matrix) {
    if (matrix) BackEnd::SetProjectionMatrix(*matrix);
}
void GetProjectionMatrix(Mat4* out) {
    if (out) BackEnd::GetProjectionMatrix(*out);
}
void SetViewMatrix(const Mat4* matrix) {
    if (matrix) BackEnd::SetViewMatrix(*matrix);
}
void GetViewMatrix(Mat4* out) {
    if (out) BackEnd::GetViewMatrix(*out);
}
void SetWorldMatrix(const Mat4* matrix) {
    if (matrix) BackEnd::SetWorldMatrix(*matrix);
}
void GetWorldMatrix(Mat4* out) {
    if (out) BackEnd::GetWorldMatrix(*out);
}

void SetViewport(const Viewport* viewport) {
    if (viewport) BackEnd::SetViewport(*viewport);
}

void GetViewport(Viewport* out) {
    if (out) BackEnd::GetViewport(*out);
}

void SetViewportRect(int x, int y, int width, int height) {
    Viewport viewport = {x, y, width, height};
    SetViewport(&viewport);
}

void GetViewportRect(int& x, int& y, int& width, int& height) {
    Viewport viewport;
    GetViewport(&viewport);
    x = viewport.x;
    y = viewport.y;
    width = viewport.width;
    height = viewport.height;
}

void ResetViewport() {
    if (!IsInitialized()) return;
    const Setup* setup = GetSetup();
    SetViewportRect(0, 0, static_cast<int>(setup->width), static_cast<int>(setup->height));
}

void Begin2D(int x, int y, uint32_t width, uint32_t height) {
    if (!IsInitialized()) return;
    if (width == 0 || height == 0) {
        ErrorLog << "Error: Begin2D called with a zero width or height (" << width << " x " << height << ")\n";
        return;
    }
    // Signed 64-bit sums: a rectangle far right or below cannot wrap around. Pixel (x, y) is the
    // square from (x, y) to (x + 1, y + 1) in every back end: one that samples a pixel elsewhere
    // than in its middle sees the rectangle moved by the difference.
    const float shift = 0.5f - BackEnd::PixelSampleOffset();
    const float l = static_cast<float>(static_cast<int64_t>(x)) + shift;
    const float r = static_cast<float>(static_cast<int64_t>(x) + width) + shift;
    const float t = static_cast<float>(static_cast<int64_t>(y)) + shift;
    const float b = static_cast<float>(static_cast<int64_t>(y) + height) + shift;
    // Handed to the device as it stands: the pixel rectangle onto the clip square, top at the top.
    Mat4 projection;
    projection[0][0] = 2.0f / (r - l);
    projection[1][1] = 2.0f / (t - b);
    projection[2][2] = -1.0f;
    projection[3][0] = -(l + r) / (r - l);
    projection[3][1] = -(t + b) / (t - b);
    projection[3][2] = -0.0f;
    projection[3][3] = 1.0f;
    const Mat4 identity = Mat4Identity();
    SetWorldMatrix(&identity);
    SetViewMatrix(&identity);
    SetProjectionMatrix(&projection);
    SetViewportRect(x, y, static_cast<int>(width), static_cast<int>(height));
}

void Begin2DFullScreen() {
    if (!IsInitialized()) return;
    const Setup* setup = GetSetup();
    Begin2D(0, 0, setup->width, setup->height);
}

}  // namespace G
