#include "imaging/io/ie_png.h"

#include <malloc.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_color_reduce.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/io/ie_writer_form.h"
#include "platform/work_budget.h"
#include "platform/zstream.h"

// libpng reports errors by a long jump back to the setjmp of the function
// that called it. Those functions keep every object with a destructor in the
// contexts below, made before the jump point, so a jump skips no destructor.

namespace {

int32_t RoundHalfEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The jump of a read whose picture is complete and whose image data goes
// on: the rest is passed over.
constexpr int kRestSkipped = 3;
// The image data libpng may still read once every row is decoded, to find
// where it ends: a well-made file has a few bytes left, a damaged one may
// have a long run that inflates a thousandfold.
constexpr int64_t kTailCheckBytes = 16 << 10;

// What the texts of one picture may take, all of them together: the bytes
// of their keywords and texts, inflated or not, and kTextCost for each.
constexpr int64_t kTextBudget = int64_t{32} << 20;
constexpr int64_t kTextCost = 64;

struct TPngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    TStream* stream = nullptr;
    TIEProgressRec* progress = nullptr;
    // B, G, R, A rows (or 16-bit R, G, B, A or grey, alpha words, kept
    // natively); the whole picture when interlaced.
    std::vector<uint8_t> pixels;
    size_t pixelBytes = 4;
    bool wideAlpha = false;  // the alpha a 16-bit word
    int64_t allocationLimit = 0;
    std::string failure;  // libpng's reason for refusing the data
    // Where libpng stands among the chunks: the bytes handed to it and the
    // end of the chunk it reads (past the CRC; first the signature's).
    int64_t handed = 0, chunkEnd = 8;
    // What the rows leave to do: rows with pixels not yet decoded, whether
    // the last read of a row has begun, the image data taken since the last
    // row was decoded.
    int64_t rowsLeft = -1;
    bool lastRead = false;
    int64_t tail = 0;
    // The picture's alpha plane (4 channels), and whether a palette or grey
    // picture kept as it is takes its transparency after the rows.
    TIEBitmap* alpha = nullptr;
    bool nativeTransparency = false;
    // The texts read so far, keyword and text, what their budget has left,
    // and the CRC of the chunk libpng read last.
    std::vector<std::pair<std::string, std::string>> texts;
    int64_t textRoom = kTextBudget;
    uint32_t crc = 0;
    // The load's refusal met where it cannot be thrown (inside libpng).
    std::exception_ptr refusal;
    ~TPngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// A library error is bad data: the abort flag, then back to the reader.
[[noreturn]] void ReadError(png_structp png, png_const_charp message) {
    auto* reader = static_cast<TPngReader*>(png_get_error_ptr(png));
    reader->failure = message ? message : "";
    reader->progress->Abort();
    png_longjmp(png, 1);
}

// Data that ends early leaves quietly, with the rows read so far.
[[noreturn]] void EndOfData(png_structp png) { png_longjmp(png, 2); }

void IgnoreWarning(png_structp, png_const_charp) {}

// libpng's blocks come from the C heap, past the work budget's hook: each
// is held against the load as it is taken and given back as it is freed. A
// block past the budget fails as out of memory, and the reader's caller is
// given the load's refusal.
png_voidp BoundedMalloc(png_structp png, png_alloc_size_t size) {
    auto* reader = static_cast<TPngReader*>(png_get_mem_ptr(png));
    if (static_cast<uint64_t>(size) > static_cast<uint64_t>(reader->allocationLimit)) return nullptr;
    void* block = std::malloc(size);
    if (!block) return nullptr;
    TWorkBudget* budget = CurrentWorkBudget();
    if (HoldLibraryBlock(budget, static_cast<int64_t>(malloc_usable_size(block)))) return block;
    std::free(block);
    if (!reader->refusal) {
        try {
            budget->Refuse();
        } catch (const EWorkBudget&) {
            reader->refusal = std::current_exception();
        }
    }
    return nullptr;
}

void BoundedFree(png_structp, png_voidp block) {
    if (!block) return;
    ReleaseLibraryBlock(CurrentWorkBudget(), static_cast<int64_t>(malloc_usable_size(block)));
    std::free(block);
}

void ReadData(png_structp png, png_bytep data, size_t length) {
    auto* reader = static_cast<TPngReader*>(png_get_io_ptr(png));
    // After the last row libpng inflates the image data to its end: past a
    // few kilobytes the rest is passed over, however far it would go.
    if (reader->lastRead && reader->rowsLeft == 0) {
        reader->tail += static_cast<int64_t>(length);
        if (reader->tail > kTailCheckBytes) png_longjmp(png, kRestSkipped);
    }
    int64_t got = -1;
    try {
        got = reader->stream->Read(data, static_cast<int64_t>(length));
    } catch (const Exception&) {
    }
    if (got != static_cast<int64_t>(length)) EndOfData(png);
    // libpng reads each chunk's length and name in one read where the
    // chunk before ends.
    if (reader->handed == reader->chunkEnd && length == 8)
        reader->chunkEnd += 12 + int64_t{png_get_uint_32(data)};
    reader->handed += static_cast<int64_t>(length);
    if (length == 4 && reader->handed == reader->chunkEnd) reader->crc = png_get_uint_32(data);
}

// A zlib stream into text, from the room the picture's texts have left;
// false when it is damaged or does not fit.
bool InflateText(const uint8_t* data, size_t size, std::string& text, int64_t& room) {
    TMemoryStream source(std::vector<uint8_t>(data, data + size));
    TDecompressionStream inflater(source);
    char buffer[16384];
    try {
        for (int64_t got; (got = inflater.Read(buffer, sizeof buffer)) > 0;) {
            if (got > room - static_cast<int64_t>(text.size())) {
                // A text that inflates past the budget takes it all: the
                // work is spent either way.
                room = 0;
                return false;
            }
            text.append(buffer, static_cast<size_t>(got));
        }
    } catch (const EWorkBudget&) {
        throw;
    } catch (const Exception&) {
        return false;
    }
    return inflater.Ended();
}

// libpng hands the text chunks here whole (their lengths bounded by the
// data, as every chunk's): keyword and text of tEXt, zTXt and iTXt, the
// compressed ones inflated, each taken while the picture's budget for
// texts holds it. A chunk whose CRC differs, whose keyword is empty or too
// long, or whose compression is unknown or damaged is left out, as libpng
// leaves them out.
int KeepText(png_structp png, png_unknown_chunkp chunk) {
    auto* reader = static_cast<TPngReader*>(png_get_user_chunk_ptr(png));
    const std::string name(reinterpret_cast<const char*>(chunk->name), 4);
    const uint8_t* data = chunk->data;
    const size_t size = chunk->size;
    uint32_t crc = static_cast<uint32_t>(crc32(0, chunk->name, 4));
    if (size > 0) crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(size)));
    const uint8_t* end = data + size;
    const uint8_t* zero = size > 0 ? std::find(data, end, uint8_t{0}) : end;
    const size_t keyword = static_cast<size_t>(zero - data);
    // A plain text without its separator is a keyword with no text.
    if (crc != reader->crc || keyword < 1 || keyword > 79 || (zero == end && name != "tEXt")) return 1;
    const uint8_t* at = zero == end ? end : zero + 1;
    bool compressed = name == "zTXt";
    if (name == "iTXt") {
        // Compression flag and method, language tag, translated keyword.
        if (end - at < 2 || at[0] > 1 || (at[0] == 1 && at[1] != 0)) return 1;
        compressed = at[0] == 1;
        at += 2;
        for (int field = 0; field < 2; ++field) {
            at = std::find(at, end, uint8_t{0});
            if (at == end) return 1;
            ++at;
        }
    } else if (compressed) {
        if (at == end || *at != 0) return 1;
        ++at;
    }
    int64_t& room = reader->textRoom;
    std::string text;
    if (compressed) {
        try {
            if (!InflateText(at, static_cast<size_t>(end - at), text, room)) return 1;
        } catch (const EWorkBudget&) {
            // Not thrown through libpng: it stops the read with an error,
            // and the reader's caller is given the refusal.
            reader->refusal = std::current_exception();
            return -1;
        }
    } else {
        if (end - at > room) {
            room = 0;
            return 1;
        }
        text.assign(at, end);
    }
    const int64_t cost = static_cast<int64_t>(keyword + text.size()) + kTextCost;
    if (cost > room) {
        room = 0;
        return 1;
    }
    room -= cost;
    reader->texts.emplace_back(std::string(data, zero), std::move(text));
    return 1;
}

// Called for every row with pixels once it is decoded, before libpng
// stores it.
void CountRow(png_structp png, png_row_infop, png_bytep) {
    auto* reader = static_cast<TPngReader*>(png_get_io_ptr(png));
    if (reader->rowsLeft > 0) --reader->rowsLeft;
}

// The rows with pixels of a picture: those of every pass that has
// columns, when interlaced.
int64_t RowsWithPixels(png_uint_32 width, png_uint_32 height, bool interlaced) {
    if (!interlaced) return height;
    int64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_COLS(width, pass) > 0) rows += PNG_PASS_ROWS(height, pass);
    return rows;
}

// Row y of the buffer of 4 channels into the bitmap and its alpha plane.
void TakeAlphaRow(const TPngReader& r, TIEBitmap& bitmap, png_uint_32 y, bool interlaced) {
    const auto width = static_cast<png_uint_32>(bitmap.GetWidth());
    const size_t step = r.pixelBytes, colour = step - (r.wideAlpha ? 2 : 1);
    const uint8_t* source = r.pixels.data() + (interlaced ? static_cast<size_t>(y) * width * step : 0);
    uint8_t* row = bitmap.GetScanline(static_cast<int32_t>(y));
    uint8_t* alphaRow = r.alpha->GetScanline(static_cast<int32_t>(y));
    // B, G, R, A bytes, the common case, a byte at a time: a copy of three
    // bytes a pixel by a call, under the sanitizers, was most of a large
    // picture's read.
    if (step == 4 && !r.wideAlpha) {
        for (png_uint_32 x = 0; x < width; ++x, source += 4, row += 3) {
            row[0] = source[0];
            row[1] = source[1];
            row[2] = source[2];
            alphaRow[x] = source[3];
        }
        return;
    }
    for (png_uint_32 x = 0; x < width; ++x) {
        const uint8_t* pixel = source + step * x;
        std::memcpy(row + colour * x, pixel, colour);
        // A 16-bit alpha (little-endian once swapped) to its nearest level.
        alphaRow[x] = r.wideAlpha ? IEWordToByte(static_cast<uint32_t>(pixel[colour] | pixel[colour + 1] << 8)) : pixel[colour];
    }
}

// Leaves the stream after the picture's end chunk, as reading to the end
// would, once the rest of the image data was passed over: the chunks are
// stepped over by their lengths.
void SkipToPictureEnd(TPngReader& r) {
    TStream& stream = *r.stream;
    try {
        int64_t skip = r.chunkEnd - r.handed;
        for (bool last = false;; ) {
            const int64_t left = std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0);
            stream.Seek(std::min(skip, left), TSeekOrigin::Current);
            uint8_t head[8];
            if (last || skip > left || stream.Read(head, 8) != 8) return;
            skip = int64_t{png_get_uint_32(head)} + 4;
            last = std::memcmp(head + 4, "IEND", 4) == 0;
        }
    } catch (const Exception&) {
    }
}

// The 8-bit colour of a bKGD chunk, whatever the depth it is given in.
TRGB BackgroundColor(png_structp png, png_infop info, int depth, int colorType) {
    png_color_16p background = nullptr;
    if (!png_get_bKGD(png, info, &background) || !background) return TRGB{};
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &palette, &count) && background->index < count) {
            const png_color& c = palette[background->index];
            return TRGB{c.blue, c.green, c.red};
        }
        return TRGB{};
    }
    const int maximum = (1 << depth) - 1;
    auto scale = [&](uint16_t v) { return static_cast<uint8_t>((std::min<int>(v, maximum) * 255 + maximum / 2) / maximum); };
    if (!(colorType & PNG_COLOR_MASK_COLOR)) {
        uint8_t g = scale(background->gray);
        return TRGB{g, g, g};
    }
    return TRGB{scale(background->blue), scale(background->green), scale(background->red)};
}

// What follows the rows: the end of the file (read by libpng, or stepped
// over when the rest of the image data was passed over in the last row,
// which is then taken here), the transparency of a picture kept as it is.
bool FinishPicture(TPngReader& r, TIEBitmap& bitmap, bool restSkipped) {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    TIEProgressRec& progress = *r.progress;
    if (restSkipped) {
        if (r.alpha) TakeAlphaRow(r, bitmap, height - 1, interlace != PNG_INTERLACE_NONE);
        ++progress.UnitsDone;
        progress.Report(IEUnitPercent(progress, progress.UnitsDone));
        SkipToPictureEnd(r);
    } else if (!progress.Aborting()) {
        png_read_end(r.png, nullptr);
    }
    // Palette and grey pictures kept as they are keep their transparency
    // too: the alpha of each entry, or of the one transparent grey level.
    if (r.nativeTransparency) {
        const bool palette = colorType == PNG_COLOR_TYPE_PALETTE;
        png_bytep entryAlpha = nullptr;
        int alphaEntries = 0;
        png_color_16p transparentGrey = nullptr;
        png_get_tRNS(r.png, r.info, &entryAlpha, &alphaEntries, &transparentGrey);
        TIEBitmap& mask = *bitmap.GetAlphaChannel();
        for (png_uint_32 y = 0; y < height; ++y) {
            const uint8_t* row = bitmap.GetScanline(static_cast<int32_t>(y));
            uint8_t* alphaRow = mask.GetScanline(static_cast<int32_t>(y));
            for (png_uint_32 x = 0; x < width; ++x) {
                if (palette) {
                    alphaRow[x] = row[x] < alphaEntries && entryAlpha ? entryAlpha[row[x]] : 255;
                } else if (colorType == PNG_COLOR_TYPE_RGB) {
                    const auto word = [row, x](int c) { return uint32_t{row[6 * x + 2 * c]} | uint32_t{row[6 * x + 2 * c + 1]} << 8; };
                    alphaRow[x] = transparentGrey && word(0) == transparentGrey->red && word(1) == transparentGrey->green &&
                                          word(2) == transparentGrey->blue
                                      ? 0
                                      : 255;
                } else {
                    const uint32_t level = depth == 16 ? uint32_t{row[2 * x]} | uint32_t{row[2 * x + 1]} << 8 : row[x];
                    alphaRow[x] = transparentGrey && level == transparentGrey->gray ? 0 : 255;
                }
            }
        }
        bitmap.SetFullOpacity(false);
    }
    return true;
}

// Everything after the jump point of a read; false when it ended early.
bool ReadPicture(TPngReader& r, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly) {
    switch (setjmp(png_jmpbuf(r.png))) {
        case 0: break;
        case kRestSkipped: return FinishPicture(r, bitmap, true);
        default: return false;
    }
    png_set_read_fn(r.png, &r, ReadData);
    png_read_info(r.png, r.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);

    // The texts before the image data.
    params.PngTextKeys.clear();
    params.PngTextValues.clear();
    for (auto& [keyword, text] : r.texts) {
        params.PngTextKeys.push_back(std::move(keyword));
        params.PngTextValues.push_back(std::move(text));
    }
    r.texts.clear();
    if (png_get_valid(r.png, r.info, PNG_INFO_bKGD))
        params.PngBackground = BackgroundColor(r.png, r.info, depth, colorType);

    const bool gray = colorType == PNG_COLOR_TYPE_GRAY, palette = colorType == PNG_COLOR_TYPE_PALETTE;
    const bool transparency = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    // The native path keeps grey and palette pictures as they are, and 16-bit
    // colour and grey with alpha at their 16 bits.
    const bool native = params.NativePixelFormat && (((depth == 8 || depth == 16) && (gray || palette)) || depth == 16);
    // Only black-and-white pictures without transparency stay 1-bit.
    const bool blackAndWhite = depth == 1 && gray && !transparency;
    // Opaque grey of 2 to 16 bits kept grey, at 8 bits.
    const bool keepGrey = !native && !blackAndWhite && params.KeepGrey && gray && !transparency;
    if (native) {
        if (depth == 16) png_set_swap(r.png);
    } else if (keepGrey) {
        if (depth < 8) png_set_expand(r.png);
        if (depth == 16) png_set_scale_16(r.png);
    } else if (!blackAndWhite) {
        if (palette || (gray && depth < 8)) png_set_expand(r.png);
        // Transparency of gray and RGB pictures too goes to the alpha
        // channel, not only that of palettes and low-depth gray.
        if (transparency) png_set_tRNS_to_alpha(r.png);
        // Rounded, not cut: 0x7F80 is 127.5 of 255 and becomes 128.
        if (depth == 16) png_set_scale_16(r.png);
        if (depth < 8) png_set_packing(r.png);
        if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
        png_set_bgr(r.png);
    }
    const int passes = png_set_interlace_handling(r.png);
    png_set_read_user_transform_fn(r.png, CountRow);
    png_read_update_info(r.png, r.info);

    params.Width = static_cast<int32_t>(width);
    params.Height = static_cast<int32_t>(height);
    params.BitsPerSample = depth;
    switch (colorType) {
        case PNG_COLOR_TYPE_RGB: params.SamplesPerPixel = 3; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: params.SamplesPerPixel = 2; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: params.SamplesPerPixel = 4; break;
        default: params.SamplesPerPixel = 1; break;
    }
    png_uint_32 ppmX = 0, ppmY = 0;
    int unit = 0;
    if (!png_get_pHYs(r.png, r.info, &ppmX, &ppmY, &unit) || unit != PNG_RESOLUTION_METER) ppmX = ppmY = 0;
    const int32_t dpiX = RoundHalfEven(ppmX / 100.0 * 2.54), dpiY = RoundHalfEven(ppmY / 100.0 * 2.54);
    params.SetDpiX(dpiX != 0 ? dpiX : IELibraryDefaultDPI[0]);
    params.SetDpiY(dpiY != 0 ? dpiY : IELibraryDefaultDPI[1]);
    params.ColorMap.clear();
    png_colorp entries = nullptr;
    int entryCount = 0;
    if (palette && png_get_PLTE(r.png, r.info, &entries, &entryCount))
        for (int i = 0; i < entryCount; ++i)
            params.ColorMap.push_back(TRGB{entries[i].blue, entries[i].green, entries[i].red});
    params.PngInterlaced = interlace != PNG_INTERLACE_NONE;
    if (previewOnly) return true;

    // A damaged header can claim a huge picture: refuse what the data left
    // could not back before any pixel memory is taken. Within a load its
    // budget judges that (the picture's storage is judged before it is
    // taken); a direct call is held to the same rule for what a picture of
    // the data left may be.
    const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(r.png, r.info));
    const int64_t left = std::max<int64_t>(r.stream->GetSize() - r.stream->GetPosition(), 0);
    if (int64_t{width} * height > kIEPNGMaxPixels ||
        (!CurrentWorkBudget() && rowBytes * height > TWorkBudget::PicturesFor(left))) {
        r.progress->Abort();
        return false;
    }
    const int channels = png_get_channels(r.png, r.info);
    TIEPixelFormat format = ie24RGB;
    if (blackAndWhite) format = ie1g;
    else if (native) format = palette ? ie8p : colorType & PNG_COLOR_MASK_COLOR ? ieRGB48 : depth == 16 ? ie16g : ie8g;
    else if (keepGrey) format = ie8g;
    if (!bitmap.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), format)) {
        r.progress->Abort();
        return false;
    }
    if (format == ie8p) {
        for (int32_t i = 0; i < 256; ++i)
            bitmap.SetPaletteColor(i, i < static_cast<int32_t>(params.ColorMap.size()) ? params.ColorMap[static_cast<size_t>(i)] : TRGB{});
    }
    if (channels == 4 || (native && channels == 2)) {
        r.alpha = bitmap.GetAlphaChannel();
        bitmap.SetFullOpacity(false);
        r.wideAlpha = native;
        r.pixelBytes = static_cast<size_t>(channels) * (native ? 2 : 1);
        r.pixels.assign(static_cast<size_t>(width) * r.pixelBytes * (passes > 1 ? height : 1), 0);
    }
    r.nativeTransparency = native && transparency;
    r.rowsLeft = RowsWithPixels(width, height, passes > 1);

    TIEProgressRec& progress = *r.progress;
    progress.PercentPerUnit = 100.0 / (static_cast<double>(height) * passes);
    progress.UnitsDone = 0;
    // libpng inflates the rows itself, past the one inflater: each row it
    // gives is charged here.
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height && !progress.Aborting(); ++y) {
            ChargeWork(rowBytes);
            r.lastRead = pass == passes - 1 && y == height - 1;
            if (r.alpha) {
                png_read_row(r.png, r.pixels.data() + (passes > 1 ? static_cast<size_t>(y) * width * r.pixelBytes : 0), nullptr);
                TakeAlphaRow(r, bitmap, y, passes > 1);
            } else {
                // The row itself is libpng's buffer: later passes of an
                // interlaced picture add to what the earlier ones left.
                png_read_row(r.png, bitmap.GetScanline(static_cast<int32_t>(y)), nullptr);
            }
            ++progress.UnitsDone;
            progress.Report(IEUnitPercent(progress, progress.UnitsDone));
        }
    }
    r.lastRead = false;
    return FinishPicture(r, bitmap, false);
}

// A palette of at most limit entries, each with its alpha, for a picture
// and its alpha mask, and the entry of every pixel. Every fully
// transparent pixel takes one entry of the background colour; the other
// colours are all kept when they fit, else quantized with their alpha.
struct TAlphaPalette {
    std::vector<png_color> colours;
    std::vector<png_byte> alphas;
    std::vector<uint8_t> indexes;  // one per pixel, rows top first
    bool exact = true;  // every colour with its alpha has an entry

    TAlphaPalette(TIEBitmap& picture, TIEMask& mask, TRGB background, int32_t limit) {
        const int32_t width = picture.GetWidth(), height = picture.GetHeight();
        // Keys are A, R, G, B; a transparent pixel's key is 0.
        std::vector<uint32_t> keys(static_cast<size_t>(width) * static_cast<size_t>(height));
        std::unordered_map<uint32_t, uint32_t> counts;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = picture.GetScanline(y);
            const uint8_t* a = mask.GetScanline(y);
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t key = a[x] == 0 ? 0
                                               : uint32_t{a[x]} << 24 | uint32_t{row[3 * x + 2]} << 16 |
                                                     uint32_t{row[3 * x + 1]} << 8 | row[3 * x];
                keys[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = key;
                ++counts[key];
            }
        }
        std::vector<std::pair<uint32_t, uint32_t>> histogram(counts.begin(), counts.end());
        std::vector<uint32_t> entries;  // the key each entry stands for
        std::unordered_map<uint32_t, uint8_t> entryOf;
        const bool transparent = counts.count(0) != 0;
        std::erase_if(histogram, [](const auto& c) { return c.first == 0; });
        if (transparent) entries.push_back(0);
        const size_t room = static_cast<size_t>(limit) - entries.size();
        if (histogram.size() <= room) {
            for (const auto& c : histogram) {
                entryOf[c.first] = static_cast<uint8_t>(entries.size());
                entries.push_back(c.first);
            }
        } else {
            exact = false;
            std::vector<uint32_t> entryOfColour;
            const std::vector<uint32_t> chosen = IEQuantizeAlphaColours(histogram, room, entryOfColour);
            for (size_t i = 0; i < histogram.size(); ++i)
                entryOf[histogram[i].first] = static_cast<uint8_t>(entries.size() + entryOfColour[i]);
            entries.insert(entries.end(), chosen.begin(), chosen.end());
        }
        if (transparent) entryOf[0] = 0;
        // Entries that are not opaque first, so that tRNS stays short.
        std::vector<uint8_t> order(entries.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint8_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) {
            return (entries[a] >> 24 == 255) < (entries[b] >> 24 == 255);
        });
        std::vector<uint8_t> place(entries.size());
        for (size_t i = 0; i < order.size(); ++i) {
            place[order[i]] = static_cast<uint8_t>(i);
            const uint32_t key = entries[order[i]];
            if (key == 0) colours.push_back(png_color{background.r, background.g, background.b});
            else colours.push_back(png_color{static_cast<png_byte>(key >> 16), static_cast<png_byte>(key >> 8),
                                             static_cast<png_byte>(key)});
            if (key >> 24 != 255) alphas.push_back(static_cast<png_byte>(key >> 24));
        }
        indexes.reserve(keys.size());
        for (uint32_t key : keys) indexes.push_back(place[entryOf[key]]);
    }
};

bool Opaque(TIEMask& mask, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = mask.GetScanline(y);
        if (std::any_of(row, row + width, [](uint8_t a) { return a != 255; })) return false;
    }
    return true;
}

struct TPngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    TStream* stream = nullptr;
    TIEProgressRec* progress = nullptr;
    std::vector<uint8_t> row;
    std::vector<png_color> palette;
    std::vector<png_text> texts;
    ~TPngWriter() { png_destroy_write_struct(&png, &info); }
};

[[noreturn]] void WriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void WriteData(png_structp png, png_bytep data, size_t length) {
    auto* writer = static_cast<TPngWriter*>(png_get_io_ptr(png));
    int64_t written = -1;
    try {
        written = writer->stream->Write(data, static_cast<int64_t>(length));
    } catch (const Exception&) {
    }
    if (written != static_cast<int64_t>(length)) writer->progress->Abort();
}

void FlushData(png_structp) {}

// What the writer decided before libpng runs.
struct TPngPlan {
    TIEBitmap* working = nullptr;
    TIEMask* alpha = nullptr;
    TIEQuantizer* quantizer = nullptr;
    const TAlphaPalette* alphaPalette = nullptr;
    int colorType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    bool grayLevels = false;  // gray rows from a colour or palette bitmap
    bool wide = false;        // 16-bit samples of an ie16g or ieRGB48 bitmap, as they are
};

// A little-endian word of a 16-bit bitmap out big-endian, as PNG rows hold it.
inline uint8_t* PutWord(uint8_t* out, const uint8_t* word) {
    out[0] = word[1], out[1] = word[0];
    return out + 2;
}

uint8_t GrayLevel(TIEBitmap& bitmap, const uint8_t* row, int32_t x) {
    switch (bitmap.GetPixelFormat()) {
        case ie8g: return row[x];
        case ie8p: return bitmap.GetPaletteColor(row[x]).r;
        case ie16g: return IEWordToByte(static_cast<uint32_t>(row[2 * x] | row[2 * x + 1] << 8));
        default: return row[3 * x + 2];
    }
}

// A row's grey levels, every step'th byte of out (the format asked once a row).
void GrayLevels(TIEBitmap& bitmap, const uint8_t* row, int32_t width, uint8_t* out, int32_t step) {
    switch (bitmap.GetPixelFormat()) {
        case ie8g:
            for (int32_t x = 0; x < width; ++x) out[x * step] = row[x];
            break;
        case ie24RGB:
            for (int32_t x = 0; x < width; ++x) out[x * step] = row[3 * x + 2];
            break;
        default:
            for (int32_t x = 0; x < width; ++x) out[x * step] = GrayLevel(bitmap, row, x);
            break;
    }
}

// Builds row y of the picture as the colour type wants it.
void BuildRow(TPngWriter& w, const TPngPlan& plan, int32_t y) {
    TIEBitmap& bitmap = *plan.working;
    const int32_t width = bitmap.GetWidth();
    const uint8_t* source = bitmap.GetScanline(y);
    uint8_t* out = w.row.data();
    if (plan.wide) {
        // Words as the bitmap holds them, an 8-bit alpha spread over 16 bits.
        const int channels = bitmap.GetPixelFormat() == ieRGB48 ? 3 : 1;
        const uint8_t* mask = plan.alpha ? plan.alpha->GetScanline(y) : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) out = PutWord(out, source + 2 * (channels * x + c));
            if (mask) *out++ = mask[x], *out++ = mask[x];
        }
        return;
    }
    switch (plan.colorType) {
        case PNG_COLOR_TYPE_RGB_ALPHA: {
            const uint8_t* mask = plan.alpha->GetScanline(y);
            for (int32_t x = 0; x < width; ++x) {
                std::memcpy(out + 4 * x, source + 3 * x, 3);
                out[4 * x + 3] = mask[x];
            }
            break;
        }
        case PNG_COLOR_TYPE_RGB: std::memcpy(out, source, static_cast<size_t>(width) * 3); break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: {
            const uint8_t* mask = plan.alpha->GetScanline(y);
            GrayLevels(bitmap, source, width, out, 2);
            for (int32_t x = 0; x < width; ++x) out[2 * x + 1] = mask[x];
            break;
        }
        case PNG_COLOR_TYPE_PALETTE:
            if (plan.alphaPalette) {
                // Entries packed at the depth, first pixel in the high bits.
                const uint8_t* index = plan.alphaPalette->indexes.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
                const int perByte = 8 / plan.depth;
                std::fill(out, out + (width + perByte - 1) / perByte, uint8_t{0});
                for (int32_t x = 0; x < width; ++x)
                    out[x / perByte] |= static_cast<uint8_t>(index[x] << (8 - plan.depth * (x % perByte + 1)));
            } else if (plan.depth == 1) {
                std::memcpy(out, source, static_cast<size_t>((width + 7) / 8));
            } else if (bitmap.GetPixelFormat() == ie8p) {
                std::memcpy(out, source, static_cast<size_t>(width));
            } else {
                for (int32_t x = 0; x < width; ++x) {
                    const TRGB c{source[3 * x], source[3 * x + 1], source[3 * x + 2]};
                    out[x] = static_cast<uint8_t>(std::clamp(plan.quantizer->ColorIndex(c), 0, 255));
                }
            }
            break;
        default:  // gray
            if (plan.depth == 1) {
                std::memcpy(out, source, static_cast<size_t>((width + 7) / 8));
            } else if (plan.depth == 16) {
                for (int32_t x = 0; x < width; ++x) {
                    // Samples go out big-endian, the whole 16 bits of a 16-bit
                    // bitmap; 8-bit levels are spread over the full range.
                    const uint16_t v = bitmap.GetPixelFormat() == ie16g
                                           ? static_cast<uint16_t>(source[2 * x] | source[2 * x + 1] << 8)
                                           : static_cast<uint16_t>(GrayLevel(bitmap, source, x) * 257);
                    out[2 * x] = static_cast<uint8_t>(v >> 8);
                    out[2 * x + 1] = static_cast<uint8_t>(v);
                }
            } else {
                GrayLevels(bitmap, source, width, out, 1);
            }
            break;
    }
}

// Everything after the jump point of a write; false when libpng failed.
bool WritePicture(TPngWriter& w, const TPngPlan& plan, TIOParamsVals& params) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    TIEBitmap& bitmap = *plan.working;
    const auto width = static_cast<png_uint_32>(bitmap.GetWidth()), height = static_cast<png_uint_32>(bitmap.GetHeight());
    png_set_write_fn(w.png, &w, WriteData, FlushData);
    png_set_IHDR(w.png, w.info, width, height, plan.depth, plan.colorType,
                 params.PngInterlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (plan.colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_PLTE(w.png, w.info, w.palette.data(), static_cast<int>(w.palette.size()));
        if (plan.alphaPalette && !plan.alphaPalette->alphas.empty())
            png_set_tRNS(w.png, w.info, plan.alphaPalette->alphas.data(), static_cast<int>(plan.alphaPalette->alphas.size()),
                         nullptr);
    }
    if (const TIEWrittenDpi dpi = IEWrittenDpi(params.DpiX, params.DpiY, INT32_MAX); dpi.Known())
        png_set_pHYs(w.png, w.info, IEDpiToPixelsPerMetre(dpi.x), IEDpiToPixelsPerMetre(dpi.y), PNG_RESOLUTION_METER);
    if (params.PngFilter <= 2)
        png_set_filter(w.png, PNG_FILTER_TYPE_BASE,
                       params.PngFilter == 0 ? PNG_FILTER_NONE : params.PngFilter == 1 ? PNG_FILTER_SUB : PNG_FILTER_PAETH);
    // The background in the depth of the picture.
    png_color_16 background{};
    const TRGB b = params.PngBackground;
    if (plan.alphaPalette) {
        // The first entry: the transparent one when the picture has any.
        background.index = 0;
    } else if (plan.colorType == PNG_COLOR_TYPE_PALETTE && !plan.quantizer) {
        // Two colours: the nearer one.
        auto distance = [&b](const png_color& c) { return std::abs(c.red - b.r) + std::abs(c.green - b.g) + std::abs(c.blue - b.b); };
        background.index = static_cast<png_byte>(distance(w.palette[1]) < distance(w.palette[0]) ? 1 : 0);
    } else if (plan.colorType == PNG_COLOR_TYPE_PALETTE) {
        background.index = static_cast<png_byte>(std::clamp(plan.quantizer->ColorIndex(b), 0, 255));
    } else if (plan.colorType & PNG_COLOR_MASK_COLOR) {
        const int scale = plan.depth == 16 ? 257 : 1;
        background.red = static_cast<png_uint_16>(b.r * scale), background.green = static_cast<png_uint_16>(b.g * scale),
        background.blue = static_cast<png_uint_16>(b.b * scale);
    } else {
        const int level = (b.r * 299 + b.g * 587 + b.b * 114 + 500) / 1000;
        background.gray = static_cast<png_uint_16>(plan.depth == 16 ? level * 257 : plan.depth == 1 ? level >> 7 : level);
    }
    png_set_bKGD(w.png, w.info, &background);
    png_set_compression_level(w.png, std::clamp(params.PngCompression, 0, 9));
    if (plan.colorType & PNG_COLOR_MASK_COLOR && plan.colorType != PNG_COLOR_TYPE_PALETTE && !plan.wide) png_set_bgr(w.png);
    if (!w.texts.empty()) png_set_text(w.png, w.info, w.texts.data(), static_cast<int>(w.texts.size()));
    png_write_info(w.png, w.info);
    const int passes = png_set_interlace_handling(w.png);

    TIEProgressRec& progress = *w.progress;
    progress.PercentPerUnit = 100.0 / (static_cast<double>(height) * passes);
    progress.UnitsDone = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height && !progress.Aborting(); ++y) {
            BuildRow(w, plan, static_cast<int32_t>(y));
            png_write_row(w.png, w.row.data());
            ++progress.UnitsDone;
            progress.Report(IEUnitPercent(progress, progress.UnitsDone));
        }
    }
    if (!progress.Aborting()) png_write_end(w.png, w.info);
    return true;
}

}  // namespace

void IEReadPNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, std::string* failure) {
    TPngReader reader;
    reader.stream = &stream;
    reader.progress = &progress;
    // libpng takes what a text chunk's length claims before reading it; no
    // one block may be larger than the data left and room for a few rows
    // of the widest picture the limits allow.
    const int64_t left = std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0);
    reader.allocationLimit = std::max<int64_t>(left + (int64_t{1} << 20), int64_t{1} << 25);
    reader.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &reader, ReadError, IgnoreWarning, &reader,
                                          BoundedMalloc, BoundedFree);
    if (reader.png) reader.info = png_create_info_struct(reader.png);
    if (!reader.png || !reader.info) {
        progress.Abort();
        return;
    }
    png_set_user_limits(reader.png, 1u << 20, 1u << 20);
    png_set_chunk_cache_max(reader.png, 500);
    static const png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
    png_set_read_user_chunk_fn(reader.png, &reader, KeepText);
    ReadPicture(reader, bitmap, params, previewOnly);
    if (reader.refusal) std::rethrow_exception(reader.refusal);
    if (failure) *failure = reader.failure;
}

void IEWritePNGStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEMask* alpha,
                      TIEProgressRec& progress) {
    if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) throw EInvalidGraphic("Error on creating PNG");
    if (alpha && (alpha->Full() || alpha->BitsPerPixel() != 8 || alpha->Width() < bitmap.GetWidth() ||
                  alpha->Height() < bitmap.GetHeight()))
        alpha = nullptr;
    // Grey of 9 to 15 bits goes out at 16, of 2 or 4 at 8.
    if (params.SamplesPerPixel == 1) {
        const int32_t bits = IEWriterBitsPerSample(params);
        params.BitsPerSample = bits > 8 ? 16 : bits == 1 ? 1 : 8;
    }
    const bool single = params.SamplesPerPixel == 1;
    // An opaque mask is no part of a palette's or grey's picture: an
    // entry's alpha, or grey with alpha, would take the place of the
    // picture's own black and white or quantized colours.
    if (alpha && single && Opaque(*alpha, bitmap.GetWidth(), bitmap.GetHeight())) alpha = nullptr;

    // The working bitmap: the picture itself when its format can be written
    // as asked, else a converted copy (formats of other widths are never
    // taken as 3-byte pixels).
    TPngPlan plan;
    std::unique_ptr<TIEBitmap> copy;
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    TIEPixelFormat wanted = ie24RGB;
    // 16-bit pictures keep their 16 bits, grey or colour, with their alpha:
    // only a bilevel or indexed picture asked for takes fewer. Grey of 16
    // bits asked of 16-bit colour is taken from its words.
    const bool greyWords = format == ieRGB48 && single && params.BitsPerSample == 16;
    plan.wide = format == ie16g ? !(single && params.BitsPerSample == 1 && !alpha)
                                : format == ieRGB48 && (!single || greyWords);
    if (plan.wide) wanted = greyWords ? ie16g : format;
    else if (single && params.BitsPerSample == 1 && !alpha) wanted = ie1g;
    else if (single && !alpha && (format == ie8p || format == ie8g)) wanted = format;
    plan.working = &bitmap;
    // A picture of one or two colours keeps them at one bit, as a palette
    // unless they are black and white.
    TRGB two[2] = {};
    bool twoColours = false;
    if (wanted == ie1g && format != ie1g) {
        copy = IEBitmapToBWIfTwoColors(bitmap, two[0], two[1], true);
        twoColours = copy && !(two[0] == TRGB{0, 0, 0} && two[1] == TRGB{255, 255, 255});
        if (copy) plan.working = copy.get();
    }
    if (wanted == ie1g && plan.working->GetPixelFormat() != ie1g) {
        copy = IEWriterBilevel(bitmap);
        plan.working = copy.get();
    } else if (plan.working->GetPixelFormat() != wanted) {
        copy = std::make_unique<TIEBitmap>();
        copy->Assign(bitmap);
        copy->RemoveAlphaChannel(false, clWhite);
        copy->ConvertToPixelFormat(wanted);
        plan.working = copy.get();
    }
    plan.alpha = wanted == ie1g ? nullptr : alpha;

    TPngWriter writer;
    writer.stream = &stream;
    writer.progress = &progress;
    std::unique_ptr<TIEQuantizer> quantizer;
    std::unique_ptr<TAlphaPalette> alphaPalette;
    std::vector<TRGB> colors(256);
    if (plan.wide) {
        plan.colorType = wanted == ieRGB48 ? (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB)
                                           : (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY);
        plan.depth = 16;
    } else if (!single) {
        plan.colorType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    } else if (wanted == ie1g) {
        plan.colorType = twoColours ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY;
        plan.depth = 1;
        if (twoColours)
            for (const TRGB& c : two) writer.palette.push_back(png_color{c.r, c.g, c.b});
    } else if (alpha) {
        // Each entry keeps its own alpha (tRNS), at the smallest depth that
        // holds the entries.
        alphaPalette = std::make_unique<TAlphaPalette>(*plan.working, *alpha, params.PngBackground,
                                                       params.BitsPerSample == 1 ? 2 : 256);
        if (!alphaPalette->exact && IEIsGrayBitmap(*plan.working)) {
            // Gray levels with their alpha that no palette holds: gray with
            // alpha, as a gray picture without alpha is written gray.
            alphaPalette.reset();
            plan.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        } else {
            plan.alphaPalette = alphaPalette.get();
            plan.colorType = PNG_COLOR_TYPE_PALETTE;
            const size_t entries = alphaPalette->colours.size();
            plan.depth = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
            writer.palette = alphaPalette->colours;
        }
    } else {
        quantizer = std::make_unique<TIEQuantizer>(*plan.working, colors.data(), 256, DefaultQuantizerMethod,
                                                   DefaultQuantizerQuality);
        if (quantizer->IsGray() || format == ie8g) {
            plan.colorType = PNG_COLOR_TYPE_GRAY;
            plan.depth = params.BitsPerSample;
        } else {
            // A palette has at most 8 bits, whatever depth was asked.
            plan.colorType = PNG_COLOR_TYPE_PALETTE;
            for (const TRGB& c : colors) writer.palette.push_back(png_color{c.r, c.g, c.b});
            if (plan.working->GetPixelFormat() == ie8p)
                for (int32_t i = 0; i < 256; ++i) {
                    const TRGB c = plan.working->GetPaletteColor(i);
                    writer.palette[static_cast<size_t>(i)] = png_color{c.r, c.g, c.b};
                }
        }
    }
    plan.quantizer = quantizer.get();
    const int32_t width = plan.working->GetWidth();
    const size_t channels = plan.colorType == PNG_COLOR_TYPE_RGB_ALPHA    ? 4
                            : plan.colorType == PNG_COLOR_TYPE_RGB          ? 3
                            : plan.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                            : 1;
    const size_t rowBytes = size_t(width) * channels * (plan.depth == 16 ? 2 : 1);
    writer.row.assign(rowBytes + 1, 0);
    const size_t textCount = std::min(params.PngTextKeys.size(), params.PngTextValues.size());
    for (size_t i = 0; i < textCount; ++i) {
        png_text text{};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>(params.PngTextKeys[i].c_str());
        text.text = const_cast<char*>(params.PngTextValues[i].c_str());
        text.text_length = params.PngTextValues[i].size();
        writer.texts.push_back(text);
    }

    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, WriteError, IgnoreWarning);
    // libpng's default bound of a million pixels a side is a reader's guard;
    // the format's own fields hold 2^31 - 1.
    if (writer.png) png_set_user_limits(writer.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    if (writer.png) writer.info = png_create_info_struct(writer.png);
    if (!writer.png || !writer.info || !WritePicture(writer, plan, params))
        throw EInvalidGraphic("Error on creating PNG");
}

bool IEIsPNGStream(TStream& stream) {
    const int64_t position = stream.GetPosition();
    uint8_t signature[8] = {};
    const int64_t got = stream.Read(signature, 8);
    stream.SetPosition(position);
    return got >= 4 && png_sig_cmp(signature, 0, 4) == 0;
}
