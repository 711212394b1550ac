// The multibyte rule every text scanner follows: a multibyte character is copied whole and never
// examined for special characters such as `\`, `;` or `]`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// One character of text as the fonts and the text layout see it: its code and its length in
// bytes. Shift_JIS and EUC-JP double-byte characters give lead byte × 256 + second byte, and a
// lead byte with nothing after it is its own code. UTF-8 gives the whole code point; a sequence
// that is cut short, overlong, a surrogate, above U+10FFFF or has a bad continuation byte gives
// U+FFFD for its first byte alone, so the next byte is read again as a character. Any other byte
// is its own code. `remain` 0 gives code 0 and length 0.
struct TDecodedChar {
    uint32_t code = 0;
    size_t length = 0;
};

inline TDecodedChar DecodeCharacter(MULTIBYTE mode, const char* p, size_t remain) {
    if (remain == 0) return {};
    const auto byte = [p](size_t i) { return static_cast<uint8_t>(p[i]); };
    const uint8_t c = byte(0);
    if (mode != MULTIBYTE::UTF_8) {
        if (CharLength(mode, p, remain) == 2) return {static_cast<uint32_t>(c) << 8 | byte(1), 2};
        return {c, 1};
    }
    if (c < 0x80) return {c, 1};
    constexpr TDecodedChar kBad{0xFFFD, 1};
    size_t n;
    uint32_t code;
    uint32_t least;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2, code = c & 0x1Fu, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, code = c & 0x0Fu, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, code = c & 0x07u, least = 0x10000;
    } else {
        return kBad;  // a continuation byte, an overlong lead (C0, C1) or a lead beyond U+10FFFF
    }
    if (remain < n) return kBad;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return kBad;
        code = code << 6 | (byte(i) & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kBad;
    return {code, n};
}

// Well-formed UTF-8 throughout (shortest forms, no surrogates, at most U+10FFFF); plain ASCII is.
inline bool IsWellFormedUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const TDecodedChar c = DecodeCharacter(MULTIBYTE::UTF_8, text.data() + i, text.size() - i);
        if (c.code == 0xFFFD && c.length == 1) return false;
        i += c.length;
    }
    return true;
}

// ASCII letters folded to lower case; every other byte is kept, so the bytes of multibyte
// characters (a Shift_JIS trailing byte may be a letter) and full-width letters stay as they are.
inline std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The encoding of a game's text from its "ini.Charset": UTF-8 for "utf-8" in any letter case,
// Shift_JIS for anything else.
inline MULTIBYTE CharsetMultibyte(std::string_view charset) {
    return AsciiLower(charset) == "utf-8" ? MULTIBYTE::UTF_8 : MULTIBYTE::SHIFT_JIS;
}

}  // namespace solvane
