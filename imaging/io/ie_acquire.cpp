// The input/output component's side of acquisition: running one with its
// settings, taking the delivered pages, and the device manager.
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_vidurer_io.h"

int32_t TVidurErIO::Acquire() {
    AbortFlag = false;
    cancelled_ = false;
    lastError_.clear();
    if (!MakeConsistentBitmap({})) {
        Fail("There is no image to acquire into", true);
        return -1;
    }
    ResetAcquisition();
    const int32_t pages = IEAcquire(
        TWainParams, [this](int32_t percent) { return WiaProgress(percent); },
        [this](TIEBitmap& bitmap, TIOParamsVals*& params) {
            ReceiveAcquiredBitmap(bitmap, params);
            ++acquiredPages_;
        });
    if (pages < 0) {
        Fail(TWainParams.LastErrorStr, true);
        return -1;
    }
    DoFinishWork();
    return pages;
}

bool TVidurErIO::WiaProgress(int32_t percent) {
    // WaitThreads(true) on another thread asks the transfer to stop too.
    if (abortRequest_.load(std::memory_order_relaxed)) AbortFlag = true;
    DoProgress(this, percent);
    return !AbortFlag;
}

void TVidurErIO::DoAcquireBitmap(TIEBitmap& bitmap, bool& handled) {
    if (OnAcquireBitmap) OnAcquireBitmap(*this, bitmap, handled);
}

void TVidurErIO::ReceiveAcquiredBitmap(TIEBitmap& bitmap, TIOParamsVals*& params) {
    if (!MakeConsistentBitmap({})) return;
    bool handled = false;
    DoAcquireBitmap(bitmap, handled);
    if (handled) return;
    // The page's description becomes the image's: a read of a new picture.
    if (params && params != &ImageParams) {
        ImageParams.ResetInfo();
        ImageParams.FileName.clear();
        ImageParams.FileType = 0;
        ImageParams.Width = params->Width;
        ImageParams.Height = params->Height;
        ImageParams.BitsPerSample = params->BitsPerSample;
        ImageParams.SamplesPerPixel = params->SamplesPerPixel;
        ImageParams.DpiX = params->DpiX;
        ImageParams.DpiY = params->DpiY;
    }
    params = &ImageParams;
    Bitmap()->Assign(bitmap);
    if (AutoAdjustDPI) AdjustDPI();
    if (view_) view_->SetDPI(ImageParams.DpiX, ImageParams.DpiY);
    Update();
}

TIEWia* TVidurErIO::GetWIA() {
    if (!wia_) {
        wia_ = std::make_unique<TIEWia>(this);
        wia_->TransferProgress = [this](int32_t percent) { return WiaProgress(percent); };
    }
    return wia_.get();
}
