/*
 * Turns one image of an icon or cursor file into a bitmap, an optional 8-bit mask and the
 * parameters that describe it. Both public readers go through ReadIconImage, which lists the
 * directory, picks an entry by index, settles depth and size from the image header and the
 * directory together, and then decodes rows or hands the data to the PNG or BMP reader. The
 * directory list comes from ImageEntries, which the image count uses too, so for icons a count and
 * an index refer to the same images. Offsets are taken from the stream's position on entry, so
 * that position must be the start of the icon data.
 */
#include "imaging/io/ie_ico.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_bmp.h"
#include "imaging/io/ie_le_bytes.h"
#include "imaging/io/ie_png.h"
#include "platform/dib_layout.h"
#include "platform/errors.h"

namespace {

// Reads count bytes; what the stream does not hold stays 0.
void ReadPadded(TStream& stream, uint8_t* buffer, int64_t count) {
    // The buffer is cleared before the read because a short read leaves its tail alone. Truncated
    // headers, colour tables and AND rows therefore come out as zeros instead of stale bytes from
    // the row before.
    std::memset(buffer, 0, static_cast<size_t>(count));
    const int64_t got = stream.Read(buffer, count);
    (void)got;
}

// The block is allocated in full before anything is read, so callers bound count first: the
// directory through HeldEntries, a colour table by its depth of at most 8 bits (256 entries, 1024
// bytes).
std::vector<uint8_t> ReadBlock(TStream& stream, int64_t count) {
    std::vector<uint8_t> block(static_cast<size_t>(count));
    if (count > 0) ReadPadded(stream, block.data(), count);
    return block;
}

// Zero or negative resolutions count as not stated and give the fallback. Otherwise 2835 pixels
// per metre become 28.35 * 2.54 = 72.009, rounded to 72.
int32_t DpiOf(int32_t pixelsPerMetre, int32_t fallback) {
    if (pixelsPerMetre <= 0) return fallback;
    return static_cast<int32_t>(std::nearbyint(pixelsPerMetre / 100.0 * 2.54));
}

struct TEntry {
    uint8_t width, height, colors;
    uint16_t planes, bits;  // a cursor's hot spot x and y
    uint32_t size, offset;
};

// Needs 16 readable bytes at e. Byte 3 is skipped, and the multi-byte fields are little-endian.
TEntry EntryAt(const uint8_t* e) {
    return TEntry{e[0], e[1], e[2], IEGetLE16(e + 4), IEGetLE16(e + 6), IEGetLE32(e + 8), IEGetLE32(e + 12)};
}

// The highest bit of a byte is the leftmost pixel: x = 10 reads byte 1, shifted right by 5. Colour
// rows of one bit and AND rows share this layout.
bool ColorBit(const uint8_t* row, int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// The directory entries the file holds: a header may claim up to 65535.
int32_t HeldEntries(int32_t claimed, int64_t bytesAfterHeader) {
    // With 3 entries claimed and 40 bytes left, 40 / 16 gives 2. A negative remainder, from a
    // stream shorter than the header, gives 0.
    return static_cast<int32_t>(std::clamp<int64_t>(bytesAfterHeader / 16, 0, claimed));
}

// The directory entries that are images of their own, in order: an
// icon's entry without data is none, nor is an entry whose data another
// entry names already (a writer gives each image its own bytes; one large
// image named by every entry would be decoded for each). The reader and the
// count go by this one list.
std::vector<TEntry> ImageEntries(const std::vector<uint8_t>& directory, bool cursor) {
    std::vector<TEntry> entries;
    std::set<uint32_t> named;
    for (size_t at = 0; at + 16 <= directory.size(); at += 16) {
        const TEntry e = EntryAt(&directory[at]);
        // This test comes before the offset is recorded, so an empty entry cannot claim an offset
        // and hide a later entry that has data there. Cursors keep their empty entries.
        if (!cursor && e.size == 0) continue;
        if (named.insert(e.offset).second) entries.push_back(e);
    }
    return entries;
}

// A width or height byte of 0 stands for 256.
int32_t EntrySide(uint8_t side) { return side != 0 ? side : 256; }

// Entries since the large sizes came in are whole PNG files. Their alpha
// goes to the mask as the AND mask of other entries does.
void ReadPNGEntry(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                  TIEProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool ignoreAlpha) {
    // The PNG reader fills the bitmap and params itself; after a preview or an abort there are no
    // pixels to split into picture and mask.
    IEReadPNGStream(stream, bitmap, params, previewOnly, progress);
    if (previewOnly || progress.Aborting()) return;
    if (bitmap.GetHasAlphaChannel()) {
        if (!ignoreAlpha) {
            if (!mask) mask = std::make_unique<TIEMask>();
            IECopyBitmapToMask(*bitmap.GetAlphaChannel(), *mask);
            mask->SyncFull();
            // A mask without transparency is given back as null, as for the other icon entries;
            // this also drops a mask the caller passed in.
            if (mask->Full()) mask.reset();
        }
        // Must follow the copy into the mask. It also runs when alpha is ignored, so the bitmap
        // loses its alpha channel either way.
        bitmap.RemoveAlphaChannel(false, clWhite);
    }
    if (bitmap.GetPixelFormat() != ie24RGB && bitmap.GetPixelFormat() != ie1g) bitmap.ConvertToPixelFormat(ie24RGB);
}

// The abort flag tells bad data from a plain return: a preview, or an index outside the list,
// returns early without setting it. params is filled step by step, so after an abort the fields
// set up to that point keep their new values.
void ReadIconImage(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                   TIEProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool ignoreAlpha, bool cursor,
                   std::string* failure) {
    auto refuse = [&](const std::string& why) {
        progress.Abort();
        // The first reason stays; a message already in failure is not overwritten.
        if (failure && failure->empty()) *failure = why;
    };
    const int64_t start = stream.GetPosition();
    uint8_t header[6];
    ReadPadded(stream, header, 6);
    if (!cursor && header[0] == 'B' && header[1] == 'M') {
        // The BMP reader needs the file header again, so the six bytes read for the test are given
        // back.
        stream.SetPosition(start);
        IEReadBMPStream(stream, bitmap, stream.GetSize(), params, progress, previewOnly, false, ignoreAlpha,
                        failure);
        return;
    }
    const int32_t count = HeldEntries(IEGetLE16(header + 4), stream.GetSize() - start - 6);
    const int32_t index = cursor ? params.CurImageIndex : params.IcoImageIndex;
    const std::vector<TEntry> images = ImageEntries(ReadBlock(stream, int64_t{count} * 16), cursor);
    // Set before the index is checked, so a caller with an index past the end still learns how
    // many images there are.
    params.ImageCount = static_cast<int32_t>(images.size());
    if (!cursor) {
        std::memset(params.IcoSizes, 0, sizeof params.IcoSizes);
        std::memset(params.IcoBitCount, 0, sizeof params.IcoBitCount);
        // Only the first 16 images are described here, while a later one can still be read by its
        // index.
        for (size_t i = 0; i < images.size() && i < 16; ++i) {
            const TEntry& e = images[i];
            params.IcoSizes[i][0] = EntrySide(e.width);
            params.IcoSizes[i][1] = EntrySide(e.height);
            // The directory's depth comes first, then one derived from its colour count; 24 is
            // assumed when both are 0.
            params.IcoBitCount[i] = e.bits != 0 ? e.bits : e.colors != 0 ? IEBitMaskTop(e.colors) : 24;
        }
    }
    // An index past the images reads nothing.
    if (index < 0 || index >= static_cast<int32_t>(images.size())) return;
    const TEntry entry = images[static_cast<size_t>(index)];

    // An image that starts past the end of the data is no image.
    if (start + int64_t{entry.offset} >= stream.GetSize()) {
        progress.Abort();
        return;
    }
    stream.SetPosition(start + entry.offset);
    uint8_t info[40];
    ReadPadded(stream, info, 40);
    // These are the first four bytes of the PNG signature, read as a little-endian number.
    if (!cursor && IEGetLE32(info) == 0x474E5089) {
        stream.SetPosition(start + entry.offset);
        ReadPNGEntry(stream, bitmap, params, previewOnly, progress, mask, ignoreAlpha);
        return;
    }
    const auto headerWidth = static_cast<int32_t>(IEGetLE32(info + 4));
    const auto headerHeight = static_cast<int32_t>(IEGetLE32(info + 8));
    params.SetDpiX(DpiOf(static_cast<int32_t>(IEGetLE32(info + 24)), IELibraryDefaultDPI[0]));
    params.SetDpiY(DpiOf(static_cast<int32_t>(IEGetLE32(info + 28)), IELibraryDefaultDPI[1]));

    const int32_t colorCount = cursor && entry.colors == 255 ? 256 : entry.colors;
    // The image header's depth has priority. A cursor cannot fall back on the directory's field,
    // which holds its hot spot, so it goes straight to the colour count.
    int32_t bits = IEGetLE16(info + 14);
    if (bits == 0 && !cursor) bits = entry.bits;
    if (bits == 0 && colorCount != 0) bits = IEBitMaskTop(static_cast<uint32_t>(colorCount));
    if (bits <= 0 || bits > 32) {
        progress.Abort();
        return;
    }
    if (cursor) {
        params.BitsPerSample = bits;
        params.SamplesPerPixel = 1;
        params.CurXHotSpot = entry.planes;
        params.CurYHotSpot = entry.bits;
    } else if (bits <= 8) {
        params.BitsPerSample = bits;
        params.SamplesPerPixel = 1;
    } else {
        params.BitsPerSample = 8;
        params.SamplesPerPixel = bits == 32 ? 4 : 3;
    }

    int32_t width = entry.width != 0 ? entry.width : headerWidth;
    // The header's height counts the colour rows and the AND rows together, so 64 there means a
    // picture 32 high. It is used when the directory byte is 0.
    int32_t height = entry.height != 0 ? entry.height : headerHeight >> 1;
    // When the two widths disagree the header wins, for both sides: an entry of 16 x 16 whose
    // header says 32 x 64 is read as 32 x 32. Header sides of 2048 and more are not believed over
    // the directory.
    if (!cursor && entry.width != 0 && entry.width != headerWidth && headerWidth != 0 && headerWidth < 2048 &&
        headerHeight < 2048) {
        width = headerWidth;
        height = headerHeight >> 1;
    }

    params.ColorMap.clear();
    if (bits == 1 || bits == 4 || bits == 8 || (!cursor && bits < 8)) {
        // A cursor's table may be shorter than its depth allows: 20 colours at 8 bits take 80
        // bytes, and the colour rows start right after them. Reading 256 entries would swallow
        // pixels.
        const int32_t entries = cursor && colorCount != 0 ? colorCount : 1 << bits;
        const std::vector<uint8_t> table = ReadBlock(stream, int64_t{entries} * 4);
        params.ColorMap.resize(static_cast<size_t>(entries));
        for (int32_t i = 0; i < entries; ++i) {
            const uint8_t* c = &table[static_cast<size_t>(i) * 4];
            // The fourth byte of each entry is dropped; the other three keep their stored order,
            // as the 24 and 32-bit pixels do.
            params.ColorMap[static_cast<size_t>(i)] = TRGB{c[0], c[1], c[2]};
        }
    }
    params.Width = width;
    params.Height = height;
    // A preview ends before the checks below, so its width and height are what the file states,
    // not yet held against the pixel limit or the data present.
    if (previewOnly) return;

    // Rows are padded to 32 bits. At 17 pixels of 4 bits, (68 + 31) / 32 * 4 gives 12 bytes of
    // colour, and the mask row takes 4.
    const int64_t colorRow = (int64_t{width} * bits + 31) / 32 * 4;
    const int64_t maskRow = (int64_t{width} + 31) / 32 * 4;
    if (width <= 0 || height <= 0 || int64_t{width} * height > kIEICOMaxPixels) {
        refuse(FormatStr("an image of %d x %d pixels is outside what icons hold", width, height));
        return;
    }
    // The colour bits must fill the picture (the last row's padding aside)
    // before it is allocated: a size that only the header or the directory
    // states is no picture. The AND mask after them may be missing; it then
    // reads as opaque.
    const int64_t held = std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0);
    const int64_t least = DibLeastDataBytes(width, height, bits, false);
    if (held < least) {
        refuse(FormatStr("an image of %d x %d pixels of %d bits needs %lld bytes of colour bits, the entry holds %lld",
                         width, height, bits, static_cast<long long>(least), static_cast<long long>(held)));
        return;
    }
    // One-bit images stay one bit; the other depths become 24-bit, with colour tables applied
    // during decoding.
    if (!bitmap.Allocate(width, height, bits == 1 ? ie1g : ie24RGB)) {
        progress.Abort();
        return;
    }
    if (!ignoreAlpha) {
        if (!mask) mask = std::make_unique<TIEMask>();
        mask->AllocateBits(width, height, 8);
        // Starting opaque lets the depths with an AND mask write only their transparent pixels.
        // The full flag is settled by SyncFull after the last row.
        mask->Fill(255);
        mask->SetFull(false);
    }
    const TRGB background = cursor ? params.CurBackground : params.IcoBackground;
    // Cursors of 24 and 32 bits decode as icons do, not left blank.
    const bool decoded = bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
    if (decoded) {
        // Row by row: the colour rows, then the AND mask's rows after them.
        const int64_t colorStart = stream.GetPosition();
        const int64_t maskStart = colorStart + colorRow * height;
        // A 24-bit image's AND mask is its only transparency, when the file
        // holds one.
        const bool withAndMask =
            bits <= 8 || (bits == 24 && stream.GetSize() - maskStart >= maskRow * height);
        std::vector<uint8_t> colorBytes(static_cast<size_t>(colorRow)), andBytes(static_cast<size_t>(maskRow));
        bool anyAlpha = false;
        for (int32_t n = 0; n < height; ++n) {
            // Rows are stored bottom first: in a picture 32 high, stored row 0 is scanline 31. AND
            // rows follow the same order.
            const int32_t y = height - 1 - n;
            // Reading alternates between the colour rows and the AND rows, so each read seeks to
            // its own place.
            stream.SetPosition(colorStart + n * colorRow);
            ReadPadded(stream, colorBytes.data(), colorRow);
            const uint8_t* source = colorBytes.data();
            // Stays null only for 24 and 32 bits. Up to 8 bits the row is always supplied,
            // zero-filled if the file ends early, which is why those cases use it without a check.
            const uint8_t* andRow = nullptr;
            if (withAndMask) {
                stream.SetPosition(maskStart + n * maskRow);
                ReadPadded(stream, andBytes.data(), maskRow);
                andRow = andBytes.data();
            }
            uint8_t* target = bitmap.GetScanline(y);
            uint8_t* alpha = ignoreAlpha ? nullptr : mask->GetScanline(y);
            switch (bits) {
                case 1: {
                    std::memcpy(target, source, static_cast<size_t>((width + 7) / 8));
                    const bool white = background == TRGB{255, 255, 255};
                    for (int32_t x = 0; x < width; ++x) {
                        if (!ColorBit(andRow, x)) continue;
                        if (alpha) alpha[x] = 0;
                        const bool bit = ColorBit(source, x);
                        // This is the icon rule of screen XOR colour, worked out against the
                        // background: over white, colour bit 0 becomes 1 and 1 becomes 0. Any
                        // other background counts as black, where the bit stays.
                        const bool value = white ? !bit : bit;
                        const auto flag = static_cast<uint8_t>(0x80 >> (x & 7));
                        target[x >> 3] = value ? target[x >> 3] | flag : target[x >> 3] & ~flag;
                    }
                    break;
                }
                case 4:
                case 8: {
                    auto* row = reinterpret_cast<TRGB*>(target);
                    for (int32_t x = 0; x < width; ++x) {
                        if (ColorBit(andRow, x)) {
                            if (alpha) alpha[x] = 0;
                            // Transparent pixels get the background colour in the picture itself,
                            // so it looks right even when no mask is kept.
                            row[x] = background;
                            continue;
                        }
                        // At 4 bits the high half is the left pixel: a byte 0xA3 gives index 10,
                        // then 3.
                        const size_t i = bits == 8 ? source[x] : (source[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
                        // An index past a short cursor table gives black instead of reading beyond
                        // the table.
                        row[x] = i < params.ColorMap.size() ? params.ColorMap[i] : TRGB{};
                    }
                    break;
                }
                case 24:
                    // Unlike the palette depths, transparent pixels keep their stored colour here;
                    // only the mask marks them.
                    std::memcpy(target, source, static_cast<size_t>(width) * 3);
                    if (alpha && andRow)
                        for (int32_t x = 0; x < width; ++x)
                            if (ColorBit(andRow, x)) alpha[x] = 0;
                    break;
                case 32: {
                    auto* row = reinterpret_cast<TRGB*>(target);
                    for (int32_t x = 0; x < width; ++x) {
                        const uint8_t* p = source + 4 * x;
                        row[x] = TRGB{p[0], p[1], p[2]};
                        if (alpha) alpha[x] = p[3];
                        // Remembers whether the fourth byte was ever used. If it is 0 throughout,
                        // the picture would be wholly invisible, and the AND mask is tried below.
                        anyAlpha = anyAlpha || p[3] != 0;
                    }
                    break;
                }
                default: break;
            }
            // A single row would divide by zero; otherwise the last row reports exactly 100.
            if (height > 1) progress.Report(static_cast<int>(int64_t{n} * 100 / (height - 1)));
        }
        bitmap.UnmapAllRows();
        // Icons of 32 bits with no alpha at all take their transparency
        // from the AND mask.
        if (bits == 32 && !anyAlpha && !ignoreAlpha && stream.GetSize() - maskStart >= maskRow * height) {
            // Nothing but AND rows is read now, so one seek serves them all. Both values are
            // written, because the first pass left the alpha at 0 everywhere.
            stream.SetPosition(maskStart);
            for (int32_t n = 0; n < height; ++n) {
                ReadPadded(stream, andBytes.data(), maskRow);
                uint8_t* alpha = mask->GetScanline(height - 1 - n);
                for (int32_t x = 0; x < width; ++x) alpha[x] = ColorBit(andBytes.data(), x) ? 0 : 255;
            }
        }
    }
    // With alpha ignored the mask may be null, so it must not be touched below.
    if (ignoreAlpha) return;
    mask->SyncFull();
    // An opaque icon gives no mask, while a cursor keeps its mask even then.
    if (!cursor && mask->Full()) mask.reset();
}

}  // namespace

// Passing false for cursor admits BMP and PNG data, skips entries without data and lets the
// directory supply a missing depth.
void IEReadICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool ignoreAlpha, std::string* failure) {
    ReadIconImage(stream, bitmap, params, previewOnly, progress, mask, ignoreAlpha, false, failure);
}

// Passing true for cursor reads the directory's planes and bits as the hot spot, and takes the
// index and background from the cursor's own parameters.
void IEReadCURStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool ignoreAlpha, std::string* failure) {
    ReadIconImage(stream, bitmap, params, previewOnly, progress, mask, ignoreAlpha, true, failure);
}

// Goes by the same list as the icon reader, so the indices from 0 to the result less 1 are those
// IcoImageIndex can select. A stream with fewer than 6 bytes left counts as 0.
int32_t IEGetICOImageCountStream(TStream& stream) {
    const int64_t position = stream.GetPosition();
    uint8_t header[6];
    int32_t count = 0;
    if (stream.Read(header, 6) == 6) {
        const int32_t held = HeldEntries(IEGetLE16(header + 4), stream.GetSize() - position - 6);
        count = static_cast<int32_t>(ImageEntries(ReadBlock(stream, int64_t{held} * 16), false).size());
    }
    stream.SetPosition(position);
    return count;
}
