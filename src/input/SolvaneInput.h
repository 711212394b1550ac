// The engine's input object: device input plus a table with which scripts dictate the answers of
// the state queries for the current frame.
#pragma once

#include <array>

#include "input/Input.h"

namespace solvane {

class CSolvaneInput : public CInput {
public:
    // Override entry bits: bit 0 marks an override, bits 1-5 are the answers.
    enum OVERRIDE_BIT {
        OVERRIDE_ON = 1 << 0,
        OVERRIDE_PUSHED = 1 << 1,
        OVERRIDE_DOWN = 1 << 2,
        OVERRIDE_FIRST_PUSH = 1 << 3,
        OVERRIDE_RELEASED = 1 << 4,
        OVERRIDE_DECIDED = 1 << 5,
    };

    explicit CSolvaneInput(IInputDevice& device) : CInput(device) {}

    // Device update, after which every override of the frame before is gone.
    void update(int64_t now) override;

    bool isPushed(int code) override;
    bool isDown(int code) override;
    bool isFirstPush(int code) override;
    bool isReleased(int code) override;
    bool isDecided(int code) override;

    // Raw entries: 0 = no override. Codes outside 0-319 are ignored.
    void setOverride(int code, int entry);
    void setOverrideAll(int entry);
    int getOverride(int code) const { return validCode(code) ? m_override[code] : 0; }
    // The script-facing form: status -1 clears, any other status becomes (status & 63) | 1; key -1
    // sets every code, 0-255 one key. Any other key is refused (true).
    [[nodiscard]] bool overrideKey(int key, int status);

private:
    // Sets `answer` from the override entry and returns true when the code has one.
    bool overridden(int code, int bit, bool& answer) const;

    std::array<int, CODE_COUNT> m_override{};
};

}  // namespace solvane
