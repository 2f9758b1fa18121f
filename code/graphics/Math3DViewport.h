// Projecting world points to a viewport of the graphics interface and back.
#pragma once
#include "GViewport.h"
#include "Math3D.h"

// Screen x grows as clip x falls; the projection remaps depth from -1..1 to 0..1, while the
// unprojection takes the depth unmapped.
bool Mat4Project(Vector3& out, const Mat4& view, const Mat4& projection, const G::Viewport& viewport,
                 const Vector3& point);
void Mat4Unproject(Vector3& out, const Mat4& view, const Mat4& projection, const G::Viewport& viewport, float screenX,
                   float screenY, float depth);
// The same with the device's current view, projection and viewport (the world matrix is not used).
bool ProjectWithDevice(Vector3& out, const Vector3& point);
void UnprojectWithDevice(Vector3& out, float screenX, float screenY, float depth);
