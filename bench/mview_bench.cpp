// The multi-image view painting a 1920 x 1080 window of 100 x 100 cells
// (18 columns, 10 rows showing) from 320 x 240 stored pictures, in frames
// per second: the first paint after the rendered thumbnails were dropped
// (every visible picture scaled from the image store and kept in the
// rendered-thumbnail store), and a repaint after scrolling by a row, which
// draws rendered thumbnails only. Beside them, cairo painting the same cells
// over a cleared surface: scaled from 320 x 240 surfaces (nearest filter),
// and copied unscaled from 100 x 75 ones. The ratio lines at the end are
// our times over cairo's. And a view without a window, as the loaders use
// one, losing 2,000 of its 65,535 entries one by one, beside one layout of
// all of them: the ratio says how many layouts the deletes cost.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstdlib>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/core/ie_mview.h"
#include "platform/ui/application.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080, kEntries = 2000, kPictureWidth = 320, kPictureHeight = 240;
constexpr int32_t kCell = 100, kBorder = 4;
// Cells that show in the window: whole and partly visible.
constexpr int32_t kColumns = (kWidth - kBorder) / (kCell + kBorder);
constexpr int32_t kRows = (kHeight + kCell + kBorder - 1) / (kCell + kBorder);

uint8_t Channel(int32_t i, int32_t x, int32_t y, int c) { return static_cast<uint8_t>((x * (1 + c) + y * (2 + c) + i * 7) & 255); }

struct TViewFixture {
    TCustomControl Form{nullptr};
    TVidurErMView* View = nullptr;
    TViewFixture() {
        Form.SetBounds(0, 0, kWidth, kHeight);
        Form.Handle();
        View = new TVidurErMView(&Form);
        View->SetBorderStyle(bsNone);
        View->SetScrollBars(ssNone);
        View->SetBounds(0, 0, kWidth, kHeight);
        View->SetGridWidth(-1);
        View->Style = iemsFlat;
        View->SetParent(&Form);
        View->SetImageCacheSize(400);
        View->LockPaint();
        TIEBitmap picture(kPictureWidth, kPictureHeight, ie24RGB);
        for (int32_t i = 0; i < kEntries; ++i) {
            for (int32_t y = 0; y < kPictureHeight; ++y) {
                uint8_t* row = picture.GetScanline(y);
                for (int32_t x = 0; x < kPictureWidth; ++x)
                    for (int c = 0; c < 3; ++c) row[3 * x + c] = Channel(i, x, y, c);
            }
            View->InsertEntry(i);
            View->SetEntryBitmap(i, &picture);
        }
        View->UnlockPaint();
        Application().ProcessMessages();
    }
};

TViewFixture& ViewFixture() {
    static TViewFixture fixture;
    return fixture;
}

void BM_MViewFirstPaint(benchmark::State& state) {
    TVidurErMView& view = *ViewFixture().View;
    view.SetViewXY(0, 0);
    for (auto _ : state) {
        state.PauseTiming();
        view.DropAllRenderedThumbnails();
        state.ResumeTiming();
        view.Invalidate();
        Application().ProcessMessages();
        benchmark::DoNotOptimize(view.GetBackBuffer()->GetScanline(0)[0]);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MViewFirstPaint)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_MViewScrollRepaint(benchmark::State& state) {
    TVidurErMView& view = *ViewFixture().View;
    // Both positions rendered once before timing.
    view.SetViewXY(0, 0);
    view.Invalidate();
    Application().ProcessMessages();
    view.SetViewXY(0, kCell + kBorder);
    view.Invalidate();
    Application().ProcessMessages();
    int32_t step = 0;
    for (auto _ : state) {
        view.SetViewXY(0, (++step & 1) * (kCell + kBorder));
        Application().ProcessMessages();
        benchmark::DoNotOptimize(view.GetBackBuffer()->GetScanline(0)[0]);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MViewScrollRepaint)->Unit(benchmark::kMillisecond)->MinTime(2);

constexpr int32_t kManyEntries = 65535, kDeletes = 2000;

void FillEntries(TVidurErMView& view, int32_t count) {
    view.LockPaint();
    while (view.EntryCount() < count) view.AppendEntry();
    view.UnlockPaint();
}

void BM_MViewDeleteEntries(benchmark::State& state) {
    TVidurErMView view(nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        FillEntries(view, kManyEntries);
        benchmark::DoNotOptimize(view.ExtentY());
        state.ResumeTiming();
        for (int32_t i = 0; i < kDeletes; ++i) view.DeleteEntry(view.EntryCount() - 1);
        benchmark::DoNotOptimize(view.ExtentY());
    }
}
BENCHMARK(BM_MViewDeleteEntries)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_MViewOneLayout(benchmark::State& state) {
    TVidurErMView view(nullptr);
    FillEntries(view, kManyEntries);
    for (auto _ : state) {
        view.ComputeLayout();
        benchmark::DoNotOptimize(view.ExtentY());
    }
}
BENCHMARK(BM_MViewOneLayout)->Unit(benchmark::kMillisecond)->MinTime(2);

// Cairo paints the same cells: each picture scaled into its 100 x 75 place.
void CairoCells(benchmark::State& state, int32_t sourceWidth, int32_t sourceHeight) {
    std::vector<cairo_surface_t*> sources;
    for (int32_t i = 0; i < kColumns * kRows; ++i) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, sourceWidth, sourceHeight);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int32_t y = 0; y < sourceHeight; ++y)
            for (int32_t x = 0; x < sourceWidth; ++x)
                for (int c = 0; c < 3; ++c) data[y * stride + 4 * x + c] = Channel(i, x, y, c);
        cairo_surface_mark_dirty(s);
        sources.push_back(s);
    }
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
    cairo_t* cr = cairo_create(target);
    const double scale = static_cast<double>(kCell) / sourceWidth;
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
        cairo_paint(cr);
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t c = 0; c < kColumns; ++c) {
                cairo_save(cr);
                cairo_translate(cr, kBorder + c * (kCell + kBorder), kBorder + r * (kCell + kBorder) + 12);
                cairo_scale(cr, scale, scale);
                cairo_set_source_surface(cr, sources[static_cast<size_t>(r * kColumns + c)], 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
                cairo_paint(cr);
                cairo_restore(cr);
            }
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target)[0]);
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    cairo_destroy(cr);
    cairo_surface_destroy(target);
    for (cairo_surface_t* s : sources) cairo_surface_destroy(s);
}

void BM_CairoScaledCells(benchmark::State& state) { CairoCells(state, kPictureWidth, kPictureHeight); }
BENCHMARK(BM_CairoScaledCells)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_CairoCopiedCells(benchmark::State& state) { CairoCells(state, kCell, kCell * kPictureHeight / kPictureWidth); }
BENCHMARK(BM_CairoCopiedCells)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setenv("TW_UI_PLATFORM", "headless", 0);
    ViewFixture();  // made before any timing
    TRatioReporter reporter(std::vector<std::pair<std::string, std::string>>{
        {"BM_MViewFirstPaint/min_time:2.000", "BM_CairoScaledCells/min_time:2.000"},
        {"BM_MViewScrollRepaint/min_time:2.000", "BM_CairoCopiedCells/min_time:2.000"},
        {"BM_MViewDeleteEntries/min_time:2.000", "BM_MViewOneLayout/min_time:2.000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
