// An edit to the project shown by the live preview: the project composed
// into "preview.swf" and the movie loaded in the preview window's kept page
// until it plays its first frames, beside composing alone, in the same run.
// Wall time: the player runs in the web engine's own processes.
//
// And what the preview costs while it plays a large movie: the shipped
// example "Product Intro" at 10000 x 10000 (the largest the size fields
// take) beside the same at 640 x 480, each shown by the preview window on
// a 1400 x 1000 screen and played for TW_PREVIEW_SECONDS (default 5): the
// memory of the program and of the web engine's processes (resident and
// proportional, the largest sampled) and the processor they take. The
// window shows what fits the screen, so the two should cost alike. Then the
// 640 x 480 again, replacing the large one in the same window, as a user's
// edit of the size does: its memory beside the first 640 x 480's says what
// the large movie left behind. It needs
// the web player's files (WebPlayerFolder); the screen is the offscreen
// plugin's, or a virtual X server of that size:
//   Xvfb :7 -screen 0 1400x1000x24 & DISPLAY=:7 QT_QPA_PLATFORM=xcb \
//     build/asan/bench/live_preview_bench --benchmark_filter=PreviewPlaying
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QtGlobal>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "app/app_utils.h"
#include "app/composer.h"
#include "app/program/form_preview.h"
#include "app/project.h"
#include "app/project_file.h"
#include "app/templates.h"
#include "app/tests/kit/template_kit.h"
#include "bench/machine_state.h"
#include "bench/offscreen_qt.h"
#include "bench/ratio_reporter.h"
#include "platform/testing/process_tree.h"
#include "platform/ui/application.h"

namespace {

struct TBenchPreview {
    std::string folder;
    FontStyleRecord style;
    std::vector<std::unique_ptr<StageRecord>> stages;
    ProjectRecord project;
    WideString path;
    std::unique_ptr<TFormPreview> form;
    int enters = 0;

    TBenchPreview() {
        folder = (std::filesystem::temp_directory_path() / ("tw-live-preview-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::create_directories(folder + "/program/text/kit");
        std::filesystem::create_directories(folder + "/data");
        setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        TKitTemplate kit;
        kit.FillColor = 0x336699;
        kit.Script = "trace(\"enter\");";
        WriteKitTemplate(folder + "/program/text/kit/stage.swf", kit);
        SetProgramFolder(UcSystem::Utf8ToWide(folder + "/program/"));
        style.Name = u"default";
        project.Width = 550;
        project.Height = 400;
        project.FrameRate = 24;
        project.BgKind = bkSolid;
        project.FontStyles = {&style};
        for (int i = 0; i < 5; ++i) {
            auto stage = std::make_unique<StageRecord>();
            stage->Effect = std::make_unique<EffectRecord>();
            stage->Effect->ThemeName = u"kit";
            stage->Effect->TemplateName = u"stage.swf";
            stage->FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Stage " +
                                   UcSystem::Utf8ToWide(std::to_string(i)) + u"</StrText></Txt.StrLine></Txt.StrFormatedText>";
            stage->EnterTime = float(i);
            project.Stages.push_back(stage.get());
            stages.push_back(std::move(stage));
        }
        project.FontXml = BuildFontXml(project.FontStyles);
        std::filesystem::create_directories(UcSystem::WideToUtf8(GetProgramDataFolder()));
        path = GetProgramDataFolder() + u"preview.swf";
        form = std::make_unique<TFormPreview>(nullptr);
        form->ShockwaveFlashExPlayer->Host().OnTrace = [this](const std::string& line) {
            if (line == "enter") ++enters;
        };
    }
    ~TBenchPreview() {
        form.reset();
        SetProgramFolder(u"");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // One preview: compose, show, and wait until the first stage entered.
    bool Preview() {
        ComposeMovie(project, path, {});
        const int before = enters;
        form->ShowMovie(path, project.Width, project.Height, 100, 300, 792);
        const uint64_t start = Application().Backend().Now();
        Application().RunUntil([&] { return enters > before || Application().Backend().Now() - start > 60'000; });
        return enters > before;
    }
};

std::unique_ptr<TBenchPreview> gBench;

TBenchPreview* Bench() {
    if (!gBench) {
        gBench = std::make_unique<TBenchPreview>();
        // The page is started once: its first movie pays for it, not the
        // measured edits.
        if (!gBench->Preview()) std::fprintf(stderr, "live_preview_bench: the first preview did not play\n");
    }
    return gBench.get();
}

void EditShownByThePreview(benchmark::State& state) {
    TBenchPreview& bench = *Bench();
    for (auto _ : state) {
        bench.project.Width = bench.project.Width == 550 ? 560 : 550;  // the edit
        if (!bench.Preview()) {
            state.SkipWithError("the preview did not play the movie");
            break;
        }
    }
}

void ComposeAlone(benchmark::State& state) {
    TBenchPreview& bench = *Bench();
    for (auto _ : state) {
        bench.project.Width = bench.project.Width == 550 ? 560 : 550;
        ComposeMovie(bench.project, bench.path, {});
    }
}

// ---- the cost of a movie as the preview plays it

using process_tree::ReadText;
using process_tree::Tree;

// The processor seconds each process of the tree has taken so far.
std::map<int, double> CpuSeconds(const std::vector<int>& tree) {
    std::map<int, double> seconds;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    for (int pid : tree) {
        const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long user = 0, system = 0;
        for (int i = 3; i <= 13; ++i) fields >> field;  // up to the user and system ticks (14, 15)
        fields >> user >> system;
        seconds[pid] = double(user + system) / ticks;
    }
    return seconds;
}

// Resident and proportional memory by kind of process, in MB, now.
struct TMemory {
    std::map<std::string, double> Rss, Pss;
};
TMemory MemoryNow(const std::vector<int>& tree) {
    TMemory memory;
    for (int pid : tree) {
        const std::string kind = process_tree::Kind(pid);
        memory.Rss[kind] += process_tree::RssMb(pid);
        memory.Pss[kind] += process_tree::PssMb(pid);
    }
    return memory;
}

int PreviewSeconds() {
    const char* text = std::getenv("TW_PREVIEW_SECONDS");
    const int seconds = text != nullptr ? std::atoi(text) : 0;
    return seconds > 0 && seconds <= 600 ? seconds : 5;
}

std::string ProgramDir() { return TW_PROGRAM_DIR; }
const char* const kExample = "Product Intro";

// The shipped example at width x height as the program previews it:
// composed into "preview.swf", shown in the preview window (the same one,
// its page kept) and played; then its memory is sampled four times a
// second while it plays, and the processor the processes take is counted.
void PreviewPlaying(benchmark::State& state) {
    TBenchPreview& bench = *Bench();
    const int width = int(state.range(0)), height = int(state.range(1));
    SetProgramFolder(UcSystem::Utf8ToWide(ProgramDir() + "/"));
    TProjectState project;
    ScanTemplates(project);
    ReadProjectText(ReadText(ProgramDir() + "/examples/" + kExample + ".ini"), project);
    project.UpDownMovieWidth = width;
    project.UpDownMovieHeight = height;
    const bool picture = state.range(3) != 0;
    if (picture) {
        // A photograph stretched over the whole movie: the movie holds a
        // bitmap of its size, which the player decodes.
        auto record = std::make_unique<BgImageRecord>();
        record->FileName = UcSystem::Utf8ToWide(ProgramDir() + "/clipart/Landscape.jpg");
        record->PositionMode = pmStretch;
        project.ChkBgImage = true;
        project.lstBgImage.push_back(std::move(record));
    }
    ComposeMovie(project, bench.path, {});
    SetProgramFolder(UcSystem::Utf8ToWide(bench.folder + "/program/"));
    TShockwaveFlashWindow& player = *bench.form->ShockwaveFlashExPlayer;
    const long loads = player.Host().Loads();
    bench.form->ShowMovie(bench.path, width, height, 100, 300, 792);
    const uint64_t shown = Application().Backend().Now();
    Application().RunUntil([&] {
        return (player.Host().Loads() > loads && player.ReadyState() == psLoaded) ||
               Application().Backend().Now() - shown > 60'000;
    });
    if (player.ReadyState() != psLoaded) {
        state.SkipWithError("the preview did not load the movie");
        return;
    }
    // Its first frames drawn, the page's start-up behind it.
    const uint64_t loaded = Application().Backend().Now();
    Application().RunUntil([&] { return Application().Backend().Now() - loaded > 1000; });
    const double seconds = PreviewSeconds();
    TMemory peak;
    double cpu = 0, programCpu = 0;
    for (auto _ : state) {
        std::vector<int> tree = Tree();
        const std::map<int, double> before = CpuSeconds(tree);
        const uint64_t start = Application().Backend().Now();
        while (Application().Backend().Now() - start < uint64_t(seconds * 1000)) {
            const uint64_t sample = Application().Backend().Now();
            Application().RunUntil([&] { return Application().Backend().Now() - sample >= 250; });
            tree = Tree();
            const TMemory now = MemoryNow(tree);
            double rss = 0, pss = 0;
            for (const auto& [kind, mb] : now.Rss) rss += mb;
            for (const auto& [kind, mb] : now.Pss) pss += mb;
            if (rss > peak.Rss["all"]) peak.Rss = now.Rss, peak.Rss["all"] = rss;
            if (pss > peak.Pss["all"]) peak.Pss = now.Pss, peak.Pss["all"] = pss;
        }
        const double elapsed = double(Application().Backend().Now() - start) / 1000;
        for (const auto& [pid, taken] : CpuSeconds(tree)) {
            const auto was = before.find(pid);
            const double used = taken - (was != before.end() ? was->second : 0);
            cpu += used;
            if (pid == ::getpid()) programCpu += used;
        }
        cpu /= elapsed;
        programCpu /= elapsed;
    }
    state.counters["shown_w"] = bench.form->ShockwaveFlashExPlayer->Width();
    state.counters["shown_h"] = bench.form->ShockwaveFlashExPlayer->Height();
    state.counters["cpu_%"] = 100 * cpu;
    state.counters["program_cpu_%"] = 100 * programCpu;
    for (const char* kind : {"all", "program", "renderer", "helpers"}) {
        state.counters[std::string(kind) + "_rss_MB"] = peak.Rss[kind];
        state.counters[std::string(kind) + "_pss_MB"] = peak.Pss[kind];
    }
    state.SetLabel(std::string(kExample) + (picture ? " on a stretched photograph" : "") + " at " +
                   std::to_string(width) + " x " + std::to_string(height) + (state.range(2) ? " after the large one" : ""));
}

BENCHMARK(EditShownByThePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ComposeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
// In this order: the third replaces the second.
BENCHMARK(PreviewPlaying)
    ->Args({640, 480, 0, 0})
    ->Args({10000, 10000, 0, 0})
    ->Args({640, 480, 1, 0})
    // The largest movie whose bitmap a stretched picture fills.
    ->Args({640, 480, 0, 1})
    ->Args({8000, 8000, 0, 1})
    ->Args({640, 480, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// Keeps the counters of each run besides its times.
class TCounterCollector : public TRealTimeCollector {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred)
                for (const auto& [name, counter] : run.counters) counters_[run.benchmark_name()][name] = counter.value;
        TRealTimeCollector::ReportRuns(runs);
    }
    std::map<std::string, std::map<std::string, double>>& Counters() { return counters_; }

private:
    std::map<std::string, std::map<std::string, double>> counters_;
};

// Qt's offscreen plugin with one screen of 1400 x 1000 (the caller's own
// choice of platform wins).
void UseScreenOfOffscreenQt() {
    const std::string config = (std::filesystem::temp_directory_path() / "tw-live-preview-screen.json").string();
    std::ofstream(config) << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1400, "height": 1000,)"
                             R"( "logicalDpi": 96, "logicalBpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 0);
    UseOffscreenQt();
}

}  // namespace

int main(int argc, char** argv) {
    UseScreenOfOffscreenQt();
    benchmark::Initialize(&argc, argv);
    int status = 0;
    {
        TApplicationScope toolkit(argc, argv);
        TCounterCollector reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        double edit = 0, compose = 0;
        for (const auto& [name, time] : reporter.Times()) {
            if (name.rfind("EditShownByThePreview", 0) == 0) edit = time;
            if (name.rfind("ComposeAlone", 0) == 0) compose = time;
        }
        if (edit > 0 && compose > 0)
            std::printf("EditShownByThePreview / ComposeAlone (real time): %.2f\n", edit / compose);
        const auto& counters = reporter.Counters();
        // Each large movie and the small one after it beside the small one
        // before it, without and with the stretched photograph.
        const auto row = [](const std::string& size, int after, int picture) {
            return "PreviewPlaying/" + size + "/" + std::to_string(after) + "/" + std::to_string(picture) +
                   "/iterations:1/real_time";
        };
        for (const auto& [picture, large] : {std::pair{0, "10000/10000"}, std::pair{1, "8000/8000"}}) {
            const auto small = counters.find(row("640/480", 0, picture));
            const std::string kind = picture ? " on a photograph" : "";
            for (const auto& [name, said] : {std::pair{row(large, 0, picture), std::string(large) + kind},
                                             std::pair{row("640/480", 1, picture), "640/480" + kind + " after it"}}) {
                const auto work = counters.find(name);
                if (work == counters.end() || small == counters.end()) continue;
                for (const char* counter :
                     {"all_rss_MB", "all_pss_MB", "renderer_rss_MB", "renderer_pss_MB", "program_pss_MB", "cpu_%"}) {
                    const double reference = small->second.count(counter) ? small->second.at(counter) : 0;
                    const double value = work->second.count(counter) ? work->second.at(counter) : 0;
                    if (reference > 0)
                        std::printf("PreviewPlaying %s / 640/480%s (%s): %.2f (%.0f / %.0f)\n", said.c_str(),
                                    kind.c_str(), counter, value / reference, value, reference);
                }
            }
        }
        const TRect area = Application().Backend().WorkArea();
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        std::printf("Ran on: Qt %s (platform %s), web engine Chromium %s, work area %d x %d, %s%s\n", qVersion(),
                    platform != nullptr ? platform : "default", qWebEngineChromiumVersion(), area.Right - area.Left,
                    area.Bottom - area.Top,
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
                    "AddressSanitizer build, ",
#else
                    "",
#endif
                    AllowedCpusAndLoad().c_str());
        // The window and its page go before the toolkit.
        gBench.reset();
    }
    benchmark::Shutdown();
    return status;
}
