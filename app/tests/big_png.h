// A valid PNG of a large picture in few bytes, as programs write one: grey
// (one bit a pixel unless asked), every row alike, packed by zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// A valid grey PNG of width x height (one bit a pixel, or depth), its rows
// packed by zlib.
inline void WriteBigPng(const std::string& path, uint32_t width, uint32_t height, uint8_t depth = 1) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&png](const char* type, const std::vector<uint8_t>& data) {
        for (int i = 3; i >= 0; --i) png.push_back(uint8_t(data.size() >> (8 * i)));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        png.insert(png.end(), body.begin(), body.end());
        const uLong crc = crc32(0, body.data(), uInt(body.size()));
        for (int i = 3; i >= 0; --i) png.push_back(uint8_t(crc >> (8 * i)));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int i = 3; i >= 0; --i) header.push_back(uint8_t(v >> (8 * i)));
    header.insert(header.end(), {depth, 0, 0, 0, 0});
    chunk("IHDR", header);
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> row(1 + (size_t{width} * depth + 7) / 8, 0x55), packed, out(1 << 16);
    row[0] = 0;
    for (uint32_t y = 0; y <= height; ++y) {
        z.next_in = row.data();
        z.avail_in = y < height ? uInt(row.size()) : 0;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, y < height ? Z_NO_FLUSH : Z_FINISH);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", packed);
    chunk("IEND", {});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}
