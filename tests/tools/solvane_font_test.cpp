// The solvane-font tool run as a program: the face list, the property text, pictures of text in
// installed faces and rendered font files, and the glyph cache it dumps and restores.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file/File.h"
#include "render/Surface.h"
#include "render/image/Png.h"
#include "support/GlRequired.h"
#include "support/PictureCompare.h"
#include "support/RunProgram.h"

namespace solvane {
namespace {

namespace fs = std::filesystem;
using test::TProgramResult;

// A single argument holding all the attributes. Several tests share it, so their pictures use one
// style.
const char* const kDecorated = R"(face="DejaVu Sans" size=24 color=FFCC00 style="outline,shadow")";

// Splits at '\n' and adds no empty entry after a trailing newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test gets a folder named after this process's id, removed both before and after. Its "game"
// subfolder is what --game points at.
class SolvaneFontTool : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("solvane_font_tool_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "game");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    TProgramResult run(const std::vector<std::string>& args) {
        // The user's own font aliases stay out of the tests.
        std::map<std::string, std::string> env;
        // The environment is built from scratch: only these variables are copied, and only when
        // set.
        for (const char* name : {"PATH", "HOME", "DISPLAY", "XDG_RUNTIME_DIR", "SOLVANE_REQUIRE_GL"})
            if (const char* value = std::getenv(name)) env[name] = value;
        // Points configuration lookups into the test folder, which is otherwise empty.
        env["XDG_CONFIG_HOME"] = (m_dir / "config").string();
        // An empty working folder keeps this process's folder.
        return test::RunProgram(test::BuiltProgram("solvane-font"), args, {"", env});
    }
    // Renders and loads the picture; the test fails when the tool does.
    bool render(std::vector<std::string> args, CSurface& picture, const std::string& name = "out.png") {
        const std::string out = (m_dir / name).string();
        // Prepends the subcommand and output path. For example, {kDecorated, "Hi"} becomes
        // {"render", "--out", ".../out.png", kDecorated, "Hi"}.
        args.insert(args.begin(), {"render", "--out", out});
        const TProgramResult r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // Returns false without loading, so the caller's ASSERT_TRUE stops the test.
        if (r.exitCode != 0) return false;
        return load(out, picture);
    }
    static bool load(const std::string& path, CSurface& picture) {
        CPng png;
        CFile file;
        // Both calls return true on failure, and the short circuit skips Load when the open fails.
        const bool failed = file.open(path) || png.Load(picture, file);
        EXPECT_FALSE(failed) << path;
        return !failed;
    }
    // Files written here are seen by the tool only through "--game".
    void writeGame(const std::string& name, const std::string& bytes) {
        std::ofstream(m_dir / "game" / name, std::ios::binary) << bytes;
    }

    fs::path m_dir;
};

// Reads the pixel's 4 bytes as a native integer and keeps the low 24 bits. On a little-endian
// machine, bytes stored B, G, R give 0xRRGGBB, so 0xFFCC00 is the bytes 00, CC, FF.
uint32_t Pixel(ISurface& s, int x, int y) {
    uint32_t p;
    std::memcpy(&p, s.GetLine(y) + size_t(x) * 4, 4);
    return p & 0xFFFFFFu;
}

// Whether every pixel within `margin` of the edges is the background.
bool MarginIsUntouched(ISurface& s, int margin, uint32_t background) {
    for (int y = 0; y < s.GetHeight(); ++y)
        for (int x = 0; x < s.GetWidth(); ++x) {
            // With width 100 and margin 8, columns 0 to 7 and 92 to 99 lie in the margin, and
            // likewise for rows.
            const bool inMargin =
                x < margin || y < margin || x >= s.GetWidth() - margin || y >= s.GetHeight() - margin;
            if (inMargin && Pixel(s, x, y) != background) return false;
        }
    return true;
}

// Counts exact colour matches, ignoring alpha.
int PixelsOf(ISurface& s, uint32_t colour) {
    int n = 0;
    for (int y = 0; y < s.GetHeight(); ++y)
        for (int x = 0; x < s.GetWidth(); ++x)
            n += Pixel(s, x, y) == colour;
    return n;
}

TEST_F(SolvaneFontTool, DrawsDecoratedGlyphsInsideAnUntouchedMargin) {
    CSurface hello, latin;
    ASSERT_TRUE(render({kDecorated, "Hello, 世界"}, hello, "hello.png"));
    ASSERT_TRUE(render({kDecorated, "Hello, "}, latin, "latin.png"));
    // The face has no "世界": nothing is drawn for them and they take no width.
    EXPECT_EQ(hello.GetWidth(), latin.GetWidth());
    EXPECT_GT(hello.GetWidth(), 16 + 5 * 12);
    // Nothing is drawn within 8 pixels of the edge; black is the background when none is given.
    EXPECT_TRUE(MarginIsUntouched(hello, 8, 0x000000));
    EXPECT_GT(PixelsOf(hello, 0xFFCC00), 50);  // the glyphs' own colour
    EXPECT_TRUE(test::MatchesPicture(hello, "tests/tools/pictures/font_decorated.png"));
}

TEST_F(SolvaneFontTool, OpenGlDrawsTheSamePictureWithinTwoLevels) {
    CSurface software;
    ASSERT_TRUE(render({kDecorated, "Hello, 世界"}, software, "software.png"));
    const std::string out = (m_dir / "opengl.png").string();
    const TProgramResult r = run({"render", "--renderer", "opengl", "--out", out, kDecorated, "Hello, 世界"});
    // The test is skipped only when the tool itself reports that OpenGL is unavailable. Any other
    // failure fails at the next assertion.
    if (r.exitCode != 0 && r.err.find("OpenGL is not available") != std::string::npos)
        SOLVANE_WITHOUT_GL(r.err);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    CSurface gpu;
    ASSERT_TRUE(load(out, gpu));
    ASSERT_EQ(gpu.GetWidth(), software.GetWidth());
    ASSERT_EQ(gpu.GetHeight(), software.GetHeight());
    int worst = 0;
    for (int y = 0; y < gpu.GetHeight(); ++y)
        for (int x = 0; x < gpu.GetWidth() * 3; ++x) {
            const int a = gpu.GetLine(y)[x / 3 * 4 + x % 3];
            const int b = software.GetLine(y)[x / 3 * 4 + x % 3];
            worst = std::max(worst, std::abs(a - b));
        }
    // No colour channel may differ by more than 2 levels between the renderers.
    EXPECT_LE(worst, 2);
}

TEST_F(SolvaneFontTool, AFaceNothingSelectsEndsWithOne) {
    const TProgramResult r =
        run({"render", "--out", (m_dir / "x.png").string(), R"(face="No Such Face")", "x"});
    // A face that matches nothing exits with 1, not the usage code 2. It prints exactly this
    // message and writes no file.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "solvane-font: no font for face \"No Such Face\" at size 24\n");
    EXPECT_FALSE(fs::exists(m_dir / "x.png"));
}

TEST_F(SolvaneFontTool, UsageErrorsEndWithTwo) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"frobnicate"},
             {"render", "a"},
             {"render", "size=12", "x"},
             {"render", "--renderer", "vulkan", "--out", "x.png", "size=12", "x"},
             {"render", "--background", "red", "--out", "x.png", "size=12", "x"},
             {"property"},
             {"list", "--bogus"}}) {
        // Every malformed command line must exit with 2. PrintToString shows which one failed.
        EXPECT_EQ(run(args).exitCode, 2) << ::testing::PrintToString(args);
    }
}

TEST_F(SolvaneFontTool, PropertyPrintsTheTextFormOfTheChangedDefaults) {
    const TProgramResult r = run({"property", R"(size=300 alpha=128 style="outline_shadow,bold")"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // rfind at position 0 tests that the output starts with this text.
    EXPECT_EQ(r.out.rfind("font,left,0,top,0,width,640,height,480,entirealpha,255,", 0), 0u) << r.out;
    // The expected values are fixed strings. The doubled backslash in each literal is one
    // backslash in the output, so commas inside the style value appear escaped.
    for (const char* part :
         {",size,44,", ",alpha,128,", ",style,shadow\\,outline\\,bold", ",face,ＭＳ ゴシック,"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in " << r.out;
}

TEST_F(SolvaneFontTool, ListsInstalledFamiliesAndTheAliasesThatReachThem) {
    const TProgramResult all = run({"list"});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const std::vector<std::string> names = Lines(all.out);
    EXPECT_TRUE(Has(names, "DejaVu Sans"));
    EXPECT_TRUE(Has(names, "ＭＳ ゴシック"));
    // Checks the order of the whole output, not just the families named here.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    const std::vector<std::string> mono = Lines(run({"list", "--monospace"}).out);
    EXPECT_TRUE(Has(mono, "DejaVu Sans Mono"));
    EXPECT_FALSE(Has(mono, "DejaVu Sans"));

    const std::vector<std::string> vertical = Lines(run({"list", "--vertical"}).out);
    // Vertical faces are listed with a leading "@". A face that is absent from this list has no
    // vertical form.
    EXPECT_TRUE(Has(vertical, "@IPAexGothic"));
    EXPECT_FALSE(Has(vertical, "@DejaVu Sans"));
}

TEST_F(SolvaneFontTool, JapaneseDrawsAlikeFromShiftJisAndUtf8Text) {
    // The first run takes its character set from the game's system.ini; the second gives it with
    // --charset.
    writeGame("system.ini", "[WINDOWS]\nCHARSET=Shift_JIS\n");
    const std::string attributes =
        R"(face="ＭＳ ゴシック" size=32 color=FFFFFF outlinecolor=3050A0 style="outline,shadow")";
    CSurface sjis, utf8;
    ASSERT_TRUE(
        render({"--game", (m_dir / "game").string(), attributes, "ソルヴェイン、ｶﾅ"}, sjis, "sjis.png"));
    ASSERT_TRUE(render({"--charset", "utf-8", attributes, "ソルヴェイン、ｶﾅ"}, utf8, "utf8.png"));
    EXPECT_GT(sjis.GetWidth(), 16 + 8 * 16);  // every character, half-width kana included, drawn
    // Both runs are compared with one reference, so the two decodings must draw identical pixels.
    EXPECT_TRUE(test::MatchesPicture(sjis, "tests/tools/pictures/font_japanese.png"));
    EXPECT_TRUE(test::MatchesPicture(utf8, "tests/tools/pictures/font_japanese.png"));
}

// A version-1 rendered font file whose 'A' and 'B' are grey coverage pictures `width` wide.
std::string RenderedFont(int size) {
    // Every code in these inclusive ranges has an 8-byte table entry, in order. entries is the sum
    // of last - first + 1 over all of them.
    std::vector<std::pair<uint32_t, uint32_t>> ranges{
        {0x21, 0x7E}, {0xA1, 0xDF}, {0x8140, 0x9FFC}, {0xE040, 0xEAA4}, {0xF040, 0xF9FC}};
    size_t entries = 0;
    for (const auto& [first, last] : ranges)
        entries += last - first + 1;
    std::string file = "rft1";
    // The header is followed by a zero-filled table, so every code except 'A' and 'B' has offset
    // and length 0.
    file.resize(4 + 8 * entries, '\0');
    // Writes v as 4 little-endian bytes at byte offset at. For example, 0x01020304 becomes 04, 03,
    // 02, 01.
    const auto put = [&file](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = static_cast<char>(v >> (8 * i));
    };
    for (const char letter : {'A', 'B'}) {
        CSurface glyph;
        // At size 16 this gives 8 for 'A' and 11 for 'B', as the later width check expects.
        const int width = letter == 'A' ? size / 2 : size / 2 + 3;
        EXPECT_FALSE(glyph.Create(width, size, ISurface::BITS_8, 0));
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < width; ++x)
                glyph.GetLine(y)[x] =
                    static_cast<uint8_t>((x == 1 || y == size / 2) ? 255 : (letter == 'B') * 64);
        std::vector<uint8_t> png;
        EXPECT_FALSE(CPng().WriteToMemory(glyph, png, {}));
        // The first range starts at 0x21, so 'A' (0x41) is entry 32, whose offset field is at byte
        // 4 + 256 = 260.
        const size_t index = static_cast<size_t>(letter - 0x21);
        // The offset is the file size before the append, which is where this picture's bytes
        // begin.
        put(4 + 8 * index, static_cast<uint32_t>(file.size()));
        put(8 + 8 * index, static_cast<uint32_t>(png.size()));
        file.append(png.begin(), png.end());
    }
    return file;
}

TEST_F(SolvaneFontTool, DrawsARenderedFontFileOfTheGame) {
    writeGame("system.ini", "[WINDOWS]\nCHARSET=utf-8\n");
    writeGame("pixel_16.rft", RenderedFont(16));
    CSurface picture;
    ASSERT_TRUE(render({"--game", (m_dir / "game").string(), "--background", "102030",
                        R"(face="pixel" size=16 color=00FF80)", "AB A"},
                       picture));
    // A 8 wide, B 11, the space (size + 1) / 2 = 8, A 8.
    EXPECT_EQ(picture.GetWidth(), 16 + 8 + 11 + 8 + 8);
    EXPECT_EQ(picture.GetHeight(), 16 + 16);
    EXPECT_TRUE(MarginIsUntouched(picture, 8, 0x102030));
    // Column 1 of 'A' has full coverage, so it takes the text colour exactly.
    EXPECT_EQ(Pixel(picture, 8 + 1, 8), 0x00FF80u);      // A's full-coverage column
    // A cell with zero coverage in 'A' leaves the background as it was.
    EXPECT_EQ(Pixel(picture, 8 + 3, 8 + 2), 0x102030u);  // A's empty cell
    EXPECT_TRUE(test::MatchesPicture(picture, "tests/tools/pictures/font_rendered_file.png"));
}

TEST_F(SolvaneFontTool, ARestoredGlyphCacheIsDrawnInsteadOfRenderingAgain) {
    const std::string dump = (m_dir / "dump").string();
    CSurface first;
    ASSERT_TRUE(render({"--dump", dump, kDecorated, "Hi"}, first, "first.png"));
    // The dump writes a page picture and an index into the given folder.
    ASSERT_TRUE(fs::exists(m_dir / "dump" / "0.png"));
    ASSERT_TRUE(fs::exists(m_dir / "dump" / "index.dat"));

    // Paint every glyph pixel of the dumped page blue: only a restored cache can draw that.
    CSurface page;
    ASSERT_TRUE(load((m_dir / "dump" / "0.png").string(), page));
    for (int y = 0; y < page.GetHeight(); ++y)
        for (int x = 0; x < page.GetWidth(); ++x) {
            uint8_t* p = page.GetLine(y) + size_t(x) * 4;
            // Any pixel with some alpha becomes the bytes 255, 0, 0, 255. Pixel reads byte 0 as
            // the low byte, so it counts these as 0x0000FF.
            if (p[3] != 0) p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    // Write returns false on success, like the other calls checked with ASSERT_FALSE.
    ASSERT_FALSE(CPng().Write(page, (m_dir / "dump" / "0.png").string()));

    CSurface restored;
    ASSERT_TRUE(render({"--restore", dump, kDecorated, "Hi"}, restored, "restored.png"));
    EXPECT_EQ(restored.GetWidth(), first.GetWidth());
    // With no glyph colour left, the text cannot have been rendered again.
    EXPECT_EQ(PixelsOf(restored, 0xFFCC00), 0);
    EXPECT_GT(PixelsOf(restored, 0x0000FF), 20);

    const TProgramResult missing = run({"render", "--restore", (m_dir / "nothing").string(), "--out",
                                        (m_dir / "m.png").string(), kDecorated, "Hi"});
    // Restoring from a folder that does not exist is a run failure (1), not a usage error.
    EXPECT_EQ(missing.exitCode, 1);
}

TEST_F(SolvaneFontTool, TheDemoTitleCardIsWhatTheToolDraws) {
    std::ifstream argsFile(SOLVANE_SOURCE_DIR "/tools/solvane-font/demo-title.args");
    std::string attributes, text;
    // The first line holds the attributes and the second the text. Both must be present.
    ASSERT_TRUE(std::getline(argsFile, attributes) && std::getline(argsFile, text));
    CSurface card;
    ASSERT_TRUE(render({"--game", SOLVANE_SOURCE_DIR "/games/demo", attributes, text}, card, "title.png"));
    // The reference is the demo game's own title picture, so update mode rewrites that file.
    EXPECT_TRUE(test::MatchesPicture(card, "games/demo/image/title.png"));
}

}  // namespace
}  // namespace solvane
