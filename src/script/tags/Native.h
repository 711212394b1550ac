// Native modules for "callnative": shared libraries from the game's plugin folder, loaded once per
// run, each export called with one text and answering with one text.
#pragma once

#include <string>
#include <string_view>

namespace solvane::Native {

enum class RESULT {
    OK,           // the text was copied and handed back to the module's "Delete"
    REFUSED,      // the module name is not a bare file name
    NO_MODULE,    // not in the plugin folder, or it cannot be loaded
    NO_METHOD,    // the module itself has no such export
    NULL_RESULT,  // the function returned no text
    NO_DELETE,    // the module cannot take its text back, so it is not used
};

// The file a module name stands for inside the plugin folder: "x.dll" (any case) becomes "x.so",
// a name without an extension gets ".so". True when the name is refused: empty, or holding a
// path separator, "..", or a NUL.
[[nodiscard]] bool ModuleFileName(std::string_view module, std::string& fileName);

// Loads "plugins/<file>" of the game folder (once per run), calls `method` with `param` and
// copies the text it returns into `out`, which is "" unless the result is OK. `error` says what
// went wrong, for the log.
RESULT Call(std::string_view module, std::string_view method, const std::string& param, std::string& out,
            std::string& error);

}  // namespace solvane::Native
