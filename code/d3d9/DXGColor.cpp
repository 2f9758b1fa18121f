// Direct3D packs colours as D3DCOLOR: alpha, red, green, blue from the high byte down.
#include "GBackEnd.h"

namespace G {
bool PackedColorRedHigh() { return true; }
}  // namespace G
