// A game shipped as an archive with numbered patches, packed by the author's tool: the boot script
// found only in a later patch boots; without it the report names the patches that exist.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"

namespace solvane {
namespace {

using testsupport::CScratchFolder;
using testsupport::WriteFile;

class PatchedGame : public testing::Test {
protected:
    void Pack(const std::vector<std::string>& args) {
        const auto r = test::RunProgram(test::BuiltProgram("solvane-pack"), args);
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    test::TProgramResult Play() {
        return test::RunProgram(test::BuiltProgram("solvane"),
                                {"--headless", "--frames", "5", "--save-dir", m_tmp / "save", m_tmp / "game"});
    }
    CScratchFolder m_tmp;
};

TEST_F(PatchedGame, BootScriptOnlyInPatchTwoBoots) {
    WriteFile(m_tmp / "base/system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
    WriteFile(m_tmp / "base/image/readme.txt", "base");
    WriteFile(m_tmp / "p0/image/readme.txt", "patch 0");
    WriteFile(m_tmp / "p2/main.iet", "[exit]\n");
    std::filesystem::create_directories(m_tmp / "game");
    Pack({"c", "-v", "9", m_tmp / "game/root.pfs", m_tmp / "base"});
    Pack({"c", "-v", "5", "--patch", "0", m_tmp / "game/root.pfs", m_tmp / "p0"});
    Pack({"c", "-v", "8", "--patch", "2", m_tmp / "game/root.pfs", m_tmp / "p2"});
    const auto booted = Play();
    EXPECT_EQ(booted.exitCode, 0) << booted.err;

    // The same archives without any boot script: the report lists patches 0 and 2.
    std::filesystem::rename(m_tmp / "p2/main.iet", m_tmp / "p2/start.iet");
    Pack({"c", "-v", "8", "--patch", "2", m_tmp / "game/root.pfs", m_tmp / "p2"});
    const auto failed = Play();
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("パッチファイル状況: 0 2 \n"), std::string::npos) << failed.err;
}

}  // namespace
}  // namespace solvane
