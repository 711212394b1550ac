// Loads arbitrary bytes, in both table modes, as the saved pieces of a play: an element, a caret
// (its queue of elements included) and a key configuration. Whatever is read must be sound, and
// saving it and reading that back must give the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "file/Serializer.h"
#include "input/KeyConfig.h"
#include "input/SolvaneInput.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

using fuzz::CNoDevice;

std::vector<uint8_t> Saved(const ISerializable& object) {
    CSerializer w;
    w.putObject(1, object);
    return w.finish().toVector();
}

template <class T>
void Load(const std::vector<uint8_t>& bytes, CSerializer::MODE mode, T& object) {
    CSerializer r(CMemory(bytes), mode);
    r.getObject(1, object);
}

// Saving what was loaded, then loading and saving that, gives the bytes of the first save.
template <class T, class MAKE>
void CheckStable(const T& loaded, MAKE make) {
    const std::vector<uint8_t> first = Saved(loaded);
    auto again = make();
    Load(first, CSerializer::MODE_END_TABLE, *again);
    Check(Saved(*again) == first);
}

void CheckBlock(const CScriptBlock& b) {
    size_t count = 0;
    for (const auto& a : b) {
        Check(b.get(a.key) == a.value);
        ++count;
    }
    Check(count == b.attributeCount());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    CNoDevice device;
    CSolvaneInput input(device);
    CSolvaneKeyConfig defaults(input);
    defaults.setDefaults();
    for (auto mode : {CSerializer::MODE_END_TABLE, CSerializer::MODE_INLINE_TABLE}) {
        CScriptBlock block;
        Load(bytes, mode, block);
        CheckBlock(block);
        CheckStable(block, [] { return std::make_unique<CScriptBlock>(); });

        CSolvane::CCaret caret;
        Load(bytes, mode, caret);
        Check(caret.position >= 0);
        for (const CScriptBlock& queued : caret.queue)
            CheckBlock(queued);
        CheckBlock(caret.spare);
        CheckStable(caret, [] { return std::make_unique<CSolvane::CCaret>(); });

        CSolvaneKeyConfig keys(input);
        Load(bytes, mode, keys);
        if (keys.loadDamaged()) Check(keys.roles() == defaults.roles());
        Check(keys.roles().size() <= CKeyConfig::MAX_ROLES + defaults.roles().size());
        for (const auto& [role, codes] : keys.roles()) {
            for (int code : codes)
                Check(CInputBase::validCode(code) && code != 136 && code != 137);
            (void)keys.isDecided(role);
        }
        CheckStable(keys, [&input] { return std::make_unique<CSolvaneKeyConfig>(input); });
    }
    return 0;
}
