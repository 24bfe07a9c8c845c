// The image library's camera RAW identification and decoding, at full and
// at half size, and the CIFF metadata reader of CRW files. Every input
// reaches the decoder under its own memory limit, which refuses pictures
// too large itself.
//
// The decoder runs on the calling thread alone. LibRaw spreads its work over
// OpenMP worker threads, and in the fuzz build the sanitizer records a
// dynamic TLS range for those workers that is no memory at all (seen with
// LSAN_OPTIONS=verbosity=1:log_threads=1): the leak check's tracer faults
// reading it ("Tracer caught signal 11") and every run ended as a finding.
// OpenMP reads its thread count when it is loaded with the decoder's
// plug-in, on the first RAW input, after this.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_raw.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("OMP_NUM_THREADS", "1", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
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
