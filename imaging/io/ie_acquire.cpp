// The input/output component's side of acquisition: running one with its
// settings, taking the delivered pages, and the device manager.
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_vidurer_io.h"

namespace {
// The function-local static is built on first use, so a runner can be registered even while other
// files' statics are still being initialized.
TIEAcquireDialogRunner& DialogRunner() {
    static TIEAcquireDialogRunner runner;
    return runner;
}
}  // namespace

void IESetAcquireDialogRunner(TIEAcquireDialogRunner runner) { DialogRunner() = std::move(runner); }
const TIEAcquireDialogRunner& IEAcquireDialogRunner() { return DialogRunner(); }

// True means the acquisition may go on, also when no dialog is wanted or no runner is set. On
// false the reason is in both error and settings.
bool IERunAcquireDialog(TIETWainParams& settings, std::string& error) {
    error.clear();
    if (!settings.VisibleDialog || !DialogRunner()) return true;
    try {
        if (DialogRunner()(settings)) return true;
        error = EAcquireCancelled().what();
    } catch (const std::exception& e) {
        error = e.what();
    }
    settings.SetError(error, 0);
    return false;
}

int32_t TVidurErIO::Acquire() {
    const bool onWorker = InsideAsyncThreads();
    // Only the calling thread resets these: a worker doing so would wipe out an abort requested
    // after the call was queued.
    if (!onWorker) {
        AbortFlag = false;
        cancelled_ = false;
        lastError_.clear();
    }
    if (!MakeConsistentBitmap({})) {
        Fail("There is no image to acquire into", true);
        return -1;
    }
    // The dialog belongs to the caller's thread, before any worker.
    if (std::string error; !onWorker && !IERunAcquireDialog(TWainParams, error)) {
        Fail(error, true);
        return -1;
    }
    // A queued call returns 0 at once, not a page count.
    if (RunQueued(&TVidurErIO::Acquire)) return 0;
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
    // Read after DoProgress, so a handler that sets AbortFlag stops the transfer at this very
    // step.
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
    if (params) IEDescribeAcquiredPage(ImageParams, *params);
    // Redirected only after the page's own values were read through the same pointer.
    params = &ImageParams;
    Bitmap()->Assign(bitmap);
    // Needs the new bitmap and its DPI in place, and may change both before the view is told: 1728
    // x 1100 pixels at 204 x 98 DPI become 1728 x 2289 at 204 x 204.
    if (AutoAdjustDPI) AdjustDPI();
    if (view_) view_->SetDPI(ImageParams.DpiX, ImageParams.DpiY);
    Update();
}

// Created on the first call and owned here; callers must not delete it.
TIEWia* TVidurErIO::GetWIA() {
    if (!wia_) {
        wia_ = std::make_unique<TIEWia>(this);
        wia_->TransferProgress = [this](int32_t percent) { return WiaProgress(percent); };
    }
    return wia_.get();
}
