// The world renderer: floors, walls, avatars, items, the hovered cell and dream markers around
// the view centre, the number-pad camera and picking.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "GTexture.h"

namespace G {
class Text;
}

namespace QUOR {

class FloorRenderer;
class WallRenderer;
class RenderObjects;

// Floors, walls and items cover the 30 x 30 cells from centre - 15 to centre + 14 on both axes;
// avatars and dream markers reach one cell further, to centre + 15.
constexpr int kWindowRadius = 15;

inline bool InCellWindow(int x, int y, int cx, int cy) {
    const long long dx = static_cast<long long>(x) - cx, dy = static_cast<long long>(y) - cy;
    return dx >= -kWindowRadius && dx < kWindowRadius && dy >= -kWindowRadius && dy < kWindowRadius;
}

inline bool InFigureWindow(long long x, long long y, int cx, int cy) {
    return std::llabs(x - cx) <= kWindowRadius && std::llabs(y - cy) <= kWindowRadius;
}

// The centre of every renderer's window, copied from the view centre by each UpdateRenderers.
struct VisibilityGrid {
    int32_t x = 0;
    int32_t y = 0;
};
const VisibilityGrid& GetVisibilityGrid();

// Creates the floor, character, wall and item renderers and the marker resources; the camera
// starts settled.
bool InitRenderers();
void InitRendererResources();
void ShutdownRenderers();
void FreeRendererResources();
// Camera, window centre, and F10: the item list and its models read again.
void UpdateRenderers(float dt);
// Keypad 4 and 6 turn the camera, keypad 5 puts it back; the camera glides to its new place.
void UpdateCamera(float dt);
float GetCameraYaw();
void RenderWorld();
// The grid cell under a point of the 800 x 600 view; false (gx and gy untouched) when the ray
// misses the ground.
bool PickTile(int screenX, int screenY, int* gx, int* gy);
void SetHoverTile(int gx, int gy);
void GetHoverTile(int* gx, int* gy);
// A floor changed near the window centre: the floor batches are rebuilt on the next frame.
void NotifyFloorChanged(int gx, int gy);

// Hand-over of a dream's textures to the floor and wall renderers (nothing while they do not
// exist).
void SetFloorTextures(const std::vector<G::Texture>& textures);
void SetWallTextures(const std::vector<G::Texture>& textures);
// Steps whenever the floor or wall textures are handed over or the renderers are made or ended, so
// that a loader can tell whether the renderers still hold what it handed over.
uint32_t FloorAndWallTexturesGeneration();

// The live renderers; null while none exists.
FloorRenderer* GetFloorRenderer();
WallRenderer* GetWallRenderer();
RenderObjects* GetItemRenderer();

// The avatar and dream-marker passes of the world frame.
void RenderCharacters();
void RenderMarkers();
// The marker texture and label that InitRendererResources made; null while none exists.
G::Texture* GetMarkerTexture();
G::Text* GetMarkerLabel();

}  // namespace QUOR
