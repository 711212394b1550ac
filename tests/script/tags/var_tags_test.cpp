// "var": the string and array functions, encodings, random numbers, file queries and their
// error messages.
#include <gtest/gtest.h>
#include <utime.h>

#include <ctime>
#include <set>
#include <string>

#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

// Each test starts with a booted engine whose script only stops, so tags can be run directly with
// exec. Tests that boot again replace this engine.
class VarTagsTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        boot("[stop]\n");
    }
    // Runs [var name=r system=... attributes] and returns r.
    std::string run(const std::string& system, CScriptBlock::ATTRIBUTE_LIST attributes) {
        engine().variables().remove("r");
        attributes.emplace_back("name", "r");
        attributes.emplace_back("system", system);
        exec("var", attributes);
        return var("r");
    }
};

TEST_F(VarTagsTest, TextFunctions) {
    struct TCase {
        const char* system;
        CScriptBlock::ATTRIBUTE_LIST attributes;
        std::string result;
    };
    // Length and find count bytes: "あいc" is 3+3+1 = 7 in UTF-8, and "ca" starts at byte 2. A
    // substring of length 0 at position 6, the very end, is allowed.
    const TCase cases[] = {
        {"length", {{"source", "あいc"}}, "7"},
        {"find", {{"source", "abcabc"}, {"string", "ca"}}, "2"},
        {"find", {{"source", "abc"}, {"string", "x"}}, "-1"},
        {"substr", {{"source", "abcdef"}, {"position", "2"}, {"length", "3"}}, "cde"},
        {"substr", {{"source", "abcdef"}, {"position", "6"}, {"length", "0"}}, ""},
        {"url_encode", {{"source", "a b&c~-._/é"}}, "a%20b%26c~-._%2F%C3%A9"},
        // A "%" without two hexadecimal digits stays, as does one at the very end.
        {"url_decode", {{"source", "a+b%41%zz%4%"}}, "a bA%zz%4%"},
        {"base64_encode", {{"source", ""}}, ""},
        {"base64_encode", {{"source", "f"}}, "Zg=="},
        {"base64_encode", {{"source", "fo"}}, "Zm8="},
        {"base64_encode", {{"source", "foobar"}}, "Zm9vYmFy"},
        {"hmac_sha1_base64",
         {{"message", "what do ya want for nothing?"}, {"key", "Jefe"}},
         "7/zfauXrL6LSdBbV8YTfnCWafHk="},
        {"hmac_sha1_base64", {}, "+9sdGxiqbAgyS31ktx+3Y3BpDh0="},
        {"os", {}, "windows"},
        {"to_sjis", {{"source", "あ"}}, "\x82\xa0"},
        {"to_utf8", {{"source", "\x82\xa0"}}, "あ"},
        {"convert_encoding", {{"from", "utf8"}, {"to", "euc"}, {"source", "aあ"}}, "a\xa4\xa2"},
        {"convert_encoding", {{"from", "sjis"}, {"to", "jis"}, {"source", "\x82\xa0z"}}, "\x1b$B$\"\x1b(Bz"},
        {"convert_encoding", {{"from", "jis"}, {"to", "utf8"}, {"source", "\x1b$B$\"\x1b(B"}}, "あ"},
        // Bytes that are no character of the source become "?".
        {"convert_encoding", {{"from", "utf8"}, {"to", "sjis"}, {"source", "a\xff!"}}, "a?!"},
    };
    // url_encode leaves letters and "~-._" as they are and writes everything else, "/" and each
    // byte of "é" included, as "%" with two upper-case hex digits.
    for (const TCase& c : cases)
        EXPECT_EQ(run(c.system, c.attributes), c.result) << c.system;
    EXPECT_EQ(log(), "");
}

TEST_F(VarTagsTest, CharacterReferences) {
    struct TCase {
        const char* source;
        const char* result;
    };
    // Decimal references and hex references with "x" or "X" become UTF-8. Each rejected form stays
    // exactly as written: a code above 0x10FFFF, a number too long to fit, a surrogate, zero, no
    // digits, a missing ";" and named references.
    const TCase cases[] = {
        {"&#65;&#x42;&#X43;", "ABC"},
        {"x&#12354;y", "xあy"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        // No character: kept as text, as are malformed references.
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&#xD800;", "&#xD800;"},
        {"&#0;", "&#0;"},
        {"&#;&#x;&#65", "&#;&#x;&#65"},
        {"&amp;&#", "&amp;&#"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(run("character_reference_to_utf8", {{"source", c.source}}), c.result) << c.source;
}

TEST_F(VarTagsTest, ErrorsAreReportedAndWriteNothing) {
    struct TCase {
        const char* system;
        CScriptBlock::ATTRIBUTE_LIST attributes;
        const char* message;
    };
    // In every case, whether an argument is invalid or missing, or an encoding is unknown, the
    // target keeps its old value and the exact message is logged as a whole line.
    const TCase cases[] = {
        {"substr",
         {{"source", "abcdef"}, {"position", "4"}, {"length", "3"}},
         "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。"},
        // Two large values must not wrap around to a small sum.
        {"substr",
         {{"source", "abcdef"}, {"position", "2147483647"}, {"length", "2147483647"}},
         "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。"},
        {"substr",
         {{"source", "abcdef"}, {"position", "-1"}, {"length", "2"}},
         "positionパラメータまたはlengthパラメータに負の値が設定されています。"},
        {"random", {{"min", "6"}, {"max", "1"}}, "パラメータが不正です。"},
        {"convert_encoding",
         {{"to", "utf8"}, {"source", "x"}},
         "変換元文字コード(from)または変換先文字コード(to)の指定がありません。"},
        {"convert_encoding",
         {{"from", "latin1"}, {"to", "ucs2"}, {"source", "x"}},
         "変換先文字コード(to)に未知の文字コードが指定されています。"},
        {"convert_encoding",
         {{"from", "latin1"}, {"to", "utf8"}, {"source", "x"}},
         "変換元文字コード(from)に未知の文字コードが指定されています。"},
    };
    // r is preset so that a function which wrongly wrote an empty result would still be caught.
    for (const TCase& c : cases) {
        clearLog();
        engine().variables().setString("r", "untouched");
        CScriptBlock::ATTRIBUTE_LIST attributes = c.attributes;
        attributes.emplace_back("name", "r");
        attributes.emplace_back("system", c.system);
        exec("var", attributes);
        EXPECT_EQ(var("r"), "untouched") << c.system;
        EXPECT_TRUE(logHas(std::string(c.message) + "\n")) << c.system << ": " << log();
    }
}

TEST_F(VarTagsTest, RandomStaysInItsRange) {
    std::set<std::string> seen;
    // 300 draws from 1..6 are expected to show every face, which checks both ends of the inclusive
    // range.
    for (int i = 0; i < 300; ++i)
        seen.insert(run("random", {{"min", "1"}, {"max", "6"}}));
    EXPECT_EQ(seen, (std::set<std::string>{"1", "2", "3", "4", "5", "6"}));
    EXPECT_EQ(run("random", {{"min", "-3"}, {"max", "-3"}}), "-3");
    for (int i = 0; i < 50; ++i) {
        const int r = std::stoi(run("random", {{"min", "5"}}));  // only one bound: the raw number
        EXPECT_GE(r, 0);
        EXPECT_LE(r, 65535);
    }
    // Over the full int32 span, the test expects the draw to land no more than 65535 above min.
    const int wide = std::stoi(run("random", {{"min", "-2147483648"}, {"max", "2147483647"}}));
    EXPECT_LE(wide, -2147483648LL + 65535);
}

TEST_F(VarTagsTest, ArraysSplitAndJoin) {
    // "\," keeps a comma inside an item.
    run("explode", {{"source", "a,b\\,c"}});
    EXPECT_EQ(var("r.size"), "2");
    EXPECT_EQ(var("r.0"), "a");
    EXPECT_EQ(var("r.1"), "b,c");
    exec("var", {{"name", "j"}, {"system", "implode"}, {"source", "r"}, {"delimiter", "+"}});
    EXPECT_EQ(var("j"), "a+b,c");

    // An empty source still yields one (empty) item.
    exec("var", {{"name", "e"}, {"system", "explode"}, {"source", ""}});
    EXPECT_EQ(var("e.size"), "1");
    // Each character of the delimiter splits on its own, here ";" and space, and an empty escape
    // turns escaping off.
    exec("var",
         {{"name", "e"}, {"system", "explode"}, {"source", "x;y z"}, {"delimiter", "; "}, {"escape", ""}});
    EXPECT_EQ(var("e.size"), "3");
    EXPECT_EQ(var("e.2"), "z");

    exec("var", {{"name", "a"}, {"system", "array"}});
    EXPECT_EQ(var("a.size"), "0");
    // A size set to anything by the script cannot make the join run away.
    engine().variables().setInteger("big.size", 2000000000);
    clearLog();
    exec("var", {{"name", "j"}, {"system", "implode"}, {"source", "big"}});
    EXPECT_TRUE(logHas("パラメータが不正です。"));
}

TEST_F(VarTagsTest, ShiftJisCharactersAreNeverSplit) {
    // 表 is 0x95 0x5C in Shift_JIS: its second byte is a backslash, the default escape.
    boot("[stop]\n", {}, "Shift_JIS");
    // Source bytes: 表, ",", "x\,y", ",", "z". The backslash inside 表 is part of that character, so
    // the comma after it splits, while the later "\," pairs are escapes.
    exec("var", {{"name", "e"}, {"system", "explode"}, {"source", "\x95\\,x\\,y,z"}});
    EXPECT_EQ(var("e.size"), "3");
    EXPECT_EQ(var("e.0"), "\x95\\");
    EXPECT_EQ(var("e.1"), "x,y");
}

TEST_F(VarTagsTest, DataExistenceAndDeletion) {
    // Data starting with "$" is evaluated as an expression.
    exec("var", {{"name", "v"}, {"data", "$1+2"}});
    EXPECT_EQ(var("v"), "3");
    exec("var", {{"name", "rec.a"}, {"data", "1"}});
    exec("var", {{"name", "rec.b"}, {"data", "2"}});
    EXPECT_EQ(run("var_exist", {{"target", "rec.a"}}), "1");
    EXPECT_EQ(run("var_exist", {{"target", "rec.a"}, {"local", "1"}}), "0");  // no call level is open
    // Deleting "rec", which does not exist itself, removes its whole "rec." family.
    exec("var", {{"name", "rec"}, {"system", "delete"}});
    EXPECT_EQ(run("var_exist", {{"target", "rec.b"}}), "0");
}

TEST_F(VarTagsTest, DeleteWithoutANameClearsAllButTheSettings) {
    // What a "new game" does: the play, the temporaries and the globals go; "s." stays. A name
    // that merely contains "s." or starts with "s" is no setting.
    boot(
        "[var name=game data=1]\n[var name=g.seen data=1]\n[var name=t.tmp data=1]\n"
        "[var name=rec.s.x data=1]\n[var name=sx data=1]\n[var name=s.mine data=7]\n"
        "[var system=delete]\n[stop]\n");
    // One frame runs the whole script. The empty-name delete must not be taken for an invalid
    // parameter.
    frame();
    EXPECT_FALSE(logHas("パラメータが不正です。")) << log();
    for (const char* gone : {"game", "g.seen", "t.tmp", "rec.s.x", "sx"})
        EXPECT_EQ(run("var_exist", {{"target", gone}}), "0") << gone;
    EXPECT_EQ(var("s.mine"), "7");
    // s.bgmvol is present at 1000 without this script setting it, and it survives the delete like
    // s.mine.
    EXPECT_EQ(var("s.bgmvol"), "1000");
    // The same with an empty name written out.
    exec("var", {{"name", "game"}, {"data", "2"}});
    exec("var", {{"name", ""}, {"system", "delete"}});
    EXPECT_EQ(run("var_exist", {{"target", "game"}}), "0");
    EXPECT_EQ(var("s.mine"), "7");
}

TEST_F(VarTagsTest, LocalVariablesOfAMacro) {
    // A macro argument exists in the local table only while the macro runs, and it is gone after
    // [return].
    writeGame("macro.iet", "*probe\n[var name=t.in system=var_exist target=arg local=1]\n[return]\n");
    boot("[probe arg=1]\n[var name=t.out system=var_exist target=arg local=1]\n[stop]\n");
    frame();
    EXPECT_EQ(var("t.in"), "1");
    EXPECT_EQ(var("t.out"), "0");
}

TEST_F(VarTagsTest, FileQueries) {
    writeGame("data/crc.txt", "123456789");
    writeSave("slot1.dat", "x");
    // Without save=1 the name is looked up in the game data, so the save file is not found there.
    // A path leaving the save folder reports "0".
    EXPECT_EQ(run("file_exist", {{"file", "data\\crc.txt"}}), "1");
    EXPECT_EQ(run("file_exist", {{"file", "slot1.dat"}}), "0");
    EXPECT_EQ(run("file_exist", {{"file", "slot1.dat"}, {"save", "1"}}), "1");
    EXPECT_EQ(run("file_exist", {{"file", "../game/main.iet"}, {"save", "1"}}), "0");
    EXPECT_EQ(run("file_crc", {{"file", "data/crc.txt"}}), "cbf43926");
    // The checksum is lower case without a prefix by default. zerox adds "0x" and caps makes the
    // digits upper case.
    EXPECT_EQ(run("file_crc", {{"file", "data/crc.txt"}, {"zerox", "1"}, {"caps", "1"}}), "0xCBF43926");
    EXPECT_EQ(run("file_crc", {{"file", "data/none.txt"}}), "");

    std::tm t{};
    t.tm_year = 2016 - 1900;
    // tm_mon counts from zero, so 6 prints as month 07. tm_isdst=-1 lets mktime decide daylight
    // time for local time.
    t.tm_mon = 6;
    t.tm_mday = 5;
    t.tm_hour = 9;
    t.tm_min = 8;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    const utimbuf times{std::mktime(&t), std::mktime(&t)};
    ASSERT_EQ(utime((m_save + "/slot1.dat").c_str(), &times), 0);
    // The default layout pads every field to two digits, or four for the year. "yy" gives two year
    // digits, and single letters print without padding.
    EXPECT_EQ(run("file_update_time", {{"file", "slot1.dat"}}), "2016/07/05 09:08:07");
    EXPECT_EQ(run("file_update_time", {{"file", "slot1.dat"}, {"format", "yy-M-d h:m:s"}}), "16-7-5 9:8:7");
    EXPECT_EQ(run("file_update_time", {{"file", "none.dat"}, {"noexist", "--"}}), "--");
    // An absolute path outside the save folder is treated like a missing file, so the noexist text
    // comes back.
    EXPECT_EQ(run("file_update_time", {{"file", "/etc/passwd"}, {"noexist", "--"}}), "--");
}

TEST_F(VarTagsTest, QueriesOfUnbuiltSubsystemsSaySo) {
    EXPECT_EQ(run("get_sound_info", {{"id", "a"}}), "");
    // A query the engine knows but was built without logs a note with the script position. An
    // unknown query returns empty and logs nothing.
    EXPECT_EQ(log(), "main.iet(1): var system=get_sound_info: not available in this build\n");
    clearLog();
    EXPECT_EQ(run("no_such_query", {}), "");
    EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace solvane::testing
