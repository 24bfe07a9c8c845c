// Indexed saves of more colours or grey levels than the depth holds: the
// file PIL reads back is no further from the loaded picture than PIL's own
// quantizing of the same pixels to as many entries, in the same run and by
// the same measure (the peak signal-to-noise ratio over R, G and B).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// The ratio over R, G and B of two R, G, B, A pictures; 0 when the sizes
// differ or nothing was read.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.empty() || a.size() != b.size()) return 0;
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) squares += (a[i] - b[i]) * (a[i] - b[i]);
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size() / 4 * 3) / squares);
}

}  // namespace

// Grey pictures of more levels than the depth holds were put on a fixed
// ramp (a bilevel picture written with JPEG compression, 55 levels about
// two, at 4 bits: 39.8 dB against PIL's 45.8 in BMP, GIF and TIFF alike).
TEST(QuantizedSavesTools, GreyAndColourPicturesPastTheDepthAreAtOrAbovePils) {
    REQUIRE_TOOL("convert");
    REQUIRE_PIL();
    const fs::path folder = FixtureFolder("quantized_saves/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image\n"
               "im = Image.new('RGB', (45, 37))\n"
               "im.putdata([(x * 255 // 44, y * 255 // 36, (7 * x + 13 * y) % 256) for y in range(37) for x in range(45)])\n"
               "im.save('ramp.png')\" && convert ramp.png -type Bilevel -compress JPEG bilevel-jpeg.tif && "
               "convert -size 20x170 gradient:black-white -posterize 17 -depth 8 levels17.png && "
               "convert -size 80x60 -seed 5 plasma: -colorspace Gray -depth 8 grey-many.pgm && "
               "convert -size 64x48 -seed 7 plasma: -depth 10 deep.ppm && "
               "convert deep.ppm -background '#204060' -rotate 23 -depth 10 rotated.ppm");
    struct TSave {
        const char* ext;
        int32_t bits;
    };
    const TSave saves[] = {{"bmp", 4}, {"gif", 4}, {"tif", 4}, {"gif", 2}, {"tif", 2}, {"bmp", 8}, {"gif", 8}};
    std::string list;
    struct TRow {
        std::string source, saved;
        int32_t entries;
        std::vector<uint8_t> loaded;
    };
    std::vector<TRow> rows;
    for (const char* source : {"bilevel-jpeg.tif", "levels17.png", "grey-many.pgm", "rotated.ppm"}) {
        TVidurErIO io;
        io.LoadFromFile(f + source);
        ASSERT_FALSE(io.AbortFlag) << source << ": " << io.LastError();
        const std::vector<uint8_t> loaded = OurRGBA(*io.Bitmap());
        // PIL quantizes the pixels ours loaded, not its own reading of them.
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < loaded.size(); i += 4) rgb.insert(rgb.end(), {loaded[i], loaded[i + 1], loaded[i + 2]});
        WriteBytes(f + source + ".rgb", rgb.data(), rgb.size());
        for (const TSave& save : saves) {
            TVidurErIO out;
            out.Bitmap()->Assign(*io.Bitmap());
            out.ImageParams.Assign(io.ImageParams);
            out.ImageParams.BitsPerSample = save.bits;
            out.ImageParams.SamplesPerPixel = 1;
            out.ImageParams.LoadedBitsPerSample = out.ImageParams.LoadedSamplesPerPixel = 0;
            const std::string saved = std::string(source) + "." + std::to_string(save.bits) + "." + save.ext;
            out.SaveToFile(f + saved);
            ASSERT_FALSE(out.AbortFlag) << saved << ": " << out.LastError();
            rows.push_back({source, saved, 1 << save.bits, loaded});
            list += "('" + std::string(source) + "', " + std::to_string(io.Bitmap()->GetWidth()) + ", " +
                    std::to_string(io.Bitmap()->GetHeight()) + ", " + std::to_string(1 << save.bits) + "), ";
        }
    }
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image\n"
               "for name, w, h, e in [" + list + "]:\n"
               "    im = Image.frombytes('RGB', (w, h), open(name + '.rgb', 'rb').read())\n"
               "    open('%s.%d.pil' % (name, e), 'wb').write(im.quantize(e, dither=0).convert('RGBA').tobytes())\"");
    for (const TRow& row : rows) {
        const double ours = Psnr(PilRGBA(folder / row.saved), row.loaded);
        const double pil = Psnr(ReadBytes(folder / (row.source + "." + std::to_string(row.entries) + ".pil")), row.loaded);
        std::printf("%s: ours %.2f dB, PIL's quantizer %.2f dB\n", row.saved.c_str(), ours, pil);
        EXPECT_GE(ours, pil) << row.saved;
    }
}

// A palette PNG of a picture with alpha of more colour and alpha pairs
// than its entries: the colours of its opaque pixels and its alpha no
// further from the loaded picture than PIL's RGBA quantizer (FASTOCTREE,
// undithered) puts them, by the ratio over the opaque pixels' colours and
// over every pixel's alpha: a plasma and a smooth picture of alpha 255, 1
// and 0, and a plasma under an alpha ramp. The median cut over red, green,
// blue and alpha the writer had gave the first 27.7 dB against PIL's 31.1.
TEST(QuantizedSavesTools, PalettePngOfAPictureWithAlphaIsAtOrAbovePilsRgbaQuantizer) {
    REQUIRE_TOOL("convert");
    REQUIRE_PIL();
    const fs::path folder = FixtureFolder("quantized_alpha/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    RunChecked("cd '" + f + "' && "
               "convert -size 256x256 -seed 9 plasma:fractal -blur 0x1 \\( -size 256x256 xc:black "
               "-fill 'rgb(1,1,1)' -draw 'circle 128,128 128,8' -fill white -draw 'circle 128,128 128,40' \\) "
               "-alpha off -compose copy_opacity -composite -depth 8 PNG32:faint.png && "
               "convert -size 256x256 radial-gradient:yellow-navy -fill '#d02020' -draw 'circle 90,90 90,30' "
               "-fill '#30c060' -draw 'polygon 140,220 250,120 200,250' -blur 0x2 \\( -size 256x256 xc:black "
               "-fill 'rgb(1,1,1)' -draw 'circle 128,128 128,8' -fill white -draw 'circle 128,128 128,40' \\) "
               "-alpha off -compose copy_opacity -composite -depth 8 PNG32:smooth.png && "
               "convert -size 160x120 -seed 3 plasma: \\( -size 120x160 gradient:white-black -rotate 90 \\) "
               "-alpha off -compose copy_opacity -composite -depth 8 PNG32:ramp.png");
    // The ratio of the colours where the first shows whole, and of alpha.
    auto scores = [](const std::vector<uint8_t>& source, const std::vector<uint8_t>& got) {
        double colour = 0, alpha = 0;
        size_t shown = 0;
        for (size_t i = 0; i + 3 < source.size() && source.size() == got.size(); i += 4) {
            alpha += (source[i + 3] - got[i + 3]) * (source[i + 3] - got[i + 3]);
            if (source[i + 3] != 255) continue;
            shown += 3;
            for (size_t c = 0; c < 3; ++c) colour += (source[i + c] - got[i + c]) * (source[i + c] - got[i + c]);
        }
        auto psnr = [](double squares, size_t n) { return squares == 0 ? 99 : 10 * std::log10(65025.0 * double(n) / squares); };
        return std::pair{psnr(colour, shown), psnr(alpha, source.size() / 4)};
    };
    for (const char* source : {"faint.png", "smooth.png", "ramp.png"}) {
        SCOPED_TRACE(source);
        TVidurErIO io;
        io.LoadFromFile(f + source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        const std::vector<uint8_t> loaded = OurRGBA(*io.Bitmap());
        WriteBytes(f + source + ".rgba", loaded.data(), loaded.size());
        const std::string saved = f + source + ".8.png";
        io.ImageParams.BitsPerSample = 8, io.ImageParams.SamplesPerPixel = 1;
        io.SaveToFile(saved);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image\n"
                   "im = Image.frombytes('RGBA', (" + std::to_string(io.Bitmap()->GetWidth()) + ", " +
                   std::to_string(io.Bitmap()->GetHeight()) + "), open('" + source + ".rgba', 'rb').read())\n"
                   "q = im.quantize(256, method=Image.Quantize.FASTOCTREE, "
                   "dither=Image.Dither.NONE)\n"
                   "open('" + source + ".pil', 'wb').write(q.convert('RGBA').tobytes())\"");
        const auto [colour, alpha] = scores(loaded, PilRGBA(saved));
        const auto [pilColour, pilAlpha] = scores(loaded, ReadBytes(folder / (std::string(source) + ".pil")));
        std::printf("%s: colour %.2f dB, alpha %.2f dB; PIL's %.2f dB, %.2f dB\n", source, colour, alpha, pilColour,
                    pilAlpha);
        EXPECT_GE(colour, pilColour);
        EXPECT_GE(alpha, pilAlpha);
    }
}
