// Textures from shapes: a dream's floor and wall shapes resampled through the palette into the
// square floor and upright wall textures of the 3D view.
#include "QuorGfxLoader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "CProfiler.h"
#include "LogFile.h"
#include "QuorRenderer.h"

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

// The palette as floats, taken once per conversion.
struct FloatPalette {
    float rgb[256][3];
    FloatPalette() {
        for (int i = 0; i < 256; ++i) {
            rgb[i][0] = PcxPalette[i].red;
            rgb[i][1] = PcxPalette[i].green;
            rgb[i][2] = PcxPalette[i].blue;
        }
    }
};

inline int FloorToInt(float value) {
    int truncated = static_cast<int>(value);
    return value < static_cast<float>(truncated) ? truncated - 1 : truncated;
}

// Sample position along one axis: index of the first of two pixels and its weight. The edge rule is
// the game's: past the low edge the second pixel takes all the weight.
inline void Axis(float position, int size, int& index, float& weight) {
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

// One texel from four pixels around (px, py); pixels of the transparent value do not count.
// Returns whether the fourth pixel (ix + 1, iy + 1) is transparent.
inline bool Sample(const ShapeImage& shape, const FloatPalette& palette, float px, float py, int width, int height,
                   float rgb[3]) {
    int ix, iy;
    float wx, wy;
    Axis(px, width, ix, wx);
    Axis(py, height, iy, wy);
    const uint8_t* row0 = shape.rows[iy].data() + ix;
    const uint8_t* row1 = shape.rows[iy + 1].data() + ix;
    const uint8_t pixels[4] = {row0[0], row0[1], row1[0], row1[1]};
    const float weights[4] = {wx * wy, (1.0f - wx) * wy, wx * (1.0f - wy), (1.0f - wx) * (1.0f - wy)};
    const uint8_t transparent = shape.transparent;
    float r = 0.0f, g = 0.0f, b = 0.0f, sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        if (pixels[i] == transparent) continue;
        const float* colour = palette.rgb[pixels[i]];
        r += colour[0] * weights[i];
        g += colour[1] * weights[i];
        b += colour[2] * weights[i];
        sum += weights[i];
    }
    // Only pixels of weight 0 left (at a clamped edge), or none: black.
    if (sum > 0.0f) {
        rgb[0] = r / sum;
        rgb[1] = g / sum;
        rgb[2] = b / sum;
    } else {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
    }
    return pixels[3] == transparent;
}

inline void WriteTexel(void* row, int x, uint32_t bitsPerPixel, const float rgb[3], bool opaque) {
    if (bitsPerPixel == 32) {
        static_cast<uint32_t*>(row)[x] = (opaque ? 0xFF000000u : 0u) | (static_cast<uint32_t>(rgb[0]) << 16) |
                                         (static_cast<uint32_t>(rgb[1]) << 8) | static_cast<uint32_t>(rgb[2]);
    } else {
        static_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(
            (opaque ? 0xF000u : 0u) | (static_cast<uint32_t>(rgb[0] * 0.0625f) << 8) |
            (static_cast<uint32_t>(rgb[1] * 0.0625f) << 4) | static_cast<uint32_t>(rgb[2] * 0.0625f));
    }
}

void FillFloor(const ShapeImage& shape, const FloatPalette& palette, int width, int height, void* bits, uint32_t pitch,
               uint32_t bitsPerPixel) {
    const int shapeWidth = shape.Width(), shapeHeight = shape.Height();
    const float w = static_cast<float>(shapeWidth), h = static_cast<float>(shapeHeight);
    for (int y = 0; y < height; ++y) {
        void* row = static_cast<uint8_t*>(bits) + static_cast<size_t>(pitch) * y;
        const float v = static_cast<float>(y) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            float su, sv, rgb[3];
            FloorTileTexCoord(static_cast<float>(x) / static_cast<float>(width), v, &su, &sv);
            Sample(shape, palette, su * w - 0.5f, sv * h - 0.5f, shapeWidth, shapeHeight, rgb);
            WriteTexel(row, x, bitsPerPixel, rgb, true);
        }
    }
}

void FillWall(const ShapeImage& shape, const FloatPalette& palette, bool odd, int width, int height, void* bits,
              uint32_t pitch, uint32_t bitsPerPixel) {
    const int shapeWidth = shape.Width(), shapeHeight = shape.Height();
    const float w = static_cast<float>(shapeWidth), h = static_cast<float>(shapeHeight);
    for (int y = 0; y < height; ++y) {
        void* row = static_cast<uint8_t*>(bits) + static_cast<size_t>(pitch) * y;
        const float v = static_cast<float>(y) / static_cast<float>(height);
        for (int x = 0; x < width; ++x) {
            float su, sv, rgb[3];
            WallTileTexCoord(static_cast<float>(x) / static_cast<float>(width), v, &su, &sv, odd);
            const bool clear = Sample(shape, palette, su * w - 0.5f, sv * h - 0.5f, shapeWidth, shapeHeight, rgb);
            WriteTexel(row, x, bitsPerPixel, rgb, !clear);
        }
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
    // The palette of the moment: a later palette change leaves these textures as they are.
    const FloatPalette palette;
    ShapeImage cleaned;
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
                cleaned.CopyFrom(*shape);
                CleanWallShape(cleaned);
                FillWall(cleaned, palette, (position & 1) != 0, conversion.width, conversion.height, bits, pitch,
                         bitsPerPixel);
            } else {
                FillFloor(*shape, palette, conversion.width, conversion.height, bits, pitch, bitsPerPixel);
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

void FillFloorTexels(const ShapeImage& shape, int width, int height, void* bits, uint32_t pitch,
                     uint32_t bitsPerPixel) {
    FillFloor(shape, FloatPalette(), width, height, bits, pitch, bitsPerPixel);
}

void FillWallTexels(const ShapeImage& shape, bool odd, int width, int height, void* bits, uint32_t pitch,
                    uint32_t bitsPerPixel) {
    FillWall(shape, FloatPalette(), odd, width, height, bits, pitch, bitsPerPixel);
}

void CleanWallShape(ShapeImage& shape) {
    const int width = shape.Width(), height = shape.Height();
    const uint8_t transparent = shape.transparent;
    // In place: a pixel cleared earlier in the pass counts for the pixels after it.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (shape.rows[y][x] != kWallCleanValue) continue;
            int clearNeighbours = 0;
            if (x > 0 && shape.rows[y][x - 1] == transparent) ++clearNeighbours;
            if (y > 0 && shape.rows[y - 1][x] == transparent) ++clearNeighbours;
            if (x + 1 < width && shape.rows[y][x + 1] == transparent) ++clearNeighbours;
            if (y + 1 < height && shape.rows[y + 1][x] == transparent) ++clearNeighbours;
            if (clearNeighbours >= 2) shape.rows[y][x] = transparent;
        }
    }
}

bool GenerateFloorTextures(const ShapeList& shapes, std::vector<G::Texture>& out, int width, int height) {
    return Generate(shapes, out, Conversion{false, width, height});
}

bool GenerateWallTextures(const ShapeList& shapes, std::vector<G::Texture>& out, int width, int height) {
    return Generate(shapes, out, Conversion{true, width, height});
}

void LoadDreamShapes(const std::string& folder, DreamShapes& shapes) {
    shapes.floors.Load(folder + "floors.qs2");
    shapes.floors.LoadQS2(folder + "floore.qs2", 500);

    // The junction archive lies in the working folder, not in the dream's.
    shapes.wallList.assign(1, nullptr);
    const bool junction = shapes.junction.Load("junction.qs2");
    for (int slot : kJunctionSlots) shapes.wallList.push_back(junction ? shapes.junction.Get(slot) : nullptr);

    // A missing wall file keeps its place, so the shapes of later files stay where they belong.
    for (int k = 0; k < 8; ++k) {
        ShapeSet& set = shapes.walls[k];
        const std::string path = k == 0 ? folder + "wall.qs2" : folder + "wall_" + std::to_string(k) + ".qs2";
        if (!set.Load(path)) {
            set.Clear();
            set.AddEmptySlots(k == 0 ? kMissingWallSlots : kMissingWallKSlots);
        }
        shapes.wallList.insert(shapes.wallList.end(), set.Slots().begin(), set.Slots().end());
    }
}

void LoadDreamFloorsAndWalls(const std::string& folder) {
    DreamShapes shapes;
    LoadDreamShapes(folder, shapes);

    std::vector<G::Texture> textures;
    if (shapes.floors.ImageCount() == 0)
        ErrorLog << "No floors could be loaded for " << folder << "!\n";
    else if (ConvertFloorShapes(shapes.floors, textures))
        SetFloorTextures(textures);

    if (shapes.wallList.empty())
        ErrorLog << "No walls could be loaded for " << folder << "!\n";
    else if (ConvertWallShapes(shapes.wallList, textures))
        SetWallTextures(textures);
}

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
    // A quarter turn of pi/4, shrunk so the square covers the diamond inset by 2.5 %.
    static const float c = cosf(3.14159265358979f / 4.0f);
    static const float s = sinf(3.14159265358979f / 4.0f);
    static const float k = 1.0f / (sqrtf(2.0f) * 1.025f);
    const float du = u - 0.5f, dv = v - 0.5f;
    *su = k * (c * du - s * dv) + 0.5f;
    *sv = k * (s * du + c * dv) + 0.5f;
}

void WallTileTexCoord(float u, float v, float* su, float* sv, bool odd) {
    // The left half of the shape, sheared down to the right for B sides and up for A sides.
    const float slope = odd ? 0.45f : -0.45f;
    const float offset = odd ? -0.1f : 0.14f;
    *su = 0.5f * u;
    *sv = slope * *su + 0.9f * v + offset;
}
