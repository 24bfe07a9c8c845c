// Turning a scanned page into a bitmap (an A4 page at 300 dpi), against the
// least such a step can cost: copying the page's bytes once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/io/ie_twain_params.h"

namespace {

// Rows are packed with no padding, so three channels give 2480 * 3 = 7440 bytes a line and
// 26,099,520 bytes in all.
TScanPage MakePage(int32_t channels) {
    TScanPage page;
    page.Width = 2480;
    page.Height = 3508;
    page.Depth = 8;
    page.Channels = channels;
    page.BytesPerLine = page.Width * channels;
    page.Data.resize(static_cast<size_t>(page.BytesPerLine) * static_cast<size_t>(page.Height));
    // i * 7 alone repeats every 256 bytes; i / 4099 shifts the pattern by one every 4099 bytes.
    for (size_t i = 0; i < page.Data.size(); ++i) page.Data[i] = static_cast<uint8_t>(i * 7 + i / 4099);
    return page;
}

// The first call builds both pages, whichever is asked for; any count but 1 gets the colour one.
const TScanPage& Page(int32_t channels) {
    static const TScanPage gray = MakePage(1), colour = MakePage(3);
    return channels == 1 ? gray : colour;
}

void PageToBitmap(benchmark::State& st) {
    const TScanPage& page = Page(static_cast<int32_t>(st.range(0)));
    // Declared outside the loop, so later iterations convert into a bitmap already used.
    TIEBitmap bitmap;
    for (auto _ : st) {
        IEScanPageToBitmap(page, bitmap);
        benchmark::DoNotOptimize(bitmap.GetScanline(0));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(page.Data.size()));
}

void ReferenceCopy(benchmark::State& st) {
    const TScanPage& page = Page(static_cast<int32_t>(st.range(0)));
    // Allocated and zeroed before timing, leaving only the copy in the loop.
    std::vector<uint8_t> target(page.Data.size());
    for (auto _ : st) {
        std::memcpy(target.data(), page.Data.data(), page.Data.size());
        benchmark::DoNotOptimize(target.data());
        // Makes the copied bytes count as observed, so the compiler can't drop the memcpy.
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(page.Data.size()));
}

// The argument is the channel count and becomes the "/1" or "/3" that main's name pairs must
// match.
BENCHMARK(PageToBitmap)->Arg(1)->Arg(3);
BENCHMARK(ReferenceCopy)->Arg(1)->Arg(3);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds the pages before any timing.
    Page(1);
    Page(3);
    TRatioReporter reporter({{"PageToBitmap/1", "ReferenceCopy/1"}, {"PageToBitmap/3", "ReferenceCopy/3"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
