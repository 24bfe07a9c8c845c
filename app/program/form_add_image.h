// The add-picture dialog: the picture file of a new picture stage, shown in
// a preview, and the stage's timing (dynamic with its enter time and
// duration, or static). Also the two steps that the main window's picture
// editor shares with it: choosing a picture file and showing one in a
// preview.
#pragma once

#include <memory>
#include <string>

#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TVidurErView;
class TBMSpinEdit;
class TFramePanel;
class TLanguageHook;

// The open-picture dialog started in the folder of currentFile, in the
// interface's language; the chosen file, or empty when the user cancelled.
WideString OpenPictureFile(const WideString& currentFile);
// Gives the image library's user row of texts the interface's language for
// what its open dialog shows ("Fit", "Preview", "Common Graphic Files").
void TranslatePictureDialog();

// The label shows the path and the view loads the file through its
// input/output component. A file the image library cannot load leaves the
// view blank and gives false with the reason in why, in the interface's
// language (what the file holds: nothing that opens, nothing, no picture of
// a kind the program reads, or a picture of a format that is damaged).
bool ShowPictureFile(TUcLabel* label, TVidurErView& view, const WideString& path, std::string* why = nullptr);

// A movie file (it starts with an SWF signature): the image library shows
// no picture of it, but a picture stage takes it.
bool IsMovieFile(const WideString& path);

// The text of the box that refuses a file that holds no picture.
WideString UnreadablePictureText(const WideString& path, const std::string& why);

class TFormAddImage : public TUcForm {
public:
    explicit TFormAddImage(TComponent* owner);
    ~TFormAddImage() override;

    TUcLabel *LblFile = nullptr, *LblSelectedFile = nullptr;
    TVidurErView* VidurErPreview = nullptr;
    TUcButton* BtnSelect = nullptr;
    TFramePanel* GbxImageTiming = nullptr;
    TUcRadioButton *RdoDynamicImage = nullptr, *RdoStaticImage = nullptr;
    TUcLabel *LblImageStageEnter = nullptr, *LblImageStageDuration = nullptr;
    TBMSpinEdit *SpinEditImageStageEnter = nullptr, *SpinEditImageStageDuration = nullptr;
    TFramePanel* GbxHelp = nullptr;
    TUcLabel *LblDescription1 = nullptr, *LblDescription2 = nullptr, *LblHelp = nullptr;
    TUcButton *BtnOk = nullptr, *BtnCancel = nullptr;

    // The chosen picture file (empty: none yet).
    WideString FileName;

    void UcFormCreate();
    void LoadLanguage();
    // The file name into the label and the preview; false when the image
    // library could not load it (the preview is blank then).
    bool ShowSelectedFile(std::string* why = nullptr);
    void BtnSelectClick();
    // Takes a chosen file: a picture or a movie becomes the dialog's file
    // and enables OK; any other file is refused with a message box, and the
    // file chosen before stays. False when refused.
    bool ChooseFile(const WideString& path);
    void RdoStaticImageClick();
    // Ready for a new stage: no file, OK disabled, dynamic, enter time 0,
    // duration 1, centred on the owner.
    void Prepare();

private:
    // The first note's second line.
    TUcLabel* noteMore_ = nullptr;
    std::unique_ptr<TLanguageHook> language_;
};
