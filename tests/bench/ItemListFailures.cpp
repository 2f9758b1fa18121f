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
#include "TestFiles.h"

namespace {

void Measure(const char* what, const std::string& list) {
    testfiles::WriteBinary("data\\items\\items.txt", list);
    const long before = long(testfiles::ReadBinary("_error.txt").size());
    const double start = Now();
    { QUOR::RenderObjects items; }
    const double seconds = Now() - start;
    const std::string added = testfiles::ReadBinary("_error.txt", before);
    const int lines = testfiles::CountOf(added, "\n");
    printf("%-40s %7d lines  %8.1f KB  %6.1f s\n", what, lines, added.size() / 1024.0, seconds);
}

}  // namespace

int main() {
    // The list's folder is a copy of the shipped placeholder in a folder of its own: data\ here is
    // the tree's own, which the list must not touch.
    const std::string model = testfiles::ReadBinary("data\\items\\placeholder.mbm");
    const std::string image = testfiles::ReadBinary("data\\items\\placeholder.bmp");
    if (model.empty() || image.empty()) {
        printf("the shipped placeholder model is missing\n");
        return 1;
    }
    CreateDirectoryA("itemlist", nullptr);
    SetCurrentDirectoryA("itemlist");
    CreateDirectoryA("data", nullptr);
    CreateDirectoryA("data\\items", nullptr);
    testfiles::WriteBinary("data\\items\\placeholder.mbm", model);
    testfiles::WriteBinary("data\\items\\box.mbm", model);
    testfiles::WriteBinary("data\\items\\placeholder.bmp", image);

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
