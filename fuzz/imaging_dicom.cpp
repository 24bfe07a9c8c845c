// The DICOM reader over whole files: elements, native, RLE, baseline and
// lossless JPEG pixels, frames by index, and the frame count.
#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_dicom.h"
#include "platform/work_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    TMemoryStream stream(InputBytes(data, size));
    TIOParamsVals params;
    params.ImageIndex = size % 3;
    TIEBitmap bitmap;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    try {
        IEReadDICOMStream(stream, params, &bitmap, false, progress);
        stream.SetPosition(0);
        IEGetDICOMStreamImageCount(stream);
    } catch (const EWorkBudget&) {
        // The load refused for what it costs.
    }
    return 0;
}
