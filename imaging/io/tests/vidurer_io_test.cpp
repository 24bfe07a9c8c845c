// The input/output component: loading by file name against ImageMagick's
// files and decodes, saving by extension judged by identify, the failure
// channel (AbortFlag, one finish notification, no exception), source-text
// export decoded back by base64 and python3, stream headers, DPI
// equalization and loading into a view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/ie_proc.h"  // both headers meet in the application
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/file_formats_scope.h"
#include "pictures/color_reduction.h"
#include "platform/codepage.h"
#include "platform/ui/extctrls.h"

using namespace imaging_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Counts the finish notifications and progress reports of a component.
struct TWatch {
    int finishes = 0;
    std::vector<int> reports;
    explicit TWatch(TVidurErIO& io) {
        io.OnFinishWork = [this](TVidurErIO&) { ++finishes; };
        io.OnProgress = [this](void*, int percent) { reports.push_back(percent); };
    }
};

// R, G, B of every pixel, top row first.
Bytes OurRGB(TIEBitmap& bitmap) {
    Bytes out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            TRGB c = bitmap.GetPixelRGB(x, y);
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    return out;
}

Bytes MagickRGB(const fs::path& file) {
    std::string out = RunCommand("convert '" + file.string() + "' -depth 8 rgb:-");
    return Bytes(out.begin(), out.end());
}

int MaxDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

std::string Identify(const fs::path& file, const std::string& format) {
    return RunCommand("identify -units PixelsPerInch -format '" + format + "' '" + file.string() + "'");
}

// A small picture with colour in both directions, made by ImageMagick in
// the format its name or the prefix ("BMP3:") says.
void MakePicture(const fs::path& file, const std::string& density = "72x96", int width = 37, int height = 23,
                 const std::string& prefix = "") {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string command = "convert -size " + size + " gradient:red-blue \\( -size " + size +
                                " gradient:black-yellow -rotate 90 -resize " + size +
                                "! \\) -compose plus -composite -depth 8 -units PixelsPerInch -density " + density + " " +
                                prefix + "'" + file.string() + "' 2>&1";
    int status = 0;
    std::string output = RunCommand(command, &status);
    ASSERT_EQ(status, 0) << output;
}

// A 24-bit picture of the component's own, every pixel different.
void FillPattern(TIEBitmap& bitmap, int32_t width, int32_t height) {
    bitmap.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.SetPixelTRGB(x, y, TRGB{static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 11),
                                           static_cast<uint8_t>(x * y)});
}

}  // namespace

TEST(VidurerIOTools, LoadByFileNameEqualsImageMagick) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("vidurer_io_load");
    // ImageMagick names the format before the colon; the file keeps the
    // extension under test.
    const struct {
        const char* magick;
        const char* name;
        int32_t fileType;
    } cases[] = {
        {"BMP3", "a.bmp", 5}, {"BMP3", "b.dib", 5},  {"BMP3", "c.rle", 5},  {"BMP3", "D.BMP", 5},
        {"JPEG", "e.jpg", 3}, {"JPEG", "f.jpeg", 3}, {"JPEG", "g.jpe", 3},  {"JPEG", "h.jif", 3},
        {"JPEG", "I.JPG", 3}, {"PNG", "j.png", 8},   {"PNG", "K.PNG", 8},   {"BMP", "l.Bmp", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / c.name;
        MakePicture(file, "72x96", 37, 23, std::string(c.magick) + ":");
        TVidurErIO io;
        // ImageMagick decodes with the accurate integer transform.
        io.ImageParams.JpegDCTMethod = 0;
        TWatch watch(io);
        EXPECT_NO_THROW(io.LoadFromFile(file.string()));
        EXPECT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(watch.finishes, 1);
        ASSERT_FALSE(watch.reports.empty());
        EXPECT_EQ(watch.reports.back(), 100);
        EXPECT_EQ(io.ImageParams.FileType, c.fileType);
        std::istringstream facts(Identify(file, "%w %h %x %y"));
        int width = 0, height = 0;
        double dpiX = 0, dpiY = 0;
        facts >> width >> height >> dpiX >> dpiY;
        EXPECT_EQ(io.Bitmap()->GetWidth(), width);
        EXPECT_EQ(io.Bitmap()->GetHeight(), height);
        EXPECT_EQ(io.ImageParams.DpiX, std::lround(dpiX));
        EXPECT_EQ(io.ImageParams.DpiY, std::lround(dpiY));
        EXPECT_LE(MaxDifference(OurRGB(*io.Bitmap()), MagickRGB(file)), c.fileType == 3 ? 1 : 0);
    }
}

TEST(VidurerIOTools, LoadFailuresSetAbortFlagAndFinishOnce) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("vidurer_io_fail");
    std::vector<std::string> names;
    for (const char* ext : {"png", "jpg", "bmp"}) {
        const fs::path whole = folder / (std::string("whole.") + ext);
        MakePicture(whole, "72x72", 64, 64);
        Bytes bytes = ReadBytes(whole);
        bytes.resize(bytes.size() / 2);
        const fs::path cut = folder / (std::string("cut.") + ext);
        WriteBytes(cut, bytes.data(), bytes.size());
        names.push_back(cut.string());
    }
    WriteBytes(folder / "picture.xyz", "abc", 3);
    // Headers of 10 x 10 pictures of 24 bits with no pixels after them.
    Bytes bmp = {'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 1, 0, 24, 0};
    bmp.resize(54, 0);
    WriteBytes(folder / "header.bmp", bmp.data(), bmp.size());
    const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 24, 0x20};
    WriteBytes(folder / "header.tga", tga.data(), tga.size());
    Bytes pcx = {10, 5, 1, 8, 0, 0, 0, 0, 9, 0, 9, 0};
    pcx.resize(128, 0);
    pcx[65] = 3;
    pcx[66] = 10;
    WriteBytes(folder / "header.pcx", pcx.data(), pcx.size());
    const std::string readable = (folder / "whole.png").string();
    fs::copy_file(readable, folder / "picture.tif");
    names.insert(names.end(), {(folder / "picture.xyz").string(), (folder / "missing.png").string(),
                               (folder / "missing.bmp").string(), (folder / "noextension").string(),
                               (folder / "picture.tif").string(), (folder / "picture.ps").string(),
                               "https://example.invalid/picture.png", "", (folder / "header.bmp").string(),
                               (folder / "header.tga").string(), (folder / "header.pcx").string()});
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TVidurErIO io;
        // A success before must not hide the failure, and the failure
        // leaves the picture it had.
        io.LoadFromFile(readable);
        ASSERT_FALSE(io.AbortFlag);
        const Bytes held = OurRGB(*io.Bitmap());
        TWatch watch(io);
        EXPECT_NO_THROW(io.LoadFromFile(name));
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_EQ(watch.finishes, 1);
        EXPECT_FALSE(io.LastError().empty());
        EXPECT_EQ(io.Bitmap()->GetWidth(), 64);
        EXPECT_TRUE(OurRGB(*io.Bitmap()) == held);
    }
    TVidurErIO io;
    io.LoadFromFile((folder / "picture.tif").string());
    EXPECT_EQ(io.LastError(), "The TIFF Bitmap data is damaged or incomplete: the data does not start with a TIFF header");
    io.LoadFromFile((folder / "picture.ps").string());
    EXPECT_EQ(io.LastError(), "PostScript Level 2 files cannot be read");
    // Nothing was loaded: an empty picture makes no GIF.
    io.SaveToFile((folder / "picture.gif").string());
    EXPECT_EQ(io.LastError(), "The picture is empty (0 x 0 pixels): nothing can be saved as CompuServe Bitmap");
    io.SaveToFile((folder / "picture.dcm").string());
    EXPECT_EQ(io.LastError(), "DICOM Bitmap files cannot be written");
}

namespace {

// Everything of the component a load may change, in words: the picture
// (size, format, pixels, alpha) and the parameters that describe it.
std::string StateOf(TVidurErIO& io) {
    TIEBitmap& b = *io.Bitmap();
    std::ostringstream s;
    const Bytes rgb = OurRGB(b);
    s << b.GetWidth() << "x" << b.GetHeight() << " format " << b.GetPixelFormat() << " pixels "
      << std::hash<std::string>{}(std::string(rgb.begin(), rgb.end())) << " alpha " << b.GetHasAlphaChannel();
    if (b.GetHasAlphaChannel()) {
        std::string alpha;
        for (int32_t y = 0; y < b.GetHeight(); ++y)
            for (int32_t x = 0; x < b.GetWidth(); ++x) alpha.push_back(static_cast<char>(b.GetAlpha(x, y)));
        s << " " << std::hash<std::string>{}(alpha) << " opaque " << b.FullOpacity();
    }
    const TIOParamsVals& p = io.ImageParams;
    s << "\nparams " << p.Width << "x" << p.Height << " bits " << p.BitsPerSample << "x" << p.SamplesPerPixel
      << " dpi " << p.DpiX << "," << p.DpiY << " type " << p.FileType << " name " << WideToUtf8(p.FileName)
      << " counts " << p.ImageCount << "," << p.TiffImageCount << "," << p.GifImageCount << "," << p.MediaFileFrameCount
      << " index " << p.ImageIndex << "," << p.TiffImageIndex << " colours " << p.ColorMapCount() << " texts "
      << p.PngTextKeys.size() << " comments " << p.GifComments.size() << "," << p.PxmComments.size() << " markers "
      << p.JpegMarkerList.GetCount() << " dicom " << p.DicomTags.Count() << " exif " << p.ExifHasData << " xmp "
      << p.XmpInfo.size() << " tiff " << p.TiffImageDescription << " background " << int(p.PngBackground.r)
      << " profile " << (p.InputICCProfile() != nullptr);
    return s.str();
}

}  // namespace

// A failed load leaves everything the component held: its picture with
// the alpha channel, and the parameters with the counts and metadata. Every
// reader is given a file cut after its header, one cut halfway and eight
// bytes of garbage (readers of forms made nowhere here only the garbage),
// after a colour PNG with alpha, texts and a resolution
// and after the second page of a three-page TIFF.
TEST(VidurerIOTools, AFailedLoadPutsBackTheWholeState) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("img2dcm");
    const fs::path folder = FixtureFolder("vidurer_io_put_back");
    auto run = [](const std::string& command) {
        int status = 0;
        const std::string output = RunCommand(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command << "\n" << output;
    };
    const fs::path rose = folder / "rose.png", pages = folder / "pages.tif";
    run("convert -size 40x30 gradient:red-blue \\( -size 40x30 gradient:white-black \\) -alpha off -compose "
        "copy_opacity -composite -units PixelsPerInch -density 150 -set comment 'a rose' PNG32:" + ShellQuoted(rose));
    run("convert -size 20x10 xc:red xc:lime xc:blue -set comment 'three pages' " + ShellQuoted(pages));
    // A good file of each format, made by the component from the picture or
    // by dcmtk, and how many bytes its header takes.
    const fs::path jpeg = folder / "whole.jpg";
    run("convert -size 40x30 gradient:red-blue " + ShellQuoted(jpeg));
    run("img2dcm " + ShellQuoted(jpeg) + " " + ShellQuoted(folder / "whole.dcm"));
    const struct {
        const char* extension;
        int header;
    } formats[] = {{"bmp", 54},  {"gif", 13},  {"jpg", 20},  {"png", 33},  {"tif", 8},    {"pcx", 128},
                   {"dcx", 12},  {"tga", 18},  {"psd", 26},  {"ppm", 13},  {"pam", 60},   {"jp2", 60},
                   {"j2k", 60},  {"ico", 22},  {"wbmp", 4},  {"dcm", 340}};
    {
        TVidurErIO maker;
        maker.LoadFromFile(rose.string());
        ASSERT_FALSE(maker.AbortFlag) << maker.LastError();
        // This picture's run-length pixels end before half its Targa file
        // (the extension area follows them): raw pixels, for the half to
        // cut into them.
        maker.ImageParams.TgaCompressed = false;
        for (const auto& f : formats) {
            const fs::path whole = folder / (std::string("whole.") + f.extension);
            if (!fs::exists(whole)) maker.SaveToFile(whole.string());
            ASSERT_FALSE(maker.AbortFlag) << f.extension << ": " << maker.LastError();
        }
    }
    std::vector<fs::path> bad;
    for (const auto& f : formats) {
        const Bytes whole = ReadBytes(folder / (std::string("whole.") + f.extension));
        ASSERT_GT(whole.size(), static_cast<size_t>(f.header) * 2) << f.extension;
        const Bytes header(whole.begin(), whole.begin() + f.header), half(whole.begin(), whole.begin() + whole.size() / 2);
        const Bytes garbage = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE};
        for (const auto& [name, bytes] : {std::pair{"header", header}, {"half", half}, {"garbage", garbage}}) {
            bad.push_back(folder / (std::string(name) + "." + f.extension));
            WriteBytes(bad.back(), bytes.data(), bytes.size());
        }
    }
    // Readers of forms no tool here writes small: garbage only.
    for (const char* extension : {"cur", "cr2", "wmf", "emf", "avi"}) {
        const Bytes garbage = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE};
        bad.push_back(folder / (std::string("garbage.") + extension));
        WriteBytes(bad.back(), garbage.data(), garbage.size());
    }
    for (const auto& [start, index] : {std::pair{rose, 0}, {pages, 1}}) {
        for (const fs::path& file : bad) {
            SCOPED_TRACE(start.filename().string() + ", then " + file.filename().string());
            TVidurErIO io;
            io.ImageParams.SetImageIndex(index);
            io.LoadFromFile(start.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            ASSERT_EQ(io.Bitmap()->GetHasAlphaChannel(), index == 0);
            const std::string before = StateOf(io);
            io.LoadFromFile(file.string());
            EXPECT_TRUE(io.AbortFlag);
            EXPECT_EQ(StateOf(io), before);
        }
    }
}

TEST(VidurerIOTools, LoadByContentIgnoresAWrongExtension) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("vidurer_io_content");
    MakePicture(folder / "real.png");
    fs::copy_file(folder / "real.png", folder / "named.jpg");
    TVidurErIO io;
    io.LoadFromFile((folder / "named.jpg").string());
    EXPECT_TRUE(io.AbortFlag);
    io.LoadFromFileByContent((folder / "named.jpg").string());
    EXPECT_FALSE(io.AbortFlag);
    EXPECT_EQ(io.ImageParams.FileType, 8);
    EXPECT_EQ(OurRGB(*io.Bitmap()), MagickRGB(folder / "real.png"));
}

TEST(VidurerIOTools, SaveByExtensionGivesTheFormat) {
    REQUIRE_TOOL("identify");
    const fs::path folder = FixtureFolder("vidurer_io_save");
    const std::map<std::string, std::string> writable = {
        {"a.bmp", "BMP"}, {"b.dib", "BMP"},   {"c.rle", "BMP"},  {"d.jpg", "JPEG"}, {"e.jpeg", "JPEG"},
        {"f.jpe", "JPEG"}, {"g.jif", "JPEG"}, {"h.png", "PNG"},  {"I.PNG", "PNG"},  {"J.JPG", "JPEG"},
        {"k.tif", "TIFF"}, {"l.TIFF", "TIFF"}, {"m.gif", "GIF"},   {"n.jp2", "JP2"},  {"o.j2k", "J2K"},
        {"p.ppm", "PPM"},  {"q.PGM", "PGM"},  {"r.pbm", "PBM"},
    };
    for (const auto& [name, format] : writable) {
        SCOPED_TRACE(name);
        TVidurErIO io;
        FillPattern(*io.Bitmap(), 29, 17);
        TWatch watch(io);
        io.SaveToFile((folder / name).string());
        EXPECT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(watch.finishes, 1);
        // identify reads BMP as BMP3 for version-3 headers.
        std::string facts = Identify(folder / name, "%m %w %h");
        EXPECT_TRUE(facts == format + " 29 17" || facts == format + "3 29 17") << facts;
    }
    for (const char* name : {"c.dcm", "d.xif", "e.iev", "f.xyz", "g.nef", "noextension"}) {
        SCOPED_TRACE(name);
        TVidurErIO io;
        FillPattern(*io.Bitmap(), 5, 5);
        TWatch watch(io);
        EXPECT_NO_THROW(io.SaveToFile((folder / name).string()));
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_EQ(watch.finishes, 0);
        EXPECT_FALSE(io.LastError().empty());
        EXPECT_FALSE(fs::exists(folder / name));
    }
}

// A .pnm or .ppm file is a bitmap, graymap or pixmap as the picture needs,
// and a .pgm or .pbm file the graymap or bitmap its name says, whatever
// the parameters of the file the picture was loaded from, or of a save
// before, say. Where the kind holds the picture, ImageMagick reads it back
// exactly.
TEST(VidurerIOTools, PnmIsSavedAsTheKindThePictureNeeds) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("vidurer_io_pnm");
    const std::string f = folder.string() + "/";
    RunChecked("convert -size 40x30 xc:white -fill black -draw 'circle 20,15 20,4' -monochrome '" + f + "bits.png'");
    RunChecked("convert -size 40x30 gradient:black-white -colorspace Gray -depth 8 '" + f + "grey.png'");
    RunChecked("convert -size 40x30 gradient:red-blue -colors 50 'PNG8:" + f + "colour.png'");
    RunChecked("convert -size 40x30 gradient:red-blue -depth 8 '" + f + "colour.tif'");
    const struct {
        const char* source;
        const char* magic;  // of the kind the picture needs
    } sources[] = {{"bits.png", "P4"}, {"grey.png", "P5"}, {"colour.png", "P6"}, {"colour.tif", "P6"}};
    // The parameters a save finds: the load's, those of a bitmap, of a
    // graymap and of a pixmap saved before.
    const std::pair<int, int> parameters[] = {{0, 0}, {1, 1}, {8, 1}, {8, 3}};
    for (const auto& source : sources)
        for (const char* ext : {".pnm", ".ppm", ".pgm", ".pbm"})
            for (const auto& [bits, samples] : parameters) {
                const std::string label = std::string(source.source) + ext + " after " + std::to_string(bits) + "x" +
                                          std::to_string(samples);
                SCOPED_TRACE(label);
                TVidurErIO io;
                io.LoadFromFile(f + source.source);
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                if (bits) io.ImageParams.BitsPerSample = bits, io.ImageParams.SamplesPerPixel = samples;
                const fs::path saved = f + label + ext;
                io.SaveToFile(saved.string());
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                const Bytes bytes = ReadBytes(saved);
                ASSERT_GE(bytes.size(), 2u);
                const std::string magic(bytes.begin(), bytes.begin() + 2);
                const std::string wanted = ext == std::string(".pgm") ? "P5" : ext == std::string(".pbm") ? "P4" : source.magic;
                EXPECT_EQ(magic, wanted);
                // Each kind holds the pictures of the kinds below it.
                if (std::string(source.magic) <= wanted) EXPECT_EQ(MaxDifference(MagickRGB(saved), MagickRGB(f + source.source)), 0);
            }
}

TEST(VidurerIO, SaveConvertsForJPEGOnlyAndKeepsTheOldFileOnFailure) {
    const fs::path folder = FixtureFolder("vidurer_io_rules");
    TVidurErIO io;
    io.Bitmap()->Allocate(8, 8, ieRGB48);
    io.Bitmap()->Fill(0);
    io.SaveToFile((folder / "wide.png").string());
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ieRGB48);
    io.SaveToFile((folder / "wide.jpg").string());
    EXPECT_FALSE(io.AbortFlag);
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(io.ImageParams.FileType, 3);
    // A writer that stops half way leaves the previous file as it was.
    const Bytes before = ReadBytes(folder / "wide.jpg");
    io.OnProgress = [&io](void*, int percent) {
        if (percent > 0 && percent < 100) io.AbortFlag = true;
    };
    FillPattern(*io.Bitmap(), 50, 50);
    io.SaveToFile((folder / "wide.jpg").string());
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.LastError(), "Cancelled");
    EXPECT_EQ(ReadBytes(folder / "wide.jpg"), before);
}

// A writer that refuses the picture (a document wider than its format
// holds) fails the save as every failed save does: the flag and the reason
// set, one finish notification, nothing thrown, no file left.
TEST(VidurerIO, RefusedSaveSetsTheFlagAndTheReason) {
    const fs::path folder = FixtureFolder("vidurer_io_refused");
    TVidurErIO io;
    ASSERT_TRUE(io.Bitmap()->Allocate(30001, 1, ie24RGB));
    io.Bitmap()->Fill(0);
    TWatch watch(io);
    const fs::path file = folder / "wide.psd";
    EXPECT_NO_THROW(io.SaveToFile(file.string()));
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_NE(io.LastError().find("at most 30000 x 30000 pixels"), std::string::npos) << io.LastError();
    EXPECT_EQ(watch.finishes, 1);
    EXPECT_FALSE(fs::exists(file));
}

TEST(VidurerIO, StreamsBuffersAndHeaders) {
    // Pictures of different sizes back to back, each behind its header.
    TVidurErIO writer;
    writer.StreamHeaders = true;
    TMemoryStream stream;
    const uint8_t lead[5] = {1, 2, 3, 4, 5};
    stream.WriteBuffer(lead, sizeof lead);
    for (int32_t i = 1; i <= 3; ++i) {
        FillPattern(*writer.Bitmap(), 10 * i, 7 * i);
        writer.SaveToStream(stream, 3);
        ASSERT_FALSE(writer.AbortFlag);
    }
    // The header: magic, four zero bytes, the length of what follows.
    const Bytes& bytes = stream.Bytes();
    ASSERT_EQ(std::string(bytes.begin() + 5, bytes.begin() + 9), "JFIF");
    EXPECT_EQ(bytes[9] | bytes[10] | bytes[11] | bytes[12], 0);
    const uint32_t length = bytes[13] | bytes[14] << 8 | bytes[15] << 16 | uint32_t{bytes[16]} << 24;
    EXPECT_EQ(bytes[17], 0xFF);
    EXPECT_EQ(bytes[17 + length - 2], 0xFF);
    EXPECT_EQ(bytes[17 + length - 1], 0xD9);

    TVidurErIO reader;  // headers are taken whatever StreamHeaders says
    stream.SetPosition(5);
    for (int32_t i = 1; i <= 3; ++i) {
        TWatch watch(reader);
        reader.LoadFromStream(stream);
        EXPECT_FALSE(reader.AbortFlag);
        EXPECT_EQ(watch.finishes, 1);
        EXPECT_EQ(reader.Bitmap()->GetWidth(), 10 * i);
        EXPECT_EQ(reader.Bitmap()->GetHeight(), 7 * i);
        EXPECT_TRUE(reader.ImageParams.FileName.empty());
    }
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());

    // Bytes nothing recognises change nothing, not even the flag.
    const uint8_t junk[64] = {9, 9, 9};
    TMemoryStream noise(Bytes(junk, junk + sizeof junk));
    reader.AbortFlag = true;
    TWatch watch(reader);
    reader.LoadFromStream(noise);
    EXPECT_TRUE(reader.AbortFlag);
    EXPECT_EQ(noise.GetPosition(), 0);
    EXPECT_EQ(watch.finishes, 0);
    EXPECT_EQ(reader.Bitmap()->GetWidth(), 30);

    // A PNG and a BMP from memory, by content and by type.
    TVidurErIO source;
    FillPattern(*source.Bitmap(), 13, 9);
    for (int32_t type : {8, 5}) {
        TMemoryStream encoded;
        source.SaveToStream(encoded, type);
        TVidurErIO loaded;
        loaded.LoadFromBuffer(encoded.Memory(), encoded.GetSize(), 0);
        EXPECT_FALSE(loaded.AbortFlag);
        EXPECT_EQ(loaded.ImageParams.FileType, type);
        EXPECT_EQ(OurRGB(*loaded.Bitmap()), OurRGB(*source.Bitmap()));
        loaded.LoadFromBuffer(encoded.Memory(), encoded.GetSize(), type == 8 ? 5 : 8);
        EXPECT_TRUE(loaded.AbortFlag);
    }
}

TEST(VidurerIOTools, SourceTextDecodesToTheSavedStream) {
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("base64");
    const fs::path folder = FixtureFolder("vidurer_io_source");
    TVidurErIO io;
    FillPattern(*io.Bitmap(), 21, 13);
    TMemoryStream expected;
    io.SaveToStream(expected, 8);
    ASSERT_GT(expected.GetSize(), 100);
    const fs::path script = folder / "decode.py";
    const std::string python =
        "import re, sys\n"
        "text = open(sys.argv[1]).read()\n"
        "lines = text.split('\\n')\n"
        "if sys.argv[2] == '0':\n"
        "    assert lines[0] == 'const'\n"
        "    size = int(re.fullmatch(r'  (\\S+)_Size = (\\d+);', lines[1]).group(2))\n"
        "    assert re.fullmatch(r'  \\S+ : array \\[0\\.\\.\\S+_Size-1\\] of byte = \\(', lines[2])\n"
        "    body = lines[3:]\n"
        "    assert all(l.startswith('    ') and len(l) == 76 for l in body[:-3])\n"
        "    assert body[-2].endswith(');')\n"
        "    items = re.findall(r'\\$([0-9A-F]{2})', ''.join(body))\n"
        "else:\n"
        "    size = int(re.fullmatch(r'\\\\\\\\ Size=(\\d+)', lines[0]).group(1))\n"
        "    body = lines[1:]\n"
        "    assert all(len(l) == 75 for l in body[:-3])\n"
        "    items = re.findall(r'0x([0-9A-F]{2})', ''.join(body))\n"
        "assert len(items) == size\n"
        "sys.stdout.buffer.write(bytes(int(i, 16) for i in items))\n";
    WriteBytes(script, python.data(), python.size());
    for (uint8_t style : {0, 1, 2}) {
        SCOPED_TRACE(style);
        const fs::path text = folder / ("logo" + std::to_string(style) + ".pas");
        io.SaveToPascalSource(text.string(), 8, style);
        EXPECT_FALSE(io.AbortFlag);
        const std::string command = style == 2 ? "base64 -d '" + text.string() + "'"
                                               : "python3 '" + script.string() + "' '" + text.string() + "' " +
                                                     std::to_string(style);
        int status = 0;
        const std::string decoded = RunCommand(command, &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Bytes(decoded.begin(), decoded.end()), expected.Bytes());
    }
    // The identifier is the file's own name, wherever the folder is.
    const std::string text = [&] {
        Bytes b = ReadBytes(folder / "logo0.pas");
        return std::string(b.begin(), b.end());
    }();
    EXPECT_NE(text.find("  logo0_pas_Size = " + std::to_string(expected.GetSize()) + ";\n"), std::string::npos);
}

TEST(VidurerIOTools, SourceIdentifierIsAValidIdentifierWhateverTheFolder) {
    const struct {
        const char* file;
        const char* identifier;
    } cases[] = {
        {"logo.pas", "logo_pas"},
        {"/tmp/tmp.Ab3/p/logo.pas", "logo_pas"},
        {"C:\\Work.1\\logo.pas", "logo_pas"},
        {"C:logo.pas", "logo_pas"},
        {"my logo-2.inc.pas", "my_logo_2_inc_pas"},
        {"2logo.pas", "_2logo_pas"},
        {"/tmp/.pas", "_pas"},
        {"", "_"},
    };
    for (const auto& c : cases) EXPECT_EQ(SourceIdentifier(c.file), c.identifier) << c.file;
}

TEST(VidurerIO, CharacterPicture) {
    const fs::path folder = FixtureFolder("vidurer_io_ascii");
    TVidurErIO io;
    io.Bitmap()->Allocate(4, 3, ie24RGB);
    io.Bitmap()->Fill(0);
    io.Bitmap()->SetPixelTRGB(1, 1, TRGB{255, 255, 255});  // lightest: past the ramp's end
    io.Bitmap()->SetPixelTRGB(2, 1, TRGB{127, 127, 127});  // 127 / 255 * 9 = 4.48: "+"
    io.SaveToPascalSource((folder / "art.txt").string(), 0, 3);
    const Bytes text = ReadBytes(folder / "art.txt");
    EXPECT_EQ(std::string(text.begin(), text.end()), "WWWW\nW +W\nWWWW\n");
    // Not ie24RGB: the file is left empty and the flag says why.
    io.Bitmap()->ConvertToPixelFormat(ie8g);
    io.SaveToPascalSource((folder / "art.txt").string(), 0, 3);
    EXPECT_TRUE(ReadBytes(folder / "art.txt").empty());
    EXPECT_TRUE(io.AbortFlag);
}

TEST(VidurerIOTools, DPIEqualizationOfAnImageMagickPicture) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("vidurer_io_dpi");
    const struct {
        const char* density;
        int width, height;
        int wantWidth, wantHeight, wantDpi;
    } cases[] = {
        {"204x98", 172, 110, 172, 228, 204},  // landscape: Trunc(110 / 98 * 204) rows
        {"100x200", 10, 30, 20, 30, 200},     // portrait: Trunc(10 / 100 * 200) columns
        {"150x150", 12, 8, 12, 8, 150},       // equal: nothing changes
    };
    for (const auto& c : cases) {
        for (bool filtered : {false, true}) {
            SCOPED_TRACE(std::string(c.density) + (filtered ? " filtered" : ""));
            const fs::path file = folder / (std::string(c.density) + ".jpg");
            MakePicture(file, c.density, c.width, c.height);
            TVidurErIO io;
            io.AutoAdjustDPI = true;
            io.FilteredAdjustDPI = filtered;
            io.LoadFromFile(file.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.Bitmap()->GetWidth(), c.wantWidth);
            EXPECT_EQ(io.Bitmap()->GetHeight(), c.wantHeight);
            EXPECT_EQ(io.ImageParams.Width, c.wantWidth);
            EXPECT_EQ(io.ImageParams.Height, c.wantHeight);
            EXPECT_EQ(io.ImageParams.DpiX, c.wantDpi);
            EXPECT_EQ(io.ImageParams.DpiY, c.wantDpi);
        }
    }
}

TEST(VidurerIO, EqualizeDPIKeepsAlphaAndLeavesEqualImagesAlone) {
    TVidurErIO io;
    FillPattern(*io.Bitmap(), 40, 20);
    io.Bitmap()->GetAlphaChannel()->Fill(77);
    io.ImageParams.Width = 40;
    io.ImageParams.Height = 20;
    io.ImageParams.SetDpiX(100);
    io.ImageParams.SetDpiY(50);
    io.AdjustDPI();
    EXPECT_EQ(io.Bitmap()->GetHeight(), 40);
    ASSERT_TRUE(io.Bitmap()->GetHasAlphaChannel());
    EXPECT_EQ(io.Bitmap()->GetAlphaChannel()->GetHeight(), 40);
    EXPECT_EQ(io.Bitmap()->GetAlpha(39, 39), 77);

    TIOParamsVals params;
    TIEBitmap fax(1728, 1100, ie1g);
    params.Width = 1728, params.Height = 1100, params.DpiX = 204, params.DpiY = 98;
    std::unique_ptr<TIEBitmap> equal = IEEqualizeDPI(fax, params, false);
    ASSERT_TRUE(equal);
    EXPECT_EQ(equal->GetHeight(), 2289);
    EXPECT_EQ(equal->GetPixelFormat(), ie1g);
    EXPECT_EQ(params.DpiY, 204);
    EXPECT_FALSE(IEEqualizeDPI(fax, params, false));
    params.DpiX = 0;
    EXPECT_FALSE(IEEqualizeDPI(fax, params, true));
}

namespace {

// A view without a window: its own bitmap, a record of the calls it got.
class TFakeView : public TIEView {
public:
    TIEBitmap bitmap;
    std::map<int32_t, TBitmapChangeEvent> listeners;
    int updates = 0, changes = 0, dpiX = 0, dpiY = 0;
    TColor background = clWhite;
    ~TFakeView() override {
        auto copy = listeners;
        for (auto& [handle, event] : copy) event(true);
    }
    int32_t RegisterBitmapChangeEvent(TBitmapChangeEvent event) override {
        listeners[next] = std::move(event);
        return next++;
    }
    void RemoveBitmapChangeEvent(int32_t handle) override { listeners.erase(handle); }
    TBitmap* GetBitmap() override { return nullptr; }
    TIEBitmap* GetIEBitmap() override { return &bitmap; }
    void Update() override { ++updates; }
    void ImageChange() override { ++changes; }
    TColor GetBackground() override { return background; }
    void SetBackground(TColor color) override { background = color; }
    void SetDPI(int32_t x, int32_t y) override { dpiX = x, dpiY = y; }

private:
    int32_t next = 1;
};

}  // namespace

TEST(VidurerIO, LoadsIntoAnAttachedView) {
    TVidurErIO source;
    FillPattern(*source.Bitmap(), 12, 6);
    source.ImageParams.SetDpiX(120);
    source.ImageParams.SetDpiY(60);
    TMemoryStream encoded;
    source.SaveToStream(encoded, 8);

    TVidurErIO io;
    {
        TFakeView view;
        io.SetAttachedVidurEr(&view);
        EXPECT_EQ(io.Bitmap(), &view.bitmap);
        EXPECT_FALSE(io.OwnsBitmap());
        EXPECT_EQ(view.listeners.size(), 1u);
        encoded.SetPosition(0);
        io.LoadFromStream(encoded);
        EXPECT_FALSE(io.AbortFlag);
        EXPECT_EQ(view.bitmap.GetWidth(), 12);
        EXPECT_EQ(OurRGB(view.bitmap), OurRGB(*source.Bitmap()));
        EXPECT_EQ(view.updates, 1);
        EXPECT_EQ(view.changes, 1);
        EXPECT_EQ(view.dpiX, 120);
        EXPECT_EQ(view.dpiY, 60);
        // Background writes reach the view only when asked to.
        io.SetBackground(clBlack);
        EXPECT_EQ(view.background, clWhite);
        io.PassBackgroundToView = true;
        io.SetBackground(clBlack);
        EXPECT_EQ(io.Background(), clBlack);
    }
    // The view went: the component works on a bitmap of its own again.
    EXPECT_EQ(io.AttachedVidurEr(), nullptr);
    ASSERT_NE(io.Bitmap(), nullptr);
    EXPECT_TRUE(io.OwnsBitmap());
    encoded.SetPosition(0);
    io.LoadFromStream(encoded);
    EXPECT_EQ(io.Bitmap()->GetWidth(), 12);

    TFakeView view;
    io.SetAttachedVidurEr(&view);
    io.SetAttachedVidurEr(nullptr);
    io.SetAttachedVidurEr(nullptr);
    EXPECT_TRUE(view.listeners.empty());
    EXPECT_TRUE(io.OwnsBitmap());

    // An external bitmap, and none at all: then every operation does nothing.
    TIEBitmap external;
    io.SetAttachedIEBitmap(&external);
    encoded.SetPosition(0);
    io.LoadFromStream(encoded);
    EXPECT_EQ(external.GetWidth(), 12);
    io.SetAttachedIEBitmap(nullptr);
    TWatch watch(io);
    io.LoadFromFile("x.png");
    io.SaveToFile("x.png");
    EXPECT_EQ(watch.finishes, 0);
}

namespace {

// A format added to the registry: one byte of gray per pixel after a
// "ZZ" width height header.
void ReadZZ(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress, bool preview) {
    uint8_t header[4];
    if (stream.Read(header, 4) != 4 || header[0] != 'Z' || header[1] != 'Z') {
        progress.Abort();
        return;
    }
    params.Width = header[2], params.Height = header[3];
    if (preview) return;
    bitmap.Allocate(header[2], header[3], ie8g);
    for (int32_t y = 0; y < header[3]; ++y)
        if (stream.Read(bitmap.GetScanline(y), header[2]) != header[2]) progress.Abort();
}

void WriteZZ(TStream& stream, TIEBitmap& bitmap, TIOParamsVals&, TIEProgressRec&) {
    const uint8_t header[4] = {'Z', 'Z', static_cast<uint8_t>(bitmap.GetWidth()),
                               static_cast<uint8_t>(bitmap.GetHeight())};
    stream.WriteBuffer(header, 4);
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const uint8_t gray = bitmap.GetPixelRGB(x, y).g;
            stream.WriteBuffer(&gray, 1);
        }
}

}  // namespace

TEST(VidurerIO, AddedFormatsAndUnitStartUp) {
    TVidurErIO io;
    EXPECT_FALSE(IEColorManagementEnabled);
    EXPECT_EQ(IEMetafileMaxSize, 8000);
    const TIOPrintPreviewParams& preview = io.PrintPreviewParams;
    EXPECT_EQ(std::vector<double>({preview.MarginLeft, preview.MarginTop, preview.MarginRight, preview.MarginBottom,
                                   double(preview.Position), double(preview.Size), preview.Width, preview.Height,
                                   preview.Gamma}),
              std::vector<double>({1, 1, 1, 1, 4, 1, -1, -1, 1}));
    ASSERT_NE(IEFileFormatGetInfo(3), nullptr);

    TFileFormatsScope registry;
    registry.Add(90, "Gray bytes", "ZZZ", ReadZZ, WriteZZ);
    const fs::path folder = FixtureFolder("vidurer_io_added");
    FillPattern(*io.Bitmap(), 6, 4);
    TWatch watch(io);
    io.SaveToFile((folder / "p.zzz").string());
    EXPECT_FALSE(io.AbortFlag);
    EXPECT_EQ(ReadBytes(folder / "p.zzz").size(), 4u + 24u);
    io.LoadFromFile((folder / "p.zzz").string());
    EXPECT_FALSE(io.AbortFlag);
    EXPECT_EQ(io.ImageParams.FileType, 90);
    EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie8g);
    WriteBytes(folder / "bad.zzz", "QQ", 2);
    io.LoadFromFile((folder / "bad.zzz").string());
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(watch.finishes, 3);
}

// A reader that returns without error and without a picture made no load:
// the component says so, and the picture loaded before stays. An added
// format's reader that reads nothing, and a DICOM file (made by dcmtk)
// whose transfer syntax claims a coding that is not decoded.
TEST(VidurerIO, ALoadThatMakesNoPictureFails) {
    TFileFormatsScope registry;
    registry.Add(91, "Idle bytes", "IDL",
                 [](TStream&, TIEBitmap&, TIOParamsVals& params, TIEProgressRec&, bool) { params.Width = 3; });
    const fs::path folder = FixtureFolder("vidurer_io_no_picture");
    WriteBytes(folder / "a.idl", "ABCD", 4);
    TVidurErIO io;
    FillPattern(*io.Bitmap(), 6, 4);
    TWatch watch(io);
    io.LoadFromFile((folder / "a.idl").string());
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.LastError(), "The Idle bytes data hold no picture that could be read");
    EXPECT_EQ(io.Bitmap()->GetWidth(), 6);
    EXPECT_EQ(watch.finishes, 1);
}

TEST(VidurerIOTools, ADicomFileOfACodingNotDecodedIsNoPicture) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("img2dcm");
    const fs::path folder = FixtureFolder("vidurer_io_no_picture_dicom");
    RunChecked("convert rose: '" + (folder / "rose.jpg").string() + "'");
    RunChecked("img2dcm '" + (folder / "rose.jpg").string() + "' '" + (folder / "rose.dcm").string() + "'");
    // Baseline JPEG's syntax UID becomes JPEG-LS's, of the same length.
    Bytes bytes = ReadBytes(folder / "rose.dcm");
    const std::string baseline = "1.2.840.10008.1.2.4.50", jpegLS = "1.2.840.10008.1.2.4.80";
    int replaced = 0;
    for (size_t at = 0; at + baseline.size() <= bytes.size(); ++at)
        if (std::equal(baseline.begin(), baseline.end(), bytes.begin() + static_cast<ptrdiff_t>(at))) {
            std::copy(jpegLS.begin(), jpegLS.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
            ++replaced;
        }
    ASSERT_GT(replaced, 0);
    WriteBytes(folder / "rose_jpegls.dcm", bytes.data(), bytes.size());
    TVidurErIO io;
    FillPattern(*io.Bitmap(), 6, 4);
    io.LoadFromFile((folder / "rose_jpegls.dcm").string());
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_FALSE(io.LastError().empty());
    EXPECT_EQ(io.Bitmap()->GetWidth(), 6);
}

// Valid files of a form the readers do not read say what is not supported
// instead of calling the file damaged.
TEST(VidurerIOTools, FilesOfFormsNotReadSayWhatIsNotSupported) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("tiffcp");
    REQUIRE_TOOL("tiffset");
    const fs::path folder = FixtureFolder("vidurer_io_not_supported");
    const std::string f = folder.string() + "/";
    RunChecked("convert -size 20x20 gradient:red-blue '" + f + "src.png'");
    RunChecked("convert '" + f + "src.png' -compress none '" + f + "plain.tif'");
    // 12-bit JPEG: ImageMagick writes 8 bits; the frame's precision byte
    // says 12 (the decoder stops at the frame).
    RunChecked("convert '" + f + "src.png' '" + f + "plain.jpg'");
    Bytes jpeg = ReadBytes(f + "plain.jpg");
    for (size_t at = 2; at + 4 < jpeg.size(); at += 2 + static_cast<size_t>(jpeg[at + 2] << 8 | jpeg[at + 3]))
        if (jpeg[at + 1] == 0xC0) {
            jpeg[at + 4] = 12;
            break;
        }
    WriteBytes(f + "precision12.jpg", jpeg.data(), jpeg.size());
    // 32-bit PSD: a 16-bit document's header says 32.
    RunChecked("convert '" + f + "src.png' -depth 16 '" + f + "deep.psd'");
    Bytes psd = ReadBytes(f + "deep.psd");
    psd[23] = 32;
    WriteBytes(f + "depth32.psd", psd.data(), psd.size());
    struct TCase {
        const char* file;
        const char* command;  // makes the file from the ones above, or nothing
        const char* says;
    };
    const TCase cases[] = {
        {"float32.tif", "convert '{f}src.png' -depth 32 -define quantum:format=floating-point '{f}float32.tif'",
         "32-bit floating-point samples are not supported"},
        {"rgb4.tif", "convert '{f}src.png' -depth 4 '{f}rgb4.tif'", "4-bit RGB samples are not supported"},
        {"big.tif", "tiffcp -8 '{f}plain.tif' '{f}big.tif'", "BigTIFF files are not supported"},
        {"logluv.tif", "cp '{f}plain.tif' '{f}logluv.tif' && tiffset -s 262 32845 '{f}logluv.tif'",
         "LogL and LogLuv pages are not supported"},
        {"precision12.jpg", "", "samples of other than 8 bits are not supported"},
        {"depth32.psd", "", "channels of 32 bits are not supported"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string command = c.command;
        for (size_t at; (at = command.find("{f}")) != std::string::npos;) command.replace(at, 3, f);
        if (!command.empty()) RunChecked(command);
        TVidurErIO io;
        io.LoadFromFile(f + c.file);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError().find(c.says), std::string::npos) << io.LastError();
        EXPECT_NE(io.LastError().find("cannot be read"), std::string::npos) << io.LastError();
        EXPECT_EQ(io.LastError().find("damaged"), std::string::npos) << io.LastError();
    }
}

TEST(VidurerIOTools, LoadsIntoAnImageView) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("vidurer_io_view");
    MakePicture(folder / "photo.jpg", "150x75", 40, 30);
    MakePicture(folder / "logo.png", "96x96", 20, 10);
    // The application's road: a view without a window makes its component.
    TVidurErView view;
    auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->AttachedVidurEr(), &view);
    int finishes = 0;
    view.SetOnFinishWork([&finishes] { ++finishes; });
    io->LoadFromFile((folder / "photo.jpg").string());
    EXPECT_FALSE(io->AbortFlag) << io->LastError();
    EXPECT_EQ(finishes, 1);
    ASSERT_EQ(view.GetIEBitmap(), io->Bitmap());
    EXPECT_EQ(view.GetIEBitmap()->GetWidth(), 40);
    EXPECT_EQ(view.GetIEBitmap()->GetHeight(), 30);
    EXPECT_EQ(view.DpiX(), 150);
    EXPECT_EQ(view.DpiY(), 75);
    EXPECT_LE(MaxDifference(OurRGB(*view.GetIEBitmap()), MagickRGB(folder / "photo.jpg")), 6);

    // A component of its own attached to the view follows the view's
    // bitmap when the view changes it.
    TVidurErIO other;
    other.SetAttachedVidurEr(&view);
    TIEBitmap external;
    view.SetExternalIEBitmap(&external);
    EXPECT_EQ(other.Bitmap(), &external);
    other.LoadFromFile((folder / "logo.png").string());
    EXPECT_FALSE(other.AbortFlag) << other.LastError();
    EXPECT_EQ(external.GetWidth(), 20);
    EXPECT_EQ(view.DpiX(), 96);
    other.SetAttachedVidurEr(nullptr);
    view.SetExternalIEBitmap(nullptr);
}

// Attached to the toolkit's image control, the component loads into the
// control's picture (which repaints) and saves what the picture holds;
// the control going away leaves the component a picture of its own.
TEST(VidurerIOTools, LoadsIntoAndSavesFromAnAttachedImageControl) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("vidurer_io_timage");
    MakePicture(folder / "photo.png", "96x96", 40, 30);
    auto image = std::make_unique<TImage>(nullptr);
    int changes = 0;
    image->Picture()->OnChange = [&changes](TPicture*) { ++changes; };
    TVidurErIO io;
    TVidurErView view;
    io.SetAttachedVidurEr(&view);
    io.SetAttachedTImage(image.get());
    EXPECT_EQ(io.AttachedTImage(), image.get());
    EXPECT_EQ(io.AttachedVidurEr(), nullptr);
    EXPECT_EQ(io.LegacyBitmap(), &image->Picture()->Bitmap());

    io.LoadFromFile((folder / "photo.png").string());
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_GE(changes, 1);
    const TBitmap& shown = image->Picture()->Bitmap();
    ASSERT_EQ(shown.Width(), 40);
    ASSERT_EQ(shown.Height(), 30);
    Bytes pixels;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const TGIFColor c = GetBitmapPixel(shown, x, y);
            pixels.insert(pixels.end(), {c.Red, c.Green, c.Blue});
        }
    EXPECT_LE(MaxDifference(pixels, MagickRGB(folder / "photo.png")), 0);

    // What is painted into the control's picture is what gets saved.
    ASSERT_EQ(shown.PixelFormat(), TPixelFormat::pf24bit);
    SetBitmapPixel(image->Picture()->Bitmap(), 3, 4, TGIFColor{0, 255, 0});
    io.SaveToFile((folder / "painted.png").string());
    EXPECT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(RunCommand("convert '" + (folder / "painted.png").string() + "' -format '%[pixel:p{3,4}]' info:"),
              "srgb(0,255,0)");

    image.reset();
    EXPECT_EQ(io.AttachedTImage(), nullptr);
    EXPECT_EQ(io.LegacyBitmap(), nullptr);
    ASSERT_NE(io.Bitmap(), nullptr);
    EXPECT_TRUE(io.OwnsBitmap());
    io.LoadFromFile((folder / "photo.png").string());
    EXPECT_EQ(io.Bitmap()->GetWidth(), 40);
}
