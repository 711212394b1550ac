// The script cache: finds a script by name (as written, then with ".iet"), reads the compiled or
// the text form, runs each inline Lua chunk once, logs the warnings and keeps the result for the
// rest of the run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Ini.h"
#include "base/Multibyte.h"
#include "script/ScriptBlock.h"

namespace solvane {

class CScriptLoader {
public:
    // Runs a Lua chunk; true on failure with the Lua message in `error`.
    using LUA_RUNNER = std::function<bool(const std::string& script, std::string& error)>;
    // Receives a finished log line (without line feed) and its level.
    using LOG = std::function<void(int level, const std::string& line)>;

    // A script file larger than this is refused: no scenario comes near it, and reading it whole
    // could exhaust memory.
    static constexpr int64_t MAX_SCRIPT_BYTES = 256 * 1024 * 1024;

    CScriptLoader();

    void setLuaRunner(LUA_RUNNER runner) { m_luaRunner = std::move(runner); }
    void setLog(LOG log) { m_log = std::move(log); }
    // The script encoding; initially the one "ini.Charset" names.
    void setMultibyte(MULTIBYTE mode) { m_mode = mode; }
    MULTIBYTE multibyte() const { return m_mode; }

    // Makes the script available under `name`, which becomes name + ".iet" when only that exists.
    // True when no file of either name can be opened.
    [[nodiscard]] bool load(std::string& name);
    // The cached script, none when it has not been loaded.
    std::shared_ptr<const CScript> find(const std::string& name) const;
    // Drops every loaded script (the debug reload reads them again).
    void clear() { m_cache.clear(); }

    // Turns file bytes into a script: the compiled form when the bytes are in it, else the text
    // parsed in `mode` with the line-tag table `tagIni` (none when there is no "tag.ini"). The
    // warnings are added to `warnings`; a damaged compiled form adds one too.
    static CScript Parse(std::string_view bytes, MULTIBYTE mode, std::shared_ptr<const CIni> tagIni,
                         std::vector<std::string>& warnings);

private:
    // Reads the whole file; true when it cannot be opened or is too large.
    [[nodiscard]] bool readFile(const std::string& name, std::string& bytes);
    void log(int level, const std::string& line) const;

    MULTIBYTE m_mode = MULTIBYTE::SHIFT_JIS;
    LUA_RUNNER m_luaRunner;
    LOG m_log;
    std::unordered_map<std::string, std::shared_ptr<const CScript>> m_cache;
};

}  // namespace solvane
