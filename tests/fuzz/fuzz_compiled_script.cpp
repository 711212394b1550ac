// Feeds arbitrary bytes to the compiled script reader; whatever it reads must survive a write and
// a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "script/CompiledScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace solvane;
    // Both with the data as it is and behind a valid header, so that the body is reached.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    const std::string headed = std::string("SSB\0\0", 5) + std::string(raw);
    for (std::string_view bytes : {raw, std::string_view(headed)}) {
        if (!CCompiledScript::IsCompiled(bytes)) continue;
        CScript script;
        (void)CCompiledScript::Read(bytes, script);
        CScript again;
        if (CCompiledScript::Read(CCompiledScript::Write(script), again) || !(again == script)) std::abort();
    }
    return 0;
}
