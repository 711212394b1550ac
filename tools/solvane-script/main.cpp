// solvane-script: checks scenario scripts for warnings, compiles them into the "SSB" form the
// engine reads, and dumps the elements and labels a script becomes.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "file/TextEncoding.h"
#include "script/CompiledScript.h"
#include "script/ScriptLoader.h"
#include "script/SolvaneParser.h"

namespace {

using namespace solvane;

// Exit status 0 means success, 1 means a file could not be read or written or a check found
// warnings, and 2 means the command line was rejected.
constexpr int EXIT_OK = 0;
constexpr int EXIT_PROBLEMS = 1;
constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "usage: solvane-script check [--charset utf-8|shift_jis] FILE...\n"
    "       solvane-script compile [--charset utf-8|shift_jis] IN.iet OUT\n"
    "       solvane-script dump [--charset utf-8|shift_jis] FILE\n"
    "The charset defaults to utf-8 when a file is valid UTF-8, else shift_jis. \"tag.ini\" is read\n"
    "from the folder of each script.\n";

// Prints the problem, if any, before the usage text on stderr, and returns EXIT_USAGE so callers
// can return its result straight from main.
int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "solvane-script: %s\n", problem.c_str());
    std::fputs(USAGE, stderr);
    return EXIT_USAGE;
}

// Whole file; false when it cannot be read or is larger than any script.
bool ReadFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The size is found by seeking to the end; tellg gives -1 on failure, which the size < 0 test
    // rejects before any buffer is allocated.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || size > CScriptLoader::MAX_SCRIPT_BYTES) return false;
    in.seekg(0);
    out.assign(static_cast<size_t>(size), '\0');
    in.read(out.data(), size);
    // A short read makes the whole read fail rather than yielding a truncated script.
    return static_cast<std::streamoff>(in.gcount()) == size;
}

std::string FolderOf(const std::string& path) {
    // Only '/' counts as a separator, so "a/b/x.iet" gives "a/b/", and a bare "x.iet" gives "",
    // which makes "tag.ini" resolve against the current directory.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct TOptions {
    std::string command;
    std::string charset;  // "" = detect per file
    std::vector<std::string> files;
};

// Reads and parses one script the way the engine would, with "tag.ini" from beside it.
bool Load(const TOptions& options, const std::string& path, MULTIBYTE& mode, CScript& script,
          std::vector<std::string>& warnings) {
    std::string bytes;
    if (!ReadFile(path, bytes)) {
        std::fprintf(stderr, "solvane-script: cannot read %s\n", path.c_str());
        return false;
    }
    if (options.charset.empty()) {
        // Pure ASCII is well-formed UTF-8, so such files are read as UTF_8.
        mode = IsWellFormedUtf8(bytes) ? MULTIBYTE::UTF_8 : MULTIBYTE::SHIFT_JIS;
    } else {
        // main stores only "utf-8" or "shift_jis" here, so any value other than "utf-8" means
        // Shift_JIS.
        mode = options.charset == "utf-8" ? MULTIBYTE::UTF_8 : MULTIBYTE::SHIFT_JIS;
    }
    std::shared_ptr<const CIni> tagIni;
    std::string iniText;
    // A missing or unreadable tag.ini leaves tagIni null and parsing still goes ahead; the ini is
    // decoded with the same mode as the script.
    if (ReadFile(FolderOf(path) + "tag.ini", iniText)) tagIni = CSolvaneParser::ParseTagIni(iniText, mode);
    // Load reports failure only when the script bytes cannot be read; parse problems come back as
    // warnings.
    script = CScriptLoader::Parse(bytes, mode, tagIni, warnings);
    return true;
}

// Script text for the terminal: UTF-8, with the hidden byte 0x0B shown as "\v".
std::string Shown(std::string_view text, MULTIBYTE mode) {
    // Shift_JIS text is converted lossily, and only for display.
    std::string utf8 = mode == MULTIBYTE::UTF_8 ? std::string(text) : TextEncoding::SjisToUtf8Lossy(text);
    std::string out;
    for (char c : utf8) {
        // The byte 0x0B is never part of a multi-byte UTF-8 sequence, so replacing it byte by byte
        // leaves other characters intact.
        if (c == '\v') {
            out += "\\v";
        } else {
            out += c;
        }
    }
    return out;
}

// Every file is processed even after one fails, and the status becomes 1 if any file is unreadable
// or produces a warning.
int Check(const TOptions& options) {
    int status = EXIT_OK;
    for (const std::string& path : options.files) {
        MULTIBYTE mode;
        CScript script;
        std::vector<std::string> warnings;
        if (!Load(options, path, mode, script, warnings)) {
            status = EXIT_PROBLEMS;
            continue;
        }
        for (const std::string& w : warnings)
            std::printf("%s%s\n", path.c_str(), w.c_str());
        if (!warnings.empty()) status = EXIT_PROBLEMS;
    }
    return status;
}

int Compile(const TOptions& options) {
    MULTIBYTE mode;
    CScript script;
    std::vector<std::string> warnings;
    // main has already checked that there are exactly two files, so indexes 0 and 1 exist.
    const std::string& in = options.files[0];
    if (!Load(options, in, mode, script, warnings)) return EXIT_PROBLEMS;
    // Warnings go to stderr and do not change the exit status; the output is written anyway.
    for (const std::string& w : warnings)
        std::fprintf(stderr, "%s%s\n", in.c_str(), w.c_str());
    const std::string bytes = CCompiledScript::Write(script);
    std::ofstream out(options.files[1], std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream is closed before its state is tested, so a failure to open, write or flush is
    // caught as EXIT_PROBLEMS.
    out.close();
    if (!out) {
        std::fprintf(stderr, "solvane-script: cannot write %s\n", options.files[1].c_str());
        return EXIT_PROBLEMS;
    }
    return EXIT_OK;
}

int Dump(const TOptions& options) {
    MULTIBYTE mode;
    CScript script;
    std::vector<std::string> warnings;
    const std::string& path = options.files[0];
    if (!Load(options, path, mode, script, warnings)) return EXIT_PROBLEMS;
    // Each block prints as its index, line and text form, separated by tabs; after the blocks,
    // each label prints with a "*" prefix and its stored value. Warnings follow on stderr and the
    // exit status stays 0.
    std::printf("blocks %zu\n", script.blocks.size());
    for (size_t i = 0; i < script.blocks.size(); ++i) {
        const CScriptBlock& b = script.blocks[i];
        std::printf("%zu\t%d\t%s\n", i, b.line(), Shown(b.textForm(), mode).c_str());
    }
    std::printf("labels %zu\n", script.labels.size());
    for (const auto& label : script.labels)
        std::printf("*%s\t%d\n", Shown(label.first, mode).c_str(), label.second);
    for (const std::string& w : warnings)
        std::fprintf(stderr, "%s%s\n", path.c_str(), w.c_str());
    return EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
    TOptions options;
    // Options may appear anywhere on the line. The first non-option argument is the command and
    // the rest are files, and a later --charset overrides an earlier one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(USAGE, stdout);
            return EXIT_OK;
        }
        if (arg == "--charset" || arg.rfind("--charset=", 0) == 0) {
            std::string value;
            if (arg == "--charset") {
                if (++i >= argc) return Usage("--charset needs a value");
                value = argv[i];
            } else {
                // 10 is the length of "--charset=", so "--charset=SJIS" yields "SJIS".
                value = arg.substr(10);
            }
            // Matching ignores case, and aliases are folded into the two stored names, so "UTF8"
            // becomes "utf-8" and "cp932" becomes "shift_jis".
            value = AsciiLower(value);
            if (value == "utf8") value = "utf-8";
            if (value == "sjis" || value == "cp932") value = "shift_jis";
            if (value != "utf-8" && value != "shift_jis") return Usage("unknown charset " + value);
            options.charset = value;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (options.command.empty()) {
            options.command = arg;
        } else {
            options.files.push_back(arg);
        }
    }
    if (options.command == "check") {
        if (options.files.empty()) return Usage("check needs at least one FILE");
        return Check(options);
    }
    if (options.command == "compile") {
        if (options.files.size() != 2) return Usage("compile needs IN and OUT");
        return Compile(options);
    }
    if (options.command == "dump") {
        if (options.files.size() != 1) return Usage("dump needs one FILE");
        return Dump(options);
    }
    return Usage(options.command.empty() ? "no command" : "unknown command " + options.command);
}
