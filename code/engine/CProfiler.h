// Timing profiler: named scopes measured with the high-resolution counter, reported to "_profile.txt" at exit.
#pragma once
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "CCritSec.h"

class CProfiler {
public:
    // Tests give their own report file and counter; the process-wide profiler uses the performance counter.
    using Counter = uint64_t (*)();
    explicit CProfiler(const char* fileName = "_profile.txt", Counter counter = nullptr, uint64_t frequency = 0);
    virtual ~CProfiler();
    CProfiler(const CProfiler&) = delete;
    CProfiler& operator=(const CProfiler&) = delete;

    // Names are compared ignoring letter case; file is the source that started the entry first.
    void ProfileStart(const std::string& name, const std::string& file);
    void ProfileStop(const std::string& name, const std::string& file);

    void Report(FILE* file, double programSeconds);
    void AppendText(const char* text);
    bool IsEnabled() const { return m_enabled; }

private:
    struct ProfileEntry {
        std::string name;
        std::string file;
        uint64_t total = 0;  // counter ticks
        uint64_t max = 0;
        uint64_t min = 0;
        uint64_t start = 0;  // 0 while not running
        uint32_t samples = 0;
        bool operator<(const ProfileEntry& other) const { return total > other.total; }  // greatest total first
    };

    uint64_t Now() const;
    ProfileEntry* Find(const std::string& name);

    std::list<ProfileEntry> m_entries;
    uint64_t m_programStart = 0;
    bool m_enabled = false;
    CCritSec m_lock;
    std::string m_fileName;
    Counter m_counter;
    uint64_t m_frequency;
};

// The process-wide profiler (built right after the memory manager).
extern CProfiler g_profiler;
void ProfileStart(const std::string& name, const std::string& file);
void ProfileStop(const std::string& name, const std::string& file);

// A source file's name as profile entries give it: no folders and no extension, so a report names
// the measured code ("QuorRenderer") and never the building machine's paths.
std::string ProfileSourceName(const char* path);

// Times its own lifetime under a name; the entry's file is the source file that made the scope.
class ProfileScope {
public:
    explicit ProfileScope(const std::string& name, const char* file = __builtin_FILE())
        : m_name(name), m_file(ProfileSourceName(file)) {
        ::ProfileStart(m_name, m_file);
    }
    ~ProfileScope() { ::ProfileStop(m_name, m_file); }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    std::string m_name;
    std::string m_file;
};
