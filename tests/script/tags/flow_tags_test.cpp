// Control-flow tags run in small scripts: macros, "tag", waits, conditions and loops, calls and
// returns, unknown tags and the tags whose subsystems are not built yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "script/TagTable.h"
#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

class FlowTagsTest : public CEngineFixture {};

TEST_F(FlowTagsTest, MacroOfTheLastAddedFileWinsAndItsArgumentsAreLocal) {
    writeGame("macro.iet", "*greet\n[var name=t.out data=\"$'A:'+title\"]\n[return]\n");
    writeGame("macro2.iet", "*greet\n[var name=t.out data=\"$'B:'+title\"]\n");  // ends without return
    boot(
        "[greet title=abc]\n"
        "[var name=t.first data=$t.out]\n"
        "[var name=t.after data=$title]\n"
        "[macroadd file=macro2.iet]\n"
        "[macroadd file=macro2.iet]\n"
        "[greet title=xyz]\n"
        "[var name=t.second data=$t.out]\n"
        "[macrodel file=macro2.iet]\n"
        "[greet title=again]\n"
        "[stop]\n");
    frame();
    EXPECT_EQ(var("t.first"), "A:abc");
    // Outside the macro the argument is gone: the name evaluates as a new variable.
    EXPECT_EQ(var("t.after"), "0");
    EXPECT_EQ(var("t.second"), "B:xyz");
    EXPECT_EQ(var("t.out"), "A:again");
    EXPECT_EQ(engine().macroFiles(), (std::vector<std::string>{"macro.iet"}));
    EXPECT_TRUE(engine().callStack().empty());
    EXPECT_EQ(engine().status(), CSolvane::STOPPED);
    EXPECT_EQ(log(), "");
}

TEST_F(FlowTagsTest, UnknownTagIsReportedAndExecutionGoesOn) {
    boot("[nosuchtag a=1]\n[var name=t.after data=1]\n[stop]\n");
    frame();
    EXPECT_TRUE(logHas("main.iet(1): [nosuchtag a=\"1\"] 未知のタグ、または未定義のマクロです。")) << log();
    EXPECT_EQ(var("t.after"), "1");
}

TEST_F(FlowTagsTest, MessagesOfAShiftJisGameComeOutReadable) {
    // The message is written in the game's encoding, which the log converts for output.
    boot("[nosuchtag]\n[stop]\n", {}, "Shift_JIS");
    frame();
    EXPECT_TRUE(logHas("未知のタグ、または未定義のマクロです。")) << log();
}

TEST_F(FlowTagsTest, TagRunsAnElementBuiltFromACommaList) {
    boot(
        "[tag data=\"jump,label,start\"]\n"
        "[var name=t.skipped data=1]\n"
        "*start\n"
        "[tag data=\"jump,label\"]\n"
        "[tag data=$t.list]\n"
        "[tag data=$t.self]\n"
        "[stop]\n");
    // Escapes: "\," keeps a comma in the value and "\\" one backslash; other backslashes stay.
    engine().variables().setString("t.list", "var,name,t.x,data,a\\,b\\\\c\\d");
    // A list that names itself again through `$` must end, not recurse without bound.
    engine().variables().setString("t.self", "tag,data,$t.self");
    frame();
    EXPECT_EQ(var("t.skipped"), "");
    EXPECT_TRUE(logHas("main.iet(4): [tag data=\"jump,label\"] パラメータが不正です。")) << log();
    EXPECT_EQ(var("t.x"), "a,b\\c\\d");
    EXPECT_TRUE(logHas("[tag data=\"tag,data,$t.self\"] パラメータが不正です。")) << log();
    EXPECT_EQ(engine().status(), CSolvane::STOPPED);
}

TEST_F(FlowTagsTest, WaitTimesOutAndInputTwoIsSkippedWhileSkipping) {
    boot("[wait time=500]\n[var name=t.a data=1]\n[wait input=2 time=500]\n[var name=t.b data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(engine().status(), CSolvane::WAITING);
    runFor(400);
    EXPECT_EQ(var("t.a"), "");
    runFor(200);
    EXPECT_EQ(var("t.a"), "1");
    // Without skipping the second wait holds the script.
    EXPECT_EQ(var("t.b"), "");
    runFor(600);
    EXPECT_EQ(var("t.b"), "1");

    // The same script with command skip on (unread blocks keep it on) passes the input 2 wait in
    // the frame it reaches it.
    boot("[wait input=2 time=500]\n[var name=t.c data=1]\n[stop]\n");
    engine().skip.unread = true;
    engine().setCommandSkip(true, true);
    frame();
    EXPECT_EQ(var("t.c"), "1");
    EXPECT_EQ(engine().status(), CSolvane::STOPPED);
}

TEST_F(FlowTagsTest, WaitVariants) {
    struct TCase {
        const char* tag;
        int32_t status;
    };
    const TCase cases[] = {
        {"[wait input=1 time=300]", CSolvane::CLICK_WAIT},
        {"[wait scenario=1]", CSolvane::WAITING},
        {"[wait video=movie]", CSolvane::WAITING},
    };
    for (const TCase& c : cases) {
        boot(std::string(c.tag) + "\n[var name=t.after data=1]\n[stop]\n");
        frame();
        EXPECT_EQ(engine().status(), c.status) << c.tag;
        EXPECT_EQ(var("t.after"), "") << c.tag;
    }
    // The video wait is a wait on the layer of that name.
    boot("[wait video=movie]\n[var name=t.after data=1]\n[stop]\n");
    frame();
    EXPECT_TRUE(engine().caret().layerWait);
    EXPECT_EQ(engine().caret().layerName, "movie");
}

TEST_F(FlowTagsTest, ConditionsAndLoopsFollowTheirEstimates) {
    boot(
        "[var name=n data=0]\n"
        "[var name=acc data=\"\"]\n"
        "[loop estimate=\"$n<4\"]\n"
        "[if estimate=\"$n==0\"]\n"
        "[var name=acc data=\"$acc+'a'\"]\n"
        "[elseif estimate=\"$n==1\"]\n"
        "[var name=acc data=\"$acc+'b'\"]\n"
        "[elseif estimate=\"$n==2\"]\n"
        "[var name=acc data=\"$acc+'c'\"]\n"
        "[else]\n"
        "[var name=acc data=\"$acc+'d'\"]\n"
        "[/if]\n"
        "[var name=n data=\"$n+1\"]\n"
        "[/loop]\n"
        "[if estimate=abc]\n[var name=acc data=wrong]\n[/if]\n"
        "[stop]\n");
    frame();
    EXPECT_EQ(var("acc"), "abcd");
    EXPECT_EQ(var("n"), "4");
    EXPECT_EQ(log(), "");
}

TEST_F(FlowTagsTest, ConditionWithoutIndexDoesNotRestartTheScript) {
    boot("[var name=t.count data=\"$t.count+1\"]\n[tag data=\"if,estimate,0\"]\n[stop]\n");
    frame();
    EXPECT_EQ(var("t.count"), "1");
    EXPECT_TRUE(logHas("パラメータが不正です。"));
}

TEST_F(FlowTagsTest, CallsReturnExplicitlyAndAtTheEndOfTheFile) {
    writeGame("sub.iet", "*s1\n[var name=t.s1 data=1]\n[return]\n*s2\n[var name=t.s2 data=1]\n");
    boot(
        "[call file=sub.iet label=s1]\n"
        "[var name=t.after1 data=$t.s1]\n"
        "[call file=sub.iet label=s2]\n"
        "[var name=t.after2 data=$t.s2]\n"
        "[call file=sub.iet label=missing]\n"
        "[jump label=missing]\n"
        "[call file=nofile.iet]\n"
        "[var name=t.end data=1]\n"
        "[return]\n"
        "[var name=t.never data=1]\n");
    frame();
    EXPECT_EQ(var("t.after1"), "1");
    EXPECT_EQ(var("t.after2"), "1");
    EXPECT_EQ(var("t.end"), "1");
    EXPECT_EQ(var("t.never"), "");
    EXPECT_TRUE(
        logHas("main.iet(5): [call file=\"sub.iet\" label=\"missing\"] 指定された場所は見つかりません。"));
    EXPECT_TRUE(logHas("main.iet(6): [jump label=\"missing\"] 指定された場所は見つかりません。"));
    EXPECT_TRUE(logHas("main.iet(7): [call file=\"nofile.iet\"] 指定された場所は見つかりません。"));
    // "return" with nothing to return to ends the game.
    EXPECT_TRUE(engine().exiting());
}

// A script that calls itself without end stops at the depth limit with a message of its own,
// naming the element that could not call; the run then goes on after that element, every level
// returns, and the trace stays small because deep lines carry their depth as a number.
TEST_F(FlowTagsTest, RunawayRecursionStopsAtTheDepthLimitAndUnwinds) {
    struct TCase {
        const char* what;
        const char* macroFile;  // "" for none
        const char* recursion;  // the element at line 7 that calls itself
        const char* failing;    // how the failing element appears in the error line
    };
    const TCase cases[] = {
        {"call", "", "[call label=deeper]", "[call label=\"deeper\"]"},
        {"macro", "*deeper\n[var name=t.depth data=\"$t.depth + 1\"]\n[deeper]\n[return]\n", "[deeper]",
         "[deeper]"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.macroFile) writeGame("macro.iet", c.macroFile);
        boot(std::string("[var name=t.depth data=0]\n"
                         "[call label=deeper]\n"
                         "[var name=t.back data=1]\n"
                         "[exit]\n"
                         "*deeper\n"
                         "[var name=t.depth data=\"$t.depth + 1\"]\n") +
             c.recursion + "\n[return]\n");
        engine().setLogMode(1);
        engine().setLogLevel(3);
        frame();
        EXPECT_EQ(var("t.depth"), std::to_string(CSolvane::MAX_CALL_DEPTH));
        EXPECT_EQ(var("t.back"), "1");
        EXPECT_TRUE(engine().callStack().empty());
        EXPECT_TRUE(engine().exiting());

        const std::string error = std::string(c.failing) + " 呼び出しの入れ子が上限の10000段に達しました。\n";
        const std::string where = *c.macroFile ? "macro.iet(3): " : "main.iet(7): ";
        const std::string line = CSolvane::Indent(CSolvane::MAX_CALL_DEPTH) + where + error;
        EXPECT_NE(log().find("\n" + line), std::string::npos) << line;
        EXPECT_EQ(log().find(error), log().rfind(error));  // reported once
        EXPECT_FALSE(logHas("見つかりません")) << c.what;
        EXPECT_FALSE(logHas("未知のタグ")) << c.what;

        // Before the cap the trace of one such run took about 300 MB; now every line is short.
        size_t longest = 0;
        for (size_t start = 0, end; start < log().size(); start = end + 1) {
            end = log().find('\n', start);
            if (end == std::string::npos) end = log().size();
            longest = std::max(longest, end - start);
        }
        EXPECT_LT(longest, 200u);
        EXPECT_LT(log().size(), 5u << 20);  // about 3.5 MB for its 30,000 trace lines
        clearLog();
    }
}

TEST_F(FlowTagsTest, ExitStopAndClickWait) {
    boot("[@]\n[var name=t.a data=1]\n[exit]\n[var name=t.never data=1]\n");
    frame();
    EXPECT_EQ(engine().status(), CSolvane::CLICK_WAIT);
    boot("[stop]\n");
    engine().setAutomode(true, true);
    frame();
    EXPECT_EQ(engine().status(), CSolvane::STOPPED);
    EXPECT_FALSE(engine().automode.on);  // stop-by-stop is on after a reset
    boot("[exit]\n[var name=t.never data=1]\n");
    frame();
    EXPECT_TRUE(engine().exiting());
    EXPECT_EQ(var("t.never"), "");
}

TEST_F(FlowTagsTest, EveryFamilyIsRegisteredAndUnbuiltTagsSaySo) {
    boot("[ime type=field]\n[splay file=x]\n[statusbar]\n[trophy]\n[vibrate]\n[lua]\n[/lua]\n[stop]\n");
    for (const char* name : {"\vgoto",           "tag",         "macrodel", "calllua",  "debugreload",
                             "dialog",           "trophy",      "unison",   "var",      "@",
                             "writebacklog",     "backlog",     "lyc",      "ime",      "setonclick",
                             "delonsoundfinish", "setondirchg", "/voice",   "httppost", "vibrate"})
        EXPECT_NE(engine().tags().find(name), nullptr) << name;
    frame();
    EXPECT_EQ(log(),
              "main.iet(1): ime: not available in this build\n"
              "main.iet(2): splay: not available in this build\n");
}

}  // namespace
}  // namespace solvane::testing
