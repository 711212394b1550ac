// Whole-engine scenes: every folder under tests/scenes/ is a game run headless; its log, exit code
// and, when asked, its last picture and the pictures it saved are compared with what the folder
// expects. On a mismatch the actual log and pictures are kept beside the build for a look.
// Each scene runs a second time on the OpenGL renderer, which must tell the same story and draw
// the same pictures within a step or two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/Surface.h"
#include "render/image/Png.h"
#include "support/GlRequired.h"
#include "support/PictureCompare.h"
#include "support/RunProgram.h"

namespace solvane {
namespace {

namespace fs = std::filesystem;

const fs::path kScenes = fs::path(SOLVANE_SOURCE_DIR) / "tests" / "scenes";

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// scene.txt: "args: WORD…" (added before the game folder), "exit: N", "game: PATH" when the
// game is another folder than the scene's own (relative to the scene), so that one game can be
// stopped at several frames; "picture: FILE.png" compares the last drawn frame with that reference
// in the scene folder, and
// "saved: NAME FILE.png" compares the file NAME that the game wrote into its save folder with
// that reference ("saved:" may come more than once).
struct TScene {
    std::vector<std::string> args;
    int exitCode = 0;
    fs::path game;
    std::string picture;
    std::vector<std::pair<std::string, std::string>> saved;  // save-folder file, reference
};

TScene ReadScene(const fs::path& folder) {
    TScene scene;
    std::istringstream in(Read(folder / "scene.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, word;
        words >> key;
        if (key == "args:") {
            while (words >> word) {
                // Paths in the arguments are relative to the scene folder.
                if (word.rfind("@", 0) == 0) word = (folder / word.substr(1)).string();
                scene.args.push_back(word);
            }
        } else if (key == "exit:") {
            words >> scene.exitCode;
        } else if (key == "game:") {
            words >> word;
            scene.game = folder / word;
        } else if (key == "picture:") {
            words >> scene.picture;
        } else if (key == "saved:") {
            std::string reference;
            words >> word >> reference;
            scene.saved.emplace_back(word, reference);
        }
    }
    if (scene.game.empty()) scene.game = folder;
    return scene;
}

std::vector<std::string> SceneNames() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(kScenes))
        if (e.is_directory() && fs::exists(e.path() / "scene.txt"))
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

testing::AssertionResult LoadPng(const fs::path& path, CSurface& surface) {
    const std::string bytes = Read(path);
    if (bytes.empty()) return testing::AssertionFailure() << path << " was not written";
    CPng png;
    if (png.LoadFromMemory(surface, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return testing::AssertionFailure() << path << " is no readable PNG";
    return testing::AssertionSuccess();
}

// The PNG at `path` against a reference in the scene folder (exact, SOLVANE_UPDATE_PICTURES=1
// rewrites it). References are named after their scene, so that the kept actual pictures of two
// scenes do not overwrite each other.
testing::AssertionResult MatchesReference(const fs::path& path, const std::string& scene,
                                          const std::string& reference) {
    CSurface surface;
    if (auto loaded = LoadPng(path, surface); !loaded) return loaded;
    return test::MatchesPicture(surface, "tests/scenes/" + scene + "/" + reference);
}

// The PNG at `path` against the (software) reference within `tolerance` per channel, alpha
// included. References are never rewritten from here: the
// software renderer makes them. On a mismatch the actual picture is kept as `keepAs`.
testing::AssertionResult MatchesReferenceWithin(const fs::path& path, const fs::path& reference,
                                                int tolerance, const fs::path& keepAs) {
    CSurface actual, expected;
    if (auto loaded = LoadPng(reference, expected); !loaded) return loaded;
    if (auto loaded = LoadPng(path, actual); !loaded) return loaded;
    if (actual.GetWidth() != expected.GetWidth() || actual.GetHeight() != expected.GetHeight() ||
        actual.GetBytesPerPixel() != expected.GetBytesPerPixel())
        return testing::AssertionFailure()
               << path << " is " << actual.GetWidth() << "x" << actual.GetHeight() << " of kind "
               << actual.GetPixelBits() << ", the reference " << expected.GetWidth() << "x"
               << expected.GetHeight() << " of kind " << expected.GetPixelBits();
    // A picture without alpha (RGB) counts as opaque next to one with it (RGBA).
    const auto value = [](CSurface& s, const uint8_t* line, int x, int c) {
        if (s.GetBytesPerPixel() == 1) return int(line[x]);
        if (c == 3 && s.GetPixelBits() != ISurface::BITS_32_ALPHA) return 255;
        return int(line[x * 4 + c]);
    };
    const int channels = actual.GetBytesPerPixel();
    size_t outside = 0;
    int worst = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < actual.GetHeight(); ++y) {
        const uint8_t* a = actual.GetLine(y);
        const uint8_t* e = expected.GetLine(y);
        for (int x = 0; x < actual.GetWidth(); ++x) {
            int d = 0;
            for (int c = 0; c < channels; ++c)
                d = std::max(d, std::abs(value(actual, a, x, c) - value(expected, e, x, c)));
            worst = std::max(worst, d);
            if (d > tolerance && outside++ == 0) {
                firstX = x;
                firstY = y;
            }
        }
    }
    if (outside == 0) return testing::AssertionSuccess();
    fs::create_directories(keepAs.parent_path());
    fs::copy_file(path, keepAs, fs::copy_options::overwrite_existing);
    return testing::AssertionFailure()
           << outside << " pixels differ from " << reference << " by more than " << tolerance << " (at most "
           << worst << "), first at (" << firstX << ", " << firstY << "); actual picture kept at " << keepAs;
}

enum class RENDERER { SOFTWARE, OPENGL };

// The log of an OpenGL run names the renderer once, right where a software run says nothing; the
// rest must be the software run's log word for word.
const std::string kRendererLine = "renderer: OpenGL (";
const std::string kNoOpenGl = "OpenGL is not available (";

// A log line without the frame number that starts it ("  12 "), or "" when it has none.
std::string_view AfterFrameNumber(std::string_view line) {
    size_t at = line.find_first_not_of(' ');
    const size_t digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9')
        ++at;
    if (at == digits || at >= line.size() || line[at] != ' ') return {};
    return line.substr(at + 1);
}

std::string WithoutRendererLine(const std::string& log, bool& named) {
    named = false;
    std::string rest;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (!named && AfterFrameNumber(line).rfind(kRendererLine, 0) == 0) {
            named = true;
            continue;
        }
        rest += line;
        if (!lines.eof()) rest += '\n';
    }
    return rest;
}

void KeepLog(const std::string& scene, const std::string& suffix, const std::string& log) {
    const fs::path actual = fs::path(SOLVANE_BINARY_DIR) / "scene-results" / (scene + suffix);
    fs::create_directories(actual.parent_path());
    std::ofstream(actual, std::ios::binary) << log;
    ADD_FAILURE() << "log differs; actual log kept at " << actual;
}

// Runs the scene and checks it; false (with the reason) when OpenGL was asked for and cannot be had.
bool RunScene(const std::string& name, RENDERER renderer, std::string& unavailable) {
    const bool gl = renderer == RENDERER::OPENGL;
    const std::string tag = name + (gl ? "-opengl" : "");
    const fs::path folder = kScenes / name;
    const TScene scene = ReadScene(folder);
    const fs::path save = fs::temp_directory_path() / ("solvane-scene-" + tag);
    fs::remove_all(save);
    fs::create_directories(save);
    const fs::path screenshot = fs::temp_directory_path() / ("solvane-scene-" + tag + ".png");
    fs::remove(screenshot);
    // Every log line carries its frame, so that a wait that does not wait changes the log.
    std::vector<std::string> args = {"--headless", "--log-frames", "--save-dir", save.string()};
    if (!scene.picture.empty()) {
        args.push_back("--screenshot");
        args.push_back(screenshot.string());
    }
    if (gl) {
        args.push_back("--renderer");
        args.push_back("opengl");
    }
    args.insert(args.end(), scene.args.begin(), scene.args.end());
    args.push_back(scene.game.lexically_normal().string());
    const auto result = test::RunProgram(test::BuiltProgram("solvane"), args);
    const std::string expected = Read(folder / "expected.log");
    std::string log = result.err;
    if (gl) {
        if (const size_t at = log.find(kNoOpenGl); at != std::string::npos) {
            unavailable = log.substr(at, log.find('\n', at) - at);
            fs::remove_all(save);
            return false;
        }
        bool named = false;
        log = WithoutRendererLine(result.err, named);
        EXPECT_TRUE(named) << "the log does not name the OpenGL renderer";
    }
    if (log != expected) KeepLog(name, gl ? ".opengl.actual.log" : ".actual.log", result.err);
    EXPECT_EQ(log, expected);
    EXPECT_EQ(result.exitCode, scene.exitCode);
    // Both renderers agree within a step or two: they round some blends differently.
    const int tolerance = 2;
    const fs::path kept = fs::path(SOLVANE_BINARY_DIR) / "test-pictures";
    if (!scene.picture.empty()) {
        if (gl)
            EXPECT_TRUE(MatchesReferenceWithin(screenshot, folder / scene.picture, tolerance,
                                               kept / (name + ".opengl.png")));
        else
            EXPECT_TRUE(MatchesReference(screenshot, name, scene.picture));
    }
    for (const auto& [file, reference] : scene.saved) {
        if (gl)
            EXPECT_TRUE(MatchesReferenceWithin(save / file, folder / reference, tolerance,
                                               kept / (name + "." + file + ".opengl.png")))
                << "saved file " << file;
        else
            EXPECT_TRUE(MatchesReference(save / file, name, reference)) << "saved file " << file;
    }
    fs::remove(screenshot);
    fs::remove_all(save);
    return true;
}

class Scene : public testing::TestWithParam<std::string> {};

TEST_P(Scene, LogAndExitCodeAsExpected) {
    std::string unavailable;
    RunScene(GetParam(), RENDERER::SOFTWARE, unavailable);
}

class SceneOnOpenGl : public testing::TestWithParam<std::string> {};

TEST_P(SceneOnOpenGl, SameLogAndPicturesAsSoftware) {
    std::string unavailable;
    if (!RunScene(GetParam(), RENDERER::OPENGL, unavailable)) SOLVANE_WITHOUT_GL(unavailable);
}

std::string ParamName(const testing::TestParamInfo<std::string>& i) {
    std::string n = i.param;
    for (char& c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(All, Scene, testing::ValuesIn(SceneNames()), ParamName);
INSTANTIATE_TEST_SUITE_P(All, SceneOnOpenGl, testing::ValuesIn(SceneNames()), ParamName);

}  // namespace
}  // namespace solvane
