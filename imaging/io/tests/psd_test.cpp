// Photoshop documents: files ImageMagick makes read like ImageMagick reads
// them, ours read back in ImageMagick, layers and masks round trip, and
// damaged files are refused.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_cmyk.h"
#include "imaging/io/ie_psd.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

namespace {

using imaging_test::FixtureFolder;
using imaging_test::MagickRGBA;
using imaging_test::OurRGBA;
using imaging_test::ReadBytes;
using imaging_test::RunCommand;

struct TRead {
    TIEBitmap bitmap;
    TIELayerList layers;
    TIOParamsVals params;
    bool abort = false;
    std::string failure;
};

void ReadDocument(std::vector<uint8_t> bytes, TRead& read, bool loadLayers, bool native = false) {
    TMemoryStream stream(std::move(bytes));
    TIEProgressRec progress;
    progress.AbortFlag = &read.abort;
    read.params.NativePixelFormat = native;
    IEReadPSDStream(stream, &read.bitmap, read.params, progress, loadLayers, &read.layers, &read.failure);
}

void ReadFile(const std::filesystem::path& file, TRead& read, bool loadLayers, bool native = false) {
    ReadDocument(ReadBytes(file), read, loadLayers, native);
}

std::vector<uint8_t> WriteDocument(TIEBitmap* bitmap, const std::vector<TIELayer*>& layers, bool* abort = nullptr) {
    TMemoryStream stream;
    TIOParamsVals params;
    params.SetDpiX(150);
    params.SetDpiY(150);
    bool failed = false;
    TIEProgressRec progress;
    progress.AbortFlag = abort ? abort : &failed;
    IEWritePSDStream(stream, params, progress, bitmap, layers);
    return stream.TakeBytes();
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// A colourful test picture with a soft alpha ramp when asked.
void Paint(TIEBitmap& bitmap, int32_t w, int32_t h, bool alpha) {
    bitmap.Allocate(w, h, ie24RGB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            bitmap.SetPixelTRGB(x, y, TRGB{uint8_t(x * 255 / w), uint8_t(y * 255 / h), uint8_t((x * 7 + y * 13) % 256)});
    if (alpha)
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) bitmap.GetAlphaChannel()->SetPixelByte(x, y, uint8_t(x * 255 / (w - 1)));
}

// Layers as identify -verbose lists them: name and page geometry of each
// frame after the first (the composite).
struct TLayerInfo {
    std::string name;
    int32_t width, height, x, y;
};
std::vector<TLayerInfo> IdentifyLayers(const std::filesystem::path& file) {
    const std::string text = RunCommand("identify -format '%[label]|%w|%h|%X|%Y\\n' '" + file.string() + "' 2>/dev/null");
    std::vector<TLayerInfo> layers;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
        if (f.size() == 5) layers.push_back({f[0], std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])});
    }
    if (!layers.empty()) layers.erase(layers.begin());
    return layers;
}

}  // namespace

TEST(PSD, PackBitsRunsAndLiterals) {
    std::vector<uint8_t> row = {7, 7, 7, 1, 2};
    std::vector<uint8_t> packed;
    IEPackBitsRow(row.data(), 5, packed);
    EXPECT_EQ(packed, (std::vector<uint8_t>{4, 7, 7, 7, 1, 2}));  // three equal bytes stay literal

    std::vector<uint8_t> long_run(200, 9);
    packed.clear();
    IEPackBitsRow(long_run.data(), 200, packed);
    EXPECT_EQ(packed, (std::vector<uint8_t>{uint8_t(1 - 128), 9, uint8_t(1 - 72), 9}));

    std::vector<uint8_t> back(200);
    EXPECT_TRUE(IEPSDUnpackRow(packed.data(), int32_t(packed.size()), back.data(), 200));
    EXPECT_EQ(back, long_run);
    // Data that unpacks past the row, or ends before it is full, is refused.
    EXPECT_FALSE(IEPSDUnpackRow(packed.data(), int32_t(packed.size()), back.data(), 150));
    EXPECT_FALSE(IEPSDUnpackRow(packed.data(), 2, back.data(), 200));
}

TEST(PSD, OwnDocumentsRoundTripEveryFormat) {
    struct TCase {
        TIEPixelFormat format;
        bool alpha;
        TIEPixelFormat back = ienull;  // the format read back, when another
    };
    // Indexed pictures with transparency go out as RGB with their alpha.
    for (const TCase& c : {TCase{ie24RGB, true}, TCase{ie8g, false}, TCase{ie16g, true}, TCase{ieRGB48, false},
                           TCase{ieCMYK, false}, TCase{ieCIELab, false}, TCase{ie1g, false}, TCase{ie8p, false},
                           TCase{ie8p, true, ie24RGB}}) {
        SCOPED_TRACE(int(c.format));
        TIEBitmap source;
        Paint(source, 37, 11, false);
        source.ConvertToPixelFormat(c.format);
        if (c.alpha)
            for (int32_t y = 0; y < 11; ++y)
                for (int32_t x = 0; x < 37; ++x) source.GetAlphaChannel()->SetPixelByte(x, y, x % 3 ? 255 : 0);
        const std::vector<uint8_t> bytes = WriteDocument(&source, {});
        TMemoryStream stream{std::vector<uint8_t>(bytes)};
        ASSERT_TRUE(IEIsPSDStream(stream));
        TIEBitmap back;
        TIOParamsVals params;
        params.NativePixelFormat = true;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        IEReadPSDStream(stream, &back, params, progress, false, nullptr);
        ASSERT_FALSE(abort);
        EXPECT_EQ(params.DpiX, 150);
        ASSERT_EQ(back.GetPixelFormat(), c.back == ienull ? c.format : c.back);
        const size_t meaningful = (size_t(37) * size_t(source.GetBitCount()) + 7) / 8;
        for (int32_t y = 0; y < 11; ++y) {
            if (c.back != ienull) {
                for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(back.GetPixelRGB(x, y), source.GetPixelRGB(x, y));
                continue;
            }
            ASSERT_EQ(0, std::memcmp(back.GetScanline(y), source.GetScanline(y), meaningful)) << "row " << y;
        }
        EXPECT_EQ(back.GetHasAlphaChannel(), c.alpha);
        if (c.alpha) {
            for (int32_t x = 0; x < 37; ++x) EXPECT_EQ(back.GetAlpha(x, 5), x % 3 ? 255 : 0) << x;
        }
    }
}

TEST(PSD, LayersMasksAndFlagsRoundTrip) {
    TIELayer base(nullptr, false, nullptr), top(nullptr, false, nullptr), mask(nullptr, false, nullptr);
    Paint(*base.GetBitmap(), 30, 20, false);
    base.Name = "Background";
    Paint(*top.GetBitmap(), 10, 6, true);
    top.PosX = 4, top.PosY = 7;
    top.Visible = false;
    top.Transparency = 200;
    top.Name = "Top layer";
    top.Width = 20, top.Height = 12;  // shown at twice its size: stored resampled
    mask.GetBitmap()->Allocate(5, 3, ie8g);
    mask.GetBitmap()->Fill(77);
    mask.IsMask = true;
    mask.PosX = 1, mask.PosY = 2;
    TIEBitmap merged;
    Paint(merged, 30, 20, false);
    const std::vector<uint8_t> bytes = WriteDocument(&merged, {&base, &top, &mask});
    EXPECT_EQ(top.GetBitmap()->GetWidth(), 10);  // the caller's layer is left as it was

    TMemoryStream stream{std::vector<uint8_t>(bytes)};
    TIEBitmap back;
    TIOParamsVals params;
    TIELayerList layers;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    std::string failure;
    IEReadPSDStream(stream, &back, params, progress, true, &layers, &failure);
    ASSERT_FALSE(abort) << failure;
    EXPECT_TRUE(back.IsEmpty());  // with layers loaded the merged image is not decoded
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0]->Name, "Background");
    EXPECT_TRUE(layers[0]->Visible);
    EXPECT_EQ(layers[1]->Name, "Top layer");
    EXPECT_FALSE(layers[1]->Visible);
    EXPECT_EQ(layers[1]->Transparency, 200);
    EXPECT_EQ(layers[1]->PosX, 4);
    EXPECT_EQ(layers[1]->PosY, 7);
    EXPECT_EQ(layers[1]->GetBitmap()->GetWidth(), 20);
    EXPECT_EQ(layers[1]->GetBitmap()->GetHeight(), 12);
    ASSERT_TRUE(layers[1]->GetBitmap()->GetHasAlphaChannel());
    EXPECT_TRUE(layers[2]->IsMask);
    EXPECT_FALSE(layers[2]->Visible);
    EXPECT_EQ(layers[2]->PosX, 1);
    EXPECT_EQ(layers[2]->PosY, 2);
    EXPECT_EQ(layers[2]->GetBitmap()->GetPixelFormat(), ie8g);
    EXPECT_EQ(layers[2]->GetBitmap()->GetPixelByte(4, 2), 77);
    EXPECT_EQ(OurRGBA(*layers[0]->GetBitmap()), OurRGBA(*base.GetBitmap()));

    // A two-layer document read without LoadLayers gives the merged image only.
    TIEBitmap flat;
    TIELayerList none;
    TMemoryStream again{std::vector<uint8_t>(bytes)};
    IEReadPSDStream(again, &flat, params, progress, false, &none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(OurRGBA(flat), OurRGBA(merged));
}

TEST(PSD, ResourcesRoundTrip) {
    TIEBitmap source;
    Paint(source, 16, 8, false);
    TIOParamsVals params;
    params.SetDpiX(300);
    params.SetDpiY(200);
    params.XmpInfo = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    Paint(params.GetOrCreateExifThumbnail(), 8, 4, false);
    TMemoryStream stream;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    IEWritePSDStream(stream, params, progress, &source, {});
    ASSERT_FALSE(abort);
    stream.SetPosition(0);
    TIEBitmap back;
    TIOParamsVals read;
    IEReadPSDStream(stream, &back, read, progress, false, nullptr);
    ASSERT_FALSE(abort);
    EXPECT_EQ(read.DpiX, 300);
    EXPECT_EQ(read.DpiY, 200);
    EXPECT_EQ(read.XmpInfo, params.XmpInfo);
    ASSERT_NE(read.ExifThumbnail(), nullptr);
    EXPECT_EQ(read.ExifThumbnail()->GetWidth(), 8);
    EXPECT_EQ(back.GetWidth(), 16);
    // Asked for, the thumbnail takes the place of the picture.
    stream.SetPosition(0);
    TIOParamsVals thumb;
    thumb.SetGetEXIFThumbnail(true);
    IEReadPSDStream(stream, &back, thumb, progress, false, nullptr);
    EXPECT_EQ(back.GetWidth(), 8);
}

TEST(PSD, UnwritableFormatWritesNothing) {
    TIEBitmap floats(4, 4, ie32f);
    bool abort = false;
    EXPECT_TRUE(WriteDocument(&floats, {}, &abort).empty());
    EXPECT_TRUE(abort);
}

TEST(PSD, DamagedDocumentsAreRefused) {
    TIEBitmap source;
    Paint(source, 40, 25, true);
    TIELayer layer(nullptr, false, nullptr);
    Paint(*layer.GetBitmap(), 12, 9, true);
    layer.PosX = 3;
    const std::vector<uint8_t> good = WriteDocument(&source, {&layer});
    auto read = [](std::vector<uint8_t> bytes, bool layers) {
        TMemoryStream stream(std::move(bytes));
        TIEBitmap bitmap;
        TIOParamsVals params;
        TIELayerList list;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        std::string failure;
        IEReadPSDStream(stream, &bitmap, params, progress, layers, &list, &failure);
        EXPECT_EQ(abort, !failure.empty());
        return abort;
    };
    ASSERT_FALSE(read(good, true));
    ASSERT_FALSE(read(good, false));
    // Every cut refuses the file, whatever part it falls in.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        SCOPED_TRACE(cut);
        EXPECT_TRUE(read(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(cut)), false));
    }
    struct TPatch {
        size_t at;
        std::vector<uint8_t> bytes;
    };
    for (const TPatch& p : {TPatch{0, {'8', 'B', 'P', 'X'}}, TPatch{4, {0, 2}}, TPatch{12, {0, 0}},
                            TPatch{14, {0x7f, 0xff, 0xff, 0xff}}, TPatch{18, {0x00, 0x01, 0x00, 0x00}}}) {
        SCOPED_TRACE(p.at);
        std::vector<uint8_t> bad = good;
        std::copy(p.bytes.begin(), p.bytes.end(), bad.begin() + std::ptrdiff_t(p.at));
        EXPECT_TRUE(read(bad, false));
    }
    // A layer of 16,137 x 65,301 pixels whose channels hold a few bytes of
    // deflate data, which cannot unpack to that many rows: fuzzing found it
    // filling gigabytes before the inflater ran out.
    EXPECT_TRUE(read(ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_psd/huge-layer-in-a-few-zip-bytes.psd"), true));
}

// ---------------------------------------------------------------- ImageMagick

TEST(PSD, ToolsReadsWhatImageMagickWrites) {
    REQUIRE_TOOL("convert");
    const imaging_test::TCMYKFormulas formulas;
    const auto folder = FixtureFolder("psd-magick-read");
    struct TCase {
        const char* name;
        const char* args;
        int tolerance;
    };
    const TCase cases[] = {
        {"rgb8-rle", "-size 23x9 gradient:red-blue -depth 8", 0},
        {"rgb8-raw", "-size 23x9 gradient:red-blue -depth 8 -compress none", 0},
        {"gray8", "-size 23x9 gradient:white-black -colorspace gray -depth 8", 0},
        {"gray16", "-size 23x9 gradient:white-black -colorspace gray -depth 16", 1},
        {"rgb16-raw", "-size 23x9 gradient:orange-navy -depth 16 -compress none", 1},
        {"rgba8", "-size 23x9 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel -depth 8", 0},
        {"graya8", "-size 23x9 gradient:white-black -colorspace gray -alpha set -channel A -fx 'j/h' +channel -depth 8", 0},
        {"cmyk8", "-size 23x9 gradient:yellow-cyan -colorspace cmyk -depth 8", 2},
        {"cmyk16", "-size 23x9 gradient:yellow-cyan -colorspace cmyk -depth 16", 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / (std::string(c.name) + ".psd");
        int status = 0;
        RunCommand(std::string("convert ") + c.args + " '" + file.string() + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        TRead read;
        ReadFile(file, read, false);
        ASSERT_FALSE(read.abort) << read.failure;
        // ImageMagick marks the merged alpha as the document's transparency
        // but leaves the colours as they are, not composed on white: where
        // pixels are partly transparent neither it nor we show them as its
        // layer holds them. Elsewhere its layer is the picture.
        const bool alpha = std::string(c.args).find("-alpha") != std::string::npos;
        std::vector<uint8_t> ours = OurRGBA(read.bitmap), expected = MagickRGBA(file, alpha ? 1 : 0);
        ASSERT_EQ(ours.size(), expected.size());
        for (size_t i = 0; alpha && i < ours.size(); i += 4)
            if (expected[i + 3] != 0 && expected[i + 3] != 255)
                for (size_t k = 0; k < 3; ++k) ours[i + k] = expected[i + k];
        EXPECT_LE(MaxDifference(ours, expected), c.tolerance);
    }
}

// A CMYK document becomes RGB as a CMYK TIFF of the same inks does, in
// every load: whether the process has installed the library's conversion
// of single pixels (a component's start does) makes no difference.
TEST(PSD, ToolsCmykLoadsAsACmykTiffDoesInEveryLoad) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("psd-cmyk");
    const auto psd = folder / "cmyk.psd", tiff = folder / "cmyk.tif";
    for (const auto& file : {psd, tiff})
        RunCommand("convert -size 23x9 gradient:yellow-cyan -colorspace cmyk -depth 8 '" + file.string() + "'");
    TVidurErIO io;
    io.LoadFromFile(tiff.string());
    ASSERT_FALSE(io.AbortFlag) << io.LastError();
    const std::vector<uint8_t> expected = OurRGBA(*io.Bitmap());
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        if (installed) IEInstallCMYKConversions();
        else IECMYKToRGBTransform = nullptr;
        TRead read;
        ReadFile(psd, read, false);
        ASSERT_FALSE(read.abort) << read.failure;
        EXPECT_EQ(OurRGBA(read.bitmap), expected);
    }
}

TEST(PSD, ToolsReadsImageMagickLayers) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("psd-magick-layers");
    const auto file = folder / "layered.psd";
    int status = 0;
    RunCommand("convert -size 20x12 gradient:red-blue \\( -size 8x6 xc:lime -set label 'Green one' -repage +3+2 \\) "
               "\\( -size 5x5 xc:yellow -alpha set -channel A -evaluate set 50% +channel -set label Yel -repage +10+4 \\) -depth 8 '" +
                   file.string() + "'",
               &status);
    ASSERT_EQ(status, 0);
    const std::vector<TLayerInfo> expected = IdentifyLayers(file);
    ASSERT_EQ(expected.size(), 2u);
    TRead read;
    ReadFile(file, read, true);
    ASSERT_FALSE(read.abort) << read.failure;
    ASSERT_EQ(read.layers.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.layers[i]->Name, expected[i].name);
        EXPECT_EQ(read.layers[i]->PosX, expected[i].x);
        EXPECT_EQ(read.layers[i]->PosY, expected[i].y);
        EXPECT_EQ(read.layers[i]->GetBitmap()->GetWidth(), expected[i].width);
        EXPECT_EQ(read.layers[i]->GetBitmap()->GetHeight(), expected[i].height);
        EXPECT_EQ(OurRGBA(*read.layers[i]->GetBitmap()), MagickRGBA(file, int(i) + 1));
    }
}

TEST(PSD, ToolsImageMagickReadsOurDocuments) {
    REQUIRE_TOOL("convert");
    const imaging_test::TCMYKFormulas formulas;
    const auto folder = FixtureFolder("psd-magick-write");
    struct TCase {
        const char* name;
        TIEPixelFormat format;
        bool alpha;
        int tolerance;
    };
    for (const TCase& c : {TCase{"rgba", ie24RGB, true, 0}, TCase{"gray", ie8g, false, 0},
                           TCase{"gray16", ie16g, false, 1}, TCase{"rgb48", ieRGB48, false, 1},
                           TCase{"cmyk", ieCMYK, false, 2}, TCase{"bw", ie1g, false, 0}}) {
        SCOPED_TRACE(c.name);
        TIEBitmap source;
        Paint(source, 31, 14, c.alpha);
        if (c.format != ie24RGB) source.ConvertToPixelFormat(c.format);
        const auto file = folder / (std::string(c.name) + ".psd");
        const std::vector<uint8_t> bytes = WriteDocument(&source, {});
        imaging_test::WriteBytes(file, bytes.data(), bytes.size());
        TIEBitmap shown;
        shown.Assign(source);
        if (c.format == ieCMYK || c.format == ieRGB48) shown.ConvertToPixelFormat(ie24RGB);
        EXPECT_LE(MaxDifference(MagickRGBA(file, c.alpha ? 1 : 0), OurRGBA(shown)), c.tolerance);
    }

    // Layers: names, positions and pixels as ImageMagick lists them.
    TIELayer base(nullptr, false, nullptr), top(nullptr, false, nullptr);
    Paint(*base.GetBitmap(), 24, 16, false);
    base.Name = "Base";
    Paint(*top.GetBitmap(), 9, 5, true);
    top.Name = "Upper part";
    top.PosX = 6, top.PosY = 3;
    TIEBitmap merged;
    Paint(merged, 24, 16, false);
    const auto file = folder / "layers.psd";
    const std::vector<uint8_t> bytes = WriteDocument(&merged, {&base, &top});
    imaging_test::WriteBytes(file, bytes.data(), bytes.size());
    const std::vector<TLayerInfo> listed = IdentifyLayers(file);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Base");
    EXPECT_EQ(listed[1].name, "Upper part");
    EXPECT_EQ(listed[1].x, 6);
    EXPECT_EQ(listed[1].y, 3);
    EXPECT_EQ(listed[1].width, 9);
    EXPECT_EQ(MagickRGBA(file, 0), OurRGBA(merged));
    EXPECT_EQ(MagickRGBA(file, 2), OurRGBA(*top.GetBitmap()));
}

TEST(PSD, ViewLayersSavedAndLoadedThroughTheComponent) {
    const auto folder = FixtureFolder("psd-view");
    const std::string file = (folder / "view.psd").string();
    {
        TVidurErView view;
        auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
        ASSERT_NE(io, nullptr);
        Paint(*view.GetIEBitmap(), 40, 30, false);
        view.Update();
        view.LayersAdd();
        Paint(*view.GetIEBitmap(), 10, 8, true);
        view.GetCurrentLayer()->PosX = 5;
        view.GetCurrentLayer()->PosY = 6;
        view.GetCurrentLayer()->Name = "Second";
        io->SaveToFile(file);
        ASSERT_FALSE(io->AbortFlag) << io->LastError();
    }
    // Without PsdLoadLayers the merged picture comes; with it, the layers.
    TVidurErView flat;
    auto* flatIO = dynamic_cast<TVidurErIO*>(flat.GetVidurErIO());
    flatIO->LoadFromFile(file);
    ASSERT_FALSE(flatIO->AbortFlag) << flatIO->LastError();
    EXPECT_EQ(flat.GetLayersCount(), 1);
    EXPECT_EQ(flat.GetIEBitmap()->GetWidth(), 40);

    TVidurErView layered;
    auto* io = dynamic_cast<TVidurErIO*>(layered.GetVidurErIO());
    io->ImageParams.PsdLoadLayers = true;
    io->LoadFromFile(file);
    ASSERT_FALSE(io->AbortFlag) << io->LastError();
    ASSERT_EQ(layered.GetLayersCount(), 2);
    EXPECT_EQ(layered.GetLayer(0)->GetBitmap()->GetWidth(), 40);
    EXPECT_EQ(layered.GetLayer(1)->Name, "Second");
    EXPECT_EQ(layered.GetLayer(1)->PosX, 5);
    EXPECT_EQ(layered.GetLayer(1)->PosY, 6);
    EXPECT_TRUE(layered.GetLayer(1)->GetBitmap()->GetHasAlphaChannel());

    // A damaged file is refused with a reason and leaves the view's layers.
    std::vector<uint8_t> bytes = ReadBytes(file);
    bytes.resize(bytes.size() / 2);
    imaging_test::WriteBytes(folder / "cut.psd", bytes.data(), bytes.size());
    io->LoadFromFile((folder / "cut.psd").string());
    EXPECT_TRUE(io->AbortFlag);
    EXPECT_NE(io->LastError().find("Photoshop"), std::string::npos) << io->LastError();
    EXPECT_EQ(layered.GetLayersCount(), 2);
}

namespace {

uint32_t BE32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void PutBE32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Where a document's layer section starts (its length field), after the
// header, the colour mode data and the resources.
size_t LayerSectionAt(const std::vector<uint8_t>& doc) {
    size_t at = 26;
    at += 4 + BE32At(doc, at);
    at += 4 + BE32At(doc, at);
    return at;
}

// The document with its raw merged image (compression 0) compressed with
// ZIP, with prediction (3) or without (2).
std::vector<uint8_t> WithZipMerged(const std::vector<uint8_t>& doc, int compression) {
    const size_t layers = LayerSectionAt(doc);
    const size_t merged = layers + 4 + BE32At(doc, layers);
    EXPECT_EQ(doc[merged] << 8 | doc[merged + 1], 0);
    const int32_t width = static_cast<int32_t>(BE32At(doc, 18)), depth = doc[22] << 8 | doc[23];
    const size_t rowSize = static_cast<size_t>(width) * (depth == 16 ? 2 : 1);
    std::vector<uint8_t> rows(doc.begin() + static_cast<std::ptrdiff_t>(merged + 2), doc.end());
    // Prediction: each sample less the one before it in its row.
    if (compression == 3)
        for (size_t start = 0; start + rowSize <= rows.size(); start += rowSize) {
            uint8_t* r = rows.data() + start;
            if (depth == 16) {
                for (size_t i = rowSize - 2; i >= 2; i -= 2) {
                    const int delta = ((r[i] << 8 | r[i + 1]) - (r[i - 2] << 8 | r[i - 1])) & 0xFFFF;
                    r[i] = static_cast<uint8_t>(delta >> 8);
                    r[i + 1] = static_cast<uint8_t>(delta);
                }
            } else {
                for (size_t i = rowSize - 1; i >= 1; --i) r[i] = static_cast<uint8_t>(r[i] - r[i - 1]);
            }
        }
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9);
    std::vector<uint8_t> out(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(merged));
    out.insert(out.end(), {0, static_cast<uint8_t>(compression)});
    out.insert(out.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(size));
    return out;
}

// The document with its layer info moved into an "Lr16" tagged block, as
// documents of 16 bits keep it, behind an empty layer info.
std::vector<uint8_t> WithLayerBlock(const std::vector<uint8_t>& doc) {
    const size_t layers = LayerSectionAt(doc);
    const size_t end = layers + 4 + BE32At(doc, layers);
    const uint32_t infoLength = BE32At(doc, layers + 4);
    std::vector<uint8_t> info(doc.begin() + static_cast<std::ptrdiff_t>(layers + 8),
                              doc.begin() + static_cast<std::ptrdiff_t>(layers + 8 + infoLength));
    if (info.size() % 2) info.push_back(0);
    std::vector<uint8_t> section;
    PutBE32(section, 0);  // layer info
    PutBE32(section, 0);  // global layer mask
    section.insert(section.end(), {'8', 'B', 'I', 'M', 'L', 'r', '1', '6'});
    PutBE32(section, static_cast<uint32_t>(info.size()));
    section.insert(section.end(), info.begin(), info.end());
    std::vector<uint8_t> out(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(layers));
    PutBE32(out, static_cast<uint32_t>(section.size()));
    out.insert(out.end(), section.begin(), section.end());
    out.insert(out.end(), doc.begin() + static_cast<std::ptrdiff_t>(end), doc.end());
    return out;
}

}  // namespace

// ZIP-compressed layer channels as ImageMagick writes them, merged images
// compressed with ZIP with and without prediction, layers kept in a
// 16-bit document's "Lr16" block, and a multichannel document: each reads
// to what ImageMagick shows of the same pixels.
TEST(PSD, ToolsZipLayerBlocksAndMultichannelDocuments) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("psd-zip");
    auto make = [&](const std::string& name, const std::string& args) {
        const auto file = folder / (name + ".psd");
        imaging_test::RunChecked("convert " + args + " " + imaging_test::ShellQuoted(file));
        return file;
    };
    // Layers of ZIP data (ImageMagick writes them so; its merged image stays RLE).
    for (const auto& [name, args] :
         {std::pair<std::string, std::string>{"zip8", "rose: -compress Zip"},
          {"zip8a", "-size 23x9 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel -depth 8 -compress Zip"},
          {"zip16", "rose: -depth 16 -compress Zip"}}) {
        SCOPED_TRACE(name);
        const auto file = make(name, args);
        TRead read;
        ReadFile(file, read, true);
        ASSERT_FALSE(read.abort) << read.failure;
        ASSERT_EQ(read.layers.size(), 1u);
        EXPECT_LE(MaxDifference(OurRGBA(*read.layers[0]->GetBitmap()), MagickRGBA(file, 1)), name == "zip16" ? 1 : 0);
    }
    // Merged images of ZIP data, made from raw ones, read as ImageMagick
    // reads the raw ones.
    for (const auto& [name, args] :
         {std::pair<std::string, std::string>{"raw8", "-size 23x9 gradient:red-blue -depth 8 -compress none"},
          {"raw16", "-size 23x9 gradient:orange-navy -depth 16 -compress none"}}) {
        const auto raw = make(name, args);
        const std::vector<uint8_t> expected = MagickRGBA(raw, 0);
        for (const int compression : {2, 3}) {
            SCOPED_TRACE(name + " " + std::to_string(compression));
            const auto file = folder / (name + "_zip" + std::to_string(compression) + ".psd");
            const std::vector<uint8_t> bytes = WithZipMerged(ReadBytes(raw), compression);
            imaging_test::WriteBytes(file, bytes.data(), bytes.size());
            TRead read;
            ReadFile(file, read, false);
            ASSERT_FALSE(read.abort) << read.failure;
            EXPECT_LE(MaxDifference(OurRGBA(read.bitmap), expected), name == "raw16" ? 1 : 0);
        }
    }
    // A 16-bit document's layers in its "Lr16" block.
    {
        const auto plain = make("layers16", "-size 20x12 gradient:red-blue \\( -size 8x6 xc:lime -set label Green "
                                            "-repage +3+2 \\) \\( -size 5x5 xc:yellow -set label Yel -repage +10+4 \\) "
                                            "-depth 16");
        const auto file = folder / "lr16.psd";
        const std::vector<uint8_t> bytes = WithLayerBlock(ReadBytes(plain));
        imaging_test::WriteBytes(file, bytes.data(), bytes.size());
        TRead read, reference;
        ReadFile(file, read, true);
        ReadFile(plain, reference, true);
        ASSERT_FALSE(read.abort) << read.failure;
        ASSERT_EQ(read.layers.size(), 2u);
        ASSERT_EQ(reference.layers.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(read.layers[i]->Name, reference.layers[i]->Name);
            EXPECT_EQ(read.layers[i]->PosX, reference.layers[i]->PosX);
            EXPECT_EQ(OurRGBA(*read.layers[i]->GetBitmap()), OurRGBA(*reference.layers[i]->GetBitmap()));
            EXPECT_LE(MaxDifference(OurRGBA(*read.layers[i]->GetBitmap()), MagickRGBA(plain, int(i) + 1)), 1);
        }
    }
    // Multichannel (mode 7, which ImageMagick refuses): its first channel
    // as grey levels.
    {
        const int32_t w = 5, h = 3;
        std::vector<uint8_t> doc = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 2};
        PutBE32(doc, h);
        PutBE32(doc, w);
        doc.insert(doc.end(), {0, 8, 0, 7});
        for (int i = 0; i < 3; ++i) PutBE32(doc, 0);
        doc.insert(doc.end(), {0, 0});
        for (int32_t i = 0; i < w * h; ++i) doc.push_back(static_cast<uint8_t>(i * 17));
        for (int32_t i = 0; i < w * h; ++i) doc.push_back(static_cast<uint8_t>(255 - i));
        const auto file = folder / "multichannel.psd";
        imaging_test::WriteBytes(file, doc.data(), doc.size());
        TRead read;
        ReadFile(file, read, false);
        ASSERT_FALSE(read.abort) << read.failure;
        ASSERT_EQ(read.bitmap.GetWidth(), w);
        for (int32_t i = 0; i < w * h; ++i) EXPECT_EQ(read.bitmap.GetPixelRGB(i % w, i / w), (TRGB{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17)}));
    }
}

// The document with Photoshop's version information among its resources,
// naming it as the writer and the reader.
void AddPhotoshopVersionInfo(std::vector<uint8_t>& doc) {
    std::vector<uint8_t> info = {0, 0, 0, 1, 1};
    for (const std::string name : {"Adobe Photoshop", "Adobe Photoshop 2024"}) {
        PutBE32(info, static_cast<uint32_t>(name.size()));
        for (char c : name) info.insert(info.end(), {0, static_cast<uint8_t>(c)});
    }
    PutBE32(info, 1);
    std::vector<uint8_t> resource = {'8', 'B', 'I', 'M', 0x04, 0x21, 0, 0};
    PutBE32(resource, static_cast<uint32_t>(info.size()));
    resource.insert(resource.end(), info.begin(), info.end());
    if (resource.size() % 2) resource.push_back(0);
    const size_t lengthAt = 26 + 4 + BE32At(doc, 26);
    const uint32_t length = BE32At(doc, lengthAt) + static_cast<uint32_t>(resource.size());
    doc.insert(doc.begin() + static_cast<std::ptrdiff_t>(lengthAt + 4 + BE32At(doc, lengthAt)), resource.begin(),
               resource.end());
    for (int i = 0; i < 4; ++i) doc[lengthAt + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
}

// A merged image composed on white, as Photoshop keeps a document's
// transparency and says so in its version information (made here from
// ImageMagick's raw document and its layer): its colours come back off the
// white, as its layer holds them and as ImageMagick takes them back, also
// where no pixel is fully transparent.
TEST(PSD, ToolsMergedImageComposedOnWhiteComesBackOff) {
    REQUIRE_TOOL("convert");
    const auto folder = FixtureFolder("psd-matte");
    for (const char* alpha : {"i/w", "0.1+0.9*i/w"}) {
        SCOPED_TRACE(alpha);
        const auto raw = folder / "raw.psd";
        imaging_test::RunChecked("convert -size 23x9 gradient:red-blue -alpha set -channel A -fx '" + std::string(alpha) +
                                 "' +channel -depth 8 -compress none " + imaging_test::ShellQuoted(raw));
        std::vector<uint8_t> doc = ReadBytes(raw);
        const std::vector<uint8_t> layer = MagickRGBA(raw, 1);
        const size_t layers = LayerSectionAt(doc), merged = layers + 4 + BE32At(doc, layers) + 2;
        ASSERT_EQ(int16_t(doc[layers + 8] << 8 | doc[layers + 9]), -1) << "the merged alpha is the transparency";
        const size_t pixels = layer.size() / 4;
        ASSERT_EQ(doc.size(), merged + 4 * pixels);
        for (size_t p = 0; p < pixels; ++p) {
            const double opacity = layer[4 * p + 3] / 255.0;
            for (size_t c = 0; c < 3; ++c)
                doc[merged + c * pixels + p] =
                    static_cast<uint8_t>(std::lround(layer[4 * p + c] * opacity + 255 * (1 - opacity)));
        }
        AddPhotoshopVersionInfo(doc);
        const auto file = folder / "composed.psd";
        imaging_test::WriteBytes(file, doc.data(), doc.size());
        TRead read;
        ReadFile(file, read, false);
        ASSERT_FALSE(read.abort) << read.failure;
        const std::vector<uint8_t> ours = OurRGBA(read.bitmap), magick = MagickRGBA(file, 0);
        ASSERT_EQ(ours.size(), layer.size());
        ASSERT_EQ(magick.size(), layer.size());
        for (size_t i = 0; i < ours.size(); i += 4) {
            EXPECT_EQ(ours[i + 3], layer[i + 3]);
            if (layer[i + 3] < 32) continue;  // rounding on white grows as opacity shrinks
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_LE(std::abs(ours[i + k] - layer[i + k]), 4) << i / 4;
                EXPECT_LE(std::abs(ours[i + k] - magick[i + k]), 1) << i / 4;
            }
        }
    }
}

// ImageMagick writes a transparent document's merged image with the same
// negative layer count, but its colours as they are, never composed on
// white, and names no writer: it is read as it stands, as PIL reads it,
// whatever colour its fully transparent pixels have (white ones too).
TEST(PSD, ToolsImageMagicksMergedImageIsNotTakenOffWhite) {
    REQUIRE_TOOL("convert");
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) {
        if (imaging_test::UnderCI()) FAIL() << "missing tool under CI: PIL (python3-pil)";
        GTEST_SKIP() << "missing tool: PIL (python3-pil)";
    }
    const auto folder = FixtureFolder("psd-magick-alpha");
    const auto whiteSource = folder / "white-under.png";
    imaging_test::RunChecked(
        "/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.new(\"RGBA\", (64, 48)); "
        "im.putdata([(255, 255, 255, 0) if x == 0 else (200, x * 3, 40, min(x * 4, 255)) "
        "for y in range(48) for x in range(64)]); im.save(sys.argv[1])' " + imaging_test::ShellQuoted(whiteSource));
    const struct {
        const char* name;
        std::string source;
    } cases[] = {{"rose-alpha.psd", "rose: -alpha set -channel A -fx 'i/w' +channel"},
                 {"white-under.psd", imaging_test::ShellQuoted(whiteSource)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / c.name;
        imaging_test::RunChecked("convert " + c.source + " " + imaging_test::ShellQuoted(file));
        const std::string pil = imaging_test::RunCommand(
            "/usr/bin/python3 -c 'import sys; from PIL import Image; "
            "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' " +
            imaging_test::ShellQuoted(file) + " 2>/dev/null");
        TRead read;
        ReadFile(file, read, false);
        ASSERT_FALSE(read.abort) << read.failure;
        EXPECT_EQ(OurRGBA(read.bitmap), std::vector<uint8_t>(pil.begin(), pil.end()));
    }
}

// Pictures with alpha in every layout the readers keep natively, and in
// CIELab, saved as documents: the merged picture's alpha is marked as its
// transparency (a negative layer count), so that ImageMagick finds alpha in
// the merged picture as in the layer, and ImageMagick, PIL and the reader
// here give back the picture's alpha from the merged picture. ImageMagick
// takes the merged colours off white, so its colours are judged in the
// layer, but not those of CIELab, which it converts its own way; PIL reads
// only documents of 8-bit RGB with their alpha. Bitmap and indexed
// pictures with transparency go out as RGB (see
// ToolsIndexedTransparencyReachesEveryReader).
TEST(PSD, ToolsMergedAlphaIsMarkedInEveryLayout) {
    REQUIRE_TOOL("convert");
    REQUIRE_PIL();
    const imaging_test::TCMYKFormulas formulas;  // CMYK documents as ImageMagick takes them
    const auto folder = FixtureFolder("psd-native-alpha");
    imaging_test::MakeNativeAlphaSources(folder);
    std::vector<std::string> wrong;
    for (const imaging_test::TNativeAlphaSource& source : imaging_test::NativeAlphaSources()) {
        SCOPED_TRACE(source.name);
        const std::vector<uint8_t> magick = MagickRGBA(folder / source.file);
        ASSERT_FALSE(magick.empty());
        TVidurErIO io;
        io.ImageParams.NativePixelFormat = true;
        io.LoadFromFile((folder / source.file).string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        ASSERT_EQ(io.Bitmap()->GetPixelFormat(), source.format);
        if (source.convertTo != ienull) io.Bitmap()->ConvertToPixelFormat(source.convertTo);
        const std::vector<uint8_t> expected =
            imaging_test::NativeAlphaExpected(*io.Bitmap(), magick, source.convertTo != ienull);
        const auto saved = folder / (std::string(source.name) + ".psd");
        io.SaveToFile(saved.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const std::vector<uint8_t> bytes = ReadBytes(saved);
        ASSERT_GT(bytes.size(), 26u);
        const int depth = bytes[22] << 8 | bytes[23], mode = bytes[24] << 8 | bytes[25];
        std::string problems;
        // Every picture, the merged one and the layer, with alpha ("srgba",
        // "graya", "cmyka").
        if (mode != 2) {
            std::stringstream channels(RunCommand("convert " + imaging_test::ShellQuoted(saved) +
                                                  " -format '%[channels] ' info: 2>/dev/null"));
            int pictures = 0;
            for (std::string each; channels >> each; ++pictures)
                if (each.back() != 'a') problems += " ImageMagick: picture " + std::to_string(pictures) + " is " + each + ";";
            if (pictures != 2) problems += " ImageMagick: " + std::to_string(pictures) + " pictures;";
        }
        struct TReading {
            std::string judge;
            std::vector<uint8_t> rgba;
            bool alpha, colour;
        };
        std::vector<TReading> readings;
        if (mode != 2) {
            readings.push_back({"ImageMagick merged", MagickRGBA(saved, 0), true, false});
            readings.push_back({"ImageMagick layer", MagickRGBA(saved, 1), true, mode != 9});
        }
        if ((mode == 3 || mode == 2) && depth == 8) readings.push_back({"PIL", imaging_test::PilRGBA(saved), mode == 3, true});
        TRead read;
        ReadFile(saved, read, false, true);
        readings.push_back({"our reader", read.abort ? std::vector<uint8_t>() : OurRGBA(read.bitmap), true, false});
        const int colourAllowed = source.format == ieRGB48 || source.format == ie16g ? 1 : 0;
        for (const TReading& r : readings) {
            const std::string& judge = r.judge;
            const imaging_test::TRGBADifference d = imaging_test::CompareRGBA(r.rgba, expected);
            // ImageMagick brings the merged picture's 16-bit alpha of a grey
            // document to 8 bits a level high for some values (10794, 42 x
            // 257, as 43), where the layer's same samples give 42.
            const int alphaAllowed = judge == "ImageMagick merged" && source.format == ie16g ? 1 : 0;
            if (d.alpha > alphaAllowed && (r.alpha || d.alpha == 1000))
                problems += " " + judge + ": alpha off by " + std::to_string(d.alpha) + ";";
            if (r.colour && d.colour > colourAllowed)
                problems += " " + judge + ": colour off by " + std::to_string(d.colour) + ";";
        }
        if (!problems.empty()) wrong.push_back(std::string(source.name) + ":" + problems);
    }
    std::string list;
    for (const std::string& w : wrong) list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << imaging_test::NativeAlphaSources().size()
                               << " layouts wrong:\n" << list;
}

// Indexed pictures with a transparent entry of every kind the tools make
// (PIL's GIF and PNG with one transparent entry and its 1-bit glyph,
// ImageMagick's palette with alpha of one bit, a gifsicle frame with white
// made transparent), loaded as they are and saved as documents: ImageMagick
// (merged picture and layer), PIL and the reader here each give back the
// picture, its transparency too. ImageMagick reads no indexed document
// (its own neither: it asks for three channels in every colour mode but
// grey, bitmap and duotone) and PIL reads no transparent index, so these go
// out as RGB with their alpha.
TEST(PSD, ToolsIndexedTransparencyReachesEveryReader) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("gifsicle");
    REQUIRE_PIL();
    const auto folder = FixtureFolder("psd-indexed-transparency");
    const std::string cd = "cd " + imaging_test::ShellQuoted(folder) + " && ";
    imaging_test::RunChecked(cd + "/usr/bin/python3 -c \"if True:\n"
                             "    from PIL import Image\n"
                             "    W = H = 48\n"
                             "    rgb = Image.new('RGB', (W, H))\n"
                             "    rgb.putdata([(x * 5 % 256, y * 5 % 256, (255 - (x + y) * 2) % 256) for y in range(H) for x in range(W)])\n"
                             "    pal = rgb.quantize(40); pal.paste(0, (0, 0, 15, H))\n"
                             "    pal.save('Ptrns.gif', transparency=0); pal.save('Ptrns.png', transparency=0)\n"
                             "    glyph = Image.new('P', (W, H)); glyph.putpalette([255, 255, 255, 0, 0, 0])\n"
                             "    glyph.paste(1, (12, 6, 36, 30)); glyph.save('P1trns.gif', transparency=0)\n"
                             "\"");
    imaging_test::RunChecked(cd + "convert -size 48x48 gradient:red-blue \\( -size 48x48 gradient:black-white -rotate 90 \\) "
                             "-alpha off -compose copy_opacity -composite -depth 8 -type PaletteBilevelAlpha "
                             "PaletteBilevelAlpha.png && convert -size 48x48 gradient:red-blue -fill white -draw "
                             "'rectangle 8,8,20,30' -depth 8 -colors 64 frame.gif && gifsicle -t '#ffffff' frame.gif "
                             "> gifsicle-transparent.gif");
    std::vector<std::string> wrong;
    for (const char* name :
         {"Ptrns.gif", "Ptrns.png", "P1trns.gif", "PaletteBilevelAlpha.png", "gifsicle-transparent.gif"}) {
        TVidurErIO io;
        io.ImageParams.NativePixelFormat = true;
        io.LoadFromFile((folder / name).string());
        ASSERT_FALSE(io.AbortFlag) << name << ": " << io.LastError();
        ASSERT_TRUE(IEHasTransparency(*io.Bitmap())) << name;
        const std::vector<uint8_t> expected = OurRGBA(*io.Bitmap());
        const auto saved = folder / (std::string(name) + ".psd");
        io.SaveToFile(saved.string());
        ASSERT_FALSE(io.AbortFlag) << name << ": " << io.LastError();
        TRead read;
        ReadFile(saved, read, false, true);
        const std::pair<const char*, std::vector<uint8_t>> readings[] = {
            {"ImageMagick merged", MagickRGBA(saved, 0)},
            {"ImageMagick layer", MagickRGBA(saved, 1)},
            {"PIL", imaging_test::PilRGBA(saved)},
            {"our reader", read.abort ? std::vector<uint8_t>() : OurRGBA(read.bitmap)}};
        for (const auto& [judge, got] : readings) {
            const imaging_test::TRGBADifference d = imaging_test::CompareRGBA(got, expected);
            if (d.alpha > 0 || d.colour > 0)
                wrong.push_back(std::string(name) + ", " + judge + ": alpha off by " + std::to_string(d.alpha) +
                                ", colour by " + std::to_string(d.colour));
        }
    }
    std::string list;
    for (const std::string& w : wrong) list += w + "\n";
    EXPECT_TRUE(wrong.empty()) << list;
}

// Indexed documents with a transparent index (resource 1047), as this
// library wrote them before, still read with their transparency.
TEST(PSD, TransparentIndexOfIndexedDocumentsIsRead) {
    constexpr int32_t kWidth = 5, kHeight = 2;
    const uint8_t pixels[kWidth * kHeight] = {0, 1, 2, 3, 3, 3, 2, 1, 0, 3};
    std::vector<uint8_t> doc = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    PutBE32(doc, kHeight);
    PutBE32(doc, kWidth);
    doc.insert(doc.end(), {0, 8, 0, 2});
    PutBE32(doc, 768);
    for (int plane = 0; plane < 3; ++plane)
        for (int i = 0; i < 256; ++i) doc.push_back(static_cast<uint8_t>(i * 40 + plane * 70));
    PutBE32(doc, 14);
    doc.insert(doc.end(), {'8', 'B', 'I', 'M', 0x04, 0x17, 0, 0});
    PutBE32(doc, 2);
    doc.insert(doc.end(), {0, 3});
    PutBE32(doc, 0);  // no layers
    doc.insert(doc.end(), {0, 0});
    doc.insert(doc.end(), pixels, pixels + sizeof pixels);
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native" : "default");
        TRead read;
        ReadDocument(doc, read, false, native);
        ASSERT_FALSE(read.abort) << read.failure;
        TIEBitmap& back = read.bitmap;
        if (native) EXPECT_EQ(back.GetPixelFormat(), ie8p);
        for (int32_t i = 0; i < kWidth * kHeight; ++i) {
            const int32_t x = i % kWidth, y = i / kWidth, index = pixels[i];
            EXPECT_EQ(back.GetAlpha(x, y), index == 3 ? 0 : 255) << i;
            if (index == 3) continue;
            const TRGB colour = back.GetPixelTRGB(x, y);
            EXPECT_EQ(colour.r, index * 40) << i;
            EXPECT_EQ(colour.g, index * 40 + 70) << i;
            EXPECT_EQ(colour.b, index * 40 + 140) << i;
        }
    }
}

// A bitmap or indexed picture whose layer has transparency: the document
// goes out as RGB, so that the layer keeps its alpha.
TEST(PSD, LayersOfBitmapAndIndexedPicturesKeepTheirAlpha) {
    for (const TIEPixelFormat format : {ie8p, ie1g}) {
        SCOPED_TRACE(int(format));
        TIELayer base(nullptr, false, nullptr), top(nullptr, false, nullptr);
        Paint(*base.GetBitmap(), 30, 20, false);
        base.GetBitmap()->ConvertToPixelFormat(format);
        Paint(*top.GetBitmap(), 10, 6, true);
        top.GetBitmap()->ConvertToPixelFormat(format);
        top.PosX = 4, top.PosY = 7;
        TIEBitmap merged;
        merged.Assign(*base.GetBitmap());
        TRead read;
        ReadDocument(WriteDocument(&merged, {&base, &top}), read, true);
        ASSERT_FALSE(read.abort) << read.failure;
        const TIELayerList& layers = read.layers;
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_EQ(OurRGBA(*layers[0]->GetBitmap()), OurRGBA(*base.GetBitmap()));
        EXPECT_EQ(OurRGBA(*layers[1]->GetBitmap()), OurRGBA(*top.GetBitmap()));
    }
}
