// The picture chooser: the file of an effect's picture parameter, shown by
// name and in a preview that shrinks large pictures to fit; "Select" picks
// another file with the image library's open-picture dialog (starting in
// the current file's folder), "Remove" clears it. A file the image library
// cannot read shows an empty preview.
#pragma once

#include <memory>

#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TVidurErView;

class TFormSelectImage : public TUcForm {
public:
    explicit TFormSelectImage(TComponent* owner = nullptr);
    ~TFormSelectImage() override;

    TUcLabel *LblFile = nullptr, *LblSelectedFile = nullptr;
    TVidurErView* VidurErPreview = nullptr;
    TUcButton *BtnSelect = nullptr, *BtnRemove = nullptr, *BtnOk = nullptr, *BtnCancel = nullptr;

    // The chosen file ("" for none). The caller sets it, calls
    // ShowSelectedFile, shows the dialog and reads it after OK.
    WideString FileName;

    void UcFormCreate();
    // The label and the preview show FileName.
    void ShowSelectedFile();
    void BtnSelectClick();
    void BtnRemoveClick();
    void LoadLanguage();
    // The preview shows a picture (it is not blank).
    bool PreviewShowsPicture();

    // The whole use: shows fileName, runs the dialog modally and on OK
    // stores the choice back in fileName (true). Cancel leaves it alone.
    bool Execute(WideString& fileName);

private:
    std::unique_ptr<TLanguageHook> language_;
};
