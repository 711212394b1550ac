// The `--input` file reader and its replaying input device.
#include "input/ScriptedInput.h"

#include <algorithm>
#include <fstream>

#include "input/KeyNames.h"

namespace solvane {

namespace {
bool IsSpace(char c) {
    // Only blank and tab separate words and are trimmed, so any other character, such as a '\r'
    // inside a line, stays part of a word.
    return c == ' ' || c == '\t';
}

// Splits at runs of blanks.
std::vector<std::string> Words(const std::string& s) {
    // Leading, trailing and repeated blanks give no empty words; for example, "  10  key  A "
    // gives {"10", "key", "A"}.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsSpace(s[i]))
            ++i;
        size_t start = i;
        while (i < s.size() && !IsSpace(s[i]))
            ++i;
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// A decimal integer with an optional sign and nothing else, within [lo, hi].
bool ParseInt(const std::string& s, int64_t lo, int64_t hi, bool allowSign, int64_t& out) {
    // A lone sign or an empty string fails. The digits are compared with max(hi, -lo) as they
    // accumulate, so with [1, 100000000] a long run fails by the ninth digit instead of
    // overflowing. "+1" passes only when a sign is allowed.
    size_t i = 0;
    bool negative = false;
    if (allowSign && i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    const int64_t limit = std::max(hi, -lo);
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > limit) return false;  // out of range already; long digit runs cannot overflow
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return false;
    out = v;
    return true;
}

std::string Trim(const std::string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && IsSpace(s[b]))
        ++b;
    while (e > b && IsSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string Quoted(const std::string& s) {
    return "\"" + s + "\"";
}
}  // namespace

// Lines split at '\n' with a trailing '\r' dropped, so CRLF text parses. A final line without '\n'
// still counts, and a trailing '\n' adds no empty line. Parsing stops at the first bad line and
// leaves no events.
bool CScriptedInput::parse(const std::string& text, std::string& error) {
    m_events.clear();
    error.clear();
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        ++number;
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (parseLine(line, number, error)) {
            m_events.clear();
            return true;
        }
    }
    // stable_sort keeps line order within a frame, while scheduled releases go first. With "5 key
    // A" and "6 keydown A", the scheduled release at frame 6 plays before the down, so A stays
    // held.
    std::stable_sort(m_events.begin(), m_events.end(), [](const CEvent& a, const CEvent& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return a.scheduled && !b.scheduled;
    });
    return false;
}

bool CScriptedInput::parseLine(const std::string& line, int number, std::string& error) {
    const std::string where = "line " + std::to_string(number) + ": ";
    // Length is checked before trimming, so blanks count toward MAX_LINE.
    if (line.size() > MAX_LINE) {
        error = where + "longer than " + std::to_string(MAX_LINE) + " bytes";
        return true;
    }
    const std::string trimmed = Trim(line);
    // A non-empty trimmed line always yields at least one word, so w[0] exists below.
    if (trimmed.empty() || trimmed[0] == '#') return false;  // blank lines and comments
    const std::vector<std::string> w = Words(trimmed);
    int64_t frame = 0;
    // Frame numbers take no sign, and 0 is rejected.
    if (!ParseInt(w[0], 1, MAX_FRAME, false, frame)) {
        error = where + "bad frame number " + Quoted(w[0]) + " (1 to " + std::to_string(MAX_FRAME) + ")";
        return true;
    }
    if (w.size() < 2) {
        error = where + "an event must follow the frame number";
        return true;
    }
    const std::string& kind = w[1];
    CEvent e;
    e.frame = static_cast<uint32_t>(frame);
    e.line = number;

    if (kind == "click" || kind == "rclick" || kind == "move" || kind == "press" || kind == "release") {
        if (w.size() != 4) {
            error = where + Quoted(kind) + " takes X and Y";
            return true;
        }
        int64_t xy[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (!ParseInt(w[2 + i], -MAX_COORDINATE, MAX_COORDINATE, true, xy[i])) {
                const std::string limit = std::to_string(MAX_COORDINATE);
                error = where + "bad coordinate " + Quoted(w[2 + i]) + " (-" + limit + " to " + limit + ")";
                return true;
            }
        }
        // Every pointer line moves the pointer first, so a button event in the same frame plays at
        // the given position.
        e.action = ACTION_MOVE;
        e.x = static_cast<int>(xy[0]);
        e.y = static_cast<int>(xy[1]);
        m_events.push_back(e);
        if (kind == "move") return false;
        // A held left button between "press" and "release" drags; the moves between come from
        // "move" lines.
        if (kind == "press" || kind == "release") {
            e.action = kind == "press" ? ACTION_KEY_DOWN : ACTION_KEY_UP;
            e.code = CInputBase::CODE_LBUTTON;
            m_events.push_back(e);
            return false;
        }
        // A click or rclick is a down now and an up in the next frame, marked scheduled so that it
        // sorts before that frame's own lines.
        e.action = ACTION_KEY_DOWN;
        e.code = kind == "click" ? CInputBase::CODE_LBUTTON : CInputBase::CODE_RBUTTON;
        m_events.push_back(e);
        e.action = ACTION_KEY_UP;
        e.frame += 1;
        e.scheduled = true;
        m_events.push_back(e);
        return false;
    }

    if (kind == "key" || kind == "keydown" || kind == "keyup") {
        // The name is the rest of the line: SDL names may hold a blank ("Left Shift").
        const size_t at = trimmed.find(kind, w[0].size()) + kind.size();
        const std::string name = Trim(trimmed.substr(at));
        if (name.empty()) {
            error = where + Quoted(kind) + " takes a key name";
            return true;
        }
        const int code = KeyCodeFromName(name);
        if (code < 0) {
            error = where + "unknown key name " + Quoted(name);
            return true;
        }
        e.code = code;
        e.action = kind == "keyup" ? ACTION_KEY_UP : ACTION_KEY_DOWN;
        m_events.push_back(e);
        // keydown and keyup schedule nothing; only "key" adds the release in the next frame.
        if (kind == "key") {
            e.action = ACTION_KEY_UP;
            e.frame += 1;
            e.scheduled = true;
            m_events.push_back(e);
        }
        return false;
    }

    if (kind == "wheel") {
        int64_t delta = 0;
        // "+1", "1" and "-1" pass. The range check lets "0" and "-0" through, so the zero test
        // rejects them.
        if (w.size() != 3 || !ParseInt(w[2], -1, 1, true, delta) || delta == 0) {
            error = where + "\"wheel\" takes +1 or -1";
            return true;
        }
        e.action = ACTION_WHEEL;
        e.x = static_cast<int>(delta);
        m_events.push_back(e);
        return false;
    }

    error = where + "unknown event " + Quoted(kind) +
            " (click, rclick, press, release, move, key, keydown, keyup or wheel)";
    return true;
}

bool CScriptedInput::load(const std::string& path, std::string& error) {
    // The events are cleared first, so a file that cannot be opened or read leaves none.
    m_events.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return true;
    }
    // Read in pieces, so a small file costs little and a pipe works as well as a file.
    std::string text;
    std::vector<char> chunk(65536);
    // Reading stops once the text exceeds MAX_FILE, so at most one chunk past the limit is read
    // before the size check reports it. A file of exactly MAX_FILE bytes reads to its end and
    // passes.
    while (text.size() <= MAX_FILE) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) text.append(chunk.data(), static_cast<size_t>(got));
        if (!in) break;
    }
    // End of file also leaves the stream failed on every normal read, so only bad() marks a real
    // read error.
    if (in.bad()) {
        error = "cannot read " + path;
        return true;
    }
    if (text.size() > MAX_FILE) {
        error = path + " is larger than " + std::to_string(MAX_FILE) + " bytes";
        return true;
    }
    return parse(text, error);
}

void CScriptedInputDevice::beginFrame(uint32_t frame, CInputBase& input) {
    // m_next only advances, so each event plays once, even when frames are skipped. beginFrame(10)
    // after beginFrame(3) plays the events of frames 4 to 10 in their sorted order. Moves are
    // mapped with the input's mapping at play time.
    for (; m_next < m_events.size() && m_events[m_next].frame <= frame; ++m_next) {
        const CScriptedInput::CEvent& e = m_events[m_next];
        switch (e.action) {
            case CScriptedInput::ACTION_MOVE:
                m_cursor = input.windowFromLogical(static_cast<float>(e.x), static_cast<float>(e.y));
                break;
            case CScriptedInput::ACTION_KEY_DOWN:
            case CScriptedInput::ACTION_KEY_UP:
                // Codes outside validKey are dropped, keeping m_held's index within KEY_COUNT.
                if (CInputBase::validKey(e.code)) {
                    m_held[e.code] = e.action == CScriptedInput::ACTION_KEY_DOWN;
                }
                break;
            case CScriptedInput::ACTION_WHEEL:
                input.onWheel(e.x);
                break;
        }
    }
}

void CScriptedInputDevice::setClientSize(int width, int height) {
    // Negative sizes become 0, which leaves no point inside the client area.
    m_width = std::max(0, width);
    m_height = std::max(0, height);
}

bool CScriptedInputDevice::isKeyDown(int code) const {
    if (!CInputBase::validKey(code)) return false;
    if (m_held[code]) return true;
    // A side-specific modifier holds its side-neutral code down as well. Only the modifiers have
    // sides (asked for every key every frame, this must not walk the whole table).
    for (const int c : {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}) {
        if (m_held[c] && GenericKeyCode(c) == code) return true;
    }
    return false;
}

bool CScriptedInputDevice::isInClient(CInputBase::CWindowPoint p) const {
    // With the INT_MAX defaults, any point with non-negative coordinates counts as inside until
    // setClientSize is called.
    return p.x >= 0 && p.y >= 0 && p.x < m_width && p.y < m_height;
}

}  // namespace solvane
