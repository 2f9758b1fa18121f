// The program's frame loop and start-up beside the platform's own speed, measured alternately in
// one run: the real program (its first scene with the frame-rate text) and the minimal program
// clear_present (the same window and device settings, frames that only clear and present).
// Prints both frame rates and their ratio, the program's window and device start against the
// minimal program's whole run (start, 10 frames, exit), and the program's profiler scopes.
//   bench_FrameLoop [ROUNDS [SECONDS [PROGRAM]]]   defaults: 3 rounds, 5 s of frames per run
// It runs in a working folder holding data\ (tools/bench gives it one) and finds the programs
// beside it (clear_present.exe) and in ..\code (vantrel-d3d9.exe, or the PROGRAM given, e.g. an
// older build to compare).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LogFile.h"
#include "BenchClock.h"

namespace {

std::string ThisFolder() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string ReadText(const char* name) {
    std::string text;
    if (FILE* f = fopen(name, "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
        fclose(f);
    }
    return text;
}

struct Child {
    PROCESS_INFORMATION info = {};
    double started = 0;

    bool Start(const std::string& commandLine) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back(0);
        started = Now();
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            printf("could not start %s (error %lu)\n", commandLine.c_str(), GetLastError());
            return false;
        }
        return true;
    }
    bool Ended(DWORD milliseconds = 0) const {
        return WaitForSingleObject(info.hProcess, milliseconds) == WAIT_OBJECT_0;
    }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
    // Ends a child that outstayed its time; it is this benchmark's own process.
    void EndIfRunning() {
        if (!Ended()) {
            TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 10000);
        }
    }
    ~Child() {
        if (info.hProcess) CloseHandle(info.hProcess);
        if (info.hThread) CloseHandle(info.hThread);
    }
};

struct FindData {
    DWORD processId;
    HWND window;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
    FindData* find = reinterpret_cast<FindData*>(parameter);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId != find->processId || !IsWindowVisible(window)) return TRUE;
    find->window = window;
    return FALSE;
}

// The visible top-level window of that process, or null.
HWND VisibleWindowOf(DWORD processId) {
    FindData find = {processId, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&find));
    return find.window;
}

// One scope of the program's "_profile.txt".
struct Scope {
    std::string name;
    double averageMs = 0, maxMs = 0, totalSeconds = 0;
    int samples = 0, share = 0;
};

// The scopes of "_profile.txt", greatest total first: blocks separated by empty lines, each a
// "NAME - FILE" line followed by " Label: value" lines.
std::vector<Scope> ReadProfile() {
    std::string text = ReadText("_profile.txt");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<Scope> scopes;
    size_t at = text.find(" -- Profiles --\n");
    if (at == std::string::npos) return scopes;
    at = text.find('\n', at) + 1;
    while (at < text.size()) {
        if (text[at] == '\n') {
            ++at;
            continue;
        }
        size_t end = text.find("\n\n", at);
        if (end == std::string::npos) end = text.size();
        const std::string block = text.substr(at, end - at);
        at = end;
        const size_t nameEnd = block.find('\n');
        if (block[0] == ' ' || nameEnd == std::string::npos) continue;
        Scope scope;
        scope.name = block.substr(0, block.rfind(" - ", nameEnd));
        const char* fields = block.c_str() + nameEnd;
        if (const char* f = strstr(fields, " Average time: ")) sscanf(f, " Average time: %lf", &scope.averageMs);
        if (const char* f = strstr(fields, " Max time: ")) sscanf(f, " Max time: %lf", &scope.maxMs);
        if (const char* f = strstr(fields, " Total time: ")) sscanf(f, " Total time: %lf", &scope.totalSeconds);
        if (const char* f = strstr(fields, " Samples taken: ")) sscanf(f, " Samples taken: %d", &scope.samples);
        if (const char* f = strstr(fields, " Percentage of total time: "))
            sscanf(f, " Percentage of total time: %d", &scope.share);
        scopes.push_back(scope);
    }
    return scopes;
}

const Scope* FindScope(const std::vector<Scope>& scopes, const char* name) {
    for (const Scope& scope : scopes)
        if (scope.name == name) return &scope;
    return nullptr;
}

struct ProgramRun {
    bool ok = false;
    double window = 0;      // seconds from launch to the visible main window
    double device = 0;      // seconds from launch to the device report in _stat.txt
    double reported = 0;    // frames/s of the whole run, as "_stat.txt" reports it
    double rate = 0;        // frames/s without the first frame (text shader and font atlas made)
    double firstFrame = 0;  // seconds of the first frame
    std::vector<Scope> profile;
};

ProgramRun RunProgram(const std::string& exe, double seconds) {
    ProgramRun run;
    DeleteFileA("_stat.txt");
    Child child;
    if (!child.Start("\"" + exe + "\"")) return run;
    HWND window = nullptr;
    const double deadline = child.started + 180;
    while (Now() < deadline) {
        if (child.Ended()) {
            printf("the program ended with %lu before its device started\n", child.ExitCode());
            return run;
        }
        if (!window && (window = VisibleWindowOf(child.info.dwProcessId))) run.window = Now() - child.started;
        if (ReadText("_stat.txt").find("Occlusion Queries.") != std::string::npos) {
            run.device = Now() - child.started;
            break;
        }
        Sleep(window ? 5 : 1);
    }
    if (!run.device || !window) {
        printf("the program's window or device did not start within 180 s\n");
        child.EndIfRunning();
        return run;
    }
    Sleep(static_cast<DWORD>(seconds * 1000));
    PostMessageA(window, WM_CLOSE, 0, 0);
    if (!child.Ended(60000)) {
        printf("the program did not end within 60 s of its close\n");
        child.EndIfRunning();
        return run;
    }
    const std::string stat = ReadText("_stat.txt");
    const size_t line = stat.find("Average framerate (over ");
    unsigned overSeconds = 0, rate = 0;
    if (line == std::string::npos ||
        sscanf(stat.c_str() + line, "Average framerate (over %u seconds): %u frames/second", &overSeconds, &rate) !=
            2) {
        printf("no frame-rate line in _stat.txt (exit code %lu)\n", child.ExitCode());
        return run;
    }
    run.reported = rate;
    // The steady rate: the loop's time (frames, message peeks, zero sleeps) less the first frame.
    run.profile = ReadProfile();
    const Scope* frame = FindScope(run.profile, "Frame");
    const Scope* peek = FindScope(run.profile, "Loop: peek message");
    const Scope* sleep = FindScope(run.profile, "Loop: sleep(0)");
    if (frame && peek && sleep && frame->samples > 1) {
        run.firstFrame = frame->maxMs / 1000;
        const double loop = frame->totalSeconds + peek->totalSeconds + sleep->totalSeconds - run.firstFrame;
        run.rate = loop > 0 ? (frame->samples - 1) / loop : 0;
    } else {
        run.rate = run.reported;  // an older program without the frame scopes
    }
    run.ok = child.ExitCode() == 0;
    if (!run.ok) printf("the program ended with %lu\n", child.ExitCode());
    return run;
}

struct MinimalRun {
    bool ok = false;
    double window = 0;  // seconds from launch to its visible window
    double whole = 0;   // seconds from launch to its end
    double rate = 0;    // frames/s
};

MinimalRun RunMinimal(const std::string& exe, const char* mode, double amount) {
    MinimalRun run;
    const char* result = "_clear_present.txt";
    DeleteFileA(result);
    char arguments[64];
    snprintf(arguments, sizeof arguments, " %s %g %s", mode, amount, result);
    Child child;
    if (!child.Start("\"" + exe + "\"" + arguments)) return run;
    const double deadline = child.started + 120 + amount;
    while (!child.Ended() && Now() < deadline) {
        if (!run.window && VisibleWindowOf(child.info.dwProcessId)) run.window = Now() - child.started;
        Sleep(1);
    }
    run.whole = Now() - child.started;
    if (!child.Ended()) {
        printf("clear_present did not end in time\n");
        child.EndIfRunning();
        return run;
    }
    unsigned frames = 0;
    double seconds = 0;
    if (child.ExitCode() != 0 || sscanf(ReadText(result).c_str(), "frames %u seconds %lf", &frames, &seconds) != 2 ||
        !(seconds > 0)) {
        printf("clear_present failed (exit code %lu)\n", child.ExitCode());
        return run;
    }
    run.rate = frames / seconds;
    run.ok = true;
    return run;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc >= 2 ? std::max(1, atoi(argv[1])) : 3;
    const double seconds = argc >= 3 ? std::max(1.0, atof(argv[2])) : 5.0;
    const std::string folder = ThisFolder();
    const std::string program = argc >= 4 ? argv[3] : folder + "..\\code\\vantrel-d3d9.exe";
    const std::string minimal = folder + "clear_present.exe";
    if (GetFileAttributesA("data") == INVALID_FILE_ATTRIBUTES) {
        printf("run me in a working folder that holds data\\ (tools/bench FrameLoop)\n");
        return 2;
    }

    printf(
        "%d rounds; each: the program for %.0f s of frames, clear_present for as long, and "
        "clear_present's whole run of 10 frames\n",
        rounds, seconds);
    std::vector<double> rateRatios, programRates, reportedRates, minimalRates, windows, devices, wholes, startRatios,
        deviceRatios;
    std::vector<Scope> lastProfile;
    for (int round = 1; round <= rounds; ++round) {
        ProgramRun run = RunProgram(program, seconds);
        MinimalRun whole = RunMinimal(minimal, "frames", 10);
        MinimalRun frames = RunMinimal(minimal, "seconds", seconds);
        if (!run.ok || !whole.ok || !frames.ok) {
            printf("round %d failed\n", round);
            continue;
        }
        const double rateRatio = run.rate / frames.rate;
        const double startRatio = run.window / whole.whole;
        printf(
            "round %d: frames/s program %.0f (its own report %.0f, first frame %.2f s), minimal %.0f: %.2fx; "
            "program window after %.2f s, device after %.2f s; minimal whole run %.2f s (window after %.2f s): "
            "window at %.2fx\n",
            round, run.rate, run.reported, run.firstFrame, frames.rate, rateRatio, run.window, run.device, whole.whole,
            whole.window, startRatio);
        fflush(stdout);
        rateRatios.push_back(rateRatio);
        programRates.push_back(run.rate);
        reportedRates.push_back(run.reported);
        minimalRates.push_back(frames.rate);
        windows.push_back(run.window);
        devices.push_back(run.device);
        wholes.push_back(whole.whole);
        startRatios.push_back(startRatio);
        deviceRatios.push_back(run.device / whole.whole);
        lastProfile = run.profile;
    }
    if (rateRatios.empty()) return 1;
    printf(
        "median frame rate: program %.0f frames/s (its own report %.0f), minimal %.0f frames/s: %.2fx of the "
        "minimal program\n",
        Median(programRates), Median(reportedRates), Median(minimalRates), Median(rateRatios));
    printf(
        "median start-up: program window after %.2f s, device after %.2f s; minimal whole run %.2f s: window at "
        "%.2fx, device at %.2fx of the minimal whole run\n",
        Median(windows), Median(devices), Median(wholes), Median(startRatios), Median(deviceRatios));
    printf("profiler scopes of the last program run (_profile.txt):\n");
    for (const Scope& scope : lastProfile)
        printf("  %-24s %10.4f ms average, %10.4f ms max, %7d samples, %7.3f s in all (%d%%)\n", scope.name.c_str(),
               scope.averageMs, scope.maxMs, scope.samples, scope.totalSeconds, scope.share);

    // What deferred symbol loading moves to the first call stack of a run (this program's own).
    double start = Now();
    const size_t firstLength = GetCallStack().size();
    const double first = Now() - start;
    start = Now();
    GetCallStack();
    const double second = Now() - start;
    printf("this benchmark's call stacks: first %.3f s (loads the symbols, %zu characters), next %.2f ms\n", first,
           firstLength, second * 1000);
    return 0;
}
