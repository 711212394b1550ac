// Whole-engine scenes: every folder under tests/scenes/ is a game run headless; its log, exit code
// and, when asked, its last picture and the pictures it saved are compared with what the folder
// expects. On a mismatch the actual log and pictures are kept beside the build for a look.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "render/Surface.h"
#include "render/image/Png.h"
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
// in the scene folder, and "saved: NAME FILE.png" compares the file NAME that the game wrote into
// its save folder with that reference ("saved:" may come more than once).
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
        if (e.is_directory() && fs::exists(e.path() / "scene.txt")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The PNG at `path` against a reference in the scene folder (exact, SOLVANE_UPDATE_PICTURES=1
// rewrites it). References are named after their scene, so that the kept actual pictures of two
// scenes do not overwrite each other.
testing::AssertionResult MatchesReference(const fs::path& path, const std::string& scene,
                                          const std::string& reference) {
    const std::string bytes = Read(path);
    if (bytes.empty()) return testing::AssertionFailure() << path << " was not written";
    CSurface surface;
    CPng png;
    if (png.LoadFromMemory(surface, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return testing::AssertionFailure() << path << " is no readable PNG";
    return test::MatchesPicture(surface, "tests/scenes/" + scene + "/" + reference);
}

class Scene : public testing::TestWithParam<std::string> {};

TEST_P(Scene, LogAndExitCodeAsExpected) {
    const fs::path folder = kScenes / GetParam();
    const TScene scene = ReadScene(folder);
    const fs::path save = fs::temp_directory_path() / ("solvane-scene-" + GetParam());
    fs::remove_all(save);
    fs::create_directories(save);
    const fs::path screenshot = fs::temp_directory_path() / ("solvane-scene-" + GetParam() + ".png");
    fs::remove(screenshot);
    std::vector<std::string> args = {"--headless", "--save-dir", save.string()};
    if (!scene.picture.empty()) {
        args.push_back("--screenshot");
        args.push_back(screenshot.string());
    }
    args.insert(args.end(), scene.args.begin(), scene.args.end());
    args.push_back(scene.game.lexically_normal().string());
    const auto result = test::RunProgram(test::BuiltProgram("solvane"), args);
    const std::string expected = Read(folder / "expected.log");
    if (result.err != expected) {
        const fs::path actual = fs::path(SOLVANE_BINARY_DIR) / "scene-results" / (GetParam() + ".actual.log");
        fs::create_directories(actual.parent_path());
        std::ofstream(actual, std::ios::binary) << result.err;
        ADD_FAILURE() << "log differs; actual log kept at " << actual;
    }
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.exitCode, scene.exitCode);
    if (!scene.picture.empty()) {
        EXPECT_TRUE(MatchesReference(screenshot, GetParam(), scene.picture));
    }
    for (const auto& [name, reference] : scene.saved) {
        EXPECT_TRUE(MatchesReference(save / name, GetParam(), reference)) << "saved file " << name;
    }
    fs::remove(screenshot);
    fs::remove_all(save);
}

INSTANTIATE_TEST_SUITE_P(All, Scene, testing::ValuesIn(SceneNames()),
                         [](const testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
}  // namespace solvane
