// The lookup order of game-data paths: aliases, the disk, the root archive with its patches and
// archives standing in for folders, with the missing-path memory in front of them all.
#include <gtest/gtest.h>

#include <filesystem>

#include "file/PackWriter.h"
#include "file/SolvanePackFile.h"
#include "file_test_support.h"

namespace solvane {
namespace {

class SolvanePackFileTest : public testing::CFileLayerTest {
protected:
    // The bytes at a path, or "<missing>" when it cannot be opened.
    std::string contents(const std::string& path) {
        CSolvanePackFile f;
        if (f.open(path)) return "<missing>";
        return readAll(f);
    }

    void writeArchive(int version, const std::string& relative,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
        CPackWriter w(version);
        for (const auto& [name, data] : entries)
            w.add(name, data);
        ASSERT_FALSE(w.write(m_root + "/" + relative)) << w.error();
    }
};

TEST_F(SolvanePackFileTest, DiskThenRootArchiveWithSeparatorsNormalisedAndCaseKept) {
    writeArchiveV0("root.pfs", {{"image\\bg.png", "archived bg"},
                                {"image\\ev.png", "archived ev"},
                                {"script\\main.iet", "archived main"}});
    write("script/main.iet", "loose main");
    write("other/bg.png", "loose other");
    CSolvanePackFile::SetRootArchive("root.pfs");
    struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"image\\bg.png", "archived bg"},
        {"image/bg.png", "archived bg"},
        {"Image\\bg.png", "<missing>"},      // archive names are case-sensitive
        {"script\\main.iet", "loose main"},  // a loose file overrides the archive
        {"SCRIPT/Main.iet", "loose main"},   // the disk is not case-sensitive
        {"Other\\BG.png", "loose other"},
        {"image\\none.png", "<missing>"},
        {"", "<missing>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contents(c.path), c.expected) << c.path;

    CSolvanePackFile f;
    ASSERT_FALSE(f.open("image/ev.png"));
    EXPECT_EQ(f.path(), "image\\ev.png");
    EXPECT_EQ(f.containerName(), "root.pfs");
    ASSERT_FALSE(f.open("script/main.iet"));
    EXPECT_EQ(f.containerName(), "") << "a loose file";

    // With a disk file of that spelling the wrongly cased path opens after all.
    write("image/bg.png", "loose bg");
    CPackFile::ClearCaches();
    EXPECT_EQ(contents("Image\\bg.png"), "loose bg");
}

TEST_F(SolvanePackFileTest, PatchEntriesReadAndDescrambleWithTheirOwnArchive) {
    // Version 8 scrambles entry data with a key taken from each archive's own index, so a patch
    // entry read with the root archive's key would come out garbled.
    writeArchive(8, "root.pfs", {{"all.txt", "from the archive, all"}, {"only.txt", "only in the archive"}});
    writeArchive(8, "root.pfs.000", {{"all.txt", "from patch 000, all"}, {"mid.txt", "patch 000 mid"}});
    writeArchive(8, "root.pfs.002", {{"all.txt", "from patch 002, and longer than the rest"}});
    CSolvanePackFile::SetRootArchive("root.pfs");
    EXPECT_EQ(contents("all.txt"), "from patch 002, and longer than the rest");
    EXPECT_EQ(contents("only.txt"), "only in the archive");
    EXPECT_EQ(contents("mid.txt"), "patch 000 mid");

    CSolvanePackFile f;
    ASSERT_FALSE(f.open("all.txt"));
    EXPECT_EQ(f.containerName(), "root.pfs.002");
    ASSERT_TRUE(f.seek(21, CFile::SEEK_FROM_START));
    char five[5];
    ASSERT_EQ(f.read(five, 5), 5u);
    EXPECT_EQ(std::string(five, 5), "onger");
    // An open entry keeps its index: clearing the caches does not disturb it.
    CPackFile::ClearCaches();
    ASSERT_TRUE(f.seek(0, CFile::SEEK_FROM_START));
    EXPECT_EQ(readAll(f), "from patch 002, and longer than the rest");
}

TEST_F(SolvanePackFileTest, ArchivesStandInForFolders) {
    writeArchiveV0("voice.pfs", {{"a.ogg", "voice a"}, {"ch1\\b.ogg", "voice b"}});
    writeArchiveV0("bgm", {{"title.ogg", "bgm title"}});  // an archive named exactly like the folder
    writeArchiveV0("data/se.pfs", {{"click.ogg", "se click"}});
    struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"voice\\a.ogg", "voice a"},         {"voice/ch1/b.ogg", "voice b"}, {"bgm\\title.ogg", "bgm title"},
        {"data\\se\\click.ogg", "se click"}, {"voice\\A.ogg", "<missing>"},  {"voice.ogg", "<missing>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contents(c.path), c.expected) << c.path;
}

// Archives already loaded are searched before any archive still on disk, whatever the prefix
// length; among archives of the same pass the shorter prefix wins.
TEST_F(SolvanePackFileTest, LoadedFolderArchivesComeFirst) {
    writeArchiveV0("a.pfs", {{"b\\c.txt", "shallow"}});
    writeArchiveV0("a/b.pfs", {{"c.txt", "deep"}});
    EXPECT_EQ(contents("a\\b\\c.txt"), "shallow");

    CPackFile::ClearCaches();
    std::vector<std::string> names;
    ASSERT_FALSE(CPackFile().list("a\\b.pfs", names));  // loads only the deeper archive
    EXPECT_EQ(contents("a\\b\\c.txt"), "deep");
}

TEST_F(SolvanePackFileTest, MissingPathsStayMissingUntilTheCachesAreCleared) {
    writeArchiveV0("voice.pfs", {{"a.ogg", "voice a"}});
    EXPECT_EQ(contents("new.txt"), "<missing>");
    EXPECT_EQ(contents("bgm\\title.ogg"), "<missing>");
    EXPECT_EQ(contents("voice\\b.ogg"), "<missing>");
    write("new.txt", "now here");
    writeArchiveV0("bgm.pfs", {{"title.ogg", "title"}});
    write("voice/b.ogg", "loose b");
    EXPECT_EQ(contents("new.txt"), "<missing>");
    EXPECT_EQ(contents("bgm\\title.ogg"), "<missing>");
    EXPECT_EQ(contents("voice\\b.ogg"), "<missing>");
    EXPECT_EQ(contents("voice\\a.ogg"), "voice a") << "other paths are unaffected";
    CPackFile::ClearCaches();
    EXPECT_EQ(contents("new.txt"), "now here");
    EXPECT_EQ(contents("late.txt"), "<missing>");
    writeArchiveV0("other.pfs", {{"late.txt", "in the new root"}});
    CSolvanePackFile::SetRootArchive("other.pfs");
    EXPECT_EQ(contents("late.txt"), "in the new root") << "a new root archive is searched afresh";
    EXPECT_EQ(contents("bgm\\title.ogg"), "title");
    EXPECT_EQ(contents("voice\\b.ogg"), "loose b");
}

TEST_F(SolvanePackFileTest, AliasesExpandToTheirBasePath) {
    write("sound/se/click.ogg", "click");
    write("click.ogg", "top-level click");
    CSolvanePackFile::SetMagicPath("se", "sound\\se");
    CSolvanePackFile::SetMagicPath("top", "sound/se");
    struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {":se\\click.ogg", "click"},
        {":se/click.ogg", "click"},
        {":top\\click.ogg", "click"},
        {":/se\\click.ogg", "<missing>"},  // the second character may not be `/`
        {":\\click.ogg", "<missing>"},     // empty alias name
        {":", "<missing>"},
        {":bgm\\click.ogg", "<missing>"},
        {":Se\\click.ogg", "<missing>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contents(c.path), c.expected) << c.path;

    CSolvanePackFile f;
    ASSERT_FALSE(f.open(":se/click.ogg"));
    EXPECT_EQ(f.path(), "sound\\se\\click.ogg");

    CSolvanePackFile::SetMagicPath("se", "");
    EXPECT_EQ(contents(":se\\click.ogg"), "<missing>") << "an empty base path removes the alias";
}

TEST_F(SolvanePackFileTest, CopiedCloneOfAnEntryKeepsReading) {
    writeArchiveV0("root.pfs", {{"a.txt", "first"}, {"b.txt", "second"}});
    CSolvanePackFile::SetRootArchive("root.pfs");
    auto f = std::make_shared<CSolvanePackFile>();
    ASSERT_FALSE(f->open("b.txt"));
    std::shared_ptr<CFile> copy = f->clone(true);
    ASSERT_NE(dynamic_cast<CSolvanePackFile*>(copy.get()), nullptr);
    f->close();
    EXPECT_EQ(copy->size(), 6);
    EXPECT_EQ(readAll(*copy), "second");
}

}  // namespace
}  // namespace solvane
