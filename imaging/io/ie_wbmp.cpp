/*
 * Reads and writes one-bit pictures behind a header of four variable-length integers. Both
 * directions share the integer coding in ReadMultiByte and WriteMultiByte, then move rows of whole
 * bytes straight between stream and scanlines. The reader checks the header, fills the parameters
 * and only then touches the bitmap; the writer first brings other pixel formats down to one bit.
 */
#include "imaging/io/ie_wbmp.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_writer_form.h"
#include "platform/stream_cap.h"

namespace {

// Groups of 7 bits, most significant first, the high bit set on all but
// the last byte; -1 for a value past 31 bits or a stream that ends inside.
int64_t ReadMultiByte(TStream& stream) {
    // The bytes 0x81 0x48 give 1, then 1 * 128 + 72 = 200. Five groups can carry 35 bits, so the
    // sum is kept in 64 bits and checked against the 32-bit limit at the last byte.
    int64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t byte = 0;
        if (stream.Read(&byte, 1) != 1) return -1;
        value = value << 7 | (byte & 127);
        if (!(byte & 128)) return value <= INT32_MAX ? value : -1;
    }
    return -1;
}

void WriteMultiByte(TStream& stream, int32_t value) {
    uint8_t bytes[5];
    int n = 0;
    auto rest = static_cast<uint32_t>(value);
    // The low group comes out first, hence the reversal below. The body runs once even for 0,
    // which takes one byte.
    do {
        bytes[n++] = static_cast<uint8_t>(rest & 127);
        rest >>= 7;
    } while (rest != 0);
    std::reverse(bytes, bytes + n);
    for (int i = 0; i + 1 < n; ++i) bytes[i] |= 128;
    stream.WriteBuffer(bytes, n);
}

}  // namespace

void IEReadWBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                      TIEProgressRec& progress) {
    const int64_t type = ReadMultiByte(stream);
    const int64_t fixedHeader = ReadMultiByte(stream);
    const int64_t wide = ReadMultiByte(stream);
    const int64_t high = ReadMultiByte(stream);
    // A failed read is -1, so these tests also catch a header that ends early.
    if (type != 0 || fixedHeader != 0 || wide <= 0 || high <= 0) {
        progress.Abort();
        return;
    }
    const auto width = static_cast<int32_t>(wide), height = static_cast<int32_t>(high);
    params.BitsPerSample = 1;
    params.SamplesPerPixel = 1;
    params.Width = width;
    params.Height = height;
    params.SetDpiX(IELibraryDefaultDPI[0]);
    params.SetDpiY(IELibraryDefaultDPI[1]);
    params.ColorMap.clear();
    if (previewOnly) return;
    // Checked before allocating, so a short stream with a huge claimed size costs no memory.
    if (!StreamCanHold(stream, PictureBytes(static_cast<uint64_t>(width), static_cast<uint64_t>(height), 1))) {
        progress.Abort();
        return;
    }
    progress.PercentPerUnit = 100.0 / height;
    if (!bitmap.Allocate(width, height, ie1g)) throw EInvalidGraphic(bitmap.AllocationError().empty() ? "Not enough memory" : bitmap.AllocationError());
    const int64_t rowBytes = (width + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        stream.Read(bitmap.GetScanline(y), rowBytes);
        progress.Report(static_cast<int>(y * progress.PercentPerUnit));
    }
}

void IEWriteWBMPStream(TStream& stream, TIEBitmap& bitmap, TIEProgressRec& progress) {
    TIEBitmap* image = &bitmap;
    // Owns the converted picture until the last row is written.
    std::unique_ptr<TIEBitmap> copy;
    if (bitmap.GetPixelFormat() != ie1g) {
        copy = IEWriterBilevel(bitmap);
        image = copy.get();
    }
    const int32_t width = image->GetWidth(), height = image->GetHeight();
    WriteMultiByte(stream, 0);
    WriteMultiByte(stream, 0);
    WriteMultiByte(stream, width);
    WriteMultiByte(stream, height);
    progress.PercentPerUnit = height > 0 ? 100.0 / height : 0;
    const int64_t rowBytes = (width + 7) / 8;
    // Masking happens in this buffer, leaving the bitmap's own row alone. At width 10 a row takes
    // 2 bytes and the mask 0xC0 keeps the last byte's top 2 bits.
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = image->GetScanline(y);
        std::copy(source, source + rowBytes, row.begin());
        // Bits past the width are written as 0.
        if (width % 8 != 0) row.back() &= static_cast<uint8_t>(0xFF << (8 - width % 8));
        stream.WriteBuffer(row.data(), rowBytes);
        progress.Report(static_cast<int>(y * progress.PercentPerUnit));
    }
}
