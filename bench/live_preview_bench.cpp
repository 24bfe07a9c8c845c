// An edit to the project shown by the live preview: the project composed
// into "preview.swf" and the movie loaded in the preview window's kept page
// until it plays its first frames, beside composing alone, in the same run.
// Wall time: the player runs in the web engine's own processes.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/app_utils.h"
#include "app/composer.h"
#include "app/program/form_preview.h"
#include "app/tests/kit/template_kit.h"
#include "bench/offscreen_qt.h"
#include "bench/ratio_reporter.h"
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

BENCHMARK(EditShownByThePreview)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ComposeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    UseOffscreenQt();
    benchmark::Initialize(&argc, argv);
    int status = 0;
    {
        TApplicationScope toolkit(argc, argv);
        TRealTimeCollector reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        double edit = 0, compose = 0;
        for (const auto& [name, time] : reporter.Times()) {
            if (name.rfind("EditShownByThePreview", 0) == 0) edit = time;
            if (name.rfind("ComposeAlone", 0) == 0) compose = time;
        }
        if (edit > 0 && compose > 0)
            std::printf("EditShownByThePreview / ComposeAlone (real time): %.2f\n", edit / compose);
        // The window and its page go before the toolkit.
        gBench.reset();
    }
    benchmark::Shutdown();
    return status;
}
