// The image library's WBMP reader; what it read is written back.
#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_wbmp.h"

// Reads the input once into a bitmap and, unless the read set the abort flag or left a width of 0,
// writes that bitmap to a second stream; an exception from either step just ends the unit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    try {
        TMemoryStream in(InputBytes(data, size));
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        IEReadWBMPStream(in, bitmap, params, false, progress);
        if (aborted || bitmap.GetWidth() == 0) return 0;
        TMemoryStream out;
        IEWriteWBMPStream(out, bitmap, progress);
    } catch (const Exception&) {
    }
    return 0;
}
