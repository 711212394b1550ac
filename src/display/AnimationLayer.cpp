// Frame animation: which frame is due at the current time, looping, and drawing that frame with
// the animation's transform.
#include "display/AnimationLayer.h"

#include <chrono>
#include <utility>

#include "display/Tween.h"

namespace solvane {

namespace {

int64_t MonotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

CAnimationLayer::CAnimationLayer(Clock clock, const CTweenRegistry* tweens) : m_clock(std::move(clock)) {
    if (m_clock) return;
    // Chosen once: mixing the two clocks in one animation would jump by their difference.
    if (tweens && tweens->HasFrameTime())
        m_clock = [tweens] { return tweens->GetFrameTime(); };
    else
        m_clock = MonotonicMilliseconds;
}

IDisplayObject* CAnimationLayer::Clone(bool copyState) const {
    return copyState ? new CAnimationLayer(*this) : new CAnimationLayer(m_clock);
}

std::shared_ptr<CLayer> CAnimationLayer::GetCurrentFrame() const {
    auto it = m_frames.find(m_current);
    return it != m_frames.end() ? it->second : nullptr;
}

float CAnimationLayer::GetWidth() const {
    auto frame = GetCurrentFrame();
    return frame ? frame->GetWidth() : 0;
}

float CAnimationLayer::GetHeight() const {
    auto frame = GetCurrentFrame();
    return frame ? frame->GetHeight() : 0;
}

void CAnimationLayer::Reset(const std::shared_ptr<CLayer>& first, int loop) {
    m_frames.clear();
    m_frames[0] = first;
    m_start = m_clock();
    m_current = 0;
    m_loop = loop;
    MarkDirty(DIRTY_APPEARANCE);
}

// Frames are added to an animation that may be showing already: one may replace the frame shown,
// or a new end entry may cut it short, so the picture counts as changed.
void CAnimationLayer::AddFrame(uint32_t time, const std::shared_ptr<CLayer>& frame) {
    m_frames[time] = frame;
    MarkDirty(DIRTY_APPEARANCE);
}

void CAnimationLayer::SetEnd(uint32_t time) {
    m_frames[time] = nullptr;
    MarkDirty(DIRTY_APPEARANCE);
}

void CAnimationLayer::Advance() {
    if (m_frames.empty()) return;
    int64_t elapsed = m_clock() - m_start;
    if (elapsed < 0) elapsed = 0;
    // Whole periods are skipped at once, so one advance walks the frames at most twice however
    // long the animation went undrawn; a second restart can only happen with loops left, which
    // the skip has used up.
    for (int pass = 0; pass < 3; ++pass) {
        bool restarted = false;
        for (auto it = m_frames.upper_bound(m_current); it != m_frames.end() && it->first <= elapsed; ++it) {
            if (it->second) {
                m_current = it->first;
                MarkDirty(DIRTY_APPEARANCE);
                continue;
            }
            // The end entry. A length of 0 cannot be looped: time would never move on.
            int64_t length = it->first;
            if (m_loop == 0 || length == 0) return;
            int64_t periods = elapsed / length;
            if (m_loop > 0 && periods > m_loop) periods = m_loop;
            if (m_loop > 0) m_loop -= static_cast<int>(periods);
            m_start += periods * length;
            elapsed -= periods * length;
            if (m_current != 0) {
                m_current = 0;
                MarkDirty(DIRTY_APPEARANCE);
            }
            restarted = true;
            break;
        }
        if (!restarted) return;
    }
}

void CAnimationLayer::OnUpdate(const CMatrix2D& /*world*/, float /*opacity*/, int /*dirty*/) {
    Advance();
}

void CAnimationLayer::OnDraw(const CMatrix2D& world, float opacity, int /*dirty*/) {
    Advance();
    if (auto frame = GetCurrentFrame()) frame->Draw(world, opacity);
}

}  // namespace solvane
