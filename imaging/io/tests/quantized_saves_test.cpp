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
