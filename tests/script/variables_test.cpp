// Script values, the variable table's delete rule, and the engine store's scopes, local tables,
// changed flag and saved forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file/Serializer.h"
#include "script/SolvaneVariables.h"
#include "script/Variables.h"
#include "script/Variant.h"

namespace solvane {
namespace {

TEST(Variant, StringsReadAsNumbers) {
    struct TCase {
        const char* text;
        int32_t integer;
        bool number;
    };
    const TCase cases[] = {
        {"", 0, false},           {"0", 0, true},          {"5", 5, true},          {"-5", -5, true},
        {"05", 5, true},          {"0x10", 16, true},      {"0X1f", 31, true},      {"0x", 0, true},
        {"-", 0, true},           {"0xg", 0, false},       {"12ab", 12, false},     {" 7", 7, false},
        {"+7", 7, false},         {"-0x10", 0, false},     {"abc", 0, false},       {"0x-5", 0, false},
        {"4294967295", -1, true}, {"4294967296", -1, true}, {"3000000000", -1294967296, true},
        {"-3000000000", 1294967296, true}, {"-4294967296", -1, true}, {"0xFFFFFFFF", -1, true},
        {"0x100000000", -1, true}, {"2147483648", INT32_MIN, true},
    };
    // The case table gives the expected behaviour: values that fit in 32 bits wrap, so 3000000000
    // becomes 3000000000 − 4294967296 = −1294967296, and values past 32 bits read as −1. A leading
    // space or "+" keeps the digits as the integer but is not a number, and "-" or "0x" alone read
    // as the number 0.
    for (const TCase& c : cases) {
        CVariant v(std::string(c.text));
        EXPECT_EQ(v.getInteger(), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(v.isNumber(), c.number) << '"' << c.text << '"';
        // equalsInteger holds only when the text is a number, so "12ab" does not equal 12.
        EXPECT_EQ(v.equalsInteger(c.integer), c.number) << '"' << c.text << '"';
        // A value built from text stays a string whichever way it is read.
        EXPECT_TRUE(v.isString());
    }
}

TEST(Variant, SettingReplacesTheCachedConversion) {
    CVariant v;
    // A default value is an integer that reads as "0".
    EXPECT_FALSE(v.isString());
    EXPECT_EQ(v.getString(), "0");
    v.setInteger(INT32_MIN);
    EXPECT_EQ(v.getString(), "-2147483648");
    v.setString("12");
    EXPECT_EQ(v.getInteger(), 12);
    v.setString("7");
    EXPECT_EQ(v.getInteger(), 7);
    v.setInteger(-3);
    EXPECT_FALSE(v.isString());
    EXPECT_EQ(v.getString(), "-3");
    // Appending makes the value a string. Its integer is then read from the new text, where "-3x"
    // gives −3.
    v.appendString("x");
    EXPECT_TRUE(v.isString());
    EXPECT_EQ(v.getString(), "-3x");
    EXPECT_EQ(v.getInteger(), -3);
}

TEST(Variables, MissingNamesReadAsZeroAndEmptyWithoutBeingCreated) {
    CVariables t;
    EXPECT_EQ(t.getInteger("x"), 0);
    EXPECT_EQ(t.getString("x"), "");
    // Reading a missing name does not add it to the table.
    EXPECT_EQ(t.find("x"), nullptr);
    t.setString("x", "0x20");
    EXPECT_EQ(t.getInteger("x"), 32);
    t.setInteger("x", 4);
    EXPECT_EQ(t.getString("x"), "4");
}

TEST(Variables, DeleteRemovesTheNameOrElseItsFamily) {
    struct TCase {
        std::vector<const char*> before;
        const char* name;
        std::vector<const char*> after;
    };
    // If the exact name exists, only it goes. Otherwise every name beginning with "name." goes,
    // but never names like "ab". An empty name empties a plain table, "s." included.
    const TCase cases[] = {
        {{"a.0", "a.1", "a.size", "ab", "b", "a"}, "a", {"a.0", "a.1", "a.size", "ab", "b"}},
        {{"a.0", "a.1", "a.size", "ab", "b"}, "a", {"ab", "b"}},
        {{"a.0", "a.x.1", "b"}, "a.x", {"a.0", "b"}},
        {{"a.0", "b"}, "c", {"a.0", "b"}},
        {{"a.0", "b", "s.x"}, "", {}},
    };
    for (const TCase& c : cases) {
        CVariables t;
        for (const char* n : c.before) t.setInteger(n, 1);
        t.remove(c.name);
        std::vector<std::string> left;
        for (const auto& e : t.variables()) left.push_back(e.first);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, std::vector<std::string>(c.after.begin(), c.after.end())) << "delete " << c.name;
    }
}

std::vector<std::string> Names(const CVariables& t) {
    std::vector<std::string> names;
    for (const auto& e : t.variables()) names.push_back(e.first);
    std::sort(names.begin(), names.end());
    return names;
}

class StoreTest : public ::testing::Test {
protected:
    // Every test starts from one variable of each scope, plus a quote character, with the changed
    // flag cleared.
    void SetUp() override {
        store.addQuote('\'');
        store.setInteger("g.count", 3);
        store.setString("s.bgmvol", "1000");
        store.setInteger("t.i", 7);
        store.setString("name", "Aki");
        store.setInteger("score", 12);
        store.clearGlobalChanged();
    }
    CSolvaneVariables store;
};

TEST_F(StoreTest, ClearAllKeepsSystemAndResetKeepsGlobalAndSystem) {
    // A reset drops plain and "t." variables. Removing "" then also drops "g." and keeps only
    // "s.".
    store.resetGameVariables();
    EXPECT_EQ(Names(store), (std::vector<std::string>{"g.count", "s.bgmvol"}));
    store.remove("");
    EXPECT_EQ(Names(store), (std::vector<std::string>{"s.bgmvol"}));
}

TEST_F(StoreTest, EqualValuesAreNotWrittenAndGlobalChangesAreFlagged) {
    store.setInteger("g.count", 3);
    // Text with the same bytes as the stored integer's string form is not written, so the value
    // stays an integer and the flag stays clear.
    store.setString("g.count", "3");  // same bytes as the integer's string form
    EXPECT_FALSE(store.globalChanged());
    EXPECT_FALSE(store.find("g.count")->isString());
    store.setString("g.count", "03");
    EXPECT_TRUE(store.globalChanged());
    EXPECT_TRUE(store.find("g.count")->isString());
    store.clearGlobalChanged();
    store.setInteger("g.count", 3);  // "03" is a number equal to 3: nothing changes
    EXPECT_TRUE(store.find("g.count")->isString());
    EXPECT_FALSE(store.globalChanged());
    // Only "g." names raise the changed flag, and so does creating one even with an empty value.
    store.setInteger("score", 13);
    store.setString("s.bgmvol", "500");
    EXPECT_FALSE(store.globalChanged());
    store.setString("g.new", "");
    EXPECT_TRUE(store.globalChanged());
}

TEST_F(StoreTest, ReadsSeeTheTopLocalTableAndWritesGoToTheMainTable) {
    // pushLocal returns false on success. Popping with no table open is allowed and does nothing.
    store.popLocal();  // none open: nothing happens
    EXPECT_EQ(store.topLocal(), nullptr);
    ASSERT_FALSE(store.pushLocal());
    store.topLocal()->setString("name", "arg");
    store.topLocal()->setString("file", "a.iet");
    EXPECT_EQ(store.getString("name"), "arg");
    EXPECT_EQ(store.evaluate("name+'!'"), "arg!");
    store.setString("name", "Mio");  // writes the main table, still hidden by the local
    EXPECT_EQ(store.getString("name"), "arg");
    ASSERT_FALSE(store.pushLocal());  // only the top table is consulted
    EXPECT_EQ(store.getString("name"), "Mio");
    EXPECT_EQ(store.find("file"), nullptr);
    // Evaluating an unknown name reads it as 0 and creates it in the main table, which leaves the
    // new local table empty.
    EXPECT_EQ(store.evaluate("file"), "0");  // created in the main table, not the local one
    EXPECT_EQ(store.topLocal()->variables().size(), 0u);
    store.popLocal();
    EXPECT_EQ(store.getString("name"), "arg");
    store.popLocal();
    EXPECT_EQ(store.getString("name"), "Mio");
    EXPECT_EQ(store.localDepth(), 0u);
}

TEST_F(StoreTest, LocalTablesAreBounded) {
    // Up to MAX_LOCAL_TABLES pushes succeed. One more returns true and leaves the depth unchanged.
    for (size_t i = 0; i < CSolvaneVariables::MAX_LOCAL_TABLES; ++i) ASSERT_FALSE(store.pushLocal());
    EXPECT_TRUE(store.pushLocal());
    EXPECT_EQ(store.localDepth(), CSolvaneVariables::MAX_LOCAL_TABLES);
}

// Saves the store as object 30 in a fresh serializer and returns the finished bytes.
CMemory SaveStore(const CSolvaneVariables& store) {
    CSerializer w;
    w.putObject(30, store);
    return w.finish();
}

TEST_F(StoreTest, SlotObjectLayout) {
    CSolvaneVariables small;
    small.addQuote('\'');
    small.setInteger("a", 1);
    small.setInteger("g.x", 2);
    CSerializer w;
    small.save(w);
    const std::vector<uint8_t> bytes = w.finish().toVector();
    // Counts and string lengths are 32-bit little-endian. g.x is not among the saved game
    // variables, and the integer 1 is written as the string "1".
    const std::vector<uint8_t> expected = {
        1, 0, 0, 0, '\'',                            // field 1: the quote characters
        1, 0, 0, 0, 1, 0, 0, 0, 'a', 1, 0, 0, 0, '1',  // field 2: game variables as strings
        0, 0, 0, 0,                                  // field 3: no local tables
    };
    ASSERT_GE(bytes.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + expected.size()), expected);
}

TEST_F(StoreTest, SlotRoundTripReplacesGameVariablesAndLocals) {
    ASSERT_FALSE(store.pushLocal());
    store.topLocal()->setString("storage", "b.iet");
    store.topLocal()->setString("t.odd", "kept");  // macro arguments may have any name
    ASSERT_FALSE(store.pushLocal());
    // The saved state holds two local tables: the lower one with two names and an empty one on
    // top.
    const CMemory saved = SaveStore(store);

    CSolvaneVariables other;
    other.addQuote('"');
    other.setInteger("g.count", 9);
    other.setInteger("s.bgmvol", 100);
    other.setInteger("t.i", 1);
    other.setInteger("other", 5);
    ASSERT_FALSE(other.pushLocal());
    other.clearGlobalChanged();
    // Loading replaces plain variables and drops t.i and "other". g. and s. values and the quote
    // characters of the receiving store stay as they were.
    CSerializer r(saved, CSerializer::MODE_END_TABLE);
    r.getObject(30, other);

    EXPECT_EQ(Names(other), (std::vector<std::string>{"g.count", "name", "s.bgmvol", "score"}));
    EXPECT_EQ(other.getInteger("g.count"), 9);    // global and system variables stay
    EXPECT_EQ(other.getInteger("s.bgmvol"), 100);
    EXPECT_TRUE(other.find("score")->isString());  // loaded values are strings
    EXPECT_EQ(other.getString("score"), "12");
    EXPECT_FALSE(other.globalChanged());
    EXPECT_EQ(other.quotes(), "\"");  // the engine's quote characters are not the save's
    // Both local tables return in order: the empty one on top, and the one with the arguments
    // below it.
    ASSERT_EQ(other.localDepth(), 2u);
    EXPECT_EQ(other.topLocal()->variables().size(), 0u);
    other.popLocal();
    EXPECT_EQ(other.getString("storage"), "b.iet");
    EXPECT_EQ(other.getString("t.odd"), "kept");
}

TEST_F(StoreTest, LoadIgnoresScopedNamesInADamagedSlot) {
    CSerializer w;
    // A damaged slot carrying scoped names in field 2 must not overwrite g. or s. values, nor add
    // t. ones. Only "ok" is loaded.
    std::vector<std::pair<std::string, std::string>> vars = {
        {"g.count", "66"}, {"s.bgmvol", "1"}, {"t.i", "2"}, {"ok", "1"}};
    w.putField(2, vars);
    w.putField(3, int32_t{0x7FFFFFFF});  // a local table count that no stream can back
    CSerializer r(w.finish(), CSerializer::MODE_END_TABLE);
    store.load(r);
    // The impossible table count loads no local table at all, while the variables read before it
    // are kept.
    EXPECT_EQ(Names(store), (std::vector<std::string>{"g.count", "ok", "s.bgmvol"}));
    EXPECT_EQ(store.getInteger("g.count"), 3);
    EXPECT_EQ(store.getString("s.bgmvol"), "1000");
    EXPECT_EQ(store.localDepth(), 0u);
}

TEST_F(StoreTest, TruncatedSlotsNeverCrashOrTouchGlobals) {
    ASSERT_FALSE(store.pushLocal());
    store.topLocal()->setString("x", "1");
    const std::vector<uint8_t> whole = SaveStore(store).toVector();
    // Loads every prefix of a valid slot, from empty to complete. Each one must leave g.keep alone
    // and open at most the one saved table, and only the complete one restores "name".
    for (size_t n = 0; n <= whole.size(); ++n) {
        CSolvaneVariables s;
        s.setInteger("g.keep", 1);
        CMemory prefix(std::vector<uint8_t>(whole.begin(), whole.begin() + n));
        CSerializer r(prefix, CSerializer::MODE_END_TABLE);
        r.getObject(30, s);
        EXPECT_EQ(s.getInteger("g.keep"), 1);
        EXPECT_LE(s.localDepth(), 1u);
        if (n == whole.size()) {
            EXPECT_EQ(s.getString("name"), "Aki");
        }
    }
}

TEST_F(StoreTest, GlobalAndSystemScopesRoundTrip) {
    store.setString("g.name", "Aki");
    CSerializer w;
    // Each scope is written as its own field: global names as field 2 and system names as field 3.
    store.saveScope(w, 2, "g.");
    store.saveScope(w, 3, "s.");
    const CMemory bytes = w.finish();

    CSolvaneVariables other;
    other.setInteger("g.count", 1);
    other.setInteger("g.only", 4);
    other.setInteger("name", 8);
    other.clearGlobalChanged();
    CSerializer r(bytes, CSerializer::MODE_END_TABLE);
    other.loadScope(r, 2, "g.");
    // Field 3 holds only "s." names, so reading it with the "t." prefix adds nothing.
    other.loadScope(r, 3, "t.");  // names outside the prefix are ignored
    EXPECT_EQ(Names(other), (std::vector<std::string>{"g.count", "g.name", "g.only", "name"}));
    // Loaded values overwrite as strings. Names missing from the file stay as they were, and
    // loading does not raise the changed flag.
    EXPECT_TRUE(other.find("g.count")->isString());  // overwritten with the file's value
    EXPECT_EQ(other.getString("g.count"), "3");
    EXPECT_EQ(other.getInteger("g.only"), 4);  // not in the file: stays
    EXPECT_FALSE(other.globalChanged());
    CSerializer r2(bytes, CSerializer::MODE_END_TABLE);
    other.loadScope(r2, 3, "s.");
    EXPECT_EQ(other.getString("s.bgmvol"), "1000");
}

}  // namespace
}  // namespace solvane
