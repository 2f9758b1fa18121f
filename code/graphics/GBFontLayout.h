// Rules of text layout that need no device: font cells, glyph advances, colour runs, line breaking.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace G {

// The packed colour that applies from content position `position` onward.
struct TextColorRun {
    uint32_t position;
    uint32_t color;
};

const uint32_t kDefaultTextColor = 0xFFDDDDDD;
// A laid-out line carries colour changes as this byte followed by four bytes of the packed colour.
const char kColorCodeByte = 0x01;
const size_t kColorCodeSize = 5;
const size_t kMaxFontNameLength = 31;

// Checks a font request and gives the name it is cached under, the atlas cell side (16, 32 or 64
// texels) and the key height; logs the refusal and gives false for a size below 2 or a long name.
bool CheckFontRequest(const std::string& name, float size, std::string* lookupName, int* cell, int* height);

// What a laid-out text needs from its font: the key height and the measured glyph widths.
struct GlyphMetrics {
    int height;
    bool monospace;
    const int* widths;  // 256 advances in atlas texels
};

struct LayoutParams {
    GlyphMetrics metrics;
    float monospaceAdvance;  // fraction of the draw size, used only by monospace fonts
    float drawSize;
    float wrapWidth;  // 0: no wrapping
};

float GlyphAdvanceOf(const GlyphMetrics& metrics, unsigned char glyph, float monospaceAdvance, float drawSize);

// Lays out one line from content position `start`; see G::Text::NextLine.
bool LayoutLine(const std::string& text, const std::vector<TextColorRun>& runs, const LayoutParams& params,
                uint32_t start, uint32_t* consumed, std::string* line, float* width, bool withColorCodes);
// Widest line and total height of the laid-out text.
void MeasureLayout(const std::string& text, const LayoutParams& params, float* width, float* height);

void AppendColorCode(std::string* line, uint32_t color);
// Reads the colour of the code starting at `pos`; false when the bytes after it are missing.
bool ReadColorCode(const std::string& line, size_t pos, uint32_t* color);

// The text's vertex: 20 bytes, position, packed colour, atlas coordinate.
struct TextVertex {
    float x, y;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(TextVertex) == 20, "text vertices are 20 bytes");

// Six vertices (two triangles) of the square quad of glyph g with its top-left corner at (x, y).
void WriteGlyphQuad(TextVertex* out, unsigned char glyph, float x, float y, float size, uint32_t color);
// Vertices of the whole laid-out text with its top-left corner at (x, y); writes at most
// `capacity` vertices and gives the count written.
uint32_t FillTextVertices(const std::string& text, const std::vector<TextColorRun>& runs, const LayoutParams& params,
                          float x, float y, TextVertex* out, uint32_t capacity);

// Colour from the content's current end on: replaces a run already at that end.
void SetRunColor(std::vector<TextColorRun>* runs, uint32_t contentLength, uint32_t color);
// Runs of text appended at `oldLength`; a run at the join that the appended text overrides goes.
void AppendRuns(std::vector<TextColorRun>* runs, uint32_t oldLength, const std::vector<TextColorRun>& other);
// New content keeps only a colour that starts at position 0.
void ReduceRunsForNewContent(std::vector<TextColorRun>* runs);

}  // namespace G
