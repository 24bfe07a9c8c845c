// What every writer refuses before it writes, and how a save says so: an
// empty picture, and a picture wider or taller than the format's fields
// hold, each tried at the largest size the fields take and one pixel past
// it (one or two pixels the other way, so the pictures stay small: PIL
// takes the even lines of 24-bit PCX of an odd width for unpadded). What is taken
// is read back at its size by this library, ImageMagick and PIL; what is
// refused leaves the file and the picture as they were. Every save entry,
// SaveToFile and the per-format ones, answers a refusal through AbortFlag
// and LastError; the per-format ones pass on only a file that cannot be
// written.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/file_formats_scope.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

struct TFinishes {
    int count = 0;
    explicit TFinishes(TVidurErIO& io) {
        io.OnFinishWork = [this](TVidurErIO&) { ++count; };
    }
};

// 256 colours along the longer side, so that a palette holds them all and
// a picture cut to another width shows in its last pixels.
// (Rows are written and read through scanlines: a pixel at a time took
// seconds for the pictures of a million pixels.)
void FillRamp(TIEBitmap& bitmap, int32_t width, int32_t height, TIEPixelFormat format) {
    ASSERT_TRUE(format == ie24RGB || format == ie1g);
    ASSERT_TRUE(bitmap.Allocate(width, height, format));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < width; ++x) {
            const auto k = static_cast<uint8_t>((x + y) % 256);
            if (format == ie24RGB) {
                row[3 * x] = static_cast<uint8_t>(k * 37), row[3 * x + 1] = static_cast<uint8_t>(255 - k), row[3 * x + 2] = k;
            } else if (((x + y) / 3) % 2 == 0) {
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else {
                row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
            }
        }
    }
}

// R, G, B of every pixel, top row first.
std::vector<uint8_t> OurRGB(TIEBitmap& bitmap) {
    std::vector<uint8_t> out;
    const int32_t width = bitmap.GetWidth();
    out.reserve(static_cast<size_t>(width) * static_cast<size_t>(bitmap.GetHeight()) * 3);
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < width; ++x) {
            if (bitmap.GetPixelFormat() == ie1g) {
                const uint8_t v = row[x / 8] & (0x80 >> (x % 8)) ? 255 : 0;
                out.insert(out.end(), {v, v, v});
            } else if (bitmap.GetPixelFormat() == ie24RGB) {
                out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
            } else {
                const TRGB c = bitmap.GetPixelRGB(x, y);
                out.insert(out.end(), {c.r, c.g, c.b});
            }
        }
    }
    return out;
}

// A judge's reading: its size and R, G, B pixels; width 0 when it did not
// read the file.
struct TReading {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// ImageMagick with its sides let up to a million pixels (the system's
// policy stops at 16,384).
TReading MagickReading(const fs::path& file, const fs::path& policyFolder) {
    const std::string env = "MAGICK_CONFIGURE_PATH='" + policyFolder.string() + "' ";
    TReading reading;
    std::istringstream size(RunCommand(env + "identify -format '%w %h' '" + file.string() + "[0]' 2>/dev/null"));
    size >> reading.width >> reading.height;
    const std::string pixels = RunCommand(env + "convert '" + file.string() + "[0]' -depth 8 rgb:- 2>/dev/null");
    reading.rgb.assign(pixels.begin(), pixels.end());
    return reading;
}

// PIL's readings of the files, in one process: each file's size on a line,
// its pixels to <file>.pil.
std::map<fs::path, TReading> PilReadings(const std::vector<fs::path>& files, const fs::path& folder) {
    std::string list;
    for (const fs::path& file : files) list += file.string() + "\n";
    WriteBytes(folder / "pil.list", list.data(), list.size());
    const std::string sizes = RunCommand(
        "/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
        "for name in open(sys.argv[1]).read().split(chr(10)):\n"
        "  if not name: continue\n"
        "  try:\n"
        "    im = Image.open(name); im.load(); open(name + '.pil', 'wb').write(im.convert('RGB').tobytes())\n"
        "    print(im.size[0], im.size[1])\n"
        "  except Exception:\n"
        "    print(0, 0)\n\" '" +
        (folder / "pil.list").string() + "' 2>/dev/null");
    std::istringstream lines(sizes);
    std::map<fs::path, TReading> readings;
    for (const fs::path& file : files) {
        TReading& reading = readings[file];
        lines >> reading.width >> reading.height;
        reading.rgb = ReadBytes(file.string() + ".pil");
    }
    return readings;
}

struct TWriterRow {
    const char* label;
    const char* extension;
    std::function<void(TIOParamsVals&)> options;
    int32_t maxWidth, maxHeight;  // 0: no bound of the format's
    TIEPixelFormat format = ie24RGB;
    bool lossless = true;
    bool magick = true, pil = true;
    // Written through a library whose own default bound may lie below the
    // format's: tried past a million pixels wide.
    bool library = false;
};

void NoOptions(TIOParamsVals&) {}

// Every writer, with the forms whose fields differ.
const std::vector<TWriterRow>& WriterRows() {
    static const std::vector<TWriterRow> rows = {
        {"tga", "tga", NoOptions, 65535, 65535},
        {"tga-rle", "tga", [](TIOParamsVals& p) { p.TgaCompressed = true; }, 65535, 65535},
        {"gif", "gif", NoOptions, 65535, 65535},
        {"jpeg", "jpg", NoOptions, 65500, 65500, ie24RGB, false},
        {"pcx-8", "pcx", [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 1; }, 65535, 65536},
        {"pcx-24", "pcx", [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3; }, 65535, 65536},
        // ImageMagick 6 reads 1-bit PCX pixels against a palette of its own.
        {"pcx-1", "pcx", [](TIOParamsVals& p) { p.BitsPerSample = 1, p.SamplesPerPixel = 1; }, 65536, 65536, ie1g,
         true, false},
        {"dcx-24", "dcx", [](TIOParamsVals& p) { p.BitsPerSample = 8, p.SamplesPerPixel = 3; }, 65535, 65536},
        // ImageMagick reads the 16-bit sides of an OS/2 1.x header as signed.
        {"bmp-os2", "bmp", [](TIOParamsVals& p) { p.BmpVersion = 2; }, 65535, 65535, ie24RGB, true, false},
        {"psd", "psd", NoOptions, 30000, 30000},
        {"bmp", "bmp", NoOptions, 0, 0},
        {"tiff", "tif", NoOptions, 0, 0},
        {"png", "png", NoOptions, 0, 0, ie24RGB, true, true, true, true},
        {"ppm", "ppm", NoOptions, 0, 0},
        {"pam", "pam", NoOptions, 0, 0, ie24RGB, true, true, false},
        {"wbmp", "wbmp", NoOptions, 0, 0, ie1g, true, true, false},
        {"jp2", "jp2", NoOptions, 0, 0, ie24RGB, false, true, true, true},
        {"j2k", "j2k", NoOptions, 0, 0, ie24RGB, false, true, true, true},
        // Not read here: saved, nothing more.
        {"ico", "ico", NoOptions, 0, 0, ie24RGB, false, false, false},
        {"ps", "ps", NoOptions, 0, 0, ie24RGB, false, false, false},
        {"pdf", "pdf", NoOptions, 0, 0, ie24RGB, false, false, false},
    };
    return rows;
}

// Past every 16-bit field; the width of a library's writer past the
// million pixels a side libraries take by default too (libpng's among
// them), within what the readers here take (2^20). Such pictures took
// seconds each: the others keep to 70,000.
constexpr int32_t kUnbounded = 70000, kUnboundedByLibrary = 1000001;

}  // namespace

class ToolsWriterSizeFields : public ::testing::TestWithParam<size_t> {};

// Rows at and one past the writer's size fields, along each side. What is
// taken reads back at its size, every pixel in place where the format loses
// none; what is refused says why and touches nothing. ImageMagick judges
// the wide pictures (the tall ones took it seconds each).
TEST_P(ToolsWriterSizeFields, TakesWhatItsFieldsHoldAndRefusesMore) {
    REQUIRE_TOOL("convert");
    REQUIRE_PIL();
    const TWriterRow& row = WriterRows()[GetParam()];
    const fs::path folder = FixtureFolder("writer_size_fields/" + std::string(row.label) + "-" + std::to_string(::getpid()));
    const std::string policy =
        "<policymap><policy domain=\"resource\" name=\"width\" value=\"2MP\"/>"
        "<policy domain=\"resource\" name=\"height\" value=\"2MP\"/></policymap>";
    WriteBytes(folder / "policy.xml", policy.data(), policy.size());
    struct TTaken {
        std::string label;
        fs::path file;
        std::vector<uint8_t> rgb;
        int32_t width, height;
    };
    std::vector<TTaken> taken;
    for (const bool alongWidth : {true, false}) {
        const int32_t bound = alongWidth ? row.maxWidth : row.maxHeight;
        const int32_t unbounded = alongWidth && row.library ? kUnboundedByLibrary : kUnbounded;
        for (const int32_t side : bound > 0 ? std::vector<int32_t>{bound, bound + 1} : std::vector<int32_t>{unbounded}) {
            const int32_t width = alongWidth ? side : 2, height = alongWidth ? 1 : side;
            const std::string label = std::to_string(width) + "x" + std::to_string(height);
            SCOPED_TRACE(label);
            const fs::path file = folder / (label + "." + row.extension);
            // A file there before stays as it was when the save is refused.
            const std::string before = "kept";
            WriteBytes(file, before.data(), before.size());
            TVidurErIO io;
            FillRamp(*io.Bitmap(), width, height, row.format);
            row.options(io.ImageParams);
            TFinishes finishes(io);
            EXPECT_NO_THROW(io.SaveToFile(file.string()));
            EXPECT_EQ(finishes.count, 1);
            if (bound > 0 && side > bound) {
                EXPECT_TRUE(io.AbortFlag);
                EXPECT_NE(io.LastError().find("holds at most " + std::to_string(row.maxWidth) + " x " +
                                              std::to_string(row.maxHeight) + " pixels"),
                          std::string::npos)
                    << io.LastError();
                EXPECT_EQ(ReadBytes(file), std::vector<uint8_t>(before.begin(), before.end()));
                EXPECT_EQ(io.Bitmap()->GetPixelFormat(), row.format);
                continue;
            }
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            TIEBitmap original;
            FillRamp(original, width, height, row.format);
            taken.push_back({label, file, OurRGB(original), width, height});
        }
    }
    std::vector<fs::path> forPil;
    if (row.pil)
        for (const TTaken& t : taken) forPil.push_back(t.file);
    const std::map<fs::path, TReading> pil = PilReadings(forPil, folder);
    for (const TTaken& t : taken) {
        SCOPED_TRACE(t.label);
        if (row.pil || row.magick || row.lossless) {
            TVidurErIO io;
            io.LoadFromFile(t.file.string());
            ASSERT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.Bitmap()->GetWidth(), t.width);
            EXPECT_EQ(io.Bitmap()->GetHeight(), t.height);
            if (row.lossless) EXPECT_TRUE(OurRGB(*io.Bitmap()) == t.rgb);
        }
        std::vector<std::pair<const char*, TReading>> judges;
        if (row.magick && t.height == 1) judges.emplace_back("ImageMagick", MagickReading(t.file, folder));
        if (row.pil) judges.emplace_back("PIL", pil.at(t.file));
        for (const auto& [judge, reading] : judges) {
            EXPECT_EQ(reading.width, t.width) << judge;
            EXPECT_EQ(reading.height, t.height) << judge;
            if (row.lossless) EXPECT_TRUE(reading.rgb == t.rgb) << judge;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWriter, ToolsWriterSizeFields, ::testing::Range(size_t{0}, WriterRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = WriterRows()[info.param].label;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A PCX as wide as ImageMagick writes (its lines of 65,535 bytes odd) reads
// here. Its palette files of that width take it half a minute to make.
TEST(ToolsWriterRefusals, WidestPcxOfOtherToolsReads) {
    REQUIRE_TOOL("convert");
    const fs::path folder = FixtureFolder("writer_refusals_pcx/" + std::to_string(::getpid()));
    const std::string policy = "<policymap><policy domain=\"resource\" name=\"width\" value=\"1MP\"/></policymap>";
    WriteBytes(folder / "policy.xml", policy.data(), policy.size());
    for (const int32_t width : {65534, 65535}) {
        SCOPED_TRACE(width);
        const fs::path file = folder / (std::to_string(width) + ".pcx");
        RunChecked("MAGICK_CONFIGURE_PATH='" + folder.string() + "' convert -size " + std::to_string(width) +
                   "x2 gradient:red-blue -type truecolor '" + file.string() + "'");
        TVidurErIO io;
        io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.Bitmap()->GetWidth(), width);
        EXPECT_TRUE(OurRGB(*io.Bitmap()) == MagickReading(file, folder).rgb);
    }
}

// An empty picture is refused by every save entry, with the reason, one
// finish notification and nothing written; nothing is thrown.
TEST(WriterRefusals, EmptyPictureIsRefusedByEverySave) {
    const fs::path folder = FixtureFolder("writer_refusals_empty/" + std::to_string(::getpid()));
    using TFileSave = void (TVidurErIO::*)(const std::string&);
    using TStreamSave = void (TVidurErIO::*)(TStream&);
    const struct {
        const char* name;
        TFileSave file;
        TStreamSave stream;
    } wrappers[] = {
        {"bmp", &TVidurErIO::SaveToFileBMP, &TVidurErIO::SaveToStreamBMP},
        {"gif", &TVidurErIO::SaveToFileGIF, &TVidurErIO::SaveToStreamGIF},
        {"wbmp", &TVidurErIO::SaveToFileWBMP, &TVidurErIO::SaveToStreamWBMP},
        {"jpg", &TVidurErIO::SaveToFileJPEG, &TVidurErIO::SaveToStreamJPEG},
        {"png", &TVidurErIO::SaveToFilePNG, &TVidurErIO::SaveToStreamPNG},
        {"tif", &TVidurErIO::SaveToFileTIFF, &TVidurErIO::SaveToStreamTIFF},
        {"insert.tif", &TVidurErIO::InsertToFileTIFF, &TVidurErIO::InsertToStreamTIFF},
        {"psd", &TVidurErIO::SaveToFilePSD, &TVidurErIO::SaveToStreamPSD},
        {"ps", &TVidurErIO::SaveToFilePS, &TVidurErIO::SaveToStreamPS},
        {"pdf", &TVidurErIO::SaveToFilePDF, &TVidurErIO::SaveToStreamPDF},
        {"ico", &TVidurErIO::SaveToFileICO, &TVidurErIO::SaveToStreamICO},
        {"pcx", &TVidurErIO::SaveToFilePCX, &TVidurErIO::SaveToStreamPCX},
        {"dcx", &TVidurErIO::SaveToFileDCX, &TVidurErIO::SaveToStreamDCX},
        {"insert.dcx", &TVidurErIO::InsertToFileDCX, nullptr},
        {"tga", &TVidurErIO::SaveToFileTGA, &TVidurErIO::SaveToStreamTGA},
        {"ppm", &TVidurErIO::SaveToFilePXM, &TVidurErIO::SaveToStreamPXM},
        {"jp2", &TVidurErIO::SaveToFileJP2, &TVidurErIO::SaveToStreamJP2},
        {"j2k", &TVidurErIO::SaveToFileJ2K, &TVidurErIO::SaveToStreamJ2K},
    };
    auto refused = [](TVidurErIO& io, const TFinishes& finishes) {
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError().find("empty"), std::string::npos) << io.LastError();
        EXPECT_EQ(finishes.count, 1);
    };
    for (const auto& w : wrappers) {
        SCOPED_TRACE(w.name);
        const fs::path file = folder / (std::string("wrapper.") + w.name);
        TVidurErIO io;
        TFinishes finishes(io);
        EXPECT_NO_THROW((io.*w.file)(file.string()));
        refused(io, finishes);
        EXPECT_FALSE(fs::exists(file));
        if (!w.stream) continue;
        TMemoryStream stream;
        finishes.count = 0;
        EXPECT_NO_THROW((io.*w.stream)(stream));
        refused(io, finishes);
        EXPECT_EQ(stream.GetSize(), 0);
    }
    // The dispatchers, by every extension a writer takes and by every type.
    for (const char* extension : {"jpg", "jpeg", "jpe", "jif", "jp2", "j2k", "jpc", "j2c", "pcx", "dcx", "gif", "tif",
                                  "tiff", "fax", "g3f", "g3n", "png", "bmp", "dib", "rle", "tga", "targa", "vda", "icb",
                                  "vst", "win", "pxm", "pbm", "pgm", "ppm", "pam", "pnm", "ico", "wbmp", "ps", "eps",
                                  "pdf", "psd"}) {
        SCOPED_TRACE(extension);
        const fs::path file = folder / (std::string("dispatched.") + extension);
        TVidurErIO io;
        TFinishes finishes(io);
        EXPECT_NO_THROW(io.SaveToFile(file.string()));
        refused(io, finishes);
        EXPECT_FALSE(fs::exists(file));
    }
    for (const int32_t type : {1, 2, 3, 4, 5, 6, 8, 11, 12, 13, 14, 16, 17, 18, 19, 24}) {
        SCOPED_TRACE(type);
        TVidurErIO io;
        TFinishes finishes(io);
        TMemoryStream stream;
        EXPECT_NO_THROW(io.SaveToStream(stream, type));
        refused(io, finishes);
        EXPECT_EQ(stream.GetSize(), 0);
    }
}

// A format added to the registry passes the same rule: an empty picture,
// and one past the bound its record declares, never reach its writer.
TEST(WriterRefusals, AddedFormatsPassTheSameRule) {
    const fs::path folder = FixtureFolder("writer_refusals_added/" + std::to_string(::getpid()));
    static int written = 0;
    TIEFileFormatInfo added;
    added.FileType = 1044;
    added.FullName = "Test Bitmap";
    added.Extensions = "ZZQ";
    added.WriteFunction = [](TStream& stream, TIEBitmap&, TIOParamsVals&, TIEProgressRec&) {
        ++written;
        stream.WriteBuffer("z", 1);
    };
    added.WriteSizeLimit = [](const TIOParamsVals&) { return TIEWriteSizeLimit{100, 50, nullptr}; };
    const TFileFormatsScope registry;
    IEFileFormatAdd(added);
    const struct {
        int32_t width, height;
        const char* why;  // empty where the save is taken
    } cases[] = {{0, 0, "empty"}, {101, 1, "holds at most 100 x 50 pixels"}, {1, 51, "holds at most 100 x 50"},
                 {100, 50, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TVidurErIO io;
        if (c.width) FillRamp(*io.Bitmap(), c.width, c.height, ie24RGB);
        TFinishes finishes(io);
        written = 0;
        const fs::path file = folder / "picture.zzq";
        io.SaveToFile(file.string());
        EXPECT_EQ(finishes.count, 1);
        EXPECT_EQ(io.AbortFlag, *c.why != 0);
        EXPECT_EQ(written, *c.why ? 0 : 1);
        if (*c.why) EXPECT_NE(io.LastError().find(c.why), std::string::npos) << io.LastError();
        TMemoryStream stream;
        io.SaveToStream(stream, 1044);
        EXPECT_EQ(io.AbortFlag, *c.why != 0);
        EXPECT_EQ(stream.GetSize(), *c.why ? 0 : 1);
    }
}

// A writer's own refusal (icon entries larger than an icon holds) reaches
// the per-format entries as it reaches SaveToFile: through the flag. A file
// that cannot be made is the one failure they pass on.
TEST(WriterRefusals, PerFormatSavesAnswerAsSaveToFile) {
    const fs::path folder = FixtureFolder("writer_refusals_entries/" + std::to_string(::getpid()));
    auto bigIcon = [](TVidurErIO& io) {
        FillRamp(*io.Bitmap(), 16, 16, ie24RGB);
        io.ImageParams.IcoSizes[0][0] = io.ImageParams.IcoSizes[0][1] = 300;
    };
    for (const bool dispatched : {false, true}) {
        SCOPED_TRACE(dispatched ? "SaveToFile" : "SaveToFileICO");
        TVidurErIO io;
        bigIcon(io);
        TFinishes finishes(io);
        const fs::path file = folder / (dispatched ? "dispatched.ico" : "wrapper.ico");
        EXPECT_NO_THROW(dispatched ? io.SaveToFile(file.string()) : io.SaveToFileICO(file.string()));
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_FALSE(io.LastError().empty());
        EXPECT_EQ(finishes.count, 1);
        EXPECT_FALSE(fs::exists(file));
    }
    TVidurErIO io;
    bigIcon(io);
    TMemoryStream stream;
    EXPECT_NO_THROW(io.SaveToStreamICO(stream));
    EXPECT_TRUE(io.AbortFlag);

    const std::string missing = (folder / "no such folder" / "picture.png").string();
    TVidurErIO png;
    FillRamp(*png.Bitmap(), 8, 8, ie24RGB);
    EXPECT_THROW(png.SaveToFilePNG(missing), EStreamError);
    EXPECT_TRUE(png.AbortFlag);
    EXPECT_NO_THROW(png.SaveToFile(missing));
    EXPECT_TRUE(png.AbortFlag);
    EXPECT_FALSE(png.LastError().empty());
}

// The codecs themselves, called without the component, name the bound
// they refuse: libjpeg's number filled in, GIF's sides.
TEST(WriterRefusals, CodecsNameTheSizeTheyRefuse) {
    TIEBitmap wide;
    FillRamp(wide, 65536, 1, ie24RGB);
    TIOParamsVals params;
    const struct {
        const char* name;
        void (*write)(TStream&, TIEBitmap&, TIOParamsVals&, TIEProgressRec&);
        const char* why;
    } codecs[] = {
        {"JPEG", IEWriteJPEGStream, "Maximum supported image dimension is 65500 pixels"},
        {"GIF", IEWriteGIFStream, "65535 x 65535 pixels; the picture is 65536 x 1 pixels"},
    };
    for (const auto& codec : codecs) {
        SCOPED_TRACE(codec.name);
        TMemoryStream stream;
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        try {
            codec.write(stream, wide, params, progress);
            ADD_FAILURE() << "took 65536 pixels a side";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(codec.why), std::string::npos) << error.what();
        }
        EXPECT_TRUE(aborted);
    }
}
