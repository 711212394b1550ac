// The folders of src/ depend on each other one way, top to bottom: app → script → stage →
// display, sound, save, net → font → render, input → file → base (platform's interfaces sit with
// base). A lower folder never includes a higher one, and only app picks a back-end; this test
// reads every include of the tree and holds it to that.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace solvane {
namespace {

const std::map<std::string, int>& Ranks() {
    static const std::map<std::string, int> ranks = {
        {"base", 0},  {"platform", 0}, {"file", 1}, {"input", 2}, {"render", 2}, {"font", 3}, {"display", 4},
        {"sound", 4}, {"save", 4},     {"net", 4},  {"stage", 5}, {"script", 6}, {"app", 7},
    };
    return ranks;
}

// Subfolders that hold one implementation of an interface their folder declares.
bool IsBackEnd(const std::string& path) {
    for (const char* backEnd : {"render/software/", "render/opengl/", "platform/sdl/", "platform/headless/",
                                "sound/sdl/", "sound/null/"})
        if (path.rfind(backEnd, 0) == 0) return true;
    return false;
}

std::string TopFolder(const std::string& path) {
    return path.substr(0, path.find('/'));
}

// Why `from` (a path below src/) may not include `included` ("" when it may).
std::string Violation(const std::string& from, const std::string& included) {
    const std::string f = TopFolder(from), g = TopFolder(included);
    const auto fr = Ranks().find(f), gr = Ranks().find(g);
    if (fr == Ranks().end()) return "a folder outside the layering: " + f;
    if (gr == Ranks().end()) return {};  // not a header of the engine
    if (f == g) return {};
    // A platform back-end implements what the folder that uses it declares, so it may reach up
    // to that folder, but never to the engine's top.
    if (IsBackEnd(from) && f == "platform") return gr->second >= Ranks().at("stage") ? "upward" : "";
    if (gr->second > fr->second) return "upward";
    if (IsBackEnd(included) && f != "app") return "a back-end outside app";
    return {};
}

TEST(IncludeLayering, TheRuleItself) {
    struct TCase {
        const char* from;
        const char* included;
        bool allowed;
    };
    const TCase cases[] = {
        {"display/LayerSet.h", "render/GraphicsRenderer.h", true},
        {"render/Surface.h", "display/Geometry.h", false},
        {"file/DiskPath.cpp", "app/Multibyte.h", false},
        {"file/DiskPath.cpp", "base/Multibyte.h", true},
        {"render/opengl/GpuLayer.cpp", "render/software/LayerDraw.h", true},
        {"stage/Stage.cpp", "render/opengl/GpuRenderer.h", false},
        {"app/RendererChoice.cpp", "render/opengl/GpuRenderer.h", true},
        {"platform/sdl/SdlInputDevice.h", "input/Input.h", true},
        {"platform/sdl/SdlWindow.h", "script/Solvane.h", false},
        {"platform/Window.h", "input/Input.h", false},
        {"input/KeyConfig.h", "render/Surface.h", true},  // siblings of one level
        {"script/Lua.cpp", "stage/Stage.h", true},
        {"stage/Stage.cpp", "script/Solvane.h", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Violation(c.from, c.included).empty(), c.allowed) << c.from << " → " << c.included;
}

TEST(IncludeLayering, NoFolderIncludesOneAboveIt) {
    const std::filesystem::path src = std::filesystem::path(SOLVANE_SOURCE_DIR) / "src";
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<std::string> found;
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        ++files;
        const std::string from = std::filesystem::relative(entry.path(), src).generic_string();
        if (from == "app/main.cpp") continue;
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include)) continue;
            const std::string why = Violation(from, m[1].str());
            if (!why.empty()) found.push_back(from + " includes " + m[1].str() + " (" + why + ")");
        }
    }
    EXPECT_GT(files, 100u) << "the source tree was not found at " << src;
    std::string list;
    for (const std::string& f : found)
        list += "\n  " + f;
    EXPECT_TRUE(found.empty()) << found.size() << " includes break the layering:" << list;
}

}  // namespace
}  // namespace solvane
