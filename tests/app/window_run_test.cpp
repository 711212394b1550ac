// A game played in a real window, on SDL's off-screen video driver: paced frames, the input file
// played into the window's engine, the screenshot of the window's last frame, and a game larger
// than the desktop fitted to it.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "platform/Window.h"
#include "render/Surface.h"
#include "render/image/Png.h"
#include "render/opengl/GpuTestSupport.h"

namespace solvane {
namespace {

using testsupport::CRunResult;
using testsupport::CScratchFolder;
using testsupport::RunSolvane;
using testsupport::WriteFile;

// A game of width x height pixels that shows one colour and ends after a click (played from
// "input.txt" at the screen's centre) with the log line "clicked".
void WriteClickGame(const CScratchFolder& tmp, int width, int height) {
    const std::string size = "width=" + std::to_string(width) + " height=" + std::to_string(height);
    WriteFile(tmp / "game/system.ini", "[WINDOWS]\nWIDTH=" + std::to_string(width) +
                                           "\nHEIGHT=" + std::to_string(height) +
                                           "\nCHARSET=utf-8\nDEBUG_MODE=1\nDEBUG_LEVEL=1\n");
    WriteFile(tmp / "game/main.iet", "[lyc id=bg " + size +
                                         " color=3366cc]\n"
                                         "[flip]\n"
                                         "[debugprint level=1 data=waiting]\n"
                                         "[wait input=1 time=100000]\n"
                                         "[debugprint level=1 data=clicked]\n"
                                         "[exit]\n");
    WriteFile(tmp / "input.txt",
              "10 click " + std::to_string(width / 2) + " " + std::to_string(height / 2) + "\n");
}

// Runs the game on the off-screen driver. A display name only has to exist: that driver opens no
// connection, and no X server answers at this one, so an error's message box waits for no one.
CRunResult RunOffscreen(const CScratchFolder& tmp, std::vector<std::string> arguments) {
    const std::map<std::string, std::string> env = {
        {"PATH", "/usr/bin:/bin"}, {"HOME", tmp / "home"},           {"XDG_DATA_HOME", tmp / "xdg"},
        {"DISPLAY", ":9876"},      {"SDL_VIDEODRIVER", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"}};
    arguments.insert(arguments.end(), {"--save-dir", tmp / "save", "--frames", "120", "--input",
                                       tmp / "input.txt", "--screenshot", tmp / "shot.png", tmp / "game"});
    return RunSolvane(arguments, env, tmp.path());
}

// The screenshot of the window's last frame.
void ReadShot(const CScratchFolder& tmp, CSurface& shot) {
    const std::string bytes = testsupport::ReadFile(tmp / "shot.png");
    CPng png;
    ASSERT_FALSE(png.LoadFromMemory(shot, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        << "the window's last frame";
}

TEST(WindowRun, PlaysTheGameInAWindowAndEndsWithIt) {
    CScratchFolder tmp;
    WriteClickGame(tmp, 64, 48);
    const CRunResult r = RunOffscreen(tmp, {});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "main.iet(3): waiting\nmain.iet(5): clicked\n");
    CSurface shot;
    ReadShot(tmp, shot);
    EXPECT_EQ(shot.GetWidth(), 64);
    EXPECT_EQ(shot.GetPixel({1, 1}) & 0xFFFFFF, 0x3366CCu);
}

// A game larger than the desktop opens fitted to it with either renderer: the picture is drawn
// scaled down, and the screenshot is of the logical screen.
TEST(WindowRun, ATooLargeGameIsFittedToTheDesktop) {
    std::string why;
    CHeadlessWindow probe(8, 8);
    const bool gpu = test::MakeGpuRenderer(probe, why) != nullptr;
    for (const char* renderer : {"opengl", "software"}) {
        SCOPED_TRACE(renderer);
        if (!gpu && std::string(renderer) == "opengl") continue;  // no OpenGL 3.3 core context here
        CScratchFolder tmp;
        WriteClickGame(tmp, 1600, 1200);  // far larger than the off-screen driver's desktop
        const CRunResult r = RunOffscreen(tmp, {"--renderer", renderer});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "main.iet(3): waiting\nmain.iet(5): clicked\n");
        // OpenGL scaled the picture down and up again for the screenshot (each of the two filters
        // may lose a step of every channel); software keeps the logical screen as drawn.
        CSurface shot;
        ReadShot(tmp, shot);
        EXPECT_EQ(shot.GetWidth(), 1600);
        EXPECT_EQ(shot.GetHeight(), 1200);
        const uint32_t centre = shot.GetPixel({800, 600});
        for (const uint32_t shift : {0u, 8u, 16u})
            EXPECT_NEAR(int((centre >> shift) & 0xFF), int((0x3366CCu >> shift) & 0xFF), 3)
                << std::hex << centre;
    }
}

}  // namespace
}  // namespace solvane
