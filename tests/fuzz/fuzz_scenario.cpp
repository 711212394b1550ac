// Plays arbitrary bytes as a game's boot script, headless on a small software screen with clicks,
// keys and the wheel scripted over a few frames, so that the parser, the interpreter, every tag
// handler and the Lua bridge see fuzzed scenarios. The run is bounded in elements and in Lua time.
//
// Byte 0: bit 0 plays the scenario in Shift_JIS instead of UTF-8, bit 1 puts the compiled form's
// header before the rest (so that damaged compiled scripts, with jumps anywhere, are played too);
// the rest is the script.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    solvane::fuzz::GameFolder();
    std::string script(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 2) script.insert(0, std::string("SSB\0\0", 5));
    solvane::fuzz::WriteScratch("game/main.iet", script);
    solvane::fuzz::TGameRun run;
    run.charset = (data[0] & 1) ? "Shift_JIS" : "utf-8";
    run.frames = 8;
    run.elementBudget = 4000;
    run.input =
        "2 click 20 20\n3 rclick 20 20\n4 key Escape\n5 press 10 10\n6 move 30 30\n6 release 30 30\n"
        "7 wheel +1\n7 key Enter\n8 click 5 40\n";
    (void)solvane::fuzz::PlayGame(run);
    return 0;
}
