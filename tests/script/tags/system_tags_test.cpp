// Tags that reach outside the script: files confined to the save folder, native modules, Lua,
// the browser, the key configuration, the pointer, requests and the reset.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "input/KeyConfig.h"
#include "script/Lua.h"
#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

// Fixture with helpers for checking what the file tags left on disk; m_save, m_game and m_root
// come from CEngineFixture.
class SystemTagsTest : public CEngineFixture {
protected:
    // Reads the whole file byte for byte, so content and size can be compared exactly with what
    // was written.
    std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Names in the save folder, temporary files included.
    std::set<std::string> saveFolder() {
        // Walks every level under the save folder and keeps paths relative to it, so a leftover
        // temporary file from a failed copy would appear as an extra name.
        std::set<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_save))
            names.insert(std::filesystem::relative(e.path(), m_save).string());
        return names;
    }
};

TEST_F(SystemTagsTest, FileCopyWritesOnlyInsideTheSaveFolder) {
    writeGame("data/a.txt", std::string(1048576 + 10, 'a'));  // more than one piece
    writeSave("sub/old.txt", "old");
    boot("[stop]\n");
    // Both paths use backslashes, so this also checks that they are taken as folder separators.
    // The copy replaces the existing "old" content entirely.
    exec("file", {{"command", "copy"}, {"src", "data\\a.txt"}, {"dst", "sub\\old.txt"}});
    EXPECT_EQ(readFile(m_save + "/sub/old.txt"), std::string(1048576 + 10, 'a'));
    EXPECT_EQ(log(), "");

    // Each destination leaves the save folder or names no file: a parent step, an absolute path, a
    // parent step hidden behind a subfolder in either separator style, an empty name and a name
    // ending in a separator.
    for (const char* dst :
         {"../escape.txt", "/tmp/solvane-abs.txt", "sub/../../x.txt", "sub\\..\\..\\x.txt", "", "sub/"}) {
        clearLog();
        exec("file", {{"command", "copy"}, {"src", "data/a.txt"}, {"dst", dst}});
        EXPECT_TRUE(logHas("書き込み先ファイルが作成できません。")) << dst;
    }
    // The escaping targets would have landed beside or above the save folder, so their absence
    // shows that nothing was written before the refusal.
    EXPECT_FALSE(std::filesystem::exists(m_root + "/escape.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_root + "/x.txt"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/solvane-abs.txt"));

    clearLog();
    exec("file", {{"command", "copy"}, {"src", "data/none.txt"}, {"dst", "n.txt"}});
    EXPECT_TRUE(logHas("ファイルが見つかりません。"));
    // A target that cannot be replaced (a folder) or whose folder is missing leaves nothing behind.
    for (const char* dst : {"sub", "missing/x.txt"}) {
        clearLog();
        exec("file", {{"command", "copy"}, {"src", "data/a.txt"}, {"dst", dst}});
        EXPECT_TRUE(logHas("書き込み先ファイルが作成できません。")) << dst;
    }
    // Exact set equality: after every refused or failed copy, only the folder and the file written
    // before boot remain, and no temporary copy is left behind.
    EXPECT_EQ(saveFolder(), (std::set<std::string>{"sub", "sub/old.txt"}));
}

TEST_F(SystemTagsTest, FileCopyReadsArchivedGameData) {
    // The source exists only inside the root archive, so the copy must read through the game's
    // archive lookup rather than the disk.
    writeRootArchive("root.pfs", {{"data\\packed.txt", "from the archive"}});
    boot("[stop]\n");
    exec("file", {{"command", "copy"}, {"src", "data\\packed.txt"}, {"dst", "packed.txt"}});
    EXPECT_EQ(readFile(m_save + "/packed.txt"), "from the archive");
}

TEST_F(SystemTagsTest, FileDeleteRemovesOnlyFilesOfTheSaveFolder) {
    writeSave("victim.txt", "x");
    writeSave("folder/keep.txt", "x");
    boot("[stop]\n");
    exec("file", {{"command", "delete"}, {"target", "victim.txt"}});
    EXPECT_FALSE(std::filesystem::exists(m_save + "/victim.txt"));
    // A folder is not deleted, and its contents stay.
    exec("file", {{"command", "delete"}, {"target", "folder"}});
    EXPECT_TRUE(std::filesystem::exists(m_save + "/folder/keep.txt"));
    // A target that leaves the save folder is refused with the parameter error, and the game's own
    // script survives.
    exec("file", {{"command", "delete"}, {"target", "../game/main.iet"}});
    EXPECT_TRUE(logHas("パラメータが不正です。"));
    EXPECT_TRUE(std::filesystem::exists(m_game + "/main.iet"));
}

TEST_F(SystemTagsTest, CallNativeIsConfinedToThePluginFolder) {
    // A loose file with a library's extension in the game folder must not be reachable by climbing
    // out of the plugin folder.
    writeGame("x.so", "not a library");
    boot("[stop]\n");
    // Module names with a parent step, a separator of either kind, or no name at all are refused
    // before any lookup. The result variable is still emptied.
    for (const char* module : {"../x.so", "a/b", "a\\b", "..", ""}) {
        clearLog();
        engine().variables().setString("r", "untouched");
        exec("callnative", {{"module", module}, {"method", "f"}, {"result", "r"}});
        EXPECT_EQ(var("r"), "") << module;
        EXPECT_TRUE(logHas("パラメータが不正です。")) << module;
    }
    clearLog();
    // ".dll" is mapped to ".so" under "plugins/", and a missing module leaves the result empty
    // with a message naming the path it looked for.
    exec("callnative", {{"module", "absent.dll"}, {"method", "f"}, {"result", "r"}});
    EXPECT_EQ(var("r"), "");
    EXPECT_TRUE(logHas("callnative: plugins/absent.so not found")) << log();
}

TEST_F(SystemTagsTest, NoNativeTurnsCallNativeOff) {
    CSolvane::TSettings settings;
    // With noNative set, every callnative call only empties its result and logs that the feature
    // is unavailable.
    settings.noNative = true;
    boot("[stop]\n", settings);
    engine().variables().setString("r", "untouched");
    exec("callnative", {{"module", "any.dll"}, {"method", "f"}, {"result", "r"}});
    EXPECT_EQ(var("r"), "");
    EXPECT_TRUE(logHas("not available in this build"));
}

TEST_F(SystemTagsTest, CallLuaPassesTheAttributesAndReportsErrors) {
    // The Lua function receives the tag's attributes as a table t, including the "function"
    // attribute itself, so seen becomes "1" joined with "probe".
    boot("[lua]\nfunction probe(api, t) seen = t.x .. t['function'] end\n[/lua]\n[stop]\n");
    exec("calllua", {{"function", "probe"}, {"x", "1"}});
    lua_State* L = engine().lua().state();
    lua_getglobal(L, "seen");
    EXPECT_STREQ(lua_tostring(L, -1), "1probe");
    lua_pop(L, 1);
    EXPECT_EQ(log(), "");
    // A dotted name that resolves to nothing logs an error that begins with the script position
    // and the tag as written.
    exec("calllua", {{"function", "nowhere.nothing"}});
    EXPECT_TRUE(logHas("main.iet(1): [calllua function=\"nowhere.nothing\"] ")) << log();
}

TEST_F(SystemTagsTest, OpenBrowserTakesOnlyWebAddresses) {
    boot("[stop]\n");
    // Refused forms: other schemes, a bare path, a leading option dash, a space inside the
    // address, and a scheme with no host. None of them reaches the host.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "-x http://a",
                            "http://a b", "http://"})
        exec("openbrowser", {{"url", url}});
    EXPECT_TRUE(m_host.browsed.empty());
    exec("openbrowser", {{"url", "https://example.com/?q=1"}});
    exec("openbrowser", {{"url", "HTTP://example.com"}});
    EXPECT_EQ(m_host.browsed, (std::vector<std::string>{"https://example.com/?q=1", "http://example.com"}));
}

// The opener runs as a child of the engine, which reaps it in a later frame without waiting.
TEST_F(SystemTagsTest, TheBrowserOpenerIsReapedByTheFrames) {
    boot("[stop]\n");
    // "true" exits at once, so the child ends quickly and only reaping is left to observe.
    m_host.opener = "true";
    exec("openbrowser", {{"url", "https://example.com/"}});
    ASSERT_EQ(engine().children().running().size(), 1u);
    const pid_t pid = engine().children().running().front();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Frames run every 5 ms for at most five seconds, giving the engine's non-blocking reap time
    // to see the exit.
    while (!engine().children().running().empty() && std::chrono::steady_clock::now() < give_up) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(engine().children().running().empty());
    // waitpid failing with ECHILD means the child has already been collected, so it is no longer a
    // zombie.
    EXPECT_TRUE(waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD) << "no zombie is left";
    EXPECT_EQ(log(), "");
    // A program that cannot be started is reported in the log.
    m_host.opener = "solvane-no-such-program";
    exec("openbrowser", {{"url", "https://example.com/"}});
    EXPECT_TRUE(logHas("openbrowser: the browser could not be started")) << log();
}

TEST_F(SystemTagsTest, KeyConfigReplacesTheRoleAndIgnoresUnknownCodes) {
    boot("[stop]\n");
    // Of the listed entries only 65 and 319 remain as key codes. Wheel up is also set for role 3,
    // and the text entry "x" is dropped without an error.
    exec("keyconfig", {{"role", "3"}, {"keys", "65,999,-1,320,136,x,319"}});
    EXPECT_EQ(engine().keyConfig().codes(3), (CKeyConfig::CODES{65, 319}));
    EXPECT_TRUE(engine().keyConfig().hasWheelUp(3));
    // Without keys the role is emptied. Without a role nothing changes and an error is logged.
    exec("keyconfig", {{"role", "3"}});
    EXPECT_TRUE(engine().keyConfig().codes(3).empty());
    exec("keyconfig", {{"keys", "1"}});
    EXPECT_TRUE(logHas("roleパラメータが必要です。"));
}

TEST_F(SystemTagsTest, ExecRequestsAndModes) {
    // The rclick request stops the script in WAITING for this frame. The following var line runs
    // only on the next frame.
    boot("[exec command=rclick]\n[var name=t.after data=1]\n[stop]\n");
    frame();
    EXPECT_TRUE(engine().rclick.request);
    EXPECT_EQ(engine().status(), CSolvane::WAITING);
    frame();
    EXPECT_EQ(var("t.after"), "1");

    exec("exec", {{"command", "automode"}});  // forced: automode is not allowed after a reset
    EXPECT_TRUE(engine().automode.on);
    exec("exec", {{"command", "automode"}, {"mode", "0"}});
    EXPECT_FALSE(engine().automode.on);
    exec("exec", {{"command", "skip"}});
    EXPECT_TRUE(engine().skip.command);
    // A second skip command turns skip off again, so the command toggles.
    exec("exec", {{"command", "skip"}});
    EXPECT_FALSE(engine().skip.command);
    exec("exec", {{"command", "fullscreen"}});
    exec("exec", {{"command", "minimize"}});
    EXPECT_TRUE(m_host.fullscreen && m_host.minimized);
    engine().variables().remove("r");
    // system=fullscreen reads the host's state after the exec above, as "1".
    exec("var", {{"name", "r"}, {"system", "fullscreen"}});
    EXPECT_EQ(var("r"), "1");
}

TEST_F(SystemTagsTest, SettingsTags) {
    boot("[stop]\n");
    exec("rclick", {{"allow", "1"}, {"file", "menu.iet"}});
    EXPECT_TRUE(engine().rclick.enabled);
    EXPECT_EQ(engine().rclick.script, "menu.iet");
    // Turning right click off keeps the menu script that was set earlier.
    exec("rclick", {{"allow", "0"}});
    EXPECT_FALSE(engine().rclick.enabled);
    EXPECT_EQ(engine().rclick.script, "menu.iet");

    exec("avoid", {{"file", "cover"}, {"windowbutton", "2"}});
    EXPECT_EQ(engine().avoid.cover, "cover");
    EXPECT_EQ(engine().avoid.windowButton, 2);
    // 7 is out of the accepted range, so the earlier value 2 is kept. The same holds for autosave
    // 3 below.
    exec("avoid", {{"windowbutton", "7"}});
    EXPECT_EQ(engine().avoid.windowButton, 2);

    exec("autosave", {{"allow", "2"}});
    EXPECT_EQ(engine().autosaveMode, 2);
    exec("autosave", {{"allow", "3"}});
    EXPECT_EQ(engine().autosaveMode, 2);

    exec("caption", {{"data", "タイトル"}});
    EXPECT_EQ(m_host.caption, "タイトル");

    exec("mouse", {{"left", "10"}, {"top", "20"}, {"hide", ""}});
    EXPECT_TRUE(m_device.moved);
    EXPECT_FALSE(m_host.cursorVisible);
    exec("mouse", {{"autohide", "0"}});
    EXPECT_TRUE(m_host.cursorVisible);
    exec("mouse", {{"autohide", "500"}});
    EXPECT_EQ(engine().cursorHideDelay, 500u);
    // The cursor hides after half a second without a move, and a move shows it again.
    runFor(520);
    EXPECT_FALSE(m_host.cursorVisible);
    engine().onMouseMove();
    EXPECT_TRUE(m_host.cursorVisible);
    // Each run is under 500 ms after the latest move, so the cursor stays visible. The third run
    // brings the still time to 600 ms and hides it.
    runFor(300);
    engine().onMouseMove();
    runFor(300);
    EXPECT_TRUE(m_host.cursorVisible) << "each move starts the still spell anew";
    runFor(300);
    EXPECT_FALSE(m_host.cursorVisible);
}

TEST_F(SystemTagsTest, DebugTags) {
    boot(
        "[debugprint level=1 data=hello]\n"
        "[debug level=1]\n"
        "[debugprint level=2 data=hidden]\n"
        "[debug level=2 server=80]\n"
        "[debug server=8080]\n"
        "[debug mode=2]\n"
        "[debug mode=0]\n"
        "[debugprint data=silent]\n"
        "[debugreload]\n"
        "[stop]\n");
    // One frame runs the whole script. Only the level-1 print and the two unavailable-feature
    // notes reach the log. The level-2 print is filtered out, and the print after "mode=0" is
    // silent.
    frame();
    EXPECT_EQ(log(),
              "main.iet(1): hello\n"
              "main.iet(5): debug server: not available in this build\n"
              "main.iet(6): debug mode=2 (the tool channel): not available in this build\n");
    EXPECT_EQ(m_host.messages.size(), 1u);
    EXPECT_EQ(engine().status(), CSolvane::STOPPED);
}

TEST_F(SystemTagsTest, ResetKeepsGlobalVariablesAndWaitsASecond) {
    // The first pass sets the variables and resets. After the reset the script starts again from
    // the top, and since g.count survives as 1, the jump skips straight to *after instead of
    // resetting again.
    boot(
        "[if estimate=\"$g.count==1\"]\n[jump label=after]\n[/if]\n"
        "[var name=g.count data=1]\n[var name=lost data=1]\n[var name=t.lost data=1]\n[var name=s.kept "
        "data=1]\n"
        "[reset]\n"
        "*after\n[var name=t.reached data=1]\n[stop]\n");
    frame();
    // Right after the reset the engine waits. Plain and "t." variables are gone, and "s."
    // variables stay.
    EXPECT_EQ(engine().status(), CSolvane::WAITING);
    EXPECT_EQ(var("lost"), "");
    EXPECT_EQ(var("t.lost"), "");
    EXPECT_EQ(var("s.kept"), "1");
    // After 900 ms the label has not been reached yet. After 1100 ms it has, so the wait after a
    // reset is about one second.
    runFor(900);
    EXPECT_EQ(var("t.reached"), "");
    runFor(200);
    EXPECT_EQ(var("t.reached"), "1");
    EXPECT_EQ(var("g.count"), "1");
}

}  // namespace
}  // namespace solvane::testing
