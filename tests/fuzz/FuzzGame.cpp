// The headless engine of the fuzz targets that run scripts: a scratch game, a host that starts
// nothing, Lua without the libraries that reach outside the process, and a bounded run.
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "FuzzSupport.h"
#include "app/EngineRun.h"
#include "app/EngineSession.h"
#include "app/Startup.h"
#include "base/DynamicVariables.h"
#include "file/DiskPath.h"
#include "file/PackFile.h"
#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"
#include "input/ScriptedInput.h"
#include "platform/Window.h"
#include "render/Surface.h"
#include "render/image/Png.h"
#include "script/Lua.h"
#include "script/Solvane.h"

namespace solvane::fuzz {

namespace {

// A 64 x 48 screen keeps each frame's drawing small; a run's configure hook may change it, and
// PlayGame falls back to 800 x 600 only for a size that is not positive.
constexpr int SCREEN_WIDTH = 64;
constexpr int SCREEN_HEIGHT = 48;
// Upper bound for solvane.LuaMemoryMB: any configured value of zero, below zero or above 64 is
// replaced by 64 before boot.
constexpr int MAX_LUA_MB = 64;
// Lua code that runs longer than this (seconds) is stopped.
constexpr double LUA_TIME_LIMIT_SECONDS = 0.05;

// Starts nothing and shows nothing.
class CQuietHost : public IEngineHost {
public:
    // Messages are dropped; openBrowser returns true without starting a process or touching the
    // child-process list.
    void showMessage(const std::string&, const std::string&) override {}
    bool openBrowser(const std::string&, CChildProcesses&) override { return true; }
};

// Builds an 8 x 8 PNG in memory whose bytes are x * 8 + y * 16 cut to a byte (x = 31, y = 7 gives
// 360, stored as 104); failures in creating or encoding come back as an empty string, since these
// calls return true on failure.
std::string SmallPicture() {
    CSurface surface;
    if (surface.Create(8, 8, ISurface::BITS_32_ALPHA, 0)) return {};
    for (int y = 0; y < 8; ++y) {
        uint8_t* line = surface.GetLine(y);
        // Thirty-two bytes a line: eight pixels of four bytes in BITS_32_ALPHA.
        for (int x = 0; x < 8 * 4; ++x)
            line[x] = static_cast<uint8_t>(x * 8 + y * 16);
    }
    std::vector<uint8_t> bytes;
    CPng png;
    if (png.WriteToMemory(surface, bytes, {})) return {};
    return std::string(bytes.begin(), bytes.end());
}

// Files a scenario can call, jump into or load: a subroutine with two labels, a macro, a
// right-click handler, a Lua module and plain data, with the picture both at the root and under
// image/.
void WriteFixtures() {
    const std::string picture = SmallPicture();
    WriteScratch("game/pic.png", picture);
    WriteScratch("game/image/pic.png", picture);
    WriteScratch("game/sub.iet",
                 "*start\n[var name=\"t.sub\" data=\"$t.sub + 1\"]\n[return]\n*other\nin sub@\n[return]\n");
    WriteScratch("game/macro.iet", "*greet\n[var name=\"t.greeted\" data=\"1\"]\n[return]\n");
    WriteScratch("game/rclick.iet", "*start\n[rclick allow=\"0\"]\n[return]\n");
    WriteScratch("game/lib.lua", "local M = {}\nfunction M.twice(x) return x * 2 end\nreturn M\n");
    WriteScratch("game/data.txt", "plain data\n");
}

// What a game's Lua code could use to reach outside the process: programs, files, native code,
// the process's end.
constexpr const char* kLuaSandbox =
    "os.execute = nil os.exit = nil os.remove = nil os.rename = nil os.tmpname = nil os.getenv = nil "
    "io = nil package.loadlib = nil package.loaders[3] = nil package.loaders[4] = nil";

// Aborting when the sandbox code fails makes the fuzz run crash rather than go on with the removed
// functions still reachable.
void SandboxLua(CSolvane& engine) {
    lua_State* L = engine.lua().state();
    if (luaL_dostring(L, kLuaSandbox) != 0) std::abort();
}

}  // namespace

// The fixtures are written on the first call only; later calls return the same path.
const std::string& GameFolder() {
    static const std::string folder = [] {
        WriteFixtures();
        return ScratchFolder() + "/game";
    }();
    return folder;
}

// Returns false only when the session fails to boot; otherwise it steps up to run.frames frames,
// stops early when a frame returns false, then calls after.
bool PlayGame(const TGameRun& run, const std::function<void(CSolvane&)>& prepare,
              const std::function<void(CSolvane&)>& after) {
    const std::string& game = GameFolder();
    const std::string save = ScratchFolder() + "/save";
    std::error_code ec;
    // Emptied for each run so that saves from an earlier input cannot change this one; errors are
    // ignored through ec.
    std::filesystem::remove_all(save, ec);
    std::filesystem::create_directories(save, ec);

    CDynamicVariables settings;
    Startup::WriteConfigurationDefaults(settings);
    settings.setString("ini.Boot", "main.iet");
    settings.setString("ini.Charset", run.charset);
    settings.setInt("ini.Width", SCREEN_WIDTH);
    settings.setInt("ini.Height", SCREEN_HEIGHT);
    settings.setInt("ini.DebugMode", 1);
    settings.setInt("ini.DebugLevel", 3);
    // The hook runs before the two paths are set, so it cannot move the game or save folders,
    // while the size and charset it sets are read back below.
    if (run.configure) run.configure(settings);
    settings.setString("GameDataPath", game);
    settings.setString("SaveDataPath", save);
    const int luaMegabytes = settings.getInt("solvane.LuaMemoryMB");
    if (luaMegabytes <= 0 || luaMegabytes > MAX_LUA_MB) settings.setInt("solvane.LuaMemoryMB", MAX_LUA_MB);
    DiskPath::SetGameFolder(game);
    // Process-wide state left by an earlier run is reset here: script encoding, root archive,
    // magic paths and pack caches.
    TextEncoding::SetScriptMultibyte(CharsetMultibyte(settings.getString("ini.Charset")));
    CSolvanePackFile::SetRootArchive("");
    CSolvanePackFile::ClearMagicPaths();
    CPackFile::ClearCaches();

    CScriptedInput script;
    std::string error;
    // Input that does not parse becomes an empty script, so the game still runs without input.
    if (script.parse(run.input, error)) script = CScriptedInput();
    CScriptedInputDevice device(script);
    const int width = settings.getInt("ini.Width") > 0 ? settings.getInt("ini.Width") : 800;
    const int height = settings.getInt("ini.Height") > 0 ? settings.getInt("ini.Height") : 600;
    device.setClientSize(width, height);
    CQuietHost host;
    CEngineContext context(settings);
    CStage::COptions options = CStage::COptions::FromSettings(settings);
    options.forceSoftware = true;
    options.tryGpu = false;
    CHeadlessWindow window(width, height);
    CEngineSession session(context);
    session.Open(window, device, options);

    CSolvane::TSettings engineSettings;
    engineSettings.headless = true;
    engineSettings.noNative = true;
    engineSettings.logToStderr = false;
    // The callback runs during boot, before the first frame, so the budget, Lua time limit and
    // sandbox are in place before prepare and before any script runs.
    const bool failed = session.Boot(host, engineSettings, false, [&](CSolvane& engine) {
        // Quiet while fuzzing; SOLVANE_FUZZ_LOG=1 shows what a reproduced input did.
        static const bool show = std::getenv("SOLVANE_FUZZ_LOG") != nullptr;
        engine.setLogSink([](const std::string& line) {
            if (show) std::fwrite(line.data(), 1, line.size(), stderr);
        });
        engine.SetElementBudget(run.elementBudget);
        engine.lua().SetTimeLimit(LUA_TIME_LIMIT_SECONDS);
        SandboxLua(engine);
        if (prepare) prepare(engine);
    });
    if (failed) return false;
    // Each frame feeds the scripted input for its number before stepping; frame 1 runs at time
    // 10500, frame 4 at 12000.
    for (int frame = 1; frame <= run.frames; ++frame) {
        device.beginFrame(static_cast<uint32_t>(frame), session.input());
        // Half a second a frame, so that waits and tweens of a scenario end within the run.
        if (!session.Frame(10000 + static_cast<uint64_t>(frame) * 500, true)) break;
    }
    if (after) after(session.engine());
    // Cleared again so that magic paths from this game do not reach the next input.
    CSolvanePackFile::ClearMagicPaths();
    return true;
}

}  // namespace solvane::fuzz
