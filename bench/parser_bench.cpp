// Parsing a generated 10 MB scenario script, against splitting the same text into lines with
// std::getline; also the memory of the parsed form per byte of script.
#include <benchmark/benchmark.h>

#include "BenchTiming.h"

#include <algorithm>
#include <ctime>
#include <sstream>
#include <string>

#include "script/SolvaneParser.h"

namespace {

using namespace solvane;

constexpr size_t SCRIPT_BYTES = 10 * 1024 * 1024;

// A deterministic scenario: labels, tags with attributes, Japanese text lines ending in click
// waits, line tags, comments, and if/else and loop structures.
const std::string& Script() {
    static const std::string text = [] {
        const char* const words[] = {"今日は",   "とても",   "いい天気",     "だった。",
                                     "彼女は",   "静かに",   "笑って",       "窓の外を",
                                     "見ていた", "「ねえ、", "聞いてる？」", "そう言って"};
        std::string s;
        s.reserve(SCRIPT_BYTES + 4096);
        unsigned seed = 12345;
        auto next = [&seed](unsigned n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        for (int scene = 0; s.size() < SCRIPT_BYTES; ++scene) {
            s += "*scene" + std::to_string(scene) + "\n";
            s += "[bg file=\"bg_school_" + std::to_string(next(40)) + "\" time=500 rule=\"rule03\"]\n";
            s += "; scene " + std::to_string(scene) + "\n";
            for (int line = 0; line < 12; ++line) {
                switch (next(6)) {
                    case 0:
                        s += "[chara name=yuki pose=" + std::to_string(next(5)) +
                             " face=\"smile\" pos=left]\n";
                        break;
                    case 1:
                        s += "[voice file=\"v_yuki_" + std::to_string(next(10000)) + ".ogg\"]\n";
                        break;
                    case 2:
                        s += "wait\n";
                        break;
                    default:
                        break;
                }
                const unsigned n = 3 + next(6);
                for (unsigned w = 0; w < n; ++w)
                    s += words[next(12)];
                s += "@\n";
            }
            s += "[if exp=\"f.route==" + std::to_string(next(3)) + "\"]\n";
            s += "[jump target=*route_a]\n[elseif exp=\"f.route==2\"]\n彼は黙っていた。@\n[else]\n";
            s += "[loop estimate=\"$t.i<3\"]\n[eval exp=\"t.i+=1\"]\n[/loop]\n[/if]\n\n";
        }
        return s;
    }();
    return text;
}

using bench::CpuSeconds;
using bench::SecondsOf;

size_t SplitLines(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line))
        ++lines;
    return lines;
}

// The baseline, measured once in this process: the best of a few runs.
double BaselineSeconds() {
    static const double best = [] {
        double b = 1e9;
        for (int i = 0; i < 5; ++i)
            b = std::min(b, SecondsOf([] { benchmark::DoNotOptimize(SplitLines(Script())); }));
        return b;
    }();
    return best;
}

void BM_ParseScript(benchmark::State& state) {
    const std::string& text = Script();
    const double baseline = BaselineSeconds();
    double best = 1e9;
    size_t memory = 0, blocks = 0;
    for (auto _ : state) {
        CSolvaneParser parser;
        const double seconds = SecondsOf([&] { parser.parse(text, MULTIBYTE::UTF_8); });
        best = std::min(best, seconds);
        state.PauseTiming();
        const CScript script = parser.takeScript();
        memory = script.memoryBytes();
        blocks = script.blocks.size();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["blocks"] = static_cast<double>(blocks);
    // Parse time over the getline split of the same text (aim: at most 5).
    state.counters["x_getline"] = best / baseline;
    // Bytes of the parsed form per byte of script (aim: at most 3).
    state.counters["memory_x"] = static_cast<double>(memory) / static_cast<double>(text.size());
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond);

// Baseline: splitting the same text into lines.
void BM_ParseBaselineGetline(benchmark::State& state) {
    const std::string& text = Script();
    for (auto _ : state)
        benchmark::DoNotOptimize(SplitLines(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseBaselineGetline)->Unit(benchmark::kMillisecond);

}  // namespace
