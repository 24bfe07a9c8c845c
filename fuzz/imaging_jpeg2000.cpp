// The image library's JPEG 2000 reader; what it read is written back as a
// code stream and as a JP2 file.
#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TQuietMessages quiet;
    // The reader's own limit, lowered to what a run can afford; it refuses
    // larger pictures itself.
    IEJ2000MaxSamples = int64_t{1} << 22;
    try {
        TMemoryStream in(InputBytes(data, size));
        IEIsJP2Stream(in);
        IEIsJ2KStream(in);
        TIEBitmap bitmap;
        TIOParamsVals params;
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        IEReadJ2000Stream(in, bitmap, params, false, progress);
        if (aborted || bitmap.GetWidth() == 0 || bitmap.GetHeight() == 0) return 0;
        // The reader has seen the whole input; encoding a large picture again
        // only times the encoder, so the write-back is for small ones.
        if (int64_t{bitmap.GetWidth()} * bitmap.GetHeight() > 256 * 256) return 0;
        for (int format = 0; format < 2; ++format) {
            TMemoryStream out;
            IEWriteJ2000Stream(out, bitmap, params, format, progress);
        }
    } catch (const Exception&) {
    }
    return 0;
}
