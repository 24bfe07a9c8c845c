// Reading a 1024 x 768 RGB JPEG 2000 code stream (lossless, and lossy at a
// tenth of the size) into a bitmap, beside OpenJPEG decoding the same bytes
// into its own component planes. The ratios printed at the end are the
// reader's CPU time over the bare decoder's: what the copy into the bitmap
// and the stream handling add; and, for a large picture of one tile, the
// time in bands across the tile over the time whole. Writing large
// pictures, beside OpenJPEG coding the same pixels from its own planes.
// A 4096 x 4080 grey picture in 65,280 tiles of 16 x 16, read a band of
// tile rows at a time and (as before) whole, beside the same picture in
// tiles of 1024: the ratio is what so many tiles cost; "peak MB" is the
// most the read held at once.
#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/ratio_reporter.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_jpeg2000.h"
#include "platform/testing/peak_memory.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;

std::vector<uint8_t> Encode(double rate) {
    TIEBitmap bitmap(kWidth, kHeight, ie24RGB);
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < kWidth; ++x) {
            row[3 * x] = static_cast<uint8_t>(x / 4);
            row[3 * x + 1] = static_cast<uint8_t>(y / 3);
            row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0x3F);
        }
    }
    TMemoryStream stream;
    TIOParamsVals params;
    params.J2000Rate = rate;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    IEWriteJ2000Stream(stream, bitmap, params, 1, progress);
    return stream.TakeBytes();
}

const std::vector<uint8_t>& File(int lossy) {
    static const std::vector<uint8_t> files[2] = {Encode(1.0), Encode(0.1)};
    return files[lossy];
}

struct TSource {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

OPJ_SIZE_T Read(void* target, OPJ_SIZE_T count, void* user) {
    auto& source = *static_cast<TSource*>(user);
    if (source.at >= source.bytes->size()) return static_cast<OPJ_SIZE_T>(-1);
    const size_t n = std::min(count, source.bytes->size() - source.at);
    std::memcpy(target, source.bytes->data() + source.at, n);
    source.at += n;
    return n;
}
OPJ_OFF_T Skip(OPJ_OFF_T count, void* user) {
    static_cast<TSource*>(user)->at += static_cast<size_t>(count);
    return count;
}
OPJ_BOOL Seek(OPJ_OFF_T position, void* user) {
    static_cast<TSource*>(user)->at = static_cast<size_t>(position);
    return OPJ_TRUE;
}

void BM_J2000Read(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = File(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TMemoryStream stream{std::vector<uint8_t>(bytes)};
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        IEReadJ2000Stream(stream, bitmap, params, false, progress);
        benchmark::DoNotOptimize(bitmap.GetScanline(0));
    }
}

void BM_OpenJPEGDecode(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = File(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<uint8_t> copy(bytes);
        TSource source{&copy};
        opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
        opj_stream_set_user_data(stream, &source, nullptr);
        opj_stream_set_user_data_length(stream, copy.size());
        opj_stream_set_read_function(stream, Read);
        opj_stream_set_skip_function(stream, Skip);
        opj_stream_set_seek_function(stream, Seek);
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_J2K);
        opj_dparameters_t setup;
        opj_set_default_decoder_parameters(&setup);
        opj_setup_decoder(codec, &setup);
        opj_image_t* image = nullptr;
        if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image)) opj_end_decompress(codec, stream);
        benchmark::DoNotOptimize(image);
        opj_image_destroy(image);
        opj_destroy_codec(codec);
        opj_stream_destroy(stream);
    }
}

// A 6000 x 4000 RGB picture of one tile, lossy at a tenth, as a camera's
// would be: read whole (as the reader does below IEJ2000WholeSamples), and
// in bands across its tile (as it does above), the cost of bounding the
// memory of a large tile.
const std::vector<uint8_t>& BigPicture() {
    static const std::vector<uint8_t> bytes = [] {
        constexpr int32_t w = 6000, h = 4000;
        TIEBitmap bitmap(w, h, ie24RGB);
        uint32_t noise = 12345;
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = bitmap.GetScanline(y);
            for (int32_t x = 0; x < 3 * w; ++x) {
                noise = noise * 1103515245u + 12345u;
                row[x] = static_cast<uint8_t>((x / 3 * (1 + x % 3) / 24 + y / 16 + ((x / 3) ^ y) % 23 + (noise >> 28)) & 0xFF);
            }
        }
        TMemoryStream stream;
        TIOParamsVals params;
        params.J2000Rate = 0.1;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        // One tile, as the writer made it before it tiled large pictures.
        const int64_t whole = IEJ2000WriteWholeSamples;
        IEJ2000WriteWholeSamples = INT64_MAX;
        IEWriteJ2000Stream(stream, bitmap, params, 1, progress);
        IEJ2000WriteWholeSamples = whole;
        return stream.TakeBytes();
    }();
    return bytes;
}

// The 82-byte code stream of one 16000 x 16000 grey tile that fuzzing
// found (fuzz/imaging_jpeg2000/slow/one-huge-grey-tile.j2k).
const std::vector<uint8_t>& HugeGreyTile() {
    static const std::vector<uint8_t> bytes = {
        0xff, 0x4f, 0xff, 0x51, 0x00, 0x29, 0x00, 0x00, 0x00, 0x00, 0x3e, 0x80, 0x00, 0x00, 0x3e, 0x80, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3e, 0x80, 0x00, 0x00, 0x3e, 0x80, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x01, 0xff, 0x52, 0x00, 0x0c, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x04, 0x04, 0x00, 0x01, 0xff, 0x5c, 0x00, 0x04, 0x40, 0x40, 0xff, 0x90, 0x00,
        0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0f, 0x00, 0x01, 0xff, 0x93, 0x00, 0xff, 0xd9};
    return bytes;
}

// The 4096 x 4080 grey gradient written in square tiles of side.
std::vector<uint8_t> GreyInTiles(int32_t side) {
    TIEBitmap bitmap(4096, 4080, ie8g);
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) row[x] = static_cast<uint8_t>(255 - (x + y) * 180 / 8176);
    }
    const int32_t tileSide = IEJ2000WriteTileSide;
    const int64_t wholeSamples = IEJ2000WriteWholeSamples;
    IEJ2000WriteTileSide = side;
    IEJ2000WriteWholeSamples = 0;
    TMemoryStream stream;
    TIOParamsVals params;
    params.J2000ColorSpace = 0;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    IEWriteJ2000Stream(stream, bitmap, params, 1, progress);
    IEJ2000WriteTileSide = tileSide;
    IEJ2000WriteWholeSamples = wholeSamples;
    return stream.TakeBytes();
}

// One read of the bytes into a bitmap, timed by the caller.
void ReadOnce(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream{std::vector<uint8_t>(bytes)};
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    std::string failure;
    IEReadJ2000Stream(stream, bitmap, params, false, progress, &failure);
    if (abort) state.SkipWithError(failure.c_str());
    benchmark::DoNotOptimize(bitmap.GetScanline(0));
}

// range(0): 0 tiles of 16, 1 tiles of 1024; range(1): 1 a band of tile rows
// at a time, 0 every tile at once.
void BM_J2000ManyTiles(benchmark::State& state) {
    static const std::vector<uint8_t> many = GreyInTiles(16), few = GreyInTiles(1024);
    const std::vector<uint8_t>& bytes = state.range(0) == 0 ? many : few;
    const int64_t atOnce = IEJ2000TilesAtOnce;
    if (state.range(1) == 0) IEJ2000TilesAtOnce = INT64_MAX;
    int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const TPeakMemory memory;
        state.ResumeTiming();
        ReadOnce(state, bytes);
        peak = std::max(peak, memory.Bytes());
    }
    IEJ2000TilesAtOnce = atOnce;
    state.counters["peak MB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["file KB"] = static_cast<double>(bytes.size()) / 1024;
}

// range(0): 0 the big picture, 1 the huge grey tile; range(1): 1 whole,
// 0 in bands across the tile.
void BM_J2000LargeTile(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = state.range(0) == 0 ? BigPicture() : HugeGreyTile();
    const int64_t whole = IEJ2000WholeSamples;
    IEJ2000WholeSamples = state.range(1) ? INT64_MAX : 0;
    for (auto _ : state) ReadOnce(state, bytes);
    IEJ2000WholeSamples = whole;
}

// Large pictures to write: 0 the 16000 x 16000 grey picture of the huge
// tile as read (every sample 128), 1 a 6000 x 4000 RGB picture as a
// camera's (BigPicture's pixels), 2 the same written lossy at a tenth.
TIEBitmap& LargePicture(int which) {
    static TIEBitmap grey, colour;
    if (which == 0) {
        if (grey.IsEmpty()) {
            grey.Allocate(16000, 16000, ie8g);
            grey.Fill(128);
        }
        return grey;
    }
    if (colour.IsEmpty()) {
        TMemoryStream stream{std::vector<uint8_t>(BigPicture())};
        TIOParamsVals params;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        IEReadJ2000Stream(stream, colour, params, false, progress);
    }
    return colour;
}
double LargeRate(int which) { return which == 2 ? 0.1 : 1.0; }

// range(0): the picture; range(1): the encoder's threads (0: one a core).
void BM_J2000WriteLarge(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    TIEBitmap& bitmap = LargePicture(which);
    const int threads = IEJ2000WriteThreads;
    IEJ2000WriteThreads = static_cast<int>(state.range(1));
    for (auto _ : state) {
        TMemoryStream stream;
        TIOParamsVals params;
        params.J2000ColorSpace = bitmap.GetPixelFormat() == ie8g ? 0 : 1;
        params.J2000Rate = LargeRate(which);
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        std::string failure;
        IEWriteJ2000Stream(stream, bitmap, params, 1, progress, &failure);
        if (abort) state.SkipWithError(failure.c_str());
        state.counters["bytes"] = static_cast<double>(stream.Bytes().size());
    }
    IEJ2000WriteThreads = threads;
}

OPJ_SIZE_T Collect(void* source, OPJ_SIZE_T count, void* user) {
    auto& bytes = *static_cast<std::vector<uint8_t>*>(user);
    bytes.insert(bytes.end(), static_cast<uint8_t*>(source), static_cast<uint8_t*>(source) + count);
    return count;
}

// The same pixels straight through OpenJPEG's API as its own tools code
// them: the component planes made before the timing, the whole picture one
// tile, one thread, the writer's rate and layers.
void BM_OpenJPEGEncodeLarge(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    TIEBitmap& bitmap = LargePicture(which);
    const bool grey = bitmap.GetPixelFormat() == ie8g;
    const OPJ_UINT32 count = grey ? 1 : 3;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    opj_image_cmptparm_t parts[3] = {};
    for (OPJ_UINT32 c = 0; c < count; ++c) {
        parts[c].dx = parts[c].dy = 1;
        parts[c].w = static_cast<OPJ_UINT32>(width);
        parts[c].h = static_cast<OPJ_UINT32>(height);
        parts[c].prec = 8;
    }
    std::vector<std::vector<OPJ_INT32>> planes(count, std::vector<OPJ_INT32>(static_cast<size_t>(width) * height));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int32_t x = 0; x < width; ++x) {
            if (grey) planes[0][at + x] = row[x];
            else planes[0][at + x] = row[3 * x + 2], planes[1][at + x] = row[3 * x + 1], planes[2][at + x] = row[3 * x];
        }
    }
    for (auto _ : state) {
        // The encoder takes the planes over: a fresh image each time.
        state.PauseTiming();
        std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image(
            opj_image_create(count, parts, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB), opj_image_destroy);
        image->x1 = static_cast<OPJ_UINT32>(width);
        image->y1 = static_cast<OPJ_UINT32>(height);
        for (OPJ_UINT32 c = 0; c < count; ++c)
            std::memcpy(image->comps[c].data, planes[c].data(), planes[c].size() * sizeof(OPJ_INT32));
        state.ResumeTiming();
        std::vector<uint8_t> bytes;
        opj_cparameters_t setup;
        opj_set_default_encoder_parameters(&setup);
        setup.tcp_numlayers = 1;
        setup.cp_disto_alloc = 1;
        setup.tcp_rates[0] = LargeRate(which) < 1 ? static_cast<float>(1 / LargeRate(which)) : 0;
        setup.irreversible = LargeRate(which) < 1 ? 1 : 0;
        setup.tcp_mct = grey ? 0 : 1;
        opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
        opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
        opj_stream_set_user_data(stream, &bytes, nullptr);
        opj_stream_set_write_function(stream, Collect);
        const bool done = opj_setup_encoder(codec, &setup, image.get()) && opj_start_compress(codec, image.get(), stream) &&
                          opj_encode(codec, stream) && opj_end_compress(codec, stream);
        opj_stream_destroy(stream);
        opj_destroy_codec(codec);
        if (!done) state.SkipWithError("OpenJPEG failed");
        state.counters["bytes"] = static_cast<double>(bytes.size());
    }
}

}  // namespace

BENCHMARK(BM_J2000LargeTile)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Args({1, 0})->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_J2000WriteLarge)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Unit(benchmark::kSecond)
    ->Iterations(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_OpenJPEGEncodeLarge)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_J2000Read)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_J2000ManyTiles)->Args({0, 1})->Args({0, 0})->Args({1, 1})->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(BM_OpenJPEGDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    File(0);
    // The large writes' names end so (two iterations, process CPU time, real time).
    constexpr const char* kTimed = "/iterations:2/process_time/real_time";
    std::vector<std::pair<std::string, std::string>> pairs({{"BM_J2000Read/0", "BM_OpenJPEGDecode/0"},
                             {"BM_J2000Read/1", "BM_OpenJPEGDecode/1"},
                             {"BM_J2000LargeTile/0/0/iterations:2", "BM_J2000LargeTile/0/1/iterations:2"},
                             {"BM_J2000LargeTile/1/0/iterations:2", "BM_J2000LargeTile/1/1/iterations:2"},
                             {"BM_J2000ManyTiles/0/1/iterations:2", "BM_J2000ManyTiles/1/1/iterations:2"},
                             {"BM_J2000ManyTiles/0/0/iterations:2", "BM_J2000ManyTiles/1/1/iterations:2"}});
    for (const char* picture : {"0", "1", "2"})
        for (const char* threads : {"1", "0"})
            pairs.push_back({std::string("BM_J2000WriteLarge/") + picture + "/" + threads + kTimed,
                             std::string("BM_OpenJPEGEncodeLarge/") + picture + kTimed});
    TRatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
