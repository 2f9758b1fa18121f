// Word reader of the ".mbm" text model files: white-space separated words, braces as scopes.
#pragma once
#include <istream>
#include <string>

struct Vector3;
struct Mat3;
class LogRepeats;

class MeshTokenizer {
public:
    explicit MeshTokenizer(std::istream* stream);

    // The pushed-back word if any, else the next word; an empty word means the input ended.
    std::string ReadWord();
    // ReadWord, reporting a brace where a value was expected.
    std::string NextToken();
    int ReadInt();
    float ReadFloat();
    Vector3 ReadVec3();
    // Nine floats into elements 0 to 8, row by row.
    Mat3 ReadMatrix3();
    bool ExpectOpen();
    bool ExpectClose();
    // Drops words up to the first "{" and then up to its matching "}".
    bool SkipScope();
    // True when the next word is exactly "{" or "}"; the word stays unread.
    bool PeekBrace();
    bool AtEnd();
    bool HasError() const { return m_error != 0; }
    // For checks made by the loader itself (counts out of range).
    void SetError() { m_error = 1; }
    // Routes the reader's messages through the loader's repeat limit: a list of thousands of bad
    // values then writes each kind of message once, with a count of the rest. Null: straight to the log.
    void SetRepeats(LogRepeats* repeats) { m_repeats = repeats; }

private:
    bool ExpectWord(const char* expected);
    // Writes a message of the kind that head starts (the message's fixed part) to the error log.
    void Report(const std::string& head, const std::string& text);
    void ExtractWord(std::string& word);

    std::istream* m_stream;
    unsigned char m_error;
    std::string m_pushedBack;
    unsigned char m_atEnd;
    LogRepeats* m_repeats = nullptr;
};

// True when the word holds a character other than a digit or "-".
bool HasNonIntegerChar(const std::string& word);
// True when the word holds a character other than a digit, ".", "-" or "e".
bool HasNonFloatChar(const std::string& word);
