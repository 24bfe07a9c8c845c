// One redraw of a laid-out navigation bar 170 x 320 in each of the views
// (three groups of four links with images), as the bar repaints after a
// hot-tracking change. Reported in redraws per second and as a ratio to a
// plain fill of the same back buffer, timed in the same run with as many
// rounds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "navbar/tests/nb_view_bar.h"

namespace {

void BM_RedrawView(benchmark::State& state) {
    view_bar::TViews views;
    const int32_t id = static_cast<int32_t>(state.range(0));
    state.SetLabel(view_bar::ViewName(id));
    view_bar::TViewBar b(nullptr, 170, 320);
    b.SetView(id);
    b.Paint();  // laid out before the loop
    TkrNavBarPainter* painter = b.bar.Painter();
    int hot = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        b.bar.HotTrackedLink = b.Link(0, hot = (hot + 1) % 4);
        painter->Update(2);
        painter->Prepare();
        benchmark::DoNotOptimize(b.bar.BackBuffer().Width());
    }
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.counters["redraws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);

    TCanvas& canvas = b.bar.BackBufferCanvas();
    const TRect all{0, 0, b.bar.BackBuffer().Width(), b.bar.BackBuffer().Height()};
    const auto start = std::chrono::steady_clock::now();
    for (int64_t i = 0; i < static_cast<int64_t>(state.iterations()); ++i) {
        canvas.Brush.Color = static_cast<uint32_t>(0x102030 + (i & 0xFF));
        canvas.FillRect(all);
        benchmark::DoNotOptimize(b.bar.BackBuffer().Width());
    }
    const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["ratio to a fill"] = reference > 0 ? ours / reference : 0;
}
BENCHMARK(BM_RedrawView)->Arg(0)->Arg(2)->Arg(4)->Arg(5)->Arg(6)->Arg(8)->Arg(10)->Arg(12)
    ->Unit(benchmark::kMicrosecond)->MinTime(0.5);

}  // namespace

int main(int argc, char** argv) {
    setenv("TW_UI_PLATFORM", "headless", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
