// Pages as scanners and cameras send them, turned into bitmaps: the first
// eight bytes give width, height and row length (16 bits each, little
// endian), channels and depth; the rest are the rows.
#include "fuzz/fuzz_input.h"
#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_twain_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    if (size < 8) return 0;
    TScanPage page;
    page.Width = data[0] | data[1] << 8;
    page.Height = data[2] | data[3] << 8;
    page.BytesPerLine = data[4] | data[5] << 8;
    page.Channels = data[6] & 3;
    page.Depth = data[7] & 31;
    page.Data.assign(data + 8, data + size);
    try {
        TIEBitmap bitmap;
        IEScanPageToBitmap(page, bitmap);
    } catch (const Exception&) {
    }
    return 0;
}
