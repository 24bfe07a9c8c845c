// The Targa codec against ImageMagick: its files of every depth, coding and
// row order decode to its own pixels, ours decode alike in it, the
// extension area survives a round trip and damaged files abort cleanly.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_dib_exchange.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_tga.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// The largest difference of any byte, colour and alpha alike.

// ImageMagick 6 takes every Targa as stored top row first, whatever the
// descriptor says (and writes its bottom-up files that way): FFmpeg's
// decoder, which follows the descriptor, judges the files ImageMagick made.
class TgaToolsTest : public ::testing::Test {
protected:
    // Runs once before the suite's tests. The process number in the folder's name keeps two runs
    // side by side from overwriting each other's files. Without convert no source pictures are
    // made, so a test that reads src.png, flat.png or srca.png has to begin with
    // REQUIRE_TOOL("convert").
    static void SetUpTestSuite() {
        folder_ = FixtureFolder("tga/" + std::to_string(::getpid()));
        if (!HaveTool("convert")) return;
        MakeSourcePictures(folder_);
    }
    static fs::path folder_;
};
fs::path TgaToolsTest::folder_;

}  // namespace

// ImageMagick makes a file in each coding, then our reader and FFmpeg decode that same file and
// the two results are compared. The source picture is not the yardstick, because the palette and
// 5-bit cases may change colours when the file is written.
TEST_F(TgaToolsTest, ImageMagickFilesDecodeToFfmpegPixels) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("ffmpeg");
    struct TCase {
        const char* name;
        const char* options;
        const char* source;
        int tolerance;
    };
    const TCase cases[] = {
        {"palette8", "-type palette", "src.png", 0},
        {"palette8_rle", "-type palette -compress rle", "src.png", 0},
        {"gray8", "-type grayscale", "src.png", 0},
        {"gray8_rle", "-type grayscale -compress rle", "flat.png", 0},
        {"rgb16", "-depth 5", "src.png", 0},
        {"rgb16_rle", "-depth 5 -compress rle", "flat.png", 0},
        {"rgb24", "-type truecolor", "src.png", 0},
        {"rgb24_rle", "-type truecolor -compress rle", "flat.png", 0},
        {"rgb24_top_down", "-type truecolor -orient top-left", "src.png", 0},
        {"rgb24_rle_top_down", "-type truecolor -compress rle -orient top-left", "flat.png", 0},
        {"rgba32", "", "srca.png", 0},
        {"rgba32_rle", "-compress rle", "srca.png", 0},
    };
    const std::string f = folder_.string() + "/";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = f + c.name + ".tga";
        // The result of the command is not looked at here; a conversion that wrote nothing shows
        // in the check that the file exists. The paths stand in single quotes for the shell, while
        // the options stay bare so that they split into words.
        RunCommand("convert '" + f + c.source + "' " + c.options + " '" + file.string() + "'");
        ASSERT_TRUE(fs::exists(file));
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        // The tolerance is 0 in all the rows, so "at most" demands equal bytes, alpha included.
        EXPECT_LE(MaxByteDifference(OurRGBA(*io.Bitmap()), FfmpegRGBA(file)), c.tolerance);
        // Loading reports the file's coding in the parameters. The expected value comes from the
        // options, not the name: "-compress rle" gives true, the empty options of rgba32 give
        // false.
        EXPECT_EQ(io.ImageParams.TgaCompressed, std::string(c.options).find("rle") != std::string::npos);
    }
}

// Grey images of 16 bits are a grey byte and an alpha byte a pixel, raw
// and run-length coded (ImageMagick writes none: a few bytes by hand).
// PIL judges: ImageMagick and FFmpeg read 5-5-5 colour there.
TEST_F(TgaToolsTest, GreyWithAlphaOf16BitsDecodesToPilPixels) {
    // A missing interpreter and a missing PIL both give a status other than 0. Under CI that is a
    // failure, so that the test cannot drop out unnoticed; elsewhere the test is skipped.
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) {
        if (UnderCI()) FAIL() << "missing tool under CI: PIL (python3-pil)";
        GTEST_SKIP() << "missing tool: PIL (python3-pil)";
    }
    // Type 3 is raw grey, type 11 the same run-length coded.
    for (const uint8_t type : {3, 11}) {
        SCOPED_TRACE(int{type});
        // The 18 header bytes: no ID and no colour map, width 5 at byte 12, height 3 at byte 14,
        // 16 bits a pixel at byte 16. The descriptor 0x28 is 0x20, top row first, plus 8 alpha
        // bits.
        std::vector<uint8_t> bytes = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 3, 0, 16, 0x28};
        // One round for each of the 5 x 3 pixels. Grey climbs from 0 to 238 and alpha falls from
        // 255 to 31, so a reader that swaps the two bytes or loses its place gives other values.
        for (int i = 0; i < 15; ++i) {
            if (type == 11) bytes.push_back(0);  // a raw packet of one pixel
            bytes.push_back(static_cast<uint8_t>(i * 17));
            bytes.push_back(static_cast<uint8_t>(255 - i * 16));
        }
        const fs::path file = folder_ / ("gray_alpha16_" + std::to_string(type) + ".tga");
        WriteBytes(file, bytes.data(), bytes.size());
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        ASSERT_TRUE(io.Bitmap()->GetHasAlphaChannel());
        const std::vector<uint8_t> ours = OurRGBA(*io.Bitmap());
        EXPECT_EQ(MaxByteDifference(ours, PilRGBA(file)), 0);
        // The last pixel is also held against plain numbers, apart from PIL: 14 * 17 = 238 for
        // grey and 255 - 14 * 16 = 31 for alpha.
        EXPECT_EQ(ours[4 * 14], 238);
        EXPECT_EQ(ours[4 * 14 + 3], 31);
    }
}

// A Targa's alpha goes on into other formats: saved as PNG it is there.
TEST_F(TgaToolsTest, AlphaSurvivesSavingAsPNG) {
    REQUIRE_TOOL("convert");
    const std::string f = folder_.string() + "/";
    const fs::path tga = f + "alpha_source.tga", png = f + "alpha_saved.png";
    // With the orientation given, the descriptor agrees with the rows as they are stored.
    // Otherwise our reader, which follows the descriptor, could turn the picture upside down
    // against srca.png.
    RunCommand("convert '" + f + "srca.png' -orient top-left '" + tga.string() + "'");
    TVidurErIO io;
    io.LoadFromFile(tga.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    io.SaveToFile(png.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    // ImageMagick reads both PNG files, so its own handling of Targa has no part in the result.
    EXPECT_EQ(MaxByteDifference(MagickRGBA(png), MagickRGBA(f + "srca.png")), 0);
}

// Two comparisons in a chain: our reader must give back the picture that was saved, and
// ImageMagick must see in the file what our reader sees. The first alone would pass if writer and
// reader shared the same mistake.
TEST_F(TgaToolsTest, OurFilesDecodeAlikeInImageMagick) {
    REQUIRE_TOOL("convert");
    struct TCase {
        const char* name;
        const char* source;
        int32_t bits, samples;
        bool compressed, gray;
        int tolerance;  // colour-mapped files hold the quantizer's colours
    };
    // One sample of 8 bits gives a colour-mapped file, or grey levels when the grey flag is set.
    // Alpha is not counted among the samples: w_rgba32 asks for 3 as w_rgb24 does, and its fourth
    // byte comes from the picture's alpha channel.
    const TCase cases[] = {
        {"w_rgb24", "src.png", 8, 3, false, false, 0},     {"w_rgb24_rle", "flat.png", 8, 3, true, false, 0},
        {"w_rgba32", "srca.png", 8, 3, true, false, 0},    {"w_palette8", "flat.png", 8, 1, false, false, 0},
        {"w_palette8_rle", "flat.png", 8, 1, true, false, 0}, {"w_gray8_rle", "flat.png", 8, 1, true, true, 0},
    };
    const std::string f = folder_.string() + "/";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVidurErIO io;
        io.LoadFromFile(f + c.source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        io.ImageParams.BitsPerSample = c.bits;
        io.ImageParams.SamplesPerPixel = c.samples;
        io.ImageParams.TgaCompressed = c.compressed;
        io.ImageParams.TgaGrayLevel = c.gray;
        const fs::path file = f + c.name + ".tga";
        io.SaveToFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        std::vector<uint8_t> expected = OurRGBA(*io.Bitmap());
        // A grey file cannot give the colours back, so the expected pixels go through the
        // library's own grey formula. TRGB takes blue first, hence the indexes i + 2, i + 1, i;
        // the alpha byte at i + 3 stays as it is.
        if (c.gray)
            for (size_t i = 0; i < expected.size(); i += 4)
                expected[i] = expected[i + 1] = expected[i + 2] =
                    static_cast<uint8_t>(IERGBToGray(TRGB{expected[i + 2], expected[i + 1], expected[i]}));
        // A fresh object, so that neither pixels nor parameters of the save can stand in for
        // something the file lacks.
        TVidurErIO back;
        back.LoadFromFile(file.string());
        ASSERT_FALSE(back.AbortFlag) << back.LastError();
        const std::vector<uint8_t> ours = OurRGBA(*back.Bitmap());
        EXPECT_LE(MaxByteDifference(ours, expected), c.tolerance);
        EXPECT_EQ(MaxByteDifference(MagickRGBA(file), ours), 0);
    }
}

// 1 and 4 bits asked for go out a byte a pixel, run-length coded as asked:
// black and white as grey levels, two other colours or 16 as 8-bit indexes
// of a map of as many (readers refuse 4-bit indexes, and take 1-bit pixels
// as black and white). Rows stored right to left, which the tools neither
// write nor read, are patched from our writer's.
TEST_F(TgaToolsTest, SmallDepthsAndMirroredRowsReadBack) {
    REQUIRE_TOOL("convert");
    const std::string f = folder_.string() + "/";
    TVidurErIO io;
    io.LoadFromFile(f + "flat.png");
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    TVidurErIO blackAndWhite;
    // The conversion to 1 bit is done on a copy: io must keep its colours for the other two cases
    // and for the mirrored file below.
    blackAndWhite.Bitmap()->Assign(*io.Bitmap());
    blackAndWhite.Bitmap()->ConvertToPixelFormat(ie1g);
    // The first and the third case share the name w_bits1_8.tga. That does no harm, because each
    // file is read back before the next round writes.
    for (const auto& [bits, source, written] : {std::tuple{1, &io, 8}, std::tuple{4, &io, 8}, std::tuple{1, &blackAndWhite, 8}}) {
        SCOPED_TRACE(std::to_string(bits) + " bits, written " + std::to_string(written));
        source->ImageParams.BitsPerSample = bits;
        source->ImageParams.SamplesPerPixel = 1;
        source->ImageParams.TgaCompressed = true;
        const fs::path file = f + "w_bits" + std::to_string(bits) + "_" + std::to_string(written) + ".tga";
        source->SaveToFile(file.string());
        ASSERT_FALSE(source->AbortFlag) << source->LastError();
        // The save must leave the request for run-length coding standing in the parameters, not
        // switch it off for small depths.
        EXPECT_TRUE(source->ImageParams.TgaCompressed);
        TVidurErIO back;
        back.LoadFromFile(file.string());
        ASSERT_FALSE(back.AbortFlag) << back.LastError();
        // The file tells its real depth: 8, although 1 or 4 was asked for.
        EXPECT_EQ(back.ImageParams.BitsPerSample, written);
        EXPECT_EQ(MaxByteDifference(OurRGBA(*back.Bitmap()), OurRGBA(*source->Bitmap())), 0);
    }
    // Right to left, bottom up: the file's first pixel is the bottom right.
    io.ImageParams.BitsPerSample = 8;
    // The loop left io at 4 bits, one sample and run-length coding. The patch below needs three
    // raw bytes a pixel, so that a pixel's place follows from its row and column alone.
    io.ImageParams.SamplesPerPixel = 3;
    io.ImageParams.TgaCompressed = false;
    const fs::path plain = f + "w_plain.tga";
    io.SaveToFile(plain.string());
    std::vector<uint8_t> bytes = ReadBytes(plain);
    const int32_t width = io.Bitmap()->GetWidth(), height = io.Bitmap()->GetHeight();
    const size_t pixels = 18 + 1;  // the header and the ID's NUL
    // A copy of the whole file, so that the header, the ID and whatever follows the pixels stay in
    // place while the pixels are rewritten. Reading from bytes and writing to turned keeps a pixel
    // from being overwritten before it has been moved.
    std::vector<uint8_t> turned(bytes);
    // Both directions are turned, which is half a turn of the picture. In a picture of 4 x 2 the
    // pixel at row 0, column 0 would go to row 1, column 3, from index 0 to index 7.
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            std::memcpy(&turned[pixels + 3 * (static_cast<size_t>(height - 1 - y) * width + (width - 1 - x))],
                        &bytes[pixels + 3 * (static_cast<size_t>(y) * width + x)], 3);
    // Byte 17 is the descriptor: 0x10 says right to left, and the clear 0x20 bit says bottom row
    // first. With the pixels turned as well, the two cancel out and the picture must read upright.
    turned[17] = 0x10;
    const fs::path mirrored = f + "w_mirrored.tga";
    WriteBytes(mirrored, turned.data(), turned.size());
    TVidurErIO back;
    back.LoadFromFile(mirrored.string());
    ASSERT_FALSE(back.AbortFlag) << back.LastError();
    EXPECT_EQ(MaxByteDifference(OurRGBA(*back.Bitmap()), OurRGBA(*io.Bitmap())), 0);
}

// PIL writes 1-bit pictures run-length coded too: each row a run of one
// byte items, the row's packed bits first. They read as the pictures PIL
// saved beside them as PNG, at a width that ends inside a byte as well.
TEST_F(TgaToolsTest, PilRunLengthBilevelFilesRead) {
    REQUIRE_TOOL("/usr/bin/python3");
    const std::string f = folder_.string() + "/";
    // The script stands in double quotes for the shell, so it uses single quotes inside. A row of
    // 64 pixels fills 8 bytes exactly; one of 37 takes 5 bytes and leaves 3 bits of the last
    // unused, which a reader must skip.
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image, ImageDraw\n"
               "for w, h in [(64, 64), (37, 23)]:\n"
               "    im = Image.new('1', (w, h), 1); ImageDraw.Draw(im).ellipse((3, 2, w - 5, h - 4), fill=0)\n"
               "    name = 'pil_bits_%dx%d' % (w, h)\n"
               "    im.save(name + '.png'); im.save(name + '_rle.tga', rle=True); im.save(name + '.tga')\"");
    for (const char* name : {"pil_bits_64x64", "pil_bits_37x23"}) {
        const std::vector<uint8_t> expected = PilRGBA(f + name + ".png");
        for (const std::string& file : {f + name + "_rle.tga", f + name + ".tga"}) {
            SCOPED_TRACE(file);
            TVidurErIO io;
            io.LoadFromFile(file);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            // The pixels alone would match in a wider format too; this holds the reader to a
            // bitmap of 1 bit.
            EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie1g);
            EXPECT_EQ(MaxByteDifference(OurRGBA(*io.Bitmap()), expected), 0);
        }
    }
}

TEST(Tga, ExtensionAreaAndParametersRoundTrip) {
    TIEBitmap bitmap(5, 3, ie24RGB);
    // Three different bytes, so that swapped channels would show in the comparison at the end.
    bitmap.Fill(0x123456);
    TIOParamsVals params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    params.TgaImageId = "picture one";
    // 52 characters. The extension area has room for 40 and a closing NUL, so the text must come
    // back as "An author whose name is longer than fort".
    params.TgaAuthor = "An author whose name is longer than forty characters";
    params.TgaJobName = "Job 7";
    params.TgaDate = 45000.5;  // 2023-03-15, noon
    params.TgaBackground = TRGB{10, 20, 30};
    // The file holds this and the gamma as a fraction of two 16-bit numbers. 1.25 is 5/4 and 1.8
    // is 9/5, so both can come back without loss.
    params.TgaAspectRatio = 1.25;
    params.TgaGamma = 1.8;
    params.TgaXPos = 3;
    params.TgaYPos = 4;
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    TMemoryStream stream;
    IEWriteTGAStream(stream, bitmap, params, progress, nullptr);
    ASSERT_FALSE(aborted);
    stream.SetPosition(0);
    // No seek lies between this probe and the read, so the two together also cover a stream that
    // is read right after it was probed.
    EXPECT_TRUE(IEIsTGAStream(stream));
    TIEBitmap back;
    // Separate from the parameters written, so that the values checked below can come from the
    // stream alone.
    TIOParamsVals read;
    std::unique_ptr<TIEMask> mask;
    IEReadTGAStream(stream, back, read, progress, false, mask, false);
    ASSERT_FALSE(aborted);
    EXPECT_EQ(read.TgaImageId, "picture one");
    EXPECT_EQ(read.TgaAuthor, params.TgaAuthor.substr(0, 40));
    EXPECT_EQ(read.TgaJobName, "Job 7");
    EXPECT_DOUBLE_EQ(read.TgaDate, 45000.5);
    // TRGB{10, 20, 30} is blue 10, green 20, red 30; checking both ends shows a swap.
    EXPECT_EQ(read.TgaBackground.r, 30);
    EXPECT_EQ(read.TgaBackground.b, 10);
    EXPECT_DOUBLE_EQ(read.TgaAspectRatio, 1.25);
    EXPECT_DOUBLE_EQ(read.TgaGamma, 1.8);
    EXPECT_EQ(read.TgaXPos, 3);
    EXPECT_EQ(read.TgaYPos, 4);
    EXPECT_FALSE(mask);
    EXPECT_TRUE(IEBitmapsEqual(bitmap, back));
}

TEST(Tga, AlphaThatIsZeroEverywhereIsNoAlpha) {
    TIEBitmap bitmap(4, 2, ie24RGB);
    bitmap.Fill(0x808080);
    TIEMask mask;
    mask.AllocateBits(4, 2, 8);
    mask.Fill(100);
    mask.SetFull(false);
    TIOParamsVals params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    // Raw pixels, for their alpha bytes to be patched.
    params.TgaCompressed = false;
    TIEProgressRec progress;
    TMemoryStream written;
    IEWriteTGAStream(written, bitmap, params, progress, &mask);
    // Byte 16 is the depth: 24 bits of colour and 8 of alpha. The test stops here if it is not 32,
    // because the patch below counts on four bytes a pixel.
    ASSERT_EQ(written.Bytes()[16], 32);
    // An opaque mask writes 24 bits.
    mask.Fill(255);
    TMemoryStream opaque;
    IEWriteTGAStream(opaque, bitmap, params, progress, &mask);
    EXPECT_EQ(opaque.Bytes()[16], 24);
    for (uint8_t alpha : {0, 255, 100}) {
        std::vector<uint8_t> bytes = written.Bytes();
        // The pixels begin at byte 19, after 18 header bytes and the ID's NUL, and alpha is the
        // fourth byte of each. The last pixel, p = 7, has its alpha at 19 + 28 + 3 = 50.
        for (size_t p = 0; p < 8; ++p) bytes[19 + 4 * p + 3] = alpha;
        TMemoryStream stream(bytes);
        TIEBitmap back;
        std::unique_ptr<TIEMask> read;
        IEReadTGAStream(stream, back, params, progress, false, read, false);
        // Zero throughout must give no mask, or the picture would be wholly invisible. 255
        // throughout still gives one, although the writer leaves such a mask out.
        ASSERT_EQ(read != nullptr, alpha != 0) << int{alpha};
        if (read) {
            EXPECT_EQ(read->GetPixel(3, 1), alpha);
        }
    }
}

TEST(Tga, DamagedFilesAreRefusedWithAReason) {
    TIEBitmap bitmap(20, 10, ie24RGB);
    bitmap.Fill(0x102030);
    // Seven pixels at x = 0, 3, 6 up to 18, on rows 0, 3, 6, 9, 2, 5 and 8, break up the plain
    // fill, so that the picture is not one long run.
    for (int32_t x = 0; x < 20; x += 3) bitmap.GetScanline(x % 10)[3 * x] = 200;
    TIOParamsVals params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    TIEProgressRec progress;
    TMemoryStream stream;
    IEWriteTGAStream(stream, bitmap, params, progress, nullptr);
    const std::vector<uint8_t> good = stream.Bytes();
    const size_t pixels = 19;
    struct TCase {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Starts from the good file each time, so that a case carries its own damage alone. The values
    // overwrite bytes in place and leave the length as it was.
    auto patched = [&](size_t at, std::vector<uint8_t> values) {
        std::vector<uint8_t> b = good;
        std::copy(values.begin(), values.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    // The patches follow the header: type at byte 2, width and height at 12 and 14, depth at 16.
    // The last case starts at byte 1 and declares a map of 65535 entries of 32 bits, 262140 bytes,
    // far more than this small file holds.
    const TCase cases[] = {
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 10), "shorter than"},
        {"cut pixels", std::vector<uint8_t>(good.begin(), good.begin() + pixels + 40), "end before"},
        {"image type", patched(2, {7}), "image type"},
        {"depth", patched(16, {12}), "pixel depth"},
        {"no width", patched(12, {0, 0}), "no size"},
        {"huge", patched(12, {0xFF, 0xFF, 0xFF, 0xFF}), "too large"},
        {"colour map past the end", patched(1, {1, 1, 0, 0, 0xFF, 0xFF, 32}), "colour map"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream in(c.bytes);
        TIEBitmap out;
        TIOParamsVals read;
        // A new flag for each case: one left set by the case before would make the check below
        // pass by itself.
        bool aborted = false;
        TIEProgressRec record;
        record.AbortFlag = &aborted;
        std::unique_ptr<TIEMask> mask;
        std::string failure;
        IEReadTGAStream(in, out, read, record, false, mask, false, &failure);
        EXPECT_TRUE(aborted);
        // The abort alone is not enough, since a file could be refused for another fault than the
        // one planted; the reason has to name the right one.
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    }
}
