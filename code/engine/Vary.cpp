// Variant values: assignment keeps one representation, reading converts and caches the others.
#include "Vary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "LogFile.h"

// A default Vary is empty text with all three caches marked valid, so GetInt and GetFloat return 0
// without parsing.
Vary::Vary() : m_type(kString), m_int(0), m_float(0), m_valid(kTextValid | kFloatValid | kIntValid) {}

// Delegates to the default constructor so the assignment finds initialised fields. Only the
// source's own representation is copied; the copy converts again on demand.
Vary::Vary(const Vary& other) : Vary() { *this = other; }

Vary::Vary(int value) : Vary() { *this = value; }

Vary::Vary(float value) : Vary() { *this = value; }

// Only the text is valid; the number caches fill on the first GetInt or GetFloat.
Vary::Vary(const std::string& text) : m_type(kString), m_text(text), m_int(0), m_float(0), m_valid(kTextValid) {}

Vary::Vary(const char* text) : Vary(std::string(text ? text : "")) {}

Vary::Vary(const std::vector<char>& bytes) : Vary(std::string(bytes.begin(), bytes.end())) {}

Vary& Vary::operator=(int value) {
    m_type = kInt;
    m_int = value;
    m_valid = kIntValid;
    return *this;
}

Vary& Vary::operator=(float value) {
    m_type = kFloat;
    m_float = value;
    m_valid = kFloatValid;
    return *this;
}

Vary& Vary::operator=(const std::string& text) {
    m_type = kString;
    m_text = text;
    m_valid = kTextValid;
    return *this;
}

Vary& Vary::operator=(const char* text) { return *this = std::string(text ? text : ""); }

// Assigns through the typed operator for the source's type. The target's type then follows the
// source and its old caches are dropped. A string source takes the default branch.
Vary& Vary::operator=(const Vary& other) {
    if (this == &other) return *this;
    switch (other.m_type) {
        case kInt: return *this = static_cast<int>(other.m_int);
        case kFloat: return *this = other.m_float;
        default: return *this = other.m_text;
    }
}

// Rounds half up as (value + 0.5) truncated; NaN gives 0 and values beyond the int range the nearest end.
static int32_t RoundToInt(float value) {
    // Worked in double so the 0.5 and the range tests are exact: 2.5 gives 3.0 and then 3, while
    // 2.4 gives 2.9 and then 2. The bounds lie one past each end of the int32 range, so the cast
    // below only sees values it can hold.
    double v = static_cast<double>(value) + 0.5;
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0) return INT32_MAX;
    if (v <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int Vary::GetInt() const {
    if (!(m_valid & kIntValid)) {
        // strtol clamps where atoi may overflow; both read the same digits.
        m_int = m_type == kFloat ? RoundToInt(m_float) : static_cast<int32_t>(strtol(m_text.c_str(), nullptr, 10));
        m_valid |= kIntValid;
    }
    return m_int;
}

float Vary::GetFloat() const {
    if (!(m_valid & kFloatValid)) {
        // The text is read by atof, so "3.5" gives 3.5 and a non-number gives 0.
        m_float = m_type == kInt ? static_cast<float>(m_int) : static_cast<float>(atof(m_text.c_str()));
        m_valid |= kFloatValid;
    }
    return m_float;
}

const std::string& Vary::GetString() const {
    if (!(m_valid & kTextValid)) {
        char buffer[512];  // "%f" of the largest float needs 47 characters
        // "%f" prints six decimals, so 2.5f becomes "2.500000". An int prints plainly, 42 as "42".
        if (m_type == kFloat)
            snprintf(buffer, sizeof buffer, "%f", static_cast<double>(m_float));
        else
            snprintf(buffer, sizeof buffer, "%i", static_cast<int>(m_int));
        m_text = buffer;
        m_valid |= kTextValid;
    }
    return m_text;
}

// Integer arithmetic wraps around instead of overflowing.
static int32_t WrapAdd(int32_t a, int32_t b) {
    // Adding as unsigned wraps modulo 2^32, so INT32_MAX plus 1 comes back as INT32_MIN.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

Vary& Vary::operator+=(const Vary& other) {
    // The result keeps the left side's type and converts the right side to it. Text "a" plus int 5
    // is "a5", int 5 plus text "3x" is 8, and float 1.5 plus int 2 is 3.5. Resetting m_valid to
    // one bit drops caches that no longer match.
    switch (m_type) {
        case kString:
            m_text += other.GetString();
            m_valid = kTextValid;
            break;
        case kFloat:
            m_float = static_cast<float>(static_cast<double>(m_float) + static_cast<double>(other.GetFloat()));
            m_valid = kFloatValid;
            break;
        default:
            m_int = WrapAdd(m_int, other.GetInt());
            m_valid = kIntValid;
            break;
    }
    return *this;
}

Vary& Vary::operator+=(const std::string& text) {
    if (m_type == kString) {
        m_text += text;
        m_valid = kTextValid;
        return *this;
    }
    // A number takes the text through a Vary so the text is parsed: int 5 plus "2" gives 7.
    return *this += Vary(text);
}

Vary& Vary::operator+=(const char* text) { return *this += std::string(text ? text : ""); }

Vary Vary::operator+(const Vary& other) const {
    // The copy holds only this value's own representation, and += keeps its type.
    Vary result(*this);
    result += other;
    return result;
}

Vary& Vary::operator++() {
    switch (m_type) {
        case kInt:
            m_int = WrapAdd(m_int, 1);
            m_valid = kIntValid;
            break;
        case kFloat:
            m_float = static_cast<float>(static_cast<double>(m_float) + 1.0);
            m_valid = kFloatValid;
            break;
        default:
            // Text is not incremented: the value stays as it was and only a warning is logged.
            ErrorLog << "Warning: undefined operation on a Vary as type string: increment.\n"
                     << "  -call stack:\n"
                     << GetCallStack() << "\n";
            break;
    }
    return *this;
}

Vary Vary::operator++(int) {
    // Returns a copy of the value from before the change.
    Vary before(*this);
    ++*this;
    return before;
}

Vary& Vary::operator--() {
    switch (m_type) {
        case kInt:
            m_int = WrapAdd(m_int, -1);
            m_valid = kIntValid;
            break;
        case kFloat:
            m_float = static_cast<float>(static_cast<double>(m_float) - 1.0);
            m_valid = kFloatValid;
            break;
        default:
            // Decrementing text removes its last character, so "abc" becomes "ab"; empty text
            // stays empty.
            if (!m_text.empty()) m_text.pop_back();
            m_valid = kTextValid;
            break;
    }
    return *this;
}

Vary Vary::operator--(int) {
    Vary before(*this);
    --*this;
    return before;
}

void Vary::Clear() {
    // m_type is kept, so a cleared int is still an int. With all caches valid it reads as "", 0
    // and 0 without conversion.
    m_text.clear();
    m_int = 0;
    m_float = 0;
    m_valid = kTextValid | kFloatValid | kIntValid;
}
