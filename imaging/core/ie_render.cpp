// Rendering of a TIEBitmap into a 24-bit bitmap: zoom by index tables or a
// resampled temporary, display settings, transparency, alpha and blend modes.
#include "imaging/core/ie_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_resample.h"
#include "platform/mathutil.h"

namespace {

// One below the int32_t maximum. Used as right and bottom edge and, negated, as left and top edge
// when no clip is given, so the min and max that build the span leave it as it is.
constexpr int32_t kNoClip = 2147483646;

// The source's access mode is read only for the length of a call.
class TReadOnly {
public:
    // The old mode is saved in the initializer list, before the body overwrites it. The bitmap is
    // held by reference and must outlive this object.
    explicit TReadOnly(TIEBitmap& bitmap) : bitmap_(bitmap), mode_(bitmap.AccessMode) {
        bitmap.AccessMode = TIEFileBuffer::kRead;
    }
    // Runs on early returns and on exceptions too, so no exit of the guarded methods needs to
    // restore the mode itself.
    ~TReadOnly() { bitmap_.AccessMode = mode_; }
    // A copy would write the saved mode back a second time, at whatever moment the copy died.
    TReadOnly(const TReadOnly&) = delete;
    TReadOnly& operator=(const TReadOnly&) = delete;

private:
    TIEBitmap& bitmap_;
    uint8_t mode_;
};

// Maps 0 to factor 1, which changes nothing. Positive values grow linearly, so 10 gives 2.
// Negative ones shrink by a square root, so -25 gives 1 - 5/10 = 0.5 and -100 gives 0, where all
// values collapse to the middle.
double ContrastFactor(int32_t contrast) {
    return contrast < 0 ? 1 - std::sqrt(static_cast<double>(-contrast)) / 10 : contrast / 10.0 + 1;
}

// Stretches the window black..white to 0..255. Equal limits mean that no window is set and the
// value passes through, which also avoids a division by zero. With black 50 and white 200, a value
// of 125 gives 75 / 150 * 255 = 127.5, cut to 127, and a value of 10 is first raised to 50 and
// gives 0.
uint8_t Gray8(int32_t v, double black, double white) {
    const double range = white - black;
    if (range == 0) return static_cast<uint8_t>(v);
    const int32_t lo = static_cast<int32_t>(Trunc(black)), hi = static_cast<int32_t>(Trunc(white));
    v = std::min(std::max(v, lo), hi);
    return static_cast<uint8_t>(Trunc((v - lo) / range * 255));
}

// As Gray8, but the limits are in 16-bit units, and without a window the high byte is taken, so
// 32768 becomes 128.
uint8_t Gray16(int32_t v, double black, double white) {
    const double range = white - black;
    if (range == 0) return static_cast<uint8_t>(v >> 8);
    const int32_t lo = static_cast<int32_t>(Trunc(black)), hi = static_cast<int32_t>(Trunc(white));
    v = std::min(std::max(v, lo), hi);
    return static_cast<uint8_t>(Trunc((v - lo) / range * 255));
}

// The limits are not cut to whole numbers here, since a float window may be as narrow as 0.2..0.8.
// Without a window the value is scaled by 255, so 0.5 becomes 127 and 1.0 becomes 255.
uint8_t GrayFloat(float v, double black, double white) {
    const double range = white - black;
    if (range == 0) return static_cast<uint8_t>(static_cast<int64_t>(Trunc(v * 255.0)) & 255);
    const double value = std::min(std::max(static_cast<double>(v), black), white);
    return static_cast<uint8_t>(Trunc((value - black) / range * 255));
}

// Works on 0..1 fractions. The source steers the result between the square of the destination (s =
// 0) and its square root (s = 255), and near the middle it leaves it almost unchanged. With d =
// 64, s = 0 gives 16 and s = 255 gives 127.
uint8_t SoftLight(int32_t s, int32_t d) {
    const double c = s / 255.0, e = d / 255.0;
    const double r = c >= 0.5 ? std::sqrt(e) * (2 * c - 1) + 2 * e * (1 - c) : e * e * (1 - 2 * c) + 2 * c * e;
    return static_cast<uint8_t>(Trunc(r * 255));
}

// Combines one channel of the drawn colour s with the colour d already there, both 0..255. Modes
// that divide test for a zero divisor first or exclude it by their branch, and those whose result
// can leave the byte range limit it before the cast, which would otherwise wrap. An unlisted mode
// keeps d.
uint8_t BlendChannel(int32_t s, int32_t d, uint8_t mode) {
    auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::min(std::max(v, 0), 255)); };
    switch (mode) {
        case 0: return static_cast<uint8_t>(s);
        case 1: return static_cast<uint8_t>(std::min(d + s, 255));
        case 2: return static_cast<uint8_t>(std::abs(d - s));
        // A source of 0 counts as 1, so the division is defined and black leaves d unchanged.
        case 3: return static_cast<uint8_t>(d / std::max(s, 1));
        // The shift divides by 256, not 255, so 255 with 255 gives 254.
        case 4: return static_cast<uint8_t>((s * d) >> 8);
        case 5: return static_cast<uint8_t>(d | s);
        case 6: return static_cast<uint8_t>(d & s);
        case 7: return static_cast<uint8_t>(d ^ s);
        case 8: return static_cast<uint8_t>(std::max(d, s));
        case 9: return static_cast<uint8_t>(std::min(d, s));
        case 10: return static_cast<uint8_t>((d + s) >> 1);
        case 11: return static_cast<uint8_t>(255 - (((255 - d) * (255 - s)) >> 8));
        case 12: return static_cast<uint8_t>(255 - std::abs(255 - s - d));
        case 13: return static_cast<uint8_t>(d + s - (s * d) / 128);
        // The destination picks the half: dark values are multiplied, light ones are multiplied as
        // complements, and the shift by 7 instead of 8 doubles both. With s = 200, d = 64 gives
        // 12800 >> 7 = 100, and d = 192 gives 255 - (3465 >> 7) = 228. Mode 15 is the same with
        // the choice made by s.
        case 14: return d < 128 ? static_cast<uint8_t>((s * d) >> 7) : static_cast<uint8_t>(255 - (((255 - d) * (255 - s)) >> 7));
        case 15: return s < 128 ? static_cast<uint8_t>((s * d) >> 7) : static_cast<uint8_t>(255 - (((255 - d) * (255 - s)) >> 7));
        case 16: return SoftLight(s, d);
        case 17: {
            // m is the product of both values, and k is the distance from it to the complement
            // product of mode 11. The destination then weights the way between them: s = d = 128
            // gives m = 64, k = 128 and a result of 64 + 64 = 128.
            const int32_t m = (s * d) >> 8;
            const int32_t k = 255 - (((255 - d) * (255 - s)) >> 8) - m;
            return static_cast<uint8_t>(m + ((d * k) >> 8));
        }
        // A source of 255 would make the divisor zero and is answered directly. With s = 128 and d
        // = 64 the quotient is 16384 / 127 = 129. Mode 20 swaps the roles of s and d.
        case 18: return s == 255 ? 255 : static_cast<uint8_t>(std::min(d * 256 / (255 - s), 255));
        // With s = 128 and d = 200 this is 255 - 14080 / 128 = 145. With d = 0 the quotient is 510
        // and the difference negative, hence the clamp. Mode 21 swaps the roles.
        case 19: return s == 0 ? 0 : clamp(255 - ((255 - d) << 8) / s);
        case 20: return d == 255 ? 255 : static_cast<uint8_t>(std::min(s * 256 / (255 - d), 255));
        case 21: return d == 0 ? 0 : clamp(255 - ((255 - s) << 8) / d);
        case 22:
            if (s + d < 256) return s == 255 ? 255 : static_cast<uint8_t>(std::min(d * 128 / (255 - s), 255));
            // The sum is at least 256 here while s is at most 255, so d is at least 1 and can be
            // divided by.
            return clamp(255 - ((255 - s) << 7) / d);
        case 23:
            if (s + d < 256) return d == 255 ? 255 : static_cast<uint8_t>(std::min(s * 128 / (255 - d), 255));
            // By the same reasoning as in mode 22, s is at least 1 here.
            return clamp(255 - ((255 - d) << 7) / s);
        case 24: return s == 255 ? 255 : static_cast<uint8_t>(std::min(d * d / (255 - s), 255));
        case 25: return d == 255 ? 255 : static_cast<uint8_t>(std::min(s * s / (255 - d), 255));
        case 26: return s == 0 ? 0 : clamp(255 - (255 - d) * (255 - d) / s);
        case 27: return d == 0 ? 0 : clamp(255 - (255 - s) * (255 - s) / d);
        case 28: return clamp(d + s - 256);
        case 29: {
            const int32_t* table = IECosineTable();
            return static_cast<uint8_t>(std::min(table[s] + table[d], 255));
        }
        // A source of 128 leaves d as it is. Darker sources lower it and lighter ones raise it by
        // twice their distance from 128, so both ends need the clamp.
        case 30: return clamp(d + 2 * s - 256);
        default: return static_cast<uint8_t>(d);
    }
}

// Where a render draws: the destination's rows and the span of the call.
struct TSpan {
    // Both ends are inclusive and in destination coordinates, so the width is LastX - FirstX + 1.
    // RunRenderer expects a span that is not empty and lies inside the destination.
    int32_t FirstX, LastX, FirstY, LastY;
};

// Everything one direct-path render needs, gathered once.
struct TRenderJob {
    TIEBitmap* Source;
    TIEBitmap* Destination;
    // Indexed by absolute destination row, unlike the two tables below, which start at the span.
    // The pointers are borrowed from the table set in use and must stay valid for the whole call.
    uint8_t* const* Rows;
    const int32_t* XTable;  // indexed by destination column - FirstX
    const int32_t* YTable;  // indexed by destination row - FirstY
    TSpan Span;
    // Set when the source bytes can be copied unchanged. Both index tables are null then, and the
    // offsets below give the source position instead.
    bool Straight;
    int32_t SrcX, SrcY, DstX, DstY;
    // True when the result mixes with what the destination already holds, through a general
    // opacity below 255 or through an alpha channel in use.
    bool AlphaVariant;
    bool AlphaInUse;
    // General opacity, 0 for invisible to 255 for opaque. RenderToTIEBitmap clamps it before it
    // gets here.
    int32_t Transparency;
    // A wish of the caller; RunRenderer still decides whether copying a row is allowed.
    bool ReuseRows;
    uint8_t BlendMode;
};

// The pixel value of a source row at column x, before blending.
class TPixelReader {
public:
    // Takes the display settings and the palette once per render, so that Read needs no call into
    // the bitmap for each pixel. Settings changed on the bitmap afterwards are not noticed.
    explicit TPixelReader(TIEBitmap& source)
        : format_(source.GetPixelFormat()), black_(source.BlackValue), white_(source.WhiteValue) {
        adjust_ = source.ChannelOffsetsEnabled || source.Contrast != 0;
        factor_ = ContrastFactor(source.Contrast);
        // The factor as 16.16 fixed point for Adjust8: a contrast of 10 gives 2.0, stored as
        // 131072.
        fixedFactor_ = static_cast<int64_t>(Trunc(factor_ * 65536));
        // Disabled offsets become 0, so the adjusting methods can add them without testing the
        // flag.
        for (int i = 0; i < 3; ++i) offsets_[i] = source.ChannelOffsetsEnabled ? source.ChannelOffsets[i] : 0;
        if (format_ == ie8p) {
            palette_.resize(static_cast<size_t>(source.GetPaletteLen()));
            for (int32_t i = 0; i < source.GetPaletteLen(); ++i) source.GetPaletteColor(i, palette_[static_cast<size_t>(i)]);
        }
    }
    // A paletted source without palette entries has no colours to show, so RunRenderer leaves the
    // destination untouched for it.
    bool CanDraw() const {
        if (format_ == ie8p) return !palette_.empty();
        return format_ != ienull;
    }
    // Formats whose renderer adjusts and blends.
    bool Blends() const { return format_ == ie24RGB || format_ == ie32RGB || format_ == ieRGB48; }
    // A blend mode alone also selects the adjusted reading. That changes no colour, since a factor
    // of 1 and offsets of 0 map each value to itself.
    bool NeedsAdjust(uint8_t blendMode) const { return adjust_ || blendMode != 0; }

    // Returns the colour at source column x of a raw row. The column is not checked, so it must
    // come from a table whose entries lie inside the source. The adjusted flag matters for the 24,
    // 32 and 48 bit formats; the others ignore it.
    TRGB Read(const uint8_t* row, int32_t x, bool adjusted) const {
        switch (format_) {
            case ie24RGB:
            case ie32RGB: {
                const uint8_t* p = row + static_cast<size_t>(x) * (format_ == ie24RGB ? 3 : 4);
                TRGB c{p[0], p[1], p[2]};
                if (adjusted) {
                    c.r = Adjust8(c.r, offsets_[0]);
                    c.g = Adjust8(c.g, offsets_[1]);
                    c.b = Adjust8(c.b, offsets_[2]);
                }
                return c;
            }
            // The leftmost pixel is the highest bit of a byte: x = 10 reads byte 1 with the mask
            // 0x80 >> 2 = 0x20.
            case ie1g: return (row[x >> 3] & (0x80 >> (x & 7))) ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
            case ie8g: {
                const uint8_t g = Gray8(row[x], black_, white_);
                return TRGB{g, g, g};
            }
            case ie8p: {
                const size_t index = row[x];
                // The palette may hold fewer than 256 entries, so an index beyond it gives a
                // default colour instead of a read past the end.
                return index < palette_.size() ? palette_[index] : TRGB{};
            }
            case ie16g: {
                uint16_t w;
                // Copied bytewise because a row pointer need not be aligned for a 16-bit read.
                std::memcpy(&w, row + 2 * static_cast<size_t>(x), 2);
                const uint8_t g = Gray16(w, black_, white_);
                return TRGB{g, g, g};
            }
            case ie32f: {
                float f;
                std::memcpy(&f, row + 4 * static_cast<size_t>(x), 4);
                const uint8_t g = GrayFloat(f, black_, white_);
                return TRGB{g, g, g};
            }
            case ieCMYK: return IECMYKToRGB(row + 4 * static_cast<size_t>(x));
            case ieCIELab: return IECIELab2RGB(row + 3 * static_cast<size_t>(x));
            case ieRGB48: {
                uint16_t w[3];
                std::memcpy(w, row + 6 * static_cast<size_t>(x), 6);
                // The third word of the pixel goes into the first field of TRGB and the first word
                // into the last. The adjusted return below keeps this order, and each word takes
                // the offset of its own index.
                if (!adjusted) return TRGB{static_cast<uint8_t>(w[2] >> 8), static_cast<uint8_t>(w[1] >> 8), static_cast<uint8_t>(w[0] >> 8)};
                return TRGB{Adjust16(w[2], offsets_[2]), Adjust16(w[1], offsets_[1]), Adjust16(w[0], offsets_[0])};
            }
            default: return TRGB{};
        }
    }

private:
    // Scales around the middle value 128, so contrast spreads or narrows values on both sides of
    // it. With a factor of 2 and no offset, 100 becomes -28 * 2 + 128 = 72. The sum is 64 bits
    // wide because a large factor could overflow 32, and the clamp comes before the cast to a
    // byte.
    uint8_t Adjust8(int32_t c, int32_t offset) const {
        const int64_t v = fixedFactor_ * (c + offset - 128) / 65536 + 128;
        return static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(v, 0), 255));
    }
    // Scales around 32768 in 16-bit precision and takes the high byte last: with a factor of 2,
    // 40000 becomes 7232 * 2 + 32768 = 47232, which gives 184. The shift keeps the sign, so the
    // clamp still catches values below 0.
    uint8_t Adjust16(int32_t w, int32_t offset) const {
        const int64_t v = static_cast<int64_t>(Trunc((w + offset - 32768) * factor_ + 32768)) >> 8;
        return static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(v, 0), 255));
    }

    TIEPixelFormat format_;
    double black_, white_;
    bool adjust_;
    double factor_;
    int64_t fixedFactor_;
    int32_t offsets_[3];
    // Filled for ie8p sources and empty for the other formats.
    std::vector<TRGB> palette_;
};

// Draws the span row by row in one of three ways: a plain copy when Straight is set, a short loop
// for unadjusted 24-bit sources, or the general reader with blending and opacity. The tables must
// already hold source positions inside the bitmap, since nothing is checked here.
void RunRenderer(const TRenderJob& job) {
    TIEBitmap& source = *job.Source;
    TPixelReader reader(source);
    if (!reader.CanDraw()) return;
    const TSpan& span = job.Span;
    const int32_t spanBytes = (span.LastX - span.FirstX + 1) * 3;
    if (job.Straight) {
        for (int32_t y = span.FirstY; y <= span.LastY; ++y) {
            // Without tables the source position is the destination position moved by a fixed
            // distance: with DstY = 10 and SrcY = 4, row 12 shows source row 6.
            const uint8_t* in = source.GetScanline(y + job.SrcY - job.DstY) + 3 * static_cast<size_t>(span.FirstX + job.SrcX - job.DstX);
            std::memcpy(job.Rows[y] + 3 * static_cast<size_t>(span.FirstX), in, static_cast<size_t>(spanBytes));
        }
        return;
    }
    const bool blends = reader.Blends();
    // Adjustment and blend mode are tied to the formats that blend. For the others the mode is
    // replaced by 0 below, so they are drawn as plain colours whatever the caller asked for.
    const bool adjusted = blends && reader.NeedsAdjust(job.BlendMode);
    const uint8_t mode = blends ? job.BlendMode : 0;
    // A row that shows the same source row as the one above is a copy of it,
    // as long as what is drawn does not depend on what was there before.
    const TIEPixelFormat format = source.GetPixelFormat();
    const bool reuse = job.ReuseRows && !job.AlphaVariant && mode == 0 &&
                       (format == ie24RGB || format == ie32RGB || format == ie1g);
    TIEBitmap* alpha = job.AlphaInUse ? source.GetAlphaChannel() : nullptr;
    std::vector<uint8_t> alphaRow;
    const uint8_t* alphaPointer = nullptr;
    for (int32_t y = span.FirstY; y <= span.LastY; ++y) {
        const int32_t sy = job.YTable[y - span.FirstY];
        uint8_t* out = job.Rows[y];
        // The test for the first row keeps the table index from going below 0 and makes sure that
        // the row above was drawn by this call. At double size with equal steps, about every
        // second row is made this way.
        if (reuse && y > span.FirstY && sy == job.YTable[y - 1 - span.FirstY]) {
            std::memcpy(out + 3 * static_cast<size_t>(span.FirstX), job.Rows[y - 1] + 3 * static_cast<size_t>(span.FirstX),
                        static_cast<size_t>(spanBytes));
            continue;
        }
        if (alpha) {
            // The source row may be a file mapping that the next read replaces.
            const uint8_t* a = alpha->GetScanline(sy);
            if (alpha->GetLocation() == ieFile) alphaRow.assign(a, a + alpha->GetRowLen());
            alphaPointer = alpha->GetLocation() == ieFile ? alphaRow.data() : a;
        }
        const uint8_t* in = source.GetScanline(sy);
        if (format == ie24RGB && !adjusted && mode == 0) {
            // The common case of the view, without the general reader.
            const int32_t* xTable = job.XTable - span.FirstX;
            if (!job.AlphaVariant) {
                for (int32_t x = span.FirstX; x <= span.LastX; ++x)
                    std::memcpy(out + 3 * static_cast<size_t>(x), in + 3 * static_cast<size_t>(xTable[x]), 3);
                continue;
            }
            const uint8_t* alphaBytes = alpha ? alphaPointer : nullptr;
            for (int32_t x = span.FirstX; x <= span.LastX; ++x) {
                const int32_t sx = xTable[x];
                // The stricter of general opacity and pixel alpha wins; they are not multiplied. A
                // general 200 over a pixel alpha of 120 gives 120.
                int32_t a = alphaBytes ? std::min<int32_t>(job.Transparency, alphaBytes[sx]) : job.Transparency;
                // Values up to 127 stay, 128 becomes 129 and 255 becomes 256, the weight at which
                // the shift by 8 below yields the source exactly.
                a += a >> 7;
                const uint8_t* p = in + 3 * static_cast<size_t>(sx);
                uint8_t* d = out + 3 * static_cast<size_t>(x);
                if (a == 256) {
                    std::memcpy(d, p, 3);
                    continue;
                }
                // Moves the old value towards the new one: from 100 to 200 with a = 129 the step
                // is 12900 >> 8 = 50, giving 150.
                d[0] = static_cast<uint8_t>(d[0] + (((p[0] - d[0]) * a) >> 8));
                d[1] = static_cast<uint8_t>(d[1] + (((p[1] - d[1]) * a) >> 8));
                d[2] = static_cast<uint8_t>(d[2] + (((p[2] - d[2]) * a) >> 8));
            }
            continue;
        }
        for (int32_t x = span.FirstX; x <= span.LastX; ++x) {
            const int32_t sx = job.XTable[x - span.FirstX];
            TRGB s = reader.Read(in, sx, adjusted);
            uint8_t* d = out + 3 * static_cast<size_t>(x);
            // Blending comes before opacity, so a partly transparent pixel mixes the blended
            // colour, not the raw source colour, with the old one.
            if (mode != 0) {
                TRGB blended{d[0], d[1], d[2]};
                IEBlendPixel(s, blended, mode);
                s = blended;
            }
            if (!job.AlphaVariant) {
                d[0] = s.b;
                d[1] = s.g;
                d[2] = s.r;
                continue;
            }
            int32_t a = std::min(job.Transparency, alpha ? int32_t{alphaPointer[sx]} : job.Transparency);
            // Opacity 0..255 as 0..256, so that an opaque pixel lands as it
            // is; floor((s - d) * a / 256) by an arithmetic shift.
            a += a >> 7;
            d[0] = static_cast<uint8_t>(d[0] + (((s.b - d[0]) * a) >> 8));
            d[1] = static_cast<uint8_t>(d[1] + (((s.g - d[1]) * a) >> 8));
            d[2] = static_cast<uint8_t>(d[2] + (((s.r - d[2]) * a) >> 8));
        }
    }
}

// Copies the source's rectangle (and alpha when asked) into a new bitmap.
std::unique_ptr<TIEBitmap> CropOf(TIEBitmap& source, int32_t x, int32_t y, int32_t w, int32_t h, bool withAlpha) {
    auto crop = std::make_unique<TIEBitmap>(w, h, source.GetPixelFormat());
    // An index means nothing without its palette, and Resampled may convert the crop to ie24RGB
    // later.
    for (int32_t i = 0; i < source.GetPaletteLen(); ++i) crop->SetPaletteColor(i, source.GetPaletteColor(i));
    source.CopyRectTo(*crop, x, y, 0, 0, w, h);
    if (withAlpha) {
        TIEBitmap* alpha = source.GetAlphaChannel();
        alpha->CopyRectTo(*crop->GetAlphaChannel(), x, y, 0, 0, w, h);
        // The flag is taken over from the whole channel, not worked out for the rectangle. An
        // opaque part of a partly transparent source therefore still goes through the alpha path.
        crop->GetAlphaChannel()->SetFullOpacity(alpha->FullOpacity());
    }
    // Gray values are read against these limits, so they travel with the pixels. Contrast and
    // channel offsets are left out; RenderToTIEBitmap sets them on the resampled bitmap.
    crop->BlackValue = source.BlackValue;
    crop->WhiteValue = source.WhiteValue;
    return crop;
}

// The source rectangle resampled to w x h: ie1g sources through the 1-bit
// resampler (ie1g for the projections), others into ie24RGB.
std::unique_ptr<TIEBitmap> Resampled(TIEBitmap& crop, int32_t w, int32_t h, TResampleFilter filter, bool withAlpha) {
    std::unique_ptr<TIEBitmap> out;
    if (crop.GetPixelFormat() == ie1g) {
        out = std::make_unique<TIEBitmap>(w, h, filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB);
        IEResample1Bit(crop, *out, filter);
    } else {
        // The conversion happens in place and changes the argument, so pass a crop and not the
        // caller's own bitmap.
        if (crop.GetPixelFormat() != ie24RGB) crop.ConvertToPixelFormat(ie24RGB);
        out = std::make_unique<TIEBitmap>(w, h, ie24RGB);
        IEResampleFiltered(crop, *out, filter, nullptr, TIEProgressEvent());
    }
    if (withAlpha) {
        // Alpha is resampled on its own with the same filter, so its edges follow those of the
        // colours.
        IEResampleGray8(*crop.GetAlphaChannel(), *out->GetAlphaChannel(), filter);
        out->GetAlphaChannel()->SetFullOpacity(crop.GetAlphaChannel()->FullOpacity());
    }
    return out;
}

}  // namespace

// Modes fall into three groups: 0 to 30 work on each channel alone, 31 to 33 take over one
// channel, and 34 to 37 exchange hue, saturation or lightness between the two colours. Modes above
// 37 leave the destination as it is.
void IEBlendPixel(TRGB source, TRGB& destination, uint8_t mode) {
    if (mode > 37) return;
    if (mode >= 31) {
        switch (mode) {
            case 31: destination.r = source.r; return;
            case 32: destination.g = source.g; return;
            case 33: destination.b = source.b; return;
            default: break;
        }
        // Reached by modes 34 to 37. The s prefix marks the drawn colour and the d prefix the
        // colour already there.
        double sh, ss, sl, dh, ds, dl;
        IERGBToHSL(source, sh, ss, sl);
        IERGBToHSL(destination, dh, ds, dl);
        switch (mode) {
            case 34: destination = IEHSLToRGB(sh, ds, dl); return;
            case 35: destination = IEHSLToRGB(dh, ss, dl); return;
            case 36: destination = IEHSLToRGB(sh, ss, dl); return;
            // Mode 37 is the sole one left here: hue and lightness of the source with the
            // saturation of the destination.
            default: destination = IEHSLToRGB(sh, ds, sl); return;
        }
    }
    destination.r = BlendChannel(source.r, destination.r, mode);
    destination.g = BlendChannel(source.g, destination.g, mode);
    destination.b = BlendChannel(source.b, destination.b, mode);
}

// Cuts the rectangles to the destination, then takes one of two ways. With a filter and a change
// of size, a resampled temporary is made and drawn by a second call without filter. Otherwise row
// pointers and index tables are prepared and RunRenderer draws. A destination that is not ie24RGB,
// an empty source or a bitmap drawn onto itself ends the call with nothing drawn.
void TIEBitmap::RenderToTIEBitmap(TIEBitmap& destination, TIERenderTables* tables, const TRect* clip, int32_t dstX,
                                  int32_t dstY, int32_t dstW, int32_t dstH, int32_t srcX, int32_t srcY, int32_t srcW,
                                  int32_t srcH, bool useAlpha, bool reuseRows, int32_t transparency,
                                  TResampleFilter filter, bool freeTables, uint8_t blendMode) {
    TReadOnly readOnly(*this);
    if (destination.GetPixelFormat() != ie24RGB || IsEmpty() || &destination == this) return;
    const int32_t destWidth = destination.GetWidth(), destHeight = destination.GetHeight();
    if (dstW == 0 || dstH == 0 || srcW == 0 || srcH == 0 || dstY > destHeight - 1 || dstX > destWidth - 1) return;
    // Nothing of a rectangle wholly left of or above the destination shows;
    // rectangles may lie anywhere, so their far edges are summed in 64 bits.
    if (int64_t{dstX} + dstW <= 0 || int64_t{dstY} + dstH <= 0) return;
    // Taken before any cutting, because the zoom is that of the full rectangles. The tables
    // further down use the same two ratios.
    const double ry = static_cast<double>(srcH) / dstH, rx = static_cast<double>(srcW) / dstW;
    // Cut what lies outside the destination, moving the source edges in proportion.
    if (dstY < 0) {
        // With dstY = -10, dstH = 100 and srcH = 50 the ratio is 0.5, so 10 destination rows and 5
        // source rows drop out, leaving 90 rows fed by 45.
        const int32_t k = -dstY, cut = static_cast<int32_t>(Trunc(k * ry));
        dstH -= k;
        srcY += cut;
        srcH -= cut;
        dstY = 0;
    }
    if (dstX < 0) {
        const int32_t k = -dstX, cut = static_cast<int32_t>(Trunc(k * rx));
        dstW -= k;
        srcX += cut;
        srcW -= cut;
        dstX = 0;
    }
    if (int64_t{dstY} + dstH > destHeight) {
        // The far edge can exceed 32 bits when a rectangle is very large, so the excess is
        // computed in 64.
        const int64_t k = int64_t{dstY} + dstH - destHeight;
        srcH -= static_cast<int32_t>(Trunc(static_cast<double>(k) * ry));
        dstH = destHeight - dstY;
    }
    if (int64_t{dstX} + dstW > destWidth) {
        const int64_t k = int64_t{dstX} + dstW - destWidth;
        srcW -= static_cast<int32_t>(Trunc(static_cast<double>(k) * rx));
        dstW = destWidth - dstX;
    }
    dstX = IEClamp(dstX, 0, destWidth - 1);
    dstY = IEClamp(dstY, 0, destHeight - 1);
    dstW = IEClamp(dstW, 0, destWidth);
    dstH = IEClamp(dstH, 0, destHeight);
    srcX = IEClamp(srcX, 0, GetWidth() - 1);
    srcY = IEClamp(srcY, 0, GetHeight() - 1);
    srcW = IEClamp(srcW, 0, GetWidth());
    srcH = IEClamp(srcH, 0, GetHeight());
    // Negative sizes have been clamped to 0 above and end here.
    if (dstW == 0 || dstH == 0 || srcW == 0 || srcH == 0) return;

    const bool sourceAlpha = useAlpha && GetHasAlphaChannel();
    try {
        // Filters apply to 1-bit and 24-bit sources whose size changes. Other formats, and draws
        // at equal size, go on to the index tables, which pick one source pixel for each
        // destination pixel.
        if (filter != rfNone && (srcW != dstW || srcH != dstH) &&
            (GetPixelFormat() == ie1g || GetPixelFormat() == ie24RGB)) {
            std::unique_ptr<TIEBitmap> zoomed;
            // A 1-bit source that does not grow in width is averaged straight from the bitmap,
            // without a crop. This way carries no alpha and is not used for the projection
            // filters, so those cases take the other branch.
            if (GetPixelFormat() == ie1g && srcW >= dstW && filter != rfProjectBW && filter != rfProjectWB &&
                !sourceAlpha) {
                zoomed = std::make_unique<TIEBitmap>(dstW, dstH, ie24RGB);
                IEStretchAverage(*this, srcX, srcY, srcX + srcW - 1, srcY + srcH - 1, *zoomed);
            } else {
                std::unique_ptr<TIEBitmap> crop = CropOf(*this, srcX, srcY, srcW, srcH, sourceAlpha);
                zoomed = Resampled(*crop, dstW, dstH, filter, sourceAlpha);
            }
            // The display settings are put on the result instead of being applied before
            // resampling, so the second call applies them once, while drawing.
            for (int i = 0; i < 4; ++i) zoomed->ChannelOffsets[i] = ChannelOffsets[i];
            zoomed->ChannelOffsetsEnabled = ChannelOffsetsEnabled;
            zoomed->Contrast = Contrast;
            TIERenderTables local;
            // Just the row pointers are passed on, since they describe the destination. The
            // caller's column and row tables refer to this source and would point to wrong places
            // in the temporary.
            if (tables) local.Rows = tables->Rows;
            // The temporary already has the target size, so it is drawn one to one from its
            // origin. Passing rfNone keeps this call from resampling again.
            zoomed->RenderToTIEBitmap(destination, &local, clip, dstX, dstY, dstW, dstH, 0, 0, dstW, dstH, useAlpha,
                                      reuseRows, transparency, rfNone, true, blendMode);
            return;
        }

        // Every table is the caller's when given and fit for this geometry,
        // else built here.
        TIERenderTables local;
        TIERenderTables& use = tables ? *tables : local;
        const bool fileDestination = destination.GetLocation() == ieFile;
        // Record which tables this call made, so that the clean-up at the end leaves those the
        // caller brought along.
        bool builtRows = false, builtX = false, builtY = false;
        // A row table with as many entries as the destination has rows is used as it is, so the
        // caller must clear it when the destination changes its memory. For a file destination the
        // rows are mapped afresh on each call.
        if (fileDestination || use.Rows.size() != static_cast<size_t>(destHeight)) {
            use.Rows.resize(static_cast<size_t>(destHeight));
            for (int32_t y = 0; y < destHeight; ++y)
                use.Rows[static_cast<size_t>(y)] = fileDestination ? destination.MapRow(y) : destination.GetScanline(y);
            builtRows = true;
        }
        // Its destructor releases the mapped rows on each way out from here on, early returns and
        // exceptions included.
        struct TFinish {
            TIEBitmap& destination;
            bool file;
            ~TFinish() {
                if (file) destination.UnmapAllRows();
            }
        } finish{destination, fileDestination};

        TSpan span;
        // The clip's right and bottom edges count as inside: Left 10 and Right 19 let ten columns
        // through.
        const int32_t clipLeft = clip ? clip->Left : -kNoClip, clipTop = clip ? clip->Top : -kNoClip;
        const int32_t clipRight = clip ? clip->Right : kNoClip, clipBottom = clip ? clip->Bottom : kNoClip;
        span.FirstX = IEClamp(std::max(dstX, clipLeft), 0, destWidth - 1);
        span.LastX = IEClamp(std::min({dstX + dstW - 1, destWidth - 1, clipRight}), 0, destWidth - 1);
        span.FirstY = IEClamp(std::max(dstY, clipTop), 0, destHeight - 1);
        span.LastY = IEClamp(std::min({dstY + dstH - 1, destHeight - 1, clipBottom}), 0, destHeight - 1);
        if (span.LastX < span.FirstX || span.LastY < span.FirstY) return;

        // Steps in units of 1/16384, where 16384 means one source pixel per destination pixel and
        // 8192 a doubling. Here they serve to detect an unscaled draw; the tables are computed
        // from rx and ry.
        const int32_t yStep = static_cast<int32_t>(Trunc(static_cast<double>(srcH) / dstH * 16384));
        const int32_t xStep = static_cast<int32_t>(Trunc(static_cast<double>(srcW) / dstW * 16384));
        // A channel marked fully opaque has no effect on the picture and is skipped, which keeps
        // the faster ways open.
        const bool alphaInUse = sourceAlpha && !GetAlphaChannel()->FullOpacity();
        // Whole rows may be copied if no byte would change: no scaling, a 24-bit source, full
        // opacity, no display adjustment and no blend mode.
        const bool straight = xStep == 16384 && yStep == 16384 && GetPixelFormat() == ie24RGB && transparency >= 255 &&
                              !alphaInUse && !ChannelOffsetsEnabled && Contrast == 0 && blendMode == 0;

        // Kept tables are indexed from the span's first column and row
        // counted from dstX and dstY; one too short for this span is rebuilt.
        std::vector<int32_t> xView, yView;
        if (!straight) {
            const size_t needX = static_cast<size_t>(span.LastX - dstX + 1), needY = static_cast<size_t>(span.LastY - dstY + 1);
            // The length is the sole test, so the caller must clear kept tables when zoom or
            // source position changes. The table starts at dstX even if the clip starts later:
            // with dstX = 0 and a span of 100..199 it needs 200 entries. With rx = 0.5 and srcX =
            // 10, entry 3 is 11. In a kept table, trailing columns that point beyond the source
            // are taken off the span.
            if (use.XTable.size() < needX) {
                use.XTable.resize(needX);
                for (int32_t x = dstX; x <= span.LastX; ++x)
                    use.XTable[static_cast<size_t>(x - dstX)] =
                        IEClamp(static_cast<int32_t>(Trunc((x - dstX) * rx + srcX)), 0, GetWidth() - 1);
                builtX = true;
            } else {
                while (span.LastX >= span.FirstX && use.XTable[static_cast<size_t>(span.LastX - dstX)] >= GetWidth()) --span.LastX;
            }
            if (use.YTable.size() < needY) {
                use.YTable.resize(needY);
                for (int32_t y = dstY; y <= span.LastY; ++y)
                    use.YTable[static_cast<size_t>(y - dstY)] =
                        IEClamp(static_cast<int32_t>(Trunc((y - dstY) * ry + srcY)), 0, GetHeight() - 1);
                builtY = true;
            } else {
                while (span.LastY >= span.FirstY && use.YTable[static_cast<size_t>(span.LastY - dstY)] >= GetHeight()) --span.LastY;
            }
            // Trimming against kept tables can leave nothing to draw.
            if (span.LastX < span.FirstX || span.LastY < span.FirstY) return;
        }

        TRenderJob job{};
        job.Source = this;
        job.Destination = &destination;
        job.Rows = use.Rows.data();
        // Moves the start from dstX to the first drawn column, because RunRenderer counts its
        // entries from the span: with dstX = 0 and FirstX = 100, its entry 0 is table entry 100.
        job.XTable = straight ? nullptr : use.XTable.data() + (span.FirstX - dstX);
        job.YTable = straight ? nullptr : use.YTable.data() + (span.FirstY - dstY);
        job.Span = span;
        job.Straight = straight;
        job.SrcX = srcX;
        job.SrcY = srcY;
        job.DstX = dstX;
        job.DstY = dstY;
        job.AlphaVariant = transparency < 255 || alphaInUse;
        job.AlphaInUse = alphaInUse;
        job.Transparency = std::clamp(transparency, 0, 255);
        job.ReuseRows = reuseRows;
        job.BlendMode = blendMode;
        RunRenderer(job);

        if (freeTables || fileDestination) {
            // Row pointers of a file destination are dropped even if the caller wants to keep
            // tables, because the mappings behind them end when this block is left.
            if (builtRows || fileDestination) use.Rows.clear();
            if (builtX) use.XTable.clear();
            if (builtY) use.YTable.clear();
        }
    } catch (const std::exception&) {
        // Drawing never fails its caller: what was drawn stays.
    }
    // Also reached after a caught exception, so rows of the source mapped while drawing are
    // released then too.
    UnmapAllRows();
}

// Draws through a temporary TIEBitmap around the destination, so the rules of RenderToTIEBitmap
// hold here as well, including that nothing is drawn unless the wrapper reports ie24RGB.
void TIEBitmap::RenderToTBitmap(TBitmap& destination, TIERenderTables* tables, const TRect* clip, int32_t dstX,
                                int32_t dstY, int32_t dstW, int32_t dstH, int32_t srcX, int32_t srcY, int32_t srcW,
                                int32_t srcH, bool useAlpha, bool reuseRows, int32_t transparency,
                                TResampleFilter filter, bool freeTables, uint8_t blendMode) {
    TIEBitmap wrapper;
    wrapper.EncapsulateTBitmap(&destination, false);
    RenderToTIEBitmap(wrapper, tables, clip, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, useAlpha, reuseRows,
                      transparency, filter, freeTables, blendMode);
}

// Rendering for a single draw: no clip and no kept tables, source alpha respected, and each row
// drawn anew instead of copied from the one above.
void TIEBitmap::DrawToTIEBitmap(TIEBitmap& destination, int32_t dstX, int32_t dstY, int32_t dstW, int32_t dstH,
                                int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH, int32_t transparency,
                                TResampleFilter filter, uint8_t blendMode) {
    RenderToTIEBitmap(destination, nullptr, nullptr, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, true, false,
                      transparency, filter, true, blendMode);
}

// The same fixed choices as DrawToTIEBitmap, for a TBitmap destination.
void TIEBitmap::DrawToTBitmap(TBitmap& destination, int32_t dstX, int32_t dstY, int32_t dstW, int32_t dstH, int32_t srcX,
                              int32_t srcY, int32_t srcW, int32_t srcH, int32_t transparency, TResampleFilter filter,
                              uint8_t blendMode) {
    RenderToTBitmap(destination, nullptr, nullptr, dstX, dstY, dstW, dstH, srcX, srcY, srcW, srcH, true, false,
                    transparency, filter, true, blendMode);
}

// Replaces pixels instead of mixing them: colours are copied as they are, and the opacity goes
// into the destination's alpha channel, limited by the alpha argument. Contrast, channel offsets
// and blend modes play no part. With a filter and a change of size, the source is resampled first
// and the method calls itself on the result.
void TIEBitmap::StretchRectTo(TIEBitmap& destination, int32_t dstX, int32_t dstY, int32_t dstW, int32_t dstH,
                              int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH, TResampleFilter filter,
                              int32_t alpha) {
    TReadOnly readOnly(*this);
    if (destination.GetPixelFormat() != ie24RGB || IsEmpty() || &destination == this) return;
    try {
        if (filter != rfNone && (srcW != dstW || srcH != dstH)) {
            if (dstW < 1 || dstH < 1 || srcW < 1 || srcH < 1) return;
            // The source rectangle must lie inside the source.
            srcX = IEClamp(srcX, 0, GetWidth() - 1);
            srcY = IEClamp(srcY, 0, GetHeight() - 1);
            // Cut to what remains right of srcX: with a width of 100, srcX = 90 and srcW = 30
            // leave 10 columns.
            srcW = std::min(srcW, GetWidth() - srcX);
            srcH = std::min(srcH, GetHeight() - srcY);
            std::unique_ptr<TIEBitmap> zoomed;
            // Averaging handles 1-bit sources without alpha that do not grow in width. Everything
            // else is cropped and resampled, which also turns other formats into ie24RGB.
            if (srcW < dstW || GetPixelFormat() != ie1g || GetHasAlphaChannel()) {
                std::unique_ptr<TIEBitmap> crop = CropOf(*this, srcX, srcY, srcW, srcH, GetHasAlphaChannel());
                zoomed = Resampled(*crop, dstW, dstH, filter, GetHasAlphaChannel());
            } else {
                zoomed = std::make_unique<TIEBitmap>(dstW, dstH, ie24RGB);
                IEStretchAverage(*this, srcX, srcY, srcX + srcW - 1, srcY + srcH - 1, *zoomed);
            }
            // Source and target sizes now agree and the filter is rfNone, so the inner call goes
            // straight to the copying part.
            zoomed->StretchRectTo(destination, dstX, dstY, dstW, dstH, 0, 0, dstW, dstH, rfNone, alpha);
            return;
        }
        if (dstW == 0 || dstH == 0 || srcW <= 0 || srcH <= 0) return;
        const int32_t yStep = static_cast<int32_t>(Trunc(static_cast<double>(srcH) / dstH * 16384));
        const int32_t xStep = static_cast<int32_t>(Trunc(static_cast<double>(srcW) / dstW * 16384));
        // The rectangles are not cut in proportion here. Columns left of the destination are
        // skipped, but the table below still counts from dstX: with dstX = -10, column 0 takes the
        // entry for offset 10.
        const int32_t firstX = std::max(dstX, 0), lastX = std::min(dstX + dstW - 1, destination.GetWidth() - 1);
        const int32_t firstY = std::max(dstY, 0), lastY = std::min(dstY + dstH - 1, destination.GetHeight() - 1);
        if (lastX < firstX || lastY < firstY) return;
        const bool alphaInUse = GetHasAlphaChannel() && !GetAlphaChannel()->FullOpacity();
        // Source columns and rows of the span; entries stay inside the source.
        std::vector<int32_t> xTable(static_cast<size_t>(lastX - firstX + 1)), yTable(static_cast<size_t>(lastY - firstY + 1));
        // Fixed-point positions: enlarging 50 columns to 100 gives a step of 8192, so offset 3 is
        // 24576 >> 14 = 1. The product is 64 bits wide, since a large offset times the step can
        // exceed 32.
        for (int32_t x = firstX; x <= lastX; ++x)
            xTable[static_cast<size_t>(x - firstX)] =
                IEClamp(srcX + static_cast<int32_t>((int64_t{x - dstX} * xStep) >> 14), 0, GetWidth() - 1);
        for (int32_t y = firstY; y <= lastY; ++y)
            yTable[static_cast<size_t>(y - firstY)] =
                IEClamp(srcY + static_cast<int32_t>((int64_t{y - dstY} * yStep) >> 14), 0, GetHeight() - 1);
        // Upper limit for the alpha written below: with 128, a source alpha of 200 becomes 128 and
        // one of 50 stays.
        const uint8_t cap = static_cast<uint8_t>(std::clamp(alpha, 0, 255));
        TIEBitmap* destinationAlpha = destination.GetAlphaChannel();
        if (alphaInUse) {
            TIEBitmap* sourceAlpha = GetAlphaChannel();
            std::vector<uint8_t> row;
            for (int32_t y = firstY; y <= lastY; ++y) {
                const uint8_t* in = sourceAlpha->GetScanline(yTable[static_cast<size_t>(y - firstY)]);
                // Kept as a copy, so the row stays usable if fetching another row replaces the
                // memory behind the pointer.
                row.assign(in, in + sourceAlpha->GetRowLen());
                uint8_t* out = destinationAlpha->GetScanline(y);
                for (int32_t x = firstX; x <= lastX; ++x)
                    out[x] = std::min(cap, row[static_cast<size_t>(xTable[static_cast<size_t>(x - firstX)])]);
            }
            destinationAlpha->UnmapAllRows();
            // With the flag still set, a later render of the destination would skip the channel
            // just written.
            destinationAlpha->SetFullOpacity(false);
        } else {
            // A source without effective alpha gets one uniform value over the drawn area; the
            // corners passed are inclusive.
            destinationAlpha->FillRect(firstX, firstY, lastX, lastY, cap);
        }
        const TIEPixelFormat format = GetPixelFormat();
        // The remaining formats have had their alpha written and carry no colour over on this
        // path. They get colour when a filter is given and the size changes, as Resampled converts
        // them first.
        if (format != ie1g && format != ie24RGB) return;
        std::vector<uint8_t> row;
        for (int32_t y = firstY; y <= lastY; ++y) {
            const uint8_t* in = GetScanline(yTable[static_cast<size_t>(y - firstY)]);
            row.assign(in, in + GetRowLen());
            uint8_t* out = destination.GetScanline(y);
            for (int32_t x = firstX; x <= lastX; ++x) {
                const int32_t sx = xTable[static_cast<size_t>(x - firstX)];
                uint8_t* d = out + 3 * static_cast<size_t>(x);
                if (format == ie1g) {
                    // A 1-bit pixel becomes white or black by setting all three bytes alike, so
                    // channel order does not matter.
                    std::memset(d, (row[static_cast<size_t>(sx >> 3)] & (0x80 >> (sx & 7))) ? 255 : 0, 3);
                } else {
                    std::memcpy(d, row.data() + 3 * static_cast<size_t>(sx), 3);
                }
            }
        }
        destination.UnmapAllRows();
    } catch (const std::exception&) {
        // Drawing never fails its caller.
    }
}

// ------------------------------------------------------------------ canvas helpers

void IEDraw3DFrame(TCanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, TColor topLeftColor,
                   TColor bottomRightColor) {
    // Sets the pen completely, so the frame does not depend on what the caller drew before. The
    // pen is not put back, and later drawing on this canvas inherits these settings.
    canvas.Pen.Mode = R2_COPYPEN;
    canvas.Pen.Style = PS_SOLID;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = static_cast<uint32_t>(topLeftColor);
    canvas.MoveTo(left, bottom);
    canvas.LineTo(left, top);
    canvas.LineTo(right, top);
    canvas.Pen.Color = static_cast<uint32_t>(bottomRightColor);
    // The second stroke starts in the same corner as the first and runs the other way round, so
    // the bottom left corner ends up in the second colour.
    canvas.MoveTo(left, bottom);
    canvas.LineTo(right, bottom);
    canvas.LineTo(right, top);
}

void IEDraw3DFrame(TIECanvas& canvas, int32_t left, int32_t top, int32_t right, int32_t bottom, TColor topLeftColor,
                   TColor bottomRightColor) {
    // The same two strokes for a TIECanvas, whose pen is set through methods. Here too the pen
    // keeps the new settings afterwards.
    canvas.Pen.SetMode(pmCopy);
    canvas.Pen.SetStyle(psSolid);
    canvas.Pen.SetWidth(1);
    canvas.Pen.SetColor(topLeftColor);
    canvas.MoveTo(left, bottom);
    canvas.LineTo(left, top);
    canvas.LineTo(right, top);
    canvas.Pen.SetColor(bottomRightColor);
    canvas.MoveTo(left, bottom);
    canvas.LineTo(right, bottom);
    canvas.LineTo(right, top);
}

void IEDrawTextBox(TCanvas& canvas, int32_t& x, int32_t& y, const std::string& text, const TCanvasFont& font,
                   const TCanvasBrush& brush, TBitmap& save, int32_t widthLimit, int32_t heightLimit,
                   TColor topLeftColor, TColor bottomRightColor) {
    // Font and brush come first because the box is sized from the text as measured in this font.
    canvas.Font = font;
    canvas.Brush = brush;
    // Twelve extra pixels: 6 of margin left of and above the box, and 3 between its edge and the
    // text on each side.
    const int32_t w = canvas.TextWidth(text) + 12, h = canvas.TextHeight(text) + 12;
    // The position is handed back through the references, so the caller knows where the box really
    // went. With a limit of 100 and a width of 40, a requested x of 90 becomes 59.
    x = std::min(std::max(x, 0), widthLimit - w - 1);
    y = std::min(std::max(y, 0), heightLimit - h - 1);
    save.SetPixelFormat(TPixelFormat::pf24bit);
    save.SetSize(w, h);
    TCanvas saveCanvas(save);
    // The background must be saved before anything is painted over it. The saved area includes the
    // 6 pixel margin, so copying it back to the returned x and y removes the box.
    saveCanvas.CopyRect(TRect{0, 0, w, h}, canvas.Bitmap(), TRect{x, y, x + w, y + h});
    canvas.FillRect(TRect{x + 6, y + 6, x + w, y + h});
    IEDraw3DFrame(canvas, x + 6, y + 6, x + w - 1, y + h - 1, topLeftColor, bottomRightColor);
    canvas.TextOut(x + 9, y + 9, text);
}

// Draws a half transparent hint without saving what lies beneath. Position is limited at the left
// and top, not at the right or bottom, and the corrected values go back through x and y.
void IEDrawHintBox(TCanvas& canvas, int32_t& x, int32_t& y, const std::string& text, const std::string& widthText) {
    TIECanvas ieCanvas(canvas);
    TCanvasFont& font = ieCanvas.GetFont();
    font.Name = "Arial";
    font.SetSize(9);
    font.Color = clBlack;
    ieCanvas.Brush.SetStyle(bsSolid);
    ieCanvas.Brush.SetColor(0x60FFFF);
    ieCanvas.Brush.SetTransparency(128);
    // The second text is measured but not drawn. A caller that passes its longest expected text
    // there keeps the box from changing width as the shown text changes.
    const int32_t w = std::max(ieCanvas.TextWidth(text), ieCanvas.TextWidth(widthText)) + 12;
    const int32_t h = ieCanvas.TextHeight(text) + 12;
    x = std::max(x, 0);
    y = std::max(y, 0);
    ieCanvas.FillRect(TRect{x + 6, y + 6, x + w, y + h});
    IEDraw3DFrame(ieCanvas, x + 6, y + 6, x + w - 1, y + h - 1, clWhite, 8421504);
    // The fill is done, so the brush is cleared; otherwise the text could paint its own background
    // over the translucent box.
    ieCanvas.Brush.SetStyle(bsClear);
    ieCanvas.TextOut(x + 9, y + 9, text);
}
