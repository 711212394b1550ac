// Runs one of the built programs without a shell and collects its exit code and output, for
// whole-program tests.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace solvane::test {

struct TProgramResult {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct TRunOptions {
    std::string workingFolder;                               // "" = this process's
    std::optional<std::map<std::string, std::string>> env;  // exactly these; none = inherited
};

// Runs `program` (a path) with `args`; standard input is empty.
TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const TRunOptions& options = {});

// The built program of that name in the build folder.
std::string BuiltProgram(const std::string& name);

}  // namespace solvane::test
