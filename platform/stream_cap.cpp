/*
 * Overflow-aware arithmetic for a picture's byte count and for comparing such a count with what a
 * stream has left.
 */
#include "platform/stream_cap.h"

#include <algorithm>
#include <exception>

bool StreamCanHold(TStream& stream, uint64_t bytes, uint64_t expansion) {
    int64_t left = 0;
    try {
        left = stream.Remaining();
    } catch (const std::exception&) {
        return true;
    }
    if (left < 0) return true;
    // An expansion of 0 would divide by zero below.
    expansion = std::max<uint64_t>(expansion, 1);
    // Rounded up: one coded byte may yield less than a whole expansion.
    return bytes / expansion + (bytes % expansion != 0) <= static_cast<uint64_t>(left);
}

uint64_t PictureBytes(uint64_t width, uint64_t height, uint64_t bitsPerPixel) {
    constexpr uint64_t kMax = UINT64_MAX;
    if (width != 0 && bitsPerPixel > kMax / width) return kMax;
    const uint64_t bits = width * bitsPerPixel;
    // Adding 7 before dividing could wrap near kMax; 10 bits give 1 + 1 = 2 bytes.
    const uint64_t rowBytes = bits / 8 + (bits % 8 != 0);
    if (height != 0 && rowBytes > kMax / height) return kMax;
    return rowBytes * height;
}
