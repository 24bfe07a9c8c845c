// Reads arbitrary bytes as a JPEG with every metadata step on; what loads
// is written back. The reader reports through the abort flag, and raises
// only the load's refusal (EWorkBudget: a picture, or the coefficients of
// data in several scans, larger than the bytes back); EIEJpegException
// from the writer is the other expected outcome.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_jpeg.h"
#include "platform/work_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    TMemoryStream input(std::vector<uint8_t>(data, data + size));
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    try {
        IEReadJPEGStream(input, nullptr, bitmap, false, -1, true, true, false, true, false, true, progress, params);
        // Every picture is read whole: the reader refuses what its data
        // cannot hold itself.
        if (abort) return 0;
        input.SetPosition(0);
        params.JpegScale = static_cast<uint8_t>(size % 5);
        IEReadJPEGStream(input, nullptr, bitmap, size % 2 == 0, -1, true, true, size % 3 == 0, true, false, false,
                         progress, params);
    } catch (const EWorkBudget&) {
        return 0;
    }
    input.SetPosition(0);
    (void)IEJPEGStreamLength(input);
    if (abort || bitmap.GetWidth() == 0) return 0;
    TMemoryStream output;
    try {
        IEWriteJPEGStream(output, bitmap, params, progress);
    } catch (const EWorkBudget&) {
        // Refused for what it costs: any allocation of the load may say so.
    } catch (const EIEJpegException&) {
    }
    return 0;
}
