// Test helpers for the dream graphics: map files, QSH and QS2 archives and palettes written byte by
// byte, a private work folder, and a helper that answers a message box.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TestFiles.h"

namespace quorfix {

// ---- map files ----

using CellValue = std::function<int(int x, int y)>;

inline void PutU16(std::string& out, int value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

// The body arrays: floors and objects (u16, x outer, y inner), then per x the B walls and the A walls.
inline std::string MapBody(int width, int height, CellValue floor, CellValue object = nullptr,
                           CellValue wallA = nullptr, CellValue wallB = nullptr) {
    std::string body;
    for (const CellValue& values : {floor, object})
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < height; ++y) PutU16(body, values ? values(x, y) : 0);
    for (int x = 0; x < width; ++x) {
        for (int y = 0; y < height; ++y) body += static_cast<char>(wallB ? wallB(x, y) : 0);
        for (int y = 0; y < height; ++y) body += static_cast<char>(wallA ? wallA(x, y) : 0);
    }
    return body;
}

// The version line and the header lines, each ended by newline.
inline std::string MapText(const std::vector<std::string>& header, const std::string& newline = "\n",
                           const std::string& version = "MAP V01.10 Quorvale") {
    std::string text = version + newline;
    for (const std::string& line : header) text += line + newline;
    return text;
}

inline std::vector<std::string> SizeHeader(int width, int height) {
    return {"width=" + std::to_string(width), "height=" + std::to_string(height), "encoded=0", "BODY"};
}

inline std::string MapFile(int width, int height, CellValue floor, CellValue object = nullptr,
                           CellValue wallA = nullptr, CellValue wallB = nullptr) {
    return MapText(SizeHeader(width, height)) + MapBody(width, height, floor, object, wallA, wallB);
}

// Sets a file's last write to seconds before now: a file written long before it is read.
inline bool SetWrittenAgo(const std::string& path, int seconds) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time;
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    time.QuadPart -= static_cast<uint64_t>(seconds) * 10000000;  // file times count 100 ns
    const FILETIME written = {time.LowPart, time.HighPart};
    const bool set = SetFileTime(file, nullptr, nullptr, &written) != 0;
    CloseHandle(file);
    return set;
}

// ---- shape archives ----

// rows[0] is the image's first row in memory; archives store the last row first.
struct TestShape {
    int width = 0;
    int height = 0;
    std::vector<std::string> rows;
};

inline TestShape MakeShape(int width, int height, const std::function<int(int x, int y)>& pixel) {
    TestShape shape;
    shape.width = width;
    shape.height = height;
    for (int y = 0; y < height; ++y) {
        std::string row;
        for (int x = 0; x < width; ++x) row += static_cast<char>(pixel(x, y));
        shape.rows.push_back(row);
    }
    return shape;
}

inline TestShape Solid(int width, int height, int value) {
    return MakeShape(width, height, [value](int, int) { return value; });
}

inline std::string StoredRows(const TestShape& shape) {
    std::string out;
    for (int y = shape.height - 1; y >= 0; --y) out += shape.rows[y];
    return out;
}

// count < 0 writes the number of images.
inline std::string Qsh(const std::vector<TestShape>& images, int count = -1) {
    const int n = count < 0 ? static_cast<int>(images.size()) : count;
    std::string out;
    PutU16(out, n);
    out += std::string(2 * static_cast<size_t>(n), '\0');
    for (const TestShape& image : images) {
        out += static_cast<char>(image.width);
        out += static_cast<char>(image.height);
        PutU16(out, 0);
        out += StoredRows(image);
    }
    return out;
}

inline std::string Qs2(const std::vector<std::pair<int, TestShape>>& slotted, int count = -1,
                       const std::string& magic = "QSH2.002", int encrypted = 0) {
    const int n = count < 0 ? static_cast<int>(slotted.size()) : count;
    std::string out = magic;
    PutU16(out, n);
    PutU16(out, 0);
    out += static_cast<char>(encrypted);
    out += std::string(3, '\0');
    for (const auto& entry : slotted) {
        out += static_cast<char>(entry.second.width);
        out += static_cast<char>(entry.second.height);
        PutU16(out, 0);
        PutU16(out, entry.first & 0xFFFF);
        out += StoredRows(entry.second);
    }
    return out;
}

// ---- files and folders ----

inline bool Write(const std::string& path, const std::string& data) { return testfiles::WriteBinary(path, data); }

inline void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            const std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// A folder that is the working folder while the object lives, fresh and empty unless asked to keep
// what it holds; "_error.txt" is then that folder's own.
class WorkFolder {
public:
    enum Contents { Fresh, Kept };

    explicit WorkFolder(const std::string& name, Contents contents = Fresh) {
        char previous[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, previous);
        m_previous = previous;
        m_path = m_previous + "\\" + name;
        if (contents == Fresh) RemoveTree(m_path);
        CreateDirectoryA(m_path.c_str(), nullptr);
        SetCurrentDirectoryA(m_path.c_str());
    }
    ~WorkFolder() { SetCurrentDirectoryA(m_previous.c_str()); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Makes the folders of a relative path that ends in '\'.
    static void MakeFolders(const std::string& path) {
        for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
            CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
    }

private:
    std::string m_previous;
    std::string m_path;
};

// ---- message boxes ----

// Watches for a message box of the given title and answers it with OK; keeps its text.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::string title) : m_title(std::move(title)), m_thread([this] { Run(); }) {}
    ~BoxAnswerer() {
        m_stop = true;
        m_thread.join();
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    int Answered() const { return m_answered; }
    // Valid once the owner's call that showed the box has returned.
    const std::string& Text() const { return m_text; }

private:
    void Run() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_stop && std::chrono::steady_clock::now() < deadline) {
            if (HWND box = FindWindowA("#32770", m_title.c_str())) {
                char text[512] = {};
                GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the box's message is its static 0xFFFF
                m_text = text;
                ++m_answered;
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                // The box takes a moment to go; do not answer it twice.
                for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(10);
            }
            Sleep(10);
        }
    }

    std::string m_title;
    std::string m_text;
    std::atomic<int> m_answered{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace quorfix
