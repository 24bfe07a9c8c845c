// The image library's PNM and PAM reader, with and without 16-bit pixmaps
// kept whole; what it read is written back (as PNM, then as PAM).
#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_pxm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    for (int pass = 0; pass < 2; ++pass) {
        try {
            TMemoryStream in(InputBytes(data, size));
            TIEBitmap bitmap;
            TIOParamsVals params;
            params.NativePixelFormat = pass == 1;
            bool aborted = false;
            TIEProgressRec progress;
            progress.AbortFlag = &aborted;
            // The header alone first, as the format test does.
            IEReadPXMStream(in, bitmap, params, true, progress);
            if (aborted) return 0;
            IEReadPXMStream(in, bitmap, params, false, progress);
            if (aborted || bitmap.GetWidth() == 0) continue;
            TMemoryStream out;
            IEWritePXMStream(out, bitmap, params, progress, pass == 1);
        } catch (const Exception&) {
        }
    }
    return 0;
}
