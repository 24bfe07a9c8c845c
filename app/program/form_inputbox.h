// The name input box: one line of text (the name of a new font style) with
// OK and Cancel. OK is enabled only while the text, without its leading and
// trailing blanks, is not empty. The caller clears the edit and disables OK
// before showing the box, and reads the edit after OK.
#pragma once

#include <memory>

#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TLanguageHook;

class TFormInputbox : public TUcForm {
public:
    explicit TFormInputbox(TComponent* owner);
    ~TFormInputbox() override;

    TUcLabel* LblInputFontName = nullptr;
    TUcEdit* EditInput = nullptr;
    TUcButton* BtnOk = nullptr;
    TUcButton* BtnCancel = nullptr;

    void FormCreate();
    void LoadLanguage();
    void EditInputChange();
    // The text of the edit without its leading and trailing blanks.
    WideString InputText();

private:
    std::unique_ptr<TLanguageHook> FLanguageHook;
};
