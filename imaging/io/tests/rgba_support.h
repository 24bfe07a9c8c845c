// Pixels of a bitmap and of a file decoded by ImageMagick, in one form to
// compare: R, G, B, A bytes of every pixel, top row first.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/ie_vidurer_io.h"

namespace imaging_test {

// ImageMagick turns CMYK without a profile to RGB by the formulas; so do
// the readers while this lives, the press profile switched off.
struct TCMYKFormulas {
    TCMYKFormulas() {
        IEInitIOUnit();  // its start would switch the profile back on
        IECMYKProfileEnabled = false;
    }
    ~TCMYKFormulas() { IECMYKProfileEnabled = true; }
    TCMYKFormulas(const TCMYKFormulas&) = delete;
    TCMYKFormulas& operator=(const TCMYKFormulas&) = delete;
};

// R, G, B, A of every pixel, top row first, as ImageMagick gives them.
inline std::vector<uint8_t> OurRGBA(TIEBitmap& bitmap) {
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        const uint8_t* alpha = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel()->GetScanline(y) : nullptr;
        for (int32_t x = 0; x < w; ++x) {
            TRGB c;
            switch (bitmap.GetPixelFormat()) {
                case ie1g: c.r = c.g = c.b = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0; break;
                case ie8g: c.r = c.g = c.b = row[x]; break;
                case ie16g: {  // rounded to 8 bits as ImageMagick and libpng do
                    const uint32_t v = row[2 * x] | row[2 * x + 1] << 8;
                    c.r = c.g = c.b = static_cast<uint8_t>((v * 255 + 32895) >> 16);
                    break;
                }
                case ie8p: c = bitmap.GetPaletteColor(row[x]); break;
                case ieRGB48: {  // red, green, blue words rounded to 8 bits
                    auto level = [&](int32_t i) {
                        const uint32_t v = row[6 * x + 2 * i] | row[6 * x + 2 * i + 1] << 8;
                        return static_cast<uint8_t>((v * 255 + 32895) >> 16);
                    };
                    c = TRGB{level(2), level(1), level(0)};
                    break;
                }
                default: c = TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}; break;
            }
            out.insert(out.end(), {c.r, c.g, c.b, alpha ? alpha[x] : uint8_t{255}});
        }
    }
    return out;
}

// page -1: the file as ImageMagick takes it; else that page.
inline std::vector<uint8_t> MagickRGBA(const std::filesystem::path& file, int page = -1) {
    const std::string name = page < 0 ? file.string() : file.string() + "[" + std::to_string(page) + "]";
    std::string out = RunCommand("convert '" + name + "' -depth 8 rgba:- 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// The same from FFmpeg's decoders, a second judge where ImageMagick 6
// departs from a format's rules (Targa rows bottom up, 1-bit PCX against
// its palette).
inline std::vector<uint8_t> FfmpegRGBA(const std::filesystem::path& file) {
    std::string out = RunCommand("ffmpeg -v error -i '" + file.string() + "' -f rawvideo -pix_fmt rgba - 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

inline bool HavePil() { return std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0; }

// The same from PIL (python3-pil), the other judge of the writers.
inline std::vector<uint8_t> PilRGBA(const std::filesystem::path& file) {
    std::string out = RunCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                 "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" '" +
                                 file.string() + "' 2>/dev/null");
    return std::vector<uint8_t>(out.begin(), out.end());
}

// How far two R, G, B, A pictures are apart: the largest difference of
// alpha, and of colour where both show; 1000 when the sizes differ or
// nothing was decoded.
struct TRGBADifference {
    int colour = 1000, alpha = 1000;
};

inline TRGBADifference CompareRGBA(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty() || a.size() % 4) return {};
    TRGBADifference d{0, 0};
    for (size_t i = 0; i < a.size(); i += 4) {
        d.alpha = std::max(d.alpha, std::abs(a[i + 3] - b[i + 3]));
        if (a[i + 3] == 0 || b[i + 3] == 0) continue;
        for (size_t c = 0; c < 3; ++c) d.colour = std::max(d.colour, std::abs(a[i + c] - b[i + c]));
    }
    return d;
}

// The largest difference of any byte; 1000 when the sizes differ or
// nothing was decoded.
inline int MaxByteDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// The pictures the codec tests start from, made by ImageMagick in folder:
// src.png (a 41 x 29 plasma), flat.png (two colours in flat areas, so that
// runs cross rows), srca.png (src with a gradient of alpha) and mono.png
// (black and white).
inline void MakeSourcePictures(const std::filesystem::path& folder) {
    const std::string f = folder.string() + "/";
    RunCommand("convert -size 41x29 -seed 7 plasma:fractal -depth 8 '" + f + "src.png'");
    RunCommand("convert -size 150x20 xc:'#3060a0' -fill '#c02010' -draw 'rectangle 20,3 140,12' -depth 8 '" + f +
               "flat.png'");
    RunCommand("convert '" + f + "src.png' \\( -size 29x41 gradient: -rotate 90 \\) -alpha off -compose copy_opacity "
               "-composite -depth 8 '" + f + "srca.png'");
    RunCommand("convert -size 203x61 xc:white -fill black -draw 'circle 100,30 100,5' -monochrome '" + f + "mono.png'");
}

// Pictures with alpha in every layout the readers keep natively (16-bit
// RGB, 16- and 8-bit grey, palette with alpha and with a transparent
// entry, grey with a transparent level, bilevel, CMYK), and two that
// callers make (CIELab, and RGB to go out as
// CIELab): a colour gradient under an alpha ramp, 45 x 37.
struct TNativeAlphaSource {
    const char* name;
    const char* file;
    TIEPixelFormat format;          // as NativePixelFormat loads it
    TIEPixelFormat convertTo = ienull;  // a conversion the caller makes
    int32_t tiffPhotometric = -1;       // a photometric the caller asks for
};

inline const std::vector<TNativeAlphaSource>& NativeAlphaSources() {
    static const std::vector<TNativeAlphaSource> sources = {
        {"rgb16", "rgba16.pam", ieRGB48},
        {"grey16", "graya16.pam", ie16g},
        {"grey8", "graya8.pam", ie8g},
        {"palette", "pala.png", ie8p},
        {"palette-trns", "paltrns.png", ie8p},
        {"grey-trns", "greytrns.png", ie8g},
        {"bilevel", "bwa.pam", ie1g},
        {"cmyk", "cmyka.tif", ieCMYK},
        {"lab", "rgba8.png", ie24RGB, ieCIELab},
        {"rgb-as-lab", "rgba8.png", ie24RGB, ienull, 7},
    };
    return sources;
}

// What a writer given the picture must give back: the alpha the picture
// holds (16-bit alpha came in rounded its own way) and the colours the
// judge read from the source, or the picture's own colours where a
// conversion made them.
inline std::vector<uint8_t> NativeAlphaExpected(TIEBitmap& picture, std::vector<uint8_t> source, bool ownColours) {
    TIEBitmap shown;
    shown.Assign(picture);
    if (shown.GetPixelFormat() == ieCMYK || shown.GetPixelFormat() == ieCIELab) shown.ConvertToPixelFormat(ie24RGB);
    const std::vector<uint8_t> own = OurRGBA(shown);
    if (own.size() != source.size()) return own;
    for (size_t i = 0; i < own.size(); i += 4) {
        source[i + 3] = own[i + 3];
        if (ownColours) std::copy_n(&own[i], 3, &source[i]);
    }
    return source;
}

inline void MakeNativeAlphaSources(const std::filesystem::path& folder) {
    const std::string f = folder.string() + "/";
    const std::string colour = "-size 45x37 gradient:red-blue ", grey = colour + "-colorspace Gray ";
    const std::string ramp = "\\( -size 45x37 gradient:black-white \\) -alpha off -compose copy_opacity -composite ";
    RunChecked("convert " + colour + ramp + "-depth 16 '" + f + "rgba16.pam'");
    RunChecked("convert " + colour + ramp + "-depth 8 'PNG32:" + f + "rgba8.png'");
    RunChecked("convert " + grey + ramp + "-depth 16 -type GrayscaleAlpha '" + f + "graya16.pam'");
    RunChecked("convert " + grey + ramp + "-depth 8 -type GrayscaleAlpha '" + f + "graya8.pam'");
    RunChecked("convert " + colour + ramp + "-depth 8 -type PaletteAlpha '" + f + "pala.png'");
    RunChecked("convert " + colour + ramp + "-depth 8 -type ColorSeparationAlpha '" + f + "cmyka.tif'");
    // Grey levels with one of them transparent (a tRNS chunk), and black
    // and white with alpha of two levels, as PIL and a P7 header make them.
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"from PIL import Image; im = Image.new('L', (45, 37)); "
               "im.putdata([(x * 5 + y) % 256 for y in range(37) for x in range(45)]); "
               "im.save('greytrns.png', transparency=60); im.quantize(50).save('paltrns.png', transparency=7)\"");
    RunChecked("cd '" + f + "' && /usr/bin/python3 -c \"open('bwa.pam', 'wb').write(b'P7\\nWIDTH 45\\nHEIGHT 37\\n"
               "DEPTH 2\\nMAXVAL 1\\nTUPLTYPE BLACKANDWHITE_ALPHA\\nENDHDR\\n' + bytes(v for y in range(37) "
               "for x in range(45) for v in ((x // 5 + y // 5) % 2, 0 if x < 9 else 1)))\"");
}

}  // namespace imaging_test

// Skips (or, under CI, fails) the current test when PIL is missing.
#define REQUIRE_PIL()                                                                        \
    do {                                                                                     \
        if (!imaging_test::HavePil()) {                                                      \
            if (imaging_test::UnderCI()) FAIL() << "missing tool under CI: PIL (python3-pil)"; \
            GTEST_SKIP() << "missing tool: PIL (python3-pil)";                               \
        }                                                                                    \
    } while (0)
