// The avatar pass: each avatar near the window centre as a stack of nine arrows in its vest
// colours, pointing where it faces.
#pragma once
#include <cstdint>

namespace QUOR {

struct AvatarInfo;

// Holds nothing: it marks the avatar pass as part of the live renderers (RenderCharacters draws).
class CharacterRenderer {};

// One corner of an avatar's arrow: position on the ground plane and texture coordinate.
struct ArrowCorner {
    float x, y;
    float u, v;
};

constexpr float kArrowRadius = 0.2f;

// The arrow on cell (x, y) for a facing (0 -y, 1 -x, 2 +y, 3 +x; any other value as 1): the tip
// first, then the two base corners.
void ArrowCorners(int x, int y, int facing, ArrowCorner out[3]);
// A vest colour for a colour digit, packed for the back end with the given alpha; digits beyond
// the 64 colours of the table give black.
uint32_t VestColor(uint8_t digit, uint8_t alpha);
// Tip: the vest colour of digit 5, opaque; base: that of digit 0, half transparent.
uint32_t ArrowTipColor(const AvatarInfo& avatar);
uint32_t ArrowBaseColor(const AvatarInfo& avatar);

}  // namespace QUOR
