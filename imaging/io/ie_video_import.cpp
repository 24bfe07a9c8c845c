// Frames of video files through the component: AVI files read by frame
// number, media files through a media source of the component's own, and
// the image count of any file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_dicom.h"
#include "imaging/io/ie_gif.h"
#include "imaging/io/ie_ico.h"
#include "imaging/io/ie_pcx.h"
#include "imaging/io/ie_tiff.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/work_budget.h"

namespace {

int64_t VideoFileBytes(const std::string& fileName) {
    std::error_code unknown;
    const std::uintmax_t bytes = std::filesystem::file_size(fileName, unknown);
    return unknown ? -1 : static_cast<int64_t>(bytes);
}

}  // namespace

// ---------------------------------------------------------------- AVI files

int32_t TVidurErIO::OpenAVIFile(const std::string& fileName) {
    AbortFlag = false;
    lastError_.clear();
    if (aviFile_) CloseAVIFile();
    ImageParams.AviFrameCount = 0;
    ImageParams.FileName = Utf8ToWide(fileName);
    ImageParams.FileType = 0;
    try {
        const TWorkBudgetScope budget(fileName, VideoFileBytes(fileName), LoadPurpose);
        auto file = std::make_unique<TVideoFile>(fileName);
        // 1-bit frames stay 1-bit, with their two colours.
        file->SetKeepOneBit(true);
        const int64_t length = file->FrameCount();
        aviRate_ = file->RateNumerator();
        aviScale_ = file->RateDenominator();
        aviLength_ = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
        aviFile_ = std::move(file);
    } catch (const std::bad_alloc&) {
        Fail("Not enough memory to open \"" + fileName + "\"", false);
        return 0;
    } catch (const std::exception& error) {
        Fail(error.what(), false);
        return 0;
    }
    ImageParams.AviFrameCount = aviLength_;
    ImageParams.AviFrameDelay = 0;
    return aviLength_;
}

void TVidurErIO::LoadFromAVI(int32_t frame) {
    if (RunQueued(&TVidurErIO::LoadFromAVI, frame)) return;
    AbortFlag = false;
    lastError_.clear();
    if (!aviFile_) {
        Fail("No AVI file is open", true);
        return;
    }
    if (!MakeConsistentBitmap({})) {
        DoFinishWork();
        return;
    }
    if (frame < 0 || frame >= aviLength_) {
        Fail("The AVI file has no frame " + std::to_string(frame) + " (it holds " + std::to_string(aviLength_) +
                 ")",
             true);
        return;
    }
    ImageParams.AviFrameCount = aviLength_;
    if (aviRate_ > 0) ImageParams.AviFrameDelay = static_cast<int32_t>(1000.0 * aviScale_ / aviRate_);
    TBitmap picture;
    bool got = false;
    // The frame and the picture made of it are one load of the file's bytes.
    std::optional<TWorkBudgetScope> budget;
    try {
        budget.emplace(WideToUtf8(ImageParams.FileName), VideoFileBytes(WideToUtf8(ImageParams.FileName)), LoadPurpose);
        got = aviFile_->SeekFrame(frame, picture);
        // A black-and-white frame becomes ie1g, one of two other colours
        // ie8p with them as its palette; every other frame ie24RGB.
        if (got) bitmap_->CopyFromTBitmap(picture);
    } catch (const std::exception& error) {
        lastError_ = error.what();
        got = false;
    }
    if (got) {
        const bool oneBit = picture.PixelFormat() == TPixelFormat::pf1bit;
        if (!oneBit && bitmap_->GetPixelFormat() != ie24RGB) bitmap_->SetPixelFormat(ie24RGB);
        // The depth the file stores its frames in.
        switch (aviFile_->CodedBitsPerPixel()) {
            case 1: ImageParams.BitsPerSample = 1, ImageParams.SamplesPerPixel = 1; break;
            case 4: ImageParams.BitsPerSample = 4, ImageParams.SamplesPerPixel = 1; break;
            case 8: ImageParams.BitsPerSample = 8, ImageParams.SamplesPerPixel = 1; break;
            case 15: ImageParams.BitsPerSample = 5, ImageParams.SamplesPerPixel = 3; break;
            case 16:
            case 24:
            case 32: ImageParams.BitsPerSample = 8, ImageParams.SamplesPerPixel = 3; break;
            default: break;
        }
        ImageParams.SetDpiX(IELibraryDefaultDPI[0]);
        ImageParams.SetDpiY(IELibraryDefaultDPI[1]);
        ImageParams.Width = picture.Width();
        ImageParams.Height = picture.Height();
        ImageParams.ColorMap.clear();
        Update();
    } else {
        AbortFlag = true;
        if (lastError_.empty()) lastError_ = "Frame " + std::to_string(frame) + " of the AVI file cannot be decoded";
    }
    DoFinishWork();
}

void TVidurErIO::CloseAVIFile() {
    aviFile_.reset();
    aviRate_ = 0;
    aviScale_ = 1;
    aviLength_ = 0;
}

void TVidurErIO::LoadAVIByName(const std::string& fileName) {
    lastError_.clear();
    cancelled_ = false;
    // A failed load leaves the picture the component held, with its
    // parameters.
    THeldState held;
    if (bitmap_) HoldState(held);
    if (OpenAVIFile(fileName) == 0 && AbortFlag) {
        DoFinishWork();
    } else {
        const int32_t frames = aviLength_;
        LoadFromAVI(ImageParams.ImageIndex);
        // The count stays known after the file is closed.
        ImageParams.AviFrameCount = frames;
    }
    CloseAVIFile();
    if (AbortFlag && bitmap_ && !held.bitmap.IsEmpty()) {
        PutBackState(held);
        return;
    }
    ImageParams.FileName = Utf8ToWide(fileName);
    ImageParams.FileType = 15;
}

// ---------------------------------------------------------------- media files

int32_t TVidurErIO::OpenVideoFile(const std::string& fileName) {
    if (mediaFile_) CloseVideoFile();
    AbortFlag = true;
    lastError_.clear();
    // The component's own plain source: the object a view gets from
    // GetDirectShow may draw into the view, this one only grabs.
    mediaFile_ = std::make_unique<TIEDirectShow>();
    TIEDirectShow& media = *mediaFile_;
    media.FileInput = fileName;
    media.EnableSampleGrabber = true;
    // Frames are grabbed where LoadFromVideoFile sets the position.
    media.CueFirstFrame = false;
    mediaFileName_ = fileName;
    {
        const TWorkBudgetScope budget(fileName, VideoFileBytes(fileName), LoadPurpose);
        media.Connect();
    }
    media.Pause();
    media.SetTimeFormat(IETF_MEDIATIME);
    const int64_t duration = media.GetDuration();
    if (duration == 0) {
        lastError_ = media.LastError();
        if (lastError_.empty()) lastError_ = "The media file \"" + fileName + "\" holds no video frames";
        mediaFrameCount_ = 0;
        return 0;
    }
    media.SetTimeFormat(IETF_FRAME);
    const int64_t frames = media.GetDuration();
    const int64_t frameTime = media.GetAverageTimePerFrame();
    int64_t count;
    if (frames != duration) {
        count = frames;
        mediaMultiplier_ = 1;
    } else if (frameTime != 0) {
        // Positions go in media time, a frame's time apart.
        count = duration / frameTime;
        mediaMultiplier_ = static_cast<int32_t>(std::min<int64_t>(frameTime, INT32_MAX));
        media.SetTimeFormat(IETF_MEDIATIME);
    } else {
        count = frames;
        mediaMultiplier_ = 1;
    }
    count = std::min<int64_t>(count, INT32_MAX);
    if (count <= 0) {
        lastError_ = "The media file \"" + fileName + "\" holds no video frames";
        mediaFrameCount_ = 0;
        return 0;
    }
    mediaFrameCount_ = count;
    mediaFrameDuration_ = static_cast<double>(duration) / 10000000.0 / static_cast<double>(count) * 1000.0;
    AbortFlag = false;
    ImageParams.MediaFileFrameCount = static_cast<int32_t>(count);
    ImageParams.FileType = 0;
    ImageParams.FileName = Utf8ToWide(fileName);
    int32_t width = 0, height = 0;
    std::string format;
    media.GetCurrentVideoFormat(width, height, format);
    ImageParams.Width = width;
    ImageParams.Height = height;
    return static_cast<int32_t>(count);
}

void TVidurErIO::LoadFromVideoFile(int32_t frame) {
    if (!mediaFile_ || !bitmap_) return;
    AbortFlag = false;
    lastError_.clear();
    ImageParams.SetImageIndex(frame);
    // The frame and the picture made of it are one load of the file's bytes;
    // the media source keeps no copy of a frame taken.
    bool moved = false;
    try {
        const TWorkBudgetScope budget(mediaFileName_, VideoFileBytes(mediaFileName_), LoadPurpose);
        moved = frame >= 0 && frame < mediaFrameCount_ &&
                mediaFile_->SetPosition(static_cast<int64_t>(frame) * mediaMultiplier_);
        if (moved) mediaFile_->TakeSample(*bitmap_);
    } catch (const std::exception& error) {
        AbortFlag = true;
        lastError_ = error.what();
        return;
    }
    if (!moved) {
        AbortFlag = true;
        lastError_ = "The media file has no frame " + std::to_string(frame) + " that can be decoded";
        return;
    }
    ImageParams.MediaFileRate = static_cast<int32_t>(std::lround(mediaFrameDuration_));
    Update();
}

void TVidurErIO::CloseVideoFile() {
    if (!mediaFile_) return;
    mediaFile_->Disconnect();
    mediaFile_.reset();
    mediaFileName_.clear();
    mediaFrameCount_ = 0;
}

// ---------------------------------------------------------------- image counts

namespace {

int32_t CountInStream(const std::string& fileName, int32_t (*count)(TStream&)) {
    try {
        TFileStream stream(fileName, TFileMode::OpenRead);
        return count(stream);
    } catch (const std::exception&) {
        return 0;
    }
}

// The entries of an icon directory that the file holds, as the reader
// counts them: a header may announce 65535 in six bytes.
int32_t IconCount(TStream& stream) {
    uint8_t header[6] = {};
    const int64_t start = stream.GetPosition();
    if (stream.Read(header, 6) != 6 || header[0] != 0 || header[1] != 0 || header[2] != 1 || header[3] != 0) return 0;
    stream.SetPosition(start);
    return IEGetICOImageCountStream(stream);
}

}  // namespace

int32_t IEGetFileImageCount(const std::string& fileName) {
    IEInitIOUnit();
    const std::string extension = AnsiLowerCase(std::filesystem::path(fileName).extension().string());
    const TIEFileFormatInfo* info = IEFileFormatFindByExt(extension);
    if (info && info->FileType != 0 && info->FileType != 15) {
        switch (info->FileType) {
            case 1: return CountInStream(fileName, IEGetTIFFPageCount);
            case 2: return IEGIFFrameCount(fileName, -1, false);
            case 6: return CountInStream(fileName, IconCount);
            case 19: return CountInStream(fileName, IEGetDCXPageCount);
            case 28: return IEGetDICOMImageCount(fileName);
            default: return 1;
        }
    }
    TVidurErIO io;
    const int32_t count = io.OpenVideoFile(fileName);
    io.CloseVideoFile();
    return count;
}
