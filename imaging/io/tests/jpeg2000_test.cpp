// JPEG 2000 against OpenJPEG's own tools and ImageMagick: files made by
// opj_compress (lossless and lossy, grey, RGB, alpha, tiled, few and many
// resolution levels, 12 bits) decode to the source or to opj_decompress's
// pixels, ours decode in opj_decompress and ImageMagick, and the
// component's wrappers keep their bookkeeping.
#include <malloc.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_jpeg2000.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/codepage.h"
#include "platform/testing/peak_memory.h"
#include "platform/work_budget.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 96, kHeight = 64;

// A picture as the netpbm tools keep it: rows top first, samples
// interleaved, one or two bytes each.
struct TPicture {
    int width = 0, height = 0, channels = 0, maxValue = 255;
    std::vector<int> samples;
    int At(int x, int y, int c) const { return samples[(static_cast<size_t>(y) * width + x) * channels + c]; }
};

TPicture Pattern(int channels, int maxValue = 255) {
    TPicture p{kWidth, kHeight, channels, maxValue, {}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                int v = c == 0 ? x * 7 + y * 3 : c == 1 ? (x * y) ^ (x * 5) : c == 2 ? 255 - x * 2 + y : x * 255 / (kWidth - 1);
                if (c == 3 && y < 8) v = 255;  // rows fully opaque, others not
                p.samples.push_back(maxValue > 255 ? (v * 16 + y) & maxValue : v & 255);
            }
    return p;
}

void WritePNM(const fs::path& path, const TPicture& p) {
    std::ostringstream out;
    if (p.channels == 4) {
        out << "P7\nWIDTH " << p.width << "\nHEIGHT " << p.height << "\nDEPTH 4\nMAXVAL " << p.maxValue
            << "\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    } else {
        out << (p.channels == 1 ? "P5" : "P6") << "\n" << p.width << " " << p.height << "\n" << p.maxValue << "\n";
    }
    for (int v : p.samples) {
        if (p.maxValue > 255) out.put(static_cast<char>(v >> 8));
        out.put(static_cast<char>(v & 255));
    }
    const std::string bytes = out.str();
    WriteBytes(path, bytes.data(), bytes.size());
}

// P5, P6 and P7 files as opj_decompress and ImageMagick write them.
TPicture ReadPNM(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    TPicture p;
    size_t at = 0;
    auto token = [&]() {
        std::string word;
        for (;;) {
            while (at < bytes.size() && std::isspace(bytes[at])) ++at;
            if (at < bytes.size() && bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
                continue;
            }
            break;
        }
        while (at < bytes.size() && !std::isspace(bytes[at])) word += static_cast<char>(bytes[at++]);
        return word;
    };
    const std::string magic = token();
    if (magic == "P7") {
        for (std::string key = token(); key != "ENDHDR" && !key.empty(); key = token()) {
            if (key == "WIDTH") p.width = std::stoi(token());
            else if (key == "HEIGHT") p.height = std::stoi(token());
            else if (key == "DEPTH") p.channels = std::stoi(token());
            else if (key == "MAXVAL") p.maxValue = std::stoi(token());
            else if (key == "TUPLTYPE") token();
        }
    } else if (magic == "P5" || magic == "P6") {
        p.channels = magic == "P5" ? 1 : 3;
        p.width = std::stoi(token());
        p.height = std::stoi(token());
        p.maxValue = std::stoi(token());
    } else {
        ADD_FAILURE() << path << " is not a PNM file";
        return p;
    }
    ++at;  // the one blank after the header
    const size_t count = static_cast<size_t>(p.width) * p.height * p.channels;
    const int size = p.maxValue > 255 ? 2 : 1;
    for (size_t i = 0; i < count && at + size <= bytes.size(); ++i, at += size)
        p.samples.push_back(size == 2 ? bytes[at] << 8 | bytes[at + 1] : bytes[at]);
    EXPECT_EQ(p.samples.size(), count) << path;
    return p;
}

// The bitmap's colour (and alpha, when the picture has four channels) as a
// picture of 8-bit samples.
TPicture FromBitmap(TIEBitmap& bitmap, int channels) {
    TPicture p{bitmap.GetWidth(), bitmap.GetHeight(), channels, 255, {}};
    TIEBitmap* alpha = channels == 4 && bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int x = 0; x < p.width; ++x) {
            if (channels == 1) {
                p.samples.push_back(bitmap.GetPixelFormat() == ie8g ? row[x] : row[3 * x]);
                continue;
            }
            p.samples.push_back(row[3 * x + 2]);
            p.samples.push_back(row[3 * x + 1]);
            p.samples.push_back(row[3 * x]);
            if (channels == 4) p.samples.push_back(alpha ? alpha->GetScanline(y)[x] : 255);
        }
    }
    return p;
}

// The largest difference of any sample, each brought to its nearest 8-bit
// level.
int MaxDifference(const TPicture& a, const TPicture& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.channels, b.channels);
    if (a.samples.size() != b.samples.size()) return 256;
    auto top8 = [](const TPicture& p, int v) {
        return p.maxValue > 255 ? static_cast<int>(IEScaleToByte(static_cast<uint64_t>(v), static_cast<uint64_t>(p.maxValue)))
                                : v;
    };
    int worst = 0;
    for (size_t i = 0; i < a.samples.size(); ++i)
        worst = std::max(worst, std::abs(top8(a, a.samples[i]) - top8(b, b.samples[i])));
    return worst;
}

TPicture To8Bit(const TPicture& p, int bits) {
    TPicture q = p;
    q.maxValue = 255;
    for (int& v : q.samples) v = IEScaleToByte(static_cast<uint64_t>(v), (uint64_t{1} << bits) - 1);
    return q;
}

void LoadInto(TIEBitmap& bitmap, TIOParamsVals& params, const fs::path& path, bool* aborted, std::string* failure,
              bool previewOnly = false) {
    TMemoryStream stream(ReadBytes(path));
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    IEReadJ2000Stream(stream, bitmap, params, previewOnly, progress, failure);
    *aborted = abort;
}

// The file through our decoder; false with the reason when it fails.
bool Decoded(const fs::path& file, TIEBitmap& bitmap, TIOParamsVals& params, std::string& failure) {
    bool aborted = true;
    LoadInto(bitmap, params, file, &aborted, &failure);
    return !aborted;
}

// Bands of about this many samples, across a tile too, while in scope.
class TBands {
public:
    explicit TBands(int64_t samples) {
        IEJ2000BandSamples = samples;
        IEJ2000WholeSamples = 0;
    }
    ~TBands() {
        IEJ2000BandSamples = band_;
        IEJ2000WholeSamples = whole_;
    }
    TBands(const TBands&) = delete;
    TBands& operator=(const TBands&) = delete;

private:
    int64_t band_ = IEJ2000BandSamples, whole_ = IEJ2000WholeSamples;
};

// At most this many tiles handed to OpenJPEG at once while in scope.
class TTilesAtOnce {
public:
    explicit TTilesAtOnce(int64_t tiles) { IEJ2000TilesAtOnce = tiles; }
    ~TTilesAtOnce() { IEJ2000TilesAtOnce = kept_; }
    TTilesAtOnce(const TTilesAtOnce&) = delete;
    TTilesAtOnce& operator=(const TTilesAtOnce&) = delete;

private:
    int64_t kept_ = IEJ2000TilesAtOnce;
};

class J2000ToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = FixtureFolder("j2k/" + std::to_string(::getpid()));
        WritePNM(folder_ / "rgb.ppm", Pattern(3));
        WritePNM(folder_ / "gray.pgm", Pattern(1));
        WritePNM(folder_ / "gray12.pgm", Pattern(1, 4095));
        WritePNM(folder_ / "rgba.pam", Pattern(4));
        if (HaveTool("convert")) RunCommand("convert " + (folder_ / "rgba.pam").string() + " png32:" + (folder_ / "rgba.png").string());
    }
    static fs::path folder_;
};
fs::path J2000ToolsTest::folder_;

}  // namespace

TEST_F(J2000ToolsTest, OpjCompressFilesDecodeToTheSourceOrTheReferenceDecoder) {
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    REQUIRE_TOOL("convert");
    struct TCase {
        const char* name;
        const char* source;
        int channels;
        const char* options;
        bool lossless;
        int bits;
    };
    const TCase cases[] = {
        {"rgb.jp2", "rgb.ppm", 3, "", true, 8},
        {"rgb.j2k", "rgb.ppm", 3, "", true, 8},
        {"gray.jp2", "gray.pgm", 1, "", true, 8},
        {"gray.j2k", "gray.pgm", 1, "", true, 8},
        {"rgba.jp2", "rgba.png", 4, "", true, 8},
        {"rgba.j2k", "rgba.png", 4, "", true, 8},
        {"tiled.jp2", "rgb.ppm", 3, "-t 32,32", true, 8},
        {"levels1.j2k", "rgb.ppm", 3, "-n 1", true, 8},
        {"levels6.jp2", "gray.pgm", 1, "-n 6 -p RPCL", true, 8},
        {"gray12.j2k", "gray12.pgm", 1, "", true, 12},
        {"lossy.jp2", "rgb.ppm", 3, "-r 20", false, 8},
        {"lossy.j2k", "gray.pgm", 1, "-r 8", false, 8},
        {"lossy_tiled.jp2", "rgb.ppm", 3, "-r 30 -t 48,32 -n 3", false, 8},
        {"lossy_rgba.jp2", "rgba.png", 4, "-I -r 10", false, 8},
        {"tiled_rgba.jp2", "rgba.png", 4, "-t 32,24 -n 4", true, 8},
        {"tiled_gray.jp2", "gray.pgm", 1, "-t 32,24 -n 4", true, 8},
        {"tile_parts.j2k", "rgb.ppm", 3, "-t 32,32 -TP R", true, 8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder_ / c.name;
        int status = 0;
        RunCommand("opj_compress -i " + (folder_ / c.source).string() + " -o " + file.string() + " " + c.options +
                       " >/dev/null 2>&1",
                   &status);
        ASSERT_EQ(status, 0);
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::string failure;
        ASSERT_TRUE(Decoded(file, bitmap, params, failure)) << failure;
        EXPECT_EQ(params.Width, kWidth);
        EXPECT_EQ(params.Height, kHeight);
        EXPECT_EQ(params.BitsPerSample, c.bits);
        EXPECT_EQ(params.SamplesPerPixel, c.channels == 1 ? 1 : 3);
        EXPECT_EQ(params.DpiX, IELibraryDefaultDPI[0]);
        // Grey stays grey, a byte a pixel.
        EXPECT_EQ(bitmap.GetPixelFormat(), c.channels == 1 ? ie8g : ie24RGB);
        const TPicture ours = FromBitmap(bitmap, c.channels);
        // Decoded in bands, each by a codec of its own, as a large picture
        // is: a row of tiles at a time (the tiled files), or across the one
        // tile (the others): the same pixels.
        {
            const TBands small(kWidth * 5 * 3);
            TIEBitmap banded;
            TIOParamsVals bandedParams;
            ASSERT_TRUE(Decoded(file, banded, bandedParams, failure)) << failure;
            EXPECT_EQ(banded.GetPixelFormat(), bitmap.GetPixelFormat());
            const TPicture bands = FromBitmap(banded, c.channels);
            EXPECT_EQ(bands.samples, ours.samples);
        }
        // A tile row at a time, each handed over as a code stream (in a JP2
        // file) of its own, as a code stream of many tiles is.
        {
            const TTilesAtOnce one(1);
            TIEBitmap rows;
            TIOParamsVals rowsParams;
            ASSERT_TRUE(Decoded(file, rows, rowsParams, failure)) << failure;
            EXPECT_EQ(rows.GetPixelFormat(), bitmap.GetPixelFormat());
            EXPECT_EQ(rows.GetHasAlphaChannel(), bitmap.GetHasAlphaChannel());
            EXPECT_EQ(FromBitmap(rows, c.channels).samples, ours.samples);
        }
        // opj_compress takes colour under transparent pixels as it likes, so
        // pictures with alpha are judged by the reference decoder alone.
        if (c.lossless && c.channels != 4) {
            const TPicture source = Pattern(c.channels, c.bits == 12 ? 4095 : 255);
            EXPECT_EQ(MaxDifference(ours, c.bits == 12 ? To8Bit(source, 12) : source), 0);
        }
        const fs::path reference = folder_ / (std::string(c.name) + (c.channels == 1 ? ".pgm" : c.channels == 3 ? ".ppm" : ".pnm"));
        RunCommand("opj_decompress -i " + file.string() + " -o " + reference.string() + " >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0);
        EXPECT_LE(MaxDifference(ours, ReadPNM(reference)), c.lossless ? 0 : 1);
    }
}

// Samples of fewer than 8 bits, signed or not, span the whole range as
// opj_decompress's levels scaled to 255 do: 4-bit 15 is 255, not 240.
TEST_F(J2000ToolsTest, FewBitsStretchToTheFullRange) {
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    for (const char sign : {'s', 'u'}) {
        SCOPED_TRACE(sign);
        const std::string name = std::string("four_") + sign;
        std::vector<uint8_t> raw;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) raw.push_back(static_cast<uint8_t>((x + y) % 16 - (sign == 's' ? 8 : 0)));
        WriteBytes(folder_ / (name + ".raw"), raw.data(), raw.size());
        const fs::path file = folder_ / (name + ".j2k"), reference = folder_ / (name + ".pgm");
        RunChecked("opj_compress -i " + (folder_ / (name + ".raw")).string() + " -o " + file.string() + " -F " +
                   std::to_string(kWidth) + "," + std::to_string(kHeight) + ",1,4," + sign);
        RunChecked("opj_decompress -i " + file.string() + " -o " + reference.string());
        TPicture expected = ReadPNM(reference);
        ASSERT_EQ(expected.maxValue, 15);
        for (int& v : expected.samples) v = v * 255 / 15;
        expected.maxValue = 255;
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::string failure;
        ASSERT_TRUE(Decoded(file, bitmap, params, failure)) << failure;
        EXPECT_EQ(MaxDifference(FromBitmap(bitmap, 1), expected), 0);
    }
}

TEST_F(J2000ToolsTest, OurFilesDecodeInOpjDecompressAndImageMagick) {
    REQUIRE_TOOL("opj_decompress");
    REQUIRE_TOOL("convert");
    struct TCase {
        const char* name;
        int channels;  // 4: RGB with a translucent alpha channel
        uint8_t colourSpace;
        double rate;
        uint8_t progression;
    };
    const TCase cases[] = {
        {"ours_rgb.jp2", 3, 1, 1.0, 0}, {"ours_rgb.j2k", 3, 2, 1.0, 1},   {"ours_gray.jp2", 1, 0, 1.0, 0},
        {"ours_rgba.jp2", 4, 1, 1.0, 2}, {"ours_lossy.jp2", 3, 1, 0.1, 0}, {"ours_lossy.j2k", 1, 0, 0.2, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TPicture source = Pattern(c.channels);
        TIEBitmap bitmap;
        ASSERT_TRUE(bitmap.Allocate(kWidth, kHeight, ie24RGB));
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = bitmap.GetScanline(y);
            for (int x = 0; x < kWidth; ++x) {
                row[3 * x + 2] = static_cast<uint8_t>(source.At(x, y, 0));
                row[3 * x + 1] = static_cast<uint8_t>(source.At(x, y, c.channels == 1 ? 0 : 1));
                row[3 * x] = static_cast<uint8_t>(source.At(x, y, c.channels == 1 ? 0 : 2));
                if (c.channels == 4) bitmap.GetAlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(source.At(x, y, 3));
            }
        }
        TIOParamsVals params;
        params.J2000ColorSpace = c.colourSpace;
        params.J2000Rate = c.rate;
        params.J2000Progression = c.progression;
        TMemoryStream encoded;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        std::string failure;
        const bool jp2 = std::string(c.name).ends_with(".jp2");
        IEWriteJ2000Stream(encoded, bitmap, params, jp2 ? 0 : 1, progress, &failure);
        ASSERT_FALSE(abort) << failure;
        const fs::path file = folder_ / c.name;
        WriteBytes(file, encoded.Memory(), encoded.Bytes().size());
        const std::string ext = c.channels == 1 ? ".pgm" : c.channels == 3 ? ".ppm" : ".pnm";
        int status = 0;
        RunCommand("opj_decompress -i " + file.string() + " -o " + file.string() + ext + " >/dev/null 2>&1", &status);
        ASSERT_EQ(status, 0);
        const TPicture reference = ReadPNM(file.string() + ext);
        // A grey image comes out with the library's weighting of R, G, B,
        // which are equal here.
        if (c.rate >= 1) {
            EXPECT_EQ(MaxDifference(reference, source), 0);
        }
        const std::string magick = file.string() + ".magick" + (c.channels == 4 ? ".pam" : ext);
        RunCommand("convert " + file.string() + " " + magick + " 2>&1", &status);
        ASSERT_EQ(status, 0);
        const TPicture viewed = ReadPNM(magick);
        EXPECT_LE(MaxDifference(viewed, reference), 1);
        // And back through our reader.
        TIEBitmap again;
        TIOParamsVals read;
        bool aborted = true;
        LoadInto(again, read, file, &aborted, &failure);
        ASSERT_FALSE(aborted) << failure;
        EXPECT_LE(MaxDifference(FromBitmap(again, c.channels), reference), 0);
    }
}

// A JP2 file whose one component indexes a palette of eight colours (its
// pclr and cmap boxes written around a code stream of opj_compress's, two
// rows of tiles, by a few lines of script): the indices read as the
// palette's colours, which are the pixels opj_decompress gives, and so a
// row of tiles at a time too.
TEST(J2000Codec, PaletteIndicesReadAsTheirColours) {
    const uint8_t palette[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                   {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};
    const fs::path file = fs::path(TW_FUZZ_INPUT_DIR) / "imaging_jpeg2000" / "palette-indices.jp2";
    for (const int64_t band : {IEJ2000BandSamples, int64_t{8 * 2 * 3}}) {
        SCOPED_TRACE(band);
        const int64_t kept = IEJ2000BandSamples;
        IEJ2000BandSamples = band;
        TIEBitmap bitmap;
        TIOParamsVals params;
        std::string failure;
        const bool decoded = Decoded(file, bitmap, params, failure);
        IEJ2000BandSamples = kept;
        ASSERT_TRUE(decoded) << failure;
        ASSERT_EQ(bitmap.GetWidth(), 8);
        ASSERT_EQ(bitmap.GetHeight(), 6);
        EXPECT_EQ(bitmap.GetPixelFormat(), ie24RGB);
        EXPECT_EQ(params.SamplesPerPixel, 3);
        EXPECT_EQ(params.BitsPerSample, 8);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const uint8_t* colour = palette[(x / 2 + y / 3 * 4) % 8];
                const uint8_t* p = bitmap.GetScanline(y) + 3 * x;
                EXPECT_EQ((std::array<int, 3>{p[2], p[1], p[0]}), (std::array<int, 3>{colour[0], colour[1], colour[2]}))
                    << x << "," << y;
            }
    }
    // The header alone gives the palette's colours too.
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = true;
    LoadInto(bitmap, params, file, &aborted, nullptr, true);
    EXPECT_FALSE(aborted);
    EXPECT_EQ(params.SamplesPerPixel, 3);
}

TEST(J2000Codec, SignaturesAndOptions) {
    const uint8_t jp2[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    const uint8_t j2k[4] = {0xFF, 0x4F, 0xFF, 0x51};
    const uint8_t jpeg[4] = {0xFF, 0xD8, 0xFF, 0xE0};
    TMemoryStream a(std::vector<uint8_t>(jp2, jp2 + 12)), b(std::vector<uint8_t>(j2k, j2k + 4)),
        c(std::vector<uint8_t>(jpeg, jpeg + 4));
    EXPECT_TRUE(IEIsJP2Stream(a));
    EXPECT_FALSE(IEIsJ2KStream(a));
    EXPECT_TRUE(IEIsJ2KStream(b));
    EXPECT_FALSE(IEIsJP2Stream(b));
    EXPECT_FALSE(IEIsJP2Stream(c));
    EXPECT_FALSE(IEIsJ2KStream(c));
    EXPECT_EQ(a.GetPosition(), 0);

    TIOParamsVals params;
    params.J2000Rate = 0.5;
    params.J2000Progression = 0;
    EXPECT_EQ(IEJ2000Options(params), "rate=0.5 prg=lrcp");
    params.J2000Progression = 1;
    EXPECT_EQ(IEJ2000Options(params), "rate=0.5 prg=rlcp");
    params.J2000Progression = 2;
    EXPECT_EQ(IEJ2000Options(params), "rate=0.5");
}

TEST(J2000Codec, BilevelImagesStayOneBitGrey) {
    TIEBitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(40, 33, ie1g));
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 5; ++x) bitmap.GetScanline(y)[x] = static_cast<uint8_t>((x * 37 + y * 11) ^ 0x5A);
    TIOParamsVals params;
    TMemoryStream encoded;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    IEWriteJ2000Stream(encoded, bitmap, params, 1, progress);
    ASSERT_FALSE(abort);
    EXPECT_EQ(params.BitsPerSample, 1);
    EXPECT_EQ(params.J2000ColorSpace, 0);
    encoded.SetPosition(0);
    TIEBitmap back;
    TIOParamsVals read;
    IEReadJ2000Stream(encoded, back, read, false, progress);
    ASSERT_FALSE(abort);
    EXPECT_EQ(back.GetPixelFormat(), ie1g);
    EXPECT_EQ(read.BitsPerSample, 1);
    EXPECT_EQ(read.SamplesPerPixel, 1);
    for (int y = 0; y < 33; ++y) EXPECT_EQ(std::memcmp(back.GetScanline(y), bitmap.GetScanline(y), 5), 0) << y;
}

TEST(J2000Codec, DamagedDataAbortsAndLeavesTheBitmap) {
    TIEBitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(8, 8, ie24RGB));
    TIEBitmap source;
    ASSERT_TRUE(source.Allocate(64, 64, ie24RGB));
    TIOParamsVals params;
    TMemoryStream encoded;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    IEWriteJ2000Stream(encoded, source, params, 0, progress);
    ASSERT_FALSE(abort);
    const std::vector<uint8_t>& whole = encoded.Bytes();
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    std::vector<uint8_t> header(whole.begin(), whole.begin() + 40);
    // Sizes refused before OpenJPEG reads the header (which makes every
    // tile's parameters first): 52,430 tiles declared by a code stream of
    // 212 bytes that fuzzing found taking a minute, and a JP2 file whose code
    // stream claims 2^31 - 1 pixels square; and sizes near 2^32 whose
    // product overflowed the check itself (found by fuzzing too).
    const std::vector<uint8_t> tiles = ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_jpeg2000/many-tiles.j2k");
    const std::vector<uint8_t> overflowing =
        ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_jpeg2000/sizes-whose-product-overflows.j2k");
    // A JP2 file of 5 KB whose one component of 16000 x 16000 indexes a
    // palette of three columns: decoded, three times the samples the
    // header's one component gave (fuzzing's write-back found its read
    // taking over 30 s and 1.3 GB).
    const std::vector<uint8_t> palette =
        ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_jpeg2000/huge-palette-picture.jp2");
    std::vector<uint8_t> huge = whole;
    const auto box = std::search(huge.begin(), huge.end(), std::begin("jp2c"), std::end("jp2c") - 1);
    ASSERT_NE(box, huge.end());
    const size_t siz = static_cast<size_t>(box - huge.begin()) + 4 + 4;  // past the type, SOC and SIZ markers
    ASSERT_EQ(huge[siz - 2], 0xFF);
    ASSERT_EQ(huge[siz - 1], 0x51);
    for (size_t at : {siz + 4, siz + 8}) huge[at] = 0x7F, huge[at + 1] = huge[at + 2] = huge[at + 3] = 0xFF;
    const struct TRefused {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    } cases[] = {{"cut in half", cut, ""},
                 {"header only", header, ""},
                 {"signature only", {0xFF, 0x4F, 0xFF, 0x51}, ""},
                 {"not JPEG 2000", {'B', 'M', 0, 0, 0, 0}, "no JPEG 2000 signature"},
                 {"many tiles", tiles, "the header declares 52430 tiles, more than the 212 bytes of the file hold"},
                 {"huge", huge, "the picture is too large (2147483647 x 2147483647)"},
                 {"sizes whose product overflows", overflowing, "the picture is too large (4294913816 x 3556769805)"},
                 {"palette past the limit", palette, "the picture is too large (16000 x 16000)"}};
    for (const TRefused& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(c.bytes);
        abort = false;
        std::string failure;
        IEReadJ2000Stream(stream, bitmap, params, false, progress, &failure);
        EXPECT_TRUE(abort);
        EXPECT_FALSE(failure.empty());
        if (*c.says) EXPECT_EQ(failure, c.says);
        EXPECT_EQ(bitmap.GetWidth(), 8);
    }
}

TEST_F(J2000ToolsTest, WrappersKeepFileNameTypeAndResolution) {
    REQUIRE_TOOL("opj_compress");
    IEInitIOUnit();
    const fs::path jp2 = folder_ / "wrapped.jp2", j2k = folder_ / "wrapped.j2k";
    int status = 0;
    RunCommand("opj_compress -i " + (folder_ / "rgb.ppm").string() + " -o " + j2k.string() + " >/dev/null 2>&1", &status);
    ASSERT_EQ(status, 0);

    TVidurErIO io;
    io.LoadFromFile(j2k.string());  // by extension
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.ImageParams.FileType, 14);
    EXPECT_EQ(io.ImageParams.FileName, Utf8ToWide(j2k.string()));
    EXPECT_EQ(io.ImageParams.DpiX, IELibraryDefaultDPI[0]);
    EXPECT_EQ(io.Bitmap()->GetWidth(), kWidth);

    io.Bitmap()->ConvertToPixelFormat(ie8g);
    io.SaveToFile(jp2.string());  // saving converts the image in place
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(io.ImageParams.FileType, 13);
    EXPECT_EQ(IEFindFileFormat(jp2.string(), false), 13);

    // A stream save leaves the name and type; a stream load by content
    // clears the name.
    TMemoryStream stream;
    io.SaveToStream(stream, 14);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.ImageParams.FileType, 13);
    EXPECT_EQ(io.ImageParams.FileName, Utf8ToWide(jp2.string()));
    stream.SetPosition(0);
    TVidurErIO other;
    other.LoadFromStream(stream);
    ASSERT_FALSE(other.AbortFlag) << other.LastError();
    EXPECT_EQ(other.ImageParams.FileType, 14);
    EXPECT_TRUE(other.ImageParams.FileName.empty());
    EXPECT_EQ(other.Bitmap()->GetWidth(), kWidth);

    other.LoadFromFileByContent(jp2.string());
    ASSERT_FALSE(other.AbortFlag) << other.LastError();
    EXPECT_EQ(other.ImageParams.FileType, 13);

    // A damaged file: abort flag and a message, the name still recorded.
    std::vector<uint8_t> bytes = ReadBytes(jp2);
    bytes.resize(bytes.size() / 3);
    const fs::path damaged = folder_ / "damaged.jp2";
    WriteBytes(damaged, bytes.data(), bytes.size());
    other.LoadFromFileJP2(damaged.string());
    EXPECT_TRUE(other.AbortFlag);
    EXPECT_NE(other.LastError().find("JPEG2000"), std::string::npos) << other.LastError();
    EXPECT_EQ(other.ImageParams.FileType, 13);
}

namespace {

// OpenJPEG's output into bytes that it may go back over.
struct TOutput {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};
OPJ_SIZE_T CollectBytes(void* source, OPJ_SIZE_T count, void* user) {
    auto& out = *static_cast<TOutput*>(user);
    if (out.at + count > out.bytes.size()) out.bytes.resize(out.at + count);
    std::memcpy(out.bytes.data() + out.at, source, count);
    out.at += count;
    return count;
}
OPJ_OFF_T SkipBytes(OPJ_OFF_T count, void* user) {
    static_cast<TOutput*>(user)->at += static_cast<size_t>(count);
    return count;
}
OPJ_BOOL SeekBytes(OPJ_OFF_T position, void* user) {
    static_cast<TOutput*>(user)->at = static_cast<size_t>(position);
    return OPJ_TRUE;
}

}  // namespace

// A JP2 file in YCbCr with chroma at half width and half height, made
// through OpenJPEG's own encoder: each chroma sample covers 2 x 2 pixels.
TEST(J2000Codec, SubsampledYCbCrLoadsAtFullSize) {
    constexpr int w = 32, h = 32;
    opj_image_cmptparm_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        parts[i].dx = parts[i].dy = i == 0 ? 1 : 2;
        parts[i].w = i == 0 ? w : w / 2;
        parts[i].h = i == 0 ? h : h / 2;
        parts[i].prec = 8;
    }
    opj_image_t* image = opj_image_create(3, parts, OPJ_CLRSPC_SYCC);
    ASSERT_NE(image, nullptr);
    image->x1 = w, image->y1 = h;
    for (int i = 0; i < w * h; ++i) image->comps[0].data[i] = 100;
    for (int i = 0; i < w * h / 4; ++i) image->comps[1].data[i] = image->comps[2].data[i] = 128;
    image->comps[2].data[3 * (w / 2) + 5] = 200;  // Cr of pixels x 10-11, y 6-7
    opj_cparameters_t setup;
    opj_set_default_encoder_parameters(&setup);
    setup.numresolution = 3;
    TOutput bytes;
    opj_codec_t* codec = opj_create_compress(OPJ_CODEC_JP2);
    opj_stream_t* stream = opj_stream_default_create(OPJ_FALSE);
    opj_stream_set_user_data(stream, &bytes, nullptr);
    opj_stream_set_write_function(stream, CollectBytes);
    opj_stream_set_skip_function(stream, SkipBytes);
    opj_stream_set_seek_function(stream, SeekBytes);
    const bool made = opj_setup_encoder(codec, &setup, image) && opj_start_compress(codec, image, stream) &&
                      opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    ASSERT_TRUE(made);

    TMemoryStream file(bytes.bytes);
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    std::string failure;
    IEReadJ2000Stream(file, bitmap, params, false, progress, &failure);
    ASSERT_FALSE(abort) << failure;
    ASSERT_EQ(bitmap.GetWidth(), w);
    ASSERT_EQ(bitmap.GetHeight(), h);
    EXPECT_EQ(params.SamplesPerPixel, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = bitmap.GetScanline(y) + 3 * x;
            const bool red = x / 2 == 5 && y / 2 == 3;
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // R = Y + round(1.402 x 72), G = Y - round(0.714 x 72).
            EXPECT_EQ(p[2], red ? 201 : 100);
            EXPECT_EQ(p[1], red ? 49 : 100);
            EXPECT_EQ(p[0], 100);
            if (::testing::Test::HasFailure()) return;
        }
}

// An 82-byte code stream of one 16000 x 16000 grey tile (fuzzing found it
// costing 1.8 GB and 45 s): through the library's load path it reads as
// grey, a byte a pixel, decoded across its one tile in bands of rows, so
// that no more than the picture and about one band are held at once, not
// OpenJPEG's 32-bit samples of the whole tile (1 GB). Its code-blocks are
// empty: every sample is the level shift's 128.
namespace {

// A legal code stream of 82 bytes: one grey tile of width x height, 8 bits,
// whose one packet is empty, so every sample decodes to 128.
std::vector<uint8_t> BlankGreyCodeStream(uint32_t width, uint32_t height) {
    std::vector<uint8_t> bytes = {
        0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0,    0,    0,    0,    0,    0,    0,    0,    0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x01, 0x07, 0x01, 0x01, 0xFF, 0x52, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
        0x04, 0x04, 0x00, 0x01, 0xFF, 0x5C, 0x00, 0x04, 0x40, 0x40, 0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x0F, 0x00, 0x01, 0xFF, 0x93, 0x00, 0xFF, 0xD9};
    // Xsiz, Ysiz, then the tile's XTsiz, YTsiz.
    for (size_t at : {size_t{8}, size_t{24}})
        for (int i = 0; i < 4; ++i) {
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(width >> (24 - 8 * i));
            bytes[at + 4 + static_cast<size_t>(i)] = static_cast<uint8_t>(height >> (24 - 8 * i));
        }
    return bytes;
}

}  // namespace

// A blank code stream of 82 bytes may declare any picture the sample limit
// allows: a load asks its work budget for OpenJPEG's 32-bit samples and
// the picture before decoding, so one its bytes cannot back is refused at
// once, naming the file, and the picture held before stays; one they back
// loads.
TEST(J2000Codec, ALoadIsRefusedBeforeDecodingWhatItsBytesCannotBack) {
    IEInitIOUnit();
    const auto folder = FixtureFolder("j2000_work_budget");
    const struct {
        uint32_t side;
        TWorkPurpose purpose;
        bool loads;
    } cases[] = {
        {2048, TWorkPurpose::Given, true},
        {4096, TWorkPurpose::Given, false},
        {4096, TWorkPurpose::Chosen, true},
        {8192, TWorkPurpose::Given, false},
        {16384, TWorkPurpose::Given, false},
        {16384, TWorkPurpose::Chosen, false},
    };
    for (const auto& c : cases) {
        const std::string file = (folder / ("blank-" + std::to_string(c.side) + ".j2k")).string();
        SCOPED_TRACE(file + (c.purpose == TWorkPurpose::Chosen ? " chosen" : " given"));
        const std::vector<uint8_t> bytes = BlankGreyCodeStream(c.side, c.side);
        ASSERT_EQ(bytes.size(), 82u);
        WriteBytes(file, bytes.data(), bytes.size());
        TIEBitmap bitmap;
        ASSERT_TRUE(bitmap.Allocate(5, 3, ie24RGB));
        TVidurErIO io;
        io.SetAttachedIEBitmap(&bitmap);
        io.LoadPurpose = c.purpose;
        int64_t used = 0;
        {
            const TPeakMemory peak;
            io.LoadFromFile(file);
            used = peak.Bytes();
        }
        if (c.loads) {
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            ASSERT_EQ(bitmap.GetWidth(), static_cast<int32_t>(c.side));
            EXPECT_EQ(bitmap.GetScanline(static_cast<int32_t>(c.side) - 1)[c.side - 1], 128);
            continue;
        }
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError().find("\"" + file + "\""), std::string::npos) << io.LastError();
        EXPECT_NE(io.LastError().find("refused"), std::string::npos) << io.LastError();
        EXPECT_EQ(bitmap.GetWidth(), 5);
        EXPECT_EQ(bitmap.GetHeight(), 3);
        // Refused before OpenJPEG made a band: 500 MB before.
        EXPECT_LT(used, int64_t{32} << 20);
    }
}

// The code stream's own bytes back its picture, not what follows its end or
// a JP2 file's other boxes: a blank code stream of 82 bytes padded out to
// half a megabyte passed the budget of the file and decoded 52 million
// samples (a picture of 2,031,656 x 30 in four components, padded to 2 MB,
// took a minute under the fuzzer). What the code stream alone would be
// allowed as a file the user opened stays allowed, padded or not.
TEST(J2000Codec, PaddingAfterTheCodeStreamBacksNothing) {
    IEInitIOUnit();
    const auto folder = FixtureFolder("j2000_padding");
    for (const uint32_t side : {7200u, 4096u}) {
        std::vector<uint8_t> bytes = BlankGreyCodeStream(side, side);
        bytes.resize(bytes.size() + (512 << 10), 0);
        const std::string file = (folder / ("blank-" + std::to_string(side) + "-padded.j2k")).string();
        SCOPED_TRACE(file);
        WriteBytes(file, bytes.data(), bytes.size());
        TIEBitmap bitmap;
        TVidurErIO io;
        io.SetAttachedIEBitmap(&bitmap);
        io.LoadFromFile(file);
        if (side == 4096) {
            EXPECT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(bitmap.GetWidth(), 4096);
            continue;
        }
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError().find("the code stream's 82 bytes cannot back a picture of 7200 x 7200 in 1 component"),
                  std::string::npos)
            << io.LastError();
    }
}

// The reader alone, outside any load, decodes a huge tile a band at a time.
TEST(J2000Codec, OneHugeGreyTileDecodesGreyInBands) {
    const std::vector<uint8_t> bytes =
        ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_jpeg2000/slow/one-huge-grey-tile.j2k");
    constexpr int32_t kSide = 16000;
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    std::string failure;
    const auto started = std::chrono::steady_clock::now();
    int64_t used = 0;
    {
        const TPeakMemory peak;
        TMemoryStream stream(bytes);
        IEReadJ2000Stream(stream, bitmap, params, false, progress, &failure);
        used = peak.Bytes();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("16000 x 16000 grey of one tile: %.1f s, peak %.0f MB\n", seconds, used / 1048576.0);
    ASSERT_FALSE(abort) << failure;
    ASSERT_EQ(bitmap.GetWidth(), kSide);
    ASSERT_EQ(bitmap.GetHeight(), kSide);
    EXPECT_EQ(bitmap.GetPixelFormat(), ie8g);
    EXPECT_EQ(params.SamplesPerPixel, 1);
    EXPECT_EQ(params.BitsPerSample, 8);
    for (int32_t y = 0; y < kSide; y += y % 64 == 63 ? 937 : 1) {
        const uint8_t* row = bitmap.GetScanline(y);
        ASSERT_TRUE(std::all_of(row, row + kSide, [](uint8_t v) { return v == 128; })) << "row " << y;
    }
    // The picture (in memory or, above the bitmaps' memory threshold, in a
    // file) and one band, whose samples OpenJPEG holds at some 14 bytes
    // each: 1001 MB before.
    const int64_t picture = int64_t{kSide} * kSide;
    EXPECT_LT(used, picture + 16 * IEJ2000BandSamples);
}

namespace {

// An odd-sized picture with detail everywhere (so that every code-block
// holds data), of 8 or 16 bits.
TPicture OddPattern(int width, int height, int channels, int maxValue) {
    TPicture p{width, height, channels, maxValue, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const int v = (x * (7 + c) + y * (3 + 2 * c) + ((x * y) >> (3 + c))) ^ (c ? x * 5 : y * 11);
                p.samples.push_back(maxValue > 255 ? (v * 97 + y * 13) & maxValue : v & 255);
            }
    return p;
}

// The file read with bands of about this many samples (0 whole), the
// resolution levels dropped, and grey samples kept as coded.
TPicture ReadOurs(const fs::path& file, int64_t band, int reduce, bool greySamples, int channels,
                  TIEPixelFormat& format) {
    std::optional<TBands> bands;
    if (band > 0) bands.emplace(band);
    TMemoryStream stream(ReadBytes(file));
    TIEBitmap bitmap;
    TIOParamsVals params;
    params.J2000Reduce = reduce;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    std::string failure;
    IEReadJ2000Stream(stream, bitmap, params, false, progress, &failure, greySamples);
    EXPECT_FALSE(abort) << failure;
    EXPECT_EQ(params.J2000ReduceUsed, reduce);
    format = bitmap.GetPixelFormat();
    if (format != ie16g) return FromBitmap(bitmap, channels);
    TPicture p{bitmap.GetWidth(), bitmap.GetHeight(), 1, 65535, {}};
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int x = 0; x < p.width; ++x) {
            uint16_t v = 0;
            std::memcpy(&v, row + 2 * x, 2);
            p.samples.push_back(v);
        }
    }
    return p;
}

}  // namespace

// Odd-sized grey and RGB pictures of 8 and 16 bits, coded by opj_compress
// as one tile, several rows of tiles, one row of several tiles, small
// code-blocks and an image origin off the grid (so that band edges fall
// inside code-blocks at every resolution, and on no multiple of their size
// from the picture's top), lossless and lossy: read whole, in bands of a
// few rows, and with one or two resolution levels dropped (whole and in
// bands), each gives opj_decompress's pixels for the same reduction, grey
// ones as they are coded too.
TEST_F(J2000ToolsTest, BandsAndReducedResolutionsGiveOpjDecompressPixels) {
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    constexpr int w = 203, h = 157;
    const struct {
        const char* name;
        int channels, maxValue;
    } sources[] = {{"odd_grey.pgm", 1, 255}, {"odd_rgb.ppm", 3, 255}, {"odd_grey16.pgm", 1, 65535},
                   {"odd_rgb16.ppm", 3, 65535}};
    const struct {
        const char* name;
        const char* options;
    } codings[] = {{"tile", "-n 4"},
                   {"tiles", "-t 64,48 -n 3"},
                   {"tile_row", "-t 80,160 -n 3"},
                   {"blocks", "-b 16,16 -n 4"},
                   {"origin", "-d 5,37 -b 32,32 -n 4"},
                   {"lossy", "-r 12 -b 16,32 -n 4"},
                   {"tile_origin", "-d 5,37 -t 64,48 -T 3,17 -n 3"},
                   {"tile_parts", "-t 48,32 -TP L -r 20,10,1 -n 3"}};
    for (const auto& source : sources) {
        WritePNM(folder_ / source.name, OddPattern(w, h, source.channels, source.maxValue));
        for (const auto& coding : codings) {
            const std::string name = std::string(source.name) + "." + coding.name + ".j2k";
            SCOPED_TRACE(name);
            const fs::path file = folder_ / name;
            RunChecked("opj_compress -i " + ShellQuoted(folder_ / source.name) + " -o " + ShellQuoted(file) + " " +
                       coding.options);
            for (int reduce = 0; reduce <= 2; ++reduce) {
                const fs::path reference =
                    folder_ / (name + ".r" + std::to_string(reduce) + (source.channels == 1 ? ".pgm" : ".ppm"));
                RunChecked("opj_decompress -i " + ShellQuoted(file) + " -o " + ShellQuoted(reference) + " -r " +
                           std::to_string(reduce));
                const TPicture expected = ReadPNM(reference);
                // Bands of 8 rows: rounded to the code-blocks' height; and
                // (-1) a tile row at a time, each as a code stream of its own.
                for (const int64_t band : {int64_t{0}, int64_t{w} * source.channels * 8, int64_t{-1}}) {
                    SCOPED_TRACE("reduce " + std::to_string(reduce) + ", band " + std::to_string(band));
                    std::optional<TTilesAtOnce> tileRows;
                    if (band < 0) tileRows.emplace(1);
                    TIEPixelFormat format = ienull;
                    const TPicture ours = ReadOurs(file, band, reduce, false, source.channels, format);
                    EXPECT_EQ(format, source.channels == 1 ? ie8g : ie24RGB);
                    EXPECT_EQ(ours.width, expected.width);
                    EXPECT_EQ(ours.height, expected.height);
                    EXPECT_EQ(MaxDifference(ours, expected), 0);
                    if (source.channels == 1) {
                        const TPicture kept = ReadOurs(file, band, reduce, true, 1, format);
                        EXPECT_EQ(format, source.maxValue > 255 ? ie16g : ie8g);
                        EXPECT_EQ(kept.samples, expected.samples);
                    }
                }
            }
        }
    }
}

// A load that asks for a size (a thumbnail's, a preview's: J2000Reduce -1
// with Width and Height) gets the smallest resolution level at least that
// large, through the library's load path; its parameters alone still give
// the full size.
TEST_F(J2000ToolsTest, WantedSizeReadsAReducedResolution) {
    REQUIRE_TOOL("opj_compress");
    IEInitIOUnit();
    const fs::path file = folder_ / "wanted.j2k";
    RunChecked("opj_compress -n 4 -i " + ShellQuoted(folder_ / "rgb.ppm") + " -o " + ShellQuoted(file));
    const struct {
        int wantedWidth, wantedHeight, width, height, reduce;
    } cases[] = {{40, 30, 48, 32, 1}, {20, 10, 24, 16, 2}, {10, 5, 12, 8, 3}, {90, 10, kWidth, kHeight, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.wantedWidth) + " x " + std::to_string(c.wantedHeight));
        TIEBitmap bitmap;
        TVidurErIO io;
        io.SetAttachedIEBitmap(&bitmap);
        io.ImageParams.J2000Reduce = -1;
        io.ImageParams.Width = c.wantedWidth;
        io.ImageParams.Height = c.wantedHeight;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(bitmap.GetWidth(), c.width);
        EXPECT_EQ(bitmap.GetHeight(), c.height);
        EXPECT_EQ(io.ImageParams.J2000ReduceUsed, c.reduce);
    }
    TVidurErIO io;
    io.ImageParams.J2000Reduce = -1;
    io.ImageParams.Width = 10, io.ImageParams.Height = 5;
    io.ParamsFromFile(file.string());
    EXPECT_EQ(io.ImageParams.Width, kWidth);
    EXPECT_EQ(io.ImageParams.Height, kHeight);
}

namespace {

// The writer's tiles of this side, for pictures above this many samples,
// while in scope.
class TWriteTiles {
public:
    TWriteTiles(int32_t side, int64_t wholeSamples) {
        IEJ2000WriteTileSide = side;
        IEJ2000WriteWholeSamples = wholeSamples;
    }
    ~TWriteTiles() {
        IEJ2000WriteTileSide = side_;
        IEJ2000WriteWholeSamples = whole_;
    }
    TWriteTiles(const TWriteTiles&) = delete;
    TWriteTiles& operator=(const TWriteTiles&) = delete;

private:
    int32_t side_ = IEJ2000WriteTileSide;
    int64_t whole_ = IEJ2000WriteWholeSamples;
};

// The tiles' width and height in a code stream's SIZ segment.
std::pair<uint32_t, uint32_t> TileSize(const std::vector<uint8_t>& bytes) {
    for (size_t at = 0; at + 36 <= bytes.size(); ++at)
        if (bytes[at] == 0xFF && bytes[at + 1] == 0x4F && bytes[at + 2] == 0xFF && bytes[at + 3] == 0x51) {
            auto be32 = [&](size_t p) {
                return uint32_t{bytes[p]} << 24 | uint32_t{bytes[p + 1]} << 16 | uint32_t{bytes[p + 2]} << 8 | bytes[p + 3];
            };
            return {be32(at + 24), be32(at + 28)};
        }
    return {0, 0};
}

std::vector<uint8_t> Written(TIEBitmap& bitmap, TIOParamsVals& params, int format, TIEProgressRec& progress) {
    TMemoryStream stream;
    std::string failure;
    IEWriteJ2000Stream(stream, bitmap, params, format, progress, &failure);
    EXPECT_FALSE(progress.Aborting()) << failure;
    return stream.TakeBytes();
}

// Every row of the bitmap and of its alpha channel, as stored.
std::vector<uint8_t> Rows(TIEBitmap& bitmap) {
    std::vector<uint8_t> rows;
    const size_t used = static_cast<size_t>((bitmap.GetWidth() * bitmap.GetBitCount() + 7) / 8);
    for (TIEBitmap* b : {&bitmap, bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr}) {
        if (!b) continue;
        for (int32_t y = 0; y < b->GetHeight(); ++y)
            rows.insert(rows.end(), b->GetScanline(y), b->GetScanline(y) + (b == &bitmap ? used : static_cast<size_t>(b->GetWidth())));
    }
    return rows;
}

}  // namespace

// Pictures written in tiles (here of 64 x 64 over a picture of 203 x 157,
// so that the last column and row of tiles are partial): grey, grey as
// colour, colour, colour as grey, colour with translucent alpha in a JP2
// file, bilevel, grey at 12 bits and a palette picture (converted a band at
// a time): opj_decompress gives the pixels of the same picture written as
// one tile, and so does our reader. Lossy, the tiles keep the rate; an
// abort after the first row of tiles leaves nothing written.
TEST_F(J2000ToolsTest, TiledWritesGiveTheWholePicturesPixels) {
    REQUIRE_TOOL("opj_decompress");
    constexpr int w = 203, h = 157;
    const TPicture pattern = OddPattern(w, h, 4, 255);
    const struct {
        const char* name;
        TIEPixelFormat format;
        uint8_t colourSpace;
        int bits, channels;
        bool alpha;
    } cases[] = {{"grey.j2k", ie8g, 0, 8, 1, false},         {"grey_as_colour.j2k", ie8g, 1, 8, 3, false},
                 {"colour.j2k", ie24RGB, 1, 8, 3, false},     {"colour_as_grey.j2k", ie24RGB, 0, 8, 1, false},
                 {"alpha.jp2", ie24RGB, 1, 8, 4, true},       {"bilevel.j2k", ie1g, 0, 1, 1, false},
                 {"grey12.j2k", ie8g, 0, 12, 1, false},       {"palette.jp2", ie8p, 1, 8, 3, false}};
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap bitmap;
        ASSERT_TRUE(bitmap.Allocate(w, h, c.format));
        if (c.format == ie8p)
            for (int i = 0; i < 256; ++i)
                bitmap.SetPaletteColor(i, TRGB{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 13)});
        for (int y = 0; y < h; ++y) {
            uint8_t* row = bitmap.GetScanline(y);
            for (int x = 0; x < w; ++x) {
                if (c.format == ie1g) {
                    if (pattern.At(x, y, 0) & 16) row[x / 8] = static_cast<uint8_t>(row[x / 8] | 0x80 >> (x % 8));
                    else row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80 >> (x % 8)));
                } else if (c.format == ie24RGB) {
                    for (int k = 0; k < 3; ++k) row[3 * x + k] = static_cast<uint8_t>(pattern.At(x, y, 2 - k));
                } else {
                    row[x] = static_cast<uint8_t>(pattern.At(x, y, 0));
                }
            }
            if (c.alpha)
                for (int x = 0; x < w; ++x) bitmap.GetAlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(pattern.At(x, y, 3));
        }
        TIOParamsVals params;
        params.J2000ColorSpace = c.colourSpace;
        params.BitsPerSample = c.bits;
        params.SamplesPerPixel = c.format == ie8p ? 1 : c.colourSpace == 0 ? 1 : 3;
        const int format = std::string(c.name).ends_with(".jp2") ? 0 : 1;
        const std::vector<uint8_t> whole = Written(bitmap, params, format, progress);
        std::vector<uint8_t> tiled;
        {
            const TWriteTiles tiles(64, 0);
            tiled = Written(bitmap, params, format, progress);
        }
        EXPECT_EQ(TileSize(whole), std::make_pair(uint32_t{w}, uint32_t{h}));
        EXPECT_EQ(TileSize(tiled), std::make_pair(uint32_t{64}, uint32_t{64}));
        std::array<TPicture, 2> decoded;
        std::array<std::vector<uint8_t>, 2> ours;
        for (int k = 0; k < 2; ++k) {
            const fs::path file = folder_ / ((k ? "tiled_" : "whole_") + std::string(c.name));
            WriteBytes(file, (k ? tiled : whole).data(), (k ? tiled : whole).size());
            const fs::path out = file.string() + (c.channels == 1 ? ".pgm" : c.channels == 3 ? ".ppm" : ".pnm");
            RunChecked("opj_decompress -i " + ShellQuoted(file) + " -o " + ShellQuoted(out));
            decoded[k] = ReadPNM(out);
            TIEBitmap back;
            TIOParamsVals read;
            std::string failure;
            ASSERT_TRUE(Decoded(file, back, read, failure)) << failure;
            ours[k] = Rows(back);
        }
        EXPECT_EQ(decoded[0].channels, c.channels);
        EXPECT_EQ(decoded[0].maxValue, (1 << c.bits) - 1);
        EXPECT_EQ(decoded[1].samples, decoded[0].samples);
        EXPECT_EQ(ours[1], ours[0]);
        // The one tile holds the picture: its first pixel, as the writer
        // scales it (12 bits: Trunc(v / 255 x 4095)).
        const int v = pattern.At(0, 0, 0);
        const int expected = c.format == ie1g        ? (v & 16 ? 1 : 0)
                             : c.format == ie8p      ? v * 7 % 256
                             : c.format == ie24RGB   ? (c.colourSpace == 0 ? (v * IEGrayWeights[0] + pattern.At(0, 0, 1) * IEGrayWeights[1] +
                                                                             pattern.At(0, 0, 2) * IEGrayWeights[2]) / 100
                                                                           : v)
                             : static_cast<int>(v / 255.0 * ((1 << c.bits) - 1));
        EXPECT_EQ(decoded[0].samples[0], expected);
    }

    // Lossy at a fifth of the size, tile by tile.
    TIEBitmap colour;
    ASSERT_TRUE(colour.Allocate(w, h, ie24RGB));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) colour.GetScanline(y)[x] = static_cast<uint8_t>(pattern.At(x / 3, y, x % 3));
    TIOParamsVals lossy;
    lossy.J2000Rate = 0.2;
    const TWriteTiles tiles(64, 0);
    const std::vector<uint8_t> small = Written(colour, lossy, 1, progress);
    EXPECT_EQ(TileSize(small), std::make_pair(uint32_t{64}, uint32_t{64}));
    EXPECT_LE(small.size(), static_cast<size_t>(w * h * 3 * 0.2 * 1.05));
    const fs::path file = folder_ / "tiled_lossy.j2k";
    WriteBytes(file, small.data(), small.size());
    RunChecked("opj_decompress -i " + ShellQuoted(file) + " -o " + ShellQuoted(file.string() + ".ppm"));
    EXPECT_EQ(ReadPNM(file.string() + ".ppm").samples.size(), static_cast<size_t>(w * h * 3));

    // Rows are reported once their tiles are coded; an abort then stops
    // the writing, and nothing is written.
    int reports = 0;
    progress.OnProgress = [&](void*, int) {
        ++reports;
        abort = true;
    };
    TMemoryStream stream;
    IEWriteJ2000Stream(stream, colour, lossy, 1, progress);
    EXPECT_TRUE(abort);
    EXPECT_EQ(reports, 64);
    EXPECT_EQ(stream.Bytes().size(), 0u);
}

namespace {

// A stream that keeps only how many bytes it took: the writer's memory
// without the caller's copy of the file.
class TCountingStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void*, int64_t count) override {
        position_ += count;
        size_ = std::max(size_, position_);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        position_ = origin == TSeekOrigin::Begin ? offset : origin == TSeekOrigin::Current ? position_ + offset : size_ + offset;
        return position_;
    }

private:
    int64_t position_ = 0, size_ = 0;
};

// The samples of a P7 file (opj_decompress's and ImageMagick's PAM), after
// its header, which must give these sizes.
std::vector<uint8_t> PamSamples(const fs::path& path, int width, int height, int depth) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string end = "ENDHDR\n";
    const auto body = std::search(bytes.begin(), bytes.end(), end.begin(), end.end());
    if (body == bytes.end()) {
        ADD_FAILURE() << path << " is no PAM file";
        return {};
    }
    const std::string header(bytes.begin(), body);
    for (const std::string& line : {"WIDTH " + std::to_string(width) + "\n", "HEIGHT " + std::to_string(height) + "\n",
                                    "DEPTH " + std::to_string(depth) + "\n", std::string("MAXVAL 255\n")})
        EXPECT_NE(header.find(line), std::string::npos) << path << ": " << line;
    bytes.erase(bytes.begin(), body + static_cast<std::ptrdiff_t>(end.size()));
    return bytes;
}

// The bitmap's red, green, blue and alpha, interleaved.
std::vector<uint8_t> RgbaSamples(TIEBitmap& bitmap) {
    std::vector<uint8_t> samples(static_cast<size_t>(bitmap.GetWidth()) * bitmap.GetHeight() * 4);
    uint8_t* out = samples.data();
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        const uint8_t* opacity = bitmap.GetAlphaChannel()->GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x, out += 4)
            out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x], out[3] = opacity[x];
    }
    return samples;
}

}  // namespace

// A picture past the writer's bound at the default settings: 2400 x 2400
// RGB with translucent alpha goes in tiles of 1024 x 1024 (the last column
// and row of them partial), coded a thread a core. opj_decompress and
// ImageMagick read every pixel of it, and so does our reader; the writer
// held less than the picture's 32-bit samples (88 MB), which OpenJPEG
// alone held when the picture was coded as one tile.
TEST_F(J2000ToolsTest, LargePicturesAreWrittenInTilesAndReadBackWhole) {
    REQUIRE_TOOL("opj_decompress");
    REQUIRE_TOOL("convert");
    constexpr int side = 2400;
    TIEBitmap bitmap;
    ASSERT_TRUE(bitmap.Allocate(side, side, ie24RGB));
    for (int y = 0; y < side; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        uint8_t* opacity = bitmap.GetAlphaChannel()->GetScanline(y);
        for (int x = 0; x < side; ++x) {
            row[3 * x] = static_cast<uint8_t>(x * 7 + y * 3 + ((x * y) >> 5));
            row[3 * x + 1] = static_cast<uint8_t>((x ^ y) + (y >> 4));
            row[3 * x + 2] = static_cast<uint8_t>(255 - x / 10 + y * 5);
            opacity[x] = static_cast<uint8_t>(y < 100 ? 255 : x + y / 3);
        }
    }
    bitmap.SetFullOpacity(false);
    ASSERT_GT(int64_t{side} * side * 4, IEJ2000WriteWholeSamples);
    const std::vector<uint8_t> expected = RgbaSamples(bitmap);
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TIOParamsVals params;
    std::string failure;
    int64_t used = 0;
    {
        TCountingStream counted;
        const TPeakMemory peak;
        IEWriteJ2000Stream(counted, bitmap, params, 0, progress, &failure);
        used = peak.Bytes();
    }
    ASSERT_FALSE(abort) << failure;
    std::printf("2400 x 2400 RGBA in tiles: the writer held %.0f MB\n", used / 1048576.0);
    EXPECT_LT(used, int64_t{side} * side * 4 * 4);
    const std::vector<uint8_t> bytes = Written(bitmap, params, 0, progress);
    EXPECT_EQ(TileSize(bytes), std::make_pair(uint32_t{1024}, uint32_t{1024}));
    const fs::path file = folder_ / "large_rgba.jp2";
    WriteBytes(file, bytes.data(), bytes.size());
    RunChecked("opj_decompress -i " + ShellQuoted(file) + " -o " + ShellQuoted(file.string() + ".pnm"));
    EXPECT_TRUE(PamSamples(file.string() + ".pnm", side, side, 4) == expected);
    RunChecked("convert " + ShellQuoted(file) + " " + ShellQuoted(file.string() + ".magick.pam"));
    EXPECT_TRUE(PamSamples(file.string() + ".magick.pam", side, side, 4) == expected);
    TIEBitmap back;
    TIOParamsVals read;
    ASSERT_TRUE(Decoded(file, back, read, failure)) << failure;
    ASSERT_TRUE(back.GetHasAlphaChannel());
    EXPECT_TRUE(RgbaSamples(back) == expected);
    // The file is large; the seeds of fuzzing take the small ones.
    for (const char* suffix : {"", ".pnm", ".magick.pam"}) fs::remove(file.string() + suffix);
}
