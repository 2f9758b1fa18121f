// Test helpers shared by the unit tests: whole-file reads and writes, emptying a log, watching what a log gains.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "LogRepeats.h"

namespace testfiles {

// The file's bytes from the given offset to its end, or "" when it cannot be opened.
inline std::string ReadBinary(const std::string& path, long from = 0) {
    std::string data;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        if (fseek(f, from, SEEK_SET) == 0) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
        }
        fclose(f);
    }
    return data;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string data = ReadBinary(path);
    return std::vector<uint8_t>(data.begin(), data.end());
}

// The logs are written in text mode: each CR LF is read back as the "\n" that was written. A lone CR stays.
inline std::string FoldCrLf(const std::string& data) {
    std::string text;
    text.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i)
        if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) text += data[i];
    return text;
}

inline std::string ReadLog(const std::string& path) { return FoldCrLf(ReadBinary(path)); }

// False when the file cannot be made.
inline bool WriteBinary(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && written;
}

inline bool WriteBinary(const std::string& path, const std::string& data) {
    return WriteBinary(path, data.data(), data.size());
}

inline bool EmptyFile(const std::string& path) { return WriteBinary(path, nullptr, 0); }

inline int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The piece written times times over, as a hostile file or server would.
inline std::string Repeat(const std::string& piece, int times) {
    std::string text;
    text.reserve(piece.size() * static_cast<size_t>(times > 0 ? times : 0));
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// What a repeat limit writes at once for count messages of one kind: the first ones whole.
inline std::string WholeRepeats(int count, const std::function<std::string(int)>& message) {
    std::string text;
    for (int i = 0; i < count && i < static_cast<int>(LogRepeats::kWholePerKind); ++i) text += message(i);
    return text;
}

// And what it writes when it is flushed: the count of the others, if any.
inline std::string RepeatSummary(const std::string& head, int count) {
    const int more = count - static_cast<int>(LogRepeats::kWholePerKind);
    return more > 0 ? head + " ... (and " + std::to_string(more) + " more)\n" : std::string();
}

// What a log file gained since the watch began (or since the last NewText), CR LF folded unless asked
// for the bytes as written.
class LogWatch {
public:
    enum LineEnds { Folded, AsWritten };

    explicit LogWatch(std::string path = "_error.txt", LineEnds ends = Folded)
        : m_path(std::move(path)), m_ends(ends), m_mark(Size()) {}

    std::string Added() const {
        std::string data = ReadBinary(m_path, m_mark);
        return m_ends == Folded ? FoldCrLf(data) : data;
    }
    // Added(), and the next look starts after it.
    std::string NewText() {
        const long end = Size();
        std::string data = end > m_mark ? ReadBinary(m_path, m_mark).substr(0, end - m_mark) : std::string();
        m_mark = end;
        return m_ends == Folded ? FoldCrLf(data) : data;
    }
    bool Has(const std::string& part) const { return Added().find(part) != std::string::npos; }
    int Count(const std::string& part) const { return CountOf(Added(), part); }

private:
    long Size() const {
        long size = 0;
        if (FILE* f = fopen(m_path.c_str(), "rb")) {
            if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
            fclose(f);
        }
        return size;
    }

    std::string m_path;
    LineEnds m_ends;
    long m_mark;
};

}  // namespace testfiles
