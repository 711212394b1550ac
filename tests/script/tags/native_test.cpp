// "callnative" with real shared libraries: a system library copied into the plugin folder (which
// has no "Delete" export, and whose dependencies' exports must stay out of reach) and, when the
// build provides it, the echo plugin.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

#include "script/tags/Native.h"
#include "support/EngineFixture.h"

namespace solvane::testing {
namespace {

class NativeTest : public CEngineFixture {
protected:
    // Copies the shared library holding `symbol` into the plugin folder; false when it is not a
    // shared library of its own.
    bool installLibraryOf(const void* symbol, const std::string& fileName, const char* expected) {
        Dl_info info{};
        if (dladdr(symbol, &info) == 0 || !info.dli_fname || !std::strstr(info.dli_fname, expected))
            return false;
        std::filesystem::create_directories(m_game + "/plugins");
        std::filesystem::copy_file(info.dli_fname, m_game + "/plugins/" + fileName,
                                   std::filesystem::copy_options::overwrite_existing);
        return true;
    }
};

TEST_F(NativeTest, ModuleNames) {
    struct TCase {
        const char* module;
        bool refused;
        const char* file;
    };
    const TCase cases[] = {
        {"x.dll", false, "x.so"}, {"X.DLL", false, "X.so"}, {"x", false, "x.so"}, {"x.so", false, "x.so"},
        {"", true, ""},           {"../x.dll", true, ""},   {"a/x", true, ""},    {"a\\x", true, ""},
        {"..", true, ""},         {"x..dll", true, ""},
    };
    for (const TCase& c : cases) {
        std::string file;
        EXPECT_EQ(Native::ModuleFileName(c.module, file), c.refused) << c.module;
        if (!c.refused) {
            EXPECT_EQ(file, c.file) << c.module;
        }
    }
}

TEST_F(NativeTest, ModuleWithoutDeleteGivesNothingAndDependenciesAreOutOfReach) {
    void* version = nullptr;
    auto f = &zlibVersion;
    std::memcpy(&version, &f, sizeof version);
    if (!installLibraryOf(version, "z.so", "libz")) GTEST_SKIP() << "zlib is not a shared library here";
    boot("[callnative module=z.dll method=zlibVersion param=x result=r]\n[stop]\n");
    engine().variables().setString("r", "untouched");
    frame();
    EXPECT_EQ(var("r"), "");

    std::string out, error;
    EXPECT_EQ(Native::Call("z.dll", "zlibVersion", "", out, error), Native::RESULT::NO_DELETE);
    // libz depends on the C library; its functions resolve through the handle but are not the
    // module's own.
    EXPECT_EQ(Native::Call("z.dll", "strlen", "abc", out, error), Native::RESULT::NO_METHOD);
    EXPECT_EQ(Native::Call("z.dll", "system", "true", out, error), Native::RESULT::NO_METHOD);
    EXPECT_EQ(Native::Call("z.dll", "", "", out, error), Native::RESULT::NO_METHOD);
}

#ifdef SOLVANE_TEST_PLUGIN
TEST_F(NativeTest, EchoPluginAnswersAndTakesItsTextBack) {
    std::filesystem::create_directories(m_game + "/plugins");
    std::filesystem::copy_file(SOLVANE_TEST_PLUGIN, m_game + "/plugins/echo.so");
    boot(
        "[callnative module=Echo.dll method=Echo param=abc result=r]\n"
        "[callnative module=echo method=Nothing param=abc result=n]\n"
        "[stop]\n");
    engine().variables().setString("n", "untouched");
    frame();
    EXPECT_EQ(var("r"), "echo:abc");
    EXPECT_EQ(var("n"), "");
    EXPECT_EQ(log(), "");
}
#endif

}  // namespace
}  // namespace solvane::testing
