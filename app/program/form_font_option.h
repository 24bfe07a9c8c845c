// The font-style dialog: edits one font style of the main window in place
// (the record itself, not a copy; the caller keeps a copy to restore on
// Cancel). Every change is written into the record at once and, while
// "Preview" is ticked, shown in the main window through
// OnRefreshMainPreview.
#pragma once

#include <functional>
#include <memory>

#include "app/project.h"
#include "controls/ui/colorbuttons.h"
#include "controls/ui/ucbuttons.h"
#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"

class TLanguageHook;

class TFormFontOption : public TUcForm {
public:
    explicit TFormFontOption(TComponent* owner);
    ~TFormFontOption() override;

    TUcLabel* LblFontFormatName = nullptr;
    TUcLabel *LblFont = nullptr, *LblFontSize = nullptr, *LblFontWidthScale = nullptr, *LblFontHeightScale = nullptr,
             *LblFontAlpha = nullptr, *LblTextSpace = nullptr, *LblFontFill = nullptr, *LblFontColor = nullptr,
             *LblFontColorStart = nullptr, *LblFontColorEnd = nullptr, *LblFontBorderColor = nullptr,
             *LblFontBorder = nullptr, *LblCharRotation = nullptr;
    TUcComboBox* CmbFont = nullptr;
    TUcEdit *EditFontSize = nullptr, *EditFontWidthScale = nullptr, *EditFontHeightScale = nullptr,
            *EditFontAlpha = nullptr, *EditTextSpace = nullptr, *EditFontBorder = nullptr, *EditCharRotation = nullptr;
    TUcUpDown *UpDownFontSize = nullptr, *UpDownFontWidthScale = nullptr, *UpDownFontHeightScale = nullptr,
              *UpDownFontAlpha = nullptr, *UpDownFontTextSpace = nullptr, *UpDownFontBorderSize = nullptr,
              *UpDownCharRotation = nullptr;
    TUcSpeedButton *BtnFontBold = nullptr, *BtnFontItalic = nullptr, *BtnFontUnderline = nullptr;
    TUcSpeedButton *BtnFontSolid = nullptr, *BtnFontLinear = nullptr, *BtnFontRadial = nullptr;
    TColorButton *ColorFontFillStart = nullptr, *ColorFontFillEnd = nullptr, *ColorFontBorder = nullptr;
    TUcCheckBox* ChkFontBorderShadow = nullptr;
    TUcCheckBox* ChkPreview = nullptr;
    TUcButton *BtnOk = nullptr, *BtnCancel = nullptr;

    // The record being edited (the main window's own).
    FontStyleRecord* FontStyle = nullptr;
    // Shows the edited style again in the main window (its text stage and
    // the preview); run after each change while "Preview" is ticked.
    std::function<void()> OnRefreshMainPreview;

    void FormCreate();
    void LoadLanguage();
    // Fills the controls from FontStyle; nothing is written back meanwhile.
    void LoadFontStyle();
    // Writes every control into FontStyle, then refreshes the main window.
    void FontOptionChange();
    void RefreshMainPreview();
    void BtnFontSolidClick();
    void ColorFontFillStartColorSelected() { FontOptionChange(); }
    void ColorFontFillEndColorSelected() { FontOptionChange(); }
    void ColorFontBorderColorSelected() { FontOptionChange(); }

private:
    // Shows the colour controls of the fill kind chosen by the buttons.
    void ShowFillColors();
    std::unique_ptr<TLanguageHook> FLanguageHook;
    bool FLoading = false;
    // The style's font is not installed: its name heads the font list so
    // that it is shown, and kept, as it is.
    bool FMissingFontShown = false;
};
