// Loading a script by name through the archive-aware file layer, once per run.
#include "script/ScriptLoader.h"

#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"
#include "script/CompiledScript.h"
#include "script/SolvaneParser.h"

namespace solvane {

namespace {

const char* const SCRIPT_EXTENSION = ".iet";
const char* const COMPILED_DAMAGED =
    "(0): コンパイル済みスクリプトが壊れています。読み込めた部分だけを使います。";

}  // namespace

CScriptLoader::CScriptLoader() : m_mode(TextEncoding::ScriptMultibyte()) {}

CScript CScriptLoader::Parse(std::string_view bytes, MULTIBYTE mode, std::shared_ptr<const CIni> tagIni,
                             std::vector<std::string>& warnings) {
    if (CCompiledScript::IsCompiled(bytes)) {
        CScript script;
        // The compiled form bypasses the text parser, so its only possible warning is the damage
        // notice, and the partly read script is still returned.
        if (CCompiledScript::Read(bytes, script)) warnings.push_back(COMPILED_DAMAGED);
        return script;
    }
    CSolvaneParser parser(std::move(tagIni));
    parser.parse(bytes, mode);
    warnings.insert(warnings.end(), parser.warnings().begin(), parser.warnings().end());
    return parser.takeScript();
}

bool CScriptLoader::readFile(const std::string& name, std::string& bytes) {
    CSolvanePackFile file;
    if (file.open(name)) return true;
    const int64_t size = file.size();
    // A negative size is refused along with an oversized one, and both are logged as too large.
    if (size < 0 || size > MAX_SCRIPT_BYTES) {
        log(1, name + ": スクリプトが大きすぎるため読み込めません。");
        return true;
    }
    bytes.assign(static_cast<size_t>(size), '\0');
    // The buffer is trimmed to the count that read returns, so a short read keeps only the bytes
    // actually read.
    bytes.resize(file.read(bytes.data(), bytes.size()));
    return false;
}

bool CScriptLoader::load(std::string& name) {
    // A cache hit under either spelling returns without touching files, and the caller's name is
    // switched to the cached key.
    if (m_cache.count(name) != 0) return false;
    const std::string withExtension = name + SCRIPT_EXTENSION;
    if (m_cache.count(withExtension) != 0) {
        name = withExtension;
        return false;
    }
    std::string bytes;
    std::string resolved = name;
    // The name is tried as written, then with ".iet"; `resolved` ends up as the name that opened,
    // which is the cache key and the log prefix.
    if (readFile(resolved, bytes)) {
        resolved = withExtension;
        if (readFile(resolved, bytes)) return true;
    }

    std::vector<std::string> warnings;
    const bool compiled = CCompiledScript::IsCompiled(bytes);
    auto script = std::make_shared<CScript>(
        Parse(bytes, m_mode, compiled ? nullptr : CSolvaneParser::ReadTagIni(m_mode), warnings));
    // The raw bytes are released before the Lua chunks run.
    bytes.clear();
    bytes.shrink_to_fit();

    for (CScriptBlock& block : script->blocks) {
        if (block.name() != "lua") continue;
        if (m_luaRunner) {
            std::string error;
            // `block.line()` is the source line, so an error logs as "name(12): [Lua] message".
            if (m_luaRunner(std::string(block.get("script")), error)) {
                log(1, resolved + "(" + std::to_string(block.line()) + "): [Lua] " + error);
            }
        }
        // The chunk has done its work; keeping its text would only cost memory.
        block.set("script", "");
    }

    m_cache[resolved] = std::move(script);
    for (const std::string& warning : warnings)
        log(1, resolved + warning);
    name = resolved;
    return false;
}

std::shared_ptr<const CScript> CScriptLoader::find(const std::string& name) const {
    auto at = m_cache.find(name);
    return at == m_cache.end() ? nullptr : at->second;
}

void CScriptLoader::log(int level, const std::string& line) const {
    if (m_log) m_log(level, line);
}

}  // namespace solvane
