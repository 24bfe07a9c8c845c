// The TIFF writer: one little-endian page, its strips in the chosen
// compression, and its directory linked into a new file or into the chain
// of a file this writer made.
#include <algorithm>
#include <cstring>
#include <set>
#include <string>

#include "imaging/core/ie_color_reduce.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_meta_tags.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/core/ie_streams.h"
#include "imaging/core/ie_tiff_dir.h"
#include "imaging/core/ie_zlib.h"
#include "imaging/io/ie_ccitt.h"
#include "imaging/io/ie_exif.h"
#include "imaging/io/ie_format_filter.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_tiff.h"
#include "imaging/io/ie_tiff_lzw.h"
#include "imaging/io/ie_writer_form.h"

namespace {

enum TKind { kWhiteIsZero, kGray, kRGB, kPalette, kCMYK, kLab };

// What the page is written as.
struct TPlan {
    TIEBitmap* bitmap = nullptr;          // the working bitmap
    std::unique_ptr<TIEBitmap> owned;      // a converted copy, when one was made
    TKind kind = kRGB;
    uint16_t compression = 1;
    bool twoD = false;                     // Group 3 two-dimensional
    int32_t predictor = 1;
    int32_t bits = 8;                      // per sample
    int32_t samples = 3;
    bool alpha = false;
    std::vector<uint8_t> alphaRows;        // width x height when alpha is written
    std::unique_ptr<TIEQuantizer> quantizer;
    std::vector<TRGB> palette;
    TIETIFFLZWCompressor lzw = nullptr;
};

std::unique_ptr<TIEBitmap> CopyAs(TIEBitmap& source, TIEPixelFormat format) {
    auto copy = std::make_unique<TIEBitmap>();
    copy->Assign(source);
    copy->ConvertToPixelFormat(format);
    return copy;
}

// The inks a CMYK document was read from (16-bit ones brought to 8 bits as
// they were read), with the picture's alpha, when the picture is still the
// one the reader made of them and goes out as CMYK: converted back it would
// not give them again. Fewer samples asked for are a page of fewer, but
// where the picture's transparency keeps it in colour it keeps its inks.
std::unique_ptr<TIEBitmap> KeptInks(TIEBitmap& source, const TIOParamsVals& params) {
    if (params.TiffPhotometric != 5 || (params.SamplesPerPixel < 4 && !IEHasTransparency(source))) return nullptr;
    return IEKeptCMYKCopyOf(source, params);
}

// Chooses the working bitmap and the page's layout; the parameters follow.
// False, with the reason in message, when no page can hold the picture; an
// option the page could not take and what took its place go in message too.
bool MakePlan(TIEBitmap& source, TIOParamsVals& params, TPlan& plan, std::string& message) {
    plan.bitmap = &source;
    TIEPixelFormat format = source.GetPixelFormat();
    // Transparency goes out as RGB with alpha whatever depth was asked: a
    // palette, 8-bit gray, bilevel or CIELab page would drop it. 16-bit
    // gray and RGB keep their depth with a 16-bit alpha beside them.
    const bool transparent = IEHasTransparency(source);
    const int32_t bitsPerSample = IEWriterBitsPerSample(params);
    const bool wantsBilevel = bitsPerSample == 1 && params.SamplesPerPixel == 1 && !transparent;
    TRGB twoColours[2] = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    if (wantsBilevel && format != ie1g) {
        // CCITT pages are black and white: their pixels go by their grey,
        // where other pages keep one or two colours as a palette of one
        // bit.
        const bool ccitt = params.TiffCompression >= 1 && params.TiffCompression <= 4;
        if (!ccitt) plan.owned = IEBitmapToBWIfTwoColors(source, twoColours[0], twoColours[1], true);
        if (!plan.owned) {
            twoColours[0] = TRGB{0, 0, 0}, twoColours[1] = TRGB{255, 255, 255};
            plan.owned = IEWriterBilevel(source);
        }
        plan.bitmap = plan.owned.get();
    } else if ((!wantsBilevel && format == ie1g) ||
               (transparent && (format == ie8p || format == ie8g || format == ieCIELab))) {
        plan.owned = CopyAs(source, ie24RGB);
        plan.bitmap = plan.owned.get();
    } else if (format != ie1g && format != ie8p && format != ie8g && format != ie16g && format != ie24RGB &&
               format != ieCMYK && format != ieRGB48 && format != ieCIELab) {
        plan.owned = CopyAs(source, ie24RGB);
        plan.bitmap = plan.owned.get();
    }
    if (plan.bitmap == &source && !wantsBilevel) {
        if (std::unique_ptr<TIEBitmap> inks = KeptInks(source, params)) {
            plan.owned = std::move(inks);
            plan.bitmap = plan.owned.get();
        }
    }
    TIEBitmap& bitmap = *plan.bitmap;
    format = bitmap.GetPixelFormat();

    switch (format) {
        case ie1g:
            plan.kind = kGray, plan.bits = 1, plan.samples = 1;
            // Two colours other than black and white make a palette of two.
            if (!(twoColours[0] == TRGB{0, 0, 0} && twoColours[1] == TRGB{255, 255, 255})) {
                plan.kind = kPalette;
                plan.palette.assign(twoColours, twoColours + 2);
            }
            break;
        case ie8g: plan.kind = kGray, plan.bits = 8, plan.samples = 1; break;
        case ie16g: plan.kind = kGray, plan.bits = 16, plan.samples = 1; break;
        case ie8p:
            plan.kind = kPalette, plan.bits = 8, plan.samples = 1;
            for (int32_t i = 0; i < 256; ++i)
                plan.palette.push_back(i < bitmap.GetPaletteLen() ? bitmap.GetPaletteColor(i) : TRGB{});
            break;
        case ieCMYK: plan.kind = kCMYK, plan.bits = 8, plan.samples = 4; break;
        case ieRGB48: plan.kind = kRGB, plan.bits = 16, plan.samples = 3; break;
        case ieCIELab: plan.kind = kLab, plan.bits = 8, plan.samples = 3; break;
        default:
            if (params.SamplesPerPixel == 1 && bitsPerSample >= 2 && bitsPerSample <= 8 && !transparent) {
                // A palette of as many colours as the bits hold; a gray one
                // is written as gray levels.
                const int32_t colours = 1 << bitsPerSample;
                plan.palette.assign(static_cast<size_t>(colours), TRGB{});
                plan.quantizer = std::make_unique<TIEQuantizer>(bitmap, plan.palette.data(), colours, DefaultQuantizerMethod,
                                                                DefaultQuantizerQuality);
                plan.kind = plan.quantizer->IsGray() ? kGray : kPalette;
                plan.bits = bitsPerSample;
                plan.samples = 1;
            } else if (params.TiffPhotometric == 5) {
                plan.kind = kCMYK, plan.bits = 8, plan.samples = 4;
            } else if (params.TiffPhotometric == 7 && !transparent) {
                plan.kind = kLab, plan.bits = 8, plan.samples = 3;
            } else {
                plan.kind = kRGB, plan.bits = 8, plan.samples = 3;
            }
            break;
    }

    switch (params.TiffCompression) {
        case 1: plan.compression = 2; break;
        case 2: plan.compression = 3; break;
        case 3: plan.compression = 3, plan.twoD = true; break;
        case 4: plan.compression = 4; break;
        case 5:
            plan.lzw = params.TiffLZWCompress ? params.TiffLZWCompress : TIFFLZWCompressorHook;
            plan.compression = plan.lzw ? 5 : 1;
            break;
        case 6:
        case 7: plan.compression = 7; break;
        case 8: plan.compression = 32773; break;
        case 9:
        case 10: plan.compression = 32946; break;
        default: plan.compression = 1; break;
    }
    const bool ccitt = plan.compression >= 2 && plan.compression <= 4;
    if (ccitt && format != ie1g) plan.compression = 1;
    if (ccitt && format == ie1g) plan.kind = kWhiteIsZero;
    // JPEG takes 8-bit gray, RGB and CMYK, RGB with its alpha.
    if (plan.compression == 7 &&
        !((plan.kind == kRGB || plan.kind == kCMYK || (plan.kind == kGray && format == ie8g)) && plan.bits == 8))
        plan.compression = 1;
    // Every layout left with transparency holds an alpha sample.
    plan.alpha = transparent;
    // JPEG data hold at most four samples in the coder every reader uses:
    // CMYK with alpha (often JPEG only because the file it came from was)
    // takes a lossless compression in its place.
    if (plan.compression == 7 && plan.kind == kCMYK && plan.alpha) {
        plan.lzw = params.TiffLZWCompress ? params.TiffLZWCompress : TIFFLZWCompressorHook;
        plan.compression = plan.lzw ? 5 : 32946;
        params.TiffCompression = plan.lzw ? 5 : 9;
        message = std::string("JPEG data in a TIFF page hold at most four samples: the CMYK picture with alpha was "
                              "saved with ") + (plan.lzw ? "LZW" : "Deflate") + " compression";
    }
    if (plan.alpha && !(plan.kind == kRGB || plan.kind == kCMYK || (plan.kind == kGray && plan.bits == 16))) {
        message = "A TIFF page of this layout cannot hold the picture's alpha";
        return false;
    }
    if (plan.alpha) ++plan.samples;
    if (plan.compression == 5 && plan.kind == kRGB && plan.bits == 8 && !plan.alpha) plan.predictor = 2;

    // The parameters say what was written.
    params.BitsPerSample = plan.bits;
    params.SamplesPerPixel = plan.samples;
    static const uint8_t kPhotometric[] = {0, 1, 2, 3, 5, 7};
    params.TiffPhotometric = kPhotometric[plan.kind];
    if (plan.compression == 1) params.TiffCompression = 0;
    return true;
}

uint16_t PhotometricTag(const TPlan& plan, int32_t jpegColorSpace) {
    if (plan.compression == 7 && plan.kind == kRGB && !plan.alpha && jpegColorSpace != 0) return 6;
    static const uint16_t kTag[] = {0, 1, 2, 3, 5, 8};
    return kTag[plan.kind];
}

// Row y's samples (pixelBytes a pixel) with the alpha after each pixel's
// samples when the page carries it: a byte on pages of 8 bits, a
// little-endian word on those of 16.
void AddAlpha(const TPlan& plan, int32_t y, int32_t width, size_t pixelBytes, std::vector<uint8_t>& out) {
    if (!plan.alpha) return;
    const uint8_t* alpha = &plan.alphaRows[static_cast<size_t>(y) * static_cast<size_t>(width)];
    const bool word = plan.bits == 16;
    std::vector<uint8_t> samples;
    samples.swap(out);
    out.reserve(static_cast<size_t>(width) * (pixelBytes + (word ? 2 : 1)));
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
        out.insert(out.end(), samples.begin() + static_cast<ptrdiff_t>(pixelBytes * x),
                   samples.begin() + static_cast<ptrdiff_t>(pixelBytes * (x + 1)));
        out.push_back(alpha[x]);
        if (word) out.push_back(alpha[x]);  // a * 257
    }
}

// The bytes of row y as the page stores them, before compression.
void RawRow(TPlan& plan, int32_t y, std::vector<uint8_t>& out) {
    TIEBitmap& bitmap = *plan.bitmap;
    const int32_t width = bitmap.GetWidth();
    const uint8_t* row = bitmap.GetScanline(y);
    // Every layout below sets each byte of the row: the buffer of the row
    // before is reused as it is, not cleared first.
    switch (bitmap.GetPixelFormat()) {
        case ie1g: {
            const int32_t bytes = (width + 7) / 8;
            out.assign(row, row + bytes);
            // CCITT codes 0 as white; the bitmap holds 1 for white.
            if (plan.kind == kWhiteIsZero)
                for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
            if (width % 8) out.back() &= static_cast<uint8_t>(0xFF00u >> (width % 8));
            if (plan.kind == kWhiteIsZero) return;
            return;
        }
        case ie8g:
        case ie8p: out.assign(row, row + width); return;
        case ie16g:
            out.assign(row, row + 2 * width);
            AddAlpha(plan, y, width, 2, out);
            return;
        case ieCMYK:
            out.resize(static_cast<size_t>(width) * 4);
            for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(255 - row[i]);
            AddAlpha(plan, y, width, 4, out);
            return;
        case ieRGB48:
            out.assign(row, row + 6 * width);
            AddAlpha(plan, y, width, 6, out);
            return;
        case ieCIELab: out.assign(row, row + 3 * width); return;
        default: break;
    }
    // ie24RGB.
    if (plan.quantizer) {
        std::vector<uint8_t> indexes(static_cast<size_t>(width));
        for (int32_t x = 0; x < width; ++x) {
            const TRGB c{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
            indexes[static_cast<size_t>(x)] = static_cast<uint8_t>(std::max(plan.quantizer->ColorIndex(c), 0));
        }
        if (plan.bits == 8) {
            out = std::move(indexes);
            return;
        }
        out.assign(static_cast<size_t>((int64_t{width} * plan.bits + 7) / 8), 0);
        for (int32_t x = 0; x < width; ++x)
            for (int32_t b = 0; b < plan.bits; ++b)
                if (indexes[static_cast<size_t>(x)] >> (plan.bits - 1 - b) & 1) {
                    const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(plan.bits) + static_cast<size_t>(b);
                    out[bit >> 3] |= static_cast<uint8_t>(0x80u >> (bit & 7));
                }
        return;
    }
    if (plan.kind == kLab) {
        out.resize(static_cast<size_t>(width) * 3);
        for (int32_t x = 0; x < width; ++x)
            IERGB2TIFFLab(TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]}, &out[3 * static_cast<size_t>(x)]);
        return;
    }
    if (plan.kind == kCMYK) {
        out.resize(static_cast<size_t>(width) * 4);
        IEConvertColorRow(row, iecBGR, out.data(), nullptr, width, iecCMYK);
        for (uint8_t& b : out) b = static_cast<uint8_t>(255 - b);
        AddAlpha(plan, y, width, 4, out);
        return;
    }
    // Blue, green, red in, red, green, blue out: one pass over the row for
    // each layout, with no test inside it.
    if (width <= 0) {
        out.clear();
        return;
    }
    const uint8_t* in = row;
    const uint8_t* const end = row + 3 * static_cast<size_t>(width);
    if (plan.alpha) {
        out.resize(static_cast<size_t>(width) * 4);
        const uint8_t* alpha = &plan.alphaRows[static_cast<size_t>(y) * static_cast<size_t>(width)];
        for (uint8_t* o = out.data(); in != end; in += 3, o += 4, ++alpha) {
            o[0] = in[2], o[1] = in[1], o[2] = in[0];
            o[3] = *alpha;
        }
        return;
    }
    out.resize(static_cast<size_t>(width) * 3);
    uint8_t* o = out.data();
    o[0] = in[2], o[1] = in[1], o[2] = in[0];
    if (plan.predictor == 2) {
        // Each sample less the same sample of the pixel before.
        for (in += 3, o += 3; in != end; in += 3, o += 3) {
            o[0] = static_cast<uint8_t>(in[2] - in[-1]);
            o[1] = static_cast<uint8_t>(in[1] - in[-2]);
            o[2] = static_cast<uint8_t>(in[0] - in[-3]);
        }
    } else {
        for (in += 3, o += 3; in != end; in += 3, o += 3) o[0] = in[2], o[1] = in[1], o[2] = in[0];
    }
}

// Writes the strips; false when the abort flag stopped the work.
bool WriteImageData(TStream& stream, TPlan& plan, TIOParamsVals& params, TIEProgressRec& progress,
                    TIETIFFIFDWriter& page) {
    TIEBitmap& bitmap = *plan.bitmap;
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    bool failed = false;
    std::vector<uint32_t> offsets, counts;
    int32_t rowsPerStrip = height;
    if (plan.alpha) {
        TIEBitmap& alpha = *bitmap.GetAlphaChannel();
        plan.alphaRows.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(&plan.alphaRows[static_cast<size_t>(y) * static_cast<size_t>(width)], alpha.GetScanline(y),
                        static_cast<size_t>(width));
    }
    if (plan.compression == 7 && (plan.alpha || plan.kind == kCMYK)) {
        // Red, green, blue and alpha, or the four inks, as the samples of
        // the JPEG data, as stored: no colour transform, the photometric
        // tag says what they are.
        TMemoryStream jpeg;
        TJpegEncoder encoder(&failed);
        TJpegEncodeSettings settings;
        settings.width = width, settings.height = height;
        settings.inputComponents = plan.samples;
        settings.asStored = true;
        settings.quality = params.TiffJpegQuality;
        bool written = encoder.Start(jpeg, settings);
        std::vector<uint8_t> row;
        for (int32_t y = 0; y < height && written; ++y) {
            RawRow(plan, y, row);
            written = encoder.WriteScanline(row.data());
            progress.Report(static_cast<int>(int64_t{y} * 100 / height));
        }
        if (!written || !encoder.Finish() || failed) {
            progress.Abort();
            return false;
        }
        offsets.push_back(static_cast<uint32_t>(stream.GetPosition()));
        IEStreamWriteChecked(stream, failed, jpeg.Memory(), static_cast<int32_t>(jpeg.Bytes().size()));
        counts.push_back(static_cast<uint32_t>(jpeg.Bytes().size()));
    } else if (plan.compression == 7) {
        TMemoryStream jpeg;
        TIOParamsVals temp(nullptr);
        temp.JpegQuality = params.TiffJpegQuality;
        // Colour goes as YCbCr, or with TiffJpegColorSpace 0 as the RGB
        // components themselves; the tags below say which.
        const bool ycbcr = plan.kind == kRGB && params.TiffJpegColorSpace != 0;
        temp.JpegColorSpace = plan.kind == kGray ? 1 : ycbcr ? 2 : 0;
        TIEBitmap* source = &bitmap;
        IEWriteJPEGStream(jpeg, *source, temp, progress);
        if (progress.Aborting()) return false;
        offsets.push_back(static_cast<uint32_t>(stream.GetPosition()));
        IEStreamWriteChecked(stream, failed, jpeg.Memory(), static_cast<int32_t>(jpeg.Bytes().size()));
        counts.push_back(static_cast<uint32_t>(jpeg.Bytes().size()));
        if (ycbcr) page.AddShorts(530, {2, 2});
    } else {
        if (plan.compression != 32946 && height > 0) {
            const int64_t rowLength = (int64_t{width} * plan.bits * plan.samples + 7) / 8;
            const int64_t n = std::max<int64_t>(int64_t{height} * rowLength / 524288, 1);
            rowsPerStrip = static_cast<int32_t>(std::max<int64_t>(height / n, 1));
        }
        std::vector<uint8_t> row, packed;
        TCCITTEncoderState ccitt;
        TIETIFFLZWState* lzw = nullptr;
        std::unique_ptr<TZCompressionStream> deflate;
        const int32_t fillOrder = params.TiffFillOrder == 2 ? 2 : 1;
        auto endStrip = [&] {
            switch (plan.compression) {
                case 3:
                    if (plan.twoD) CCITTEncodeRowG3_2D(nullptr, width, stream, ccitt, failed, fillOrder);
                    else CCITTEncodeRow1D(nullptr, 0, stream, ccitt, failed, fillOrder);
                    break;
                case 4: CCITTEncodeRowG4(nullptr, width, stream, ccitt, failed, fillOrder); break;
                case 5: plan.lzw(nullptr, 0, stream, lzw); lzw = nullptr; break;
                case 32946: deflate.reset(); break;
                default: break;
            }
            ccitt = TCCITTEncoderState{};
            counts.push_back(static_cast<uint32_t>(stream.GetPosition() - offsets.back()));
        };
        for (int32_t y = 0; y < height && !failed && !progress.Aborting(); ++y) {
            if (y % rowsPerStrip == 0) {
                offsets.push_back(static_cast<uint32_t>(stream.GetPosition()));
                if (plan.compression == 32946)
                    deflate = std::make_unique<TZCompressionStream>(stream, std::clamp(params.TiffZIPCompression, 0, 2) + 1);
            }
            RawRow(plan, y, row);
            const auto length = static_cast<int32_t>(row.size());
            switch (plan.compression) {
                case 2: CCITTEncodeRowMH(row.data(), width, stream, failed, fillOrder); break;
                case 3:
                    if (plan.twoD) CCITTEncodeRowG3_2D(row.data(), width, stream, ccitt, failed, fillOrder);
                    else CCITTEncodeRow1D(row.data(), width, stream, ccitt, failed, fillOrder);
                    break;
                case 4: CCITTEncodeRowG4(row.data(), width, stream, ccitt, failed, fillOrder); break;
                case 5: plan.lzw(row.data(), length, stream, lzw); break;
                case 32773:
                    packed.clear();
                    IEPackBitsRow(row.data(), length, packed);
                    IEStreamWriteChecked(stream, failed, packed.data(), static_cast<int32_t>(packed.size()));
                    break;
                case 32946: deflate->WriteBuffer(row.data(), length); break;
                default: IEStreamWriteChecked(stream, failed, row.data(), length); break;
            }
            if ((y + 1) % rowsPerStrip == 0 || y + 1 == height) endStrip();
            progress.Report(static_cast<int>(int64_t{y} * 100 / height));
        }
        if (lzw) plan.lzw(nullptr, 0, stream, lzw);
    }
    if (failed) progress.Abort();
    if (progress.Aborting()) return false;
    page.AddLong(278, static_cast<uint32_t>(rowsPerStrip));
    if (offsets.size() == 1) {
        page.AddLong(273, offsets[0]);
        page.AddLong(279, counts[0]);
    } else {
        page.AddLongs(273, offsets);
        page.AddLongs(279, counts);
    }
    return true;
}

// Whether an ICC profile's colour space (header bytes 16 to 19) is that of
// the samples of a page of this kind.
bool ProfileFits(const std::vector<uint8_t>& raw, TKind kind) {
    if (raw.size() < 128) return false;
    const std::string space(raw.begin() + 16, raw.begin() + 20);
    switch (kind) {
        case kWhiteIsZero:
        case kGray: return space == "GRAY";
        case kRGB:
        case kPalette: return space == "RGB ";
        case kCMYK: return space == "CMYK";
        default: return space == "Lab ";
    }
}

// Finds where a new page links in; false when the stream holds no TIFF of
// this writer.
bool FindLink(TStream& stream, int64_t start, int32_t wanted, int64_t& linkPosition, uint32_t& oldLink,
              int32_t& pages) {
    uint8_t header[4];
    stream.SetPosition(start);
    if (stream.Read(header, 4) != 4 || header[0] != 'I' || header[1] != 'I') return false;
    const int64_t size = stream.GetSize();
    int64_t link = start + 4;
    std::set<uint32_t> visited;
    linkPosition = -1;
    for (pages = 0;; ++pages) {
        uint8_t b[4];
        stream.SetPosition(link);
        if (stream.Read(b, 4) != 4) return false;
        const uint32_t next = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
        if (pages == wanted || (next == 0 && linkPosition < 0)) {
            linkPosition = link;
            oldLink = next;
        }
        if (next == 0) break;
        if (next + 2 > size || !visited.insert(next).second) return false;
        stream.SetPosition(next);
        uint8_t c[2];
        if (stream.Read(c, 2) != 2) return false;
        link = int64_t{next} + 2 + 12 * (c[0] | c[1] << 8);
    }
    return true;
}

}  // namespace

int32_t IEWriteTIFFStream(TStream& stream, bool insert, TIEBitmap* bitmap, TIOParamsVals& params,
                          TIEProgressRec& progress, std::string* message) {
    const int64_t start = stream.GetPosition();
    int64_t linkPosition = start + 4;
    uint32_t oldLink = 0;
    int32_t result = 1;
    if (insert) {
        int32_t pages = 0;
        if (!FindLink(stream, start, params.TiffImageIndex, linkPosition, oldLink, pages)) {
            progress.Abort();
            return 0;
        }
        result = pages + 1;
        stream.Seek(0, TSeekOrigin::End);
    } else {
        const uint8_t placeholder[8] = {};
        stream.WriteBuffer(placeholder, 8);
    }
    TIETIFFIFDWriter page(stream);
    IEWriteTIFFMetadata(page, stream, params);
    TPlan plan;
    if (bitmap) {
        std::string said;
        const bool planned = MakePlan(*bitmap, params, plan, said);
        if (message) *message = said;
        if (!planned) {
            progress.Abort();
            return 0;
        }
        TIEBitmap& work = *plan.bitmap;
        page.AddLong(256, static_cast<uint32_t>(work.GetWidth()));
        page.AddLong(257, static_cast<uint32_t>(work.GetHeight()));
        page.AddShorts(258, std::vector<uint16_t>(static_cast<size_t>(plan.samples), static_cast<uint16_t>(plan.bits)));
        page.AddShort(259, plan.compression);
        page.AddShort(262, PhotometricTag(plan, params.TiffJpegColorSpace));
        page.AddASCII(269, params.TiffDocumentName);
        if (plan.compression >= 2 && plan.compression <= 4) {
            page.AddShort(266, static_cast<uint16_t>(params.TiffFillOrder == 2 ? 2 : 1));
            page.AddLong(327, 0);
        }
        page.AddShort(284, 1);
        const uint8_t oldMode = work.AccessMode;
        work.AccessMode = 1;
        const bool written = WriteImageData(stream, plan, params, progress, page);
        work.AccessMode = oldMode;
        if (!written) return 0;
        page.AddShort(277, static_cast<uint16_t>(plan.samples));
        if (plan.alpha) page.AddShort(338, 2);
        if (plan.predictor == 2) page.AddShort(317, 2);
        page.AddASCII(285, params.TiffPageName);
        if (params.TiffXPos != 0) page.AddRationals(286, {params.TiffXPos / 1.0});
        if (params.TiffYPos != 0) page.AddRationals(287, {params.TiffYPos / 1.0});
        if (plan.compression == 3) page.AddLong(292, plan.twoD ? 1 : 0);
        if (plan.compression == 4) page.AddLong(293, 0);
        page.AddLong(254, 0);
        if (params.TiffPageNumber >= 0 || params.TiffPageCount >= 0)
            page.AddShorts(297, {static_cast<uint16_t>(std::max(params.TiffPageNumber, 0)),
                                 static_cast<uint16_t>(std::max(params.TiffPageCount, 0))});
        if (params.IPTCList.GetCount() > 0) {
            std::vector<uint8_t> iptc = params.IPTCList.SaveToBuffer(false);
            iptc.resize((iptc.size() + 3) / 4 * 4, 0);
            page.AddData(33723, ietLONG, static_cast<uint32_t>(iptc.size() / 4), iptc.data(), iptc.size());
        }
        if (!params.XmpInfo.empty())
            page.AddData(700, ietBYTE, static_cast<uint32_t>(params.XmpInfo.size()),
                         reinterpret_cast<const uint8_t*>(params.XmpInfo.data()), params.XmpInfo.size());
        // The profile goes back when it describes the samples written: not
        // one already applied, nor a CMYK one of a page now RGB.
        if (const TIEICC* profile = params.InputICCProfile();
            profile && !profile->IsApplied() && ProfileFits(profile->Raw(), plan.kind))
            page.AddData(34675, ietUNDEFINED, static_cast<uint32_t>(profile->Raw().size()), profile->Raw().data(),
                         profile->Raw().size());
        if (const TIEImagingAnnot* annotations = params.ImagingAnnot()) {
            const std::vector<uint8_t> data = annotations->SaveToBuffer();
            if (!data.empty()) page.AddData(32932, ietBYTE, static_cast<uint32_t>(data.size()), data.data(), data.size());
        }
        if (plan.kind == kPalette) {
            const size_t n = size_t{1} << plan.bits;
            std::vector<uint16_t> map(3 * n, 0);
            for (size_t i = 0; i < n && i < plan.palette.size(); ++i) {
                map[i] = static_cast<uint16_t>(plan.palette[i].r * 257);
                map[n + i] = static_cast<uint16_t>(plan.palette[i].g * 257);
                map[2 * n + i] = static_cast<uint16_t>(plan.palette[i].b * 257);
            }
            page.AddShorts(320, map);
        }
    }
    const uint32_t directory = page.Write(insert ? oldLink : 0);
    const int64_t end = stream.GetPosition();
    if (insert) {
        IETIFFPatch32(stream, linkPosition, directory, true);
    } else {
        stream.SetPosition(start);
        const uint8_t header[4] = {'I', 'I', 42, 0};
        stream.WriteBuffer(header, 4);
        IETIFFPatch32(stream, start + 4, directory, true);
    }
    stream.SetPosition(end);
    return result;
}
