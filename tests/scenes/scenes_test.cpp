// Whole-engine scenes: every folder under tests/scenes/ is a game run headless; its log and exit
// code are compared with what the folder expects. On a mismatch the actual log is kept beside the
// build for a look.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

// scene.txt: "args: WORD…" (added before the game folder), "exit: N", and "game: PATH" when the
// game is another folder than the scene's own (relative to the scene).
struct TScene {
    std::vector<std::string> args;
    int exitCode = 0;
    fs::path game;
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

class Scene : public testing::TestWithParam<std::string> {};

TEST_P(Scene, LogAndExitCodeAsExpected) {
    const fs::path folder = kScenes / GetParam();
    const TScene scene = ReadScene(folder);
    const fs::path save = fs::temp_directory_path() / ("solvane-scene-" + GetParam());
    fs::remove_all(save);
    fs::create_directories(save);
    std::vector<std::string> args = {"--headless", "--save-dir", save.string()};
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
