// What the time limit's count hook costs Lua code: a loop run through the engine's Lua state (hook
// on) against the same loop in a plain Lua state (no hook), the two measured in turn in each
// iteration; ratio = hooked / plain. Argument 0: the interpreter benchmark's loop over a table
// field; 1: a loop over a local number, the cheapest instructions there are and so the worst case.
// vm_ratio is a plain state with a count hook that does nothing against one without: what Lua's own
// instruction counting costs, whatever the hook does when it is called.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <string>

#include "BenchTiming.h"
#include "base/DynamicVariables.h"
#include "input/ScriptedInput.h"
#include "input/SolvaneInput.h"
#include "script/Lua.h"
#include "script/Solvane.h"

namespace {

using namespace solvane;

constexpr int ROUNDS = 1000000;

void NoHook(lua_State*, lua_Debug*) {}

void BM_LuaLoopCountHook(benchmark::State& state) {
    const std::string rounds = std::to_string(ROUNDS);
    const std::string code = state.range(0) == 0 ? "t = {i = 0}\n"
                                                   "while t.i < " +
                                                       rounds +
                                                       " do\n"
                                                       "  t.i = t.i + 1\n"
                                                       "  if t.i % 2 == 0 then end\n"
                                                       "end\n"
                                                 : "local n = 0\n"
                                                   "for i = 1, " +
                                                       rounds + " do n = n + i end\n";
    CDynamicVariables dv;
    dv.setInt("ini.DebugMode", 0);
    CScriptedInputDevice device;
    CSolvaneInput input(device);
    IEngineHost host;
    CEngineContext context(dv);
    context.input = &input;
    CSolvane engine(host, input, context, CSolvane::TSettings{});
    CLua& lua = engine.lua();
    lua_State* plain = luaL_newstate();
    luaL_openlibs(plain);
    lua_State* counted = luaL_newstate();
    luaL_openlibs(counted);
    lua_sethook(counted, NoHook, LUA_MASKCOUNT, CLua::HOOK_COUNT);

    double hookedSeconds = 0;
    double plainSeconds = 0;
    double countedSeconds = 0;
    for (auto _ : state) {
        bool failed = false;
        plainSeconds += bench::SecondsOf([&] { failed = luaL_dostring(plain, code.c_str()) != 0; });
        countedSeconds +=
            bench::SecondsOf([&] { failed = luaL_dostring(counted, code.c_str()) != 0 || failed; });
        const double hooked = bench::SecondsOf([&] { failed = lua.runChunk(code) || failed; });
        hookedSeconds += hooked;
        state.SetIterationTime(hooked);
        if (failed) {
            state.SkipWithError("the loop failed");
            break;
        }
    }
    lua_close(plain);
    lua_close(counted);
    const double n = static_cast<double>(state.iterations());
    state.counters["hooked_ms"] = hookedSeconds / n * 1e3;
    state.counters["plain_ms"] = plainSeconds / n * 1e3;
    state.counters["ratio"] = plainSeconds > 0 ? hookedSeconds / plainSeconds : 0;
    state.counters["vm_ratio"] = plainSeconds > 0 ? countedSeconds / plainSeconds : 0;
    state.SetItemsProcessed(state.iterations() * ROUNDS);
}
BENCHMARK(BM_LuaLoopCountHook)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
