/*
 * Recognises and loads camera RAW pictures through a decoder plug-in, which reads the stream by
 * way of an adapter that counts offsets from the picture's start. A load first collects metadata,
 * from a TIFF structure if one is found and otherwise from a CIFF heap, then opens the decoder,
 * checks the memory needed, decodes, and maps the 16-bit result through a white point and gamma
 * curve into the bitmap. The metadata step has to come first, because the embedded thumbnail it
 * may leave in the parameters can replace the picture or act as the colour reference.
 */
#include "imaging/io/ie_raw.h"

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
#include "imaging/io/raw_plugin.h"
#include "platform/plugin.h"
#include "platform/work_budget.h"

// In MiB. It bounds the decoder's own raw buffers through the settings, and also the estimate of
// raw samples plus picture that is checked before decoding.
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
    // The ranges are half-open. An explicit stack replaces recursion, so deeply nested directories
    // cannot exhaust the call stack.
    std::vector<std::pair<int64_t, int64_t>> tails;
    bool little = true;
    uint32_t first = 0;
    if (!IEReadTIFFHeader(stream, base, little, first)) return tails;
    std::vector<uint32_t> pending = {first}, seen;
    // Damaged files can link directories in a circle or in very long chains; the list of seen
    // offsets and the cap of 256 make the walk end.
    while (!pending.empty() && seen.size() < 256) {
        const uint32_t offset = pending.back();
        pending.pop_back();
        // The TIFF header takes the first 8 bytes, so no directory starts below 8; this also drops
        // the 0 that ends a chain.
        if (offset < 8 || std::find(seen.begin(), seen.end(), offset) != seen.end()) continue;
        seen.push_back(offset);
        TIETIFFDirectory directory;
        if (!directory.Load(stream, base, little, offset)) continue;
        pending.push_back(directory.NextOffset);
        for (const TIETIFFEntry& entry : directory.Entries) {
            // A name at offset 200 with a count of 64 gives the range 248 to 264: its first 48
            // characters stay and the other 16 read as NULs.
            if (entry.Tag == 272 && entry.Count > kLongestModelName && entry.Count > 4)
                tails.emplace_back(int64_t{entry.Value} + kLongestModelName, int64_t{entry.Value} + entry.Count);
            if (entry.Tag == 330 || entry.Tag == 34665)
                for (const uint32_t next : directory.GetIntegers(entry.Tag)) pending.push_back(next);
        }
    }
    return tails;
}

// The decoder's view of a TStream from a base position on: offsets and the
// size are counted from the base, as if the file started there. Model names
// are cut as above.
class TStreamSource : public TRawSource {
public:
    // The scan for names moves the stream, so the base is taken beforehand and the position put
    // back afterwards. The stream is held by reference and must outlive this object.
    explicit TStreamSource(TStream& stream)
        : stream_(stream), base_(stream.GetPosition()), size_(std::max<int64_t>(stream.GetSize() - base_, 0)) {
        tails_ = LongModelNameTails(stream, base_);
        stream.SetPosition(base_);
    }

    int64_t Read(void* buffer, int64_t bytes) override {
        // Taken before the read, which moves the position; the ranges below are compared with
        // where the data began.
        const int64_t at = Tell();
        const int64_t got = std::max<int64_t>(stream_.Read(buffer, bytes), 0);
        for (const auto& [from, to] : tails_) {
            // Overlap of a tail with the bytes just read. For the tail 248 to 264, a read of 16
            // bytes at 240 clears buffer bytes 8 to 15, and the next read clears the rest, so
            // names split across reads are cut too.
            const int64_t start = std::max(from, at), end = std::min(to, at + got);
            if (start < end) std::memset(static_cast<uint8_t*>(buffer) + (start - at), 0, static_cast<size_t>(end - start));
        }
        return got;
    }
    // Offsets outside the view are clamped to its ends, so a seek cannot land before the base.
    void Seek(int64_t offset) override { stream_.SetPosition(base_ + std::clamp<int64_t>(offset, 0, size_)); }
    int64_t Tell() override { return stream_.GetPosition() - base_; }
    int64_t Size() override { return size_; }

private:
    TStream& stream_;
    int64_t base_, size_;
    std::vector<std::pair<int64_t, int64_t>> tails_;
};

const TRawPlugin& RawPlugin() { return PluginTable<TRawPlugin>("tw_raw", "Camera RAW reading (LibRaw)"); }

}  // namespace

// Lets the decoder try to open the stream with default settings and takes success as the answer,
// without decoding pixels. The position is put back whatever the outcome, so other formats can be
// tried next.
bool IEIsRAWStream(TStream& stream) {
    const int64_t position = stream.GetPosition();
    bool found = false;
    try {
        auto decoder = RawPlugin().Make(TRawSettings{});
        TStreamSource view(stream);
        found = decoder->Open(view) == 0;
    } catch (const Exception&) {
        // Without its decoder no file is taken for RAW.
        found = false;
    } catch (...) {
        // Identification that fails in any way recognises nothing.
        found = false;
    }
    stream.SetPosition(position);
    return found;
}

namespace {

// The metadata of a Canon CIFF heap file: texts and sizes into the EXIF
// fields, the smallest embedded JPEG as the thumbnail.
class TCIFFReader {
public:
    // Keeps references to both arguments, so the bytes and the parameters must outlive the reader.
    TCIFFReader(const std::vector<uint8_t>& bytes, TIOParamsVals& params) : bytes_(bytes), params_(params) {}

    void Read() {
        // The 14 bytes are the byte order mark (2), the offset of the root heap (4) and the
        // signature (8).
        if (bytes_.size() < 14 || std::memcmp(bytes_.data() + 6, "HEAPCCDR", 8) != 0) return;
        if (bytes_[0] == 'M' && bytes_[1] == 'M') bigEndian_ = true;
        else if (bytes_[0] != 'I' || bytes_[1] != 'I') return;
        const uint32_t root = U32(2);
        if (root >= bytes_.size()) return;
        // The root heap runs from its offset to the end of the file; the walk fills the text and
        // size fields and notes the best thumbnail candidate.
        Heap(root, bytes_.size() - root, 0);
        // Decoded after the whole walk, so that candidates later beaten by a smaller one cost no
        // full decoding.
        if (!thumbnail_.empty()) {
            TIEBitmap& target = params_.GetOrCreateExifThumbnail();
            TMemoryStream jpeg(std::vector<uint8_t>(bytes_.begin() + static_cast<std::ptrdiff_t>(thumbnail_.first),
                                                    bytes_.begin() + static_cast<std::ptrdiff_t>(thumbnail_.first + thumbnail_.second)));
            // The JPEG's own parameters go here, which keeps its size and metadata from
            // overwriting those of the RAW file.
            TIOParamsVals own;
            bool abort = false;
            TIEProgressRec progress;
            progress.AbortFlag = &abort;
            try {
                IEReadJPEGStream(jpeg, nullptr, target, false, -1, false, false, false, false, false, false, progress, own);
            } catch (const EWorkBudget&) {
                throw;  // the load is refused, not the thumbnail left out
            } catch (const std::exception&) {
                abort = true;
            }
            // A thumbnail that failed to decode is emptied, since callers test its width to learn
            // whether there is one.
            if (abort) target.Allocate(0, 0, ie24RGB);
        }
    }

private:
    // An offset and a length, not an offset and an end.
    struct TRange {
        size_t first = 0, second = 0;
        bool empty() const { return second == 0; }
    };

    // Reads past the end give 0 instead of failing, so callers need no check of their own. The
    // bytes 12 34 (hex) are 0x1234 in big-endian files and 0x3412 in little-endian ones.
    uint32_t U16(size_t at) const {
        if (at + 2 > bytes_.size()) return 0;
        return bigEndian_ ? uint32_t{bytes_[at]} << 8 | bytes_[at + 1] : uint32_t{bytes_[at + 1]} << 8 | bytes_[at];
    }
    uint32_t U32(size_t at) const {
        return bigEndian_ ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
    }
    // Stops at a NUL, after size characters or at the end of the data. The used count includes the
    // NUL: "Canon" and its NUL give 6, where a following text begins. Without a NUL it is size +
    // 1, which tells the caller that nothing follows.
    std::string Text(size_t at, size_t size, size_t* used = nullptr) const {
        std::string text;
        size_t i = 0;
        while (i < size && at + i < bytes_.size() && bytes_[at + i] != 0) text += static_cast<char>(bytes_[at + i++]);
        if (used) *used = i + 1;
        return text;
    }

    // Walks one heap, whose last four bytes hold the offset of its table, counted from the heap's
    // start. With start 26 and length 1000, the offset is read at 1022; a value of 900 puts the
    // table at 926 and its first entry at 928. Limits on depth and entries bound the work on heaps
    // that contain themselves.
    void Heap(size_t start, size_t length, int depth) {
        if (depth > 8 || length < 4 || start + length > bytes_.size()) return;
        const size_t table = start + U32(start + length - 4);
        if (table + 2 > start + length) return;
        const uint32_t count = std::min<uint32_t>(U16(table), 256);
        for (uint32_t i = 0; i < count; ++i) {
            // The table is a 16-bit count followed by entries of 10 bytes: type (2), size (4) and
            // offset from the heap's start (4).
            const size_t entry = table + 2 + 10 * static_cast<size_t>(i);
            if (entry + 10 > bytes_.size()) return;
            const uint32_t type = U16(entry);
            size_t size = U32(entry + 2), at = start + U32(entry + 6);
            // From 0x4000 on, the value sits in the entry itself, in the 8 bytes after the type.
            // The range check above already covers them.
            if (type >= 0x4000) {
                at = entry + 2;
                size = 8;
            } else if (at > bytes_.size() || size > bytes_.size() - at) {
                continue;
            }
            // The two high bits tell where the value is stored, so they are masked off: 0x480A is
            // handled like 0x080A, just with its text inside the entry.
            switch (type & 0x3FFF) {
                case 0x0805: params_.ExifImageDescription = Text(at, size); break;
                case 0x080A: {
                    size_t used = 0;
                    params_.ExifMake = Text(at, size, &used);
                    // Make and model share one value, each ended by a NUL. If the make fills the
                    // whole value, the model field keeps what it had.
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
                    // A nested heap needs a range of its own, so entries that hold their value
                    // inline are not followed.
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
            // Unlike the call in Read, this one asks for the header alone; the size arrives in the
            // local parameters and the bitmap stays unused.
            IEReadJPEGStream(jpeg, nullptr, unused, false, -1, false, false, false, false, false, true, progress, header);
        } catch (const EWorkBudget&) {
            throw;
        } catch (const std::exception&) {
            return;
        }
        if (abort || header.Width <= 0 || header.Height <= 0) return;
        const int64_t area = int64_t{header.Width} * header.Height;
        // A 160 x 120 picture (19200) replaces one of 640 x 480 (307200). Of equal areas the first
        // one seen stays.
        if (thumbnail_.empty() || area < smallest_) {
            smallest_ = area;
            thumbnail_ = {at, size};
        }
    }

    const std::vector<uint8_t>& bytes_;
    TIOParamsVals& params_;
    bool bigEndian_ = false;
    TRange thumbnail_;
    // Area of the picture in thumbnail_; it means nothing while that range is empty.
    int64_t smallest_ = 0;
};

}  // namespace

// Loads the rest of the stream into memory, shrinks the buffer to what was really read, and
// restores the position before parsing. Data without the CIFF signature leaves the parameters
// alone.
void IEReadCIFFMetadata(TStream& stream, TIOParamsVals& params) {
    const int64_t start = stream.GetPosition();
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(stream.Remaining(), 0)));
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), 0)));
    stream.SetPosition(start);
    TCIFFReader(bytes, params).Read();
}

void IEReadRAWStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, std::string* failure) {
    // Aborts the load and records the reason, unless an earlier one is already there.
    auto fail = [&](const std::string& message) {
        progress.Abort();
        if (failure && failure->empty()) *failure = message;
    };
    const int64_t start = stream.GetPosition();
    // The embedded thumbnail in place of the picture, when asked for and
    // there is one.
    if (params.RawGetExifThumbnail && !previewOnly) {
        // Dropped first, so that a thumbnail left from an earlier load cannot pass for this
        // file's.
        params.FreeExifThumbnail();
        params.RawGetExifThumbnail = false;
        try {
            IEReadRAWStream(stream, bitmap, params, true, progress, failure);
        } catch (...) {
            // The request is the caller's setting, so it is put back on this way out as well as on
            // the normal one.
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
        // The header's offset is relative to the picture's start, not to the stream's.
        stream.SetPosition(start + tiff);
        IEReadRAWEXIF(stream, params);
    } else {
        stream.SetPosition(start);
        IEReadCIFFMetadata(stream, params);
    }
    stream.SetPosition(start);

    double brightness = params.RawBright;
    // Filled by the metadata step above, or left there by the caller; null when there is no
    // thumbnail.
    TIEBitmap* reference = params.ExifThumbnail();
    const bool matchColours = params.RawAutoAdjustColors && reference && reference->GetWidth() > 0;
    if (matchColours) brightness = 0.5;
    TRawSettings settings;
    settings.MaxMemoryMB = IERAWMaxMemoryMB;
    // LibRaw's bound on its raw buffers, no more than the load has left.
    if (const int64_t left = LibraryBlockMost(); left >= 0)
        settings.MaxMemoryMB = static_cast<unsigned>(std::clamp<int64_t>(left >> 20, 1, IERAWMaxMemoryMB));
    settings.FourColorRGB = params.RawFourColorRGB;
    settings.AutoWB = params.RawUseAutoWB;
    settings.CameraWB = params.RawUseCameraWB;
    settings.HalfSize = params.RawHalfSize;
    settings.Aborting = [&progress] { return progress.Aborting(); };
    const TRawPlugin& plugin = RawPlugin();
    auto decoder = plugin.Make(settings);

    TStreamSource view(stream);
    int code = decoder->Open(view);
    if (code != 0) {
        stream.SetPosition(start);
        fail("not a camera RAW file this decoder knows (" + plugin.ErrorText(code) + ")");
        return;
    }
    const TRawInfo about = decoder->Info();
    const std::string& make = about.Make;
    params.RawCamera = make + " " + about.Model + " " + about.Model2;
    params.SetDpiX(IELibraryDefaultDPI[0]);
    params.SetDpiY(IELibraryDefaultDPI[1]);
    params.ColorMap.clear();
    params.Width = std::max<int32_t>(about.Width - 2, 0);
    params.Height = std::max<int32_t>(about.Height - 2, 0);
    // A preview ends here, with metadata, camera name and size set but no pixels decoded.
    if (previewOnly) {
        stream.SetPosition(start);
        progress.Report(100);
        return;
    }

    // The decoder keeps the raw samples and a four-channel 16-bit picture.
    const uint64_t needed = uint64_t(uint32_t(about.RawWidth)) * uint32_t(about.RawHeight) * 2 +
                            uint64_t(uint32_t(about.Width)) * uint32_t(about.Height) * 8;
    // For 6000 x 4000 in both sizes, the raw samples take 48,000,000 bytes and the picture
    // 192,000,000, about 229 MiB in all.
    if (needed > uint64_t{IERAWMaxMemoryMB} << 20) {
        stream.SetPosition(start);
        fail("the picture is too large (" + std::to_string(about.Width) + " x " + std::to_string(about.Height) + ")");
        return;
    }
    // Made in the plug-in, past the hook: judged by the sizes the header
    // declares and charged to the load before the decoder takes it.
    ChargePictureWork(static_cast<int64_t>(needed));
    const bool bayer = about.Filters != 0;
    code = decoder->Decode();
    if (code != 0) {
        stream.SetPosition(start);
        // A cancelled load also comes back as an error code, because the decoder polls the
        // Aborting callback; the progress record tells the two apart.
        fail(progress.Aborting() ? std::string("cancelled") : "the raw data cannot be decoded (" + plugin.ErrorText(code) + ")");
        return;
    }
    progress.Report(70);
    const int32_t width = decoder->ImageWidth(), height = decoder->ImageHeight();
    auto* pixels = decoder->Image();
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
            // Scaled in place, so the output loop below sees the adjusted samples as well.
            if (scales[c] != 1.0)
                pixels[i][c] = static_cast<uint16_t>(std::clamp(pixels[i][c] * scales[c], 0.0, 65535.0));
            sum += static_cast<double>(pixels[i][c]) * pixels[i][c];
        }
        // The length of the RGB vector. Three samples of 65535 give 113509, which fits the curve's
        // 131072 entries, and 113509 >> 4 is bin 7094 of 8192.
        luminance[i] = std::min<uint32_t>(static_cast<uint32_t>(std::sqrt(sum)), 131071);
        ++histogram[luminance[i] >> 4];
    }
    progress.Report(85);

    // The white point: the level above which the brightest 1 % (0.5 % on
    // Fuji cameras) of the pixels lie.
    const double share = make == "FUJIFILM" ? 0.005 : 0.01;
    const int64_t limit = static_cast<int64_t>(share * width * height);
    int32_t level = 8191;
    // Adds up bins from the brightest down until more than the limit is covered. Ending at bin 500
    // makes white 8000, as a bin spans 16 levels; a picture so dark that the loop reaches 0 gets
    // 1.0, which keeps the divisions below defined.
    for (int64_t total = 0; level > 0; --level)
        if ((total += histogram[static_cast<size_t>(level)]) > limit) break;
    const double white = level > 0 ? level * 16.0 : 1.0;
    const bool wide = params.NativePixelFormat;
    const double scale = brightness * 442.0 / white * (wide ? 65535.0 / 255.0 : 1.0);
    const double gamma = params.RawGamma;
    std::vector<double> curve(131072);
    curve[0] = 0;
    // A factor for each luminance rather than an output value, hence the exponent gamma - 1. With
    // brightness 1, gamma 1 and white 8000, the 8-bit factor is 442 / 8000 = 0.05525, and a grey
    // pixel of luminance 8000 has samples near 4619, which become 255. Entry 0 is set apart
    // because a gamma below 1 would raise zero to a negative power.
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
            // Skips the border in the decoder's picture: at width 100 and border 1, the output's
            // first pixel is source index 101.
            const size_t i = static_cast<size_t>(y + border) * static_cast<size_t>(width) + static_cast<size_t>(x + border);
            // One factor for all three channels keeps their ratios, and so the hue, until a
            // channel reaches the top.
            const double factor = curve[luminance[i]];
            for (int c = 0; c < 3; ++c) {
                // Limited before the conversion, since bright pixels can exceed the range of the
                // target type.
                const double v = std::min(std::floor(pixels[i][c] * factor), top);
                // 16-bit rows store red, green, blue; 8-bit rows store them reversed, as blue,
                // green, red.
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
