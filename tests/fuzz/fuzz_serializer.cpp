// Feeds arbitrary bytes to the serialiser reader in both modes through a nested object structure.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "SerializerShapes.h"
#include "file/Serializer.h"

namespace {

using namespace solvane;

using fuzz::TNode;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (auto mode : {CSerializer::MODE_END_TABLE, CSerializer::MODE_INLINE_TABLE}) {
        CSerializer r(CMemory(std::vector<uint8_t>(data, data + size)), mode);
        TNode node;
        r.getObject(0, node);
        std::map<std::string, TNode> more;
        r.getField(4, more);
    }
    return 0;
}
