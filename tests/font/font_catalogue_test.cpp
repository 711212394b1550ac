// The installed-font catalogue on the fonts the build installs (DejaVu, IPAex): lookups by family
// name and alias with their styles, game aliases, and the listings scripts read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Ini.h"
#include "font/FontCatalogue.h"

namespace solvane {
namespace {

class FontCatalogueTest : public ::testing::Test {
protected:
    void TearDown() override { CFontCatalogue::Instance().ResetAliases(); }

    // The file name a lookup ends at (links followed: distributions link IPAex under other names).
    static std::string FileOf(const TFontMatch& match) {
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(match.path, ec);
        return (ec ? std::filesystem::path(match.path) : real).filename().string();
    }

    static void AddAliases(const std::string& text, bool utf8) {
        CIni ini(utf8 ? MULTIBYTE::UTF_8 : MULTIBYTE::SHIFT_JIS);
        ini.parse(text);
        CFontCatalogue::Instance().AddAliases(ini, utf8);
    }

    static bool Has(const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    }
};

TEST_F(FontCatalogueTest, FindsFamiliesAndAliasesWithTheirStyles) {
    struct TCase {
        const char* family;
        bool bold, italic;
        const char* file;  // nullptr: nothing found
        bool syntheticBold, syntheticItalic;
    };
    const TCase cases[] = {
        {"DejaVu Sans", false, false, "DejaVuSans.ttf", false, false},
        {"dejavu SANS", false, false, "DejaVuSans.ttf", false, false},
        {"DejaVu Sans", true, false, "DejaVuSans-Bold.ttf", false, false},
        {"DejaVu Sans", true, true, "DejaVuSans-BoldOblique.ttf", false, false},
        {"DejaVu Serif", false, true, "DejaVuSerif-Italic.ttf", false, false},
        // English and localised family names both count.
        {"IPAexGothic", false, false, "ipaexg.ttf", false, false},
        {"IPAex明朝", false, false, "ipaexm.ttf", false, false},
        // No bold or italic face in the family: its regular face, the style made up.
        {"IPAexGothic", true, false, "ipaexg.ttf", true, false},
        {"IPAexGothic", true, true, "ipaexg.ttf", true, true},
        // Built-in aliases, in both forms, first installed target.
        {"ＭＳ ゴシック", false, false, "ipaexg.ttf", false, false},
        {"ms pgothic", false, false, "ipaexg.ttf", false, false},
        {"ＭＳ 明朝", false, false, "ipaexm.ttf", false, false},
        {"Arial", false, false, "DejaVuSans.ttf", false, false},
        {"Arial", false, true, "DejaVuSans-Oblique.ttf", false, false},
        {"Courier New", true, false, "DejaVuSansMono-Bold.ttf", false, false},
        {"Times New Roman", false, false, "DejaVuSerif.ttf", false, false},
        // fontconfig would offer a substitute for each of these; none counts.
        {"No Such Face", false, false, nullptr, false, false},
        {"DejaVu", false, false, nullptr, false, false},
        {"DejaVu Sans Mono Bold", false, false, nullptr, false, false},
        {"", false, false, nullptr, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.family) + (c.bold ? " bold" : "") + (c.italic ? " italic" : ""));
        const std::optional<TFontMatch> match = CFontCatalogue::Instance().Find(c.family, c.bold, c.italic);
        if (!c.file) {
            EXPECT_FALSE(match) << match->path;
            continue;
        }
        ASSERT_TRUE(match);
        EXPECT_EQ(FileOf(*match), c.file);
        EXPECT_EQ(match->index, 0);
        EXPECT_EQ(match->syntheticBold, c.syntheticBold);
        EXPECT_EQ(match->syntheticItalic, c.syntheticItalic);
    }
    EXPECT_TRUE(CFontCatalogue::Instance().IsStarted());
}

TEST_F(FontCatalogueTest, GameAliasesAddAndReplace) {
    CFontCatalogue& catalogue = CFontCatalogue::Instance();
    // Shift_JIS "ＭＳ ゴシック" made mincho; a new name whose first target is not installed; a name
    // that reaches nothing; and bytes that are no Shift_JIS text, which are skipped.
    AddAliases(
        "[FONT_ALIAS]\n"
        "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e=IPAexMincho\n"
        "Story Face = No Such Face , dejavu serif,\n"
        "Ghost=No Such Face\n"
        "Broken\x85\x40=DejaVu Sans\n",
        false);
    const struct {
        const char* family;
        const char* file;
    } cases[] = {
        {"ＭＳ ゴシック", "ipaexm.ttf"},
        {"story face", "DejaVuSerif.ttf"},
        {"ＭＳ Ｐゴシック", "ipaexg.ttf"},  // the other gothic names keep their entries
        {"Ghost", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        const std::optional<TFontMatch> match = catalogue.Find(c.family, false, false);
        ASSERT_EQ(match.has_value(), c.file != nullptr);
        if (match) {
            EXPECT_EQ(FileOf(*match), c.file);
        }
    }
    const std::vector<std::string> list = catalogue.List(false, false);
    EXPECT_TRUE(Has(list, "Story Face"));
    EXPECT_FALSE(Has(list, "Ghost"));
    for (const std::string& name : list)
        EXPECT_EQ(name.find("Broken"), std::string::npos) << name;

    // An alias never hides an installed family of that name, and does not appear twice.
    AddAliases("[FONT_ALIAS]\ndejavu sans=IPAexMincho\n", true);
    EXPECT_EQ(FileOf(*catalogue.Find("DejaVu Sans", false, false)), "DejaVuSans.ttf");
    EXPECT_FALSE(Has(catalogue.List(false, false), "dejavu sans"));

    catalogue.ResetAliases();
    EXPECT_EQ(FileOf(*catalogue.Find("ＭＳ ゴシック", false, false)), "ipaexg.ttf");
    EXPECT_FALSE(catalogue.Find("Story Face", false, false));
    EXPECT_FALSE(Has(catalogue.List(false, false), "Story Face"));
}

TEST_F(FontCatalogueTest, Listings) {
    CFontCatalogue& catalogue = CFontCatalogue::Instance();
    const std::vector<std::string> all = catalogue.List(false, false);
    const std::vector<std::string> mono = catalogue.List(true, false);
    const std::vector<std::string> vertical = catalogue.List(false, true);
    for (const std::vector<std::string>* list : {&all, &mono, &vertical}) {
        EXPECT_TRUE(std::is_sorted(list->begin(), list->end()));
        EXPECT_EQ(std::adjacent_find(list->begin(), list->end()), list->end());
    }
    struct TCase {
        const std::vector<std::string>& list;
        const char* name;
        bool present;
    };
    const TCase cases[] = {
        {all, "DejaVu Sans", true},
        {all, "IPAexゴシック", true},
        {all, "ＭＳ ゴシック", true},
        {all, "MS Mincho", true},
        {all, "Arial", true},
        {all, "@IPAexGothic", false},
        // Aliases follow their target's pitch.
        {mono, "DejaVu Sans Mono", true},
        {mono, "Courier New", true},
        {mono, "DejaVu Sans", false},
        {mono, "Arial", false},
        {vertical, "@IPAexGothic", true},
        {vertical, "@IPAex明朝", true},
        {vertical, "@ＭＳ ゴシック", true},
        {vertical, "@DejaVu Sans", false},
        {vertical, "@Arial", false},
        {vertical, "IPAexGothic", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Has(c.list, c.name), c.present) << c.name;
    for (const std::string& name : vertical)
        EXPECT_EQ(name.rfind('@', 0), 0u) << name;
    for (const std::string& name : all)
        EXPECT_NE(name.rfind('@', 0), 0u) << name;

    // The lists are kept, but a new alias is seen at once.
    AddAliases("[FONT_ALIAS]\nTyped=DejaVu Sans Mono\n", true);
    EXPECT_TRUE(Has(catalogue.List(true, false), "Typed"));
    EXPECT_TRUE(Has(catalogue.List(false, false), "Typed"));
    EXPECT_FALSE(Has(catalogue.List(false, true), "@Typed"));
}

}  // namespace
}  // namespace solvane
