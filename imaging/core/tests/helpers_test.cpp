// The flat helpers: bits, colours, encoders and geometry, with the encoders
// and colour formulas judged by outside tools.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "imaging/core/ie_font_styles.h"
#include "imaging/core/ie_helpers.h"
#include "platform/bitmap.h"
#include "tool_support.h"

using namespace imaging_test;

namespace {

// Exercises the flat helpers in two ways: small cases with results written out by hand, and
// generated data whose results are judged by another implementation. Encoder output goes to files
// in a fixture folder, is decoded by base64, Python or Ghostscript and must give back the input;
// colour formulas are compared with colorsys and ImageMagick, within small tolerances. The bit
// copy is checked against a slow loop in the test itself. The random generators take fixed seeds,
// so a failing case comes back on the next run.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed, int alphabet = 256) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(random() % alphabet);
    return bytes;
}

// Runs of repeated bytes between random stretches: the run-length coder's
// interesting input (runs of 2, of 128, of more than 128, pairs in literals).
std::vector<uint8_t> RunnyBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes;
    while (bytes.size() < count) {
        // One stretch in four is 1 to 300 bytes long and the others 1 to 4, so both long runs and
        // pairs or triples turn up often.
        size_t length = random() % 4 == 0 ? random() % 300 + 1 : random() % 4 + 1;
        uint8_t value = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
        if (random() % 2) bytes.insert(bytes.end(), length, value);
        else
            for (size_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(random()));
    }
    // The last stretch may overshoot count, so the surplus is cut to give the caller the exact
    // size.
    bytes.resize(count);
    return bytes;
}

// Bit 0 is the top bit of the first byte, the order the copy test below counts in: bit 10 is mask
// 0x20 of byte 1.
bool BitOf(const uint8_t* bytes, int64_t bit) { return bytes[bit / 8] & (0x80 >> (bit % 8)); }

}  // namespace

TEST(Helpers, BitsAndBytes) {
    EXPECT_EQ(IEBitMaskTop(0), -1);
    EXPECT_EQ(IEBitMaskTop(0x10), 4);
    // The result is not simply the index of the highest set bit. 0xF800 has a base-2 logarithm of
    // about 15.95 and gives 16, while the exact powers 0x10 and 0x8000 give 4 and 15.
    EXPECT_EQ(IEBitMaskTop(0xF800), 16);
    EXPECT_EQ(IEBitMaskTop(0x8000), 15);
    EXPECT_EQ(IEBitMaskWidth(0xF800), 5);
    EXPECT_EQ(IEBitMaskWidth(0), 0);
    EXPECT_EQ(IEBitMaskWidth(0xFFFFFFFF), 32);
    EXPECT_EQ(IEBitMaskWidth(0x80000000), 1);
    uint8_t b = 0x01;
    IEReverseBitsByte(b);
    EXPECT_EQ(b, 0x80);
    uint32_t d = 0x00000001;
    IEReverseBitsDWord(d);
    EXPECT_EQ(d, 0x80000000u);
    d = 0x12345678;
    IEReverseBitsDWord(d);
    // The last byte, 0x78 or 01111000, reads 00011110 backwards and becomes the first byte, 0x1E.
    // The order of the bytes and the bits within each one are both reversed.
    EXPECT_EQ(d, 0x1E6A2C48u);
    EXPECT_EQ(IESwapWordIf(0x1234, true), 0x3412);
    EXPECT_EQ(IESwapDWordIf(0x12345678, false), 0x12345678u);
    EXPECT_EQ(IESwapDWord(0x12345678), 0x78563412u);
}

TEST(Helpers, PowersAndNumbers) {
    EXPECT_EQ(IEIntPower(2, 10), 1024);
    EXPECT_EQ(IEIntPower(2, -2), 0.25);
    EXPECT_EQ(IEIntPower(5, 0), 1);
    EXPECT_EQ(IEPower(0, 3), 0);
    EXPECT_NEAR(static_cast<double>(IEPower(2, 0.5)), std::sqrt(2.0), 1e-15);
    EXPECT_EQ(IEFastPower(0, 0), 1);
    EXPECT_EQ(IEFastPower(0, 3), 0);
    EXPECT_EQ(IEFastPower(3, -2), 1.0L / 9);
    EXPECT_NEAR(static_cast<double>(IEFastPower(0.5, 2.4)), std::pow(0.5, 2.4), 1e-15);
    // 64 is 2 to the power 3 x 2, so the first argument is itself an exponent of two.
    EXPECT_EQ(IEPow2Power(3, 2), 64);
    EXPECT_EQ(IEPow2Power(3, 0), 1);
    EXPECT_EQ(IECeil(1.2), 2);
    // Rounding goes towards positive infinity, so a negative value moves closer to zero.
    EXPECT_EQ(IECeil(-1.2), -1);
    EXPECT_EQ(IECeil(3.0), 3);
    EXPECT_EQ(IEClamp(5, 0, 3), 3);
    EXPECT_EQ(IEClampByte(-4), 0);
    EXPECT_EQ(IEMinReal(1.0, 1.0), 1.0);
    int32_t x1 = 5, y1 = 1, x2 = 2, y2 = 9;
    IEOrderCorners(x1, y1, x2, y2);
    // The x and y pairs are ordered separately: 5 and 2 swap, while 1 and 9 stay as they are.
    EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({2, 1, 5, 9}));
    EXPECT_EQ(IEPadLeft("7", 3, '0'), "007");
    // The width is a minimum, so longer text comes back whole.
    EXPECT_EQ(IEPadLeft("1234", 3, '0'), "1234");
    EXPECT_EQ(IEFloatToStrDot(1.5), "1.5");
    EXPECT_EQ(IEFloatToStrDot(0.1), "0.1");
    EXPECT_EQ(IEGetUrlScheme("HTTPS://x"), 2);
    EXPECT_EQ(IEGetUrlScheme("ftp://x"), 3);
    EXPECT_EQ(IEGetUrlScheme("file://x"), 0);
}

TEST(Helpers, ColourPrimitives) {
    EXPECT_EQ(IERGBToGray(IECreateRGB(255, 255, 255)), 255);
    // 53 of 255 gives red a weight of about 0.21, so the grey is a weighted sum and not the
    // average, which would be 85.
    EXPECT_EQ(IERGBToGray(IECreateRGB(255, 0, 0)), 53);
    // Red sits in the lowest byte of the colour number and blue in the third.
    EXPECT_EQ(IERGBToColor(IECreateRGB(1, 2, 3)), 0x030201);
    EXPECT_EQ(IEColorToRGB(0x030201), IECreateRGB(1, 2, 3));
    EXPECT_EQ(IEColorToARGB(clBtnFace, 255), 0xFF000000u | IERGBToDWord(IEColorToRGB(ColorToRGB(clBtnFace))));
    EXPECT_NE(IEColorToRGB(clBtnFace), IECreateRGB(0, 0, 15));  // system colour resolved first
    EXPECT_EQ(IEHSLToRGB(0, 1, 0.5), IECreateRGB(255, 0, 0));
    double h, s, l;
    IERGBToHSL(IECreateRGB(0, 0, 255), h, s, l);
    // Hue runs over 0 to 1 rather than degrees, so blue at 240 of 360 is 4/6.
    EXPECT_DOUBLE_EQ(h, 4.0 / 6);
    uint8_t lab[3];
    IERGB2CIELab(IECreateRGB(0, 0, 0), lab);
    EXPECT_EQ(std::vector<uint8_t>(lab, lab + 3), std::vector<uint8_t>({0, 0, 0}));
    IERGB2CIELab(IECreateRGB(255, 255, 255), lab);
    EXPECT_EQ(lab[1], 0);
    EXPECT_EQ(lab[2], 0);
    // Inverted CMYK of a colour and back.
    uint32_t cmyk = IERGBToCMYK(IERGBToDWord(IECreateRGB(200, 100, 50)));
    uint8_t bytes[4];
    std::memcpy(bytes, &cmyk, 4);
    // The fourth byte holds black inverted: the largest channel is 200, black is 255 - 200 = 55,
    // and 255 - 55 is 200 again.
    EXPECT_EQ(bytes[3], 200);
    TRGB back = IECMYKToRGB(bytes);
    EXPECT_NEAR(back.r, 200, 1);
    EXPECT_NEAR(back.g, 100, 1);
    EXPECT_NEAR(back.b, 50, 1);
    uint8_t guidA[16] = {1}, guidB[16] = {1};
    EXPECT_TRUE(IECompareGUID(guidA, guidB));
    // Only the last of the 16 bytes differs, so a comparison that stopped early would fail here.
    guidB[15] = 2;
    EXPECT_FALSE(IECompareGUID(guidA, guidB));
}

TEST(Helpers, FontStylesFromALogicalFont) {
    EXPECT_EQ(IEFontStylesFromLogFont(nullptr).Bits, 0);
    struct Case {
        int32_t weight;
        uint8_t italic, underline, strikeOut;
        // The expected bits are 1 for bold, 2 for italic, 4 for underline and 8 for strike-out.
        // Bold starts at a weight of exactly 700, which is why 699 and 700 are both listed, and
        // the flag value 255 shows that a nonzero flag need not be 1.
        uint8_t bits;
    } cases[] = {
        {400, 0, 0, 0, 0},
        {699, 1, 0, 0, 2},
        {700, 0, 1, 0, 1 | 4},
        {900, 1, 1, 1, 15},
        {0, 0, 0, 255, 8},
    };
    for (const Case& c : cases) {
        TLogFont font;
        font.lfWeight = c.weight;
        font.lfItalic = c.italic;
        font.lfUnderline = c.underline;
        font.lfStrikeOut = c.strikeOut;
        TFontStyles styles = IEFontStylesFromLogFont(&font);
        EXPECT_EQ(styles.Bits, c.bits) << c.weight;
        EXPECT_EQ(styles.Has(TFontStyle::Bold), c.weight >= 700);
    }
}

TEST(Helpers, EncodersWriteTheDocumentedBytes) {
    const uint8_t zeros[4] = {0, 0, 0, 0};
    char text[64];
    const uint8_t* source = zeros;
    char* out = text;
    int32_t total = 0;
    // A group of four zero bytes shortens to a single z. The return value also counts the four
    // characters of the end marker and line break, while total counts just the z.
    EXPECT_EQ(IEASCII85Encode(source, 4, out, total), 5);
    EXPECT_EQ(std::string(text, out), "z~>\r\n");
    EXPECT_EQ(total, 1);
    const uint8_t ff = 0xFF;
    // The encoder moves out past what it wrote, which is how the test finds the end of the text,
    // so both pointers are set afresh before the next call.
    source = &ff;
    out = text;
    EXPECT_EQ(IEASCII85Encode(source, 1, out, total), 6);
    // A lone byte is padded with zeros to 0xFF000000 and only two of its five digits are written.
    // Both are 81, and 33 + 81 is the code of r.
    EXPECT_EQ(std::string(text, out), "rr~>\r\n");

    const uint8_t run[4] = {0x41, 0x41, 0x41, 0x42};
    uint8_t coded[16];
    ASSERT_EQ(IERunLengthEncode(run, 4, coded), 5);
    // A repeat is coded as 257 minus its length, so three bytes of 0x41 give 0xFE. 0x00 announces
    // one literal byte, and 0x80 ends the data.
    EXPECT_EQ(std::vector<uint8_t>(coded, coded + 5), std::vector<uint8_t>({0xFE, 0x41, 0x00, 0x42, 0x80}));
    // Pairs between single bytes stay inside literals, so the coding keeps
    // to the room the callers give it (ASan sees a write past it).
    for (const std::vector<uint8_t>& pattern : {std::vector<uint8_t>{1, 1, 2}, std::vector<uint8_t>{1, 2, 2},
                                                std::vector<uint8_t>{3, 1, 1, 2, 2}}) {
        std::vector<uint8_t> input;
        while (input.size() < 3000) input.insert(input.end(), pattern.begin(), pattern.end());
        const auto length = static_cast<int32_t>(input.size());
        // The room allows one length byte per 128 literals, one more for a part group, and the end
        // marker. For 3000 bytes that is 3000 + 23 + 2 = 3025.
        std::vector<uint8_t> room(input.size() + input.size() / 128 + 2);
        EXPECT_LE(IERunLengthEncode(input.data(), length, room.data()), static_cast<int32_t>(room.size()));
    }

    // Text that is not empty ends in a line break even when shorter than the line width, but empty
    // input writes nothing at all.
    for (auto [input, expected] : {std::pair<std::string, std::string>{"abc", "YWJj\n"}, {"a", "YQ==\n"}, {"", ""}}) {
        TMemoryStream in(std::vector<uint8_t>(input.begin(), input.end()));
        TMemoryStream result;
        IEBase64EncodeStream(in, result, 76);
        EXPECT_EQ(std::string(result.Bytes().begin(), result.Bytes().end()), expected);
    }
}

TEST(Helpers, ToolsDecodeOurBase64Ascii85AndRunLength) {
    REQUIRE_TOOL("base64");
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("gs");
    auto folder = FixtureFolder("encoders");
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        // Sizes that end on each group boundary of the encoders.
        std::vector<uint8_t> data = RandomBytes(5000 + seed, seed);
        // Bytes here are 0, 1 or 2, so about one group of four in 81 is all zero. The sizes 3002
        // to 3004 leave 2, 3 and 0 bytes over, which with the 1, 2 and 3 left over in data covers
        // every ending of a group.
        std::vector<uint8_t> sparse = RandomBytes(3001 + seed, seed, 3);  // many zero groups for ASCII85 'z'
        std::vector<uint8_t> runny = RunnyBytes(20000 + seed, seed);

        TMemoryStream in(data), base64;
        IEBase64EncodeStream(in, base64, 76);
        WriteBytes(folder / "b64.txt", base64.Memory(), static_cast<size_t>(base64.GetSize()));
        RunCommand("base64 -d " + (folder / "b64.txt").string() + " > " + (folder / "b64.bin").string());
        EXPECT_EQ(ReadBytes(folder / "b64.bin"), data);

        for (const auto* bytes : {&data, &sparse}) {
            // Each group of four bytes needs up to five characters, plus line breaks and the end
            // marker, so twice the input and 16 more leaves ample room.
            std::vector<char> a85(bytes->size() * 2 + 16);
            const uint8_t* source = bytes->data();
            char* out = a85.data();
            int32_t total = 0;
            int32_t written = IEASCII85Encode(source, static_cast<int32_t>(bytes->size()), out, total);
            // The returned count must match the distance out has moved, since callers may use
            // either to find the end.
            ASSERT_EQ(written, out - a85.data());
            WriteBytes(folder / "a85.txt", a85.data(), static_cast<size_t>(written));
            // Python's Adobe mode wants both markers around the data. The encoder writes only the
            // closing one, so the script puts the opening one in front, and it strips the final
            // line break so that the data really ends in the marker.
            RunCommand("python3 -c \"import base64,sys; d=open(sys.argv[1],'rb').read(); "
                       "open(sys.argv[2],'wb').write(base64.a85decode(b'<~'+d.rstrip(), adobe=True))\" " +
                       (folder / "a85.txt").string() + " " + (folder / "a85.bin").string());
            EXPECT_EQ(ReadBytes(folder / "a85.bin"), *bytes);
        }

        std::vector<uint8_t> rle(runny.size() + runny.size() / 128 + 2);
        int32_t length = IERunLengthEncode(runny.data(), static_cast<int32_t>(runny.size()), rle.data());
        WriteBytes(folder / "rle.bin", rle.data(), static_cast<size_t>(length));
        // The PostScript program copies the decoded stream in blocks of up to 65536 bytes.
        // readstring returns the part it filled and a flag, and that part is written before the
        // flag is tested, so the last short block is not lost.
        std::string script = "/in (" + (folder / "rle.bin").string() + ") (r) file /RunLengthDecode filter def " +
                             "/out (" + (folder / "rle.out").string() + ") (w) file def /buf 65536 string def " +
                             "{ in buf readstring exch out exch writestring not { exit } if } loop out closefile";
        // Ghostscript's default file restrictions would keep the program from opening the two
        // files, hence the NOSAFER option.
        RunCommand("gs -q -dNOSAFER -dBATCH -dNOPAUSE -dNODISPLAY -c '" + script + "' -c quit");
        EXPECT_EQ(ReadBytes(folder / "rle.out"), runny);
    }
}

TEST(Helpers, CopyBitsMatchesABitByBitCopyAndStaysInItsRange) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 3000; ++trial) {
        std::vector<uint8_t> source = RandomBytes(24, random());
        std::vector<uint8_t> destination = RandomBytes(32, random());
        int32_t sourceBit = static_cast<int32_t>(random() % 40);
        int32_t destBit = static_cast<int32_t>(random() % 40);
        // The count is drawn from the bits left after sourceBit, so the run stays inside the 24
        // source bytes.
        int32_t count = static_cast<int32_t>(random() % (24 * 8 - sourceBit)) + 1;
        // The run is also cut to the first 24 destination bytes, which leaves the last 8 as
        // guards. destBit is at most 39, so at least 153 bits remain after a cut.
        if (destBit + count > 24 * 8) count = 24 * 8 - destBit;
        std::vector<uint8_t> expected = destination;
        // The reference result sets or clears one bit at a time and starts from a copy of the
        // destination, so bits outside the run keep their old values in expected.
        for (int32_t i = 0; i < count; ++i) {
            int64_t bit = destBit + i;
            if (BitOf(source.data(), sourceBit + i)) expected[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            else expected[bit / 8] &= static_cast<uint8_t>(~(0x80 >> (bit % 8)));
        }
        // The copy reads no further than sourceLength and writes nothing past
        // the run: the bytes after it, here 8 guard bytes, keep their values.
        IECopyBits(destination.data(), source.data(), destBit, 24, count, sourceBit);
        ASSERT_EQ(destination, expected) << "source bit " << sourceBit << " destination bit " << destBit << " count "
                                         << count;
    }
    // The documented case: 5 bits from source bit 3 into destination bit 6.
    uint8_t destination[2] = {0xFF, 0x00}, source[1] = {0b00010100};
    IECopyBits(destination, source, 6, 1, 5, 3);
    // Source bits 3 to 7 are 1, 0, 1, 0, 0. The first two land in the low bits of byte 0 and turn
    // 0xFF into 0xFE; the other three open byte 1 as 100.
    EXPECT_EQ(destination[0], 0xFC | 0b10);
    EXPECT_EQ(destination[1], 0b10000000);
    uint8_t untouched[2] = {1, 2};
    // A negative destination bit and a count of zero are both no-ops, not errors.
    IECopyBits(untouched, source, -1, 1, 5, 0);
    IECopyBits(untouched, source, 0, 1, 0, 0);
    EXPECT_EQ(untouched[0], 1);
}

TEST(Helpers, ToolsColourFormulasAgreeWithPythonAndImageMagick) {
    REQUIRE_TOOL("python3");
    REQUIRE_TOOL("convert");
    const std::vector<TRGB> colours = {IECreateRGB(0, 0, 0),     IECreateRGB(255, 255, 255), IECreateRGB(255, 0, 0),
                                       IECreateRGB(0, 255, 0),   IECreateRGB(0, 0, 255),     IECreateRGB(10, 200, 30),
                                       IECreateRGB(128, 64, 32), IECreateRGB(17, 34, 51),    IECreateRGB(250, 240, 5),
                                       IECreateRGB(90, 90, 91),  IECreateRGB(1, 2, 255),     IECreateRGB(200, 150, 220)};
    auto folder = FixtureFolder("colours");

    // HSL both ways against colorsys (which orders it h, l, s).
    std::ostringstream list;
    // 17 significant digits let Python read back exactly the same doubles, which a tolerance of
    // 1e-9 needs; the default of six would be too coarse.
    list.precision(17);
    for (TRGB c : colours) list << c.r / 255.0 << ',' << c.g / 255.0 << ',' << c.b / 255.0 << ';';
    std::string hls = RunCommand(
        "python3 -c \"import colorsys,sys\nfor t in sys.argv[1].strip(';').split(';'):\n"
        " h,l,s=colorsys.rgb_to_hls(*map(float,t.split(',')))\n print(h,s,l)\" '" + list.str() + "'");
    std::istringstream hlsLines(hls);
    for (TRGB c : colours) {
        double h0, s0, l0, h, s, l;
        ASSERT_TRUE(hlsLines >> h0 >> s0 >> l0);
        IERGBToHSL(c, h, s, l);
        EXPECT_NEAR(h, h0, 1e-9);
        EXPECT_NEAR(s, s0, 1e-9);
        EXPECT_NEAR(l, l0, 1e-9);
        // The way back goes through whole bytes, so each channel may be off by one.
        TRGB back = IEHSLToRGB(h, s, l);
        EXPECT_NEAR(back.r, c.r, 1);
        EXPECT_NEAR(back.g, c.g, 1);
        EXPECT_NEAR(back.b, c.b, 1);
    }

    // One row of the colours as a PPM for ImageMagick.
    auto ppm = [&](const std::string& name, auto channels) {
        // The header declares one row as wide as the colour list, so ImageMagick's pixel lines
        // come out in the order of the list and can be matched by index.
        std::string bytes = "P6\n" + std::to_string(colours.size()) + " 1\n255\n";
        for (TRGB c : colours) {
            auto [a, b, d] = channels(c);
            bytes += static_cast<char>(a);
            bytes += static_cast<char>(b);
            bytes += static_cast<char>(d);
        }
        WriteBytes(folder / name, bytes.data(), bytes.size());
        return (folder / name).string();
    };
    // Parses the numbers in "name(a,b,c)" of each line of ImageMagick's text form.
    auto parse = [](const std::string& text, const std::string& name) {
        std::vector<std::array<double, 3>> values;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            size_t at = line.find(name + "(");
            // Lines without the name, such as the heading of the text form, hold no pixel and are
            // passed over.
            if (at == std::string::npos) continue;
            std::array<double, 3> v{};
            std::sscanf(line.c_str() + at + name.size() + 1, "%lf,%lf,%lf", &v[0], &v[1], &v[2]);
            values.push_back(v);
        }
        return values;
    };

    // CIE L*a*b*: the bytes hold L* * 2.5 and a*, b* truncated.
    auto lab = parse(RunCommand("convert " + ppm("rgb.ppm", [](TRGB c) { return std::array<int, 3>{c.r, c.g, c.b}; }) +
                                " -colorspace Lab txt:-"),
                     "cielab");
    // Stops the test when the text was not parsed as planned, since the loop below indexes both
    // lists alike.
    ASSERT_EQ(lab.size(), colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
        uint8_t bytes[3];
        IERGB2CIELab(colours[i], bytes);
        EXPECT_NEAR(bytes[0] / 2.5, lab[i][0], 0.6) << i;
        // The a* and b* bytes are signed, so 0xFF means -1 and not 255. The reference is clamped
        // to what a signed byte can hold, and the tolerance covers the fraction lost by
        // truncation, which can come close to 1.
        EXPECT_NEAR(static_cast<int8_t>(bytes[1]), std::clamp(lab[i][1], -128.0, 127.0), 1.6) << i;
        EXPECT_NEAR(static_cast<int8_t>(bytes[2]), std::clamp(lab[i][2], -128.0, 127.0), 1.6) << i;
    }

    // YCbCr to RGB: the same bytes taken as Y, Cb, Cr.
    auto rgb = parse(RunCommand("convert " +
                                ppm("ycc.ppm", [](TRGB c) { return std::array<int, 3>{c.r, c.g, c.b}; }) +
                                " -set colorspace YCbCr -colorspace sRGB -depth 8 txt:-"),
                     "srgb");
    ASSERT_EQ(rgb.size(), colours.size());
    for (size_t i = 0; i < colours.size(); ++i) {
        TRGB out;
        // The colours serve only as sample bytes here: red is read as Y, green as Cb and blue as
        // Cr. ImageMagick is given the same bytes, relabelled as YCbCr before it converts them.
        IEYCbCr2RGB(out, colours[i].r, colours[i].g, colours[i].b);
        EXPECT_NEAR(out.r, rgb[i][0], 2) << i;
        EXPECT_NEAR(out.g, rgb[i][1], 2) << i;
        EXPECT_NEAR(out.b, rgb[i][2], 2) << i;
    }
}

TEST(Helpers, ToolkitBitmapHelpers) {
    TBitmap mono;
    mono.SetPixelFormat(TPixelFormat::pf1bit);
    mono.SetSize(11, 2);
    mono.ScanLine(0)[0] = 0b10100000;
    // Eleven pixels need a second byte, and its lower five bits lie past the width. Pixels 0, 2,
    // 8, 9 and 10 are set, so the checks below cover both sides of the byte boundary.
    mono.ScanLine(0)[1] = 0b11100000;
    TBitmap wide;
    TIEProgressRec progress;
    std::vector<int> reports;
    progress.OnProgress = [&](void*, int percent) { reports.push_back(percent); };
    IETBitmap1To24(mono, wide, progress);
    ASSERT_EQ(wide.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(wide.Width(), 11);
    const uint8_t* row = wide.ScanLine(0);
    EXPECT_EQ(row[0], 255);
    EXPECT_EQ(row[3], 0);
    EXPECT_EQ(row[6], 255);
    EXPECT_EQ(row[8 * 3], 255);
    EXPECT_EQ(row[10 * 3], 255);
    // Two rows over 2.5 give 40 and 80 percent, so the reports stop short of 100.
    EXPECT_EQ(reports, std::vector<int>({40, 80}));  // rows / (2 + 0.5)

    auto clone = IECloneTBitmap(wide);
    EXPECT_EQ(clone->Width(), 11);
    // 33 is the 11 pixels of three bytes each, so bytes past the pixels are not compared.
    EXPECT_EQ(std::memcmp(clone->ScanLine(1), wide.ScanLine(1), 33), 0);

    TBitmap gray;
    gray.SetPixelFormat(TPixelFormat::pf8bit);
    // A new 8-bit bitmap does not count as grey until its palette has been set, so the pixel
    // format alone does not decide.
    EXPECT_FALSE(IEIsGrayPalette(gray));
    IESetGrayPalette(gray);
    EXPECT_TRUE(IEIsGrayPalette(gray));

    uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
    IESwapRB(pixels, 2);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 6), std::vector<uint8_t>({3, 2, 1, 6, 5, 4}));
    IEInvertBuffer(pixels, 1);
    // The first byte is 3 after the swap above, and 255 - 3 is 252.
    EXPECT_EQ(pixels[0], 252);
}

TEST(Helpers, HashSetAndSort) {
    THash1 hash(1);
    EXPECT_TRUE(hash.Add(2));
    EXPECT_FALSE(hash.Add(2));
    EXPECT_TRUE(hash.Add(4));  // same bucket as 2
    EXPECT_TRUE(hash.Add(6));
    EXPECT_TRUE(hash.Add(3));
    EXPECT_FALSE(hash.Add(4));
    // The two refused duplicates are not counted, which leaves 2, 4, 6 and 3.
    EXPECT_EQ(hash.Count(), 4);

    std::vector<int> items = {5, 3, 9, 1, 1, 7, 0, 8, 2, 6, 4};
    // The sort never touches the data itself: it asks for swaps and comparisons by index, and a
    // negative, zero or positive result gives the order. The list holds 1 twice to cover equal
    // items.
    IEQuickSort(
        static_cast<int32_t>(items.size()), [&](int32_t i, int32_t j) { std::swap(items[i], items[j]); },
        [&](int32_t i, int32_t j) { return items[i] - items[j]; });
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
}

TEST(Helpers, FilesAndFolders) {
    auto folder = FixtureFolder("files");
    std::string deep = (folder / "a" / "b" / "c").string();
    IEForceDirectories(deep + "/");
    EXPECT_TRUE(IEDirectoryExists(deep));
    // An empty path is an error and throws, whereas the trailing slash above is accepted.
    EXPECT_THROW(IEForceDirectories(""), Exception);
    std::string name = (folder / "five.bin").string();
    WriteBytes(name, "12345", 5);
    EXPECT_EQ(IEGetFileSizeByName(name), 5);
    EXPECT_EQ(IEGetFileSizeByName(name + ".missing"), -1);
    // Sizes past 4 GB are whole (a sparse file takes no blocks).
    std::string large = (folder / "large.bin").string();
    WriteBytes(large, "", 0);
    // The size is 5368709127 bytes. Cut to 32 bits it would read as 1073741831, so the check below
    // catches a narrow size type. The 64-bit literal matters as well, because 5 << 30 does not fit
    // an int.
    std::filesystem::resize_file(large, (int64_t{5} << 30) + 7);
    EXPECT_EQ(IEGetFileSizeByName(large), (int64_t{5} << 30) + 7);
    std::filesystem::remove(large);
    EXPECT_EQ(IEFileOpenW(u"/nonexistent-mode-check", 0x50), -1);
    // Each char is widened to one UTF-16 unit, which gives the right name only while the path is
    // plain ASCII.
    int handle = IEFileOpenW(std::u16string(name.begin(), name.end()), 0x40);
    ASSERT_GE(handle, 0);
    // The handle is an ordinary file descriptor that the caller owns and has to close.
    close(handle);
}
