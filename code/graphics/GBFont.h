// Fonts and text: the cache of GDI-rasterised glyph atlases and G::Text, drawable coloured text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "GBColor.h"
#include "GBFontLayout.h"
#include "GTexture.h"
#include "GVertexBuffer.h"
#include "Vary.h"

namespace G {

class Shader;

// One cached atlas: 16 x 16 cells, glyph code c in column c mod 16, row c div 16; white texels
// whose alpha is the glyph's coverage.
struct FontTexture {
    Texture atlas;
    std::string name;  // as looked up, after the empty-name default
    int height;        // GDI request height plus one: the cache key and the divisor of the widths
    uint8_t monospace;
    int widths[256];  // measured advances in atlas texels; zero when the atlas could not be filled
};

// The cached atlas of a font, made on first use; null (logged) when it cannot be made.
FontTexture* GetFontTexture(const std::string& name, float size, bool monospace);
// Shut-down callback: reports the number of atlases made and releases them all.
void FreeFontTextures();
// Pen advance of one glyph of a text drawn with the entry at the given size.
void GlyphAdvance(float* pen, uint8_t glyph, const FontTexture* font, const float* monospaceAdvance,
                  float drawSize);

class Text {
public:
    Text();
    Text(int value);
    Text(unsigned value);
    Text(float value);
    Text(const Vary& value);
    Text(const std::string& value);
    Text(const char* value);
    Text(const Text& other);
    ~Text();

    // Content assignments keep a colour that starts at position 0 and drop every other run.
    Text& operator=(const Vary& value);
    Text& operator=(int value);
    Text& operator=(float value);
    Text& operator=(const std::string& value);
    Text& operator=(const char* value);
    // Content, then the other's format.
    Text& operator=(const Text& other);
    Text& operator+=(const Text& other);
    Text operator+(const Text& other) const;

    void Clear();
    void SetDefaults();
    // Font entry, advance, position, wrap width, font name, size and flags (not the draw size or
    // the dynamic flag), then the other's runs, or this text's own reduced as by new content.
    void CopyFormat(const Text& other);

    void SetFont(const std::string& name);  // stored in lower case
    void SetSize(float size);               // font size and draw size
    void SetMonospace(bool monospace, float advance);
    void SetPos(float x, float y);
    void SetMaxWidth(int pixels);  // 0: no wrapping
    // On by default: Draw rewrites the vertex buffer every time, and a dynamic one is locked
    // with discard instead of waiting for the frame that still draws the old vertices.
    void SetDynamic(bool dynamic);
    // The colour from the current end of the content on.
    void SetColor(uint32_t color);
    void SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    void SetColor(float r, float g, float b, float a);

    void UpdateFont();
    // Lays out one line from *start (the caller moves start on by *consumed); true when
    // another line follows.
    bool NextLine(uint32_t* start, uint32_t* consumed, std::string* line, float* width, bool withColorCodes);
    void GetExtent(float* left, float* top, float* right, float* bottom);
    void BuildVB();
    // Draws at the text's position; projection, blending and depth state are the caller's.
    void Draw();

    // Draws through one shared text; no colour runs but the one given.
    static void Print(const std::string& text, float x, float y, uint32_t color, float size, const std::string& font);
    static void CreateShared();
    static void DeleteShared();
    // Deletes the text shader; the program entry calls it at exit.
    static void ShutdownShader();
    static VertexFormat MakeVertexFormat();

    const Vary& GetContent() const { return m_content; }
    const std::string& GetString() const { return m_content.GetString(); }
    const std::vector<TextColorRun>& GetRuns() const { return m_runs; }
    FontTexture* GetFontEntry() const { return m_font; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetMaxWidth() const { return m_maxWidth; }
    float GetFontSize() const { return m_fontSize; }
    float GetDrawSize() const { return m_drawSize; }
    const std::string& GetFontName() const { return m_fontName; }
    uint32_t GetVertexCount() const { return m_vertexCount; }

private:
    uint32_t ContentLength() const { return static_cast<uint32_t>(m_content.GetString().size()); }
    LayoutParams Params() const;

    Vary m_content;
    float m_monospaceAdvance;
    float m_x, m_y;
    float m_maxWidth;
    uint8_t m_dynamic;
    FontTexture* m_font;
    std::string m_fontName;
    float m_fontSize;
    uint8_t m_monospace;
    float m_drawSize;
    uint8_t m_fontDirty;
    VertexBuffer m_vb;
    uint32_t m_capacity;
    uint32_t m_vertexCount;
    std::vector<TextColorRun> m_runs;
};

}  // namespace G
