// Colour quantizers: the shortcuts, the builder choice and the palette
// quality against ImageMagick's own colour reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/core/tests/tool_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

void SetPixel(TIEBitmap& b, int32_t x, int32_t y, TRGB c) { std::memcpy(b.GetScanline(y) + 3 * x, &c, 3); }

double MeanError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

}  // namespace

TEST(QuantizerTest, FewColoursAreKeptExactlyInOrderOfAppearance) {
    TIEBitmap b(4, 2, ie24RGB);
    const TRGB colours[3] = {{1, 2, 3}, {200, 10, 0}, {5, 5, 250}};
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 4; ++x) SetPixel(b, x, y, colours[(x + y * 4) % 3]);
    TRGB palette[256] = {};
    TIEQuantizer q(b, palette, 3);
    ASSERT_TRUE(q.HasExactColors());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(palette[i], colours[i]);
        EXPECT_EQ(q.ColorIndex(colours[i]), i);
    }
    EXPECT_EQ(q.ColorIndex(TRGB{9, 9, 9}), -1);

    // The conversion to ie8p uses it: the pixels keep their colours.
    b.ConvertToPixelFormat(ie8p);
    EXPECT_EQ(b.GetScanline(1)[0], 1);
    EXPECT_EQ(b.GetPaletteColor(2), colours[2]);
}

TEST(QuantizerTest, GreyRampMethodChoiceAndSampleFactor) {
    // More grey levels than entries: the levels that keep them best, not a
    // fixed ramp (32 levels three apart in 16 entries, a pair to each, where
    // the ramp put levels up to 8 off).
    TIEBitmap grey(32, 1, ie24RGB);
    for (int32_t x = 0; x < 32; ++x) SetPixel(grey, x, 0, TRGB{uint8_t(x * 3), uint8_t(x * 3), uint8_t(x * 3)});
    TRGB palette[256] = {};
    TIEQuantizer q(grey, palette, 16);
    EXPECT_FALSE(q.IsGray());
    for (int32_t x = 0; x < 32; ++x) {
        const auto v = uint8_t(x * 3);
        const TRGB entry = palette[q.ColorIndex(TRGB{v, v, v})];
        EXPECT_TRUE(entry.r == entry.g && entry.g == entry.b);
        EXPECT_LE(std::abs(entry.r - v), 2) << int(v);
    }

    // Levels that fit a ramp of a power of two are kept as they are, and
    // as a ramp only where each sits on it: 8 levels of a maxval-7 picture,
    // one navy's grey, and the ramps of 16, 4 and 2 levels themselves.
    struct Fit {
        std::vector<uint8_t> levels;
        int32_t count;
        bool ramp;
    };
    const Fit fits[] = {
        {{0, 36, 73, 109, 146, 182, 219, 255}, 16, false},
        {{14}, 16, false},
        {{0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255}, 16, true},
        {{0, 85, 170, 255}, 4, true},
        {{0, 80, 170, 255}, 4, false},
        {{0, 255}, 2, true},
    };
    for (const Fit& fit : fits) {
        SCOPED_TRACE(::testing::PrintToString(fit.levels));
        TIEBitmap few(static_cast<int32_t>(fit.levels.size()), 1, ie24RGB);
        for (size_t x = 0; x < fit.levels.size(); ++x)
            SetPixel(few, static_cast<int32_t>(x), 0, TRGB{fit.levels[x], fit.levels[x], fit.levels[x]});
        TIEQuantizer kept(few, palette, fit.count);
        EXPECT_EQ(kept.IsGray(), fit.ramp);
        for (uint8_t v : fit.levels) EXPECT_EQ(palette[kept.ColorIndex(TRGB{v, v, v})], (TRGB{v, v, v}));
    }

    // A palette of another count (an entry kept for transparency) keeps
    // the levels that fit it as they are, whatever they are: a ramp falls
    // between them.
    for (const int32_t levels : {15, 255}) {
        TIEBitmap few(levels, 1, ie24RGB);
        for (int32_t x = 0; x < levels; ++x) {
            const auto v = static_cast<uint8_t>(levels == 15 ? x * 3 : x + 1);
            SetPixel(few, x, 0, TRGB{v, v, v});
        }
        TIEQuantizer exact(few, palette, levels);
        ASSERT_TRUE(exact.HasExactColors()) << levels;
        EXPECT_FALSE(exact.IsGray());
        for (int32_t x = 0; x < levels; ++x) {
            const TRGB c = few.GetPixelTRGB(x, 0);
            EXPECT_EQ(palette[exact.ColorIndex(c)], c) << levels << " levels, level " << int(c.r);
        }
    }
    // All 256 levels at 256 entries stay the ramp, which holds them.
    TIEBitmap all(256, 1, ie24RGB);
    for (int32_t x = 0; x < 256; ++x) SetPixel(all, x, 0, TRGB{uint8_t(x), uint8_t(x), uint8_t(x)});
    TIEQuantizer ramp(all, palette, 256);
    EXPECT_TRUE(ramp.IsGray());
    for (int i = 0; i < 256; ++i) EXPECT_EQ(palette[i].r, i);

    // 2000 distinct colours: too many for an exact palette at 127 or 128,
    // and too many to merge.
    TIEBitmap many(2000, 1, ie24RGB);
    for (int32_t x = 0; x < 2000; ++x) SetPixel(many, x, 0, TRGB{uint8_t(x), uint8_t(x >> 8), uint8_t(x * 7)});
    TIEQuantizer histogram(many, palette, 127);
    TIEQuantizer neural(many, palette, 128);
    EXPECT_EQ(histogram.Method(), 1);
    EXPECT_EQ(neural.Method(), 0);
    EXPECT_FALSE(histogram.HasExactColors());

    EXPECT_EQ(IENeuralSampleFactor(1000, -1), 1);
    EXPECT_EQ(IENeuralSampleFactor(int64_t{100000} * 100000, -1), 30);  // would overflow 32 bits
    EXPECT_EQ(IENeuralSampleFactor(5000, 100), 1);
    EXPECT_EQ(IENeuralSampleFactor(5000, 0), 30);
}

// A picture of few pixels and more colours than the palette holds (an
// icon of 16 x 16 in 255 colours) gets a palette near its colours: the
// network learns from as many samples whatever the picture's size.
TEST(QuantizerTest, NeuralPaletteOfSmallPicturesKeepsNearTheirColours) {
    for (const int32_t side : {16, 24, 48}) {
        TIEBitmap b(side, side, ie24RGB);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x)
                SetPixel(b, x, y, IECreateRGB(uint8_t(x * 255 / (side - 1)), uint8_t(y * 255 / (side - 1)),
                                              uint8_t(255 - (x + y) * 127 / (side - 1))));
        TRGB palette[256] = {};
        TIEQuantizer q(b, palette, 255);
        ASSERT_EQ(q.Method(), 0);
        double sum = 0;
        int most = 0;
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const TRGB c = b.GetPixelTRGB(x, y), p = palette[q.ColorIndex(c)];
                const int d[3] = {std::abs(c.r - p.r), std::abs(c.g - p.g), std::abs(c.b - p.b)};
                sum += d[0] + d[1] + d[2];
                most = std::max({most, d[0], d[1], d[2]});
            }
        const double mean = sum / (3.0 * side * side);
        // Measured: a mean of 3.3 to 4.2 and at most 19 levels off (10.5
        // and 56 at 16 x 16 while the picture's size set the samples).
        EXPECT_LE(mean, 4.5) << side;
        EXPECT_LE(most, 24) << side;
    }
}

TEST(QuantizerToolsTest, PlasmaErrorIsCloseToImageMagicks) {
    REQUIRE_TOOL("convert");
    auto folder = FixtureFolder("quantizer_magick");
    constexpr int32_t w = 160, h = 120;
    const std::string size = "-size " + std::to_string(w) + "x" + std::to_string(h);
    int status = 0;
    RunCommand("convert " + size + " -seed 3 plasma: -depth 8 rgb:" + (folder / "in.rgb").string(), &status);
    ASSERT_EQ(status, 0);
    auto rgb = ReadBytes(folder / "in.rgb");
    ASSERT_EQ(rgb.size(), size_t{3} * w * h);
    for (int colours : {256, 16}) {
        auto out = folder / ("out" + std::to_string(colours) + ".rgb");
        RunCommand("convert " + size + " -depth 8 rgb:" + (folder / "in.rgb").string() + " +dither -colors " +
                       std::to_string(colours) + " -depth 8 rgb:" + out.string(),
                   &status);
        ASSERT_EQ(status, 0);
        const double magickError = MeanError(rgb, ReadBytes(out));

        TIEBitmap b(w, h, ie24RGB);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[3 * static_cast<size_t>(y * w + x)];
                SetPixel(b, x, y, IECreateRGB(p[0], p[1], p[2]));
            }
        TRGB palette[256] = {};
        TIEQuantizer q(b, palette, colours);
        std::vector<uint8_t> mapped(rgb.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = b.GetScanline(y) + 3 * x;
                int32_t index = q.ColorIndex(TRGB{p[0], p[1], p[2]});
                ASSERT_GE(index, 0);
                ASSERT_LT(index, colours);
                TRGB c = palette[index];
                uint8_t* m = &mapped[3 * static_cast<size_t>(y * w + x)];
                m[0] = c.r;
                m[1] = c.g;
                m[2] = c.b;
            }
        const double ours = MeanError(rgb, mapped);
        EXPECT_LE(ours, 1.5 * magickError) << colours << " colours: ours " << ours << ", ImageMagick " << magickError;
    }
}

namespace {

// A picture of exactly count colours spread over the colour cube, each in
// runs of about the same number of pixels.
void PaintManyColours(TIEBitmap& b, int32_t count) {
    const int32_t w = b.GetWidth(), h = b.GetHeight();
    uint32_t seed = 12345;
    std::vector<TRGB> colours;
    std::vector<uint32_t> used;
    while (static_cast<int32_t>(colours.size()) < count) {
        seed = seed * 1103515245 + 12345;
        const TRGB c{uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24)};
        if (std::find(used.begin(), used.end(), IERGBToDWord(c)) != used.end()) continue;
        used.push_back(IERGBToDWord(c));
        colours.push_back(c);
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            SetPixel(b, x, y, colours[static_cast<size_t>((int64_t{y} * w + x) * count / (int64_t{w} * h))]);
}

// How far a picture's pixels moved: the pixels off by more than one level
// in some channel, the largest move, and the peak signal-to-noise ratio.
struct TMoved {
    int off = 0, most = 0;
    double psnr = 0;
};

TMoved Moved(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    TMoved m;
    double squares = 0;
    for (size_t i = 0; i < a.size(); i += 3) {
        int pixel = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int{a[i + c]} - int{b[i + c]});
            pixel = std::max(pixel, d);
            squares += d * d;
        }
        if (pixel > 1) ++m.off;
        m.most = std::max(m.most, pixel);
    }
    m.psnr = squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
    return m;
}

}  // namespace

// A picture of as many colours as the palette holds, or fewer, keeps every
// pixel (the 255 of a palette with an entry kept for transparency too);
// one of more is no farther from its colours than PIL's quantizing of it
// to the same count, pixel by pixel (by the pixels moved more than a level,
// and the error over all).
TEST(QuantizerToolsTest, PicturesOfFewColoursKeepThemAndMoreStayWithinPils) {
    REQUIRE_TOOL("/usr/bin/python3");
    const fs::path folder = FixtureFolder("quantizer_counts");
    constexpr int32_t w = 45, h = 37;
    struct TCase {
        int32_t colours, entries;
        std::vector<uint8_t> rgb, ours;
    };
    std::vector<TCase> cases;
    for (const int32_t colours : {2, 16, 255, 256, 257, 272})
        for (const int32_t entries : {2, 16, 255, 256}) {
            SCOPED_TRACE(std::to_string(colours) + " colours to " + std::to_string(entries) + " entries");
            TIEBitmap b(w, h, ie24RGB);
            PaintManyColours(b, colours);
            TCase c{colours, entries, {}, {}};
            TRGB palette[256] = {};
            TIEQuantizer q(b, palette, entries);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const TRGB p = b.GetPixelTRGB(x, y);
                    const int32_t index = q.ColorIndex(p);
                    ASSERT_GE(index, 0);
                    ASSERT_LT(index, entries);
                    c.rgb.insert(c.rgb.end(), {p.r, p.g, p.b});
                    c.ours.insert(c.ours.end(), {palette[index].r, palette[index].g, palette[index].b});
                }
            const TMoved moved = Moved(c.rgb, c.ours);
            if (colours <= entries) {
                EXPECT_EQ(moved.off, 0);
                EXPECT_EQ(moved.most, 0);
                continue;
            }
            WriteBytes(folder / (std::to_string(colours) + "-" + std::to_string(entries) + ".rgb"), c.rgb.data(),
                       c.rgb.size());
            cases.push_back(std::move(c));
        }
    // PIL quantizes every picture in one run.
    std::string list;
    for (const TCase& c : cases) list += "(" + std::to_string(c.colours) + ", " + std::to_string(c.entries) + "), ";
    RunChecked("cd '" + folder.string() + "' && /usr/bin/python3 -c \"from PIL import Image\n"
               "for c, e in [" + list + "]:\n"
               "    name = '%d-%d' % (c, e)\n"
               "    im = Image.frombytes('RGB', (" + std::to_string(w) + ", " + std::to_string(h) + "), open(name + '.rgb', 'rb').read())\n"
               "    open(name + '.pil', 'wb').write(im.quantize(e, dither=0).convert('RGB').tobytes())\"");
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.colours) + " colours to " + std::to_string(c.entries) + " entries");
        const TMoved moved = Moved(c.rgb, c.ours);
        const TMoved pil = Moved(c.rgb, ReadBytes(folder / (std::to_string(c.colours) + "-" + std::to_string(c.entries) + ".pil")));
        std::printf("%d colours to %d entries: ours %d off, at most %d, %.1f dB; PIL %d off, at most %d, %.1f dB\n",
                    c.colours, c.entries, moved.off, moved.most, moved.psnr, pil.off, pil.most, pil.psnr);
        EXPECT_GE(moved.psnr, pil.psnr);
        EXPECT_LE(moved.off, pil.off);
    }
}

// The quality table: pictures of few levels, resampled, grey ones of more
// levels than the palette holds, a rotated deep picture and an icon, each
// in the entries writers ask of it (16 at 4 bits, 4 at 2, 256 and 255 at
// 8), no further from its colours than PIL's quantizing of the same bytes
// in the same run, by the same measure (the peak signal-to-noise ratio
// over the three channels). Grey pictures were put on the fixed ramp (17
// levels in 16 entries 34.9 dB against PIL's 43.0) and the box splitter's
// or the network's palettes were used as they came (39.8 against 45.8 for
// a bilevel picture saved with JPEG compression).
TEST(QuantizerToolsTest, QualityTableIsAtOrAbovePils) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("/usr/bin/python3");
    const fs::path folder = FixtureFolder("quantizer_pictures");
    const std::string f = folder.string() + "/";
    struct TPicture {
        const char* name;
        std::string make;  // a shell command writing name.png
        std::vector<int32_t> entries;
    };
    const auto magick = [&f](const char* name, const std::string& options) {
        return "convert " + options + " -depth 8 '" + f + name + ".png'";
    };
    const std::vector<TPicture> pictures = {
        {"twolevel", magick("twolevel", "-size 64x64 xc:white -fill black -draw 'circle 32,32 32,8' -fill navy "
                                        "-draw 'line 0,0 63,40'"), {16, 4}},
        {"neartwo", magick("neartwo", "-size 64x48 xc:navy -fill yellow -draw 'circle 32,24 32,6' "
                                      "-draw 'line 0,0 63,40' -filter Lanczos -resize 290%"), {16, 4}},
        {"resampled", magick("resampled", "-size 64x64 gradient:red-blue \\( -size 64x64 gradient:yellow-black "
                                          "-rotate 90 \\) -compose plus -composite -fill white "
                                          "-draw 'circle 20,20 20,8' -filter Triangle -resize 70%"), {16, 4}},
        // A bilevel picture written with JPEG compression: a grey picture of
        // some 55 levels about two.
        {"bilevel-jpeg",
         "cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image\n"
         "im = Image.new('RGB', (45, 37))\n"
         "im.putdata([(x * 255 // 44, y * 255 // 36, (7 * x + 13 * y) % 256) for y in range(37) for x in range(45)])\n"
         "im.save('ramp.png')\" && convert ramp.png -type Bilevel -compress JPEG bilevel-jpeg.tif && "
         "convert bilevel-jpeg.tif -depth 8 bilevel-jpeg.png", {16, 4, 2}},
        {"levels17", magick("levels17", "-size 20x170 gradient:black-white -posterize 17"), {16, 4}},
        {"grey16-resampled", magick("grey16-resampled", "-size 40x30 xc:black -fill white -draw 'circle 20,15 20,3' "
                                                        "-colorspace Gray -depth 16 -filter Triangle -resize 145%"),
         {16, 4}},
        {"grey-many", magick("grey-many", "-size 80x60 -seed 5 plasma: -colorspace Gray"), {128, 16, 4}},
        {"pgm4-resampled",
         "convert -size 32x24 xc:gray20 -fill gray80 -draw 'rectangle 4,4 20,18' -fill white "
         "-draw 'circle 24,12 24,4' -fill black -draw 'line 0,23 31,0' -depth 2 '" + f + "pgm4.pgm' && " +
             magick("pgm4-resampled", "'" + f + "pgm4.pgm' -filter Triangle -resize 230%"), {16, 4}},
        {"rotated-10bit",
         "convert -size 64x48 -seed 7 plasma: -depth 10 '" + f + "deep.ppm' && " +
             magick("rotated-10bit", "'" + f + "deep.ppm' -background '#204060' -rotate 23"), {256, 16}},
        {"icon", magick("icon", "-size 256x256 radial-gradient:yellow-navy -fill '#d02020' -draw 'circle 90,90 90,30' "
                                "-fill '#30c060' -draw 'polygon 140,220 250,120 200,250' -blur 0x2"), {256, 255}},
        {"plasma", magick("plasma", "-size 160x120 -seed 3 plasma:"), {256, 16}},
    };
    std::string list;
    for (const TPicture& picture : pictures) {
        RunChecked(picture.make);
        std::string entries;
        for (const int32_t e : picture.entries) entries += std::to_string(e) + ", ";
        list += "('" + std::string(picture.name) + "', [" + entries + "]), ";
    }
    // PIL reads each picture and quantizes it to every count in one run;
    // the same RGB bytes are what ours quantizes.
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image\n"
               "for name, counts in [" + list + "]:\n"
               "    im = Image.open(name + '.png').convert('RGB')\n"
               "    open(name + '.size', 'w').write('%d %d' % im.size)\n"
               "    open(name + '.rgb', 'wb').write(im.tobytes())\n"
               "    for e in counts:\n"
               "        open('%s-%d.pil' % (name, e), 'wb').write(im.quantize(e, dither=0).convert('RGB').tobytes())\"");
    for (const TPicture& picture : pictures) {
        const std::vector<uint8_t> rgb = ReadBytes(folder / (std::string(picture.name) + ".rgb"));
        std::ifstream sizes(folder / (std::string(picture.name) + ".size"));
        int32_t w = 0, h = 0;
        sizes >> w >> h;
        ASSERT_EQ(rgb.size(), size_t(3) * size_t(w) * size_t(h)) << picture.name;
        TIEBitmap b(w, h, ie24RGB);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = &rgb[3 * static_cast<size_t>(y * w + x)];
                SetPixel(b, x, y, IECreateRGB(p[0], p[1], p[2]));
            }
        for (const int32_t entries : picture.entries) {
            TRGB palette[256] = {};
            TIEQuantizer q(b, palette, entries);
            std::vector<uint8_t> ours;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const int32_t index = q.ColorIndex(b.GetPixelTRGB(x, y));
                    ASSERT_GE(index, 0);
                    ASSERT_LT(index, entries);
                    ours.insert(ours.end(), {palette[index].r, palette[index].g, palette[index].b});
                }
            const double mine = Moved(rgb, ours).psnr;
            const double pil =
                Moved(rgb, ReadBytes(folder / (std::string(picture.name) + "-" + std::to_string(entries) + ".pil"))).psnr;
            std::printf("%s in %d entries: ours %.2f dB, PIL %.2f dB\n", picture.name, entries, mine, pil);
            EXPECT_GE(mine, pil) << picture.name << " in " << entries;
        }
    }
}

namespace {

// How near a quantized picture with alpha comes to its source (R, G, B, A
// bytes): the peak signal-to-noise ratio of the colours of the pixels the
// source shows whole, and of alpha over every pixel.
struct TAlphaScore {
    double colour = 0, alpha = 0;
    int alphaMost = 0;
    // Of what shows: the colours multiplied by their alpha, and alpha,
    // over every pixel.
    double shown = 0;
};

TAlphaScore AlphaScore(const std::vector<uint8_t>& source, const std::vector<uint8_t>& got) {
    TAlphaScore s;
    double colour = 0, alpha = 0, shownSquares = 0;
    size_t shown = 0, pixels = 0;
    for (size_t i = 0; i + 3 < source.size() && i + 3 < got.size(); i += 4, ++pixels) {
        const int a = std::abs(int{source[i + 3]} - int{got[i + 3]});
        alpha += a * a;
        s.alphaMost = std::max(s.alphaMost, a);
        for (size_t c = 0; c < 3; ++c) {
            const double d = (double(source[i + c]) * source[i + 3] - double(got[i + c]) * got[i + 3]) / 255;
            shownSquares += d * d;
        }
        if (source[i + 3] != 255) continue;
        ++shown;
        for (size_t c = 0; c < 3; ++c) colour += (int{source[i + c]} - int{got[i + c]}) * (int{source[i + c]} - int{got[i + c]});
    }
    auto psnr = [](double squares, size_t count) {
        return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squares);
    };
    s.colour = psnr(colour, 3 * shown);
    s.alpha = psnr(alpha, pixels);
    s.shown = psnr(shownSquares + alpha, 4 * pixels);
    return s;
}

}  // namespace

// Colours with alpha: pictures of opaque, faint (alpha 1) and transparent
// parts, an alpha ramp over colours and a soft-edged icon, in 256 and 16
// entries (a wholly transparent pixel taking one of its own, as the PNG
// writer keeps it), no further from their colours, where they show whole,
// nor from their alpha than PIL's quantizing of the same RGBA bytes
// (FASTOCTREE, its RGBA default) in the same run, and no further from what
// shows (colours multiplied by alpha, and alpha) than PIL's LIBIMAGEQUANT,
// where PIL has it, and ImageMagick's -colors. The median cut over red,
// green, blue and alpha it replaced gave the first 27.7 dB against PIL's
// 31.1 in 256 entries.
TEST(QuantizerToolsTest, ColoursWithAlphaAreAtOrAbovePils) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("/usr/bin/python3");
    const fs::path folder = FixtureFolder("quantizer_alpha");
    const std::string f = folder.string() + "/";
    const char* const names[] = {"faint", "ramp", "icon"};
    RunChecked("cd '" + f + "' && "
               "convert -size 256x256 -seed 9 plasma:fractal -blur 0x1 \\( -size 256x256 xc:black "
               "-fill 'rgb(1,1,1)' -draw 'circle 128,128 128,8' -fill white -draw 'circle 128,128 128,40' \\) "
               "-alpha off -compose copy_opacity -composite -depth 8 PNG32:faint.png && "
               "convert -size 160x120 -seed 3 plasma: \\( -size 120x160 gradient:white-black -rotate 90 \\) "
               "-alpha off -compose copy_opacity -composite -depth 8 PNG32:ramp.png && "
               "convert -size 128x128 xc:none -fill '#2060c0' -draw 'roundrectangle 8,8 120,120 20,20' "
               "-fill '#f0c020' -draw 'circle 64,64 64,30' -blur 0x3 -depth 8 PNG32:icon.png");
    const int32_t counts[] = {256, 16};
    // PIL's two RGBA quantizers and ImageMagick's, undithered.
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image\n"
               "for name in ['faint', 'ramp', 'icon']:\n"
               "    im = Image.open(name + '.png').convert('RGBA')\n"
               "    open(name + '.size', 'w').write('%d %d' % im.size)\n"
               "    open(name + '.rgba', 'wb').write(im.tobytes())\n"
               "    for e in [256, 16]:\n"
               "        for method, tag in [(Image.Quantize.FASTOCTREE, 'octree'), (Image.Quantize.LIBIMAGEQUANT, 'liq')]:\n"
               "            try:\n"
               "                q = im.quantize(e, method=method, dither=Image.Dither.NONE).convert('RGBA')\n"
               "            except Exception:\n"
               "                continue\n"
               "            open('%s-%d.%s' % (name, e, tag), 'wb').write(q.tobytes())\"");
    for (const char* name : names)
        for (const int32_t e : counts)
            RunChecked("cd '" + f + "' && convert " + name + ".png +dither -colors " + std::to_string(e) +
                       " -depth 8 rgba:" + name + "-" + std::to_string(e) + ".magick");
    for (const char* name : names) {
        const std::vector<uint8_t> rgba = ReadBytes(folder / (std::string(name) + ".rgba"));
        ASSERT_FALSE(rgba.empty()) << name;
        for (const int32_t entries : counts) {
            // Keys and counts as the PNG writer gives them: transparent
            // pixels one key of their own, left out of the quantizing.
            std::unordered_map<uint32_t, uint32_t> counted;
            for (size_t i = 0; i < rgba.size(); i += 4)
                if (rgba[i + 3] != 0)
                    ++counted[uint32_t{rgba[i + 3]} << 24 | uint32_t{rgba[i]} << 16 | uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]];
            const std::vector<std::pair<uint32_t, uint32_t>> colours(counted.begin(), counted.end());
            std::vector<uint32_t> entryOf;
            const std::vector<uint32_t> keys = IEQuantizeAlphaColours(colours, size_t(entries) - 1, entryOf);
            ASSERT_LE(keys.size(), size_t(entries) - 1);
            std::unordered_map<uint32_t, uint32_t> chosen;
            for (size_t i = 0; i < colours.size(); ++i) chosen[colours[i].first] = keys[entryOf[i]];
            std::vector<uint8_t> ours(rgba.size(), 0);
            for (size_t i = 0; i < rgba.size(); i += 4) {
                if (rgba[i + 3] == 0) continue;
                const uint32_t key =
                    chosen[uint32_t{rgba[i + 3]} << 24 | uint32_t{rgba[i]} << 16 | uint32_t{rgba[i + 1]} << 8 | rgba[i + 2]];
                ours[i] = uint8_t(key >> 16), ours[i + 1] = uint8_t(key >> 8), ours[i + 2] = uint8_t(key);
                ours[i + 3] = uint8_t(key >> 24);
            }
            const std::string stem = std::string(name) + "-" + std::to_string(entries);
            const TAlphaScore mine = AlphaScore(rgba, ours);
            std::printf("%s in %d entries, colour / alpha / what shows, dB (alpha at most off): ours %.2f / %.2f / "
                        "%.2f (%d)",
                        name, entries, mine.colour, mine.alpha, mine.shown, mine.alphaMost);
            for (const char* other : {"octree", "liq", "magick"}) {
                const std::vector<uint8_t> got = ReadBytes(folder / (stem + "." + other));
                // PIL's own quantizer is there in every build; the others
                // as the build has them.
                if (other == std::string("octree")) ASSERT_EQ(got.size(), rgba.size()) << stem;
                if (got.size() != rgba.size()) continue;
                const TAlphaScore s = AlphaScore(rgba, got);
                const std::string judge = other == std::string("octree") ? "PIL FASTOCTREE"
                                          : other == std::string("liq")  ? "PIL LIBIMAGEQUANT"
                                                                         : "ImageMagick";
                std::printf(", %s %.2f / %.2f / %.2f (%d)", judge.c_str(), s.colour, s.alpha, s.shown, s.alphaMost);
                // Against libimagequant and ImageMagick, what shows on the
                // whole: in 16 entries either keeps a little more colour or
                // alpha where ours keeps more of the other.
                if (other != std::string("octree")) {
                    EXPECT_GE(mine.shown, s.shown) << stem << " against " << judge;
                    continue;
                }
                EXPECT_GE(mine.colour, s.colour) << stem << " against " << judge;
                EXPECT_GE(mine.alpha, s.alpha) << stem << " against " << judge;
            }
            std::printf("\n");
        }
    }
}
