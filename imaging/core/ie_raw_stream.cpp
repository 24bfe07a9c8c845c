// The raw form of a TIEBitmap ("TIEBITMAPRAW"): header, palette, settings,
// rows top first, then the alpha channel's rows. Integers and doubles are
// little-endian, fields packed.
#include <bit>
#include <cstring>

#include "imaging/core/ie_bitmap.h"
#include "platform/zstream.h"

// Packs a bitmap into one run of bytes and rebuilds it, through either a memory block or a stream.
// TRawWriter and TRawReader hide which is in use: a non-null memory pointer wins and the stream is
// then ignored. RawSize, SaveRawToStream and LoadRawFromStream must agree field by field, so a
// change of layout touches all three. Loading reads and checks the header into locals before it
// changes the bitmap; a failure after that point returns false with the bitmap already altered.
static_assert(std::endian::native == std::endian::little, "the raw form is written in the machine's byte order");

namespace {

// Spelled out as characters so that no closing zero is added: sizeof gives the 12 bytes RawSize
// counts.
constexpr char kMagic[12] = {'T', 'I', 'E', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};

// Appends to the block or the stream. The block has to hold RawSize() bytes, since no limit is
// kept here; without a block, the stream must not be null.
class TRawWriter {
public:
    TRawWriter(uint8_t* memory, TStream* stream) : memory_(memory), stream_(stream) {}
    void Bytes(const void* data, size_t count) {
        if (memory_) {
            std::memcpy(memory_ + offset_, data, count);
            offset_ += count;
        } else {
            stream_->WriteBuffer(data, static_cast<int64_t>(count));
        }
    }
    // The width in the file is that of T, so callers name the type: a bool goes out as uint8_t,
    // one byte.
    template <typename T>
    void Value(T value) {
        Bytes(&value, sizeof value);
    }

private:
    uint8_t* memory_;
    TStream* stream_;
    size_t offset_ = 0;
};

// Reads from a bounded block or a stream; every read says whether all its
// bytes were there.
class TRawReader {
public:
    TRawReader(const uint8_t* memory, size_t size, TStream* stream) : memory_(memory), size_(size), stream_(stream) {}
    bool Bytes(void* data, size_t count) {
        if (memory_) {
            // offset_ never passes size_, so the subtraction cannot wrap, whereas offset_ + count
            // could. A refused read leaves the position where it was.
            if (count > size_ - offset_) return false;
            std::memcpy(data, memory_ + offset_, count);
            offset_ += count;
            return true;
        }
        // A short read counts as failure, and so does having neither block nor stream.
        return stream_ && stream_->Read(data, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
    }
    template <typename T>
    bool Value(T& value) {
        return Bytes(&value, sizeof value);
    }
    // Whether count more bytes can be there (unknown for streams without a
    // size; an inflating stream can give no more than its packed bytes
    // expand to).
    bool Holds(int64_t count) {
        // The sign is tested first, as a negative count would turn into a huge unsigned one.
        if (memory_) return count >= 0 && static_cast<uint64_t>(count) <= size_ - offset_;
        if (auto* inflater = dynamic_cast<TDecompressionStream*>(stream_)) {
            const int64_t most = inflater->MaxBytesLeft();
            return most < 0 || count <= most;
        }
        // A negative answer means the size is unknown and passes, so true is no promise and the
        // reads still have to be checked. stream_ is not null here because the loader asks only
        // after earlier reads succeeded.
        const int64_t remaining = stream_->Remaining();
        return remaining < 0 || count <= remaining;
    }

private:
    const uint8_t* memory_;
    size_t size_;
    TStream* stream_;
    size_t offset_ = 0;
};

}  // namespace

int64_t TIEBitmap::RawSize() {
    // 12 is the magic, then version and palette count; 55 covers the fixed fields from width to
    // row alignment, and the last 1 is the alpha flag. With no palette and 2 rows of 12 bytes: 12
    // + 4 + 4 + 0 + 55 + 24 + 1 = 100.
    int64_t size = 12 + 4 + 4 + 3 * int64_t{paletteLength_} + 55 + int64_t{height_} * rowLen_ + 1;
    // The extra byte is the alpha channel's own full opacity flag, written after its rows.
    if (alphaChannel_) size += int64_t{alphaChannel_->height_} * alphaChannel_->rowLen_ + 1;
    return size;
}

void TIEBitmap::SaveRawToStream(uint8_t* memory, TStream* stream) {
    TRawWriter out(memory, stream);
    out.Bytes(kMagic, sizeof kMagic);
    out.Value<int32_t>(0);
    out.Value<int32_t>(paletteLength_);
    for (int32_t i = 0; i < paletteLength_; ++i) out.Bytes(&palette_[static_cast<size_t>(i)], 3);
    out.Value<int32_t>(width_);
    out.Value<int32_t>(height_);
    out.Value<uint8_t>(pixelFormat_);
    out.Value<uint8_t>(fullOpacity_ ? 1 : 0);
    out.Value<int32_t>(PaletteColors);
    out.Value<double>(BlackValue);
    out.Value<double>(WhiteValue);
    for (int32_t offset : ChannelOffsets) out.Value<int32_t>(offset);
    out.Value<uint8_t>(ChannelOffsetsEnabled ? 1 : 0);
    out.Value<int32_t>(Contrast);
    out.Value<int32_t>(rowAlignment_);
    // Rows are fetched for reading only; the caller's mode is put back once they are written.
    const uint8_t mode = AccessMode;
    AccessMode = TIEFileBuffer::kRead;
    for (int32_t row = 0; row < height_ && rowLen_ > 0; ++row) out.Bytes(GetScanline(row), static_cast<size_t>(rowLen_));
    AccessMode = mode;
    UnmapAllRows();
    out.Value<uint8_t>(alphaChannel_ ? 1 : 0);
    if (alphaChannel_) {
        TIEBitmap& alpha = *alphaChannel_;
        const uint8_t alphaMode = alpha.AccessMode;
        alpha.AccessMode = TIEFileBuffer::kRead;
        for (int32_t row = 0; row < alpha.height_ && alpha.rowLen_ > 0; ++row)
            out.Bytes(alpha.GetScanline(row), static_cast<size_t>(alpha.rowLen_));
        alpha.AccessMode = alphaMode;
        alpha.UnmapAllRows();
        out.Value<uint8_t>(alpha.fullOpacity_ ? 1 : 0);
    }
}

bool TIEBitmap::LoadRawFromStream(const uint8_t* memory, size_t memorySize, TStream* stream) {
    TRawReader in(memory, memorySize, stream);
    char magic[12];
    if (!in.Bytes(magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0) return false;
    int32_t version = 0, paletteCount = 0;
    // The writer puts 0; any higher version is read with the same layout.
    if (!in.Value(version) || version < 0) return false;
    // A palette holds at most 256 entries; more is not a bitmap of ours.
    if (!in.Value(paletteCount) || paletteCount < 0 || paletteCount > 65536) return false;
    std::vector<TRGB> palette(static_cast<size_t>(paletteCount));
    if (paletteCount > 0 && !in.Bytes(palette.data(), 3 * palette.size())) return false;
    int32_t width = 0, height = 0, paletteColors = 0, offsets[4] = {}, contrast = 0, alignment = 0;
    uint8_t format = 0, fullOpacity = 0, offsetsEnabled = 0;
    double black = 0, white = 0;
    if (!in.Value(width) || !in.Value(height) || !in.Value(format) || !in.Value(fullOpacity) ||
        !in.Value(paletteColors) || !in.Value(black) || !in.Value(white) || !in.Bytes(offsets, sizeof offsets) ||
        !in.Value(offsetsEnabled) || !in.Value(contrast) || !in.Value(alignment))
        return false;
    // The format is checked before it indexes IEBitsPerPixel below.
    if (width < 0 || height < 0 || format >= kIEPixelFormatCount || alignment < 8 || alignment > 1024 ||
        alignment % 8 != 0)
        return false;
    const bool empty = width == 0 || height == 0 || format == ienull;
    // The rows must be there before anything is allocated for them.
    if (!empty && !in.Holds(int64_t{height} * IEBitmapRowLen(width, IEBitsPerPixel[format], alignment) + 1)) return false;

    if (empty) {
        FreeImage(true);
    } else {
        // Set before Allocate so that the rows get the length they have in the file.
        SetRowAlignment(alignment);
        if (!Allocate(width, height, static_cast<TIEPixelFormat>(format))) return false;
    }
    fullOpacity_ = fullOpacity != 0;
    PaletteColors = paletteColors;
    BlackValue = black;
    WhiteValue = white;
    for (int i = 0; i < 4; ++i) ChannelOffsets[i] = offsets[i];
    ChannelOffsetsEnabled = offsetsEnabled != 0;
    Contrast = contrast;
    // The smaller count rules: of 300 stored entries, a palette of 256 takes the first 256.
    for (int32_t i = 0; i < std::min(paletteCount, paletteLength_); ++i) SetPaletteColor(i, palette[static_cast<size_t>(i)]);

    // A failed row ends the loop through this flag rather than a return, so that the access mode
    // is restored and the rows unmapped first.
    bool whole = true;
    const uint8_t mode = AccessMode;
    AccessMode = TIEFileBuffer::kWrite;
    for (int32_t row = 0; !empty && row < height_ && whole; ++row)
        whole = in.Bytes(GetScanline(row), static_cast<size_t>(rowLen_));
    AccessMode = mode;
    UnmapAllRows();
    uint8_t hasAlpha = 0;
    if (!whole || !in.Value(hasAlpha)) return false;
    // Without alpha the data ends at this flag.
    if (hasAlpha == 0) return true;
    // The alpha rows, a byte a pixel, must be there too before they are
    // allocated: a one-bit picture's are eight times its own.
    if (empty || !in.Holds(int64_t{height_} * width_ + 1)) return false;
    TIEBitmap& alpha = *GetAlphaChannel();
    const uint8_t alphaMode = alpha.AccessMode;
    alpha.AccessMode = TIEFileBuffer::kWrite;
    for (int32_t row = 0; row < alpha.height_ && whole; ++row)
        whole = in.Bytes(alpha.GetScanline(row), static_cast<size_t>(alpha.rowLen_));
    alpha.AccessMode = alphaMode;
    alpha.UnmapAllRows();
    uint8_t alphaFull = 0;
    if (!whole || !in.Value(alphaFull)) return false;
    alpha.fullOpacity_ = alphaFull != 0;
    return true;
}
