// The methods of the Lua class "CLua": one small function each, listed in one table. Lua code is
// outside input, so every argument is checked by type and a bad one is reported, never raised.
#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "file/File.h"
#include "file/SolvanePackFile.h"
#include "font/FontCacheDump.h"
#include "input/MultiTouch.h"
#include "input/SolvaneInput.h"
#include "render/SurfaceManager.h"
#include "script/Lua.h"
#include "script/ScriptBlock.h"
#include "script/Solvane.h"
#include "script/Watchdog.h"
#include "stage/Stage.h"

namespace solvane {

namespace {

// Methods are called with the colon syntax, so the object comes first and the argument second.
constexpr int ARG = 2;
constexpr uint64_t TIMER_MASK = 0x7FFFFFFF;

std::string_view View(lua_State* L, int index) {
    size_t n = 0;
    const char* s = lua_tolstring(L, index, &n);  // only ever called on strings: no conversion
    return std::string_view(s, n);
}

bool IsString(lua_State* L, int index) {
    return lua_type(L, index) == LUA_TSTRING;
}

// As a C cast truncates; false when the number has no 32-bit value (NaN included).
bool ToInt(double d, int32_t& out) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
    out = static_cast<int32_t>(d);
    return true;
}

// Calls f() for every entry of the table at `table` with the key at -2 and the value at -1.
// lua_next on an unchanged table raises nothing, and f must not change it.
template <class F>
void ForEachEntry(lua_State* L, int table, F&& f) {
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        f();
        lua_pop(L, 1);
    }
}

// The entry's key when it is a string, else "" (no key of interest is empty).
std::string_view StringKey(lua_State* L) {
    return IsString(L, -2) ? View(L, -2) : std::string_view();
}

// Reads a whole file; true when it cannot be read or is larger than the bridge accepts.
bool ReadWhole(CFile& file, std::string& out) {
    const int64_t size = file.size();
    if (size < 0 || size > CLua::MAX_FILE_BYTES) return true;
    out.resize(static_cast<size_t>(size));
    const size_t got = size > 0 ? file.read(out.data(), out.size()) : 0;
    out.resize(got);
    return false;
}

// A Lua file may start with a "#!" line, which Lua's own file loader skips; the line feed stays
// so that line numbers still count from the file's first line.
void SkipCommandLine(std::string& bytes) {
    if (bytes.empty() || bytes[0] != '#') return;
    const size_t end = bytes.find('\n');
    bytes.erase(0, end == std::string::npos ? bytes.size() : end);
}

// Pushes what `body` builds, or nil (with the Lua message logged) when Lua runs out of memory.
template <class F>
int PushResult(CLua& lua, lua_State* L, F& body) {
    std::string error;
    if (lua.protect(L, body, 1, 0, &error) != 0) {
        lua.log(L, 1, error);
        lua_pushnil(L);
    }
    return 1;
}

int PushEmptyTable(CLua& lua, lua_State* L) {
    auto body = [](lua_State* s) {
        lua_newtable(s);
        return 1;
    };
    return PushResult(lua, L, body);
}

// The floor of a number as a decimal integer; false for infinities and NaN.
bool FloorDecimal(double d, std::string& out) {
    if (!std::isfinite(d)) return false;
    const double f = std::floor(d);
    char buffer[400];  // the largest double has 309 digits
    std::snprintf(buffer, sizeof buffer, "%.0f", f == 0 ? 0.0 : f);
    out = buffer;
    return true;
}

// The element of tag and enqueueTag: a name, or a table with the name at 1 and attributes under
// string keys. False when the argument has neither form.
bool BuildElement(CLua& lua, lua_State* L, CScriptBlock& out) {
    std::string name;
    CScriptBlock::ATTRIBUTE_LIST attributes;
    if (IsString(L, ARG)) {
        name = View(L, ARG);
    } else if (lua_type(L, ARG) == LUA_TTABLE) {
        lua_rawgeti(L, ARG, 1);
        const bool named = IsString(L, -1);
        if (named) name = View(L, -1);
        lua_pop(L, 1);
        if (!named) return false;
        ForEachEntry(L, ARG, [&] {
            if (!IsString(L, -2)) return;  // entry 1 and other numbered entries are no attributes
            const std::string_view key = View(L, -2);
            std::string value;
            if (lua_type(L, -1) == LUA_TNUMBER) {
                if (!FloorDecimal(lua_tonumber(L, -1), value)) return;
            } else if (IsString(L, -1)) {
                value = View(L, -1);
            } else {
                return;
            }
            attributes.emplace_back(std::string(key), std::move(value));
        });
    } else {
        return false;
    }
    // An element from a Lua file names that file and line in messages about it.
    int32_t line = -1;
    std::string_view file;
    int at = 0;
    const bool fromFile = lua.engine().logMode() != 0 && CLua::CallerFile(L, file, at) && at > 0;
    if (fromFile) line = -at;
    out = CScriptBlock(name, attributes, line);
    if (fromFile) out.setSource(file);
    return true;
}

// ---- The methods ----

int Include(CLua& lua, lua_State* L) {
    if (!IsString(L, ARG)) {
        lua.report(L, "includeの引数が不正です");
        return 0;
    }
    const std::string name(View(L, ARG));
    std::string bytes;
    std::string error;
    CFile disk;
    if (!disk.open(name) && !ReadWhole(disk, bytes)) {
        // A file given by its path runs once, whatever its outcome: running it again from the
        // file layer would repeat whatever it did before it failed.
        SkipCommandLine(bytes);
        if (lua.runBytes(L, bytes, "@" + name, error)) lua.log(L, 1, error);
        return 0;
    }
    CSolvanePackFile packed;
    if (packed.open(name) || ReadWhole(packed, bytes)) {
        lua.report(L, "includeで対象のファイルが見つかりません");
        return 0;
    }
    if (lua.runBytes(L, bytes, name, error)) lua.log(L, 1, error);
    return 0;
}

int Debug(CLua& lua, lua_State* L) {
    if (lua.engine().logMode() == 0) return 0;
    if (IsString(L, ARG)) {
        lua.log(L, 0, View(L, ARG));
        return 0;
    }
    bool bad = lua_type(L, ARG) != LUA_TTABLE;
    int32_t level = 0;
    std::string_view data;
    bool raw = false;
    if (!bad) {
        ForEachEntry(L, ARG, [&] {
            const std::string_view key = StringKey(L);
            const int type = lua_type(L, -1);
            if (key == "level" && type == LUA_TNUMBER) {
                if (!ToInt(lua_tonumber(L, -1), level)) bad = true;
            } else if (key == "data" && type == LUA_TSTRING) {
                data = View(L, -1);  // the table keeps the string alive
            } else if (key == "raw" && type == LUA_TBOOLEAN) {
                raw = lua_toboolean(L, -1) != 0;
            } else {
                bad = true;
            }
        });
    }
    if (bad) {
        lua.report(L, "debugの引数が不正です");
        return 0;
    }
    lua.log(L, level, data, raw);
    return 0;
}

int DebugSkip(CLua& lua, lua_State* L) {
    if (lua_type(L, ARG) != LUA_TTABLE) {
        lua.report(L, "debugSkipの引数が不正です");
        return 0;
    }
    bool hasIndex = false;
    bool hasLine = false;
    double index = 0;
    double line = 0;
    std::string label;
    ForEachEntry(L, ARG, [&] {
        const std::string_view key = StringKey(L);
        const int type = lua_type(L, -1);
        if (key == "index" && type == LUA_TNUMBER) {
            hasIndex = true;
            index = lua_tonumber(L, -1);
        } else if (key == "line" && type == LUA_TNUMBER) {
            hasLine = true;
            line = lua_tonumber(L, -1);
        } else if (key == "label" && type == LUA_TSTRING) {
            label = View(L, -1);
        }
    });
    CSolvane& engine = lua.engine();
    const CScript* script = engine.script(engine.caret().script);
    int32_t target = 0;
    bool found = false;
    if (hasIndex) {
        found = ToInt(index, target);
    } else if (hasLine) {
        int32_t wanted = 0;
        if (script && ToInt(line, wanted)) {
            for (size_t i = 0; i < script->blocks.size() && !found; ++i) {
                if (script->blocks[i].line() != wanted) continue;
                target = static_cast<int32_t>(i);
                found = true;
            }
        }
    } else if (!label.empty() && script) {
        auto it = script->labels.find(label);
        if (it != script->labels.end()) {
            target = it->second;
            found = true;
        }
    }
    if (!found) {
        lua.report(L,
                   "debugSkipのターゲットを見つけられませんでした。lineパラメータまたはlabelパラメータを確認"
                   "してください");
        return 0;
    }
    engine.debugSkipTarget = target;
    return 0;
}

int SetHttpResponse(CLua& lua, lua_State* L) {
    if (!IsString(L, ARG)) {
        lua.report(L, "setHttpResponseの引数が不正です");
        return 0;
    }
    lua.setMessage(std::string(View(L, ARG)));
    return 0;
}

int Now(CLua& lua, lua_State* L) {
    // In a window the timer is read at the call (the frame loop's clock, so frame times and
    // deadlines compare), letting Lua time work within one frame. A headless run keeps its
    // virtual frame time so that its log is the same on every run.
    const CSolvane& engine = lua.engine();
    const uint64_t ms = engine.settings().headless ? engine.now() : Watchdog::NowMicros() / 1000;
    lua_pushnumber(L, static_cast<lua_Number>(ms & TIMER_MASK));
    return 1;
}

int Random(CLua& lua, lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(lua.engine().random16()));
    return 1;
}

int File(CLua& lua, lua_State* L) {
    if (!IsString(L, ARG)) {
        lua.report(L, "fileの引数が不正です");
        lua_pushnil(L);
        return 1;
    }
    CSolvanePackFile file;
    std::string bytes;
    if (file.open(std::string(View(L, ARG))) || ReadWhole(file, bytes)) {
        lua.report(L, "指定されたファイルが見つかりません");
        lua_pushnil(L);
        return 1;
    }
    auto body = [&](lua_State* s) {
        lua_pushlstring(s, bytes.data(), bytes.size());
        return 1;
    };
    return PushResult(lua, L, body);
}

int SetMagicPath(CLua& lua, lua_State* L) {
    bool valid = false;
    std::string alias;
    std::string base;
    if (lua_type(L, ARG) == LUA_TTABLE) {
        lua_rawgeti(L, ARG, 1);
        lua_rawgeti(L, ARG, 2);
        valid = IsString(L, -2) && IsString(L, -1);
        if (valid) {
            alias = View(L, -2);
            base = View(L, -1);
        }
        lua_pop(L, 2);
    }
    if (!valid) {
        lua.report(L, "setMagicPathの引数が不正です");
        return 0;
    }
    CSolvanePackFile::SetMagicPath(alias, base);
    return 0;
}

int Tag(CLua& lua, lua_State* L) {
    CScriptBlock block;
    if (!BuildElement(lua, L, block)) {
        lua.report(L, "tagの引数が不正です");
        return 0;
    }
    lua.engine().execTag(false, block);
    return 0;
}

int EnqueueTag(CLua& lua, lua_State* L) {
    CScriptBlock block;
    if (!BuildElement(lua, L, block)) {
        lua.report(L, "tagの引数が不正です");
        return 0;
    }
    lua.engine().caret().queue.push_back(std::move(block));
    return 0;
}

int Var(CLua& lua, lua_State* L) {
    if (!IsString(L, ARG)) {
        lua.report(L, "varの引数が不正です");
        lua_pushnil(L);
        return 1;
    }
    const CVariant* variable = lua.engine().variables().find(View(L, ARG));
    if (!variable) {
        lua_pushnil(L);
        return 1;
    }
    const std::string& text = variable->getString();
    auto body = [&](lua_State* s) {
        lua_pushlstring(s, text.data(), text.size());
        return 1;
    };
    return PushResult(lua, L, body);
}

int SetTagFilter(CLua& lua, lua_State* L) {
    if (lua_type(L, ARG) != LUA_TTABLE) {
        lua.report(L, "setTagFilterの引数が不正です");
        return 0;
    }
    lua.setTagFilter(L, ARG);
    return 0;
}

int SetLogFilter(CLua& lua, lua_State* L) {
    if (lua_type(L, ARG) != LUA_TFUNCTION) {
        lua.report(L, "setLogFilterの引数が不正です");
        return 0;
    }
    lua.setLogFilter(L, ARG);
    return 0;
}

int GetScriptStatus(CLua& lua, lua_State* L) {
    lua_pushnumber(L, lua.engine().status());
    return 1;
}

int SetScriptStatus(CLua& lua, lua_State* L) {
    int32_t status = 0;
    // Only the statuses the interpreter knows: with any other the status loop would have no case
    // that ends the frame.
    if (lua_type(L, ARG) != LUA_TNUMBER || !ToInt(lua_tonumber(L, ARG), status) ||
        status < CSolvane::RUNNING || status > CSolvane::EXITING) {
        lua.report(L, "setScriptStatusの引数が不正です");
        return 0;
    }
    lua.engine().setStatusRaw(status);
    return 0;
}

int GetScriptWaitReason(CLua& lua, lua_State* L) {
    const CSolvane::CCaret& caret = lua.engine().caret();
    auto body = [&](lua_State* s) {
        lua_newtable(s);
        if (caret.timeWait) {
            // Masked like now(), so that scripts can compare the two.
            lua_pushnumber(s, static_cast<lua_Number>(caret.deadline & TIMER_MASK));
            lua_setfield(s, -2, "time");
        }
        if (caret.textWait) {
            lua_pushnumber(s, 1);
            lua_setfield(s, -2, "textTween");
        }
        if (caret.textEffectsWait) {
            lua_pushnumber(s, 1);
            lua_setfield(s, -2, "textClearTween");
        }
        if (caret.soundWait) {
            lua_pushlstring(s, caret.soundName.data(), caret.soundName.size());
            lua_setfield(s, -2, "sound");
        }
        if (caret.layerWait) {
            lua_pushlstring(s, caret.layerName.data(), caret.layerName.size());
            lua_setfield(s, -2, "video");
        }
        return 1;
    };
    return PushResult(lua, L, body);
}

void PushCaret(lua_State* L, const CSolvane::CCaret& caret) {
    lua_createtable(L, 0, 2);
    lua_pushlstring(L, caret.script.data(), caret.script.size());
    lua_setfield(L, -2, "file");
    lua_pushnumber(L, caret.position);
    lua_setfield(L, -2, "index");
}

int GetScriptStack(CLua& lua, lua_State* L) {
    CSolvane& engine = lua.engine();
    auto body = [&](lua_State* s) {
        lua_newtable(s);
        int i = 0;
        for (const CSolvane::CCaret& caret : engine.callStack()) {
            PushCaret(s, caret);
            lua_rawseti(s, -2, i++);
        }
        PushCaret(s, engine.caret());
        lua_rawseti(s, -2, i);
        return 1;
    };
    return PushResult(lua, L, body);
}

int SetScriptStack(CLua& lua, lua_State* L) {
    bool valid = lua_type(L, ARG) == LUA_TTABLE;
    bool hasFile = false;
    bool hasIndex = false;
    std::string file;
    int32_t index = 0;
    if (valid) {
        ForEachEntry(L, ARG, [&] {
            const std::string_view key = StringKey(L);
            const int type = lua_type(L, -1);
            if (key == "file" && type == LUA_TSTRING) {
                hasFile = true;
                file = View(L, -1);
            } else if (key == "index" && type == LUA_TNUMBER) {
                hasIndex = true;
                // A position before the script's start names no element.
                if (!ToInt(lua_tonumber(L, -1), index) || index < 0) valid = false;
            }
        });
    }
    if (!valid) {
        lua.report(L, "setScriptStackの引数が不正です");
        return 0;
    }
    CSolvane::CCaret& caret = lua.engine().caret();
    if (hasFile) caret.script = std::move(file);
    if (hasIndex) caret.position = index;
    return 0;
}

int GetScriptBlock(CLua& lua, lua_State* L) {
    if (lua_type(L, ARG) != LUA_TTABLE) {
        lua.report(L, "getScriptBlockの引数が不正です");
        return PushEmptyTable(lua, L);
    }
    bool hasFile = false;
    bool hasIndex = false;
    std::string file;
    double index = 0;
    ForEachEntry(L, ARG, [&] {
        const std::string_view key = StringKey(L);
        const int type = lua_type(L, -1);
        if (key == "file" && type == LUA_TSTRING) {
            hasFile = true;
            file = View(L, -1);
        } else if (key == "index" && type == LUA_TNUMBER) {
            hasIndex = true;
            index = lua_tonumber(L, -1);
        }
    });
    CSolvane& engine = lua.engine();
    const CScript* script = nullptr;
    if (hasFile) {
        // Scripts are cached under the name they were found by, which may have gained ".iet".
        script = engine.script(file);
        if (!script) script = engine.script(file + ".iet");
    }
    int32_t at = 0;
    if (!script || !hasIndex || !ToInt(index, at) || at < 0 ||
        static_cast<size_t>(at) >= script->blocks.size()) {
        lua.report(L, "getScriptBlockの引数が不正です。指定されたブロックは見つかりません");
        return PushEmptyTable(lua, L);
    }
    const CScriptBlock& block = script->blocks[static_cast<size_t>(at)];
    auto body = [&](lua_State* s) {
        lua_createtable(s, 0, 3);
        const std::string_view name = block.name();
        lua_pushlstring(s, name.data(), name.size());
        lua_setfield(s, -2, "command");
        lua_pushnumber(s, block.line());
        lua_setfield(s, -2, "line");
        lua_newtable(s);
        for (const auto& attribute : block) {
            lua_pushlstring(s, attribute.key.data(), attribute.key.size());
            lua_pushlstring(s, attribute.value.data(), attribute.value.size());
            lua_rawset(s, -3);
        }
        lua_setfield(s, -2, "parameter");
        return 1;
    };
    return PushResult(lua, L, body);
}

// Glyphs saved earlier (a folder of the game, else that folder below the save folder) are drawn
// from then on without being rendered again.
int RestoreFontCache(CLua& lua, lua_State* L) {
    if (!IsString(L, ARG)) {
        lua.report(L, "loadFontCacheの引数が不正です");
        return 0;
    }
    CStage* stage = lua.engine().stage();
    if (!stage) return 0;
    const std::string folder(View(L, ARG));
    FontCacheDump::TLoadResult loaded;
    std::string error;
    if (FontCacheDump::Load(stage->GetRenderer(), *stage->GetFiles(), folder,
                            lua.engine().config().getString("SaveDataPath"), loaded, error)) {
        lua.log(L, 2, "restoreFontCache: " + folder + ": " + error);
    } else {
        lua.log(L, 3,
                "restoreFontCache: " + folder + ": " + std::to_string(loaded.entries) + " glyphs on " +
                    std::to_string(loaded.pages) + " pages, " + std::to_string(loaded.skipped) + " left out");
    }
    return 0;
}

// A bound image stays in the surface cache's active table, so it is neither evicted nor loaded
// again when a layer shows it later.
int BindSurface(CLua& lua, lua_State* L) {
    if (!IsString(L, ARG)) {
        lua.report(L, "bindSurfaceの引数が不正です");
        return 0;
    }
    CStage* stage = lua.engine().stage();
    if (!stage) return 0;
    const std::string name(View(L, ARG));
    if (!stage->GetSurfaceManager()->Acquire(name)) {
        lua.log(L, 2,
                lua.gameText("指定されたファイルは見つからないか、非対応形式です。") + " (" + name + ")");
        return 0;
    }
    ++lua.boundSurfaces()[name];
    return 0;
}

int UnbindSurface(CLua& lua, lua_State* L) {
    if (!IsString(L, ARG)) {
        lua.report(L, "unbindSurfaceの引数が不正です");
        return 0;
    }
    CStage* stage = lua.engine().stage();
    auto it = lua.boundSurfaces().find(std::string(View(L, ARG)));
    if (!stage || it == lua.boundSurfaces().end()) return 0;
    stage->GetSurfaceManager()->ReleaseByName(it->first);
    if (--it->second == 0) lua.boundSurfaces().erase(it);
    return 0;
}

int SetEventHandler(CLua& lua, lua_State* L) {
    if (lua_type(L, ARG) != LUA_TTABLE) {
        lua.report(L, "setEventHandlerの引数が不正です");
        return 0;
    }
    std::string* names = lua.engine().luaHandlers;
    ForEachEntry(L, ARG, [&] {
        if (!IsString(L, -1)) return;
        const std::string_view key = StringKey(L);
        int slot = -1;
        if (key == "onEnterFrame")
            slot = CSolvane::LUA_ENTER_FRAME;
        else if (key == "onClickWait" || key == "onClickWaitIn")
            slot = CSolvane::LUA_CLICKWAIT_IN;
        else if (key == "onClickWaitOut")
            slot = CSolvane::LUA_CLICKWAIT_OUT;
        else if (key == "onSave")
            slot = CSolvane::LUA_SAVE;
        else if (key == "onLoad")
            slot = CSolvane::LUA_LOAD;
        else if (key == "onDebugSkipOut")
            slot = CSolvane::LUA_DEBUGSKIP_OUT;
        if (slot >= 0) names[slot] = View(L, -1);
    });
    return 0;
}

int InputQuery(CLua& lua, lua_State* L, bool (CSolvaneInput::*query)(int), const char* message) {
    if (lua_type(L, ARG) != LUA_TNUMBER) {
        lua.report(L, message);
        lua_pushboolean(L, 0);
        return 1;
    }
    int32_t code = -1;
    if (!ToInt(lua_tonumber(L, ARG), code)) code = -1;  // no input has that code: false
    lua_pushboolean(L, (lua.engine().input().*query)(code) ? 1 : 0);
    return 1;
}

int IsPush(CLua& lua, lua_State* L) {
    return InputQuery(lua, L, &CSolvaneInput::isPushed, "isPushの引数が不正です");
}
int IsDown(CLua& lua, lua_State* L) {
    return InputQuery(lua, L, &CSolvaneInput::isDown, "isDownの引数が不正です");
}
int IsDownEdge(CLua& lua, lua_State* L) {
    return InputQuery(lua, L, &CSolvaneInput::isFirstPush, "isDownEdgeの引数が不正です");
}
int IsUpEdge(CLua& lua, lua_State* L) {
    return InputQuery(lua, L, &CSolvaneInput::isReleased, "isUpEdgeの引数が不正です");
}
int IsDecide(CLua& lua, lua_State* L) {
    return InputQuery(lua, L, &CSolvaneInput::isDecided, "isDecideの引数が不正です");
}

int GetMousePoint(CLua& lua, lua_State* L) {
    const CInputBase::CMousePoint point = lua.engine().input().getMousePoint();
    auto body = [&](lua_State* s) {
        lua_createtable(s, 0, 2);
        lua_pushnumber(s, point.x);
        lua_setfield(s, -2, "x");
        lua_pushnumber(s, point.y);
        lua_setfield(s, -2, "y");
        return 1;
    };
    return PushResult(lua, L, body);
}

int GetTouchCount(CLua& lua, lua_State* L) {
    const CMultiTouchBase* touch = lua.touch();
    lua_pushnumber(L, touch ? static_cast<lua_Number>(touch->contactCount()) : 0);
    return 1;
}

int GetTouchPoint(CLua& lua, lua_State* L) {
    CMultiTouchBase::CONTACTS contacts;
    if (const CMultiTouchBase* touch = lua.touch()) contacts = touch->contacts();
    const CInputBase& input = lua.engine().input();
    const double scale = input.getScale();
    const double offsetX = input.getOffsetX();
    const double offsetY = input.getOffsetY();
    auto body = [&](lua_State* s) {
        lua_newtable(s);
        for (const auto& entry : contacts) {
            lua_pushnumber(s, static_cast<lua_Number>(entry.first));
            lua_createtable(s, 0, 2);
            lua_pushnumber(s, std::floor((entry.second.x - offsetX) * scale + 0.5));
            lua_setfield(s, -2, "x");
            lua_pushnumber(s, std::floor((entry.second.y - offsetY) * scale + 0.5));
            lua_setfield(s, -2, "y");
            lua_rawset(s, -3);
        }
        return 1;
    };
    return PushResult(lua, L, body);
}

int TouchSetting(CLua& lua, lua_State* L, void (CMultiTouchBase::*set)(int), const char* message) {
    int32_t value = 0;
    if (lua_type(L, ARG) != LUA_TNUMBER || !ToInt(lua_tonumber(L, ARG), value)) {
        lua.report(L, message);
        return 0;
    }
    if (CMultiTouchBase* touch = lua.touch()) (touch->*set)(value);
    return 0;
}

int SetUseMultiTouch(CLua& lua, lua_State* L) {
    return TouchSetting(lua, L, &CMultiTouchBase::setMaxContacts, "setUseMultiTouchの引数が不正です");
}

int SetFlickSensitivity(CLua& lua, lua_State* L) {
    return TouchSetting(lua, L, &CMultiTouchBase::setFlickThreshold, "setFlickSensitivityの引数が不正です");
}

int OverrideKey(CLua& lua, lua_State* L) {
    bool valid = lua_type(L, ARG) == LUA_TTABLE;
    int32_t key = -1;
    int32_t status = -1;
    if (valid) {
        ForEachEntry(L, ARG, [&] {
            const std::string_view name = StringKey(L);
            if (lua_type(L, -1) != LUA_TNUMBER) return;
            if (name == "key" && !ToInt(lua_tonumber(L, -1), key)) valid = false;
            if (name == "status" && !ToInt(lua_tonumber(L, -1), status)) valid = false;
        });
    }
    // Single overrides reach the keyboard and mouse codes only; -1 covers every code.
    if (!valid || lua.engine().input().overrideKey(key, status)) lua.report(L, "overrideKeyの引数が不正です");
    return 0;
}

int WriteClipboard(CLua& lua, lua_State* L) {
    if (!IsString(L, ARG)) {
        lua.report(L, "writeClipboardの引数が不正です");
        return 0;
    }
    CSolvane& engine = lua.engine();
    engine.host().setClipboard(engine.toUtf8(View(L, ARG)));
    return 0;
}

// ---- The border between Lua and C++ ----

using BODY = int (*)(CLua& lua, lua_State* L);

// Every method runs through here: C++ exceptions end at this border (a C++ exception cannot
// cross Lua's C frames), and nothing inside raises a Lua error.
template <BODY Body>
int Method(lua_State* L) noexcept {
    CLua* lua = static_cast<CLua*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int top = lua_gettop(L);
    int results = 0;
    bool thrown = false;
    char what[256] = "";
    lua_State* outer = lua->enterMethod(L);
    try {
        results = Body(*lua, L);
    } catch (const std::exception& e) {
        std::snprintf(what, sizeof what, "%s", e.what());
        thrown = true;
    } catch (...) {
        thrown = true;
    }
    lua->leaveMethod(outer);
    if (!thrown) return results;
    lua_settop(L, top);
    try {
        const char* name = IsString(L, lua_upvalueindex(2)) ? lua_tostring(L, lua_upvalueindex(2)) : "?";
        lua->log(L, 1, std::string(name) + ": " + lua->gameText("内部エラーです") + " (" + what + ")");
    } catch (...) {
        // Out of memory while reporting: the call still ends quietly.
    }
    return 0;
}

const luaL_Reg METHODS[] = {
    {"include", Method<Include>},
    {"debug", Method<Debug>},
    {"debugSkip", Method<DebugSkip>},
    {"setHttpResponse", Method<SetHttpResponse>},
    {"now", Method<Now>},
    {"random", Method<Random>},
    {"file", Method<File>},
    {"setMagicPath", Method<SetMagicPath>},
    {"tag", Method<Tag>},
    {"enqueueTag", Method<EnqueueTag>},
    {"var", Method<Var>},
    {"setTagFilter", Method<SetTagFilter>},
    {"setLogFilter", Method<SetLogFilter>},
    {"getScriptStatus", Method<GetScriptStatus>},
    {"setScriptStatus", Method<SetScriptStatus>},
    {"getScriptWaitReason", Method<GetScriptWaitReason>},
    {"getScriptStack", Method<GetScriptStack>},
    {"setScriptStack", Method<SetScriptStack>},
    {"getScriptBlock", Method<GetScriptBlock>},
    {"restoreFontCache", Method<RestoreFontCache>},
    {"setEventHandler", Method<SetEventHandler>},
    {"bindSurface", Method<BindSurface>},
    {"unbindSurface", Method<UnbindSurface>},
    {"isPush", Method<IsPush>},
    {"isDown", Method<IsDown>},
    {"isDownEdge", Method<IsDownEdge>},
    {"isUpEdge", Method<IsUpEdge>},
    {"isDecide", Method<IsDecide>},
    {"getMousePoint", Method<GetMousePoint>},
    {"getTouchCount", Method<GetTouchCount>},
    {"getTouchPoint", Method<GetTouchPoint>},
    {"setUseMultiTouch", Method<SetUseMultiTouch>},
    {"setFlickSensitivity", Method<SetFlickSensitivity>},
    {"overrideKey", Method<OverrideKey>},
    {"writeClipboard", Method<WriteClipboard>},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* CLua::Methods() {
    return METHODS;
}

}  // namespace solvane
