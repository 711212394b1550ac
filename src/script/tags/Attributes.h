// The one reader of tag attribute values: integers, decimal fractions, colours, comma lists and
// four-number rectangles, and flags, each read by the same rules in every tag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvane {

class CScriptBlock;

namespace tags {

// Integers: optional white space, an optional sign and leading decimal digits; anything else
// gives 0. Values beyond 32 bits saturate instead of wrapping.
int32_t Integer(std::string_view text);
// Decimal fractions: optional white space and sign, digits with an optional fraction and
// exponent; the rest is ignored. No number gives 0, and so do the words and forms a C library
// would also take ("nan", "inf", hexadecimal) and values that are not finite.
double Decimal(std::string_view text);
// The same in single precision; a value beyond its range gives 0 as well.
float DecimalFloat(std::string_view text);
// Colours: optional white space and "0x", then hexadecimal digits up to the first other
// character, as an unsigned 32-bit value (0xAARRGGBB); a value too large saturates.
uint32_t Colour(std::string_view text);
// A flag value: everything but exactly "0" is true.
inline bool IsOn(std::string_view value) {
    return value != "0";
}

// A comma-separated list. With `escapes`, "\" takes the next character literally (so "\," is a
// comma inside a part). Nothing when there are more than `maxParts` parts.
std::optional<std::vector<std::string>> List(std::string_view text, bool escapes, size_t maxParts);
// Exactly four decimal numbers separated by commas; nothing for any other count.
std::optional<std::array<float, 4>> FourNumbers(std::string_view text, bool escapes);

}  // namespace tags

// The attributes of one element read through the rules above. An absent attribute gives the
// fallback (or nothing, for the optional forms), never the value of an empty text.
class CAttributes {
public:
    explicit CAttributes(const CScriptBlock& element) : m_element(element) {}

    bool has(std::string_view key) const;
    // The raw text; "" when absent.
    std::string_view text(std::string_view key) const;
    std::string string(std::string_view key) const { return std::string(text(key)); }

    int32_t integer(std::string_view key, int32_t fallback = 0) const;
    std::optional<int32_t> optionalInteger(std::string_view key) const;
    double decimal(std::string_view key, double fallback = 0) const;
    std::optional<float> optionalFloat(std::string_view key) const;
    uint32_t colour(std::string_view key, uint32_t fallback = 0) const;
    // False when absent or exactly "0".
    bool flag(std::string_view key) const;
    // Nothing when absent, else whether it is on.
    std::optional<bool> optionalFlag(std::string_view key) const;

    const CScriptBlock& element() const { return m_element; }

private:
    const CScriptBlock& m_element;
};

}  // namespace solvane
