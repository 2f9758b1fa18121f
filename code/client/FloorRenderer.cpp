// The floor pass: batches rebuilt only when the window's content may have changed, drawn with
// one call per floor number.
#include "FloorRenderer.h"

#include "Camera.h"
#include "GBColor.h"
#include "GDraw.h"
#include "GRenderState.h"
#include "QuorRenderer.h"

namespace QUOR {

namespace {

constexpr int kWindowSide = 2 * kWindowRadius;

// Corners of a cell as (dx, dy, u, v): two triangles sharing the diagonal from (+, -) to (-, +).
constexpr float kCellCorners[6][4] = {
    {-0.5f, -0.5f, 0, 0}, {0.5f, -0.5f, 1, 0}, {-0.5f, 0.5f, 0, 1},
    {0.5f, -0.5f, 1, 0},  {-0.5f, 0.5f, 0, 1}, {0.5f, 0.5f, 1, 1},
};

}  // namespace

G::VertexFormat MakeFloorVertexFormat() {
    return G::VertexFormat{
        G::VertexElement(G::VET_FLOAT3, G::VEU_POSITION),
        G::VertexElement(G::VET_FLOAT3, G::VEU_NORMAL),
        G::VertexElement(G::VET_COLOR, G::VEU_COLOR),
        G::VertexElement(G::VET_FLOAT2, G::VEU_TEXCOORD),
    };
}

bool HasTexture(const G::Texture& texture) { return texture.GetData() && !texture.IsEmpty(); }

void BindTextureOrClear(const G::Texture& texture, int stage) {
    if (HasTexture(texture))
        texture.Set(stage);
    else
        G::Texture::Unset(stage);
}

// The buffer is rewritten whenever the view centre moves, which is every step the player takes:
// dynamic, so a rewrite discards instead of waiting for the frames still drawing from it.
FloorRenderer::FloorRenderer() : m_mapGeneration(MapGeneration()) {
    // A failure is logged by the buffer layer; the floor pass then draws nothing.
    m_buffer.Create(kVertexCapacity, MakeFloorVertexFormat(), sizeof(RenderVertex), true, true);
}

void FloorRenderer::SetTextures(const std::vector<G::Texture>& textures) {
    for (G::Texture& texture : m_textures) texture.Free();
    const size_t n = textures.size() < size_t(kFloorCount) ? textures.size() : size_t(kFloorCount);
    for (size_t i = 0; i < n; ++i) m_textures[i] = textures[i];
}

int FloorRenderer::BuildBatches(int cx, int cy, int32_t* first, int32_t* count, RenderVertex* out) {
    int floors[kWindowSide * kWindowSide];
    int at = 0;
    for (int f = 0; f < kFloorCount; ++f) count[f] = 0;
    for (int y = cy - kWindowRadius; y < cy + kWindowRadius; ++y) {
        for (int x = cx - kWindowRadius; x < cx + kWindowRadius; ++x) {
            const int floor = MapGetFloor(x, y);
            floors[at++] = floor;
            if (floor >= 0 && floor < kFloorCount) count[floor] += 6;
        }
    }
    int32_t next[kFloorCount];
    int32_t total = 0;
    for (int f = 0; f < kFloorCount; ++f) {
        first[f] = next[f] = total;
        total += count[f];
    }

    const uint32_t white = G::ColorFromBytes(255, 255, 255, 255);
    at = 0;
    for (int y = cy - kWindowRadius; y < cy + kWindowRadius; ++y) {
        for (int x = cx - kWindowRadius; x < cx + kWindowRadius; ++x) {
            const int floor = floors[at++];
            if (floor < 0 || floor >= kFloorCount) continue;
            RenderVertex* vertex = out + next[floor];
            next[floor] += 6;
            for (const float* corner : kCellCorners) {
                *vertex++ = RenderVertex{static_cast<float>(x) + corner[0],
                                         static_cast<float>(y) + corner[1],
                                         0.0f,
                                         0.0f,
                                         0.0f,
                                         -1.0f,
                                         white,
                                         corner[2],
                                         corner[3]};
            }
        }
    }
    return total;
}

void FloorRenderer::Render() {
    G::VertexBufferData* record = m_buffer.GetData();
    if (!record) return;

    G::SetCullMode(G::CULL_NONE);
    const VisibilityGrid& centre = GetVisibilityGrid();
    if (centre.x != m_lastX || centre.y != m_lastY) m_dirty = 1;
    m_lastX = centre.x;
    m_lastY = centre.y;
    // A map load replaces every cell; a device reset takes a dynamic buffer's content with it.
    if (MapGeneration() != m_mapGeneration) {
        m_mapGeneration = MapGeneration();
        m_dirty = 1;
    }
    if (!record->written) m_dirty = 1;

    if (m_dirty) {
        G::VertexBufferLock lock(&m_buffer, true);
        void* data = nullptr;
        // Still dirty after a failed lock: the next frame tries again instead of drawing old batches.
        if (!lock.GetData(&data)) return;
        BuildBatches(centre.x, centre.y, m_first, m_count, static_cast<RenderVertex*>(data));
        m_dirty = 0;
    }

    m_buffer.Set();
    TheWorldCamera.Apply(nullptr);
    for (int f = 0; f < kFloorCount; ++f) {
        if (m_count[f] == 0 || !HasTexture(m_textures[f])) continue;
        m_textures[f].Set(0);
        G::RenderTris(m_count[f] / 3, m_first[f]);
    }
}

}  // namespace QUOR
