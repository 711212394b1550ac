// Text encodings of game data: Shift_JIS (as code page 932) to and from UTF-8, and the multibyte
// rule of the script encoding that every scanner of paths and script text follows.
#pragma once

#include <string>
#include <string_view>

#include "base/Multibyte.h"

namespace solvane::TextEncoding {

// The encoding of the game's text and file names ("ini.Charset"), which path and name scanning of
// the file layer follows; set once the game's configuration is read (Shift_JIS until then).
MULTIBYTE ScriptMultibyte();
void SetScriptMultibyte(MULTIBYTE mode);

// Strict conversions: true on failure (an invalid or unrepresentable sequence), `out` then empty.
[[nodiscard]] bool SjisToUtf8(std::string_view in, std::string& out);
[[nodiscard]] bool Utf8ToSjis(std::string_view in, std::string& out);

// Lossy conversions for text that is only shown (the log): a byte that cannot be converted
// becomes U+FFFD, respectively "?", and the rest of the text still comes through.
std::string SjisToUtf8Lossy(std::string_view in);
std::string Utf8ToSjisLossy(std::string_view in);

// Text in the script encoding as UTF-8 (a UTF-8 game's text is passed through unchanged).
std::string ScriptToUtf8Lossy(std::string_view in);

}  // namespace solvane::TextEncoding
