/*
 * Frames an image inside a larger stream and converts resolutions for writers. The first call of
 * the writing pair reserves room and returns a position, which the second needs to fill in the
 * length once the image is written. Lengths are packed byte by byte, whatever the host's byte
 * order.
 */
#include "imaging/io/ie_format_filter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/mathutil.h"

void IEStreamWriteChecked(TStream& stream, const void* buffer, int64_t count, TIEProgressRec& progress) {
    if (count > 0 && stream.Write(buffer, count) != count) progress.Abort();
}

int64_t IEBeginStreamHeader(TStream& stream) {
    int64_t position = stream.GetPosition();
    const uint8_t zeros[kIEStreamHeaderSize] = {};
    stream.WriteBuffer(zeros, sizeof zeros);
    return position;
}

void IEEndStreamHeader(TStream& stream, int64_t headerPosition, const char magic[4]) {
    int64_t end = stream.GetPosition();
    // A header at 100 and an end at 612 give 612 - 100 - 12 = 500.
    auto length = static_cast<uint32_t>(end - headerPosition - kIEStreamHeaderSize);
    uint8_t header[kIEStreamHeaderSize] = {};
    std::memcpy(header, magic, 4);
    for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    stream.SetPosition(headerPosition);
    stream.WriteBuffer(header, sizeof header);
    // Without this, the next write would land on the image's first bytes.
    stream.SetPosition(end);
}

bool IEReadStreamHeader(TStream& stream, TIEStreamHeader& header) {
    uint8_t bytes[kIEStreamHeaderSize];
    int64_t start = stream.GetPosition();
    if (stream.Read(bytes, sizeof bytes) != static_cast<int64_t>(sizeof bytes)) {
        stream.SetPosition(start);
        return false;
    }
    std::memcpy(header.Magic, bytes, 4);
    // Neither the magic nor bytes 4 to 7 are checked here.
    header.Length = static_cast<int32_t>(uint32_t{bytes[8]} | uint32_t{bytes[9]} << 8 | uint32_t{bytes[10]} << 16 |
                                         uint32_t{bytes[11]} << 24);
    return true;
}

uint32_t IEDpiToPixelsPerMetre(int32_t dpi) {
    // The field's own most (a resolution of a fraction of a dot past the
    // whole dots per inch it holds), not that of the whole dots below it.
    const double perMetre = static_cast<double>(std::max(dpi, 0)) * 100 / 2.54;
    // 96 dpi is 3779.53, giving 3780; the cap is applied in 64 bits, before narrowing.
    return static_cast<uint32_t>(std::min<int64_t>(RoundHalfEven(perMetre), INT32_MAX));
}
