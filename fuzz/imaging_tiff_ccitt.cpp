// The CCITT line decoders within the TIFF reader's own limit of pixels a
// page: the first two bytes give the width, the third the coding (bits
// 0-1), the fill order (bit 2) and the width's form: with bits 5-7 set, the
// two bytes plus one times 2^3, 2^7, 2^11 or 2^15 (bits 3-4), up to the
// limit; else one to 4096 pixels (wide lines cost their width each, so they
// are the rarer form). The rest is decoded line by line to its end, or
// until the lines hold as many pixels as a page may.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "imaging/io/ie_ccitt.h"
#include "imaging/io/ie_tiff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TFuzzUnit unit(size);
    if (size < 3) return 0;
    const int32_t given = data[0] << 8 | data[1];
    const bool wideForm = (data[2] & 0xE0) == 0xE0;
    const int64_t wide = wideForm ? int64_t{1 + given} << (4 * ((data[2] >> 3) & 3) + 3) : 1 + given % 4096;
    const auto width = static_cast<int32_t>(std::min(wide, kIETIFFMaxPixels));
    const int64_t lines = kIETIFFMaxPixels / width;
    const int kind = data[2] & 3;
    const int32_t fillOrder = (data[2] & 4) ? 2 : 1;
    const std::vector<uint8_t> bytes = InputBytes(data + 3, size - 3);
    const auto total = static_cast<int64_t>(bytes.size());
    const size_t rowBytes = static_cast<size_t>((width + 7) / 8);
    std::vector<uint8_t> row(rowBytes);
    TCCITTReferenceLine reference;
    int64_t at = 0;
    for (int64_t line = 0; line < lines && at < total * 8; ++line) {
        int64_t next = at;
        if (kind == 0) next = 8 * (at / 8 + CCITTDecodeLineMH(row.data(), bytes.data() + at / 8, total - at / 8, width, fillOrder));
        else if (kind == 1) next = CCITTDecodeLine1D(row.data(), bytes.data(), total, width, at, fillOrder);
        else next = CCITTDecodeLine2D(row.data(), bytes.data(), total, width, reference, at, fillOrder, kind == 2);
        if (next <= at) break;
        at = next;
    }
    return 0;
}
