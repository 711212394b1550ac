// The body of a message layer: turns text handed over piece by piece into a page of lines, with
// Japanese line breaking (forbidden line starts and ends, hanging punctuation, indentation after
// opening brackets), ruby, alignment, vertical text and the click-wait marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Multibyte.h"
#include "display/DisplayContext.h"
#include "display/DisplayObject.h"
#include "font/FontProperty.h"
#include "font/FontRenderer.h"

namespace solvane {

class CTextLayer : public CDisplayObject {
public:
    using CProperty = CTextProperty;
    using MarkerPtr = std::shared_ptr<IDisplayObject>;

    // AddText and AddBlock results besides the character counter.
    static constexpr int RESULT_NEVER_FITS = -1;  // the block is wider or taller than the text rectangle
    static constexpr int RESULT_PAGE_FULL = -2;
    // Characters a page holds; a block that would go beyond reads as a full page.
    static constexpr int MAX_PAGE_CHARS = 65536;
    // Letters of one word block; a longer run is cut.
    static constexpr size_t MAX_WORD_LETTERS = 1023;
    // Open indents kept at once; an opener beyond opens none.
    static constexpr size_t MAX_INDENT_DEPTH = 256;
    // Blocks pulled down one after another to repair one line start.
    static constexpr int MAX_PULL_DEPTH = 8;

    // One glyph of the page.
    class COneChar : public CDisplayObject {
    public:
        IDisplayObject* Clone(bool copyState) const override;
        void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;
        void CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                           bool alreadyLocal) override;

        void ApplyProperties();
        float GetAdvance() const { return advance; }

        int index = 0;
        float x = 0;
        float y = 0;
        float advance = 0;
        float alpha = 1.0f;
        float xScale = 1.0f;
        float yScale = 1.0f;
        float rotate = 0;
        LayerPtr glyph;  // null for an empty glyph image
    };
    using CharPtr = std::shared_ptr<COneChar>;

    // A unit never split across lines: one character, a word, or a base text with its ruby.
    class COneBlock : public CDisplayObject {
    public:
        using COneChar = CTextLayer::COneChar;
        enum FLAG { FLAG_HEAD = 1, FLAG_FOOT = 2, FLAG_INDENT_OPENER = 4, FLAG_INDENT_CLOSER = 8 };

        IDisplayObject* Clone(bool copyState) const override;
        void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
        void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;
        void CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                           bool alreadyLocal) override;

        void ApplyProperties();
        // At (width, 0), or at (0, height) when `below`; null takes the marker away.
        void SetEndMarker(const MarkerPtr& marker, bool below);
        int GetFirstIndex() const;
        int GetLastIndex() const;

        float width = 0;
        float height = 0;
        float x = 0;
        float y = 0;
        std::vector<CharPtr> baseChars;
        std::vector<CharPtr> rubyChars;
        float entireAlpha = 1.0f;
        float entireXScale = 1.0f;
        float entireYScale = 1.0f;
        float entireRotate = 0;
        int style = 0;
        int flags = 0;
        MarkerPtr endMarker;
    };
    using BlockPtr = std::shared_ptr<COneBlock>;

    class COneLine : public CDisplayObject {
    public:
        using COneBlock = CTextLayer::COneBlock;

        IDisplayObject* Clone(bool copyState) const override;
        void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
        void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;
        void CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                           bool alreadyLocal) override;

        // Makes every block scale and turn about the property's one entire anchor.
        void ApplyEntireAnchor(const CProperty& property);
        void AddBlock(const BlockPtr& block);
        // Null on an empty line.
        BlockPtr RemoveLastBlock();
        void Align(const CProperty& property);
        void SetEndMarker(const MarkerPtr& marker);

        float width = 0;
        float height = 0;
        int baseCount = 0;
        std::vector<BlockPtr> blocks;
        MarkerPtr endMarker;
    };
    using LinePtr = std::shared_ptr<COneLine>;

    // Glyphs come from `fonts`; each character's layer is made by the context's renderer.
    CTextLayer(std::shared_ptr<CFontRenderer> fonts, DisplayContextPtr context);

    // CDisplayObject. A clone shares the font renderer and has its own copy of every line; no
    // tween of the original runs on it.
    IDisplayObject* Clone(bool copyState) const override;
    void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
    void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;
    void CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m, bool alreadyLocal) override;

    // The widest of the lines up to the current one.
    float GetContentWidth() const;
    // From the top of the page to the bottom of the current line.
    float GetContentHeight() const;
    // 0 Shift_JIS, 1 EUC-JP, 2 UTF-8; anything else is taken as Shift_JIS.
    int GetEncoding() const { return m_encoding; }
    // Also tells the font renderer, and brings back the default line-breaking sets.
    void SetEncoding(int encoding);
    // Each text is read character by character; an empty text selects that set's defaults.
    void SetProhibit(std::string_view headChars, std::string_view footChars);
    void ResetProhibit() { SetProhibit({}, {}); }
    // `pairs` alternates opener and closer characters; an opener without closer is dropped.
    // `range` 0 lets an opener anywhere on a line open an indent; otherwise only within the
    // first `range` base characters.
    void SetIndent(std::string_view pairs, int range, bool nest);

    // Puts a block on the page; true when the page is full, and then the block is dropped and
    // the page is as it was before.
    [[nodiscard]] bool PlaceBlock(const BlockPtr& block);
    // Splits text into blocks and places them. The character counter, or RESULT_NEVER_FITS /
    // RESULT_PAGE_FULL with the text from the block that failed in `remainder`.
    int AddText(std::string_view text, std::string& remainder);
    int AddText(std::string_view text);
    // One block of a base text with its ruby; "\n" breaks the line.
    int AddBlock(std::string_view base, std::string_view ruby);
    void NewLine(bool onlyWhenNotEmpty);
    void SetEndMarker(const MarkerPtr& marker);
    // Starts a new page. With `keepOldLines` the page just ended stays drawn under the new one
    // (while it is tweened out); otherwise it is dropped. Nothing happens on a page where nothing
    // was placed.
    void NewPage(bool keepOldLines);
    void ClearPage() { NewPage(false); }

    LinePtr CreateLine() const { return std::make_shared<COneLine>(); }
    BlockPtr CreateBlock(std::string_view base, std::string_view ruby);
    virtual CharPtr CreateChar(uint32_t code, bool ruby);
    void Arrange();

    CProperty& GetProperty() { return m_property; }
    const CProperty& GetProperty() const { return m_property; }
    const std::set<std::string>& GetHeadSet() const { return m_headSet; }
    const std::set<std::string>& GetFootSet() const { return m_footSet; }
    const std::vector<LinePtr>& GetLines() const { return m_lines; }
    const std::vector<LinePtr>& GetOldLines() const { return m_oldLines; }
    int GetLineIndex() const { return m_lineIndex; }
    float GetY() const { return m_y; }
    int GetCharCounter() const { return m_charCounter; }
    int GetTweenStart() const { return m_tweenStart; }
    bool IsArranged() const { return m_arranged; }
    size_t GetIndentDepth() const { return m_indentStack.size(); }
    const std::shared_ptr<CFontRenderer>& GetFontRenderer() const { return m_fonts; }

    // Where problems the text meets are told (a font that cannot be selected); nothing by default.
    void SetWarningHandler(std::function<void(const std::string&)> handler) { m_warn = std::move(handler); }

protected:
    CTextLayer(const CTextLayer&) = default;

private:
    struct TFontKey {
        std::string face;
        int size = 0;
        int flags = 0;  // CFontRenderer bold, italic, underline, strikeout
        bool operator==(const TFontKey&) const = default;
    };
    struct TFontKeyHash {
        size_t operator()(const TFontKey& k) const noexcept;
    };
    // What a failed placement puts back: the line list, the two lines a repair can change, and
    // the counters and stacks.
    struct TSnapshot {
        struct TLineState {
            LinePtr line;
            float width;
            float height;
            int baseCount;
            std::vector<BlockPtr> blocks;
        };
        std::vector<LinePtr> lines;
        std::vector<TLineState> touched;
        float y;
        int lineIndex;
        std::vector<float> indentStack;
        std::vector<std::string> closerStack;
        bool pullBack;
        bool afterBreak;
    };

    MULTIBYTE multibyte() const;
    size_t charLength(std::string_view text) const;
    // Selects the font for a row of characters; true when the row gets no characters.
    bool selectFont(const std::string& face, int size);
    void warn(const std::string& message);
    void appendChars(std::string_view text, bool ruby, std::vector<CharPtr>& out, float& sum);
    BlockPtr makeSpacer(float width) const;
    bool isSpacer(const BlockPtr& block) const;
    bool placeBlock(const BlockPtr& block);
    TSnapshot snapshot() const;
    void restore(TSnapshot& s);
    void recomputeY();
    void nextLine();
    int countChars(std::string_view text) const;

    std::shared_ptr<CFontRenderer> m_fonts;
    DisplayContextPtr m_context;
    CProperty m_property;
    int m_encoding = 0;
    std::set<std::string> m_headSet;
    std::set<std::string> m_footSet;
    std::unordered_map<std::string, std::string> m_indentPairs;
    int m_indentRange = 0;
    bool m_indentNest = false;
    bool m_arranged = false;
    bool m_afterBreak = false;
    bool m_pullBack = false;
    int m_pullDepth = 0;
    std::vector<std::string> m_closerStack;
    std::vector<float> m_indentStack;
    int m_lineIndex = 0;
    float m_y = 0;
    int m_charCounter = 0;
    int m_tweenStart = 0;
    std::vector<LinePtr> m_lines;
    std::vector<LinePtr> m_oldLines;
    std::set<int> m_inTweenIds;
    std::set<int> m_outTweenIds;

    // Font fallback: the last font that was selected, whether any font has worked yet, the
    // requests that failed and the faces already warned about.
    TFontKey m_lastGoodFont;
    bool m_hadGoodFont = false;
    std::unordered_set<TFontKey, TFontKeyHash> m_failedFonts;
    std::unordered_set<std::string> m_warnedFaces;
    std::function<void(const std::string&)> m_warn;
};

}  // namespace solvane
