// A hand-driven input device for the input tests: keys, focus, pointer and controller are fields.
#pragma once

#include <set>

#include "input/Input.h"

namespace solvane {

// Every override answers from the public fields below, so a test sets a field and the input's next
// update reads it; nothing changes between updates.
class CFakeInputDevice : public IInputDevice {
public:
    bool hasFocus() const override { return focus; }
    bool isKeyDown(int code) const override { return keys.count(code) != 0; }
    bool swapsMouseButtons() const override { return swap; }
    CInputBase::CWindowPoint cursorPosition() const override { return cursor; }
    // The client area is half-open: with the default 640 by 480, x 640 or y 480 is already
    // outside.
    bool isInClient(CInputBase::CWindowPoint p) const override {
        return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
    }
    CONTROLLER pollController(CControllerState& out) override {
        out = pad;
        return controller;
    }
    // Only records the request; cursor stays put, so later reads still return the old point.
    void movePointer(CInputBase::CWindowPoint p) override { moved = p; }

    std::set<int> keys;
    bool focus = true;
    bool swap = false;
    CInputBase::CWindowPoint cursor{10, 10};
    int width = 640;
    int height = 480;
    CONTROLLER controller = CONTROLLER_ABSENT;
    CControllerState pad;
    CInputBase::CWindowPoint moved{-1, -1};
};

}  // namespace solvane
