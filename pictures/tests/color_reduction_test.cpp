// Colour reduction, the octree quantizer and the ditherers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>

#include "gif_test_support.h"
#include "pictures/dithering.h"
#include "pictures/tests/frame_fixtures.h"

namespace {

// Checks how pictures are reduced to a palette. Colour lookups are called directly with
// hand-computed boundary colours, and whole pictures go through the reduction call, whose 8-bit
// result is judged by its palette, its indices or its mean colour. The octree quantizer is also
// run alone to check its leaf limit. The last test maps two pictures in one call and compares them
// with the same pictures mapped one at a time; since lookups carry caches from picture to picture,
// both sides must start from lookups with the same past.
TBitmap Uniform(int width, int height, TGIFColor color) {
    TBitmap bitmap = MakeBitmap(width, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) SetBitmapPixel(bitmap, x, y, color);
    return bitmap;
}

// The palette indices an 8-bit bitmap uses.
std::set<int> UsedIndices(const TBitmap& bitmap) {
    std::set<int> used;
    // Reads one byte per pixel, so the bitmap must be 8-bit; in a 24-bit one these bytes would be
    // colour channels.
    for (int y = 0; y < bitmap.Height(); ++y) used.insert(bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.Width());
    return used;
}

}  // namespace

TEST(ColorReduction, FixedLookupsFollowTheirTables) {
    TGIFColor chosen;
    TNetscapeColorLookup web;
    // The index is red step * 36 + green step * 6 + blue step, with steps from 0 to 5: white is 5
    // * 36 + 5 * 6 + 5 = 215.
    EXPECT_EQ(web.Lookup(255, 255, 255, chosen), 215);
    EXPECT_EQ(chosen, (TGIFColor{255, 255, 255}));
    EXPECT_EQ(web.Lookup(47, 47, 47, chosen), 0);
    // The step changes between 47 and 48, not half way between the table's levels 0 and 51. At 48
    // each channel is at step 1, so the index is 36 + 6 + 1 = 43.
    EXPECT_EQ(web.Lookup(48, 48, 48, chosen), 43);
    EXPECT_EQ(chosen, (TGIFColor{51, 51, 51}));
    EXPECT_EQ(CreateWebPalette()[43], (TGIFColor{51, 51, 51}));

    TMonochromeLookup mono;
    // Exactly at the threshold and one below it.
    int below = 0, at = 0;
    // Solves 77 r + 150 g + 29 b = 32512, and the same for 32513, for a blue that fits a byte. The
    // search stops after the first red that leaves both found. Red 0 is enough: (0, 192, 128)
    // gives 28800 + 3712 = 32512 and must be black, (0, 169, 247) gives 25350 + 7163 = 32513 and
    // must be white.
    for (int r = 0; r < 256 && (!below || !at); ++r)
        for (int g = 0; g < 256; ++g) {
            int rest = 32512 - 77 * r - 150 * g;
            if (rest >= 0 && rest % 29 == 0 && rest / 29 < 256) {
                EXPECT_EQ(mono.Lookup(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(rest / 29), chosen), 0);
                below = 1;
            }
            rest = 32513 - 77 * r - 150 * g;
            if (rest >= 0 && rest % 29 == 0 && rest / 29 < 256) {
                EXPECT_EQ(mono.Lookup(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(rest / 29), chosen), 1);
                EXPECT_EQ(chosen, (TGIFColor{255, 255, 255}));
                at = 1;
            }
        }
    // Without this the test would pass even if the search had met no colour for one of the sums.
    EXPECT_TRUE(below && at);

    TGrayScaleLookup grey;
    EXPECT_EQ(grey.Lookup(255, 255, 255, chosen), 255);
    EXPECT_EQ(grey.Lookup(100, 0, 0, chosen), 30);  // 7700 >> 8

    // The fast lookup: the first of equal entries wins, misses find the
    // nearest by the sum of channel differences.
    TFastColorLookup fast({{10, 10, 10}, {200, 0, 0}, {10, 10, 10}});
    EXPECT_EQ(fast.Lookup(10, 10, 10, chosen), 0);
    // The differences add up to 180 + 10 + 10 = 200 for entry 0 and 10 + 20 + 0 = 30 for entry 1.
    EXPECT_EQ(fast.Lookup(190, 20, 0, chosen), 1);
    EXPECT_EQ(chosen, (TGIFColor{200, 0, 0}));
    TSlowColorLookup slow(CreateWindowsGrayPalette());
    EXPECT_EQ(slow.Lookup(170, 170, 170, chosen), 2);
}

TEST(ColorReduction, MethodsGivePalettesOf256AndUnknownOnesAnEmptyBitmap) {
    TBitmap source = GradientBitmap(40, 30);
    // Relies on the method constants being consecutive. Each one in this range must work without a
    // custom palette, as none is passed.
    for (int method = rdSystem20; method <= rdOctreeSystem; ++method) {
        SCOPED_TRACE(method);
        TBitmap reduced = ReduceBitmapColors(source, method, dtNearest, nullptr, 8);
        ASSERT_EQ(reduced.PixelFormat(), TPixelFormat::pf8bit);
        EXPECT_EQ(reduced.Width(), 40);
        EXPECT_EQ(static_cast<size_t>(reduced.PaletteSize()), 256u);
    }
    TGIFPalette custom = {{1, 2, 3}, {250, 250, 250}};
    TBitmap reduced = ReduceBitmapColors(source, rdCustomPalette, dtNearest, &custom, 8);
    std::set<int> used = UsedIndices(reduced);
    // Both entries must occur and no index past the two given, though the pixels themselves match
    // neither colour in general.
    EXPECT_TRUE(used.count(0) && used.count(1) && used.size() == 2);

    // No reduction is a valid request and gives a 24-bit picture. An unknown method, an unknown
    // ditherer or a custom method without its palette gives an empty bitmap instead, with no
    // exception.
    EXPECT_EQ(ReduceBitmapColors(source, rdNone, dtNearest, nullptr, 8).PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_TRUE(ReduceBitmapColors(source, 10, dtNearest, nullptr, 8).Empty());
    EXPECT_TRUE(ReduceBitmapColors(source, rdNetscape, 7, nullptr, 8).Empty());
    EXPECT_TRUE(ReduceBitmapColors(source, rdCustomPalette, dtNearest, nullptr, 8).Empty());
}

TEST(ColorReduction, OctreeOfTenColoursKeepsThemAndPadsWithBlack) {
    TBitmap source = MakeBitmap(10, 4, TPixelFormat::pf24bit);
    std::set<std::tuple<int, int, int>> colours;
    for (int x = 0; x < 10; ++x) {
        // Each channel stays within a byte over the ten columns: red runs from 20 to 227, green
        // from 200 down to 47, blue from 0 to 81.
        TGIFColor colour{static_cast<uint8_t>(20 + x * 23), static_cast<uint8_t>(200 - x * 17), static_cast<uint8_t>(x * 9)};
        colours.insert({colour.Red, colour.Green, colour.Blue});
        for (int y = 0; y < 4; ++y) SetBitmapPixel(source, x, y, colour);
    }
    TBitmap reduced = ReduceBitmapColors(source, rdOctree, dtNearest, nullptr, 8);
    ASSERT_EQ(static_cast<size_t>(reduced.PaletteSize()), 256u);
    std::set<std::tuple<int, int, int>> found;
    TGIFPalette palette = BitmapPalette(reduced);
    // Collected into a set because the order of the octree's entries is not part of what is
    // checked, only that the ten colours come first.
    for (int i = 0; i < 10; ++i) found.insert({palette[i].Red, palette[i].Green, palette[i].Blue});
    EXPECT_EQ(found, colours);
    for (int i = 10; i < 256; ++i) EXPECT_EQ(palette[i], TGIFColor{});
    // One row is enough, as each column of the source has a single colour.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(GetBitmapPixel(reduced, x, 2), GetBitmapPixel(source, x, 2));

    // Four colour bits: 16 entries at most, the rest of the table black.
    TBitmap sixteen = ReduceBitmapColors(GradientBitmap(64, 64), rdOctree, dtNearest, nullptr, 4);
    std::set<int> used = UsedIndices(sixteen);
    // The set is sorted, so its last element is the highest index used. The lower bound below
    // catches a reduction that merges far more than four bits require.
    EXPECT_LE(*used.rbegin(), 15);
    EXPECT_GT(used.size(), 8u);
}

TEST(ColorReduction, QuantizerNeverHoldsMoreLeavesThanAsked) {
    TColorQuantizer quantizer(16, 8);
    TBitmap source = GradientBitmap(128, 64);
    quantizer.ProcessImage(source);
    // An upper bound only, since merging may end below the limit. The colour table must then have
    // exactly one entry per leaf.
    EXPECT_LE(quantizer.LeafCount(), 16);
    EXPECT_EQ(static_cast<int>(quantizer.ColorTable().size()), quantizer.LeafCount());
}

TEST(Dithering, ExactPaletteColoursStayAndNearestDependsOnThePixelOnly) {
    for (int method = dtNearest; method <= dtBurkes; ++method) {
        SCOPED_TRACE(method);
        // A uniform picture of a palette colour: that index everywhere.
        TBitmap reduced = ReduceBitmapColors(Uniform(9, 5, {51, 102, 153}), rdNetscape, method, nullptr, 8);
        // An exact match leaves no error to pass on, so even the diffusing methods must give a
        // flat result. The colour is at steps 1, 2 and 3, index 51.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(reduced.ScanLine(y)[x], 1 * 36 + 2 * 6 + 3);
        // One pixel wide: rows still alternate, nothing outside the guards.
        TBitmap narrow = ReduceBitmapColors(GradientBitmap(1, 17), rdWindowsGray, method, nullptr, 8);
        EXPECT_EQ(narrow.Height(), 17);
    }
    TBitmap gradient = GradientBitmap(50, 20);
    TBitmap nearest = ReduceBitmapColors(gradient, rdNetscape, dtNearest, nullptr, 8);
    TNetscapeColorLookup web;
    TGIFColor chosen;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x) {
            TGIFColor c = GetBitmapPixel(gradient, x, y);
            // The lookup called directly on the source pixel is the reference: a neighbour's
            // influence would show as a different index.
            ASSERT_EQ(nearest.ScanLine(y)[x], web.Lookup(c.Red, c.Green, c.Blue, chosen));
        }
}

TEST(Dithering, ErrorDiffusionKeepsTheMeanColour) {
    // A smooth picture reduced to the eight corners of the colour cube: plain
    // nearest colour shifts the mean a lot, every diffusing ditherer keeps it
    // within a small bound.
    TBitmap source = MakeBitmap(120, 80, TPixelFormat::pf24bit);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            // Runs from 40 to 119, so red is always nearer to 0 than to 255. Nearest colour
            // therefore turns all red to 0, far from the source's mean, which the check on channel
            // 0 relies on.
            auto v = static_cast<uint8_t>(40 + x * 60 / 119 + y / 4);
            SetBitmapPixel(source, x, y, {v, static_cast<uint8_t>(v + 10), static_cast<uint8_t>(v / 2 + 30)});
        }
    auto mean = [](const TBitmap& bitmap, int channel) {
        double sum = 0;
        for (int y = 0; y < bitmap.Height(); ++y)
            for (int x = 0; x < bitmap.Width(); ++x) {
                TGIFColor c = GetBitmapPixel(bitmap, x, y);
                sum += channel == 0 ? c.Red : channel == 1 ? c.Green : c.Blue;
            }
        return sum / (bitmap.Width() * bitmap.Height());
    };
    TGIFPalette corners;
    // Bits 4, 2 and 1 of the number switch red, green and blue: 5 gives {255, 0, 255}.
    for (int i = 0; i < 8; ++i)
        corners.push_back({static_cast<uint8_t>(i & 4 ? 255 : 0), static_cast<uint8_t>(i & 2 ? 255 : 0),
                           static_cast<uint8_t>(i & 1 ? 255 : 0)});
    TBitmap nearest = ReduceBitmapColors(source, rdCustomPalette, dtNearest, &corners, 8);
    EXPECT_GT(std::fabs(mean(nearest, 0) - mean(source, 0)), 10.0);
    for (int method = dtFloydSteinberg; method <= dtBurkes; ++method) {
        SCOPED_TRACE(method);
        TBitmap dithered = ReduceBitmapColors(source, rdCustomPalette, method, &corners, 8);
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(mean(dithered, channel), mean(source, channel), 2.5) << "channel " << channel;
    }
}

// Two pictures mapped side by side come out as each mapped alone, through
// lookups that have mapped other pictures before (their caches part full),
// for every way the pair cannot run side by side too: one lookup for both,
// lookups that are not the fast one, another dither, pictures of two sizes.
TEST(Dithering, TwoPicturesSideBySideMapAsEachAlone) {
    using namespace frame_fixtures;
    TGIFPalette palette = BuildOctreePalette(SweepFrame(96, 64, 3), 256, 8, false);
    // Brings the palette to exactly 256 entries, whatever number the octree gave.
    palette.resize(256);
    const TBitmap sweep = SweepFrame(96, 64, 11), gradient = GradientFrame(96, 64, 7), noisy = NoisyFrame(96, 64, 5);
    const TBitmap other = GradientFrame(80, 64, 2);
    // Holds references, so the bitmaps above must outlive the cases, and "one picture twice"
    // really passes the same object for both.
    struct TCase {
        const char* name;
        const TBitmap &first, &second;
        bool fast, shared;
        int dither;
    };
    const TCase cases[] = {
        {"sweep and gradient", sweep, gradient, true, false, dtFloydSteinberg},
        {"grain and sweep", noisy, sweep, true, false, dtFloydSteinberg},
        {"one picture twice", gradient, gradient, true, false, dtFloydSteinberg},
        {"one lookup for both", sweep, noisy, true, true, dtFloydSteinberg},
        {"slow lookups", gradient, noisy, false, false, dtFloydSteinberg},
        {"another dither", sweep, gradient, true, false, dtStucki},
        {"two sizes", sweep, other, true, false, dtFloydSteinberg},
    };
    // Makes a new lookup on every call, warmed with the same picture, so all lookups of a kind
    // start with equal caches.
    auto lookup = [&](bool fast) -> std::unique_ptr<TColorLookup> {
        std::unique_ptr<TColorLookup> made;
        if (fast) made = std::make_unique<TFastColorLookup>(palette);
        else made = std::make_unique<TSlowColorLookup>(palette);
        // A cache part filled by an earlier picture.
        MapToPalette(GradientFrame(96, 64, 30), palette, *made, dtFloydSteinberg);
        return made;
    };
    auto same = [](const TBitmap& a, const TBitmap& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat()) return false;
        // Compares only the pixel bytes of each row, one per pixel, so padding after a row has no
        // say. Palettes are not compared.
        for (int y = 0; y < a.Height(); ++y)
            if (std::memcmp(a.ScanLine(y), b.ScanLine(y), size_t(a.Width())) != 0) return false;
        return true;
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto alone = lookup(c.fast);
        auto aloneSecond = c.shared ? nullptr : lookup(c.fast);
        // With a shared lookup the second one is null and must not be dereferenced.
        TColorLookup& secondAlone = c.shared ? *alone : *aloneSecond;
        // The order counts when the lookup is shared: the second picture then meets the cache as
        // the first left it.
        const TBitmap wantFirst = MapToPalette(c.first, palette, *alone, c.dither);
        const TBitmap wantSecond = MapToPalette(c.second, palette, secondAlone, c.dither);
        // Two empty bitmaps would compare equal below, so a mapping that failed on both sides
        // would pass unnoticed.
        ASSERT_FALSE(wantFirst.Empty());

        // New lookups, not those used above: their caches already hold the colours of these very
        // pictures.
        auto paired = lookup(c.fast);
        auto pairedSecond = c.shared ? nullptr : lookup(c.fast);
        TBitmap gotFirst, gotSecond;
        MapToPalettePair(c.first, *paired, gotFirst, c.second, c.shared ? *paired : *pairedSecond, gotSecond, palette,
                         c.dither);
        EXPECT_TRUE(same(gotFirst, wantFirst));
        EXPECT_TRUE(same(gotSecond, wantSecond));
    }
}

