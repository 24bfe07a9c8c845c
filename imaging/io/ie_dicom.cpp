#include "imaging/io/ie_dicom.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <zlib.h>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_dicom_elements.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_jpeg2000.h"
#include "platform/stream_cap.h"
#include "platform/work_budget.h"
#include "platform/zinflate.h"

namespace {

constexpr const char* kBaselineJPEG = "1.2.840.10008.1.2.4.50";
constexpr const char* kExtendedJPEG = "1.2.840.10008.1.2.4.51";
constexpr const char* kJPEG2000Lossless = "1.2.840.10008.1.2.4.90";
constexpr const char* kJPEG2000 = "1.2.840.10008.1.2.4.91";
constexpr const char* kLosslessJPEG = "1.2.840.10008.1.2.4.70";
constexpr const char* kLosslessJPEG57 = "1.2.840.10008.1.2.4.57";
constexpr const char* kRLE = "1.2.840.10008.1.2.5";

// Compressed data cannot expand beyond what its coding allows (PackBits
// 64 to 1, a Huffman code of one bit 8 samples a byte); a size claimed
// above that is damage and is refused before memory is taken for it.
constexpr int64_t kMaxExpansion = 130;
constexpr int64_t kSlack = 1 << 20;

uint32_t LE32(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; }

bool ReadLE32(TStream& stream, uint32_t& value) {
    uint8_t b[4];
    if (stream.Read(b, 4) != 4) return false;
    value = LE32(b);
    return true;
}

std::string UpperTrimmed(const std::string& text) {
    std::string out;
    for (char c : text) out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    while (!out.empty() && out.front() == ' ') out.erase(out.begin());
    return out;
}

bool IsMonochrome1(const TIEDICOMImageInfo& info) { return UpperTrimmed(info.PhotometricInterpretation) == "MONOCHROME1"; }
bool IsPalette(const TIEDICOMImageInfo& info) { return UpperTrimmed(info.PhotometricInterpretation) == "PALETTE COLOR"; }

// Rescale, window and stretch of one-sample images: 65535 or 255 levels.
// Samples are read and written through the callbacks so that one routine
// serves both depths.
void Adjust(TIEBitmap& bitmap, const TIEDICOMImageInfo& info, bool sixteen) {
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const double top = sixteen ? 65535.0 : 255.0;
    const double c = info.WindowCenter, w = info.WindowWidth;
    const bool window = c != -1 && w != -1;
    const double lo = std::trunc(c - 0.5 - (w - 1) / 2), hi = std::trunc(c - 0.5 + (w - 1) / 2);
    const bool isSigned = info.PixelRepresentation == 1;
    std::vector<double> values(static_cast<size_t>(width) * static_cast<size_t>(height));
    double lowest = 0;
    size_t i = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < width; ++x, ++i) {
            double s;
            if (sixteen) {
                uint16_t u;
                std::memcpy(&u, row + 2 * static_cast<size_t>(x), 2);
                s = isSigned ? static_cast<int16_t>(u) : u;
            } else {
                s = isSigned ? static_cast<int8_t>(row[x]) : row[x];
            }
            double v = s * info.RescaleSlope + info.RescaleIntercept;
            if (window) {
                if (v <= lo) v = 0;
                else if (v >= hi) v = top;
                else v = ((v - (c - 0.5)) / (w - 1) + 0.5) * top;
            }
            // Numbers from the file may be anything a decimal string holds.
            v = std::isfinite(v) ? std::clamp(v, -1e9, 1e9) : 0.0;
            values[i] = v;
            lowest = std::min(lowest, v);
        }
    }
    // Negative values are lifted by the most negative one, the same for
    // every sample, so that their order survives; the stretch follows.
    double smallest = 0, largest = 0;
    for (size_t k = 0; k < values.size(); ++k) {
        values[k] = std::trunc(values[k] - lowest);
        if (k == 0 || values[k] < smallest) smallest = values[k];
        if (k == 0 || values[k] > largest) largest = values[k];
    }
    const bool stretch = largest > smallest;
    i = 0;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < width; ++x, ++i) {
            // A flat image keeps its level (clamped): there is nothing to stretch.
            const double p = stretch ? std::trunc((values[i] - smallest) / (largest - smallest) * top)
                                     : std::min(values[i], top);
            if (sixteen) {
                const auto u = static_cast<uint16_t>(p);
                std::memcpy(row + 2 * static_cast<size_t>(x), &u, 2);
            } else {
                row[x] = static_cast<uint8_t>(p);
            }
        }
    }
}

// Luminance and chroma to blue, green, red: the full range of JPEG's
// YCbCr, or the partial range of television (luminance 16 to 235).
void YBRToBGR(int32_t y, int32_t cb, int32_t cr, bool partial, uint8_t* bgr) {
    const double l = partial ? 1.1644 * (y - 16) : y, u = cb - 128.0, v = cr - 128.0;
    const double r = partial ? l + 1.5960 * v : l + 1.402 * v;
    const double g = partial ? l - 0.3917 * u - 0.8129 * v : l - 0.344136 * u - 0.714136 * v;
    const double b = partial ? l + 2.0172 * u : l + 1.772 * u;
    auto level = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
    bgr[0] = level(b), bgr[1] = level(g), bgr[2] = level(r);
}

void Invert(TIEBitmap& bitmap) {
    const int32_t width = bitmap.GetWidth(), height = bitmap.GetHeight();
    const int32_t bytes = bitmap.GetPixelFormat() == ie16g ? 2 * width : width;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bytes; ++x) row[x] = static_cast<uint8_t>(~row[x]);
    }
}

// The adjustment of one-sample images, then the MONOCHROME1 inversion.
// Palette indices stay as they are for their lookup tables.
void Finish(TIEBitmap& bitmap, const TIEDICOMImageInfo& info) {
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    if ((format != ie16g && format != ie8g) || IsPalette(info)) return;
    Adjust(bitmap, info, format == ie16g);
    if (IsMonochrome1(info)) Invert(bitmap);
}

// One palette colour lookup table: its descriptor (entries, 0 for 65536;
// the first index mapped; bits an entry) and its entries cut to 8 bits.
struct TLookup {
    int32_t first = 0;
    std::vector<uint8_t> levels;
};

bool ReadLookup(const TIEDICOMTags& tags, uint16_t descriptorElement, uint16_t dataElement, bool little,
                TLookup& lookup) {
    const int32_t d = tags.IndexOf(0x0028, descriptorElement), t = tags.IndexOf(0x0028, dataElement);
    if (d < 0 || t < 0 || tags.GetTag(d).DataLength < 6) return false;
    auto word = [little](const uint8_t* p) { return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; };
    const uint8_t* descriptor = tags.GetTag(d).Data.data();
    const int32_t entries = word(descriptor) != 0 ? word(descriptor) : 65536;
    lookup.first = word(descriptor + 2);
    if (tags.GetTag(d).VR == std::array<char, 2>{'S', 'S'}) lookup.first = static_cast<int16_t>(lookup.first);
    const int32_t bits = word(descriptor + 4);
    const TIEDICOMTags::TTag& table = tags.GetTag(t);
    const int64_t length = table.DataLength;
    // Entries of 8 bits come one a byte, or one in the low byte of each word.
    const bool bytes = bits <= 8 && length < int64_t{entries} * 2;
    if (length < (bytes ? entries : int64_t{entries} * 2)) return false;
    lookup.levels.resize(static_cast<size_t>(entries));
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* p = table.Data.data() + (bytes ? i : 2 * int64_t{i});
        const int32_t v = bytes ? p[0] : word(p);
        lookup.levels[static_cast<size_t>(i)] =
            bits <= 8 ? static_cast<uint8_t>(v & 0xFF) : IEScaleToByte(static_cast<uint32_t>(v), (uint32_t{1} << std::min(bits, 16)) - 1);
    }
    return true;
}

// PALETTE COLOR indices through the red, green and blue tables.
bool ApplyPalette(TIEBitmap& bitmap, const TIEDICOMTags& tags, bool little) {
    TLookup red, green, blue;
    if (!ReadLookup(tags, 0x1101, 0x1201, little, red) || !ReadLookup(tags, 0x1102, 0x1202, little, green) ||
        !ReadLookup(tags, 0x1103, 0x1203, little, blue))
        return false;
    const bool sixteen = bitmap.GetPixelFormat() == ie16g;
    TIEBitmap indices;
    indices.Assign(bitmap);
    bitmap.Allocate(indices.GetWidth(), indices.GetHeight(), ie24RGB);
    auto level = [](const TLookup& lookup, int32_t index) {
        const int64_t i = std::clamp<int64_t>(int64_t{index} - lookup.first, 0, int64_t(lookup.levels.size()) - 1);
        return lookup.levels[static_cast<size_t>(i)];
    };
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        const uint8_t* source = indices.GetScanline(y);
        uint8_t* target = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            uint16_t index = source[x];
            if (sixteen) std::memcpy(&index, source + 2 * static_cast<size_t>(x), 2);
            target[3 * x] = level(blue, index);
            target[3 * x + 1] = level(green, index);
            target[3 * x + 2] = level(red, index);
        }
    }
    return true;
}

class TDicomPixels {
public:
    TDicomPixels(TStream& stream, TIOParamsVals& params, TIEBitmap& bitmap, TIEProgressRec& progress,
                 const TIEDICOMImageInfo& info, std::string* failure)
        : stream_(stream), params_(params), bitmap_(bitmap), progress_(progress), info_(info), failure_(failure) {}

    void Read();

private:
    bool Allocate(TIEPixelFormat format, int64_t availableBytes, int64_t expansion);
    void ReadEncapsulated();
    void ReadNative(int32_t frame);
    void ReadBits(int32_t frame);
    void ReadRLE();
    void ReadBaselineJPEG(uint32_t fragmentLength);
    void ReadJPEG2000(uint32_t fragmentLength);
    void ReadLosslessJPEG();
    std::vector<uint8_t> ReadFragments(uint32_t fragmentLength);
    void Fail(const std::string& why) {
        progress_.Abort();
        if (failure_ && failure_->empty()) *failure_ = why;
    }
    void Unsupported() {
        Fail(std::to_string(info_.SamplesPerPixel) + " samples of " + std::to_string(info_.BitsStored) +
             " bits (" + std::to_string(info_.BitsAllocated) + " allocated) in " +
             (info_.TransferSyntax.empty() ? std::string("native") : info_.TransferSyntax) +
             " pixel data are not supported");
    }
    int64_t Remaining() { return stream_.GetSize() - stream_.GetPosition(); }

    TStream& stream_;
    TIOParamsVals& params_;
    TIEBitmap& bitmap_;
    TIEProgressRec& progress_;
    const TIEDICOMImageInfo& info_;
    std::string* failure_;
};

bool TDicomPixels::Allocate(TIEPixelFormat format, int64_t availableBytes, int64_t expansion) {
    const int64_t width = info_.Columns, height = info_.Rows;
    const int64_t bytes = width * height * (IEBitsPerPixel[format] / 8);
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        progress_.Abort();
        return false;
    }
    if (bytes > availableBytes * expansion + kSlack) {
        Fail("the pixel data ends before the picture does");
        return false;
    }
    if (!bitmap_.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), format)) {
        progress_.Abort();
        return false;
    }
    return true;
}

void TDicomPixels::Read() {
    const int64_t valueStart = stream_.GetPosition();
    uint8_t tag[4];
    const bool encapsulated =
        stream_.Read(tag, 4) == 4 && tag[0] == 0xFE && tag[1] == 0xFF && tag[2] == 0x00 && tag[3] == 0xE0;
    if (encapsulated) {
        ReadEncapsulated();
    } else {
        stream_.SetPosition(valueStart);
        const int32_t frame = std::clamp(params_.ImageIndex, 0, std::max(info_.NumberOfFrames, 1) - 1);
        if (frame != params_.ImageIndex) params_.SetImageIndex(frame);
        ReadNative(frame);
    }
    if (!IsPalette(info_) || progress_.Aborting()) return;
    const TIEPixelFormat format = bitmap_.GetPixelFormat();
    if ((format != ie8g && format != ie16g) || !ApplyPalette(bitmap_, params_.DicomTags, info_.LittleEndian))
        Fail("the palette colour lookup tables are missing or damaged");
}

void TDicomPixels::ReadEncapsulated() {
    const std::string& syntax = info_.TransferSyntax;
    const bool baseline = syntax == kBaselineJPEG || (syntax == kExtendedJPEG && info_.BitsStored <= 8);
    const bool lossless = syntax == kLosslessJPEG || syntax == kLosslessJPEG57;
    const bool jpeg2000 = syntax == kJPEG2000Lossless || syntax == kJPEG2000;
    // A coding not decoded here is refused before its fragments are looked
    // for (in a deflated data set, before they are inflated).
    if (!baseline && !lossless && !jpeg2000 && syntax != kRLE) {
        if (syntax == kExtendedJPEG) Unsupported();
        else Fail("transfer syntax " + (syntax.empty() ? std::string("(none)") : syntax) + " is not supported");
        return;
    }
    uint32_t tableLength = 0;
    if (!ReadLE32(stream_, tableLength) || tableLength > Remaining()) {
        progress_.Abort();
        return;
    }
    // The frames are those the offset table holds, whatever the header
    // claims: the claim alone sizes nothing.
    const int64_t tableStart = stream_.GetPosition();
    uint32_t offset = 0;
    if (tableLength > 0) {
        const auto listed = static_cast<int32_t>(std::min<int64_t>(tableLength / 4, INT32_MAX));
        const int32_t frames = std::max(std::min(info_.NumberOfFrames, listed), 1);
        const int32_t frame = std::clamp(params_.ImageIndex, 0, frames - 1);
        params_.SetImageIndex(frame);
        stream_.SetPosition(tableStart + int64_t{frame} * 4);
        if (listed > 0) ReadLE32(stream_, offset);
    }
    stream_.SetPosition(tableStart + tableLength + offset);
    uint8_t tag[4];
    uint32_t fragmentLength = 0;
    if (!(stream_.Read(tag, 4) == 4 && tag[0] == 0xFE && tag[1] == 0xFF && tag[2] == 0x00 && tag[3] == 0xE0) ||
        !ReadLE32(stream_, fragmentLength)) {
        progress_.Abort();
        return;
    }
    if (baseline) ReadBaselineJPEG(fragmentLength);
    else if (lossless) ReadLosslessJPEG();
    else if (jpeg2000) ReadJPEG2000(fragmentLength);
    else ReadRLE();
}

void TDicomPixels::ReadNative(int32_t frame) {
    const int32_t samples = info_.SamplesPerPixel, stored = info_.BitsStored;
    // The bits allocated decide the step between samples, the bits stored
    // their meaning.
    const int32_t step = info_.BitsAllocated > 8 || stored > 8 ? 2 : 1;
    const int64_t width = info_.Columns, height = info_.Rows;
    const bool little = info_.LittleEndian;
    // Big-endian words of byte samples hold them swapped in pairs.
    const bool swappedPairs = !little && step == 1 && info_.PixelDataVR == "OW";
    auto sample16 = [little](const uint8_t* p) { return static_cast<uint16_t>(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]); };
    if (info_.BitsAllocated == 1) {
        if (samples == 1 && stored == 1) ReadBits(frame);
        else Unsupported();
        return;
    }
    const bool grey = samples == 1 && stored >= 1 && stored <= 16;
    if (!grey && !(samples == 3 && stored >= 1 && stored <= 8 && step == 1)) {
        Unsupported();
        return;
    }
    // YBR_..._422 pairs of pixels share their chroma: Y Y Cb Cr.
    const std::string photometric = UpperTrimmed(info_.PhotometricInterpretation);
    const bool pairs = !grey && (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422");
    const int64_t frameBytes = pairs ? (width * height + 1) / 2 * 4 : width * height * step * samples;
    stream_.SetPosition(stream_.GetPosition() + frameBytes * frame);
    if (!Allocate(grey ? (stored > 8 ? ie16g : ie8g) : ie24RGB, Remaining(), pairs ? 2 : 1)) return;
    // An odd last byte of swapped pairs sits after the padding byte.
    const bool oddPair = swappedPairs && frameBytes % 2 == 1;
    std::vector<uint8_t> data(static_cast<size_t>(frameBytes + (oddPair ? 1 : 0)), 0);
    stream_.Read(data.data(), frameBytes);
    if (oddPair && Remaining() > 0) stream_.Read(data.data() + frameBytes, 1);
    if (swappedPairs)
        for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
    if (grey) {
        const bool sixteen = stored > 8;
        const int shift = 8 - std::min(stored, 8);
        for (int64_t y = 0; y < height; ++y) {
            uint8_t* row = bitmap_.GetScanline(static_cast<int32_t>(y));
            for (int64_t x = 0; x < width; ++x) {
                const uint8_t* p = &data[static_cast<size_t>((y * width + x) * step)];
                if (sixteen) {
                    const uint16_t v = sample16(p);
                    std::memcpy(row + 2 * x, &v, 2);
                } else {
                    const uint8_t v = step == 2 ? static_cast<uint8_t>(sample16(p)) : p[0];
                    row[x] = static_cast<uint8_t>(v << shift);
                }
            }
        }
        if (sixteen) Finish(bitmap_, info_);
        else if (IsMonochrome1(info_)) Invert(bitmap_);
        return;
    }
    const int shift = 8 - stored;
    const int64_t plane = width * height;
    const bool ybr = pairs || photometric == "YBR_FULL";
    const bool partial = photometric == "YBR_PARTIAL_422";
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap_.GetScanline(static_cast<int32_t>(y));
        for (int64_t x = 0; x < width; ++x) {
            const int64_t i = y * width + x;
            uint8_t v[3];
            for (int k = 0; k < 3; ++k) {
                const int64_t at = pairs ? i / 2 * 4 + (k == 0 ? i % 2 : k + 1)
                                   : info_.PlanarConfiguration == 1 ? k * plane + i
                                                                    : i * 3 + k;
                v[k] = static_cast<uint8_t>(data[static_cast<size_t>(at)] << shift);
            }
            if (ybr) YBRToBGR(v[0], v[1], v[2], partial, row + 3 * x);
            else row[3 * x + 2] = v[0], row[3 * x + 1] = v[1], row[3 * x] = v[2];
        }
    }
}

// Pixels of one bit (masks, overlays, bilevel scans) come packed eight a
// byte, the first pixel in the lowest bit, and frames follow each other
// with no padding, so a frame may start inside a byte. Big-endian words
// hold their two bytes swapped.
void TDicomPixels::ReadBits(int32_t frame) {
    const int64_t width = info_.Columns, height = info_.Rows, pixels = width * height;
    const int64_t firstBit = pixels * frame;
    const bool swappedPairs = !info_.LittleEndian && info_.PixelDataVR == "OW";
    const int64_t skip = swappedPairs ? firstBit / 16 * 2 : firstBit / 8, bit0 = firstBit - skip * 8;
    const int64_t bytes = (bit0 + pixels + 15) / 16 * 2;
    stream_.SetPosition(stream_.GetPosition() + skip);
    if ((bit0 + pixels + 7) / 8 > Remaining()) {
        Fail("the pixel data ends before the picture does");
        return;
    }
    if (!Allocate(ie1g, Remaining(), 8)) return;
    std::vector<uint8_t> data(static_cast<size_t>(bytes), 0);
    stream_.Read(data.data(), std::min(bytes, Remaining()));
    if (swappedPairs)
        for (size_t i = 0; i + 1 < data.size(); i += 2) std::swap(data[i], data[i + 1]);
    // The bitmap's 1 is white, as a set bit is for MONOCHROME2.
    const uint8_t white = IsMonochrome1(info_) ? 0 : 1;
    for (int64_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap_.GetScanline(static_cast<int32_t>(y));
        std::memset(row, 0, static_cast<size_t>((width + 7) / 8));
        for (int64_t x = 0; x < width; ++x) {
            const int64_t at = bit0 + y * width + x;
            if ((data[static_cast<size_t>(at >> 3)] >> (at & 7) & 1) == white) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        }
    }
}

void TDicomPixels::ReadRLE() {
    const int64_t start = stream_.GetPosition();
    uint8_t header[64];
    if (stream_.Read(header, 64) != 64) {
        progress_.Abort();
        return;
    }
    const uint32_t segments = LE32(header);
    auto segment = [&](uint32_t i) { return i < segments && i < 15 ? start + LE32(header + 4 + 4 * i) : -1; };
    const int64_t width = info_.Columns, height = info_.Rows, pixels = width * height;
    const int32_t samples = info_.SamplesPerPixel, stored = info_.BitsStored;
    std::vector<uint8_t> plane;
    auto decode = [&](uint32_t i) {
        plane.assign(static_cast<size_t>(pixels), 0);
        const int64_t at = segment(i);
        if (at < 0 || at > stream_.GetSize()) return false;
        stream_.SetPosition(at);
        IEDecodeDICOMRLE(stream_, plane.data(), pixels);
        return true;
    };
    const int64_t available = stream_.GetSize() - start;
    if (samples == 1 && stored <= 8) {
        if (!Allocate(ie8g, available, kMaxExpansion)) return;
        decode(0);
        for (int64_t y = 0; y < height; ++y)
            std::memcpy(bitmap_.GetScanline(static_cast<int32_t>(y)), &plane[static_cast<size_t>(y * width)],
                        static_cast<size_t>(width));
        Finish(bitmap_, info_);
    } else if (samples == 1 && stored <= 16) {
        if (!Allocate(ie16g, available, kMaxExpansion)) return;
        for (uint32_t part = 0; part < 2; ++part) {
            decode(part);
            for (int64_t y = 0; y < height; ++y) {
                uint8_t* row = bitmap_.GetScanline(static_cast<int32_t>(y));
                // The first segment holds the high bytes.
                for (int64_t x = 0; x < width; ++x) row[2 * x + (part == 0 ? 1 : 0)] = plane[static_cast<size_t>(y * width + x)];
            }
        }
        Finish(bitmap_, info_);
    } else if (samples == 3 && stored <= 8) {
        // One segment per colour plane: red, green, blue.
        if (!Allocate(ie24RGB, available, kMaxExpansion)) return;
        for (uint32_t part = 0; part < 3; ++part) {
            decode(part);
            for (int64_t y = 0; y < height; ++y) {
                uint8_t* row = bitmap_.GetScanline(static_cast<int32_t>(y));
                for (int64_t x = 0; x < width; ++x) row[3 * x + 2 - part] = plane[static_cast<size_t>(y * width + x)];
            }
        }
    } else {
        Unsupported();
    }
}

// The fragments of one frame: the first, and those that follow it until
// one ends the code stream (or the items end). Coded frames are decoded
// from these bytes alone, so a decoder that reads ahead in blocks never
// runs into the end of the file.
std::vector<uint8_t> TDicomPixels::ReadFragments(uint32_t fragmentLength) {
    std::vector<uint8_t> data;
    for (;;) {
        const int64_t length = std::min<int64_t>(fragmentLength, Remaining());
        const size_t at = data.size();
        data.resize(at + static_cast<size_t>(length));
        stream_.Read(data.data() + at, length);
        if (length < int64_t{fragmentLength}) {
            Fail("the pixel data ends inside a fragment");
            break;
        }
        size_t end = data.size();
        while (end > 0 && data[end - 1] == 0) --end;  // padding to an even length
        if (end >= 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9) break;
        uint8_t tag[4];
        const int64_t next = stream_.GetPosition();
        if (!(stream_.Read(tag, 4) == 4 && tag[0] == 0xFE && tag[1] == 0xFF && tag[2] == 0x00 && tag[3] == 0xE0) ||
            !ReadLE32(stream_, fragmentLength)) {
            stream_.SetPosition(next);
            break;
        }
    }
    return data;
}

void TDicomPixels::ReadBaselineJPEG(uint32_t fragmentLength) {
    TMemoryStream frame(ReadFragments(fragmentLength));
    if (progress_.Aborting()) return;
    TIOParamsVals temporary;
    // A stream whose markers do not name its colour space is in the one the
    // photometric interpretation gives.
    const std::string photometric = UpperTrimmed(info_.PhotometricInterpretation);
    const TJpegColorSpace space = photometric == "RGB"                 ? TJpegColorSpace::RGB
                                  : photometric.rfind("YBR_", 0) == 0 ? TJpegColorSpace::YCbCr
                                                                       : TJpegColorSpace::Unknown;
    IEReadJPEGStream(frame, nullptr, bitmap_, true, -1, true, true, false, false, false, false, progress_, temporary,
                     space);
    if (info_.SamplesPerPixel == 1 && !progress_.Aborting()) Finish(bitmap_, info_);
}

namespace {

// The sign and precision of the first component as the SIZ marker after the
// start of the code stream gives them; false when the bytes hold none.
bool CodeStreamSign(const std::vector<uint8_t>& bytes, bool& isSigned, int& precision) {
    // SOC, SIZ, Lsiz, Rsiz, eight sizes and offsets of 4 bytes, Csiz, Ssiz.
    constexpr size_t kSsiz = 2 + 2 + 2 + 2 + 32 + 2;
    static const uint8_t kStart[4] = {0xFF, 0x4F, 0xFF, 0x51};
    const auto found = std::search(bytes.begin(), bytes.end(), std::begin(kStart), std::end(kStart));
    const auto at = static_cast<size_t>(found - bytes.begin()) + kSsiz;
    if (found == bytes.end() || at >= bytes.size()) return false;
    isSigned = (bytes[at] & 0x80) != 0;
    precision = (bytes[at] & 0x7F) + 1;
    return true;
}

// Grey samples of the given precision taken the other way round: unsigned
// ones in two's complement as the signed values they hold (or signed ones
// as their unsigned bits), kept in the bitmap's words or bytes as the
// decoder writes signed samples.
void ReinterpretSign(TIEBitmap& bitmap, bool toSigned, int precision) {
    const bool sixteen = bitmap.GetPixelFormat() == ie16g;
    precision = std::clamp(precision, 1, sixteen ? 16 : 8);
    const int32_t mask = (1 << precision) - 1, half = 1 << (precision - 1);
    auto follow = [&](int32_t stored) {
        const int32_t bits = stored & mask;
        return toSigned && bits >= half ? bits - (mask + 1) : bits;
    };
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            if (sixteen) {
                uint16_t u;
                std::memcpy(&u, row + 2 * static_cast<size_t>(x), 2);
                const auto v = static_cast<uint16_t>(follow(toSigned ? u : static_cast<int16_t>(u)));
                std::memcpy(row + 2 * static_cast<size_t>(x), &v, 2);
            } else {
                row[x] = static_cast<uint8_t>(follow(toSigned ? row[x] : static_cast<int8_t>(row[x])));
            }
        }
    }
}

}  // namespace

void TDicomPixels::ReadJPEG2000(uint32_t fragmentLength) {
    const std::vector<uint8_t> bytes = ReadFragments(fragmentLength);
    if (progress_.Aborting()) return;
    // Coders have written signed samples as unsigned and the reverse: the
    // header's pixel representation decides, as DICOM's toolkits take it.
    bool streamSigned = false;
    int precision = 0;
    const bool known = CodeStreamSign(bytes, streamSigned, precision);
    TMemoryStream frame(bytes);
    TIOParamsVals temporary;
    std::string why;
    // Grey samples come with every bit, for the same rescale and window as
    // other encodings' grey levels.
    IEReadJ2000Stream(frame, bitmap_, temporary, false, progress_, &why, info_.SamplesPerPixel == 1);
    if (progress_.Aborting()) {
        Fail(why.empty() ? "the JPEG 2000 code stream is damaged" : why);
        return;
    }
    const bool headerSigned = info_.PixelRepresentation == 1;
    const TIEPixelFormat format = bitmap_.GetPixelFormat();
    if (known && streamSigned != headerSigned && info_.SamplesPerPixel == 1 && (format == ie16g || format == ie8g))
        ReinterpretSign(bitmap_, headerSigned, precision);
    Finish(bitmap_, info_);
}

void TDicomPixels::ReadLosslessJPEG() {
    const int32_t samples = info_.SamplesPerPixel, stored = info_.BitsStored;
    const int64_t rest = Remaining();
    bool ok = true;
    if (samples == 1 && stored > 8 && stored <= 16) {
        if (!Allocate(ie16g, rest, 32)) return;
        ok = IEDecodeLosslessJPEG(stream_, &bitmap_, nullptr, rest);
        if (ok) Finish(bitmap_, info_);
    } else if (samples == 1 && stored <= 8) {
        if (!Allocate(ie8g, rest, 32)) return;
        ok = IEDecodeLosslessJPEG(stream_, nullptr, &bitmap_, rest);
        if (ok) Finish(bitmap_, info_);
    } else if (samples == 3 && stored <= 8) {
        if (!Allocate(ie24RGB, rest, 32)) return;
        ok = IEDecodeLosslessJPEG(stream_, nullptr, &bitmap_, rest);
    } else {
        Unsupported();
    }
    if (!ok) progress_.Abort();
}

// ---------------------------------------------------------------- lossless JPEG

struct THuffman {
    std::array<uint8_t, 16> counts{};
    std::vector<uint8_t> values;
    // Decoding: the codes of each length (T.81 F.2.2.3) and a lookup of the
    // codes of up to 8 bits: (length << 8 | value), 0 where longer.
    std::array<int32_t, 17> minCode{}, maxCode{}, valuePtr{};
    std::array<uint16_t, 256> lookup{};

    // False for a table with more codes of a length than the length holds.
    bool Build() {
        int32_t code = 0, k = 0;
        for (int l = 1; l <= 16; ++l) {
            valuePtr[l] = k;
            minCode[l] = code;
            code += counts[l - 1];
            if (code > 1 << l) return false;
            k += counts[l - 1];
            maxCode[l] = counts[l - 1] ? code - 1 : -1;
            if (l <= 8) {
                for (int32_t c = minCode[l]; c < code; ++c) {
                    const uint8_t value = values[static_cast<size_t>(valuePtr[l] + c - minCode[l])];
                    for (int32_t fill = 0; fill < 1 << (8 - l); ++fill)
                        lookup[static_cast<size_t>((c << (8 - l)) | fill)] = static_cast<uint16_t>(l << 8 | value);
                }
            }
            code <<= 1;
        }
        return true;
    }
};

class TBitReader {
public:
    TBitReader(const std::vector<uint8_t>& data, size_t position) : data_(data), pos_(position) {}

    // The next bit; 0 bits once the data or the entropy segment ends.
    int32_t Bit() {
        if (count_ == 0) Fill();
        --count_;
        return (current_ >> count_) & 1;
    }
    int32_t Bits(int32_t n) {
        int32_t v = 0;
        for (int32_t i = 0; i < n; ++i) v = v << 1 | Bit();
        return v;
    }
    // The next 8 bits without taking them.
    int32_t Peek8() {
        while (count_ < 8) {
            const int32_t saved = count_;
            Fill();
            if (count_ == saved) break;
        }
        return count_ >= 8 ? static_cast<int32_t>((current_ >> (count_ - 8)) & 0xFF) : -1;
    }
    void Skip(int32_t n) { count_ -= n; }
    // Drops the bits left of the byte and a restart marker that follows.
    void Restart() {
        count_ = 0;
        current_ = 0;
        if (pos_ + 1 < data_.size() && data_[pos_] == 0xFF && data_[pos_ + 1] >= 0xD0 && data_[pos_ + 1] <= 0xD7) {
            pos_ += 2;
            padding_ = 0;
        }
        ended_ = false;
    }
    // Far more bits taken past the segment's end than a symbol's look-ahead
    // needs: the data ran out before the picture did.
    bool Exhausted() const { return padding_ > 1024; }

private:
    void Fill() {
        uint8_t byte = 0;
        if (ended_ || pos_ >= data_.size()) ++padding_;
        if (!ended_ && pos_ < data_.size()) {
            byte = data_[pos_];
            if (byte == 0xFF) {
                const uint8_t next = pos_ + 1 < data_.size() ? data_[pos_ + 1] : 0xD9;
                if (next == 0x00) pos_ += 2;
                else ended_ = true, byte = 0, ++padding_;  // a marker: the segment ends here
            } else {
                ++pos_;
            }
        }
        current_ = (current_ << 8 | byte) & 0xFFFFFFFFFFFFull;
        count_ += 8;
    }

    const std::vector<uint8_t>& data_;
    size_t pos_;
    uint64_t current_ = 0;
    int32_t count_ = 0;
    bool ended_ = false;
    int32_t padding_ = 0;
};

int32_t DecodeSymbol(TBitReader& bits, const THuffman& table) {
    const int32_t peek = bits.Peek8();
    if (peek >= 0 && table.lookup[static_cast<size_t>(peek)]) {
        const uint16_t entry = table.lookup[static_cast<size_t>(peek)];
        bits.Skip(entry >> 8);
        return entry & 0xFF;
    }
    int32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        code = code << 1 | bits.Bit();
        if (table.maxCode[l] >= 0 && code <= table.maxCode[l] && code >= table.minCode[l])
            return table.values[static_cast<size_t>(table.valuePtr[l] + code - table.minCode[l])];
    }
    return 0;  // no code matches: damaged data reads as no difference
}

int32_t Difference(TBitReader& bits, int32_t category) {
    if (category == 0) return 0;
    if (category >= 16) return 32768;
    const int32_t v = bits.Bits(category);
    return v < 1 << (category - 1) ? v - (1 << category) + 1 : v;
}

}  // namespace

int64_t IEDecodeDICOMRLE(TStream& stream, uint8_t* destination, int64_t count) {
    ChargeWork(count);
    int64_t done = 0;
    while (done < count) {
        int8_t control;
        if (stream.Read(&control, 1) != 1) break;
        if (control >= 0) {
            const int64_t n = std::min<int64_t>(control + 1, count - done);
            const int64_t got = stream.Read(destination + done, n);
            done += std::max<int64_t>(got, 0);
            if (got < n) break;
            if (n < control + 1) stream.SetPosition(stream.GetPosition() + (control + 1 - n));
        } else if (control != -128) {
            uint8_t byte;
            if (stream.Read(&byte, 1) != 1) break;
            const int64_t n = std::min<int64_t>(1 - control, count - done);
            std::memset(destination + done, byte, static_cast<size_t>(n));
            done += n;
        }
    }
    return done;
}

bool IEDecodeLosslessJPEG(TStream& stream, TIEBitmap* dest16, TIEBitmap* dest8, int64_t byteCount) {
    byteCount = std::min(byteCount, stream.GetSize() - stream.GetPosition());
    if (byteCount < 32) return false;
    std::vector<uint8_t> data(static_cast<size_t>(byteCount));
    if (stream.Read(data.data(), byteCount) != byteCount) return false;
    const size_t n = data.size();
    size_t pos = 2;
    bool lossless = false, scan = false;
    int32_t precision = 8, lines = 0, samplesPerLine = 0, components = 0, predictor = 1, restartInterval = 0;
    std::vector<THuffman> tables;
    auto be16 = [&](size_t at) { return static_cast<int32_t>(data[at] << 8 | data[at + 1]); };
    while (pos + 1 < n) {
        if (data[pos] != 0xFF) break;
        const uint8_t marker = data[pos + 1];
        pos += 2;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
        if (marker == 0xFF) {
            --pos;  // a fill byte before the marker
            continue;
        }
        if (pos + 2 > n) break;
        const size_t length = static_cast<size_t>(be16(pos));
        if (length < 2 || pos + length > n) break;
        const size_t body = pos + 2, end = pos + length;
        const bool sof = (marker >= 0xC0 && marker <= 0xCF) && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof && length >= 8) {
            lossless = marker == 0xC3;
            precision = data[body];
            lines = be16(body + 1);
            samplesPerLine = be16(body + 3);
            components = data[body + 5];
        } else if (marker == 0xC4) {
            size_t at = body;
            while (end - at > 17) {
                THuffman table;
                int32_t total = 0;
                for (int i = 0; i < 16; ++i) total += table.counts[static_cast<size_t>(i)] = data[at + 1 + static_cast<size_t>(i)];
                if (total > 17 || at + 17 + static_cast<size_t>(total) > end) return false;
                table.values.assign(data.begin() + static_cast<std::ptrdiff_t>(at + 17),
                                    data.begin() + static_cast<std::ptrdiff_t>(at + 17 + static_cast<size_t>(total)));
                if (!table.Build()) return false;
                tables.push_back(std::move(table));
                at += 17 + static_cast<size_t>(total);
            }
        } else if (marker == 0xDA && length >= 3) {
            const size_t count = data[body];
            if (body + 1 + 2 * count + 3 <= end) predictor = data[body + 1 + 2 * count];
            scan = true;
            pos = end;
            break;
        } else if (marker == 0xDD && length >= 4) {
            restartInterval = be16(body);
        }
        pos = end;
    }
    if (!scan) return false;
    if (!lossless) return true;
    if (tables.empty() || components < 1 || components > 4 || samplesPerLine <= 0 || lines <= 0 ||
        precision < 2 || precision > 16 || predictor < 1 || predictor > 7)
        return false;
    TIEBitmap* dest = precision > 8 ? dest16 : dest8;
    if (!dest) return false;
    if (precision > 8 && components != 1) return false;
    const bool rgb = dest->GetPixelFormat() == ie24RGB;
    if (precision <= 8 && components != (rgb ? 3 : 1)) return false;
    if (precision > 8) {
        for (int32_t y = 0; y < dest->GetHeight(); ++y) std::memset(dest->GetScanline(y), 0, 2 * static_cast<size_t>(dest->GetWidth()));
    }
    const THuffman* use[4];
    for (int32_t c = 0; c < components; ++c)
        use[c] = static_cast<size_t>(components) <= tables.size() ? &tables[static_cast<size_t>(c)] : &tables[0];
    TBitReader bits(data, pos);
    const int32_t mask = precision >= 16 ? 0xFFFF : (1 << precision) - 1;
    const int32_t width = samplesPerLine;
    std::vector<int32_t> previous(static_cast<size_t>(width) * static_cast<size_t>(components), 0),
        current(previous.size(), 0);
    const int32_t outWidth = std::min(width, dest->GetWidth());
    const int32_t outHeight = std::min(lines, dest->GetHeight());
    int64_t sinceRestart = 0;
    bool firstLine = true;
    // Each line decoded is work of the load, shown or not.
    const int64_t lineWork = int64_t{width} * components * (precision > 8 ? 2 : 1);
    for (int32_t y = 0; y < lines; ++y) {
        ChargeWork(lineWork);
        bool resetInRow = false;
        int32_t resetColumn = -1;
        for (int32_t x = 0; x < width; ++x) {
            if (restartInterval > 0 && sinceRestart == restartInterval) {
                bits.Restart();
                sinceRestart = 0;
                resetInRow = true;
                resetColumn = x;
            }
            ++sinceRestart;
            for (int32_t c = 0; c < components; ++c) {
                const size_t i = static_cast<size_t>(x) * static_cast<size_t>(components) + static_cast<size_t>(c);
                int32_t prediction;
                const bool startOfInterval = (y == 0 && x == 0) || (resetInRow && x == resetColumn);
                if (startOfInterval) {
                    prediction = 1 << (precision - 1);
                } else if (firstLine || (resetInRow && x > resetColumn)) {
                    prediction = current[i - static_cast<size_t>(components)];
                } else if (x == 0) {
                    prediction = previous[i];
                } else {
                    const int32_t ra = current[i - static_cast<size_t>(components)], rb = previous[i],
                                  rc = previous[i - static_cast<size_t>(components)];
                    switch (predictor) {
                        case 1: prediction = ra; break;
                        case 2: prediction = rb; break;
                        case 3: prediction = rc; break;
                        case 4: prediction = ra + rb - rc; break;
                        case 5: prediction = ra + ((rb - rc) >> 1); break;
                        case 6: prediction = rb + ((ra - rc) >> 1); break;
                        default: prediction = (ra + rb) / 2; break;
                    }
                }
                const int32_t diff = Difference(bits, DecodeSymbol(bits, *use[c]));
                current[i] = (prediction + diff) & mask;
            }
        }
        if (y < outHeight) {
            uint8_t* row = dest->GetScanline(y);
            for (int32_t x = 0; x < outWidth; ++x) {
                if (precision > 8) {
                    const auto v = static_cast<uint16_t>(current[static_cast<size_t>(x)]);
                    std::memcpy(row + 2 * static_cast<size_t>(x), &v, 2);
                } else if (rgb) {
                    for (int c = 0; c < 3; ++c) row[3 * x + 2 - c] = static_cast<uint8_t>(current[static_cast<size_t>(3 * x + c)]);
                } else {
                    row[x] = static_cast<uint8_t>(current[static_cast<size_t>(x)]);
                }
            }
        }
        std::swap(previous, current);
        firstLine = false;
        if (bits.Exhausted()) return false;
    }
    return true;
}

namespace {

// A deflated data set, inflated as it is read: only the bytes about the
// position are held (a short way back for the element reader's look
// backs), and a seek forward inflates and drops what it passes over, so a
// large value the reader does not keep costs time, not memory. Its size is
// not known before the data end: until then it answers kUnknownSize, or the
// end EndAt set, past which nothing is inflated.
class TInflateStream : public TStream {
public:
    static constexpr int64_t kUnknownSize = int64_t{1} << 62;

    explicit TInflateStream(TStream& source) : source_(source), inflater_(TInflater::TFormat::Raw) {}
    TInflateStream(const TInflateStream&) = delete;
    TInflateStream& operator=(const TInflateStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override {
        if (count <= 0) return 0;
        const int64_t want = std::clamp<int64_t>(limit_ - position_, 0, count);
        Produce(position_ + want);
        const int64_t held = End() - position_;
        const int64_t got = std::clamp<int64_t>(held, 0, want);
        if (got > 0) std::memcpy(buffer, window_.data() + (position_ - windowStart_), static_cast<size_t>(got));
        position_ += got;
        missing_ += count - got;
        return got;
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int64_t target = offset;
        if (origin == TSeekOrigin::Current) {
            target += position_;
        } else if (origin == TSeekOrigin::End) {
            Produce(kUnknownSize);
            target += End();
        }
        // Bytes dropped behind cannot be read again.
        position_ = std::clamp(target, windowStart_, std::max(windowStart_, limit_));
        Produce(position_);
        position_ = std::min(position_, End());
        return position_;
    }
    int64_t GetSize() override { return std::min(ended_ ? End() : kUnknownSize, limit_); }
    // The data ended early, were damaged, or went past the limit.
    bool Damaged() const { return damaged_; }
    // The most bytes the data can still give from the position: those held
    // ahead of it and what the deflate data not yet read expand to at most.
    int64_t MostLeft() {
        const int64_t held = std::max<int64_t>(End() - position_, 0);
        if (ended_) return held;
        const int64_t compressed = std::max<int64_t>(source_.Remaining(), 0) + static_cast<int64_t>(left_);
        return held + compressed * int64_t{kDeflateExpansion} + (int64_t{1} << 16);
    }
    // Nothing from end on is inflated or read.
    void EndAt(int64_t end) { limit_ = std::max(end, position_); }
    // The bytes reads asked for that the data (or the end) did not give.
    int64_t Missing() const { return missing_; }

private:
    static constexpr int64_t kLookBack = 1 << 16;
    // The most a data set may give.
    static constexpr int64_t kMostInflated = int64_t{4} << 30;

    int64_t End() const { return windowStart_ + static_cast<int64_t>(window_.size()); }

    // Called for every read, most of them of bytes already held: the
    // output buffer is a member, so such a call costs no large frame.
    void Produce(int64_t upTo) {
        uint8_t* out = output_;
        while (!ended_ && End() < upTo) {
            if (left_ == 0) {
                // No read past the data's end: that would say they were cut.
                const int64_t want = std::min<int64_t>(sizeof input_, source_.Remaining());
                const int64_t got = want > 0 ? source_.Read(input_, want) : 0;
                if (got <= 0) {
                    ended_ = damaged_ = true;  // the data end before the deflate stream does
                    break;
                }
                next_ = input_;
                left_ = static_cast<size_t>(got);
            }
            uint8_t* at = out;
            size_t room = sizeof output_;
            const int result = inflater_.Step(next_, left_, at, room);
            const size_t made = sizeof output_ - room;
            // Only what lies ahead of the look back is kept.
            const int64_t keepFrom = std::max(windowStart_, std::min(position_, End()) - kLookBack);
            if (keepFrom - windowStart_ > kLookBack) {
                window_.erase(window_.begin(), window_.begin() + (keepFrom - windowStart_));
                windowStart_ = keepFrom;
            }
            window_.insert(window_.end(), out, out + made);
            if (result == Z_STREAM_END) ended_ = true;
            else if (result != Z_OK && !(result == Z_BUF_ERROR && left_ == 0)) ended_ = damaged_ = true;
            if (End() > kMostInflated) ended_ = damaged_ = true;
        }
    }

    TStream& source_;
    TInflater inflater_;
    const uint8_t* next_ = nullptr;
    size_t left_ = 0;
    bool ended_ = false, damaged_ = false;
    uint8_t input_[1 << 16];
    uint8_t output_[1 << 16];
    // The inflated bytes held, from windowStart_ on.
    std::vector<uint8_t> window_;
    int64_t windowStart_ = 0, position_ = 0;
    int64_t limit_ = kUnknownSize, missing_ = 0;
};

// The bytes of a native frame (rows x columns x samples at the bits
// allocated), at least one.
int64_t NativeFrameBytes(const TIEDICOMImageInfo& info) {
    const int64_t bits = int64_t{std::max(info.Columns, 0)} * std::max(info.Rows, 0) *
                         std::max(info.SamplesPerPixel, 1) * std::max(info.BitsAllocated, 1);
    return std::max<int64_t>((bits + 7) / 8, 1);
}

// The frames the Pixel Data value holds, at most as many as the header
// claims (a few bytes may claim 2^31): native frames that start inside the
// value, encapsulated ones that have an offset in the table or, without
// one, an item of 8 bytes at least. A value with no frame still counts one
// picture, which its load then refuses. The stream is at the value.
int32_t HeldFrames(TStream& stream, const TIEDICOMImageInfo& info) {
    const int64_t claimed = std::max(info.NumberOfFrames, 1);
    const int64_t available = std::max<int64_t>(stream.GetSize() - stream.GetPosition(), 0);
    int64_t held = 0;
    if (info.PixelDataLength != 0xFFFFFFFF) {
        const int64_t frameBytes = NativeFrameBytes(info);
        const int64_t bytes = std::min<int64_t>(info.PixelDataLength, available);
        held = (bytes + frameBytes - 1) / frameBytes;
    } else {
        const int64_t position = stream.GetPosition();
        uint8_t item[8];
        held = available / 8;
        if (stream.Read(item, 8) == 8 && item[0] == 0xFE && item[1] == 0xFF && item[2] == 0x00 && item[3] == 0xE0) {
            const int64_t table = item[4] | item[5] << 8 | item[6] << 16 | int64_t{item[7]} << 24;
            if (table > 0) held = std::min(held, table / 4);
        }
        stream.SetPosition(position);
    }
    return static_cast<int32_t>(std::clamp<int64_t>(held, 1, claimed));
}

// The element loop and the pixels; false when the data set has no Pixel
// Data element.
bool ReadDICOM(TStream& stream, TIOParamsVals& params, TIEBitmap* bitmap, bool headerOnly, TIEProgressRec& progress,
               std::string* failure) {
    TIEDICOMImageInfo info;
    bool pixelData = IEReadDICOMElements(stream, params.DicomTags, info);
    // A deflated data set is read as it is inflated, its pixel value too:
    // a load inflates the value only as far as the frame it reads, and
    // never past what the value and the deflate data can hold, so a frame
    // they cannot hold is refused before anything of it is inflated.
    std::unique_ptr<TInflateStream> inflated;
    auto damaged = [&] {
        progress.Abort();
        if (failure && failure->empty()) *failure = "the deflated data set is damaged";
    };
    if (!pixelData && info.DeflatedPosition >= 0) {
        stream.SetPosition(info.DeflatedPosition);
        inflated = std::make_unique<TInflateStream>(stream);
        pixelData = IEReadDICOMElements(*inflated, params.DicomTags, info);
        if (!pixelData && inflated->Damaged()) {
            damaged();
            return true;
        }
        if (pixelData)
            inflated->EndAt(inflated->GetPosition() + std::min<int64_t>(info.PixelDataLength, inflated->MostLeft()));
    }
    TStream& source = inflated ? static_cast<TStream&>(*inflated) : stream;
    if (pixelData) {
        params.BitsPerSample = info.BitsStored;
        params.SamplesPerPixel = info.SamplesPerPixel;
        params.Width = info.Columns;
        params.Height = info.Rows;
    }
    params.SetImageCount(pixelData ? HeldFrames(source, info) : info.NumberOfFrames);
    if (!pixelData || headerOnly) return pixelData;
    if (!bitmap) {
        progress.Abort();
        return true;
    }
    const int64_t missingBefore = inflated ? inflated->Missing() : 0;
    TDicomPixels(source, params, *bitmap, progress, info, failure).Read();
    // Pixels the deflate data did not give: damage, or a value that ends
    // before its picture does.
    if (inflated && !progress.Aborting() && inflated->Missing() > missingBefore) {
        if (inflated->Damaged()) {
            damaged();
        } else if (inflated->Missing() - missingBefore > kSlack) {
            progress.Abort();
            if (failure && failure->empty()) *failure = "the pixel data ends before the picture does";
        }
    }
    return true;
}

}  // namespace

void IEReadDICOMStream(TStream& stream, TIOParamsVals& params, TIEBitmap* bitmap, bool headerOnly,
                       TIEProgressRec& progress, std::string* failure) {
    // A load that finds no picture has failed; a header read keeps what
    // the elements gave.
    if (!ReadDICOM(stream, params, bitmap, headerOnly, progress, failure) && !headerOnly) progress.Abort();
}

int32_t IEGetDICOMStreamImageCount(TStream& stream) {
    const int64_t position = stream.GetPosition();
    TIOParamsVals params;
    bool aborting = false;
    TIEProgressRec progress;
    progress.AbortFlag = &aborting;
    const bool pixelData = ReadDICOM(stream, params, nullptr, true, progress, nullptr);
    stream.SetPosition(position);
    return aborting || !pixelData ? 0 : params.ImageCount;
}

int32_t IEGetDICOMImageCount(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::OpenRead);
    return IEGetDICOMStreamImageCount(file);
}
