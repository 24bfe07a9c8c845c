/*
 * Maps level indexes to zlib levels, sets the message fields of the two stream classes after their
 * bases are built, and inflates whole buffers. IEZDecompress uses neither stream class: it drives
 * its own inflater over a growing vector and throws on a negative code.
 */
#include "imaging/core/ie_zlib.h"

#include <algorithm>
#include <limits>

#include "platform/zinflate.h"

int IEZLevel(int32_t levelIndex) {
    switch (levelIndex) {
        case 0: return Z_NO_COMPRESSION;
        case 1: return Z_BEST_SPEED;
        case 3: return Z_BEST_COMPRESSION;
        default: return Z_DEFAULT_COMPRESSION;
    }
}

TZCompressionStream::TZCompressionStream(TStream& destination, int32_t levelIndex)
    : TCompressionStream(destination, IEZLevel(levelIndex)) {
    MessagePrefix.clear();
    DetailedMessages = false;
}

TZDecompressionStream::TZDecompressionStream(TStream& source) : TDecompressionStream(source) {
    MessagePrefix.clear();
    DetailedMessages = false;
}

std::vector<uint8_t> IEZDecompress(const void* input, int64_t inputSize, int64_t sizeHint) {
    if (inputSize < 0 || inputSize > std::numeric_limits<uInt>::max())
        throw EZDecompressionError(zError(Z_STREAM_ERROR));
    // Rounding up gives 512 for 300 input bytes; the floor of 256 keeps the step above zero for
    // empty input, so growth always adds room.
    const int64_t step = std::max<int64_t>((inputSize + 255) / 256 * 256, 256);
    std::vector<uint8_t> out(static_cast<size_t>(sizeHint > 0 ? sizeHint : step));
    TInflater inflater;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    size_t inLeft = static_cast<size_t>(inputSize), done = 0;
    for (;;) {
        // Taken afresh each round, because the resize below may move the buffer.
        uint8_t* at = out.data() + done;
        size_t room = out.size() - done;
        const int code = inflater.Step(in, inLeft, at, room);
        done = out.size() - room;
        if (code < 0) throw EZDecompressionError(zError(code));
        if (code == Z_STREAM_END) break;
        if (room == 0) out.resize(out.size() + static_cast<size_t>(step));
    }
    out.resize(done);
    out.shrink_to_fit();
    return out;
}
