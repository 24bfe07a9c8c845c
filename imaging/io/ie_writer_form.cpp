#include "imaging/io/ie_writer_form.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "imaging/core/ie_color_reduce.h"
#include "imaging/io/ie_io_params.h"

int32_t IEWriterBitsPerSample(const TIOParamsVals& params) {
    // Deeper samples hold every 8-bit one as it is: 10 or 12 bits stay.
    const int32_t bits = params.BitsPerSample;
    if (bits > 8) return std::min<int32_t>(bits, 16);
    return params.SamplesPerPixel <= 1 && bits >= 1 ? bits : 8;
}

namespace {

// What a form of one sample asks of the pixels: their colours, up to one
// more than the entries it holds (none: no count), and whether every pixel
// is grey (all of them: the first colours may all be grey).
struct TPixelsHeld {
    size_t colours = 0;
    bool grey = true;
};

TPixelsHeld PixelsHeld(TIEBitmap& bitmap, size_t entries) {
    TPixelsHeld held;
    std::unordered_set<uint32_t> seen;
    auto settled = [&] { return !held.grey && seen.size() > entries; };
    for (int32_t y = 0; y < bitmap.GetHeight() && !settled(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        uint32_t last = UINT32_MAX;
        for (int32_t x = 0; x < bitmap.GetWidth() && !settled(); ++x) {
            const TRGB c = IERowPixelRGB(bitmap, row, x);
            const uint32_t key = uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
            if (key == last) continue;
            last = key;
            held.grey = held.grey && c.r == c.g && c.g == c.b;
            if (seen.size() <= entries) seen.insert(key);
        }
    }
    bitmap.UnmapAllRows();
    held.colours = seen.size();
    return held;
}

}  // namespace

void IEFitWriterParams(TIOParamsVals& params, TIEBitmap& bitmap) {
    const bool asLoaded = params.BitsPerSample == params.LoadedBitsPerSample &&
                          params.SamplesPerPixel == params.LoadedSamplesPerPixel;
    params.BitsPerSample = IEWriterBitsPerSample(params);
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    if (!asLoaded || params.SamplesPerPixel != 1 || bitmap.IsEmpty() || format == ie1g ||
        (format == ie8g && params.BitsPerSample >= 8) || (format == ie16g && params.BitsPerSample > 8))
        return;
    // Deeper samples hold any grey; a grey of fewer bits or a palette as
    // many colours as its entries.
    const size_t entries = params.BitsPerSample > 8 ? 0 : size_t{1} << params.BitsPerSample;
    const TPixelsHeld held = PixelsHeld(bitmap, entries);
    if (entries ? held.colours <= entries : held.grey) return;
    params.SamplesPerPixel = held.grey ? 1 : 3;
    params.BitsPerSample = !held.grey && format == ieRGB48 ? 16 : 8;
}

std::unique_ptr<TIEBitmap> IEWriterBilevel(TIEBitmap& bitmap) {
    auto bits = std::make_unique<TIEBitmap>(bitmap.GetWidth(), bitmap.GetHeight(), ie1g);
    bits->BilevelMethod = bitmap.BilevelMethod;
    if (bitmap.BilevelMethod == 0 && bitmap.GetPixelFormat() != ie1g) {
        TIEBitmap copy;
        copy.Assign(bitmap);
        copy.RemoveAlphaChannel(false, clWhite);
        bits->CopyAndConvertFormat(copy);
    } else {
        // The middle grey, not the picture's average: a picture of one
        // colour, or of one colour and a few pixels of another, would be
        // split at its own colour and come out inverted.
        TIEProgressRec progress;
        IEThresholdToBW(bitmap, *bits, 128, progress);
    }
    return bits;
}
