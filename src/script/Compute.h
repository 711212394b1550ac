// The expression evaluator of scripts: an infix language over variables, integer and string
// literals, reduced operator group by operator group; plus the `$` rule of attribute values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Multibyte.h"
#include "script/Variables.h"

namespace solvane {

class CCompute : public CVariables {
public:
    // Nesting of parentheses (sub-expressions and name inserts together); deeper is malformed, so
    // hostile text cannot exhaust the stack.
    static constexpr int MAX_DEPTH = 256;
    // Bytes of strings one evaluation may build by concatenation and name inserts; beyond it the
    // expression is malformed, so a few operands cannot demand unbounded memory.
    static constexpr size_t MAX_BUILT_BYTES = size_t{16} << 20;

    // Registers a character that opens and closes a string literal.
    void addQuote(char c);
    // Well-formed expressions are compiled once into a postfix program and cached by their text;
    // this many distinct texts at most, then the cache starts over.
    static constexpr size_t MAX_PROGRAMS = 4096;
    // Off reads every text afresh; both ways must give the same values and leave the same names.
    void setCompiling(bool on) {
        m_compiling = on;
        clearPrograms();
    }
    // The registered quote characters, in registration order.
    const std::string& quotes() const { return m_quotes; }
    // The encoding of multibyte characters, which are taken whole inside literals and names.
    void setMultibyte(MULTIBYTE mode) {
        if (mode != m_multibyte) clearPrograms();
        m_multibyte = mode;
    }
    MULTIBYTE multibyte() const { return m_multibyte; }

    // The string form of the expression's value; "" when it is malformed or empty. Unknown names
    // are created with the integer 0.
    std::string evaluate(std::string_view text);
    // The same, telling a malformed or empty expression (true) from one whose value is "".
    [[nodiscard]] bool evaluate(std::string_view text, std::string& result);

private:
    enum OPERATOR : uint8_t { NONE, MUL, DIV, MOD, ADD, SUB, LT, GT, LE, GE, EQ, NE, AND, OR };
    // An operator, or (op NONE) an operand: a variable, a temporary, or missing (value null) when
    // a sub-expression failed. Temporaries belong to the evaluation and may be changed in place.
    struct TToken {
        OPERATOR op = NONE;
        // A compiled program's constant, read in place: counted like a temporary of its own when a
        // string is built on it, so that both ways of reading a text meet the same limits.
        bool constant = false;
        const CVariant* value = nullptr;
        CVariant* temp = nullptr;
    };
    enum class STATUS {
        VALUE,      // one operand
        EMPTY,      // nothing to evaluate
        FAILED,     // the reduction failed; an enclosing expression sees a missing operand
        MALFORMED,  // the text cannot be read; the whole expression is malformed
    };

    // A compiled expression: operands and operators in postfix order. Only texts whose tokens
    // alternate operand, operator, operand and whose names hold no inserts are compiled; anything
    // else is read by `parse` every time, which also decides every error case.
    struct TStep {
        enum KIND : uint8_t { CONSTANT, NAME, APPLY } kind;
        OPERATOR op;
        uint32_t index;
    };
    struct TProgram {
        std::vector<TStep> steps;
        std::vector<CVariant> constants;
        std::vector<std::string> names;
        // The variables the names stood for when NameStamp() was `resolvedStamp`; a loop evaluating
        // the same condition again skips the lookups while no variable has come or gone.
        std::vector<const CVariant*> resolved;
        uint64_t resolvedStamp = 0;
        bool resolvedValid = false;
    };
    TProgram* program(std::string_view text);
    void clearPrograms();
    [[nodiscard]] bool compile(const char*& p, const char* end, int depth, TProgram& program);
    STATUS run(TProgram& program, TToken& result);

    STATUS parse(const char*& p, const char* end, int depth, TToken& result);
    STATUS readName(const char*& p, const char* end, int depth, std::string& name);
    [[nodiscard]] bool readLiteral(const char*& p, const char* end, std::string& out) const;
    static int32_t ReadNumber(const char*& p, const char* end);
    static OPERATOR OperatorAt(const char* p, const char* end, size_t& length);
    STATUS reduce(std::vector<TToken>& tokens, TToken& result);
    [[nodiscard]] bool apply(const TToken& a, OPERATOR op, const TToken& b, TToken& result);
    TToken integerResult(const TToken& a, int32_t n);
    TToken operandNamed(const std::string& name);
    TToken makeTemp(CVariant v);
    bool isQuote(char c) const { return m_isQuote[static_cast<uint8_t>(c)]; }

    std::string m_quotes;
    std::array<bool, 256> m_isQuote{};
    MULTIBYTE m_multibyte = MULTIBYTE::SHIFT_JIS;
    std::deque<CVariant> m_temps;  // values made during one evaluation, freed after it
    size_t m_builtBytes = 0;
    std::unordered_map<std::string, std::unique_ptr<TProgram>, CVariables::THash, std::equal_to<>> m_programs;
    // The programs of recently evaluated texts by the address and length of the text: an attribute
    // value evaluated again in a loop is the same bytes of a loaded script, so its program is found
    // with one comparison instead of hashing the text. The bytes are still compared, as an address
    // may be reused for another text. `text` is the key in m_programs.
    struct TRecent {
        const char* data = nullptr;
        size_t size = 0;
        const std::string* text = nullptr;
        TProgram* program = nullptr;
    };
    static constexpr size_t RECENT = 64;  // a power of two
    std::array<TRecent, RECENT> m_recent{};
    bool m_compiling = true;
    std::vector<TToken> m_stack;
    std::vector<const CVariant*> m_names;
};

// The `$` rule of attribute values: k leading '$' are stripped and the rest is evaluated k times,
// each time evaluating the previous result; a value without '$' is literal. More than
// MAX_DOLLARS signs give "", since no script needs them and each pass may be costly.
constexpr size_t MAX_DOLLARS = 16;
std::string ExpandDollar(CCompute& compute, std::string_view value);

}  // namespace solvane
