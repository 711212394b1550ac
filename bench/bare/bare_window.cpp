// The least a program can do to show a picture: open a 1280 x 720 window, present one frame and
// quit. The start-up benchmark compares the engine's start against it. "surface" presents through
// the window surface without OpenGL; "opengl" makes an OpenGL 3.3 core context, clears and swaps.
// "launch FILE PROGRAM ARGS..." runs another program and writes its processor time and peak memory
// to FILE (see Launch).
#include <SDL.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kWidth = 1280, kHeight = 720;

int Fail(const char* what) {
    std::fprintf(stderr, "bare_window: %s: %s\n", what, SDL_GetError());
    SDL_Quit();
    return 1;
}

int PresentSurface() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail("no video");
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, SDL_WINDOW_SHOWN);
    if (!window) return Fail("no window");
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return Fail("no window surface");
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x33, 0x66, 0x99));
    if (SDL_UpdateWindowSurface(window) != 0) return Fail("no present");
    SDL_PumpEvents();
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

int PresentOpenGl() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return Fail("no video");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth,
                                          kHeight, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
    if (!window) return Fail("no window");
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) return Fail("no OpenGL 3.3 core context");
    // Looked up rather than linked, so that this program loads no more than SDL does.
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    const auto clearColor = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
    const auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
    if (!clearColor || !clear) return Fail("no glClear");
    constexpr unsigned kColorBufferBit = 0x4000;
    clearColor(0.2f, 0.4f, 0.6f, 1.0f);
    clear(kColorBufferBit);
    SDL_GL_SwapWindow(window);
    SDL_PumpEvents();
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// A process's peak memory as the kernel reports it counts the memory of the process it was started
// from (the one that forked it, until it replaced itself), so a program started by the benchmark,
// which holds tens of megabytes, would report at least that. Started from this small program
// instead, the engine and the bare window carry the same small floor. Writes "user system peak_kb
// status" of the program to `file`; exits with the program's status.
int Launch(const char* file, char** argv) {
    const pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 1;
    FILE* out = std::fopen(file, "w");
    if (!out) return 1;
    std::fprintf(out, "%ld.%06ld %ld.%06ld %ld %d\n", static_cast<long>(usage.ru_utime.tv_sec),
                 static_cast<long>(usage.ru_utime.tv_usec), static_cast<long>(usage.ru_stime.tv_sec),
                 static_cast<long>(usage.ru_stime.tv_usec), usage.ru_maxrss, status);
    std::fclose(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "launch") == 0) return Launch(argv[2], argv + 3);
    if (argc == 2 && std::strcmp(argv[1], "surface") == 0) return PresentSurface();
    if (argc == 2 && std::strcmp(argv[1], "opengl") == 0) return PresentOpenGl();
    std::fprintf(stderr, "usage: bare_window surface|opengl|launch FILE PROGRAM [ARGS...]\n");
    return 2;
}
