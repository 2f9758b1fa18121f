// A scrolling window of coloured text lines drawn in a rectangle of the screen.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "GBFont.h"

namespace G {

// Stacks lines (heights oldest first) upward from the bottom that the scroll fraction gives: at 1
// the newest line ends at y + height, at 0 the oldest starts at y. Writes each line's top and
// the range of lines that overlap the window (first and last index, oldest = 0).
void LayoutWindowLines(const std::vector<float>& heights, float y, float height, float scroll, std::vector<float>* tops,
                       int* first, int* last);

// One line of a window: its text and the height of its laid-out rows in pixels.
struct TextLine {
    Text text;
    float height;

    explicit TextLine(const Text& other);
    TextLine(const TextLine& other) = default;
};

class TextWindow {
public:
    TextWindow(float x, float y, float width, float height, uint32_t maxLines, float fontSize = 16,
               const std::string& fontName = std::string(), bool monospace = false, float advance = 0.5f);
    ~TextWindow();
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    // Appends a copy as the newest line, in the window's font and wrapped to its width; the
    // oldest line goes when there are more than the maximum.
    void AddLine(const Text& text);
    // Clamped to 0..1; 1 shows the newest line at the bottom edge, 0 the oldest at the top.
    void SetScroll(float scroll);
    float GetScroll() const { return m_scroll; }
    // Draws the visible lines, clipped to the window's rectangle.
    void Draw();
    void Layout();

    const std::deque<TextLine>& GetLines() const { return m_lines; }
    int GetFirstVisible() const { return m_firstVisible; }
    int GetLastVisible() const { return m_lastVisible; }

private:
    std::deque<TextLine> m_lines;
    uint32_t m_maxLines;
    float m_x, m_y;
    float m_height, m_width;
    float m_fontSize;
    std::string m_fontName;
    uint8_t m_monospace;
    float m_monospaceAdvance;
    float m_scroll;
    int32_t m_firstVisible, m_lastVisible;
};

}  // namespace G
