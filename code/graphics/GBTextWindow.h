// A scrolling window of coloured text lines drawn in a rectangle of the screen.
#pragma once
#include <cstdint>
#include <vector>

namespace G {

// Stacks lines (heights oldest first) upward from the bottom that the scroll fraction gives: at 1
// the newest line ends at y + height, at 0 the oldest starts at y. Writes each line's top and
// the range of lines that overlap the window (first and last index, oldest = 0).
void LayoutWindowLines(const std::vector<float>& heights, float y, float height, float scroll, std::vector<float>* tops,
                       int* first, int* last);

}  // namespace G
