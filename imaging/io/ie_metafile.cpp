// Metafile import: the picture is played into a 24-bit raster filled with
// the background, and once more into one filled with a sentinel colour to
// find the pixels it leaves unpainted.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <memory>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/metafile_raster.h"
#include "platform/row_loops.h"
#include "platform/codepage.h"
#include "platform/wmf.h"
#include "platform/work_budget.h"

namespace {

// The resolution an imported metafile reports.
constexpr int32_t IEDefaultDPI = 300;
// Blue 1, green 2, red 3: a colour pictures rarely paint.
constexpr uint32_t kSentinel = 0x00010203;

// The raster holds the part of the picture (its Bitmap) as long as it
// lives.
std::unique_ptr<TMetafileRaster> Rasterize(const TMetafile& metafile, int32_t width, int32_t height, const TRect& part,
                                           uint32_t background, std::vector<std::string>* leftOut = nullptr) {
    auto raster = std::make_unique<TMetafileRaster>(metafile.Emf(), width, height, background, part);
    for (const TEmfRecord& record : metafile.Emf().Records()) raster->Play(record);
    if (leftOut) {
        *leftOut = metafile.LeftOut();
        for (std::string& what : raster->LeftOut()) leftOut->push_back(std::move(what));
    }
    return raster;
}

}  // namespace

// A failed import says why, a refusal naming the file.
void TVidurErIO::Refused(const std::exception& error) {
    AbortFlag = true;
    lastError_ = dynamic_cast<const std::bad_alloc*>(&error) ? "Not enough memory" : error.what();
    DoFinishWork();
}

void TVidurErIO::ImportMetafile(TMetafile& metafile, int32_t width, int32_t height, bool withAlpha) {
    AbortFlag = false;
    if (width == 0 || height == 0 || !MakeConsistentBitmap({})) return;
    const int64_t ownWidth = metafile.Width(), ownHeight = metafile.Height();
    int64_t w = ownWidth, h = ownHeight;
    if (width >= 0 && height >= 0) {
        w = width;
        h = height;
    } else if (width < 0 && height >= 0) {
        w = ownHeight > 0 ? int64_t{height} * ownWidth / ownHeight : 0;
        h = height;
    } else if (height < 0 && width >= 0) {
        h = ownWidth > 0 ? ownHeight * width / ownWidth : 0;
        w = width;
    }
    if (w <= 0 || h <= 0) {
        AbortFlag = true;
        lastError_ = "The metafile's picture is empty";
        return;
    }
    const int64_t cap = std::max(IEMetafileMaxSize, 1);
    const bool capped = w > cap || h > cap;
    if (capped) {
        if (w < h) {
            w = std::max<int64_t>(w * cap / h, 1);
            h = cap;
        } else {
            h = std::max<int64_t>(h * cap / w, 1);
            w = cap;
        }
    }
    // A frame that no record draws into is no picture, however large it
    // says it is; of one they draw into, only the part they reach is drawn:
    // the rest is the background, unpainted.
    TDrawnMeasure measure = MeasureDrawing(metafile.Emf(), static_cast<double>(w), static_cast<double>(h));
    // A large picture left at its own size by the caller (over the cap, or
    // over kLargeSide pixels) is drawn no larger than its records need,
    // whatever its frame says: the finest detail they draw stays
    // kDetailPixels wide, a bitmap's pixel a pixel, on a picture of at least
    // kLeastSide pixels. A shape, a blit, a pixel, text or a region over a
    // frame of 32767 inches, or of 2 metres, is no reason for 8000 x 8000
    // pixels; a picture of ordinary size keeps it. Nor is a drawing of few
    // details, however fine one of them is (a speck of a rectangle, a word):
    // it is drawn no larger than its details need side by side, each
    // kDetailPixels wide with kDetailRoom times that around it, while a
    // bitmap still keeps its pixels. A drawing of many details keeps its
    // finest one.
    constexpr double kDetailPixels = 8, kLeastSide = 1024, kDetailRoom = 4;
    constexpr int64_t kLargeSide = 4096;
    if (width < 0 && height < 0 && (capped || std::max(w, h) > kLargeSide) && measure.Finest > 0 && measure.Pixel > 0) {
        const double longSide = static_cast<double>(std::max(w, h));
        const double sideBySide = std::max(kLeastSide, kDetailRoom * kDetailPixels * measure.Details);
        const double scale = std::min(1.0, std::max({std::min(kDetailPixels / measure.Finest, sideBySide / longSide),
                                                     1 / measure.Pixel, kLeastSide / longSide}));
        if (scale < 1) {
            w = std::max<int64_t>(std::llround(static_cast<double>(w) * scale), 1);
            h = std::max<int64_t>(std::llround(static_cast<double>(h) * scale), 1);
            measure = MeasureDrawing(metafile.Emf(), static_cast<double>(w), static_cast<double>(h));
        }
    }
    const int32_t width32 = static_cast<int32_t>(w), height32 = static_cast<int32_t>(h);
    const TRect part = measure.Part;
    if (part.Right <= part.Left || part.Bottom <= part.Top) {
        AbortFlag = true;
        lastError_ = "The metafile's picture is empty: no record draws into its frame";
        return;
    }
    metafile.SetWidth(width32);
    metafile.SetHeight(height32);
    // The records are drawn under one budget: the metafile's bytes back
    // them, and the picture of the size it is drawn at (twice with alpha,
    // and copied) is the caller's to pay for.
    constexpr int64_t kPictureWork = 16;
    const int64_t picture = w * h * kPictureWork / TWorkBudget::kPerByte;
    const TWorkBudgetScope work(metafile.Emf().Name(), metafile.Emf().GivenBytes() + picture, LoadPurpose);
    // Drawing may still fail (memory): the component stays as it was then.
    THeldState held;
    HoldState(held);
    try {
        DrawMetafile(metafile, width32, height32, part, withAlpha);
    } catch (const EWorkBudget&) {
        PutBackState(held);
        // The refusal names the file's own bytes, not the picture's share
        // that its budget was given beside them.
        if (!work.Shared())
            throw EWorkBudget(TWorkBudget(metafile.Emf().Name(), metafile.Emf().GivenBytes(), LoadPurpose).RefusalText());
        throw;
    } catch (...) {
        PutBackState(held);
        throw;
    }
}

namespace {

// The alpha of a row drawn over the sentinel colour: nothing where the
// sentinel still shows. Returns whether every pixel of it was painted.
TW_ROW_LOOP bool MarkPainted(const uint8_t* bgr, uint8_t* alpha, int32_t count) {
    bool painted = true;
    for (int32_t x = 0; x < count; ++x) {
        const bool unpainted = (bgr[3 * x] == 1) & (bgr[3 * x + 1] == 2) & (bgr[3 * x + 2] == 3);
        alpha[x] = unpainted ? 0 : 255;
        painted &= !unpainted;
    }
    return painted;
}

}  // namespace

void TVidurErIO::DrawMetafile(TMetafile& metafile, int32_t width32, int32_t height32, const TRect& part, bool withAlpha) {
    const bool whole = part == TRect{0, 0, width32, height32};
    ImageParams.ResetInfo();
    std::vector<std::string> leftOut;
    const uint32_t background = static_cast<uint32_t>(Background()) & 0xFFFFFF;
    {
        const std::unique_ptr<TMetafileRaster> raster = Rasterize(metafile, width32, height32, part, background, &leftOut);
        const TBitmap& drawn = raster->Bitmap();
        if (whole) {
            bitmap_->CopyFromTBitmap(drawn);
        } else {
            bitmap_->Allocate(width32, height32, ie24RGB);
            bitmap_->Fill(static_cast<double>(background));
            const size_t bytes = static_cast<size_t>(std::min(drawn.Width(), width32 - part.Left)) * 3;
            for (int32_t y = 0; y < drawn.Height() && part.Top + y < height32; ++y)
                std::memcpy(bitmap_->GetScanline(part.Top + y) + static_cast<size_t>(part.Left) * 3, drawn.ScanLine(y), bytes);
        }
    }
    if (bitmap_->GetPixelFormat() != ie24RGB) bitmap_->ConvertToPixelFormat(ie24RGB);
    bitmap_->RemoveAlphaChannel(false, clWhite);
    ImageParams.FileName.clear();
    ImageParams.FileType = metafile.Enhanced() ? 10 : 9;
    ImageParams.BitsPerSample = 8;
    ImageParams.SamplesPerPixel = 3;
    ImageParams.Width = bitmap_->GetWidth();
    ImageParams.Height = bitmap_->GetHeight();
    ImageParams.SetDpiX(IEDefaultDPI);
    ImageParams.SetDpiY(IEDefaultDPI);
    ImageParams.ColorMap.clear();
    ImageParams.MetafileLeftOut = std::move(leftOut);
    PushDPIToView();

    if (withAlpha) {
        const std::unique_ptr<TMetafileRaster> raster = Rasterize(metafile, width32, height32, part, kSentinel);
        const TBitmap& marked = raster->Bitmap();
        TIEBitmap* alpha = bitmap_->GetAlphaChannel();
        // Outside the part nothing is painted.
        if (!whole) alpha->Fill(0);
        const int32_t rows = std::min(alpha->GetHeight() - part.Top, marked.Height());
        const int32_t cols = std::min(alpha->GetWidth() - part.Left, marked.Width());
        bool opaque = whole;
        for (int32_t y = 0; y < rows; ++y) {
            const bool painted = MarkPainted(marked.ScanLine(y), alpha->GetScanline(part.Top + y) + part.Left, cols);
            opaque = opaque && painted;
        }
        bitmap_->SetFullOpacity(opaque);
    }
    Update();
}

void TVidurErIO::ImportMetafileFromFile(const std::string& fileName, int32_t width, int32_t height, bool withAlpha) {
    if (RunQueued(&TVidurErIO::ImportMetafileFromFile, fileName, width, height, withAlpha)) return;
    if (!bitmap_) return;
    lastError_.clear();
    try {
        TMetafile metafile;
        metafile.LoadFromFile(fileName);
        ImportMetafile(metafile, width, height, withAlpha);
        ImageParams.FileName = Utf8ToWide(fileName);
    } catch (const std::exception& error) {
        Refused(error);
        throw;
    }
    DoFinishWork();
}

void TVidurErIO::ImportMetafileFromStream(TStream& stream, int32_t width, int32_t height, bool withAlpha) {
    if (!bitmap_) return;
    lastError_.clear();
    try {
        TMetafile metafile;
        metafile.LoadFromStream(stream);
        ImportMetafile(metafile, width, height, withAlpha);
    } catch (const std::exception& error) {
        Refused(error);
        throw;
    }
    DoFinishWork();
}
