// The WBMP codec against ImageMagick: its files decode to its own pixels,
// ours decode alike in ImageMagick, sizes of any number of bytes travel
// whole and damaged headers abort cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_wbmp.h"

using namespace imaging_test;

namespace {

// 0 or 255 for every pixel, top row first.
std::vector<uint8_t> OurGray(TIEBitmap& bitmap) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        // The leftmost pixel is the highest bit: x = 10 tests 0x20 of row[1]. This holds only for
        // bitmaps of one bit a pixel; other formats would be misread.
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) out.push_back((row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0);
    }
    return out;
}

// The gray: output has no header, just one byte a pixel from the top row down, so it compares
// directly with what OurGray returns.
std::vector<uint8_t> MagickGray(const std::filesystem::path& file) {
    const std::string out = RunCommand("convert '" + file.string() + "' -depth 8 gray:-");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The codec reports a refusal through AbortFlag and not through its return, so the flag is turned
// into the result here: true when the stream was accepted.
bool ReadWBMP(const std::vector<uint8_t>& bytes, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly = false) {
    TMemoryStream stream(bytes);
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    IEReadWBMPStream(stream, bitmap, params, previewOnly, progress);
    return !aborted;
}

std::vector<uint8_t> WriteWBMP(TIEBitmap& bitmap) {
    TMemoryStream stream;
    TIEProgressRec progress;
    IEWriteWBMPStream(stream, bitmap, progress);
    return stream.Bytes();
}

}  // namespace

TEST(Wbmp, ToolsReadsImageMagickFilesAndItReadsOurs) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("wbmp");
    // Widths that end on a byte and inside one, and the two-byte sizes.
    for (const char* size : {"13x7", "200x130", "255x255", "300x100", "257x173"}) {
        const auto file = folder / (std::string("magick_") + size + ".wbmp");
        RunCommand(std::string("convert -size ") + size + " gradient:black-white -monochrome '" + file.string() + "'");
        // RunCommand's status is not asked for above, so a convert that failed shows here as a
        // file that is not there.
        ASSERT_TRUE(std::filesystem::exists(file)) << size;
        TIEBitmap bitmap;
        TIOParamsVals params;
        ASSERT_TRUE(ReadWBMP(ReadBytes(file), bitmap, params)) << size;
        EXPECT_EQ(bitmap.GetPixelFormat(), ie1g);
        EXPECT_EQ(params.Width, bitmap.GetWidth());
        EXPECT_EQ(params.BitsPerSample, 1);
        EXPECT_EQ(params.SamplesPerPixel, 1);
        const std::vector<uint8_t> ours = OurGray(bitmap);
        // Decoding is checked first; the same pixels then serve as the expected ones for the file
        // written back, so a failure here also puts the check below in doubt.
        EXPECT_EQ(ours, MagickGray(file)) << size;

        const std::vector<uint8_t> written = WriteWBMP(bitmap);
        const auto back = folder / (std::string("ours_") + size + ".wbmp");
        WriteBytes(back, written.data(), written.size());
        EXPECT_EQ(MagickGray(back), ours) << size;
    }
}

TEST(Wbmp, HeaderRowsAndSizeLimit) {
    // Header 00 00 08 02, a white row then a black one.
    TIEBitmap small;
    TIOParamsVals params;
    ASSERT_TRUE(ReadWBMP({0, 0, 8, 2, 0xFF, 0x00}, small, params));
    EXPECT_EQ(OurGray(small), (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0}));

    // A width of 128 or more takes two bytes; each row is ceil(width / 8).
    TIEBitmap wide;
    wide.Allocate(200, 3, ie1g);
    wide.Fill(1);
    std::vector<uint8_t> bytes = WriteWBMP(wide);
    // Two leading zero bytes, two of width and one of height, then three rows of 200 / 8 = 25
    // bytes.
    ASSERT_EQ(bytes.size(), 5u + 3 * 25);
    // Seven bits a byte, highest group first, with 0x80 set on all but the last: 200 = 1 x 128 +
    // 72 gives 0x81, 0x48.
    EXPECT_EQ(bytes[2], 0x81);
    EXPECT_EQ(bytes[3], 0x48);
    EXPECT_EQ(bytes[4], 3);
    TIEBitmap back;
    ASSERT_TRUE(ReadWBMP(bytes, back, params));
    EXPECT_EQ(back.GetWidth(), 200);

    // Bits past the width are written as 0.
    TIEBitmap odd;
    odd.Allocate(3, 1, ie1g);
    odd.Fill(1);
    // Three white pixels are the top three bits, 1110 0000.
    EXPECT_EQ(WriteWBMP(odd), (std::vector<uint8_t>{0, 0, 3, 1, 0xE0}));

    // Sizes take as many bytes as they need, both ways.
    struct {
        // 300 = 2 x 128 + 44 gives 82 2C, and 20000 = 1 x 16384 + 28 x 128 + 32 gives 81 9C 20.
        // The first two cases swap the sides, so that width and height each take the longer form.
        int32_t width, height;
        std::vector<uint8_t> header;
    } cases[] = {{300, 100, {0, 0, 0x82, 0x2C, 0x64}},
                 {100, 300, {0, 0, 0x64, 0x82, 0x2C}},
                 {257, 173, {0, 0, 0x82, 0x01, 0x81, 0x2D}},
                 {20000, 2, {0, 0, 0x81, 0x9C, 0x20, 0x02}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        TIEBitmap colour;
        colour.Allocate(c.width, c.height, ie24RGB);
        colour.Fill(0xFFFFFF);
        // A single black corner in a white picture shows swapped polarity or reversed bit order,
        // which an even fill would partly hide.
        colour.SetPixelTRGB(0, 0, TRGB{0, 0, 0});
        const std::vector<uint8_t> written = WriteWBMP(colour);
        // The writer has to bring the picture to one bit for the file, but the caller's bitmap
        // must keep its 24-bit format.
        EXPECT_EQ(colour.GetPixelFormat(), ie24RGB);
        // Rows round up to whole bytes: at 300 pixels (300 + 7) / 8 = 38, times 100 rows, plus a
        // header of 5, is 3805.
        ASSERT_EQ(written.size(), c.header.size() + static_cast<size_t>((c.width + 7) / 8 * c.height));
        EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + static_cast<ptrdiff_t>(c.header.size())),
                  c.header);
        TIEBitmap read;
        ASSERT_TRUE(ReadWBMP(written, read, params));
        EXPECT_EQ(read.GetWidth(), c.width);
        EXPECT_EQ(read.GetHeight(), c.height);
        const std::vector<uint8_t> gray = OurGray(read);
        EXPECT_EQ(gray[0], 0);
        EXPECT_EQ(gray[1], 255);
        EXPECT_EQ(gray.back(), 255);
    }
}

TEST(Wbmp, PreviewAndDamagedFiles) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    // The stream ends after the header. A preview needs no row data: it fills the parameters and
    // leaves the bitmap empty.
    ASSERT_TRUE(ReadWBMP({0, 0, 9, 4}, bitmap, params, true));
    EXPECT_EQ(params.Width, 9);
    EXPECT_EQ(params.Height, 4);
    EXPECT_EQ(bitmap.GetWidth(), 0);

    // A bad header changes nothing and aborts, also through the component
    // with its message.
    const std::vector<std::vector<uint8_t>> refused = {{1, 0, 8, 2, 0xFF, 0}, {0, 1, 8, 2, 0xFF, 0},
                                                       {0, 0, 0, 2, 0xFF, 0}, {0, 0, 8, 0}, {}, {0x80, 0x80}};
    // In order: a nonzero first byte, a nonzero second one, a width of zero, a height of zero, no
    // data at all, and bytes that stop with the continuation bit still set.
    for (const auto& bytes : refused) {
        TIOParamsVals untouched;
        // 77 is a mark: a reader that stored the width before it had accepted the header would
        // overwrite it.
        untouched.Width = 77;
        TIEBitmap unchanged;
        EXPECT_FALSE(ReadWBMP(bytes, unchanged, untouched));
        EXPECT_EQ(untouched.Width, 77);
        EXPECT_EQ(unchanged.GetWidth(), 0);
        TVidurErIO io;
        TMemoryStream stream(bytes);
        // 16 selects WBMP, the same number a load by file name leaves in ImageParams.FileType.
        io.LoadFromStreamFormat(stream, 16);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_EQ(io.LastError(), "The Wireless Bitmap data is damaged or incomplete");
    }

    // Sizes past 31 bits, and rows the file cannot hold (a header of five
    // bytes may ask for 2^28 x 2^28 pixels), are refused before anything
    // is allocated; the picture loaded before stays.
    const std::vector<std::vector<uint8_t>> tooLarge = {{0, 0, 16, 4, 0xFF, 0xFF, 0x0F},
                                                        {0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0},
                                                        {0, 0, 0x90, 0x80, 0x80, 0x80, 0x00, 1, 0}};
    // The first asks for 4 rows of 2 bytes and has 3 bytes. The second has sides of 2^28 - 1. The
    // third's width is 16 x 2^28 = 2^32, which would wrap to 0 in 32 bits.
    for (const auto& bytes : tooLarge) {
        TVidurErIO io;
        // The 5x5 picture is the one that must survive; a reader that allocated before its checks
        // would replace it.
        io.Bitmap()->Allocate(5, 5, ie24RGB);
        TMemoryStream stream(bytes);
        io.LoadFromStreamWBMP(stream);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_EQ(io.Bitmap()->GetWidth(), 5);
    }
}

TEST(Wbmp, ToolsComponentSavesAndLoadsByExtension) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("wbmp_component");
    TVidurErIO io;
    io.Bitmap()->Allocate(40, 20, ie24RGB);
    io.Bitmap()->Fill(0xFFFFFF);
    io.Bitmap()->FillRect(0, 0, 19, 19, 0);
    const auto file = folder / "saved.wbmp";
    // No format is given, so the extension alone has to choose the writer, and in the load below
    // the reader.
    io.SaveToFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const std::vector<uint8_t> magick = MagickGray(file);
    // One byte for each of the 40 x 20 pixels.
    ASSERT_EQ(magick.size(), 800u);
    EXPECT_EQ(magick[0], 0);
    // Index 39 ends the top row, outside the black square, while index 0 lies in it; an inverted
    // or mirrored picture fails one of the two.
    EXPECT_EQ(magick[39], 255);

    TVidurErIO reader;
    reader.LoadFromFile(file.string());
    ASSERT_FALSE(reader.AbortFlag) << reader.LastError();
    // OurGray reads packed bits, so it is given the loaded picture and not the 24-bit one that was
    // saved.
    EXPECT_EQ(OurGray(*reader.Bitmap()), magick);
    EXPECT_EQ(reader.ImageParams.FileType, 16);
}
