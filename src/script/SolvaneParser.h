// The engine's script dialect on top of the generic reader: text and "@" elements, labels, line
// tags through "tag.ini", the preprocessor directives, if/elseif/else and loop compiled into
// hidden jumps, and inline Lua captured up to "[/lua]".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Ini.h"
#include "script/ScriptParser.h"

namespace solvane {

class CSolvaneParser : public CScriptParser {
public:
    // The names of the hidden jump element and of the index attribute (byte 0x0B first, so that
    // no script can write them by accident).
    static constexpr std::string_view GOTO_NAME = "\vgoto";
    static constexpr std::string_view INDEX_KEY = "\vindex";

    // `tagIni` is the line-tag table; none when the project has no "tag.ini".
    explicit CSolvaneParser(std::shared_ptr<const CIni> tagIni = nullptr) : m_tagIni(std::move(tagIni)) {}

    // "tag.ini" read through the archive-aware file layer in the script encoding; none when it
    // cannot be opened.
    static std::shared_ptr<const CIni> ReadTagIni(MULTIBYTE mode);
    // A "tag.ini" text in the given encoding (a UTF-8 byte-order mark is skipped).
    static std::shared_ptr<const CIni> ParseTagIni(std::string_view text, MULTIBYTE mode);

protected:
    void parseLoop() override;
    void onCommandChar(char c) override;
    void onLineCommand(std::string_view prefix, std::string& name, ARGUMENTS& arguments) override;
    void onTag(std::string& name, ATTRIBUTES& attributes) override;
    void onLineHead() override;
    void onText(std::string_view text) override;
    void onLineEnd(std::string_view lastChar) override;
    void onBlankLine() override;

private:
    void directive(const std::string& name, const ATTRIBUTES& attributes);
    void setIndex(int32_t block, int32_t index);
    void closeIf();
    void captureLua(ATTRIBUTES& attributes);
    // The directive name as it may be shown in a warning (the warnings are UTF-8).
    std::string shownName(const std::string& name) const;

    std::shared_ptr<const CIni> m_tagIni;

    // Line-end inserts by last character; the empty key holds the default.
    std::map<std::string, std::string, std::less<>> m_lineEndInserts;
    std::string m_blankLineInsert;
    std::string m_lineHeadInsert;
    std::string m_lineEndInsert;

    // Per open if: the block whose "\vindex" is still to be filled, -1 after else.
    std::vector<int32_t> m_ifStack;
    // Per open if: the jumps at the end of each branch, filled at "/if".
    std::vector<std::vector<int32_t>> m_jumpLists;
    std::vector<int32_t> m_loopStack;
};

}  // namespace solvane
