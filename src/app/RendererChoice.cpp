// Renderer creation with the fallback every window relies on, the choice of a window's renderer
// and the cache of probed drivers.
#include "app/RendererChoice.h"
#include "base/Multibyte.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/DynamicVariables.h"
#include "platform/ForeignAllocations.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "render/opengl/GlDevice.h"
#include "render/opengl/GpuRenderer.h"
#include "render/software/SoftwareRenderer.h"

namespace solvane {

namespace {

const char* const kCacheHeader = "solvane renderer cache 1";
// A cache holds a few displays (a desktop, a virtual server of the tests, a remote session); a
// larger file is not one of ours.
constexpr size_t kMaxCacheEntries = 8;
constexpr size_t kMaxCacheBytes = 16384;
constexpr size_t kMaxRendererName = 256;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Mesa reads its switches as true for these words.
bool MesaTrue(const std::string& value) {
    const std::string v = AsciiLower(value);
    return v == "1" || v == "true" || v == "y" || v == "yes";
}

// FNV-1a: the cache keeps a short name of each key, not the key itself.
std::string KeyHash(const std::string& key) {
    uint64_t h = 1469598103934665603ull;
    for (const char c : key) {
        h ^= static_cast<uint8_t>(c);
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// A file's identity: a restarted display server has a new socket, an updated driver folder a new
// change time.
std::string Identity(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "-";
    char text[160];
    std::snprintf(text, sizeof text, "%llx:%llx:%llx:%lld.%09ld:%lld.%09ld",
                  static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                  static_cast<unsigned long long>(st.st_rdev), static_cast<long long>(st.st_mtim.tv_sec),
                  st.st_mtim.tv_nsec, static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
    return text;
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        names.emplace_back(e->d_name);
        if (names.size() > 256) break;  // no GPU set-up has more
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The display server's socket, "" when the display is not one on this machine.
std::string DisplaySocket(const std::string& videoDriver) {
    if (videoDriver == "x11") {
        // ":N", ":N.S" or "unix:N": the socket of server N. A host name means another machine.
        const std::string display = Environment("DISPLAY");
        const size_t colon = display.rfind(':');
        if (colon == std::string::npos) return {};
        const std::string host = display.substr(0, colon);
        if (!host.empty() && host != "unix") return {};
        const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
        if (number.empty() || number.size() > 6 ||
            number.find_first_not_of("0123456789") != std::string::npos)
            return {};
        return "/tmp/.X11-unix/X" + number;
    }
    if (videoDriver == "wayland") {
        std::string name = Environment("WAYLAND_DISPLAY");
        if (name.empty()) name = "wayland-0";
        if (name[0] == '/') return name;
        const std::string runtime = Environment("XDG_RUNTIME_DIR");
        return runtime.empty() ? std::string() : runtime + "/" + name;
    }
    return {};
}

struct TCacheEntry {
    std::string hash;
    std::string renderer;
};

// The entries of the cache's text; false when it is not a cache of ours.
bool ParseCache(std::string_view text, std::vector<TCacheEntry>& entries) {
    entries.clear();
    if (text.size() > kMaxCacheBytes) return false;
    size_t at = 0;
    bool header = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (header) {
            if (line != kCacheHeader) return false;
            header = false;
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab != 16 || line.size() == 17 || line.size() > 17 + kMaxRendererName ||
            entries.size() >= kMaxCacheEntries)
            return false;
        const std::string_view hash = line.substr(0, 16), renderer = line.substr(17);
        if (hash.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
        for (const char c : renderer)
            if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return false;
        entries.push_back({std::string(hash), std::string(renderer)});
    }
    return !header;
}

// Makes the window for an OpenGL context (through EGL when SetVideoHints had its way); where EGL
// cannot be had, GLX still serves.
bool MakeGlWindow(const WindowMaker& makeWindow, std::string& error) {
    {
        CForeignAllocations driver;
        CGlDevice::SetContextAttributes();
    }
    if (!makeWindow(true, error)) return false;
    const char* video = SDL_GetCurrentVideoDriver();
    if (!video || std::strcmp(video, "x11") != 0 ||
        !SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE))
        return true;
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
    return makeWindow(true, error);
}

}  // namespace

void SetVideoHints() {
    // SDL's GLX start makes and drops a context of its own just to read the extensions; through
    // EGL the window's context is the only one. Only read when the video starts, and set at normal
    // priority: SDL_VIDEO_X11_FORCE_EGL in the environment still has its say.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
}

bool CreateRenderer(IWindow* window, const CStage::COptions& options, CRendererChoice& choice) {
    choice = CRendererChoice();
    if (options.tryGpu && !options.forceSoftware) {
        auto gpu = std::make_shared<CGpuRenderer>(options.gpuVideoDriver);
        if (!gpu->Initialize(window)) {
            choice.renderer = gpu;
            choice.name = gpu->Describe();
            return false;
        }
        choice.gpuFailure = gpu->GetError();
    }
    auto software = std::make_shared<CGdiRenderer>();
    if (software->Initialize(window)) return true;
    choice.renderer = software;
    choice.software = true;
    choice.name = "software";
    return false;
}

CRendererRequest CRendererRequest::FromSettings(const CDynamicVariables& settings) {
    CRendererRequest r;
    const auto arguments = settings.getStringMap("ApplicationArguments");
    const auto option = arguments.find("renderer");
    if (option != arguments.end()) r.option = option->second;
    r.key = settings.getString("solvane.Renderer");
    r.forceSoftware = arguments.count("fsr") || settings.getBool("ForceSoftwareRender") ||
                      settings.getBool("ini.ForceSoftwareRender");
    return r;
}

bool IsSoftwareRasteriser(std::string_view glRenderer) {
    const std::string name = AsciiLower(glRenderer);
    // Mesa's two, Google's, Mesa's old classic one, and the rasteriser a Windows host lends WSL.
    for (const char* rasteriser :
         {"llvmpipe", "softpipe", "swiftshader", "software rasterizer", "basic render driver"})
        if (name.find(rasteriser) != std::string::npos) return true;
    return false;
}

CRendererVerdict ChooseWindowRenderer(const CRendererFacts& facts) {
    const CRendererRequest& r = facts.request;
    if (r.option == "software") return {VERDICT_SOFTWARE, "--renderer software"};
    // The game's own demand for software beats a request for OpenGL, as it always has.
    if (r.forceSoftware)
        return {VERDICT_SOFTWARE, "software rendering is forced (/fsr or FORCE_SOFTWARE_RENDER)"};
    if (r.option == "opengl") return {VERDICT_OPENGL, ""};
    const std::string key = AsciiLower(r.key);
    if (key == "software") return {VERDICT_SOFTWARE, "RENDERER=software in [SOLVANE]"};
    if (key == "opengl") return {VERDICT_OPENGL, ""};
    const std::string anyway = "; --renderer opengl or RENDERER=opengl in [SOLVANE] uses it anyway";
    if (MesaTrue(facts.libglAlwaysSoftware))
        return {VERDICT_SOFTWARE, "LIBGL_ALWAYS_SOFTWARE=" + facts.libglAlwaysSoftware +
                                      " makes OpenGL a software rasteriser" + anyway};
    const std::string gallium = AsciiLower(facts.galliumDriver);
    if (gallium == "llvmpipe" || gallium == "softpipe")
        return {VERDICT_SOFTWARE,
                "GALLIUM_DRIVER=" + facts.galliumDriver + " makes OpenGL a software rasteriser" + anyway};
    if (facts.probed) {
        // No context at all: the driver's own failure is reported as the reason.
        if (facts.probed->empty()) return {VERDICT_SOFTWARE, ""};
        if (IsSoftwareRasteriser(*facts.probed))
            return {VERDICT_SOFTWARE,
                    "OpenGL is drawn by " + *facts.probed + ", a software rasteriser" + anyway};
        return {VERDICT_OPENGL, ""};
    }
    // Only a software answer is trusted without a context: a GPU is confirmed by making the
    // window's context, which costs nothing more than using it.
    if (facts.cached && IsSoftwareRasteriser(*facts.cached))
        return {VERDICT_SOFTWARE, "OpenGL is drawn by " + *facts.cached +
                                      ", a software rasteriser, as an earlier start found" + anyway};
    return {VERDICT_PROBE, ""};
}

std::string RendererCacheKey(const std::string& videoDriver) {
    const std::string socket = DisplaySocket(videoDriver);
    if (socket.empty()) return {};
    const std::string display = Identity(socket);
    if (display == "-") return {};
    std::string key = "video " + videoDriver + "\ndisplay " + socket + " " + display + "\n";
    // The devices a driver could draw on: a GPU added or taken away is a new key.
    for (const std::string& node : FolderEntries("/dev/dri"))
        key += "dri " + node + " " + Identity("/dev/dri/" + node) + "\n";
    for (const char* node : {"/dev/nvidiactl", "/dev/nvidia0", "/dev/dxg"})
        key += std::string(node) + " " + Identity(node) + "\n";
    // The folders the drivers and their loaders live in: an installed or updated driver changes
    // them.
    std::vector<std::string> folders = {"/usr/lib/dri", "/usr/lib64/dri", "/usr/share/glvnd/egl_vendor.d",
                                        "/etc/glvnd/egl_vendor.d"};
    for (const std::string& name : FolderEntries("/usr/lib"))
        if (name.find("-linux-") != std::string::npos) {
            folders.push_back("/usr/lib/" + name);
            folders.push_back("/usr/lib/" + name + "/dri");
        }
    for (const std::string& folder : folders)
        key += "folder " + folder + " " + Identity(folder) + "\n";
    // What steers the loaders without touching a file.
    for (const char* name :
         {"LIBGL_ALWAYS_SOFTWARE", "LIBGL_ALWAYS_INDIRECT", "LIBGL_DRIVERS_PATH", "GALLIUM_DRIVER",
          "MESA_LOADER_DRIVER_OVERRIDE", "MESA_GL_VERSION_OVERRIDE", "DRI_PRIME", "__GLX_VENDOR_LIBRARY_NAME",
          "__EGL_VENDOR_LIBRARY_FILENAMES", "__EGL_VENDOR_LIBRARY_DIRS", "__NV_PRIME_RENDER_OFFLOAD",
          "SDL_VIDEO_X11_FORCE_EGL", "SDL_OPENGL_LIBRARY", "SDL_VIDEO_GL_DRIVER", "SDL_VIDEO_EGL_DRIVER",
          "LD_LIBRARY_PATH", "LD_PRELOAD"})
        key += std::string(name) + "=" + Environment(name) + "\n";
    return key;
}

std::string RendererCachePath() {
    std::string base = Environment("XDG_CACHE_HOME");
    if (base.empty() || base[0] != '/') base = Platform::HomeFolder() + "/.cache";
    return base + "/solvane/renderer";
}

std::optional<std::string> FindCachedRenderer(std::string_view text, const std::string& key) {
    std::vector<TCacheEntry> entries;
    if (key.empty() || !ParseCache(text, entries)) return std::nullopt;
    const std::string hash = KeyHash(key);
    for (const TCacheEntry& e : entries)
        if (e.hash == hash) return e.renderer;
    return std::nullopt;
}

std::string RememberRenderer(std::string_view text, const std::string& key, const std::string& glRenderer) {
    std::vector<TCacheEntry> entries;
    if (!ParseCache(text, entries)) entries.clear();  // a bad file is replaced
    std::string name = glRenderer.substr(0, kMaxRendererName);
    for (char& c : name)
        if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = ' ';
    const std::string hash = KeyHash(key);
    std::string out = std::string(kCacheHeader) + "\n" + hash + "\t" + name + "\n";
    size_t kept = 1;
    for (const TCacheEntry& e : entries) {
        if (e.hash == hash) continue;
        if (++kept > kMaxCacheEntries) break;
        out += e.hash + "\t" + e.renderer + "\n";
    }
    return out;
}

std::string ReadRendererCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
        static_cast<size_t>(st.st_size) <= kMaxCacheBytes) {
        text.resize(static_cast<size_t>(st.st_size));
        const ssize_t n = ::read(fd, text.data(), text.size());
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    return text;
}

bool WriteRendererCache(const std::string& path, const std::string& text) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && Platform::CreateFolders(path.substr(0, slash)))
        return true;
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return true;
    bool failed = std::fwrite(text.data(), 1, text.size(), f) != text.size();
    failed = std::fflush(f) != 0 || failed;
    failed = ::fsync(fileno(f)) != 0 || failed;
    failed = std::fclose(f) != 0 || failed;
    if (!failed) failed = std::rename(temp.c_str(), path.c_str()) != 0;
    if (failed) std::remove(temp.c_str());
    return failed;
}

bool OpenRendererWindow(IWindow& window, const WindowMaker& makeWindow, const CRendererRequest& request,
                        CRendererChoice& choice, std::string& error) {
    choice = CRendererChoice();
    CRendererFacts facts;
    facts.request = request;
    facts.libglAlwaysSoftware = Environment("LIBGL_ALWAYS_SOFTWARE");
    facts.galliumDriver = Environment("GALLIUM_DRIVER");
    CRendererVerdict verdict = ChooseWindowRenderer(facts);
    std::string cacheKey, cachePath, cacheText;
    if (verdict.verdict == VERDICT_PROBE) {
        const char* video = SDL_GetCurrentVideoDriver();
        cacheKey = RendererCacheKey(video ? video : "");
        if (!cacheKey.empty()) {
            cachePath = RendererCachePath();
            cacheText = ReadRendererCache(cachePath);
            facts.cached = FindCachedRenderer(cacheText, cacheKey);
            verdict = ChooseWindowRenderer(facts);
        }
    }
    if (verdict.verdict != VERDICT_SOFTWARE) {
        const bool probe = verdict.verdict == VERDICT_PROBE;
        std::string probed;
        bool refused = false;
        std::string gpuError;
        if (!MakeGlWindow(makeWindow, gpuError)) {
            auto gpu = std::make_shared<CGpuRenderer>("");
            if (probe)
                gpu->SetRendererCheck([&](const std::string& name) {
                    probed = name;
                    refused = IsSoftwareRasteriser(name);
                    return !refused;
                });
            if (!gpu->Initialize(&window)) {
                if (probe && !cacheKey.empty() && facts.cached != probed)
                    (void)WriteRendererCache(cachePath, RememberRenderer(cacheText, cacheKey, probed));
                choice.renderer = gpu;
                choice.name = gpu->Describe();
                return false;
            }
            gpuError = gpu->GetError();
        }
        if (refused) {
            facts.probed = probed;
            verdict = ChooseWindowRenderer(facts);
            if (!cacheKey.empty() && facts.cached != probed)
                (void)WriteRendererCache(cachePath, RememberRenderer(cacheText, cacheKey, probed));
        } else {
            // The driver's failure says why, as a warning.
            choice.gpuFailure = gpuError;
            verdict.why.clear();
        }
    }
    // The OpenGL window, if any, goes with its driver: software never draws through OpenGL.
    if (makeWindow(false, error)) return true;
    auto software = std::make_shared<CGdiRenderer>();
    if (software->Initialize(&window)) return false;
    choice.renderer = software;
    choice.software = true;
    choice.name = verdict.why.empty() ? "software" : "software (" + verdict.why + ")";
    return false;
}

}  // namespace solvane
