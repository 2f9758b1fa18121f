// The floor pass: the floor cells of the window in one vertex buffer, batched by floor number so
// that each floor texture is bound once per frame.
#pragma once
#include <cstdint>
#include <vector>

#include "GTexture.h"
#include "GVertexBuffer.h"
#include "GVertexFormat.h"
#include "QuorGfxLoader.h"

namespace QUOR {

// One vertex of the floor batches.
struct RenderVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t color;  // packed
    float u, v;
};
static_assert(sizeof(RenderVertex) == 36, "the floor vertex format has a 36-byte stride");

G::VertexFormat MakeFloorVertexFormat();

class FloorRenderer {
public:
    static constexpr int kFloorCount = static_cast<int>(kFloorTextureCount);
    // Six vertices a cell; room for 31 x 31 cells though the window has 30 x 30.
    static constexpr uint32_t kVertexCapacity = 31 * 31 * 6;

    FloorRenderer();
    FloorRenderer(const FloorRenderer&) = delete;
    FloorRenderer& operator=(const FloorRenderer&) = delete;

    // Slot i takes texture i; textures beyond the table are ignored.
    void SetTextures(const std::vector<G::Texture>& textures);
    const G::Texture& GetTexture(int floor) const { return m_textures[floor]; }
    void Render();
    void MarkDirty() { m_dirty = 1; }
    bool IsDirty() const { return m_dirty != 0; }
    int32_t BatchFirst(int floor) const { return m_first[floor]; }
    int32_t BatchCount(int floor) const { return m_count[floor]; }

    // The window's cells around (cx, cy) sorted by floor number into out (room for
    // kVertexCapacity vertices): first[f] and count[f] for every floor number. Cells whose floor
    // lies beyond the table (0xFFFF: no cell of the map) are left out. Returns the vertex count.
    static int BuildBatches(int cx, int cy, int32_t* first, int32_t* count, RenderVertex* out);

private:
    G::Texture m_textures[kFloorCount];
    G::VertexBuffer m_buffer;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
    uint8_t m_dirty = 1;
    uint32_t m_mapGeneration;
    int32_t m_first[kFloorCount] = {};
    int32_t m_count[kFloorCount] = {};
};

// Bound textures only: an empty one clears the stage, so nothing is logged per frame.
void BindTextureOrClear(const G::Texture& texture, int stage);
bool HasTexture(const G::Texture& texture);

}  // namespace QUOR
