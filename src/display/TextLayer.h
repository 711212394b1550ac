// The body of a message layer: turns text handed over piece by piece into a page of lines, with
// Japanese line breaking (forbidden line starts and ends, hanging punctuation, indentation after
// opening brackets), ruby, alignment, vertical text and the click-wait marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Multibyte.h"
#include "display/DisplayContext.h"
#include "display/DisplayObject.h"
#include "display/Tween.h"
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

    // One text tween: how each new character (or block) comes in, or how the characters of a
    // page leave.
    struct CTweenInfo {
        enum PARAM {
            PARAM_LEFT,
            PARAM_TOP,
            PARAM_ALPHA,
            PARAM_XSCALE,
            PARAM_YSCALE,
            PARAM_ROTATE,
            PARAM_NONE
        };

        int param = PARAM_NONE;  // PARAM_NONE makes no tween
        bool entire = false;     // whole blocks move instead of single characters
        int ease = EASE_TEXT_DEFAULT;
        float diff = 0;  // alpha 0..1, scales as factors, left and top in pixels, rotate in degrees
        int time = 0;    // milliseconds each tween runs
        int delay = 0;   // milliseconds between consecutive characters
        bool randomDelay = false;
        bool out = false;  // runs from the normal value away; otherwise from the displaced one back
    };

    // Order values handed out one at a time. One queue per info is shared by every line of a start,
    // so the delays run on over the whole text rather than restarting on each line.
    template <typename T>
    struct TOrderQueue {
        std::vector<T> values;
        size_t next = 0;
        T Take() { return next < values.size() ? values[next++] : T(); }
    };
    using TBaseOrder = TOrderQueue<int>;
    using TRubyOrder = TOrderQueue<float>;

    // Delays beyond this are cut to it (about 24 days).
    static constexpr int64_t MAX_TWEEN_DELAY = INT32_MAX;

    // One glyph of the page.
    class COneChar : public CDisplayObject, public std::enable_shared_from_this<COneChar> {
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
    class COneBlock : public CDisplayObject, public std::enable_shared_from_this<COneBlock> {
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
        // The index that decides whether the block takes part in a tween start: its first base
        // character, or its first ruby character when it has no base characters.
        int GetTweenIndex() const;
        // With an entire info one tween on the block, taking the next value of `baseOrder` (which
        // then holds block order values); otherwise one tween per base and per ruby character.
        // Every character and block takes its value even when it gets no tween.
        void StartTweens(const CTweenInfo& info, TBaseOrder& baseOrder, TRubyOrder& rubyOrder,
                         std::set<int>& ids, CTweenRegistry& tweens);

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
        // Passes the start to each block whose tween index is at least `firstIndex`.
        void StartTweens(int firstIndex, const CTweenInfo& info, TBaseOrder& baseOrder, TRubyOrder& rubyOrder,
                         std::set<int>& ids, CTweenRegistry& tweens);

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
    [[nodiscard]] virtual bool PlaceBlock(const BlockPtr& block);
    // Splits text into blocks and places them. The character counter, or RESULT_NEVER_FITS /
    // RESULT_PAGE_FULL with the text from the block that failed in `remainder`.
    int AddText(std::string_view text, std::string& remainder);
    int AddText(std::string_view text);
    // One block of a base text with its ruby; "\n" breaks the line.
    int AddBlock(std::string_view base, std::string_view ruby);
    void NewLine(bool onlyWhenNotEmpty);
    void SetEndMarker(const MarkerPtr& marker);
    // Starts a new page. Running in-tweens and the out-tweens of the page before jump to their
    // ends. With out infos the page just ended is tweened out and stays drawn under the new one
    // until its out-tweens are done; without, it is dropped. Nothing happens on a page where
    // nothing was placed.
    virtual void NewPage(const std::vector<CTweenInfo>& outInfos);
    void ClearPage() { NewPage({}); }

    // Starts the infos' tweens on the characters placed since the last start, or on the whole
    // page when not `continued`. An empty list lets the new characters simply appear.
    void StartTextTweens(const std::vector<CTweenInfo>& infos, bool continued);
    // Running in-tweens jump to their end values.
    void FinishInTweens();
    // The same, and the page is arranged again from the stored values.
    void FinishInTweensAndRearrange();
    bool InTweensDone() const;
    bool OutTweensDone() const;
    // The order values of the blocks whose tween index is at least `firstIndex`: one per base
    // character counted from 0, one per ruby character spread over its base, and one per block
    // (the base characters before it).
    void CollectTweenOrder(int firstIndex, std::vector<int>& baseOrder, std::vector<float>& rubyOrder,
                           std::vector<int>& blockOrder) const;
    // Seeds the shuffles of random delays (apart from the script's random numbers), so a seeded
    // run types its text the same way each time.
    void SetTweenSeed(uint32_t seed) { m_shuffleRandom.seed(seed); }
    const std::set<int>& GetInTweenIds() const { return m_inTweenIds; }
    const std::set<int>& GetOutTweenIds() const { return m_outTweenIds; }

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
    const DisplayContextPtr& GetContext() const { return m_context; }

    // Where problems the text meets are told (a font that cannot be selected); nothing by default.
    void SetWarningHandler(std::function<void(const std::string&)> handler) { m_warn = std::move(handler); }

protected:
    CTextLayer(const CTextLayer&) = default;
    // Gives a copy made with the copy constructor its own lines and no tweens of the original.
    void DetachCopy();
    // Numbers the character and gives it the glyph and the values of the current properties.
    void InitChar(COneChar& c, uint32_t code, bool ruby);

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
    CTweenRegistry* tweenRegistry() const { return m_context ? m_context->tweens : nullptr; }
    void startTweens(const std::vector<CTweenInfo>& infos, int firstIndex, std::set<int>& ids);
    template <typename T>
    void shuffle(std::vector<T>& values);
    // Forgets the ids of tweens that have ended and drops the old lines once theirs are all done.
    void dropEndedTweens();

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
    std::mt19937 m_shuffleRandom;

    // Font fallback: the last font that was selected, whether any font has worked yet, the
    // requests that failed and the faces already warned about.
    TFontKey m_lastGoodFont;
    bool m_hadGoodFont = false;
    std::unordered_set<TFontKey, TFontKeyHash> m_failedFonts;
    std::unordered_set<std::string> m_warnedFaces;
    std::function<void(const std::string&)> m_warn;
};

}  // namespace solvane
