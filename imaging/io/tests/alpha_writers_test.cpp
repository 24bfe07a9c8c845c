// Writers keep what alpha and transparency a picture has: palette PNGs keep
// an alpha per entry, a 1-bit palette with a transparent entry stays
// transparent in PNG, Targa and GIF, a GIF's table is made of the pixels
// that show, a 32-bit icon keeps the colours of faint pixels, and the
// formats of one bit of alpha (GIF, the icon's mask) show what is at least
// half opaque. PIL and ImageMagick make the pictures and judge the files.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/rgba_support.h"

using namespace imaging_test;
namespace fs = std::filesystem;

namespace {

// A 16-bit picture as ImageMagick reads it, each sample at its nearest
// 8-bit level.
std::vector<uint8_t> NearestLevels(const fs::path& file) {
    const std::string wide = RunCommand("convert '" + file.string() + "' -depth 16 -endian MSB rgba:- 2>/dev/null");
    std::vector<uint8_t> levels(wide.size() / 2);
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = static_cast<uint8_t>(std::lround((uint8_t(wide[2 * i]) << 8 | uint8_t(wide[2 * i + 1])) / 257.0));
    return levels;
}

// GIF and the icon's mask hold no partial alpha: a pixel less than half
// opaque is transparent.
std::vector<uint8_t> OneBitAlpha(std::vector<uint8_t> rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = rgba[i] < 128 ? 0 : 255;
    return rgba;
}

}  // namespace

TEST(AlphaWriters, ToolsKeepAlphaAndTransparency) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("/usr/bin/python3");
    const fs::path folder = FixtureFolder("alpha_writers/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    auto pil = [&](const std::string& script) { RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"" + script + "\""); };
    RunChecked("convert -size 24x16 xc:'rgba(200,100,50,0.996)' 'PNG32:" + f + "a254.png'");
    // The rose with an alpha ramp from left to right.
    RunChecked("convert rose: \\( -size 46x70 gradient: -rotate 90 \\) -alpha off -compose copy_opacity -composite '" +
               f + "rosea.png'");
    // A palette with an alpha per entry, of 70 levels.
    RunChecked("convert rose: -alpha set -channel A -fx 'i/w' +channel -colors 200 -type PaletteAlpha '" + f +
               "palalpha.png'");
    pil("from PIL import Image; im = Image.new('P', (16, 8)); im.putpalette([255, 255, 255, 0, 0, 0]); "
        "im.paste(1, (4, 2, 12, 6)); im.save('glyph1.png', bits=1, transparency=0)");
    // Transparent black, yellow, blue and half-transparent red at 2 bits.
    pil("from PIL import Image; im = Image.new('P', (24, 16)); im.putpalette([0, 0, 0, 255, 255, 0, 0, 0, 255, 255, 0, "
        "0]); im.paste(1, (2, 2, 10, 14)); im.paste(2, (12, 2, 22, 8)); im.paste(3, (12, 9, 22, 14)); "
        "im.save('pal2.png', bits=2, transparency=bytes([0, 255, 255, 128]))");
    // An alpha ramp of 64 x 64, the icon's own size, at every level.
    RunChecked("convert -size 64x64 gradient:red-blue \\( -size 64x64 gradient: -rotate 90 \\) -alpha off -compose "
               "copy_opacity -composite -depth 8 '" + f + "ramp.png'");

    // Gray levels down and alpha across: more pairs than a palette holds.
    RunChecked("convert -size 64x64 gradient:black-white -colorspace Gray \\( -size 64x64 gradient: -rotate 90 \\) "
               "-alpha off -compose copy_opacity -composite -depth 8 '" + f + "greya.png'");

    // Faint everywhere, as PIL writes it; 16-bit grey levels and alpha.
    pil("from PIL import Image; Image.new('RGBA', (64, 64), (200, 30, 30, 254)).save('red254.png')");
    RunChecked("convert -size 64x64 gradient:black-white -colorspace Gray \\( -size 64x64 gradient: -rotate 90 \\) "
               "-alpha off -compose copy_opacity -composite -depth 16 -type GrayscaleAlpha '" + f + "greya16.png'");

    const std::function<void(TIOParamsVals&)> asLoaded = [](TIOParamsVals&) {};
    const std::function<void(TIOParamsVals&)> palette8 = [](TIOParamsVals& p) {
        p.SamplesPerPixel = 1;
        p.BitsPerSample = 8;
    };
    const std::function<void(TIOParamsVals&)> icon32 = [](TIOParamsVals& p) { p.IcoBitCount[0] = 32; };
    const std::function<void(TIOParamsVals&)> bmpAlpha = [](TIOParamsVals& p) { p.BmpAlphaChannel = true; };
    const struct {
        const char* source;
        const char* ext;
        const std::function<void(TIOParamsVals&)>& params;
        int colour, alpha;  // largest differences allowed
        bool oneBit;
    } cases[] = {
        {"a254.png", "png", palette8, 0, 0, false},
        {"rosea.png", "png", palette8, 40, 32, false},
        {"greya.png", "png", palette8, 0, 0, false},
        {"palalpha.png", "png", asLoaded, 0, 0, false},
        // BMP alpha asked for: 32 bits, though the picture was a palette.
        {"palalpha.png", "bmp", bmpAlpha, 0, 0, false},
        {"glyph1.png", "png", asLoaded, 0, 0, false},
        {"glyph1.png", "tga", asLoaded, 0, 0, false},
        {"glyph1.png", "gif", asLoaded, 0, 0, true},
        {"pal2.png", "png", asLoaded, 0, 0, false},
        {"pal2.png", "tga", asLoaded, 0, 0, false},
        {"pal2.png", "gif", asLoaded, 0, 0, true},
        {"ramp.png", "ico", icon32, 0, 0, false},
        {"ramp.png", "ico", asLoaded, 2, 0, true},
        {"red254.png", "ico", asLoaded, 0, 0, true},
        // Grey with alpha: the table holds the grey levels as they are. The
        // judges bring 16-bit levels to 8 bits a level apart from the
        // rounding of the load.
        {"greya.png", "gif", asLoaded, 0, 0, true},
        {"greya16.png", "gif", asLoaded, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " as " + c.ext);
        TVidurErIO io;
        io.LoadFromFile(f + c.source);
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        c.params(io.ImageParams);
        const fs::path saved = f + c.source + "." + c.ext;
        io.SaveToFile(saved.string());
        ASSERT_FALSE(io.AbortFlag) << io.LastError();
        std::vector<uint8_t> expected = MagickRGBA(f + c.source);
        if (c.oneBit) expected = OneBitAlpha(expected);
        for (const auto& [judge, got] : {std::pair{"ImageMagick", MagickRGBA(saved)}, std::pair{"PIL", PilRGBA(saved)}}) {
            SCOPED_TRACE(judge);
            // PIL takes the fourth byte of 32-bit BMP pixels without bit
            // fields for nothing, as the format leaves it.
            if (std::string(judge) == "PIL" && std::string(c.ext) == "bmp") continue;
            const TRGBADifference d = CompareRGBA(got, expected);
            EXPECT_LE(d.colour, c.colour);
            EXPECT_LE(d.alpha, c.alpha);
        }
    }
}

// 16-bit grey of fewer levels than an 8-bit table holds goes through it
// exactly, by every load path and from every form: each sample comes to its
// nearest 8-bit level once, and the icon's 255 colours (one entry is the
// mask's) and GIF's table take those levels as they are. ImageMagick gives
// the 16-bit samples, brought to 8 bits here: its own 8 bits of them are
// cut, not rounded.
TEST(AlphaWriters, ToolsSixteenBitGreyThroughATableKeepsEveryLevel) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("/usr/bin/python3");
    const fs::path folder = FixtureFolder("alpha_writers_grey16/" + std::to_string(::getpid()));
    const std::string f = folder.string() + "/";
    const std::string ramp = "-size 64x64 gradient:black-white -colorspace Gray ";
    RunChecked("convert " + ramp + "\\( -size 64x64 gradient: -rotate 90 \\) -alpha off -compose copy_opacity "
               "-composite -depth 16 -type GrayscaleAlpha '" + f + "greya16.png'");
    RunChecked("convert " + ramp + "-depth 16 -type Grayscale '" + f + "grey16.tif'");
    // Samples between the levels: the high byte and the nearest level part.
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image; im = Image.new('I;16', (64, 64)); "
               "im.putdata([x * 1000 + y * 17 for y in range(64) for x in range(64)]); im.save('i16.png')\"");
    for (const char* source : {"greya16.png", "grey16.tif", "i16.png"})
        for (const bool native : {false, true})
            for (const char* ext : {"ico", "gif"}) {
                SCOPED_TRACE(std::string(source) + (native ? " natively" : "") + " as " + ext);
                TVidurErIO io;
                io.ImageParams.NativePixelFormat = native;
                io.LoadFromFile(f + source);
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                const fs::path saved = f + source + (native ? ".native." : ".") + ext;
                io.SaveToFile(saved.string());
                ASSERT_FALSE(io.AbortFlag) << io.LastError();
                const std::vector<uint8_t> expected = OneBitAlpha(NearestLevels(f + source));
                for (const auto& [judge, got] :
                     {std::pair{"ImageMagick", MagickRGBA(saved)}, std::pair{"PIL", PilRGBA(saved)}}) {
                    SCOPED_TRACE(judge);
                    const TRGBADifference d = CompareRGBA(got, expected);
                    EXPECT_EQ(d.colour, 0);
                    EXPECT_EQ(d.alpha, 0);
                }
            }
}
