// The ini reader: sections, escapes, trimming, the multibyte rule of each mode and the getters.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/Ini.h"

namespace solvane {
namespace {

using namespace std::string_literals;

// Passed as the default to getString, so an absent key reads back as this text, which differs from
// a key that is present with an empty value.
const char* const kAbsent = "<absent>";

// One lookup case: the text is parsed in the given mode, then the section and key are looked up.
// The name labels the case in listings and becomes the generated test's name.
struct IniCase {
    const char* name;
    // The mode decides which bytes pair into two-byte characters, and so whether a backslash after
    // a lead byte escapes the next byte or stays part of the character.
    MULTIBYTE mode;
    std::string text;
    std::string section;
    std::string key;
    std::string expected;  // kAbsent when the key must not be found
};

// Test listings show the case's name rather than the bytes of the whole case.
void PrintTo(const IniCase& c, std::ostream* os) {
    *os << c.name;
}

// A fixture with no state of its own. Each IniCase below runs once through FindsTheExpectedValue.
class IniLookup : public testing::TestWithParam<IniCase> {};

TEST_P(IniLookup, FindsTheExpectedValue) {
    const IniCase& c = GetParam();
    // Each case gets a fresh CIni, so no case sees sections left by another.
    CIni ini(c.mode);
    ini.parse(c.text);
    EXPECT_EQ(ini.getString(c.section, c.key, kAbsent), c.expected);
}

// Short aliases keep each row of the case table on fewer lines.
const MULTIBYTE SJIS = MULTIBYTE::SHIFT_JIS;
const MULTIBYTE UTF8 = MULTIBYTE::UTF_8;
const MULTIBYTE EUC = MULTIBYTE::EUC_JP;

// "表" in Shift_JIS is 0x95 0x5C: its second byte is a backslash. "あ" in UTF-8 is E3 81 82, whose
// bytes read as Shift_JIS pair up differently and swallow the byte after the character.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniLookup,
    testing::Values(
        IniCase{"LastOfTwoSectionsWins", SJIS, "[WINDOWS]\nWIDTH=1\nHEIGHT=2\n[WINDOWS]\nWIDTH=3\n",
                "WINDOWS", "WIDTH", "3"},
        IniCase{"LastOfTwoSectionsDropsEarlierKeys", SJIS,
                "[WINDOWS]\nWIDTH=1\nHEIGHT=2\n[WINDOWS]\nWIDTH=3\n", "WINDOWS", "HEIGHT", kAbsent},
        IniCase{"EmptyLaterSectionReplacesEarlier", SJIS, "[W]\nA=1\n[X]\n[W]\n", "W", "A", kAbsent},
        IniCase{"KeysAreCaseSensitive", SJIS, "[WINDOWS]\nwidth=1280\n", "WINDOWS", "WIDTH", kAbsent},
        IniCase{"SectionsAreCaseSensitive", SJIS, "[windows]\nWIDTH=1280\n", "WINDOWS", "WIDTH", kAbsent},
        IniCase{"KeysBeforeFirstHeaderBelongToEmptySection", SJIS, "A=1\n[S]\nB=2\n", "", "A", "1"},
        IniCase{"KeyAndValueTrimmed", SJIS, "[S]\n \t WIDTH \t=  1280 \t\n", "S", "WIDTH", "1280"},
        IniCase{"CrDroppedEverywhere", SJIS, "[S\r]\r\nK\r=a\rb\r\n", "S", "K", "ab"},
        IniCase{"EscapedBracketInSection", SJIS, "[a\\]b]\nK=v\n", "a]b", "K", "v"},
        IniCase{"EscapedEqualsInKey", SJIS, "[S]\nk\\=x=v\n", "S", "k=x", "v"},
        IniCase{"SemicolonAndBackslashLiteralInValue", SJIS, "[S]\nK=a;b\\c\n", "S", "K", "a;b\\c"},
        IniCase{"CommentLineSkipped", SJIS, "; c=1\n[S]\n;K=1\nK=2\n", "S", "K", "2"},
        IniCase{"RepeatedKeyKeepsLast", SJIS, "[S]\nK=1\nK=2\n", "S", "K", "2"},
        IniCase{"LineWithoutEqualsRunsIntoNextKey", SJIS, "[S]\nAB\nC=1\n", "S", "AB\nC", "1"},
        IniCase{"PendingValueAtEnd", SJIS, "[S]\nK=v", "S", "K", "v"},
        IniCase{"PendingKeyAtEnd", SJIS, "[S]\nK", "S", "K", ""},
        IniCase{"TrailingBackslashEndsText", SJIS, "[S]\nK=1\nJ\\", "S", "J", ""},
        IniCase{"TrailingBackslashInSectionName", SJIS, "[S]\nK=1\n[T\\", "S", "K", "1"},
        IniCase{"ZeroByteEndsText", SJIS, "[S]\nK=1\n\0J=2\n"s, "S", "J", kAbsent},
        IniCase{"SjisTrailingBackslashStaysInValue", SJIS, "[S]\nT= \x95\x5C \n", "S", "T", "\x95\x5C"},
        IniCase{"SjisTrailingBackslashIsNoEscapeInKey", SJIS, "[S]\n\x95\\=1\n", "S", "\x95\\", "1"},
        IniCase{"SjisTrailingBackslashIsNoEscapeInSection", SJIS, "[\x95\\]\nK=1\n", "\x95\\", "K", "1"},
        IniCase{"SameBytesInUtf8ModeEscape", UTF8, "[S]\n\x95\\=1\n", "S", "\x95=1", ""},
        IniCase{"Utf8ModeReadsUtf8Key", UTF8, "[S]\n\xE3\x81\x82=1\n", "S", "\xE3\x81\x82", "1"},
        IniCase{"Utf8TextInSjisModePairsWrongly", SJIS, "[S]\n\xE3\x81\x82=1\n", "S", "\xE3\x81\x82=1", ""},
        IniCase{"Utf8ValueTrimmedWhole", UTF8, "[S]\nT= \xE3\x81\x82 \n", "S", "T", "\xE3\x81\x82"},
        IniCase{"EucModePairsLeadByte", EUC, "[S]\n\xA4\\=1\n", "S", "\xA4\\", "1"}),
    [](const testing::TestParamInfo<IniCase>& info) { return std::string(info.param.name); });

// The typed getters read the value as atoi does. Leading blanks are skipped, and digits are read
// up to the first non-digit, so " -12x" gives -12. Text without digits gives 0, not the default.
// The default is used only when the key is missing or its value is empty.
TEST(Ini, TypedGettersFollowAtoiAndDefaults) {
    CIni ini;
    ini.parse(
        "[WINDOWS]\nA=1280\nB= 1280\nC=\nD=yes\nE=1\nF=abc\nG= "
        "-12x\nH=99999999999\nI=-99999999999\nJ=true\n");
    EXPECT_EQ(ini.getInt("WINDOWS", "A", 800), 1280);
    EXPECT_EQ(ini.getInt("WINDOWS", "B", 800), 1280);
    EXPECT_EQ(ini.getInt("WINDOWS", "C", 800), 800);  // empty keeps the default
    EXPECT_EQ(ini.getInt("WINDOWS", "F", 800), 0);    // not a number: 0, not the default
    EXPECT_EQ(ini.getInt("WINDOWS", "G", 800), -12);
    // 99999999999 does not fit in an int, so it clamps to INT_MAX instead of wrapping. The
    // negative one clamps to INT_MIN.
    EXPECT_EQ(ini.getInt("WINDOWS", "H", 0), INT_MAX);
    EXPECT_EQ(ini.getInt("WINDOWS", "I", 0), INT_MIN);
    EXPECT_EQ(ini.getInt("WINDOWS", "missing", 7), 7);
    // A known key under an unknown section still falls back to the default.
    EXPECT_EQ(ini.getInt("other", "A", 7), 7);
    EXPECT_FALSE(ini.getBool("WINDOWS", "D", true));  // "yes" reads as 0
    // getBool goes through the same number reading, so "true" is 0 and reads false, while "1"
    // reads true.
    EXPECT_FALSE(ini.getBool("WINDOWS", "J", true));
    EXPECT_TRUE(ini.getBool("WINDOWS", "E", false));
    // C is empty, so the default true is returned, by the same empty-value rule as getInt.
    EXPECT_TRUE(ini.getBool("WINDOWS", "C", true));
    EXPECT_EQ(ini.getString("WINDOWS", "A"), "1280");
    EXPECT_EQ(ini.getString("WINDOWS", "missing"), "");
    EXPECT_EQ(ini.getString("WINDOWS", "C", "d"), "");  // present but empty: no default
}

// Each parse starts from an empty table. Section S from the first call is gone after the second,
// even though the second text never mentions it.
TEST(Ini, ParseReplacesEarlierContent) {
    CIni ini;
    ini.parse("[S]\nA=1\n");
    ini.parse("[T]\nB=2\n");
    EXPECT_EQ(ini.getString("S", "A", kAbsent), kAbsent);
    EXPECT_EQ(ini.getString("T", "B"), "2");
}

}  // namespace
}  // namespace solvane
