// Evaluates arbitrary bytes as an expression and as a `$` value in Shift_JIS and UTF-8 mode, checks
// that the variables it leaves behind survive a slot save and load, then loads the bytes as a slot.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "file/Serializer.h"
#include "script/SolvaneVariables.h"

namespace {

using namespace solvane;

void Prepare(CSolvaneVariables& store, MULTIBYTE mode) {
    store.addQuote('\'');
    store.setMultibyte(mode);
    store.setInteger("t.i", 2);
    store.setInteger("g.min", INT32_MIN);
    store.setString("t.name", "g.score");
    store.setString("g.score", "0x7fffffff");
    store.setString("arr.2", "two");
    store.setString("s.text", "\x95\x5C'\\");
    store.setString("name", "-");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (MULTIBYTE mode : {MULTIBYTE::SHIFT_JIS, MULTIBYTE::UTF_8}) {
        CSolvaneVariables store;
        Prepare(store, mode);
        if (store.pushLocal()) std::abort();
        store.topLocal()->setString("arg", "t.i");
        std::string out;
        const bool failed = store.evaluate(text, out);
        // The compiled path (used from the second evaluation on, and for the first) and the plain
        // reading must agree on the value and on the names they create.
        CSolvaneVariables plain;
        Prepare(plain, mode);
        plain.setCompiling(false);
        if (plain.pushLocal()) std::abort();
        plain.topLocal()->setString("arg", "t.i");
        std::string plainOut;
        if (plain.evaluate(text, plainOut) != failed || plainOut != out) std::abort();
        if (plain.variables().size() != store.variables().size()) std::abort();
        // Evaluating creates nothing but unknown names with 0, so a second run gives the same.
        std::string again;
        if (store.evaluate(text, again) != failed || again != out) std::abort();
        (void)ExpandDollar(store, text);

        // Whatever names the text created must come back from a slot as the same strings.
        CSerializer w;
        w.putObject(30, store);
        CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
        CSolvaneVariables back;
        r.getObject(30, back);
        for (const auto& [name, value] : store.variables()) {
            const std::string_view scope = std::string_view(name).substr(0, 2);
            if (scope == "g." || scope == "s." || scope == "t.") continue;
            const CVariant* v = back.CVariables::find(name);
            if (!v || v->getString() != value.getString()) std::abort();
        }
        if (back.localDepth() != 1) std::abort();
    }
    for (auto mode : {CSerializer::MODE_END_TABLE, CSerializer::MODE_INLINE_TABLE}) {
        CSolvaneVariables store;
        Prepare(store, MULTIBYTE::SHIFT_JIS);
        CSerializer r(CMemory(std::vector<uint8_t>(data, data + size)), mode);
        store.load(r);
        if (store.getInteger("g.min") != INT32_MIN) std::abort();  // a slot never touches globals
    }
    return 0;
}
