/*
 * Reads Photoshop documents into a bitmap and a layer list, and writes them back. Reading goes
 * through the sections in file order: header, colour mode data, image resources, layers, merged
 * image. What the early sections tell (format, palette, transparent index, matte marks) gathers in
 * a TDocument and must be there before pixels are placed. A layer's channels and the merged
 * image's take the same path: RoleOf says what a channel holds, ReadRows or ReadZipRows unpacks
 * it, and PlaceRow stores each row. Writing settles one colour mode from the merged picture,
 * brings the layers to it, and sends the sections out in the same order, with lengths and row
 * tables patched in once their data is written.
 */
#include "imaging/io/ie_psd.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_resample.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_jpeg.h"
#include "platform/stream_cap.h"
#include "platform/work_budget.h"
#include "platform/zinflate.h"

namespace {

constexpr int32_t kMaxSide = 300000;  // larger than any side Photoshop stores

// ---------------------------------------------------------------- reading

class TInput {
public:
    // The size is taken once, here; Left() and the limit of the merged image are worked out from
    // it.
    explicit TInput(TStream& stream) : stream_(stream), size_(stream.GetSize()) {}
    // A short read sets ended_, and nothing clears it again. The integer readers below start from
    // zeroed bytes and don't report failure themselves, so a caller may read several fields and
    // ask Ended() once before it relies on them. A count of zero or less succeeds without touching
    // the stream.
    bool Read(void* buffer, int64_t count) {
        if (count <= 0) return true;
        if (stream_.Read(buffer, count) != count) {
            ended_ = true;
            return false;
        }
        return true;
    }
    uint8_t U8() {
        uint8_t b = 0;
        Read(&b, 1);
        return b;
    }
    uint16_t U16() {
        uint8_t b[2] = {0, 0};
        Read(b, 2);
        // Numbers in the document are big-endian: the bytes 0x01 0x2C give 300.
        return static_cast<uint16_t>(b[0] << 8 | b[1]);
    }
    uint32_t U32() {
        uint8_t b[4] = {0, 0, 0, 0};
        Read(b, 4);
        // The bytes are widened to unsigned before the shift, so a top byte of 0x80 or more does
        // not shift into a sign bit.
        return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
    }
    int64_t Pos() { return stream_.GetPosition(); }
    void Seek(int64_t position) { stream_.SetPosition(position); }
    int64_t Size() const { return size_; }
    int64_t Left() { return size_ - Pos(); }
    // Only short reads show here. A Seek sets nothing, so a position beyond the data is noticed at
    // the next read.
    bool Ended() const { return ended_; }
    TStream& Stream() { return stream_; }

private:
    TStream& stream_;
    int64_t size_;
    bool ended_ = false;
};

struct THeader {
    int32_t channels = 0, rows = 0, columns = 0, depth = 0, mode = 0;
};

// Takes the fixed 26 bytes at the stream's position; bytes 6 to 11 are not looked at. The depth is
// stored before the ranges are judged, because IEReadPSDStream looks at it after a false result to
// tell a 32-bit document from something that is no document at all.
bool ReadHeader(TInput& in, THeader& header) {
    uint8_t b[26];
    if (!in.Read(b, 26)) return false;
    auto be16 = [&](int at) { return b[at] << 8 | b[at + 1]; };
    // Assembled unsigned and then widened, so a side with its top bit set comes out as a large
    // number and not a negative one.
    auto be32 = [&](int at) { return static_cast<int64_t>(uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3]); };
    if (std::memcmp(b, "8BPS", 4) != 0 || be16(4) != 1) return false;
    header.channels = be16(12);
    const int64_t rows = be32(14), columns = be32(18);
    header.depth = be16(22);
    header.mode = be16(24);
    if (header.channels < 1 || header.channels > 24 || header.depth < 1 || header.depth > 16 || header.mode >= 10)
        return false;
    // Cut to one more than the limit: a declared side of 4,000,000,000 becomes 300001, which fits
    // 32 bits and still fails the caller's test against kMaxSide.
    header.rows = static_cast<int32_t>(std::min<int64_t>(rows, kMaxSide + 1));
    header.columns = static_cast<int32_t>(std::min<int64_t>(columns, kMaxSide + 1));
    return true;
}

// ienull means that the pixels cannot be read. It is not an error by itself: the header values and
// resources are still delivered, and the load fails only when it comes to the merged image. CMYK
// and Lab of 16 bits share the format of their 8-bit kind, and PlaceRow narrows their samples.
TIEPixelFormat FormatFor(int32_t mode, int32_t depth) {
    switch (mode) {
        case 0: return depth == 1 ? ie1g : ienull;
        case 1:
        case 7:  // multichannel: its first channel, as grey
        case 8: return depth == 8 ? ie8g : depth == 16 ? ie16g : ienull;
        case 2: return depth == 8 ? ie8p : ienull;
        case 3: return depth == 8 ? ie24RGB : depth == 16 ? ieRGB48 : ienull;
        case 4: return depth == 8 || depth == 16 ? ieCMYK : ienull;
        case 9: return depth == 8 || depth == 16 ? ieCIELab : ienull;
        default: return ienull;
    }
}

// The result is also the number of the first channel after the colours, which RoleOf takes for
// alpha in the modes that can have one.
int32_t ColourChannels(int32_t mode) { return mode == 3 || mode == 9 ? 3 : mode == 4 ? 4 : 1; }
bool HasAlphaChannel(int32_t mode) { return mode != 0 && mode != 2 && mode != 7; }

// Bytes of one channel's row before packing. One-bit rows fill whole bytes: 10 pixels take 2 bytes
// at depth 1, 10 at depth 8 and 20 at depth 16.
int64_t RowBytes(int32_t width, int32_t depth) {
    return depth == 1 ? (int64_t{width} + 7) / 8 : int64_t{width} * ((depth + 7) / 8);
}

// What one channel of a document holds.
enum TRole : int32_t { kSkip = -3, kMask = -2, kAlpha = -1 };  // 0 and up: colour channel

// Serves two ways of numbering. Layer records use -1 for transparency and -2 for the mask, while
// the merged image counts its channels from 0, so its alpha is the one after the colours. In RGB,
// 0 to 2 are colours, 3 is alpha, and 4 and up are skipped.
TRole RoleOf(int32_t id, int32_t mode) {
    if (id >= 0 && id < ColourChannels(mode)) return static_cast<TRole>(id);
    if (id == -2) return kMask;
    if (HasAlphaChannel(mode) && (id == -1 || id == ColourChannels(mode))) return kAlpha;
    return kSkip;
}

// Facts collected from the sections ahead of the pixels. AllocateFor, PlaceRow and the final
// Unmatte decision depend on them, so they must be complete before the merged image is read.
struct TDocument {
    THeader header;
    TIEPixelFormat format = ienull;
    std::vector<TRGB> palette;  // 256 entries when the colour mode data held one
    // -1 stands for none. HandleResource keeps it within 0 to 255, and it has an effect only in
    // ie8p pictures.
    int32_t transparentIndex = -1;
    // A negative layer count: the merged image's first alpha channel is its
    // transparency.
    bool mergedTransparency = false;
    // The document says its merged colours are composed on white.
    bool mergedMatteMarked = false;
};

// Sample x of a row of 8 or 16 bits (big-endian) in 8 bits, a 16-bit one
// as its nearest level.
uint8_t Sample8(const uint8_t* row, int32_t x, int32_t depth) {
    // A 16-bit sample takes two bytes, high byte first, so sample x starts at byte 2 * x.
    return depth == 16 ? IEWordToByte(uint32_t{row[2 * x]} << 8 | row[2 * x + 1]) : row[x];
}

// Places one unpacked row of a channel into the bitmap, allocating the
// bitmap in its format at the first row of the first channel.
void PlaceRow(TIEBitmap& bitmap, const TDocument& doc, TRole role, int32_t y, const uint8_t* row) {
    // The bitmap must already have its size and format from AllocateFor, and its alpha plane from
    // PrepareAlpha where one is written; this function only stores samples.
    const int32_t width = bitmap.GetWidth();
    const int32_t depth = doc.header.depth;
    // A mask goes into an ie8g bitmap of its own whatever the document's format is, so it is
    // handled before the switch on the pixel format.
    if (role == kMask) {
        uint8_t* out = bitmap.GetScanline(y);
        for (int32_t x = 0; x < width; ++x) out[x] = Sample8(row, x, depth);
        return;
    }
    if (role == kAlpha) {
        uint8_t* out = bitmap.GetAlphaChannel()->GetScanline(y);
        for (int32_t x = 0; x < width; ++x) out[x] = Sample8(row, x, depth);
        // Set without looking at the values. For the merged image, IEUpdateAlphaFullFlag later
        // finds out whether the plane really holds any transparency.
        bitmap.SetFullOpacity(false);
        return;
    }
    uint8_t* out = bitmap.GetScanline(y);
    const int32_t c = role;
    switch (bitmap.GetPixelFormat()) {
        case ie1g: {
            const int64_t n = RowBytes(width, 1);
            // Bits have the opposite sense in the file and in the bitmap. ChannelRow inverts them
            // back when writing.
            for (int64_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(~row[i]);
            break;
        }
        case ie8p:
            std::memcpy(out, row, static_cast<size_t>(width));
            // Indexed documents carry no alpha channel, so the plane is made from the indexes:
            // with transparentIndex 7, pixels of index 7 get alpha 0 and the others 255.
            // PrepareAlpha must have run for this bitmap.
            if (doc.transparentIndex >= 0) {
                uint8_t* alpha = bitmap.GetAlphaChannel()->GetScanline(y);
                for (int32_t x = 0; x < width; ++x) alpha[x] = row[x] == doc.transparentIndex ? 0 : 255;
                bitmap.SetFullOpacity(false);
            }
            break;
        case ie8g: std::memcpy(out, row, static_cast<size_t>(width)); break;
        case ie16g:
            // The file has the high byte first and the bitmap the low byte first, so the two
            // change places.
            for (int32_t x = 0; x < width; ++x) out[2 * x] = row[2 * x + 1], out[2 * x + 1] = row[2 * x];
            break;
        case ie24RGB:
            // Bitmap rows run blue, green, red while the file numbers red as channel 0. Green (c =
            // 1) of pixel 5 goes to byte 15 + 2 - 1 = 16. Each call fills one byte of every pixel,
            // so the picture is complete only after three channels.
            for (int32_t x = 0; x < width; ++x) out[3 * x + 2 - c] = row[x];
            break;
        case ieRGB48:
            // Unlike ie24RGB this format runs red, green, blue, so the channel number is used as
            // it is; only the two bytes of a sample are swapped.
            for (int32_t x = 0; x < width; ++x) out[6 * x + 2 * c] = row[2 * x + 1], out[6 * x + 2 * c + 1] = row[2 * x];
            break;
        case ieCMYK:
            // Inks keep both the order and the sense they have in the file. Samples of 16 bits are
            // reduced to 8 here.
            for (int32_t x = 0; x < width; ++x) out[4 * x + c] = Sample8(row, x, depth);
            break;
        case ieCIELab: {
            // The a and b channels are offset by 128 in the file and signed in the bitmap: a
            // stored 128 becomes 0, and a stored 100 becomes -28, kept as the byte 228. Lightness
            // is not shifted.
            const int32_t shift = c == 0 ? 0 : 128;
            for (int32_t x = 0; x < width; ++x) out[3 * x + c] = static_cast<uint8_t>(Sample8(row, x, depth) - shift);
            break;
        }
        default: break;
    }
}

// A picture in 24-bit RGB. CMYK goes as every CMYK reader converts its
// rows: through the document's own profile under colour management, else
// the press profile, else the formulas; the same in every load, whatever
// conversion of single pixels the process has installed. The merged
// picture's inks are kept beside it for the writers (TIEKeptCMYK).
void ToRGB(TIEBitmap& bitmap, TIOParamsVals& params, bool keepInks) {
    if (bitmap.GetPixelFormat() != ieCMYK) {
        bitmap.ConvertToPixelFormat(ie24RGB);
        return;
    }
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    auto inks = std::make_shared<TIEBitmap>();
    // The inks must be copied before the conversion below, which replaces the bitmap's pixels.
    inks->Assign(bitmap);
    inks->RemoveAlphaChannel(false, 0);
    // This changes the format. The colours it gives are then overwritten row by row with those
    // IEConvertColorRow computes from the copied inks.
    bitmap.ConvertToPixelFormat(ie24RGB);
    for (int32_t y = 0; y < height; ++y)
        IEConvertColorRow(inks->GetScanline(y), iecCMYK, bitmap.GetScanline(y), &params, width, iecBGR);
    // Given last, when the bitmap holds its final colours, since the inks are kept together with
    // the picture they produced. Layers pass false, so only the merged image leaves its inks in
    // params.
    if (keepInks) IEKeepCMYK(params, std::move(inks), bitmap);
}

// Whether data of `available` bytes can hold height rows of rowSize bytes
// (packed rows take at least two bytes for every 128 bytes they unpack to;
// the row table is read before).
bool PlausibleRows(int64_t available, int64_t rowSize, int64_t height, int32_t compression) {
    // Asked before the pixels are allocated, so that a short file declaring a huge picture is
    // refused cheaply. For the merged image the height counts the rows of all its channels
    // together. The products are 64-bit and stay in range for the sides and channel counts
    // ReadHeader and ValidRect let through.
    if (compression == 0) return rowSize * height <= available;
    // A packed row of 300 bytes needs at least (300 + 127) / 128 = 3 runs of two bytes, so 6
    // bytes.
    if (compression == 1) return height * 2 * ((rowSize + 127) / 128) <= available;
    // Deflate: a stream shorter than its largest expansion cannot hold the rows.
    return rowSize * height <= (available + 1) * static_cast<int64_t>(kDeflateExpansion);
}

// Reads height rows of rowSize bytes: raw, or packed with the given byte
// counts; each unpacked row goes to place. False when the data is bad.
template <typename Place>
bool ReadRows(TInput& in, int32_t compression, const uint16_t* counts, int32_t height, int64_t rowSize, int64_t limit,
              Place place) {
    // One buffer serves all the rows, so place must copy what it wants to keep. counts is used
    // only for packed rows and may be null for raw ones.
    std::vector<uint8_t> row(static_cast<size_t>(rowSize)), packed;
    for (int32_t y = 0; y < height; ++y) {
        if (compression == 0) {
            // The limit is the end of the channel's own data, or of the stream for the merged
            // image; it is tested before each read so that rows are not taken from what follows.
            if (in.Pos() + rowSize > limit || !in.Read(row.data(), rowSize)) return false;
        } else {
            const int32_t count = counts[y];
            if (in.Pos() + count > limit) return false;
            packed.resize(static_cast<size_t>(count));
            if (!in.Read(packed.data(), count)) return false;
            // The stream has moved on by the declared count, not by what the unpacker used, so the
            // next row starts in the right place even when a row carries spare bytes at its end.
            if (!IEPSDUnpackRow(packed.data(), count, row.data(), static_cast<int32_t>(rowSize))) return false;
        }
        place(y, row.data());
    }
    return true;
}

// Inflates zlib data into exactly the output's size; false when the data
// ends first or is damaged.
bool InflateExactly(std::vector<uint8_t>& input, std::vector<uint8_t>& output) {
    // zlib counts its input and output in 32 bits.
    if (input.size() > UINT32_MAX || output.size() > UINT32_MAX) return false;
    TInflater inflater;
    const uint8_t* in = input.data();
    size_t inLeft = input.size();
    uint8_t* out = output.data();
    size_t room = output.size();
    const int result = inflater.Step(in, inLeft, out, room, Z_FINISH);
    // A full output is what counts. Z_OK and Z_BUF_ERROR are accepted beside Z_STREAM_END because
    // inflating may stop when the room is used up, before the end of the stream has been seen.
    return room == 0 && (result == Z_STREAM_END || result == Z_OK || result == Z_BUF_ERROR);
}

// Rows of ZIP compression (2) or ZIP with prediction (3): planes x height
// rows of rowSize bytes inflated from the bytes up to end, each handed to
// place(plane, y, row). Prediction codes each sample as its difference to
// the one before it in the row (16-bit samples as big-endian words). False
// when the data is bad or could never inflate to that size.
template <typename Place>
bool ReadZipRows(TInput& in, int64_t end, int32_t compression, int64_t planes, int32_t height, int64_t rowSize,
                 int32_t depth, Place place) {
    // Deflate cannot expand beyond about 1032 to 1. With the slack, 100 packed bytes may claim at
    // most 103,200 + 65,536 = 168,736 bytes of rows; a larger claim is refused before either
    // buffer is allocated.
    constexpr int64_t kMostDeflated = 1032, kSlack = 1 << 16;
    // Everything from the position to end is taken as the packed data, so the caller must already
    // have read the compression field.
    const int64_t packedSize = end - in.Pos(), size = planes * height * rowSize;
    if (packedSize <= 0 || size > packedSize * kMostDeflated + kSlack) return false;
    std::vector<uint8_t> packed(static_cast<size_t>(packedSize));
    if (!in.Read(packed.data(), packedSize)) return false;
    std::vector<uint8_t> rows(static_cast<size_t>(size));
    if (!InflateExactly(packed, rows)) return false;
    for (int64_t plane = 0; plane < planes; ++plane)
        for (int32_t y = 0; y < height; ++y) {
            // Planes lie one after the other: in a picture 100 rows high, row 2 of plane 1 is row
            // 102 of the buffer.
            uint8_t* row = rows.data() + (plane * height + y) * rowSize;
            if (compression == 3 && depth == 16) {
                // Works in place from left to right, so the word before is already restored when
                // it is added. The first word is stored as it is: 0x0100 followed by the
                // difference 0x0005 gives 0x0100, 0x0105. The casts drop the carry, so sums wrap
                // at 65536.
                for (int64_t i = 2; i + 1 < rowSize; i += 2) {
                    const int sum = (row[i] << 8 | row[i + 1]) + (row[i - 2] << 8 | row[i - 1]);
                    row[i] = static_cast<uint8_t>(sum >> 8);
                    row[i + 1] = static_cast<uint8_t>(sum);
                }
            } else if (compression == 3) {
                // Sums wrap at 256: the bytes 10, 5, 251 become 10, 15, 10. Prediction starts anew
                // in each row.
                for (int64_t i = 1; i < rowSize; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - 1]);
            }
            place(plane, y, row);
        }
    return true;
}

// Reads the table of packed row sizes that stands before the rows: n is the height for a layer's
// channel, and rows times channels for the merged image. Afterwards the position is at the first
// packed row.
bool ReadCounts(TInput& in, std::vector<uint16_t>& counts, int64_t n, int64_t limit) {
    // Tested before the buffer is allocated, since n comes from the file.
    if (in.Pos() + 2 * n > limit) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(2 * n));
    if (!in.Read(raw.data(), 2 * n)) return false;
    counts.resize(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) counts[static_cast<size_t>(i)] = static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
    return true;
}

// Called for each channel of a layer, so it must leave a bitmap that already fits alone;
// allocating again would throw away the channels placed before.
bool AllocateFor(TIEBitmap& bitmap, int32_t width, int32_t height, TIEPixelFormat format, const TDocument& doc) {
    if (bitmap.GetWidth() != width || bitmap.GetHeight() != height || bitmap.GetPixelFormat() != format) {
        if (!bitmap.Allocate(width, height, format)) return false;
        // A new bitmap gets a defined start value, which stays wherever a channel never arrives.
        if (format == ie1g || format == ie8g || format == ie16g) bitmap.Fill(format == ie1g ? 1 : 0);
        else if (format == ieCMYK) bitmap.Fill(static_cast<double>(0xFFFFFFFFu));
        else bitmap.Fill(0);
    }
    // Done outside the test above, so a bitmap that is reused because its size and format fit
    // still gets this document's colours.
    if (format == ie8p && doc.palette.size() == 256)
        for (int32_t i = 0; i < 256; ++i) bitmap.SetPaletteColor(i, doc.palette[static_cast<size_t>(i)]);
    // False comes only from a failed allocation; the callers turn it into a failed load.
    return true;
}

// Photoshop stores a merged image whose alpha is the document's
// transparency composed on white; other writers (ImageMagick) store the
// colours as they are, with the same negative layer count. The document
// says which: Photoshop names itself in its version information, or marks
// the merged transparency with a block of its own. The pixels cannot tell:
// any writer's transparent pixels may be white, and a document need have
// none fully transparent.
bool NamesPhotoshop(const std::vector<uint8_t>& versionInfo) {
    // Version, whether the merged image is real, then the writer's name:
    // a count of UTF-16 units, big-endian, and the units.
    constexpr size_t kName = 4 + 1 + 4;
    static const char kWriter[] = "Adobe Photoshop";
    // Without the final NUL the name has 15 units, so the data must hold at least 9 + 30 = 39
    // bytes. Only this beginning is compared and the stored count is not, so a longer name that
    // starts the same way matches too.
    const size_t units = sizeof kWriter - 1;
    if (versionInfo.size() < kName + 2 * units) return false;
    for (size_t i = 0; i < units; ++i)
        if (versionInfo[kName + 2 * i] != 0 || versionInfo[kName + 2 * i + 1] != static_cast<uint8_t>(kWriter[i]))
            return false;
    return true;
}

// Where a merged image composed on white is partly transparent, its colours
// are taken back off the white.
void Unmatte(TIEBitmap& bitmap) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    const bool wide = format == ie16g || format == ieRGB48;
    // The formats not named here (indexed, CMYK, Lab, one-bit) give 0 and are left as they are.
    const int32_t samples = format == ie24RGB || format == ieRGB48 ? 3 : format == ie8g || format == ie16g ? 1 : 0;
    if (samples == 0) return;
    TIEBitmap& alpha = *bitmap.GetAlphaChannel();
    const double top = wide ? 65535.0 : 255.0;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        const uint8_t* a = alpha.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            // Opaque pixels have no white in them, and alpha 0 would divide by zero below.
            if (a[x] == 0 || a[x] == 255) continue;
            const double opacity = a[x] / 255.0;
            for (int32_t c = 0; c < samples; ++c) {
                // Counted in samples; for the wide formats it is doubled to get the byte.
                const size_t at = static_cast<size_t>(x) * static_cast<size_t>(samples) + static_cast<size_t>(c);
                const double matted = wide ? (row[2 * at] | row[2 * at + 1] << 8) : row[at];
                // The stored value is colour * opacity + top * (1 - opacity), solved here for the
                // colour. With alpha 51 the opacity is 0.2, and a stored 214 gives (214 - 204) /
                // 0.2 = 50. The clamp catches results that rounding of the stored value, or
                // colours not really composed on white, push out of range.
                const double v = std::clamp(std::nearbyint((matted - top * (1 - opacity)) / opacity), 0.0, top);
                if (wide) {
                    row[2 * at] = static_cast<uint8_t>(static_cast<uint32_t>(v));
                    row[2 * at + 1] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8);
                } else {
                    row[at] = static_cast<uint8_t>(v);
                }
            }
        }
    }
}

// Gives the bitmap an alpha plane of its own size, opaque to begin with. A plane that already fits
// keeps its values, so calling this again does not lose rows already placed. It must follow
// AllocateFor, whose size it copies.
void PrepareAlpha(TIEBitmap& bitmap) {
    TIEBitmap* alpha = bitmap.GetAlphaChannel();
    if (alpha->GetWidth() != bitmap.GetWidth() || alpha->GetHeight() != bitmap.GetHeight()) {
        alpha->Allocate(bitmap.GetWidth(), bitmap.GetHeight(), ie8g);
        alpha->Fill(255);
    }
}

// One layer as its record describes it. The right and bottom edges lie just outside the layer, so
// the width is right - left.
struct TLayerRecord {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    // The order matters: the channels' data follows all the records, in this same order and
    // without any further marks. A length includes the two bytes of the compression field.
    std::vector<std::pair<int32_t, uint32_t>> channels;  // id, data length
    uint8_t opacity = 255, clipping = 0, flags = 0;
    std::string name;
    bool hasMask = false;
    int32_t maskTop = 0, maskLeft = 0, maskBottom = 0, maskRight = 0;
};

// Coordinates are signed, as a layer may start left of or above the picture: 0xFFFFFFF6 is -10.
int32_t ToInt(uint32_t v) { return static_cast<int32_t>(v); }

// Reads one record and leaves the stream at the start of the next. The sizes nested in it (mask
// data, blending ranges, name) are each tested against the end of the extra data, and cut input is
// caught by the Ended() tests.
bool ReadLayerRecord(TInput& in, TLayerRecord& record, int64_t limit) {
    record.top = ToInt(in.U32());
    record.left = ToInt(in.U32());
    record.bottom = ToInt(in.U32());
    record.right = ToInt(in.U32());
    const int32_t channels = in.U16();
    // An entry takes 6 bytes: an id of 2 and a length of 4.
    if (channels > 56 || in.Pos() + channels * 6 > limit) return false;
    for (int32_t i = 0; i < channels; ++i) {
        // The cast makes 0xFFFF into -1 and 0xFFFE into -2, the ids that RoleOf knows as
        // transparency and mask.
        const auto id = static_cast<int16_t>(in.U16());
        const uint32_t length = in.U32();
        record.channels.emplace_back(id, length);
    }
    uint8_t signature[4] = {0, 0, 0, 0};
    in.Read(signature, 4);
    if (std::memcmp(signature, "8BIM", 4) != 0 && std::memcmp(signature, "8B64", 4) != 0) return false;
    in.U32();  // blend mode
    record.opacity = in.U8();
    record.clipping = in.U8();
    record.flags = in.U8();
    in.U8();
    const uint32_t extra = in.U32();
    const int64_t extraEnd = in.Pos() + extra;
    if (extraEnd > limit || in.Ended()) return false;
    const uint32_t maskSize = in.U32();
    const int64_t maskEnd = in.Pos() + maskSize;
    if (maskEnd > extraEnd) return false;
    // Fewer than 16 bytes cannot hold a rectangle, and a size of 0 is how a layer without a mask
    // is stored.
    if (maskSize >= 16) {
        record.maskTop = ToInt(in.U32());
        record.maskLeft = ToInt(in.U32());
        record.maskBottom = ToInt(in.U32());
        record.maskRight = ToInt(in.U32());
        record.hasMask = true;
    }
    // Passes whatever follows the rectangle, so mask data of any size leaves the position at the
    // blending ranges.
    in.Seek(maskEnd);
    const uint32_t ranges = in.U32();
    if (in.Pos() + ranges > extraEnd) return false;
    in.Seek(in.Pos() + ranges);
    const uint8_t nameLength = in.U8();
    if (in.Pos() + nameLength > extraEnd) return false;
    // The name is kept as raw bytes; with a length of one byte there are at most 255.
    record.name.resize(nameLength);
    in.Read(record.name.data(), nameLength);
    // The additional layer information up to the end is not used.
    in.Seek(extraEnd);
    return !in.Ended();
}

// The differences are taken in 64 bits, since the edges may be any 32-bit values. Once a rectangle
// has passed, ReadLayers can subtract its edges in 32 bits without overflow. An empty rectangle is
// valid.
bool ValidRect(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    const int64_t w = int64_t{right} - left, h = int64_t{bottom} - top;
    return w >= 0 && h >= 0 && w <= kMaxSide && h <= kMaxSide;
}

// Reads the layer records and channels of a layer info block that starts
// at the count; false on bad data.
bool ReadLayers(TInput& in, TDocument& doc, int64_t end, TIELayerList& layers, TIEProgressRec& progress,
                std::string& failure) {
    const auto signedCount = static_cast<int16_t>(in.U16());
    // The sign speaks only of the merged image and is evaluated by IEReadPSDStream. Widening first
    // keeps -32768 from overflowing in abs.
    const int32_t count = std::abs(static_cast<int32_t>(signedCount));
    // A rough test, at 40 bytes a record, before a vector is sized by a number from the file.
    if (count * 40 > end - in.Pos()) {
        failure = "the layer records do not fit their section";
        return false;
    }
    std::vector<TLayerRecord> records(static_cast<size_t>(count));
    for (auto& record : records) {
        if (!ReadLayerRecord(in, record, end) || !ValidRect(record.top, record.left, record.bottom, record.right) ||
            (record.hasMask && !ValidRect(record.maskTop, record.maskLeft, record.maskBottom, record.maskRight))) {
            failure = "a layer record is damaged";
            return false;
        }
    }
    // The layers' pictures the records declare, and the samples their
    // packed channels unpack to, judged together before the first channel
    // is decoded: a file of many large layers is refused before its work,
    // not after most of it.
    int64_t pictures = 0, unpacked = 0;
    if (doc.format != ienull) {
        const int64_t channelsAt = in.Pos();
        // This pass only looks ahead: at follows the declared lengths from channel to channel, and
        // the position is put back afterwards for the loop that decodes.
        int64_t at = channelsAt;
        for (const auto& record : records) {
            bool pictured = false;
            for (const auto& [id, length] : record.channels) {
                const int64_t channelAt = at;
                // Moved on before the tests below, so that a channel left out of the sum is still
                // stepped over.
                at += length;
                const TRole role = RoleOf(id, doc.header.mode);
                if (length < 2 || role == kSkip || (role == kMask && !record.hasMask) || channelAt + 2 > end) continue;
                // A channel its bytes cannot back is refused by its rows
                // (PlausibleRows): it counts for what they can give.
                const int64_t pixels = std::min<int64_t>(
                    role == kMask ? (int64_t{record.maskRight} - record.maskLeft) * (int64_t{record.maskBottom} - record.maskTop)
                                  : (int64_t{record.right} - record.left) * (int64_t{record.bottom} - record.top),
                    (length + 1) * static_cast<int64_t>(kDeflateExpansion));
                // A layer's bitmap is counted once, at its first channel that is not a mask,
                // because the bits per pixel already cover all colours. An 8-bit RGB layer of 1000
                // x 1000 with three well-backed packed channels adds 3,000,000 bytes to pictures,
                // and three times 1,000,000 to unpacked.
                if (role == kMask) pictures += pixels;
                else if (!pictured) pictures += pixels * IEBitsPerPixel[doc.format] / 8;
                pictured = pictured || role != kMask;
                in.Seek(channelAt);
                // Packed channels (run lengths, zip) are charged as they
                // unpack; raw ones are the file's own bytes.
                if (in.U16() != 0) unpacked += pixels * std::max<int32_t>(doc.header.depth / 8, 1);
            }
        }
        // The records end here and the first channel's data begins; the decoding loop relies on
        // this position.
        in.Seek(channelsAt);
    }
    JudgeDeclaredPicturesWork(pictures, unpacked);
    // The list may already hold layers, and only those added from here on are filled or dropped.
    const size_t first = layers.size();
    // The layers are created for all records before any pixels are read, so that channel data can
    // be matched to them by position.
    for (const auto& record : records) {
        auto layer = std::make_unique<TIELayer>(nullptr, false, nullptr);
        layer->PosX = record.left;
        layer->PosY = record.top;
        layer->Transparency = record.opacity;
        layer->Name = record.name.substr(0, 1023);
        // The flag with value 2 marks a hidden layer; IEWritePSDStream writes it the same way.
        layer->Visible = (record.flags & 2) == 0;
        layer->Cropped = record.clipping == 0;
        layers.push_back(std::move(layer));
    }
    // Channel data, layer after layer; a mask goes into a layer of its own
    // just after its layer.
    size_t at = first;
    // index counts records while at counts list entries. They drift apart when masks are inserted:
    // if the first record has a mask, the second record's layer is at first + 2.
    for (int32_t index = 0; index < count; ++index) {
        const TLayerRecord& record = records[static_cast<size_t>(index)];
        TIELayer* layer = layers[at].get();
        TIELayer* mask = nullptr;
        const int32_t width = record.right - record.left, height = record.bottom - record.top;
        for (const auto& [id, length] : record.channels) {
            const int64_t start = in.Pos();
            // Every way on from here ends with a seek to channelEnd, so the next channel starts
            // where the lengths say, whatever this one's decoder consumed.
            const int64_t channelEnd = start + length;
            if (channelEnd > end) {
                failure = "layer channel data runs past its section";
                return false;
            }
            const TRole role = RoleOf(id, doc.header.mode);
            // A channel too short for the compression field gets -1 and is passed over.
            const int32_t compression = length >= 2 ? in.U16() : -1;
            // Unknown channels and compressions are skipped rather than refused. With ienull this
            // leaves the layers without pixels, and they are removed at the end.
            if (role == kSkip || compression < 0 || compression > 3 || doc.format == ienull) {
                in.Seek(channelEnd);
                continue;
            }
            int32_t w = width, h = height;
            TIEBitmap* target = layer->GetBitmap();
            TIEPixelFormat format = doc.format;
            if (role == kMask) {
                if (!record.hasMask) {
                    in.Seek(channelEnd);
                    continue;
                }
                // A mask has its own rectangle, independent of the layer's, so both size and
                // position are taken from it.
                w = record.maskRight - record.maskLeft;
                h = record.maskBottom - record.maskTop;
                if (w == 0 || h == 0) {
                    in.Seek(channelEnd);
                    continue;
                }
                // Made only when a mask channel with pixels turns up. The list holds pointers, so
                // inserting here moves the owners and leaves the pointer in layer good.
                if (!mask) {
                    auto made = std::make_unique<TIELayer>(nullptr, false, nullptr);
                    made->PosX = record.maskLeft;
                    made->PosY = record.maskTop;
                    made->IsMask = true;
                    made->Visible = false;
                    mask = made.get();
                    layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(made));
                }
                target = mask->GetBitmap();
                format = ie8g;
            }
            if (w == 0 || h == 0) {
                in.Seek(channelEnd);
                continue;
            }
            // Depends on the document's depth also for a mask, whose samples are stored at that
            // depth and narrowed by PlaceRow.
            const int64_t rowSize = RowBytes(w, doc.header.depth);
            std::vector<uint16_t> counts;
            // The table is read before the plausibility test, so that the bytes counted there are
            // those of the rows alone.
            if (compression == 1 && !ReadCounts(in, counts, h, channelEnd)) {
                failure = "a layer channel's row table is cut";
                return false;
            }
            if (!PlausibleRows(channelEnd - in.Pos(), rowSize, h, compression)) {
                failure = "a layer channel holds fewer bytes than its rows";
                return false;
            }
            if (!AllocateFor(*target, w, h, format, doc)) {
                failure = "a layer's pixels could not be held";
                return false;
            }
            // The alpha channel may come before the colours. AllocateFor above has then sized the
            // bitmap already, and the later channels find it fitting and leave both bitmap and
            // alpha in place.
            if (role == kAlpha || (format == ie8p && doc.transparentIndex >= 0)) PrepareAlpha(*target);
            const bool ok =
                compression <= 1
                    ? ReadRows(in, compression, counts.data(), h, rowSize, channelEnd,
                               [&](int32_t y, const uint8_t* row) { PlaceRow(*target, doc, role, y, row); })
                    : ReadZipRows(in, channelEnd, compression, 1, h, rowSize, doc.header.depth,
                                  [&](int64_t, int32_t y, const uint8_t* row) { PlaceRow(*target, doc, role, y, row); });
            if (!ok) {
                failure = "a layer channel's rows are damaged";
                return false;
            }
            in.Seek(channelEnd);
        }
        // Steps over the mask layer too when one was inserted behind this layer.
        at += mask ? 2 : 1;
        progress.Report(static_cast<int>(static_cast<double>(index) / count * 100));
        // An abort is not bad data, so the result is true; the caller finds out by its own test of
        // Aborting(), and the layers read so far stay in the list.
        if (progress.Aborting()) return true;
    }
    // Layers without pixels are dropped, with their masks.
    for (size_t i = first; i < layers.size();) {
        TIEBitmap* b = layers[i]->GetBitmap();
        // Masks are not judged by themselves: one goes only together with the layer just before
        // it. After an erase i stays, as the next entry has moved into its place.
        if (!layers[i]->IsMask && (b->GetWidth() == 0 || b->GetHeight() == 0)) {
            const bool withMask = i + 1 < layers.size() && layers[i + 1]->IsMask;
            layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(i),
                         layers.begin() + static_cast<std::ptrdiff_t>(i + (withMask ? 2 : 1)));
        } else {
            ++i;
        }
    }
    return true;
}

// The tagged blocks after the global layer mask information: finds the
// first whose key is among keys, from the position (just after the layer
// info); false when there is none.
bool FindTaggedBlock(TInput& in, int64_t end, std::initializer_list<const char*> keys, int64_t& blockStart,
                     int64_t& blockEnd) {
    // The position must be at the length of the global layer mask information, which is passed
    // over first. The position afterwards depends on where the search ended, so callers seek
    // before they read on.
    const uint32_t maskLength = in.U32();
    if (in.Ended() || in.Pos() + maskLength > end) return false;
    in.Seek(in.Pos() + maskLength);
    // A block starts with 12 bytes: signature, key and length, 4 each.
    while (in.Pos() + 12 <= end) {
        char head[8] = {};
        if (!in.Read(head, 8)) return false;
        if (std::memcmp(head, "8BIM", 4) != 0 && std::memcmp(head, "8B64", 4) != 0) return false;
        const uint32_t length = in.U32();
        if (in.Ended() || in.Pos() + length > end) return false;
        const std::string key(head + 4, 4);
        // The order of the blocks in the file decides which one is found, not the order of the
        // keys.
        if (std::any_of(keys.begin(), keys.end(), [&key](const char* k) { return key == k; })) {
            blockStart = in.Pos();
            blockEnd = in.Pos() + length;
            return true;
        }
        in.Seek(in.Pos() + length);
    }
    return false;
}

// Takes what is of use from one image resource, either into params or, for what affects the
// pixels, into doc. Ids not listed are ignored.
void HandleResource(int32_t id, const std::vector<uint8_t>& data, TIOParamsVals& params, TDocument& doc,
                    TIEBitmap* bitmap, bool& thumbnailTaken) {
    auto be32 = [&](size_t at) {
        return uint32_t{data[at]} << 24 | uint32_t{data[at + 1]} << 16 | uint32_t{data[at + 2]} << 8 | data[at + 3];
    };
    const auto size = static_cast<int32_t>(data.size());
    switch (id) {
        case 1005:
            if (data.size() >= 12) {
                // The resolution is a fixed-point number with 16 bits of fraction: 300 is stored
                // as 0x012C0000. The fraction is dropped, and the vertical value begins at byte 8.
                params.SetDpiX(static_cast<int32_t>(be32(0) >> 16));
                params.SetDpiY(static_cast<int32_t>(be32(8) >> 16));
            }
            break;
        case 1028: params.IPTCList.LoadFromBuffer(data.data(), size); break;
        case 1039: params.GetInputICCProfile().LoadFromBuffer(data.data(), size); break;
        case 1057:
            // Only ever set, never cleared, because a tagged block in the layer section can set
            // the same mark.
            if (NamesPhotoshop(data)) doc.mergedMatteMarked = true;
            break;
        case 1047:
            if (data.size() >= 2) doc.transparentIndex = data[0] << 8 | data[1];
            // An index that does not fit the 256 palette entries counts as none.
            if (doc.transparentIndex > 255) doc.transparentIndex = -1;
            break;
        case 1060: {
            // The packet, without the NUL bytes that may end it.
            size_t length = data.size();
            while (length > 0 && data[length - 1] == 0) --length;
            params.XmpInfo.assign(reinterpret_cast<const char*>(data.data()), length);
            break;
        }
        case 1036:
            // The JPEG data starts after a header of 28 bytes, the same one that WriteResources
            // builds.
            if (data.size() > 28) {
                try {
                    TMemoryStream jpeg(std::vector<uint8_t>(data.begin() + 28, data.end()));
                    // The thumbnail is read with parameters of its own, so that its size and
                    // resolution do not replace the document's.
                    TIOParamsVals thumbParams;
                    bool abort = false;
                    TIEProgressRec quiet;
                    quiet.AbortFlag = &abort;
                    TIEBitmap& thumbnail = params.GetOrCreateExifThumbnail();
                    IEReadJPEGStream(jpeg, nullptr, thumbnail, false, -1, false, false, false, false, false, false,
                                     quiet, thumbParams);
                    // When the caller asked for the thumbnail, it becomes the result, and
                    // IEReadPSDStream leaves the merged image unread.
                    if (!abort && params.GetThumbnail && bitmap && !thumbnail.IsEmpty()) {
                        bitmap->Assign(thumbnail);
                        thumbnailTaken = true;
                    }
                } catch (const EWorkBudget&) {
                    throw;  // the load is refused, not the thumbnail left out
                } catch (const std::exception&) {
                    // A thumbnail that does not decode is left out.
                }
            }
            break;
        default: break;
    }
}

}  // namespace

// Undoes PackBits. A control byte n of 0 to 127 is followed by n + 1 bytes to copy, one of -1 to
// -127 by a byte to repeat 1 - n times, and -128 does nothing. The bytes 02 41 42 43 FE 00 give 41
// 42 43 00 00 00. Input left over once the row is full is ignored.
bool IEPSDUnpackRow(const uint8_t* packed, int32_t packedSize, uint8_t* row, int32_t rowSize) {
    ChargeWork(rowSize);
    int32_t i = 0, o = 0;
    while (i < packedSize && o < rowSize) {
        const auto n = static_cast<int8_t>(packed[i++]);
        if (n >= 0) {
            const int32_t count = n + 1;
            // A run that would pass the end of the row or of the input is refused, not shortened.
            if (i + count > packedSize || o + count > rowSize) return false;
            std::memcpy(row + o, packed + i, static_cast<size_t>(count));
            i += count;
            o += count;
        } else if (n != -128) {
            const int32_t count = 1 - n;
            if (i >= packedSize || o + count > rowSize) return false;
            std::memset(row + o, packed[i++], static_cast<size_t>(count));
            o += count;
        }
    }
    // The input ended early: the rest of the row is cleared so that it holds defined values, and
    // the result is still false.
    if (o < rowSize) {
        std::memset(row + o, 0, static_cast<size_t>(rowSize - o));
        return false;
    }
    return true;
}

// The position is put back, so the same stream can be handed straight to IEReadPSDStream. True
// means a plausible header only; the mode and depth may still turn out to have no format.
bool IEIsPSDStream(TStream& stream) {
    const int64_t at = stream.GetPosition();
    TInput in(stream);
    THeader header;
    const bool ok = ReadHeader(in, header);
    stream.SetPosition(at);
    return ok;
}

// bitmap and layers may each be null, and that part is then not delivered. Failure is reported by
// an abort, with the reason in failure when that is given; parameters and layers stored up to then
// remain.
void IEReadPSDStream(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                     bool loadLayers, TIELayerList* layers, std::string* failure) {
    std::string why;
    auto fail = [&](const std::string& reason) {
        if (failure) *failure = reason;
        progress.Abort();
    };
    progress.Report(0);
    TInput in(stream);
    // Resources are padded to even offsets from the document's first byte.
    const int64_t documentStart = in.Pos();
    TDocument doc;
    if (!ReadHeader(in, doc.header))
        return fail(doc.header.depth == 32 ? "channels of 32 bits are not supported"
                                           : "the header is not a Photoshop document's");
    const THeader& h = doc.header;
    if (h.rows > kMaxSide || h.columns > kMaxSide) return fail("the image is larger than a document can be");
    doc.format = FormatFor(h.mode, h.depth);
    // Set before any pixels are read, so a call without a bitmap still learns the size. The 96 dpi
    // hold unless a resolution resource replaces them.
    params.Width = h.columns;
    params.Height = h.rows;
    params.BitsPerSample = h.depth;
    params.SamplesPerPixel = h.channels;
    params.SetDpiX(96);
    params.SetDpiY(96);
    // Inks kept from an earlier load belong to another picture and must not stay beside this one.
    if (bitmap) params.KeptCMYK.reset();

    // Colour mode data.
    const uint32_t colourLength = in.U32();
    if (in.Ended() || colourLength > in.Left()) return fail("the colour mode data is cut");
    // The palette is stored as 256 reds, then 256 greens, then 256 blues, while TRGB is given blue
    // first. Data of any other length is passed over.
    if (colourLength == 768) {
        uint8_t planes[768];
        in.Read(planes, 768);
        doc.palette.resize(256);
        for (int i = 0; i < 256; ++i) doc.palette[static_cast<size_t>(i)] = TRGB{planes[512 + i], planes[256 + i], planes[i]};
    } else {
        in.Seek(in.Pos() + colourLength);
    }
    if (doc.format == ie8p && doc.palette.empty()) {
        // Without a palette the indexes show as grey levels.
        doc.palette.resize(256);
        for (int i = 0; i < 256; ++i) doc.palette[static_cast<size_t>(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    }

    // Image resources.
    bool thumbnailTaken = false;
    const uint32_t resourcesLength = in.U32();
    if (in.Ended() || resourcesLength > in.Left()) return fail("the image resources are cut");
    const int64_t resourcesEnd = in.Pos() + resourcesLength;
    // 12 bytes are the least a resource can take: signature 4, id 2, empty name 2, size 4.
    while (in.Pos() + 12 <= resourcesEnd) {
        // The padding is read before a resource instead of after one, and WriteResources writes it
        // in the same way.
        if ((in.Pos() - documentStart) & 1) in.U8();
        uint8_t signature[4] = {0, 0, 0, 0};
        in.Read(signature, 4);
        // Damaged resources do not fail the load. The loop ends, and the seek to resourcesEnd
        // picks up the document at the next section.
        if (std::memcmp(signature, "8BIM", 4) != 0) break;
        const int32_t id = in.U16();
        const uint8_t nameLength = in.U8();
        // The name and its length byte together take an even number of bytes: an empty name adds 1
        // to reach 2, and a name of 3 bytes adds none, being 4 already.
        in.Seek(in.Pos() + nameLength + ((nameLength + 1) & 1));
        const uint32_t size = in.U32();
        // The size is tested against the section before a buffer of that size is made.
        if (in.Ended() || in.Pos() + size > resourcesEnd) break;
        std::vector<uint8_t> data(size);
        in.Read(data.data(), size);
        HandleResource(id, data, params, doc, bitmap, thumbnailTaken);
    }
    in.Seek(resourcesEnd);
    if (thumbnailTaken) loadLayers = false;

    // Layer and mask information.
    const uint32_t layersLength = in.U32();
    if (in.Ended() || layersLength > in.Left()) return fail("the layer section is cut");
    const int64_t layersEnd = in.Pos() + layersLength;
    bool layersLoaded = false;
    if (layersLength >= 4) {
        const uint32_t infoLength = in.U32();
        int64_t infoStart = in.Pos(), infoEnd = in.Pos() + infoLength;
        // Photoshop marks a merged image composed on white ("saving merged
        // transparency").
        if (infoEnd <= layersEnd) {
            int64_t blockStart = 0, blockEnd = 0;
            in.Seek(infoEnd);
            if (FindTaggedBlock(in, layersEnd, {"Mtrn", "Mt16", "Mt32"}, blockStart, blockEnd)) doc.mergedMatteMarked = true;
            // The search has moved the stream, and the layer count is read from infoStart.
            in.Seek(infoStart);
        }
        if (infoEnd > layersEnd) {
            // Fatal only if layers were asked for. Otherwise the block is treated as empty, and
            // the merged image can still be read.
            if (layers) return fail("the layer records run past their section");
            infoEnd = infoStart;
        } else if (infoLength < 2) {
            // Documents of 16 and 32 bits keep their layer info in a tagged
            // block, with an empty layer info before it.
            in.Seek(infoEnd);
            // A block found here replaces infoStart and infoEnd; its content starts with the layer
            // count, as the ordinary layer info does. With none found the range is made empty.
            if (!FindTaggedBlock(in, layersEnd, {"Lr16", "Lr32", "Layr"}, infoStart, infoEnd)) infoEnd = infoStart;
            in.Seek(infoStart);
        }
        if (infoEnd - infoStart >= 2) {
            const auto signedCount = static_cast<int16_t>(in.U16());
            const int32_t count = std::abs(static_cast<int32_t>(signedCount));
            doc.mergedTransparency = signedCount < 0;
            // ReadLayers reads the count again itself, so the stream goes back to it.
            in.Seek(infoStart);
            // A single layer is read even without loadLayers. layersLoaded then stays false, so
            // the merged image is read as well.
            if (layers && (count == 1 || loadLayers)) {
                if (!ReadLayers(in, doc, infoEnd, *layers, progress, why)) return fail(why);
                layersLoaded = loadLayers && !layers->empty();
            }
        }
    }
    // Whatever was read or left in the layer section, the merged image starts here.
    in.Seek(layersEnd);
    if (progress.Aborting()) return;

    // Merged image.
    if (bitmap && !layersLoaded && !thumbnailTaken && h.rows > 0 && h.columns > 0) {
        if (doc.format == ienull)
            return fail("colour mode " + std::to_string(h.mode) + " at " + std::to_string(h.depth) +
                        " bits a channel is not supported");
        const int32_t compression = in.U16();
        if (in.Ended()) return fail("the merged image is missing");
        if (compression > 3) return fail("the merged image's compression " + std::to_string(compression) + " is not supported");
        const int64_t rowSize = RowBytes(h.columns, h.depth);
        const int64_t limit = in.Size();
        std::vector<uint16_t> counts;
        // One table covers all the channels, ahead of all the rows. Three channels of 100 rows
        // have 300 counts, and those of channel 2 start at entry 200.
        if (compression == 1 && !ReadCounts(in, counts, int64_t{h.rows} * h.channels, limit))
            return fail("the merged image's row table is cut");
        if (!PlausibleRows(limit - in.Pos(), rowSize, int64_t{h.rows} * h.channels, compression))
            return fail("the merged image holds fewer bytes than its rows");
        // An alpha plane left from the bitmap's earlier picture could otherwise stay, since
        // AllocateFor and PrepareAlpha leave alone what already fits.
        bitmap->RemoveAlphaChannel(false, clWhite);
        if (!AllocateFor(*bitmap, h.columns, h.rows, doc.format, doc)) return fail("the image could not be held");
        if (doc.format == ie8p && doc.transparentIndex >= 0) PrepareAlpha(*bitmap);
        if (compression <= 1) {
            for (int32_t channel = 0; channel < h.channels; ++channel) {
                const TRole role = RoleOf(channel, h.mode);
                const uint16_t* rowCounts = compression == 1 ? counts.data() + int64_t{channel} * h.rows : nullptr;
                if (role == kSkip || role == kMask) {
                    int64_t skip = 0;
                    // The channels have no lengths of their own here, so a skipped one is measured
                    // by adding up its rows.
                    for (int32_t y = 0; y < h.rows; ++y) skip += rowCounts ? rowCounts[y] : rowSize;
                    in.Seek(in.Pos() + skip);
                    continue;
                }
                if (role == kAlpha) PrepareAlpha(*bitmap);
                const bool ok = ReadRows(in, compression, rowCounts, h.rows, rowSize, limit,
                                         [&](int32_t y, const uint8_t* row) { PlaceRow(*bitmap, doc, role, y, row); });
                if (!ok) return fail("the merged image's rows are damaged or cut");
                if (progress.OnProgress) progress.Report(static_cast<int>((channel + 1) * 100.0 / h.channels));
                if (progress.Aborting()) return;
            }
        } else {
            // One zlib stream holds every channel's rows.
            const bool ok = ReadZipRows(in, limit, compression, h.channels, h.rows, rowSize, h.depth,
                                        [&](int64_t channel, int32_t y, const uint8_t* row) {
                                            // All planes are inflated together, so the unwanted
                                            // ones arrive here too and are dropped.
                                            const TRole role = RoleOf(static_cast<int32_t>(channel), h.mode);
                                            if (role == kSkip || role == kMask) return;
                                            // Once is enough, at the plane's first row; the bitmap
                                            // already has its size by then.
                                            if (role == kAlpha && y == 0) PrepareAlpha(*bitmap);
                                            PlaceRow(*bitmap, doc, role, y, row);
                                        });
            if (!ok) return fail("the merged image's compressed rows are damaged or cut");
        }
        if (bitmap->GetHasAlphaChannel()) {
            IEUpdateAlphaFullFlag(*bitmap);
            // Both signs are needed: a negative layer count makes the alpha the picture's
            // transparency, and the mark says that white was mixed in. It has to happen before the
            // conversion to RGB below, on the samples as they were stored.
            if (!bitmap->FullOpacity() && doc.mergedTransparency && doc.mergedMatteMarked) Unmatte(*bitmap);
        }
    }

    // Without NativePixelFormat the caller gets ie24RGB. Masks keep their grey format, and a
    // one-bit merged image stays as it is, while one-bit layers are converted.
    if (!params.NativePixelFormat) {
        if (layers)
            for (auto& layer : *layers) {
                TIEBitmap* b = layer->GetBitmap();
                if (!layer->IsMask && !b->IsEmpty() && b->GetPixelFormat() != ie24RGB) ToRGB(*b, params, false);
            }
        if (bitmap && !thumbnailTaken && !bitmap->IsEmpty() && bitmap->GetPixelFormat() != ie24RGB &&
            bitmap->GetPixelFormat() != ie1g)
            ToRGB(*bitmap, params, true);
    }
}

// ---------------------------------------------------------------- writing

namespace {

// Writes big-endian values and fills in lengths afterwards: a placeholder is written, the content
// follows, and the patch goes back to its position. The stream must therefore allow seeking
// backwards over what was written.
class TOutput {
public:
    explicit TOutput(TStream& stream) : stream_(stream), start_(stream.GetPosition()) {}
    // Padding counts from the document's first byte, wherever it lies.
    bool OddOffset() { return ((stream_.GetPosition() - start_) & 1) != 0; }
    void Bytes(const void* data, int64_t count) {
        if (count > 0) stream_.WriteBuffer(data, count);
    }
    void U8(uint32_t v) {
        const auto b = static_cast<uint8_t>(v);
        Bytes(&b, 1);
    }
    void U16(uint32_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        Bytes(b, 2);
    }
    void U32(uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                              static_cast<uint8_t>(v)};
        Bytes(b, 4);
    }
    void Text(const char* text) { Bytes(text, static_cast<int64_t>(std::strlen(text))); }
    int64_t Pos() { return stream_.GetPosition(); }
    // Writes a 4-byte placeholder and returns its position.
    int64_t Placeholder() {
        const int64_t at = Pos();
        U32(0);
        return at;
    }
    // Returns to the position it came from, so that writing goes on behind the data and not behind
    // the patched field.
    void PatchU32(int64_t at, uint32_t v) {
        const int64_t back = Pos();
        stream_.SetPosition(at);
        U32(v);
        stream_.SetPosition(back);
    }
    // The section length from just after the placeholder to here.
    void PatchLength(int64_t at) { PatchU32(at, static_cast<uint32_t>(Pos() - at - 4)); }
    // Writes the values over a row table reserved earlier, which must have had room for exactly as
    // many of them.
    void PatchU16s(int64_t at, const std::vector<uint16_t>& values) {
        const int64_t back = Pos();
        stream_.SetPosition(at);
        for (uint16_t v : values) U16(v);
        stream_.SetPosition(back);
    }
    TStream& Stream() { return stream_; }

private:
    TStream& stream_;
    int64_t start_;
};

// What a bitmap format becomes in a document; mode -1 means that it cannot be stored. channels
// counts the colours only, without alpha.
struct TMode {
    int32_t mode = -1, depth = 0, channels = 0;
    TIEPixelFormat layerFormat = ienull;
};

// The mode numbers are those FormatFor reads. For ie32RGB the layer format is ie24RGB, and only
// its three colours are written. CMYK and Lab go out with 8 bits.
TMode ModeOf(TIEPixelFormat format) {
    switch (format) {
        case ie1g: return {0, 1, 1, ie1g};
        case ie8p: return {2, 8, 1, ie8p};
        case ie8g: return {1, 8, 1, ie8g};
        case ie16g: return {1, 16, 1, ie16g};
        case ie24RGB:
        case ie32RGB: return {3, 8, 3, ie24RGB};
        case ieCMYK: return {4, 8, 4, ieCMYK};
        case ieRGB48: return {3, 16, 3, ieRGB48};
        case ieCIELab: return {9, 8, 3, ieCIELab};
        default: return {};
    }
}

// Whether a bitmap or indexed document would lose the picture's or a
// layer's transparency: it holds no alpha channel, and the transparent
// index it may name is read by few readers (ImageMagick reads no indexed
// document at all, PIL takes it opaque).
bool IndexLosesAlpha(TIEBitmap& merged, const std::vector<TIELayer*>& layers) {
    // Other formats have an alpha channel of their own in the document, so nothing is lost with
    // them.
    const TIEPixelFormat format = merged.GetPixelFormat();
    if (format != ie1g && format != ie8p) return false;
    if (IEHasTransparency(merged)) return true;
    return std::any_of(layers.begin(), layers.end(),
                       [](TIELayer* layer) { return !layer->IsMask && IEHasTransparency(*layer->GetBitmap()); });
}

// Channel c of row y in file order; c == -1 is the alpha channel.
void ChannelRow(TIEBitmap& bitmap, int32_t y, int32_t c, int32_t depth, std::vector<uint8_t>& out) {
    // The reverse of PlaceRow: one channel is picked out of the bitmap's pixels and put into the
    // file's byte order and sense. Bytes are appended to out, which keeps its memory from row to
    // row.
    const int32_t width = bitmap.GetWidth();
    out.clear();
    if (c == -1) {
        const uint8_t* alpha = bitmap.GetAlphaChannel()->GetScanline(y);
        for (int32_t x = 0; x < width; ++x) {
            out.push_back(alpha[x]);
            // Alpha has 8 bits in the bitmap. Writing the byte twice multiplies it by 257, so 0x80
            // becomes 0x8080 and 255 becomes exactly 65535.
            if (depth == 16) out.push_back(alpha[x]);
        }
        return;
    }
    const uint8_t* row = bitmap.GetScanline(y);
    switch (bitmap.GetPixelFormat()) {
        case ie1g:
            for (int64_t i = 0; i < RowBytes(width, 1); ++i) out.push_back(static_cast<uint8_t>(~row[i]));
            break;
        case ie8p:
        case ie8g:
            out.assign(row, row + width);
            break;
        case ie16g:
            for (int32_t x = 0; x < width; ++x) out.push_back(row[2 * x + 1]), out.push_back(row[2 * x]);
            break;
        case ie24RGB:
            for (int32_t x = 0; x < width; ++x) out.push_back(row[3 * x + 2 - c]);
            break;
        case ie32RGB:
            // Pixels are four bytes apart here, and the fourth is never written as a colour.
            for (int32_t x = 0; x < width; ++x) out.push_back(row[4 * x + 2 - c]);
            break;
        case ieCMYK:
            for (int32_t x = 0; x < width; ++x) out.push_back(row[4 * x + c]);
            break;
        case ieRGB48:
            for (int32_t x = 0; x < width; ++x) out.push_back(row[6 * x + 2 * c + 1]), out.push_back(row[6 * x + 2 * c]);
            break;
        case ieCIELab:
            // a and b are signed in the bitmap, offset by 128 in the file.
            for (int32_t x = 0; x < width; ++x)
                out.push_back(static_cast<uint8_t>(row[3 * x + c] + (c == 0 ? 0 : 128)));
            break;
        default: break;
    }
}

// One channel's rows, packed, after its compression field and row table.
void WriteChannel(TOutput& out, TIEBitmap& bitmap, int32_t c, int32_t depth) {
    const int32_t height = bitmap.GetHeight();
    out.U16(1);
    const int64_t table = out.Pos();
    // Zeros hold the place of the table, since a row's packed size is known only after it has been
    // packed.
    std::vector<uint16_t> counts(static_cast<size_t>(height), 0);
    out.Bytes(counts.data(), 2 * int64_t{height});
    std::vector<uint8_t> row, packed;
    for (int32_t y = 0; y < height; ++y) {
        ChannelRow(bitmap, y, c, depth, row);
        packed.clear();
        IEPackBitsRow(row.data(), static_cast<int32_t>(row.size()), packed);
        counts[static_cast<size_t>(y)] = static_cast<uint16_t>(packed.size());
        out.Bytes(packed.data(), static_cast<int64_t>(packed.size()));
    }
    // The table is filled in once all rows are out, and the stream is then back at the end of the
    // channel.
    out.PatchU16s(table, counts);
}

// A layer as the writer stores it: its bitmap in the document's format at
// its display size (a copy when either had to change).
struct TWriteLayer {
    // Points either at the caller's bitmap or at the one that copy owns. A move of this struct
    // into the vector does not move the bitmap on the heap, so the pointer stays right. The same
    // holds for mask and maskCopy.
    TIEBitmap* bitmap = nullptr;
    std::unique_ptr<TIEBitmap> copy;
    int32_t posX = 0, posY = 0, opacity = 255;
    bool visible = true;
    std::string name;
    TIEBitmap* mask = nullptr;
    std::unique_ptr<TIEBitmap> maskCopy;
    int32_t maskX = 0, maskY = 0;
};

// Returns source itself if nothing has to change; otherwise the result belongs to copy and lives
// as long as it does. The source is never altered. A width or height of 0 means keep the size.
TIEBitmap* Prepared(TIEBitmap& source, TIEPixelFormat format, int32_t width, int32_t height, TResampleFilter filter,
                    std::unique_ptr<TIEBitmap>& copy) {
    TIEBitmap* result = &source;
    // ie32RGB passes where ie24RGB is asked for, because ChannelRow can take the colours from
    // either.
    if (source.GetPixelFormat() != format && !(format == ie24RGB && source.GetPixelFormat() == ie32RGB)) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(source);
        copy->ConvertToPixelFormat(format);
        result = copy.get();
    }
    if (width > 0 && height > 0 && (result->GetWidth() != width || result->GetHeight() != height)) {
        auto resized = std::make_unique<TIEBitmap>();
        resized->Allocate(width, height, result->GetPixelFormat());
        IEResample(*result, *resized, filter, TIEProgressEvent(), nullptr);
        if (resized->GetPixelFormat() != format) resized->ConvertToPixelFormat(format);
        // Only now may the old copy go: until the resampling was done, result could still point at
        // it.
        copy = std::move(resized);
        result = copy.get();
    }
    return result;
}

void WriteResources(TOutput& out, TIOParamsVals& params) {
    const int64_t section = out.Placeholder();
    auto block = [&](int32_t id, const void* data, size_t size) {
        // A resource starts at an even offset from the document's start, so the pad byte belongs
        // before it and is not counted in any resource's size.
        if (out.OddOffset()) out.U8(0);
        out.Text("8BIM");
        out.U16(static_cast<uint32_t>(id));
        out.U16(0);  // empty name, padded
        out.U32(static_cast<uint32_t>(size));
        out.Bytes(data, static_cast<int64_t>(size));
    };
    uint8_t resolution[16];
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    const TIEWrittenDpi dpi = IEWrittenDpi(params.DpiX, params.DpiY, kIEDpiIn16Bits);
    // Whole numbers in 16.16 fixed point, as HandleResource reads them back: 300 becomes
    // 0x012C0000.
    put32(resolution, static_cast<uint32_t>(dpi.x) << 16);
    put32(resolution + 4, 0x00010001);
    put32(resolution + 8, static_cast<uint32_t>(dpi.y) << 16);
    put32(resolution + 12, 0x00010001);
    // An unknown resolution is left out of the document; IEReadPSDStream then reports 96.
    if (dpi.Known()) block(1005, resolution, 16);
    if (params.IPTCList.GetCount() > 0) {
        const std::vector<uint8_t> iptc = params.IPTCList.SaveToBuffer(false);
        block(1028, iptc.data(), iptc.size());
    }
    if (params.InputICCProfile() && !params.InputICCProfile()->Raw().empty()) {
        const auto& raw = params.InputICCProfile()->Raw();
        block(1039, raw.data(), raw.size());
    }
    if (params.ExifThumbnail() && !params.ExifThumbnail()->IsEmpty()) {
        TIEBitmap thumbnail;
        // The conversion is made on a copy, so the thumbnail in params stays as it was.
        thumbnail.Assign(*params.ExifThumbnail());
        if (thumbnail.GetPixelFormat() != ie24RGB) thumbnail.ConvertToPixelFormat(ie24RGB);
        TMemoryStream jpeg;
        TIOParamsVals jpegParams;
        bool abort = false;
        TIEProgressRec quiet;
        quiet.AbortFlag = &abort;
        IEWriteJPEGStream(jpeg, thumbnail, jpegParams, quiet);
        const uint32_t w = static_cast<uint32_t>(thumbnail.GetWidth()), h = static_cast<uint32_t>(thumbnail.GetHeight());
        // Bytes of a 24-bit row rounded up to a multiple of four: 33 pixels need 99 bytes and give
        // (792 + 31) / 32 * 4 = 100.
        const uint32_t widthBytes = (w * 24 + 31) / 32 * 4;
        std::vector<uint8_t> data(28);
        put32(&data[0], 1);
        put32(&data[4], w);
        put32(&data[8], h);
        put32(&data[12], widthBytes);
        put32(&data[16], widthBytes * h);
        put32(&data[20], static_cast<uint32_t>(jpeg.Bytes().size()));
        data[24] = 0, data[25] = 24, data[26] = 0, data[27] = 1;
        data.insert(data.end(), jpeg.Bytes().begin(), jpeg.Bytes().end());
        if (!abort) block(1036, data.data(), data.size());
    }
    if (!params.XmpInfo.empty()) {
        std::vector<uint8_t> xmp(params.XmpInfo.begin(), params.XmpInfo.end());
        // The packet is stored with a NUL at its end, which HandleResource takes off again.
        xmp.push_back(0);
        block(1060, xmp.data(), xmp.size());
    }
    // Makes the section end at an even offset. It stands before PatchLength, so the byte is part
    // of the section's length.
    if (out.OddOffset()) out.U8(0);
    out.PatchLength(section);
}

}  // namespace

void IEWritePSDStream(TStream& stream, TIOParamsVals& params, TIEProgressRec& progress, TIEBitmap* bitmap,
                      const std::vector<TIELayer*>& layers) {
    // Without a bitmap the first layer serves as the merged image. merged may then be moved to one
    // of the converted pictures below, whose owners live until the end of the function.
    TIEBitmap* merged = bitmap ? bitmap : (!layers.empty() ? layers.front()->GetBitmap() : nullptr);
    // A bitmap or indexed picture with transparency goes out as RGB with
    // its alpha, which every reader takes.
    std::unique_ptr<TIEBitmap> widened;
    if (merged && !merged->IsEmpty() && IndexLosesAlpha(*merged, layers)) {
        widened = std::make_unique<TIEBitmap>();
        widened->Assign(*merged);
        widened->ConvertToPixelFormat(ie24RGB);
        merged = widened.get();
    }
    // A CMYK document read as RGB goes out as the inks it was read from
    // while the picture is the one they gave; layers are the view's own.
    std::unique_ptr<TIEBitmap> inks = merged && layers.empty() ? IEKeptCMYKCopyOf(*merged, params) : nullptr;
    // The inks come before the mode is chosen, so they turn the whole document into CMYK.
    if (inks) merged = inks.get();
    // A CMYK document changed since (its inks no longer the picture's) stays
    // CMYK, as its TIFF does: the colour picture goes out as inks.
    std::unique_ptr<TIEBitmap> separated;
    // Photometric 5 is TIFF's value for separated inks, and here it marks a picture that came from
    // CMYK.
    if (!inks && merged && !merged->IsEmpty() && params.TiffPhotometric == 5 &&
        (merged->GetPixelFormat() == ie24RGB || merged->GetPixelFormat() == ie32RGB)) {
        separated = std::make_unique<TIEBitmap>();
        separated->Assign(*merged);
        separated->ConvertToPixelFormat(ieCMYK);
        merged = separated.get();
    }
    // From here on the merged picture decides for the whole document: the layers are converted to
    // this mode, since a document has only one.
    const TMode mode = merged ? ModeOf(merged->GetPixelFormat()) : TMode{};
    if (mode.mode < 0 || merged->IsEmpty()) {
        progress.Abort();
        return;
    }
    // Row byte counts are 16-bit: a document keeps to 30,000 pixels a side.
    if (merged->GetWidth() > 30000 || merged->GetHeight() > 30000)
        throw EInvalidGraphic("A Photoshop document holds at most 30000 x 30000 pixels");

    // The layers in the document's format at their display size.
    std::vector<TWriteLayer> stored;
    if (layers.empty()) {
        TWriteLayer only;
        only.bitmap = merged;
        if (merged->GetPixelFormat() == ie32RGB) only.bitmap = Prepared(*merged, ie24RGB, 0, 0, rfNone, only.copy);
        stored.push_back(std::move(only));
    } else {
        for (size_t i = 0; i < layers.size(); ++i) {
            TIELayer* layer = layers[i];
            if (layer->IsMask) {
                // A mask belongs to the layer before it in the list, the order ReadLayers
                // produces. One with no layer before it, or a second one for the same layer, is
                // left out.
                if (stored.empty() || stored.back().mask) continue;
                TWriteLayer& owner = stored.back();
                owner.mask = Prepared(*layer->GetBitmap(), ie8g, 0, 0, rfNone, owner.maskCopy);
                owner.maskX = layer->PosX;
                owner.maskY = layer->PosY;
                continue;
            }
            TWriteLayer entry;
            const TResampleFilter filter = layer->UseResampleFilter ? layer->ResampleFilter : rfNone;
            // The size asked for is the layer's display size, not its bitmap's, so a layer shown
            // scaled is stored with its pixels resampled.
            entry.bitmap = Prepared(*layer->GetBitmap(), mode.layerFormat, layer->GetWidth(), layer->GetHeight(), filter,
                                    entry.copy);
            entry.posX = layer->PosX;
            entry.posY = layer->PosY;
            entry.opacity = std::clamp(layer->Transparency, 0, 255);
            entry.visible = layer->Visible;
            entry.name = layer->Name;
            stored.push_back(std::move(entry));
        }
    }

    // The layer count is a signed 16-bit field.
    if (stored.size() > 32767) throw EInvalidGraphic("A Photoshop document holds at most 32767 layers");

    // Nothing has been written up to this point, so an abort or an exception above leaves the
    // stream as it was.
    TOutput out(stream);
    // Header.
    const bool mergedAlpha = merged->GetHasAlphaChannel() && mode.mode != 0 && mode.mode != 2;
    out.Text("8BPS");
    out.U16(1);
    out.U32(0);
    out.U16(0);
    out.U16(static_cast<uint32_t>(mode.channels + (mergedAlpha ? 1 : 0)));
    out.U32(static_cast<uint32_t>(merged->GetHeight()));
    out.U32(static_cast<uint32_t>(merged->GetWidth()));
    out.U16(static_cast<uint32_t>(mode.depth));
    out.U16(static_cast<uint32_t>(mode.mode));

    // Colour mode data.
    if (mode.mode == 2) {
        out.U32(768);
        uint8_t planes[768] = {};
        // Entries beyond the picture's own palette remain black.
        for (int32_t i = 0; i < 256 && i < merged->GetPaletteLen(); ++i) {
            const TRGB c = merged->GetPaletteColor(i);
            planes[i] = c.r, planes[256 + i] = c.g, planes[512 + i] = c.b;
        }
        out.Bytes(planes, 768);
    } else {
        out.U32(0);
    }

    WriteResources(out, params);

    // Layer and mask information.
    const int64_t layerSection = out.Placeholder();
    // The layer info lies inside the layer section, so two lengths are open at once and the inner
    // one is closed first.
    const int64_t layerInfo = out.Placeholder();
    // A negative count says that the merged image's alpha channel is its
    // transparency; other readers take it for a spare channel otherwise.
    const auto layerCount = static_cast<int16_t>(stored.size());
    // Three layers with a merged alpha write -3, which is 0xFFFD. The colours are written as they
    // are, not composed on white, and none of the marks that lead to Unmatte is written with them.
    out.U16(static_cast<uint16_t>(mergedAlpha ? -layerCount : layerCount));
    // The records all come before the channel data, so each channel's length field is remembered
    // until its data has been written.
    struct TChannelSlot {
        int32_t channel;
        int64_t lengthAt;
    };
    std::vector<std::vector<TChannelSlot>> slots(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        TWriteLayer& layer = stored[i];
        TIEBitmap& b = *layer.bitmap;
        const bool alpha = b.GetHasAlphaChannel() && mode.mode != 0 && mode.mode != 2;
        out.U32(static_cast<uint32_t>(layer.posY));
        out.U32(static_cast<uint32_t>(layer.posX));
        // Taken from the prepared bitmap, so the rectangle has the size of the pixels that really
        // follow.
        out.U32(static_cast<uint32_t>(layer.posY + b.GetHeight()));
        out.U32(static_cast<uint32_t>(layer.posX + b.GetWidth()));
        std::vector<int32_t> ids;
        // A layer's alpha goes first under id -1. The data loop below walks slots, so it keeps the
        // order listed here, as a reader expects.
        if (alpha) ids.push_back(-1);
        for (int32_t c = 0; c < mode.channels; ++c) ids.push_back(c);
        if (layer.mask) ids.push_back(-2);
        out.U16(static_cast<uint32_t>(ids.size()));
        for (int32_t id : ids) {
            out.U16(static_cast<uint16_t>(static_cast<int16_t>(id)));
            slots[i].push_back({id, out.Placeholder()});
        }
        out.Text("8BIMnorm");
        out.U8(static_cast<uint32_t>(layer.opacity));
        out.U8(0);
        out.U8(layer.visible ? 0 : 2);
        out.U8(0);
        const int64_t extra = out.Placeholder();
        if (layer.mask) {
            // 16 bytes of rectangle and 4 more, written just below.
            out.U32(20);
            out.U32(static_cast<uint32_t>(layer.maskY));
            out.U32(static_cast<uint32_t>(layer.maskX));
            out.U32(static_cast<uint32_t>(layer.maskY + layer.mask->GetHeight()));
            out.U32(static_cast<uint32_t>(layer.maskX + layer.mask->GetWidth()));
            out.U8(0);
            out.U8(0);
            out.U16(0);
        } else {
            out.U32(0);
        }
        out.U32(0);  // blending ranges
        // Cut by bytes, not characters, because the length field in front is a single byte.
        const std::string name = layer.name.substr(0, 255);
        out.U8(static_cast<uint32_t>(name.size()));
        out.Bytes(name.data(), static_cast<int64_t>(name.size()));
        while ((out.Pos() - extra - 4) % 4 != 0) out.U8(1);
        out.PatchLength(extra);
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        TWriteLayer& layer = stored[i];
        for (const TChannelSlot& slot : slots[i]) {
            // Taken before the compression field, which is part of a channel's length; ReadLayers
            // counts it in the same way.
            const int64_t start = out.Pos();
            if (slot.channel == -2) {
                TIEBitmap& m = *layer.mask;
                if (mode.depth == 16) {
                    // The mask's bytes as words, as the document's depth asks.
                    TIEBitmap wide(m.GetWidth(), m.GetHeight(), ie16g);
                    for (int32_t y = 0; y < m.GetHeight(); ++y) {
                        const uint8_t* s = m.GetScanline(y);
                        uint8_t* d = wide.GetScanline(y);
                        // Both bytes are the same, so their order makes no difference and the
                        // value is scaled by 257.
                        for (int32_t x = 0; x < m.GetWidth(); ++x) d[2 * x] = d[2 * x + 1] = s[x];
                    }
                    WriteChannel(out, wide, 0, 16);
                } else {
                    WriteChannel(out, m, 0, 8);
                }
            } else {
                WriteChannel(out, *layer.bitmap, slot.channel, mode.depth);
            }
            out.PatchU32(slot.lengthAt, static_cast<uint32_t>(out.Pos() - start));
        }
        progress.Report(static_cast<int>(static_cast<double>(i) / static_cast<double>(stored.size()) * 100));
    }
    // Rounds the layer info up to an even length, with the pad byte counted in it.
    if ((out.Pos() - layerInfo - 4) & 1) out.U8(0);
    // Closed before the next four bytes go out: they belong to the layer section but not to the
    // layer info.
    out.PatchLength(layerInfo);
    out.U32(0);  // global layer mask information
    out.PatchLength(layerSection);

    // Merged image: one row table for every channel, then the rows.
    std::vector<int32_t> channels;
    for (int32_t c = 0; c < mode.channels; ++c) channels.push_back(c);
    // In the merged image alpha comes after the colours, not before them as in a layer. RoleOf
    // recognises it by this place.
    if (mergedAlpha) channels.push_back(-1);
    const int32_t height = merged->GetHeight();
    out.U16(1);
    const int64_t table = out.Pos();
    std::vector<uint16_t> counts(channels.size() * static_cast<size_t>(height), 0);
    out.Bytes(counts.data(), static_cast<int64_t>(2 * counts.size()));
    std::vector<uint8_t> row, packed;
    size_t k = 0;
    for (size_t ci = 0; ci < channels.size(); ++ci) {
        for (int32_t y = 0; y < height; ++y) {
            ChannelRow(*merged, y, channels[ci], mode.depth, row);
            packed.clear();
            IEPackBitsRow(row.data(), static_cast<int32_t>(row.size()), packed);
            // k runs through the rows of one channel after another, so entry ci * height + y
            // belongs to row y of channel ci, which is where the reader looks. The count fits 16
            // bits: the widest row, 30,000 samples of 16 bits, is 60,000 bytes, and one control
            // byte for each 128 adds only 469.
            counts[k++] = static_cast<uint16_t>(packed.size());
            out.Bytes(packed.data(), static_cast<int64_t>(packed.size()));
        }
        if (!layers.empty()) progress.Report(static_cast<int>((ci + 1) * 100.0 / channels.size()));
    }
    out.PatchU16s(table, counts);
}
