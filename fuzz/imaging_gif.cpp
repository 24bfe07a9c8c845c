// The image library's GIF reader: every frame of the input is read, composed
// as the component shows it, and the first written back and read again.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mask.h"
#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_gif_lzw.h"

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
        aborted = false;
        TMemoryStream composed(bytes);
        TIEBitmap screen;
        params.GifImageIndex = frames > 1 ? 1 : 0;
        IEReadGIFComposedStream(composed, screen, params, progress, false);
        // Frames read in turn on what the frame before left are the frames
        // read alone, pixel for pixel.
        TIEGIFComposition inTurn;
        inTurn.Follow("input");
        for (int32_t index = 0; index < 4; ++index) {
            TIEBitmap kept, alone;
            TIOParamsVals keptParams, aloneParams;
            bool keptAborted = false, aloneAborted = false;
            TIEProgressRec keptProgress, aloneProgress;
            keptProgress.AbortFlag = &keptAborted;
            aloneProgress.AbortFlag = &aloneAborted;
            keptParams.GifImageIndex = aloneParams.GifImageIndex = index;
            TMemoryStream keptIn(bytes), aloneIn(bytes);
            IEReadGIFComposedStream(keptIn, kept, keptParams, keptProgress, false, &inTurn);
            IEReadGIFComposedStream(aloneIn, alone, aloneParams, aloneProgress, false);
            if (keptAborted != aloneAborted) std::abort();
            if (keptAborted || index + 1 >= aloneParams.ImageCount) break;
            if (kept.GetWidth() != alone.GetWidth() || kept.GetHeight() != alone.GetHeight() ||
                kept.GetHasAlphaChannel() != alone.GetHasAlphaChannel())
                std::abort();
            for (int32_t y = 0; y < alone.GetHeight(); ++y)
                for (int32_t x = 0; x < alone.GetWidth(); ++x)
                    if (!(kept.GetPixelTRGB(x, y) == alone.GetPixelTRGB(x, y)) ||
                        (alone.GetHasAlphaChannel() &&
                         kept.GetAlphaChannel()->GetScanline(y)[x] != alone.GetAlphaChannel()->GetScanline(y)[x]))
                        std::abort();
        }
        if (aborted || bitmap.GetWidth() == 0) return 0;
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
