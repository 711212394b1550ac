// The Lua bridge against a whole engine: calls by name, the filters, the Lua log, the "CLua"
// methods with their argument checks, and the border that keeps Lua errors and C++ exceptions apart.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "../input/FakeInputDevice.h"
#include "base/DynamicVariables.h"
#include "file/DiskPath.h"
#include "file/PackFile.h"
#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"
#include "input/MultiTouch.h"
#include "input/SolvaneInput.h"
#include "script/Lua.h"
#include "script/ScriptLoader.h"
#include "script/Solvane.h"

namespace solvane {
namespace {

// Host whose setClipboard stores the UTF-8 text or throws when failClipboard is set, so tests can
// read what writeClipboard delivered and see how a thrown C++ exception is turned into a report.
class CTestHost : public IEngineHost {
public:
    void setClipboard(const std::string& utf8) override {
        if (failClipboard) throw std::runtime_error("clipboard broke");
        clipboard = utf8;
    }
    std::string clipboard;
    bool failClipboard = false;
};

// Lets every growing allocation fail while armed: Lua's own out-of-memory path.
struct TFailingAllocator {
    // The state's own allocator and its userdata, saved from lua_getallocf so Allocate can forward
    // to them and the test can put them back afterwards.
    lua_Alloc original = nullptr;
    void* data = nullptr;
    // Off while the test prepares the state; only while true do growing requests fail.
    bool armed = false;

    // Refuses only growth: with armed set, a request from 0 to 32 bytes or from 32 to 64 gets
    // nullptr, which Lua treats as out of memory. Frees (newSize 0) and shrinks still reach the
    // original allocator, so Lua can unwind and release memory during the failure.
    static void* Allocate(void* self, void* ptr, size_t oldSize, size_t newSize) {
        auto* a = static_cast<TFailingAllocator*>(self);
        if (a->armed && newSize > oldSize) return nullptr;
        return a->original(a->data, ptr, oldSize, newSize);
    }
};

// Each test gets a new temporary game folder, settings, input and engine. The static state of
// DiskPath, TextEncoding and the pack-file classes is set here and put back in TearDown, so no
// test sees another's folder or encoding.
class LuaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer; on
        // failure the ASSERT ends SetUp before anything uses the folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-lua-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        CDynamicVariables& dv = m_settings;
        // The engine's game folder, its boot script main.iet and the UTF-8 charset;
        // MessagesOfAShiftJisGameComeOutReadable blanks the charset to get the Shift_JIS case.
        dv.setString("GameDataPath", m_root);
        DiskPath::SetGameFolder(m_root);
        TextEncoding::SetScriptMultibyte(MULTIBYTE::UTF_8);
        dv.setString("ini.Boot", "main.iet");
        dv.setString("ini.Charset", "utf-8");
        // Debug level 2 is the cut-off that LuaLogPrefixLevelsAndIndentation relies on: obj:debug
        // at level 2 is logged and level 3 is dropped.
        dv.setInt("ini.DebugMode", 1);
        dv.setInt("ini.DebugLevel", 2);
        // Clears the archive root, the magic paths and the caches, so a path alias set with
        // setMagicPath in one test cannot resolve files in the next.
        CSolvanePackFile::SetRootArchive("");
        CSolvanePackFile::ClearMagicPaths();
        CPackFile::ClearCaches();
        // The input must exist before makeEngine, because the engine and the context both hold it.
        m_input = std::make_unique<CSolvaneInput>(m_device);
        m_context.input = m_input.get();
        // Every test starts with a booted engine and the global obj already set.
        makeEngine();
    }

    // A new engine (and Lua state) from the settings as they are now.
    void makeEngine(bool noNative = false) {
        // The old engine is destroyed before the new one is built over the same host, input and
        // context, so the two never exist at once.
        m_engine.reset();
        CSolvane::TSettings settings;
        // Headless makes obj:now() return the frame time instead of the real clock
        // (NowReadsTheClockInAWindowAndTheFrameTimeHeadless).
        settings.headless = true;
        // noNative takes away the native module loaders and package.loadlib, as
        // NativeModulesComeFromThePluginFolderOrNowhere checks.
        settings.noNative = noNative;
        m_engine = std::make_unique<CSolvane>(m_host, *m_input, m_context, settings);
        // Each logged line reaches the sink with its own trailing newline, which is why the
        // expected logs end every line with a newline.
        m_engine->setLogSink([this](const std::string& line) { m_log += line; });
        boot("[stop]\n");
    }

    // The engine goes before the input it was built over; then the encoding goes back to Shift_JIS
    // and the folder is removed.
    void TearDown() override {
        m_engine.reset();
        m_input.reset();
        DiskPath::SetGameFolder("");
        TextEncoding::SetScriptMultibyte(MULTIBYTE::SHIFT_JIS);
        CSolvanePackFile::ClearMagicPaths();
        CPackFile::ClearCaches();
        // The error_code overload makes a failed removal silent instead of throwing out of
        // TearDown.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // Creates any missing folders; binary mode keeps bytes such as NUL and 0xFF unchanged for
    // FileReturnsTheExactBytes.
    void write(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path p = std::filesystem::path(m_root) / relative;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // Loads the boot script afresh and gives Lua code the engine object as the global "obj".
    void boot(const std::string& script) {
        write("main.iet", script);
        m_engine->loader().clear();  // the loader keeps what it read before
        // A true result means failure here, as with callFunction and runChunk.
        ASSERT_FALSE(m_engine->reset(false));
        // callFunction passes the engine object as the first argument, so grab stores it as the
        // global obj that every later chunk calls methods on.
        run("function grab(self) obj = self end");
        ASSERT_FALSE(lua().callFunction("grab", {})) << lua().message();
        // Boot output is dropped so each test's log checks see only what the test itself caused.
        m_log.clear();
    }

    // Each frame is 16 ms after the last, starting from 10000, so a wait of 100 ms ends within
    // seven frames.
    void frame() {
        m_now += 16;
        m_engine->onFrame(m_now);
    }

    // runChunk returns true on failure and leaves the error in message(); EXPECT rather than
    // ASSERT lets the test go on and report its later checks too.
    void run(const std::string& code) {
        EXPECT_FALSE(lua().runChunk(code)) << code << ": " << lua().message();
    }

    // The value of a Lua expression through tostring().
    std::string eval(const std::string& expression) {
        // runChunk returns only success or failure, so the value is passed out through a global
        // and read from the C API.
        run("probe_result = tostring(" + expression + ")");
        lua_State* L = lua().state();
        lua_getglobal(L, "probe_result");
        std::string out = lua_tostring(L, -1);
        // Pops the value read, leaving the Lua stack as it was before.
        lua_pop(L, 1);
        return out;
    }

    bool logHas(const std::string& text) const { return m_log.find(text) != std::string::npos; }

    CSolvane& engine() { return *m_engine; }
    CLua& lua() { return m_engine->lua(); }
    // A variable that was never set reads as an empty string, which is how t.eaten shows that its
    // element never ran.
    std::string var(const std::string& name) { return m_engine->variables().getString(name); }

    std::string m_root;
    CTestHost m_host;
    CFakeInputDevice m_device;
    CDynamicVariables m_settings;
    // Declared after m_settings, so the settings already exist when the context is built from
    // them.
    CEngineContext m_context{m_settings};
    std::unique_ptr<CSolvaneInput> m_input;
    std::unique_ptr<CSolvane> m_engine;
    std::string m_log;
    uint64_t m_now = 10000;
};

// The onEnterFrame handler runs once per frame with the engine as self, and isDecide is true only
// on the frame on which the key goes down.
TEST_F(LuaTest, HandlerReceivesTheEngineObjectFirst) {
    run("function onFrame(self) decided = self:isDecide(13) end");
    run("obj:setEventHandler{onEnterFrame = 'onFrame'}");
    frame();
    EXPECT_EQ(eval("decided"), "false");
    // The fake device reports key 13 as pressed from the next frame on.
    m_device.keys.insert(13);
    frame();
    EXPECT_EQ(eval("decided"), "true");
    frame();  // held, no longer a decision
    EXPECT_EQ(eval("decided"), "false");
}

// callFunction walks a dotted name table by table; any part that is missing, not a table, an empty
// segment or a last value that is not a function fails with the same message.
TEST_F(LuaTest, CallFunctionFollowsDottedNames) {
    run("game = {ui = {show = function(self, a) calls = (calls or 0) + 1; got = a end}, count = 5, text = "
        "'x'}");
    struct TCase {
        const char* name;
        bool fails;
    };
    // Traced: game.count.x fails because count is the number 5, game.text because the value is a
    // string, and game..show because of the empty segment between the dots.
    const TCase cases[] = {
        {"game.ui.show", false}, {"game.ui.hide", true}, {"game.count.x", true},
        {"game.text", true},     {"nosuch.f", true},     {"", true},
        {"game..show", true},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(lua().callFunction(c.name, {}), c.fails) << c.name;
        if (c.fails) {
            EXPECT_EQ(lua().message(), "指定されたfunctionが見つかりません") << c.name;
        }
    }
    // Only the first case reached show, so calls is 1 and got was set to nil by that call.
    EXPECT_EQ(eval("calls"), "1");
    // Without attributes there is no second argument; with them a table of strings.
    EXPECT_EQ(eval("got"), "nil");
    // Attributes arrive as one table of string values, and the key "function" is passed like any
    // other.
    ASSERT_FALSE(lua().callFunction("game.ui.show", {{"a", "1"}, {"function", "game.ui.show"}}));
    EXPECT_EQ(eval("type(got) .. got.a .. got['function']"), "table1game.ui.show");

    // A runtime error makes callFunction return true, with the error text in message().
    run("function broken() error('boom') end");
    EXPECT_TRUE(lua().callFunction("broken", {}));
    EXPECT_NE(lua().message().find("boom"), std::string::npos) << lua().message();
    // A non-string error value still gives a message.
    run("function broken2() error({}) end");
    EXPECT_TRUE(lua().callFunction("broken2", {}));
    EXPECT_EQ(lua().message(), "(error object is a table value)");
}

// Both a syntax error at load time and an error at run time are reported through the result and
// message(); a good chunk afterwards runs and keeps its globals.
TEST_F(LuaTest, RunChunkReportsLoadAndRunErrors) {
    EXPECT_TRUE(lua().runChunk("x = = 1"));
    EXPECT_NE(lua().message().find("unexpected symbol"), std::string::npos) << lua().message();
    EXPECT_TRUE(lua().runChunk("error('at run time')"));
    EXPECT_NE(lua().message().find("at run time"), std::string::npos) << lua().message();
    // The state still works after the two failures.
    EXPECT_FALSE(lua().runChunk("ok = 1"));
    EXPECT_EQ(eval("ok"), "1");
}

// The tag filter is called before each var element with its attributes. Returning 1 consumes the
// element so it never runs, 0 lets it run, and an error or a non-number result is logged while the
// element runs anyway; seen shows the filter was called for all four, in script order.
TEST_F(LuaTest, TagFilterConsumesKeepsOrFailsAndTheElementThenRuns) {
    boot(
        "[var name=t.eaten data=1 mode=eat]\n"
        "[var name=t.kept data=1 mode=keep]\n"
        "[var name=t.raised data=1 mode=raise]\n"
        "[var name=t.nothing data=1 mode=nothing]\n"
        "[stop]\n");
    // The table maps element names to filter functions; here only var is filtered.
    run("obj:setTagFilter{var = function(self, a)"
        "  seen = (seen or '') .. a.mode .. ','"
        "  if a.mode == 'eat' then return 1 elseif a.mode == 'keep' then return 0"
        "  elseif a.mode == 'raise' then error('filter broke') end end}");
    // One frame runs the boot script through to its stop element.
    frame();
    EXPECT_EQ(var("t.eaten"), "");
    EXPECT_EQ(var("t.kept"), "1");
    EXPECT_EQ(var("t.raised"), "1");
    EXPECT_EQ(var("t.nothing"), "1");
    EXPECT_EQ(eval("seen"), "eat,keep,raise,nothing,");
    // A filter error is logged with the element name in the prefix and Lua's own error text.
    EXPECT_TRUE(logHas("[Lua] TagFilter var: ")) << m_log;
    EXPECT_TRUE(logHas("filter broke")) << m_log;
    // mode=nothing falls through every branch and returns nothing, which gives this message.
    EXPECT_TRUE(logHas("[Lua] TagFilter var: 戻り値が数値ではありません")) << m_log;
    // The filter stays after an error.
    EXPECT_TRUE(lua().hasTagFilter());
}

// Returning 1 drops a line. A filter that raises or returns no number is removed, the line it was
// given is still logged along with a report, and later lines pass unfiltered.
TEST_F(LuaTest, LogFilterSuppressesLinesAndIsRemovedWhenItFails) {
    run("obj:setLogFilter(function(self, line) if line:find('drop') then return 1 end return 0 end)");
    engine().log(1, "drop this");
    engine().log(1, "keep this");
    EXPECT_FALSE(logHas("drop this"));
    EXPECT_TRUE(logHas("keep this\n"));

    // Both filters fail: the first raises and the second returns nothing; each must be removed
    // after its first line.
    for (const char* filter :
         {"function(self, line) error('log filter broke') end", "function(self, line) end"}) {
        m_log.clear();
        run(std::string("obj:setLogFilter(") + filter + ")");
        ASSERT_TRUE(lua().hasLogFilter());
        engine().log(1, "first line");
        EXPECT_FALSE(lua().hasLogFilter()) << filter;
        EXPECT_TRUE(logHas("first line\n")) << m_log;
        EXPECT_TRUE(logHas("[Lua] LogFilter: ")) << m_log;
        engine().log(1, "later line");
        EXPECT_TRUE(logHas("later line\n")) << m_log;
    }
}

TEST_F(LuaTest, NativeModulesComeFromThePluginFolderOrNowhere) {
    // Not from the player's working folder, as the library's own path would have it.
    EXPECT_EQ(eval("package.cpath"), m_root + "/plugins/?.so");
    // With native modules allowed there are four searchers; with noNative only two remain and
    // loadlib is gone.
    EXPECT_EQ(eval("#package.loaders"), "4");
    EXPECT_EQ(eval("type(package.loadlib)"), "function");
    // Rebuilds the engine with noNative, giving a new Lua state.
    makeEngine(true);
    EXPECT_EQ(eval("#package.loaders"), "2");
    EXPECT_EQ(eval("type(package.loadlib)"), "nil");
    // Lua modules still load.
    write("mod.lua", "return {answer = 42}");
    // Points the Lua module search at the game root so require finds mod.lua there.
    run("package.path = '" + m_root + "/?.lua'");
    EXPECT_EQ(eval("require('mod').answer"), "42");
}

TEST_F(LuaTest, ALogFilterThatCannotBeCalledAtTheNestingLimitIsReportedOnce) {
    // Lua runs the engine that runs Lua until the nesting limit; there the filter cannot be
    // called, and the report of that must not go to the filter again.
    run("obj:setLogFilter(function(self, line) return 0 end)\n"
        "function deep(self) obj:tag{'calllua', ['function'] = 'deep'} end\n"
        "obj:tag{'calllua', ['function'] = 'deep'}");
    // The deep chain of calllua elements reaches the nesting limit while the filter is set; the
    // report that the filter could not be called must be logged directly, or logging it would try
    // the filter again at the same depth.
    EXPECT_TRUE(logHas("[Lua] LogFilter: ")) << m_log.substr(0, 2000);
    // Unlike the failures above, this filter stays installed and passes later lines unchanged.
    EXPECT_TRUE(lua().hasLogFilter());
    m_log.clear();
    engine().log(1, "later line");
    EXPECT_EQ(m_log, "later line\n");
}

// A table becomes an element: its first numbered entry is the name and its string or number fields
// are attributes; a wait of 500.7 sets the deadline 500 ms on.
TEST_F(LuaTest, TagBuildsTheElementFromAStringOrATable) {
    run("obj:tag{'wait', time = 500.7}");
    EXPECT_EQ(engine().status(), CSolvane::WAITING);
    EXPECT_EQ(engine().caret().deadline, engine().now() + 500);

    struct TCase {
        const char* data;
        const char* expected;
    };
    // Numbers are rounded down: 500.7 gives 500, -0.5 gives -1, 0.25 gives 0, -0.0 gives 0 without
    // a sign, and 1e10 keeps all eleven digits.
    const TCase cases[] = {
        {"500.7", "500"},        {"-0.5", "-1"},     {"0.25", "0"},   {"-0.0", "0"},
        {"1e10", "10000000000"}, {"'text'", "text"}, {"'$1+2'", "3"},  // the engine expands `$` as for any
                                                                       // element
    };
    for (const TCase& c : cases) {
        run(std::string("obj:tag{'var', name = 't.v', data = ") + c.data + "}");
        EXPECT_EQ(var("t.v"), c.expected) << c.data;
    }
    // Values of other types and numbered entries are no attributes.
    run("obj:tag{'var', 'extra', name = 't.w', data = 'x', flag = true, sub = {}}");
    EXPECT_EQ(var("t.w"), "x");

    m_log.clear();
    // A number, an empty table, a numeric name and a boolean passed to enqueueTag each log the
    // same single tag message.
    for (const char* bad : {"obj:tag(5)", "obj:tag{}", "obj:tag{5}", "obj:enqueueTag(true)"})
        run(bad);
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += "Lua: tagの引数が不正です\n";
    EXPECT_EQ(m_log, expected);
}

TEST_F(LuaTest, ElementsFromALuaFileNameThatFileAndLine) {
    // At log level 3 each element run is logged with its source.
    engine().setLogLevel(3);
    write("made.lua", "local x = 1\nobj:tag{'var', name = 't.v', data = 'a'}\n");
    run("obj:include('made.lua')");
    EXPECT_TRUE(logHas("made.lua(2): [var data=\"a\" name=\"t.v\"]")) << m_log;
    // From a chunk that is no file the line is only marked as Lua's.
    run("obj:tag{'var', name = 't.v', data = 'b'}");
    EXPECT_TRUE(logHas("[var data=\"b\" name=\"t.v\"]")) << m_log;
    EXPECT_EQ(var("t.v"), "b");
}

// An element queued from Lua while a wait runs is kept on the caret and runs once the wait ends,
// before the next script element, so that element's $t.queued already reads "yes".
TEST_F(LuaTest, EnqueuedTagRunsBeforeTheNextScriptElementAfterAWait) {
    boot("[wait time=100]\n[var name=t.seen data=$t.queued]\n[stop]\n");
    frame();
    ASSERT_EQ(engine().status(), CSolvane::WAITING);
    run("function onFrame(self) if not done then done = true; "
        "self:enqueueTag{'var', name = 't.queued', data = 'yes'} end end");
    run("obj:setEventHandler{onEnterFrame = 'onFrame'}");
    frame();
    EXPECT_EQ(engine().status(), CSolvane::WAITING);
    // The wait is still running, so the queued element has not run yet.
    EXPECT_EQ(engine().caret().queue.size(), 1u);
    // Ten frames of 16 ms pass the 100 ms wait and run the queued element, the var and the stop.
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(var("t.seen"), "yes");
    EXPECT_EQ(engine().status(), CSolvane::STOPPED);
}

TEST_F(LuaTest, DebugSkipFindsItsTargetByIndexLineOrLabel) {
    boot("[var name=t.a data=1]\n\n[var name=t.b data=1]\n*here\n[var name=t.c data=1]\n[stop]\n");
    struct TCase {
        const char* argument;
        int32_t target;  // -1: not found
    };
    const TCase cases[] = {
        {"{index = 2}", 2},
        {"{line = 3}", 1},
        {"{label = 'here'}", 2},
        {"{index = 1, line = 3}", 1},
        {"{line = 2}", -1},                  // a line without an element
        {"{line = 2, label = 'here'}", -1},  // a line given is the one used
        {"{label = 'nowhere'}", -1},
        {"{label = ''}", -1},
        {"{}", -1},
    };
    for (const TCase& c : cases) {
        // A case that succeeds leaves its target set, so each case starts again from 0.
        engine().debugSkipTarget = 0;
        m_log.clear();
        run(std::string("obj:debugSkip") + c.argument);
        if (c.target < 0) {
            EXPECT_EQ(engine().debugSkipTarget, 0) << c.argument;
            EXPECT_EQ(
                m_log,
                "Lua: "
                "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認"
                "してください\n")
                << c.argument;
        } else {
            EXPECT_EQ(engine().debugSkipTarget, c.target) << c.argument;
            EXPECT_EQ(m_log, "") << c.argument;
        }
    }
    engine().debugSkipTarget = 0;
}

// Status 6 makes key 13 read as pushed and down but not decided, leaves other keys alone, and
// lasts only until the next frame.
TEST_F(LuaTest, OverrideKeyLastsOneFrame) {
    run("obj:overrideKey{key = 13, status = 6}");
    EXPECT_EQ(eval("tostring(obj:isPush(13)) .. tostring(obj:isDown(13)) .. tostring(obj:isDecide(13))"),
              "truetruefalse");
    EXPECT_FALSE(engine().input().isPushed(14));
    frame();
    EXPECT_EQ(eval("tostring(obj:isPush(13)) .. tostring(obj:isDown(13))"), "falsefalse");

    m_log.clear();
    // Key 300 is refused whole: the message is logged and no override is stored for it.
    run("obj:overrideKey{key = 300, status = 6}");
    EXPECT_EQ(m_log, "Lua: overrideKeyの引数が不正です\n");
    EXPECT_EQ(engine().input().getOverride(300), 0);

    // Key -1 (also when "key" is absent) covers every code, controller codes included; status -1
    // clears.
    run("obj:overrideKey{status = 2}");
    EXPECT_EQ(engine().input().getOverride(0), 3);
    EXPECT_EQ(engine().input().getOverride(319), 3);
    // With status absent, key 5 is cleared while key 6 keeps the override set for every key.
    run("obj:overrideKey{key = 5}");
    EXPECT_EQ(engine().input().getOverride(5), 0);
    EXPECT_EQ(engine().input().getOverride(6), 3);
}

TEST_F(LuaTest, ScriptStackShowsTheCallersOldestFirst) {
    // The stack table starts at index 0, so Lua's length operator, which counts from 1, reads 0
    // even though entry 0 holds main.iet at position 0.
    EXPECT_EQ(eval("#obj:getScriptStack() .. obj:getScriptStack()[0].file .. obj:getScriptStack()[0].index"),
              "0main.iet0");
    write("sub.iet", "*entry\n[stop]\n");
    ASSERT_FALSE(engine().callTo("sub.iet", "entry"));
    run("s = obj:getScriptStack()");
    // After callTo, entry 0 is the caller main.iet, entry 1 is sub.iet, and nothing follows.
    EXPECT_EQ(eval("s[0].file .. ',' .. s[1].file .. ',' .. tostring(s[2])"), "main.iet,sub.iet,nil");

    // Writes the script name and position of the innermost caret.
    run("obj:setScriptStack{file = 'other.iet', index = 7}");
    EXPECT_EQ(engine().caret().script, "other.iet");
    EXPECT_EQ(engine().caret().position, 7);
    m_log.clear();
    // A negative position is refused whole: the name does not change either.
    run("obj:setScriptStack{file = 'third.iet', index = -1}");
    EXPECT_EQ(m_log, "  Lua: setScriptStackの引数が不正です\n");  // one caller: indented once
    EXPECT_EQ(engine().caret().script, "other.iet");
    EXPECT_EQ(engine().caret().position, 7);
}

TEST_F(LuaTest, ScriptBlockOfALoadedScript) {
    boot("[var name=t.a data=1]\n[stop]\n");
    // The file may be named with or without .iet; the block's line is 1-based while its index is
    // 0-based.
    for (const char* file : {"main.iet", "main"}) {
        run(std::string("b = obj:getScriptBlock{file = '") + file + "', index = 0}");
        EXPECT_EQ(eval("b.command .. b.line .. b.parameter.name .. b.parameter.data"), "var1t.a1") << file;
    }
    m_log.clear();
    // A missing index, a negative one, a missing file or a missing index field each give an empty
    // table and the not-found message; a non-table argument gives the plain argument message.
    for (const char* argument : {"{file = 'main.iet', index = 2}", "{file = 'main.iet', index = -1}",
                                 "{file = 'nosuch.iet', index = 0}", "{file = 'main.iet'}"}) {
        EXPECT_EQ(eval(std::string("next(obj:getScriptBlock") + argument + ")"), "nil") << argument;
    }
    EXPECT_EQ(eval("next(obj:getScriptBlock(1))"), "nil");
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += "Lua: getScriptBlockの引数が不正です。指定されたブロックは見つかりません\n";
    expected += "Lua: getScriptBlockの引数が不正です\n";
    EXPECT_EQ(m_log, expected);
}

// Only the six known handler names are stored, in slot order; onOther and the numbered entry are
// ignored.
TEST_F(LuaTest, EventHandlerNames) {
    run("obj:setEventHandler{onEnterFrame = 'a', onClickWait = 'b', onClickWaitOut = 'c', onSave = 'd',"
        " onLoad = 'e', onDebugSkipOut = 'f', onOther = 'g', [1] = 'h'}");
    const std::string expected[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < CSolvane::LUA_HANDLER_COUNT; ++i)
        EXPECT_EQ(engine().luaHandlers[i], expected[i]) << i;
    // Only the names given change: a non-string value leaves the old handler, and an empty string
    // clears it.
    run("obj:setEventHandler{onClickWaitIn = 'x', onSave = 5, onLoad = ''}");
    EXPECT_EQ(engine().luaHandlers[CSolvane::LUA_CLICKWAIT_IN], "x");
    EXPECT_EQ(engine().luaHandlers[CSolvane::LUA_SAVE], "d");
    EXPECT_EQ(engine().luaHandlers[CSolvane::LUA_LOAD], "");
}

TEST_F(LuaTest, SetScriptStatusHasNoSideEffect) {
    run("function onIn(self) clickIn = true end");
    run("obj:setEventHandler{onClickWaitIn = 'onIn'}");
    const int32_t before = engine().status();
    // Status 1 is CLICK_WAIT; the old status is kept in previous, but the onClickWaitIn handler is
    // not called.
    run("obj:setScriptStatus(1)");
    EXPECT_EQ(engine().status(), CSolvane::CLICK_WAIT);
    EXPECT_EQ(engine().caret().previous, before);
    EXPECT_EQ(eval("clickIn"), "nil");
    EXPECT_EQ(eval("obj:getScriptStatus()"), "1");

    // Values the interpreter has no case for are refused, so every frame still ends.
    for (const char* bad : {"15", "-1", "0/0", "'1'", "1e20"}) {
        // 15, -1, NaN, a string and 1e20 are each refused with the message, and the status stays
        // CLICK_WAIT.
        m_log.clear();
        run(std::string("obj:setScriptStatus(") + bad + ")");
        EXPECT_EQ(m_log, "Lua: setScriptStatusの引数が不正です\n") << bad;
        EXPECT_EQ(engine().status(), CSolvane::CLICK_WAIT) << bad;
    }
}

// Each method checks its arguments and logs exactly one line: "Lua: " and that method's message.
TEST_F(LuaTest, ArgumentsOfTheWrongTypeGiveTheMethodsMessage) {
    struct TCase {
        const char* call;
        const char* message;
    };
    const TCase cases[] = {
        {"obj:include(1)", "includeの引数が不正です"},
        {"obj:debug(5)", "debugの引数が不正です"},
        {"obj:debug{level = 'x', data = 'y'}", "debugの引数が不正です"},
        {"obj:debug{data = 'y', [1] = 2}", "debugの引数が不正です"},
        {"obj:debugSkip('x')", "debugSkipの引数が不正です"},
        {"obj:setHttpResponse{}", "setHttpResponseの引数が不正です"},
        {"obj:file(1)", "fileの引数が不正です"},
        {"obj:file('no/such.txt')", "指定されたファイルが見つかりません"},
        {"obj:setMagicPath{'a'}", "setMagicPathの引数が不正です"},
        {"obj:setMagicPath('a')", "setMagicPathの引数が不正です"},
        {"obj:var(1)", "varの引数が不正です"},
        {"obj:setTagFilter(print)", "setTagFilterの引数が不正です"},
        {"obj:setLogFilter{}", "setLogFilterの引数が不正です"},
        {"obj:setScriptStack(1)", "setScriptStackの引数が不正です"},
        {"obj:restoreFontCache(1)", "loadFontCacheの引数が不正です"},
        {"obj:setEventHandler('x')", "setEventHandlerの引数が不正です"},
        {"obj:bindSurface(1)", "bindSurfaceの引数が不正です"},
        {"obj:unbindSurface(nil)", "unbindSurfaceの引数が不正です"},
        {"obj:isPush('13')", "isPushの引数が不正です"},
        {"obj:isDown()", "isDownの引数が不正です"},
        {"obj:isDownEdge{}", "isDownEdgeの引数が不正です"},
        {"obj:isUpEdge(true)", "isUpEdgeの引数が不正です"},
        {"obj:isDecide('a')", "isDecideの引数が不正です"},
        {"obj:setUseMultiTouch('2')", "setUseMultiTouchの引数が不正です"},
        {"obj:setFlickSensitivity{}", "setFlickSensitivityの引数が不正です"},
        {"obj:overrideKey(13)", "overrideKeyの引数が不正です"},
        {"obj:writeClipboard(1)", "writeClipboardの引数が不正です"},
    };
    for (const TCase& c : cases) {
        m_log.clear();
        // The method's return value is assigned, so the chunk itself stays valid whatever the
        // method returns.
        run(std::string("r = ") + c.call);
        EXPECT_EQ(m_log, std::string("Lua: ") + c.message + "\n") << c.call;
    }
    // What the failing queries answer.
    EXPECT_EQ(eval("obj:isPush('13')"), "false");
    EXPECT_EQ(eval("obj:file(1)"), "nil");
    EXPECT_EQ(eval("obj:var(1)"), "nil");
    EXPECT_EQ(m_host.clipboard, "");
    EXPECT_FALSE(lua().hasTagFilter());
    EXPECT_FALSE(lua().hasLogFilter());
}

// With no charset the game runs in Shift_JIS; log lines still come out in UTF-8.
TEST_F(LuaTest, MessagesOfAShiftJisGameComeOutReadable) {
    m_settings.setString("ini.Charset", "");
    TextEncoding::SetScriptMultibyte(MULTIBYTE::SHIFT_JIS);
    boot("[stop]\n");
    run("obj:include(1)");
    EXPECT_EQ(m_log, "Lua: includeの引数が不正です\n");
    EXPECT_TRUE(lua().callFunction("nosuch", {}));
    // message() holds the text in the game's encoding, so it differs from the UTF-8 literal.
    EXPECT_NE(lua().message(), "指定されたfunctionが見つかりません");  // the game's encoding
    // Passing that text through the engine's log turns it back into readable UTF-8.
    engine().log(1, "%s", lua().message().c_str());
    EXPECT_TRUE(logHas("指定されたfunctionが見つかりません\n")) << m_log;
}

TEST_F(LuaTest, LuaLogPrefixLevelsAndIndentation) {
    write("show.lua", "\nobj:debug('from a file')\nobj:debug{data = 'raw', raw = true}\n");
    run("obj:include('show.lua')");
    run("obj:debug('from a chunk')");
    run("obj:debug{level = 3, data = 'too detailed'}");
    run("obj:debug{level = 2, data = 'warning'}");
    // Traced: a line from show.lua gets its file and line prefix, raw=true gets none, a chunk gets
    // "Lua: ", and the level 3 line is dropped.
    EXPECT_EQ(m_log, "show.lua(2): from a file\nraw\nLua: from a chunk\nLua: warning\n");

    m_log.clear();
    write("sub.iet", "[stop]\n");
    ASSERT_FALSE(engine().callTo("sub.iet", ""));
    // Inside one callTo the line is indented by two spaces.
    run("obj:debug('called')");
    EXPECT_EQ(m_log, "  Lua: called\n");

    m_log.clear();
    // With log mode 0 nothing is written, argument errors included.
    engine().setLogMode(0);
    run("obj:debug('silent') obj:debug(5) obj:include(5)");
    EXPECT_EQ(m_log, "");
}

// include runs a file once even if it raises after doing its work; the error is logged.
TEST_F(LuaTest, IncludeRunsADiskFileOnceAndFindsAliasedFiles) {
    write("once.lua", "runs = (runs or 0) + 1\nerror('failed after its work')\n");
    run("obj:include('once.lua')");
    EXPECT_EQ(eval("runs"), "1");
    EXPECT_TRUE(logHas("failed after its work")) << m_log;

    // A first line starting with # is skipped, so the rest of the file runs.
    write("bang.lua", "#!/usr/bin/lua\nbang = 'ok'\n");
    run("obj:include('bang.lua')");
    EXPECT_EQ(eval("bang"), "ok");

    write("libs/lib.lua", "lib = 'loaded'");
    run("obj:setMagicPath{'libs', 'libs'}");
    // The C++ literal gives Lua the string ':libs\\lib.lua', which holds one backslash; the alias
    // libs then leads to libs/lib.lua.
    run("obj:include(':libs\\\\lib.lua')");
    EXPECT_EQ(eval("lib"), "loaded");

    m_log.clear();
    run("obj:include('missing.lua')");
    EXPECT_EQ(m_log, "Lua: includeで対象のファイルが見つかりません\n");
}

// file returns a Lua string of exactly the bytes on disk, NUL and 0xFF included.
TEST_F(LuaTest, FileReturnsTheExactBytes) {
    write("data/blob.bin", std::string("a\0b\xff", 4));
    EXPECT_EQ(eval("#obj:file('data/blob.bin')"), "4");
    EXPECT_EQ(eval("obj:file('data/blob.bin'):byte(4)"), "255");
    // The alias d leads to the data folder; once it is set to an empty path, the same name no
    // longer finds the file and gives nil.
    run("obj:setMagicPath{'d', 'data'}");
    EXPECT_EQ(eval("#obj:file(':d\\\\blob.bin')"), "4");
    run("obj:setMagicPath{'d', ''}");
    EXPECT_EQ(eval("obj:file(':d\\\\blob.bin')"), "nil");
}

TEST_F(LuaTest, NowReadsTheClockInAWindowAndTheFrameTimeHeadless) {
    // Headless: the virtual frame time, whatever the real clock says.
    engine().onFrame(0x80000010ull);
    // The time is kept to 31 bits: 0x80000010 & 0x7FFFFFFF is 0x10, so now() gives 16.
    EXPECT_EQ(eval("obj:now()"), "16");

    // A window: the monotonic clock at the call, not the time the frame began.
    m_engine.reset();
    // Default settings are not headless, so now() reads the monotonic clock.
    m_engine = std::make_unique<CSolvane>(m_host, *m_input, m_context, CSolvane::TSettings{});
    m_engine->setLogSink([this](const std::string& line) { m_log += line; });
    boot("[stop]\n");
    engine().onFrame(16);
    // The same 31-bit mask as the engine, so the value can be bounded by the two readings around
    // it.
    auto clockMs = [] {
        using namespace std::chrono;
        return static_cast<uint64_t>(
                   duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) &
               0x7FFFFFFF;
    };
    const uint64_t before = clockMs();
    const uint64_t read = std::stoull(eval("obj:now()"));
    const uint64_t after = clockMs();
    // If the masked clock wrapped between the readings, no bound holds and the checks are skipped.
    if (before <= after) {  // the masked clock did not wrap in between
        EXPECT_LE(before, read);
        EXPECT_LE(read, after);
    }
    EXPECT_EQ(m_log, "");
}

TEST_F(LuaTest, SmallQueries) {
    engine().variables().setString("t.name", "value");
    EXPECT_EQ(eval("obj:var('t.name')"), "value");
    EXPECT_EQ(eval("obj:var('t.missing')"), "nil");

    // setHttpResponse stores its text where message() returns it.
    run("obj:setHttpResponse('answer')");
    EXPECT_EQ(lua().message(), "answer");

    // As in the headless test, the frame time is masked to 31 bits.
    engine().onFrame(0x80000010ull);
    EXPECT_EQ(eval("obj:now()"), "16");
    // random() stays within 0 to 65535.
    const std::string r = eval("obj:random()");
    EXPECT_TRUE(std::stoi(r) >= 0 && std::stoi(r) <= 65535) << r;

    run("obj:writeClipboard('copied')");
    EXPECT_EQ(m_host.clipboard, "copied");

    const CInputBase::CMousePoint p = engine().input().getMousePoint();
    EXPECT_EQ(eval("obj:getMousePoint().x .. ',' .. obj:getMousePoint().y"),
              eval(std::to_string(p.x) + " .. ',' .. " + std::to_string(p.y)));
}

TEST_F(LuaTest, WaitReasonListsTheActiveWaits) {
    EXPECT_EQ(eval("next(obj:getScriptWaitReason())"), "nil");
    CSolvane::CCaret& caret = engine().caret();
    caret.timeWait = true;
    // The time entry is the masked deadline, 0x80001234 giving 0x1234.
    caret.deadline = 0x80001234ull;
    caret.textWait = true;
    caret.soundWait = true;
    caret.soundName = "se1";
    caret.layerWait = true;
    caret.layerName = "movie";
    run("w = obj:getScriptWaitReason()");
    // A text wait gives textTween 1 and no textClearTween; the sound and layer waits give their
    // names.
    EXPECT_EQ(eval("w.time .. w.textTween .. tostring(w.textClearTween) .. w.sound .. w.video"),
              std::to_string(0x1234) + "1nilse1movie");
}

TEST_F(LuaTest, TouchMethodsUseTheTouchObjectWhenThereIsOne) {
    EXPECT_EQ(eval("obj:getTouchCount()"), "0");
    EXPECT_EQ(eval("next(obj:getTouchPoint())"), "nil");
    // Without a touch object, the touch methods answer zero or an empty table and setUseMultiTouch
    // logs nothing.
    run("obj:setUseMultiTouch(2)");  // nothing to set, nothing reported
    EXPECT_EQ(m_log, "");

    CMultiTouch touch;
    // The touch object lives on this test's stack, so it is detached again at the end, before the
    // engine outlives it.
    lua().setTouch(&touch);
    engine().input().setOffsets(10, 20);
    engine().input().setScale(0.5f);
    // Contact 7 at (31, 45) is mapped through the input's offsets and scale, as the comment below
    // works out.
    touch.contactDown(7, 31, 45, 0);
    run("t = obj:getTouchPoint()");
    // floor((31 - 10) * 0.5 + 0.5) = 11, floor((45 - 20) * 0.5 + 0.5) = 13
    EXPECT_EQ(eval("obj:getTouchCount() .. ':' .. t[7].x .. ',' .. t[7].y"), "1:11,13");
    // With one contact allowed, the second contactDown is refused and the count stays at 1.
    run("obj:setUseMultiTouch(1)");
    touch.contactDown(8, 0, 0, 0);
    EXPECT_EQ(touch.contactCount(), 1u);
    lua().setTouch(nullptr);
}

// "s.windowstouch" tells whether the touch input the window handed over reports touch support; it
// is read again at each reset.
TEST_F(LuaTest, TheTouchStatusFollowsTheTouchInput) {
    EXPECT_EQ(m_engine->variables().getString("s.windowstouch"), "0") << "no touch input at all";
    CMultiTouch touch;
    // Each boot reads s.windowstouch again from the touch object's availability.
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available);
        touch.setAvailable(available);
        lua().setTouch(&touch);
        boot("[stop]\n");
        EXPECT_EQ(m_engine->variables().getString("s.windowstouch"), available ? "1" : "0");
    }
    lua().setTouch(nullptr);
}

// Each calllua nests one more call into Lua; at MAX_DEPTH the next call is refused with a log
// message instead of running.
TEST_F(LuaTest, NestedCallsIntoLuaAreBounded) {
    run("depth = 0 function deeper(self) depth = depth + 1; self:tag{'calllua', ['function'] = 'deeper'} "
        "end");
    // The refusal ends only the deepest call, so the outermost callFunction still succeeds.
    EXPECT_FALSE(lua().callFunction("deeper", {})) << lua().message();
    EXPECT_EQ(eval("depth"), std::to_string(CLua::MAX_DEPTH));
    EXPECT_TRUE(logHas("Luaの呼び出しの入れ子が深すぎます")) << m_log.substr(0, 500);
    // Everything unwound: calls work again.
    run("function one(self) one_ran = true end");
    EXPECT_FALSE(lua().callFunction("one", {}));
}

// A Lua error in a function that calllua runs is logged and stops only that call, so the chunk
// goes on to set after_tag.
TEST_F(LuaTest, ErrorsInsideMethodsNeverEscapeThem) {
    // A Lua error in the function a method calls ends that call only.
    run("function broken(self) error('inner') end");
    run("obj:tag{'calllua', ['function'] = 'broken'} after_tag = true");
    EXPECT_EQ(eval("after_tag"), "true");
    EXPECT_TRUE(logHas("inner")) << m_log;

    // A C++ exception ends at the method's border as a report.
    m_log.clear();
    m_host.failClipboard = true;
    run("obj:writeClipboard('x') after_clipboard = true");
    EXPECT_EQ(eval("after_clipboard"), "true");
    // The exception's text is kept in the report, after the method's name.
    EXPECT_EQ(m_log, "Lua: writeClipboard: 内部エラーです (clipboard broke)\n");

    // Coroutines: a method inside one calls back into Lua on that thread.
    run("function f(self) in_f = coroutine.running() ~= nil end");
    // In Lua 5.1, which loadstring and package.loaders show is in use, coroutine.running() is nil
    // on the main thread, so a true in_f means f ran on the coroutine's own thread.
    run("co = coroutine.create(function() obj:tag{'calllua', ['function'] = 'f'} coroutine.yield(1) end)");
    // resume returns true and then the yielded 1, so the method returned and the coroutine reached
    // its yield.
    EXPECT_EQ(eval("select(2, coroutine.resume(co))"), "1");
    EXPECT_EQ(eval("in_f"), "true");
}

TEST_F(LuaTest, FunctionsInTheRegistryRunNothingWhenCalledByHand) {
    // The registry (which the debug library hands out) holds the function that protected calls
    // go through; called by hand it must neither crash nor run a body.
    run("for _, v in pairs(debug.getregistry()) do if type(v) == 'function' then "
        "pcall(v) pcall(v, 5) pcall(v, obj) end end");
    // After the calls by hand, the engine object still answers as usual.
    EXPECT_EQ(eval("obj:isDecide(13)"), "false");
}

TEST_F(LuaTest, OutOfMemoryInsideAMethodIsReportedAndLeaksNothing) {
    write("big.txt", std::string(100000, 'x'));
    engine().variables().setString("t.name", std::string(1000, 'v'));
    // where is built before the allocator is armed, so getScriptBlock gets its argument with no
    // new allocation.
    run("where = {file = 'main.iet', index = 0} got_nil = false");
    run("function probe(self) got_nil = obj:getScriptStack() == nil and obj:var('t.name') == nil and "
        "obj:file('big.txt') == nil and obj:getScriptBlock(where) == nil end");
    // probe calls four methods that each need new memory; each should give nil and log one report.
    lua_State* L = lua().state();
    // Only the methods' own allocations may fail: the collector stays off, so the stacks keep
    // the room that a deep call made beforehand gave them.
    lua_gc(L, LUA_GCSTOP, 0);
    // Runs a recursion 40 deep, so the Lua stack has grown before the allocator is armed.
    run("local function deep(n) if n > 0 then return 1 + deep(n - 1) end return 0 end deep(40)");
    TFailingAllocator allocator;
    // Saves the current allocator and its userdata, then puts the failing one in its place.
    allocator.original = lua_getallocf(L, &allocator.data);
    lua_setallocf(L, TFailingAllocator::Allocate, &allocator);
    allocator.armed = true;
    // The call with no attributes needs no new memory to start, so it runs and only the methods
    // inside fail.
    const bool failed = lua().callFunction("probe", {});
    // Building the attribute table needs memory, so this call fails before probe runs.
    const bool failedWithTable = lua().callFunction("probe", {{"a", "b"}});
    allocator.armed = false;
    lua_setallocf(L, allocator.original, allocator.data);
    lua_gc(L, LUA_GCRESTART, 0);
    EXPECT_FALSE(failed) << lua().message();
    EXPECT_TRUE(failedWithTable);
    // message() holds the error of the second call.
    EXPECT_EQ(lua().message(), "not enough memory");
    EXPECT_EQ(eval("got_nil"), "true");
    std::string expected;
    for (int i = 0; i < 4; ++i)
        expected += "Lua: not enough memory\n";
    EXPECT_EQ(m_log, expected);
}

TEST_F(LuaTest, RunningOutOfMemoryIsALuaErrorAndTheNextElementRuns) {
    // An 8 MB cap that both rep and grow exceed.
    m_settings.setInt("solvane.LuaMemoryMB", 8);
    makeEngine();
    // rep asks for one huge string at once; grow fills a table piece by piece until the cap is
    // reached.
    run("function rep() big = string.rep('x', 2^31 - 1) end "
        "function grow() local t = {} for i = 1, 2^31 do t[i] = {i} end end");
    boot("[calllua function=rep]\n[calllua function=grow]\n[var name=t.after data=1]\n[stop]\n");
    frame();
    EXPECT_EQ(var("t.after"), "1");
    // Counts each report; one per failed calllua makes two.
    size_t reports = 0;
    for (size_t at = m_log.find("not enough memory"); at != std::string::npos;
         at = m_log.find("not enough memory", at + 1))
        ++reports;
    EXPECT_EQ(reports, 2u) << m_log;
    // The garbage of the failed calls does not keep later allocations over the cap.
    EXPECT_EQ(eval("#string.rep('y', 1024 * 1024)"), std::to_string(1024 * 1024));
    EXPECT_EQ(eval("big"), "nil");
}

TEST_F(LuaTest, MemoryCapSettingFallsBackToTheDefault) {
    // 0, negative and unreadable values (which the start-up reads as 0) mean the default, so a
    // chunk far below it runs.
    for (int megabytes : {0, -5}) {
        m_settings.setInt("solvane.LuaMemoryMB", megabytes);
        makeEngine();
        // A 16 MB string runs under the default cap, though it is twice the 8 MB cap used above.
        EXPECT_EQ(eval("#string.rep('x', 16 * 1024 * 1024)"), std::to_string(16 * 1024 * 1024)) << megabytes;
    }
}

TEST_F(LuaTest, LibraryLoadersRefuseBinaryChunksAndLoadText) {
    // pieces returns a reader that hands load one character per call; put writes raw bytes through
    // io, so string.dump output can be stored as files.
    run("root = '" + m_root + "' " +
        "function f() ran = true end "
        "function pieces(s) local i = 0 return function() i = i + 1 "
        "  if i <= #s then return s:sub(i, i) end end end "
        "function put(name, bytes) local h = io.open(root .. '/' .. name, 'wb') h:write(bytes) h:close() end "
        "package.path = root .. '/?.luac;' .. root .. '/?.lua' "
        "put('bin.luac', string.dump(f)) put('hashbin.luac', '#!/usr/bin/lua\\n' .. string.dump(f))");
    write("text.lua", "return 'from file'");
    write("hash.lua", "#!/usr/bin/lua\nlocal x = ...\nerror('second line')");

    struct TCase {
        const char* expression;
        const char* expected;  // the result, or the start of the message
    };
    // Binary chunks are refused by every loader, whether given whole, in pieces, from a file,
    // behind a # line, or through dofile or require. The message names the chunk: a default, the
    // name given, or "@" and the path for a file.
    const TCase cases[] = {
        {"select(2, loadstring(string.dump(f)))", "binary chunk refused: (loadstring)"},
        {"select(2, loadstring(string.dump(f), 'named'))", "binary chunk refused: named"},
        {"select(2, load(pieces(string.dump(f))))", "binary chunk refused: (load)"},
        {"select(2, load(pieces(string.dump(f)), 'lazy'))", "binary chunk refused: lazy"},
        {"select(2, loadfile(root .. '/bin.luac'))", "binary chunk refused: @"},
        {"select(2, loadfile(root .. '/hashbin.luac'))", "binary chunk refused: @"},
        {"select(2, pcall(dofile, root .. '/bin.luac'))", "binary chunk refused: @"},
        {"select(2, pcall(require, 'bin'))", "error loading module 'bin' from file '"},
        {"select(2, pcall(require, 'bin')):match('binary chunk refused: @') ~= nil", "true"},
        {"select(2, pcall(require, 'missing')):match(\"no file '.*missing.lua'\") ~= nil", "true"},
        {"loadstring('return 1 + 1')()", "2"},
        {"load(pieces('return 3'))()", "3"},
        {"type(load(function() return nil end))", "function"},
        {"loadfile(root .. '/text.lua')()", "from file"},
        {"dofile(root .. '/text.lua')", "from file"},
        {"require('text')", "from file"},
        {"select(2, loadfile(root .. '/missing.lua'))", "cannot open "},
        {"select(2, pcall(load, 5))", "bad argument #1 to '?' (function expected, got number)"},
    };
    for (const TCase& c : cases) {
        const std::string got = eval(c.expression);
        // Only the start is compared, since file paths and Lua's details follow.
        EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.expression << ": " << got;
    }
    // The skipped first line still counts.
    const std::string hashError = eval("select(2, pcall(dofile, root .. '/hash.lua'))");
    EXPECT_NE(hashError.find("hash.lua:3: second line"), std::string::npos) << hashError;
    // No binary chunk of f was ever run.
    EXPECT_EQ(eval("ran"), "nil");
}

}  // namespace
}  // namespace solvane
