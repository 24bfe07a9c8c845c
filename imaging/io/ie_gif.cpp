#include "imaging/io/ie_gif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_color_reduce.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/io/ie_gif_lzw.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_writer_form.h"
#include "pictures/dithering.h"
#include "pictures/gif_image.h"
#include "platform/gif_codes.h"
#include "platform/work_budget.h"

namespace {

// False at the end of the stream, which is never read past.
bool ReadByte(TStream& stream, int& value) {
    uint8_t byte = 0;
    if (stream.Remaining() < 1 || stream.Read(&byte, 1) != 1) return false;
    value = byte;
    return true;
}

uint16_t Word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

void SkipBytes(TStream& stream, int64_t count) {
    count = std::min(count, std::max<int64_t>(stream.Remaining(), 0));
    if (count > 0) stream.Seek(count, TSeekOrigin::Current);
}

// Data sub-blocks up to a zero length or the end of the stream; the bytes
// they hold (as far as the stream does).
int64_t SkipSubBlocks(TStream& stream) {
    int64_t bytes = 0;
    int length = 0;
    while (ReadByte(stream, length) && length != 0) {
        bytes += std::min<int64_t>(length, std::max<int64_t>(stream.Remaining(), 0));
        SkipBytes(stream, length);
    }
    return bytes;
}

// count entries R, G, B as TRGB; what the stream lacks stays black.
std::vector<TRGB> ReadColorTable(TStream& stream, int count) {
    std::vector<uint8_t> raw(static_cast<size_t>(count) * 3);
    const int64_t got = stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
    std::fill(raw.begin() + std::max<int64_t>(got, 0), raw.end(), uint8_t{0});
    std::vector<TRGB> table(static_cast<size_t>(count));
    for (size_t i = 0; i < table.size(); ++i) table[i] = TRGB{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
    return table;
}

struct TImagePlace {
    int32_t left, top, width, height;
    bool Covers(const TImagePlace& other) const {
        return left <= other.left && top <= other.top && left + width >= other.left + other.width &&
               top + height >= other.top + other.height;
    }
    bool Overlaps(const TImagePlace& other) const {
        return left < other.left + other.width && other.left < left + width && top < other.top + other.height &&
               other.top < top + height;
    }
};

// The image each frame starts with. A graphic control extension comes
// before the image it belongs to, and its delay runs once that image is
// drawn: a frame ends with each image that has one. Images without one are
// drawn at once and show together with the images after them, up to the
// next that has one (or the last image), as long as no image draws over
// another of them: tiles make one picture. An image without one that
// draws over an image of its frame starts a frame of its own instead, so
// that no picture is drawn over before it shows: files without any graphic
// control extension animate that way, opaque changes after a first full
// picture too. The image with one that ends a frame joins the images
// without one before it when it draws over none of them, hides them all
// (they never show), or shows only until the next frame (disposal 3,
// restore the previous picture: they are the picture it is drawn on);
// otherwise they are a frame of their own, as optimisers leave the first
// full picture of an animation and the transparent changes after it.
struct TFrameStarts {
    std::vector<int32_t> starts;
    // Where every image lies.
    std::vector<TImagePlace> places;
    // The most pixels each image's data can stand for.
    std::vector<int64_t> mostPixels;
    // Where the blocks before each image begin (just after the image before
    // it): an image is read from there, not by going over all before it.
    std::vector<int64_t> blocksAt;
    // Where each image's codes begin (its minimum code size).
    std::vector<int64_t> codesAt;
    // Whether each image's table is black and white alone, which the reader
    // makes a picture of a bit a pixel.
    std::vector<bool> twoTone;
};

// Whether a colour table of bits (1 to 8) at the stream's position is
// black and white alone; the stream is moved past the table.
bool ReadTwoToneTable(TStream& stream, int bits) {
    if (bits != 1) {
        SkipBytes(stream, int64_t{3} << bits);
        return false;
    }
    uint8_t table[6] = {1};
    const bool whole = stream.Read(table, 6) == 6;
    return whole && table[0] == 0 && table[1] == 0 && table[2] == 0 && table[3] == 255 && table[4] == 255 &&
           table[5] == 255;
}

TFrameStarts FrameStarts(TStream& stream) {
    TFrameStarts frames;
    uint8_t header[13];
    if (stream.Read(header, 13) != 13 || std::memcmp(header, "GIF", 3) != 0) return frames;
    const bool globalTwoTone = (header[10] & 0x80) && ReadTwoToneTable(stream, (header[10] & 7) + 1);
    bool control = false;
    int disposal = 0;
    int32_t image = 0;
    // The images of the frame being gathered, none when the last one ended it.
    std::vector<TImagePlace> open;
    int64_t blocksStart = stream.GetPosition();
    for (;;) {
        int block = 0;
        if (!ReadByte(stream, block) || block == 0x3B) break;
        if (block == 0x21) {
            int label = 0;
            if (!ReadByte(stream, label)) break;
            if (label == 0xF9) {
                control = true;
                uint8_t fields[2] = {};
                const int64_t at = stream.GetPosition();
                if (stream.Read(fields, 2) == 2 && fields[0] >= 1) disposal = (fields[1] >> 2) & 7;
                stream.SetPosition(at);
            }
            SkipSubBlocks(stream);
        } else if (block == 0x2C) {
            uint8_t descriptor[9];
            if (stream.Read(descriptor, 9) != 9) break;
            const bool twoTone =
                (descriptor[8] & 0x80) ? ReadTwoToneTable(stream, (descriptor[8] & 7) + 1) : globalTwoTone;
            const int64_t codesAt = stream.GetPosition();
            int minimum = 0;
            ReadByte(stream, minimum);
            const int64_t data = SkipSubBlocks(stream);
            auto word = [&descriptor](int at) { return int32_t{descriptor[at]} | int32_t{descriptor[at + 1]} << 8; };
            const TImagePlace place{word(0), word(2), word(4), word(6)};
            const bool drawsOver = std::any_of(open.begin(), open.end(),
                                               [&place](const TImagePlace& drawn) { return place.Overlaps(drawn); });
            const bool hidesAll = std::all_of(open.begin(), open.end(),
                                              [&place](const TImagePlace& drawn) { return place.Covers(drawn); });
            const bool startsFrame = drawsOver && (!control || (disposal != 3 && !hidesAll));
            if (open.empty() || startsFrame) {
                frames.starts.push_back(image);
                open.clear();
            }
            open.push_back(place);
            if (control) open.clear();
            control = false;
            disposal = 0;
            ++image;
            frames.places.push_back(place);
            frames.mostPixels.push_back(GifMostPixelsOf(data, std::clamp(minimum, 0, 11)));
            frames.blocksAt.push_back(blocksStart);
            frames.codesAt.push_back(codesAt);
            frames.twoTone.push_back(twoTone);
            blocksStart = stream.GetPosition();
        }
    }
    return frames;
}

struct TFrameDescriptor {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    uint8_t packed = 0;
};

// The selected frame: parameters, then (unless paramsOnly) pixels and mask.
void ReadSelectedFrame(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                       bool paramsOnly, std::unique_ptr<TIEMask>& mask, bool noMask, const TFrameDescriptor& frame,
                       const std::vector<TRGB>& localTable, const std::vector<TRGB>& globalTable, int globalBits,
                       const uint8_t control[4]) {
    progress.Report(30);
    if (progress.Aborting()) return;
    // The frame's table padded to 256 entries so that no index reads past it.
    std::vector<TRGB> table;
    int bits;
    if (frame.packed & 0x80) {
        table = localTable;
        bits = (frame.packed & 7) + 1;
    } else if (!globalTable.empty()) {
        table = globalTable;
        bits = globalBits;
    } else {
        // Neither table: a gray ramp.
        bits = 8;
        for (int i = 0; i < 256; ++i) table.push_back(TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
    }
    std::vector<TRGB> lookup = table;
    lookup.resize(256);
    const int transparentIndex = control[3];
    params.GifTranspColor = lookup[static_cast<size_t>(transparentIndex)];
    params.GifXPos = frame.left;
    params.GifYPos = frame.top;
    params.Width = frame.width;
    params.Height = frame.height;
    params.GifDelayTime = Word(control + 1);
    params.GifFlagTranspColor = (control[0] & 1) != 0;
    params.GifInterlaced = (frame.packed & 0x40) != 0;
    params.GifAction = static_cast<uint8_t>((control[0] >> 2) & 7);

    const int32_t width = frame.width, height = frame.height;
    std::vector<uint8_t> indices;
    const bool decode = !paramsOnly && width > 0 && height > 0;
    if (!decode) {
        int minimum = 0;
        ReadByte(stream, minimum);
        SkipSubBlocks(stream);
    } else {
        // A frame far larger than its data could ever fill is damage, not a
        // picture: refuse it before allocating.
        // Only the frame's own data count, not the frames after it.
        const int64_t pixels = int64_t{width} * height;
        const int64_t at = stream.GetPosition();
        int minimum = 0;
        ReadByte(stream, minimum);
        const int64_t data = SkipSubBlocks(stream);
        stream.SetPosition(at);
        if (pixels > GifMostPixelsOf(data, std::clamp(minimum, 2, 11))) {
            progress.Abort();
            return;
        }
        indices.assign(static_cast<size_t>(pixels), 0);
        const int64_t before = stream.GetPosition();
        TIEGIFLZWDecompressor decoder = params.GifLZWDecompress ? params.GifLZWDecompress : GIFLZWDecompressorHook;
        if (decoder) decoder(stream, height, width, params.GifInterlaced, indices.data());
        if (!decoder || stream.GetPosition() == before) {
            progress.Abort();
            return;
        }
        progress.Report(70);
        if (progress.Aborting()) return;
    }
    table.resize(static_cast<size_t>(1) << bits);
    params.ColorMap = table;
    params.BitsPerSample = bits;
    if (!decode) return;

    const bool twoTone = bits == 1 && table[0] == TRGB{0, 0, 0} && table[1] == TRGB{255, 255, 255};
    const TIEPixelFormat format = twoTone ? ie1g : (params.NativePixelFormat ? ie8p : ie24RGB);
    if (!bitmap.Allocate(width, height, format))
        throw EInvalidGraphic(bitmap.AllocationError().empty() ? "Not enough memory" : bitmap.AllocationError());
    if (format == ie8p)
        for (int i = 0; i < 256; ++i) bitmap.SetPaletteColor(i, lookup[static_cast<size_t>(i)]);
    const bool withMask = !noMask;
    if (withMask) {
        if (!mask) mask = std::make_unique<TIEMask>();
        mask->AllocateBits(width, height, 8);
        mask->Fill(255);
    }
    bool anyTransparent = false;
    const bool transparent = params.GifFlagTranspColor;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint8_t* row = bitmap.GetScanline(y);
        switch (format) {
            case ie8p: std::memcpy(row, source, static_cast<size_t>(width)); break;
            case ie1g:
                std::memset(row, 0, static_cast<size_t>((width + 7) / 8));
                for (int32_t x = 0; x < width; ++x)
                    if (source[x] & 1) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
                break;
            default:
                for (int32_t x = 0; x < width; ++x, row += 3) {
                    const TRGB& colour = lookup[source[x]];
                    row[0] = colour.b;
                    row[1] = colour.g;
                    row[2] = colour.r;
                }
                break;
        }
        if (transparent && withMask) {
            uint8_t* maskRow = mask->GetScanline(y);
            for (int32_t x = 0; x < width; ++x)
                if (source[x] == transparentIndex) {
                    maskRow[x] = 0;
                    anyTransparent = true;
                }
        }
    }
    bitmap.UnmapAllRows();
    if (withMask) {
        mask->SetFull(!anyTransparent);
        if (!anyTransparent) mask.reset();
    }
}

}  // namespace

namespace {

// Where a read of one image starts when the images before it are known
// (FrameStarts): the blocks before it, which it reads as image number
// image; the read ends with it, leaving the count and the comments alone.
struct TImageResume {
    int64_t blocksAt;
    int32_t image;
};

void ReadGIFImage(TStream& stream, TIEBitmap& bitmap, int32_t& frameCount, TIOParamsVals& params,
                  TIEProgressRec& progress, bool paramsOnly, std::unique_ptr<TIEMask>& mask, bool noMask,
                  const TImageResume* resume) {
    frameCount = 0;
    progress.Report(0);
    if (progress.Aborting()) return;
    uint8_t header[13];
    if (stream.Read(header, 13) != 13 || std::memcmp(header, "GIF", 3) != 0) {
        progress.Abort();
        return;
    }
    params.GifVersion.assign(reinterpret_cast<const char*>(header), 6);
    params.GifWinWidth = Word(header + 6);
    params.GifWinHeight = Word(header + 8);
    params.GifRatio = header[12];
    params.SetDpiX(IELibraryDefaultDPI[0]);
    params.SetDpiY(IELibraryDefaultDPI[1]);
    params.SamplesPerPixel = 1;
    std::vector<TRGB> globalTable;
    const int globalBits = (header[10] & 7) + 1;
    if (header[10] & 0x80) {
        globalTable = ReadColorTable(stream, 1 << globalBits);
        params.GifBackground = globalTable[std::min<size_t>(header[11], globalTable.size() - 1)];
        if (header[11] >= globalTable.size()) params.GifBackground = TRGB{};
    }
    if (stream.Remaining() <= 0) progress.Abort();

    uint8_t control[4] = {0, 0, 0, 0};
    int32_t counter = 0;
    if (resume) {
        stream.SetPosition(resume->blocksAt);
        counter = resume->image;
    }
    while (!progress.Aborting() && !(resume && counter > params.GifImageIndex)) {
        int block = 0;
        if (!ReadByte(stream, block) || block == 0x3B) break;
        if (block == 0x21) {
            int label = 0;
            if (!ReadByte(stream, label)) break;
            if (label == 0xF9 && counter == params.GifImageIndex) {
                // The graphic control of the selected frame: its four data
                // bytes, then whatever else the block holds.
                int length = 0;
                if (ReadByte(stream, length) && length > 0) {
                    uint8_t data[255] = {};
                    const int64_t got = stream.Read(data, length);
                    if (got > 0) std::memcpy(control, data, static_cast<size_t>(std::min<int64_t>(got, 4)));
                    SkipSubBlocks(stream);
                }
            } else if (label == 0xFE && !resume) {
                int length = 0;
                while (ReadByte(stream, length) && length != 0) {
                    char text[256] = {};
                    const int64_t got = stream.Read(text, length);
                    if (got <= 0) break;
                    const size_t size = strnlen(text, static_cast<size_t>(got));
                    if (size > 0) params.GifComments.emplace_back(text, size);
                }
            } else {
                SkipSubBlocks(stream);
            }
        } else if (block == 0x2C) {
            uint8_t descriptor[9];
            if (stream.Read(descriptor, 9) != 9) {
                if (counter == params.GifImageIndex) progress.Abort();
                break;
            }
            TFrameDescriptor frame{Word(descriptor), Word(descriptor + 2), Word(descriptor + 4), Word(descriptor + 6),
                                   descriptor[8]};
            std::vector<TRGB> localTable;
            if (frame.packed & 0x80) localTable = ReadColorTable(stream, 2 << (frame.packed & 7));
            if (counter != params.GifImageIndex) {
                int minimum = 0;
                ReadByte(stream, minimum);
                SkipSubBlocks(stream);
            } else {
                ReadSelectedFrame(stream, bitmap, params, progress, paramsOnly, mask, noMask, frame, localTable,
                                  globalTable, globalBits, control);
            }
            ++counter;
        }
        // Any other byte is a stray one between blocks.
    }
    frameCount = counter;
    if (!resume) params.SetImageCount(counter);
    if (!progress.Aborting()) progress.Report(100);
}

}  // namespace

void IEReadGIFStream(TStream& stream, TIEBitmap& bitmap, int32_t& frameCount, TIOParamsVals& params,
                     TIEProgressRec& progress, bool paramsOnly, std::unique_ptr<TIEMask>& mask, bool noMask) {
    ReadGIFImage(stream, bitmap, frameCount, params, progress, paramsOnly, mask, noMask, nullptr);
}

namespace {

class TCheckedWriter {
public:
    TCheckedWriter(TStream& stream, TIEProgressRec& progress) : stream_(stream), progress_(progress) {}
    void Bytes(const void* data, int64_t count) {
        if (!progress_.Aborting()) IEStreamWriteChecked(stream_, data, count, progress_);
    }
    void Byte(int value) {
        const auto byte = static_cast<uint8_t>(value);
        Bytes(&byte, 1);
    }
    void Word(int value) {
        const uint8_t bytes[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
        Bytes(bytes, 2);
    }

private:
    TStream& stream_;
    TIEProgressRec& progress_;
};

// GIF has no partial transparency: a pixel less than half opaque becomes
// the transparent entry, any other keeps its colour.
bool Hidden(uint8_t alpha) { return alpha < 128; }

// Whether an indexed picture's pixels use an entry at or past count.
bool UsesEntriesFrom(TIEBitmap& bitmap, int count) {
    bool uses = false;
    for (int32_t y = 0; y < bitmap.GetHeight() && !uses; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        uses = std::any_of(row, row + bitmap.GetWidth(), [count](uint8_t index) { return index >= count; });
    }
    bitmap.UnmapAllRows();
    return uses;
}

bool HasHiddenPixels(TIEBitmap& alpha) {
    for (int32_t y = 0; y < alpha.GetHeight(); ++y) {
        const uint8_t* row = alpha.GetScanline(y);
        if (std::any_of(row, row + alpha.GetWidth(), Hidden)) return true;
    }
    return false;
}

// A picture as the colour indices of a GIF frame: its table of 2^bits
// entries (the last one reserved for transparent pixels when the picture
// has alpha above one bit) and one index per pixel, row by row.
class TGIFIndexedFrame {
public:
    // False (and the abort flag) for a picture a GIF cannot hold.
    bool Index(TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);

    int32_t Width = 0, Height = 0;
    int Bits = 8;
    // Usable entries: 2^bits, one less with the reserved entry.
    int Colours = 0;
    bool Reserved = false;
    std::vector<TRGB> Palette = std::vector<TRGB>(256);
    std::vector<uint8_t> Indices;

    int Nearest(TRGB colour) const { return IENearestPaletteIndex(const_cast<TRGB*>(Palette.data()), Colours, colour); }
    // The background's entry for the logical screen.
    int BackgroundIndex(const TIOParamsVals& params) const {
        return trueColour_ ? IndexOf(params.GifBackground) : Nearest(params.GifBackground);
    }
    int TransparentIndex(const TIOParamsVals& params) const {
        if (Reserved) return Colours;
        if (Bits == 1) return Nearest(params.GifTranspColor);
        return trueColour_ ? IndexOf(params.GifTranspColor) : Nearest(params.GifTranspColor);
    }

private:
    int IndexOf(TRGB colour) const {
        if (!greyLevels_.empty()) return greyLevels_[colour.r];
        int32_t index = quantizer_ ? quantizer_->ColorIndex(colour) : -1;
        // The quantizer's choice stands; colours it does not know take the
        // nearest entry.
        if (index < 0 || index >= Colours) index = Nearest(colour);
        return index;
    }

    bool trueColour_ = false;
    // The picture the quantizer was made of, which it refers to.
    std::unique_ptr<TIEBitmap> shown_;
    std::unique_ptr<TIEQuantizer> quantizer_;
    // The entry of each grey level, when the table holds the picture's
    // grey levels as they are.
    std::vector<int> greyLevels_;
};

bool TGIFIndexedFrame::Index(TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    Width = bitmap.GetWidth(), Height = bitmap.GetHeight();
    // The sides are 16-bit fields.
    if (Width <= 0 || Height <= 0 || Width > 65535 || Height > 65535) {
        progress.Abort();
        throw EInvalidGraphic("A GIF picture holds from 1 x 1 to 65535 x 65535 pixels; the picture is " +
                              std::to_string(Width) + " x " + std::to_string(Height) + " pixels");
    }
    const int32_t width = Width, height = Height;
    Bits = std::clamp<int32_t>(IEWriterBitsPerSample(params), 1, 8);
    // Transparent pixels need an entry of their own: one bit holds no more
    // than a colour beside it, so a picture with transparency takes two.
    // Only hidden pixels take that entry: an alpha channel that hides none
    // (opaque, or no pixel below the middle) is no part of the frame.
    TIEBitmap* alpha = bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    if (alpha && !HasHiddenPixels(*alpha)) alpha = nullptr;
    if (Bits == 1 && alpha) Bits = 2;
    int bits = Bits;
    // The source: ie1g at one bit, else ie8p or ie24RGB.
    TIEBitmap* source = &bitmap;
    std::unique_ptr<TIEBitmap> converted;
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    // A picture of one or two colours keeps them as its two entries.
    TRGB bilevel[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (bits == 1) {
        if (format != ie1g) {
            converted = IEBitmapToBWIfTwoColors(bitmap, bilevel[0], bilevel[1], true);
            if (!converted) {
                bilevel[0] = TRGB{0, 0, 0}, bilevel[1] = TRGB{255, 255, 255};
                converted = IEWriterBilevel(bitmap);
            }
            source = converted.get();
        }
    } else if ((format != ie8p && format != ie24RGB) || (format == ie8p && !alpha && UsesEntriesFrom(bitmap, 1 << bits))) {
        // An indexed picture whose pixels use more entries than the table
        // holds is quantized as colours: its first entries are no palette
        // of fewer (a 16-colour picture of 2 bits kept 4 of them).
        converted = std::make_unique<TIEBitmap>();
        converted->Assign(bitmap);
        converted->ConvertToPixelFormat(ie24RGB);
        source = converted.get();
    }

    // An indexed picture with alpha keeps every entry its shown pixels use
    // beside the reserved one: the table takes a bit more where they fill
    // it (as far as 8 bits go).
    std::array<bool, 256> shownEntries{};
    const bool indexedAlpha = bits > 1 && alpha && source->GetPixelFormat() == ie8p;
    if (indexedAlpha) {
        int shownCount = 0;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = source->GetScanline(y);
            const uint8_t* a = alpha->GetScanline(y);
            for (int32_t x = 0; x < width; ++x)
                if (!Hidden(a[x]) && !shownEntries[row[x]]) shownEntries[row[x]] = true, ++shownCount;
        }
        source->UnmapAllRows();
        alpha->UnmapAllRows();
        while ((1 << Bits) - 1 < shownCount && Bits < 8) ++Bits;
        bits = Bits;
    }
    Colours = 1 << bits;
    Reserved = bits > 1 && alpha;
    if (Reserved) --Colours;
    // A picture with alpha says itself which pixels are transparent: none
    // where it hides none, whatever an earlier save of it left set.
    if (bitmap.GetHasAlphaChannel()) params.GifFlagTranspColor = Reserved;
    const int colours = Colours;
    std::vector<TRGB>& palette = Palette;
    std::vector<uint8_t>& indices = Indices;
    indices.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    auto nearest = [this](TRGB colour) { return Nearest(colour); };
    if (source->GetPixelFormat() == ie1g) {
        palette[0] = bilevel[0];
        palette[1] = bilevel[1];
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = source->GetScanline(y);
            uint8_t* out = indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int32_t x = 0; x < width; ++x) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    } else {
        if (!Reserved) alpha = nullptr;
        // The table is made of the pixels that show: those the transparent
        // entry takes have no say in it.
        shown_ = alpha && source->GetPixelFormat() == ie24RGB ? IEShownColours(*source, *alpha, 128) : nullptr;
        TIEBitmap& picture = shown_ ? *shown_ : *source;
        quantizer_ = std::make_unique<TIEQuantizer>(picture, palette.data(), colours, DefaultQuantizerMethod,
                                                    DefaultQuantizerQuality);
        // The quantizer's ramp of fewer than 256 greys (one entry kept for
        // transparency) falls between a grey picture's levels: levels that
        // fit the table are its entries as they are.
        if (quantizer_->IsGray() && colours < 256 && picture.GetPixelFormat() == ie24RGB) {
            std::vector<int> levels(256, -1);
            int used = 0;
            for (int32_t y = 0; y < height && used <= colours; ++y) {
                const uint8_t* row = picture.GetScanline(y);
                for (int32_t x = 0; x < width && used <= colours; ++x)
                    if (levels[row[3 * x]] < 0) levels[row[3 * x]] = used++;
            }
            picture.UnmapAllRows();
            if (used <= colours) {
                std::fill(palette.begin(), palette.begin() + colours, TRGB{0, 0, 0});
                for (int level = 0; level < 256; ++level)
                    if (levels[size_t(level)] >= 0) {
                        const auto v = static_cast<uint8_t>(level);
                        palette[size_t(levels[size_t(level)])] = TRGB{v, v, v};
                    }
                // Levels the picture lacks (a background asked for) take
                // the nearest entry.
                for (int level = 0; level < 256; ++level)
                    if (levels[size_t(level)] < 0) {
                        const auto v = static_cast<uint8_t>(level);
                        levels[size_t(level)] = Nearest(TRGB{v, v, v});
                    }
                greyLevels_ = std::move(levels);
            }
        }
        const bool paletted = source->GetPixelFormat() == ie8p;
        std::vector<int32_t> remap;
        if (paletted) {
            remap.assign(256, -1);
            for (int i = 0; i < colours; ++i) remap[static_cast<size_t>(i)] = i;
            // Entries past the table that shown pixels use take the places
            // of entries none of them uses (the picture's own transparent
            // entry among them), not the nearest colour.
            if (indexedAlpha)
                for (int i = colours, free = 0; i < 256; ++i) {
                    if (!shownEntries[static_cast<size_t>(i)]) continue;
                    while (free < colours && shownEntries[static_cast<size_t>(free)]) ++free;
                    if (free == colours) break;
                    palette[static_cast<size_t>(free)] = source->GetPaletteColor(i);
                    remap[static_cast<size_t>(i)] = free++;
                }
            for (int i = colours; i < 256; ++i)
                if (remap[static_cast<size_t>(i)] < 0) remap[static_cast<size_t>(i)] = nearest(source->GetPaletteColor(i));
        }
        // The dither method of palette reductions (0) spreads each pixel's
        // error onto its neighbours, as it does for two colours; the colour
        // a pixel and its error make is looked up among the table's.
        std::unique_ptr<TFastColorLookup> lookup;
        std::unique_ptr<TDitherEngine> ditherer;
        if (!paletted && bitmap.BilevelMethod == 0) {
            TGIFPalette table;
            for (int i = 0; i < colours; ++i) table.push_back({palette[size_t(i)].r, palette[size_t(i)].g, palette[size_t(i)].b});
            lookup = std::make_unique<TFastColorLookup>(table);
            ditherer = std::make_unique<TFloydSteinbergDitherer>(width, *lookup);
        }
        std::vector<uint8_t> alphaRow;
        for (int32_t y = 0; y < height; ++y) {
            if (alpha) {
                const uint8_t* a = alpha->GetScanline(y);
                alphaRow.assign(a, a + width);
            }
            const uint8_t* row = source->GetScanline(y);
            uint8_t* out = indices.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
            if (ditherer) {
                for (int32_t x = ditherer->Column(); x >= 0 && x < width; x = ditherer->Column()) {
                    if (alpha && Hidden(alphaRow[static_cast<size_t>(x)])) {
                        out[x] = static_cast<uint8_t>(colours);
                        ditherer->Skip();
                        continue;
                    }
                    TGIFColor chosen;
                    // Rows hold blue, green, red.
                    out[x] = static_cast<uint8_t>(ditherer->Dither(row[3 * x + 2], row[3 * x + 1], row[3 * x], chosen));
                }
                ditherer->NextLine();
                continue;
            }
            for (int32_t x = 0; x < width; ++x) {
                if (alpha && Hidden(alphaRow[static_cast<size_t>(x)])) {
                    out[x] = static_cast<uint8_t>(colours);
                    continue;
                }
                if (paletted) {
                    out[x] = static_cast<uint8_t>(remap[row[x]]);
                } else {
                    const TRGB colour{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
                    out[x] = static_cast<uint8_t>(IndexOf(colour));
                }
            }
        }
        source->UnmapAllRows();
        if (alpha) alpha->UnmapAllRows();
    }
    trueColour_ = source->GetPixelFormat() == ie24RGB;
    return true;
}

}  // namespace

void IEWriteGIFStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    progress.Report(0);
    if (progress.Aborting()) return;
    TGIFIndexedFrame frame;
    if (!frame.Index(bitmap, params, progress)) return;
    const int32_t width = frame.Width, height = frame.Height;
    const int bits = frame.Bits;
    progress.Report(30);
    if (progress.Aborting()) return;

    TCheckedWriter out(stream, progress);
    // Signature and version: the first six characters of GifVersion.
    std::string signature = params.GifVersion.substr(0, 6);
    if (signature.size() < 6) signature += std::string("GIF89a").substr(signature.size());
    out.Bytes(signature.data(), 6);
    out.Word(width);
    out.Word(height);
    out.Byte(0x80 + (bits - 1) * 16 + (bits - 1));
    out.Byte(frame.BackgroundIndex(params));
    out.Byte(0);
    std::vector<uint8_t> table(static_cast<size_t>(3) << bits);
    for (int i = 0; i < frame.Colours; ++i) {
        table[3 * static_cast<size_t>(i)] = frame.Palette[static_cast<size_t>(i)].r;
        table[3 * static_cast<size_t>(i) + 1] = frame.Palette[static_cast<size_t>(i)].g;
        table[3 * static_cast<size_t>(i) + 2] = frame.Palette[static_cast<size_t>(i)].b;
    }
    out.Bytes(table.data(), static_cast<int64_t>(table.size()));

    const int transparentIndex = frame.TransparentIndex(params);
    const uint8_t control[8] = {0x21, 0xF9, 4,
                                static_cast<uint8_t>(((params.GifAction & 7) << 2) | (params.GifFlagTranspColor ? 1 : 0)),
                                static_cast<uint8_t>(params.GifDelayTime), static_cast<uint8_t>(params.GifDelayTime >> 8),
                                static_cast<uint8_t>(transparentIndex), 0};
    out.Bytes(control, 8);
    out.Byte(0x2C);
    out.Word(params.GifXPos);
    out.Word(params.GifYPos);
    out.Word(width);
    out.Word(height);
    out.Byte(params.GifInterlaced ? 0x40 : 0);
    progress.Report(70);
    if (progress.Aborting()) return;

    TIEGIFLZWCompressor encoder = params.GifLZWCompress ? params.GifLZWCompress : GIFLZWCompressorHook;
    if (!encoder) {
        progress.Abort();
        return;
    }
    encoder(stream, height, width, params.GifInterlaced, frame.Indices.data(), bits);

    out.Byte(0x21);
    out.Byte(0xFE);
    for (const std::string& line : params.GifComments) {
        const size_t length = std::min<size_t>(line.size(), 255);
        if (length == 0) continue;
        out.Byte(static_cast<int>(length));
        out.Bytes(line.data(), static_cast<int64_t>(length));
    }
    out.Byte(0);
    out.Byte(0x3B);
    if (!progress.Aborting()) progress.Report(100);
}

void IEWriteGIFFile(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    // Encoded whole before the file is touched: a failed write leaves the
    // old file as it was.
    TMemoryStream encoded;
    IEWriteGIFStream(encoded, bitmap, params, progress);
    if (progress.Aborting()) return;
    WriteFileBytes(fileName, encoded.Memory(), encoded.Bytes().size());
}

void IEWriteGIFFramesStream(TStream& stream, const std::vector<TIEGIFFrame>& frames, int32_t loopCount,
                            TIEProgressRec& progress) {
    progress.Report(0);
    if (progress.Aborting()) return;
    if (frames.empty()) {
        progress.Abort();
        return;
    }
    TGIFImage gif;
    const TIOParamsVals& first = *frames.front().Params;
    gif.Header().ScreenWidth = static_cast<uint16_t>(std::clamp<int32_t>(first.GifWinWidth, 0, 65535));
    gif.Header().ScreenHeight = static_cast<uint16_t>(std::clamp<int32_t>(first.GifWinHeight, 0, 65535));
    for (size_t i = 0; i < frames.size(); ++i) {
        TIOParamsVals& params = *frames[i].Params;
        TGIFIndexedFrame indexed;
        if (!indexed.Index(*frames[i].Bitmap, params, progress)) return;
        std::vector<TGIFColor> table;
        for (int c = 0; c < indexed.Colours + (indexed.Reserved ? 1 : 0); ++c) {
            const TRGB entry = indexed.Palette[static_cast<size_t>(c)];
            table.push_back(TGIFColor{entry.r, entry.g, entry.b});
        }
        auto frame = std::make_unique<TGIFSubImage>(&gif);
        // The first frame's table is the file's global one, which also
        // names the background; the others bring their own.
        if (i == 0) {
            gif.GlobalColorMap().Import(table);
            gif.Header().BackgroundColorIndex = static_cast<uint8_t>(indexed.BackgroundIndex(params));
        } else {
            frame->LocalTable().Import(table);
        }
        frame->SetLeft(std::clamp<int32_t>(params.GifXPos, 0, 65535));
        frame->SetTop(std::clamp<int32_t>(params.GifYPos, 0, 65535));
        frame->SetWidth(indexed.Width);
        frame->SetHeight(indexed.Height);
        frame->IndexData() = std::move(indexed.Indices);
        frame->SetInterlaced(params.GifInterlaced);
        if (i == 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(frame.get());
            loop->LoopCount = std::clamp<int32_t>(loopCount, 0, 65535);
            frame->AddExtension(std::move(loop));
            auto comment = std::make_unique<TGIFCommentExtension>(frame.get());
            for (const std::string& line : params.GifComments)
                if (!line.empty()) comment->Text.push_back(line.substr(0, 255));
            if (!comment->Text.empty()) frame->AddExtension(std::move(comment));
        }
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame.get());
        control->SetDisposalMethod(params.GifAction & 7);
        control->SetDelayTime(std::clamp<int32_t>(params.GifDelayTime, 0, 65535));
        if (params.GifFlagTranspColor) {
            control->SetTransparentFlag(true);
            control->SetTransparentIndex(indexed.TransparentIndex(params));
        }
        frame->AddExtension(std::move(control));
        gif.AddImage(std::move(frame));
        progress.Report(static_cast<int>((i + 1) * 70 / frames.size()));
        if (progress.Aborting()) return;
    }
    // Coded whole before anything reaches the stream.
    TMemoryStream encoded;
    try {
        gif.SaveToStream(encoded);
    } catch (const std::exception&) {
        progress.Abort();
        return;
    }
    IEStreamWriteChecked(stream, encoded.Memory(), encoded.GetSize(), progress);
    if (!progress.Aborting()) progress.Report(100);
}

int32_t IEGIFFrameCount(const std::string& fileName, int32_t dropIndex, bool rewrite) {
    TMemoryStream file;
    try {
        file.LoadFromFile(fileName);
    } catch (const std::exception&) {
        return 0;
    }
    uint8_t header[13];
    if (file.Read(header, 13) != 13 || std::memcmp(header, "GIF", 3) != 0) return 0;
    TMemoryStream copy;
    std::memcpy(header + 3, "89a", 3);
    copy.WriteBuffer(header, 13);
    bool complete = true;
    if (header[10] & 0x80) {
        const int64_t size = int64_t{3} << ((header[10] & 7) + 1);
        complete = copy.CopyFrom(file, std::min(size, file.Remaining())) == size;
    }
    // Sub-blocks to the zero length, copied when target is set; false when
    // one is cut short.
    auto blocks = [&file](TStream* target) {
        int length = 0;
        while (ReadByte(file, length)) {
            const auto byte = static_cast<uint8_t>(length);
            if (target) target->WriteBuffer(&byte, 1);
            if (length == 0) return true;
            if (file.Remaining() < length) return false;
            if (target) target->CopyFrom(file, length);
            else SkipBytes(file, length);
        }
        return true;
    };
    // Frames as the reader makes them; a graphic control extension goes
    // with the image after it.
    const int64_t blocksStart = file.GetPosition();
    file.SetPosition(0);
    const std::vector<int32_t> starts = FrameStarts(file).starts;
    file.SetPosition(blocksStart);
    auto frameOf = [&starts](int32_t image) {
        return static_cast<int32_t>(std::upper_bound(starts.begin(), starts.end(), image) - starts.begin()) - 1;
    };
    int32_t image = 0, copied = 0;
    while (complete) {
        int block = 0;
        if (!ReadByte(file, block) || block == 0x3B) break;
        if (block == 0x21) {
            int label = 0;
            if (!ReadByte(file, label)) break;
            const bool keep = !(label == 0xF9 && frameOf(image) == dropIndex);
            if (keep) {
                const uint8_t start[2] = {0x21, static_cast<uint8_t>(label)};
                copy.WriteBuffer(start, 2);
            }
            complete = blocks(keep ? &copy : nullptr);
        } else if (block == 0x2C) {
            uint8_t descriptor[9];
            if (file.Read(descriptor, 9) != 9) {
                complete = false;
                break;
            }
            const int64_t tableSize = (descriptor[8] & 0x80) ? int64_t{3} << ((descriptor[8] & 7) + 1) : 0;
            if (file.Remaining() < tableSize + 1) {
                complete = false;
                break;
            }
            const int32_t frame = frameOf(image);
            const bool first = std::binary_search(starts.begin(), starts.end(), image);
            ++image;
            const bool keep = frame != dropIndex;
            if (keep) {
                const uint8_t separator = 0x2C;
                copy.WriteBuffer(&separator, 1);
                copy.WriteBuffer(descriptor, 9);
                copy.CopyFrom(file, tableSize + 1);
                if (first) ++copied;
            } else {
                SkipBytes(file, tableSize + 1);
            }
            complete = blocks(keep ? &copy : nullptr);
        }
    }
    const uint8_t trailer = 0x3B;
    copy.WriteBuffer(&trailer, 1);
    if (rewrite && complete) WriteFileBytes(fileName, copy.Memory(), copy.Bytes().size());
    return copied;
}

// The largest logical screen frames are composed on (a lone frame that fills
// its screen is only limited by its data).
constexpr int64_t kMostScreenPixels = int64_t{1} << 26;

// An image holds no more of the screen than its data can fill, whatever
// size it claims: first by what its bytes could code at most; on a screen
// large enough for the rule, then by what they do code (a few bytes can
// stand for millions of pixels, and seldom do), as far as the rule needs.
bool ScreenFarBeyondImages(TStream& stream, int32_t screenWidth, int32_t screenHeight, const TFrameStarts& frames) {
    std::vector<int64_t> onScreen(frames.places.size());
    int64_t held = 0;
    for (size_t i = 0; i < frames.places.size(); ++i) {
        const TImagePlace& place = frames.places[i];
        onScreen[i] = GifPixelsOnScreen(place.left, place.top, place.width, place.height, screenWidth, screenHeight);
        held += std::min(onScreen[i], frames.mostPixels[i]);
    }
    if (GifScreenOfBackgroundOnly(screenWidth, screenHeight, held)) return true;
    // A screen the rule does not reach holds whatever its images code.
    if (!GifScreenOfBackgroundOnly(screenWidth, screenHeight, 0)) return false;
    const int64_t start = stream.GetPosition();
    held = 0;
    for (size_t i = 0; i < frames.places.size() && GifScreenOfBackgroundOnly(screenWidth, screenHeight, held); ++i) {
        if (onScreen[i] == 0) continue;
        stream.SetPosition(frames.codesAt[i]);
        held += IEGIFLZWPixelsCoded(stream, onScreen[i]);
    }
    stream.SetPosition(start);
    return GifScreenOfBackgroundOnly(screenWidth, screenHeight, held);
}

namespace {

// The part of the screen an image covers: columns x1 to x2 and rows y1 to
// y2, each end left out.
struct TScreenRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    size_t Width() const { return static_cast<size_t>(std::max(x2 - x1, 0)); }
    size_t Height() const { return static_cast<size_t>(std::max(y2 - y1, 0)); }
    // An image beside the screen covers none of it, neither columns nor
    // rows: its rows on the screen would be rows of nothing to save,
    // clear or put back.
    static TScreenRect OfImage(int32_t left, int32_t top, int32_t width, int32_t height, int32_t screenWidth,
                               int32_t screenHeight) {
        const TScreenRect rect{std::min(left, screenWidth), std::min(top, screenHeight),
                               std::min(left + width, screenWidth), std::min(top + height, screenHeight)};
        return rect.Width() == 0 || rect.Height() == 0 ? TScreenRect{} : rect;
    }
};

// What lay under an image before it was drawn: its disposal 3 puts it
// back, and a read of an earlier frame takes the image back with it.
struct TUnderImage {
    int32_t image = 0;
    TScreenRect rect;
    // Three bytes a pixel, then the alpha bytes, row by row.
    std::vector<uint8_t> bytes;
};

// A bitmap on fresh storage with every byte 0. The library's allocator
// hands out cleared memory (for a large picture, pages the system has just
// cleared), so a screen of megapixels that its frames touch in a few places
// is not written over once more to clear it: on a memory bus shared by
// other work, that pass cost more than the rest of the read.
bool AllocateCleared(TIEBitmap& bitmap, int32_t width, int32_t height, TIEPixelFormat format) {
    bitmap.FreeImage(true);
    if (!bitmap.Allocate(width, height, format)) return false;
    if (bitmap.GetLocation() != ieMemory || bitmap.AllocatorMode == 0) bitmap.Fill(0);
    return true;
}

int64_t OpaqueIn(const uint8_t* alpha, size_t count) {
    return std::count(alpha, alpha + count, uint8_t{255});
}

TUnderImage SaveUnder(TIEBitmap& canvas, int32_t image, const TScreenRect& rect) {
    TUnderImage under{image, rect, {}};
    const size_t width = rect.Width(), height = rect.Height();
    under.bytes.resize(4 * width * height);
    TIEBitmap& alpha = *canvas.GetAlphaChannel();
    uint8_t* pixels = under.bytes.data();
    uint8_t* alphas = pixels + 3 * width * height;
    for (int32_t y = rect.y1; y < rect.y2; ++y) {
        const size_t row = static_cast<size_t>(y - rect.y1);
        std::memcpy(pixels + 3 * width * row, canvas.GetScanline(y) + 3 * static_cast<size_t>(rect.x1), 3 * width);
        std::memcpy(alphas + width * row, alpha.GetScanline(y) + rect.x1, width);
    }
    return under;
}

// Puts what lay under the image back; opaque counts the canvas's opaque
// pixels.
void PutBackUnder(TIEBitmap& canvas, int64_t& opaque, const TUnderImage& under) {
    const TScreenRect& rect = under.rect;
    const size_t width = rect.Width(), height = rect.Height();
    TIEBitmap& alpha = *canvas.GetAlphaChannel();
    const uint8_t* pixels = under.bytes.data();
    const uint8_t* alphas = pixels + 3 * width * height;
    for (int32_t y = rect.y1; y < rect.y2; ++y) {
        const size_t row = static_cast<size_t>(y - rect.y1);
        uint8_t* alphaRow = alpha.GetScanline(y) + rect.x1;
        opaque += OpaqueIn(alphas + width * row, width) - OpaqueIn(alphaRow, width);
        std::memcpy(canvas.GetScanline(y) + 3 * static_cast<size_t>(rect.x1), pixels + 3 * width * row, 3 * width);
        std::memcpy(alphaRow, alphas + width * row, width);
    }
    canvas.UnmapAllRows();
    alpha.UnmapAllRows();
}

}  // namespace

// What a composition keeps between reads of one source.
struct TIEGIFComposition::TKept {
    int64_t start = 0;
    TFrameStarts frames;
    // The images of the file and its comments, from its first image's read.
    int32_t count = 0;
    std::vector<std::string> comments;
    // The screen as the images before image `next` leave it (their
    // disposals done), none while next is 0. Its alpha channel is 255
    // where an image covers the screen, else 0; opaque counts the 255s.
    int32_t next = 0;
    TIEBitmap canvas;
    int64_t opaque = 0;
    int32_t screenWidth = 0, screenHeight = 0;
    // What lay under the images before next, the last drawn at the back,
    // as far back as a screen's bytes of them reach: a read of a frame a
    // little before the kept screen takes the images after it back rather
    // than compose the screen from the start again.
    std::deque<TUnderImage> under;
    int64_t underBytes = 0;
};

TIEGIFComposition::TIEGIFComposition() = default;
TIEGIFComposition::~TIEGIFComposition() = default;

void TIEGIFComposition::Follow(const std::string& source) {
    if (source == source_) return;
    source_ = source;
    kept_.reset();
}

bool TIEGIFComposition::KeepsScreen() const { return kept_ && kept_->next > 0; }

void IEReadGIFComposedStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                             bool paramsOnly, TIEGIFComposition* composition) {
    const int64_t start = stream.GetPosition();
    const int32_t wanted = std::max<int32_t>(params.GifImageIndex, 0);
    // A read without a composition keeps its screen to itself.
    const bool keeping = composition != nullptr;
    TIEGIFComposition::TKept own;
    TIEGIFComposition::TKept* kept = &own;
    if (keeping) {
        if (!composition->kept_ || composition->kept_->start != start) {
            composition->kept_ = std::make_unique<TIEGIFComposition::TKept>();
            composition->kept_->start = start;
            composition->kept_->frames = FrameStarts(stream);
        }
        kept = composition->kept_.get();
    } else {
        own.frames = FrameStarts(stream);
    }
    const TFrameStarts& frames = kept->frames;
    const std::vector<int32_t>& starts = frames.starts;
    stream.SetPosition(start);
    int32_t count = 0;
    std::unique_ptr<TIEMask> mask;
    // The screen the frames are drawn on: the file's, cut to nothing of a
    // frame that reaches past it; only a screen of no size takes the first
    // frame's.
    auto screenOf = [&params](int32_t& width, int32_t& height) {
        width = params.GifWinWidth > 0 ? params.GifWinWidth : params.GifXPos + params.Width;
        height = params.GifWinHeight > 0 ? params.GifWinHeight : params.GifYPos + params.Height;
    };
    auto finish = [&params, &starts, wanted]() {
        params.GifImageIndex = wanted;
        params.SetImageCount(static_cast<int32_t>(starts.size()));
    };
    if (paramsOnly) {
        params.GifImageIndex = 0;
        IEReadGIFStream(stream, bitmap, count, params, progress, true, mask, true);
        // A file without an image holds no picture.
        if (!progress.Aborting() && starts.empty()) progress.Abort();
        if (progress.Aborting()) {
            params.GifImageIndex = wanted;
            return;
        }
        int32_t screenWidth = 0, screenHeight = 0;
        screenOf(screenWidth, screenHeight);
        if (ScreenFarBeyondImages(stream, screenWidth, screenHeight, frames)) {
            progress.Abort();
            params.GifImageIndex = wanted;
            return;
        }
        if (wanted > 0) {
            if (wanted >= static_cast<int32_t>(starts.size())) {
                finish();
                return;
            }
            stream.SetPosition(start);
            params.GifComments.clear();
            params.GifImageIndex = starts[static_cast<size_t>(wanted)];
            IEReadGIFStream(stream, bitmap, count, params, progress, true, mask, true);
            if (progress.Aborting()) return;
        }
        finish();
        params.Width = screenWidth;
        params.Height = screenHeight;
        return;
    }
    if (starts.empty()) {
        progress.Abort();
        return;
    }
    if (wanted >= static_cast<int32_t>(starts.size())) return;
    const int32_t first = starts[static_cast<size_t>(wanted)];
    // The images up to the last of the frame asked for.
    const int32_t last = wanted + 1 < static_cast<int32_t>(starts.size()) ? starts[static_cast<size_t>(wanted) + 1] - 1
                                                                          : std::numeric_limits<int32_t>::max();
    auto endsFrame = [&starts](int32_t image) {
        return std::binary_search(starts.begin(), starts.end(), image + 1);
    };
    // A screen is kept where composing it again would cost more than the
    // screen: images that cover little of a large one are composed from
    // the start at each read, and the screen becomes the picture rather
    // than be copied into it (frames of a few pixels on a screen of
    // megapixels cost a screen a read, and hold one).
    bool keep = keeping;
    if (keeping) {
        uint8_t screen[4] = {};
        stream.SetPosition(start + 6);
        const int64_t screenPixels = stream.Read(screen, 4) == 4 ? int64_t{Word(screen)} * Word(screen + 2) : 0;
        stream.SetPosition(start);
        int64_t covered = 0;
        const auto images = static_cast<int32_t>(frames.places.size());
        for (int32_t i = 0; i <= last && i < images && covered < screenPixels; ++i) {
            const TImagePlace& place = frames.places[static_cast<size_t>(i)];
            covered += GifPixelsOnScreen(place.left, place.top, place.width, place.height, Word(screen),
                                         Word(screen + 2));
        }
        keep = screenPixels == 0 || covered >= screenPixels;
        if (!keep) {
            kept->next = 0;
            kept->canvas.FreeImage(true);
        }
    }
    TIEBitmap& canvas = kept->canvas;
    // A kept screen past the frame asked for goes back to the frame's first
    // image when what lay under the images since is kept.
    if (kept->next > first && first > 0 && !kept->under.empty() && kept->under.front().image <= first &&
        kept->under.back().image == kept->next - 1) {
        while (kept->next > first) {
            PutBackUnder(canvas, kept->opaque, kept->under.back());
            kept->underBytes -= static_cast<int64_t>(kept->under.back().bytes.size());
            kept->under.pop_back();
            --kept->next;
        }
    }
    // A kept screen at or before the frame asked for is drawn on from there;
    // otherwise the frames are composed from the start.
    const int32_t from = kept->next > 0 && kept->next <= first ? kept->next : 0;
    if (from == 0) {
        kept->next = 0;
        kept->under.clear();
        kept->underBytes = 0;
    }
    // The images this read decodes, and the screen they are drawn on, as
    // the file declares them, judged together before the first is decoded:
    // each image's codes (a byte a pixel) and its picture.
    {
        int64_t codes = 0, pictures = 0;
        const auto images = static_cast<int32_t>(frames.places.size());
        for (int32_t i = from; i <= last && i < images; ++i) {
            const TImagePlace& place = frames.places[static_cast<size_t>(i)];
            const int64_t pixels = int64_t{place.width} * place.height;
            codes += pixels;
            pictures += frames.twoTone[static_cast<size_t>(i)] ? (pixels + 7) / 8
                                                               : pixels * (params.NativePixelFormat ? 1 : 3);
        }
        if (from == 0 && last > 0) {
            uint8_t screen[4] = {};
            stream.SetPosition(start + 6);
            if (stream.Read(screen, 4) == 4) {
                const int64_t pixels = int64_t{Word(screen)} * Word(screen + 2);
                pictures += 3 * pixels;
                codes += pixels;  // the screen's opacity
            }
            stream.SetPosition(start);
        }
        JudgeDeclaredPicturesWork(pictures, codes);
    }
    // Each image's read reports its share of the whole.
    int32_t current = from;
    TIEProgressRec inner = progress;
    const int32_t shares = std::min(last, starts.back() + 1) + 1 - from;
    inner.OnProgress = [&progress, &current, shares, from](void*, int percent) {
        progress.Report(static_cast<int>((int64_t{current - from} * 100 + percent) / shares));
    };
    int32_t screenWidth = 0, screenHeight = 0;
    if (from > 0) {
        screenWidth = kept->screenWidth;
        screenHeight = kept->screenHeight;
        count = kept->count;
        params.GifComments = kept->comments;
    }
    // The picture of the frame asked for, with transparency where no image
    // covers the screen. A screen not kept is the picture itself (moved,
    // not copied: a screen of megapixels and frames of a few pixels cost
    // the screen once); a kept one is copied once.
    bool shown = false;
    auto show = [&](bool copy) {
        shown = true;
        const bool opaque = kept->opaque == int64_t{screenWidth} * screenHeight;
        // The caller's picture keeps where it lives (a view's toolkit
        // bitmap stays one).
        if (copy || bitmap.GetLocation() == ieTBitmap) {
            bitmap.RemoveAlphaChannel(false, clWhite);
            bitmap.AssignImage(canvas);
            if (!opaque) {
                auto alpha = std::make_unique<TIEBitmap>();
                alpha->Assign(*canvas.GetAlphaChannel());
                bitmap.SetAlphaChannel(std::move(alpha));
            }
        } else {
            canvas.MoveContentTo(bitmap);
            if (opaque) bitmap.RemoveAlphaChannel(false, clWhite);
        }
        bitmap.SetFullOpacity(opaque);
        params.Width = screenWidth;
        params.Height = screenHeight;
    };
    // The image drawn whose disposal is still to come, taken back when the
    // read ends before it.
    std::optional<TUnderImage> drawn;
    try {
        // The first image is read with the whole file (its count and
        // comments); each after it from the blocks just before it, so that
        // a frame far into a long file costs its images, not its images
        // times the file.
        for (; current <= last; ++current) {
            stream.SetPosition(start);
            params.GifImageIndex = current;
            TIEBitmap frame;
            mask.reset();
            if (current == 0) {
                params.GifComments.clear();
                IEReadGIFStream(stream, frame, count, params, inner, false, mask, false);
                kept->count = count;
                kept->comments = params.GifComments;
            } else if (current < static_cast<int32_t>(frames.blocksAt.size())) {
                const TImageResume resume{frames.blocksAt[static_cast<size_t>(current)], current};
                int32_t ignored = 0;
                ReadGIFImage(stream, frame, ignored, params, inner, false, mask, false, &resume);
            }
            if (progress.Aborting() || current >= count) break;
            const int32_t left = params.GifXPos, top = params.GifYPos;
            const int32_t width = frame.GetWidth(), height = frame.GetHeight();
            const bool lastImage = current == last || current + 1 >= count;
            if (current == 0) {
                screenOf(screenWidth, screenHeight);
                const bool lone = lastImage && left == 0 && top == 0 && width == screenWidth && height == screenHeight;
                if ((int64_t{screenWidth} * screenHeight > kMostScreenPixels && !lone) ||
                    ScreenFarBeyondImages(stream, screenWidth, screenHeight, frames)) {
                    progress.Abort();
                    break;
                }
                // A lone frame that fills the screen needs no composing.
                if (lone) {
                    finish();
                    if (width == 0 || height == 0) return;
                    bitmap.Assign(frame);
                    bitmap.RemoveAlphaChannel(false, clWhite);
                    if (mask) {
                        TIEBitmap* channel = bitmap.GetAlphaChannel();
                        for (int32_t y = 0; y < height; ++y)
                            std::memcpy(channel->GetScanline(y), mask->GetScanline(y), static_cast<size_t>(width));
                        channel->UnmapAllRows();
                        bitmap.SetFullOpacity(false);
                    }
                    return;
                }
                if (!AllocateCleared(canvas, screenWidth, screenHeight, ie24RGB)) {
                    progress.Abort();
                    break;
                }
                // The screen's opacity is a picture beside its pixels.
                JudgePictureWork(int64_t{screenWidth} * screenHeight);
                if (!(params.GifBackground == TRGB{0, 0, 0})) canvas.Fill(IERGBToColor(params.GifBackground));
                auto alpha = std::make_unique<TIEBitmap>();
                if (!AllocateCleared(*alpha, screenWidth, screenHeight, ie8g)) {
                    progress.Abort();
                    break;
                }
                canvas.SetAlphaChannel(std::move(alpha));
                kept->opaque = 0;
                kept->screenWidth = screenWidth;
                kept->screenHeight = screenHeight;
            }
            TIEBitmap& alpha = *canvas.GetAlphaChannel();
            // The part of the frame that lies on the screen.
            const TScreenRect rect = TScreenRect::OfImage(left, top, width, height, screenWidth, screenHeight);
            // An image's disposal takes effect when its frame ends, before
            // the next frame is drawn (kept for a later read when the read
            // ends here).
            const int disposal = (keep || !lastImage) && current + 1 < count && endsFrame(current) ? params.GifAction : 0;
            if (keep || disposal == 3) drawn = SaveUnder(canvas, current, rect);
            // A frame of three bytes a pixel is in the screen's order already:
            // its rows are copied as they are, not pixel by pixel.
            const bool sameBytes = frame.GetPixelFormat() == ie24RGB;
            const size_t spanWidth = rect.Width();
            std::vector<TRGB> row(sameBytes ? 0 : spanWidth);
            for (int32_t y = rect.y1; y < rect.y2; ++y) {
                const uint8_t* source = frame.GetScanline(y - top);
                const uint8_t* colours = source + 3 * static_cast<size_t>(rect.x1 - left);
                if (!sameBytes) {
                    for (int32_t x = rect.x1; x < rect.x2; ++x)
                        row[static_cast<size_t>(x - rect.x1)] = IERowPixelRGB(frame, source, x - left);
                    colours = reinterpret_cast<const uint8_t*>(row.data());
                }
                const uint8_t* maskRow = mask ? mask->GetScanline(y - top) + (rect.x1 - left) : nullptr;
                uint8_t* target = canvas.GetScanline(y) + 3 * static_cast<size_t>(rect.x1);
                uint8_t* alphaRow = alpha.GetScanline(y) + rect.x1;
                if (!maskRow) {
                    std::memcpy(target, colours, 3 * spanWidth);
                    kept->opaque += static_cast<int64_t>(spanWidth) - OpaqueIn(alphaRow, spanWidth);
                    std::fill_n(alphaRow, spanWidth, uint8_t{255});
                    continue;
                }
                for (size_t x = 0; x < spanWidth; ++x) {
                    if (maskRow[x] == 0) continue;
                    target[3 * x] = colours[3 * x];
                    target[3 * x + 1] = colours[3 * x + 1];
                    target[3 * x + 2] = colours[3 * x + 2];
                    if (alphaRow[x] != 255) ++kept->opaque;
                    alphaRow[x] = 255;
                }
            }
            canvas.UnmapAllRows();
            alpha.UnmapAllRows();
            if (lastImage) {
                show(keep);
                if (!keep) break;
            }
            if (disposal == 2) {
                // Back to the background, which shows through as transparent.
                if (rect.x2 > rect.x1 && rect.y2 > rect.y1)
                    canvas.FillRect(rect.x1, rect.y1, rect.x2 - 1, rect.y2 - 1, IERGBToColor(params.GifBackground));
                for (int32_t y = rect.y1; y < rect.y2; ++y) {
                    uint8_t* alphaRow = alpha.GetScanline(y) + rect.x1;
                    kept->opaque -= OpaqueIn(alphaRow, rect.Width());
                    std::fill_n(alphaRow, rect.Width(), uint8_t{0});
                }
                alpha.UnmapAllRows();
            } else if (disposal == 3) {
                PutBackUnder(canvas, kept->opaque, *drawn);
            }
            if (keep) {
                // What lay under the images is kept as far back as a
                // screen's bytes of it reach.
                const int64_t most = std::max<int64_t>(int64_t{screenWidth} * screenHeight * 4, int64_t{1} << 20);
                kept->underBytes += static_cast<int64_t>(drawn->bytes.size());
                kept->under.push_back(std::move(*drawn));
                drawn.reset();
                while (kept->underBytes > most) {
                    kept->underBytes -= static_cast<int64_t>(kept->under.front().bytes.size());
                    kept->under.pop_front();
                }
                kept->next = current + 1;
            }
            drawn.reset();
            if (lastImage) break;
        }
    } catch (...) {
        // The screen stays as the images before the one that failed leave it.
        if (drawn) PutBackUnder(canvas, kept->opaque, *drawn);
        throw;
    }
    finish();
    if (progress.Aborting() || shown || canvas.GetWidth() == 0) return;
    show(keep);
}
