// The script loader: names with and without ".iet", the cache, inline Lua, warnings in the log,
// compiled files and the encoding of "tag.ini".
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "file/SolvanePackFile.h"
#include "script/CompiledScript.h"
#include "script/ScriptLoader.h"
#include "script/SolvaneParser.h"
#include "file/DiskPath.h"
#include "file/TextEncoding.h"

namespace solvane {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh game folder under the temp directory, named by process id. SetUp points
// the disk path, script encoding and root archive there. The loader's log lines are kept with
// their levels in m_log.
class ScriptLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("solvane_loader_" + std::to_string(::getpid()));
        // Removing first clears anything left by an earlier run with the same process id, so old
        // files can't be found by a test.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        DiskPath::SetGameFolder(m_dir.string());
        TextEncoding::SetScriptMultibyte(CharsetMultibyte("utf-8"));
        CSolvanePackFile::SetRootArchive((m_dir / "none.pfs").string());
        // The file layer remembers paths it did not find, so caches are cleared here and again in
        // TearDown and after every write.
        CPackFile::ClearCaches();
        m_loader.setMultibyte(MULTIBYTE::UTF_8);
        m_loader.setLog([this](int level, const std::string& line) { m_log.emplace_back(level, line); });
    }
    void TearDown() override {
        CPackFile::ClearCaches();
        fs::remove_all(m_dir);
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        CPackFile::ClearCaches();  // the file layer remembers paths it did not find
    }

    fs::path m_dir;
    CScriptLoader m_loader;
    std::vector<std::pair<int, std::string>> m_log;
};

TEST_F(ScriptLoaderTest, FindsNamesWithAndWithoutExtensionAndCaches) {
    write("main.iet", "[a]");
    write("plain", "[b]");
    std::string name = "main";
    // load answers false on success and rewrites the name to the file it found, here "main" plus
    // ".iet". find then knows only that full name, as the next lines check.
    ASSERT_FALSE(m_loader.load(name));
    EXPECT_EQ(name, "main.iet");
    ASSERT_NE(m_loader.find("main.iet"), nullptr);
    EXPECT_EQ(m_loader.find("main.iet")->blocks.at(0).name(), "a");
    EXPECT_EQ(m_loader.find("main"), nullptr);

    // Cached: a changed file is not read again, and the short name still resolves.
    write("main.iet", "[changed]");
    name = "main";
    ASSERT_FALSE(m_loader.load(name));
    EXPECT_EQ(name, "main.iet");
    EXPECT_EQ(m_loader.find("main.iet")->blocks.at(0).name(), "a");
    // clear drops the cache, so the following load reads the changed bytes and the first block
    // becomes "changed".
    m_loader.clear();
    ASSERT_FALSE(m_loader.load(name));
    EXPECT_EQ(m_loader.find("main.iet")->blocks.at(0).name(), "changed");

    name = "plain";
    ASSERT_FALSE(m_loader.load(name));
    EXPECT_EQ(name, "plain");
    name = "missing";
    // A name with no file makes load answer true and keeps the name as given. The log stays empty.
    EXPECT_TRUE(m_loader.load(name));
    EXPECT_EQ(name, "missing");
    EXPECT_TRUE(m_log.empty());
}

TEST_F(ScriptLoaderTest, RunsInlineLuaOnceAndLogsErrorsAndWarnings) {
    write("boot.iet", "[if]\n[lua]ok()[/lua]\n[else]\n[else]\n[lua]\nbad(\n[/lua]\n");
    std::vector<std::string> ran;
    // The runner answers true on failure and fills in error; here it fails any chunk containing
    // "bad". The file is loaded twice, but each chunk runs only once because the second load comes
    // from the cache.
    m_loader.setLuaRunner([&](const std::string& script, std::string& error) {
        ran.push_back(script);
        if (script.find("bad") == std::string::npos) return false;
        error = "[string]:1: unexpected symbol";
        return true;
    });
    std::string name = "boot.iet";
    ASSERT_FALSE(m_loader.load(name));
    ASSERT_FALSE(m_loader.load(name));
    EXPECT_EQ(ran, (std::vector<std::string>{"ok()", "\nbad(\n"}));
    // Both entries are level 1 and read "file(line): message". The Lua error is prefixed "[Lua]".
    EXPECT_EQ(m_log, (std::vector<std::pair<int, std::string>>{
                         {1, "boot.iet(5): [Lua] [string]:1: unexpected symbol"},
                         {1, "boot.iet(4): else の次に else がきています。"},
                     }));
    // After a run, every lua block still has a "script" attribute, but its value is empty.
    for (const CScriptBlock& b : m_loader.find(name)->blocks) {
        if (b.name() == "lua") {
            EXPECT_TRUE(b.has("script"));
            EXPECT_EQ(b.get("script"), "");
        }
    }
}

TEST_F(ScriptLoaderTest, ReadsCompiledFilesLikeText) {
    const std::string text = "*top\n[if]\n[x a=1]\n[/if]\n[loop][/loop]\n*bottom\n";
    CSolvaneParser parser;
    parser.parse(text, MULTIBYTE::UTF_8);
    const CScript parsed = parser.takeScript();
    write("text.iet", text);
    // Write turns the parsed script into compiled bytes. Loading them must give a CScript equal to
    // the one read from the text file.
    write("compiled.iet", CCompiledScript::Write(parsed));
    std::string a = "text", b = "compiled";
    ASSERT_FALSE(m_loader.load(a));
    ASSERT_FALSE(m_loader.load(b));
    EXPECT_EQ(*m_loader.find(a), parsed);
    EXPECT_EQ(*m_loader.find(b), parsed);

    // A damaged compiled file still loads what it can and says so.
    const std::string bytes = CCompiledScript::Write(parsed);
    // Dropping the last six bytes cuts the final label record. The load still succeeds with all
    // blocks and the labels before the cut.
    write("cut.iet", bytes.substr(0, bytes.size() - 6));
    std::string c = "cut";
    ASSERT_FALSE(m_loader.load(c));
    EXPECT_EQ(m_loader.find(c)->blocks, parsed.blocks);
    EXPECT_EQ(m_loader.find(c)->labels, (CScript::LABELS{{"top", 0}}));  // the last record was cut
    ASSERT_EQ(m_log.size(), 1u);
    EXPECT_EQ(m_log[0].second.rfind("cut.iet(0): ", 0), 0u);
}

TEST_F(ScriptLoaderTest, ReadsTagIniInTheScriptEncoding) {
    // "[bgあ]" in UTF-8 read with Shift_JIS rules would swallow the `]` into a character.
    write("tag.ini", "[bgあ]\n0=file\n1=time\n");
    write("s.iet", "bgあ black,500\n");
    std::string name = "s";
    ASSERT_FALSE(m_loader.load(name));
    EXPECT_TRUE(m_log.empty());
    ASSERT_EQ(m_loader.find(name)->blocks.size(), 1u);
    EXPECT_EQ(m_loader.find(name)->blocks[0].textForm(), "[bgあ file=\"black\" time=\"500\"]");
    // Read with Shift_JIS rules, the section name does not match "bgあ", so the lookup gives "".
    EXPECT_EQ(CSolvaneParser::ReadTagIni(MULTIBYTE::SHIFT_JIS)->getString("bgあ", "0"), "");
}

}  // namespace
}  // namespace solvane
