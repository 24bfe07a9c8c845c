// The image library's camera RAW identification and decoding, at full and
// at half size, and the CIFF metadata reader of CRW files. Every input
// reaches the decoder under its own memory limit, which refuses pictures
// too large itself.
#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_raw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TQuietMessages quiet;
    try {
        TMemoryStream in(InputBytes(data, size));
        TIOParamsVals params;
        IEReadCIFFMetadata(in, params);
    } catch (const Exception&) {
    }
    for (int pass = 0; pass < 2; ++pass) {
        try {
            TMemoryStream in(InputBytes(data, size));
            if (!IEIsRAWStream(in)) return 0;
            TIEBitmap bitmap;
            TIOParamsVals params;
            params.RawHalfSize = pass == 1;
            bool aborted = false;
            TIEProgressRec progress;
            progress.AbortFlag = &aborted;
            IEReadRAWStream(in, bitmap, params, false, progress);
        } catch (const Exception&) {
        }
    }
    return 0;
}
