// Keeps a message that would repeat for every element of one load or decode to two lines at most.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "LogFile.h"

// The first message of a kind is written whole at once; the later ones are only counted, and
// Flush (or the destructor) sums them up as "<head> ... (and N more)". Every log write opens and
// closes the file, so a line per element of a hostile file would take minutes.
class LogRepeats {
public:
    explicit LogRepeats(LogFile& log) : m_log(log) {}
    ~LogRepeats() { Flush(); }
    LogRepeats(const LogRepeats&) = delete;
    LogRepeats& operator=(const LogRepeats&) = delete;

    // head names the kind of message (its fixed start, without a line end); text is the whole message.
    void Write(const std::string& head, const std::string& text) {
        for (Kind& kind : m_kinds) {
            if (kind.head == head) {
                ++kind.more;
                return;
            }
        }
        m_kinds.push_back(Kind{head, 0});
        // Bytes, so that a NUL taken from a file into the text cannot cut off its line end.
        m_log.WriteBytes(text.data(), static_cast<unsigned>(text.size()));
    }

    // Writes the count of each kind seen more than once, in the order the kinds first came.
    void Flush() {
        for (Kind& kind : m_kinds) {
            if (kind.more) m_log << kind.head + " ... (and " + std::to_string(kind.more) + " more)\n";
            kind.more = 0;
        }
    }

private:
    struct Kind {
        std::string head;
        uint64_t more;
    };
    LogFile& m_log;
    std::vector<Kind> m_kinds;
};

// For loaders that some callers run under a repeat limit and others not: through the limit when
// there is one, otherwise straight to the log.
inline void WriteRepeated(LogRepeats* repeats, LogFile& log, const std::string& head, const std::string& text) {
    if (repeats)
        repeats->Write(head, text);
    else
        log << text;
}
