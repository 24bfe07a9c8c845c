// Resolutions past a writer's field: every writer whose resolution field is
// narrower than the parameters (16-bit dots per inch in PCX, DCX, JFIF and
// PSD; pixels per metre in 31 bits in BMP, icons and PNG) writes the most
// the field holds and the save says so in LastError, where the low bits
// of the number went out before (65,536 as 0, 70,000 as 4,464). TIFF's
// rationals hold them as they are. Read back by this library, ImageMagick,
// PIL and exiftool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;

namespace {

// The first number a command printed; NAN when there is none.
double FirstNumber(const std::string& text) {
    std::istringstream in(text);
    double value = NAN;
    in >> value;
    return in.fail() ? NAN : value;
}

// The horizontal resolution ImageMagick reads, in dots per inch.
double MagickDpi(const std::filesystem::path& file) {
    const std::string out =
        RunCommand("identify -precision 15 -format '%x %U\\n' '" + file.string() + "[0]' 2>/dev/null");
    const double value = FirstNumber(out);
    return out.find("PixelsPerCentimeter") != std::string::npos ? value * 2.54 : value;
}

// PIL's "dpi" of the file; NAN where PIL reads none (PSD).
double PilDpi(const std::filesystem::path& file) {
    return FirstNumber(RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                  "print(Image.open(sys.argv[1]).info.get('dpi', ('nan',))[0])\" '" +
                                  file.string() + "' 2>/dev/null"));
}

// exiftool's number of the tag, turned into dots per inch by perInch.
double ExiftoolDpi(const std::filesystem::path& file, const std::string& tag, double perInch) {
    return FirstNumber(RunCommand("exiftool -n -s3 -" + tag + " '" + file.string() + "' 2>/dev/null")) * perInch;
}

}  // namespace

TEST(ToolsResolutionFields, EveryWriterWritesTheMostItsFieldHoldsAndSaysIt) {
    REQUIRE_TOOL("identify");
    REQUIRE_TOOL("exiftool");
    REQUIRE_PIL();
    const auto folder = FixtureFolder("resolution_fields");
    constexpr double kPerMetre = 0.0254;
    struct Writer {
        const char* extension;
        int32_t most;            // 0: the field holds any resolution
        const char* exiftoolTag;  // with its factor to dots per inch
        double perInch;
        bool pil, magick;
    };
    const Writer writers[] = {
        // exiftool reads PCX's resolutions as their low bytes alone.
        {"pcx", kIEDpiIn16Bits, "", 1, true, true},
        {"dcx", kIEDpiIn16Bits, "", 1, false, true},
        {"jpg", kIEDpiIn16Bits, "JFIF:XResolution", 1, true, true},
        {"psd", kIEDpiIn16Bits, "Photoshop:XResolution", 1, false, true},
        {"bmp", kIEDpiInPixelsPerMetre, "PixelsPerMeterX", kPerMetre, true, true},
        {"png", kIEDpiInPixelsPerMetre, "PixelsPerUnitX", kPerMetre, true, true},
        {"ico", kIEDpiInPixelsPerMetre, "", kPerMetre, false, false},
        {"tif", 0, "XResolution", 1, true, true},
    };
    for (const Writer& w : writers) {
        // At each field's most and past it; what a narrower field cut.
        const std::vector<int32_t> resolutions =
            w.most == kIEDpiIn16Bits ? std::vector<int32_t>{65535, 65536, 70000}
                                     : std::vector<int32_t>{70000, kIEDpiInPixelsPerMetre, kIEDpiInPixelsPerMetre + 1};
        for (const int32_t dpi : resolutions) {
            const std::string name = std::to_string(dpi) + "." + w.extension;
            SCOPED_TRACE(name);
            TVidurErIO io;
            io.Bitmap()->Allocate(8, 6, ie24RGB);
            io.Bitmap()->Fill(0x3070B0);
            io.ImageParams.SetDpiX(dpi);
            io.ImageParams.SetDpiY(dpi);
            const auto file = folder / name;
            io.SaveToFile(file.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            const bool over = w.most > 0 && dpi > w.most;
            const int32_t held = over ? w.most : dpi;
            const TIEFileFormatInfo* info = IEFileFormatGetInfo(io.ImageParams.FileType);
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(io.LastError(), over ? "A " + info->FullName + " file holds a resolution of at most " +
                                                 std::to_string(w.most) + " dpi: " + std::to_string(dpi) + " x " +
                                                 std::to_string(dpi) + " dpi was written as " + std::to_string(held) +
                                                 " x " + std::to_string(held) + " dpi"
                                           : std::string());
            // The parameters keep what the caller set: another format may hold it.
            EXPECT_EQ(io.ImageParams.DpiX, dpi);
            // Pixels a metre come back as dots per inch through a product
            // each reader rounds its own way (PIL divides by 39.3701), and
            // a rational of tens of millions to a part in a million.
            const double slack = std::max(w.perInch == kPerMetre ? 1.0 : 0.01, held * 1e-6);
            if (std::string(w.extension) != "ico") {
                TVidurErIO back;
                back.LoadFromFile(file.string());
                ASSERT_FALSE(back.AbortFlag) << back.LastError();
                EXPECT_NEAR(back.ImageParams.DpiX, held, slack) << "this library";
                EXPECT_NEAR(back.ImageParams.DpiY, held, slack) << "this library";
            } else {
                // The icon's bitmap header, after the 6-byte directory and
                // its 16-byte entry: pixels a metre at bytes 24 and 28.
                const std::vector<uint8_t> bytes = ReadBytes(file);
                ASSERT_GT(bytes.size(), 22u + 40u);
                const uint32_t offset = bytes[18] | bytes[19] << 8 | bytes[20] << 16 | uint32_t{bytes[21]} << 24;
                ASSERT_LE(offset + 40, bytes.size());
                if (bytes[offset] == 40) {
                    const uint32_t perMetre = bytes[offset + 24] | bytes[offset + 25] << 8 | bytes[offset + 26] << 16 |
                                              uint32_t{bytes[offset + 27]} << 24;
                    EXPECT_NEAR(perMetre * kPerMetre, held, slack);
                }
            }
            if (w.magick) EXPECT_NEAR(MagickDpi(file), held, slack) << "ImageMagick";
            if (w.pil) EXPECT_NEAR(PilDpi(file), held, slack) << "PIL";
            if (*w.exiftoolTag) EXPECT_NEAR(ExiftoolDpi(file, w.exiftoolTag, w.perInch), held, slack) << "exiftool";
        }
    }
}

// No resolution (0, the parameters' "unknown") is written as each format's
// none, in both directions where either is 0: JPEG wrote 300 dpi in its
// place, the others 0 (PNG's pHYs and TIFF's tags of 0 dots). A
// resolution below 0 is none too, and the save says so (TIFF wrote -5 as
// 0 without a word). ImageMagick and PIL read no resolution back (none,
// or the unit-less 1 x 1 of JFIF), and this library its readers' default.
TEST(ToolsResolutionFields, NoResolutionIsEachFormatsNoneAndBelowZeroIsSaid) {
    REQUIRE_TOOL("identify");
    REQUIRE_PIL();
    const auto folder = FixtureFolder("resolution_none");
    const char* const extensions[] = {"pcx", "dcx", "jpg", "psd", "bmp", "png", "ico", "tif"};
    const std::pair<int32_t, int32_t> resolutions[] = {{0, 0}, {0, 300}, {-5, -5}, {-5, 300}};
    for (const char* extension : extensions)
        for (const auto& [x, y] : resolutions) {
            const std::string name = std::to_string(x) + "x" + std::to_string(y) + "." + extension;
            SCOPED_TRACE(name);
            TVidurErIO io;
            io.Bitmap()->Allocate(8, 6, ie24RGB);
            io.Bitmap()->Fill(0x3070B0);
            io.ImageParams.SetDpiX(x);
            io.ImageParams.SetDpiY(y);
            const auto file = folder / name;
            io.SaveToFile(file.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.LastError(), x < 0 ? "A resolution below 0 dpi is none: " + std::to_string(x) + " x " +
                                                  std::to_string(y) + " dpi was written as none"
                                            : std::string());
            if (std::string(extension) == "ico") continue;  // no reader here reads an icon's resolution
            TVidurErIO back;
            back.LoadFromFile(file.string());
            ASSERT_FALSE(back.AbortFlag) << back.LastError();
            // The Photoshop reader's own default is 96.
            const bool psd = std::string(extension) == "psd";
            EXPECT_EQ(back.ImageParams.DpiX, psd ? 96 : IELibraryDefaultDPI[0]) << "this library";
            EXPECT_EQ(back.ImageParams.DpiY, psd ? 96 : IELibraryDefaultDPI[1]) << "this library";
            const std::string magick =
                RunCommand("identify -format '%x %y %U\\n' '" + file.string() + "[0]' 2>/dev/null");
            std::istringstream words(magick);
            double mx = NAN, my = NAN;
            std::string unit;
            words >> mx >> my >> unit;
            // ImageMagick gives its own 72 where a field holds 0 (PCX); no
            // file here holds 72.
            EXPECT_TRUE(unit == "Undefined" || (mx < 1.5 && my < 1.5) || (mx == 72 && my == 72))
                << "ImageMagick: " << magick;
            const double pil = PilDpi(file);
            EXPECT_TRUE(std::isnan(pil) || pil < 1.5) << "PIL: " << pil;
        }
}
