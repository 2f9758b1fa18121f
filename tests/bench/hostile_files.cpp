// Hostile model, cache, LZW, layer-list and GIF files at sizes far past the unit tests' fixtures; prints
// each time, and for the images the memory the load held.

// psapi.h needs the types of windows.h before it.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../unit/engine/LzwTestEncoder.h"
#include "G.h"
#include "GBMesh.h"
#include "GTexture.h"
#include "ImageFixtures.h"
#include "ImageLoader.h"
#include "Lzw.h"
#include "MeshTokenizer.h"
#include "TestFiles.h"
#include "Utilities.h"
#include "graphics/ModelTestUtil.h"
#include "BenchClock.h"
#include "BenchLoads.h"

namespace {

long LogSize() {
    long size = 0;
    if (FILE* f = fopen("_error.txt", "rb")) {
        fseek(f, 0, SEEK_END);
        size = ftell(f);
        fclose(f);
    }
    return size;
}

// Seconds this thread has run: on a machine shared with other work the wall clock overstates the cost.
double ThreadSeconds() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
    };
    return seconds(kernel) + seconds(user);
}

bool g_allFast = true;

// Runs one case and prints its time, what the error log gained and the outcome.
void Measure(const char* what, size_t inputBytes, const std::function<bool()>& run, bool expected) {
    const long before = LogSize();
    const uint32_t bones = LiveBoneCount();
    const double start = Now(), startCpu = ThreadSeconds();
    const bool result = run();
    const double seconds = Now() - start, cpu = ThreadSeconds() - startCpu;
    const bool fast = seconds < 1.0;
    g_allFast = g_allFast && fast;
    printf("%-58s %8.1f KB  %7.1f ms (cpu %7.1f ms)  log +%5ld B  %s%s%s\n", what, inputBytes / 1024.0, seconds * 1000,
           cpu * 1000, LogSize() - before, result ? "loaded" : "refused",
           result == expected ? "" : "  UNEXPECTED OUTCOME", LiveBoneCount() == bones ? "" : "  BONES LEFT BEHIND");
    if (!fast) printf("  ^ over a second\n");
}

size_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

// The most this process held resident while the case ran, above what it held before: a thread reads
// the working set every millisecond, since the process's own peak keeps the largest of every case.
void MeasureResident(const char* what, size_t inputBytes, const std::function<bool()>& run, bool expected) {
    struct Sampler {
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        size_t peak = ResidentBytes();
        static DWORD WINAPI Sample(void* self) {
            Sampler& sampler = *static_cast<Sampler*>(self);
            do sampler.peak = std::max(sampler.peak, ResidentBytes());
            while (WaitForSingleObject(sampler.done, 1) == WAIT_TIMEOUT);
            return 0;
        }
    } sampler;
    const size_t before = sampler.peak;
    HANDLE thread = CreateThread(nullptr, 0, &Sampler::Sample, &sampler, 0, nullptr);
    Measure(what, inputBytes, run, expected);
    SetEvent(sampler.done);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(sampler.done);
    printf("  resident at most %.1f MB above the %.1f MB before\n", (sampler.peak - before) / 1048576.0,
           before / 1048576.0);
}

using modeltest::ChainCache;
using modeltest::ChainText;
using testfiles::Repeat;

// Every code past the clear adds an entry; without clears the dictionary passes 12 bits and
// each addition past 4096 entries is one warning. A clear before 16 bits starts the next round.
std::vector<unsigned char> LzwPast12Bits(int rounds) {
    LzwBitWriter writer;
    int width = 9;
    for (int r = 0; r < rounds; ++r) {
        writer.Put(256, width);
        width = 9;
        size_t size = 258;
        writer.Put('A', width);
        for (;;) {
            writer.Put('A' + static_cast<unsigned>(size % 2), width);
            ++size;
            if (size + 1 == (size_t(1) << width)) ++width;
            if (size >= 65000) break;
        }
    }
    writer.Put(257, width);
    return writer.Finish();
}

bool LoadText(const std::string& path) {
    ModelLoadResult result;
    bool loaded = LoadMBM(path, true, &result, true);
    if (result.root) G::FreeBone(result.root);
    return loaded;
}

}  // namespace

int main() {
    HWND window = bench::StartForLoads();
    if (!window) return 1;
    CreateDirectoryA("hostile", nullptr);
    CreateDirectoryA("gen", nullptr);
    CreateDirectoryA("gen\\hostile", nullptr);

    {
        std::vector<unsigned char> member = LzwPast12Bits(1);
        Measure(
            "LZW: member past 12 bits on every code", member.size(),
            [&] {
                std::vector<unsigned char> out;
                LzwDecode(member.data(), static_cast<int>(member.size()), out);
                return !out.empty();
            },
            true);
        std::vector<unsigned char> big = LzwPast12Bits(8);
        Measure(
            "LZW: 8 such rounds (about 490,000 warnings)", big.size(),
            [&] {
                std::vector<unsigned char> out;
                LzwDecode(big.data(), static_cast<int>(big.size()), out);
                return !out.empty();
            },
            true);
    }
    {
        std::string text = ChainText(13000);
        testfiles::WriteBinary("hostile\\chain13k.mbm", text);
        Measure(
            "text model: 13,000-bone chain", text.size(), [] { return LoadText("hostile\\chain13k.mbm"); }, false);
        text = ChainText(100000);
        testfiles::WriteBinary("hostile\\chain100k.mbm", text);
        for (const char* run : {"text model: 100,000-bone chain (first)", "text model: 100,000-bone chain (again)"})
            Measure(
                run, text.size(), [] { return LoadText("hostile\\chain100k.mbm"); }, false);
        Measure(
            "  of which: 100,000 bones taken from the pool and freed", 0,
            [] {
                std::vector<Bone*> bones;
                for (int i = 0; i < 100000; ++i) bones.push_back(G::AllocBone());
                for (Bone* bone : bones) G::FreeBone(bone);
                return true;
            },
            true);
        Measure(
            "  of which: reading the 1,100,000 words", text.size(),
            [] {
                std::ifstream file("hostile\\chain100k.mbm", std::ios::binary);
                MeshTokenizer tokens(&file);
                size_t words = 0;
                while (!tokens.ReadWord().empty()) ++words;
                return words > 1000000;
            },
            true);
        Measure(
            "G::Model::Load: 100,000-bone chain", text.size(),
            [] {
                G::Model model;
                return model.Load("hostile\\chain100k.mbm", false, true, true);
            },
            false);
        std::vector<uint8_t> cache = ChainCache(100000);
        Measure(
            "cache: 100,000-bone chain", cache.size(),
            [&] {
                ModelLoadResult result;
                bool loaded = DoLoadBMBMHierarchy(cache.data() + 8, cache.data() + cache.size(), false, &result);
                if (result.root) G::FreeBone(result.root);
                return loaded;
            },
            false);
        Measure(
            "freeing a 100,000-bone chain built in code", 0,
            [] {
                Bone* top = G::AllocBone();
                Bone* last = top;
                for (int i = 1; i < 100000; ++i) {
                    Bone* next = G::AllocBone();
                    last->LinkLoadedChild(next);
                    last = next;
                }
                G::FreeBone(top);
                return true;
            },
            true);
        text = "Bone { Name { root }";
        for (int i = 0; i < 100000; ++i) text += " Child { c" + std::to_string(i) + " }";
        text += " }\n";
        for (int i = 0; i < 100000; ++i) text += "Bone { Name { c" + std::to_string(i) + " } }\n";
        testfiles::WriteBinary("hostile\\wide100k.mbm", text);
        Measure(
            "G::Model::Load: 100,000 bones under one root (accepted)", text.size(),
            [] {
                G::Model model;
                bool loaded = model.Load("hostile\\wide100k.mbm", false, true, true);
                G::ClearModelCache();
                return loaded;
            },
            true);
    }
    {
        std::string text = Repeat("Foo { }\n", 20000) + "Bone { Name { a } }\n";
        testfiles::WriteBinary("hostile\\unknown20k.mbm", text);
        Measure(
            "text model: 20,000 unknown blocks", text.size(), [] { return LoadText("hostile\\unknown20k.mbm"); }, true);
        text = Repeat("Foo { }\n", 100000) + "Bone { Name { a } }\n";
        testfiles::WriteBinary("hostile\\unknown100k.mbm", text);
        Measure(
            "text model: 100,000 unknown blocks", text.size(), [] { return LoadText("hostile\\unknown100k.mbm"); },
            true);
        text = "Mesh { Name { m } Chunk { Indices { 65535 " + Repeat("7 ", 65535) +
               "} } }\nBone { Name { a } Mesh { m } }\n";
        testfiles::WriteBinary("hostile\\indices.mbm", text);
        Measure(
            "text model: 65,535 indices and no vertices", text.size(), [] { return LoadText("hostile\\indices.mbm"); },
            false);
        text = "Mesh { Name { m } Chunk { Indices { 65535 " + Repeat("7 ", 65535) +
               "} Vertices { PNC 3 0 0 0 0 0 1 1 1 1 1  1 0 0 0 0 1 1 1 1 1  0 1 0 0 0 1 1 1 1 1 } } }\n"
               "Bone { Name { a } Mesh { m } }\n";
        testfiles::WriteBinary("hostile\\pastvertices.mbm", text);
        Measure(
            "text model: 65,535 indices past 3 vertices", text.size(),
            [] { return LoadText("hostile\\pastvertices.mbm"); }, true);
        text = "Mesh { Name { m } Chunk { Indices { 65535 " + Repeat("70000 ", 65535) +
               "} Vertices { PNC 3 0 0 0 0 0 1 1 1 1 1  1 0 0 0 0 1 1 1 1 1  0 1 0 0 0 1 1 1 1 1 } } }\n"
               "Bone { Name { a } Mesh { m } }\n";
        testfiles::WriteBinary("hostile\\wideindices.mbm", text);
        Measure(
            "text model: 65,535 indices beyond 16 bits", text.size(),
            [] { return LoadText("hostile\\wideindices.mbm"); }, true);
        text = Repeat("Bone { Name { x } }\n", 100000);
        testfiles::WriteBinary("hostile\\tops.mbm", text);
        Measure(
            "text model: 100,000 unlinked bones", text.size(), [] { return LoadText("hostile\\tops.mbm"); }, false);
    }
    {
        // PNG signature and IHDR of a 16384 x 16384 image, no pixels: the sizes alone must refuse it.
        std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        for (uint32_t side : {16384u, 16384u})
            for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(side >> shift));
        png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
        testfiles::WriteBinary("hostile\\huge.png", std::string(png.begin(), png.end()));
        testfiles::WriteBinary("hostile\\bomb.t3d", "huge.png\nhuge.png\n");
        Measure(
            "3D texture: two 16384 x 16384 layers", png.size(),
            [] {
                G::Texture texture;
                return texture.Load("hostile\\bomb.t3d", G::TEXTYPE_FILE, false, true);
            },
            false);
        testfiles::WriteBinary("hostile\\deep.t3d", Repeat("huge.png\n", 100000));
        Measure(
            "3D texture: 100,000 layers", 900000,
            [] {
                G::Texture texture;
                return texture.Load("hostile\\deep.t3d", G::TEXTYPE_FILE, false, true);
            },
            false);
    }
    {
        // A GIF's header gives the screen and the first frame; the decoders decode every frame. Each file
        // goes to the Direct3D program's loader (D3DX, which here opens a GIF through a decoder that
        // decodes every frame, and then refuses it) and to the OpenGL program's (GDI+).
        using imagefix::GifFrame;
        const struct {
            const char* name;
            const char* file;
            std::vector<GifFrame> frames;
            bool loads;  // through GDI+
        } gifs[] = {
            {"GIF: a 16 x 16 frame, then one of 8,193 x 8,193",
             "hostile\\second.gif",
             {{0, 0, 16, 16}, {0, 0, 8193, 8193}},
             false},
            {"GIF: a 16 x 16 frame, then three of 23,170 x 23,170",
             "hostile\\three.gif",
             {{0, 0, 16, 16}, {0, 0, 23170, 23170}, {0, 0, 23170, 23170}, {0, 0, 23170, 23170}},
             false},
            {"GIF: 2,000 frames of 64 x 64", "hostile\\many.gif", std::vector<GifFrame>(2000, {0, 0, 64, 64}), true},
            {"GIF: 1,000,000 frames of 1 x 1", "hostile\\tiny.gif", std::vector<GifFrame>(1000000, {0, 0, 1, 1}),
             false},
        };
        for (const auto& gif : gifs) {
            const std::vector<uint8_t> bytes = imagefix::GifBytes(16, 16, gif.frames, true);
            testfiles::WriteBinary(gif.file, std::string(bytes.begin(), bytes.end()));
            const std::string file = gif.file;
            MeasureResident((std::string(gif.name) + ", D3DX").c_str(), bytes.size(),
                            [&] {
                                G::Texture texture;
                                return texture.Load(file, G::TEXTYPE_FILE, false, true);
                            },
                            false);
            MeasureResident((std::string(gif.name) + ", GDI+").c_str(), bytes.size(),
                            [&] {
                                LoadedImage image;
                                return image.Load(file);
                            },
                            gif.loads);
            Measure(
                "  of which: the header check", bytes.size(), [&] { return !CheckImageFile(file).refused; }, gif.loads);
            Measure(
                "  beside: reading its bytes once", bytes.size(),
                [&] { return ReadWholeFile(file, true).size() == bytes.size(); }, true);
        }
    }
    printf("%s\n", g_allFast ? "every case under a second" : "SOME CASE TOOK OVER A SECOND");

    G::ClearModelCache();
    G::DeleteBoneAllocator();
    ImageLoaderShutdown();
    G::Shutdown();
    DestroyWindow(window);
    return g_allFast ? 0 : 1;
}
