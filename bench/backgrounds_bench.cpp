// The shipped background effects play under everything else for the whole
// movie, so each must cost the player little per frame. Each is composed
// into a 550 x 400 movie and played for 480 frames, in steps of four frames
// with one picture read back per step, beside the same movie without an
// effect. The player works in its own processes: times are wall-clock and
// the ratio is of real time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/player_start.h"
#include "bench/ratio_reporter.h"
#include "app/app_utils.h"
#include "app/composer.h"
#include "platform/player/player_harness.h"
#include "app/templates.h"

namespace fs = std::filesystem;

namespace {

// Composes one movie without an effect and one for each effect file found, all into a temporary
// folder, before anything is timed. Play then looks a movie up by its key, opens it in the shared
// player and advances it to the end. main registers the benchmarks at run time, the reference
// first, and divides each effect's collected time by the reference's.
constexpr int kFrames = 480;
constexpr int kFramesPerStep = 4;
constexpr int kRate = 24;

const char* const kEffects[] = {"Classic/Gradient Sweep.swf", "Classic/Starfield.swf", "Modern/Bubbles.swf",
                                "Modern/Picture Pan.swf"};

// The composed movies, made before any timing: "" is the one without an
// effect.
struct TFixture {
    // Empty when the folder could not be made; then no movie is composed and the destructor
    // removes nothing.
    std::string dir;
    // From the effect's entry in kEffects to the composed file's path. A movie that could not be
    // made has no entry, which Play reports as an error.
    std::map<std::string, std::string> movies;

    TFixture() {
        dir = (fs::temp_directory_path() / "tw-backgrounds-bench-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the string's own
        // buffer.
        if (::mkdtemp(dir.data()) == nullptr) {
            dir.clear();
            return;
        }
        SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
        ProjectRecord project;
        project.Width = 550;
        project.Height = 400;
        project.FrameRate = kRate;
        project.BgKind = bkSolid;
        project.SolidColor = RGBColor(0x66, 0x33, 0x00);
        // The plain movie has to come before the loop, which turns effects on in this same project
        // and leaves them on.
        Compose(project, "");
        for (const char* effect : kEffects) {
            const std::string path = std::string(TW_PROGRAM_DIR) + "/background/" + effect;
            std::unique_ptr<EffectRecord> record;
            if (!fs::exists(path) || !ReadParamsDefine(UcSystem::Utf8ToWide(path), record)) continue;
            const fs::path relative(effect);
            // "Classic/Starfield.swf" gives the theme "Classic" and the template "Starfield.swf".
            record->ThemeName = UcSystem::Utf8ToWide(relative.parent_path().string());
            record->TemplateName = UcSystem::Utf8ToWide(relative.filename().string());
            project.BgEffectsOn = true;
            // record keeps the ownership and ends with this pass, so the movie must be composed
            // before the next one.
            project.BgEffects = {record.get()};
            Compose(project, effect);
        }
    }
    ~TFixture() {
        std::error_code ignored;
        if (!dir.empty()) fs::remove_all(dir, ignored);
    }

    void Compose(const ProjectRecord& project, const std::string& name) {
        // The number is the count of movies made so far: the first is movie0.swf, and after a
        // failure the next movie takes the same number again.
        const std::string path = dir + "/movie" + std::to_string(movies.size()) + ".swf";
        try {
            ComposeMovie(project, UcSystem::Utf8ToWide(path));
            movies[name] = path;
        } catch (const std::exception& e) {
            // A failure is printed and costs only this movie; the others are still composed.
            std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
        }
    }
};

const TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

void Play(benchmark::State& state, const std::string& name) {
    std::string why;
    if (!TPlayerHarness::Available(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    auto movie = Fixture().movies.find(name);
    if (movie == Fixture().movies.end()) {
        state.SkipWithError("the movie could not be composed");
        return;
    }
    TPlayerHarness& player = TPlayerHarness::Shared();
    for (auto _ : state) {
        TPlayerOpenOptions open;
        // Opening is inside the timed loop, so loading the movie counts for the reference and the
        // effects alike.
        player.Open(movie->second, open);
        // A step is 4 * 1000.0 / 24, about 166.7 ms of movie time, and 480 / 4 makes 120 steps.
        for (int frame = 0; frame < kFrames; frame += kFramesPerStep) player.Advance(kFramesPerStep * 1000.0 / kRate);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fixture();
    StartSharedPlayer();
    std::vector<std::string> names = {"BM_NoEffect"};
    benchmark::RegisterBenchmark("BM_NoEffect", [](benchmark::State& state) { Play(state, ""); })
        ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
    for (const char* effect : kEffects) {
        const std::string name = "BM_" + fs::path(effect).stem().string();
        names.push_back(name);
        // The lambda runs only later, in RunSpecifiedBenchmarks, so it copies the pointer, which
        // stays valid because it points to a string literal.
        benchmark::RegisterBenchmark(name.c_str(), [effect](benchmark::State& state) { Play(state, effect); })
            ->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
    }

    TRealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::map<std::string, double>& times = reporter.Times();
    const std::string reference = "BM_NoEffect/iterations:3/real_time";
    // Starts at 1 because names[0] is the reference itself.
    for (size_t i = 1; i < names.size(); ++i) {
        // The suffix must match the Iterations(3) and UseRealTime() of the registrations above, or
        // no time is found.
        const std::string work = names[i] + "/iterations:3/real_time";
        if (times.count(work) && times.count(reference) && times[reference] > 0)
            std::printf("%s / movie without an effect (real time): %.2f\n", names[i].c_str(),
                        times[work] / times[reference]);
    }
    benchmark::Shutdown();
    return 0;
}
