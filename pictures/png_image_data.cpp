// The image data of a PNG picture: inflating the filtered rows across the
// consecutive IDAT chunks (each chunk's CRC checked), undoing the row
// filters and converting the samples of every colour type and depth into the
// header's pixel store, row by row or in the seven Adam7 passes; and the way
// back, with a row filter chosen per row and the deflated data cut into
// IDAT chunks.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "pictures/png_object.h"
#include "pictures/png_bytes.h"
#include "platform/row_loops.h"
#include "platform/zinflate.h"

namespace {



struct TPass {
    int row, column, rowStep, columnStep;
};
constexpr TPass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                             {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

// Row bytes of `pixels` pixels of the header's layout.
int32_t RowBytesFor(const TChunkIHDR& header, int64_t pixels) {
    int samples = 1;
    switch (header.ColorType) {
        case 2: samples = 3; break;
        case 4: samples = 2; break;
        case 6: samples = 4; break;
        default: break;
    }
    return static_cast<int32_t>((pixels * header.BitDepth * samples + 7) / 8);
}

int CellBits(const TPNGPixelStore& store) { return store.BitsPerPixel; }



// Sample k of a row of samples of `depth` bits (depth below 8).
int SmallSample(const uint8_t* raw, int64_t k, int depth) {
    const int64_t bit = k * depth;
    return raw[bit >> 3] >> (8 - depth - (bit & 7)) & ((1 << depth) - 1);
}

void PutSmallSample(uint8_t* raw, int64_t k, int depth, int value) {
    const int64_t bit = k * depth;
    raw[bit >> 3] = static_cast<uint8_t>(raw[bit >> 3] | (value & ((1 << depth) - 1)) << (8 - depth - (bit & 7)));
}

// One byte of each of `count` pixels, `from` bytes apart in the row of
// samples, into a plane at cells x0, x0 + dx, ... of `cell` bytes each. A
// byte a call of its own, with no branch per pixel: the fuzzing build's
// hooks on a switch per pixel were most of a large picture's read.
TW_ROW_LOOP void StorePlane(uint8_t* plane, int32_t cell, const uint8_t* raw, int32_t from, int32_t count, int32_t x0,
                            int32_t dx) {
    for (int32_t k = 0; k < count; ++k)
        plane[static_cast<size_t>(cell) * static_cast<size_t>(x0 + k * dx)] = raw[static_cast<size_t>(from) * static_cast<size_t>(k)];
}

// Pixels of one unfiltered row of `count` pixels into store row y at
// columns x0, x0 + dx, ... Samples are kept as the file has them (the low
// bytes of 16-bit ones in their own plane): gamma is for showing them, and
// a picture saved again writes what it read.
void StoreRow(TChunkIHDR& header, const uint8_t* raw, int32_t count, int32_t y, int32_t x0, int32_t dx) {
    TPNGPixelStore& store = header.Store;
    uint8_t* row = store.Row(y);
    uint8_t* low = store.Low.empty() ? nullptr : store.LowRow(y);
    uint8_t* alpha = store.Alpha.empty() ? nullptr : store.AlphaRow(y);
    const int depth = header.BitDepth;
    switch (header.ColorType) {
        case 0:
        case 3:
            if (depth < 8) {
                const int bits = CellBits(store);
                for (int32_t k = 0; k < count; ++k) {
                    const int s = SmallSample(raw, k, depth);
                    SetPngCell(row, x0 + k * dx, bits, header.ColorType == 0 && depth == 2 ? 5 * s : s);
                }
            } else if (depth == 8) {
                // Not interlaced, the row is stored as it is: the most common
                // grey and palette pictures, large scans among them.
                if (dx == 1) {
                    if (count > 0) std::memcpy(row + x0, raw, static_cast<size_t>(count));
                } else {
                    StorePlane(row, 1, raw, 1, count, x0, dx);
                }
            } else {
                StorePlane(row, 1, raw, 2, count, x0, dx);
                if (low) StorePlane(low, 1, raw + 1, 2, count, x0, dx);
            }
            break;
        case 2:
        case 6: {
            // B, G, R in the store from R, G, B (high bytes first) in the file.
            const int32_t channels = header.ColorType == 2 ? 3 : 4, bytes = depth == 16 ? 2 : 1;
            const int32_t pixel = channels * bytes;
            for (int32_t c = 0; c < 3; ++c) StorePlane(row + c, 3, raw + (2 - c) * bytes, pixel, count, x0, dx);
            if (low && bytes == 2)
                for (int32_t c = 0; c < 3; ++c) StorePlane(low + c, 3, raw + (2 - c) * 2 + 1, pixel, count, x0, dx);
            if (alpha && channels == 4) StorePlane(alpha, 1, raw + 3 * bytes, pixel, count, x0, dx);
            break;
        }
        case 4:
            if (depth == 8) {
                StorePlane(row, 1, raw, 2, count, x0, dx);
                if (alpha) StorePlane(alpha, 1, raw + 1, 2, count, x0, dx);
            } else {
                StorePlane(row, 1, raw, 4, count, x0, dx);
                if (low) StorePlane(low, 1, raw + 1, 4, count, x0, dx);
                if (alpha) StorePlane(alpha, 1, raw + 2, 4, count, x0, dx);
            }
            break;
        default: break;
    }
}

// Store row y at columns x0, x0 + dx, ... as `count` pixels of samples.
void SampleRow(TChunkIHDR& header, uint8_t* raw, int32_t count, int32_t y, int32_t x0, int32_t dx) {
    TPNGPixelStore& store = header.Store;
    const uint8_t* row = store.Row(y);
    // The low bytes go back as read: with them a transparent key of 16 bits
    // still matches its pixels.
    const uint8_t* low = store.Low.empty() || header.BitDepth != 16 ? nullptr : store.LowRow(y);
    const uint8_t* alpha = store.Alpha.empty() ? nullptr : store.AlphaRow(y);
    const int depth = header.BitDepth == 2 ? 4 : header.BitDepth;
    const int bits = CellBits(store);
    for (int32_t k = 0; k < count; ++k) {
        const int32_t x = x0 + k * dx;
        switch (header.ColorType) {
            case 0:
            case 3:
                if (depth < 8) PutSmallSample(raw, k, depth, PngCell(row, x, bits));
                else if (depth == 8) raw[k] = row[x];
                else raw[2 * k] = row[x], raw[2 * k + 1] = low ? low[x] : 0;
                break;
            case 2:
            case 6: {
                const size_t channels = header.ColorType == 2 ? 3 : 4, bytes = depth == 16 ? 2 : 1;
                uint8_t* p = raw + static_cast<size_t>(k) * channels * bytes;
                for (size_t c = 0; c < 3; ++c) p[c * bytes] = row[3 * x + 2 - static_cast<int32_t>(c)];
                if (low) p[1] = low[3 * x + 2], p[3] = low[3 * x + 1], p[5] = low[3 * x];
                if (channels == 4) p[3 * bytes] = alpha ? alpha[x] : 255;
                break;
            }
            case 4: {
                const size_t bytes = depth == 16 ? 2 : 1;
                raw[2 * bytes * static_cast<size_t>(k)] = row[x];
                if (low) raw[4 * static_cast<size_t>(k) + 1] = low[x];
                raw[2 * bytes * static_cast<size_t>(k) + bytes] = alpha ? alpha[x] : 255;
                break;
            }
            default: break;
        }
    }
}

// Inflates the image data, following it across consecutive IDAT chunks.
class TIdatReader {
public:
    TIdatReader(TStream& stream, uint32_t length) : stream_(stream) {
        crc_ = PngUpdateCrc(0, reinterpret_cast<const uint8_t*>("IDAT"), 4);
        end_ = stream.GetPosition() + length;
        input_.resize(65535);
    }
    TIdatReader(const TIdatReader&) = delete;
    TIdatReader& operator=(const TIdatReader&) = delete;

    // Up to count bytes; fewer when the data ends.
    int64_t Produce(uint8_t* out, int64_t count) {
        size_t room = static_cast<size_t>(count);
        while (room > 0 && !finished_) {
            if (left_ == 0) {
                if (stream_.GetPosition() >= end_) NextChunk();
                const int64_t want = std::min<int64_t>(static_cast<int64_t>(input_.size()), end_ - stream_.GetPosition());
                const int64_t got = want > 0 ? stream_.Read(input_.data(), want) : 0;
                if (got <= 0) break;
                crc_ = PngUpdateCrc(crc_, input_.data(), static_cast<size_t>(got));
                next_ = input_.data();
                left_ = static_cast<size_t>(got);
            }
            const int result = inflater_.Step(next_, left_, out, room);
            if (result == Z_STREAM_END) finished_ = true;
            else if (result != Z_OK && result != Z_BUF_ERROR) throw EPNGZLIBError(inflater_.Message(result));
        }
        return count - static_cast<int64_t>(room);
    }

    // The rest of the current chunk, then its CRC.
    void Finish() {
        while (stream_.GetPosition() < end_) {
            const int64_t want = std::min<int64_t>(static_cast<int64_t>(input_.size()), end_ - stream_.GetPosition());
            const int64_t got = stream_.Read(input_.data(), want);
            if (got <= 0) throw EPngUnexpectedEnd();
            crc_ = PngUpdateCrc(crc_, input_.data(), static_cast<size_t>(got));
        }
        CheckCrc();
    }

private:
    void CheckCrc() {
        uint8_t bytes[4];
        if (stream_.Read(bytes, 4) != 4) throw EPngUnexpectedEnd();
        if (PngBigEndian32(bytes) != crc_) throw EPngInvalidCRC();
    }
    void NextChunk() {
        CheckCrc();
        uint8_t head[8];
        if (stream_.Read(head, 8) != 8) throw EPngUnexpectedEnd();
        if (std::memcmp(head + 4, "IDAT", 4) != 0) throw EPNGMissingMultipleIDAT();
        const uint32_t length = PngBigEndian32(head);
        if (static_cast<int64_t>(length) + 4 > stream_.Remaining()) throw EPngUnexpectedEnd();
        crc_ = PngUpdateCrc(0, head + 4, 4);
        end_ = stream_.GetPosition() + length;
    }

    TStream& stream_;
    TInflater inflater_;
    const uint8_t* next_ = nullptr;
    size_t left_ = 0;
    uint32_t crc_ = 0;
    int64_t end_ = 0;
    std::vector<uint8_t> input_;
    bool finished_ = false;
};

// Undoes the filter of row (its first byte the type) against previous.
// Each filter undone by a loop of its own (the bytes before the first whole
// pixel, whose left neighbours are zero, apart).
TW_ROW_LOOP void UndoSub(uint8_t* x, int32_t length, int32_t offset) {
    for (int32_t i = offset; i < length; ++i) x[i] = static_cast<uint8_t>(x[i] + x[i - offset]);
}
TW_ROW_LOOP void UndoUp(uint8_t* x, const uint8_t* b, int32_t length) {
    for (int32_t i = 0; i < length; ++i) x[i] = static_cast<uint8_t>(x[i] + b[i]);
}
TW_ROW_LOOP void UndoAverage(uint8_t* x, const uint8_t* b, int32_t length, int32_t offset) {
    const int32_t head = std::clamp(offset, 0, length);
    for (int32_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + (b[i] >> 1));
    for (int32_t i = head; i < length; ++i) x[i] = static_cast<uint8_t>(x[i] + ((x[i - offset] + b[i]) >> 1));
}
TW_ROW_LOOP void UndoPaeth(uint8_t* x, const uint8_t* b, int32_t length, int32_t offset) {
    const int32_t head = std::clamp(offset, 0, length);
    // Without left neighbours Paeth predicts the byte above.
    for (int32_t i = 0; i < head; ++i) x[i] = static_cast<uint8_t>(x[i] + b[i]);
    for (int32_t i = head; i < length; ++i)
        x[i] = static_cast<uint8_t>(x[i] + Paeth(x[i - offset], b[i], b[i - offset]));
}

void Unfilter(uint8_t* row, const uint8_t* previous, int32_t length, int32_t offset) {
    uint8_t* x = row + 1;
    const uint8_t* b = previous + 1;
    switch (row[0]) {
        case 1: UndoSub(x, length, offset); break;
        case 2: UndoUp(x, b, length); break;
        case 3: UndoAverage(x, b, length, offset); break;
        case 4: UndoPaeth(x, b, length, offset); break;
        default: break;
    }
}

}  // namespace

bool TChunkIDAT::LoadFromStream(TStream& stream, const std::string& name, uint32_t length) {
    (void)name;
    TPNGObject& png = *owner_;
    TChunkIHDR& header = png.HeaderChunk();
    if (static_cast<int64_t>(length) + 4 > stream.Remaining()) throw EPngUnexpectedEnd();
    TPNGPixelStore& store = header.Store;
    if (header.ColorType == 0 || header.ColorType == 4) {
        const int n = 1 << store.BitsPerPixel;
        store.Palette.clear();
        for (int i = 0; i < n; ++i) {
            const uint8_t grey = png.DecodeGamma[static_cast<size_t>(i * 255 / (n - 1))];
            store.Palette.push_back({grey, grey, grey});
        }
    }
    int32_t bytesPerRow = 0, offset = 0;
    png.RowLayout(bytesPerRow, offset);
    // Deflate packs at most 1032 bytes into one: rows the rest of the file
    // cannot hold are refused before the planes are made for them.
    constexpr int64_t kMostDeflated = 1032, kSlack = 1 << 16;
    if (int64_t{header.Height} * (int64_t{bytesPerRow} + 1) > stream.Remaining() * kMostDeflated + kSlack)
        throw EPngUnexpectedEnd();
    header.AllocatePlanes();
    TIdatReader reader(stream, length);
    std::vector<uint8_t> current(static_cast<size_t>(bytesPerRow) + 1), previous(current.size());
    if (png.InterlaceKind == 0) {
        for (int32_t y = 0; y < header.Height; ++y) {
            if (reader.Produce(current.data(), bytesPerRow + 1) < bytesPerRow + 1) break;
            Unfilter(current.data(), previous.data(), bytesPerRow, offset);
            StoreRow(header, current.data() + 1, header.Width, y, 0, 1);
            std::swap(current, previous);
        }
    } else {
        bool ended = false;
        for (const TPass& pass : kAdam7) {
            if (ended) break;
            const int32_t passWidth = (header.Width - pass.column + pass.columnStep - 1) / pass.columnStep;
            const int32_t rowLength = passWidth > 0 ? RowBytesFor(header, passWidth) : 0;
            std::fill(previous.begin(), previous.end(), uint8_t{0});
            if (rowLength == 0) continue;
            for (int32_t y = pass.row; y < header.Height; y += pass.rowStep) {
                if (reader.Produce(current.data(), rowLength + 1) < rowLength + 1) {
                    ended = true;
                    break;
                }
                Unfilter(current.data(), previous.data(), rowLength, offset);
                StoreRow(header, current.data() + 1, passWidth, y, pass.column, pass.columnStep);
                std::swap(current, previous);
            }
        }
    }
    reader.Finish();
    return true;
}

namespace {

// Deflates into IDAT chunks of a fixed size.
class TIdatWriter {
public:
    TIdatWriter(TStream& stream, int level, int32_t chunkSize) : stream_(stream), buffer_(static_cast<size_t>(chunkSize)) {
        if (deflateInit(&zs_, std::clamp(level, 0, 9)) != Z_OK) throw EPNGZLIBError("deflateInit failed");
        zs_.next_out = buffer_.data();
        zs_.avail_out = static_cast<uInt>(buffer_.size());
    }
    ~TIdatWriter() { deflateEnd(&zs_); }
    TIdatWriter(const TIdatWriter&) = delete;
    TIdatWriter& operator=(const TIdatWriter&) = delete;

    void Write(const uint8_t* data, size_t size) {
        zs_.next_in = const_cast<Bytef*>(data);
        zs_.avail_in = static_cast<uInt>(size);
        while (zs_.avail_in > 0) {
            deflate(&zs_, Z_NO_FLUSH);
            if (zs_.avail_out == 0) EmitChunk();
        }
    }
    void Finish() {
        int result;
        do {
            result = deflate(&zs_, Z_FINISH);
            if (zs_.avail_out == 0) EmitChunk();
        } while (result == Z_OK || result == Z_BUF_ERROR);
        if (zs_.avail_out < buffer_.size()) EmitChunk();
    }

private:
    void EmitChunk() {
        const size_t size = buffer_.size() - zs_.avail_out;
        uint8_t head[8];
        PutPngBigEndian32(head, static_cast<uint32_t>(size));
        std::memcpy(head + 4, "IDAT", 4);
        stream_.WriteBuffer(head, 8);
        stream_.WriteBuffer(buffer_.data(), static_cast<int64_t>(size));
        uint32_t crc = PngUpdateCrc(0, head + 4, 4);
        crc = PngUpdateCrc(crc, buffer_.data(), size);
        uint8_t crcBytes[4];
        PutPngBigEndian32(crcBytes, crc);
        stream_.WriteBuffer(crcBytes, 4);
        zs_.next_out = buffer_.data();
        zs_.avail_out = static_cast<uInt>(buffer_.size());
    }

    TStream& stream_;
    z_stream zs_{};
    std::vector<uint8_t> buffer_;
};

// The filtered row (type byte first) chosen for raw against previous.
// One row through filter f into out (length bytes): a loop of its own for
// each filter, and the bytes before the first whole pixel (whose left and
// upper-left neighbours are zero) apart, so that a row costs a few
// operations a byte.
TW_ROW_LOOP void FilterRow(int f, const uint8_t* raw, const uint8_t* previous, int32_t length, int32_t offset, uint8_t* out) {
    const int32_t head = std::clamp(offset, 0, length);
    switch (f) {
        case 1:
            std::memcpy(out, raw, static_cast<size_t>(head));
            for (int32_t i = head; i < length; ++i) out[i] = static_cast<uint8_t>(raw[i] - raw[i - offset]);
            break;
        case 2:
            for (int32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(raw[i] - previous[i]);
            break;
        case 3:
            for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(raw[i] - (previous[i] >> 1));
            for (int32_t i = head; i < length; ++i)
                out[i] = static_cast<uint8_t>(raw[i] - ((raw[i - offset] + previous[i]) >> 1));
            break;
        case 4:
            // Without left neighbours Paeth predicts the byte above.
            for (int32_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(raw[i] - previous[i]);
            for (int32_t i = head; i < length; ++i)
                out[i] = static_cast<uint8_t>(raw[i] - Paeth(raw[i - offset], previous[i], previous[i - offset]));
            break;
        default:
            std::memcpy(out, raw, static_cast<size_t>(length));
            break;
    }
}

// How alike a filtered row's bytes run: the bytes equal to one of the two
// before them (the filter type byte at out[0] counted among those before).
TW_ROW_LOOP int32_t Runs(const uint8_t* out, int32_t length) {
    int32_t count = 0;
    for (int32_t j = 3; j <= length; ++j) count += (out[j] == out[j - 1]) | (out[j] == out[j - 2]);
    return count;
}

void ChooseFilter(uint8_t filterSet, const uint8_t* raw, const uint8_t* previous, int32_t length, int32_t offset,
                  std::vector<uint8_t> (&outputs)[5], int& chosen) {
    static constexpr uint8_t kBits[5] = {pfNone, pfSub, pfUp, pfAverage, pfPaeth};
    auto filter = [&](int f) {
        std::vector<uint8_t>& out = outputs[f];
        out.resize(static_cast<size_t>(length) + 1);
        out[0] = static_cast<uint8_t>(f);
        FilterRow(f, raw, previous, length, offset, out.data() + 1);
    };
    int members = 0, only = 0;
    for (int f = 0; f < 5; ++f)
        if (filterSet & kBits[f]) {
            ++members;
            only = f;
        }
    if (members == 0 || filterSet == pfNone) {
        chosen = 0;
        filter(0);
        return;
    }
    if (members == 1) {
        chosen = only;
        filter(only);
        return;
    }
    int best = -1, bestCount = 0;
    for (int f = 0; f < 5; ++f) {
        if (!(filterSet & kBits[f])) continue;
        filter(f);
        const int32_t count = Runs(outputs[f].data(), length);
        if (count > bestCount) {
            bestCount = count;
            best = f;
        }
    }
    if (best < 0) filter(0);
    chosen = best < 0 ? 0 : best;
}

}  // namespace

bool TChunkIDAT::SaveToStream(TStream& stream) {
    TPNGObject& png = *owner_;
    TChunkIHDR& header = png.HeaderChunk();
    int32_t bytesPerRow = 0, offset = 0;
    png.RowLayout(bytesPerRow, offset);
    // A 2-bit picture is written at depth 4: its rows are as long.
    if (header.BitDepth == 2) {
        bytesPerRow = static_cast<int32_t>((int64_t{header.Width} * 4 + 7) / 8);
        offset = 1;
    }
    TIdatWriter writer(stream, png.DeflateLevel, std::max(png.IdatChunkSize, 65535));
    std::vector<uint8_t> raw(static_cast<size_t>(bytesPerRow) + 2), previous(raw.size());
    std::vector<uint8_t> outputs[5];
    auto sample = [&](int32_t count, int32_t y, int32_t x0, int32_t dx) {
        std::fill(raw.begin(), raw.end(), uint8_t{0});
        SampleRow(header, raw.data(), count, y, x0, dx);
    };
    auto emitRow = [&](int32_t length) {
        int chosen = 0;
        ChooseFilter(png.FilterSet, raw.data(), previous.data(), length, offset, outputs, chosen);
        writer.Write(outputs[chosen].data(), static_cast<size_t>(length) + 1);
        std::swap(raw, previous);
    };
    if (png.InterlaceKind == 0) {
        for (int32_t y = 0; y < header.Height; ++y) {
            sample(header.Width, y, 0, 1);
            emitRow(bytesPerRow);
        }
    } else {
        for (const TPass& pass : kAdam7) {
            const int32_t passWidth = (header.Width - pass.column + pass.columnStep - 1) / pass.columnStep;
            if (passWidth <= 0) continue;
            const int32_t length = header.BitDepth == 2 ? static_cast<int32_t>((int64_t{passWidth} * 4 + 7) / 8)
                                                        : RowBytesFor(header, passWidth);
            std::fill(previous.begin(), previous.end(), uint8_t{0});
            for (int32_t y = pass.row; y < header.Height; y += pass.rowStep) {
                sample(passWidth, y, pass.column, pass.columnStep);
                emitRow(length);
            }
        }
    }
    writer.Finish();
    return true;
}
