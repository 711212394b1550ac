#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/Multibyte.h"

namespace solvane {
namespace {

using Decoded = std::vector<std::pair<uint32_t, size_t>>;

// Decodes the whole text character by character, as a text layout walks it.
Decoded DecodeAll(MULTIBYTE mode, const std::string& text) {
    Decoded out;
    const char* p = text.data();
    size_t remain = text.size();
    while (remain > 0) {
        const TDecodedChar c = DecodeCharacter(mode, p, remain);
        if (c.length == 0 || c.length > remain) {
            ADD_FAILURE() << "length " << c.length << " with " << remain << " bytes left";
            break;
        }
        out.emplace_back(c.code, c.length);
        p += c.length;
        remain -= c.length;
    }
    return out;
}

struct TCase {
    const char* name;
    MULTIBYTE mode;
    std::string text;
    Decoded expected;
};

constexpr uint32_t kBad = 0xFFFD;

TEST(Multibyte, DecodeCharacter) {
    const MULTIBYTE U = MULTIBYTE::UTF_8, S = MULTIBYTE::SHIFT_JIS, E = MULTIBYTE::EUC_JP;
    const TCase cases[] = {
        // UTF-8: whole code points of every length.
        {"ascii and two bytes", U, "A\xC3\xA9", {{0x41, 1}, {0xE9, 2}}},
        {"three bytes", U, "\xE3\x81\x82", {{0x3042, 3}}},
        {"four bytes are one code point", U, "\xF0\x9F\x98\x80", {{0x1F600, 4}}},
        {"highest code point", U, "\xF4\x8F\xBF\xBF", {{0x10FFFF, 4}}},
        {"last before the surrogates", U, "\xED\x9F\xBF", {{0xD7FF, 3}}},
        // Cut short: U+FFFD for the lead byte, then each remaining byte on its own.
        {"cut two-byte", U, "\xC3", {{kBad, 1}}},
        {"cut three-byte", U, "\xE3\x81", {{kBad, 1}, {kBad, 1}}},
        {"cut four-byte", U, "\xF0\x9F\x98", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        // Overlong forms.
        {"overlong C0", U, "\xC0\xAF", {{kBad, 1}, {kBad, 1}}},
        {"overlong C1", U, "\xC1\xBF", {{kBad, 1}, {kBad, 1}}},
        {"overlong three-byte", U, "\xE0\x9F\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"overlong four-byte", U, "\xF0\x8F\xBF\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
        // Surrogates and code points above U+10FFFF.
        {"high surrogate", U, "\xED\xA0\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"low surrogate", U, "\xED\xBF\xBF", {{kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"above U+10FFFF", U, "\xF4\x90\x80\x80", {{kBad, 1}, {kBad, 1}, {kBad, 1}, {kBad, 1}}},
        {"lead F5", U, "\xF5\x80", {{kBad, 1}, {kBad, 1}}},
        {"byte FF",
         U,
         "\xFF"
         "A",
         {{kBad, 1}, {0x41, 1}}},
        // A bad continuation byte is read again as a character of its own.
        {"bad continuation", U, "\xE3\x41\x82", {{kBad, 1}, {0x41, 1}, {kBad, 1}}},
        {"lead as continuation", U, "\xC3\xE3\x81\x82", {{kBad, 1}, {0x3042, 3}}},
        {"stray continuation", U, "\x80\xE3\x81\x82", {{kBad, 1}, {0x3042, 3}}},
        // Shift_JIS: lead × 256 + second; half-width kana and other single bytes are themselves.
        {"sjis kanji",
         S,
         "\x88\x9F"
         "A",
         {{0x889F, 2}, {0x41, 1}}},
        {"sjis ideographic space", S, "\x81\x40", {{0x8140, 2}}},
        {"sjis upper lead range", S, "\xE0\x40\xFC\xFC", {{0xE040, 2}, {0xFCFC, 2}}},
        {"sjis half-width kana", S, "\xB1\xDF", {{0xB1, 1}, {0xDF, 1}}},
        {"sjis not leads", S, "\x80\xA0\xFD", {{0x80, 1}, {0xA0, 1}, {0xFD, 1}}},
        {"sjis last lead byte", S, "A\x82", {{0x41, 1}, {0x82, 1}}},
        // EUC-JP: A1..F4 and 8E start two bytes.
        {"euc kana", E, "\xA4\xA2\x8E\xB1", {{0xA4A2, 2}, {0x8EB1, 2}}},
        {"euc not leads", E, "\x8F\xF5", {{0x8F, 1}, {0xF5, 1}}},
        {"euc last lead byte", E, "\xA4", {{0xA4, 1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeAll(c.mode, c.text), c.expected);
    }
}

TEST(Multibyte, DecodeCharacterStopsAtRemain) {
    // The bytes after `remain` are never looked at: a complete sequence counted short is cut.
    const std::string text = "\xE3\x81\x82\x88\x9F";
    const TDecodedChar utf8 = DecodeCharacter(MULTIBYTE::UTF_8, text.data(), 2);
    EXPECT_EQ(utf8.code, kBad);
    EXPECT_EQ(utf8.length, 1u);
    const TDecodedChar sjis = DecodeCharacter(MULTIBYTE::SHIFT_JIS, text.data() + 3, 1);
    EXPECT_EQ(sjis.code, 0x88u);
    EXPECT_EQ(sjis.length, 1u);
    for (MULTIBYTE mode : {MULTIBYTE::UTF_8, MULTIBYTE::SHIFT_JIS, MULTIBYTE::EUC_JP}) {
        const TDecodedChar none = DecodeCharacter(mode, text.data(), 0);
        EXPECT_EQ(none.code, 0u);
        EXPECT_EQ(none.length, 0u);
    }
}

}  // namespace
}  // namespace solvane
