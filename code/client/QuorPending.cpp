// Stand-ins for client functions whose modules are not built yet: each does nothing, so the
// callers stay whole. A module that lands removes its group from this file.
#include "QuorDataManager.h"
#include "QuorGfxLoader.h"
#include "QuorRenderer.h"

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
