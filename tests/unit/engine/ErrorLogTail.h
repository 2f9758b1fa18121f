// Test helper: what the error log received since a mark, line ends as written (CR LF).
#pragma once
#include <cstdio>
#include <string>

#include "LogFile.h"

// The log's size at construction is the mark. Text gives what lies past it, or an empty string
// when the file has not grown past the mark.
class ErrorLogTail {
public:
    ErrorLogTail() : m_mark(Read().size()) {}
    std::string Text() const {
        std::string all = Read();
        return all.size() > m_mark ? all.substr(m_mark) : std::string();
    }
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }
    int Count(const std::string& text) const {
        std::string all = Text();
        int n = 0;
        // Each search resumes one character past the last match, so overlapping matches count:
        // "aa" is found twice in "aaa".
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    }

private:
    // The whole file is read in binary mode so that CR LF line ends stay as written; a file that
    // cannot be opened reads as empty.
    static std::string Read() {
        std::string data;
        if (FILE* f = fopen(ErrorLog.FileName(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
            fclose(f);
        }
        return data;
    }
    size_t m_mark;
};
