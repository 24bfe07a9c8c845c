// Frame capture: 100 frames of a 550 x 400 movie taken into a GIF and into
// an AVI (loading, stepping, painting, colour reduction and writing the
// file), beside the player's own time for loading and stepping the same 100
// frames. Most of the work runs in the player's processes, so the times are
// wall-clock and the ratio is of real time. The movie is ffmpeg's test
// pattern, harder on colour reduction than flat colour.
//
// BM_CaptureAviStop stops the AVI's capture from another thread, as the
// Stop button does, at a moment of a request to the player after its 20th
// frame, and times how long the capture takes to end after the Stop (the
// AVI's writing after it left out: it has a progress and a Cancel of its
// own); printed beside a frame of the player's own stepping. Run it with
// other cores busy to see it under load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/player_start.h"
#include "bench/ratio_reporter.h"
#include "app/publish_image.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 100;

struct TFixture {
    std::string dir, movie;
    TFixture() {
        dir = (fs::temp_directory_path() / "tw-capture-bench-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) {
            dir.clear();
            return;
        }
        std::string path = dir + "/pattern.swf";
        std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=s=550x400:d=10 -r 12 -c:v flv1 -f swf '" +
                              path + "' </dev/null";
        if (std::system(command.c_str()) == 0) movie = path;
    }
    ~TFixture() {
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }
};

const TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

bool Ready(benchmark::State& state) {
    std::string why;
    if (!TPlayerHarness::Available(&why)) {
        state.SkipWithError(why.c_str());
        return false;
    }
    if (Fixture().movie.empty()) {
        state.SkipWithError("ffmpeg could not make the movie");
        return false;
    }
    return true;
}

// The reference: the player loads the movie and steps 100 frames, each
// read back as it would be for a capture.
void BM_PlayerStep100(benchmark::State& state) {
    if (!Ready(state)) return;
    TShockwaveFlash player;
    for (auto _ : state) {
        player.SetMovie(UcSystem::Utf8ToWide(Fixture().movie));
        for (int i = 0; i < kFrames; ++i) player.Advance();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The movie's capture into the fixture's folder.
TCaptureJob Job(TPublishKind kind, const char* name) {
    TCaptureJob job;
    job.Kind = kind;
    job.MoviePath = UcSystem::Utf8ToWide(Fixture().movie);
    job.OutputPath = UcSystem::Utf8ToWide(Fixture().dir + "/" + name);
    job.Width = 550;
    job.Height = 400;
    job.FramesPerSecond = 12;
    job.StageCount = 1;
    return job;
}

void Capture(benchmark::State& state, TPublishKind kind, const char* name) {
    if (!Ready(state)) return;
    static TFormPublishImage form;
    form.MaxFrames = kFrames;
    const TCaptureJob job = Job(kind, name);
    for (auto _ : state) {
        TPublishImageResult result = ExportMovieImage(form, job);
        if (result.Frames != kFrames) state.SkipWithError("the capture did not take 100 frames");
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The times from each Stop to the capture's end, in seconds.
std::vector<double>& StopTimes() {
    static std::vector<double> times;
    return times;
}

void BM_CaptureAviStop(benchmark::State& state) {
    if (!Ready(state)) return;
    static TFormPublishImage form;
    // The whole movie (121 frames) would be taken without the Stop.
    form.MaxFrames = 1000;
    const TCaptureJob job = Job(pkAVI, "stopped.avi");
    int round = 0;
    for (auto _ : state) {
        std::atomic<bool> stopped{false};
        std::chrono::steady_clock::time_point stoppedAt;
        std::thread stopper;
        // Some milliseconds after the 20th frame, differing from round to
        // round, so that the Stop falls anywhere in a request.
        const int delayMs = 7 + 31 * (round++ % 5);
        form.OnFrame = [&](TFormPublishImage& sender) {
            if (sender.FrameCounter() != 20 || stopper.joinable()) return;
            stopper = std::thread([&, delayMs] {
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                stoppedAt = std::chrono::steady_clock::now();
                stopped = true;
                form.BtnStopClick();
            });
        };
        TPublishImageResult result;
        std::string failure;
        try {
            result = ExportMovieImage(form, job);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        const auto ended = std::chrono::steady_clock::now();
        form.OnFrame = nullptr;
        if (stopper.joinable()) stopper.join();
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        if (!stopped || result.End != TCaptureEnd::Stopped) {
            state.SkipWithError("the capture ended before the Stop");
            return;
        }
        const double seconds = std::chrono::duration<double>(ended - stoppedAt).count() - form.Times().Finish;
        StopTimes().push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

void BM_CaptureGif100(benchmark::State& state) { Capture(state, pkGIF, "capture.gif"); }
void BM_CaptureAvi100(benchmark::State& state) { Capture(state, pkAVI, "capture.avi"); }

BENCHMARK(BM_PlayerStep100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureGif100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAvi100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureAviStop)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fixture();  // the movie before any timing
    StartSharedPlayer();
    TRealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::map<std::string, double>& times = reporter.Times();
    const std::string reference = "BM_PlayerStep100/iterations:3/real_time";
    for (const char* work : {"BM_CaptureGif100/iterations:3/real_time", "BM_CaptureAvi100/iterations:3/real_time"})
        if (times.count(work) && times.count(reference) && times[reference] > 0)
            std::printf("%s / player's own steps (real time): %.2f\n", work, times[work] / times[reference]);
    if (!StopTimes().empty() && times.count(reference) && times[reference] > 0) {
        std::vector<double> stops = StopTimes();
        std::sort(stops.begin(), stops.end());
        // The reference's time is of 100 frames.
        const double frame = times[reference] / 1e3 / kFrames;
        std::printf("Stop to the capture's end: median %.0f ms, longest %.0f ms of %zu; the player's own frame %.1f ms; "
                    "median / that frame: %.2f\n",
                    1e3 * stops[stops.size() / 2], 1e3 * stops.back(), stops.size(), 1e3 * frame,
                    stops[stops.size() / 2] / frame);
    }
    benchmark::Shutdown();
    return 0;
}
