// The clip-art browser's thumbnails: a category of twelve 400 x 300 PNG
// pictures with alpha made into 100 x 100 thumbnails (loaded, laid over
// white, shrunk), beside the image library only loading the same files in
// the same run. The pictures are made once by ImageMagick, before the timed
// loops.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/clipart_thumbnails.h"
#include "bench/ratio_reporter.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_vidurer_io.h"

namespace fs = std::filesystem;

namespace {

// Makes one PNG with ImageMagick, copies it to twelve names, and times two ways of going through
// the list: LoadClipartThumbnail for each file, and a bare TVidurErIO load. Both benchmarks take
// their files from Pictures, and both are skipped with an error when its list is empty. main hands
// the two names to TRatioReporter as a pair.
constexpr int kFiles = 12;

const std::vector<std::string>& Pictures() {
    static std::vector<std::string> files = [] {
        std::vector<std::string> names;
        const fs::path dir = fs::path(TW_BENCH_DATA_DIR);
        fs::create_directories(dir);
        const fs::path first = dir / "art00.png";
        // Files left by an earlier run are used again, so a change to the command below takes
        // effect only once the old pictures are deleted.
        if (!fs::exists(first)) {
            // The second colour ends in 00, fully transparent, and png32 makes the file keep its
            // alpha channel.
            const std::string command = "convert -size 400x300 radial-gradient:'#f04030'-'#3060f000' "
                                        "-attenuate 0.3 +noise Gaussian 'png32:" + first.string() + "'";
            // The empty list stays in the static, so convert is not tried again in this run.
            if (std::system(command.c_str()) != 0) return names;
        }
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "art%02d.png", i);
            const fs::path file = dir / name;
            // For i = 0 the name is art00.png, the source itself, which exists by now and is not
            // copied. The others have the same content under different names.
            if (!fs::exists(file)) fs::copy_file(first, file);
            names.push_back(file.string());
        }
        return names;
    }();
    return files;
}

void BM_ClipartThumbnails(benchmark::State& state) {
    const auto& files = Pictures();
    if (files.empty()) return state.SkipWithError("convert could not make the pictures");
    for (auto _ : state)
        for (const auto& file : files) {
            TBitmap picture;
            if (!LoadClipartThumbnail(UcSystem::Utf8ToWide(file), 100, 100, picture))
                return state.SkipWithError("a thumbnail failed");
            benchmark::DoNotOptimize(picture.ScanLine(0));
        }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ClipartThumbnails)->Unit(benchmark::kMillisecond);

void BM_LibraryLoadOnly(benchmark::State& state) {
    const auto& files = Pictures();
    if (files.empty()) return state.SkipWithError("convert could not make the pictures");
    for (auto _ : state)
        for (const auto& file : files) {
            // Declared before io so that it outlives the component attached to it.
            TIEBitmap bitmap;
            TVidurErIO io;
            io.SetAttachedIEBitmap(&bitmap);
            io.LoadFromFile(file);
            benchmark::DoNotOptimize(bitmap.GetWidth());
        }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_LibraryLoadOnly)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Without this call the first benchmark to run would make the pictures itself.
    Pictures();
    // These must equal the registered names, which carry no suffix because neither benchmark sets
    // iterations or real time.
    TRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{{"BM_ClipartThumbnails", "BM_LibraryLoadOnly"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
