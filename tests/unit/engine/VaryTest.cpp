// Variant values: conversions, cache flags, arithmetic per type and the string increment warning.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestFiles.h"
#include "Vary.h"

namespace {

TEST(Vary, DefaultIsAllValid) {
    Vary v;
    // GetValid is a mask of the forms that hold the current value. The cases in this file show 1
    // for the string, 2 for the float and 4 for the integer, so 7 means all three agree: empty, 0
    // and 0.0.
    EXPECT_EQ(v.GetValid(), 7u);
    EXPECT_EQ(v.GetString(), "");
    EXPECT_EQ(v.GetInt(), 0);
    EXPECT_EQ(v.GetFloat(), 0.0f);
    EXPECT_EQ(v.GetType(), static_cast<uint32_t>(Vary::kString));
}

TEST(Vary, IntegerThenTextAdded) {
    Vary v = 7;
    EXPECT_EQ(v.GetString(), "7");
    // Reading the string of an int adds it to the mask: 4 | 1 = 5. The float form is still not
    // filled in.
    EXPECT_EQ(v.GetValid(), 5u);
    v += "5";
    // Adding text to an int parses "5" and leaves only the int form valid; the stale string "7" is
    // rebuilt as "12" when it is asked for.
    EXPECT_EQ(v.GetValid(), 4u);
    EXPECT_EQ(v.GetInt(), 12);
    EXPECT_EQ(v.GetString(), "12");
    v += "abc";
    // Text that does not parse adds 0.
    EXPECT_EQ(v.GetInt(), 12);
}

TEST(Vary, FloatConversions) {
    struct Case {
        float value;
        int asInt;
        const char* asText;
    } cases[] = {
        {2.5f, 3, "2.500000"},
        {-2.5f, -2, "-2.500000"},
        {-1.7f, -1, "-1.700000"},
        {0.49999997f, 0, "0.500000"},
        {1e10f, 2147483647, "10000000000.000000"},
        {-1e10f, -2147483647 - 1, "-10000000000.000000"},
    };
    // GetInt clamps out-of-range floats to the int limits, while the text keeps every digit and
    // six decimals.
    for (const Case& c : cases) {
        Vary v = c.value;
        EXPECT_EQ(v.GetInt(), c.asInt) << c.value;
        EXPECT_EQ(v.GetString(), c.asText) << c.value;
        // A float Vary reports all three forms valid once both have been read.
        EXPECT_EQ(v.GetValid(), 7u);
    }
    Vary nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(nan.GetInt(), 0);
    Vary huge = std::numeric_limits<float>::max();
    EXPECT_EQ(huge.GetString().size(), 46u);  // 39 digits, the point and six decimals
    Vary inf = std::numeric_limits<float>::infinity();
    // Infinity is clamped to INT_MAX, the same as 1e10.
    EXPECT_EQ(inf.GetInt(), 2147483647);
}

TEST(Vary, Strings) {
    testfiles::LogWatch log("_error.txt", testfiles::LogWatch::AsWritten);
    Vary abc = "abc";
    // A string Vary starts with only its text form valid (1), and its non-numeric text reads as 0
    // and 0.0.
    EXPECT_EQ(abc.GetValid(), 1u);
    EXPECT_EQ(abc.GetInt(), 0);
    EXPECT_EQ(abc.GetFloat(), 0.0f);
    // Increment on a string logs the warning checked below and leaves the text unchanged.
    ++abc;
    EXPECT_EQ(abc.GetString(), "abc");
    EXPECT_TRUE(log.Has("Warning: undefined operation on a Vary as type string: increment.\r\n  -call stack:\r\n"));

    Vary n = std::string("123");
    EXPECT_EQ(n.GetInt(), 123);
    // Decrement on a string drops its last character, even when the text is numeric; on "" it does
    // nothing.
    --n;
    EXPECT_EQ(n.GetString(), "12");
    // After the decrement only the text is valid, so GetInt parses "12" again.
    EXPECT_EQ(n.GetValid(), 1u);
    EXPECT_EQ(n.GetInt(), 12);
    Vary empty = "";
    --empty;
    EXPECT_EQ(empty.GetString(), "");

    Vary s = "x=";
    Vary f = 1.5f;
    EXPECT_EQ((s + f).GetString(), "x=1.500000");
    // operator+ leaves its left operand unchanged, and s += s appends a copy of its own old text.
    EXPECT_EQ(s.GetString(), "x=");
    s += s;
    EXPECT_EQ(s.GetString(), "x=x=");
    EXPECT_EQ(Vary(std::vector<char>{'4', '2'}).GetInt(), 42);
    // Parsing skips leading spaces and stops at the first non-digit; an overflowing number is
    // clamped to INT_MAX.
    EXPECT_EQ(Vary("  -17xyz").GetInt(), -17);
    EXPECT_EQ(Vary("99999999999").GetInt(), 2147483647);
    EXPECT_FLOAT_EQ(Vary("2.25e1").GetFloat(), 22.5f);
}

TEST(Vary, AssignmentKeepsOnlyTheValueOfItsType) {
    Vary text = "hello";
    Vary f = 2.5f;
    f.GetString();
    // Assignment takes the source's type and keeps only that type's bit (2 for a float), dropping
    // the string the source had cached; the string is rebuilt on demand.
    text = f;
    EXPECT_EQ(text.GetType(), static_cast<uint32_t>(Vary::kFloat));
    EXPECT_EQ(text.GetValid(), 2u);
    EXPECT_EQ(text.GetString(), "2.500000");
    Vary copy(text);
    EXPECT_EQ(copy.GetValid(), 2u);
    // Self-assignment must keep the value.
    copy = copy;
    EXPECT_FLOAT_EQ(copy.GetFloat(), 2.5f);
}

TEST(Vary, ArithmeticPerType) {
    Vary i = 5;
    // Postfix ++ returns the value from before the increment.
    Vary old = i++;
    EXPECT_EQ(old.GetInt(), 5);
    EXPECT_EQ(i.GetInt(), 6);
    EXPECT_EQ((--i).GetInt(), 5);
    // 5 + 2.6 gives 8, not 7, so the float is rounded, not truncated, when added to an int.
    i += Vary(2.6f);
    EXPECT_EQ(i.GetInt(), 8);
    Vary max = 2147483647;
    ++max;
    EXPECT_EQ(max.GetInt(), -2147483647 - 1);  // wraps, no overflow

    Vary f = 1.25f;
    // A float Vary stays a float when an int or a string is added, and only its float form stays
    // valid (2).
    f += Vary(2);
    EXPECT_FLOAT_EQ(f.GetFloat(), 3.25f);
    f++;
    EXPECT_FLOAT_EQ(f.GetFloat(), 4.25f);
    f--;
    --f;
    EXPECT_FLOAT_EQ(f.GetFloat(), 2.25f);
    f += "0.5";
    EXPECT_FLOAT_EQ(f.GetFloat(), 2.75f);
    EXPECT_EQ(f.GetValid(), 2u);

    Vary c = 9;
    c.GetString();
    // Clear keeps the type (int here) but resets the value to empty and zero, with all three forms
    // valid again.
    c.Clear();
    EXPECT_EQ(c.GetType(), static_cast<uint32_t>(Vary::kInt));
    EXPECT_EQ(c.GetValid(), 7u);
    EXPECT_EQ(c.GetString(), "");
    EXPECT_EQ(c.GetInt(), 0);
}

}  // namespace
