// PCX and DCX against ImageMagick: its files decode to its own pixels, ours
// (every depth, coded or not, single pages and containers) decode alike in
// it, pages insert where asked, and damaged files abort cleanly.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_pcx.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// The tests of this fixture share one folder of source pictures, made once before the first of
// them runs. They write their results into the same folder, so output names must not clash between
// tests.
class PcxToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id keeps test processes that run at the same time out of each other's files.
        folder_ = FixtureFolder("pcx/" + std::to_string(::getpid()));
        // Without convert no pictures are made; the tests of this fixture each ask for the tool
        // themselves before they use the folder.
        if (!HaveTool("convert")) return;
        MakeSourcePictures(folder_);
        // ImageMagick writes 1-bit PCX from a two-colour palette image.
        RunCommand("convert '" + folder_.string() + "/mono.png' -type palette 'BMP3:" + folder_.string() + "/mono.bmp'");
    }
    static fs::path folder_;
};
fs::path PcxToolsTest::folder_;

}  // namespace

TEST_F(PcxToolsTest, ImageMagickFilesDecodeToItsPixels) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("ffmpeg");
    // Each row holds the output's base name and the convert arguments. The source names in them
    // are relative, which is why the command changes into the folder first.
    const char* cases[][2] = {
        {"palette8", "src.png -colors 200 -type palette"},
        {"palette8_raw", "src.png -colors 200 -type palette -compress none"},
        {"rgb24", "src.png -type truecolor"},
        {"rgb24_raw", "src.png -type truecolor -compress none"},
        {"mono1", "mono.bmp"},
        {"mono1_raw", "mono.bmp -compress none"},
    };
    const std::string f = folder_.string() + "/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const fs::path file = f + c[0] + ".pcx";
        RunCommand("cd '" + f + "' && convert " + c[1] + " '" + file.string() + "'");
        // The result of the command is not looked at, so a convert run that wrote nothing is
        // caught here, before the loader could be blamed for it.
        ASSERT_TRUE(fs::exists(file));
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        // ImageMagick 6 reads 1-bit pixels against their palette (1 black):
        // FFmpeg judges those.
        const bool bilevel = std::string(c[0]).find("mono") == 0;
        // PCX coding loses nothing, so the difference allowed is 0 and not a small tolerance.
        EXPECT_EQ(MaxByteDifference(OurRGBA(*io.Bitmap()), bilevel ? FfmpegRGBA(file) : MagickRGBA(file)), 0);
        // The expected flag comes from the arguments: "mono.bmp -compress none" has to read as
        // uncompressed, "mono.bmp" as compressed.
        EXPECT_EQ(io.ImageParams.PcxCompressed, std::string(c[1]).find("none") == std::string::npos);
    }
}

TEST_F(PcxToolsTest, OurFilesOfEveryDepthDecodeAlikeInImageMagick) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("ffmpeg");
    struct TCase {
        const char* name;
        const char* source;
        int32_t bits, samples;
        bool compressed;
    };
    // Sources with no more colours than the depth holds: nothing is lost.
    const TCase cases[] = {
        {"w_mono1", "mono.png", 1, 1, true},     {"w_mono1_raw", "mono.png", 1, 1, false},
        {"w_flat4", "flat.png", 4, 1, true},     {"w_flat4_raw", "flat.png", 4, 1, false},
        {"w_flat8", "flat.png", 8, 1, true},     {"w_rgb24", "src.png", 8, 3, true},
        {"w_rgb24_raw", "src.png", 8, 3, false}, {"w_flat24", "flat.png", 8, 3, true},
    };
    const std::string f = folder_.string() + "/";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVidurErIO io;
        io.LoadFromFile(f + c.source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        // The form to write is set between load and save, because the load fills the same
        // parameters with those of the source picture.
        io.ImageParams.BitsPerSample = c.bits;
        io.ImageParams.SamplesPerPixel = c.samples;
        io.ImageParams.PcxCompressed = c.compressed;
        const fs::path file = f + c.name + ".pcx";
        io.SaveToFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        TVidurErIO back;
        back.LoadFromFile(file.string());
        ASSERT_FALSE(back.AbortFlag) << back.LastError();
        const std::vector<uint8_t> ours = OurRGBA(*back.Bitmap());
        EXPECT_EQ(MaxByteDifference(ours, OurRGBA(*io.Bitmap())), 0);
        // The pixels read back match the picture saved, and now another program has to agree, so a
        // writer and reader that share a mistake do not pass. One-bit files go to FFmpeg, as in
        // the test above.
        EXPECT_EQ(MaxByteDifference(c.bits == 1 ? FfmpegRGBA(file) : MagickRGBA(file), ours), 0);
        // Byte 66 is the low byte of the little-endian line length, which is enough to tell odd
        // from even. A line of 7 pixels at 8 bits, for instance, has to be stored as 8 bytes.
        EXPECT_EQ(ReadBytes(file)[66] % 2, 0) << "bytes per line are even";
    }
}

// Sixteen colours are written as four planes of one bit, the form every
// reader takes (PIL refuses one plane of 4 bits); the index bits move from
// plane to plane, as a reader of one plane at a time would miss.
TEST_F(PcxToolsTest, FourPlanesOfOneBitReadAsSixteenColours) {
    REQUIRE_TOOL("convert");
    REQUIRE_PIL();
    const std::string f = folder_.string() + "/";
    TVidurErIO io;
    io.LoadFromFile(f + "src.png");
    // This asks for 16 colours from src.png, which may lose some, so the checks below compare the
    // readers of the written file with each other and not with the source.
    io.ImageParams.BitsPerSample = 4;
    io.ImageParams.SamplesPerPixel = 1;
    const fs::path file = f + "w_src4.pcx";
    io.SaveToFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const std::vector<uint8_t> bytes = ReadBytes(file);
    // The header is 128 bytes long; past this check, bytes 3 and 65 can be read.
    ASSERT_GT(bytes.size(), 128u);
    EXPECT_EQ(bytes[3], 1) << "bits a plane";
    EXPECT_EQ(bytes[65], 4) << "planes";
    TVidurErIO back;
    back.LoadFromFile(file.string());
    ASSERT_FALSE(back.AbortFlag) << back.LastError();
    // The file says one bit in four planes, but the reader reports the pixel as a whole: 4 bits in
    // one sample, with 2 to the power of 4, or 16, palette entries.
    EXPECT_EQ(back.ImageParams.BitsPerSample, 4);
    EXPECT_EQ(back.ImageParams.SamplesPerPixel, 1);
    EXPECT_EQ(back.ImageParams.ColorMap.size(), 16u);
    const std::vector<uint8_t> ours = OurRGBA(*back.Bitmap());
    EXPECT_EQ(MaxByteDifference(MagickRGBA(file), ours), 0);
    EXPECT_EQ(MaxByteDifference(PilRGBA(file), ours), 0);
    std::set<uint32_t> colours;
    // Packs red, green and blue into one number so that the set counts distinct colours; alpha is
    // left out.
    for (size_t i = 0; i < ours.size(); i += 4) colours.insert(uint32_t{ours[i]} << 16 | ours[i + 1] << 8 | ours[i + 2]);
    // With one of the four planes lost, an index could take at most 2 * 2 * 2 = 8 values, so more
    // than 8 colours prove that all four were used.
    EXPECT_GT(colours.size(), 8u) << "indexes of every plane";
}

TEST_F(PcxToolsTest, ContainersReadByPageAndTakeInsertedPages) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("identify");
    const std::string f = folder_.string() + "/";
    const fs::path magick = f + "magick.dcx";
    // The escaped parentheses confine the reduction to 64 colours to the third picture, so the
    // container mixes pages of different kinds.
    RunCommand("cd '" + f + "' && convert src.png flat.png \\( src.png -colors 64 \\) '" + magick.string() + "'");
    for (int32_t page = 0; page < 3; ++page) {
        TVidurErIO io;
        // The page is chosen through the parameters before the load, counted from 0, and the load
        // reports the number of pages in the whole container.
        io.ImageParams.DcxImageIndex = page;
        io.LoadFromFile(magick.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.ImageParams.ImageCount, 3);
        EXPECT_EQ(MaxByteDifference(OurRGBA(*io.Bitmap()), MagickRGBA(magick, page)), 0) << page;
    }
    // Ours: a container of one page, then one in front and one at the end.
    const fs::path ours = f + "ours.dcx";
    const char* sources[] = {"src.png", "mono.png", "flat.png"};
    // The places, traced: src starts the container, mono goes in at 0 and pushes src to 1, and
    // flat asks for 99, past the end, and is appended. The result is mono, src, flat, as listed in
    // order below.
    const int32_t places[] = {0, 0, 99};
    for (int32_t i = 0; i < 3; ++i) {
        TVidurErIO io;
        io.LoadFromFile(f + sources[i]);
        // 24 bits: ImageMagick reads 1-bit pages against their palette.
        io.ImageParams.BitsPerSample = 8;
        io.ImageParams.SamplesPerPixel = 3;
        io.ImageParams.DcxImageIndex = places[i];
        // The first round has to create the container, since the later two insert into a file that
        // exists by then.
        if (i == 0) io.SaveToFileDCX(ours.string());
        else io.InsertToFileDCX(ours.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
    }
    EXPECT_EQ(RunCommand("identify '" + ours.string() + "' | wc -l"), "3\n");
    const char* order[] = {"mono.png", "src.png", "flat.png"};
    for (int32_t page = 0; page < 3; ++page) {
        TVidurErIO io;
        io.ImageParams.DcxImageIndex = page;
        io.LoadFromFile(ours.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(MaxByteDifference(OurRGBA(*io.Bitmap()), MagickRGBA(f + order[page])), 0) << page;
        // The first comparison goes through our reader; this one lets ImageMagick read the same
        // page, so the container is checked by both.
        EXPECT_EQ(MaxByteDifference(MagickRGBA(ours, page), MagickRGBA(f + order[page])), 0) << page;
    }
}

TEST(Pcx, StreamHeadersFrameTheImage) {
    TVidurErIO io;
    io.Bitmap()->Allocate(7, 3, ie24RGB);
    io.Bitmap()->Fill(0x205080);
    // The flag has to be set before saving, and again on the component that reads, since the two
    // sides have to agree on whether a header precedes the image.
    io.StreamHeaders = true;
    TMemoryStream stream;
    io.SaveToStreamPCX(stream);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const uint8_t tail[3] = {1, 2, 3};
    // Three bytes behind the image stand for whatever else a stream may hold; the reader must
    // neither decode nor skip them.
    stream.WriteBuffer(tail, 3);
    EXPECT_EQ(std::memcmp(stream.Bytes().data(), "PCX2", 4), 0);
    stream.SetPosition(0);
    TVidurErIO back;
    back.StreamHeaders = true;
    back.LoadFromStreamPCX(stream);
    ASSERT_FALSE(back.AbortFlag) << back.LastError();
    // The load has to stop right behind the image, with just the three extra bytes left, so that a
    // caller can go on reading its own data from there.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize() - 3);
    EXPECT_EQ(back.Bitmap()->GetWidth(), 7);
    // Content detection sees the header too.
    stream.SetPosition(0);
    TVidurErIO detected;
    detected.StreamHeaders = true;
    detected.LoadFromStream(stream);
    EXPECT_FALSE(detected.AbortFlag) << detected.LastError();
    EXPECT_EQ(detected.ImageParams.FileType, 4);
}

TEST(Pcx, DamagedFilesAndContainersAreRefusedWithAReason) {
    TIEBitmap bitmap(30, 12, ie24RGB);
    bitmap.Fill(0x102030);
    TIOParamsVals params;
    params.BitsPerSample = 8;
    params.SamplesPerPixel = 3;
    TIEProgressRec quiet;
    TMemoryStream written;
    IEWritePCXStream(written, bitmap, params, quiet);
    const std::vector<uint8_t> good = written.Bytes();
    // Gives a copy of the good file with some bytes replaced, so each case is damaged in one
    // place. The values have to fit inside the file, as the copy does not grow.
    auto patched = [&](size_t at, std::vector<uint8_t> values) {
        std::vector<uint8_t> b = good;
        std::copy(values.begin(), values.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
        return b;
    };
    struct TCase {
        const char* name;
        std::vector<uint8_t> bytes;
        bool dcx;
        const char* reason;
    };
    // The smallest container: 4 bytes of signature, one page offset and a closing 0, each 4 bytes.
    // That makes 12, which is the offset it names.
    std::vector<uint8_t> dcx = {0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0};
    dcx.insert(dcx.end(), good.begin(), good.end());
    std::vector<uint8_t> farPage = dcx;
    // Byte 5 is the second byte of the first offset, which becomes 0x700C, or 28684. That is far
    // behind the end of this small container.
    farPage[5] = 0x70;
    // The reasons also fix the order of the checks. The huge case sets the right and bottom edges
    // to 65535 and leaves the line length as it was, too short for such a width, yet the size has
    // to be the reason named. In the case before it, 4 bytes a line cannot hold 30 pixels.
    const TCase cases[] = {
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 60), false, "shorter than"},
        {"manufacturer", patched(0, {11}), false, "PCX header"},
        {"encoding", patched(2, {4}), false, "encoding"},
        {"bits", patched(3, {16}), false, "bits"},
        {"bits no palette fits", patched(3, {7}), false, "bits"},
        {"planes", patched(65, {2}), false, "planes"},
        {"lines too short", patched(66, {4, 0}), false, "shorter than the image"},
        {"huge", patched(8, {0xFF, 0xFF, 0xFF, 0xFF}), false, "too large"},
        {"cut data", std::vector<uint8_t>(good.begin(), good.begin() + 150), false, "end before"},
        {"page past the end", farPage, true, "not a DCX"},
        {"no pages", {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0}, true, "no page"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream in(c.bytes);
        TIEBitmap out;
        TIOParamsVals read;
        bool aborted = false;
        TIEProgressRec record;
        // The readers report failure through this pointer, so the flag lives beside the record and
        // starts as false for each case.
        record.AbortFlag = &aborted;
        std::string failure;
        if (c.dcx) IEReadDCXStream(in, out, read, record, false, &failure);
        else IEReadPCXStream(in, out, read, static_cast<int64_t>(c.bytes.size()), record, false, &failure);
        EXPECT_TRUE(aborted);
        // Only a part of the message is looked for, so its wording can change around that part.
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    }
}

// A picture of one or two colours other than black and white asked at one
// bit keeps its colours as indexes into the header's palette, which every
// reader takes (PIL refused the 4-bit pixels it was written as before); the
// version is 5 or the one asked where it holds what is written, so that an
// 8-bit file saved from a loaded version 2 file is no version 2 file, which
// readers take for another palette or refuse.
TEST_F(PcxToolsTest, FormAndVersionFollowWhatIsWritten) {
    REQUIRE_TOOL("convert");
    REQUIRE_PIL();
    const std::string f = folder_.string() + "/";
    const TRGB navy{0, 0, 128}, yellow{255, 255, 0};
    struct TPicture {
        const char* name;
        std::function<TRGB(int32_t, int32_t)> colour;
    };
    const TPicture pictures[] = {
        {"navy", [&](int32_t, int32_t) { return navy; }},
        {"navy-yellow", [&](int32_t x, int32_t y) { return (x + y) % 5 ? navy : yellow; }},
        {"black-white", [](int32_t x, int32_t) { return x % 3 ? TRGB{0, 0, 0} : TRGB{255, 255, 255}; }},
        {"twelve", [](int32_t x, int32_t y) {
             // Four values of red and three of green make 4 * 3 = 12 colours: too many for one
             // bit, but within the 16 of four bits.
             return TRGB{static_cast<uint8_t>(x % 4 * 80), static_cast<uint8_t>(y % 3 * 120), 200};
         }},
    };
    struct TForm {
        int32_t bits, samples;
        std::vector<int32_t> keeps;  // the versions asked that stay
    };
    // PIL refuses version 4 whole.
    const TForm forms[] = {{1, 1, {0, 2, 3, 5}}, {4, 1, {2, 5}}, {8, 1, {5}}, {8, 3, {5}}};
    // Every picture is written in every form with both versions, except twelve at one bit, which
    // makes 30 files.
    for (const TPicture& picture : pictures)
        for (const TForm& form : forms)
            for (const int32_t version : {2, 4}) {  // the version a loaded file gives; one PIL refuses
                // True for the one-bit files that need a palette of their own. With twelve skipped
                // on the next line, these are navy and navy-yellow.
                const bool ownColours = std::string(picture.name) != "black-white" && form.bits == 1;
                if (std::string(picture.name) == "twelve" && form.bits == 1) continue;  // not two colours
                // The label is part of the file name as well, so no combination overwrites the
                // file of another.
                const std::string label = std::string(picture.name) + "-" + std::to_string(form.bits) + "x" +
                                          std::to_string(form.samples) + "-v" + std::to_string(version);
                SCOPED_TRACE(label);
                TVidurErIO io;
                TIEBitmap& bitmap = *io.Bitmap();
                // 45 is no multiple of 8, so a line at one bit ends within a byte, after 5 of its
                // 8 pixels. The different height would show an exchange of the two sides.
                bitmap.Allocate(45, 37, ie24RGB);
                for (int32_t y = 0; y < 37; ++y)
                    for (int32_t x = 0; x < 45; ++x) bitmap.SetPixelTRGB(x, y, picture.colour(x, y));
                io.ImageParams.BitsPerSample = form.bits;
                io.ImageParams.SamplesPerPixel = form.samples;
                // Stands in for a version carried over from a loaded file. The writer may keep it
                // or raise it, depending on the form.
                io.ImageParams.PcxVersion = version;
                const fs::path file = f + "form-" + label + ".pcx";
                io.SaveToFile(file.string());
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                const std::vector<uint8_t> bytes = ReadBytes(file);
                ASSERT_GT(bytes.size(), 128u);
                // Colours of their own go into the header's palette.
                const std::vector<int32_t> keeps = ownColours ? std::vector<int32_t>{2, 5} : form.keeps;
                // Version 2 stays for four-bit files, for black and white at one bit and for
                // colours of their own, but becomes 5 for 8-bit forms. Version 4 is in none of the
                // lists, so it comes out as 5 each time.
                const bool kept = std::find(keeps.begin(), keeps.end(), version) != keeps.end();
                EXPECT_EQ(bytes[1], kept ? version : 5) << "version";
                // Though one bit was asked for, these pictures are stored as four planes, the form
                // that takes its colours from the header's palette.
                if (ownColours) EXPECT_EQ(bytes[65], 4) << "planes";
                // Every judge sees the picture's own colours.
                const std::vector<uint8_t> source = OurRGBA(bitmap);
                TVidurErIO back;
                back.LoadFromFile(file.string());
                ASSERT_FALSE(back.AbortFlag) << back.LastError();
                EXPECT_EQ(MaxByteDifference(OurRGBA(*back.Bitmap()), source), 0);
                EXPECT_EQ(MaxByteDifference(PilRGBA(file), source), 0) << "PIL";
                // Black and white at one bit is left out, since ImageMagick reads such pixels
                // against their palette. It sees the remaining files of the version 2 runs, where
                // keeping or raising the version matters.
                if ((form.bits > 1 || ownColours) && version == 2)
                    EXPECT_EQ(MaxByteDifference(MagickRGBA(file), source), 0) << "ImageMagick";
            }
}
