// Neutral transforms, viewport and the 2D screen-space set-up.
#pragma once
#include <cstdint>

#include "GViewport.h"
#include "Math3D.h"

// The transposed copy, and the same in place.
Mat4 Mat4Transpose(const Mat4& matrix);
void Mat4TransposeInPlace(Mat4& matrix);

namespace G {

// World and view matrices are given with vectors as columns (translation in the fourth
// column); the projection as Mat4Perspective builds it. Getters return what the setter got.
void SetProjectionMatrix(const Mat4* matrix);
void GetProjectionMatrix(Mat4* out);
void SetViewMatrix(const Mat4* matrix);
void GetViewMatrix(Mat4* out);
void SetWorldMatrix(const Mat4* matrix);
void GetWorldMatrix(Mat4* out);

void SetViewport(const Viewport* viewport);
void GetViewport(Viewport* out);
void SetViewportRect(int x, int y, int width, int height);
void GetViewportRect(int& x, int& y, int& width, int& height);
// The whole back buffer of the stored Setup.
void ResetViewport();

// Identity world and view; the projection maps the pixel rectangle to the clip square with
// its top at the top; the viewport becomes the rectangle.
void Begin2D(int x, int y, uint32_t width, uint32_t height);
void Begin2DFullScreen();

}  // namespace G
