// Saving the glyph cache to a folder and loading it back: variants keep their own keys and
// pixels, the save folder stands in for the game's, and damaged indices are read safely.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "file/File.h"
#include "file/Serializer.h"
#include "font/FakeFont.h"
#include "font/FontCacheDump.h"
#include "font/FontRenderer.h"
#include "support/SurfaceOnlyRenderer.h"

namespace solvane {
namespace {

namespace fs = std::filesystem;
using test::CFakeFont;
using Image = CFontRenderer::CClippedSurface;

// Copies the image's region out of its page row by row, four bytes a pixel from column left + x of
// line top + y, giving width × height values in row-major order; an empty region gives an empty
// vector.
std::vector<uint32_t> PixelsOf(const Image& image) {
    std::vector<uint32_t> out;
    for (int y = 0; y < int(image.region.height); ++y) {
        const uint8_t* line = image.page->GetLine(int(image.region.top) + y);
        for (int x = 0; x < int(image.region.width); ++x) {
            uint32_t v = 0;
            std::memcpy(&v, line + (size_t(image.region.left) + size_t(x)) * 4, 4);
            out.push_back(v);
        }
    }
    return out;
}

class FontCacheDumpTest : public ::testing::Test {
protected:
    // The glyph caches are class-wide, so they are reset here and in TearDown to keep one test's
    // glyphs out of the next. The folder name carries the process id and the test name so that
    // concurrent runs and separate tests do not share files, and remove_all clears what an earlier
    // run left.
    void SetUp() override {
        CFontRenderer::ResetCaches();
        root = fs::temp_directory_path() / ("solvane-font-cache-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        font->Add('A', 3, 3, {0, 255, 0, 255, 128, 255, 0, 255, 0});
        font->Add(0x3042, 4, 2, {10, 20, 30, 40, 50, 60, 70, 80});
        font->AddBox(0x1F600, 2, 2);
    }
    void TearDown() override {
        CFontRenderer::ResetCaches();
        fs::remove_all(root);
    }

    // SetFont returns false on success. EXPECT is used rather than ASSERT because gtest's fatal
    // assertions only work in functions returning void.
    std::unique_ptr<CFontRenderer> Make(bool bold, bool shadow) {
        auto r = std::make_unique<CFontRenderer>(std::vector<FontPtr>{font}, renderer);
        EXPECT_FALSE(r->SetFont("Fake", 12, bold, false, false, false));
        r->SetShadow(shadow);
        return r;
    }

    // The four variants of 'A' and U+3042 at two colours: their pixels, in a fixed order.
    std::vector<std::vector<uint32_t>> RenderAll() {
        std::vector<std::vector<uint32_t>> out;
        // The loop order fixes the layout of the result: 2 bold × 2 shadow × 2 codes × 2 colours
        // gives 16 images, so two calls can be compared element by element.
        for (bool bold : {false, true})
            for (bool shadow : {false, true}) {
                auto r = Make(bold, shadow);
                for (uint32_t code : {uint32_t('A'), uint32_t(0x3042)})
                    for (uint32_t colour : {0xFFCC00u, 0x123456u}) {
                        const Image image = r->GetGlyphImage(code, colour, 0x000080, 0xFFFFFF);
                        // Each image must be non-empty, so a lost glyph cannot pass by comparing
                        // equal as two empty vectors.
                        EXPECT_FALSE(image.IsEmpty());
                        out.push_back(PixelsOf(image));
                    }
            }
        return out;
    }

    std::string Folder() const { return (root / "cache").string(); }

    fs::path root;
    // One back-end is shared by every renderer a test makes, so its lookups count tells whether
    // any renderer asked it for a glyph.
    std::shared_ptr<CFakeFont> font = std::make_shared<CFakeFont>();
    std::shared_ptr<test::CSurfaceOnlyRenderer> renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
    CFileFactory files;
};

TEST_F(FontCacheDumpTest, VariantsRoundTripWithTheirPixels) {
    // Rendering first fills the cache with the 16 images that Save writes and that the reloaded
    // cache must reproduce.
    const auto before = RenderAll();
    // A code beyond U+FFFF stays out of the index but does not stop the save.
    (void)Make(false, false)->GetGlyphImage(0x1F600, 0, 0, 0);
    std::string error;
    // Save and Load return false on success and put a message in error otherwise; the "/deeper"
    // path does not exist yet, so Save makes it.
    ASSERT_FALSE(FontCacheDump::Save(Folder() + "/deeper", error)) << error;
    EXPECT_TRUE(fs::exists(root / "cache" / "deeper" / "0.png"));
    EXPECT_FALSE(fs::exists(root / "cache" / "deeper" / "1.png"));  // one size class, one page

    CFontRenderer::ResetCaches();
    FontCacheDump::TLoadResult result;
    ASSERT_FALSE(FontCacheDump::Load(renderer, files, Folder() + "/deeper", "", result, error)) << error;
    EXPECT_EQ(result.pages, 1);
    // There are 16 entries; the U+1F600 glyph cached above is not counted.
    EXPECT_EQ(result.entries, int(before.size()));
    EXPECT_EQ(result.skipped, 0);
    // A single page of 512 × 512 pixels at 4 bytes each (1,048,576 bytes) is the whole page store
    // after the load.
    EXPECT_EQ(CFontRenderer::PageBytes(), size_t(512 * 512 * 4));

    // Snapshot of the back-end's lookup count; any glyph not served by the loaded cache would
    // raise it.
    const int asked = font->lookups;
    EXPECT_EQ(RenderAll(), before);
    EXPECT_EQ(font->lookups, asked);  // every glyph came from the loaded cache
    // The glyph left out is rendered again, on a new page.
    (void)Make(false, false)->GetGlyphImage(0x1F600, 0, 0, 0);
    EXPECT_EQ(font->lookups, asked + 1);
}

TEST_F(FontCacheDumpTest, TheSaveFolderStandsInForTheGame) {
    const auto before = RenderAll();
    std::string savedTo, error;
    // The game folder is a file, so nothing can be made below it.
    const fs::path game = root / "game";
    // The temporary ofstream writes the text and closes at the end of the statement, leaving a
    // regular file where SaveForGame expects a folder.
    std::ofstream(game) << "not a folder";
    const fs::path saves = root / "saves";
    // savedTo reports where the dump actually went, here the fallback below the save folder.
    ASSERT_FALSE(FontCacheDump::SaveForGame(game.string(), saves.string(), savedTo, error)) << error;
    EXPECT_EQ(savedTo, (saves / FontCacheDump::FOLDER).string());
    EXPECT_TRUE(fs::exists(saves / FontCacheDump::FOLDER / "index.dat"));
    EXPECT_TRUE(FontCacheDump::SaveForGame(game.string(), "", savedTo, error));

    // Loading: the folder is not among the game's files (a relative engine path), so the save
    // folder is read.
    CFontRenderer::ResetCaches();
    FontCacheDump::TLoadResult result;
    // A folder found neither among the game's files nor below an empty save folder makes Load
    // fail.
    EXPECT_TRUE(FontCacheDump::Load(renderer, files, "no-such-folder-here", "", result, error));
    ASSERT_FALSE(FontCacheDump::Load(renderer, files, FontCacheDump::FOLDER, saves.string(), result, error))
        << error;
    EXPECT_EQ(result.entries, int(before.size()));
    EXPECT_EQ(RenderAll(), before);

    // A writable game folder is preferred.
    fs::create_directories(root / "game2");
    ASSERT_FALSE(FontCacheDump::SaveForGame((root / "game2").string(), saves.string(), savedTo, error));
    EXPECT_EQ(savedTo, (root / "game2" / FontCacheDump::FOLDER).string());
}

// An index written entry by entry, as a damaged or hostile file might be.
struct TEntry {
    std::string face = "Fake";
    // Packs 12 into bits 16 to 23 and the code 'A' into the low 16 bits, giving 0x000C0041; bits
    // 24 and up stay 0.
    uint32_t key = (0u << 8 | 12u) << 16 | 'A';
    int32_t page = 0;
    float edges[4] = {0, 0, 2, 2};
};

// The count is written on its own so that it can disagree with the entries that follow. cut drops
// that many bytes from the end, clamped by std::min so a cut longer than the data writes nothing
// rather than underflowing. Only index.dat is replaced; the saved PNGs stay.
void WriteIndex(const fs::path& folder, int32_t count, const std::vector<TEntry>& entries, size_t cut = 0) {
    CSerializer s;
    s.put(count);
    for (const TEntry& e : entries) {
        s.put(e.face);
        s.put(0xFFFFFFu);
        s.put(0u);
        s.put(0u);
        s.put(e.key);
        s.put(e.page);
        for (float f : e.edges)
            s.put(f);
    }
    const CMemory bytes = s.finish();
    std::ofstream out(folder / "index.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              std::streamsize(bytes.size() - std::min(cut, bytes.size())));
}

TEST_F(FontCacheDumpTest, DamagedIndicesAreReadSafely) {
    (void)RenderAll();
    std::string error;
    ASSERT_FALSE(FontCacheDump::Save(Folder(), error));
    const fs::path folder = root / "cache";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct TCase {
        const char* name;
        int32_t count;
        std::vector<TEntry> entries;
        size_t cut;
        bool fails;
        int loaded;
    };
    TEntry good;
    TEntry otherCode = good;
    // Same key layout as good but with code 'B', so the two entries are distinct and both can
    // load.
    otherCode.key = (12u << 16) | 'B';
    TEntry pageMissing = good;
    pageMissing.page = 1;
    TEntry negativePage = good;
    negativePage.page = -1;
    TEntry outside = good;
    outside.edges[2] = 512;  // one column past the page
    TEntry reversed = good;
    reversed.edges[0] = 3;
    TEntry notANumber = good;
    notANumber.edges[1] = nan;
    TEntry fraction = good;
    fraction.edges[3] = 1.5f;
    TEntry codeZero = good;
    codeZero.key = 12u << 16;
    // Bad entries are dropped one by one while the load still succeeds: the second case loads one
    // entry out of eight. A count or a cut that the file cannot hold fails the whole load, and
    // then nothing is kept, not even the complete first entry before the cut.
    const TCase cases[] = {
        {"good", 2, {good, otherCode}, 0, false, 2},
        {"bad entries skipped",
         8,
         {pageMissing, negativePage, outside, reversed, notANumber, fraction, codeZero, good},
         0,
         false,
         1},
        {"count beyond the file", 1 << 30, {good}, 0, true, 0},
        {"negative count", -1, {good}, 0, true, 0},
        {"cut inside the last entry", 2, {good, otherCode}, 30, true, 0},
        {"empty", 0, {}, 0, false, 0},
    };
    for (const TCase& c : cases) {
        CFontRenderer::ResetCaches();
        WriteIndex(folder, c.count, c.entries, c.cut);
        FontCacheDump::TLoadResult result;
        EXPECT_EQ(FontCacheDump::Load(renderer, files, Folder(), "", result, error), c.fails) << c.name;
        EXPECT_EQ(result.entries, c.loaded) << c.name;
        // The cache count agrees with result.entries, so a failed load leaves no partial entries
        // behind.
        EXPECT_EQ(CFontRenderer::CachedGlyphCount(), size_t(c.loaded)) << c.name;
    }
    // A face name longer than the file.
    {
        CSerializer s;
        s.put(int32_t(1));
        // A length prefix of 1 << 20 for the face, with no bytes after it.
        s.put(int32_t(1 << 20));
        const CMemory bytes = s.finish();
        std::ofstream(folder / "index.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        FontCacheDump::TLoadResult result;
        CFontRenderer::ResetCaches();
        EXPECT_TRUE(FontCacheDump::Load(renderer, files, Folder(), "", result, error));
    }
}

TEST_F(FontCacheDumpTest, EntriesOfAMissingOrUnreadablePageAreSkipped) {
    // Two size classes: two pages.
    auto small = std::make_unique<CFontRenderer>(std::vector<FontPtr>{font}, renderer);
    // Sizes 8 and 40 fall in different size classes, so Save writes two pages; the counts below
    // show the small renderer's one glyph on 0.png and the large renderer's two on 1.png.
    ASSERT_FALSE(small->SetFont("Fake", 8, false, false, false, false));
    auto large = std::make_unique<CFontRenderer>(std::vector<FontPtr>{font}, renderer);
    ASSERT_FALSE(large->SetFont("Fake", 40, false, false, false, false));
    (void)small->GetGlyphImage('A', 1, 2, 3);
    (void)large->GetGlyphImage('A', 1, 2, 3);
    (void)large->GetGlyphImage(0x3042, 1, 2, 3);
    std::string error;
    ASSERT_FALSE(FontCacheDump::Save(Folder(), error));
    const fs::path folder = root / "cache";
    ASSERT_TRUE(fs::exists(folder / "1.png"));

    // A page that is not a PNG keeps its number; its entries go.
    std::ofstream(folder / "0.png", std::ios::binary) << "not a picture at all, but long enough";
    CFontRenderer::ResetCaches();
    FontCacheDump::TLoadResult result;
    // Load still succeeds: the unreadable page is not counted in pages, its one entry is skipped,
    // and the two entries of 1.png load.
    ASSERT_FALSE(FontCacheDump::Load(renderer, files, Folder(), "", result, error));
    EXPECT_EQ(result.pages, 1);
    EXPECT_EQ(result.entries, 2);
    EXPECT_EQ(result.skipped, 1);

    // Without 0.png no page is read at all.
    fs::remove(folder / "0.png");
    CFontRenderer::ResetCaches();
    ASSERT_FALSE(FontCacheDump::Load(renderer, files, Folder(), "", result, error));
    EXPECT_EQ(result.pages, 0);
    EXPECT_EQ(result.entries, 0);
    EXPECT_EQ(result.skipped, 3);
}

}  // namespace
}  // namespace solvane
