// The wall pass: textured upright quads on the cell edges of the window, through immediate mode.
#pragma once
#include <vector>

#include "GTexture.h"
#include "QuorGfxLoader.h"

namespace QUOR {

// One wall of the window: the B side stands on the cell's low-x edge, the A side on its low-y edge.
struct WallQuad {
    int x;
    int y;
    bool sideB;
    int texture;  // index into the wall textures
};

class WallRenderer {
public:
    static constexpr int kWallCount = static_cast<int>(kWallTextureCount);

    WallRenderer();
    WallRenderer(const WallRenderer&) = delete;
    WallRenderer& operator=(const WallRenderer&) = delete;

    // Slot i takes texture i; textures beyond the table are ignored.
    void SetTextures(const std::vector<G::Texture>& textures);
    const G::Texture& GetTexture(int index) const { return m_textures[index]; }
    void Render();

    // The walls of the window around (cx, cy) in drawing order: rows ascending, then x, each
    // cell's B side before its A side. Wall value w draws its B side with texture 2w and its A
    // side with 2w - 1; values whose texture lies outside the table (0, negatives) draw nothing.
    static void CollectWalls(int cx, int cy, std::vector<WallQuad>& out);

private:
    G::Texture m_textures[kWallCount];
    G::Texture m_stone;
    std::vector<WallQuad> m_walls;  // reused every frame
};

}  // namespace QUOR
