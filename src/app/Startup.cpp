// The application start and the run around the engine.
#include "app/Startup.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/EngineRun.h"
#include "base/DynamicVariables.h"
#include "base/Ini.h"
#include "file/DiskPath.h"
#include "file/PackFile.h"
#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"
#include "font/FontCatalogue.h"
#include "platform/Platform.h"
#include "render/Surface.h"

namespace solvane {

namespace Startup {

// Caption of each message box that stops the start, used by createWindow, boot and runEngine;
// kWindowFailureText opens the text createWindow shows when no display is found.
const char* const kErrorCaption = "起動エラー";
const char* const kWindowFailureText =
    "ウィンドウの生成に失敗しました。\nデスクトップ解像度が低すぎることが原因の可能性があります。";

namespace {

// A configuration file larger than this is not a configuration file.
constexpr size_t kMaxSystemIniSize = 16u << 20;

// Decides which CDynamicVariables setter and getter a key goes through, both when its default is
// written and when system.ini overrides it.
enum KIND { KIND_INT, KIND_BOOL, KIND_STRING };

// One configuration key. fileKey is its name in system.ini and name is the settings entry it
// fills. intDefault serves KIND_INT and also KIND_BOOL, where nonzero means true; stringDefault
// serves only KIND_STRING. A key with writeDefault false is skipped by WriteConfigurationDefaults
// but still read by ApplyConfiguration.
struct CConfigKey {
    const char* fileKey;
    const char* name;
    KIND kind;
    int32_t intDefault;
    const char* stringDefault;
    bool writeDefault;
};

// In the order the keys are read.
const CConfigKey kConfigKeys[] = {
    {"WIDTH", "ini.Width", KIND_INT, 800, "", true},
    {"HEIGHT", "ini.Height", KIND_INT, 600, "", true},
    {"SIDECUT", "ini.SideCut", KIND_BOOL, 0, "", true},
    {"SIDE_PICTURE", "ini.SidePicture", KIND_STRING, 0, "", true},
    {"SURFACE_CACHE_SIZE", "ini.SurfaceCacheSize", KIND_INT, 0, "", true},
    // Not written with the others: it reads as 0 until system.ini says otherwise.
    {"FONT_CACHE_SIZE", "ini.FontCacheSize", KIND_INT, 0, "", false},
    {"SHADER", "ini.Shader", KIND_BOOL, 0, "", true},
    {"SHADER_PATH", "ini.ShaderPath", KIND_STRING, 0, "", true},
    {"BOOT", "ini.Boot", KIND_STRING, 0, "main.iet", true},
    {"CHARSET", "ini.Charset", KIND_STRING, 0, "Shift_JIS", true},
    {"DEBUG_MODE", "ini.DebugMode", KIND_INT, 0, "", true},
    {"DEBUG_LEVEL", "ini.DebugLevel", KIND_INT, 0, "", true},
    {"SCREEN_SAVER", "ini.ScreenSaver", KIND_BOOL, 0, "", true},
    {"SCREEN_SAVER_TITLE", "ini.ScreenSaverTitle", KIND_STRING, 0, "", true},
    {"SAVEPATH", "ini.SavePath", KIND_STRING, 0, "", true},
    {"SAVEPATH_CSIDL", "ini.SavePathCSIDL", KIND_INT, -1, "", true},
    {"FRAMELESS", "ini.Frameless", KIND_BOOL, 0, "", true},
    {"RESIZABLE", "ini.Resizable", KIND_BOOL, 0, "", true},
    {"FIXED_ASPECT_RATIO", "ini.FixedAspectRatio", KIND_BOOL, 0, "", true},
    {"FORCE_SOFTWARE_RENDER", "ini.ForceSoftwareRender", KIND_BOOL, 0, "", true},
};

// Settings of our own, in the section [SOLVANE]: read like the others, never written back.
const char* const kOwnSection = "SOLVANE";
// These keys are looked up in the [SOLVANE] section instead of [WINDOWS]. Their writeDefault only
// puts the default into the settings before system.ini is read.
const CConfigKey kOwnKeys[] = {
    // "opengl" or "software" for a window; anything else lets the machine decide.
    {"RENDERER", "solvane.Renderer", KIND_STRING, 0, "", true},
    // Megabytes the Lua state may hold; 0, negative or not a number: the engine's default.
    {"LUA_MEMORY_MB", "solvane.LuaMemoryMB", KIND_INT, 0, "", true},
    // Seconds (fractions allowed) that script may hold one frame before the log says what runs;
    // after which a headless run ends (exit code 3); between two looks for a close of the window
    // from then on; and that one call into Lua may run. Not positive or not a number: the default.
    {"SCRIPT_WARN_SECONDS", "solvane.ScriptWarnSeconds", KIND_STRING, 0, "", true},
    {"SCRIPT_LIMIT_SECONDS", "solvane.ScriptLimitSeconds", KIND_STRING, 0, "", true},
    {"SCRIPT_POLL_SECONDS", "solvane.ScriptPollSeconds", KIND_STRING, 0, "", true},
    {"LUA_LIMIT_SECONDS", "solvane.LuaLimitSeconds", KIND_STRING, 0, "", true},
};

// Returns the folder part of a slash path. "a/b/c" gives "a/b" and "/c" gives "/" so the root
// survives. A bare "c" gives "", which LocateGame takes as having no folder.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Returns what follows the last slash, or the whole path when it has none. A path ending in '/'
// gives "".
std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty folder leaves the name relative. A folder that already ends in '/', such as "/", gets
// no second slash.
std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Uses the error_code overload, so a missing or unreadable path reads as "not a folder" instead of
// throwing.
bool IsFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Compares the lowered last four bytes, so "GAME.PFS" counts as an archive name; anything shorter
// than four bytes cannot.
bool EndsWithPfs(const std::string& path) {
    if (path.size() < 4) return false;
    return AsciiLower(std::string_view(path).substr(path.size() - 4)) == ".pfs";
}

// `\` to `/`, leaving the bytes of multibyte characters alone (a Shift_JIS trailing byte may be 0x5C).
std::string ToSlashes(const std::string& path, MULTIBYTE mode) {
    std::string out;
    out.reserve(path.size());
    for (size_t i = 0; i < path.size();) {
        // CharLength gives the byte count of the character starting at i in `mode`. Only a
        // one-byte character can be a real backslash; a two-byte Shift_JIS character whose second
        // byte is 0x5C is copied whole.
        const size_t n = CharLength(mode, path.data() + i, path.size() - i);
        if (n == 1 && path[i] == '\\')
            out += '/';
        else
            out.append(path, i, n);
        // Advancing by whole characters keeps i on character starts, so a trailing byte is never
        // tested on its own.
        i += n;
    }
    return out;
}

}  // namespace

// Any mode other than UTF_8 is treated as Shift_JIS and converted lossily.
std::string GameTextToUtf8(const std::string& text, MULTIBYTE mode) {
    return mode == MULTIBYTE::UTF_8 ? text : TextEncoding::SjisToUtf8Lossy(text);
}

// A relative path is joined to currentFolder before it is normalised. Trailing slashes that
// lexically_normal leaves are trimmed, but a lone "/" is kept. Example: "." in "/g" becomes
// "/g/.", then "/g/", then "/g".
std::string MakeAbsolute(const std::string& path, const std::string& currentFolder) {
    std::string joined = !path.empty() && path[0] == '/' ? path : Join(currentFolder, path);
    std::string out = std::filesystem::path(joined).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// A game named on the command line wins: a .pfs path that is not a folder is the root archive, and
// its folder is the game folder; any other path is the game folder. Without one, the executable's
// folder is used when one of the marker files opens there; otherwise the current folder is used.
CGameLocation LocateGame(const std::string& game, const std::string& executable,
                         const std::string& currentFolder) {
    CGameLocation out;
    if (!game.empty()) {
        const std::string path = MakeAbsolute(game, currentFolder);
        if (EndsWithPfs(path) && !IsFolder(path)) {
            out.folder = FolderOf(path);
            out.archive = path;
        } else {
            out.folder = path;
        }
        return out;
    }
    const std::string exeFolder = FolderOf(executable);
    if (!exeFolder.empty()) {
        // Tried in this order, and the first that opens decides. The last name is the executable's
        // own archive name, e.g. "/opt/g/play.bin" gives "play.pfs".
        for (const std::string& name : {std::string("system.ini"), std::string("root.pfs"),
                                        std::string("main.iet"), ArchiveNameFor(executable)}) {
            if (Platform::CanOpenFile(Join(exeFolder, name))) {
                out.folder = exeFolder;
                return out;
            }
        }
    }
    out.folder = MakeAbsolute(".", currentFolder);
    return out;
}

// Only the last extension is replaced: "a.b.exe" gives "a.b.pfs", and a name without a dot just
// gets ".pfs" appended.
std::string ArchiveNameFor(const std::string& executable) {
    const std::string name = NameOf(executable);
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".pfs";
}

// An archive found by LocateGame is used as it is. Otherwise the executable's archive name is
// tried before root.pfs, both in the game folder, and the executable's own path is the last
// resort.
std::string ChooseRootArchive(const CGameLocation& location, const std::string& executable) {
    if (!location.archive.empty()) return location.archive;
    for (const std::string& name : {ArchiveNameFor(executable), std::string("root.pfs")}) {
        const std::string path = Join(location.folder, name);
        if (Platform::CanOpenFile(path)) return path;
    }
    return executable;
}

// Text with no byte at or above 0x80 does not count as UTF-8, so pure ASCII keeps the Shift_JIS
// default, under which it reads the same.
bool IsUtf8Text(std::string_view text) {
    bool nonAscii = false;
    for (const char c : text)
        nonAscii |= static_cast<uint8_t>(c) >= 0x80;
    return nonAscii && IsWellFormedUtf8(text);
}

// Fills the settings before system.ini is parsed, so each read in ApplyConfiguration has the
// default as its fallback.
void WriteConfigurationDefaults(CDynamicVariables& v) {
    const auto write = [&v](const CConfigKey& k) {
        if (!k.writeDefault) return;
        switch (k.kind) {
            case KIND_INT:
                v.setInt(k.name, k.intDefault);
                break;
            case KIND_BOOL:
                v.setBool(k.name, k.intDefault != 0);
                break;
            case KIND_STRING:
                v.setString(k.name, k.stringDefault);
                break;
        }
    };
    for (const CConfigKey& k : kConfigKeys)
        write(k);
    for (const CConfigKey& k : kOwnKeys)
        write(k);
}

// Returns true on failure. When the file does not open, `text` is left as it was. It is read in 16
// KiB chunks until read returns 0.
bool ReadSystemIni(std::string& text) {
    CSolvanePackFile file;
    if (file.open("system.ini")) return true;
    text.clear();
    char buffer[16384];
    for (;;) {
        const size_t n = file.read(buffer, sizeof buffer);
        if (n == 0) break;
        // Checked before appending, so the buffer never passes the limit. An oversized file is
        // dropped whole, and no part of it is applied.
        if (text.size() + n > kMaxSystemIniSize) {
            std::fprintf(stderr, "system.ini is larger than %zu bytes and is ignored\n", kMaxSystemIniSize);
            text.clear();
            return true;
        }
        text.append(buffer, n);
    }
    return false;
}

MULTIBYTE ApplyConfiguration(std::string_view text, CDynamicVariables& v) {
    // Editors on Windows put a byte-order mark before UTF-8 text; left in place it would be read as
    // part of the first line and the first section header would be lost.
    MULTIBYTE mode = MULTIBYTE::SHIFT_JIS;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
        mode = MULTIBYTE::UTF_8;
    } else if (IsUtf8Text(text.substr(0, text.find('\0')))) {
        mode = MULTIBYTE::UTF_8;
    }
    CIni ini(mode);
    ini.parse(text);
    // A key absent from the section keeps its current value, which is the default just written.
    // For strings, an empty value also keeps it, so "BOOT=" still boots main.iet.
    const auto read = [&ini, &v](const char* section, const CConfigKey& k) {
        switch (k.kind) {
            case KIND_INT:
                v.setInt(k.name, ini.getInt(section, k.fileKey, v.getInt(k.name)));
                break;
            case KIND_BOOL:
                v.setBool(k.name, ini.getBool(section, k.fileKey, v.getBool(k.name)));
                break;
            case KIND_STRING: {
                const std::string current = v.getString(k.name);
                const std::string value = ini.getString(section, k.fileKey, current);
                v.setString(k.name, value.empty() ? current : value);
                break;
            }
        }
    };
    // The original keys come from [WINDOWS]; ours come from kOwnSection.
    for (const CConfigKey& k : kConfigKeys)
        read("WINDOWS", k);
    for (const CConfigKey& k : kOwnKeys)
        read(kOwnSection, k);
    return mode;
}

MULTIBYTE ReadConfiguration(CDynamicVariables& settings) {
    WriteConfigurationDefaults(settings);
    std::string text;
    MULTIBYTE mode = MULTIBYTE::SHIFT_JIS;  // without system.ini the defaults stand
    if (!ReadSystemIni(text)) mode = ApplyConfiguration(text, settings);
    // The charset of scripts comes from CHARSET, independent of the encoding system.ini itself was
    // read in.
    TextEncoding::SetScriptMultibyte(CharsetMultibyte(settings.getString("ini.Charset")));
    ReadFontAliases(text, mode);
    return mode;
}

// The aliases are reset first, so a second call does not add to the first. The byte-order mark is
// stripped here because callers pass the raw text.
void ReadFontAliases(std::string_view systemIni, MULTIBYTE mode) {
    CFontCatalogue& catalogue = CFontCatalogue::Instance();
    catalogue.ResetAliases();
    if (systemIni.substr(0, 3) == "\xEF\xBB\xBF") systemIni.remove_prefix(3);
    CIni ini(mode);
    ini.parse(systemIni);
    catalogue.AddAliases(ini, mode == MULTIBYTE::UTF_8);
    catalogue.AddUserAliases();
}

// A "p" or "P" argument ends quietly, and "s" or "S" starts the game. Any other argument, or none,
// shows the title and ends. When the screen saver setting is off, the arguments are not looked at.
SCREEN_SAVER_ACTION ScreenSaverAction(bool screenSaver, const CCommandLine::ARGUMENTS& arguments) {
    if (!screenSaver) return CONTINUE_START;
    if (arguments.count("p") || arguments.count("P")) return END_QUIETLY;
    if (arguments.count("s") || arguments.count("S")) return CONTINUE_START;
    return SHOW_TITLE_AND_END;
}

// A --savedir folder wins and is made absolute. Without SAVEPATH, the game folder is used if
// writable; otherwise <data home>/solvane/<game folder name>, with "default" when that name is
// empty, as for "/". With SAVEPATH, csidl picks the base: negative gives the game folder, 5 the
// documents folder, 0 or 16 the desktop, and anything else the data home.
std::string ChooseSaveFolder(const CSaveFolderInputs& in) {
    if (!in.saveDir.empty()) return MakeAbsolute(in.saveDir, in.currentFolder);
    if (in.savePath.empty()) {
        if (in.gameFolderWritable) return in.gameFolder;
        std::string name = NameOf(in.gameFolder);
        if (name.empty()) name = "default";
        return Join(Join(Platform::XdgDataHome(), "solvane"), name);
    }
    std::string base;
    if (in.csidl < 0)
        base = in.gameFolder;
    else if (in.csidl == 5)
        base = Platform::XdgDocumentsDir();
    else if (in.csidl == 0 || in.csidl == 16)
        base = Platform::XdgDesktopDir();
    else
        base = Platform::XdgDataHome();
    // Example: csidl -1, game folder "/g", SAVEPATH "save\data" gives "/g/save/data".
    return base + "/" + ToSlashes(in.savePath, in.mode);
}

// Returns true when the boot script named by ini.Boot cannot be opened.
bool FindBootScript(const CDynamicVariables& settings) {
    CSolvanePackFile file;
    return file.open(settings.getString("ini.Boot"));
}

// Returns "" when the size is acceptable. A negative side fails. A 0 side is checked as 1, e.g.
// 0×600 is sized as 1×600. The message lists the limits MAX_SIDE and MAX_PIXELS.
std::string ScreenSizeProblem(const CDynamicVariables& v) {
    const int32_t width = v.getInt("ini.Width"), height = v.getInt("ini.Height");
    // 0 takes the window's size on that side, which the window itself keeps within bounds.
    size_t bytes = 0;
    if (width >= 0 && height >= 0 &&
        ISurface::CheckedByteSize(std::max(width, 1), std::max(height, 1), ISurface::BITS_32, bytes))
        return std::string();
    return "画面サイズ: " + std::to_string(width) + "×" + std::to_string(height) + " <NG> (幅と高さは0か1〜" +
           std::to_string(ISurface::MAX_SIDE) + "、画素数は" + std::to_string(ISurface::MAX_PIXELS) + "まで)";
}

// The report gives the root archive's state three ways: it does not open, it opens and its index
// loads, or it opens but has no readable index. It then lists the patch numbers found, the game
// and save folders, the boot script name converted to UTF-8, and any screen-size problem.
std::string BootFailureReport(const CDynamicVariables& v, MULTIBYTE mode) {
    const std::string& root = CSolvanePackFile::RootArchive();
    std::string text = "起動スクリプトの読み込みに失敗しました。\n\nパックファイルパス: " + root;
    // A file that opens but holds no archive index serves no game file; say which it is.
    if (!Platform::CanOpenFile(root))
        text += " <NG>";
    else if (CPackFile().loadIndex(root))
        text += " <OK>";
    else
        text += " <NG> (ファイルは開けますが、アーカイブの索引を読めません)";
    text += "\nパッチファイル状況: ";
    // Every number is tried: patches need not be consecutive.
    for (int i = 0; i < 1000; ++i) {
        char suffix[16];
        // Patch 7 of "/g/root.pfs" is looked for as "/g/root.pfs.007".
        std::snprintf(suffix, sizeof suffix, ".%03d", i);
        if (Platform::CanOpenFile(root + suffix)) text += std::to_string(i) + " ";
    }
    text += "\nホームディレクトリ: " + v.getString("GameDataPath");
    text += "\nセーブディレクトリ: " + v.getString("SaveDataPath");
    text += "\n起動スクリプトパス: " + GameTextToUtf8(v.getString("ini.Boot"), mode);
    text += "\n";
    const std::string screen = ScreenSizeProblem(v);
    if (!screen.empty()) text += screen + "\n";
    return text;
}

}  // namespace Startup

// Each stage runs only while the code is still kContinue, and shutdown runs on every path.
// fixPaths comes before readConfiguration, so the game folder and root archive are set before
// system.ini is opened.
int CApplication::run(const std::string& argv0, const std::vector<std::string>& words) {
    int code = parseCommandLine(words);
    if (code == kContinue) {
        m_started = true;
        fixPaths(argv0);
        readConfiguration();
        code = handleScreenSaver();
    }
    if (code == kContinue) {
        fixSaveFolder();
        code = createWindow();
    }
    if (code == kContinue) code = boot();
    if (code == kContinue) code = runEngine();
    shutdown();
    return code;
}

// Exit code 2 for a command line that does not parse; 0 after help or version, which end the run.
int CApplication::parseCommandLine(const std::vector<std::string>& words) {
    std::string error;
    if (m_commandLine.load(words, error)) {
        std::fprintf(stderr, "solvane: %s\nTry 'solvane --help' for more information.\n", error.c_str());
        return 2;
    }
    if (m_commandLine.action == CCommandLine::HELP) {
        std::fputs(CCommandLine::Usage(), stdout);
        return 0;
    }
    if (m_commandLine.action == CCommandLine::VERSION) {
        std::printf("solvane %s\n", SOLVANE_VERSION);
        return 0;
    }
    m_settings.setStringMap("ApplicationArguments", m_commandLine.arguments());
    // The table must be in place before the first archive index is read (system.ini may be in one).
    if (m_commandLine.hasArchiveTable) CPackFile::SetArchiveTable(m_commandLine.archiveTable);
    return kContinue;
}

// When the platform cannot tell the executable's path, argv0 made absolute against the current
// folder stands in for it.
void CApplication::fixPaths(const std::string& argv0) {
    CDynamicVariables& v = m_settings;
    const std::string current = Platform::CurrentFolder();
    std::string executable = Platform::ExecutablePath();
    if (executable.empty()) executable = Startup::MakeAbsolute(argv0, current);
    v.setString("ApplicationPath", executable);
    const Startup::CGameLocation location = Startup::LocateGame(m_commandLine.game, executable, current);
    // The working folder is never changed: game files are found by joining paths to this one.
    v.setString("GameDataPath", location.folder);
    DiskPath::SetGameFolder(location.folder);
    CSolvanePackFile::SetRootArchive(Startup::ChooseRootArchive(location, executable));
}

// A log level on the command line also turns debug mode on. ForceSoftwareRender is true when
// either /fsr or FORCE_SOFTWARE_RENDER asks for it.
void CApplication::readConfiguration() {
    m_iniMode = Startup::ReadConfiguration(m_settings);
    CDynamicVariables& v = m_settings;
    if (m_commandLine.hasLogLevel) {
        v.setInt("ini.DebugMode", 1);
        v.setInt("ini.DebugLevel", m_commandLine.logLevel);
    }
    v.setBool("LogFrameNumbers", m_commandLine.logFrames);
    v.setBool("ForceSoftwareRender",
              m_commandLine.forceSoftwareRender || v.getBool("ini.ForceSoftwareRender"));
}

// 0 ends the run without error; only CONTINUE_START lets the start go on.
int CApplication::handleScreenSaver() {
    const CDynamicVariables& v = m_settings;
    switch (Startup::ScreenSaverAction(v.getBool("ini.ScreenSaver"), m_commandLine.arguments())) {
        case Startup::CONTINUE_START:
            return kContinue;
        case Startup::END_QUIETLY:
            return 0;
        case Startup::SHOW_TITLE_AND_END:
            Platform::ShowMessageBox("",
                                     Startup::GameTextToUtf8(v.getString("ini.ScreenSaverTitle"), m_iniMode),
                                     !m_commandLine.headless, Platform::ICON_NONE);
            return 0;
    }
    // Reached only if the action is none of the three cases.
    return 0;
}

void CApplication::fixSaveFolder() {
    CDynamicVariables& v = m_settings;
    Startup::CSaveFolderInputs in;
    in.saveDir = m_commandLine.saveDir;
    in.currentFolder = Platform::CurrentFolder();
    in.savePath = v.getString("ini.SavePath");
    in.csidl = v.getInt("ini.SavePathCSIDL");
    in.mode = m_iniMode;
    in.gameFolder = v.getString("GameDataPath");
    // Decides, in ChooseSaveFolder, whether saves may live beside the game when SAVEPATH is empty.
    in.gameFolderWritable = Platform::IsWritableFolder(in.gameFolder);
    const std::string folder = Startup::ChooseSaveFolder(in);
    // A folder that cannot be created is not reported here: the writes that need it report.
    (void)Platform::CreateFolders(folder);
    v.setString("SaveDataPath", folder);
}

// No window is made here; the only check is for a display. A headless run needs none, and exit
// code 1 means no display was found.
int CApplication::createWindow() {
    if (m_commandLine.headless || Platform::HasDisplay()) return kContinue;
    Platform::ShowMessageBox(Startup::kErrorCaption,
                             std::string(Startup::kWindowFailureText) +
                                 "\nNo display was found (DISPLAY and WAYLAND_DISPLAY are unset); "
                                 "run with --headless to play without a window.",
                             false);
    return 1;
}

// Boots on only when both the screen size and the boot script are usable. Either failure shows the
// same report, which includes the screen-size line when that is the cause.
int CApplication::boot() {
    // A screen no surface can hold would leave the game running without a picture.
    if (Startup::ScreenSizeProblem(m_settings).empty() && !Startup::FindBootScript(m_settings))
        return kContinue;
    Platform::ShowMessageBox(Startup::kErrorCaption, Startup::BootFailureReport(m_settings, m_iniMode),
                             !m_commandLine.headless);
    return 1;
}

// Maps the engine's ending to an exit code: 0 when it ended normally, 2 for bad input, 3 for
// runaway script, and 1 for a missing screenshot, a window failure or a failed boot.
int CApplication::runEngine() {
    TEngineRunOptions options;
    options.headless = m_commandLine.headless;
    // 0 when no frame count was given or it is not positive.
    options.frames =
        m_commandLine.hasFrames && m_commandLine.frames > 0 ? static_cast<uint64_t>(m_commandLine.frames) : 0;
    options.inputFile = m_commandLine.input;
    // Headless runs repeat exactly; a played game gets a new sequence each time.
    options.seed = m_commandLine.hasSeed    ? static_cast<uint32_t>(m_commandLine.seed)
                   : m_commandLine.headless ? 0u
                                            : static_cast<uint32_t>(std::time(nullptr));
    options.noNative = m_commandLine.noNative;
    options.screenshot = m_commandLine.screenshot;
    std::string error;
    CEngineContext context(m_settings);
    switch (RunEngine(context, options, error)) {
        case ENGINE_ENDED:
            return 0;
        case ENGINE_BAD_INPUT:
            std::fprintf(stderr, "solvane: %s\n", error.c_str());
            return 2;
        case ENGINE_NO_SCREENSHOT:
            std::fprintf(stderr, "solvane: %s\n", error.c_str());
            return 1;
        case ENGINE_RUNAWAY:
            std::fprintf(stderr, "solvane: %s\n", error.c_str());
            return 3;
        case ENGINE_WINDOW_FAILED:
            Platform::ShowMessageBox(Startup::kErrorCaption, error, true);
            return 1;
        // Falls through to the same boot failure report that boot() shows.
        case ENGINE_BOOT_FAILED:
            break;
    }
    Platform::ShowMessageBox(Startup::kErrorCaption, Startup::BootFailureReport(m_settings, m_iniMode),
                             !m_commandLine.headless);
    return 1;
}

// Only a run that got past the command line clears the archive caches. Help, version and
// command-line errors never filled them.
void CApplication::shutdown() {
    if (!m_started) return;
    CPackFile::ClearCaches();
}

// When argc is 0 there is no argv[0], so "solvane" stands in as the program path.
int RunApplication(int argc, char** argv) {
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i]);
    CApplication app;
    return app.run(argc > 0 ? argv[0] : "solvane", words);
}

}  // namespace solvane
