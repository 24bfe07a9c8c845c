// The image library's JPEG 2000 reader, with its own limits; what it read
// (of a large picture its corner) is written back as a code stream and as a
// JP2 file.
#include <algorithm>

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
        // The reader has seen the whole input; of a large picture (a few
        // bytes can declare 16000 x 16000) the corner is written back, in
        // the format read: the whole would only time the encoder.
        constexpr int32_t kCorner = 512;
        TIEBitmap corner;
        TIEBitmap* written = &bitmap;
        if (bitmap.GetWidth() > kCorner || bitmap.GetHeight() > kCorner) {
            const int32_t w = std::min(bitmap.GetWidth(), kCorner), h = std::min(bitmap.GetHeight(), kCorner);
            if (!corner.Allocate(w, h, bitmap.GetPixelFormat())) return 0;
            bitmap.CopyRectTo(corner, 0, 0, 0, 0, w, h);
            written = &corner;
        }
        for (int format = 0; format < 2; ++format) {
            TMemoryStream out;
            IEWriteJ2000Stream(out, *written, params, format, progress);
        }
    } catch (const Exception&) {
    }
    return 0;
}
