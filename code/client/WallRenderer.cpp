// The wall pass: the walls of the window in grid order, one triangle list per run of walls that
// share a texture.
#include "WallRenderer.h"

#include "Camera.h"
#include "FloorRenderer.h"
#include "GImmediate.h"
#include "GRenderState.h"
#include "QuorRenderer.h"

namespace QUOR {

namespace {

constexpr float kWallHeight = 2.0f;

// Two triangles from the wall's low end to its high end, from the ground up.
void EmitQuad(const WallQuad& wall) {
    const float x = static_cast<float>(wall.x), y = static_cast<float>(wall.y);
    // Corners as (along, z, u, v).
    static const float kCorners[6][4] = {
        {0, 0, 0, 1},           {1, 0, 1, 1}, {0, kWallHeight, 0, 0},
        {0, kWallHeight, 0, 0}, {1, 0, 1, 1}, {1, kWallHeight, 1, 0},
    };
    for (const float* c : kCorners) {
        G::IMTexCoord2(c[2], c[3]);
        if (wall.sideB)
            G::IMPosition3(x - 0.5f, y - 0.5f + c[0], c[1]);
        else
            G::IMPosition3(x - 0.5f + c[0], y - 0.5f, c[1]);
    }
}

}  // namespace

WallRenderer::WallRenderer() { m_stone.Load("data\\walls\\stone1.bmp", G::TEXTYPE_FILE, true, true); }

void WallRenderer::SetTextures(const std::vector<G::Texture>& textures) {
    for (G::Texture& texture : m_textures) texture.Free();
    const size_t n = textures.size() < size_t(kWallCount) ? textures.size() : size_t(kWallCount);
    for (size_t i = 0; i < n; ++i) m_textures[i] = textures[i];
}

void WallRenderer::CollectWalls(int cx, int cy, std::vector<WallQuad>& out) {
    out.clear();
    for (int y = cy - kWindowRadius; y < cy + kWindowRadius; ++y) {
        for (int x = cx - kWindowRadius; x < cx + kWindowRadius; ++x) {
            const int b = MapGetWallB(x, y);
            if (b != 0 && 2 * b >= 0 && 2 * b < kWallCount) out.push_back(WallQuad{x, y, true, 2 * b});
            const int a = MapGetWallA(x, y);
            if (a != 0 && 2 * a - 1 >= 0 && 2 * a - 1 < kWallCount) out.push_back(WallQuad{x, y, false, 2 * a - 1});
        }
    }
}

void WallRenderer::Render() {
    const VisibilityGrid& centre = GetVisibilityGrid();
    // In grid order, not grouped by texture: filtering gives a wall's edges every alpha from 1 to
    // 254, and those pixels pass the alpha test and write depth, so a wall drawn before one behind
    // it would leave the floor showing through its edges. Seen from the high-x, high-y side, as
    // the view starts, the grid order draws the farther of two overlapping walls first.
    CollectWalls(centre.x, centre.y, m_walls);

    G::SetCullMode(G::CULL_NONE);
    BindTextureOrClear(m_stone, 0);
    TheWorldCamera.Apply(nullptr);
    G::IMBegin(G::PRIM_TRIANGLES);
    G::IMColor4(1, 1, 1, 1);
    G::IMNormal3(0, 0, 1);
    int current = -1;  // no wall texture yet
    for (const WallQuad& wall : m_walls) {
        if (wall.texture != current) {
            G::IMEnd();
            BindTextureOrClear(m_textures[wall.texture], 0);
            G::IMBegin(G::PRIM_TRIANGLES);
            G::IMColor4(1, 1, 1, 1);
            G::IMNormal3(0, 0.2f, 0.8f);
            current = wall.texture;
        }
        EmitQuad(wall);
    }
    G::IMEnd();
}

}  // namespace QUOR
