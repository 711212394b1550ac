// The application start: folders, root archive, configuration, screen-saver modes, the save folder,
// the boot check and the boot failure report; and the run that strings them together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/CommandLine.h"
#include "base/DynamicVariables.h"
#include "base/Multibyte.h"

namespace solvane {

namespace Startup {

// Where the game is: its folder, and the archive given instead of a folder ("" when none).
struct CGameLocation {
    std::string folder;
    std::string archive;
};

// A path made absolute against `currentFolder`, normalised, without a trailing `/`.
std::string MakeAbsolute(const std::string& path, const std::string& currentFolder);
// A GAME ending in ".pfs" (any case) that is not a folder is an archive whose folder is the game
// folder; any other GAME is the folder. Without GAME: the executable's folder when it holds a
// game, else the current folder.
CGameLocation LocateGame(const std::string& game, const std::string& executable,
                         const std::string& currentFolder);
// The executable's file name with its extension replaced by ".pfs" ("solvane" gives "solvane.pfs").
std::string ArchiveNameFor(const std::string& executable);
// The archive given as GAME; else the archive named like the executable in the game folder; else
// "root.pfs" there; else the executable itself (an archive may be appended to it). Only opening is
// tried.
std::string ChooseRootArchive(const CGameLocation& location, const std::string& executable);

// Well-formed UTF-8 that contains at least one non-ASCII character.
bool IsUtf8Text(std::string_view text);
// Text read from system.ini in `mode` (UTF-8 or Shift_JIS), converted for the terminal and dialogs.
std::string GameTextToUtf8(const std::string& text, MULTIBYTE mode);

// Writes the defaults of the configuration names into the settings table.
void WriteConfigurationDefaults(CDynamicVariables& settings);
// Reads "system.ini" through the archive-aware file layer; true when it cannot be read.
[[nodiscard]] bool ReadSystemIni(std::string& text);
// Parses an ini text (a UTF-8 byte-order mark skipped, the encoding detected) and overlays section
// "WINDOWS" (as "ini.*") and our own section "SOLVANE" (as "solvane.*") on the settings table;
// returns the encoding the text was read in.
MULTIBYTE ApplyConfiguration(std::string_view text, CDynamicVariables& settings);
// Defaults, then system.ini when there is one; returns the encoding of system.ini. The file layer
// then names files in the game's encoding ("ini.Charset"), and the font aliases are read.
MULTIBYTE ReadConfiguration(CDynamicVariables& settings);
// The installed-font aliases of the game: the built-in ones, then section "FONT_ALIAS" of the
// system.ini text (read in `mode`, as the rest of the file), then the user's fonts.ini. Installed
// fonts are not looked at yet.
void ReadFontAliases(std::string_view systemIni, MULTIBYTE mode);

enum SCREEN_SAVER_ACTION { CONTINUE_START = 0, END_QUIETLY = 1, SHOW_TITLE_AND_END = 2 };
SCREEN_SAVER_ACTION ScreenSaverAction(bool screenSaver, const CCommandLine::ARGUMENTS& arguments);

struct CSaveFolderInputs {
    std::string saveDir;                    // --save-dir, "" when not given
    std::string currentFolder;              // a relative --save-dir is taken from here
    std::string savePath;                   // "ini.SavePath"
    int32_t csidl = -1;                     // "ini.SavePathCSIDL"
    MULTIBYTE mode = MULTIBYTE::SHIFT_JIS;  // the encoding savePath was read in
    std::string gameFolder;
    bool gameFolderWritable = true;
};
// The save folder, without creating it. The user's folders come from the XDG environment.
std::string ChooseSaveFolder(const CSaveFolderInputs& in);

// Looks "ini.Boot" up through the archive-aware file layer; true when it cannot be opened.
[[nodiscard]] bool FindBootScript(const CDynamicVariables& settings);
// The report line for a logical screen ("ini.Width" × "ini.Height") that no surface can hold
// (negative, or beyond the surface limits); "" when it can be drawn.
std::string ScreenSizeProblem(const CDynamicVariables& settings);
// The report shown when the boot script cannot be loaded or the screen size is impossible; `mode`
// is the encoding of system.ini.
std::string BootFailureReport(const CDynamicVariables& settings, MULTIBYTE mode);

extern const char* const kErrorCaption;
extern const char* const kWindowFailureText;

}  // namespace Startup

// One run of the program, step by step. The engine and its frame loop plug in between the boot and
// the shutdown.
class CApplication {
public:
    static constexpr int kContinue = -1;

    // The exit code: 0 for a normal end, 1 when the start or the boot fails, 2 for a usage error,
    // 3 when a headless run's script holds one frame past its limit.
    int run(const std::string& argv0, const std::vector<std::string>& words);

    const CCommandLine& commandLine() const { return m_commandLine; }

private:
    // Each step returns kContinue or the exit code the run ends with.
    int parseCommandLine(const std::vector<std::string>& words);
    void fixPaths(const std::string& argv0);
    void readConfiguration();
    int handleScreenSaver();
    void fixSaveFolder();
    int createWindow();
    int boot();
    int runEngine();
    void shutdown();

    CCommandLine m_commandLine;
    // The run's settings: the command line, the folders and the configuration.
    CDynamicVariables m_settings;
    MULTIBYTE m_iniMode = MULTIBYTE::SHIFT_JIS;
    bool m_started = false;
};

int RunApplication(int argc, char** argv);

}  // namespace solvane
