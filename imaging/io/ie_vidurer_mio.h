// TVidurErMIO, the multi-image input/output component: one parameter set
// per entry of an attached multi-image view, in the entries' order (kept in
// step through the view's change listener), the receiver of acquired
// pictures, which it appends as new entries, and the loading of every frame
// of a file into the view and the saving of the view's pictures as one
// multi-page file.
//
// Results travel as in TVidurErIO: AbortFlag and LastError, and one finish
// notification per load or save (progress 100, then OnFinishWork).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_messages.h"
#include "imaging/core/ie_mview.h"
#include "imaging/core/ie_types.h"
#include "imaging/io/ie_io_params.h"
#include "imaging/io/ie_twain_params.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/ui/component.h"

enum TIEDialogsMeasureUnit : uint8_t { ieduInches, ieduCm, ieduSelectableDefInches, ieduSelectableDefCm };

class TVidurErMIO : public TComponent, public TIEMViewIO {
public:
    explicit TVidurErMIO(TComponent* owner = nullptr);
    ~TVidurErMIO() override;

    // ------------------------------------------------ the view
    TVidurErMView* AttachedMView() const { return view_; }
    // Moves the listener to the new view (nullptr: none) and appends
    // parameter sets until there is one per entry.
    void SetAttachedMView(TVidurErMView* view);

    // ------------------------------------------------ parameter sets
    int32_t ImageParamsCount() const { return static_cast<int32_t>(params_.size()); }
    // nullptr out of range.
    TIOParamsVals* ImageParams(int32_t index);
    // A new set at index (appended past the end) with the saving settings
    // of the set at index, or of the last one when index is the count.
    void InsertParams(int32_t index);
    void DeleteParams(int32_t index);
    // Nothing for an index out of range, a negative or unchanged new index;
    // a new index past the end moves the set to the end.
    void MoveParams(int32_t index, int32_t newIndex);
    void SwapParams(int32_t a, int32_t b);

    // ------------------------------------------------ acquisition
    using TIEAcquireBitmapEvent = std::function<void(TVidurErMIO& sender, TIEBitmap& bitmap, bool& handled)>;
    using TIEAfterAcquireBitmapEvent = std::function<void(TVidurErMIO& sender, int32_t index)>;
    TIEAcquireBitmapEvent OnAcquireBitmap;
    TIEAfterAcquireBitmapEvent OnAfterAcquireBitmap;
    // Scanner and camera settings; a multi-image acquisition takes every
    // page of a document feeder unless told otherwise.
    TIETWainParams TWainParams{this, true};
    // Acquires from TWainParams' selected source into the view: each page
    // goes through ReceiveAcquiredBitmap and becomes an entry. Progress goes
    // to OnProgress, where setting AbortFlag cancels the page under way (the
    // pages already delivered stay). With VisibleDialog the registered
    // settings dialog shows first. A failure or a cancel sets AbortFlag
    // and LastError; one finish notification either way. Returns the pages
    // delivered (-1 on failure).
    int32_t Acquire();
    // A picture arrived: inserted as a new entry at the acquisition
    // position (which then advances); params comes in describing the
    // picture (or nullptr) and goes out as that entry's set, which takes
    // the description (nullptr when the picture was handled or no view is
    // attached).
    virtual void ReceiveAcquiredBitmap(TIEBitmap& bitmap, TIOParamsVals*& params);
    // Clears the acquisition field kept for the acquisition sources.
    virtual void ResetAcquireState() { acquireState_ = 0; }
    int32_t AcquireState() const { return acquireState_; }
    int32_t AcquirePosition() const { return acquirePosition_; }
    void SetAcquirePosition(int32_t position) { acquirePosition_ = position; }

    // ------------------------------------------------ many images at once
    // Every frame (page, video frame) of the file as an entry of the view,
    // replacing its entries; each loaded now, its parameters in its set.
    // A file with no frame or a frame that fails sets AbortFlag; failed
    // frames keep their placeholder.
    void LoadFromFile(const std::string& fileName);
    // The view's pictures, in order, as the pages of one file by extension:
    // TIFF or DCX, each page written with the saving settings of its set; or
    // the frames of an animated GIF (looping forever), each placed and timed
    // by its set, the entry's delay standing for the set's when it has one.
    // Another extension, an empty view or a write error sets AbortFlag.
    void SaveToFile(const std::string& fileName);
    bool AbortFlag = false;
    const std::string& LastError() const { return lastError_; }

    // ------------------------------------------------ settings and events
    TIEProgressEvent OnProgress;
    TNotifyEvent OnFinishWork;
    void SetOnProgress(TIEProgressEvent event) override { OnProgress = std::move(event); }
    void SetOnFinishWork(TNotifyEvent event) override { OnFinishWork = std::move(event); }
    TMsgLanguage MsgLanguage = msSystem;
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    bool SimplifiedParamsDialogs = true;
    TIEDialogsMeasureUnit DialogsMeasureUnit = ieduInches;
    TIOPrintPreviewParams PrintPreviewParams;
    // Progress 100, then OnFinishWork.
    virtual void DoFinishWork();

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void ViewChanged(bool destroying);
    void Detach();
    void Progress(int32_t percent);
    // Clears the last result; without a view, fails and returns false.
    bool BeginWork();
    // Sets AbortFlag and LastError, then the finish notification.
    void Fail(const std::string& message);

    TVidurErMView* view_ = nullptr;
    int32_t listener_ = -1;
    std::vector<std::unique_ptr<TIOParamsVals>> params_;
    int32_t acquirePosition_ = 0;
    int32_t acquireState_ = 0;
    std::string lastError_;
};

// Registers the loader and the component with the multi-image view, and
// the frame counter; the input/output unit's start-up calls it.
void IERegisterMViewMakers();
