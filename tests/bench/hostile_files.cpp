// Hostile model, cache, LZW, layer-list and GIF files at sizes far past the unit tests' fixtures; prints
// each time, and for the images the memory the load held. "hostile_files gif-blocks" runs only the GIF
// extension blocks' cases (their number and their bytes) and the GIFs of large data, whose decodes run
// in processes of their own and are given up on after a minute; "hostile_files gif-large" runs only the
// latter. The last lines say what was judged and how it went.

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

// gdiplus.h expects min/max and the COM basics.
// clang-format off
#include <objidl.h>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
// clang-format on

#include "../unit/engine/LzwTestEncoder.h"
#include "DXGD3DX.h"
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

// What the run judges: every outcome against the one expected, the time of every case run in this
// process and of every refusal in a process of its own against a second. Loads that pass in a
// process of their own are timed, not judged: the slowest is named at the end.
struct Verdict {
    bool allFast = true;
    bool allExpected = true;
    double slowestLoad = 0;
    std::string slowestLoadName;
};
Verdict g_verdict;

// The run's last lines: what it judged and how that went, and the slowest load it did not judge.
bool PrintVerdict() {
    printf("%s\n", g_verdict.allExpected ? "every outcome as expected" : "SOME OUTCOME UNEXPECTED");
    printf("%s\n", g_verdict.allFast ? "every refusal, and every case run in this process, under a second"
                                     : "SOME REFUSAL OR CASE RUN IN THIS PROCESS TOOK OVER A SECOND");
    if (!g_verdict.slowestLoadName.empty())
        printf("not judged: the slowest load that passed in a process of its own took %.1f ms (%s)\n",
               g_verdict.slowestLoad * 1000, g_verdict.slowestLoadName.c_str());
    return g_verdict.allFast && g_verdict.allExpected;
}

// Runs one case and prints its time, what the error log gained and the outcome.
void Measure(const char* what, size_t inputBytes, const std::function<bool()>& run, bool expected) {
    const long before = LogSize();
    const uint32_t bones = LiveBoneCount();
    const double start = Now(), startCpu = ThreadSeconds();
    const bool result = run();
    const double seconds = Now() - start, cpu = ThreadSeconds() - startCpu;
    const bool fast = seconds < 1.0;
    g_verdict.allFast = g_verdict.allFast && fast;
    g_verdict.allExpected = g_verdict.allExpected && result == expected;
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

// The most this process holds resident from its start to Stop: a thread reads the working set every
// millisecond, since the process's own peak keeps the largest of everything before.
class ResidentSampler {
public:
    ResidentSampler() : m_before(ResidentBytes()), m_peak(m_before) {
        m_thread = CreateThread(nullptr, 0, &ResidentSampler::Sample, this, 0, nullptr);
    }
    ~ResidentSampler() { Stop(); }
    size_t Before() const { return m_before; }
    // The most held above what was held at the start.
    size_t Stop() {
        if (m_thread) {
            SetEvent(m_done);
            WaitForSingleObject(m_thread, INFINITE);
            CloseHandle(m_thread);
            CloseHandle(m_done);
            m_thread = nullptr;
        }
        return m_peak > m_before ? m_peak - m_before : 0;
    }

private:
    static DWORD WINAPI Sample(void* self) {
        ResidentSampler& sampler = *static_cast<ResidentSampler*>(self);
        do sampler.m_peak = std::max(sampler.m_peak, ResidentBytes());
        while (WaitForSingleObject(sampler.m_done, 1) == WAIT_TIMEOUT);
        return 0;
    }

    HANDLE m_done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE m_thread = nullptr;
    size_t m_before;
    size_t m_peak;
};

// The most this process held resident while the case ran, above what it held before.
void MeasureResident(const char* what, size_t inputBytes, const std::function<bool()>& run, bool expected) {
    ResidentSampler sampler;
    Measure(what, inputBytes, run, expected);
    const size_t grown = sampler.Stop();
    printf("  resident at most %.1f MB above the %.1f MB before\n", grown / 1048576.0, sampler.Before() / 1048576.0);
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

// How long a decode may run before it is given up on.
const DWORD kDecodeLimitMs = 60000;
const char kDecodeStarted[] = "vantrel_bench_decode_started";
const char kDecodeResult[] = "gen\\hostile\\decoded.txt";

// One decode, in the process the parent started for it: "gdiplus" and "d3dx" hand the file straight
// to the decoders (GDI+ as LoadedImage decodes, D3DX's image information as the Direct3D loader reads
// it first), "image" and "texture" go through the programs' loaders with their header check, "check"
// is the header check alone. Writes
// the seconds (wall and thread), whether it decoded and the working set's growth to kDecodeResult.
int DecodeHere(const std::string& way, const std::string& file) {
    HWND window = bench::StartForLoads();
    if (!window) return 1;
    // A loader's failure writes a call stack, and the process's first walk is slow for reasons of
    // its own: one is paid before the clock starts, so that a refusal counts only itself.
    if (way == "image") {
        LoadedImage image;
        image.Load("gen\\hostile\\absent.png");
    } else if (way == "texture") {
        G::Texture texture;
        texture.Load("gen\\hostile\\absent.png", G::TEXTYPE_FILE, false, true);
    }
    const size_t before = ResidentBytes();
    // The loaders' process peaked in the warm-up walk: theirs is the most a sampling thread sees.
    const bool decoder = way == "gdiplus" || way == "d3dx";
    ResidentSampler sampler;
    HANDLE started = OpenEventA(EVENT_MODIFY_STATE, FALSE, kDecodeStarted);
    if (started) SetEvent(started);
    const double start = Now(), startCpu = ThreadSeconds();
    bool decoded = false;
    if (way == "gdiplus") {
        const std::wstring wide(file.begin(), file.end());
        Gdiplus::GpBitmap* bitmap = nullptr;
        Gdiplus::DllExports::GdipCreateBitmapFromFile(wide.c_str(), &bitmap);
        UINT width = 0, height = 0;
        if (bitmap) {
            Gdiplus::DllExports::GdipGetImageWidth(bitmap, &width);
            Gdiplus::DllExports::GdipGetImageHeight(bitmap, &height);
        }
        if (width && height) {
            Gdiplus::GpRect whole(0, 0, INT(width), INT(height));
            Gdiplus::BitmapData data;
            decoded = Gdiplus::DllExports::GdipBitmapLockBits(bitmap, &whole, Gdiplus::ImageLockModeRead,
                                                              PixelFormat32bppARGB, &data) == Gdiplus::Ok;
            if (decoded) Gdiplus::DllExports::GdipBitmapUnlockBits(bitmap, &data);
        }
        if (bitmap) Gdiplus::DllExports::GdipDisposeImage(bitmap);
    } else if (way == "d3dx") {
        D3DXIMAGE_INFO info;
        decoded = SUCCEEDED(DXG::D3DX::GetImageInfoFromFileA(file.c_str(), &info));
    } else if (way == "check") {
        decoded = !CheckImageFile(file).refused;
    } else if (way == "image") {
        LoadedImage image;
        decoded = image.Load(file);
    } else if (way == "texture") {
        G::Texture texture;
        decoded = texture.Load(file, G::TEXTYPE_FILE, false, true);
    }
    const double seconds = Now() - start, cpu = ThreadSeconds() - startCpu;
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    const size_t loaderGrowth = sampler.Stop();
    const double megabytes =
        (decoder ? (counters.PeakWorkingSetSize > before ? counters.PeakWorkingSetSize - before : 0) : loaderGrowth) /
        1048576.0;
    if (FILE* out = fopen(kDecodeResult, "w")) {
        fprintf(out, "%f %f %d %f\n", seconds, cpu, decoded ? 1 : 0, megabytes);
        fclose(out);
    }
    fflush(stdout);
    // The decoders' own records are not the figures': leave without tearing them down.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

// What one decode in a process of its own took.
struct Decoded {
    bool finished = false;  // false: still running at the limit, or it never started
    double seconds = 0, cpu = 0, megabytes = 0;
    bool decoded = false;
};

Decoded DecodeApart(const char* way, const std::string& file) {
    Decoded result;
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --decode " + way + " " + file;
    DeleteFileA(kDecodeResult);
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, kDecodeStarted);
    ResetEvent(started);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(started);
        return result;
    }
    // Starting the graphics takes a while under load; the limit counts from the decode's start.
    HANDLE waits[2] = {started, process.hProcess};
    if (WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0 &&
        WaitForSingleObject(process.hProcess, kDecodeLimitMs) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
    }
    if (FILE* in = fopen(kDecodeResult, "r")) {
        int decoded = 0;
        result.finished = fscanf(in, "%lf %lf %d %lf", &result.seconds, &result.cpu, &decoded, &result.megabytes) == 4;
        result.decoded = decoded != 0;
        fclose(in);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(started);
    return result;
}

// Prints one decode apart. A row with an expected outcome says when it differs, which counts against
// the verdict, and so does a refusal that takes a second or more; a load that passes is timed for the
// verdict's last line, and a decoder's row (the file handed to it straight) only shows what the
// decoder costs.
void MeasureApart(const std::string& what, const char* way, const std::string& file, size_t inputBytes,
                  const bool* expected) {
    const Decoded d = DecodeApart(way, file);
    char line[256];
    char megabytes[32] = "-";
    if (d.megabytes >= 0) snprintf(megabytes, sizeof megabytes, "%.1f MB", d.megabytes);
    if (d.finished)
        snprintf(line, sizeof line, "%-62s %8.1f KB  %9.1f ms (cpu %9.1f ms)  %9s  %s%s", what.c_str(),
                 inputBytes / 1024.0, d.seconds * 1000, d.cpu * 1000, megabytes, d.decoded ? "decoded" : "refused",
                 expected && *expected != d.decoded ? "  UNEXPECTED OUTCOME" : "");
    else
        snprintf(line, sizeof line, "%-62s %8.1f KB  > %lu s, given up", what.c_str(), inputBytes / 1024.0,
                 kDecodeLimitMs / 1000);
    printf("%s\n", line);
    fflush(stdout);
    if (expected && (!d.finished || *expected != d.decoded)) g_verdict.allExpected = false;
    if (expected && !*expected && (!d.finished || d.seconds >= 1.0)) {
        g_verdict.allFast = false;
        printf("  ^ over a second\n");
    }
    if (expected && *expected && d.finished && d.decoded && d.seconds > g_verdict.slowestLoad) {
        g_verdict.slowestLoad = d.seconds;
        g_verdict.slowestLoadName = what;
    }
}

std::string Thousands(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string WriteGifFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = "gen\\hostile\\" + name;
    testfiles::WriteBinary(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// The GIF block counts: what many cheap blocks cost each decoder, against what the frames that the
// frame bound lets through cost, and what the loaders make of them.
void MeasureGifBlocks() {
    using imagefix::GifExtension;
    using imagefix::GifFrame;
    using imagefix::GifImage;
    const GifFrame small = {0, 0, 16, 16};
    const std::vector<uint8_t> control = {0, 0, 0, 0};  // a graphic control: no disposal, no delay
    const std::vector<uint8_t> looping = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    auto emptyExtensions = [&](uint32_t n) {
        std::vector<uint8_t> bytes = imagefix::GifHead(16, 16);
        for (uint32_t i = 0; i < n; ++i) bytes.insert(bytes.end(), {0x21, 0xFE, 0});
        GifImage(bytes, small, true);
        bytes.push_back(0x3B);
        return bytes;
    };
    // Comments of one one-byte sub-block, two blocks each: the costliest a file may hold that passes,
    // since the decoders get a copy of a file without its extensions of no sub-block.
    auto oneByteComments = [&](std::vector<uint8_t>& bytes, uint32_t blocks) {
        for (uint32_t i = 0; i < blocks / 2; ++i) GifExtension(bytes, 0xFE, {{'c'}});
    };
    const bool loads = true, refused = false;

    // Empty comments before one 16 x 16 frame: each decoder on its own, then each program's loader.
    printf("\nGIF: N empty extensions (21 FE 00) before one 16 x 16 frame\n");
    for (uint32_t n : {10000u, 100000u, 1000000u}) {
        const std::vector<uint8_t> bytes = emptyExtensions(n);
        const std::string file = WriteGifFile("empty" + std::to_string(n) + ".gif", bytes);
        const std::string what = Thousands(n) + " empty extensions";
        const bool* passes = n > kMaxGifExtensionBlocks ? &refused : &loads;
        MeasureApart(what + ", GDI+ itself", "gdiplus", file, bytes.size(), nullptr);
        MeasureApart(what + ", D3DX itself", "d3dx", file, bytes.size(), nullptr);
        MeasureApart(what + ", the header check", "check", file, bytes.size(), passes);
        MeasureApart(what + ", GDI+ loader", "image", file, bytes.size(), passes);
        MeasureApart(what + ", D3DX loader", "texture", file, bytes.size(), &refused);
    }

    // Other blocks a file can repeat cheaply, handed to the decoders straight.
    const struct Kind {
        const char* name;
        std::vector<uint32_t> counts;
        std::function<void(std::vector<uint8_t>&, uint32_t)> write;
    } kinds[] = {
        {"empty extensions after the frame",
         {100000, 1000000},
         [&](std::vector<uint8_t>& out, uint32_t n) {
             GifImage(out, small, true);
             for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), {0x21, 0xFE, 0});
         }},
        {"empty extensions of an unknown label",
         {10000, 100000},
         [&](std::vector<uint8_t>& out, uint32_t n) {
             for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), {0x21, 0x77, 0});
             GifImage(out, small, true);
         }},
        {"graphic controls before the frame",
         {10000, 100000},
         [&](std::vector<uint8_t>& out, uint32_t n) {
             for (uint32_t i = 0; i < n; ++i) GifExtension(out, 0xF9, {control});
             GifImage(out, small, true);
         }},
        {"looping application extensions",
         {10000, 100000},
         [&](std::vector<uint8_t>& out, uint32_t n) {
             for (uint32_t i = 0; i < n; ++i) GifExtension(out, 0xFF, {looping, {1, 0, 0}});
             GifImage(out, small, true);
         }},
        {"empty extensions spread over 4,096 1 x 1 frames",
         {10000, 100000},
         [&](std::vector<uint8_t>& out, uint32_t n) {
             for (uint32_t f = 0; f < kMaxGifFrames; ++f) {
                 for (uint32_t i = f * (n / kMaxGifFrames); i < (f + 1) * (n / kMaxGifFrames); ++i)
                     out.insert(out.end(), {0x21, 0xFE, 0});
                 GifImage(out, {0, 0, 1, 1}, true);
             }
         }},
        {"one-byte sub-blocks of one comment",
         {100000, 1000000},
         [&](std::vector<uint8_t>& out, uint32_t n) {
             GifExtension(out, 0xFE, std::vector<std::vector<uint8_t>>(n, {'x'}));
             GifImage(out, small, true);
         }},
        {"one-byte sub-blocks after the frame's data",
         {100000, 1000000},
         [&](std::vector<uint8_t>& out, uint32_t n) {
             GifImage(out, small, true);
             out.pop_back();  // the data's empty sub-block, which now comes after the others
             for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), {1, 0});
             out.push_back(0);
         }},
    };
    for (const Kind& kind : kinds) {
        printf("\nGIF: N %s\n", kind.name);
        for (uint32_t n : kind.counts) {
            std::vector<uint8_t> bytes = imagefix::GifHead(16, 16);
            kind.write(bytes, n);
            bytes.push_back(0x3B);
            const std::string file = WriteGifFile("kind.gif", bytes);
            MeasureApart(Thousands(n) + ", GDI+ itself", "gdiplus", file, bytes.size(), nullptr);
            MeasureApart(Thousands(n) + ", D3DX itself", "d3dx", file, bytes.size(), nullptr);
        }
    }

    // What the frame bound lets through, to weigh the blocks against.
    printf("\nGIF: as many frames as a file may hold (%u)\n", kMaxGifFrames);
    auto frameBound = [&](const GifFrame& frame, uint32_t localBits, bool withControl, uint32_t extensions) {
        std::vector<uint8_t> bytes = imagefix::GifHead(16, 16);
        if (withControl) GifExtension(bytes, 0xFF, {looping, {1, 0, 0}});
        oneByteComments(bytes, extensions);
        for (uint32_t i = 0; i < kMaxGifFrames; ++i) {
            if (withControl) GifExtension(bytes, 0xF9, {control});
            GifImage(bytes, frame, true, localBits);
        }
        bytes.push_back(0x3B);
        return bytes;
    };
    const struct Frames {
        const char* name;
        GifFrame frame;
        uint32_t localBits;
        bool control;
    } frames[] = {
        {"of 1 x 1", {0, 0, 1, 1}, 0, false},
        {"of 16 x 16", {0, 0, 16, 16}, 0, false},
        {"of 1 x 1, each with a graphic control", {0, 0, 1, 1}, 0, true},
        {"of 1 x 1, each with a local table of 256 colours", {0, 0, 1, 1}, 8, false},
    };
    for (const Frames& f : frames) {
        const std::vector<uint8_t> bytes = frameBound(f.frame, f.localBits, f.control, 0);
        const std::string file = WriteGifFile("frames.gif", bytes);
        MeasureApart(std::string(f.name) + ", GDI+ itself", "gdiplus", file, bytes.size(), nullptr);
        MeasureApart(std::string(f.name) + ", D3DX itself", "d3dx", file, bytes.size(), nullptr);
    }

    // One extension's bytes: GDI+ copies its data again at every sub-block.
    printf("\nGIF: one comment of N sub-blocks of 255 bytes before a 1 x 1 frame (at most %s bytes)\n",
           Thousands(kMaxGifExtensionBytes).c_str());
    // Comments of the given bytes each, in sub-blocks of 255 bytes and one of the rest.
    auto longComments = [&](uint32_t comments, uint32_t bytesEach) {
        std::vector<std::vector<uint8_t>> subBlocks(bytesEach / 255, std::vector<uint8_t>(255, 'x'));
        if (bytesEach % 255) subBlocks.emplace_back(bytesEach % 255, 'x');
        std::vector<uint8_t> bytes = imagefix::GifHead(1, 1);
        for (uint32_t i = 0; i < comments; ++i) GifExtension(bytes, 0xFE, subBlocks);
        GifImage(bytes, {0, 0, 1, 1}, true);
        bytes.push_back(0x3B);
        return bytes;
    };
    for (uint32_t n : {4096u, 8192u, 16384u, 32767u}) {
        const std::vector<uint8_t> bytes = longComments(1, n * 255);
        const std::string file = WriteGifFile("longcomment.gif", bytes);
        const bool* passes = n * 255 > kMaxGifExtensionBytes ? &refused : &loads;
        const std::string what = Thousands(n) + " sub-blocks";
        MeasureApart(what + ", GDI+ itself", "gdiplus", file, bytes.size(), nullptr);
        MeasureApart(what + ", D3DX itself", "d3dx", file, bytes.size(), nullptr);
        MeasureApart(what + ", GDI+ loader", "image", file, bytes.size(), passes);
        MeasureApart(what + ", D3DX loader", "texture", file, bytes.size(), &refused);
    }
    for (uint32_t extra : {0u, 1u}) {
        const std::vector<uint8_t> bytes = longComments(1, kMaxGifExtensionBytes + extra);
        const std::string file = WriteGifFile("boundcomment.gif", bytes);
        const std::string what = "a comment of " + Thousands(kMaxGifExtensionBytes + extra) + " bytes";
        MeasureApart(what + ", GDI+ loader", "image", file, bytes.size(), extra ? &refused : &loads);
        MeasureApart(what + ", D3DX loader", "texture", file, bytes.size(), &refused);
    }
    {
        // Both bounds at once: as many such comments as the block bound lets through, each under the byte bound.
        const uint32_t subBlocks = kMaxGifExtensionBlocks / 8 - 1;
        const std::vector<uint8_t> bytes = longComments(8, subBlocks * 255);
        const std::string file = WriteGifFile("longcomments.gif", bytes);
        const std::string what = "eight comments of " + Thousands(subBlocks) + " sub-blocks";
        MeasureApart(what + ", GDI+ itself", "gdiplus", file, bytes.size(), nullptr);
        MeasureApart(what + ", GDI+ loader", "image", file, bytes.size(), &loads);
    }

    // An empty comment after a graphic control, as ImageMagick writes a comment set to "": the
    // decoders get a copy without it.
    printf("\nGIF: a graphic control and an empty comment (21 FE 00) before a 16 x 16 frame\n");
    {
        std::vector<uint8_t> bytes = imagefix::GifHead(16, 16);
        GifExtension(bytes, 0xF9, {control});
        bytes.insert(bytes.end(), {0x21, 0xFE, 0});
        GifImage(bytes, small, true);
        bytes.push_back(0x3B);
        const std::string file = WriteGifFile("emptycomment.gif", bytes);
        MeasureApart("an empty comment, GDI+ itself", "gdiplus", file, bytes.size(), nullptr);
        MeasureApart("an empty comment, D3DX itself", "d3dx", file, bytes.size(), nullptr);
        MeasureApart("an empty comment, GDI+ loader", "image", file, bytes.size(), &loads);
        MeasureApart("an empty comment, D3DX loader", "texture", file, bytes.size(), &refused);
    }

    // The most costly files the block bound lets through, and one block past it.
    printf("\nGIF: at the block bound (%s blocks)\n", Thousands(kMaxGifExtensionBlocks).c_str());
    auto commentsAndFrame = [&](uint32_t blocks) {
        std::vector<uint8_t> bytes = imagefix::GifHead(16, 16);
        oneByteComments(bytes, blocks);
        GifImage(bytes, small, true);
        bytes.push_back(0x3B);
        return bytes;
    };
    {
        const std::vector<uint8_t> bytes = commentsAndFrame(kMaxGifExtensionBlocks);
        const std::string file = WriteGifFile("atbound.gif", bytes);
        const std::string what = Thousands(kMaxGifExtensionBlocks / 2) + " one-byte comments";
        MeasureApart(what + ", GDI+ itself", "gdiplus", file, bytes.size(), nullptr);
        MeasureApart(what + ", D3DX itself", "d3dx", file, bytes.size(), nullptr);
        MeasureApart(what + ", GDI+ loader", "image", file, bytes.size(), &loads);
        MeasureApart(what + ", D3DX loader", "texture", file, bytes.size(), &refused);
    }
    {
        const std::vector<uint8_t> bytes = commentsAndFrame(kMaxGifExtensionBlocks + 2);
        const std::string file = WriteGifFile("pastbound.gif", bytes);
        const std::string what = Thousands(kMaxGifExtensionBlocks / 2 + 1) + " one-byte comments";
        MeasureApart(what + ", GDI+ loader", "image", file, bytes.size(), &refused);
        MeasureApart(what + ", D3DX loader", "texture", file, bytes.size(), &refused);
    }
    {
        // Both bounds at once: the frames' costliest kind and the blocks'.
        const std::vector<uint8_t> bytes = frameBound({0, 0, 1, 1}, 8, false, kMaxGifExtensionBlocks);
        const std::string file = WriteGifFile("bothbounds.gif", bytes);
        const std::string what =
            "4,096 frames with local tables and " + Thousands(kMaxGifExtensionBlocks / 2) + " one-byte comments";
        MeasureApart(what + ", GDI+ itself", "gdiplus", file, bytes.size(), nullptr);
        MeasureApart(what + ", GDI+ loader", "image", file, bytes.size(), &loads);
    }
}

// Bytes the header walk counts only as it steps over them: past the trailer, and in a frame's
// sub-blocks after its pixels. GDI+ reads a file with an empty comment from a copy in memory that
// ends at the trailer, and such a file whose blocks hold more than the copy may is refused; D3DX
// reads every file by name, and refuses every GIF.
void MeasureGifLargeData() {
    using imagefix::GifFrame;
    using imagefix::GifImage;
    const GifFrame small = {0, 0, 16, 16};
    const bool loads = true, refused = false;
    printf("\nGIF: 512 MiB past the trailer or in one frame's data, with and without an empty comment\n");
    const uint64_t fillerBytes = 512ull << 20;
    auto writeLarge = [&](bool emptyComment, bool inFrame) {
        std::vector<uint8_t> head = imagefix::GifHead(16, 16);
        if (emptyComment) head.insert(head.end(), {0x21, 0xFE, 0});
        GifImage(head, inFrame ? GifFrame{0, 0, 1, 1} : small, true);
        if (inFrame) head.pop_back();  // the data's empty sub-block, which comes after the filler
        const std::string path = "gen\\hostile\\large.gif";
        FILE* out = fopen(path.c_str(), "wb");
        if (!out) return std::make_pair(path, uint64_t(0));
        fwrite(head.data(), 1, head.size(), out);
        if (!inFrame) fputc(0x3B, out);
        // Sub-blocks of 255 bytes in the frame, plain bytes past the trailer, a mebibyte at a time.
        std::vector<uint8_t> chunk(1 << 20, 'x');
        if (inFrame)
            for (size_t at = 0; at + 256 <= chunk.size(); at += 256) chunk[at] = 255;
        for (uint64_t written = 0; written < fillerBytes; written += chunk.size())
            fwrite(chunk.data(), 1, chunk.size(), out);
        if (inFrame) fwrite("\0\x3B", 1, 2, out);
        const uint64_t size = uint64_t(ftell(out));
        fclose(out);
        return std::make_pair(path, size);
    };
    const struct Large {
        const char* name;
        bool emptyComment, inFrame;
        const bool* expected;
    } larges[] = {
        {"16 x 16 and an empty comment, 512 MiB past the trailer", true, false, &loads},
        {"16 x 16, 512 MiB past the trailer", false, false, &loads},
        {"a 1 x 1 frame of 512 MiB and an empty comment", true, true, &refused},
        {"a 1 x 1 frame of 512 MiB", false, true, &loads},
    };
    for (const Large& large : larges) {
        const auto file = writeLarge(large.emptyComment, large.inFrame);
        MeasureApart(std::string(large.name) + ", GDI+ loader", "image", file.first, size_t(file.second),
                     large.expected);
        // D3DX reads a file named to it whole before it refuses it, a GIF as any other: not judged.
        MeasureApart(std::string(large.name) + ", D3DX loader", "texture", file.first, size_t(file.second), nullptr);
        DeleteFileA(file.first.c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--decode") return DecodeHere(argv[2], argv[3]);
    CreateDirectoryA("gen", nullptr);
    CreateDirectoryA("gen\\hostile", nullptr);
    if (argc == 2 && std::string(argv[1]) == "gif-blocks") {
        MeasureGifBlocks();
        MeasureGifLargeData();
        return PrintVerdict() ? 0 : 1;
    }
    if (argc == 2 && std::string(argv[1]) == "gif-large") {
        MeasureGifLargeData();
        return PrintVerdict() ? 0 : 1;
    }
    HWND window = bench::StartForLoads();
    if (!window) return 1;
    CreateDirectoryA("hostile", nullptr);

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
    MeasureGifBlocks();
    const bool judgedWell = PrintVerdict();

    G::ClearModelCache();
    G::DeleteBoneAllocator();
    ImageLoaderShutdown();
    G::Shutdown();
    DestroyWindow(window);
    return judgedWell ? 0 : 1;
}
