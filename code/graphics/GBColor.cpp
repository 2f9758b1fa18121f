// Packing colour components into the back end's 32-bit colour.
#include "GBColor.h"

#include <cmath>

namespace G {

uint32_t ColorFromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    uint32_t high = PackedColorRedHigh() ? r : b;
    uint32_t low = PackedColorRedHigh() ? b : r;
    return uint32_t(a) << 24 | high << 16 | uint32_t(g) << 8 | low;
}

uint8_t ColorByteFromFloat(float value) {
    float scaled = value * 255.0f;
    // Out-of-range components still wrap into the low byte; values no int can hold are pinned
    // first, since converting them would be undefined.
    if (std::isnan(scaled)) return 0;
    int whole;
    if (scaled >= 2147483648.0f) {
        whole = 2147483647;
    } else if (scaled <= -2147483648.0f) {
        whole = -2147483647 - 1;
    } else {
        whole = static_cast<int>(scaled);
    }
    return static_cast<uint8_t>(static_cast<unsigned>(whole) & 0xFFu);
}

uint32_t ColorFromFloats(float r, float g, float b, float a) {
    return ColorFromBytes(ColorByteFromFloat(r), ColorByteFromFloat(g), ColorByteFromFloat(b), ColorByteFromFloat(a));
}

}  // namespace G
