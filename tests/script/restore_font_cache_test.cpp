// Lua's restoreFontCache: a saved glyph cache of the game (or of the save folder) is put back, so
// its glyphs are never rendered again.
#include <gtest/gtest.h>

#include <memory>

#include "app/RendererChoice.h"
#include "font/FontCacheDump.h"
#include "font/FontRenderer.h"
#include "font/SystemFont.h"
#include "platform/Window.h"
#include "script/Lua.h"
#include "stage/Stage.h"
#include "support/EngineFixture.h"

namespace solvane {
namespace {

// Exercises the Lua method restoreFontCache through an engine fixture. Each test boots a script
// that defines a Lua function restore, then start attaches a 64 by 48 stage to a headless window.
// Next, saveGlyphs renders two glyphs, dumps the glyph cache into a folder and empties it.
// Finally, the test calls restore and checks the process-wide cached glyph count, or searches the
// log. Caches are reset in SetUp and TearDown because that count is static state shared across
// tests.
class RestoreFontCacheTest : public testing::CEngineFixture {
protected:
    void SetUp() override {
        CEngineFixture::SetUp();
        CFontRenderer::ResetCaches();
    }
    void TearDown() override {
        // The engine was handed a raw pointer to the stage in start, so the engine is dropped
        // first and never outlives the stage it points to.
        m_engine.reset();
        m_stage.reset();
        CFontRenderer::ResetCaches();
        CEngineFixture::TearDown();
    }

    void start(const std::string& script) {
        boot(script);
        m_stage = std::make_unique<CStage>();
        CStage::COptions options;
        options.width = 64;
        options.height = 48;
        CRendererChoice choice;
        // These calls, like SetFont, Save and callFunction below, report success by returning
        // false, hence ASSERT_FALSE.
        ASSERT_FALSE(CreateRenderer(&m_window, options, choice));
        ASSERT_FALSE(
            m_stage->Initialize(&m_window, m_context->displayContext(choice.renderer), nullptr, options));
        engine().setStage(m_stage.get());
        frame();
    }

    // Draws "Ab" in an installed face in bold and with a shadow and saves the cache into `folder`;
    // the cache is empty again afterwards.
    void saveGlyphs(const std::string& folder) {
        CFontRenderer glyphs({std::make_shared<CSystemFont>()}, m_stage->GetRenderer());
        glyphs.SetEncoding(MULTIBYTE::UTF_8);
        ASSERT_FALSE(glyphs.SetFont("DejaVu Sans", 20, true, false, false, false));
        glyphs.SetShadow(true);
        // Exactly two characters are drawn, which is where the expected count of 2 after a restore
        // comes from.
        for (const char c : {'A', 'b'})
            ASSERT_FALSE(glyphs.GetGlyphImage(static_cast<uint8_t>(c), 0xFF0000, 0x000080, 0).IsEmpty());
        std::string error;
        ASSERT_FALSE(FontCacheDump::Save(folder, error)) << error;
        CFontRenderer::ResetCaches();
        ASSERT_EQ(CFontRenderer::CachedGlyphCount(), 0u);
    }

    CHeadlessWindow m_window{64, 48};
    std::unique_ptr<CStage> m_stage;
};

TEST_F(RestoreFontCacheTest, PutsTheGameFoldersGlyphsBack) {
    start("[lua]\nfunction restore(self) self:restoreFontCache('_font_cache') end\n[/lua]\n[stop]\n");
    saveGlyphs(m_game + "/_font_cache");
    ASSERT_FALSE(engine().lua().callFunction("restore", {})) << engine().lua().message();
    EXPECT_EQ(CFontRenderer::CachedGlyphCount(), 2u);
}

TEST_F(RestoreFontCacheTest, FallsBackToTheSaveFolderAndSaysWhenThereIsNothing) {
    start("[lua]\nfunction restore(self, a) self:restoreFontCache(a.folder) end\n[/lua]\n[stop]\n");
    saveGlyphs(m_save + "/glyphs");
    // The dump sits only under the save folder, so the relative name "glyphs" is resolved there
    // after the game folder yields nothing.
    ASSERT_FALSE(engine().lua().callFunction("restore", {{"folder", "glyphs"}})) << engine().lua().message();
    EXPECT_EQ(CFontRenderer::CachedGlyphCount(), 2u);

    CFontRenderer::ResetCaches();
    clearLog();
    // The call still succeeds when neither folder has a dump; the failure shows only as a log line
    // naming the folder, and no glyphs come back.
    ASSERT_FALSE(engine().lua().callFunction("restore", {{"folder", "nowhere"}}));
    EXPECT_EQ(CFontRenderer::CachedGlyphCount(), 0u);
    EXPECT_TRUE(logHas("restoreFontCache: nowhere: ")) << log();
}

TEST_F(RestoreFontCacheTest, AFolderThatIsNotAStringIsRefused) {
    start("[lua]\nfunction restore(self) self:restoreFontCache({}) end\n[/lua]\n[stop]\n");
    clearLog();
    ASSERT_FALSE(engine().lua().callFunction("restore", {}));
    EXPECT_TRUE(logHas("loadFontCacheの引数が不正です")) << log();
}

}  // namespace
}  // namespace solvane
