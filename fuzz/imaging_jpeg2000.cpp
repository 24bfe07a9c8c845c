// The image library's JPEG 2000 reader, with its own limits and by each
// load path, under the work budget of a load of the input's bytes; the
// whole picture it read is written back as a code stream and as a JP2
// file.
#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_jpeg2000.h"
#include "platform/work_budget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    // One thread: the fuzzer runs an input at a time, beside other jobs on
    // the same cores, and OpenJPEG's pool costs more than it saves on the
    // plain pictures that most inputs decode to.
    IEJ2000WriteThreads = 1;
    // A quarter of the inputs read a tile row at a time, each handed over
    // as a code stream of its own, as a code stream of many tiles is.
    IEJ2000TilesAtOnce = size % 4 == 2 ? 1 : 1024;
    try {
        TMemoryStream in(InputBytes(data, size));
        IEIsJP2Stream(in);
        IEIsJ2KStream(in);
        TIEBitmap bitmap;
        TIOParamsVals params;
        // Samples past 8 bits kept whole for a third of the inputs.
        params.NativePixelFormat = size % 3 == 1;
        bool aborted = false;
        TIEProgressRec progress;
        progress.AbortFlag = &aborted;
        {
            // Read as a load of the input's bytes is.
            TWorkBudgetScope budget("fuzz input", static_cast<int64_t>(size));
            IEReadJ2000Stream(in, bitmap, params, false, progress);
        }
        if (aborted || bitmap.GetWidth() == 0 || bitmap.GetHeight() == 0) return 0;
        // Writing is the user's own work, not the load's: OpenJPEG holds the
        // picture again as 32-bit samples and codes a tile of as many, some
        // eight bytes a sample beside the picture. A picture the read could
        // afford whose writing would pass what the unit is allowed is not
        // written back (a blank 4096 x 4096 grey code stream of 82 bytes).
        const int64_t samples = int64_t{bitmap.GetWidth()} * bitmap.GetHeight() *
                                (bitmap.GetPixelFormat() == ie24RGB ? 3 : 1);
        if (samples * 8 > TWorkBudget::LimitFor(static_cast<int64_t>(size))) return 0;
        // Written as read: grey as grey (as colour it would code three
        // times the samples the reader's limit bounds), colour as colour,
        // or as grey when the input's length is odd.
        params.J2000ColorSpace = bitmap.GetPixelFormat() != ie24RGB || size % 2 ? 0 : 1;
        for (int format = 0; format < 2; ++format) {
            TMemoryStream out;
            IEWriteJ2000Stream(out, bitmap, params, format, progress);
        }
    } catch (const Exception&) {
    }
    return 0;
}
