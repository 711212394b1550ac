// The frame animation: surface layers shown one after another at given times from the start,
// looping a set number of times or for ever.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "display/DisplayObject.h"
#include "display/SurfaceLayer.h"

namespace solvane {

class CTweenRegistry;

class CAnimationLayer : public CDisplayObject {
public:
    // Milliseconds from any fixed point; only differences are used.
    using Clock = std::function<int64_t()>;
    // Start time (ms from the start of the animation) -> frame; a null frame marks the end.
    using FrameMap = std::map<uint32_t, std::shared_ptr<CLayer>>;

    // Without a clock, the engine's frame clock (the frame time of `tweens`, the registry of the
    // engine's display context) is used when the engine has run a frame, so that animations and
    // tweens keep step and headless runs with their virtual clock draw the same frames every time;
    // otherwise a monotonic millisecond clock.
    explicit CAnimationLayer(Clock clock = {}, const CTweenRegistry* tweens = nullptr);

    IDisplayObject* Clone(bool copyState) const override;
    // Those of the current frame; 0 without one.
    float GetWidth() const override;
    float GetHeight() const override;

    // Starts over with `first` as the only frame, at time 0, from now. `loop`: -1 plays for ever,
    // 0 stops on the last frame, n > 0 plays n more times.
    void Reset(const std::shared_ptr<CLayer>& first, int loop = -1);
    // Replaces whatever starts at the same time.
    void AddFrame(uint32_t time, const std::shared_ptr<CLayer>& frame);
    // The total length: an end entry without a frame.
    void SetEnd(uint32_t time);
    void SetLoop(int loop) { m_loop = loop; }

    // Moves to the frame due now, looping at the end entry.
    void Advance();

    const FrameMap& GetFrames() const { return m_frames; }
    FrameMap& GetFrames() { return m_frames; }
    uint32_t GetCurrentKey() const { return m_current; }
    // Null when there are no frames or the current entry is the end entry.
    std::shared_ptr<CLayer> GetCurrentFrame() const;
    int GetLoop() const { return m_loop; }
    int64_t GetStartTime() const { return m_start; }

    // Advances in the update pass, which runs every frame, so that a frame change marks the
    // layer dirty before the stage decides whether to draw; the draw advances as well, for
    // passes drawn without an update.
    void OnUpdate(const CMatrix2D& world, float opacity, int dirty) override;
    void OnDraw(const CMatrix2D& world, float opacity, int dirty) override;

private:
    Clock m_clock;
    FrameMap m_frames;
    int64_t m_start = 0;
    uint32_t m_current = 0;
    int m_loop = -1;
};

}  // namespace solvane
