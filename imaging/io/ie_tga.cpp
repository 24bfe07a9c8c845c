/*
 * Reads and writes Targa images, with their colour maps, alpha and the extension area found
 * through a footer at the end of the file. The reader holds the whole file in memory, fills the
 * parameters from extension, header, ID and colour map in turn, and only then lets a TPixelReader
 * decode rows into the bitmap, with alpha going to a separate mask. The writer first settles on 8,
 * 24 or 32 bits a pixel from the parameters and the mask, then emits header, ID, map, rows,
 * extension and footer in that order. Failures travel through the progress record's abort flag, in
 * the reader with a reason in words.
 */
#include "imaging/io/ie_tga.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_color_reduce.h"
#include "imaging/core/ie_dib_exchange.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_writer_form.h"
#include "imaging/io/ie_le_bytes.h"
#include "platform/clock.h"
#include "platform/dib_layout.h"
#include "platform/work_budget.h"

namespace {

// The footer is two 4-byte offsets followed by the 18-byte signature, which makes 26 and puts the
// signature at byte 8. Reader and writer both rely on these sizes.
constexpr int32_t kHeaderSize = 18, kFooterSize = 26, kExtensionSize = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // and its NUL: 18 bytes
// Largest image the reader allocates, in pixels.
constexpr int64_t kMaxPixels = int64_t{1} << 28;


// 15 is listed for the header check, which sees the raw depth byte; the reader has already turned
// 15 into 16 when it asks.
bool IsDepth(int32_t depth) {
    return depth == 1 || depth == 4 || depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}
// Types 1, 2 and 3 are colour-mapped, true-colour and grey; adding 8 gives the run-length form of
// the same kind, 9 to 11.
bool IsImageType(int32_t type) { return (type >= 1 && type <= 3) || (type >= 9 && type <= 11); }

// Text of a NUL-terminated field of at most size bytes.
std::string FieldText(const uint8_t* p, size_t size) {
    // Without a NUL std::find returns the end of the field, so the text is the full field and
    // never runs into the next one.
    const size_t length = static_cast<size_t>(std::find(p, p + size, uint8_t{0}) - p);
    return std::string(reinterpret_cast<const char*>(p), length);
}

// The extension area's fields into the parameters.
void ReadExtension(const uint8_t* e, TIOParamsVals& params) {
    params.TgaAuthor = FieldText(e + 2, 41);
    // The date is stored month first. A blank or impossible date, such as 31 February, fails the
    // test below and leaves TgaDate as the caller preset it. The time becomes a fraction of a day:
    // 12:00:00 is 43200 / 86400, or 0.5.
    const int month = IEGetLE16(e + 367), day = IEGetLE16(e + 369), year = IEGetLE16(e + 371);
    const int hour = IEGetLE16(e + 373), minute = IEGetLE16(e + 375), second = IEGetLE16(e + 377);
    double date = 0;
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1 && year <= 2499 && hour < 24 && minute < 60 &&
        second < 60 && TryEncodeDate(year, month, day, date))
        params.TgaDate = date + (hour * 3600 + minute * 60 + second) / 86400.0;
    params.TgaJobName = FieldText(e + 379, 41);
    // TRGB lists blue first, so byte 471 is red and byte 473 blue, matching what the writer
    // stores.
    params.TgaBackground = TRGB{e[473], e[472], e[471]};
    const uint16_t aspectN = IEGetLE16(e + 474), aspectD = IEGetLE16(e + 476);
    // A zero in either half means no value was given; the preset stays and the division by zero is
    // avoided.
    if (aspectN != 0 && aspectD != 0) params.TgaAspectRatio = static_cast<double>(aspectN) / aspectD;
    const uint16_t gammaN = IEGetLE16(e + 478), gammaD = IEGetLE16(e + 480);
    if (gammaN != 0 && gammaD != 0) params.TgaGamma = static_cast<double>(gammaN) / gammaD;
}

// Five bits a channel widen by replication, as the BMP reader's do: 31 is
// white's 255.
TRGB From555(uint16_t v) {
    // Blue sits in the lowest five bits and red in bits 10 to 14; the top bit is ignored. 0x7C00
    // is therefore pure red, 255.
    return TRGB{ExpandChannel(v & 31u, 5), ExpandChannel(v >> 5 & 31u, 5), ExpandChannel(v >> 10 & 31u, 5)};
}

// Decodes the pixel rows from the bytes after the colour map: raw rows or
// run-length packets, a packet going on into the next row when it is
// longer than what is left of this one.
class TPixelReader {
public:
    // grayAlpha: 16-bit pixels are a grey byte and an alpha byte.
    TPixelReader(const uint8_t* data, size_t size, int32_t depth, bool packed, const TRGB* palette,
                 const uint8_t* paletteAlpha, bool grayAlpha, int32_t width, int32_t height)
        : data_(data), size_(size), depth_(depth), packed_(packed), palette_(palette), paletteAlpha_(paletteAlpha),
          grayAlpha_(grayAlpha), width_(width), height_(height) {}

    // One row of width pixels: ie24RGB bytes (blue, green, red) and alpha,
    // or for depth 1 the row's bytes as they are. False when the data end
    // first; what was decoded stays.
    bool Row(uint8_t* out, uint8_t* alpha, int32_t width) {
        // The charge follows the bytes the row yields, not those it consumes, since a run packet
        // of a few bytes can expand to 128 pixels.
        ChargeWork(depth_ == 1 ? (int64_t{width} + 7) / 8 : int64_t{width} * 3);
        if (depth_ == 1) return packed_ ? BitRow(out) : Take(out, (static_cast<size_t>(width) + 7) / 8);
        if (depth_ == 4) {
            // Two pixels share a byte, the left one in the high half. Each row starts on a fresh
            // byte, so 5 pixels take 3 bytes and the last half is unused. Only raw rows come here,
            // because the reader refuses packed 4-bit images.
            const size_t bytes = (static_cast<size_t>(width) + 1) / 2;
            if (position_ + bytes > size_) return false;
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t b = data_[position_ + static_cast<size_t>(x / 2)];
                Index(x % 2 ? b & 15 : b >> 4, out + 3 * x, alpha ? alpha + x : nullptr);
            }
            position_ += bytes;
            return true;
        }
        // Depths 8, 16, 24 and 32 give 1 to 4 bytes. 15 would wrongly give 1, which is why the
        // caller must pass 16 for it.
        const size_t pixelBytes = static_cast<size_t>(depth_ / 8);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = nullptr;
            if (!packed_) {
                if (position_ + pixelBytes > size_) return false;
                pixel = data_ + position_;
                position_ += pixelBytes;
            } else {
                pixel = NextPacked(pixelBytes);
                if (!pixel) return false;
            }
            Convert(pixel, out + 3 * x, alpha ? alpha + x : nullptr);
        }
        return true;
    }

private:
    // Run-length coded 1-bit rows, as PIL writes them: packets of one-byte
    // items, each row as many items as it has pixels, the row's bytes first
    // and filler after them. Data of fewer items than that hold the rows'
    // bytes alone.
    bool BitRow(uint8_t* out) {
        // The first call decides between the two layouts by walking the packet headers without
        // moving position_. For 10 x 4 pixels a row has 2 bytes: data with at least 40 items are
        // read as 10 items a row, anything less as 2.
        const size_t bytes = (static_cast<size_t>(width_) + 7) / 8;
        if (rowItems_ == 0) {
            const size_t wide = static_cast<size_t>(width_) * static_cast<size_t>(height_);
            size_t items = 0;
            for (size_t at = position_; items < wide && at < size_;) {
                const uint8_t head = data_[at++];
                items += (head & 127u) + 1;
                // A run carries one item whatever its length, a raw packet as many as it counts.
                // The step may land beyond the data; the loop condition then ends the walk.
                at += (head & 128) ? 1 : (head & 127u) + 1;
            }
            rowItems_ = items >= wide ? static_cast<size_t>(width_) : bytes;
        }
        // Filler items are fetched as well and dropped, otherwise the next row would begin inside
        // this row's filler.
        for (size_t i = 0; i < rowItems_; ++i) {
            const uint8_t* item = NextPacked(1);
            if (!item) return false;
            if (i < bytes) out[i] = *item;
        }
        return true;
    }

    // The next pixel of run-length packets, a packet going on into the
    // next row; nullptr when the data end.
    const uint8_t* NextPacked(size_t pixelBytes) {
        // A new header is read only when the last packet is used up. Its top bit selects a run and
        // the low seven bits hold the count less one: 0x83 is a run of 4, 0x03 is 4 separate
        // pixels.
        if (left_ == 0) {
            if (position_ >= size_) return nullptr;
            const uint8_t head = data_[position_++];
            left_ = (head & 127) + 1;
            run_ = (head & 128) != 0;
            if (run_) {
                if (position_ + pixelBytes > size_) return nullptr;
                // Points into the caller's data rather than at a copy, so the file buffer must
                // outlive the reader.
                runPixel_ = data_ + position_;
                position_ += pixelBytes;
            }
        }
        const uint8_t* pixel = runPixel_;
        if (!run_) {
            if (position_ + pixelBytes > size_) return nullptr;
            pixel = data_ + position_;
            position_ += pixelBytes;
        }
        --left_;
        return pixel;
    }

    bool Take(uint8_t* out, size_t bytes) {
        // The inner min keeps the unsigned subtraction from wrapping. A short remainder is still
        // copied, so a cut-off row keeps its beginning while the result is false.
        const size_t got = std::min(bytes, size_ - std::min(position_, size_));
        std::memcpy(out, data_ + position_, got);
        position_ += got;
        return got == bytes;
    }

    void Index(uint32_t index, uint8_t* bgr, uint8_t* alpha) const {
        const TRGB c = palette_[index & 255];
        bgr[0] = c.b, bgr[1] = c.g, bgr[2] = c.r;
        // With no alpha in the map the caller's value is left untouched, which is why the row of
        // alpha starts out opaque.
        if (alpha && paletteAlpha_) *alpha = paletteAlpha_[index & 255];
    }

    // Turns one stored pixel into blue, green, red. Alpha is written only by mapped pixels whose
    // map has it, grey-alpha pairs and 32-bit pixels; the other forms leave it alone.
    void Convert(const uint8_t* p, uint8_t* bgr, uint8_t* alpha) const {
        switch (depth_) {
            case 8: Index(p[0], bgr, alpha); break;
            case 16: {
                if (grayAlpha_) {
                    bgr[0] = bgr[1] = bgr[2] = p[0];
                    if (alpha) *alpha = p[1];
                    break;
                }
                const TRGB c = From555(IEGetLE16(p));
                bgr[0] = c.b, bgr[1] = c.g, bgr[2] = c.r;
                break;
            }
            case 24: bgr[0] = p[0], bgr[1] = p[1], bgr[2] = p[2]; break;
            default:
                bgr[0] = p[0], bgr[1] = p[1], bgr[2] = p[2];
                if (alpha) *alpha = p[3];
                break;
        }
    }

    // data_, palette_ and paletteAlpha_ are borrowed and must stay alive while rows are read.
    // position_, left_, run_ and runPixel_ carry over from row to row, so rows have to be asked
    // for in file order and none can be skipped.
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    int32_t depth_;
    bool packed_;
    const TRGB* palette_;
    const uint8_t* paletteAlpha_;
    bool grayAlpha_;
    int32_t width_, height_;
    int32_t left_ = 0;
    bool run_ = false;
    const uint8_t* runPixel_ = nullptr;
    // 1-bit run-length rows: the items of a row, once counted.
    size_t rowItems_ = 0;
};

// Mirrors a row of count cells of the given byte size.
void MirrorRow(uint8_t* row, int32_t count, size_t cell) {
    // Swaps whole cells from both ends inwards, so the channel order inside a pixel survives and a
    // middle cell stays put.
    for (int32_t a = 0, b = count - 1; a < b; ++a, --b)
        std::swap_ranges(row + static_cast<size_t>(a) * cell, row + static_cast<size_t>(a + 1) * cell,
                         row + static_cast<size_t>(b) * cell);
}

// Works from a copy because writing the left half would destroy bits still to be read. With width
// 10, pixel 0 comes from pixel 9, which is mask 0x40 of byte 1. Padding bits after the last pixel
// are not touched.
void MirrorBits(uint8_t* row, int32_t width) {
    std::vector<uint8_t> copy(row, row + (width + 7) / 8);
    for (int32_t x = 0; x < width; ++x) {
        const int32_t from = width - 1 - x;
        const bool set = copy[static_cast<size_t>(from / 8)] & (0x80 >> (from % 8));
        if (set) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        else row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
}

// A pixel of the mask below 255, whatever the mask's flag says.
bool HasTransparency(TIEMask& mask) {
    for (int32_t y = 0; y < mask.Height(); ++y) {
        const uint8_t* row = mask.GetScanline(y);
        if (std::any_of(row, row + mask.Width(), [](uint8_t a) { return a != 255; })) return true;
    }
    return false;
}

}  // namespace

// Targa has no signature at its start, so the header is judged by whether its fields make sense
// together. The test is stricter than the reader, which also takes mapped types without a map and
// does not look at the top two descriptor bits.
bool IEIsTGAHeader(const uint8_t* h, int64_t size) {
    if (size < kHeaderSize) return false;
    const uint8_t colorMapType = h[1], imageType = h[2], depth = h[16];
    if (colorMapType > 1 || !IsImageType(imageType)) return false;
    if (colorMapType == 1 && !(h[7] == 15 || h[7] == 16 || h[7] == 24 || h[7] == 32)) return false;
    // Indexes without a colour map have nothing to refer to.
    if (colorMapType == 0 && (imageType == 1 || imageType == 9)) return false;
    if (!IsDepth(depth)) return false;
    if (IEGetLE16(h + 12) == 0 || IEGetLE16(h + 14) == 0) return false;
    return (h[17] & 0xC0) == 0;
}

// Puts the position back even after a short read, so other formats can be tried on the same
// stream.
bool IEIsTGAStream(TStream& stream) {
    const int64_t position = stream.GetPosition();
    uint8_t h[kHeaderSize];
    const int64_t got = stream.Read(h, kHeaderSize);
    stream.SetPosition(position);
    return got == kHeaderSize && IEIsTGAHeader(h, got);
}

// Parameters are filled before the bitmap is touched, so a preview, or a file refused by the early
// checks, leaves picture and mask as they were. A file that breaks off in its pixels keeps the
// rows decoded so far and is reported as a failure.
void IEReadTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                     bool previewOnly, std::unique_ptr<TIEMask>& mask, bool noMask, std::string* failure) {
    // Keeps the first reason given. It does not leave the function; each use has to return or
    // break by itself.
    auto fail = [&](const std::string& why) {
        progress.Abort();
        if (failure && failure->empty()) *failure = why;
    };
    // Defaults go in first so that nothing from an earlier file survives when this one has no
    // extension area.
    params.TgaAuthor.clear();
    params.TgaJobName.clear();
    params.TgaDate = std::floor(NowAsDateTime());
    params.TgaBackground = TRGB{0, 0, 0};
    params.TgaAspectRatio = 1.0;
    params.TgaGamma = 2.2;

    // The whole file is held: the footer sits at its end.
    const int64_t start = stream.GetPosition();
    const int64_t total = std::max<int64_t>(stream.GetSize() - start, 0);
    std::vector<uint8_t> file(static_cast<size_t>(total));
    // The buffer is cut to what was really read, so the bounds checks below compare against bytes
    // that exist.
    const auto size = static_cast<size_t>(stream.Read(file.data(), total));
    file.resize(size);
    if (size < kHeaderSize) {
        fail("the file is shorter than a Targa header");
        return;
    }
    if (size >= kHeaderSize + kFooterSize) {
        const uint8_t* footer = file.data() + size - kFooterSize;
        const uint32_t extension = IEGetLE32(footer);
        // The order of the tests matters: the offset is compared with the footer's start before it
        // is subtracted, or the unsigned difference could wrap. In a 1000-byte file the footer
        // starts at 974, so the last offset accepted is 974 - 495 = 479.
        if (std::memcmp(footer + 8, kSignature, sizeof kSignature) == 0 && extension != 0 &&
            extension <= size - kFooterSize && size - kFooterSize - extension >= kExtensionSize)
            ReadExtension(file.data() + extension, params);
    }

    const uint8_t* h = file.data();
    const int32_t idLength = h[0], colorMapType = h[1], imageType = h[2];
    const int32_t mapFirst = IEGetLE16(h + 3), mapLength = IEGetLE16(h + 5), mapEntry = h[7];
    const int32_t width = IEGetLE16(h + 12), height = IEGetLE16(h + 14), descriptor = h[17];
    // 15-bit pixels take two bytes as 16-bit ones do.
    const int32_t depth = h[16] == 15 ? 16 : h[16];
    // The origin is read as signed: 0xFFFF becomes -1.
    params.TgaXPos = static_cast<int16_t>(IEGetLE16(h + 8));
    params.TgaYPos = static_cast<int16_t>(IEGetLE16(h + 10));
    if (!IsImageType(imageType)) {
        fail("the image type " + std::to_string(imageType) + " is not a Targa type");
        return;
    }
    if (!IsDepth(depth)) {
        fail("the pixel depth " + std::to_string(depth) + " is not supported");
        return;
    }
    const bool packed = imageType >= 9;
    // Run-length packets are decoded in whole bytes, and a 4-bit pixel is only half of one.
    if (packed && depth == 4) {
        fail("run-length coded images of " + std::to_string(depth) + " bit a pixel are not supported");
        return;
    }
    size_t position = kHeaderSize;
    // The copy is limited to the bytes present, so a truncated file still yields part of its ID
    // before the length check below fails it.
    params.TgaImageId.assign(reinterpret_cast<const char*>(h + position),
                             std::min<size_t>(static_cast<size_t>(idLength), size - position));
    // The ID may hold its NUL.
    if (const size_t nul = params.TgaImageId.find('\0'); nul != std::string::npos) params.TgaImageId.resize(nul);
    position += static_cast<size_t>(idLength);
    if (position > size) {
        fail("the image ID runs past the end of the file");
        return;
    }

    // A 3-3-2 colour cube until a colour map says otherwise.
    TRGB palette[256];
    uint8_t paletteAlpha[256];
    bool hasPaletteAlpha = false;
    for (int32_t i = 0; i < 256; ++i) {
        // The low two bits pick blue, the next three green and the top three red: index 0 is 60,
        // 28, 28 and index 255 is 252 in each.
        palette[i] = TRGB{static_cast<uint8_t>(64 * (i & 3) + 60), static_cast<uint8_t>(32 * ((i >> 2) & 7) + 28),
                          static_cast<uint8_t>(32 * (i >> 5) + 28)};
        paletteAlpha[i] = 255;
    }
    params.ColorMap.clear();
    if (colorMapType == 1) {
        // Rounds up to whole bytes, so 15-bit entries take 2. The full map length is skipped
        // afterwards even when entries past index 255 were dropped, since the pixels start behind
        // it.
        const size_t entryBytes = (static_cast<size_t>(mapEntry) + 7) / 8;
        const size_t mapBytes = entryBytes * static_cast<size_t>(mapLength);
        if (position + mapBytes > size) {
            fail("the colour map runs past the end of the file");
            return;
        }
        if (mapEntry == 15 || mapEntry == 16 || mapEntry == 24 || mapEntry == 32) {
            // Entries land from mapFirst on: 16 entries with a first index of 16 fill 16 to 31,
            // and the other indexes keep the cube's colours.
            for (int32_t i = 0; i < mapLength && mapFirst + i < 256; ++i) {
                const uint8_t* e = h + position + static_cast<size_t>(i) * entryBytes;
                TRGB& c = palette[mapFirst + i];
                if (entryBytes == 2) c = From555(IEGetLE16(e));
                else c = TRGB{e[0], e[1], e[2]};
                if (entryBytes == 4) {
                    paletteAlpha[mapFirst + i] = e[3];
                    hasPaletteAlpha = true;
                }
            }
        }
        position += mapBytes;
        params.ColorMap.assign(palette, palette + std::min(mapLength, 256));
        params.TgaGrayLevel = false;
    } else if (depth == 8) {
        // An identity ramp lets 8-bit grey pixels go through the same table lookup as indexes do.
        for (int32_t i = 0; i < 256; ++i) palette[i] = TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
        params.TgaGrayLevel = true;
    } else if (depth == 1) {
        palette[0] = TRGB{0, 0, 0};
        palette[1] = TRGB{255, 255, 255};
    }
    params.TgaCompressed = packed;
    params.Width = width;
    params.Height = height;
    params.SetDpiX(IELibraryDefaultDPI[0]);
    params.SetDpiY(IELibraryDefaultDPI[1]);
    // Grey images of 16 bits hold grey and alpha bytes.
    const bool grayAlpha = depth == 16 && (imageType == 3 || imageType == 11);
    switch (depth) {
        case 1: params.BitsPerSample = 1, params.SamplesPerPixel = 1; break;
        case 4: params.BitsPerSample = 4, params.SamplesPerPixel = 1; break;
        case 8: params.BitsPerSample = 8, params.SamplesPerPixel = 1; break;
        case 16:
            params.BitsPerSample = grayAlpha ? 8 : 5, params.SamplesPerPixel = grayAlpha ? 2 : 3;
            break;
        case 24: params.BitsPerSample = 8, params.SamplesPerPixel = 3; break;
        default: params.BitsPerSample = 8, params.SamplesPerPixel = 4; break;
    }
    // A preview needs only the parameters; size and data checks are left to a full read.
    if (previewOnly) return;
    if (width <= 0 || height <= 0) {
        fail("the image has no size");
        return;
    }
    // Both sides can be 65535, whose product does not fit 32 bits, hence the 64-bit arithmetic.
    // 16384 x 16384 is exactly the limit and still passes.
    if (int64_t{width} * height > kMaxPixels) {
        fail("the image is too large (" + std::to_string(width) + " x " + std::to_string(height) + ")");
        return;
    }
    // A run packet gives at most 128 pixels: data that cannot cover the
    // image are refused before its memory is taken.
    if (int64_t{width} * height > static_cast<int64_t>(size - position + 1) * 128) {
        fail("the pixel data end before the image does");
        return;
    }
    // Colour-mapped images need pixels that are indexes.
    if ((imageType == 1 || imageType == 9) && depth != 1 && depth != 4 && depth != 8) {
        fail("colour-mapped pixels of " + std::to_string(depth) + " bits are not supported");
        return;
    }
    progress.PercentPerUnit = 100.0 / height;
    progress.UnitsDone = 0;
    if (!bitmap.Allocate(width, height, depth == 1 ? ie1g : ie24RGB)) {
        fail("not enough memory for the image");
        return;
    }
    // A mask is made only where the file can carry alpha: 32-bit pixels, grey-alpha pairs or a
    // colour map with 4-byte entries. Without one an existing mask is left alone.
    const bool withAlpha =
        !noMask && (depth == 32 || grayAlpha || (colorMapType == 1 && mapEntry == 32 && hasPaletteAlpha));
    if (withAlpha) {
        if (!mask) mask = std::make_unique<TIEMask>();
        mask->AllocateBits(width, height, 8);
        mask->Fill(255);
    }
    // Starts at 255 because some pixel forms, 1-bit rows among them, never write alpha even when
    // the map has it.
    std::vector<uint8_t> alphaRow(withAlpha ? static_cast<size_t>(width) : 0, 255);
    const bool topDown = (descriptor & 0x20) != 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    TPixelReader reader(h + position, size - position, depth, packed, palette, hasPaletteAlpha ? paletteAlpha : nullptr,
                        grayAlpha, width, height);
    bool complete = true;
    for (int32_t i = 0; i < height; ++i) {
        // Without the top-down bit the first stored row is the bottom one: with height 3, row 0 of
        // the file goes to scanline 2.
        const int32_t y = topDown ? i : height - 1 - i;
        uint8_t* row = bitmap.GetScanline(y);
        // The result is examined only after mirroring, the alpha copy and the progress step, so
        // the part of a cut-off row that was decoded still reaches bitmap and mask.
        complete = reader.Row(row, withAlpha ? alphaRow.data() : nullptr, width);
        if (rightToLeft) {
            if (depth == 1) MirrorBits(row, width);
            else MirrorRow(row, width, 3);
            if (withAlpha) MirrorRow(alphaRow.data(), width, 1);
        }
        if (withAlpha) std::memcpy(mask->GetScanline(y), alphaRow.data(), static_cast<size_t>(width));
        ++progress.UnitsDone;
        progress.Report(IEUnitPercent(progress, progress.UnitsDone));
        if (!complete) {
            fail("the pixel data end before the image does");
            break;
        }
        // A cancelled read stops here with no reason text and keeps the rows done so far.
        if (progress.Aborting()) break;
    }
    if (withAlpha) {
        // Alpha that is 0 everywhere was never meant: the image is opaque.
        mask->SyncBounds();
        if (mask->IsEmpty()) mask.reset();
        else mask->SetFull(false);
    }
}

// Formats other than ie24RGB and ie1g write nothing at all. The caller's bitmap is never converted
// in place; any change of format is made on a copy that image then points to. params.ColorMap is
// replaced when a palette is built.
void IEWriteTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                      TIEMask* mask) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    if (format != ie24RGB && format != ie1g) return;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    TIEBitmap* image = &bitmap;
    std::unique_ptr<TIEBitmap> converted;
    std::unique_ptr<TIEQuantizer> quantizer;
    TRGB palette[256] = {};
    // Every file but true colour holds a byte a pixel: colour maps take
    // 8-bit indexes and grey 8-bit levels in the files other readers open
    // (1- and 4-bit pixels are refused by some), and run-length packets
    // work on whole bytes. Fewer colours asked for give a shorter map.
    int32_t depth = 24, mapLength = 0;
    bool gray = false;
    // Rows from a 1-bit bitmap: set bits are the map's second entry, or
    // white.
    bool fromBits = false;
    // Transparency goes out as 32-bit pixels whatever depth was asked: the
    // indexed and grey forms would drop it.
    const bool transparent = mask && mask->BitsPerPixel() == 8 && mask->Width() == width &&
                             mask->Height() == height && HasTransparency(*mask);
    // One-bit output is still a byte a pixel, either grey 0 and 255 or indexes 0 and 1. An ie1g
    // bitmap is used as it is and stays grey.
    if (params.SamplesPerPixel == 1 && params.BitsPerSample == 1 && !transparent) {
        depth = 8;
        fromBits = true;
        gray = true;
        if (format != ie1g) {
            // Two colours other than black and white keep their colours as
            // a map of the two.
            TRGB first, second;
            converted = IEBitmapToBWIfTwoColors(bitmap, first, second, true);
            if (converted && !(first == TRGB{0, 0, 0} && second == TRGB{255, 255, 255})) {
                gray = false;
                mapLength = 2;
                palette[0] = first;
                palette[1] = second;
                params.ColorMap.assign(palette, palette + 2);
            }
            // No result above means the picture is not made of just two colours, so it has to be
            // reduced to bilevel.
            if (!converted) converted = IEWriterBilevel(bitmap);
            image = converted.get();
        }
    } else {
        // Deeper files are made from true colour: black and white pixels
        // are widened first.
        if (format == ie1g) {
            converted = std::make_unique<TIEBitmap>();
            converted->Assign(bitmap);
            converted->SetPixelFormat(ie24RGB);
            image = converted.get();
        }
        if (transparent) {
            depth = 32;
        } else if (params.SamplesPerPixel == 1 && (params.BitsPerSample == 4 || params.BitsPerSample == 8)) {
            // 4 bits asked for means 16 map entries, 8 bits 256, both stored as one-byte indexes.
            // Grey output is possible only at 8 bits and sends no map, although the quantizer's
            // palette is still needed to find each pixel's level.
            depth = 8;
            const int32_t colors = 1 << params.BitsPerSample;
            gray = params.BitsPerSample == 8 && params.TgaGrayLevel;
            mapLength = gray ? 0 : colors;
            quantizer = std::make_unique<TIEQuantizer>(*image, palette, colors);
            params.ColorMap.assign(palette, palette + colors);
        }
    }
    const bool packed = params.TgaCompressed;
    const bool colorMapped = mapLength > 0;

    uint8_t header[kHeaderSize] = {};
    // The length byte counts the closing NUL too: 254 characters and the NUL give 255, the most it
    // can hold.
    const std::string id = params.TgaImageId.substr(0, 254);
    header[0] = static_cast<uint8_t>(id.size() + 1);
    header[1] = colorMapped ? 1 : 0;
    // The base type is 1 for mapped, 3 for grey and 2 for true colour; packing adds 8, so a packed
    // mapped file is type 9.
    header[2] = static_cast<uint8_t>((colorMapped ? 1 : gray ? 3 : 2) + (packed ? 8 : 0));
    if (colorMapped) {
        IEPutLE16(header + 5, static_cast<uint32_t>(mapLength));
        header[7] = 24;
    }
    IEPutLE16(header + 8, static_cast<uint32_t>(params.TgaXPos));
    IEPutLE16(header + 10, static_cast<uint32_t>(params.TgaYPos));
    IEPutLE16(header + 12, static_cast<uint32_t>(width));
    IEPutLE16(header + 14, static_cast<uint32_t>(height));
    header[16] = static_cast<uint8_t>(depth);
    // 0x20 declares the top row first, which is how the loop below writes. The low bits give the
    // number of alpha bits, 8 in 32-bit pixels.
    header[17] = static_cast<uint8_t>(0x20 | (depth == 32 ? 8 : 0));
    // The footer's offset counts from here, not from the stream's beginning, just as the reader
    // measures it.
    const int64_t start = stream.GetPosition();
    IEStreamWriteChecked(stream, header, kHeaderSize, progress);
    IEStreamWriteChecked(stream, id.c_str(), static_cast<int64_t>(id.size() + 1), progress);
    if (colorMapped) {
        std::vector<uint8_t> map;
        for (int32_t i = 0; i < mapLength; ++i) map.insert(map.end(), {palette[i].b, palette[i].g, palette[i].r});
        IEStreamWriteChecked(stream, map.data(), static_cast<int64_t>(map.size()), progress);
    }

    progress.PercentPerUnit = height > 0 ? 100.0 / height : 0;
    progress.UnitsDone = 0;
    const int32_t rowBytes = width * (depth / 8);
    // Four bytes a pixel cover the deepest form. The spare 8 keep the element just past the last
    // pixel valid, since the packet code takes its address.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4 + 8), out;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = image->GetScanline(y);
        std::fill(row.begin(), row.end(), uint8_t{0});
        if (depth == 32) {
            const uint8_t* alpha = mask->GetScanline(y);
            for (int32_t x = 0; x < width; ++x) {
                std::memcpy(&row[4 * static_cast<size_t>(x)], source + 3 * x, 3);
                row[4 * static_cast<size_t>(x) + 3] = alpha[x];
            }
        } else if (fromBits) {
            const uint8_t set = gray ? 255 : 1;
            // The leftmost pixel is the highest bit of its byte. A set bit becomes white in a grey
            // file and index 1 in a mapped one.
            for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = (source[x / 8] >> (7 - x % 8)) & 1 ? set : 0;
        } else if (depth == 24) {
            std::memcpy(row.data(), source, static_cast<size_t>(rowBytes));
        } else {
            IEConvertRowBitDepth(source, row.data(), 24, quantizer.get(), palette, width, depth);
            // The row holds palette indexes at this point; each is replaced by the grey level of
            // its colour.
            if (gray)
                for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(IERGBToGray(palette[row[static_cast<size_t>(x)]]));
        }
        if (packed) {
            // Runs of two or more equal pixels are run packets; other pixels
            // go in raw packets, which end where two equal pixels follow.
            const size_t cell = static_cast<size_t>(depth / 8);
            auto same = [&](int32_t a, int32_t b) {
                return std::memcmp(&row[static_cast<size_t>(a) * cell], &row[static_cast<size_t>(b) * cell], cell) == 0;
            };
            out.clear();
            // Packets are closed at the end of every row, though the reader also accepts ones that
            // go on. A run of 5 is written as 0x84 and one pixel, and the longest, 128, as 0xFF.
            for (int32_t x = 0; x < width;) {
                int32_t run = 1;
                while (x + run < width && run < 128 && same(x, x + run)) ++run;
                if (run >= 2) {
                    out.push_back(static_cast<uint8_t>(0x80 + run - 1));
                    out.insert(out.end(), &row[static_cast<size_t>(x) * cell], &row[static_cast<size_t>(x + 1) * cell]);
                    x += run;
                    continue;
                }
                int32_t count = 1;
                // Pixels A B C C give a raw packet 0x01 A B and then a run 0x81 C. The last pixel
                // has no successor to compare with and simply joins the raw packet.
                while (x + count < width && count < 128 && !(x + count + 1 < width && same(x + count, x + count + 1)))
                    ++count;
                out.push_back(static_cast<uint8_t>(count - 1));
                out.insert(out.end(), &row[static_cast<size_t>(x) * cell], &row[static_cast<size_t>(x + count) * cell]);
                x += count;
            }
            IEStreamWriteChecked(stream, out.data(), static_cast<int64_t>(out.size()), progress);
        } else {
            IEStreamWriteChecked(stream, row.data(), rowBytes, progress);
        }
        ++progress.UnitsDone;
        progress.Report(IEUnitPercent(progress, progress.UnitsDone));
    }

    uint8_t extension[kExtensionSize] = {};
    IEPutLE16(extension, kExtensionSize);
    // At most 40 characters go into the 41-byte field; the array was zeroed, so the closing NUL is
    // already there.
    std::memcpy(extension + 2, params.TgaAuthor.c_str(), std::min<size_t>(params.TgaAuthor.size(), 40));
    int year = 0, month = 0, day = 0;
    DecodeDate(params.TgaDate, year, month, day);
    const double fraction = params.TgaDate - std::floor(params.TgaDate);
    // Rounding can reach 86400 just before midnight; the remainder turns that into 0 and keeps the
    // hour below 24.
    const auto seconds = static_cast<int32_t>(std::lround(fraction * 86400)) % 86400;
    const int32_t date[6] = {month, day, year, seconds / 3600, seconds / 60 % 60, seconds % 60};
    for (int32_t i = 0; i < 6; ++i) IEPutLE16(extension + 367 + 2 * i, static_cast<uint32_t>(std::max(date[i], 0)));
    std::memcpy(extension + 379, params.TgaJobName.c_str(), std::min<size_t>(params.TgaJobName.size(), 40));
    extension[471] = params.TgaBackground.r;
    extension[472] = params.TgaBackground.g;
    extension[473] = params.TgaBackground.b;
    // Ratios are stored as a numerator over 10000: 1.5 becomes 15000. The clamp keeps it within 16
    // bits, so 6.5535 is the largest value that can be stored.
    IEPutLE16(extension + 474, static_cast<uint32_t>(std::clamp(params.TgaAspectRatio * 10000, 0.0, 65535.0)));
    IEPutLE16(extension + 476, 10000);
    IEPutLE16(extension + 478, static_cast<uint32_t>(std::clamp(params.TgaGamma * 10000, 0.0, 65535.0)));
    IEPutLE16(extension + 480, 10000);
    // Taken before the extension is written, because the footer has to point at its first byte.
    const int64_t extensionAt = stream.GetPosition() - start;
    IEStreamWriteChecked(stream, extension, kExtensionSize, progress);
    uint8_t footer[kFooterSize] = {};
    IEPutLE32(footer, static_cast<uint32_t>(extensionAt));
    // Copies the NUL as well, filling bytes 8 to 25. Bytes 4 to 7, the second offset, stay 0.
    std::memcpy(footer + 8, kSignature, sizeof kSignature);
    IEStreamWriteChecked(stream, footer, kFooterSize, progress);
}
