// Every reader of 16-bit samples brings them to 8 bits as their nearest
// level, by either load path, and the native path keeps the 16 bits.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// Samples between the levels, where the high byte alone is one level low,
// and their nearest 8-bit levels.
constexpr std::array<uint16_t, 4> kSamples = {511, 767, 1023, 65279};
constexpr std::array<uint8_t, 4> kLevels = {2, 3, 4, 254};

// A colour pixel x holds red, green and blue of three different samples,
// so that channels taken in the wrong order show.
uint16_t ColourSample(int x, int channel) { return kSamples[static_cast<size_t>((x + channel) % 4)]; }

// The 4 x 1 pictures, big-endian as the raw forms and the PNM files hold
// them.
std::vector<uint8_t> BigEndianSamples(bool grey) {
    std::vector<uint8_t> out;
    for (int x = 0; x < 4; ++x)
        for (int c = 0; c < (grey ? 1 : 3); ++c) {
            const uint16_t v = grey ? kSamples[static_cast<size_t>(x)] : ColourSample(x, c);
            out.insert(out.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        }
    return out;
}

void WriteWithHeader(const fs::path& file, const std::string& header, bool grey) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    const std::vector<uint8_t> samples = BigEndianSamples(grey);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    WriteBytes(file, bytes.data(), bytes.size());
}

struct TSource {
    const char* file;
    bool grey;
    // The native path gives ie16g or ieRGB48 (16-bit RGB PNG comes in as
    // 24-bit colour by either path).
    bool nativeWide;
};

// Every reader with 16-bit samples: PNG, TIFF and PSD as ImageMagick
// writes them, PGM, PPM and PAM made here, JPEG 2000 (JP2 and a bare code
// stream) by OpenJPEG's coder.
const TSource kSources[] = {
    {"g16.png", true, true},  {"rgb16.png", false, false}, {"g16.tif", true, true},   {"rgb16.tif", false, true},
    {"g16.psd", true, true},  {"rgb16.psd", false, true},  {"g16.pgm", true, true},   {"rgb16.ppm", false, true},
    {"g16.pam", true, true},  {"rgb16.pam", false, true},  {"g16.jp2", true, true},   {"rgb16.jp2", false, true},
    {"g16.j2k", true, true},  {"rgb16.j2k", false, true},
};

class SixteenBitSamples : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = FixtureFolder("sixteen_bit_samples/" + std::to_string(::getpid()));
        const std::string f = folder_.string() + "/";
        WriteWithHeader(f + "g16.pgm", "P5\n4 1\n65535\n", true);
        WriteWithHeader(f + "rgb16.ppm", "P6\n4 1\n65535\n", false);
        WriteWithHeader(f + "g16.pam", "P7\nWIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 65535\nTUPLTYPE GRAYSCALE\nENDHDR\n", true);
        WriteWithHeader(f + "rgb16.pam", "P7\nWIDTH 4\nHEIGHT 1\nDEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\nENDHDR\n", false);
        WriteWithHeader(f + "g16.raw", "", true);
        WriteWithHeader(f + "rgb16.raw", "", false);
    }
    // The files the tools make; false when one is missing.
    static bool MakeToolFiles() {
        const std::string f = folder_.string() + "/";
        for (const char* ext : {"png", "tif", "psd"})
            for (const char* kind : {"g", "rgb"}) {
                const std::string raw = std::string(kind) == "g" ? "gray:" : "rgb:";
                RunChecked("convert -size 4x1 -depth 16 -endian MSB " + raw + "'" + f + kind + "16.raw' -depth 16 '" + f +
                           kind + "16." + ext + "'");
            }
        for (const char* ext : {"jp2", "j2k"}) {
            // One resolution: the picture is smaller than a second would need.
            RunChecked("opj_compress -n 1 -i '" + f + "g16.pgm' -o '" + f + "g16." + ext + "'");
            RunChecked("opj_compress -n 1 -i '" + f + "rgb16.ppm' -o '" + f + "rgb16." + ext + "'");
        }
        return !::testing::Test::HasFatalFailure();
    }
    static fs::path folder_;
};
fs::path SixteenBitSamples::folder_;

// The 16-bit samples of a native bitmap, red, green and blue of each pixel
// or its grey.
std::vector<uint16_t> Words(TIEBitmap& bitmap) {
    std::vector<uint16_t> out;
    const uint8_t* row = bitmap.GetScanline(0);
    const int samples = bitmap.GetPixelFormat() == ieRGB48 ? 3 : 1;
    for (int32_t i = 0; i < bitmap.GetWidth() * samples; ++i)
        out.push_back(static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8));
    return out;
}

}  // namespace

// Loaded by either path and saved as BMP, each sample is its nearest level
// in ImageMagick; the native path holds the samples themselves, and a grey
// picture saved from it as a 16-bit PNG holds them too.
TEST_F(SixteenBitSamples, ToolsEveryReaderRoundsToTheNearestLevelAndNativeKeepsSixteenBits) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("opj_compress");
    ASSERT_TRUE(MakeToolFiles());
    const std::string f = folder_.string() + "/";
    for (const TSource& source : kSources)
        for (const bool native : {false, true}) {
            SCOPED_TRACE(std::string(source.file) + (native ? " natively" : ""));
            TVidurErIO io;
            io.ImageParams.NativePixelFormat = native;
            io.LoadFromFile(f + source.file);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            std::vector<uint8_t> expected;
            std::vector<uint16_t> words;
            for (int x = 0; x < 4; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const uint16_t v = source.grey ? kSamples[static_cast<size_t>(x)] : ColourSample(x, c);
                    expected.push_back(kLevels[static_cast<size_t>(std::find(kSamples.begin(), kSamples.end(), v) -
                                                                   kSamples.begin())]);
                    if (!source.grey || c == 0) words.push_back(v);
                }
                expected.push_back(255);
            }
            const fs::path bmp = f + source.file + (native ? ".native" : "") + ".bmp";
            io.ImageParams.BitsPerSample = 8;
            io.ImageParams.SamplesPerPixel = 3;
            io.SaveToFile(bmp.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(MagickRGBA(bmp), expected);
            if (!native || !source.nativeWide) continue;
            const TIEPixelFormat format = io.Bitmap()->GetPixelFormat();
            ASSERT_EQ(format, source.grey ? ie16g : ieRGB48);
            EXPECT_EQ(Words(*io.Bitmap()), words);
            if (!source.grey) continue;
            const fs::path png = f + source.file + ".native.png";
            io.ImageParams.BitsPerSample = 16;
            io.ImageParams.SamplesPerPixel = 1;
            io.SaveToFile(png.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            const std::string out = RunCommand("convert '" + png.string() + "' -depth 16 -endian MSB gray:- 2>/dev/null");
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), BigEndianSamples(true));
        }
}

// Files of another maximum than 65535 and plain (text) files come to the
// nearest level too: 1023 of 1023 is 255, 511 of 1023 is 127, not 126.
TEST_F(SixteenBitSamples, PnmSamplesOfAnyMaximumComeToTheNearestLevel) {
    const std::string f = folder_.string() + "/";
    struct TCase {
        const char* name;
        std::string bytes;
    };
    const TCase cases[] = {
        {"raw1023.pgm", std::string("P5\n4 1\n1023\n") + std::string("\x00\x00\x01\xFF\x02\x01\x03\xFF", 8)},
        {"plain1023.pgm", "P2\n4 1\n1023\n0 511 513 1023\n"},
        {"plain65535.ppm", "P3\n4 1\n65535\n0 0 0 511 511 511 767 767 767 65279 65279 65279\n"},
        {"raw1000.pam", std::string("P7\nWIDTH 4\nHEIGHT 1\nDEPTH 1\nMAXVAL 1000\nTUPLTYPE GRAYSCALE\nENDHDR\n") +
                            std::string("\x00\x00\x01\xF4\x01\xF6\x03\xE8", 8)},
    };
    const std::array<std::array<uint8_t, 4>, 4> levels = {{{0, 127, 128, 255}, {0, 127, 128, 255}, {0, 2, 3, 254},
                                                           {0, 128, 128, 255}}};
    for (size_t i = 0; i < std::size(cases); ++i)
        for (const bool native : {false, true}) {
            SCOPED_TRACE(std::string(cases[i].name) + (native ? " natively" : ""));
            WriteBytes(f + cases[i].name, cases[i].bytes.data(), cases[i].bytes.size());
            TVidurErIO io;
            io.ImageParams.NativePixelFormat = native;
            io.LoadFromFile(f + cases[i].name);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            const std::vector<uint8_t> got = OurRGBA(*io.Bitmap());
            ASSERT_EQ(got.size(), 16u);
            for (size_t x = 0; x < 4; ++x) EXPECT_EQ(int{got[4 * x]}, int{levels[i][x]}) << "pixel " << x;
        }
}
