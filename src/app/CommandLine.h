// The command line: argv split into the "ApplicationArguments" map, then checked against the
// engine's options.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "file/PackFile.h"

namespace solvane {

class CCommandLine {
public:
    using ARGUMENTS = std::map<std::string, std::string>;

    enum ACTION { RUN = 0, HELP = 1, VERSION = 2 };
    enum RENDERER { RENDERER_DEFAULT = 0, RENDERER_SOFTWARE = 1, RENDERER_OPENGL = 2 };

    // Names after `-`, `--` or `/` (the Windows-style `/p`, `/P`, `/s`, `/S`, `/fsr` only) map to
    // their value; other words are positional and are named "0", "1", …; "--name=value" is
    // accepted; a repeated name keeps its last value. `words` is argv without the program name.
    static ARGUMENTS Parse(const std::vector<std::string>& words);

    // Parses and checks the engine's options; true on a usage error, described in `error`.
    [[nodiscard]] bool load(const std::vector<std::string>& words, std::string& error);

    static const char* Usage();

    const ARGUMENTS& arguments() const { return m_arguments; }
    bool has(const std::string& name) const { return m_arguments.count(name) != 0; }

    ACTION action = RUN;
    std::string game;  // the GAME argument as given, "" when absent
    bool headless = false;
    bool noNative = false;
    bool forceSoftwareRender = false;  // /fsr
    RENDERER renderer = RENDERER_DEFAULT;
    bool hasFrames = false;
    int64_t frames = 0;
    bool hasLogLevel = false;
    int32_t logLevel = 0;
    bool logFrames = false;  // each log line starts with the number of its frame
    bool hasSeed = false;
    uint64_t seed = 0;
    std::string screenshot;
    std::string input;
    std::string saveDir;
    bool hasArchiveTable = false;
    CPackFile::KEY archiveTable{};

private:
    ARGUMENTS m_arguments;
};

}  // namespace solvane
