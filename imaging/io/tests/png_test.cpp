// The PNG codec against ImageMagick: its files of every colour type, depth
// and interlacing decode to its own pixels; ours pass pngcheck and decode
// the same in ImageMagick; damaged files abort cleanly.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/tests/tool_support.h"
#include "imaging/io/tests/rgba_support.h"
#include "imaging/io/ie_ico.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/testing/counting_stream.h"
#include "platform/testing/deflated.h"

using namespace imaging_test;

namespace {

// ReadPNG points the progress record's AbortFlag at aborted, so a TRead has to outlive any use of
// the record it was read with.
struct TRead {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborted = false;
};

// The outcome comes back through r: pixels, parameters and the abort flag. A progress record
// passed in has its AbortFlag replaced, while its other fields, such as OnProgress, stay as the
// caller set them.
void ReadPNG(const std::vector<uint8_t>& bytes, TRead& r, bool native = false, TIEProgressRec* progress = nullptr) {
    TMemoryStream stream(bytes);
    TIEProgressRec own;
    TIEProgressRec& p = progress ? *progress : own;
    p.AbortFlag = &r.aborted;
    // This has to be set before the read, since the reader takes its choice of pixel layout from
    // the same params it fills in.
    r.params.NativePixelFormat = native;
    IEReadPNGStream(stream, r.bitmap, r.params, false, p);
}

// ImageMagick's 16-bit samples, each rounded to 8 bits the way libpng's
// scaling does: (v x 255 + 32895) >> 16.
std::vector<uint8_t> MagickRGBA16Scaled(const std::filesystem::path& file) {
    // The output is raw samples without a header, four per pixel and two bytes per sample, low
    // byte first. MagickRGBA16Scaled relies on that order when it joins the bytes.
    std::string out = RunCommand("convert '" + file.string() + "' -depth 16 -endian LSB rgba:-");
    std::vector<uint8_t> scaled;
    // The bound i + 1 skips an odd trailing byte. If convert prints nothing the result is empty,
    // and MaxDifference then reports a size mismatch rather than a match.
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        // The casts to uint8_t matter where char is signed: a byte of 0xFF would otherwise widen
        // to -1 and set the high bits of the sample.
        const uint32_t v = static_cast<uint8_t>(out[i]) | static_cast<uint8_t>(out[i + 1]) << 8;
        // For example, 128 gives (32640 + 32895) >> 16 = 0 and 129 gives 65790 >> 16 = 1, while
        // 65535 gives 16744320 >> 16 = 255. The product stays well within 32 bits.
        scaled.push_back(static_cast<uint8_t>((v * 255 + 32895) >> 16));
    }
    return scaled;
}

// Gives the largest difference between bytes at the same place. Two empty buffers count as equal,
// so callers depend on other checks to know that there was a picture at all.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Two bytes differ by 255 at most, so 1000 cannot be mistaken for a real difference and fails
    // whatever tolerance a test allows.
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Appends a chunk with its length and CRC.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    // The length field counts the data alone, not the type or the CRC, so an empty IEND chunk
    // carries 0 and still takes 12 bytes.
    const uint32_t length = static_cast<uint32_t>(data.size());
    // PNG stores its numbers high byte first: a length of 13 becomes 0, 0, 0, 13.
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
    // Exactly four characters are taken, so type must be at least that long; the terminating zero
    // of the literal is left behind.
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    // The CRC covers type and data but not the length, which is why those two are gathered in body
    // first.
    const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

// The caller supplies idat as a finished zlib stream, and nothing compares it with the dimensions;
// the tests use this to claim sizes that the data cannot fill. Signature and IHDR take 8 + 4 + 4 +
// 13 + 4 = 33 bytes, the offset at which other tests cut the file or insert chunks.
std::vector<uint8_t> MakePNG(uint32_t width, uint32_t height, const std::vector<uint8_t>& idat) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    // Width lands in bytes 16 to 19 of the file and height in bytes 20 to 23, high byte first.
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<uint8_t>(v >> (8 * i)));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    PutChunk(out, "IHDR", ihdr);
    PutChunk(out, "IDAT", idat);
    PutChunk(out, "IEND", {});
    return out;
}

}  // namespace

// Each case has convert write a file of one depth and colour type, confirms from the header that
// it did, and then compares our decoding with ImageMagick's decoding of the same file.
TEST(Png, ToolsReadsEveryKindOfImageMagickFile) {
    REQUIRE_TOOL("convert");
    auto folder = FixtureFolder("png-read");
    // Two 37 x 19 gradients are stacked into one 37 x 38 picture. The odd width leaves a partly
    // filled last byte in rows of 1, 2 or 4 bits per pixel.
    const std::string colour = "-size 37x19 gradient:red-blue \\( -size 37x19 gradient:yellow-black \\) -append";
    const std::string gray = "-size 37x19 gradient:black-white -colorspace Gray";
    // Alpha grows from 0 in the left column to 36/37 in the right one, giving many partial values
    // that need a real alpha channel.
    const std::string fade = " -alpha set -channel A -fx 'i/w' +channel";
    // The nine left columns become fully transparent and the rest fully opaque. This
    // all-or-nothing alpha fits a single transparent grey level or palette entry, which is how the
    // trns cases get a tRNS chunk. In pal1trns one colour plus the transparent one makes two
    // entries, as many as one bit can index.
    const std::string holes = " -alpha set -channel A -fx 'i<9?0:1' +channel";
    struct Case {
        const char* name;
        std::string make;
        // These two are both asked of convert and expected in the file. The colour types are PNG's
        // own: 0 gray, 2 RGB, 3 palette, 4 gray with alpha, 6 RGB with alpha.
        int depth, colorType;
        bool tRNS;
    } cases[] = {
        {"gray1", gray + " -threshold 50%", 1, 0, false},
        {"gray1adam7", gray + " -threshold 50% -interlace PNG", 1, 0, false},
        {"gray1trns", gray + " -threshold 50%" + holes, 1, 0, true},
        {"gray2", gray + " -depth 2", 2, 0, false},
        {"gray4", gray + " -depth 4", 4, 0, false},
        {"gray8", gray, 8, 0, false},
        {"gray16", gray + " -depth 16", 16, 0, false},
        {"pal1", colour + " -colors 2", 1, 3, false},
        {"pal1adam7", colour + " -colors 2 -interlace PNG", 1, 3, false},
        {"pal1trns", colour + " -colors 1" + holes, 1, 3, true},
        {"pal2", colour + " -colors 4", 2, 3, false},
        {"pal2adam7", colour + " -colors 4 -interlace PNG", 2, 3, false},
        {"pal4", colour + " -colors 16", 4, 3, false},
        {"pal8", colour + " -colors 200", 8, 3, false},
        {"pal4trns", colour + holes + " -colors 12", 4, 3, true},
        {"pal8trns", colour + holes + " -colors 100", 8, 3, true},
        {"rgb8", colour, 8, 2, false},
        {"rgb16", colour + " -depth 16", 16, 2, false},
        {"graya8", gray + fade, 8, 4, false},
        {"graya16", gray + fade + " -depth 16", 16, 4, false},
        {"rgba8", colour + fade, 8, 6, false},
        {"rgba16", colour + fade + " -depth 16", 16, 6, false},
        {"rgba8adam7", colour + fade + " -interlace PNG", 8, 6, false},
        {"pal8adam7", colour + " -colors 60 -interlace PNG", 8, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = folder / (std::string(c.name) + ".png");
        int status = 0;
        std::string command = "convert " + c.make + " -define png:bit-depth=" + std::to_string(c.depth) +
                              " -define png:color-type=" + std::to_string(c.colorType) +
                              (c.colorType == 3 ? " 'PNG8:" : " 'PNG:") + file.string() + "'";
        // Error output is joined to the normal output so that a failed convert shows its message
        // in the assertion below.
        std::string output = RunCommand(command + " 2>&1", &status);
        ASSERT_EQ(status, 0) << command << output;
        auto bytes = ReadBytes(file);
        // Bit depth is at byte 24, after the signature (8), chunk length and type (8), width and
        // height (8); colour type follows at 25. A mismatch ends the test, because the later
        // expectations are derived from these two values.
        ASSERT_EQ(bytes[24], c.depth) << "ImageMagick made another depth";
        ASSERT_EQ(bytes[25], c.colorType) << "ImageMagick made another colour type";
        const bool hasTRNS = std::search(bytes.begin(), bytes.end(), std::begin("tRNS"), std::end("tRNS") - 1) != bytes.end();
        ASSERT_EQ(hasTRNS, c.tRNS);

        TRead r;
        // Starting last at -1 lets a first report of 0 percent pass the check in the callback,
        // which accepts equal or rising values but no step back.
        int reports = 0, last = -1;
        TIEProgressRec progress;
        progress.OnProgress = [&](void*, int percent) {
            ++reports;
            EXPECT_GE(percent, last);
            last = percent;
        };
        ReadPNG(bytes, r, false, &progress);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(last, 100);
        // The expected flag comes from the case name, so an interlaced case must have adam7 in its
        // name and the others must not.
        EXPECT_EQ(r.params.PngInterlaced, std::string(c.name).find("adam7") != std::string::npos);
        // Without the native option only 1-bit gray with no transparency keeps a layout of its
        // own. Everything else is expected as 24-bit colour, including 8-bit and 16-bit gray and
        // palettes.
        EXPECT_EQ(r.bitmap.GetPixelFormat(), c.depth == 1 && c.colorType == 0 && !c.tRNS ? ie1g : ie24RGB);
        // Bit 4 of the colour type marks an alpha channel, so types 4 and 6 qualify. The other
        // types get alpha through a tRNS chunk.
        EXPECT_EQ(r.bitmap.GetHasAlphaChannel(), c.tRNS || (c.colorType & 4) != 0);
        // The parameters describe the file and not the bitmap: a gray4 file reports 4 bits
        // although its pixels were widened to 24-bit colour.
        EXPECT_EQ(r.params.BitsPerSample, c.depth);
        // Indexed by colour type. Types 1 and 5 do not exist in PNG, so their zeros are fillers. A
        // palette pixel counts as one sample, its index.
        const int samples[] = {1, 0, 3, 1, 2, 0, 4};
        EXPECT_EQ(r.params.SamplesPerPixel, samples[c.colorType]);
        // 16-bit samples: ImageMagick's own, rounded to 8 bits as libpng
        // scales them.
        const auto theirs = c.depth == 16 ? MagickRGBA16Scaled(file) : MagickRGBA(file);
        // No tolerance is allowed here, and a picture of the wrong size fails too because
        // MaxDifference then returns 1000.
        EXPECT_EQ(MaxDifference(OurRGBA(r.bitmap), theirs), 0);

        // The native path keeps palettes and 16-bit gray as they are (and
        // leaves transparency out).
        if (!c.tRNS && ((c.colorType == 3 && c.depth == 8) || (c.colorType == 0 && c.depth >= 8))) {
            // A fresh TRead keeps the pixels and parameters of the first read from passing for
            // results of the native one.
            TRead native;
            ReadPNG(bytes, native, true);
            EXPECT_EQ(native.bitmap.GetPixelFormat(), c.colorType == 3 ? ie8p : c.depth == 16 ? ie16g : ie8g);
            EXPECT_EQ(MaxDifference(OurRGBA(native.bitmap), theirs), 0);
        }
    }
}

// Each case writes a synthetic picture, checks the header bytes and pngcheck's report, then
// compares three views of it: our reader's, ImageMagick's and, where the form loses nothing, the
// source bitmap's.
TEST(Png, ToolsWrittenFilesPassPngcheckAndDecodeAlike) {
    REQUIRE_TOOL("convert");
    REQUIRE_TOOL("pngcheck");
    auto folder = FixtureFolder("png-write");
    // A colour picture with a soft alpha edge, its gray twin and a 16-bit gray.
    auto make = [](TIEPixelFormat format) {
        // The width of 41 is not a multiple of 8, so bilevel rows end inside a byte. The remaining
        // tests of this file that mention 41 or 82 depend on this size.
        auto b = std::make_unique<TIEBitmap>(41, 23, format);
        for (int32_t y = 0; y < 23; ++y) {
            uint8_t* row = b->GetScanline(y);
            for (int32_t x = 0; x < 41; ++x) {
                // The cast wraps the sum: x = 40, y = 16 gives 256 and is stored as 0. The top
                // value of 262 becomes 6, so the ramp has a sharp jump near its right edge.
                const uint8_t v = static_cast<uint8_t>(x * 6 + y);
                // Colour rows hold blue, green, red, so v goes to blue and 255 - v to red. In the
                // 16-bit case below the low byte comes first and v is the high byte; in the
                // bilevel case the leftmost pixel is the highest bit.
                if (format == ie24RGB) row[3 * x] = v, row[3 * x + 1] = static_cast<uint8_t>(y * 11), row[3 * x + 2] = static_cast<uint8_t>(255 - v);
                else if (format == ie8g) row[x] = v;
                else if (format == ie16g) row[2 * x] = static_cast<uint8_t>(x * 97), row[2 * x + 1] = v;
                else if (format == ie1g && (x + y) % 3 == 0) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        return b;
    };
    TIEMask mask;
    mask.AllocateBits(41, 23, 8);
    // Columns 0 to 4 are fully transparent, 5 to 9 half transparent and the rest opaque. The
    // checks for the palette case pick their pixels by these borders.
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 41; ++x) mask.GetScanline(y)[x] = static_cast<uint8_t>(x < 5 ? 0 : x < 10 ? 128 : 255);
    struct Case {
        const char* name;
        TIEPixelFormat format;
        // What the writer is asked for through params. It may differ from colorType and depth
        // below: palette-4-asked requests 4 bits and must still come out with 8.
        int samples, bits;
        bool withMask, interlaced;
        int colorType, depth;  // what the file must hold
        bool exact;            // pixels as written (a palette of few colours, gray, RGB)
    } cases[] = {
        {"rgba", ie24RGB, 3, 8, true, false, 6, 8, true},
        {"rgba-adam7", ie24RGB, 3, 8, true, true, 6, 8, true},
        {"rgb", ie24RGB, 3, 8, false, false, 2, 8, true},
        {"palette", ie24RGB, 1, 8, false, false, 3, 8, false},
        {"palette-4-asked", ie24RGB, 1, 4, false, false, 3, 8, false},
        {"palette-alpha", ie24RGB, 1, 8, true, false, 3, 8, false},
        {"gray", ie8g, 1, 8, false, false, 0, 8, true},
        {"gray16", ie16g, 1, 16, false, false, 0, 16, true},
        {"bilevel", ie1g, 1, 1, false, false, 0, 1, true},
        // A 16-bit picture keeps its 16 bits whatever form is asked.
        {"gray16-as-rgb", ie16g, 3, 8, false, false, 0, 16, true},
        {"gray16-alpha", ie16g, 1, 16, true, false, 4, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = make(c.format);
        TIOParamsVals params;
        params.SamplesPerPixel = c.samples;
        params.BitsPerSample = c.bits;
        params.PngInterlaced = c.interlaced;
        // PNG stores resolution per metre: 300 / 0.0254 rounds to 11811 and 150 / 0.0254 = 5905.5
        // rounds to 5906, the pair looked for in pngcheck's output. Unequal values also reveal
        // swapped axes.
        params.SetDpiX(300);
        params.SetDpiY(150);
        // Keys and values are parallel lists, the text at one index belonging to the key at the
        // same index.
        params.PngTextKeys = {"Title"};
        params.PngTextValues = {"made here"};
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        TMemoryStream stream;
        // A null mask means no alpha, so the same RGB picture gives colour type 2 without the mask
        // and 6 with it.
        IEWritePNGStream(stream, *bitmap, params, c.withMask ? &mask : nullptr, progress);
        ASSERT_FALSE(aborted);
        auto file = folder / (std::string(c.name) + ".png");
        WriteBytes(file, stream.Memory(), static_cast<size_t>(stream.GetSize()));
        auto bytes = ReadBytes(file);
        EXPECT_EQ(bytes[24], c.depth);
        EXPECT_EQ(bytes[25], c.colorType);
        int status = 0;
        // The -v option makes pngcheck list the chunks, which lets the resolution and the text
        // keyword be searched for in its output as well as the exit status.
        std::string check = RunCommand("pngcheck -v '" + file.string() + "' 2>&1", &status);
        EXPECT_EQ(status, 0) << check;
        EXPECT_NE(check.find("11811x5906 pixels/meter"), std::string::npos) << check;
        EXPECT_NE(check.find("Title"), std::string::npos) << check;

        // ImageMagick decodes what we meant; our reader reads it back alike.
        TRead back;
        // 16-bit pictures are read in their native layout, because the default would reduce them
        // to 8 bits and leave nothing to compare with the source rows further down.
        ReadPNG(bytes, back, c.format == ie16g);
        ASSERT_FALSE(back.aborted);
        const auto magick = MagickRGBA(file);
        // 16-bit samples: ImageMagick rounds where we take the high byte.
        const int tolerance = c.format == ie16g ? 1 : 0;
        EXPECT_LE(MaxDifference(OurRGBA(back.bitmap), magick), tolerance);
        if (c.exact) {
            TIEBitmap expected;
            expected.Assign(*bitmap);
            auto want = OurRGBA(expected);
            // The source bitmap holds no alpha, so the expected alpha bytes are taken from the
            // mask. Pixel i lies in row i / 41 and column i % 41: i = 90 is row 2, column 8, with
            // alpha 128.
            if (c.withMask)
                for (size_t i = 0; i < want.size() / 4; ++i) want[4 * i + 3] = mask.GetScanline(static_cast<int32_t>(i / 41))[i % 41];
            EXPECT_LE(MaxDifference(magick, want), tolerance);
        } else if (c.withMask) {
            // Palette with alpha: the masked pixels are the transparent entry.
            EXPECT_EQ(magick[3], 0);
            // Pixel 20 of the first row lies in the opaque part of the mask, while pixel 0 above
            // lies in the transparent part. Together they show that the palette holds both kinds
            // of entry.
            EXPECT_EQ(magick[4 * 20 + 3], 255);
        }
        if (c.format == ie16g) {
            EXPECT_EQ(back.bitmap.GetPixelFormat(), ie16g);
            // 82 bytes are one row of 41 pixels at two bytes each. Comparing the raw rows catches
            // a lost low byte, which the 8-bit comparison above would let through.
            EXPECT_EQ(std::memcmp(back.bitmap.GetScanline(5), bitmap->GetScanline(5), 82), 0);  // all 16 bits
        }
    }
}

// Palette and grey pictures read in their own layout keep their
// transparency: an alpha per palette entry, and a transparent grey level,
// as PIL reads them.
TEST(Png, ToolsNativeLayoutsKeepTheirTransparency) {
    REQUIRE_TOOL("/usr/bin/python3");
    const auto folder = FixtureFolder("png-native-transparency");
    // PIL writes both files. The first has an alpha of x * 6, from 0 to 234, reduced to at most 60
    // palette entries that carry their own alpha. The second names the grey level of its top left
    // pixel as transparent, so all pixels of that level vanish, not just that one.
    RunChecked("cd " + ShellQuoted(folder) + " && /usr/bin/python3 -c \"from PIL import Image\n"
               "rgb = Image.new('RGB', (40, 24)); rgb.putdata([(x * 6, y * 10, 128) for y in range(24) for x in range(40)])\n"
               "rgba = rgb.copy(); rgba.putalpha(Image.new('L', (40, 24))); rgba.putdata([(x * 6, y * 10, 128, x * 6) for y "
               "in range(24) for x in range(40)])\n"
               "rgba.quantize(60, method=Image.Quantize.FASTOCTREE).save('palette_alpha.png')\n"
               "grey = rgb.convert('L'); grey.save('grey_trns.png', transparency=int(grey.getpixel((0, 0))))\"");
    for (const auto& [name, format] : {std::pair{"palette_alpha.png", ie8p}, std::pair{"grey_trns.png", ie8g}}) {
        SCOPED_TRACE(name);
        TRead r;
        // The native option is what this test is about: indices and grey levels stay as stored,
        // and the transparency has to arrive separately in the alpha channel.
        ReadPNG(ReadBytes(folder / name), r, true);
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.bitmap.GetPixelFormat(), format);
        ASSERT_TRUE(r.bitmap.GetHasAlphaChannel());
        EXPECT_EQ(MaxByteDifference(OurRGBA(r.bitmap), PilRGBA(folder / name)), 0);
    }
}

TEST(Png, ReadsParametersAndBackgroundAndAbortsCleanlyOnBadData) {
    // A 3 x 2 RGB picture of our own making, then damaged in several ways.
    TIEBitmap image(3, 2, ie24RGB);
    // Nine bytes are the three pixels of the first row, three bytes each.
    std::memset(image.GetScanline(0), 200, 9);
    TIOParamsVals params;
    params.SamplesPerPixel = 3;
    params.PngBackground = TRGB{10, 20, 30};
    params.SetDpiX(72);
    params.SetDpiY(72);
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    TMemoryStream stream;
    IEWritePNGStream(stream, image, params, nullptr, progress);
    // This copy of the undamaged file is the base for the variants below, each of which alters its
    // own copy.
    std::vector<uint8_t> good(stream.Memory(), stream.Memory() + stream.GetSize());

    TRead r;
    ReadPNG(good, r);
    EXPECT_FALSE(r.aborted);
    // 72 / 0.0254 rounds to 2835 in the file, and 2835 x 0.0254 = 72.009 comes back as 72 after
    // rounding.
    EXPECT_EQ(r.params.DpiX, 72);  // 2835 pixels per metre
    EXPECT_EQ(r.params.PngBackground, (TRGB{10, 20, 30}));  // 8-bit values read back unscaled
    EXPECT_EQ(r.params.Width, 3);

    TMemoryStream probe(good);
    EXPECT_TRUE(IEIsPNGStream(probe));
    // The probe has to put the position back, or a reader started on the same stream would miss
    // the signature.
    EXPECT_EQ(probe.GetPosition(), 0);
    std::vector<uint8_t> variant = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
    TMemoryStream loose(variant);
    EXPECT_TRUE(IEIsPNGStream(loose));  // only the first four bytes count

    std::vector<uint8_t> zeros(64);
    // compressBound gives the room needed in the worst case. compress then overwrites packedSize
    // with the size really used, and the resize drops the unused end.
    uLongf packedSize = compressBound(64);
    std::vector<uint8_t> packed(packedSize);
    compress(packed.data(), &packedSize, zeros.data(), 64);
    packed.resize(packedSize);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // Damage in the header or dimensions that cannot be accepted sets the abort flag, whereas
        // a file that simply ends early is expected to leave it clear.
        bool aborts;
    } cases[] = {
        {"CRC error in IHDR", [&] { auto b = good; b[20] ^= 1; return b; }(), true},
        {"truncated in the data", [&] { auto b = good; b.resize(b.size() - 20); return b; }(), false},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8), false},
        {"not a PNG", std::vector<uint8_t>(40, 7), true},
        {"huge dimensions, little data", MakePNG(60000, 60000, packed), true},
        {"beyond the library's limits", MakePNG(0x7FFFFFFF, 1, packed), true},
        // A text chunk whose length claims 590 MB in a file of 60 bytes: the
        // block is refused, the data then ends early.
        {"text chunk longer than the file", [&] {
             // Keeping 33 bytes leaves the signature and the whole IHDR chunk, and drops the image
             // data. The length 0x2332000F that follows claims 590,479,375 bytes, but seven are
             // there: the word Title, a zero and one letter.
             auto b = MakePNG(3, 2, packed);
             b.resize(33);
             b.insert(b.end(), {0x23, 0x32, 0, 0x0F, 't', 'E', 'X', 't', 'T', 'i', 't', 'l', 'e', 0, 'm'});
             return b;
         }(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new TRead for each case keeps an abort flag set by one case from leaking into the
        // next.
        TRead bad;
        ReadPNG(c.bytes, bad);
        EXPECT_EQ(bad.aborted, c.aborts);
    }

    // A refusal says what libpng found, there and through the component.
    auto damaged = good;
    // Byte 20 is the first byte of the height, so the stored CRC of IHDR no longer fits its data.
    damaged[20] ^= 1;
    TMemoryStream source(damaged);
    TIEBitmap bitmap;
    TIOParamsVals unused;
    bool refused = false;
    TIEProgressRec watch;
    watch.AbortFlag = &refused;
    std::string reason;
    IEReadPNGStream(source, bitmap, unused, false, watch, &reason);
    EXPECT_TRUE(refused);
    EXPECT_EQ(reason, "IHDR: CRC error");
    TVidurErIO io;
    TMemoryStream again(damaged);
    io.LoadFromStreamPNG(again);
    EXPECT_TRUE(io.AbortFlag);
    // The component may put words of its own around the message, so this looks for libpng's text
    // inside LastError where the direct call above demands the exact string.
    EXPECT_NE(io.LastError().find("IHDR: CRC error"), std::string::npos) << io.LastError();
}

TEST(Png, ShortWriteSetsTheAbortFlag) {
    // A stream that takes the first 100 bytes and then no more.
    class TFullDisk : public TMemoryStream {
    public:
        // Reports the shortened count as a full disk would, without throwing. After writes of 60
        // and 60 bytes it has taken 60 and then 40, and from there on it returns 0.
        int64_t Write(const void* buffer, int64_t count) override {
            const int64_t room = std::max<int64_t>(0, 100 - GetSize());
            return TMemoryStream::Write(buffer, std::min(count, room));
        }
    } disk;
    TIEBitmap image(64, 64, ie24RGB);
    // A row has 64 x 3 = 192 bytes, and the whole picture 12,288, far more than the 100 bytes the
    // stream accepts.
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 192; ++x) image.GetScanline(y)[x] = static_cast<uint8_t>(x * y + x);
    TIOParamsVals params;
    params.PngCompression = 0;
    bool aborted = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborted;
    // The failure has to arrive through the flag alone; an exception leaving the writer would fail
    // the test as well.
    EXPECT_NO_THROW(IEWritePNGStream(disk, image, params, nullptr, progress));
    EXPECT_TRUE(aborted);
}

namespace {

// The filtered rows (filter 0) of a picture of 8-bit samples, pixel(x, y)
// giving each pixel's bytes, in the order of the seven passes when
// interlaced.
std::vector<uint8_t> FilteredRows(uint32_t width, uint32_t height, bool interlaced,
                                  const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& pixel) {
    // First column and row of each Adam7 pass; step below holds the distances between its columns
    // and rows, in the same x, y order.
    static const uint32_t start[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const uint32_t step[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    std::vector<uint8_t> rows;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const uint32_t x0 = interlaced ? start[pass][0] : 0, y0 = interlaced ? start[pass][1] : 0;
        const uint32_t dx = interlaced ? step[pass][0] : 1, dy = interlaced ? step[pass][1] : 1;
        // A pass that begins right of the picture has no rows, and so no filter bytes either. At
        // width 1 the second, fourth and sixth passes drop out this way. A pass starting below the
        // picture needs no test, since its row loop does not run.
        if (x0 >= width) continue;
        for (uint32_t y = y0; y < height; y += dy) {
            // Every row of every pass starts with its own filter byte; leaving it out would shift
            // all the data after it.
            rows.push_back(0);
            for (uint32_t x = x0; x < width; x += dx) {
                const std::vector<uint8_t> p = pixel(x, y);
                rows.insert(rows.end(), p.begin(), p.end());
            }
        }
    }
    return rows;
}

}  // namespace

// Image data that goes on after the last row (a damaged or hostile file:
// a gigabyte of zeros under one pixel) is passed over, not inflated to its
// end: the reader takes a few kilobytes of it at most, and leaves the
// stream after the picture's end chunk, where the next picture of a
// container starts. Progressive and interlaced pictures (the last row of
// the last pass with pixels or without), alpha, palettes kept with their
// transparency, image data cut into many chunks, an icon's PNG entry; a
// well-made file is read to its end as before.
TEST(Png, ImageDataPastTheLastRowIsPassedOver) {
    // 64 MB of zeros deflate to a small stream, so the test file stays small while a reader that
    // inflated it to the end would do a great deal of work.
    constexpr size_t kTail = 64 << 20;
    auto rgba = [](uint32_t x, uint32_t y) {
        return std::vector<uint8_t>{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), 7,
                                    static_cast<uint8_t>(255 - x - y)};
    };
    auto rgb = [](uint32_t x, uint32_t y) {
        return std::vector<uint8_t>{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(20 * y), 7};
    };
    // The index runs over the three palette entries defined below.
    auto index = [](uint32_t x, uint32_t y) { return std::vector<uint8_t>{static_cast<uint8_t>((x + y) % 3)}; };
    // Signature, header, the chunks before the image data, the image data
    // in pieces of the given size (0: one chunk), the end.
    auto file = [](uint32_t width, uint32_t height, uint8_t colorType, bool interlaced,
                   const std::vector<std::pair<const char*, std::vector<uint8_t>>>& before, const std::vector<uint8_t>& idat,
                   size_t piece) {
        std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        std::vector<uint8_t> ihdr;
        for (uint32_t v : {width, height})
            for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<uint8_t>(v >> (8 * i)));
        // Depth 8 and the colour type, then compression and filter method 0, then 1 for Adam7
        // interlacing or 0 for none.
        ihdr.insert(ihdr.end(), {8, colorType, 0, 0, static_cast<uint8_t>(interlaced)});
        PutChunk(out, "IHDR", ihdr);
        for (const auto& [type, data] : before) PutChunk(out, type, data);
        // Zero stands for one chunk with everything. It must be replaced before the loop, which
        // advances by piece and would otherwise stay at the same place for ever.
        if (piece == 0) piece = idat.size();
        for (size_t at = 0; at < idat.size(); at += piece)
            PutChunk(out, "IDAT", std::vector<uint8_t>(idat.begin() + static_cast<std::ptrdiff_t>(at),
                                                       idat.begin() + static_cast<std::ptrdiff_t>(std::min(idat.size(), at + piece))));
        PutChunk(out, "IEND", {});
        return out;
    };
    // tRNS may be shorter than the palette: red is fully transparent, green has alpha 128, and
    // blue, having no value, is opaque.
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> palette = {
        {"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}}, {"tRNS", {0, 128}}};
    const struct Case {
        const char* name;
        uint32_t width, height;
        uint8_t colorType;
        // The interlaced sizes are chosen for where the last row falls. With 9 x 6 the seventh
        // pass takes rows 1, 3 and 5, so it ends with the last row. With 9 x 7 row 6 comes in the
        // fifth and sixth passes and is absent from the seventh. With 6 x 1 the passes that start
        // below row 0 hold nothing.
        bool interlaced, native;
        std::function<std::vector<uint8_t>(uint32_t, uint32_t)> pixel;
        std::vector<std::pair<const char*, std::vector<uint8_t>>> before;
        size_t piece;
    } cases[] = {
        {"one pixel", 1, 1, 2, false, false, rgb, {}, 0},
        {"one pixel, interlaced", 1, 1, 2, true, false, rgb, {}, 0},
        {"rows with alpha", 5, 4, 6, false, false, rgba, {}, 0},
        {"interlaced, the last row in the last pass", 9, 6, 6, true, false, rgba, {}, 0},
        {"interlaced, the last row in no pass", 9, 7, 2, true, false, rgb, {}, 0},
        {"interlaced, one row", 6, 1, 6, true, false, rgba, {}, 0},
        {"palette kept with its transparency", 4, 3, 3, false, true, index, palette, 0},
        {"palette kept, interlaced", 4, 3, 3, true, true, index, palette, 0},
        {"palette made colours", 4, 3, 3, false, false, index, palette, 0},
        {"image data in 4096-byte chunks", 3, 2, 2, false, false, rgb, {}, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rows = FilteredRows(c.width, c.height, c.interlaced, c.pixel);
        const std::vector<uint8_t> good = file(c.width, c.height, c.colorType, c.interlaced, c.before,
                                               DeflatedWithZeros(rows, 0), c.piece);
        // The same rows as in good, with the zeros following them inside the one compressed
        // stream, so the surplus is image data and not bytes after it.
        std::vector<uint8_t> padded = file(c.width, c.height, c.colorType, c.interlaced, c.before,
                                           DeflatedWithZeros(rows, kTail), c.piece);
        // A second picture after the first, as containers keep them.
        const size_t first = padded.size();
        padded.insert(padded.end(), good.begin(), good.end());
        TRead expected;
        ReadPNG(good, expected, c.native);
        ASSERT_FALSE(expected.aborted);
        // The stream counts the bytes actually read, which shows whether the surplus was passed
        // over or read through.
        TCountingStream stream(padded);
        TRead r;
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        r.params.NativePixelFormat = c.native;
        IEReadPNGStream(stream, r.bitmap, r.params, false, progress);
        EXPECT_FALSE(aborted);
        EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(first)) << "the stream stands after the first picture";
        EXPECT_LT(stream.bytesRead, 64 << 10) << "of " << first << " bytes";
        // Interlaced progress counts the full height for each of the seven passes, even those
        // without pixels: the 6 x 1 picture ends at 7 units.
        EXPECT_EQ(progress.UnitsDone, int64_t{c.height} * (c.interlaced ? 7 : 1));
        ASSERT_EQ(r.bitmap.GetWidth(), static_cast<int32_t>(c.width));
        ASSERT_EQ(r.bitmap.GetPixelFormat(), expected.bitmap.GetPixelFormat());
        ASSERT_EQ(r.bitmap.GetHasAlphaChannel(), expected.bitmap.GetHasAlphaChannel());
        for (int32_t y = 0; y < static_cast<int32_t>(c.height); ++y) {
            EXPECT_EQ(std::memcmp(r.bitmap.GetScanline(y), expected.bitmap.GetScanline(y), r.bitmap.GetRowLen()), 0) << y;
            // The alpha channel has one byte per pixel, so a row is compared over the width and
            // not over the colour row length.
            if (expected.bitmap.GetHasAlphaChannel())
                EXPECT_EQ(std::memcmp(r.bitmap.GetAlphaChannel()->GetScanline(y),
                                      expected.bitmap.GetAlphaChannel()->GetScanline(y), c.width), 0) << y;
        }
        // This read goes on from wherever the first one left the stream, so a wrong position shows
        // up here as a picture that cannot be read.
        TRead second;
        IEReadPNGStream(stream, second.bitmap, second.params, false, progress);
        EXPECT_EQ(second.bitmap.GetWidth(), static_cast<int32_t>(c.width));
        EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << "a well-made picture is read to its end";
    }

    // An icon whose entry is such a picture: 1 x 1 with alpha.
    const std::vector<uint8_t> png = file(1, 1, 6, false, {}, DeflatedWithZeros({0, 1, 2, 3, 128}, kTail), 0);
    // Six bytes of icon header (type 1, one image) and the start of a 16-byte entry: 1 x 1 pixels,
    // one plane, 32 bits. The loop below adds size and offset, low byte first, and the offset of
    // 22 is 6 + 16.
    std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0};
    for (uint32_t v : {static_cast<uint32_t>(png.size()), 22u})
        for (int i = 0; i < 4; ++i) icon.push_back(static_cast<uint8_t>(v >> (8 * i)));
    icon.insert(icon.end(), png.begin(), png.end());
    TCountingStream in(icon);
    TRead entry;
    TIEProgressRec progress;
    progress.AbortFlag = &entry.aborted;
    std::unique_ptr<TIEMask> mask;
    // The transparency of the entry comes back through mask, a separate object that the caller
    // owns, and not by way of the bitmap's alpha channel as in the reads above.
    IEReadICOStream(in, entry.bitmap, entry.params, false, progress, mask, false);
    EXPECT_FALSE(entry.aborted);
    EXPECT_LT(in.bytesRead, 64 << 10);
    ASSERT_EQ(entry.bitmap.GetWidth(), 1);
    EXPECT_EQ(entry.bitmap.GetScanline(0)[0], 3) << "blue";
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->GetPixel(0, 0), 128);
}

// The texts of one picture take one budget, however many chunks share it:
// tEXt, zTXt and iTXt (compressed or not) each read as libpng reads them
// (a damaged one left out), and together never more than the budget, so
// that ten compressed texts of 7 MB each, or hundreds, cost no more than
// one of 32 MB.
TEST(Png, TextsOfEveryKindTakeOneBudgetForThePicture) {
    // Builds the data of any text chunk: keyword, zero, the fields peculiar to the kind, then the
    // text. For zTXt the head is the compression method. For iTXt it is the compression flag and
    // method, then language and translated keyword, each ended by a zero, so {1, 0, 0, 0} is
    // compressed with both left empty.
    auto text = [](const std::string& keyword, const std::vector<uint8_t>& head, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> data(keyword.begin(), keyword.end());
        data.push_back(0);
        data.insert(data.end(), head.begin(), head.end());
        data.insert(data.end(), body.begin(), body.end());
        return data;
    };
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const std::vector<uint8_t> hello = DeflatedWithZeros(bytes("hello"), 0);
    const std::vector<uint8_t> sevenMegabytes = DeflatedWithZeros({}, 7 << 20);
    // One row of a single RGB pixel, preceded by its filter byte.
    const std::vector<uint8_t> rows = {0, 1, 2, 3};
    auto picture = [&](const std::vector<std::pair<const char*, std::vector<uint8_t>>>& chunks) {
        std::vector<uint8_t> out = MakePNG(1, 1, DeflatedWithZeros(rows, 0));
        std::vector<uint8_t> middle;
        for (const auto& [type, data] : chunks) PutChunk(middle, type, data);
        // Offset 33 is just after IHDR, so the texts come before the image data.
        out.insert(out.begin() + 33, middle.begin(), middle.end());
        return out;
    };
    std::vector<std::pair<const char*, std::vector<uint8_t>>> tenCompressed, tenInternational, manySmall;
    for (int i = 0; i < 10; ++i) {
        tenCompressed.push_back({"zTXt", text("k" + std::to_string(i), {0}, sevenMegabytes)});
        tenInternational.push_back({"iTXt", text("k" + std::to_string(i), {1, 0, 0, 0}, sevenMegabytes)});
    }
    for (int i = 0; i < 20000; ++i) manySmall.push_back({"tEXt", text("k", {}, bytes("v"))});
    auto withBadCrc = [&] {
        auto file = picture({{"tEXt", text("bad", {}, bytes("crc"))}, {"tEXt", text("good", {}, bytes("one"))}});
        // The first inserted chunk starts at 33. Its length and type take 8 bytes and its data,
        // bad, a zero and crc, takes 7, so this is the first byte of its CRC. The text itself
        // stays intact.
        file[33 + 8 + 7] ^= 1;
        return file;
    };
    const struct Case {
        const char* name;
        std::vector<uint8_t> file;
        // Order counts as well as content. The four texts of 7 MB make 28 MB, and a fifth would
        // reach 35 and pass the 32 MB budget. Among the damaged ones a keyword of 80 characters is
        // over PNG's limit of 79, method 1 and flag 2 are undefined, and a keyword without its
        // zero is kept with an empty text.
        std::vector<std::pair<std::string, size_t>> texts;  // keyword, size of the text
        // Empty means that the content is not compared, as in the cases whose texts are megabytes
        // of zeros.
        std::string first;                                 // the first text, when short
    } cases[] = {
        {"every kind",
         picture({{"tEXt", text("Title", {}, bytes("plain"))},
                  {"zTXt", text("Comment", {0}, hello)},
                  {"iTXt", text("Author", {0, 0, 'e', 'n', 0, 0}, bytes("international"))},
                  {"iTXt", text("Software", {1, 0, 0, 0}, hello)}}),
         {{"Title", 5}, {"Comment", 5}, {"Author", 13}, {"Software", 5}},
         "plain"},
        {"damaged ones left out",
         picture({{"tEXt", text(std::string(80, 'k'), {}, bytes("long keyword"))},
                  {"zTXt", text("method", {1}, hello)},
                  {"zTXt", text("damaged", {0}, {0x78, 0x9C, 0xFF, 0xFF})},
                  {"iTXt", text("flag", {2, 0, 0, 0}, bytes("x"))},
                  {"tEXt", bytes("keyword alone")}}),
         {{"keyword alone", 0}},
         ""},
        {"a CRC that differs", withBadCrc(), {{"good", 3}}, "one"},
        {"ten compressed texts of 7 MB", picture(tenCompressed),
         {{"k0", 7 << 20}, {"k1", 7 << 20}, {"k2", 7 << 20}, {"k3", 7 << 20}},
         ""},
        {"ten compressed international texts of 7 MB", picture(tenInternational),
         {{"k0", 7 << 20}, {"k1", 7 << 20}, {"k2", 7 << 20}, {"k3", 7 << 20}},
         ""},
        {"twenty thousand small texts", picture(manySmall), std::vector<std::pair<std::string, size_t>>(20000, {"k", 1}),
         "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRead r;
        ReadPNG(c.file, r);
        // A text that is damaged or over the budget costs the picture nothing: it is left out, and
        // the pixels are still read without an abort.
        EXPECT_FALSE(r.aborted);
        EXPECT_EQ(r.bitmap.GetWidth(), 1);
        std::vector<std::pair<std::string, size_t>> texts;
        for (size_t i = 0; i < r.params.PngTextKeys.size(); ++i)
            texts.push_back({r.params.PngTextKeys[i], r.params.PngTextValues[i].size()});
        // Sizes stand in for the texts, so a failure prints short pairs and not megabytes of
        // zeros.
        EXPECT_EQ(texts, c.texts);
        if (!c.first.empty() && !r.params.PngTextValues.empty()) EXPECT_EQ(r.params.PngTextValues[0], c.first);
    }
}
