// Operating-system and processor queries, and the system report in "_stat.txt".
#include "SystemInfo.h"

#include <cpuid.h>
#include <cstring>

#include <windows.h>

#include "LogFile.h"

// Maps version fields to an index into OSVersionLabel's table. It is kept apart from the query so
// the rule can be checked on given numbers. Major 4 splits by minor and, for minor 0, by platform
// id. Major 5 splits by minor. Major 6 or higher, and major 5 with a minor above 2, fall through
// to 9. Major 4, minor 10 gives 4, "Windows 98"; major 5, minor 1 gives 7, "Windows XP".
int OSVersionIndexFor(bool queryOk, unsigned major, unsigned minor, unsigned platformId) {
    if (!queryOk) return 0;
    if (major <= 3) return 1;
    if (major == 4) {
        if (minor == 0) return platformId == VER_PLATFORM_WIN32_WINDOWS ? 3 : 2;
        if (minor >= 10 && minor <= 89) return 4;
        if (minor == 90) return 5;
        // Major 4 with minor 1 to 9, or above 90, gives 0, the same index as a failed query.
        return 0;
    }
    if (major == 5) {
        if (minor == 0) return 6;
        if (minor == 1) return 7;
        if (minor == 2) return 8;
    }
    return 9;
}

const char* OSVersionLabel(int index) {
    static const char* const labels[] = {
        "Unable to determine...\n", "Something really old...\n", "Windows NT4\n",  "Windows 95\n",
        "Windows 98\n",             "Windows ME\n",              "Windows 2000\n", "Windows XP\n",
        "Windows 2003\n",           "Something really new...?\n"};
    static_assert(sizeof labels / sizeof labels[0] == 10, "one label per index");
    // An index outside 0 to 9 falls back to the first label instead of reading past the table.
    return index >= 0 && index < 10 ? labels[index] : labels[0];
}

int GetOSVersionIndex() {
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof info);
    // The size field tells GetVersionExA which form of the record to fill. If the call fails, the
    // memset leaves the version fields at 0.
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    bool ok = GetVersionExA(&info) != 0;
#pragma GCC diagnostic pop
    return OSVersionIndexFor(ok, info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId);
}

static bool QueryCPU(CPUInfo* info) {
    memset(info, 0, sizeof *info);
    unsigned eax, ebx, ecx, edx;
    // __get_cpuid_max tests the EFLAGS ID bit first on 32-bit processors: 0 means no CPUID.
    bool ok = __get_cpuid_max(0, nullptr) != 0 && __get_cpuid(0, &eax, &ebx, &ecx, &edx);
    if (ok) {
        // The twelve vendor bytes come from EBX, EDX and ECX in that order. vendor[12] stays 0
        // from the memset, so the text is terminated.
        memcpy(info->vendor, &ebx, 4);
        memcpy(info->vendor + 4, &edx, 4);
        memcpy(info->vendor + 8, &ecx, 4);
        if (eax >= 1 && __get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
            // Leaf 1: bits 16-23 of EBX give the logical processor count, and EDX bits 23, 25 and
            // 26 the MMX, SSE and SSE2 flags. Each flag is read only when the one before it is
            // set.
            info->logicalProcessors = (ebx >> 16) & 0xFF;
            info->mmx = (edx >> 23) & 1;
            if (info->mmx) info->sse = (edx >> 25) & 1;
            if (info->sse) info->sse2 = (edx >> 26) & 1;
        }
    }
    if (!ok) {
        strcpy(info->vendor, "unknown");
        info->mmx = info->sse = info->sse2 = 0;
        info->logicalProcessors = 1;
    }
    // A reported count of 0 is raised here, so the count is at least 1 on both paths.
    if (info->logicalProcessors < 1) info->logicalProcessors = 1;
    return ok;
}

bool GetCPUInfo(CPUInfo* out) {
    static CPUInfo cached;
    // A function-local static, so QueryCPU runs once, on the first call. Later calls copy the
    // cached record and return the first result.
    static bool result = QueryCPU(&cached);  // filled on first use (main thread, start-up)
    *out = cached;
    return result;
}

void LogSystemInfo() {
    StatLog << "OS Version: " << OSVersionLabel(GetOSVersionIndex()) << "CPU info:\n";
    CPUInfo info;
    if (GetCPUInfo(&info)) {
        StatLog << "  -code name: " << info.vendor << "\n";
        StatLog << "  -number of logical processors: " << static_cast<int>(info.logicalProcessors) << "\n";
        StatLog << "  -extended instructions: ";
        if (info.mmx) StatLog << "mmx ";
        if (info.sse) StatLog << "sse ";
        if (info.sse2) StatLog << "sse2 ";
        StatLog << "\n";
    } else {
        StatLog << "  -(unable to determine)\n";
        // On failure QueryCPU has still filled info with "unknown" and 1 logical processor, which
        // is the number printed here.
        StatLog << "  -will assume " << static_cast<int>(info.logicalProcessors) << " logical processors...\n";
    }
    StatLog << "\n";
}
