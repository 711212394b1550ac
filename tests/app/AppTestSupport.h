// Helpers of the application tests: scratch folders, small files, and running the built program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/RunProgram.h"

namespace solvane::testsupport {

// A fresh folder removed again when the object goes.
class CScratchFolder {
public:
    CScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "solvane-app-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~CScratchFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CRunResult {
    int code = -1;  // exit code, -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the built engine with `args`, in `folder` as working folder, with exactly `env`; no shell.
inline CRunResult RunSolvane(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, const std::string& folder) {
    const test::TProgramResult r = test::RunProgram(test::BuiltProgram("solvane"), args, {folder, env});
    return CRunResult{r.exitCode, r.out, r.err};
}

}  // namespace solvane::testsupport
