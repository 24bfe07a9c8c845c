// What the allocation hook costs a load: the same work inside a load with
// every allocation held against its budget, and with the hook's count off
// (TWorkBudgetHeapUncounted), in the same run. The work is what users
// make: a photograph-sized PNG decoded by the library, a movie of many
// small records read by the SWF reader, and a parser's worth of small
// containers.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/stream.h"
#include "platform/work_budget.h"
#include "swf/reader.h"

namespace {

void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* name, const std::vector<uint8_t>& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A 12 MP RGB picture of smooth shading and grain, as a photograph packs.
const std::vector<uint8_t>& Photo() {
    static const std::vector<uint8_t> png = [] {
        constexpr uint32_t kWidth = 4000, kHeight = 3000;
        std::vector<uint8_t> raw;
        raw.reserve(size_t{kHeight} * (1 + kWidth * 3));
        uint32_t seed = 12345;
        for (uint32_t y = 0; y < kHeight; ++y) {
            raw.push_back(0);
            for (uint32_t x = 0; x < kWidth; ++x) {
                seed = seed * 1103515245u + 12345u;
                const auto grain = static_cast<int>(seed >> 28) - 8;
                raw.push_back(static_cast<uint8_t>(std::clamp<int>(int(x * 255 / kWidth) + grain, 0, 255)));
                raw.push_back(static_cast<uint8_t>(std::clamp<int>(int(y * 255 / kHeight) + grain, 0, 255)));
                raw.push_back(static_cast<uint8_t>(std::clamp<int>(128 + grain, 0, 255)));
            }
        }
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::vector<uint8_t> packed(size);
        compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 6);
        packed.resize(size);
        std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<uint8_t> header;
        PutBig32(header, kWidth);
        PutBig32(header, kHeight);
        header.insert(header.end(), {8, 2, 0, 0, 0});
        PutChunk(out, "IHDR", header);
        PutChunk(out, "IDAT", packed);
        PutChunk(out, "IEND", {});
        return out;
    }();
    return png;
}

// The largest movie of the corpus, many small records as the reader
// parses them into objects.
const std::string kMovie = TW_SHARED_DIR "/corpus/swf-gnash/misc-ming.all/matrix_test/test.swf";

const std::vector<uint8_t>& Movie() {
    static const std::vector<uint8_t> movie = ReadFileBytes(kMovie);
    return movie;
}

template <class TWork>
void Run(benchmark::State& state, bool counted, int64_t bytes, TWork work) {
    for (auto _ : state) {
        TWorkBudgetScope scope("bench", bytes);
        if (counted) {
            work();
        } else {
            const TWorkBudgetHeapUncounted uncounted;
            work();
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_LoadPhotoPng(benchmark::State& state) {
    const std::vector<uint8_t>& png = Photo();  // made before the timed loop
    IEInitIOUnit();
    Run(state, state.range(0) != 0, static_cast<int64_t>(png.size()), [&] {
        TMemoryStream in(png);
        TVidurErIO io;
        io.LoadFromStream(in);
        if (io.AbortFlag) state.SkipWithError("the picture did not load");
    });
}

void BM_ReadMovie(benchmark::State& state) {
    const std::vector<uint8_t>& movie = Movie();
    Run(state, state.range(0) != 0, static_cast<int64_t>(movie.size()), [&] {
        TMemoryStream in(movie);
        TSWFStreamReader reader;
        reader.LoadFromStream(in);
        reader.ParseTags(true, true);
        benchmark::DoNotOptimize(reader.TagCount());
    });
}

void BM_SmallContainers(benchmark::State& state) {
    Run(state, state.range(0) != 0, 1 << 20, [] {
        std::map<int, std::string> names;
        for (int i = 0; i < 200'000; ++i) names.emplace(i, "record number " + std::to_string(i));
        benchmark::DoNotOptimize(names.size());
    });
}

}  // namespace

// Argument 1: the hook holds every allocation against the load; 0: the
// same load with the hook's count off.
BENCHMARK(BM_LoadPhotoPng)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ReadMovie)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_SmallContainers)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("work budget hook: a %zu-byte 4000x3000 RGB PNG, %s (%zu bytes), 200,000 map entries; %u "
                "hardware threads\n",
                Photo().size(), kMovie.c_str(), Movie().size(), std::thread::hardware_concurrency());
    TRatioReporter reporter({{"BM_LoadPhotoPng/1/min_time:2.000", "BM_LoadPhotoPng/0/min_time:2.000"},
                             {"BM_ReadMovie/1/min_time:2.000", "BM_ReadMovie/0/min_time:2.000"},
                             {"BM_SmallContainers/1/min_time:2.000", "BM_SmallContainers/0/min_time:2.000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
