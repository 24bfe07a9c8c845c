// The writers of 256 colours (and BMP's 16) on one 4000 x 3000 photograph,
// each through the same quantizer, beside ImageMagick's 8-bit BMP of the
// same photograph in the same run: each writer's ratio to it is printed at
// the end, with the peak memory the process had grown to after each.
// Every writer should be near the others: the BMP writer kept a table of
// every colour it looked up, and took 3 to 5 times their time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/io/ie_vidurer_io.h"

namespace {

std::string Photo() {
    const std::string dir = std::string(TW_BENCH_DATA_DIR) + "/indexed_writers";
    std::filesystem::create_directories(dir);
    const std::string photo = dir + "/photo.png";
    // A photograph's colours: a fractal landscape, softened, with grain.
    if (!std::filesystem::exists(photo) &&
        std::system(("convert -size 4000x3000 -seed 11 plasma:fractal -blur 0x3 -attenuate 0.25 +noise Gaussian "
                     "-depth 8 PNG24:'" + photo + "' 2>/dev/null").c_str()) != 0)
        std::fprintf(stderr, "convert made no photograph\n");
    return photo;
}

TVidurErIO& Loaded() {
    static TVidurErIO* io = [] {
        auto* made = new TVidurErIO;
        made->LoadFromFile(Photo());
        std::printf("the photograph: %s, %d x %d, %s\n", Photo().c_str(), made->Bitmap()->GetWidth(),
                    made->Bitmap()->GetHeight(), made->AbortFlag ? made->LastError().c_str() : "loaded");
        return made;
    }();
    return *io;
}

struct TWriter {
    const char* name;
    int32_t fileType;  // 5 BMP, 8 PNG, 1 TIFF, 4 PCX, 11 Targa, 2 GIF
    int32_t bits;
};
const TWriter kWriters[] = {{"bmp-8", 5, 8}, {"bmp-4", 5, 4}, {"png-8", 8, 8}, {"tif-8", 1, 8},
                            {"pcx-8", 4, 8}, {"tga-8", 11, 8}, {"gif", 2, 8}};

double PeakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

void BM_Writer(benchmark::State& state) {
    const TWriter& writer = kWriters[state.range(0)];
    TVidurErIO& loaded = Loaded();
    if (loaded.AbortFlag) return state.SkipWithError("no photograph");
    for (auto _ : state) {
        state.PauseTiming();
        TVidurErIO io;
        io.Bitmap()->Assign(*loaded.Bitmap());
        io.ImageParams.Assign(loaded.ImageParams);
        io.ImageParams.BitsPerSample = writer.bits, io.ImageParams.SamplesPerPixel = 1;
        TMemoryStream stream;
        state.ResumeTiming();
        io.SaveToStream(stream, writer.fileType);
        benchmark::DoNotOptimize(stream.GetSize());
        if (io.AbortFlag) state.SkipWithError(io.LastError().c_str());
    }
    state.SetLabel(writer.name);
    state.counters["peak MB"] = PeakMegabytes();
}

// ImageMagick reading the photograph and writing it as an 8-bit BMP.
void BM_ImageMagick(benchmark::State& state) {
    const std::string photo = Photo();
    const std::string command = "convert '" + photo + "' -colors 256 BMP3:/dev/null";
    for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetLabel("convert -colors 256, 8-bit BMP");
}

}  // namespace

BENCHMARK(BM_ImageMagick)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Writer)->DenseRange(0, int(std::size(kWriters)) - 1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // ImageMagick runs in another process: the ratios are of real time.
    TRealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& times = reporter.Times();
    const std::string reference = "BM_ImageMagick/iterations:1/real_time";
    for (size_t i = 0; i < std::size(kWriters); ++i) {
        const std::string name = "BM_Writer/" + std::to_string(i) + "/iterations:1/real_time";
        if (times.count(name) && times.count(reference) && times[reference] > 0)
            std::printf("%s / ImageMagick's 8-bit BMP (real time): %.2f\n", kWriters[i].name, times[name] / times[reference]);
    }
    benchmark::Shutdown();
}
