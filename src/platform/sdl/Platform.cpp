// The desktop platform: POSIX process and folder services, SDL message boxes.
#include "platform/Platform.h"

#include <SDL.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace solvane::Platform {

namespace {

// An unset variable and an empty one both give "".
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// A lone "/" is kept, so the root stays the root, and "//" becomes "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An absolute folder from the environment, else the home folder plus `fallback`.
std::string EnvFolder(const char* name, const char* fallback) {
    const std::string v = Env(name);
    // An empty or relative value is ignored, and the fallback is used.
    if (!v.empty() && v[0] == '/') return WithoutTrailingSlash(v);
    const std::string home = HomeFolder();
    // A home of "/" is dropped so the result is "/.config", not "//.config".
    return (home == "/" ? std::string() : home) + fallback;
}

}  // namespace

std::string ExecutablePath() {
    // The link is read into a growing buffer: the path may be longer than any fixed limit.
    std::vector<char> buffer(256);
    for (;;) {
        // readlink writes no terminator and truncates silently. A result that fills the buffer may
        // be cut, so the buffer doubles (256, 512, ...) until the path fits.
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string CurrentFolder() {
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        // Only ERANGE means the buffer was too small; any other error, such as a removed folder,
        // gives "".
        if (errno != ERANGE) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool HasDisplay() {
    return !Env("DISPLAY").empty() || !Env("WAYLAND_DISPLAY").empty();
}

void ShowMessageBox(const std::string& caption, const std::string& text, bool allowWindow,
                    MESSAGE_ICON icon) {
    std::string out;
    // The caption, if any, goes on its own line, and the output always ends in a newline.
    if (!caption.empty()) out = caption + "\n";
    out += text;
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
    if (allowWindow && HasDisplay()) {
        const Uint32 flags = icon == ICON_ERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        // Failure is harmless here: the text is already on stderr.
        (void)SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
    }
}

std::string HomeFolder() {
    std::string home = Env("HOME");
    // A relative or missing HOME is replaced from the password database; "/" is the last resort.
    if (home.empty() || home[0] != '/') {
        const passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : "/";
    }
    return WithoutTrailingSlash(home);
}

std::string XdgDataHome() {
    return EnvFolder("XDG_DATA_HOME", "/.local/share");
}
std::string XdgConfigHome() {
    return EnvFolder("XDG_CONFIG_HOME", "/.config");
}
std::string XdgDocumentsDir() {
    return EnvFolder("XDG_DOCUMENTS_DIR", "/Documents");
}
std::string XdgDesktopDir() {
    return EnvFolder("XDG_DESKTOP_DIR", "/Desktop");
}

bool CanOpenFile(const std::string& path) {
    // The file is opened, not just checked, so the answer includes read permission. O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

bool IsWritableFolder(const std::string& path) {
    struct stat st {};
    // Creating entries in a folder needs both write and search permission.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(path.c_str(), W_OK | X_OK) == 0;
}

bool CreateFolders(const std::string& path) {
    if (path.empty()) return true;
    // Each prefix ending before a `/` is created in turn; existing folders are fine.
    for (size_t pos = 1;; ++pos) {
        // Example: "/a/b" finds '/' at 2 and makes "/a". The next search gives npos, so "/a/b" is
        // made and the loop ends. A prefix ending in '/', from "a//b" or a trailing slash, is
        // skipped.
        pos = path.find('/', pos);
        const std::string prefix = path.substr(0, pos);
        if (!prefix.empty() && prefix.back() != '/') {
            // EEXIST is accepted even when the existing entry is a file; the final stat catches
            // that.
            if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return true;
        }
        if (pos == std::string::npos) break;
    }
    struct stat st {};
    // The call fails when the path is not a folder in the end.
    return stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace solvane::Platform
