// Runs fuzzed elements through the tag handlers of a booted headless game, so that every handler
// meets attribute values (and names) that no parser would have let through: numbers out of range,
// empty and huge values, odd bytes, missing and repeated attributes.
//
// Input: elements separated by byte 0x1E; in each, fields separated by 0x1F: the tag name, then
// key and value by turns. A name no tag has is taken as the tag at (its first byte) among the
// registered names, so that short inputs reach every handler.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"

namespace {

using namespace solvane;

constexpr size_t MAX_ELEMENTS = 16;
constexpr size_t MAX_ATTRIBUTES = 32;

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::GameFolder();
        // A layer with a picture, a variable and a label to jump to, then a stop that the fuzzed
        // elements start from.
        fuzz::WriteScratch("game/main.iet",
                           "[lyc id=\"a\" file=\"pic.png\"]\n[lyc id=\"a/b\" file=\"pic.png\"]\n"
                           "[var name=\"t.n\" data=\"3\"]\n*start\n[stop]\n*next\ntext@\n[stop]\n");
        return true;
    }();
    (void)ready;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<CScriptBlock> elements;
    for (std::string_view element : Split(text, '\x1E')) {
        if (elements.size() == MAX_ELEMENTS) break;
        const std::vector<std::string_view> fields = Split(element, '\x1F');
        CScriptBlock::ATTRIBUTE_LIST attributes;
        for (size_t i = 1; i + 1 < fields.size() && attributes.size() < MAX_ATTRIBUTES; i += 2)
            attributes.emplace_back(std::string(fields[i]), std::string(fields[i + 1]));
        elements.emplace_back(fields[0], attributes, 1);
    }

    fuzz::TGameRun run;
    run.frames = 2;
    run.elementBudget = 2000;
    run.input = "3 click 10 10\n4 key Enter\n5 wheel -1\n";
    (void)fuzz::PlayGame(run, {}, [&elements](CSolvane& engine) {
        const std::vector<std::string> names = engine.tags().names();
        for (CScriptBlock& element : elements) {
            if (!engine.tags().find(element.name()) && !names.empty()) {
                const uint8_t pick = element.name().empty() ? 0 : static_cast<uint8_t>(element.name()[0]);
                element.setName(names[pick % names.size()]);
            }
            engine.execTag(false, element);
        }
        // The elements may have started waits, jumps and tweens: a few more frames play them out.
        for (uint64_t frame = 1; frame <= 4; ++frame)
            engine.onFrame(engine.now() + 500);
    });
    return 0;
}
