// "var system=get_font": the installed fonts a script can name, through the engine, in the game's
// encoding.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/Ini.h"
#include "font/FontCatalogue.h"
#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

class GetFontTest : public CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        // Hangul has no Shift_JIS form: a Shift_JIS game cannot be told this name.
        CIni ini(MULTIBYTE::UTF_8);
        ini.parse("[FONT_ALIAS]\n\xED\x95\x9C\xEA\xB8\x80=DejaVu Sans\n");
        CFontCatalogue::Instance().AddAliases(ini, true);
    }
    void TearDown() override {
        CFontCatalogue::Instance().ResetAliases();
        CEngineFixture::TearDown();
    }

    // Runs [var name=f system=get_font ...] and returns f.0 … f.(size-1), checking there are no
    // gaps left by names that were skipped.
    std::set<std::string> list(CScriptBlock::ATTRIBUTE_LIST attributes = {}) {
        attributes.emplace_back("name", "f");
        attributes.emplace_back("system", "get_font");
        exec("var", attributes);
        const int size = std::stoi(var("f.size"));
        std::set<std::string> names;
        for (int i = 0; i < size; ++i) {
            const std::string name = var("f." + std::to_string(i));
            EXPECT_FALSE(name.empty()) << i;
            names.insert(name);
        }
        EXPECT_EQ(names.size(), static_cast<size_t>(size));
        return names;
    }
};

TEST_F(GetFontTest, ListsInstalledNamesAndAliases) {
    boot("[stop]\n");
    const std::set<std::string> all = list();
    EXPECT_TRUE(all.count("DejaVu Sans"));
    EXPECT_TRUE(all.count("ＭＳ ゴシック"));
    EXPECT_TRUE(all.count("\xED\x95\x9C\xEA\xB8\x80"));
    EXPECT_FALSE(all.count("@IPAexGothic"));
    // Flags are off when absent or "0".
    EXPECT_EQ(list({{"monospace", "0"}, {"vertical", "0"}}), all);

    const std::set<std::string> mono = list({{"monospace", "1"}});
    EXPECT_TRUE(mono.count("DejaVu Sans Mono"));
    EXPECT_FALSE(mono.count("DejaVu Sans"));
    const std::set<std::string> vertical = list({{"vertical", "1"}});
    EXPECT_TRUE(vertical.count("@IPAexGothic"));
    EXPECT_TRUE(vertical.count("@ＭＳ ゴシック"));
    EXPECT_FALSE(vertical.count("@DejaVu Sans"));
    EXPECT_EQ(log(), "");
}

TEST_F(GetFontTest, ShiftJisGameGetsShiftJisNames) {
    boot("[stop]\n", {}, "Shift_JIS");
    const std::set<std::string> all = list();
    EXPECT_TRUE(all.count("DejaVu Sans"));
    EXPECT_TRUE(all.count("\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e"));  // ＭＳ ゴシック
    EXPECT_FALSE(all.count("ＭＳ ゴシック"));
    for (const std::string& name : all)
        EXPECT_EQ(name.find("\xED\x95"), std::string::npos);
    EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace solvane::testing
