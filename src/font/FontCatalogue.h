// The installed fonts, found by family name through fontconfig. Games name their faces by the
// family names of another desktop ("ＭＳ ゴシック", "Arial"); an alias table maps those names to
// families installed here. fontconfig starts at the first lookup, never before.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace solvane {

class CIni;

// An installed face file that serves a family, with what the renderer must fake because the
// family has no such face.
struct TFontMatch {
    std::string path;  // font file on disk
    int index = 0;     // face index within the file (collections)
    bool syntheticBold = false;
    bool syntheticItalic = false;
};

class CFontCatalogue {
public:
    // The process-wide catalogue.
    static CFontCatalogue& Instance();

    // The face for a family name (UTF-8, without a leading "@"): an installed face whose family
    // names include the name, or else one of the name's alias list (first installed wins),
    // compared without regard to letter case. Nothing when neither is installed: fontconfig's
    // nearest substitute never counts.
    std::optional<TFontMatch> Find(const std::string& family, bool bold, bool italic);

    // Every installed family name (English and localised) and every alias that reaches an
    // installed face, sorted, each once, in UTF-8. `monospace` keeps only fixed-pitch families
    // (fontconfig spacing mono or dual); `vertical` gives "@" + each name whose face covers
    // Japanese instead.
    std::vector<std::string> List(bool monospace, bool vertical);

    // Adds or replaces aliases from the section "FONT_ALIAS" of an ini (NAME=family,family,…).
    // Names and families are in UTF-8 when `utf8`, else in Shift_JIS.
    void AddAliases(const CIni& ini, bool utf8);
    // Back to the built-in alias table (tests, a new game).
    void ResetAliases();
    // Adds the aliases of the user's own file, `$XDG_CONFIG_HOME/solvane/fonts.ini` (UTF-8), when
    // there is one.
    void AddUserAliases();

    // True once fontconfig has been started (by the first Find or List).
    bool IsStarted() const;

    // Aliases and user files beyond these are ignored: they are read from outside input.
    static constexpr size_t MAX_ALIASES = 65536;
    static constexpr size_t MAX_ALIAS_FAMILIES = 64;
    static constexpr size_t MAX_USER_FILE_BYTES = size_t{1} << 20;

private:
    CFontCatalogue();
    ~CFontCatalogue();
    CFontCatalogue(const CFontCatalogue&) = delete;
    CFontCatalogue& operator=(const CFontCatalogue&) = delete;

    struct TState;
    std::unique_ptr<TState> m_state;
};

}  // namespace solvane
