// OpenGL reads packed vertex colours as the bytes red, green, blue, alpha: red in the low byte.
#include "GBColor.h"

namespace G {
bool PackedColorRedHigh() { return false; }
}  // namespace G
