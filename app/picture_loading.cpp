// Loading stands apart from the preparations: the image library's
// input/output unit and its processor each name a type of their own
// TIEPixelFormatSet, so the two headers do not meet in one file.
#include <filesystem>
#include <new>

#include "app/app_utils.h"
#include "app/movie_pictures.h"
#include "app/wording.h"
#include "imaging/io/ie_bmp.h"
#include "imaging/io/ie_file_formats.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/errors.h"
#include "platform/jpeg.h"
#include "platform/stream.h"
#include "platform/work_budget.h"

namespace {

// The most pixels the readers of the program's picture kinds take in one
// picture; a larger one is refused before its memory is taken.
constexpr int64_t kReadableMaxPixels = int64_t{1} << 28;
static_assert(kReadableMaxPixels == kIEBMPMaxPixels && kReadableMaxPixels == kIEPNGMaxPixels &&
              kReadableMaxPixels == TJPEGImage::kMaxPixels);

WideString Decimal(int64_t value) { return AppNumber(value); }

// The size the file's header gives, when it gives one past what a reader
// takes: a valid picture too large, not a damaged one.
bool TooLargeToRead(const std::string& file, int32_t& width, int32_t& height) {
    try {
        TVidurErIO io;
        io.ParamsFromFile(file);
        width = io.ImageParams.Width;
        height = io.ImageParams.Height;
    } catch (const std::exception&) {
        return false;
    }
    return width > 0 && height > 0 && int64_t{width} * height > kReadableMaxPixels;
}

}  // namespace

WideString PictureLoadFailure(const WideString& path, const std::string& libraryReason) {
    const std::string file = UcSystem::WideToUtf8(path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return AppText(u"It cannot be opened.");
    if (std::filesystem::file_size(file, error) == 0 && !error) return AppText(u"It is empty.");
    // A valid picture past what the readers take is so whatever refused it.
    int32_t width = 0, height = 0;
    if (TooLargeToRead(file, width, height))
        return AppText(u"It is too large for a picture: %s x %s pixels, and a picture the program reads holds at most %s pixels.",
                       {Decimal(width), Decimal(height), Decimal(kReadableMaxPixels)});
    if (libraryReason.rfind("Not enough memory", 0) == 0) return AppText(u"There is not enough memory to load it.");
    // A valid picture may declare more than its file's bytes let a load
    // take: too large, said with its size and the most, never as damage.
    if (IsPictureSizeRefusal(libraryReason)) {
        const WideString most = Decimal((TWorkBudget::PicturesFor(static_cast<int64_t>(std::filesystem::file_size(file, error))) +
                                         (int64_t{1} << 19)) >> 20);
        if (width > 0 && height > 0)
            return AppText(u"It is too large to load: %s x %s pixels, and a picture from a file of its size may take at most %s MB of memory.",
                           {Decimal(width), Decimal(height), most});
        return AppText(u"It is too large to load: a picture from a file of its size may take at most %s MB of memory.", {most});
    }
    if (IsWorkBudgetRefusal(libraryReason))
        return AppText(u"It would take far more work than a file of its size can hold: it is damaged or was made to do harm.");
    int32_t type = 0;
    try {
        TFileStream stream(file, TFileMode::OpenRead);
        type = IEDetectFormatFromStream(stream);
    } catch (const std::exception&) {
        return AppText(u"It cannot be opened.");
    }
    const TIEFileFormatInfo* info = type != 0 ? IEFileFormatGetInfo(type) : nullptr;
    if (!info) return AppText(u"It holds no picture of a kind the program reads.");
    // The format by its first extension, a name in every language.
    const std::string name = info->Extensions.substr(0, info->Extensions.find(';'));
    return AppText(u"Its %s picture is damaged or cut short.", {UcSystem::Utf8ToWide(name)});
}

void LoadPictureFile(const WideString& path, TIEBitmap& bitmap) {
    const std::string name = UcSystem::WideToUtf8(path);
    auto refuse = [&](const WideString& why) {
        throw EConvertError(UcSystem::WideToUtf8(AppText(u"Cannot load the picture \"%s\".", {path}) + u" " + why));
    };
    uint8_t kind = GetMediaKind(path);
    if (kind != mkBitmap && kind != mkJpeg && kind != mkPng) refuse(AppText(u"It is not a BMP, JPEG or PNG file."));
    // A grey picture is kept grey, a byte a pixel, until it is cut and sized
    // to what the movie shows (the movie's bitmap makes it colour): a large
    // scan fits where its colour form would not. Any other picture is read
    // as colour, which is what the load's budget then weighs.
    bool grey = false;
    try {
        TVidurErIO probe;
        probe.ParamsFromFile(name);
        grey = probe.ImageParams.SamplesPerPixel == 1 && probe.ImageParams.BitsPerSample == 8 &&
               probe.ImageParams.ColorMap.empty();
    } catch (const std::exception&) {
    }
    std::string reason;
    const auto load = [&](bool native) {
        TVidurErIO io;
        io.SetAttachedIEBitmap(&bitmap);
        io.SetNativePixelFormat(native);
        // The project's pictures are files its user chose.
        io.LoadPurpose = TWorkPurpose::Chosen;
        reason.clear();
        try {
            io.LoadFromFile(name);
            if (io.AbortFlag) reason = io.LastError().empty() ? "the data cannot be read" : io.LastError();
        } catch (const std::bad_alloc&) {
            reason = "Not enough memory";
        } catch (const std::exception& error) {
            reason = error.what();
        }
    };
    load(grey);
    // What the header called grey may come out otherwise (a transparent
    // grey, say): read as colour then.
    if (grey && reason.empty() && (bitmap.GetPixelFormat() != ie8g || bitmap.GetHasAlphaChannel())) {
        bitmap.FreeImage(true);
        load(false);
    }
    if (!reason.empty()) refuse(PictureLoadFailure(path, reason));
    if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) refuse(PictureLoadFailure(path, "the file holds no picture"));
    // Black and white is grey too: a byte a pixel, where colour would take
    // three.
    if (bitmap.GetPixelFormat() == ie1g && !bitmap.GetHasAlphaChannel()) bitmap.ConvertToPixelFormat(ie8g);
    const bool keptGrey = bitmap.GetPixelFormat() == ie8g && !bitmap.GetHasAlphaChannel();
    if (bitmap.GetPixelFormat() != ie24RGB && !keptGrey) bitmap.ConvertToPixelFormat(ie24RGB);
}
