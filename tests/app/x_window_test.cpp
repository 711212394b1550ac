// The game in a real X window (a virtual X server whose OpenGL is llvmpipe; drawn by OpenGL or in
// software through the window surface): it opens at the size the game asks for or fitted to the
// desktop, goes fullscreen on Alt+Enter unless the game takes the window button, keeps its ratio or
// letterboxes its picture when resized, maps the pointer back to the logical screen, hands the
// wheel and the arrow keys to the key roles, shows the picture on the screen, draws in software on
// that rasteriser unless told otherwise and then loads no OpenGL, moves the pointer for the
// "mouse" tag, and ends with the story or the close button, also while script holds a frame for
// good.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>

#include "app/AppTestSupport.h"
#include "render/Surface.h"
#include "render/image/Png.h"

namespace solvane {
namespace {

using testsupport::CScratchFolder;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Starts a virtual X server with a screen of $3 (WxH), plays the game with the environment $5
// (assignments, may be empty) and the arguments after $5 there and, once its window is mapped,
// runs the shell steps $4 with the helpers below. Prints what the steps print and the game's exit
// code. The server keeps its screen in "$dir/Xvfb_screen0"
// (an XWD picture), which "shot" copies.
const char* const kDriver = R"SH(
dir=$1; solvane=$2; screen=$3; steps=$4; gameenv=$5; shift 5
Xvfb -displayfd 3 -screen 0 "${screen}x24" -fbdir "$dir" -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null' EXIT
for i in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$dir/display")"
# The test runner may have chosen a video driver without windows for every other test.
export SDL_VIDEODRIVER=x11
# In sanitizer builds the leak checker cannot stop the X client's threads at exit; the engine's own
# leaks are checked by the runs without a window.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# What the engine remembers about this display's OpenGL stays with the test.
export XDG_CACHE_HOME="$dir/cache"
env $gameenv "$solvane" --frames 3600 --save-dir "$dir/save" "$@" 2>"$dir/log" &
game=$!
win=$(timeout 15 xdotool search --sync --onlyvisible --name '^Solvane$' | head -1)
[ -n "$win" ] || { echo "no window"; kill $game; exit 1; }
# Waits until a line of the engine log holds $1.
await() { for i in $(seq 300); do grep -qF -- "$1" "$dir/log" && return; sleep 0.05; done; echo "never logged: $1"; }
geometry() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
# Prints the window's size once it is $1, or what it is after five seconds.
size() { for i in $(seq 100); do [ "$(geometry)" = "$1" ] && break; sleep 0.05; done; echo "size $(geometry)"; }
# Clicks once a second until a line of the log holds $1 (text may still be appearing, which a
# click only completes).
clickuntil() { for i in $(seq 10); do grep -qF -- "$1" "$dir/log" && return; xdotool click 1; sleep 1; done; echo "never logged: $1"; }
# Puts the pointer at $1,$2 in the window and gives it the keyboard.
point() { xdotool windowfocus "$win" mousemove --window "$win" "$1" "$2"; sleep 0.1; }
# Keeps the screen as it is and where the window is on it, as $1.xwd and $1.where, once it has
# stopped changing: a busy machine may leave a sanitizer build's frames late, and late frames are
# not drawn for up to a second.
shot() {
  sleep 1; last=""
  for i in $(seq 12); do
    now=$(cksum <"$dir/Xvfb_screen0"); [ "$now" = "$last" ] && break; last=$now; sleep 0.6
  done
  cp "$dir/Xvfb_screen0" "$dir/$1.xwd"; xdotool getwindowgeometry --shell "$win" >"$dir/$1.where"
}
# What the window's close button sends.
closewindow() { python3 -c '
import ctypes as c, sys
x = c.CDLL("libX11.so.6")
x.XOpenDisplay.restype = c.c_void_p
x.XOpenDisplay.argtypes = [c.c_char_p]
x.XInternAtom.restype = c.c_ulong
x.XInternAtom.argtypes = [c.c_void_p, c.c_char_p, c.c_int]
x.XSendEvent.argtypes = [c.c_void_p, c.c_ulong, c.c_int, c.c_long, c.c_void_p]
x.XCloseDisplay.argtypes = [c.c_void_p]
class Message(c.Structure):
    _fields_ = [("type", c.c_int), ("serial", c.c_ulong), ("send_event", c.c_int),
                ("display", c.c_void_p), ("window", c.c_ulong), ("message_type", c.c_ulong),
                ("format", c.c_int), ("data", c.c_long * 5), ("pad", c.c_long * 12)]
d = x.XOpenDisplay(None)
w = int(sys.argv[1])
m = Message(33, 0, 1, d, w, x.XInternAtom(d, b"WM_PROTOCOLS", 0), 32)
m.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, w, 0, 0, c.byref(m))
x.XCloseDisplay(d)
' "$win"; }
sleep 0.3
eval "$steps"
wait $game
echo "exit $?"
)SH";

bool HaveXTools() {
    return access("/usr/bin/Xvfb", X_OK) == 0 && access("/usr/bin/xdotool", X_OK) == 0;
}

test::TProgramResult RunInX(const CScratchFolder& tmp, const std::string& screen, const std::string& steps,
                            std::vector<std::string> arguments, const std::string& gameEnvironment = "") {
    std::vector<std::string> args = {
        "-c", kDriver, "driver", tmp.path(), test::BuiltProgram("solvane"), screen, steps, gameEnvironment};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return test::RunProgram("/bin/sh", args);
}

uint32_t BigEndian(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// The window's part of a kept screen ("shot" above) as a BITS_32 surface; true on failure.
[[nodiscard]] bool ReadWindowShot(const CScratchFolder& tmp, const std::string& name, CSurface& out) {
    const std::string xwd = ReadFile(tmp / (name + ".xwd"));
    std::map<std::string, int> where;
    std::istringstream lines(ReadFile(tmp / (name + ".where")));
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) where[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    }
    if (xwd.size() < 100 || where["WIDTH"] < 1 || where["HEIGHT"] < 1) return true;
    // The header's fields are 32-bit big-endian numbers; the pixels follow the colour map.
    const uint32_t headerSize = BigEndian(xwd, 0), screenWidth = BigEndian(xwd, 16),
                   screenHeight = BigEndian(xwd, 20), lsbFirst = BigEndian(xwd, 28) == 0,
                   bitsPerPixel = BigEndian(xwd, 44), bytesPerLine = BigEndian(xwd, 48),
                   colours = BigEndian(xwd, 76);
    const size_t pixels = size_t(headerSize) + size_t(colours) * 12;
    const int x0 = where["X"], y0 = where["Y"], w = where["WIDTH"], h = where["HEIGHT"];
    if (bitsPerPixel != 32 || !lsbFirst || x0 < 0 || y0 < 0 || uint32_t(x0 + w) > screenWidth ||
        uint32_t(y0 + h) > screenHeight || xwd.size() < pixels + size_t(bytesPerLine) * screenHeight)
        return true;
    if (out.Create(w, h, ISurface::BITS_32, 0)) return true;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = out.GetLine(y);
        const char* from = xwd.data() + pixels + size_t(y0 + y) * bytesPerLine + size_t(x0) * 4;
        for (int x = 0; x < w * 4; x += 4) {
            row[x] = uint8_t(from[x]);  // B, G, R as the screen keeps them (red mask 0xFF0000)
            row[x + 1] = uint8_t(from[x + 1]);
            row[x + 2] = uint8_t(from[x + 2]);
            row[x + 3] = 0xFF;
        }
    }
    return false;
}

uint32_t Rgb(CSurface& s, int x, int y) {
    return s.GetPixel({x, y}) & 0xFFFFFF;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

const char* const kClickGame =
    "[lyc id=bg width=320 height=240 color=336699]\n"
    "[flip]\n"
    "[debugprint level=1 data=waiting]\n"
    "[wait input=1 time=100000]\n"
    "[debugprint level=1 data=clicked]\n"
    "[exit]\n";

TEST(XWindow, OpensAtTheGameSizeDrawnByOpenGlOrInSoftwareAndAnswersAClick) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* environment;
        const char* logged;
    } cases[] = {
        {"OpenGL", {"--renderer", "opengl"}, "", "renderer: OpenGL ("},
        // Mesa then offers no 3.3 core context: the software renderer draws into a window of the
        // same size.
        {"no OpenGL 3.3",
         {},
         "MESA_GL_VERSION_OVERRIDE=3.0",
         "OpenGL is not available (no OpenGL 3.3 core context: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFolder tmp;
        WriteFile(tmp / "game/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
        WriteFile(tmp / "game/main.iet", kClickGame);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--log-level", "3", tmp / "game"});
        const test::TProgramResult r =
            RunInX(tmp, "1024x768", "size 320x240; await waiting; shot first; point 40 30; xdotool click 1",
                   arguments, c.environment);
        EXPECT_EQ(r.out, "size 320x240\nexit 0\n") << r.err;
        const std::string log = ReadFile(tmp / "log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("main.iet(5): clicked\n"), std::string::npos) << log;
        CSurface shot;
        ASSERT_FALSE(ReadWindowShot(tmp, "first", shot));
        EXPECT_TRUE(Near(Rgb(shot, 160, 120), 0x336699, 0)) << std::hex << Rgb(shot, 160, 120);
    }
}

TEST(XWindow, AltEnterTogglesFullscreenUnlessTheGameTakesTheButton) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        bool handler;
        const char* fullscreenSize;
        const char* log;
    } cases[] = {
        {"OpenGL",
         {"--renderer", "opengl"},
         false,
         "1024x768",
         "main.iet(4): waiting\nmain.iet(6): clicked\n"},
        {"the game's handler",
         {"--renderer", "opengl"},
         true,
         "320x240",
         "main.iet(4): waiting\nmain.iet(9): button 1\nmain.iet(9): button 1\nmain.iet(11): handled\n"},
        // The software picture is scaled to the screen as well.
        {"software",
         {"--renderer", "software"},
         false,
         "1024x768",
         "main.iet(4): waiting\nmain.iet(6): clicked\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFolder tmp;
        WriteFile(tmp / "game/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
        WriteFile(tmp / "game/main.iet",
                  std::string(c.handler ? "[setonwindowbutton label=button]\n" : "\n") +
                      "[lyc id=bg width=320 height=240 color=336699]\n"
                      "[flip]\n"
                      "[debugprint level=1 data=waiting]\n"
                      "[wait input=1 time=100000]\n"
                      "[debugprint level=1 data=clicked]\n"
                      "[exit]\n"
                      "*button\n"
                      "[debugprint level=1 data=\"$'button ' + s.status.windowbutton\"]\n"
                      "[wait input=1 time=100000]\n"
                      "[debugprint level=1 data=handled]\n"
                      "[exit]\n");
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--log-level", "1", tmp / "game"});
        const test::TProgramResult r = RunInX(
            tmp, "1024x768",
            std::string("await waiting; point 10 10; xdotool key alt+Return; size ") + c.fullscreenSize +
                "; sleep 0.2; xdotool key alt+Return; size 320x240; point 40 30; xdotool click 1",
            arguments);
        EXPECT_EQ(r.out, std::string("size ") + c.fullscreenSize + "\nsize 320x240\nexit 0\n") << r.err;
        EXPECT_EQ(ReadFile(tmp / "log"), c.log);
    }
}

// The virtual X server's OpenGL is llvmpipe, slower than the software renderer: a window draws in
// software and says why, and a second start on the same server knows it without asking OpenGL
// again. The command line or RENDERER of [SOLVANE] still has OpenGL draw.
TEST(XWindow, OnASoftwareRasteriserTheWindowDrawsInSoftwareUnlessToldOtherwise) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        const char* ownSection;
        const char* logged;
        const char* loggedAgain;  // by a second start while the first runs, "" for none
    } cases[] = {
        {"default",
         {},
         "",
         "renderer: software (OpenGL is drawn by llvmpipe",
         "a software rasteriser, as an earlier start found; --renderer opengl or RENDERER=opengl in "
         "[SOLVANE] uses it anyway)"},
        {"--renderer opengl", {"--renderer", "opengl"}, "", "renderer: OpenGL (llvmpipe", ""},
        {"RENDERER=opengl", {}, "[SOLVANE]\nRENDERER=opengl\n", "renderer: OpenGL (llvmpipe", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFolder tmp;
        WriteFile(tmp / "game/system.ini",
                  std::string("[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n") + c.ownSection);
        WriteFile(tmp / "game/main.iet", kClickGame);
        const std::string again =
            *c.loggedAgain ? "\"$solvane\" --frames 2 --log-level 3 --save-dir \"$dir/save2\" \"$dir/game\" "
                             "2>\"$dir/log2\"; "
                           : "";
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--log-level", "3", tmp / "game"});
        const test::TProgramResult r =
            RunInX(tmp, "1024x768", "await waiting; " + again + "point 40 30; xdotool click 1", arguments);
        EXPECT_EQ(r.out, "exit 0\n") << r.err;
        const std::string log = ReadFile(tmp / "log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("main.iet(5): clicked\n"), std::string::npos) << log;
        if (*c.loggedAgain) {
            const std::string log2 = ReadFile(tmp / "log2");
            EXPECT_NE(log2.find(c.loggedAgain), std::string::npos) << log2;
        }
    }
}

// A 320 x 240 screen with a button at (200, 100), 40 x 40 pixels, that ends the game when clicked.
void WriteButtonGame(const CScratchFolder& tmp, const char* windowSettings) {
    WriteFile(tmp / "game/system.ini",
              std::string("[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n") + windowSettings);
    WriteFile(tmp / "game/main.iet",
              "[lyc id=bg width=320 height=240 color=336699]\n"
              "[lyc id=button width=40 height=40 color=ffcc00]\n"
              "[lyprop id=button left=200 top=100]\n"
              "[lyevent id=button type=click mode=init label=hit]\n"
              "[flip]\n"
              "[debugprint level=1 data=ready]\n"
              "[stop]\n"
              "*hit\n"
              "[debugprint level=1 data=hit]\n"
              "[exit]\n");
}

TEST(XWindow, AResizedWindowKeepsItsRatioOrLetterboxesAndMapsThePointer) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    struct TSample {
        int x, y;
        uint32_t rgb;
    };
    const struct {
        const char* name;
        const char* settings;
        const char* steps;
        const char* out;
        int width, height;
        std::vector<TSample> samples;
    } cases[] = {
        // Only the width was asked to grow by half as much again as the height: the width leads,
        // and the screen is shown twice as large without bars.
        {"fixed ratio",
         "RESIZABLE=1\nFIXED_ASPECT_RATIO=1\n",
         "xdotool windowsize $win 640 300; size 640x480; shot resized; point 440 240; xdotool click 1",
         "size 640x480\nexit 0\n",
         640,
         480,
         {{4, 4, 0x336699}, {440, 240, 0xFFCC00}, {630, 470, 0x336699}}},
        // 640 x 360 shows the screen at 1.5 times with bars of 80 pixels left and right. A click
        // where the button is on the unscaled screen misses; one where it is shown hits.
        {"free ratio",
         "RESIZABLE=1\n",
         "xdotool windowsize $win 640 360; size 640x360; shot resized; point 220 120; xdotool click 1; "
         "sleep 0.5; grep -c hit $dir/log; point 410 180; xdotool click 1",
         "size 640x360\n0\nexit 0\n",
         640,
         360,
         {{4, 180, 0},
          {76, 10, 0},
          {84, 10, 0x336699},
          {555, 350, 0x336699},
          {563, 350, 0},
          {636, 180, 0},
          {382, 152, 0xFFCC00},
          {437, 207, 0xFFCC00},
          {376, 180, 0x336699},
          {443, 180, 0x336699}}},
    };
    // Each drawn by OpenGL and in software, which scales its picture as it presents it.
    for (const auto& c : cases)
        for (const char* renderer : {"opengl", "software"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + renderer);
            CScratchFolder tmp;
            WriteButtonGame(tmp, c.settings);
            const test::TProgramResult r = RunInX(tmp, "1024x768", std::string("await ready; ") + c.steps,
                                                  {"--renderer", renderer, "--log-level", "1", tmp / "game"});
            EXPECT_EQ(r.out, c.out) << r.err;
            EXPECT_EQ(ReadFile(tmp / "log"), "main.iet(6): ready\nmain.iet(9): hit\n");
            CSurface shot;
            ASSERT_FALSE(ReadWindowShot(tmp, "resized", shot));
            ASSERT_EQ(shot.GetWidth(), c.width);
            ASSERT_EQ(shot.GetHeight(), c.height);
            // Bars are black; the scaled picture's filter may lose a step or three of a colour (see
            // the layout test of the renderer).
            for (const TSample& p : c.samples)
                EXPECT_TRUE(Near(Rgb(shot, p.x, p.y), p.rgb, p.rgb == 0 ? 0 : 3))
                    << "(" << p.x << ", " << p.y << "): " << std::hex << Rgb(shot, p.x, p.y) << " instead of "
                    << p.rgb;
        }
}

// A game larger than the desktop opens fitted to it, keeping its ratio, with either renderer: the
// picture is shown smaller and a click lands where the button is shown.
TEST(XWindow, AGameLargerThanTheDesktopOpensFittedToIt) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    for (const char* renderer : {"opengl", "software"}) {
        SCOPED_TRACE(renderer);
        CScratchFolder tmp;
        WriteFile(tmp / "game/system.ini", "[WINDOWS]\nWIDTH=1600\nHEIGHT=1200\nCHARSET=utf-8\n");
        WriteFile(tmp / "game/main.iet",
                  "[lyc id=bg width=1600 height=1200 color=336699]\n"
                  "[lyc id=button width=200 height=200 color=ffcc00]\n"
                  "[lyprop id=button left=1000 top=600]\n"
                  "[lyevent id=button type=click mode=init label=hit]\n"
                  "[flip]\n"
                  "[debugprint level=1 data=ready]\n"
                  "[stop]\n"
                  "*hit\n"
                  "[debugprint level=1 data=hit]\n"
                  "[exit]\n");
        // 1024 x 768 less a title bar of 32: 981 x 736, a scale of 0.6133; the button is shown at
        // 613..736 across and 368..490 down.
        const test::TProgramResult r =
            RunInX(tmp, "1024x768", "await ready; size 981x736; shot fitted; point 675 430; xdotool click 1",
                   {"--renderer", renderer, "--log-level", "1", tmp / "game"});
        EXPECT_EQ(r.out, "size 981x736\nexit 0\n") << r.err;
        EXPECT_EQ(ReadFile(tmp / "log"), "main.iet(6): ready\nmain.iet(9): hit\n");
        CSurface shot;
        ASSERT_FALSE(ReadWindowShot(tmp, "fitted", shot));
        EXPECT_TRUE(Near(Rgb(shot, 100, 100), 0x336699, 3)) << std::hex << Rgb(shot, 100, 100);
        EXPECT_TRUE(Near(Rgb(shot, 675, 430), 0xFFCC00, 3)) << std::hex << Rgb(shot, 675, 430);
    }
}

// A window drawn in software loads no OpenGL driver; one drawn by OpenGL does, which shows that the
// libraries looked for are the ones a driver brings.
TEST(XWindow, ASoftwareWindowLoadsNoOpenGl) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    for (const char* renderer : {"software", "opengl"}) {
        SCOPED_TRACE(renderer);
        CScratchFolder tmp;
        WriteFile(tmp / "game/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
        WriteFile(tmp / "game/main.iet", kClickGame);
        const test::TProgramResult r =
            RunInX(tmp, "1024x768",
                   "await waiting; sleep 0.3; grep -c -E '/dri/|libGL|libEGL|libgallium' /proc/$game/maps; "
                   "point 40 30; xdotool click 1",
                   {"--renderer", renderer, "--log-level", "1", tmp / "game"});
        const bool software = std::string(renderer) == "software";
        if (software)
            EXPECT_EQ(r.out, "0\nexit 0\n") << r.err;
        else
            EXPECT_TRUE(r.out.rfind("0\n", 0) != 0 && r.out.find("exit 0\n") != std::string::npos) << r.out;
    }
}

// The "mouse" tag moves the real pointer to a logical point, through the view: on a window shown
// twice as large the point lands at twice its place.
TEST(XWindow, TheMouseTagMovesThePointerWhereThePointIsShown) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    CScratchFolder tmp;
    WriteFile(tmp / "game/system.ini",
              "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\nRESIZABLE=1\nFIXED_ASPECT_RATIO=1\n");
    WriteFile(tmp / "game/main.iet",
              "[lyc id=bg width=320 height=240 color=336699]\n"
              "[flip]\n"
              "[debugprint level=1 data=ready]\n"
              "[wait input=1 time=100000]\n"
              "[mouse left=100 top=50]\n"
              "[debugprint level=1 data=moved]\n"
              "[wait input=1 time=100000]\n"
              "[exit]\n");
    const test::TProgramResult r = RunInX(
        tmp, "1024x768",
        "await ready; xdotool windowsize $win 640 480; size 640x480; point 10 10; xdotool click 1; "
        "await moved; sleep 0.2; eval $(xdotool getwindowgeometry --shell $win); wx=$X; wy=$Y; "
        "eval $(xdotool getmouselocation --shell); echo \"at $((X - wx)),$((Y - wy))\"; xdotool click 1",
        {"--log-level", "1", tmp / "game"});
    EXPECT_EQ(r.out, "size 640x480\nat 200,100\nexit 0\n") << r.err;
}

TEST(XWindow, TheWheelAndTheArrowKeysReachTheirRoles) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    CScratchFolder tmp;
    WriteFile(tmp / "game/system.ini", "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n");
    // The wheel turned down passes a click wait by default; then the arrows and the wheel turned
    // up are made to.
    WriteFile(tmp / "game/main.iet",
              "[lyc id=bg width=320 height=240 color=336699]\n"
              "[flip]\n"
              "[debugprint level=1 data=wheel-down]\n"
              "[wait input=1 time=100000]\n"
              "[keyconfig role=0 keys=\"38,40,136\"]\n"
              "[debugprint level=1 data=up-arrow]\n"
              "[wait input=1 time=100000]\n"
              "[debugprint level=1 data=down-arrow]\n"
              "[wait input=1 time=100000]\n"
              "[debugprint level=1 data=wheel-up]\n"
              "[wait input=1 time=100000]\n"
              "[debugprint level=1 data=done]\n"
              "[exit]\n");
    const test::TProgramResult r =
        RunInX(tmp, "1024x768",
               "point 40 30; await wheel-down; xdotool click 5; "
               "await up-arrow; xdotool key Up; await down-arrow; xdotool key Down; "
               "await wheel-up; xdotool click 4",
               {"--log-level", "1", tmp / "game"});
    EXPECT_EQ(r.out, "exit 0\n") << r.err;
    EXPECT_EQ(ReadFile(tmp / "log"),
              "main.iet(3): wheel-down\nmain.iet(6): up-arrow\nmain.iet(8): down-arrow\n"
              "main.iet(10): wheel-up\nmain.iet(12): done\n");
}

TEST(XWindow, TheDemoOpensShowsItsPictureAndClosesByItsButton) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 (to press the close button) is missing";
    CScratchFolder tmp;
    const std::string demo = std::string(SOLVANE_SOURCE_DIR) + "/games/demo";
    // The picture the demo shows while it waits for the star to be clicked, drawn headless.
    const test::TProgramResult reference =
        test::RunProgram(test::BuiltProgram("solvane"),
                         {"--headless", "--frames", "379", "--input", demo + "/demo.input", "--save-dir",
                          tmp / "reference-save", "--screenshot", tmp / "reference.png", demo});
    ASSERT_EQ(reference.exitCode, 0) << reference.err;
    // Clicks pass the welcome text, the second round's wait and the last text.
    const test::TProgramResult r = RunInX(tmp, "1600x900",
                                          "size 1280x720; point 640 360; clickuntil 'hello, round 1'; "
                                          "await 'waits for a click'; clickuntil 'hello, round 3'; "
                                          "await 'finale reached'; clickuntil 'click the star'; "
                                          "shot demo; closewindow",
                                          {"--log-level", "1", demo});
    EXPECT_EQ(r.out, "size 1280x720\nexit 0\n") << r.err << ReadFile(tmp / "log");
    CSurface shot, expected;
    ASSERT_FALSE(ReadWindowShot(tmp, "demo", shot));
    const std::string png = ReadFile(tmp / "reference.png");
    CPng decoder;
    ASSERT_FALSE(decoder.LoadFromMemory(expected, reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    ASSERT_EQ(shot.GetWidth(), expected.GetWidth());
    ASSERT_EQ(shot.GetHeight(), expected.GetHeight());
    int64_t dark = 0, different = 0;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x) {
            dark += Near(Rgb(shot, x, y), 0, 16);
            different += !Near(Rgb(shot, x, y), Rgb(expected, x, y), 8);
        }
    const int64_t all = int64_t(shot.GetWidth()) * shot.GetHeight();
    EXPECT_LT(dark, all / 10) << "the window is mostly black";
    EXPECT_LT(different, all / 100) << "pixels unlike the headless picture";
}

TEST(XWindow, TheCloseButtonEndsAFrameThatScriptHoldsForGood) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "python3 (to press the close button) is missing";
    const struct {
        const char* name;
        const char* script;
        const char* closedIn;
    } cases[] = {
        {"elements", "[debugprint level=1 data=looping]\n*top\n[jump label=top]\n",
         "main.iet(3): [jump label=\"top\"]"},
        {"Lua",
         "[lua]function spin(self) while true do end end[/lua]\n[debugprint level=1 data=looping]\n"
         "[calllua function=spin]\n",
         "main.iet(3): [calllua function=\"spin\"], in Lua [string \"function spin(self) while true do end "
         "end\"]:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchFolder tmp;
        // A window has no time limit: the script still runs well past it when the button is pressed.
        WriteFile(tmp / "game/system.ini",
                  "[WINDOWS]\nWIDTH=320\nHEIGHT=240\nCHARSET=utf-8\n[SOLVANE]\nSCRIPT_WARN_SECONDS=0.2\n"
                  "SCRIPT_POLL_SECONDS=0.05\nSCRIPT_LIMIT_SECONDS=0.3\nLUA_LIMIT_SECONDS=60\n");
        WriteFile(tmp / "game/main.iet", c.script);
        const test::TProgramResult r =
            RunInX(tmp, "1024x768",
                   // A game that does not end after the close would otherwise hold the test.
                   "await 'script has run for'; sleep 0.5; closewindow; "
                   "for i in $(seq 100); do kill -0 $game 2>/dev/null || break; sleep 0.1; done; "
                   "kill -0 $game 2>/dev/null && { echo 'still running'; kill -9 $game; }",
                   {"--renderer", "software", "--log-level", "2", tmp / "game"});
        const std::string log = ReadFile(tmp / "log");
        EXPECT_EQ(r.out, "exit 0\n") << r.err << log;
        EXPECT_NE(log.find(std::string("the window was closed while script ran: ") + c.closedIn + "\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("the run ends"), std::string::npos) << log;
    }
}

// A zero size in system.ini makes the window as large as the desktop (less the title bar the
// window allows for), and the logical screen takes the window's size, so nothing is scaled.
TEST(XWindow, AZeroSizeOpensAsLargeAsTheDesktop) {
    if (!HaveXTools()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
    CScratchFolder tmp;
    WriteFile(tmp / "game/system.ini", "[WINDOWS]\nWIDTH=0\nHEIGHT=0\nCHARSET=utf-8\n");
    WriteFile(tmp / "game/main.iet",
              "[lyc id=button width=100 height=100 color=ffcc00]\n"
              "[lyprop id=button left=900 top=600]\n"
              "[lyevent id=button type=click mode=init label=hit]\n"
              "[flip]\n"
              "[debugprint level=1 data=ready]\n"
              "[stop]\n"
              "*hit\n"
              "[debugprint level=1 data=hit]\n"
              "[exit]\n");
    const test::TProgramResult r =
        RunInX(tmp, "1024x768", "await ready; size 1024x736; point 950 650; xdotool click 1",
               {"--renderer", "software", "--log-level", "1", tmp / "game"});
    EXPECT_EQ(r.out, "size 1024x736\nexit 0\n") << r.err;
    EXPECT_EQ(ReadFile(tmp / "log"), "main.iet(5): ready\nmain.iet(8): hit\n");
}

}  // namespace
}  // namespace solvane
