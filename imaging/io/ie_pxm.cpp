#include "imaging/io/ie_pxm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/io/ie_io_params.h"
#include "platform/stream_cap.h"

namespace {

// The header's tokens over the bytes read: runs of letters and digits, and
// comments ("#" and the line's text, trimmed).
class TTokens {
public:
    explicit TTokens(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool AtEnd() const { return at_ >= bytes_.size(); }
    size_t Position() const { return at_; }
    void SetPosition(size_t at) { at_ = std::min(at, bytes_.size()); }
    std::string Next() {
        while (at_ < bytes_.size()) {
            const uint8_t c = bytes_[at_++];
            if (c == '#') {
                const size_t from = at_;
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
                std::string text(bytes_.begin() + static_cast<std::ptrdiff_t>(from),
                                 bytes_.begin() + static_cast<std::ptrdiff_t>(at_));
                const size_t first = text.find_first_not_of(" \t");
                const size_t last = text.find_last_not_of(" \t");
                if (at_ < bytes_.size()) ++at_;
                return "#" + (first == std::string::npos ? std::string() : text.substr(first, last - first + 1));
            }
            if (std::isalnum(c)) {
                std::string token(1, static_cast<char>(c));
                while (at_ < bytes_.size() && std::isalnum(bytes_[at_])) token += static_cast<char>(bytes_[at_++]);
                if (at_ < bytes_.size()) ++at_;  // the character that ends it
                return token;
            }
        }
        return {};
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

// A decimal number, -1 when the token is not one (or too large).
int64_t Number(const std::string& token) {
    if (token.empty() || token.size() > 10) return -1;
    int64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

uint8_t Scaled(int64_t value, int64_t maxValue) { return static_cast<uint8_t>(value * 255 / maxValue); }

// The fewest bytes after the header that can hold the picture's samples:
// plain forms need a digit a sample (and a separator between samples of
// graymaps and pixmaps), raw forms their rows whole.
uint64_t LeastDataBytes(char kind, int64_t width, int64_t height, int64_t maxValue) {
    const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    const uint64_t sampleBytes = maxValue > 255 ? 2 : 1;
    switch (kind) {
        case '1': return PictureBytes(w, h, 8);
        case '2': return PictureBytes(w, h, 16) - 1;
        case '3': return PictureBytes(w, h, 48) - 1;
        case '4': return PictureBytes(w, h, 1);
        case '5': return PictureBytes(w, h, 8 * sampleBytes);
        default: return PictureBytes(w, h, 24 * sampleBytes);
    }
}

}  // namespace

void IEReadPXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, bool* cut) {
    const int64_t start = stream.GetPosition();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), 0)));
    TTokens tokens(bytes);
    params.PxmComments.clear();
    std::string magic;
    int64_t width = -1, height = -1, maxValue = -1;
    int field = 0;
    while (!tokens.AtEnd()) {
        std::string token = tokens.Next();
        if (token.empty()) break;
        if (token[0] == '#') {
            params.PxmComments.push_back(token.substr(1));
            continue;
        }
        if (field == 0) {
            magic = token;
            if (magic == "P1" || magic == "P4") maxValue = 1;
        } else if (field == 1) {
            width = Number(token);
        } else if (field == 2) {
            height = Number(token);
        } else {
            maxValue = Number(token);
        }
        ++field;
        if ((field == 3 && maxValue == 1 && (magic == "P1" || magic == "P4")) || field == 4) break;
    }
    const bool known = magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6';
    if (!known || width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || maxValue <= 0 ||
        maxValue > 65535) {
        stream.SetPosition(start + static_cast<int64_t>(tokens.Position()));
        progress.Abort();
        return;
    }
    params.ColorMap.clear();
    params.Width = static_cast<int32_t>(width);
    params.Height = static_cast<int32_t>(height);
    params.SetDpiX(IELibraryDefaultDPI[0]);
    params.SetDpiY(IELibraryDefaultDPI[1]);
    progress.PercentPerUnit = 100.0 / static_cast<double>(height);
    progress.UnitsDone = 0;
    const char kind = magic[1];
    const bool bilevel = kind == '1' || kind == '4';
    const bool wide = kind == '6' && maxValue > 255;
    params.BitsPerSample = bilevel ? 1 : (kind == '5' || kind == '6') && maxValue > 255 ? 16 : 8;
    params.SamplesPerPixel = kind == '3' || kind == '6' ? 3 : 1;
    if (previewOnly) {
        stream.SetPosition(start);
        return;
    }
    // A header the data cannot fill decides no allocation (nor a temporary
    // file of its size).
    const size_t dataStart = std::min(tokens.Position(), bytes.size());
    if (LeastDataBytes(kind, width, height, maxValue) > bytes.size() - dataStart) {
        if (cut) *cut = true;
        stream.SetPosition(start + static_cast<int64_t>(dataStart));
        progress.Abort();
        return;
    }
    const TIEPixelFormat format = bilevel ? ie1g : wide && params.NativePixelFormat ? ieRGB48 : ie24RGB;
    if (!bitmap.Allocate(params.Width, params.Height, format))
        throw EInvalidGraphic(bitmap.AllocationError().empty() ? "Not enough memory" : bitmap.AllocationError());
    const int32_t w = params.Width, h = params.Height;
    size_t at = tokens.Position();
    bool shortData = false;
    // Raw rows: the bytes there are, the rest of the row zero.
    auto take = [&](uint8_t* target, size_t count) {
        const size_t n = std::min(count, bytes.size() - std::min(at, bytes.size()));
        if (n) std::memcpy(target, bytes.data() + at, n);
        if (n < count) {
            std::memset(target + n, 0, count - n);
            shortData = true;
        }
        at += n;
    };
    auto rowDone = [&](int32_t) {
        ++progress.UnitsDone;
        progress.Report(static_cast<int>(progress.UnitsDone * progress.PercentPerUnit));
    };
    std::vector<uint8_t> line;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        switch (kind) {
            case '1': {
                std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
                int32_t x = 0;
                while (x < w && at < bytes.size()) {
                    const uint8_t c = bytes[at++];
                    if (c == '0') row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
                    if (c == '0' || c == '1') ++x;
                }
                if (x < w) shortData = true;
                break;
            }
            case '2':
            case '3': {
                tokens.SetPosition(at);
                const int samples = kind == '2' ? 1 : 3;
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t v[3];
                    for (int s = 0; s < samples; ++s) {
                        const std::string token = tokens.Next();
                        if (token.empty()) shortData = true;
                        v[s] = Scaled(std::max<int64_t>(Number(token), 0), maxValue);
                    }
                    if (samples == 1) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v[0];
                    else row[3 * x] = v[2], row[3 * x + 1] = v[1], row[3 * x + 2] = v[0];
                }
                at = tokens.Position();
                break;
            }
            case '4':
                take(row, static_cast<size_t>((w + 7) / 8));
                break;
            case '5':
                // Graymaps past 8 bits hold big-endian 16-bit samples.
                line.resize(static_cast<size_t>(w) * (maxValue > 255 ? 2 : 1));
                take(line.data(), line.size());
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = static_cast<size_t>(x);
                    const uint8_t v = maxValue > 255   ? Scaled(line[2 * i] << 8 | line[2 * i + 1], maxValue)
                                      : maxValue < 255 ? Scaled(line[i], maxValue)
                                                       : line[i];
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
                }
                break;
            default:
                // Samples scale from the file's maximum to the bitmap's.
                if (!wide) {
                    take(row, static_cast<size_t>(w) * 3);
                    for (int32_t x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
                    if (maxValue != 255)
                        for (size_t i = 0; i < static_cast<size_t>(w) * 3; ++i)
                            row[i] = Scaled(std::min<int64_t>(row[i], maxValue), maxValue);
                } else if (format == ieRGB48) {
                    take(row, static_cast<size_t>(w) * 6);
                    for (size_t i = 0; i < static_cast<size_t>(w) * 3; ++i) {
                        const int64_t v = std::min<int64_t>(row[2 * i] << 8 | row[2 * i + 1], maxValue) * 65535 / maxValue;
                        row[2 * i] = static_cast<uint8_t>(v);
                        row[2 * i + 1] = static_cast<uint8_t>(v >> 8);
                    }
                } else {
                    line.resize(static_cast<size_t>(w) * 6);
                    take(line.data(), line.size());
                    for (int32_t x = 0; x < w; ++x)
                        for (int c = 0; c < 3; ++c) {
                            const size_t i = 6 * static_cast<size_t>(x) + 2 * static_cast<size_t>(c);
                            row[3 * x + 2 - c] = Scaled(std::min<int64_t>(line[i] << 8 | line[i + 1], maxValue), maxValue);
                        }
                }
                break;
        }
        if (kind != '1' || y + 1 < h) rowDone(y);
    }
    if (kind == '4')
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = bitmap.GetScanline(y);
            for (int32_t i = 0; i < (w + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        }
    if (cut) *cut = shortData;
    stream.SetPosition(start + static_cast<int64_t>(std::min(at, bytes.size())));
}

void IEWritePXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress) {
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    if (w <= 0 || h <= 0) return;
    progress.PercentPerUnit = 100.0 / h;
    progress.UnitsDone = 0;
    std::string comments;
    for (const std::string& line : params.PxmComments) comments += "\n# " + line + "\n";
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    enum { kBits, kGray, kWide24, kWide48, kColour } kind;
    if ((params.BitsPerSample == 1 && params.SamplesPerPixel == 1) || format == ie1g) kind = kBits;
    else if (params.BitsPerSample == 8 && params.SamplesPerPixel == 1) kind = kGray;
    else if (params.BitsPerSample == 16 && params.SamplesPerPixel == 3 && format == ie24RGB) kind = kWide24;
    else if (format == ieRGB48) kind = kWide48;
    else if ((params.BitsPerSample == 8 && params.SamplesPerPixel == 3) || format == ie24RGB) kind = kColour;
    else return;
    // Rows are taken as the bitmap holds them: a writer asked for bits or
    // grey from another format works on a converted copy.
    TIEBitmap* source = &bitmap;
    TIEBitmap copy;
    const TIEPixelFormat wanted = kind == kBits ? ie1g : kind == kWide48 ? ieRGB48 : ie24RGB;
    if (format != wanted) {
        copy.Assign(bitmap);
        copy.ConvertToPixelFormat(wanted);
        source = &copy;
    }
    std::string header;
    switch (kind) {
        case kBits: header = "P4 " + comments + size + "\n"; break;
        case kGray: header = "P5 " + comments + size + " 255\n"; break;
        case kWide24:
        case kWide48: header = "P6 " + comments + size + " 65535\n"; break;
        default: header = "P6 " + comments + size + " 255\n"; break;
    }
    IEStreamWriteChecked(stream, header.data(), static_cast<int64_t>(header.size()), progress);
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = source->GetScanline(y);
        out.clear();
        switch (kind) {
            case kBits:
                for (int32_t i = 0; i < (w + 7) / 8; ++i) out.push_back(static_cast<uint8_t>(~row[i]));
                break;
            case kGray:
                for (int32_t x = 0; x < w; ++x)
                    out.push_back(static_cast<uint8_t>(std::min(
                        (row[3 * x + 2] * IEGrayWeights[0] + row[3 * x + 1] * IEGrayWeights[1] + row[3 * x] * IEGrayWeights[2]) / 100,
                        255)));
                break;
            case kWide24:
                for (int32_t x = 0; x < w; ++x)
                    for (int c = 2; c >= 0; --c) {
                        const int v = row[3 * x + c] * 257;
                        out.push_back(static_cast<uint8_t>(v >> 8));
                        out.push_back(static_cast<uint8_t>(v));
                    }
                break;
            case kWide48:
                for (int32_t i = 0; i < w * 3; ++i) {
                    out.push_back(row[2 * i + 1]);
                    out.push_back(row[2 * i]);
                }
                break;
            default:
                for (int32_t x = 0; x < w; ++x) out.insert(out.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
                break;
        }
        IEStreamWriteChecked(stream, out.data(), static_cast<int64_t>(out.size()), progress);
        ++progress.UnitsDone;
        progress.Report(static_cast<int>(progress.UnitsDone * progress.PercentPerUnit));
    }
}
