// One script value: a 32-bit integer or a byte string, converting between the two on demand and
// keeping the converted form so that repeated reads cost nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace solvane {

class CVariant {
public:
    CVariant() = default;
    explicit CVariant(int32_t n) : m_integer(n) {}
    explicit CVariant(std::string s) : m_isString(true), m_string(std::move(s)) {}

    // The string, or the decimal form of the integer.
    const std::string& getString() const;
    // The integer, or the string read as a number (see ParseInteger).
    int32_t getInteger() const;
    void setString(std::string s);
    void setInteger(int32_t n);
    bool isString() const { return m_isString; }
    // Whether the value looks like a number: an integer, or a non-empty string of decimal digits
    // after one optional '-', or "0x"/"0X" followed only by hexadecimal digits ("-" and "0x" count).
    bool isNumber() const;
    bool equalsInteger(int32_t n) const { return isNumber() && getInteger() == n; }

    // Turns the value into its string form followed by tail; builds concatenations in place.
    // tail must not view this value's own string.
    void appendString(std::string_view tail);

    // Reads a string as a number the way the engine always has, i.e. like strtoul on a platform
    // whose long is 32 bits, the result taken as a signed 32-bit value:
    //  - base 16 when the text begins with "0x" or "0X" (the prefix is skipped and nothing else may
    //    come before the digits); otherwise base 10 after leading C white space (space, \t, \n, \v,
    //    \f, \r) and one optional '+' or '-';
    //  - the leading digits of that base are read; no digit gives 0;
    //  - a magnitude above 0xFFFFFFFF saturates to 0xFFFFFFFF whatever the sign, so it reads as -1;
    //  - otherwise a '-' negates modulo 2^32, so "-5" reads as -5 and "-3000000000" as 1294967296,
    //    and 3000000000 reads as -1294967296.
    static int32_t ParseInteger(std::string_view s);
    static bool LooksLikeNumber(std::string_view s);

private:
    bool m_isString = false;
    // The representation that is not authoritative has been computed into its member.
    mutable bool m_cached = false;
    mutable int32_t m_integer = 0;
    mutable std::string m_string;
};

}  // namespace solvane
