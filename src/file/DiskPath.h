// The way from an engine path to a file on disk: `\` becomes `/` (never inside a Shift_JIS
// character), relative paths are joined to the game data folder, the bytes are tried as they are,
// then converted from Shift_JIS to UTF-8, then each component is matched case-insensitively,
// because games made on Windows rely on that.
#pragma once

#include <string>

namespace solvane::DiskPath {

// The native path of an existing file for an engine path, or "" when there is none.
std::string Resolve(const std::string& enginePath);
// `\` to `/` by the multibyte rule of the script encoding ("ini.Charset").
std::string ToNative(const std::string& enginePath);
// Joins a relative native path to the game data folder; absolute paths stay.
std::string InGameFolder(const std::string& nativePath);
// The game data folder that relative engine paths are joined to. The file layer is set up once
// for the game the process plays, as the root archive is (CSolvanePackFile::SetRootArchive).
void SetGameFolder(const std::string& nativePath);
const std::string& GameFolder();
// Forgets the cached folder listings.
void ClearCache();

}  // namespace solvane::DiskPath
