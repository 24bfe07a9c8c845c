/*
 * Builds the font-style dialog row by row and carries values both ways between its controls and
 * the record that FontStyle points to. FontStyle has to be set before LoadFontStyle, which fills
 * the controls while FLoading holds back any writing. After that, a change in a style control
 * leads to FontOptionChange, which reads all of them back and, when SameStyle sees a difference,
 * calls RefreshMainPreview. The fill buttons take the same path and then have ShowFillColors swap
 * the colour rows. While FontStyle is null, neither direction does anything.
 */
#include "app/program/form_font_option.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "app/app_utils.h"
#include "app/program/dialog_layout.h"
#include "app/program/languages.h"
#include "app/program/spin_edit.h"
#include "controls/ucsystem.h"
#include "platform/font_list.h"

namespace {

// Rows lie 32 pixels apart and controls are 26 high, which leaves a gap of 6 between them.
constexpr int kLabelLeft = 16;
constexpr int kValueLeft = 210;
constexpr int kRow = 32;
constexpr int kEditHeight = 26;

// Decides whether an edit is worth a new preview. A style field left out of this list would still
// be written by FontOptionChange, but a change in it alone would not be shown.
bool SameStyle(const FontStyleRecord& a, const FontStyleRecord& b) {
    auto fields = [](const FontStyleRecord& s) {
        // std::tie holds references into a and b, so nothing is copied for the comparison.
        return std::tie(s.Name, s.FontName, s.Size, s.Bold, s.Italic, s.Underline, s.WidthScale, s.HeightScale,
                        s.Alpha, s.TextSpace, s.FillKind, s.FillBeginColor, s.FillEndColor, s.BorderColor,
                        s.BorderSize, s.Shadow, s.CharRotation);
    };
    return fields(a) == fields(b);
}

}  // namespace

TFormFontOption::TFormFontOption(TComponent* owner) : TUcForm(owner) {
    SetBounds(0, 0, 470, 530);
    Position = TPosition::poOwnerFormCenter;
    auto label = [this](TUcLabel*& l, int left, int top) {
        l = new TUcLabel(this);
        l->SetBounds(left, top + 5, 10, 10);
        l->SetParent(this);
    };
    auto change = [this](TComponent*) { FontOptionChange(); };
    // Makes one number row whose up-down runs from 0 to max. The starting 0 is set before OnChange
    // is, so it does not run FontOptionChange.
    auto spin = [&](TUcLabel*& l, TUcEdit*& e, TUcUpDown*& u, int top, int max) {
        label(l, kLabelLeft, top);
        auto* numberEdit = new TNumberEdit(this);
        e = numberEdit;
        e->SetBounds(kValueLeft, top, 80, kEditHeight);
        e->SetParent(this);
        u = new TUcUpDown(this);
        u->SetParent(this);
        u->SetMin(0);
        u->SetMax(max);
        u->Thousands = false;
        u->SetAssociate(e);
        SetSpin(e, u, 0);
        e->OnChange = change;
        // The handler runs long after this call has returned, so it keeps its own copies of the
        // two pointers.
        numberEdit->OnLeave = [numberEdit, upDown = u](TComponent*) { SettleSpin(numberEdit, upDown); };
        l->SetFocusControl(e);
    };
    // Buttons with the same group number release each other. Bold, italic and underline therefore
    // get a group each (11, 12, 13) and combine freely, while the three fill buttons share group
    // 1.
    auto speed = [&](TUcSpeedButton*& b, int left, int top, int width, int group) {
        b = new TUcSpeedButton(this);
        b->SetBounds(left, top, width, kEditHeight);
        b->SetParent(this);
        b->GroupIndex = group;
        b->AllowAllUp = group >= 10;  // the three toggles; the fill buttons keep one down
    };
    auto colour = [&](TColorButton*& b, int left, int top) {
        b = new TColorButton(this);
        b->SetBounds(left, top, 70, kEditHeight);
        b->SetParent(this);
    };

    int y = 12;
    LblFontFormatName = new TUcLabel(this);
    LblFontFormatName->Font.Bold = true;
    LblFontFormatName->SetBounds(kLabelLeft, y, 10, 10);
    LblFontFormatName->SetParent(this);
    // An ampersand in a style's name is shown as it is, not taken as a shortcut mark.
    LblFontFormatName->SetShowAccelChar(false);
    y += kRow;
    label(LblFont, kLabelLeft, y);
    CmbFont = new TUcComboBox(this);
    CmbFont->SetStyle(csDropDownList);
    CmbFont->SetBounds(kValueLeft, y, 240, kEditHeight);
    CmbFont->SetParent(this);
    CmbFont->OnChange = change;
    LblFont->SetFocusControl(CmbFont);
    y += kRow;
    spin(LblFontSize, EditFontSize, UpDownFontSize, y, 100);
    speed(BtnFontBold, kValueLeft + 110, y, 30, 11);
    speed(BtnFontItalic, kValueLeft + 144, y, 30, 12);
    speed(BtnFontUnderline, kValueLeft + 178, y, 30, 13);
    BtnFontBold->SetCaption(u"B");
    BtnFontBold->Font.Bold = true;
    BtnFontItalic->SetCaption(u"I");
    BtnFontItalic->Font.Italic = true;
    BtnFontUnderline->SetCaption(u"U");
    BtnFontUnderline->Font.Underline = true;
    for (TUcSpeedButton* b : {BtnFontBold, BtnFontItalic, BtnFontUnderline}) b->OnClick = change;
    y += kRow;
    spin(LblFontWidthScale, EditFontWidthScale, UpDownFontWidthScale, y, 500);
    y += kRow;
    spin(LblFontHeightScale, EditFontHeightScale, UpDownFontHeightScale, y, 500);
    y += kRow;
    spin(LblFontAlpha, EditFontAlpha, UpDownFontAlpha, y, 100);
    y += kRow;
    spin(LblTextSpace, EditTextSpace, UpDownFontTextSpace, y, 100);
    y += kRow;
    label(LblFontFill, kLabelLeft, y);
    speed(BtnFontSolid, kValueLeft, y, 76, 1);
    speed(BtnFontLinear, kValueLeft + 80, y, 76, 1);
    speed(BtnFontRadial, kValueLeft + 160, y, 76, 1);
    for (TUcSpeedButton* b : {BtnFontSolid, BtnFontLinear, BtnFontRadial})
        b->OnClick = [this](TComponent*) { BtnFontSolidClick(); };
    // One fill button must start down: without AllowAllUp a click can move the choice within the
    // group but not clear it.
    BtnFontSolid->SetDown(true);
    y += kRow;
    // This label and the next share one place; ShowFillColors keeps exactly one of them visible.
    label(LblFontColor, kLabelLeft, y);
    label(LblFontColorStart, kLabelLeft, y);
    colour(ColorFontFillStart, kValueLeft, y);
    ColorFontFillStart->OnColorSelected = [this](TComponent*, TColor) { ColorFontFillStartColorSelected(); };
    y += kRow;
    label(LblFontColorEnd, kLabelLeft, y);
    colour(ColorFontFillEnd, kValueLeft, y);
    ColorFontFillEnd->OnColorSelected = [this](TComponent*, TColor) { ColorFontFillEndColorSelected(); };
    y += kRow;
    label(LblFontBorderColor, kLabelLeft, y);
    colour(ColorFontBorder, kValueLeft, y);
    ColorFontBorder->OnColorSelected = [this](TComponent*, TColor) { ColorFontBorderColorSelected(); };
    y += kRow;
    spin(LblFontBorder, EditFontBorder, UpDownFontBorderSize, y, 100);
    y += kRow;
    ChkFontBorderShadow = new TUcCheckBox(this);
    ChkFontBorderShadow->SetBounds(kValueLeft, y, 240, kEditHeight);
    ChkFontBorderShadow->SetParent(this);
    ChkFontBorderShadow->OnClick = change;
    y += kRow;
    spin(LblCharRotation, EditCharRotation, UpDownCharRotation, y, 360);
    y += kRow + 12;
    ChkPreview = new TUcCheckBox(this);
    ChkPreview->SetBounds(kLabelLeft, y + 2, 180, kEditHeight);
    ChkPreview->SetParent(this);
    BtnOk = new TUcButton(this);
    BtnOk->SetDefault(true);
    // With the form 470 wide, OK starts at 470 - 16 - 94 - 8 - 94 = 258 and Cancel at 360, 8
    // pixels after OK ends.
    BtnOk->SetBounds(Width() - 16 - 94 - 8 - 94, y, 94, 30);
    BtnOk->SetParent(this);
    BtnOk->OnClick = [this](TComponent*) {
        // The dialog closes with OK only when SettleNumbers answers true; otherwise it stays open
        // with the numbers still to be settled.
        if (SettleNumbers(*this)) ModalResult = mrOk;
    };
    BtnCancel = AddDialogButton(*this, Width() - 16 - 94, y, mrCancel);
    BtnCancel->SetBounds(Width() - 16 - 94, y, 94, 30);
    // The height follows from the rows: the buttons stand at y = 472, so the form becomes 472 + 30
    // + 16 = 518 high. A row added above moves this along by itself.
    SetBounds(0, 0, Width(), y + 30 + 16);
    // The hook's callback and FormCreate both use the controls, so they come after the last one is
    // made.
    FLanguageHook = std::make_unique<TLanguageHook>(TLanguageWindow::FontOption, [this] { LoadLanguage(); });
    FormCreate();
}

// Defined here because the header only declares TLanguageHook, and the unique_ptr needs the whole
// type to delete it.
TFormFontOption::~TFormFontOption() = default;

// Sets the state before any style is loaded. FontStyle is still null when the constructor calls
// this, so nothing set here reaches a record.
void TFormFontOption::FormCreate() {
    LoadLanguage();
    FLoading = false;
    CmbFont->Items().Clear();
    for (const std::string& family : InstalledFontFamilies()) CmbFont->Items().Add(UcSystem::Utf8ToWide(family));
    // The list was just rebuilt from the installed fonts, so its first entry is no longer a name
    // added by LoadFontStyle.
    FMissingFontShown = false;
    CmbFont->SetItemIndex(CmbFont->Items().GetCount() > 0 ? 0 : -1);
    ChkPreview->SetChecked(true);
    ShowFillColors();
}

void TFormFontOption::LoadLanguage() {
    SetCaption(LangText(u"Font style"));
    LblFont->SetCaption(LangText(u"Font:"));
    LblFontSize->SetCaption(LangText(u"Size (points):"));
    LblFontWidthScale->SetCaption(LangText(u"Width (%):"));
    LblFontHeightScale->SetCaption(LangText(u"Height (%):"));
    LblFontAlpha->SetCaption(LangText(u"Opacity (%):"));
    LblTextSpace->SetCaption(LangText(u"Letter spacing:"));
    LblFontFill->SetCaption(LangText(u"Fill:"));
    BtnFontSolid->SetCaption(LangText(u"Solid"));
    BtnFontLinear->SetCaption(SharedStrings().Linear);
    BtnFontRadial->SetCaption(SharedStrings().Radial);
    LblFontColor->SetCaption(LangText(u"Color:"));
    LblFontColorStart->SetCaption(LangText(u"Start color:"));
    LblFontColorEnd->SetCaption(LangText(u"End color:"));
    LblFontBorderColor->SetCaption(LangText(u"Border color:"));
    LblFontBorder->SetCaption(LangText(u"Border width:"));
    ChkFontBorderShadow->SetCaption(LangText(u"Shadow"));
    LblCharRotation->SetCaption(LangText(u"Character rotation (degrees):"));
    ChkPreview->SetCaption(LangText(u"Preview"));
    BtnOk->SetCaption(LangText(u"OK"));
    BtnCancel->SetCaption(LangText(u"Cancel"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

void TFormFontOption::LoadFontStyle() {
    if (!FontStyle) return;
    const FontStyleRecord& s = *FontStyle;
    // s is the live record, not a copy. A change handler let through now would overwrite fields
    // not yet shown with what the controls held before.
    FLoading = true;
    try {
        // The controls' windows are made now, while nothing is written back:
        // as they are made they report the values they were given.
        Handle();
        LblFontFormatName->SetCaption(s.Name);
        // The name of a font that is not installed is shown as it is (the
        // movie builder substitutes an installed face when drawing it);
        // showing another font in its place would write that font into
        // the style at the next change of any control.
        if (FMissingFontShown) {
            // The name added for the previous style goes before the search, so that names do not
            // pile up. With Arial and Verdana installed and a missing Foo shown, the list is Foo,
            // Arial, Verdana; loading a Verdana style deletes Foo and finds index 1.
            CmbFont->Items().Delete(0);
            FMissingFontShown = false;
        }
        int found = -1;
        for (int i = 0; i < CmbFont->Items().GetCount() && found < 0; ++i)
            if (WideSameText(CmbFont->Items().Get(i), s.FontName)) found = i;
        if (found < 0 && !s.FontName.empty()) {
            CmbFont->Items().Insert(0, s.FontName);
            FMissingFontShown = true;
            found = 0;
        }
        // A style with an empty font name gets the first entry, and the next change then writes
        // that font into the style. With no entries the index is -1 and the name is left alone.
        CmbFont->SetItemIndex(found >= 0 ? found : (CmbFont->Items().GetCount() > 0 ? 0 : -1));
        SetSpin(EditFontSize, UpDownFontSize, s.Size);
        BtnFontBold->SetDown(s.Bold);
        BtnFontItalic->SetDown(s.Italic);
        BtnFontUnderline->SetDown(s.Underline);
        SetSpin(EditFontWidthScale, UpDownFontWidthScale, s.WidthScale);
        SetSpin(EditFontHeightScale, UpDownFontHeightScale, s.HeightScale);
        SetSpin(EditFontAlpha, UpDownFontAlpha, s.Alpha);
        SetSpin(EditTextSpace, UpDownFontTextSpace, s.TextSpace);
        // Any kind other than linear or radial shows as solid, and is stored as fkSolid by the
        // next change.
        switch (s.FillKind) {
            case fkLinear: BtnFontLinear->SetDown(true); break;
            case fkRadial: BtnFontRadial->SetDown(true); break;
            default: BtnFontSolid->SetDown(true); break;
        }
        // Reads which fill button is down, so it has to follow the switch.
        ShowFillColors();
        ColorFontFillStart->SetSelectedColor(s.FillBeginColor);
        ColorFontFillEnd->SetSelectedColor(s.FillEndColor);
        ColorFontBorder->SetSelectedColor(s.BorderColor);
        SetSpin(EditFontBorder, UpDownFontBorderSize, s.BorderSize);
        ChkFontBorderShadow->SetChecked(s.Shadow);
        SetSpin(EditCharRotation, UpDownCharRotation, s.CharRotation);
    } catch (...) {
        // Without this a failed load would leave FLoading set, and FontOptionChange would ignore
        // every later edit.
        FLoading = false;
        throw;
    }
    FLoading = false;
}

// Handles a change of any style control by reading all of them, so no handler needs to know which
// field it stands for. Name is the one field compared but not written.
void TFormFontOption::FontOptionChange() {
    if (FLoading || !FontStyle) return;
    FontStyleRecord& s = *FontStyle;
    // Has to be a real copy: s is the record itself and is overwritten below.
    const FontStyleRecord before = s;
    const int font = CmbFont->ItemIndex();
    // Without a selected font the record keeps the name it has.
    if (font >= 0) s.FontName = CmbFont->Items().Get(font);
    s.Size = SpinValue(EditFontSize, UpDownFontSize);
    s.Bold = BtnFontBold->Down();
    s.Italic = BtnFontItalic->Down();
    s.Underline = BtnFontUnderline->Down();
    s.WidthScale = SpinValue(EditFontWidthScale, UpDownFontWidthScale);
    s.HeightScale = SpinValue(EditFontHeightScale, UpDownFontHeightScale);
    s.Alpha = SpinValue(EditFontAlpha, UpDownFontAlpha);
    s.TextSpace = SpinValue(EditTextSpace, UpDownFontTextSpace);
    s.FillKind = BtnFontLinear->Down() ? fkLinear : BtnFontRadial->Down() ? fkRadial : fkSolid;
    // Both fill colours are read even while the end colour is hidden, so going from a gradient to
    // solid and back keeps it.
    s.FillBeginColor = ColorFontFillStart->SelectedColor();
    s.FillEndColor = ColorFontFillEnd->SelectedColor();
    s.BorderColor = ColorFontBorder->SelectedColor();
    s.BorderSize = SpinValue(EditFontBorder, UpDownFontBorderSize);
    s.Shadow = ChkFontBorderShadow->Checked();
    s.CharRotation = SpinValue(EditCharRotation, UpDownCharRotation);
    // The controls' windows echo the values they were given when they are
    // made: only a real change is shown.
    if (!SameStyle(before, s)) RefreshMainPreview();
}

// Unticking Preview stops only the display; the record has already been changed by then. The
// constructor gives the check box no click handler, so ticking it takes effect at the next change.
void TFormFontOption::RefreshMainPreview() {
    if (ChkPreview->Checked() && OnRefreshMainPreview) OnRefreshMainPreview();
}

// Shared by all three fill buttons, not just Solid. The new kind is stored first, then the colour
// rows are switched to match.
void TFormFontOption::BtnFontSolidClick() {
    FontOptionChange();
    ShowFillColors();
}

// The start colour button is not touched, because it serves each kind: as the only colour of a
// solid fill and as the first one of a gradient.
void TFormFontOption::ShowFillColors() {
    const bool gradient = BtnFontLinear->Down() || BtnFontRadial->Down();
    LblFontColor->SetVisible(!gradient);
    LblFontColorStart->SetVisible(gradient);
    LblFontColorEnd->SetVisible(gradient);
    ColorFontFillEnd->SetVisible(gradient);
}
