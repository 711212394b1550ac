// The interpreter: the frame step, the status loop, element execution with its trace, caret moves,
// status changes, mode switches and the engine log.
#include "script/Solvane.h"

#include "display/Tween.h"
#include "stage/Stage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>

#include "base/DynamicVariables.h"
#include "file/TextEncoding.h"
#include "input/KeyConfig.h"
#include "input/MultiTouch.h"
#include "input/SolvaneInput.h"
#include "script/Lua.h"
#include "script/ScriptLoader.h"
#include "script/Watchdog.h"
#include "script/tags/LayerTags.h"
#include "script/tags/Tags.h"

namespace solvane {

namespace {

constexpr size_t LOG_BUFFER = 10240;
constexpr int32_t ENGINE_VERSION = 2224;
constexpr int32_t MINIMUM_SUPPORT_VERSION = 1103;
constexpr int32_t SAVE_DATA_VERSION = 1002;
constexpr const char* COPYRIGHT =
    "Solvane engine. Lua 5.1 (MIT), zlib, libpng, libjpeg-turbo, FreeType, SDL2.";
constexpr uint8_t HIDDEN_PREFIX = 0x0B;

bool IsHidden(std::string_view name) {
    return !name.empty() && static_cast<uint8_t>(name[0]) == HIDDEN_PREFIX;
}

// Values that must never reach a log: passwords and signing keys.
bool IsSecret(std::string_view tag, std::string_view key) {
    return (tag == "unison" && key == "pass") || (tag == "var" && key == "key");
}

// The longest start of `text` of at most `max` bytes that ends between two characters.
size_t CutLength(MULTIBYTE mode, const std::string& text, size_t max) {
    size_t at = 0;
    while (at < text.size()) {
        const size_t n = CharLength(mode, text.data() + at, text.size() - at);
        if (at + n > max) break;
        at += n;
    }
    return at;
}

// Build time in the form "Mon Jul 25 09:58:03 2016".
std::string BuildDate() {
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    static const char* const kDays = "SunMonTueWedThuFriSat";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    const char* time = __TIME__;  // "hh:mm:ss"
    int month = static_cast<int>((std::strstr(kMonths, std::string(date, 3).c_str()) - kMonths) / 3);
    int day = std::atoi(date + 4);
    int year = std::atoi(date + 7);
    // Zeller-style weekday of the Gregorian date (0 = Sunday).
    int y = year, m = month + 1;
    if (m < 3) {
        m += 12;
        --y;
    }
    int weekday = (day + 13 * (m + 1) / 5 + y + y / 4 - y / 100 + y / 400 + 6) % 7;
    char out[64];
    std::snprintf(out, sizeof out, "%.3s %.3s %02d %s %d", kDays + weekday * 3, kMonths + month * 3, day,
                  time, year);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Host defaults

// ---------------------------------------------------------------------------------------------
// Creation and reset

CSolvane::CSolvane(IEngineHost& host, CSolvaneInput& input, CEngineContext& context, TSettings settings)
    : m_host(host), m_input(input), m_context(context), m_settings(settings), m_random(settings.seed) {
    // The watchdog limits come from the settings; a next time of UINT64_MAX means that neither a
    // frame nor a boot is being watched yet.
    m_watch.limits = WatchLimitsFrom(context.settings);
    m_watch.next = UINT64_MAX;
    m_keyConfig = std::make_unique<CSolvaneKeyConfig>(m_input);
    m_keyConfig->setDefaults();
    m_variables.addQuote('\'');
    m_loader = std::make_unique<CScriptLoader>();
    m_lua = std::make_unique<CLua>(*this);
    // When runChunk returns true, the runner also returns true and puts the Lua message in the
    // error text; when it returns false, the error text is left as it is.
    m_loader->setLuaRunner([this](const std::string& script, std::string& error) {
        if (!m_lua->runChunk(script)) return false;
        error = m_lua->message();
        return true;
    });
    m_loader->setLog(
        [this](int level, const std::string& line) { log(level, "%s", fromUtf8(line).c_str()); });
    // Tags are registered once, here; execTag looks each element's name up in m_tags and falls
    // back to callMacro.
    registerTags();
}

CSolvane::~CSolvane() {
    m_loader->clear();
    // In tool log mode the buffer ends with EXIT once the loader has dropped its scripts.
    if (m_logMode == 2) m_toolBuffer += "EXIT";
}

void CSolvane::registerTags() {
    RegisterAllTags(m_tags);
}

// Returns true when the boot script fails to load. Inside a frame, the frame's watch is already
// running and is kept. Otherwise a watch begins here and is switched off again afterwards by
// setting next to UINT64_MAX.
bool CSolvane::reset(bool keep) {
    // Loading the boot script runs its Lua blocks: outside a frame the boot is watched like one.
    if (m_watch.inFrame) return resetState(keep);
    beginWatch();
    const bool failed = resetState(keep);
    m_watch.next = UINT64_MAX;
    return failed;
}

// Every mode, handler, caret and call level is cleared before the boot script is loaded, and
// loading it runs its Lua blocks. The encoding is given to the variables and to the loader first.
bool CSolvane::resetState(bool keep) {
    const CDynamicVariables& dv = m_context.settings;
    std::string boot = dv.getString("ini.Boot");
    m_encoding = m_context.encoding();
    m_variables.setMultibyte(m_encoding);
    m_loader->setMultibyte(m_encoding);

    showClickGlyph(false);
    setAutomode(false, false);
    switchLongPress(false);
    automode.allowed = false;
    skip.allowed = true;
    m_deferred.clear();
    ResetLayerTags(*this);
    m_macroFiles.assign(1, "macro.iet");
    alreadyReadTracking = true;

    // A fresh caret points at the boot script, and the call stack and the local-variable tables
    // are dropped with the old one.
    m_caret = CCaret{};
    m_caret.script = boot;
    m_callStack.clear();
    m_deferredHandlers.clear();
    m_variables.clearLocals();

    rclick = TRightClick{};
    requests = TRequests{};
    autosaveMode = 0;
    debugSkipTarget = 0;

    m_logMode = dv.getInt("ini.DebugMode");
    m_logLevel = dv.getInt("ini.DebugLevel");
    m_logFrameNumbers = dv.getBool("LogFrameNumbers");

    automode.stopByClick = true;
    automode.stopByStop = true;
    automode.syncSe.clear();
    // Without a cover image no key could take a shown cover away again.
    setAvoid(false);
    avoid.cover.clear();
    messageLayer.clear();
    keyPushHandlers.clear();
    keyDownHandlers.clear();
    cursorHideDelay = 0;
    lastMouseMove = 0;
    m_host.setCursorVisible(true);

    for (CScriptBlock& h : handlers)
        h = CScriptBlock{};
    for (std::string& n : luaHandlers)
        n.clear();

    // With keep set, the s. volumes and status variables from before stay; otherwise each volume
    // is set to 1000 and the status variables are published again.
    if (!keep) {
        m_variables.setInteger("s.bgmvol", 1000);
        m_variables.setInteger("s.sevol", 1000);
        m_variables.setInteger("s.videovol", 1000);
        m_variables.setInteger("s.automodewait", 1000);
        writeStatusVariables();
    }
    // load takes the name by reference and may change it. The caret takes the returned name only
    // on success; on failure true is returned and the caret keeps the boot name.
    std::string name = boot;
    if (m_loader->load(name)) return true;
    m_caret.script = name;
    return false;
}

void CSolvane::writeStatusVariables() {
    const CDynamicVariables& dv = m_context.settings;
    m_variables.setInteger("s.engineversion", ENGINE_VERSION);
    m_variables.setInteger("s.minimumsupportversion", MINIMUM_SUPPORT_VERSION);
    m_variables.setInteger("s.savedataversion", SAVE_DATA_VERSION);
    m_variables.setString("s.datapath", dv.getString("GameDataPath"));
    m_variables.setString("s.savepath", dv.getString("SaveDataPath"));
    m_variables.setString("s.copyright", COPYRIGHT);
    for (const char* name : {"s.status.automode", "s.status.commandskip", "s.status.controlskip",
                             "s.status.alreadyread", "s.status.avoid", "s.status.windowbutton"})
        m_variables.setInteger(name, 0);
    // Kept in step with s.status.alreadyread, just set to 0, so that nextElement writes that
    // variable again only when its value changes.
    m_alreadyRead.lastWritten = 0;
    m_variables.setString("s.builddate", BuildDate());
    m_variables.setString("s.windowsversion",
                          dv.has("ini.OsVersion") ? dv.getString("ini.OsVersion") : "10.0");
    // The window hands its touch input over before the reset; runs without one have no touch.
    const CMultiTouchBase* touch = m_lua->touch();
    // This is 1 only when Lua holds a touch device that reports itself available.
    m_variables.setInteger("s.windowstouch", touch && touch->available() ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// The frame

bool CSolvane::roleTriggered(int role) {
    // frameStep uses triggered roles for switches that toggle a mode, and roleDown for control
    // skip, which lasts only while its role is down.
    return m_keyConfig->isDecided(role);
}
bool CSolvane::roleDown(int role) {
    return m_keyConfig->isDown(role);
}

// inFrame stays set for the whole frame, so a reset called from inside keeps this watch instead of
// starting its own. Setting next to UINT64_MAX afterwards means nothing is watched between frames.
void CSolvane::onFrame(uint64_t now) {
    // A stopped run runs nothing more.
    if (m_stop != STOP_NONE) return;
    beginWatch();
    m_watch.inFrame = true;
    frameStep(now);
    m_watch.inFrame = false;
    m_watch.next = UINT64_MAX;
}

void CSolvane::frameStep(uint64_t now) {
    m_now = now;
    // m_frame is the number printed before each log line when LogFrameNumbers is on.
    ++m_frame;
    m_children.reap();
    m_context.tweens.UpdateAll(static_cast<int64_t>(now));
    // While a dialog is up, the input is not updated.
    if (m_caret.status != DIALOG) m_input.update(static_cast<int64_t>(now));
    if (m_stage) m_stage->Update();
    // In each frame, one indirect event of kind 0 and one of kind 1 may reach a layer handler;
    // onLayerEvent sets these flags.
    m_clickTaken = false;
    m_rolloverTaken = false;

    if (m_logMode == 2 && !m_toolBuffer.empty()) {
        // The tool channel arrives with the process-communication subsystem; until then the
        // buffer is only kept bounded.
        if (m_toolBuffer.size() > (1u << 20)) m_toolBuffer.clear();
    }

    // The deferred calls are swapped out before they run, so a call that one of them queues waits
    // for the next frame instead of running in this loop.
    std::vector<std::function<void()>> deferred;
    deferred.swap(m_deferred);
    for (auto& call : deferred)
        call();

    if (!luaHandlers[LUA_ENTER_FRAME].empty()) callLuaHandler(LUA_ENTER_FRAME, "[Lua] onEnterFrame %s: %s");
    // The enter-frame handler may stop the run; if it does, nothing else runs in this frame.
    if (m_stop != STOP_NONE) return;

    // lastMouseMove is 0 when the cursor is already hidden or has not moved. Otherwise the cursor
    // hides once cursorHideDelay has passed since the last move.
    if (cursorHideDelay && lastMouseMove && now - lastMouseMove >= cursorHideDelay) {
        m_host.setCursorVisible(false);
        lastMouseMove = 0;
    }

    const int automodeOff =
        automode.stopByClick ? CKeyConfig::ROLE_AUTOMODE_OFF_CLICK : CKeyConfig::ROLE_AUTOMODE_OFF;
    // Switching a mode by its role ends the frame here, so statusLoop does not run until the next
    // frame.
    if (automode.on && roleTriggered(automodeOff)) {
        setAutomode(false, false);
        return;
    }
    if (skip.command && roleTriggered(CKeyConfig::ROLE_COMMANDSKIP_OFF)) {
        skip.command = false;
        m_variables.setInteger("s.status.commandskip", 0);
        runHandlerSlot(ON_COMMANDSKIP_OUT);
        return;
    }
    // Control skip follows its role: it starts when the role goes down, if skipping is allowed,
    // and ends when the role is released. Neither case ends the frame.
    const bool controlDown = roleDown(CKeyConfig::ROLE_CONTROLSKIP);
    if (skip.control && !controlDown) {
        skip.control = false;
        m_variables.setInteger("s.status.controlskip", 0);
        runHandlerSlot(ON_CONTROLSKIP_OUT);
    } else if (!skip.control && controlDown && skip.allowed) {
        skip.control = true;
        m_variables.setInteger("s.status.controlskip", 1);
        runHandlerSlot(ON_CONTROLSKIP_IN);
    }
    // The avoid roles work only while a cover image is set.
    if (!avoid.cover.empty()) {
        if (avoid.on && roleTriggered(CKeyConfig::ROLE_AVOID_OFF)) {
            setAvoid(false);
            return;
        }
        if (!avoid.on && roleTriggered(CKeyConfig::ROLE_AVOID_ON)) {
            setAvoid(true);
            return;
        }
    }
    statusLoop();
}

bool CSolvane::callLuaHandler(LUA_HANDLER which, const char* errorFormat) {
    // The name is copied because the function may clear or replace its own slot while it runs.
    std::string name = luaHandlers[which];
    if (name.empty()) return false;
    // callFunction reports failure with true. The error is then logged and the slot is cleared, so
    // the failing function is not called again, and true is returned.
    if (m_lua->callFunction(name, {})) {
        log(1, errorFormat, name.c_str(), m_lua->message().c_str());
        luaHandlers[which].clear();
        return true;
    }
    return false;
}

const CScript* CSolvane::script(std::string_view name) const {
    // The pointer stays valid only while the loader keeps the script; statusLoop holds a shared
    // pointer to keep the running script alive.
    auto s = m_loader->find(std::string(name));
    return s.get();
}

// Returns false at the end of the script or when nothing is loaded. restart is set when a
// command-skip-out handler left the caret with no script; statusLoop answers that by looping again
// instead of popping a caret.
bool CSolvane::nextElement(CScriptBlock& out, bool& restart) {
    restart = false;
    // Queued elements, such as handler tags, run before the caret's position in its script moves
    // on.
    if (!m_caret.queue.empty()) {
        out = std::move(m_caret.queue.front());
        m_caret.queue.pop_front();
        return true;
    }
    if (m_caret.script.empty()) return false;
    // The script, its name and its already-read vector are cached, and are looked up again only
    // when the caret's script name changes; debugReload clears this cache.
    if (!m_current || m_currentName != m_caret.script) {
        m_current = m_loader->find(m_caret.script);
        m_currentName = m_caret.script;
        m_currentRead = &m_alreadyRead.read[m_caret.script];
    }
    // A position past the last block counts as the end of the script.
    if (!m_current || m_caret.position < 0 ||
        static_cast<size_t>(m_caret.position) >= m_current->blocks.size())
        return false;
    const CScriptBlock& block = m_current->blocks[static_cast<size_t>(m_caret.position)];
    // Elements named alreadyread do not mark themselves as read.
    if (alreadyReadTracking && block.name() != "alreadyread") {
        std::vector<bool>& read = *m_currentRead;
        const auto position = static_cast<size_t>(m_caret.position);
        // The vector grows to the size of the whole script at once. Example: position 5 in a
        // 10-block script, with an empty vector, gives a size of 10.
        if (read.size() <= position)
            read.resize(m_current->blocks.size() > position ? m_current->blocks.size() : position + 1);
        // This is the first time the element is read. Unless skip.unread is set, command skip ends
        // here.
        if (!read[position]) {
            read[position] = true;
            if (!skip.unread && skip.command) {
                skip.command = false;
                m_variables.setInteger("s.status.commandskip", 0);
                runHandlerSlot(ON_COMMANDSKIP_OUT);
                if (m_caret.script.empty()) {
                    restart = true;
                    return false;
                }
            }
            // lastWritten mirrors s.status.alreadyread, so the variable is written only when
            // reading passes from read elements to unread ones or back.
            if (m_alreadyRead.lastWritten == 1) {
                m_alreadyRead.lastWritten = 0;
                m_variables.setInteger("s.status.alreadyread", 0);
            }
        } else if (m_alreadyRead.lastWritten == 0) {
            m_alreadyRead.lastWritten = 1;
            m_variables.setInteger("s.status.alreadyread", 1);
        }
    }
    // A view of the script's bytes, which statusLoop keeps alive while the element runs; a handler
    // that keeps the element (or moves it away) gets a copy of its own.
    out.makeView(m_current->blocks[static_cast<size_t>(m_caret.position)]);
    // The caret moves past the element before the element runs, so a jump that the element makes
    // is not undone afterwards.
    ++m_caret.position;
    return true;
}

void CSolvane::statusLoop() {
    bool yield = false;
    // The script the running element views: a handler may reload scripts or move the caret to
    // another one, and the element must stay readable until it returns.
    std::shared_ptr<const CScript> pinned;
    // A debug skip ignores yields; a bound on the rounds keeps a skip that can never reach its
    // target (a stop status that no event ends) from holding the frame forever.
    for (uint64_t rounds = 0;; ++rounds) {
        // Once yield is set, the loop returns on its next round. During a debug skip it keeps
        // going instead, until the skip ends or ten million rounds have passed.
        if (yield && (debugSkipTarget == 0 || rounds > 10'000'000)) return;
        switch (m_caret.status) {
            case RUNNING: {
                CScriptBlock block;
                bool restart = false;
                if (!nextElement(block, restart)) {
                    if (restart) continue;
                    // popCaret returns false when it resumed a caller, and that caller's script
                    // continues. true means the call stack was empty, so the run has reached its
                    // end.
                    if (!popCaret()) continue;
                    // A replay keeps its status. Otherwise the old status becomes previous and the
                    // status is set to EXITING directly, not through setStatus, before the global
                    // data is saved with force.
                    if (m_caret.status != REPLAY) {
                        m_caret.previous = m_caret.status;
                        m_caret.status = EXITING;
                        switchLongPress(false);
                        (void)saveData("", true);
                    }
                    return;
                }
                if (pinned != m_current) pinned = m_current;
                // The clock is read only once every WATCH_EVERY elements. A true result means the
                // run was stopped, so nothing more runs.
                if (m_elementsRun >= m_watch.atElement && watchElement(block)) return;
                // The outer element is kept and restored because execTag can run elements inside
                // this one, through Lua or through handlers.
                const CScriptBlock* outer = m_watch.element;
                m_watch.element = &block;
                execTag(false, block);
                m_watch.element = outer;
                if (m_caret.status == EXITING || m_stop != STOP_NONE) return;
                // If the element leaves any status other than RUNNING, this frame's run ends at
                // the next round.
                if (m_caret.status != RUNNING) yield = true;
                continue;
            }
            case CLICK_WAIT:
            case STOPPED:
            case WAITING: {
                STEP step = stepWaiting();
                if (step == STEP::RETURN) return;
                if (step == STEP::YIELD) yield = true;
                continue;
            }
            case TRANSITION:
                // An advance or a skip cuts the transition at once and goes back to the previous
                // status. In either case the frame ends.
                if (roleTriggered(CKeyConfig::ROLE_ADVANCE) || isSkipping()) {
                    CutLayerTransition(*this);
                    restoreStatus();
                    m_variables.setInteger("s.clickskip", 1);
                }
                yield = true;
                continue;
            case HIDDEN:
                if (roleTriggered(CKeyConfig::ROLE_SHOW)) showAfterHiding();
                yield = true;
                continue;
            case BACKLOG:
                if (roleTriggered(CKeyConfig::ROLE_BACKLOG_CLOSE)) restoreStatus();
                yield = true;
                continue;
            case VIDEO:
            case HTTP:
                // Nothing plays or downloads yet: the status has nothing to wait for.
                restoreStatus();
                yield = true;
                continue;
            case EXITING:
                return;
            default:  // DIALOG, REPLAY and values only Lua can set
                yield = true;
                continue;
        }
    }
}

// Returns REPEAT after switching to RUNNING, YIELD to end the frame, or RETURN to leave statusLoop
// at once.
CSolvane::STEP CSolvane::stepWaiting() {
    // During a debug skip, the skip ends once the caret reaches the target position or the script
    // stops. A WAITING status is cut short, so timed waits do not hold the skip.
    if (debugSkipTarget != 0) {
        if (m_caret.position >= debugSkipTarget || m_caret.status == STOPPED) {
            endDebugSkip();
            return STEP::RETURN;
        }
        if (m_caret.status == WAITING) {
            setStatus(RUNNING);
            return STEP::REPEAT;
        }
    }
    // A WAITING status handles no keys or events; every other waiting status may be left through
    // testWaitEvents.
    if (m_caret.status != WAITING) {
        STEP events = STEP::YIELD;
        if (testWaitEvents(events)) return events;
    }
    if (m_caret.status == CLICK_WAIT) {
        // The first advance while text is still appearing shows it all, and the next one continues
        // the script. s.clickskip becomes 1 when text was cut short, or when all was shown but
        // another wait was on.
        if (roleTriggered(CKeyConfig::ROLE_ADVANCE) || isSkipping()) {
            if (messageAllShown()) {
                if (m_caret.anyWait()) m_variables.setInteger("s.clickskip", 1);
                setStatus(RUNNING);
                return STEP::REPEAT;
            }
            messageShowAll();
            m_variables.setInteger("s.clickskip", 1);
        }
        // The click glyph appears only when the text is complete and no other wait holds the
        // caret. Under automode the deadline is set at that point, once.
        if (!m_caret.anyWait() && messageAllShown()) {
            showClickGlyph(true);
            if (automode.on && m_caret.deadline == 0) {
                int32_t wait = m_variables.getInteger("s.automodewait");
                // Example: at now 5000 with s.automodewait 1000, the deadline is 6000 and passes
                // at the first frame after 6000. A negative wait counts as 0.
                m_caret.deadline = m_now + static_cast<uint64_t>(wait < 0 ? 0 : wait);
                // A deadline of 0 means that none is set, so a deadline that works out to 0
                // becomes 1.
                if (m_caret.deadline == 0) m_caret.deadline = 1;
            }
        }
    }
    // The deadline must be passed, not just reached.
    if (m_caret.deadline != 0 && m_now > m_caret.deadline) {
        // Sound effects named by "syncse" hold automode until they end; no sound plays yet.
        setStatus(RUNNING);
        return STEP::REPEAT;
    }
    // Only one of these waits is tested, in this order.
    if (m_caret.textWait) {
        if (messageAllShown()) {
            setStatus(RUNNING);
            return STEP::REPEAT;
        }
    } else if (m_caret.textEffectsWait) {
        if (messageEffectsDone()) {
            setStatus(RUNNING);
            return STEP::REPEAT;
        }
    } else if (m_caret.soundWait) {
        // No sound effect can be playing until sound exists, so the wait is over.
        setStatus(RUNNING);
        return STEP::REPEAT;
    } else if (m_caret.layerWait) {
        // Only a layer playing a video keeps this wait, and no layer plays one in this build.
        setStatus(RUNNING);
        return STEP::REPEAT;
    }
    return STEP::YIELD;
}

// Tests key handlers, screen direction, the right-click script, hide, backlog, automode and
// command skip, in that order. The first test that acts sets result and returns true; F5 reloads
// only when none of them acted.
bool CSolvane::testWaitEvents(STEP& result) {
    for (auto& [code, handler] : keyPushHandlers) {
        // runHandler returns false when the handler took over the caret, and the frame then ends
        // at once.
        if (m_input.isDecided(code) && !runHandler(handler)) {
            result = STEP::RETURN;
            return true;
        }
    }
    for (auto& [code, handler] : keyDownHandlers) {
        if (m_input.isDown(code) && !runHandler(handler)) {
            result = STEP::RETURN;
            return true;
        }
    }
    // The new and old directions are published before the handler runs. previousScreenDirection is
    // updated, so each change fires only once.
    if (screenDirection != previousScreenDirection) {
        m_variables.setInteger("s.status.screendirection", screenDirection);
        m_variables.setInteger("s.status.screendirectionprevious", previousScreenDirection);
        previousScreenDirection = screenDirection;
        if (!runHandler(handlers[ON_DIRECTION_CHANGE])) {
            result = STEP::REPEAT;
            return true;
        }
    }
    if (rclick.active) {
        if (roleTriggered(CKeyConfig::ROLE_RCLICK_CLOSE) || rclick.request) {
            rclick.request = false;
            // Pops each caret that the right-click script called, and each pop lowers
            // rclick.depth. The loop also stops when popCaret finds the stack empty. Then the
            // caret jumps to the label "leave" in the right-click script.
            while (rclick.depth != 0 && !popCaret()) {
            }
            (void)jumpTo("leave", rclick.script);
            result = STEP::REPEAT;
            return true;
        }
    } else if ((rclick.enabled && roleTriggered(CKeyConfig::ROLE_RCLICK_OPEN)) || rclick.request) {
        rclick.request = false;
        // The right-click script is called unless the caret is already in it. Depth 0 marks the
        // right-click script itself, so popCaret ends the right-click state when it returns from
        // there.
        if (m_caret.script != rclick.script && !callTo(rclick.script, "")) {
            rclick.active = true;
            rclick.depth = 0;
        }
        result = STEP::REPEAT;
        return true;
    }
    if (!rclick.active) {
        // Hide and backlog are offered only outside the right-click script.
        if ((requests.hideEnabled && roleTriggered(CKeyConfig::ROLE_HIDE)) || requests.hide) {
            requests.hide = false;
            setStatus(HIDDEN);
            // Before the press that ends hiding can reach a layer.
            SuspendLayerDrags(*this, true);
            result = STEP::YIELD;
            return true;
        }
        if ((requests.backlogEnabled && roleTriggered(CKeyConfig::ROLE_BACKLOG_OPEN)) || requests.backlog) {
            // The backlog arrives with the text subsystem: until then it refuses to open.
            requests.backlog = false;
            result = STEP::YIELD;
            return true;
        }
    }
    if (roleTriggered(CKeyConfig::ROLE_AUTOMODE_ON)) {
        setAutomode(true, false);
        result = STEP::YIELD;
        return true;
    }
    if (roleTriggered(CKeyConfig::ROLE_COMMANDSKIP_ON)) {
        setCommandSkip(true, false);
        result = STEP::YIELD;
        return true;
    }
    // In any log mode, F5 reloads the scripts.
    if (m_logMode != 0 && m_input.isDecided(CInput::CODE_F5)) debugReload();
    return false;
}

void CSolvane::endDebugSkip() {
    // debugSkipTarget is cleared first, so isSkipping is already false while the Lua handler runs.
    debugSkipTarget = 0;
    // Rebuilding the display from the state reached needs saved games; the handler still runs.
    callLuaHandler(LUA_DEBUGSKIP_OUT, "[Lua] luaOnDebugSkipOut %s: %s");
}

void CSolvane::debugReload() {
    // Dropping the cached script below makes nextElement look up the reloaded one.
    m_loader->clear();
    m_current.reset();
    m_currentName.clear();
    m_currentRead = nullptr;
    // Each caller's script is reloaded as well, so returning from a call lands in loaded text; a
    // failed load is ignored.
    for (CCaret& c : m_callStack) {
        std::string name = c.script;
        if (!name.empty()) (void)m_loader->load(name);
    }
    std::string name = m_caret.script;
    if (!name.empty()) (void)m_loader->load(name);
    // Positions stay numeric: an edited script may have moved the elements under the carets.
    m_host.showMessage("デバッグ",
                       "読み込み済みのスクリプトを全て破棄し、\n現在のスクリプトを再読み込みしました。\n"
                       "スクリプトを編集した場合は、\n実行位置がずれることによって、\n"
                       "異常な動作になることがあります。");
}

// ---------------------------------------------------------------------------------------------
// Status

void CSolvane::setLongPress(int32_t status) {
    // A long press clicks code 143, which starts automode by default: it is only read while a
    // click is awaited and automode may start.
    switchLongPress(automode.allowed && status == CLICK_WAIT);
}

void CSolvane::switchLongPress(bool on) {
    // The window hands its touch input to Lua, whose touch methods read it as well; runs without
    // a window have none.
    if (CMultiTouchBase* touch = m_lua->touch()) touch->setLongPress(on ? 1 : 0);
}

// A REPLAY status is never left through here. previous keeps the old status for restoreStatus.
void CSolvane::setStatus(int32_t s) {
    if (m_caret.status == REPLAY) return;
    m_caret.previous = m_caret.status;
    m_caret.status = s;
    setLongPress(s);
    switch (s) {
        case RUNNING:
            // The click-wait-out Lua handler runs only when leaving CLICK_WAIT for RUNNING.
            if (m_caret.previous == CLICK_WAIT)
                callLuaHandler(LUA_CLICKWAIT_OUT, "[Lua] onClickWaitOut %s: %s");
            m_caret.deadline = 0;
            // Entering RUNNING ends every wait and the deadline at once.
            m_caret.timeWait = m_caret.textWait = m_caret.textEffectsWait = m_caret.soundWait = false;
            m_caret.layerWait = false;
            showClickGlyph(false);
            break;
        case CLICK_WAIT:
            callLuaHandler(LUA_CLICKWAIT_IN, "[Lua] onClickWaitIn %s: %s");
            // No save is tried while skipping. An autosaveMode of 2 writes autosave.dat; any other
            // mode saves only changed global data.
            if (!isSkipping()) (void)saveData(autosaveMode == 2 ? "autosave.dat" : "", false);
            break;
        case STOPPED:
            if (!isSkipping()) (void)saveData(autosaveMode == 2 ? "autosave.dat" : "", false);
            break;
        case HIDDEN:
            runHandlerSlot(ON_HIDE_IN);
            break;
        case BACKLOG:
            runHandlerSlot(ON_BACKLOG_IN);
            break;
        case EXITING:
            (void)saveData("", true);
            break;
        default:
            break;
    }
}

void CSolvane::showAfterHiding() {
    restoreStatus();
    // Layer drags resume only after the status is back, the reverse of the order used when hiding.
    SuspendLayerDrags(*this, false);
}

// Unlike setStatus, this runs no Lua handler, saves nothing and leaves previous as it is, so two
// restores in a row land on the same status.
void CSolvane::restoreStatus() {
    const int32_t left = m_caret.status;
    m_caret.status = m_caret.previous;
    setLongPress(m_caret.status);
    // Layer handlers that were queued while the status held them back run now. The queue is
    // swapped out first, so a handler queued again goes to a fresh queue.
    std::deque<CScriptBlock> pending;
    pending.swap(m_deferredHandlers);
    for (const CScriptBlock& h : pending)
        runHandler(h);
    // The leave handlers run after the deferred ones.
    if (left == HIDDEN) runHandlerSlot(ON_HIDE_OUT);
    if (left == BACKLOG) runHandlerSlot(ON_BACKLOG_OUT);
}

bool CSolvane::saveData(const std::string& file, bool force) {
    // Without a slot to write and without a changed "g." variable a save has nothing to do.
    if (file.empty() && !force && !m_variables.globalChanged()) return false;
    // This build writes no save files. The global-changed flag stays set, so the global data
    // is still due when saving can be done.
    log(2, "saving is not available yet: %s was not written",
        file.empty() ? "the global data" : ("\"" + file + "\"").c_str());
    // Returns false when there was nothing to save, and true otherwise.
    return true;
}

// ---------------------------------------------------------------------------------------------
// Stopping

void CSolvane::SetElementBudget(uint64_t elements) {
    // A budget of 0 means no limit. Example: with 500 elements already run, a budget of 400 stops
    // the run at once.
    m_elementLimit = elements == 0 ? UINT64_MAX : elements;
    // The elements that ran before count: a budget already spent stops the run before the next one.
    if (m_elementsRun >= m_elementLimit) stop(STOP_BUDGET);
}

CSolvane::TWatchLimits CSolvane::WatchLimitsFrom(const CDynamicVariables& settings) {
    const TWatchLimits defaults;
    TWatchLimits limits;
    // The defaults are kept in microseconds and are passed to SecondsSetting in seconds: 2,000,000
    // becomes 2.0.
    limits.warn =
        Watchdog::SecondsSetting(settings, "solvane.ScriptWarnSeconds", double(defaults.warn) / 1e6);
    limits.limit =
        Watchdog::SecondsSetting(settings, "solvane.ScriptLimitSeconds", double(defaults.limit) / 1e6);
    limits.poll =
        Watchdog::SecondsSetting(settings, "solvane.ScriptPollSeconds", double(defaults.poll) / 1e6);
    return limits;
}

void CSolvane::setWatchLimits(const TWatchLimits& limits) {
    m_watch.limits = limits;
    // Setting next back to the start lets watchAct work out the next times from the new limits
    // when it next runs.
    if (m_watch.next != UINT64_MAX) {
        // Under way: the new times count from the same start.
        m_watch.next = m_watch.start;
    }
}

void CSolvane::beginWatch() {
    m_watch.start = Watchdog::NowMicros();
    m_watch.warned = false;
    const TWatchLimits& l = m_watch.limits;
    // A headless run first checks at the earlier of the warn and limit times, because there the
    // limit ends the run even before any warning.
    m_watch.next = Watchdog::After(m_watch.start, m_settings.headless ? std::min(l.warn, l.limit) : l.warn);
    m_watch.atElement = m_elementsRun + WATCH_EVERY;
}

void CSolvane::watchRestart() {
    // Only a watch that is already running is restarted; between frames, nothing starts.
    if (m_watch.next != UINT64_MAX) beginWatch();
}

bool CSolvane::watchElement(const CScriptBlock& next) {
    // The next element count at which to read the clock is set first, so a check that is not yet
    // due costs nothing more until then.
    m_watch.atElement = m_elementsRun + WATCH_EVERY;
    const uint64_t now = Watchdog::NowMicros();
    if (!watchDue(now)) return false;
    const CScriptBlock* outer = m_watch.element;
    // Reports name the element about to run, not the one that ran last.
    m_watch.element = &next;
    const bool stopNow = watchAct(now, nullptr);
    m_watch.element = outer;
    return stopNow;
}

bool CSolvane::watchAct(uint64_t now, const char* luaWhere, uint64_t luaDeadline) {
    if (m_stop != STOP_NONE) return true;
    const TWatchLimits& l = m_watch.limits;
    // ran is 0 when the clock reads earlier than the start.
    const uint64_t ran = now > m_watch.start ? now - m_watch.start : 0;
    const bool headless = m_settings.headless;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", static_cast<double>(ran) / 1e6);
    // The warning is logged once per watch, and it starts the window-close polls at once.
    if (!m_watch.warned && ran >= l.warn) {
        m_watch.warned = true;
        m_watch.nextPoll = now;
        watchLog(2, std::string("script has run for ") + seconds +
                        " in one frame without waiting: " + watchWhere(m_watch.element, luaWhere));
    }
    // Lua code whose own deadline is no later than the start plus twice the limit is left to stop
    // itself. Example: with a 10 s limit, a Lua deadline 15 s after the start qualifies.
    const bool luaStopsItself =
        luaWhere && luaDeadline <= Watchdog::After(m_watch.start, Watchdog::After(l.limit, l.limit));
    // Only a headless run is ended for running too long; a windowed run only checks whether its
    // window was asked to close.
    if (headless && ran >= l.limit && !luaStopsItself) {
        m_stopText = std::string("script ran for ") + seconds +
                     " in one frame without waiting: " + watchWhere(m_watch.element, luaWhere);
        watchLog(1, m_stopText + "; the run ends");
        stop(STOP_RUNAWAY);
        return true;
    }
    // After the warning, polls happen at most once every l.poll.
    if (!headless && m_watch.warned && now >= m_watch.nextPoll) {
        m_watch.nextPoll = Watchdog::After(now, l.poll);
        if (m_host.closeRequested()) {
            watchLog(2, std::string("the window was closed while script ran: ") +
                            watchWhere(m_watch.element, luaWhere));
            stop(STOP_CLOSE);
            return true;
        }
    }
    // The next check comes at the warn time until a warning has been given. A headless run also
    // checks at the limit time, and a warned windowed run at its next poll. Example: warned,
    // windowed, with a 0.5 s poll, the next check is now plus 0.5 s.
    uint64_t next = m_watch.warned ? UINT64_MAX : Watchdog::After(m_watch.start, l.warn);
    if (headless)
        next = std::min(next, Watchdog::After(m_watch.start, l.limit));
    else if (m_watch.warned)
        next = std::min(next, m_watch.nextPoll);
    m_watch.next = next;
    return false;
}

std::string CSolvane::watchWhere(const CScriptBlock* element, const char* luaWhere) const {
    // Long elements are cut: the line is about where, not what.
    constexpr size_t MAX_FORM = 200;
    std::string where;
    if (element) {
        where = linePrefix(*element);
        std::string form = shownForm(*element);
        // Example: a 300-byte form is cut to at most 200 bytes, on a character boundary, and "..."
        // is added.
        if (form.size() > MAX_FORM) form = form.substr(0, CutLength(m_encoding, form, MAX_FORM)) + "...";
        where += form;
    }
    if (luaWhere && *luaWhere) {
        if (!where.empty()) where += ", in ";
        where += "Lua ";
        where += luaWhere;
    }
    return where.empty() ? std::string("(the engine's own calls)") : where;
}

void CSolvane::watchLog(int level, const std::string& text) {
    // Lines are written directly, so the Lua log filter is not called for them.
    if (m_logMode == 0 || level > m_logLevel) return;
    writeLogLine(indent() + text + "\n");
}

void CSolvane::stop(STOP_REASON reason) {
    // The first reason is kept, and any later stop is ignored.
    if (m_stop != STOP_NONE) return;
    m_stop = reason;
    if (reason == STOP_BUDGET)
        log(2, "the element budget (%llu elements) is spent: the run ends",
            static_cast<unsigned long long>(m_elementLimit));
}

// ---------------------------------------------------------------------------------------------
// Handlers and caret moves

void CSolvane::runHandlerSlot(HANDLER_SLOT slot) {
    runHandler(handlers[slot]);
}

bool CSolvane::runHandler(const CScriptBlock& block) {
    // A block with an empty name is an empty slot: nothing runs and true is returned, as on
    // failure.
    if (block.name().empty()) return true;
    // The caret may be replaced below: the element is read from a copy.
    const CScriptBlock handler = block;
    const bool hasFile = handler.has("file");
    const bool hasLabel = handler.has("label");
    const bool hasHandler = handler.has("handler");
    // With file or label, the handler is a call only when call is present and not "0"; otherwise
    // it is a jump. Without either, a handler attribute alone makes it a call. Examples: label=x
    // jumps, label=x call=1 calls, handler=foo calls.
    const bool calls = (hasFile || hasLabel) ? handler.has("call") && handler.get("call") != "0" : hasHandler;
    if (calls && callDepthReached()) {
        // A handler that runs as a call needs one more level; a key or layer event that keeps
        // firing at the limit must say why nothing happens.
        tags::Report(*this, handler, tags::kCallTooDeep);
        return true;
    }
    if (!hasFile && !hasLabel) {
        if (hasHandler) {
            // A handler-only event calls an empty caret whose queue holds the handler tag. Once
            // that tag has run, the empty script ends and popCaret resumes the caller.
            m_callStack.push_back(m_caret);
            m_caret = CCaret{};
            if (rclick.active) ++rclick.depth;
            // The pop at the handler's return expects a local table, as for any call.
            (void)m_variables.pushLocal();
        }
    } else if (calls) {
        // A failed call or jump returns true and queues no handler tag.
        if (callTo(handler.get("file"), handler.get("label"))) return true;
    } else {
        if (jumpTo(handler.get("label"), handler.get("file"))) return true;
    }
    if (hasHandler) {
        // The queued tag keeps all of the handler's attributes and takes its name from the handler
        // attribute.
        CScriptBlock tag(handler);
        tag.setName(handler.get("handler"));
        m_caret.queue.push_back(std::move(tag));
    }
    // false tells the caller that the handler took the caret.
    return false;
}

// Returns true, with the caret untouched, when the script cannot be loaded or found or the label
// is missing. An empty script name means the current script, and an empty label means its first
// element.
bool CSolvane::jumpTo(std::string_view label, std::string_view scriptName) {
    std::string name(scriptName.empty() ? std::string_view(m_caret.script) : scriptName);
    if (m_loader->load(name)) return true;
    auto target = m_loader->find(name);
    if (!target) return true;
    int32_t position = 0;
    if (!label.empty()) {
        auto it = target->labels.find(std::string(label));
        if (it == target->labels.end()) return true;
        position = it->second;
    }
    // The old caret, with its queue and its waits, is replaced as a whole.
    m_caret = CCaret{};
    m_caret.script = name;
    m_caret.position = position;
    showClickGlyph(false);
    return false;
}

bool CSolvane::callTo(std::string_view scriptName, std::string_view label) {
    if (callDepthReached()) return true;
    // The caller is pushed first and popped again if the jump fails, so a failed call leaves the
    // stack as it was.
    m_callStack.push_back(m_caret);
    if (jumpTo(label, scriptName)) {
        m_callStack.pop_back();
        return true;
    }
    // Calls made inside the right-click script raise rclick.depth, and popCaret counts it back
    // down.
    if (rclick.active) ++rclick.depth;
    (void)m_variables.pushLocal();
    return false;
}

// Returns true only when there is no caller to return to.
bool CSolvane::popCaret() {
    if (m_callStack.empty()) return true;
    m_caret = std::move(m_callStack.back());
    m_callStack.pop_back();
    setLongPress(m_caret.status);
    // At depth 0 the caret is leaving the right-click script itself. That ends the right-click
    // state and saves changed global data.
    if (rclick.active) {
        if (rclick.depth != 0) {
            --rclick.depth;
        } else {
            rclick.active = false;
            (void)saveData("", false);
        }
    }
    m_variables.popLocal();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Elements

void CSolvane::execTag(bool replay, CScriptBlock& block) {
    // Nameless blocks do nothing and are not counted.
    if (block.name().empty()) return;
    // Counted here, so that elements that Lua or handlers start count as well. Once the budget
    // is spent no element runs any more.
    if (m_elementsRun >= m_elementLimit) {
        stop(STOP_BUDGET);
        return;
    }
    ++m_elementsRun;

    // Only blocks with a `$` value are rebuilt. The count tells trace how many m_expansions
    // entries belong to this block.
    const size_t expansions = block.hasDollarValue() ? expandDollars(block) : 0;
    // Taken after the expansion: setting an attribute rebuilds the block's storage. The filter
    // below gets the block read-only, so the view stays good up to the handler.
    const std::string_view name = block.name();

    // Tracing needs log level 3 and leaves out replays and hidden tags.
    if (m_logMode != 0 && !replay && !IsHidden(name) && m_logLevel >= 3) trace(block, expansions);

    // The Lua tag filter sees only elements that are not replays and whose line is not negative. A
    // filter that fails is logged and the element still runs; a filter that consumes the element
    // ends it here.
    if (!replay && block.line() >= 0 && m_lua->hasTagFilter()) {
        bool consumed = false;
        if (m_lua->callTagFilter(block, consumed)) {
            log(1, "[Lua] TagFilter %s: %s", std::string(name).c_str(), m_lua->message().c_str());
        } else if (consumed) {
            return;
        }
    }

    // A registered tag handler takes the element; any other name is run as a macro.
    if (CTagTable::HANDLER handler = m_tags.find(name)) {
        handler(*this, block, replay);
    } else {
        callMacro(block);
    }
}

// `$` expansion: k leading dollars evaluate the rest k times. Every value is evaluated before the
// element changes, then all are written in one rebuild.
size_t CSolvane::expandDollars(CScriptBlock& block) {
    size_t count = 0;
    // m_expansions only grows: its entries are reused from element to element, and count says how
    // many hold this block.
    m_expandedValues.clear();
    for (const auto& attribute : block) {
        // Every value is copied in order, expanded or not, so the list lines up with the
        // attributes. Example: a, $x and c give three entries, and the one expansion records index
        // 1.
        m_expandedValues.push_back(attribute.value);
        if (attribute.value.empty() || attribute.value[0] != '$') continue;
        if (count == m_expansions.size()) m_expansions.emplace_back();
        TExpansion& e = m_expansions[count++];
        e.key.assign(attribute.key);
        e.written.assign(attribute.value);
        e.value = ExpandDollar(m_variables, attribute.value);
        e.index = m_expandedValues.size() - 1;
    }
    // Pointed at only now: the expansion list may have grown above.
    for (size_t i = 0; i < count; ++i)
        m_expandedValues[m_expansions[i].index] = m_expansions[i].value;
    // One call writes all the values back.
    block.replaceValues(m_expandedValues.data(), m_expandedValues.size());
    return count;
}

// Each attribute is printed as written. An expanded one is followed by its value in parentheses,
// such as x="$n"(5). Secret values show as ***.
void CSolvane::trace(const CScriptBlock& block, size_t expansions) {
    const std::string_view name = block.name();
    std::string text;
    for (const auto& attribute : block) {
        if (IsHidden(attribute.key)) continue;
        const bool secret = IsSecret(name, attribute.key);
        std::string_view written = attribute.value;
        bool wasExpanded = false;
        for (size_t i = 0; i < expansions; ++i) {
            if (m_expansions[i].key == attribute.key) {
                written = m_expansions[i].written;
                wasExpanded = true;
                break;
            }
        }
        text += ' ';
        text += attribute.key;
        text += "=\"";
        text += secret ? std::string_view("***") : written;
        text += '"';
        if (wasExpanded) {
            text += '(';
            text += secret ? std::string_view("***") : attribute.value;
            text += ')';
        }
    }
    const std::string tag(name);
    // A positive line belongs to the caret's script. A negative line that has a source is printed
    // as that source with the line negated, so -12 shows as (12). Otherwise only the tag is shown.
    if (block.line() > 0) {
        log(3, "%s(%d): [%s%s]", m_caret.script.c_str(), block.line(), tag.c_str(), text.c_str());
    } else if (block.line() < 0 && !block.source().empty()) {
        log(3, "%s(%d): [%s%s]", block.source().c_str(), -block.line(), tag.c_str(), text.c_str());
    } else {
        log(3, "[%s%s]", tag.c_str(), text.c_str());
    }
}

// ---------------------------------------------------------------------------------------------
// Modes

bool CSolvane::isSkipping() const {
    // A debug skip counts as skipping even when skips are not allowed.
    return (skip.allowed && (skip.command || skip.control)) || debugSkipTarget != 0;
}

void CSolvane::setAutomode(bool on, bool force) {
    // Nothing happens when the mode is already as asked. Switching on needs automode.allowed or
    // force; switching off always goes through.
    if (on == automode.on || !(!on || force || automode.allowed)) return;
    automode.on = on;
    if (on) {
        m_variables.setInteger("s.status.automode", 1);
        runHandlerSlot(ON_AUTOMODE_IN);
    } else {
        m_variables.setInteger("s.status.automode", 0);
        // A deadline that automode set is dropped, but not one that a wait depends on.
        if (!m_caret.anyWait()) m_caret.deadline = 0;
        runHandlerSlot(ON_AUTOMODE_OUT);
    }
}

void CSolvane::setCommandSkip(bool on, bool force) {
    // Same rule as setAutomode, with skip.allowed in place of automode.allowed.
    if (on == skip.command || !(!on || force || skip.allowed)) return;
    skip.command = on;
    m_variables.setInteger("s.status.commandskip", on ? 1 : 0);
    runHandlerSlot(on ? ON_COMMANDSKIP_IN : ON_COMMANDSKIP_OUT);
}

void CSolvane::setControlSkip(bool on) {
    if (on == skip.control || !(!on || skip.allowed)) return;
    skip.control = on;
    m_variables.setInteger("s.status.controlskip", on ? 1 : 0);
    runHandlerSlot(on ? ON_CONTROLSKIP_IN : ON_CONTROLSKIP_OUT);
}

void CSolvane::setSkipAllowed(bool on) {
    // The skips are switched off before allowed is cleared, so their out handlers still run.
    if (!on) {
        setCommandSkip(false, false);
        setControlSkip(false);
    }
    skip.allowed = on;
}

void CSolvane::setAvoid(bool on) {
    if (on == avoid.on) return;
    avoid.on = on;
    ShowCover(*this, on);
    // The sound managers are muted here once sound exists.
    m_variables.setInteger("s.status.avoid", on ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Events

void CSolvane::onLayerEvent(int kind, bool direct, const CScriptBlock& handler) {
    // While avoiding, no layer handler runs.
    if (avoid.on) return;
    // Indirect events of kind 0 or 1 pass only once per frame; direct events always pass.
    if (!direct) {
        if (kind == 0) {
            if (m_clickTaken) return;
            m_clickTaken = true;
        } else if (kind == 1) {
            if (m_rolloverTaken) return;
            m_rolloverTaken = true;
        }
    }
    // In the four script statuses the handler runs at once; in any other status it waits for
    // restoreStatus.
    const int32_t s = m_caret.status;
    if (s == RUNNING || s == CLICK_WAIT || s == STOPPED || s == WAITING)
        runHandler(handler);
    else
        m_deferredHandlers.push_back(handler);
}

void CSolvane::onMouseMove() {
    // Does nothing unless cursor hiding is on.
    if (cursorHideDelay == 0) return;
    if (lastMouseMove == 0) m_host.setCursorVisible(true);
    // A lastMouseMove of 0 means no pending move, so a time of 0 is stored as 1.
    lastMouseMove = now() == 0 ? 1 : now();
}

bool CSolvane::onWindowButton(int which) {
    // Returns false when no handler is set; true tells the caller that the button was taken.
    if (handlers[ON_WINDOW_BUTTON].name().empty()) return false;
    // While avoiding, a windowButton of 0 swallows the button and 1 passes it on. A value of 2
    // ends avoiding and handles the button; any other value handles it without ending avoiding.
    if (avoid.on) {
        if (avoid.windowButton == 0) return true;
        if (avoid.windowButton == 1) return false;
        if (avoid.windowButton == 2) setAvoid(false);
    }
    // A status such as hiding, a transition or the backlog is left first, so the handler runs in
    // the status underneath.
    switch (m_caret.status) {
        case HIDDEN:
            showAfterHiding();
            break;
        case TRANSITION:
            // The handler's script must not run under a fade that is still going.
            CutLayerTransition(*this);
            restoreStatus();
            break;
        case BACKLOG:
        case VIDEO:
        case HTTP:
        case DIALOG:
            restoreStatus();
            break;
        default:
            break;
    }
    // The handler reads which button was pressed from s.status.windowbutton.
    m_variables.setInteger("s.status.windowbutton", which);
    return !runHandler(handlers[ON_WINDOW_BUTTON]);
}

// ---------------------------------------------------------------------------------------------
// The log

std::string CSolvane::fromUtf8(std::string_view text) const {
    if (m_encoding == MULTIBYTE::UTF_8) return std::string(text);
    // A line that is not UTF-8 already holds the game's own bytes.
    std::string out;
    // Utf8ToSjis reports failure with true; the text is then logged as it came.
    if (TextEncoding::Utf8ToSjis(text, out)) return std::string(text);
    return out;
}

std::string CSolvane::toUtf8(std::string_view text) const {
    if (m_encoding == MULTIBYTE::UTF_8) return std::string(text);
    return TextEncoding::SjisToUtf8Lossy(text);
}

void CSolvane::log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(level, format, args);
    va_end(args);
}

void CSolvane::vlog(int level, const char* format, va_list args) {
    // Nothing is formatted when logging is off or the level is above the one set.
    if (m_logMode == 0 || level > m_logLevel) return;
    char buffer[LOG_BUFFER];
    std::vsnprintf(buffer, sizeof buffer, format, args);  // longer text is cut
    std::string line = indent();
    line += buffer;
    line += '\n';
    // The Lua log filter sees the full indented line and may consume it.
    if (m_lua->hasLogFilter() && !m_inLogFilter) {
        // A line the filter logs itself must not call the filter again.
        m_inLogFilter = true;
        bool consumed = false;
        const bool failed = m_lua->callLogFilter(line, consumed);
        m_inLogFilter = false;
        if (failed) {
            // The report goes past the filter: where the filter cannot be called (at the nesting
            // limit) it would fail on its own report again, without end.
            m_inLogFilter = true;
            log(1, "[Lua] LogFilter: %s", m_lua->message().c_str());
            m_inLogFilter = false;
        } else if (consumed) {
            return;
        }
    }
    writeLogLine(line);
}

std::string CSolvane::Indent(size_t depth) {
    // Example: depth 3 within the limit gives 6 spaces. Past the limit the indent stays at its
    // widest and names the depth, as in "[depth 40] ".
    if (depth <= MAX_INDENT_LEVELS) return std::string(depth * 2, ' ');
    return std::string(MAX_INDENT_LEVELS * 2, ' ') + "[depth " + std::to_string(depth) + "] ";
}

void CSolvane::tagError(int level, const CScriptBlock& block, const char* format, ...) {
    // The check comes before formatting, so messages that would not be logged cost nothing.
    if (m_logMode == 0 || level > m_logLevel) return;
    char message[LOG_BUFFER];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    // The line prefix comes first, then the element with its secrets masked, then the message.
    std::string text = linePrefix(block) + shownForm(block) + " " + message;
    log(level, "%s", text.c_str());
}

std::string CSolvane::linePrefix(const CScriptBlock& block) const {
    if (block.line() > 0) return m_caret.script + "(" + std::to_string(block.line()) + "): ";
    if (block.line() < 0 && !block.source().empty())
        return block.source() + "(" + std::to_string(-block.line()) + "): ";
    return {};
}

std::string CSolvane::shownForm(const CScriptBlock& block) const {
    // The block is copied only when it has a secret attribute.
    bool secret = false;
    for (const auto& attribute : block)
        secret = secret || IsSecret(block.name(), attribute.key);
    if (!secret) return block.textForm();
    CScriptBlock shown(block);
    for (const auto& attribute : block)
        if (IsSecret(block.name(), attribute.key)) shown.set(attribute.key, "***");
    return shown.textForm();
}

void CSolvane::writeLogLine(const std::string& line) {
    // In tool mode, lines stay in the game's encoding and go to the buffer. Once the buffer holds
    // 1 MiB (1,048,576 bytes), further lines are dropped until takeToolBuffer empties it.
    if (m_logMode == 2) {
        if (m_toolBuffer.size() < (1u << 20)) m_toolBuffer += line;
        return;
    }
    std::string out = toUtf8(line);
    if (m_logFrameNumbers) {
        // Right-aligned so that the call-stack indentation after it still lines up.
        char frame[24];
        // Frame 7 gives "   7 "; numbers longer than four digits push the line to the right.
        std::snprintf(frame, sizeof frame, "%4llu ", static_cast<unsigned long long>(m_frame));
        out.insert(0, frame);
    }
    // A sink set by the host takes the line; without one, it goes to stderr.
    if (m_logSink) {
        m_logSink(out);
    } else {
        std::fwrite(out.data(), 1, out.size(), stderr);
    }
}

std::string CSolvane::takeToolBuffer() {
    std::string out;
    // The swap leaves the buffer empty for the lines that follow.
    out.swap(m_toolBuffer);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Caret serialisation: 1 status, 2 previous status, 3 script, 4 position, then the tag queue,
// 8 the spare element; 5 (the deadline) is read when present.

void CSolvane::CCaret::save(CSerializer& s) const {
    int32_t st = status, prev = previous;
    // A caret held by any wait is saved as RUNNING, with the waiting status as previous. A status
    // numbered above WAITING is saved as its previous status.
    if (anyWait()) {
        prev = status;
        st = RUNNING;
    } else if (status > WAITING) {
        st = previous;
    }
    // Field 5, the deadline, is never written here.
    s.putField(1, st);
    s.putField(2, prev);
    s.putField(3, script);
    s.putField(4, position);
    s.put(std::vector<CScriptBlock>(queue.begin(), queue.end()));
    s.putObject(8, spare);
}

void CSolvane::CCaret::load(CSerializer& s) {
    s.getField(1, status);
    s.getField(2, previous);
    s.getField(3, script);
    s.getField(4, position);
    // A negative position read from a save becomes 0.
    if (position < 0) position = 0;
    uint32_t dl = 0;
    // The deadline is read as 32 bits and is left unchanged when the field is absent.
    if (s.getField(5, dl)) deadline = dl;
    std::vector<CScriptBlock> queued;
    s.get(queued);
    queue.assign(std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
    s.getObject(8, spare);
}

}  // namespace solvane
