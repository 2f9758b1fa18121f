// Figures for the world renderer: a full world frame (30 x 30 textured floors, a wall on every
// cell edge, 20 avatars, 5 labelled dream markers, 50 items) beside a frame that only clears and
// presents, both at 800 x 600, best of 5; then where the world frame's time goes. Built for each
// back end: bench_WorldFrame (Direct3D 9) and bench_WorldFrame_gl (OpenGL).
//
// Run it with tools/bench WorldFrame (or WorldFrame_gl); it writes its map under bench_world\ of
// its working folder and the last world frame to bench_world\frame.bmp.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BackEndSupport.h"
#include "CProfiler.h"
#include "Camera.h"
#include "FloorRenderer.h"
#include "G.h"
#include "GBFont.h"
#include "GBMesh.h"
#include "ImageLoader.h"
#include "QuorColors.h"
#include "QuorDataManager.h"
#include "QuorGfxLoader.h"
#include "QuorRenderObjects.h"
#include "QuorRenderer.h"
#include "TestWindow.h"
#include "WallRenderer.h"
#include "BenchClock.h"

namespace {

constexpr int kCentre = 40;  // a map of 20 x 20 gives an 80 x 80 grid
constexpr int kFloorKinds = 32;
constexpr int kWallKinds = 8;

bool WriteMap(const std::string& path) {
    const int w = 20, h = 20;
    std::string data = "MAP V01.10 Quorvale\nwidth=20\nheight=20\nencoded=0\nBODY\n";
    data.append(static_cast<size_t>(6 * w * h), '\0');
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return true;
}

// A texture of the given size filled with a pattern of one colour.
G::Texture MakeTexture(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    G::Texture texture;
    if (!texture.Create(width, height, G::TEXTYPE_RGBA, 1, true)) return texture;
    G::TextureLock lock(&texture, false, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int shade = ((x / 8 + y / 8) % 2) ? 0 : 40;
            const float rgba[4] = {(r > shade ? r - shade : 0) / 255.0f, (g > shade ? g - shade : 0) / 255.0f,
                                   (b > shade ? b - shade : 0) / 255.0f, 1.0f};
            lock.SetColor(x, y, rgba);
        }
    return texture;
}

void BuildScene() {
    for (int y = kCentre - 15; y < kCentre + 15; ++y)
        for (int x = kCentre - 15; x < kCentre + 15; ++x) {
            QUOR::MapSetFloor(x, y, static_cast<uint16_t>(1 + (x * 3 + y * 5) % kFloorKinds));
            QUOR::MapSetWallB(x, y, static_cast<uint8_t>(1 + (x / 4 + y) % kWallKinds));
            QUOR::MapSetWallA(x, y, static_cast<uint8_t>(1 + (x + y / 4) % kWallKinds));
            QUOR::MapSetObject(x, y, 0);
        }
    for (int i = 0; i < 50; ++i) QUOR::MapSetObject(kCentre - 14 + (i * 7) % 29, kCentre - 14 + (i * 11) % 29, 1);

    std::vector<G::Texture> floors(kFloorKinds + 1);
    for (int f = 1; f <= kFloorKinds; ++f)
        floors[f] = MakeTexture(64, 64, uint8_t(60 + f * 5), uint8_t(200 - f * 4), uint8_t(90 + (f * 37) % 120));
    QUOR::SetFloorTextures(floors);
    std::vector<G::Texture> walls(2 * kWallKinds + 1);
    for (int k = 1; k <= 2 * kWallKinds; ++k)
        walls[k] = MakeTexture(64, 128, uint8_t(120 + k * 7), uint8_t(100 + k * 5), uint8_t(80 + k * 3));
    QUOR::SetWallTextures(walls);

    QuorDataManager::ClearAvatars();
    for (int i = 0; i < 20; ++i) {
        QUOR::AvatarInfo avatar;
        for (int d = 0; d < 10; ++d) avatar.colour[d] = static_cast<uint8_t>((i * 3 + d * 7) % 64);
        avatar.facing = i % 4;
        avatar.x = kCentre - 10 + (i * 3) % 21;
        avatar.y = kCentre - 10 + (i * 7) % 21;
        QuorDataManager::MoveAvatar(avatar.x, avatar.y, avatar);
    }
    QuorDataManager::ClearMarkers();
    const char* names[5][2] = {{"Crystal", "Caverns"},
                               {"The|Old|Mill", "north"},
                               {"Spire", "of|the|Winds"},
                               {"Harbour", "docks"},
                               {"Garden", "maze"}};
    for (int i = 0; i < 5; ++i) {
        QUOR::MarkerInfo marker;
        marker.x = kCentre - 6 + i * 3;
        marker.y = kCentre + 4 - i * 2;
        marker.firstText = names[i][0];
        marker.secondText = names[i][1];
        QuorDataManager::AddMarker(marker);
    }
}

enum Pass { kFloors = 1, kWalls = 2, kAvatars = 4, kItems = 8, kMarkers = 16, kAllPasses = 31 };

// The passes of a world frame, in its order; all of them is the world frame itself.
void DrawPasses(int passes) {
    if (passes == kAllPasses) {
        QUOR::RenderWorld();
        return;
    }
    SetViewportAndProjection(0, 0, 800, 600, 1, 100);
    G::Shader::UseFixedFunction();
    if (passes & kFloors) QUOR::GetFloorRenderer()->Render();
    if (passes & kWalls) QUOR::GetWallRenderer()->Render();
    if (passes & kAvatars) QUOR::RenderCharacters();
    if (passes & kItems) {
        SetViewportAndProjection(0, 0, 800, 600, 1, 100);
        TheWorldCamera.Apply(nullptr);
        QUOR::GetItemRenderer()->SetRange(kCentre - 15, kCentre + 15, kCentre - 15, kCentre + 15);
        QUOR::GetItemRenderer()->Render();
    }
    if (passes & kMarkers) QUOR::RenderMarkers();
}

// Frames per second over `frames` frames with the given passes (none: clear and present only);
// adds the time spent in the passes and in ending and presenting the frame to *drawing and
// *presenting.
double RunFrames(int frames, int passes, double* drawing, double* presenting) {
    const double start = Now();
    for (int i = 0; i < frames; ++i) {
        if (!G::BeginFrame(0.016f, true, true)) continue;
        G::Clear(0x00000000u, true, true, true, 0);
        const double t0 = Now();
        if (passes) {
            G::ResetViewport();
            DrawPasses(passes);
        }
        const double t1 = Now();
        G::EndFrame0();
        if (passes) QUOR::UpdateRenderers(0.016f);
        G::EndFrame1();
        *drawing += t1 - t0;
        *presenting += Now() - t1;
    }
    return frames / (Now() - start);
}

// The frame in the current back buffer as a 24-bit BMP, through the back end's read-back.
void SaveBackBuffer(const char* path) {
    std::vector<uint32_t> pixels;
    uint32_t w = 0, h = 0;
    if (!testutil::ReadBackBuffer(pixels, w, h) || pixels.size() < size_t(w) * h) return;
    const uint32_t rowBytes = (w * 3 + 3) & ~3u;
    std::vector<uint8_t> rows(static_cast<size_t>(rowBytes) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t c = pixels[static_cast<size_t>(h - 1 - y) * w + x];  // BMP rows go bottom up
            uint8_t* p = &rows[static_cast<size_t>(y) * rowBytes + x * 3];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = static_cast<LONG>(w);
    info.biHeight = static_cast<LONG>(h);
    info.biPlanes = 1;
    info.biBitCount = 24;
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + rows.size());
    if (FILE* f = fopen(path, "wb")) {
        fwrite(&file, sizeof file, 1, f);
        fwrite(&info, sizeof info, 1, f);
        fwrite(rows.data(), 1, rows.size(), f);
        fclose(f);
    }
}

}  // namespace

int main() {
    if (GetFileAttributesA("data\\items\\items.txt") == INVALID_FILE_ATTRIBUTES) {
        printf("run this from a folder that holds the program's data\\ folder\n");
        return 1;
    }
    HWND window = testutil::CreateHiddenWindow(800, 600);
    Setup setup = G::DefaultWindowedSetup(800, 600);
    if (!G::Init(window, &setup)) {
        printf("graphics foundation did not start\n");
        return 1;
    }
    testutil::TakeDeviceCapabilities();
    ImageLoaderInit();
    G::CreateBoneAllocator();
    CreateDirectoryA("bench_world", nullptr);
    if (!WriteMap("bench_world\\world.map") || !QUOR::LoadMap("bench_world\\world.map")) {
        printf("the bench map could not be written or loaded\n");
        return 1;
    }
    LoadColorTables();
    QuorDataManager::SetViewCenter(kCentre, kCentre);
    QUOR::InitRenderers();
    BuildScene();
    QUOR::UpdateRenderers(0.016f);

    const int frames = 200;
    double drawing = 0, presenting = 0, clearPresenting = 0, unused = 0;
    RunFrames(20, kAllPasses, &unused, &unused);  // first frames: the font atlas, the item shader, the batches
    double bestClear = 0, bestWorld = 0;
    for (int run = 0; run < 5; ++run) {
        const double clear = RunFrames(frames, 0, &unused, &clearPresenting);
        const double world = RunFrames(frames, kAllPasses, &drawing, &presenting);
        if (clear > bestClear) bestClear = clear;
        if (world > bestWorld) bestWorld = world;
    }
    const double perFrame = 1000.0 / (5 * frames);
    printf("clear + present, 800 x 600: %.0f frames/s (%.3f ms)\n", bestClear, 1000.0 / bestClear);
    printf("world frame, 800 x 600:     %.0f frames/s (%.3f ms)\n", bestWorld, 1000.0 / bestWorld);
    printf("world / clear: %.2f (target: at least 0.50)\n", bestWorld / bestClear);
    printf(
        "mean per world frame: %.3f ms in the passes, %.3f ms ending and presenting (%.3f ms for a clear "
        "frame)\n",
        drawing * perFrame, presenting * perFrame, clearPresenting * perFrame);

    // Drawing is queued: the passes' own time is what the program spends issuing them, the rest
    // shows up when the frame is presented. Each pass alone shows its share of both.
    printf("\neach pass alone, best of 3 (frames/s; ms in the pass; ms ending and presenting):\n");
    const struct {
        int passes;
        const char* name;
    } kPasses[] = {
        {kFloors, "floors"}, {kWalls, "walls"}, {kAvatars, "avatars"}, {kItems, "items"}, {kMarkers, "markers"}};
    for (const auto& pass : kPasses) {
        double best = 0, passDrawing = 0, passPresenting = 0;
        for (int run = 0; run < 3; ++run) {
            const double rate = RunFrames(frames, pass.passes, &passDrawing, &passPresenting);
            if (rate > best) best = rate;
        }
        const double perPassFrame = 1000.0 / (3 * frames);
        printf("  %-8s %5.0f  %7.3f  %7.3f\n", pass.name, best, passDrawing * perPassFrame,
               passPresenting * perPassFrame);
    }

    if (G::BeginFrame(0.016f, true, true)) {
        G::Clear(0x00000000u, true, true, true, 0);
        G::ResetViewport();
        QUOR::RenderWorld();
        G::EndFrame0();
        SaveBackBuffer("bench_world\\frame.bmp");
        G::EndFrame1();
    }

    printf("\nprofiler scopes (every world frame of the run, warm-up included):\n");
    g_profiler.Report(stdout, 0);

    QUOR::ShutdownRenderers();
    QuorDataManager::ClearAvatars();
    QuorDataManager::ClearMarkers();
    G::ClearModelCache();
    G::Text::DeleteShared();
    G::Text::ShutdownShader();
    ImageLoaderShutdown();
    G::Shutdown();
    G::DeleteBoneAllocator();
    DestroyWindow(window);
    return 0;
}
