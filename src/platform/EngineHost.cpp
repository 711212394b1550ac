// The default answers of the engine's host: messages on stderr, the browser through xdg-open.
#include "platform/EngineHost.h"

#include <cstdio>

namespace solvane {

void IEngineHost::showMessage(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool IEngineHost::openBrowser(const std::string& url, CChildProcesses& children) {
    return OpenBrowser(url, children);
}

bool OpenBrowser(const std::string& url, CChildProcesses& children, const std::string& opener) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return true;
    return children.start(opener, {url});
}

}  // namespace solvane
