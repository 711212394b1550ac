// The ini parser: a five-state byte scanner that copies multibyte characters whole, so a Shift_JIS
// trailing byte 0x5C is never taken for an escape and 0x5B never for a section bracket.
#include "base/Ini.h"

#include <climits>

namespace solvane {

namespace {

// BETWEEN is the start of an entry or the gap between entries, COMMENT runs to the next LF, VALUE
// ends at LF, SECTION_NAME ends at ']' and KEY ends at '='.
enum class STATE { BETWEEN, SECTION_NAME, KEY, VALUE, COMMENT };

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Trims single-byte blanks at both ends. The end is found by walking whole characters forward,
// because the last byte of a multibyte character may look like a blank.
std::string Trim(const std::string& s, MULTIBYTE mode) {
    // Stepping byte by byte is enough at the front, because the text starts on a character
    // boundary and each blank is a one-byte character.
    size_t begin = 0;
    while (begin < s.size() && IsBlank(s[begin]))
        ++begin;
    size_t end = begin;
    for (size_t i = begin; i < s.size();) {
        const size_t n = CharLength(mode, s.data() + i, s.size() - i);
        // end stays just past the last character that is not a single-byte blank, so trailing
        // blanks drop while a multibyte character whose last byte looks like a blank is kept.
        if (n > 1 || !IsBlank(s[i])) end = i + n;
        i += n;
    }
    return s.substr(begin, end - begin);
}

}  // namespace

void CIni::parse(std::string_view text) {
    // Everything from the first NUL on is ignored, and the sections of any earlier parse are
    // dropped.
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);

    m_sections.clear();
    STATE state = STATE::BETWEEN;
    std::string section;
    SECTION collection;
    std::string key;
    std::string value;

    // A key repeated within a section keeps its last value.
    auto storeEntry = [&] { collection[Trim(key, m_mode)] = Trim(value, m_mode); };

    const char* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    bool truncated = false;  // a `\` as the last byte ends the text
    while (i < n && !truncated) {
        const char c = p[i];
        const size_t len = CharLength(m_mode, p + i, n - i);
        switch (state) {
            case STATE::BETWEEN:
                if (IsBlank(c)) {
                    ++i;
                } else if (c == ';') {
                    state = STATE::COMMENT;
                    ++i;
                } else if (c == '[') {
                    // Entries before the first '[' are filed under section ""; a repeated section
                    // name replaces the earlier section's entries instead of merging with them.
                    m_sections[section] = std::move(collection);
                    collection.clear();
                    section.clear();
                    state = STATE::SECTION_NAME;
                    ++i;
                } else {
                    // The character belongs to the key: it is read again in the key state.
                    key.clear();
                    value.clear();
                    state = STATE::KEY;
                }
                break;
            case STATE::SECTION_NAME:
            case STATE::KEY: {
                std::string& target = state == STATE::KEY ? key : section;
                if (len == 1 && state == STATE::SECTION_NAME && c == ']') {
                    state = STATE::BETWEEN;
                    ++i;
                } else if (len == 1 && state == STATE::KEY && c == '=') {
                    state = STATE::VALUE;
                    ++i;
                } else if (len == 1 && c == '\r') {
                    ++i;
                } else if (len == 1 && c == '\\') {
                    if (i + 1 >= n) {
                        // With truncated set the loop stops, and a pending key is still stored
                        // below with what was read so far.
                        truncated = true;
                        break;
                    }
                    const size_t next = CharLength(m_mode, p + i + 1, n - i - 1);
                    target.append(p + i + 1, next);
                    i += 1 + next;
                } else {
                    target.append(p + i, len);
                    i += len;
                }
                break;
            }
            case STATE::VALUE:
                if (len == 1 && c == '\n') {
                    storeEntry();
                    state = STATE::BETWEEN;
                } else if (len != 1 || c != '\r') {
                    value.append(p + i, len);
                }
                i += len;
                break;
            case STATE::COMMENT:
                // A ';' opens a comment only in BETWEEN, that is at the start of an entry; inside
                // a value it is plain text.
                if (len == 1 && c == '\n') state = STATE::BETWEEN;
                i += len;
                break;
        }
    }
    // A last line without a trailing LF is still stored, with an empty value when it had no '='.
    if (state == STATE::KEY || state == STATE::VALUE) storeEntry();
    m_sections[section] = std::move(collection);
}

const std::string* CIni::find(const std::string& section, const std::string& key) const {
    auto s = m_sections.find(section);
    if (s == m_sections.end()) return nullptr;
    auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

std::string CIni::getString(const std::string& section, const std::string& key) const {
    return getString(section, key, std::string());
}

std::string CIni::getString(const std::string& section, const std::string& key,
                            const std::string& def) const {
    const std::string* v = find(section, key);
    return v ? *v : def;
}

int32_t CIni::getInt(const std::string& section, const std::string& key, int32_t def) const {
    const std::string* v = find(section, key);
    // An empty value falls back to def, but text with no leading digits reads as 0.
    return v && !v->empty() ? ToInt(*v) : def;
}

bool CIni::getBool(const std::string& section, const std::string& key, bool def) const {
    const std::string* v = find(section, key);
    // Any nonzero number is true; words such as "yes" read as 0 and so are false.
    return v && !v->empty() ? ToInt(*v) != 0 : def;
}

// Skips C whitespace, then reads an optional sign and the leading digits, stopping at the first
// other byte: "12abc" gives 12, "99999999999" clamps to INT32_MAX, and "-2147483648" reaches
// INT32_MIN because the loop allows INT32_MAX + 1 before negating.
int32_t CIni::ToInt(const std::string& text) {
    size_t i = 0;
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < text.size() && space(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > int64_t(INT32_MAX) + 1) break;  // clamped below; more digits cannot bring it back
    }
    if (negative) v = -v;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace solvane
