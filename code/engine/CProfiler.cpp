// The profiler's entries, the unmatched-stop warning and the report written at exit.
#include "CProfiler.h"

#include <windows.h>

#include <cstring>

#include "StartupOrder.h"

// ProfileStart and ProfileStop below forward to this single instance.
CProfiler g_profiler STARTUP_ORDER(STARTUP_PROFILER);

void ProfileStart(const std::string& name, const std::string& file) { g_profiler.ProfileStart(name, file); }
void ProfileStop(const std::string& name, const std::string& file) { g_profiler.ProfileStop(name, file); }

// "code\engine\Foo.cpp" becomes "Foo". A name such as ".cfg" keeps its dot, because the dot must
// follow at least one character. A null path gives "".
std::string ProfileSourceName(const char* path) {
    std::string name = path ? path : "";
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

namespace {
// A failed query gives 0, which the constructor treats as having no high-resolution time.
uint64_t PerformanceCounter() {
    LARGE_INTEGER now;
    if (!QueryPerformanceCounter(&now)) return 0;
    return static_cast<uint64_t>(now.QuadPart);
}
}  // namespace

// A null counter or a zero frequency falls back to the system performance counter. The file is
// opened with "wt", so each run starts it empty. Profiling is enabled only when the file opened
// and both the start reading and the frequency are non-zero.
CProfiler::CProfiler(const char* fileName, Counter counter, uint64_t frequency)
    : m_fileName(fileName), m_counter(counter ? counter : PerformanceCounter), m_frequency(frequency) {
    if (!m_frequency) {
        LARGE_INTEGER rate;
        m_frequency = QueryPerformanceFrequency(&rate) ? static_cast<uint64_t>(rate.QuadPart) : 0;
    }
    FILE* file = fopen(m_fileName.c_str(), "wt");
    if (!file) {
        OutputDebugStringA("Unable to open file for CProfiler(start).\n");
        return;
    }
    fputs("Profile File Started.\n\n", file);
    m_programStart = Now();
    if (m_programStart == 0 || m_frequency == 0)
        fputs("Error: System doesn't support high resolution time.  Profiling disabled.\n", file);
    else
        m_enabled = true;
    fclose(file);
}

CProfiler::~CProfiler() {
    if (m_enabled) {
        // Counts divided by counts per second give seconds: 30,000,000 counts at 10,000,000 per
        // second is 3 seconds.
        const double programSeconds = static_cast<double>(Now() - m_programStart) / static_cast<double>(m_frequency);
        if (FILE* file = fopen(m_fileName.c_str(), "at")) {
            fprintf(file, "Total program execution time: %.16g seconds.\n\n", programSeconds);
            Report(file, programSeconds);
            fclose(file);
        } else {
            OutputDebugStringA("Unable to open file for CProfiler(end).\n");
        }
    }
    m_enabled = false;
    m_entries.clear();
}

uint64_t CProfiler::Now() const { return m_counter(); }

// The search is linear and case-insensitive, so "Draw" and "draw" share one entry and keep the
// file of the first start.
CProfiler::ProfileEntry* CProfiler::Find(const std::string& name) {
    for (ProfileEntry& entry : m_entries)
        if (_stricmp(entry.name.c_str(), name.c_str()) == 0) return &entry;
    return nullptr;
}

void CProfiler::ProfileStart(const std::string& name, const std::string& file) {
    // When profiling is disabled, calls return here and touch neither the lock nor the list.
    if (!m_enabled) return;
    CCritSecLock lock(m_lock);
    ProfileEntry* entry = Find(name);
    if (!entry) {
        m_entries.emplace_back();
        entry = &m_entries.back();
        entry->name = name;
        entry->file = file;
    }
    entry->start = Now();  // a start while running restarts it
}

void CProfiler::ProfileStop(const std::string& name, const std::string& file) {
    if (!m_enabled) return;
    const uint64_t now = Now();  // before the lock: waiting for it is not measured
    CCritSecLock lock(m_lock);
    ProfileEntry* entry = Find(name);
    if (!entry || entry->start == 0) {
        AppendText(("Warning: ProfileStop called without a matching ProfileStart\n  Name: " + name +
                    "\n  File: " + file + "\n\n")
                       .c_str());
        return;
    }
    // Example: stops after 200 and then 50 counts give max 200, min 50, total 250 and 2 samples.
    const uint64_t elapsed = now - entry->start;
    entry->start = 0;
    if (elapsed > entry->max) entry->max = elapsed;
    // The first sample always sets min, whatever min held before.
    if (entry->samples == 0 || elapsed < entry->min) entry->min = elapsed;
    ++entry->samples;
    entry->total += elapsed;
}

// The file is opened and closed for each text, so each warning is on disk once this call returns.
void CProfiler::AppendText(const char* text) {
    FILE* file = fopen(m_fileName.c_str(), "at");
    if (!file) {
        OutputDebugStringA("Unable to open file for CProfiler(error).\n");
        return;
    }
    fputs(text, file);
    fclose(file);
}

void CProfiler::Report(FILE* file, double programSeconds) {
    fputs(" -- Profiles --\n\n", file);
    m_entries.sort();  // stable: equal totals keep their order
    const double frequency = static_cast<double>(m_frequency);
    for (const ProfileEntry& entry : m_entries) {
        // An entry that was started but never stopped has no samples: its average and min print as 0.
        const double average =
            entry.samples ? static_cast<double>(entry.total) / entry.samples * 1000.0 / frequency : 0.0;
        const double minimum = entry.samples ? static_cast<double>(entry.min) * 1000.0 / frequency : 0.0;
        const double totalSeconds = static_cast<double>(entry.total) / frequency;
        // The percentage is truncated: 0.8 seconds of a 3-second run is 26.67, printed as 26.
        const int percentage = programSeconds > 0 ? static_cast<int>(totalSeconds / programSeconds * 100.0) : 0;
        fprintf(file, "%s - %s\n", entry.name.c_str(), entry.file.c_str());
        fprintf(file, " Average time: %.16g ms\n", average);
        fprintf(file, " Max time: %.16g ms\n", static_cast<double>(entry.max) * 1000.0 / frequency);
        fprintf(file, " Min time: %.16g ms\n", minimum);
        fprintf(file, " Total time: %.16g seconds\n", totalSeconds);
        fprintf(file, " Samples taken: %d", static_cast<int>(entry.samples));
        fprintf(file, "\n Percentage of total time: %d%%\n\n", percentage);
    }
}
