// Colour quantizers: a palette of a requested size for a bitmap, then the
// palette index of any colour. Shortcuts first (exact colours, the source's
// palette, a gray ramp, merging the colours of a picture of few more than
// the palette holds); the best levels of a grey picture of more levels
// than entries; otherwise a 5-bit histogram box splitter for small palettes
// or a neural-network quantizer for large ones. Merged and built palettes
// are refined over the picture's colours, and a colour's index is that of
// its nearest entry.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/ie_bitmap.h"

class TIENearestEntry;

class TIEQuantizer {
public:
    // palette must hold at least colorCount entries; at most colorCount are
    // filled. method: -1 automatic, 0 neural, 1 histogram; quality -1
    // automatic or 0..100. The input/output component passes its
    // DefaultQuantizerMethod and DefaultQuantizerQuality settings.
    TIEQuantizer(TIEBitmap& bitmap, TRGB* palette, int32_t colorCount, int32_t method = -1, int32_t quality = -1);
    ~TIEQuantizer();
    TIEQuantizer(const TIEQuantizer&) = delete;
    TIEQuantizer& operator=(const TIEQuantizer&) = delete;

    // -1 for a colour missing from an exact palette.
    int32_t ColorIndex(TRGB color);
    // 0 neural, 1 histogram; meaningful only when a builder was made.
    int32_t Method() const { return method_; }
    bool HasExactColors() const { return exact_ != nullptr; }
    // The picture is gray: indexes are gray levels on the ramp.
    bool IsGray() const { return grey_; }

private:
    static void Ramp(TRGB* palette, int32_t count);

    int32_t method_ = 0;
    bool grey_ = false;
    std::unique_ptr<std::vector<TRGB>> exact_;
    // The palette's entries for colours by nearness, with the indexes of
    // the colours last looked up.
    std::unique_ptr<TIENearestEntry> nearest_;
    static constexpr int kCacheBits = 14;
    static constexpr size_t kCacheSlots = size_t{1} << kCacheBits;
    std::vector<uint32_t> cacheKeys_;
    std::vector<uint8_t> cacheIndexes_;
    // A copy at 8 bits of a picture of another format.
    std::unique_ptr<TIEBitmap> own_;
    int32_t colorCount_ = 0;
    TIEBitmap& bitmap_;
};

// The sample factor of the neural quantizer; 64-bit so huge images do not
// overflow.
int32_t IENeuralSampleFactor(int64_t pixels, int32_t quality);

// A palette of at most room entries, each a colour with its alpha, for
// colours with alpha given as keys (alpha << 24 | red << 16 | green << 8 |
// blue) and the pixels of each. Alpha is a dimension like the colours: the
// entries are chosen in the space of what a pixel shows (its colour
// multiplied by its alpha, by three eighths at least) beside its alpha,
// so that a faint pixel's colour counts for little and alpha levels are
// kept as far apart as colours. Boxes of the most error are cut where the error
// of their two parts is least, then the entries are refined over the
// colours. The result: the entries' keys (colours not multiplied), and
// the entry of each colour in entryOf, in the order given.
std::vector<uint32_t> IEQuantizeAlphaColours(const std::vector<std::pair<uint32_t, uint32_t>>& colours, size_t room,
                                             std::vector<uint32_t>& entryOf);
