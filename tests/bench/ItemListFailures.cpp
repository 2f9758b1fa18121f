// Item lists that name thousands of missing models or textures: the lines their loads add to the
// error log and the time the list takes, both printed.
#include <windows.h>

#include <cstdio>
#include <string>

#include "BenchClock.h"
#include "BenchLoads.h"
#include "G.h"
#include "GBMesh.h"
#include "ImageLoader.h"
#include "QuorRenderObjects.h"

namespace {

std::string ReadAll(const std::string& path, long from = 0) {
    std::string data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        fseek(f, from, SEEK_SET);
        char buffer[65536];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
        fclose(f);
    }
    return data;
}

void Write(const std::string& path, const std::string& data) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
}

void Measure(const char* what, const std::string& list) {
    Write("data\\items\\items.txt", list);
    const long before = long(ReadAll("_error.txt").size());
    const double start = Now();
    { QUOR::RenderObjects items; }
    const double seconds = Now() - start;
    const std::string added = ReadAll("_error.txt", before);
    size_t lines = 0;
    for (char c : added) lines += c == '\n';
    printf("%-40s %7zu lines  %8.1f KB  %6.1f s\n", what, lines, added.size() / 1024.0, seconds);
}

}  // namespace

int main() {
    // The list's folder is a copy of the shipped placeholder in a folder of its own: data\ here is
    // the tree's own, which the list must not touch.
    const std::string model = ReadAll("data\\items\\placeholder.mbm");
    const std::string image = ReadAll("data\\items\\placeholder.bmp");
    if (model.empty() || image.empty()) {
        printf("the shipped placeholder model is missing\n");
        return 1;
    }
    CreateDirectoryA("itemlist", nullptr);
    SetCurrentDirectoryA("itemlist");
    CreateDirectoryA("data", nullptr);
    CreateDirectoryA("data\\items", nullptr);
    Write("data\\items\\placeholder.mbm", model);
    Write("data\\items\\box.mbm", model);
    Write("data\\items\\placeholder.bmp", image);

    HWND window = bench::StartForLoads();
    if (!window) return 1;

    std::string models = "3000\r\n";
    for (int i = 1; i <= 3000; ++i) models += std::to_string(i) + " gone" + std::to_string(i) + ".mbm\r\n";
    Measure("items.txt naming 3,000 missing models", models);
    std::string textures = "10\r\n1 box.mbm";
    for (int i = 1; i <= 1000; ++i) textures += " placeholder.bmp gone" + std::to_string(i) + ".bmp";
    Measure("one line naming 1,000 missing textures", textures + "\r\n");

    G::ClearModelCache();
    G::DeleteBoneAllocator();
    ImageLoaderShutdown();
    G::Shutdown();
    DestroyWindow(window);
    return 0;
}
