// Painting the main window's navigation pane (view 13, 163 x 523: header,
// seven links, splitter, overflow panel, frame) into its back buffer,
// beside a plain fill of the same surface on the same canvas; the ratio of
// the two is printed after the table.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/tests/nb_navpane_fixture.h"

namespace {

navpane_fixture::TMainWindowPane& Pane() {
    static navpane_fixture::TMainWindowPane pane;
    return pane;
}

// A redraw of the laid-out pane (the layout is made once, before timing).
void BM_NavPanePaint(benchmark::State& state) {
    navpane_fixture::TMainWindowPane& pane = Pane();
    pane.Draw();
    TkrNavBarPainter* painter = pane.bar.Painter();
    for (auto _ : state) {
        painter->Update(2);
        painter->Prepare();
        benchmark::DoNotOptimize(pane.bar.BackBuffer().ScanLine(0));
    }
}

// A full rebuild: view infos, layout and drawing.
void BM_NavPaneRebuildAndPaint(benchmark::State& state) {
    navpane_fixture::TMainWindowPane& pane = Pane();
    pane.Draw();
    TkrNavBarPainter* painter = pane.bar.Painter();
    for (auto _ : state) {
        painter->Update(0);
        painter->Prepare();
        benchmark::DoNotOptimize(pane.bar.BackBuffer().ScanLine(0));
    }
}

void BM_PlainFill(benchmark::State& state) {
    navpane_fixture::TMainWindowPane& pane = Pane();
    pane.Draw();
    TCanvas& canvas = pane.bar.Painter()->Canvas();
    const TRect all{0, 0, pane.bar.ClientWidth(), pane.bar.ClientHeight()};
    uint32_t colour = 0;
    for (auto _ : state) {
        canvas.Brush.Style = BS_SOLID;
        canvas.Brush.Color = colour++ & 0xFFFFFF;
        canvas.FillRect(all);
        benchmark::DoNotOptimize(pane.bar.BackBuffer().ScanLine(0));
    }
}

BENCHMARK(BM_NavPanePaint);
BENCHMARK(BM_NavPaneRebuildAndPaint);
BENCHMARK(BM_PlainFill);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Pane().Draw();  // fixtures before any timing
    TRatioReporter reporter({{"BM_NavPanePaint", "BM_PlainFill"}, {"BM_NavPaneRebuildAndPaint", "BM_PlainFill"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
