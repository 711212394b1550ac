// Runs that the script never ends by itself: the element budget, and Lua code that never returns,
// which is stopped with a Lua error after its time so that the game goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "script/Lua.h"
#include "script/Watchdog.h"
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

TEST(WatchdogSettings, SecondsWithFractionsAndTheDefaultForAnythingElse) {
    const struct {
        const char* text;  // null: not set
        uint64_t micros;
    } cases[] = {
        {"0.25", 250'000},    {" 2 ", 2'000'000}, {"1e-3", 1'000},    {"3", 3'000'000},
        {nullptr, 7'000'000}, {"", 7'000'000},    {"0", 7'000'000},   {"-1", 7'000'000},
        {"abc", 7'000'000},   {"2s", 7'000'000},  {"inf", 7'000'000}, {"nan", 7'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(not set)");
        CDynamicVariables settings;
        if (c.text) settings.setString("solvane.X", c.text);
        EXPECT_EQ(solvane::Watchdog::SecondsSetting(settings, "solvane.X", 7), c.micros);
    }
}

// The watch over a frame that script holds, on real time with short limits.
class FrameWatch : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        m_settings.setString("solvane.ScriptWarnSeconds", "0.05");
        m_settings.setString("solvane.ScriptLimitSeconds", "0.3");
        m_settings.setString("solvane.ScriptPollSeconds", "0.02");
    }

    // The engine of a window, whose host says that the window was closed once it has been asked
    // `closeAfter` times.
    void bootWindowed(const std::string& script, int closeAfter) {
        boot(script);
        m_closeAfter = closeAfter;
        m_engine.reset();
        m_engine = std::make_unique<CSolvane>(m_windowHost, *m_input, *m_context, CSolvane::TSettings{});
        m_engine->setLogSink([this](const std::string& line) { m_log += line; });
        ASSERT_FALSE(m_engine->reset(false)) << m_log;
    }

    size_t count(const std::string& text) const {
        size_t n = 0;
        for (size_t at = log().find(text); at != std::string::npos; at = log().find(text, at + 1))
            ++n;
        return n;
    }

    class CWindowHost : public IEngineHost {
    public:
        explicit CWindowHost(FrameWatch& test) : m_test(test) {}
        bool closeRequested() override {
            asked.push_back(std::chrono::steady_clock::now());
            return static_cast<int>(asked.size()) >= m_test.m_closeAfter;
        }
        std::vector<std::chrono::steady_clock::time_point> asked;

    private:
        FrameWatch& m_test;
    };
    int m_closeAfter = 0;
    CWindowHost m_windowHost{*this};
};

TEST_F(FrameWatch, AHeadlessRunawayWarnsOnceThenEndsNamingItsLine) {
    boot(std::string(kEndlessLoop) + "[var name=\"t.after\" data=\"1\"]\n");
    frame();
    EXPECT_EQ(engine().stopReason(), CSolvane::STOP_RUNAWAY);
    EXPECT_TRUE(engine().exiting());
    EXPECT_EQ(var("t.after"), "");
    EXPECT_EQ(count("script has run for "), 1u) << log();
    // Either element of the loop may be the one about to run.
    const std::string where = log().find("without waiting: main.iet(2): [var") != std::string::npos
                                  ? "main.iet(2): [var data=\"$t.n + 1\" name=\"t.n\"]"
                                  : "main.iet(3): [jump label=\"top\"]";
    EXPECT_TRUE(logHas("in one frame without waiting: " + where)) << log();
    EXPECT_TRUE(logHas("script ran for 0.")) << log();
    EXPECT_TRUE(logHas("; the run ends\n")) << log();
    EXPECT_EQ(engine().stopText().rfind("script ran for ", 0), 0u) << engine().stopText();
    const uint64_t elements = engine().elementsRun();
    frame();
    EXPECT_EQ(engine().elementsRun(), elements);
}

TEST_F(FrameWatch, ARunawayInLuaNamesTheChunkAndTheElementThatCalledIt) {
    // The Lua limit is far off: the frame's limit ends the run first.
    m_settings.setString("solvane.LuaLimitSeconds", "100");
    boot("[var name=\"t.x\" data=\"1\"]\n[calllua function=spin]\n[var name=\"t.after\" data=\"1\"]\n");
    ASSERT_FALSE(engine().lua().runChunk("function spin(self)\n  while true do end\nend"));
    frame();
    EXPECT_EQ(engine().stopReason(), CSolvane::STOP_RUNAWAY);
    EXPECT_EQ(var("t.after"), "");
    EXPECT_TRUE(
        logHas("without waiting: main.iet(2): [calllua function=\"spin\"], in Lua [string \"function "
               "spin(self)...\"]:2\n"))
        << log();
    EXPECT_TRUE(logHas("stopped: the run is ending")) << log();  // the call's own error
}

TEST_F(FrameWatch, AHeadlessRunWaitsForLuasOwnLimitAndGoesOn) {
    // Lua's limit (0.4 s) falls after the frame's (0.3 s) but within twice it: Lua is stopped by
    // its own limit, the elements after it run, and the frame's time starts over.
    m_settings.setString("solvane.LuaLimitSeconds", "0.4");
    boot("[calllua function=spin]\n[var name=\"t.after\" data=\"1\"]\n[stop]\n");
    ASSERT_FALSE(engine().lua().runChunk("function spin(self) while true do end end"));
    frame();
    EXPECT_EQ(engine().stopReason(), CSolvane::STOP_NONE) << log();
    EXPECT_FALSE(engine().exiting());
    EXPECT_EQ(var("t.after"), "1");
    EXPECT_TRUE(logHas("ran for more than 0.4 s without returning")) << log();
    EXPECT_FALSE(logHas("the run ends")) << log();
}

TEST_F(FrameWatch, AClosedWindowEndsARunawayFrame) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"elements", kEndlessLoop},
        {"Lua", "[calllua function=spin]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_windowHost.asked.clear();
        bootWindowed(c.script, 3);
        ASSERT_FALSE(engine().lua().runChunk("function spin(self) while true do end end"));
        const auto start = std::chrono::steady_clock::now();
        frame();
        EXPECT_EQ(engine().stopReason(), CSolvane::STOP_CLOSE);
        ASSERT_EQ(m_windowHost.asked.size(), 3u);
        // Asked first at the warning, then once a poll interval (read a little after the engine
        // looked at its clock).
        EXPECT_GE(m_windowHost.asked[0] - start, std::chrono::milliseconds(50));
        for (size_t i = 1; i < m_windowHost.asked.size(); ++i)
            EXPECT_GE(m_windowHost.asked[i] - m_windowHost.asked[i - 1], std::chrono::milliseconds(15));
        EXPECT_EQ(count("script has run for "), 1u) << log();
        EXPECT_TRUE(logHas("the window was closed while script ran: ")) << log();
        clearLog();
    }
}

TEST_F(FrameWatch, AWindowedRunIsNotEndedByTimeButItsLuaIs) {
    // Past the frame's limit (0.3 s) a window goes on waiting for a close; the Lua limit then
    // ends the call, and the game goes on.
    m_settings.setString("solvane.LuaLimitSeconds", "0.5");
    bootWindowed("[calllua function=spin]\n[var name=\"t.after\" data=\"1\"]\n[stop]\n", 1 << 30);
    ASSERT_FALSE(engine().lua().runChunk("function spin(self) while true do end end"));
    frame();
    EXPECT_EQ(engine().stopReason(), CSolvane::STOP_NONE);
    EXPECT_EQ(var("t.after"), "1");
    EXPECT_TRUE(logHas("ran for more than 0.5 s without returning")) << log();
    EXPECT_GE(m_windowHost.asked.size(), 5u);
}

TEST_F(FrameWatch, OnlyScriptThatHoldsTheFrameIsWatched) {
    boot("[wait time=100000]\n");
    for (int i = 0; i < 3; ++i) {
        frame();
        // Time between frames, and Lua run outside a frame, count for nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        EXPECT_FALSE(engine().lua().runChunk("local n = 0 for i = 1, 100000 do n = n + i end"));
    }
    EXPECT_EQ(engine().stopReason(), CSolvane::STOP_NONE);
    EXPECT_FALSE(logHas("script has run")) << log();
}

}  // namespace
}  // namespace solvane::testing
