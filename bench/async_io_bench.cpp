// Ten pictures loaded one after the other in the caller's thread, and the
// same ten queued at once on the input/output component's workers (one
// component per picture, as the multi-image view loads thumbnails), waited
// for. Workers run in parallel, so the ratio printed at the end is of wall
// time: asynchronous over synchronous.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/io/ie_vidurer_io.h"

namespace {

// Writes ten PNG pictures once, then times loading them through ten TVidurErIO components, each
// with a bitmap of its own. The benchmark's argument sets RunAsync, 0 for off and 1 for on, and
// the timed loop is otherwise the same. main collects both times by benchmark name and prints
// their quotient.
constexpr int kPictures = 10;

// The first call writes the files, so a benchmark must call this before its timed loop.
const std::vector<std::string>& Pictures() {
    static const std::vector<std::string> files = [] {
        std::filesystem::create_directories(TW_BENCH_DATA_DIR);
        std::vector<std::string> names;
        TVidurErIO io;
        TIEBitmap& p = *io.Bitmap();
        for (int i = 0; i < kPictures; ++i) {
            p.Allocate(1200, 900, ie24RGB);
            for (int32_t y = 0; y < p.GetHeight(); ++y) {
                uint8_t* row = p.GetScanline(y);
                for (int32_t x = 0; x < p.GetWidth(); ++x) {
                    // The casts keep the low eight bits, so the gradients wrap: at x = 1000 in
                    // picture 9, 1000 * 10 / 8 = 1250 is stored as 226.
                    row[3 * x] = static_cast<uint8_t>(x * (i + 1) / 8);
                    row[3 * x + 1] = static_cast<uint8_t>(y / 4 + i);
                    row[3 * x + 2] = static_cast<uint8_t>((x ^ y) + i);
                }
            }
            names.push_back(std::string(TW_BENCH_DATA_DIR) + "/picture" + std::to_string(i) + ".png");
            io.SaveToFile(names.back());
        }
        return names;
    }();
    return files;
}

// bitmaps is declared before ios so that it is destroyed after them, as each component is attached
// to a bitmap it does not own.
struct TTargets {
    std::vector<std::unique_ptr<TIEBitmap>> bitmaps;
    std::vector<std::unique_ptr<TVidurErIO>> ios;
    explicit TTargets(bool async) {
        for (int i = 0; i < kPictures; ++i) {
            bitmaps.push_back(std::make_unique<TIEBitmap>());
            ios.push_back(std::make_unique<TVidurErIO>());
            ios.back()->SetAttachedIEBitmap(bitmaps.back().get());
            ios.back()->RunAsync = async;
        }
    }
};

void BM_TenLoads(benchmark::State& state) {
    const auto& files = Pictures();
    TTargets targets(state.range(0) != 0);
    for (auto _ : state) {
        for (int i = 0; i < kPictures; ++i) targets.ios[i]->LoadFromFile(files[i]);
        // Waiting starts only when all ten loads are queued; a wait inside the loop above would
        // make them run one by one.
        for (auto& io : targets.ios) io->WaitThreads(false);
        for (auto& io : targets.ios)
            if (io->AbortFlag) state.SkipWithError(io->LastError().c_str());
    }
}

}  // namespace

BENCHMARK(BM_TenLoads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& times = reporter.Times();
    // The names carry the iteration count and real-time suffix of the registration; change them
    // together, or nothing is printed.
    const std::string sync = "BM_TenLoads/0/iterations:5/real_time", async = "BM_TenLoads/1/iterations:5/real_time";
    if (times.count(sync) && times.count(async) && times[sync] > 0)
        std::printf("%s / %s (real time): %.2f\n", async.c_str(), sync.c_str(), times[async] / times[sync]);
    benchmark::Shutdown();
    return 0;
}
