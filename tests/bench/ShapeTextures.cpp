// Figures for turning a dream's shapes into textures: 750 floors of 44 x 44 and 400 walls of 44 x 88,
// into memory and into real textures, beside memcpy of the same output bytes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "G.h"
#include "QuorGfxLoader.h"
#include "TestWindow.h"
#include "BenchClock.h"

namespace {

// 750 floors and 400 walls; every size and rate printed below is derived from these two counts.
const int kFloors = 750;
const int kWalls = 400;

// A diamond (floor) or the left half of the image (wall) of varied values, transparent (0) elsewhere;
// walls carry some value-206 pixels for the clean-up.
ShapeImage MakeShape(int width, int height, bool wall, unsigned seed) {
    ShapeImage image;
    image.SetSize(width, height);
    image.transparent = 0;
    // Each shape reseeds rand, so its pixels repeat from run to run: floors use seeds 1000 + i and
    // walls 5000 + i.
    srand(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel centres map to -1..1: for width 44, x = 0 gives (0.5 - 22) / 22 = -0.977.
            const float dx = (x + 0.5f - width / 2.0f) / (width / 2.0f);
            const float dy = (y + 0.5f - height / 2.0f) / (height / 2.0f);
            // A floor pixel is inside where |dx| + |dy| <= 1, a diamond; a wall pixel is inside
            // where x < width / 2, so x < 22 for width 44.
            const bool inside = wall ? x < width / 2 : (dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy) <= 1.0f;
            // 1 + rand() % 254 gives 1 to 254, so an inside pixel never takes the transparent
            // value 0.
            int value = inside ? 1 + rand() % 254 : 0;
            if (wall && inside && rand() % 16 == 0) value = 206;
            image.rows[y][x] = static_cast<uint8_t>(value);
        }
    }
    return image;
}

// Keeps the fastest of the runs, the one least slowed by other work on the machine.
template <class Work>
double Best(int runs, Work work) {
    double best = 1e30;
    for (int run = 0; run < runs; ++run) {
        const double start = Now();
        work();
        best = std::min(best, Now() - start);
    }
    return best;
}

}  // namespace

int main() {
    // Index bits 0-2 and 3-5 scale by 36 (7 * 36 = 252) and bits 6-7 by 85 (3 * 85 = 255).
    for (int i = 0; i < 256; ++i)
        PcxPalette[i] = PaletteColor{0, uint8_t((i & 7) * 36), uint8_t(((i >> 3) & 7) * 36), uint8_t((i >> 6) * 85)};

    std::vector<ShapeImage> floors(kFloors), walls(kWalls);
    QUOR::ShapeList floorList, wallList;
    for (int i = 0; i < kFloors; ++i) {
        floors[i] = MakeShape(44, 44, false, 1000 + i);
        // The lists hold pointers into floors and walls; neither vector is resized afterwards, so
        // the pointers stay valid.
        floorList.push_back(&floors[i]);
    }
    for (int i = 0; i < kWalls; ++i) {
        walls[i] = MakeShape(44, 88, true, 5000 + i);
        wallList.push_back(&walls[i]);
    }

    // Floors: 750 * 64 * 64 * 4 = 12,288,000 bytes; walls: 400 * 64 * 128 * 4 = 13,107,200;
    // 25,395,200 in all.
    const size_t floorBytes = size_t(kFloors) * 64 * 64 * 4;
    const size_t wallBytes = size_t(kWalls) * 64 * 128 * 4;
    const double floorTexels = double(kFloors) * 64 * 64;
    const double wallTexels = double(kWalls) * 64 * 128;
    std::vector<uint8_t> output(floorBytes + wallBytes, 1), source(floorBytes + wallBytes, 2);

    const int runs = 10;
    // A memcpy of the same byte count is the baseline the fill times are divided by.
    const double copy = Best(runs, [&] { memcpy(output.data(), source.data(), output.size()); });
    const double floorFill = Best(runs, [&] {
        QUOR::ShapeTexelWriter writer;
        for (int i = 0; i < kFloors; ++i)
            writer.WriteFloor(floors[i], 64, 64, output.data() + size_t(i) * 64 * 64 * 4, 64 * 4, 32);
    });
    const double wallFill = Best(runs, [&] {
        QUOR::ShapeTexelWriter writer;
        for (int i = 0; i < kWalls; ++i) {
            // Walls follow all the floors in the buffer; i & 1 alternates the flag from one wall
            // to the next.
            writer.WriteWall(walls[i], (i & 1) != 0, 64, 128, output.data() + floorBytes + size_t(i) * 64 * 128 * 4,
                             64 * 4, 32);
        }
    });

    printf("output: %.1f MB (%d floors of 64 x 64, %d walls of 64 x 128)\n", output.size() / 1e6, kFloors, kWalls);
    printf("memcpy of the output bytes:   %8.2f ms (%.2f GB/s)\n", copy * 1e3, output.size() / copy / 1e9);
    printf("floors into memory:           %8.2f ms (%.1f M texels/s)\n", floorFill * 1e3,
           floorTexels / floorFill / 1e6);
    printf("walls into memory:            %8.2f ms (%.1f M texels/s)\n", wallFill * 1e3, wallTexels / wallFill / 1e6);
    printf("full set into memory:         %8.2f ms = %.1f x memcpy\n", (floorFill + wallFill) * 1e3,
           (floorFill + wallFill) / copy);

    HWND window = testutil::CreateHiddenWindow(800, 600);
    Setup setup = G::DefaultWindowedSetup(800, 600);
    // Only the real-texture figures need the graphics; the in-memory figures have already been
    // printed.
    if (!G::Init(window, &setup)) {
        printf("graphics foundation did not start: no figures for real textures\n");
        return 1;
    }
    double floorTextures = 0, wallTextures = 0;
    {
        std::vector<G::Texture> out;
        floorTextures = Best(3, [&] { QUOR::GenerateFloorTextures(floorList, out, 64, 64); });
        // made is read between the two calls, so the floor line shows the count after the floors
        // alone.
        const size_t made = out.size();
        wallTextures = Best(3, [&] { QUOR::GenerateWallTextures(wallList, out, 64, 128); });
        printf("floors into textures:         %8.2f ms (%.1f M texels/s, %zu textures)\n", floorTextures * 1e3,
               floorTexels / floorTextures / 1e6, made);
        printf("walls into textures:          %8.2f ms (%.1f M texels/s, %zu textures)\n", wallTextures * 1e3,
               wallTexels / wallTextures / 1e6, out.size());
        printf("full set into textures:       %8.2f ms = %.1f x memcpy\n", (floorTextures + wallTextures) * 1e3,
               (floorTextures + wallTextures) / copy);

        // What creating, locking and unlocking alone cost, for comparison.
        const double bare = Best(3, [&] {
            // Each pass creates every texture anew and drops them all at the end of the lambda.
            std::vector<G::Texture> textures(kFloors + kWalls);
            for (int i = 0; i < kFloors + kWalls; ++i) {
                textures[i].Create(64, i < kFloors ? 64 : 128, G::TEXTYPE_RGBA, 1, true);
                // The lock object lives for one iteration only.
                G::TextureLock lock(&textures[i], false, true);
                void* bits = nullptr;
                uint32_t pitch, slice, bpp, w, h, d;
                lock.GetData(&bits, &pitch, &slice, &bpp, &w, &h, &d);
            }
        });
        printf("create + lock of the textures: %7.2f ms\n", bare * 1e3);
        const double filled = Best(3, [&] {
            std::vector<G::Texture> textures(kFloors + kWalls);
            for (int i = 0; i < kFloors + kWalls; ++i) {
                textures[i].Create(64, i < kFloors ? 64 : 128, G::TEXTYPE_RGBA, 1, true);
                G::TextureLock lock(&textures[i], false, true);
                void* bits = nullptr;
                uint32_t pitch, slice, bpp, w, h, d;
                // memset covers pitch * h bytes, row padding included, and runs only when GetData
                // succeeds.
                if (lock.GetData(&bits, &pitch, &slice, &bpp, &w, &h, &d)) memset(bits, 0x40, pitch * h);
            }
        });
        printf("create + lock + memset:        %7.2f ms\n", filled * 1e3);
    }
    G::Shutdown();
    DestroyWindow(window);
    return 0;
}
