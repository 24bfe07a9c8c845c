// The TIFF reader: the page's tags, the pixel format, and the image data of
// strips and tiles, row by row: decompress, unpack samples, undo the
// predictor, convert into the bitmap's pixel format.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_tiff_dir.h"
#include "imaging/io/ie_ccitt.h"
#include "imaging/io/ie_exif.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_tiff.h"
#include "imaging/io/ie_tiff_lzw.h"
#include "platform/stream_cap.h"
#include "platform/work_budget.h"
#include "platform/zinflate.h"

namespace {

// Y, Cb and Cr codes to red, green and blue by the page's luma weights and
// its codes of reference black and white, through tables made per page.
class TYCbCrToRGB {
public:
    void Init(const double luma[3], const double blackWhite[6]) {
        const double lr = luma[0], lb = luma[2];
        const double lg = luma[1] > 0 ? luma[1] : 0.587;
        auto scale = [](double code, double black, double white, double range) {
            const double span = white - black;
            return (code - black) * range / (span != 0 ? span : 1);
        };
        for (int c = 0; c < 256; ++c) {
            y_[c] = scale(c, blackWhite[0], blackWhite[1], 255);
            const double cb = scale(c, blackWhite[2], blackWhite[3], 127);
            const double cr = scale(c, blackWhite[4], blackWhite[5], 127);
            crR_[c] = cr * (2 - 2 * lr);
            cbB_[c] = cb * (2 - 2 * lb);
            crG_[c] = -cr * lr * (2 - 2 * lr) / lg;
            cbG_[c] = -cb * lb * (2 - 2 * lb) / lg;
        }
    }

    // One pixel as the bitmap's blue, green, red.
    void Convert(uint8_t y, uint8_t cb, uint8_t cr, uint8_t* bgr) const {
        const double luma = y_[y];
        bgr[0] = Clamp(luma + cbB_[cb]);
        bgr[1] = Clamp(luma + cbG_[cb] + crG_[cr]);
        bgr[2] = Clamp(luma + crR_[cr]);
    }

private:
    static uint8_t Clamp(double value) {
        return static_cast<uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
    }
    double y_[256] = {}, crR_[256] = {}, cbB_[256] = {}, crG_[256] = {}, cbG_[256] = {};
};

// What the page's tags say about its image data.
struct TTIFFVars {
    int32_t ImageWidth = 0, ImageLength = 0, SamplesPerPixel = 1, BitsPerSample = 1, RowsPerStrip = 0;
    int32_t TileWidth = -1, TileLength = -1;
    uint16_t Photometric = 2, PlanarConfiguration = 1, Orientation = 1, Compression = 1;
    std::vector<uint32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
    std::vector<TRGB> ColorMap;
    int32_t Predictor = 1;
    std::vector<uint8_t> JPEGTables;
    uint32_t T4Options = 0;
    int32_t FillOrder = 1;
    std::string Software;
    int32_t JPEGProc = 0;
    uint32_t JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0;
    TIETIFFLZWDecompressor LZW = nullptr;
    bool LittleEndian = true;
    int32_t ExtraSamples = 0;
    // YCbCr pages: the chroma subsampling (a data unit is YCbCrH x YCbCrV
    // luma samples, then Cb and Cr), the luma weights of red, green and
    // blue, and the codes of black and white for Y, Cb and Cr.
    int32_t YCbCrH = 2, YCbCrV = 2;
    double Luma[3] = {0.299, 0.587, 0.114};
    double ReferenceBlackWhite[6] = {0, 255, 128, 255, 128, 255};
    TYCbCrToRGB YCbCr;
    bool IgnoreAlpha = false;
    bool NativeFormat = false;
    // The page's parameters, for the colour profiles of CMYK and Lab rows.
    const TIOParamsVals* Params = nullptr;
};

bool IsCCITT(int32_t compression) { return compression >= 2 && compression <= 4; }
bool IsJPEG(int32_t compression) { return compression == 6 || compression == 7; }

// YCbCr samples this reader converts itself; the JPEG codec converts those
// of JPEG pages.
bool IsOwnYCbCr(const TTIFFVars& v) { return v.Photometric == 6 && !IsJPEG(v.Compression); }

// JPEG pages whose samples are no picture of the JPEG codec's (alpha beside
// grey or colour, CMYK): the JPEG data hold the samples as stored, one
// component each, and the rows are converted as uncompressed ones are.
// Grey and RGB or YCbCr pages go through the codec.
bool IsJPEGSamples(const TTIFFVars& v) {
    return v.Compression == 7 &&
           !(v.SamplesPerPixel == 1 || (v.SamplesPerPixel == 3 && (v.Photometric == 2 || v.Photometric == 6)));
}
bool IsDeflate(int32_t compression) { return compression == 8 || compression == 32946; }

// A failure: the abort flag and, once, the reason.
struct TOutcome {
    TIEProgressRec& progress;
    std::string* failure;
    void Fail(const std::string& why) {
        progress.Abort();
        if (failure && failure->empty()) *failure = why;
    }
    bool Failed() const { return progress.Aborting(); }
};

// ---------------------------------------------------------------- one block

// Decompresses the rows of one strip, tile or plane, in order.
class TBlockRows {
public:
    TBlockRows(const TTIFFVars& vars, const std::vector<uint8_t>& block, int32_t width, int32_t rowLength,
               int32_t rows)
        : vars_(vars), block_(block), width_(width), rowLength_(rowLength), rows_(rows),
          row_(static_cast<size_t>(rowLength) + 8) {}

    ~TBlockRows() {
        if (lzw_) vars_.LZW(nullptr, 0, lzw_);
    }
    TBlockRows(const TBlockRows&) = delete;
    TBlockRows& operator=(const TBlockRows&) = delete;

    // The next row, rowLength bytes; nullptr on bad data. RanOut tells
    // that the data ended before this row was whole.
    const uint8_t* Next(std::string& why) {
        const int64_t size = static_cast<int64_t>(block_.size());
        const uint8_t* data = block_.data();
        switch (vars_.Compression) {
            case 1:
                if (position_ + rowLength_ > size) {
                    ranOut_ = true;
                    std::fill(row_.begin(), row_.end(), uint8_t{0});
                    if (position_ < size) std::memcpy(row_.data(), data + position_, static_cast<size_t>(size - position_));
                    position_ = size;
                } else {
                    std::memcpy(row_.data(), data + position_, static_cast<size_t>(rowLength_));
                    position_ += rowLength_;
                }
                if (vars_.FillOrder == 2) ReverseBits();
                return row_.data();
            case 2:
                if (position_ >= size) ranOut_ = true;
                position_ += CCITTDecodeLineMH(row_.data(), data + std::min(position_, size), size - std::min(position_, size),
                                               width_, vars_.FillOrder);
                return row_.data();
            case 3:
            case 4: {
                if (bit_ / 8 >= size) ranOut_ = true;
                const bool twoD = vars_.Compression == 4 || (vars_.T4Options & 1) != 0;
                if (twoD)
                    bit_ = CCITTDecodeLine2D(row_.data(), data, size, width_, reference_, bit_, vars_.FillOrder,
                                             vars_.Compression == 3 || (vars_.T4Options & 4) != 0);
                else
                    bit_ = CCITTDecodeLine1D(row_.data(), data, size, width_, bit_, vars_.FillOrder);
                return row_.data();
            }
            case 5: {
                if (!lzw_ && vars_.LZW == IETIFFLZWDecompress)
                    lzw_ = IETIFFLZWBeginBlock(data, size, rowLength_);
                const uint8_t* got = vars_.LZW(data, rowLength_, lzw_);
                if (!got) {
                    why = "a bad LZW code";
                    return nullptr;
                }
                if (IETIFFLZWEnded(lzw_)) ranOut_ = true;
                // The decoder's row stays as it is until the next call.
                if (vars_.LZW == IETIFFLZWDecompress) return got;
                std::memcpy(row_.data(), got, static_cast<size_t>(rowLength_));
                return row_.data();
            }
            case 8:
            case 32946:
                return InflateRow(why);
            case 7:
                if (!inflated_) {
                    inflated_ = true;
                    if (!DecodeJPEG(why)) return nullptr;
                }
                if (position_ + rowLength_ > static_cast<int64_t>(plain_.size())) {
                    ranOut_ = true;
                    std::fill(row_.begin(), row_.end(), uint8_t{0});
                    const int64_t left = std::max<int64_t>(static_cast<int64_t>(plain_.size()) - position_, 0);
                    if (left > 0) std::memcpy(row_.data(), plain_.data() + position_, static_cast<size_t>(left));
                } else {
                    std::memcpy(row_.data(), plain_.data() + position_, static_cast<size_t>(rowLength_));
                }
                position_ += rowLength_;
                return row_.data();
            case 32773:
                UnpackBits();
                return row_.data();
            default:
                why = "compression " + std::to_string(vars_.Compression) + " is not supported";
                return nullptr;
        }
    }

    bool RanOut() const { return ranOut_; }

private:
    void ReverseBits() {
        for (uint8_t& b : row_) IEReverseBitsByte(b);
    }

    // Inflates the next row straight into the row buffer: a strip of a few
    // hundred kilobytes may stand for a page of hundreds of megabytes, and
    // the page's bitmap is the only place its rows are held.
    const uint8_t* InflateRow(std::string& why) {
        if (!inflater_) {
            inflater_ = std::make_unique<TInflater>();
            in_ = block_.data();
            inLeft_ = block_.size();
        }
        uint8_t* out = row_.data();
        size_t room = static_cast<size_t>(rowLength_);
        while (room > 0 && !inflateEnded_) {
            const int result = inflater_->Step(in_, inLeft_, out, room);
            if (result == Z_DATA_ERROR || result == Z_STREAM_ERROR || result == Z_MEM_ERROR || result == Z_NEED_DICT) {
                why = "the Deflate data is damaged";
                return nullptr;
            }
            if (result != Z_OK) inflateEnded_ = true;
        }
        if (room > 0) {
            ranOut_ = true;
            std::fill(out, out + room, uint8_t{0});
        }
        return row_.data();
    }

    // Decodes the JPEG data of a block of samples (IsJPEGSamples), each
    // component a sample of the row as stored; as many rows as the block
    // needs, fewer when the data hold fewer.
    bool DecodeJPEG(std::string& why) {
        if (vars_.BitsPerSample != 8) {
            why = "JPEG data of " + std::to_string(vars_.BitsPerSample) + "-bit samples are not supported";
            return false;
        }
        bool failed = false;
        TJpegDecoder decoder(&failed);
        TMemoryStream data(block_);
        std::unique_ptr<TMemoryStream> tables;
        bool ok = true;
        if (!vars_.JPEGTables.empty()) {
            tables = std::make_unique<TMemoryStream>(vars_.JPEGTables);
            ok = decoder.ReadTables(*tables);
        }
        ok = ok && !failed && decoder.ReadHeader(data, false);
        if (ok) {
            const TJpegHeader header = decoder.Header();
            if (header.width != width_ || int64_t{header.width} * header.components != rowLength_) {
                why = "the JPEG data hold " + std::to_string(header.components) + " components of " +
                      std::to_string(header.width) + " pixels for rows of " + std::to_string(rowLength_ / std::max(width_, 1)) +
                      " samples of " + std::to_string(width_);
                return false;
            }
            decoder.SetOutput(TJpegColorSpace::Unknown, 0, 1);  // the accurate transform
            decoder.KeepComponents();
            ok = decoder.Start(rows_) && decoder.OutputComponents() * int64_t{decoder.OutputWidth()} == rowLength_;
        }
        if (ok) {
            const int32_t rows = std::min(rows_, decoder.OutputHeight());
            plain_.resize(static_cast<size_t>(rowLength_) * static_cast<size_t>(std::max(rows, 0)));
            int32_t done = 0;
            while (done < rows && decoder.ReadScanline(plain_.data() + static_cast<size_t>(done) * rowLength_) == 1) ++done;
            ok = !failed;
            if (ok) decoder.Finish();
            plain_.resize(static_cast<size_t>(done) * static_cast<size_t>(rowLength_));
        }
        if (!ok) why = "the JPEG data is damaged: " + IEJpegMessageText(decoder.MessageCode());
        return ok;
    }

    void UnpackBits() {
        ChargeWork(rowLength_);
        const int64_t size = static_cast<int64_t>(block_.size());
        int32_t filled = 0;
        std::fill(row_.begin(), row_.end(), uint8_t{0});
        auto byteAt = [&](int64_t i) {
            uint8_t b = block_[static_cast<size_t>(i)];
            if (vars_.FillOrder == 2) IEReverseBitsByte(b);
            return b;
        };
        while (filled < rowLength_) {
            if (position_ >= size) {
                ranOut_ = true;
                return;
            }
            const auto n = static_cast<int8_t>(byteAt(position_++));
            if (n >= 0) {
                for (int32_t i = 0; i <= n; ++i) {
                    if (position_ >= size) {
                        ranOut_ = true;
                        return;
                    }
                    const uint8_t b = byteAt(position_++);
                    if (filled < rowLength_) row_[static_cast<size_t>(filled++)] = b;
                }
            } else if (n != -128) {
                if (position_ >= size) {
                    ranOut_ = true;
                    return;
                }
                const uint8_t b = byteAt(position_++);
                for (int32_t i = 0; i < 1 - n; ++i)
                    if (filled < rowLength_) row_[static_cast<size_t>(filled++)] = b;
            }
        }
    }

    const TTIFFVars& vars_;
    const std::vector<uint8_t>& block_;
    int32_t width_, rowLength_, rows_;
    std::vector<uint8_t> row_, plain_;
    TCCITTReferenceLine reference_;
    int64_t position_ = 0, bit_ = 0;
    TIETIFFLZWState* lzw_ = nullptr;
    std::unique_ptr<TInflater> inflater_;
    const uint8_t* in_ = nullptr;
    size_t inLeft_ = 0;
    bool inflated_ = false, inflateEnded_ = false, ranOut_ = false;
};

// ---------------------------------------------------------------- rows to pixels

// The bytes of one row of a block; 0 when the row could not be held (no
// width, or samples so many or so wide that one row passes 2^28 bytes).
int32_t RowLength(const TTIFFVars& v, int32_t width, bool planar) {
    const int64_t bits = int64_t{width} * v.BitsPerSample * (planar ? 1 : v.SamplesPerPixel);
    if (bits <= 0 || bits > (int64_t{1} << 31)) return 0;
    return static_cast<int32_t>((bits + 7) / 8);
}

// The samples of a chunky row as one value each (8 bits: a byte, 16 bits:
// a host-order word), with the predictor undone.
void UnpackSamples(const TTIFFVars& v, const uint8_t* row, int32_t width, std::vector<uint16_t>& samples) {
    const int32_t spp = v.SamplesPerPixel, bps = v.BitsPerSample;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(spp);
    samples.resize(count);
    if (bps == 8) {
        for (size_t i = 0; i < count; ++i) samples[i] = row[i];
    } else if (bps == 16) {
        for (size_t i = 0; i < count; ++i)
            samples[i] = v.LittleEndian ? static_cast<uint16_t>(row[2 * i] | row[2 * i + 1] << 8)
                                        : static_cast<uint16_t>(row[2 * i] << 8 | row[2 * i + 1]);
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint32_t value = 0;
            const size_t bit = i * static_cast<size_t>(bps);
            for (int32_t b = 0; b < bps; ++b) {
                const size_t at = bit + static_cast<size_t>(b);
                value = value << 1 | (row[at >> 3] >> (7 - (at & 7)) & 1u);
            }
            samples[i] = static_cast<uint16_t>(value);
        }
    }
    if (v.Predictor == 2 && (v.Compression == 5 || IsDeflate(v.Compression)) && (bps == 8 || bps == 16)) {
        const uint32_t mask = bps == 8 ? 0xFFu : 0xFFFFu;
        for (size_t i = static_cast<size_t>(spp); i < count; ++i)
            samples[i] = static_cast<uint16_t>((samples[i] + samples[i - static_cast<size_t>(spp)]) & mask);
    }
}

// A sample as 8 bits.
uint8_t To8(const TTIFFVars& v, uint32_t sample) {
    if (v.BitsPerSample == 8) return static_cast<uint8_t>(sample);
    if (v.BitsPerSample == 16) return IEWordToByte(sample);
    const uint32_t top = (1u << v.BitsPerSample) - 1;
    return static_cast<uint8_t>((sample * 255 + top / 2) / top);
}

// A sample stored multiplied by its alpha (associated), divided back; top
// is the samples' full level.
uint16_t Unassociated(uint32_t sample, uint32_t alpha, uint32_t top, bool associated) {
    if (!associated || alpha == 0 || alpha >= top) return static_cast<uint16_t>(sample);
    return static_cast<uint16_t>(std::min<uint64_t>(top, (uint64_t{sample} * top + alpha / 2) / alpha));
}

// Converts one unpacked row into out (width pixels of the bitmap's format)
// and alpha (width bytes, when the page carries it). False when the layout
// has no conversion.
bool ConvertRow(const TTIFFVars& v, TIEPixelFormat format, const std::vector<uint16_t>& s, int32_t width,
                uint8_t* out, uint8_t* alpha) {
    const int32_t spp = v.SamplesPerPixel, bps = v.BitsPerSample, ph = v.Photometric;
    auto at = [&](int32_t x, int32_t c) { return static_cast<uint32_t>(s[static_cast<size_t>(x * spp + c)]); };
    auto gray = [&](int32_t x) {
        uint8_t g = To8(v, at(x, 0));
        if (bps == 16 && v.Software.compare(0, 15, "Look@Molli v1.1") == 0) g = static_cast<uint8_t>(at(x, 0) >> 4);
        return ph == 0 ? static_cast<uint8_t>(255 - g) : g;
    };
    if (ph == 2 && spp >= 3 && (bps == 8 || bps == 16)) {
        const bool associated = v.ExtraSamples == 1;
        for (int32_t x = 0; x < width; ++x) {
            if (format == ieRGB48) {
                const uint32_t a = spp >= 4 ? at(x, 3) : 65535;
                if (alpha && spp >= 4) alpha[x] = IEWordToByte(a);
                auto* o = reinterpret_cast<uint16_t*>(out) + 3 * x;
                for (int32_t c = 0; c < 3; ++c) o[c] = Unassociated(at(x, c), a, 65535, associated);
                continue;
            }
            uint8_t r = To8(v, at(x, 0)), g = To8(v, at(x, 1)), b = To8(v, at(x, 2));
            if (spp >= 4) {
                const uint8_t a = To8(v, at(x, 3));
                if (alpha) alpha[x] = a;
                // Colours stored multiplied by their alpha are divided back.
                if (associated && a != 0 && a != 255) {
                    r = static_cast<uint8_t>(std::min(255, (r * 255 + a / 2) / a));
                    g = static_cast<uint8_t>(std::min(255, (g * 255 + a / 2) / a));
                    b = static_cast<uint8_t>(std::min(255, (b * 255 + a / 2) / a));
                }
            }
            out[3 * x] = b, out[3 * x + 1] = g, out[3 * x + 2] = r;
        }
        return true;
    }
    if (ph == 2 && spp == 1 && bps == 16) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = at(x, 0);
            out[3 * x + 2] = static_cast<uint8_t>((p >> 10 & 31) * 8);
            out[3 * x + 1] = static_cast<uint8_t>((p >> 5 & 31) * 8);
            out[3 * x] = static_cast<uint8_t>((p & 31) * 8);
        }
        return true;
    }
    if (ph == 3 && bps <= 8) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t index = at(x, 0);
            if (format == ie8p) {
                out[x] = static_cast<uint8_t>(index);
                continue;
            }
            const TRGB c = index < v.ColorMap.size() ? v.ColorMap[index] : TRGB{};
            out[3 * x] = c.b, out[3 * x + 1] = c.g, out[3 * x + 2] = c.r;
            if (spp == 2 && alpha) alpha[x] = To8(v, at(x, 1));
        }
        return true;
    }
    if ((ph == 0 || ph == 1) && (spp == 1 || spp == 2) && bps >= 2 && bps <= 16) {
        for (int32_t x = 0; x < width; ++x) {
            if (format == ie16g) {
                const uint32_t a = spp == 2 ? at(x, 1) : 65535;
                if (alpha && spp == 2) alpha[x] = IEWordToByte(a);
                const uint32_t g = Unassociated(at(x, 0), a, 65535, v.ExtraSamples == 1);
                reinterpret_cast<uint16_t*>(out)[x] = static_cast<uint16_t>(ph == 0 ? 65535 - g : g);
                continue;
            }
            const uint8_t g = gray(x);
            if (format == ie8g) {
                out[x] = g;
            } else {
                out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = g;
            }
            if (spp == 2 && alpha) alpha[x] = To8(v, at(x, 1));
        }
        return true;
    }
    if (ph == 5 && spp >= 4 && (bps == 8 || bps == 16)) {
        std::vector<uint8_t> cmyk(static_cast<size_t>(width) * 4);
        // A fifth sample is the inks' alpha, the inks multiplied by it when
        // it is associated.
        const bool withAlpha = spp >= 5 && v.ExtraSamples != 0, associated = v.ExtraSamples == 1;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t a = withAlpha ? To8(v, at(x, 4)) : uint8_t{255};
            if (alpha && withAlpha) alpha[x] = a;
            for (int32_t c = 0; c < 4; ++c) {
                int ink = To8(v, at(x, c));
                if (associated && a != 0 && a != 255) ink = std::min(255, (ink * 255 + a / 2) / a);
                cmyk[static_cast<size_t>(4 * x + c)] = static_cast<uint8_t>(255 - ink);
            }
        }
        if (format == ieCMYK) std::memcpy(out, cmyk.data(), cmyk.size());
        else IEConvertColorRow(cmyk.data(), iecCMYK, out, v.Params, width, iecBGR);
        return true;
    }
    if (ph == 6 && spp == 3 && bps == 8) {
        for (int32_t x = 0; x < width; ++x)
            v.YCbCr.Convert(static_cast<uint8_t>(at(x, 0)), static_cast<uint8_t>(at(x, 1)), static_cast<uint8_t>(at(x, 2)),
                            out + 3 * x);
        return true;
    }
    if (ph == 8 && spp == 3 && bps == 8) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t lab[3] = {static_cast<uint8_t>(at(x, 0)), static_cast<uint8_t>(at(x, 1)),
                                    static_cast<uint8_t>(at(x, 2))};
            IEConvertColorRow(lab, iecCIELab, out + 3 * x, nullptr, 1, iecBGR);
        }
        return true;
    }
    return false;
}

int32_t PixelBytes(TIEPixelFormat format) {
    switch (format) {
        case ie8p:
        case ie8g: return 1;
        case ie16g: return 2;
        case ieCMYK: return 4;
        case ieRGB48: return 6;
        default: return 3;
    }
}

// ---------------------------------------------------------------- pages

class TPageDecoder {
public:
    TPageDecoder(TTIFFVars& vars, TIEBitmap& bitmap, TIEMask* mask, TStream& stream, int64_t base, TOutcome& outcome)
        : v_(vars), bitmap_(bitmap), mask_(mask), stream_(stream), base_(base), outcome_(outcome),
          format_(bitmap.GetPixelFormat()) {}

    void Strips() {
        const int32_t height = v_.ImageLength;
        const int32_t perStrip = v_.RowsPerStrip;
        const bool planar = v_.PlanarConfiguration == 2 && v_.SamplesPerPixel > 1;
        const int32_t strips = static_cast<int32_t>((int64_t{height} + perStrip - 1) / perStrip);
        const int32_t planes = planar ? v_.SamplesPerPixel : 1;
        if (static_cast<int64_t>(v_.StripOffsets.size()) < int64_t{strips} * planes) {
            outcome_.Fail("the page has fewer strips than rows");
            return;
        }
        percentPerUnit_ = 100.0 / height;
        for (int32_t s = 0; s < strips && !outcome_.Failed(); ++s) {
            const int32_t y = s * perStrip;
            const int32_t rows = std::min(perStrip, height - y);
            if (v_.Compression == 7 && !IsJPEGSamples(v_)) {
                JPEGBlock(v_.StripOffsets[static_cast<size_t>(s)], Count(v_.StripByteCounts, s), 0, y, v_.ImageWidth,
                          rows, strips == 1);
                continue;
            }
            std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(planes));
            const bool units = IsOwnYCbCr(v_) && !planar;
            const int64_t plainSize = units ? int64_t{UnitRowLength(v_.ImageWidth)} * UnitRows(rows)
                                            : int64_t{RowLength(v_, v_.ImageWidth, planar)} * rows;
            for (int32_t p = 0; p < planes; ++p) {
                const int32_t index = p * strips + s;
                if (!ReadBlock(v_.StripOffsets[static_cast<size_t>(index)], Count(v_.StripByteCounts, index), plainSize,
                               blocks[static_cast<size_t>(p)]))
                    return;
            }
            if (units) DecodeYCbCrUnits(blocks[0], 0, y, v_.ImageWidth, rows);
            else DecodeRows(blocks, 0, y, v_.ImageWidth, rows, planar);
        }
    }

    void Tiles() {
        const int32_t tw = v_.TileWidth, th = v_.TileLength;
        // Separate planes hold every tile of the first sample, then every
        // tile of the next, as strips do.
        const bool planar = v_.PlanarConfiguration == 2 && v_.SamplesPerPixel > 1;
        const int32_t planes = planar ? v_.SamplesPerPixel : 1;
        if (planar && (IsOwnYCbCr(v_) || (v_.Compression == 7 && !IsJPEGSamples(v_)))) {
            outcome_.Fail("planar tiles of YCbCr or JPEG data are not supported");
            return;
        }
        // A tile is decoded whole: its size is bounded like a page's.
        if (tw <= 0 || th <= 0 || int64_t{tw} * th > kIETIFFMaxPixels / 4 ||
            int64_t{RowLength(v_, tw, planar)} * th > kIETIFFMaxPixels) {
            outcome_.Fail("the tile size is not valid");
            return;
        }
        const int64_t across = (int64_t{v_.ImageWidth} + tw - 1) / tw, down = (int64_t{v_.ImageLength} + th - 1) / th;
        const int64_t tiles = across * down;
        if (static_cast<int64_t>(v_.TileOffsets.size()) < tiles * planes) {
            outcome_.Fail("the page has fewer tiles than its size needs");
            return;
        }
        percentPerUnit_ = 100.0 / (down * th);
        for (int64_t i = 0; i < tiles && !outcome_.Failed(); ++i) {
            const auto x = static_cast<int32_t>(i % across * tw), y = static_cast<int32_t>(i / across * th);
            if (v_.Compression == 7 && !IsJPEGSamples(v_)) {
                JPEGBlock(v_.TileOffsets[static_cast<size_t>(i)], Count(v_.TileByteCounts, static_cast<int32_t>(i)), x,
                          y, tw, th, tiles == 1);
                continue;
            }
            std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(planes));
            const bool units = IsOwnYCbCr(v_);
            const int64_t plainSize =
                units ? int64_t{UnitRowLength(tw)} * UnitRows(th) : int64_t{RowLength(v_, tw, planar)} * th;
            for (int32_t p = 0; p < planes; ++p) {
                const auto index = static_cast<int32_t>(p * tiles + i);
                if (!ReadBlock(v_.TileOffsets[static_cast<size_t>(index)], Count(v_.TileByteCounts, index), plainSize,
                               blocks[static_cast<size_t>(p)]))
                    return;
            }
            if (units) DecodeYCbCrUnits(blocks[0], x, y, tw, th);
            else DecodeRows(blocks, x, y, tw, th, planar);
        }
    }

    bool MaskWritten() const { return maskWritten_; }

private:
    static uint32_t Count(const std::vector<uint32_t>& counts, int32_t i) {
        return i >= 0 && static_cast<size_t>(i) < counts.size() ? counts[static_cast<size_t>(i)] : 0;
    }

    // Reads a block's bytes. A count of 0 means the rest of the stream;
    // uncompressed data is read for all the rows it must hold. Data cut
    // short by the end of the stream are decoded, then the page refused.
    bool ReadBlock(uint32_t offset, uint32_t count, int64_t plainSize, std::vector<uint8_t>& block) {
        const int64_t size = stream_.GetSize();
        const int64_t start = base_ + offset;
        if (start >= size) {
            outcome_.Fail("a strip or tile starts past the end of the file");
            return false;
        }
        int64_t want = count;
        if (v_.Compression == 1) want = std::max(want, plainSize);
        if (want == 0) want = size - start;
        if (want > size - start) {
            truncated_ = true;
            want = size - start;
        }
        // Blocks may name the same bytes: each read is work of its own, the
        // file's bytes backing them once.
        ChargeWork(want);
        block.resize(static_cast<size_t>(want));
        stream_.SetPosition(start);
        stream_.ReadBuffer(block.data(), want);
        return true;
    }

    void DecodeRows(const std::vector<std::vector<uint8_t>>& blocks, int32_t x, int32_t y, int32_t width,
                    int32_t rows, bool planar) {
        const int32_t spp = v_.SamplesPerPixel, bps = v_.BitsPerSample;
        const int32_t rowLength = RowLength(v_, width, planar);
        if (rowLength <= 0) {
            outcome_.Fail("the rows of the picture are too long to read");
            return;
        }
        std::vector<std::unique_ptr<TBlockRows>> decoders;
        for (const auto& block : blocks) decoders.push_back(std::make_unique<TBlockRows>(v_, block, width, rowLength, rows));
        const int32_t visible = std::min(width, v_.ImageWidth - x);
        const bool bilevel = format_ == ie1g;
        const int32_t pixelBytes = PixelBytes(format_);
        std::vector<uint8_t> chunky(static_cast<size_t>(RowLength(v_, width, false)) + 8);
        std::vector<uint8_t> line(bilevel ? 0 : static_cast<size_t>(width) * static_cast<size_t>(pixelBytes));
        std::vector<uint8_t> alpha(mask_ ? static_cast<size_t>(width) : 0);
        std::vector<uint16_t> samples;
        bool ranOut = false;
        const bool plainRGB = format_ == ie24RGB && !mask_ && v_.Photometric == 2 && spp == 3 && bps == 8;
        const bool predicted = v_.Predictor == 2 && (v_.Compression == 5 || IsDeflate(v_.Compression));
        for (int32_t r = 0; r < rows && !outcome_.Failed(); ++r) {
            const int32_t row = y + r;
            std::string why;
            const uint8_t* source = nullptr;
            if (planar) {
                const int32_t bytes = bps / 8;
                for (int32_t p = 0; p < spp; ++p) {
                    const uint8_t* plane = decoders[static_cast<size_t>(p)]->Next(why);
                    if (!plane) break;
                    for (int32_t i = 0; i < width; ++i)
                        std::memcpy(&chunky[static_cast<size_t>((i * spp + p) * bytes)], plane + i * bytes,
                                    static_cast<size_t>(bytes));
                    if (p == spp - 1) source = chunky.data();
                }
            } else {
                source = decoders[0]->Next(why);
            }
            if (!source) {
                outcome_.Fail(why.empty() ? "the image data is damaged" : why);
                return;
            }
            for (const auto& d : decoders) ranOut = ranOut || d->RanOut();
            if (row >= v_.ImageLength) continue;
            uint8_t* target = bitmap_.GetScanline(row);
            if (bilevel) {
                // 1 is white in the bitmap; CCITT rows come that way for
                // WhiteIsZero pages, other data for BlackIsZero ones.
                const bool invert = IsCCITT(v_.Compression) ? v_.Photometric == 1 : v_.Photometric == 0;
                const int32_t bytes = (visible + 7) / 8;
                for (int32_t i = 0; i < bytes; ++i) {
                    const uint8_t b = invert ? static_cast<uint8_t>(~source[i]) : source[i];
                    target[x / 8 + i] = b;
                }
            } else if (plainRGB) {
                // The common page: 8-bit red, green, blue straight into the
                // bitmap's blue, green, red, the predictor undone on the way.
                // One pass for each, with no test inside it.
                uint8_t* out = target + 3 * static_cast<size_t>(x);
                const uint8_t* const end = source + 3 * static_cast<size_t>(std::max(visible, 0));
                if (predicted) {
                    uint8_t red = 0, green = 0, blue = 0;
                    for (; source != end; source += 3, out += 3) {
                        red = static_cast<uint8_t>(red + source[0]);
                        green = static_cast<uint8_t>(green + source[1]);
                        blue = static_cast<uint8_t>(blue + source[2]);
                        out[0] = blue, out[1] = green, out[2] = red;
                    }
                } else {
                    for (; source != end; source += 3, out += 3) out[0] = source[2], out[1] = source[1], out[2] = source[0];
                }
            } else {
                UnpackSamples(v_, source, width, samples);
                if (!ConvertRow(v_, format_, samples, width, line.data(), mask_ ? alpha.data() : nullptr)) {
                    outcome_.Fail("this combination of photometric interpretation, samples and bits is not supported");
                    return;
                }
                std::memcpy(target + static_cast<size_t>(x) * static_cast<size_t>(pixelBytes), line.data(),
                            static_cast<size_t>(visible) * static_cast<size_t>(pixelBytes));
                if (mask_) {
                    std::memcpy(mask_->GetScanline(row) + x, alpha.data(), static_cast<size_t>(visible));
                    maskWritten_ = true;
                }
            }
            Report();
        }
        if (ranOut || truncated_) outcome_.Fail("the image data ends before the picture does");
    }

    // A row of YCbCr data units: each YCbCrH x YCbCrV luma samples, then
    // the Cb and Cr they share; the last unit of a row may overhang.
    int32_t UnitRowLength(int32_t width) const {
        const int64_t across = (int64_t{width} + v_.YCbCrH - 1) / v_.YCbCrH;
        const int64_t bytes = across * (v_.YCbCrH * v_.YCbCrV + 2);
        return bytes > (int64_t{1} << 30) ? 0 : static_cast<int32_t>(bytes);
    }
    int32_t UnitRows(int32_t rows) const { return (rows + v_.YCbCrV - 1) / v_.YCbCrV; }

    // Decodes a strip or tile of YCbCr data units: each row of units fills
    // YCbCrV rows of pixels.
    void DecodeYCbCrUnits(const std::vector<uint8_t>& block, int32_t x, int32_t y, int32_t width, int32_t rows) {
        const int32_t h = v_.YCbCrH, vertical = v_.YCbCrV, unit = h * vertical + 2;
        const int32_t rowLength = UnitRowLength(width);
        if (rowLength <= 0) {
            outcome_.Fail("the rows of the picture are too long to read");
            return;
        }
        const int32_t unitRows = UnitRows(rows);
        const int32_t visible = std::min(width, v_.ImageWidth - x);
        TBlockRows decoder(v_, block, width, rowLength, unitRows);
        for (int32_t r = 0; r < unitRows && !outcome_.Failed(); ++r) {
            std::string why;
            const uint8_t* source = decoder.Next(why);
            if (!source) {
                outcome_.Fail(why.empty() ? "the image data is damaged" : why);
                return;
            }
            for (int32_t j = 0; j < vertical; ++j) {
                const int32_t inBlock = r * vertical + j, row = y + inBlock;
                if (inBlock >= rows || row >= v_.ImageLength) break;
                uint8_t* target = bitmap_.GetScanline(row) + 3 * static_cast<size_t>(x);
                for (int32_t px = 0; px < visible; ++px) {
                    const uint8_t* units = source + static_cast<size_t>(px / h) * static_cast<size_t>(unit);
                    v_.YCbCr.Convert(units[j * h + px % h], units[h * vertical], units[h * vertical + 1], target + 3 * px);
                }
                Report();
            }
        }
        if (decoder.RanOut() || truncated_) outcome_.Fail("the image data ends before the picture does");
    }

    // The rows a JPEG block gave.
    struct TDecodedJPEG {
        uint32_t offset = 0, count = 0;
        int32_t rows = -1;  // none decoded
        bool rgb = false;   // components kept as stored: red, green, blue
        TIEBitmap part;
    };

    void JPEGBlock(uint32_t offset, uint32_t count, int32_t x, int32_t y, int32_t width, int32_t rows, bool single) {
        // Strips or tiles may name the same bytes (a writer may share one
        // blank block among them, a hostile file one large picture among
        // thousands): the rows they take from it are decoded once.
        TDecodedJPEG& decoded = lastJPEG_;
        if (decoded.offset != offset || decoded.count != count || decoded.rows != rows) {
            decoded.rows = -1;
            if (!DecodeJPEGBlock(offset, count, rows, single, decoded)) return;
            decoded.offset = offset, decoded.count = count, decoded.rows = rows;
        }
        TIEBitmap& part = decoded.part;
        const bool rgb = decoded.rgb;
        const int32_t visibleRows = std::min(rows, std::min(part.GetHeight(), v_.ImageLength - y));
        const int32_t visible = std::min(std::min(width, part.GetWidth()), v_.ImageWidth - x);
        for (int32_t r = 0; r < visibleRows; ++r) {
            const uint8_t* from = part.GetScanline(r);
            uint8_t* to = bitmap_.GetScanline(y + r) + 3 * static_cast<size_t>(x);
            for (int32_t i = 0; i < visible; ++i) {
                const uint8_t* p = from + 3 * i;
                // Components kept as stored are red, green, blue.
                to[3 * i] = rgb ? p[2] : p[0];
                to[3 * i + 1] = p[1];
                to[3 * i + 2] = rgb ? p[0] : p[2];
            }
            Report();
        }
    }

    // The top rows of a block's JPEG data, at most rows of them, into
    // decoded; false, with the outcome failed, when they cannot be read.
    bool DecodeJPEGBlock(uint32_t offset, uint32_t count, int32_t rows, bool single, TDecodedJPEG& decoded) {
        std::vector<uint8_t> bytes;
        if (!ReadBlock(offset, count, 0, bytes)) return false;
        TMemoryStream block(std::move(bytes));
        TIEBitmap& part = decoded.part;
        TIOParamsVals temp(nullptr);
        temp.JpegDCTMethod = 0;  // the accurate integer transform
        bool failed = false;
        TIEProgressRec inner;
        inner.AbortFlag = &failed;
        if (single) inner.OnProgress = outcome_.progress.OnProgress, inner.Sender = outcome_.progress.Sender;
        bool rgb = false;
        try {
            std::unique_ptr<TMemoryStream> tables;
            if (!v_.JPEGTables.empty()) tables = std::make_unique<TMemoryStream>(v_.JPEGTables);
            if (v_.Photometric == 2) {
                // An RGB page whose JPEG data does not say RGB would be
                // taken for YCbCr: its components are kept as stored.
                IEReadJPEGStream(block, tables.get(), part, false, -1, false, false, false, false, false, true, inner,
                                 temp);
                rgb = temp.JpegColorSpace == 2;
                block.SetPosition(0);
                if (tables) tables->SetPosition(0);
            }
            // CMYK pages keep their inks as stored, not inverted as the
            // files of the Adobe marker have them. Only the block's rows are
            // decoded, however many more its data hold.
            const bool plainCMYK = v_.Photometric == 5;
            IEReadJPEGStream(block, tables.get(), part, false, rows, false, false, plainCMYK, false, rgb, false, inner,
                             temp);
        } catch (const EWorkBudget&) {
            throw;  // the load is refused, not this block found damaged
        } catch (const std::exception& error) {
            outcome_.Fail(std::string("the JPEG data is damaged: ") + error.what());
            return false;
        }
        if (failed || part.GetWidth() < 1) {
            outcome_.Fail("the JPEG data is damaged");
            return false;
        }
        decoded.rgb = rgb;
        return true;
    }

    void Report() {
        ++done_;
        const int percent = static_cast<int>(done_ * percentPerUnit_);
        if (percent != lastPercent_) {
            lastPercent_ = percent;
            outcome_.progress.Report(percent);
        }
    }

    TTIFFVars& v_;
    TIEBitmap& bitmap_;
    TIEMask* mask_;
    TStream& stream_;
    int64_t base_;
    TOutcome& outcome_;
    TIEPixelFormat format_;
    double percentPerUnit_ = 0;
    int64_t done_ = 0;
    int lastPercent_ = -1;
    bool truncated_ = false, maskWritten_ = false;
    TDecodedJPEG lastJPEG_;
};

std::vector<TRGB> ReadColorMap(const TIETIFFDirectory& page, int32_t bits) {
    std::vector<TRGB> map;
    const TIETIFFEntry* entry = page.Find(320);
    if (!entry || bits < 1 || bits > 8) return map;
    const uint32_t n = 1u << bits;
    if (entry->Count < 3 * n) return map;
    std::vector<uint32_t> values(3 * n);
    uint32_t largest = 0;
    for (uint32_t i = 0; i < 3 * n; ++i) {
        values[i] = page.GetValue(320, i);
        largest = std::max(largest, values[i]);
    }
    // Maps whose values all stay below 256 were written as 8-bit levels.
    const bool eightBit = largest < 256;
    auto level = [eightBit](uint32_t v) {
        return static_cast<uint8_t>(eightBit ? v : (std::min<uint32_t>(v, 65535) * 255 + 32767) / 65535);
    };
    map.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        map[i].r = level(values[i]);
        map[i].g = level(values[n + i]);
        map[i].b = level(values[2 * n + i]);
    }
    return map;
}

uint8_t CompressionKind(uint32_t compression, uint32_t t4) {
    switch (compression) {
        case 1: return 0;
        case 2: return 1;
        case 3: return (t4 & 1) ? 3 : 2;
        case 4: return 4;
        case 5: return 5;
        case 6: return 6;
        case 7: return 7;
        case 8: return 10;
        case 32773: return 8;
        case 32946: return 9;
        default: return 11;
    }
}

TIEPixelFormat ChooseFormat(const TTIFFVars& v) {
    const int32_t bps = v.BitsPerSample, spp = v.SamplesPerPixel, ph = v.Photometric;
    // JPEG data decode to colour whatever bits the tags claim.
    if ((v.Compression == 7 && !IsJPEGSamples(v)) || v.Compression == 6) return ie24RGB;
    if (bps == 1 && spp == 1 && ph != 3) return ie1g;
    if (!v.NativeFormat) return ie24RGB;
    if (bps == 8 && spp == 1 && ph == 3) return ie8p;
    if (bps == 8 && spp == 1 && (ph == 0 || ph == 1)) return ie8g;
    // 16-bit grey and RGB keep their samples with or without an alpha
    // sample beside them (the alpha plane takes its nearest 8-bit level).
    if (bps == 16 && (spp == 1 || spp == 2) && (ph == 0 || ph == 1)) return ie16g;
    if (bps == 8 && spp > 3 && ph == 5) return ieCMYK;
    if (bps == 16 && spp == 4 && ph == 5) return ieCMYK;
    if (bps == 16 && spp >= 3 && ph == 2) return ieRGB48;
    return ie24RGB;
}

// The markers of a JPEG block up to its scan: the position just after the
// SOS segment (0 when there is none: a block of tables alone), and the
// frame header when one comes before it.
struct TJpegHead {
    size_t scanStart = 0;
    bool restartInterval = false;
    int32_t mcuWidth = 8, mcuHeight = 8;  // from the frame's sampling
    bool frame = false;
};

TJpegHead JpegHead(const std::vector<uint8_t>& b) {
    TJpegHead head;
    size_t at = 0;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const uint8_t marker = b[at + 1];
        if (marker == 0xD8 || marker == 0xFF) {
            at += marker == 0xD8 ? 2 : 1;
            continue;
        }
        if (marker == 0xD9) break;
        const size_t length = static_cast<size_t>(b[at + 2] << 8 | b[at + 3]), body = at + 4;
        if (length < 2 || at + 2 + length > b.size()) break;
        if (marker == 0xDD) head.restartInterval = true;
        if ((marker == 0xC0 || marker == 0xC1) && length >= 8) {
            head.frame = true;
            const size_t components = b[body + 5];
            int h = 1, v = 1;
            for (size_t i = 0; i < components && body + 7 + 3 * i < b.size() && components > 1; ++i) {
                h = std::max(h, b[body + 7 + 3 * i] >> 4);
                v = std::max(v, b[body + 7 + 3 * i] & 15);
            }
            head.mcuWidth = 8 * h, head.mcuHeight = 8 * v;
        }
        at += 2 + length;
        if (marker == 0xDA) {
            head.scanStart = at;
            break;
        }
    }
    return head;
}

// YCbCr old-style JPEG whose codes of reference black and white (or luma
// weights) are not JPEG's own: libjpeg's conversion assumes those, so the
// page's components are kept as coded and converted by the page's tags.
bool OwnYCbCrConversion(const TTIFFVars& v) {
    if (v.Photometric != 6 || v.SamplesPerPixel != 3) return false;
    const double jpegBlackWhite[6] = {0, 255, 128, 255, 128, 255}, jpegLuma[3] = {0.299, 0.587, 0.114};
    for (int i = 0; i < 6; ++i)
        if (std::abs(v.ReferenceBlackWhite[i] - jpegBlackWhite[i]) > 1e-6) return true;
    for (int i = 0; i < 3; ++i)
        if (std::abs(v.Luma[i] - jpegLuma[i]) > 1e-6) return true;
    return false;
}

// Old-style JPEG whose interchange format holds the tables (and perhaps the
// frame and scan headers) while the strips hold the scan: one stream of
// the block and every strip, the strips parted by restart markers as the
// coding of separate strips requires; strip 0 may bring the headers the
// block lacks. Empty (with the outcome failed) when a strip lies outside
// the file.
std::vector<uint8_t> JoinedWithStrips(const TTIFFVars& v, TStream& stream, int64_t base, std::vector<uint8_t> block,
                                      TOutcome& outcome) {
    auto dropEnd = [](std::vector<uint8_t>& b) {
        if (b.size() >= 2 && b[b.size() - 2] == 0xFF && b.back() == 0xD9) b.resize(b.size() - 2);
    };
    dropEnd(block);
    std::vector<uint8_t> joined = std::move(block);
    const int64_t size = stream.GetSize();
    const size_t strips = v.StripOffsets.size();
    // Strips are parts of the file apart from each other: together they
    // hold no more than the file, however often they name the same bytes.
    int64_t named = 0;
    for (size_t s = 0; s < strips; ++s) {
        const int64_t start = base + v.StripOffsets[s];
        const int64_t count = s < v.StripByteCounts.size() ? v.StripByteCounts[s] : 0;
        if (start <= base || count <= 0 || start >= size || count > size - start) {
            outcome.Fail("the old-style JPEG data lies outside the file");
            return {};
        }
        named += count;
        if (named > size - base) {
            outcome.Fail("the old-style JPEG strips name more bytes than the file holds");
            return {};
        }
        ChargeWork(count);
        std::vector<uint8_t> strip(static_cast<size_t>(count));
        stream.SetPosition(start);
        stream.ReadBuffer(strip.data(), count);
        dropEnd(strip);
        if (s > 0) joined.insert(joined.end(), {0xFF, static_cast<uint8_t>(0xD0 + (s - 1) % 8)});
        joined.insert(joined.end(), strip.begin(), strip.end());
        if (s == 0 && strips > 1) {
            // A strip is a restart interval: its MCUs, unless the block says.
            const TJpegHead head = JpegHead(joined);
            if (!head.restartInterval && head.frame) {
                const int64_t across = (int64_t{v.ImageWidth} + head.mcuWidth - 1) / head.mcuWidth;
                const int64_t down = (int64_t{std::min(v.RowsPerStrip, v.ImageLength)} + head.mcuHeight - 1) / head.mcuHeight;
                const int64_t interval = std::min<int64_t>(across * down, 65535);
                const size_t at = joined.size() >= 2 && joined[0] == 0xFF && joined[1] == 0xD8 ? 2 : 0;
                joined.insert(joined.begin() + static_cast<std::ptrdiff_t>(at),
                              {0xFF, 0xDD, 0, 4, static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)});
            }
        }
    }
    joined.insert(joined.end(), {0xFF, 0xD9});
    return joined;
}

void ReadOldJPEG(const TTIFFVars& v, TIEBitmap& bitmap, TStream& stream, int64_t base, TOutcome& outcome) {
    int64_t start = base + v.JPEGInterchangeFormat;
    int64_t length = v.JPEGInterchangeFormatLength;
    if (v.JPEGInterchangeFormat == 0 && !v.StripOffsets.empty()) start = base + v.StripOffsets[0];
    const int64_t size = stream.GetSize();
    if (start <= base || start >= size) {
        outcome.Fail("the old-style JPEG data lies outside the file");
        return;
    }
    stream.SetPosition(start);
    if (length <= 0 || length > size - start) length = IEJPEGStreamLength(stream);
    if (length <= 0 || length > size - start) {
        outcome.Fail("the old-style JPEG data lies outside the file");
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    stream.ReadBuffer(bytes.data(), length);
    // A block with no entropy-coded data after its headers leaves the scan
    // to the strips.
    const TJpegHead head = JpegHead(bytes);
    const bool scanInBlock = head.scanStart > 0 && bytes.size() > head.scanStart + 2;
    if (v.JPEGInterchangeFormat != 0 && !scanInBlock && !v.StripOffsets.empty()) {
        bytes = JoinedWithStrips(v, stream, base, std::move(bytes), outcome);
        if (outcome.Failed()) return;
    }
    TMemoryStream jpeg(std::move(bytes));
    TIOParamsVals temp(nullptr);
    temp.JpegDCTMethod = 0;  // the accurate transform, as for strips
    const bool ownConversion = OwnYCbCrConversion(v);
    IEReadJPEGStream(jpeg, nullptr, bitmap, false, -1, false, false, false, false, ownConversion, false,
                     outcome.progress, temp);
    if (outcome.Failed()) {
        outcome.Fail("the old-style JPEG data is damaged");
        return;
    }
    // Kept components come as Y, Cb, Cr in the pixel's three bytes.
    for (int32_t y = 0; ownConversion && y < bitmap.GetHeight(); ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) v.YCbCr.Convert(row[3 * x], row[3 * x + 1], row[3 * x + 2], row + 3 * x);
    }
}

// What one byte of the page's coding yields at most; fax codes take a bit
// a row at least.
uint64_t CodingExpansion(const TTIFFVars& v) {
    switch (v.Compression) {
        case 1: return 1;
        case 2:
        case 3:
        case 4: return std::max<uint64_t>(PictureBytes(static_cast<uint64_t>(v.ImageWidth), 1, 1) * 8, 1);
        case 5: return kLZWExpansion;
        case 8:
        case 32946: return kDeflateExpansion;
        case 32773: return kRunLengthExpansion;
        default: return kJPEGExpansion;
    }
}

// The version word of a header: 43 where offsets take 64 bits.
bool IsBigTIFF(TStream& stream, int64_t base, bool little) {
    uint8_t version[2] = {};
    stream.SetPosition(base + 2);
    if (stream.Read(version, 2) != 2) return false;
    return (little ? version[0] | version[1] << 8 : version[0] << 8 | version[1]) == 43;
}

// What a valid page holds that this reader does not read, in words; empty
// when nothing is known to be missing (the rows may still find a layout
// without a conversion).
std::string UnsupportedLayout(const TTIFFVars& v, const TIETIFFDirectory& page) {
    const std::string bits = std::to_string(v.BitsPerSample) + "-bit";
    if (v.Photometric == 32844 || v.Photometric == 32845) return "LogL and LogLuv pages are not supported";
    if (v.Compression == 34676 || v.Compression == 34677) return "SGI LogLuv compression is not supported";
    if (page.GetValue(339, 0) == 3) return bits + " floating-point samples are not supported";
    if (v.BitsPerSample > 16) return bits + " samples are not supported";
    const bool eightOrSixteen = v.BitsPerSample == 8 || v.BitsPerSample == 16;
    if (v.Photometric == 2 && v.SamplesPerPixel >= 3 && !eightOrSixteen && !IsJPEG(v.Compression))
        return bits + " RGB samples are not supported";
    if (v.Photometric == 5 && !eightOrSixteen) return bits + " CMYK samples are not supported";
    if (v.Photometric == 4 || v.Photometric == 9 || v.Photometric == 10 || (v.Photometric > 10 && v.Photometric != 32844))
        return "photometric interpretation " + std::to_string(v.Photometric) + " is not supported";
    return {};
}

// Old-style JPEG pages whose tables lie in the directory (JPEGQTables,
// JPEGDCTables, JPEGACTables, one of each a component) and whose strips or
// tiles hold bare scans, each on its own as a restart interval would be:
// every block gets the markers a decoder needs around its scan. A block
// that is a whole JPEG stream already is decoded as it is.
class TOldJPEGStrips {
public:
    TOldJPEGStrips(const TTIFFVars& v, const TIETIFFDirectory& page, TStream& stream, int64_t base, TOutcome& outcome)
        : v_(v), stream_(stream), base_(base), outcome_(outcome) {
        const int32_t spp = v.SamplesPerPixel;
        const std::vector<uint32_t> q = page.GetIntegers(519), dc = page.GetIntegers(520), ac = page.GetIntegers(521);
        if ((spp != 1 && spp != 3) || static_cast<int32_t>(q.size()) < spp || static_cast<int32_t>(dc.size()) < spp ||
            static_cast<int32_t>(ac.size()) < spp) {
            Fail("its tables do not match its samples");
            return;
        }
        restart_ = page.GetInteger(515, 0);
        for (int32_t i = 0; i < spp && !failed_; ++i) {
            quant_.push_back(Read(q[static_cast<size_t>(i)], 64));
            dc_.push_back(HuffmanTable(dc[static_cast<size_t>(i)]));
            ac_.push_back(HuffmanTable(ac[static_cast<size_t>(i)]));
        }
    }

    // Strips, or tiles: each block is a JPEG frame of its own size.
    void Decode(TIEBitmap& bitmap) {
        if (failed_) return;
        const int32_t width = v_.ImageWidth, height = v_.ImageLength;
        const bool tiled = v_.TileWidth > 0 && v_.TileLength > 0 && !v_.TileOffsets.empty();
        const int32_t blockWidth = tiled ? v_.TileWidth : width, blockHeight = tiled ? v_.TileLength : v_.RowsPerStrip;
        const auto across = static_cast<size_t>((int64_t{width} + blockWidth - 1) / blockWidth);
        const auto blocks = across * static_cast<size_t>((int64_t{height} + blockHeight - 1) / blockHeight);
        const std::vector<uint32_t>& offsets = tiled ? v_.TileOffsets : v_.StripOffsets;
        const std::vector<uint32_t>& counts = tiled ? v_.TileByteCounts : v_.StripByteCounts;
        if (offsets.size() < blocks) return Fail(tiled ? "it has fewer tiles than its size needs" : "it has fewer strips than rows");
        if (!bitmap.Allocate(width, height, ie24RGB)) return Fail("there is not enough memory for it");
        for (size_t s = 0; s < blocks && !outcome_.Failed(); ++s) {
            const int32_t x0 = static_cast<int32_t>(s % across) * blockWidth, y = static_cast<int32_t>(s / across) * blockHeight;
            // A strip's frame holds the rows left; a tile's is whole.
            const int32_t rows = tiled ? blockHeight : std::min(blockHeight, height - y);
            const uint32_t count = s < counts.size() ? counts[s] : 0;
            std::vector<uint8_t> scan = Read(offsets[s], count);
            if (failed_) return;
            std::vector<uint8_t> jpeg;
            if (scan.size() >= 2 && scan[0] == 0xFF && scan[1] == 0xD8) {
                jpeg = std::move(scan);
            } else {
                jpeg = Header(blockWidth, rows);
                jpeg.insert(jpeg.end(), scan.begin(), scan.end());
                jpeg.insert(jpeg.end(), {0xFF, 0xD9});
            }
            TMemoryStream source(std::move(jpeg));
            TIEBitmap part;
            TIOParamsVals temp(nullptr);
            temp.JpegDCTMethod = 0;
            bool aborted = false;
            TIEProgressRec inner;
            inner.AbortFlag = &aborted;
            const bool rgb = v_.Photometric == 2, ownConversion = OwnYCbCrConversion(v_);
            IEReadJPEGStream(source, nullptr, part, false, rows, false, false, false, false, rgb || ownConversion, false,
                             inner, temp);
            if (aborted || part.GetWidth() < 1) return Fail("a strip's scan is damaged");
            for (int32_t r = 0; r < rows && r < part.GetHeight() && y + r < height; ++r) {
                const uint8_t* from = part.GetScanline(r);
                uint8_t* to = bitmap.GetScanline(y + r) + 3 * static_cast<size_t>(x0);
                for (int32_t x = 0; x < std::min(width - x0, part.GetWidth()); ++x) {
                    if (ownConversion) {
                        v_.YCbCr.Convert(from[3 * x], from[3 * x + 1], from[3 * x + 2], to + 3 * x);
                        continue;
                    }
                    // Components kept as stored are red, green, blue.
                    to[3 * x] = rgb ? from[3 * x + 2] : from[3 * x];
                    to[3 * x + 1] = from[3 * x + 1];
                    to[3 * x + 2] = rgb ? from[3 * x] : from[3 * x + 2];
                }
            }
            outcome_.progress.Report(static_cast<int>((s + 1) * 100 / blocks));
        }
    }

private:
    void Fail(const std::string& why) {
        failed_ = true;
        outcome_.Fail("the old-style JPEG page cannot be read: " + why);
    }

    std::vector<uint8_t> Read(uint32_t offset, int64_t count) {
        const int64_t size = stream_.GetSize(), start = base_ + offset;
        if (count == 0) count = size - start;
        if (offset == 0 || start >= size || count <= 0 || count > size - start) {
            Fail("its data lie outside the file");
            return {};
        }
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        stream_.SetPosition(start);
        stream_.ReadBuffer(bytes.data(), count);
        return bytes;
    }

    // Sixteen code counts, then as many values as they add up to.
    std::vector<uint8_t> HuffmanTable(uint32_t offset) {
        std::vector<uint8_t> table = Read(offset, 16);
        if (failed_) return {};
        int32_t values = 0;
        for (uint8_t n : table) values += n;
        if (values > 256) {
            Fail("a Huffman table is too long");
            return {};
        }
        const std::vector<uint8_t> rest = Read(offset + 16, values);
        table.insert(table.end(), rest.begin(), rest.end());
        return table;
    }

    // SOI, the tables, the restart interval, SOF0 and SOS of a strip or tile.
    std::vector<uint8_t> Header(int32_t width, int32_t rows) const {
        const auto spp = static_cast<int32_t>(quant_.size());
        std::vector<uint8_t> out = {0xFF, 0xD8};
        auto segment = [&](uint8_t marker, const std::vector<uint8_t>& body) {
            const size_t length = body.size() + 2;
            out.insert(out.end(), {0xFF, marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
            out.insert(out.end(), body.begin(), body.end());
        };
        for (int32_t i = 0; i < spp; ++i) {
            std::vector<uint8_t> body = {static_cast<uint8_t>(i)};
            body.insert(body.end(), quant_[static_cast<size_t>(i)].begin(), quant_[static_cast<size_t>(i)].end());
            segment(0xDB, body);
            for (int kind = 0; kind < 2; ++kind) {
                const std::vector<uint8_t>& table = kind == 0 ? dc_[static_cast<size_t>(i)] : ac_[static_cast<size_t>(i)];
                body = {static_cast<uint8_t>(kind << 4 | i)};
                body.insert(body.end(), table.begin(), table.end());
                segment(0xC4, body);
            }
        }
        if (restart_ > 0 && restart_ < 65536)
            segment(0xDD, {static_cast<uint8_t>(restart_ >> 8), static_cast<uint8_t>(restart_)});
        const bool subsampled = v_.Photometric == 6 && spp == 3;
        const auto sampling = static_cast<uint8_t>(subsampled ? (v_.YCbCrH << 4 | v_.YCbCrV) : 0x11);
        std::vector<uint8_t> frame = {8, static_cast<uint8_t>(rows >> 8), static_cast<uint8_t>(rows),
                                      static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),
                                      static_cast<uint8_t>(spp)};
        std::vector<uint8_t> scan = {static_cast<uint8_t>(spp)};
        for (int32_t i = 0; i < spp; ++i) {
            frame.insert(frame.end(), {static_cast<uint8_t>(i + 1), i == 0 ? sampling : uint8_t{0x11}, static_cast<uint8_t>(i)});
            scan.insert(scan.end(), {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i << 4 | i)});
        }
        scan.insert(scan.end(), {0, 63, 0});
        segment(0xC0, frame);
        segment(0xDA, scan);
        return out;
    }

    const TTIFFVars& v_;
    TStream& stream_;
    int64_t base_;
    TOutcome& outcome_;
    bool failed_ = false;
    uint32_t restart_ = 0;
    std::vector<std::vector<uint8_t>> quant_, dc_, ac_;
};

// Turns an 8-bit alpha mask as the orientation turns the bitmap.
void OrientMask(TIEMask& mask, int32_t orientation) {
    if (orientation < 2 || orientation > 8 || mask.BitsPerPixel() != 8 || mask.Width() <= 0 || mask.Height() <= 0)
        return;
    const int32_t width = mask.Width(), height = mask.Height();
    TIEBitmap plane(width, height, ie8g);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(plane.GetScanline(y), mask.GetScanline(y), static_cast<size_t>(width));
    IEApplyEXIFOrientation(plane, orientation);
    const bool full = mask.Full();
    mask.AllocateBits(plane.GetWidth(), plane.GetHeight(), 8);
    for (int32_t y = 0; y < mask.Height(); ++y)
        std::memcpy(mask.GetScanline(y), plane.GetScanline(y), static_cast<size_t>(mask.Width()));
    mask.SyncBounds();
    mask.SetFull(full);
}

}  // namespace

void IEReadTIFFStream(TIEBitmap* bitmap, TStream& stream, int32_t& pageCount, TIOParamsVals* params,
                      TIEProgressRec& progress, bool paramsOnly, std::unique_ptr<TIEMask>& alphaMask,
                      bool relativeBase, bool ignoreAlpha, bool exifThumbnail, std::string* failure) {
    TOutcome outcome{progress, failure};
    pageCount = 0;
    const int64_t base = relativeBase ? stream.GetPosition() : 0;
    bool little = true;
    uint32_t first = 0;
    if (!IEReadTIFFHeader(stream, base, little, first)) {
        outcome.Fail("the data does not start with a TIFF header");
        return;
    }
    if (IsBigTIFF(stream, base, little)) {
        outcome.Fail("BigTIFF files are not supported");
        return;
    }
    if (first == 0) {
        outcome.Fail("the TIFF header names no directory");
        return;
    }
    TIETIFFDirectory page;
    const int32_t index = params ? params->TiffImageIndex : -1;
    const bool loaded = page.LoadPage(stream, base, little, first, index, &pageCount, true);
    if (!params) return;
    if (!loaded) {
        outcome.Fail("the file has no page " + std::to_string(index) + " (it has " + std::to_string(pageCount) + ")");
        return;
    }
    if (params->TiffSubIndex >= 0) {
        const uint32_t sub = page.GetValue(330, static_cast<uint32_t>(params->TiffSubIndex));
        if (static_cast<int32_t>(sub) > 0) {
            TIETIFFDirectory child;
            if (!child.Load(stream, base, little, sub)) {
                outcome.Fail("the sub-page directory lies outside the file");
                return;
            }
            page = child;
        }
    }
    IEReadTIFFMetadata(page, *params);

    TTIFFVars v;
    v.LittleEndian = little;
    v.ImageWidth = static_cast<int32_t>(page.GetInteger(256));
    v.ImageLength = static_cast<int32_t>(page.GetInteger(257));
    v.SamplesPerPixel = static_cast<int32_t>(page.GetInteger(277, 1));
    const std::vector<uint32_t> bits = page.GetIntegers(258);
    v.BitsPerSample = bits.empty() ? 1 : static_cast<int32_t>(bits[0]);
    for (uint32_t b : bits)
        if (static_cast<int32_t>(b) != v.BitsPerSample) {
            outcome.Fail("the samples of a pixel have different sizes");
            return;
        }
    const uint32_t rowsPerStrip = page.GetInteger(278, static_cast<uint32_t>(v.ImageLength));
    v.RowsPerStrip = rowsPerStrip == 0xFFFFFFFFu || rowsPerStrip == 0 || rowsPerStrip > static_cast<uint32_t>(v.ImageLength)
                         ? v.ImageLength
                         : static_cast<int32_t>(rowsPerStrip);
    if (page.Has(322)) v.TileWidth = static_cast<int32_t>(page.GetInteger(322));
    if (page.Has(323)) v.TileLength = static_cast<int32_t>(page.GetInteger(323));
    v.Photometric = static_cast<uint16_t>(page.GetInteger(262, 2));
    v.PlanarConfiguration = static_cast<uint16_t>(page.GetInteger(284, 1));
    v.Orientation = static_cast<uint16_t>(page.GetInteger(274, 1));
    v.Compression = static_cast<uint16_t>(page.GetInteger(259, 1));
    v.StripOffsets = page.GetIntegers(273);
    v.StripByteCounts = page.GetIntegers(279);
    v.TileOffsets = page.GetIntegers(324);
    v.TileByteCounts = page.GetIntegers(325);
    v.Predictor = static_cast<int32_t>(page.GetInteger(317, 1));
    if (page.Has(347)) v.JPEGTables = page.GetRawData(347);
    v.T4Options = page.GetInteger(292);
    v.FillOrder = static_cast<int32_t>(page.GetInteger(266, 1));
    v.Software = page.GetString(305);
    v.JPEGProc = static_cast<int32_t>(page.GetInteger(512));
    v.JPEGInterchangeFormat = page.GetInteger(513);
    v.JPEGInterchangeFormatLength = page.GetInteger(514);
    v.ExtraSamples = static_cast<int32_t>(page.GetValue(338, 0));
    if (page.Has(530)) {
        const uint32_t h = page.GetValue(530, 0), vertical = page.GetValue(530, 1);
        v.YCbCrH = h == 0 ? 2 : static_cast<int32_t>(std::min<uint32_t>(h, 64));
        v.YCbCrV = vertical == 0 ? 2 : static_cast<int32_t>(std::min<uint32_t>(vertical, 64));
    }
    // Some writers give the codes of black and white as integers (LONG).
    auto number = [&page](const TIETIFFEntry& entry, uint32_t i) {
        const bool rational = entry.Type == ietRATIONAL || entry.Type == ietSRATIONAL;
        return rational ? page.GetRational(entry.Tag, i) : static_cast<double>(page.GetValue(entry.Tag, i));
    };
    if (const TIETIFFEntry* luma = page.Find(529); luma && luma->Count >= 3)
        for (uint32_t i = 0; i < 3; ++i) v.Luma[i] = number(*luma, i);
    if (const TIETIFFEntry* reference = page.Find(532); reference && reference->Count >= 6)
        for (uint32_t i = 0; i < 6; ++i) v.ReferenceBlackWhite[i] = number(*reference, i);
    v.YCbCr.Init(v.Luma, v.ReferenceBlackWhite);
    v.IgnoreAlpha = ignoreAlpha;
    v.NativeFormat = params->NativePixelFormat;
    // A bilevel fax page without a photometric tag is WhiteIsZero.
    if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 && !page.Has(262))
        v.Photometric = 0;
    if (v.Photometric == 3) v.ColorMap = ReadColorMap(page, v.BitsPerSample);

    params->BitsPerSample = v.BitsPerSample;
    params->SamplesPerPixel = v.SamplesPerPixel;
    params->Width = v.ImageWidth;
    params->Height = v.ImageLength;
    params->TiffByteOrderIntel = little;
    params->ImageCount = params->TiffImageCount = pageCount;
    params->SetTIFFOrientation(v.Orientation);
    params->TiffCompression = CompressionKind(v.Compression, v.T4Options);
    if (v.Photometric <= 6) params->TiffPhotometric = static_cast<uint8_t>(v.Photometric);
    else if (v.Photometric == 8) params->TiffPhotometric = 7;
    params->TiffPlanarConfig = v.PlanarConfiguration;
    params->TiffDocumentName = page.GetString(269);
    params->TiffPageName = page.GetString(285);
    params->TiffPageNumber = static_cast<int32_t>(page.GetValue(297, 0));
    params->TiffPageCount = static_cast<int32_t>(page.GetValue(297, 1));
    params->TiffFillOrder = v.FillOrder;
    const double factor = page.GetInteger(296, 2) == 3 ? 2.54 : 1.0;
    // A position past what the parameters hold is taken at their bound.
    auto position = [&](uint16_t tag) {
        const double at = std::trunc(page.GetRational(tag) * factor);
        return std::isfinite(at) ? static_cast<int32_t>(std::clamp(at, double{INT32_MIN}, double{INT32_MAX})) : 0;
    };
    params->TiffXPos = position(286);
    params->TiffYPos = position(287);
    params->ColorMap = v.ColorMap;
    if (const TIETIFFEntry* xmp = page.Find(700); xmp && (xmp->Type == ietBYTE || xmp->Type == ietUNDEFINED)) {
        const std::vector<uint8_t> data = page.GetRawData(*xmp);
        params->XmpInfo.assign(data.begin(), data.end());
    }
    params->IPTCList.Clear();
    if (page.Has(33723)) {
        const std::vector<uint8_t> data = page.GetRawData(33723);
        if (!data.empty()) params->IPTCList.LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
    }
    if (page.Has(34675)) {
        const std::vector<uint8_t> data = page.GetRawData(34675);
        if (!data.empty()) params->GetInputICCProfile().LoadFromBuffer(data.data(), static_cast<int32_t>(data.size()));
    }
    v.Params = params;
    if (page.Has(32932)) {
        const std::vector<uint8_t> data = page.GetRawData(32932);
        if (!data.empty()) params->GetImagingAnnot().LoadFromBuffer(data.data(), data.size());
    }

    if (!exifThumbnail && (v.ImageWidth <= 0 || v.ImageLength <= 0)) {
        outcome.Fail("the page has no size");
        return;
    }
    if (v.Compression == 5) {
        v.LZW = params->TiffLZWDecompress ? params->TiffLZWDecompress : TIFFLZWDecompressorHook;
        if (!v.LZW) {
            outcome.Fail("no LZW decoder is installed");
            return;
        }
    }
    if (paramsOnly || !bitmap) return;
    const bool oldJPEG = (v.Compression == 6 || (v.JPEGInterchangeFormat != 0 && v.Compression != 5)) && v.JPEGProc < 2;
    if (IsOwnYCbCr(v) && !oldJPEG) {
        const bool planarPage = v.PlanarConfiguration == 2;
        auto allowed = [](int32_t n) { return n == 1 || n == 2 || n == 4; };
        if (v.BitsPerSample != 8 || v.SamplesPerPixel != 3) {
            outcome.Fail("YCbCr pages are read with three 8-bit samples only");
            return;
        }
        if (!allowed(v.YCbCrH) || !allowed(v.YCbCrV)) {
            outcome.Fail("the YCbCr subsampling " + std::to_string(v.YCbCrH) + " x " + std::to_string(v.YCbCrV) +
                         " is not valid");
            return;
        }
        if (planarPage && (v.YCbCrH != 1 || v.YCbCrV != 1)) {
            outcome.Fail("planar YCbCr pages with subsampled colour are not supported");
            return;
        }
    }
    if (exifThumbnail && (v.ImageWidth > 400 || v.ImageLength > 400)) {
        outcome.Fail("the thumbnail is larger than 400 x 400 pixels");
        return;
    }
    if (const std::string what = UnsupportedLayout(v, page); !what.empty() && !oldJPEG) {
        outcome.Fail(what);
        return;
    }
    if (int64_t{v.ImageWidth} * v.ImageLength > kIETIFFMaxPixels || v.BitsPerSample > 16 || v.SamplesPerPixel > 16) {
        outcome.Fail("the page is too large (" + std::to_string(v.ImageWidth) + " x " + std::to_string(v.ImageLength) +
                     ")");
        return;
    }
    // The page's samples against what the file can hold in its coding,
    // before the page's memory is taken on the header's word.
    // Subsampled YCbCr takes h x v + 2 samples a unit of h x v pixels.
    uint64_t samples = PictureBytes(static_cast<uint64_t>(v.ImageWidth), static_cast<uint64_t>(v.ImageLength),
                                    static_cast<uint64_t>(v.BitsPerSample) * static_cast<uint64_t>(v.SamplesPerPixel));
    if (IsOwnYCbCr(v) && v.SamplesPerPixel == 3) {
        const auto unit = static_cast<uint64_t>(v.YCbCrH) * static_cast<uint64_t>(v.YCbCrV);
        samples = samples / 3 / unit * (unit + 2);
    }
    stream.SetPosition(base);
    if (!StreamCanHold(stream, samples, CodingExpansion(v))) {
        outcome.Fail("the page is larger than the file's data can hold");
        return;
    }
    const bool hasAlpha = !ignoreAlpha && ((v.SamplesPerPixel == 4 && v.ExtraSamples == 2) ||
                                           (v.SamplesPerPixel == 2 && v.Photometric <= 3) ||
                                           (v.SamplesPerPixel == 4 && v.Photometric == 2) ||
                                           (v.SamplesPerPixel == 5 && v.Photometric == 5 && v.ExtraSamples != 0));
    if (hasAlpha && !alphaMask) alphaMask = std::make_unique<TIEMask>();
    TIEMask* mask = hasAlpha ? alphaMask.get() : nullptr;
    // A CMYK page read as RGB is decoded as inks first: they are kept
    // beside the picture for the writers (TIEKeptCMYK).
    params->KeptCMYK.reset();
    const bool keepInks = !oldJPEG && !exifThumbnail && ChooseFormat(v) == ie24RGB && v.Photometric == 5 &&
                          (v.BitsPerSample == 8 || v.BitsPerSample == 16) &&
                          (v.SamplesPerPixel == 4 || v.SamplesPerPixel == 5) &&
                          (v.Compression != 7 || IsJPEGSamples(v));
    // Rows are written, not read, until the page is decoded; the mode is
    // given back however the decoding ends (a refusal of the load's budget
    // leaves by an exception).
    struct TWriteOnly {
        TIEBitmap& bitmap;
        const uint8_t oldMode = bitmap.AccessMode;
        explicit TWriteOnly(TIEBitmap& b) : bitmap(b) { bitmap.AccessMode = 2; }
        ~TWriteOnly() { bitmap.AccessMode = oldMode; }
        TWriteOnly(const TWriteOnly&) = delete;
        TWriteOnly& operator=(const TWriteOnly&) = delete;
    };
    std::optional<TWriteOnly> writeOnly(std::in_place, *bitmap);
    if (oldJPEG && v.JPEGInterchangeFormat == 0 && page.Has(519)) {
        TOldJPEGStrips(v, page, stream, base, outcome).Decode(*bitmap);
    } else if (oldJPEG) {
        ReadOldJPEG(v, *bitmap, stream, base, outcome);
    } else if (v.ImageWidth <= 0 || v.ImageLength <= 0) {
        outcome.Fail("the page has no size");
    } else if (!bitmap->Allocate(v.ImageWidth, v.ImageLength, keepInks ? ieCMYK : ChooseFormat(v))) {
        outcome.Fail("not enough memory for the page");
    } else {
        if (exifThumbnail) bitmap->Fill(0);
        if (bitmap->GetPixelFormat() == ie8p)
            for (size_t i = 0; i < v.ColorMap.size() && i < 256; ++i)
                bitmap->SetPaletteColor(static_cast<int32_t>(i), v.ColorMap[i]);
        if (mask) {
            mask->AllocateBits(v.ImageWidth, v.ImageLength, 8);
            mask->Fill(255);
        }
        TPageDecoder decoder(v, *bitmap, mask, stream, base, outcome);
        if (v.TileWidth > 0 || v.TileLength > 0) {
            if (v.TileOffsets.empty()) {
                v.TileOffsets = v.StripOffsets;
                v.TileByteCounts = v.StripByteCounts;
            }
            decoder.Tiles();
        } else if (!v.StripOffsets.empty()) {
            decoder.Strips();
        } else {
            outcome.Fail("the page has no image data");
        }
        if (mask && decoder.MaskWritten()) mask->SetFull(false);
    }
    writeOnly.reset();
    if (keepInks && bitmap->GetPixelFormat() == ieCMYK) {
        auto inks = std::make_shared<TIEBitmap>();
        inks->Assign(*bitmap);
        bitmap->Allocate(v.ImageWidth, v.ImageLength, ie24RGB);
        for (int32_t y = 0; y < v.ImageLength; ++y)
            IEConvertColorRow(inks->GetScanline(y), iecCMYK, bitmap->GetScanline(y), v.Params, v.ImageWidth, iecBGR);
        // Inks of a page that failed, or that is turned upright below, are
        // not the picture's.
        if (!outcome.Failed() && !(params->TiffEnableAdjustOrientation && v.Orientation > 1))
            IEKeepCMYK(*params, std::move(inks), *bitmap);
    }
    if (params->TiffEnableAdjustOrientation && !outcome.Failed()) {
        IEApplyEXIFOrientation(*bitmap, v.Orientation);
        if (mask) OrientMask(*mask, v.Orientation);
    }
}

int32_t IEGetTIFFPageCount(TStream& stream) {
    const int64_t position = stream.GetPosition();
    int32_t count = 0;
    bool abort = false;
    TIEProgressRec progress;
    progress.AbortFlag = &abort;
    std::unique_ptr<TIEMask> mask;
    IEReadTIFFStream(nullptr, stream, count, nullptr, progress, false, mask, true, true, false);
    stream.SetPosition(position);
    return count;
}
