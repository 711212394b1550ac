// Reads arbitrary bytes as a `--input` file, then replays what it read through the input device
// the headless loop uses, under a mapping taken from the input, and asks every key each frame.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/ScriptedInput.h"
#include "input/SolvaneInput.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

// The frames replayed at most: events of later frames are checked but not played.
constexpr size_t MAX_REPLAYED_FRAMES = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CScriptedInput script;
    std::string error;
    if (script.parse(text, error)) {
        // A refusal names its line and keeps nothing.
        Check(error.rfind("line ", 0) == 0 && script.events().empty());
        return 0;
    }
    Check(error.empty());
    const auto& events = script.events();
    for (size_t i = 0; i < events.size(); ++i) {
        const CScriptedInput::CEvent& e = events[i];
        Check(e.frame >= 1 && e.frame <= CScriptedInput::MAX_FRAME + 1);
        Check(i == 0 || events[i - 1].frame <= e.frame);
        switch (e.action) {
            case CScriptedInput::ACTION_MOVE:
                Check(std::abs(e.x) <= CScriptedInput::MAX_COORDINATE &&
                      std::abs(e.y) <= CScriptedInput::MAX_COORDINATE);
                break;
            case CScriptedInput::ACTION_KEY_DOWN:
            case CScriptedInput::ACTION_KEY_UP:
                Check(CInputBase::validKey(e.code));
                break;
            case CScriptedInput::ACTION_WHEEL:
                Check(e.x == 1 || e.x == -1);
                break;
        }
    }

    // Replays under a scale and offsets from the first bytes, so that the conversion back to window
    // points sees odd mappings too.
    CScriptedInputDevice device(script);
    device.setClientSize(size > 0 ? data[0] * 8 : 0, size > 1 ? data[1] * 8 : 0);
    CSolvaneInput input(device);
    input.setScale(size > 2 ? static_cast<float>(data[2]) / 16.0f : 1.0f);
    input.setOffsets(size > 3 ? static_cast<float>(static_cast<int8_t>(data[3])) * 100.0f : 0.0f, 0.0f);
    size_t replayed = 0;
    int64_t now = 0;
    for (size_t i = 0; i < events.size() && replayed < MAX_REPLAYED_FRAMES; ++i) {
        if (i > 0 && events[i - 1].frame == events[i].frame) continue;
        device.beginFrame(events[i].frame, input);
        now += 16;
        input.update(now);
        for (int code = 0; code < CInputBase::KEY_COUNT; ++code) {
            (void)input.isPushed(code);
            (void)input.isFirstPush(code);
            (void)input.isReleased(code);
            (void)input.isDecided(code);
        }
        (void)input.getMousePoint();
        (void)input.isMouseInClient();
        ++replayed;
    }
    return 0;
}
