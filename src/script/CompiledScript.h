// The compiled script form: "SSB", a byte the reader ignores, a zero byte, then a count of block
// and label records with little-endian 32-bit integers and zero-terminated strings.
#pragma once

#include <string>
#include <string_view>

#include "script/ScriptBlock.h"

namespace solvane {

class CCompiledScript {
public:
    // Records whose type is neither of these are skipped after their name.
    enum RECORD_TYPE { RECORD_BLOCK = 0, RECORD_LABEL = 1 };

    // True for data in the compiled form: "SSB" and a zero fifth byte (a missing fifth byte reads
    // as zero, as the file is handed over zero-terminated).
    static bool IsCompiled(std::string_view data);

    // Reads the compiled form into `out` (replacing its content). Every count and length is
    // checked against the bytes that remain: a damaged or truncated file gives the records before
    // the damage. True when the data was damaged.
    [[nodiscard]] static bool Read(std::string_view data, CScript& out);

    // The compiled form of a script: labels are written before the block they point at, labels
    // pointing one past the end after the last block. Labels outside that range cannot be
    // represented and are left out.
    static std::string Write(const CScript& script);
};

}  // namespace solvane
