// Scripted input for headless runs: the reader of the `--input` file (one event a line, by frame)
// and the input device that replays it frame by frame.
#pragma once

#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/Input.h"

namespace solvane {

class CScriptedInput {
public:
    static constexpr size_t MAX_LINE = 256;              // bytes, without the line break
    static constexpr size_t MAX_FILE = 16 * 1024 * 1024;  // bytes
    static constexpr uint32_t MAX_FRAME = 100000000;     // about 19 days at 60 frames a second
    static constexpr int MAX_COORDINATE = 100000;        // logical coordinates lie within ± this

    enum ACTION {
        ACTION_MOVE,      // the pointer goes to (x, y), logical coordinates
        ACTION_KEY_DOWN,  // code goes down (keys and the mouse buttons 1 and 2)
        ACTION_KEY_UP,
        ACTION_WHEEL,     // x is +1 (up) or -1 (down)
    };
    class CEvent {
    public:
        uint32_t frame = 0;
        ACTION action = ACTION_MOVE;
        int code = 0;
        int x = 0;
        int y = 0;
        int line = 0;  // the source line, for messages
        // Releases that a "click" or "key" line schedules for the next frame come before the
        // lines written for that frame, so "5 key A" followed by "6 keydown A" leaves A held.
        bool scheduled = false;
    };

    // Replaces the events with those of the text. On failure (true) `error` names the first bad
    // line ("line 3: ...") and the events are left empty.
    [[nodiscard]] bool parse(const std::string& text, std::string& error);
    // Reads and parses a file; an unreadable or oversized file is an error as well.
    [[nodiscard]] bool load(const std::string& path, std::string& error);

    // In the order they play: by frame, scheduled releases first, then by line.
    const std::vector<CEvent>& events() const { return m_events; }

private:
    [[nodiscard]] bool parseLine(const std::string& line, int number, std::string& error);

    std::vector<CEvent> m_events;
};

// The headless input device: nothing is down until the script says so, the window always has the
// focus and no controller is attached.
class CScriptedInputDevice : public IInputDevice {
public:
    CScriptedInputDevice() = default;
    explicit CScriptedInputDevice(const CScriptedInput& script) : m_events(script.events()) {}

    // Plays the events of every frame up to `frame` not played yet. Called by the frame loop
    // before the engine's frame step; positions are converted with the input's current mapping
    // and wheel notches are handed to it.
    void beginFrame(uint32_t frame, CInputBase& input);

    // The client area; points outside it do not count as inside the window. Unbounded by default.
    void setClientSize(int width, int height);

    bool hasFocus() const override { return true; }
    bool isKeyDown(int code) const override;
    CInputBase::CWindowPoint cursorPosition() const override { return m_cursor; }
    bool isInClient(CInputBase::CWindowPoint p) const override;
    void movePointer(CInputBase::CWindowPoint p) override { m_cursor = p; }

private:
    std::vector<CScriptedInput::CEvent> m_events;
    size_t m_next = 0;
    std::array<bool, CInputBase::KEY_COUNT> m_held{};
    CInputBase::CWindowPoint m_cursor{-1, -1};
    int m_width = INT_MAX;
    int m_height = INT_MAX;
};

}  // namespace solvane
