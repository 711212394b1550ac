// Evaluating a typical script condition, against the same test written directly against the
// variable table (two lookups and two comparisons), so the ratio shows the evaluator's own cost.
#include <benchmark/benchmark.h>

#include <string>

#include "script/SolvaneVariables.h"

namespace {

using namespace solvane;

void Prepare(CSolvaneVariables& store) {
    store.addQuote('\'');
    store.setInteger("t.i", 500);
    store.setInteger("g.flag", 0);
    for (int i = 0; i < 1000; ++i)
        store.setInteger("v." + std::to_string(i), i);  // a lived-in table
}

void BM_ComputeCondition(benchmark::State& state) {
    CSolvaneVariables store;
    Prepare(store);
    const std::string condition = "t.i < 1000 && g.flag == 0";
    for (auto _ : state) {
        std::string r = store.evaluate(condition);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeCondition);

// Baseline: the same condition computed by hand through the store.
void BM_ComputeBaselineDirectLookup(benchmark::State& state) {
    CSolvaneVariables store;
    Prepare(store);
    for (auto _ : state) {
        const CVariant* i = store.find("t.i");
        const CVariant* flag = store.find("g.flag");
        const bool r = i && flag && i->getInteger() < 1000 && !flag->isString() && flag->getInteger() == 0;
        std::string s = r ? "1" : "0";
        benchmark::DoNotOptimize(s);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeBaselineDirectLookup);

// A `$` string build of the kind message scripts use, for the cost of concatenation.
void BM_ComputeConcatenation(benchmark::State& state) {
    CSolvaneVariables store;
    Prepare(store);
    store.setString("name", "Aki");
    const std::string expression = "'Hello, '+name+'! Score: '+v.(t.i)+' points'";
    for (auto _ : state) {
        std::string r = store.evaluate(expression);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputeConcatenation);

}  // namespace
