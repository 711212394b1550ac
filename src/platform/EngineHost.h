// What the engine needs from the program around it: the window and the platform. Headless runs and
// tests use the default answers.
#pragma once

#include <string>

#include "platform/ChildProcesses.h"

namespace solvane {

class IEngineHost {
public:
    virtual ~IEngineHost() = default;
    virtual void setCaption(const std::string& /*utf8*/) {}
    virtual void showMessage(const std::string& caption, const std::string& text);
    virtual void toggleFullscreen() {}
    virtual void toggleMinimize() {}
    virtual bool isFullscreen() const { return false; }
    virtual bool isMinimized() const { return false; }
    virtual void setCursorVisible(bool /*visible*/) {}
    virtual void setClipboard(const std::string& /*utf8*/) {}
    // Opens an http or https address in the user's browser; a program started for it goes into
    // `children`, which the engine reaps. True on failure.
    [[nodiscard]] virtual bool openBrowser(const std::string& url, CChildProcesses& children);
    // Asked while script holds a frame for long: true when the player has asked to close the
    // window (or the program to quit) since the frame began. Without a window nobody can.
    virtual bool closeRequested() { return false; }
};

// The desktop's way of opening an http or https address: `opener` ("xdg-open") is started with
// the address as a child in `children`. True on failure, and for any other address.
[[nodiscard]] bool OpenBrowser(const std::string& url, CChildProcesses& children,
                               const std::string& opener = "xdg-open");

}  // namespace solvane
