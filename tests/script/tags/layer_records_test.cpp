// The layer records: the change each kind of element makes, and the erasing of a subtree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ScriptBlock.h"
#include "script/tags/LayerRecords.h"

namespace solvane {
namespace {

// Builds an element with the given name and attributes. The name matters here because the records
// treat elements by their name.
CScriptBlock Element(const std::string& name, const CScriptBlock::ATTRIBUTE_LIST& attributes) {
    return CScriptBlock(name, attributes, 1);
}

// The record as "name{key=value,...}" entries, for comparing whole lists at once.
std::vector<std::string> Texts(const CLayerRecords& records, const std::string& path) {
    // The keys come out in the element's own order. The expectations below list them
    // alphabetically even where a step gave type before mode, so iteration is ordered by key.
    std::vector<std::string> out;
    // A path with no record gives an empty vector.
    if (const CLayerRecords::List* list = records.find(path)) {
        for (const CScriptBlock& e : *list) {
            std::string text(e.name());
            text += "{";
            bool first = true;
            for (const auto& a : e) {
                // "id" is skipped because it names the layer path, not a property of the change.
                // The subtree test uses it to carry the path.
                if (a.key == "id") continue;
                text += (first ? "" : ",") + std::string(a.key) + "=" + std::string(a.value);
                first = false;
            }
            out.push_back(text + "}");
        }
    }
    return out;
}

// Each value selects one CLayerRecords call in the test below, always on the path "a".
enum class OP { REPLACE, APPEND, MERGE, EVENT, DROP_TWEENS };

struct TStep {
    OP op;
    const char* name;
    CScriptBlock::ATTRIBUTE_LIST attributes;
};

struct TCase {
    const char* what;
    std::vector<TStep> steps;
    std::vector<std::string> expected;
};

class LayerRecordRules : public ::testing::TestWithParam<TCase> {};

// The steps run in order on one fresh CLayerRecords. The whole list for "a" is then compared with
// the expected texts.
TEST_P(LayerRecordRules, GiveTheExpectedList) {
    CLayerRecords records;
    for (const TStep& step : GetParam().steps) {
        CScriptBlock e = Element(step.name, step.attributes);
        switch (step.op) {
            case OP::REPLACE:
                records.replace("a", e);
                break;
            case OP::APPEND:
                records.append("a", e);
                break;
            case OP::MERGE:
                records.merge("a", e);
                break;
            case OP::EVENT:
                records.event("a", e);
                break;
            case OP::DROP_TWEENS:
                // This step ignores its name and attributes and removes every element named
                // "lytween" from the path.
                records.removeNamed("a", "lytween");
                break;
        }
    }
    EXPECT_EQ(Texts(records, "a"), GetParam().expected) << GetParam().what;
}

// Most cases start from a record holding one lyc, so the later steps have something to merge into
// or keep.
const TStep kLyc{OP::REPLACE, "lyc", {{"file", "bg"}}};

// Each case is a sequence of record operations and the exact list that should remain.
INSTANTIATE_TEST_SUITE_P(
    Table, LayerRecordRules,
    ::testing::Values(
        TCase{"lyc replaces the whole record",
              {kLyc, {OP::MERGE, "lyprop", {{"left", "1"}}}, {OP::REPLACE, "lyc", {{"file", "fg"}}}},
              {"lyc{file=fg}"}},
        TCase{"lyprop merges into the last lyprop, equal keys overwritten",
              {kLyc,
               {OP::MERGE, "lyprop", {{"left", "100"}}},
               {OP::MERGE, "lyprop", {{"top", "50"}}},
               {OP::MERGE, "lyprop", {{"left", "7"}}}},
              {"lyc{file=bg}", "lyprop{left=7,top=50}"}},
        TCase{"lyprop merges past other elements into the last one",
              {kLyc,
               {OP::MERGE, "lyprop", {{"left", "1"}}},
               {OP::APPEND, "lyedit", {{"mode", "grayscale"}}},
               {OP::MERGE, "lyprop", {{"top", "2"}}}},
              {"lyc{file=bg}", "lyprop{left=1,top=2}", "lyedit{mode=grayscale}"}},
        TCase{"lyevent disable twice leaves one element",
              {kLyc,
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "disable"}}},
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "disable"}}}},
              {"lyc{file=bg}", "lyevent{mode=disable,type=click}"}},
        TCase{"lyevent enable removes the disable of its type only",
              {kLyc,
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "disable"}}},
               {OP::EVENT, "lyevent", {{"type", "drag"}, {"mode", "disable"}}},
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "enable"}}}},
              {"lyc{file=bg}", "lyevent{mode=disable,type=drag}"}},
        TCase{"lyevent init drops every earlier element of its type and appends",
              {kLyc,
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "init"}, {"label", "x"}}},
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "disable"}}},
               {OP::EVENT, "lyevent", {{"type", "rollover"}, {"mode", "init"}, {"label", "r"}}},
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "init"}, {"label", "y"}}}},
              {"lyc{file=bg}", "lyevent{label=r,mode=init,type=rollover}",
               "lyevent{label=y,mode=init,type=click}"}},
        TCase{"lyevent reset drops its type and appends nothing",
              {kLyc,
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "init"}, {"label", "x"}}},
               {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "reset"}}}},
              {"lyc{file=bg}"}},
        TCase{"lyevent with another mode changes nothing",
              {kLyc, {OP::EVENT, "lyevent", {{"type", "click"}, {"mode", "toggle"}}}},
              {"lyc{file=bg}"}},
        TCase{"lytweendel drops every lytween and keeps the rest",
              {kLyc,
               {OP::APPEND, "lytween", {{"param", "alpha"}, {"loop", "-1"}}},
               {OP::MERGE, "lyprop", {{"left", "3"}}},
               {OP::APPEND, "lytween", {{"param", "left"}, {"yoyo", "-1"}}},
               {OP::DROP_TWEENS, "", {}}},
              {"lyc{file=bg}", "lyprop{left=3}"}}));

// Erasing a subtree follows dotted path components. "a.b" takes "a.b" and "a.b.c" but not "a.bc"
// or "ab", which only share the leading text.
TEST(LayerRecordSubtree, ErasesThePathAndEverythingBelowItOnly) {
    CLayerRecords records;
    for (const char* path : {"a", "a.b", "a.b.c", "ab", "b.a", "a.bc"})
        records.append(path, Element("lyc", {{"id", path}}));
    // After this, only "a.b" and "a.b.c" are gone.
    records.eraseSubtree("a.b");
    EXPECT_EQ(records.find("a.b"), nullptr);
    EXPECT_EQ(records.find("a.b.c"), nullptr);
    for (const char* kept : {"a", "ab", "b.a", "a.bc"})
        EXPECT_NE(records.find(kept), nullptr) << kept;
    records.eraseSubtree("a");
    // Erasing "a" then removes "a" and "a.bc", leaving "ab" and "b.a".
    EXPECT_EQ(records.all().size(), 2u);
}

// Adding past kMaxElementsPerPath returns false and leaves the existing elements in place.
TEST(LayerRecordBounds, RefuseElementsBeyondTheLimitsWithoutLosingOldOnes) {
    CLayerRecords records;
    const CScriptBlock edit = Element("lyedit", {{"mode", "grayscale"}});
    for (size_t i = 0; i < CLayerRecords::kMaxElementsPerPath; ++i)
        ASSERT_TRUE(records.append("a", edit));
    EXPECT_FALSE(records.append("a", edit));
    EXPECT_EQ(records.find("a")->size(), CLayerRecords::kMaxElementsPerPath);
    // A merge finding no element to merge into is an append, and bounded alike.
    EXPECT_FALSE(records.merge("a", Element("lyprop", {{"left", "1"}})));
    // Replace clears the list before storing, so it succeeds on a full path and leaves one
    // element.
    EXPECT_TRUE(records.replace("a", Element("lyc", {})));
    EXPECT_EQ(records.find("a")->size(), 1u);
}

}  // namespace
}  // namespace solvane
