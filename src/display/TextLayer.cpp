// Line breaking, placement and arrangement of the text of a message layer.
#include "display/TextLayer.h"

#include <algorithm>
#include <cmath>

#include "display/Layer.h"

namespace solvane {

namespace {

// Requests that failed are remembered up to this many, so a script naming many missing faces
// cannot grow the memory without end.
constexpr size_t MAX_FAILED_FONTS = 64;

// Tested one byte at a time, with no locale involved. AddText uses it to gather a run of ASCII
// letters into one block, so a word wraps as a whole.
bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Full-width punctuation of the default line-breaking sets, in Shift_JIS and in UTF-8.
struct TWideChar {
    // The sjis form is taken when m_encoding is 0 and the utf8 form when it is 2. Encoding 1 takes
    // neither, since SetProhibit stops after the ASCII defaults.
    const char* sjis;
    const char* utf8;
};
// Default head set: SetProhibit adds these when no head characters are given. A one-character
// block found in the set gets FLAG_HEAD, which placeBlock keeps from opening a line.
constexpr TWideChar kWideHead[] = {
    {"\x81\x41", "、"}, {"\x81\x42", "。"}, {"\x81\x43", "，"}, {"\x81\x44", "．"},
    {"\x81\x45", "・"}, {"\x81\x46", "："}, {"\x81\x47", "；"}, {"\x81\x49", "！"},
    {"\x81\x48", "？"}, {"\x81\x76", "」"}, {"\x81\x78", "』"}, {"\x81\x6a", "）"},
    {"\x81\x70", "｝"}, {"\x81\x6c", "〕"}, {"\x81\x6e", "］"}, {"\x81\x7a", "】"},
};
// Default foot set: a FLAG_FOOT block left at the end of a full line is carried to the next line
// together with the block that overflowed.
constexpr TWideChar kWideFoot[] = {
    {"\x81\x75", "「"}, {"\x81\x77", "『"}, {"\x81\x69", "（"}, {"\x81\x6f", "｛"},
    {"\x81\x6b", "〔"}, {"\x81\x6d", "［"}, {"\x81\x79", "【"},
};

// Replaces every item by a copy of its state.
template <class Container>
void CloneEach(Container& items) {
    using T = typename Container::value_type::element_type;
    // A copied container still points at the source's objects. Resetting each pointer with a
    // state-copying Clone gives the copy objects of its own. Null entries stay null.
    for (auto& item : items)
        if (item) item.reset(dynamic_cast<T*>(item->Clone(true)));
}

// Null stays null; otherwise the marker is copied with its state.
CTextLayer::MarkerPtr CloneMarker(const CTextLayer::MarkerPtr& marker) {
    return marker ? CTextLayer::MarkerPtr(marker->Clone(true)) : nullptr;
}

// Example: rubySize 10, spaceTop 2, spaceMiddle 1, size 24 and spaceBottom 3, with shadow and
// outline, give 10+2+1+24+3+2+4 = 46.
float LineHeightOf(const CTextProperty& p) {
    float h = float(p.rubySize) + p.spaceTop + p.spaceMiddle + float(p.size) + p.spaceBottom;
    // The 2 and 4 added here are twice the 1 and 2 that CreateBlock adds to the base row's offset.
    if (p.style & CTextProperty::STYLE_SHADOW) h += 2;
    if (p.style & CTextProperty::STYLE_OUTLINE) h += 4;
    return h;
}

using CTweenInfo = CTextLayer::CTweenInfo;

// Maps a tween parameter onto the matching setter. Any other value, PARAM_NONE included, does
// nothing, so a tween with such a parameter has no effect.
void SetParam(IDisplayObject& o, int param, float v) {
    switch (param) {
        case CTweenInfo::PARAM_LEFT:
            o.SetLeft(v);
            break;
        case CTweenInfo::PARAM_TOP:
            o.SetTop(v);
            break;
        case CTweenInfo::PARAM_ALPHA:
            o.SetAlpha(v);
            break;
        case CTweenInfo::PARAM_XSCALE:
            o.SetXScale(v);
            break;
        case CTweenInfo::PARAM_YSCALE:
            o.SetYScale(v);
            break;
        case CTweenInfo::PARAM_ROTATE:
            o.SetRotate(v);
            break;
        default:
            break;
    }
}

// This relies on the parameter constants from PARAM_LEFT up to PARAM_NONE being the tweenable
// ones. Infos outside that range are skipped everywhere.
bool MakesTween(const CTweenInfo& info) {
    return info.param >= CTweenInfo::PARAM_LEFT && info.param < CTweenInfo::PARAM_NONE;
}

// The value is clamped to plus or minus MAX_TWEEN_DELAY before the conversion, because converting
// an out-of-range double to int is undefined. The negated test also sends NaN to the negative
// limit. With a limit of 1000, 2500.7 gives 1000 and -3.9 gives -3.
int ClampDelay(double ms) {
    const double limit = double(CTextLayer::MAX_TWEEN_DELAY);
    // Written as !(ms > -limit) rather than ms <= -limit so that NaN fails the test and lands
    // here.
    if (!(ms > -limit)) return -int(CTextLayer::MAX_TWEEN_DELAY);
    if (ms > limit) return int(CTextLayer::MAX_TWEEN_DELAY);
    return int(ms);  // toward zero
}

// One tween from the stored value `v` of the parameter (not the current one, which an earlier
// info on the same parameter may have displaced), so every info ends at the normal value.
template <typename T>
int StartTween(T& target, float v, const CTweenInfo& info, int delay, CTweenRegistry& tweens) {
    // Returns id 0, which AddId drops, so an info without a tweenable parameter leaves no trace.
    if (!MakesTween(info)) return 0;
    const float shifted = v + info.diff;
    // An in-tween moves the object to its start at once, so it waits there during the delay. An
    // out-tween starts from the laid-out value. Example: v 100, diff -20: in goes 80 to 100 after
    // a jump to 80; out goes 100 to 80.
    if (!info.out) SetParam(target, info.param, shifted);
    // Tweens may outlive the page they move (a layer destroyed mid-tween).
    std::weak_ptr<T> weak = target.weak_from_this();
    const int param = info.param;
    // The tween runs from the first value to the second over info.time, after the clamped delay.
    // Each step goes through SetParam on the locked object, so once the object is gone the tween
    // does nothing.
    auto tween = std::make_unique<CFloatTween>(
        [weak, param](float x) {
            if (auto o = weak.lock()) SetParam(*o, param, x);
        },
        info.out ? v : shifted, info.out ? shifted : v, info.time, delay);
    tween->SetEase(info.ease);
    // The registry's id is what the caller keeps in its id set, to finish the tween or poll it
    // later.
    return tweens.Register(std::move(tween));
}

// Reads the laid-out values kept in the char's fields, not the display object's current ones. The
// default branch serves PARAM_ROTATE, since MakesTween has already filtered out other values.
float StoredValue(const CTextLayer::COneChar& c, int param) {
    switch (param) {
        case CTweenInfo::PARAM_LEFT:
            return c.x;
        case CTweenInfo::PARAM_TOP:
            return c.y;
        case CTweenInfo::PARAM_ALPHA:
            return c.alpha;
        case CTweenInfo::PARAM_XSCALE:
            return c.xScale;
        case CTweenInfo::PARAM_YSCALE:
            return c.yScale;
        default:
            return c.rotate;
    }
}

// A block's position comes from Align; its alpha, scales and rotation are the entire values copied
// from the property in CreateBlock.
float StoredValue(const CTextLayer::COneBlock& b, int param) {
    switch (param) {
        case CTweenInfo::PARAM_LEFT:
            return b.x;
        case CTweenInfo::PARAM_TOP:
            return b.y;
        case CTweenInfo::PARAM_ALPHA:
            return b.entireAlpha;
        case CTweenInfo::PARAM_XSCALE:
            return b.entireXScale;
        case CTweenInfo::PARAM_YSCALE:
            return b.entireYScale;
        default:
            return b.entireRotate;
    }
}

// Id 0 stands for no tween registered, as StartTween returns it for infos that make none.
void AddId(std::set<int>& ids, int id) {
    if (id != 0) ids.insert(id);
}

}  // namespace

// ---- COneChar ----

IDisplayObject* CTextLayer::COneChar::Clone(bool copyState) const {
    // Without state a blank char is made. With state every field is copied, and then the glyph
    // layer is replaced by its own clone.
    if (!copyState) return new COneChar();
    auto* c = new COneChar(*this);
    // The glyph is cloned so the copy does not share the layer and its cached drawing state.
    if (glyph)
        c->glyph = std::dynamic_pointer_cast<ILayer>(std::shared_ptr<IDisplayObject>(glyph->Clone(true)));
    return c;
}

// A char without a glyph, whether for lack of fonts, context or image, draws nothing.
void CTextLayer::COneChar::OnDraw(const CMatrix2D& world, float opacity, int /*dirty*/) {
    if (glyph) glyph->Draw(world, opacity);
}

// With alreadyLocal set, the caller has already folded this object's transform into m. Otherwise
// it is applied to a copy before the glyph adds its corners.
void CTextLayer::COneChar::CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                                         bool alreadyLocal) {
    if (!glyph) return;
    CMatrix2D local = m;
    if (!alreadyLocal) ApplyLocalTransform(local);
    glyph->CollectBounds(points, local, false);
}

// Puts the stored layout values back on the display object, undoing what a tween left behind.
// Arrange reaches this through ApplyEntireAnchor.
void CTextLayer::COneChar::ApplyProperties() {
    SetLeft(x);
    SetTop(y);
    SetAlpha(alpha);
    SetXScale(xScale);
    SetYScale(yScale);
    SetRotate(rotate);
}

// ---- COneBlock ----

IDisplayObject* CTextLayer::COneBlock::Clone(bool copyState) const {
    // Chars and the end marker are deep-copied, so tweens on the copy move only the copy.
    if (!copyState) return new COneBlock();
    auto* b = new COneBlock(*this);
    CloneEach(b->baseChars);
    CloneEach(b->rubyChars);
    b->endMarker = CloneMarker(endMarker);
    return b;
}

// Ruby first, then base, then the marker; OnDraw keeps the same order, so base chars paint over
// ruby and the marker is drawn last.
void CTextLayer::COneBlock::OnUpdate(const CMatrix2D& world, float opacity, int /*dirty*/) {
    for (const CharPtr& c : rubyChars)
        c->Update(world, opacity);
    for (const CharPtr& c : baseChars)
        c->Update(world, opacity);
    if (endMarker) endMarker->Update(world, opacity);
}

void CTextLayer::COneBlock::OnDraw(const CMatrix2D& world, float opacity, int /*dirty*/) {
    for (const CharPtr& c : rubyChars)
        c->Draw(world, opacity);
    for (const CharPtr& c : baseChars)
        c->Draw(world, opacity);
    if (endMarker) endMarker->Draw(world, opacity);
}

// The end marker is left out, so the bounds cover the text alone.
void CTextLayer::COneBlock::CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                                          bool alreadyLocal) {
    CMatrix2D local = m;
    if (!alreadyLocal) ApplyLocalTransform(local);
    for (const CharPtr& c : rubyChars)
        c->CollectBounds(points, local, false);
    for (const CharPtr& c : baseChars)
        c->CollectBounds(points, local, false);
}

// Block values first, then every char's, so a whole line rearranged by Arrange is reset to its
// layout.
void CTextLayer::COneBlock::ApplyProperties() {
    SetLeft(x);
    SetTop(y);
    SetAlpha(entireAlpha);
    SetXScale(entireXScale);
    SetYScale(entireYScale);
    SetRotate(entireRotate);
    for (const CharPtr& c : baseChars)
        c->ApplyProperties();
    for (const CharPtr& c : rubyChars)
        c->ApplyProperties();
}

// The marker goes right after the block (x = width, y 0) or under its start (x 0, y = height).
// Passing null only clears it.
void CTextLayer::COneBlock::SetEndMarker(const MarkerPtr& marker, bool below) {
    endMarker = marker;
    if (!marker) return;
    marker->SetLeft(below ? 0 : width);
    marker->SetTop(below ? height : 0);
}

// Returns 0 for a block without base chars, the same as a block whose first char has index 0.
int CTextLayer::COneBlock::GetFirstIndex() const {
    return baseChars.empty() ? 0 : baseChars.front()->index;
}

// CreateBlock makes base chars before ruby, so the last ruby index is the block's highest. A block
// without base returns 0 even when it has ruby.
int CTextLayer::COneBlock::GetLastIndex() const {
    if (baseChars.empty()) return 0;
    return rubyChars.empty() ? baseChars.back()->index : rubyChars.back()->index;
}

// Spacers return 0. Line StartTweens and CollectTweenOrder both compare this value with
// firstIndex, so they pick the same blocks and the order cursors stay in step.
int CTextLayer::COneBlock::GetTweenIndex() const {
    if (!baseChars.empty()) return baseChars.front()->index;
    return rubyChars.empty() ? 0 : rubyChars.front()->index;
}

// Each Take hands out the next slot, so calls must come in the order CollectTweenOrder built the
// lists: lines, then blocks, then the chars within a block. In entire mode the block takes one
// slot from the block order. The delay is info.delay times the slot.
void CTextLayer::COneBlock::StartTweens(const CTweenInfo& info, TBaseOrder& baseOrder, TRubyOrder& rubyOrder,
                                        std::set<int>& ids, CTweenRegistry& tweens) {
    if (info.entire) {
        // Multiplied in 64 bits, so a large delay times a late slot cannot overflow int before
        // ClampDelay. Example: delay 50 and slot 3 give 150.
        const int delay = ClampDelay(double(int64_t(info.delay) * baseOrder.Take()));
        AddId(ids, StartTween(*this, StoredValue(*this, info.param), info, delay, tweens));
        return;
    }
    for (const CharPtr& c : baseChars) {
        // The slot is taken even when the char has no glyph, so the chars after it keep their
        // places.
        const int delay = ClampDelay(double(int64_t(info.delay) * baseOrder.Take()));
        if (c->glyph) AddId(ids, StartTween(*c, StoredValue(*c, info.param), info, delay, tweens));
    }
    for (const CharPtr& c : rubyChars) {
        // Ruby slots can be fractional (see CollectTweenOrder), so this product is done in double.
        const int delay = ClampDelay(double(info.delay) * double(rubyOrder.Take()));
        if (c->glyph) AddId(ids, StartTween(*c, StoredValue(*c, info.param), info, delay, tweens));
    }
}

// ---- COneLine ----

void CTextLayer::COneLine::StartTweens(int firstIndex, const CTweenInfo& info, TBaseOrder& baseOrder,
                                       TRubyOrder& rubyOrder, std::set<int>& ids, CTweenRegistry& tweens) {
    // Blocks below firstIndex were tweened by an earlier start and are skipped, by the same test
    // CollectTweenOrder uses.
    for (const BlockPtr& b : blocks)
        if (b->GetTweenIndex() >= firstIndex) b->StartTweens(info, baseOrder, rubyOrder, ids, tweens);
}

// The blocks and end marker are deep-copied like a block's chars.
IDisplayObject* CTextLayer::COneLine::Clone(bool copyState) const {
    if (!copyState) return new COneLine();
    auto* l = new COneLine(*this);
    CloneEach(l->blocks);
    l->endMarker = CloneMarker(endMarker);
    return l;
}

void CTextLayer::COneLine::OnUpdate(const CMatrix2D& world, float opacity, int /*dirty*/) {
    for (const BlockPtr& b : blocks)
        b->Update(world, opacity);
    if (endMarker) endMarker->Update(world, opacity);
}

void CTextLayer::COneLine::OnDraw(const CMatrix2D& world, float opacity, int /*dirty*/) {
    for (const BlockPtr& b : blocks)
        b->Draw(world, opacity);
    if (endMarker) endMarker->Draw(world, opacity);
}

void CTextLayer::COneLine::CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m,
                                         bool alreadyLocal) {
    CMatrix2D local = m;
    if (!alreadyLocal) ApplyLocalTransform(local);
    for (const BlockPtr& b : blocks)
        b->CollectBounds(points, local, false);
}

// Points the anchors of the line and of every block at one pivot given in text-rectangle
// coordinates, so that entire scale and rotation turn the text as one piece. Each block's anchor
// is the pivot less the block's offset in the line and the line's offset below property.top.
void CTextLayer::COneLine::ApplyEntireAnchor(const CProperty& property) {
    SetAnchorX(property.left - GetLeft());
    SetAnchorY(property.top - GetTop());
    for (const BlockPtr& b : blocks) {
        b->SetAnchorX(property.entireAnchorX - b->x);
        // Example: top 100, line top 140, block y 4, entireAnchorY 60 give 60 - 40 - 4 = 16.
        b->SetAnchorY(property.entireAnchorY - (GetTop() - property.top) - b->y);
        b->ApplyProperties();
    }
}

// Keeps width, height (the tallest block) and baseCount as running totals. RemoveLastBlock is the
// inverse; baseCount is what the indent range is checked against.
void CTextLayer::COneLine::AddBlock(const BlockPtr& block) {
    width += block->width;
    height = std::max(height, block->height);
    baseCount += int(block->baseChars.size());
    blocks.push_back(block);
}

// Returns null on an empty line.
CTextLayer::BlockPtr CTextLayer::COneLine::RemoveLastBlock() {
    if (blocks.empty()) return nullptr;
    BlockPtr block = blocks.back();
    blocks.pop_back();
    width -= block->width;
    baseCount -= int(block->baseChars.size());
    // A maximum cannot be undone by subtraction, so the height is rebuilt from the remaining
    // blocks. An emptied line gets 0.
    height = 0;
    for (const BlockPtr& b : blocks)
        height = std::max(height, b->height);
    return block;
}

// Example: rectangle width 400, line width 300: centre starts at 50, right at 100. Equalize with 4
// blocks spreads the 100 left over as 3 gaps of about 33.3. Left alignment starts at 0.
void CTextLayer::COneLine::Align(const CProperty& p) {
    const float w = p.width;
    float x = 0;
    float gap = 0;
    switch (p.align) {
        case CProperty::ALIGN_CENTER:
            x = (w - width) * 0.5f;
            break;
        case CProperty::ALIGN_RIGHT:
            x = w - width;
            break;
        case CProperty::ALIGN_EQUALIZE:
            // With fewer than two blocks there is no gap to widen, so the line keeps left
            // alignment.
            if (blocks.size() >= 2) gap = (w - width) / float(blocks.size() - 1);
            break;
        default:
            break;
    }
    for (const BlockPtr& b : blocks) {
        b->x = x;
        x += b->width + gap;
    }
    // A line with no blocks, such as one made by "\n", takes the height of the current properties
    // so that it still moves the next line down.
    if (height == 0) height = LineHeightOf(p);
    // Blocks are aligned at the line's bottom, so shorter blocks sit on the same lower edge as the
    // tallest.
    for (const BlockPtr& b : blocks)
        b->y = height - b->height;
    // Vertical text is made by turning each line by 90 degrees.
    SetRotate(p.vertical ? 90.0f : 0.0f);
}

// On a line with no blocks the marker sits at the line's origin.
void CTextLayer::COneLine::SetEndMarker(const MarkerPtr& marker) {
    endMarker = marker;
    if (!marker) return;
    marker->SetLeft(0);
    marker->SetTop(0);
}

// ---- CTextLayer ----

CTextLayer::CTextLayer(std::shared_ptr<CFontRenderer> fonts, DisplayContextPtr context)
    : m_fonts(std::move(fonts)), m_context(std::move(context)) {
    // Many methods read m_lines.back() as the line being filled, so a page has at least one line
    // from the start.
    m_lines.push_back(CreateLine());
    ResetProhibit();
}

// The size is shifted by 8 and the flags are limited to four bits, so the two do not overlap. Size
// 24 with flags 3 gives 6144 ^ 3 = 6147, XORed with the face hash.
size_t CTextLayer::TFontKeyHash::operator()(const TFontKey& k) const noexcept {
    return std::hash<std::string>()(k.face) ^ (size_t(k.size) << 8) ^ size_t(k.flags);
}

// The copy constructor shares the line pointers; DetachCopy gives the copy lines of its own. The
// copy keeps no tween ids, since those tweens move the original's objects.
IDisplayObject* CTextLayer::Clone(bool copyState) const {
    if (!copyState) return new CTextLayer(m_fonts, m_context);
    auto* t = new CTextLayer(*this);
    t->DetachCopy();
    return t;
}

void CTextLayer::DetachCopy() {
    CloneEach(m_lines);
    CloneEach(m_oldLines);
    m_inTweenIds.clear();
    m_outTweenIds.clear();
}

// Ended ids are dropped first, so a previous page whose out-tweens are over is freed before it
// would be updated. Arrange makes sure the layout is current before the children update.
void CTextLayer::OnUpdate(const CMatrix2D& world, float opacity, int /*dirty*/) {
    dropEndedTweens();
    Arrange();
    // Lines of the previous page that are still tweening out come first, so the new page is drawn
    // over them.
    for (const LinePtr& l : m_oldLines)
        l->Update(world, opacity);
    for (const LinePtr& l : m_lines)
        l->Update(world, opacity);
}

void CTextLayer::OnDraw(const CMatrix2D& world, float opacity, int /*dirty*/) {
    Arrange();
    for (const LinePtr& l : m_oldLines)
        l->Draw(world, opacity);
    for (const LinePtr& l : m_lines)
        l->Draw(world, opacity);
}

// Only the current page counts; lines still tweening out are not included.
void CTextLayer::CollectBounds(std::vector<TPoint<float>>& points, const CMatrix2D& m, bool alreadyLocal) {
    Arrange();
    CMatrix2D local = m;
    if (!alreadyLocal) ApplyLocalTransform(local);
    for (const LinePtr& l : m_lines)
        l->CollectBounds(points, local, false);
}

// Takes the widest line up to m_lineIndex, checked against the vector's size.
float CTextLayer::GetContentWidth() const {
    float w = 0;
    for (int i = 0; i <= m_lineIndex && size_t(i) < m_lines.size(); ++i)
        w = std::max(w, m_lines[size_t(i)]->width);
    return w;
}

// m_y sums the heights of the finished lines. The current line's height grows as AddBlock adds
// blocks, and stays 0 while the line is empty.
float CTextLayer::GetContentHeight() const {
    return m_y + m_lines.back()->height;
}

// SetEncoding keeps m_encoding within 0 to 2, so the cast gives one of those three values.
MULTIBYTE CTextLayer::multibyte() const {
    return static_cast<MULTIBYTE>(m_encoding);
}

size_t CTextLayer::charLength(std::string_view text) const {
    return DecodeCharacter(multibyte(), text.data(), text.size()).length;
}

// Any other value falls back to 0. The font renderer is told, so that glyph lookup decodes the
// same way, and the prohibit sets are rebuilt since their defaults depend on the encoding.
void CTextLayer::SetEncoding(int encoding) {
    m_encoding = (encoding >= 0 && encoding <= 2) ? encoding : 0;
    if (m_fonts) m_fonts->SetEncoding(multibyte());
    ResetProhibit();
}

// The head set is what must not begin a line, the foot set what must not end one. A custom string
// is split into characters by the encoding in force at the time of the call.
void CTextLayer::SetProhibit(std::string_view headChars, std::string_view footChars) {
    const auto fill = [this](std::set<std::string>& set, std::string_view chars, const char* ascii,
                             const auto& wide) {
        set.clear();
        // An empty string means the defaults: the given ASCII characters plus, except for encoding
        // 1, the wide ones in the current encoding's bytes.
        if (chars.empty()) {
            for (const char* c = ascii; *c; ++c)
                set.insert(std::string(1, *c));
            if (m_encoding == 1) return;
            for (const TWideChar& w : wide)
                set.insert(m_encoding == 0 ? w.sjis : w.utf8);
            return;
        }
        // Each character, whether one byte or several, becomes one set entry. CreateBlock tests
        // whole single-character blocks against them.
        while (!chars.empty()) {
            const size_t n = charLength(chars);
            set.insert(std::string(chars.substr(0, n)));
            chars.remove_prefix(n);
        }
    };
    // Passing empty strings restores both default sets.
    fill(m_headSet, headChars, "!?%)]},.:;", kWideHead);
    fill(m_footSet, footChars, "([{", kWideFoot);
}

// Reads the string as opener-closer pairs. "()[]" maps ( to ) and [ to ]. A range of 0 puts no
// limit on how far into the line an opener may start an indent; nest lets an opener inside an open
// pair start another.
void CTextLayer::SetIndent(std::string_view pairs, int range, bool nest) {
    m_indentPairs.clear();
    while (!pairs.empty()) {
        const size_t n = charLength(pairs);
        std::string opener(pairs.substr(0, n));
        pairs.remove_prefix(n);
        // A trailing opener with no closer is dropped.
        if (pairs.empty()) break;
        const size_t m = charLength(pairs);
        m_indentPairs[opener] = std::string(pairs.substr(0, m));
        pairs.remove_prefix(m);
    }
    m_indentRange = range;
    m_indentNest = nest;
}

void CTextLayer::warn(const std::string& message) {
    if (m_warn) m_warn(message);
}

// Returns true when no font could be set, and appendChars then makes no chars. Without a renderer
// it returns true at once.
bool CTextLayer::selectFont(const std::string& face, int size) {
    if (!m_fonts) return true;
    const int style = m_property.style;
    // The wanted key carries only the four style flags, the same ones current() keeps, so the two
    // compare equally.
    TFontKey want{face, size,
                  ((style & CProperty::STYLE_BOLD) ? CFontRenderer::FLAG_BOLD : 0) |
                      ((style & CProperty::STYLE_ITALIC) ? CFontRenderer::FLAG_ITALIC : 0) |
                      ((style & CProperty::STYLE_UNDERLINE) ? CFontRenderer::FLAG_UNDERLINE : 0) |
                      ((style & CProperty::STYLE_STRIKEOUT) ? CFontRenderer::FLAG_STRIKEOUT : 0)};
    const auto current = [this] {
        // The renderer's flags are masked to those four bits, so other flags it may hold do not
        // make equal keys differ.
        return TFontKey{m_fonts->GetFace(), m_fonts->GetSize(), m_fonts->GetFlags() & 15};
    };
    const auto select = [this](const TFontKey& k) {
        return m_fonts->SetFont(k.face, k.size, k.flags & CFontRenderer::FLAG_BOLD,
                                k.flags & CFontRenderer::FLAG_ITALIC, k.flags & CFontRenderer::FLAG_UNDERLINE,
                                k.flags & CFontRenderer::FLAG_STRIKEOUT);
    };
    bool fresh = false;  // a face that has just failed for the first time: told once
    // A key that has failed before is not tried again, and no warning is repeated; it goes
    // straight to the last good font or the default.
    if (!m_failedFonts.count(want)) {
        // Already in place, so the renderer is left alone.
        if (current() == want && m_fonts->GetSelectedFont()) return false;
        // SetFont's result is read as a failure flag: false means the font was set, and it becomes
        // the last good one.
        if (!select(want)) {
            m_lastGoodFont = want;
            m_hadGoodFont = true;
            return false;
        }
        // The record of failed keys is bounded; once it is full, further failures are simply tried
        // again next time.
        if (m_failedFonts.size() < MAX_FAILED_FONTS) m_failedFonts.insert(want);
        // Warnings are counted by face name, so a face failing at several sizes or styles is
        // reported once.
        fresh = m_warnedFaces.size() < MAX_FAILED_FONTS && m_warnedFaces.insert(face).second;
    }
    // The text keeps drawing in the last font that worked, so that none of it disappears.
    if (m_hadGoodFont &&
        ((current() == m_lastGoodFont && m_fonts->GetSelectedFont()) || !select(m_lastGoodFont))) {
        // Reached when the last good font is already selected or was set again; the text is drawn
        // in it, so false is returned.
        if (fresh)
            warn("Font \"" + face + "\" cannot be selected; the text keeps the font \"" +
                 m_lastGoodFont.face + "\".");
        return false;
    }
    // No font has worked yet: the default face, which the installed fonts know by many names.
    const TFontKey fallback{CTextProperty::DefaultFace(multibyte()), size, want.flags};
    // The default counts as failed if it is the very key that failed, has failed before, or cannot
    // be set. Example: ("X", 24, bold) fails with no good font yet, and the default face at 24
    // bold is tried.
    const bool failed = fallback == want || m_failedFonts.count(fallback) || select(fallback);
    if (!failed) {
        m_lastGoodFont = fallback;
        m_hadGoodFont = true;
    } else if (m_failedFonts.size() < MAX_FAILED_FONTS) {
        m_failedFonts.insert(fallback);
    }
    if (fresh)
        warn(failed ? "Font \"" + face + "\" cannot be selected, nor the default face \"" + fallback.face +
                          "\"; its text is not shown."
                    : "Font \"" + face + "\" cannot be selected; the default face \"" + fallback.face +
                          "\" is used instead.");
    // True drops this row of the block; the block is still made, with whatever the other row
    // holds.
    return failed;
}

CTextLayer::CharPtr CTextLayer::CreateChar(uint32_t code, bool ruby) {
    auto c = std::make_shared<COneChar>();
    InitChar(*c, code, ruby);
    return c;
}

// Every char takes the next index, with or without a glyph, which is why AddBlock puts
// m_charCounter back when it refuses a block.
void CTextLayer::InitChar(COneChar& ch, uint32_t code, bool ruby) {
    COneChar* const c = &ch;
    // Indexes run from 0 on each page, since NewPage sets the counter back to 0. StartTextTweens
    // uses them to tell new chars from old.
    c->index = m_charCounter++;
    const CProperty& p = m_property;
    CFontRenderer::CClippedSurface image;
    if (m_fonts) image = m_fonts->GetGlyphImage(code, p.color, p.shadowColor, p.outlineColor);
    if (!image.IsEmpty() && m_context) {
        c->glyph = m_context->CreateLayer();
        if (c->glyph) {
            c->glyph->SetImage(image.page);
            c->glyph->SetClip(image.region);
            c->glyph->SetLayerMode(p.layerMode);
            // The anchor is the glyph's centre, so scale and rotation tweens turn a char in place.
            c->SetAnchorX(image.GetWidth() * 0.5f);
            c->SetAnchorY(image.GetHeight() * 0.5f);
            // The advance is the glyph width plus the row's kerning, so a row's sum ends with one
            // extra kerning, which CreateBlock takes off.
            c->advance = image.GetWidth() + (ruby ? p.rubyKerning : p.kerning);
        }
    }
    c->alpha = p.alpha;
    c->xScale = p.xScale;
    c->yScale = p.yScale;
    c->rotate = p.rotate;
}

// Decodes the text char by char, and sum collects their advances for the block's layout.
void CTextLayer::appendChars(std::string_view text, bool ruby, std::vector<CharPtr>& out, float& sum) {
    const CProperty& p = m_property;
    // If the font cannot be set, the whole row is left without chars.
    if (selectFont(ruby ? p.rubyFace : p.face, ruby ? p.rubySize : p.size)) return;
    m_fonts->SetShadow(p.style & CProperty::STYLE_SHADOW);
    m_fonts->SetOutline(p.style & CProperty::STYLE_OUTLINE);
    while (!text.empty()) {
        const TDecodedChar d = DecodeCharacter(multibyte(), text.data(), text.size());
        out.push_back(CreateChar(d.code, ruby));
        sum += out.back()->advance;
        text.remove_prefix(d.length);
    }
}

CTextLayer::BlockPtr CTextLayer::CreateBlock(std::string_view base, std::string_view ruby) {
    const CProperty& p = m_property;
    auto b = std::make_shared<COneBlock>();
    b->entireAlpha = p.entireAlpha;
    b->entireXScale = p.entireXScale;
    b->entireYScale = p.entireYScale;
    b->entireRotate = p.entireRotate;
    b->style = p.style;

    // Flags are set only when the block is one whole character, so a block holding a word never
    // counts as forbidden or as an indent pair.
    if (!base.empty() && charLength(base) == base.size()) {
        const std::string c(base);
        // The first block after a script line break is exempt from the head and foot rules, since
        // the break already decides where that line starts.
        if (!m_afterBreak) {
            if (m_headSet.count(c)) b->flags |= COneBlock::FLAG_HEAD;
            if (m_footSet.count(c)) b->flags |= COneBlock::FLAG_FOOT;
        }
        // A closer counts only when it matches the innermost open pair.
        if (m_indentPairs.count(c))
            b->flags |= COneBlock::FLAG_INDENT_OPENER;
        else if (!m_closerStack.empty() && m_closerStack.back() == c)
            b->flags |= COneBlock::FLAG_INDENT_CLOSER;
    }
    // Cleared after every real block; makeSpacer does not pass through here, so a spacer leaves
    // the exemption for the next block.
    m_afterBreak = false;

    float baseSum = 0;
    float rubySum = 0;
    if (p.size != 0 && !base.empty()) appendChars(base, false, b->baseChars, baseSum);
    if (p.rubySize != 0 && !ruby.empty()) appendChars(ruby, true, b->rubyChars, rubySum);

    // Row widths without the trailing kerning. Example: base of two 24-wide chars (P 48) and ruby
    // of three 10-wide chars (R 30), kerning 0. The block is 48 wide, the ruby gap is 18/4 = 4.5,
    // and ruby sits at 4.5, 19 and 33.5.
    const float P = b->baseChars.empty() ? 0 : baseSum - p.kerning;
    const float R = b->rubyChars.empty() ? 0 : rubySum - p.rubyKerning;
    const auto lay = [](std::vector<CharPtr>& row, float gap) {
        float x = gap;
        for (const CharPtr& c : row) {
            c->x = x;
            x += c->advance + gap;
        }
    };
    // The wider row sets the width and starts at 0. The narrower one is spread with equal gaps
    // before, between and after its chars.
    if (P < R) {
        b->width = rubySum;
        lay(b->rubyChars, 0);
        lay(b->baseChars, (R - P) / float(b->baseChars.size() + 1));
    } else if (P > R) {
        b->width = baseSum;
        lay(b->baseChars, 0);
        lay(b->rubyChars, (P - R) / float(b->rubyChars.size() + 1));
    } else {
        b->width = baseSum;
        lay(b->baseChars, 0);
        lay(b->rubyChars, 0);
    }

    const bool shadow = p.style & CProperty::STYLE_SHADOW;
    const bool outline = p.style & CProperty::STYLE_OUTLINE;
    // The base row goes below the ruby and both spacings. Shadow and outline push it down by half
    // of what they add to the line height.
    const float baseY =
        float(p.rubySize) + p.spaceTop + p.spaceMiddle + (shadow ? 1.0f : 0) + (outline ? 2.0f : 0);
    for (const CharPtr& c : b->rubyChars)
        c->y = p.spaceTop;
    for (const CharPtr& c : b->baseChars)
        c->y = baseY;
    b->height = LineHeightOf(p);
    return b;
}

CTextLayer::BlockPtr CTextLayer::makeSpacer(float width) const {
    // Made directly rather than through CreateBlock: a spacer must not use up the line break's
    // exemption from the forbidden-start rule, which belongs to the first real block.
    auto b = std::make_shared<COneBlock>();
    // Only a width, with no chars; isSpacer recognises it by the empty rows.
    b->width = width;
    return b;
}

// A block without chars counts as a spacer only while an indent is open. Otherwise an empty block,
// such as one whose font failed, is treated as content.
bool CTextLayer::isSpacer(const BlockPtr& block) const {
    return !m_indentStack.empty() && block->baseChars.empty() && block->rubyChars.empty();
}

// Stops counting once past MAX_PAGE_CHARS, so a huge string costs bounded time. MAX_PAGE_CHARS + 1
// is enough for AddBlock to refuse it.
int CTextLayer::countChars(std::string_view text) const {
    int n = 0;
    while (!text.empty() && n <= MAX_PAGE_CHARS) {
        text.remove_prefix(charLength(text));
        ++n;
    }
    return n;
}

int CTextLayer::AddText(std::string_view text) {
    std::string remainder;
    return AddText(text, remainder);
}

// One block per char, except that ASCII letter runs of up to MAX_WORD_LETTERS form one block. On
// the first refusal, remainder holds the text from that block on, so the caller can turn the page
// and add it. Otherwise the page's char count is returned.
int CTextLayer::AddText(std::string_view text, std::string& remainder) {
    remainder.clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t n = charLength(text.substr(i));
        // Only a one-byte char can start a word, so bytes of a multibyte char are never taken as
        // letters.
        if (n == 1 && IsAsciiLetter(text[i])) {
            while (i + n < text.size() && n < MAX_WORD_LETTERS && IsAsciiLetter(text[i + n]))
                ++n;
        }
        const int r = AddBlock(text.substr(i, n), {});
        if (r < 0) {
            remainder.assign(text.substr(i));
            return r;
        }
        i += n;
    }
    return m_charCounter;
}

int CTextLayer::AddBlock(std::string_view base, std::string_view ruby) {
    // A base of "\n" is a forced line break; any ruby passed with it is ignored.
    if (base == "\n") {
        // Empty lines may have no height, so the page bound counts them too.
        if (m_lines.size() >= size_t(MAX_PAGE_CHARS)) return RESULT_PAGE_FULL;
        NewLine(false);
        return m_charCounter;
    }
    // Bound the page before any character is made: a block that alone is beyond the bound can
    // never fit, one that only overflows this page fits the next.
    const int chars = (m_property.size ? countChars(base) : 0) + (m_property.rubySize ? countChars(ruby) : 0);
    if (chars > MAX_PAGE_CHARS) return RESULT_NEVER_FITS;
    if (m_charCounter + chars > MAX_PAGE_CHARS) return RESULT_PAGE_FULL;

    // Saved so that a refused block gives back the indexes its chars took.
    const int counter = m_charCounter;
    BlockPtr block = CreateBlock(base, ruby);
    // A block taller than the rectangle can no more fit than a wider one; calling it a full page
    // would make the caller retry on an empty page for ever.
    if (block->width > m_property.width || block->height > m_property.height) {
        m_charCounter = counter;
        return RESULT_NEVER_FITS;
    }
    // True from PlaceBlock means the page is full and the block was not placed.
    if (PlaceBlock(block)) {
        m_charCounter = counter;
        return RESULT_PAGE_FULL;
    }
    // The indent is the line's width right after the opener, so wrapped lines start under the
    // character that follows it. With a width of 120 there, later lines get a 120-wide spacer.
    if (block->flags & COneBlock::FLAG_INDENT_OPENER) {
        const COneLine& line = *m_lines.back();
        // baseCount already includes the opener's own chars.
        const bool outOfRange = m_indentRange != 0 && line.baseCount > m_indentRange;
        const bool nested = !m_closerStack.empty() && !m_indentNest;
        // The indent is skipped if the opener comes later in the line than the range allows, if
        // nesting is off and a pair is open, or if MAX_INDENT_DEPTH is reached.
        if (!outOfRange && !nested && m_indentStack.size() < MAX_INDENT_DEPTH) {
            m_indentStack.push_back(line.width);
            m_closerStack.push_back(m_indentPairs[std::string(base)]);
        }
    } else if (block->flags & COneBlock::FLAG_INDENT_CLOSER) {
        if (!m_indentStack.empty()) m_indentStack.pop_back();
        if (!m_closerStack.empty()) m_closerStack.pop_back();
    }
    return m_charCounter;
}

// The line is aligned before its height is added, since Align gives an empty line its height.
void CTextLayer::nextLine() {
    COneLine& line = *m_lines.back();
    line.Align(m_property);
    m_y += line.height;
    ++m_lineIndex;
    m_lines.push_back(CreateLine());
}

// A line holding only an indent spacer counts as not empty.
void CTextLayer::NewLine(bool onlyWhenNotEmpty) {
    if (onlyWhenNotEmpty && m_lines.back()->blocks.empty()) return;
    m_arranged = false;
    m_afterBreak = true;
    nextLine();
    // Lines made by a break start at the open indent.
    if (!m_indentStack.empty()) m_lines.back()->AddBlock(makeSpacer(m_indentStack.back()));
}

// The line vector is copied as pointers, and so are the contents of the last two lines. Placement
// edits those two in place, while lines added after the snapshot vanish when the vector is
// restored.
CTextLayer::TSnapshot CTextLayer::snapshot() const {
    TSnapshot s{m_lines, {}, m_y, m_lineIndex, m_indentStack, m_closerStack, m_pullBack, m_afterBreak};
    const size_t n = m_lines.size();
    // Takes the last two lines, or only one when the page has a single line.
    for (size_t i = n >= 2 ? n - 2 : 0; i < n; ++i) {
        const COneLine& l = *m_lines[i];
        s.touched.push_back({m_lines[i], l.width, l.height, l.baseCount, l.blocks});
    }
    return s;
}

// The vector is restored first, so m_lines.back() is the saved current line when the touched lines
// are checked.
void CTextLayer::restore(TSnapshot& s) {
    m_lines = std::move(s.lines);
    for (TSnapshot::TLineState& t : s.touched) {
        t.line->width = t.width;
        t.line->height = t.height;
        t.line->baseCount = t.baseCount;
        t.line->blocks = std::move(t.blocks);
        // Lines before the current one are aligned as they stand; the current one is aligned
        // when the page is arranged.
        if (t.line != m_lines.back()) t.line->Align(m_property);
    }
    m_y = s.y;
    m_lineIndex = s.lineIndex;
    m_indentStack = std::move(s.indentStack);
    m_closerStack = std::move(s.closerStack);
    m_pullBack = s.pullBack;
    m_afterBreak = s.afterBreak;
}

// Rebuilds m_yand after a finished line's height changed through a hung or pulled block.
void CTextLayer::recomputeY() {
    m_y = 0;
    for (int i = 0; i < m_lineIndex; ++i)
        m_y += m_lines[size_t(i)]->height;
}

// Any placement makes the layout stale.
bool CTextLayer::PlaceBlock(const BlockPtr& block) {
    m_arranged = false;
    return placeBlock(block);
}

// Returns true when the page is full. Recursive calls for wrapping and pull-back all go through
// here, and each of those paths restores its snapshot when it fails.
bool CTextLayer::placeBlock(const BlockPtr& block) {
    const CProperty& p = m_property;
    const float W = p.width;
    const float H = p.height;
    COneLine* L = m_lines.back().get();

    // A line that is still empty takes the block however wide: wrapping would only repeat.
    if (L->width + block->width > W && !L->blocks.empty()) {
        // Whatever the carry and the new line lead to, a page that turns out full is put back as
        // it was, so no block already on it is lost.
        TSnapshot saved = snapshot();
        std::vector<BlockPtr> carry;
        // Foot blocks at the line's end move down with the new block, but one block always stays
        // behind. Example: the line "A B (" with "C" overflowing becomes "A B" and "( C".
        while (L->blocks.size() >= 2 && (L->blocks.back()->flags & COneBlock::FLAG_FOOT))
            carry.push_back(L->RemoveLastBlock());
        // They were removed from the end, so reversing gives back their reading order.
        std::reverse(carry.begin(), carry.end());
        nextLine();
        // The wrapped line gets an indent spacer only if the spacer and the block fit together;
        // otherwise the innermost indent is closed.
        if (!m_indentStack.empty()) {
            if (W >= m_indentStack.back() + block->width) {
                m_lines.back()->AddBlock(makeSpacer(m_indentStack.back()));
            } else {
                m_indentStack.pop_back();
                if (!m_closerStack.empty()) m_closerStack.pop_back();
            }
        }
        bool full = false;
        for (const BlockPtr& b : carry)
            if ((full = placeBlock(b))) break;
        if (!full) full = placeBlock(block);
        if (full) restore(saved);
        return full;
    }

    // m_y is the top of the current line, so a block that would reach below the rectangle ends the
    // page.
    if (m_y + block->height > H) return true;

    // A line holding only an indent spacer still counts as its start.
    const bool lineStart = L->blocks.empty() || (L->blocks.size() == 1 && isSpacer(L->blocks.front()));
    // A forbidden start on any line but the first is either hung onto the previous line or pulls
    // that line's last block down with it.
    if (m_lineIndex != 0 && (block->flags & COneBlock::FLAG_HEAD) && lineStart) {
        COneLine& P = *m_lines[size_t(m_lineIndex) - 1];
        // Hanging is allowed only when p.hung is set, the previous line has width and is not
        // already over W, and this block is not being placed as part of a pull-back.
        if (p.hung && !m_pullBack && P.width != 0 && P.width <= W) {
            P.AddBlock(block);
            P.Align(p);
            recomputeY();
            return false;
        }
        // A run of forbidden starts pulls one block after another; the run is followed only so
        // far, as each step goes one call deeper.
        if (P.blocks.size() >= 2 && m_pullDepth < MAX_PULL_DEPTH) {
            // Only a repair that keeps everything on the page is made; otherwise the block simply
            // starts the line.
            TSnapshot saved = snapshot();
            // While set, a pulled block that is itself a forbidden start cannot hang back onto the
            // line it just left.
            m_pullBack = true;
            BlockPtr pulled = P.RemoveLastBlock();
            P.Align(p);
            recomputeY();
            // Each pull goes one call deeper, and MAX_PULL_DEPTH ends a long run.
            ++m_pullDepth;
            const bool full = placeBlock(pulled) || placeBlock(block);
            --m_pullDepth;
            // On failure the page goes back as it was, and the block simply starts the line.
            if (!full) return false;
            restore(saved);
        }
    }
    // Cleared once a block lands, so the next head block may hang again.
    m_pullBack = false;
    L->AddBlock(block);
    return false;
}

// Lays out only when something has changed since the last call. Finished lines were aligned in
// nextLine, so only the current one is aligned here. Lines are stacked from p.top; with
// anchorCenter the pivot comes from the widest line and the total height.
void CTextLayer::Arrange() {
    if (m_arranged) return;
    CProperty& p = m_property;
    COneLine& current = *m_lines.back();
    // An empty current line is not aligned, so it gets no height and adds nothing to the layout.
    if (!current.blocks.empty()) current.Align(p);
    float top = 0;
    float M = 0;
    for (const LinePtr& l : m_lines) {
        l->SetLeft(p.left);
        l->SetTop(p.top + top);
        M = std::max(M, l->width);
        top += l->height;
    }
    if (p.anchorCenter) {
        switch (p.align) {
            case CProperty::ALIGN_LEFT:
                p.entireAnchorX = M * 0.5f;
                break;
            case CProperty::ALIGN_RIGHT:
                p.entireAnchorX = p.width - M * 0.5f;
                break;
            default:
                p.entireAnchorX = p.width * 0.5f;
                break;
        }
        p.entireAnchorY = top * 0.5f;
    }
    for (const LinePtr& l : m_lines)
        l->ApplyEntireAnchor(p);
    m_arranged = true;
}

// The marker is cleared everywhere first, so it appears in one place only.
void CTextLayer::SetEndMarker(const MarkerPtr& marker) {
    for (const LinePtr& l : m_lines) {
        l->SetEndMarker(nullptr);
        for (const BlockPtr& b : l->blocks)
            b->SetEndMarker(nullptr, false);
    }
    if (!marker) return;
    COneLine& line = *m_lines.back();
    if (line.blocks.empty()) {
        line.SetEndMarker(marker);
        return;
    }
    const float W = m_property.width;
    // With hung, only the line needs to fit, so the marker may stick out past W. Without it, the
    // marker's width must fit too, or it goes under the first block.
    const bool fits = m_property.hung ? W >= line.width : W >= line.width + marker->GetWidth();
    if (fits)
        line.blocks.back()->SetEndMarker(marker, false);
    else
        line.blocks.front()->SetEndMarker(marker, true);
}

// Completes the in-tweens and any earlier out-tweens so their objects reach their final values.
// The lines then become the old page while their out-tweens run.
void CTextLayer::NewPage(const std::vector<CTweenInfo>& outInfos) {
    // A page with nothing on it is not turned.
    if (m_charCounter == 0 && m_lineIndex == 0) return;
    FinishInTweens();
    if (CTweenRegistry* tweens = tweenRegistry())
        for (int id : m_outTweenIds)
            tweens->Finish(id);
    m_outTweenIds.clear();
    m_oldLines.clear();
    Arrange();
    // With no out infos, the old page is simply dropped. With them, the lines are kept in
    // m_oldLines until dropEndedTweens sees their tweens end.
    if (!outInfos.empty()) {
        startTweens(outInfos, 0, m_outTweenIds);
        m_oldLines = std::move(m_lines);
    }
    m_lines.clear();
    m_arranged = false;
    m_charCounter = 0;
    m_tweenStart = 0;
    m_lineIndex = 0;
    m_y = 0;
    m_lines.push_back(CreateLine());
    // Open indents carry over to the next page.
    if (!m_indentStack.empty()) m_lines.back()->AddBlock(makeSpacer(m_indentStack.back()));
}

// Gives each base char a slot in text order, counted from 0, and each block the slot of its first
// base char. Ruby chars are spread over their base's slots.
void CTextLayer::CollectTweenOrder(int firstIndex, std::vector<int>& baseOrder, std::vector<float>& rubyOrder,
                                   std::vector<int>& blockOrder) const {
    baseOrder.clear();
    rubyOrder.clear();
    blockOrder.clear();
    // Counted from the first block of the start, so each start runs from 0.
    int count = 0;
    for (const LinePtr& l : m_lines)
        for (const BlockPtr& b : l->blocks) {
            if (b->GetTweenIndex() < firstIndex) continue;
            blockOrder.push_back(count);
            const size_t nBase = b->baseChars.size();
            const size_t nRuby = b->rubyChars.size();
            // A ruby over no base characters all comes at its place.
            const double step = nBase == 0 ? 0.0 : double(nBase) / double(nRuby);
            // Example: a block at count 4 with 2 base chars and 4 ruby gets ruby slots 4, 4.5, 5
            // and 5.5, and base slots 4 and 5.
            for (size_t k = 0; k < nRuby; ++k)
                rubyOrder.push_back(float(double(count) + double(k) * step));
            for (size_t k = 0; k < nBase; ++k)
                baseOrder.push_back(count++);
        }
}

// Used on the base, ruby and block order lists.
template <typename T>
void CTextLayer::shuffle(std::vector<T>& values) {
    // Fisher-Yates with unbiased picks from the raw generator output, which is the same on every
    // standard library (the library's distributions and shuffle are not).
    for (size_t i = values.size(); i > 1; --i) {
        const uint64_t n = i;
        const uint64_t range = uint64_t(std::mt19937::max()) + 1;
        // limit is the largest multiple of n that fits in the range; draws at or above it are
        // rejected, so r % n is uniform. With a range of 2^32 and n = 3, only the top value is
        // rejected.
        const uint64_t limit = range - range % n;
        uint64_t r;
        do {
            r = m_shuffleRandom();
        } while (r >= limit);
        std::swap(values[i - 1], values[size_t(r % n)]);
    }
}

// The orders are built, and shuffled, once per call, so all randomDelay infos in one call share
// the same random order. Each info still gets fresh cursors over the lists.
void CTextLayer::startTweens(const std::vector<CTweenInfo>& infos, int firstIndex, std::set<int>& ids) {
    CTweenRegistry* tweens = tweenRegistry();
    // Nothing is done without a registry or without any tweenable info.
    if (!tweens || std::none_of(infos.begin(), infos.end(), MakesTween)) return;
    Arrange();
    std::vector<int> base;
    std::vector<float> ruby;
    std::vector<int> block;
    CollectTweenOrder(firstIndex, base, ruby, block);
    std::vector<int> shuffledBase;
    std::vector<float> shuffledRuby;
    std::vector<int> shuffledBlock;
    if (std::any_of(infos.begin(), infos.end(),
                    [](const CTweenInfo& i) { return MakesTween(i) && i.randomDelay; })) {
        shuffledBase = base;
        shuffledRuby = ruby;
        shuffledBlock = block;
        shuffle(shuffledBase);
        shuffle(shuffledRuby);
        shuffle(shuffledBlock);
    }
    for (const CTweenInfo& info : infos) {
        if (!MakesTween(info)) continue;
        // Entire infos take slots from the block order; per-char infos from the base order.
        const std::vector<int>& order =
            info.randomDelay ? (info.entire ? shuffledBlock : shuffledBase) : (info.entire ? block : base);
        TBaseOrder baseOrder{order};
        // Entire infos never take from the ruby cursor.
        TRubyOrder rubyOrder{info.randomDelay ? shuffledRuby : ruby};
        for (const LinePtr& l : m_lines)
            l->StartTweens(firstIndex, info, baseOrder, rubyOrder, ids, *tweens);
    }
}

// When continued, only chars added since the last start are tweened; otherwise the whole page. The
// counter is then marked as the next start.
void CTextLayer::StartTextTweens(const std::vector<CTweenInfo>& infos, bool continued) {
    Arrange();
    if (!continued) m_tweenStart = 0;
    startTweens(infos, m_tweenStart, m_inTweenIds);
    m_tweenStart = m_charCounter;
}

// Each id is finished through the registry, and the list is emptied.
void CTextLayer::FinishInTweens() {
    if (CTweenRegistry* tweens = tweenRegistry())
        for (int id : m_inTweenIds)
            tweens->Finish(id);
    m_inTweenIds.clear();
}

// The next Arrange puts the stored layout values back on every block and char.
void CTextLayer::FinishInTweensAndRearrange() {
    FinishInTweens();
    m_arranged = false;
}

namespace {

// Counts as done with no registry, or when none of the ids is still registered.
bool AllDone(const std::set<int>& ids, const CTweenRegistry* tweens) {
    return !tweens || std::none_of(ids.begin(), ids.end(), [&](int id) { return tweens->Contains(id); });
}

// Keeps only ids the registry still holds; with no registry, all are dropped.
void ForgetEnded(std::set<int>& ids, const CTweenRegistry* tweens) {
    if (!tweens) {
        ids.clear();
        return;
    }
    std::erase_if(ids, [&](int id) { return !tweens->Contains(id); });
}

}  // namespace

bool CTextLayer::InTweensDone() const {
    return AllDone(m_inTweenIds, tweenRegistry());
}

bool CTextLayer::OutTweensDone() const {
    return AllDone(m_outTweenIds, tweenRegistry());
}

// Called on every update, so the finished tweens' ids do not pile up.
void CTextLayer::dropEndedTweens() {
    ForgetEnded(m_inTweenIds, tweenRegistry());
    ForgetEnded(m_outTweenIds, tweenRegistry());
    // The old page is freed once all its out-tweens have ended.
    if (m_outTweenIds.empty()) m_oldLines.clear();
}

}  // namespace solvane
