// A value held as an integer, a float or a text, converted on demand with the conversions cached.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Vary {
public:
    enum Type : uint32_t { kInt = 0, kFloat = 1, kString = 2 };
    enum Valid : uint32_t { kTextValid = 1, kFloatValid = 2, kIntValid = 4 };

    Vary();
    Vary(const Vary& other);
    Vary(int value);
    Vary(float value);
    Vary(const std::string& text);
    Vary(const char* text);
    Vary(const std::vector<char>& bytes);

    Vary& operator=(int value);
    Vary& operator=(float value);
    Vary& operator=(const std::string& text);
    Vary& operator=(const char* text);
    Vary& operator=(const Vary& other);

    // The getters fill the caches, so even reading a value changes the object.
    int GetInt() const;
    float GetFloat() const;
    const std::string& GetString() const;

    Vary& operator+=(const Vary& other);
    Vary& operator+=(const std::string& text);
    Vary& operator+=(const char* text);
    Vary operator+(const Vary& other) const;
    Vary& operator++();
    Vary operator++(int);
    Vary& operator--();
    Vary operator--(int);
    void Clear();

    uint32_t GetType() const { return m_type; }
    uint32_t GetValid() const { return m_valid; }

private:
    uint32_t m_type;
    mutable std::string m_text;
    mutable int32_t m_int;
    mutable float m_float;
    mutable uint32_t m_valid;
};
