// The export writers' share of a captured frame, 640 x 480 at 24 bits as the
// capture hands it over: the GIF writer's colour reduction (octree palette,
// Floyd-Steinberg dithering) and LZW coding (TGIFImage::AddImage and the
// frame's SaveToStream), and the AVI writer's AddFrame (drawing, the
// stream's palette, the deflated work file). The frames are a banner's (a
// slanted gradient under four soft circles that move), and in the rows
// named Sweep those of the shipped background "Gradient Sweep" (bands and a
// streak across the whole frame, every pixel new in every frame), made
// before any timing; each iteration takes the next of eight.
//
// The reference is zlib at level 1 deflating the same frame's pixels: work
// that every writer of a frame does in some form (the AVI writer does
// exactly that), that scales with the frame and that nobody here wrote, so
// its ratio tells the encoders' cost on any machine. Under 1 means a frame
// costs less than one quick deflate of it.
//
//   taskset -c 4,5 build/release/bench/frame_encode_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/avi_writer.h"
#include "bench/ratio_reporter.h"
#include "pictures/dithering.h"
#include "pictures/gif_image.h"
#include "pictures/tests/frame_fixtures.h"
#include "platform/zstream.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kFrames = 8;

const std::vector<TBitmap>& Frames() {
    static const std::vector<TBitmap> frames = [] {
        std::vector<TBitmap> made;
        made.reserve(kFrames);
        for (int i = 0; i < kFrames; ++i) made.push_back(frame_fixtures::GradientFrame(kWidth, kHeight, i * 5));
        return made;
    }();
    return frames;
}

// Frames of the shipped "Gradient Sweep" background, the costliest to
// encode of the shipped content: eight in a row, the streak in each.
const std::vector<TBitmap>& SweepFrames() {
    static const std::vector<TBitmap> frames = [] {
        std::vector<TBitmap> made;
        made.reserve(kFrames);
        for (int i = 0; i < kFrames; ++i) made.push_back(frame_fixtures::SweepFrame(kWidth, kHeight, 20 + i));
        return made;
    }();
    return frames;
}

void ReferenceZlibFrame(benchmark::State& state) {
    const auto& frames = Frames();
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const TBitmap& frame = frames[i++ % frames.size()];
        std::vector<uint8_t> packed = ZCompress(frame.ScanLine(kHeight - 1), size_t(frame.RowBytes()) * kHeight, 1);
        bytes = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(ReferenceZlibFrame)->Unit(benchmark::kMillisecond);

void GifFrames(benchmark::State& state, const std::vector<TBitmap>& frames) {
    TGIFImage gif;
    gif.ReductionMethod = rdOctree;
    gif.DitherMethod = dtFloydSteinberg;
    gif.CompressionMethod = cmLZW;
    TMemoryStream stream;
    size_t i = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        stream.SetPosition(0);
        const int index = gif.AddImage(frames[i++ % frames.size()]);
        gif.GetSubImage(index).SaveToStream(stream);
        gif.DeleteFrame(index);
        bytes = stream.GetPosition();
    }
    state.counters["bytes"] = double(bytes);
}
void GifFrame(benchmark::State& state) { GifFrames(state, Frames()); }
BENCHMARK(GifFrame)->Unit(benchmark::kMillisecond);
void GifSweepFrame(benchmark::State& state) { GifFrames(state, SweepFrames()); }
BENCHMARK(GifSweepFrame)->Unit(benchmark::kMillisecond);

void AviFrames(benchmark::State& state, const std::vector<TBitmap>& frames) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tw-frame-encode-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        TAviWriter writer;
        writer.FileName = UcSystem::Utf8ToWide((dir / "movie.avi").string());
        writer.Width = kWidth;
        writer.Height = kHeight;
        writer.FramesPerSecond = 30;
        writer.BeginFrames();
        size_t i = 0;
        for (auto _ : state) writer.AddFrame(frames[i++ % frames.size()]);
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
void AviAddFrame(benchmark::State& state) { AviFrames(state, Frames()); }
BENCHMARK(AviAddFrame)->Unit(benchmark::kMillisecond);
void AviSweepFrame(benchmark::State& state) { AviFrames(state, SweepFrames()); }
BENCHMARK(AviSweepFrame)->Unit(benchmark::kMillisecond);

// The AVI's writing once every frame is in (what the export waits for after
// the capture's last frame): each frame mapped through the stream's palette,
// two at a time, and written. Wall time a frame; adding them is not timed.
// Its counter "ratio" is that time over one quick deflate of a frame (the
// reference above, of the same frames, measured in the same iteration);
// "faults" the page faults of the process a frame meanwhile (fresh memory
// costs much on some machines).
void AviWriteFrames(benchmark::State& state, const std::vector<TBitmap>& frames) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tw-frame-encode-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (auto _ : state) {
        TAviWriter writer;
        writer.FileName = UcSystem::Utf8ToWide((dir / "movie.avi").string());
        writer.Width = frames.front().Width();
        writer.Height = frames.front().Height();
        writer.FramesPerSecond = 30;
        for (const TBitmap& frame : frames) writer.AddFrame(frame);
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        writer.WriteAvi();
        const auto written = std::chrono::steady_clock::now();
        ::getrusage(RUSAGE_SELF, &after);
        state.counters["faults"] = double(after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt) /
                                   double(frames.size());
        const double perFrame = std::chrono::duration<double>(written - start).count() / double(frames.size());
        state.SetIterationTime(perFrame);
        const size_t sample = std::min<size_t>(frames.size(), 16);
        for (size_t i = 0; i < sample; ++i) {
            const TBitmap& frame = frames[i];
            benchmark::DoNotOptimize(ZCompress(frame.ScanLine(frame.Height() - 1),
                                               size_t(frame.RowBytes()) * size_t(frame.Height()), 1));
        }
        const double reference =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count() / double(sample);
        state.counters["ratio"] = perFrame / reference;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// TW_REPLAY_FRAMES=<file> adds the rows GifReplayedFrame, AviReplayedFrame
// and AviReplayedWrite on the frames of a real capture that export_bench kept
// (its TW_EXPORT_FRAMES): rows of 24-bit pixels, the size at the name's
// end ("...-640x480.bgr").
std::vector<TBitmap> ReplayedFrames(const std::string& path) {
    std::vector<TBitmap> frames;
    const size_t at = path.rfind('-');
    int width = 0, height = 0;
    if (at == std::string::npos || std::sscanf(path.c_str() + at + 1, "%dx%d", &width, &height) != 2 || width <= 0 ||
        height <= 0)
        return frames;
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error) return frames;
    // Made in place: a bitmap is copied, not moved, and the copies' fresh
    // pages would cost more than the frames' encoding in a profile.
    frames.resize(size_t(bytes / (uintmax_t(width) * 3 * uintmax_t(height))));
    std::ifstream in(path, std::ios::binary);
    for (TBitmap& frame : frames) {
        frame.SetPixelFormat(TPixelFormat::pf24bit);
        frame.SetSize(width, height);
        for (int y = 0; y < height; ++y)
            if (!in.read(reinterpret_cast<char*>(frame.ScanLine(y)), std::streamsize(width) * 3)) {
                frames.clear();
                return frames;
            }
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    static std::vector<TBitmap> replayed;
    if (const char* file = std::getenv("TW_REPLAY_FRAMES"); file != nullptr && *file != '\0') {
        replayed = ReplayedFrames(file);
        std::printf("%zu frames replayed from %s\n", replayed.size(), file);
        if (!replayed.empty()) {
            benchmark::RegisterBenchmark("GifReplayedFrame", [](benchmark::State& state) { GifFrames(state, replayed); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("AviReplayedFrame", [](benchmark::State& state) { AviFrames(state, replayed); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("AviReplayedWrite", [](benchmark::State& state) { AviWriteFrames(state, replayed); })
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(3);
        }
    }
    TRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{{"GifFrame", "ReferenceZlibFrame"},
                                                                              {"AviAddFrame", "ReferenceZlibFrame"},
                                                                              {"GifSweepFrame", "ReferenceZlibFrame"},
                                                                              {"AviSweepFrame", "ReferenceZlibFrame"},
                                                                              {"GifReplayedFrame", "ReferenceZlibFrame"},
                                                                              {"AviReplayedFrame", "ReferenceZlibFrame"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
