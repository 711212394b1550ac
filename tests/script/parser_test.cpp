// The script text parser: syntax, line commands and line tags, directives, control structures,
// inline Lua, multibyte text and CR LF line ends.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/ScriptBlock.h"
#include "script/SolvaneParser.h"

namespace solvane {
namespace {

struct TParsed {
    CScript script;
    std::vector<std::string> warnings;
};

TParsed ParseText(std::string_view text, std::shared_ptr<const CIni> tagIni = nullptr,
                  MULTIBYTE mode = MULTIBYTE::UTF_8) {
    CSolvaneParser parser(std::move(tagIni));
    parser.parse(text, mode);
    return {parser.takeScript(), parser.warnings()};
}

// The blocks as text forms, one after the other; hidden names and keys show their 0x0B byte as "\v".
std::string Forms(const CScript& script) {
    std::string out;
    for (const CScriptBlock& b : script.blocks) {
        for (char c : b.textForm()) {
            if (c == '\v') {
                out += "\\v";
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string Forms(std::string_view text, MULTIBYTE mode = MULTIBYTE::UTF_8) {
    return Forms(ParseText(text, nullptr, mode).script);
}

std::shared_ptr<const CIni> TagIni(std::string_view text) {
    return CSolvaneParser::ParseTagIni(text, MULTIBYTE::UTF_8);
}

const char* const LINE_TAG_WITHOUT_TABLE =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
const char* const LINE_TAG_NOT_CONFIGURED =
    "スクリプト内にラインタグを見つけましたが、"
    "タグ設定ファイルに該当のタグの設定が見つからないか、"
    "不足しているため、無視されます。";

struct TCase {
    const char* text;
    const char* forms;
};

TEST(ScriptParser, TextTagsCommentsAndEscapes) {
    const TCase cases[] = {
        {"abc@def", R"([print data="abc"][@][print data="def"])"},
        {"abc\\@def", R"([print data="abc@def"])"},
        {"Hello; world", R"([print data="Hello"])"},
        {"Hello\\; world", R"([print data="Hello; world"])"},
        {"a // b\nc", R"([print data="a "][print data="c"])"},
        {"a/b", R"([print data="a/b"])"},
        {"a/* x\ny */b", R"([print data="ab"])"},
        {"a/* never closed\n[tag]", R"([print data="a"])"},
        {"a\tb\\\tc", "[print data=\"ab\tc\"]"},
        {"\\[x\\]\\\\", R"([print data="[x]\"])"},
        {"a\\\nb", "[print data=\"a\nb\"]"},
        {"[tag v=\"a;b\"]", R"([tag v="a;b"])"},
        {"[tag v=a;b\n w=1]", R"([tag v="a" w="1"])"},
        {"[tag a b c=1]", R"([tag 0="a" 1="b" c="1"])"},
        {"[tag a=1 a=2 b]", R"([tag 0="b" a="2"])"},
        {"[tag a = \"x\\\"y]\" b=]", R"([tag a="x"y]" b=""])"},
        {"[tag\n  a=1\n  b=2\n]", R"([tag a="1" b="2"])"},
        {"[tag a=1]x[tag2]", R"([tag a="1"][print data="x"][tag2])"},
        {"[tag a=1]]", R"([tag a="1"][print data="]"])"},
        {"[]x", R"([print data="x"])"},
        {"[\n a=1]x", R"([print data="x"])"},
        {"[tag a=1", ""},
        {"[tag a=\"open", ""},
        {"   text", R"([print data="text"])"},
        {"\\ text", R"([print data=" text"])"},
        {"  \\  text", R"([print data="  text"])"},
        {"     \n", ""},
        {"x[t]  y", R"([print data="x"][t][print data="y"])"},
    };
    // Line tags off: a letter at the start of a line would otherwise begin a line tag.
    for (const TCase& c : cases)
        EXPECT_EQ(Forms(std::string("[&linetag allow=0]") + c.text), c.forms) << c.text;
}

TEST(ScriptParser, LinesAndLabels) {
    const TParsed p = ParseText("*start\n1\n[b]\n\n[c\nx=1]@\nwait\n*middle\n\n*end");
    ASSERT_EQ(Forms(p.script), R"([print data="1"][b][c x="1"][@][wait])");
    const int32_t lines[] = {2, 3, 5, 6, 7};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(p.script.blocks[i].line(), lines[i]) << i;
    EXPECT_EQ(p.script.labels, (CScript::LABELS{{"start", 0}, {"middle", 5}, {"end", 5}}));

    // A repeated label keeps its last position; arguments after a label are ignored.
    EXPECT_EQ(ParseText("*a\n1\n*a extra, more\n2").script.labels, (CScript::LABELS{{"a", 1}}));
}

TEST(ScriptParser, WindowsLineEnds) {
    // A bare line tag, a label, text and a quoted value spanning lines, all ended by CR LF.
    const TParsed p = ParseText("wait\r\n*here\r\nあ\r\n[t a=x\r\n b=\"y\r\nz\"]\r\nい\\\r\nう\r\n");
    EXPECT_TRUE(p.warnings.empty());
    EXPECT_EQ(Forms(p.script), "[wait][print data=\"あ\"][t a=\"x\" b=\"y\nz\"][print data=\"い\nう\"]");
    EXPECT_EQ(p.script.labels, (CScript::LABELS{{"here", 1}}));

    const TParsed tags =
        ParseText("bg black,1000\r\nwait \r\nwait ; done\r\n", TagIni("[bg]\n0=file\n1=time\n"));
    EXPECT_TRUE(tags.warnings.empty());
    EXPECT_EQ(Forms(tags.script), R"([bg file="black" time="1000"][wait][wait])");
}

TEST(ScriptParser, LineTags) {
    // Without a table: arguments make the line ignored, a bare name is still a tag.
    TParsed p = ParseText("bg black,1000\nwait\n");
    EXPECT_EQ(Forms(p.script), "[wait]");
    EXPECT_EQ(p.warnings, std::vector<std::string>{std::string("(1): ") + LINE_TAG_WITHOUT_TABLE});

    const auto ini = TagIni("[bg]\n0=file\n1=time\n[ch]\n0=name\n1=\n");
    p = ParseText("bg black,1000\nbg a,b,c\nch x,y\nbg  spaced , kept \nbg x\\,y\n", ini);
    EXPECT_EQ(Forms(p.script),
              R"([bg file="black" time="1000"][bg file="spaced " time=" kept "][bg file="x,y"])");
    EXPECT_EQ(p.warnings, (std::vector<std::string>{std::string("(2): ") + LINE_TAG_NOT_CONFIGURED,
                                                    std::string("(3): ") + LINE_TAG_NOT_CONFIGURED}));

    // Line 1 counts as a line start; text starting with a letter needs an escape; a line tag may
    // be a control structure.
    EXPECT_EQ(Forms("wait\n\\Hello\nif\n[x]\n[/if]\n"), R"([wait][print data="Hello"][if \vindex="4"][x])");
    // Only ASCII letters and `&` start a line tag; not after a tag or mid-line.
    EXPECT_EQ(Forms("é wait\n[t]wait\n1 wait"),
              R"([print data="é wait"][t][print data="wait"][print data="1 wait"])");
}

TEST(ScriptParser, LineTagPrefixDirective) {
    const auto ini = TagIni("[bg]\n0=file\n");
    TParsed p = ParseText("[&linetag allow=1 prefix=#]\n#bg black\nbg black\n*label\n", ini);
    EXPECT_EQ(Forms(p.script), R"([bg file="black"][print data="bg black"])");
    EXPECT_EQ(p.script.labels, (CScript::LABELS{{"label", 2}}));
    // allow without a prefix switches line tags back on; allow=0 switches them off.
    EXPECT_EQ(Forms("[&linetag allow=1 prefix=#][&linetag allow=1]\n#wait\nwait\n"),
              R"([print data="#wait"][wait])");
    EXPECT_EQ(Forms("[&linetag allow=0]\nwait\n[&linetag allow=1]\nwait\n"), R"([print data="wait"][wait])");
    // A multibyte prefix is taken as a whole character.
    EXPECT_EQ(Forms("[&linetag allow=1 prefix=＃x]\n＃wait\n"), "[wait]");
}

TEST(ScriptParser, IfElseChainCompilesToJumps) {
    const TParsed p = ParseText("[if exp=1]A[elseif exp=2]B[else]C[/if]D");
    ASSERT_EQ(p.script.blocks.size(), 8u);
    const char* names[] = {"if", "print", "\vgoto", "elseif", "print", "\vgoto", "print", "print"};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(p.script.blocks[i].name(), names[i]) << i;
    const auto& b = p.script.blocks;
    EXPECT_EQ(b[0].get("\vindex"), "3");
    EXPECT_EQ(b[3].get("\vindex"), "6");
    EXPECT_EQ(b[2].get("\vindex"), "7");
    EXPECT_EQ(b[5].get("\vindex"), "7");
    EXPECT_EQ(b[0].get("exp"), "1");
    EXPECT_EQ(b[2].line(), 0);
    EXPECT_TRUE(p.warnings.empty());

    // Nested structures and a loop.
    EXPECT_EQ(Forms("[loop][if][a][/if][/loop][b]"),
              R"([loop \vindex="4"][if \vindex="3"][a][\vgoto \vindex="0"][b])");
    EXPECT_EQ(Forms("[if][if]x[else]y[/if][/if]"),
              R"([if \vindex="5"][if \vindex="4"][print data="x"][\vgoto \vindex="5"][print data="y"])");
}

TEST(ScriptParser, StrayControlTagsWarnAndAddNothing) {
    const TCase cases[] = {
        {"1\n[else]", "(2): else に対応する if が見つかりません。"},
        {"1\n[elseif]", "(2): elseif に対応する if が見つかりません。"},
        {"[if]\n[else]\n[else]", "(3): else の次に else がきています。"},
        {"[if]\n[else]\n[elseif]", "(3): else の次に elseif がきています。"},
        {"[/if]", "(1): /if に対応する if が見つかりません。"},
        {"[/loop]", "(1): /loop に対応する loop が見つかりません。"},
    };
    for (const TCase& c : cases) {
        const TParsed p = ParseText(c.text);
        EXPECT_EQ(p.warnings, std::vector<std::string>{c.forms}) << c.text;
        for (const CScriptBlock& b : p.script.blocks)
            EXPECT_TRUE(b.name() == "if" || b.name() == "print" || b.name() == "\vgoto") << c.text;
    }
    EXPECT_EQ(ParseText("1\n[else]").script.blocks.size(), 1u);
}

TEST(ScriptParser, OpenStructuresAreClosedAtTheEnd) {
    // Without this an unfinished if or loop would jump to index 0 and restart the script.
    EXPECT_EQ(Forms("[if]a[elseif]b"),
              R"([if \vindex="3"][print data="a"][\vgoto \vindex="5"][elseif \vindex="5"][print data="b"])");
    EXPECT_EQ(Forms("[loop]a"), R"([loop \vindex="2"][print data="a"])");
    EXPECT_TRUE(ParseText("[if][loop]").warnings.empty());
}

TEST(ScriptParser, InlineLua) {
    TParsed p = ParseText("[lua script=old]\r\nx = '[lua]'\n[/lua]after");
    EXPECT_EQ(Forms(p.script), "[lua script=\"\nx = '[lua]'\n\"][print data=\"after\"]");
    EXPECT_EQ(p.script.blocks[1].line(), 3);

    // Without "[/lua]" the rest is swallowed and a written script stays.
    EXPECT_EQ(Forms("[lua script=kept]x\n[tag]"), R"([lua script="kept"])");
    // As a line tag the capture starts on the next line.
    EXPECT_EQ(Forms("lua\nf()\n[/lua]"), "[lua script=\"f()\n\"]");

    // A Shift_JIS character whose second byte is `[` does not start the end marker.
    EXPECT_EQ(Forms("[lua]a\x81[/lua]b[/lua]", MULTIBYTE::SHIFT_JIS), "[lua script=\"a\x81[/lua]b\"]");
    EXPECT_EQ(Forms("[lua]a\x81[/lua]b[/lua]", MULTIBYTE::UTF_8),
              "[lua script=\"a\x81\"][print data=\"b\"][/lua]");
}

TEST(ScriptParser, MultibyteCharactersAreNeverSplit) {
    // Shift_JIS second bytes 0x40 `@`, 0x5B `[`, 0x5C `\`, 0x5D `]`.
    EXPECT_EQ(Forms("\x81\x40\x81[\x95\\n", MULTIBYTE::SHIFT_JIS), "[print data=\"\x81\x40\x81[\x95\\n\"]");
    EXPECT_EQ(Forms("[t a=\x81]]", MULTIBYTE::SHIFT_JIS), "[t a=\"\x81]\"]");
    EXPECT_EQ(Forms("[t a=\"\x95\\\"]", MULTIBYTE::SHIFT_JIS), "[t a=\"\x95\\\"]");
    // The same bytes in UTF-8 mode are single characters.
    EXPECT_EQ(Forms("\x81@x", MULTIBYTE::UTF_8), "[print data=\"\x81\"][@][print data=\"x\"]");
    // A UTF-8 byte-order mark does not hide a line tag on line 1.
    EXPECT_EQ(Forms("\xEF\xBB\xBFwait\n"), "[wait]");
}

// A parser that walks every text span character by character.
class CWalkingParser : public CSolvaneParser {
public:
    CWalkingParser() { m_findSpanEnds = false; }
};

// Text spans found by searching for their end read exactly as walked ones, also where damaged
// UTF-8 lead bytes claim the bytes that follow (line ends, tags, the last character that an
// end-of-line insert is chosen by).
TEST(ScriptParser, SearchedTextSpansReadAsWalkedOnes) {
    const char* const pieces[] = {
        "a", " ",  "あ", "\xE3", "\xF0", "\xFF", "\xC3", "\x81",  "\x82", "[t]",
        "@", "\n", "\r", "\t",   "\\",   ";c\n", "/",    "//c\n", "。",   "xxxxxxxxxxxxxxxx"};
    const std::string header =
        "[&scpsupport mode=add char=。 command=p][&scpsupport mode=add char=\xE3 command=q]";
    uint32_t seed = 7;
    for (int round = 0; round < 3000; ++round) {
        std::string text = header;
        const int n = 1 + static_cast<int>(seed % 40);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            text += pieces[(seed >> 16) % std::size(pieces)];
        }
        CSolvaneParser searching;
        searching.parse(text, MULTIBYTE::UTF_8);
        CWalkingParser walking;
        walking.parse(text, MULTIBYTE::UTF_8);
        ASSERT_EQ(Forms(searching.script()), Forms(walking.script())) << text;
        for (size_t i = 0; i < searching.script().blocks.size(); ++i)
            ASSERT_EQ(searching.script().blocks[i].line(), walking.script().blocks[i].line()) << text;
        ASSERT_EQ(searching.warnings(), walking.warnings()) << text;
    }
}

TEST(ScriptParser, LineEndAndAutoInserts) {
    // Inserts by last character, the default entry, and the line-end text.
    EXPECT_EQ(Forms("[&scpsupport mode=add char=。 command=@x][&scpsupport mode=add command=r]\n"
                    "終わり。\nまだ\n[t]\n"),
              "[print data=\"終わり。\"][@][print data=\"まだ\"][r][t]");
    EXPECT_EQ(Forms("[&scpsupport mode=add command=a][&scpsupport mode=addsp command=b]\n1\n"
                    "[&scpsupport]\n2\n[&scpsupport mode=add command=c][&scpsupport mode=init]\n3\n"),
              R"([print data="1"][a][b][print data="2"][print data="3"])");
    // Comments do not count as the last text character; escaped characters do.
    EXPECT_EQ(Forms("[&scpsupport mode=add char=. command=p]\n1.; note\n2\\.\n3. \n"),
              R"([print data="1."][p][print data="2."][p][print data="3. "])");
    EXPECT_EQ(Forms("[&scpsupport mode=add char=. command=p]\n1.\\\n2\n"), "[print data=\"1.\n2\"]");

    EXPECT_EQ(Forms("[&autoinsert target=blankline command=\"[blank]\"][&autoinsert target=linehead "
                    "command=\"[head]\"]"
                    "[&autoinsert target=lineend command=@][&autoinsert target=other command=\"[no]\"]\n"
                    "1\n\n2[t]3\n"),
              R"([head][print data="1"][@][blank][head][print data="2"][t][print data="3"][@])");
    // An insert never triggers another insert (the line-head text is itself a text run at a line
    // start).
    EXPECT_EQ(Forms("[&autoinsert target=linehead command=\"1\\\n\"]\n2\n"),
              R"([print data="1"][print data="2"])");

    const TParsed bad = ParseText("[&scpsupport mode=drop]\n[&scpsupport char=x]\n[&unknown]");
    EXPECT_EQ(bad.warnings, (std::vector<std::string>{
                                "(1): &scpsupport modeパラメータが不正です。",
                                "(2): &scpsupport modeパラメータが不正です。",
                                "(3): 未知のプリプロセッサ &unknown が見つかりました。無視されます。"}));
    EXPECT_TRUE(bad.script.blocks.empty());
}

TEST(ScriptParser, InsertsCannotMultiplyWithoutBound) {
    // A thousand appends to the default entry, then many lines: the inserted text would be
    // quadratic in the file size.
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "[&scpsupport mode=add command=@]\n";
    for (int i = 0; i < 1000; ++i)
        text += "1\n";
    const TParsed p = ParseText(text);
    EXPECT_LT(p.script.blocks.size(), 1000000u / 4);  // a million without the bound
    ASSERT_FALSE(p.warnings.empty());
    EXPECT_NE(p.warnings.back().find("自動挿入"), std::string::npos);
}

TEST(ScriptParser, ManyAttributesKeepTheLastValueOfEachKey) {
    // Past the small-tag path: 3000 attributes over 1000 keys, each key written three times.
    std::string text = "[t";
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 1000; ++k)
            text += " k" + std::to_string(k) + "=" + std::to_string(round);
    }
    text += " lone]";
    const TParsed p = ParseText(text);
    ASSERT_EQ(p.script.blocks.size(), 1u);
    const CScriptBlock& b = p.script.blocks[0];
    EXPECT_EQ(b.attributeCount(), 1001u);
    EXPECT_EQ(b.get("k0"), "2");
    EXPECT_EQ(b.get("k999"), "2");
    EXPECT_EQ(b.get("0"), "lone");
    EXPECT_EQ(CScriptBlock("x", {{"b", "1"}, {"a", "2"}, {"b", "3"}}, 0).textForm(), R"([x a="2" b="3"])");
}

TEST(ScriptParser, WarningsAreBounded) {
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "[else]";
    const TParsed p = ParseText(text);
    EXPECT_EQ(p.warnings.size(), CScriptParser::MAX_WARNINGS + 1);
}

TEST(ScriptBlock, FormsAndAttributes) {
    CScriptBlock b("tag", {{"z", "1"}, {"a", "x,y"}, {"z", "2"}}, 4);
    EXPECT_EQ(b.textForm(), R"([tag a="x,y" z="2"])");
    EXPECT_EQ(b.listForm(), "tag,a,x\\,y,z,2");
    EXPECT_EQ(b.attributeCount(), 2u);
    b.set("m", "mid");
    b.set("a", "");
    EXPECT_TRUE(b.erase("z"));
    EXPECT_FALSE(b.erase("z"));
    EXPECT_EQ(b.textForm(), R"([tag a="" m="mid"])");
    EXPECT_TRUE(b.has("a"));
    EXPECT_FALSE(b.has("b"));
    // Keys are ordered byte-wise: 0x0B first, high bytes last.
    CScriptBlock order("t", {{"\xC3\xA9", "1"}, {"B", "2"}, {"a", "3"}, {"\v", "4"}}, 0);
    std::string keys;
    for (const auto& a : order)
        keys += std::string(a.key) + "|";
    EXPECT_EQ(keys, "\v|B|a|\xC3\xA9|");

    // Click commands share one constant storage; changing a copy leaves the others alone.
    const CScriptBlock click("@", 3);
    CScriptBlock changed = click;
    changed.set("x", "1");
    changed.setLine(4);
    EXPECT_EQ(click.textForm(), "[@]");
    EXPECT_EQ(changed.textForm(), R"([@ x="1"])");
    EXPECT_EQ(click, CScriptBlock("@", {}, 3));
    EXPECT_EQ(click.heapBytes(), 0u);

    CScriptBlock copy = b;
    copy.setName(copy.name());
    copy.setSource("lib.lua");
    EXPECT_NE(copy, b);
    copy.setSource("");
    EXPECT_EQ(copy, b);
    EXPECT_EQ(CScriptBlock(), CScriptBlock(""));
}

// The interpreter runs script elements as views of the script's bytes; whatever a handler keeps
// must own its bytes, or it would read freed memory once the script is dropped.
TEST(ScriptBlock, CopiesAndMovesOfAViewOwnTheirBytes) {
    auto original = std::make_unique<CScriptBlock>("bg", CScriptBlock::ATTRIBUTE_LIST{{"file", "$f"}}, 7);
    const CScriptBlock view = CScriptBlock::View(*original);
    EXPECT_EQ(view, *original);
    EXPECT_EQ(view.heapBytes(), 0u);
    EXPECT_TRUE(view.hasDollarValue());
    CScriptBlock copied = view;
    CScriptBlock movedFrom = CScriptBlock::View(*original);
    CScriptBlock moved = std::move(movedFrom);
    CScriptBlock assigned;
    assigned = CScriptBlock::View(*original);
    CScriptBlock madeView("x", {{"old", "1"}}, 1);
    madeView.makeView(*original);
    EXPECT_EQ(madeView, *original);
    EXPECT_EQ(madeView.heapBytes(), 0u);
    const std::string form = original->textForm();
    original.reset();
    for (const CScriptBlock* b : {&copied, &moved, &assigned}) {
        EXPECT_EQ(b->textForm(), form);
        EXPECT_EQ(b->line(), 7);
        EXPECT_GT(b->heapBytes(), 0u);
    }
    // Changing a view leaves the viewed block alone.
    const CScriptBlock click("@", 1);
    CScriptBlock clickView = CScriptBlock::View(click);
    clickView.set("x", "1");
    EXPECT_EQ(click.textForm(), "[@]");
}

// Parsed elements keep their bytes in the script's arena; any block that leaves the script must
// take its bytes along, as the script may be dropped (a reload) while the block is still held.
TEST(ScriptBlock, BlocksLeavingAParsedScriptOwnTheirBytes) {
    const std::string text =
        "[bg file=\"$f\" time=500]\ntext one@\n[if exp=\"a\"]x[else]y[/if]\n"
        "[loop estimate=\"$t.i<3\"][eval exp=\"t.i+=1\"][/loop]\n";
    auto script = std::make_unique<CScript>(ParseText(text).script);
    ASSERT_GT(script->blocks.size(), 4u);
    const std::string forms = Forms(*script);
    const CScript copied = *script;  // a copy starts its own storage
    CScript assigned;
    assigned = *script;
    CScriptBlock moved = std::move(script->blocks[0]);
    CScriptBlock movedAssigned;
    movedAssigned = std::move(script->blocks[2]);
    const CScriptBlock copiedBlock = script->blocks[4];
    const std::string movedForm = moved.textForm();
    const std::string movedAssignedForm = movedAssigned.textForm();
    const std::string copiedForm = copiedBlock.textForm();
    const CScript movedScript = std::move(*script);  // moving the script keeps its blocks in place
    script.reset();
    EXPECT_EQ(Forms(copied), forms);
    EXPECT_EQ(Forms(assigned), forms);
    EXPECT_EQ(moved.textForm(), movedForm);
    EXPECT_EQ(movedAssigned.textForm(), movedAssignedForm);
    EXPECT_EQ(copiedBlock.textForm(), copiedForm);
    EXPECT_TRUE(moved.hasDollarValue());
    EXPECT_EQ(movedScript.blocks[4].textForm(), copiedForm);
    EXPECT_GT(moved.heapBytes(), 0u);
    EXPECT_LE(movedScript.memoryBytes(), 64 * 1024u);  // a short script does not cost a large chunk
}

// Scripts larger than one arena chunk, and elements larger than a chunk's share, read back whole;
// the second round parses into chunks the first script gave back, while a third script still holds
// its own.
TEST(ScriptParser, LargeScriptsAndLargeElementsReadBackWhole) {
    const auto make = [](int round) {
        std::string text;
        for (int i = 0; i < 20000; ++i)
            text += "[t n=" + std::to_string(i + round) + "]line " + std::to_string(i * round) + "@\n";
        text += "[t n=\"" + std::string(100000, char('x' + round)) + "\"]";
        return text;
    };
    const TParsed held = ParseText(make(7));
    for (int round = 1; round <= 2; ++round) {
        const TParsed p = ParseText(make(round));
        ASSERT_EQ(p.script.blocks.size(), 20000u * 3 + 1);
        for (int i = 0; i < 20000; i += 997) {
            EXPECT_EQ(p.script.blocks[size_t(i) * 3].get("n"), std::to_string(i + round));
            EXPECT_EQ(p.script.blocks[size_t(i) * 3 + 1].get("data"), "line " + std::to_string(i * round));
        }
        EXPECT_EQ(p.script.blocks.back().get("n"), std::string(100000, char('x' + round)));
    }
    EXPECT_EQ(held.script.blocks[3].get("n"), "8");
    EXPECT_EQ(held.script.blocks[4].get("data"), "line 7");
}

TEST(ScriptBlock, ReplaceValuesAndTheDollarFlag) {
    struct TCase {
        CScriptBlock::ATTRIBUTE_LIST attributes;
        std::vector<std::string_view> values;
        const char* form;
        bool dollarBefore;
        bool dollarAfter;
    } cases[] = {
        {{{"b", "$x"}, {"a", "1"}}, {"1", "y"}, R"([t a="1" b="y"])", true, false},
        {{{"a", "1"}, {"b", "2"}}, {"$1"}, R"([t a="$1" b="2"])", false, true},  // the rest kept
        {{{"a", "$"}, {"b", "x$"}}, {}, R"([t a="$" b="x$"])", true, true},
        {{{"a", ""}, {"b", "x$"}}, {"", ""}, R"([t a="" b=""])", false, false},
        {{}, {}, "[t]", false, false},
    };
    for (const TCase& c : cases) {
        CScriptBlock b("t", c.attributes, 3);
        b.setSource("lib.lua");
        EXPECT_EQ(b.hasDollarValue(), c.dollarBefore) << c.form;
        b.replaceValues(c.values.data(), c.values.size());
        EXPECT_EQ(b.textForm(), c.form);
        EXPECT_EQ(b.hasDollarValue(), c.dollarAfter) << c.form;
        EXPECT_EQ(b.source(), "lib.lua");
    }
    // Values may view the block's own bytes.
    CScriptBlock self("t", {{"a", "first"}, {"b", "second"}}, 0);
    const std::string_view swapped[] = {self.get("b"), self.get("a")};
    self.replaceValues(swapped, 2);
    EXPECT_EQ(self.textForm(), R"([t a="second" b="first"])");
    // The flag follows every change.
    self.set("c", "$t.x");
    EXPECT_TRUE(self.hasDollarValue());
    EXPECT_TRUE(self.erase("c"));
    EXPECT_FALSE(self.hasDollarValue());
}

TEST(ScriptBlock, SavesLineNameAndAttributes) {
    CScriptBlock b("bg", {{"file", "black"}, {"time", "1000"}}, 12);
    b.setSource("not saved");
    CSerializer w;
    w.putObject(1, b);
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    CScriptBlock back;
    r.getObject(1, back);
    b.setSource("");
    EXPECT_EQ(back, b);
}

}  // namespace
}  // namespace solvane
