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

TIEBitmap* IEWriterTransparency(TIEBitmap& bitmap, bool partial) {
    if (!bitmap.GetHasAlphaChannel()) return nullptr;
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    if (alpha->GetWidth() < bitmap.GetWidth() || alpha->GetHeight() < bitmap.GetHeight()) return nullptr;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = alpha->GetScanline(y);
        if (std::any_of(row, row + bitmap.GetWidth(), [partial](uint8_t v) { return v != 255 && (!partial || v != 0); }))
            return alpha;
    }
    return nullptr;
}

namespace {

// What a form of one sample asks of the pixels: their colours, each with
// its alpha where some pixel is not opaque (an entry holds a colour and
// its alpha), up to one more than the entries it holds (none: no count),
// and whether every pixel is grey (all of them: the first colours may all
// be grey).
struct TPixelsHeld {
    size_t entries = 0;
    bool grey = true;
};

TPixelsHeld PixelsHeld(TIEBitmap& bitmap, TIEBitmap* alpha, size_t entries) {
    TPixelsHeld held;
    std::unordered_set<uint32_t> seen;
    auto settled = [&] { return !held.grey && seen.size() > entries; };
    for (int32_t y = 0; y < bitmap.GetHeight() && !settled(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        const uint8_t* opacity = alpha ? alpha->GetScanline(y) : nullptr;
        uint32_t last = 0;
        bool any = false;
        for (int32_t x = 0; x < bitmap.GetWidth() && !settled(); ++x) {
            const TRGB c = IERowPixelRGB(bitmap, row, x);
            const uint32_t key = uint32_t{c.r} << 24 | uint32_t{c.g} << 16 | uint32_t{c.b} << 8 |
                                 (opacity ? opacity[x] : 255u);
            if (any && key == last) continue;
            last = key, any = true;
            held.grey = held.grey && c.r == c.g && c.g == c.b;
            if (seen.size() <= entries) seen.insert(key);
        }
    }
    bitmap.UnmapAllRows();
    held.entries = seen.size();
    return held;
}

// The samples and their depth, where the parameters are as loaded.
void FitForm(TIOParamsVals& params, TIEBitmap& bitmap, TIEBitmap* alpha) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    // One bit holds black and white, and beside them at most alpha of one
    // bit: grey of 8 bits holds every level, in every writer that keeps
    // alpha.
    if (format == ie1g) {
        if (alpha && IEWriterTransparency(bitmap, true)) params.BitsPerSample = 8, params.SamplesPerPixel = 1;
        return;
    }
    if (params.SamplesPerPixel != 1) return;
    // A picture of 16-bit samples (raised, or converted) keeps them,
    // whatever depth the load left.
    const bool deep = format == ie16g || format == ieRGB48;
    if (deep && params.BitsPerSample <= 8) {
        params.BitsPerSample = 16;
        params.SamplesPerPixel = format == ie16g || IEIsGrayBitmap(bitmap) ? 1 : 3;
        return;
    }
    if (!alpha && ((format == ie8g && params.BitsPerSample >= 8) || (format == ie16g && params.BitsPerSample > 8)))
        return;
    // Deeper samples hold any grey; a grey of fewer bits or a palette as
    // many colours, each with its alpha, as its entries.
    const size_t entries = params.BitsPerSample > 8 ? 0 : size_t{1} << params.BitsPerSample;
    const TPixelsHeld held = PixelsHeld(bitmap, alpha, entries);
    if (entries ? held.entries <= entries : held.grey) return;
    params.SamplesPerPixel = held.grey ? 1 : 3;
    params.BitsPerSample = !held.grey && format == ieRGB48 ? 16 : 8;
}

}  // namespace

void IEFitWriterParams(TIOParamsVals& params, TIEBitmap& bitmap) {
    const bool asLoaded = params.BitsPerSample == params.LoadedBitsPerSample &&
                          params.SamplesPerPixel == params.LoadedSamplesPerPixel;
    params.BitsPerSample = IEWriterBitsPerSample(params);
    if (bitmap.IsEmpty()) return;
    TIEBitmap* alpha = IEWriterTransparency(bitmap);
    if (asLoaded) FitForm(params, bitmap, alpha);
    // The grey forms a load or an earlier save left (a grey file's, or
    // the grey a writer chose for a picture of one bit or 16-bit grey)
    // hold neither alpha nor colour: transparency always goes out (as the
    // writers of TIFF and Targa keep it whatever depth was asked), and
    // colour an edit made where no caller asked for another form since.
    // JPEG's grey is asked for by its setting alone: it gives way only
    // where a grey file left it, not where a caller asked it of colour.
    const bool greyJ2000 = params.J2000ColorSpace == 0;
    const bool greyJpeg = params.JpegColorSpace == 1 && params.LoadedSamplesPerPixel == 1;
    if (!greyJ2000 && !params.TgaGrayLevel && !greyJpeg) return;
    const bool colour = asLoaded && !IEIsGrayBitmap(bitmap);
    if (greyJ2000 && (alpha || colour)) params.J2000ColorSpace = 1;
    if (colour) params.TgaGrayLevel = false;
    if (greyJpeg && colour) params.JpegColorSpace = 2;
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
