// The multibyte rule every text scanner follows: a multibyte character is copied whole and never
// examined for special characters such as `\`, `;` or `]`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace solvane {

enum class MULTIBYTE { SHIFT_JIS = 0, EUC_JP = 1, UTF_8 = 2 };

// Bytes of the character starting at p (1 for a single-byte character), never more than remain.
inline size_t CharLength(MULTIBYTE mode, const char* p, size_t remain) {
    if (remain == 0) return 0;
    const uint8_t c = static_cast<uint8_t>(*p);
    size_t n = 1;
    switch (mode) {
        case MULTIBYTE::SHIFT_JIS:
            if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) n = 2;
            break;
        case MULTIBYTE::EUC_JP:
            if ((c >= 0xA1 && c <= 0xF4) || c == 0x8E) n = 2;
            break;
        case MULTIBYTE::UTF_8:
            if (c & 0x80) {
                n = 0;
                for (uint8_t b = c; b & 0x80; b = static_cast<uint8_t>(b << 1))
                    ++n;
                if (n < 2) n = 1;  // a stray continuation byte stands alone
            }
            break;
    }
    return n < remain ? n : remain;
}

// The encoding of a game's text from its "ini.Charset": UTF-8 for "utf-8" in any letter case,
// Shift_JIS for anything else.
inline MULTIBYTE CharsetMultibyte(std::string_view charset) {
    static constexpr char kUtf8[] = "utf-8";
    if (charset.size() != 5) return MULTIBYTE::SHIFT_JIS;
    for (size_t i = 0; i < 5; ++i) {
        char c = charset[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kUtf8[i]) return MULTIBYTE::SHIFT_JIS;
    }
    return MULTIBYTE::UTF_8;
}

}  // namespace solvane
