// Starting programs with posix_spawnp and reaping them with non-blocking waits.
#include "platform/ChildProcesses.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace solvane {

bool CChildProcesses::start(const std::string& program, const std::vector<std::string>& arguments) {
    reap();
    if (program.empty() || m_running.size() >= MAX_RUNNING) return true;
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return true;
    m_running.push_back(pid);
    return false;
}

void CChildProcesses::reap() {
    const auto ended = [](pid_t pid) {
        int status = 0;
        pid_t r = 0;
        do {
            r = waitpid(pid, &status, WNOHANG);
        } while (r == -1 && errno == EINTR);
        // -1: the child is gone already (reaped elsewhere), which is as good as ended.
        return r != 0;
    };
    m_running.erase(std::remove_if(m_running.begin(), m_running.end(), ended), m_running.end());
}

}  // namespace solvane
