// Writers take their form from the pixels they hold, not from the bits of
// the file the picture was loaded from: a picture read with 5 or 4 bits a
// colour sample (RGB565, RGB555 and ARGB4444 BMPs, 16-bit Targa) or as 4-bit
// indexes beside alpha goes to GIF with a full table and to JPEG 2000 with
// 8-bit components; a picture brought to one bit goes black where it is dark
// and white where it is light whatever its colour count; an indexed BMP of
// more colours than its depth holds takes the quantizer's palette.
// ImageMagick and PIL judge.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_proc.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// The colour table's entries of a GIF's logical screen; 0 without one.
int GifTableEntries(const std::vector<uint8_t>& gif) {
    if (gif.size() < 13 || !(gif[10] & 0x80)) return 0;
    return 2 << (gif[10] & 7);
}

// Bits of the first component of a JPEG 2000 file or codestream.
int J2kPrecision(const std::vector<uint8_t>& b) {
    const std::string bytes(b.begin(), b.end());
    if (const size_t ihdr = bytes.find("ihdr"); ihdr != std::string::npos && ihdr + 14 < b.size())
        return (b[ihdr + 14] & 0x7F) + 1;
    const size_t siz = bytes.find("\xFF\x51");
    return siz != std::string::npos && siz + 40 < b.size() ? (b[siz + 40] & 0x7F) + 1 : 0;
}

// Mean colour difference of two R, G, B, A pictures; 1000 when they differ
// in size.
double MeanColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1000;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) sum += std::abs(a[i + c] - b[i + c]);
    return sum / static_cast<double>(a.size() / 4 * 3);
}

}  // namespace

TEST(WriterFormTools, FiveBitSamplesAndIndexesBesideAlphaKeepEveryColour) {
    REQUIRE_TOOL("convert");
    REQUIRE_PIL();
    const fs::path folder = FixtureFolder("writer_form/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    const std::string base = "convert -size 45x37 gradient:red-blue \\( -size 37x45 gradient:yellow-black -rotate 90 \\) "
                             "-compose plus -composite ";
    for (const char* subtype : {"RGB565", "RGB555", "ARGB4444"})
        RunChecked(base + "-define bmp:subtype=" + subtype + " '" + f + subtype + ".bmp'");
    RunChecked(base + "\\( -size 37x45 gradient:black-white -rotate 90 \\) -alpha off -compose copy_opacity -composite "
                      "-colors 16 -type PaletteAlpha '" + f + "p16a.tif'");
    // A 16-bit Targa of 5-bit samples (bit 15 unused), top row first.
    RunChecked("/usr/bin/python3 -c \"import struct; w, h = 45, 37; "
               "px = b''.join(struct.pack('<H', (x * 31 // 44) << 10 | (y * 31 // 36) << 5 | (x + y) * 31 // 80) "
               "for y in range(h) for x in range(w)); "
               "open('" + f + "t16.tga', 'wb').write(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 16, "
               "0x20) + px)\"");
    for (const char* source : {"RGB565.bmp", "RGB555.bmp", "ARGB4444.bmp", "t16.tga", "p16a.tif"}) {
        for (const bool native : {false, true}) {
            SCOPED_TRACE(std::string(source) + (native ? " natively" : ""));
            TVidurErIO io;
            io.ImageParams.NativePixelFormat = native;
            io.LoadFromFile(f + source);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            const std::vector<uint8_t> loaded = OurRGBA(*io.Bitmap());
            for (const char* ext : {"gif", "jp2", "j2k"}) {
                TVidurErIO out;
                out.Bitmap()->Assign(*io.Bitmap());
                out.ImageParams.Assign(io.ImageParams);
                const std::string saved = f + source + (native ? ".native." : ".") + ext;
                out.SaveToFile(saved);
                ASSERT_FALSE(out.AbortFlag) << out.LastError();
                const std::vector<uint8_t> bytes = ReadBytes(saved);
                if (std::string(ext) == "gif") {
                    // Hundreds of colours: a table of 256 (the 16 colours
                    // with alpha fit a smaller one).
                    if (std::string(source) != "p16a.tif") EXPECT_EQ(GifTableEntries(bytes), 256) << ext;
                    continue;
                }
                EXPECT_EQ(J2kPrecision(bytes), 8) << ext;
                EXPECT_EQ(MaxByteDifference(PilRGBA(saved), loaded), 0) << ext;
            }
        }
    }
}

TEST(WriterFormTools, OneBitWritersTurnDarkPixelsBlackAndLightOnesWhite) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_form_bits/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    // One colour, dark or light; one colour and a pixel of another; a
    // 1-level PGM; and a gradient.
    std::vector<std::string> sources;
    for (const char* colour : {"navy", "black", "gray20", "red", "yellow", "white"}) {
        RunChecked("convert -size 45x37 xc:" + std::string(colour) + " -type TrueColor PNG24:'" + f + colour + ".png'");
        sources.push_back(std::string(colour) + ".png");
    }
    RunChecked("convert -size 45x37 xc:black -fill white -draw 'point 7,5' -type TrueColor PNG24:'" + f +
               "black1.png'");
    RunChecked("convert -size 45x37 xc:yellow -fill black -draw 'point 7,5' -type TrueColor PNG24:'" + f +
               "yellow1.png'");
    std::string pgm = "P5\n45 37\n1\n" + std::string(45 * 37, '\0');
    pgm[pgm.size() - 45 * 37 + 5 * 45 + 7] = 1;
    WriteBytes(f + "maxval1.pgm", pgm.data(), pgm.size());
    RunChecked("convert -size 45x37 gradient:navy-yellow -type TrueColor PNG24:'" + f + "gradient.png'");
    sources.insert(sources.end(), {"black1.png", "yellow1.png", "maxval1.pgm", "gradient.png"});
    struct TWriter {
        const char* name;
        const char* ext;
        int compression;  // TIFF's; -1 for other formats
    };
    const TWriter writers[] = {{"wbmp", "wbmp", -1}, {"pbm", "pbm", -1}, {"mh", "tif", 1},
                               {"g3", "tif", 2},     {"g3-2d", "tif", 3}, {"g4", "tif", 4},
                               {"icon", "ico", -1}};
    for (const std::string& source : sources) {
        TVidurErIO io;
        io.LoadFromFile(f + source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        // Black below the middle grey, white from it.
        std::vector<uint8_t> expected = MagickRGBA(f + source);
        ASSERT_FALSE(expected.empty());
        for (size_t i = 0; i < expected.size(); i += 4) {
            const int grey = (expected[i] * 21 + expected[i + 1] * 71 + expected[i + 2] * 8) / 100;
            expected[i] = expected[i + 1] = expected[i + 2] = grey >= 128 ? 255 : 0;
        }
        for (const TWriter& writer : writers) {
            SCOPED_TRACE(source + " as " + writer.name);
            TVidurErIO out;
            out.Bitmap()->Assign(*io.Bitmap());
            out.ImageParams.Assign(io.ImageParams);
            out.ImageParams.BitsPerSample = 1;
            out.ImageParams.SamplesPerPixel = 1;
            if (writer.compression >= 0) out.ImageParams.TiffCompression = writer.compression;
            if (writer.ext == std::string("ico")) {
                // One icon of one bit, of the picture's size.
                for (auto& size : out.ImageParams.IcoSizes) size[0] = size[1] = 0;
                out.ImageParams.IcoSizes[0][0] = 45, out.ImageParams.IcoSizes[0][1] = 37;
                out.ImageParams.IcoBitCount[0] = 1;
            }
            const std::string saved = f + source + "." + writer.name + "." + writer.ext;
            out.SaveToFile(saved);
            ASSERT_FALSE(out.AbortFlag) << out.LastError();
            const std::vector<uint8_t> got = MagickRGBA(saved);
            // The gradient's pixels by the middle grey, those near it
            // either way (ImageMagick's grey weighs colours a little
            // otherwise).
            if (source == "gradient.png") {
                EXPECT_LT(MeanColourDifference(got, expected), 8);
                continue;
            }
            EXPECT_EQ(MaxByteDifference(got, expected), 0);
        }
    }
}

TEST(WriterFormTools, IndexedBmpOfMoreColoursThanItsDepthTakesTheQuantizersPalette) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_form_bmp/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    // 257 colours, each in a few pixels, and a gradient of many.
    std::string ppm = "P6\n45 37\n255\n";
    for (int32_t i = 0; i < 45 * 37; ++i) {
        const int32_t k = i * 7 % 257;
        ppm += {static_cast<char>(k % 16 * 17), static_cast<char>(k / 16 % 16 * 17), static_cast<char>(40 + k / 256 * 85)};
    }
    WriteBytes(f + "c257.ppm", ppm.data(), ppm.size());
    RunChecked("convert -size 45x37 gradient:red-blue \\( -size 37x45 gradient:yellow-black -rotate 90 \\) -compose plus "
               "-composite -type TrueColor PNG24:'" + f + "gradient.png'");
    for (const char* source : {"c257.ppm", "gradient.png"}) {
        TVidurErIO io;
        io.LoadFromFile(f + source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const std::vector<uint8_t> loaded = OurRGBA(*io.Bitmap());
        for (const int32_t bits : {8, 4}) {
            SCOPED_TRACE(std::string(source) + " at " + std::to_string(bits) + " bits");
            // The same picture as a GIF of as many colours: the palette
            // every other indexed writer makes (dithered there).
            double means[2] = {};
            for (const char* ext : {"bmp", "gif"}) {
                TVidurErIO out;
                out.Bitmap()->Assign(*io.Bitmap());
                out.ImageParams.Assign(io.ImageParams);
                out.ImageParams.BitsPerSample = bits;
                out.ImageParams.SamplesPerPixel = 1;
                const std::string saved = f + source + "." + std::to_string(bits) + "." + ext;
                out.SaveToFile(saved);
                ASSERT_FALSE(out.AbortFlag) << out.LastError();
                means[ext == std::string("gif")] = MeanColourDifference(MagickRGBA(saved), loaded);
            }
            EXPECT_LE(means[0], means[1] + 1) << "BMP " << means[0] << ", GIF " << means[1];
        }
    }
}

namespace {

// Saves a picture with the parameters given in every writer named, each
// from a copy; the files' names, by writer, end in the writer's name.
struct TSaveAs {
    const char* name;
    const char* ext;
    int tiffCompression = -1;
};

const TSaveAs kIndexedWriters[] = {
    {"png", "png"},           {"gif", "gif"},           {"bmp", "bmp"}, {"tif", "tif", 0}, {"tif-lzw", "tif", 5},
    {"tif-deflate", "tif", 9}, {"tif-packbits", "tif", 8}, {"tga", "tga"}, {"pcx", "pcx"},    {"dcx", "dcx"},
};

std::string SaveAs(TVidurErIO& io, const TSaveAs& writer, const std::string& stem,
                   const std::function<void(TIOParamsVals&)>& ask = {}) {
    TVidurErIO out;
    out.Bitmap()->Assign(*io.Bitmap());
    out.ImageParams.Assign(io.ImageParams);
    if (ask) ask(out.ImageParams);
    if (writer.tiffCompression >= 0) out.ImageParams.TiffCompression = writer.tiffCompression;
    const std::string saved = stem + "." + writer.name + "." + writer.ext;
    out.SaveToFile(saved);
    EXPECT_FALSE(out.AbortFlag) << out.LastError();
    return saved;
}

}  // namespace

// A grey picture of as few levels as a 4- or 2-bit form holds keeps them,
// wherever they are: the writers of grey pages took them to a fixed ramp
// (an 8-level maxval-7 picture moved 1,246 of 1,665 pixels, navy's grey 14
// went to 17). As loaded and after ConvertToGray of a 16- and a 4-colour
// picture, each saved with the parameters its load left, and each asked
// for 4 and 2 bits.
TEST(WriterFormTools, GreyLevelsOfAFewBitsKeepTheirLevelsInEveryIndexedWriter) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_form_grey/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    std::string pgm = "P5\n45 37\n7\n";
    for (int32_t i = 0; i < 45 * 37; ++i) pgm += static_cast<char>(i * 5 / 37 % 8);
    WriteBytes(f + "maxval7.pgm", pgm.data(), pgm.size());
    RunChecked("convert -size 45x37 xc:navy -type TrueColor PNG24:'" + f + "navy.png'");
    RunChecked("convert -size 45x37 gradient:red-blue \\( -size 37x45 gradient:yellow-black -rotate 90 \\) "
               "-compose plus -composite -colors 16 -type Palette PNG8:'" + f + "c16.png'");
    RunChecked("convert -size 45x37 gradient:red-blue -colors 4 -type Palette BMP3:'" + f + "c4.bmp'");
    struct TCase {
        const char* source;
        bool toGrey;
        int bits;  // asked for; 0: as the load left them
    };
    const TCase cases[] = {{"maxval7.pgm", false, 0}, {"maxval7.pgm", false, 4}, {"navy.png", true, 4},
                           {"navy.png", true, 2},     {"c16.png", true, 0},      {"c4.bmp", true, 0},
                           {"c4.bmp", true, 2}};
    for (const TCase& c : cases) {
        TVidurErIO io;
        io.LoadFromFile(f + c.source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        if (c.toGrey) {
            TVidurErProc proc;
            proc.SetAttachedIEBitmap(io.Bitmap());
            proc.ConvertToGray();
        }
        const std::vector<uint8_t> held = OurRGBA(*io.Bitmap());
        for (const TSaveAs& writer : kIndexedWriters) {
            SCOPED_TRACE(std::string(c.source) + (c.toGrey ? " turned grey" : "") + " at " + std::to_string(c.bits) +
                         " bits as " + writer.name);
            const std::string saved = SaveAs(io, writer, f + c.source + std::to_string(c.bits), [&](TIOParamsVals& p) {
                if (c.bits) p.BitsPerSample = c.bits, p.SamplesPerPixel = 1;
            });
            EXPECT_EQ(MaxByteDifference(MagickRGBA(saved), held), 0);
        }
    }
}

// After an edit the form follows what the picture holds: a 1-bit picture
// painted red keeps its red in every writer (PNG, GIF, BMP, TIFF, Targa and
// PCX wrote it at one bit, black), a 16-colour picture resampled keeps its
// colours in those that hold them (all but GIF's palette); a caller who asks
// for fewer bits than the picture holds gets them.
TEST(WriterFormTools, AnEditedPictureGoesOutInAFormThatHoldsWhatItHoldsNow) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_form_edit/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    RunChecked("convert -size 45x37 xc:white -fill black -draw 'circle 22,18 22,4' -type Bilevel PNG:'" + f + "bits.png'");
    RunChecked("convert -size 45x37 gradient:red-blue \\( -size 37x45 gradient:yellow-black -rotate 90 \\) "
               "-compose plus -composite -colors 16 -type Palette PNG8:'" + f + "c16.png'");
    // The third: resampled to greys, then painted at the bottom, below
    // more greys than the load's form holds.
    const double red = static_cast<double>(IERGBToColor(TRGB{255, 0, 0}));
    for (const bool native : {false, true}) {
        for (const int edit : {0, 1, 2}) {
            const char* source = edit == 1 ? "c16.png" : "bits.png";
            TVidurErIO io;
            io.ImageParams.NativePixelFormat = native;
            io.LoadFromFile(f + source);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            const bool bits = edit != 1;
            TVidurErProc proc;
            proc.SetAttachedIEBitmap(io.Bitmap());
            if (edit != 0) proc.Resample(60, 50, rfTriangle);
            if (edit != 1) io.Bitmap()->SetPixelFormat(ie24RGB);
            if (edit == 0) io.Bitmap()->FillRect(5, 5, 20, 15, red);
            if (edit == 2) io.Bitmap()->FillRect(40, 45, 50, 49, red);
            const std::vector<uint8_t> held = OurRGBA(*io.Bitmap());
            for (const TSaveAs& writer : kIndexedWriters) {
                SCOPED_TRACE(std::string(native ? "native " : "") + source + " edited " + std::to_string(edit) + " as " +
                             writer.name);
                const std::vector<uint8_t> got =
                    MagickRGBA(SaveAs(io, writer, f + source + std::to_string(edit) + (native ? "n" : "")));
                if (!bits && writer.ext == std::string("gif")) EXPECT_LT(MeanColourDifference(got, held), 4);
                else EXPECT_EQ(MaxByteDifference(got, held), 0);
            }
            // Asked for one bit: black and white. (A 1-bit picture's own
            // depth asked for again is the load's form, unless the caller
            // says otherwise by clearing it.)
            if (bits) io.ImageParams.LoadedBitsPerSample = 0;
            const std::vector<uint8_t> got = MagickRGBA(SaveAs(io, {"asked1", "bmp"}, f + source, [](TIOParamsVals& p) {
                p.BitsPerSample = 1, p.SamplesPerPixel = 1;
            }));
            ASSERT_FALSE(got.empty());
            for (size_t i = 0; i < got.size(); i += 4)
                ASSERT_TRUE(got[i] == got[i + 1] && got[i] == got[i + 2] && (got[i] == 0 || got[i] == 255)) << i;
        }
    }
}

// A 16-bit colour, 16-bit grey and CMYK picture loaded natively, asked for
// its toolkit bitmap (the bitmap, its canvas, a view's bitmap), is the same
// picture at 8 bits, and saved again is of its size (it became 1 x 1 and
// was saved so without an error).
TEST(WriterFormTools, ADeepPictureAskedForItsToolkitBitmapIsThePictureAtEightBits) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_form_toolkit/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    RunChecked("convert -size 45x37 gradient:'#102030'-'#f0e0d0' -depth 16 '" + f + "g16.png'");
    RunChecked("convert -size 45x37 gradient:'#102030'-'#f0e0d0' -colorspace Gray -depth 16 '" + f + "grey16.png'");
    RunChecked("convert -size 45x37 gradient:'#102030'-'#f0e0d0' -colorspace CMYK -depth 8 '" + f + "cmyk.tif'");
    for (const char* source : {"g16.png", "grey16.png", "cmyk.tif"}) {
        for (int road = 0; road < 3; ++road) {
            SCOPED_TRACE(std::string(source) + (road == 0 ? " bitmap" : road == 1 ? " canvas" : " view"));
            TVidurErIO own;
            // The view's picture is a toolkit bitmap from the start.
            auto view = std::make_unique<TVidurErView>(nullptr);
            TVidurErIO viewIO;
            viewIO.SetAttachedVidurEr(view.get());
            TVidurErIO& io = road == 2 ? viewIO : own;
            io.ImageParams.NativePixelFormat = true;
            io.LoadFromFile(f + source);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            TIEBitmap eight;
            eight.Assign(*io.Bitmap());
            eight.SetPixelFormat(eight.GetPixelFormat() == ie16g ? ie8g : ie24RGB);
            const std::vector<uint8_t> expected = OurRGBA(eight);
            if (road != 1) {
                TBitmap* toolkit = road == 0 ? io.Bitmap()->GetTBitmap() : view->GetBitmap();
                ASSERT_NE(toolkit, nullptr);
                EXPECT_EQ(toolkit->Width(), 45);
                EXPECT_EQ(toolkit->Height(), 37);
            } else {
                io.Bitmap()->GetCanvas();
            }
            EXPECT_EQ(OurRGBA(*io.Bitmap()), expected);
            io.SaveToFile(f + source + ".png");
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(MaxByteDifference(MagickRGBA(f + source + ".png"), expected), 0);
        }
    }
}

// What an edit made decides the form, not the colours alone: a 1-bit
// picture given alpha (alpha added, or a transparent picture reduced to
// two colours) keeps every alpha level where the format holds alpha
// (JPEG 2000 lost it, PAM kept one bit of it); a palette picture given
// alpha keeps its colour and alpha pairs in PNG, more than a palette holds
// (it stayed a palette, 58 levels off); a grey picture raised to 48 bits
// and resampled, and a 16-bit grey one raised to 48 bits, keep their 16
// bits (PNG wrote 8 bits, or 16 of 8-bit precision). ImageMagick judges,
// at 16 bits where the picture has them.
TEST(WriterFormTools, AnEditedPicturesAlphaAndSixteenBitsGoOutWhole) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_form_alpha/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    RunChecked("convert -size 45x37 xc:white -fill black -draw 'circle 22,18 22,4' -type Bilevel PNG:'" + f + "bits.png'");
    RunChecked("convert -size 45x37 gradient:red-blue \\( -size 45x37 gradient:black-white -rotate 90 -resize 45x37! \\) "
               "-alpha off -compose copy_opacity -composite PNG32:'" + f + "rgba.png'");
    RunChecked("convert rose: -resize 45x37! +dither -colors 200 PNG8:'" + f + "rose200.png'");
    RunChecked("convert -size 45x37 gradient:'#102030'-'#f0e0d0' -colorspace Gray -depth 8 PNG:'" + f + "grey8.png'");
    RunChecked("convert -size 45x37 gradient:'#102030'-'#f0e0d0' -colorspace Gray -depth 16 PNG:'" + f + "grey16.png'");
    REQUIRE_TOOL("opj_compress");
    REQUIRE_TOOL("opj_decompress");
    RunChecked("convert '" + f + "grey8.png' '" + f + "grey8.pgm'");
    for (const char* ext : {"jp2", "j2k"})
        RunChecked("opj_compress -i '" + f + "grey8.pgm' -o '" + f + "grey8." + ext + "' >/dev/null");
    RunChecked("convert '" + f + "grey8.png' -type Grayscale '" + f + "grey8.tga'");
    auto addAlpha = [](TIEBitmap& b) {
        TIEBitmap& alpha = *b.GetAlphaChannel();
        for (int32_t y = 0; y < b.GetHeight(); ++y)
            for (int32_t x = 0; x < b.GetWidth(); ++x) alpha.GetScanline(y)[x] = static_cast<uint8_t>(x * 255 / 44);
        IEUpdateAlphaFullFlag(alpha);
    };
    struct TCase {
        const char* source;
        const char* edit;
        std::vector<const char*> writers;
    };
    const TCase cases[] = {
        {"bits.png", "alpha", {"jp2", "j2k", "pam", "png", "tif", "tga", "psd"}},
        {"rgba.png", "two colours", {"jp2", "j2k", "pam", "png", "tif", "tga", "psd"}},
        {"rose200.png", "alpha", {"png", "tif", "tga", "pam"}},
        {"grey8.png", "48 bits resampled", {"png", "tif", "pam", "psd", "jp2"}},
        {"grey16.png", "48 bits", {"png", "tif", "pam", "psd", "jp2"}},
        {"grey8.jp2", "alpha", {"jp2", "j2k", "png", "tif", "tga", "psd", "pam"}},
        {"grey8.j2k", "alpha", {"jp2", "j2k"}},
        {"bits.png", "saved, then alpha", {"jp2", "j2k"}},
        {"bits.png", "saved, then painted", {"jp2", "j2k"}},
        {"grey8.tga", "painted", {"tga", "jp2"}},
    };
    for (const bool native : {false, true}) {
        for (const TCase& c : cases) {
            TVidurErIO io;
            io.ImageParams.NativePixelFormat = native;
            io.LoadFromFile(f + c.source);
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            TVidurErProc proc;
            proc.SetAttachedIEBitmap(io.Bitmap());
            std::string edit = c.edit;
            if (edit.starts_with("saved, then ")) {
                io.SaveToFile(f + c.source + (native ? "n" : "") + ".first.jp2");
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                edit = edit.substr(12);
            }
            if (edit == "alpha") addAlpha(*io.Bitmap());
            if (edit == "painted") {
                io.Bitmap()->SetPixelFormat(ie24RGB);
                io.Bitmap()->FillRect(5, 5, 20, 15, static_cast<double>(IERGBToColor(TRGB{255, 0, 0})));
            }
            if (edit == "two colours") proc.ConvertTo(2, false);
            if (edit.starts_with("48 bits")) io.Bitmap()->SetPixelFormat(ieRGB48);
            if (edit == "48 bits resampled") proc.Resample(40, 30, rfTriangle);
            const bool deep = io.Bitmap()->GetPixelFormat() == ieRGB48;
            // Expected at 16 bits a sample: R, G, B, A words.
            std::string expected;
            if (deep) {
                for (int32_t y = 0; y < io.Bitmap()->GetHeight(); ++y)
                    for (int32_t x = 0; x < io.Bitmap()->GetWidth(); ++x) {
                        uint16_t rgb[3];
                        io.Bitmap()->GetPixelRGB48(x, y, rgb);
                        for (const uint16_t v : {rgb[0], rgb[1], rgb[2], uint16_t{65535}})
                            expected += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
                    }
            }
            const std::vector<uint8_t> held = OurRGBA(*io.Bitmap());
            for (const char* ext : c.writers) {
                SCOPED_TRACE(std::string(native ? "native " : "") + c.source + " given " + c.edit + " as " + ext);
                const std::string saved = SaveAs(io, {ext, ext}, f + c.source + (native ? "n" : ""));
                if (!deep) {
                    // ImageMagick takes a PSD's merged picture with alpha
                    // as composed on white: its layer holds the same picture.
                    const TRGBADifference d = CompareRGBA(MagickRGBA(saved, ext == std::string("psd") ? 1 : -1), held);
                    EXPECT_EQ(d.colour, 0);
                    EXPECT_EQ(d.alpha, 0);
                    if (std::string(ext).starts_with("j")) {
                        RunChecked("opj_decompress -i '" + saved + "' -o '" + saved + ".png' >/dev/null");
                        const TRGBADifference o = CompareRGBA(MagickRGBA(saved + ".png"), held);
                        EXPECT_EQ(o.colour, 0) << "opj_decompress";
                        EXPECT_EQ(o.alpha, 0) << "opj_decompress";
                    }
                    continue;
                }
                const std::string got = RunCommand("convert '" + saved + "[0]' -depth 16 -endian LSB rgba:- 2>/dev/null");
                EXPECT_EQ(got.size(), expected.size());
                if (got.size() != expected.size()) continue;
                int worst = 0;
                for (size_t i = 0; i + 1 < got.size(); i += 2) {
                    auto word = [](const std::string& s, size_t at) { return uint8_t(s[at]) | uint8_t(s[at + 1]) << 8; };
                    worst = std::max(worst, std::abs(word(got, i) - word(expected, i)));
                }
                EXPECT_EQ(worst, 0) << "of 65535";
            }
        }
    }
}

// A grey JPEG painted in colour and saved as JPEG with the parameters its
// load left keeps the colour (red went out as grey 76, baseline and
// progressive, on both load paths); a colour JPEG whose caller asks for
// grey still gets grey. ImageMagick judges.
TEST(WriterFormTools, AGreyJpegPaintedInColourGoesOutInColour) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_form_jpeg/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    RunChecked("convert -size 64x48 gradient:black-white -colorspace Gray -type Grayscale '" + f + "grey.jpg'");
    RunChecked("convert -size 64x48 gradient:red-blue '" + f + "colour.jpg'");
    const double red = static_cast<double>(IERGBToColor(TRGB{.b = 0, .g = 0, .r = 255}));
    for (const bool native : {false, true})
        for (const bool progressive : {false, true}) {
            SCOPED_TRACE(std::string(native ? "native, " : "") + (progressive ? "progressive" : "baseline"));
            TVidurErIO io;
            io.ImageParams.NativePixelFormat = native;
            io.LoadFromFile(f + "grey.jpg");
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            io.Bitmap()->SetPixelFormat(ie24RGB);
            io.Bitmap()->FillRect(16, 12, 47, 35, red);
            const std::vector<uint8_t> held = OurRGBA(*io.Bitmap());
            const std::string stem = f + (native ? "n" : "d") + (progressive ? "p" : "b");
            const std::vector<uint8_t> got = MagickRGBA(SaveAs(io, {"painted", "jpg"}, stem, [&](TIOParamsVals& p) {
                p.JpegProgressive = progressive;
            }));
            ASSERT_EQ(got.size(), held.size());
            // The middle of the red square, away from the coder's ringing.
            const size_t middle = (size_t(24) * 64 + 32) * 4;
            EXPECT_GE(got[middle], 230);
            EXPECT_LE(got[middle + 1], 25);
            EXPECT_LE(got[middle + 2], 25);
            EXPECT_LT(MeanColourDifference(got, held), 3);
        }
    // Asked for grey of a colour file: grey.
    TVidurErIO io;
    io.LoadFromFile(f + "colour.jpg");
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const std::vector<uint8_t> got =
        MagickRGBA(SaveAs(io, {"asked-grey", "jpg"}, f + "colour", [](TIOParamsVals& p) { p.JpegColorSpace = 1; }));
    ASSERT_FALSE(got.empty());
    int spread = 0;
    for (size_t i = 0; i < got.size(); i += 4)
        spread = std::max({spread, std::abs(got[i] - got[i + 1]), std::abs(got[i + 1] - got[i + 2])});
    EXPECT_LE(spread, 1);
}

// An opaque picture with an alpha channel is written as the same picture
// without one by every writer of a palette or of one bit: a GIF kept an
// entry for transparency no pixel used (4 colours at 2 bits lost one, 828
// of 1,665 pixels up to 66 off), a 1-bit PNG was two quantized colours in
// place of black and white by lightness. ImageMagick judges each file
// against the file of the same picture without alpha.
TEST(WriterFormTools, AnOpaqueAlphaChannelChangesNoWritersPicture) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_form_opaque/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    const std::string base = "convert -size 45x37 gradient:red-blue \\( -size 37x45 gradient:yellow-black -rotate 90 \\) "
                             "-compose plus -composite ";
    for (const int colours : {4, 16, 256}) {
        const std::string name = "c" + std::to_string(colours);
        RunChecked(base + "+dither -colors " + std::to_string(colours) + " -alpha on -type TrueColorAlpha PNG32:'" + f +
                   name + "a.png'");
        RunChecked("convert '" + f + name + "a.png' -alpha off -type TrueColor PNG24:'" + f + name + ".png'");
    }
    const TSaveAs writers[] = {{"png", "png"}, {"gif", "gif"}, {"bmp", "bmp"}, {"tif", "tif", 0}, {"tga", "tga"},
                               {"pcx", "pcx"}, {"ico", "ico"}, {"pnm", "pnm"}, {"wbmp", "wbmp"}};
    for (const bool native : {false, true})
        for (const int colours : {4, 16, 256})
            for (const int bits : {1, 2, 4, 8}) {
                const std::string name = "c" + std::to_string(colours);
                TVidurErIO with, without;
                with.ImageParams.NativePixelFormat = without.ImageParams.NativePixelFormat = native;
                with.LoadFromFile(f + name + "a.png");
                without.LoadFromFile(f + name + ".png");
                ASSERT_FALSE(with.AbortFlag) << with.LastError();
                ASSERT_FALSE(without.AbortFlag) << without.LastError();
                ASSERT_TRUE(with.Bitmap()->GetHasAlphaChannel());
                auto ask = [bits](TIOParamsVals& p) {
                    p.BitsPerSample = bits, p.SamplesPerPixel = 1;
                    p.LoadedBitsPerSample = p.LoadedSamplesPerPixel = 0;
                    for (auto& size : p.IcoSizes) size[0] = size[1] = 0;
                    p.IcoSizes[0][0] = 45, p.IcoSizes[0][1] = 37, p.IcoBitCount[0] = bits;
                };
                for (const TSaveAs& writer : writers) {
                    const std::string ext = writer.ext;
                    // What each format offers: icons of 1, 4 and 8 bits,
                    // WBMP of one, PNM of one or a colour.
                    if ((ext == "ico" && bits == 2) || (ext == "wbmp" && bits != 1) || (ext == "pnm" && bits != 1))
                        continue;
                    SCOPED_TRACE(std::string(native ? "native " : "") + name + " at " + std::to_string(bits) +
                                 " bits as " + writer.name);
                    const std::string stem = f + name + "-" + std::to_string(bits) + (native ? "n" : "d");
                    const std::vector<uint8_t> got = MagickRGBA(SaveAs(with, writer, stem + "a", ask));
                    const std::vector<uint8_t> expected = MagickRGBA(SaveAs(without, writer, stem, ask));
                    EXPECT_EQ(MaxByteDifference(got, expected), 0);
                    // Where the entries hold every colour, every pixel is kept
                    // (ImageMagick 6 takes Targa rows bottom up as top down).
                    if (bits > 1 && colours <= (1 << bits) && ext != "pnm" && ext != "tga")
                        EXPECT_EQ(MaxByteDifference(got, OurRGBA(*without.Bitmap())), 0);
                }
            }
}
