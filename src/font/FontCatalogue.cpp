// The installed faces are read from fontconfig once, on the first lookup, into plain records; after
// that every lookup and listing works on those records and fontconfig is not asked again.
#include "font/FontCatalogue.h"
#include "base/Multibyte.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "base/Ini.h"
#include "file/TextEncoding.h"
#include "platform/Platform.h"

namespace solvane {

namespace {

// Faces and names taken from fontconfig at most; a machine with more is cut off rather than
// letting one listing grow without end.
constexpr size_t MAX_FACES = 65536;
constexpr size_t MAX_FAMILIES_PER_FACE = 64;
// A family or alias name longer than this is nobody's font name.
constexpr size_t MAX_NAME_BYTES = 256;

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

struct TFace {
    std::string path;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    int width = FC_WIDTH_NORMAL;
    bool monospace = false;
    bool japanese = false;  // has kana and kanji, so it can stand for an "@" name
    std::vector<std::string> families;
};

struct TAlias {
    std::string name;  // as written, for the listing
    std::vector<std::string> families;
};

const char* const kGothic[] = {"IPAexGothic", "IPAGothic", "Noto Sans CJK JP", "VL Gothic"};
const char* const kMincho[] = {"IPAexMincho", "IPAMincho", "Noto Serif CJK JP"};

std::map<std::string, TAlias> BuiltInAliases() {
    std::map<std::string, TAlias> aliases;
    const auto add = [&aliases](const char* name, std::vector<std::string> families) {
        aliases[AsciiLower(name)] = TAlias{name, std::move(families)};
    };
    const std::vector<std::string> gothic(std::begin(kGothic), std::end(kGothic));
    std::vector<std::string> mincho(std::begin(kMincho), std::end(kMincho));
    mincho.insert(mincho.end(), gothic.begin(), gothic.end());
    for (const char* name : {"ＭＳ ゴシック", "MS Gothic", "ＭＳ Ｐゴシック", "MS PGothic", "MS UI Gothic",
                             "メイリオ", "Meiryo", "游ゴシック", "Yu Gothic"})
        add(name, gothic);
    for (const char* name : {"ＭＳ 明朝", "MS Mincho", "ＭＳ Ｐ明朝", "MS PMincho", "游明朝", "Yu Mincho"})
        add(name, mincho);
    add("Arial", {"DejaVu Sans"});
    add("Tahoma", {"DejaVu Sans"});
    add("Times New Roman", {"DejaVu Serif"});
    add("Courier New", {"DejaVu Sans Mono"});
    return aliases;
}

int Integer(FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    if (FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch) return value;
    // Variable fonts give ranges or fractional values; their nearest whole value will do.
    double real = 0;
    if (FcPatternGetDouble(pattern, object, 0, &real) == FcResultMatch && real > -1e6 && real < 1e6)
        return static_cast<int>(real);
    return fallback;
}

std::vector<TFace> ReadInstalledFaces() {
    std::vector<TFace> faces;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) {
        std::fprintf(stderr, "fontconfig could not be started: no installed fonts are used\n");
        return faces;
    }
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                                            FC_SPACING, FC_CHARSET, nullptr);
    FcFontSet* set = pattern && objects ? FcFontList(config, pattern, objects) : nullptr;
    for (int i = 0; set && i < set->nfont && faces.size() < MAX_FACES; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        TFace face;
        face.path = reinterpret_cast<const char*>(file);
        for (int k = 0; k < static_cast<int>(MAX_FAMILIES_PER_FACE); ++k) {
            FcChar8* family = nullptr;
            if (FcPatternGetString(font, FC_FAMILY, k, &family) != FcResultMatch) break;
            const std::string name = family ? reinterpret_cast<const char*>(family) : "";
            if (!name.empty() && name.size() <= MAX_NAME_BYTES &&
                std::find(face.families.begin(), face.families.end(), name) == face.families.end())
                face.families.push_back(name);
        }
        if (face.families.empty()) continue;
        face.index = std::max(Integer(font, FC_INDEX, 0), 0);
        face.weight = Integer(font, FC_WEIGHT, FC_WEIGHT_REGULAR);
        face.slant = Integer(font, FC_SLANT, FC_SLANT_ROMAN);
        face.width = Integer(font, FC_WIDTH, FC_WIDTH_NORMAL);
        const int spacing = Integer(font, FC_SPACING, FC_PROPORTIONAL);
        face.monospace = spacing == FC_MONO || spacing == FC_DUAL;
        FcCharSet* charset = nullptr;
        face.japanese = FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset &&
                        FcCharSetHasChar(charset, 0x3042) && FcCharSetHasChar(charset, 0x4E00);
        faces.push_back(std::move(face));
    }
    if (set) FcFontSetDestroy(set);
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    // Everything needed is copied out; the configuration is not kept.
    FcConfigDestroy(config);
    // fontconfig's order depends on its caches; sorted, the same machine always picks the same file.
    std::sort(faces.begin(), faces.end(), [](const TFace& a, const TFace& b) {
        return std::tie(a.path, a.index) < std::tie(b.path, b.index);
    });
    return faces;
}

// The face of a family for the style asked: the family's bold and italic faces when it has them,
// else its regular face with the missing style made up by the renderer.
TFontMatch Choose(const std::vector<TFace>& faces, const std::vector<size_t>& family, bool bold, bool italic,
                  size_t* chosen) {
    const auto isBold = [&faces](size_t i) { return faces[i].weight >= FC_WEIGHT_BOLD; };
    const auto isItalic = [&faces](size_t i) { return faces[i].slant != FC_SLANT_ROMAN; };
    TFontMatch match;
    // Narrows the pool to the faces that have (or lack) a style, when any do; otherwise keeps it.
    const auto narrow = [](std::vector<size_t>& pool, auto has, bool want) {
        std::vector<size_t> kept;
        for (size_t i : pool)
            if (has(i) == want) kept.push_back(i);
        if (kept.empty()) return false;
        pool = std::move(kept);
        return true;
    };
    std::vector<size_t> pool = family;
    if (!narrow(pool, isBold, bold) && bold) match.syntheticBold = true;
    if (!narrow(pool, isItalic, italic) && italic) match.syntheticItalic = true;
    // Among what is left: normal width first, then the weight nearest the one asked, then a true
    // italic before an oblique; ties go to the first file.
    const int targetWeight = bold && !match.syntheticBold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
    const auto rank = [&](size_t i) {
        const TFace& f = faces[i];
        return std::make_tuple(std::abs(f.width - FC_WIDTH_NORMAL), std::abs(f.weight - targetWeight),
                               f.slant == FC_SLANT_ITALIC ? 0 : 1, i);
    };
    const size_t best =
        *std::min_element(pool.begin(), pool.end(), [&](size_t a, size_t b) { return rank(a) < rank(b); });
    match.path = faces[best].path;
    match.index = faces[best].index;
    if (chosen) *chosen = best;
    return match;
}

}  // namespace

struct CFontCatalogue::TState {
    mutable std::mutex mutex;
    bool started = false;
    std::vector<TFace> faces;
    // Folded family name → the faces that carry it; and each family's spelling, first seen.
    std::unordered_map<std::string, std::vector<size_t>> families;
    std::map<std::string, std::string> familyNames;
    std::map<std::string, TAlias> aliases = BuiltInAliases();
    // The listings by (monospace, vertical), made once until the aliases change.
    std::array<std::optional<std::vector<std::string>>, 4> lists;

    void start() {
        if (started) return;
        started = true;
        faces = ReadInstalledFaces();
        for (size_t i = 0; i < faces.size(); ++i) {
            for (const std::string& family : faces[i].families) {
                const std::string key = AsciiLower(family);
                std::vector<size_t>& list = families[key];
                if (list.empty() || list.back() != i) list.push_back(i);
                familyNames.emplace(key, family);
            }
        }
    }

    // The faces a name reaches: its own family, else the first installed family of its aliases.
    const std::vector<size_t>* resolve(const std::string& name) const {
        const std::string key = AsciiLower(name);
        if (auto it = families.find(key); it != families.end()) return &it->second;
        auto alias = aliases.find(key);
        if (alias == aliases.end()) return nullptr;
        for (const std::string& target : alias->second.families)
            if (auto it = families.find(AsciiLower(target)); it != families.end()) return &it->second;
        return nullptr;
    }

    std::vector<std::string> list(bool monospace, bool vertical) const {
        // Installed spellings first, so that an alias spelled like a family adds nothing.
        std::map<std::string, std::string> names = familyNames;
        for (const auto& [key, alias] : aliases)
            names.emplace(key, alias.name);
        std::vector<std::string> out;
        for (const auto& [key, name] : names) {
            const std::vector<size_t>* family = resolve(name);
            if (!family) continue;
            size_t chosen = 0;
            Choose(faces, *family, false, false, &chosen);
            if (monospace && !faces[chosen].monospace) continue;
            if (vertical && !faces[chosen].japanese) continue;
            out.push_back(vertical ? "@" + name : name);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    void aliasesChanged() {
        for (auto& list : lists)
            list.reset();
    }
};

CFontCatalogue::CFontCatalogue() : m_state(std::make_unique<TState>()) {}
CFontCatalogue::~CFontCatalogue() = default;

CFontCatalogue& CFontCatalogue::Instance() {
    static CFontCatalogue catalogue;
    return catalogue;
}

std::optional<TFontMatch> CFontCatalogue::Find(const std::string& family, bool bold, bool italic) {
    if (family.empty() || family.size() > MAX_NAME_BYTES) return std::nullopt;
    std::lock_guard lock(m_state->mutex);
    m_state->start();
    const std::vector<size_t>* faces = m_state->resolve(family);
    if (!faces) return std::nullopt;
    return Choose(m_state->faces, *faces, bold, italic, nullptr);
}

std::vector<std::string> CFontCatalogue::List(bool monospace, bool vertical) {
    std::lock_guard lock(m_state->mutex);
    m_state->start();
    std::optional<std::vector<std::string>>& cached =
        m_state->lists[(monospace ? 1 : 0) + (vertical ? 2 : 0)];
    if (!cached) cached = m_state->list(monospace, vertical);
    return *cached;
}

void CFontCatalogue::AddAliases(const CIni& ini, bool utf8) {
    auto section = ini.sections().find("FONT_ALIAS");
    if (section == ini.sections().end()) return;
    std::lock_guard lock(m_state->mutex);
    for (const auto& [rawName, rawFamilies] : section->second) {
        std::string name = rawName, families = rawFamilies;
        if (!utf8 &&
            (TextEncoding::SjisToUtf8(rawName, name) || TextEncoding::SjisToUtf8(rawFamilies, families))) {
            std::fprintf(stderr, "FONT_ALIAS: the entry \"%s\" is not Shift_JIS text and is ignored\n",
                         TextEncoding::SjisToUtf8Lossy(rawName).c_str());
            continue;
        }
        if (name.empty() || name.size() > MAX_NAME_BYTES) continue;
        const std::string key = AsciiLower(name);
        if (m_state->aliases.size() >= MAX_ALIASES && !m_state->aliases.count(key)) {
            std::fprintf(stderr, "FONT_ALIAS: more than %zu aliases; the rest are ignored\n", MAX_ALIASES);
            break;
        }
        TAlias alias{name, {}};
        std::string_view rest = families;
        while (alias.families.size() < MAX_ALIAS_FAMILIES) {
            const size_t comma = rest.find(',');
            const std::string_view item = TrimBlanks(rest.substr(0, comma));
            if (!item.empty() && item.size() <= MAX_NAME_BYTES) alias.families.emplace_back(item);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        m_state->aliases[key] = std::move(alias);
    }
    m_state->aliasesChanged();
}

void CFontCatalogue::ResetAliases() {
    std::lock_guard lock(m_state->mutex);
    m_state->aliases = BuiltInAliases();
    m_state->aliasesChanged();
}

void CFontCatalogue::AddUserAliases() {
    const std::string path = Platform::XdgConfigHome() + "/solvane/fonts.ini";
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string text(MAX_USER_FILE_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > MAX_USER_FILE_BYTES) {
        std::fprintf(stderr, "%s is larger than %zu bytes and is ignored\n", path.c_str(),
                     MAX_USER_FILE_BYTES);
        return;
    }
    std::string_view body = text;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    CIni ini(MULTIBYTE::UTF_8);
    ini.parse(body);
    AddAliases(ini, true);
}

bool CFontCatalogue::IsStarted() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->started;
}

}  // namespace solvane
