// Frames of a 10-second 320 x 240 H.264 file (250 frames, a key frame every
// second): counting them through the packet index beside decoding them all
// (what a count by decoding costs), and grabbing frames in a scattered order
// by seeking beside decoding from the start up to each. The ratios printed
// at the end are CPU time over the reference's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "platform/bitmap.h"
#include "platform/video/video_file.h"

namespace {

const std::string& File() {
    static const std::string file = [] {
        std::filesystem::create_directories(TW_BENCH_DATA_DIR);
        const std::string path = std::string(TW_BENCH_DATA_DIR) + "/video-import.mp4";
        if (!std::filesystem::exists(path) &&
            std::system(("ffmpeg -v error -y -f lavfi -i testsrc=s=320x240:r=25:d=10 -c:v libx264 -g 25 -bf 2 "
                         "-pix_fmt yuv420p '" +
                         path + "' >/dev/null 2>&1")
                            .c_str()) != 0)
            std::fprintf(stderr, "ffmpeg could not make %s\n", path.c_str());
        return path;
    }();
    return file;
}

const int kFrames[] = {180, 40, 230, 95, 5, 140};

void BM_CountByIndex(benchmark::State& state) {
    for (auto _ : state) {
        TVideoFile video(File());
        benchmark::DoNotOptimize(video.FrameCount());
    }
}

void BM_CountByDecoding(benchmark::State& state) {
    TBitmap frame;
    for (auto _ : state) {
        TVideoFile video(File());
        int64_t count = 0;
        while (video.ReadFrame(frame)) ++count;
        benchmark::DoNotOptimize(count);
    }
}

void BM_GrabBySeeking(benchmark::State& state) {
    TVideoFile video(File());
    video.FrameCount();
    TBitmap frame;
    for (auto _ : state)
        for (int index : kFrames) benchmark::DoNotOptimize(video.SeekFrame(index, frame));
}

void BM_GrabByDecodingFromStart(benchmark::State& state) {
    TVideoFile video(File());
    TBitmap frame;
    for (auto _ : state)
        for (int index : kFrames) {
            video.Rewind();
            for (int i = 0; i <= index; ++i) video.ReadFrame(frame);
        }
}

}  // namespace

BENCHMARK(BM_CountByIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountByDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabBySeeking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabByDecodingFromStart)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    File();
    TRatioReporter reporter(
        {{"BM_CountByIndex", "BM_CountByDecoding"}, {"BM_GrabBySeeking", "BM_GrabByDecodingFromStart"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
