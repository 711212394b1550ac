// The choice of a window's renderer: what the command line, the game's settings, Mesa's switches
// and the driver found by a probe or remembered from an earlier start decide; and the cache of
// probed drivers, its key, its text and its file.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "app/AppTestSupport.h"
#include "app/RendererChoice.h"

namespace solvane {
namespace {

using testsupport::CScratchFolder;
using testsupport::ReadFile;
using testsupport::WriteFile;

const char* const kLlvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
const char* const kRadeon = "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)";

TEST(RendererChoice, Verdicts) {
    const std::string anyway = "--renderer opengl or RENDERER=opengl in [SOLVANE] uses it anyway";
    const struct {
        const char* name;
        CRendererFacts facts;
        RENDERER_VERDICT verdict;
        std::string whyHas;  // "" when there must be no why
    } cases[] = {
        {"nothing known yet", {}, VERDICT_PROBE, ""},
        {"--renderer software",
         {{"software", "", false}, "", "", kRadeon, kRadeon},
         VERDICT_SOFTWARE,
         "--renderer software"},
        // The command line beats the key, and the key beats what the machine would say.
        {"--renderer opengl over the key",
         {{"opengl", "software", false}, "1", "llvmpipe", kLlvmpipe, kLlvmpipe},
         VERDICT_OPENGL,
         ""},
        {"--renderer software over the key",
         {{"software", "opengl", false}, "", "", {}, {}},
         VERDICT_SOFTWARE,
         "--renderer software"},
        {"RENDERER=opengl", {{"", "opengl", false}, "1", "", kLlvmpipe, kLlvmpipe}, VERDICT_OPENGL, ""},
        {"RENDERER=OpenGL in any case", {{"", "OpenGL", false}, "", "", kLlvmpipe, {}}, VERDICT_OPENGL, ""},
        {"RENDERER=software",
         {{"", "software", false}, "", "", kRadeon, {}},
         VERDICT_SOFTWARE,
         "RENDERER=software in [SOLVANE]"},
        {"RENDERER=auto lets the machine decide", {{"", "auto", false}, "", "", {}, {}}, VERDICT_PROBE, ""},
        {"an unknown RENDERER too",
         {{"", "vulkan", false}, "", "", kLlvmpipe, {}},
         VERDICT_SOFTWARE,
         "as an earlier start found"},
        // The game's demand for software (FORCE_SOFTWARE_RENDER, /fsr) beats a request for OpenGL.
        {"forced software beats --renderer opengl",
         {{"opengl", "opengl", true}, "", "", {}, {}},
         VERDICT_SOFTWARE,
         "forced"},
        // Mesa's switches decide without loading anything.
        {"LIBGL_ALWAYS_SOFTWARE=1", {{}, "1", "", {}, {}}, VERDICT_SOFTWARE, "LIBGL_ALWAYS_SOFTWARE=1"},
        {"LIBGL_ALWAYS_SOFTWARE=true", {{}, "true", "", kRadeon, {}}, VERDICT_SOFTWARE, anyway},
        {"LIBGL_ALWAYS_SOFTWARE=0", {{}, "0", "", {}, {}}, VERDICT_PROBE, ""},
        {"GALLIUM_DRIVER=llvmpipe",
         {{}, "", "llvmpipe", {}, {}},
         VERDICT_SOFTWARE,
         "GALLIUM_DRIVER=llvmpipe"},
        {"GALLIUM_DRIVER=softpipe", {{}, "", "softpipe", {}, {}}, VERDICT_SOFTWARE, anyway},
        {"GALLIUM_DRIVER=radeonsi", {{}, "", "radeonsi", {}, {}}, VERDICT_PROBE, ""},
        // After the probe: its driver decides, and the cache no longer matters.
        {"probed software rasteriser",
         {{}, "", "", {}, kLlvmpipe},
         VERDICT_SOFTWARE,
         std::string("OpenGL is drawn by ") + kLlvmpipe + ", a software rasteriser; " + anyway},
        {"probed GPU", {{}, "", "", kLlvmpipe, kRadeon}, VERDICT_OPENGL, ""},
        {"no context at all", {{}, "", "", {}, ""}, VERDICT_SOFTWARE, ""},
        // Before it: only a remembered software answer saves the probe; a remembered GPU is
        // confirmed by the window's own context.
        {"cache hit, software", {{}, "", "", kLlvmpipe, {}}, VERDICT_SOFTWARE, "as an earlier start found"},
        {"cache hit, GPU", {{}, "", "", kRadeon, {}}, VERDICT_PROBE, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CRendererVerdict v = ChooseWindowRenderer(c.facts);
        EXPECT_EQ(v.verdict, c.verdict);
        if (c.whyHas.empty())
            EXPECT_EQ(v.why, "");
        else
            EXPECT_NE(v.why.find(c.whyHas), std::string::npos) << v.why;
    }
}

TEST(RendererChoice, SoftwareRasterisers) {
    const struct {
        const char* glRenderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"LLVMPIPE", true},
        {"softpipe", true},
        {"Google SwiftShader", true},
        {"SwiftShader Device (Subzero)", true},
        {"Mesa X11 Software Rasterizer", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", true},
        {"D3D12 (Microsoft Basic Render Driver)", true},
        // A GPU whose driver also compiles with LLVM is no rasteriser on the processor.
        {kRadeon, false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"virgl (Apple M1)", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSoftwareRasteriser(c.glRenderer), c.software) << c.glRenderer;
}

TEST(RendererCache, FindsWhatWasRememberedAndIgnoresBadText) {
    const std::string one = RememberRenderer("", "display one", kLlvmpipe);
    const std::string both = RememberRenderer(one, "display two", kRadeon);
    const struct {
        const char* name;
        std::string text;
        std::string key;
        std::optional<std::string> found;
    } cases[] = {
        {"hit", both, "display one", kLlvmpipe},
        {"the other hit", both, "display two", kRadeon},
        {"miss", both, "display three", std::nullopt},
        {"no key never hits", both, "", std::nullopt},
        {"empty file", "", "display one", std::nullopt},
        {"another header", "solvane renderer cache 2" + both.substr(both.find('\n')), "display one",
         std::nullopt},
        {"a cut line spoils the file", both + "0123", "display one", std::nullopt},
        {"a line that is not hex", both + "zzzzzzzzzzzzzzzz\tx\n", "display one", std::nullopt},
        {"an empty renderer", both + "0123456789abcdef\t\n", "display one", std::nullopt},
        {"binary noise", std::string("\0\xff\x01solvane", 10), "display one", std::nullopt},
        {"too large", both + std::string(20000, 'x'), "display one", std::nullopt},
        // Without a final line end the last line still counts.
        {"no final line end", both.substr(0, both.size() - 1), "display one", kLlvmpipe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindCachedRenderer(c.text, c.key), c.found);
    }
}

TEST(RendererCache, KeepsTheNewestFewAndOneLineEach) {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text = RememberRenderer(text, "display " + std::to_string(i), "renderer " + std::to_string(i));
    // The oldest displays made room; the newest are all there.
    EXPECT_EQ(FindCachedRenderer(text, "display 0"), std::nullopt);
    EXPECT_EQ(FindCachedRenderer(text, "display 3"), std::nullopt);
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(FindCachedRenderer(text, "display " + std::to_string(i)), "renderer " + std::to_string(i));
    // A display found again is updated in place of being added twice; a control character in a
    // driver's name cannot break the file's lines.
    const std::string again = RememberRenderer(text, "display 5", "new\tdriver\n");
    EXPECT_EQ(FindCachedRenderer(again, "display 5"), "new driver ");
    EXPECT_EQ(FindCachedRenderer(again, "display 11"), "renderer 11");
    EXPECT_EQ(FindCachedRenderer(again, "display 4"), "renderer 4");
    // A bad file is replaced by one that holds the new answer.
    EXPECT_EQ(FindCachedRenderer(RememberRenderer("garbage\n", "display", "x"), "display"), "x");
}

TEST(RendererCache, FileIsReplacedWholeAndBadFilesReadAsEmpty) {
    CScratchFolder tmp;
    const std::string path = tmp / "cache/solvane/renderer";
    EXPECT_EQ(ReadRendererCache(path), "");  // missing
    const std::string text = RememberRenderer("", "display", kLlvmpipe);
    ASSERT_FALSE(WriteRendererCache(path, text));  // its folders are made
    EXPECT_EQ(ReadRendererCache(path), text);
    ASSERT_FALSE(WriteRendererCache(path, "short\n"));
    EXPECT_EQ(ReadFile(path), "short\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp" + std::to_string(::getpid())));
    // A folder in the file's place, or a file too large to be a cache, reads as no cache.
    std::filesystem::create_directories(tmp / "folder");
    EXPECT_EQ(ReadRendererCache(tmp / "folder"), "");
    WriteFile(tmp / "large", std::string(100000, 'x'));
    EXPECT_EQ(ReadRendererCache(tmp / "large"), "");
    // Where nothing can be written, the write fails and leaves nothing behind.
    WriteFile(tmp / "file", "x");
    EXPECT_TRUE(WriteRendererCache(tmp / "file/renderer", text));
    EXPECT_TRUE(WriteRendererCache(tmp / "folder", text));
    EXPECT_EQ(ReadFile(tmp / "file"), "x");
}

// Sets environment variables for the life of the object.
class CEnvironment {
public:
    void Set(const char* name, const std::string& value) {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name, value.c_str(), 1);
    }
    ~CEnvironment() {
        for (const auto& [name, value] : m_saved)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

// A listening socket at `path`, as a display server makes; true on failure.
bool ListenAt(const std::string& path, int& fd) {
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return true;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
           ::listen(fd, 1) != 0;
}

TEST(RendererCache, KeyFollowsTheDisplayServer) {
    CScratchFolder tmp;
    CEnvironment env;
    env.Set("XDG_RUNTIME_DIR", tmp.path());
    env.Set("WAYLAND_DISPLAY", "wayland-test");
    // No server, no key: nothing is remembered for a display that cannot be told apart.
    EXPECT_EQ(RendererCacheKey("wayland"), "");
    int fd = -1;
    ASSERT_FALSE(ListenAt(tmp / "wayland-test", fd));
    const std::string first = RendererCacheKey("wayland");
    EXPECT_NE(first, "");
    EXPECT_EQ(RendererCacheKey("wayland"), first);
    // A restarted server is a new display, whose driver may be another. (The old socket is kept
    // under another name so that its inode cannot come back at once.)
    ::close(fd);
    ASSERT_EQ(::link((tmp / "wayland-test").c_str(), (tmp / "old-socket").c_str()), 0);
    std::filesystem::remove(tmp / "wayland-test");
    ASSERT_FALSE(ListenAt(tmp / "wayland-test", fd));
    EXPECT_NE(RendererCacheKey("wayland"), first);
    // So is the same server with other switches for the driver.
    const std::string restarted = RendererCacheKey("wayland");
    env.Set("MESA_LOADER_DRIVER_OVERRIDE", "zink");
    EXPECT_NE(RendererCacheKey("wayland"), restarted);
    ::close(fd);
    // Another machine's X display, or a driver without a display, has no key.
    env.Set("DISPLAY", "remote.example:0");
    EXPECT_EQ(RendererCacheKey("x11"), "");
    EXPECT_EQ(RendererCacheKey("offscreen"), "");
    EXPECT_EQ(RendererCacheKey("dummy"), "");
}

}  // namespace
}  // namespace solvane
