/*
 * Reads and writes the picture files whose first token is "P1" to "P7". The reader takes the rest
 * of the stream into memory, tries it as a PAM and otherwise walks it token by token as an older
 * form. Both routes check the sizes, fill the parameters, return there for a preview, and compare
 * the data present with the least the header asks for before they allocate the bitmap. The writer
 * picks one kind of output from the parameters and the pixel format, converts the picture if its
 * rows do not suit that kind, then writes the header and one buffer a row. In the bitmap a set bit
 * is white and 24-bit pixels lie blue first, so several loops invert bits or reverse channels.
 */
#include "imaging/io/ie_pxm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_writer_form.h"
#include "platform/stream_cap.h"

namespace {

// The header's tokens over the bytes read: runs of letters and digits, and
// comments ("#" and the line's text, trimmed).
class TTokens {
public:
    // Keeps a reference, so the byte vector must outlive the tokens and stay unchanged in size
    // while they are used.
    explicit TTokens(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    bool AtEnd() const { return at_ >= bytes_.size(); }
    size_t Position() const { return at_; }
    // Clamped so that a position past the data reads as the end.
    void SetPosition(size_t at) { at_ = std::min(at, bytes_.size()); }
    // Returns a run of letters and digits, or a comment as "#" and its trimmed text. Other
    // characters are skipped as separators. An empty string means the bytes ran out, since even a
    // blank comment comes back as "#".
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
                // Exactly one character goes with the token, which matters for the raw forms: the
                // data starts right after it, and a sample byte may look like a blank. In "P5 2 2
                // 255\n" the token 255 ends at offset 10, the line end is taken, and Position() is
                // 11, the first sample.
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
    // Ten digits at most give 9999999999, which fits an int64_t, so the loop cannot overflow.
    // Callers compare the result with their own limits before narrowing it.
    if (token.empty() || token.size() > 10) return -1;
    int64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// A sample as a byte of the range 0 to 255. Negative values become 0 first, because the cast to
// unsigned would turn -1 into a huge number. The maximum must be above 0, which both readers check
// before they scale anything.
uint8_t Scaled(int64_t value, int64_t maxValue) {
    return IEScaleToByte(static_cast<uint64_t>(std::max<int64_t>(value, 0)), static_cast<uint64_t>(maxValue));
}
// A sample of up to 16 bits at the full 16-bit range, as ie16g and
// ieRGB48 keep it (little-endian).
void PutWord(uint8_t* at, int64_t value, int64_t maxValue) {
    // The same clamp as in Scaled, then the low byte is stored first.
    const uint16_t v = IEScaleToWord(static_cast<uint64_t>(std::max<int64_t>(value, 0)), static_cast<uint64_t>(maxValue));
    at[0] = static_cast<uint8_t>(v), at[1] = static_cast<uint8_t>(v >> 8);
}

// The grey of a blue, green, red pixel by the library's weights.
uint8_t GrayLevel(const uint8_t* bgr) {
    // The weights are percentages for red, green and blue, so the indexes run against the
    // blue-first pixel. The division drops the fraction, and the cap at 255 keeps the cast from
    // wrapping should the weights add up to more than 100.
    return static_cast<uint8_t>(
        std::min((bgr[2] * IEGrayWeights[0] + bgr[1] * IEGrayWeights[1] + bgr[0] * IEGrayWeights[2]) / 100, 255));
}

// The fewest bytes after the header that can hold the picture's samples:
// plain forms need a digit a sample (and a separator between samples of
// graymaps and pixmaps), raw forms their rows whole.
uint64_t LeastDataBytes(char kind, int64_t width, int64_t height, int64_t maxValue) {
    // Width and height must be above 0 here. The plain cases below subtract 1 from an unsigned
    // size, which would wrap if that size were 0.
    const auto w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    const uint64_t sampleBytes = maxValue > 255 ? 2 : 1;
    switch (kind) {
        // Plain bitmaps may run their digits together, so one byte a pixel is enough.
        case '1': return PictureBytes(w, h, 8);
        // n samples need n digits and n - 1 separators, 2n - 1 bytes. A 3 by 2 graymap has 6
        // samples and needs at least 11 bytes.
        case '2': return PictureBytes(w, h, 16) - 1;
        // Three samples a pixel, each a digit and a separator, make 6 bytes or 48 bits; the last
        // separator may be missing. A picture of 2 by 1 needs 11 bytes.
        case '3': return PictureBytes(w, h, 48) - 1;
        case '4': return PictureBytes(w, h, 1);
        case '5': return PictureBytes(w, h, 8 * sampleBytes);
        default: return PictureBytes(w, h, 24 * sampleBytes);
    }
}

// The header of a PAM file ("P7"): lines of a keyword and its value up to
// ENDHDR; comment lines start with "#". TUPLTYPE may come more than once,
// its words joined by blanks.
struct TPamHeader {
    // -1 marks a field the header did not give or whose value was not a number; ReadPam refuses
    // either.
    int64_t width = -1, height = -1, depth = -1, maxValue = -1;
    std::string tupleType;
    size_t dataStart = 0;  // just after the ENDHDR line
};

// Parses the header line by line and returns true once a complete ENDHDR line is found, with
// dataStart no greater than size. It does not judge the values: a bad number is stored as -1.
// Comments are added to the list as they are met, so a parse that fails later can leave some
// behind.
bool ParsePamHeader(const uint8_t* bytes, size_t size, TPamHeader& header, std::vector<std::string>* comments) {
    if (size < 3 || bytes[0] != 'P' || bytes[1] != '7' || !std::isspace(bytes[2])) return false;
    // Starts on the blank after "P7", which the skipping at the head of the loop then takes.
    size_t at = 2;
    while (at < size) {
        // One line: blanks, then a keyword and the rest of the line.
        while (at < size && std::isspace(bytes[at])) ++at;
        const size_t start = at;
        while (at < size && bytes[at] != '\n' && bytes[at] != '\r') ++at;
        // A line must have its line end within the bytes, so a header cut in the middle is not
        // accepted. Past this point the line holds at least one character that is not a blank,
        // which makes line[0] below valid.
        if (at >= size) return false;  // ENDHDR ends with its line
        std::string line(reinterpret_cast<const char*>(bytes) + start, at - start);
        ++at;
        if (line[0] == '#') {
            if (comments) {
                const size_t first = line.find_first_not_of(" \t", 1), last = line.find_last_not_of(" \t");
                comments->push_back(first == std::string::npos ? std::string() : line.substr(first, last - first + 1));
            }
            continue;
        }
        // Without a blank, space is npos: the keyword is then the whole line and the value stays
        // empty.
        const size_t space = line.find_first_of(" \t");
        const std::string keyword = line.substr(0, space);
        const size_t valueAt = space == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", space);
        std::string value = valueAt == std::string::npos ? std::string() : line.substr(valueAt);
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
        if (keyword == "ENDHDR") {
            // Only blanks may follow the six letters of ENDHDR on its line.
            if (line.size() > 6 && line.find_first_not_of(" \t", 6) != std::string::npos) return false;
            // A CR LF pair ends the line as one.
            if (bytes[at - 1] == '\r' && at < size && bytes[at] == '\n') ++at;
            // One line end belongs to the header; whatever follows is sample data, even if it
            // looks like a blank.
            header.dataStart = at;
            return true;
        }
        // A repeated WIDTH, HEIGHT, DEPTH or MAXVAL replaces the earlier value, while TUPLTYPE
        // gathers its words. An unknown keyword fails the whole header.
        if (keyword == "WIDTH") header.width = Number(value);
        else if (keyword == "HEIGHT") header.height = Number(value);
        else if (keyword == "DEPTH") header.depth = Number(value);
        else if (keyword == "MAXVAL") header.maxValue = Number(value);
        else if (keyword == "TUPLTYPE") header.tupleType += (header.tupleType.empty() ? "" : " ") + value;
        else return false;
    }
    return false;
}

// What a PAM's tuples hold: the colour channels (0 for bits, 1 grey, 3
// RGB) and whether an alpha sample follows them. Files without a tuple
// type are taken by their depth.
struct TPamLayout {
    int colours = -1;  // -1: not a layout read here
    bool alpha = false;
};

// A named tuple type must agree with its depth: RGB with depth 4 is refused, not read as RGB with
// an extra sample. Without a type, depth 1 is grey, 2 grey and alpha, 3 RGB, 4 RGB and alpha; bits
// are not assumed. An accepted layout therefore has a depth of 1 to 4.
TPamLayout PamLayout(const TPamHeader& header) {
    const std::string& type = header.tupleType;
    const int64_t depth = header.depth;
    if (type == "BLACKANDWHITE" && depth == 1) return {0, false};
    if (type == "BLACKANDWHITE_ALPHA" && depth == 2) return {0, true};
    if (type == "GRAYSCALE" && depth == 1) return {1, false};
    if (type == "GRAYSCALE_ALPHA" && depth == 2) return {1, true};
    if (type == "RGB" && depth == 3) return {3, false};
    if (type == "RGB_ALPHA" && depth == 4) return {3, true};
    if (type.empty() && depth >= 1 && depth <= 4) return {depth >= 3 ? 3 : 1, depth == 2 || depth == 4};
    return {};
}

// Reads the samples of a PAM after its header (at `dataStart`).
void ReadPam(const std::vector<uint8_t>& bytes, const TPamHeader& header, TIEBitmap& bitmap, TIOParamsVals& params,
             bool previewOnly, TIEProgressRec& progress, bool* cut, std::string* failure, TStream& stream, int64_t start) {
    // Gives up on the file: an earlier reason is kept, the stream is left just after the header
    // and the abort flag is set.
    auto refuse = [&](const std::string& why) {
        if (failure && failure->empty()) *failure = why;
        stream.SetPosition(start + static_cast<int64_t>(std::min(header.dataStart, bytes.size())));
        progress.Abort();
    };
    const int64_t width = header.width, height = header.height, maxValue = header.maxValue;
    // These limits come before the casts to int32_t and the division by the height below.
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || header.depth <= 0 || maxValue <= 0 ||
        maxValue > 65535)
        return refuse("the PAM header's sizes are not valid");
    const TPamLayout layout = PamLayout(header);
    if (layout.colours < 0)
        return refuse("PAM tuples of type \"" + header.tupleType + "\" (depth " + std::to_string(header.depth) +
                      ") are not supported");
    if (layout.colours == 0 && maxValue != 1) return refuse("a black-and-white PAM must have a maximum of 1");
    const bool wide = maxValue > 255;
    const auto depth = static_cast<size_t>(header.depth), sampleBytes = size_t{wide ? 2u : 1u};
    // The parameters are filled before the preview returns, so a preview and a full read report
    // the same values.
    params.ColorMap.clear();
    params.Width = static_cast<int32_t>(width);
    params.Height = static_cast<int32_t>(height);
    // The header has no field for a resolution, so the library's default is set.
    params.SetDpiX(IELibraryDefaultDPI[0]);
    params.SetDpiY(IELibraryDefaultDPI[1]);
    params.BitsPerSample = layout.colours == 0 ? 1 : wide ? 16 : 8;
    // The colour samples alone, so that the writer makes the same kind of
    // file again; the alpha channel tells of the rest.
    params.SamplesPerPixel = layout.colours == 3 ? 3 : 1;
    progress.PercentPerUnit = 100.0 / static_cast<double>(height);
    progress.UnitsDone = 0;
    if (previewOnly) {
        // A preview leaves the stream where it was, ready for a full read of the same picture.
        stream.SetPosition(start);
        return;
    }
    // The width fits 31 bits, the depth is at most 4 and a sample at most 2 bytes, so the product
    // stays far within 64 bits. An RGB_ALPHA row 10 pixels wide with a maximum of 65535 takes 10 *
    // 4 * 2 = 80 bytes.
    const uint64_t rowBytes = static_cast<uint64_t>(width) * depth * sampleBytes;
    // Checked before the allocation, so a short file with a huge size in its header costs no
    // memory. The subtraction cannot wrap, as dataStart lies within the bytes.
    if (PictureBytes(rowBytes, static_cast<uint64_t>(height), 8) > bytes.size() - header.dataStart) {
        if (cut) *cut = true;
        stream.SetPosition(start + static_cast<int64_t>(header.dataStart));
        progress.Abort();
        return;
    }
    const bool native = params.NativePixelFormat;
    // Grey keeps its own format only when the native one is asked for, and 8-bit RGB is ie24RGB
    // either way.
    const TIEPixelFormat format = layout.colours == 0 ? ie1g
                                  : layout.colours == 1 ? (native ? (wide ? ie16g : ie8g) : ie24RGB)
                                                        : (native && wide ? ieRGB48 : ie24RGB);
    if (!bitmap.Allocate(params.Width, params.Height, format))
        throw EInvalidGraphic(bitmap.AllocationError().empty() ? "Not enough memory" : bitmap.AllocationError());
    TIEBitmap* alpha = layout.alpha ? bitmap.GetAlphaChannel() : nullptr;
    const int32_t w = params.Width;
    const uint8_t* data = bytes.data() + header.dataStart;
    // Two-byte samples are big-endian. A sample above the declared maximum is cut to it, so the
    // scaling stays in range.
    auto sample = [&](const uint8_t* p) { return std::min<int64_t>(wide ? p[0] << 8 | p[1] : p[0], maxValue); };
    for (int32_t y = 0; y < params.Height; ++y) {
        const uint8_t* in = data + static_cast<size_t>(y) * rowBytes;
        uint8_t* row = bitmap.GetScanline(y);
        // The loop only sets bits for white pixels, so the row must start as zeros.
        if (format == ie1g) std::memset(row, 0, static_cast<size_t>((w + 7) / 8));
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = in + static_cast<size_t>(x) * depth * sampleBytes;
            switch (format) {
                case ie1g:
                    // 1 is white, as in the bitmap.
                    if (sample(p)) row[x >> 3] = static_cast<uint8_t>(row[x >> 3] | (0x80 >> (x & 7)));
                    break;
                case ie8g: row[x] = Scaled(sample(p), maxValue); break;
                case ie16g: PutWord(row + 2 * x, sample(p), maxValue); break;
                case ieRGB48:
                    // ieRGB48 keeps the file's order, red first, unlike the 24-bit case below. The
                    // step of 2 bytes holds because this format is chosen for wide samples alone.
                    for (size_t c = 0; c < 3; ++c) PutWord(row + 6 * x + 2 * c, sample(p + c * 2), maxValue);
                    break;
                default:
                    // The target index runs backwards to store blue first. For grey the factor is
                    // 0, so the one sample goes to all three channels.
                    for (size_t c = 0; c < 3; ++c)
                        row[3 * x + 2 - static_cast<int32_t>(c)] =
                            Scaled(sample(p + (layout.colours == 3 ? c : 0) * sampleBytes), maxValue);
                    break;
            }
            if (alpha) {
                // The alpha sample follows the colour samples. Bits count as 0 colours in the
                // layout but still take one sample, hence the 1.
                const int64_t a = sample(p + static_cast<size_t>(layout.colours == 0 ? 1 : layout.colours) * sampleBytes);
                // Alpha is scaled to 8 bits even when the colours keep 16.
                alpha->GetScanline(y)[x] = Scaled(a, maxValue);
            }
        }
        ++progress.UnitsDone;
        progress.Report(static_cast<int>(progress.UnitsDone * progress.PercentPerUnit));
    }
    // Runs after the last row, when the alpha channel has all its values.
    if (alpha) IEUpdateAlphaFullFlag(bitmap);
    if (cut) *cut = false;
    // Leaves the stream right after the last sample, so that data behind the picture can still be
    // read.
    stream.SetPosition(start + static_cast<int64_t>(header.dataStart + rowBytes * static_cast<uint64_t>(height)));
}

}  // namespace

// Needs the header up to the end of its ENDHDR line within the bytes given; a shorter piece of a
// good file answers false. Depth, maximum and tuple type are not checked, so ReadPam may still
// refuse the file.
bool IEIsPAMHeader(const uint8_t* bytes, size_t size) {
    TPamHeader header;
    return ParsePamHeader(bytes, size, header, nullptr) && header.width > 0 && header.height > 0;
}

void IEReadPXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, bool* cut, std::string* failure) {
    const int64_t start = stream.GetPosition();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
    // Shrinks the buffer to what was really read, with a negative result taken as nothing, so that
    // later checks see the true size.
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), 0)));
    params.PxmComments.clear();
    TPamHeader pam;
    if (ParsePamHeader(bytes.data(), bytes.size(), pam, &params.PxmComments))
        return ReadPam(bytes, pam, bitmap, params, previewOnly, progress, cut, failure, stream, start);
    // A PAM header that failed may have left comments; the pass below gathers its own and would
    // repeat them.
    params.PxmComments.clear();
    TTokens tokens(bytes);
    std::string magic;
    int64_t width = -1, height = -1, maxValue = -1;
    // Counts the header fields met so far: magic, width, height, maximum. Comments do not advance
    // it, so they may stand between any two fields.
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
            // Bitmaps have no maximum in the header. Setting it here lets the loop end after the
            // height.
            if (magic == "P1" || magic == "P4") maxValue = 1;
        } else if (field == 1) {
            width = Number(token);
        } else if (field == 2) {
            height = Number(token);
        } else {
            maxValue = Number(token);
        }
        ++field;
        // The loop must stop at the last field, since one more token would eat into the data. P1
        // and P4 end after three fields, the others after four.
        if ((field == 3 && maxValue == 1 && (magic == "P1" || magic == "P4")) || field == 4) break;
    }
    const bool known = magic.size() == 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6';
    if (!known || width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX || maxValue <= 0 ||
        maxValue > 65535) {
        // A refused header leaves the stream where the tokens stopped.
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
    // Only raw files keep 16 bits. Plain samples are scaled to a byte even if their maximum is
    // above 255.
    const bool wide = (kind == '5' || kind == '6') && maxValue > 255;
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
    // The native format keeps 16-bit samples whole.
    const TIEPixelFormat format = bilevel                                 ? ie1g
                                  : !wide || !params.NativePixelFormat    ? ie24RGB
                                  : kind == '5'                           ? ie16g
                                                                          : ieRGB48;
    if (!bitmap.Allocate(params.Width, params.Height, format))
        throw EInvalidGraphic(bitmap.AllocationError().empty() ? "Not enough memory" : bitmap.AllocationError());
    const int32_t w = params.Width, h = params.Height;
    // The read position for the rows. The raw and bitmap cases move it directly; the plain number
    // cases hand it to the tokens and take it back.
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
        // Moves by the bytes copied, not those asked for, so the position cannot pass the end of
        // the data.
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
            // Read by character and not by token, because digits may stand without blanks. In the
            // file 0 is white, so a 0 sets the bit: "0110" at the start of a row gives 1001 in its
            // top four bits. Characters other than 0 and 1 are passed over.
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
                // Rows need not match lines of text, so the tokens go on from wherever the last
                // row ended.
                tokens.SetPosition(at);
                const int samples = kind == '2' ? 1 : 3;
                for (int32_t x = 0; x < w; ++x) {
                    uint8_t v[3];
                    for (int s = 0; s < samples; ++s) {
                        const std::string token = tokens.Next();
                        if (token.empty()) shortData = true;
                        // A missing token or one that is not a number gives -1, which becomes 0,
                        // black.
                        v[s] = Scaled(std::max<int64_t>(Number(token), 0), maxValue);
                    }
                    if (samples == 1) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v[0];
                    else row[3 * x] = v[2], row[3 * x + 1] = v[1], row[3 * x + 2] = v[0];
                }
                at = tokens.Position();
                break;
            }
            case '4':
                // The bits are stored as the file has them, 1 for black, and inverted after the
                // last row.
                take(row, static_cast<size_t>((w + 7) / 8));
                break;
            case '5':
                // Graymaps past 8 bits hold big-endian 16-bit samples.
                line.resize(static_cast<size_t>(w) * (maxValue > 255 ? 2 : 1));
                take(line.data(), line.size());
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = static_cast<size_t>(x);
                    // The target is little-endian and the line big-endian, so each sample is put
                    // together and stored again.
                    if (format == ie16g) {
                        PutWord(row + 2 * x, line[2 * i] << 8 | line[2 * i + 1], maxValue);
                        continue;
                    }
                    const uint8_t v = maxValue > 255   ? Scaled(line[2 * i] << 8 | line[2 * i + 1], maxValue)
                                      : maxValue < 255 ? Scaled(line[i], maxValue)
                                                       : line[i];
                    row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
                }
                break;
            default:
                // Samples scale from the file's maximum to the bitmap's.
                if (!wide) {
                    // Read straight into the bitmap's row, which has the same 3 bytes a pixel,
                    // then red and blue change places.
                    take(row, static_cast<size_t>(w) * 3);
                    for (int32_t x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
                    if (maxValue != 255)
                        for (size_t i = 0; i < static_cast<size_t>(w) * 3; ++i)
                            row[i] = Scaled(std::min<int64_t>(row[i], maxValue), maxValue);
                } else if (format == ieRGB48) {
                    // Converting in place works because both bytes of a sample are read before
                    // PutWord overwrites those same two bytes.
                    take(row, static_cast<size_t>(w) * 6);
                    for (size_t i = 0; i < static_cast<size_t>(w) * 3; ++i)
                        PutWord(row + 2 * i, row[2 * i] << 8 | row[2 * i + 1], maxValue);
                } else {
                    // The file's 6 bytes a pixel do not fit the 24-bit row, so they pass through a
                    // buffer.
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
    // Turns black-is-1 into the bitmap's white-is-1: 0x60 becomes 0x9F. The unused bits at the end
    // of a row are inverted too.
    if (kind == '4')
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = bitmap.GetScanline(y);
            for (int32_t i = 0; i < (w + 7) / 8; ++i) row[i] = static_cast<uint8_t>(~row[i]);
        }
    // Tells the caller that the picture was filled but some samples were missing; unlike the check
    // before the allocation, this does not abort.
    if (cut) *cut = shortData;
    stream.SetPosition(start + static_cast<int64_t>(std::min(at, bytes.size())));
}

void IEWritePXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress, bool pam) {
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    // An empty bitmap writes nothing, and the division by the height below needs h above 0.
    if (w <= 0 || h <= 0) return;
    progress.PercentPerUnit = 100.0 / h;
    progress.UnitsDone = 0;
    std::string comments;
    // The leading line end puts "#" at the start of a line and the trailing one lets the size
    // begin a new line: "P5 \n# note\n2 2 255\n".
    for (const std::string& line : params.PxmComments) comments += "\n# " + line + "\n";
    const TIEPixelFormat format = bitmap.GetPixelFormat();
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    // The kind decides the header, the format the rows must have and the way they are coded, so a
    // new kind needs a place in each of the switches below.
    enum { kBits, kGray, kWideGray, kWide24, kWide48, kColour } kind;
    // A 16-bit picture keeps its 16 bits in whichever kind is asked.
    const bool single = params.SamplesPerPixel == 1, wide = format == ie16g || format == ieRGB48;
    // A bilevel picture stays bits unless grey is asked.
    const bool greyAsked = single && (params.BitsPerSample == 8 || params.BitsPerSample == 16);
    // The order of these tests matters: bits come first, and 16-bit grey is tested before 8-bit
    // grey so that a wide picture is not cut to bytes. A combination that matches none returns
    // before anything is written.
    if ((single && params.BitsPerSample == 1) || (format == ie1g && !greyAsked)) kind = kBits;
    else if (single && (wide || params.BitsPerSample == 16)) kind = kWideGray;
    else if (params.BitsPerSample == 8 && single) kind = kGray;
    else if (params.BitsPerSample == 16 && params.SamplesPerPixel == 3 && format == ie24RGB) kind = kWide24;
    else if (wide) kind = kWide48;
    else if ((params.BitsPerSample == 8 && params.SamplesPerPixel == 3) || format == ie24RGB) kind = kColour;
    else return;
    // Rows are taken as the bitmap holds them: a writer asked for bits or
    // grey from another format works on a converted copy.
    TIEBitmap* source = &bitmap;
    TIEBitmap copy;
    std::unique_ptr<TIEBitmap> bits;
    // kGray has ie24RGB rows as well: the grey is worked out from the colours while writing.
    const TIEPixelFormat wanted = kind == kBits ? ie1g : kind == kWideGray ? ie16g : kind == kWide48 ? ieRGB48 : ie24RGB;
    if (format != wanted && wanted == ie1g) {
        bits = IEWriterBilevel(bitmap);
        // bits owns the converted picture and must live until the last row is written.
        source = bits.get();
    } else if (format != wanted) {
        copy.Assign(bitmap);
        copy.ConvertToPixelFormat(wanted);
        source = &copy;
    }
    const int maxValue = kind == kBits ? 1 : kind == kWideGray || kind == kWide24 || kind == kWide48 ? 65535 : 255;
    // A PAM carries the alpha channel as the last sample of every tuple.
    TIEBitmap* alpha = pam && bitmap.GetHasAlphaChannel() ? bitmap.GetAlphaChannel() : nullptr;
    std::string header;
    if (pam) {
        // Bits count as one channel here, so DEPTH becomes 1, or 2 with alpha.
        const int colours = kind == kBits || kind == kGray || kind == kWideGray ? 1 : 3;
        std::string type = kind == kBits ? "BLACKANDWHITE" : colours == 1 ? "GRAYSCALE" : "RGB";
        if (alpha) type += "_ALPHA";
        header = "P7\n";
        for (const std::string& line : params.PxmComments) header += "# " + line + "\n";
        header += "WIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
                  std::to_string(colours + (alpha ? 1 : 0)) + "\nMAXVAL " + std::to_string(maxValue) + "\nTUPLTYPE " +
                  type + "\nENDHDR\n";
    } else {
        switch (kind) {
            // A P4 header has no maximum; the data follows the size's line end directly.
            case kBits: header = "P4 " + comments + size + "\n"; break;
            case kGray: header = "P5 " + comments + size + " 255\n"; break;
            case kWideGray: header = "P5 " + comments + size + " 65535\n"; break;
            case kWide24:
            case kWide48: header = "P6 " + comments + size + " 65535\n"; break;
            default: header = "P6 " + comments + size + " 255\n"; break;
        }
    }
    IEStreamWriteChecked(stream, header.data(), static_cast<int64_t>(header.size()), progress);
    std::vector<uint8_t> out;
    // Samples one or two bytes, big-endian, after the pixel's others.
    auto put = [&](int value) {
        // The high byte is left out when the maximum is 255.
        if (maxValue > 255) out.push_back(static_cast<uint8_t>(value >> 8));
        out.push_back(static_cast<uint8_t>(value));
    };
    for (int32_t y = 0; y < h; ++y) {
        // Colour rows come from the converted picture if there is one, while alpha rows come from
        // the bitmap passed in.
        const uint8_t* row = source->GetScanline(y);
        out.clear();
        if (pam) {
            const uint8_t* a = alpha ? alpha->GetScanline(y) : nullptr;
            for (int32_t x = 0; x < w; ++x) {
                switch (kind) {
                    // Written without inversion: in a PAM 1 is white, as in the bitmap. The P4
                    // case further down has to invert.
                    case kBits: put(row[x >> 3] >> (7 - (x & 7)) & 1); break;
                    case kGray: put(GrayLevel(row + 3 * x)); break;
                    // The bitmap's words are little-endian; put writes them high byte first.
                    case kWideGray: put(row[2 * x] | row[2 * x + 1] << 8); break;
                    case kWide48:
                        for (int c = 0; c < 3; ++c) put(row[6 * x + 2 * c] | row[6 * x + 2 * c + 1] << 8);
                        break;
                    default:
                        // 65535 / 255 is 257, which repeats the byte: 0xAB becomes 0xABAB and 255
                        // becomes 65535. With a maximum of 255 the factor is 1. The loop runs down
                        // to write red first.
                        for (int c = 2; c >= 0; --c) put(row[3 * x + c] * (maxValue / 255));
                        break;
                }
                // With bits the maximum is 1, so alpha is reduced to a yes or no at 128.
                if (a) put(kind == kBits ? a[x] >= 128 : a[x] * (maxValue / 255));
            }
            IEStreamWriteChecked(stream, out.data(), static_cast<int64_t>(out.size()), progress);
            ++progress.UnitsDone;
            progress.Report(static_cast<int>(progress.UnitsDone * progress.PercentPerUnit));
            continue;
        }
        switch (kind) {
            case kBits:
                // P4 stores black as 1, so whole bytes are inverted, the reverse of what the
                // reader does.
                for (int32_t i = 0; i < (w + 7) / 8; ++i) out.push_back(static_cast<uint8_t>(~row[i]));
                break;
            case kGray:
                for (int32_t x = 0; x < w; ++x) out.push_back(GrayLevel(row + 3 * x));
                break;
            case kWide24:
                for (int32_t x = 0; x < w; ++x)
                    for (int c = 2; c >= 0; --c) {
                        const int v = row[3 * x + c] * 257;
                        out.push_back(static_cast<uint8_t>(v >> 8));
                        out.push_back(static_cast<uint8_t>(v));
                    }
                break;
            case kWideGray:
            case kWide48:
                // Swaps the two bytes of every sample. The channels need no reordering, as ieRGB48
                // is already red first.
                for (int32_t i = 0; i < w * (kind == kWideGray ? 1 : 3); ++i) {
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
