// Camera RAW decoding against LibRaw's raw-identify: a small DNG built here
// from the DNG layout (a Bayer mosaic of a red upper half and a blue lower
// half) decodes at full and half size, 8 and 16 bits, with its camera
// fields; other files are refused and the wrappers keep their bookkeeping.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_raw.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/codepage.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 64, kHeight = 48;

// A little-endian TIFF directory of DNG tags over a 16-bit RGGB mosaic;
// without dng, a plain TIFF directory of the maker's own raw format.
std::vector<uint8_t> MakeDNG(const std::string& make, const std::string& model, bool dng = true) {
    struct TEntry {
        uint16_t tag, type;
        uint32_t count;
        std::vector<uint8_t> data;
    };
    std::vector<TEntry> entries;
    auto bytes16 = [](std::vector<uint32_t> values) {
        std::vector<uint8_t> out;
        for (uint32_t v : values) out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
        return out;
    };
    auto bytes32 = [](std::vector<int64_t> values) {
        std::vector<uint8_t> out;
        for (int64_t v : values)
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        return out;
    };
    auto text = [](const std::string& s) {
        std::vector<uint8_t> out(s.begin(), s.end());
        out.push_back(0);
        return out;
    };
    const uint32_t pixelBytes = kWidth * kHeight * 2;
    entries.push_back({254, 4, 1, bytes32({0})});
    entries.push_back({256, 4, 1, bytes32({kWidth})});
    entries.push_back({257, 4, 1, bytes32({kHeight})});
    entries.push_back({258, 3, 1, bytes16({16})});
    entries.push_back({259, 3, 1, bytes16({1})});
    entries.push_back({262, 3, 1, bytes16({32803})});
    entries.push_back({271, 2, static_cast<uint32_t>(make.size() + 1), text(make)});
    entries.push_back({272, 2, static_cast<uint32_t>(model.size() + 1), text(model)});
    entries.push_back({273, 4, 1, bytes32({0})});  // set below
    entries.push_back({274, 3, 1, bytes16({1})});
    entries.push_back({277, 3, 1, bytes16({1})});
    entries.push_back({278, 4, 1, bytes32({kHeight})});
    entries.push_back({279, 4, 1, bytes32({pixelBytes})});
    entries.push_back({284, 3, 1, bytes16({1})});
    entries.push_back({33421, 3, 2, bytes16({2, 2})});
    entries.push_back({33422, 1, 4, {0, 1, 1, 2}});
    if (dng) {
        entries.push_back({50706, 1, 4, {1, 4, 0, 0}});
        entries.push_back({50708, 2, static_cast<uint32_t>(make.size() + model.size() + 2), text(make + " " + model)});
        entries.push_back({50714, 4, 1, bytes32({0})});
        entries.push_back({50717, 4, 1, bytes32({4095})});
        // XYZ to camera: the camera sees linear sRGB.
        entries.push_back({50721, 10, 9,
                           bytes32({32406, 10000, -15372, 10000, -4986, 10000, -9689, 10000, 18758, 10000, 415, 10000, 557,
                                    10000, -2040, 10000, 10570, 10000})});
        entries.push_back({50728, 5, 3, bytes32({1, 1, 1, 1, 1, 1})});
        entries.push_back({50778, 3, 1, bytes16({21})});
    }

    std::vector<uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const size_t directory = 8, directorySize = 2 + entries.size() * 12 + 4;
    size_t dataAt = directory + directorySize;
    std::vector<uint8_t> extra;
    std::vector<uint8_t> table = bytes16({static_cast<uint32_t>(entries.size())});
    const size_t pixelsAt = [&] {
        size_t at = dataAt;
        for (const TEntry& e : entries)
            if (e.data.size() > 4) at += (e.data.size() + 1) & ~size_t{1};
        return at;
    }();
    for (TEntry& e : entries) {
        if (e.tag == 273) e.data = bytes32({static_cast<int64_t>(pixelsAt)});
        std::vector<uint8_t> entry = bytes16({e.tag, e.type});
        const std::vector<uint8_t> count = bytes32({e.count});
        entry.insert(entry.end(), count.begin(), count.end());
        if (e.data.size() <= 4) {
            std::vector<uint8_t> value = e.data;
            value.resize(4, 0);
            entry.insert(entry.end(), value.begin(), value.end());
        } else {
            const std::vector<uint8_t> offset = bytes32({static_cast<int64_t>(dataAt + extra.size())});
            entry.insert(entry.end(), offset.begin(), offset.end());
            extra.insert(extra.end(), e.data.begin(), e.data.end());
            if (extra.size() & 1) extra.push_back(0);
        }
        table.insert(table.end(), entry.begin(), entry.end());
    }
    table.insert(table.end(), {0, 0, 0, 0});
    file.insert(file.end(), table.begin(), table.end());
    file.insert(file.end(), extra.begin(), extra.end());
    EXPECT_EQ(file.size(), pixelsAt);
    // Red above, blue below, through an RGGB filter.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int colour = (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2);
            const bool top = y < kHeight / 2;
            const int value = colour == 1 ? 300 : (colour == 0) == top ? 3000 : 300;
            file.push_back(static_cast<uint8_t>(value));
            file.push_back(static_cast<uint8_t>(value >> 8));
        }
    return file;
}

struct TDecoded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
    std::string failure;
};

void Decode(const std::vector<uint8_t>& bytes, TDecoded& out, bool previewOnly = false) {
    TMemoryStream stream(bytes);
    TIEProgressRec progress;
    progress.AbortFlag = &out.aborted;
    IEReadRAWStream(stream, out.bitmap, out.params, previewOnly, progress, &out.failure);
}

// Average red and blue of a block of the 8-bit result.
std::pair<double, double> RedBlue(TIEBitmap& bitmap, int y0, int y1) {
    double red = 0, blue = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 4; x < bitmap.GetWidth() - 4; ++x, ++n) {
            red += bitmap.GetScanline(y)[3 * x + 2];
            blue += bitmap.GetScanline(y)[3 * x];
        }
    return {red / n, blue / n};
}

}  // namespace

TEST(CameraRaw, DNGDecodesWithThePartsOptions) {
    const std::vector<uint8_t> dng = MakeDNG("Vidtest", "Mosaic One");
    TMemoryStream probe(dng);
    EXPECT_TRUE(IEIsRAWStream(probe));
    EXPECT_EQ(probe.GetPosition(), 0);

    TDecoded full;
    Decode(dng, full);
    ASSERT_FALSE(full.aborted) << full.failure;
    EXPECT_EQ(full.params.Width, kWidth - 2);
    EXPECT_EQ(full.params.Height, kHeight - 2);
    EXPECT_EQ(full.params.RawCamera, "Vidtest Mosaic One ");
    EXPECT_EQ(full.params.DpiX, IELibraryDefaultDPI[0]);
    EXPECT_EQ(full.params.BitsPerSample, 8);
    EXPECT_EQ(full.bitmap.GetPixelFormat(), ie24RGB);
    // Demosaicing trims a one-pixel border.
    EXPECT_EQ(full.bitmap.GetWidth(), kWidth - 2);
    EXPECT_EQ(full.bitmap.GetHeight(), kHeight - 2);
    auto [topRed, topBlue] = RedBlue(full.bitmap, 2, kHeight / 2 - 4);
    auto [bottomRed, bottomBlue] = RedBlue(full.bitmap, kHeight / 2 + 2, kHeight - 4);
    EXPECT_GT(topRed, topBlue + 60);
    EXPECT_GT(bottomBlue, bottomRed + 60);

    TDecoded half;
    half.params.RawHalfSize = true;
    Decode(dng, half);
    ASSERT_FALSE(half.aborted) << half.failure;
    EXPECT_EQ(half.params.Width, kWidth - 2);
    EXPECT_EQ(half.bitmap.GetWidth(), kWidth / 2);
    EXPECT_EQ(half.bitmap.GetHeight(), kHeight / 2);

    TDecoded wide;
    wide.params.NativePixelFormat = true;
    Decode(dng, wide);
    ASSERT_FALSE(wide.aborted) << wide.failure;
    EXPECT_EQ(wide.bitmap.GetPixelFormat(), ieRGB48);
    EXPECT_EQ(wide.params.BitsPerSample, 16);
    // The 16-bit result is the 8-bit one widened.
    const uint16_t* row = reinterpret_cast<const uint16_t*>(wide.bitmap.GetScanline(5));
    EXPECT_NEAR(row[3 * 10] / 257.0, full.bitmap.GetScanline(5)[3 * 10 + 2], 1.5);

    // A lower gamma exponent and a brighter setting lift the dark colour;
    // the red scale lifts red.
    TDecoded bright;
    bright.params.RawBright = 2.0;
    bright.params.RawRedScale = 1.5;
    Decode(dng, bright);
    ASSERT_FALSE(bright.aborted) << bright.failure;
    auto [brightRed, brightBlue] = RedBlue(bright.bitmap, kHeight / 2 + 2, kHeight - 4);
    EXPECT_GT(brightRed, bottomRed * 1.2);
    EXPECT_GE(brightBlue, bottomBlue);

    // Header only: the parameters without the pixels.
    TDecoded header;
    Decode(dng, header, true);
    EXPECT_FALSE(header.aborted);
    EXPECT_EQ(header.params.Width, kWidth - 2);
    EXPECT_EQ(header.bitmap.GetWidth(), 0);
}

// A thread keeps its decoder for its next file. Whatever the file before
// asked for and however it ended, the next one reads as it does on a thread
// that read nothing before.
TEST(CameraRaw, AFileReadsAsAloneWhateverWasReadBefore) {
    const std::vector<uint8_t> dng = MakeDNG("Vidtest", "Mosaic One");
    const std::vector<uint8_t> maker = MakeDNG("Vidtest", "Mosaic Two", false);
    const std::vector<uint8_t> cut(dng.begin(), dng.begin() + 60);
    struct TSettings {
        const char* name;
        std::function<void(TIOParamsVals&)> apply;
    };
    const TSettings settings[] = {
        {"as made", [](TIOParamsVals&) {}},
        {"half size", [](TIOParamsVals& p) { p.RawHalfSize = true; }},
        {"camera balance, four colours, 16 bits",
         [](TIOParamsVals& p) {
             p.RawUseCameraWB = true;
             p.RawFourColorRGB = true;
             p.NativePixelFormat = true;
         }},
        {"automatic balance", [](TIOParamsVals& p) { p.RawUseAutoWB = true; }},
    };
    auto read = [&](const std::vector<uint8_t>& bytes, const TSettings& with, bool cancelled = false) {
        auto out = std::make_unique<TDecoded>();
        with.apply(out->params);
        out->aborted = cancelled;
        Decode(bytes, *out);
        return out;
    };
    struct TBefore {
        const char* name;
        std::function<void()> run;
    };
    const TBefore befores[] = {
        {"a read with each setting", [&] { for (const TSettings& with : settings) read(dng, with); }},
        {"a cancelled read", [&] { EXPECT_TRUE(read(dng, settings[1], true)->aborted); }},
        {"a refused file", [&] { EXPECT_TRUE(read(cut, settings[1])->aborted); }},
        {"another maker's file", [&] { read(maker, settings[2]); }},
        {"identification of a file that is none",
         [&] {
             TMemoryStream text(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
             IEIsRAWStream(text);
         }},
    };
    for (const TSettings& with : settings) {
        SCOPED_TRACE(with.name);
        std::unique_ptr<TDecoded> alone;
        std::thread([&] { alone = read(dng, with); }).join();
        ASSERT_FALSE(alone->aborted) << alone->failure;
        for (const TBefore& before : befores) {
            SCOPED_TRACE(before.name);
            std::unique_ptr<TDecoded> after;
            std::thread([&] {
                before.run();
                after = read(dng, with);
            }).join();
            ASSERT_FALSE(after->aborted) << after->failure;
            EXPECT_EQ(after->params.Width, alone->params.Width);
            EXPECT_EQ(after->params.Height, alone->params.Height);
            EXPECT_EQ(after->params.RawCamera, alone->params.RawCamera);
            ASSERT_EQ(after->bitmap.GetWidth(), alone->bitmap.GetWidth());
            ASSERT_EQ(after->bitmap.GetHeight(), alone->bitmap.GetHeight());
            ASSERT_EQ(after->bitmap.GetPixelFormat(), alone->bitmap.GetPixelFormat());
            for (int32_t y = 0; y < alone->bitmap.GetHeight(); ++y)
                ASSERT_EQ(std::memcmp(after->bitmap.GetScanline(y), alone->bitmap.GetScanline(y),
                                      static_cast<size_t>(alone->bitmap.GetRowLen())),
                          0)
                    << "row " << y;
        }
    }
}

TEST(CameraRaw, OtherFilesAreRefused) {
    TIEBitmap source;
    ASSERT_TRUE(source.Allocate(20, 20, ie24RGB));
    TVidurErIO io;
    io.SetIEBitmap(&source);
    TMemoryStream png;
    io.SaveToStream(png, 8);
    io.SetIEBitmap(nullptr);
    std::vector<uint8_t> dng = MakeDNG("Vidtest", "Mosaic One");
    const std::vector<uint8_t> cut(dng.begin(), dng.begin() + 60);
    struct TCase {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const TCase cases[] = {{"PNG", png.Bytes()}, {"text", {'h', 'e', 'l', 'l', 'o'}}, {"empty", {}}, {"cut DNG", cut}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMemoryStream stream(c.bytes);
        EXPECT_FALSE(IEIsRAWStream(stream));
        TDecoded out;
        out.bitmap.Allocate(3, 3, ie24RGB);
        Decode(c.bytes, out);
        EXPECT_TRUE(out.aborted);
        EXPECT_FALSE(out.failure.empty());
        EXPECT_EQ(out.bitmap.GetWidth(), 3);
    }
}

// A file is not refused for the words it holds, and the decoder appends a
// format's name to a Hasselblad model in the model's 64-byte field
// unchecked: a model name that fills the field overran it and took the
// program down (found by fuzzing). Such names are cut; the files decode.
TEST(CameraRaw, HasselbladModelNamesOfAnyLengthDecode) {
    const std::string longModel = "H6D-100c " + std::string(54, 'x');
    ASSERT_EQ(longModel.size(), 63u);
    for (const std::string& model : {std::string("H6D-100c with a long model name to overrun"), longModel}) {
        SCOPED_TRACE(model);
        const std::vector<uint8_t> bytes = MakeDNG("HASSELBLAD", model);
        if (model != longModel)
            WriteBytes(FixtureFolder("raw_named/" + std::to_string(::getpid())) / "named.dng", bytes.data(), bytes.size());
        TMemoryStream probe(bytes);
        EXPECT_TRUE(IEIsRAWStream(probe));
        TDecoded out;
        Decode(bytes, out);
        ASSERT_FALSE(out.aborted) << out.failure;
        EXPECT_EQ(out.bitmap.GetWidth(), kWidth - 2);
        EXPECT_EQ(out.params.RawCamera.rfind("Hasselblad H6D-100c", 0), 0u) << out.params.RawCamera;
    }

    // The file fuzzing found: identified or not, never a crash.
    const std::vector<uint8_t> found =
        ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_camera_raw/long-hasselblad-model.dng");
    TMemoryStream stream(found);
    if (IEIsRAWStream(stream)) {
        TDecoded decoded;
        Decode(found, decoded);
    }
}

// Files that name the maker whose models once seemed to trouble the decoder,
// as DNG and as the maker's own TIFF-based raw files, with the model names
// it knows and names longer than its fields: each decodes, or fails with a
// message, under the sanitizers; none takes the program down.
TEST(CameraRaw, FilesNamingTheMakerDecodeOrFailSafely) {
    const fs::path folder = FixtureFolder("raw_maker/" + std::to_string(::getpid()));
    const std::string longName(300, 'H');
    int n = 0;
    for (const char* make : {"Hasselblad", "HASSELBLAD", "Imacon"})
        for (const std::string& model : {std::string("CFV"), std::string("CFV II 50C"), std::string("H3D-39"),
                                         std::string("H3DII-50"), std::string("H4D-60"), std::string("H5D-50c"),
                                         std::string("H6D-100c"), std::string("HV"), std::string("Lunar"),
                                         std::string("Stellar"), std::string("X1D"), std::string("907X"),
                                         std::string("V96C"), std::string("CF132"), std::string("Ixpress 528C"),
                                         std::string("A6D-100c"), longName, std::string()})
            for (const bool dng : {true, false}) {
                SCOPED_TRACE(std::string(make) + " " + model.substr(0, 20) + (dng ? " DNG" : " TIFF"));
                const std::vector<uint8_t> bytes = MakeDNG(make, model, dng);
                const fs::path file = folder / (std::to_string(n++) + (dng ? ".dng" : ".3fr"));
                WriteBytes(file, bytes.data(), bytes.size());
                TMemoryStream probe(bytes);
                const bool known = IEIsRAWStream(probe);
                TDecoded out;
                Decode(bytes, out);
                EXPECT_TRUE(out.aborted ? !out.failure.empty() : out.bitmap.GetWidth() > 0);
                EXPECT_TRUE(!dng || (known && !out.aborted)) << out.failure;
            }
}

TEST(CameraRawTools, RawIdentifyAgreesOnSizeAndCamera) {
    REQUIRE_TOOL("raw-identify");
    const fs::path folder = FixtureFolder("raw/" + std::to_string(::getpid()));
    const fs::path file = folder / "mosaic.dng";
    const std::vector<uint8_t> dng = MakeDNG("Vidtest", "Mosaic One");
    WriteBytes(file, dng.data(), dng.size());
    int status = 0;
    const std::string report = RunCommand("raw-identify -v " + file.string() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << report;
    EXPECT_NE(report.find("Camera: Vidtest Mosaic One"), std::string::npos) << report;
    EXPECT_NE(report.find("Filter pattern: RGGBRGGBRGGBRGGB"), std::string::npos) << report;
    // raw-identify names the full sensor; we report it less the border.
    const size_t line = report.find("Image size:");
    ASSERT_NE(line, std::string::npos) << report;
    int width = 0, height = 0;
    EXPECT_EQ(std::sscanf(report.c_str() + line, "Image size: %d x %d", &width, &height), 2);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);

    IEInitIOUnit();
    TVidurErIO io;
    // By content: the DNG's TIFF directory is a camera file's, not a page.
    io.LoadFromFileByContent(file.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    EXPECT_EQ(io.ImageParams.FileType, 20);
    EXPECT_EQ(io.ImageParams.FileName, Utf8ToWide(file.string()));
    EXPECT_EQ(io.ImageParams.ExifMake, "Vidtest");
    EXPECT_EQ(io.Bitmap()->GetWidth(), kWidth - 2);

    // By extension (its own and another camera format's) and by stream.
    const fs::path named = folder / "mosaic.raw";
    fs::copy_file(file, named);
    TVidurErIO other;
    for (const fs::path& path : {file, named}) {
        other.LoadFromFile(path.string());
        ASSERT_FALSE(other.AbortFlag) << path << ": " << other.LastError();
        EXPECT_EQ(other.ImageParams.FileType, 20);
    }
    TMemoryStream stream(dng);
    other.LoadFromStream(stream);
    ASSERT_FALSE(other.AbortFlag) << other.LastError();
    EXPECT_EQ(other.ImageParams.FileType, 20);
    EXPECT_TRUE(other.ImageParams.FileName.empty());

    // A damaged file: abort flag and a message.
    const fs::path damaged = folder / "damaged.nef";
    WriteBytes(damaged, dng.data(), 40);
    other.LoadFromFileRAW(damaged.string());
    EXPECT_TRUE(other.AbortFlag);
    EXPECT_NE(other.LastError().find("Camera RAW"), std::string::npos) << other.LastError();
}

TEST(CameraRaw, CIFFHeapGivesMakeModelSizesAndThumbnail) {
    // Two JPEG pictures; the smaller becomes the thumbnail.
    auto jpeg = [](int width, int height) {
        TIEBitmap bitmap(width, height, ie24RGB);
        bitmap.Fill(128);
        TIOParamsVals params;
        TMemoryStream out;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        IEWriteJPEGStream(out, bitmap, params, progress);
        return out.TakeBytes();
    };
    const std::vector<uint8_t> big = jpeg(40, 30), small = jpeg(16, 8);
    auto put16 = [](std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x), uint8_t(x >> 8)}); };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xFFFF), put16(v, x >> 16); };
    const std::string names = std::string("Canon") + '\0' + "Canon EOS Test" + '\0';
    // A sub-heap holding the texts, inside the root heap with the pictures.
    std::vector<uint8_t> sub(names.begin(), names.end());
    const uint32_t subTable = static_cast<uint32_t>(sub.size());
    put16(sub, 2);
    put16(sub, 0x080A), put32(sub, static_cast<uint32_t>(names.size())), put32(sub, 0);
    put16(sub, 0x5810), put32(sub, 1234), put32(sub, 567);  // the value in the entry
    put32(sub, subTable);
    std::vector<uint8_t> heap(big);
    const uint32_t smallAt = static_cast<uint32_t>(heap.size());
    heap.insert(heap.end(), small.begin(), small.end());
    const uint32_t subAt = static_cast<uint32_t>(heap.size());
    heap.insert(heap.end(), sub.begin(), sub.end());
    const uint32_t table = static_cast<uint32_t>(heap.size());
    put16(heap, 3);
    put16(heap, 0x2007), put32(heap, static_cast<uint32_t>(big.size())), put32(heap, 0);
    put16(heap, 0x2008), put32(heap, static_cast<uint32_t>(small.size())), put32(heap, smallAt);
    put16(heap, 0x300A), put32(heap, static_cast<uint32_t>(sub.size())), put32(heap, subAt);
    put32(heap, table);
    std::vector<uint8_t> file = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
    file.resize(26, 0);
    file.insert(file.end(), heap.begin(), heap.end());

    // Kept as a seed for the fuzzer.
    const fs::path folder = FixtureFolder("raw_ciff/" + std::to_string(::getpid()));
    WriteBytes(folder / "heap.crw", file.data(), file.size());

    TMemoryStream stream(file);
    TIOParamsVals params;
    IEReadCIFFMetadata(stream, params);
    EXPECT_EQ(stream.GetPosition(), 0);
    EXPECT_EQ(params.ExifMake, "Canon");
    EXPECT_EQ(params.ExifModel, "Canon EOS Test");
    EXPECT_EQ(params.ExifExifImageWidth, 1234);
    EXPECT_EQ(params.ExifExifImageHeight, 567);
    ASSERT_NE(params.ExifThumbnail(), nullptr);
    EXPECT_EQ(params.ExifThumbnail()->GetWidth(), 16);
    EXPECT_EQ(params.ExifThumbnail()->GetHeight(), 8);

    // A heap whose table points outside reads nothing and stays safe.
    std::vector<uint8_t> broken = file;
    for (int i = 1; i <= 4; ++i) broken[broken.size() - static_cast<size_t>(i)] = 0xFF;
    TMemoryStream bad(broken);
    TIOParamsVals none;
    IEReadCIFFMetadata(bad, none);
    EXPECT_TRUE(none.ExifMake.empty());
}
