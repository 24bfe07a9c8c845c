// Thumbnails a second: the multi-image view loading a folder of 4000 x 3000
// JPEG photographs as 160 x 120 thumbnails in the background (scaled JPEG
// decoding, five loaders), beside vipsthumbnail making the same thumbnails
// of the same files in the same run. Both are timed by the wall clock: the
// work runs on other threads (or in another process). The files are made
// once, before the timed loops.
//
// And, in processor time, a view without a window filled with a folder of
// 200 files it cannot read (each shows its type's desktop icon), beside the
// same view handed the 200 placeholders ready made; and the multi-image
// component saving a view of 200 such pictures as one many-page TIFF file,
// beside the same pages each encoded alone, one after the other, into one
// file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/core/ie_mview.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "platform/stream.h"
#include "platform/ui/application.h"
#include "platform/ui/control.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 20;

// The photographs: a noisy gradient, so the coder has detail to keep.
const std::vector<std::string>& Photos() {
    static std::vector<std::string> files = [] {
        std::vector<std::string> names;
        const fs::path dir = fs::path(TW_BENCH_DATA_DIR);
        fs::create_directories(dir);
        const fs::path first = dir / "photo00.jpg";
        if (!fs::exists(first)) {
            const std::string command = "convert -size 4000x3000 gradient:'#3050a0'-'#e0c060' -attenuate 0.4 "
                                        "+noise Gaussian -quality 90 '" + first.string() + "'";
            if (std::system(command.c_str()) != 0) return names;
        }
        for (int i = 0; i < kFiles; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%02d.jpg", i);
            const fs::path file = dir / name;
            if (!fs::exists(file)) fs::copy_file(first, file);
            names.push_back(file.string());
        }
        return names;
    }();
    return files;
}

void BM_MViewThumbnails(benchmark::State& state) {
    const auto& files = Photos();
    if (files.empty()) return state.SkipWithError("convert could not make the photographs");
    IEInitIOUnit();
    for (auto _ : state) {
        TCustomControl form(nullptr);
        form.SetBounds(0, 0, 1000, 600);
        form.Handle();
        auto* view = new TVidurErMView(&form);
        view->SetBounds(0, 0, 980, 580);
        view->SetParent(&form);
        view->StoreType = ietThumb;
        view->SetThumbWidth(160);
        view->SetThumbHeight(120);
        view->SetGridWidth(-1);
        view->LockPaint();
        for (const auto& file : files) view->SetEntryFileName(view->AppendEntry(), file);
        view->UnlockPaint();
        auto loaded = [&] {
            for (int32_t i = 0; i < view->EntryCount(); ++i)
                if (!view->EntryHasPicture(i) && !view->EntryHasRendered(i)) return false;
            return true;
        };
        while (!loaded()) {
            view->Invalidate();
            Application().ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_MViewThumbnails)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_VipsThumbnail(benchmark::State& state) {
    const auto& files = Photos();
    if (files.empty()) return state.SkipWithError("convert could not make the photographs");
    if (std::system("command -v vipsthumbnail >/dev/null 2>&1") != 0)
        return state.SkipWithError("vipsthumbnail is missing");
    const fs::path out = fs::path(TW_BENCH_DATA_DIR) / "vips";
    fs::create_directories(out);
    std::string command = "vipsthumbnail --size 160x120 -o '" + (out / "%s.jpg").string() + "'";
    for (const auto& file : files) command += " '" + file + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) return state.SkipWithError("vipsthumbnail failed");
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

constexpr int kBroken = 200;

// The damaged files: PNG by name, not by content.
const std::vector<std::string>& BrokenFiles() {
    static std::vector<std::string> files = [] {
        std::vector<std::string> names;
        const fs::path dir = fs::path(TW_BENCH_DATA_DIR) / "broken";
        fs::create_directories(dir);
        for (int i = 0; i < kBroken; ++i) {
            const fs::path file = dir / ("damaged" + std::to_string(i) + ".png");
            if (!fs::exists(file)) {
                const std::string bytes = "not a picture " + std::to_string(i);
                WriteFileBytes(file.string(), bytes.data(), bytes.size());
            }
            names.push_back(file.string());
        }
        return names;
    }();
    return files;
}

void FillWithBroken(TVidurErMView& view) {
    view.LockPaint();
    for (const auto& file : BrokenFiles()) view.SetEntryFileName(view.AppendEntry(), file);
    view.UnlockPaint();
}

void BM_MViewBrokenFolder(benchmark::State& state) {
    IEInitIOUnit();
    for (auto _ : state) {
        TVidurErMView view(nullptr);
        FillWithBroken(view);
        for (int32_t i = 0; i < view.EntryCount(); ++i) view.LoadEntryNow(i);
        benchmark::DoNotOptimize(view.EntryCorrupted(kBroken - 1));
    }
    state.SetItemsProcessed(state.iterations() * kBroken);
}
BENCHMARK(BM_MViewBrokenFolder)->Unit(benchmark::kMillisecond);

// The placeholder of a damaged PNG, as the view draws it.
std::unique_ptr<TIEBitmap> Placeholder() {
    TVidurErMView view(nullptr);
    view.SetEntryFileName(view.AppendEntry(), BrokenFiles()[0]);
    auto placeholder = std::make_unique<TIEBitmap>();
    view.DrawWrongImage(*placeholder, 0);
    return placeholder;
}

void BM_MViewHandedPlaceholders(benchmark::State& state) {
    IEInitIOUnit();
    const auto placeholder = Placeholder();
    for (auto _ : state) {
        TVidurErMView view(nullptr);
        FillWithBroken(view);
        for (int32_t i = 0; i < view.EntryCount(); ++i) view.SetEntryBitmap(i, placeholder.get());
        benchmark::DoNotOptimize(view.EntryHasPicture(kBroken - 1));
    }
    state.SetItemsProcessed(state.iterations() * kBroken);
}
BENCHMARK(BM_MViewHandedPlaceholders)->Unit(benchmark::kMillisecond);

void BM_MViewSaveManyPageTIFF(benchmark::State& state) {
    IEInitIOUnit();
    TVidurErMView view(nullptr);
    FillWithBroken(view);
    for (int32_t i = 0; i < view.EntryCount(); ++i) view.LoadEntryNow(i);
    auto* mio = dynamic_cast<TVidurErMIO*>(view.GetMIO());
    const std::string file = (fs::path(TW_BENCH_DATA_DIR) / "pages.tif").string();
    for (auto _ : state) {
        mio->SaveToFile(file);
        if (mio->AbortFlag) return state.SkipWithError("the pages could not be saved");
    }
    state.SetItemsProcessed(state.iterations() * kBroken);
}
BENCHMARK(BM_MViewSaveManyPageTIFF)->Unit(benchmark::kMillisecond);

void BM_TIFFPagesAlone(benchmark::State& state) {
    IEInitIOUnit();
    const auto placeholder = Placeholder();
    const std::string file = (fs::path(TW_BENCH_DATA_DIR) / "pages-alone.tif").string();
    for (auto _ : state) {
        TMemoryStream pages;
        for (int i = 0; i < kBroken; ++i) {
            TVidurErIO io;
            io.SetAttachedIEBitmap(placeholder.get());
            io.SaveToStreamTIFF(pages);
        }
        WriteFileBytes(file, pages.Memory(), pages.Bytes().size());
    }
    state.SetItemsProcessed(state.iterations() * kBroken);
}
BENCHMARK(BM_TIFFPagesAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Photos();
    TRealTimeCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& times = reporter.Times();
    // Processor time of the one-thread rows.
    const auto cpu = [&](const char* work, const char* reference) {
        if (reporter.CpuTimes().count(work) && reporter.CpuTimes().count(reference))
            std::printf("%s / %s (CPU time): %.2f\n", work, reference,
                        reporter.CpuTimes()[work] / reporter.CpuTimes()[reference]);
    };
    cpu("BM_MViewBrokenFolder", "BM_MViewHandedPlaceholders");
    cpu("BM_MViewSaveManyPageTIFF", "BM_TIFFPagesAlone");
    if (times.count("BM_MViewThumbnails/min_time:2.000/real_time") && times.count("BM_VipsThumbnail/min_time:2.000/real_time"))
        std::printf("view / vipsthumbnail (wall time for the folder): %.2f\n",
                    times["BM_MViewThumbnails/min_time:2.000/real_time"] / times["BM_VipsThumbnail/min_time:2.000/real_time"]);
    benchmark::Shutdown();
    return 0;
}
