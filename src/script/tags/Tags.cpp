// The registration of every tag and the helpers the tag families share.
#include "script/tags/Tags.h"

#include "file/TextEncoding.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/TagTable.h"
#include "script/tags/LayerTags.h"

namespace solvane {

void RegisterAllTags(CTagTable& table) {
    // The full list first, so that no name is ever missing; the families then put their real
    // handlers over the placeholders.
    RegisterPendingTags(table);
    // Each family's registration replaces the handler of a name it shares with the pending list,
    // so these calls must come after RegisterPendingTags.
    RegisterFlowTags(table);
    RegisterSystemTags(table);
    RegisterVarTags(table);
    RegisterLayerTags(table);
}

namespace tags {

std::string Message(const CSolvane& engine, const char* utf8) {
    // A UTF-8 script gets the text as written; otherwise it is converted to Shift JIS, losing any
    // character that has no counterpart there, so the log matches the script's encoding.
    if (engine.encoding() == MULTIBYTE::UTF_8) return utf8;
    return TextEncoding::Utf8ToSjisLossy(utf8);
}

void Report(CSolvane& engine, const CScriptBlock& block, const char* utf8, int level) {
    // tagError itself masks the values that must stay secret.
    engine.tagError(level, block, "%s", Message(engine, utf8).c_str());
}

std::string Where(const CSolvane& engine, const CScriptBlock& block) {
    // A positive line belongs to the current script. A negative line belongs to the block's own
    // source: line -12 with source "macro.iet" gives "macro.iet(12): ". Widening to int64_t keeps
    // the negation from overflowing.
    if (block.line() > 0) return engine.caret().script + "(" + std::to_string(block.line()) + "): ";
    if (block.line() < 0 && !block.source().empty())
        return block.source() + "(" + std::to_string(-static_cast<int64_t>(block.line())) + "): ";
    return {};
}

void NotAvailable(CSolvane& engine, const CScriptBlock& block, std::string_view what) {
    const std::string where = Where(engine, block);
    const std::string shown(what);
    engine.log(2, "%s%s: not available in this build", where.c_str(), shown.c_str());
}

// An empty name means the element gave no variable, so nothing is stored.
void SetString(CSolvane& engine, std::string_view name, std::string_view value) {
    if (!name.empty()) engine.variables().setString(name, value);
}

void SetInteger(CSolvane& engine, std::string_view name, int32_t value) {
    if (!name.empty()) engine.variables().setInteger(name, value);
}

// Returns true when the name is refused. On success `paths` holds one or two full paths: the UTF-8
// form first, when it differs, then the name as written.
bool SaveFolderPaths(const CSolvane& engine, std::string_view name, std::vector<std::string>& paths) {
    paths.clear();
    const std::string base = engine.config().getString("SaveDataPath");
    if (base.empty() || name.empty() || name.find('\0') != std::string_view::npos) return true;
    // `\` is the engine's separator, but never inside a multibyte character.
    std::string native(name);
    bool highBytes = false;
    for (size_t i = 0; i < native.size();) {
        // Stepping one whole character at a time leaves a 0x5C trailing byte of a two-byte
        // character untouched.
        const size_t n = CharLength(engine.encoding(), native.data() + i, native.size() - i);
        if (n == 1 && native[i] == '\\') native[i] = '/';
        if (static_cast<unsigned char>(native[i]) >= 0x80) highBytes = true;
        i += n;
    }
    // A leading slash, which would make the path absolute, or a trailing one is refused; "a\b"
    // became "a/b" above and passes.
    if (native[0] == '/' || native.back() == '/') return true;
    // `start <= size` makes the last component checked too. Only a whole ".." component is
    // refused: "x/../y" fails, "..a" passes.
    for (size_t start = 0; start <= native.size();) {
        size_t slash = native.find('/', start);
        if (slash == std::string::npos) slash = native.size();
        if (native.compare(start, slash - start, "..") == 0) return true;
        start = slash + 1;
    }
    const std::string prefix = base.back() == '/' ? base : base + "/";
    std::string converted;
    // SjisToUtf8 answers false on success; a converted name equal to the original is not added
    // twice.
    if (highBytes && engine.encoding() != MULTIBYTE::UTF_8 && !TextEncoding::SjisToUtf8(native, converted) &&
        converted != native) {
        paths.push_back(prefix + converted);
    }
    paths.push_back(prefix + native);
    return false;
}

}  // namespace tags

}  // namespace solvane
