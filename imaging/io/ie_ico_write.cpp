#include "imaging/io/ie_ico_write.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_color_reduce.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/core/ie_resample.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_writer_form.h"
#include "platform/file_type_icon.h"
#include "platform/ui/desktop_icons.h"

namespace {

void PutLE16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int32_t DepthOf(int32_t bitCount, const TIOParamsVals& params) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 32: return bitCount;
        case 0: {
            const int32_t spp = params.SamplesPerPixel, bps = params.BitsPerSample;
            if (spp == 1 && bps == 1) return 1;
            if (spp == 1 && bps == 4) return 4;
            if (spp == 3 && bps == 8) return 24;
            if (spp == 4 && bps == 8) return 32;
            return 8;
        }
        default: return 24;
    }
}

// The alpha from which a pixel shows in an image whose transparency is its
// one-bit AND mask: half opaque and more, as GIF takes it; a faint picture
// (alpha below 255 everywhere) stays visible.
constexpr uint8_t kShownAlpha = 128;

// Pixels per metre of a DPI, rounded half to even.
// One image: info header, colour table, colour rows and AND rows, bottom
// row first.
std::vector<uint8_t> EncodeImage(TIEBitmap& scaled, int32_t depth, const TIOParamsVals& params) {
    const int32_t w = scaled.GetWidth(), h = scaled.GetHeight();
    const int32_t colourRow = IEBitmapRowLen(w, depth, 32), maskRow = IEBitmapRowLen(w, 1, 32);
    const bool alpha = scaled.GetHasAlphaChannel();
    std::vector<uint8_t> out;
    PutLE32(out, 40);
    PutLE32(out, static_cast<uint32_t>(w));
    PutLE32(out, static_cast<uint32_t>(2 * h));
    PutLE16(out, 1);
    PutLE16(out, static_cast<uint32_t>(depth));
    PutLE32(out, 0);
    PutLE32(out, depth <= 8 ? static_cast<uint32_t>(h * (colourRow + maskRow)) : 0);
    const TIEWrittenDpi dpi = IEWrittenDpi(params.DpiX, params.DpiY, INT32_MAX);
    PutLE32(out, IEDpiToPixelsPerMetre(dpi.x));
    PutLE32(out, IEDpiToPixelsPerMetre(dpi.y));
    PutLE32(out, 0);
    PutLE32(out, 0);
    std::vector<uint8_t> row(static_cast<size_t>(colourRow));
    auto alphaAt = [&](int32_t x, int32_t y) { return alpha ? scaled.GetAlphaChannel()->GetPixelByte(x, y) : uint8_t{255}; };
    if (depth == 1) {
        for (uint32_t c : {0x00000000u, 0x00FFFFFFu}) PutLE32(out, c);
        for (int32_t y = h - 1; y >= 0; --y) {
            std::fill(row.begin(), row.end(), 0);
            std::memcpy(row.data(), scaled.GetScanline(y), static_cast<size_t>((w + 7) / 8));
            out.insert(out.end(), row.begin(), row.end());
        }
    } else if (depth == 4 || depth == 8) {
        const int32_t entries = depth == 4 ? 16 : 256;
        std::vector<TRGB> palette(static_cast<size_t>(entries));
        // The palette is made of the pixels that show. Hidden pixels take
        // entry 0, black (so that the AND mask leaves the screen as it is),
        // kept for them only when there are any.
        bool hidden = false;
        for (int32_t y = 0; y < h && alpha && !hidden; ++y)
            for (int32_t x = 0; x < w && !hidden; ++x) hidden = alphaAt(x, y) < kShownAlpha;
        const int32_t first = hidden ? 1 : 0;
        std::unique_ptr<TIEBitmap> shown = hidden ? IEShownColours(scaled, *scaled.GetAlphaChannel(), kShownAlpha) : nullptr;
        TIEQuantizer quantizer(shown ? *shown : scaled, palette.data(), entries - first);
        if (hidden) PutLE32(out, 0);
        for (int32_t i = 0; i < entries - first; ++i) PutLE32(out, IERGBToDWord(palette[static_cast<size_t>(i)]));
        for (int32_t y = h - 1; y >= 0; --y) {
            std::fill(row.begin(), row.end(), 0);
            for (int32_t x = 0; x < w; ++x) {
                uint8_t index = 0;
                if (alphaAt(x, y) >= kShownAlpha) {
                    const int32_t found = quantizer.ColorIndex(scaled.GetPixelTRGB(x, y));
                    index = static_cast<uint8_t>(std::max(0, found) + first);
                }
                if (depth == 8) row[static_cast<size_t>(x)] = index;
                else row[static_cast<size_t>(x / 2)] |= static_cast<uint8_t>(x % 2 ? index : index << 4);
            }
            out.insert(out.end(), row.begin(), row.end());
        }
    } else {
        for (int32_t y = h - 1; y >= 0; --y) {
            std::fill(row.begin(), row.end(), 0);
            const uint8_t* source = scaled.GetScanline(y);
            for (int32_t x = 0; x < w; ++x) {
                if (depth == 24) {
                    std::memcpy(&row[static_cast<size_t>(3 * x)], source + 3 * x, 3);
                } else {
                    std::memcpy(&row[static_cast<size_t>(4 * x)], source + 3 * x, 3);
                    row[static_cast<size_t>(4 * x + 3)] = alphaAt(x, y);
                }
            }
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    std::vector<uint8_t> mask(static_cast<size_t>(maskRow));
    for (int32_t y = h - 1; y >= 0; --y) {
        std::fill(mask.begin(), mask.end(), 0);
        if (alpha && depth != 24)
            for (int32_t x = 0; x < w; ++x)
                if (alphaAt(x, y) < kShownAlpha) mask[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

}  // namespace

void IEWriteICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                      const std::vector<std::pair<int32_t, int32_t>>& sizes, const std::vector<int32_t>& bitCounts) {
    if (bitCounts.size() < sizes.size()) throw EInvalidGraphic("Every icon size needs a colour depth");
    for (const auto& [w, h] : sizes)
        if (w < 1 || h < 1 || w > 256 || h > 256) throw EInvalidGraphic("Icon images are 1 to 256 pixels a side");
    const auto count = static_cast<int32_t>(sizes.size());
    std::vector<uint8_t> header;
    PutLE16(header, 0);
    PutLE16(header, 1);
    PutLE16(header, static_cast<uint32_t>(count));
    stream.WriteBuffer(header.data(), 6);
    const int64_t directory = stream.GetPosition();
    std::vector<uint8_t> zeros(static_cast<size_t>(count) * 16, 0);
    if (count > 0) stream.WriteBuffer(zeros.data(), count * 16);
    params.ColorMap.clear();
    if (bitmap.GetPixelFormat() != ie24RGB) {
        params.BitsPerSample = 1;
        params.SamplesPerPixel = 1;
    }
    std::vector<uint8_t> entries;
    for (int32_t i = 0; i < count; ++i) {
        if (progress.OnProgress) progress.Report(static_cast<int>(i * 100 / count));
        if (progress.Aborting()) break;
        const auto [w, h] = sizes[static_cast<size_t>(i)];
        const int32_t depth = DepthOf(bitCounts[static_cast<size_t>(i)], params);
        TIEBitmap scaled;
        // A picture of the icon's size is taken as it is: resampling works
        // on premultiplied colours, which faint pixels cannot give back.
        if (w == bitmap.GetWidth() && h == bitmap.GetHeight()) {
            scaled.Assign(bitmap);
        } else {
            scaled.Allocate(w, h, bitmap.GetPixelFormat());
            IEResample(bitmap, scaled, bitmap.GetPixelFormat() == ie1g ? rfNone : rfFastLinear, TIEProgressEvent(),
                       nullptr);
        }
        // Each depth takes the pixels in the form it stores.
        if (depth == 1 && scaled.GetPixelFormat() != ie1g) {
            // By the one rule every writer of one bit follows; the mask
            // stays the picture's.
            std::unique_ptr<TIEBitmap> bits = IEWriterBilevel(scaled);
            if (scaled.GetHasAlphaChannel()) bits->GetAlphaChannel()->Assign(*scaled.GetAlphaChannel());
            scaled.Assign(*bits);
        }
        if (depth != 1 && scaled.GetPixelFormat() != ie24RGB) scaled.ConvertToPixelFormat(ie24RGB);
        const int64_t start = stream.GetPosition();
        const std::vector<uint8_t> image = EncodeImage(scaled, depth, params);
        stream.WriteBuffer(image.data(), static_cast<int64_t>(image.size()));
        const bool deep = depth >= 24;
        entries.push_back(static_cast<uint8_t>(w & 255));
        entries.push_back(static_cast<uint8_t>(h & 255));
        entries.push_back(deep ? 0 : static_cast<uint8_t>(std::min(1 << depth, 255)));
        entries.push_back(0);
        PutLE16(entries, deep ? 1 : 0);
        PutLE16(entries, deep ? static_cast<uint32_t>(depth) : 0);
        PutLE32(entries, static_cast<uint32_t>(image.size()));
        PutLE32(entries, static_cast<uint32_t>(start));
    }
    const int64_t end = stream.GetPosition();
    // After an abort the directory holds the images written; the count
    // says as much.
    const auto written = static_cast<uint32_t>(entries.size() / 16);
    stream.SetPosition(directory - 2);
    std::vector<uint8_t> countField;
    PutLE16(countField, written);
    stream.WriteBuffer(countField.data(), 2);
    if (!entries.empty()) stream.WriteBuffer(entries.data(), static_cast<int64_t>(entries.size()));
    stream.SetPosition(end);
}

namespace {

// An icon file of the themes (PNG) as IEFileIconToBitmap gives it, decoded.
std::unique_ptr<TIEBitmap> DecodeIconFile(const std::string& path) {
    try {
        TFileStream file(path, TFileMode::OpenRead);
        auto icon = std::make_unique<TIEBitmap>();
        TIOParamsVals params;
        bool abort = false;
        TIEProgressRec progress;
        progress.AbortFlag = &abort;
        std::string failure;
        IEReadPNGStream(file, *icon, params, false, progress, &failure);
        if (abort || !failure.empty() || icon->IsEmpty()) return nullptr;
        if (icon->GetPixelFormat() != ie24RGB) icon->ConvertToPixelFormat(ie24RGB);
        if (icon->GetHasAlphaChannel()) {
            IEUpdateAlphaFullFlag(*icon);
            if (icon->FullOpacity()) icon->RemoveAlphaChannel(false, clWhite);
        }
        return icon;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The same, kept by file and time of change: a view of many files it cannot
// read shows their type's icon for each (a fifth of the multi-image view's
// time on such files went to decoding it again).
bool IconFileToBitmap(const std::string& path, TIEBitmap& bitmap) {
    if (path.empty()) return false;
    std::error_code error;
    const std::filesystem::file_time_type changed = std::filesystem::last_write_time(path, error);
    if (error) return false;
    struct TKept {
        std::filesystem::file_time_type changed;
        std::shared_ptr<TIEBitmap> icon;
    };
    static std::mutex mutex;
    static std::map<std::string, TKept> kept;
    {
        // Copied under the lock: loaders on several threads share the icon.
        const std::lock_guard<std::mutex> lock(mutex);
        if (const auto found = kept.find(path); found != kept.end() && found->second.changed == changed) {
            bitmap.Assign(*found->second.icon);
            return true;
        }
    }
    std::shared_ptr<TIEBitmap> icon = DecodeIconFile(path);
    if (!icon) return false;
    const std::lock_guard<std::mutex> lock(mutex);
    kept[path] = TKept{changed, icon};
    bitmap.Assign(*icon);
    return true;
}

// The icon the window layer's plugin found (blue, green, red, alpha).
bool DesktopIconToBitmap(const TBitmap& desktop, TIEBitmap& bitmap) {
    if (desktop.Width() <= 0 || desktop.Height() <= 0 || desktop.PixelFormat() != TPixelFormat::pf32bit) return false;
    TIEBitmap icon;
    icon.Allocate(desktop.Width(), desktop.Height(), ie24RGB);
    TIEBitmap& alpha = *icon.GetAlphaChannel();
    for (int32_t y = 0; y < desktop.Height(); ++y) {
        const uint8_t* from = desktop.ScanLine(y);
        uint8_t* to = icon.GetScanline(y);
        uint8_t* opacity = alpha.GetScanline(y);
        for (int32_t x = 0; x < desktop.Width(); ++x, from += 4) {
            std::memcpy(to + 3 * x, from, 3);
            opacity[x] = from[3];
        }
    }
    IEUpdateAlphaFullFlag(icon);
    if (icon.FullOpacity()) icon.RemoveAlphaChannel(false, clWhite);
    bitmap.Assign(icon);
    return true;
}

// The user's theme through the window layer's plugin when it knows the
// desktop, else the themes as this library reads them.
bool DesktopIconOrThemeFile(const std::string& fileName, const std::string& iconName, TIEBitmap& bitmap,
                            int32_t size) {
    if (TBitmap desktop; DesktopIcon(fileName, iconName, size, desktop)) return DesktopIconToBitmap(desktop, bitmap);
    return IconFileToBitmap(iconName.empty() ? FileTypeIconPath(fileName, size) : ThemeIconPath(iconName, size),
                            bitmap);
}

}  // namespace

bool IEFileIconToBitmap(const std::string& fileName, TIEBitmap& bitmap, int32_t size) {
    return DesktopIconOrThemeFile(fileName, {}, bitmap, size);
}

bool IEThemeIconToBitmap(const std::string& iconName, TIEBitmap& bitmap, int32_t size) {
    return DesktopIconOrThemeFile({}, iconName, bitmap, size);
}
