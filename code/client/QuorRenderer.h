// The world renderer: floors, walls, avatars, items, the hovered cell and dream markers around
// the view centre, the number-pad camera and picking.
#pragma once
#include <vector>

#include "GTexture.h"

namespace QUOR {

bool InitRenderers();
void ShutdownRenderers();
void UpdateRenderers(float dt);
void UpdateCamera(float dt);
void RenderWorld();
// The grid cell under a point of the 800 x 600 view; false when the ray misses the ground.
bool PickTile(int screenX, int screenY, int* gx, int* gy);
void SetHoverTile(int gx, int gy);
void NotifyFloorChanged(int gx, int gy);

// Hand-over of a dream's textures to the floor and wall renderers (nothing while they do not
// exist).
void SetFloorTextures(const std::vector<G::Texture>& textures);
void SetWallTextures(const std::vector<G::Texture>& textures);

}  // namespace QUOR
