// Text window: line list, scroll position, placement of the lines and clipped drawing.
#include "GBTextWindow.h"

namespace G {

void LayoutWindowLines(const std::vector<float>& heights, float y, float height, float scroll, std::vector<float>* tops,
                       int* first, int* last) {
    const int count = static_cast<int>(heights.size());
    tops->assign(heights.size(), 0.0f);
    if (count == 0) {
        *first = *last = 0;
        return;
    }
    float total = 0;
    for (float h : heights) total += h;
    float excess = total - height;
    if (excess < 0) excess = 0;
    float bottom = (1.0f - scroll) * excess + height + y;

    *first = *last = count - 1;
    enum { kBeforeWindow, kInWindow, kPastWindow } phase = kBeforeWindow;
    for (int i = count - 1; i >= 0; --i) {
        float top = bottom - heights[i];
        (*tops)[i] = top;
        bool overlaps = bottom > y && top < y + height;
        if (phase == kBeforeWindow && overlaps) {
            *first = *last = i;
            phase = kInWindow;
        } else if (phase == kInWindow) {
            if (overlaps) {
                *first = i;
            } else {
                phase = kPastWindow;
            }
        }
        bottom = top;
    }
}

}  // namespace G
