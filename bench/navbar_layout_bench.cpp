// The layout of a navigation bar with 8 groups, the active one holding
// 200 links (small or large images, word-wrapped captions with large
// ones), recalculated as a resize or a caption change does. Reported per
// layout and as a ratio to measuring the same 200 captions on a canvas
// with the same fonts and flags (the text measure is the floor of any
// layout), timed in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"

namespace {

constexpr int kLinks = 200;

std::string Caption(int i) { return "Link number " + std::to_string(i) + " of the page"; }

struct TBar {
    explicit TBar(bool smallImages) {
        bar.SetBounds(0, 0, 160, 600);
        for (int g = 0; g < 8; ++g) {
            TkrNavBarGroup* group = bar.Groups()->Add();
            group->SetCaption("Group " + std::to_string(g));
            group->SetLinksUseSmallImages(smallImages);
        }
        TkrNavBarGroup* active = bar.Groups()->GetGroup(0);
        for (int i = 0; i < kLinks; ++i) {
            TkrNavBarItem* item = bar.Items()->Add();
            item->SetCaption(Caption(i));
            active->CreateLink(item);
        }
        bar.Painter()->Prepare();
    }
    TkrCustomNavBar bar{nullptr};
};

void BM_Layout(benchmark::State& state) {
    TBar b(state.range(0) == 0);
    state.SetLabel(state.range(0) == 0 ? "small images" : "large images");
    TkrNavBarViewInfo* info = b.bar.ViewInfo();
    for (auto _ : state) {
        info->CalculateBounds();
        benchmark::DoNotOptimize(info->GroupViewInfos(7)->Rect().Bottom);
    }
}
BENCHMARK(BM_Layout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MeasureCaptions(benchmark::State& state) {
    TBar b(state.range(0) == 0);
    const uint32_t flags = state.range(0) == 0 ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK | DT_CENTER;
    std::vector<std::string> captions;
    for (int i = 0; i < kLinks; ++i) captions.push_back(Caption(i));
    TCanvas& canvas = b.bar.Painter()->Canvas();
    canvas.Font = b.bar.DefaultStyles()->Item()->Font()->CanvasFont();
    for (auto _ : state) {
        int32_t sum = 0;
        for (const std::string& caption : captions) {
            TRect r{24, 0, 159, 17};
            canvas.DrawText(caption, r, flags | DT_CALCRECT);
            sum += r.Right;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MeasureCaptions)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter({{"BM_Layout/0", "BM_MeasureCaptions/0"}, {"BM_Layout/1", "BM_MeasureCaptions/1"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
