/*
 * Resizes bitmaps from one size to another by nearest pixel, kernel filters, fast linear sampling,
 * area-weighted bilinear or bicubic, or projection to one bit. IEResample is the general way in:
 * it picks a path by filter and pixel format, then gives the alpha channel the same treatment.
 * IEResampleFiltered sorts by format, and what has no routine of its own makes a round trip
 * through a 24-bit copy. The byte routines are templates that fetch and store rows through
 * callbacks, so one loop serves bits, grey, colour and alpha. IEResamplePart computes a window of
 * the result with the pixel positions of the whole. Destinations must have their size set
 * beforehand, except in IEResamplePart, which allocates its own.
 */
#include "imaging/core/ie_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "platform/mathutil.h"

// ---------------------------------------------------------------- kernels

double IETriangleFilter(double x) {
    // The kernel is even, so the sign is dropped first; the other kernels that call fabs do the
    // same.
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// A smooth step from 1 at the centre to 0 at distance 1, with no negative part: at 0.5 it gives (1
// - 3) * 0.25 + 1 = 0.5.
double IEHermiteFilter(double x) {
    x = std::fabs(x);
    return x < 1.0 ? (2.0 * x - 3.0) * x * x + 1.0 : 0.0;
}

// Two parabolas that meet at 0.5, where both give 0.5. The reach of 1.5 must agree with the
// support in the filter table.
double IEBellFilter(double x) {
    x = std::fabs(x);
    if (x < 0.5) return 0.75 - x * x;
    if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
    return 0.0;
}

// The cubic B-spline. At the centre it is 2/3 rather than 1 and at distance 1 it is still 1/6, so
// it softens a picture even where pixels line up exactly.
double IESplineFilter(double x) {
    x = std::fabs(x);
    if (x < 1.0) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
    if (x < 2.0) return (2.0 - x) * (2.0 - x) * (2.0 - x) / 6.0;
    return 0.0;
}

namespace {
double Sinc(double x) {
    // The limit at zero, where the quotient below would be 0 / 0.
    if (x == 0.0) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}
}  // namespace

// A sinc windowed by a wider sinc. It goes negative between 1 and 2, so weighted sums can leave
// 0..255 and rely on the clamp in Settle.
double IELanczos3Filter(double x) {
    x = std::fabs(x);
    return x < 3.0 ? Sinc(x) * Sinc(x / 3.0) : 0.0;
}

// The two cubics meet at distance 1, both giving 1/18, and the centre weight is 8/9. The outer
// piece is negative for much of its range, which sharpens edges a little.
double IEMitchellFilter(double x) {
    const long double t = std::fabs(x);
    const long double t2 = t * t;
    if (t < 1.0L) return static_cast<double>((7.0L * t * t2 - 12.0L * t2 + 16.0L / 3.0L) / 6.0L);
    if (t < 2.0L) return static_cast<double>((-7.0L / 3.0L * t * t2 + 12.0L * t2 - 20.0L * t + 32.0L / 3.0L) / 6.0L);
    return 0.0;
}

// Half open on purpose: a centre exactly midway between two pixels has distances 0.5 and -0.5, and
// just the first counts, so the pixel is not taken twice.
double IEBoxFilter(double x) { return x > -0.5 && x <= 0.5 ? 1.0 : 0.0; }

double IELinearFilter(double x) {
    if (x < -1.0) return 0.0;
    if (x < 0.0) return 1.0 + x;
    if (x < 1.0) return 1.0 - x;
    return 0.0;
}

// Rounds down for negative values too, -0.5 to -1, where a plain cast would give 0.
// BuildContributors needs this for windows that start left of pixel 0.
int32_t IEFloor(double x) { return static_cast<int32_t>(std::floor(x)); }

// The entries must stay in the order of the enumeration from rfTriangle to rfLinear, because the
// index is the filter's value less one. Values outside that range are clamped to the nearest end,
// so callers here test IsKernelFilter first.
const TIEFilterEntry& IEResampleFilterEntry(TResampleFilter filter) {
    static const TIEFilterEntry kTable[8] = {
        {IETriangleFilter, 1.0}, {IEHermiteFilter, 1.0}, {IEBellFilter, 1.5},   {IESplineFilter, 2.0},
        {IELanczos3Filter, 3.0}, {IEMitchellFilter, 2.0}, {IEBoxFilter, 1.0}, {IELinearFilter, 1.0},
    };
    return kTable[std::clamp<int>(filter, rfTriangle, rfLinear) - 1];
}

namespace {

// The leftmost pixel is the highest bit of a byte: x = 10 is byte 1, mask 0x20.
bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
// Changes one bit and keeps the other seven pixels of the byte.
void SetBit(uint8_t* row, int32_t x, bool on) {
    auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = on ? static_cast<uint8_t>(row[x >> 3] | mask) : static_cast<uint8_t>(row[x >> 3] & ~mask);
}

// Reports a percentage when a handler is assigned and it changed.
class Progress {
public:
    Progress(const TIEProgressEvent& event, void* sender) : event_(event), sender_(sender) {}
    // With onlyChanges false the handler is called even when the percentage repeats, which gives
    // one call per row in the loops that pass it.
    void Report(int percent, bool onlyChanges = true) {
        if (!event_ || (onlyChanges && percent == last_)) return;
        last_ = percent;
        event_(sender_, percent);
    }

private:
    // A reference, so the handler passed in must outlive this object.
    const TIEProgressEvent& event_;
    void* sender_;
    // Starts below 0 so that a first report of 0 percent counts as a change.
    int last_ = -1;
};

// The source's rows are only read and the destination's only written, so a
// file-backed bitmap neither reads rows it overwrites nor writes back rows
// it only reads.
class AccessScope {
public:
    // The modes found are kept for the destructor. When source and destination are the same bitmap
    // its mode is left alone, since it must be both read and written.
    AccessScope(TIEBitmap& src, TIEBitmap& dst) : src_(src), dst_(dst), srcMode_(src.AccessMode), dstMode_(dst.AccessMode) {
        if (&src != &dst) {
            src.AccessMode = 1;
            dst.AccessMode = 2;
        }
    }
    // Rows are unmapped before the modes are put back, so they are released under the mode they
    // were used with.
    ~AccessScope() {
        src_.UnmapAllRows();
        dst_.UnmapAllRows();
        src_.AccessMode = srcMode_;
        dst_.AccessMode = dstMode_;
    }
    AccessScope(const AccessScope&) = delete;
    AccessScope& operator=(const AccessScope&) = delete;

private:
    TIEBitmap& src_;
    TIEBitmap& dst_;
    uint8_t srcMode_, dstMode_;
};

// ---------------------------------------------------------------- two-pass filtered

struct Contributor {
    // Index of the source pixel along the axis, already folded and clamped into the picture, so
    // the passes can use it without a range check.
    int32_t pixel;
    int32_t weight;  // 1/256
};
using Contributors = std::vector<std::vector<Contributor>>;

// The lists of destination pixels first .. first + count - 1 of a side
// resampled from srcSize to a whole of dstSize.
Contributors BuildContributors(int32_t srcSize, int32_t dstSize, double scale, const TIEFilterEntry& filter,
                               int32_t first = 0, int32_t count = -1) {
    if (count < 0) count = dstSize;
    Contributors lists(static_cast<size_t>(count));
    // When reducing, the kernel is stretched to cover the source pixels that fall on one
    // destination pixel: at scale 0.5 a support of 1 becomes 2 source pixels to either side.
    const double width = scale >= 1.0 ? filter.Support : filter.Support / scale;
    const double fscale = 1.0 / scale;
    for (int32_t i = first; i < first + count; ++i) {
        auto& list = lists[static_cast<size_t>(i - first)];
        list.reserve(static_cast<size_t>(Trunc(2 * width + 1)) + 1);
        // Together with AxisScale this puts the first and last destination pixels exactly on the
        // first and last source pixels. The index i counts within the whole result, so a part gets
        // the same centres as the whole would.
        const double centre = i / scale;
        for (int32_t j = IEFloor(centre - width); j <= IECeil(centre + width); ++j) {
            // Weights are rounded to 1/256. For the triangle at scale 0.5 the distances 0, 1 and 2
            // give 128, 64 and 0, and 64 + 128 + 64 + the zeros make 256.
            const int64_t weight = scale >= 1.0 ? RoundHalfEven(filter.Kernel(centre - j) * 256)
                                                : RoundHalfEven(filter.Kernel((centre - j) / fscale) * 256 / fscale);
            // Dropping zero weights shortens the inner loops, but a list may end up empty; Settle
            // and the row range in TwoPass allow for that.
            if (weight == 0) continue;
            // Positions beyond an edge are folded back into the picture: with srcSize 10, j = -2
            // reads pixel 2 and j = 11 reads pixel 8.
            int32_t n = j < 0 ? -j : j >= srcSize ? 2 * srcSize - 1 - j : j;
            // The clamp catches folds that overshoot a very short side: with srcSize 2, j = -3
            // folds to 3 and is brought back to 1.
            list.push_back({IEClamp(n, 0, srcSize - 1), static_cast<int32_t>(weight)});
        }
    }
    return lists;
}

// Measures between the centres of the end pixels: 5 to 9 pixels is 8 / 4 = 2, so destination pixel
// 8 sits on source pixel 4. A side of one pixel has no such distance and would give a zero scale
// or a division by zero, hence the plain ratio there.
double AxisScale(int32_t src, int32_t dst) {
    return src == 1 || dst == 1 ? static_cast<double>(dst) / src : static_cast<double>(dst - 1) / (src - 1);
}

uint8_t Settle(int32_t sum, int32_t weights) {
    // Dividing by the weights really used, rather than by 256, keeps flat areas flat when the
    // rounded weights add up to 255 or 257. The clamp takes care of overshoot from negative
    // weights.
    if (weights != 0) return IEClampByte(sum / weights);
    // An empty or cancelling list: the sum taken unsigned, so negative is 255.
    return IEClampByte(static_cast<int32_t>(static_cast<uint32_t>(sum) >> 8));
}

// Two passes over C channels of bytes, for the part of the whole dw x dh
// result that window names (the whole when it is null). read(y, out)
// gives source row y as SW * C bytes; write(y, in) takes row y of the part
// as its width * C bytes. Only the source rows the part's rows draw on are
// read, and the work raster holds only the part's columns: a part costs
// what it holds, not what the whole would.
template <int C, typename Read, typename Write>
void TwoPass(int32_t sw, int32_t sh, int32_t dw, int32_t dh, const TIEFilterEntry& filter, Read read, Write write,
             Progress* progress, const TRect* window = nullptr) {
    // Leaves the destination untouched when a size is zero or the source is a single pixel.
    // Callers that need a result in that case must provide for it themselves, as IEResamplePart
    // does.
    if (sw == 0 || sh == 0 || (sw < 2 && sh < 2) || dw < 1 || dh < 1) return;
    const TRect part = window ? *window : TRect{0, 0, dw, dh};
    const int32_t pw = part.Right - part.Left, ph = part.Bottom - part.Top;
    if (pw < 1 || ph < 1) return;
    // The row lists are built before anything is read, because they decide which source rows are
    // needed at all.
    const Contributors rows = BuildContributors(sh, dh, AxisScale(sh, dh), filter, part.Top, ph);
    int32_t firstRow = sh, lastRow = -1;
    for (const auto& list : rows)
        for (const Contributor& c : list) {
            firstRow = std::min(firstRow, c.pixel);
            lastRow = std::max(lastRow, c.pixel);
        }
    // With nothing in the lists the range is still inverted. One row is then read so that the work
    // raster has a valid size; the empty lists make the output 0.
    if (lastRow < firstRow) firstRow = lastRow = 0;
    const int32_t workRows = lastRow - firstRow + 1;
    // The extra 0.5 keeps the last report just under 100 and the divisor above zero.
    const double f = 100.0 / (workRows + pw + 0.5);
    const size_t rowBytes = static_cast<size_t>(pw) * C;
    // Holds the result of the horizontal pass as bytes, so values are divided and clamped once
    // after each pass. Row 0 of it is source row firstRow.
    std::vector<uint8_t> work(rowBytes * static_cast<size_t>(workRows));
    {
        const Contributors columns = BuildContributors(sw, dw, AxisScale(sw, dw), filter, part.Left, pw);
        std::vector<uint8_t> row(static_cast<size_t>(sw) * C);
        // Source rows are read once each in ascending order, which suits file-backed bitmaps.
        for (int32_t y = firstRow; y <= lastRow; ++y) {
            read(y, row.data());
            uint8_t* out = work.data() + static_cast<size_t>(y - firstRow) * rowBytes;
            for (int32_t i = 0; i < pw; ++i) {
                int32_t weights = 0, sum[C] = {};
                for (const Contributor& c : columns[static_cast<size_t>(i)]) {
                    weights += c.weight;
                    const uint8_t* p = row.data() + static_cast<size_t>(c.pixel) * C;
                    for (int k = 0; k < C; ++k) sum[k] += c.weight * p[k];
                }
                for (int k = 0; k < C; ++k) out[i * C + k] = Settle(sum[k], weights);
            }
            if (progress) progress->Report(static_cast<int>(Trunc((y - firstRow + 1) * f)));
        }
    }
    // The vertical pass adds whole rows at a time instead of walking down columns, so memory is
    // read in order. One weight total serves the entire row, as its pixels share the same source
    // rows.
    std::vector<int32_t> sums(rowBytes);
    std::vector<uint8_t> out(rowBytes);
    for (int32_t r = 0; r < ph; ++r) {
        std::fill(sums.begin(), sums.end(), 0);
        int32_t weights = 0;
        for (const Contributor& c : rows[static_cast<size_t>(r)]) {
            weights += c.weight;
            // Contributors name source rows, while the work raster starts at firstRow.
            const uint8_t* in = work.data() + static_cast<size_t>(c.pixel - firstRow) * rowBytes;
            for (size_t k = 0; k < rowBytes; ++k) sums[k] += c.weight * in[k];
        }
        for (size_t k = 0; k < rowBytes; ++k) out[k] = Settle(sums[k], weights);
        // The row number counts from the top of the part, not of the whole result.
        write(r, out.data());
        // Rows stand in for the columns of a column-by-column pass.
        if (progress) progress->Report(static_cast<int>(Trunc((workRows + int64_t{r + 1} * pw / ph) * f)));
    }
}

// The copies take width * 3 bytes, so padding at the end of a scanline is neither read into the
// work buffer nor overwritten.
void Filtered24(TIEBitmap& src, TIEBitmap& dst, TResampleFilter filter, Progress* progress) {
    const int32_t sw = src.GetWidth();
    TwoPass<3>(
        sw, src.GetHeight(), dst.GetWidth(), dst.GetHeight(), IEResampleFilterEntry(filter),
        [&](int32_t y, uint8_t* out) { std::memcpy(out, src.GetScanline(y), static_cast<size_t>(sw) * 3); },
        [&](int32_t y, const uint8_t* in) { std::memcpy(dst.GetScanline(y), in, static_cast<size_t>(dst.GetWidth()) * 3); },
        progress);
}

// ---------------------------------------------------------------- fast linear

// The source pixel left of (or at) the centre of destination pixel i, and
// the distance to that centre in 1/131072: pixel centres of both sizes line
// up, so the picture does not move.
void CentreSample(int32_t i, double scale, int32_t& low, int32_t& fraction) {
    // From 4 to 8 pixels, pixel 1 gives 1.5 / 2 - 0.5 = 0.25: low is 0 and the fraction 32768.
    // Pixel 0 would land at -0.25 and is held at 0, so no index is negative.
    const double position = std::max((i + 0.5) / scale - 0.5, 0.0);
    low = static_cast<int32_t>(std::floor(position));
    // The fraction stays below 2 to the 17th, so its product with a byte difference fits in 32
    // bits.
    fraction = static_cast<int32_t>(Trunc((position - low) * 131072));
}

// The source pixels first .. last that destination pixel i covers when
// reducing by scale (below 1).
void CoveredSpan(int32_t i, double scale, int32_t size, int32_t& first, int32_t& last) {
    // From 10 to 3 pixels the spans are 0..3, 3..6 and 6..9: a source pixel cut by a boundary
    // counts in full on both sides. The 1e-9 keeps a boundary that should be whole, but came out
    // slightly off, from pulling in one more pixel.
    first = IEMin(static_cast<int32_t>(std::floor(i / scale + 1e-9)), size - 1);
    last = IEClamp(static_cast<int32_t>(std::ceil((i + 1) / scale - 1e-9)) - 1, first, size - 1);
}

// C channels of bytes; read and write as for TwoPass.
template <int C, typename Read, typename Write>
void FastLinear(int32_t sw, int32_t sh, int32_t dw, int32_t dh, Read read, Write write, bool interpolateBoth,
                Progress* progress) {
    const double xscale = static_cast<double>(dw) / sw, yscale = static_cast<double>(dh) / sh;
    // An axis of unchanged size counts as reducing; its spans are one pixel long, so the values
    // pass through unchanged. With interpolateBoth a reduced axis is sampled between two
    // neighbours instead of averaged.
    const bool growX = interpolateBoth || xscale > 1, growY = interpolateBoth || yscale > 1;
    // Enlarging samples between the two source pixels around each
    // destination pixel's centre; reducing averages the source pixels the
    // destination pixel covers.
    std::vector<int32_t> left(static_cast<size_t>(dw)), frac(static_cast<size_t>(dw)), right(static_cast<size_t>(dw));
    // The column positions are worked out once and reused for each source row. Enlarging fills
    // left and frac, reducing fills left and right; the array not filled stays zero and is not
    // read.
    for (int32_t i = 0; i < dw; ++i) {
        const auto k = static_cast<size_t>(i);
        if (growX) {
            CentreSample(i, xscale, left[k], frac[k]);
        } else {
            CoveredSpan(i, xscale, sw, left[k], right[k]);
        }
    }
    const double f = 100.0 / (sh + dh + 0.5);
    const size_t workRow = static_cast<size_t>(dw) * C;
    // All source rows are kept at the destination's width, so memory grows with dw * sh, even when
    // the result is much lower than the source.
    std::vector<uint8_t> work(workRow * static_cast<size_t>(sh));
    std::vector<uint8_t> row(static_cast<size_t>(sw) * C);
    for (int32_t y = 0; y < sh; ++y) {
        read(y, row.data());
        uint8_t* out = work.data() + workRow * static_cast<size_t>(y);
        for (int32_t i = 0; i < dw; ++i) {
            const auto l = static_cast<size_t>(left[static_cast<size_t>(i)]);
            for (int k = 0; k < C; ++k) {
                if (growX) {
                    // At the right edge the neighbour is the last pixel itself, so the edge colour
                    // is held.
                    const int32_t a = row[l * C + k], b = row[static_cast<size_t>(IEMin(static_cast<int32_t>(l) + 1, sw - 1)) * C + k];
                    // With a = 100, b = 200 and a fraction of 32768 this is 100 + 25 = 125. The
                    // result lies between a and b, so it needs no clamp.
                    out[i * C + k] = static_cast<uint8_t>(a + (((b - a) * frac[static_cast<size_t>(i)]) >> 17));
                } else {
                    int32_t sum = 0;
                    const int32_t r = right[static_cast<size_t>(i)];
                    for (int32_t x = static_cast<int32_t>(l); x <= r; ++x) sum += row[static_cast<size_t>(x) * C + k];
                    const int32_t n = r - static_cast<int32_t>(l) + 1;
                    // Adding half of n rounds to the nearest value: 10 and 11 give (21 + 1) / 2 =
                    // 11.
                    out[i * C + k] = static_cast<uint8_t>((sum + n / 2) / n);
                }
            }
        }
        if (progress) progress->Report(static_cast<int>(Trunc(y * f)), false);
    }
    std::vector<uint8_t> line(workRow);
    for (int32_t j = 0; j < dh; ++j) {
        int32_t top = 0, fr = 0, bottom = 0;
        // The same choice down the columns, now on the narrowed or widened rows in the work
        // raster. The row below the last is again the last.
        if (growY) {
            CentreSample(j, yscale, top, fr);
            const uint8_t* a = work.data() + workRow * static_cast<size_t>(top);
            const uint8_t* b = work.data() + workRow * static_cast<size_t>(IEMin(top + 1, sh - 1));
            for (size_t k = 0; k < workRow; ++k) line[k] = static_cast<uint8_t>(a[k] + (((b[k] - a[k]) * fr) >> 17));
        } else {
            CoveredSpan(j, yscale, sh, top, bottom);
            const int32_t n = bottom - top + 1;
            for (size_t k = 0; k < workRow; ++k) {
                int32_t sum = 0;
                for (int32_t r = top; r <= bottom; ++r) sum += work[workRow * static_cast<size_t>(r) + k];
                line[k] = static_cast<uint8_t>((sum + n / 2) / n);
            }
        }
        write(j, line.data());
        if (progress) progress->Report(static_cast<int>(Trunc((sh + j) * f)), false);
    }
}

template <int C>
void FastLinearBytes(TIEBitmap& src, TIEBitmap& dst, Progress* progress) {
    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    // Equal sizes are a plain copy, and no progress is reported.
    if (sw == dw && sh == dh) {
        dst.Assign(src);
        return;
    }
    FastLinear<C>(
        sw, sh, dw, dh, [&](int32_t y, uint8_t* out) { std::memcpy(out, src.GetScanline(y), static_cast<size_t>(sw) * C); },
        [&](int32_t y, const uint8_t* in) { std::memcpy(dst.GetScanline(y), in, static_cast<size_t>(dw) * C); }, false,
        progress);
}

// One source row of bits as bytes 0 or 255.
void ReadBits(TIEBitmap& src, int32_t y, uint8_t* out) {
    // Widening bits to 0 and 255 lets the byte routines mix them into in-between greys.
    const uint8_t* row = src.GetScanline(y);
    for (int32_t x = 0; x < src.GetWidth(); ++x) out[x] = GetBit(row, x) ? 255 : 0;
}

// Gray bytes into every channel of a 24-bit row.
void WriteGray24(TIEBitmap& dst, int32_t y, const uint8_t* in) {
    // The destination must be a 24-bit bitmap, three bytes being written per pixel.
    uint8_t* row = dst.GetScanline(y);
    for (int32_t x = 0; x < dst.GetWidth(); ++x) std::memset(row + 3 * x, in[x], 3);
}

void FastLinear1Bit(TIEBitmap& src, TIEBitmap& dst) {
    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    const double xscale = static_cast<double>(dw) / sw, yscale = static_cast<double>(dh) / sh;
    // Three cases: the same size is copied, a side that grows or stays takes the interpolating
    // path, and a reduction along both sides averages the bits in each area.
    if (xscale == 1.0 && yscale == 1.0) {
        dst.Assign(src);
    } else if (xscale >= 1.0 || yscale >= 1.0) {
        // The flag asks for interpolation along both axes, so a side that shrinks while the other
        // grows is sampled rather than averaged.
        FastLinear<1>(
            sw, sh, dw, dh, [&](int32_t y, uint8_t* out) { ReadBits(src, y, out); },
            [&](int32_t y, const uint8_t* in) { WriteGray24(dst, y, in); }, true, nullptr);
    } else {
        // The rectangle's far corner is inclusive, hence the size less one.
        IEStretchAverage(src, 0, 0, sw - 1, sh - 1, dst);
    }
}

// ---------------------------------------------------------------- projections

// Black on white clears a bit where a covered pixel is dark; white on black
// sets one where a covered pixel is light.
template <typename IsHit>
void Project(TIEBitmap& src, TIEBitmap& dst, bool whiteOnBlack, IsHit hit, Progress* progress) {
    const int32_t sw = src.GetWidth(), sh = src.GetHeight();
    // The result has one bit per pixel, so a destination of another format is allocated anew at
    // the same size.
    if (dst.GetPixelFormat() != ie1g) dst.Allocate(dst.GetWidth(), dst.GetHeight(), ie1g);
    const int32_t dw = dst.GetWidth(), dh = dst.GetHeight();
    std::vector<int32_t> col(static_cast<size_t>(dw));
    for (int32_t k = 0; k < dw; ++k) col[static_cast<size_t>(k)] = IEMin(static_cast<int32_t>(Trunc(static_cast<double>(sw) / dw * k)), sw - 1);
    const double yr = static_cast<double>(sh) / dh;
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t j = 0; j < dh; ++j) {
        // A destination row looks at the source rows from the position of the row before it to its
        // own, both included. From 10 to 5 rows, row 1 covers 0..2 and row 2 covers 2..4, so a
        // thin line between two positions is still found. Row 0 looks at source row 0 alone.
        const int32_t y1 = j == 0 ? 0 : static_cast<int32_t>(Trunc(yr * (j - 1)));
        const int32_t y2 = j == 0 ? 0 : IEMin(static_cast<int32_t>(Trunc(yr * j)), sh - 1);
        rows.clear();
        for (int32_t y = y1; y <= y2; ++y) {
            const uint8_t* p = src.GetScanline(y);
            // Rows are copied, so the search below does not depend on pointers from earlier
            // GetScanline calls.
            rows.emplace_back(p, p + src.GetRowLen());
        }
        uint8_t* out = dst.GetScanline(j);
        // The row starts as pure background, 0 for black or 255 for white, and a hit then turns
        // single bits over.
        std::memset(out, whiteOnBlack ? 0 : 255, static_cast<size_t>(dst.GetRowLen()));
        for (int32_t k = 0; k < dw; ++k) {
            // Columns span from the previous position to their own, in the same way as the rows.
            const int32_t x1 = k == 0 ? 0 : col[static_cast<size_t>(k - 1)], x2 = k == 0 ? 0 : col[static_cast<size_t>(k)];
            bool found = false;
            // One hit settles the pixel, so both loops stop at the first.
            for (size_t r = 0; r < rows.size() && !found; ++r)
                for (int32_t x = x1; x <= x2 && !found; ++x) found = hit(rows[r].data(), x);
            if (found) SetBit(out, k, whiteOnBlack);
        }
        if (progress) progress->Report(static_cast<int>(Trunc(j * 100 / (dh + 0.5))), false);
    }
}

// All three channels must pass: light means above 128 and dark means below it, so a pixel with a
// channel of exactly 128 is neither.
void Project24(TIEBitmap& src, TIEBitmap& dst, bool whiteOnBlack, Progress* progress) {
    if (whiteOnBlack)
        Project(src, dst, true, [](const uint8_t* row, int32_t x) {
            const uint8_t* p = row + 3 * x;
            return p[0] > 128 && p[1] > 128 && p[2] > 128;
        }, progress);
    else
        Project(src, dst, false, [](const uint8_t* row, int32_t x) {
            const uint8_t* p = row + 3 * x;
            return p[0] < 128 && p[1] < 128 && p[2] < 128;
        }, progress);
}

// A hit is a set bit when looking for white and a clear bit when looking for black.
void Project1Bit(TIEBitmap& src, TIEBitmap& dst, bool whiteOnBlack) {
    Project(src, dst, whiteOnBlack, [whiteOnBlack](const uint8_t* row, int32_t x) { return GetBit(row, x) == whiteOnBlack; },
            nullptr);
}

// ---------------------------------------------------------------- area-weighted interpolation

// The four weights of the cubic convolution at fraction t, for the samples
// at -1, 0, 1 and 2.
struct CubicWeights {
    double w[4];
    // For fractions 0..1, w1 serves the two samples within distance 1 and w2 the two beyond. At t
    // = 0 the weights are 0, 1, 0, 0, so the sample comes back unchanged; at t = 0.5 they are
    // -0.125, 0.625, 0.625, -0.125, which add up to 1.
    explicit CubicWeights(double t) {
        auto w1 = [](double x) { return x * x * x - 2 * x * x + 1; };
        auto w2 = [](double x) { return -x * x * x + 5 * x * x - 8 * x + 4; };
        w[0] = w2(std::fabs(t + 1));
        w[1] = w1(std::fabs(t));
        w[2] = w1(std::fabs(t - 1));
        w[3] = w2(std::fabs(t - 2));
    }
    double Apply(double a, double b, double c, double d, double low, double high) const {
        // The negative outer weights can overshoot: 0, 255, 255, 0 at t = 0.5 gives 318.75, which
        // is held at the upper limit.
        return std::clamp(a * w[0] + b * w[1] + c * w[2] + d * w[3], low, high);
    }
};

double CubicInterpolate(double a, double b, double c, double d, double t, double low, double high) {
    return CubicWeights(t).Apply(a, b, c, d, low, high);
}

// One piece of the walk along an axis: its length, whether it ends at a
// destination edge, the fraction within the source pixel at its far end, and
// that source pixel.
struct Segment {
    double length;
    bool endsAtDestination;
    double fraction;
    int32_t pixel;
};

std::vector<Segment> Segments(int32_t srcSize, int32_t dstSize) {
    // Source pixels per destination pixel. A ratio of exactly 1 takes the walk below, not the
    // enlarging branch.
    const double ratio = static_cast<double>(srcSize) / dstSize;
    std::vector<Segment> segments;
    if (ratio < 1) {
        // Enlarging: one piece per destination pixel, sampled at its centre
        // between the source pixels around it (pixel -1 reads as pixel 0).
        segments.reserve(static_cast<size_t>(dstSize));
        for (int32_t d = 0; d < dstSize; ++d) {
            // From 2 to 4 pixels, pixel 0 lies at 0.25 - 0.5 = -0.25, giving source pixel -1 and
            // fraction 0.75. Users of the segments must therefore clamp the pixel and its
            // neighbours.
            const double position = (d + 0.5) * ratio - 0.5;
            const double low = std::floor(position);
            segments.push_back({ratio, true, position - low, static_cast<int32_t>(low)});
        }
        return segments;
    }
    segments.reserve(static_cast<size_t>(srcSize + dstSize) + 2);
    double pos = 0;
    int32_t pixel = 0, done = 0;
    // Cuts the axis at both source and destination edges. From 3 to 2 pixels the pieces are 1 of
    // pixel 0 and 0.5 of pixel 1, then 0.5 of pixel 1 and 1 of pixel 2; each group adds up to the
    // ratio, 1.5.
    while (done < dstSize) {
        const double sourceEdge = pixel + 1.0, destEdge = ratio * (done + 1);
        // The tolerance treats edges that should coincide as equal, so a rounding error does not
        // carry the walk past the last source pixel. The source pixel is not advanced here, so
        // coinciding edges leave a piece of about zero length next.
        if (sourceEdge + 0.0001 >= destEdge) {
            segments.push_back({destEdge - pos, true, destEdge - pixel, pixel});
            pos = destEdge;
            ++done;
        } else {
            segments.push_back({sourceEdge - pos, false, 1.0, pixel});
            pos = sourceEdge;
            ++pixel;
        }
    }
    return segments;
}

// Bicubic enlargement along both axes, in two passes: each source row is
// interpolated across once (the taps and weights of every destination
// column computed once), and each destination row mixes four such rows.
// The arithmetic is that of the one-pass walk below, so the pixels are the
// same.
template <typename T, int C>
void BicubicEnlarge(TIEBitmap& src, TIEBitmap& dst, Progress* progress) {
    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    const double xr = static_cast<double>(sw) / dw, yr = static_cast<double>(sh) / dh;
    const double high = sizeof(T) == 1 ? 255.0 : 65535.0;
    const std::vector<Segment> columns = Segments(sw, dw), rows = Segments(sh, dh);
    struct Tap {
        // Offsets into a source row, already multiplied by the channel count.
        size_t at[4];
        CubicWeights weights;
    };
    std::vector<Tap> taps;
    taps.reserve(static_cast<size_t>(dw));
    for (const Segment& column : columns) {
        Tap tap{{}, CubicWeights(column.fraction)};
        // The taps are the pixels at -1, 0, 1 and 2 from the column's source pixel; clamping
        // repeats the edge pixel.
        for (int i = 0; i < 4; ++i) tap.at[i] = static_cast<size_t>(IEClamp(column.pixel - 1 + i, 0, sw - 1)) * C;
        taps.push_back(tap);
    }
    // Four source rows interpolated across, each slot tagged with its row.
    std::vector<double> across[4];
    int32_t tags[4] = {-1, -1, -1, -1};
    auto row = [&](int32_t y) -> const double* {
        y = IEClamp(y, 0, sh - 1);
        // Four neighbouring rows fall into four different slots, so fetching one does not
        // overwrite another still in use. Rows clamped to the same edge share a slot and its
        // content.
        const int slot = y & 3;
        if (tags[slot] != y) {
            std::vector<double>& out = across[slot];
            out.resize(static_cast<size_t>(dw) * C);
            const T* line = reinterpret_cast<const T*>(src.GetScanline(y));
            double* o = out.data();
            for (const Tap& tap : taps)
                for (int k = 0; k < C; ++k)
                    *o++ = static_cast<double>(Trunc(tap.weights.Apply(line[tap.at[0] + k], line[tap.at[1] + k],
                                                                       line[tap.at[2] + k], line[tap.at[3] + k], 0, high)));
            tags[slot] = y;
        }
        return across[slot].data();
    };
    const double area = xr * yr;
    std::vector<T> out(static_cast<size_t>(dw) * C);
    int32_t written = 0;
    for (const Segment& vertical : rows) {
        if (written >= dh) break;
        const CubicWeights weights(vertical.fraction);
        // The four pointers stay valid together: their slots differ unless the row is the same,
        // and a slot keeps its size once filled.
        const double* lines[4] = {row(vertical.pixel - 1), row(vertical.pixel), row(vertical.pixel + 1),
                                  row(vertical.pixel + 2)};
        for (size_t i = 0; i < out.size(); ++i) {
            const double sample = weights.Apply(lines[0][i], lines[1][i], lines[2][i], lines[3][i], 0, high);
            // Multiplying and dividing by the area cancels out mathematically, but it repeats the
            // rounding of the sum in AreaInterp, which keeps the results equal bit for bit.
            out[i] = static_cast<T>(std::clamp<int64_t>(Trunc(area * sample / area + 0.5), 0, static_cast<int64_t>(high)));
        }
        std::memcpy(dst.GetScanline(written), out.data(), out.size() * sizeof(T));
        ++written;
        if (progress) progress->Report(static_cast<int>(Trunc(static_cast<double>(written) / dh * 100)), false);
    }
}

// T is the channel type (8 or 16 bits), C the channels per pixel.
template <typename T, int C>
void AreaInterp(TIEBitmap& src, TIEBitmap& dst, bool bicubic, Progress* progress) {
    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    const double xr = static_cast<double>(sw) / dw, yr = static_cast<double>(sh) / dh;
    // 0 means both sides grow, 1 the width only, 2 the height only, 3 neither. A side that grows
    // is interpolated; one that does not is handled by the area weights alone.
    const int mode = xr < 1 ? (yr < 1 ? 0 : 1) : (yr < 1 ? 2 : 3);
    if (bicubic && mode == 0) return BicubicEnlarge<T, C>(src, dst, progress);
    const double high = sizeof(T) == 1 ? 255.0 : 65535.0;
    const std::vector<Segment> columns = Segments(sw, dw), rows = Segments(sh, dh);
    // A window of four source rows, each slot tagged with its row.
    std::vector<T> window[4];
    int32_t tags[4] = {-1, -1, -1, -1};
    auto row = [&](int32_t y) -> const T* {
        y = IEClamp(y, 0, sh - 1);
        // As the rows move down, a new source row replaces the one four above it, so rows shared
        // by neighbouring steps are not fetched again.
        const int slot = y & 3;
        if (tags[slot] != y) {
            window[slot].resize(static_cast<size_t>(sw) * C);
            std::memcpy(window[slot].data(), src.GetScanline(y), static_cast<size_t>(sw) * C * sizeof(T));
            tags[slot] = y;
        }
        return window[slot].data();
    };
    // Channel k of pixel x, with x held inside the row, so the interpolation may ask for
    // neighbours beyond either edge.
    auto v = [&](const T* line, int32_t x, int k) -> double { return line[static_cast<size_t>(IEClamp(x, 0, sw - 1)) * C + k]; };
    std::vector<double> sums(static_cast<size_t>(dw) * C, 0.0);
    std::vector<T> out(static_cast<size_t>(dw) * C);
    const double areaScale = xr * yr;
    int32_t written = 0;
    for (const Segment& vertical : rows) {
        const int32_t y = vertical.pixel;
        const double f = vertical.endsAtDestination ? vertical.fraction : 1.0;
        const T* lines[4] = {row(y - 1), row(y), row(y + 1), row(y + 2)};
        int32_t column = 0;
        for (const Segment& horizontal : columns) {
            // The size of this piece in source pixels, which is its weight in the destination
            // pixel's sum.
            const double area = horizontal.length * vertical.length;
            const int32_t x = horizontal.pixel;
            const double kf = horizontal.endsAtDestination ? horizontal.fraction : 1.0;
            // Skips the empty pieces that coinciding edges leave in the segment list. Their flag
            // must still be looked at below, so they are not left out of the loop altogether.
            if (area != 0 && column < dw) {
                for (int k = 0; k < C; ++k) {
                    double sample;
                    if (!bicubic) {
                        switch (mode) {
                            case 0:
                                sample = (1 - f) * ((1 - kf) * v(lines[1], x, k) + kf * v(lines[1], x + 1, k)) +
                                         f * ((1 - kf) * v(lines[2], x, k) + kf * v(lines[2], x + 1, k));
                                break;
                            case 1: sample = (1 - kf) * v(lines[1], x, k) + kf * v(lines[1], x + 1, k); break;
                            case 2: sample = (1 - f) * v(lines[1], x, k) + f * v(lines[2], x, k); break;
                            default: sample = v(lines[1], x, k); break;
                        }
                    } else {
                        auto along = [&](const T* line) {
                            return CubicInterpolate(v(line, x - 1, k), v(line, x, k), v(line, x + 1, k), v(line, x + 2, k), kf, 0,
                                                    high);
                        };
                        switch (mode) {
                            case 0: {
                                double r[4];
                                for (int i = 0; i < 4; ++i) r[i] = static_cast<double>(Trunc(along(lines[i])));
                                sample = CubicInterpolate(r[0], r[1], r[2], r[3], f, 0, high);
                                break;
                            }
                            case 1: sample = along(lines[1]); break;
                            case 2:
                                sample = CubicInterpolate(v(lines[0], x, k), v(lines[1], x, k), v(lines[2], x, k), v(lines[3], x, k), f,
                                                          0, high);
                                break;
                            default: sample = v(lines[1], x, k); break;
                        }
                    }
                    // Reducing 3 pixels to 2 at unchanged height, values 30 and 60 give 1 * 30 +
                    // 0.5 * 60 = 60 for the first pixel, and 60 / 1.5 = 40 when the row is
                    // finished.
                    sums[static_cast<size_t>(column) * C + k] += area * sample;
                }
            }
            // Several pieces may feed one destination pixel; the column moves on when a piece
            // reaches its edge.
            if (horizontal.endsAtDestination) ++column;
        }
        // The row is complete once a piece ends at a destination edge. Until then the sums go on
        // collecting from further source rows.
        if (vertical.endsAtDestination && written < dh) {
            for (size_t i = 0; i < sums.size(); ++i)
                out[i] = static_cast<T>(std::clamp<int64_t>(Trunc(sums[i] / areaScale + 0.5), 0, static_cast<int64_t>(high)));
            std::memcpy(dst.GetScanline(written), out.data(), out.size() * sizeof(T));
            // Must be cleared before the next row, since the samples are added to what is there.
            std::fill(sums.begin(), sums.end(), 0.0);
            ++written;
            if (progress) progress->Report(static_cast<int>(Trunc(static_cast<double>(written) / dh * 100)), false);
        }
    }
}

// Relies on the kernel filters being consecutive in the enumeration, as the table lookup does too.
bool IsKernelFilter(TResampleFilter filter) { return filter >= rfTriangle && filter <= rfLinear; }

// Formats without a routine of their own: resampled as a 24-bit copy, then
// converted back to the source's format.
void ResampleThrough24(TIEBitmap& src, TIEBitmap& dst, TResampleFilter filter, void* sender,
                       const TIEProgressEvent& onProgress) {
    TIEBitmap source, target;
    source.AssignImage(src);
    source.SetPixelFormat(ie24RGB);
    target.Allocate(dst.GetWidth(), dst.GetHeight(), ie24RGB);
    // The copy is 24-bit, so this call takes the 24-bit branch and does not come back here. A
    // projection filter turns target into a one-bit bitmap, which the conversion below then starts
    // from.
    IEResampleFiltered(source, target, filter, sender, onProgress);
    const TIEPixelFormat format = dst.GetPixelFormat();
    // The source's palette is handed over before the conversion, so it is in place when the pixel
    // format is set.
    if (format == ie8p) target.PaletteColors = src.PaletteColors;
    target.SetPixelFormat(format);
    dst.AssignImage(target);
}

}  // namespace

// ---------------------------------------------------------------- entry points

void IEFillTransparentPixels(TIEBitmap& bitmap, TRGB color) {
    // Other formats and pictures without alpha are left as they are. Just pixels with alpha
    // exactly 0 are recoloured; partly transparent ones keep their colour.
    if (bitmap.GetPixelFormat() != ie24RGB || !bitmap.GetHasAlphaChannel()) return;
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    std::vector<uint8_t> mask(static_cast<size_t>(bitmap.GetWidth()));
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        std::memcpy(mask.data(), alpha->GetScanline(y), mask.size());
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
            if (mask[static_cast<size_t>(x)] == 0) std::memcpy(row + 3 * x, &color, 3);
    }
    alpha->UnmapAllRows();
    bitmap.UnmapAllRows();
}

// Copies raw pixels without mixing, so it works for palette indices as well, but dst must already
// have the source's pixel format. Empty bitmaps are left alone.
void IEStretchNearest(TIEBitmap& src, TIEBitmap& dst, void* sender, const TIEProgressEvent& onProgress) {
    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    const TIEPixelFormat format = src.GetPixelFormat();
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || format == ienull) return;
    AccessScope access(src, dst);
    Progress progress(onProgress, sender);
    const double r = static_cast<double>(sw) / dw;
    std::vector<int32_t> col(static_cast<size_t>(dw));
    // Positions are cut down, not centred: from 4 to 8 columns the sources are 0, 0, 1, 1, 2, 2,
    // 3, 3.
    for (int32_t i = 0; i < dw; ++i) col[static_cast<size_t>(i)] = IEMin(static_cast<int32_t>(Trunc(r * i)), sw - 1);
    const size_t bytes = static_cast<size_t>(IEBitsPerPixel[format] / 8);
    std::vector<uint8_t> in(static_cast<size_t>(src.GetRowLen()));
    int32_t loaded = -1;
    for (int32_t j = 0; j < dh; ++j) {
        progress.Report(static_cast<int>(Trunc(j * 100 / (dh + 0.5))));
        const int32_t y = IEMin(static_cast<int32_t>(Trunc(static_cast<double>(sh) / dh * j)), sh - 1);
        // When enlarging, neighbouring destination rows share a source row, which is then fetched
        // once.
        if (y != loaded) {
            std::memcpy(in.data(), src.GetScanline(y), in.size());
            loaded = y;
        }
        uint8_t* out = dst.GetScanline(j);
        if (format == ie1g)
            for (int32_t i = 0; i < dw; ++i) SetBit(out, i, GetBit(in.data(), col[static_cast<size_t>(i)]));
        else
            for (int32_t i = 0; i < dw; ++i)
                std::memcpy(out + bytes * static_cast<size_t>(i), in.data() + bytes * static_cast<size_t>(col[static_cast<size_t>(i)]), bytes);
    }
}

// Reads one-bit rows and writes 24-bit grey, the share of set bits in the area around each
// destination pixel. The rectangle includes x2 and y2.
void IEStretchAverage(TIEBitmap& src, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap& dst) {
    const int32_t sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
    const double fx = static_cast<double>(x2 - x1 + 1) / dw, fy = static_cast<double>(y2 - y1 + 1) / dh;
    std::vector<int32_t> left(static_cast<size_t>(dw)), right(static_cast<size_t>(dw));
    for (int32_t j = 0; j < dw; ++j) {
        // The window is centred on the scaled position: with fx = 4, pixel 1 covers x1 + 2 to x1 +
        // 6, both included. It is then held inside the bitmap, not the rectangle, so it can take
        // in pixels just outside the rectangle.
        int32_t l = x1 + static_cast<int32_t>(Trunc(fx * j - fx / 2)), r = x1 + static_cast<int32_t>(Trunc(fx / 2 + fx * j));
        left[static_cast<size_t>(j)] = IEMin(IEMax(l, 0), sw - 1);
        right[static_cast<size_t>(j)] = IEMin(IEMax(r, 0), sw - 1);
    }
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t i = 0; i < dh; ++i) {
        const int32_t top = IEClamp(y1 + static_cast<int32_t>(Trunc(fy * i - fy / 2)), 0, sh - 1);
        const int32_t bottom = IEClamp(y1 + static_cast<int32_t>(Trunc(Trunc(fy) / 2.0 + fy * i)), 0, sh - 1);
        rows.clear();
        for (int32_t y = top; y <= bottom; ++y) {
            const uint8_t* p = src.GetScanline(y);
            rows.emplace_back(p, p + src.GetRowLen());
        }
        uint8_t* out = dst.GetScanline(i);
        for (int32_t j = 0; j < dw; ++j) {
            int32_t set = 0, count = 0;
            for (const auto& row : rows)
                for (int32_t x = left[static_cast<size_t>(j)]; x <= right[static_cast<size_t>(j)]; ++x, ++count)
                    set += GetBit(row.data(), x) ? 1 : 0;
            // Three set bits out of four give 255 * 3 / 4 = 191. An empty window gives black and
            // avoids a division by zero.
            std::memset(out + 3 * j, count ? 255 * set / count : 0, 3);
        }
    }
    // Unmapped here because this function does not set up an AccessScope of its own.
    src.UnmapAllRows();
    dst.UnmapAllRows();
}

// The destination's format must fit the filter: the interpolating and kernel paths write 24-bit
// grey, while the projections produce one bit. IEResample sets it beforehand. A wrong source
// format, an empty bitmap or a filter not listed ends without a result.
void IEResample1Bit(TIEBitmap& src, TIEBitmap& dst, TResampleFilter filter) {
    if (src.GetPixelFormat() != ie1g || src.IsEmpty() || dst.IsEmpty()) return;
    AccessScope access(src, dst);
    switch (filter) {
        case rfFastLinear:
        case rfBilinear:
        case rfBicubic: FastLinear1Bit(src, dst); break;
        case rfProjectBW: Project1Bit(src, dst, false); break;
        case rfProjectWB: Project1Bit(src, dst, true); break;
        default:
            if (!IsKernelFilter(filter)) break;
            TwoPass<1>(
                src.GetWidth(), src.GetHeight(), dst.GetWidth(), dst.GetHeight(), IEResampleFilterEntry(filter),
                [&](int32_t y, uint8_t* out) { ReadBits(src, y, out); },
                [&](int32_t y, const uint8_t* in) { WriteGray24(dst, y, in); }, nullptr);
            break;
    }
}

// Used for grey pictures and for alpha channels alike. With rfNone the destination is left as it
// is.
void IEResampleGray8(TIEBitmap& src, TIEBitmap& dst, TResampleFilter filter) {
    if (src.GetBitCount() != 8 || dst.GetBitCount() != 8 || src.IsEmpty() || dst.IsEmpty()) return;
    AccessScope access(src, dst);
    if (IsKernelFilter(filter)) {
        const int32_t sw = src.GetWidth(), dw = dst.GetWidth();
        TwoPass<1>(
            sw, src.GetHeight(), dw, dst.GetHeight(), IEResampleFilterEntry(filter),
            [&](int32_t y, uint8_t* out) { std::memcpy(out, src.GetScanline(y), static_cast<size_t>(sw)); },
            [&](int32_t y, const uint8_t* in) { std::memcpy(dst.GetScanline(y), in, static_cast<size_t>(dw)); }, nullptr);
    } else if (filter == rfBilinear || filter == rfBicubic) {
        // As the colours of the same picture are: alpha must match them.
        AreaInterp<uint8_t, 1>(src, dst, filter == rfBicubic, nullptr);
    } else if (filter != rfNone) {
        // Besides rfFastLinear the projection filters end up here, so the alpha of a projected
        // picture is averaged or interpolated rather than reduced to two levels.
        FastLinearBytes<1>(src, dst, nullptr);
    }
}

void IEResampleFiltered(TIEBitmap& src, TIEBitmap& dst, TResampleFilter filter, void* sender,
                        const TIEProgressEvent& onProgress) {
    // Chooses by source format: 24-bit pictures have all the filters, 8-bit grey, 16-bit grey and
    // 48-bit colour go straight to bilinear and bicubic, and the rest is resampled through 24
    // bits. The branches other than the 24-bit one depend on the destination having a matching
    // format.
    if (src.IsEmpty() || dst.IsEmpty()) return;
    const TIEPixelFormat format = src.GetPixelFormat();
    Progress progress(onProgress, sender);
    if (format == ie24RGB) {
        AccessScope access(src, dst);
        switch (filter) {
            case rfFastLinear: FastLinearBytes<3>(src, dst, &progress); break;
            case rfBilinear:
            case rfBicubic: AreaInterp<uint8_t, 3>(src, dst, filter == rfBicubic, &progress); break;
            case rfProjectBW: Project24(src, dst, false, &progress); break;
            case rfProjectWB: Project24(src, dst, true, &progress); break;
            default:
                if (IsKernelFilter(filter)) Filtered24(src, dst, filter, &progress);
                break;
        }
    } else if ((filter == rfBilinear || filter == rfBicubic) && dst.GetPixelFormat() == format &&
               (format == ie8g || format == ie16g || format == ieRGB48)) {
        // Working in the source's own channel size keeps the full 16 bits, which the detour
        // through 24 bits would lose.
        AccessScope access(src, dst);
        const bool bicubic = filter == rfBicubic;
        if (format == ie8g) AreaInterp<uint8_t, 1>(src, dst, bicubic, &progress);
        else if (format == ie16g) AreaInterp<uint16_t, 1>(src, dst, bicubic, &progress);
        else AreaInterp<uint16_t, 3>(src, dst, bicubic, &progress);
    } else if (format == ie8g && filter != rfProjectBW && filter != rfProjectWB && filter != rfNone) {
        IEResampleGray8(src, dst, filter);
    } else if (format != ienull && filter != rfNone && dst.GetPixelFormat() == format) {
        ResampleThrough24(src, dst, filter, sender, onProgress);
    }
}

namespace {

// Colours weighted by their alpha, so that filters mix what is seen: a
// transparent pixel adds nothing, whatever colour it holds.
void Premultiply(TIEBitmap& src, TIEBitmap& out) {
    out.Allocate(src.GetWidth(), src.GetHeight(), ie24RGB);
    TIEBitmap* alpha = src.GetAlphaChannel();
    for (int32_t y = 0; y < src.GetHeight(); ++y) {
        const uint8_t* in = src.GetScanline(y);
        const uint8_t* a = alpha->GetScanline(y);
        uint8_t* o = out.GetScanline(y);
        // Adding 127 rounds to the nearest value: colour 200 at alpha 128 becomes (25600 + 127) /
        // 255 = 100.
        for (int32_t x = 0; x < src.GetWidth(); ++x)
            for (int k = 0; k < 3; ++k) o[3 * x + k] = static_cast<uint8_t>((in[3 * x + k] * a[x] + 127) / 255);
    }
}

// Undoes Premultiply with the resampled alpha, so that alpha must be ready first. Rounding costs a
// little: 100 at alpha 128 becomes (25500 + 64) / 128 = 199, not 200. Colour and alpha are
// filtered separately, so the colour can exceed its alpha; the minimum holds it at 255. Alpha 0
// gives black instead of a division by zero.
void Unpremultiply(TIEBitmap& bitmap) {
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        uint8_t* p = bitmap.GetScanline(y);
        const uint8_t* a = alpha->GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x)
            for (int k = 0; k < 3; ++k)
                p[3 * x + k] = a[x] == 0 ? 0 : static_cast<uint8_t>(IEMin((p[3 * x + k] * 255 + a[x] / 2) / a[x], 255));
    }
}

}  // namespace

// Works in a fixed order: colours first, then alpha, then the division of the colours by the new
// alpha. Nearest-pixel copies skip the weighting because they mix nothing.
void IEResample(TIEBitmap& src, TIEBitmap& dst, TResampleFilter filter, const TIEProgressEvent& onProgress,
                void* sender) {
    // Filters of pictures with alpha run on premultiplied colours.
    const bool premultiplied = src.GetHasAlphaChannel() && filter != rfNone && src.GetPixelFormat() == ie24RGB;
    if (premultiplied) {
        TIEBitmap weighted;
        Premultiply(src, weighted);
        IEResampleFiltered(weighted, dst, filter, sender, onProgress);
    } else if (filter == rfNone) {
        IEStretchNearest(src, dst, sender, onProgress);
    } else if (src.GetPixelFormat() == ie1g) {
        // The format is settled before resampling: projections give one bit, the other filters
        // 24-bit grey.
        dst.SetPixelFormat(filter == rfProjectBW || filter == rfProjectWB ? ie1g : ie24RGB);
        IEResample1Bit(src, dst, filter);
    } else {
        IEResampleFiltered(src, dst, filter, sender, onProgress);
    }
    if (src.GetHasAlphaChannel()) {
        TIEBitmap* srcAlpha = src.GetAlphaChannel();
        TIEBitmap* dstAlpha = dst.GetAlphaChannel();
        // The destination's alpha must match its picture in size before it can serve as a target.
        if (dstAlpha->GetWidth() != dst.GetWidth() || dstAlpha->GetHeight() != dst.GetHeight())
            dstAlpha->Allocate(dst.GetWidth(), dst.GetHeight(), ie8g);
        if (filter == rfNone)
            IEStretchNearest(*srcAlpha, *dstAlpha, nullptr, TIEProgressEvent());
        else
            IEResampleGray8(*srcAlpha, *dstAlpha, filter);
        // The flag is taken over from the source instead of being worked out from the resampled
        // values.
        dstAlpha->SetFullOpacity(srcAlpha->FullOpacity());
        // A projection has turned the destination into one bit per pixel by now; it holds no
        // weighted colours, so the division is skipped.
        if (premultiplied && dst.GetPixelFormat() == ie24RGB) Unpremultiply(dst);
    }
}

void IEResamplePart(TIEBitmap& src, TIEBitmap& dst, TResampleFilter filter, int32_t wholeWidth, int32_t wholeHeight,
                    const TRect& part) {
    // part is given in the coordinates of the whole result and must lie inside it, and the source
    // must not be empty; otherwise an exception is thrown before dst is touched.
    const int32_t pw = part.Right - part.Left, ph = part.Bottom - part.Top;
    if (src.IsEmpty() || wholeWidth < 1 || wholeHeight < 1 || pw < 1 || ph < 1 || part.Left < 0 || part.Top < 0 ||
        part.Right > wholeWidth || part.Bottom > wholeHeight)
        throw std::invalid_argument("The part to resample lies outside the resampled picture");
    const bool grey = src.GetPixelFormat() == ie8g && !src.GetHasAlphaChannel();
    // A source of a single pixel is kept out because TwoPass returns without writing for it; it
    // goes through the whole-picture path below.
    if (grey && IsKernelFilter(filter) && (src.GetWidth() >= 2 || src.GetHeight() >= 2)) {
        // Grey as IEResampleGray8 makes it, only the part.
        dst.Allocate(pw, ph, ie8g);
        const int32_t sw = src.GetWidth();
        AccessScope access(src, dst);
        // Passing the size of the whole with the part keeps scale and centres the same, so
        // neighbouring parts fit together without a seam.
        TwoPass<1>(
            sw, src.GetHeight(), wholeWidth, wholeHeight, IEResampleFilterEntry(filter),
            [&](int32_t y, uint8_t* out) { std::memcpy(out, src.GetScanline(y), static_cast<size_t>(sw)); },
            [&](int32_t y, const uint8_t* in) { std::memcpy(dst.GetScanline(y), in, static_cast<size_t>(pw)); }, nullptr,
            &part);
        return;
    }
    if (src.GetPixelFormat() != ie24RGB || !IsKernelFilter(filter) || (src.GetWidth() < 2 && src.GetHeight() < 2)) {
        // No part-wise routine for these: the whole, then the part of it.
        TIEBitmap whole(wholeWidth, wholeHeight, src.GetPixelFormat());
        IEResample(src, whole, filter, TIEProgressEvent(), nullptr);
        // The format is read after resampling because IEResample can change it, for example from
        // one bit to 24.
        dst.Allocate(pw, ph, whole.GetPixelFormat());
        whole.CopyRectTo(dst, part.Left, part.Top, 0, 0, pw, ph);
        if (whole.GetHasAlphaChannel()) {
            TIEBitmap* alpha = dst.GetAlphaChannel();
            whole.GetAlphaChannel()->CopyRectTo(*alpha, part.Left, part.Top, 0, 0, pw, ph);
            alpha->SetFullOpacity(whole.GetAlphaChannel()->FullOpacity());
        }
        return;
    }
    dst.Allocate(pw, ph, ie24RGB);
    const int32_t sw = src.GetWidth();
    const TIEFilterEntry& entry = IEResampleFilterEntry(filter);
    TIEBitmap* alpha = src.GetHasAlphaChannel() ? src.GetAlphaChannel() : nullptr;
    AccessScope access(src, dst);
    // With alpha the colours are weighted by it on the way in, as IEResample
    // weights them, and unweighted in the result.
    TwoPass<3>(
        sw, src.GetHeight(), wholeWidth, wholeHeight, entry,
        [&](int32_t y, uint8_t* out) {
            const uint8_t* in = src.GetScanline(y);
            if (!alpha) {
                std::memcpy(out, in, static_cast<size_t>(sw) * 3);
                return;
            }
            // Weighting row by row on the way in avoids a premultiplied copy of the entire source.
            const uint8_t* a = alpha->GetScanline(y);
            for (int32_t x = 0; x < sw; ++x)
                for (int k = 0; k < 3; ++k) out[3 * x + k] = static_cast<uint8_t>((in[3 * x + k] * a[x] + 127) / 255);
        },
        [&](int32_t y, const uint8_t* in) { std::memcpy(dst.GetScanline(y), in, static_cast<size_t>(pw) * 3); }, nullptr,
        &part);
    if (!alpha) return;
    TIEBitmap* partAlpha = dst.GetAlphaChannel();
    partAlpha->Allocate(pw, ph, ie8g);
    // Alpha takes a second run with the same filter and window, so its pixels line up with the
    // colours just written.
    TwoPass<1>(
        sw, src.GetHeight(), wholeWidth, wholeHeight, entry,
        [&](int32_t y, uint8_t* out) { std::memcpy(out, alpha->GetScanline(y), static_cast<size_t>(sw)); },
        [&](int32_t y, const uint8_t* in) { std::memcpy(partAlpha->GetScanline(y), in, static_cast<size_t>(pw)); },
        nullptr, &part);
    partAlpha->SetFullOpacity(alpha->FullOpacity());
    // The AccessScope covers src and dst but not their alpha bitmaps, so those are unmapped by
    // hand.
    alpha->UnmapAllRows();
    partAlpha->UnmapAllRows();
    Unpremultiply(dst);
}
