// The one check of a header's sizes against the data that must fill them,
// made before anything is allocated or reserved on the header's word: a
// file of 37 bytes may claim a picture of 30 GB.
#pragma once

#include <cstdint>

#include "platform/stream.h"

// True when the stream, after its position, can hold the coded data of a
// picture whose samples take `bytes` bytes, one coded byte yielding at most
// `expansion` bytes. A stream that cannot tell its size passes.
bool StreamCanHold(TStream& stream, uint64_t bytes, uint64_t expansion = 1);
// The bytes of samples of a picture of width x height at bitsPerPixel, each
// row rounded up to whole bytes; saturates instead of wrapping.
uint64_t PictureBytes(uint64_t width, uint64_t height, uint64_t bitsPerPixel);

// What one coded byte yields at most, for StreamCanHold: run-length codings
// (PackBits, PCX, Targa: a count byte and a value), zlib's deflate (258
// bytes from 2 bits), LZW with 12-bit codes (a code for a string of up to
// 4096 bytes), and JPEG (every 8 x 8 block of luma takes a bit at least:
// 64 pixels of 3 bytes from a bit).
constexpr uint64_t kRunLengthExpansion = 128;
constexpr uint64_t kDeflateExpansion = 1032;
constexpr uint64_t kLZWExpansion = 2731;
constexpr uint64_t kJPEGExpansion = 1536;
