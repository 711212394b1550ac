// The easing curves, the value tweens, tween sequences and the per-frame tween registry.
#include "display/Tween.h"

#include <climits>
#include <cmath>
#include <utility>

namespace solvane {

namespace {

// The curve constants are single-precision values, kept so that curves match to the last bit.
constexpr double HALF_PI = 1.5707963705062866;
constexpr double PI = 3.1415927410125732;
constexpr double TWO_PI = 6.2831854820251465;
constexpr double BACK_OVERSHOOT = 1.7015800476074219;
constexpr double BACK_INOUT_FACTOR = 1.524999976158142;
constexpr double ELASTIC_PERIOD = 0.30000001192092896;
constexpr double ELASTIC_INOUT_PERIOD = 0.45000001788139343;

// Indexed by curve number, so entry i names curve i for 1 through 30; entry 0 is never compared or
// returned, since both lookups below start at 1.
constexpr const char* EASE_NAMES[31] = {
    "",
    "easein_quad",
    "easeout_quad",
    "easeinout_quad",
    "easein_cubic",
    "easeout_cubic",
    "easeinout_cubic",
    "easein_quart",
    "easeout_quart",
    "easeinout_quart",
    "easein_quint",
    "easeout_quint",
    "easeinout_quint",
    "easein_expo",
    "easeout_expo",
    "easeinout_expo",
    "easein_circ",
    "easeout_circ",
    "easeinout_circ",
    "easein_sine",
    "easeout_sine",
    "easeinout_sine",
    "easein_back",
    "easeout_back",
    "easeinout_back",
    "easein_elastic",
    "easeout_elastic",
    "easeinout_elastic",
    "easein_bounce",
    "easeout_bounce",
    "easeinout_bounce",
};

// Maps progress x in 0..1 onto four parabolas of the same steepness, each lifted to a higher
// floor; at x = 1 the last branch gives 7.5625 * 0.04545...² + 0.984375, which comes to 1 within
// float precision.
double Bounce(double x) {
    if (x < 0.3636363744735718) return 7.5625 * x * x;
    if (x < 0.7272727489471436) {
        x -= 0.5454545617103577;
        return 7.5625 * x * x + 0.75;
    }
    if (x < 0.9090909361839294) {
        x -= 0.8181818127632141;
        return 7.5625 * x * x + 0.9375;
    }
    x -= 0.9545454382896423;
    return 7.5625 * x * x + 0.984375;
}

// Amplitude and phase shift of the elastic curves for the period p.
void ElasticShape(double c, double a, double p, double& amp, double& s) {
    // Falls back to the full change as amplitude whenever a is unset, negative or smaller than
    // |c|, with a quarter-period phase; for p = 300 that is s = 75.
    if (a == 0 || a < std::fabs(c)) {
        amp = c;
        s = p / 4;
    } else {
        amp = a;
        // Reached only with a ≥ |c| and a ≠ 0, so c / a stays within the domain of asin.
        s = p / TWO_PI * std::asin(c / a);
    }
}

// Ends are returned exactly rather than computed, since the damped sine does not land on b or b +
// c by itself. a is the amplitude (p1) and p the period (p2), each 0 for its default.
double Elastic(int no, double t, double b, double c, double d, double a, double p) {
    if (t == 0) return b;
    if (no == EASE_INOUT_ELASTIC) {
        // u runs 0..2 over the whole duration, so u == 2 is the end.
        double u = t / (d / 2);
        if (u == 2) return b + c;
        // The default period scales with the duration: d = 1000 gives p = 450.
        if (p == 0) p = d * ELASTIC_INOUT_PERIOD;
        double amp, s;
        ElasticShape(c, a, p, amp, s);
        double v = u - 1;
        // The first half swings with growing amplitude up to the midpoint; the second half decays
        // from it.
        if (u < 1) return -0.5 * amp * std::pow(2.0, 10 * v) * std::sin((d * v - s) * TWO_PI / p) + b;
        return 0.5 * amp * std::pow(2.0, -10 * v) * std::sin((d * v - s) * TWO_PI / p) + c + b;
    }
    double u = t / d;
    if (u == 1) return b + c;
    // d = 1000 gives p = 300.
    if (p == 0) p = d * ELASTIC_PERIOD;
    double amp, s;
    ElasticShape(c, a, p, amp, s);
    if (no == EASE_IN_ELASTIC) {
        double v = u - 1;
        return -(amp * std::pow(2.0, 10 * v) * std::sin((d * v - s) * TWO_PI / p)) + b;
    }
    // Ease-out measures its decay from the start (u, not u - 1), so the swing is largest early.
    return amp * std::pow(2.0, -10 * u) * std::sin((d * u - s) * TWO_PI / p) + c + b;
}

// Where deferred completion actions collect while a scope is open.
thread_local std::vector<std::function<void()>>* g_deferred = nullptr;

}  // namespace

double Ease(int no, double t, double b, double c, double d, double p1, double p2) {
    // Only the back curves read s; the elastic ones get p1 untouched.
    const double s = p1 == 0 ? BACK_OVERSHOOT : p1;
    switch (no) {
        case EASE_IN_QUAD: {
            double u = t / d;
            return c * u * u + b;
        }
        case EASE_OUT_QUAD: {
            double u = t / d;
            return -c * u * (u - 2) + b;
        }
        case EASE_INOUT_QUAD: {
            double u = t / (d / 2);
            if (u < 1) return c / 2 * u * u + b;
            u -= 1;
            return -c / 2 * (u * (u - 2) - 1) + b;
        }
        case EASE_IN_CUBIC: {
            double u = t / d;
            return c * u * u * u + b;
        }
        case EASE_OUT_CUBIC: {
            double v = t / d - 1;
            return c * (v * v * v + 1) + b;
        }
        case EASE_INOUT_CUBIC: {
            double u = t / (d / 2);
            if (u < 1) return c / 2 * u * u * u + b;
            double v = u - 2;
            return c / 2 * (v * v * v + 2) + b;
        }
        case EASE_IN_QUART: {
            double u = t / d;
            return c * u * u * u * u + b;
        }
        case EASE_OUT_QUART: {
            double v = t / d - 1;
            return -c * (v * v * v * v - 1) + b;
        }
        case EASE_INOUT_QUART: {
            double u = t / (d / 2);
            if (u < 1) return c / 2 * u * u * u * u + b;
            double v = u - 2;
            return -c / 2 * (v * v * v * v - 2) + b;
        }
        case EASE_IN_QUINT: {
            double u = t / d;
            return c * u * u * u * u * u + b;
        }
        case EASE_OUT_QUINT: {
            double v = t / d - 1;
            return c * (v * v * v * v * v + 1) + b;
        }
        case EASE_INOUT_QUINT: {
            double u = t / (d / 2);
            if (u < 1) return c / 2 * u * u * u * u * u + b;
            double v = u - 2;
            return c / 2 * (v * v * v * v * v + 2) + b;
        }
        case EASE_IN_EXPO:
            // Pinned because 2^(10(u-1)) at u = 0 is about 0.001, not 0.
            if (t == 0) return b;
            return c * std::pow(2.0, 10 * (t / d - 1)) + b;
        case EASE_OUT_EXPO:
            // Likewise 1 - 2^(-10u) only nears 1 at u = 1.
            if (t == d) return b + c;
            return c * (1 - std::pow(2.0, -10 * t / d)) + b;
        case EASE_INOUT_EXPO: {
            if (t == 0) return b;
            if (t == d) return b + c;
            double u = t / (d / 2);
            if (u < 1) return c / 2 * std::pow(2.0, 10 * (u - 1)) + b;
            return c / 2 * (2 - std::pow(2.0, -10 * (u - 1))) + b;
        }
        case EASE_IN_CIRC: {
            double u = t / d;
            return -c * (std::sqrt(1 - u * u) - 1) + b;
        }
        case EASE_OUT_CIRC: {
            double v = t / d - 1;
            return c * std::sqrt(1 - v * v) + b;
        }
        case EASE_INOUT_CIRC: {
            double u = t / (d / 2);
            if (u < 1) return -c / 2 * (std::sqrt(1 - u * u) - 1) + b;
            double v = u - 2;
            return c / 2 * (std::sqrt(1 - v * v) + 1) + b;
        }
        case EASE_IN_SINE:
            return -c * std::cos(t / d * HALF_PI) + c + b;
        case EASE_OUT_SINE:
            return c * std::sin(t / d * HALF_PI) + b;
        case EASE_INOUT_SINE:
            return -c / 2 * (std::cos(PI * t / d) - 1) + b;
        case EASE_IN_BACK: {
            double u = t / d;
            // The term (s + 1) * u - s is negative for u below s / (s + 1), about 0.63 with the
            // default s, which gives the dip below b before the rise.
            return c * u * u * ((s + 1) * u - s) + b;
        }
        case EASE_OUT_BACK: {
            double v = t / d - 1;
            return c * (v * v * ((s + 1) * v + s) + 1) + b;
        }
        case EASE_INOUT_BACK: {
            double s2 = s * BACK_INOUT_FACTOR;
            double u = t / (d / 2);
            if (u < 1) return c / 2 * (u * u * ((s2 + 1) * u - s2)) + b;
            double v = u - 2;
            return c / 2 * (v * v * ((s2 + 1) * v + s2) + 2) + b;
        }
        case EASE_IN_ELASTIC:
        case EASE_OUT_ELASTIC:
        case EASE_INOUT_ELASTIC:
            // The elastic curves take p1 and p2 as given, not the back default s.
            return Elastic(no, t, b, c, d, p1, p2);
        case EASE_IN_BOUNCE:
            // Plays the ease-out bounce backwards in time and upside down in value.
            return c - Bounce((d - t) / d) * c + b;
        case EASE_OUT_BOUNCE:
            return Bounce(t / d) * c + b;
        case EASE_INOUT_BOUNCE:
            // Each half covers half of c; at t = d/2 both branches give b + c/2, so the curve is
            // continuous.
            if (t < d / 2) return (c - Bounce((d - 2 * t) / d) * c) * 0.5 + b;
            return Bounce((2 * t - d) / d) * c * 0.5 + c * 0.5 + b;
        default:
            // Covers 0, 31 and every other number.
            return c * t / d + b;
    }
}

// Matches exactly, letter case included.
int EaseFromName(const std::string& name) {
    if (name.empty()) return EASE_LINEAR;
    for (int i = 1; i <= EASE_INOUT_BOUNCE; ++i)
        if (name == EASE_NAMES[i]) return i;
    return EASE_LINEAR;
}

// Checked first because "none" is no curve name and would otherwise come back as
// EASE_TEXT_DEFAULT.
int TextEaseFromName(const std::string& name) {
    if (name == "none") return EASE_LINEAR;
    int no = EaseFromName(name);
    // EaseFromName returns 0 only for a missing or unknown name, never for a real curve, so 0 here
    // means nothing matched.
    return no == EASE_LINEAR ? EASE_TEXT_DEFAULT : no;
}

std::string EaseName(int no) {
    // Also keeps the table index in range; EASE_TEXT_DEFAULT (31) has no name.
    if (no < 1 || no > EASE_INOUT_BOUNCE) return {};
    return EASE_NAMES[no];
}

// ---- deferred completion actions ----

CTweenActionScope::CTweenActionScope() : m_outermost(g_deferred == nullptr) {
    // Only the outermost scope allocates; a nested one sees the list and adds to it.
    if (m_outermost) g_deferred = new std::vector<std::function<void()>>();
}

CTweenActionScope::~CTweenActionScope() {
    // A nested scope leaves its actions in the outer list.
    if (!m_outermost) return;
    // The list is detached first: an action that finishes another tween runs that tween's action
    // at once, since no walk is in progress any more.
    std::unique_ptr<std::vector<std::function<void()>>> actions(g_deferred);
    // While the collected actions run no scope is open, so an action that opens a scope starts a
    // fresh list; the unique_ptr frees this one even if an action throws.
    g_deferred = nullptr;
    for (auto& action : *actions)
        action();
}

void CTweenActionScope::RunOrDefer(std::function<void()> action) {
    // An empty action is dropped, so a tween without one adds no entry.
    if (!action) return;
    if (g_deferred) {
        g_deferred->push_back(std::move(action));
        return;
    }
    action();
}

bool CTweenActionScope::IsOpen() {
    return g_deferred != nullptr;
}

// ---- TTween ----

template <typename T>
TTween<T>::TTween(Setter setter, double from, double to, int duration, int delay)
    : m_from(from),
      m_to(to),
      m_duration(duration < 0 ? 0 : duration),
      m_delay(delay),
      m_setter(std::move(setter)) {}

template <>
float TTween<float>::Convert(double v) {
    // Narrowing to float; the curves are computed in double throughout.
    return static_cast<float>(v);
}

template <>
int TTween<int>::Convert(double v) {
    // Toward zero, never to the nearest; a value no int holds is clamped rather than left to
    // undefined conversion.
    if (std::isnan(v)) return 0;
    // INT_MAX is exactly representable as a double, so this catches every value above it.
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    // Example: 2.9 gives 2, -2.9 gives -2, 3e9 gives INT_MAX.
    return static_cast<int>(v);
}

template <typename T>
void TTween<T>::Complete() {
    // Taken out of the tween: the action may outlive it when it runs after a walk.
    Action action = std::move(m_onComplete);
    // A moved-from std::function is left in an unspecified state; clearing it makes a second
    // Complete run nothing.
    m_onComplete = nullptr;
    CTweenActionScope::RunOrDefer(std::move(action));
}

template <typename T>
bool TTween<T>::Advance(int64_t now) {
    // A stopped or finished tween reports ended on its next Advance, which is how its owner comes
    // to remove it.
    if (m_ended) return true;
    // The timeline is fixed by the first frame time seen, not by construction: delay 200, duration
    // 500 and a first now of 1000 give start 1200 and end 1700.
    if (!m_started) {
        m_started = true;
        m_start = now + m_delay;
        m_end = m_start + m_duration;
    }
    // Also covers the delay and the start instant itself. With a zero duration the first frame
    // lands here and the next later frame ends the tween.
    if (now <= m_start) {
        Set(m_from);
        return false;
    }
    if (now >= m_end) {
        if (m_loop == 0 && m_yoyo == 0) {
            // Ended before the setter runs, so a setter that finishes this tween adds nothing.
            m_ended = true;
            Set(m_to);
            Complete();
            return true;
        }
        // The overshoot past the end is carried into the next pass so its phase follows the clock:
        // end 1700, now 1750, duration 500 and loop delay 0 give start 1700 and end 2200, so this
        // frame is 50 ms in. An overshoot of a whole duration or more is dropped and the pass
        // starts at now plus the loop delay.
        int64_t over = now - m_end;
        int64_t carry = over < m_duration ? over : 0;
        m_start = now + m_loopDelay - carry;
        m_end = m_start + m_duration;
        // Loops are used up before any yoyo; -1 is never decremented, so that count never runs
        // out.
        if (m_loop != 0) {
            if (m_loop != -1) --m_loop;
        } else {
            if (m_yoyo != -1) --m_yoyo;
            // Each yoyo pass reverses direction by swapping the ends; m_reversed tracks which way
            // it now runs.
            std::swap(m_from, m_to);
            m_reversed = !m_reversed;
        }
        if (now <= m_start) {
            Set(m_from);
            return false;
        }
        if (now >= m_end) {
            // A negative loop delay (with the carry) put the whole pass in the past. Its end value
            // it is: the curves are not defined past the duration ("easein_circ" gives NaN), and
            // the next frame moves on to the next pass or ends, so a long gap never loops here.
            Set(m_to);
            return false;
        }
    }
    // Never a zero duration here: now > start and now < end = start + duration.
    double t = static_cast<double>(now - m_start);
    double d = static_cast<double>(m_duration);
    // The change handed to the curve is to minus from, so after a yoyo swap the same curve runs
    // backwards.
    Set(Ease(m_ease, t, m_from, m_to - m_from, d, m_param1, m_param2));
    return false;
}

template <typename T>
void TTween<T>::Finish() {
    // Without this, finishing twice would set the value and run the action twice.
    if (m_ended) return;
    m_ended = true;
    // Each yoyo pass still to come swaps the ends, so an odd number left means the run would have
    // stopped on the current pass's from; endless yoyo (-1) or none left uses m_to.
    Set(m_yoyo > 0 && m_yoyo % 2 == 1 ? m_from : m_to);
    Complete();
}

// The member definitions live in this file, so only these two types can be used.
template class TTween<float>;
template class TTween<int>;

// ---- CTweenQueue ----

void CTweenQueue::Push(TweenPtr tween) {
    if (tween) m_tweens.push_back(std::move(tween));
}

bool CTweenQueue::Advance(int64_t now) {
    if (m_advancing) return m_tweens.empty();  // a setter advancing its own queue
    // Declared first so it closes last, after m_advancing is reset and m_retired freed; the return
    // value is computed before it closes, so an action that destroys this queue runs after the
    // last member access.
    CTweenActionScope scope;
    m_advancing = true;
    while (!m_tweens.empty()) {
        ITween* front = m_tweens.front().get();
        // An ended front is popped and the next one advanced with the same now, so several short
        // tweens can end in one frame; the first still running stops the loop.
        if (!front->Advance(now)) break;
        // A Stop or Finish from inside the Advance has already emptied the queue.
        if (m_tweens.empty() || m_tweens.front().get() != front) break;
        m_tweens.pop_front();
    }
    m_advancing = false;
    // No tween's Advance is on the stack any more, so the ones removed during it can be freed.
    m_retired.clear();
    return m_tweens.empty();
}

void CTweenQueue::Stop() {
    // Moved out and then cleared because a moved-from deque is in an unspecified state; Stop on
    // each tween then no longer reaches the member.
    std::deque<TweenPtr> tweens = std::move(m_tweens);
    m_tweens.clear();
    for (auto& t : tweens)
        t->Stop();
    // The tween whose Advance is running may be among these; parking them keeps it alive until
    // that call returns.
    if (m_advancing) {
        for (auto& t : tweens)
            m_retired.push_back(std::move(t));
    }
}

void CTweenQueue::Finish() {
    std::deque<TweenPtr> tweens = std::move(m_tweens);
    m_tweens.clear();
    {
        // Every final value first, then the actions in order: an action may destroy this queue.
        CTweenActionScope scope;
        for (auto& t : tweens)
            t->Finish();
        if (m_advancing) {
            for (auto& t : tweens)
                m_retired.push_back(std::move(t));
        }
        // The scope, declared after the local deque, closes before the deque would be destroyed;
        // clearing here frees the tweens before the deferred actions run.
        tweens.clear();
    }
}

// ---- CTweenRegistry ----

int CTweenRegistry::Register(TweenPtr tween) {
    if (!tween) return 0;
    // INT_MAX itself is never handed out, so the increment below cannot overflow.
    if (m_nextId == INT_MAX) {
        // No id left that was never handed out.
        CTweenActionScope scope;
        tween->Finish();
        return 0;
    }
    int id = m_nextId++;
    (m_walking ? m_pending : m_tweens)[id] = std::move(tween);
    return id;
}

// Ids are unique across both maps, so at most one lookup succeeds.
ITween* CTweenRegistry::Find(int id) const {
    auto it = m_tweens.find(id);
    if (it != m_tweens.end()) return it->second.get();
    it = m_pending.find(id);
    if (it != m_pending.end()) return it->second.get();
    return nullptr;
}

bool CTweenRegistry::Contains(int id) const {
    return Find(id) != nullptr;
}

void CTweenRegistry::Stop(int id) {
    // Only flags the tween; removal waits for UpdateAll, so a call from a setter leaves the walked
    // map unchanged.
    if (ITween* t = Find(id)) t->Stop();
}

void CTweenRegistry::Finish(int id) {
    if (ITween* t = Find(id)) {
        // For a queue, every final value is set before any completion action runs.
        CTweenActionScope scope;
        t->Finish();
    }
}

void CTweenRegistry::UpdateAll(int64_t now) {
    if (m_walking) return;
    // Recorded before the walk so setters and actions read this frame's time through GetFrameTime.
    m_hasFrameTime = true;
    m_frameTime = now;
    CTweenActionScope scope;
    m_walking = true;
    for (auto it = m_tweens.begin(); it != m_tweens.end();) {
        // erase returns the next iterator; Register, Stop and Clear leave m_tweens alone while
        // m_walking is set, so the loop's iterator stays valid.
        if (it->second->Advance(now)) {
            it = m_tweens.erase(it);
        } else {
            ++it;
        }
    }
    // Pending ids are all larger than the walked ones, so merging keeps id order equal to
    // registration order.
    m_walking = false;
    // The scope closes only after this merge, so an action that registers a tween puts it straight
    // into m_tweens.
    for (auto& entry : m_pending)
        m_tweens[entry.first] = std::move(entry.second);
    m_pending.clear();
}

void CTweenRegistry::StopAll() {
    // Nothing is erased; a pending tween stopped here is removed on its first Advance after the
    // merge.
    for (auto& entry : m_tweens)
        entry.second->Stop();
    for (auto& entry : m_pending)
        entry.second->Stop();
}

void CTweenRegistry::Clear() {
    // Destroying the maps mid-walk would free the tween being advanced.
    if (m_walking) {
        StopAll();
        return;
    }
    // Moved out first so a tween's destructor that touches the registry finds it consistent.
    std::map<int, TweenPtr> tweens = std::move(m_tweens);
    std::map<int, TweenPtr> pending = std::move(m_pending);
    // Resets the moved-from maps to a known empty state; the moved-out maps are destroyed when the
    // function returns.
    m_tweens.clear();
    m_pending.clear();
}

}  // namespace solvane
