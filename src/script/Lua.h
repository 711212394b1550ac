// The bridge between the engine and its one Lua 5.1 state: chunks, calls by dotted name, the tag
// and log filters, and the "CLua" methods offered to Lua code.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct lua_State;
struct lua_Debug;
struct luaL_Reg;

namespace solvane {

class CSolvane;
class CScriptBlock;
class CMultiTouchBase;

// Lua reports its errors with longjmp, which skips C++ destructors and cannot carry C++
// exceptions. So every Lua call that can raise (allocation included) runs inside protect(), whose
// body holds nothing with a destructor, and the methods never raise at all: they report through
// the Lua log and go on.
class CLua {
public:
    // Calls into Lua nested inside one another at most, counted over every way the engine enters
    // Lua: a Lua function may run a tag that calls Lua again ("calllua", the tag filter, include).
    // Each level costs Lua two of its 200 nested C calls, so this bound is reached first and the
    // C++ frames between the levels stay a small part of the stack.
    static constexpr int MAX_DEPTH = 64;
    // Files that include and file read at most; larger ones count as unreadable.
    static constexpr long long MAX_FILE_BYTES = 256LL * 1024 * 1024;
    // What Lua may hold at most unless "solvane.LuaMemoryMB" says otherwise: beyond it an
    // allocation fails as a Lua error ("not enough memory") instead of taking the machine's memory.
    static constexpr int DEFAULT_MEMORY_MB = 512;
    // Lua code that runs this long without returning to the engine is stopped with a Lua error,
    // unless "solvane.LuaLimitSeconds" or SetTimeLimit says otherwise.
    static constexpr double DEFAULT_TIME_LIMIT_SECONDS = 10;
    // Instructions between two looks at the clock: rare enough to cost next to nothing, often
    // enough that a loop is seen within a fraction of a millisecond.
    static constexpr int HOOK_COUNT = 10000;

    explicit CLua(CSolvane& engine);
    ~CLua();
    CLua(const CLua&) = delete;
    CLua& operator=(const CLua&) = delete;

    // Runs a chunk named by its own text; true on failure with message() set.
    [[nodiscard]] bool runChunk(const std::string& text);
    // Calls a global function by dotted path with this object and, when `attributes` is not empty,
    // a table of them; true on failure with message() set.
    [[nodiscard]] bool callFunction(const std::string& name,
                                    const std::map<std::string, std::string>& attributes);
    // True on failure (message() set); `consumed` tells that the element must not run.
    [[nodiscard]] bool callTagFilter(const CScriptBlock& block, bool& consumed);
    // True on failure (message() set, the filter removed); `consumed` suppresses the line.
    [[nodiscard]] bool callLogFilter(const std::string& line, bool& consumed);
    bool hasLogFilter() const { return m_logFilter >= 0; }
    bool hasTagFilter() const { return m_tagFilter >= 0; }

    const std::string& message() const { return m_message; }
    void setMessage(std::string text) { m_message = std::move(text); }
    lua_State* state() { return m_state; }
    CSolvane& engine() { return m_engine; }

    // How long one entry into Lua may run before it is stopped with a Lua error; not positive or
    // not finite: the default. Counted from the outermost entry, so Lua that the engine runs from
    // within Lua shares the time of the call around it.
    void SetTimeLimit(double seconds);

    // The touch object the touch methods work on; without one they answer 0 or an empty table.
    void setTouch(CMultiTouchBase* touch) { m_touch = touch; }
    CMultiTouchBase* touch() const { return m_touch; }

    // ---- For the method table (LuaMethods.cpp) ----

    // The Lua log: written only with logging on and `level` within the log level, and never shown
    // to the log filter. Unless raw, prefixed with the calling Lua function's file and line, or "Lua: ".
    void log(lua_State* L, int level, std::string_view text, bool raw = false);
    // A text of the bridge (UTF-8 here) in the game's script encoding: the log and the message
    // text carry game text, and the log converts that for output.
    std::string gameText(const char* utf8) const;
    // A method's error message, through the Lua log at level 1.
    void report(lua_State* L, const char* utf8) { log(L, 1, gameText(utf8)); }
    // Runs `body(L)` in protected mode with the value at `argIndex` (0: none) as its one argument
    // and keeps `nresults` results on the stack. 0 on success; otherwise the Lua status with the
    // error message popped into `error` when it is given.
    template <class F>
    int protect(lua_State* L, F& body, int nresults, int argIndex = 0, std::string* error = nullptr) {
        return protectRaw(
            L, [](lua_State* s, void* c) { return (*static_cast<F*>(c))(s); }, &body, nresults, argIndex,
            error);
    }
    int protectRaw(lua_State* L, int (*fn)(lua_State*, void*), void* context, int nresults, int argIndex,
                   std::string* error);
    // Loads the bytes as a chunk of that name and runs it without arguments; true on failure with
    // the Lua message in `error`.
    [[nodiscard]] bool runBytes(lua_State* L, std::string_view bytes, const std::string& chunkName,
                                std::string& error);
    // The value at `index` becomes the filter (a table for tags, a function for the log).
    void setTagFilter(lua_State* L, int index) { setRef(L, index, m_tagFilter); }
    void setLogFilter(lua_State* L, int index) { setRef(L, index, m_logFilter); }
    // A method call makes its thread the one that nested engine calls use, until it returns.
    lua_State* enterMethod(lua_State* L) {
        lua_State* outer = m_active;
        m_active = L;
        return outer;
    }
    void leaveMethod(lua_State* outer) { m_active = outer; }
    // The methods of "CLua", ended by a null entry.
    static const luaL_Reg* Methods();
    // The calling Lua function's file when its source is one ("@name"): the name and the line
    // it is at. The view lives as long as that function.
    static bool CallerFile(lua_State* L, std::string_view& file, int& line);

    // Images kept loaded by bindSurface, with how often each was bound: unbinding gives back only
    // what binding took, never a reference a layer holds.
    std::map<std::string, int>& boundSurfaces() { return m_boundSurfaces; }

private:
    static int Setup(lua_State* L);
    static void* Allocate(void* self, void* block, size_t oldSize, size_t newSize);
    static int Thunk(lua_State* L);
    // The count hook: raises a Lua error when the time is up or the engine is stopping.
    static void Hook(lua_State* L, lua_Debug* ar);
    // What the hook raises, or null to go on; it keeps nothing with a destructor alive.
    const char* watch(lua_State* L, lua_Debug* ar);
    lua_State* thread() const { return m_active ? m_active : m_state; }
    // True (with message() set) when one more nested call would pass MAX_DEPTH.
    [[nodiscard]] bool tooDeep();
    void setRef(lua_State* L, int index, int& ref);
    void dropRef(int& ref);

    std::string m_message;
    lua_State* m_state = nullptr;
    CSolvane& m_engine;
    int m_tagFilter = -1;  // registry references, -1 = none
    int m_logFilter = -1;
    int m_selfRef = -1;   // the userdata handed to every function the engine calls
    int m_thunkRef = -1;  // the C function protect() runs its bodies in
    int m_depth = 0;
    lua_State* m_active = nullptr;  // the thread of the innermost running method, if any
    CMultiTouchBase* m_touch = nullptr;
    std::map<std::string, int> m_boundSurfaces;
    size_t m_memoryUsed = 0;  // bytes Lua holds now, never more than m_memoryCap
    size_t m_memoryCap = 0;
    bool m_collecting = false;         // the collection after running out of memory is under way
    uint64_t m_timeLimit = 0;          // microseconds
    uint64_t m_deadline = UINT64_MAX;  // on the watchdog clock; none while no Lua runs
    std::string m_timeoutMessage;
    bool m_closing = false;  // the state is being closed: the engine may be half gone
};

}  // namespace solvane
