// zlib streams for the tests of readers that inflate: the bytes given and
// then a long run of zeros, the shape of a body far larger than what it
// serves (a thousandfold at the fastest level), made piece by piece.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> DeflatedWithZeros(const std::vector<uint8_t>& bytes, size_t zeros) {
    z_stream zs{};
    deflateInit(&zs, Z_BEST_SPEED);
    const std::vector<uint8_t> block(size_t{1} << 20, 0);
    std::vector<uint8_t> out;
    uint8_t buffer[1 << 16];
    auto put = [&](const uint8_t* data, size_t size, int flush) {
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(size);
        do {
            zs.next_out = buffer;
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    put(bytes.data(), bytes.size(), Z_NO_FLUSH);
    while (zeros > 0) {
        const size_t piece = std::min(zeros, block.size());
        zeros -= piece;
        put(block.data(), piece, Z_NO_FLUSH);
    }
    put(nullptr, 0, Z_FINISH);
    deflateEnd(&zs);
    return out;
}
