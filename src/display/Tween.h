// Tweens: one value moved along an easing curve over time, sequences of them, the thirty easing
// curves, and the registry that advances every running tween once per frame.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace solvane {

// Easing curve numbers; every number outside 1..30 is linear.
enum EASE {
    EASE_LINEAR = 0,
    EASE_IN_QUAD = 1,
    EASE_OUT_QUAD,
    EASE_INOUT_QUAD,
    EASE_IN_CUBIC,
    EASE_OUT_CUBIC,
    EASE_INOUT_CUBIC,
    EASE_IN_QUART,
    EASE_OUT_QUART,
    EASE_INOUT_QUART,
    EASE_IN_QUINT,
    EASE_OUT_QUINT,
    EASE_INOUT_QUINT,
    EASE_IN_EXPO,
    EASE_OUT_EXPO,
    EASE_INOUT_EXPO,
    EASE_IN_CIRC,
    EASE_OUT_CIRC,
    EASE_INOUT_CIRC,
    EASE_IN_SINE,
    EASE_OUT_SINE,
    EASE_INOUT_SINE,
    EASE_IN_BACK,
    EASE_OUT_BACK,
    EASE_INOUT_BACK,
    EASE_IN_ELASTIC,
    EASE_OUT_ELASTIC,
    EASE_INOUT_ELASTIC,
    EASE_IN_BOUNCE,
    EASE_OUT_BOUNCE,
    EASE_INOUT_BOUNCE = 30,
    // What the character tweens use for a missing or unknown name (linear as well).
    EASE_TEXT_DEFAULT = 31,
};

// The value of curve `no` at time t of duration d, going from b by the change c. p1 is the
// overshoot of the back curves or the amplitude of the elastic ones, p2 the elastic period; 0
// takes the default. A zero duration gives non-finite values for most curves: callers that can
// meet one (the tweens) never ask.
double Ease(int no, double t, double b, double c, double d, double p1 = 0, double p2 = 0);
// The curve number of an "ease" attribute value; a missing or unknown name is linear (0).
int EaseFromName(const std::string& name);
// The same for character tweens: "none" is 0, a missing or unknown name EASE_TEXT_DEFAULT.
int TextEaseFromName(const std::string& name);
// The name of curve 1..30, or an empty text.
std::string EaseName(int no);

class ITween {
public:
    virtual ~ITween() = default;
    // Moves the value to time `now` (milliseconds); true when the tween has ended and may be
    // destroyed.
    virtual bool Advance(int64_t now) = 0;
    // Ends at once: no final value, no completion action.
    virtual void Stop() = 0;
    // Ends at once with the final value set and the completion action run.
    virtual void Finish() = 0;
};

using TweenPtr = std::unique_ptr<ITween>;

// Completion actions that fire while tweens are being walked (the registry's frame update, the
// finishing of a sequence) are held back until the walk is over, so an action may stop, finish or
// register tweens, or destroy the objects that own them, without pulling the walk from under
// itself. Scopes nest; the outermost one runs the collected actions, in the order they fired, when
// it closes.
class CTweenActionScope {
public:
    CTweenActionScope();
    ~CTweenActionScope();
    CTweenActionScope(const CTweenActionScope&) = delete;
    CTweenActionScope& operator=(const CTweenActionScope&) = delete;

    // Runs the action now, or after the outermost open scope closes.
    static void RunOrDefer(std::function<void()> action);
    static bool IsOpen();

private:
    bool m_outermost;
};

// Moves one float or int value; the int tween truncates toward zero.
template <typename T>
class TTween : public ITween {
public:
    using Setter = std::function<void(T)>;
    using Action = std::function<void()>;

    // A negative duration counts as 0. A negative delay starts the tween partway in (start = now +
    // delay); at minus the duration or below it starts at its end.
    TTween(Setter setter, double from, double to, int duration, int delay);

    bool Advance(int64_t now) override;
    void Stop() override { m_ended = true; }
    void Finish() override;

    void SetEase(int ease) { m_ease = ease; }
    void SetParams(double p1, double p2) {
        m_param1 = p1;
        m_param2 = p2;
    }
    // -1 repeats without end.
    void SetLoop(int count) { m_loop = count < -1 ? -1 : count; }
    void SetYoyo(int count) { m_yoyo = count < -1 ? -1 : count; }
    // A negative gap starts the next pass partway in; a pass that would start a whole duration or
    // more in the past begins at its end value.
    void SetLoopDelay(int ms) { m_loopDelay = ms; }
    void SetOnComplete(Action action) { m_onComplete = std::move(action); }

    int GetEase() const { return m_ease; }
    double GetFrom() const { return m_from; }
    double GetTo() const { return m_to; }
    int GetDuration() const { return m_duration; }
    int GetDelay() const { return m_delay; }
    int GetLoop() const { return m_loop; }
    int GetYoyo() const { return m_yoyo; }
    int GetLoopDelay() const { return m_loopDelay; }
    bool GetReversed() const { return m_reversed; }
    bool HasEnded() const { return m_ended; }

    // The value handed to the setter for a computed double.
    static T Convert(double v);

private:
    void Set(double v) {
        if (m_setter) m_setter(Convert(v));
    }
    void Complete();

    int m_ease = EASE_LINEAR;
    double m_param1 = 0;
    double m_param2 = 0;
    double m_from;
    double m_to;
    int m_duration;
    int m_delay;
    // A flag rather than start time 0 marks the first call, so a frame at time 0 is no special case.
    bool m_started = false;
    int64_t m_start = 0;
    int64_t m_end = 0;
    int m_loop = 0;
    int m_yoyo = 0;
    int m_loopDelay = 0;
    bool m_reversed = false;
    Setter m_setter;
    Action m_onComplete;
    bool m_ended = false;
};

using CFloatTween = TTween<float>;
using CIntTween = TTween<int>;

// Tweens that run one after another; one that ends hands the same frame time to the next.
class CTweenQueue : public ITween {
public:
    bool Advance(int64_t now) override;
    void Stop() override;
    void Finish() override;

    // A null tween is ignored.
    void Push(TweenPtr tween);
    size_t Size() const { return m_tweens.size(); }
    bool Empty() const { return m_tweens.empty(); }

private:
    std::deque<TweenPtr> m_tweens;
    // Tweens removed by Stop or Finish while one of them was being advanced; freed once that
    // Advance has returned.
    std::vector<TweenPtr> m_retired;
    bool m_advancing = false;
};

// Every running tween under an id. Ids start at 1 and are never reused; 0 means no tween. Tweens
// are advanced in id order, so of two tweens on one property the later one has the last word.
class CTweenRegistry {
public:
    // Ids start at `firstId` (below 1 counts as 1); the engine's registry starts at 1.
    explicit CTweenRegistry(int firstId = 1) : m_nextId(firstId < 1 ? 1 : firstId) {}
    CTweenRegistry(const CTweenRegistry&) = delete;
    CTweenRegistry& operator=(const CTweenRegistry&) = delete;

    // Stores the tween under the next id; registered during a walk, it makes its first Advance in
    // the next frame. A null tween gives 0. Should the ids ever run out, the tween is finished at
    // once (so whatever waits for it goes on) and 0 is returned.
    int Register(TweenPtr tween);
    // Stop or Finish the tween of an id; it is removed at its next Advance. An unknown id does
    // nothing.
    void Stop(int id);
    void Finish(int id);
    // Advances every tween to `now` and removes the ended ones. Completion actions run after the
    // walk, in the order they fired. A call from inside the walk (a setter) does nothing.
    void UpdateAll(int64_t now);
    // Stops every tween; they are removed at the next walk.
    void StopAll();
    // Destroys every tween without a final value or action; inside a walk it stops them instead.
    void Clear();

    bool Contains(int id) const;
    size_t Count() const { return m_tweens.size() + m_pending.size(); }
    bool IsWalking() const { return m_walking; }
    // The id the next registration gets.
    int PeekNextId() const { return m_nextId; }
    // The time of the last UpdateAll: the engine's frame clock, which is a virtual one in headless
    // runs. False before the first UpdateAll.
    bool HasFrameTime() const { return m_hasFrameTime; }
    int64_t GetFrameTime() const { return m_frameTime; }

private:
    ITween* Find(int id) const;

    std::map<int, TweenPtr> m_tweens;
    std::map<int, TweenPtr> m_pending;
    bool m_walking = false;
    int m_nextId = 1;
    bool m_hasFrameTime = false;
    int64_t m_frameTime = 0;
};

}  // namespace solvane
