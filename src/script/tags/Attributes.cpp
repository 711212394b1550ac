// Reading tag attribute values: the number, colour, list and flag rules every tag shares.
#include "script/tags/Attributes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "script/ScriptBlock.h"

namespace solvane {

namespace tags {

namespace {

bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Index of the first character that is not white space, or the text's size when the text is empty
// or all white space.
size_t SkipSpaces(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    return i;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t Integer(std::string_view text) {
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    size_t i = SkipSpaces(text);
    bool negative = false;
    // Only one sign is taken, so "--5" stops at the second '-' with no digits and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    // Stops growing just past the range, so that long digit runs cannot overflow.
    for (; i < text.size() && IsDigit(text[i]); ++i)
        v = std::min(v * 10 + (text[i] - '0'), kMax + 1);
    // The cap is one past the maximum so that a negative run can reach the 32-bit minimum.
    // "-99999999999" gives -2147483648, while "99999999999" gives 2147483647.
    return static_cast<int32_t>(negative ? -v : std::min(v, kMax));
}

double Decimal(std::string_view text) {
    size_t i = SkipSpaces(text);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Only the decimal form is scanned, so words and a "0x" prefix end the number at once.
    const size_t start = i;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i]))
        ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i]))
            ++i, ++digits;
    }
    // A lone sign or a lone "." has no digits and gives 0 without calling from_chars.
    if (digits == 0) return 0;
    // The exponent joins the span only when digits follow it, so "2e" and "2e+" both read as 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j]))
                ++j;
            i = j;
        }
    }
    double value = 0;
    // The span leaves out the sign, which is applied afterwards, and ends where the scan stopped,
    // so trailing text is never parsed.
    const auto result =
        std::from_chars(text.data() + start, text.data() + i, value, std::chars_format::general);
    // An exponent too large is out of range; one too small reads as 0 either way.
    if (result.ec != std::errc() || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

float DecimalFloat(std::string_view text) {
    // A value that is finite as a double can overflow float: "1e39" becomes infinity in the cast
    // and then 0.
    const float f = static_cast<float>(Decimal(text));
    return std::isfinite(f) ? f : 0;
}

uint32_t Colour(std::string_view text) {
    size_t i = SkipSpaces(text);
    // The prefix is skipped only when both of its characters are there, and "0x" with no digits
    // after it gives 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint64_t value = 0;
    for (int digit; i < text.size() && (digit = HexDigit(text[i])) >= 0; ++i)
        value = std::min<uint64_t>(value * 16 + uint64_t(digit), 0xFFFFFFFFu);
    return static_cast<uint32_t>(value);
}

std::optional<std::vector<std::string>> List(std::string_view text, bool escapes, size_t maxParts) {
    // Starts with one empty part, so an empty text gives one empty part and "a," gives "a" and "".
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash as the last character has nothing to escape and is kept as a literal.
        if (escapes && text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text[++i];
        } else if (text[i] == ',') {
            // Refuses as soon as a comma would open one part too many: with maxParts 4,
            // "1,2,3,4,5" fails at its fourth comma.
            if (parts.size() >= maxParts) return std::nullopt;
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    // Catches maxParts 0, where the single starting part is already one too many.
    if (parts.size() > maxParts) return std::nullopt;
    return parts;
}

std::optional<std::array<float, 4>> FourNumbers(std::string_view text, bool escapes) {
    const auto parts = List(text, escapes, 4);
    // An empty text gives one part and is refused. A part that is not a number reads as 0 instead
    // of failing the whole.
    if (!parts || parts->size() != 4) return std::nullopt;
    std::array<float, 4> out{};
    for (size_t i = 0; i < 4; ++i)
        out[i] = DecimalFloat((*parts)[i]);
    return out;
}

}  // namespace tags

bool CAttributes::has(std::string_view key) const {
    return m_element.has(key);
}

std::string_view CAttributes::text(std::string_view key) const {
    std::string_view v;
    return m_element.find(key, v) ? v : std::string_view();
}

int32_t CAttributes::integer(std::string_view key, int32_t fallback) const {
    std::string_view v;
    // A present but empty attribute reads as 0, not as the fallback.
    return m_element.find(key, v) ? tags::Integer(v) : fallback;
}

std::optional<int32_t> CAttributes::optionalInteger(std::string_view key) const {
    std::string_view v;
    if (!m_element.find(key, v)) return std::nullopt;
    return tags::Integer(v);
}

double CAttributes::decimal(std::string_view key, double fallback) const {
    std::string_view v;
    return m_element.find(key, v) ? tags::Decimal(v) : fallback;
}

std::optional<float> CAttributes::optionalFloat(std::string_view key) const {
    std::string_view v;
    if (!m_element.find(key, v)) return std::nullopt;
    return tags::DecimalFloat(v);
}

uint32_t CAttributes::colour(std::string_view key, uint32_t fallback) const {
    std::string_view v;
    return m_element.find(key, v) ? tags::Colour(v) : fallback;
}

bool CAttributes::flag(std::string_view key) const {
    std::string_view v;
    // A present but empty value counts as on.
    return m_element.find(key, v) && tags::IsOn(v);
}

std::optional<bool> CAttributes::optionalFlag(std::string_view key) const {
    std::string_view v;
    if (!m_element.find(key, v)) return std::nullopt;
    return tags::IsOn(v);
}

}  // namespace solvane
