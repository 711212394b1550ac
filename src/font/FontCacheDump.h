// The glyph cache on disk: every page as "N.png" and "index.dat" naming each glyph's key, page
// and region, so that a game can ship the glyphs it uses and never render them again.
#pragma once

#include <string>

#include "render/GraphicsRenderer.h"

namespace solvane {

class CFileFactory;

namespace FontCacheDump {

// The folder a dump goes into below a game folder.
inline constexpr const char* FOLDER = "_font_cache";

// Writes every page holding a cached glyph, numbered from 0 in cache order, and "index.dat" into
// `nativeFolder`, making missing folders. Glyphs whose code is above 0xFFFF stay out of the index
// (their key has no room for it). Each file is replaced only once its new content is complete.
// True on failure, with `error` saying why.
[[nodiscard]] bool Save(const std::string& nativeFolder, std::string& error);

// Saves into FOLDER below the game folder, and only when that cannot be written, into FOLDER below
// the save folder. `savedTo` tells where it went. True when neither could be written.
[[nodiscard]] bool SaveForGame(const std::string& gameFolder, const std::string& saveFolder,
                               std::string& savedTo, std::string& error);

struct TLoadResult {
    int pages = 0;    // pages read
    int entries = 0;  // glyphs put into the cache
    int skipped = 0;  // entries left out: damaged, without their page, or already cached
};

// Reads "0.png", "1.png", ... until one is missing, then "index.dat", from `folder` (an engine
// path) through the game's files, or, when neither "index.dat" nor "0.png" is there, from that
// folder below `saveFolder` on disk (nothing is tried there when it is empty). Pages are made by
// the renderer. Entries whose page is missing or whose region leaves its page are skipped. True
// when no "index.dat" can be read, with `error` saying why; the cache is then as it was.
[[nodiscard]] bool Load(const RendererPtr& renderer, const CFileFactory& files, const std::string& folder,
                        const std::string& saveFolder, TLoadResult& result, std::string& error);

}  // namespace FontCacheDump
}  // namespace solvane
