// The game in a real X window (a virtual X server): it opens at the size the game asks for, and a
// click sent through the X server passes its click wait so that the game ends by itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include "app/AppTestSupport.h"

namespace solvane {
namespace {

using testsupport::CScratchFolder;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Starts a virtual X server on a free display, plays the game there, clicks into its window once
// it is mapped and reports the window's size and the game's exit code.
const char* const kDriver = R"SH(
dir=$1; solvane=$2
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
for i in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dir/display")"
# The test runner may have chosen a video driver without windows for every other test.
export SDL_VIDEODRIVER=x11
# In sanitizer builds the leak checker cannot stop the X client's threads at exit; the engine's own
# leaks are checked by the runs without a window.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$solvane" --frames 1800 --log-level 1 --save-dir "$dir/save" "$dir/game" 2>"$dir/log" &
game=$!
win=$(timeout 15 xdotool search --sync --name '^Solvane$' | head -1)
[ -n "$win" ] || { echo "no window"; kill $game; exit 1; }
xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: /size /p'
sleep 0.3
xdotool mousemove --window "$win" 40 30 click 1
wait $game
echo "exit $?"
)SH";

TEST(XWindow, OpensAtTheGameSizeAndAnswersAClick) {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "Xvfb and xdotool are not installed";
    CScratchFolder tmp;
    WriteFile(tmp / "game/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
    WriteFile(tmp / "game/main.iet",
              "[lyc id=bg width=320 height=240 color=336699]\n"
              "[flip]\n"
              "[debugprint level=1 data=waiting]\n"
              "[wait input=1 time=100000]\n"
              "[debugprint level=1 data=clicked]\n"
              "[exit]\n");
    const test::TProgramResult r =
        test::RunProgram("/bin/sh", {"-c", kDriver, "driver", tmp.path(), test::BuiltProgram("solvane")});
    EXPECT_EQ(r.out, "size 320x240\nexit 0\n") << r.err;
    EXPECT_EQ(ReadFile(tmp / "log"), "main.iet(3): waiting\nmain.iet(5): clicked\n");
}

}  // namespace
}  // namespace solvane
