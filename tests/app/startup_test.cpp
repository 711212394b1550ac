// The start's decisions: game folder and root archive, configuration from system.ini, screen-saver
// modes and the save folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "app/AppTestSupport.h"
#include "app/Startup.h"
#include "base/DynamicVariables.h"
#include "file/DiskPath.h"
#include "file/PackFile.h"
#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"
#include "platform/Platform.h"

namespace solvane {
namespace {

using testsupport::CScratchFolder;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A folder path well past the 260 bytes of fixed path buffers.
std::string LongFolderUnder(const std::string& base) {
    // The path begins as the base and each pass adds one "/" and 60 copies of the next letter, 'a'
    // to 'f': 6 x 61 = 366 bytes beyond the base, so even an empty base ends past 260.
    std::string path = base;
    for (int i = 0; i < 6; ++i)
        path += "/" + std::string(60, static_cast<char>('a' + i));
    return path;
}

// Relative paths are joined to the current folder, "." and ".." are resolved and doubled or
// trailing separators dropped; a bare "/" is kept as the root rather than trimmed to nothing.
TEST(StartupPaths, MakeAbsoluteAndArchiveName) {
    EXPECT_EQ(Startup::MakeAbsolute("game", "/cur"), "/cur/game");
    EXPECT_EQ(Startup::MakeAbsolute("game/", "/cur"), "/cur/game");
    EXPECT_EQ(Startup::MakeAbsolute("./a/../game", "/cur"), "/cur/game");
    EXPECT_EQ(Startup::MakeAbsolute("/abs/g//", "/cur"), "/abs/g");
    EXPECT_EQ(Startup::MakeAbsolute(".", "/cur"), "/cur");
    EXPECT_EQ(Startup::MakeAbsolute("/", "/cur"), "/");
    // Only the last extension of the executable's file name is replaced by ".pfs". A dot in a
    // folder name is not taken, so "/a.b/game.x.bin" gives "game.x.pfs".
    EXPECT_EQ(Startup::ArchiveNameFor("/bin/solvane"), "solvane.pfs");
    EXPECT_EQ(Startup::ArchiveNameFor("/bin/game.exe"), "game.pfs");
    EXPECT_EQ(Startup::ArchiveNameFor("/a.b/game.x.bin"), "game.x.pfs");
}

// An existing file given as GAME yields its folder and itself as the archive. An existing folder
// yields the folder and no archive. A missing path is still taken as the folder. With no GAME, the
// executable's folder is used when it holds main.iet, otherwise the current folder.
TEST(StartupPaths, LocateGame) {
    CScratchFolder tmp;
    WriteFile(tmp / "cur/pack/game.PFS", "x");
    WriteFile(tmp / "cur/folder.pfs/system.ini", "");
    WriteFile(tmp / "withgame/main.iet", "");
    WriteFile(tmp / "nogame/readme.txt", "");
    const std::string cur = tmp / "cur";

    // A relative GAME is resolved against cur, not the process's own working folder.
    Startup::CGameLocation l = Startup::LocateGame("pack/game.PFS", "/x/solvane", cur);
    EXPECT_EQ(l.folder, cur + "/pack");
    EXPECT_EQ(l.archive, cur + "/pack/game.PFS");
    l = Startup::LocateGame("folder.pfs/", "/x/solvane", cur);  // a folder, whatever its name
    EXPECT_EQ(l.folder, cur + "/folder.pfs");
    EXPECT_EQ(l.archive, "");
    l = Startup::LocateGame(tmp / "missing", "/x/solvane", cur);
    EXPECT_EQ(l.folder, tmp / "missing");
    // The executable named here is never written; only main.iet beside it decides.
    l = Startup::LocateGame("", tmp / "withgame/solvane", cur);
    EXPECT_EQ(l.folder, tmp / "withgame");
    // The folder holds only readme.txt, so there is no main.iet and the current folder is used.
    l = Startup::LocateGame("", tmp / "nogame/solvane", cur);
    EXPECT_EQ(l.folder, cur);
}

// The archive in the location comes first, then the one ArchiveNameFor makes from the executable
// (game.pfs for game.exe), then root.pfs, then the executable itself.
TEST(StartupPaths, RootArchiveChoice) {
    CScratchFolder tmp;
    const std::string exe = tmp / "bin/game.exe";
    WriteFile(exe, "exe");
    const Startup::CGameLocation folder{tmp / "g", ""};
    // A folder whose name merely starts with root.pfs must not be taken for it.
    std::filesystem::create_directories(tmp / "g/root.pfs.d");

    EXPECT_EQ(Startup::ChooseRootArchive(folder, exe), exe);  // neither archive: the executable
    std::filesystem::create_directories(tmp / "g/root.pfs");  // a folder cannot be opened as one
    EXPECT_EQ(Startup::ChooseRootArchive(folder, exe), exe);
    // The folder of that name is removed so that a file can take its place.
    std::filesystem::remove(tmp / "g/root.pfs");
    WriteFile(tmp / "g/root.pfs", "r");
    // With root.pfs a regular file and no game.pfs, root.pfs is chosen.
    EXPECT_EQ(Startup::ChooseRootArchive(folder, exe), tmp / "g/root.pfs");
    WriteFile(tmp / "g/game.pfs", "g");
    // game.pfs, named after game.exe, now beats root.pfs.
    EXPECT_EQ(Startup::ChooseRootArchive(folder, exe), tmp / "g/game.pfs");
    // An archive given as GAME wins even when it cannot be opened.
    EXPECT_EQ(Startup::ChooseRootArchive({tmp / "g", tmp / "g/other.pfs"}, exe), tmp / "g/other.pfs");

    const std::string deep = LongFolderUnder(tmp.path());
    // CreateFolders returns false on success, as the save-folder test below shows.
    ASSERT_FALSE(Platform::CreateFolders(deep));
    WriteFile(deep + "/root.pfs", "r");
    // With "/x/solvane" the name tried first is solvane.pfs, which is absent here, so root.pfs
    // under the long folder must be found.
    EXPECT_EQ(Startup::ChooseRootArchive({deep, ""}, "/x/solvane"), deep + "/root.pfs");
}

// True only when the text holds at least one multibyte sequence and every sequence is well-formed
// UTF-8. Pure ASCII is false, since it fits either encoding.
TEST(StartupPaths, Utf8Detection) {
    EXPECT_TRUE(Startup::IsUtf8Text("a=\xE3\x81\x82\n"));
    EXPECT_TRUE(Startup::IsUtf8Text("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(Startup::IsUtf8Text("plain ascii"));       // nothing to tell the encodings apart
    EXPECT_FALSE(Startup::IsUtf8Text("a=\x82\xA0\n"));      // Shift_JIS "あ"
    EXPECT_FALSE(Startup::IsUtf8Text("\x95\x5C"));          // Shift_JIS "表"
    EXPECT_FALSE(Startup::IsUtf8Text("\xE3\x81"));          // cut short
    EXPECT_FALSE(Startup::IsUtf8Text("\xC0\xAF"));          // overlong
    EXPECT_FALSE(Startup::IsUtf8Text("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(Startup::IsUtf8Text("\xF4\x90\x80\x80"));  // past U+10FFFF
}

// Reads a system.ini placed in a scratch game folder through the file layer.
class StartupConfiguration : public testing::Test {
protected:
    // The root archive is process-wide and Read replaces it, so the value before the test is kept
    // for TearDown.
    void SetUp() override { m_previousRoot = CSolvanePackFile::RootArchive(); }
    // Game folder, script multibyte mode, pack caches and root archive are all global. Each is put
    // back so later tests do not read this fixture's scratch folder or keep a UTF-8 mode.
    void TearDown() override {
        DiskPath::SetGameFolder("");
        TextEncoding::SetScriptMultibyte(MULTIBYTE::SHIFT_JIS);
        CPackFile::ClearCaches();
        CSolvanePackFile::SetRootArchive(m_previousRoot);
    }

    // nullopt: no system.ini at all.
    MULTIBYTE Read(const std::optional<std::string>& systemIni, const std::string& folder) {
        // A fresh settings object per call, so no table row sees values left by the row before.
        m_settings = CDynamicVariables();
        // Caches are cleared before the file is rewritten, so that what the file layer keeps from
        // the previous case is not what this case reads.
        CPackFile::ClearCaches();
        // The previous case's file goes first, so that a nullopt case really has no system.ini.
        std::filesystem::remove(folder + "/system.ini");
        if (systemIni) WriteFile(folder + "/system.ini", *systemIni);
        DiskPath::SetGameFolder(folder);
        // The root archive points at a file never written, so the only system.ini on offer is the
        // one in the folder.
        CSolvanePackFile::SetRootArchive(folder + "/none.pfs");
        // Returns the multibyte mode chosen from the file's bytes; the settings land in
        // m_settings.
        return Startup::ReadConfiguration(m_settings);
    }

    CScratchFolder m_game;
    std::string m_previousRoot;
    CDynamicVariables m_settings;
};

TEST_F(StartupConfiguration, Table) {
    struct CASE {
        const char* name;
        std::optional<std::string> file;
        MULTIBYTE mode;
        std::function<void(const CDynamicVariables&)> check;
    };
    const CASE cases[] = {
        {"NoFileKeepsDefaults", std::nullopt, MULTIBYTE::SHIFT_JIS,
         [](const CDynamicVariables& v) {
             // Every ini key gets a default without a file: 800 x 600, boot main.iet, charset
             // Shift_JIS and SavePathCSIDL -1. Of the keys checked, only FontCacheSize is left
             // unset.
             EXPECT_EQ(v.getInt("ini.Width"), 800);
             EXPECT_EQ(v.getInt("ini.Height"), 600);
             EXPECT_FALSE(v.getBool("ini.SideCut"));
             EXPECT_EQ(v.getString("ini.SidePicture"), "");
             EXPECT_EQ(v.getInt("ini.SurfaceCacheSize"), 0);
             EXPECT_FALSE(v.has("ini.FontCacheSize"));
             EXPECT_FALSE(v.getBool("ini.Shader"));
             EXPECT_EQ(v.getString("ini.ShaderPath"), "");
             EXPECT_EQ(v.getString("ini.Boot"), "main.iet");
             EXPECT_EQ(v.getString("ini.Charset"), "Shift_JIS");
             EXPECT_EQ(v.getInt("ini.DebugMode"), 0);
             EXPECT_EQ(v.getInt("ini.DebugLevel"), 0);
             EXPECT_FALSE(v.getBool("ini.ScreenSaver"));
             EXPECT_EQ(v.getString("ini.ScreenSaverTitle"), "");
             EXPECT_EQ(v.getString("ini.SavePath"), "");
             EXPECT_EQ(v.getInt("ini.SavePathCSIDL"), -1);
             EXPECT_FALSE(v.getBool("ini.Frameless"));
             EXPECT_FALSE(v.getBool("ini.Resizable"));
             EXPECT_FALSE(v.getBool("ini.FixedAspectRatio"));
             EXPECT_FALSE(v.getBool("ini.ForceSoftwareRender"));
         }},
        // Without skipping the byte-order mark the header line would be lost, and every key with it.
        {"ByteOrderMarkAndEveryKind",
         "\xEF\xBB\xBF[WINDOWS]\r\nWIDTH= 1280\r\nHEIGHT=\r\nSIDECUT=1\r\nSIDE_PICTURE=side.png\r\n"
         "FONT_CACHE_SIZE=64\r\nBOOT=\r\nCHARSET=utf-8\r\nSCREEN_SAVER_TITLE=\xE3\x81\x82\r\n"
         "SAVEPATH_CSIDL=5\r\nFRAMELESS=yes\r\nRESIZABLE=2\r\nwidth=1\r\nDEBUG_MODE=2\r\nDEBUG_LEVEL=3\r\n",
         MULTIBYTE::UTF_8,
         [](const CDynamicVariables& v) {
             // The space after "=" is dropped, and the later lower-case "width=1" does not replace
             // 1280.
             EXPECT_EQ(v.getInt("ini.Width"), 1280);
             // "HEIGHT=" with nothing after it keeps the default of 600.
             EXPECT_EQ(v.getInt("ini.Height"), 600);
             EXPECT_TRUE(v.getBool("ini.SideCut"));
             EXPECT_EQ(v.getString("ini.SidePicture"), "side.png");
             EXPECT_EQ(v.getInt("ini.FontCacheSize"), 64);
             EXPECT_EQ(v.getString("ini.Boot"), "main.iet");  // present but empty keeps the default
             // Charset keeps the text as written, while the mode returned is the UTF_8 value.
             EXPECT_EQ(v.getString("ini.Charset"), "utf-8");
             EXPECT_EQ(v.getString("ini.ScreenSaverTitle"), "\xE3\x81\x82");
             EXPECT_EQ(v.getInt("ini.SavePathCSIDL"), 5);
             // "yes" is not a number and reads as false; "2" is nonzero and reads as true.
             EXPECT_FALSE(v.getBool("ini.Frameless"));
             EXPECT_TRUE(v.getBool("ini.Resizable"));
             EXPECT_EQ(v.getInt("ini.DebugMode"), 2);
             EXPECT_EQ(v.getInt("ini.DebugLevel"), 3);
         }},
        // Read with Shift_JIS rules, the last byte of "あ" would pair with the line end and swallow
        // the BOOT line.
        {"Utf8WithoutMark", "[WINDOWS]\nSCREEN_SAVER_TITLE=\xE3\x81\x82\nBOOT=start.iet\n", MULTIBYTE::UTF_8,
         [](const CDynamicVariables& v) {
             // No byte-order mark here: the mode comes from IsUtf8Text on the content.
             EXPECT_EQ(v.getString("ini.ScreenSaverTitle"), "\xE3\x81\x82");
             EXPECT_EQ(v.getString("ini.Boot"), "start.iet");
         }},
        {"ShiftJis", "[WINDOWS]\nSCREEN_SAVER_TITLE=\x95\x5C\nSAVEPATH=\x95\x5C\\d\nSCREEN_SAVER=1\n",
         MULTIBYTE::SHIFT_JIS,
         [](const CDynamicVariables& v) {
             // Values are kept byte for byte. The backslash in SAVEPATH only becomes a separator
             // later, in ChooseSaveFolder.
             EXPECT_EQ(v.getString("ini.ScreenSaverTitle"), "\x95\x5C");
             EXPECT_EQ(v.getString("ini.SavePath"), "\x95\x5C\\d");
             EXPECT_TRUE(v.getBool("ini.ScreenSaver"));
         }},
        {"LastWindowsSectionCounts",
         "[WINDOWS]\nWIDTH=1024\nHEIGHT=768\n[OTHER]\nWIDTH=1\n[WINDOWS]\nWIDTH=640\n", MULTIBYTE::SHIFT_JIS,
         [](const CDynamicVariables& v) {
             // The last [WINDOWS] section replaces the earlier one whole. Its HEIGHT=768 is lost
             // and falls back to 600, and WIDTH under [OTHER] is ignored.
             EXPECT_EQ(v.getInt("ini.Width"), 640);
             EXPECT_EQ(v.getInt("ini.Height"), 600);
         }},
        {"NotANumber", "[WINDOWS]\nWIDTH=wide\nSCREEN_SAVER=true\n", MULTIBYTE::SHIFT_JIS,
         [](const CDynamicVariables& v) {
             // A value that is not a number reads as 0, not as the default; "true" is not a number
             // either, so ScreenSaver is false.
             EXPECT_EQ(v.getInt("ini.Width"), 0);
             EXPECT_FALSE(v.getBool("ini.ScreenSaver"));
         }},
        // Our own keys live in their own section; the same name elsewhere is not ours.
        {"OwnSection",
         "[WINDOWS]\nRENDERER=software\n[SOLVANE]\nRENDERER= opengl \nWIDTH=1\nLUA_MEMORY_MB=64\n",
         MULTIBYTE::SHIFT_JIS,
         [](const CDynamicVariables& v) {
             // [SOLVANE] keys go under "solvane.", and their values are trimmed at both ends.
             // WIDTH in that section leaves ini.Width at 800.
             EXPECT_EQ(v.getString("solvane.Renderer"), "opengl");
             EXPECT_EQ(v.getInt("solvane.LuaMemoryMB"), 64);
             EXPECT_EQ(v.getInt("ini.Width"), 800);
         }},
        {"OwnKeyOutsideItsSection", "[WINDOWS]\nRENDERER=software\n", MULTIBYTE::SHIFT_JIS,
         [](const CDynamicVariables& v) { EXPECT_EQ(v.getString("solvane.Renderer"), ""); }},
    };
    for (const CASE& c : cases) {
        // Names the failing row, since every row shares one fixture and one folder.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file, m_game.path()), c.mode);
        c.check(m_settings);
    }
}

// The game folder is over 260 bytes long; system.ini must still be read from it.
TEST_F(StartupConfiguration, GameFolderPastFixedPathLimits) {
    const std::string deep = LongFolderUnder(m_game.path());
    ASSERT_FALSE(Platform::CreateFolders(deep));
    Read("[WINDOWS]\nWIDTH=320\n", deep);
    EXPECT_EQ(m_settings.getInt("ini.Width"), 320);
}

// Without screen-saver mode every command line continues the start. With it, "p" ends quietly, "s"
// continues, and "c" or no option shows the title and ends. Upper and lower case match alike, and
// key "0" is the positional GAME, not an option.
TEST(StartupScreenSaver, Actions) {
    using ARGS = CCommandLine::ARGUMENTS;
    const struct {
        bool screenSaver;
        ARGS args;
        Startup::SCREEN_SAVER_ACTION action;
    } cases[] = {
        {false, {}, Startup::CONTINUE_START},
        {false, {{"p", "1234"}}, Startup::CONTINUE_START},
        {true, {{"p", "1234"}}, Startup::END_QUIETLY},
        {true, {{"P", ""}}, Startup::END_QUIETLY},
        {true, {{"s", ""}}, Startup::CONTINUE_START},
        {true, {{"S", ""}}, Startup::CONTINUE_START},
        {true, {}, Startup::SHOW_TITLE_AND_END},
        {true, {{"c", ""}}, Startup::SHOW_TITLE_AND_END},
        {true, {{"0", "s"}}, Startup::SHOW_TITLE_AND_END},  // a GAME named s is no option
    };
    for (const auto& c : cases)
        EXPECT_EQ(Startup::ScreenSaverAction(c.screenSaver, c.args), c.action);
}

// Sets environment variables for one test and puts the old values back.
class CEnvironment {
public:
    // The old value is recorded only on the first set of a name, so after several sets the
    // destructor still restores what was there before the test.
    void set(const char* name, const char* value) {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            // nullopt records that the variable was unset, so the destructor unsets it rather than
            // setting it empty.
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~CEnvironment() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// --save-dir, taken from "/cur", wins over everything. Next, SAVEPATH with a CSIDL goes under the
// XDG folder for that number. SAVEPATH alone goes under the game folder, writable or not. With
// neither, the game folder is used if writable, else XDG_DATA_HOME/solvane/ plus the game folder's
// last name.
TEST(StartupSaveFolder, Choice) {
    CEnvironment env;
    env.set("HOME", "/h");
    env.set("XDG_DATA_HOME", "/x/data/");
    env.set("XDG_DOCUMENTS_DIR", "/x/docs");
    env.set("XDG_DESKTOP_DIR", "/x/desk");
    const MULTIBYTE SJIS = MULTIBYTE::SHIFT_JIS, UTF8 = MULTIBYTE::UTF_8;
    const struct {
        const char* saveDir;  // --save-dir, taken from the working folder "/cur"
        const char* savePath;
        // -1 means no CSIDL is given.
        int32_t csidl;
        MULTIBYTE mode;
        const char* gameFolder;
        bool writable;
        const char* expected;
    } cases[] = {
        {"s", "save", -1, SJIS, "/g/game", true, "/cur/s"},
        {"/abs/s/", "", -1, SJIS, "/g/game", true, "/abs/s"},
        {"", "", -1, SJIS, "/g/game", true, "/g/game"},
        {"", "", -1, SJIS, "/g/game", false, "/x/data/solvane/game"},
        {"", "save", -1, SJIS, "/g/game", true, "/g/game/save"},
        {"", "save", -1, SJIS, "/g/game", false, "/g/game/save"},
        {"", "a\\b", 5, SJIS, "/g/game", true, "/x/docs/a/b"},
        {"", "a", 0, SJIS, "/g/game", true, "/x/desk/a"},
        {"", "a", 16, SJIS, "/g/game", true, "/x/desk/a"},
        {"", "a", 26, SJIS, "/g/game", true, "/x/data/a"},
        // The second byte of Shift_JIS "表" is 0x5C and is no separator.
        {"", "\x95\x5C\\d", -1, SJIS, "/g", true, "/g/\x95\x5C/d"},
        {"", "\x95\x5C\\d", -1, UTF8, "/g", true, "/g/\x95//d"},
    };
    // Fills every input field, so no case relies on a field's default.
    auto choose = [](const char* saveDir, const char* savePath, int32_t csidl, MULTIBYTE mode,
                     const char* gameFolder, bool writable) {
        Startup::CSaveFolderInputs in;
        in.saveDir = saveDir;
        in.currentFolder = "/cur";
        in.savePath = savePath;
        in.csidl = csidl;
        in.mode = mode;
        in.gameFolder = gameFolder;
        in.gameFolderWritable = writable;
        return Startup::ChooseSaveFolder(in);
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose(c.saveDir, c.savePath, c.csidl, c.mode, c.gameFolder, c.writable), c.expected)
            << c.expected;

    // The XDG defaults when the variables are unset, or not absolute.
    env.set("XDG_DATA_HOME", "relative");
    // nullptr unsets the variable rather than emptying it.
    env.set("XDG_DOCUMENTS_DIR", nullptr);
    env.set("XDG_DESKTOP_DIR", nullptr);
    // A relative XDG_DATA_HOME is ignored, so HOME/.local/share is used instead.
    EXPECT_EQ(choose("", "", -1, SJIS, "/g/game", false), "/h/.local/share/solvane/game");
    EXPECT_EQ(choose("", "a", 5, SJIS, "/g", true), "/h/Documents/a");
    EXPECT_EQ(choose("", "a", 0, SJIS, "/g", true), "/h/Desktop/a");
}

// Returns false on success and true on failure; doubled and trailing slashes are accepted.
TEST(StartupSaveFolder, CreateFoldersLikeMkdirP) {
    CScratchFolder tmp;
    EXPECT_FALSE(Platform::CreateFolders(tmp / "a/b//c/"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b/c"));
    // An existing folder is fine, and a file of the player's named dummy stays as it is.
    WriteFile(tmp / "a/b/c/dummy", "player data");
    EXPECT_FALSE(Platform::CreateFolders(tmp / "a/b/c"));
    EXPECT_EQ(ReadFile(tmp / "a/b/c/dummy"), "player data");
    // A file in the way is a failure, not a crash.
    WriteFile(tmp / "file", "x");
    // A path whose parent is a regular file fails.
    EXPECT_TRUE(Platform::CreateFolders(tmp / "file/sub"));
    // An existing file at the path itself is a failure too, not an existing folder.
    EXPECT_TRUE(Platform::CreateFolders(tmp / "file"));
    // An empty path is a failure.
    EXPECT_TRUE(Platform::CreateFolders(""));
    const std::string deep = LongFolderUnder(tmp.path()) + "/save";
    EXPECT_FALSE(Platform::CreateFolders(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));

    // Only an existing folder counts: a missing path or a file reads as not writable.
    EXPECT_TRUE(Platform::IsWritableFolder(tmp.path()));
    EXPECT_FALSE(Platform::IsWritableFolder(tmp / "missing"));
    EXPECT_FALSE(Platform::IsWritableFolder(tmp / "file"));
}

}  // namespace
}  // namespace solvane
