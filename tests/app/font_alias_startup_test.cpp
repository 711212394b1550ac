// The game's start reads its font aliases, system.ini's and then the user's, without starting the
// installed-font lookup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/AppTestSupport.h"
#include "app/Startup.h"
#include "base/DynamicVariables.h"
#include "file/DiskPath.h"
#include "file/PackFile.h"
#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"
#include "font/FontCatalogue.h"

namespace solvane {
namespace {

using testsupport::CScratchFolder;
using testsupport::WriteFile;

class FontAliasStartup : public testing::Test {
protected:
    void SetUp() override {
        m_previousRoot = CSolvanePackFile::RootArchive();
        if (const char* config = std::getenv("XDG_CONFIG_HOME")) m_previousConfig = config;
        setenv("XDG_CONFIG_HOME", m_config.path().c_str(), 1);
    }
    void TearDown() override {
        if (m_previousConfig)
            setenv("XDG_CONFIG_HOME", m_previousConfig->c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        DiskPath::SetGameFolder("");
        TextEncoding::SetScriptMultibyte(MULTIBYTE::SHIFT_JIS);
        CPackFile::ClearCaches();
        CSolvanePackFile::SetRootArchive(m_previousRoot);
        CFontCatalogue::Instance().ResetAliases();
    }

    void Start(const std::string& systemIni) {
        CPackFile::ClearCaches();
        WriteFile(m_game / "system.ini", systemIni);
        DiskPath::SetGameFolder(m_game.path());
        CSolvanePackFile::SetRootArchive(m_game / "none.pfs");
        CDynamicVariables settings;
        Startup::ReadConfiguration(settings);
    }

    static std::string FileOf(const std::string& family) {
        const std::optional<TFontMatch> match = CFontCatalogue::Instance().Find(family, false, false);
        if (!match) return "";
        std::error_code ec;
        return std::filesystem::canonical(match->path, ec).filename().string();
    }

    CScratchFolder m_game;
    CScratchFolder m_config;
    std::string m_previousRoot;
    std::optional<std::string> m_previousConfig;
};

TEST_F(FontAliasStartup, SystemIniThenUserFile) {
    // Shift_JIS: "ＭＳ ゴシック" made mincho, "物語" (a game's own name) added, "Title" added and then
    // replaced by the user's file, which is UTF-8.
    WriteFile(m_config / "solvane/fonts.ini",
              "\xEF\xBB\xBF[FONT_ALIAS]\nTitle=DejaVu Sans Mono\n\xE6\x9B\xB8\xE4\xBD\x93=DejaVu Serif\n");
    const bool startedBefore = CFontCatalogue::Instance().IsStarted();
    Start(
        "[WINDOWS]\r\nWIDTH=640\r\n[FONT_ALIAS]\r\n"
        "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e=IPAexMincho\r\n"
        "\x95\xa8\x8c\xea=No Such Face,DejaVu Serif\r\n"
        "Title=DejaVu Sans\r\n");
    // Reading the aliases must not cost the start fontconfig's scan of every installed font.
    if (!startedBefore) {
        EXPECT_FALSE(CFontCatalogue::Instance().IsStarted());
    }

    EXPECT_EQ(FileOf("ＭＳ ゴシック"), "ipaexm.ttf");
    EXPECT_EQ(FileOf("物語"), "DejaVuSerif.ttf");
    EXPECT_EQ(FileOf("Title"), "DejaVuSansMono.ttf");
    EXPECT_EQ(FileOf("書体"), "DejaVuSerif.ttf");
    EXPECT_EQ(FileOf("Arial"), "DejaVuSans.ttf");

    // The next game starts from the built-in table again.
    std::filesystem::remove(m_config / "solvane/fonts.ini");
    Start("[WINDOWS]\r\nWIDTH=640\r\n");
    EXPECT_EQ(FileOf("ＭＳ ゴシック"), "ipaexg.ttf");
    EXPECT_EQ(FileOf("Title"), "");
}

}  // namespace
}  // namespace solvane
