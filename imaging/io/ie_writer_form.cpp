#include "imaging/io/ie_writer_form.h"

#include <algorithm>

#include "imaging/core/ie_color_reduce.h"
#include "imaging/io/ie_io_params.h"

int32_t IEWriterBitsPerSample(const TIOParamsVals& params) {
    // Deeper samples hold every 8-bit one as it is: 10 or 12 bits stay.
    const int32_t bits = params.BitsPerSample;
    if (bits > 8) return std::min<int32_t>(bits, 16);
    return params.SamplesPerPixel <= 1 && bits >= 1 ? bits : 8;
}

void IEFitWriterParams(TIOParamsVals& params) { params.BitsPerSample = IEWriterBitsPerSample(params); }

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
