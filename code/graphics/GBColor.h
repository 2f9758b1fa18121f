// Packed 32-bit colours; the byte order of red and blue belongs to the linked back end.
#pragma once
#include <cstdint>

namespace G {

// Defined by each back end: true when red lies in bits 16-23 and blue in bits 0-7 (Direct3D),
// false for the swapped order (OpenGL). Alpha is always bits 24-31 and green bits 8-15.
bool PackedColorRedHigh();

uint32_t ColorFromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// Each component times 255, truncated, low 8 bits kept (1.5 gives 0x7E); NaN gives 0.
uint32_t ColorFromFloats(float r, float g, float b, float a);
// The byte a float component packs to, by the rule above.
uint8_t ColorByteFromFloat(float value);

}  // namespace G
