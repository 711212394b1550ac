// The expression evaluator: a left-to-right tokeniser that resolves parentheses and names at once,
// then one reduction pass per operator group, from the tightest binding to the loosest.
#include "script/Compute.h"

#include <charconv>
#include <cstring>
#include <limits>

namespace solvane {

namespace {

int32_t Wrap(int64_t n) {
    return static_cast<int32_t>(static_cast<uint32_t>(n));
}  // modular

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void CCompute::addQuote(char c) {
    if (isQuote(c)) return;
    clearPrograms();
    m_isQuote[static_cast<uint8_t>(c)] = true;
    m_quotes.push_back(c);
}

std::string CCompute::evaluate(std::string_view text) {
    std::string result;
    (void)evaluate(text, result);
    return result;
}

bool CCompute::evaluate(std::string_view text, std::string& result) {
    const char* p = text.data();
    TToken top;
    m_builtBytes = 0;
    TProgram* compiled = m_compiling ? program(text) : nullptr;
    const bool failed = (compiled ? run(*compiled, top) : parse(p, p + text.size(), 0, top)) != STATUS::VALUE;
    if (failed) {
        result.clear();
    } else if (!top.value->isString()) {
        // Written directly: the variant would first keep its own decimal copy to be copied from.
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, top.value->getInteger());
        result.assign(digits, written.ptr);
    } else {
        result = top.value->getString();
    }
    m_temps.clear();
    return failed;
}

CCompute::TProgram* CCompute::program(std::string_view text) {
    const auto address = reinterpret_cast<uintptr_t>(text.data());
    TRecent& recent = m_recent[((address >> 3) ^ (address >> 11) ^ text.size()) & (RECENT - 1)];
    if (recent.data == text.data() && recent.size == text.size() && recent.text != nullptr &&
        (text.empty() || std::memcmp(recent.text->data(), text.data(), text.size()) == 0)) {
        return recent.program;
    }
    auto it = m_programs.find(text);
    if (it == m_programs.end()) {
        if (m_programs.size() >= MAX_PROGRAMS) clearPrograms();
        auto compiled = std::make_unique<TProgram>();
        const char* p = text.data();
        if (compile(p, p + text.size(), 0, *compiled)) compiled.reset();
        it = m_programs.emplace(std::string(text), std::move(compiled)).first;
    }
    recent = TRecent{text.data(), text.size(), &it->first, it->second.get()};
    return it->second.get();
}

void CCompute::clearPrograms() {
    m_programs.clear();
    m_recent.fill(TRecent{});
}

namespace {

// Operator groups from the tightest binding to the loosest; the reduction works group by group.
int Precedence(uint8_t op) {
    static constexpr int8_t LEVEL[] = {-1, 0, 0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 4, 5};
    return op < sizeof(LEVEL) ? LEVEL[op] : -1;
}

}  // namespace

// Mirrors the tokenising of `parse`; true when the text is not one that compiles (see TProgram).
// Operators of a level are ordered by precedence with left associativity, which is what the
// group-by-group reduction computes for an alternating token list.
bool CCompute::compile(const char*& p, const char* end, int depth, TProgram& out) {
    struct TItem {
        OPERATOR op;  // NONE: an operand, whose steps are [first, last)
        size_t first = 0, last = 0;
    };
    std::vector<TItem> items;
    std::vector<TStep> operandSteps;  // the operands' own steps, copied out in postfix order
    const auto endsWithOperand = [&] { return !items.empty() && items.back().op == NONE; };
    const auto addOperand = [&](TStep step) {
        items.push_back({NONE, operandSteps.size(), operandSteps.size() + 1});
        operandSteps.push_back(step);
    };
    while (p < end) {
        const char c = *p;
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        if (IsDigit(c)) {
            int32_t n = ReadNumber(p, end);
            const size_t count = items.size();
            if (count > 0 && items[count - 1].op != NONE && (count == 1 || items[count - 2].op != NONE)) {
                if (items.back().op == SUB)
                    n = -n;
                else if (items.back().op != ADD)
                    return true;
                items.pop_back();
            }
            if (endsWithOperand()) return true;
            out.constants.emplace_back(n);
            addOperand({TStep::CONSTANT, NONE, uint32_t(out.constants.size() - 1)});
            continue;
        }
        if (isQuote(c)) {
            if (endsWithOperand()) return true;
            std::string s;
            if (!readLiteral(p, end, s)) return true;
            out.constants.emplace_back(std::move(s));
            addOperand({TStep::CONSTANT, NONE, uint32_t(out.constants.size() - 1)});
            continue;
        }
        size_t length = 0;
        if (const OPERATOR op = OperatorAt(p, end, length); op != NONE) {
            items.push_back({op});
            p += length;
            continue;
        }
        if (c == '(') {
            ++p;
            if (depth >= MAX_DEPTH || endsWithOperand()) return true;
            TProgram sub;
            if (compile(p, end, depth + 1, sub)) return true;
            // Renumber the sub-expression's constants and names into this program.
            const size_t first = operandSteps.size();
            for (TStep step : sub.steps) {
                if (step.kind == TStep::CONSTANT) {
                    step.index += uint32_t(out.constants.size());
                } else if (step.kind == TStep::NAME) {
                    step.index += uint32_t(out.names.size());
                }
                operandSteps.push_back(step);
            }
            for (CVariant& v : sub.constants)
                out.constants.push_back(std::move(v));
            for (std::string& n : sub.names)
                out.names.push_back(std::move(n));
            items.push_back({NONE, first, operandSteps.size()});
            continue;
        }
        if (c == ')') {
            ++p;
            break;
        }
        if (endsWithOperand()) return true;
        const char* start = p;
        while (p < end) {
            const size_t n = CharLength(m_multibyte, p, static_cast<size_t>(end - p));
            if (n > 1) {
                p += n;
                continue;
            }
            if (IsBlank(*p) || *p == ')' || OperatorAt(p, end, length) != NONE) break;
            if (isQuote(*p) || *p == '(') return true;  // malformed, or a name insert
            ++p;
        }
        out.names.emplace_back(start, p);
        addOperand({TStep::NAME, NONE, uint32_t(out.names.size() - 1)});
    }
    // Only operand, operator, operand, ..., operand compiles.
    if (items.empty() || items.size() % 2 == 0) return true;
    for (size_t i = 0; i < items.size(); ++i)
        if ((items[i].op == NONE) != (i % 2 == 0)) return true;
    std::vector<OPERATOR> pending;
    for (size_t i = 0; i < items.size(); ++i) {
        const TItem& item = items[i];
        if (item.op == NONE) {
            out.steps.insert(out.steps.end(), operandSteps.begin() + long(item.first),
                             operandSteps.begin() + long(item.last));
            continue;
        }
        while (!pending.empty() && Precedence(pending.back()) <= Precedence(item.op)) {
            out.steps.push_back({TStep::APPLY, pending.back(), 0});
            pending.pop_back();
        }
        pending.push_back(item.op);
    }
    while (!pending.empty()) {
        out.steps.push_back({TStep::APPLY, pending.back(), 0});
        pending.pop_back();
    }
    return false;
}

CCompute::STATUS CCompute::run(TProgram& program, TToken& result) {
    const CVariant* const* names = program.resolved.data();
    if (!program.resolvedValid || program.resolvedStamp != NameStamp()) {
        // Names are resolved (and unknown ones created) in the order they are written, as `parse`
        // does. A name that got a temporary (a store that refused the write) is not kept.
        m_names.clear();
        bool keep = true;
        for (const std::string& name : program.names) {
            const TToken operand = operandNamed(name);
            keep = keep && operand.temp == nullptr;
            m_names.push_back(operand.value);
        }
        program.resolvedValid = keep;
        if (keep) {
            program.resolved = m_names;
            program.resolvedStamp = NameStamp();  // after the creations above
        }
        names = m_names.data();
    }
    m_stack.clear();
    for (const TStep& step : program.steps) {
        switch (step.kind) {
            case TStep::CONSTANT:
                m_stack.push_back(TToken{NONE, true, &program.constants[step.index], nullptr});
                break;
            case TStep::NAME:
                m_stack.push_back(TToken{NONE, false, names[step.index], nullptr});
                break;
            case TStep::APPLY: {
                const TToken b = m_stack.back();
                m_stack.pop_back();
                TToken value;
                if (apply(m_stack.back(), step.op, b, value)) return STATUS::FAILED;
                m_stack.back() = value;
                break;
            }
        }
    }
    result = m_stack.back();
    return STATUS::VALUE;
}

CCompute::TToken CCompute::makeTemp(CVariant v) {
    CVariant& t = m_temps.emplace_back(std::move(v));
    return TToken{NONE, false, &t, &t};
}

// Literal numbers are unsigned text read in their base and clamped to the positive 32-bit range;
// a unary minus is applied afterwards, so the smallest literal is -2147483647.
int32_t CCompute::ReadNumber(const char*& p, const char* end) {
    int base = 10;
    if (*p == '0' && end - p >= 3 && (p[1] == 'x' || p[1] == 'X') && HexValue(p[2]) >= 0) {
        base = 16;
        p += 2;
    }
    int64_t value = 0;
    for (; p < end; ++p) {
        const int d = HexValue(*p);
        if (d < 0 || d >= base) break;
        if (value <= std::numeric_limits<int32_t>::max()) value = value * base + d;
    }
    return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(value);
}

CCompute::OPERATOR CCompute::OperatorAt(const char* p, const char* end, size_t& length) {
    const char c = *p;
    const char next = end - p >= 2 ? p[1] : '\0';
    length = 2;
    if (c == '&' && next == '&') return AND;
    if (c == '|' && next == '|') return OR;
    if (c == '=' && next == '=') return EQ;
    if (c == '!' && next == '=') return NE;
    if (c == '<' && next == '=') return LE;
    if (c == '>' && next == '=') return GE;
    length = 1;
    switch (c) {
        case '*':
            return MUL;
        case '/':
            return DIV;
        case '%':
            return MOD;
        case '+':
            return ADD;
        case '-':
            return SUB;
        case '<':
            return LT;
        case '>':
            return GT;
        default:
            return NONE;
    }
}

// Reads from the opening quote to the matching one; false when the text ends first.
bool CCompute::readLiteral(const char*& p, const char* end, std::string& out) const {
    const char quote = *p++;
    while (p < end) {
        size_t n = CharLength(m_multibyte, p, static_cast<size_t>(end - p));
        if (n == 1 && *p == quote) {
            ++p;
            return true;
        }
        if (n == 1 && *p == '\\') {
            if (++p == end) return false;
            n = CharLength(m_multibyte, p, static_cast<size_t>(end - p));
        }
        out.append(p, n);
        p += n;
    }
    return false;
}

// A name runs to white space, an operator, ')' or the end; "(...)" inside it inserts the string
// value of that sub-expression. Multibyte characters are taken whole, so a trail byte that
// happens to equal '|' or '(' never ends or splits a name.
CCompute::STATUS CCompute::readName(const char*& p, const char* end, int depth, std::string& name) {
    const char* start = p;
    while (p < end) {
        const size_t n = CharLength(m_multibyte, p, static_cast<size_t>(end - p));
        if (n > 1) {
            p += n;
            continue;
        }
        const char c = *p;
        size_t length = 0;
        if (IsBlank(c) || c == ')' || OperatorAt(p, end, length) != NONE) break;
        if (isQuote(c)) return STATUS::MALFORMED;
        if (c == '(') {
            name.append(start, p);
            ++p;
            if (depth >= MAX_DEPTH) return STATUS::MALFORMED;
            TToken inserted;
            if (parse(p, end, depth + 1, inserted) != STATUS::VALUE) return STATUS::MALFORMED;
            const std::string& s = inserted.value->getString();
            m_builtBytes += s.size();
            if (m_builtBytes > MAX_BUILT_BYTES) return STATUS::MALFORMED;
            name += s;
            start = p;
            continue;
        }
        ++p;
    }
    name.append(start, p);
    return STATUS::VALUE;
}

// The operand a name stands for is the variable itself; an unknown name is created with 0 first.
CCompute::TToken CCompute::operandNamed(const std::string& name) {
    CVariant* v = find(name);
    if (!v) {
        setInteger(name, 0);
        v = find(name);
    }
    if (!v) return makeTemp(CVariant(0));  // a store that refused the write
    return TToken{NONE, false, v, nullptr};
}

CCompute::STATUS CCompute::parse(const char*& p, const char* end, int depth, TToken& result) {
    std::vector<TToken> tokens;
    const auto endsWithOperand = [&] { return !tokens.empty() && tokens.back().op == NONE; };
    while (p < end) {
        const char c = *p;
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        if (IsDigit(c)) {
            int32_t n = ReadNumber(p, end);
            // An operator first in the list or right after another one is a sign of this number.
            const size_t count = tokens.size();
            if (count > 0 && tokens[count - 1].op != NONE && (count == 1 || tokens[count - 2].op != NONE)) {
                if (tokens.back().op == SUB)
                    n = -n;  // n >= 0, so this cannot overflow
                else if (tokens.back().op != ADD)
                    return STATUS::MALFORMED;
                tokens.pop_back();
            }
            if (endsWithOperand()) return STATUS::MALFORMED;
            tokens.push_back(makeTemp(CVariant(n)));
            continue;
        }
        if (isQuote(c)) {
            if (endsWithOperand()) return STATUS::MALFORMED;
            std::string s;
            if (readLiteral(p, end, s)) tokens.push_back(makeTemp(CVariant(std::move(s))));
            continue;  // an unterminated literal adds nothing
        }
        size_t length = 0;
        if (const OPERATOR op = OperatorAt(p, end, length); op != NONE) {
            tokens.push_back(TToken{op});
            p += length;
            continue;
        }
        if (c == '(') {
            ++p;
            if (depth >= MAX_DEPTH || endsWithOperand()) return STATUS::MALFORMED;
            TToken sub;
            const STATUS s = parse(p, end, depth + 1, sub);
            if (s == STATUS::MALFORMED) return s;
            tokens.push_back(s == STATUS::VALUE ? sub : TToken{});
            continue;
        }
        if (c == ')') {
            ++p;
            break;
        }
        if (endsWithOperand()) return STATUS::MALFORMED;
        std::string name;
        if (readName(p, end, depth, name) != STATUS::VALUE) return STATUS::MALFORMED;
        tokens.push_back(operandNamed(name));
    }
    return reduce(tokens, result);
}

CCompute::STATUS CCompute::reduce(std::vector<TToken>& tokens, TToken& result) {
    if (tokens.empty()) return STATUS::EMPTY;
    for (const TToken& t : tokens)
        if (t.op == NONE && !t.value) return STATUS::FAILED;
    static constexpr OPERATOR GROUPS[][4] = {
        {MUL, DIV, MOD, NONE}, {ADD, SUB, NONE, NONE},  {LT, GT, LE, GE},
        {EQ, NE, NONE, NONE},  {AND, NONE, NONE, NONE}, {OR, NONE, NONE, NONE},
    };
    for (const auto& group : GROUPS) {
        const auto inGroup = [&](OPERATOR op) {
            for (OPERATOR g : group)
                if (g != NONE && g == op) return true;
            return false;
        };
        // Left to right, operand-operator-operand becomes the result, which is the left operand of
        // the next operator of the group: left associativity in one linear scan.
        size_t w = 0;
        for (size_t r = 0; r < tokens.size(); ++r) {
            const TToken& t = tokens[r];
            if (inGroup(t.op) && w > 0 && tokens[w - 1].op == NONE && r + 1 < tokens.size() &&
                tokens[r + 1].op == NONE) {
                TToken value;
                if (apply(tokens[w - 1], t.op, tokens[r + 1], value)) return STATUS::FAILED;
                tokens[w - 1] = value;
                ++r;
            } else {
                tokens[w++] = t;
            }
        }
        tokens.resize(w);
    }
    // An operator that found no operand on one side is still there.
    if (tokens.size() != 1 || tokens[0].op != NONE) return STATUS::FAILED;
    result = tokens[0];
    return STATUS::VALUE;
}

// A temporary left operand is reused for the result, so chains allocate nothing new.
CCompute::TToken CCompute::integerResult(const TToken& a, int32_t n) {
    if (!a.temp) return makeTemp(CVariant(n));
    a.temp->setInteger(n);
    return a;
}

// Arithmetic wraps around in 32 bits (it is done in 64 bits and truncated); the two quotients that
// cannot be represented, by 0 and INT32_MIN by -1, fail.
bool CCompute::apply(const TToken& a, OPERATOR op, const TToken& b, TToken& result) {
    const CVariant& x = *a.value;
    const CVariant& y = *b.value;
    switch (op) {
        case MUL:
        case DIV:
        case MOD: {
            const int32_t l = x.getInteger();
            const int32_t r = y.getInteger();
            int32_t n = 0;
            if (op == MUL) {
                n = Wrap(int64_t{l} * r);
            } else {
                if (r == 0 || (l == std::numeric_limits<int32_t>::min() && r == -1)) return true;
                n = op == DIV ? l / r : l % r;
            }
            result = integerResult(a, n);
            return false;
        }
        case ADD:
            if (x.isNumber() && y.isNumber()) {
                result = integerResult(a, Wrap(int64_t{x.getInteger()} + y.getInteger()));
                return false;
            } else {
                const std::string& tail = y.getString();
                const size_t head = x.getString().size();
                m_builtBytes += (a.temp || a.constant ? 0 : head) + tail.size();
                if (m_builtBytes > MAX_BUILT_BYTES) return true;
                if (a.temp) {
                    a.temp->appendString(tail);
                    result = a;
                } else {
                    std::string s;
                    s.reserve(head + tail.size());
                    s.append(x.getString()).append(tail);
                    result = makeTemp(CVariant(std::move(s)));
                }
                return false;
            }
        case SUB:
            result = integerResult(a, Wrap(int64_t{x.getInteger()} - y.getInteger()));
            return false;
        case LT:
            result = integerResult(a, x.getInteger() < y.getInteger());
            return false;
        case GT:
            result = integerResult(a, x.getInteger() > y.getInteger());
            return false;
        case LE:
            result = integerResult(a, x.getInteger() <= y.getInteger());
            return false;
        case GE:
            result = integerResult(a, x.getInteger() >= y.getInteger());
            return false;
        case EQ:
        case NE: {
            // Two integers compare as numbers, anything else by the bytes of the string forms.
            const bool equal = !x.isString() && !y.isString() ? x.getInteger() == y.getInteger()
                                                              : x.getString() == y.getString();
            result = integerResult(a, equal == (op == EQ));
            return false;
        }
        case AND:
            result = integerResult(a, x.getInteger() != 0 && y.getInteger() != 0);
            return false;
        case OR:
            result = integerResult(a, x.getInteger() != 0 || y.getInteger() != 0);
            return false;
        case NONE:
            break;
    }
    return true;
}

std::string ExpandDollar(CCompute& compute, std::string_view value) {
    size_t k = 0;
    while (k < value.size() && value[k] == '$')
        ++k;
    if (k == 0) return std::string(value);
    if (k > MAX_DOLLARS) return std::string();
    // The first pass reads the value where it lies: a loaded script's bytes keep their address,
    // which finds the compiled program fastest.
    std::string text;
    (void)compute.evaluate(value.substr(k), text);
    for (size_t i = 1; i < k; ++i)
        text = compute.evaluate(text);
    return text;
}

}  // namespace solvane
