// The text input: the lines of a new text stage, and whether the stage
// comes and goes (dynamic) or stays (static) with its enter time and
// duration. The caller prepares the controls, shows the dialog modally and
// reads them back.
#pragma once

#include <memory>

#include "controls/ui/bmspinedit.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TFramePanel;
class TLanguageHook;

class TFormInputText : public TUcForm {
public:
    explicit TFormInputText(TComponent* owner);
    ~TFormInputText() override;

    TUcMemo* MemoText = nullptr;
    TFramePanel* GbxTiming = nullptr;
    TUcRadioButton *RdoDynamicText = nullptr, *RdoStaticText = nullptr;
    TUcLabel *LblStageEnter = nullptr, *LblStageDuration = nullptr;
    TBMSpinEdit *SpinEditStageEnter = nullptr, *SpinEditStageDuration = nullptr;
    TFramePanel* GbxHelp = nullptr;
    TUcLabel *LblNote1 = nullptr, *LblNote2 = nullptr, *LblHelp = nullptr;
    TUcButton *BtnOk = nullptr, *BtnCancel = nullptr;

    // Sets every text again in the current language.
    void LoadLanguage();
    // OK is enabled exactly when the memo holds any text (a line break
    // counts).
    void MemoTextChange();
    // The timing spin edits apply to a dynamic stage only.
    void RdoStaticTextClick();
    void LblHelpClick();

private:
    std::unique_ptr<TLanguageHook> FLanguageHook;
};
