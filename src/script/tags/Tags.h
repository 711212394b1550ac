// The tag handlers by family, their registration in the tag table, and the small helpers they
// share: error reports and the messages scripts see.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/tags/Attributes.h"

namespace solvane {

class CSolvane;
class CScriptBlock;
class CTagTable;

// Fills the table with every tag name the language knows.
void RegisterAllTags(CTagTable& table);
// Jumps, calls, conditions, loops, waits, macros and "tag".
void RegisterFlowTags(CTagTable& table);
// Lua and native code, diagnostics, the window and the system, right-click and cover screen.
void RegisterSystemTags(CTagTable& table);
// "var": variables and the string functions.
void RegisterVarTags(CTagTable& table);
// Every name of the language, each with a handler that says the tag is not available yet (or a
// silent one for the tags this platform ignores). Registered first; the families above replace
// the handlers they implement.
void RegisterPendingTags(CTagTable& table);

namespace tags {

// The texts scripts see in the log, in UTF-8; Message() gives them in the game's encoding.
inline constexpr const char* kTargetNotFound = "指定された場所は見つかりません。";
// The number is CSolvane::MAX_CALL_DEPTH (checked where the call tags are registered).
inline constexpr const char* kCallTooDeep = "呼び出しの入れ子が上限の10000段に達しました。";
inline constexpr const char* kBadParameter = "パラメータが不正です。";
inline constexpr const char* kUnknownTag = "未知のタグ、または未定義のマクロです。";
inline constexpr const char* kRoleRequired = "roleパラメータが必要です。";
inline constexpr const char* kFileNotFound = "ファイルが見つかりません。";
inline constexpr const char* kCannotWrite = "書き込み先ファイルが作成できません。";
inline constexpr const char* kSubstrNegative =
    "positionパラメータまたはlengthパラメータに負の値が設定されています。";
inline constexpr const char* kSubstrTooLong =
    "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";
inline constexpr const char* kEncodingMissing =
    "変換元文字コード(from)または変換先文字コード(to)の指定がありません。";
inline constexpr const char* kEncodingBadTo = "変換先文字コード(to)に未知の文字コードが指定されています。";
inline constexpr const char* kEncodingBadFrom =
    "変換元文字コード(from)に未知の文字コードが指定されています。";

// A UTF-8 text of the engine in the game's script encoding, so that the log (which converts the
// game's text for output) and the Lua log filter see it like any other game text.
std::string Message(const CSolvane& engine, const char* utf8);
// Reports a script error at `level` with one of the texts above. Values that must stay secret
// (a signing key, a password) are masked in the element shown.
void Report(CSolvane& engine, const CScriptBlock& block, const char* utf8, int level = 1);
// "script(line): " as the error prefix of that element, "" for hidden elements.
std::string Where(const CSolvane& engine, const CScriptBlock& block);
// One warning line for a tag or query whose subsystem this build does not have yet.
void NotAvailable(CSolvane& engine, const CScriptBlock& block, std::string_view what);
// Writes a result variable; an empty name writes nothing.
void SetString(CSolvane& engine, std::string_view name, std::string_view value);
void SetInteger(CSolvane& engine, std::string_view name, int32_t value);

// The disk paths of a file a script names inside the save folder ("SaveDataPath"), joined
// explicitly: the name must be relative, without ".." components, and name a file rather than a
// folder. The first path is the one to write (a Shift_JIS name converted to UTF-8, the usual
// encoding of file names here); a second one holds the bytes as written when they differ, for
// looking up files made by other means. True when the name is refused.
[[nodiscard]] bool SaveFolderPaths(const CSolvane& engine, std::string_view name,
                                   std::vector<std::string>& paths);

}  // namespace tags

}  // namespace solvane
