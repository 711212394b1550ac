// The operating-system services the application start needs: the executable, the display, message
// boxes, the user's folders and a few file-system helpers.
#pragma once

#include <string>

namespace solvane::Platform {

// The executable's full path (from /proc/self/exe), "" when it cannot be read.
std::string ExecutablePath();
// The current working folder, "" when it cannot be read.
std::string CurrentFolder();
// True when a graphical session is reachable (DISPLAY or WAYLAND_DISPLAY is set).
bool HasDisplay();

enum MESSAGE_ICON { ICON_NONE = 0, ICON_ERROR = 1 };
// Writes the message to stderr, and shows it in a dialog as well when `allowWindow` is true and a
// display exists. The texts are UTF-8.
void ShowMessageBox(const std::string& caption, const std::string& text, bool allowWindow,
                    MESSAGE_ICON icon = ICON_ERROR);

// The user's folders by the XDG conventions, without a trailing `/`.
std::string HomeFolder();       // $HOME, else the password database, else "/"
std::string XdgDataHome();      // $XDG_DATA_HOME when absolute, else ~/.local/share
std::string XdgConfigHome();    // $XDG_CONFIG_HOME when absolute, else ~/.config
std::string XdgDocumentsDir();  // $XDG_DOCUMENTS_DIR when absolute, else ~/Documents
std::string XdgDesktopDir();    // $XDG_DESKTOP_DIR when absolute, else ~/Desktop

// True when `path` is a regular file that can be opened for reading.
bool CanOpenFile(const std::string& path);
// True when `path` is a folder this process may create files in.
bool IsWritableFolder(const std::string& path);
// Creates the folder and every missing folder on the way, like `mkdir -p`; true on failure.
[[nodiscard]] bool CreateFolders(const std::string& path);

}  // namespace solvane::Platform
