// Splitting and checking argv. Unlike a Windows command line, any word starting with `/` may be a
// path, so only the engine's five Windows-style options are read as names after `/`.
#include "app/CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <set>

namespace solvane {

namespace {

// Exact, case-sensitive matches: /fsr has no upper-case form, while /p and /s accept both cases.
// Any other word starting with a slash, such as a path, stays a value.
bool IsWindowsOption(const std::string& w) {
    return w == "/p" || w == "/P" || w == "/s" || w == "/S" || w == "/fsr";
}

// Empty is not digits, so an empty option value fails every numeric check.
bool IsDigits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A word that names an option rather than a value; "-5" stays a value.
bool IsOptionWord(const std::string& w) {
    // Examples: "-x" and "--frames" are options, "-5" and "-" are values, and "/p" is an option
    // only through the Windows list.
    if (IsWindowsOption(w)) return true;
    if (w.size() < 2 || w[0] != '-') return false;
    return w[1] == '-' || w[1] < '0' || w[1] > '9';
}

// Options that never take the next word, so "--headless GAME" keeps GAME positional.
bool TakesNoValue(const std::string& name) {
    // Names are kept as Parse strips them, without dashes or slash, so "/s" and "-s" both match
    // "s".
    static const std::set<std::string> names = {"headless", "help", "h", "version", "no-native", "fsr",
                                                "s",        "S",    "p", "P",       "log-frames"};
    return names.count(name) != 0;
}

// Decimal digits only, within [0, max].
bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t& out) {
    // Twenty digits is as long as UINT64_MAX gets. ERANGE still catches a twenty-digit value above
    // it, such as 18446744073709551616. Signs and spaces, which strtoull would accept, never get
    // past IsDigits.
    if (!IsDigits(s) || s.size() > 20) return false;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    if (errno == ERANGE || v > max) return false;
    out = v;
    return true;
}

// The word an option name came from, for messages.
std::string OptionWord(const std::vector<std::string>& words, const std::string& name) {
    for (const std::string& w : words) {
        if (!IsOptionWord(w)) continue;
        // Drops an "=value" part, then one dash or slash, or two dashes, so "--frame=3" is
        // compared as "frame" and "/fsr" as "fsr"; when no word matches, the bare name is
        // returned.
        const std::string word = w.substr(0, w.find('='));
        if (word.substr(word[1] == '-' ? 2 : 1) == name) return word;
    }
    return name;
}

}  // namespace

// Positional words get the keys "0", "1", ... in order, and options are keyed by their name
// without dashes or slash. Because each is assigned through its key, a repeated option keeps its
// last value.
CCommandLine::ARGUMENTS CCommandLine::Parse(const std::vector<std::string>& words) {
    ARGUMENTS out;
    size_t positional = 0;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        // Only the first "--" ends the options; a later one is stored as a positional word.
        if (!optionsEnded && w == "--") {  // everything after it is positional
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !IsOptionWord(w)) {
            out[std::to_string(positional++)] = w;
            continue;
        }
        // A single dash strips one character, so "-abc" is the one name "abc" and not three flags;
        // the slash of "/p" is stripped the same way.
        std::string name = w.substr(w[1] == '-' ? 2 : 1);
        if (w[1] == '-') {
            const size_t eq = name.find('=');
            // Only the double-dash form splits at "=": "--seed=7" sets seed to "7", while
            // "-seed=7" keeps the name "seed=7", which load reports as unknown.
            if (eq != std::string::npos) {
                out[name.substr(0, eq)] = name.substr(eq + 1);
                continue;
            }
        }
        std::string value;
        // The next word is a value only when it is not an option itself, so "--frames --headless"
        // leaves frames empty, and the empty string later fails the number check.
        const bool hasNext = i + 1 < words.size() && !IsOptionWord(words[i + 1]);
        // For example, "--renderer software GAME" takes software as the value and leaves GAME
        // positional, while "--headless GAME" keeps GAME positional because headless takes no
        // value.
        if (hasNext && !TakesNoValue(name)) {
            value = words[++i];
        } else if (hasNext && (name == "p" || name == "P") && IsDigits(words[i + 1])) {
            // A screen-saver preview request carries the number of the window to draw into.
            value = words[++i];
        }
        // A flag, or an option with no value word after it, is stored with an empty string.
        out[name] = value;
    }
    return out;
}

bool CCommandLine::load(const std::vector<std::string>& words, std::string& error) {
    // Returns true with a message in error at the first problem found, and false when every word
    // is accepted.
    m_arguments = Parse(words);
    static const std::set<std::string> known = {
        "help",  "h",         "version", "headless", "renderer",      "frames",    "screenshot",
        "input", "log-level", "seed",    "save-dir", "archive-table", "no-native", "fsr",
        "p",     "P",         "s",       "S",        "log-frames"};
    // Key "0" becomes the game; any higher positional key means a second GAME word, and key "0"
    // then exists, since positional numbering starts there.
    for (const auto& [name, value] : m_arguments) {
        if (IsDigits(name)) {
            if (name != "0") {
                error = "more than one GAME given: \"" + m_arguments.at("0") + "\" and \"" + value + "\"";
                return true;
            }
            game = value;
            continue;
        }
        // The message shows the word as typed, such as "--speed" for the name "speed".
        if (!known.count(name)) {
            error = "unknown option: " + OptionWord(words, name);
            return true;
        }
    }
    // at is only reached after a has check on the same name, as each use below does.
    auto valueOf = [this](const char* name) { return m_arguments.at(name); };
    // help wins over version when both are given.
    if (has("help") || has("h"))
        action = HELP;
    else if (has("version"))
        action = VERSION;
    headless = has("headless");
    noNative = has("no-native");
    logFrames = has("log-frames");
    forceSoftwareRender = has("fsr");
    if (has("renderer")) {
        const std::string r = valueOf("renderer");
        if (r == "software")
            renderer = RENDERER_SOFTWARE;
        else if (r == "opengl")
            renderer = RENDERER_OPENGL;
        else {
            error = "--renderer must be software or opengl, not \"" + r + "\"";
            return true;
        }
    }
    // n is shared by the three numeric options; each bound keeps the cast to its field in range,
    // such as INT64_MAX for frames and INT32_MAX for the log level.
    uint64_t n = 0;
    if (has("frames")) {
        if (!ParseUnsigned(valueOf("frames"), INT64_MAX, n)) {
            error = "--frames needs a number of frames, not \"" + valueOf("frames") + "\"";
            return true;
        }
        hasFrames = true;
        frames = static_cast<int64_t>(n);
    }
    if (has("log-level")) {
        if (!ParseUnsigned(valueOf("log-level"), INT32_MAX, n)) {
            error = "--log-level needs a number, not \"" + valueOf("log-level") + "\"";
            return true;
        }
        hasLogLevel = true;
        logLevel = static_cast<int32_t>(n);
    }
    if (has("seed")) {
        if (!ParseUnsigned(valueOf("seed"), UINT64_MAX, n)) {
            error = "--seed needs a number, not \"" + valueOf("seed") + "\"";
            return true;
        }
        hasSeed = true;
        seed = n;
    }
    struct PATH_OPTION {
        const char* name;
        std::string* target;
    };
    for (const PATH_OPTION& o : {PATH_OPTION{"screenshot", &screenshot}, PATH_OPTION{"input", &input},
                                 PATH_OPTION{"save-dir", &saveDir}}) {
        if (!has(o.name)) continue;
        *o.target = valueOf(o.name);
        // An option with no word after it, or written as "--input=", has an empty value and is
        // rejected here.
        if (o.target->empty()) {
            error = std::string("--") + o.name + " needs a path";
            return true;
        }
    }
    if (has("archive-table")) {
        // ParseArchiveTable reports failure with true, as load itself does.
        if (CPackFile::ParseArchiveTable(valueOf("archive-table"), archiveTable)) {
            error = "--archive-table needs 40 hexadecimal digits";
            return true;
        }
        hasArchiveTable = true;
    }
    // false means the whole command line was accepted.
    return false;
}

// The text is a string literal, so the pointer stays valid for the whole run and must not be
// freed.
const char* CCommandLine::Usage() {
    return R"(solvane [options] [GAME]
  GAME                 a game folder, or a .pfs archive (its folder is then the game folder);
                       default: the executable's folder when it holds a game, else the current folder
  -h, --help           usage; --version: the version
  --headless           no visible window and no sound device; each frame advances a virtual clock
                       (frame k is at 10000 + floor(k * 1000 / 60) ms) and frames run as fast as they
                       can, so the same game and input always give the same log and pictures;
                       with no desktop to fill, a WIDTH or HEIGHT of 0 in system.ini is 800 or 600
  --renderer NAME      software or opengl; without it a window uses OpenGL when a GPU draws it and
                       software otherwise (no context, or a software rasteriser such as llvmpipe;
                       RENDERER in [SOLVANE] of system.ini may choose too), and a headless run uses
                       software; opengl means OpenGL whatever draws it (headless: off screen, EGL)
  --frames N           end after N frames (exit code 0)
  --screenshot FILE    write the last drawn frame to FILE as PNG when the run ends
  --input FILE         scripted input, one event a line, FRAME counted from 1:
                       "FRAME click X Y" and "FRAME rclick X Y" (press at FRAME, release at FRAME+1),
                       "FRAME press X Y" and "FRAME release X Y" (the left button held between: drags),
                       "FRAME move X Y", "FRAME key NAME" (SDL key names; press, then release next frame),
                       "FRAME keydown NAME", "FRAME keyup NAME", "FRAME wheel +1|-1";
                       X and Y are logical screen coordinates; a bad line is a usage error naming its line
  --log-level N        log mode 1 (console) with level N (1 errors, 2 warnings, 3 tag trace), set after
                       system.ini is read, so that reset keeps it
  --log-frames         each log line starts with the number of the frame that wrote it (0 before
                       the first frame), so that a test's log shows when things happened
  --seed N             seed of the script random generator (headless runs default to 0, windows to the time)
  --save-dir DIR       the save folder, instead of the one system.ini gives (tests use a fresh one)
  --archive-table HEX  the 20-byte archive table, 40 hexadecimal digits
  --no-native          "callnative" loads nothing
  /fsr, /p, /s         the Windows-style options of the engine ("-fsr", "/P", "/S" too)
Exit codes: 0 the game ended, the window was closed or the frame limit was reached; 1 the start or
the boot failed; 2 a usage error; 3 a headless run's script held one frame past its time limit.
)";
}

}  // namespace solvane
