// The interpreter's trace and error lines: what a log may show of the elements it runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

class InterpreterLog : public CEngineFixture {};

TEST_F(InterpreterLog, SecretsNeverReachTheTraceOrErrors) {
    boot(
        "[var name=\"t.k\" data=\"sekrit1\"]\n"
        "[var name=\"t.h\" system=\"hmac_sha1_base64\" message=\"m\" key=\"sekrit2\"]\n"
        "[var name=\"t.h\" system=\"hmac_sha1_base64\" message=\"m\" key=\"$t.k\"]\n"
        "[var name=\"t.s\" system=\"substr\" source=\"a\" position=\"-1\" length=\"1\" key=\"sekrit3\"]\n"
        "[unison pass=\"sekrit4\"]\n"
        "[nosuchtag key=\"shown\"]\n");
    engine().setLogMode(1);
    engine().setLogLevel(3);
    frame();
    for (const char* secret : {"sekrit2", "sekrit3", "sekrit4"})
        EXPECT_FALSE(logHas(secret)) << secret;
    EXPECT_TRUE(logHas("[var key=\"***\" message")) << log();
    EXPECT_TRUE(logHas("key=\"***\"(***)")) << log();  // an expanded secret
    EXPECT_FALSE(logHas("(sekrit1)")) << log();
    EXPECT_TRUE(logHas("positionパラメータまたはlength")) << log();  // the error line was written
    EXPECT_TRUE(logHas("[nosuchtag key=\"shown\"]")) << log();       // only the known secrets are masked
    EXPECT_EQ(var("t.k"), "sekrit1");                                // the values themselves are intact
}

// Every `$` value of an element is expanded from the variables as they were before the element,
// and the trace shows each one as written with its value, the others as they are.
TEST_F(InterpreterLog, EveryDollarValueIsExpandedAndTraced) {
    boot(
        "[var name=\"t.n\" data=\"4\"]\n"
        "[var name=\"$t.target\" data=\"$t.n * 2\" \vnote=\"$t.n\" plain=\"x$\"]\n"
        "[var name=\"t.w\" data=\"$$t.target\"]\n"
        "*loop\n"
        "[var name=\"t.n\" data=\"$t.n + 1\"]\n"
        "[if estimate=\"$t.n < 6\"][jump label=loop][/if]\n");
    engine().variables().setString("t.target", "t.v");
    engine().setLogMode(1);
    engine().setLogLevel(3);
    frame();
    EXPECT_EQ(var("t.v"), "8");
    EXPECT_EQ(var("t.w"), "8");  // two dollars: the name of the variable, then its value
    EXPECT_EQ(var("t.n"), "6");
    EXPECT_TRUE(logHas("main.iet(2): [var data=\"$t.n * 2\"(8) name=\"$t.target\"(t.v) plain=\"x$\"]"))
        << log();
    EXPECT_TRUE(logHas("[var data=\"$$t.target\"(8) name=\"t.w\"]")) << log();
    EXPECT_TRUE(logHas("[if estimate=\"$t.n < 6\"(0)]")) << log();
}

// Log lines indent two spaces a call level up to a cap; deeper ones keep the capped indentation
// and carry the depth as a number, so a deep recursion cannot make lines grow without end.
TEST(InterpreterIndent, CappedAtThirtyTwoLevelsThenTheDepthAsANumber) {
    const std::string cap(64, ' ');
    struct TCase {
        size_t depth;
        std::string indent;
    };
    const TCase cases[] = {
        {0, ""}, {1, "  "}, {32, cap}, {33, cap + "[depth 33] "}, {100, cap + "[depth 100] "},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CSolvane::Indent(c.depth), c.indent) << c.depth;
}

// This build writes no save files: a save that has something to write says that it wrote
// nothing, once, at the warning level; one with nothing to do succeeds quietly.
TEST_F(InterpreterLog, SavesSayThatNothingWasWritten) {
    struct TCase {
        const char* file;
        bool force;
        bool globalChanged;
        bool failed;
        const char* line;  // the warning, or "" for none
    };
    const TCase cases[] = {
        {"", false, false, false, ""},
        {"", false, true, true, "saving is not available yet: the global data was not written\n"},
        {"", true, false, true, "saving is not available yet: the global data was not written\n"},
        {"autosave.dat", false, false, true,
         "saving is not available yet: \"autosave.dat\" was not written\n"},
    };
    boot("[stop]\n");
    frame();
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.file + "\" force " + std::to_string(c.force) + " changed " +
                     std::to_string(c.globalChanged));
        clearLog();
        engine().variables().clearGlobalChanged();
        if (c.globalChanged) engine().variables().setInteger("g.seen", 1);
        EXPECT_EQ(engine().saveData(c.file, c.force), c.failed);
        EXPECT_EQ(log(), c.line);
        // The global data stays due until it can be written.
        EXPECT_EQ(engine().variables().globalChanged(), c.globalChanged);
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_save));
    // A warning is not an error: at level 1 nothing is logged.
    engine().setLogLevel(1);
    clearLog();
    EXPECT_TRUE(engine().saveData("slot.dat", true));
    EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace solvane::testing
