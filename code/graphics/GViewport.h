// The viewport record of the graphics interface: a rectangle of the back buffer, depth 0 to 1.
#pragma once

namespace G {

// Pixels, origin at the top left of the back buffer.
struct Viewport {
    int x;
    int y;
    int width;
    int height;
};

}  // namespace G
