// Conversions of script values between integer and string form.
#include "script/Variant.h"

namespace solvane {

namespace {

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// 99 exceeds every base, so `d >= base` ends the digits at any other character.
int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

bool HasHexPrefix(std::string_view s) { return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }

}  // namespace

int32_t CVariant::ParseInteger(std::string_view s) {
    size_t i = 0;
    int base = 10;
    bool negative = false;
    // The prefix counts only at the very start: " 0x10" takes the decimal path, reads "0", stops
    // at 'x' and gives 0.
    if (HasHexPrefix(s)) {
        base = 16;
        i = 2;
    } else {
        while (i < s.size() && IsCSpace(s[i])) ++i;
        // The sign belongs to the decimal path only, so "-0x10" reads "-0" and stops at 'x',
        // giving 0.
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    }
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const int d = DigitValue(s[i]);
        if (d >= base) break;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checked after each digit, so the 64-bit value never overflows: at most 0xFFFFFFFF * 16 +
        // 15 before the check.
        if (magnitude > 0xFFFFFFFFull) return -1;  // saturated at 0xFFFFFFFF
    }
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // For "-5": bits = 5, then 0 - 5 = 0xFFFFFFFB, which reads as -5.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);  // modular since C++20
}

bool CVariant::LooksLikeNumber(std::string_view s) {
    if (s.empty()) return false;
    if (HasHexPrefix(s)) {
        for (size_t i = 2; i < s.size(); ++i)
            if (DigitValue(s[i]) >= 16) return false;
        return true;
    }
    // No leading white space or '+' is accepted, unlike ParseInteger: " 5" and "+5" read as 5 but
    // do not look like numbers.
    for (size_t i = s[0] == '-' ? 1 : 0; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

const std::string& CVariant::getString() const {
    // The const read fills the mutable cache; the returned reference stays valid until the next
    // set or append.
    if (!m_isString && !m_cached) {
        m_string = std::to_string(m_integer);  // never depends on the locale
        m_cached = true;
    }
    return m_string;
}

int32_t CVariant::getInteger() const {
    if (m_isString && !m_cached) {
        m_integer = ParseInteger(m_string);
        m_cached = true;
    }
    return m_integer;
}

void CVariant::setString(std::string s) {
    m_isString = true;
    // Clearing the cache makes the next read of the other form recompute it instead of returning a
    // stale value.
    m_cached = false;
    m_string = std::move(s);
}

void CVariant::setInteger(int32_t n) {
    m_isString = false;
    m_cached = false;
    m_integer = n;
}

bool CVariant::isNumber() const { return !m_isString || LooksLikeNumber(m_string); }

void CVariant::appendString(std::string_view tail) {
    (void)getString();  // an integer gets its decimal form first
    m_string.append(tail);
    m_isString = true;
    // The string becomes authoritative, and the integer will be parsed again on its next read.
    m_cached = false;
}

}  // namespace solvane
