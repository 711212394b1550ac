// A virtual X server of the benchmark's own, for the benchmarks that open real windows.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

extern char** environ;

namespace solvane::bench {

// Runs on whatever display number is free; stopped when destroyed.
class CVirtualScreen {
public:
    enum RESULT { STARTED, NOT_INSTALLED, FAILED };

    CVirtualScreen() = default;
    CVirtualScreen(const CVirtualScreen&) = delete;
    CVirtualScreen& operator=(const CVirtualScreen&) = delete;
    ~CVirtualScreen() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    // The screen should be larger than the windows opened on it, with room for a frame around them,
    // so that they are not shrunk to fit the desktop.
    RESULT Start(int width = 1600, int height = 900) {
        int fds[2];
        if (pipe(fds) != 0) return FAILED;
        // The server writes its display number to descriptor 3; the pipe's own descriptors are
        // moved above it so that duplicating onto 3 never meets one of them.
        const int readEnd = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
        const int writeEnd = fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        close(fds[0]);
        close(fds[1]);
        if (readEnd < 0 || writeEnd < 0) {
            if (readEnd >= 0) close(readEnd);
            if (writeEnd >= 0) close(writeEnd);
            return FAILED;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, writeEnd, 3);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char program[] = "Xvfb", displayFd[] = "-displayfd", three[] = "3", screenOption[] = "-screen",
             zero[] = "0", noListen[] = "-nolisten", tcp[] = "tcp";
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        char* argv[] = {program, displayFd, three, screenOption, zero, screen.data(), noListen, tcp, nullptr};
        const int spawned = posix_spawnp(&m_pid, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(writeEnd);
        if (spawned != 0) {
            m_pid = 0;
            close(readEnd);
            return spawned == ENOENT ? NOT_INSTALLED : FAILED;
        }
        // The number arrives once the server listens; end of file means it died first.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (number.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{readEnd, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[32];
            const ssize_t n = read(readEnd, buffer, sizeof buffer);
            if (n <= 0) break;
            number.append(buffer, static_cast<size_t>(n));
        }
        close(readEnd);
        if (number.empty() || number.find_first_not_of("0123456789\n") != std::string::npos) return FAILED;
        m_display = ":" + number.substr(0, number.find('\n'));
        return STARTED;
    }

    const std::string& Display() const { return m_display; }

    // Why a benchmark cannot run when Start did not return STARTED.
    static const char* Reason(RESULT result) {
        return result == NOT_INSTALLED ? "Xvfb is not installed" : "Xvfb did not start";
    }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

}  // namespace solvane::bench
