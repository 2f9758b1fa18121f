// Font cell rule, glyph advances, colour runs and line breaking of texts.
#include "GBFontLayout.h"

#include <cmath>

#include "LogFile.h"

namespace G {

bool CheckFontRequest(const std::string& name, float size, std::string* lookupName, int* cell, int* height) {
    // The negated test also refuses a NaN size, which fails every comparison.
    if (!(size >= 2.0f)) {
        ErrorLog << "Requested font size too small.  Must be at least 2.\n  call stack:\n" << GetCallStack() << "\n";
        return false;
    }
    if (name.size() > kMaxFontNameLength) {
        ErrorLog << "Font name too long.  Can be 31 chars max.\n  -call stack:\n" << GetCallStack() << "\n";
        return false;
    }
    *lookupName = name.empty() ? std::string("Ariel") : name;

    // Room for a glyph one and a half times the size; huge sizes only need to reach the top cell.
    double wanted = std::trunc(double(size) * 1.5 + 0.1);
    // The cell side doubles from 16 while twice it still fits the wanted room, up to 64: size 12
    // wants 18 and keeps 16, size 24 wants 36 and gets 32.
    int side = 16;
    while (side < 64 && side * 2 <= wanted) side *= 2;
    *cell = side;
    // Key height is the cell side from size 16 up, otherwise the truncated size but at least 5:
    // size 12 gives 12, size 3 gives 5.
    int keyHeight = side;
    if (size < 16.0f) keyHeight = static_cast<int>(size);
    if (keyHeight < 5) keyHeight = 5;
    *height = keyHeight;
    return true;
}

// Proportional advances are texel width over key height times draw size: width 8, height 16 and
// draw size 20 give 10.
float GlyphAdvanceOf(const GlyphMetrics& metrics, unsigned char glyph, float monospaceAdvance, float drawSize) {
    if (metrics.monospace) return monospaceAdvance * drawSize;
    return float(metrics.widths[glyph]) / float(metrics.height) * drawSize;
}

void AppendColorCode(std::string* line, uint32_t color) {
    // Alpha first, then the packed colour's bytes from the low one up, so decoding is order-neutral.
    line->push_back(kColorCodeByte);
    line->push_back(static_cast<char>(color >> 24));
    line->push_back(static_cast<char>(color));
    line->push_back(static_cast<char>(color >> 8));
    line->push_back(static_cast<char>(color >> 16));
}

// Inverse of AppendColorCode, so 0x80112233, written as bytes 80 33 22 11, reads back unchanged;
// fails with color untouched when fewer than five bytes remain from pos.
bool ReadColorCode(const std::string& line, size_t pos, uint32_t* color) {
    if (pos + kColorCodeSize > line.size()) return false;
    auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(line[pos + i])); };
    *color = byte(1) << 24 | byte(4) << 16 | byte(3) << 8 | byte(2);
    return true;
}

// Returns true while text follows the line; consumed counts the content bytes used, a newline
// included. Bytes below 32 other than newline are skipped, so a marker byte in line is always a
// colour code.
bool LayoutLine(const std::string& text, const std::vector<TextColorRun>& runs, const LayoutParams& params,
                uint32_t start, uint32_t* consumed, std::string* line, float* width, bool withColorCodes) {
    line->clear();
    const uint32_t length = static_cast<uint32_t>(text.size());
    if (start >= length) {
        *consumed = 0;
        *width = 0;
        return false;
    }
    size_t run = 0;
    while (run < runs.size() && runs[run].position < start) ++run;

    uint32_t pos = start;
    float pen = 0;
    float takenWidth = 0;
    uint32_t glyphsTaken = 0;
    bool haveSpace = false;
    size_t spaceLineEnd = 0;
    uint32_t spaceContentEnd = 0;
    for (;;) {
        if (withColorCodes) {
            // Codes appended where the line then breaks are emitted again by the next call, which
            // searches runs from its own start.
            for (; run < runs.size() && runs[run].position == pos; ++run) AppendColorCode(line, runs[run].color);
        }
        if (pos >= length) {
            *consumed = length - start;
            *width = pen;
            return false;
        }
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c >= 32) {
            pen += GlyphAdvanceOf(params.metrics, c, params.monospaceAdvance, params.drawSize);
            // The first glyph of a line is taken even when it alone overflows, so every line
            // consumes at least one character.
            if (params.wrapWidth != 0 && pen >= params.wrapWidth && glyphsTaken > 0) break;
            line->push_back(static_cast<char>(c));
            takenWidth = pen;
            ++glyphsTaken;
            ++pos;
            if (c == ' ') {
                haveSpace = true;
                spaceLineEnd = line->size();
                spaceContentEnd = pos;
            }
        } else if (c == '\n') {
            ++pos;
            *consumed = pos - start;
            *width = pen;
            // A text ending in a newline makes no empty last line: "ab" and a newline give
            // consumed 3 and false.
            return pos < length;
        } else {
            ++pos;
        }
    }
    // "ab cd" breaking at d keeps "ab " and consumes 3; without a space the line ends before the
    // overflowing glyph.
    if (haveSpace) {
        line->resize(spaceLineEnd);
        *consumed = spaceContentEnd - start;
    } else {
        *consumed = pos - start;
    }
    // Only a glyph taken against the wrap rule can reach past the wrap width.
    *width = takenWidth > params.wrapWidth ? takenWidth : params.wrapWidth;
    return true;
}

// A line adds one draw size of height if it has glyphs or more text follows, so an empty text is 0
// high and a, newline, newline, b is three lines high.
void MeasureLayout(const std::string& text, const LayoutParams& params, float* width, float* height) {
    static const std::vector<TextColorRun> kNoRuns;
    std::string line;
    uint32_t start = 0;
    float widest = 0, total = 0;
    bool more;
    do {
        uint32_t consumed = 0;
        float lineWidth = 0;
        more = LayoutLine(text, kNoRuns, params, start, &consumed, &line, &lineWidth, false);
        if (more || !line.empty()) total += params.drawSize;
        if (lineWidth > widest) widest = lineWidth;
        start += consumed;
    } while (more);
    *width = widest;
    *height = total;
}

// Cells form a 16 by 16 grid, column from the glyph's low four bits and row from the high four:
// glyph 65 starts at u 1/16, v 4/16.
void WriteGlyphQuad(TextVertex* out, unsigned char glyph, float x, float y, float size, uint32_t color) {
    const float step = 1.0f / 16.0f;
    const float cu = float(glyph % 16) / 16.0f;
    const float cv = float(glyph / 16) / 16.0f;
    const TextVertex topLeft{x, y, color, cu, cv};
    const TextVertex topRight{x + size, y, color, cu + step, cv};
    const TextVertex bottomLeft{x, y + size, color, cu, cv + step};
    const TextVertex bottomRight{x + size, y + size, color, cu + step, cv + step};
    out[0] = topLeft;
    out[1] = topRight;
    out[2] = bottomLeft;
    out[3] = bottomLeft;
    out[4] = topRight;
    out[5] = bottomRight;
}

// A code's colour lasts into later lines, since color lives outside the line loop.
uint32_t FillTextVertices(const std::string& text, const std::vector<TextColorRun>& runs, const LayoutParams& params,
                          float x, float y, TextVertex* out, uint32_t capacity) {
    // The small nudge keeps quad edges off exact pixel boundaries, where the fill rule could drop a column.
    float penY = y + 0.005f;
    uint32_t color = kDefaultTextColor;
    uint32_t start = 0;
    uint32_t count = 0;
    std::string line;
    bool more;
    do {
        uint32_t consumed = 0;
        float width = 0;
        more = LayoutLine(text, runs, params, start, &consumed, &line, &width, true);
        start += consumed;
        float penX = x + 0.005f;
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == kColorCodeByte) {
                ReadColorCode(line, i, &color);
                // Skips the four colour bytes; the loop's increment passes the last one.
                i += kColorCodeSize - 1;
                continue;
            }
            unsigned char glyph = static_cast<unsigned char>(line[i]);
            // Glyphs past capacity write nothing but still move the pen, so the count stays a
            // multiple of six.
            if (count + 6 <= capacity) {
                WriteGlyphQuad(out + count, glyph, penX, penY, params.drawSize, color);
                count += 6;
            }
            penX += GlyphAdvanceOf(params.metrics, glyph, params.monospaceAdvance, params.drawSize);
        }
        // One draw size per line, the same line height MeasureLayout counts.
        penY += params.drawSize;
    } while (more);
    return count;
}

// Runs {0:A, 5:B} with SetRunColor(5, C) give {0:A, 5:C}; a colour set at 0 drops every run.
void SetRunColor(std::vector<TextColorRun>* runs, uint32_t contentLength, uint32_t color) {
    if (contentLength == 0) {
        runs->clear();
    } else if (!runs->empty() && runs->back().position == contentLength) {
        runs->pop_back();
    }
    runs->push_back({contentLength, color});
}

void AppendRuns(std::vector<TextColorRun>* runs, uint32_t oldLength, const std::vector<TextColorRun>& other) {
    const std::vector<TextColorRun> added(other);  // the other list may be this one
    // {0:A, 4:B} with other {0:C, 2:D} appended at 4 gives {0:A, 4:C, 6:D}; the old run at the
    // join stays if other has no run at 0.
    if (!runs->empty() && runs->back().position == oldLength && !added.empty() && added.front().position == 0) {
        runs->pop_back();
    }
    for (const TextColorRun& r : added) runs->push_back({r.position + oldLength, r.color});
}

void ReduceRunsForNewContent(std::vector<TextColorRun>* runs) {
    // Later runs pointed into the old content.
    if (!runs->empty() && runs->front().position == 0) {
        runs->resize(1);
    } else {
        runs->clear();
    }
}

}  // namespace G
