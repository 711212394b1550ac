// The expression evaluator: operator groups, literals, names, the mended arithmetic faults, nesting
// bounds, multibyte text and the `$` rule.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "script/Compute.h"
#include "script/SolvaneVariables.h"

namespace solvane {
namespace {

constexpr const char* BAD = "<malformed>";

struct TCase {
    const char* text;
    const char* expected;
};

class ComputeTest : public ::testing::Test {
protected:
    void SetUp() override { store.addQuote('\''); }
    // The result, or BAD for a malformed or empty expression.
    std::string eval(const std::string& text) {
        std::string out;
        return store.evaluate(text, out) ? BAD : out;
    }
    void expectAll(const std::vector<TCase>& cases) {
        for (const TCase& c : cases)
            EXPECT_EQ(eval(c.text), c.expected) << "expression: " << c.text;
    }
    CSolvaneVariables store;
};

TEST_F(ComputeTest, OperatorsGroupsAndSigns) {
    const std::vector<TCase> cases = {
        {"1+2*3", "7"},
        {"(1+2)*3", "9"},
        {"7/2", "3"},
        {"-7/2", "-3"},
        {"7%3", "1"},
        {"-7%3", "-1"},
        {"8/2*2", "8"},  // left to right within a group
        {"10-2-3", "5"},
        {"-5+3", "-2"},
        {"3*-2", "-6"},
        {"1--5", "6"},
        {"1-+5", "-4"},
        {"+5", "5"},
        {"1 -5", "-4"},  // a minus after an operand is binary
        {"0x10+1", "17"},
        {"0X1f", "31"},
        {"3<5", "1"},
        {"5<=5", "1"},
        {"6>=7", "0"},
        {"2>1", "1"},
        {"1==1", "1"},
        {"1!=1", "0"},
        {"1&&0", "0"},
        {"1&&2", "1"},
        {"0||0", "0"},
        {"0||3", "1"},
        {"1+1==2&&3>2", "1"},
        {"1||0&&0", "1"},
        {"1<2==1", "1"},
        {"2==2==1", "1"},
        {" 1 \t+\r\n2 ", "3"},
        {"(1+2", "3"},  // a missing ')' at the end is tolerated
        {"1)+2", "1"},  // the rest after an unmatched ')' is ignored
        {"((2))*(3)", "6"},
        // Malformed: unary minus only before number literals, operators without operands,
        // adjacent operands, two signs, a non-sign operator in sign position.
        {"-a", BAD},
        {"-(5)", BAD},
        {"--5", BAD},
        {"1*/5", BAD},
        {"*5", BAD},
        {"1+", BAD},
        {"1 2", BAD},
        {"2(3)", BAD},
        {"12ab", BAD},
        {"0xg", BAD},
        {"()", BAD},
        {"1+()", BAD},
        {"", BAD},
        {"  ", BAD},
    };
    expectAll(cases);
}

TEST_F(ComputeTest, StringsConcatenateUnlessBothAreNumbers) {
    const std::vector<TCase> cases = {
        {"'ab'+'cd'", "abcd"},
        {"'1'+'2'", "3"},
        {"'a'+1", "a1"},
        {"1+'a'", "1a"},
        {"'0x10'+1", "17"},
        {"'-'+'-'", "0"},  // "-" and "0x" count as numbers
        {"'a'+'b'+'c'+1+2", "abc12"},
        {"('a'+'b')+('c'+'d')", "abcd"},
        {"'it\\'s'", "it's"},
        {"'a\\\\b'", "a\\b"},
        {"''", ""},
        {"'x'=='x'", "1"},
        {"'a'!='b'", "1"},
        {"'5'==5", "1"},
        {"'05'==5", "0"},
        {"'05'<6", "1"},
        {"'abc", BAD},  // an unterminated literal adds nothing
        {"1+'abc", BAD},
        {"'a\\", BAD},
        {"'a''b'", BAD},
        {"'a' 'b'", BAD},
        {"1'a'", BAD},
        {"a'b'", BAD},
    };
    expectAll(cases);
}

TEST_F(ComputeTest, ArithmeticWrapsAndUnrepresentableQuotientsAreMalformed) {
    const std::vector<TCase> cases = {
        {"2147483647+1", "-2147483648"},
        {"0-2147483647-2", "2147483647"},
        {"65536*65536", "0"},
        {"2147483647*2", "-2"},
        {"(0-2147483647-1)*-1", "-2147483648"},
        {"(0-2147483647-1)/-1", BAD},
        {"(0-2147483647-1)%-1", BAD},
        {"5/0", BAD},
        {"5%0", BAD},
        {"(0-2147483647-1)/1", "-2147483648"},
        // Literals clamp to the positive range before a sign applies.
        {"99999999999", "2147483647"},
        {"-99999999999", "-2147483647"},
        {"0xFFFFFFFF", "2147483647"},
        {"1+5/0+g.after", BAD},
    };
    expectAll(cases);
}

TEST_F(ComputeTest, NamesAreTheVariablesAndUnknownOnesAreCreated) {
    store.setString("s5", "5");
    store.setString("s05", "05");
    store.setInteger("n5", 5);
    store.setString("t.s", "x");
    store.setInteger("t.i", 2);
    store.setString("arr.2", "two");
    const std::vector<TCase> cases = {
        {"s5==5", "1"},         {"s05==5", "0"},           {"s05<6", "1"},
        {"n5==5", "1"},         {"s5==n5", "1"},           {"s05==n5", "0"},
        {"arr.(t.i)", "two"},   {"arr.(t.i)+'!'", "two!"}, {"arr.(t.i-1+1)", "two"},
        {"t.s+'y'+'z'", "xyz"}, {"(t.s)+'y'", "xy"},       {"t.s", "x"},
        {"a=1", "0"},  // lone '=', '&', '|' and '!' belong to names
        {"a&b||0", "0"},        {"arr.(5/0)", BAD},        {"arr.()", BAD},
        {"arr.(1 2)", BAD},
    };
    expectAll(cases);
    // Concatenation built in place never changes the variable it started from.
    EXPECT_EQ(store.getString("t.s"), "x");
    EXPECT_TRUE(store.variables().count("a=1"));
    EXPECT_TRUE(store.variables().count("a&b"));
    EXPECT_EQ(eval("arr.(t.i+1).x"), "0");
    ASSERT_TRUE(store.find("arr.3.x"));
    EXPECT_FALSE(store.find("arr.3.x")->isString());
}

TEST_F(ComputeTest, UnknownGlobalNameIsCreatedAndSetsTheChangedFlag) {
    EXPECT_FALSE(store.globalChanged());
    EXPECT_EQ(eval("g.flag"), "0");
    EXPECT_TRUE(store.globalChanged());
    ASSERT_NE(store.find("g.flag"), nullptr);
    EXPECT_TRUE(store.find("g.flag")->equalsInteger(0));
    store.clearGlobalChanged();
    EXPECT_EQ(eval("g.flag==0"), "1");  // reading an existing variable changes nothing
    EXPECT_FALSE(store.globalChanged());
}

TEST_F(ComputeTest, NestingBeyondTheBoundIsMalformedNotACrash) {
    const auto nested = [](int depth, const std::string& open) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open;
        s += "1";
        return s + std::string(depth, ')');
    };
    EXPECT_EQ(eval(nested(CCompute::MAX_DEPTH, "(")), "1");
    EXPECT_EQ(eval(nested(CCompute::MAX_DEPTH + 1, "(")), BAD);
    EXPECT_EQ(eval(nested(CCompute::MAX_DEPTH, "a.(")), "0");
    EXPECT_EQ(eval(nested(CCompute::MAX_DEPTH + 1, "a.(")), BAD);
    EXPECT_EQ(eval(std::string(200000, '(')), BAD);
    EXPECT_EQ(eval(std::string(200000, ')')), BAD);
}

TEST_F(ComputeTest, BuiltStringsAreBounded) {
    store.setString("big", std::string(CCompute::MAX_BUILT_BYTES / 2, 'x'));
    EXPECT_EQ(eval("big+''").size(), CCompute::MAX_BUILT_BYTES / 2);
    EXPECT_EQ(eval("big+big+big"), BAD);
    EXPECT_EQ(eval("(big+'')+(big+'')+(big+'')"), BAD);
    // A long chain stays linear: each step appends to the same temporary.
    std::string chain = "''";
    for (int i = 0; i < 20000; ++i)
        chain += "+'ab'";
    EXPECT_EQ(eval(chain).size(), 40000u);
}

TEST_F(ComputeTest, MultibyteCharactersAreTakenWhole) {
    // In Shift_JIS 0x95 0x5C is one character whose second byte is '\'; 0x83 0x7C ends in '|'.
    store.setMultibyte(MULTIBYTE::SHIFT_JIS);
    EXPECT_EQ(eval("'\x95\x5C'"), "\x95\x5C");
    EXPECT_EQ(eval("g.\x83\x7C||1"), "1");
    EXPECT_TRUE(store.variables().count("g.\x83\x7C"));
    // In UTF-8 0x95 stands alone, so the '\' escapes the closing quote.
    store.setMultibyte(MULTIBYTE::UTF_8);
    EXPECT_EQ(eval("'\x95\x5C'"), BAD);
    EXPECT_EQ(eval("'\xC3\xA9'+'\xE3\x81\x82'"), "\xC3\xA9\xE3\x81\x82");
    EXPECT_EQ(eval("'\\\xE3\x81\x82'"), "\xE3\x81\x82");  // an escaped character is taken whole
}

TEST_F(ComputeTest, OnlyRegisteredQuotesOpenLiterals) {
    CCompute bare;
    std::string out;
    EXPECT_FALSE(bare.evaluate("'a'", out));  // no quote character registered yet: a plain name
    EXPECT_EQ(out, "0");
    EXPECT_TRUE(bare.find("'a'"));
    bare.addQuote('\'');
    bare.addQuote('\'');
    EXPECT_EQ(bare.quotes(), "'");
    EXPECT_EQ(bare.evaluate("'a'"), "a");
}

TEST_F(ComputeTest, DollarRuleEvaluatesOncePerSign) {
    store.setString("t.name", "g.score");
    store.setInteger("g.score", 42);
    const std::vector<TCase> cases = {
        {"t.name", "t.name"},
        {"$t.name", "g.score"},
        {"$$t.name", "42"},
        {"$1+1", "2"},
        {"$", ""},
        {"$$$$$$$$$$$$$$$$1", "1"},
        {"$$$$$$$$$$$$$$$$$1", ""},  // 16 signs, then one too many
        {"a$b", "a$b"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ExpandDollar(store, c.text), c.expected) << c.text;
}

// The compiled path must read every text as the plain reading does: a table of tricky texts plus
// random token soup, each evaluated by a store that compiles and by one that never does.
// A compiled text remembers the variables its names stood for; whatever may change what a name
// means (a deletion, a local table opening or closing) must be seen on the next evaluation.
TEST_F(ComputeTest, RememberedNamesFollowDeletionsAndLocalTables) {
    const std::string text = "x + 1";
    store.setInteger("x", 1);
    EXPECT_EQ(eval(text), "2");
    store.setInteger("x", 5);
    EXPECT_EQ(eval(text), "6");
    store.remove("x");
    EXPECT_EQ(eval(text), "1");  // created again with 0
    ASSERT_NE(store.find("x"), nullptr);
    ASSERT_FALSE(store.pushLocal());
    store.topLocal()->setInteger("x", 10);
    EXPECT_EQ(eval(text), "11");
    store.topLocal()->remove("x");
    EXPECT_EQ(eval(text), "1");
    store.topLocal()->setInteger("x", 20);
    EXPECT_EQ(eval(text), "21");
    store.popLocal();
    EXPECT_EQ(eval(text), "1");
    store.setInteger("x", 7);
    store.remove("");  // everything but the system variables
    EXPECT_EQ(eval(text), "1");
    store.setInteger("x", 8);
    store.resetGameVariables();
    EXPECT_EQ(eval(text), "1");
}

// Programs are found again by the address of the text; the same bytes changed in place are a new
// text.
TEST_F(ComputeTest, TextChangedInPlaceIsReadAgain) {
    std::string text = "2+3";
    EXPECT_EQ(eval(text), "5");
    std::string out;
    text[0] = '4';
    ASSERT_FALSE(store.evaluate(std::string_view(text), out));
    EXPECT_EQ(out, "7");
    text = "a b";  // malformed, same length
    EXPECT_EQ(eval(text), BAD);
    store.setInteger("a", 3);
    std::string dollar = "$a*2";
    EXPECT_EQ(ExpandDollar(store, dollar), "6");
    dollar[1] = 'b';
    EXPECT_EQ(ExpandDollar(store, dollar), "0");
}

TEST(ComputeCompiled, AgreesWithThePlainReading) {
    std::vector<std::string> texts = {
        "1 + 2 * 3 - 4 / 2",
        "10 - 3 - 2",
        "2 * (3 + 4) % 5",
        "-3 * -2",
        "a + +5",
        "1 < 2 == 1",
        "'a' + 1 + 2",
        "1 + 2 + 'a'",
        "x == 0 && y || 0",
        "(1",
        "1)",
        "1) + 2",
        "()",
        "1 + ()",
        "3 / 0 + u",
        "'open",
        "a(1)b + 2",
        "1 2",
        "+",
        "- 5",
        "a b",
        "2147483647 + 1",
        "0x10 * 2",
        "n.(1 + 1)",
        "((((1))))",
        "'x' == 'x'",
        "5 % -3",
        "1 * * 2",
    };
    std::mt19937 random(7);
    const char* pieces[] = {"1",  "-2", "a",  "b.c", "'s'", "+", "-", "*", "/",    "%",    "<",
                            ">=", "==", "!=", "&&",  "||",  "(", ")", " ", "0x1f", "q(a)", "7"};
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        const int n = 1 + int(random() % 9);
        for (int k = 0; k < n; ++k)
            t += pieces[random() % std::size(pieces)];
        texts.push_back(t);
    }
    for (const std::string& text : texts) {
        CSolvaneVariables compiled;
        CSolvaneVariables plain;
        plain.setCompiling(false);
        for (CSolvaneVariables* store : {&compiled, &plain}) {
            store->addQuote('\'');
            store->setInteger("a", 6);
            store->setString("b.c", "12");
        }
        for (int round = 0; round < 2; ++round) {
            std::string x, y;
            const bool fx = compiled.evaluate(text, x);
            const bool fy = plain.evaluate(text, y);
            ASSERT_EQ(fx, fy) << text;
            ASSERT_EQ(x, y) << text;
        }
        ASSERT_EQ(compiled.variables().size(), plain.variables().size()) << text;
    }
}

}  // namespace
}  // namespace solvane
