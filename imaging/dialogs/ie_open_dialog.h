// The picture-opening dialog: the platform's open-file dialog with a
// preview panel on its right that shows the picture under the cursor (or
// every frame of a multi-frame file as thumbnails), its size, colours,
// resolution, file and memory size and format.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/ie_resample.h"
#include "imaging/dialogs/ie_common_dialog.h"
#include "platform/ui/forms.h"

class TIOParamsVals;
class TVidurErVect;
class TVidurErMView;
class TVidurErView;
class TIEView;
class TUcLabel;
class TUcCheckBox;
class TUcComboBox;
class TUcSpeedButton;
class TIEDialogPanel;
class TIEDialogProgress;

enum TIEDBorderStyle : uint8_t { iepsDefault, iepsCropped, iepsCropShadow, iepsSoftShadow };

using TIEFileDlgPreviewEvent =
    std::function<void(TComponent* sender, TIEView* viewer, const std::string& fileName, bool paramsOnly)>;

// Makes sure the dialog is what TVidurErIO::ExecuteOpenDialog runs.
void IERegisterOpenDialog();

class TOpenVidurErDialog : public TIECommonDialog {
public:
    explicit TOpenVidurErDialog(TComponent* owner = nullptr);
    ~TOpenVidurErDialog() override;

    // ---------------------------------------------------- standard properties
    std::string DefaultExt;
    // The chosen file (UTF-8); read while the dialog is live it is the
    // file under the cursor.
    std::string FileName() const;
    void SetFileName(const std::string& name) { fileName_ = name; }
    std::string Filter;
    // 1-based row of Filter; 0 derives the row from FileName. Read while
    // live it is the row shown.
    int32_t FilterIndex() const;
    void SetFilterIndex(int32_t index) { filterIndex_ = index; }
    const std::string& InitialDir() const { return initialDir_; }
    // Drops one trailing path delimiter unless a ':' stands before it.
    void SetInitialDir(const std::string& dir);
    TOpenOptions Options = OFO(ofHideReadOnly);
    std::string Title;
    std::vector<std::string> Files;
    TCloseQueryEvent OnCanClose;
    TNotifyEvent OnFolderChange, OnSelectionChange, OnTypeChange;

    // The 1-based filter row of a file name: the row whose patterns first
    // hold its extension (1 when none does).
    int32_t FilterIndexOfName(const std::string& fileName) const;
    // The extension given to the platform dialog: DefaultExt; else, in the
    // old style, FileName's; else the current row's first pattern from its
    // dot (".tif").
    std::string PlatformDefaultExt() const;
    // The folder of the current file plus the typed text.
    std::string GetTypedFileName() const;

    // ---------------------------------------------------- picture dialog
    bool AutoSetFilter = true;
    bool AlwaysAnimate() const { return alwaysAnimate_; }
    // True also turns ShowAllFrames on.
    void SetAlwaysAnimate(bool value);
    TIEDBorderStyle PreviewBorderStyle() const { return previewBorderStyle_; }
    void SetPreviewBorderStyle(TIEDBorderStyle style);
    bool AutoAdjustDPI = false;
    bool FilteredAdjustDPI = false;
    TResampleFilter ZoomFilter() const;
    void SetZoomFilter(TResampleFilter filter);
    bool ShowAllFrames = true;
    TNotifyEvent OnCreateCustomControls, OnDestroyCustomControls;
    TIEFileDlgPreviewEvent OnPreviewFile;
    std::string ExtraFilter;
    int32_t ChosenFrameIndex = 0;

    bool Execute() override;
    void ApplyLanguage();
    // Rebuilds Filter from the format registry and ExtraFilter.
    void BuildFilter();
    virtual void ZoomChange();

    // ---------------------------------------------------- the panel
    // The window the preview panel lives in (placed into the platform
    // dialog while Execute runs).
    TCustomForm& DialogWindow() { return *window_; }
    TVidurErVect& Viewer() { return *view_; }
    TVidurErMView& MultiView() { return *mview_; }
    TUcLabel& InfoLabel1() { return *infoLabel1_; }
    TUcLabel& InfoLabel2() { return *infoLabel2_; }
    TUcLabel& PicLabel1() { return *picLabel1_; }
    TUcLabel& PicLabel2() { return *picLabel2_; }
    TUcLabel& PicLabel3() { return *picLabel3_; }
    TUcCheckBox& PreviewCheck() { return *previewCheck_; }
    TUcComboBox& ZoomCombo() { return *zoomCombo_; }
    TUcSpeedButton& PreviewButton() { return *previewButton_; }
    TUcSpeedButton& PlayButton() { return *playButton_; }
    // Frames of the file shown, its size in bytes.
    int32_t FrameCount() const { return frameCount_; }
    int64_t PreviewFileSize() const { return fileSize_; }
    // Fills the labels from the parameters (nullptr empties them).
    void ShowFileInfo(const TIOParamsVals* params);

protected:
    void NotifyShow() override;
    void NotifyClose() override;
    virtual bool AskCanClose();
    virtual void SelectionChanged();
    virtual void FolderChanged();
    virtual void TypeChanged();
    // The rectangle of the standard controls inside the dialog.
    virtual TRect StandardControlsRect();

private:
    void PreviewCheckClick();
    void PlayClick();
    void ThumbSelected(int32_t index);
    void AllDisplayed();
    void ShowPreviewForm();
    void ClearPreview();
    void SetProgress(bool shown, TIEView* on);
    int32_t CountFrames(const std::string& name, int32_t fileType);
    void ShowFrameInfo(int32_t index);

    std::string fileName_;
    int32_t filterIndex_ = 1;
    std::string initialDir_;
    bool alwaysAnimate_ = false;
    TIEDBorderStyle previewBorderStyle_ = iepsDefault;
    int32_t frameCount_ = 0;
    int64_t fileSize_ = 0;
    bool previewing_ = false;
    std::string previewName_;

    TCustomForm* window_ = nullptr;
    TIEDialogPanel* infoPanel_ = nullptr;
    TIEDialogPanel* picturePanel_ = nullptr;
    TUcLabel *infoLabel1_ = nullptr, *infoLabel2_ = nullptr;
    TUcLabel *picLabel1_ = nullptr, *picLabel2_ = nullptr, *picLabel3_ = nullptr;
    TUcCheckBox* previewCheck_ = nullptr;
    TUcComboBox* zoomCombo_ = nullptr;
    TUcSpeedButton *previewButton_ = nullptr, *playButton_ = nullptr;
    TVidurErVect* view_ = nullptr;
    TVidurErMView* mview_ = nullptr;
    TIEDialogProgress* progress_ = nullptr;
};
