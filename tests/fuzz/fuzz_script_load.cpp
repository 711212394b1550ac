// Loads arbitrary bytes as a script file through the loader the engine uses: loose or from the
// root archive, as text in either encoding (with or without a line-tag table) or behind the
// compiled form's header. Every hidden jump of a text must land inside the script, every inline Lua chunk
// must have been handed over once and dropped, and the loaded script must equal what the loader's
// own reading of the bytes gives.
//
// Byte 0 chooses: bit 0 compiled header, bit 1 Shift_JIS, bit 2 a "tag.ini", bit 3 from an archive.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "file/DiskPath.h"
#include "file/PackFile.h"
#include "file/SolvanePackFile.h"
#include "script/CompiledScript.h"
#include "script/ScriptLoader.h"
#include "script/SolvaneParser.h"
#include "support/ArchiveBytes.h"

namespace {

using namespace solvane;

void Check(bool ok) {
    if (!ok) std::abort();
}

const char* const kTagIni =
    "[bg]\n0=file\n1=time\n[lua]\n0=script\n[if]\n0=estimate\n[call]\n0=file\n1=label\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const std::string game = [] {
        std::filesystem::create_directories(fuzz::ScratchFolder() + "/load/game");
        return fuzz::ScratchFolder() + "/load/game";
    }();
    const uint8_t flags = data[0];
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (flags & 1) bytes.insert(0, std::string("SSB\0\0", 5));
    const MULTIBYTE mode = (flags & 2) ? MULTIBYTE::SHIFT_JIS : MULTIBYTE::UTF_8;

    std::error_code ec;
    std::filesystem::remove(game + "/scene.iet", ec);
    std::filesystem::remove(game + "/tag.ini", ec);
    std::filesystem::remove(game + "/root.pfs", ec);
    if (flags & 4) fuzz::WriteScratch("load/game/tag.ini", kTagIni);
    DiskPath::SetGameFolder(game);
    CSolvanePackFile::ClearMagicPaths();
    if (flags & 8) {
        CSolvanePackFile::SetRootArchive(
            fuzz::WriteScratch("load/game/root.pfs", test::VersionZeroArchive({{"scene.iet", bytes}})));
    } else {
        CSolvanePackFile::SetRootArchive("");
        fuzz::WriteScratch("load/game/scene.iet", bytes);
    }
    CPackFile::ClearCaches();

    CScriptLoader loader;
    loader.setMultibyte(mode);
    size_t chunks = 0;
    loader.setLuaRunner([&chunks](const std::string& script, std::string& error) {
        ++chunks;
        if (script.find("error") == std::string::npos) return false;
        error = "chunk failed";
        return true;
    });
    size_t logged = 0;
    loader.setLog([&logged](int, const std::string&) { ++logged; });
    std::string name = "scene";
    Check(!loader.load(name));
    Check(name == "scene.iet");
    const auto script = loader.find(name);
    Check(script != nullptr);
    // The parser places every hidden jump; a compiled form holds whatever positions it was given,
    // and the interpreter takes a position past the end as the end.
    if (!CCompiledScript::IsCompiled(bytes)) fuzz::CheckJumpTargets(*script);
    size_t luaBlocks = 0;
    for (const CScriptBlock& b : script->blocks) {
        if (b.name() != "lua") continue;
        ++luaBlocks;
        Check(b.get("script").empty());
    }
    Check(luaBlocks == chunks);
    // Loaded once: a second load finds it in the cache and runs nothing again.
    Check(!loader.load(name));
    Check(loader.find(name) == script);

    std::vector<std::string> warnings;
    const bool compiled = (flags & 1) != 0;
    const CScript direct = CScriptLoader::Parse(
        bytes, mode, compiled || !(flags & 4) ? nullptr : CSolvaneParser::ParseTagIni(kTagIni, mode),
        warnings);
    Check(direct.blocks.size() == script->blocks.size() && direct.labels == script->labels);
    CSolvanePackFile::SetRootArchive("");
    return 0;
}
