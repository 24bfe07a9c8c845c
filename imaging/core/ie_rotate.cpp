/*
 * Turns bitmaps by an angle in degrees, counter-clockwise when positive, or by a quarter turn into
 * a second bitmap. Three methods do the work: exact moves of whole pixels, three successive shears
 * for the angle left after quarter turns, and inverse mapping, which walks the target and looks up
 * the source pixel behind each position. Most entry functions check the pixel format and return
 * silently on one they do not handle. Pixels usually travel through a Raster: Load copies them
 * out, the turn builds another Raster, and Store reallocates the bitmap and copies them back. The
 * antialiased mapping reads the bitmap's rows directly and swaps in a finished bitmap.
 */
#include "imaging/core/ie_rotate.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "platform/mathutil.h"

namespace {

// A top-down copy of a bitmap's pixels, C bytes each, without padding.
struct Raster {
    // A row is exactly w * c bytes, so pixels pass to and from a bitmap row by row, never as one
    // block.
    int32_t w = 0, h = 0, c = 1;
    std::vector<uint8_t> px;
    Raster() = default;
    Raster(int32_t width, int32_t height, int32_t bytes) : w(width), h(height), c(bytes) {
        // Each factor is widened before multiplying, because the byte count can exceed 32 signed
        // bits: 30000 x 30000 x 3 is 2.7 billion.
        px.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytes), 0);
    }
    uint8_t* Row(int32_t y) { return px.data() + static_cast<size_t>(y) * static_cast<size_t>(w) * static_cast<size_t>(c); }
    uint8_t* At(int32_t x, int32_t y) { return Row(y) + static_cast<size_t>(x) * static_cast<size_t>(c); }
    void Fill(const uint8_t* pixel) {
        for (size_t i = 0; i < px.size(); i += static_cast<size_t>(c)) std::memcpy(&px[i], pixel, static_cast<size_t>(c));
    }
};

// The pixel size is the bit count divided by 8, so the format must use whole bytes; one bit per
// pixel would give 0, which is why IERotate1Bit unpacks its bits itself. The result owns its
// pixels, so the bitmap can be reallocated while the raster is still in use.
Raster Load(TIEBitmap& bitmap) {
    Raster r(bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetBitCount() / 8);
    for (int32_t y = 0; y < r.h; ++y) std::memcpy(r.Row(y), bitmap.GetScanline(y), static_cast<size_t>(r.w) * r.c);
    bitmap.UnmapAllRows();
    return r;
}

// The bitmap takes the raster's size and pixels; its format and palette stay
// (the alpha channel does not: callers rotate it on its own).
void Store(Raster& r, TIEBitmap& bitmap) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    // The palette is saved before Allocate rebuilds the bitmap and put back afterwards, so indexed
    // pixels keep their colours.
    std::vector<TRGB> palette(static_cast<size_t>(bitmap.GetPaletteLen()));
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = bitmap.GetPaletteColor(static_cast<int32_t>(i));
    bitmap.Allocate(r.w, r.h, format);
    for (size_t i = 0; i < palette.size(); ++i) bitmap.SetPaletteColor(static_cast<int32_t>(i), palette[i]);
    for (int32_t y = 0; y < r.h; ++y) std::memcpy(bitmap.GetScanline(y), r.Row(y), static_cast<size_t>(r.w) * r.c);
    bitmap.UnmapAllRows();
    bitmap.SetFullOpacity(false);
}

// The sides swap, and each target row is a source column read from the bottom up. In a 3 x 2
// source the top left pixel (0, 0) lands where s.h - 1 - k is 0, at k = 1 of row 0: the top right
// corner of the 2 x 3 result.
Raster QuarterCW(Raster& s) {
    Raster d(s.h, s.w, s.c);
    for (int32_t row = 0; row < d.h; ++row)
        for (int32_t k = 0; k < d.w; ++k) std::memcpy(d.At(k, row), s.At(row, s.h - 1 - k), static_cast<size_t>(s.c));
    return d;
}

// Walks the source instead of the target: source row i becomes target column i, written from the
// bottom up. In a 3 x 2 source the pixel (0, 0) goes to (0, 2), the bottom left corner of the 2 x
// 3 result.
Raster QuarterCCW(Raster& s) {
    Raster d(s.h, s.w, s.c);
    for (int32_t i = 0; i < s.h; ++i)
        for (int32_t x = 0; x < s.w; ++x) std::memcpy(d.At(i, s.w - 1 - x), s.At(x, i), static_cast<size_t>(s.c));
    return d;
}

// (prev * fa + cur * fb) / 4096 rounded half up, by exact integers, so an
// unblended byte (fa 0) is copied unchanged.
inline void Blend(uint8_t* out, const uint8_t* prev, const uint8_t* cur, int32_t fa, int32_t fb, int32_t c) {
    // With prev 0, cur 200, fa 1024 and fb 3072 the sum is 616448, which shifts down to 150. The
    // clamp is needed because fa can be negative, which makes fb larger than 4096: prev 0, cur 255
    // and fa -1024 give 319 before clamping.
    for (int32_t k = 0; k < c; ++k) out[k] = IEClampByte((prev[k] * fa + cur[k] * fb + 2048) >> 12);
}

// One shear pass along a line: count pixels from `in` (stride inStride)
// written at off + i of `out` (length outLength, stride outStride), blended
// with the previous pixel when asked, the trailing pixel included.
void ShearLine(const uint8_t* in, int32_t inStride, int32_t count, uint8_t* out, int32_t outStride, int32_t outLength,
               int32_t off, int32_t fa, bool blend, const uint8_t* background, int32_t c) {
    // The two weights add up to 4096, so an area of one colour keeps that colour. The callers
    // round off to the nearest pixel, so fa lies between about -2048 and 2048.
    const int32_t fb = 4096 - fa;
    // The line is taken to be preceded by background, so the first pixel written blends into it
    // instead of starting with a hard edge.
    std::vector<uint8_t> prevStore(background, background + c);
    const uint8_t* prev = prevStore.data();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t at = off + i;
        const uint8_t* cur = in + static_cast<size_t>(i) * inStride;
        // off may be negative or carry the line past the end; such pixels are dropped here, before
        // any address is formed from at. The second and third shears rely on this to cut away the
        // empty corners.
        if (at < 0 || at >= outLength) continue;
        uint8_t* p = out + static_cast<size_t>(at) * outStride;
        if (blend) {
            Blend(p, prev, cur, fa, fb, c);
            prev = cur;
        } else {
            std::memcpy(p, cur, static_cast<size_t>(c));
        }
    }
    // The last pixel still owes the share fa to the position after it, where it is mixed with
    // background. With fa at 0 or below nothing spills over, and the position must itself lie
    // inside the line.
    if (blend && fa > 0 && off + count >= 0 && off + count < outLength)
        Blend(out + static_cast<size_t>(off + count) * outStride, prev, background, fa, fb, c);
}

// The three-shear rotation of IERotate and IERotateGray8.
void ShearRotate(TIEBitmap& bitmap, bool antiAlias, const uint8_t* background, int32_t c, void* sender,
                 const TIEProgressEvent& onProgress, double angle) {
    if (angle == 0) return;
    // The angle is kept in whole thousandths of a degree and reduced to less than one full turn,
    // with its sign preserved: 460.5 becomes 100500, so deg is 100.5.
    const int64_t a = Trunc(angle * 1000) % 360000;
    double deg = a / 1000.0;
    Raster t = Load(bitmap);
    // Exact quarter turns bring deg into -45 to 45, which keeps the shears small: the tangent
    // below stays under 0.415 and the sine under 0.708. An angle of 200 takes two quarter turns
    // and leaves 20 degrees.
    while (deg > 45) {
        t = QuarterCCW(t);
        deg -= 90;
    }
    while (deg < -45) {
        t = QuarterCW(t);
        deg += 90;
    }
    // Nothing is left to shear after a multiple of 90, so these angles stay lossless. An angle
    // below a thousandth of a degree also ends here, with the pixels unchanged.
    if (deg == 0) {
        Store(t, bitmap);
        return;
    }
    const double theta = deg * std::numbers::pi / 180;
    // A rotation splits into a horizontal shear by tan(theta / 2), a vertical one by sin(theta)
    // and the same horizontal one again. The factors are kept positive; the sign of theta later
    // decides from which end of the picture the offsets grow.
    const double tn = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    const double s = std::fabs(std::sin(theta));
    const int32_t w = t.w, h = t.h;
    // w1 is the width after the first shear and h2 the full height after the second; d1 and d2 are
    // the empty margins cut from both ends in the second and third passes. A 200 x 100 picture at
    // 30 degrees gives w1 = 228, d1 = 14, h2 = 215, d2 = 27, hf = 187 and wf = 225, close to the
    // exact 223.2 x 186.6.
    const auto w1 = static_cast<int32_t>(RoundHalfEven(h * tn + w + 1));
    const auto d1 = static_cast<int32_t>(RoundHalfEven((w1 - w) * s));
    const auto h2 = static_cast<int32_t>(RoundHalfEven(w1 * s + h + 1));
    const auto d2 = static_cast<int32_t>(RoundHalfEven((h2 - h - d1) * tn));
    const int32_t hf = h2 - 2 * d1;
    const auto wf = static_cast<int32_t>(RoundHalfEven(hf * tn + w1 + 1 - 2 * d2));
    // Progress counts lines over all three passes: h rows, then w1 columns, then hf rows. Each
    // pass therefore reports its own index plus the lines of the passes before it.
    const double f = 100.0 / (h + w1 + hf);
    auto report = [&](double units) {
        if (onProgress) onProgress(sender, static_cast<int>(Trunc(units * f)));
    };

    Raster first(w1, h, c);
    first.Fill(background);
    for (int32_t y = 0; y < h; ++y) {
        // Measuring the skew from the top or from the bottom, depending on the direction, keeps it
        // from going negative, so no row starts left of the raster. The whole part moves the row
        // and the remainder becomes the blend weight.
        const double skew = theta > 0 ? y * tn : (h - y) * tn;
        const auto off = static_cast<int32_t>(RoundHalfEven(skew));
        const auto fa = static_cast<int32_t>(Trunc((skew - off) * 4096));
        ShearLine(t.Row(y), c, w, first.Row(y), c, w1, off, fa, antiAlias, background, c);
        report(y);
    }
    Raster second(w1, hf, c);
    second.Fill(background);
    // Columns are sheared by the same ShearLine, stepping a whole row between pixels. One stride
    // serves both rasters because both are w1 wide.
    const int32_t rowStride = w1 * c;
    for (int32_t x = 0; x < w1; ++x) {
        // For a positive angle the left columns move down the furthest, which raises the right
        // side and turns the picture counter-clockwise.
        const double skew = theta > 0 ? (w1 - x) * s : x * s;
        auto off = static_cast<int32_t>(RoundHalfEven(skew));
        const auto fa = static_cast<int32_t>(RoundHalfEven((skew - off) * 4096));
        // Taken off only after fa is computed, so cutting the margin shifts the column by whole
        // pixels and leaves its blending alone.
        off -= d1;
        ShearLine(first.At(x, 0), rowStride, h, second.At(x, 0), rowStride, hf, off, fa, antiAlias, background, c);
        report(h + x);
    }
    Raster result(wf, hf, c);
    result.Fill(background);
    for (int32_t y = 0; y < hf; ++y) {
        const double skew = theta > 0 ? y * tn : (hf - y) * tn;
        auto off = static_cast<int32_t>(RoundHalfEven(skew));
        const auto fa = static_cast<int32_t>(RoundHalfEven((skew - off) * 4096));
        off -= d2;
        ShearLine(second.Row(y), c, w1, result.Row(y), c, wf, off, fa, antiAlias, background, c);
        report(h + w1 + y);
    }
    Store(result, bitmap);
}

// Adds the 3-pixel background border the inverse-mapping rotations work on.
void AddBorder(TIEBitmap& bitmap, double background) {
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    bitmap.Resize(w + 6, h + 6, background, 255, 0, 0);
    bitmap.MoveRect(0, 0, w + 2, h + 2, 3, 3, background);
}

// Takes off the 3 pixels per side that AddBorder puts on, so the two widths must change together.
// A result side never drops below 1, and the bounds test keeps the copy inside a raster too small
// to have an interior; such pixels stay 0.
void TrimBorder(Raster& r) {
    Raster trimmed(std::max(r.w - 6, 1), std::max(r.h - 6, 1), r.c);
    for (int32_t y = 0; y < trimmed.h; ++y)
        for (int32_t x = 0; x < trimmed.w; ++x)
            if (x + 3 < r.w && y + 3 < r.h) std::memcpy(trimmed.At(x, y), r.At(x + 3, y + 3), static_cast<size_t>(r.c));
    r = std::move(trimmed);
}

// The rows of a bitmap to read from: its own rows where they stay put, a
// copy where they live in a temporary file.
struct SourceRows {
    // The row pointers may lead into copy or into the bitmap itself. A SourceRows must therefore
    // not be copied, and the bitmap must not be reallocated or unmapped while the rows are being
    // read.
    int32_t w = 0, h = 0, c = 1;
    std::vector<const uint8_t*> rows;
    Raster copy;
    explicit SourceRows(TIEBitmap& bitmap) : w(bitmap.GetWidth()), h(bitmap.GetHeight()), c(bitmap.GetBitCount() / 8) {
        rows.resize(static_cast<size_t>(h));
        if (bitmap.GetLocation() == ieFile) {
            copy = Load(bitmap);
            for (int32_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = copy.Row(y);
        } else {
            for (int32_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = bitmap.GetScanline(y);
        }
    }
};

// The bitmap takes the result's pixels: moved where it owns its storage,
// copied into a toolkit bitmap or an alpha channel, which must stay what
// they are.
void TakeResult(TIEBitmap& result, TIEBitmap& bitmap) {
    if (bitmap.GetLocation() == ieTBitmap || bitmap.IsAlpha()) {
        bitmap.Assign(result);
    } else {
        result.MoveContentTo(bitmap);
    }
    bitmap.SetFullOpacity(false);
}

// A side of the turned canvas of a picture bordered to bw x bh: a along
// its width, b along its height.
int32_t BorderedTurnSide(double a, double b, int32_t bw, int32_t bh) {
    // Measures between the centres of the outermost pixels, hence the - 1 on each side. A bordered
    // 106 x 56 picture at 30 degrees is 0.866 * 105 + 0.5 * 55 = 118.4 wide, so 118.
    return std::max<int32_t>(static_cast<int32_t>(RoundHalfEven(std::fabs(a) * (bw - 1) + std::fabs(b) * (bh - 1))), 1);
}

// Bilinear (mode 1) or bicubic (mode 2) inverse mapping over C bytes. The
// source is seen with a 3-pixel background border on every side, and the
// same border is left out of the result, as if it had been added and
// trimmed.
void AntialiasRotate(TIEBitmap& bitmap, const uint8_t* background, uint8_t mode, double angle, void* sender,
                     const TIEProgressEvent& onProgress) {
    SourceRows src(bitmap);
    const int32_t c = src.c, bw = src.w + 6, bh = src.h + 6;
    const double theta = angle * std::numbers::pi / 180;
    const double cs = std::cos(theta), sn = std::sin(theta);
    const int32_t nw = BorderedTurnSide(cs, sn, bw, bh), nh = BorderedTurnSide(sn, cs, bw, bh);
    // Both centres are in pixel indexes, so a side of 106 has its centre at 52.5. Turning about
    // them keeps the picture centred on the new canvas.
    const double scx = (bw - 1) / 2.0, scy = (bh - 1) / 2.0, dcx = (nw - 1) / 2.0, dcy = (nh - 1) / 2.0;
    // Takes bordered coordinates, in which the picture starts at (3, 3). Anything outside it reads
    // as background, so no border has to be stored and callers need no bounds checks.
    auto pixel = [&](int32_t x, int32_t y) -> const uint8_t* {
        x -= 3;
        y -= 3;
        return x < 0 || y < 0 || x >= src.w || y >= src.h ? background : src.rows[static_cast<size_t>(y)] + static_cast<size_t>(x) * c;
    };
    const int32_t ow = std::max(nw - 6, 1), oh = std::max(nh - 6, 1);
    TIEBitmap result;
    result.MemoryThreshold = bitmap.MemoryThreshold;
    // The bitmap is not written before TakeResult, so a failed allocation leaves its pixels as
    // they were.
    if (!result.Allocate(ow, oh, bitmap.GetPixelFormat())) return;
    for (int32_t i = 0; i < bitmap.GetPaletteLen(); ++i) result.SetPaletteColor(i, bitmap.GetPaletteColor(i));
    // The share of the source position that depends on the column is the same for every row, so it
    // is worked out once. The + 3 skips the border columns that the result leaves out.
    std::vector<double> colCos(static_cast<size_t>(ow)), colSin(static_cast<size_t>(ow));
    for (int32_t i = 0; i < ow; ++i) {
        colCos[static_cast<size_t>(i)] = (i + 3 - dcx) * cs;
        colSin[static_cast<size_t>(i)] = (i + 3 - dcx) * sn;
    }
    // Weights for the pixels at -1, 0, 1 and 2 around the sample, with u the fraction past pixel
    // 0. They add up to 1 for any u, and the outer two are zero or negative, which sharpens edges:
    // u = 0.5 gives -0.125, 0.625, 0.625, -0.125.
    auto cubic = [](double u, double w[4]) {
        w[0] = -u * (1 - u) * (1 - u);
        w[1] = 1 - 2 * u * u + u * u * u;
        w[2] = u * (1 + u - u * u);
        w[3] = u * u * (u - 1);
    };
    for (int32_t r = 0; r < oh; ++r) {
        const double rowSin = (r + 3 - dcy) * sn, rowCos = (r + 3 - dcy) * cs;
        uint8_t* line = result.GetScanline(r);
        for (int32_t i = 0; i < ow; ++i) {
            const double sx = scx + colCos[static_cast<size_t>(i)] - rowSin;
            const double sy = scy + colSin[static_cast<size_t>(i)] + rowCos;
            uint8_t* out = line + static_cast<size_t>(i) * c;
            // The cast truncates towards zero and so differs from floor for negative positions.
            // That does no harm: every neighbour read there lies in the border and is background,
            // whatever the fraction.
            const auto tx = static_cast<int32_t>(sx), ty = static_cast<int32_t>(sy);
            if (mode == 2) {
                double wx[4], wy[4];
                cubic(sx - tx, wx);
                cubic(sy - ty, wy);
                const uint8_t* p[4][4];
                for (int32_t m = 0; m < 4; ++m)
                    for (int32_t n = 0; n < 4; ++n) p[m][n] = pixel(tx - 1 + n, ty - 1 + m);
                for (int32_t k = 0; k < c; ++k) {
                    double sum = 0;
                    for (int32_t m = 0; m < 4; ++m)
                        sum += wy[m] * (wx[0] * p[m][0][k] + wx[1] * p[m][1][k] + wx[2] * p[m][2][k] + wx[3] * p[m][3][k]);
                    // The negative outer weights can carry the sum beyond 255 next to a strong
                    // edge, so it is capped before it is narrowed to a byte.
                    out[k] = static_cast<uint8_t>(std::min<int64_t>(std::llabs(static_cast<int64_t>(sum)), 255));
                }
            } else {
                const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
                const uint8_t *a, *b, *cc, *d;
                if (tx >= 3 && ty >= 3 && tx + 1 < src.w + 3 && ty + 1 < src.h + 3) {
                    // All four inside: no border checks.
                    a = src.rows[static_cast<size_t>(ty - 3)] + static_cast<size_t>(tx - 3) * c;
                    b = a + c;
                    // Row ty + 1 of the bordered picture, less the border of 3.
                    cc = src.rows[static_cast<size_t>(ty - 2)] + static_cast<size_t>(tx - 3) * c;
                    d = cc + c;
                } else {
                    a = pixel(tx, ty);
                    b = pixel(tx + 1, ty);
                    cc = pixel(tx, ty + 1);
                    d = pixel(tx + 1, ty + 1);
                }
                for (int32_t k = 0; k < c; ++k) {
                    const double top = a[k] + (b[k] - a[k]) * fx, bottom = cc[k] + (d[k] - cc[k]) * fx;
                    // Both fractions lie in 0 to 1, so the result stays between the four pixels
                    // and needs no clamp. Pixels 100 and 200 with fx 0.25 give 125 on top; over a
                    // bottom of 50 with fy 0.5 that makes 87.5, stored as 87.
                    out[k] = static_cast<uint8_t>(static_cast<int64_t>(top + (bottom - top) * fy));
                }
            }
        }
        if (onProgress) onProgress(sender, static_cast<int>(Trunc((r + 3) * 100.0 / nh)));
    }
    // Rows are released before TakeResult replaces the bitmap's storage; the pointers in src must
    // not be used from here on.
    result.UnmapAllRows();
    bitmap.UnmapAllRows();
    TakeResult(result, bitmap);
}

void AntialiasInPlace(TIEBitmap& bitmap, const uint8_t* background, uint8_t mode, double angle, void* sender,
                      const TIEProgressEvent& onProgress) {
    // Mode 0 belongs to the shears, and modes past bicubic are unknown: both
    // sample bilinearly rather than leave the turned image unwritten.
    if (mode != 1 && mode != 2) mode = 1;
    AntialiasRotate(bitmap, background, mode, angle, sender, onProgress);
}

void NearestGeneral(Raster& src, Raster& dst, const uint8_t* background, double angle) {
    const double alpha = -angle / 57.295779513082320877;
    // Sine and cosine are cut to four decimals, and the canvas size is truncated, not rounded: 100
    // x 50 at 45 degrees uses 0.7071 and gives 70.71 + 35.355, so 106 x 106. The size therefore
    // follows other rules than BorderedTurnSide.
    const double cs = Trunc(std::cos(alpha) * 10000) / 10000.0, sn = Trunc(std::sin(alpha) * 10000) / 10000.0;
    const int32_t w = src.w, h = src.h;
    dst = Raster(std::max<int32_t>(static_cast<int32_t>(Trunc(std::fabs(w * cs) + std::fabs(h * sn))), 1),
                 std::max<int32_t>(static_cast<int32_t>(Trunc(std::fabs(w * sn) + std::fabs(h * cs))), 1), src.c);
    for (int32_t t = 0; t < dst.h; ++t) {
        const double dy = t - (dst.h / 2.0 - 0.5);
        for (int32_t l = 0; l < dst.w; ++l) {
            const double dx = l - (dst.w / 2.0 - 0.5);
            // The row and column shares are truncated separately and then added, so the sum can
            // differ by a pixel from truncating once. Positions off the source take the
            // background.
            const auto sx = static_cast<int32_t>(Trunc((w / 2.0 - 0.5) + sn * dy) + Trunc(cs * dx));
            const auto sy = static_cast<int32_t>(Trunc((h / 2.0 - 0.5) + cs * dy) + Trunc(-sn * dx));
            const uint8_t* p = sx >= 0 && sy >= 0 && sx < w && sy < h ? src.At(sx, sy) : background;
            std::memcpy(dst.At(l, t), p, static_cast<size_t>(src.c));
        }
    }
}

// The exact moves and general mapping of IERotate1Bit and IERotateNearest8,
// on pixels of one byte (bits are widened to bytes on the way).
Raster NearestSmall(Raster& src, uint8_t background, double angle) {
    // Only these exact values take the lossless moves; an equivalent angle such as -270 or 450
    // goes through NearestGeneral. The background is a single byte, so src.c must be 1.
    if (angle == 90) return QuarterCCW(src);
    if (angle == -90 || angle == 270) return QuarterCW(src);
    if (angle == 180 || angle == -180) {
        Raster d(src.w, src.h, src.c);
        for (int32_t y = 0; y < src.h; ++y)
            for (int32_t x = 0; x < src.w; ++x) *d.At(src.w - 1 - x, src.h - 1 - y) = *src.At(x, y);
        return d;
    }
    Raster d;
    NearestGeneral(src, d, &background, angle);
    return d;
}

}  // namespace

// Predicts the size AntialiasRotate will produce without turning anything, so its arithmetic must
// stay in step with that function. A 100 x 50 picture at 30 degrees comes out as 112 x 94.
void IEAntialiasTurnedSize(int32_t width, int32_t height, double angle, int32_t& turnedWidth, int32_t& turnedHeight) {
    const double theta = angle * std::numbers::pi / 180;
    const double cs = std::cos(theta), sn = std::sin(theta);
    turnedWidth = std::max(BorderedTurnSide(cs, sn, width + 6, height + 6) - 6, 1);
    turnedHeight = std::max(BorderedTurnSide(sn, cs, width + 6, height + 6) - 6, 1);
}

// Zero and negative multiples count as well. There is no tolerance, so 90.0001 fails, and so do
// infinity and NaN, since fmod then yields NaN.
bool IEIsMultipleOf90(double angle) { return std::trunc(angle) == angle && std::fmod(angle, 90.0) == 0; }

void IERotate(TIEBitmap& bitmap, bool antiAlias, void* sender, const TIEProgressEvent& onProgress, TRGB background,
              double angle) {
    if (angle == 0) return;
    if (bitmap.GetPixelFormat() != ie24RGB) {
        // IERotate1Bit acts on ie1g alone, so every other format passes through here unchanged.
        // The background bit is set only when all three channels are non-zero; pure yellow, with
        // blue 0, counts as 0.
        IERotate1Bit(bitmap, background.r != 0 && background.g != 0 && background.b != 0, sender, onProgress, angle);
        return;
    }
    // Pixels are stored blue first, so the background is laid out the same way for byte copies.
    const uint8_t bg[3] = {background.b, background.g, background.r};
    ShearRotate(bitmap, antiAlias, bg, 3, sender, onProgress, angle);
}

void IERotateGray8(TIEBitmap& bitmap, bool antiAlias, uint8_t background, void* sender,
                   const TIEProgressEvent& onProgress, double angle) {
    // Background and blending act on the stored bytes, which for ie8p are palette indexes. Store
    // keeps the palette.
    if (bitmap.GetPixelFormat() != ie8g && bitmap.GetPixelFormat() != ie8p) return;
    ShearRotate(bitmap, antiAlias, &background, 1, sender, onProgress, angle);
}

void IERotate1Bit(TIEBitmap& bitmap, bool backgroundBit, void* sender, const TIEProgressEvent& onProgress,
                  double angle) {
    if (bitmap.GetPixelFormat() != ie1g || bitmap.IsEmpty()) return;
    Raster bytes(bitmap.GetWidth(), bitmap.GetHeight(), 1);
    for (int32_t y = 0; y < bytes.h; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        // The leftmost pixel is the highest bit of its byte: x = 10 is tested with mask 0x20 in
        // byte 1.
        for (int32_t x = 0; x < bytes.w; ++x) *bytes.At(x, y) = (row[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
    }
    Raster turned = NearestSmall(bytes, backgroundBit ? 1 : 0, angle);
    bitmap.Allocate(turned.w, turned.h, ie1g);
    for (int32_t y = 0; y < turned.h; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        // The row is cleared first because the loop below only sets bits.
        std::memset(row, 0, static_cast<size_t>(bitmap.GetRowLen()));
        for (int32_t x = 0; x < turned.w; ++x)
            if (*turned.At(x, y)) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
        if (onProgress) onProgress(sender, static_cast<int>(Trunc(y * 100.0 / turned.h)));
    }
    bitmap.UnmapAllRows();
}

void IERotateNearest8(TIEBitmap& bitmap, uint8_t background, double angle) {
    if (bitmap.GetPixelFormat() != ie8g && bitmap.GetPixelFormat() != ie8p) return;
    // The raster is a private copy, so Store can resize the bitmap at the end without touching
    // what was read.
    Raster src = Load(bitmap);
    Raster turned = NearestSmall(src, background, angle);
    Store(turned, bitmap);
}

void IERotateAntialias24(TIEBitmap& bitmap, TColor background, uint8_t mode, void* sender,
                         const TIEProgressEvent& onProgress, double angle) {
    if (bitmap.GetPixelFormat() != ie24RGB || bitmap.IsEmpty()) return;
    const TRGB bg = IEColorToRGB(background);
    const uint8_t pixel[3] = {bg.b, bg.g, bg.r};
    AntialiasInPlace(bitmap, pixel, mode, angle, sender, onProgress);
}

void IERotateAntialias8(TIEBitmap& bitmap, uint8_t background, uint8_t mode, double angle) {
    // Goes by bit count, not by format, so an 8-bit alpha channel can be turned as well. The empty
    // event means no progress is reported.
    if (bitmap.GetBitCount() != 8 || bitmap.IsEmpty()) return;
    AntialiasInPlace(bitmap, &background, mode, angle, nullptr, TIEProgressEvent());
}

void IERotateNearest(TIEBitmap& bitmap, double background, void* sender, const TIEProgressEvent& onProgress,
                     double angle) {
    if (bitmap.GetBitCount() < 8 || bitmap.IsEmpty()) return;
    // Here the border is really added to the bitmap, so Load must come after it; TrimBorder takes
    // it off the result. The final size matches what IEAntialiasTurnedSize gives.
    AddBorder(bitmap, background);
    Raster src = Load(bitmap);
    // The background pixel in the bitmap's own format, as Fill writes it.
    TIEBitmap probe(1, 1, bitmap.GetPixelFormat());
    // Filling a one-pixel bitmap leaves it to Fill to turn the number into the bytes of this
    // format, whatever the pixel size.
    probe.Fill(background);
    std::vector<uint8_t> bg(probe.GetScanline(0), probe.GetScanline(0) + src.c);
    const double theta = angle * std::numbers::pi / 180;
    const double cs = std::cos(theta), sn = std::sin(theta);
    const auto nw = std::max<int32_t>(static_cast<int32_t>(RoundHalfEven(std::fabs(cs) * (src.w - 1) + std::fabs(sn) * (src.h - 1))), 1);
    const auto nh = std::max<int32_t>(static_cast<int32_t>(RoundHalfEven(std::fabs(sn) * (src.w - 1) + std::fabs(cs) * (src.h - 1))), 1);
    Raster dst(nw, nh, src.c);
    // The target starts as background, so the loop can simply skip positions that fall outside the
    // source.
    dst.Fill(bg.data());
    std::vector<int32_t> colx(static_cast<size_t>(nw)), coly(static_cast<size_t>(nw));
    for (int32_t i = 0; i < nw; ++i) {
        // The column share of both source coordinates is tabled once; each row then only subtracts
        // rx and adds ry.
        const double di = i - (nw - 1) / 2.0;
        colx[static_cast<size_t>(i)] = static_cast<int32_t>(Trunc((src.w - 1) / 2.0 + cs * di));
        coly[static_cast<size_t>(i)] = static_cast<int32_t>(Trunc((src.h - 1) / 2.0 + sn * di));
    }
    for (int32_t r = 0; r < nh; ++r) {
        const double dr = r - (nh - 1) / 2.0;
        const auto rx = static_cast<int32_t>(Trunc(sn * dr)), ry = static_cast<int32_t>(Trunc(cs * dr));
        for (int32_t i = 0; i < nw; ++i) {
            const int32_t x = colx[static_cast<size_t>(i)] - rx, y = coly[static_cast<size_t>(i)] + ry;
            if (x >= 0 && y >= 0 && x < src.w && y < src.h) std::memcpy(dst.At(i, r), src.At(x, y), static_cast<size_t>(src.c));
        }
        if (onProgress) onProgress(sender, static_cast<int>(Trunc(r * 100.0 / nh)));
    }
    TrimBorder(dst);
    Store(dst, bitmap);
}

void IERotateNearestTo(TIEBitmap& src, TIEBitmap& dst, double background, void* sender,
                       const TIEProgressEvent& onProgress, double angle) {
    const int32_t w = src.GetWidth(), h = src.GetHeight();
    const TIEPixelFormat format = src.GetPixelFormat();
    if (src.IsEmpty()) return;
    const double theta = angle * std::numbers::pi / 180;
    const double cs = std::cos(theta), sn = std::sin(theta);
    const auto nw = std::max<int32_t>(static_cast<int32_t>(RoundHalfEven(std::fabs(cs) * (w - 1) + std::fabs(sn) * (h - 1))), 1);
    const auto nh = std::max<int32_t>(static_cast<int32_t>(RoundHalfEven(std::fabs(sn) * (w - 1) + std::fabs(cs) * (h - 1))), 1);
    // dst must be a different bitmap from src, since it is reallocated before any source row is
    // read. No border is involved, so the size can differ from that of IERotateNearest: 100 x 50
    // at 30 degrees gives a width of 110 here and 112 there.
    dst.Allocate(nw, nh, format);
    for (int32_t i = 0; i < src.GetPaletteLen(); ++i) dst.SetPaletteColor(i, src.GetPaletteColor(i));
    dst.Fill(background);
    std::vector<const uint8_t*> rows(static_cast<size_t>(h));
    // A slanted target row crosses many source rows, so all of them stay mapped during the loop;
    // each MapRow is paired with an UnmapRow at the end.
    for (int32_t y = 0; y < h; ++y) rows[static_cast<size_t>(y)] = src.MapRow(y);
    const size_t bytes = static_cast<size_t>(IEBitsPerPixel[format] / 8);
    for (int32_t r = 0; r < nh; ++r) {
        const double dr = r - (nh - 1) / 2.0;
        uint8_t* out = dst.GetScanline(r);
        for (int32_t i = 0; i < nw; ++i) {
            const double di = i - (nw - 1) / 2.0;
            const auto x = static_cast<int32_t>(Trunc((w - 1) / 2.0 + cs * di) - Trunc(sn * dr));
            const auto y = static_cast<int32_t>(Trunc((h - 1) / 2.0 + sn * di) + Trunc(cs * dr));
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            const uint8_t* in = rows[static_cast<size_t>(y)];
            if (format == ie1g) {
                if (in[x >> 3] & (0x80 >> (x & 7))) out[i >> 3] = static_cast<uint8_t>(out[i >> 3] | (0x80 >> (i & 7)));
            } else {
                std::memcpy(out + bytes * static_cast<size_t>(i), in + bytes * static_cast<size_t>(x), bytes);
            }
        }
        if (onProgress) onProgress(sender, static_cast<int>(Trunc(r * 100.0 / nh)));
    }
    for (int32_t y = 0; y < h; ++y) src.UnmapRow(y);
    dst.UnmapAllRows();
}

namespace {
// src is copied out first and only read; dst takes the swapped size along with src's format and
// palette. An alpha channel is not carried over.
void QuarterInto(TIEBitmap& src, TIEBitmap& dst, bool clockwise) {
    Raster s = Load(src);
    Raster d = clockwise ? QuarterCW(s) : QuarterCCW(s);
    dst.Allocate(d.w, d.h, src.GetPixelFormat());
    for (int32_t i = 0; i < src.GetPaletteLen(); ++i) dst.SetPaletteColor(i, src.GetPaletteColor(i));
    for (int32_t y = 0; y < d.h; ++y) std::memcpy(dst.GetScanline(y), d.Row(y), static_cast<size_t>(d.w) * d.c);
    dst.UnmapAllRows();
}
}  // namespace

// The 24 and 8 variants run the same code, because Load takes the pixel size from src. Formats
// with less than a byte per pixel are not suitable.
void IERotate90CW24(TIEBitmap& src, TIEBitmap& dst) { QuarterInto(src, dst, true); }
void IERotate90CCW24(TIEBitmap& src, TIEBitmap& dst) { QuarterInto(src, dst, false); }
void IERotate90CW8(TIEBitmap& src, TIEBitmap& dst) { QuarterInto(src, dst, true); }
void IERotate90CCW8(TIEBitmap& src, TIEBitmap& dst) { QuarterInto(src, dst, false); }
