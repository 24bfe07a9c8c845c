#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_cmyk.h"
#include "imaging/io/ie_vidurer_io.h"

namespace {

using namespace imaging_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string Q(const fs::path& p) { return ShellQuoted(p); }

Bytes ShellBytes(const std::string& command) {
    const std::string out = RunCommand(command);
    return Bytes(out.begin(), out.end());
}

// The CMYK profile the library uses, and the sRGB profile ImageMagick
// converts into.
const char* kPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char* kOtherCMYKProfile = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";
const char* kSRGBProfile = "/usr/share/color/icc/sRGB.icc";

#define REQUIRE_FILE(name)                                                        \
    do {                                                                          \
        if (!fs::exists(name)) {                                                  \
            if (UnderCI()) FAIL() << "missing file under CI: " << name;           \
            GTEST_SKIP() << "missing file: " << name;                             \
        }                                                                         \
    } while (0)

Bytes RGBOf(TIEBitmap& bitmap) {
    Bytes out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
            for (int k = 2; k >= 0; --k) out.push_back(row[3 * x + k]);
    }
    return out;
}

int MaxDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 1 << 30;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

double MeanDifference(const Bytes& a, const Bytes& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

// CMYK JPEG and TIFF files by ImageMagick, with and without a profile of
// their own, load as RGB within a small step of ImageMagick's conversion
// through the same profile: the file's own when colour management is on,
// the library's press profile otherwise.
TEST(ToolsCmyk, JpegAndTiffFilesMatchImageMagickThroughTheProfile) {
    REQUIRE_TOOL("convert");
    REQUIRE_FILE(kPressProfile);
    REQUIRE_FILE(kOtherCMYKProfile);
    REQUIRE_FILE(kSRGBProfile);
    const fs::path folder = FixtureFolder("cmyk_files");
    const fs::path source = folder / "source.png";
    RunChecked("convert -size 64x48 gradient:orange-navy -fill 'rgb(20,180,90)' -draw 'rectangle 8,8 30,20' "
          "-fill white -draw 'rectangle 40,30 60,44' -fill black -draw 'rectangle 2,36 12,46' " + Q(source));
    const struct {
        const char* name;
        const char* make;  // the ImageMagick options after the source
        bool ownProfile;
    } cases[] = {
        {"plain.jpg", "-colorspace cmyk -quality 100", false},
        {"plain.tif", "-colorspace cmyk -compress lzw", false},
        {"profiled.jpg", "-colorspace cmyk -quality 100 -profile ", true},
        {"profiled.tif", "-colorspace cmyk -compress none -profile ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        RunChecked("convert " + Q(source) + " " + c.make + (c.ownProfile ? Q(kOtherCMYKProfile) : "") + " " + Q(file));
        const std::string assign = c.ownProfile ? "" : " -profile " + Q(kPressProfile);
        const Bytes expected = ShellBytes("convert " + Q(file) + assign + " -intent perceptual -black-point-compensation -profile " +
                                          Q(kSRGBProfile) + " -depth 8 rgb:-");
        IEColorManagementEnabled = c.ownProfile;
        TVidurErIO io;
        io.ImageParams.JpegDCTMethod = 0;  // the accurate transform, as ImageMagick decodes
        io.LoadFromFile(file.string());
        IEColorManagementEnabled = false;
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        ASSERT_EQ(io.Bitmap()->GetPixelFormat(), ie24RGB);
        // The small v4 profile's clipped darks interpolate apart by up to
        // a few dozen levels at most; on the whole the rows agree.
        const Bytes got = RGBOf(*io.Bitmap());
        EXPECT_LE(MaxDifference(got, expected), c.ownProfile ? 24 : 3);
        EXPECT_LE(MeanDifference(got, expected), c.ownProfile ? 1.5 : 0.75);
    }
}

// PIL's CMYK pictures in folder: a flat colour as a TIFF (pil_flat.tif),
// and colour in both directions as the call save (on the picture) saves it.
void MakePilCmyk(const fs::path& folder, const std::string& save) {
    RunChecked("cd " + Q(folder) + " && /usr/bin/python3 -c \"from PIL import Image; "
               "Image.new('RGB', (45, 37), (30, 120, 200)).convert('CMYK').save('pil_flat.tif'); "
               "im = Image.new('RGB', (45, 37)); im.putdata([(x * 5, y * 6, 200 - x * 2) for y in range(37) for x in "
               "range(45)]); im.convert('CMYK')." + save + "\"");
}

// ImageMagick's picture: a gradient with a flat rectangle in it.
constexpr const char* kMagickPicture =
    "-size 40x30 gradient:orange-navy -fill 'rgb(20,180,90)' -draw 'rectangle 8,8 30,20' ";

// A file's inks as ImageMagick reads them (the merged picture of a PSD).
Bytes MagickInks(const fs::path& file) {
    return ShellBytes("convert " + Q(file.string() + "[0]") + " -depth 8 cmyk:- 2>/dev/null");
}

// The channel count in a Photoshop document's header.
int PsdChannels(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    uint8_t head[14] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return head[12] << 8 | head[13];
}

// The same of a file of 16-bit inks, each brought to its nearest 8-bit
// level here (ImageMagick's own reduction puts some a level lower).
Bytes MagickInksNearest(const fs::path& file) {
    const Bytes wide = ShellBytes("convert " + Q(file.string() + "[0]") + " -depth 16 -endian MSB cmyk:- 2>/dev/null");
    Bytes inks(wide.size() / 2);
    for (size_t i = 0; i < inks.size(); ++i) inks[i] = IEWordToByte(uint32_t{wide[2 * i]} << 8 | wide[2 * i + 1]);
    return inks;
}

// CMYK TIFFs loaded and saved without loss with the default options keep
// their inks: PIL's flat and JPEG-compressed pages and ImageMagick's
// separation with and without alpha, saved as loaded (the JPEG page coded
// again), uncompressed and with LZW. The inks are ImageMagick's reading of each file; a picture changed
// after the load is converted as before, as a TIFF and as a Photoshop
// document alike. A CMYK JPEG saved as JPEG keeps
// its inks as closely as the coding allows.
TEST(ToolsCmyk, SavedWithDefaultOptionsKeepsItsInks) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("/usr/bin/python3");
    REQUIRE_FILE(kPressProfile);
    const fs::path folder = FixtureFolder("cmyk_kept");
    MakePilCmyk(folder, "save('pil_jpeg.tif', compression='jpeg')");
    const std::string base = kMagickPicture;
    RunChecked("convert " + base + "-colorspace cmyk -type ColorSeparation -depth 8 " + Q(folder / "magick.tif"));
    RunChecked("convert " + base + "\\( -size 40x30 gradient: -rotate 90 \\) -alpha off -compose copy_opacity "
               "-composite -colorspace cmyk -type ColorSeparationAlpha -depth 8 " + Q(folder / "magick_alpha.tif"));
    const auto inks = MagickInks;
    for (const char* name : {"pil_flat", "pil_jpeg", "magick", "magick_alpha"}) {
        const fs::path source = folder / (std::string(name) + ".tif");
        const Bytes expected = inks(source);
        ASSERT_FALSE(expected.empty());
        for (const int compression : {-1, 0, 5}) {
            SCOPED_TRACE(std::string(name) + " compression " + std::to_string(compression));
            TVidurErIO io;
            io.LoadFromFile(source.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            ASSERT_EQ(io.Bitmap()->GetPixelFormat(), ie24RGB);
            if (compression >= 0) io.ImageParams.TiffCompression = static_cast<uint8_t>(compression);
            const fs::path saved = folder / (std::string(name) + "_" + std::to_string(compression) + ".tif");
            io.SaveToFile(saved.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            // A JPEG-compressed page saved as loaded is coded again.
            const bool coded = std::string(name) == "pil_jpeg" && compression < 0;
            EXPECT_LE(MaxDifference(inks(saved), expected), coded ? 4 : 0);

            // A pixel painted after the load: the picture goes through the
            // conversion, the pixel's inks too.
            io.Bitmap()->SetPixelTRGB(0, 0, TRGB{0, 0, 255});
            io.SaveToFile(saved.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            const Bytes painted = inks(saved);
            ASSERT_EQ(painted.size(), expected.size());
            EXPECT_NE(Bytes(painted.begin(), painted.begin() + 4), Bytes(expected.begin(), expected.begin() + 4));
            // Saved as a document, the changed picture stays CMYK with the
            // inks of the uncompressed page (ImageMagick's reading of the
            // layer, which it does not take off white).
            if (compression != 0) continue;
            const fs::path psd = folder / (std::string(name) + "_painted.psd");
            io.SaveToFile(psd.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(RunCommand("identify -format '%[colorspace]' " + Q(psd.string() + "[0]") + " 2>&1"), "CMYK");
            EXPECT_EQ(MaxDifference(ShellBytes("convert " + Q(psd.string() + "[1]") + " -depth 8 cmyk:- 2>/dev/null"), painted), 0);
        }
    }
    // A CMYK JPEG saved as JPEG again: its inks, coded once more, not
    // turned into RGB and back.
    RunChecked("cd " + Q(folder) + " && /usr/bin/python3 -c \"from PIL import Image; im = Image.new('RGB', (48, 32)); "
               "im.putdata([(x * 5, y * 7, 220 - x * 3) for y in range(32) for x in range(48)]); "
               "im.convert('CMYK').save('pil.jpg', quality=95)\"");
    TVidurErIO io;
    io.LoadFromFile((folder / "pil.jpg").string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    io.ImageParams.JpegQuality = 95;
    io.SaveToFile((folder / "pil_saved.jpg").string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const Bytes source = inks(folder / "pil.jpg"), saved = inks(folder / "pil_saved.jpg");
    EXPECT_LE(MaxDifference(saved, source), 8);
    EXPECT_LE(MeanDifference(saved, source), 1);
}

// Peak signal to noise of b against a, in decibels (200 when equal).
double Psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
    if (sum == 0) return 200;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / sum);
}

// A CMYK picture saved as a CMYK or YCCK JPEG keeps its inks whichever way
// it was loaded: by the default path (RGB, the inks kept beside it) and by
// NativePixelFormat (the inks themselves), from PIL's flat TIFF and from
// quality-80 JPEGs of PIL and ImageMagick, coded again at quality 80. PIL
// and ImageMagick read the inks of both files: a flat colour's come back
// as they were, a picture's within the loss of a second coding (YCCK adds
// a colour transform and halves the chroma), and both paths write the
// same inks.
TEST(ToolsCmyk, JpegKeepsTheInksOnEveryLoadPath) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("/usr/bin/python3");
    REQUIRE_FILE(kPressProfile);
    const fs::path folder = FixtureFolder("cmyk_jpeg_paths");
    MakePilCmyk(folder, "save('pil_80.jpg', quality=80)");
    RunChecked("convert " + std::string(kMagickPicture) + "-colorspace cmyk -quality 80 " + Q(folder / "magick_80.jpg"));
    using TInks = std::function<Bytes(const fs::path&)>;
    const TInks magickInks = MagickInks;
    const TInks pilInks = [](const fs::path& file) {
        return ShellBytes("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                          "sys.stdout.buffer.write(Image.open(sys.argv[1]).tobytes())\" " + Q(file) + " 2>/dev/null");
    };
    std::vector<std::string> wrong;
    int cases = 0;
    for (const char* name : {"pil_flat.tif", "pil_80.jpg", "magick_80.jpg"}) {
        const fs::path source = folder / name;
        const bool flat = std::string(name) == "pil_flat.tif";
        for (const int space : {3, 4}) {
            Bytes byDefault;
            for (const bool native : {false, true}) {
                const std::string label = std::string(name) + (space == 3 ? " CMYK" : " YCCK") +
                                          (native ? " native" : " default");
                SCOPED_TRACE(label);
                ++cases;
                TVidurErIO io;
                io.ImageParams.NativePixelFormat = native;
                io.LoadFromFile(source.string());
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                ASSERT_EQ(io.Bitmap()->GetPixelFormat(), native ? ieCMYK : ie24RGB);
                io.ImageParams.JpegColorSpace = space;
                io.ImageParams.JpegQuality = 80;
                const fs::path saved = folder / (label + ".jpg");
                io.SaveToFile(saved.string());
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                std::string problems;
                for (const auto& [judge, read] : {std::pair{std::string("PIL"), pilInks},
                                                  std::pair{std::string("ImageMagick"), magickInks}}) {
                    const Bytes was = read(source), now = read(saved);
                    const double psnr = Psnr(was, now);
                    const int worst = MaxDifference(was, now);
                    if (flat ? worst > 1 : psnr < (space == 3 ? 40 : 32))
                        problems += " " + judge + ": inks off by up to " + std::to_string(worst) + " (" +
                                    std::to_string(std::lround(psnr)) + " dB);";
                }
                const Bytes inks = magickInks(saved);
                if (!native) byDefault = inks;
                else if (MaxDifference(inks, byDefault) > 1) problems += " not the default path's inks;";
                if (!problems.empty()) wrong.push_back(label + ":" + problems);
            }
        }
    }
    std::string list;
    for (const std::string& w : wrong) list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << cases << " cases wrong:\n" << list;
}

// Every reader of inks by both load paths, through every writer that holds
// them: ImageMagick's CMYK TIFFs of 8 and 16 bits (16-bit inks come to 8
// bits as their nearest level) and its CMYK PSDs of both depths, PIL's
// JPEG-compressed TIFF page and a CMYK JPEG, saved as TIFF uncompressed,
// with LZW and with JPEG data, as PSD and as a CMYK JPEG. Each saved file is
// CMYK, and its inks as ImageMagick and PIL (where it reads the file) read
// them are the source's as the same reader reads them: exactly where the
// writer loses nothing, within a second JPEG coding where it codes. A CMYK
// picture with alpha asked for JPEG data in TIFF, which hold four samples,
// is refused with the reason.
TEST(ToolsCmyk, EveryReaderAndWriterOfInksKeepsThem) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("/usr/bin/python3");
    REQUIRE_FILE(kPressProfile);
    const fs::path folder = FixtureFolder("cmyk_every");
    MakePilCmyk(folder, "save('pil_jpeg.tif', compression='jpeg')");
    const std::string picture = std::string("convert ") + kMagickPicture + "-colorspace cmyk ";
    for (const char* name : {"magick8.tif", "magick8.psd", "magick.jpg"})
        RunChecked(picture + "-depth 8 -quality 95 " + Q(folder / name));
    for (const char* name : {"magick16.tif", "magick16.psd"}) RunChecked(picture + "-depth 16 " + Q(folder / name));
    const auto pilInks = [](const fs::path& file) {
        return ShellBytes("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                          "sys.stdout.buffer.write(im.tobytes() if im.mode == 'CMYK' else b'')\" " + Q(file) +
                          " 2>/dev/null");
    };
    const struct {
        const char* label;
        const char* ext;
        std::function<void(TIOParamsVals&)> options;
        bool lossy;
    } writers[] = {
        {"tif-none", "tif", [](TIOParamsVals& p) { p.TiffCompression = 0; }, false},
        {"tif-lzw", "tif", [](TIOParamsVals& p) { p.TiffCompression = 5; }, false},
        {"tif-jpeg", "tif", [](TIOParamsVals& p) { p.TiffCompression = 7, p.TiffJpegQuality = 95; }, true},
        {"psd", "psd", [](TIOParamsVals&) {}, false},
        {"jpg-cmyk", "jpg", [](TIOParamsVals& p) { p.JpegColorSpace = 3, p.JpegQuality = 95; }, true},
    };
    std::vector<std::string> wrong;
    int cases = 0;
    for (const char* name : {"magick8.tif", "magick16.tif", "pil_jpeg.tif", "magick.jpg", "magick8.psd", "magick16.psd"}) {
        const fs::path source = folder / name;
        const bool wide = std::string(name).find("16") != std::string::npos;
        const Bytes magickSource = wide ? MagickInksNearest(source) : MagickInks(source), pilSource = pilInks(source);
        ASSERT_FALSE(magickSource.empty()) << name;
        for (const bool native : {false, true}) {
            for (const auto& writer : writers) {
                const std::string label = std::string(name) + (native ? " native" : " default") + " as " + writer.label;
                ++cases;
                TVidurErIO io;
                io.ImageParams.NativePixelFormat = native;
                io.ImageParams.JpegDCTMethod = 0;  // the accurate transform, as the judges decode
                io.LoadFromFile(source.string());
                ASSERT_FALSE(io.AbortFlag) << label << ": " << io.LastError();
                writer.options(io.ImageParams);
                const fs::path saved = folder / (label + "." + writer.ext);
                try {
                    io.SaveToFile(saved.string());
                } catch (const std::exception& error) {
                    wrong.push_back(label + ": refused: " + error.what());
                    continue;
                }
                std::string problems;
                const std::string info =
                    RunCommand("identify -format '%[colorspace]' " + Q(saved.string() + "[0]") + " 2>&1");
                if (info != "CMYK") problems += " written as " + info + ";";
                // A JPEG coding (a second one where the source was coded)
                // stays within a few levels on this smooth picture.
                for (const auto& [judge, was, now] :
                     {std::tuple{std::string("ImageMagick"), magickSource, MagickInks(saved)},
                      std::tuple{std::string("PIL"), pilSource, pilInks(saved)}}) {
                    if (was.empty() && judge == "PIL") continue;  // PIL reads no 16-bit PSD
                    // PIL takes the run-length merged rows of a PSD with
                    // more channels than it keeps (an alpha beside the
                    // inks) from the wrong place.
                    if (judge == "PIL" && writer.ext == std::string("psd") && PsdChannels(saved) > 4) continue;
                    const int worst = MaxDifference(was, now);
                    const double mean = MeanDifference(was, now);
                    // PIL takes the high byte of 16-bit inks, not the nearest level.
                    const int exact = judge == "PIL" && wide ? 1 : 0;
                    if (writer.lossy ? worst > 12 || mean > 1.5 : worst > exact)
                        problems += " " + judge + ": inks off by up to " + std::to_string(worst) + " (mean " +
                                    std::to_string(mean) + ");";
                }
                if (!problems.empty()) wrong.push_back(label + ":" + problems);
            }
        }
    }
    std::string list;
    for (const std::string& w : wrong) list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << cases << " cases wrong:\n" << list;

    // Four samples at most in JPEG data: CMYK with alpha that comes with
    // JPEG compression (inherited from a JPEG-coded page the alpha was added
    // to, or asked for) is saved with a lossless one in its place, which
    // LastError names; the inks and the alpha are kept exactly.
    const fs::path jpegPage = folder / "magick_jpeg.tif", withAlpha = folder / "magick_alpha.tif";
    RunChecked(std::string("convert ") + kMagickPicture + "-alpha off -colorspace cmyk -type ColorSeparation -depth 8 -compress jpeg -quality 95 " +
               Q(jpegPage));
    RunChecked(std::string("convert ") + kMagickPicture + "\\( -size 40x30 gradient: -rotate 90 \\) -alpha off "
               "-compose copy_opacity -composite -colorspace cmyk -type ColorSeparationAlpha -depth 8 " + Q(withAlpha));
    for (const bool native : {false, true})
        for (const fs::path& source : {jpegPage, withAlpha}) {
            const bool inherited = source == jpegPage;
            SCOPED_TRACE(std::string(native ? "native" : "default") + (inherited ? ", JPEG inherited" : ", JPEG asked"));
            TVidurErIO io;
            io.ImageParams.NativePixelFormat = native;
            io.LoadFromFile(source.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            if (inherited) {
                ASSERT_EQ(io.ImageParams.TiffCompression, 7);
                TIEBitmap& alpha = *io.Bitmap()->GetAlphaChannel();
                for (int32_t y = 0; y < alpha.GetHeight(); ++y)
                    for (int32_t x = 0; x < alpha.GetWidth(); ++x) alpha.GetScanline(y)[x] = static_cast<uint8_t>(x * 6);
                io.Bitmap()->SetFullOpacity(false);
            } else {
                io.ImageParams.TiffCompression = 7;
            }
            const fs::path saved = folder / (std::string("alpha_jpeg_") + (native ? "n" : "d") + (inherited ? "i" : "a") + ".tif");
            io.SaveToFile(saved.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_NE(io.LastError().find("saved with LZW compression"), std::string::npos) << io.LastError();
            EXPECT_EQ(io.ImageParams.TiffCompression, 5);
            EXPECT_EQ(RunCommand("identify -format '%C %[colorspace] %A' " + Q(saved) + " 2>&1"), "LZW CMYK True");
            const Bytes inks = MagickInks(saved), alpha = ShellBytes("convert " + Q(saved) + " -alpha extract -depth 8 gray:- 2>/dev/null");
            EXPECT_EQ(MaxDifference(inks, MagickInks(source)), 0);
            Bytes expectedAlpha;
            if (inherited)
                for (int32_t y = 0; y < 30; ++y)
                    for (int32_t x = 0; x < 40; ++x) expectedAlpha.push_back(static_cast<uint8_t>(x * 6));
            else
                expectedAlpha = ShellBytes("convert " + Q(source) + " -alpha extract -depth 8 gray:- 2>/dev/null");
            EXPECT_EQ(MaxDifference(alpha, expectedAlpha), 0);
        }
}

// Single pixels through the press profile: no ink is white, full ink is
// near black, and colours go there and back close to where they were; switched
// off, the formulas answer.
TEST(Cmyk, PixelsThroughThePressProfile) {
    REQUIRE_FILE(kPressProfile);
    TVidurErIO io;  // starts the unit, which installs the conversions
    ASSERT_TRUE(IEInitCMYKTransforms());
    const uint8_t noInk[4] = {255, 255, 255, 255}, fullInk[4] = {0, 0, 0, 0};
    const TRGB white = IECMYKToRGB(noInk), black = IECMYKToRGB(fullInk);
    EXPECT_GE(std::min({white.r, white.g, white.b}), 250);
    EXPECT_LE(std::max({black.r, black.g, black.b}), 40);
    for (const TRGB c : {IECreateRGB(200, 100, 50), IECreateRGB(30, 160, 220), IECreateRGB(128, 128, 128)}) {
        const uint32_t cmyk = IERGBToCMYK(IERGBToDWord(c));
        const uint8_t bytes[4] = {static_cast<uint8_t>(cmyk), static_cast<uint8_t>(cmyk >> 8),
                                  static_cast<uint8_t>(cmyk >> 16), static_cast<uint8_t>(cmyk >> 24)};
        const TRGB back = IECMYKToRGB(bytes);
        // Perceptual rendering into the press gamut and back moves colours
        // a little.
        EXPECT_NEAR(back.r, c.r, 20);
        EXPECT_NEAR(back.g, c.g, 20);
        EXPECT_NEAR(back.b, c.b, 20);
    }
    // A row converts as its pixels do.
    const uint8_t row[8] = {255, 0, 128, 200, 40, 90, 250, 255};
    uint8_t bgr[6];
    IEConvertColorRow(row, iecCMYK, bgr, nullptr, 2, iecBGR);
    const TRGB second = IECMYKToRGB(row + 4);
    EXPECT_EQ((Bytes{bgr[3], bgr[4], bgr[5]}), (Bytes{second.b, second.g, second.r}));

    IECMYKProfileEnabled = false;
    const TRGB formula = IECMYKToRGB(row);
    const uint32_t blackInk = IERGBToCMYK(IERGBToDWord(IECreateRGB(0, 0, 0)));
    IECMYKProfileEnabled = true;
    EXPECT_EQ(formula, IECreateRGB(200, 0, 128 * 200 / 255));
    EXPECT_EQ(blackInk, IECreateCMYK(0, 0, 0, 1));
}

}  // namespace
