// The engine as a player starts it, in a window on a virtual X server, against a bare SDL program
// that only opens a window of the same size and presents one frame.
// - Start to exit: a one-screen 1280 x 720 game that draws one coloured layer and exits after its
//   first frame; the wall time and the processor time (all threads) of each run and its peak
//   memory, the engine's against the bare program's: in software against a window surface without
//   OpenGL, with OpenGL against an OpenGL 3.3 core context that is cleared and swapped once.
// - Idle frames: a game that draws one picture and waits. The processor time of 600 frames is the
//   difference between a run of 660 frames and one of 60, so the start and the end cancel out; it
//   is given as a share of one core over the wall time of those frames.
#include <benchmark/benchmark.h>

#include "VirtualScreen.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

using solvane::bench::CVirtualScreen;

constexpr int kWidth = 1280, kHeight = 720;

// A program built with the benchmarks: where the build put it, else next to this executable.
std::string BuiltProgram(const char* builtPath) {
    std::error_code ec;
    if (std::filesystem::exists(builtPath, ec)) return builtPath;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::string name = std::filesystem::path(builtPath).filename().string();
    for (const std::filesystem::path& candidate :
         {self.parent_path() / name, self.parent_path().parent_path() / name})
        if (std::filesystem::exists(candidate, ec)) return candidate.string();
    return builtPath;
}

// A folder of its own under the temporary folder, removed with everything in it when destroyed.
class CScratch {
public:
    CScratch() {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "solvane-startup-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~CScratch() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Writes `text` to `name` (its folders made); true on failure.
    bool Write(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = *this / name;
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        std::ofstream out(path, std::ios::binary);
        out << text;
        return !out.good();
    }

private:
    std::string m_path;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One finished child process.
struct CRun {
    bool ok = false;
    std::string error;
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user + system, every thread
    double peakMegabytes = 0;
};

// Runs `argv` on the display `display` with its standard error in `errorFile`, waiting at most
// `limit`; the wall time runs from the start of the process to its end.
CRun RunProgram(const std::vector<std::string>& argv, const std::string& display,
                const std::string& errorFile, std::chrono::seconds limit) {
    CRun run;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("SDL_VIDEODRIVER=", 0) == 0 ||
            entry.rfind("WAYLAND_DISPLAY=", 0) == 0)
            continue;
        environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + display);
    environment.push_back("SDL_VIDEODRIVER=x11");
    std::vector<char*> envp, args;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // Started through the bare program's launcher, which reports what the run used (see there).
    const std::string usageFile = errorFile + ".usage";
    std::vector<std::string> words = {BuiltProgram(SOLVANE_BENCH_BARE_WINDOW), "launch", usageFile};
    words.insert(words.end(), argv.begin(), argv.end());
    for (std::string& w : words)
        args.push_back(w.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A group of its own, so that a run that never ends is stopped with its launcher.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        run.error = argv[0] + ": cannot be started";
        return run;
    }
    // Waited for through a descriptor of the process, so that a run that never ends is stopped;
    // kernels without one are polled, in steps far below the times measured.
    int status = 0;
    rusage usage{};
    bool killed = false;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            run.error = "the run was lost";
            if (pidfd >= 0) close(pidfd);
            return run;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limit - (std::chrono::steady_clock::now() - start));
        if (!killed && left.count() <= 0) {
            kill(-pid, SIGKILL);
            killed = true;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            (void)poll(&p, 1, killed ? 1000 : static_cast<int>(std::max<int64_t>(1, left.count())));
        } else {
            const timespec step{0, 500'000};
            nanosleep(&step, nullptr);
        }
    }
    if (pidfd >= 0) close(pidfd);
    run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (killed) {
        run.error = argv[0] + " did not end in time";
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string err = ReadText(errorFile);
        if (err.size() > 300) err = err.substr(0, 300) + "...";
        run.error = argv[0] + " failed: " + err;
    } else {
        double user = 0, system = 0;
        long peakKb = 0;
        int programStatus = 0;
        if (std::sscanf(ReadText(usageFile).c_str(), "%lf %lf %ld %d", &user, &system, &peakKb,
                        &programStatus) != 4) {
            run.error = argv[0] + ": the launcher reported nothing";
            return run;
        }
        run.cpuSeconds = user + system;
        run.peakMegabytes = static_cast<double>(peakKb) / 1024.0;  // kilobytes on Linux
        run.ok = true;
    }
    return run;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The medians of several runs of one program.
struct CSummary {
    std::vector<double> wall, cpu, peak;
    void Add(const CRun& r) {
        wall.push_back(r.wallSeconds);
        cpu.push_back(r.cpuSeconds);
        peak.push_back(r.peakMegabytes);
    }
};

constexpr const char* kSystemIni = "[WINDOWS]\nWIDTH=1280\nHEIGHT=720\nCHARSET=utf-8\n";

// A folder with the game `script` as its main.iet.
bool WriteGame(const CScratch& scratch, const std::string& script) {
    return scratch.Write("game/system.ini", kSystemIni) || scratch.Write("game/main.iet", script);
}

// The engine's command line for the game of `scratch`: the renderer forced, the renderer named in
// the log (which goes to standard error) so that the run can be checked.
std::vector<std::string> EngineCommand(const CScratch& scratch, bool opengl, const std::string& frames) {
    std::vector<std::string> command = {BuiltProgram(SOLVANE_BENCH_ENGINE),
                                        "--renderer",
                                        opengl ? "opengl" : "software",
                                        "--log-level",
                                        "3",
                                        "--save-dir",
                                        scratch / "save"};
    if (!frames.empty()) {
        command.push_back("--frames");
        command.push_back(frames);
    }
    command.push_back(scratch / "game");
    return command;
}

// The renderer the engine's log names, "" when it names none.
bool DrewWith(const std::string& log, bool opengl) {
    return log.find(opengl ? "renderer: OpenGL" : "renderer: software") != std::string::npos;
}

// Bench setup shared by both benchmarks: a scratch folder and a virtual screen; false (with the
// benchmark skipped) when either cannot be had.
bool Prepare(benchmark::State& state, CScratch& scratch, CVirtualScreen& screen) {
    if (!scratch.ok()) {
        state.SkipWithError("no temporary folder");
        return false;
    }
    // Room around a 1280 x 720 window for any frame the desktop allows for.
    const CVirtualScreen::RESULT started = screen.Start(1920, 1080);
    if (started != CVirtualScreen::STARTED) {
        state.SkipWithError(CVirtualScreen::Reason(started));
        return false;
    }
    return true;
}

void BM_StartToExit(benchmark::State& state) {
    // Runs of each program, alternating so that a busy moment of the machine falls on both alike.
    constexpr int kRuns = 7;
    const bool opengl = state.range(0) != 0;
    for (auto _ : state) {
        CScratch scratch;
        CVirtualScreen screen;
        if (!Prepare(state, scratch, screen)) break;
        // The frame in which the script exits is still drawn and presented.
        if (WriteGame(scratch, "[lyc id=bg width=" + std::to_string(kWidth) + " height=" +
                                   std::to_string(kHeight) + " color=336699]\n[flip]\n[exit]\n")) {
            state.SkipWithError("the game cannot be written");
            break;
        }
        const std::vector<std::string> engine = EngineCommand(scratch, opengl, "");
        const std::vector<std::string> bare = {BuiltProgram(SOLVANE_BENCH_BARE_WINDOW),
                                               opengl ? "opengl" : "surface"};
        const std::string log = scratch / "stderr";
        CSummary engineRuns, bareRuns;
        std::string error;
        // One run of each first, unmeasured: the libraries come into the page cache.
        for (int i = -1; i < kRuns && error.empty(); ++i) {
            const CRun e = RunProgram(engine, screen.Display(), log, std::chrono::seconds(30));
            if (!e.ok) {
                error = e.error;
                break;
            }
            if (!DrewWith(ReadText(log), opengl)) {
                error = std::string("the engine did not draw with ") + (opengl ? "OpenGL" : "software") +
                        ": " + ReadText(log).substr(0, 300);
                break;
            }
            const CRun b = RunProgram(bare, screen.Display(), log, std::chrono::seconds(30));
            if (!b.ok) {
                error = b.error;
                break;
            }
            if (i < 0) continue;
            engineRuns.Add(e);
            bareRuns.Add(b);
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double engineWall = Median(engineRuns.wall), bareWall = Median(bareRuns.wall);
        const double engineCpu = Median(engineRuns.cpu), bareCpu = Median(bareRuns.cpu);
        const double enginePeak = Median(engineRuns.peak), barePeak = Median(bareRuns.peak);
        state.counters["engine_ms"] = engineWall * 1e3;
        state.counters["bare_ms"] = bareWall * 1e3;
        // The wall time of the engine's start over the bare program's (aim: within 1.3).
        state.counters["x_engine_of_bare"] = bareWall > 0 ? engineWall / bareWall : 0;
        state.counters["engine_cpu_ms"] = engineCpu * 1e3;
        state.counters["bare_cpu_ms"] = bareCpu * 1e3;
        state.counters["x_cpu_engine_of_bare"] = bareCpu > 0 ? engineCpu / bareCpu : 0;
        state.counters["engine_peak_MB"] = enginePeak;
        state.counters["bare_peak_MB"] = barePeak;
        // Aim for software: within 20 MB of the bare program.
        state.counters["extra_peak_MB"] = enginePeak - barePeak;
        state.counters["engine_peak_max_MB"] =
            *std::max_element(engineRuns.peak.begin(), engineRuns.peak.end());
        state.counters["bare_peak_max_MB"] = *std::max_element(bareRuns.peak.begin(), bareRuns.peak.end());
        state.SetLabel(opengl ? "opengl vs bare OpenGL 3.3" : "software vs bare window surface");
    }
}
BENCHMARK(BM_StartToExit)
    ->ArgName("opengl")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_IdleFramesCpu(benchmark::State& state) {
    // Pairs of runs; the median of their differences is reported.
    constexpr int kPairs = 3;
    constexpr int kShort = 60, kLong = 660;
    const bool opengl = state.range(0) != 0;
    for (auto _ : state) {
        CScratch scratch;
        CVirtualScreen screen;
        if (!Prepare(state, scratch, screen)) break;
        if (WriteGame(scratch, "[lyc id=bg width=" + std::to_string(kWidth) +
                                   " height=" + std::to_string(kHeight) +
                                   " color=336699]\n[flip]\n[wait time=100000]\n[exit]\n")) {
            state.SkipWithError("the game cannot be written");
            break;
        }
        const std::string log = scratch / "stderr";
        std::vector<double> cpu, wall, share, peakShort, peakLong;
        std::string error;
        for (int i = 0; i < kPairs && error.empty(); ++i) {
            const CRun s = RunProgram(EngineCommand(scratch, opengl, std::to_string(kShort)),
                                      screen.Display(), log, std::chrono::seconds(60));
            if (s.ok && !DrewWith(ReadText(log), opengl))
                error = std::string("the engine did not draw with ") + (opengl ? "OpenGL" : "software");
            const CRun l = RunProgram(EngineCommand(scratch, opengl, std::to_string(kLong)), screen.Display(),
                                      log, std::chrono::seconds(120));
            if (!s.ok || !l.ok) error = !s.ok ? s.error : l.error;
            if (!error.empty()) break;
            const double c = l.cpuSeconds - s.cpuSeconds, w = l.wallSeconds - s.wallSeconds;
            cpu.push_back(c);
            wall.push_back(w);
            share.push_back(w > 0 ? c / w : 0);
            peakShort.push_back(s.peakMegabytes);
            peakLong.push_back(l.peakMegabytes);
        }
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        constexpr int kFrames = kLong - kShort;
        // Processor time of the idle frames as a share of one core (aim: under 1 %).
        state.counters["idle_cpu_pct_of_core"] = Median(share) * 100;
        state.counters["idle_cpu_us_per_frame"] = Median(cpu) * 1e6 / kFrames;
        state.counters["idle_wall_s"] = Median(wall);
        state.counters["peak_MB_60_frames"] = Median(peakShort);
        state.counters["peak_MB_660_frames"] = Median(peakLong);
        state.SetLabel(opengl ? "opengl" : "software");
    }
}
BENCHMARK(BM_IdleFramesCpu)
    ->ArgName("opengl")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
