// Serialiser write then read of 100,000 numbered fields, against memcpy of the bytes produced.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "file/Serializer.h"

namespace {

using namespace solvane;

// Field numbers run from 1 to FIELDS, one per value, since save and load pass i + 1.
constexpr int32_t FIELDS = 100000;

// save and load visit the same field numbers in the same order, so load puts each value back in
// the slot it was saved from.
struct TMany : ISerializable {
    std::vector<int32_t> values = std::vector<int32_t>(FIELDS);
    void save(CSerializer& w) const override {
        for (int32_t i = 0; i < FIELDS; ++i)
            w.putField(i + 1, values[i]);
    }
    void load(CSerializer& r) override {
        for (int32_t i = 0; i < FIELDS; ++i)
            r.getField(i + 1, values[i]);
    }
};

void BM_SerializerWriteRead(benchmark::State& state) {
    TMany out, in;
    for (int32_t i = 0; i < FIELDS; ++i)
        out.values[i] = i * 3;
    size_t bytes = 0;
    // Each iteration times a whole round trip: a fresh writer, finish into memory, then a reader
    // over those bytes filling `in`.
    for (auto _ : state) {
        CSerializer w;
        w.putObject(0, out);
        CMemory m = w.finish();
        bytes = m.size();
        CSerializer r(m, CSerializer::MODE_END_TABLE);
        r.getObject(0, in);
        benchmark::DoNotOptimize(in.values.data());
    }
    // `bytes` comes from the last iteration; every iteration writes the same values, so it stands
    // for each one.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * FIELDS);
}
BENCHMARK(BM_SerializerWriteRead)->Unit(benchmark::kMillisecond);

// Baseline: copying the bytes that the write above produces.
void BM_SerializerBaselineMemcpy(benchmark::State& state) {
    TMany out;
    CSerializer w;
    w.putObject(0, out);
    // Written once before the loop, so only the copy is timed.
    std::vector<uint8_t> src = w.finish().toVector(), dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
    state.SetItemsProcessed(state.iterations() * FIELDS);
}
BENCHMARK(BM_SerializerBaselineMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
