// Stand-ins for client functions whose modules are not built yet: each does nothing, so the
// callers stay whole. A module that lands removes its group from this file.
#include "QuorDataManager.h"
#include "QuorGfxLoader.h"
#include "QuorRenderer.h"

// ---- map grid, colour tables, palette, dream graphics ----
namespace QUOR {
bool LoadMap(const std::string&) { return false; }
void MapGameToGrid(int x, int y, int* gx, int* gy) { *gx = x; *gy = y; }
void MapGridToGame(int gx, int gy, int* x, int* y) { *x = gx; *y = gy; }
int MapGetFloor(int, int) { return 161; }
void MapSetFloor(int, int, uint16_t) {}
int MapGetObject(int, int) { return 0; }
void MapSetObject(int, int, uint16_t) {}
int MapGetWallA(int, int) { return 0; }
int MapGetWallB(int, int) { return 0; }
void MapSetWallA(int, int, uint8_t) {}
void MapSetWallB(int, int, uint8_t) {}
void MapGetSize(int* width, int* height) { *width = 0; *height = 0; }
void LoadDreamFloorsAndWalls(const std::string&) {}
}  // namespace QUOR
void LoadColorTables() {}
void LoadPcxPalette(const std::string&) {}
// ---- end of map grid, colour tables, palette, dream graphics ----

// ---- world renderer ----
namespace QUOR {
bool InitRenderers() { return true; }
void ShutdownRenderers() {}
void UpdateRenderers(float) {}
void UpdateCamera(float) {}
void RenderWorld() {}
bool PickTile(int, int, int*, int*) { return false; }
void SetHoverTile(int, int) {}
void NotifyFloorChanged(int, int) {}
void SetFloorTextures(const std::vector<G::Texture>&) {}
void SetWallTextures(const std::vector<G::Texture>&) {}
}  // namespace QUOR
// ---- end of world renderer ----
