// The input/output component's parameter-only reads: detection, then every
// reader in its preview mode on the same bytes. None raises, each ends with
// exactly one finish notification, a failure leaves file type 0, and no
// reader allocates the bitmap.
#include <cstdlib>

#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_vidurer_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    if (size < 1) return 0;
    TVidurErIO io;
    int finishes = 0;
    io.OnFinishWork = [&finishes](TVidurErIO&) { ++finishes; };
    const std::vector<uint8_t> bytes = InputBytes(data + 1, size - 1);
    // The first byte picks a format; the detected one runs as well.
    static const int32_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 16, 19, 24, 26, 28};
    const int32_t chosen = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    for (int pass = 0; pass < 2; ++pass) {
        TMemoryStream stream(bytes);
        const int before = finishes;
        if (pass == 0) io.ParamsFromStream(stream);
        else io.ParamsFromStreamFormat(stream, chosen);
        if (finishes != before + 1) std::abort();
        if (!io.Bitmap()->IsEmpty()) std::abort();
        if (io.AbortFlag && io.ImageParams.FileType != 0) std::abort();
    }
    return 0;
}
