#include "imaging/io/ie_raw.h"

#include <libraw/libraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_color_reduce.h"
#include "imaging/core/ie_tiff_dir.h"
#include "imaging/io/ie_exif.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_jpeg.h"

unsigned IERAWMaxMemoryMB = 2048;

namespace {

// The decoder copies a camera's model name into fields of its own size and,
// for one maker's cameras, appends to it unchecked: a name of 60 characters
// or more aborts the whole program (a damaged or made-up file does it; no
// camera's name is that long). The characters of TIFF model names past
// this many are read as NULs, which ends the names there.
constexpr uint32_t kLongestModelName = 48;

// Where the model names (tag 272) of a TIFF structure at the base run past
// kLongestModelName, as ranges of offsets from the base: every directory of
// the chain, its sub-directories and its EXIF directory.
std::vector<std::pair<int64_t, int64_t>> LongModelNameTails(TStream& stream, int64_t base) {
    std::vector<std::pair<int64_t, int64_t>> tails;
    bool little = true;
    uint32_t first = 0;
    if (!IEReadTIFFHeader(stream, base, little, first)) return tails;
    std::vector<uint32_t> pending = {first}, seen;
    while (!pending.empty() && seen.size() < 256) {
        const uint32_t offset = pending.back();
        pending.pop_back();
        if (offset < 8 || std::find(seen.begin(), seen.end(), offset) != seen.end()) continue;
        seen.push_back(offset);
        TIETIFFDirectory directory;
        if (!directory.Load(stream, base, little, offset)) continue;
        pending.push_back(directory.NextOffset);
        for (const TIETIFFEntry& entry : directory.Entries) {
            if (entry.Tag == 272 && entry.Count > kLongestModelName && entry.Count > 4)
                tails.emplace_back(int64_t{entry.Value} + kLongestModelName, int64_t{entry.Value} + entry.Count);
            if (entry.Tag == 330 || entry.Tag == 34665)
                for (const uint32_t next : directory.GetIntegers(entry.Tag)) pending.push_back(next);
        }
    }
    return tails;
}

// LibRaw's view of a TStream from a base position on: offsets and the size
// are counted from the base, as if the file started there. Model names are
// cut as above.
class TLibRawStream : public LibRaw_abstract_datastream {
public:
    static constexpr int kNameField = 64, kNameKept = 40;

    explicit TLibRawStream(TStream& stream)
        : stream_(stream), base_(stream.GetPosition()), size_(std::max<int64_t>(stream.GetSize() - base_, 0)) {
        tails_ = LongModelNameTails(stream, base_);
        stream.SetPosition(base_);
    }

    int valid() override { return 1; }
    int read(void* buffer, size_t size, size_t count) override {
        if (size == 0 || count == 0) return 0;
        const int64_t at = tell();
        const int64_t wanted = static_cast<int64_t>(std::min<size_t>(count, static_cast<size_t>(INT64_MAX) / size) * size);
        const int64_t got = std::max<int64_t>(stream_.Read(buffer, wanted), 0);
        for (const auto& [from, to] : tails_) {
            const int64_t start = std::max(from, at), end = std::min(to, at + got);
            if (start < end) std::memset(static_cast<uint8_t*>(buffer) + (start - at), 0, static_cast<size_t>(end - start));
        }
        return static_cast<int>(got / static_cast<int64_t>(size));
    }
    int seek(INT64 offset, int whence) override {
        int64_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? tell() + offset : size_ + offset;
        target = std::clamp<int64_t>(target, 0, size_);
        stream_.SetPosition(base_ + target);
        return 0;
    }
    INT64 tell() override { return stream_.GetPosition() - base_; }
    INT64 size() override { return size_; }
    int get_char() override {
        uint8_t c;
        return read(&c, 1, 1) == 1 ? c : -1;
    }
    char* gets(char* text, int size) override {
        if (size <= 0 || eof()) return nullptr;
        // Names (make, model, software) are read into fields of 64 bytes,
        // and the decoder later appends a format's name to a model in its
        // field unchecked: a model that fills the field overruns it, which
        // takes the program down. Such names are cut well short of the
        // field, still longer than any camera's.
        if (size == kNameField) size = kNameKept + 1;
        int n = 0;
        while (n < size - 1) {
            int c = get_char();
            if (c < 0) break;
            text[n++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        text[n] = 0;
        return n > 0 ? text : nullptr;
    }
    // One value of a scanf format, from at most 24 characters up to a blank.
    int scanf_one(const char* format, void* value) override {
        char text[25] = {};
        int n = 0, c;
        while ((c = get_char()) >= 0 && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
        }
        while (c >= 0 && n < 24 && !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0)) {
            text[n++] = static_cast<char>(c);
            c = get_char();
        }
        return n > 0 ? std::sscanf(text, format, value) : 0;
    }
    int eof() override { return tell() >= size_; }
    void* make_jas_stream() override { return nullptr; }

private:
    TStream& stream_;
    int64_t base_, size_;
    std::vector<std::pair<int64_t, int64_t>> tails_;
};

}  // namespace

bool IEIsRAWStream(TStream& stream) {
    const int64_t position = stream.GetPosition();
    bool found = false;
    try {
        // The decoder's state is large: it goes on the heap.
        auto decoder = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
        TLibRawStream view(stream);
        found = decoder->open_datastream(&view) == LIBRAW_SUCCESS;
    } catch (...) {
        // Identification that fails in any way recognises nothing.
        found = false;
    }
    stream.SetPosition(position);
    return found;
}

namespace {

// Progress from the decoder's stages, and its way to stop.
struct TRawProgress {
    TIEProgressRec* progress = nullptr;
};

int OnDecoderProgress(void* data, enum LibRaw_progress, int, int) {
    return static_cast<TRawProgress*>(data)->progress->Aborting() ? 1 : 0;
}

std::string Trimmed(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

// The metadata of a Canon CIFF heap file: texts and sizes into the EXIF
// fields, the smallest embedded JPEG as the thumbnail.
class TCIFFReader {
public:
    TCIFFReader(const std::vector<uint8_t>& bytes, TIOParamsVals& params) : bytes_(bytes), params_(params) {}

    void Read() {
        if (bytes_.size() < 14 || std::memcmp(bytes_.data() + 6, "HEAPCCDR", 8) != 0) return;
        if (bytes_[0] == 'M' && bytes_[1] == 'M') bigEndian_ = true;
        else if (bytes_[0] != 'I' || bytes_[1] != 'I') return;
        const uint32_t root = U32(2);
        if (root >= bytes_.size()) return;
        Heap(root, bytes_.size() - root, 0);
        if (!thumbnail_.empty()) {
            TIEBitmap& target = params_.GetOrCreateExifThumbnail();
            TMemoryStream jpeg(std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(thumbnail_.first),
                                                    bytes_.begin() + static_cast<std::ptrdiff_t>(thumbnail_.first + thumbnail_.second)));
            TIOParamsVals own;
            bool abort = false;
            TIEProgressRec progress;
            progress.AbortFlag = &abort;
            try {
                IEReadJPEGStream(jpeg, nullptr, target, false, -1, false, false, false, false, false, false, progress, own);
            } catch (const std::exception&) {
                abort = true;
            }
            if (abort) target.Allocate(0, 0, ie24RGB);
        }
    }

private:
    struct TRange {
        size_t first = 0, second = 0;
        bool empty() const { return second == 0; }
    };

    uint32_t U16(size_t at) const {
        if (at + 2 > bytes_.size()) return 0;
        return bigEndian_ ? uint32_t{bytes_[at]} << 8 | bytes_[at + 1] : uint32_t{bytes_[at + 1]} << 8 | bytes_[at];
    }
    uint32_t U32(size_t at) const {
        return bigEndian_ ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
    }
    std::string Text(size_t at, size_t size, size_t* used = nullptr) const {
        std::string text;
        size_t i = 0;
        while (i < size && at + i < bytes_.size() && bytes_[at + i] != 0) text += static_cast<char>(bytes_[at + i++]);
        if (used) *used = i + 1;
        return text;
    }

    void Heap(size_t start, size_t length, int depth) {
        if (depth > 8 || length < 4 || start + length > bytes_.size()) return;
        const size_t table = start + U32(start + length - 4);
        if (table + 2 > start + length) return;
        const uint32_t count = std::min<uint32_t>(U16(table), 256);
        for (uint32_t i = 0; i < count; ++i) {
            const size_t entry = table + 2 + 10 * static_cast<size_t>(i);
            if (entry + 10 > bytes_.size()) return;
            const uint32_t type = U16(entry);
            size_t size = U32(entry + 2), at = start + U32(entry + 6);
            if (type >= 0x4000) {
                at = entry + 2;
                size = 8;
            } else if (at > bytes_.size() || size > bytes_.size() - at) {
                continue;
            }
            switch (type & 0x3FFF) {
                case 0x0805: params_.ExifImageDescription = Text(at, size); break;
                case 0x080A: {
                    size_t used = 0;
                    params_.ExifMake = Text(at, size, &used);
                    if (used < size) params_.ExifModel = Text(at + used, size - used);
                    break;
                }
                case 0x080B: params_.ExifSoftware = Text(at, size); break;
                case 0x1810:
                    if (size >= 8) {
                        params_.ExifExifImageWidth = static_cast<int32_t>(U32(at));
                        params_.ExifExifImageHeight = static_cast<int32_t>(U32(at + 4));
                    }
                    break;
                case 0x2007:
                case 0x2008: Picture(at, size); break;
                case 0x2800: case 0x2807: case 0x3000: case 0x3002: case 0x3003: case 0x3004: case 0x300A: case 0x300B:
                    if (type < 0x4000) Heap(at, size, depth + 1);
                    break;
                default: break;
            }
        }
    }

    // The smallest JPEG picture seen, by its header's size.
    void Picture(size_t at, size_t size) {
        TMemoryStream jpeg(std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                                                bytes_.begin() + static_cast<std::ptrdiff_t>(at + size)));
        TIOParamsVals header;
        TIEBitmap unused;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        try {
            IEReadJPEGStream(jpeg, nullptr, unused, false, -1, false, false, false, false, false, true, progress, header);
        } catch (const std::exception&) {
            return;
        }
        if (abort || header.Width <= 0 || header.Height <= 0) return;
        const int64_t area = int64_t{header.Width} * header.Height;
        if (thumbnail_.empty() || area < smallest_) {
            smallest_ = area;
            thumbnail_ = {at, size};
        }
    }

    const std::vector<uint8_t>& bytes_;
    TIOParamsVals& params_;
    bool bigEndian_ = false;
    TRange thumbnail_;
    int64_t smallest_ = 0;
};

}  // namespace

void IEReadCIFFMetadata(TStream& stream, TIOParamsVals& params) {
    const int64_t start = stream.GetPosition();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), 0)));
    stream.SetPosition(start);
    TCIFFReader(bytes, params).Read();
}

void IEReadRAWStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, std::string* failure) {
    auto fail = [&](const std::string& message) {
        progress.Abort();
        if (failure && failure->empty()) *failure = message;
    };
    const int64_t start = stream.GetPosition();
    // The embedded thumbnail in place of the picture, when asked for and
    // there is one.
    if (params.RawGetExifThumbnail && !previewOnly) {
        params.FreeExifThumbnail();
        params.RawGetExifThumbnail = false;
        try {
            IEReadRAWStream(stream, bitmap, params, true, progress, failure);
        } catch (...) {
            params.RawGetExifThumbnail = true;
            throw;
        }
        params.RawGetExifThumbnail = true;
        TIEBitmap* thumbnail = params.ExifThumbnail();
        if (progress.Aborting()) return;
        if (thumbnail && thumbnail->GetWidth() > 0 && thumbnail->GetHeight() > 0) {
            bitmap.Assign(*thumbnail);
            return;
        }
        stream.SetPosition(start);
    }

    // Metadata of TIFF-based files.
    const int64_t tiff = IEFindTIFFHeader(stream);
    if (tiff >= 0) {
        stream.SetPosition(start + tiff);
        IEReadRAWEXIF(stream, params);
    } else {
        stream.SetPosition(start);
        IEReadCIFFMetadata(stream, params);
    }
    stream.SetPosition(start);

    auto decoder = std::make_unique<LibRaw>(LIBRAW_OPTIONS_NONE);
    libraw_output_params_t& options = decoder->imgdata.params;
    double brightness = params.RawBright;
    TIEBitmap* reference = params.ExifThumbnail();
    const bool matchColours = params.RawAutoAdjustColors && reference && reference->GetWidth() > 0;
    if (matchColours) brightness = 0.5;
    options.max_raw_memory_mb = IERAWMaxMemoryMB;
    options.four_color_rgb = params.RawFourColorRGB ? 1 : 0;
    options.use_auto_wb = params.RawUseAutoWB ? 1 : 0;
    options.use_camera_wb = params.RawUseCameraWB ? 1 : 0;
    options.half_size = params.RawHalfSize ? 1 : 0;
    options.user_qual = 0;  // bilinear
    // The decoder gives linear 16-bit values; the curve below makes the
    // output.
    options.gamm[0] = options.gamm[1] = 1.0;
    options.no_auto_bright = 1;
    options.bright = 1.0f;
    options.output_bps = 16;
    options.output_color = 1;
    options.use_fuji_rotate = 1;
    TRawProgress watch{&progress};
    decoder->set_progress_handler(OnDecoderProgress, &watch);

    TLibRawStream view(stream);
    int code = decoder->open_datastream(&view);
    if (code != LIBRAW_SUCCESS) {
        stream.SetPosition(start);
        fail(std::string("not a camera RAW file this decoder knows (") + libraw_strerror(code) + ")");
        return;
    }
    const libraw_iparams_t& about = decoder->imgdata.idata;
    const std::string make = Trimmed(about.make, sizeof about.make);
    params.RawCamera = make + " " + Trimmed(about.model, sizeof about.model) + " " +
                       Trimmed(decoder->imgdata.color.model2, sizeof decoder->imgdata.color.model2);
    params.SetDpiX(IELibraryDefaultDPI[0]);
    params.SetDpiY(IELibraryDefaultDPI[1]);
    params.ColorMap.clear();
    params.Width = std::max<int32_t>(decoder->imgdata.sizes.width - 2, 0);
    params.Height = std::max<int32_t>(decoder->imgdata.sizes.height - 2, 0);
    if (previewOnly) {
        stream.SetPosition(start);
        progress.Report(100);
        return;
    }

    // The decoder keeps the raw samples and a four-channel 16-bit picture.
    const libraw_image_sizes_t& sizes = decoder->imgdata.sizes;
    const uint64_t needed = uint64_t{sizes.raw_width} * sizes.raw_height * 2 + uint64_t{sizes.width} * sizes.height * 8;
    if (needed > uint64_t{IERAWMaxMemoryMB} << 20) {
        stream.SetPosition(start);
        fail("the picture is too large (" + std::to_string(sizes.width) + " x " + std::to_string(sizes.height) + ")");
        return;
    }
    const bool bayer = about.filters != 0;
    code = decoder->unpack();
    if (code == LIBRAW_SUCCESS) code = decoder->dcraw_process();
    if (code != LIBRAW_SUCCESS) {
        stream.SetPosition(start);
        fail(progress.Aborting() ? std::string("cancelled") : std::string("the raw data cannot be decoded (") + libraw_strerror(code) + ")");
        return;
    }
    progress.Report(70);
    const int32_t width = decoder->imgdata.sizes.iwidth, height = decoder->imgdata.sizes.iheight;
    auto* pixels = decoder->imgdata.image;
    if (!pixels || width <= 0 || height <= 0) {
        fail("the raw data holds no picture");
        return;
    }
    // Demosaiced pictures lose their one-pixel border; half size is not
    // demosaiced.
    const int32_t border = bayer && !params.RawHalfSize && width > 2 && height > 2 ? 1 : 0;

    // Red and blue scale, and each pixel's luminance with its histogram.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint32_t> luminance(count);
    std::vector<int64_t> histogram(8192, 0);
    const double scales[3] = {params.RawRedScale, 1.0, params.RawBlueScale};
    for (size_t i = 0; i < count; ++i) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) {
            if (scales[c] != 1.0)
                pixels[i][c] = static_cast<ushort>(std::clamp(pixels[i][c] * scales[c], 0.0, 65535.0));
            sum += static_cast<double>(pixels[i][c]) * pixels[i][c];
        }
        luminance[i] = std::min<uint32_t>(static_cast<uint32_t>(std::sqrt(sum)), 131071);
        ++histogram[luminance[i] >> 4];
    }
    progress.Report(85);

    // The white point: the level above which the brightest 1 % (0.5 % on
    // Fuji cameras) of the pixels lie.
    const double share = make == "FUJIFILM" ? 0.005 : 0.01;
    const int64_t limit = static_cast<int64_t>(share * width * height);
    int32_t level = 8191;
    for (int64_t total = 0; level > 0; --level)
        if ((total += histogram[static_cast<size_t>(level)]) > limit) break;
    const double white = level > 0 ? level * 16.0 : 1.0;
    const bool wide = params.NativePixelFormat;
    const double scale = brightness * 442.0 / white * (wide ? 65535.0 / 255.0 : 1.0);
    const double gamma = params.RawGamma;
    std::vector<double> curve(131072);
    curve[0] = 0;
    for (size_t i = 1; i < curve.size(); ++i) curve[i] = std::pow(2.0 * static_cast<double>(i) / white, gamma - 1) * scale;

    const int32_t outWidth = width - 2 * border, outHeight = height - 2 * border;
    params.BitsPerSample = wide ? 16 : 8;
    params.SamplesPerPixel = 3;
    if (!bitmap.Allocate(outWidth, outHeight, wide ? ieRGB48 : ie24RGB))
        throw EInvalidGraphic(bitmap.AllocationError().empty() ? "Not enough memory" : bitmap.AllocationError());
    const double top = wide ? 65535.0 : 255.0;
    for (int32_t y = 0; y < outHeight; ++y) {
        uint8_t* row = bitmap.GetScanline(y);
        auto* wideRow = reinterpret_cast<uint16_t*>(row);
        for (int32_t x = 0; x < outWidth; ++x) {
            const size_t i = static_cast<size_t>(y + border) * static_cast<size_t>(width) + static_cast<size_t>(x + border);
            const double factor = curve[luminance[i]];
            for (int c = 0; c < 3; ++c) {
                const double v = std::min(std::floor(pixels[i][c] * factor), top);
                if (wide) wideRow[3 * x + c] = static_cast<uint16_t>(v);
                else row[3 * x + 2 - c] = static_cast<uint8_t>(v);
            }
        }
    }
    progress.Report(90);
    if (matchColours && !wide) IEMatchHistogram(*reference, bitmap);
    stream.SetPosition(start);
    progress.Report(100);
}
