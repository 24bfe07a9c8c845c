// TIEBitmap's whole-image pixel work: conversion between the eleven pixel
// formats, rectangle copies and moves, canvas resizing and single-pixel reads.
#include <algorithm>
#include <cstring>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_color_reduce.h"
#include "imaging/core/ie_dib_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_quantizer.h"
#include "platform/mathutil.h"

namespace {

// Ordered-dither matrix, first index x mod 8, second y mod 8.
constexpr uint8_t kDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

int32_t Gray8(TRGB c) { return IERGBToGray(c); }
// The weights add up to 257000, so dividing by 1000 scales the weighted mean by 257 as well: white
// gives 255 * 257000 / 1000 = 65535. The largest sum, 65535000, fits in 32 bits.
uint16_t Gray16(TRGB c) { return static_cast<uint16_t>((c.r * 54484 + c.g * 183241 + c.b * 19275) / 1000); }
// The weights add up to 1, so white gives 1.0 and black 0.0, the range that the other conversions
// to and from ie32f assume.
float GrayF(TRGB c) { return static_cast<float>((c.r * 0.2126 + c.g * 0.7152 + c.b * 0.0722) / 255); }

// Samples are moved with memcpy here and in the helpers below, so a row pointer needs no
// particular alignment and no byte buffer is read through a pointer of another type.
uint16_t Word(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}
void PutWord(uint8_t* p, uint16_t w) { std::memcpy(p, &w, 2); }
float Float(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
void PutFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }
// The three words are stored as r, g, b by name. Rows of ie24RGB differ: they hold a TRGB as it
// lies in memory, which is why 24-bit code copies three bytes while 48-bit code goes through
// IECreateRGB.
void PutRGB48(uint8_t* p, uint16_t r, uint16_t g, uint16_t b) {
    PutWord(p, r);
    PutWord(p + 2, g);
    PutWord(p + 4, b);
}
// The leftmost pixel is the highest bit of its byte. For x = 10 the byte is 10 >> 3 = 1 and the
// mask 0x80 >> 2 = 0x20. The other seven pixels of the byte keep their value.
void SetBit(uint8_t* row, int32_t x, bool on) {
    auto mask = static_cast<uint8_t>(0x80 >> (x & 7));
    if (on)
        row[x >> 3] |= mask;
    else
        row[x >> 3] &= static_cast<uint8_t>(~mask);
}
bool GetBit(const uint8_t* row, int32_t x) { return (row[x >> 3] & (0x80 >> (x & 7))) != 0; }
// Float values are not clamped: the low byte or word of the truncation.
uint8_t TruncByte(double v) { return static_cast<uint8_t>(Trunc(v)); }
uint16_t TruncWord(double v) { return static_cast<uint16_t>(Trunc(v)); }

// Formats whose conversions to target go through ie24RGB first.
bool NeedsVia24(TIEPixelFormat source, TIEPixelFormat target) {
    // This line ends the recursion: CopyAndConvertFormat converts the source to ie24RGB with a
    // nested conversion, and neither that step nor the one from ie24RGB to the target asks for
    // another detour.
    if (source == ie24RGB || target == ie24RGB) return false;
    switch (source) {
        case ieCMYK: return target != ie32RGB;
        case ieCIELab: return target != ie32RGB;
        case ie32RGB: return true;
        // ie8p is listed because the quantizer branch of CopyAndConvertFormat takes ie24RGB
        // sources. The gray targets are left out, so ConvertRow can compute them from the full
        // 16-bit samples.
        case ieRGB48: return target == ie8p || target == ieCMYK || target == ieCIELab;
        default: return target == ieCMYK || target == ieCIELab;
    }
}

// The 0 .. 63 level an ordered dither compares with the matrix.
int32_t DitherLevel(TIEBitmap& source, const uint8_t* row, int32_t x) {
    // Each format is brought down to six bits: 255 / 4 = 63 and 65535 >> 10 = 63. A float of 1.0
    // would give 64, so that case is clamped, which also takes care of values outside 0 .. 1.
    switch (source.GetPixelFormat()) {
        case ie8g: return row[x] / 4;
        case ie16g: return Word(row + 2 * x) >> 10;
        case ie32f: return std::clamp(static_cast<int32_t>(Trunc(Float(row + 4 * x) * 64.0)), 0, 63);
        case ieRGB48: {
            const uint8_t* p = row + 6 * x;
            return ((p[1]) * IEGrayWeights[0] + (p[3]) * IEGrayWeights[1] + (p[5]) * IEGrayWeights[2]) / 100 / 4;
        }
        default: return Gray8(IERowPixelRGB(source, row, x)) / 4;
    }
}

// With entry i holding gray i, a palette index equals its gray level, so ConvertRow can store gray
// bytes directly as ie8p indices.
void SetGrayRamp(TIEBitmap& bitmap) {
    for (int32_t i = 0; i < 256; ++i) {
        auto v = static_cast<uint8_t>(i);
        bitmap.SetPaletteColor(i, TRGB{v, v, v});
    }
}

// Writes one pixel of colour c in the target format (the ie24RGB rules).
void PutFromRGB(TIEPixelFormat target, uint8_t* row, int32_t x, TRGB c) {
    // ie1g and ie8p fall to the default and write nothing, since a bit needs a threshold and an
    // index needs a palette. Callers that can meet these formats, such as FillRect and
    // SetPixelTRGB, handle them before coming here.
    switch (target) {
        case ie8g: row[x] = static_cast<uint8_t>(Gray8(c)); break;
        case ie16g: PutWord(row + 2 * x, Gray16(c)); break;
        case ie32f: PutFloat(row + 4 * x, GrayF(c)); break;
        case ie24RGB: std::memcpy(row + 3 * x, &c, 3); break;
        case ie32RGB: {
            uint8_t* p = row + 4 * x;
            std::memcpy(p, &c, 3);
            // The fourth byte is set to 255 with every colour written here. FillRect avoids this
            // function for ie32RGB because it leaves that byte as it is.
            p[3] = 255;
            break;
        }
        case ieCMYK: {
            uint32_t cmyk = IERGBToCMYK(IERGBToDWord(c));
            std::memcpy(row + 4 * x, &cmyk, 4);
            break;
        }
        // Multiplying by 257 repeats the byte in both halves of the word, so 0 stays 0, 128
        // becomes 32896 and 255 becomes 65535.
        case ieRGB48: PutRGB48(row + 6 * x, static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                               static_cast<uint16_t>(c.b * 257));
            break;
        case ieCIELab: IERGB2CIELab(c, row + 3 * x); break;
        default: break;
    }
}

}  // namespace

// The caller supplies the row and keeps it mapped during the call; the bitmap is needed for its
// format and, with ie8p, its palette. Neither x nor the row is checked. Formats deeper than 8 bits
// per channel lose precision here, so ConvertRow handles the pairs that can keep it itself.
TRGB IERowPixelRGB(TIEBitmap& bitmap, const uint8_t* row, int32_t x) {
    switch (bitmap.GetPixelFormat()) {
        case ie1g: return GetBit(row, x) ? TRGB{255, 255, 255} : TRGB{};
        case ie8p: return bitmap.GetPaletteColor(row[x]);
        case ie8g: return TRGB{row[x], row[x], row[x]};
        case ie16g: {
            const uint8_t v = IEWordToByte(Word(row + 2 * x));
            return TRGB{v, v, v};
        }
        case ie24RGB: return TRGB{row[3 * x], row[3 * x + 1], row[3 * x + 2]};
        case ie32RGB: return TRGB{row[4 * x], row[4 * x + 1], row[4 * x + 2]};
        case ie32f: {
            // The product is truncated, not rounded: 0.5 * 255 = 127.5 gives 127.
            uint8_t v = TruncByte(Float(row + 4 * x) * 255.0);
            return TRGB{v, v, v};
        }
        case ieCMYK: return IECMYKToRGB(row + 4 * x);
        case ieRGB48: {
            const uint8_t* p = row + 6 * x;
            return IECreateRGB(IEWordToByte(Word(p)), IEWordToByte(Word(p + 2)), IEWordToByte(Word(p + 4)));
        }
        case ieCIELab: return IECIELab2RGB(row + 3 * x);
        default: return TRGB{};
    }
}

void TIEBitmap::SetPixelFormat(TIEPixelFormat format) {
    // The test is more than a shortcut. CopyAndConvertFormat copies no pixels when both formats
    // agree, so converting to the current format would leave newly allocated storage without the
    // picture.
    if (format != GetPixelFormat()) ConvertToPixelFormat(format);
}

// The present content moves into a temporary, storage of the new format is allocated, and the
// pixels are converted back from the temporary. During the conversion both versions exist, so
// memory or file space for the two is needed.
void TIEBitmap::ConvertToPixelFormat(TIEPixelFormat format) {
    if (location_ == ieTBitmap) {
        ConvertTBitmapTo(format);
        return;
    }
    TIEBitmap old;
    MoveContentTo(old);
    // Size and format have to be in place before AllocateStorage, which gets no arguments and has
    // just the members to work from.
    width_ = old.width_;
    height_ = old.height_;
    pixelFormat_ = format;
    AllocateStorage();
    // A bitmap without a format has no pixels to convert; it merely gets storage of the new one.
    if (old.pixelFormat_ != ienull) CopyAndConvertFormat(old);
    // The alpha channel travelled through old; it comes back whatever the
    // source format was, so nothing is lost or left behind.
    if (old.alphaChannel_) alphaChannel_ = std::move(old.alphaChannel_);
}

// The toolkit bitmap takes only the pairs it can hold (1 to 24 bits, 24 to 1
// and to 8-bit gray); any other pair leaves it, and so this bitmap, as it was.
void TIEBitmap::ConvertTBitmapTo(TIEPixelFormat format) {
    if (!vclBitmap_) return;
    const TPixelFormat vcl = vclBitmap_->PixelFormat();
    // With no picture to convert, changing the toolkit bitmap's format is enough.
    if (vclBitmap_->Empty()) {
        if (format == ie1g) vclBitmap_->SetPixelFormat(TPixelFormat::pf1bit);
        if (format == ie24RGB) vclBitmap_->SetPixelFormat(TPixelFormat::pf24bit);
    } else if (vcl == TPixelFormat::pf1bit && format == ie24RGB) {
        // The conversion writes into the toolkit bitmap itself, so it must read its 1-bit pixels
        // from a separate copy.
        std::unique_ptr<TBitmap> clone = IECloneTBitmap(*vclBitmap_);
        TIEProgressRec progress;
        IETBitmap1To24(*clone, *vclBitmap_, progress);
    } else if (vcl == TPixelFormat::pf24bit && (format == ie1g || format == ie8g)) {
        // Converted in memory by the usual rules, then taken back: the
        // toolkit bitmap becomes 1 or 8 bits and the alpha channel stays.
        TIEBitmap work;
        // The location is set before the image is assigned, so that SetPixelFormat on this copy
        // takes the in-memory path. If it were a toolkit bitmap too, the conversion would come
        // back to this function.
        work.location_ = ieMemory;
        // The 1-bit result depends on BilevelMethod of the bitmap being converted, so the working
        // copy needs this bitmap's setting.
        work.BilevelMethod = BilevelMethod;
        work.AssignImage(*this);
        work.SetPixelFormat(format);
        AssignImage(work);
    }
    // Reached for refused pairs as well, so the members are matched to the toolkit bitmap whether
    // or not it changed.
    SyncFromTBitmap();
    BuildRowCache();
}

// Fills this bitmap, already allocated in its target format and size, from source. The source is
// used up on the way: it may itself be turned into ie24RGB, and its alpha channel moves here. Pass
// a temporary, or a bitmap whose content is no longer needed.
void TIEBitmap::CopyAndConvertFormat(TIEBitmap& source) {
    // Nothing is scaled, so sizes must match exactly; otherwise the call returns without touching
    // either bitmap, alpha channel included.
    if (source.width_ != width_ || source.height_ != height_ || location_ == ieTBitmap) return;
    const TIEPixelFormat target = pixelFormat_;
    if (source.pixelFormat_ != ienull && source.pixelFormat_ != target) {
        // Thresholding gets ie16-per-channel colour as ie24RGB, while dithering reads those
        // samples directly through DitherLevel. After the detour the source's format has changed,
        // so it is read again below instead of being remembered from before.
        if (NeedsVia24(source.pixelFormat_, target) ||
            (target == ie1g && source.pixelFormat_ == ieRGB48 && BilevelMethod == 1))
            source.ConvertToPixelFormat(ie24RGB);
        const TIEPixelFormat from = source.pixelFormat_;
        if (target == ie1g) {
            if (BilevelMethod == 1) {
                TIEProgressRec progress;
                IEThresholdToBW(source, *this, -1, progress);
            } else if (BilevelMethod == 0) {
                // Each pixel is compared with a fixed matrix cell and no error is carried over, so
                // rows and pixels are independent. A level of 32 exceeds the entries 0 .. 31 and
                // so lights half the cells of every 8 by 8 block.
                for (int32_t y = 0; y < height_; ++y) {
                    const uint8_t* in = source.GetScanline(y);
                    uint8_t* out = GetScanline(y);
                    for (int32_t x = 0; x < width_; ++x)
                        SetBit(out, x, DitherLevel(source, in, x) > kDither[x & 7][y & 7]);
                }
            }
        } else if (target == ie8p && from == ie24RGB) {
            QuantizeFrom(source);
        } else {
            // ConvertRow writes index 0 or 1 for a 1-bit source, so these two entries must be
            // black and white in this order.
            if (target == ie8p && from == ie1g) {
                SetPaletteColor(0, TRGB{0, 0, 0});
                SetPaletteColor(1, TRGB{255, 255, 255});
            } else if (target == ie8p && from != ie8p) {
                // Sources that get here are gray: the colour formats have become ie24RGB above and
                // went to the quantizer.
                SetGrayRamp(*this);
            }
            for (int32_t y = 0; y < height_; ++y) {
                const uint8_t* in = source.GetScanline(y);
                uint8_t* out = GetScanline(y);
                ConvertRow(source, in, out);
            }
        }
        // Row pointers from GetScanline are not used beyond this point, so both bitmaps can give
        // up their mapped rows.
        source.UnmapAllRows();
        UnmapAllRows();
    }
    // An alpha channel this bitmap had is freed by the move.
    alphaChannel_ = std::move(source.alphaChannel_);
    UpdateTBitmapPalette();
}

// Converts one row of width_ pixels. Pairs where a detour through 8-bit colour would lose
// precision are computed from the samples; the others end in PutFromRGB. It relies on
// CopyAndConvertFormat having set the ie8p palette and having turned sources that need it into
// ie24RGB.
void TIEBitmap::ConvertRow(TIEBitmap& source, const uint8_t* in, uint8_t* out) {
    const TIEPixelFormat from = source.pixelFormat_;
    const TIEPixelFormat target = pixelFormat_;
    const int32_t w = width_;
    if (from == ie8g && target == ie8p) {
        // The gray ramp makes index and gray level equal, so bytes can be copied as they are. The
        // shorter row length is used because the two bitmaps may pad their rows differently.
        std::memcpy(out, in, static_cast<size_t>(std::min(rowLen_, source.rowLen_)));
        return;
    }
    for (int32_t x = 0; x < w; ++x) {
        switch (from) {
            case ie1g: {
                bool on = GetBit(in, x);
                switch (target) {
                    case ie8p: out[x] = on ? 1 : 0; break;
                    // A set bit becomes the top of the target's range: 65535 here, 1.0 for ie32f
                    // and 255 per channel in the default case.
                    case ie16g: PutWord(out + 2 * x, on ? 65535 : 0); break;
                    case ie32f: PutFloat(out + 4 * x, on ? 1.0f : 0.0f); break;
                    default: PutFromRGB(target, out, x, on ? TRGB{255, 255, 255} : TRGB{}); break;
                }
                break;
            }
            case ie8g: {
                uint8_t v = in[x];
                switch (target) {
                    // 257 maps the byte range exactly onto the word range: 255 * 257 = 65535.
                    case ie16g: PutWord(out + 2 * x, static_cast<uint16_t>(v * 257)); break;
                    case ie32f: PutFloat(out + 4 * x, static_cast<float>(v / 255.0)); break;
                    default: PutFromRGB(target, out, x, TRGB{v, v, v}); break;
                }
                break;
            }
            case ie16g: {
                uint16_t v = Word(in + 2 * x);
                const uint8_t hi = IEWordToByte(v);
                switch (target) {
                    case ie8p:
                    case ie8g: out[x] = hi; break;
                    case ie32f: PutFloat(out + 4 * x, static_cast<float>(v / 65535.0)); break;
                    // All 16 bits are kept by repeating the word. Going through PutFromRGB would
                    // keep the upper 8 bits' worth and spread them again.
                    case ieRGB48: PutRGB48(out + 6 * x, v, v, v); break;
                    default: PutFromRGB(target, out, x, TRGB{hi, hi, hi}); break;
                }
                break;
            }
            case ie32f: {
                double f = Float(in + 4 * x);
                switch (target) {
                    case ie8p:
                    case ie8g: out[x] = TruncByte(f * 255); break;
                    // Scaled and then truncated: 0.5 * 65535 = 32767.5 gives 32767.
                    case ie16g: PutWord(out + 2 * x, TruncWord(f * 65535)); break;
                    case ieRGB48: {
                        uint16_t v = TruncWord(f * 65535);
                        PutRGB48(out + 6 * x, v, v, v);
                        break;
                    }
                    default: {
                        uint8_t v = TruncByte(f * 255);
                        PutFromRGB(target, out, x, TRGB{v, v, v});
                        break;
                    }
                }
                break;
            }
            case ieRGB48: {
                uint16_t r = Word(in + 6 * x), g = Word(in + 6 * x + 2), b = Word(in + 6 * x + 4);
                switch (target) {
                    case ie8g:
                        out[x] = static_cast<uint8_t>(
                            (IEWordToByte(r) * IEGrayWeights[0] + IEWordToByte(g) * IEGrayWeights[1] + IEWordToByte(b) * IEGrayWeights[2]) /
                            100);
                        break;
                    // The weights add up to 1000, so equal channels give their own value back,
                    // 65535 included. The largest sum, 65535000, still fits in 32 bits.
                    case ie16g: PutWord(out + 2 * x, static_cast<uint16_t>((r * 212 + g * 713 + b * 75) / 1000)); break;
                    case ie32f:
                        PutFloat(out + 4 * x, static_cast<float>((r * 0.2126 / 256 + g * 0.7152 / 256 + b * 0.0722 / 256) / 255));
                        break;
                    default:
                        PutFromRGB(target, out, x, IECreateRGB(IEWordToByte(r), IEWordToByte(g), IEWordToByte(b)));
                        break;
                }
                break;
            }
            default: {
                // ie8p, ie24RGB, ie32RGB, ieCMYK, ieCIELab: through the colour.
                TRGB c = IERowPixelRGB(source, in, x);
                if (from == ie8p && target == ie16g)
                    PutWord(out + 2 * x, Gray16(c));
                else
                    PutFromRGB(target, out, x, c);
                break;
            }
        }
    }
}

// ie24RGB to ie8p through a quantizer of PaletteColors colours; all 256
// entries become the palette.
void TIEBitmap::QuantizeFrom(TIEBitmap& source) {
    TRGB palette[256] = {};
    for (int32_t i = 0; i < 256; ++i) source.GetPaletteColor(i, palette[i]);
    // At most 256 colours can be asked for, because an index has to fit in one byte; a setting of
    // 0 or less is raised to 1.
    TIEQuantizer quantizer(source, palette, std::clamp(PaletteColors, 1, 256));
    for (int32_t i = 0; i < 256; ++i) SetPaletteColor(i, palette[i]);
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* in = source.GetScanline(y);
        uint8_t* out = GetScanline(y);
        // A negative answer from ColorIndex becomes index 0. Cast directly to a byte, -1 would
        // turn into index 255.
        for (int32_t x = 0; x < width_; ++x)
            out[x] = static_cast<uint8_t>(std::max(quantizer.ColorIndex(TRGB{in[3 * x], in[3 * x + 1], in[3 * x + 2]}), 0));
    }
}

// Trims a copy to both bitmaps and reports whether anything is left. The coordinates are changed
// in place, even when the result is false, so callers must use the trimmed values and not the ones
// they passed in.
bool TIEBitmap::ClipCopy(TIEBitmap& destination, int32_t& srcX, int32_t& srcY, int32_t& dstX, int32_t& dstY,
                         int32_t& width, int32_t& height) {
    if (IsEmpty() || destination.IsEmpty()) return false;
    // What sticks out on the left of the destination is dropped from the source too, which keeps
    // the pixels aligned. With dstX = -3, srcX = 5 and width = 10, the copy becomes dstX = 0, srcX
    // = 8 and width = 7. The rows are treated alike below.
    if (dstX < 0) {
        srcX -= dstX;
        width += dstX;
        dstX = 0;
    }
    if (dstY < 0) {
        srcY -= dstY;
        height += dstY;
        dstY = 0;
    }
    dstX = std::min(dstX, destination.width_ - 1);
    dstY = std::min(dstY, destination.height_ - 1);
    srcX = std::min(std::max(srcX, 0), width_ - 1);
    srcY = std::min(std::max(srcY, 0), height_ - 1);
    // The size is limited by what remains to the right of each start. A width or height that was
    // zero or negative stays so, and the last line then refuses the copy.
    width = std::min({width, width_ - srcX, destination.width_ - dstX});
    height = std::min({height, height_ - srcY, destination.height_ - dstY});
    return width > 0 && height > 0;
}

// Copies without converting: the formats must be equal, or ie1g to ie24RGB; other pairs leave the
// destination unchanged. For ie8p the indices are copied and the palette is not, so colours match
// only if both palettes do. Alpha channels are not touched; MergeAlphaRectTo deals with those.
void TIEBitmap::CopyRectTo(TIEBitmap& destination, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                           int32_t width, int32_t height) {
    if (!ClipCopy(destination, srcX, srcY, dstX, dstY, width, height)) return;
    const TIEPixelFormat from = pixelFormat_, to = destination.pixelFormat_;
    const bool bothBits = from == ie1g && to == ie1g;
    const bool bitsToRGB = from == ie1g && to == ie24RGB;
    // ie32RGB copies its four bytes too: nothing useful is gained by refusing.
    const bool same = from == to && from != ie1g && from != ienull;
    if (!bothBits && !bitsToRGB && !same) return;
    // For ie1g this division gives 0, which does no harm because both 1-bit branches work with
    // pixel positions and do not use it.
    const size_t bytes = static_cast<size_t>(IEBitsPerPixel[from] / 8);
    std::vector<uint8_t> buffer(static_cast<size_t>(rowLen_));
    for (int32_t r = 0; r < height; ++r) {
        // A copy of the row, so both bitmaps may be file-backed or the same.
        std::memcpy(buffer.data(), GetScanline(srcY + r), buffer.size());
        uint8_t* out = destination.GetScanline(dstY + r);
        if (bothBits)
            IECopyBits(out, buffer.data(), dstX, rowLen_, width, srcX);
        else if (bitsToRGB)
            for (int32_t x = 0; x < width; ++x)
                std::memset(out + 3 * (dstX + x), GetBit(buffer.data(), srcX + x) ? 255 : 0, 3);
        else
            std::memmove(out + bytes * static_cast<size_t>(dstX), buffer.data() + bytes * static_cast<size_t>(srcX),
                         bytes * static_cast<size_t>(width));
        // A file-backed destination gives up its row after each pass, so mapped rows do not pile
        // up over a tall rectangle.
        if (destination.location_ == ieFile) destination.UnmapAllRows();
    }
    UnmapAllRows();
}

// Both corners are inclusive and are trimmed to the bitmap. The meaning of value follows the
// format: zero or not for ie1g, a palette index for ie8p, a level for the gray formats, and a
// TColor for the colour formats.
void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double value) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, width_ - 1);
    y2 = std::min(y2, height_ - 1);
    if (y2 < y1 || x2 < x1 || IsEmpty()) return;
    auto v = static_cast<int32_t>(Trunc(value));
    TRGB c = IEColorToRGB(static_cast<TColor>(v));
    for (int32_t y = y1; y <= y2; ++y) {
        uint8_t* row = GetScanline(y);
        for (int32_t x = x1; x <= x2; ++x) {
            switch (pixelFormat_) {
                case ie1g: SetBit(row, x, v != 0); break;
                case ie8p:
                case ie8g: row[x] = static_cast<uint8_t>(v); break;
                case ie16g: PutWord(row + 2 * x, static_cast<uint16_t>(v)); break;
                case ie32f: PutFloat(row + 4 * x, static_cast<float>(v)); break;
                // Three of the four bytes are written, so the fourth keeps what it held before the
                // fill.
                case ie32RGB: std::memcpy(row + 4 * x, &c, 3); break;
                default: PutFromRGB(pixelFormat_, row, x, c); break;
            }
        }
    }
    UnmapAllRows();
}

// Moves an inclusive rectangle and fills the place it left. The whole block is held in a
// temporary, so old and new place may overlap in any direction. The fill must come between the two
// copies: done last, it would wipe out the part of the moved block that lies over its old place.
void TIEBitmap::MoveRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dstX, int32_t dstY, double fill) {
    if (x2 < x1 || y2 < y1) return;
    TIEBitmap temporary(x2 - x1 + 1, y2 - y1 + 1, pixelFormat_);
    CopyRectTo(temporary, x1, y1, 0, 0, temporary.width_, temporary.height_);
    FillRect(x1, y1, x2, y2, fill);
    temporary.CopyRectTo(*this, 0, 0, dstX, dstY, temporary.width_, temporary.height_);
}

// Shrinking and growing are handled on opposite sides of the size change. The part to keep is
// moved to the top left before SetWidth and SetHeight cut the right and bottom, and new space is
// filled after they have made it. The alpha channel goes through the same steps with its own fill
// value.
void TIEBitmap::Resize(int32_t newWidth, int32_t newHeight, double background, int32_t alphaFill,
                       uint8_t horizontalAlign, uint8_t verticalAlign) {
    // The old size is saved because the calls below change width_ and height_, and ResizeFillGrown
    // needs both sizes to find the new area.
    const int32_t oldWidth = width_, oldHeight = height_;
    ResizeShiftShrunk(newWidth, newHeight, background, horizontalAlign, verticalAlign);
    if (alphaChannel_)
        alphaChannel_->ResizeShiftShrunk(newWidth, newHeight, alphaFill, horizontalAlign, verticalAlign);
    SetWidth(newWidth);
    SetHeight(newHeight);
    // The alpha channel's call compares the old size with that channel's own width_ and height_,
    // so it too has to have the new size by now.
    ResizeFillGrown(oldWidth, oldHeight, background, horizontalAlign, verticalAlign);
    if (alphaChannel_) alphaChannel_->ResizeFillGrown(oldWidth, oldHeight, alphaFill, horizontalAlign, verticalAlign);
}

// Alignment 1 keeps the middle and 2 the right or bottom part; with other values nothing moves and
// the left or top part stays. Going from width 100 to 60 with alignment 1, d = 20, so columns 20
// .. 79 move to column 0.
void TIEBitmap::ResizeShiftShrunk(int32_t nw, int32_t nh, double fill, uint8_t ha, uint8_t va) {
    if (nw < width_) {
        int32_t d = (width_ - nw) / 2;
        if (ha == 1) MoveRect(d, 0, nw + d - 1, height_ - 1, 0, 0, fill);
        if (ha == 2) MoveRect(width_ - nw, 0, width_ - 1, height_ - 1, 0, 0, fill);
    }
    if (nh < height_) {
        int32_t d = (height_ - nh) / 2;
        if (va == 1) MoveRect(0, d, width_ - 1, nh + d - 1, 0, 0, fill);
        if (va == 2) MoveRect(0, height_ - nh, width_ - 1, height_ - 1, 0, 0, fill);
    }
}

// The counterpart for a larger size: the old picture lies at the top left, and the new space is
// filled before the picture is moved into it. Going from width 60 to 100, alignment 1 moves it to
// column 20 and alignment 2 to column 40. MoveRect refills the columns the picture leaves.
void TIEBitmap::ResizeFillGrown(int32_t ow, int32_t oh, double fill, uint8_t ha, uint8_t va) {
    if (ow < width_) {
        FillRect(ow, 0, width_ - 1, height_ - 1, fill);
        if (ha == 1) MoveRect(0, 0, ow - 1, oh - 1, (width_ - ow) / 2, 0, fill);
        if (ha == 2) MoveRect(0, 0, ow - 1, oh - 1, width_ - ow, 0, fill);
    }
    if (oh < height_) {
        FillRect(0, oh, width_ - 1, height_ - 1, fill);
        // The vertical move takes the full new width, so the picture and the margins placed by the
        // horizontal step travel together.
        if (va == 1) MoveRect(0, 0, width_ - 1, oh - 1, 0, (height_ - oh) / 2, fill);
        if (va == 2) MoveRect(0, 0, width_ - 1, oh - 1, 0, height_ - oh, fill);
    }
}

// x and y must lie inside the bitmap; just a missing format is caught, and gives black. The colour
// is taken before the rows are unmapped, as the row pointer may not be used afterwards.
TRGB TIEBitmap::GetPixelRGB(int32_t x, int32_t y) {
    if (pixelFormat_ == ienull) return TRGB{};
    TRGB c = IERowPixelRGB(*this, GetScanline(y), x);
    UnmapAllRows();
    return c;
}

// ---------------------------------------------------------------- alpha and single pixels

void TIEBitmap::MergeAlphaRectTo(TIEBitmap& destination, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                                 int32_t width, int32_t height) {
    // Either side may be an alpha bitmap itself or a picture that has one, so the same call serves
    // both cases.
    TIEBitmap* from = isAlpha_ ? this : GetAlphaChannel();
    TIEBitmap* to = destination.isAlpha_ ? &destination : destination.GetAlphaChannel();
    if (!from || !to || from->pixelFormat_ != ie8g || to->pixelFormat_ != ie8g) return;
    // ClipCopy trims the parameters in place, so the buffer size and the loops below already work
    // with the trimmed rectangle.
    if (!from->ClipCopy(*to, srcX, srcY, dstX, dstY, width, height)) return;
    std::vector<uint8_t> buffer(static_cast<size_t>(width));
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(buffer.data(), from->GetScanline(srcY + r) + srcX, buffer.size());
        uint8_t* out = to->GetScanline(dstY + r) + dstX;
        // The larger value wins, so a merge does not make a pixel more transparent: 100 over 180
        // stays 180, and 180 over 100 becomes 180.
        for (int32_t x = 0; x < width; ++x) out[x] = std::max(out[x], buffer[static_cast<size_t>(x)]);
        to->UnmapAllRows();
    }
    from->UnmapAllRows();
    // A merge can only raise bytes, so a full channel stays full; one that was
    // not full may have become so, which the flag need not promise.
}

uint8_t TIEBitmap::GetAlpha(int32_t x, int32_t y) {
    TIEBitmap* alpha = isAlpha_ ? this : GetAlphaChannel();
    uint8_t value = alpha->GetScanline(y)[x];
    alpha->UnmapAllRows();
    return value;
}

void TIEBitmap::SetAlpha(int32_t x, int32_t y, uint8_t value) {
    TIEBitmap* alpha = isAlpha_ ? this : GetAlphaChannel();
    alpha->GetScanline(y)[x] = value;
    alpha->UnmapAllRows();
    // Both flags are cleared, since the channel and the picture each keep one. Writing 255 does
    // not set them, because other pixels may still be lower; IEUpdateAlphaFullFlag finds that out
    // by a scan.
    if (value != 255) {
        alpha->fullOpacity_ = false;
        fullOpacity_ = false;
    }
}

// For formats with one byte per pixel. The row is not unmapped here, which leaves that to the
// caller, and x and y are not checked.
void TIEBitmap::SetPixelByte(int32_t x, int32_t y, uint8_t value) {
    GetScanline(y)[x] = value;
    if (value != 255) fullOpacity_ = false;
}

uint16_t TIEBitmap::GetPixelWord(int32_t x, int32_t y) { return Word(GetScanline(y) + 2 * static_cast<size_t>(x)); }

void TIEBitmap::SetPixelWord(int32_t x, int32_t y, uint16_t value) {
    PutWord(GetScanline(y) + 2 * static_cast<size_t>(x), value);
    if (value != 65535) fullOpacity_ = false;
}

float TIEBitmap::GetPixelFloat(int32_t x, int32_t y) { return Float(GetScanline(y) + 4 * static_cast<size_t>(x)); }

void TIEBitmap::SetPixelFloat(int32_t x, int32_t y, float value) {
    PutFloat(GetScanline(y) + 4 * static_cast<size_t>(x), value);
    // Values above 1.0 count as full too, so they leave the flag alone.
    if (value < 1.0f) fullOpacity_ = false;
}

// The four bytes travel as one 32-bit value in memory order, the same packing that PutFromRGB
// stores from IERGBToCMYK.
uint32_t TIEBitmap::GetPixelCMYK(int32_t x, int32_t y) {
    uint32_t value;
    std::memcpy(&value, GetScanline(y) + 4 * static_cast<size_t>(x), 4);
    return value;
}

void TIEBitmap::SetPixelCMYK(int32_t x, int32_t y, uint32_t value) {
    std::memcpy(GetScanline(y) + 4 * static_cast<size_t>(x), &value, 4);
}

TRGB TIEBitmap::GetPixelTRGB(int32_t x, int32_t y) {
    if (pixelFormat_ != ie24RGB) return GetPixelRGB(x, y);
    TRGB value;
    std::memcpy(&value, GetPixelTRGBPtr(x, y), 3);
    return value;
}

void TIEBitmap::SetPixelTRGB(int32_t x, int32_t y, TRGB value) {
    // Three bytes at 3 x would land past the row of a narrower format:
    // other formats take the colour as a conversion from 24 bits gives it.
    switch (pixelFormat_) {
        case ienull: return;
        case ie24RGB: std::memcpy(GetPixelTRGBPtr(x, y), &value, 3); return;
        // A single pixel is set by a fixed threshold, whatever BilevelMethod says: gray 127 clears
        // the bit and 128 sets it.
        case ie1g: SetBit(GetScanline(y), x, Gray8(value) >= 128); break;
        case ie8p: {
            TRGB palette[256];
            // The palette stays as it is and the pixel gets the nearest existing entry. All 256
            // entries are fetched for every call, so this is slow for filling large areas.
            for (int32_t i = 0; i < 256; ++i) GetPaletteColor(i, palette[i]);
            GetScanline(y)[x] = static_cast<uint8_t>(IENearestPaletteIndex(palette, 256, value));
            break;
        }
        default: PutFromRGB(pixelFormat_, GetScanline(y), x, value); break;
    }
    UnmapAllRows();
}

void TIEBitmap::GetPixelRGB48(int32_t x, int32_t y, uint16_t rgb[3]) {
    const uint8_t* p = GetScanline(y) + 6 * static_cast<size_t>(x);
    for (int i = 0; i < 3; ++i) rgb[i] = Word(p + 2 * i);
}

void TIEBitmap::SetPixelRGB48(int32_t x, int32_t y, const uint16_t rgb[3]) {
    PutRGB48(GetScanline(y) + 6 * static_cast<size_t>(x), rgb[0], rgb[1], rgb[2]);
    // A pixel counts as full when all three words are 65535; one lower word is enough to clear the
    // flag.
    if (rgb[0] != 65535 || rgb[1] != 65535 || rgb[2] != 65535) fullOpacity_ = false;
}

// ---------------------------------------------------------------- import

void TIEBitmap::CopyFromTBitmap(const TBitmap& bitmap) {
    if (location_ == ieTBitmap) {
        if (!vclBitmap_) {
            // vclBitmap_ is the pointer the rest of the class works with; ownedVclBitmap_ keeps
            // the object alive. The borrowed flag has to be cleared because this one belongs to
            // the bitmap.
            ownedVclBitmap_ = std::make_unique<TBitmap>();
            vclBitmap_ = ownedVclBitmap_.get();
            vclBitmapBorrowed_ = false;
        }
        IECopyTBitmap(bitmap, *vclBitmap_);
        width_ = vclBitmap_->Width();
        height_ = vclBitmap_->Height();
        switch (vclBitmap_->PixelFormat()) {
            case TPixelFormat::pf1bit: pixelFormat_ = ie1g; break;
            case TPixelFormat::pf24bit: pixelFormat_ = ie24RGB; break;
            case TPixelFormat::pf32bit: pixelFormat_ = ie32RGB; break;
            default: break;  // settled by SyncFromTBitmap
        }
        // These follow the new size and format, because format details and cached row positions
        // from before the copy no longer apply.
        RefreshFormatInfo();
        BuildRowCache();
        return;
    }
    const int32_t w = bitmap.Width(), h = bitmap.Height();
    const TPixelFormat vcl = bitmap.PixelFormat();
    TIEPixelFormat format;
    switch (vcl) {
        // A 1-bit bitmap that is not monochrome may have two arbitrary colours, so it becomes ie8p
        // with indices 0 and 1 and its palette is read below.
        case TPixelFormat::pf1bit: format = bitmap.Monochrome() ? ie1g : ie8p; break;
        case TPixelFormat::pf4bit:
        case TPixelFormat::pf8bit: format = ie8p; break;
        case TPixelFormat::pf15bit:
        case TPixelFormat::pf16bit:
        case TPixelFormat::pf24bit: format = ie24RGB; break;
        case TPixelFormat::pf32bit: format = ie32RGB; break;
        // An unlisted format leaves before Allocate, so the present picture is kept.
        default: return;
    }
    if (!Allocate(w, h, format)) return;
    if (format == ie8p) {
        TPaletteEntry entries[256];
        int n = bitmap.GetPaletteEntries(0, 256, entries);
        for (int i = 0; i < n; ++i) SetPaletteColor(i, IECreateRGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue));
    }
    // The two row lengths may differ in padding; the shorter one keeps the copy inside both
    // buffers.
    const auto bytes = static_cast<size_t>(std::min(rowLen_, IEVclRowLen(w, vcl)));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = bitmap.ScanLine(y);
        uint8_t* out = GetScanline(y);
        switch (vcl) {
            case TPixelFormat::pf1bit:
                if (format == ie1g) std::memcpy(out, in, bytes);
                else for (int32_t x = 0; x < w; ++x) out[x] = GetBit(in, x) ? 1 : 0;
                break;
            case TPixelFormat::pf4bit:
                // Two pixels share a byte, the left one in the upper half: 0x3A gives index 3 and
                // then index 10.
                for (int32_t x = 0; x < w; ++x)
                    out[x] = static_cast<uint8_t>((x & 1) ? in[x >> 1] & 15 : in[x >> 1] >> 4);
                break;
            case TPixelFormat::pf15bit:
            case TPixelFormat::pf16bit:
                for (int32_t x = 0; x < w; ++x) {
                    // The 15-bit layout has five bits per channel, the 16-bit one has six for
                    // green. Values are shifted up with zeros below, so the highest five-bit value
                    // 31 becomes 248 and the highest six-bit value 63 becomes 252.
                    const uint16_t v = Word(in + 2 * x);
                    TRGB c = vcl == TPixelFormat::pf15bit
                                 ? IECreateRGB(static_cast<uint8_t>(((v >> 10) & 31) << 3),
                                               static_cast<uint8_t>(((v >> 5) & 31) << 3), static_cast<uint8_t>((v & 31) << 3))
                                 : IECreateRGB(static_cast<uint8_t>((v >> 11) << 3), static_cast<uint8_t>(((v >> 5) & 63) << 2),
                                               static_cast<uint8_t>((v & 31) << 3));
                    std::memcpy(out + 3 * x, &c, 3);
                }
                break;
            default: std::memcpy(out, in, bytes); break;
        }
    }
    UnmapAllRows();
    fullOpacity_ = false;
}

void TIEBitmap::CopyFromTIEMask(TIEMask* mask) {
    // No mask means no restriction, so the bitmap keeps its size and is filled with 255.
    if (!mask) {
        Fill(255.0);
        return;
    }
    const int32_t bits = mask->BitsPerPixel();
    if (bits != 1 && bits != 8) return;
    if (!Allocate(mask->Width(), mask->Height(), bits == 1 ? ie1g : ie8g)) return;
    const auto bytes = static_cast<size_t>(std::min(rowLen_, mask->RowLen()));
    for (int32_t y = 0; y < height_; ++y) std::memcpy(GetScanline(y), mask->GetScanline(y), bytes);
    UnmapAllRows();
    // The flag is taken over from the mask and not found by a scan, so it is as reliable as the
    // mask's own.
    fullOpacity_ = mask->Full();
}

// Takes DIBs of 1, 8 and 24 bits and leaves the bitmap unchanged for other depths. An 8-bit DIB
// becomes ie8g: its bytes are taken as gray levels and no palette is read.
void TIEBitmap::CopyFromDibBitmap(TIEDibbitmap* dib) {
    if (!dib || !dib->Bits) return;
    const TIEPixelFormat format = dib->BitCount == 1 ? ie1g : dib->BitCount == 8 ? ie8g : ie24RGB;
    if (dib->BitCount != 1 && dib->BitCount != 8 && dib->BitCount != 24) return;
    if (location_ == ieTBitmap) {
        if (format == ie8g) return;  // the toolkit side takes 1 and 24 bits only
        if (!vclBitmap_) {
            ownedVclBitmap_ = std::make_unique<TBitmap>();
            vclBitmap_ = ownedVclBitmap_.get();
            vclBitmapBorrowed_ = false;
        }
        // The format is changed while the bitmap is one pixel in size, so any conversion of old
        // content has next to nothing to do; the real size is set afterwards.
        vclBitmap_->SetSize(1, 1);
        vclBitmap_->SetPixelFormat(format == ie1g ? TPixelFormat::pf1bit : TPixelFormat::pf24bit);
        vclBitmap_->SetSize(dib->Width, dib->Height);
        // This path does not go through Allocate, so size, format and row cache are set by hand.
        // They must be ready before the copy loop below, which uses height_, rowLen_ and
        // GetScanline.
        width_ = dib->Width;
        height_ = dib->Height;
        pixelFormat_ = format;
        RefreshFormatInfo();
        BuildRowCache();
    } else if (!Allocate(dib->Width, dib->Height, format)) {
        return;
    }
    const auto bytes = static_cast<size_t>(std::min(rowLen_, dib->RowLen));
    for (int32_t y = 0; y < height_; ++y) std::memcpy(GetScanline(y), dib->GetScanline(y), bytes);
    UnmapAllRows();
}

void IECopyBitmapToMask(TIEBitmap& bitmap, TIEMask& mask) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    // Both formats have the mask's own layout, one bit or one byte per pixel, so rows are copied
    // whole up to the shorter row length and the full flag comes along.
    if (format == ie1g || format == ie8g) {
        mask.AllocateBits(w, h, format == ie1g ? 1 : 8);
        const auto bytes = static_cast<size_t>(std::min(bitmap.GetRowLen(), mask.RowLen()));
        for (int32_t y = 0; y < h; ++y) std::memcpy(mask.GetScanline(y), bitmap.GetScanline(y), bytes);
        mask.SetFull(bitmap.FullOpacity());
    } else if (format == ie24RGB) {
        mask.AllocateBits(w, h, 8);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* in = bitmap.GetScanline(y);
            uint8_t* out = mask.GetScanline(y);
            for (int32_t x = 0; x < w; ++x) out[x] = static_cast<uint8_t>(Gray8(TRGB{in[3 * x], in[3 * x + 1], in[3 * x + 2]}) / 4);
        }
    } else {
        return;
    }
    bitmap.UnmapAllRows();
}

// ---------------------------------------------------------------- scans

void IEUpdateAlphaFullFlag(TIEBitmap& bitmap) {
    const auto bytes = static_cast<size_t>(IEBitmapRowLen(bitmap.GetWidth(), bitmap.GetBitCount(), 8));
    bool full = true;
    // The scan stops at the first row with a byte other than 255. A bitmap without rows counts as
    // full.
    for (int32_t y = 0; full && y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        full = std::all_of(row, row + bytes, [](uint8_t b) { return b == 255; });
    }
    bitmap.UnmapAllRows();
    bitmap.SetFullOpacity(full);
}

// Tests stored bytes, not colours: a zero ie8p row means index 0, whatever colour that entry has.
// The full row length is read, so any padding at the row ends must be zero as well.
bool IEIsBitmapZero(TIEBitmap& bitmap) {
    const auto bytes = static_cast<size_t>(bitmap.GetRowLen());
    bool zero = true;
    for (int32_t y = 0; zero && y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        zero = std::all_of(row, row + bytes, [](uint8_t b) { return b == 0; });
    }
    bitmap.UnmapAllRows();
    return zero;
}

bool IEIsGrayBitmap(TIEBitmap& bitmap) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    if (format == ie8p) {
        // The palette alone decides and the pixels are not read. One coloured entry makes the
        // answer false even if no pixel uses it.
        for (int32_t i = 0; i < bitmap.GetPaletteLen(); ++i) {
            TRGB c = bitmap.GetPaletteColor(i);
            if (c.r != c.g || c.g != c.b) return false;
        }
        return true;
    }
    if (format != ie24RGB && format != ieRGB48) return true;
    const int32_t w = bitmap.GetWidth();
    // The flag ends both loops at the first coloured pixel instead of returning there, so the rows
    // are unmapped on that path too.
    bool gray = true;
    for (int32_t y = 0; gray && y < bitmap.GetHeight(); ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; gray && x < w; ++x) {
            if (format == ie24RGB) {
                const uint8_t* p = row + 3 * x;
                gray = p[0] == p[1] && p[1] == p[2];
            } else {
                const uint8_t* p = row + 6 * x;
                // The full words are compared, so 32768, 32768, 32769 is not gray although the
                // upper bytes agree.
                gray = Word(p) == Word(p + 2) && Word(p + 2) == Word(p + 4);
            }
        }
    }
    bitmap.UnmapAllRows();
    return gray;
}
