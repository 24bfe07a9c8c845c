// GIF and AVI export of a banner-sized movie the length of a real one: 60
// seconds at 30 frames per second, 640 x 480 (a gradient background, four
// soft circles that move every frame, the capture's end command in the last
// frame), captured at the movie's own rate. The reference is the movie
// itself: each export's real time over the 60 seconds it lasts (under 1:
// the export is faster than the movie plays). Most of the work runs in the
// player's processes, so the times are wall-clock. The growth of this
// process's peak memory over the export is printed beside it.
//
// Pin it to two cores as a user's machine has them (two that nobody else
// uses):
//   taskset -c 6,7 build/release/bench/export_bench
// Each export also prints where its time went per frame: the player's
// share (in the capture's thread), decoding and encoding (in the writer's
// thread beside it) and an AVI's writing after the last frame.
// TW_EXPORT_SECONDS=10 makes the movie shorter, for a quicker look at the
// same ratio.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/publish_image.h"
#include "bench/player_start.h"
#include "movie/action_script.h"
#include "movie/flash_movie.h"
#include "movie/shapes.h"
#include "movie/sprites.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 480, kRate = 30;

int Seconds() {
    static const int seconds = [] {
        const char* text = std::getenv("TW_EXPORT_SECONDS");
        const int value = text != nullptr ? std::atoi(text) : 0;
        return value > 0 && value <= 600 ? value : 60;
    }();
    return seconds;
}

struct TFixture {
    std::string dir, movie;
    TFixture() {
        dir = (fs::temp_directory_path() / "tw-export-bench-XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) {
            dir.clear();
            return;
        }
        movie = dir + "/banner.swf";
        TFlashMovie m(0, 0, kWidth, kHeight, float(kRate), true);
        m.SetVersion(8);
        TFlashShape* background = m.AddRectangle(0, 0, kWidth, kHeight);
        background->AddLinearGradientColors({SWFRGBA(0x10, 0x30, 0x70, 255), SWFRGBA(0x90, 0xC0, 0xF0, 255),
                                             SWFRGBA(0xF0, 0xE0, 0x90, 255)},
                                            30);
        m.PlaceObject(background, 1);
        const uint32_t colours[] = {0x3050E0, 0x20C040, 0xE04020, 0x10A0F0};
        TFlashShape* circles[4];
        for (int c = 0; c < 4; ++c) {
            circles[c] = m.AddEllipse(0, 0, 120, 120);
            circles[c]->AddRadialGradient(SWFRGBA(uint8_t(colours[c]), uint8_t(colours[c] >> 8), uint8_t(colours[c] >> 16), 230),
                                          SWFRGBA(255, 255, 255, 40));
        }
        const int frames = kRate * Seconds();
        for (int i = 0; i < frames; ++i) {
            for (int c = 0; c < 4; ++c) {
                TFlashPlaceObject* place = i == 0 ? m.PlaceObject(circles[c], uint16_t(2 + c)) : m.PlaceDepth(uint16_t(2 + c));
                // A placement at a depth already taken moves what stands there.
                if (i > 0) place->SetMove(true);
                place->SetTranslate((i * (3 + c) + 150 * c) % (kWidth - 120), (i * (2 + c) + 90 * c) % (kHeight - 120));
            }
            if (i + 1 == frames) {
                m.GetFrameActions().FSCommand(kEndFrameCommand, "");
                m.GetFrameActions().Stop();
            }
            m.ShowFrame();
        }
        m.MakeStream();
        m.SaveToFile(movie);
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

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Export(benchmark::State& state, TPublishKind kind, const char* name) {
    std::string why;
    if (!TPlayerHarness::Available(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    static TFormPublishImage form;
    TCaptureJob job;
    job.Kind = kind;
    job.MoviePath = UcSystem::Utf8ToWide(Fixture().movie);
    job.OutputPath = UcSystem::Utf8ToWide(Fixture().dir + "/" + name);
    job.Width = kWidth;
    job.Height = kHeight;
    job.FramesPerSecond = kRate;
    job.StageCount = 1;
    const long before = PeakKilobytes();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TPublishImageResult result = ExportMovieImage(form, job);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (result.Frames < kRate * Seconds() - 1) state.SkipWithError("the export did not take the whole movie");
        const TCaptureTimes& times = form.Times();
        std::printf("%s export of a %d s movie (%d x %d, %d fps, %d frames): %.1f s, ratio to the movie's duration %.2f; "
                    "peak memory grew by %.1f MB\n"
                    "  per frame: player (step, picture, transfer) %.1f ms; in the writer's thread beside it: "
                    "decode and paint %.1f ms, %s %.1f ms; after the last frame %.1f s\n",
                    kind == pkGIF ? "GIF" : "AVI", Seconds(), kWidth, kHeight, kRate, result.Frames, seconds,
                    seconds / Seconds(), double(PeakKilobytes() - before) / 1024.0,
                    1000 * times.Player / std::max(result.Frames, 1), 1000 * times.Decode / std::max(result.Frames, 1),
                    kind == pkGIF ? "colour reduction and GIF encoding" : "palette and work file",
                    1000 * times.Encode / std::max(result.Frames, 1), times.Finish);
        std::fflush(stdout);
    }
}

void BM_ExportGif(benchmark::State& state) { Export(state, pkGIF, "banner.gif"); }
void BM_ExportAvi(benchmark::State& state) { Export(state, pkAVI, "banner.avi"); }

BENCHMARK(BM_ExportGif)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportAvi)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fixture();  // the movie before any timing
    StartSharedPlayer();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
