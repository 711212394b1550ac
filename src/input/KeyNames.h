// Key names as SDL spells them ("Return", "Space", "Left Shift", "F1") and the Windows virtual-key
// codes the key table and the key roles are written in.
#pragma once

#include <cstddef>
#include <string_view>

namespace solvane {

// The virtual-key code of a key name, compared without regard to letter case; -1 when unknown.
// Side-specific modifiers give their own code ("Left Shift" is 160); see GenericKeyCode.
int KeyCodeFromName(std::string_view name);

// The side-neutral code a side-specific modifier also holds down: 160/161 → 16 (Shift),
// 162/163 → 17 (Ctrl), 164/165 → 18 (Alt); -1 for every other code.
int GenericKeyCode(int code);

class CKeyName {
public:
    const char* name = "";
    int code = -1;
};
// Every known name with its code, for tests and diagnostics.
const CKeyName* KeyNameTable(size_t& count);

}  // namespace solvane
