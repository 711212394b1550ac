// The compiled script form: reading records, writing them back, and damaged files.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/CompiledScript.h"
#include "script/ScriptLoader.h"
#include "script/SolvaneParser.h"

namespace solvane {
namespace {

// Encodes a value as four little-endian bytes; the unsigned cast gives negative values their
// two's-complement bytes, so -1 becomes four 0xFF bytes.
std::string I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

// A string record is its length as I32, the bytes, then a zero byte that the length does not
// count.
std::string Str(std::string_view s) {
    return I32(static_cast<int32_t>(s.size())) + std::string(s) + '\0';
}

// The explicit length of 5 keeps the trailing zero byte, which the literal alone would end at.
const std::string HEADER("SSB\x07\0", 5);

// A label, a block with two attributes, a record of an unknown type, a block without attributes.
std::string Sample() {
    return HEADER + I32(4) + I32(1) + Str("start") + I32(0) + Str("bg") + I32(3) + I32(2) + Str("file") +
           Str("black") + Str("time") + Str("1000") + I32(9) + Str("ignored") + I32(0) + Str("@") + I32(4) +
           I32(0);
}

CScript ParseText(std::string_view text) {
    CSolvaneParser parser(CSolvaneParser::ParseTagIni("[bg]\n0=file\n", MULTIBYTE::UTF_8));
    parser.parse(text, MULTIBYTE::UTF_8);
    return parser.takeScript();
}

TEST(CompiledScript, ReadsBlocksLabelsAndSkipsUnknownRecords) {
    CScript s;
    // Read returns false on success.
    EXPECT_FALSE(CCompiledScript::Read(Sample(), s));
    ASSERT_EQ(s.blocks.size(), 2u);
    EXPECT_EQ(s.blocks[0], CScriptBlock("bg", {{"file", "black"}, {"time", "1000"}}, 3));
    EXPECT_EQ(s.blocks[1], CScriptBlock("@", 4));
    EXPECT_EQ(s.labels, (CScript::LABELS{{"start", 0}}));

    // A string ends at its first zero byte, whatever its length says.
    const std::string cut = HEADER + I32(1) + I32(0) + I32(5) + std::string("ab\0cd\0", 6) + I32(1) + I32(0);
    EXPECT_FALSE(CCompiledScript::Read(cut, s));
    ASSERT_EQ(s.blocks.size(), 1u);
    EXPECT_EQ(s.blocks[0].name(), "ab");
}

TEST(CompiledScript, RecognisesOnlyItsMagic) {
    EXPECT_TRUE(CCompiledScript::IsCompiled(HEADER + I32(0)));
    // A header shorter than five bytes is padded with zeros before the comparison.
    EXPECT_TRUE(CCompiledScript::IsCompiled("SSB"));  // the missing bytes read as zero
    EXPECT_FALSE(CCompiledScript::IsCompiled("SSB\x01x"));
    EXPECT_FALSE(CCompiledScript::IsCompiled("SS"));

    std::vector<std::string> warnings;
    // The loader sends bytes with the magic to the compiled reader, so even the three bytes SSB
    // give an empty script and no warnings.
    EXPECT_TRUE(CScriptLoader::Parse(HEADER + I32(0), MULTIBYTE::UTF_8, nullptr, warnings).blocks.empty());
    EXPECT_TRUE(CScriptLoader::Parse("SSB", MULTIBYTE::UTF_8, nullptr, warnings).blocks.empty());
    EXPECT_TRUE(warnings.empty());
    // A non-zero fifth byte: text.
    const CScript text = CScriptLoader::Parse("SSB\x01x\n[wait]", MULTIBYTE::UTF_8, nullptr, warnings);
    ASSERT_EQ(text.blocks.size(), 2u);
    EXPECT_EQ(text.blocks[0].name(), "SSB\x01x");  // a line tag
    EXPECT_EQ(text.blocks[1].name(), "wait");
}

TEST(CompiledScript, WriteThenReadGivesTheParsedScript) {
    const CScript parsed = ParseText(
        "*start\n[if exp=\"f.a==1\"]\nあ,い@\n[elseif exp=2]\nbg black\n[else]\n[loop]x[/loop]\n[/if]\n"
        "[lua]\nprint('[x]')\n[/lua]\n*twin\n*also\n[t a=\"\" b=\"q\\\"r\"]\n*end\n");
    ASSERT_GT(parsed.blocks.size(), 10u);
    ASSERT_EQ(parsed.labels.size(), 4u);
    const std::string bytes = CCompiledScript::Write(parsed);
    EXPECT_TRUE(CCompiledScript::IsCompiled(bytes));
    CScript back;
    EXPECT_FALSE(CCompiledScript::Read(bytes, back));
    EXPECT_EQ(back, parsed);

    // An empty script must also survive Write then Read.
    CScript empty;
    EXPECT_FALSE(CCompiledScript::Read(CCompiledScript::Write(empty), back));
    EXPECT_EQ(back, empty);
}

TEST(CompiledScript, DamagedFilesGiveWhatCanBeRead) {
    const std::string full = Sample();
    // The records after the header and count, so each case can put its own count before the same
    // data.
    const std::string body = full.substr(HEADER.size() + 4);
    struct TCase {
        const char* what;
        std::string bytes;
        size_t blocks;
    };
    const TCase cases[] = {
        {"a count far beyond the data", HEADER + I32(0x7FFFFFFF) + body, 2},
        {"a negative count", HEADER + I32(-1) + body, 0},
        {"truncated inside the second block", full.substr(0, full.size() - 3), 1},
        {"truncated inside the count", HEADER + "\x01\x00", 0},
        {"a name longer than the file", HEADER + I32(1) + I32(0) + I32(1000) + "abc", 0},
        {"a negative name length", HEADER + I32(1) + I32(0) + I32(-5) + std::string(20, 'x'), 0},
        {"an attribute count far beyond the data",
         HEADER + I32(2) + I32(0) + Str("a") + I32(1) + I32(0) + I32(0) + Str("b") + I32(2) + I32(0x10000000),
         1},
        {"a value longer than the file",
         HEADER + I32(1) + I32(0) + Str("a") + I32(1) + I32(1) + Str("k") + I32(99), 0},
    };
    // Every damaged input makes Read report failure but keep the blocks it read before the damage;
    // for example, cutting three bytes loses block @'s attribute count and leaves only bg.
    for (const TCase& c : cases) {
        CScript s;
        EXPECT_TRUE(CCompiledScript::Read(c.bytes, s)) << c.what;
        EXPECT_EQ(s.blocks.size(), c.blocks) << c.what;
    }
}

}  // namespace
}  // namespace solvane
