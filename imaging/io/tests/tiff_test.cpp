// The TIFF codec: the LZW and CCITT coders against themselves; files made by
// ImageMagick and libtiff's tools in every compression and layout decode to
// ImageMagick's pixels with tiffinfo's page count; our files pass tiffinfo
// and decode the same in ImageMagick; damaged files are refused cleanly.
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_meta_tags.h"
#include "imaging/core/ie_tiff_dir.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/tests/rgba_support.h"
#include "imaging/io/ie_ccitt.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_tiff.h"
#include "imaging/io/ie_tiff_lzw.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/work_budget.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- coders

std::vector<uint8_t> Noise(size_t size, uint32_t seed, int range) {
    std::mt19937 random(seed);
    std::vector<uint8_t> out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random() % static_cast<uint32_t>(range));
    return out;
}

// Where the coder tests leave their streams as fuzz seeds.
fs::path CoderSeeds() {
    static const fs::path folder = FixtureFolder("tiff-coders/" + std::to_string(::getpid()));
    return folder;
}

TEST(TiffLZW, RowsRoundTripThroughOneStream) {
    struct TCase {
        const char* name;
        std::vector<uint8_t> data;
        int32_t rowLength;
    };
    std::vector<uint8_t> runs(3000, 7);
    const TCase cases[] = {
        {"noise past several clears", Noise(60000, 1, 256), 300},
        {"few symbols, long strings", Noise(20000, 2, 3), 1},
        {"one long run", runs, 100},
        {"single row", Noise(17, 3, 256), 17},
    };
    for (const TCase& c : cases) {
        TMemoryStream out;
        TIETIFFLZWState* state = nullptr;
        for (size_t at = 0; at < c.data.size(); at += static_cast<size_t>(c.rowLength))
            IETIFFLZWCompress(c.data.data() + at, c.rowLength, out, state);
        IETIFFLZWCompress(nullptr, 0, out, state);
        EXPECT_EQ(state, nullptr);
        // One end code closes the stream; nothing follows it.
        TIETIFFLZWState* decoder = IETIFFLZWBeginBlock(out.Memory(), out.GetSize(), c.rowLength);
        std::vector<uint8_t> back;
        for (size_t at = 0; at < c.data.size(); at += static_cast<size_t>(c.rowLength)) {
            const uint8_t* row = IETIFFLZWDecompress(out.Memory(), c.rowLength, decoder);
            ASSERT_NE(row, nullptr) << c.name;
            back.insert(back.end(), row, row + c.rowLength);
        }
        EXPECT_FALSE(IETIFFLZWEnded(decoder)) << c.name;
        IETIFFLZWDecompress(nullptr, 0, decoder);
        EXPECT_EQ(back, c.data) << c.name;
        // A seed for the decoder's fuzz target: the row-length byte first.
        std::vector<uint8_t> seed = {static_cast<uint8_t>((c.rowLength - 1) / 3)};
        seed.insert(seed.end(), out.Memory(), out.Memory() + std::min<int64_t>(out.GetSize(), 60000));
        WriteBytes(CoderSeeds() / (std::string(c.name) + ".lzw"), seed.data(), seed.size());
    }
}

TEST(TiffLZW, CodeBeyondTheTableIsRefused) {
    // Clear (256) then code 300, which names no entry: 9-bit codes.
    const uint8_t data[] = {0x80, 0x4B, 0x00, 0x00, 0x00};
    TIETIFFLZWState* state = IETIFFLZWBeginBlock(data, sizeof data, 4);
    EXPECT_EQ(IETIFFLZWDecompress(data, 4, state), nullptr);
    IETIFFLZWDecompress(nullptr, 0, state);
}

TEST(TiffLZW, RepeatedClearCodesAreOneClear) {
    // Clear, clear, 'A', end (9-bit codes): the second clear is no string.
    const uint8_t data[] = {0x80, 0x40, 0x08, 0x30, 0x10};
    TIETIFFLZWState* state = IETIFFLZWBeginBlock(data, sizeof data, 1);
    const uint8_t* row = IETIFFLZWDecompress(data, 1, state);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row[0], 'A');
    IETIFFLZWDecompress(nullptr, 0, state);
}

// Rows of 0 white / 1 black for the encoders, and the same rows inverted
// (1 white) as the decoders give them.
std::vector<std::vector<uint8_t>> FaxRows(int32_t width, int32_t height) {
    std::mt19937 random(5);
    std::vector<std::vector<uint8_t>> rows;
    const int32_t bytes = (width + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>(bytes), 0);
    for (int32_t y = 0; y < height; ++y) {
        // Mostly like the row above, with a few runs moved: what 2D coding
        // is for; the last row starts black.
        for (int32_t k = 0; k < 6; ++k) {
            const int32_t x = static_cast<int32_t>(random() % static_cast<uint32_t>(width));
            row[static_cast<size_t>(x / 8)] ^= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        if (y == height - 1) row[0] |= 0x80;
        if (width % 8) row.back() &= static_cast<uint8_t>(0xFF00 >> (width % 8));
        rows.push_back(row);
    }
    return rows;
}

TEST(TiffCCITT, EveryCodingRoundTrips) {
    for (int32_t width : {5, 203, 2700}) {
        const auto rows = FaxRows(width, 12);
        const size_t bytes = rows[0].size();
        for (int32_t fillOrder : {1, 2}) {
            for (int kind = 0; kind < 4; ++kind) {
                TMemoryStream out;
                bool abort = false;
                TCCITTEncoderState state;
                std::vector<int64_t> rowStarts;
                for (const auto& row : rows) {
                    rowStarts.push_back(out.GetSize());
                    switch (kind) {
                        case 0: CCITTEncodeRowMH(row.data(), width, out, abort, fillOrder); break;
                        case 1: CCITTEncodeRow1D(row.data(), width, out, state, abort, fillOrder); break;
                        case 2: CCITTEncodeRowG3_2D(row.data(), width, out, state, abort, fillOrder); break;
                        default: CCITTEncodeRowG4(row.data(), width, out, state, abort, fillOrder); break;
                    }
                }
                if (kind == 1) CCITTEncodeRow1D(nullptr, 0, out, state, abort, fillOrder);
                if (kind == 2) CCITTEncodeRowG3_2D(nullptr, width, out, state, abort, fillOrder);
                if (kind == 3) CCITTEncodeRowG4(nullptr, width, out, state, abort, fillOrder);
                const uint8_t* data = out.Memory();
                const int64_t size = out.GetSize();
                std::vector<uint8_t> seed = {static_cast<uint8_t>((width - 1) >> 8), static_cast<uint8_t>(width - 1),
                                             static_cast<uint8_t>(kind | (fillOrder == 2 ? 4 : 0))};
                seed.insert(seed.end(), data, data + size);
                WriteBytes(CoderSeeds() / ("w" + std::to_string(width) + "k" + std::to_string(kind) + "f" +
                                           std::to_string(fillOrder) + ".fax"),
                           seed.data(), seed.size());
                std::vector<uint8_t> line(bytes);
                TCCITTReferenceLine reference;
                int64_t bit = 0;
                for (size_t y = 0; y < rows.size(); ++y) {
                    if (kind == 0) CCITTDecodeLineMH(line.data(), data + rowStarts[y], size - rowStarts[y], width, fillOrder);
                    else if (kind == 1) bit = CCITTDecodeLine1D(line.data(), data, size, width, bit, fillOrder);
                    else bit = CCITTDecodeLine2D(line.data(), data, size, width, reference, bit, fillOrder, kind == 2);
                    std::vector<uint8_t> expected = rows[y];
                    for (uint8_t& b : expected) b = static_cast<uint8_t>(~b);
                    if (width % 8) line.back() |= static_cast<uint8_t>(0xFF >> (width % 8));
                    if (width % 8) expected.back() |= static_cast<uint8_t>(0xFF >> (width % 8));
                    ASSERT_EQ(line, expected) << "width " << width << " kind " << kind << " fill " << fillOrder << " row " << y;
                }
            }
        }
    }
}

TEST(TiffCCITT, LongRunUsesExtendedMakeUpCodes) {
    // A white run of 2560 + 64 + 3 pixels, then 5 black.
    const int32_t width = 2632;
    std::vector<uint8_t> row(static_cast<size_t>((width + 7) / 8), 0);
    for (int32_t x = 2627; x < width; ++x) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    TMemoryStream out;
    bool abort = false;
    CCITTEncodeRowMH(row.data(), width, out, abort, 1);
    // 2560 (000000011111), 64 (11011), 3 (1000), black 5 (0011).
    const std::string bits = "000000011111" "11011" "1000" "0011";
    std::string got;
    for (int64_t i = 0; i < out.GetSize(); ++i)
        for (int b = 7; b >= 0; --b) got += (out.Memory()[i] >> b & 1) ? '1' : '0';
    EXPECT_EQ(got.substr(0, bits.size()), bits);
}

// ---------------------------------------------------------------- files

// The largest difference of colour where the pixel is at least half opaque,
// and of alpha everywhere.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        const bool visible = b[i + 3] >= 128;
        for (size_t c = 0; c < 4; ++c)
            if (c == 3 || visible) worst = std::max(worst, std::abs(a[i + c] - b[i + c]));
    }
    return worst;
}

int TiffinfoPages(const fs::path& file, int* status = nullptr) {
    const std::string out = RunCommand("tiffinfo '" + file.string() + "' 2>&1", status);
    int pages = 0;
    for (size_t at = out.find("TIFF Directory"); at != std::string::npos; at = out.find("TIFF Directory", at + 1)) ++pages;
    return pages;
}

class TiffToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A folder of this process: ctest runs the suite's tests side by side.
        folder_ = FixtureFolder("tiff/" + std::to_string(::getpid()));
        if (!HaveTool("convert") || !HaveTool("tiffcp")) return;
        const std::string f = folder_.string() + "/";
        RunCommand("convert -size 41x29 -seed 7 plasma:fractal -depth 8 '" + f + "src.png'");
        RunCommand("convert '" + f + "src.png' \\( -size 29x41 gradient: -rotate 90 \\) -alpha off -compose copy_opacity "
                   "-composite -depth 8 '" + f + "srca.png'");
        RunCommand("convert -size 203x61 xc:white -fill black -draw 'circle 100,30 100,5' -draw 'rectangle 5,5 40,50' "
                   "-monochrome '" + f + "mono.png'");
    }
    static fs::path folder_;
};
fs::path TiffToolsTest::folder_;

struct TFileCase {
    const char* name;
    const char* command;  // {f} is the fixture folder, output to {o}
    // Lossy data, 16-bit samples and 16-bit colour maps: readers round to
    // 8 bits differently.
    int tolerance;
    int pages;
};

std::string Expand(std::string text, const std::string& folder, const std::string& name) {
    for (size_t at; (at = text.find("{f}")) != std::string::npos;) text.replace(at, 3, folder);
    for (size_t at; (at = text.find("{o}")) != std::string::npos;) text.replace(at, 3, folder + name + ".tif");
    return text;
}

// Makes each file with its tool (in table order: later files may start
// from earlier ones), counts its pages with tiffinfo and compares every
// page's pixels with ImageMagick's.
void CheckToolFiles(const fs::path& folder, const std::vector<TFileCase>& cases) {
    const std::string f = folder.string() + "/";
    for (const TFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunCommand(Expand(c.command, f, c.name) + " 2>/dev/null");
        const fs::path file = f + std::string(c.name) + ".tif";
        ASSERT_TRUE(fs::exists(file));
        ASSERT_EQ(TiffinfoPages(file), c.pages);
        for (int page = 0; page < c.pages; ++page) {
            TVidurErIO io;
            io.ImageParams.TiffImageIndex = page;
            io.LoadFromFile(file.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.ImageParams.ImageCount, c.pages);
            EXPECT_LE(MaxDifference(OurRGBA(*io.Bitmap()), MagickRGBA(file, page)), c.tolerance) << "page " << page;
        }
    }
}

TEST_F(TiffToolsTest, ColourFilesOfEveryCompressionDecodeToImageMagickPixels) {
    REQUIRE_TOOL("convert");
    const TCMYKFormulas formulas;
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffinfo");
    CheckToolFiles(folder_, {
        {"none", "convert {f}src.png -compress none {o}", 0, 1},
        {"packbits", "convert {f}src.png -compress rle {o}", 0, 1},
        {"lzw", "convert {f}src.png -compress lzw {o}", 0, 1},
        {"lzw_predictor", "tiffcp -c lzw:2 {f}none.tif {o}", 0, 1},
        {"deflate", "convert {f}src.png -compress zip {o}", 0, 1},
        {"deflate_predictor", "tiffcp -c zip:2 {f}none.tif {o}", 0, 1},
        {"jpeg_magick", "convert {f}src.png -compress jpeg -quality 90 {o}", 2, 1},
        {"jpeg_tiffcp_ycbcr", "tiffcp -c jpeg:90:r {f}none.tif {o}", 2, 1},
        {"jpeg_tiffcp_rgb", "tiffcp -c jpeg:90 {f}none.tif {o}", 2, 1},
        {"palette8", "convert {f}src.png -colors 200 -type palette -compress none {o}", 1, 1},
        {"palette4", "convert {f}src.png -colors 16 -type palette -compress lzw {o}", 1, 1},
        {"gray8", "convert {f}src.png -colorspace gray -type grayscale -compress none {o}", 0, 1},
        {"gray4", "convert {f}src.png -colorspace gray -type grayscale -depth 4 -compress none {o}", 0, 1},
        {"gray16", "convert {f}src.png -colorspace gray -type grayscale -depth 16 -compress lzw {o}", 1, 1},
        {"rgb16", "convert {f}src.png -depth 16 -compress zip {o}", 1, 1},
        {"rgba_unassociated", "convert {f}srca.png -define tiff:alpha=unassociated -compress lzw {o}", 0, 1},
        {"rgba_associated", "convert {f}srca.png -define tiff:alpha=associated -compress none {o}", 3, 1},
        {"cmyk", "convert {f}src.png -colorspace cmyk -compress none {o}", 2, 1},
        {"cmyk_jpeg", "convert {f}src.png -colorspace cmyk -compress jpeg -quality 95 {o}", 8, 1},
        {"palette4_alpha", "convert {f}srca.png -channel A -threshold 50% +channel -colors 16 -type PaletteAlpha "
                           "-define tiff:alpha=unassociated {o}", 0, 1},
        {"palette8_alpha", "convert {f}srca.png -colors 200 -type PaletteAlpha -define tiff:alpha=unassociated {o}", 1, 1},
        {"tiles_lzw_bigendian", "tiffcp -B -t -w 32 -l 16 -c lzw {f}none.tif {o}", 0, 1},
    });
}

TEST_F(TiffToolsTest, BilevelFilesOfEveryFaxCodingDecodeToImageMagickPixels) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffinfo");
    CheckToolFiles(folder_, {
        {"mono_none", "convert {f}mono.png -type bilevel -depth 1 -compress none {o}", 0, 1},
        {"g3_1d", "tiffcp -c g3:1d {f}mono_none.tif {o}", 0, 1},
        {"g3_2d", "tiffcp -c g3:2d {f}mono_none.tif {o}", 0, 1},
        {"g3_fill", "tiffcp -c g3:2d:fill {f}mono_none.tif {o}", 0, 1},
        {"g4", "tiffcp -c g4 {f}mono_none.tif {o}", 0, 1},
        {"g4_magick", "convert {f}mono.png -compress group4 {o}", 0, 1},
        {"g3_magick", "convert {f}mono.png -compress fax {o}", 0, 1},
        {"g4_lsb", "tiffcp -c g4 -f lsb2msb {f}mono_none.tif {o}", 0, 1},
        {"mono_whiteiszero", "convert {f}mono.png -type bilevel -depth 1 -compress none -define quantum:polarity=min-is-white {o}", 0, 1},
    });
}

TEST_F(TiffToolsTest, TilesPlanesByteOrdersAndPagesDecodeToImageMagickPixels) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffinfo");
    CheckToolFiles(folder_, {
        {"none", "convert {f}src.png -compress none {o}", 0, 1},
        {"tiles", "tiffcp -t -w 16 -l 16 {f}none.tif {o}", 0, 1},
        {"strips_bigendian", "tiffcp -B -r 5 -c packbits {f}none.tif {o}", 0, 1},
        {"planar", "tiffcp -p separate -r 7 -c lzw:2 {f}none.tif {o}", 0, 1},
        {"planar_tiles", "tiffcp -p separate -t -w 16 -l 16 -c lzw:2 {f}none.tif {o}", 0, 1},
        {"multipage", "convert {f}src.png {f}mono.png {f}srca.png -compress lzw {o}", 0, 3},
    });
}

TEST_F(TiffToolsTest, OurFilesPassTiffinfoAndDecodeInImageMagick) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffinfo");
    struct TCase {
        const char* name;
        const char* source;
        uint8_t compression;
        int32_t bits, samples;
        int tolerance;
    };
    const TCase cases[] = {
        {"w_none", "src.png", 0, 8, 3, 0},           {"w_lzw", "src.png", 5, 8, 3, 0},
        {"w_packbits", "src.png", 8, 8, 3, 0},       {"w_deflate", "src.png", 9, 8, 3, 0},
        {"w_jpeg", "src.png", 7, 8, 3, 64},           {"w_rgba_lzw", "srca.png", 5, 8, 3, 0},
        {"w_mono_none", "mono.png", 0, 1, 1, 0},     {"w_mono_mh", "mono.png", 1, 1, 1, 0},
        {"w_mono_g3", "mono.png", 2, 1, 1, 0},       {"w_mono_g3_2d", "mono.png", 3, 1, 1, 0},
        {"w_mono_g4", "mono.png", 4, 1, 1, 0},       {"w_mono_lzw", "mono.png", 5, 1, 1, 0},
        {"w_gray_palette", "mono.png", 0, 8, 1, 0},
    };
    const std::string f = folder_.string() + "/";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVidurErIO io;
        io.LoadFromFile(f + c.source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const std::vector<uint8_t> expected = OurRGBA(*io.Bitmap());
        io.ImageParams.TiffCompression = c.compression;
        io.ImageParams.BitsPerSample = c.bits;
        io.ImageParams.SamplesPerPixel = c.samples;
        const fs::path file = f + std::string(c.name) + ".tif";
        io.SaveToFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        int status = 0;
        const std::string info = RunCommand("tiffinfo -D '" + file.string() + "' 2>&1 >/dev/null", &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(info, "");
        TVidurErIO back;
        back.LoadFromFile(file.string());
        ASSERT_FALSE(back.AbortFlag) << back.LastError();
        const std::vector<uint8_t> ours = OurRGBA(*back.Bitmap());
        EXPECT_LE(MaxDifference(ours, expected), c.tolerance);
        // Lossy data decode alike in both readers.
        EXPECT_LE(MaxDifference(MagickRGBA(file), ours), c.compression == 7 ? 2 : 0);
    }
}

TEST_F(TiffToolsTest, PagesAreWrittenAndAppended) {
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("convert");
    const std::string f = folder_.string() + "/";
    const fs::path file = f + "w_pages.tif";
    fs::remove(file);
    // The same pages linked in a stream, from an empty one, make the same
    // bytes.
    TMemoryStream stream;
    const auto insert = [&](TVidurErIO& io) {
        io.InsertToFileTIFF(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        stream.SetPosition(0);
        io.InsertToStreamTIFF(stream);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(stream.GetPosition(), stream.GetSize());
    };
    const char* sources[] = {"src.png", "mono.png", "srca.png"};
    for (const char* source : sources) {
        TVidurErIO io;
        io.LoadFromFile(f + source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        io.ImageParams.TiffCompression = 5;
        io.ImageParams.TiffImageIndex = 99;  // past the end: appended
        insert(io);
    }
    // One more page in front of the others.
    TVidurErIO first;
    first.LoadFromFile(f + "mono.png");
    first.ImageParams.TiffCompression = 4;
    first.ImageParams.TiffImageIndex = 0;
    insert(first);
    EXPECT_EQ(TiffinfoPages(file), 4);
    EXPECT_EQ(stream.Bytes(), ReadFileBytes(file.string()));
    // A stream of something else takes no page and stays as it was.
    TMemoryStream other;
    other.WriteBuffer("not a TIFF", 10);
    other.SetPosition(0);
    first.InsertToStreamTIFF(other);
    EXPECT_TRUE(first.AbortFlag);
    EXPECT_FALSE(first.LastError().empty());
    EXPECT_EQ(other.Bytes(), std::vector<uint8_t>(reinterpret_cast<const uint8_t*>("not a TIFF"),
                                                  reinterpret_cast<const uint8_t*>("not a TIFF") + 10));
    const char* order[] = {"mono.png", "src.png", "mono.png", "srca.png"};
    for (int page = 0; page < 4; ++page) {
        TVidurErIO io;
        io.ImageParams.TiffImageIndex = page;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.ImageParams.ImageCount, 4);
        EXPECT_EQ(MaxDifference(OurRGBA(*io.Bitmap()), MagickRGBA(f + order[page])), 0) << page;
        EXPECT_EQ(MaxDifference(MagickRGBA(file, page), MagickRGBA(f + order[page])), 0) << page;
    }
}

std::vector<uint8_t> LibtiffRGBA(const fs::path& file);

// What the reader loads goes back into the files the writer makes: the
// colour profile and the imaging annotations; CIELab pages are written as
// CIELab, and JPEG pages of TiffJpegColorSpace 0 as RGB components that
// libtiff and ImageMagick read.
TEST_F(TiffToolsTest, ProfilesAnnotationsLabAndRGBJpegAreWrittenBack) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_TOOL("tiff2rgba");
    const std::string f = folder_.string() + "/";
    const fs::path profile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    if (!fs::exists(profile)) {
        if (UnderCI()) FAIL() << "missing " << profile;
        GTEST_SKIP() << "missing " << profile;
    }
    // A profile ImageMagick embeds survives a load and a save.
    const fs::path tagged = f + "icc_magick.tif", resaved = f + "w_icc.tif";
    RunCommand("convert '" + f + "src.png' -profile '" + profile.string() + "' -compress lzw '" + tagged.string() + "'");
    {
        TVidurErIO io;
        io.LoadFromFile(tagged.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        // Annotations made here: a line mark.
        auto line = std::make_unique<TIEImagingObject>();
        line->Attributes[0] = 3;
        line->Points = {{3, 4}, {30, 20}};
        io.ImageParams.GetImagingAnnot().Objects().push_back(std::move(line));
        io.SaveToFile(resaved.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
    }
    const std::vector<uint8_t> expected = ReadBytes(profile);
    const std::string embedded = RunCommand("convert '" + resaved.string() + "' icc:- 2>/dev/null");
    EXPECT_EQ(std::vector<uint8_t>(embedded.begin(), embedded.end()), expected);
    {
        TVidurErIO back;
        back.LoadFromFile(resaved.string());
        ASSERT_FALSE(back.AbortFlag) << back.LastError();
        ASSERT_NE(back.ImageParams.InputICCProfile(), nullptr);
        EXPECT_EQ(back.ImageParams.InputICCProfile()->Raw(), expected);
        ASSERT_NE(back.ImageParams.ImagingAnnot(), nullptr);
        ASSERT_EQ(back.ImageParams.ImagingAnnot()->Objects().size(), 1u);
        EXPECT_EQ(back.ImageParams.ImagingAnnot()->Objects()[0]->Points,
                  (std::vector<std::pair<int32_t, int32_t>>{{3, 4}, {30, 20}}));
    }
    EXPECT_NE(RunCommand("tiffinfo '" + resaved.string() + "' 2>&1").find("32932"), std::string::npos);

    // The source saved with the given settings.
    auto saveSource = [&](const fs::path& file, const std::function<void(TIOParamsVals&)>& set) {
        TVidurErIO io;
        io.LoadFromFile(f + "src.png");
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        set(io.ImageParams);
        io.SaveToFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
    };
    // CIELab: ImageMagick reads the page back as the picture was, to the
    // 8-bit Lab steps (its own Lab files come back 16 levels off).
    const fs::path lab = f + "w_lab.tif";
    saveSource(lab, [](TIOParamsVals& params) {
        params.TiffPhotometric = 7;
        params.TiffCompression = 5;
    });
    EXPECT_NE(RunCommand("tiffinfo '" + lab.string() + "' 2>&1").find("CIE L*a*b*"), std::string::npos);
    EXPECT_LE(MaxDifference(MagickRGBA(lab), MagickRGBA(f + "src.png")), 8);
    {
        TVidurErIO back;
        back.LoadFromFile(lab.string());
        ASSERT_FALSE(back.AbortFlag) << back.LastError();
        EXPECT_LE(MaxDifference(OurRGBA(*back.Bitmap()), MagickRGBA(f + "src.png")), 8);
    }

    // JPEG pages of RGB components.
    const fs::path jpeg = f + "w_jpeg_rgb.tif";
    saveSource(jpeg, [](TIOParamsVals& params) {
        params.TiffCompression = 7;
        params.TiffJpegColorSpace = 0;
        params.TiffJpegQuality = 95;
    });
    int status = 0;
    RunCommand("tiff2rgba -c none '" + jpeg.string() + "' '" + f + "w_jpeg_rgb.rgba.tif' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_LE(MaxDifference(LibtiffRGBA(jpeg), MagickRGBA(f + "src.png")), 24);
    EXPECT_LE(MaxDifference(MagickRGBA(jpeg), MagickRGBA(f + "src.png")), 24);
}

// ---------------------------------------------------------------- YCbCr and orientation

// A little-endian one-page YCbCr TIFF of 8-bit samples holding the given
// strips or tiles (uncompressed, or Deflate when deflate is set).
std::vector<uint8_t> YCbCrFile(int32_t width, int32_t height, int32_t h, int32_t v, int32_t rowsPerStrip,
                               int32_t tileSize, const std::vector<std::vector<uint8_t>>& blocks, bool deflate) {
    TMemoryStream stream;
    const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    stream.WriteBuffer(header, 8);
    TIETIFFIFDWriter ifd(stream);
    std::vector<uint32_t> offsets, counts;
    for (const auto& block : blocks) {
        std::vector<uint8_t> stored = block;
        if (deflate) {
            uLongf size = compressBound(static_cast<uLong>(block.size()));
            stored.resize(size);
            compress(stored.data(), &size, block.data(), static_cast<uLong>(block.size()));
            stored.resize(size);
        }
        offsets.push_back(ifd.WriteOutOfLine(stored.data(), stored.size()));
        counts.push_back(static_cast<uint32_t>(stored.size()));
    }
    ifd.AddLong(256, static_cast<uint32_t>(width));
    ifd.AddLong(257, static_cast<uint32_t>(height));
    ifd.AddShorts(258, {8, 8, 8});
    ifd.AddShort(259, deflate ? 8 : 1);
    ifd.AddShort(262, 6);
    ifd.AddShort(277, 3);
    ifd.AddShorts(530, {static_cast<uint16_t>(h), static_cast<uint16_t>(v)});
    if (tileSize > 0) {
        ifd.AddLong(322, static_cast<uint32_t>(tileSize));
        ifd.AddLong(323, static_cast<uint32_t>(tileSize));
        ifd.AddLongs(324, offsets);
        ifd.AddLongs(325, counts);
    } else {
        ifd.AddLong(278, static_cast<uint32_t>(rowsPerStrip));
        ifd.AddLongs(273, offsets);
        ifd.AddLongs(279, counts);
    }
    const uint32_t at = ifd.Write(0);
    std::vector<uint8_t> bytes = stream.Bytes();
    std::memcpy(bytes.data() + 4, &at, 4);
    return bytes;
}

// Random data units of a block of the given size: luma anywhere, chroma
// near the middle so that colours stay mostly in range.
std::vector<uint8_t> YCbCrUnits(int32_t width, int32_t rows, int32_t h, int32_t v, uint32_t seed) {
    std::mt19937 random(seed);
    const int32_t unit = h * v + 2;
    const size_t units = static_cast<size_t>((width + h - 1) / h) * static_cast<size_t>((rows + v - 1) / v);
    std::vector<uint8_t> data(units * static_cast<size_t>(unit));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(static_cast<int32_t>(i % static_cast<size_t>(unit)) < h * v ? random() % 256
                                                                                                  : 80 + random() % 96);
    return data;
}

// libtiff's own conversion (tiff2rgba) is the judge of YCbCr pages:
// ImageMagick reads subsampled data units as if they were pixels.
std::vector<uint8_t> LibtiffRGBA(const fs::path& file) {
    const fs::path out = file.string() + ".rgba.tif";
    RunCommand("tiff2rgba -c none '" + file.string() + "' '" + out.string() + "'");
    return MagickRGBA(out);
}

TEST_F(TiffToolsTest, YCbCrPagesDecodeToLibtiffPixels) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiff2rgba");
    const std::string f = folder_.string() + "/";
    // Files of the tools: ImageMagick writes full-resolution colour.
    const char* made[][2] = {
        {"ycc_none", "convert {f}src.png -colorspace YCbCr -compress none {o}"},
        {"ycc_lzw", "convert {f}src.png -colorspace YCbCr -compress lzw {o}"},
        {"ycc_packbits", "convert {f}src.png -colorspace YCbCr -compress rle {o}"},
        {"ycc_tiles", "tiffcp -t -w 16 -l 16 {f}ycc_none.tif {o}"},
        {"ycc_planar", "tiffcp -p separate {f}ycc_none.tif {o}"},
    };
    std::vector<fs::path> files;
    for (const auto& m : made) {
        RunCommand(Expand(m[1], f, m[0]) + " 2>/dev/null");
        files.push_back(f + m[0] + ".tif");
    }
    // Subsampled pages, odd sizes so that units overhang the edges (4 x 4
    // in one whole row of units: libtiff 4.5 misplaces 4 x 4 units at a
    // right edge and in later rows).
    struct TUnits {
        const char* name;
        int32_t width, height, h, v, rowsPerStrip, tile;
        bool deflate;
    };
    const TUnits units[] = {
        {"ycc_22", 13, 9, 2, 2, 9, 0, false},      {"ycc_21_strips", 15, 11, 2, 1, 3, 0, false},
        {"ycc_42", 17, 7, 4, 2, 4, 0, false},      {"ycc_44_deflate", 8, 4, 4, 4, 4, 0, true},
        {"ycc_22_tiles", 37, 21, 2, 2, 0, 16, false},
    };
    uint32_t seed = 1;
    for (const TUnits& u : units) {
        std::vector<std::vector<uint8_t>> blocks;
        if (u.tile > 0) {
            const int32_t count = ((u.width + u.tile - 1) / u.tile) * ((u.height + u.tile - 1) / u.tile);
            for (int32_t i = 0; i < count; ++i) blocks.push_back(YCbCrUnits(u.tile, u.tile, u.h, u.v, seed++));
        } else {
            for (int32_t y = 0; y < u.height; y += u.rowsPerStrip)
                blocks.push_back(YCbCrUnits(u.width, std::min(u.rowsPerStrip, u.height - y), u.h, u.v, seed++));
        }
        const std::vector<uint8_t> bytes = YCbCrFile(u.width, u.height, u.h, u.v, u.rowsPerStrip, u.tile, blocks, u.deflate);
        files.push_back(f + u.name + ".tif");
        WriteFileBytes(files.back().string(), bytes.data(), bytes.size());
    }
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        ASSERT_TRUE(fs::exists(file));
        ASSERT_NE(RunCommand("tiffinfo '" + file.string() + "'").find("YCbCr"), std::string::npos);
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_LE(MaxDifference(OurRGBA(*io.Bitmap()), LibtiffRGBA(file)), 1);
    }
}

// A little-endian one-page TIFF of one strip; tags adds the entries that
// describe it beside the size, the strip and its byte count.
std::vector<uint8_t> OneStripFile(int32_t width, int32_t height, const std::vector<uint8_t>& strip,
                                  const std::function<void(TIETIFFIFDWriter&)>& tags) {
    TMemoryStream stream;
    const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    stream.WriteBuffer(header, 8);
    TIETIFFIFDWriter ifd(stream);
    ifd.AddLong(273, ifd.WriteOutOfLine(strip.data(), strip.size()));
    ifd.AddLong(279, static_cast<uint32_t>(strip.size()));
    ifd.AddLong(256, static_cast<uint32_t>(width));
    ifd.AddLong(257, static_cast<uint32_t>(height));
    ifd.AddLong(278, static_cast<uint32_t>(height));
    tags(ifd);
    const uint32_t at = ifd.Write(0);
    std::vector<uint8_t> bytes = stream.Bytes();
    std::memcpy(bytes.data() + 4, &at, 4);
    return bytes;
}

// Bits written as '0' and '1' characters (blanks ignored), packed most
// significant bit first.
std::vector<uint8_t> PackBits(const std::string& bits) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

TEST_F(TiffToolsTest, Group4RunsOfLengthZeroStayInTheReferenceLine) {
    REQUIRE_TOOL("tiff2rgba");
    REQUIRE_TOOL("convert");
    // Row 0: H(0,0) H(4,4) V0; row 1: P H(4,4) V0. Row 1's pass code
    // passes the zero-length runs at 0 that row 0 left.
    const std::vector<uint8_t> strip =
        PackBits("001 00110101 0000110111 001 1011 011 1" "0001 001 1011 011 1");
    const std::vector<uint8_t> bytes = OneStripFile(16, 2, strip, [](TIETIFFIFDWriter& ifd) {
        ifd.AddShort(258, 1);
        ifd.AddShort(259, 4);
        ifd.AddShort(262, 0);
    });
    const fs::path file = folder_ / "g4_zero_runs.tif";
    WriteBytes(file, bytes.data(), bytes.size());
    // The strip as a seed of the line decoders' fuzz target: width 16, Group 4.
    std::vector<uint8_t> seed = {0, 15, 3};
    seed.insert(seed.end(), strip.begin(), strip.end());
    WriteBytes(CoderSeeds() / "g4_zero_runs.fax", seed.data(), seed.size());
    TVidurErIO io;
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const std::vector<uint8_t> ours = OurRGBA(*io.Bitmap());
    EXPECT_EQ(MaxDifference(ours, LibtiffRGBA(file)), 0);
    std::string rows;
    for (size_t i = 0; i < ours.size(); i += 4) rows += ours[i] ? '.' : '#';
    EXPECT_EQ(rows, "....####........" "....####........");
}

// The parts of a baseline JPEG file an old-style JPEG page keeps apart:
// its tables by component, the sampling of its first component, and the
// entropy-coded data of its one scan.
struct TJpegParts {
    std::vector<std::vector<uint8_t>> quant, dc, ac;  // by component
    uint8_t sampling = 0x11;
    std::vector<uint8_t> scan;
};

TJpegParts SplitJpeg(const std::vector<uint8_t>& b) {
    std::map<int, std::vector<uint8_t>> quant, huffman;  // huffman: class << 4 | id
    std::vector<std::array<uint8_t, 3>> components;      // id, sampling, quant table
    std::map<int, std::pair<int, int>> selectors;        // id: DC, AC table
    TJpegParts parts;
    size_t at = 2;
    while (at + 4 <= b.size()) {
        const uint8_t marker = b[at + 1];
        const size_t length = static_cast<size_t>(b[at + 2] << 8 | b[at + 3]);
        const size_t body = at + 4, end = at + 2 + length;
        if (marker == 0xDB) {
            for (size_t p = body; p + 65 <= end; p += 65) quant[b[p] & 15].assign(b.begin() + static_cast<ptrdiff_t>(p) + 1, b.begin() + static_cast<ptrdiff_t>(p) + 65);
        } else if (marker == 0xC4) {
            for (size_t p = body; p + 17 <= end;) {
                size_t values = 0;
                for (int i = 0; i < 16; ++i) values += b[p + 1 + static_cast<size_t>(i)];
                huffman[b[p]].assign(b.begin() + static_cast<ptrdiff_t>(p) + 1, b.begin() + static_cast<ptrdiff_t>(p + 17 + values));
                p += 17 + values;
            }
        } else if (marker == 0xC0) {
            for (size_t i = 0; i < b[body + 5]; ++i)
                components.push_back({b[body + 6 + 3 * i], b[body + 7 + 3 * i], b[body + 8 + 3 * i]});
        } else if (marker == 0xDA) {
            for (size_t i = 0; i < b[body]; ++i)
                selectors[b[body + 1 + 2 * i]] = {b[body + 2 + 2 * i] >> 4, b[body + 2 + 2 * i] & 15};
            parts.scan.assign(b.begin() + static_cast<ptrdiff_t>(end), b.end() - 2);  // up to EOI
            break;
        }
        at = end;
    }
    for (const auto& c : components) {
        parts.quant.push_back(quant[c[2]]);
        parts.dc.push_back(huffman[selectors[c[0]].first]);
        parts.ac.push_back(huffman[0x10 | selectors[c[0]].second]);
    }
    if (!components.empty()) parts.sampling = components[0][1];
    return parts;
}

// An old-style JPEG file of one page of 8-bit YCbCr, chroma halved both
// ways, in strips of perStrip rows (0: no RowsPerStrip tag) or in tiles of
// tileWidth x perStrip; tables adds the tags that say where its tables are.
void WriteOldJpegFile(const fs::path& file, int32_t width, int32_t height, int32_t perStrip,
                      const std::vector<std::vector<uint8_t>>& strips,
                      const std::function<void(TIETIFFIFDWriter&)>& tables, int32_t tileWidth = 0) {
    TMemoryStream stream;
    const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    stream.WriteBuffer(header, 8);
    TIETIFFIFDWriter ifd(stream);
    std::vector<uint32_t> offsets, counts;
    for (const auto& strip : strips) {
        offsets.push_back(ifd.WriteOutOfLine(strip.data(), strip.size()));
        counts.push_back(static_cast<uint32_t>(strip.size()));
    }
    tables(ifd);
    ifd.AddLong(256, static_cast<uint32_t>(width));
    ifd.AddLong(257, static_cast<uint32_t>(height));
    ifd.AddShorts(258, {8, 8, 8});
    ifd.AddShort(259, 6);
    ifd.AddShort(262, 6);
    ifd.AddShort(277, 3);
    if (tileWidth > 0) {
        ifd.AddLong(322, static_cast<uint32_t>(tileWidth));
        ifd.AddLong(323, static_cast<uint32_t>(perStrip));
        ifd.AddLongs(324, offsets);
        ifd.AddLongs(325, counts);
    } else {
        if (perStrip > 0) ifd.AddLong(278, static_cast<uint32_t>(perStrip));
        ifd.AddLongs(273, offsets);
        ifd.AddLongs(279, counts);
    }
    ifd.AddShort(512, 1);
    ifd.AddShorts(530, {2, 2});
    const uint32_t at = ifd.Write(0);
    std::vector<uint8_t> bytes = stream.Bytes();
    std::memcpy(bytes.data() + 4, &at, 4);
    WriteBytes(file, bytes.data(), bytes.size());
}

// An old-style JPEG file loads as libjpeg decodes the baseline data it was
// made from (magick: ImageMagick's RGBA of those), and near libtiff's
// reading, which widens the chroma by repeating it, not as libjpeg does:
// alike on the whole, apart at colour edges.
void ExpectOldJpegDecodes(const fs::path& file, const std::string& magick) {
    TVidurErIO io;
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const std::vector<uint8_t> ours = OurRGBA(*io.Bitmap());
    EXPECT_LE(MaxDifference(ours, std::vector<uint8_t>(magick.begin(), magick.end())), 1);
    const std::vector<uint8_t> libtiff = LibtiffRGBA(file);
    ASSERT_EQ(libtiff.size(), ours.size());
    double total = 0;
    for (size_t i = 0; i < ours.size(); ++i) total += std::abs(ours[i] - libtiff[i]);
    EXPECT_LE(total / static_cast<double>(ours.size()), 4.0);
    EXPECT_LE(MaxDifference(ours, libtiff), 32);
}

// Old-style JPEG with the tables in the directory and a bare scan in each
// strip, made from ImageMagick's baseline files of the strips; their own
// decoding and libtiff's judge the page.
TEST_F(TiffToolsTest, OldStyleJpegStripsDecode) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiff2rgba");
    const std::string f = folder_.string() + "/";
    const int32_t width = 41, height = 29, perStrip = 16;
    std::vector<TJpegParts> strips;
    std::string stacked;
    for (int32_t y = 0; y < height; y += perStrip) {
        const std::string name = f + "ojpeg_strip" + std::to_string(y) + ".jpg";
        RunChecked("convert '" + f + "src.png' -crop " + std::to_string(width) + "x" +
                   std::to_string(std::min(perStrip, height - y)) + "+0+" + std::to_string(y) +
                   " +repage -sampling-factor 2x2 -quality 90 -define jpeg:optimize-coding=false '" + name + "'");
        strips.push_back(SplitJpeg(ReadBytes(name)));
        ASSERT_EQ(strips.back().quant.size(), 3u);
        ASSERT_EQ(strips.back().sampling, 0x22);
        stacked += " '" + name + "'";
    }
    std::vector<std::vector<uint8_t>> scans;
    for (const TJpegParts& strip : strips) scans.push_back(strip.scan);
    const fs::path file = f + "ojpeg_tables_strips.tif";
    WriteOldJpegFile(file, width, height, perStrip, scans, [&](TIETIFFIFDWriter& ifd) {
        std::vector<uint32_t> q, dc, ac;
        for (size_t c = 0; c < 3; ++c) {
            q.push_back(ifd.WriteOutOfLine(strips[0].quant[c].data(), 64));
            dc.push_back(ifd.WriteOutOfLine(strips[0].dc[c].data(), strips[0].dc[c].size()));
            ac.push_back(ifd.WriteOutOfLine(strips[0].ac[c].data(), strips[0].ac[c].size()));
        }
        ifd.AddLongs(519, q);
        ifd.AddLongs(520, dc);
        ifd.AddLongs(521, ac);
    });
    ExpectOldJpegDecodes(file, RunCommand("convert" + stacked + " -append -depth 8 rgba:- 2>/dev/null"));
}

// Old-style JPEG whose interchange format holds the tables, with the frame
// and scan headers or without them (strip 0 then brings those), and whose
// strips hold the restart intervals of one scan, cut from a baseline file
// cjpeg made with a restart marker every MCU row. libtiff decodes both;
// we decode them as libjpeg decodes the file they were cut from.
TEST_F(TiffToolsTest, OldStyleJpegWithTablesInTheInterchangeFormat) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiff2rgba");
    const std::string f = folder_.string() + "/";
    const int32_t width = 41, height = 29, perStrip = 16;
    RunChecked("convert '" + f + "src.png' '" + f + "ojpeg_src.ppm'");
    RunChecked("cjpeg -restart 1 -sample 2x2 -quality 90 -outfile '" + f + "ojpeg_src.jpg' '" + f + "ojpeg_src.ppm'");
    const std::vector<uint8_t> b = ReadBytes(f + "ojpeg_src.jpg");
    // The tables, the frame and scan headers, and the scan's intervals.
    std::vector<uint8_t> tables = {0xFF, 0xD8}, headers;
    size_t at = 2;
    while (at + 4 <= b.size()) {
        const uint8_t marker = b[at + 1];
        const size_t end = at + 2 + static_cast<size_t>(b[at + 2] << 8 | b[at + 3]);
        std::vector<uint8_t>& into = marker == 0xC0 || marker == 0xDA ? headers : tables;
        if (marker != 0xE0) into.insert(into.end(), b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(end));
        at = end;
        if (marker == 0xDA) break;
    }
    std::vector<std::vector<uint8_t>> intervals(1);
    for (size_t i = at; i + 2 < b.size(); ++i) {
        if (b[i] == 0xFF && b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7) {
            intervals.emplace_back();
            ++i;
            continue;
        }
        intervals.back().push_back(b[i]);
    }
    ASSERT_EQ(intervals.size(), 2u);
    const std::string magick = RunCommand("convert '" + f + "ojpeg_src.jpg' -depth 8 rgba:- 2>/dev/null");
    for (const bool headersInBlock : {true, false}) {
        SCOPED_TRACE(headersInBlock ? "headers in the block" : "headers in strip 0");
        std::vector<uint8_t> block = tables;
        std::vector<std::vector<uint8_t>> strips = intervals;
        std::vector<uint8_t>& first = headersInBlock ? block : strips[0];
        first.insert(headersInBlock ? first.end() : first.begin(), headers.begin(), headers.end());
        const fs::path file = f + (headersInBlock ? "ojpeg_block_headers.tif" : "ojpeg_block_tables.tif");
        WriteOldJpegFile(file, width, height, perStrip, strips, [&](TIETIFFIFDWriter& ifd) {
            ifd.AddLong(513, ifd.WriteOutOfLine(block.data(), block.size()));
            ifd.AddLong(514, static_cast<uint32_t>(block.size()));
        });
        ExpectOldJpegDecodes(file, magick);
    }
}

// Old-style JPEG as some scanners wrote it: one tile larger than the page,
// or one strip without RowsPerStrip, with the tables in the directory and
// codes of reference black and white that are not JPEG's full range (Y
// from 16 to 235, chroma from 128 to 240; rationals, or integers). libtiff
// converts by those codes, and so does the reading: the two agree but for
// the chroma's widening.
TEST_F(TiffToolsTest, OldStyleJpegTilesAndStudioRangeDecodeAsLibtiff) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiff2rgba");
    const std::string f = folder_.string() + "/";
    const int32_t width = 41, height = 29;
    for (const bool tiled : {false, true}) {
        SCOPED_TRACE(tiled ? "one tile" : "one strip");
        // A tile's frame is the tile's size: the page padded to 48 x 32.
        const std::string name = f + (tiled ? "ojpeg_tile.jpg" : "ojpeg_strip.jpg");
        // A dark picture, where the wider range of Y shows most.
        RunChecked("convert '" + f + "src.png' -evaluate multiply 0.5 -background gray -extent " +
                   (tiled ? "48x32" : "41x29") + " -sampling-factor 2x2 -quality 90 -define jpeg:optimize-coding=false '" +
                   name + "'");
        const TJpegParts parts = SplitJpeg(ReadBytes(name));
        ASSERT_EQ(parts.quant.size(), 3u);
        const fs::path file = f + (tiled ? "ojpeg_tile_studio.tif" : "ojpeg_strip_studio.tif");
        WriteOldJpegFile(file, width, height, tiled ? 32 : 0, {parts.scan}, [&](TIETIFFIFDWriter& ifd) {
            std::vector<uint32_t> q, dc, ac;
            for (size_t c = 0; c < 3; ++c) {
                q.push_back(ifd.WriteOutOfLine(parts.quant[c].data(), 64));
                dc.push_back(ifd.WriteOutOfLine(parts.dc[c].data(), parts.dc[c].size()));
                ac.push_back(ifd.WriteOutOfLine(parts.ac[c].data(), parts.ac[c].size()));
            }
            ifd.AddLongs(519, q);
            ifd.AddLongs(520, dc);
            ifd.AddLongs(521, ac);
            // Rationals as the tag is defined, or integers as some scanners wrote them.
            if (tiled) ifd.AddRationals(532, {16, 235, 128, 240, 128, 240});
            else ifd.AddLongs(532, {16, 235, 128, 240, 128, 240});
        }, tiled ? 48 : 0);
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const std::vector<uint8_t> ours = OurRGBA(*io.Bitmap()), libtiff = LibtiffRGBA(file);
        ASSERT_EQ(ours.size(), libtiff.size());
        double total = 0, signedTotal = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            total += std::abs(ours[i] - libtiff[i]);
            signedTotal += ours[i] - libtiff[i];
        }
        EXPECT_LE(total / static_cast<double>(ours.size()), 4.0);
        EXPECT_LE(std::abs(signedTotal) / static_cast<double>(ours.size()), 0.5);
    }
}

// Files of LZW codes as writers before TIFF 5.0 packed them (least
// significant bit first, widths changing one code late, and codes going on
// past a full table before a Clear, as compress(1) does): libtiff reads
// them, and so does the reader. Made here by a few lines of old-style
// coding from ImageMagick's pixels.
TEST_F(TiffToolsTest, OldStyleLZWDecodes) {
    REQUIRE_TOOL("convert");
    const std::string f = folder_.string() + "/";
    // Noise enough to fill the table: some 9,000 codes.
    RunChecked("convert -size 96x64 -seed 3 plasma:fractal -depth 8 '" + f + "lzw_src.png'");
    const std::string rgb = RunCommand("convert '" + f + "lzw_src.png' -depth 8 rgb:- 2>/dev/null");
    const int32_t width = 96, height = 64;
    ASSERT_EQ(rgb.size(), static_cast<size_t>(width * height * 3));
    // The old coder: a string table as new LZW keeps it, codes written low
    // bits first, the width growing when the next code no longer fits.
    std::vector<uint8_t> coded;
    uint64_t bits = 0;
    int32_t held = 0, widthBits = 9;
    auto put = [&](int32_t code) {
        bits |= static_cast<uint64_t>(code) << held;
        held += widthBits;
        while (held >= 8) {
            coded.push_back(static_cast<uint8_t>(bits));
            bits >>= 8;
            held -= 8;
        }
    };
    std::map<std::string, int32_t> table;
    int32_t next = 258, pastFull = 0, clears = 0;
    auto clear = [&] {
        put(256);
        table.clear();
        for (int32_t i = 0; i < 256; ++i) table[std::string(1, static_cast<char>(i))] = i;
        next = 258;
        widthBits = 9;
    };
    clear();
    std::string current;
    for (const char c : rgb) {
        if (table.count(current + c)) {
            current += c;
            continue;
        }
        put(table[current]);
        if (next < 4096) {
            table[current + c] = next++;
            if (next > (1 << widthBits) && widthBits < 12) ++widthBits;
        } else if (++pastFull == 300) {
            clear();
            pastFull = 0;
            ++clears;
        }
        current = std::string(1, c);
    }
    put(table[current]);
    put(257);
    if (held > 0) coded.push_back(static_cast<uint8_t>(bits));
    ASSERT_GE(clears, 1);
    ASSERT_EQ(coded[0], 0);
    ASSERT_EQ(coded[1] & 1, 1);
    // One strip of RGB.
    TMemoryStream stream;
    const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
    stream.WriteBuffer(header, 8);
    TIETIFFIFDWriter ifd(stream);
    const uint32_t strip = ifd.WriteOutOfLine(coded.data(), coded.size());
    ifd.AddLong(256, static_cast<uint32_t>(width));
    ifd.AddLong(257, static_cast<uint32_t>(height));
    ifd.AddShorts(258, {8, 8, 8});
    ifd.AddShort(259, 5);
    ifd.AddShort(262, 2);
    ifd.AddLong(273, strip);
    ifd.AddShort(277, 3);
    ifd.AddLong(278, static_cast<uint32_t>(height));
    ifd.AddLong(279, static_cast<uint32_t>(coded.size()));
    const uint32_t at = ifd.Write(0);
    std::vector<uint8_t> bytes = stream.Bytes();
    std::memcpy(bytes.data() + 4, &at, 4);
    const fs::path file = f + "lzw_old_style.tif";
    WriteBytes(file, bytes.data(), bytes.size());
    TVidurErIO io;
    io.LoadFromFile(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(MaxDifference(OurRGBA(*io.Bitmap()), MagickRGBA(f + "lzw_src.png")), 0);
    if (HaveTool("tiff2rgba")) EXPECT_EQ(MaxDifference(LibtiffRGBA(file), MagickRGBA(f + "lzw_src.png")), 0);
}

TEST(TiffRead, YCbCrLayoutsWithoutAReadingAreRefusedWithAReason) {
    const std::vector<uint8_t> data = YCbCrUnits(8, 8, 2, 2, 3);
    struct TCase {
        int32_t h, v;
        const char* reason;
    } cases[] = {{3, 1, "subsampling 3 x 1"}, {2, 8, "subsampling 2 x 8"}};
    for (const TCase& c : cases) {
        std::vector<uint8_t> bytes = YCbCrFile(8, 8, c.h, c.v, 8, 0, {data}, false);
        TMemoryStream stream(bytes);
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        std::unique_ptr<TIEMask> mask;
        int32_t pages = 0;
        std::string failure;
        IEReadTIFFStream(&bitmap, stream, pages, &params, progress, false, mask, false, false, false, &failure);
        EXPECT_TRUE(aborted);
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    }
}

// A page stored turned carries its alpha turned with it.
TEST_F(TiffToolsTest, TurnedPagesTurnTheirAlphaToo) {
    REQUIRE_TOOL("convert");
    const std::string f = folder_.string() + "/";
    for (const char* orient : {"right-top", "bottom-right", "left-bottom", "top-right"}) {
        SCOPED_TRACE(orient);
        const fs::path file = f + "oriented_" + orient + ".tif";
        RunCommand("convert '" + f + "srca.png' -orient " + orient + " -compress lzw '" + file.string() + "'");
        TVidurErIO io;
        io.ImageParams.TiffEnableAdjustOrientation = true;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        ASSERT_TRUE(io.Bitmap()->GetHasAlphaChannel());
        const std::string upright =
            RunCommand("convert '" + file.string() + "' -auto-orient -depth 8 rgba:- 2>/dev/null");
        EXPECT_EQ(MaxDifference(OurRGBA(*io.Bitmap()), std::vector<uint8_t>(upright.begin(), upright.end())), 0);
    }
}

// Pictures with alpha in every layout the readers keep natively, and in
// CIELab, saved in every compression: each page carries its alpha as an
// extra sample tiffinfo names, 16-bit pictures at 16 bits, and ImageMagick,
// PIL and the reader here give back the picture's alpha and colours (JPEG
// data code alpha too, as lossily as colour). ImageMagick reads the colours
// of JPEG-coded pages with alpha as multiplied by it, and PIL reads no
// grey page of 16 bits nor CMYK page with alpha: those are left to the
// other judges. CMYK with alpha, five samples, asked for JPEG data, which
// hold four, is LZW-coded instead.
TEST_F(TiffToolsTest, NativeLayoutsKeepTheirAlphaInEveryCompression) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffinfo");
    REQUIRE_PIL();
    const TCMYKFormulas formulas;  // CMYK pages as ImageMagick takes them
    const fs::path folder = FixtureFolder("tiff-native-alpha/" + std::to_string(::getpid()));
    MakeNativeAlphaSources(folder);
    struct TCompression {
        const char* name;
        uint8_t code;
        int colour, alpha;  // the largest differences allowed
    };
    const TCompression compressions[] = {
        {"none", 0, 0, 0}, {"lzw", 5, 0, 0}, {"deflate", 9, 0, 0}, {"packbits", 8, 0, 0}, {"jpeg", 7, 48, 32}};
    std::vector<std::string> wrong;
    int cases = 0;
    for (const TNativeAlphaSource& source : NativeAlphaSources()) {
        const std::vector<uint8_t> magick = MagickRGBA(folder / source.file);
        ASSERT_FALSE(magick.empty()) << source.file;
        const bool wide = source.format == ieRGB48 || source.format == ie16g;
        for (const TCompression& compression : compressions) {
            const std::string name = std::string(source.name) + "-" + compression.name;
            SCOPED_TRACE(name);
            ++cases;
            TVidurErIO io;
            io.ImageParams.NativePixelFormat = true;
            io.LoadFromFile((folder / source.file).string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            ASSERT_EQ(io.Bitmap()->GetPixelFormat(), source.format);
            ASSERT_TRUE(IEHasTransparency(*io.Bitmap()));
            if (source.convertTo != ienull) io.Bitmap()->ConvertToPixelFormat(source.convertTo);
            if (source.tiffPhotometric >= 0) io.ImageParams.TiffPhotometric = static_cast<uint8_t>(source.tiffPhotometric);
            const std::vector<uint8_t> expected =
                NativeAlphaExpected(*io.Bitmap(), magick, source.convertTo != ienull);
            io.ImageParams.TiffCompression = compression.code;
            const fs::path saved = folder / (name + ".tif");
            const bool fiveSamples = compression.code == 7 && io.Bitmap()->GetPixelFormat() == ieCMYK;
            io.SaveToFile(saved.string());
            if (io.AbortFlag) {
                wrong.push_back(name + ": refused: " + io.LastError());
                continue;
            }
            const std::string info = RunCommand("tiffinfo " + ShellQuoted(saved) + " 2>&1");
            std::string problems;
            // Five samples take a lossless compression in JPEG's place.
            if (fiveSamples && info.find("Compression Scheme: LZW") == std::string::npos) problems += " not LZW-coded;";
            if (info.find("Extra Samples: 1<unassoc-alpha>") == std::string::npos) problems += " no alpha sample;";
            if (info.find(wide ? "Bits/Sample: 16" : "Bits/Sample: 8") == std::string::npos) problems += " depth changed;";
            const bool jpeg = info.find("Compression Scheme: JPEG") != std::string::npos;
            std::vector<std::pair<std::string, std::vector<uint8_t>>> readings = {{"ImageMagick", MagickRGBA(saved)}};
            if (source.format != ie16g && source.format != ieCMYK) readings.emplace_back("PIL", PilRGBA(saved));
            TVidurErIO back;
            back.LoadFromFile(saved.string());
            readings.emplace_back("our reader", back.AbortFlag ? std::vector<uint8_t>() : OurRGBA(*back.Bitmap()));
            for (const auto& [judge, got] : readings) {
                const TRGBADifference d = CompareRGBA(got, expected);
                // 16-bit levels come back rounded or cut to 8 bits, and
                // inks through the formulas rounded another way here.
                const int colourAllowed =
                    compression.colour + (wide || (source.format == ieCMYK && judge == "our reader") ? 1 : 0);
                if (d.alpha > compression.alpha)
                    problems += " " + judge + ": alpha off by " + std::to_string(d.alpha) + ";";
                if (d.colour > colourAllowed && !(judge == "ImageMagick" && jpeg))
                    problems += " " + judge + ": colour off by " + std::to_string(d.colour) + ";";
            }
            if (!problems.empty()) wrong.push_back(name + ":" + problems);
        }
    }
    std::string list;
    for (const std::string& w : wrong) list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << cases << " cases wrong:\n" << list;
}

// JPEG pages with alpha as PIL and ImageMagick write them (the alpha a
// fourth or second sample of the JPEG data, the components as stored):
// RGBA, grey and alpha, and ImageMagick's palette with alpha, read as PIL
// reads them; and saved back with JPEG compression, the alpha stays a sample
// of its own.
TEST_F(TiffToolsTest, JpegPagesWithAlphaReadAndWriteTheirAlpha) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("/usr/bin/python3");
    REQUIRE_TOOL("tiffinfo");
    const std::string f = folder_.string() + "/";
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGBA', (64, 48)); "
               "im.putdata([(x * 4, y * 5, 128, min(255, x * 4)) for y in range(48) for x in range(64)]); "
               "im.save('pil_rgba_jpeg.tif', compression='jpeg'); im.convert('LA').save('pil_la_jpeg.tif', "
               "compression='jpeg')\"");
    for (const char* type : {"TrueColorAlpha", "PaletteAlpha", "GrayscaleAlpha"})
        RunChecked("convert '" + f + "srca.png' -type " + type + " -compress jpeg '" + f + "magick_" + type + "_jpeg.tif'");
    for (const char* name : {"pil_rgba_jpeg", "pil_la_jpeg", "magick_TrueColorAlpha_jpeg", "magick_PaletteAlpha_jpeg",
                             "magick_GrayscaleAlpha_jpeg"}) {
        SCOPED_TRACE(name);
        const fs::path file = f + name + ".tif";
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        ASSERT_TRUE(io.Bitmap()->GetHasAlphaChannel());
        const TRGBADifference d = CompareRGBA(OurRGBA(*io.Bitmap()), PilRGBA(file));
        EXPECT_LE(d.colour, 1);
        EXPECT_LE(d.alpha, 1);

        // Saved with JPEG compression: four samples, the last one alpha.
        const fs::path saved = f + name + "_saved.tif";
        io.ImageParams.TiffCompression = 7;
        io.SaveToFile(saved.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const std::string info = RunCommand("tiffinfo '" + saved.string() + "' 2>&1");
        EXPECT_NE(info.find("Compression Scheme: JPEG"), std::string::npos) << info;
        EXPECT_NE(info.find("Samples/Pixel: 4"), std::string::npos) << info;
        EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
        // Alpha coded as lossily as colour; colour compared where it shows.
        // ImageMagick 6 takes the colours of JPEG pages with alpha as
        // multiplied by it (its own files too): it judges the alpha alone.
        const std::vector<uint8_t> ours = OurRGBA(*io.Bitmap());
        EXPECT_LE(MaxDifference(PilRGBA(saved), ours), 40);
        EXPECT_LE(CompareRGBA(MagickRGBA(saved), ours).alpha, 40);
    }
}

// ---------------------------------------------------------------- damage

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
// The entry of a tag in the first directory of a little-endian file.
size_t EntryOf(const std::vector<uint8_t>& b, uint16_t tag) {
    const size_t ifd = Get32(b, 4);
    const size_t count = b[ifd] | b[ifd + 1] << 8;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = ifd + 2 + 12 * i;
        if ((b[at] | b[at + 1] << 8) == tag) return at;
    }
    return 0;
}

TEST(TiffDamage, DamagedFilesAreRefusedWithAReason) {
    // A 64 x 40 LZW page of our own, one strip.
    TIEBitmap picture(64, 40, ie24RGB);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64 * 3; ++x) picture.GetScanline(y)[x] = static_cast<uint8_t>(x * y + x / 3);
    TIOParamsVals params;
    params.TiffCompression = 5;
    params.TiffLZWCompress = IETIFFLZWCompress;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TMemoryStream written;
    IEWriteTIFFStream(written, false, &picture, params, progress);
    ASSERT_FALSE(abort);
    const std::vector<uint8_t> good = written.Bytes();
    const size_t offsets = EntryOf(good, 273), counts = EntryOf(good, 279), width = EntryOf(good, 256);
    ASSERT_NE(offsets, 0u);
    const uint32_t strip = Get32(good, offsets + 8), stripSize = Get32(good, counts + 8);

    struct TCase {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<TCase> cases;
    auto add = [&](const char* name, auto change) {
        std::vector<uint8_t> b = good;
        change(b);
        cases.push_back({name, std::move(b)});
    };
    // The directory follows the strip, so a cut inside the strip loses it:
    // the cut file keeps its directory and loses the strip's tail instead.
    add("truncated strip", [&](std::vector<uint8_t>& b) {
        std::vector<uint8_t> moved(b.begin() + strip + stripSize, b.end());
        const uint32_t newIFD = strip + stripSize / 2;
        b.resize(newIFD);
        // Offsets out of line (the resolutions) keep pointing behind: fine.
        b.insert(b.end(), moved.begin(), moved.end());
        Put32(b, 4, Get32(b, 4) - (stripSize - stripSize / 2));
    });
    add("strip offset past the end", [&](std::vector<uint8_t>& b) { Put32(b, offsets + 8, 0x7FFFFFF0); });
    add("huge dimensions", [&](std::vector<uint8_t>& b) { Put32(b, width + 8, 0x00FFFFFF); });
    add("bad LZW code", [&](std::vector<uint8_t>& b) {
        for (uint32_t i = 4; i < 40; ++i) b[strip + i] = 0xFF;
    });
    add("strip byte count of zero, data short", [&](std::vector<uint8_t>& b) {
        Put32(b, counts + 8, 0);
        Put32(b, offsets + 8, static_cast<uint32_t>(b.size() - 20));
    });
    add("not a TIFF", [&](std::vector<uint8_t>& b) { b[0] = 'X'; });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVidurErIO io;
        TMemoryStream stream(c.bytes);
        io.LoadFromStreamFormat(stream, 1);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError(), "");
    }
}

// JPEG data on a page whose tags claim one bit a pixel (found by fuzzing):
// the data decode to colour, not into a bilevel picture's smaller rows.
TEST(TiffDamage, JpegDataOfABilevelPageDecodeToColour) {
    TIEBitmap picture(64, 40, ie24RGB);
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 64 * 3; ++x) picture.GetScanline(y)[x] = static_cast<uint8_t>(x * 2 + y);
    TIOParamsVals params;
    params.TiffCompression = 7;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TMemoryStream written;
    IEWriteTIFFStream(written, false, &picture, params, progress);
    ASSERT_FALSE(abort);
    std::vector<uint8_t> b = written.Bytes();
    // One bit, one sample, black is zero: each value fits in its entry.
    for (const uint16_t tag : {258, 277, 262}) {
        const size_t entry = EntryOf(b, tag);
        ASSERT_NE(entry, 0u);
        Put32(b, entry + 4, 1);
        Put32(b, entry + 8, 1);
    }
    for (const bool native : {false, true}) {
        TVidurErIO io;
        io.ImageParams.NativePixelFormat = native;
        TMemoryStream stream(b);
        io.LoadFromStreamFormat(stream, 1);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie24RGB);
        EXPECT_EQ(io.Bitmap()->GetWidth(), 64);
    }
}

// A page position past 32 bits (found by fuzzing) is taken at the bound.
TEST(TiffDamage, PositionPastThirtyTwoBitsIsTakenAtItsBound) {
    TIEBitmap picture(8, 8, ie24RGB);
    picture.Fill(0);
    TIOParamsVals params;
    params.TiffXPos = 5;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TMemoryStream written;
    IEWriteTIFFStream(written, false, &picture, params, progress);
    ASSERT_FALSE(abort);
    std::vector<uint8_t> b = written.Bytes();
    const size_t entry = EntryOf(b, 286);
    ASSERT_NE(entry, 0u);
    const uint32_t at = Get32(b, entry + 8);
    Put32(b, at, 4000000000u);
    Put32(b, at + 4, 1);
    TVidurErIO io;
    TMemoryStream stream(b);
    io.LoadFromStreamFormat(stream, 1);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.ImageParams.TiffXPos, INT32_MAX);
}

TEST(TiffDamage, LoopingChainEndsTheCount) {
    TIEBitmap picture(8, 8, ie24RGB);
    TIOParamsVals params;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TMemoryStream stream;
    IEWriteTIFFStream(stream, false, &picture, params, progress);
    stream.SetPosition(0);
    params.TiffImageIndex = 1;
    IEWriteTIFFStream(stream, true, &picture, params, progress);
    ASSERT_FALSE(abort);
    // Page 1 links back to page 0.
    std::vector<uint8_t> b = stream.Bytes();
    const uint32_t first = Get32(b, 4);
    const size_t link0 = first + 2 + 12 * (b[first] | b[first + 1] << 8);
    const uint32_t second = Get32(b, link0);
    const size_t link1 = second + 2 + 12 * (b[second] | b[second + 1] << 8);
    Put32(b, link1, first);
    TMemoryStream looping(b);
    EXPECT_EQ(IEGetTIFFPageCount(looping), 2);
    TVidurErIO io;
    io.ImageParams.TiffImageIndex = 2;
    looping.SetPosition(0);
    io.LoadFromStreamFormat(looping, 1);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_NE(io.LastError().find("no page 2"), std::string::npos) << io.LastError();
}

// ---------------------------------------------------------------- shared JPEG data

// A JPEG picture of gradients and stripes, made by our writer.
std::vector<uint8_t> JpegBody(int32_t width, int32_t height, bool progressive) {
    TIEBitmap picture(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = picture.GetScanline(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y * 3), p[2] = static_cast<uint8_t>((x / 8 + y / 8) % 2 * 200);
        }
    TIOParamsVals params;
    params.JpegProgressive = progressive;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TMemoryStream out;
    IEWriteJPEGStream(out, picture, params, progress);
    EXPECT_FALSE(abort);
    return out.Bytes();
}

enum class TBlockKind { Strips, Tiles, OldStyleStrips };

// A page of 1-row strips or 16 x 16 tiles that all name one JPEG body of a
// larger picture; with alternate, every other block's count is a byte
// longer, so that neighbours never name quite the same bytes. Old-style
// strips with an interchange block (tables, frame and scan header) hold
// bare scan data.
std::vector<uint8_t> SharedBodyTiff(const std::vector<uint8_t>& jpeg, TBlockKind kind, int32_t width, int32_t length,
                                    uint16_t photometric, bool alternate, const std::vector<uint8_t>& interchange = {}) {
    const bool tiles = kind == TBlockKind::Tiles, oldStyle = kind == TBlockKind::OldStyleStrips;
    const uint32_t blocks = tiles ? static_cast<uint32_t>((width / 16) * (length / 16)) : static_cast<uint32_t>(length);
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 0, 0, 0, 0};
    auto put16 = [&b](uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    const auto body = static_cast<uint32_t>(b.size());
    b.insert(b.end(), jpeg.begin(), jpeg.end());
    if (b.size() % 2) b.push_back(0);
    const auto offsets = static_cast<uint32_t>(b.size());
    for (uint32_t i = 0; i < blocks; ++i) put32(body);
    const auto counts = static_cast<uint32_t>(b.size());
    for (uint32_t i = 0; i < blocks; ++i) put32(static_cast<uint32_t>(jpeg.size()) + (alternate ? i % 2 : 0));
    const auto bits = static_cast<uint32_t>(b.size());
    put16(8), put16(8), put16(8), put16(0);
    // Old-style tables, one of each a sample; the blocks are whole JPEG
    // streams and bring their own. A Huffman table of one code.
    const auto quant = static_cast<uint32_t>(b.size());
    b.insert(b.end(), 64, 1);
    const auto huffman = static_cast<uint32_t>(b.size());
    b.push_back(1);
    b.insert(b.end(), 16, 0);
    const auto tableList = [&](uint32_t at) {
        const auto list = static_cast<uint32_t>(b.size());
        for (int i = 0; i < 3; ++i) put32(at);
        return list;
    };
    const uint32_t quantList = tableList(quant), huffmanList = tableList(huffman);
    const auto block = static_cast<uint32_t>(b.size());
    b.insert(b.end(), interchange.begin(), interchange.end());
    struct TEntry { uint16_t tag, type; uint32_t count, value; };
    std::vector<TEntry> entries = {{256, 4, 1, static_cast<uint32_t>(width)}, {257, 4, 1, static_cast<uint32_t>(length)},
                                   {258, 3, 3, bits}, {259, 3, 1, oldStyle ? 6u : 7u}, {262, 3, 1, photometric},
                                   {277, 3, 1, 3}, {284, 3, 1, 1}};
    if (tiles)
        entries.insert(entries.end(), {{322, 4, 1, 16}, {323, 4, 1, 16}, {324, 4, blocks, offsets}, {325, 4, blocks, counts}});
    else
        entries.insert(entries.end(), {{273, 4, blocks, offsets}, {278, 4, 1, 1}, {279, 4, blocks, counts}});
    if (oldStyle && !interchange.empty())
        entries.insert(entries.end(), {{512, 3, 1, 1}, {513, 4, 1, block}, {514, 4, 1, static_cast<uint32_t>(interchange.size())}});
    else if (oldStyle)
        entries.insert(entries.end(), {{512, 3, 1, 1}, {519, 4, 3, quantList}, {520, 4, 3, huffmanList}, {521, 4, 3, huffmanList}});
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& c) { return a.tag < c.tag; });
    Put32(b, 4, static_cast<uint32_t>(b.size()));
    put16(static_cast<uint32_t>(entries.size()));
    for (const TEntry& e : entries) {
        put16(e.tag), put16(e.type), put32(e.count);
        if (e.type == 3 && e.count == 1) put16(e.value), put16(0);
        else put32(e.value);
    }
    put32(0);
    return b;
}

// Strips or tiles that all name one JPEG picture larger than themselves
// take its top rows, and pay for those alone: the rows a block needs are
// all that is decoded, and blocks naming the very same bytes share one
// decoding. Decoded whole for each block, a page of 300 strips of one row
// costs 300 pictures of 512 x 512 and its load is refused.
TEST(TiffJpegBlocks, BlocksSharingOneLargerPictureDecodeOnlyTheRowsTheyTake) {
    const int32_t side = 512;
    const int64_t whole = int64_t{side} * side * 3;
    struct TCase {
        const char* name;
        TBlockKind kind;
        int32_t width, length;
        uint16_t photometric;
        bool progressive, alternate;
    };
    const TCase cases[] = {
        {"strips", TBlockKind::Strips, 16, 300, 2, false, false},
        {"strips_alternate", TBlockKind::Strips, 16, 300, 2, false, true},
        {"tiles_alternate", TBlockKind::Tiles, 128, 128, 6, false, true},
        {"tiles_progressive", TBlockKind::Tiles, 128, 128, 6, true, false},
        {"old_style_strips_alternate", TBlockKind::OldStyleStrips, 16, 300, 6, false, true},
    };
    const fs::path seeds = FixtureFolder("tiff-shared-jpeg/" + std::to_string(::getpid()));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> jpeg = JpegBody(side, side, c.progressive);
        // What the blocks must show: the picture's top rows, as the JPEG
        // reader decodes the picture alone. An RGB page takes the
        // components as stored for red, green and blue.
        const bool stored = c.photometric == 2;
        TIEBitmap reference;
        {
            TMemoryStream stream(jpeg);
            TIOParamsVals params;
            params.JpegDCTMethod = 0;
            bool abort = false;
            TIEProgressRec progress;
            progress.AbortFlag = &abort;
            IEReadJPEGStream(stream, nullptr, reference, false, -1, false, false, false, false, stored, false, progress,
                             params);
            ASSERT_FALSE(abort);
        }
        const std::vector<uint8_t> file = SharedBodyTiff(jpeg, c.kind, c.width, c.length, c.photometric, c.alternate);
        WriteFileBytes((seeds / (std::string(c.name) + ".tif")).string(), file.data(), file.size());
        TWorkBudget budget(c.name, static_cast<int64_t>(file.size()));
        TWorkBudgetScope scope(budget);
        TVidurErIO io;
        TMemoryStream stream(file);
        io.LoadFromStreamFormat(stream, 1);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        TIEBitmap& page = *io.Bitmap();
        ASSERT_EQ(page.GetWidth(), c.width);
        ASSERT_EQ(page.GetHeight(), c.length);
        const int32_t blockRows = c.kind == TBlockKind::Tiles ? 16 : 1;
        for (int32_t y = 0; y < c.length; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                for (int32_t k = 0; k < 3; ++k)
                    ASSERT_EQ(page.GetScanline(y)[3 * x + k],
                              reference.GetScanline(y % blockRows)[3 * (x % 16) + (stored ? 2 - k : k)])
                        << y << ", " << x;
        // A block that needs a row, or a tile's rows, costs less than a
        // quarter of the picture (its bytes read, the rows of blocks they
        // take decoded); blocks of the very same bytes less than decoding
        // the picture twice (in several scans, each read whole first at
        // twice the cost of the rows), however many they are.
        const int64_t blocks = c.kind == TBlockKind::Tiles ? (c.width / 16) * (c.length / 16) : c.length;
        const int64_t decoding = whole * (c.progressive ? 3 : 1);
        EXPECT_LT(budget.Spent(), c.alternate ? blocks * whole / 4 : 2 * decoding) << budget.Spent();
    }
}

// Old-style strips whose scan data an interchange block heads are joined
// into one stream; strips that all name the same scan would make it as
// long as their count times the scan, so strips that together name more
// bytes than the file holds are refused.
TEST(TiffJpegBlocks, OldStyleStripsNamingMoreThanTheFileAreRefused) {
    const std::vector<uint8_t> jpeg = JpegBody(64, 48, false);
    // The block ends with the scan header; the strips hold what follows.
    size_t at = 2, scan = 0;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && scan == 0) {
        const size_t length = static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]);
        if (jpeg[at + 1] == 0xDA) scan = at + 2 + length;
        at += 2 + length;
    }
    ASSERT_GT(scan, 0u);
    const std::vector<uint8_t> interchange(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(scan));
    const std::vector<uint8_t> data(jpeg.begin() + static_cast<std::ptrdiff_t>(scan), jpeg.end() - 2);
    const std::vector<uint8_t> file = SharedBodyTiff(data, TBlockKind::OldStyleStrips, 64, 48, 6, false, interchange);
    const fs::path seeds = FixtureFolder("tiff-joined-jpeg/" + std::to_string(::getpid()));
    WriteFileBytes((seeds / "old_style_strips_one_scan.tif").string(), file.data(), file.size());
    TVidurErIO io;
    TMemoryStream stream(file);
    io.LoadFromStreamFormat(stream, 1);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_NE(io.LastError().find("more bytes than the file holds"), std::string::npos) << io.LastError();
}

TEST(TiffRead, ZeroStripByteCountReadsToTheEnd) {
    TIEBitmap picture(9, 4, ie24RGB);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 27; ++x) picture.GetScanline(y)[x] = static_cast<uint8_t>(10 * y + x);
    TIOParamsVals params;
    params.TiffCompression = 8;  // PackBits: the count matters
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    TMemoryStream stream;
    IEWriteTIFFStream(stream, false, &picture, params, progress);
    // Move the directory in front of the strip so the strip ends the file.
    std::vector<uint8_t> b = stream.Bytes();
    Put32(b, EntryOf(b, 279) + 8, 0);
    TMemoryStream zero(b);
    TIEBitmap back;
    std::unique_ptr<TIEMask> mask;
    int32_t pages = 0;
    TIOParamsVals readParams;
    IEReadTIFFStream(&back, zero, pages, &readParams, progress, false, mask, false, false, false);
    // The directory follows the strip: PackBits stops when the row is full.
    EXPECT_FALSE(abort);
    ASSERT_EQ(back.GetWidth(), 9);
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(back.GetScanline(y), picture.GetScanline(y), 27), 0) << y;
}

}  // namespace
