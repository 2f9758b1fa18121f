// The resolution setting (held in memory only) and the per-user folder.
#include "Settings.h"

#include <windows.h>
// After windows.h, which they need.
#include <shlobj.h>
#include <shlwapi.h>

#include "LogFile.h"

namespace {
// Both indexes start at 0, the 800x600 entry.
uint32_t g_requested = 0;
uint32_t g_current = 0;
uint32_t g_failedModes = 0;  // bit n: switching to index n failed
bool (*g_changeResolution)(int width, int height) = nullptr;
}  // namespace

// For example, index 1 gives 1024x768; any index from 5 upward is logged and also falls back to
// 1024x768.
void CalcResolution(uint32_t index, int* width, int* height) {
    static const int sizes[5][2] = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {1280, 768}};
    if (index < 5) {
        *width = sizes[index][0];
        *height = sizes[index][1];
        return;
    }
    ErrorLog << "bad value passed to CalcResolution.\n";
    *width = 1024;
    *height = 768;
}

namespace Settings {

// The changer is not called, and the record of failed modes is kept.
void ResetResolution() { g_requested = g_current = 0; }

uint32_t ResetResolution(int) {
    ResetResolution();
    return 0;
}

bool IsResolution(uint32_t index) { return index == g_requested; }

uint32_t RequestedResolution() { return g_requested; }

void SetResolutionChanger(bool (*changeResolution)(int width, int height)) { g_changeResolution = changeResolution; }

// Nothing happens when the requested index is already current. On failure, or with no changer set,
// the index is marked failed and the request reverts: with requested 3, current 1 and a refusing
// changer, bit 3 is set and the request goes back to 1.
uint32_t ApplyResolution() {
    if (g_requested == g_current) return g_requested;
    int width, height;
    CalcResolution(g_requested, &width, &height);
    if (g_changeResolution && g_changeResolution(width, height)) {
        g_current = g_requested;
        return 1;
    }
    // The bound keeps the shift within 32 bits.
    if (g_requested < 32) g_failedModes |= 1u << g_requested;
    g_requested = g_current;
    return g_requested;
}

// Only indexes 0 to 3 can be available, minus any whose switch failed.
bool IsResolutionAvailable(uint32_t index) { return index < 4 && !(g_failedModes & (1u << index)); }

void Save() {}

std::string GetSettingsPath() { return GetUserFolder("Vantrel") + "\\settings.stuff"; }

}  // namespace Settings

// Uses the user's documents folder, created if missing, with a backslash added if needed and then
// the name. On failure it uses the relative "userdata\\" folder without the name. An existing
// folder is left as it is.
std::string GetUserFolder(const std::string& name) {
    char path[MAX_PATH] = {};
    std::string folder;
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path))) {
        folder = path;
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        folder += name;
    } else {
        ErrorLog << "Unable to retrieve user's home diretory.  Resorting to game dir.\n";
        folder = "userdata\\";
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}
