// Textures from shapes: a dream's floor and wall shapes resampled through the palette into the
// square floor and upright wall textures of the 3D view.
#include "QuorGfxLoader.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "CMemMan.h"
#include "CProfiler.h"
#include "LogFile.h"
#include "LogRepeats.h"
#include "QuorRenderer.h"
#include "Utilities.h"

namespace QUOR {

namespace {

const int kFloorSide = 64;
const int kWallWidth = 64;
const int kWallHeight = 128;
const uint8_t kWallCleanValue = 206;
// Junction slots of the wall list's positions 1 to 6: wall value 1 and 3 (A, B) are 9 and 6, value 2 is 8 and 4.
const int kJunctionSlots[6] = {9, 6, 8, 4, 9, 6};
// Empty slots that stand for a missing "wall.qs2" and a missing "wall_k.qs2".
const size_t kMissingWallSlots = 48;
const size_t kMissingWallKSlots = 18;

// One colour as four floats (blue, green, red, unused: the byte order of an A8R8G8B8 texel), so that
// a sample weighs every channel at once: GCC's vector extension becomes SSE in the x64 programs and
// plain x87 code in the x87 one. Element alignment is enough: the x87 program's stack is not 16-byte
// aligned.
typedef float Color4 __attribute__((vector_size(16), aligned(4)));
typedef int32_t Int4 __attribute__((vector_size(16), aligned(4)));
typedef uint8_t Byte4 __attribute__((vector_size(4), aligned(1)));

// The palette as floats, taken once per conversion.
struct FloatPalette {
    Color4 bgr[256];
    FloatPalette() {
        for (int i = 0; i < 256; ++i)
            bgr[i] = Color4{float(PcxPalette[i].blue), float(PcxPalette[i].green), float(PcxPalette[i].red), 0.0f};
    }
};

// The shape files of a dream's floors and walls, in the order LoadDreamShapes reads them: the two
// floor archives, the junction archive (in the working folder, not the dream's) and the eight
// wall archives.
std::vector<std::string> DreamShapeFiles(const std::string& folder) {
    std::vector<std::string> files = {folder + "floors.qs2", folder + "floore.qs2", "junction.qs2",
                                      folder + "wall.qs2"};
    for (int k = 1; k < 8; ++k) files.push_back(folder + "wall_" + std::to_string(k) + ".qs2");
    return files;
}

// What the renderers' floor and wall textures were made from: the folder, the size and write time
// of every file its shapes may come from (0 for a missing one), the palette, and the renderers'
// texture generation right after they took them. Equal sources make equal textures.
struct TextureSource {
    // In lower case: Windows names folders case-blind, so "vtrl_tmp\CS1\" is the folder of
    // "vtrl_tmp\cs1\". The folders are the default one and those of dream ids, which are ASCII.
    std::string folder;
    std::vector<uint64_t> stamps;  // size and write time of each file, in turn
    PaletteColor palette[256];
    uint32_t texturesGeneration = 0;

    bool operator==(const TextureSource& other) const {
        return folder == other.folder && stamps == other.stamps &&
               memcmp(palette, other.palette, sizeof palette) == 0 && texturesGeneration == other.texturesGeneration;
    }
};

TextureSource CurrentTextureSource(const std::string& folder) {
    TextureSource source;
    source.folder = ToLower(folder);
    for (const std::string& archive : DreamShapeFiles(folder)) {
        for (const std::string& path : ShapeSet::FilesOf(archive)) {
            WIN32_FILE_ATTRIBUTE_DATA data;
            if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) memset(&data, 0, sizeof data);
            source.stamps.push_back((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
            source.stamps.push_back((uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                                    data.ftLastWriteTime.dwLowDateTime);
        }
    }
    memcpy(source.palette, PcxPalette, sizeof source.palette);
    return source;
}

// The source of the textures the renderers hold, when LoadDreamFloorsAndWalls made them.
std::optional<TextureSource> g_texturesSource;

// The floor mapping's rotation by pi/4 and its scale 1 / (sqrt 2 x 1.025).
constexpr float kCosQuarter = 0.707106781f;
constexpr float kSinQuarter = 0.707106781f;
constexpr float kFloorScale = 1.0f / (1.41421356f * 1.025f);

inline int FloorToInt(float value) {
    int truncated = static_cast<int>(value);
    return value < static_cast<float>(truncated) ? truncated - 1 : truncated;
}

// Sample position along one axis: index of the first of two pixels and its weight. The edge rule is
// the game's: past the low edge the second pixel takes all the weight.
void Axis(float position, int size, int& index, float& weight) {
    index = FloorToInt(position);
    weight = 1.0f - (position - static_cast<float>(index));
    if (index > size - 2) {
        index = size - 2;
        weight = 1.0f;
    }
    if (index < 0) {
        index = 0;
        weight = 0.0f;
    }
}

enum MappingKind { FLOOR_MAPPING, WALL_B_MAPPING, WALL_A_MAPPING };

// Where every texel of a texture samples a shape of one size: the first of its four pixels (ix, iy)
// as an offset into the shape's rows laid end to end, and the weights of column ix and of row iy.
// Every shape of that size and mapping shares it.
struct SampleMap {
    MappingKind kind = FLOOR_MAPPING;
    int width = 0, height = 0;
    int shapeWidth = 0, shapeHeight = 0;
    struct Texel {
        int32_t first;
        float wx;
        float wy;
    };
    std::vector<Texel> texels;

    bool Fits(MappingKind k, int w, int h, int sw, int sh) const {
        return kind == k && width == w && height == h && shapeWidth == sw && shapeHeight == sh && !texels.empty();
    }

    void Build(MappingKind k, int w, int h, int sw, int sh) {
        kind = k;
        width = w;
        height = h;
        shapeWidth = sw;
        shapeHeight = sh;
        texels.resize(static_cast<size_t>(w) * h);
        const float fw = static_cast<float>(sw), fh = static_cast<float>(sh);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // u = x / width and v = y / height, with no half-texel offset.
                const float u = static_cast<float>(x) / static_cast<float>(w);
                const float v = static_cast<float>(y) / static_cast<float>(h);
                float su, sv;
                if (k == FLOOR_MAPPING)
                    FloorTileTexCoord(u, v, &su, &sv);
                else
                    WallTileTexCoord(u, v, &su, &sv, k == WALL_A_MAPPING);
                int ix, iy;
                float wx, wy;
                Axis(su * fw - 0.5f, sw, ix, wx);
                Axis(sv * fh - 0.5f, sh, iy, wy);
                texels[static_cast<size_t>(y) * w + x] = Texel{iy * sw + ix, wx, wy};
            }
        }
    }
};

// The colour of four pixels with their weights; pixels of the transparent value do not count. (The
// colour is passed back through a reference: a vector return value would change the x87 program's ABI.)
inline void Blend(const Color4* palette, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3, float wx, float wy,
                  uint8_t clear, Color4& colour) {
    const float weight[4] = {wx * wy, (1.0f - wx) * wy, wx * (1.0f - wy), (1.0f - wx) * (1.0f - wy)};
    // All four count: their weights add up to 1.
    if (p0 != clear && p1 != clear && p2 != clear && p3 != clear) {
        colour = palette[p0] * weight[0] + palette[p1] * weight[1] + palette[p2] * weight[2] + palette[p3] * weight[3];
        return;
    }
    const float w0 = p0 != clear ? weight[0] : 0.0f, w1 = p1 != clear ? weight[1] : 0.0f;
    const float w2 = p2 != clear ? weight[2] : 0.0f, w3 = p3 != clear ? weight[3] : 0.0f;
    const float total = w0 + w1 + w2 + w3;
    // Only pixels of weight 0 left (at a clamped edge), or none: black.
    if (total > 0.0f)
        colour = (palette[p0] * w0 + palette[p1] * w1 + palette[p2] * w2 + palette[p3] * w3) / total;
    else
        colour = Color4{0.0f, 0.0f, 0.0f, 0.0f};
}

// Pixels of value 206 with at least two transparent 4-neighbours become transparent, in place: a
// pixel cleared earlier in the pass counts for the pixels after it.
void CleanWallPixels(uint8_t* pixels, int width, int height, uint8_t clear) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * width;
        for (uint8_t* at = row; (at = static_cast<uint8_t*>(memchr(at, kWallCleanValue, row + width - at))); ++at) {
            const int x = static_cast<int>(at - row);
            const int clearNeighbours = (x > 0 && at[-1] == clear) + (y > 0 && at[-width] == clear) +
                                        (x + 1 < width && at[1] == clear) + (y + 1 < height && at[width] == clear);
            if (clearNeighbours >= 2) *at = clear;
        }
    }
}

// The texels of one sample map from a shape laid end to end; walls take alpha 0 where the fourth
// pixel is transparent, floors are opaque. Channels are truncated; 16-bit texels take them times 1/16.
template <bool kWall, bool k32Bits>
void FillTexels(const SampleMap& map, const uint8_t* pixels, uint8_t clear, const Color4* palette, uint8_t* bits,
                uint32_t pitch) {
    const int shapeWidth = map.shapeWidth, width = map.width, height = map.height;
    const SampleMap::Texel* texel = map.texels.data();
    for (int y = 0; y < height; ++y) {
        uint8_t* row = bits + static_cast<size_t>(pitch) * y;
        for (int x = 0; x < width; ++x, ++texel) {
            const uint8_t* p = pixels + texel->first;
            const uint8_t p0 = p[0], p1 = p[1], p2 = p[shapeWidth], p3 = p[shapeWidth + 1];
            Color4 colour;
            Blend(palette, p0, p1, p2, p3, texel->wx, texel->wy, clear, colour);
            const bool opaque = !kWall || p3 != clear;
            if (k32Bits) {
                // Blue, green and red as the texel's low three bytes.
                const Byte4 bytes = __builtin_convertvector(__builtin_convertvector(colour, Int4), Byte4);
                uint32_t value;
                memcpy(&value, &bytes, 4);
                value = (value & 0xFFFFFFu) | (opaque ? 0xFF000000u : 0u);
                memcpy(row + 4 * x, &value, 4);
            } else {
                const Int4 c = __builtin_convertvector(colour * 0.0625f, Int4);
                const uint16_t value = static_cast<uint16_t>((opaque ? 0xF000u : 0u) | (uint32_t(c[2]) << 8) |
                                                             (uint32_t(c[1]) << 4) | uint32_t(c[0]));
                memcpy(row + 2 * x, &value, 2);
            }
        }
    }
}

// Walls are cleaned up on the way: on the copy of the shape laid end to end.
void Fill(const SampleMap& map, const ShapeImage& shape, const FloatPalette& palette, std::vector<uint8_t>& pixels,
          void* bits, uint32_t pitch, uint32_t bitsPerPixel) {
    pixels.resize(static_cast<size_t>(map.shapeWidth) * map.shapeHeight);
    for (int row = 0; row < map.shapeHeight; ++row)
        memcpy(&pixels[static_cast<size_t>(row) * map.shapeWidth], shape.rows[row].data(), map.shapeWidth);
    uint8_t* const out = static_cast<uint8_t*>(bits);
    const bool wall = map.kind != FLOOR_MAPPING;
    if (wall) CleanWallPixels(pixels.data(), map.shapeWidth, map.shapeHeight, shape.transparent);
    if (bitsPerPixel == 32) {
        if (wall)
            FillTexels<true, true>(map, pixels.data(), shape.transparent, palette.bgr, out, pitch);
        else
            FillTexels<false, true>(map, pixels.data(), shape.transparent, palette.bgr, out, pitch);
    } else {
        if (wall)
            FillTexels<true, false>(map, pixels.data(), shape.transparent, palette.bgr, out, pitch);
        else
            FillTexels<false, false>(map, pixels.data(), shape.transparent, palette.bgr, out, pitch);
    }
}

struct Conversion {
    bool wall;
    int width;
    int height;
};

bool Generate(const ShapeList& shapes, std::vector<G::Texture>& out, const Conversion& conversion) {
    ProfileScope scope("Generate textures from quor graphics");
    out.clear();
    out.reserve(shapes.size());
    ShapeTexelWriter writer;
    for (size_t position = 0; position < shapes.size(); ++position) {
        const ShapeImage* shape = shapes[position];
        if (!shape || shape->Width() < 2 || shape->Height() < 2) {
            out.emplace_back();
            continue;
        }
        G::Texture texture;
        if (!texture.Create(conversion.width, conversion.height, G::TEXTYPE_RGBA, 1, true)) {
            ErrorLog << "Texture create failed while doing floor tile conversion.\n";
            return false;
        }
        texture.SetWrap(false, false, true);
        {
            G::TextureLock lock(&texture, false, true);
            void* bits = nullptr;
            uint32_t pitch = 0, slicePitch = 0, bitsPerPixel = 0, width = 0, height = 0, depth = 0;
            if (!lock.GetData(&bits, &pitch, &slicePitch, &bitsPerPixel, &width, &height, &depth) || !bits ||
                width < static_cast<uint32_t>(conversion.width) || height < static_cast<uint32_t>(conversion.height)) {
                ErrorLog << "Lock on newly created texture failed while floor tile conversion.\n";
                return false;
            }
            if (conversion.wall) {
                // Odd positions of the wall list are A sides.
                writer.WriteWall(*shape, (position & 1) != 0, conversion.width, conversion.height, bits, pitch,
                                 bitsPerPixel);
            } else {
                writer.WriteFloor(*shape, conversion.width, conversion.height, bits, pitch, bitsPerPixel);
            }
        }
        out.push_back(texture);
    }
    return true;
}

ShapeList FirstSlots(const std::vector<ShapeImage*>& slots, size_t count) {
    return ShapeList(slots.begin(), slots.begin() + std::min(count, slots.size()));
}

}  // namespace

// The palette of the moment: a later palette change leaves the textures made as they are.
struct ShapeTexelWriter::State {
    FloatPalette palette;
    SampleMap maps[3];  // by MappingKind
    std::vector<uint8_t> pixels;

    // Made anew only when the shape's size or the texture's differs from the last one's of that mapping.
    const SampleMap& MapFor(MappingKind kind, int width, int height, const ShapeImage& shape) {
        SampleMap& map = maps[kind];
        if (!map.Fits(kind, width, height, shape.Width(), shape.Height()))
            map.Build(kind, width, height, shape.Width(), shape.Height());
        return map;
    }
};

ShapeTexelWriter::ShapeTexelWriter() : m_state(new2(State, State())) {}

ShapeTexelWriter::~ShapeTexelWriter() { delete2(m_state); }

void ShapeTexelWriter::WriteFloor(const ShapeImage& shape, int width, int height, void* bits, uint32_t pitch,
                                  uint32_t bitsPerPixel) {
    Fill(m_state->MapFor(FLOOR_MAPPING, width, height, shape), shape, m_state->palette, m_state->pixels, bits, pitch,
         bitsPerPixel);
}

void ShapeTexelWriter::WriteWall(const ShapeImage& shape, bool odd, int width, int height, void* bits, uint32_t pitch,
                                 uint32_t bitsPerPixel) {
    Fill(m_state->MapFor(odd ? WALL_A_MAPPING : WALL_B_MAPPING, width, height, shape), shape, m_state->palette,
         m_state->pixels, bits, pitch, bitsPerPixel);
}

void FillFloorTexels(const ShapeImage& shape, int width, int height, void* bits, uint32_t pitch,
                     uint32_t bitsPerPixel) {
    ShapeTexelWriter().WriteFloor(shape, width, height, bits, pitch, bitsPerPixel);
}

void FillWallTexels(const ShapeImage& shape, bool odd, int width, int height, void* bits, uint32_t pitch,
                    uint32_t bitsPerPixel) {
    ShapeTexelWriter().WriteWall(shape, odd, width, height, bits, pitch, bitsPerPixel);
}

void CleanWallShape(ShapeImage& shape) {
    const int width = shape.Width(), height = shape.Height();
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) memcpy(&pixels[static_cast<size_t>(y) * width], shape.rows[y].data(), width);
    CleanWallPixels(pixels.data(), width, height, shape.transparent);
    for (int y = 0; y < height; ++y) memcpy(shape.rows[y].data(), &pixels[static_cast<size_t>(y) * width], width);
}

bool GenerateFloorTextures(const ShapeList& shapes, std::vector<G::Texture>& out, int width, int height) {
    return Generate(shapes, out, Conversion{false, width, height});
}

bool GenerateWallTextures(const ShapeList& shapes, std::vector<G::Texture>& out, int width, int height) {
    return Generate(shapes, out, Conversion{true, width, height});
}

void LoadDreamShapes(const std::string& folder, DreamShapes& shapes, LogRepeats* repeats) {
    const std::vector<std::string> files = DreamShapeFiles(folder);
    shapes.floors.Load(files[0], repeats);
    shapes.floors.LoadQS2(files[1], 500, repeats);

    shapes.wallList.assign(1, nullptr);
    const bool junction = shapes.junction.Load(files[2], repeats);
    for (int slot : kJunctionSlots) shapes.wallList.push_back(junction ? shapes.junction.Get(slot) : nullptr);

    // A missing wall file keeps its place, so the shapes of later files stay where they belong.
    for (int k = 0; k < 8; ++k) {
        ShapeSet& set = shapes.walls[k];
        if (!set.Load(files[3 + k], repeats)) {
            set.Clear();
            set.AddEmptySlots(k == 0 ? kMissingWallSlots : kMissingWallKSlots);
        }
        shapes.wallList.insert(shapes.wallList.end(), set.Slots().begin(), set.Slots().end());
    }
}

namespace {

// Whether the renderers hold the textures of that source.
bool HoldTexturesOf(TextureSource source) {
    source.texturesGeneration = FloorAndWallTexturesGeneration();
    return g_texturesSource && source == *g_texturesSource;
}

void MakeFloorsAndWalls(const std::string& folder, TextureSource source, LogRepeats* repeats) {
    g_texturesSource.reset();
    DreamShapes shapes;
    LoadDreamShapes(folder, shapes, repeats);

    std::vector<G::Texture> textures;
    bool converted = true;
    // A set of slots without images still replaces the floors (with none): only a dream that
    // names no floor at all keeps the textures of the last one.
    if (shapes.floors.SlotCount() == 0)
        WriteRepeated(repeats, ErrorLog, "No floors could be loaded for",
                      "No floors could be loaded for " + folder + "!\n");
    else if (ConvertFloorShapes(shapes.floors, textures))
        SetFloorTextures(textures);
    else
        converted = false;

    if (shapes.wallList.empty())
        WriteRepeated(repeats, ErrorLog, "No walls could be loaded for",
                      "No walls could be loaded for " + folder + "!\n");
    else if (ConvertWallShapes(shapes.wallList, textures))
        SetWallTextures(textures);
    else
        converted = false;

    // A texture that could not be made is tried again next time.
    if (!converted) return;
    source.texturesGeneration = FloorAndWallTexturesGeneration();
    g_texturesSource = std::move(source);
}

}  // namespace

void LoadDreamFloorsAndWalls(const std::string& folder, LogRepeats* repeats) {
    MakeFloorsAndWalls(folder, CurrentTextureSource(folder), repeats);
}

void UseFloorsAndWallsOf(const std::string& folder, LogRepeats* repeats) {
    TextureSource source = CurrentTextureSource(folder);
    if (!HoldTexturesOf(source)) MakeFloorsAndWalls(folder, std::move(source), repeats);
}

bool FloorsAndWallsAreFrom(const std::string& folder) { return HoldTexturesOf(CurrentTextureSource(folder)); }

}  // namespace QUOR

// Slots beyond what the renderers hold are never drawn: no texture is made for them, so an
// archive that claims thousands of images cannot fill the memory with textures.
bool ConvertFloorShapes(const ShapeSet& shapes, std::vector<G::Texture>& out) {
    return QUOR::GenerateFloorTextures(QUOR::FirstSlots(shapes.Slots(), QUOR::kFloorTextureCount), out,
                                       QUOR::kFloorSide, QUOR::kFloorSide);
}

bool ConvertWallShapes(const QUOR::ShapeList& shapes, std::vector<G::Texture>& out) {
    const QUOR::ShapeList used(shapes.begin(), shapes.begin() + std::min(shapes.size(), QUOR::kWallTextureCount));
    return QUOR::GenerateWallTextures(used, out, QUOR::kWallWidth, QUOR::kWallHeight);
}

void FloorTileTexCoord(float u, float v, float* su, float* sv) {
    // Rotated by pi/4 and shrunk so that the square covers the diamond inset by 2.5 %.
    const float du = u - 0.5f, dv = v - 0.5f;
    *su = QUOR::kFloorScale * (QUOR::kCosQuarter * du - QUOR::kSinQuarter * dv) + 0.5f;
    *sv = QUOR::kFloorScale * (QUOR::kSinQuarter * du + QUOR::kCosQuarter * dv) + 0.5f;
}

void WallTileTexCoord(float u, float v, float* su, float* sv, bool odd) {
    // The left half of the shape, sheared down to the right for B sides and up for A sides.
    const float slope = odd ? 0.45f : -0.45f;
    const float offset = odd ? -0.1f : 0.14f;
    *su = 0.5f * u;
    *sv = slope * *su + 0.9f * v + offset;
}
