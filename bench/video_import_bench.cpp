// Frames of a 10-second 320 x 240 H.264 file (250 frames, a key frame every
// second): counting them through the packet index beside decoding them all
// (what a count by decoding costs), and grabbing frames in a scattered order
// by seeking beside decoding from the start up to each. And the multi-image
// view playing a 1080p film of 20,000 frames and one key frame (22 MB, as
// ffmpeg writes it: minutes to make, kept), every frame loaded in turn,
// beside decoding its frames one after the other: the counters say how many
// frames showed, how often each was decoded, and the most the view's store
// held in memory and on temporary disk against its limit. The ratios
// printed at the end are CPU time over the reference's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/ratio_reporter.h"
#include "imaging/core/ie_mview.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/bitmap.h"
#include "platform/temp_disk.h"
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

constexpr int32_t kFilmFrames = 20000;

const std::string& LongFilm() {
    static const std::string file = [] {
        std::filesystem::create_directories(TW_BENCH_DATA_DIR);
        const std::string path = std::string(TW_BENCH_DATA_DIR) + "/film-20000-frames-1080p-one-key-frame.avi";
        const std::string part = path + ".part.avi";
        if (!std::filesystem::exists(path)) {
            if (std::system(("ffmpeg -v error -y -f lavfi -i color=c=black:s=1920x1080:r=25 -frames:v " +
                             std::to_string(kFilmFrames) + " -c:v mpeg4 -g 1000000 -bf 0 -q:v 31 '" + part +
                             "' >/dev/null 2>&1")
                                .c_str()) == 0)
                std::filesystem::rename(part, path);
            else
                std::fprintf(stderr, "ffmpeg could not make %s\n", path.c_str());
        }
        return path;
    }();
    return file;
}

void BM_FilmDecodedInTurn(benchmark::State& state) {
    TBitmap frame;
    for (auto _ : state) {
        TVideoFile video(LongFilm());
        int64_t count = 0;
        while (video.ReadFrame(frame)) ++count;
        state.counters["frames"] = static_cast<double>(count);
    }
}

void BM_ViewPlaysFilm(benchmark::State& state) {
    IEInitIOUnit();
    for (auto _ : state) {
        TVidurErMView view(nullptr);
        view.ThreadPoolSize = 0;
        view.FillWithFrames(LongFilm());
        const int64_t diskBefore = TempDiskHeld();
        ResetTempDiskPeak();
        const int64_t decodedBefore = TVideoFile::FramesDecoded();
        int64_t shown = 0, storePeak = 0;
        for (int32_t i = 0; i < view.EntryCount(); ++i) {
            shown += view.LoadEntryNow(i) ? 1 : 0;
            storePeak = std::max(storePeak, view.StoreBytes());
        }
        state.counters["frames"] = view.EntryCount();
        state.counters["shown"] = static_cast<double>(shown);
        state.counters["decodes_a_frame"] =
            static_cast<double>(TVideoFile::FramesDecoded() - decodedBefore) / std::max(view.EntryCount(), 1);
        state.counters["store_peak_MB"] = static_cast<double>(storePeak) / (1 << 20);
        state.counters["disk_peak_MB"] = static_cast<double>(TempDiskPeak() - diskBefore) / (1 << 20);
        state.counters["store_limit_MB"] = static_cast<double>(view.StoreLimit) / (1 << 20);
    }
}

}  // namespace

BENCHMARK(BM_FilmDecodedInTurn)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ViewPlaysFilm)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_CountByIndex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountByDecoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabBySeeking)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GrabByDecodingFromStart)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    File();
    LongFilm();
    TRatioReporter reporter(
        {{"BM_CountByIndex", "BM_CountByDecoding"},
         {"BM_GrabBySeeking", "BM_GrabByDecodingFromStart"},
         {"BM_ViewPlaysFilm/iterations:1", "BM_FilmDecodedInTurn/iterations:1"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
