// The image library's icon and cursor readers: every image of the
// directory, with and without alpha, and the parameters alone, which must
// leave the bitmap empty.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_ico.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    const std::vector<uint8_t> bytes = InputBytes(data, size);
    for (int pass = 0; pass < 6; ++pass) {
        try {
            TMemoryStream in(bytes);
            const int32_t count = IEGetICOImageCountStream(in);
            TIEBitmap bitmap;
            TIOParamsVals params;
            bool aborted = false;
            TIEProgressRec progress;
            progress.AbortFlag = &aborted;
            std::unique_ptr<TIEMask> mask;
            const bool cursor = pass >= 3;
            const bool preview = pass % 3 == 2;
            params.IcoImageIndex = params.CurImageIndex = count > 0 ? (pass * 7) % count : 0;
            if (cursor) IEReadCURStream(in, bitmap, params, preview, progress, mask, pass % 3 == 1);
            else IEReadICOStream(in, bitmap, params, preview, progress, mask, pass % 3 == 1);
            // A parameters-only read never allocates pixels (a "BM" icon
            // goes to the BMP reader, which keeps to the same rule).
            if (preview && !bitmap.IsEmpty()) std::abort();
            if (mask && !aborted && (mask->Width() != bitmap.GetWidth() || mask->Height() != bitmap.GetHeight()))
                std::abort();
        } catch (const Exception&) {
        }
    }
    return 0;
}
