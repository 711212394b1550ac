// Runs that the script never ends by itself: the element budget, and Lua code that never returns,
// which is stopped with a Lua error after its time so that the game goes on.
#include <gtest/gtest.h>

#include <string>

#include "script/Lua.h"
#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

class Watchdog : public CEngineFixture {};

const char* const kEndlessLoop =
    "*top\n"
    "[var name=\"t.n\" data=\"$t.n + 1\"]\n"
    "[jump label=top]\n";

TEST_F(Watchdog, ElementBudgetStopsAnEndlessLoopAfterExactlyThatMany) {
    // Two elements a round: the budget may end a round in its middle.
    const struct {
        uint64_t budget;
        const char* rounds;
    } cases[] = {{1, "1"}, {2, "1"}, {7, "4"}, {1000, "500"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        boot(kEndlessLoop);
        engine().variables().setInteger("t.n", 0);
        engine().SetElementBudget(c.budget);
        frame();  // returns: the loop no longer holds the frame
        EXPECT_EQ(engine().elementsRun(), c.budget);
        EXPECT_EQ(var("t.n"), c.rounds);
        EXPECT_TRUE(engine().exiting());
        EXPECT_EQ(engine().stopReason(), CSolvane::STOP_BUDGET);
        EXPECT_NE(engine().status(), CSolvane::EXITING);  // stopped, not ended by the script
        frame();                                          // a stopped run runs nothing more
        EXPECT_EQ(engine().elementsRun(), c.budget);
        EXPECT_TRUE(logHas("the element budget (" + std::to_string(c.budget) + " elements) is spent"))
            << log();
        clearLog();
    }
}

TEST_F(Watchdog, ElementBudgetCountsFromTheStartAndZeroMeansNone) {
    // Set after elements ran: a budget already spent stops the run at once.
    boot(
        "[var name=\"t.a\" data=\"1\"]\n[var name=\"t.b\" data=\"1\"]\n[stop]\n[var name=\"t.c\" "
        "data=\"1\"]\n");
    frame();
    EXPECT_EQ(engine().elementsRun(), 3u);
    engine().SetElementBudget(2);
    EXPECT_TRUE(engine().exiting());
    EXPECT_EQ(engine().stopReason(), CSolvane::STOP_BUDGET);

    // No budget: a script that ends by itself ends as it always did.
    boot("[var name=\"t.a\" data=\"1\"]\n[var name=\"t.b\" data=\"2\"]\n");
    engine().SetElementBudget(1);
    engine().SetElementBudget(0);
    frame();
    EXPECT_EQ(engine().stopReason(), CSolvane::STOP_NONE);
    EXPECT_EQ(engine().status(), CSolvane::EXITING);
    EXPECT_EQ(var("t.b"), "2");
}

TEST_F(Watchdog, ElementBudgetEndsLuaThatRunsElementsWithoutEnd) {
    boot("[calllua function=spam]\n[var name=\"t.after\" data=\"1\"]\n");
    ASSERT_FALSE(engine().lua().runChunk(
        "function spam(self) while true do self:tag({'var', name = 't.x', data = '1'}) end end"));
    engine().SetElementBudget(50);
    frame();
    EXPECT_EQ(engine().elementsRun(), 50u);
    EXPECT_EQ(var("t.after"), "");  // the run ended inside the call
    EXPECT_TRUE(logHas("stopped: the run is ending")) << log();
}

// Each runaway is stopped as a Lua error of its call, and the element after it runs.
TEST_F(Watchdog, LuaThatNeverReturnsIsStoppedAndTheGameGoesOn) {
    const struct {
        const char* name;
        const char* code;
    } cases[] = {
        {"a plain loop", "function spin(self) while true do end end"},
        // The error is caught again and again: every instruction after the first catch raises.
        {"a loop that catches the error",
         "function spin(self) while true do pcall(function() while true do end end) end end"},
        {"an error handler that loops",
         "function spin(self) while true do xpcall(function() while true do end end, "
         "function() while true do end end) end end"},
        {"a coroutine", "function spin(self) coroutine.wrap(function() while true do end end)() end"},
        // Lua run from within Lua shares the time of the call around it.
        {"a loop run through a tag",
         "function inner(self) while true do end end "
         "function spin(self) while true do self:tag({'calllua', "
         "['function'] = 'inner'}) end end"},
        // Taking the hook away would take the time limit with it.
        {"a loop after removing the hook", "function spin(self) debug.sethook() while true do end end"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boot("[calllua function=spin]\n[var name=\"t.after\" data=\"1\"]\n[stop]\n");
        engine().lua().SetTimeLimit(0.05);
        ASSERT_FALSE(engine().lua().runChunk(c.code)) << engine().lua().message();
        frame();
        EXPECT_EQ(var("t.after"), "1");
        EXPECT_EQ(engine().status(), CSolvane::STOPPED);
        const bool sethook = std::string(c.name).find("hook") != std::string::npos;
        EXPECT_TRUE(
            logHas(sethook ? "debug.sethook is not available" : "ran for more than 0.05 s without returning"))
            << log();
        EXPECT_TRUE(logHas("[calllua function=\"spin\"]")) << log();
        // The next call into Lua gets its full time again and runs normally.
        EXPECT_FALSE(engine().lua().runChunk("local n = 0 for i = 1, 1000 do n = n + i end ok = n"))
            << engine().lua().message();
        clearLog();
    }
}

// A "lua" block runs when its script is loaded: at boot here, with the limit of the settings.
TEST_F(Watchdog, LuaBlockThatNeverEndsIsStoppedAtLoadAndTheScriptRuns) {
    for (const char* seconds : {"0.05", " 0.1 "}) {
        SCOPED_TRACE(seconds);
        m_settings.setString("solvane.LuaLimitSeconds", seconds);
        boot("[lua]while true do end[/lua]\n[debugprint data=\"after the loop\"]\n");
        frame();
        EXPECT_TRUE(logHas("main.iet(1): [Lua] [string \"while true do end\"]:1: ran for more than"))
            << log();
        EXPECT_TRUE(logHas("after the loop")) << log();
        clearLog();
    }
}

}  // namespace
}  // namespace solvane::testing
