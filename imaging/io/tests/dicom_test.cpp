#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <tuple>
#include <vector>

#include <zlib.h>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_dicom.h"
#include "imaging/io/ie_dicom_elements.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/work_budget.h"

namespace {

using namespace imaging_test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string Q(const fs::path& p) { return ShellQuoted(p); }

// A PGM or PPM (ASCII or binary, 8 or 16 bits): the samples in file order.
struct TPnm {
    int width = 0, height = 0, channels = 1, maxValue = 0;
    std::vector<int> samples;
};

TPnm ReadPnm(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    TPnm pnm;
    std::string magic;
    in >> magic >> pnm.width >> pnm.height >> pnm.maxValue;
    in.get();
    pnm.channels = magic == "P3" || magic == "P6" ? 3 : 1;
    const size_t count = static_cast<size_t>(pnm.width) * pnm.height * pnm.channels;
    pnm.samples.resize(count);
    if (magic == "P2" || magic == "P3") {
        for (int& s : pnm.samples) in >> s;
    } else {
        for (int& s : pnm.samples) {
            s = in.get();
            if (pnm.maxValue > 255) s = s << 8 | in.get();
        }
    }
    return pnm;
}

// The samples of the bitmap in the order of a PNM: gray levels, or red,
// green, blue.
std::vector<int> Samples(TIEBitmap& bitmap) {
    std::vector<int> out;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            switch (bitmap.GetPixelFormat()) {
                case ie16g: {
                    uint16_t v;
                    std::memcpy(&v, row + 2 * x, 2);
                    out.push_back(v);
                    break;
                }
                case ie24RGB:
                    for (int k = 2; k >= 0; --k) out.push_back(row[3 * x + k]);
                    break;
                case ie1g: out.push_back((row[x >> 3] >> (7 - (x & 7)) & 1) * 255); break;
                default: out.push_back(row[x]);
            }
        }
    }
    return out;
}

// The stretch of one-sample images: darkest 0, brightest top.
std::vector<int> Stretched(std::vector<int> samples, int top) {
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    const int a = *lo, b = *hi;
    for (int& s : samples) s = b > a ? static_cast<int>(std::trunc(double(s - a) / (b - a) * top)) : s;
    return samples;
}

int MaxDifference(const std::vector<int>& a, const std::vector<int>& b) {
    if (a.size() != b.size()) return 1 << 30;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

struct TDecoded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
};

void ReadFile(const fs::path& file, TDecoded& out, int32_t index = 0) {
    TFileStream stream(file.string(), TFileMode::OpenRead);
    out.params.ImageIndex = index;
    TIEProgressRec progress;
    progress.AbortFlag = &out.aborted;
    IEReadDICOMStream(stream, out.params, &out.bitmap, false, progress);
}

void WriteRaw(const fs::path& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// A data set in dcmdump's text form for dump2dcm, the pixels from a file.
std::string Dump(int width, int height, int samples, const char* photometric, int allocated, int stored,
                 int representation, const std::string& extra, const fs::path& pixels) {
    std::ostringstream d;
    d << "(0008,0016) UI =SecondaryCaptureImageStorage\n"
      << "(0008,0018) UI [1.2.826.0.1.3680043.2.1125.7]\n"
      << "(0010,0010) PN [Doe^Jane]\n"
      << "(0028,0002) US " << samples << "\n"
      << "(0028,0004) CS [" << photometric << "]\n"
      << extra << "(0028,0010) US " << height << "\n"
      << "(0028,0011) US " << width << "\n"
      << "(0028,0100) US " << allocated << "\n"
      << "(0028,0101) US " << stored << "\n"
      << "(0028,0102) US " << stored - 1 << "\n"
      << "(0028,0103) US " << representation << "\n"
      << "(7fe0,0010) " << (allocated > 8 ? "OW" : "OB") << " =" << pixels.string() << "\n";
    return d.str();
}

class ToolsDicom : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"img2dcm", "dump2dcm", "dcmj2pnm", "dcmdump", "dcmconv", "dcmcrle", "dcmcjpeg", "convert"})
            REQUIRE_TOOL(tool);
        // One folder per test: ctest runs them side by side.
        folder_ = FixtureFolder(std::string("dicom_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    fs::path Make(const std::string& name, const std::string& dump) {
        const fs::path text = folder_ / (name + ".dump"), file = folder_ / (name + ".dcm");
        std::ofstream(text) << dump;
        RunChecked("dump2dcm +te " + Q(text) + " " + Q(file));
        return file;
    }
    fs::path Convert(const std::string& tool, const fs::path& source, const std::string& name) {
        const fs::path file = folder_ / (name + ".dcm");
        RunChecked(tool + " " + Q(source) + " " + Q(file));
        return file;
    }
    TPnm Reference(const fs::path& file, const std::string& options) {
        const fs::path out = folder_ / (file.stem().string() + ".pnm");
        RunChecked("dcmj2pnm " + options + " " + Q(file) + " " + Q(out));
        return ReadPnm(out);
    }
    fs::path folder_;
};

// 16-bit images (a CT-like signed one with rescale and window, an unsigned
// MONOCHROME1 one without window) in every encoding dcmtk writes: the
// pixels agree with dcmj2pnm's windowed rendering, or with its plain
// values stretched as the reader stretches them.
TEST_F(ToolsDicom, SixteenBitImagesMatchDcmj2pnm) {
    const int w = 40, h = 30;
    Bytes ct, plain;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int16_t v = static_cast<int16_t>(600 + (x * 37 + y * 53) % 900);  // -424..475 after rescale
            const uint16_t u = static_cast<uint16_t>(1000 + (x * 1311 + y * 977) % 50000);
            ct.push_back(static_cast<uint8_t>(v)), ct.push_back(static_cast<uint8_t>(v >> 8));
            plain.push_back(static_cast<uint8_t>(u)), plain.push_back(static_cast<uint8_t>(u >> 8));
        }
    WriteRaw(folder_ / "ct.raw", ct);
    WriteRaw(folder_ / "plain.raw", plain);
    const fs::path ctFile = Make("ct", Dump(w, h, 1, "MONOCHROME2", 16, 16, 1,
                                            "(0028,1050) DS [40]\n(0028,1051) DS [400]\n"
                                            "(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n",
                                            folder_ / "ct.raw"));
    const fs::path plainFile = Make("plain", Dump(w, h, 1, "MONOCHROME1", 16, 16, 0, "", folder_ / "plain.raw"));
    const struct {
        fs::path file;
        bool windowed;
    } cases[] = {
        {ctFile, true},
        {Convert("dcmconv +tb", ctFile, "ct_big"), true},
        {Convert("dcmconv +ti", ctFile, "ct_implicit"), true},
        {Convert("dcmconv +td", ctFile, "ct_deflated"), true},
        {Convert("dcmcrle", ctFile, "ct_rle"), true},
        {Convert("dcmcjpeg", ctFile, "ct_lossless"), true},
        {Convert("dcmcjpeg +el", ctFile, "ct_lossless57"), true},
        {plainFile, false},
        {Convert("dcmconv +tb", plainFile, "plain_big"), false},
        {Convert("dcmcrle", plainFile, "plain_rle"), false},
        {Convert("dcmcjpeg", plainFile, "plain_lossless"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        TDecoded got;
        ReadFile(c.file, got);
        ASSERT_FALSE(got.aborted);
        ASSERT_EQ(got.bitmap.GetPixelFormat(), ie16g);
        EXPECT_EQ(got.params.Width, w);
        EXPECT_EQ(got.params.Height, h);
        EXPECT_EQ(got.params.BitsPerSample, 16);
        EXPECT_EQ(got.params.ImageCount, 1);
        std::vector<int> expected;
        if (c.windowed) {
            // The window clips at both ends, so the stretch keeps it.
            expected = Reference(c.file, "+Wi 1 +opw").samples;
            EXPECT_LE(MaxDifference(Samples(got.bitmap), expected), 1);
        } else {
            // dcmj2pnm shows MONOCHROME1 inverted: the stored values are
            // stretched, then inverted.
            std::vector<int> stored = Reference(c.file, "-W +opw").samples;
            for (int& s : stored) s = 65535 - s;
            expected = Stretched(stored, 65535);
            for (int& s : expected) s = 65535 - s;
            EXPECT_LE(MaxDifference(Samples(got.bitmap), expected), 1);  // dcmtk rounds
        }
    }
}

// 8-bit images made by img2dcm (gray and colour from JPEG files, RGB from a
// BMP) and converted by dcmtk: native pixels as they are, compressed
// one-sample pixels stretched, RGB in place whatever the encoding, palette
// indices through their tables; the component loads each without error.
TEST_F(ToolsDicom, EightBitAndRGBImagesMatchDcmj2pnm) {
    const fs::path jpeg = folder_ / "gray.jpg", bmp = folder_ / "rgb.bmp", rose = folder_ / "rose.jpg";
    RunChecked("convert -size 48x32 'gradient:gray(20)-gray(230)' -type Grayscale " + Q(jpeg));
    RunChecked("convert -size 48x32 gradient:red-blue -fill lime -draw 'rectangle 4,4 20,12' -type truecolor BMP3:" + Q(bmp));
    RunChecked("convert rose: " + Q(rose));
    const fs::path grayJpeg = folder_ / "gray_baseline.dcm", rgb = folder_ / "rgb.dcm", roseJpeg = folder_ / "rose.dcm";
    RunChecked("img2dcm " + Q(jpeg) + " " + Q(grayJpeg));
    RunChecked("img2dcm -i BMP " + Q(bmp) + " " + Q(rgb));
    RunChecked("img2dcm " + Q(rose) + " " + Q(roseJpeg));
    // Indices with 16-bit red, green and blue tables of 256 entries.
    Bytes indices, red, green, blue;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) indices.push_back(static_cast<uint8_t>(x * 5 + y * 3));
    for (int i = 0; i < 256; ++i) {
        for (const auto& [table, level] : {std::pair{&red, i}, {&green, 255 - i}, {&blue, i * 7 % 256}})
            table->insert(table->end(), {static_cast<uint8_t>(level), static_cast<uint8_t>(level)});
    }
    WriteRaw(folder_ / "indices.raw", indices);
    std::string tables;
    for (const auto& [element, table, name] : {std::tuple{1, &red, "red"}, {2, &green, "green"}, {3, &blue, "blue"}}) {
        WriteRaw(folder_ / (std::string(name) + ".raw"), *table);
        tables += "(0028,110" + std::to_string(element) + ") US 256\\0\\16\n(0028,120" + std::to_string(element) +
                  ") OW =" + (folder_ / (std::string(name) + ".raw")).string() + "\n";
    }
    const fs::path palette = Make("palette", Dump(48, 32, 1, "PALETTE COLOR", 8, 8, 0, tables, folder_ / "indices.raw"));
    const fs::path gray = Convert("dcmdjpeg", grayJpeg, "gray");
    // Planar RGB: the same pixels, one colour plane after the other.
    const TPnm rgbPixels = Reference(rgb, "+op");
    Bytes planes;
    for (int k = 0; k < 3; ++k)
        for (size_t i = static_cast<size_t>(k); i < rgbPixels.samples.size(); i += 3)
            planes.push_back(static_cast<uint8_t>(rgbPixels.samples[i]));
    WriteRaw(folder_ / "planar.raw", planes);
    const fs::path planar =
        Make("rgb_planar", Dump(48, 32, 3, "RGB", 8, 8, 0, "(0028,0006) US 1\n", folder_ / "planar.raw"));
    // Baseline JPEG decoders may differ by a few levels (IDCT, chroma
    // upsampling); everything else is exact.
    const struct {
        fs::path file;
        TIEPixelFormat format;
        bool stretched;
        int tolerance;
    } cases[] = {
        {gray, ie8g, false, 0},
        {Convert("dcmconv +tb", gray, "gray_big"), ie8g, false, 0},
        {Convert("dcmconv +ti", gray, "gray_implicit"), ie8g, false, 0},
        {grayJpeg, ie8g, true, 4},
        {Convert("dcmcrle", gray, "gray_rle"), ie8g, true, 0},
        {Convert("dcmcjpeg", gray, "gray_lossless"), ie8g, true, 0},
        {rgb, ie24RGB, false, 0},
        {Convert("dcmconv +tb", rgb, "rgb_big"), ie24RGB, false, 0},
        {Convert("dcmconv +td", rgb, "rgb_deflated"), ie24RGB, false, 0},
        {planar, ie24RGB, false, 0},
        {palette, ie24RGB, false, 0},
        {Convert("dcmcrle", palette, "palette_rle"), ie24RGB, false, 0},
        {Convert("dcmcrle", rgb, "rgb_rle"), ie24RGB, false, 0},
        {Convert("dcmcjpeg", rgb, "rgb_lossless"), ie24RGB, false, 0},
        {Convert("dcmcjpeg +eb", rgb, "rgb_baseline"), ie24RGB, false, 6},
        {roseJpeg, ie24RGB, false, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        TDecoded got;
        ReadFile(c.file, got);
        ASSERT_FALSE(got.aborted);
        ASSERT_EQ(got.bitmap.GetPixelFormat(), c.format);
        ASSERT_EQ(got.bitmap.GetWidth(), c.file == roseJpeg ? 70 : 48);
        const bool indexed = c.file.stem().string().rfind("palette", 0) == 0;
        EXPECT_EQ(got.params.SamplesPerPixel, c.format == ie24RGB && !indexed ? 3 : 1);
        std::vector<int> expected = Reference(c.file, "-W +op").samples;
        if (c.stretched) expected = Stretched(expected, 255);
        EXPECT_LE(MaxDifference(Samples(got.bitmap), expected), c.tolerance);
        TVidurErIO io;
        io.LoadFromFile(c.file.string());
        EXPECT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.Bitmap()->GetWidth(), got.bitmap.GetWidth());
    }
}

// Palette tables of 16-bit entries spread over the whole range: each colour
// is the entry's nearest 8-bit level (dcmj2pnm's 16-bit output gives the
// entries as they are), native and run-length coded.
TEST_F(ToolsDicom, SixteenBitPaletteEntriesComeToTheirNearestLevel) {
    Bytes indices;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) indices.push_back(static_cast<uint8_t>(x * 7 + y * 11));
    WriteRaw(folder_ / "indices.raw", indices);
    std::string tables;
    for (int element = 1; element <= 3; ++element) {
        Bytes table;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t v = (i * (40503u + 2u * element) + 977u * element) & 0xFFFF;
            table.insert(table.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        }
        const fs::path file = folder_ / ("table" + std::to_string(element) + ".raw");
        WriteRaw(file, table);
        tables += "(0028,110" + std::to_string(element) + ") US 256\\0\\16\n(0028,120" + std::to_string(element) +
                  ") OW =" + file.string() + "\n";
    }
    const fs::path palette = Make("palette16", Dump(40, 24, 1, "PALETTE COLOR", 8, 8, 0, tables, folder_ / "indices.raw"));
    for (const fs::path& file : {palette, Convert("dcmcrle", palette, "palette16_rle")}) {
        SCOPED_TRACE(file.filename().string());
        TDecoded got;
        ReadFile(file, got);
        ASSERT_FALSE(got.aborted);
        ASSERT_EQ(got.bitmap.GetPixelFormat(), ie24RGB);
        std::vector<int> expected = Reference(file, "-W +opw").samples;
        ASSERT_EQ(expected.size(), indices.size() * 3);
        for (int& s : expected) s = (s * 255 + 32767) / 65535;
        EXPECT_EQ(MaxDifference(Samples(got.bitmap), expected), 0);
    }
}

// A multi-frame baseline JPEG file with an offset table: the frame asked
// for, the last one for an index beyond it; native multi-frame data too.
TEST_F(ToolsDicom, FramesOfMultiFrameFiles) {
    const int w = 24, h = 16, frames = 3;
    Bytes pixels;
    for (int f = 0; f < frames; ++f)
        for (int i = 0; i < w * h; ++i) pixels.push_back(static_cast<uint8_t>((i * 7 + f * 80) % 256));
    WriteRaw(folder_ / "frames.raw", pixels);
    const fs::path native =
        Make("frames", Dump(w, h, 1, "MONOCHROME2", 8, 8, 0, "(0028,0008) IS [3]\n", folder_ / "frames.raw"));
    const fs::path jpeg = Convert("dcmcjpeg +eb", native, "frames_baseline");
    EXPECT_EQ(IEGetDICOMImageCount(jpeg.string()), 3);
    for (const fs::path& file : {native, jpeg}) {
        for (const int32_t index : {2, 9}) {
            SCOPED_TRACE(file.filename().string() + " " + std::to_string(index));
            TDecoded got;
            ReadFile(file, got, index);
            ASSERT_FALSE(got.aborted);
            EXPECT_EQ(got.params.ImageIndex, 2);
            EXPECT_EQ(got.params.ImageCount, 3);
            std::vector<int> expected = Reference(file, "-W +op +F 3").samples;
            if (file == jpeg) expected = Stretched(expected, 255);
            EXPECT_LE(MaxDifference(Samples(got.bitmap), expected), file == jpeg ? 4 : 0);
        }
    }
}

// One-bit images: eight pixels a byte from the lowest bit, frames that
// start inside a byte, MONOCHROME1, implicit and big-endian data sets; the
// pixels of every frame as dcmj2pnm shows them.
TEST_F(ToolsDicom, OneBitImagesMatchDcmj2pnm) {
    const int w = 13, h = 5, frames = 3;  // 65 bits a frame
    Bytes bits((w * h * frames + 7) / 8);
    for (int i = 0; i < w * h * frames; ++i)
        if ((i * 7 + i / 13) % 5 < 2) bits[static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1 << (i % 8));
    WriteRaw(folder_ / "bits.raw", bits);
    const fs::path two = Make("bits", Dump(w, h, 1, "MONOCHROME2", 1, 1, 0, "(0028,0008) IS [3]\n", folder_ / "bits.raw"));
    const fs::path one =
        Make("bits_m1", Dump(w, h, 1, "MONOCHROME1", 1, 1, 0, "(0028,0008) IS [3]\n", folder_ / "bits.raw"));
    for (const fs::path& file : {two, one, Convert("dcmconv +ti", two, "bits_implicit"), Convert("dcmconv +tb", two, "bits_big")}) {
        for (int32_t frame = 0; frame < frames; ++frame) {
            SCOPED_TRACE(file.filename().string() + " " + std::to_string(frame));
            TDecoded got;
            ReadFile(file, got, frame);
            ASSERT_FALSE(got.aborted);
            ASSERT_EQ(got.bitmap.GetPixelFormat(), ie1g);
            EXPECT_EQ(Samples(got.bitmap), Reference(file, "+Wm +op +F " + std::to_string(frame + 1)).samples);
        }
        TVidurErIO io;
        io.LoadFromFile(file.string());
        EXPECT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.Bitmap()->GetWidth(), w);
    }
}

// The component reads DICOM by name and by content, with every tag dcmdump
// lists; a cut file and a file without pixels fail with a message.
TEST_F(ToolsDicom, ComponentLoadsTagsAndRefusesDamage) {
    Bytes pixels(20 * 10 * 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
    WriteRaw(folder_ / "small.raw", pixels);
    const fs::path file =
        Make("small", Dump(20, 10, 1, "MONOCHROME2", 16, 12, 0, "(0028,1050) DS [2000]\n(0028,1051) DS [1000]\n",
                           folder_ / "small.raw"));
    int listed = 0;
    std::istringstream lines(RunCommand("dcmdump " + Q(file)));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("(", 0) == 0 && line.rfind("(7fe0", 0) != 0) ++listed;
    const fs::path renamed = folder_ / "small.bin";
    fs::copy_file(file, renamed, fs::copy_options::overwrite_existing);
    for (const bool byContent : {false, true}) {
        TVidurErIO io;
        if (byContent) io.LoadFromFileByContent(renamed.string());
        else io.LoadFromFile(file.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        EXPECT_EQ(io.ImageParams.FileType, 28);
        EXPECT_EQ(io.Bitmap()->GetPixelFormat(), ie16g);
        EXPECT_EQ(io.Bitmap()->GetWidth(), 20);
        EXPECT_EQ(io.ImageParams.BitsPerSample, 12);
        EXPECT_EQ(io.ImageParams.DicomTags.Count(), listed);
        const auto& name = io.ImageParams.DicomTags.GetTag(io.ImageParams.DicomTags.IndexOf(0x0010, 0x0010));
        EXPECT_EQ(std::string(name.Data.begin(), name.Data.begin() + 8), "Doe^Jane");
    }
    // Cut inside the pixels, and cut before them.
    const Bytes whole = ReadBytes(file);
    for (const size_t keep : {whole.size() - 100, whole.size() - 420}) {
        TVidurErIO io;
        TMemoryStream stream(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
        io.LoadFromStreamDICOM(stream);
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_FALSE(io.LastError().empty());
    }
}

// Data sets built here: the fixes of the 16-bit adjustment (negative
// values keep their order; a flat image keeps its level), MONOCHROME1,
// the RLE decoder, counting and refusing.
Bytes ExplicitElement(uint16_t group, uint16_t element, const char* vr, const Bytes& value) {
    Bytes out = {static_cast<uint8_t>(group), static_cast<uint8_t>(group >> 8), static_cast<uint8_t>(element),
                 static_cast<uint8_t>(element >> 8), static_cast<uint8_t>(vr[0]), static_cast<uint8_t>(vr[1])};
    const bool longLength = std::string(vr) == "OW" || std::string(vr) == "OB";
    if (longLength) out.insert(out.end(), {0, 0});
    const auto n = static_cast<uint32_t>(value.size());
    out.push_back(static_cast<uint8_t>(n)), out.push_back(static_cast<uint8_t>(n >> 8));
    if (longLength) out.push_back(static_cast<uint8_t>(n >> 16)), out.push_back(static_cast<uint8_t>(n >> 24));
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes U16(int v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes DataSet(const std::string& photometric, int representation, const std::vector<int16_t>& samples, int rows = 1,
              int columns = 0) {
    Bytes set;
    auto add = [&](const Bytes& e) { set.insert(set.end(), e.begin(), e.end()); };
    add(ExplicitElement(0x0028, 0x0002, "US", U16(1)));
    add(ExplicitElement(0x0028, 0x0004, "CS", Text(photometric)));
    add(ExplicitElement(0x0028, 0x0010, "US", U16(rows)));
    add(ExplicitElement(0x0028, 0x0011, "US", U16(columns ? columns : static_cast<int>(samples.size()))));
    add(ExplicitElement(0x0028, 0x0100, "US", U16(16)));
    add(ExplicitElement(0x0028, 0x0101, "US", U16(16)));
    add(ExplicitElement(0x0028, 0x0103, "US", U16(representation)));
    Bytes pixels;
    for (int16_t s : samples) pixels.push_back(static_cast<uint8_t>(s)), pixels.push_back(static_cast<uint8_t>(s >> 8));
    add(ExplicitElement(0x7FE0, 0x0010, "OW", pixels));
    return set;
}

// Reads a data set from memory; true when the read aborted.
bool ReadBytesAborts(const Bytes& set, TIOParamsVals& params, TIEBitmap* bitmap) {
    TMemoryStream stream(set);
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    IEReadDICOMStream(stream, params, bitmap, false, progress);
    return aborted;
}

TEST(Dicom, AdjustmentInversionRLEAndCounting) {
    const struct {
        const char* photometric;
        std::vector<int16_t> samples;
        std::vector<int> expected;
    } cases[] = {
        {"MONOCHROME2", {-10, -100, 50}, {39321, 0, 65535}},  // order kept across negative values
        {"MONOCHROME2", {-100, -10}, {0, 65535}},
        {"MONOCHROME2", {300, 300, 300}, {300, 300, 300}},  // flat: nothing to stretch
        {"MONOCHROME1 ", {0, 1000}, {65535, 0}},
    };
    for (const auto& c : cases) {
        TIOParamsVals params;
        TIEBitmap bitmap;
        ASSERT_FALSE(ReadBytesAborts(DataSet(c.photometric, 1, c.samples), params, &bitmap));
        EXPECT_EQ(Samples(bitmap), c.expected);
        EXPECT_EQ(params.DicomTags.Count(), 7);
    }

    // PackBits: a literal run, a repeat, the no-op, then the end of data.
    TMemoryStream rle(Bytes{2, 'a', 'b', 'c', 0xFD, 'z', 0x80, 0, 'q'});
    uint8_t out[10] = {};
    EXPECT_EQ(IEDecodeDICOMRLE(rle, out, 10), 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "abczzzzq");

    TMemoryStream single(DataSet("MONOCHROME2", 0, {1, 2}));
    EXPECT_EQ(IEGetDICOMStreamImageCount(single), 1);
    EXPECT_EQ(single.GetPosition(), 0);
    Bytes noPixels = DataSet("MONOCHROME2", 0, {1, 2});
    noPixels.resize(40);
    TMemoryStream none(noPixels);
    EXPECT_EQ(IEGetDICOMStreamImageCount(none), 0);
    // Sizes that the data cannot hold are refused before memory is taken.
    TIOParamsVals params;
    TIEBitmap bitmap;
    EXPECT_TRUE(ReadBytesAborts(DataSet("MONOCHROME2", 0, {1, 2}, 60000, 60000), params, &bitmap));
    // Without a bitmap only a header read is possible.
    EXPECT_TRUE(ReadBytesAborts(DataSet("MONOCHROME2", 0, {1, 2}), params, nullptr));
}

TEST(Dicom, LosslessJPEGWhoseDataEndsBeforeItsLinesIsRefused) {
    // A frame header of 60000 x 60000 grey samples, one Huffman table (a
    // single one-bit code for difference category 0) and a scan of a few
    // bytes: the decoder stops where the data ends, not after 3.6e9 samples.
    Bytes jpeg{0xFF, 0xD8,                                               // SOI
               0xFF, 0xC3, 0x00, 0x0B, 8, 0xEA, 0x60, 0xEA, 0x60, 1, 1, 0x11, 0,  // SOF3
               0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // DHT
               0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 1, 0, 0,             // SOS, predictor 1
               0x00, 0x00, 0x00, 0x00, 0xFF, 0xD9};
    TMemoryStream stream(jpeg);
    TIEBitmap bitmap;
    bitmap.Allocate(4, 4, ie8g);
    EXPECT_FALSE(IEDecodeLosslessJPEG(stream, nullptr, &bitmap, static_cast<int64_t>(jpeg.size())));
    // A Huffman table of three one-bit codes, more than one bit can hold, is
    // refused before any code is looked up.
    Bytes oversubscribed = jpeg;
    oversubscribed[20] = 3;
    oversubscribed[18] = 0x16;
    oversubscribed.insert(oversubscribed.begin() + 37, {1, 2});
    TMemoryStream damaged(oversubscribed);
    EXPECT_FALSE(IEDecodeLosslessJPEG(damaged, nullptr, &bitmap, static_cast<int64_t>(oversubscribed.size())));
}

// Lossless JPEG charges the load's budget for every line it decodes, as
// the other JPEG decoders do: 4 lines of 4 grey samples, each difference
// a one-bit code.
TEST(Dicom, LosslessJPEGChargesTheLinesItDecodes) {
    const Bytes jpeg{0xFF, 0xD8,
                     0xFF, 0xC3, 0x00, 0x0B, 8, 0x00, 0x04, 0x00, 0x04, 1, 1, 0x11, 0,
                     0xFF, 0xC4, 0x00, 0x14, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 1, 0, 0,
                     0x00, 0x00, 0x00, 0x00, 0xFF, 0xD9};
    TIEBitmap bitmap;
    bitmap.Allocate(4, 4, ie8g);
    TWorkBudget budget("lossless.dcm", static_cast<int64_t>(jpeg.size()));
    TWorkBudgetScope scope(budget);
    TMemoryStream stream(jpeg);
    ASSERT_TRUE(IEDecodeLosslessJPEG(stream, nullptr, &bitmap, static_cast<int64_t>(jpeg.size())));
    EXPECT_EQ(bitmap.GetScanline(3)[3], 128);
    EXPECT_EQ(budget.Spent(), 16);
}

// An explicit little-endian data set whose pixel data is encapsulated: an
// offset table (table bytes), then one fragment. extra holds elements of
// group 0028 after (0028,0103), in tag order.
Bytes Encapsulated(const std::string& syntax, int width, int height, int samples, const std::string& photometric,
                   const std::string& frames, const Bytes& table, Bytes fragment, int allocated = 8, int stored = 8,
                   int representation = 0, const Bytes& extra = {}) {
    auto even = [](std::string s, char pad) { return s.size() % 2 ? s + pad : s; };
    Bytes set;
    auto add = [&](const Bytes& e) { set.insert(set.end(), e.begin(), e.end()); };
    add(ExplicitElement(0x0002, 0x0010, "UI", Text(even(syntax, '\0'))));
    add(ExplicitElement(0x0028, 0x0002, "US", U16(samples)));
    add(ExplicitElement(0x0028, 0x0004, "CS", Text(even(photometric, ' '))));
    add(ExplicitElement(0x0028, 0x0008, "IS", Text(even(frames, ' '))));
    add(ExplicitElement(0x0028, 0x0010, "US", U16(height)));
    add(ExplicitElement(0x0028, 0x0011, "US", U16(width)));
    add(ExplicitElement(0x0028, 0x0100, "US", U16(allocated)));
    add(ExplicitElement(0x0028, 0x0101, "US", U16(stored)));
    add(ExplicitElement(0x0028, 0x0102, "US", U16(stored - 1)));
    add(ExplicitElement(0x0028, 0x0103, "US", U16(representation)));
    add(extra);
    add({0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    if (fragment.size() % 2) fragment.push_back(0);
    for (const Bytes* item : {static_cast<const Bytes*>(&table), static_cast<const Bytes*>(&fragment)}) {
        const auto n = static_cast<uint32_t>(item->size());
        add({0xFE, 0xFF, 0x00, 0xE0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)});
        add(*item);
    }
    add({0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0});
    return set;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// JPEG 2000 frames that opj_compress coded without loss decode to their
// pixels; a file that claims 200,000,000 frames beside an offset table of
// one reads that one without sizing anything by the claim.
TEST_F(ToolsDicom, JPEG2000FramesAndClaimedFrameCounts) {
    REQUIRE_TOOL("opj_compress");
    const fs::path ppm = folder_ / "colour.ppm", pgm = folder_ / "grey.pgm";
    RunChecked("convert -size 40x24 gradient:red-blue -fill lime -draw 'rectangle 4,4 20,12' -depth 8 " + Q(ppm));
    RunChecked("convert -size 40x24 'gradient:gray(30)-gray(200)' -depth 8 " + Q(pgm));
    const struct {
        const char* syntax;
        fs::path source;
        int samples;
        const char* photometric;
        const char* frames;
    } cases[] = {
        {"1.2.840.10008.1.2.4.90", ppm, 3, "RGB", "1"},
        {"1.2.840.10008.1.2.4.91", pgm, 1, "MONOCHROME2", "1"},
        {"1.2.840.10008.1.2.4.91", pgm, 1, "MONOCHROME2", "200000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.filename().string() + " " + c.frames);
        const fs::path j2k = folder_ / (c.source.stem().string() + ".j2k");
        RunChecked("opj_compress -n 3 -i " + Q(c.source) + " -o " + Q(j2k));
        const fs::path file = folder_ / (c.source.stem().string() + "_" + c.frames + ".dcm");
        WriteRaw(file, Encapsulated(c.syntax, 40, 24, c.samples, c.photometric, c.frames, Bytes(4, 0), ReadBytes(j2k)));
        const long before = PeakKilobytes();
        TDecoded got;
        ReadFile(file, got, 5);
        EXPECT_LT(PeakKilobytes() - before, 100 * 1024);
        ASSERT_FALSE(got.aborted);
        EXPECT_EQ(got.params.ImageIndex, 0);
        std::vector<int> expected = ReadPnm(c.source).samples;
        if (c.samples == 1) expected = Stretched(expected, 255);
        EXPECT_EQ(MaxDifference(Samples(got.bitmap), expected), 0);
    }
}

// Raw deflate data of the parts in turn: each but the last ends with a full
// flush, so a part's bytes may be repeated (a long run of zeros made of one
// compressed piece), and the last ends the stream.
Bytes RawDeflate(const std::vector<std::pair<Bytes, int>>& parts) {
    Bytes out;
    for (size_t i = 0; i < parts.size(); ++i) {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        Bytes input = parts[i].first, piece(deflateBound(&z, static_cast<uLong>(input.size())) + 64);
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(input.size());
        z.next_out = piece.data();
        z.avail_out = static_cast<uInt>(piece.size());
        deflate(&z, i + 1 == parts.size() ? Z_FINISH : Z_FULL_FLUSH);
        piece.resize(piece.size() - z.avail_out);
        deflateEnd(&z);
        for (int k = 0; k < parts[i].second; ++k) out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

// A deflated data set of less than 2 MB that inflates to a great deal more
// reads in less than 64 MB beyond what the process held.
void ExpectReadInLittleMemory(const Bytes& file, TIOParamsVals& params, TIEBitmap& bitmap) {
    EXPECT_LT(file.size(), size_t{2} << 20);
    const long before = PeakKilobytes();
    ASSERT_FALSE(ReadBytesAborts(file, params, &bitmap));
    EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
}

// A deflated data set whose 10 x 10 picture lies behind three private
// elements of 384 MiB of zeros each, as 1.2 MB: the picture reads in
// little memory, the large values listed without being kept; cut short, the
// data set is damaged.
TEST(Dicom, DeflatedDataSetsAreInflatedAsTheyAreRead) {
    const Bytes zeros(size_t{16} << 20, 0);
    std::vector<int16_t> samples(100);
    for (int i = 0; i < 100; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>(i * 37);
    // pieces of 16 MiB in each large element.
    auto make = [&](int pieces) {
        Bytes file(128, 0);
        file.insert(file.end(), {'D', 'I', 'C', 'M'});
        const Bytes syntax = ExplicitElement(0x0002, 0x0010, "UI", Text("1.2.840.10008.1.2.1.99"));
        file.insert(file.end(), syntax.begin(), syntax.end());
        std::vector<std::pair<Bytes, int>> parts;
        for (uint8_t element = 0x10; element < 0x13; ++element) {
            Bytes head = {0x09, 0x00, element, 0x10, 'O', 'B', 0, 0};
            const uint32_t length = uint32_t(pieces) << 24;
            for (int i = 0; i < 4; ++i) head.push_back(static_cast<uint8_t>(length >> (8 * i)));
            parts.emplace_back(head, 1);
            parts.emplace_back(zeros, pieces);
        }
        parts.emplace_back(DataSet("MONOCHROME2", 0, samples, 10, 10), 1);
        const Bytes deflated = RawDeflate(parts);
        file.insert(file.end(), deflated.begin(), deflated.end());
        return file;
    };
    TIOParamsVals params;
    TIEBitmap bitmap;
    ExpectReadInLittleMemory(make(24), params, bitmap);
    ASSERT_EQ(bitmap.GetWidth(), 10);
    ASSERT_EQ(bitmap.GetHeight(), 10);
    EXPECT_EQ(Samples(bitmap), Stretched(std::vector<int>(samples.begin(), samples.end()), 65535));
    for (uint16_t element : {0x1010, 0x1011, 0x1012}) {
        const int32_t at = params.DicomTags.IndexOf(0x0009, element);
        ASSERT_GE(at, 0);
        EXPECT_EQ(params.DicomTags.GetTag(at).DataLength, 24 << 24);
        EXPECT_TRUE(params.DicomTags.GetTag(at).Data.empty());
    }
    EXPECT_GE(params.DicomTags.IndexOf(0x0028, 0x0010), 0);

    Bytes cut = make(1);
    cut.resize(cut.size() - 64);
    TIOParamsVals cutParams;
    TIEBitmap cutBitmap;
    EXPECT_TRUE(ReadBytesAborts(cut, cutParams, &cutBitmap));
}

// A deflated data set whose 10 x 10 8-bit picture says its Pixel Data value
// holds 1,006,633,060 bytes (the 100 it needs, then zeros): the 100 are
// inflated and the rest left, so the picture reads in little memory, as the
// same data set with a value of 100 bytes reads.
TEST(Dicom, DeflatedPixelDataIsInflatedOnlyAsFarAsThePictureNeeds) {
    Bytes picture(100);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 2 + 10);
    auto make = [&](int zeroPieces) {
        Bytes set;
        auto add = [&](const Bytes& e) { set.insert(set.end(), e.begin(), e.end()); };
        add(ExplicitElement(0x0028, 0x0002, "US", U16(1)));
        add(ExplicitElement(0x0028, 0x0004, "CS", Text("MONOCHROME2")));
        add(ExplicitElement(0x0028, 0x0010, "US", U16(10)));
        add(ExplicitElement(0x0028, 0x0011, "US", U16(10)));
        add(ExplicitElement(0x0028, 0x0100, "US", U16(8)));
        add(ExplicitElement(0x0028, 0x0101, "US", U16(8)));
        add(ExplicitElement(0x0028, 0x0103, "US", U16(0)));
        const uint32_t length = 100 + (uint32_t(zeroPieces) << 24);
        add({0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
             static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)});
        set.insert(set.end(), picture.begin(), picture.end());
        Bytes file(128, 0);
        file.insert(file.end(), {'D', 'I', 'C', 'M'});
        const Bytes syntax = ExplicitElement(0x0002, 0x0010, "UI", Text("1.2.840.10008.1.2.1.99"));
        file.insert(file.end(), syntax.begin(), syntax.end());
        const Bytes deflated = RawDeflate({{set, 1}, {Bytes(size_t{16} << 20, 0), zeroPieces}, {Bytes(), 1}});
        file.insert(file.end(), deflated.begin(), deflated.end());
        return file;
    };
    TIOParamsVals plainParams;
    TIEBitmap plain;
    ASSERT_FALSE(ReadBytesAborts(make(0), plainParams, &plain));
    ASSERT_EQ(plain.GetWidth(), 10);

    TIOParamsVals params;
    TIEBitmap bitmap;
    ExpectReadInLittleMemory(make(60), params, bitmap);
    EXPECT_EQ(params.ImageCount, 1);
    ASSERT_EQ(bitmap.GetWidth(), 10);
    ASSERT_EQ(bitmap.GetHeight(), 10);
    EXPECT_EQ(Samples(bitmap), Samples(plain));
}

// Deflated data sets whose Pixel Data value inflates to a gigabyte, in the
// shapes a value can take: many small frames, encapsulated items, and a
// picture larger than the value. Each deflate stream is cut just before its
// end, so a reader that inflated the whole value would find it damaged:
// a frame loads from the bytes before it, and what cannot be read is
// refused before anything is inflated, all in little memory.
TEST(Dicom, DeflatedPixelDataOfEveryShapeIsInflatedOnlyForTheFrameRead) {
    const Bytes zeros(size_t{16} << 20, 0);
    constexpr int kPieces = 60;  // about a gigabyte of zeros
    Bytes frames(300);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<uint8_t>(i * 7 + 3);
    auto make = [&](int side, int bits, const char* count, bool encapsulated) {
        Bytes set;
        auto add = [&](const Bytes& e) { set.insert(set.end(), e.begin(), e.end()); };
        add(ExplicitElement(0x0028, 0x0002, "US", U16(1)));
        add(ExplicitElement(0x0028, 0x0004, "CS", Text("MONOCHROME2 ")));
        if (count) add(ExplicitElement(0x0028, 0x0008, "IS", Text(count)));
        add(ExplicitElement(0x0028, 0x0010, "US", U16(side)));
        add(ExplicitElement(0x0028, 0x0011, "US", U16(side)));
        add(ExplicitElement(0x0028, 0x0100, "US", U16(bits)));
        add(ExplicitElement(0x0028, 0x0101, "US", U16(bits)));
        add(ExplicitElement(0x0028, 0x0102, "US", U16(bits - 1)));
        add(ExplicitElement(0x0028, 0x0103, "US", U16(0)));
        const uint32_t zeroBytes = uint32_t{kPieces} << 24;
        auto le32 = [](uint32_t v) {
            return Bytes{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 24)};
        };
        auto append = [&](const Bytes& b) { set.insert(set.end(), b.begin(), b.end()); };
        append({0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0});
        if (encapsulated) {
            append(le32(0xFFFFFFFF));
            append({0xFE, 0xFF, 0x00, 0xE0}), append(le32(0));
            append({0xFE, 0xFF, 0x00, 0xE0}), append(le32(zeroBytes));
        } else {
            append(le32(static_cast<uint32_t>(frames.size()) + zeroBytes));
            append(frames);
        }
        Bytes file(128, 0);
        file.insert(file.end(), {'D', 'I', 'C', 'M'});
        const Bytes syntax = ExplicitElement(0x0002, 0x0010, "UI", Text("1.2.840.10008.1.2.1.99"));
        file.insert(file.end(), syntax.begin(), syntax.end());
        const Bytes deflated = RawDeflate({{set, 1}, {zeros, kPieces}, {Bytes(), 1}});
        file.insert(file.end(), deflated.begin(), deflated.end() - 2);  // without its last block
        return file;
    };
    struct TRead {
        bool aborted;
        std::string failure;
        long kilobytes;
    };
    auto read = [](const Bytes& file, TIOParamsVals& params, TIEBitmap& bitmap) {
        TMemoryStream stream(file);
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        std::string failure;
        const long before = PeakKilobytes();
        IEReadDICOMStream(stream, params, &bitmap, false, progress, &failure);
        return TRead{aborted, failure, PeakKilobytes() - before};
    };

    // Ten million frames of 10 x 10 declared: each frame read is the bytes
    // it needs, and the count is what the value holds.
    for (int32_t index : {0, 2}) {
        SCOPED_TRACE("frame " + std::to_string(index));
        const Bytes file = make(10, 8, "10000000", false);
        EXPECT_LT(file.size(), size_t{2} << 20);
        TIOParamsVals params;
        params.ImageIndex = index;
        TIEBitmap bitmap;
        const TRead got = read(file, params, bitmap);
        ASSERT_FALSE(got.aborted) << got.failure;
        EXPECT_LT(got.kilobytes, 64 * 1024);
        EXPECT_EQ(params.ImageCount, 10000000);
        ASSERT_EQ(bitmap.GetWidth(), 10);
        const std::vector<int> samples = Samples(bitmap);
        EXPECT_EQ(samples, std::vector<int>(frames.begin() + 100 * index, frames.begin() + 100 * (index + 1)));
        TMemoryStream counted(file);
        EXPECT_EQ(IEGetDICOMStreamImageCount(counted), 10000000);
    }
    // Encapsulated data the deflated syntax cannot decode, and a picture of
    // 30000 x 30000 16-bit samples (1.8 GB) in a value of 1 GB.
    const struct {
        const char* shape;
        Bytes file;
        const char* says;
    } refused[] = {
        {"encapsulated", make(10, 8, nullptr, true), "transfer syntax 1.2.840.10008.1.2.1.99 is not supported"},
        {"larger than its value", make(30000, 16, nullptr, false), "the pixel data ends before the picture does"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.shape);
        TIOParamsVals params;
        TIEBitmap bitmap;
        const TRead got = read(c.file, params, bitmap);
        EXPECT_TRUE(got.aborted);
        EXPECT_EQ(got.failure, c.says);
        EXPECT_LT(got.kilobytes, 64 * 1024);
        EXPECT_EQ(bitmap.GetWidth(), 0);
    }
}

// A deflated data set of a few kilobytes may hold millions of elements:
// those after the first kDICOMMostListedElements are read, not listed, and
// the picture behind them still loads.
TEST(Dicom, ElementsPastTheListedMostAreReadNotListed) {
    std::vector<int16_t> samples(100);
    for (int i = 0; i < 100; ++i) samples[static_cast<size_t>(i)] = static_cast<int16_t>(i * 5);
    Bytes many;
    const Bytes empty = ExplicitElement(0x0011, 0x0010, "LO", {});
    for (int i = 0; i < kDICOMMostListedElements + 1000; ++i) many.insert(many.end(), empty.begin(), empty.end());
    Bytes file(128, 0);
    file.insert(file.end(), {'D', 'I', 'C', 'M'});
    const Bytes syntax = ExplicitElement(0x0002, 0x0010, "UI", Text("1.2.840.10008.1.2.1.99"));
    file.insert(file.end(), syntax.begin(), syntax.end());
    const Bytes deflated = RawDeflate({{many, 1}, {DataSet("MONOCHROME2", 0, samples, 10, 10), 1}});
    file.insert(file.end(), deflated.begin(), deflated.end());
    TIOParamsVals params;
    TIEBitmap bitmap;
    ASSERT_FALSE(ReadBytesAborts(file, params, &bitmap));
    EXPECT_EQ(params.DicomTags.Count(), kDICOMMostListedElements);
    ASSERT_EQ(bitmap.GetWidth(), 10);
    EXPECT_EQ(Samples(bitmap), Stretched(std::vector<int>(samples.begin(), samples.end()), 65535));
}

// Each element read is work its bytes must back: 100 KB of deflate data
// holding 12 million empty elements before the picture are refused as a
// load, while the same picture behind 100,000
// elements loads.
TEST(Dicom, ElementsAreChargedToTheLoad) {
    std::vector<int16_t> samples(100, 7);
    const Bytes empty = ExplicitElement(0x0011, 0x0010, "LO", {});
    auto make = [&](int pieces) {
        Bytes many;
        for (int i = 0; i < 100000; ++i) many.insert(many.end(), empty.begin(), empty.end());
        Bytes file(128, 0);
        file.insert(file.end(), {'D', 'I', 'C', 'M'});
        const Bytes syntax = ExplicitElement(0x0002, 0x0010, "UI", Text("1.2.840.10008.1.2.1.99"));
        file.insert(file.end(), syntax.begin(), syntax.end());
        const Bytes deflated = RawDeflate({{many, pieces}, {DataSet("MONOCHROME2", 0, samples, 10, 10), 1}});
        file.insert(file.end(), deflated.begin(), deflated.end());
        return file;
    };
    const struct {
        int pieces;
        bool refused;
    } cases[] = {{1, false}, {120, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pieces);
        const Bytes file = make(c.pieces);
        TMemoryStream stream(file);
        TVidurErIO io;
        if (c.refused) {
            EXPECT_THROW(io.LoadFromStreamDICOM(stream), EWorkBudget);
        } else {
            io.LoadFromStreamDICOM(stream);
            EXPECT_FALSE(io.AbortFlag) << io.LastError();
            EXPECT_EQ(io.Bitmap()->GetWidth(), 10);
        }
    }
}

// Valid files the reader cannot decode fail and say what is not supported.
TEST_F(ToolsDicom, UnsupportedEncodingsSaySo) {
    REQUIRE_TOOL("dcmcjpls");
    WriteRaw(folder_ / "grey.raw", Bytes(16 * 8, 90));
    const fs::path grey = Make("grey", Dump(16, 8, 1, "MONOCHROME2", 8, 8, 0, "", folder_ / "grey.raw"));
    WriteRaw(folder_ / "dose.raw", Bytes(16 * 8 * 4, 1));
    const struct {
        fs::path file;
        const char* says;
    } cases[] = {
        {Convert("dcmcjpls", grey, "grey_jpegls"), "transfer syntax 1.2.840.10008.1.2.4.80 is not supported"},
        {Make("dose", Dump(16, 8, 1, "MONOCHROME2", 32, 32, 0, "", folder_ / "dose.raw")),
         "1 samples of 32 bits (32 allocated) in 1.2.840.10008.1.2.1 pixel data are not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        TVidurErIO io;
        io.LoadFromFile(c.file.string());
        EXPECT_TRUE(io.AbortFlag);
        EXPECT_NE(io.LastError().find(c.says), std::string::npos) << io.LastError();
    }
}

// Grey JPEG 2000 frames keep every bit of their samples, signed ones too,
// for the rescale and window that native pixels take: the same picture
// coded natively and without loss in JPEG 2000 decodes the same. Where the
// code stream's sign differs from the header's pixel representation (a CT
// whose air at -2000 was coded as unsigned 13-bit samples, and the
// reverse), the header decides.
TEST_F(ToolsDicom, GreyJPEG2000IsRescaledAndWindowedAsNativePixelsAre) {
    REQUIRE_TOOL("opj_compress");
    const int w = 40, h = 24;
    const struct {
        const char* name;
        int stored;
        int lowest, span;
        const char* window;  // center, width
        const char* rescale;  // intercept, or empty
        int representation;   // the header's: 1 signed
        char coded;           // the code stream's: 's' signed, 'u' unsigned
    } cases[] = {
        {"ct14", 14, 0, 2000, "40", "-1024", 1, 's'},     // a CT of 14 bits with HU rescale
        {"mr16", 16, -300, 3000, "600", nullptr, 1, 's'},  // signed 16-bit samples, window only
        {"ct13u", 13, -2000, 3000, "40", "0", 1, 'u'},    // signed in the header, unsigned in the stream
        {"us13s", 13, 0, 6000, "5000", nullptr, 0, 's'},   // unsigned in the header, signed in the stream
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes little, streamBits;
        const int mask = (1 << c.stored) - 1, half = 1 << (c.stored - 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int value = c.lowest + (x * 97 + y * 61) % c.span;
                const auto v = static_cast<int16_t>(value);
                little.push_back(static_cast<uint8_t>(v)), little.push_back(static_cast<uint8_t>(v >> 8));
                // The stored bits as the coder was given them.
                int bits = value & mask;
                if (c.coded == 's' && bits >= half) bits -= mask + 1;
                streamBits.push_back(static_cast<uint8_t>(bits)), streamBits.push_back(static_cast<uint8_t>(bits >> 8));
            }
        const std::string name = c.name;
        WriteRaw(folder_ / (name + ".rawl"), little);
        WriteRaw(folder_ / (name + "_coded.rawl"), streamBits);
        std::string extra = std::string("(0028,1050) DS [") + c.window + "]\n(0028,1051) DS [400]\n";
        if (c.rescale) extra += std::string("(0028,1052) DS [") + c.rescale + "]\n(0028,1053) DS [1]\n";
        const fs::path native = Make(
            name, Dump(w, h, 1, "MONOCHROME2", 16, c.stored, c.representation, extra, folder_ / (name + ".rawl")));
        const fs::path j2k = folder_ / (name + ".j2k");
        RunChecked("opj_compress -n 3 -F " + std::to_string(w) + "," + std::to_string(h) + ",1," + std::to_string(c.stored) +
                   "," + c.coded + " -i " + Q(folder_ / (name + "_coded.rawl")) + " -o " + Q(j2k));
        Bytes group;
        auto add = [&group](const Bytes& e) { group.insert(group.end(), e.begin(), e.end()); };
        add(ExplicitElement(0x0028, 0x1050, "DS", Text(std::string(c.window).size() % 2 ? c.window + std::string(" ") : c.window)));
        add(ExplicitElement(0x0028, 0x1051, "DS", Text("400 ")));
        if (c.rescale) {
            add(ExplicitElement(0x0028, 0x1052, "DS", Text(std::string(c.rescale).size() % 2 ? c.rescale + std::string(" ") : c.rescale)));
            add(ExplicitElement(0x0028, 0x1053, "DS", Text("1 ")));
        }
        const fs::path coded = folder_ / (name + "_j2k.dcm");
        WriteRaw(coded, Encapsulated("1.2.840.10008.1.2.4.90", w, h, 1, "MONOCHROME2", "1", {}, ReadBytes(j2k), 16,
                                     c.stored, c.representation, group));
        TDecoded plain, got;
        ReadFile(native, plain);
        ReadFile(coded, got);
        ASSERT_FALSE(plain.aborted);
        ASSERT_FALSE(got.aborted);
        ASSERT_EQ(got.bitmap.GetPixelFormat(), ie16g);
        EXPECT_EQ(Samples(got.bitmap), Samples(plain.bitmap));
        // dcmj2pnm judges the signed pictures; its window over unsigned
        // samples near the top of 13 bits is not ours.
        if (c.representation == 1)
            EXPECT_LE(MaxDifference(Samples(got.bitmap), Reference(native, "+Wi 1 +opw").samples), 1);
    }
}

// Three-sample pictures as the photometric interpretation gives them: a
// baseline JPEG of RGB components that no Adobe marker describes (one with
// none, one whose marker is too short to hold the transform flag) is not
// taken for YCbCr; native YBR_FULL and YBR_FULL_422 become RGB; an odd
// count of bytes in big-endian words keeps its last byte. dcmj2pnm judges.
TEST_F(ToolsDicom, ColourPicturesFollowTheirPhotometricInterpretation) {
    const int w = 48, h = 32;
    const fs::path bmp = folder_ / "rgb.bmp";
    RunChecked("convert -size 48x32 gradient:red-blue -fill lime -draw 'rectangle 4,4 20,12' -type truecolor BMP3:" + Q(bmp));
    const fs::path rgb = folder_ / "rgb.dcm";
    RunChecked("img2dcm -i BMP " + Q(bmp) + " " + Q(rgb));
    // dcmtk codes RGB with an Adobe marker and the component ids R, G, B.
    const Bytes coded = ReadBytes(Convert("dcmcjpeg +eb +cr", rgb, "rgb_marked"));
    const Bytes start = {0xFF, 0xD8, 0xFF}, end = {0xFF, 0xD9};
    Bytes jpeg(std::search(coded.begin(), coded.end(), start.begin(), start.end()), coded.end());
    jpeg.resize(static_cast<size_t>(std::search(jpeg.begin(), jpeg.end(), end.begin(), end.end()) - jpeg.begin()) + 2);
    // The segments up to the scan, with the ids numbered 0, 1, 2.
    Bytes unmarked = {0xFF, 0xD8}, shortMarker = {0xFF, 0xD8, 0xFF, 0xEE, 0, 12, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0};
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        const size_t length = size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
        Bytes segment(jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xC0)
            for (int k = 0; k < 3; ++k) segment[10 + 3 * static_cast<size_t>(k)] = static_cast<uint8_t>(k);
        if (marker == 0xDA)
            for (int k = 0; k < 3; ++k) segment[5 + 2 * static_cast<size_t>(k)] = static_cast<uint8_t>(k);
        if (marker == 0xDA) segment.insert(segment.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length), jpeg.end());
        if (marker != 0xEE) {
            unmarked.insert(unmarked.end(), segment.begin(), segment.end());
            shortMarker.insert(shortMarker.end(), segment.begin(), segment.end());
        }
        if (marker == 0xDA) break;
        at += 2 + length;
    }
    const fs::path noMarker = folder_ / "rgb_unmarked.dcm", short12 = folder_ / "rgb_short_marker.dcm";
    WriteRaw(noMarker, Encapsulated("1.2.840.10008.1.2.4.50", w, h, 3, "RGB", "1", {}, unmarked));
    WriteRaw(short12, Encapsulated("1.2.840.10008.1.2.4.50", w, h, 3, "RGB", "1", {}, shortMarker));
    // Y Cb Cr of every pixel, and the 4:2:2 pairs Y Y Cb Cr.
    const TPnm pixels = Reference(rgb, "+op");
    Bytes full, pairs;
    std::vector<std::array<int, 3>> ybr;
    for (size_t i = 0; i < pixels.samples.size(); i += 3) {
        const double r = pixels.samples[i], g = pixels.samples[i + 1], b = pixels.samples[i + 2];
        ybr.push_back({int(std::lround(0.299 * r + 0.587 * g + 0.114 * b)),
                       int(std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b)),
                       int(std::lround(128 + 0.5 * r - 0.418688 * g - 0.081312 * b))});
        for (int k = 0; k < 3; ++k) full.push_back(static_cast<uint8_t>(std::clamp(ybr.back()[static_cast<size_t>(k)], 0, 255)));
    }
    for (size_t i = 0; i < ybr.size(); i += 2)
        for (const int v : {ybr[i][0], ybr[i + 1][0], ybr[i][1], ybr[i][2]}) pairs.push_back(static_cast<uint8_t>(std::clamp(v, 0, 255)));
    WriteRaw(folder_ / "ybr_full.raw", full);
    WriteRaw(folder_ / "ybr_422.raw", pairs);
    Bytes odd;
    for (int i = 0; i < 27; ++i) odd.push_back(static_cast<uint8_t>(40 + i * 7));
    WriteRaw(folder_ / "odd.raw", odd);
    std::string oddDump = Dump(3, 3, 3, "RGB", 8, 8, 0, "(0028,0006) US 0\n", folder_ / "odd.raw");
    oddDump.replace(oddDump.find("(7fe0,0010) OB"), 14, "(7fe0,0010) OW");
    const struct {
        fs::path file;
        int tolerance;
    } cases[] = {
        {noMarker, 6},
        {short12, 6},
        {Make("ybr_full", Dump(w, h, 3, "YBR_FULL", 8, 8, 0, "(0028,0006) US 0\n", folder_ / "ybr_full.raw")), 2},
        {Make("ybr_422", Dump(w, h, 3, "YBR_FULL_422", 8, 8, 0, "(0028,0006) US 0\n", folder_ / "ybr_422.raw")), 2},
        {Convert("dcmconv +tb", Make("odd", oddDump), "odd_big"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.filename().string());
        TDecoded got;
        ReadFile(c.file, got);
        ASSERT_FALSE(got.aborted);
        ASSERT_EQ(got.bitmap.GetPixelFormat(), ie24RGB);
        EXPECT_LE(MaxDifference(Samples(got.bitmap), Reference(c.file, "+op").samples), c.tolerance);
    }
}

}  // namespace
