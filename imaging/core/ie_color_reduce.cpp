/*
 * Turns images into fewer colours and measures their colours. The conversions to one bit build a
 * separate ie1g bitmap and then assign it over the caller's, while quantizing, gray conversion,
 * channel swapping and histogram matching rewrite the rows in place. An automatic threshold runs
 * in a fixed order: the gray histogram, a level from the average colour or from the entropy, a
 * clamp between the darkest and lightest levels, and then the pass that writes bits. Pixels of
 * other formats reach the analysis through one helper that returns a TRGB. Scanlines are fetched
 * row by row, and most routines end by unmapping them.
 */
#include "imaging/core/ie_color_reduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_quantizer.h"
#include "platform/mathutil.h"

namespace {

// Compared with a gray level of 0 to 64. The first index is the column and the second the row,
// both modulo 8, so the pattern repeats over the image from its top left pixel.
constexpr uint8_t kDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

// The weights add up to 100, so white gives exactly 255 and equal channels give their own value
// back. The division truncates: pure red gives 5355 / 100 = 53.
int32_t Gray(TRGB c) { return (c.r * 21 + c.g * 71 + c.b * 8) / 100; }

// The leftmost pixel sits in the highest bit: x = 10 is byte 1, mask 0x20. The bit is cleared as
// well as set, so the row needs no zeroing first.
void PutBit(uint8_t* row, int32_t x, bool on) {
    auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    row[x >> 3] = on ? static_cast<uint8_t>(row[x >> 3] | mask) : static_cast<uint8_t>(row[x >> 3] & ~mask);
}

// Copied bytewise because a sample's address need not be aligned for a 16-bit read.
uint16_t Word(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// The colour of pixel x of a row for the analysis routines; ieRGB48 as
// Trunc(word * 255 / 65535) when exact, else its high bytes.
TRGB PixelColor(TIEBitmap& bitmap, const uint8_t* row, int32_t x, bool exact48) {
    // The two scalings differ for some words: 256 gives 256 * 255 / 65535 = 0 here, but 1 as a
    // high byte. Pixels are three words, six bytes, in the order red, green, blue.
    if (bitmap.GetPixelFormat() == ieRGB48 && exact48) {
        const uint8_t* p = row + 6 * x;
        auto scale = [](uint16_t w) { return static_cast<uint8_t>(uint32_t{w} * 255 / 65535); };
        return IECreateRGB(scale(Word(p)), scale(Word(p + 2)), scale(Word(p + 4)));
    }
    return IERowPixelRGB(bitmap, row, x);
}

// The caller sets PercentPerUnit first and passes the number of rows done. With 100 / (h + 0.5)
// the last row stays below 100: for 100 rows it reports 99.
void ReportRow(TIEProgressRec& progress, int32_t k) {
    if (progress.OnProgress) progress.Report(static_cast<int>(Trunc(k * progress.PercentPerUnit)));
}

}  // namespace

// Averages each row first and then the rows, truncating both times, so a channel can come out
// nearly 2 below the true mean. An empty bitmap gives zeros, which also keeps w and h from being
// divisors of zero.
TIEAverageColor IEAverageColor(TIEBitmap& bitmap) {
    TIEAverageColor result;
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    if (w == 0 || h == 0) return result;
    int64_t sums[3] = {0, 0, 0};
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        int64_t rowSums[3] = {0, 0, 0};
        for (int32_t x = 0; x < w; ++x) {
            TRGB c = PixelColor(bitmap, row, x, true);
            rowSums[0] += c.r;
            rowSums[1] += c.g;
            rowSums[2] += c.b;
        }
        // Adding the row's mean, not its sum, is the first truncation: a row of 0 and 1
        // contributes 0.
        for (int i = 0; i < 3; ++i) sums[i] += rowSums[i] / w;
    }
    bitmap.UnmapAllRows();
    result.Red = static_cast<int32_t>(sums[0] / h);
    result.Green = static_cast<int32_t>(sums[1] / h);
    result.Blue = static_cast<int32_t>(sums[2] / h);
    return result;
}

// An ie1g image fills only entries 0 and 1, not 0 and 255, and an ie8g one counts its bytes as
// they are. Other formats go through Gray, with 48-bit samples cut to their high bytes, as
// IEThresholdToBW does when it compares them.
void IEGrayHistogram(TIEBitmap& bitmap, int32_t counts[256]) {
    std::fill(counts, counts + 256, 0);
    const int32_t w = bitmap.GetWidth();
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            int32_t level;
            if (format == ie1g) level = (row[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
            else if (format == ie8g) level = row[x];
            else level = Gray(PixelColor(bitmap, row, x, false));
            ++counts[level & 255];
        }
    }
    bitmap.UnmapAllRows();
}

int32_t IENearestPaletteIndex(const TRGB* palette, int32_t count, TRGB color) {
    // The largest possible distance is 3 * 255 = 765, so 1000 lets the first entry win whatever it
    // is. The strict comparison below then keeps the earliest of equal entries.
    int32_t best = 0, distance = 1000;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t d = std::abs(palette[i].r - color.r) + std::abs(palette[i].g - color.g) + std::abs(palette[i].b - color.b);
        if (d < distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

// Gives bit 0 to the first colour met and settles which is darker only at the end, so one pass
// over the pixels is enough. An image without pixels gives nullptr. Both colour arguments may have
// been changed even when nullptr is returned.
std::unique_ptr<TIEBitmap> IEBitmapToBWIfTwoColors(TIEBitmap& bitmap, TRGB& first, TRGB& second, bool oneColour) {
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    auto result = std::make_unique<TIEBitmap>(w, h, ie1g);
    std::unordered_set<uint32_t> colors;
    // The count is tested between rows only, so the row with the third colour is finished before
    // the scan stops. That colour overwrites second, which does no harm as the result is dropped.
    for (int32_t y = 0; y < h && colors.size() <= 2; ++y) {
        uint8_t* out = result->GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c = bitmap.GetPixelRGB(x, y);
            if (colors.insert(IERGBToDWord(c)).second) {
                if (colors.size() == 1) first = c;
                else second = c;
            }
            PutBit(out, x, !(c == first));
        }
        result->UnmapAllRows();
    }
    if (colors.size() == 1 && oneColour && w > 0 && h > 0) {
        second = first;
        return result;
    }
    if (colors.size() != 2) return nullptr;
    const int32_t g1 = first.r * 21 + first.g * 71 + first.b * 8, g2 = second.r * 21 + second.g * 71 + second.b * 8;
    // Compares the two grays after rounding. White met first and black second gives 0 < 255, so
    // the bits are inverted and the colours swapped together, which keeps each bit value tied to
    // its colour. Two colours of equal rounded gray stay in the order they were met.
    if (RoundHalfEven(g2 / 100.0) < RoundHalfEven(g1 / 100.0)) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = result->GetScanline(y);
            for (int32_t i = 0; i < result->GetRowLen(); ++i) row[i] = static_cast<uint8_t>(~row[i]);
        }
        result->UnmapAllRows();
        std::swap(first, second);
    }
    return result;
}

// Matches in two steps: the channel is equalised through its own cumulative histogram, then each
// equalised level goes to the target level whose cumulative share is nearest. With half the
// samples at 10 and half at 200, and a target half at 50 and half at 100, 10 becomes 127 and then
// 50, and 200 becomes 255 and then 100. Other formats, empty images and a total of zero or less
// leave the bitmap unchanged.
void IEMatchHistogramChannel(TIEBitmap& bitmap, int32_t channel, const int32_t target[256], int64_t total) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    if ((format != ie24RGB && format != ieRGB48) || bitmap.IsEmpty() || total <= 0) return;
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    const bool wide = format == ieRGB48;
    // The 24-bit bytes run blue, green, red, but the 48-bit words run red, green, blue, hence the
    // reversed offset: channel 0 is at byte 4 and channel 2 at byte 0.
    auto sample = [&](uint8_t* row, int32_t x) -> uint8_t* { return wide ? row + 6 * x + 4 - 2 * channel : row + 3 * x + channel; };
    auto read = [&](uint8_t* p) -> int32_t { return wide ? Word(p) / 256 : *p; };
    auto write = [&](uint8_t* p, int32_t v) {
        // Times 257 puts the same value in both bytes, so 255 becomes 65535 and reading the sample
        // back gives exactly v. The two writes per pixel in the last loop depend on that.
        if (wide) {
            auto word = static_cast<uint16_t>(v * 257);
            std::memcpy(p, &word, 2);
        } else {
            *p = static_cast<uint8_t>(v);
        }
    };
    int64_t histogram[256] = {};
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) ++histogram[read(sample(row, x))];
    }
    double equalised[256];
    int64_t cumulative = 0;
    for (int i = 0; i < 256; ++i) {
        // The running sum ends at the pixel count, so the last entry is 255 and no entry lies
        // outside 0 to 255.
        cumulative += histogram[i];
        equalised[i] = static_cast<double>(cumulative) * 255 / (static_cast<double>(w) * h);
    }
    double goal[256];
    int64_t running = 0;
    for (int i = 0; i < 256; ++i) {
        running += target[i];
        goal[i] = 255.0 / static_cast<double>(total) * static_cast<double>(running);
    }
    int32_t map[256];
    for (int i = 0; i < 256; ++i) {
        // Equal distances keep the lowest level, so along a flat stretch of the target's curve the
        // first level is chosen, the one where the curve rose.
        int32_t best = 0;
        for (int j = 1; j < 256; ++j)
            if (std::fabs(i - goal[j]) < std::fabs(i - goal[best])) best = j;
        map[i] = best;
    }
    // Equalised, then mapped onto the target's cumulative curve.
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = sample(row, x);
            // The second write reads the equalised value that this one has just stored, so the two
            // cannot change places.
            write(p, static_cast<int32_t>(Trunc(equalised[read(p)])));
            write(p, map[read(p)]);
        }
    }
    bitmap.UnmapAllRows();
}

// Picture must be ie24RGB, and alpha must hold one byte per pixel and cover the same size. The
// first pass collects the colours that show, in scan order and with repeats; the repeats are what
// preserve their shares when the second pass hands them out.
std::unique_ptr<TIEBitmap> IEShownColours(TIEBitmap& picture, TIEBitmap& alpha, uint8_t shownFrom) {
    const int32_t width = picture.GetWidth(), height = picture.GetHeight();
    std::vector<TRGB> shown;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = picture.GetScanline(y);
        const uint8_t* a = alpha.GetScanline(y);
        for (int32_t x = 0; x < width; ++x)
            if (a[x] >= shownFrom) shown.push_back(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]});  // B, G, R
    }
    if (shown.empty()) return nullptr;
    auto copy = std::make_unique<TIEBitmap>(width, height, ie24RGB);
    size_t next = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = picture.GetScanline(y);
        const uint8_t* a = alpha.GetScanline(y);
        uint8_t* out = copy->GetScanline(y);
        for (int32_t x = 0; x < width; ++x) {
            // With three shown colours A, B, C and seven hidden pixels, the hidden ones take A, B,
            // C, A, B, C, A. The empty case has returned above, so the modulus is not zero.
            const void* colour = a[x] >= shownFrom ? static_cast<const void*>(row + 3 * x) : &shown[next++ % shown.size()];
            std::memcpy(out + 3 * x, colour, 3);
        }
    }
    return copy;
}

// Counts the reference's three byte positions, whose order blue, green, red is also the channel
// numbering of IEMatchHistogramChannel, so k serves for both. The three channels are matched
// independently of each other.
void IEMatchHistogram(TIEBitmap& reference, TIEBitmap& bitmap) {
    if (reference.GetPixelFormat() != ie24RGB || reference.IsEmpty() || bitmap.IsEmpty()) return;
    int32_t counts[3][256] = {};
    for (int32_t y = 0; y < reference.GetHeight(); ++y) {
        const uint8_t* row = reference.GetScanline(y);
        for (int32_t x = 0; x < reference.GetWidth(); ++x)
            for (int k = 0; k < 3; ++k) ++counts[k][row[3 * x + k]];
    }
    reference.UnmapAllRows();
    const int64_t total = int64_t{reference.GetWidth()} * reference.GetHeight();
    for (int k = 0; k < 3; ++k) IEMatchHistogramChannel(bitmap, k, counts[k], total);
}

void IERearrangeChannels(TIEBitmap& bitmap, const std::string& pattern, void* sender, const TIEProgressEvent& onProgress) {
    // Starts as the identity, so a pattern shorter than three letters leaves the remaining bytes
    // in place. "RGB" gives 2, 1, 0 and swaps red with blue, while "BGR" changes nothing.
    int32_t from[3] = {0, 1, 2};
    for (size_t i = 0; i < 3 && i < pattern.size(); ++i) {
        switch (std::toupper(static_cast<unsigned char>(pattern[i]))) {
            case 'B': from[i] = 0; break;
            case 'G': from[i] = 1; break;
            case 'R': from[i] = 2; break;
            default: break;
        }
    }
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = bitmap.GetScanline(y);
        // The second condition keeps the three-byte steps inside the row when the format has fewer
        // than three bytes per pixel.
        for (int32_t x = 0; x < w && 3 * (x + 1) <= bitmap.GetRowLen(); ++x, p += 3) {
            // All three bytes are saved first, since an assignment below may overwrite one that a
            // later channel still needs.
            const uint8_t pixel[3] = {p[0], p[1], p[2]};
            for (int k = 0; k < 3; ++k) p[k] = pixel[from[k]];
        }
        if (onProgress) onProgress(sender, static_cast<int>(Trunc(static_cast<double>(y) / h * 100)));
    }
    bitmap.UnmapAllRows();
}

void IEConvertToBWOrdered(TIEBitmap& bitmap, TIEProgressRec& progress) {
    if (bitmap.GetPixelFormat() != ie24RGB) return;
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    progress.PercentPerUnit = 100.0 / (h + 0.5);
    TIEBitmap bits(w, h, ie1g);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = bitmap.GetScanline(y);
        uint8_t* out = bits.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const TRGB c{in[3 * x], in[3 * x + 1], in[3 * x + 2]};
            // Gray 255 shifted right by 2 is 63, which does not exceed an entry of 63 and would
            // leave black dots in white areas. Near-white pixels therefore get 64, above the whole
            // matrix. Level 0 exceeds no entry, so black stays solid.
            const int32_t level = c.r >= 251 && c.g >= 251 && c.b >= 251 ? 64 : Gray(c) >> 2;
            PutBit(out, x, level > kDither[x & 7][y & 7]);
        }
        bits.UnmapAllRows();
        ReportRow(progress, y + 1);
    }
    bitmap.UnmapAllRows();
    bitmap.AssignImage(bits);
}

namespace {

// The grey of the average colour.
int32_t AverageThreshold(TIEBitmap& source) {
    const TIEAverageColor average = IEAverageColor(source);
    return (average.Red * 21 + average.Green * 71 + average.Blue * 8) / 100;
}

// The level that splits the grey histogram into the two parts of the most
// entropy together; 256 where nothing splits it (one level).
int32_t MaximumEntropyThreshold(const int32_t counts[256]) {
    int64_t total = 0;
    for (int i = 0; i < 256; ++i) total += counts[i];
    double entropy = 0;
    for (int i = 0; i < 256; ++i)
        if (counts[i] > 0) {
            // Empty levels are skipped because the logarithm of zero is not finite; they add
            // nothing to the entropy.
            const double p = static_cast<double>(counts[i]) / static_cast<double>(total);
            entropy -= p * std::log(p);
        }
    // The score may be negative (a part of very few pixels): the first
    // split is taken whatever its score, not only one above zero.
    int32_t threshold = 256;
    double best = -std::numeric_limits<double>::infinity(), belowEntropy = 0;
    int64_t belowCount = 0;
    // The lower part is levels 0 to t - 1 and the upper part t to 255, matching the test gray >=
    // threshold that sets a bit.
    for (int t = 1; t <= 255; ++t) {
        const int32_t count = counts[t - 1];
        if (count > 0) {
            const double p = static_cast<double>(count) / static_cast<double>(total);
            belowEntropy -= p * std::log(p);
        }
        belowCount += count;
        // With one part empty, the score would take the logarithm of zero and divide by zero.
        if (belowCount == 0 || belowCount == total) continue;
        const double below = static_cast<double>(belowCount) / static_cast<double>(total);
        // The sum of both parts' entropies, each over its own share: the first term is ln(below) +
        // ln(1 - below), which corrects for rescaling the probabilities. Two equally filled
        // levels, 10 and 200, score about 0 at every split from 11 to 200.
        const double score = std::log(below - below * below) + belowEntropy / below + (entropy - belowEntropy) / (1 - below);
        if (score > best) {
            best = score;
            threshold = t;
        }
    }
    return threshold;
}

// What every automatic threshold makes of its level: a picture of one grey
// level (navy, black, red) goes by the middle grey, as the writers' one bit
// does, rather than white whole; one of two levels or more is split
// between its darkest and its lightest, however few pixels one side has
// (black with one white pixel, whose average rounds to 0).
int32_t SplitBetweenLevels(const int32_t counts[256], int32_t threshold) {
    int32_t darkest = 0, lightest = 255;
    while (darkest < 255 && counts[darkest] == 0) ++darkest;
    while (lightest > 0 && counts[lightest] == 0) --lightest;
    // The lower limit makes the darkest level black and the upper one makes the lightest white:
    // black with one white pixel and threshold 0 gives 1. An empty histogram leaves darkest at 255
    // and lightest at 0 and also takes 128, so the clamp's limits are never reversed.
    return darkest >= lightest ? 128 : std::clamp(threshold, darkest + 1, lightest);
}

}  // namespace

// An ie1g source is copied as it is, whatever the threshold. An empty source leaves the
// destination alone. A given threshold of 0 sets all bits and one above 255 sets none.
void IEThresholdToBW(TIEBitmap& source, TIEBitmap& destination, int32_t threshold, TIEProgressRec& progress) {
    if (source.GetPixelFormat() == ie1g) {
        destination.AssignImage(source);
        return;
    }
    const int32_t w = source.GetWidth(), h = source.GetHeight();
    if (w == 0 || h == 0) return;
    progress.PercentPerUnit = 100.0 / (h + 0.5);
    if (threshold == -1 || threshold == -2) {
        int32_t counts[256];
        // Needed for the average too, as the clamp takes the darkest and lightest levels from it.
        IEGrayHistogram(source, counts);
        threshold = threshold == -2 ? MaximumEntropyThreshold(counts) : AverageThreshold(source);
        threshold = SplitBetweenLevels(counts, threshold);
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = source.GetScanline(y);
        uint8_t* out = destination.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) PutBit(out, x, Gray(PixelColor(source, in, x, false)) >= threshold);
        destination.UnmapAllRows();
        ReportRow(progress, y + 1);
    }
    source.UnmapAllRows();
}

void IEConvertToBWThreshold(TIEBitmap& bitmap, int32_t threshold, TIEProgressRec& progress) {
    if (bitmap.GetPixelFormat() != ie24RGB) return;
    TIEBitmap bits(bitmap.GetWidth(), bitmap.GetHeight(), ie1g);
    IEThresholdToBW(bitmap, bits, threshold, progress);
    bitmap.AssignImage(bits);
}

// The quantizer is built from the whole image before any pixel is replaced. Without a caller's
// palette a local one of colorCount entries stands in, since the pixels are rewritten from the
// palette by index.
void IEQuantizeColors(TIEBitmap& bitmap, int32_t colorCount, TRGB* palette, void* sender,
                      const TIEProgressEvent& onProgress) {
    if (bitmap.GetPixelFormat() != ie24RGB || colorCount < 1) return;
    std::vector<TRGB> own;
    if (!palette) {
        own.resize(static_cast<size_t>(colorCount));
        palette = own.data();
    }
    TIEQuantizer quantizer(bitmap, palette, colorCount);
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < w; ++x) {
            const int32_t index = quantizer.ColorIndex(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]});
            // A negative index leaves the pixel with the colour it had.
            if (index >= 0) std::memcpy(row + 3 * x, &palette[index], 3);
        }
        if (onProgress) onProgress(sender, static_cast<int>(Trunc(100 / (h + 0.5) * (y + 1))));
    }
    bitmap.UnmapAllRows();
}

// The rectangle is cut to the image first: -5, 2, 10, 900 on an image of 100 x 50 becomes columns
// 0 to 9 and rows 2 to 49. One that is empty after that changes no pixel. Progress counts the
// rectangle's rows, not the image's.
void IEConvertToGray24(TIEBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, void* sender,
                       const TIEProgressEvent& onProgress) {
    if (bitmap.GetPixelFormat() != ie24RGB) return;
    x2 = std::min(x2, bitmap.GetWidth());
    y2 = std::min(y2, bitmap.GetHeight());
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    if (y2 <= y1) return;
    const int32_t rows = y2 - y1;
    for (int32_t y = y1; y < y2; ++y) {
        uint8_t* p = bitmap.GetScanline(y);
        for (int32_t x = x1; x < x2; ++x) {
            auto g = static_cast<uint8_t>(Gray(TRGB{p[3 * x], p[3 * x + 1], p[3 * x + 2]}));
            std::memset(p + 3 * x, g, 3);
        }
        if (onProgress) onProgress(sender, static_cast<int>(Trunc((y - y1 + 1) * 100 / (rows + 0.5))));
    }
    bitmap.UnmapAllRows();
}
