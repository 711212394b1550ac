// The default answers of the engine's host: messages on stderr, the browser through xdg-open.
#include "platform/EngineHost.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

namespace solvane {

void IEngineHost::showMessage(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool IEngineHost::openBrowser(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return true;
    pid_t pid = 0;
    char* const argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return true;
    // The child is reaped when it ends so that it leaves no zombie behind.
    int status = 0;
    (void)waitpid(pid, &status, WNOHANG);
    return false;
}

}  // namespace solvane
