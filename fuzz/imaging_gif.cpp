// The image library's GIF reader: every frame of the input is read, composed
// as the component shows it, and the last read written back and read again
// (a picture of up to 4 megapixels).
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mask.h"
#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_gif_lzw.h"

namespace {

// Whether the row of a bitmap holds one value a byte (grey, or colours held
// directly): then equal bytes are equal pixels.
bool RowsAreValues(TIEBitmap& bitmap) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    return format == ie8g || format == ie24RGB || format == ie32RGB || format == ieCMYK || format == ieRGB48 ||
           format == ie16g;
}

// Pixel for pixel, colour and alpha, a row at a time: a screen of millions
// of pixels that the reader filled in a moment is compared in one too.
bool SamePixels(TIEBitmap& kept, TIEBitmap& alone) {
    const int32_t width = alone.GetWidth(), height = alone.GetHeight();
    const bool bulk = kept.GetPixelFormat() == alone.GetPixelFormat() && RowsAreValues(alone);
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(alone.GetBitCount() / 8);
    for (int32_t y = 0; y < height; ++y) {
        if (bulk) {
            if (std::memcmp(kept.GetScanline(y), alone.GetScanline(y), rowBytes) != 0) return false;
        } else {
            for (int32_t x = 0; x < width; ++x)
                if (!(kept.GetPixelTRGB(x, y) == alone.GetPixelTRGB(x, y))) return false;
        }
    }
    if (!alone.GetHasAlphaChannel()) return true;
    TIEBitmap& keptAlpha = *kept.GetAlphaChannel();
    TIEBitmap& aloneAlpha = *alone.GetAlphaChannel();
    for (int32_t y = 0; y < height; ++y)
        if (std::memcmp(keptAlpha.GetScanline(y), aloneAlpha.GetScanline(y), static_cast<size_t>(width)) != 0)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    IEInstallGIFLZWHooks();
    try {
        const std::vector<uint8_t> bytes = InputBytes(data, size);
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        std::unique_ptr<TIEMask> mask;
        int32_t frames = 0;
        for (int32_t index = 0; index < 4 && !aborted; ++index) {
            TMemoryStream in(bytes);
            params.GifImageIndex = index;
            IEReadGIFStream(in, bitmap, frames, params, progress, false, mask, false);
            if (index + 1 >= frames) break;
        }
        // Frames read in turn on what the frame before left are the frames
        // read alone, pixel for pixel; so is a frame read again after the
        // frames past it (the screen taken back to it).
        TIEGIFComposition inTurn;
        inTurn.Follow("input");
        int32_t count = 0;
        for (const int32_t index : {0, 1, 2, 3, 1}) {
            if (index > 0 && index >= count) continue;
            TIEBitmap kept, alone;
            TIOParamsVals keptParams, aloneParams;
            bool keptAborted = false, aloneAborted = false;
            TIEProgressRec keptProgress, aloneProgress;
            keptProgress.AbortFlag = &keptAborted;
            aloneProgress.AbortFlag = &aloneAborted;
            keptParams.GifImageIndex = aloneParams.GifImageIndex = index;
            TMemoryStream keptIn(bytes), aloneIn(bytes);
            IEReadGIFComposedStream(keptIn, kept, keptParams, keptProgress, false, &inTurn);
            // A read that kept no screen composed its frame from the start,
            // as a read alone does: the two would only be the same work
            // twice and a pass over both screens (frames of a few pixels
            // on a screen of megapixels cost a pass each, not the frames).
            if (!inTurn.KeepsScreen()) {
                if (keptAborted) break;
                count = keptParams.ImageCount;
                continue;
            }
            IEReadGIFComposedStream(aloneIn, alone, aloneParams, aloneProgress, false);
            if (keptAborted != aloneAborted) std::abort();
            if (keptAborted) break;
            count = aloneParams.ImageCount;
            if (kept.GetWidth() != alone.GetWidth() || kept.GetHeight() != alone.GetHeight() ||
                kept.GetHasAlphaChannel() != alone.GetHasAlphaChannel())
                std::abort();
            if (!SamePixels(kept, alone)) std::abort();
        }
        if (aborted || bitmap.GetWidth() == 0) return 0;
        if (!WorthWritingBack(bitmap.GetWidth(), bitmap.GetHeight())) return 0;
        TMemoryStream out;
        params.BitsPerSample = 8;
        IEWriteGIFStream(out, bitmap, params, progress);
        out.SetPosition(0);
        TIEBitmap again;
        IEReadGIFStream(out, again, frames, params, progress, false, mask, false);
    } catch (const Exception&) {
    }
    return 0;
}
