// The built program from the outside: exit codes, the boot failure report, the window failure
// without a display, screen-saver modes and the save folder it creates.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "support/ArchiveBytes.h"

namespace solvane {
namespace {

using testsupport::CRunResult;
using testsupport::CScratchFolder;
using testsupport::ReadFile;
using testsupport::RunSolvane;
using testsupport::WriteFile;

// Plain substring test. An empty part is found in any text, so an empty expectation in the
// ExitCodes cases sets no requirement on that stream.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets its own scratch folder in m_tmp. It is made when the fixture is constructed and
// removed when the fixture goes, so no two tests share home, save or game folders.
class ApplicationRun : public testing::Test {
protected:
    // No DISPLAY: no dialog can appear, and runs without --headless meet the window failure.
    std::map<std::string, std::string> Environment() const {
        // RunSolvane passes exactly this map, so no other variable reaches the program. HOME and
        // XDG_DATA_HOME point inside the scratch folder, keeping anything the program writes out
        // of the real user's folders. The dummy SDL drivers keep video and audio from opening
        // devices.
        return {{"PATH", "/usr/bin:/bin"},
                {"HOME", m_tmp / "home"},
                {"XDG_DATA_HOME", m_tmp / "xdg"},
                {"SDL_VIDEODRIVER", "dummy"},
                {"SDL_AUDIODRIVER", "dummy"}};
    }
    // The scratch folder is the working folder, so a relative GAME or --save-dir argument resolves
    // inside it. BootFailureWithoutArchiveNamesTheExecutable and the cli/save case rely on this.
    CRunResult Run(const std::vector<std::string>& args) const {
        return RunSolvane(args, Environment(), m_tmp.path());
    }

    CScratchFolder m_tmp;
};

// The game folder holds an unreadable root.pfs and patch files .000 and .002. The patch status
// line reads "0 2 ", each found number followed by a space, so the absent .001 simply does not
// appear.
TEST_F(ApplicationRun, BootFailureReportListsPatchesAndFolders) {
    const std::string game = m_tmp / "game";
    WriteFile(game + "/root.pfs", "not an archive");
    WriteFile(game + "/root.pfs.000", "a");
    WriteFile(game + "/root.pfs.002", "b");
    const CRunResult r = Run({"--headless", "--save-dir", m_tmp / "save", game});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "パッチファイル状況: 0 2 \n")) << r.err;
    // The whole report is matched as one block, so the order of its lines is tested too: archive,
    // patches, home, save, boot script. Home is the game folder, and with no system.ini the boot
    // script is main.iet.
    const std::string report =
        "起動エラー\n起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + game +
        "/root.pfs <NG> (ファイルは開けますが、アーカイブの索引を読めません)\nパッチファイル状況: 0 2 "
        "\nホームディレクトリ: " +
        game + "\nセーブディレクトリ: " + m_tmp / "save" + "\n起動スクリプトパス: main.iet\n";
    EXPECT_TRUE(Contains(r.err, report)) << r.err;
}

// A game folder with no archive makes the program try the executable itself as the archive. The
// BOOT key in system.ini changes the boot script's name.
TEST_F(ApplicationRun, BootFailureWithoutArchiveNamesTheExecutable) {
    WriteFile(m_tmp / "game/system.ini", "[WINDOWS]\nBOOT=first.iet\n");
    const CRunResult r = Run({"--headless", "game"});  // relative to the working folder
    EXPECT_EQ(r.code, 1);
    // canonical resolves symlinks and dot segments, so this path compares equal to the one the
    // program reports.
    const std::string exe = std::filesystem::canonical(std::string(SOLVANE_BINARY_DIR) + "/solvane").string();
    // The executable opens, but it is no archive.
    EXPECT_TRUE(Contains(r.err, "パックファイルパス: " + exe +
                                    " <NG> (ファイルは開けますが、アーカイブの索引を読めません)\n"
                                    "パッチファイル状況: \n"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "ホームディレクトリ: " + m_tmp / "game" + "\n")) << r.err;
    EXPECT_TRUE(Contains(r.err, "起動スクリプトパス: first.iet\n")) << r.err;
}

// When GAME names an archive file rather than a folder, the archive's containing folder becomes
// the home folder.
TEST_F(ApplicationRun, ArchiveGivenAsGame) {
    WriteFile(m_tmp / "g/data.pfs", "not an archive either");
    const CRunResult r = Run({"--headless", "--save-dir", m_tmp / "save", m_tmp / "g/data.pfs"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "パックファイルパス: " + m_tmp / "g/data.pfs" + " <NG> (")) << r.err;
    EXPECT_TRUE(Contains(r.err, "ホームディレクトリ: " + m_tmp / "g" + "\n")) << r.err;
}

// "<OK>" marks an archive whose index was read, even when it lacks main.iet. A missing file gets
// "<NG>" with no reason in parentheses, unlike a file that opens but cannot be read.
TEST_F(ApplicationRun, ArchiveStatusSaysWhetherItsIndexWasRead) {
    // An archive whose index reads, but without the boot script, and one that is missing.
    WriteFile(m_tmp / "g/data.pfs", test::VersionZeroArchive({{"other.iet", "[exit]\n"}}));
    CRunResult r = Run({"--headless", "--save-dir", m_tmp / "save", m_tmp / "g/data.pfs"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "パックファイルパス: " + m_tmp / "g/data.pfs" + " <OK>\n")) << r.err;
    // r is reused here, and only stderr is checked for the missing archive, not the exit code.
    r = Run({"--headless", "--save-dir", m_tmp / "save", m_tmp / "gone/data.pfs"});
    EXPECT_TRUE(Contains(r.err, "パックファイルパス: " + m_tmp / "gone/data.pfs" + " <NG>\n")) << r.err;
}

// The first case gives no HEIGHT, and its report shows 600. 32768×32768 fails on area although
// each side passes, while 32768×8 runs. Zero sizes take the window's size and boot normally.
TEST_F(ApplicationRun, ImpossibleScreenSizesFailTheBoot) {
    const struct {
        const char* ini;
        int code;
        const char* line;  // the report's screen line, or null when the game runs
    } cases[] = {
        {"WIDTH=100000\n", 1, "画面サイズ: 100000×600 <NG>"},
        {"WIDTH=-1\nHEIGHT=300\n", 1, "画面サイズ: -1×300 <NG>"},
        {"WIDTH=32768\nHEIGHT=32768\n", 1,
         "画面サイズ: 32768×32768 <NG>"},     // each side fits, the area does not
        {"WIDTH=0\nHEIGHT=0\n", 0, nullptr},  // the window's size
        {"WIDTH=32768\nHEIGHT=8\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        WriteFile(m_tmp / "g/main.iet", "[exit]\n");
        WriteFile(m_tmp / "g/system.ini", std::string("[WINDOWS]\n") + c.ini);
        const CRunResult r = Run({"--headless", "--save-dir", m_tmp / "save", m_tmp / "g"});
        EXPECT_EQ(r.code, c.code) << r.err;
        if (c.line) {
            // Prefixing the boot script line checks that the screen line comes directly after it
            // in the report.
            EXPECT_TRUE(Contains(r.err, "起動スクリプトパス: main.iet\n" + std::string(c.line))) << r.err;
        } else {
            EXPECT_FALSE(Contains(r.err, "画面サイズ")) << r.err;
        }
    }
}

// Across these cases, 0 is a normal end, 1 a boot failure and 2 a command line error, with --help
// and --version also ending in 0.
TEST_F(ApplicationRun, ExitCodes) {
    WriteFile(m_tmp / "found/main.iet", "[exit]\n");
    WriteFile(m_tmp / "other/main.iet", "[exit]\n");
    std::filesystem::create_directories(m_tmp / "empty");
    const std::string save = m_tmp / "save";
    const struct {
        std::vector<std::string> args;
        int code;
        const char* err;  // a part of stderr; all of it for exit code 0
        const char* out;  // a part of stdout
    } cases[] = {
        {{"--headless", "--save-dir", save, m_tmp / "found"}, 0, "", ""},
        // The game ends by itself, and the global data it cannot write is a warning.
        {{"--headless", "--log-level", "2", "--frames", "5", "--seed=7", "/fsr", "found"},
         0,
         "saving is not available yet: the global data was not written\n",
         ""},
        {{"--headless", "--save-dir", save, m_tmp / "empty"},
         1,
         "起動スクリプトの読み込みに失敗しました。",
         ""},
        {{"--bogus", "found"}, 2, "unknown option: --bogus", ""},
        {{"--headless", "found", "other"}, 2, "more than one GAME", ""},
        {{"--frames", "many", "found"}, 2, "--frames", ""},
        {{"--archive-table", "00", "found"}, 2, "40 hexadecimal", ""},
        {{"--help"}, 0, "", "--archive-table HEX  the 20-byte archive table, 40 hexadecimal digits\n"},
        {{"--version"}, 0, "", "solvane " SOLVANE_VERSION "\n"},
    };
    // The first element of args is printed on failure to tell the cases apart.
    for (const auto& c : cases) {
        const CRunResult r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << "\n" << r.err;
        EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
        EXPECT_TRUE(Contains(r.out, c.out)) << r.out;
        // For a successful run, stderr must equal the expectation exactly. An empty err then means
        // no output at all, and the log-level case allows only its one warning.
        if (c.code == 0) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

// Script that never gives the frame back, with short times in system.ini: a headless run ends
// with exit code 3 naming the line; Lua that never returns is stopped and the game goes on.
TEST_F(ApplicationRun, ScriptThatHoldsTheFrame) {
    // Each case's err lists parts that must appear in stderr in the given order. Text between
    // them, such as the measured times, is not checked.
    const struct {
        const char* name;
        const char* times;
        const char* script;
        int code;
        std::vector<std::string> err;  // parts of stderr, in this order
    } cases[] = {
        {"an endless loop of elements",
         "SCRIPT_WARN_SECONDS=0.05\nSCRIPT_LIMIT_SECONDS=0.25\n",
         "[debugprint data=start]\n*top\n[jump label=top]\n",
         3,
         {"main.iet(1): start\n", "script has run for ",
          " in one frame without waiting: main.iet(3): [jump label=\"top\"]\n", "script ran for 0.",
          " in one frame without waiting: main.iet(3): [jump label=\"top\"]; the run ends\n",
          "solvane: script ran for 0."}},
        {"a Lua block",
         "LUA_LIMIT_SECONDS=0.1\n",
         "[lua]while true do end[/lua]\n[debugprint data=\"after the loop\"]\n",
         0,
         {"main.iet(1): [Lua] [string \"while true do end\"]:1: ran for more than 0.1 s without returning "
          "and was "
          "stopped\n",
          "main.iet(2): after the loop\n"}},
        {"a Lua function called by a tag",
         "LUA_LIMIT_SECONDS= 0.1\nSCRIPT_WARN_SECONDS=0.05\n",
         "[lua]\nfunction spin(self)\n  while true do end\nend\n[/lua]\n[calllua function=spin]\n"
         "[debugprint data=\"after the loop\"]\n",
         0,
         {"script has run for ",
          " in one frame without waiting: main.iet(6): [calllua function=\"spin\"], in Lua "
          "[string \"...\"]:3\n",
          "main.iet(6): [calllua function=\"spin\"] [string \"...\"]:3: ran for more than 0.1 s",
          "main.iet(7): after the loop\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case keeps one case's system.ini and main.iet from reaching the next.
        // The limits go in the [SOLVANE] section of system.ini.
        CScratchFolder game;
        WriteFile(game / "system.ini", std::string("[WINDOWS]\nCHARSET=utf-8\n[SOLVANE]\n") + c.times);
        WriteFile(game / "main.iet", c.script);
        const CRunResult r =
            Run({"--headless", "--log-level", "2", "--save-dir", m_tmp / "save", game.path()});
        EXPECT_EQ(r.code, c.code) << r.err;
        // Each search starts after the end of the previous match, so the parts must appear in
        // order without overlapping. A missing part leaves the position unchanged, so later parts
        // are still checked.
        size_t at = 0;
        for (const std::string& part : c.err) {
            const size_t found = r.err.find(part, at);
            EXPECT_NE(found, std::string::npos) << part << "\n" << r.err;
            if (found != std::string::npos) at = found + part.size();
        }
    }
}

// Without --headless, and with no DISPLAY in Environment, window creation fails. The run exits
// with 1, and the report also mentions the --headless option.
TEST_F(ApplicationRun, NoDisplayIsTheWindowFailure) {
    WriteFile(m_tmp / "found/main.iet", "text\n");
    const CRunResult r = Run({"--save-dir", m_tmp / "save", m_tmp / "found"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err,
                         "起動エラー\nウィンドウの生成に失敗しました。\n"
                         "デスクトップ解像度が低すぎることが原因の可能性があります。\n"))
        << r.err;
    EXPECT_TRUE(Contains(r.err, "--headless")) << r.err;
}

// The ss folder has a system.ini but no main.iet. "/p 1234" ends at once with 0 and prints
// nothing, and a run with no mode prints only the title.
TEST_F(ApplicationRun, ScreenSaverModes) {
    WriteFile(m_tmp / "ss/system.ini", "[WINDOWS]\nSCREEN_SAVER=1\nSCREEN_SAVER_TITLE=\x95\x5C Saver\n");
    const std::string game = m_tmp / "ss";
    const std::string save = m_tmp / "save";
    CRunResult r = Run({"--headless", "--save-dir", save, "/p", "1234", game});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    // The title is Shift_JIS in the file and UTF-8 on the terminal.
    r = Run({"--headless", "--save-dir", save, game});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "表 Saver\n");
    // After "/c" the program takes the game folder as a second GAME, which is a command line error
    // with code 2.
    r = Run({"--headless", "--save-dir", save, "/c", game});  // "/c" is a GAME here: two of them
    EXPECT_EQ(r.code, 2);
    // With /s the start goes on, to the boot that finds no script.
    r = Run({"--headless", "--save-dir", save, "/s", game});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "起動スクリプトの読み込みに失敗しました。")) << r.err;
}

// The backslashes in SAVEPATH become folder separators under the game folder. An existing file
// named dummy in the save folder must keep its contents.
TEST_F(ApplicationRun, SaveFolderCreatedWithoutTouchingDummy) {
    const std::string game = m_tmp / "game";
    WriteFile(game + "/main.iet", "text\n");
    WriteFile(game + "/system.ini", "[WINDOWS]\nSAVEPATH=save\\slots\n");
    WriteFile(game + "/save/slots/dummy", "the player's own file");
    CRunResult r = Run({"--headless", game});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadFile(game + "/save/slots/dummy"), "the player's own file");

    WriteFile(game + "/system.ini", "[WINDOWS]\nSAVEPATH=deep\\er\\save\n");
    r = Run({"--headless", game});
    EXPECT_EQ(r.code, 0) << r.err;
    // A save folder created fresh, several levels deep, must not receive a dummy file.
    EXPECT_TRUE(std::filesystem::is_directory(game + "/deep/er/save"));
    EXPECT_FALSE(std::filesystem::exists(game + "/deep/er/save/dummy"));

    // --save-dir wins over system.ini.
    r = Run({"--headless", "--save-dir", "cli/save", game});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(m_tmp / "cli/save"));
}

// Five segments of 70 repeated letters, 'k' through 'o', make the game path well over 350
// characters.
TEST_F(ApplicationRun, PathsPastFixedLimits) {
    std::string game = m_tmp.path();
    for (int i = 0; i < 5; ++i)
        game += "/" + std::string(70, static_cast<char>('k' + i));
    WriteFile(game + "/main.iet", "text\n");
    EXPECT_EQ(Run({"--headless", "--save-dir", game + "/save", game}).code, 0);
    // Removing main.iet forces the boot report, which must print the long home and save paths in
    // full.
    std::filesystem::remove(game + "/main.iet");
    const CRunResult r = Run({"--headless", "--save-dir", game + "/save", game});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "ホームディレクトリ: " + game + "\nセーブディレクトリ: " + game + "/save\n"))
        << r.err;
}

}  // namespace
}  // namespace solvane
