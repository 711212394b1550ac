// Lays out random text on a text layer with a fake font: random encoding, rectangle, sizes,
// alignment, hanging, prohibit and indent strings, ruby blocks, line breaks and pages. After every
// step no placed character may be missing from the page, y must be the sum of the heights of the
// lines above the current one, and a block that did not fit must leave the counter as it was.
//
// Input: 12 bytes of settings, then parts separated by 0 bytes: head characters, foot characters,
// indent pairs, then steps. A step's first byte chooses: 0 text, 1 a ruby block ("base\x01ruby"),
// 2 a line break, 3 a new page (bit 4 tweens the old lines out), 5 text tweens (bit 4 continues),
// 6 a frame of the tween clock (bit 4 finishes the in-tweens first), others an end marker. The
// tween steps read infos of six bytes each from the rest of the step.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Multibyte.h"
#include "display/TextLayer.h"
#include "font/FakeFont.h"
#include "support/SurfaceOnlyRenderer.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string_view> Split(std::string_view s) {
    std::vector<std::string_view> out;
    for (;;) {
        const size_t n = s.find('\0');
        out.push_back(s.substr(0, n));
        if (n == std::string_view::npos) return out;
        s.remove_prefix(n + 1);
    }
}

// Every character made on this page is on it once, and y matches the lines.
void CheckPage(const CTextLayer& t) {
    const int count = t.GetCharCounter();
    Check(count >= 0 && count <= CTextLayer::MAX_PAGE_CHARS);
    std::vector<uint8_t> seen(size_t(count), 0);
    const auto see = [&](const CTextLayer::CharPtr& c) {
        Check(c->index >= 0 && c->index < count && !seen[size_t(c->index)]);
        seen[size_t(c->index)] = 1;
    };
    float y = 0;
    const auto& lines = t.GetLines();
    Check(size_t(t.GetLineIndex()) + 1 == lines.size());
    for (size_t l = 0; l < lines.size(); ++l) {
        if (l < size_t(t.GetLineIndex())) y += lines[l]->height;
        for (const auto& b : lines[l]->blocks) {
            for (const auto& c : b->baseChars)
                see(c);
            for (const auto& c : b->rubyChars)
                see(c);
        }
    }
    for (uint8_t s : seen)
        Check(s == 1);
    Check(t.GetY() == y);
}

// The characters (units of the encoding) of a text, line feeds not counted.
int CountChars(std::string_view s, MULTIBYTE mode) {
    int n = 0;
    while (!s.empty()) {
        const size_t len = DecodeCharacter(mode, s.data(), s.size()).length;
        n += !(len == 1 && s[0] == '\n');
        s.remove_prefix(len);
    }
    return n;
}

std::vector<CTextLayer::CTweenInfo> Infos(std::string_view s) {
    std::vector<CTextLayer::CTweenInfo> out;
    for (; s.size() >= 6 && out.size() < 4; s.remove_prefix(6)) {
        const auto b = [&](size_t i) { return uint8_t(s[i]); };
        CTextLayer::CTweenInfo info;
        info.param = b(0) % 7;
        info.entire = b(0) & 8;
        info.out = b(0) & 16;
        info.randomDelay = b(0) & 32;
        info.ease = b(1) % 33;
        info.diff = float(int8_t(b(2)));
        info.time = int(b(3)) * 4 - 8;
        info.delay = int(int16_t(b(4) | b(5) << 8)) * ((b(0) & 64) ? 65536 : 1);
        out.push_back(info);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    const auto byte = [data](size_t i) { return data[i]; };
    CFontRenderer::ResetCaches();
    auto font = std::make_shared<test::CFakeFont>();
    font->anyCode = true;
    font->anyFace = true;
    auto renderer = std::make_shared<test::CSurfaceOnlyRenderer>();
    auto fonts = std::make_shared<CFontRenderer>(std::vector<FontPtr>{font}, renderer);
    CTweenRegistry tweens;
    int64_t now = 0;
    auto context = std::make_shared<CDisplayContext>(renderer, nullptr, &tweens);
    CTextLayer t(fonts, context);
    t.SetTweenSeed(byte(0));
    const int encoding = byte(0) % 3;
    t.SetEncoding(encoding);
    const MULTIBYTE mode = MULTIBYTE(encoding);
    CTextLayer::CProperty& p = t.GetProperty();
    p.face = p.rubyFace = "Fake";
    p.width = float(byte(1) | (byte(2) & 3) << 8);
    p.height = float(byte(3) | (byte(4) & 3) << 8);
    p.size = uint8_t(byte(5) % 40);
    p.rubySize = uint8_t(byte(6) % 20);
    p.align = byte(7) % 5;
    p.hung = byte(8) & 1;
    p.vertical = byte(8) & 2;
    p.anchorCenter = byte(8) & 4;
    p.style = (byte(8) >> 3) & 0x7F;
    p.kerning = float(int8_t(byte(9))) / 16;
    p.rubyKerning = float(int8_t(byte(10))) / 16;
    p.spaceMiddle = float(byte(11) % 8);

    const std::string_view rest(reinterpret_cast<const char*>(data) + 12, size - 12);
    const std::vector<std::string_view> parts = Split(rest);
    t.SetProhibit(parts[0], parts.size() > 1 ? parts[1] : std::string_view());
    if (parts.size() > 2) t.SetIndent(parts[2], byte(11) >> 4, byte(11) & 8);

    for (size_t i = 3; i < parts.size(); ++i) {
        std::string_view step = parts[i];
        if (step.empty()) continue;
        const uint8_t op = uint8_t(step[0]);
        step.remove_prefix(1);
        const int before = t.GetCharCounter();
        switch (op & 7) {
            case 0: {
                std::string remainder;
                const int r = t.AddText(step, remainder);
                if (r < 0) {
                    Check(r == CTextLayer::RESULT_NEVER_FITS || r == CTextLayer::RESULT_PAGE_FULL);
                    // What was placed and what was handed back make up the text.
                    Check(step.size() >= remainder.size() &&
                          step.substr(step.size() - remainder.size()) == remainder);
                    Check(!remainder.empty());
                } else {
                    Check(remainder.empty());
                }
                if (p.size != 0) {
                    const std::string_view placed = step.substr(0, step.size() - remainder.size());
                    Check(t.GetCharCounter() - before == CountChars(placed, mode));
                }
                break;
            }
            case 1: {
                const size_t cut = step.find('\x01');
                const std::string_view base = step.substr(0, cut);
                const std::string_view ruby =
                    cut == std::string_view::npos ? std::string_view() : step.substr(cut + 1);
                const int r = t.AddBlock(base, ruby);
                if (r < 0) Check(t.GetCharCounter() == before);
                break;
            }
            case 2:
                t.NewLine(op & 8);
                break;
            case 3:
                t.NewPage((op & 16) ? Infos(step) : std::vector<CTextLayer::CTweenInfo>());
                break;
            case 5:
                t.StartTextTweens(Infos(step), op & 16);
                Check(t.GetTweenStart() == t.GetCharCounter());
                break;
            case 6:
                if (op & 16) {
                    t.FinishInTweens();
                    Check(t.InTweensDone());
                }
                now += int64_t(op >> 5) * 250;
                tweens.UpdateAll(now);
                t.Update(CMatrix2D(), 1.0f);
                break;
            default: {
                auto marker = std::make_shared<CDisplayObject>();
                t.SetEndMarker(marker);
                break;
            }
        }
        CheckPage(t);
    }
    t.Draw(CMatrix2D(), 1.0f);
    std::vector<TPoint<float>> points;
    t.CollectBounds(points, CMatrix2D(), false);
    std::unique_ptr<IDisplayObject> copy(t.Clone(true));
    CheckPage(*dynamic_cast<CTextLayer*>(copy.get()));
    t.FinishInTweens();
    Check(t.InTweensDone());
    CFontRenderer::ResetCaches();
    return 0;
}
