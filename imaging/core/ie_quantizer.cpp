#include "imaging/core/ie_quantizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "imaging/core/ie_helpers.h"
#include "platform/mathutil.h"
#include "platform/row_loops.h"

namespace {

// Nearest integer, halves to even.
int32_t Nearest(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

bool IsGrey(TIEBitmap& bitmap) {
    switch (bitmap.GetPixelFormat()) {
        case ie8p:
            for (int32_t i = 0; i < bitmap.GetPaletteLen(); ++i) {
                TRGB c = bitmap.GetPaletteColor(i);
                if (c.r != c.g || c.g != c.b) return false;
            }
            return true;
        case ie24RGB:
        case ieRGB48: {
            const bool wide = bitmap.GetPixelFormat() == ieRGB48;
            const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* row = bitmap.GetScanline(y);
                for (int32_t x = 0; x < width; ++x) {
                    bool equal = wide ? std::memcmp(row + 6 * x, row + 6 * x + 2, 2) == 0 &&
                                            std::memcmp(row + 6 * x + 2, row + 6 * x + 4, 2) == 0
                                      : row[3 * x] == row[3 * x + 1] && row[3 * x + 1] == row[3 * x + 2];
                    if (!equal) {
                        bitmap.UnmapAllRows();
                        return false;
                    }
                }
            }
            bitmap.UnmapAllRows();
            return true;
        }
        default: return true;
    }
}

}  // namespace

// ---------------------------------------------------------------- histogram boxes

class TIEHistogramQuantizer {
public:
    TIEHistogramQuantizer(TIEBitmap& bitmap, TRGB* palette, int32_t colors);
    // The entries filled: fewer than asked when no box could be cut further.
    int32_t Made() const { return made_; }

private:
    struct Box {
        double variance = 0;
        double mean[3] = {0, 0, 0};
        int32_t count = 0;
        int32_t marginal[3][32] = {};
        int32_t lo[3] = {0, 0, 0};
        int32_t hi[3] = {32, 32, 32};
    };
    int32_t Cell(int32_t r, int32_t g, int32_t b) const { return histogram_[static_cast<size_t>(r * 1024 + g * 32 + b)]; }
    void Statistics(Box& box) const;
    bool Split(int32_t index, int32_t slot);
    bool Cut(const Box& box, int channel, Box& part1, Box& part2, double& score) const;

    std::vector<int32_t> histogram_ = std::vector<int32_t>(32768);
    std::vector<Box> boxes_;
    int64_t total_ = 0;
    int32_t made_ = 0;
};

TIEHistogramQuantizer::TIEHistogramQuantizer(TIEBitmap& bitmap, TRGB* palette, int32_t colors) {
    colors = std::clamp(colors, 1, 256);
    boxes_.resize(static_cast<size_t>(colors));
    Box& first = boxes_[0];
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            int32_t b = row[3 * x] >> 3, g = row[3 * x + 1] >> 3, r = row[3 * x + 2] >> 3;
            const size_t cell = static_cast<size_t>(r * 1024 + g * 32 + b);
            ++histogram_[cell];
            ++first.marginal[0][r];
            ++first.marginal[1][g];
            ++first.marginal[2][b];
        }
    }
    bitmap.UnmapAllRows();
    total_ = int64_t{bitmap.GetWidth()} * bitmap.GetHeight();
    first.count = static_cast<int32_t>(total_);
    Statistics(first);
    int32_t made = 1;
    while (made < colors) {
        int32_t pick = -1;
        for (int32_t i = 0; i < made; ++i)
            if (boxes_[static_cast<size_t>(i)].variance > 0 &&
                (pick < 0 || boxes_[static_cast<size_t>(i)].variance > boxes_[static_cast<size_t>(pick)].variance))
                pick = i;
        if (pick < 0) break;
        if (Split(pick, made)) ++made;
    }
    // Each box's entry is the mean of its pixels' own colours (the cells'
    // indexes put every entry up to half a cell off). The boxes share no
    // cell that holds pixels: each such cell names its box, and the
    // pixels are summed into their boxes in a second pass (colour sums a
    // cell took a zeroed megabyte a palette).
    std::vector<uint8_t> boxOf(32768);
    for (int32_t i = 0; i < made; ++i) {
        const Box& box = boxes_[static_cast<size_t>(i)];
        for (int32_t r = box.lo[0]; r < box.hi[0]; ++r)
            for (int32_t g = box.lo[1]; g < box.hi[1]; ++g)
                for (int32_t b = box.lo[2]; b < box.hi[2]; ++b)
                    if (const size_t cell = static_cast<size_t>(r * 1024 + g * 32 + b); histogram_[cell])
                        boxOf[cell] = static_cast<uint8_t>(i);
    }
    std::vector<std::array<int64_t, 4>> sums(static_cast<size_t>(made), std::array<int64_t, 4>{0, 0, 0, 0});
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            auto& sum = sums[boxOf[static_cast<size_t>((r >> 3) * 1024 + (g >> 3) * 32 + (b >> 3))]];
            sum[0] += r, sum[1] += g, sum[2] += b, ++sum[3];
        }
    }
    bitmap.UnmapAllRows();
    for (int32_t i = 0; i < made; ++i) {
        const Box& box = boxes_[static_cast<size_t>(i)];
        const std::array<int64_t, 4>& sum = sums[static_cast<size_t>(i)];
        const int64_t pixels = sum[3];
        auto channel = [&](int c) {
            return pixels ? static_cast<uint8_t>(std::clamp(Nearest(static_cast<double>(sum[static_cast<size_t>(c)]) / static_cast<double>(pixels)), 0, 255))
                          : static_cast<uint8_t>(std::clamp(Nearest(box.mean[c]) * 8, 0, 255));
        };
        palette[i] = IECreateRGB(channel(0), channel(1), channel(2));
    }
    made_ = made;
}

void TIEHistogramQuantizer::Statistics(Box& box) const {
    box.variance = 0;
    if (box.count == 0) return;
    for (int c = 0; c < 3; ++c) {
        double sum = 0, squares = 0;
        for (int32_t j = box.lo[c]; j < box.hi[c]; ++j) {
            sum += double{1.0} * j * box.marginal[c][j];
            squares += double{1.0} * j * j * box.marginal[c][j];
        }
        box.mean[c] = sum / box.count;
        box.variance += squares - box.mean[c] * box.mean[c] * box.count;
    }
    box.variance /= static_cast<double>(total_);
}

bool TIEHistogramQuantizer::Cut(const Box& box, int channel, Box& part1, Box& part2, double& score) const {
    const int32_t lo = box.lo[channel], hi = box.hi[channel];
    if (hi == lo + 1) return false;
    const double m = box.mean[channel];
    const int32_t n = box.count;
    const int32_t* h = box.marginal[channel];
    const int32_t s = Nearest((lo + m) * 0.5), e = Nearest((hi + m) * 0.5);
    int64_t running = 0;
    for (int32_t j = lo; j < s; ++j) running += h[j];
    double partial = 0, bestScore = -1;
    int32_t best = s;
    int64_t bestCount = n;
    for (int32_t j = s; j <= e && j < 32; ++j) {
        running += h[j];
        if (running == n) break;
        partial += static_cast<double>(h[j]) * j / n;
        double value = static_cast<double>(running) / static_cast<double>(n - running) * (m - partial) * (m - partial);
        if (value > bestScore) {
            bestScore = value;
            best = j;
            bestCount = running;
        }
    }
    if (bestCount == 0 || bestCount == n) return false;
    part1 = box;
    part2 = box;
    part1.hi[channel] = best + 1;
    part2.lo[channel] = best + 1;
    part1.count = static_cast<int32_t>(bestCount);
    part2.count = n - part1.count;
    std::memset(part1.marginal, 0, sizeof part1.marginal);
    for (int32_t r = part1.lo[0]; r < part1.hi[0]; ++r)
        for (int32_t g = part1.lo[1]; g < part1.hi[1]; ++g)
            for (int32_t b = part1.lo[2]; b < part1.hi[2]; ++b) {
                int32_t v = Cell(r, g, b);
                part1.marginal[0][r] += v;
                part1.marginal[1][g] += v;
                part1.marginal[2][b] += v;
            }
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 32; ++j) part2.marginal[c][j] = box.marginal[c][j] - part1.marginal[c][j];
    for (Box* part : {&part1, &part2}) {
        for (int c = 0; c < 3; ++c) {
            int32_t first = 32, last = 0;
            for (int32_t j = 0; j < 32; ++j)
                if (part->marginal[c][j] != 0) {
                    first = std::min(first, j);
                    last = j + 1;
                }
            part->lo[c] = first;
            part->hi[c] = first == 32 ? 1 : last;
        }
        Statistics(*part);
    }
    score = part1.variance + part2.variance;
    return true;
}

bool TIEHistogramQuantizer::Split(int32_t index, int32_t slot) {
    Box& box = boxes_[static_cast<size_t>(index)];
    if (box.variance == 0 || box.count == 0) {
        box.variance = 0;
        return false;
    }
    constexpr double kFailed = 17523.6;
    Box parts[3][2];
    double score[3];
    for (int c = 0; c < 3; ++c)
        if (!Cut(box, c, parts[c][0], parts[c][1], score[c])) score[c] = kFailed;
    int chosen = -1;
    if (score[0] < kFailed && score[0] <= score[1] && score[0] <= score[2])
        chosen = 0;
    else if (score[1] < kFailed && score[1] <= score[0] && score[1] <= score[2])
        chosen = 1;
    else if (score[2] < kFailed)
        chosen = 2;
    if (chosen < 0) {
        box.variance = 0;
        return false;
    }
    boxes_[static_cast<size_t>(slot)] = parts[chosen][1];
    boxes_[static_cast<size_t>(index)] = parts[chosen][0];
    return true;
}

// ---------------------------------------------------------------- neural network

int32_t IENeuralSampleFactor(int64_t pixels, int32_t quality) {
    if (quality == -1) {
        if (pixels < 2000) return 1;
        return std::clamp<int64_t>(Nearest(static_cast<double>(pixels - 2000) * 13 / 148000 + 2), 1, 30);
    }
    return static_cast<int32_t>(Trunc((100 - quality) / 100.0 * 29)) + 1;
}

class TIENeuralQuantizer {
public:
    TIENeuralQuantizer(TIEBitmap& bitmap, TRGB* palette, int32_t colors, int32_t quality);

private:
    int32_t Contest(int32_t b, int32_t g, int32_t r);
    void Move(size_t i, int32_t b, int32_t g, int32_t r, int32_t alpha, int32_t scale) {
        blue_[i] -= (blue_[i] - b) * alpha / scale;
        green_[i] -= (green_[i] - g) * alpha / scale;
        red_[i] -= (red_[i] - r) * alpha / scale;
    }
    int32_t n_;
    // The neurons' colours, a channel an array: the contest goes through
    // each channel of every neuron for every sample.
    std::vector<int32_t> blue_, green_, red_;
    std::vector<int32_t> bias_, frequency_;
    // The neurons whose frequency decays (1,024 and above): below that the
    // decay takes nothing, and a large network's neurons start there and
    // mostly stay, so only these are gone through for it.
    std::vector<int32_t> decaying_;
    std::vector<uint8_t> isDecaying_;
};

TIENeuralQuantizer::TIENeuralQuantizer(TIEBitmap& bitmap, TRGB* palette, int32_t colors, int32_t quality)
    : n_(std::clamp(colors, 1, 256)),
      blue_(static_cast<size_t>(n_)),
      green_(static_cast<size_t>(n_)),
      red_(static_cast<size_t>(n_)),
      bias_(static_cast<size_t>(n_)),
      frequency_(static_cast<size_t>(n_), 65536 / n_) {
    isDecaying_.assign(static_cast<size_t>(n_), 0);
    for (int32_t i = 0; i < n_; ++i) {
        int32_t v = i * 4096 / n_;
        blue_[static_cast<size_t>(i)] = green_[static_cast<size_t>(i)] = red_[static_cast<size_t>(i)] = v;
        if (frequency_[static_cast<size_t>(i)] >= 1024) decaying_.push_back(i), isDecaying_[static_cast<size_t>(i)] = 1;
    }
    const int32_t width = bitmap.GetWidth();
    const int64_t pixels = int64_t{width} * bitmap.GetHeight();
    const int64_t lengthCount = pixels * 3;
    const int32_t factor = IENeuralSampleFactor(pixels, quality);
    const int32_t alphaDecrement = 30 + (factor - 1) / 3;
    // The network learns from a sample at a time: a small picture is gone
    // through again until each neuron has seen some 64 samples (an
    // icon of 16 x 16 gave each of 255 neurons about one, and colours a
    // tenth of the range off).
    const int64_t samples = std::max<int64_t>(lengthCount / (3 * factor), int64_t{n_} * 64);
    const int64_t delta = std::max<int64_t>(samples / 100, 1);
    int32_t alpha = 1024;
    int32_t radius = (n_ / 8) * 64;
    std::vector<int32_t> powers(static_cast<size_t>(std::max(n_ / 8, 1)) + 1);
    int32_t rad = 0;
    auto refresh = [&] {
        rad = radius >> 6;
        if (rad <= 1) rad = 0;
        for (int32_t i = 0; i < rad; ++i)
            powers[static_cast<size_t>(i)] = alpha * (((rad * rad - i * i) * 256) / (rad * rad));
    };
    refresh();
    int64_t step = 499;
    if (lengthCount % 499 == 0) {
        step = 491;
        if (lengthCount % 491 == 0) {
            step = 487;
            if (lengthCount % 487 == 0) step = 503;
        }
    }
    int64_t position = 0;
    for (int64_t i = 0; i < samples; ++i) {
        const uint8_t* p = bitmap.GetScanline(static_cast<int32_t>(position / width)) + 3 * (position % width);
        const int32_t b = p[0] * 16, g = p[1] * 16, r = p[2] * 16;
        const int32_t j = Contest(b, g, r);
        Move(static_cast<size_t>(j), b, g, r, alpha, 1024);
        if (rad > 0) {
            const int32_t lo = std::max(j - rad, -1), hi = std::min(j + rad, n_);
            int32_t k = j + 1, m = j - 1, q = 1;
            while (k < hi || m > lo) {
                const int32_t a = powers[static_cast<size_t>(q++)];
                if (k < hi) Move(static_cast<size_t>(k++), b, g, r, a, 262144);
                if (m > lo) Move(static_cast<size_t>(m--), b, g, r, a, 262144);
            }
        }
        position += step;
        while (position >= pixels) position -= pixels;
        if ((i + 1) % delta == 0) {
            alpha -= alpha / alphaDecrement;
            radius -= radius / 30;
            refresh();
        }
    }
    bitmap.UnmapAllRows();
    for (size_t i = 0; i < static_cast<size_t>(n_); ++i)
        palette[i] = TRGB{static_cast<uint8_t>(std::clamp(blue_[i] >> 4, 0, 255)),
                          static_cast<uint8_t>(std::clamp(green_[i] >> 4, 0, 255)),
                          static_cast<uint8_t>(std::clamp(red_[i] >> 4, 0, 255))};
}

// Every sample goes through every neuron: the same arithmetic on each,
// outside the comparison hooks (see row_loops.h). The distances first, a
// channel an array at a time (the compiler takes several neurons a step),
// then the nearest and the winner among them.
TW_ROW_LOOP int32_t TIENeuralQuantizer::Contest(int32_t b, int32_t g, int32_t r) {
    int32_t bestDistance = INT32_MAX, biasedBest = INT32_MAX, best = 0, winner = 0;
    const int32_t *blue = blue_.data(), *green = green_.data(), *red = red_.data();
    const int32_t* bias = bias_.data();
    const int32_t n = n_;
    int32_t distances[256];
    for (int32_t i = 0; i < n; ++i) distances[i] = std::abs(blue[i] - b) + std::abs(green[i] - g) + std::abs(red[i] - r);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t distance = distances[i];
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        const int32_t biased = distance - static_cast<int32_t>(static_cast<uint32_t>(bias[i]) >> 12);
        if (biased < biasedBest) {
            biasedBest = biased;
            winner = i;
        }
    }
    // Each neuron's frequency decays by a 1,024th, which goes to its bias;
    // a frequency never falls below 0, and below 1,024 nothing goes.
    for (size_t k = 0; k < decaying_.size();) {
        const auto i = static_cast<size_t>(decaying_[k]);
        const int32_t betaFreq = frequency_[i] >> 10;
        frequency_[i] -= betaFreq;
        bias_[i] += betaFreq * 1024;
        if (frequency_[i] >= 1024) {
            ++k;
        } else {
            isDecaying_[i] = 0;
            decaying_[k] = decaying_.back();
            decaying_.pop_back();
        }
    }
    const auto chosen = static_cast<size_t>(best);
    frequency_[chosen] += 64;
    bias_[chosen] -= 65536;
    if (!isDecaying_[chosen] && frequency_[chosen] >= 1024) decaying_.push_back(best), isDecaying_[chosen] = 1;
    return winner;
}

// ---------------------------------------------------------------- nearest entry

// The entries sorted by the sum of their channels: an entry whose sum is d
// from a colour's is at least d / sqrt(3) from it, which ends the search
// each way along the sorted entries.
class TIENearestEntry {
public:
    explicit TIENearestEntry(const std::vector<std::array<double, 3>>& entries) {
        order_.resize(entries.size());
        for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
        auto sum = [&entries](uint32_t i) { return entries[i][0] + entries[i][1] + entries[i][2]; };
        std::stable_sort(order_.begin(), order_.end(), [&](uint32_t a, uint32_t b) { return sum(a) < sum(b); });
        position_.resize(order_.size());
        for (uint32_t k = 0; k < order_.size(); ++k) {
            const uint32_t i = order_[k];
            position_[i] = k;
            keys_.push_back(sum(i));
            sorted_.push_back(entries[i]);
        }
        // Each entry's squared distance to the nearest other one.
        spacing_.assign(order_.size(), std::numeric_limits<double>::infinity());
        for (size_t k = 0; k < sorted_.size(); ++k) {
            double& nearest = spacing_[k];
            for (size_t j = k + 1; j < sorted_.size(); ++j) {
                const double dk = keys_[j] - keys_[k];
                if (dk * dk > 3 * nearest * (1 + 1e-6)) break;
                nearest = std::min(nearest, Squared(sorted_[j], sorted_[k].data()));
            }
            for (size_t j = k; j-- > 0;) {
                const double dk = keys_[k] - keys_[j];
                if (dk * dk > 3 * nearest * (1 + 1e-6)) break;
                nearest = std::min(nearest, Squared(sorted_[j], sorted_[k].data()));
            }
        }
    }
    // The index of the nearest entry, the first of equals; its squared
    // distance through distance. A guess (an entry likely near, such as
    // the colour's nearest in the last round) narrows the search from the
    // start and changes no answer. Called for every colour of a picture in
    // every round, it goes without the comparison hooks (see row_loops.h).
    TW_ROW_LOOP uint32_t Find(const double* c, double* distance = nullptr, uint32_t guess = UINT32_MAX) const {
        const size_t n = keys_.size();
        const double key = c[0] + c[1] + c[2];
        double best = std::numeric_limits<double>::infinity();
        uint32_t found = 0;
        const std::array<double, 3>* sorted = sorted_.data();
        const uint32_t* order = order_.data();
        auto consider = [&](size_t k) __attribute__((always_inline)) {
            const double d = Squared(sorted[k], c);
            if (d < best || (d == best && order[k] < found)) best = d, found = order[k];
        };
        if (guess < n) {
            // A colour nearer the guess than half the way to the guess's
            // nearest other entry has no other as near (by the triangle
            // inequality, with a margin for rounding): no search.
            consider(position_[guess]);
            if (4 * best * (1 + 1e-9) < spacing_[position_[guess]]) {
                if (distance) *distance = best;
                return found;
            }
        }
        // From the first entry of a sum no less than the colour's, each way.
        const double* keys = keys_.data();
        size_t up = 0;
        for (size_t count = n; count > 0;) {
            const size_t half = count / 2;
            if (keys[up + half] < key) up += half + 1, count -= half + 1;
            else count = half;
        }
        size_t down = up;
        while (up < n || down > 0) {
            if (up < n) {
                const double dk = keys_[up] - key;
                if (dk * dk > 3 * best) up = n;
                else consider(up++);
            }
            if (down > 0) {
                const double dk = key - keys_[down - 1];
                if (dk * dk > 3 * best) down = 0;
                else consider(--down);
            }
        }
        if (distance) *distance = best;
        return found;
    }

private:
    __attribute__((always_inline)) static double Squared(const std::array<double, 3>& entry, const double* c) {
        const double dr = entry[0] - c[0], dg = entry[1] - c[1], db = entry[2] - c[2];
        return dr * dr + dg * dg + db * db;
    }

    std::vector<double> keys_;
    std::vector<std::array<double, 3>> sorted_;
    std::vector<double> spacing_;  // of each entry in sorted_ to its nearest other
    std::vector<uint32_t> order_;
    std::vector<uint32_t> position_;  // of each entry in sorted_
};

namespace {

// The colours of a picture (r, g, b) and their pixels.
struct TColourSet {
    std::vector<std::array<double, 3>> colour;
    std::vector<double> weight;
};

// Refining a palette looks at no more colours than this: past it, pictures
// give the mean colours of the cells of a grid, which bounds the time
// whatever the picture's size and colours.
constexpr size_t kMostRefined = 65536;

TColourSet CountColours(TIEBitmap& bitmap) {
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    TColourSet set;
    if (int64_t{width} * height <= (int64_t{1} << 20)) {
        // The pixels' keys sorted, then counted run by run: a table of
        // colours took an allocation a colour, most of the time spent here.
        std::vector<uint32_t> keys;
        keys.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = bitmap.GetScanline(y);
            for (int32_t x = 0; x < width; ++x)
                keys.push_back(uint32_t{row[3 * x]} | uint32_t{row[3 * x + 1]} << 8 | uint32_t{row[3 * x + 2]} << 16);
        }
        bitmap.UnmapAllRows();
        std::sort(keys.begin(), keys.end());
        size_t distinct = 0;
        for (size_t i = 0; i < keys.size(); ++i) distinct += i == 0 || keys[i] != keys[i - 1];
        if (distinct <= kMostRefined) {
            set.colour.reserve(distinct);
            set.weight.reserve(distinct);
            for (size_t i = 0; i < keys.size();) {
                const uint32_t key = keys[i];
                size_t end = i + 1;
                while (end < keys.size() && keys[end] == key) ++end;
                set.colour.push_back({double(key >> 16 & 255), double(key >> 8 & 255), double(key & 255)});
                set.weight.push_back(static_cast<double>(end - i));
                i = end;
            }
            return set;
        }
    }
    // Cells of 6 bits a channel, or of 5 when those are too many.
    std::vector<std::array<int64_t, 4>> cells(size_t{1} << 18, std::array<int64_t, 4>{0, 0, 0, 0});
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            auto& cell = cells[size_t{r} >> 2 << 12 | size_t{g} >> 2 << 6 | size_t{b} >> 2];
            cell[0] += r, cell[1] += g, cell[2] += b, ++cell[3];
        }
    }
    bitmap.UnmapAllRows();
    if (std::count_if(cells.begin(), cells.end(), [](const auto& cell) { return cell[3] != 0; }) >
        static_cast<std::ptrdiff_t>(kMostRefined)) {
        std::vector<std::array<int64_t, 4>> coarse(size_t{1} << 15, std::array<int64_t, 4>{0, 0, 0, 0});
        for (size_t i = 0; i < cells.size(); ++i) {
            auto& into = coarse[(i >> 13 & 31) << 10 | (i >> 7 & 31) << 5 | (i >> 1 & 31)];
            for (size_t c = 0; c < 4; ++c) into[c] += cells[i][c];
        }
        cells = std::move(coarse);
    }
    for (const auto& cell : cells)
        if (const int64_t n = cell[3]) {
            const double w = static_cast<double>(n);
            set.colour.push_back({static_cast<double>(cell[0]) / w, static_cast<double>(cell[1]) / w,
                                  static_cast<double>(cell[2]) / w});
            set.weight.push_back(w);
        }
    return set;
}

// A palette's entries from made on are to be placed; every entry goes to
// the mean of the colours nearest it and every colour to its nearest entry
// (k-means rounds from the builder's palette), an entry no colour is
// nearest to going to the colour that adds most error where it is, until
// nothing moves or the rounds are used up. The builders' palettes alone
// were 3 to 8 dB from what their entries hold on pictures of few levels,
// resampled ones and small ones. Returns the squared error left.
double RefinePalette(const TColourSet& set, TRGB* palette, int32_t made, int32_t count) {
    const size_t n = set.colour.size();
    std::vector<std::array<double, 3>> entries(static_cast<size_t>(count));
    std::vector<bool> placed(static_cast<size_t>(count), false);
    for (int32_t i = 0; i < made; ++i) {
        entries[static_cast<size_t>(i)] = {double(palette[i].r), double(palette[i].g), double(palette[i].b)};
        placed[static_cast<size_t>(i)] = true;
    }
    std::vector<uint32_t> owner(n, UINT32_MAX);
    std::vector<double> error(n);
    constexpr int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::array<double, 3>> live;
        std::vector<uint32_t> liveIndex, liveOf(entries.size(), UINT32_MAX);
        for (size_t i = 0; i < entries.size(); ++i)
            if (placed[i]) {
                liveOf[i] = static_cast<uint32_t>(live.size());
                live.push_back(entries[i]), liveIndex.push_back(static_cast<uint32_t>(i));
            }
        bool moved = false;
        std::vector<std::array<double, 4>> sums(entries.size(), {0, 0, 0, 0});
        if (!live.empty()) {
            const TIENearestEntry nearest(live);
            for (size_t k = 0; k < n; ++k) {
                double d = 0;
                const uint32_t guess = owner[k] == UINT32_MAX ? UINT32_MAX : liveOf[owner[k]];
                const uint32_t i = liveIndex[nearest.Find(set.colour[k].data(), &d, guess)];
                moved = moved || owner[k] != i;
                owner[k] = i;
                error[k] = d * set.weight[k];
                for (size_t c = 0; c < 3; ++c) sums[i][c] += set.colour[k][c] * set.weight[k];
                sums[i][3] += set.weight[k];
            }
        } else {
            for (size_t k = 0; k < n; ++k) error[k] = set.weight[k];
        }
        std::vector<size_t> idle;
        for (size_t i = 0; i < entries.size(); ++i)
            if (sums[i][3] == 0) idle.push_back(i);
            else
                for (size_t c = 0; c < 3; ++c) entries[i][c] = sums[i][c] / sums[i][3];
        if (!idle.empty() && round + 1 < kRounds) {
            std::vector<size_t> worst(n);
            for (size_t k = 0; k < n; ++k) worst[k] = k;
            const size_t take = std::min(idle.size(), n);
            std::partial_sort(worst.begin(), worst.begin() + static_cast<std::ptrdiff_t>(take), worst.end(),
                              [&error](size_t a, size_t b) { return error[a] > error[b] || (error[a] == error[b] && a < b); });
            for (size_t j = 0; j < take; ++j) {
                if (error[worst[j]] <= 0) break;
                entries[idle[j]] = set.colour[worst[j]];
                placed[idle[j]] = true;
                moved = true;
            }
        }
        if (!moved) break;
    }
    // Entries nothing needed (fewer colours or cells than entries) repeat
    // the first, so that no index falls on an unset colour.
    std::vector<std::array<double, 3>> rounded;
    for (int32_t i = 0; i < count; ++i) {
        const std::array<double, 3>& e = entries[placed[static_cast<size_t>(i)] ? static_cast<size_t>(i) : 0];
        auto channel = [&e](size_t c) { return static_cast<uint8_t>(std::clamp(Nearest(e[c]), 0, 255)); };
        palette[i] = IECreateRGB(channel(0), channel(1), channel(2));
        rounded.push_back({double(palette[i].r), double(palette[i].g), double(palette[i].b)});
    }
    const TIENearestEntry nearest(rounded);
    double left = 0;
    for (size_t k = 0; k < n; ++k) {
        double d = 0;
        nearest.Find(set.colour[k].data(), &d, owner[k] < uint32_t(count) ? owner[k] : UINT32_MAX);
        left += d * set.weight[k];
    }
    return left;
}

// The least error of the first j levels in r + 1 runs for each j, from
// that in r runs (previous): the error of levels i..j-1 at their mean
// added for each start i of the last run, the first of equals kept. Called
// for every run of up to 256 levels, it goes without the comparison hooks
// (see row_loops.h).
TW_ROW_LOOP void BestRuns(const double* previous, double* current, uint32_t* from, const double* s0, const double* s1,
                          const double* s2, size_t r, size_t n) {
    for (size_t j = r + 1; j <= n; ++j)
        for (size_t i = r; i < j; ++i) {
            const double w = s0[j] - s0[i], m = s1[j] - s1[i];
            const double e = previous[i] + std::max(s2[j] - s2[i] - m * m / w, 0.0);
            if (e < current[j]) current[j] = e, from[j] = static_cast<uint32_t>(i);
        }
}

// The count levels of least squared error for a histogram of grey levels
// holding more: the best cut of its sorted levels into count runs, each
// taking its mean, found run by run (count times levels squared steps).
void BestGreyLevels(const std::array<int64_t, 256>& histogram, int32_t count, TRGB* palette) {
    std::vector<double> level, weight;
    for (int v = 0; v < 256; ++v)
        if (histogram[static_cast<size_t>(v)]) level.push_back(v), weight.push_back(static_cast<double>(histogram[static_cast<size_t>(v)]));
    const size_t n = level.size(), k = static_cast<size_t>(count);
    std::vector<double> s0(n + 1), s1(n + 1), s2(n + 1);
    for (size_t i = 0; i < n; ++i) {
        s0[i + 1] = s0[i] + weight[i];
        s1[i + 1] = s1[i] + weight[i] * level[i];
        s2[i + 1] = s2[i] + weight[i] * level[i] * level[i];
    }
    // The error of levels i..j-1 at their mean.
    auto cost = [&](size_t i, size_t j) {
        const double w = s0[j] - s0[i], m = s1[j] - s1[i];
        return std::max(s2[j] - s2[i] - m * m / w, 0.0);
    };
    // best[r][j]: the least error of the first j levels in r + 1 runs; from
    // where its last run starts.
    std::vector<std::vector<double>> best(k, std::vector<double>(n + 1, std::numeric_limits<double>::infinity()));
    std::vector<std::vector<uint32_t>> from(k, std::vector<uint32_t>(n + 1, 0));
    for (size_t j = 1; j <= n; ++j) best[0][j] = cost(0, j);
    for (size_t r = 1; r < k; ++r) BestRuns(best[r - 1].data(), best[r].data(), from[r].data(), s0.data(), s1.data(), s2.data(), r, n);
    size_t end = n;
    for (size_t r = k; r-- > 0;) {
        const size_t start = r == 0 ? 0 : from[r][end];
        const auto v = static_cast<uint8_t>(std::clamp(Nearest((s1[end] - s1[start]) / (s0[end] - s0[start])), 0, 255));
        palette[r] = TRGB{v, v, v};
        end = start;
    }
}


// Pictures of up to this many colours, more than the palette holds, are
// reduced by merging colours (the few hundred of a chart or a drawing: the
// neural and box quantizers spread a palette over the whole colour space
// and move colours the picture has exactly).
constexpr size_t kMergedColours = 1024;

// The nearest living cluster to cluster a by Ward's cost, the first of
// equals: gone through for most clusters after each merge, outside the
// comparison hooks (see row_loops.h).
struct TClusters {
    std::vector<double> r, g, b, weight, cost;
    std::vector<size_t> nearest;
    std::vector<uint8_t> alive;

    double Cost(size_t a, size_t c) const {
        const double dr = r[a] - r[c], dg = g[a] - g[c], db = b[a] - b[c];
        return weight[a] * weight[c] / (weight[a] + weight[c]) * (dr * dr + dg * dg + db * db);
    }
    TW_ROW_LOOP void FindNearest(size_t a) {
        const size_t n = r.size();
        const double *pr = r.data(), *pg = g.data(), *pb = b.data(), *pw = weight.data();
        const uint8_t* live = alive.data();
        const double ar = pr[a], ag = pg[a], ab = pb[a], aw = pw[a];
        double best = std::numeric_limits<double>::infinity();
        size_t found = nearest[a];
        for (size_t c = 0; c < n; ++c) {
            if (c == a || !live[c]) continue;
            const double dr = ar - pr[c], dg = ag - pg[c], db = ab - pb[c];
            const double d = aw * pw[c] / (aw + pw[c]) * (dr * dr + dg * dg + db * db);
            if (d < best) best = d, found = c;
        }
        cost[a] = best, nearest[a] = found;
    }
};

// Merges the closest two colours, by the squared error the merge adds
// over their pixels (Ward's criterion), until count are left.
void MergeColours(const std::vector<TRGB>& colours, const std::vector<int64_t>& weights, int32_t count, TRGB* palette) {
    const size_t n = colours.size();
    TClusters clusters;
    clusters.r.resize(n), clusters.g.resize(n), clusters.b.resize(n), clusters.weight.resize(n);
    clusters.cost.assign(n, 0), clusters.nearest.assign(n, 0), clusters.alive.assign(n, 1);
    for (size_t i = 0; i < n; ++i) {
        clusters.r[i] = static_cast<double>(colours[i].r), clusters.g[i] = static_cast<double>(colours[i].g);
        clusters.b[i] = static_cast<double>(colours[i].b), clusters.weight[i] = static_cast<double>(weights[i]);
    }
    for (size_t a = 0; a < n; ++a) clusters.FindNearest(a);
    for (size_t alive = n; alive > static_cast<size_t>(count); --alive) {
        size_t a = n;
        for (size_t i = 0; i < n; ++i)
            if (clusters.alive[i] && (a == n || clusters.cost[i] < clusters.cost[a])) a = i;
        const size_t b = clusters.nearest[a];
        const double weight = clusters.weight[a] + clusters.weight[b];
        clusters.r[a] = (clusters.r[a] * clusters.weight[a] + clusters.r[b] * clusters.weight[b]) / weight;
        clusters.g[a] = (clusters.g[a] * clusters.weight[a] + clusters.g[b] * clusters.weight[b]) / weight;
        clusters.b[a] = (clusters.b[a] * clusters.weight[a] + clusters.b[b] * clusters.weight[b]) / weight;
        clusters.weight[a] = weight;
        clusters.alive[b] = 0;
        // Ward's cost to a merged pair is no less than to the nearer of the
        // two, so only the clusters that were nearest to either look again.
        clusters.FindNearest(a);
        for (size_t i = 0; i < n; ++i) {
            if (!clusters.alive[i] || i == a) continue;
            if (clusters.nearest[i] == a || clusters.nearest[i] == b) clusters.FindNearest(i);
            else if (const double c = clusters.Cost(i, a); c < clusters.cost[i]) clusters.cost[i] = c, clusters.nearest[i] = a;
        }
    }
    int32_t used = 0;
    for (size_t i = 0; i < n; ++i)
        if (clusters.alive[i])
            palette[used++] = TRGB{static_cast<uint8_t>(Nearest(clusters.b[i])), static_cast<uint8_t>(Nearest(clusters.g[i])),
                                   static_cast<uint8_t>(Nearest(clusters.r[i]))};
}

}  // namespace

TIEQuantizer::TIEQuantizer(TIEBitmap& bitmap, TRGB* palette, int32_t colorCount, int32_t method, int32_t quality)
    : colorCount_(colorCount), bitmap_(bitmap) {
    const int32_t count = std::clamp(colorCount, 1, 256);
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    const bool greyFormat = format == ie1g || format == ie8g || format == ie16g;
    if (format == ie8p) {
        grey_ = IsGrey(bitmap);
        for (int32_t i = 0; i < count; ++i) palette[i] = bitmap.GetPaletteColor(i);
        return;
    }
    if (format != ie24RGB && (bitmap.GetWidth() == 0 || bitmap.GetHeight() == 0 || (greyFormat && count == 256))) {
        grey_ = true;
        Ramp(palette, count);
        return;
    }
    // Pictures of other formats are quantized by their colours at 8 bits.
    TIEBitmap* picture = &bitmap;
    if (format != ie24RGB) {
        own_ = std::make_unique<TIEBitmap>();
        own_->Assign(bitmap);
        own_->ConvertToPixelFormat(ie24RGB);
        picture = own_.get();
    }
    TIEBitmap& source = *picture;
    grey_ = IsGrey(source);
    // A ramp of a power of two levels is a grey depth of its own (writers of
    // grey pages take its indexes as levels), but only where the picture's
    // levels sit on it: levels that fit the palette are kept as they are
    // (the 8 levels of a maxval-7 picture, navy's grey in 16), and so are
    // they where the ramp has another count (a palette with an entry kept
    // for transparency).
    const bool rampBetweenLevels = (count & (count - 1)) != 0;
    // A grey picture in 256 entries is the ramp, whatever its levels: its
    // colours need not be counted.
    if (grey_ && count == 256) {
        Ramp(palette, count);
        return;
    }
    // The picture's colours and their pixels, as long as they are few
    // enough to be kept or merged.
    const bool mayMerge = method == -1 && !grey_;
    const size_t most = std::max(static_cast<size_t>(count), mayMerge ? kMergedColours : 0);
    auto colours = std::make_unique<std::vector<TRGB>>();
    std::vector<int64_t> weights;
    std::unordered_map<uint32_t, int32_t> slots;
    bool few = true;
    uint32_t lastKey = 0;
    int32_t lastSlot = -1;
    const int32_t width = source.GetWidth(), height = source.GetHeight();
    for (int32_t y = 0; y < height && few; ++y) {
        const uint8_t* row = source.GetScanline(y);
        for (int32_t x = 0; x < width; ++x) {
            TRGB c{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            const uint32_t key = IERGBToDWord(c);
            if (lastSlot < 0 || key != lastKey) {
                auto [at, added] = slots.try_emplace(key, static_cast<int32_t>(colours->size()));
                if (added) {
                    if (colours->size() == most) {
                        few = false;
                        break;
                    }
                    colours->push_back(c);
                    weights.push_back(0);
                }
                lastKey = key, lastSlot = at->second;
            }
            ++weights[static_cast<size_t>(lastSlot)];
        }
    }
    source.UnmapAllRows();
    const auto onRamp = [count](const TRGB& c) {
        const int32_t steps = count - 1;
        return steps > 0 && (((c.r * steps + 127) / 255) * 255 + steps / 2) / steps == c.r;
    };
    if (few && grey_ && !rampBetweenLevels && std::all_of(colours->begin(), colours->end(), onRamp)) {
        Ramp(palette, count);
        return;
    }
    const bool grey = grey_;
    grey_ = false;
    if (few && colours->size() <= static_cast<size_t>(count)) {
        std::copy(colours->begin(), colours->end(), palette);
        exact_ = std::move(colours);
        return;
    }
    if (few) {
        // Merged colours, refined over the picture's colours.
        MergeColours(*colours, weights, count, palette);
        TColourSet set;
        for (size_t i = 0; i < colours->size(); ++i) {
            const TRGB& c = (*colours)[i];
            set.colour.push_back({double(c.r), double(c.g), double(c.b)});
            set.weight.push_back(static_cast<double>(weights[i]));
        }
        const double merged = RefinePalette(set, palette, count, count);
        // k-means keeps to the valley it starts in: the box splitter's
        // start, refined too, is kept where it leaves less error (two
        // entries for a few hundred colours spread over the cube).
        std::vector<TRGB> boxes(static_cast<size_t>(count));
        const int32_t made = TIEHistogramQuantizer(source, boxes.data(), count).Made();
        if (RefinePalette(set, boxes.data(), made, count) < merged) std::copy(boxes.begin(), boxes.end(), palette);
    } else if (grey) {
        // More grey levels than entries: the levels that keep them best (a
        // fixed ramp put 17 levels in 16 entries 8 dB below).
        std::array<int64_t, 256> histogram{};
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = source.GetScanline(y);
            for (int32_t x = 0; x < width; ++x) ++histogram[row[3 * x]];
        }
        source.UnmapAllRows();
        BestGreyLevels(histogram, count, palette);
    } else {
        method_ = method == -1 ? (count < 128 ? 1 : 0) : (method == 1 ? 1 : 0);
        int32_t made = count;
        if (method_ == 1)
            made = TIEHistogramQuantizer(source, palette, count).Made();
        else
            TIENeuralQuantizer(source, palette, count, quality);
        RefinePalette(CountColours(source), palette, made, count);
    }
    std::vector<std::array<double, 3>> entries;
    for (int32_t i = 0; i < count; ++i) entries.push_back({double(palette[i].r), double(palette[i].g), double(palette[i].b)});
    nearest_ = std::make_unique<TIENearestEntry>(entries);
    cacheKeys_.assign(kCacheSlots, UINT32_MAX);
    cacheIndexes_.assign(kCacheSlots, 0);
}

// From black to white: a ramp that stopped a step short of white (240 of
// 16 levels) put every light pixel a step too dark in the palettes that
// hold it.
void TIEQuantizer::Ramp(TRGB* palette, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        auto v = static_cast<uint8_t>(count > 1 ? (i * 255 + (count - 1) / 2) / (count - 1) : 0);
        palette[i] = TRGB{v, v, v};
    }
}

TIEQuantizer::~TIEQuantizer() = default;

int32_t TIEQuantizer::ColorIndex(TRGB color) {
    if (exact_) {
        auto found = std::find(exact_->begin(), exact_->end(), color);
        return found == exact_->end() ? -1 : static_cast<int32_t>(found - exact_->begin());
    }
    if (nearest_) {
        // Pictures repeat their colours: the last ones looked up are kept.
        const uint32_t key = IERGBToDWord(color);
        const size_t slot = (key * 2654435761u) >> (32 - kCacheBits);
        if (cacheKeys_[slot] != key) {
            const double c[3] = {double(color.r), double(color.g), double(color.b)};
            cacheKeys_[slot] = key;
            cacheIndexes_[slot] = static_cast<uint8_t>(nearest_->Find(c));
        }
        return cacheIndexes_[slot];
    }
    if (grey_) {
        const int32_t steps = std::clamp(colorCount_, 1, 256) - 1;
        return (color.r * steps + 127) / 255;
    }
    if (bitmap_.GetPixelFormat() == ie8p) {
        for (int32_t i = 0; i < bitmap_.GetPaletteLen(); ++i)
            if (bitmap_.GetPaletteColor(i) == color) return i;
        return bitmap_.GetPaletteLen();
    }
    return 0;
}

// ---------------------------------------------------------------- colours with alpha

namespace {

// A colour with its alpha in the space the entries are chosen in: red,
// green and blue as much as shows of them, then alpha. A faint pixel's
// colour counts at least as one of alpha kLeastShown does: it shows where
// its alpha is raised or the picture laid over another, and a palette
// that gave all faint pixels one colour moved some by half the range
// (the opaque ones lose a fraction of a decibel for it).
using TShown = std::array<float, 4>;
constexpr float kLeastShown = 96;

float ShownPart(float alpha) { return std::max(alpha, kLeastShown) / 255.0f; }

TShown ShownOf(uint32_t key) {
    const float a = static_cast<float>(key >> 24);
    const float k = ShownPart(a);
    return {static_cast<float>(key >> 16 & 255) * k, static_cast<float>(key >> 8 & 255) * k,
            static_cast<float>(key & 255) * k, a};
}

float Distance(const TShown& a, const TShown& b) {
    float d = 0;
    for (size_t c = 0; c < 4; ++c) d += (a[c] - b[c]) * (a[c] - b[c]);
    return d;
}

// The key of a point of that space: the colour divided by its share again.
uint32_t KeyOf(const TShown& p) {
    const int32_t a = std::clamp(Nearest(p[3]), 0, 255);
    uint32_t key = static_cast<uint32_t>(a) << 24;
    if (a == 0) return key;
    for (size_t c = 0; c < 3; ++c) {
        const int32_t v = std::clamp(Nearest(p[c] / ShownPart(p[3])), 0, 255);
        key |= static_cast<uint32_t>(v) << (8 * (2 - c));
    }
    return key;
}

// Colours summed in cells: the colours themselves while they are few
// enough to refine over, else cells of fewer bits a channel.
struct TAlphaCells {
    std::vector<TShown> mean;
    std::vector<double> weight;
    std::vector<uint32_t> cellOf;  // each colour's cell
};

TAlphaCells Cells(const std::vector<std::pair<uint32_t, uint32_t>>& colours) {
    constexpr size_t kMostCells = 1 << 16;
    TAlphaCells cells;
    uint32_t mask = 0xFFFFFFFF;
    std::unordered_map<uint32_t, uint32_t> cellOfKey;
    for (int dropped = 0; dropped <= 8; ++dropped) {
        const uint32_t keep = (0xFFu << dropped) & 0xFFu;
        mask = keep << 24 | keep << 16 | keep << 8 | keep;
        cellOfKey.clear();
        for (const auto& c : colours) {
            cellOfKey.try_emplace(c.first & mask, static_cast<uint32_t>(cellOfKey.size()));
            if (cellOfKey.size() > kMostCells) break;
        }
        if (cellOfKey.size() <= kMostCells) break;
    }
    const size_t count = cellOfKey.size();
    std::vector<std::array<double, 4>> sums(count, {0, 0, 0, 0});
    cells.weight.assign(count, 0);
    cells.cellOf.reserve(colours.size());
    for (const auto& c : colours) {
        const uint32_t cell = cellOfKey.at(c.first & mask);
        cells.cellOf.push_back(cell);
        const TShown p = ShownOf(c.first);
        for (size_t k = 0; k < 4; ++k) sums[cell][k] += double(p[k]) * c.second;
        cells.weight[cell] += c.second;
    }
    cells.mean.resize(count);
    for (size_t i = 0; i < count; ++i)
        for (size_t k = 0; k < 4; ++k) cells.mean[i][k] = static_cast<float>(sums[i][k] / cells.weight[i]);
    return cells;
}

// Cuts the cells into at most room boxes: each time the box of the most
// error, across the channel where it spreads most, where the two parts'
// error along it is least; each box's mean is an entry.
std::vector<TShown> CutBoxes(const TAlphaCells& cells, size_t room) {
    struct TBox {
        size_t begin, end;
        double error = 0;
        int channel = 0;
    };
    std::vector<uint32_t> order(cells.mean.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    auto measure = [&](TBox& box) {
        double w = 0, s[4] = {}, q[4] = {};
        for (size_t i = box.begin; i < box.end; ++i) {
            const TShown& p = cells.mean[order[i]];
            const double weight = cells.weight[order[i]];
            w += weight;
            for (size_t c = 0; c < 4; ++c) s[c] += weight * p[c], q[c] += weight * p[c] * p[c];
        }
        box.error = 0;
        double widest = -1;
        for (int c = 0; c < 4; ++c) {
            const double spread = w > 0 ? q[c] - s[c] * s[c] / w : 0;
            box.error += spread;
            if (spread > widest) widest = spread, box.channel = c;
        }
        if (box.end - box.begin < 2) box.error = 0;
    };
    std::vector<TBox> boxes{TBox{0, order.size()}};
    measure(boxes[0]);
    while (boxes.size() < room) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const TBox& a, const TBox& b) { return a.error < b.error; });
        if (worst->error <= 0) break;
        const TBox box = *worst;
        const size_t c = static_cast<size_t>(box.channel);
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(box.begin),
                  order.begin() + static_cast<std::ptrdiff_t>(box.end),
                  [&](uint32_t a, uint32_t b) { return cells.mean[a][c] < cells.mean[b][c]; });
        // The error along the channel of each part, from sums before and
        // after each place.
        double w = 0, s = 0, q = 0;
        for (size_t i = box.begin; i < box.end; ++i) {
            const double weight = cells.weight[order[i]], v = cells.mean[order[i]][c];
            w += weight, s += weight * v, q += weight * v * v;
        }
        double lw = 0, ls = 0, lq = 0, best = std::numeric_limits<double>::max();
        size_t split = box.begin + 1;
        for (size_t i = box.begin; i + 1 < box.end; ++i) {
            const double weight = cells.weight[order[i]], v = cells.mean[order[i]][c];
            lw += weight, ls += weight * v, lq += weight * v * v;
            if (cells.mean[order[i]][c] == cells.mean[order[i + 1]][c]) continue;
            const double rw = w - lw, rs = s - ls, rq = q - lq;
            const double error = (lq - ls * ls / lw) + (rw > 0 ? rq - rs * rs / rw : 0);
            if (error < best) best = error, split = i + 1;
        }
        TBox low{box.begin, split}, high{split, box.end};
        measure(low);
        measure(high);
        *worst = low;
        boxes.push_back(high);
    }
    std::vector<TShown> entries;
    for (const TBox& box : boxes) {
        double w = 0, s[4] = {};
        for (size_t i = box.begin; i < box.end; ++i) {
            const double weight = cells.weight[order[i]];
            w += weight;
            for (size_t c = 0; c < 4; ++c) s[c] += weight * cells.mean[order[i]][c];
        }
        TShown mean{};
        for (size_t c = 0; c < 4; ++c) mean[c] = static_cast<float>(s[c] / w);
        entries.push_back(mean);
    }
    return entries;
}

uint32_t NearestOf(const std::vector<TShown>& entries, const TShown& p) {
    uint32_t best = 0;
    float bestDistance = std::numeric_limits<float>::max();
    for (size_t e = 0; e < entries.size(); ++e) {
        const float d = Distance(entries[e], p);
        if (d < bestDistance) bestDistance = d, best = static_cast<uint32_t>(e);
    }
    return best;
}

}  // namespace

std::vector<uint32_t> IEQuantizeAlphaColours(const std::vector<std::pair<uint32_t, uint32_t>>& colours, size_t room,
                                             std::vector<uint32_t>& entryOf) {
    entryOf.assign(colours.size(), 0);
    if (colours.empty() || room == 0) return {};
    const TAlphaCells cells = Cells(colours);
    std::vector<TShown> entries = CutBoxes(cells, room);
    // Each cell to its nearest entry, each entry to the mean of its cells,
    // until they settle.
    std::vector<uint32_t> entryOfCell(cells.mean.size(), 0);
    for (int pass = 0; pass < 8; ++pass) {
        bool moved = false;
        for (size_t i = 0; i < cells.mean.size(); ++i) {
            const uint32_t e = NearestOf(entries, cells.mean[i]);
            moved = moved || e != entryOfCell[i] || pass == 0;
            entryOfCell[i] = e;
        }
        if (!moved) break;
        std::vector<std::array<double, 5>> sums(entries.size(), {0, 0, 0, 0, 0});
        for (size_t i = 0; i < cells.mean.size(); ++i) {
            auto& s = sums[entryOfCell[i]];
            for (size_t c = 0; c < 4; ++c) s[c] += cells.weight[i] * cells.mean[i][c];
            s[4] += cells.weight[i];
        }
        for (size_t e = 0; e < entries.size(); ++e)
            if (sums[e][4] > 0)
                for (size_t c = 0; c < 4; ++c) entries[e][c] = static_cast<float>(sums[e][c] / sums[e][4]);
    }
    // The entries as they are written, and each colour to the nearest of
    // those (by its cell's mean, where cells hold more than one colour).
    std::vector<uint32_t> keys;
    keys.reserve(entries.size());
    for (TShown& entry : entries) {
        keys.push_back(KeyOf(entry));
        entry = ShownOf(keys.back());
    }
    for (size_t i = 0; i < cells.mean.size(); ++i) entryOfCell[i] = NearestOf(entries, cells.mean[i]);
    for (size_t i = 0; i < colours.size(); ++i) entryOf[i] = entryOfCell[cells.cellOf[i]];
    return keys;
}
