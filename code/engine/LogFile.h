// Append-only text logs in the working folder, and call stacks for reports.
#pragma once
#include <string>

class CCritSec;

class LogFile {
public:
    LogFile(const std::string& fileName, bool echo);
    virtual ~LogFile();

    void Clear();
    void Write(const char* text);
    void WriteBytes(const char* bytes, unsigned count);

    LogFile& operator<<(const char* text);
    LogFile& operator<<(const std::string& text);
    LogFile& operator<<(int value);
    LogFile& operator<<(long value);
    LogFile& operator<<(double value);
    // Unsigned values go through the int writer (above 2147483647 they print as negative).
    LogFile& operator<<(unsigned value) { return *this << static_cast<int>(value); }
    LogFile& operator<<(unsigned long value) { return *this << static_cast<int>(value); }
    LogFile& operator<<(long long value);
    LogFile& operator<<(unsigned long long value);

    const char* FileName() const { return m_fileName; }

private:
    char* m_fileName;  // never freed: the log stays usable after its destructor
    bool m_echo;
};

// The five logs; they live until the process ends.
extern LogFile& ErrorLog;
extern LogFile& StatLog;
extern LogFile& NetLog;
extern LogFile& ShaderLog;
extern LogFile& MeshStatsLog;

// The process-wide lock every log write takes (never destroyed).
CCritSec& LogLock();

std::string GetLastErrorText();
std::string GetCallStack();
std::string& StripFirstLine(std::string& text);
