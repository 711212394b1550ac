// The engine object: the script cursor and call stack, the status machine run once per frame, tag
// dispatch, the mode switches (automode, skipping, cover screen) and the engine log.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Multibyte.h"
#include "file/Serializer.h"
#include "platform/ChildProcesses.h"
#include "platform/EngineHost.h"
#include "script/EngineContext.h"
#include "script/ScriptBlock.h"
#include "script/SolvaneVariables.h"
#include "script/TagTable.h"

namespace solvane {

class CDynamicVariables;
class CInputBase;
class CSolvaneInput;
class CSolvaneKeyConfig;
class CScriptLoader;
class CLua;
class CStage;
class CLayerTagState;

class CSolvane {
public:
    enum STATUS : int32_t {
        RUNNING = 0,
        CLICK_WAIT = 1,
        TRANSITION = 2,
        STOPPED = 3,
        WAITING = 4,
        HIDDEN = 5,
        BACKLOG = 6,
        VIDEO = 7,
        HTTP = 8,
        DIALOG = 9,
        REPLAY = 13,
        EXITING = 14,
    };

    // The script cursor together with its wait state.
    class CCaret : public ISerializable {
    public:
        std::string script;
        int32_t position = 0;
        uint64_t deadline = 0;  // ms on the engine clock, 0 = none; 64-bit so it never wraps
        bool timeWait = false;
        bool textWait = false;
        bool textEffectsWait = false;
        bool soundWait = false;
        std::string soundName;
        int32_t soundId = 0;
        bool layerWait = false;
        std::string layerName;
        std::deque<CScriptBlock> queue;  // runs before the script continues
        CScriptBlock spare;
        int32_t status = RUNNING;
        int32_t previous = RUNNING;

        bool anyWait() const { return timeWait || textWait || textEffectsWait || soundWait; }
        void save(CSerializer& s) const override;
        void load(CSerializer& s) override;
    };

    // The twelve script handlers of state changes, in this order.
    enum HANDLER_SLOT {
        ON_AUTOMODE_IN,
        ON_AUTOMODE_OUT,
        ON_COMMANDSKIP_IN,
        ON_COMMANDSKIP_OUT,
        ON_CONTROLSKIP_IN,
        ON_CONTROLSKIP_OUT,
        ON_HIDE_IN,
        ON_HIDE_OUT,
        ON_BACKLOG_IN,
        ON_BACKLOG_OUT,
        ON_WINDOW_BUTTON,
        ON_DIRECTION_CHANGE,
        HANDLER_SLOT_COUNT
    };

    // The Lua functions the engine calls by name.
    enum LUA_HANDLER {
        LUA_ENTER_FRAME,
        LUA_CLICKWAIT_IN,
        LUA_CLICKWAIT_OUT,
        LUA_SAVE,
        LUA_LOAD,
        LUA_DEBUGSKIP_OUT,
        LUA_HANDLER_COUNT
    };

    struct TSettings {
        bool headless = false;
        bool noNative = false;    // "callnative" loads nothing
        uint32_t seed = 0;        // random generator seed
        bool logToStderr = true;  // log mode 1 writes to standard error
    };

    // The context outlives the engine; it holds the settings, the tween registry and the input
    // that the stage and the layers share with the engine.
    CSolvane(IEngineHost& host, CSolvaneInput& input, CEngineContext& context, TSettings settings);
    ~CSolvane();
    CSolvane(const CSolvane&) = delete;
    CSolvane& operator=(const CSolvane&) = delete;

    // ---- The frame ----
    void onFrame(uint64_t now);
    uint64_t now() const { return m_now; }
    // Boot state; with keep false the status variables are written afresh. True when the boot
    // script cannot be loaded.
    [[nodiscard]] bool reset(bool keep);
    // The script ended the game, or the run was stopped (stopReason): the frame loop ends.
    bool exiting() const { return m_caret.status == EXITING || m_stop != STOP_NONE; }

    // ---- Stopping a run that the script does not end ----
    enum STOP_REASON {
        STOP_NONE,
        STOP_BUDGET,   // the element budget is spent
        STOP_CLOSE,    // the window was closed while script held the frame
        STOP_RUNAWAY,  // headless: script held one frame past the limit
    };
    // Once `elements` elements have run in total (counted from the engine's creation), the run
    // stops: the status loop returns, Lua code running then is stopped with an error, and
    // exiting() holds. 0: no budget. For runs that must end whatever the scenario does.
    void SetElementBudget(uint64_t elements);
    uint64_t elementsRun() const { return m_elementsRun; }
    STOP_REASON stopReason() const { return m_stop; }
    // What held the frame when a headless run was stopped as a runaway.
    const std::string& stopText() const { return m_stopText; }

    // The watch over script that holds a frame (tags or Lua), in real time: after `warn` the log
    // names what runs, once, and from then on the host is asked every `poll` whether the window
    // was closed (which stops the run); a headless run stops after `limit`. Microseconds.
    struct TWatchLimits {
        uint64_t warn = 2'000'000;
        uint64_t limit = 10'000'000;
        uint64_t poll = 100'000;
    };
    // From "solvane.ScriptWarnSeconds", "solvane.ScriptLimitSeconds" and
    // "solvane.ScriptPollSeconds", with the defaults above.
    static TWatchLimits WatchLimitsFrom(const CDynamicVariables& settings);
    void setWatchLimits(const TWatchLimits& limits);
    // For the Lua hook, which looks at the clock itself: true when the watch has something to do at
    // `now` (then watchAct does it, with `luaWhere` naming the Lua code that runs). watchAct is
    // true when the run must stop now; it calls no Lua.
    // `luaDeadline` is when the running Lua call will be stopped by its own limit: a headless run
    // whose frame limit passes in Lua waits for that when it comes within twice the frame limit,
    // so that a Lua runaway is stopped and the game goes on, as in a window.
    bool watchDue(uint64_t now) const { return now >= m_watch.next; }
    bool watchAct(uint64_t now, const char* luaWhere, uint64_t luaDeadline = UINT64_MAX);
    // Lua that ran out of time was stopped and the game goes on: the frame's time starts over.
    void watchRestart();

    // ---- Status ----
    int32_t status() const { return m_caret.status; }
    void setStatus(int32_t s);
    void restoreStatus();
    // Lua's setScriptStatus: no side effect at all.
    void setStatusRaw(int32_t s) {
        m_caret.previous = m_caret.status;
        m_caret.status = s;
    }

    // ---- Moving the caret (true on failure) ----
    [[nodiscard]] bool jumpTo(std::string_view label, std::string_view script);
    [[nodiscard]] bool callTo(std::string_view script, std::string_view label);
    // Calls nest at most this deep: every call keeps a caret and a local table, and a script that
    // calls itself would otherwise grow both without end.
    static constexpr size_t MAX_CALL_DEPTH = CSolvaneVariables::MAX_LOCAL_TABLES;
    // True when one more call would pass MAX_CALL_DEPTH; callTo then fails without looking for
    // its target, so callers check this first to say why.
    bool callDepthReached() const {
        return m_callStack.size() >= MAX_CALL_DEPTH ||
               m_variables.localDepth() >= CSolvaneVariables::MAX_LOCAL_TABLES;
    }
    // True when the call stack was empty.
    bool popCaret();
    // True when nothing was started (an empty handler element).
    bool runHandler(const CScriptBlock& block);
    CCaret& caret() { return m_caret; }
    const CCaret& caret() const { return m_caret; }
    std::deque<CCaret>& callStack() { return m_callStack; }

    // ---- Elements ----
    void execTag(bool replay, CScriptBlock& block);
    // Runs a macro: a call of the label named like the tag in the macro files, last added first.
    void callMacro(CScriptBlock& block);
    std::vector<std::string>& macroFiles() { return m_macroFiles; }
    CTagTable& tags() { return m_tags; }
    CScriptLoader& loader() { return *m_loader; }
    // The screen composition object; null in runs without pictures (some tests).
    void setStage(CStage* stage) { m_stage = stage; }
    CStage* stage() const { return m_stage; }
    // What the layer and effect tags keep between elements (layer records, the open tween queue);
    // made by those tags when first needed.
    std::shared_ptr<CLayerTagState>& layerTagState() { return m_layerTagState; }
    // The loaded script of that name, or none.
    const CScript* script(std::string_view name) const;
    // Drops every loaded script and loads again those of the carets (F5, "debugreload").
    void debugReload();

    // ---- Modes ----
    bool isSkipping() const;
    void setAutomode(bool on, bool force);
    void setCommandSkip(bool on, bool force);
    void setControlSkip(bool on);
    void setSkipAllowed(bool on);
    void setAvoid(bool on);

    struct TAutomode {
        bool allowed = false;
        bool on = false;
        bool stopByClick = true;
        bool stopByStop = true;
        std::vector<std::string> syncSe;
    } automode;
    struct TSkip {
        bool allowed = true;
        bool command = false;
        bool control = false;
        bool unread = false;
    } skip;
    struct TAvoid {
        bool on = false;
        std::string cover;
        int32_t windowButton = 0;
    } avoid;
    struct TRightClick {
        bool enabled = false;
        bool request = false;
        bool active = false;
        int32_t depth = 0;
        std::string script = "rclick.iet";
    } rclick;
    struct TRequests {
        bool hideEnabled = false;
        bool hide = false;
        bool backlogEnabled = false;
        bool backlog = false;
    } requests;
    int32_t autosaveMode = 0;
    bool alreadyReadTracking = true;
    int32_t debugSkipTarget = 0;
    uint64_t cursorHideDelay = 0;
    uint64_t lastMouseMove = 0;
    int32_t screenDirection = 0;
    int32_t previousScreenDirection = 0;
    CScriptBlock handlers[HANDLER_SLOT_COUNT];
    std::map<int32_t, CScriptBlock> keyPushHandlers;
    std::map<int32_t, CScriptBlock> keyDownHandlers;
    std::string luaHandlers[LUA_HANDLER_COUNT];
    std::string messageLayer;  // the current message layer's name

    // ---- Events from outside ----
    void onLayerEvent(int kind, bool direct, const CScriptBlock& handler);
    // True when a script handler took the caption button.
    bool onWindowButton(int which);
    // The pointer moved in the window: a cursor hidden after a still spell shows again.
    void onMouseMove();
    // Runs after the current frame's other work: for objects whose own callback is on the stack.
    void defer(std::function<void()> call) { m_deferred.push_back(std::move(call)); }

    // ---- The log ----
    // Levels: 1 errors, 2 warnings, 3 the tag trace.
    void log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void vlog(int level, const char* format, va_list args);
    void tagError(int level, const CScriptBlock& block, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // A finished line (indentation included) straight to the output, past the log filter.
    void writeLogLine(const std::string& line);
    int32_t logMode() const { return m_logMode; }
    int32_t logLevel() const { return m_logLevel; }
    void setLogMode(int32_t mode) { m_logMode = mode; }
    void setLogLevel(int32_t level) { m_logLevel = level; }
    std::string indent() const { return Indent(m_callStack.size()); }
    // The start of a log line at a call depth: two spaces a level up to MAX_INDENT_LEVELS; deeper
    // lines keep that indentation and carry the depth as "[depth N] ", so that a runaway
    // recursion writes lines of bounded length and the depth stays readable.
    static constexpr size_t MAX_INDENT_LEVELS = 32;
    static std::string Indent(size_t depth);
    // Where log mode 1 and 2 output goes; tests capture it. Lines arrive in UTF-8.
    void setLogSink(std::function<void(const std::string&)> sink) { m_logSink = std::move(sink); }
    std::string takeToolBuffer();

    // ---- Parts the engine owns ----
    CSolvaneVariables& variables() { return m_variables; }
    CSolvaneInput& input() { return m_input; }
    CSolvaneKeyConfig& keyConfig() { return *m_keyConfig; }
    CLua& lua() { return *m_lua; }
    IEngineHost& host() { return m_host; }
    // Programs started for the game (the browser opener); those that ended are reaped each frame.
    CChildProcesses& children() { return m_children; }
    const TSettings& settings() const { return m_settings; }
    // The configuration ("ini." names, folders, the command line) and the registry of every
    // running tween.
    const CDynamicVariables& config() const { return m_context.settings; }
    CTweenRegistry& tweens() { return m_context.tweens; }
    int& tagNesting() { return m_tagNesting; }
    MULTIBYTE encoding() const { return m_encoding; }
    // The generator of "random" and Lua's random: 0..65535.
    uint32_t random16() { return static_cast<uint32_t>(m_random() & 0xFFFF); }
    // Converts script text to UTF-8 for the log, the terminal and the window.
    std::string toUtf8(std::string_view text) const;
    // An engine text in UTF-8 in the script encoding: log lines hold the game's bytes until they
    // are written out, so that the Lua log filter sees one encoding.
    std::string fromUtf8(std::string_view text) const;

    // Role queries; "triggered" is the role's decision.
    bool roleTriggered(int role);
    bool roleDown(int role);

    // ---- Hooks the later subsystems fill (message layers, saves) ----
    // Everything printed is visible; makes it so at once when `finish` is true.
    bool messageAllShown() { return true; }
    void messageShowAll() {}
    bool messageEffectsDone() { return true; }
    void showClickGlyph(bool /*visible*/) {}
    // Global data, "autosave.dat" and slots: written by the save subsystem. True on failure,
    // which is every save that has something to write while this build cannot write saves.
    [[nodiscard]] bool saveData(const std::string& file, bool force);

private:
    struct TAlreadyRead {
        // Per script, one flag per block position that has run.
        std::unordered_map<std::string, std::vector<bool>> read;
        int32_t lastWritten = 0;
    };

    void registerTags();
    [[nodiscard]] bool resetState(bool keep);
    void frameStep(uint64_t now);
    void statusLoop();
    // Leaves HIDDEN: the status before it comes back and the layers may be dragged again.
    void showAfterHiding();
    // One element from the queue or the script; false when there was none.
    bool nextElement(CScriptBlock& out, bool& restart);
    // Click wait, stop and timed waits; returns true when the frame must end.
    enum class STEP { REPEAT, YIELD, RETURN };
    STEP stepWaiting();
    // The events a click wait or stop reacts to; true when one started something (see result).
    bool testWaitEvents(STEP& result);
    void endDebugSkip();
    // Expands the `$` values of the element in one rebuild; the expansions are in m_expansions.
    size_t expandDollars(CScriptBlock& block);
    void trace(const CScriptBlock& block, size_t expansions);
    void runHandlerSlot(HANDLER_SLOT slot);
    bool callLuaHandler(LUA_HANDLER which, const char* errorFormat);
    void writeStatusVariables();
    // The touch input's long-press switch as the status `status` wants it.
    void setLongPress(int32_t status);
    void switchLongPress(bool on);
    void emit(const std::string& line);
    // How errors name an element: its file and line ("" when it has none), and its text form with
    // secrets masked.
    std::string linePrefix(const CScriptBlock& block) const;
    std::string shownForm(const CScriptBlock& block) const;

    IEngineHost& m_host;
    CChildProcesses m_children;
    CStage* m_stage = nullptr;
    std::shared_ptr<CLayerTagState> m_layerTagState;
    CSolvaneInput& m_input;
    CEngineContext& m_context;
    TSettings m_settings;
    // Tags run from "tag" inside one another, bounded so that a tag that runs itself ends.
    int m_tagNesting = 0;
    uint64_t m_now = 0;
    uint64_t m_frame = 0;  // frames begun: 0 until the first, k during the k-th
    MULTIBYTE m_encoding = MULTIBYTE::SHIFT_JIS;

    CSolvaneVariables m_variables;
    std::unique_ptr<CSolvaneKeyConfig> m_keyConfig;
    std::unique_ptr<CScriptLoader> m_loader;
    std::unique_ptr<CLua> m_lua;
    CTagTable m_tags;

    CCaret m_caret;
    std::deque<CCaret> m_callStack;
    // The caret's script, looked up again only when the caret names another one.
    std::shared_ptr<const CScript> m_current;
    std::string m_currentName;
    std::vector<bool>* m_currentRead = nullptr;  // the already-read flags of that script
    // One `$` value of the element being started: its key and the value as written, for the
    // trace. Reused from element to element; read only before the handler runs, which may start
    // elements of its own.
    struct TExpansion {
        std::string key;
        std::string written;
        std::string value;
        size_t index = 0;  // among the element's attributes
    };
    std::vector<TExpansion> m_expansions;
    std::vector<std::string_view> m_expandedValues;
    std::deque<CScriptBlock> m_deferredHandlers;
    std::vector<std::function<void()>> m_deferred;
    std::vector<std::string> m_macroFiles{"macro.iet"};
    TAlreadyRead m_alreadyRead;
    bool m_clickTaken = false;
    bool m_rolloverTaken = false;

    int32_t m_logMode = 0;
    int32_t m_logLevel = 0;
    bool m_logFrameNumbers = false;  // log mode 1 lines start with the frame number
    std::function<void(const std::string&)> m_logSink;
    std::string m_toolBuffer;
    bool m_inLogFilter = false;

    std::mt19937 m_random;

    // Elements started by execTag, and the count at which the budget is spent (never: UINT64_MAX).
    uint64_t m_elementsRun = 0;
    uint64_t m_elementLimit = UINT64_MAX;
    STOP_REASON m_stop = STOP_NONE;
    std::string m_stopText;
    void stop(STOP_REASON reason);

    // Elements between two looks at the clock in the status loop: a look costs about as much as a
    // few elements' bookkeeping, and elements are short.
    static constexpr uint64_t WATCH_EVERY = 16;
    struct TWatch {
        TWatchLimits limits;
        uint64_t start = 0;      // when the frame (or the boot) began running script
        uint64_t next = 0;       // when there is next something to do; UINT64_MAX: never
        uint64_t nextPoll = 0;   // when the host is asked next
        uint64_t atElement = 0;  // the element count at which the status loop looks next
        bool warned = false;
        bool inFrame = false;
        const CScriptBlock* element = nullptr;  // the element the status loop runs, while it runs
    } m_watch;
    void beginWatch();
    // Looks at the clock before `next` runs; true when the run must stop.
    bool watchElement(const CScriptBlock& next);
    // What runs, for the watch's lines: the element (as errors name it) and the Lua code.
    std::string watchWhere(const CScriptBlock* element, const char* luaWhere) const;
    // A line of the watch: never shown to the Lua log filter, which may be what runs away.
    void watchLog(int level, const std::string& text);
};

}  // namespace solvane
