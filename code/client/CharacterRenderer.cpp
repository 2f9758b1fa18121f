// The avatar pass: the arrow table by facing and the vest colours.
#include "CharacterRenderer.h"

#include "Camera.h"
#include "GBColor.h"
#include "GImmediate.h"
#include "GRenderState.h"
#include "GTexture.h"
#include "GTransform.h"
#include "QuorColors.h"
#include "QuorDataManager.h"
#include "QuorRenderer.h"

namespace QUOR {

namespace {

// Per facing: the three corners as (dx, dy, u, v) in units of the arrow radius.
constexpr float kArrowTable[4][3][4] = {
    {{0, -1, 0.5f, 0}, {1, 1, 1, 1}, {-1, 1, 0, 1}},   // 0: toward -y
    {{-1, 0, 0.5f, 0}, {1, -1, 1, 1}, {1, 1, 0, 1}},   // 1: toward -x
    {{0, 1, 0.5f, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}},  // 2: toward +y
    {{1, 0, 0.5f, 0}, {-1, 1, 0, 1}, {-1, -1, 1, 1}},  // 3: toward +x
};

constexpr int kTipDigit = 5;
constexpr int kBaseDigit = 0;

}  // namespace

void ArrowCorners(int x, int y, int facing, ArrowCorner out[3]) {
    const int row = facing >= 0 && facing <= 3 ? facing : 1;
    for (int i = 0; i < 3; ++i) {
        const float* c = kArrowTable[row][i];
        out[i] = ArrowCorner{static_cast<float>(x) + c[0] * kArrowRadius, static_cast<float>(y) + c[1] * kArrowRadius,
                             c[2], c[3]};
    }
}

uint32_t VestColor(uint8_t digit, uint8_t alpha) {
    const ColorTable& vest = ColorTables[COLORS_VEST];
    if (digit >= sizeof vest.colors / sizeof vest.colors[0]) return G::ColorFromBytes(0, 0, 0, alpha);
    const PaletteColor& c = vest.colors[digit];
    return G::ColorFromBytes(c.red, c.green, c.blue, alpha);
}

uint32_t ArrowTipColor(const AvatarInfo& avatar) { return VestColor(avatar.colour[kTipDigit], 0xFF); }
uint32_t ArrowBaseColor(const AvatarInfo& avatar) { return VestColor(avatar.colour[kBaseDigit], 0x7F); }

void RenderCharacters() {
    const Mat4 identity = Mat4Identity();
    G::SetWorldMatrix(&identity);
    G::SetState(G::STATE_ALPHA_BLEND, true);
    G::Texture::Unset(0);
    TheWorldCamera.Apply(nullptr);
    G::IMBegin(G::PRIM_TRIANGLES);
    G::IMNormal3(0, 0, 1);
    const VisibilityGrid& centre = GetVisibilityGrid();
    for (const AvatarInfo& avatar : QuorDataManager::GetAvatars()) {
        if (!InFigureWindow(avatar.x, avatar.y, centre.x, centre.y)) continue;
        ArrowCorner corners[3];
        ArrowCorners(avatar.x, avatar.y, avatar.facing, corners);
        const uint32_t tip = ArrowTipColor(avatar), base = ArrowBaseColor(avatar);
        // Nine layers, 0.1 to 0.9: the bound leaves room for the float steps' rounding.
        for (float z = 0.1f; z < 0.91f; z += 0.1f) {
            for (int i = 0; i < 3; ++i) {
                G::IMColor(i == 0 ? tip : base);
                G::IMTexCoord2(corners[i].u, corners[i].v);
                G::IMPosition3(corners[i].x, corners[i].y, z);
            }
        }
    }
    G::IMEnd();
}

}  // namespace QUOR
