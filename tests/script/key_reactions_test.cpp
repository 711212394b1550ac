// The interpreter's reactions to keys and to the window's caption button at a click wait, a stop
// or a hidden screen: right-click script, hide, automode, skipping, the window button and the
// click-wait handlers. One table: the input given, the status it meets, what follows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "script/Lua.h"
#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

// Keys by their codes, as the default roles bind them.
constexpr int kLeft = 1, kRight = 2, kEnter = 13, kShift = 16, kCtrl = 17, kEscape = 27, kSpace = 32, kA = 65,
              kB = 66;

// One input: keys pressed for a frame, or the window's caption button `button` pressed between
// two frames, as the window reports it.
struct TInput {
    std::vector<int> keys;
    int button = -1;
};

struct TReaction {
    const char* name;
    const char* script;  // main.iet after the lines that install the state handlers
    // What scripts cannot switch yet (hide, automode permission, skip-unread), set before the
    // first frame.
    std::function<void(CSolvane&)> prepare;
    std::vector<TInput> before;  // inputs that bring the engine to the status under test
    int32_t statusBefore;
    TInput input;
    int32_t statusAfter;
    std::vector<std::pair<const char*, const char*>> variables;  // after; "" = never set
    const char* log;                                             // the whole log after the input
    bool buttonTaken = false;  // what onWindowButton answers, for a button input
};

// Every state handler sets a variable of its own, so a row sees which of them ran.
const char* const kHandlers =
    "[setonhidein handler=var name=t.hidein data=1]\n"
    "[setonhideout handler=var name=t.hideout data=1]\n"
    "[setonautomodein handler=var name=t.autoin data=1]\n"
    "[setonautomodeout handler=var name=t.autoout data=1]\n"
    "[setoncommandskipin handler=var name=t.skipin data=1]\n"
    "[setoncommandskipout handler=var name=t.skipout data=1]\n"
    "[setoncontrolskipin handler=var name=t.ctrlin data=1]\n"
    "[setoncontrolskipout handler=var name=t.ctrlout data=1]\n";

const char* const kClickWait = "[@]\n[var name=t.after data=1]\n[stop]\n";
const char* const kTwoClickWaits =
    "[@]\n[var name=t.after data=1]\n[@]\n[var name=t.after2 data=1]\n[stop]\n";
const char* const kRightClickOn = "[rclick allow=1]\n[@]\n[var name=t.after data=1]\n[stop]\n";
const char* const kButtonHandler =
    "[setonwindowbutton handler=var name=t.button data=1]\n[@]\n[var name=t.after data=1]\n[stop]\n";

void AllowHide(CSolvane& e) {
    e.requests.hideEnabled = true;
}
void AllowAutomode(CSolvane& e) {
    e.automode.allowed = true;
}
void AllowQuickAutomode(CSolvane& e) {
    e.automode.allowed = true;
    e.variables().setInteger("s.automodewait", 30);
}
void SkipUnread(CSolvane& e) {
    e.skip.unread = true;
}
// Lua handlers of the click wait; the one leaving it copies what the one entering it wrote.
void InstallClickWaitHandlers(CSolvane& e) {
    ASSERT_FALSE(
        e.lua().runChunk("function cwIn(self) self:tag{'var', name = 't.cwin', data = '1'} end\n"
                         "function cwOut(self) self:tag{'var', name = 't.cwout', data = '$t.cwin'} end\n"
                         "function install(self)\n"
                         "  self:setEventHandler{onClickWaitIn = 'cwIn', onClickWaitOut = 'cwOut'}\n"
                         "end"))
        << e.lua().message();
    ASSERT_FALSE(e.lua().callFunction("install", {})) << e.lua().message();
}

class KeyReactions : public CEngineFixture {
protected:
    // Plays one input, lets the keys go and gives the engine a tenth of a second to run what the
    // input started (handlers run as calls from the next frame on); returns what the window
    // button call answered.
    bool play(const TInput& input) {
        bool taken = false;
        if (input.button >= 0) taken = engine().onWindowButton(input.button);
        m_device.keys.insert(input.keys.begin(), input.keys.end());
        frame();
        m_device.keys.clear();
        runFor(100);
        return taken;
    }
};

TEST_F(KeyReactions, EachReactionFollowsItsInput) {
    // clang-format off
    const TReaction reactions[] = {
        // ---- click wait ----
        {"role 0 ends a click wait",
         kClickWait, nullptr, {}, CSolvane::CLICK_WAIT,
         {{kLeft}}, CSolvane::STOPPED, {{"t.after", "1"}}, ""},
        {"a key of no role leaves the click wait alone",
         kClickWait, nullptr, {}, CSolvane::CLICK_WAIT,
         {{kB}}, CSolvane::CLICK_WAIT, {{"t.after", ""}}, ""},
        {"the Lua click-wait handlers run on the way in and out",
         kClickWait, InstallClickWaitHandlers, {}, CSolvane::CLICK_WAIT,
         {{kEnter}}, CSolvane::STOPPED, {{"t.cwin", "1"}, {"t.cwout", "1"}, {"t.after", "1"}}, ""},
        // ---- right-click script ----
        {"role 1 opens the right-click script as a call",
         kRightClickOn, nullptr, {}, CSolvane::CLICK_WAIT,
         {{kRight}}, CSolvane::STOPPED, {{"t.after", ""}}, "  rclick.iet(1): opened\n"},
        {"role 1 opens nothing while right-click is off",
         kClickWait, nullptr, {}, CSolvane::CLICK_WAIT,
         {{kRight}}, CSolvane::CLICK_WAIT, {{"t.after", ""}}, ""},
        {"role 2 leaves the right-click script at its leave label, back into the click wait",
         kRightClickOn, nullptr, {{{kRight}}}, CSolvane::STOPPED,
         {{kEscape}}, CSolvane::CLICK_WAIT, {{"t.after", ""}}, "  rclick.iet(4): left\n"},
        // ---- hide ----
        {"role 3 hides when hiding is enabled",
         kClickWait, AllowHide, {}, CSolvane::CLICK_WAIT,
         {{kSpace}}, CSolvane::HIDDEN, {{"t.hidein", "1"}, {"t.hideout", ""}}, ""},
        {"role 3 does nothing while hiding is off",
         kClickWait, nullptr, {}, CSolvane::CLICK_WAIT,
         {{kSpace}}, CSolvane::CLICK_WAIT, {{"t.hidein", ""}}, ""},
        {"role 4 shows again and the click that did it does not pass the wait",
         kClickWait, AllowHide, {{{kSpace}}}, CSolvane::HIDDEN,
         {{kLeft}}, CSolvane::CLICK_WAIT, {{"t.hideout", "1"}, {"t.after", ""}}, ""},
        // ---- automode ----
        {"role 9 turns automode on when it is allowed",
         kClickWait, AllowAutomode, {}, CSolvane::CLICK_WAIT,
         {{kA}}, CSolvane::CLICK_WAIT, {{"s.status.automode", "1"}, {"t.autoin", "1"}, {"t.after", ""}}, ""},
        {"role 9 does nothing unless automode is allowed",
         kClickWait, nullptr, {}, CSolvane::CLICK_WAIT,
         {{kA}}, CSolvane::CLICK_WAIT, {{"s.status.automode", "0"}, {"t.autoin", ""}}, ""},
        {"automode passes a click wait once s.automodewait has gone by",
         kClickWait, AllowQuickAutomode, {}, CSolvane::CLICK_WAIT,
         {{kA}}, CSolvane::STOPPED, {{"t.after", "1"}}, ""},
        {"a click stops automode and nothing else",
         kClickWait, AllowAutomode, {{{kA}}}, CSolvane::CLICK_WAIT,
         {{kLeft}}, CSolvane::CLICK_WAIT, {{"s.status.automode", "0"}, {"t.autoout", "1"}, {"t.after", ""}}, ""},
        // ---- skipping ----
        {"role 12 turns command skip on, which passes click waits",
         kTwoClickWaits, SkipUnread, {}, CSolvane::CLICK_WAIT,
         {{kShift}}, CSolvane::STOPPED, {{"s.status.commandskip", "1"}, {"t.skipin", "1"}, {"t.after2", "1"}}, ""},
        {"command skip ends at an element never read",
         kTwoClickWaits, nullptr, {}, CSolvane::CLICK_WAIT,
         {{kShift}}, CSolvane::CLICK_WAIT,
         {{"s.status.commandskip", "0"}, {"t.skipout", "1"}, {"t.after", "1"}, {"t.after2", ""}}, ""},
        {"role 13 turns command skip off",
         "[stop]\n", SkipUnread, {{{kShift}}}, CSolvane::STOPPED,
         {{kLeft}}, CSolvane::STOPPED, {{"s.status.commandskip", "0"}, {"t.skipout", "1"}}, ""},
        {"control skip lasts while Ctrl is held and passes one click wait a frame",
         kTwoClickWaits, nullptr, {}, CSolvane::CLICK_WAIT,
         {{kCtrl}}, CSolvane::CLICK_WAIT,
         {{"t.ctrlin", "1"}, {"t.after", "1"}, {"t.after2", ""}, {"s.status.controlskip", "0"}, {"t.ctrlout", "1"}},
         ""},
        // ---- the window button ----
        {"the window button runs its handler and says which button",
         kButtonHandler, nullptr, {}, CSolvane::CLICK_WAIT,
         {{}, 2}, CSolvane::CLICK_WAIT, {{"t.button", "1"}, {"s.status.windowbutton", "2"}, {"t.after", ""}}, "",
         true},
        {"without a handler the window button is the window's",
         kClickWait, nullptr, {}, CSolvane::CLICK_WAIT,
         {{}, 2}, CSolvane::CLICK_WAIT, {{"s.status.windowbutton", "0"}}, "", false},
        {"the window button shows a hidden screen first",
         kButtonHandler, AllowHide, {{{kSpace}}}, CSolvane::HIDDEN,
         {{}, 1}, CSolvane::CLICK_WAIT, {{"t.hideout", "1"}, {"t.button", "1"}, {"s.status.windowbutton", "1"}}, "",
         true},
    };
    // clang-format on
    writeGame("rclick.iet",
              "[debugprint level=1 data=opened]\n[stop]\n*leave\n[debugprint level=1 data=left]\n[return]\n");
    for (const TReaction& r : reactions) {
        SCOPED_TRACE(r.name);
        boot(std::string(kHandlers) + r.script);
        if (r.prepare) r.prepare(engine());
        frame();
        for (const TInput& input : r.before)
            play(input);
        if (engine().status() != r.statusBefore) {
            ADD_FAILURE() << "status " << engine().status() << " before the input, not " << r.statusBefore
                          << "\n"
                          << log();
            continue;
        }
        clearLog();
        const bool taken = play(r.input);
        EXPECT_EQ(engine().status(), r.statusAfter);
        for (const auto& [name, value] : r.variables)
            EXPECT_EQ(var(name), value) << name;
        EXPECT_EQ(log(), r.log);
        if (r.input.button >= 0) {
            EXPECT_EQ(taken, r.buttonTaken);
        }
    }
}

}  // namespace
}  // namespace solvane::testing
