// Control flow: hidden jumps, conditions and loops, jumps and calls, waits, the click wait and the
// stop, macros and "tag", which runs an element built from a comma list.
#include <string>
#include <vector>

#include "base/Multibyte.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/SolvaneParser.h"
#include "script/TagTable.h"
#include "script/tags/Tags.h"

namespace solvane {

using namespace tags;

namespace {

// Macro files a script may add: each unknown tag tries every one of them.
constexpr size_t MAX_MACRO_FILES = 256;
// "tag" may build another "tag" whose data comes from a variable; a value that names itself would
// otherwise recurse until the stack runs out.
constexpr int MAX_TAG_NESTING = 64;

void MoveTo(CSolvane& engine, CScriptBlock& block) {
    std::string_view index;
    // Without an index the position would read as 0 and restart the script.
    if (!block.find(CSolvaneParser::INDEX_KEY, index)) {
        Report(engine, block, kBadParameter);
        return;
    }
    const int32_t position = Integer(index);
    if (position < 0) {
        Report(engine, block, kBadParameter);
        return;
    }
    engine.caret().position = position;
}

void Goto(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    MoveTo(engine, block);
}

// "if", "elseif" and "loop": a false condition continues after the branch or the loop.
void Conditional(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (Integer(block.get("estimate")) == 0) MoveTo(engine, block);
}

void Jump(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (engine.jumpTo(block.get("label"), block.get("file"))) Report(engine, block, kTargetNotFound);
}

void Call(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    if (engine.callDepthReached())
        Report(engine, block, kCallTooDeep);
    else if (engine.callTo(block.get("file"), block.get("label")))
        Report(engine, block, kTargetNotFound);
}

void Return(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    if (engine.popCaret()) engine.setStatus(CSolvane::EXITING);
}

void Exit(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    engine.setStatus(CSolvane::EXITING);
}

void ClickWait(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    engine.setStatus(CSolvane::CLICK_WAIT);
}

void Stop(CSolvane& engine, CScriptBlock& /*block*/, bool /*replay*/) {
    engine.setStatus(CSolvane::STOPPED);
    if (engine.automode.stopByStop) engine.setAutomode(false, false);
}

void Wait(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const int32_t input = block.has("input") ? Integer(block.get("input")) : 0;
    if (input == 2 && engine.isSkipping()) return;
    CSolvane::CCaret& caret = engine.caret();
    if (block.has("se")) {
        // No sound effect plays in this build, so the named one is never found and nothing waits.
        return;
    }
    if (block.has("video")) {
        caret.layerWait = true;
        caret.layerName = std::string(block.get("video"));
    } else {
        switch (Integer(block.get("scenario"))) {
            case 1:
                caret.textWait = true;
                break;
            case 2:
                caret.textEffectsWait = true;
                break;
            default: {
                const int32_t time = Integer(block.get("time"));
                caret.timeWait = true;
                caret.deadline = engine.now() + static_cast<uint64_t>(time < 0 ? 0 : time);
                if (caret.deadline == 0) caret.deadline = 1;  // 0 means no deadline at all
                break;
            }
        }
    }
    engine.setStatus(input == 1 ? CSolvane::CLICK_WAIT : CSolvane::WAITING);
}

void MacroAdd(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    const std::string file(block.get("file"));
    // An empty name would make every unknown tag a call into the current script.
    if (file.empty()) return;
    std::vector<std::string>& files = engine.macroFiles();
    for (const std::string& f : files)
        if (f == file) return;
    if (files.size() >= MAX_MACRO_FILES) {
        Report(engine, block, kBadParameter);
        return;
    }
    files.push_back(file);
}

void MacroDel(CSolvane& engine, CScriptBlock& block, bool /*replay*/) {
    std::vector<std::string>& files = engine.macroFiles();
    const std::string_view file = block.get("file");
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (*it == file) {
            files.erase(it);
            return;
        }
    }
}

// Splits at commas; a backslash keeps a following comma or backslash literal. Multibyte
// characters are copied whole, since the second byte of a Shift_JIS character may be 0x5C.
std::vector<std::string> SplitList(std::string_view data, MULTIBYTE mode) {
    std::vector<std::string> items(1);
    for (size_t i = 0; i < data.size();) {
        const size_t n = CharLength(mode, data.data() + i, data.size() - i);
        const char c = data[i];
        if (n == 1 && c == '\\' && i + 1 < data.size() && (data[i + 1] == ',' || data[i + 1] == '\\')) {
            items.back() += data[i + 1];
            i += 2;
        } else if (n == 1 && c == ',') {
            items.emplace_back();
            ++i;
        } else {
            items.back().append(data.data() + i, n);
            i += n;
        }
    }
    return items;
}

void Tag(CSolvane& engine, CScriptBlock& block, bool replay) {
    int& nesting = engine.tagNesting();
    const std::string_view data = block.get("data");
    std::vector<std::string> items;
    if (!data.empty()) items = SplitList(data, engine.encoding());
    if (items.size() % 2 == 0 || nesting >= MAX_TAG_NESTING) {
        Report(engine, block, kBadParameter);
        return;
    }
    CScriptBlock::ATTRIBUTE_LIST attributes;
    for (size_t i = 1; i + 1 < items.size(); i += 2)
        attributes.emplace_back(items[i], items[i + 1]);
    CScriptBlock element(items[0], attributes, block.line());
    if (!block.source().empty()) element.setSource(block.source());
    ++nesting;
    engine.execTag(replay, element);
    --nesting;
}

}  // namespace

void CSolvane::callMacro(CScriptBlock& block) {
    const std::string name(block.name());
    if (callDepthReached()) {
        // Every macro runs as a call: at the limit none can, and "unknown" would mislead.
        Report(*this, block, kCallTooDeep);
        return;
    }
    // A copy: the macro body may add or remove macro files only after this call has returned,
    // but the list must not change under the walk either way.
    const std::vector<std::string> files = macroFiles();
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (callTo(*it, name)) continue;
        // The arguments become the macro's own variables, gone again at its return.
        if (CSolvaneVariables* locals = variables().topLocal())
            for (const auto& attribute : block)
                locals->setString(attribute.key, attribute.value);
        return;
    }
    Report(*this, block, kUnknownTag);
}

static_assert(CSolvane::MAX_CALL_DEPTH == 10000, "kCallTooDeep names the limit");

void RegisterFlowTags(CTagTable& table) {
    table.add(CSolvaneParser::GOTO_NAME, Goto);
    table.add("if", Conditional);
    table.add("elseif", Conditional);
    table.add("loop", Conditional);
    table.add("jump", Jump);
    table.add("call", Call);
    table.add("return", Return);
    table.add("exit", Exit);
    table.add("@", ClickWait);
    table.add("stop", Stop);
    table.add("wait", Wait);
    table.add("macroadd", MacroAdd);
    table.add("macrodel", MacroDel);
    table.add("tag", Tag);
}

}  // namespace solvane
