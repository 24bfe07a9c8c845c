// Parameter-only reads of TVidurErIO and the image counts of the
// multi-image formats: each format's reader in its preview mode, which
// fills the parameters and leaves the bitmap alone.
#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>

#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_zlib.h"
#include "imaging/io/ie_bmp.h"
#include "imaging/io/ie_dicom.h"
#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_ico.h"
#include "imaging/io/ie_jpeg.h"
#include "imaging/io/ie_jpeg2000.h"
#include "imaging/io/ie_pcx.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_psd.h"
#include "imaging/io/ie_pxm.h"
#include "imaging/io/ie_raw.h"
#include "imaging/io/ie_tga.h"
#include "imaging/io/ie_tiff.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_wbmp.h"
#include "platform/codepage.h"
#include "platform/work_budget.h"

namespace {

// The file types served by the built-in pixel readers.
bool IsPictureFormat(int32_t fileType) {
    switch (fileType) {
        case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 11: case 12: case 13: case 14:
        case 16: case 19: case 20: case 24: case 26: case 28: return true;
        default: return false;
    }
}

std::string FullFormatName(int32_t fileType) {
    const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
    return info ? info->FullName : "picture";
}

// Reads count bytes or fails.
bool ReadAll(TStream& stream, void* buffer, int64_t count) { return stream.Read(buffer, count) == count; }

int32_t LE32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
}

// A layers file's picture is the size of its layer 0: the header, that
// layer's record, and the head of its image, a compressed raw bitmap
// inflated only as far as its size. For an image in a file format the
// stream is left at it and the format returned; otherwise 0.
int32_t ReadLayersParams(TStream& stream, TIOParamsVals& params, TIEProgressRec& progress) {
    uint8_t header[25];
    if (!ReadAll(stream, header, 25) || std::memcmp(header, "RIDIREVARAVIZ", 13) != 0 || LE32(header + 13) <= 0 ||
        LE32(header + 21) <= 0) {
        progress.Abort();
        return 0;
    }
    const int32_t version = LE32(header + 13), format = LE32(header + 17);
    // Layer 0's record up to its image position.
    int64_t skip = 26 + 1 + 8;  // through magnify shape, operation, width and height
    if (version >= 3) skip += 1 + 2;  // magnify source, resample filter and its switch
    stream.SetPosition(stream.GetPosition() + skip);
    if (version >= 3) {
        for (int field = 0; field < 2; ++field) {  // name and user data
            uint8_t length[4];
            if (!ReadAll(stream, length, 4) || LE32(length) < 0 || LE32(length) > stream.Remaining()) {
                progress.Abort();
                return 0;
            }
            stream.SetPosition(stream.GetPosition() + LE32(length));
        }
        stream.SetPosition(stream.GetPosition() + 1);  // is mask
    }
    if (version >= 4) stream.SetPosition(stream.GetPosition() + 1);
    if (version >= 6) stream.SetPosition(stream.GetPosition() + 1);
    uint8_t position[8];
    if (!ReadAll(stream, position, 8)) {
        progress.Abort();
        return 0;
    }
    const int64_t imagePosition =
        static_cast<int64_t>(uint64_t{static_cast<uint32_t>(LE32(position + 4))} << 32 | static_cast<uint32_t>(LE32(position)));
    if (imagePosition < 0 || imagePosition >= stream.GetSize()) {
        progress.Abort();
        return 0;
    }
    stream.SetPosition(imagePosition);
    if (format == -1) {
        uint8_t length[4];
        if (!ReadAll(stream, length, 4) || LE32(length) <= 0) {
            progress.Abort();
            return 0;
        }
        // The raw bitmap's size lies after its magic, version and palette
        // (at most 256 colours): a little compressed data holds it.
        const int64_t taken = std::min<int64_t>({LE32(length), stream.Remaining(), int64_t{1} << 16});
        std::vector<uint8_t> packed(static_cast<size_t>(std::max<int64_t>(taken, 0)));
        if (!ReadAll(stream, packed.data(), taken)) {
            progress.Abort();
            return 0;
        }
        TMemoryStream source(std::move(packed));
        TZDecompressionStream inflater(source);
        uint8_t head[20];
        if (!ReadAll(inflater, head, 20) || std::memcmp(head, "TIEBITMAPRAW", 12) != 0 || LE32(head + 16) < 0 ||
            LE32(head + 16) > 256) {
            progress.Abort();
            return 0;
        }
        std::vector<uint8_t> palette(static_cast<size_t>(LE32(head + 16)) * 3 + 8);
        if (!ReadAll(inflater, palette.data(), static_cast<int64_t>(palette.size()))) {
            progress.Abort();
            return 0;
        }
        params.Width = LE32(palette.data() + palette.size() - 8);
        params.Height = LE32(palette.data() + palette.size() - 4);
        return 0;
    }
    // Format 0: the image's own content tells.
    const int32_t imageFormat = format == 0 ? IEDetectFormatFromStream(stream) : format;
    stream.SetPosition(imagePosition);
    // Layers within layers would never end.
    if (imageFormat == 0 || imageFormat == 25 || imageFormat == 26 || imageFormat == 27) {
        progress.Abort();
        return 0;
    }
    return imageFormat;
}

}  // namespace

void TVidurErIO::ReadParamsOnly(TStream& stream, int32_t fileType, TIEProgressRec& progress) {
    // Readers that want a bitmap get the component's, which preview mode
    // leaves as it is; without one they get a scratch bitmap.
    TIEBitmap scratch;
    TIEBitmap& bitmap = bitmap_ ? *bitmap_ : scratch;
    std::unique_ptr<TIEMask> mask;
    TIOParamsVals& params = ImageParams;
    const int64_t size = stream.GetSize() - stream.GetPosition();
    // What a header read makes (tables, profiles, a DICOM's elements) is
    // what the bytes back, as a whole load's would be.
    const TWorkBudgetScope budget(std::string(), size);
    switch (fileType) {
        case 1: {
            int32_t pages = 0;
            IEReadTIFFStream(&bitmap, stream, pages, &params, progress, true, mask, !StreamHeaders, true, false);
            params.ImageCount = params.TiffImageCount = pages;
            break;
        }
        case 2: IEReadGIFComposedStream(stream, bitmap, params, progress, true); break;
        case 3:
            IEReadJPEGStream(stream, nullptr, bitmap, params.NativePixelFormat, -1, true, true, false, true, false, true,
                             progress, params);
            break;
        case 4: IEReadPCXStream(stream, bitmap, params, size, progress, true); break;
        case 5: IEReadBMPStream(stream, bitmap, size, params, progress, true, false, true); break;
        case 6: IEReadICOStream(stream, bitmap, params, true, progress, mask, true); break;
        case 7: IEReadCURStream(stream, bitmap, params, true, progress, mask, true); break;
        case 8: IEReadPNGStream(stream, bitmap, params, true, progress); break;
        case 11: IEReadTGAStream(stream, bitmap, params, progress, true, mask, true); break;
        case 12: IEReadPXMStream(stream, bitmap, params, true, progress); break;
        case 13:
        case 14: IEReadJ2000Stream(stream, bitmap, params, true, progress); break;
        case 16: IEReadWBMPStream(stream, bitmap, params, true, progress); break;
        case 19: IEReadDCXStream(stream, bitmap, params, progress, true); break;
        case 20: IEReadRAWStream(stream, bitmap, params, true, progress); break;
        case 24: IEReadPSDStream(stream, nullptr, params, progress, false, nullptr); break;
        case 28: IEReadDICOMStream(stream, params, nullptr, true, progress); break;
        case 26:
            if (const int32_t format = ReadLayersParams(stream, params, progress)) {
                ReadParamsOnly(stream, format, progress);
                ImageParams.FileType = 26;
            }
            break;
        default: {
            const TIEFileFormatInfo* info = IEFileFormatGetInfo(fileType);
            if (info && info->ReadFunction) info->ReadFunction(stream, bitmap, params, progress, true);
            break;
        }
    }
}

void TVidurErIO::RunParamsRead(const std::string* fileName, TStream& stream, int32_t fileType) {
    lastError_.clear();
    cancelled_ = false;
    // The parameters describe another file: the attached view keeps the
    // resolution of the picture it shows.
    const bool pushing = pushingDPI_;
    pushingDPI_ = true;
    try {
        ImageParams.ResetInfo();
        // Nothing of an earlier picture may pass for this one's.
        ImageParams.Width = ImageParams.Height = 0;
        ImageParams.ImageCount = 0;
        TIEProgressRec progress;
        progress.AbortFlag = &AbortFlag;
        AbortFlag = false;
        // Content of no known format is a failed read, whatever route it
        // came by.
        if (fileType == 0) {
            AbortFlag = true;
            lastError_ = fileName ? "\"" + *fileName + "\" holds no picture of a known format, or its content and "
                                                      "extension disagree"
                                  : "The data hold no picture of a known format";
        }
        if (!AbortFlag) ReadParamsOnly(stream, ImageParams.FileType, progress);
        // The built-in readers always find a size in a picture they accept:
        // without one, the data ended or were not what they seemed.
        if (!AbortFlag && IsPictureFormat(ImageParams.FileType) &&
            (ImageParams.Width <= 0 || ImageParams.Height <= 0)) {
            AbortFlag = true;
            lastError_ = "The " + FullFormatName(ImageParams.FileType) + " data hold no readable picture";
        }
        // As a load does: files without a resolution get the library's
        // default (DICOM has none to give).
        if (!AbortFlag && ImageParams.FileType != 28) {
            if (ImageParams.DpiX < 2) ImageParams.SetDpiX(IELibraryDefaultDPI[0]);
            if (ImageParams.DpiY < 2) ImageParams.SetDpiY(IELibraryDefaultDPI[1]);
        }
    } catch (const std::bad_alloc&) {
        AbortFlag = true;
        lastError_ = "Not enough memory to read the picture's parameters";
    } catch (const std::exception& error) {
        AbortFlag = true;
        lastError_ = error.what();
    }
    pushingDPI_ = pushing;
    if (AbortFlag) {
        ImageParams.FileType = 0;
        if (lastError_.empty()) lastError_ = "The picture's data are damaged or of another format";
    }
    if (fileName) ImageParams.FileName = Utf8ToWide(*fileName);
}

void TVidurErIO::ParamsFromFileFormat(const std::string& fileName, int32_t fileType) {
    ImageParams.FileType = fileType;
    std::unique_ptr<TFileStream> file;
    try {
        AbortFlag = true;
        file = std::make_unique<TFileStream>(fileName, TFileMode::OpenRead);
    } catch (const std::exception& error) {
        ImageParams.ResetInfo();
        ImageParams.FileType = 0;
        ImageParams.FileName = Utf8ToWide(fileName);
        lastError_ = error.what();
        DoFinishWork();
        return;
    }
    RunParamsRead(&fileName, *file, fileType);
    file.reset();
    DoFinishWork();
}

void TVidurErIO::ParamsFromStreamFormat(TStream& stream, int32_t fileType) {
    ImageParams.FileType = fileType;
    RunParamsRead(nullptr, stream, fileType);
    DoFinishWork();
}

void TVidurErIO::ParamsFromFile(const std::string& fileName) {
    int32_t fileType = 0;
    try {
        fileType = IEFindFileFormat(fileName, true);
        // Wireless bitmaps carry no signature: only their extension tells
        // them, and their reader checks the header.
        if (fileType == 0) {
            const TIEFileFormatInfo* info =
                IEFileFormatFindByExt(std::filesystem::path(fileName).extension().string());
            if (info && info->FileType == 16) fileType = 16;
        }
    } catch (const std::exception&) {
        fileType = 0;
    }
    ParamsFromFileFormat(fileName, fileType);
}

void TVidurErIO::ParamsFromStream(TStream& stream) {
    int32_t fileType = 0;
    try {
        const int64_t start = stream.GetPosition();
        fileType = IEDetectFormatFromStream(stream);
        stream.SetPosition(start);
    } catch (const std::exception&) {
        fileType = 0;
    }
    ParamsFromStreamFormat(stream, fileType);
}

// ---------------------------------------------------------------- image counts

int32_t IEGetGIFImageCount(const std::u16string& fileName) {
    try {
        return IEGIFFrameCount(WideToUtf8(fileName), -1, false);
    } catch (const std::exception&) {
        return 0;
    }
}

int32_t IEGetTIFFImageCount(const std::u16string& fileName) {
    TFileStream file(WideToUtf8(fileName), TFileMode::OpenRead);
    return IEGetTIFFPageCount(file);
}

int32_t IEGetDCXImageCount(const std::u16string& fileName) {
    TFileStream file(WideToUtf8(fileName), TFileMode::OpenRead);
    return IEGetDCXPageCount(file);
}

int32_t IEGetICOImageCount(const std::u16string& fileName) {
    TFileStream file(WideToUtf8(fileName), TFileMode::OpenRead);
    return IEGetICOImageCountStream(file);
}
