// Tags that reach outside the script: Lua and native code, the log, the window and the system,
// files in the save folder, the right-click script, the cover screen, autosave and the reset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <vector>

#include "file/PackFile.h"
#include "file/SolvanePackFile.h"
#include "input/KeyConfig.h"
#include "input/SolvaneInput.h"
#include "script/Lua.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/TagTable.h"
#include "script/tags/LayerTags.h"
#include "script/tags/Native.h"
#include "script/tags/Tags.h"

namespace solvane {

using namespace tags;

namespace {

constexpr size_t COPY_PIECE = 1048576;
constexpr int32_t DEBUG_PORT_MIN = 1024;
constexpr int32_t DEBUG_PORT_MAX = 49151;

// ---- Lua and native code ----

void CallLua(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (engine.lua().callFunction(std::string(block.get("function")), block.attributes()))
        engine.tagError(1, block, "%s", engine.lua().message().c_str());
}

void CallNative(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const std::string_view result = block.get("result");
    if (engine.settings().noNative) {
        NotAvailable(engine, block, "callnative (native modules are turned off)");
        SetString(engine, result, "");
        return;
    }
    std::string out, error;
    const Native::RESULT r =
        Native::Call(block.get("module"), block.get("method"), std::string(block.get("param")), out, error);
    if (r == Native::RESULT::REFUSED) {
        Report(engine, block, kBadParameter);
    } else if (r != Native::RESULT::OK && r != Native::RESULT::NULL_RESULT) {
        const std::string where = Where(engine, block);
        engine.log(2, "%scallnative: %s", where.c_str(), error.c_str());
    }
    SetString(engine, result, out);
}

// ---- Diagnostics ----

void Debug(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (block.has("level")) engine.setLogLevel(Integer(block.get("level")));
    if (block.has("mode")) {
        const int32_t mode = Integer(block.get("mode"));
        if (mode == 0 || mode == 1) {
            engine.setLogMode(mode);
        } else if (mode == 2) {
            NotAvailable(engine, block, "debug mode=2 (the tool channel)");
        }
    }
    if (block.has("server")) {
        const int32_t port = Integer(block.get("server"));
        if (port >= DEBUG_PORT_MIN && port <= DEBUG_PORT_MAX) NotAvailable(engine, block, "debug server");
    }
}

void DebugPrint(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const std::string data(block.get("data"));
    engine.log(Integer(block.get("level")), "%s(%d): %s", engine.caret().script.c_str(), block.line(),
               data.c_str());
}

void DebugReload(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    engine.debugReload();
}

// ---- Window and system ----

void Caption(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    engine.host().setCaption(engine.toUtf8(block.get("data")));
}

// Only web addresses are handed to the desktop: any other scheme (file:, a local path, a custom
// handler) could open or run something on the player's machine.
void OpenBrowser(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    std::string url(block.get("url"));
    const size_t colon = url.find("://");
    std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool clean = colon != std::string::npos && url.size() > colon + 3;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) clean = false;
    if (!clean || (scheme != "http" && scheme != "https")) {
        Report(engine, block, kBadParameter);
        return;
    }
    url.replace(0, colon, scheme);
    if (engine.host().openBrowser(engine.toUtf8(url), engine.children())) {
        const std::string where = Where(engine, block);
        engine.log(2, "%sopenbrowser: the browser could not be started", where.c_str());
    }
}

void KeyConfig(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (!block.has("role")) {
        Report(engine, block, kRoleRequired);
        return;
    }
    // Codes outside the input's range are dropped by the configuration itself.
    engine.keyConfig().replaceRole(Integer(block.get("role")), std::string(block.get("keys")));
}

void Mouse(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (block.has("left") && block.has("top"))
        engine.input().movePointer(static_cast<float>(Integer(block.get("left"))),
                                   static_cast<float>(Integer(block.get("top"))));
    if (block.has("hide")) engine.host().setCursorVisible(!IsOn(block.get("hide")));
    if (block.has("autohide")) {
        const int32_t delay = Integer(block.get("autohide"));
        if (delay > 0) {
            engine.cursorHideDelay = static_cast<uint64_t>(delay);
            // 0 would mean that no move was recorded.
            engine.lastMouseMove = engine.now() == 0 ? 1 : engine.now();
        } else {
            engine.cursorHideDelay = 0;
            engine.host().setCursorVisible(true);
        }
    }
}

// A request served at the next click wait or stop; the script goes on after one frame.
void WaitOneFrame(CSolvane& engine) {
    CSolvane::CCaret& caret = engine.caret();
    engine.setStatus(CSolvane::WAITING);
    caret.deadline = engine.now() == 0 ? 1 : engine.now();
}

void Exec(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const std::string_view command = block.get("command");
    if (command == "rclick") {
        engine.rclick.request = true;
        WaitOneFrame(engine);
    } else if (command == "automode") {
        engine.setAutomode(block.has("mode") ? IsOn(block.get("mode")) : true, true);
    } else if (command == "skip") {
        engine.setCommandSkip(block.has("mode") ? IsOn(block.get("mode")) : !engine.skip.command, true);
    } else if (command == "hide") {
        engine.requests.hide = true;
        WaitOneFrame(engine);
    } else if (command == "backlog") {
        engine.requests.backlog = true;
        WaitOneFrame(engine);
    } else if (command == "fullscreen") {
        engine.host().toggleFullscreen();
    } else if (command == "minimize") {
        engine.host().toggleMinimize();
    }
}

// ---- Files ----

[[nodiscard]] bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return true;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return false;
}

// The permissions a plain new file gets from this process.
mode_t NewFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Game data (loose or archived) to a file of the save folder. The copy goes to a temporary file
// beside the target and replaces it only when complete, so a failed copy leaves the old file
// whole and no partial one.
void FileCopy(CSolvane& engine, CScriptBlock& block) {
    CSolvanePackFile source;
    if (source.open(std::string(block.get("src")))) {
        Report(engine, block, kFileNotFound);
        return;
    }
    std::vector<std::string> paths;
    if (SaveFolderPaths(engine, block.get("dst"), paths)) {
        Report(engine, block, kCannotWrite);
        return;
    }
    const std::string& target = paths.front();
    std::string temp = target.substr(0, target.rfind('/') + 1) + ".solvane-copy-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        Report(engine, block, kCannotWrite);
        return;
    }
    bool failed = false;
    bool readFailed = false;
    std::vector<char> piece(COPY_PIECE);
    int64_t copied = 0;
    for (;;) {
        const size_t n = source.read(piece.data(), piece.size());
        if (n == 0) break;
        if (WriteAll(fd, piece.data(), n)) {
            failed = true;
            break;
        }
        copied += static_cast<int64_t>(n);
    }
    if (!failed && source.size() >= 0 && copied != source.size()) readFailed = true;
    if (::fchmod(fd, NewFileMode()) != 0 || ::fsync(fd) != 0) failed = true;
    if (::close(fd) != 0) failed = true;
    if (!failed && !readFailed && ::rename(temp.c_str(), target.c_str()) != 0) failed = true;
    if (failed || readFailed) {
        ::unlink(temp.c_str());
        Report(engine, block, readFailed && !failed ? kFileNotFound : kCannotWrite);
    }
}

void FileDelete(CSolvane& engine, CScriptBlock& block) {
    std::vector<std::string> paths;
    if (SaveFolderPaths(engine, block.get("target"), paths)) {
        Report(engine, block, kBadParameter);
        return;
    }
    for (const std::string& path : paths) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        // Files only: a folder of the save folder is never removed by a script.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlink(path.c_str());
        return;
    }
}

void File(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const std::string_view command = block.get("command");
    if (command == "copy") {
        FileCopy(engine, block);
    } else if (command == "delete") {
        FileDelete(engine, block);
    } else if (command == "clear_cache") {
        CPackFile::ClearCaches();
    }
}

// ---- Right-click, cover screen, saving ----

void RClick(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    engine.rclick.enabled = IsOn(block.get("allow"));
    if (block.has("file")) {
        const std::string_view file = block.get("file");
        engine.rclick.script = file.empty() ? std::string("rclick.iet") : std::string(file);
    }
}

void Avoid(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (block.has("file")) {
        engine.avoid.cover = std::string(block.get("file"));
        // Without a cover no key would take it away again.
        if (engine.avoid.cover.empty() && engine.avoid.on) engine.setAvoid(false);
    }
    if (block.has("windowbutton")) {
        const int32_t mode = Integer(block.get("windowbutton"));
        if (mode >= 0 && mode <= 2) engine.avoid.windowButton = mode;
    }
}

void AutoSave(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const std::string_view allow = block.get("allow");
    if (allow == "0" || allow == "1" || allow == "2") engine.autosaveMode = allow[0] - '0';
}

void Reset(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    (void)engine.saveData("", true);
    const bool failed = engine.reset(true);
    engine.variables().resetGameVariables();
    if (failed) {
        Report(engine, block, kFileNotFound);
        return;
    }
    if (!BeginResetTransition(engine)) return;
    // Without a picture to fade the script still waits out the same second.
    CSolvane::CCaret& caret = engine.caret();
    engine.setStatusRaw(CSolvane::WAITING);
    caret.timeWait = true;
    caret.deadline = engine.now() + RESET_TRANSITION_MS;
}

}  // namespace

void RegisterSystemTags(CTagTable& table) {
    table.add("calllua", CallLua);
    table.add("callnative", CallNative);
    table.add("debug", Debug);
    table.add("debugprint", DebugPrint);
    table.add("debugreload", DebugReload);
    table.add("caption", Caption);
    table.add("openbrowser", OpenBrowser);
    table.add("keyconfig", KeyConfig);
    table.add("mouse", Mouse);
    table.add("exec", Exec);
    table.add("file", File);
    table.add("rclick", RClick);
    table.add("avoid", Avoid);
    table.add("autosave", AutoSave);
    table.add("reset", Reset);
}

}  // namespace solvane
