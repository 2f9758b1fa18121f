// Keeps a message that would repeat for every element of one load or decode to a few lines.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CCritSec.h"
#include "LogFile.h"

// The first kWholePerKind messages of a kind are written whole at once, so a file or server with a
// handful of faults names each of them; the later ones are only counted, and Flush (or the
// destructor) sums them up as "<head> ... (and N more)". Every log write opens and closes the
// file, so a line per element of a hostile file would take minutes.
class LogRepeats {
public:
    static constexpr uint32_t kWholePerKind = 10;

    explicit LogRepeats(LogFile& log) : m_log(log) {}
    ~LogRepeats() { Flush(); }
    LogRepeats(const LogRepeats&) = delete;
    LogRepeats& operator=(const LogRepeats&) = delete;

    // head names the kind of message (its fixed start, without a line end); text is the whole message.
    void Write(const std::string& head, const std::string& text) {
        if (Admit(head)) WriteWhole(text);
    }

    // The same for a message that ends with the call stack: the stack is walked only for a message
    // written whole, since a walk takes milliseconds and a hostile list may fail thousands of loads.
    void WriteWithCallStack(const std::string& head, const std::string& text) {
        if (Admit(head)) WriteWhole(text + "  -call stack:\n" + GetCallStack() + "\n");
    }

    // Writes the count of each kind that went past its whole lines, in the order the kinds first
    // came. A kind keeps its whole lines used: what follows is counted towards the next Flush.
    void Flush() {
        CCritSecLock lock(m_lock);
        for (Kind& kind : m_kinds) {
            if (kind.more) m_log << kind.head + " ... (and " + std::to_string(kind.more) + " more)\n";
            kind.more = 0;
        }
    }

    // True while the kind may still write a message whole, which the caller then writes as it
    // always has; otherwise counts the message.
    bool Admit(const std::string& head) {
        CCritSecLock lock(m_lock);
        Kind* kind = Find(head);
        if (!kind) {
            m_kinds.push_back(Kind{head, 0, 0});
            kind = &m_kinds.back();
        }
        if (kind->whole == kWholePerKind) {
            ++kind->more;
            return false;
        }
        ++kind->whole;
        return true;
    }

    // Flushes, then forgets every kind, so that each is written whole again.
    void ResetForTests() {
        Flush();
        CCritSecLock lock(m_lock);
        m_kinds.clear();
    }

private:
    struct Kind {
        std::string head;
        uint32_t whole;  // written whole so far
        uint64_t more;   // counted since
    };

    // Bytes, so that a NUL taken from a file into the text cannot cut off its line end.
    void WriteWhole(const std::string& text) { m_log.WriteBytes(text.data(), static_cast<unsigned>(text.size())); }

    Kind* Find(const std::string& head) {
        for (Kind& kind : m_kinds)
            if (kind.head == head) return &kind;
        return nullptr;
    }

    LogFile& m_log;
    std::vector<Kind> m_kinds;
    CCritSec m_lock;  // a limit may be shared by threads
};

// The limit of the whole run, for what a lasting condition would write at every frame: a texture that
// never loaded drawn by a scene, a device or driver that keeps refusing a call made for every frame.
// Its counts are written at exit, or by Flush.
inline LogRepeats& RunRepeats() {
    static LogRepeats repeats(ErrorLog);
    return repeats;
}

// The limit a load runs under: the one its caller passes down (a list's, a connection's), or else one
// of the load's own, summed up when the load ends. A bound belongs to whoever starts the loads, so a
// load never makes its own when it is given one.
class LoadRepeats {
public:
    explicit LoadRepeats(LogRepeats* given) : m_limit(given) {
        if (!m_limit) m_limit = &m_own.emplace(ErrorLog);
    }
    LoadRepeats(const LoadRepeats&) = delete;
    LoadRepeats& operator=(const LoadRepeats&) = delete;

    LogRepeats* operator->() { return m_limit; }
    LogRepeats& operator*() { return *m_limit; }
    // Writes the counts of the load's own limit now; a given limit's come when its owner says.
    void FlushOwn() {
        if (m_own) m_own->Flush();
    }

private:
    std::optional<LogRepeats> m_own;
    LogRepeats* m_limit;
};

// For loaders that some callers run under a repeat limit and others not: through the limit when
// there is one, otherwise straight to the log.
inline void WriteRepeated(LogRepeats* repeats, LogFile& log, const std::string& head, const std::string& text) {
    if (repeats)
        repeats->Write(head, text);
    else
        log << text;
}

// And for a message that ends with the call stack ("  -call stack:" and the stack follow text).
inline void WriteRepeatedWithCallStack(LogRepeats* repeats, LogFile& log, const std::string& head,
                                       const std::string& text) {
    if (repeats)
        repeats->WriteWithCallStack(head, text);
    else
        log << text + "  -call stack:\n" + GetCallStack() + "\n";
}

// Whether a message of the kind is to be written whole, which the caller then does as it always has:
// always without a limit.
inline bool AdmitRepeated(LogRepeats* repeats, const std::string& head) { return !repeats || repeats->Admit(head); }

// The same for a one-line message that is its own kind.
inline void WriteRepeatedLine(LogRepeats* repeats, LogFile& log, const std::string& line) {
    WriteRepeated(repeats, log, line, line + "\n");
}
inline void WriteRepeatedLineWithCallStack(LogRepeats* repeats, LogFile& log, const std::string& line) {
    WriteRepeatedWithCallStack(repeats, log, line, line + "\n");
}
