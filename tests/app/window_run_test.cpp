// A game played in a real window, on SDL's off-screen video driver: paced frames, the input file
// played into the window's engine, the screenshot of the window's last frame.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "render/Surface.h"
#include "render/image/Png.h"

namespace solvane {
namespace {

using testsupport::CRunResult;
using testsupport::CScratchFolder;
using testsupport::RunSolvane;
using testsupport::WriteFile;

TEST(WindowRun, PlaysTheGameInAWindowAndEndsWithIt) {
    CScratchFolder tmp;
    WriteFile(tmp / "game/system.ini",
              "[WINDOWS]\nWIDTH=64\nHEIGHT=48\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    WriteFile(tmp / "game/main.iet",
              "[lyc id=bg width=64 height=48 color=3366cc]\n"
              "[flip]\n"
              "[debugprint level=1 data=waiting]\n"
              "[wait input=1 time=100000]\n"
              "[debugprint level=1 data=clicked]\n"
              "[exit]\n");
    WriteFile(tmp / "input.txt", "10 click 5 5\n");
    // A display name only has to exist: the off-screen driver opens no connection.
    const std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", tmp / "home"},           {"XDG_DATA_HOME", tmp / "xdg"},
        {"DISPLAY", ":0"},         {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}};
    const CRunResult r = RunSolvane({"--save-dir", tmp / "save", "--frames", "120", "--input",
                                     tmp / "input.txt", "--screenshot", tmp / "shot.png", tmp / "game"},
                                    env, tmp.path());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "main.iet(3): waiting\nmain.iet(5): clicked\n");
    const std::string bytes = testsupport::ReadFile(tmp / "shot.png");
    CSurface shot;
    CPng png;
    ASSERT_FALSE(png.LoadFromMemory(shot, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        << "the window's last frame";
    EXPECT_EQ(shot.GetWidth(), 64);
    EXPECT_EQ(shot.GetPixel({1, 1}) & 0xFFFFFF, 0x3366CCu);
}

}  // namespace
}  // namespace solvane
