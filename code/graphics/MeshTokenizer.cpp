// Word reader of the ".mbm" text model files.
#include "MeshTokenizer.h"

#include <cstdlib>
#include <istream>
#include <string>

#include "LogFile.h"
#include "LogRepeats.h"
#include "Math3D.h"

// m_repeats starts null through its member initializer, so messages go straight to the log until
// SetRepeats is called. A null stream makes every read return "" and mark the end.
MeshTokenizer::MeshTokenizer(std::istream* stream) : m_stream(stream), m_error(0), m_atEnd(0) {}

std::string MeshTokenizer::ReadWord() {
    std::string word;
    // The swap empties m_pushedBack, so a pushed-back word is handed out exactly once.
    if (!m_pushedBack.empty()) {
        word.swap(m_pushedBack);
        return word;
    }
    if (m_stream) ExtractWord(word);
    // Once set, m_atEnd is never cleared, so AtEnd stays true from then on.
    if (word.empty()) m_atEnd = 1;
    return word;
}

namespace {
// The white space of the classic locale, which the stream's own word extraction skips.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

// The stream's >> for one word, straight from its buffer: the same words and end-of-file state
// at a fraction of the cost (>> checks its locale for every character, and a model has millions).
void MeshTokenizer::ExtractWord(std::string& word) {
    // A stream that has already failed or reached its end yields no buffer. Failbit is set and the
    // word stays empty, which ReadWord treats as the end.
    std::streambuf* buffer = m_stream->good() ? m_stream->rdbuf() : nullptr;
    if (!buffer) {
        m_stream->setstate(std::ios::failbit);
        return;
    }
    const int end = std::char_traits<char>::eof();
    int c = buffer->sgetc();
    while (c != end && IsSpace(c)) c = buffer->snextc();
    while (c != end && !IsSpace(c)) {
        word += static_cast<char>(c);
        c = buffer->snextc();
    }
    // As with >>, reaching the end just after a word sets only eofbit, so the word still counts;
    // reaching it with no word sets failbit as well.
    if (c == end) m_stream->setstate(word.empty() ? std::ios::eofbit | std::ios::failbit : std::ios::eofbit);
}

void MeshTokenizer::Report(const std::string& head, const std::string& text) {
    WriteRepeated(m_repeats, ErrorLog, head, text);
}

std::string MeshTokenizer::NextToken() {
    std::string word = ReadWord();
    // Only the first character is tested, so "{x" is reported too. The word is returned anyway for
    // the caller to parse.
    if (!word.empty() && word[0] == '}') {
        m_error = 1;
        Report("Error parsing mesh: unexpected }", "Error parsing mesh: unexpected }\n");
    } else if (!word.empty() && word[0] == '{') {
        m_error = 1;
        Report("Error parsing mesh: unexpected {", "Error parsing mesh: unexpected {\n");
    }
    return word;
}

int MeshTokenizer::ReadInt() {
    std::string word = NextToken();
    if (HasNonIntegerChar(word)) {
        m_error = 1;
        const char* head = "Error parsing mesh: expected integer... but found:";
        Report(head, std::string(head) + " " + word + "\n");
    }
    // The error is flagged but a value is still returned: atoi reads the leading digits, for
    // example 0 for "x".
    return atoi(word.c_str());
}

float MeshTokenizer::ReadFloat() {
    std::string word = NextToken();
    // 'e' is let through for exponents such as 1e-5.
    if (HasNonFloatChar(word)) {
        m_error = 1;
        const char* head = "Error parsing mesh: expected float... but found:";
        Report(head, std::string(head) + " " + word + "\n");
    }
    return static_cast<float>(atof(word.c_str()));
}

Vector3 MeshTokenizer::ReadVec3() {
    Vector3 v;
    v.x = ReadFloat();
    v.y = ReadFloat();
    v.z = ReadFloat();
    return v;
}

Mat3 MeshTokenizer::ReadMatrix3() {
    Mat3 m = Mat3Identity();
    // All nine values are read even after an error; HasError tells the caller.
    for (int i = 0; i < 9; ++i) m.m[i] = ReadFloat();
    return m;
}

bool MeshTokenizer::ExpectOpen() { return ExpectWord("{"); }

bool MeshTokenizer::ExpectClose() { return ExpectWord("}"); }

bool MeshTokenizer::ExpectWord(const char* expected) {
    // ReadWord rather than NextToken, so the brace being expected is not itself reported as
    // unexpected.
    std::string word = ReadWord();
    if (word == expected) return true;
    m_error = 1;
    const std::string head = std::string("Error parsing mesh: expected ") + expected + "... but found:";
    Report(head, head + " " + word + "\n");
    return false;
}

bool MeshTokenizer::SkipScope() {
    for (;;) {
        std::string word = ReadWord();
        if (word.empty()) {
            m_error = 1;
            Report("Error parsing mesh: never found opening {, trying to skip scope.",
                   "Error parsing mesh: never found opening {, trying to skip scope.\n");
            return false;
        }
        if (word == "{") break;
        if (word == "}") {
            m_error = 1;
            Report("Error parsing mesh: unexpected } while trying to skip scope.",
                   "Error parsing mesh: unexpected } while trying to skip scope.\n");
            return false;
        }
    }
    // Worked example: "{ a { b } }" takes depth 1, 2, 1, 0 and stops after the outer "}".
    int depth = 1;
    while (depth > 0) {
        std::string word = ReadWord();
        // Input that ends inside the scope stops the walk, and the call still returns true without
        // flagging an error.
        if (word.empty()) break;
        if (word == "{")
            ++depth;
        else if (word == "}")
            --depth;
    }
    return true;
}

bool MeshTokenizer::PeekBrace() {
    std::string word = ReadWord();
    bool brace = word == "{" || word == "}";
    // An empty word leaves nothing pushed back; ReadWord has already set m_atEnd in that case.
    m_pushedBack = word;
    return brace;
}

bool MeshTokenizer::AtEnd() {
    // A word pushed back is still to be read, whatever the stream says.
    if (!m_pushedBack.empty()) return false;
    // eof is already set when the last word ran up against the file's end, so for "1 2" with no
    // trailing newline AtEnd is true as soon as "2" is read.
    return m_atEnd != 0 || !m_stream || m_stream->eof();
}

bool HasNonIntegerChar(const std::string& word) {
    for (char c : word) {
        // An empty word holds no character, so it passes as an integer.
        if (!((c >= '0' && c <= '9') || c == '-')) return true;
    }
    return false;
}

bool HasNonFloatChar(const std::string& word) {
    for (char c : word) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e')) return true;
    }
    return false;
}
