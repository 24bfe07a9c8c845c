/*
 * Inflates deflate data held in memory. Step feeds the caller's buffers to zlib and moves the
 * caller's pointers and counts along, charging the bytes made to the work budget. InflateWhole
 * drives one inflater over a complete input, growing its result until the stream ends. After that
 * end, Step does nothing more until Reset.
 */
#include "platform/zinflate.h"

#include <algorithm>
#include <limits>

#include "platform/errors.h"
#include "platform/work_budget.h"

namespace {

// MAX_WBITS is 15, so the formats give -15 (raw), 31 (gzip), 47 (header detected) and 15 (zlib).
int WindowBits(TInflater::TFormat format) {
    switch (format) {
        case TInflater::TFormat::Raw: return -MAX_WBITS;
        case TInflater::TFormat::Gzip: return MAX_WBITS + 16;
        case TInflater::TFormat::ZlibOrGzip: return MAX_WBITS + 32;
        default: return MAX_WBITS;
    }
}

}  // namespace

TInflater::TInflater(TFormat format) {
    const int code = inflateInit2(&zs_, WindowBits(format));
    if (code != Z_OK) throw EZDecompressionError(std::string("Decompression error: ") + zError(code));
}

TInflater::~TInflater() { inflateEnd(&zs_); }

// inflateReset keeps the window bits, so the format stays as constructed; clearing ended_ lets
// Step run again.
void TInflater::Reset() {
    inflateReset(&zs_);
    ended_ = false;
}

int TInflater::Step(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft, int flush) {
    // Bytes after the end of the stream stay with the caller: in and inLeft are not touched.
    if (ended_) return Z_STREAM_END;
    constexpr size_t kMost = std::numeric_limits<uInt>::max();
    int code = Z_OK;
    // zlib takes at most 4 GB a call either side: larger buffers in turns.
    for (;;) {
        const uInt inNow = static_cast<uInt>(std::min(inLeft, kMost));
        const uInt outNow = static_cast<uInt>(std::min(outLeft, kMost));
        zs_.next_in = const_cast<Bytef*>(in);
        zs_.avail_in = inNow;
        zs_.next_out = out;
        zs_.avail_out = outNow;
        code = inflate(&zs_, flush);
        const size_t used = inNow - zs_.avail_in, made = outNow - zs_.avail_out;
        in += used;
        inLeft -= used;
        out += made;
        outLeft -= made;
        ChargeWork(static_cast<int64_t>(made));
        if (code == Z_STREAM_END) ended_ = true;
        if (code != Z_OK || (used == 0 && made == 0) || inLeft == 0 || outLeft == 0) break;
    }
    return code;
}

std::string TInflater::Message(int code) const {
    if (zs_.msg) return zs_.msg;
    return zError(code);
}

std::vector<uint8_t> InflateWhole(const void* input, size_t size, size_t maxOut, TInflater::TFormat format,
                                  const std::string& prefix) {
    TInflater inflater(format);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    size_t inLeft = size;
    // Grows in steps from a guess near the input's size, never past maxOut.
    std::vector<uint8_t> result(std::min(maxOut, std::max<size_t>(size * 4, 4096)));
    size_t done = 0;
    for (;;) {
        // Taken afresh on each pass, because resize may move the buffer.
        uint8_t* out = result.data() + done;
        size_t outLeft = result.size() - done;
        const int code = inflater.Step(in, inLeft, out, outLeft);
        done = result.size() - outLeft;
        if (code == Z_STREAM_END) break;
        // Z_BUF_ERROR is not final here: outLeft below tells whether room or input ran out.
        if (code < 0 && code != Z_BUF_ERROR) throw EZDecompressionError(prefix + inflater.Message(code));
        if (outLeft == 0) {
            // With maxOut 50000 and 10000 bytes of input, the buffer goes from 40000 to 50000;
            // full again before the stream ends, it raises.
            if (result.size() >= maxOut) throw EZDecompressionError(prefix + "the data inflates past its size");
            result.resize(std::min(maxOut, result.size() * 2));
            continue;
        }
        // Room left and no more input: the data ends early.
        throw EZDecompressionError(prefix + zError(Z_BUF_ERROR));
    }
    result.resize(done);
    return result;
}
