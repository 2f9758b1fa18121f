// Text window: line list, scroll position, placement of the lines and clipped drawing.
#include "GBTextWindow.h"

#include <algorithm>
#include <cmath>

#include "GTransform.h"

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
    // When all lines fit, excess is 0, so the scroll fraction moves nothing and the newest line
    // ends at y + height.
    float excess = total - height;
    if (excess < 0) excess = 0;
    float bottom = (1.0f - scroll) * excess + height + y;

    *first = *last = count - 1;
    // Once the overlapping run ends, older lines still get their tops but can no longer lower
    // first.
    enum { kBeforeWindow, kInWindow, kPastWindow } phase = kBeforeWindow;
    for (int i = count - 1; i >= 0; --i) {
        float top = bottom - heights[i];
        (*tops)[i] = top;
        // The comparisons are strict, so a line that only touches an edge does not count as
        // visible.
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

namespace G {

TextLine::TextLine(const Text& other) : text(), height(0) {
    text = other.GetContent();
    text.CopyFormat(other);
}

TextWindow::TextWindow(float x, float y, float width, float height, uint32_t maxLines, float fontSize,
                       const std::string& fontName, bool monospace, float advance)
    : m_maxLines(maxLines),
      m_x(x),
      m_y(y),
      m_height(height),
      m_width(width),
      m_fontSize(fontSize),
      m_fontName(fontName),
      m_monospace(monospace ? 1 : 0),
      m_monospaceAdvance(advance),
      m_scroll(1.0f),
      m_firstVisible(0),
      m_lastVisible(0) {}

TextWindow::~TextWindow() {}

void TextWindow::AddLine(const Text& text) {
    m_lines.push_back(TextLine(text));
    TextLine& line = m_lines.back();
    line.text.SetDynamic(true);  // the visible lines are laid out again every frame
    line.text.SetFont(m_fontName);
    line.text.SetSize(m_fontSize);
    line.text.SetMonospace(m_monospace != 0, m_monospaceAdvance);
    // Set before the extent is read, so the measured height counts every wrapped row.
    line.text.SetMaxWidth(static_cast<int>(m_width));
    float left, top, right, bottom;
    line.text.GetExtent(&left, &top, &right, &bottom);
    line.height = bottom - top;
    // The oldest line goes only after the new one is measured; every index shifts down by one, and
    // the Layout below recomputes them.
    if (m_lines.size() > m_maxLines) m_lines.pop_front();
    Layout();
}

void TextWindow::SetScroll(float scroll) {
    // NaN fails both comparisons below, so it is mapped to 1 first.
    if (std::isnan(scroll)) scroll = 1.0f;
    if (scroll < 0.0f) scroll = 0.0f;
    if (scroll > 1.0f) scroll = 1.0f;
    m_scroll = scroll;
    Layout();
}

void TextWindow::Layout() {
    std::vector<float> heights;
    heights.reserve(m_lines.size());
    for (const TextLine& line : m_lines) heights.push_back(line.height);
    std::vector<float> tops;
    int first = 0, last = 0;
    LayoutWindowLines(heights, m_y, m_height, m_scroll, &tops, &first, &last);
    for (size_t i = 0; i < m_lines.size(); ++i) m_lines[i].text.SetPos(m_x, tops[i]);
    m_firstVisible = first;
    m_lastVisible = last;
}

void TextWindow::Draw() {
    if (m_lines.empty()) return;
    // Width and height are rounded to the nearest pixel, so 99.6 becomes 100.
    Begin2D(static_cast<int>(m_x), static_cast<int>(m_y), static_cast<uint32_t>(static_cast<int>(m_width + 0.5f)),
            static_cast<uint32_t>(static_cast<int>(m_height + 0.5f)));
    const int count = static_cast<int>(m_lines.size());
    // Bounded by 0 and by the line count as well as by the last visible index, so the loop stays
    // inside the deque.
    for (int i = std::max(m_firstVisible, 0); i <= m_lastVisible && i < count; ++i) m_lines[i].text.Draw();
}

}  // namespace G
