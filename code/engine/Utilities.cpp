// Path, file, text and bit helpers, and the start-up seeding of the C library's random numbers.
#include "Utilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <windows.h>
#include <commdlg.h>
#include <mmsystem.h>

#include "LogFile.h"

std::string GetDirectory(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string GetFileName(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GetExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string StripExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

void CreateDirectories(const std::string& path) {
    for (size_t i = path.find('\\'); i != std::string::npos; i = path.find('\\', i + 1))
        if (i > 0) CreateDirectoryA(path.substr(0, i).c_str(), nullptr);  // failure (e.g. it exists) is fine
}

long GetFileLength(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    long length = 0;
    if (fseek(f, 0, SEEK_END) == 0) length = ftell(f);
    fclose(f);
    return length < 0 ? 0 : length;
}

std::string ReadWholeFile(const std::string& path, bool binary) {
    std::string content;
    FILE* f = fopen(path.c_str(), binary ? "rb" : "rt");
    if (!f) return content;
    char chunk[2048];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) content.append(chunk, n);
    fclose(f);
    return content;
}

// Binary, so that a 0x1A byte cannot end the file early; a CR before the LF is dropped as text mode would.
void ReadLines(std::vector<std::string>& out, const std::string& path) {
    Tokenize(ReadWholeFile(path, true), out, "\n");
    for (std::string& line : out)
        if (line.back() == '\r') line.pop_back();
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
}

bool LoadStringList(std::vector<std::string>& out, const std::string& path) {
    // Binary, so that a 0x1A byte cannot end the list early; a CR before the LF is dropped as text mode would.
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        ErrorLog << "Failed to open string list: " << path << "\n";
        return false;
    }
    std::string line;
    int c;
    bool atEnd = false;
    while (!atEnd) {
        line.clear();
        while ((c = fgetc(f)) != EOF && c != '\n') line += static_cast<char>(c);
        atEnd = c == EOF;
        if (c == '\n' && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        out.push_back(line);
    }
    fclose(f);
    return true;
}

void Tokenize(const std::string& text, std::vector<std::string>& out, const std::string& delimiters) {
    out.clear();
    size_t start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        size_t end = text.find_first_of(delimiters, start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = text.find_first_not_of(delimiters, end);
    }
}

namespace {

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// Windows trims trailing dots and blanks from a step, so "...", ". ." and ".. " climb like "..".
bool IsParentStep(const std::string& step) {
    return std::count(step.begin(), step.end(), '.') >= 2 && step.find_first_not_of(". ") == std::string::npos;
}

// "nul", "COM1.txt", "con .map", "aux:": a file opened under such a step is a device, whatever the
// folder, and reading a port blocks for good. A drive prefix goes first, as the system takes it off
// before it looks for the name: "C:COM1" and "Z:aux.png" are the ports too. Only a path's first step
// can hold a drive; judging every step so errs towards refusing a name no game file has. The ports
// are reserved with every digit 0 to 9 and with the superscripts 1 to 3, which reach us as bytes of
// the system code page (0xB9, 0xB2, 0xB3) or of UTF-8 (0xC2 before each).
bool IsDeviceStep(const std::string& step) {
    const size_t drive = step.size() >= 2 && IsAlpha(step[0]) && step[1] == ':' ? 2 : 0;
    const size_t end = step.find_first_of(".:", drive);
    std::string base = ToLower(step.substr(drive, end == std::string::npos ? std::string::npos : end - drive));
    base.erase(base.find_last_not_of(' ') + 1);
    static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* device : kDevices)
        if (base == device) return true;
    if (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0) return false;
    std::string number = base.substr(3);
    if (number.size() == 2 && number[0] == '\xC2') number.erase(0, 1);
    if (number.size() != 1) return false;
    return (number[0] >= '0' && number[0] <= '9') || number[0] == '\xB9' || number[0] == '\xB2' || number[0] == '\xB3';
}

// Whether any step of the path ('\' and '/' both separate steps) answers the question.
template <typename Question>
bool AnyStep(const std::string& path, Question question) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsPathSeparator(path[end])) ++end;
        if (question(path.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool NamesDevice(const std::string& path) { return AnyStep(path, IsDeviceStep); }

bool IsSafeRelativePath(const std::string& path) {
    if (path.empty() || IsPathSeparator(path[0]) || path.find(':') != std::string::npos) return false;
    return !AnyStep(path, [](const std::string& step) { return IsParentStep(step) || IsDeviceStep(step); });
}

std::string ToLower(const std::string& text) {
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool IsPrintable(char c) {
    signed char s = static_cast<signed char>(c);
    return s >= 32 && s != 127;
}

bool IsAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

unsigned ParseHex(const std::string& text) {
    unsigned value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value += c - '0';
        else if (c >= 'A' && c <= 'F')
            value += c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            value += c - 'a' + 10;
    }
    return value;
}

unsigned CountBits(unsigned value) {
    unsigned count = 0;
    for (; value; value &= value - 1) ++count;
    return count;
}

int HighestBit(unsigned value) {
    for (int bit = 31; bit >= 0; --bit)
        if (value & (1u << bit)) return bit;
    return -1;
}

namespace {

// The dialog records share one file-name buffer; filled during static start-up.
struct OpenFileDialogs {
    OPENFILENAMEA open;
    OPENFILENAMEA save;
    char fileName[512];

    OpenFileDialogs() {
        srand(timeGetTime());
        memset(&open, 0, sizeof open);
        memset(fileName, 0, sizeof fileName);
        // The older form of the record; its size differs between the 32- and 64-bit programs.
        open.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
        open.nFilterIndex = 1;
        open.lpstrFile = fileName;
        open.nMaxFile = 511;
        save = open;
        save.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    }
};

OpenFileDialogs g_fileDialogs;

std::string ShowFileDialog(OPENFILENAMEA& record, BOOL(WINAPI* show)(LPOPENFILENAMEA), const std::string& pattern,
                           const std::string& description, const std::string& folder) {
    std::string filter = description;
    filter += '\0';
    filter += pattern;
    filter += '\0';
    filter += '\0';
    record.lpstrFilter = filter.c_str();
    record.lpstrInitialDir = folder.c_str();
    g_fileDialogs.fileName[0] = '\0';
    std::string chosen;
    if (show(&record)) chosen = g_fileDialogs.fileName;
    record.lpstrFilter = nullptr;
    record.lpstrInitialDir = nullptr;
    return chosen;
}

}  // namespace

std::string OpenFileDialog(const std::string& pattern, const std::string& description, const std::string& folder) {
    return ShowFileDialog(g_fileDialogs.open, GetOpenFileNameA, pattern, description, folder);
}

std::string SaveFileDialog(const std::string& pattern, const std::string& description, const std::string& folder) {
    return ShowFileDialog(g_fileDialogs.save, GetSaveFileNameA, pattern, description, folder);
}
