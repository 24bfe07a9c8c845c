// What every GIF coder shares: the four-pass interlaced row order, and the
// packing of variable-width codes into bytes least significant bit first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// Rows in GIF's interlaced order (0, 8, 16 ...; 4, 12 ...; 2, 6 ...;
// 1, 3 ...), or top to bottom when not interlaced.
inline std::vector<int32_t> GifRowOrder(int32_t height, bool interlaced) {
    std::vector<int32_t> rows;
    if (height <= 0) return rows;
    rows.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int32_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    static constexpr int32_t kStart[4] = {0, 4, 2, 1};
    static constexpr int32_t kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int32_t y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
    return rows;
}

// The most pixels `bytes` bytes of codes can stand for when every code has
// at least minimumCodeSize + 1 bits: a code's string is at most one pixel
// longer than the one before it and never longer than the 4096 entries of
// the table. A frame larger than that is damage, refused before its pixels
// are allocated.
inline int64_t GifMostPixelsOf(int64_t bytes, int minimumCodeSize) {
    const int64_t codes = bytes * 8 / (minimumCodeSize + 1) + 1;
    return codes * (codes + 1) / 2 < codes * 4097 ? codes * (codes + 1) / 2 : codes * 4097;
}

// The pixels an image at (left, top) of width x height puts on a logical
// screen of screenWidth x screenHeight: an empty image none, wherever it
// lies.
inline int64_t GifPixelsOnScreen(int64_t left, int64_t top, int64_t width, int64_t height, int64_t screenWidth,
                                 int64_t screenHeight) {
    const int64_t across = std::max<int64_t>(std::min(left + width, screenWidth) - std::max<int64_t>(left, 0), 0);
    const int64_t down = std::max<int64_t>(std::min(top + height, screenHeight) - std::max<int64_t>(top, 0), 0);
    return across * down;
}

// A logical screen of more than 2^23 pixels (a 4096 x 2048 one) whose
// images put less than a sixteenth of that on it (heldPixels, the sum of
// GifPixelsOnScreen) would be nearly all background: such a header is
// damage, refused rather than megapixels allocated and filled, frame after
// frame, for a few pixels of picture. As an image never holds more pixels
// than its data can fill (GifMostPixelsOf), the screen a file may ask for
// follows from its bytes.
inline bool GifScreenOfBackgroundOnly(int64_t screenWidth, int64_t screenHeight, int64_t heldPixels) {
    constexpr int64_t kLargeScreenPixels = int64_t{1} << 23;
    const int64_t screen = screenWidth * screenHeight;
    return screen > kLargeScreenPixels && std::min(heldPixels, screen) * 16 < screen;
}

// Codes go above the bits already waiting; whole bytes leave through the
// sink (a callable taking a uint8_t).
class TGifCodePacker {
public:
    template <class Sink>
    void Put(int code, int size, Sink&& sink) {
        bucket_ = bits_ > 0 ? (bucket_ & ((uint32_t{1} << bits_) - 1)) | (static_cast<uint32_t>(code) << bits_)
                            : static_cast<uint32_t>(code);
        bits_ += size;
        while (bits_ >= 8) {
            sink(static_cast<uint8_t>(bucket_));
            bucket_ >>= 8;
            bits_ -= 8;
        }
    }
    // The bits left, the last byte padded with zero bits.
    template <class Sink>
    void Flush(Sink&& sink) {
        while (bits_ > 0) {
            sink(static_cast<uint8_t>(bucket_));
            bucket_ >>= 8;
            bits_ = bits_ > 8 ? bits_ - 8 : 0;
        }
    }

private:
    uint32_t bucket_ = 0;
    int bits_ = 0;
};
