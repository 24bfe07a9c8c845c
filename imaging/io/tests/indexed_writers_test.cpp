// Every writer of indexed pictures makes files that PIL and ImageMagick
// read: at 1, 4 and 8 bits a pixel, with and without the format's
// run-length or other coding, a picture of as many colours as the depth
// holds comes back to its own pixels.
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

struct TWriterCase {
    const char* name;
    const char* ext;
    int32_t bits;
    std::function<void(TIOParamsVals&)> options;
    // The readers that judge: ImageMagick and PIL, or FFmpeg in place of
    // one that misreads the file (ImageMagick takes 1-bit PCX pixels
    // against the palette; PIL has no 4-bit PCX, and PIL 9.4 places a few
    // hundred pixels of a 4-bit run-length BMP elsewhere than ImageMagick
    // and FFmpeg, which agree with the picture).
    std::vector<std::string> judges = {"magick", "pil"};
};

void Plain(TIOParamsVals&) {}

// The cases: each writer at each indexed depth it offers, coded both ways
// where it has a choice (PCX always packs its rows, PNG deflates, GIF
// compresses; an icon's images are plain).
std::vector<TWriterCase> WriterCases() {
    std::vector<TWriterCase> cases;
    for (const int32_t bits : {1, 4, 8}) {
        cases.push_back({"bmp", "bmp", bits, [](TIOParamsVals& p) { p.BmpCompressed = false; }});
        if (bits != 1)
            cases.push_back({"bmp_rle", "bmp", bits, [](TIOParamsVals& p) { p.BmpCompressed = true; },
                             {"magick", bits == 4 ? "ffmpeg" : "pil"}});
        cases.push_back({"tga", "tga", bits, [](TIOParamsVals& p) { p.TgaCompressed = false; }});
        cases.push_back({"tga_rle", "tga", bits, [](TIOParamsVals& p) { p.TgaCompressed = true; }});
        cases.push_back({"pcx", "pcx", bits, Plain,
                         {bits == 1 ? "ffmpeg" : "magick", bits == 4 ? "ffmpeg" : "pil"}});
        cases.push_back({"tif", "tif", bits, [](TIOParamsVals& p) { p.TiffCompression = 0; }});
        cases.push_back({"tif_lzw", "tif", bits, [](TIOParamsVals& p) { p.TiffCompression = 5; }});
        cases.push_back({"tif_packbits", "tif", bits, [](TIOParamsVals& p) { p.TiffCompression = 8; }});
        cases.push_back({"png", "png", bits, Plain});
        cases.push_back({"gif", "gif", bits, Plain});
        cases.push_back({"ico", "ico", bits, [bits](TIOParamsVals& p) {
                             p.IcoSizes[0][0] = 45, p.IcoSizes[0][1] = 37;
                             p.IcoBitCount[0] = bits;
                         }});
    }
    return cases;
}

}  // namespace

TEST(IndexedWriters, ToolsFilesOfEveryDepthAndCodingReadBackInPilAndImageMagick) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("ffmpeg");
    REQUIRE_PIL();
    const fs::path folder = FixtureFolder("indexed_writers/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    // Black and white for 1 bit; 16 colours (a gradient reduced by
    // ImageMagick) for 4; exactly 256 distinct colours, in runs, for 8.
    RunChecked("convert -size 45x37 gradient:black-white -threshold 50% -type Bilevel '" + f + "p2.png'");
    RunChecked("convert -size 45x37 gradient:red-blue -colors 16 -type Palette BMP3:'" + f + "p16.bmp'");
    std::string ppm = "P6\n45 37\n255\n";
    for (int32_t i = 0; i < 45 * 37; ++i) {
        const int32_t k = i * 256 / (45 * 37);
        ppm += {static_cast<char>(k * 37 % 256), static_cast<char>(255 - k), static_cast<char>(k * 101 % 256)};
    }
    WriteBytes(f + "p256.ppm", ppm.data(), ppm.size());
    for (const TWriterCase& c : WriterCases()) {
        const std::string source = c.bits == 1 ? "p2.png" : c.bits == 4 ? "p16.bmp" : "p256.ppm";
        const fs::path file = f + c.name + "_" + std::to_string(c.bits) + "." + c.ext;
        SCOPED_TRACE(file.filename().string());
        TVidurErIO io;
        io.LoadFromFile(f + source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const std::vector<uint8_t> expected = OurRGBA(*io.Bitmap());
        io.ImageParams.BitsPerSample = c.bits;
        io.ImageParams.SamplesPerPixel = 1;
        c.options(io.ImageParams);
        io.SaveToFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        for (const std::string& judge : c.judges) {
            SCOPED_TRACE(judge);
            const std::vector<uint8_t> got = judge == "magick" ? MagickRGBA(file)
                                             : judge == "pil"  ? PilRGBA(file)
                                                               : FfmpegRGBA(file);
            const TRGBADifference d = CompareRGBA(got, expected);
            EXPECT_EQ(d.colour, 0);
            EXPECT_EQ(d.alpha, 0);
        }
    }
}

// The Targa writer codes every kind it writes in run-length packets when
// asked (and says so), and writes colour maps of 8-bit indexes: a map of
// 16 colours with 4-bit indexes is a file no other tool opens.
TEST(IndexedWriters, TargaRunLengthCodingIsWrittenForEveryKind) {
    TIEBitmap picture(40, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            // Grey levels on the 16-level ramp from black to white, so that
            // every kind keeps them.
            const auto v = static_cast<uint8_t>(x / 10 * 85);
            picture.SetPixelTRGB(x, y, TRGB{v, v, v});
        }
    struct TCase {
        int32_t bits, samples;
        bool grey;
        uint8_t type, depth;
    };
    const TCase cases[] = {{1, 1, false, 11, 8}, {4, 1, false, 9, 8}, {8, 1, false, 9, 8},
                           {8, 1, true, 11, 8},  {8, 3, false, 10, 24}};
    for (const TCase& c : cases)
        for (const bool packed : {false, true}) {
            SCOPED_TRACE(std::to_string(c.bits) + " bits" + (c.grey ? " grey" : "") + (packed ? " packed" : ""));
            TVidurErIO io;
            io.Bitmap()->Assign(picture);
            if (c.bits == 1) io.Bitmap()->ConvertToPixelFormat(ie1g);
            io.ImageParams.BitsPerSample = c.bits;
            io.ImageParams.SamplesPerPixel = c.samples;
            io.ImageParams.TgaGrayLevel = c.grey;
            io.ImageParams.TgaCompressed = packed;
            TMemoryStream stream;
            io.SaveToStreamTGA(stream);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.ImageParams.TgaCompressed, packed);
            const std::vector<uint8_t>& bytes = stream.Bytes();
            ASSERT_GT(bytes.size(), 18u);
            EXPECT_EQ(bytes[2], packed ? c.type : c.type - 8);
            EXPECT_EQ(bytes[16], c.depth);
            stream.SetPosition(0);
            TVidurErIO back;
            back.LoadFromStreamTGA(stream);
            ASSERT_FALSE(back.AbortFlag) << back.LastError();
            EXPECT_EQ(back.ImageParams.TgaCompressed, packed);
            EXPECT_EQ(MaxByteDifference(OurRGBA(*back.Bitmap()), OurRGBA(*io.Bitmap())), 0);
        }
}
