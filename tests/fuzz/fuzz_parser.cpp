// Feeds arbitrary bytes to the script text parser in both encodings, with and without a line-tag
// table, and checks that every hidden index the parser wrote points inside the script.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "script/SolvaneParser.h"

namespace {

using namespace solvane;

void CheckIndices(const CScript& script) {
    const auto count = static_cast<long>(script.blocks.size());
    for (const CScriptBlock& b : script.blocks) {
        const bool generated = b.name() == CSolvaneParser::GOTO_NAME || b.name() == "if" ||
                               b.name() == "elseif" || b.name() == "loop";
        std::string_view index;
        if (!generated || !b.find(CSolvaneParser::INDEX_KEY, index)) continue;
        const long at = std::strtol(std::string(index).c_str(), nullptr, 10);
        if (at < 0 || at > count) std::abort();
    }
    for (const auto& label : script.labels) {
        if (label.second < 0 || label.second > count) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    static const auto tagIni =
        CSolvaneParser::ParseTagIni("[bg]\n0=file\n1=time\n[lua]\n0=script\n[if]\n0=exp\n", MULTIBYTE::UTF_8);
    for (MULTIBYTE mode : {MULTIBYTE::UTF_8, MULTIBYTE::SHIFT_JIS}) {
        CSolvaneParser withTable(tagIni);
        withTable.parse(text, mode);
        CheckIndices(withTable.script());
        CSolvaneParser withoutTable;
        withoutTable.parse(text, mode);
        CheckIndices(withoutTable.script());
    }
    return 0;
}
