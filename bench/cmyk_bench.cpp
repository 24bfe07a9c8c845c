// CMYK rows into ie24RGB order: one megapixel, rows of 1000 pixels, through
// the press profile (one transform call a row) and by the formulas, in the
// same run. The "ratio" counter is the profile path's time over the
// formulas'.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "imaging/io/ie_cmyk.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_vidurer_io.h"

namespace {

constexpr int32_t kWidth = 1000, kRows = 1000;

const std::vector<uint8_t>& Source() {
    static const std::vector<uint8_t> source = [] {
        std::vector<uint8_t> bytes(static_cast<size_t>(kWidth) * kRows * 4);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 / 11);
        return bytes;
    }();
    return source;
}

double ConvertAll(bool profile) {
    IECMYKProfileEnabled = profile;
    std::vector<uint8_t> row(static_cast<size_t>(kWidth) * 3);
    const auto start = std::chrono::steady_clock::now();
    for (int32_t y = 0; y < kRows; ++y)
        IEConvertColorRow(&Source()[static_cast<size_t>(y) * kWidth * 4], iecCMYK, row.data(), nullptr, kWidth, iecBGR);
    benchmark::DoNotOptimize(row.data());
    IECMYKProfileEnabled = true;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CMYKRows(benchmark::State& state) {
    IEInitIOUnit();
    Source();
    IEInitCMYKTransforms();
    double profileSeconds = 0, formulaSeconds = 0;
    for (auto _ : state) {
        const double p = ConvertAll(true), f = ConvertAll(false);
        profileSeconds += p, formulaSeconds += f;
        state.SetIterationTime(p);
    }
    state.counters["Mpx/s"] = static_cast<double>(state.iterations()) * kWidth * kRows / profileSeconds / 1e6;
    state.counters["ratio"] = profileSeconds / formulaSeconds;
}

}  // namespace

BENCHMARK(BM_CMYKRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
