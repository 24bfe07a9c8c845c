/*
 * Builds the dialog for a new text and keeps its controls consistent while the user works. Typing
 * in the memo switches OK on or off, and the two radio buttons switch the timing fields. The
 * dialog stores nothing itself: the choices stay in the public controls, to be read from there
 * after it closes.
 */
#include "app/program/form_input_text.h"

#include "app/app_utils.h"
#include "app/program/dialog_layout.h"
#include "app/program/form_main.h"
#include "app/program/help.h"
#include "app/program/languages.h"

namespace {

// Places a new control and hands back its own type, so that one expression can create, place and
// assign it, or pass it on to Seconds.
template <class T>
T* Place(T* control, TWinControl* parent, int left, int top, int width, int height) {
    control->SetBounds(left, top, width, height);
    control->SetParent(parent);
    return control;
}

// Sets up a time field: 0 to 1000 seconds in steps of 0.1, shown with one decimal. EditorEnabled
// is off, so the value is stepped rather than typed and no text needs checking.
TBMSpinEdit* Seconds(TBMSpinEdit* spin) {
    spin->SetMinValue(0);
    spin->SetMaxValue(1000);
    spin->Increment = 0.1;
    spin->SetPrecision(1);
    spin->EditorEnabled = false;
    return spin;
}

}  // namespace

TFormInputText::TFormInputText(TComponent* owner)
    : TUcForm(owner), FLanguageHook(std::make_unique<TLanguageHook>(TLanguageWindow::InputText, [this] { LoadLanguage(); })) {
    SetBounds(0, 0, 560, 420);
    Position = TPosition::poOwnerFormCenter;
    MemoText = Place(new TUcMemo(this), this, 12, 12, 536, 150);
    MemoText->OnChange = [this](TComponent*) { MemoTextChange(); };

    // Frames painted with our canvas: the labels inside them are painted
    // there too (a platform group box shows only child windows).
    GbxTiming = Place(new TFramePanel(this), this, 12, 172, 536, 110);
    RdoDynamicText = Place(new TUcRadioButton(this), GbxTiming, 14, 24, 250, 26);
    RdoStaticText = Place(new TUcRadioButton(this), GbxTiming, 280, 24, 250, 26);
    // Both buttons share one handler. It reads the state of RdoDynamicText instead of asking who
    // was clicked, so it gives the same result from either.
    RdoDynamicText->OnClick = [this](TComponent*) { RdoStaticTextClick(); };
    RdoStaticText->OnClick = [this](TComponent*) { RdoStaticTextClick(); };
    LblStageEnter = Place(new TUcLabel(this), GbxTiming, 14, 64, 10, 10);
    SpinEditStageEnter = Seconds(Place(new TBMSpinEdit(this), GbxTiming, 160, 58, 90, 26));
    LblStageDuration = Place(new TUcLabel(this), GbxTiming, 280, 64, 10, 10);
    SpinEditStageDuration = Seconds(Place(new TBMSpinEdit(this), GbxTiming, 430, 58, 90, 26));

    GbxHelp = Place(new TFramePanel(this), this, 12, 290, 536, 80);
    LblNote1 = Place(new TUcLabel(this), GbxHelp, 14, 22, 10, 10);
    LblNote2 = Place(new TUcLabel(this), GbxHelp, 14, 40, 10, 10);
    LblHelp = Place(new TUcLabel(this), GbxHelp, 14, 58, 10, 10);
    LblHelp->Font.Color = RGBColor(0x00, 0x33, 0xCC);
    LblHelp->Font.Underline = true;
    LblHelp->SetCursor(crHandPoint);
    LblHelp->OnClick = [this](TComponent*) { LblHelpClick(); };

    // OK is the default button; Escape cancels wherever the focus is, the
    // text box included, where Tab moves on as in any dialog.
    BtnOk = AddDialogButton(*this, 352, 380, mrOk);
    BtnOk->SetBounds(352, 380, 96, 30);
    // The memo starts empty, so OK starts disabled; MemoTextChange takes over from the first edit.
    BtnOk->SetEnabled(false);
    BtnCancel = AddDialogButton(*this, 452, 380, mrCancel);
    BtnCancel->SetBounds(452, 380, 96, 30);

    // Comes after the timing fields are made, because RdoStaticTextClick uses all four of them.
    RdoDynamicText->SetChecked(true);
    SpinEditStageDuration->SetValue(1);
    // Stands last because LoadLanguage sets captions on controls from every part of the form.
    LoadLanguage();
}

// Defined here, where TLanguageHook is a complete type that the unique_ptr can delete.
TFormInputText::~TFormInputText() = default;

void TFormInputText::LoadLanguage() {
    SetCaption(LangText(u"Add a text"));
    GbxTiming->SetCaption(LangText(u"Timing"));
    RdoDynamicText->SetCaption(CaptionText(u"Dynamic text"));
    RdoStaticText->SetCaption(CaptionText(u"Static text"));
    LblStageEnter->SetCaption(CaptionText(u"Enter at (s):"));
    LblStageDuration->SetCaption(CaptionText(u"Duration (s):"));
    GbxHelp->SetCaption(LangText(u"Help"));
    LblNote1->SetCaption(LangText(u"Dynamic text comes and goes with its effect."));
    LblNote2->SetCaption(LangText(u"Static text stays for the whole movie."));
    LblHelp->SetCaption(LangText(u"More about timing"));
    BtnOk->SetCaption(LangText(u"OK"));
    BtnCancel->SetCaption(LangText(u"Cancel"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

// The text is not trimmed, so a single space is enough to enable OK.
void TFormInputText::MemoTextChange() { BtnOk->SetEnabled(!MemoText->Text().empty()); }

void TFormInputText::RdoStaticTextClick() {
    const bool dynamic = RdoDynamicText->Checked();
    // The list's type is spelled out because labels and spin edits are different pointer types,
    // from which none could be deduced. Disabling keeps the values, so a return to dynamic text
    // finds the old times.
    for (TControl* control : std::initializer_list<TControl*>{LblStageEnter, SpinEditStageEnter, LblStageDuration,
                                                              SpinEditStageDuration})
        control->SetEnabled(dynamic);
}

// Sets no ModalResult, so the dialog stays open with its text while the page is shown.
void TFormInputText::LblHelpClick() { OpenVendorPage(GetVendorHost() + u"/tamblewick/faq_timing.html"); }
