// Item lists that name thousands of missing models or textures, or many models with faults that
// their loads report: the lines the loads add to the error log and the time the list takes, both printed.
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
    // Every case loads its models afresh: a model the cache holds from an earlier case reports nothing.
    G::ClearModelCache();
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

    // The placeholder with a chunk that holds nothing, and its texture gone: each load of it reports
    // the texture, and the weld, the position mesh and the cache each meet the empty chunk's buffers.
    std::string faulty = model;
    faulty.replace(faulty.find("placeholder.bmp"), 15, "gone.bmp");
    faulty.insert(faulty.find("Chunk"), "Chunk { }\n  ");
    for (int i = 1; i <= 300; ++i) testfiles::WriteBinary("data\\items\\faulty" + std::to_string(i) + ".mbm", faulty);
    for (int count : {30, 300}) {
        std::string list = std::to_string(count) + "\r\n";
        for (int i = 1; i <= count; ++i) list += std::to_string(i) + " faulty" + std::to_string(i) + ".mbm\r\n";
        Measure(("items.txt naming " + std::to_string(count) + " faulty models").c_str(), list);
    }
    // One of them under 1,024 names: each a load of its own, since the cache knows a model by its name.
    std::string spellings = "1024\r\n";
    for (int i = 0; i < 1024; ++i) {
        std::string name;
        for (int bit = 0; bit < 10; ++bit) name += (i >> bit) & 1 ? "./" : ".\\";
        spellings += std::to_string(i + 1) + " " + name + "faulty1.mbm\r\n";
    }
    Measure("one faulty model in 1,024 spellings", spellings);

    G::ClearModelCache();
    G::DeleteBoneAllocator();
    ImageLoaderShutdown();
    G::Shutdown();
    DestroyWindow(window);
    return 0;
}
