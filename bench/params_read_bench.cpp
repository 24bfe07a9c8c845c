// What a parameter-only read costs beside a full load of the same
// 12-megapixel JPEG, PNG, TIFF and BMP files through the component: the
// dialogs and the multi-image view read parameters of many files, so the
// read must not decode pixels. The ratios printed at the end are the
// parameter read's CPU time over the full load's.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "imaging/io/ie_vidurer_io.h"

namespace {

constexpr int32_t kWidth = 4000, kHeight = 3000;

std::string DataFile(const std::string& name) {
    std::filesystem::create_directories(TW_BENCH_DATA_DIR);
    return std::string(TW_BENCH_DATA_DIR) + "/" + name;
}

const char* NameOf(int64_t type) {
    switch (type) {
        case 3: return "picture.jpg";
        case 8: return "picture.png";
        case 1: return "picture.tif";
        default: return "picture.bmp";
    }
}

// The files, saved once by the component before any timing.
void MakeFiles() {
    static const bool made = [] {
        TVidurErIO io;
        TIEBitmap& p = *io.Bitmap();
        p.Allocate(kWidth, kHeight, ie24RGB);
        for (int32_t y = 0; y < kHeight; ++y) {
            uint8_t* row = p.GetScanline(y);
            for (int32_t x = 0; x < kWidth; ++x) {
                row[3 * x] = static_cast<uint8_t>(x / 16);
                row[3 * x + 1] = static_cast<uint8_t>(y / 12);
                row[3 * x + 2] = static_cast<uint8_t>((x + y) % 256);
            }
        }
        io.ImageParams.PngCompression = 1;
        for (int64_t type : {3, 8, 1, 5}) io.SaveToFile(DataFile(NameOf(type)));
        return true;
    }();
    (void)made;
}

void BM_Params(benchmark::State& state) {
    MakeFiles();
    TVidurErIO io;
    const std::string file = DataFile(NameOf(state.range(0)));
    for (auto _ : state) {
        io.ParamsFromFile(file);
        if (io.ImageParams.FileType == 0) state.SkipWithError(io.LastError().c_str());
    }
}

void BM_Load(benchmark::State& state) {
    MakeFiles();
    TVidurErIO io;
    const std::string file = DataFile(NameOf(state.range(0)));
    for (auto _ : state) {
        io.LoadFromFile(file);
        if (io.AbortFlag) state.SkipWithError(io.LastError().c_str());
    }
}

}  // namespace

BENCHMARK(BM_Params)->Arg(3)->Arg(8)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(3)->Arg(8)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* type : {"3", "8", "1", "5"})
        pairs.emplace_back(std::string("BM_Params/") + type, std::string("BM_Load/") + type + "/iterations:3");
    TRatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
