// Executing a tight script loop (a counter with "var", "if" and the loop tags: four elements per
// round, 250,000 rounds = 1,000,000 elements) against Lua 5.1 running the same loop in this process.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <filesystem>
#include <fstream>

#include "base/DynamicVariables.h"
#include "file/DiskPath.h"
#include "file/TextEncoding.h"
#include "input/ScriptedInput.h"
#include "input/SolvaneInput.h"
#include "script/Solvane.h"

namespace {

using namespace solvane;
namespace fs = std::filesystem;

constexpr int ROUNDS = 250000;

fs::path MakeGame() {
    const fs::path dir = fs::temp_directory_path() / "solvane-bench-interpreter";
    fs::create_directories(dir);
    std::ofstream(dir / "main.iet") << "[var name=\"t.i\" data=\"0\"]\n"
                                       "[loop estimate=\"$t.i < "
                                    << ROUNDS
                                    << "\"]\n"
                                       "[var name=\"t.i\" data=\"$t.i + 1\"]\n"
                                       "[if estimate=\"$t.i % 2 == 0\"]\n"
                                       "[/if]\n"
                                       "[/loop]\n";
    return dir;
}

void BM_ScriptLoopMillionElements(benchmark::State& state) {
    const fs::path dir = MakeGame();
    CDynamicVariables dv;
    dv.setString("GameDataPath", dir.string());
    DiskPath::SetGameFolder(dir.string());
    TextEncoding::SetScriptMultibyte(MULTIBYTE::UTF_8);
    dv.setString("SaveDataPath", dir.string());
    dv.setString("ini.Boot", "main.iet");
    dv.setString("ini.Charset", "utf-8");
    dv.setInt("ini.DebugMode", 0);
    for (auto _ : state) {
        CScriptedInputDevice device;
        CSolvaneInput input(device);
        IEngineHost host;
        CEngineContext context(dv);
        context.input = &input;
        CSolvane engine(host, input, context, CSolvane::TSettings{});
        if (engine.reset(false)) {
            state.SkipWithError("boot failed");
            return;
        }
        engine.onFrame(10000);  // no wait in the script: the whole loop runs in this frame
        if (engine.variables().getInteger("t.i") != ROUNDS) {
            state.SkipWithError("loop did not finish");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * ROUNDS * 4);
}
BENCHMARK(BM_ScriptLoopMillionElements)->Unit(benchmark::kMillisecond);

// Baseline: the same counter in Lua, in a global table as the script's "t." names are.
void BM_ScriptLoopBaselineLua(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string code =
        "t = {i = 0}\n"
        "while t.i < " +
        std::to_string(ROUNDS) +
        " do\n"
        "  t.i = t.i + 1\n"
        "  if t.i % 2 == 0 then end\n"
        "end\n";
    for (auto _ : state) {
        if (luaL_dostring(L, code.c_str()) != 0) {
            state.SkipWithError("lua failed");
            break;
        }
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * ROUNDS * 4);
}
BENCHMARK(BM_ScriptLoopBaselineLua)->Unit(benchmark::kMillisecond);

}  // namespace
