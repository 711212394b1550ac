// The generic reader. Every scanner here copies multibyte characters whole, so a Shift_JIS second
// byte such as 0x5B or 0x5C is never taken for `[` or `\`.
#include "script/ScriptParser.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace solvane {

namespace {

constexpr char ESCAPE_CHAR = '\\';
constexpr char TAG_OPEN = '[';
constexpr char TAG_CLOSE = ']';
constexpr char COMMAND_CHAR = '@';

// Inserted commands may add this many bytes for every byte of the file, plus a fixed allowance.
constexpr size_t INSERT_BUDGET_FACTOR = 2;
constexpr size_t INSERT_BUDGET_BASE = 64 * 1024;

constexpr size_t BYTES_PER_BLOCK_GUESS = 24;

constexpr CScriptParser::CCharSet TAG_NAME_STOPS(" \n]");
constexpr CScriptParser::CCharSet ATTRIBUTE_WORD_STOPS(" \n=]");
constexpr CScriptParser::CCharSet ATTRIBUTE_VALUE_STOPS(" \n]");
constexpr CScriptParser::CCharSet QUOTE_STOPS("\"");
constexpr CScriptParser::CCharSet LINE_COMMAND_NAME_STOPS(" \n");
constexpr CScriptParser::CCharSet ARGUMENT_STOPS(",\r\n");

const char* const TOO_MANY_WARNINGS = "警告が多すぎるため、以降の警告は省略します。";
const char* const INSERT_BUDGET_EXCEEDED = "自動挿入されるコマンドが多すぎるため、以降の挿入は無視されます。";

// The bytes that end a span of text: everything else is a character of the text.
constexpr char SPAN_ENDS[] = {'\n', TAG_OPEN, COMMAND_CHAR, '\t', '\r', ESCAPE_CHAR, ';', '/'};

constexpr std::array<bool, 256> SpanEndTable() {
    std::array<bool, 256> table{};
    for (char c : SPAN_ENDS)
        table[static_cast<uint8_t>(c)] = true;
    return table;
}
constexpr std::array<bool, 256> SPAN_END = SpanEndTable();

// The first byte at or after `p` that ends a span, 16 bytes at a time where the processor can.
const char* FindSpecialByte(const char* p, const char* end) {
#if defined(__SSE2__)
    __m128i ends[std::size(SPAN_ENDS)];
    for (size_t i = 0; i < std::size(SPAN_ENDS); ++i)
        ends[i] = _mm_set1_epi8(SPAN_ENDS[i]);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_cmpeq_epi8(bytes, ends[0]);
        for (size_t i = 1; i < std::size(SPAN_ENDS); ++i)
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, ends[i]));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !SPAN_END[static_cast<uint8_t>(*p)])
        ++p;
    return p;
}

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

void CScriptParser::KeepLastOfEachKey(ATTRIBUTES& attributes) {
    constexpr size_t SMALL = 16;
    const size_t n = attributes.size();
    if (n < 2) return;
    size_t kept = 0;
    if (n <= SMALL) {
        for (size_t i = 0; i < n; ++i) {
            bool later = false;
            for (size_t j = i + 1; j < n && !later; ++j)
                later = attributes[i].first == attributes[j].first;
            if (later) continue;
            if (kept != i) attributes[kept] = std::move(attributes[i]);
            ++kept;
        }
        attributes.resize(kept);
        return;
    }
    // Sorting positions keeps this fast for a damaged tag with thousands of attributes.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return attributes[a].first < attributes[b].first; });
    std::vector<bool> dropped(n, false);
    for (size_t i = 0; i + 1 < n; ++i)
        dropped[order[i]] = attributes[order[i]].first == attributes[order[i + 1]].first;
    for (size_t i = 0; i < n; ++i) {
        if (dropped[i]) continue;
        if (kept != i) attributes[kept] = std::move(attributes[i]);
        ++kept;
    }
    attributes.resize(kept);
}

// ---- Entry ----

void CScriptParser::parse(std::string_view text, MULTIBYTE mode) {
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    m_mode = mode;
    buildClasses();
    m_script = CScript();
    // Scenario text makes an element every few dozen bytes; reserving avoids copying the vector as
    // it grows (untouched capacity costs no memory pages).
    m_script.blocks.reserve(text.size() / BYTES_PER_BLOCK_GUESS + 16);
    m_warnings.clear();
    m_warningsDropped = 0;
    m_line = 1;
    m_elementLine = 1;
    m_atLineStart = true;  // the first line starts a line like every other
    m_subParsing = false;
    m_insertBudget = INSERT_BUDGET_BASE + INSERT_BUDGET_FACTOR * text.size();
    m_insertBudgetWarned = false;
    // A byte-order mark would otherwise be text at the start of the first line and hide a label or
    // a line tag written there.
    if (mode == MULTIBYTE::UTF_8 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    setText(text.data(), text.data() + text.size());
    parseLoop();
    m_pos = m_end = nullptr;
}

CScript CScriptParser::takeScript() {
    CScript out = std::move(m_script);
    m_script = CScript();
    if (out.blocks.capacity() - out.blocks.size() > out.blocks.size() / 4) out.shrink();
    return out;
}

void CScriptParser::setText(const char* begin, const char* end) {
    m_pos = begin;
    m_end = end;
}

void CScriptParser::buildClasses() {
    m_class.fill(PLAIN);
    for (int c = 0; c < 0x100; ++c) {
        const char bytes[8] = {static_cast<char>(c)};
        m_length[static_cast<size_t>(c)] = static_cast<uint8_t>(CharLength(m_mode, bytes, sizeof bytes));
        if (m_length[static_cast<size_t>(c)] > 1) m_class[static_cast<size_t>(c)] = LEAD;
    }
    m_class[static_cast<uint8_t>('\n')] = STOP;
    m_class[static_cast<uint8_t>(TAG_OPEN)] = STOP;
    m_class[static_cast<uint8_t>(COMMAND_CHAR)] = STOP;
    m_class[static_cast<uint8_t>('\t')] = DROP;
    m_class[static_cast<uint8_t>('\r')] = DROP;
    m_class[static_cast<uint8_t>(ESCAPE_CHAR)] = ESCAPE;
    m_class[static_cast<uint8_t>(';')] = COMMENT;
    m_class[static_cast<uint8_t>('/')] = COMMENT;
    m_longestChar = 1;
    for (size_t c = 0; c < 0x100; ++c) {
        m_spanStep[c] = m_class[c] == PLAIN || m_class[c] == LEAD ? m_length[c] : 0;
        m_longestChar = std::max<ptrdiff_t>(m_longestChar, m_length[c]);
    }
}

// ---- Hooks: the generic reader gives the pieces no meaning ----

void CScriptParser::onCommandChar(char) {}
void CScriptParser::onLineCommand(std::string_view, std::string&, ARGUMENTS&) {}
void CScriptParser::onTag(std::string&, ATTRIBUTES&) {}
void CScriptParser::onLineHead() {}
void CScriptParser::onText(std::string_view) {}
void CScriptParser::onLineEnd(std::string_view) {}
void CScriptParser::onBlankLine() {}

// ---- Helpers ----

void CScriptParser::warn(std::string_view message) {
    if (m_warnings.size() >= MAX_WARNINGS) {
        if (m_warningsDropped++ != 0) return;
        message = TOO_MANY_WARNINGS;
    }
    // Appended piece by piece: "(" + std::to_string(…) trips a false -Wrestrict in GCC 12 at -O2.
    std::string line;
    line += '(';
    line += std::to_string(m_elementLine);
    line += "): ";
    line += message;
    m_warnings.push_back(std::move(line));
}

size_t CScriptParser::take() {
    const char c = *m_pos;
    if (m_class[static_cast<uint8_t>(c)] != LEAD) {
        ++m_pos;
        if (c == '\n') {
            ++m_line;
            m_atLineStart = true;
        } else if (c != '\t' && c != '\r') {
            m_atLineStart = false;
        }
        return 1;
    }
    const size_t n = charLengthAt(m_pos);
    // Well-formed text has no line feed inside a character; a damaged one still counts its lines.
    for (size_t i = 1; i < n; ++i) {
        if (m_pos[i] == '\n') ++m_line;
    }
    m_pos += n;
    m_atLineStart = false;
    return n;
}

void CScriptParser::takeInto(std::string& out) {
    const char* from = m_pos;
    out.append(from, take());
}

std::string_view CScriptParser::takeEscaped(std::string& out) {
    ++m_pos;  // the backslash
    m_atLineStart = false;
    // A script saved with CR LF line ends escapes its line feed with "\" CR LF; the CR is dropped
    // so that it never reaches a value or a text.
    while (!atEnd() && *m_pos == '\r')
        ++m_pos;
    if (atEnd()) return {};
    const char* from = m_pos;
    const size_t n = take();
    out.append(from, n);
    return std::string_view(from, n);
}

void CScriptParser::consumeTo(const char* to) {
    if (to > m_end) to = m_end;
    if (to <= m_pos) return;
    const char* from = m_pos;
    m_line += static_cast<int32_t>(std::count(from, to, '\n'));
    // The at-line-start state follows the last character that is not a tab or a CR.
    const char* last = to;
    while (last > from && (last[-1] == '\t' || last[-1] == '\r'))
        --last;
    if (last > from) m_atLineStart = last[-1] == '\n';
    m_pos = to;
}

bool CScriptParser::commentStarts() const {
    const char c = *m_pos;
    if (c == ';') return true;
    return c == '/' && m_pos + 1 < m_end && (m_pos[1] == '/' || m_pos[1] == '*');
}

void CScriptParser::skipComment() {
    // `*`, `/` and the line feed are never the second byte of a character, so plain byte searches
    // find the same ends as a character-wise walk.
    const size_t remain = static_cast<size_t>(m_end - m_pos);
    if (*m_pos == '/' && m_pos[1] == '*') {
        const std::string_view rest(m_pos + 2, remain - 2);
        const size_t close = rest.find("*/");
        consumeTo(close == std::string_view::npos ? m_end : m_pos + 2 + close + 2);
        m_atLineStart = false;
        return;
    }
    const void* lf = std::memchr(m_pos, '\n', remain);
    m_pos = lf ? static_cast<const char*>(lf) : m_end;
    m_atLineStart = false;
}

bool CScriptParser::skip(bool spaces, bool lineFeeds) {
    bool any = false;
    while (!atEnd()) {
        const char c = *m_pos;
        if (c == '\t' || c == '\r') {
            ++m_pos;
        } else if (c == ' ') {
            if (!spaces) break;
            ++m_pos;
            m_atLineStart = false;
        } else if (c == '\n') {
            if (!lineFeeds) break;
            take();
        } else if ((c == ';' || c == '/') && commentStarts()) {
            skipComment();
        } else {
            break;
        }
        any = true;
    }
    return any;
}

// Copies the run of plain printable ASCII characters at the position that are not in `stops`;
// everything else is left to the caller's character-wise steps. No line feed, tab or CR is among
// them, so only the at-line-start state changes.
void CScriptParser::takePlainRun(std::string& out, const CCharSet& stops) {
    const char* from = m_pos;
    while (m_pos < m_end && stops.plain(*m_pos))
        ++m_pos;
    if (m_pos > from) {
        out.append(from, static_cast<size_t>(m_pos - from));
        m_atLineStart = false;
    }
}

void CScriptParser::readToken(std::string& out, const CCharSet& stops) {
    out.clear();
    while (true) {
        takePlainRun(out, stops);
        if (atEnd()) break;
        const char c = *m_pos;
        const uint8_t cls = m_class[static_cast<uint8_t>(c)];
        if (cls == LEAD) {
            takeInto(out);
            continue;
        }
        if (c == '\t' || c == '\r' || stops.has(c)) break;
        if (cls == COMMENT && commentStarts()) break;
        if (c == ESCAPE_CHAR) {
            takeEscaped(out);
            continue;
        }
        takeInto(out);
    }
}

void CScriptParser::readUntil(std::string& out, const CCharSet& stops) {
    out.clear();
    while (true) {
        takePlainRun(out, stops);
        if (atEnd()) break;
        const char c = *m_pos;
        if (m_class[static_cast<uint8_t>(c)] == LEAD) {
            takeInto(out);
            continue;
        }
        if (stops.has(c)) break;
        if (c == ESCAPE_CHAR) {
            takeEscaped(out);
            continue;
        }
        takeInto(out);
    }
}

// After the opening quote, up to the closing one (not consumed). Comments mean nothing here; a
// CR of a CR LF line end inside the quotes is dropped.
void CScriptParser::readQuoted(std::string& out) {
    out.clear();
    while (true) {
        takePlainRun(out, QUOTE_STOPS);
        if (atEnd()) break;
        const char c = *m_pos;
        if (m_class[static_cast<uint8_t>(c)] == LEAD) {
            takeInto(out);
            continue;
        }
        if (c == '"') break;
        if (c == ESCAPE_CHAR) {
            takeEscaped(out);
        } else if (c == '\r') {
            take();
        } else {
            takeInto(out);
        }
    }
}

size_t CScriptParser::matchLineCommandChar() const {
    for (size_t i = 0; i < m_lineCommandChars.size(); ++i) {
        const std::string& c = m_lineCommandChars[i];
        if (c[0] == *m_pos && charLengthAt(m_pos) == c.size() && std::string_view(m_pos, c.size()) == c)
            return i;
    }
    return m_lineCommandChars.size();
}

// ---- Main loop ----

void CScriptParser::parseLoop() {
    while (true) {
        maybeSkip(false, false);
        if (atEnd()) break;
        m_elementLine = m_line;
        const char c = *m_pos;
        if (c == COMMAND_CHAR) {
            onCommandChar(c);
            take();
        } else if (c == TAG_OPEN) {
            take();
            readTag();
        } else if (c == '\n') {
            if (m_atLineStart) onBlankLine();
            take();
        } else if (m_atLineStart && c != ESCAPE_CHAR && matchLineCommandChar() < m_lineCommandChars.size()) {
            // Copied: a directive in the line command may change the list.
            const std::string prefix = m_lineCommandChars[matchLineCommandChar()];
            m_pos += prefix.size();
            m_atLineStart = false;
            readLineCommand(prefix);
        } else if (m_atLineStart && m_lineTagMode && (IsAsciiLetter(c) || c == '&')) {
            readLineCommand({});
        } else {
            readTextRun();
        }
    }
}

void CScriptParser::subParse(std::string_view text) {
    if (m_subParsing || text.empty()) return;
    if (text.size() > m_insertBudget) {
        if (!m_insertBudgetWarned) warn(INSERT_BUDGET_EXCEEDED);
        m_insertBudgetWarned = true;
        return;
    }
    m_insertBudget -= text.size();
    // A copy: a directive inside the text may replace the very insert being read.
    const std::string copy(text.substr(0, text.find('\0')));
    const char* pos = m_pos;
    const char* end = m_end;
    const int32_t line = m_line;
    const int32_t elementLine = m_elementLine;
    const bool atLineStart = m_atLineStart;
    m_subParsing = true;
    setText(copy.data(), copy.data() + copy.size());
    parseLoop();
    m_subParsing = false;
    m_pos = pos;
    m_end = end;
    m_line = line;
    m_elementLine = elementLine;
    m_atLineStart = atLineStart;
}

// ---- Readers ----

void CScriptParser::readTag() {
    maybeSkip(true, false);
    std::string name;
    readToken(name, TAG_NAME_STOPS);
    if (!atEnd() && *m_pos == TAG_CLOSE) {
        take();
        if (!name.empty()) {
            ATTRIBUTES none;
            onTag(name, none);
        }
        return;
    }
    // The spare list keeps its capacity from tag to tag; a tag read inside a hook finds it taken
    // and starts a fresh one.
    ATTRIBUTES attributes;
    attributes.swap(m_spareAttributes);
    attributes.clear();
    size_t positional = 0;
    maybeSkip(true, true);  // a tag may span lines
    while (true) {
        if (atEnd()) return;  // an unfinished tag is dropped
        if (*m_pos == TAG_CLOSE) break;
        readToken(m_word, ATTRIBUTE_WORD_STOPS);
        if (!atEnd() && *m_pos == TAG_CLOSE) {
            if (!m_word.empty()) attributes.emplace_back(std::to_string(positional++), std::move(m_word));
            break;
        }
        maybeSkip(true, true);
        if (!atEnd() && *m_pos == '=') {
            take();
            maybeSkip(true, true);
            bool quoted = false;
            if (!atEnd() && *m_pos == '"') {
                take();
                readQuoted(m_value);
                if (!atEnd()) take();  // the closing quote
                quoted = true;
            } else {
                readToken(m_value, ATTRIBUTE_VALUE_STOPS);
            }
            if (!m_word.empty()) attributes.emplace_back(std::move(m_word), std::move(m_value));
            if (!quoted && !atEnd() && *m_pos == TAG_CLOSE) break;
        } else if (!m_word.empty()) {
            attributes.emplace_back(std::to_string(positional++), std::move(m_word));
        }
        maybeSkip(true, true);
    }
    take();                         // `]`
    KeepLastOfEachKey(attributes);  // a repeated key keeps the value written last
    onTag(name, attributes);
    if (attributes.capacity() > m_spareAttributes.capacity()) m_spareAttributes.swap(attributes);
}

// In UTF-8 no byte of a multibyte character is ASCII, so a text span ends at the first byte that is
// special here, found without walking the characters. Only damaged text near that end can make
// the character walk end elsewhere or see another last character: then the walk decides.
const char* CScriptParser::utf8LastCharBefore(const char* from, const char* stop) const {
    if (stop <= from) return nullptr;
    constexpr ptrdiff_t LONGEST = 8;  // what a damaged lead byte can claim
    const char* last = stop - 1;
    while (last > from && stop - last < LONGEST && (static_cast<uint8_t>(*last) & 0xC0) == 0x80)
        --last;
    if (m_length[static_cast<uint8_t>(*last)] != static_cast<size_t>(stop - last)) return nullptr;
    // No earlier character may reach into the last one.
    for (const char* p = last - LONGEST > from ? last - LONGEST : from; p < last; ++p) {
        if (p + m_length[static_cast<uint8_t>(*p)] > last) return nullptr;
    }
    return last;
}

void CScriptParser::readTextRun() {
    if (m_atLineStart) onLineHead();
    m_text.clear();
    // Most runs are one stretch of source without escapes, tabs or comments; such a run is
    // handed over as a view of the source and copied only when a second piece joins it.
    const char* directFrom = nullptr;
    const char* directTo = nullptr;
    auto materialise = [&] {
        if (directFrom != nullptr) m_text.assign(directFrom, static_cast<size_t>(directTo - directFrom));
        directFrom = nullptr;
    };
    size_t leading = 0;  // unescaped spaces at the start
    bool inLeading = true;
    std::string_view last;
    while (!atEnd()) {
        const uint8_t cls = m_class[static_cast<uint8_t>(*m_pos)];
        if (cls == PLAIN || cls == LEAD || (cls == COMMENT && !commentStarts())) {
            // A span of ordinary characters, multibyte ones whole, copied at once.
            const char* from = m_pos;
            const char* lastFrom = m_pos;  // a plain byte, a lead byte, or the `/` of no comment
            m_pos += cls == LEAD ? charLengthAt(from) : 1;
            if (m_mode == MULTIBYTE::UTF_8 && m_findSpanEnds && m_pos < m_end) {
                const char* const stop = FindSpecialByte(m_pos, m_end);
                if (const char* lastChar = utf8LastCharBefore(from, stop)) {
                    lastFrom = lastChar;
                    m_pos = stop;
                }
            }
            // Whole characters while one more surely fits before the end, then the careful steps.
            if (m_end - m_pos > m_longestChar) {
                const char* const fastEnd = m_end - m_longestChar;
                while (m_pos < fastEnd) {
                    const uint8_t step = m_spanStep[static_cast<uint8_t>(*m_pos)];
                    if (step == 0) break;
                    lastFrom = m_pos;
                    m_pos += step;
                }
            }
            while (!atEnd()) {
                const uint8_t next = m_class[static_cast<uint8_t>(*m_pos)];
                if (next == PLAIN) {
                    lastFrom = m_pos++;
                } else if (next == LEAD) {
                    lastFrom = m_pos;
                    m_pos += charLengthAt(m_pos);
                } else {
                    break;
                }
            }
            // Well-formed text has no line feed inside a character; a damaged one still counts
            // its lines.
            const char* lf = from;
            while ((lf = static_cast<const char*>(std::memchr(lf, '\n', static_cast<size_t>(m_pos - lf)))) !=
                   nullptr) {
                ++m_line;
                ++lf;
            }
            if (inLeading) {
                // A multibyte character never starts with a space, so any character but a space
                // ends the leading ones.
                const char* p = from;
                while (p < m_pos && *p == ' ')
                    ++p;
                leading += static_cast<size_t>(p - from);
                if (p < m_pos) inLeading = false;
            }
            if (m_text.empty() && directFrom == nullptr) {
                directFrom = from;
                directTo = m_pos;
            } else {
                materialise();
                m_text.append(from, static_cast<size_t>(m_pos - from));
            }
            last = std::string_view(lastFrom, static_cast<size_t>(m_pos - lastFrom));
            m_atLineStart = false;
        } else if (cls == DROP) {
            ++m_pos;
        } else if (cls == COMMENT) {
            skipComment();
        } else if (cls == ESCAPE) {
            materialise();
            const std::string_view escaped = takeEscaped(m_text);
            if (!escaped.empty()) last = escaped;
            // An escaped space is kept even at the start: it ends the leading spaces.
            inLeading = false;
        } else {
            break;  // `[`, `@`, a line feed
        }
    }
    std::string_view text = directFrom != nullptr
                                ? std::string_view(directFrom, static_cast<size_t>(directTo - directFrom))
                                : std::string_view(m_text);
    text.remove_prefix(leading);
    if (!text.empty()) onText(text);
    if (!atEnd() && *m_pos == '\n') {
        onLineEnd(last);
        take();
    }
}

void CScriptParser::readLineCommand(std::string_view prefix) {
    maybeSkip(true, false);
    readToken(m_name, LINE_COMMAND_NAME_STOPS);
    // Blanks, a comment or the CR of a CR LF line end after the name do not make an argument.
    maybeSkip(true, false);
    ARGUMENTS arguments;
    arguments.swap(m_spareArguments);
    arguments.clear();
    if (!atEnd() && *m_pos == '\n') {
        take();
    } else if (!atEnd()) {
        while (true) {
            arguments.emplace_back();
            readUntil(arguments.back(), ARGUMENT_STOPS);
            if (atEnd()) break;
            const char ender = *m_pos;
            take();
            if (ender != ',') break;
        }
    }
    std::string name = std::move(m_name);
    onLineCommand(prefix, name, arguments);
    if (arguments.capacity() > m_spareArguments.capacity()) m_spareArguments.swap(arguments);
}

}  // namespace solvane
