// The PNM codec against ImageMagick's files, and the component's load and
// save wrappers of PNM, JPEG 2000, WBMP, icons, PostScript, PDF, raw pixels
// and PSD: by file name, by stream and by content, with their resolution
// defaults, file name bookkeeping and failure reports.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_pxm.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/codepage.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

struct TRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
    bool cut = false;
};

void ReadPXM(const std::string& text, TRead& out) {
    TMemoryStream stream(std::vector<uint8_t>(text.begin(), text.end()));
    TIEProgressRec progress;
    progress.AbortFlag = &out.aborted;
    IEReadPXMStream(stream, out.bitmap, out.params, false, progress, &out.cut);
}

std::string WritePXM(TIEBitmap& bitmap, TIOParamsVals& params) {
    TMemoryStream stream;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    IEWritePXMStream(stream, bitmap, params, progress);
    EXPECT_FALSE(abort);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

void Fill(TIEBitmap& bitmap, int width, int height) {
    ASSERT_TRUE(bitmap.Allocate(width, height, ie24RGB));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bitmap.GetScanline(y) + 3 * x;
            p[0] = static_cast<uint8_t>(x * 9), p[1] = static_cast<uint8_t>(y * 13), p[2] = static_cast<uint8_t>(x * y);
        }
}

}  // namespace

TEST(PXMCodec, SamplesScaleAndCommentsTravel) {
    TRead gray;
    ReadPXM("P2 3 1\n# a word\n15\n15 7 0\n", gray);
    ASSERT_FALSE(gray.aborted);
    EXPECT_EQ(gray.bitmap.GetScanline(0)[0], 255);
    EXPECT_EQ(gray.bitmap.GetScanline(0)[3], 119);
    EXPECT_EQ(gray.params.PxmComments, std::vector<std::string>{"a word"});
    EXPECT_EQ(gray.params.BitsPerSample, 8);
    EXPECT_EQ(gray.params.SamplesPerPixel, 1);
    EXPECT_EQ(gray.params.DpiX, IELibraryDefaultDPI[0]);

    TRead over;
    ReadPXM("P3 1 1 255 300 0 255\n", over);
    ASSERT_FALSE(over.aborted);
    EXPECT_EQ(over.bitmap.GetScanline(0)[2], 255);  // the maximum, as raw samples take it
    EXPECT_EQ(over.bitmap.GetScanline(0)[0], 255);

    TRead raw5;
    ReadPXM(std::string("P5 2 1 15\n") + char(15) + char(3), raw5);
    EXPECT_EQ(raw5.bitmap.GetScanline(0)[0], 255);
    EXPECT_EQ(raw5.bitmap.GetScanline(0)[3], 51);

    TRead raw5wide;
    ReadPXM(std::string("P5 2 1 1023\n") + char(3) + char(0xFF) + char(1) + char(0), raw5wide);
    EXPECT_EQ(raw5wide.bitmap.GetScanline(0)[0], 255);
    EXPECT_EQ(raw5wide.bitmap.GetScanline(0)[3], 64);  // 256 x 255 / 1023, rounded
    EXPECT_EQ(raw5wide.params.BitsPerSample, 16);

    TRead raw6;
    ReadPXM(std::string("P6 1 1 15\n") + char(15) + char(3) + char(1), raw6);
    EXPECT_EQ(raw6.bitmap.GetScanline(0)[2], 255);  // scaled as P5 is
    EXPECT_EQ(raw6.bitmap.GetScanline(0)[1], 51);
    EXPECT_EQ(raw6.bitmap.GetScanline(0)[0], 17);

    // Bits: black is 0 in the bitmap; written back, the file's bytes.
    const std::string p4 = std::string("P4 10 2\n") + char(0xA5) + char(0xC0) + char(0x0F) + char(0x40);
    TRead bits;
    ReadPXM(p4, bits);
    ASSERT_FALSE(bits.aborted);
    EXPECT_EQ(bits.bitmap.GetPixelFormat(), ie1g);
    EXPECT_EQ(bits.bitmap.GetScanline(0)[0], 0x5A);
    bits.params.PxmComments = {"made here"};
    const std::string written = WritePXM(bits.bitmap, bits.params);
    EXPECT_EQ(written.substr(0, 24), "P4 \n# made here\n10 2\n" + std::string(1, char(0xA5)) + char(0xC0) + char(0x0F));

    // 16 bits: high bytes, or the whole words with NativePixelFormat.
    const std::string p6 = std::string("P6 1 1 65535\n") + char(0x12) + char(0x34) + char(0x56) + char(0x78) +
                           char(0x9A) + char(0xBC);
    TRead narrow;
    ReadPXM(p6, narrow);
    EXPECT_EQ(narrow.bitmap.GetPixelFormat(), ie24RGB);
    EXPECT_EQ(narrow.params.BitsPerSample, 16);
    EXPECT_EQ(narrow.bitmap.GetScanline(0)[2], 0x12);
    EXPECT_EQ(narrow.bitmap.GetScanline(0)[0], 0x9A);
    TRead wide;
    wide.params.NativePixelFormat = true;
    ReadPXM(p6, wide);
    ASSERT_EQ(wide.bitmap.GetPixelFormat(), ieRGB48);
    EXPECT_EQ(WritePXM(wide.bitmap, wide.params), p6);
}

TEST(PXMCodec, BadHeadersAbortAndShortDataIsReported) {
    for (const char* text : {"P7 2 2 255\n", "P3 0 2 255\n", "P2 a 2 255\n", "P6 2 2 70000\n", "P2 2 2 0\n", "", "P"}) {
        SCOPED_TRACE(text);
        TRead out;
        out.bitmap.Allocate(3, 3, ie24RGB);
        ReadPXM(text, out);
        EXPECT_TRUE(out.aborted);
        EXPECT_EQ(out.bitmap.GetWidth(), 3);
    }
    for (const char* text : {"P7 2 2", "P3 0 2 255"}) {
        TMemoryStream stream(std::vector<uint8_t>(text, text + std::strlen(text)));
        EXPECT_FALSE(IEIsPXMStream(stream)) << text;
    }
    TRead cut;
    ReadPXM("P2 4 4 255\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 1", cut);
    EXPECT_FALSE(cut.aborted);  // the rows read stay
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.bitmap.GetScanline(1)[3], 6);
}

// A header whose picture the data cannot hold is refused before anything
// is allocated: no memory, no temporary file, no reading of rows that are
// not there; the picture loaded before stays.
TEST(PXMCodec, HeadersTheDataCannotFillAreRefusedFirst) {
    const std::string zeros(16, '\0');
    for (const std::string& text :
         {"P6\n100000 100000\n255\n" + zeros, "P5\n100000 100000\n255\n" + zeros, "P4\n100000 100000\n" + zeros,
          "P3\n100000 100000\n255\n" + std::string("1 2 3 4 5 6 7 8 9 "), std::string("P1\n100000 100000\n0101010101"),
          "P6\n4000 4000\n255\n" + zeros, "P6\n2 2\n65535\n" + std::string(23, 'a'), std::string("P5 4 4 255\nabcdef")}) {
        SCOPED_TRACE(text.substr(0, 20));
        TVidurErIO io;
        Fill(*io.Bitmap(), 3, 3);
        TMemoryStream stream(std::vector<uint8_t>(text.begin(), text.end()));
        io.LoadFromStreamFormat(stream, 12);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError().find("ends before the picture does"), std::string::npos) << io.LastError();
        EXPECT_EQ(io.Bitmap()->GetWidth(), 3);
        EXPECT_EQ(io.Bitmap()->GetScanline(1)[3], 9);
    }
    // Exactly enough data reads.
    TRead whole;
    ReadPXM(std::string("P6\n2 2\n65535\n") + std::string(24, 'a'), whole);
    EXPECT_FALSE(whole.aborted);
    EXPECT_FALSE(whole.cut);
}

TEST(PXMCodecTools, ImageMagickFilesAndOurs) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("pxm/" + std::to_string(::getpid()));
    TIEBitmap source;
    Fill(source, 23, 11);
    TIOParamsVals params;
    const std::string ppm = WritePXM(source, params);
    WriteBytes(folder / "ours.ppm", ppm.data(), ppm.size());
    struct TCase {
        const char* name;
        const char* options;
        bool gray;
    };
    const TCase cases[] = {{"plain.ppm", "-compress none", false}, {"raw.ppm", "", false},
                           {"plain.pgm", "-colorspace gray -compress none", true},
                           {"raw.pgm", "-colorspace gray", true}, {"wide.ppm", "-depth 16", false},
                           {"depth4.ppm", "-depth 4", false}, {"depth12.ppm", "-depth 12", false},
                           {"max1000.ppm", "", false}};
    // ImageMagick writes no maximum of 1000: the 16-bit file's samples
    // scaled to it by hand.
    {
        RunCommand("convert " + (folder / "ours.ppm").string() + " -depth 16 " + (folder / "w16.ppm").string());
        const std::vector<uint8_t> wide = ReadBytes(folder / "w16.ppm");
        const std::string head = "P6\n23 11\n65535\n";
        ASSERT_EQ(wide.size(), head.size() + 23 * 11 * 6);
        std::string out = "P6\n23 11\n1000\n";
        for (size_t i = head.size(); i < wide.size(); i += 2) {
            const int v = ((wide[i] << 8 | wide[i + 1]) * 1000 + 32767) / 65535;
            out += static_cast<char>(v >> 8);
            out += static_cast<char>(v & 255);
        }
        WriteBytes(folder / "max1000.src", out.data(), out.size());
    }
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        int status = 0;
        if (std::string(c.name) == "max1000.ppm") fs::copy_file(folder / "max1000.src", folder / c.name);
        else
            RunCommand("convert " + (folder / "ours.ppm").string() + " " + c.options + " " + (folder / c.name).string(),
                       &status);
        ASSERT_EQ(status, 0);
        const std::vector<uint8_t> bytes = ReadBytes(folder / c.name);
        TRead read;
        ReadPXM(std::string(bytes.begin(), bytes.end()), read);
        ASSERT_FALSE(read.aborted);
        ASSERT_EQ(read.bitmap.GetWidth(), 23);
        // ImageMagick's own reading of its file.
        const std::string rgb = RunCommand("convert " + (folder / c.name).string() + " -depth 8 rgb:-");
        ASSERT_EQ(rgb.size(), 23u * 11 * 3);
        int worst = 0;
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 23; ++x)
                for (int k = 0; k < 3; ++k)
                    worst = std::max(worst, std::abs(read.bitmap.GetScanline(y)[3 * x + 2 - k] -
                                                     static_cast<uint8_t>(rgb[(static_cast<size_t>(y) * 23 + x) * 3 + k])));
        // Maximums that are not 2^n - 1 round on ImageMagick's side.
        EXPECT_LE(worst, std::string(c.name).find("12") != std::string::npos || c.name[0] == 'm' ? 1 : 0);
    }
}

// PAM files ImageMagick writes (grey, RGB, each with alpha, 8, 12 and 16
// bits) and a black-and-white one written by hand: our pixels and alpha
// against ImageMagick's reading of the same file; a picture with alpha
// saved as .pam and read back by ImageMagick; tuples we do not read are
// named.
TEST(PXMCodecTools, PamFilesOfEveryTupleType) {
    REQUIRE_TOOL("convert");
    IEInitIOUnit();
    const fs::path folder = FixtureFolder("pam/" + std::to_string(::getpid()));
    const std::string source = (folder / "source.png").string();
    // Colours, and an alpha that runs from clear to opaque.
    RunChecked("convert -size 23x11 gradient:red-blue \\( -size 23x11 gradient:white-black \\) -alpha off "
               "-compose CopyOpacity -composite -depth 8 '" + source + "'");
    struct TCase {
        const char* name;
        const char* options;
        bool alpha;
    };
    const TCase cases[] = {{"rgb.pam", "-alpha off", false},           {"rgba.pam", "", true},
                           {"grey.pam", "-alpha off -colorspace gray -depth 8", false},
                           {"greya.pam", "-colorspace gray -depth 8", true},
                           {"rgb16.pam", "-alpha off -depth 16", false},
                           {"rgba16.pam", "-depth 16", true},           {"grey12.pam", "-alpha off -colorspace gray -depth 12", false}};
    // Black and white: tuples of one byte, 1 white, the alpha as a second
    // sample of maximum 1.
    {
        std::string bw = "P7\n# made here\nWIDTH 5\nHEIGHT 2\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n";
        for (int i = 0; i < 10; ++i) bw += {static_cast<char>(i % 3 == 0), static_cast<char>(i % 4 != 1)};
        WriteBytes(folder / "bwa.pam", bw.data(), bw.size());
    }
    std::vector<std::pair<std::string, bool>> files = {{"bwa.pam", true}};
    for (const TCase& c : cases) {
        RunChecked("convert '" + source + "' " + c.options + " '" + (folder / c.name).string() + "'");
        files.emplace_back(c.name, c.alpha);
    }
    for (const auto& [name, alpha] : files) {
        SCOPED_TRACE(name);
        const fs::path file = folder / name;
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.ImageParams.FileType, 12);
        TIEBitmap& bitmap = *io.Bitmap();
        EXPECT_EQ(bitmap.GetHasAlphaChannel(), alpha);
        const int width = bitmap.GetWidth(), height = bitmap.GetHeight();
        const std::string rgba = RunCommand("convert '" + file.string() + "' -depth 8 rgba:-");
        ASSERT_EQ(rgba.size(), static_cast<size_t>(width * height * 4));
        int worst = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const TRGB rgb = bitmap.GetPixelRGB(x, y);
                const uint8_t ours[4] = {rgb.r, rgb.g, rgb.b, alpha ? bitmap.GetAlpha(x, y) : uint8_t{255}};
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(ours[k] - static_cast<uint8_t>(rgba[(static_cast<size_t>(y) * width + x) * 4 + k])));
            }
        // Twelve bits round on ImageMagick's side.
        EXPECT_LE(worst, name == "grey12.pam" ? 1 : 0);
        // By content too.
        TVidurErIO content;
        content.LoadFromFileByContent(file.string());
        EXPECT_FALSE(content.AbortFlag) << content.LastError();
        EXPECT_EQ(content.ImageParams.FileType, 12);
    }

    // Written: the alpha travels in the tuples; ImageMagick reads it back.
    TVidurErIO io;
    io.LoadFromFile(source);
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    ASSERT_TRUE(io.Bitmap()->GetHasAlphaChannel());
    io.ImageParams.PxmComments = {"a comment"};
    const fs::path ours = folder / "ours.pam";
    io.SaveToFile(ours.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const std::vector<uint8_t> written = ReadBytes(ours);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 3), "P7\n");
    EXPECT_EQ(RunCommand("convert '" + ours.string() + "' -depth 8 rgba:-"),
              RunCommand("convert '" + source + "' -depth 8 rgba:-"));
    TVidurErIO back;
    back.LoadFromFile(ours.string());
    ASSERT_FALSE(back.AbortFlag) << back.LastError();
    EXPECT_EQ(back.ImageParams.PxmComments, std::vector<std::string>{"a comment"});
    EXPECT_TRUE(back.Bitmap()->GetHasAlphaChannel());
    // Loaded files saved again keep their kind of tuples and their pixels.
    for (const auto& [name, type] : {std::pair{"greya.pam", "GRAYSCALE_ALPHA"}, std::pair{"bwa.pam", "BLACKANDWHITE_ALPHA"},
                                     std::pair{"rgb.pam", "RGB"}}) {
        SCOPED_TRACE(name);
        TVidurErIO again;
        again.LoadFromFile((folder / name).string());
        const fs::path file = folder / (std::string("again_") + name);
        again.SaveToFile(file.string());
        ASSERT_FALSE(again.AbortFlag) << again.LastError();
        const std::vector<uint8_t> bytes = ReadBytes(file);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(std::string("TUPLTYPE ") + type + "\n"), std::string::npos);
        EXPECT_EQ(RunCommand("convert '" + file.string() + "' -depth 8 rgba:-"),
                  RunCommand("convert '" + (folder / name).string() + "' -depth 8 rgba:-"));
    }

    // Valid files whose tuples are not read here say so.
    const fs::path cmyk = folder / "cmyk.pam";
    RunChecked("convert '" + source + "' -alpha off -colorspace cmyk '" + cmyk.string() + "'");
    TVidurErIO refused;
    Fill(*refused.Bitmap(), 3, 3);
    refused.LoadFromFile(cmyk.string());
    EXPECT_TRUE(refused.AbortFlag);
    EXPECT_NE(refused.LastError().find("\"CMYK\" (depth 4) are not supported"), std::string::npos) << refused.LastError();
    EXPECT_EQ(refused.Bitmap()->GetWidth(), 3);
}

// The bytes with a PostScript "%%CreationDate:" line taken out.
static std::vector<uint8_t> WithoutCreationDate(std::vector<uint8_t> bytes) {
    static const std::string kKey = "%%CreationDate:";
    auto at = std::search(bytes.begin(), bytes.end(), kKey.begin(), kKey.end());
    if (at == bytes.end()) return bytes;
    auto end = std::find(at, bytes.end(), uint8_t('\n'));
    bytes.erase(at, end);
    return bytes;
}

TEST(FormatWrappersTools, EachFormatByNameStreamAndContent) {
    REQUIRE_TOOL("opj_decompress");
    IEInitIOUnit();
    const fs::path folder = FixtureFolder("wrappers/" + std::to_string(::getpid()));
    struct TCase {
        const char* name;
        int32_t type;
        bool readable;
    };
    const TCase cases[] = {{"a.ppm", 12, true},  {"b.jp2", 13, true},  {"c.j2k", 14, true}, {"d.wbmp", 16, true},
                           {"e.psd", 24, true},  {"f.ico", 6, false},  {"g.ps", 17, false}, {"h.pdf", 18, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        TVidurErIO io;
        Fill(*io.Bitmap(), 40, 36);
        int finishes = 0;
        io.OnFinishWork = [&](TVidurErIO&) { ++finishes; };
        io.SaveToFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(finishes, 1);
        EXPECT_EQ(io.ImageParams.FileType, c.type);
        EXPECT_EQ(io.ImageParams.FileName, Utf8ToWide(file.string()));
        ASSERT_TRUE(fs::exists(file));

        // A stream save gives the same bytes and leaves the name and type.
        io.ImageParams.FileType = 99;
        TMemoryStream stream;
        io.SaveToStream(stream, c.type);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.ImageParams.FileType, 99);
        EXPECT_EQ(io.ImageParams.FileName, Utf8ToWide(file.string()));
        // A PDF carries the time it was made, a PostScript file the second it was made in.
        EXPECT_TRUE(c.type == 18 || WithoutCreationDate(stream.Bytes()) == WithoutCreationDate(ReadBytes(file)));

        if (!c.readable) {
            const std::vector<uint8_t> bytes = ReadBytes(file);
            const std::string start(bytes.begin(), bytes.begin() + 4);
            EXPECT_TRUE(c.type != 17 || start == "%!PS") << start;
            EXPECT_TRUE(c.type != 18 || start == "%PDF") << start;
            EXPECT_TRUE(c.type != 6 || IEFindFileFormat(file.string(), false) == 6);
            continue;
        }
        TVidurErIO by;
        by.ImageParams.SetDpiX(1);
        by.LoadFromFile(file.string());
        ASSERT_FALSE(by.AbortFlag) << by.LastError();
        EXPECT_EQ(by.ImageParams.FileType, c.type);
        EXPECT_EQ(by.ImageParams.FileName, Utf8ToWide(file.string()));
        EXPECT_EQ(by.Bitmap()->GetWidth(), 40);
        EXPECT_GE(by.ImageParams.DpiX, 2);  // files without a resolution get the default

        TVidurErIO content;
        stream.SetPosition(0);
        content.LoadFromStreamFormat(stream, c.type);
        ASSERT_FALSE(content.AbortFlag) << content.LastError();
        EXPECT_EQ(content.ImageParams.FileType, c.type);
        EXPECT_TRUE(content.ImageParams.FileName.empty());
        // Wireless bitmaps carry no signature to be found by.
        if (c.type != 16) {
            content.LoadFromFileByContent(file.string());
            ASSERT_FALSE(content.AbortFlag) << content.LastError();
            EXPECT_EQ(content.ImageParams.FileType, c.type);
            stream.SetPosition(0);
            content.LoadFromStream(stream);
        }
        ASSERT_FALSE(content.AbortFlag) << content.LastError();
        EXPECT_EQ(content.ImageParams.FileType, c.type);
        EXPECT_TRUE(content.ImageParams.FileName.empty());
        EXPECT_EQ(content.Bitmap()->GetHeight(), 36);

        // A damaged file: the abort flag and a message; the name is kept.
        std::vector<uint8_t> bytes = ReadBytes(file);
        bytes.resize(c.type == 16 ? 40 : bytes.size() / 3);
        const fs::path damaged = folder / (std::string("damaged_") + c.name);
        WriteBytes(damaged, bytes.data(), bytes.size());
        TVidurErIO broken;
        broken.LoadFromFile(damaged.string());
        EXPECT_TRUE(broken.AbortFlag);
        EXPECT_FALSE(broken.LastError().empty());
        EXPECT_EQ(broken.ImageParams.FileType, c.type);
    }
}

TEST(FormatWrappers, PXMSaversAndRawPixels) {
    const fs::path folder = FixtureFolder("wrappers_rules/" + std::to_string(::getpid()));
    IEInitIOUnit();
    // A grey image saved to a stream is left ie24RGB; a 48-bit one stays
    // 48-bit for a file and for a stream.
    TVidurErIO io;
    ASSERT_TRUE(io.Bitmap()->Allocate(4, 4, ie8g));
    io.Bitmap()->Fill(100);
    TMemoryStream stream;
    io.SaveToStreamPXM(stream);
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie24RGB);
    ASSERT_TRUE(io.Bitmap()->Allocate(4, 4, ieRGB48));
    io.Bitmap()->Fill(1000);
    io.SaveToFilePXM((folder / "wide.ppm").string());
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ieRGB48);
    const std::vector<uint8_t> wide = ReadBytes(folder / "wide.ppm");
    EXPECT_EQ(std::string(wide.begin(), wide.begin() + 13), "P6 4 4 65535\n");
    io.SaveToStreamPXM(stream);
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ieRGB48);

    // Raw pixels: an empty name does nothing at all; a stream fills the
    // bitmap as allocated, whatever the parameters say.
    TVidurErIO raw;
    int finishes = 0;
    raw.OnFinishWork = [&](TVidurErIO&) { ++finishes; };
    ASSERT_TRUE(raw.Bitmap()->Allocate(10, 10, ie8g));
    raw.LoadFromFileRawPixels("");
    EXPECT_EQ(finishes, 0);
    raw.ImageParams.Width = 3;
    raw.ImageParams.Height = 200;
    std::vector<uint8_t> bytes(10 * 16);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    TMemoryStream pixels(bytes);
    raw.LoadFromStreamRawPixels(pixels);
    EXPECT_FALSE(raw.AbortFlag) << raw.LastError();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(raw.ImageParams.FileType, 21);
    EXPECT_EQ(raw.Bitmap()->GetWidth(), 10);
    EXPECT_EQ(raw.Bitmap()->GetScanline(9)[0], 90);  // rows of 10 bytes: 8-bit alignment

    // Icons: all sizes zero gives the writer empty lists, which it refuses
    // rather than writing an empty icon.
    TVidurErIO icon;
    Fill(*icon.Bitmap(), 16, 16);
    for (auto& size : icon.ImageParams.IcoSizes) size[0] = size[1] = 0;
    TMemoryStream ico;
    EXPECT_NO_THROW(icon.SaveToStreamICO(ico));
}
