/*
 * Starts a program directly with posix_spawn, no shell involved. Its standard input comes from
 * /dev/null, and its standard output and error go into two fresh temporary files. The call waits
 * for the child, then reads both files into the result and deletes them. Arguments and environment
 * entries are first copied into owned strings, so the char* arrays handed to the spawn point at
 * storage that lives until the call returns. The exit code is filled in only when the child exits
 * normally; a signal, a failed spawn or a failed wait leaves it at -1.
 */
#include "support/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

// Used to pass this process's environment on when the options give none.
extern char** environ;

namespace solvane::test {

namespace {
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

std::string BuiltProgram(const std::string& name) { return std::string(SOLVANE_BINARY_DIR) + "/" + name; }

TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                          const TRunOptions& options) {
    TProgramResult result;
    // mkstemp rewrites the XXXXXX in place, so these must be writable arrays. If either call
    // fails, the default result comes back: exit code -1 and empty output.
    char outPath[] = "/tmp/solvane-run-out-XXXXXX";
    char errPath[] = "/tmp/solvane-run-err-XXXXXX";
    const int outFd = mkstemp(outPath);
    const int errFd = mkstemp(errPath);
    if (outFd < 0 || errFd < 0) return result;

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers point into argStrings, so that vector must not change before posix_spawn.
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    if (options.env) {
        for (const auto& [k, v] : *options.env) envStrings.push_back(k + "=" + v);
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    // The folder change applies only in the child, after the redirections above.
    if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), options.env ? envp.data() : environ) ==
        0) {
        int status = 0;
        pid_t waited;
        do {
            waited = waitpid(pid, &status, 0);
        } while (waited < 0 && errno == EINTR);
        if (waited == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(outFd);
    close(errFd);
    // Read only after the child has finished, so everything it wrote is in the files. If the spawn
    // failed, both files are simply empty.
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    std::remove(outPath);
    std::remove(errPath);
    return result;
}

}  // namespace solvane::test
