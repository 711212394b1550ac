// The generic tag-script reader: skipping, tokens, quoted values, tags, text runs and line
// commands. What the pieces mean is decided by the hooks, which a dialect overrides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Multibyte.h"
#include "script/ScriptBlock.h"

namespace solvane {

class CScriptParser {
public:
    // Attributes in the order they were written; the tag reader keeps each key once.
    using ATTRIBUTES = CScriptBlock::ATTRIBUTE_LIST;
    using ARGUMENTS = std::vector<std::string>;

    // A set of single-byte characters: where a token or an argument stops.
    class CCharSet {
    public:
        constexpr explicit CCharSet(std::string_view chars) {
            for (char c : chars)
                m_kind[Byte(c)] = STOP;
            for (int c = 0x20; c < 0x7F; ++c) {
                if (m_kind[c] != STOP &&
                    std::string_view("[@\\;/").find(static_cast<char>(c)) == std::string_view::npos) {
                    m_kind[c] = PLAIN;
                }
            }
        }
        constexpr bool has(char c) const { return m_kind[Byte(c)] == STOP; }
        // A printable ASCII character that is neither in the set nor special anywhere (`[`, `@`,
        // `\`, and the comment starts `;` and `/`): a reader may copy a run of them at once.
        constexpr bool plain(char c) const { return m_kind[Byte(c)] == PLAIN; }

    private:
        enum : uint8_t { OTHER = 0, STOP = 1, PLAIN = 2 };
        static constexpr uint8_t Byte(char c) { return static_cast<uint8_t>(c); }
        uint8_t m_kind[256] = {};
    };

    // Beyond this many warnings only one more line says that the rest were left out, so that a
    // damaged file cannot flood the log.
    static constexpr size_t MAX_WARNINGS = 1000;

    CScriptParser() = default;
    CScriptParser(const CScriptParser&) = delete;
    CScriptParser& operator=(const CScriptParser&) = delete;
    virtual ~CScriptParser() = default;

    // Parses the whole text (it ends at its first zero byte); afterwards the script and the
    // warnings hold the result. Each call starts from an empty result.
    void parse(std::string_view text, MULTIBYTE mode);

    const CScript& script() const { return m_script; }
    CScript takeScript();
    // Each "(" + line + "): " + message.
    const std::vector<std::string>& warnings() const { return m_warnings; }
    MULTIBYTE mode() const { return m_mode; }

protected:
    // ---- The overridable steps ----
    virtual void setText(const char* begin, const char* end);
    virtual void parseLoop();
    // A command character (`@`) was met; it is consumed after the hook.
    virtual void onCommandChar(char c);
    // A line command: `prefix` is the character that introduced it ("*", a line-tag prefix, or ""
    // for a line tag without prefix).
    virtual void onLineCommand(std::string_view prefix, std::string& name, ARGUMENTS& arguments);
    virtual void onTag(std::string& name, ATTRIBUTES& attributes);
    // A text run begins at the start of a line.
    virtual void onLineHead();
    // A text run to emit, its leading spaces already removed; never empty.
    virtual void onText(std::string_view text);
    // A text run ended at a line feed; `lastChar` is its last character (whole, if multibyte).
    virtual void onLineEnd(std::string_view lastChar);
    // A line feed at the start of a line.
    virtual void onBlankLine();
    virtual void readLineCommand(std::string_view prefix);
    virtual void readTag();
    virtual void readTextRun();
    // Drops tabs, CRs, comments and, when asked, spaces and line feeds; true when anything went.
    virtual bool skip(bool spaces, bool lineFeeds);
    // Up to one of `stops` (or the end); no comments; `\` takes the next character literally.
    virtual void readUntil(std::string& out, const CCharSet& stops);
    // Up to one of `stops`, a tab, a CR, a comment or the end; `\` takes the next character.
    virtual void readToken(std::string& out, const CCharSet& stops);

    // ---- For the hooks ----
    // Removes every attribute whose key comes again later in the list.
    static void KeepLastOfEachKey(ATTRIBUTES& attributes);

    // Parses a short command text here with the same state, appending to the same script. The
    // position, the text bounds, the line and the at-line-start state are restored afterwards. A
    // request made during a sub-parse is ignored, so inserted commands never insert more.
    void subParse(std::string_view text);
    bool inSubParse() const { return m_subParsing; }

    void appendBlock(CScriptBlock&& block) { m_script.append(std::move(block)); }
    // Elements whose bytes go into the script's arena.
    void appendBlock(std::string_view name, const ATTRIBUTES& attributes, int32_t line) {
        m_script.append(CScriptBlock(m_script.arena, name, attributes, line));
    }
    void appendBlock(std::string_view name, std::string_view key, std::string_view value, int32_t line) {
        m_script.append(CScriptBlock(m_script.arena, name, key, value, line));
    }
    int32_t blockCount() const { return static_cast<int32_t>(m_script.blocks.size()); }
    CScriptBlock& blockAt(int32_t index) { return m_script.blocks[static_cast<size_t>(index)]; }
    // Sets an attribute of an appended element, the new bytes taken from the script's arena.
    void setAttribute(int32_t index, std::string_view key, std::string_view value) {
        m_script.blocks[static_cast<size_t>(index)].set(key, value, &m_script.arena);
    }
    CScript::LABELS& labels() { return m_script.labels; }
    // Adds "(" + line of the current element + "): " + message.
    void warn(std::string_view message);
    // The line on which the element being read began (the line blocks are created with).
    int32_t elementLine() const { return m_elementLine; }

    // Raw access for hooks that take source text as it is (inline Lua).
    const char* position() const { return m_pos; }
    const char* textEnd() const { return m_end; }
    // Consumes everything up to `to`, keeping the line count and the at-line-start state.
    void consumeTo(const char* to);
    // Bytes of the character at `p` (at least 1 before the end).
    size_t charLengthAt(const char* p) const {
        const size_t n = m_length[static_cast<uint8_t>(*p)];
        const auto remain = static_cast<size_t>(m_end - p);
        return n < remain ? n : remain;
    }

    // ---- Configuration ----
    // Line-command characters: each entry is one whole character that, at the start of a line,
    // introduces a line command. Labels use "*".
    std::vector<std::string> m_lineCommandChars = {"*"};
    // When on, a line starting with an ASCII letter or `&` is a line tag.
    bool m_lineTagMode = true;
    // When on, UTF-8 text spans end at the first special byte found 16 bytes at a time; off, every
    // span walks its characters (the two must read every text alike).
    bool m_findSpanEnds = true;

private:
    enum CLASS : uint8_t { PLAIN = 0, STOP, DROP, ESCAPE, COMMENT, LEAD };

    void buildClasses();
    bool atEnd() const { return m_pos >= m_end; }
    bool commentStarts() const;
    void skipComment();
    // Consumes one whole character; returns its bytes.
    size_t take();
    // At `\`: consumes it and the character it escapes (appended to `out`); returns that
    // character's bytes in the source, empty at the end of the text.
    std::string_view takeEscaped(std::string& out);
    void takeInto(std::string& out);
    void takePlainRun(std::string& out, const CCharSet& stops);
    // skip() behind a cheap test: only these characters can start something to skip.
    void maybeSkip(bool spaces, bool lineFeeds) {
        if (atEnd()) return;
        const char c = *m_pos;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';' || c == '/') skip(spaces, lineFeeds);
    }
    void readQuoted(std::string& out);
    const char* utf8LastCharBefore(const char* from, const char* stop) const;
    size_t matchLineCommandChar() const;

    MULTIBYTE m_mode = MULTIBYTE::SHIFT_JIS;
    std::array<uint8_t, 256> m_class{};
    std::array<uint8_t, 256> m_length{};  // bytes of the character a byte starts
    // Those bytes for a character that continues a text span (plain or multibyte), 0 otherwise.
    std::array<uint8_t, 256> m_spanStep{};
    ptrdiff_t m_longestChar = 1;
    CScript m_script;
    std::vector<std::string> m_warnings;
    size_t m_warningsDropped = 0;

    const char* m_pos = nullptr;
    const char* m_end = nullptr;
    int32_t m_line = 1;
    int32_t m_elementLine = 1;
    bool m_atLineStart = true;
    bool m_subParsing = false;
    // Inserted text may not grow the script without limit (a directive repeated a thousand times
    // would otherwise multiply every following line); the budget is twice the file's size.
    size_t m_insertBudget = 0;
    bool m_insertBudgetWarned = false;

    // Reused buffers, so that reading allocates only what the blocks keep.
    std::string m_text;
    std::string m_word;
    std::string m_value;
    std::string m_name;
    ATTRIBUTES m_spareAttributes;
    ARGUMENTS m_spareArguments;
};

}  // namespace solvane
