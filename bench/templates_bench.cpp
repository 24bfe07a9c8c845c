// The start's scan of the shipped templates (the preloaders and the three
// trees, as the window lists them) with the memo the last start kept, beside
// the reference: the same scan reading and judging every template whole, as
// a first start (or one after the templates changed) does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_utils.h"
#include "app/template_memo.h"
#include "app/templates.h"
#include "bench/ratio_reporter.h"

namespace {

namespace fs = std::filesystem;

const std::string& MemoFile() {
    static const std::string file = (fs::temp_directory_path() / ("templates-bench-" + std::to_string(getpid()))).string();
    return file;
}

int Scan(TTemplateMemo* memo) {
    std::vector<TPreloaderItem> preloaders;
    LoadPreloaderList(preloaders, nullptr, memo);
    int listed = static_cast<int>(preloaders.size());
    for (int kind : {ekBackground, ekImage, ekText}) {
        TEffectTree tree;
        ScanEffectFolder(kind, tree, nullptr, memo);
        for (const TEffectTheme& theme : tree.Themes) listed += static_cast<int>(theme.Templates.size());
    }
    return listed;
}

void BM_ScanWithMemo(benchmark::State& state) {
    for (auto _ : state) {
        TTemplateMemo memo(MemoFile(), "bench");
        benchmark::DoNotOptimize(Scan(&memo));
        memo.Save();
        if (memo.Reused() == 0) state.SkipWithError("the memo was not taken");
    }
}

void BM_ScanReadingEveryTemplate(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Scan(nullptr));
}

BENCHMARK(BM_ScanReadingEveryTemplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanWithMemo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SetProgramFolder(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/"));
    // The memo as a start leaves it for the next.
    TTemplateMemo memo(MemoFile(), "bench");
    const int listed = Scan(&memo);
    if (!memo.Save()) {
        std::fprintf(stderr, "cannot keep the memo in %s\n", MemoFile().c_str());
        return 1;
    }
    std::printf("ran on: the %d templates listed of the shipped ones in %s\n", listed, TW_PROGRAM_DIR);
    TRatioReporter reporter({{"BM_ScanWithMemo", "BM_ScanReadingEveryTemplate"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::error_code error;
    fs::remove(MemoFile(), error);
    return 0;
}
