// Programs the engine starts and does not wait for (the browser opener): each is reaped once it
// has ended, so none is left behind as a zombie and the frame never waits for one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace solvane {

class CChildProcesses {
public:
    // Children still running at most; a start beyond that is refused, so a script cannot fill
    // the process table.
    static constexpr size_t MAX_RUNNING = 8;

    CChildProcesses() = default;
    CChildProcesses(const CChildProcesses&) = delete;
    CChildProcesses& operator=(const CChildProcesses&) = delete;
    // Reaps what has ended. A child still running is left to the system, which adopts and reaps
    // it when this process ends.
    ~CChildProcesses() { reap(); }

    // Starts `program`, looked up in PATH and run without a shell, with `arguments`; true on
    // failure.
    [[nodiscard]] bool start(const std::string& program, const std::vector<std::string>& arguments);
    // Reaps every child that has ended; never waits for one that runs.
    void reap();
    const std::vector<pid_t>& running() const { return m_running; }

private:
    std::vector<pid_t> m_running;
};

}  // namespace solvane
