// Frame pacing of a real window: 600 idle frames at 60 per second in a 1280 x 720 window on a
// virtual X server, each pumping the window's events, paced by the frame limiter and drawing an
// unchanged picture as the engine does while it waits for the player. Reports how far the frame
// intervals stray from 16.67 ms (mean, spread, worst, frames too late to be drawn) and the
// processor time an idle frame costs against its wall time, which shows that the wait sleeps
// instead of spinning. Run once with OpenGL when the server offers it, once in software.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"
#include "VirtualScreen.h"
#include "app/RendererChoice.h"
#include "display/Tween.h"

#include <SDL.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Fps.h"
#include "file/File.h"
#include "platform/Clock.h"
#include "platform/ForeignAllocations.h"
#include "platform/sdl/SdlWindow.h"
#include "render/opengl/GlDevice.h"
#include "stage/Stage.h"

namespace {

using namespace solvane;

constexpr int kWidth = 1280, kHeight = 720;

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Sets an environment variable for this process and puts back what was there when destroyed.
class CEnvironmentOverride {
public:
    CEnvironmentOverride(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~CEnvironmentOverride() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    CEnvironmentOverride(const CEnvironmentOverride&) = delete;
    CEnvironmentOverride& operator=(const CEnvironmentOverride&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class CVideo {
public:
    CVideo() {
        CForeignAllocations driver;
        m_ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    ~CVideo() {
        CForeignAllocations driver;
        if (m_ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    CVideo(const CVideo&) = delete;
    CVideo& operator=(const CVideo&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

// Frames drawn before measuring: the first ones build the renderer's buffers and programs.
constexpr int kWarmUpFrames = 30;

void BM_WindowIdleFramePacing(benchmark::State& state) {
    constexpr int kFrames = 600;
    constexpr double kTargetMs = 1000.0 / 60.0;
    const bool tryGpu = state.range(0) != 0;
    for (auto _ : state) {
        // The video driver is chosen when SDL's video starts; one already started elsewhere in
        // this process would keep its own driver and display.
        if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
            state.SkipWithError("SDL video is already started in this process");
            break;
        }
        bench::CVirtualScreen screen;
        const bench::CVirtualScreen::RESULT started = screen.Start();
        if (started != bench::CVirtualScreen::STARTED) {
            state.SkipWithError(bench::CVirtualScreen::Reason(started));
            break;
        }
        const CEnvironmentOverride display("DISPLAY", screen.Display());
        const CEnvironmentOverride videoDriver("SDL_VIDEODRIVER", "x11");
        CVideo video;
        if (!video.ok()) {
            state.SkipWithError((std::string("no X video: ") + SDL_GetError()).c_str());
            break;
        }

        // The window and the renderer as the windowed run makes them: an OpenGL window when a
        // context can be had, the software renderer presenting into a plain window otherwise.
        CStage::COptions stageOptions;
        stageOptions.width = kWidth;
        stageOptions.height = kHeight;
        stageOptions.tryGpu = tryGpu;
        stageOptions.gpuVideoDriver = "";
        CSdlWindow::TOptions windowOptions;
        windowOptions.title = "Solvane";
        windowOptions.width = kWidth;
        windowOptions.height = kHeight;
        windowOptions.resizable = false;
        windowOptions.opengl = tryGpu;
        if (windowOptions.opengl) {
            CForeignAllocations driver;
            CGlDevice::SetContextAttributes();
        }
        CSdlWindow window;
        std::string error;
        bool noWindow = window.Create(windowOptions, error);
        if (noWindow && windowOptions.opengl) {
            stageOptions.tryGpu = windowOptions.opengl = false;
            noWindow = window.Create(windowOptions, error);
        }
        if (noWindow) {
            state.SkipWithError(error.c_str());
            break;
        }
        CTweenRegistry tweens;
        CStage stage;
        CRendererChoice choice;
        if (CreateRenderer(&window, stageOptions, choice) ||
            stage.Initialize(&window, CDisplayContext(choice.renderer, nullptr, &tweens),
                             std::make_shared<CFileFactory>(), stageOptions)) {
            state.SkipWithError("no renderer binds to the window");
            break;
        }

        CSystemClock clock;
        CFps fps;
        int late = 0;
        // One idle frame of the engine: events, the pacing wait, the update pass and the picture.
        const auto frame = [&] {
            SDL_Event e;
            auto poll = [&e] {
                CForeignAllocations driver;
                return SDL_PollEvent(&e) != 0;
            };
            while (poll()) {
            }
            (void)fps.wait(clock);
            // The pacing clock counts whole milliseconds; the intervals are measured finer.
            const auto start = std::chrono::steady_clock::now();
            stage.Update();
            if (fps.skipRender())
                ++late;
            else
                stage.Draw();
            return start;
        };
        for (int i = 0; i < kWarmUpFrames; ++i)
            (void)frame();
        late = 0;

        std::vector<std::chrono::steady_clock::time_point> times;
        times.reserve(kFrames + 1);
        const double cpuStart = bench::CpuSeconds();
        const double processStart = ProcessCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        for (int i = 0; i <= kFrames; ++i)
            times.push_back(frame());
        const double cpu = bench::CpuSeconds() - cpuStart;
        const double processCpu = ProcessCpuSeconds() - processStart;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

        double sum = 0, sumSquares = 0, worst = 0;
        for (int i = 1; i <= kFrames; ++i) {
            const double d = std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count();
            sum += d;
            sumSquares += d * d;
            worst = std::fmax(worst, std::fabs(d - kTargetMs));
        }
        const double mean = sum / kFrames;
        state.counters["interval_ms"] = mean;
        state.counters["spread_ms"] = std::sqrt(std::fmax(0.0, sumSquares / kFrames - mean * mean));
        state.counters["worst_off_ms"] = worst;
        // Frames the limiter found too late to draw.
        state.counters["late_frames"] = late;
        state.counters["cpu_us_per_frame"] = cpu * 1e6 / (kFrames + 1);
        // The whole process, with the threads a GL driver may draw in.
        state.counters["process_cpu_us_per_frame"] = processCpu * 1e6 / (kFrames + 1);
        // Processor time over wall time: near 0 when the waits sleep, near 1 when they spin.
        state.counters["x_cpu_of_wall"] = wall > 0 ? cpu / wall : 0;
        state.counters["opengl"] = choice.software ? 0 : 1;
        state.SetLabel(choice.name);
    }
}
BENCHMARK(BM_WindowIdleFramePacing)
    ->ArgName("try_opengl")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
