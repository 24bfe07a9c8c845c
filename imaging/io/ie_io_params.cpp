/*
 * Resets and copies the parameters of one image in bulk through their base structs, and converts
 * pixel rows between colour layouts. The setters keep coupled fields in step and report a new DPI
 * to the owner; a bulk assignment bypasses them, and objects made on demand lie outside the bases,
 * so both need steps of their own. Inks kept from a CMYK page are tied to a digest of the finished
 * RGB picture, and are handed out while that digest still matches. A row conversion tries the
 * image's colour profile first, then the press profile, and last goes pixel by pixel through RGB.
 */
#include "imaging/io/ie_io_params.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_cmyk.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/clock.h"
#include "platform/mathutil.h"

// Read when parameters with an owner are reset, so a change here reaches existing parameters at
// their next SetDefaultParams.
int32_t IELibraryDefaultDPI[2] = {300, 300};
int32_t DefaultQuantizerMethod = -1;
int32_t DefaultQuantizerQuality = -1;
std::string IEDebugLogFileName;
// The four hooks are null until a codec installs itself. Parameters hold copies taken at their
// last reset, so those built before the installation keep null until they are reset again.
TIETIFFLZWDecompressor TIFFLZWDecompressorHook = nullptr;
TIETIFFLZWCompressor TIFFLZWCompressorHook = nullptr;
TIEGIFLZWDecompressor GIFLZWDecompressorHook = nullptr;
TIEGIFLZWCompressor GIFLZWCompressorHook = nullptr;

// The file is opened and closed on each call, so a line is on its way to disk before the caller
// goes on. A file that cannot be opened drops the text silently, as tracing must not make the
// traced code fail.
void IEDebugLog(const std::string& text) {
    if (IEDebugLogFileName.empty()) return;
    std::FILE* file = std::fopen(IEDebugLogFileName.c_str(), "a");
    if (!file) return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::fprintf(file, "%s : %s\n", stamp, text.c_str());
    std::fflush(file);
    std::fclose(file);
}

namespace {

// Today as the toolkit's date value: whole days since 1899-12-30.
double Today() { return std::floor(NowAsDateTime()); }

}  // namespace

// With an owner this already calls the owner's PushDPIToView, before the constructor has returned.
TIOParamsVals::TIOParamsVals(TVidurErIO* owner) : owner_(owner) { SetDefaultParams(); }

void TIOParamsVals::SetDefaultParams() {
    // Without an owner the size and resolution keep their values; the owner's
    // view, once there is one, gives the size.
    int32_t width = Width, height = Height, dpiX = DpiX, dpiY = DpiY;
    // Assigning through the base replaces the plain fields alone: the owner, the media file fields
    // and the objects made on demand are untouched, which is why those objects are freed one by
    // one below.
    static_cast<TIOParamsData&>(*this) = TIOParamsData{};
    Width = width;
    Height = height;
    if (owner_) {
        SetDpiX(IELibraryDefaultDPI[0]);
        SetDpiY(IELibraryDefaultDPI[1]);
    } else {
        DpiX = dpiX;
        DpiY = dpiY;
    }
    TgaDate = Today();
    TiffLZWDecompress = TIFFLZWDecompressorHook;
    TiffLZWCompress = TIFFLZWCompressorHook;
    GifLZWDecompress = GIFLZWDecompressorHook;
    GifLZWCompress = GIFLZWCompressorHook;
    // Runs after the DPI setters, which also wrote the EXIF resolutions, so these end at 0 while
    // DpiX and DpiY keep the library default.
    ResetEXIF();
    imagingAnnot_.reset();
    inputICC_.reset();
    outputICC_.reset();
    defaultICC_.reset();
}

void TIOParamsVals::ResetEXIF() {
    static_cast<TIEExifData&>(*this) = TIEExifData{};
    exifThumbnail_.reset();
    // The EXIF block a JPEG brought along would otherwise be written back.
    for (int32_t i = 0; i < JpegMarkerList.GetCount(); ++i) {
        // 0xE1 is JPEG's APP1 marker, which XMP packets use as well, so the content is tested too
        // and an XMP marker stays in the list.
        if (JpegMarkerList.GetMarkerType(i) == 0xE1 &&
            IEIsEXIFBlock(JpegMarkerList.GetMarkerData(i), JpegMarkerList.GetMarkerLength(i))) {
            JpegMarkerList.DeleteMarker(i);
            break;
        }
    }
}

// Sizes, DPI, compression choices and the output and default profiles survive this. The EXIF
// thumbnail goes through ResetEXIF.
void TIOParamsVals::ResetInfo() {
    IPTCList.Clear();
    imagingAnnot_.reset();
    JpegMarkerList.Clear();
    ResetEXIF();
    DicomTags.Clear();
    GifComments.clear();
    MetafileLeftOut.clear();
    PngTextKeys.clear();
    PngTextValues.clear();
    PxmComments.clear();
    TiffDocumentName.clear();
    TiffImageDescription.clear();
    TiffPageName.clear();
    TgaImageId.clear();
    TgaAuthor.clear();
    TgaJobName.clear();
    XmpInfo.clear();
    KeptCMYK.reset();
    inputICC_.reset();
}

// Call this once the picture has its final pixels: the digest is taken here, and a later change of
// a pixel makes the inks count as stale. The inks are shared from then on, also by copies of the
// parameters, so the caller must not alter them.
void IEKeepCMYK(TIOParamsVals& params, std::shared_ptr<TIEBitmap> inks, TIEBitmap& picture) {
    auto kept = std::make_shared<TIEKeptCMYK>();
    kept->inks = std::move(inks);
    kept->digest = IEPictureDigest(picture);
    params.KeptCMYK = std::move(kept);
    // The document is CMYK whichever reader took it: a TIFF saved of it is
    // too, as one of a CMYK TIFF is (unless the caller asks for another
    // layout).
    params.TiffPhotometric = 5;
}

// The cheap tests of format and size come first, as the digest reads the whole picture. The
// pointer belongs to the parameters' KeptCMYK and must not outlive it.
TIEBitmap* IEKeptCMYKOf(TIEBitmap& picture, const TIOParamsVals& params) {
    const TIEKeptCMYK* kept = params.KeptCMYK.get();
    if (!kept || !kept->inks || picture.GetPixelFormat() != ie24RGB || kept->inks->GetWidth() != picture.GetWidth() ||
        kept->inks->GetHeight() != picture.GetHeight() || IEPictureDigest(picture) != kept->digest)
        return nullptr;
    return kept->inks.get();
}

std::unique_ptr<TIEBitmap> IEKeptCMYKCopyOf(TIEBitmap& picture, const TIOParamsVals& params) {
    TIEBitmap* kept = IEKeptCMYKOf(picture, params);
    if (!kept) return nullptr;
    auto inks = std::make_unique<TIEBitmap>();
    inks->Assign(*kept);
    // The digest leaves alpha out, so the inks still match after an edit of the alpha alone. It is
    // therefore taken from the picture as it is now, and put on the copy so that the shared inks
    // stay unchanged.
    if (IEHasTransparency(picture)) {
        auto alpha = std::make_unique<TIEBitmap>();
        alpha->Assign(*picture.GetAlphaChannel());
        inks->SetAlphaChannel(std::move(alpha));
    }
    return inks;
}

// An alpha channel that is 255 throughout counts as no transparency. The scan stops at the first
// lower value, so an opaque picture costs the most.
bool IEHasTransparency(TIEBitmap& bitmap) {
    if (!bitmap.GetHasAlphaChannel()) return false;
    TIEBitmap& alpha = *bitmap.GetAlphaChannel();
    for (int32_t y = 0; y < alpha.GetHeight(); ++y) {
        const uint8_t* row = alpha.GetScanline(y);
        for (int32_t x = 0; x < alpha.GetWidth(); ++x)
            if (row[x] != 255) return true;
    }
    return false;
}

uint64_t IEPictureDigest(TIEBitmap& bitmap) {
    // FNV-1a, 64 bits, over the size, the format and every row's bytes.
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&hash](const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    };
    // With the size hashed ahead of the pixels, a 2 x 3 and a 3 x 2 picture of the same bytes get
    // different digests. The integers go in as they lie in memory, so a digest is meant for
    // comparison within the running program, not for storage.
    const int32_t head[3] = {bitmap.GetWidth(), bitmap.GetHeight(), static_cast<int32_t>(bitmap.GetPixelFormat())};
    add(reinterpret_cast<const uint8_t*>(head), sizeof head);
    const size_t rowBytes = static_cast<size_t>(IEBitmapRowLen(bitmap.GetWidth(), bitmap.GetBitCount(), 8));
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) add(bitmap.GetScanline(y), rowBytes);
    bitmap.UnmapAllRows();
    return hash;
}

// NativePixelFormat and KeepGrey keep this object's values, as do the media file fields, which lie
// outside the copied base. Restore is the variant that takes those over as well.
void TIOParamsVals::Assign(const TIOParamsVals& source) {
    if (&source == this) return;
    bool nativePixelFormat = NativePixelFormat, keepGrey = KeepGrey;
    static_cast<TIOParamsData&>(*this) = source;
    NativePixelFormat = nativePixelFormat;
    KeepGrey = keepGrey;
    // The setter is used for its push to the owner's view, but it also overwrites the EXIF
    // resolution with the integer. With a source of 72.5 and a DpiX of 72, ExifXResolution becomes
    // 72 here and is put back to 72.5 two lines on.
    SetDpiX(source.DpiX);
    SetDpiY(source.DpiY);
    ExifXResolution = source.ExifXResolution;
    ExifYResolution = source.ExifYResolution;
    // The index setter runs once per group in declaration order, so the last
    // group's value, the cursor's, ends in all six index fields.
    SetImageIndex(source.CurImageIndex);
    SetGetEXIFThumbnail(source.JpegGetExifThumbnail);
    if (source.exifThumbnail_) GetOrCreateExifThumbnail().Assign(*source.exifThumbnail_);
    if (source.imagingAnnot_) GetImagingAnnot().Assign(*source.imagingAnnot_);
    else imagingAnnot_.reset();
    CopyProfiles(source);
}

void TIOParamsVals::Restore(const TIOParamsVals& source) {
    if (&source == this) return;
    // No coupled setter runs after this, so fields that differ within a group in the source, such
    // as the image indexes, stay different here. The view is told of the DPI once, at the end,
    // when both values are in place.
    static_cast<TIOParamsData&>(*this) = source;
    MediaFileFrameCount = source.MediaFileFrameCount;
    MediaFileRate = source.MediaFileRate;
    if (source.exifThumbnail_) GetOrCreateExifThumbnail().Assign(*source.exifThumbnail_);
    else exifThumbnail_.reset();
    if (source.imagingAnnot_) GetImagingAnnot().Assign(*source.imagingAnnot_);
    else imagingAnnot_.reset();
    CopyProfiles(source);
    if (owner_) owner_->PushDPIToView();
}

// Each profile is copied when the source has one and freed when not.
void TIOParamsVals::CopyProfiles(const TIOParamsVals& source) {
    // Profiles are copied by content into objects of this class's own, so the two parameter sets
    // never share one. An existing object is reused, which keeps pointers to it good.
    for (auto profile : {&TIOParamsVals::inputICC_, &TIOParamsVals::outputICC_, &TIOParamsVals::defaultICC_}) {
        if (!(source.*profile)) {
            (this->*profile).reset();
            continue;
        }
        if (!(this->*profile)) this->*profile = std::make_unique<TIEICC>();
        (this->*profile)->Assign((source.*profile).get());
    }
}

TIEICC& TIOParamsVals::GetInputICCProfile() {
    if (!inputICC_) inputICC_ = std::make_unique<TIEICC>();
    return *inputICC_;
}

TIEICC& TIOParamsVals::GetDefaultICCProfile() {
    if (!defaultICC_) defaultICC_ = std::make_unique<TIEICC>();
    return *defaultICC_;
}

// The annotations get this object as their parent, so a copy fills its own through Assign instead
// of taking over the source's.
TIEImagingAnnot& TIOParamsVals::GetImagingAnnot() {
    if (!imagingAnnot_) imagingAnnot_ = std::make_unique<TIEImagingAnnot>(this);
    return *imagingAnnot_;
}

// sRGB is loaded at creation only; a profile the caller has since put in its place is returned as
// it is.
TIEICC& TIOParamsVals::GetOutputICCProfile() {
    if (!outputICC_) {
        outputICC_ = std::make_unique<TIEICC>();
        outputICC_->LoadSRGB();
    }
    return *outputICC_;
}

void TIOParamsVals::AssignCompressionInfo(const TIOParamsVals& source) {
    BitsPerSample = source.BitsPerSample;
    SamplesPerPixel = source.SamplesPerPixel;
    TiffCompression = source.TiffCompression;
    TiffPhotometric = source.TiffPhotometric;
    TiffPlanarConfig = source.TiffPlanarConfig;
    // The setter also changes ExifOrientation, the one field outside the saving settings that this
    // copy touches.
    SetTIFFOrientation(source.TiffOrientation);
    TiffLZWDecompress = source.TiffLZWDecompress;
    TiffLZWCompress = source.TiffLZWCompress;
    TiffEnableAdjustOrientation = source.TiffEnableAdjustOrientation;
    TiffJpegQuality = source.TiffJpegQuality;
    TiffJpegColorSpace = source.TiffJpegColorSpace;
    TiffFillOrder = source.TiffFillOrder;
    TiffZIPCompression = source.TiffZIPCompression;
    GifInterlaced = source.GifInterlaced;
    GifLZWDecompress = source.GifLZWDecompress;
    GifLZWCompress = source.GifLZWCompress;
    JpegColorSpace = source.JpegColorSpace;
    JpegQuality = source.JpegQuality;
    JpegDCTMethod = source.JpegDCTMethod;
    JpegOptimalHuffman = source.JpegOptimalHuffman;
    JpegSmooth = source.JpegSmooth;
    JpegProgressive = source.JpegProgressive;
    J2000ColorSpace = source.J2000ColorSpace;
    J2000Rate = source.J2000Rate;
    J2000Progression = source.J2000Progression;
    PcxVersion = source.PcxVersion;
    PcxCompressed = source.PcxCompressed;
    BmpVersion = source.BmpVersion;
    BmpCompressed = source.BmpCompressed;
    BmpAlphaChannel = source.BmpAlphaChannel;
    PngInterlaced = source.PngInterlaced;
    PngFilter = source.PngFilter;
    PngCompression = source.PngCompression;
    TgaCompressed = source.TgaCompressed;
    TgaGrayLevel = source.TgaGrayLevel;
}

void TIOParamsVals::SetDpiX(int32_t value) {
    DpiX = value;
    ExifXResolution = value;
    if (owner_) owner_->PushDPIToView();
}

void TIOParamsVals::SetDpiY(int32_t value) {
    DpiY = value;
    ExifYResolution = value;
    if (owner_) owner_->PushDPIToView();
}

// The order matters, since SetDpiX writes the rounded number to the EXIF field too. For 300.5 it
// leaves 300 in both, and the next line restores 300.5. Values beyond 32 bits saturate.
void TIOParamsVals::SetEXIFXResolution(double value) {
    SetDpiX(RoundToInt32Saturated(value));
    ExifXResolution = value;
}

void TIOParamsVals::SetEXIFYResolution(double value) {
    SetDpiY(RoundToInt32Saturated(value));
    ExifYResolution = value;
}

void TIOParamsVals::SetImageIndex(int32_t value) {
    ImageIndex = TiffImageIndex = DcxImageIndex = GifImageIndex = IcoImageIndex = CurImageIndex = value;
}

// The media file count is set here although a reset or a copy leaves it alone.
void TIOParamsVals::SetImageCount(int32_t value) {
    ImageCount = TiffImageCount = AviFrameCount = GifImageCount = MediaFileFrameCount = value;
}

void TIOParamsVals::SetEnableAdjustOrientation(bool value) {
    EnableAdjustOrientation = TiffEnableAdjustOrientation = JpegEnableAdjustOrientation = value;
}

void TIOParamsVals::SetGetEXIFThumbnail(bool value) { GetThumbnail = JpegGetExifThumbnail = value; }

TIEBitmap& TIOParamsVals::GetOrCreateExifThumbnail() {
    if (!exifThumbnail_) exifThumbnail_ = std::make_unique<TIEBitmap>();
    return *exifThumbnail_;
}

// ---------------------------------------------------------------- colour rows

namespace {

// The step from pixel to pixel in a row. The default covers RGB, BGR, CIELab and YCbCr, and would
// take an unknown kind for three bytes, so kinds are checked before this is called.
int32_t KindBytes(TIEColorKind kind) {
    switch (kind) {
        case iecCMYK: return 4;
        case iecRGB48:
        case iecRGB48BE: return 6;
        default: return 3;
    }
}

// RGB with 8 bits a channel is the common form between layouts. A 16-bit channel is cut to its
// high byte, not rounded: 0x12FF gives 0x12. The default case is BGR, the member order of TRGB.
TRGB ReadPixel(const uint8_t* p, TIEColorKind kind) {
    switch (kind) {
        case iecRGB: return IECreateRGB(p[0], p[1], p[2]);
        case iecCMYK: return IECMYKToRGB(p);
        case iecCIELab: return IECIELab2RGB(p);
        case iecRGB48: return IECreateRGB(p[1], p[3], p[5]);   // high byte of each little-endian word
        case iecRGB48BE: return IECreateRGB(p[0], p[2], p[4]); // high byte first
        case iecYCbCr: {
            TRGB c;
            IEYCbCr2RGB(c, p[0], p[1], p[2]);
            return c;
        }
        default: return TRGB{p[0], p[1], p[2]};
    }
}

void WritePixel(uint8_t* p, TIEColorKind kind, TRGB c) {
    switch (kind) {
        case iecRGB:
            p[0] = c.r, p[1] = c.g, p[2] = c.b;
            break;
        case iecCMYK: {
            uint32_t cmyk = IERGBToCMYK(IERGBToDWord(c));
            // The lowest byte of the packed value goes first in the row.
            for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(cmyk >> (8 * i));
            break;
        }
        case iecCIELab: IERGB2CIELab(c, p); break;
        case iecRGB48:
        case iecRGB48BE: {
            const uint8_t channels[3] = {c.r, c.g, c.b};
            // Both bytes get the same value, so 0x80 becomes 0x8080 and 255 becomes 65535, the
            // full range. ReadPixel gets the original byte back.
            for (int i = 0; i < 3; ++i) p[2 * i] = p[2 * i + 1] = channels[i];  // v * 257 in either order
            break;
        }
        case iecYCbCr: {
            // The forward JPEG (JFIF) transform, the inverse of IEYCbCr2RGB.
            double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
            // Pure red gives y = 76.245, stored as 76, Cb about 84.97, stored as 85, and Cr about
            // 255.5, which may round to 256; the clamp keeps that at 255 where the cast to a byte
            // would wrap to 0.
            p[0] = IEClampByte(static_cast<int32_t>(RoundHalfEven(y)));
            p[1] = IEClampByte(static_cast<int32_t>(RoundHalfEven(128 + (c.b - y) / 1.772)));
            p[2] = IEClampByte(static_cast<int32_t>(RoundHalfEven(128 + (c.r - y) / 1.402)));
            break;
        }
        default:
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
            break;
    }
}

// Guards the default cases above, which would otherwise treat an unknown kind as BGR. A new kind
// must be added here, and in KindBytes, ReadPixel and WritePixel where the default does not fit
// it.
bool KnownKind(TIEColorKind kind) {
    switch (kind) {
        case iecRGB: case iecBGR: case iecCMYK: case iecCIELab: case iecRGB48: case iecRGB48BE: case iecYCbCr:
            return true;
        default: return false;
    }
}

}  // namespace

// Both rows must hold count pixels of their kind: 10 pixels from CMYK to RGB48 read 40 bytes and
// write 60. An unknown kind leaves the destination as it was.
void IEConvertColorRow(const void* source, TIEColorKind sourceKind, void* destination, const TIOParamsVals* params,
                       int32_t count, TIEColorKind destinationKind) {
    if (!KnownKind(sourceKind) || !KnownKind(destinationKind)) return;
    if (IEColorManagementEnabled && params) {
        // The profiles are created on demand and cache their transform.
        auto* owner = const_cast<TIOParamsVals*>(params);
        // This getter does not create a profile, so an image without one skips the transform. The
        // output profile is created as sRGB when needed. If the transform reports failure, the
        // plain conversions below take over.
        TIEICC* input = owner->InputICCProfile();
        if (input && input->IsValid() && !input->IsApplied()) {
            TIEICC& output = owner->GetOutputICCProfile();
            if (output.IsValid() &&
                input->Transform(output, sourceKind, destinationKind, 0, 0, source, destination, count))
                return;
        }
    }
    // CMYK rows go through the press profile in one call when it serves.
    if (sourceKind == iecCMYK && destinationKind == iecBGR &&
        IECMYKRowToBGR(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), count))
        return;
    // A false result from either row function falls through to the loop, which converts the whole
    // row again from its start.
    if (sourceKind == iecBGR && destinationKind == iecCMYK &&
        IEBGRRowToCMYK(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(destination), count))
        return;
    auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    int32_t inStep = KindBytes(sourceKind), outStep = KindBytes(destinationKind);
    for (int32_t i = 0; i < count; ++i, in += inStep, out += outStep) {
        // Equal kinds are copied byte for byte, since the way through 8-bit RGB would cost RGB48
        // its low bytes and CMYK its ink mix. The profile transform above still comes first, even
        // for equal kinds.
        if (sourceKind == destinationKind) std::copy_n(in, inStep, out);
        else WritePixel(out, destinationKind, ReadPixel(in, sourceKind));
    }
}
