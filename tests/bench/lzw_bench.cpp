// LZW decoding throughput on 4 MB and 32 MB members, beside memcpy of the same output size.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../unit/engine/LzwTestEncoder.h"
#include "Lzw.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Text-like data: words from a small vocabulary with numbers and line ends, as map and list members are.
std::vector<unsigned char> MakeData(size_t size, unsigned seed) {
    static const char* words[] = {"floor", "wall",  "item", "dream", "avatar", "the",  "a",    "of",   "stone",
                                  "grass", "water", "0",    "1",     "255",    "door", "tree", "path", "marker"};
    std::mt19937 rng(seed);
    std::vector<unsigned char> data;
    data.reserve(size + 16);
    while (data.size() < size) {
        const char* w = words[rng() % (sizeof words / sizeof *words)];
        data.insert(data.end(), w, w + strlen(w));
        unsigned r = rng() % 16;
        data.push_back(r == 0 ? '\n' : r == 1 ? static_cast<unsigned char>(rng()) : ' ');
    }
    data.resize(size);
    return data;
}

void Run(size_t size, int repeats) {
    std::vector<unsigned char> data = MakeData(size, 7);
    std::vector<unsigned char> packed = LzwTestEncode(data.data(), data.size(), 4094);

    // Into a fresh vector each time (as the archive reader does), and into one whose memory is
    // already touched (the decoder's own cost without the operating system's page faults).
    double best = 1e9, bestWarm = 1e9;
    bool same = true;
    std::vector<unsigned char> warm;
    for (int i = 0; i < repeats; ++i) {
        std::vector<unsigned char> out;
        auto t0 = std::chrono::steady_clock::now();
        LzwDecode(packed.data(), static_cast<int>(packed.size()), out);
        double s = Seconds(std::chrono::steady_clock::now() - t0);
        if (s < best) best = s;
        same = same && out == data;
        warm.clear();
        t0 = std::chrono::steady_clock::now();
        LzwDecode(packed.data(), static_cast<int>(packed.size()), warm);
        s = Seconds(std::chrono::steady_clock::now() - t0);
        if (s < bestWarm) bestWarm = s;
        same = same && warm == data;
    }

    // memcpy into a buffer already touched, and into a fresh one as the decoder's output is.
    std::vector<unsigned char> copy(size, 1);
    double bestCopy = 1e9, bestFresh = 1e9;
    unsigned sink = 0;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        memcpy(copy.data(), data.data(), size);
        double s = Seconds(std::chrono::steady_clock::now() - t0);
        if (s < bestCopy) bestCopy = s;
        t0 = std::chrono::steady_clock::now();
        std::vector<unsigned char> fresh(data.begin(), data.end());
        s = Seconds(std::chrono::steady_clock::now() - t0);
        if (s < bestFresh) bestFresh = s;
        sink += copy[size / 2] + fresh[size / 3];
    }

    double mb = size / 1e6;
    printf("%5.1f MB output from %.2f MB%s\n", mb, packed.size() / 1e6, same ? "" : "  OUTPUT MISMATCH");
    printf("  fresh memory:   LzwDecode %7.1f MB/s, memcpy %7.1f MB/s, decode %.1fx slower\n", mb / best,
           mb / bestFresh, best / bestFresh);
    printf("  touched memory: LzwDecode %7.1f MB/s, memcpy %7.1f MB/s, decode %.1fx slower\n", mb / bestWarm,
           mb / bestCopy, bestWarm / bestCopy);
    if (sink == 1) printf(" ");
}

}  // namespace

int main() {
    printf("LZW decoding throughput (best of 5 runs, MB = 10^6 bytes of output)\n");
    Run(4u << 20, 5);
    Run(32u << 20, 5);
    return 0;
}
