// The ini reader used for system.ini, tag.ini and font descriptions: multibyte-aware, sections of
// key/value pairs, typed getters with defaults.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/Multibyte.h"

namespace solvane {

class CIni {
public:
    using SECTION = std::map<std::string, std::string>;
    using SECTIONS = std::map<std::string, SECTION>;

    explicit CIni(MULTIBYTE mode = MULTIBYTE::SHIFT_JIS) : m_mode(mode) {}

    MULTIBYTE mode() const { return m_mode; }
    void setMode(MULTIBYTE mode) { m_mode = mode; }

    // Replaces the whole content with the entries of `text`. The text ends at its first zero byte,
    // as the callers hand over zero-terminated file contents.
    void parse(std::string_view text);

    // The value, or "" (respectively the default) when the section or the key is missing.
    std::string getString(const std::string& section, const std::string& key) const;
    std::string getString(const std::string& section, const std::string& key, const std::string& def) const;
    // The leading decimal number of a non-empty value ("abc" gives 0, not the default).
    int32_t getInt(const std::string& section, const std::string& key, int32_t def) const;
    // True when the leading number of a non-empty value is non-zero, so "true" reads as false.
    bool getBool(const std::string& section, const std::string& key, bool def) const;

    const SECTIONS& sections() const { return m_sections; }

    // atoi semantics (leading white space, optional sign, decimal digits) without its undefined
    // behaviour: a number beyond the 32-bit range is clamped.
    static int32_t ToInt(const std::string& text);

private:
    const std::string* find(const std::string& section, const std::string& key) const;

    MULTIBYTE m_mode = MULTIBYTE::SHIFT_JIS;
    SECTIONS m_sections;
};

}  // namespace solvane
