// Font atlases rasterised through GDI, and the layout, vertices and drawing of G::Text.
#include "GBFont.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>

#include "CMemMan.h"
#include "GDevice.h"
#include "GDraw.h"
#include "GRenderState.h"
#include "GShader.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "MainGame.h"

namespace G {

namespace {

// Entries never move once made: texts keep pointers into the list.
std::list<FontTexture>& FontCache() {
    // Allocated once and never deleted, so the list is not destroyed during static teardown and
    // shutdown callbacks can still reach it; the reference returned is the same on every call.
    static std::list<FontTexture>* cache = new std::list<FontTexture>;
    return *cache;
}

// Made on the first Draw that has content and deleted only by ShutdownShader.
Shader* g_textShader = nullptr;
// The one text Print draws through: made by CreateShared, deleted by the DeleteShared shutdown
// callback.
Text* g_sharedText = nullptr;

// GDI objects of one atlas build, released in reverse order whatever happens.
class GlyphCanvas {
public:
    GlyphCanvas() = default;
    // Copies are forbidden because the destructor releases the handles, and two owners would
    // release them twice.
    GlyphCanvas(const GlyphCanvas&) = delete;
    GlyphCanvas& operator=(const GlyphCanvas&) = delete;
    // The font and bitmap are selected out of the DC before they are deleted, then the DC goes
    // last; any handle that was never made stays null and is skipped.
    ~GlyphCanvas() {
        if (m_dc) {
            if (m_oldFont) SelectObject(m_dc, m_oldFont);
            if (m_oldBitmap) SelectObject(m_dc, m_oldBitmap);
        }
        if (m_bitmap) DeleteObject(m_bitmap);
        if (m_font) DeleteObject(m_font);
        if (m_dc) DeleteDC(m_dc);
    }

    bool MakeFont(const std::string& name, int height) {
        // The request is one less than the entry's height, which is how FontTexture::height ends
        // up as request height plus one.
        m_font = CreateFontA(height - 1, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, name.c_str());
        return m_font != nullptr;
    }

    // Must follow MakeFont, since it selects m_font into the new DC. It builds a cell x cell
    // 32-bit DIB and sets white text on an opaque black background, so a pixel's value is the
    // glyph's grey coverage and zero means unlit.
    bool MakeBitmap(int cell) {
        // The main window's device context only serves as the model for a memory one; tests and
        // early calls have no window yet and use the desktop's.
        HWND window = g_mainWindow ? g_mainWindow : GetDesktopWindow();
        HDC windowDc = GetDC(window);
        m_dc = CreateCompatibleDC(windowDc);
        if (windowDc) ReleaseDC(window, windowDc);
        if (!m_dc) return false;

        BITMAPINFO info;
        memset(&info, 0, sizeof info);
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = cell;
        info.bmiHeader.biHeight = -cell;  // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!m_bitmap || !bits) return false;
        m_pixels = static_cast<uint32_t*>(bits);
        m_cell = cell;
        m_oldBitmap = SelectObject(m_dc, m_bitmap);
        m_oldFont = SelectObject(m_dc, m_font);
        SetBkMode(m_dc, OPAQUE);
        SetBkColor(m_dc, RGB(0, 0, 0));
        SetTextColor(m_dc, RGB(255, 255, 255));
        return true;
    }

    // Clears the cell and draws one glyph with its origin at (x, y); codes 0 to 32 draw blank.
    void DrawGlyph(int glyph, int x, int y) {
        // Wipes the whole cell first so no pixels of the previous glyph survive into this one.
        memset(m_pixels, 0, sizeof(uint32_t) * m_cell * m_cell);
        char c = glyph <= 32 ? ' ' : static_cast<char>(glyph);
        TextOutA(m_dc, x, y, &c, 1);
        GdiFlush();  // GDI may batch the drawing; the bits are read directly
    }

    // Not bounds-checked: x and y must lie in [0, cell).
    uint32_t Pixel(int x, int y) const { return m_pixels[y * m_cell + x]; }

private:
    HDC m_dc = nullptr;
    HFONT m_font = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HGDIOBJ m_oldFont = nullptr;
    uint32_t* m_pixels = nullptr;
    int m_cell = 0;
};

// For each of the 256 codes, draws the glyph at (1, 1) to find its lit columns and width, redraws
// it shifted, and copies its coverage into that code's atlas cell. With cell 20 and lit columns 3
// to 12: left 3, right 7, width 11; monospace shift (7 - 3) / 2 = 2 leaves 5 columns blank on each
// side, and a proportional shift of 1 - 3 = -2 moves the glyph to columns 1 to 10.
void FillAtlas(GlyphCanvas& canvas, int cell, bool monospace, uint8_t* bits, uint32_t pitch, uint32_t bitsPerPixel,
               int* widths) {
    for (int glyph = 0; glyph < 256; ++glyph) {
        canvas.DrawGlyph(glyph, 1, 1);
        // An unlit glyph keeps left and right at cell, so its monospace shift is 0.
        int left = cell, right = cell;
        int lowest = cell, highest = -1;
        for (int y = 0; y < cell; ++y) {
            for (int x = 0; x < cell; ++x) {
                if (canvas.Pixel(x, y) == 0) continue;
                lowest = std::min(lowest, x);
                highest = std::max(highest, x);
            }
        }
        const bool lit = highest >= 0;
        if (lit) {
            left = lowest;
            right = cell - 1 - highest;
        }
        if (glyph == 32) {
            // Space is always unlit, so it gets 30% of the cell instead: 6 texels for cell 20.
            widths[glyph] = static_cast<int>(cell * 0.3);
        } else {
            widths[glyph] = lit ? cell - right - left + 1 : 0;
        }
        // Monospace glyphs are centred in their cell; others start at column 1.
        const int shift = monospace ? (right - left) / 2 : 1 - left;
        canvas.DrawGlyph(glyph, shift + 1, 1);

        // Code 65 goes to column 1, row 4.
        const int column = glyph % 16, row = glyph / 16;
        for (int y = 0; y < cell; ++y) {
            // Rows are stepped by the locked pitch, which may be wider than the texels themselves.
            uint8_t* line = bits + pitch * static_cast<uint32_t>(row * cell + y);
            for (int x = 0; x < cell; ++x) {
                const uint32_t coverage = canvas.Pixel(x, y) & 0xFF;  // blue channel: grey text
                const int texel = column * cell + x;
                if (bitsPerPixel == 32) {
                    // White texel with coverage in the top byte as alpha.
                    reinterpret_cast<uint32_t*>(line)[texel] = coverage << 24 | 0x00FFFFFF;
                } else {
                    // 4-4-4-4 texel: the top nibble is the high nibble of coverage (0xA7 gives
                    // 0xA7FF, alpha 0xA), and the other 12 bits are all set.
                    reinterpret_cast<uint16_t*>(line)[texel] = static_cast<uint16_t>(coverage << 8 | 0x0FFF);
                }
            }
        }
    }
}

}  // namespace

// The cache key is the looked-up name, the height and the monospace flag, not the size itself, and
// the search is linear through the list.
FontTexture* GetFontTexture(const std::string& name, float size, bool monospace) {
    std::string lookupName;
    int cell = 0, height = 0;
    if (!CheckFontRequest(name, size, &lookupName, &cell, &height)) return nullptr;

    static bool registered = false;
    // Registers FreeFontTextures with shutdown once, on the first request that passes the check.
    if (!registered) {
        registered = true;
        AddShutdownCallback(FreeFontTextures);
    }

    for (FontTexture& entry : FontCache()) {
        if (entry.height == height && entry.name == lookupName && (entry.monospace != 0) == monospace) return &entry;
    }

    FontTexture entry;
    entry.name = lookupName;
    entry.height = height;
    entry.monospace = monospace ? 1 : 0;
    memset(entry.widths, 0, sizeof entry.widths);
    // A failed texture creation returns before anything is cached, so the next request with the
    // same key tries again.
    if (!entry.atlas.Create(16 * cell, 16 * cell, TEXTYPE_RGBA, 1, false)) {
        ErrorLog << "Font texture creation failed.\n  -call stack:\n" << GetCallStack() << "\n";
        return nullptr;
    }
    entry.atlas.SetWrap(false, false, true);
    entry.atlas.SetFilter(size >= 32 ? 3 : 1);  // anisotropic for big glyphs, else point

    // On every return from here the canvas destructor releases whatever GDI objects were made.
    GlyphCanvas canvas;
    if (!canvas.MakeFont(lookupName, height)) {
        ErrorLog << "Failed to lead windows font \"" << lookupName << "\".  -call stack:\n" << GetCallStack() << "\n";
        return nullptr;
    }
    if (!canvas.MakeBitmap(cell)) {
        ErrorLog << "Grr... DIB failed to create in font setup.\n";
        return nullptr;
    }
    {
        // Scoped so that the lock is released before the entry is copied into the cache.
        TextureLock lock(&entry.atlas, false, true);
        void* bits = nullptr;
        uint32_t pitch = 0, slicePitch = 0, bitsPerPixel = 0, width = 0, texHeight = 0, depth = 0;
        if (!lock.GetData(&bits, &pitch, &slicePitch, &bitsPerPixel, &width, &texHeight, &depth)) {
            ErrorLog << "Failed to lock font texture.\n";
        } else if (bitsPerPixel != 16 && bitsPerPixel != 32) {
            ErrorLog << "Texture not either 16 or 32 bpp... failing font setup.\n";
        } else if (width < uint32_t(16 * cell) || texHeight < uint32_t(16 * cell)) {
            ErrorLog << "Failed to lock font texture.\n";  // a smaller level 0 could not hold the cells
        } else {
            FillAtlas(canvas, cell, monospace, static_cast<uint8_t*>(bits), pitch, bitsPerPixel, entry.widths);
        }
    }
    // The entry is cached even when locking or the format check failed; its widths then stay zero.
    // The pointer returned is to the list's element, not to the local.
    FontCache().push_back(entry);
    return &FontCache().back();
}

// After this every FontTexture pointer handed out, including a text's m_font, no longer points at
// a cached entry.
void FreeFontTextures() {
    StatLog << "Font textures generated: " << static_cast<int>(FontCache().size()) << "\n\n";
    FontCache().clear();
}

void GlyphAdvance(float* pen, uint8_t glyph, const FontTexture* font, const float* monospaceAdvance,
                  float drawSize) {
    // Wraps the entry's fields for GlyphAdvanceOf; font and monospaceAdvance must both be
    // non-null.
    const GlyphMetrics metrics{font->height, font->monospace != 0, font->widths};
    *pen += GlyphAdvanceOf(metrics, glyph, *monospaceAdvance, drawSize);
}

// ---- G::Text ----

Text::Text() { SetDefaults(); }
Text::Text(int value) : m_content(value) { SetDefaults(); }
Text::Text(unsigned value) : m_content(static_cast<int>(value)) { SetDefaults(); }
Text::Text(float value) : m_content(value) { SetDefaults(); }
Text::Text(const Vary& value) : m_content(value) { SetDefaults(); }
Text::Text(const std::string& value) : m_content(value) { SetDefaults(); }
// A null pointer gives an empty text.
Text::Text(const char* value) : m_content(value ? value : "") { SetDefaults(); }
// Draw size and the dynamic flag come from SetDefaults, not from other. No vertex buffer is
// shared: capacity starts at 0, so the copy's first draw builds its own.
Text::Text(const Text& other) : m_content(other.m_content) {
    SetDefaults();
    CopyFormat(other);
}

Text::~Text() {
    // Only logs; the members are still destroyed as usual.
    if (!IsInitialized()) {
        ErrorLog << "BAD: a G::Text is being destructed, but graphics is not inited...\n"
                 << "  -call stack:\n"
                 << GetCallStack() << "\n";
    }
}

Text& Text::operator=(const Vary& value) {
    m_content = value;
    ReduceRunsForNewContent(&m_runs);
    return *this;
}
// Each of these forwards through the Vary assignment, so all of them reduce the runs the same way.
Text& Text::operator=(int value) { return *this = Vary(value); }
Text& Text::operator=(float value) { return *this = Vary(value); }
Text& Text::operator=(const std::string& value) { return *this = Vary(value); }
Text& Text::operator=(const char* value) { return *this = Vary(value ? value : ""); }

Text& Text::operator=(const Text& other) {
    if (this == &other) return *this;
    m_content = other.m_content;
    CopyFormat(other);
    return *this;
}

Text& Text::operator+=(const Text& other) {
    // Both copies are taken first so that t += t reads the runs and content from before the
    // append. oldLength is where the appended runs begin: "ab" += "cd" starts the other's runs at
    // 2.
    const std::vector<TextColorRun> otherRuns(other.m_runs);  // other may be this text
    const Vary otherContent(other.m_content);
    const uint32_t oldLength = ContentLength();
    m_content += otherContent;
    AppendRuns(&m_runs, oldLength, otherRuns);
    return *this;
}

Text Text::operator+(const Text& other) const {
    // The sum takes this text's format, and the other supplies only content and runs.
    Text sum(*this);
    sum += other;
    return sum;
}

// Drops content and runs; font, size and position stay.
void Text::Clear() {
    m_content = "";
    m_runs.clear();
}

void Text::SetDefaults() {
    m_x = m_y = 0;
    m_maxWidth = 0;
    // Every draw rebuilds the vertices: a dynamic buffer, locked with discard, never waits for the
    // frame that is still drawing the old ones (a managed buffer locked without flags does).
    m_dynamic = 1;
    m_font = nullptr;
    m_fontName.clear();
    m_fontSize = 16;
    m_drawSize = 16;
    m_monospace = 0;
    m_monospaceAdvance = 0.5f;
    // Dirty with an empty name, so the first use asks GetFontTexture and the request check
    // supplies the default font.
    m_fontDirty = 1;
    // Zero capacity makes the first BuildVB that has content create the buffer.
    m_capacity = 0;
    m_vertexCount = 0;
}

void Text::CopyFormat(const Text& other) {
    if (this == &other) return;
    m_font = other.m_font;
    m_monospaceAdvance = other.m_monospaceAdvance;
    m_x = other.m_x;
    m_y = other.m_y;
    m_maxWidth = other.m_maxWidth;
    // The dirty flag travels with the font entry, so a copy of a resolved text uses the same entry
    // without a new lookup.
    m_fontDirty = other.m_fontDirty;
    m_fontName = other.m_fontName;
    m_fontSize = other.m_fontSize;
    m_monospace = other.m_monospace;
    if (!other.m_runs.empty()) {
        m_runs = other.m_runs;
    } else {
        ReduceRunsForNewContent(&m_runs);
    }
}

void Text::SetFont(const std::string& name) {
    m_fontName = name;
    // Names differing only in case therefore share cache entries. The unsigned char cast keeps
    // tolower defined for bytes above 127.
    for (char& c : m_fontName) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    m_fontDirty = 1;
}

void Text::SetSize(float size) {
    m_fontSize = size;
    m_drawSize = size;
    m_fontDirty = 1;
}

void Text::SetMonospace(bool monospace, float advance) {
    m_monospace = monospace ? 1 : 0;
    m_monospaceAdvance = advance;
    m_fontDirty = 1;
}

void Text::SetPos(float x, float y) {
    m_x = x;
    m_y = y;
}

void Text::SetMaxWidth(int pixels) { m_maxWidth = static_cast<float>(pixels); }
void Text::SetDynamic(bool dynamic) { m_dynamic = dynamic ? 1 : 0; }
// Starting the colour at the current length means later appends take it; Print relies on this by
// colouring an empty text before appending.
void Text::SetColor(uint32_t color) { SetRunColor(&m_runs, ContentLength(), color); }
void Text::SetColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { SetColor(ColorFromBytes(r, g, b, a)); }
void Text::SetColor(float r, float g, float b, float a) { SetColor(ColorFromFloats(r, g, b, a)); }

void Text::UpdateFont() {
    // A failed lookup also clears the flag, so it is not retried until a setter marks the font
    // dirty again; m_font then stays null.
    if (!m_fontDirty) return;
    m_fontDirty = 0;
    m_font = GetFontTexture(m_fontName, m_fontSize, m_monospace != 0);
}

LayoutParams Text::Params() const {
    // m_font must be non-null; NextLine, GetExtent and BuildVB check before calling.
    return LayoutParams{{m_font->height, m_font->monospace != 0, m_font->widths}, m_monospaceAdvance, m_drawSize,
                        m_maxWidth};
}

bool Text::NextLine(uint32_t* start, uint32_t* consumed, std::string* line, float* width, bool withColorCodes) {
    UpdateFont();
    // Without a font the rest of the content counts as consumed, so a caller's line loop still
    // ends.
    if (!m_font) {
        const uint32_t length = ContentLength();
        *consumed = *start < length ? length - *start : 0;
        line->clear();
        *width = 0;
        return false;
    }
    return LayoutLine(m_content.GetString(), m_runs, Params(), *start, consumed, line, width, withColorCodes);
}

void Text::GetExtent(float* left, float* top, float* right, float* bottom) {
    UpdateFont();
    *left = m_x;
    *top = m_y;
    if (!m_font) {
        *right = m_x;
        *bottom = m_y;
        return;
    }
    float width = 0, height = 0;
    // Measures from the text's position; the right and bottom edges are the position plus the
    // measured size.
    MeasureLayout(m_content.GetString(), Params(), &width, &height);
    *right = m_x + width;
    *bottom = m_y + height;
}

VertexFormat Text::MakeVertexFormat() {
    return VertexFormat{{VET_FLOAT2, VEU_POSITION}, {VET_COLOR, VEU_COLOR}, {VET_FLOAT2, VEU_TEXCOORD}};
}

// Capacity counts vertices, six per glyph. Ten characters need 60, and the buffer grows to (30 +
// 96) * 2 = 252, which is room for 42 glyphs.
void Text::BuildVB() {
    if (!m_font) {
        m_vertexCount = 0;
        return;
    }
    const uint64_t length = ContentLength();
    // With empty content but an existing buffer it still locks and fills, which sets the vertex
    // count to zero.
    if (length == 0 && m_capacity == 0) {
        m_vertexCount = 0;  // nothing to hold, and no buffer to lock
        return;
    }
    if (6 * length > m_capacity) {
        // Room for the whole content plus 32 more glyphs, so short appends do not regrow it.
        const uint64_t capacity = (3 * length + 96) * 2;
        // The size is computed in 64 bits and limited so that its byte size fits in 31 bits and
        // the narrowing cast below is exact.
        const bool fits = capacity <= 0x7FFFFFFFu / sizeof(TextVertex);
        // A buffer the device refuses is asked for again at every draw, and so at every frame: what it
        // writes goes through the run's repeat limit.
        if (!fits || !m_vb.Create(static_cast<uint32_t>(capacity), MakeVertexFormat(), sizeof(TextVertex),
                                  m_dynamic != 0, true, &RunRepeats())) {
            if (RunRepeats().Admit("Failed to make G::Text's VB..."))
                ErrorLog << "Failed to make G::Text's VB...\n  -call stack:" << GetCallStack() << "\n";
            // A zero capacity makes the next draw try to create the buffer again.
            m_capacity = 0;
            m_vertexCount = 0;
            return;
        }
        m_capacity = static_cast<uint32_t>(capacity);
    }
    VertexBufferLock lock(&m_vb, true, &RunRepeats());
    void* data = nullptr;
    if (!lock.GetData(&data)) {
        if (RunRepeats().Admit("Failed to lock G::Text's VB...")) ErrorLog << "Failed to lock G::Text's VB...\n";
        m_vertexCount = 0;
        return;
    }
    // The fill is given the capacity as its limit and returns how many vertices it wrote.
    m_vertexCount = FillTextVertices(m_content.GetString(), m_runs, Params(), m_x, m_y,
                                     static_cast<TextVertex*>(data), m_capacity);
}

void Text::Draw() {
    if (ContentLength() == 0) return;
    if (!g_textShader) {
        // Vertex stage only: the fixed-function stage samples the atlas.
        g_textShader = new2(G::Shader, G::Shader);
        g_textShader->Load("data\\shaders\\gbfont", "");
    }
    // The font must be resolved before BuildVB, which reads m_font.
    UpdateFont();
    if (!m_font) return;
    BuildVB();
    if (m_vertexCount == 0) return;

    SetCullMode(CULL_NONE);
    m_font->atlas.Set(0);
    m_vb.Set();
    g_textShader->Use();
    // Three vertices per triangle.
    RenderTris(static_cast<int>(m_vertexCount / 3), 0);
}

void Text::Print(const std::string& text, float x, float y, uint32_t color, float size, const std::string& font) {
    if (!g_sharedText) CreateShared();
    Text& shared = *g_sharedText;
    // Clear drops the previous call's runs, so the colour set next starts at 0 and covers
    // everything appended after it.
    shared.Clear();
    shared.SetFont(font);
    shared.SetSize(size);
    shared.SetColor(color);
    shared += Text(text);
    shared.SetPos(x, y);
    shared.Draw();
}

void Text::CreateShared() {
    // The flag keeps DeleteShared from being registered twice if the shared text is deleted and
    // made again.
    static bool registered = false;
    if (g_sharedText) return;
    g_sharedText = new2(G::Text, G::Text);
    g_sharedText->SetDynamic(true);
    if (!registered) {
        registered = true;
        AddShutdownCallback(DeleteShared);
    }
}

void Text::DeleteShared() {
    // Safe to call twice: the pointer is cleared after the delete.
    if (!g_sharedText) return;
    delete2(g_sharedText);
    g_sharedText = nullptr;
}

void Text::ShutdownShader() {
    if (!g_textShader) return;
    delete2(g_textShader);
    g_textShader = nullptr;
}

}  // namespace G
