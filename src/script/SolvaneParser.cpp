// The dialect's hooks: what text, tags and line commands become, the directives that change the
// syntax for the rest of a file, and the compilation of the control structures into jumps.
#include "script/SolvaneParser.h"

#include <cstring>

#include "file/SolvanePackFile.h"
#include "file/TextEncoding.h"

namespace solvane {

namespace {

// A "tag.ini" larger than this is no line-tag table but a damaged or foreign file.
constexpr int64_t MAX_TAG_INI_BYTES = 16 * 1024 * 1024;

// The closing marker that captureLua looks for, compared byte for byte, so it must be written
// exactly like this; its length is also how far the cursor moves past it.
constexpr std::string_view LUA_END = "[/lua]";

// Warned when a line command has arguments but no tag.ini table is loaded; the whole line is then
// dropped.
const char* const LINE_TAG_WITHOUT_TABLE =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
// Warned when tag.ini has no key for one of the argument positions of that line tag; the line is
// then dropped as a whole, never partly applied.
const char* const LINE_TAG_NOT_CONFIGURED =
    "スクリプト内にラインタグを見つけましたが、"
    "タグ設定ファイルに該当のタグの設定が見つからないか、"
    "不足しているため、無視されます。";
// The structure errors of onTag; in each case the stray tag adds no element at all.
const char* const ELSEIF_WITHOUT_IF = "elseif に対応する if が見つかりません。";
const char* const ELSEIF_AFTER_ELSE = "else の次に elseif がきています。";
const char* const ELSE_WITHOUT_IF = "else に対応する if が見つかりません。";
const char* const ELSE_AFTER_ELSE = "else の次に else がきています。";
const char* const ENDIF_WITHOUT_IF = "/if に対応する if が見つかりません。";
const char* const ENDLOOP_WITHOUT_LOOP = "/loop に対応する loop が見つかりません。";
// Warned for a "mode" other than init, add or addsp, and also when "mode" is missing but other
// attributes are given.
const char* const SCPSUPPORT_BAD_MODE = "&scpsupport modeパラメータが不正です。";

// Returns null for a missing key, so a caller can tell a key that is absent from one that is
// present but empty ("allow", "mode").
const std::string* Find(const CScriptParser::ATTRIBUTES& attributes, std::string_view key) {
    for (const auto& a : attributes) {
        if (a.first == key) return &a.second;
    }
    return nullptr;
}

// A copy of the first matching value, or "" when the key is missing; callers of this cannot tell
// the two apart.
std::string Get(const CScriptParser::ATTRIBUTES& attributes, std::string_view key) {
    const std::string* v = Find(attributes, key);
    return v ? *v : std::string();
}

// The tags that onTag compiles into jumps or captures; OTHER_TAG is every other name, which is
// appended unchanged.
enum TAG_KIND { OTHER_TAG, IF_TAG, ELSEIF_TAG, ELSE_TAG, ENDIF_TAG, LOOP_TAG, ENDLOOP_TAG, LUA_TAG };

// By length first: nearly every tag is none of these, and most fail on the length alone.
TAG_KIND KindOf(const std::string& name) {
    // For example, "lua" (3 bytes) is compared only with "/if" and "lua"; a 7-byte name returns
    // OTHER_TAG without any string comparison.
    switch (name.size()) {
        case 2:
            return name == "if" ? IF_TAG : OTHER_TAG;
        case 3:
            return name == "/if" ? ENDIF_TAG : name == "lua" ? LUA_TAG : OTHER_TAG;
        case 4:
            return name == "else" ? ELSE_TAG : name == "loop" ? LOOP_TAG : OTHER_TAG;
        case 5:
            return name == "/loop" ? ENDLOOP_TAG : OTHER_TAG;
        case 6:
            return name == "elseif" ? ELSEIF_TAG : OTHER_TAG;
        default:
            return OTHER_TAG;
    }
}

// Replaces the first value with that key in place, or appends one, so no duplicate key is added
// and the order stays; the Lua source captured this way overrides any "script" attribute written
// in the tag.
void Set(CScriptParser::ATTRIBUTES& attributes, std::string_view key, std::string value) {
    for (auto& a : attributes) {
        if (a.first == key) {
            a.second = std::move(value);
            return;
        }
    }
    attributes.emplace_back(std::string(key), std::move(value));
}

}  // namespace

// ---- tag.ini ----

std::shared_ptr<const CIni> CSolvaneParser::ParseTagIni(std::string_view text, MULTIBYTE mode) {
    // Drops a UTF-8 byte order mark so that it is not read as part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    auto ini = std::make_shared<CIni>(mode);
    ini->parse(text);
    return ini;
}

std::shared_ptr<const CIni> CSolvaneParser::ReadTagIni(MULTIBYTE mode) {
    CSolvanePackFile file;
    // open is true on failure; no file, a negative size or a size over 16 MiB all give null.
    if (file.open("tag.ini")) return nullptr;
    const int64_t size = file.size();
    if (size < 0 || size > MAX_TAG_INI_BYTES) return nullptr;
    std::string text(static_cast<size_t>(size), '\0');
    // The length is cut to the bytes actually read, so a short read leaves no trailing zero bytes.
    text.resize(file.read(text.data(), text.size()));
    return ParseTagIni(text, mode);
}

// ---- Hooks ----

void CSolvaneParser::parseLoop() {
    // Only the top-level parse resets: subParse runs the inserted commands inside the file being
    // parsed, and they must see its directives and open structures.
    if (!inSubParse()) {
        // Directives and open structures belong to one file.
        m_lineCommandChars = {"*"};
        m_lineTagMode = true;
        m_lineEndInserts.clear();
        m_blankLineInsert.clear();
        m_lineHeadInsert.clear();
        m_lineEndInsert.clear();
        m_ifStack.clear();
        m_jumpLists.clear();
        m_loopStack.clear();
    }
    CScriptParser::parseLoop();
    if (inSubParse()) return;
    // Structures still open at the end of the file are closed there, so that no condition or jump
    // is left without its index (a missing index would read as 0 and restart the script).
    while (!m_ifStack.empty())
        closeIf();
    // An unclosed loop gets the end of the file as its index, so the loop tag's exit leads past
    // the last block.
    for (int32_t loop : m_loopStack)
        setIndex(loop, blockCount());
    m_loopStack.clear();
}

void CSolvaneParser::onCommandChar(char c) {
    // Each command character becomes an element named by that one character.
    appendBlock(CScriptBlock(std::string_view(&c, 1), elementLine()));
}

void CSolvaneParser::onText(std::string_view text) {
    // Plain text becomes a "print" element that carries the text in "data".
    appendBlock("print", "data", text, elementLine());
}

void CSolvaneParser::onLineHead() {
    if (!m_lineHeadInsert.empty()) subParse(m_lineHeadInsert);
}

void CSolvaneParser::onBlankLine() {
    if (!m_blankLineInsert.empty()) subParse(m_blankLineInsert);
}

void CSolvaneParser::onLineEnd(std::string_view lastChar) {
    if (!m_lineEndInserts.empty()) {
        // The insert for the line's last character is used, otherwise the one added without "char"
        // (key ""); only one of them runs, and the unconditional lineend insert runs after it.
        auto at = m_lineEndInserts.find(lastChar);
        if (at == m_lineEndInserts.end()) at = m_lineEndInserts.find(std::string_view());
        if (at != m_lineEndInserts.end()) subParse(at->second);
    }
    if (!m_lineEndInsert.empty()) subParse(m_lineEndInsert);
}

void CSolvaneParser::onLineCommand(std::string_view prefix, std::string& name, ARGUMENTS& arguments) {
    if (name.empty()) return;
    // A "*" line is a label that names the index of the next block to be appended and adds no
    // element; a repeated label name points to its last position.
    if (prefix == "*") {
        labels()[name] = blockCount();
        return;
    }
    ATTRIBUTES attributes;
    if (!arguments.empty()) {
        if (!m_tagIni) {
            warn(LINE_TAG_WITHOUT_TABLE);
            return;
        }
        // Argument i takes its key from the tag.ini section named by the command, under the key
        // "0", "1" and so on; for example, with 0=file and 1=time, "foo a b" gives file=a and
        // time=b.
        for (size_t i = 0; i < arguments.size(); ++i) {
            std::string key = m_tagIni->getString(name, std::to_string(i));
            if (key.empty()) {
                warn(LINE_TAG_NOT_CONFIGURED);
                return;
            }
            attributes.emplace_back(std::move(key), std::move(arguments[i]));
        }
        KeepLastOfEachKey(attributes);
    }
    // A line command then takes the same path as a bracket tag, so names such as if or loop
    // compile in the same way.
    onTag(name, attributes);
}

void CSolvaneParser::setIndex(int32_t block, int32_t index) {
    // Indices outside the appended blocks are ignored; the target is stored as decimal text under
    // INDEX_KEY.
    if (block >= 0 && block < blockCount()) setAttribute(block, INDEX_KEY, std::to_string(index));
}

void CSolvaneParser::closeIf() {
    const int32_t here = blockCount();
    // The pending condition (of the if or of the last elseif) jumps here when it is false, unless
    // an else already took that target (-1); every goto that ended an earlier branch jumps here
    // too, past the whole structure.
    if (m_ifStack.back() != -1) setIndex(m_ifStack.back(), here);
    for (int32_t jump : m_jumpLists.back())
        setIndex(jump, here);
    m_ifStack.pop_back();
    m_jumpLists.pop_back();
}

void CSolvaneParser::onTag(std::string& name, ATTRIBUTES& attributes) {
    // A nameless element would read as the end of the script to the interpreter; a tag whose
    // name was left out (a line feed right after `[`) is dropped like "[]".
    if (name.empty()) return;
    if (name[0] == '&') {
        directive(name, attributes);
        return;
    }
    const int32_t here = blockCount();
    const TAG_KIND kind = KindOf(name);
    if (kind == IF_TAG) {
        // The if's own index becomes the pending condition, with an empty list of branch-ending
        // gotos.
        m_ifStack.push_back(here);
        m_jumpLists.emplace_back();
    } else if (kind == ELSEIF_TAG) {
        if (m_ifStack.empty()) {
            warn(ELSEIF_WITHOUT_IF);
            return;
        }
        if (m_ifStack.back() == -1) {
            warn(ELSEIF_AFTER_ELSE);
            return;
        }
        // For example, with if at 0 and its body at 1, elseif puts a goto at 2 and itself at 3,
        // and the if's index becomes 3; a later else puts a goto at 5, so its body starts at 6;
        // /if at 7 sends both gotos to 7.
        m_jumpLists.back().push_back(here);
        appendBlock(GOTO_NAME, ATTRIBUTES{}, 0);
        setIndex(m_ifStack.back(), here + 1);
        m_ifStack.back() = here + 1;
    } else if (kind == ELSE_TAG) {
        if (m_ifStack.empty()) {
            warn(ELSE_WITHOUT_IF);
            return;
        }
        if (m_ifStack.back() == -1) {
            warn(ELSE_AFTER_ELSE);
            return;
        }
        m_jumpLists.back().push_back(here);
        appendBlock(GOTO_NAME, ATTRIBUTES{}, 0);
        setIndex(m_ifStack.back(), here + 1);
        // -1 means no condition is pending; the else tag itself adds no element.
        m_ifStack.back() = -1;
        return;
    } else if (kind == ENDIF_TAG) {
        if (m_ifStack.empty()) {
            warn(ENDIF_WITHOUT_IF);
            return;
        }
        closeIf();
        return;
    } else if (kind == LOOP_TAG) {
        m_loopStack.push_back(here);
    } else if (kind == ENDLOOP_TAG) {
        if (m_loopStack.empty()) {
            warn(ENDLOOP_WITHOUT_LOOP);
            return;
        }
        // The goto leads back to the loop element, so the loop tag is checked on every pass; its
        // own index is then set past this goto. For example, with loop at 4 and its body at 5–6,
        // the goto is 7 and the loop's index is 8.
        appendBlock(GOTO_NAME, INDEX_KEY, std::to_string(m_loopStack.back()), 0);
        setIndex(m_loopStack.back(), blockCount());
        m_loopStack.pop_back();
        return;
    } else if (kind == LUA_TAG) {
        // Captured before the append so that the element carries its script.
        captureLua(attributes);
    }
    appendBlock(name, attributes, elementLine());
}

// The source after the tag up to the exact bytes "[/lua]", walked character by character because a
// Shift_JIS second byte may be `[`.
void CSolvaneParser::captureLua(ATTRIBUTES& attributes) {
    const char* from = position();
    const char* end = textEnd();
    const char* at = from;
    while (at < end) {
        if (*at == '[' && static_cast<size_t>(end - at) >= LUA_END.size() &&
            std::memcmp(at, LUA_END.data(), LUA_END.size()) == 0) {
            break;
        }
        // Moving a whole character at a time keeps a multibyte trailing byte that equals `[` from
        // being taken as the marker.
        at += charLengthAt(at);
    }
    // With no closing marker the rest of the file is consumed, and the lua element is still
    // appended but without a script.
    if (at >= end) {
        consumeTo(end);
        return;
    }
    std::string script;
    script.reserve(static_cast<size_t>(at - from));
    for (const char* p = from; p < at; ++p) {
        // Carriage returns are dropped, so CRLF files give Lua source with LF line ends only.
        if (*p != '\r') script += *p;
    }
    Set(attributes, "script", std::move(script));
    consumeTo(at + LUA_END.size());
}

// ---- Directives ----

std::string CSolvaneParser::shownName(const std::string& name) const {
    // Warnings show names in UTF-8; a Shift_JIS name is converted, and bytes that cannot be
    // converted are lost.
    return mode() == MULTIBYTE::UTF_8 ? name : TextEncoding::SjisToUtf8Lossy(name);
}

void CSolvaneParser::directive(const std::string& name, const ATTRIBUTES& attributes) {
    if (name == "&linetag") {
        const std::string* allow = Find(attributes, "allow");
        // A missing "allow" counts as off.
        const bool allowed = allow != nullptr && CIni::ToInt(*allow) != 0;
        const std::string prefix = Get(attributes, "prefix");
        if (allowed && !prefix.empty()) {
            // The whole first character, so that a multibyte prefix is never split.
            std::string first = prefix.substr(0, CharLength(mode(), prefix.data(), prefix.size()));
            bool known = false;
            for (const std::string& c : m_lineCommandChars)
                known = known || c == first;
            if (!known) m_lineCommandChars.push_back(std::move(first));
            // A prefix adds its first character to the line-command characters next to "*",
            // without duplicates; otherwise the list goes back to "*" alone and the flag follows
            // "allow".
            m_lineTagMode = false;
        } else {
            m_lineCommandChars = {"*"};
            m_lineTagMode = allowed;
        }
    } else if (name == "&scpsupport") {
        if (attributes.empty()) {
            m_lineEndInserts.clear();
            return;
        }
        const std::string* modeValue = Find(attributes, "mode");
        if (modeValue != nullptr && *modeValue == "init") {
            m_lineEndInserts.clear();
        } else if (modeValue != nullptr && (*modeValue == "add" || *modeValue == "addsp")) {
            const std::string command = Get(attributes, "command");
            const std::string text =
                !command.empty() && command[0] == '@' ? std::string("@") : "[" + command + "]";
            m_lineEndInserts[Get(attributes, "char")] += text;
        } else {
            warn(SCPSUPPORT_BAD_MODE);
        }
    } else if (name == "&autoinsert") {
        // Each target keeps one command, which later directives replace; an empty command turns
        // that insert off, and an unknown target is ignored without a warning.
        const std::string target = Get(attributes, "target");
        const std::string command = Get(attributes, "command");
        if (target == "blankline") {
            m_blankLineInsert = command;
        } else if (target == "linehead") {
            m_lineHeadInsert = command;
        } else if (target == "lineend") {
            m_lineEndInsert = command;
        }
    } else {
        // Unknown directives add nothing to the script.
        warn("未知のプリプロセッサ " + shownName(name) + " が見つかりました。無視されます。");
    }
}

}  // namespace solvane
