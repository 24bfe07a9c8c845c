// The image library's JPEG 2000 reader, with its own limits; what it read
// is written back as a code stream and as a JP2 file.
#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_jpeg2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TQuietMessages quiet;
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
        for (int format = 0; format < 2; ++format) {
            TMemoryStream out;
            IEWriteJ2000Stream(out, bitmap, params, format, progress);
        }
    } catch (const Exception&) {
    }
    return 0;
}
