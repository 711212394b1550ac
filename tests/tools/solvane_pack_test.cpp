// The solvane-pack tool as authors run it: pack, list and extract, patches, the archive table,
// and extraction that never writes outside its destination.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "file/PackWriter.h"

#include "support/RunProgram.h"

namespace solvane {
namespace {

namespace fs = std::filesystem;

// The tool as built in the build folder.
const std::string TOOL = SOLVANE_BINARY_DIR "/solvane-pack";

struct TRun {
    int code = -1;
    std::string output;  // stdout and stderr together
};

TRun RunTool(const std::vector<std::string>& args) {
    const test::TProgramResult r = test::RunProgram(TOOL, args);
    // Joins standard output and standard error, with output first, so a message can be found
    // whichever stream carries it.
    return TRun{r.exitCode, r.out + r.err};
}

std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    // Truncates an existing file. Empty bytes leave an empty file.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// Every path under a folder, relative to it.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    // Lists folders as well as files, with '/' separators. The fixture tree gives {"a.txt", "sub",
    // "sub/b.bin", "sub/deeper", "sub/deeper/empty"}.
    for (const auto& e : fs::recursive_directory_iterator(root))
        out.insert(e.path().lexically_relative(root).generic_string());
    return out;
}

class SolvanePackTool : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/solvane-packtool-XXXXXX";
        // mkdtemp fills in a unique folder, so parallel runs do not collide.
        root = mkdtemp(tmpl);
        // The explicit length 48 keeps the embedded zero bytes. Built from the literal alone, the
        // string would stop at the first zero.
        binary = std::string("\x00\x01\xFFpayload with zero bytes, longer than the key\x00", 48);
        Put(root / "src/a.txt", "alpha\n");
        Put(root / "src/sub/b.bin", binary);
        Put(root / "src/sub/deeper/empty", "");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    std::string binary;
};

TEST_F(SolvanePackTool, PacksListsAndExtractsEveryKindOfArchive) {
    const struct {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"default version", {}},
        {"version 0", {"-v", "0"}},
        {"version 1", {"-v", "1"}},
        {"version 5 behind a stub", {"-v", "5", "--stub"}},
        {"own archive table", {"--archive-table", "00112233445566778899aabbccddeeff01234567"}},
    };
    // Each case packs the same source folder with its options, then lists and extracts the
    // archive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = (root / "game.pfs").string();
        std::vector<std::string> args = {"c"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {archive, (root / "src").string()});
        TRun packed = RunTool(args);
        ASSERT_EQ(packed.code, 0) << packed.output;

        std::vector<std::string> readArgs;
        // Only the custom-table case needs its table to read the archive back. The version options
        // apply to packing alone.
        if (c.options.size() == 2 && c.options[0] == "--archive-table") readArgs = c.options;
        std::vector<std::string> list = {"t"};
        list.insert(list.end(), readArgs.begin(), readArgs.end());
        list.push_back(archive);
        TRun listed = RunTool(list);
        EXPECT_EQ(listed.code, 0) << listed.output;
        // Each line is the size, a tab and the stored name with backslashes, in this order. The
        // sizes 6 and 48 match the files.
        EXPECT_EQ(listed.output, "6\ta.txt\n48\tsub\\b.bin\n0\tsub\\deeper\\empty\n");

        const fs::path dest = root / "out";
        // Cleared for each case, so the tree comparison sees only this extraction.
        fs::remove_all(dest);
        std::vector<std::string> extract = {"x"};
        extract.insert(extract.end(), readArgs.begin(), readArgs.end());
        extract.insert(extract.end(), {archive, dest.string()});
        TRun extracted = RunTool(extract);
        EXPECT_EQ(extracted.code, 0) << extracted.output;
        EXPECT_EQ(Tree(dest), Tree(root / "src"));
        EXPECT_EQ(Slurp(dest / "a.txt"), "alpha\n");
        EXPECT_EQ(Slurp(dest / "sub/b.bin"), binary);
        EXPECT_TRUE(fs::is_regular_file(dest / "sub/deeper/empty"));
    }
}

TEST_F(SolvanePackTool, OutputIsReproducibleAndPatchesOverride) {
    const std::string archive = (root / "game.pfs").string();
    ASSERT_EQ(RunTool({"c", archive, (root / "src").string()}).code, 0);
    const std::string first = Slurp(archive);
    // Packing the same folder again must give byte-identical output.
    ASSERT_EQ(RunTool({"c", archive, (root / "src").string()}).code, 0);
    EXPECT_EQ(Slurp(archive), first);

    Put(root / "patch/a.txt", "patched\n");
    // A patch goes into a separate file with a three-digit suffix, ".003" for 3.
    TRun patched = RunTool({"c", "--patch", "3", "-v", "8", archive, (root / "patch").string()});
    ASSERT_EQ(patched.code, 0) << patched.output;
    EXPECT_EQ(Slurp(archive), first);  // the archive itself is untouched
    ASSERT_TRUE(fs::exists(archive + ".003"));

    TRun listed = RunTool({"t", archive});
    // The listing shows the patched entry with its new size ("patched\n" is 8 bytes) and the file
    // it comes from.
    EXPECT_NE(listed.output.find("8\ta.txt\t" + archive + ".003\n"), std::string::npos) << listed.output;
    const fs::path dest = root / "out";
    ASSERT_EQ(RunTool({"x", archive, dest.string()}).code, 0);
    // Extraction takes a.txt from the patch and every other entry from the archive.
    EXPECT_EQ(Slurp(dest / "a.txt"), "patched\n");
    EXPECT_EQ(Slurp(dest / "sub/b.bin"), binary);
}

TEST_F(SolvanePackTool, ExtractionRefusesNamesThatLeaveTheDestination) {
    CPackWriter w(9);
    for (const char* bad : {"..\\evil.txt", "sub\\..\\..\\evil2.txt", "\\abs.txt", "/abs2.txt", "C:\\drive.txt",
                            "C:drive2.txt", ".."})
        w.add(bad, std::string("bad"));
    // One valid entry sits among the bad names, so the test can check it is still written.
    w.add("good\\ok.txt", std::string("ok"));
    const fs::path box = root / "box";
    fs::create_directories(box);
    const std::string archive = (box / "evil.pfs").string();
    // write returns false on success; error() explains a failure.
    ASSERT_FALSE(w.write(archive)) << w.error();

    const fs::path dest = box / "dest";
    TRun r = RunTool({"x", archive, dest.string()});
    // Refusing a name gives exit code 1, and the first bad name is reported.
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find("..\\evil.txt"), std::string::npos) << r.output;
    // Nothing appears in the box beyond the archive and the valid entry, so no bad name was
    // written next to the destination.
    EXPECT_EQ(Tree(box), (std::set<std::string>{"dest", "dest/good", "dest/good/ok.txt", "evil.pfs"}));
    EXPECT_EQ(Slurp(dest / "good/ok.txt"), "ok");
    // The name with a leading slash must not land at the filesystem root either.
    EXPECT_FALSE(fs::exists("/abs2.txt"));
}

TEST_F(SolvanePackTool, ReadingWithoutTheRightTableFindsNoRealNames) {
    const std::string archive = (root / "game.pfs").string();
    ASSERT_EQ(RunTool({"c", "-v", "7", "--archive-table", "ffeeddccbbaa99887766554433221100fedcba98", archive,
                   (root / "src").string()})
                  .code,
              0);
    TRun r = RunTool({"t", archive});
    // Packed with a custom table and listed without it, the real name must not appear in the
    // listing.
    EXPECT_EQ(r.output.find("a.txt"), std::string::npos) << r.output;
}

TEST_F(SolvanePackTool, UsageErrorsExitWithTwo) {
    const std::string a = (root / "a.pfs").string(), src = (root / "src").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"q", a},
        {"c", a},
        {"c", "-v", "10", a, src},
        {"c", "-v", a, src},
        {"c", "--patch", "1000", a, src},
        {"c", "--archive-table", "0011", a, src},
        {"t"},
        {"t", "--stub", a},
        {"x", a, "d1", "d2"},
        {"x", "--bogus", a},
    };
    // Every case must exit with 2 and print a usage text.
    for (const auto& args : cases) {
        std::string shown;
        for (const auto& s : args) shown += s + " ";
        TRun r = RunTool(args);
        EXPECT_EQ(r.code, 2) << shown << "\n" << r.output;
        EXPECT_NE(r.output.find("usage:"), std::string::npos) << shown;
    }
    // A missing folder or archive is not a usage error.
    EXPECT_EQ(RunTool({"c", a, (root / "none").string()}).code, 1);
    // a.pfs was never created here, so listing it also fails with 1.
    EXPECT_EQ(RunTool({"t", a}).code, 1);
}

}  // namespace
}  // namespace solvane
