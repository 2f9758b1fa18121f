// Loading a ~50,000-vertex model from its ".mbm" text and from its ".bmbm" cache, and trees of tens of
// thousands of bones (loading, freeing, hostile parent orders); prints every time.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "G.h"
#include "GBMesh.h"
#include "TestWindow.h"
#include "BenchClock.h"
#include "graphics/ModelTestUtil.h"

namespace {

const char* kPath = "bench_models\\grid.mbm";
const char* kCache = "gen\\bench_models\\grid.bmbm";

// Five bones, each with a 100 x 100 grid of distinct textured vertices: 50,000 vertices, 49,005 triangles.
void WriteModel() {
    CreateDirectoryA("bench_models", nullptr);
    FILE* f = fopen(kPath, "w");
    if (!f) return;
    fprintf(f, "RandomID { 0.8125 }\n");
    const int side = 100;
    for (int m = 0; m < 5; ++m) {
        fprintf(f, "Mesh {\n Name { grid%d }\n Chunk {\n  Indices { %d\n", m, (side - 1) * (side - 1) * 6);
        for (int y = 0; y + 1 < side; ++y) {
            for (int x = 0; x + 1 < side; ++x) {
                int a = y * side + x, b = a + 1, c = a + side, d = c + 1;
                fprintf(f, "   %d %d %d %d %d %d\n", a, b, d, a, d, c);
            }
        }
        fprintf(f, "  }\n  Vertices { PNT2 %d\n", side * side);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                float height = 0.01f * static_cast<float>((x * 7 + y * 13) % 17);
                fprintf(f, "   %g %g %g 0 0 1 %g %g\n", x * 0.1f, y * 0.1f, height + m, x / 99.0f, y / 99.0f);
            }
        }
        fprintf(f, "  }\n }\n}\n");
    }
    fprintf(f, "Bone { Name { root } Mesh { grid0 } Child { b1 } Child { b2 } Child { b3 } Child { b4 } }\n");
    for (int m = 1; m < 5; ++m) fprintf(f, "Bone { Name { b%d } Mesh { grid%d } ConnectPos { 0 0 %d } }\n", m, m, m);
    fclose(f);
}

// Seconds of one LoadMBM call (write-only buffers, welded, as the item renderer loads).
double TimeLoad(bool deleteCache, bool* ok) {
    if (deleteCache) DeleteFileA(kCache);
    ModelLoadResult result;
    double start = Now();
    *ok = LoadMBM(kPath, false, &result, true) && result.root;
    double seconds = Now() - start;
    if (result.root) G::FreeBone(result.root);
    return seconds;
}

// The weld exactly as first designed: a backward search through the kept elements and a replacement
// pass over every index for each moved element. Only for comparison with the hashed weld.
size_t QuadraticWeld(const uint8_t* elements, uint32_t count, uint32_t size, std::vector<uint16_t>& indices) {
    std::vector<uint8_t> kept;
    kept.reserve(static_cast<size_t>(count / 3) * size);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* element = elements + static_cast<size_t>(i) * size;
        uint32_t keptCount = static_cast<uint32_t>(kept.size() / size);
        int64_t found = -1;
        for (int64_t k = static_cast<int64_t>(keptCount) - 1; k >= 0; --k) {
            if (memcmp(kept.data() + k * size, element, size) == 0) {
                found = k;
                break;
            }
        }
        uint32_t target = found >= 0 ? static_cast<uint32_t>(found) : keptCount;
        if (found < 0) kept.insert(kept.end(), element, element + size);
        if (target != i) {
            for (uint16_t& index : indices)
                if (index == i) index = static_cast<uint16_t>(target);
        }
    }
    return kept.size() / size;
}

// Seconds the first design's welds would take for the model: one chunk weld and one position weld per mesh.
double TimeQuadraticWelds() {
    const int side = 100;
    std::vector<uint8_t> vertices(static_cast<size_t>(side) * side * 32);
    std::vector<uint8_t> positions(static_cast<size_t>(side) * side * 12);
    std::vector<uint16_t> indices;
    for (int y = 0; y + 1 < side; ++y) {
        for (int x = 0; x + 1 < side; ++x) {
            uint16_t a = static_cast<uint16_t>(y * side + x), b = a + 1, c = a + side, d = c + 1;
            indices.insert(indices.end(), {a, b, d, a, d, c});
        }
    }
    double total = 0;
    for (int m = 0; m < 5; ++m) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                float v[8] = {x * 0.1f,  y * 0.1f, 0.01f * static_cast<float>((x * 7 + y * 13) % 17) + m, 0, 0, 1,
                              x / 99.0f, y / 99.0f};
                memcpy(&vertices[(static_cast<size_t>(y) * side + x) * 32], v, 32);
                memcpy(&positions[(static_cast<size_t>(y) * side + x) * 12], v, 12);
            }
        }
        std::vector<uint16_t> work = indices;
        double start = Now();
        QuadraticWeld(vertices.data(), side * side, 32, work);
        work = indices;
        QuadraticWeld(positions.data(), side * side, 12, work);
        total += Now() - start;
    }
    return total;
}

// A valid tree of 40,001 bones: a root, 200 children, 199 grandchildren under each; top down, with a RandomID
// so that the load leaves a cache of the same tree.
std::string ManyBonesText() {
    std::string text = "RandomID { 0.375 }\n";
    text += "Bone { Name { r }";
    for (int c = 0; c < 200; ++c) text += " Child { c" + std::to_string(c) + " }";
    text += " }\n";
    for (int c = 0; c < 200; ++c) {
        text += "Bone { Name { c" + std::to_string(c) + " }";
        for (int g = 0; g < 199; ++g) text += " Child { g" + std::to_string(c) + "_" + std::to_string(g) + " }";
        text += " }\n";
        for (int g = 0; g < 199; ++g) text += "Bone { Name { g" + std::to_string(c) + "_" + std::to_string(g) + " } }\n";
    }
    return text;
}

void AppendBoneRecord(std::vector<uint8_t>& bytes, const std::string& name, const std::string& child) {
    modeltest::PutU8(bytes, 2);
    modeltest::PutU32(bytes, 0);
    modeltest::PutShortString(bytes, name);
    modeltest::PutU8(bytes, 0);
    modeltest::PutU8(bytes, child.empty() ? 0 : 1);
    if (!child.empty()) modeltest::PutShortString(bytes, child);
    for (int f = 0; f < 12; ++f) modeltest::PutF32(bytes, f % 4 == 0 ? 1.0f : 0.0f);
}

// 20,000 parentless bones, then 20,000 parents naming them in reverse order: each name is sought among
// all the bones still without a parent. It leaves 20,000 tops, so the load fails in the end.
std::vector<uint8_t> ReverseParentsCache() {
    std::vector<uint8_t> bytes;
    modeltest::PutU32(bytes, 1335);
    modeltest::PutF32(bytes, 0.5f);
    for (int i = 0; i < 20000; ++i) AppendBoneRecord(bytes, "l" + std::to_string(i), "");
    for (int i = 0; i < 20000; ++i) AppendBoneRecord(bytes, "p" + std::to_string(i), "l" + std::to_string(19999 - i));
    modeltest::PutU8(bytes, 0);
    return bytes;
}

std::string ReverseParentsText() {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "Bone { Name { l" + std::to_string(i) + " } }\n";
    for (int i = 0; i < 20000; ++i)
        text += "Bone { Name { p" + std::to_string(i) + " } Child { l" + std::to_string(19999 - i) + " } }\n";
    return text;
}

void WriteBytes(const char* path, const void* data, size_t size) {
    if (FILE* f = fopen(path, "wb")) {
        fwrite(data, 1, size, f);
        fclose(f);
    }
}

// Figures for trees of many bones: each bone holds a shared mesh record, so every load and free also
// registers and releases tens of thousands of records.
void ManyBones() {
    const std::string tree = ManyBonesText();
    WriteBytes("bench_models\\many.mbm", tree.data(), tree.size());
    DeleteFileA("gen\\bench_models\\many.bmbm");
    ModelLoadResult text;
    double start = Now();
    bool loaded = LoadMBM("bench_models\\many.mbm", true, &text, true) && text.root;
    double textLoad = Now() - start;
    start = Now();
    if (text.root) G::FreeBone(text.root);
    double textFree = Now() - start;
    ModelLoadResult cache;
    start = Now();
    bool cached = LoadMeshBMBM("gen\\bench_models\\many.bmbm", false, &cache) && cache.root;
    double cacheLoad = Now() - start;
    start = Now();
    if (cache.root) G::FreeBone(cache.root);
    double cacheFree = Now() - start;
    // As the game holds it: the cached master and a copy; the master goes first (the world is rebuilt).
    double modelLoad = 0, masterFree = 0, copyFree = 0;
    {
        G::Model model;
        start = Now();
        bool modelLoaded = model.Load("bench_models\\many.mbm", false, false, true);
        modelLoad = Now() - start;
        loaded = loaded && modelLoaded;
        start = Now();
        G::ClearModelCache();
        masterFree = Now() - start;
        start = Now();
        model.SRFree();
        copyFree = Now() - start;
    }
    printf("tree of 40001 bones (root, 200 children, 199 grandchildren each):\n");
    printf("  text load %.1f ms%s, free %.1f ms; cache load %.1f ms%s, free %.1f ms\n", textLoad * 1000,
           loaded ? "" : " (FAILED)", textFree * 1000, cacheLoad * 1000, cached ? "" : " (FAILED)", cacheFree * 1000);
    printf("  as a model from its cache: load and copy %.1f ms, free the master %.1f ms, then the copy %.1f ms\n",
           modelLoad * 1000, masterFree * 1000, copyFree * 1000);

    const std::vector<uint8_t> reverse = ReverseParentsCache();
    WriteBytes("bench_models\\reverse.bmbm", reverse.data(), reverse.size());
    const std::string reverseText = ReverseParentsText();
    WriteBytes("bench_models\\reverse.mbm", reverseText.data(), reverseText.size());
    ModelLoadResult hostile;
    start = Now();
    bool refused = !LoadMeshBMBM("bench_models\\reverse.bmbm", false, &hostile);
    double reverseCache = Now() - start;
    if (hostile.root) G::FreeBone(hostile.root);
    ModelLoadResult hostileText;
    start = Now();
    refused = !LoadMBM("bench_models\\reverse.mbm", true, &hostileText, true) && refused;
    double reverseTextLoad = Now() - start;
    if (hostileText.root) G::FreeBone(hostileText.root);
    printf("20000 parentless bones, then 20000 parents naming them in reverse order (refused: 20000 tops):\n");
    printf("  cache %.1f ms, text %.1f ms%s\n", reverseCache * 1000, reverseTextLoad * 1000,
           refused ? "" : "  UNEXPECTEDLY LOADED");
}

// Shared records let go in an order that neither end of the registry meets: from the middle outwards.
void RecordRelease() {
    const int kRecords = 40000;
    std::vector<G::Mesh> meshes(kRecords);  // each handle owns a record of its own
    double start = Now();
    for (int k = 0; k < kRecords / 2; ++k) {
        meshes[kRecords / 2 - 1 - k].SRFree();
        meshes[kRecords / 2 + k].SRFree();
    }
    printf("40000 shared mesh records freed from the middle outwards: %.1f ms\n", (Now() - start) * 1000);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    HWND window = testutil::CreateHiddenWindow(128, 96);
    Setup setup = G::DefaultWindowedSetup(128, 96);
    if (!window || !G::Init(window, &setup)) {
        printf("the graphics foundation did not start\n");
        return 1;
    }
    G::CreateBoneAllocator();
    WriteModel();

    const int runs = 5;
    std::vector<double> text, cache;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        bool loaded = false;
        text.push_back(TimeLoad(true, &loaded));
        ok = ok && loaded;
        cache.push_back(TimeLoad(false, &loaded));
        ok = ok && loaded;
    }
    {
        // Where the cache load's time goes: the file read alone, then the decode from memory.
        std::vector<uint8_t> bytes;
        double start = Now();
        if (FILE* in = fopen(kCache, "rb")) {
            fseek(in, 0, SEEK_END);
            bytes.resize(static_cast<size_t>(ftell(in)));
            fseek(in, 0, SEEK_SET);
            bytes.resize(fread(bytes.data(), 1, bytes.size(), in));
            fclose(in);
        }
        double read = Now() - start;
        ModelLoadResult result;
        start = Now();
        bool decoded =
            bytes.size() > 8 && DoLoadBMBMHierarchy(bytes.data() + 8, bytes.data() + bytes.size(), false, &result);
        double decode = Now() - start;
        start = Now();
        if (result.root) G::FreeBone(result.root);
        double release = Now() - start;
        printf("cache parts: file read %.1f ms, decode and buffers %.1f ms%s, release %.1f ms\n", read * 1000,
               decode * 1000, decoded ? "" : " (failed)", release * 1000);
    }
    FILE* f = fopen(kCache, "rb");
    long cacheBytes = 0;
    if (f) {
        fseek(f, 0, SEEK_END);
        cacheBytes = ftell(f);
        fclose(f);
    }
    double textMedian = Median(text), cacheMedian = Median(cache);
    printf("model: 50000 vertices, 49005 triangles in 5 bones; cache file %ld bytes\n", cacheBytes);
    printf("text .mbm load (parse, weld, write cache): median %.1f ms (runs:", textMedian * 1000);
    for (double t : text) printf(" %.1f", t * 1000);
    printf(")\nbinary .bmbm load: median %.1f ms (runs:", cacheMedian * 1000);
    for (double t : cache) printf(" %.1f", t * 1000);
    printf(")\ncache speed-up: %.1fx (target at least 10x)%s\n", textMedian / cacheMedian, ok ? "" : "  LOAD FAILED");

    double quadratic = TimeQuadraticWelds();
    printf(
        "for comparison: the first design's quadratic welds of this model alone take %.1f ms, which would make the "
        "text load about %.1f ms and the cache speed-up %.1fx\n",
        quadratic * 1000, (textMedian + quadratic) * 1000, (textMedian + quadratic) / cacheMedian);

    RecordRelease();
    ManyBones();

    G::DeleteBoneAllocator();
    G::Shutdown();
    DestroyWindow(window);
    return ok ? 0 : 1;
}
