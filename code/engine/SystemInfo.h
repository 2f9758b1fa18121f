// Operating-system and processor queries, and the system report in "_stat.txt".
#pragma once
#include <cstdint>

struct CPUInfo {
    char vendor[13];
    uint8_t mmx;
    uint8_t sse;
    uint8_t sse2;
    uint32_t logicalProcessors;
};

// 0 to 9; above 5 means Windows 2000 or newer.
int GetOSVersionIndex();
// The same rule on given version data (queryOk false: the query failed).
int OSVersionIndexFor(bool queryOk, unsigned major, unsigned minor, unsigned platformId);
const char* OSVersionLabel(int index);

bool GetCPUInfo(CPUInfo* out);
void LogSystemInfo();
