// Reads arbitrary bytes as "tag.ini", the table that turns line tags into elements: parses scripts
// full of line tags against it in both encodings, then plays one of them with the table in the
// game folder, so that whatever attributes the table gives reach the tag handlers.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "script/SolvaneParser.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

// Line tags with one to three arguments, in and around the structures the parser compiles into
// jumps, and the inserts that the directives add.
const char* const kScript =
    "[&linetag allow=1 prefix=#]\n"
    "[&autoinsert target=lineend command=\"[l]\"]\n"
    "#var t.x 5\n"
    "#lyc a pic.png\n"
    "#lyprop a 10 20\n"
    "#if $t.x==5\n"
    "#var t.y 1\n"
    "#elseif 1\n"
    "#else\n"
    "#/if\n"
    "#loop $t.x>0\n"
    "#var t.x $t.x-1\n"
    "#/loop\n"
    "#call sub.iet *start\n"
    "#wait 10\n"
    "*end\n"
    "text line@\n"
    "#jump main.iet *done\n"
    "*done\n"
    "#lua return 1\n"
    "#stop\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::GameFolder();
        fuzz::WriteScratch("game/main.iet", kScript);
        return true;
    }();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (MULTIBYTE mode : {MULTIBYTE::UTF_8, MULTIBYTE::SHIFT_JIS}) {
        const auto table = CSolvaneParser::ParseTagIni(text, mode);
        Check(table != nullptr);
        CSolvaneParser parser(table);
        parser.parse(kScript, mode);
        fuzz::CheckJumpTargets(parser.script());
    }
    fuzz::WriteScratch("game/tag.ini", text);
    fuzz::TGameRun run;
    run.frames = 4;
    run.elementBudget = 2000;
    (void)fuzz::PlayGame(run);
    return 0;
}
