// The Lua state and the engine's ways into it: chunks, functions by dotted name, the tag and log
// filters, protected calls and the Lua log.
#include "script/Lua.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file/DiskPath.h"
#include "file/TextEncoding.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/Watchdog.h"

namespace solvane {

namespace {

constexpr const char* NOT_FOUND = "指定されたfunctionが見つかりません";
constexpr const char* TOO_DEEP = "Luaの呼び出しの入れ子が深すぎます";
constexpr const char* NOT_A_NUMBER = "戻り値が数値ではありません";
constexpr const char* NO_STATE = "Luaを初期化できませんでした";
constexpr const char* STOPPING = "stopped: the run is ending";
constexpr const char* NO_SETHOOK = "debug.sethook is not available: the engine's time limit uses the hook";

// The registry key of the bridge, for the hook (which gets only the thread).
const char HOOK_OWNER = 0;

// A body waiting to run in protected mode. The pending calls form a stack through the C++ frames
// of protectRaw(), so that the thunk runs only bodies that are really waiting: Lua code can reach
// the thunk itself (through the debug library's registry) and call it with any value.
struct TCall {
    int (*fn)(lua_State*, void*);
    void* context;
    TCall* outer;
    bool started;
};
thread_local TCall* t_pending = nullptr;

// The error value on top of the stack as text, without asking Lua to convert it: converting a
// number allocates, which could raise again.
std::string ErrorText(lua_State* L) {
    switch (lua_type(L, -1)) {
        case LUA_TSTRING: {
            size_t n = 0;
            const char* s = lua_tolstring(L, -1, &n);
            return std::string(s, n);
        }
        case LUA_TNUMBER: {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.14g", static_cast<double>(lua_tonumber(L, -1)));
            return buffer;
        }
        default:
            return std::string("(error object is a ") + lua_typename(L, lua_type(L, -1)) + " value)";
    }
}

// What a full collection after running out of memory may allocate past the cap.
constexpr size_t COLLECTION_RESERVE = 1 << 20;

constexpr const char* REFUSED = "binary chunk refused: ";

// Precompiled chunks are refused wherever Lua code can be loaded: the virtual machine trusts
// bytecode, and damaged bytecode can crash it.
bool IsBinaryChunk(const char* bytes, size_t size) {
    return size > 0 && bytes[0] == LUA_SIGNATURE[0];
}

// Pushes the refusal of the chunk called `name` (cut to a readable length).
void PushRefusal(lua_State* L, const char* name) {
    lua_pushstring(L, REFUSED);
    size_t length = 0;
    while (length < 64 && name[length])
        ++length;
    lua_pushlstring(L, name, length);
    lua_concat(L, 2);
}

// Calls the library function in upvalue 1 with this call's arguments and returns what it returns.
int CallOriginal(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// loadstring(text [, name]) for text only.
int LoadString(lua_State* L) {
    size_t size = 0;
    const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tolstring(L, 1, &size) : nullptr;
    if (text && IsBinaryChunk(text, size)) {
        lua_pushnil(L);
        PushRefusal(L, lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "(loadstring)");
        return 2;
    }
    return CallOriginal(L);
}

// The reader handed to load in place of the caller's: its first piece decides whether the chunk is
// binary, and a binary one ends the load with the refusal. Upvalues: the caller's reader, whether
// its first piece was seen, and the chunk's name.
int CheckedReader(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_call(L, 0, 1);
    if (lua_toboolean(L, lua_upvalueindex(2))) return 1;
    lua_pushboolean(L, 1);
    lua_replace(L, lua_upvalueindex(2));
    size_t size = 0;
    const char* piece = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &size) : nullptr;
    if (piece && IsBinaryChunk(piece, size)) {
        PushRefusal(L, lua_tostring(L, lua_upvalueindex(3)));
        lua_error(L);
    }
    return 1;
}

// load(reader [, name]) for text only.
int Load(lua_State* L) {
    if (lua_type(L, 1) == LUA_TFUNCTION) {
        lua_pushvalue(L, 1);
        lua_pushboolean(L, 0);
        if (lua_type(L, 2) == LUA_TSTRING)
            lua_pushvalue(L, 2);
        else
            lua_pushliteral(L, "(load)");
        lua_pushcclosure(L, CheckedReader, 3);
        lua_replace(L, 1);
    }
    return CallOriginal(L);
}

struct TFileReader {
    FILE* file;
    bool newline;  // a skipped first line still counts, so that line numbers stay right
    char buffer[LUAL_BUFFERSIZE];
};

const char* ReadPiece(lua_State*, void* context, size_t* size) {
    auto* reader = static_cast<TFileReader*>(context);
    if (reader->newline) {
        reader->newline = false;
        *size = 1;
        return "\n";
    }
    if (std::feof(reader->file)) return nullptr;
    *size = std::fread(reader->buffer, 1, sizeof reader->buffer, reader->file);
    return *size > 0 ? reader->buffer : nullptr;
}

// Loads the text chunk of a file (standard input without a name) as loadfile does, a first line
// starting with '#' skipped; a binary chunk is refused. Pushes the function, or the message and
// returns the Lua status. Nothing that can raise runs while the file is open.
int LoadTextFile(lua_State* L, const char* path) {
    const int nameIndex = lua_gettop(L) + 1;
    if (path)
        lua_pushfstring(L, "@%s", path);
    else
        lua_pushliteral(L, "=stdin");
    const char* name = lua_tostring(L, nameIndex) + 1;
    FILE* file = path ? std::fopen(path, "r") : stdin;
    if (!file) {
        lua_pushfstring(L, "cannot open %s", name);
        lua_remove(L, nameIndex);
        return LUA_ERRFILE;
    }
    auto* reader = static_cast<TFileReader*>(std::malloc(sizeof(TFileReader)));
    const bool allocated = reader != nullptr;
    int status = 0;
    bool binary = false;
    bool failed = false;
    if (reader) {
        reader->file = file;
        reader->newline = false;
        int c = std::getc(file);
        if (c == '#') {
            reader->newline = true;
            while ((c = std::getc(file)) != EOF && c != '\n') {
            }
            if (c == '\n') c = std::getc(file);
        }
        binary = c == static_cast<unsigned char>(LUA_SIGNATURE[0]);
        if (!binary) {
            if (c != EOF) std::ungetc(c, file);
            status = lua_load(L, ReadPiece, reader, lua_tostring(L, nameIndex));
            failed = std::ferror(file) != 0;
        }
        std::free(reader);
    }
    if (path) std::fclose(file);
    if (!allocated) {
        lua_pushliteral(L, "not enough memory");
        status = LUA_ERRMEM;
    } else if (binary) {
        PushRefusal(L, lua_tostring(L, nameIndex));
        status = LUA_ERRSYNTAX;
    } else if (failed) {
        lua_settop(L, nameIndex);
        lua_pushfstring(L, "cannot read %s", name);
        status = LUA_ERRFILE;
    }
    lua_remove(L, nameIndex);
    return status;
}

// loadfile([path]) for text only.
int LoadFile(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    if (LoadTextFile(L, path) == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// dofile([path]) for text only.
int DoFile(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    const int top = lua_gettop(L);
    if (LoadTextFile(L, path) != 0) lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - top;
}

// The searcher of require for Lua files: the library's own, but loading through LoadTextFile so
// that a module cannot be bytecode either. Tries each template of package.path with '?' replaced by
// the module name (dots made slashes); returns the loaded chunk, or the list of files tried.
int SearchLuaModule(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* relative = luaL_gsub(L, name, ".", "/");
    lua_getglobal(L, "package");
    if (lua_type(L, -1) == LUA_TTABLE) lua_getfield(L, -1, "path");
    const char* path = lua_tostring(L, -1);
    if (lua_type(L, -1) != LUA_TSTRING) luaL_error(L, "'package.path' must be a string");
    lua_pushliteral(L, "");  // the files tried
    while (*path) {
        if (*path == ';') {
            ++path;
            continue;
        }
        const char* end = std::strchr(path, ';');
        if (!end) end = path + std::strlen(path);
        lua_pushlstring(L, path, static_cast<size_t>(end - path));
        path = end;
        const char* file = luaL_gsub(L, lua_tostring(L, -1), "?", relative);
        lua_remove(L, -2);
        if (FILE* probe = std::fopen(file, "r")) {
            std::fclose(probe);
            if (LoadTextFile(L, file) != 0)
                luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file,
                           lua_tostring(L, -1));
            return 1;
        }
        lua_pushfstring(L, "\n\tno file '%s'", file);
        lua_remove(L, -2);
        lua_concat(L, 2);
    }
    return 1;
}

int CollectGarbage(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}

// debug.sethook would take the count hook away, and with it the time limit.
int RefuseSetHook(lua_State* L) {
    return luaL_error(L, NO_SETHOOK);
}

// The error handler that xpcall gets in place of the game's (upvalue 1). An error that the hook
// raised is handled while hooks are off, so a handler that loops could never be stopped: once the
// time is up (the hook then runs at every instruction) the message is passed on unhandled.
int GuardedHandler(lua_State* L) {
    if (lua_gethookcount(L) == 1) {
        lua_settop(L, 1);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// xpcall(f, handler) with the handler guarded.
int XpCall(lua_State* L) {
    lua_settop(L, 2);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, GuardedHandler, 1);
    lua_replace(L, 2);
    return CallOriginal(L);
}

int Panic(lua_State* L) {
    // Only reachable through a Lua call outside protect(), which the bridge never makes.
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "?";
    std::fprintf(stderr, "Lua panic: %s\n", text);
    return 0;
}

// Counts one nested call into Lua for as long as it runs.
class CDepth {
public:
    explicit CDepth(int& depth) : m_depth(depth) { ++m_depth; }
    ~CDepth() { --m_depth; }
    CDepth(const CDepth&) = delete;
    CDepth& operator=(const CDepth&) = delete;

private:
    int& m_depth;
};

}  // namespace

CLua::CLua(CSolvane& engine) : m_engine(engine) {
    const int megabytes = m_engine.config().getInt("solvane.LuaMemoryMB");
    m_memoryCap = static_cast<size_t>(megabytes > 0 ? megabytes : DEFAULT_MEMORY_MB) << 20;
    SetTimeLimit(static_cast<double>(Watchdog::SecondsSetting(m_engine.config(), "solvane.LuaLimitSeconds",
                                                              DEFAULT_TIME_LIMIT_SECONDS)) /
                 1e6);
    m_state = lua_newstate(Allocate, this);
    if (!m_state) {
        m_message = gameText(NO_STATE);
        return;
    }
    lua_atpanic(m_state, Panic);
    if (lua_cpcall(m_state, Setup, this) != 0) {
        m_message = ErrorText(m_state);
        lua_close(m_state);
        m_state = nullptr;
    }
}

CLua::~CLua() {
    m_tagFilter = -1;
    m_logFilter = -1;
    // Closing runs the finalizers that Lua code may have set: they get the usual time, and the
    // engine, which may be half destroyed, is not asked.
    m_closing = true;
    m_deadline = Watchdog::After(Watchdog::NowMicros(), m_timeLimit);
    if (m_state) lua_close(m_state);
}

void CLua::SetTimeLimit(double seconds) {
    m_timeLimit = Watchdog::Micros(seconds);
    if (m_timeLimit == 0) m_timeLimit = Watchdog::Micros(DEFAULT_TIME_LIMIT_SECONDS);
    char text[128];
    std::snprintf(text, sizeof text, "ran for more than %g s without returning and was stopped",
                  static_cast<double>(m_timeLimit) / 1e6);
    m_timeoutMessage = text;
}

void CLua::Hook(lua_State* L, lua_Debug* ar) {
    lua_pushlightuserdata(L, const_cast<char*>(&HOOK_OWNER));
    lua_rawget(L, LUA_REGISTRYINDEX);
    CLua* self = static_cast<CLua*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!self) return;
    const char* stop = self->watch(L, ar);
    if (!stop) {
        // A thread that was hurried along below and survived goes back to the usual pace.
        if (lua_gethookcount(L) != HOOK_COUNT) lua_sethook(L, Hook, LUA_MASKCOUNT, HOOK_COUNT);
        return;
    }
    // From now on every instruction of this thread raises, so that Lua code that catches the
    // error with pcall cannot go on looping: its next own instruction raises again.
    lua_sethook(L, Hook, LUA_MASKCOUNT, 1);
    // Level 0 is the Lua function the hook interrupted.
    luaL_where(L, 0);
    lua_pushstring(L, stop);
    lua_concat(L, 2);
    lua_error(L);
}

const char* CLua::watch(lua_State* L, lua_Debug* ar) {
    if (!m_closing && m_engine.stopReason() != CSolvane::STOP_NONE) return STOPPING;
    const uint64_t now = Watchdog::NowMicros();
    if (now >= m_deadline) {
        m_timedOut = true;
        return m_timeoutMessage.c_str();
    }
    if (m_closing || !m_engine.watchDue(now)) return nullptr;
    // Lua holds the frame: the engine's watch names the chunk and line that run.
    char where[128] = "";
    if (lua_getinfo(L, "Sl", ar) != 0)
        std::snprintf(where, sizeof where, "%s:%d", ar->short_src, ar->currentline);
    return m_engine.watchAct(now, where, m_deadline) ? STOPPING : nullptr;
}

void* CLua::Allocate(void* self, void* block, size_t oldSize, size_t newSize) {
    CLua* lua = static_cast<CLua*>(self);
    if (newSize == 0) {
        std::free(block);
        lua->m_memoryUsed -= oldSize;
        return nullptr;
    }
    // Lua raises its memory error for a growth that fails; shrinking never does.
    const size_t limit = lua->m_memoryCap + (lua->m_collecting ? COLLECTION_RESERVE : 0);
    if (newSize > oldSize && (newSize - oldSize > limit || lua->m_memoryUsed > limit - (newSize - oldSize)))
        return nullptr;
    void* moved = std::realloc(block, newSize);
    if (!moved) return nullptr;
    lua->m_memoryUsed = lua->m_memoryUsed - oldSize + newSize;
    return moved;
}

int CLua::Setup(lua_State* L) {
    CLua* self = static_cast<CLua*>(lua_touserdata(L, 1));
    luaL_openlibs(L);

    // The library's ways of loading code take text only, as the engine's own do.
    lua_getglobal(L, "loadstring");
    lua_pushcclosure(L, LoadString, 1);
    lua_setglobal(L, "loadstring");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, Load, 1);
    lua_setglobal(L, "load");
    lua_pushcfunction(L, LoadFile);
    lua_setglobal(L, "loadfile");
    lua_pushcfunction(L, DoFile);
    lua_setglobal(L, "dofile");
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    lua_pushcfunction(L, SearchLuaModule);
    lua_rawseti(L, -2, 2);
    // Native modules come from the game's plugin folder only, as "callnative" takes them (the
    // library's own path would also look in the player's working folder), and not at all when
    // native code is off.
    if (self->m_engine.settings().noNative) {
        for (int searcher : {4, 3}) {
            lua_pushnil(L);
            lua_rawseti(L, -2, searcher);
        }
        lua_pushnil(L);
        lua_setfield(L, -3, "loadlib");
    } else {
        const std::string plugins = DiskPath::InGameFolder("plugins") + "/?.so";
        lua_pushlstring(L, plugins.data(), plugins.size());
        lua_setfield(L, -3, "cpath");
    }
    lua_pop(L, 2);

    lua_pushcfunction(L, Thunk);
    self->m_thunkRef = luaL_ref(L, LUA_REGISTRYINDEX);

    // The time limit: every thread made later inherits the hook of the one that made it.
    lua_getglobal(L, "xpcall");
    lua_pushcclosure(L, XpCall, 1);
    lua_setglobal(L, "xpcall");
    lua_getglobal(L, "debug");
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_pushcfunction(L, RefuseSetHook);
        lua_setfield(L, -2, "sethook");
    }
    lua_pop(L, 1);
    lua_pushlightuserdata(L, const_cast<char*>(&HOOK_OWNER));
    lua_pushlightuserdata(L, self);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_sethook(L, Hook, LUA_MASKCOUNT, HOOK_COUNT);

    // The methods carry the bridge and their own name (for reports) as upvalues, so they work
    // whatever the first argument is.
    lua_newtable(L);
    for (const luaL_Reg* method = Methods(); method->name; ++method) {
        lua_pushlightuserdata(L, self);
        lua_pushstring(L, method->name);
        lua_pushcclosure(L, method->func, 2);
        lua_setfield(L, -2, method->name);
    }
    luaL_newmetatable(L, "CLua");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "__index");

    CLua** box = static_cast<CLua**>(lua_newuserdata(L, sizeof(CLua*)));
    *box = self;
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    self->m_selfRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    lua_setglobal(L, "CLua");
    return 0;
}

int CLua::Thunk(lua_State* L) {
    const void* given = lua_touserdata(L, 1);
    TCall* call = t_pending;
    while (call && (call != given || call->started))
        call = call->outer;
    if (!call) return 0;
    call->started = true;
    lua_remove(L, 1);
    return call->fn(L, call->context);
}

int CLua::protectRaw(lua_State* L, int (*fn)(lua_State*, void*), void* context, int nresults, int argIndex,
                     std::string* error) {
    if (argIndex < 0 && argIndex > LUA_REGISTRYINDEX) argIndex = lua_gettop(L) + argIndex + 1;
    TCall call{fn, context, t_pending, false};
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_thunkRef);
    lua_pushlightuserdata(L, &call);
    int nargs = 1;
    if (argIndex != 0) {
        lua_pushvalue(L, argIndex);
        nargs = 2;
    }
    // The time limit counts from the outermost entry: Lua that the engine runs from within Lua
    // (a tag that calls Lua again) shares the time of the call around it.
    const bool outermost = call.outer == nullptr;
    if (outermost) m_deadline = Watchdog::After(Watchdog::NowMicros(), m_timeLimit);
    t_pending = &call;
    const int status = lua_pcall(L, nargs, nresults, 0);
    t_pending = call.outer;
    if (outermost) {
        m_deadline = Watchdog::NEVER;
        if (lua_gethookcount(L) != HOOK_COUNT) lua_sethook(L, Hook, LUA_MASKCOUNT, HOOK_COUNT);
        if (m_timedOut) {
            m_timedOut = false;
            if (!m_closing) m_engine.watchRestart();
        }
    }
    if (status != 0) {
        if (error) *error = ErrorText(L);
        lua_pop(L, 1);
    }
    // When an allocation fails Lua collects nothing by itself, and its next cycle may be due only
    // past the cap: without a full cycle now, the garbage the failed code left could make every
    // later allocation fail.
    // The cycle itself needs a little room (the call, the finalizers of userdata), which the cap no
    // longer has: it gets a small reserve past it.
    if (status == LUA_ERRMEM) {
        m_collecting = true;
        if (lua_cpcall(L, CollectGarbage, nullptr) != 0) lua_pop(L, 1);
        m_collecting = false;
    }
    return status;
}

bool CLua::tooDeep() {
    if (m_depth < MAX_DEPTH) return false;
    m_message = gameText(TOO_DEEP);
    return true;
}

bool CLua::runBytes(lua_State* L, std::string_view bytes, const std::string& chunkName, std::string& error) {
    if (m_depth >= MAX_DEPTH) {
        error = gameText(TOO_DEEP);
        return true;
    }
    if (IsBinaryChunk(bytes.data(), bytes.size())) {
        error = std::string(REFUSED) + chunkName.substr(0, 64);
        return true;
    }
    CDepth depth(m_depth);
    auto body = [&](lua_State* s) {
        if (luaL_loadbuffer(s, bytes.data(), bytes.size(), chunkName.c_str()) != 0) lua_error(s);
        lua_call(s, 0, 0);
        return 0;
    };
    return protect(L, body, 0, 0, &error) != 0;
}

bool CLua::runChunk(const std::string& text) {
    if (!m_state) {
        m_message = gameText(NO_STATE);
        return true;
    }
    std::string error;
    if (!runBytes(thread(), text, text, error)) return false;
    m_message = std::move(error);
    return true;
}

bool CLua::callFunction(const std::string& name, const std::map<std::string, std::string>& attributes) {
    if (!m_state) {
        m_message = gameText(NO_STATE);
        return true;
    }
    if (tooDeep()) return true;
    CDepth depth(m_depth);
    bool notFound = false;
    auto body = [&](lua_State* s) {
        lua_pushvalue(s, LUA_GLOBALSINDEX);
        size_t start = 0;
        for (;;) {
            const size_t dot = name.find('.', start);
            const size_t end = dot == std::string::npos ? name.size() : dot;
            if (lua_type(s, -1) != LUA_TTABLE) {
                notFound = true;
                return 0;
            }
            lua_pushlstring(s, name.data() + start, end - start);
            lua_gettable(s, -2);
            lua_remove(s, -2);
            if (dot == std::string::npos) break;
            start = dot + 1;
        }
        if (lua_type(s, -1) != LUA_TFUNCTION) {
            notFound = true;
            return 0;
        }
        lua_rawgeti(s, LUA_REGISTRYINDEX, m_selfRef);
        int nargs = 1;
        if (!attributes.empty()) {
            lua_createtable(s, 0, attributes.size() < 1024 ? static_cast<int>(attributes.size()) : 1024);
            for (const auto& entry : attributes) {
                lua_pushlstring(s, entry.first.data(), entry.first.size());
                lua_pushlstring(s, entry.second.data(), entry.second.size());
                lua_rawset(s, -3);
            }
            nargs = 2;
        }
        lua_call(s, nargs, 0);
        return 0;
    };
    std::string error;
    if (protect(thread(), body, 0, 0, &error) != 0) {
        m_message = std::move(error);
        return true;
    }
    if (notFound) {
        m_message = gameText(NOT_FOUND);
        return true;
    }
    return false;
}

bool CLua::callTagFilter(const CScriptBlock& block, bool& consumed) {
    consumed = false;
    if (!m_state || m_tagFilter < 0) return false;
    if (tooDeep()) return true;
    CDepth depth(m_depth);
    bool none = false;
    bool notNumber = false;
    lua_Number result = 0;
    auto body = [&](lua_State* s) {
        lua_rawgeti(s, LUA_REGISTRYINDEX, m_tagFilter);
        const std::string_view name = block.name();
        lua_pushlstring(s, name.data(), name.size());
        lua_gettable(s, -2);
        if (lua_type(s, -1) != LUA_TFUNCTION) {
            none = true;
            return 0;
        }
        lua_rawgeti(s, LUA_REGISTRYINDEX, m_selfRef);
        lua_newtable(s);
        for (const auto& attribute : block) {
            lua_pushlstring(s, attribute.key.data(), attribute.key.size());
            lua_pushlstring(s, attribute.value.data(), attribute.value.size());
            lua_rawset(s, -3);
        }
        lua_call(s, 2, 1);
        if (lua_type(s, -1) != LUA_TNUMBER) {
            notNumber = true;
            return 0;
        }
        result = lua_tonumber(s, -1);
        return 0;
    };
    std::string error;
    if (protect(thread(), body, 0, 0, &error) != 0) {
        m_message = std::move(error);
        return true;
    }
    if (none) return false;
    if (notNumber) {
        m_message = gameText(NOT_A_NUMBER);
        return true;
    }
    consumed = result != 0;
    return false;
}

bool CLua::callLogFilter(const std::string& line, bool& consumed) {
    consumed = false;
    if (!m_state || m_logFilter < 0) return false;
    if (tooDeep()) return true;
    bool notNumber = false;
    lua_Number result = 0;
    std::string error;
    int status = 0;
    {
        CDepth depth(m_depth);
        auto body = [&](lua_State* s) {
            lua_rawgeti(s, LUA_REGISTRYINDEX, m_logFilter);
            lua_rawgeti(s, LUA_REGISTRYINDEX, m_selfRef);
            lua_pushlstring(s, line.data(), line.size());
            lua_call(s, 2, 1);
            if (lua_type(s, -1) != LUA_TNUMBER) {
                notNumber = true;
                return 0;
            }
            result = lua_tonumber(s, -1);
            return 0;
        };
        status = protect(thread(), body, 0, 0, &error);
    }
    if (status != 0 || notNumber) {
        m_message = status != 0 ? std::move(error) : gameText(NOT_A_NUMBER);
        // A broken filter would fail on every line that follows.
        dropRef(m_logFilter);
        return true;
    }
    consumed = result != 0;
    return false;
}

void CLua::setRef(lua_State* L, int index, int& ref) {
    auto body = [&](lua_State* s) {
        const int old = ref;
        ref = luaL_ref(s, LUA_REGISTRYINDEX);
        if (old >= 0) luaL_unref(s, LUA_REGISTRYINDEX, old);
        return 0;
    };
    (void)protect(L, body, 0, index);
}

void CLua::dropRef(int& ref) {
    if (ref < 0) return;
    const int old = ref;
    ref = -1;
    auto body = [&](lua_State* s) {
        luaL_unref(s, LUA_REGISTRYINDEX, old);
        return 0;
    };
    (void)protect(thread(), body, 0);
}

std::string CLua::gameText(const char* utf8) const {
    if (m_engine.encoding() == MULTIBYTE::UTF_8) return utf8;
    return TextEncoding::Utf8ToSjisLossy(utf8);
}

bool CLua::CallerFile(lua_State* L, std::string_view& file, int& line) {
    lua_Debug ar;
    if (!L || lua_getstack(L, 1, &ar) == 0 || lua_getinfo(L, "Sl", &ar) == 0) return false;
    if (!ar.source || ar.source[0] != '@') return false;
    file = std::string_view(ar.source + 1);
    line = ar.currentline;
    return true;
}

void CLua::log(lua_State* L, int level, std::string_view text, bool raw) {
    if (m_engine.logMode() == 0 || level > m_engine.logLevel()) return;
    std::string line = m_engine.indent();
    if (!raw) {
        std::string_view file;
        int at = 0;
        if (CallerFile(L, file, at)) {
            line += file;
            line += '(';
            line += std::to_string(at);
            line += "): ";
        } else {
            line += "Lua: ";
        }
    }
    line += text;
    line += '\n';
    m_engine.writeLogLine(line);
}

}  // namespace solvane
