// Pictures of one colour whose header declares a size their bytes barely
// code, made piece by piece without holding the picture: a PNG of blank
// rows (deflate's thousandfold) and a DCX whose pages all name one PCX of
// zero runs, the shapes of files that ask a reader for a gigabyte out of a
// megabyte.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace blank_pictures {

inline void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void PutLittle(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void PutChunk(std::vector<uint8_t>& out, const char* name, const std::vector<uint8_t>& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), name, name + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A PNG of width x height pixels of 8-bit samples (colour type 2: RGB, 0:
// grey, 6: RGBA), every sample zero.
inline std::vector<uint8_t> BlankPng(uint32_t width, uint32_t height, uint8_t colorType = 2) {
    const uint32_t samples = colorType == 2 ? 3 : colorType == 6 ? 4 : colorType == 4 ? 2 : 1;
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, width);
    PutBig32(header, height);
    header.insert(header.end(), {8, colorType, 0, 0, 0});
    PutChunk(out, "IHDR", header);
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    const std::vector<uint8_t> row(1 + static_cast<size_t>(width) * samples, 0);
    std::vector<uint8_t> data;
    uint8_t buffer[1 << 16];
    for (uint32_t y = 0; y <= height; ++y) {
        zs.next_in = const_cast<Bytef*>(row.data());
        zs.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
        const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
        do {
            zs.next_out = buffer;
            zs.avail_out = sizeof buffer;
            deflate(&zs, flush);
            data.insert(data.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    PutChunk(out, "IDAT", data);
    PutChunk(out, "IEND", {});
    return out;
}

// The bytes prefix, then zeros zero bytes, then suffix, deflated (zlib's
// format, or raw deflate with raw set) without holding the zeros: a packed
// body far larger inflated than packed.
inline std::vector<uint8_t> DeflatedWithZeros(const std::vector<uint8_t>& prefix, int64_t zeros, bool raw = false,
                                              const std::vector<uint8_t>& suffix = {}) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, raw ? -MAX_WBITS : MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out, chunk(1 << 16);
    const std::vector<uint8_t> zero(size_t{1} << 20, 0);
    auto feed = [&](const uint8_t* data, size_t size, int flush) {
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    feed(prefix.data(), prefix.size(), Z_NO_FLUSH);
    for (; zeros > 0; zeros -= static_cast<int64_t>(zero.size()))
        feed(zero.data(), static_cast<size_t>(std::min<int64_t>(zeros, static_cast<int64_t>(zero.size()))), Z_NO_FLUSH);
    feed(suffix.data(), suffix.size(), Z_FINISH);
    deflateEnd(&z);
    return out;
}

// A GIF of the first image of gif (its header, screen and table kept)
// drawn frames times, each after a graphic control extension of its own:
// every frame's data its own bytes, as a writer of an animation lays them.
inline std::vector<uint8_t> GifImageRepeated(const std::vector<uint8_t>& gif, int frames) {
    const size_t head = 13 + ((gif[10] & 0x80) ? size_t{3} << ((gif[10] & 7) + 1) : 0);
    size_t at = head;
    while (at < gif.size() && gif[at] == 0x21) {  // extensions before the image
        at += 2;
        while (at < gif.size() && gif[at] != 0) at += gif[at] + size_t{1};
        ++at;
    }
    // The image: its descriptor, its table, the code size, then sub-blocks.
    size_t end = at + 10 + ((gif[at + 9] & 0x80) ? size_t{3} << ((gif[at + 9] & 7) + 1) : 0) + 1;
    while (end < gif.size() && gif[end] != 0) end += gif[end] + size_t{1};
    ++end;
    std::vector<uint8_t> out(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(head));
    for (int i = 0; i < frames; ++i) {
        out.insert(out.end(), {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
        out.insert(out.end(), gif.begin() + static_cast<std::ptrdiff_t>(at), gif.begin() + static_cast<std::ptrdiff_t>(end));
    }
    out.push_back(0x3B);
    return out;
}

// A DCX of pages page offsets that all name one PCX of side x side pixels
// of 8 bits, each row runs of 63 zeros.
inline std::vector<uint8_t> DcxOfOnePage(uint32_t side, int pages) {
    std::vector<uint8_t> out;
    PutLittle(out, 0x3ADE68B1, 4);
    const uint32_t body = 4 + 4 * 1024;
    for (int i = 0; i < 1024; ++i) PutLittle(out, i < pages ? body : 0, 4);
    std::vector<uint8_t> header(128, 0);
    header[0] = 10, header[1] = 5, header[2] = 1, header[3] = 8;
    header[8] = static_cast<uint8_t>(side - 1), header[9] = static_cast<uint8_t>((side - 1) >> 8);
    header[10] = header[8], header[11] = header[9];
    header[12] = header[14] = 72;
    header[65] = 1;
    header[66] = static_cast<uint8_t>(side), header[67] = static_cast<uint8_t>(side >> 8);
    header[68] = 1;
    out.insert(out.end(), header.begin(), header.end());
    std::vector<uint8_t> line;
    for (uint32_t left = side; left > 0;) {
        const uint32_t run = left < 63 ? left : 63;
        line.insert(line.end(), {static_cast<uint8_t>(0xC0 + run), 0});
        left -= run;
    }
    for (uint32_t y = 0; y < side; ++y) out.insert(out.end(), line.begin(), line.end());
    out.push_back(0x0C);
    out.insert(out.end(), 768, 0);
    return out;
}

// A TIFF of width x height pixels of RGBA, every sample zero, in one strip
// of LZW as writers before TIFF 5.0 coded it (codes least significant bit
// first, widened a code late), going on without a Clear once the table is
// full: every code after is the longest string, of 3,839 bytes in 12 bits.
// Some 2,500 to one, twice what deflate or LZW with its Clears can pack.
// The project's reader takes such strips; libtiff calls the table corrupted
// once it is full.
inline std::vector<uint8_t> BlankOldLzwTiff(uint32_t width, uint32_t height) {
    const uint64_t total = uint64_t{width} * height * 4;
    std::vector<uint8_t> strip;
    uint64_t bits = 0;
    int held = 0;
    auto put = [&](uint32_t code, int size) {
        bits |= uint64_t{code} << held;
        held += size;
        for (; held >= 8; held -= 8, bits >>= 8) strip.push_back(static_cast<uint8_t>(bits));
    };
    put(256, 9);
    put(0, 9);
    // Each code names the one the decoder is about to add: the string
    // before it and its first byte again.
    uint64_t made = 1;
    for (uint32_t code = 258; code < 4096 && made < total; ++code) {
        put(code, code < 512 ? 9 : code < 1024 ? 10 : code < 2048 ? 11 : 12);
        made += code - 256;
    }
    for (; made < total; made += 4095 - 256) put(4095, 12);
    put(257, 12);
    if (held > 0) strip.push_back(static_cast<uint8_t>(bits));

    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    PutLittle(out, 8, 4);
    const uint32_t entries = 11, values = 8 + 2 + entries * 12 + 4, data = values + 8;
    PutLittle(out, entries, 2);
    auto entry = [&out](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
        PutLittle(out, tag, 2);
        PutLittle(out, type, 2);
        PutLittle(out, count, 4);
        PutLittle(out, value, 4);
    };
    entry(256, 4, 1, width);
    entry(257, 4, 1, height);
    entry(258, 3, 4, values);
    entry(259, 3, 1, 5);
    entry(262, 3, 1, 2);
    entry(273, 4, 1, data);
    entry(277, 3, 1, 4);
    entry(278, 4, 1, height);
    entry(279, 4, 1, static_cast<uint32_t>(strip.size()));
    entry(284, 3, 1, 1);
    entry(338, 3, 1, 2);
    PutLittle(out, 0, 4);
    for (int i = 0; i < 4; ++i) PutLittle(out, 8, 2);
    out.insert(out.end(), strip.begin(), strip.end());
    return out;
}

}  // namespace blank_pictures
