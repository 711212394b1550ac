// The solvane-script tool run as a program: check, compile and dump, their exit codes and output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "script/CompiledScript.h"
#include "script/SolvaneParser.h"

namespace solvane {
namespace {

namespace fs = std::filesystem;

// Drives the built solvane-script program through a shell and checks its exit codes and its
// combined stdout and stderr. Each test starts with an empty temporary folder named after the test
// process. It writes script files there with write, calls run with a command line, and compares
// the result. Exit code 0 means success, 1 a warning, an unreadable input or an unwritable output,
// and 2 a malformed command line.
struct TRun {
    // Stays -1 when popen fails, or when the program did not end by exiting, for example when a
    // signal stopped it.
    int code = -1;
    std::string out;  // stdout and stderr together
};

class SolvaneScriptTool : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(m_tool)) << m_tool << " has not been built";
        // The process id keeps test processes that run at the same time apart. remove_all clears
        // whatever an earlier process with the same id left behind. The sub folder is what the
        // tag.ini test writes into.
        m_dir = fs::temp_directory_path() / ("solvane_script_tool_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "sub");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        // Binary mode keeps \r\n line ends and Shift_JIS bytes exactly as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    TRun run(const std::string& arguments) {
        TRun r;
        // The arguments are pasted into a shell command without quoting, so paths must not contain
        // spaces. 2>&1 folds stderr into the captured text.
        FILE* pipe = ::popen((m_tool + " " + arguments + " 2>&1").c_str(), "r");
        if (pipe == nullptr) return r;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            r.out.append(buffer, n);
        const int status = ::pclose(pipe);
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    const std::string m_tool = SOLVANE_BINARY_DIR "/solvane-script";
    fs::path m_dir;
};

// Every malformed command line, including a bad option value or an option missing its value, must
// exit 2, while --help exits 0.
TEST_F(SolvaneScriptTool, UsageErrors) {
    for (const char* arguments :
         {"", "frobnicate x.iet", "check", "compile only-in.iet", "dump a b", "check --charset latin1 x.iet",
          "check --bogus x.iet", "check x --charset"}) {
        EXPECT_EQ(run(arguments).code, 2) << arguments;
    }
    EXPECT_EQ(run("--help").code, 0);
}

TEST_F(SolvaneScriptTool, CheckReportsWarningsWithFileAndLine) {
    const std::string clean = write("clean.iet", "*start\r\nwait\r\n[if]あ[else]い[/if]\r\n");
    const std::string bad = write("bad.iet", "[wait]\n[else]\n[&nothing]\n");
    TRun r = run("check " + clean);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_EQ(r.out, "");

    // Only the file with problems adds lines, each prefixed with its path and its line number in
    // parentheses. One warning anywhere makes the whole run exit 1.
    r = run("check " + clean + " " + bad);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, bad + "(2): else に対応する if が見つかりません。\n" + bad +
                         "(3): 未知のプリプロセッサ &nothing が見つかりました。無視されます。\n");

    EXPECT_EQ(run("check " + (m_dir / "missing.iet").string()).code, 1);
}

TEST_F(SolvaneScriptTool, CheckReadsTagIniBesideTheScript) {
    const std::string script = write("sub/lines.iet", "bg black,1000\n");
    TRun r = run("check " + script);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(script + "(1): スクリプト内にラインタグを見つけましたが"), std::string::npos)
        << r.out;
    // Once a tag.ini beside the script gives bg two parameters, the same line no longer warns.
    write("sub/tag.ini", "[bg]\n0=file\n1=time\n");
    r = run("check " + script);
    EXPECT_EQ(r.code, 0) << r.out;
}

TEST_F(SolvaneScriptTool, CompileWritesWhatTheEngineReadsBack) {
    const std::string text = "*start\n[if exp=1]\nあ@\n[else]\n[loop][/loop]\n[/if]\n[lua]x()[/lua]\n*end\n";
    const std::string in = write("game.iet", text);
    const std::string out = (m_dir / "game.ssb").string();
    TRun r = run("compile " + in + " " + out);
    ASSERT_EQ(r.code, 0) << r.out;

    std::ifstream file(out, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    CScript back;
    // Read returns false on success. The decoded script must equal what the parser builds from the
    // same text, so what compile wrote reads back as the parsed script.
    ASSERT_FALSE(CCompiledScript::Read(bytes.str(), back));
    CSolvaneParser parser;
    parser.parse(text, MULTIBYTE::UTF_8);
    EXPECT_EQ(back, parser.script());

    EXPECT_EQ(run("compile " + in + " " + (m_dir / "no/such/folder/x").string()).code, 1);
}

TEST_F(SolvaneScriptTool, DumpDetectsShiftJis) {
    // "ー" in Shift_JIS is 0x81 0x5B: read as UTF-8 the 0x5B would open a tag.
    const std::string path = write("sjis.iet", "*top\n\x83\x51\x81\x5B\x83\x80@\n");
    TRun r = run("dump " + path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "blocks 2\n0\t2\t[print data=\"ゲーム\"]\n1\t2\t[@]\nlabels 1\n*top\t0\n");
    // Forcing UTF-8 splits the text at the second byte.
    r = run("dump --charset utf-8 " + path);
    // rfind with position 0 can only match at the start, so this checks that the output begins
    // with a single block.
    EXPECT_EQ(r.out.rfind("blocks 1\n", 0), 0u) << r.out;
}

}  // namespace
}  // namespace solvane
