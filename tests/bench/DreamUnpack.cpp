// Dream archive unpacking: a 20 MB archive of bzip2 and LZW members, and an archive of its bzip2
// members alone beside `bzip2 -dc` of the same members on the host (started through Wine, which
// runs host programs), and beside the library's one-shot call retried with a doubling buffer.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "QuorDataManager.h"
#include "bzlib.h"
#include "client/DreamArchiveBuilder.h"

namespace {

// Members of 3 MiB are added until the mixed archive reaches 20 MiB. The member count therefore
// depends on how well the data packs, not on these sizes alone.
const size_t kMemberBytes = 3u << 20;
const size_t kArchiveBytes = 20u << 20;
const int kRuns = 3;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Text-like data (words, numbers, line ends), as map and list members are.
std::string MakeData(size_t size, unsigned seed) {
    static const char* words[] = {"floor", "wall",  "item", "dream", "avatar", "the",  "a",    "of",   "stone",
                                  "grass", "water", "0",    "1",     "255",    "door", "tree", "path", "marker"};
    std::string data;
    data.reserve(size + 16);
    unsigned x = seed;
    // Each round appends one word and then one separator. One time in 16 it is a newline, one in
    // 16 it is the top byte of the state (any byte value), and otherwise it is a space.
    while (data.size() < size) {
        x = x * 1103515245u + 12345u;
        data += words[(x >> 16) % (sizeof words / sizeof *words)];
        x = x * 1103515245u + 12345u;
        unsigned r = (x >> 16) % 16;
        data += r == 0 ? '\n' : r == 1 ? static_cast<char>(x >> 24) : ' ';
    }
    // The last word can overshoot the requested size, so the data is cut back to it. The longest
    // word plus its separator is 7 bytes, which fits in the 16 bytes reserved.
    data.resize(size);
    return data;
}

void WriteFile(const std::string& path, const std::string& data) {
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// The member files are named m0.bin, m1.bin and so on, matching the entry names written into the
// archives.
void DeleteMembers(const std::string& folder, int count) {
    for (int i = 0; i < count; ++i) DeleteFileA((folder + "m" + std::to_string(i) + ".bin").c_str());
}

// Best time of ExtractDreamArchive over fresh folders (the outputs of a run would be skipped).
double TimeExtract(const std::string& folder, const std::string& archivePath, int members) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        DeleteMembers(folder, members);
        auto t0 = std::chrono::steady_clock::now();
        // Any failed extraction ends the timing with -1.
        if (!QuorDataManager::ExtractDreamArchive(archivePath)) return -1.0;
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

// The library's one-shot call from 1 MiB, doubling while the output buffer is full, in memory.
double TimeRetriedOneShot(const std::vector<std::string>& packed) {
    double best = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        auto t0 = std::chrono::steady_clock::now();
        for (const std::string& member : packed) {
            // The buffer tries sizes from 1 MiB to 64 MiB, which is 7 sizes. A 3 MiB member fills
            // the 1 MiB and 2 MiB buffers and fits in 4 MiB, so it takes three calls. The loop
            // stops on any result other than BZ_OUTBUFF_FULL.
            for (unsigned size = 1u << 20; size <= 64u << 20; size *= 2) {
                std::vector<char> out(size);
                // The length is reset on every attempt, because the call overwrites it with the
                // output size.
                unsigned length = size;
                // A small value of 0 selects the library's normal, faster decompression, and a
                // verbosity of 0 keeps it silent.
                int result = BZ2_bzBuffToBuffDecompress(out.data(), &length, const_cast<char*>(member.data()),
                                                        static_cast<unsigned>(member.size()), 0, 0);
                if (result != BZ_OUTBUFF_FULL) break;
            }
        }
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

// `bzip2 -dc` of each member into a file, best of three, run on the host; seconds, or negative
// when the host cannot be reached.
double TimeHostBzip2(const std::string& folder) {
    typedef char*(__cdecl * UnixName)(const wchar_t*);
    UnixName unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return -1.0;
    wchar_t wide[MAX_PATH];
    char full[MAX_PATH];
    GetFullPathNameA(folder.c_str(), MAX_PATH, full, nullptr);
    MultiByteToWideChar(CP_ACP, 0, full, -1, wide, MAX_PATH);
    char* unixFolder = unixName(wide);
    if (!unixFolder) return -1.0;
    // In the host folder the shell decompresses every m*.bz2 three times, timing each round in
    // nanoseconds and keeping the least. It writes that number to ns.tmp and then renames it, so
    // bzip2_ns.txt appears only once it is complete.
    std::string command = "/bin/sh -c \"cd '" + std::string(unixFolder) +
                          "' && best=; for r in 1 2 3; do s=$(date +%s%N); for f in m*.bz2; do bzip2 -dc $f > $f.out; "
                          "done; e=$(date +%s%N); t=$((e-s)); if [ -z $best ] || [ $t -lt $best ]; then best=$t; fi; "
                          "done; echo $best > ns.tmp && mv ns.tmp bzip2_ns.txt\"";
    HeapFree(GetProcessHeap(), 0, unixFolder);
    const std::string result = folder + "bzip2_ns.txt";
    // A result left from an earlier run is deleted, so the polling below cannot read it.
    DeleteFileA(result.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into its command line, so it is given a writable, NUL-terminated
    // copy.
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1.0;
    // Wine gives no handle to wait on for a host program: its result file says when it is done.
    for (int wait = 0; wait < 1200; ++wait) {
        // 1,200 waits of 100 ms allow the host up to 120 s.
        Sleep(100);
        if (FILE* f = fopen(result.c_str(), "rb")) {
            long long ns = -1;
            int read = fscanf(f, "%lld", &ns);
            fclose(f);
            // Nanoseconds are converted to seconds: for example, 850,000,000 becomes 0.85 s. An
            // unreadable file gives -1.
            return read == 1 ? static_cast<double>(ns) / 1e9 : -1.0;
        }
    }
    return -1.0;
}

}  // namespace

int main() {
    CreateDirectoryA("bench_dream_unpack", nullptr);
    SetCurrentDirectoryA("bench_dream_unpack");
    CreateDirectoryA("mixed", nullptr);
    CreateDirectoryA("bzip2", nullptr);
    CreateDirectoryA("host", nullptr);

    // Both archives start with the same header. Each bzip2 member goes into both, and each LZW
    // member goes only into the mixed one.
    std::string mixed = DreamArchive::Header(), bzipOnly = DreamArchive::Header();
    std::vector<std::string> bzipPacked;
    size_t bzipOut = 0, lzwOut = 0, bzipIn = 0, lzwIn = 0;
    int members = 0;
    while (mixed.size() < kArchiveBytes) {
        // Even members use bzip2 and odd ones use LZW, so member 0 is bzip2, member 1 is LZW, and
        // so on.
        const uint32_t method = members % 2 ? DreamArchive::Lzw : DreamArchive::Bzip2;
        // A seed of 17 + index makes each member's data different, yet the same on every run.
        const std::string data = MakeData(kMemberBytes, 17 + members);
        const std::string packed = DreamArchive::Pack(method, data);
        const std::string name = "m" + std::to_string(members) + ".bin";
        mixed += DreamArchive::Entry(name, method, packed);
        if (method == DreamArchive::Bzip2) {
            bzipOnly += DreamArchive::Entry(name, method, packed);
            bzipPacked.push_back(packed);
            // The host copies are named .bz2 so that the shell's m*.bz2 pattern finds them.
            WriteFile("host\\m" + std::to_string(members) + ".bz2", packed);
            bzipOut += data.size();
            bzipIn += packed.size();
        } else {
            lzwOut += data.size();
            lzwIn += packed.size();
        }
        ++members;
    }
    WriteFile("mixed\\mixed.dream", mixed);
    WriteFile("bzip2\\bzip2.dream", bzipOnly);

    const double mb = 1 << 20;
    printf(
        "archive of %.1f MB: %zu bzip2 members (%.1f MB packed, %.1f MB out), %d LZW (%.1f MB packed, %.1f MB out)\n",
        mixed.size() / mb, bzipPacked.size(), bzipIn / mb, bzipOut / mb, members - static_cast<int>(bzipPacked.size()),
        lzwIn / mb, lzwOut / mb);
    const double host = TimeHostBzip2("host\\");
    const double all = TimeExtract("mixed\\", "mixed\\mixed.dream", members);
    // The full member count is passed here too. Deleting the names of LZW members, which are
    // absent from bzip2\, just fails, and the failure is ignored.
    const double bzip = TimeExtract("bzip2\\", "bzip2\\bzip2.dream", members);
    const double retried = TimeRetriedOneShot(bzipPacked);
    printf("best of %d, output files written:\n", kRuns);
    // Output rate is total unpacked bytes over the best time: for example, 21 MB in 0.7 s prints
    // 30.0 MB/s.
    printf("  whole archive:                 %.3f s (%.1f MB/s of output)\n", all, (bzipOut + lzwOut) / mb / all);
    printf("  its bzip2 members:             %.3f s\n", bzip);
    // The host time is negative when the host could not be reached or gave no result, and then no
    // ratio is printed.
    if (host > 0)
        printf("  bzip2 -dc of them on the host: %.3f s, unpacking takes %.2fx its time\n", host, bzip / host);
    else
        printf("  bzip2 -dc on the host: not reachable from here (run it on host\\m*.bz2 by hand)\n");
    printf("  one-shot calls retried from 1 MiB, in memory, no files: %.3f s\n", retried);
    return 0;
}
