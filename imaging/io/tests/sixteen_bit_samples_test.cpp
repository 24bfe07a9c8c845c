// Every reader of 16-bit samples brings them to 8 bits as their nearest
// level, by either load path, and the native path keeps the 16 bits; every
// writer that holds 16 bits keeps those of a 16-bit picture.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>
#include <cstring>
#include <sstream>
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
    // The native path gives ie16g or ieRGB48.
    bool nativeWide;
};

// Every reader with 16-bit samples: PNG, TIFF and PSD as ImageMagick
// writes them, PGM, PPM and PAM made here, JPEG 2000 (JP2 and a bare code
// stream) by OpenJPEG's coder.
const TSource kSources[] = {
    {"g16.png", true, true},  {"rgb16.png", false, true}, {"g16.tif", true, true},   {"rgb16.tif", false, true},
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

namespace {

// A 16-bit picture of 37 x 23 whose samples are no multiples of 257 (the
// high byte alone would not give them back), grey or colour, with an alpha
// that varies or none.
void PaintWide(TIEBitmap& bitmap, TIEPixelFormat format, bool alpha) {
    const int32_t w = 37, h = 23;
    bitmap.Allocate(w, h, format);
    const int channels = format == ieRGB48 ? 3 : 1;
    for (int32_t y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(bitmap.GetScanline(y));
        for (int32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                row[channels * x + c] = static_cast<uint16_t>((x * 1777 + y * 2903 + c * 20011 + 5) % 65536);
    }
    if (!alpha) return;
    TIEBitmap& mask = *bitmap.GetAlphaChannel();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) mask.GetScanline(y)[x] = static_cast<uint8_t>((x * 7 + y * 11) % 256);
    bitmap.SetFullOpacity(false);
}

// Red, green, blue and alpha words of every pixel, top row first: those of
// the picture (grey in all three, 8-bit alpha spread over 16 bits), and
// those ImageMagick reads from a file.
std::vector<uint16_t> PictureWords(TIEBitmap& bitmap, bool withAlpha) {
    std::vector<uint16_t> out;
    const int channels = bitmap.GetPixelFormat() == ieRGB48 ? 3 : 1;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(bitmap.GetScanline(y));
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            for (int c = 0; c < 3; ++c) out.push_back(row[channels * x + (channels == 3 ? c : 0)]);
            out.push_back(static_cast<uint16_t>(withAlpha && bitmap.GetHasAlphaChannel()
                                                    ? bitmap.GetAlphaChannel()->GetScanline(y)[x] * 257
                                                    : 65535));
        }
    }
    return out;
}

// A document's merged picture, the first image ImageMagick lists, or its
// layer, the second.
std::string Image(const fs::path& file, int layer = 0) {
    return ShellQuoted(file.string() + (file.extension() == ".psd" ? "[" + std::to_string(layer) + "]" : ""));
}

// ImageMagick takes the colours of a document's merged picture with alpha
// off white: those of the layer, the same picture, are read.
std::vector<uint16_t> MagickWords(const fs::path& file, bool alpha) {
    const std::string bytes = RunCommand("convert " + Image(file, alpha ? 1 : 0) + " -depth 16 -endian MSB rgba:- 2>/dev/null");
    std::vector<uint16_t> out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<uint16_t>(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1])));
    return out;
}

// The bits a component of the file holds, as its own tools tell them.
std::string FileDepth(const fs::path& file) {
    const std::string ext = file.extension().string();
    if (ext != ".jp2" && ext != ".j2k") return RunCommand("identify -format '%z' " + Image(file) + " 2>&1");
    std::istringstream dump(RunCommand("opj_dump -i " + ShellQuoted(file) + " 2>&1"));
    std::string depth;
    for (std::string line; std::getline(dump, line);)
        if (const size_t at = line.find("prec="); at != std::string::npos) {
            const std::string prec = line.substr(at + 5, line.find_first_not_of("0123456789", at + 5) - at - 5);
            if (depth.empty()) depth = prec;
            else if (depth != prec) depth += "," + prec;
        }
    return depth;
}

}  // namespace

// Every writer that can hold 16-bit samples (PNG, TIFF in each lossless
// compression, PSD, the PNM kinds and PAM, JPEG 2000 as JP2 and as a code
// stream) keeps a 16-bit grey or colour picture's samples, and its alpha
// where the format holds one, whatever 8-bit form the parameters name: the
// file's components are 16 bits (identify, opj_dump), ImageMagick reads the
// samples exactly, and so does the native load of the file.
TEST_F(SixteenBitSamples, ToolsEveryWriterThatHoldsSixteenBitsKeepsThem) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("opj_dump");
    const struct {
        const char* name;
        TIEPixelFormat format;
        bool alpha;
    } forms[] = {{"grey", ie16g, false}, {"grey-alpha", ie16g, true}, {"rgb", ieRGB48, false}, {"rgba", ieRGB48, true}};
    const struct {
        const char* ext;
        int tiffCompression;
        bool keepsAlpha;
        bool grey, colour;  // the picture kinds the name takes
    } writers[] = {
        {"png", 0, true, true, true},   {"tif", 0, true, true, true},   {"tif", 5, true, true, true},
        {"tif", 8, true, true, true},   {"tif", 9, true, true, true},   {"psd", 0, true, true, true},
        {"pam", 0, true, true, true},   {"pnm", 0, false, true, true},  {"pgm", 0, false, true, false},
        {"ppm", 0, false, false, true}, {"jp2", 0, true, true, true},   {"j2k", 0, true, true, true},
    };
    const fs::path folder = folder_;
    std::vector<std::string> wrong;
    int cases = 0;
    for (const auto& form : forms)
        for (const auto& writer : writers) {
            if (!(form.format == ie16g ? writer.grey : writer.colour)) continue;
            ++cases;
            const std::string name = std::string(form.name) + "-" + std::to_string(writer.tiffCompression) + "." + writer.ext;
            TVidurErIO io;
            PaintWide(*io.Bitmap(), form.format, form.alpha);
            const std::vector<uint16_t> expected = PictureWords(*io.Bitmap(), writer.keepsAlpha);
            // Parameters of an 8-bit load: the picture decides.
            io.ImageParams.BitsPerSample = 8;
            io.ImageParams.SamplesPerPixel = form.format == ie16g ? 1 : 3;
            io.ImageParams.TiffCompression = static_cast<uint8_t>(writer.tiffCompression);
            const fs::path file = folder / name;
            io.SaveToFile(file.string());
            if (io.AbortFlag) {
                wrong.push_back(name + ": refused: " + io.LastError());
                continue;
            }
            std::string problems;
            if (const std::string depth = FileDepth(file); depth != "16") problems += " written at " + depth + " bits;";
            // JPEG 2000's readers take opacity beside colour: grey with
            // alpha goes as colour.
            const bool greyAsColour = writer.ext[0] == 'j' && form.format == ie16g && form.alpha;
            const std::vector<uint16_t> magick = MagickWords(file, form.alpha);
            if (magick.size() != expected.size())
                problems += " ImageMagick reads " + std::to_string(magick.size() / 4) + " pixels;";
            else if (magick != expected)
                problems += " ImageMagick reads " +
                            std::to_string(std::inner_product(magick.begin(), magick.end(), expected.begin(), 0,
                                                              std::plus<>(), std::not_equal_to<>())) +
                            " samples otherwise;";
            TVidurErIO back;
            back.ImageParams.NativePixelFormat = true;
            back.LoadFromFile(file.string());
            if (back.AbortFlag) {
                problems += " our reader fails: " + back.LastError() + ";";
            } else if (back.Bitmap()->GetPixelFormat() != form.format &&
                       !(greyAsColour && back.Bitmap()->GetPixelFormat() == ieRGB48)) {
                problems += std::string(" our reader gives ") + IEPixelFormatName(back.Bitmap()->GetPixelFormat()) + ";";
            } else if (PictureWords(*back.Bitmap(), writer.keepsAlpha) != expected) {
                problems += " our reader's samples differ;";
            }
            if (!problems.empty()) wrong.push_back(name + ":" + problems);
        }
    std::string list;
    for (const std::string& w : wrong) list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << cases << " saves wrong:\n" << list;
}
