// From engine paths to disk files: separators, the game folder, Shift_JIS names and letter case.
#include <gtest/gtest.h>

#include <filesystem>

#include "file/DiskPath.h"
#include "file_test_support.h"
#include "file/TextEncoding.h"

namespace solvane {
namespace {

using DiskPathTest = testing::CFileLayerTest;

// Before each case the script encoding is set, because ToNative uses it to decide whether a 0x5C
// byte is the second byte of a two-byte Shift_JIS character or a real separator. An empty charset
// selects Shift_JIS and "utf-8" in any case selects UTF-8. In the fourth case 0x95 is a lone byte
// under UTF-8, so the 0x5C after it is converted as well, and the result has two slashes.
TEST_F(DiskPathTest, BackslashBecomesSlashExceptInsideAShiftJisCharacter) {
    struct {
        const char* charset;
        const char* engine;
        const char* native;
    } cases[] = {
        {"", "image\\bg.png", "image/bg.png"},
        {"", "a\\\\b\\.\\..\\c", "a//b/./../c"},
        {"", "\x95\x5C\\\x83\x5C.png", "\x95\x5C/\x83\x5C.png"},  // 表\ソ.png
        {"utf-8", "\x95\x5C\\x", "\x95//x"},                      // in UTF-8, 0x95 stands alone
        {"UTF-8", "\xE8\xA1\xA8\\x", "\xE8\xA1\xA8/x"},
    };
    for (const auto& c : cases) {
        // The script encoding is process-wide, and the fixture's TearDown sets it back to
        // Shift_JIS after the test.
        TextEncoding::SetScriptMultibyte(CharsetMultibyte(c.charset));
        EXPECT_EQ(DiskPath::ToNative(c.engine), c.native) << c.engine;
    }
}

// The three rules shown here are that an empty game folder leaves a path unchanged, that a
// trailing slash on the folder is not doubled, and that an absolute path ignores the folder.
TEST_F(DiskPathTest, RelativePathsJoinTheGameFolder) {
    struct {
        const char* base;
        const char* path;
        const char* joined;
    } cases[] = {
        {"", "a/b", "a/b"},
        {"/g", "a", "/g/a"},
        {"/g/", "a", "/g/a"},
        {"/g", "/abs/x", "/abs/x"},
    };
    for (const auto& c : cases) {
        // SetGameFolder is process-wide and each case overwrites it; the fixture's TearDown clears
        // it afterwards.
        DiskPath::SetGameFolder(c.base);
        EXPECT_EQ(DiskPath::InGameFolder(c.path), c.joined);
    }
}

// The files on disk have UTF-8 names, so Shift_JIS engine names can only find them through
// conversion. Exact matches return the same path write() returned. Matches that differ only in
// letter case return the spelling found on disk. Doubled separators and "." or ".." components are
// kept as given rather than collapsed. Folders, a trailing separator, a path through a file, a
// missing folder and the empty path all resolve to "".
TEST_F(DiskPathTest, FindsFilesByExactNameShiftJisNameAndLetterCase) {
    const std::string bg = write("image/bg.png", "1");
    // 表示.png and ソフト/データ.txt: the Shift_JIS spellings of 表 and ソ end in 0x5C.
    const std::string table = write("\xE8\xA1\xA8\xE7\xA4\xBA.png", "2");
    const std::string data = write("\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/Data.TXT", "3");
    const std::string sub = write("Sub/Deep/x.Ogg", "4");
    struct {
        const char* engine;
        std::string expected;
    } cases[] = {
        {"image\\bg.png", bg},
        {"image/bg.png", bg},
        {"IMAGE\\BG.PNG", m_root + "/image/bg.png"},
        {"\x95\x5C\x8E\xA6.png", table},
        {"\x95\x5C\x8E\xA6.PNG", m_root + "/\xE8\xA1\xA8\xE7\xA4\xBA.png"},
        {"\x83\x5C\x83\x74\x83\x67\\data.txt", m_root + "/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/Data.TXT"},
        {"sub\\deep\\X.OGG", m_root + "/Sub/Deep/x.Ogg"},
        {"sub\\\\deep\\.\\..\\deep\\x.ogg", m_root + "/Sub//Deep/./../Deep/x.Ogg"},
        {"image", ""},  // a folder is not a file
        {"image\\", ""},
        {"image\\bg.png\\x", ""},
        {"nothing\\bg.png", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskPath::Resolve(c.engine), c.expected) << c.engine;
    }
    // The explicit length of 17 keeps the NUL and the ".txt" after it inside the string, so
    // Resolve sees the whole value and refuses it instead of finding image/bg.png.
    EXPECT_EQ(DiskPath::Resolve(std::string("image\\bg.png\0.txt", 17)), "") << "a NUL inside the path";
    EXPECT_EQ(DiskPath::Resolve(bg), bg) << "absolute paths stay";
    // With no game folder set, an absolute path is still matched without regard to letter case.
    DiskPath::SetGameFolder("");
    EXPECT_EQ(DiskPath::Resolve(m_root + "/IMAGE/Bg.png"), bg);
}

// Six folders of 60 letters each, plus a separator after each, come to 366 bytes; with "file.txt"
// that makes 374, which the assertion keeps above 300.
TEST_F(DiskPathTest, LongPathsWork) {
    std::string engine, native;
    for (int i = 0; i < 6; ++i) {
        const std::string folder(60, static_cast<char>('a' + i));
        engine += folder + "\\";
        native += folder + "/";
    }
    engine += "file.txt";
    native += "file.txt";
    ASSERT_GT(engine.size(), 300u);
    const std::string full = write(native, "x");
    EXPECT_EQ(DiskPath::Resolve(engine), full);
    std::string upper = engine;
    // The cast to unsigned char keeps std::toupper defined for every byte value, and every byte in
    // this path is ASCII.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(DiskPath::Resolve(upper), full);
}

// This test shows that lookups by exact name go straight to the disk. Lookups that need a
// case-insensitive match read a folder listing once and then reuse it until ClearCache is called.
TEST_F(DiskPathTest, ClearCacheForgetsFolderListings) {
    write("save/old.txt", "x");
    EXPECT_EQ(DiskPath::Resolve("SAVE\\NEW.TXT"), "");  // lists save/ and caches it
    const std::string added = write("save/new.txt", "y");
    EXPECT_EQ(DiskPath::Resolve("save\\new.txt"), added) << "exact names never use the cache";
    EXPECT_EQ(DiskPath::Resolve("SAVE\\NEW.TXT"), "") << "the cached listing does not have it";
    DiskPath::ClearCache();
    EXPECT_EQ(DiskPath::Resolve("SAVE\\NEW.TXT"), added);
}

}  // namespace
}  // namespace solvane
