/*
 * Converts and packs small pieces of data for an imaging library: bit order, powers, colour
 * values, encoded text, paths, file descriptors and raw bitmap rows. The routines are free
 * functions that work on what the caller passes in, and larger ones build on smaller ones, as the
 * Lab conversions do on IEFastPower and the ASCII85 encoder on its group encoder. What they share
 * is global: the grey weights, two optional CMYK transforms consulted before the fixed formulas,
 * and lookup tables built at compile time or on first use. Encoders write to buffers the caller
 * has sized, or append to a vector or stream. THash1 is the one type that holds state between
 * calls and owns memory.
 */
#include "imaging/core/ie_helpers.h"

#include "imaging/core/ie_font_styles.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "imaging/core/ie_bitmap.h"
#include "platform/bitmap.h"
#include "platform/codepage.h"
#include "platform/global_memory.h"
#include "platform/mathutil.h"

int64_t IEDefaultMemoryThreshold = -1;
std::string IETempFolder;
// Red, green and blue weights in percent. They have to add up to 100, the divisor in IERGBToGray,
// for white to stay 255.
int32_t IEGrayWeights[3] = {21, 71, 8};
bool IEColorManagementEnabled = false;
// While these are null, IECMYKToRGB and IERGBToCMYK use their fixed formulas.
TIECMYKToRGBTransform IECMYKToRGBTransform = nullptr;
TIERGBToCMYKTransform IERGBToCMYKTransform = nullptr;

const char* IEPixelFormatName(TIEPixelFormat format) {
    static const char* const names[kIEPixelFormatCount] = {"ienull", "ie1g",  "ie8p",    "ie8g",     "ie16g",  "ie24RGB",
                                                           "ie32f",  "ieCMYK", "ieRGB48", "ieCIELab", "ie32RGB"};
    // The names are indexed by the enum's numeric value, so their order must follow it; a value
    // past the end reads as "ienull".
    return format < kIEPixelFormatCount ? names[format] : "ienull";
}

// ---------------------------------------------------------------- bits, bytes and powers

const uint8_t IEBitMask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

namespace {
constexpr std::array<uint8_t, 256> BuildReverseTable() {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        // Bit n moves to bit 7 - n, so 0x06 (bits 1 and 2) becomes 0x40 | 0x20 = 0x60.
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1 << bit)) r |= 0x80 >> bit;
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}
constexpr auto kReverse = BuildReverseTable();
}  // namespace

// The macros spell out all 256 entries because a plain array cannot be initialised from a
// std::array.
const uint8_t IEBitReverse[256] = {
#define R(i) kReverse[i]
#define R4(i) R(i), R(i + 1), R(i + 2), R(i + 3)
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
#define R64(i) R16(i), R16(i + 16), R16(i + 32), R16(i + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
#undef R
};

// Skips to the lowest set bit and counts the unbroken run of ones from there: 0x07E0 gives 6, and
// 0x0F0F gives 4 because the upper run is ignored. For 0 the first loop stops at bit 31, which is
// clear, and the result is 0.
int32_t IEBitMaskWidth(uint32_t mask) {
    int bit = 0;
    while (bit < 31 && !(mask & (1u << bit))) ++bit;
    int32_t count = 0;
    while (bit < 32 && (mask & (1u << bit))) {
        ++count;
        ++bit;
    }
    return count;
}

// A single set bit gives its own index (0x08 gives 3), while several give one past the highest
// (0x07E0 gives 11). Zero leaves early because __builtin_clz is undefined for it.
int32_t IEBitMaskTop(uint32_t mask) {
    if (mask == 0) return -1;
    int highest = 31 - __builtin_clz(mask);
    return (mask & (mask - 1)) == 0 ? highest : highest + 1;
}

void IEReverseBitsByte(uint8_t& value) { value = IEBitReverse[value]; }

// Reversing the byte order and then the bits inside each byte reverses all 32 bits: 0x00000001
// becomes 0x01000000, then 0x80000000.
void IEReverseBitsDWord(uint32_t& value) {
    uint32_t swapped = IESwapDWord(value);
    value = uint32_t{IEBitReverse[swapped & 0xFF]} | uint32_t{IEBitReverse[(swapped >> 8) & 0xFF]} << 8 |
            uint32_t{IEBitReverse[(swapped >> 16) & 0xFF]} << 16 | uint32_t{IEBitReverse[swapped >> 24]} << 24;
}

// The shift is done in int, and the cast drops the bits pushed above bit 15.
uint16_t IESwapWord(uint16_t value) { return static_cast<uint16_t>(value << 8 | value >> 8); }
uint32_t IESwapDWord(uint32_t value) { return __builtin_bswap32(value); }

// Square and multiply: square holds base to the power 1, 2, 4, 8 and so on, and each set bit of
// the exponent multiplies its power in. Exponent 13 (binary 1101) gives base^1 * base^4 * base^8.
// A negative exponent inverts the result at the end.
long double IEIntPower(long double base, int32_t exponent) {
    long double result = 1;
    // The magnitude as unsigned so that the most negative exponent works.
    uint32_t n = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    long double square = base;
    while (n) {
        if (n & 1) result *= square;
        square *= square;
        n >>= 1;
    }
    return exponent < 0 ? 1 / result : result;
}

// The order of the tests matters: an exponent of 0 gives 1 even for base 0, and whole exponents go
// to IEIntPower, which handles negative bases. The last line needs a positive base, since the
// logarithm of a negative one is NaN.
long double IEPower(long double base, long double exponent) {
    if (exponent == 0) return 1;
    if (base == 0 && exponent > 0) return 0;
    if (std::truncl(exponent) == exponent && std::fabs(exponent) <= 2147483647.0L)
        return IEIntPower(base, static_cast<int32_t>(exponent));
    return std::exp(exponent * std::log(base));
}

// Unlike IEPower, base 0 gives 0 for negative exponents too; only exponent 0 gives 1. The range
// test comes before the exponent is narrowed to 32 bits, and the commonest small powers skip the
// loop in IEIntPower.
long double IEFastPower(double base, double exponent) {
    if (std::trunc(exponent) == exponent && std::fabs(exponent) < 2147483647.0) {
        auto n = static_cast<int64_t>(exponent);
        if (n == 0) return 1;
        if (base == 0) return 0;
        switch (n) {
            case 1: return base;
            case 2: return static_cast<long double>(base) * base;
            case -1: return 1 / static_cast<long double>(base);
            case -2: return 1 / (static_cast<long double>(base) * base);
            default: return IEIntPower(base, static_cast<int32_t>(n));
        }
    }
    if (base == 0) return 0;
    return std::exp2l(exponent * std::log2l(base));
}

// Multiplies 2^(a mod 32) by itself count times: a = 3, count = 2 gives 8 * 8 = 64. A count of 0
// or less gives 1, and the modulo keeps the shift below the width of the type.
int32_t IEPow2Power(int32_t a, int32_t count) {
    uint32_t result = 1;
    uint32_t factor = 1u << (static_cast<uint32_t>(a) % 32);
    for (int32_t i = 0; i < count; ++i) result *= factor;  // wraps as 32-bit arithmetic does
    return static_cast<int32_t>(result);
}

bool IEHasMMX() {
#if defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

// ---------------------------------------------------------------- numbers and colours

int32_t IECeil(double x) {
    auto t = static_cast<int32_t>(Trunc(x));
    // Truncation already rounds negative numbers up, so only a positive remainder adds one: 1.2
    // gives 2, -1.5 gives -1.
    return x - t > 0 ? t + 1 : t;
}

// Each axis is ordered on its own, so afterwards x1 <= x2 and y1 <= y2 whichever two opposite
// corners came in.
void IEOrderCorners(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
    if (x2 < x1) IESwap(x1, x2);
    if (y2 < y1) IESwap(y1, y2);
}

// The integer division cuts the fraction: pure red is 255 * 21 / 100 = 53.
int32_t IERGBToGray(TRGB c) {
    return (c.r * IEGrayWeights[0] + c.g * IEGrayWeights[1] + c.b * IEGrayWeights[2]) / 100;
}

// Red goes in the low byte here, the reverse of IERGBToDWord, which has blue there. The two values
// are not interchangeable.
TColor IERGBToColor(TRGB c) { return c.r | c.g << 8 | c.b << 16; }

TRGB IEColorToRGB(TColor color) {
    TColor rgb = ColorToRGB(color);
    return IECreateRGB(static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16));
}

// IERGBToDWord leaves bits 24 to 31 clear, so alpha can simply be ORed in.
uint32_t IEColorToARGB(TColor color, uint8_t alpha) {
    TRGB c = IEColorToRGB(color);
    return uint32_t{alpha} << 24 | IERGBToDWord(c);
}

const int32_t* IECosineTable() {
    static const std::array<int32_t, 256> table = [] {
        std::array<int32_t, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[static_cast<size_t>(i)] = static_cast<int32_t>(RoundHalfEven(64 - std::cos(i * 3.141592653589793 / 255) * 64));
        return t;
    }();
    return table.data();
}

// All three results are fractions of 1, hue included: blue comes out as 4 / 6, about 0.667. Hue is
// measured from the strongest channel, with offset 0 for red, 2 for green and 4 for blue.
void IERGBToHSL(TRGB color, double& hue, double& saturation, double& lightness) {
    double r = color.r / 255.0, g = color.g / 255.0, b = color.b / 255.0;
    double high = std::max({r, g, b}), low = std::min({r, g, b});
    lightness = (high + low) / 2;
    // Greys have no hue, and leaving here also avoids dividing by a zero spread below.
    if (high == low) {
        saturation = 0;
        hue = 0;
        return;
    }
    double d = high - low;
    saturation = lightness < 0.5 ? d / (high + low) : d / (2 - high - low);
    if (high == r) hue = (g - b) / d;
    else if (high != g) hue = (r - g) / d + 4;
    else hue = (b - r) / d + 2;
    hue /= 6;
    // Only the red case can go negative, when blue exceeds green: (255, 0, 128) gives about
    // -0.084, which wraps to 0.916.
    if (hue < 0) hue += 1;
}

// One channel as a trapezoid over the hue circle: it rises from m1 to m2 in the first sixth, stays
// at m2 up to one half, falls back by two thirds and rests at m1. The wrap adds or removes a
// single turn, enough for the offsets of a third that IEHSLToRGB applies.
double IEHueToChannel(double h, double m2, double m1) {
    if (h < 0) h += 1;
    else if (h > 1) h -= 1;
    if (6 * h < 1) return m1 + (m2 - m1) * 6 * h;
    if (2 * h < 1) return m2;
    if (3 * h < 2) return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
    return m1;
}

TRGB IEHSLToRGB(double hue, double saturation, double lightness) {
    // Only one turn is corrected, so hue should lie between -1 and 2.
    if (hue < 0) hue += 1;
    else if (hue > 1) hue -= 1;
    saturation = std::clamp(saturation, 0.0, 1.0);
    lightness = std::clamp(lightness, 0.0, 1.0);
    double r, g, b;
    if (saturation == 0) {
        r = g = b = lightness;
    } else {
        // m2 is the strongest channel and m1 the weakest, placed so that their mean is the
        // lightness. Lightness 0.5 at full saturation gives m2 = 1 and m1 = 0.
        double m2 = lightness <= 0.5 ? lightness * (1 + saturation) : lightness + saturation - lightness * saturation;
        double m1 = 2 * lightness - m2;
        r = IEHueToChannel(hue + 1.0 / 3, m2, m1);
        g = IEHueToChannel(hue, m2, m1);
        b = IEHueToChannel(hue - 1.0 / 3, m2, m1);
    }
    auto channel = [](double v) { return IEClampByte(static_cast<int32_t>(RoundHalfEven(v * 255))); };
    return IECreateRGB(channel(r), channel(g), channel(b));
}

// Chroma is centred on 128, where all three channels equal y. The sums can leave the byte range,
// so they are clamped: y = 255 with cr = 255 gives 433 for red, stored as 255.
void IEYCbCr2RGB(TRGB& color, int32_t y, int32_t cb, int32_t cr) {
    color.r = IEClampByte(static_cast<int32_t>(Trunc(y + 1.402 * (cr - 128))));
    color.g = IEClampByte(static_cast<int32_t>(Trunc(y - 0.34414 * (cb - 128) - 0.71414 * (cr - 128))));
    color.b = IEClampByte(static_cast<int32_t>(Trunc(y + 1.772 * (cb - 128))));
}

TRGB IECMYKToRGB(const uint8_t cmyk[4]) {
    TRGB out;
    if (IECMYKToRGBTransform && IECMYKToRGBTransform(cmyk, out)) return out;
    // With 255 meaning no ink, each channel is the product of its own value and k: 255 with k =
    // 128 gives 128, and k = 0 gives black whatever the rest.
    int k = cmyk[3];
    return IECreateRGB(static_cast<uint8_t>(cmyk[0] * k / 255), static_cast<uint8_t>(cmyk[1] * k / 255),
                       static_cast<uint8_t>(cmyk[2] * k / 255));
}

uint32_t IERGBToCMYK(uint32_t color) {
    TRGB c = IEDWordToRGB(color);
    uint8_t managed[4];
    if (IERGBToCMYKTransform && IERGBToCMYKTransform(c, managed))
        return IECreateCMYK(managed[0], managed[1], managed[2], managed[3]);
    // k takes the brightest channel and the others are scaled up against it, which IECMYKToRGB
    // undoes by multiplying. (200, 100, 0) gives k = 200 and 255, 127, 0; going back yields 200,
    // 99, 0, as both divisions truncate.
    int k = std::max({c.r, c.g, c.b});
    // Black would divide by zero. With k = 1 the three colour values are still 0.
    if (k == 0) k = 1;
    return IECreateCMYK(static_cast<uint8_t>(c.r * 255 / k), static_cast<uint8_t>(c.g * 255 / k),
                        static_cast<uint8_t>(c.b * 255 / k), static_cast<uint8_t>(k));
}

namespace {

// L*, a* and b* of an sRGB colour (D65), as IERGB2CIELab computes them.
void SRGBToLab(TRGB color, double& lightness, double& a, double& b) {
    // Undoes the sRGB transfer curve, since the matrix below applies to linear light only.
    auto linear = [](uint8_t c) {
        double v = c / 255.0;
        return v <= 0.03928 ? v / 12.92 : static_cast<double>(IEFastPower((v + 0.055) / 1.055, 2.4));
    };
    double r = linear(color.r), g = linear(color.g), bl = linear(color.b);
    // Dividing by the white point brings x, y and z close to 1 for white, so that a and b come out
    // near 0 for neutral colours. The y row already sums to 1.
    double x = (0.412453 * r + 0.35758 * g + 0.180423 * bl) / 0.95047;
    double y = 0.212671 * r + 0.71516 * g + 0.072169 * bl;
    double z = (0.019334 * r + 0.119193 * g + 0.950227 * bl) / 1.088883;
    // The cube root is too steep near zero, so small values take a straight line instead; its
    // constant is 16 / 116.
    auto f = [](double t) {
        return t > 0.008856 ? static_cast<double>(IEFastPower(t, 1.0 / 3)) : 7.787 * t + 0.13793103448275862;
    };
    lightness = y > 0.008856 ? 116 * f(y) - 16 : 903.3 * y;
    a = (f(x) - f(y)) * 500;
    b = (f(y) - f(z)) * 200;
}

}  // namespace

void IERGB2CIELab(TRGB color, uint8_t lab[3]) {
    double lightness = 0, a = 0, b = 0;
    SRGBToLab(color, lightness, a, b);
    // Lightness is scaled by 2.5 here but by 2.55 in IERGB2TIFFLab: 40 is stored as 100 here and
    // as 102 there. IECIELab2RGB reads the second scale.
    lab[0] = static_cast<uint8_t>(Trunc(lightness * 2.5));
    lab[1] = static_cast<uint8_t>(Trunc(a));
    lab[2] = static_cast<uint8_t>(Trunc(b));
}

void IERGB2TIFFLab(TRGB color, uint8_t lab[3]) {
    double lightness = 0, a = 0, b = 0;
    SRGBToLab(color, lightness, a, b);
    lab[0] = static_cast<uint8_t>(std::clamp(std::lround(lightness * 2.55), 0L, 255L));
    // Clamping before the narrowing makes an extreme value stick at -128 or 127 instead of
    // wrapping to the opposite sign.
    lab[1] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(a), -128L, 127L)));
    lab[2] = static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(b), -128L, 127L)));
}

TRGB IECIELab2RGB(const uint8_t lab[3]) {
    // The factor is 100 / 255, which turns the stored byte back into a lightness of 0 to 100.
    double fy = (lab[0] * 0.39215686275 + 16) / 116;
    // The cast to a signed byte is essential: 0xF6 means -10, not 246. The divisors 500 and 200
    // undo the factors in SRGBToLab.
    double fx = fy + static_cast<int8_t>(lab[1]) / 500.0;
    double fz = fy - static_cast<int8_t>(lab[2]) / 200.0;
    // Inverse of f in SRGBToLab. It tests the cube, so the switch between curve and line falls at
    // the same 0.008856.
    auto t = [](double f) {
        double cube = f * f * f;
        return cube > 0.008856 ? cube : (f - 0.13793103448) / 7.787;
    };
    double x = t(fx) * 0.95047, y = t(fy), z = t(fz) * 1.08883;
    double r = 3.2406 * x - 1.5372 * y - 0.4986 * z;
    double g = -0.9689 * x + 1.8758 * y + 0.0415 * z;
    double b = 0.0557 * x - 0.204 * y + 1.057 * z;
    auto channel = [](double v) {
        // Colours outside the RGB range can make v negative; those take the linear branch, so the
        // power never gets a negative base. The clamp on the next line keeps the narrowing in
        // range before IEClampByte.
        v = v <= 0.0031308 ? 12.92 * v : 1.055 * static_cast<double>(IEFastPower(v, 0.41666666667)) - 0.055;
        return IEClampByte(static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(v * 255), -1, 256)));
    };
    return IECreateRGB(channel(r), channel(g), channel(b));
}

bool IECompareGUID(const uint8_t a[16], const uint8_t b[16]) { return std::memcmp(a, b, 16) == 0; }

// A null font gives the empty set. Weight is a scale, with 700 the usual value for bold, so
// heavier faces count as bold too.
TFontStyles IEFontStylesFromLogFont(const TLogFont* font) {
    TFontStyles styles;
    if (!font) return styles;
    if (font->lfWeight >= 700) styles.Include(TFontStyle::Bold);
    if (font->lfItalic) styles.Include(TFontStyle::Italic);
    if (font->lfUnderline) styles.Include(TFontStyle::Underline);
    if (font->lfStrikeOut) styles.Include(TFontStyle::StrikeOut);
    return styles;
}

// ---------------------------------------------------------------- memory

void* IEGlobalAllocZero(size_t size) { return GlobalAllocZero(size); }

// The pointer is taken by reference so that the caller's own variable is cleared and cannot go on
// naming the released block.
void IEGlobalFreeAndNil(void*& block) {
    GlobalFreeBlock(block);
    block = nullptr;
}

// ---------------------------------------------------------------- text encoders and formatting

int32_t IEASCII85EncodeGroup(const uint8_t*& source, int32_t count, char*& destination) {
    uint32_t value = 0;
    // Packs the bytes big-endian, with zeros for those missing from a short last group.
    for (int i = 0; i < 4; ++i) value = value << 8 | (i < count ? source[i] : 0);
    source += count;
    // Only a full group of zeros may shrink to 'z'. A short one is written out, because its
    // character count tells the decoder how many bytes it holds.
    if (count == 4 && value == 0) {
        *destination++ = 'z';
        return 1;
    }
    static const uint32_t divisors[5] = {52200625, 614125, 7225, 85, 1};
    // The digits are base 85, highest first, offset to start at '!'. A group of count bytes yields
    // count + 1 characters: the four bytes "Man " become "9jqo^", and a single byte becomes two
    // characters.
    for (int i = 0; i <= count; ++i) *destination++ = static_cast<char>(value / divisors[i] % 85 + 33);
    return count + 1;
}

int32_t IEASCII85Encode(const uint8_t*& source, int32_t count, char*& destination, int32_t& runningTotal) {
    int32_t result = 0, line = 0;
    for (int32_t remaining = count; remaining > 0; remaining -= 4) {
        int32_t written = IEASCII85EncodeGroup(source, std::min(4, remaining), destination);
        result += written;
        // runningTotal grows by the encoded characters only, whereas the return value also counts
        // line breaks and the closing "~>" CR LF.
        runningTotal += written;
        line += written;
        // The length is tested after a whole group, so a group is never split. Sixty bytes without
        // a 'z' fill exactly 75 characters; lines containing 'z' can run to 79.
        if (line >= 75) {
            *destination++ = '\r';
            *destination++ = '\n';
            result += 2;
            line = 0;
        }
    }
    for (char c : {'~', '>', '\r', '\n'}) *destination++ = c;
    return result + 4;
}

// A repeat is stored as 257 - run and the byte, a literal as its length - 1 and the bytes, and 128
// ends the data. "AAAB" becomes 254, 'A', 0, 'B', 128. The end mark is included in the returned
// length, so empty input gives 1.
int32_t IERunLengthEncode(const uint8_t* source, int32_t length, uint8_t* destination) {
    uint8_t* out = destination;
    int32_t j = 0;
    while (j < length) {
        int32_t run = 1;
        while (run < 128 && j + run < length && source[j + run] == source[j]) ++run;
        if (run >= 2) {
            *out++ = static_cast<uint8_t>(257 - run);
            *out++ = source[j];
            j += run;
            continue;
        }
        // A literal takes bytes up to where a run of three begins: a pair
        // inside it costs nothing as literal bytes, and splitting it off
        // would make the coding longer than length + length / 128 + 2.
        int32_t literal = 1;
        while (literal < 128 && j + literal < length) {
            const int32_t at = j + literal;
            if (at + 2 < length && source[at] == source[at + 1] && source[at] == source[at + 2]) break;
            ++literal;
        }
        *out++ = static_cast<uint8_t>(literal - 1);
        std::memcpy(out, source + j, static_cast<size_t>(literal));
        out += literal;
        j += literal;
    }
    *out++ = 128;
    return static_cast<int32_t>(out - destination);
}

// Literals are written lazily: bytes from literalStart to i are pending, and runs shorter than 4
// simply join them. The row 5 5 5 5 7 becomes 253, 5, 0, 7. No end mark is added, so a reader has
// to know the row length.
void IEPackBitsRow(const uint8_t* row, int32_t length, std::vector<uint8_t>& out) {
    int32_t literalStart = 0, i = 0;
    auto flush = [&](int32_t end) {
        // Splits pending bytes into pieces of at most 128: 300 bytes become 128, 128 and 44.
        while (literalStart < end) {
            const int32_t n = std::min(128, end - literalStart);
            out.push_back(static_cast<uint8_t>(n - 1));
            out.insert(out.end(), row + literalStart, row + literalStart + n);
            literalStart += n;
        }
    };
    while (i < length) {
        int32_t run = 1;
        while (i + run < length && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 4) {
            // Pending literals precede the run in the row, so they must go out first.
            flush(i);
            // The wrap to a byte gives the negative count PackBits uses: a run of 4 is stored as
            // 253, one of 128 as 129.
            out.push_back(static_cast<uint8_t>(1 - run));
            out.push_back(row[i]);
            i += run;
            literalStart = i;
        } else {
            i += run;
        }
    }
    flush(length);
}

// Short groups are padded with '=': 'M' alone gives "TQ==" and "Man" gives "TWFu". The byte after
// the last real one still enters the sextet before the padding, so the caller must pass it as
// zero.
void IEBase64EncodeTriplet(const uint8_t s[3], char d[4], int32_t count) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    d[0] = alphabet[s[0] >> 2];
    d[1] = alphabet[(s[0] & 3) << 4 | s[1] >> 4];
    d[2] = count < 2 ? '=' : alphabet[(s[1] & 15) << 2 | s[2] >> 6];
    d[3] = count < 3 ? '=' : alphabet[s[2] & 63];
}

void IEBase64EncodeStream(TStream& source, TStream& text, int32_t lineLength) {
    // Lines hold whole groups of four characters: 76 gives 19 groups, and anything below 4 still
    // gives one.
    int32_t groupsPerLine = std::max(1, lineLength / 4);
    int32_t groups = 0;
    std::string line;
    while (true) {
        // Cleared on each pass, so that a short last read leaves the zeros IEBase64EncodeTriplet
        // needs.
        uint8_t group[3] = {0, 0, 0};
        int32_t count = static_cast<int32_t>(source.Read(group, 3));
        if (count <= 0) break;
        char chars[4];
        IEBase64EncodeTriplet(group, chars, count);
        line.append(chars, 4);
        if (++groups == groupsPerLine) {
            line += '\n';
            text.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
            line.clear();
            groups = 0;
        }
        // A read of fewer than 3 bytes is taken as the end of the data, so the source has to fill
        // each request until it runs out.
        if (count < 3) break;
    }
    if (!line.empty()) {
        line += '\n';
        text.WriteBuffer(line.data(), static_cast<int64_t>(line.size()));
    }
}

// Text already long enough comes back unchanged; it is never cut.
std::string IEPadLeft(const std::string& text, size_t length, char pad) {
    return text.size() >= length ? text : std::string(length - text.size(), pad) + text;
}

std::string IEFloatToStrDot(double value) {
    // Shortest text of up to 15 significant digits, always with '.' (this
    // routine never consults the locale).
    // Exponents appear only outside 1E-5 .. 1E15, so 10 is "10", not "1E+01".
    char buffer[64];
    // Tries more digits until the text reads back as the same value, so 0.1 stops at one digit. A
    // value that needs more than 15 keeps the 15-digit text.
    for (int digits = 1; digits <= 15; ++digits) {
        int precision = digits;
        if (value != 0 && std::isfinite(value)) {
            const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
            // %G switches to exponent form once the exponent reaches the precision. For 1200 the
            // exponent is 3, so the precision is raised to 4 and the text is "1200" rather than
            // "1.2E+03".
            if (exponent >= 0 && exponent < 15) precision = std::max(digits, exponent + 1);
        }
        std::snprintf(buffer, sizeof buffer, "%.*G", precision, value);
        // strtod expects the same decimal separator snprintf wrote, so this check has to come
        // before the comma is replaced.
        if (std::strtod(buffer, nullptr) == value) break;
    }
    std::string text = buffer;
    std::replace(text.begin(), text.end(), ',', '.');
    return text;
}

int32_t IEGetUrlScheme(const std::string& text) {
    std::string lower = AnsiLowerCase(text);
    // rfind with position 0 matches only at the start of the text, so an address further inside
    // does not count.
    if (lower.rfind("http://", 0) == 0) return 1;
    if (lower.rfind("https://", 0) == 0) return 2;
    if (lower.rfind("ftp://", 0) == 0) return 3;
    return 0;
}

// ---------------------------------------------------------------- files

bool IEDirectoryExists(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a folder counts as one.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates missing parents first by calling itself: "out/pages/" loses its separator, recurses on
// "out/", makes "out" and then "out/pages".
void IEForceDirectories(const std::string& path) {
    if (path.empty()) throw Exception("Cannot Create Directory");
    std::string dir = path;
    if (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    // Besides existing folders, a path of at most two characters, such as "/", ends the recursion
    // here without a mkdir.
    if (dir.size() <= 2 || IEDirectoryExists(dir)) return;
    size_t cut = dir.find_last_of("/\\");
    if (cut == std::string::npos) {
        mkdir(dir.c_str(), 0777);
        return;
    }
    std::string parent = dir.substr(0, cut + 1);
    // The two are equal when a separator still ends the path; recursing then would never finish.
    if (parent != dir) {
        IEForceDirectories(parent);
        mkdir(dir.c_str(), 0777);  // a failure shows as the missing folder, as before
    }
}

int64_t IEGetFileSizeByName(const std::string& fileName) {
    struct stat info {};
    // Folders and devices give -1 as well, since only regular files are measured.
    if (stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
    return info.st_size;
}

int IEFileCreateW(const std::u16string& fileName) {
    // An existing file is emptied at once. 0644 is further limited by the process umask, and
    // O_CLOEXEC keeps the descriptor out of programs started with exec. The caller has to close
    // it.
    return open(WideToUtf8(fileName).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int IEFileOpenW(const std::u16string& fileName, uint32_t mode) {
    uint32_t access = mode & 3, sharing = (mode >> 4) & 15;
    // Rejecting access 3 here also keeps the index into flags in range. Mode 0x12 splits into
    // access 2 and sharing 1 and opens read-write.
    if (access > 2 || sharing > 4) return -1;
    static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    // Sharing modes have no counterpart in POSIX files and are not enforced.
    return open(WideToUtf8(fileName).c_str(), flags[access] | O_CLOEXEC);
}

// ---------------------------------------------------------------- hash set

THash1::THash1(int32_t bits)
    : values_(size_t{1} << bits), states_(size_t{1} << bits), data_(size_t{1} << bits), bucketCount_(1u << bits) {}

THash1::~THash1() {
    for (size_t i = 0; i < states_.size(); ++i) {
        // Only a bucket in state 2 holds a pointer; in state 1 the same slot is a plain value and
        // must not be followed.
        if (states_[i] != 2) continue;
        for (Item* item = reinterpret_cast<Item*>(values_[i]); item;) {
            Item* next = item->next;
            delete item;
            item = next;
        }
    }
}

// A bucket moves from empty to a single value to a chain and never back. With 16 buckets, 5 and 21
// share bucket 5: the first sits in the bucket itself, the second turns it into a chain. A
// duplicate returns false with newItem null, but index is still set.
bool THash1::AddValue(uint32_t value, uint32_t& index, Item*& newItem) {
    index = HashIndex(value);
    newItem = nullptr;
    switch (states_[index]) {
        case 0:
            values_[index] = value;
            states_[index] = 1;
            break;
        case 1: {
            if (values_[index] == value) return false;
            auto* second = new Item{value, nullptr, 0};
            // The value already in the bucket becomes the head of the chain and takes the bucket's
            // data with it, since values_ now has to hold the pointer.
            auto* first = new Item{static_cast<uint32_t>(values_[index]), second, data_[index]};
            values_[index] = reinterpret_cast<uintptr_t>(first);
            states_[index] = 2;
            newItem = second;
            break;
        }
        default: {
            Item* item = reinterpret_cast<Item*>(values_[index]);
            // The whole chain is searched before anything is added, and the walk ends on the last
            // item, where the new one is linked.
            while (true) {
                if (item->value == value) return false;
                if (!item->next) break;
                item = item->next;
            }
            item->next = new Item{value, nullptr, 0};
            newItem = item->next;
            break;
        }
    }
    ++count_;
    return true;
}

bool THash1::Add(uint32_t value) {
    uint32_t index;
    Item* item;
    return AddValue(value, index, item);
}

// ---------------------------------------------------------------- bit rows and toolkit bitmaps

void IECopyBits(uint8_t* destination, const uint8_t* source, int32_t destBit, int32_t sourceLength, int32_t count,
                int32_t sourceBit) {
    if (count < 1 || destBit < 0 || sourceBit < 0) return;
    // Whole bytes are skipped first, leaving both bit offsets at 0 to 7. sourceLength shrinks by
    // the same amount, so it still marks the end of the source.
    source += sourceBit / 8;
    destination += destBit / 8;
    sourceLength -= sourceBit / 8;
    sourceBit %= 8;
    destBit %= 8;
    int32_t outBytes = (count + destBit + 7) / 8;
    // The spare bytes leave room for the bits the shifts below carry across byte borders.
    size_t size = static_cast<size_t>((count + sourceBit + 7) / 8 + 8);
    std::vector<uint8_t> buffer(size, 0);
    // Bits past sourceLength read as zero. The source is copied out before the destination is
    // written, so the two ranges may overlap.
    if (sourceLength > 0) std::memcpy(buffer.data(), source, std::min<size_t>(size, static_cast<size_t>(sourceLength)));
    if (count % 8 == 0 && destBit == 0 && sourceBit == 0) {
        std::memcpy(destination, buffer.data(), static_cast<size_t>(outBytes));
        return;
    }
    // The run is first moved to start at bit 0 of the buffer, then pushed right to the
    // destination's offset, each byte handing its low bits to the next.
    if (sourceBit) {
        for (size_t i = 0; i + 1 < size; ++i)
            buffer[i] = static_cast<uint8_t>(buffer[i] << sourceBit | buffer[i + 1] >> (8 - sourceBit));
        buffer[size - 1] = static_cast<uint8_t>(buffer[size - 1] << sourceBit);
    }
    if (destBit) {
        uint8_t carry = 0;
        for (size_t i = 0; i < size; ++i) {
            uint8_t byte = buffer[i];
            buffer[i] = static_cast<uint8_t>(carry | byte >> destBit);
            carry = static_cast<uint8_t>(byte << (8 - destBit));
        }
    }
    // The destination's own bits before the run and after it stay.
    uint8_t headMask = static_cast<uint8_t>(0xFF00 >> destBit);
    // With destBit 3 the mask is 0xE0, which keeps the top three bits of the first destination
    // byte; with 0 it keeps none.
    buffer[0] = static_cast<uint8_t>((destination[0] & headMask) | (buffer[0] & ~headMask));
    // Number of bits used in the last byte: destBit 3 and count 7 give 2, so 0x3F keeps the lower
    // six. If first and last byte are the same, the head merged above survives, because only the
    // kept tail bits are replaced.
    int32_t tailBits = (count + destBit) % 8;
    if (tailBits) {
        uint8_t keepMask = static_cast<uint8_t>(0xFF >> tailBits);
        uint8_t& last = buffer[static_cast<size_t>(outBytes - 1)];
        last = static_cast<uint8_t>((destination[outBytes - 1] & keepMask) | (last & ~keepMask));
    }
    std::memcpy(destination, buffer.data(), static_cast<size_t>(outBytes));
}

void IESetGrayPalette(TBitmap& bitmap) {
    TPaletteEntry ramp[256];
    for (int i = 0; i < 256; ++i) ramp[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    bitmap.SetPaletteEntries(0, 256, ramp);
}

bool IEIsGrayPalette(const TBitmap& bitmap) {
    TPaletteEntry entries[256];
    int n = bitmap.GetPaletteEntries(0, 256, entries);
    // Only the entries returned are compared, each against its own index, so a bitmap that returns
    // none counts as grey.
    for (int i = 0; i < n; ++i)
        if (entries[i].peRed != i || entries[i].peGreen != i || entries[i].peBlue != i) return false;
    return true;
}

void IECopyTBitmapPalette(const TBitmap& source, TIEBitmap& destination) {
    // Unless both bitmaps are 8-bit palette images, the call does nothing.
    if (source.PixelFormat() != TPixelFormat::pf8bit || destination.GetPixelFormat() != ie8p) return;
    TPaletteEntry entries[256];
    int n = source.GetPaletteEntries(0, 256, entries);
    for (int i = 0; i < n; ++i)
        destination.SetPaletteColor(i, IECreateRGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
}

namespace {
// Entry (v, j): white when bit 7 - j of v is set.
struct BitExpandTable {
    // Eight finished 24-bit pixels for each byte value, so a whole source byte expands with one
    // 24-byte copy. This relies on TRGB being three bytes without padding.
    TRGB entries[256][8];
    BitExpandTable() {
        for (int v = 0; v < 256; ++v)
            for (int j = 0; j < 8; ++j) entries[v][j] = (v & (0x80 >> j)) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
    }
};
const BitExpandTable& BitExpand() {
    static const BitExpandTable table;
    return table;
}
}  // namespace

void IETBitmap1To24(const TBitmap& source, TBitmap& destination, TIEProgressRec& progress) {
    // The format is switched while the bitmap is 1 by 1, so the switch has only one pixel to deal
    // with; the real size follows.
    destination.SetSize(1, 1);
    destination.SetPixelFormat(TPixelFormat::pf24bit);
    destination.SetSize(source.Width(), source.Height());
    int32_t width = source.Width(), height = source.Height();
    // The added half avoids a division by zero for height 0. It also keeps the last report under
    // 100: with 100 rows it is 99.
    progress.PercentPerUnit = 100 / (height + 0.5);
    const auto& table = BitExpand();
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* in = source.ScanLine(row);
        uint8_t* out = destination.ScanLine(row);
        for (int32_t i = 0; i < width / 8; ++i, out += 24) std::memcpy(out, table.entries[in[i]], 24);
        // The leftover pixels come from the top bits of one more byte: width 20 copies two full
        // bytes' worth, then 4 pixels or 12 bytes.
        if (width % 8) std::memcpy(out, table.entries[in[width / 8]], static_cast<size_t>(width % 8) * 3);
        progress.Report(static_cast<int>(Trunc((row + 1) * progress.PercentPerUnit)));
    }
}

void IECopyTBitmap(const TBitmap& source, TBitmap& destination) {
    if (source.Empty()) {
        destination.SetSize(1, 1);
        destination.SetPixelFormat(source.PixelFormat());
        return;
    }
    // A destination that already matches keeps its storage, and only the pixels and palette are
    // overwritten.
    if (destination.Width() != source.Width() || destination.Height() != source.Height() ||
        destination.PixelFormat() != source.PixelFormat()) {
        destination.SetSize(1, 1);
        destination.SetPixelFormat(source.PixelFormat());
        destination.SetSize(source.Width(), source.Height());
    }
    // Both bitmaps keep their rows bottom-up in one block: the lower of the
    // two end rows' addresses is the block's start.
    size_t bytes = static_cast<size_t>(source.RowBytes()) * static_cast<size_t>(source.Height());
    const uint8_t* from = std::min(source.ScanLine(0), source.ScanLine(source.Height() - 1));
    uint8_t* to = std::min(destination.ScanLine(0), destination.ScanLine(destination.Height() - 1));
    std::memcpy(to, from, bytes);
    TPaletteEntry entries[256];
    int n = source.GetPaletteEntries(0, 256, entries);
    if (n) destination.SetPaletteEntries(0, n, entries);
}

// The caller owns the returned bitmap.
std::unique_ptr<TBitmap> IECloneTBitmap(const TBitmap& source) {
    auto copy = std::make_unique<TBitmap>();
    IECopyTBitmap(source, *copy);
    return copy;
}

// count is in pixels. The buffers must not be the same: the first write would overwrite the byte
// the third one reads. IESwapRB does the exchange in place.
void IECopySwapRB(uint8_t* destination, const uint8_t* source, int32_t count) {
    for (int32_t i = 0; i < count; ++i, destination += 3, source += 3) {
        destination[0] = source[2];
        destination[1] = source[1];
        destination[2] = source[0];
    }
}

void IESwapRB(uint8_t* buffer, int32_t count) {
    for (int32_t i = 0; i < count; ++i, buffer += 3) std::swap(buffer[0], buffer[2]);
}

// count is in pixels of three 16-bit samples, not in bytes.
void IESwapRB48(uint16_t* buffer, int32_t count) {
    for (int32_t i = 0; i < count; ++i, buffer += 3) std::swap(buffer[0], buffer[2]);
}

void IEInvertBuffer(uint8_t* buffer, int32_t length) {
    for (int32_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(~buffer[i]);
}

// Flips the raw row bytes, so in a palette image the indexes are inverted rather than the colours.
// A second call restores the bitmap.
void IEInvertBitmapBits(TBitmap& bitmap) {
    for (int32_t row = 0; row < bitmap.Height(); ++row) IEInvertBuffer(bitmap.ScanLine(row), bitmap.RowBytes());
}
