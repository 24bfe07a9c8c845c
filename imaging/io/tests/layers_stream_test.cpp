// Layered pictures ("RIDIREVARAVIZ") of every version, written by a helper
// that follows the stream's layout, read into a view.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/ie_compose.h"
#include "imaging/core/ie_layers_stream.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_view.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/view_test_loader.h"
#include "platform/zstream.h"

using namespace imaging_test;

namespace {

struct TLayerSpec {
    bool Visible = true, ShowBox = true;
    int32_t Transparency = 255, PosX = 0, PosY = 0;
    bool Cropped = false, Locked = false, Magnify = false;
    double MagnifyRate = 2.0;
    uint8_t MagnifyShape = 0, MagnifySource = 1, Operation = 0;
    int32_t Width = 0, Height = 0;
    uint8_t Filter = 0;
    bool UseFilter = false;
    std::string Name;
    std::vector<uint8_t> UserData;
    bool IsMask = false, Selectable = true, ShadeOutside = false;
    TIEBitmap* Image = nullptr;
};

void PutI32(std::vector<uint8_t>& out, int32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void PutU8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
void PutF64(std::vector<uint8_t>& out, double v) {
    uint8_t bytes[8];
    std::memcpy(bytes, &v, 8);
    out.insert(out.end(), bytes, bytes + 8);
}

std::vector<uint8_t> EncodeImage(TIEBitmap& image, int32_t format) {
    std::vector<uint8_t> out;
    if (format == -1) {
        TMemoryStream raw;
        IESaveRawBitmap(image, raw);
        const std::vector<uint8_t> packed = ZCompress(raw.Memory(), static_cast<size_t>(raw.GetSize()));
        PutI32(out, static_cast<int32_t>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    }
    TMemoryStream png;
    TIOParamsVals params;
    if (image.GetPixelFormat() == ie8g) params.SamplesPerPixel = 1;
    TIEProgressRec progress;
    std::unique_ptr<TIEMask> alpha;
    if (image.GetHasAlphaChannel()) {
        alpha = std::make_unique<TIEMask>();
        alpha->AllocateBits(image.GetWidth(), image.GetHeight(), 8);
        for (int32_t y = 0; y < image.GetHeight(); ++y)
            for (int32_t x = 0; x < image.GetWidth(); ++x) alpha->SetPixel(x, y, image.GetAlpha(x, y));
    }
    IEWritePNGStream(png, image, params, alpha.get(), progress);
    return png.Bytes();
}

// The layout of the stream: the header, the records one after the other
// (the reader goes back to the end of each record after reading its image),
// then the images, in layer order or in reverse.
std::vector<uint8_t> WriteLayersStream(int32_t version, int32_t format, const std::vector<TLayerSpec>& layers,
                                       bool reversed) {
    std::vector<uint8_t> out;
    const char magic[] = "RIDIREVARAVIZ";
    out.insert(out.end(), magic, magic + 13);
    PutI32(out, version);
    PutI32(out, format);
    PutI32(out, static_cast<int32_t>(layers.size()));
    std::vector<size_t> positionFields;
    auto putImage = [&](size_t layer) {
        const size_t at = out.size();
        for (int i = 0; i < 8; ++i) out[positionFields[layer] + static_cast<size_t>(i)] = static_cast<uint8_t>(uint64_t{at} >> (8 * i));
        const std::vector<uint8_t> image = EncodeImage(*layers[layer].Image, format);
        out.insert(out.end(), image.begin(), image.end());
    };
    for (size_t i = 0; i < layers.size(); ++i) {
        const TLayerSpec& l = layers[i];
        PutU8(out, l.Visible);
        PutU8(out, l.ShowBox);
        PutI32(out, l.Transparency);
        PutI32(out, l.PosX);
        PutI32(out, l.PosY);
        PutU8(out, l.Cropped);
        PutU8(out, l.Locked);
        PutU8(out, l.Magnify);
        PutF64(out, l.MagnifyRate);
        PutU8(out, l.MagnifyShape);
        if (version >= 3) PutU8(out, l.MagnifySource);
        PutU8(out, l.Operation);
        PutI32(out, l.Width);
        PutI32(out, l.Height);
        if (version >= 3) {
            PutU8(out, l.Filter);
            PutU8(out, l.UseFilter);
            PutI32(out, static_cast<int32_t>(l.Name.size()));
            out.insert(out.end(), l.Name.begin(), l.Name.end());
            PutI32(out, static_cast<int32_t>(l.UserData.size()));
            out.insert(out.end(), l.UserData.begin(), l.UserData.end());
            PutU8(out, l.IsMask);
        }
        if (version >= 4) PutU8(out, l.Selectable);
        if (version >= 6) PutU8(out, l.ShadeOutside);
        positionFields.push_back(out.size());
        PutI32(out, 0);
        PutI32(out, 0);
    }
    for (size_t i = 0; i < layers.size(); ++i) putImage(reversed ? layers.size() - 1 - i : i);
    return out;
}

void Pattern(TIEBitmap& bitmap, int32_t width, int32_t height, int seed, bool alpha) {
    bitmap.Allocate(width, height, ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            bitmap.SetPixelTRGB(x, y, TRGB{static_cast<uint8_t>(x * 7 + seed), static_cast<uint8_t>(y * 11),
                                           static_cast<uint8_t>(x * y + seed * 3)});
    if (alpha)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) bitmap.SetAlpha(x, y, static_cast<uint8_t>((x * 37 + y * 5) & 0xFF));
}

bool SamePixels(TIEBitmap& a, TIEBitmap& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
    for (int32_t y = 0; y < a.GetHeight(); ++y)
        for (int32_t x = 0; x < a.GetWidth(); ++x) {
            if (!(a.GetPixelRGB(x, y) == b.GetPixelRGB(x, y))) return false;
            if (a.GetHasAlphaChannel() != b.GetHasAlphaChannel()) return false;
            if (a.GetHasAlphaChannel() && a.GetAlpha(x, y) != b.GetAlpha(x, y)) return false;
        }
    return true;
}

// A base layer and one above it.
std::vector<TLayerSpec> TwoLayers(TIEBitmap& base, TIEBitmap& top) {
    std::vector<TLayerSpec> layers(2);
    layers[0].Image = &base;
    layers[1].Image = &top;
    return layers;
}

bool Load(TVidurErView& view, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    return view.LayersLoadFromStream(stream);
}

}  // namespace

TEST(LayersStream, EveryVersionLoadsWithTheDefaultsOfTheFieldsItLacks) {
    const TTestViewLoaderScope testLoaders;
    TIEBitmap base, top;
    Pattern(base, 30, 20, 1, false);
    Pattern(top, 12, 9, 2, true);
    std::vector<TLayerSpec> layers(2);
    layers[0].Image = &base;
    layers[0].Locked = true;
    TLayerSpec& l = layers[1];
    l.Image = &top;
    l.Visible = false, l.ShowBox = false, l.Transparency = 90, l.PosX = -4, l.PosY = 7, l.Cropped = true;
    l.Magnify = true, l.MagnifyRate = 3.5, l.MagnifyShape = 1, l.MagnifySource = 0, l.Operation = 2;
    l.Width = 24, l.Height = 18, l.Filter = static_cast<uint8_t>(rfLanczos3), l.UseFilter = true, l.Name = "logo";
    l.UserData = {1, 2, 3}, l.IsMask = false, l.Selectable = false, l.ShadeOutside = true;

    const auto folder = FixtureFolder("layers_stream");
    for (int32_t version : {1, 2, 3, 4, 5, 6, 9}) {
        for (int32_t format : {-1, kPNGFormat}) {
            for (bool reversed : {false, true}) {
                SCOPED_TRACE("version " + std::to_string(version) + " format " + std::to_string(format) +
                             (reversed ? " images in reverse" : " images in order"));
                const std::vector<uint8_t> bytes = WriteLayersStream(version, format, layers, reversed);
                if (!reversed) {
                    WriteBytes(folder / ("v" + std::to_string(version) + (format == -1 ? "-raw" : "-png") + ".layers"),
                               bytes.data(), bytes.size());
                }
                TMemoryStream probe(bytes);
                EXPECT_TRUE(IETryLayersStream(probe));
                EXPECT_EQ(probe.GetPosition(), 0);
                TVidurErView view(nullptr);
                ASSERT_TRUE(Load(view, bytes));
                ASSERT_EQ(view.GetLayersCount(), 2);
                EXPECT_EQ(view.GetLayersCurrent(), 1);
                EXPECT_TRUE(SamePixels(*view.GetLayer(0)->GetBitmap(), base));
                EXPECT_TRUE(SamePixels(*view.GetLayer(1)->GetBitmap(), top));
                // Only an input/output component that exists learns the size.
                EXPECT_EQ(view.HasVidurErIO(), format != -1);
                if (format != -1) {
                    EXPECT_EQ(TestLoaderOf(view).ParamsWidth, 30);
                }
                const TIELayer& got = *view.GetLayer(1);
                EXPECT_FALSE(got.Visible);
                EXPECT_FALSE(got.ShowBox);
                EXPECT_EQ(got.Transparency, 90);
                EXPECT_EQ(got.PosX, -4);
                EXPECT_EQ(got.PosY, 7);
                EXPECT_TRUE(got.Cropped);
                EXPECT_TRUE(got.Magnify);
                EXPECT_EQ(got.MagnifyRate, 3.5);
                EXPECT_EQ(got.MagnifyShape, 1);
                EXPECT_EQ(got.Operation, 2);
                EXPECT_EQ(got.Width, 24);
                EXPECT_EQ(got.Height, 18);
                const bool v3 = version >= 3, v4 = version >= 4, v6 = version >= 6;
                EXPECT_EQ(got.MagnifySource, v3 ? 0 : 1);
                EXPECT_EQ(got.ResampleFilter, v3 ? rfLanczos3 : rfNone);
                EXPECT_EQ(got.UseResampleFilter, v3);
                EXPECT_EQ(got.Name, v3 ? "logo" : "");
                EXPECT_EQ(got.UserData(), v3 ? (std::vector<uint8_t>{1, 2, 3}) : (std::vector<uint8_t>{}));
                EXPECT_EQ(got.Selectable, !v4);
                EXPECT_EQ(got.ShadeOutside, v6);
                EXPECT_EQ(got.ClientRect, TRect{});
            }
        }
    }
}

TEST(LayersStream, AMaskKeepsItsGrayFormatAndTheLayerCountIsExact) {
    const TTestViewLoaderScope testLoaders;
    TIEBitmap base, mask;
    Pattern(base, 16, 16, 3, false);
    mask.Allocate(16, 16, ie8g);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) mask.SetPixelByte(x, y, static_cast<uint8_t>(x * 16));
    std::vector<TLayerSpec> layers(3);
    layers[0].Image = &base;
    layers[1].Image = &base;
    layers[2].Image = &mask;
    layers[2].IsMask = true;
    TVidurErView view(nullptr);
    for (int i = 0; i < 4; ++i) view.LayersAdd();
    ASSERT_EQ(view.GetLayersCount(), 5);
    ASSERT_TRUE(Load(view, WriteLayersStream(6, kPNGFormat, layers, false)));
    ASSERT_EQ(view.GetLayersCount(), 3);
    EXPECT_EQ(view.GetLayer(2)->GetBitmap()->GetPixelFormat(), ie8g);
    EXPECT_EQ(view.GetLayer(0)->GetBitmap()->GetPixelFormat(), ie24RGB);
    EXPECT_FALSE(TestLoaderOf(view).GetNativePixelFormat());  // restored after the mask
    EXPECT_TRUE(SamePixels(*view.GetLayer(2)->GetBitmap(), mask));

    // No layers: layer 0 stays as it was.
    const uint8_t before = view.GetLayer(0)->GetBitmap()->GetPixelByte(5, 5);
    ASSERT_TRUE(Load(view, WriteLayersStream(6, -1, {}, false)));
    EXPECT_EQ(view.GetLayersCount(), 1);
    EXPECT_EQ(view.GetLayer(0)->GetBitmap()->GetWidth(), 16);
    EXPECT_EQ(view.GetLayer(0)->GetBitmap()->GetPixelByte(5, 5), before);
}

// The input/output component loads a layered picture (file type 26) by its
// name, its content or a stream into the view it works for.
TEST(LayersStream, TheComponentLoadsLayersIntoItsView) {
    TIEBitmap base, top;
    Pattern(base, 20, 10, 5, false);
    Pattern(top, 6, 4, 6, true);
    std::vector<TLayerSpec> layers = TwoLayers(base, top);
    layers[1].PosX = 3;
    const std::vector<uint8_t> bytes = WriteLayersStream(6, kPNGFormat, layers, false);
    const auto folder = FixtureFolder("layers_component");
    const std::string file = (folder / "picture.lyr").string();
    WriteBytes(folder / "picture.lyr", bytes.data(), bytes.size());
    WriteBytes(folder / "picture.bin", bytes.data(), bytes.size());

    for (int road = 0; road < 3; ++road) {
        SCOPED_TRACE(road);
        TVidurErView view;
        auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
        ASSERT_NE(io, nullptr);
        if (road == 0) io->LoadFromFile(file);
        if (road == 1) io->LoadFromFileByContent((folder / "picture.bin").string());
        if (road == 2) {
            TMemoryStream stream(bytes);
            io->LoadFromStream(stream);
        }
        EXPECT_FALSE(io->AbortFlag) << io->LastError();
        EXPECT_EQ(io->ImageParams.FileType, 26);
        ASSERT_EQ(view.GetLayersCount(), 2);
        EXPECT_TRUE(SamePixels(*view.GetLayer(0)->GetBitmap(), base));
        EXPECT_TRUE(SamePixels(*view.GetLayer(1)->GetBitmap(), top));
        EXPECT_EQ(view.GetLayer(1)->PosX, 3);
    }
    // A layer whose image is the layers file itself (its image position
    // 0, its format found from the content) is refused, not read forever.
    {
        std::vector<uint8_t> nested = WriteLayersStream(6, kPNGFormat, {layers[0]}, false);
        const uint8_t png[] = {0x89, 'P', 'N', 'G'};
        const auto image = std::search(nested.begin(), nested.end(), std::begin(png), std::end(png));
        ASSERT_NE(image, nested.end());
        uint8_t position[8] = {};
        const uint64_t offset = static_cast<uint64_t>(image - nested.begin());
        for (int i = 0; i < 8; ++i) position[i] = static_cast<uint8_t>(offset >> (8 * i));
        const auto field = std::search(nested.begin(), image, std::begin(position), std::end(position));
        ASSERT_NE(field, image);
        std::fill(field, field + 8, uint8_t{0});
        std::fill(nested.begin() + 17, nested.begin() + 21, uint8_t{0});  // the images' format: by content
        TVidurErView view;
        auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
        ASSERT_NE(io, nullptr);
        TMemoryStream stream(nested);
        EXPECT_THROW(io->LoadFromStream(stream), Exception);
        EXPECT_EQ(io->ImageParams.FileType, 26);
    }
    // Without a view there is nowhere to put layers: nothing is loaded.
    TVidurErIO alone;
    alone.LoadFromFile(file);
    EXPECT_EQ(alone.Bitmap()->GetWidth(), 0);
}

TEST(LayersStream, OtherStreamsAndVersionZeroAreRefused) {
    const TTestViewLoaderScope testLoaders;
    TIEBitmap base;
    Pattern(base, 8, 8, 4, false);
    std::vector<TLayerSpec> layers(1);
    layers[0].Image = &base;
    std::vector<uint8_t> bytes = WriteLayersStream(6, -1, layers, false);
    TVidurErView view(nullptr);
    view.LayersAdd();
    std::vector<uint8_t> wrong = bytes;
    wrong[0] = 'X';
    TMemoryStream wrongStream(wrong);
    EXPECT_FALSE(IETryLayersStream(wrongStream));
    EXPECT_FALSE(Load(view, wrong));
    EXPECT_EQ(view.GetLayersCount(), 2);
    std::vector<uint8_t> zero = bytes;
    std::memset(zero.data() + 13, 0, 4);
    TMemoryStream zeroStream(zero);
    EXPECT_FALSE(IETryLayersStream(zeroStream));
    EXPECT_FALSE(Load(view, zero));
    EXPECT_EQ(view.GetLayersCount(), 2);
    TMemoryStream shortStream(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24));
    EXPECT_FALSE(IETryLayersStream(shortStream));
}

TEST(LayersStream, TruncatedStreamsFailCleanly) {
    const TTestViewLoaderScope testLoaders;
    TIEBitmap base, top;
    Pattern(base, 20, 14, 5, false);
    Pattern(top, 9, 9, 6, true);
    std::vector<TLayerSpec> layers = TwoLayers(base, top);
    layers[1].Name = "top";
    for (int32_t format : {-1, kPNGFormat}) {
        for (bool reversed : {false, true}) {
            const std::vector<uint8_t> bytes = WriteLayersStream(6, format, layers, reversed);
            for (size_t cut = 17; cut < bytes.size(); cut += std::max<size_t>(1, bytes.size() / 97)) {
                SCOPED_TRACE("format " + std::to_string(format) + " cut at " + std::to_string(cut));
                TVidurErView view(nullptr);
                const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut));
                if (format == -1) {
                    EXPECT_THROW(Load(view, part), Exception);
                } else {
                    // The PNG reader keeps the rows of a picture cut short
                    // without calling it an error; all else fails.
                    try {
                        Load(view, part);
                        EXPECT_EQ(view.GetLayersCount(), 2);
                    } catch (const Exception&) {
                    }
                }
                EXPECT_GE(view.GetLayersCount(), 1);
            }
        }
    }
    // A negative display size is damage, not a size to draw at.
    for (int side = 0; side < 2; ++side) {
        std::vector<TLayerSpec> damaged = TwoLayers(base, top);
        (side == 0 ? damaged[1].Width : damaged[1].Height) = -1896217573;
        TVidurErView view(nullptr);
        EXPECT_THROW(Load(view, WriteLayersStream(6, -1, damaged, false)), Exception);
    }
}

// A layer's packed image is inflated only as far as the rows its raw
// bitmap declares. Whatever it packs beyond them is refused at once, and a
// header that cannot be read, or rows the packed bytes could never give,
// are refused before the rest is inflated: behind them here lie 16 MiB of
// zeros and a deflate stream cut short, which a reader that inflated the
// whole image first would report instead.
TEST(LayersStream, PackedImagesAreInflatedOnlyAsFarAsTheirBitmap) {
    const TTestViewLoaderScope testLoaders;
    TIEBitmap base;
    Pattern(base, 3, 2, 4, true);
    std::vector<TLayerSpec> layers(1);
    layers[0].Image = &base;
    const std::vector<uint8_t> stream = WriteLayersStream(6, -1, layers, false);
    const size_t imageAt = stream.size() - EncodeImage(base, -1).size();
    TMemoryStream rawStream;
    IESaveRawBitmap(base, rawStream);
    const std::vector<uint8_t> raw = rawStream.Bytes();
    // Through the alignment: magic, version, palette count, palette, then
    // 55 bytes of size and settings.
    int32_t paletteCount = 0;
    std::memcpy(&paletteCount, raw.data() + 16, 4);
    const size_t sizeAt = 20 + 3 * static_cast<size_t>(paletteCount);
    const std::vector<uint8_t> header(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(sizeAt + 55));
    auto withImage = [&](std::vector<uint8_t> inside, size_t zeros, bool cut) {
        inside.resize(inside.size() + zeros, 0);
        std::vector<uint8_t> packed = ZCompress(inside.data(), inside.size());
        if (cut) packed.resize(packed.size() - 8);
        std::vector<uint8_t> out(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(imageAt));
        PutI32(out, static_cast<int32_t>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
        return out;
    };
    std::vector<uint8_t> unreadable = header;
    unreadable.resize(sizeAt + 8);  // a size and nothing after it
    std::vector<uint8_t> large = header;
    for (size_t field : {sizeAt, sizeAt + 4})
        for (int i = 0; i < 4; ++i) large[field + static_cast<size_t>(i)] = static_cast<uint8_t>(20000 >> (8 * i));
    const size_t kTail = size_t{16} << 20;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* says;  // null: loads
    } cases[] = {
        {"the bitmap alone", withImage(raw, 0, false), nullptr},
        {"a byte more", withImage(raw, 1, false), "holds more than its bitmap"},
        {"16 MiB more", withImage(raw, kTail, false), "holds more than its bitmap"},
        {"16 MiB more, cut", withImage(raw, kTail, true), "holds more than its bitmap"},
        {"an unreadable header", withImage(unreadable, kTail, true), "not a readable raw bitmap"},
        {"rows no packed image gives", withImage(large, kTail, true), "not a readable raw bitmap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TVidurErView view(nullptr);
        try {
            Load(view, c.file);
            EXPECT_EQ(c.says, nullptr) << "loaded";
            EXPECT_TRUE(SamePixels(*view.GetLayer(0)->GetBitmap(), base));
        } catch (const Exception& e) {
            ASSERT_NE(c.says, nullptr) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

namespace {

// The position field of a version 1 record: a 25-byte header, records of 43
// bytes whose last 8 are the image's position.
size_t PositionFieldV1(size_t layer) { return 25 + 43 * layer + 35; }

int64_t ImagePositionOf(const std::vector<uint8_t>& stream, size_t layer) {
    int64_t at = 0;
    std::memcpy(&at, stream.data() + PositionFieldV1(layer), 8);
    return at;
}

void SetImagePosition(std::vector<uint8_t>& stream, size_t layer, int64_t at) {
    std::memcpy(stream.data() + PositionFieldV1(layer), &at, 8);
}

}  // namespace

// One packed body pointed at by many records would have a few kilobytes
// stand for as many full-size layers as the count allows: each layer's image
// must take bytes of its own, in every image format, whatever the count.
TEST(LayersStream, LayersWhoseImagesShareBytesAreRefusedBeforeTheyAreRead) {
    const TTestViewLoaderScope testLoaders;
    TIEBitmap picture, dot;
    Pattern(picture, 40, 30, 5, false);
    Pattern(dot, 1, 1, 6, false);
    // A picture and layers of 1 x 1 above it; share then points records at
    // other layers' images.
    auto layersOf = [&](size_t count) {
        std::vector<TLayerSpec> layers(count + 1);
        layers[0].Image = &picture;
        for (size_t i = 1; i <= count; ++i) layers[i].Image = &dot;
        return layers;
    };
    using TShare = std::function<void(std::vector<uint8_t>&)>;
    const TShare none = [](std::vector<uint8_t>&) {};
    auto allAtFirst = [](size_t count) {
        return TShare([count](std::vector<uint8_t>& s) {
            for (size_t i = 1; i <= count; ++i) SetImagePosition(s, i, ImagePositionOf(s, 0));
        });
    };
    const TShare lastAtFirst = [](std::vector<uint8_t>& s) { SetImagePosition(s, 2, ImagePositionOf(s, 0)); };
    const TShare firstAtLast = [](std::vector<uint8_t>& s) { SetImagePosition(s, 0, ImagePositionOf(s, 2)); };
    const struct {
        const char* name;
        int32_t format;
        size_t above;
        TShare share;
        bool refused;
    } cases[] = {
        {"zlib: a layer alone", -1, 0, none, false},
        {"zlib: two layers, each its own body", -1, 2, none, false},
        {"zlib: 1000 layers, each its own body", -1, 1000, none, false},
        {"zlib: two layers, one body", -1, 1, allAtFirst(1), true},
        {"zlib: 1000 layers, one body", -1, 1000, allAtFirst(1000), true},
        {"zlib: the last layer at the first's body", -1, 2, lastAtFirst, true},
        {"zlib: the first layer at the last's body", -1, 2, firstAtLast, true},
        {"png: a layer alone", kPNGFormat, 0, none, false},
        {"png: 1000 layers, each its own file", kPNGFormat, 1000, none, false},
        {"png: two layers, one file", kPNGFormat, 1, allAtFirst(1), true},
        {"png: 1000 layers, one file", kPNGFormat, 1000, allAtFirst(1000), true},
        {"png: the first layer at the last's file", kPNGFormat, 2, firstAtLast, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = WriteLayersStream(1, c.format, layersOf(c.above), false);
        c.share(stream);
        TVidurErView view(nullptr);
        try {
            ASSERT_TRUE(Load(view, stream));
            EXPECT_FALSE(c.refused) << "loaded";
            EXPECT_EQ(view.GetLayersCount(), static_cast<int32_t>(c.above + 1));
            EXPECT_TRUE(SamePixels(*view.GetLayer(0)->GetBitmap(), picture));
        } catch (const Exception& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_NE(std::string(e.what()).find("share bytes"), std::string::npos) << e.what();
        }
    }
}

namespace {

// Loads a layers file as the application opens it, through the view's own
// input/output component.
void LoadLayersFile(TVidurErView& view, const std::vector<uint8_t>& bytes) {
    auto* io = dynamic_cast<TVidurErIO*>(view.GetVidurErIO());
    ASSERT_NE(io, nullptr);
    TMemoryStream stream(bytes);
    try {
        io->LoadFromStreamFormat(stream, 26);
    } catch (const Exception&) {
    }
}

}  // namespace

// Positions far out (found by fuzzing) ask for a picture no memory holds,
// and their sums overflowed: flattening refuses them at once, and layers
// that fit still flatten.
TEST(LayersStream, FlatteningRefusesLayersFarOutAndKeepsTheView) {
    TIEBitmap base, top;
    Pattern(base, 20, 10, 5, false);
    Pattern(top, 6, 4, 6, true);
    struct TCase {
        const char* name;
        int32_t x, y;
        bool cropped;
        int32_t width, height;  // 0: refused
    };
    const TCase cases[] = {
        {"near", 30, 2, false, 36, 10},
        {"cropped far out", 2147483600, 2147483600, true, 20, 10},
        {"cropped far left", INT32_MIN, INT32_MIN + 1, true, 20, 10},
        {"x past int32", 2147483600, 0, false, 0, 0},
        {"y past int32", 0, 2147483600, false, 0, 0},
        {"a side over 65535", 65531, 0, false, 0, 0},
        {"too many pixels", 20000, 20000, false, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Placed by the program: a load refuses layers lying where its
        // bytes cannot back (AFailedLoadLeavesTheViewAsItWas).
        TVidurErView view;
        LoadLayersFile(view, WriteLayersStream(6, kPNGFormat, TwoLayers(base, top), false));
        ASSERT_EQ(view.GetLayersCount(), 2);
        view.GetLayer(1)->PosX = c.x, view.GetLayer(1)->PosY = c.y, view.GetLayer(1)->Cropped = c.cropped;
        TIEBitmap flat;
        if (c.width == 0) {
            try {
                view.LayersDrawTo(flat);
                ADD_FAILURE() << "flattened to " << flat.GetWidth() << " x " << flat.GetHeight();
            } catch (const Exception& e) {
                EXPECT_NE(std::string(e.what()).find("do not fit one picture"), std::string::npos) << e.what();
            }
        } else {
            view.LayersDrawTo(flat);
            EXPECT_EQ(flat.GetWidth(), c.width);
            EXPECT_EQ(flat.GetHeight(), c.height);
        }
        EXPECT_EQ(view.GetLayer(1)->PosX, c.x);
        EXPECT_EQ(view.Zoom(), 100);
    }
    // The files fuzzing found: two refused, by the load or by flattening
    // (far positions, a layer's size no memory holds), one whose cropped
    // layer lies past the left edge.
    for (const char* name : {"far-positions.layers", "huge-display-size.layers"}) {
        SCOPED_TRACE(name);
        TVidurErView view;
        LoadLayersFile(view, ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_layers/" + name));
        TIEBitmap flat;
        if (view.GetLayersCount() > 1) EXPECT_THROW(view.LayersDrawTo(flat), Exception);
    }
    TIEBitmap flat;
    TVidurErView left;
    LoadLayersFile(left, ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_layers/far-left-cropped.layers"));
    try {
        left.LayersDrawTo(flat);
    } catch (const Exception&) {
    }
}

// A magnifier layer shown far larger than the picture (a lens tens of
// thousands of pixels long, cropped to layer 0; found by fuzzing)
// overflowed 32 bits mapping its pixels; its lens shows only pixels of the
// picture under it.
TEST(LayersStream, AMagnifierLensFarLargerThanThePictureShowsThePicture) {
    constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000;  // red in the low byte
    TIEBitmap base, lens;
    base.Allocate(40, 30, ie24RGB);
    base.Fill(static_cast<double>(ColorToRGB(kRed)));
    Pattern(lens, 16, 12, 7, false);
    struct TCase {
        double rate;
        int32_t width, height;  // the layer's display size
    };
    for (const TCase& c : {TCase{2.0, 0, 0}, TCase{1.0, 2, 50000}, TCase{1.5, 50000, 2}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<TLayerSpec> layers = TwoLayers(base, lens);
        TLayerSpec& l = layers[1];
        l.PosX = 10, l.PosY = 8, l.Cropped = true, l.Width = c.width, l.Height = c.height;
        l.Magnify = true, l.MagnifyRate = c.rate, l.MagnifySource = 1;
        TVidurErView view;
        view.SetBackground(kBlue);
        LoadLayersFile(view, WriteLayersStream(6, kPNGFormat, layers, false));
        ASSERT_EQ(view.GetLayersCount(), 2);
        TIEBitmap flat;
        view.LayersDrawTo(flat);
        ASSERT_EQ(flat.GetWidth(), 40);
        ASSERT_EQ(flat.GetHeight(), 30);
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                ASSERT_EQ(flat.GetPixelRGB(x, y), (TRGB{.b = 0, .g = 0, .r = 255})) << x << "," << y;
    }
    // The file fuzzing found.
    TVidurErView view;
    LoadLayersFile(view, ReadBytes(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_layers/magnified-lens.layers"));
    TIEBitmap flat;
    try {
        view.LayersDrawTo(flat);
    } catch (const Exception&) {
    }
}

// A load that fails leaves the view as it was before it: the layers read
// before the damage or the refusal go, and the layers, pictures and
// current layer held before stay, drawn as they were. Layers the bytes
// back that lie far apart, whose drawing as one picture (as a save in
// another format does) would take what the bytes cannot back, are refused
// by the load, naming the file.
TEST(LayersStream, AFailedLoadLeavesTheViewAsItWas) {
    const TTestViewLoaderScope testLoaders;
    TIEBitmap base, top, other;
    Pattern(base, 20, 14, 1, false);
    Pattern(top, 9, 7, 2, true);
    Pattern(other, 11, 5, 3, false);
    std::vector<TLayerSpec> before = TwoLayers(base, top);
    before[1].PosX = 3;
    before[1].Name = "before";
    auto threeLayers = [&](int32_t farOut) {
        std::vector<TLayerSpec> layers(3);
        for (auto& l : layers) l.Image = &other;
        layers[2].PosX = layers[2].PosY = farOut;
        return layers;
    };
    using TDamage = std::function<void(std::vector<uint8_t>&)>;
    const TDamage none = [](std::vector<uint8_t>&) {};
    const struct {
        const char* name;
        int32_t format;
        int32_t farOut;
        TDamage damage;
        const char* says;
    } cases[] = {
        {"the last image outside the stream", -1, 0,
         [](std::vector<uint8_t>& s) { SetImagePosition(s, 2, static_cast<int64_t>(s.size()) + 100); },
         "lies outside the stream"},
        {"the last image outside the stream, png", kPNGFormat, 0,
         [](std::vector<uint8_t>& s) { SetImagePosition(s, 2, static_cast<int64_t>(s.size()) + 100); },
         "lies outside the stream"},
        {"the last image cut short", -1, 0, [](std::vector<uint8_t>& s) { s.resize(s.size() - 6); }, "Invalid"},
        {"a layer 28000 pixels out", -1, 28000, none, "refused"},
        {"a layer 28000 pixels out, png", kPNGFormat, 28000, none, "refused"},
    };
    const auto folder = FixtureFolder("layers_failed_load");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = WriteLayersStream(1, c.format, threeLayers(c.farOut), false);
        c.damage(bytes);
        const std::string file = (folder / (std::to_string(&c - cases) + ".layers")).string();
        WriteBytes(file, bytes.data(), bytes.size());
        TVidurErView view(nullptr);
        ASSERT_TRUE(Load(view, WriteLayersStream(6, -1, before, false)));
        view.SetLayersCurrent(0);
        try {
            view.LayersLoadFromFile(file);
            ADD_FAILURE() << "loaded";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            if (std::string(c.says) == "refused") EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
        ASSERT_EQ(view.GetLayersCount(), 2);
        EXPECT_EQ(view.GetLayersCurrent(), 0);
        EXPECT_EQ(view.GetIEBitmap(), view.GetLayer(0)->GetBitmap());
        EXPECT_TRUE(SamePixels(*view.GetLayer(0)->GetBitmap(), base));
        EXPECT_TRUE(SamePixels(*view.GetLayer(1)->GetBitmap(), top));
        EXPECT_EQ(view.GetLayer(1)->PosX, 3);
        EXPECT_EQ(view.GetLayer(1)->Name, "before");
        TIEBitmap flat;
        view.LayersDrawTo(flat);
        EXPECT_EQ(flat.GetWidth(), 20);
        EXPECT_EQ(flat.GetHeight(), 14);
    }
    // The same three layers near each other load.
    TVidurErView view(nullptr);
    ASSERT_TRUE(Load(view, WriteLayersStream(1, -1, threeLayers(40), false)));
    EXPECT_EQ(view.GetLayersCount(), 3);
}

// The application's component keeps a picture it cannot read as a failure
// instead of raising it: a layer's image it fails on fails the whole load
// too, which leaves the view as it was, rather than loading as a blank
// layer.
TEST(LayersStream, ALayerImageTheComponentCannotReadFailsTheLoad) {
    TIEBitmap base, top;
    Pattern(base, 20, 14, 1, false);
    Pattern(top, 9, 7, 2, true);
    std::vector<uint8_t> bytes = WriteLayersStream(1, kPNGFormat, TwoLayers(base, top), false);
    bytes[static_cast<size_t>(ImagePositionOf(bytes, 1)) + 1] = 'X';  // "\x89XNG"
    TVidurErView view;
    ASSERT_NE(dynamic_cast<TVidurErIO*>(view.GetVidurErIO()), nullptr);
    try {
        Load(view, bytes);
        ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("a layer's image cannot be read"), std::string::npos) << e.what();
    }
    EXPECT_EQ(view.GetLayersCount(), 1);
    EXPECT_TRUE(view.IsImageEmpty());
    bytes[static_cast<size_t>(ImagePositionOf(bytes, 1)) + 1] = 'P';
    ASSERT_TRUE(Load(view, bytes));
    EXPECT_EQ(view.GetLayersCount(), 2);
}
