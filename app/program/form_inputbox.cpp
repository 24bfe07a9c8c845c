/*
 * Asks for one name and lets OK through only when something is left of it after trimming. Typing,
 * the OK button and the Enter key all rely on InputText for that test, so they cannot disagree.
 */
#include "app/program/form_inputbox.h"

#include "app/program/dialog_layout.h"
#include "app/program/languages.h"
#include "controls/ucsystem.h"

TFormInputbox::TFormInputbox(TComponent* owner) : TUcForm(owner) {
    SetBounds(0, 0, 360, 130);
    Position = TPosition::poOwnerFormCenter;
    LblInputFontName = new TUcLabel(this);
    LblInputFontName->SetBounds(16, 14, 10, 10);
    LblInputFontName->SetParent(this);
    EditInput = new TUcEdit(this);
    EditInput->SetBounds(16, 40, 328, 26);
    EditInput->SetParent(this);
    EditInput->OnChange = [this](TComponent*) { EditInputChange(); };
    LblInputFontName->SetFocusControl(EditInput);
    BtnOk = new TUcButton(this);
    BtnOk->SetDefault(true);
    BtnOk->SetBounds(148, 84, 94, 30);
    BtnOk->SetParent(this);
    BtnOk->SetEnabled(false);
    BtnOk->OnClick = [this](TComponent*) {
        // The keyboard may reach the button while the name is still blank.
        if (!InputText().empty()) ModalResult = mrOk;
    };
    BtnCancel = AddDialogButton(*this, 250, 84, mrCancel);
    BtnCancel->SetBounds(250, 84, 94, 30);
    // Enter confirms the name (when there is one).
    KeyPreview = true;
    // The form sees the key before the focused control does. Setting it to 0 keeps Enter from
    // being handled a second time there; Enter with Shift, Ctrl or Alt passes through untouched.
    OnKeyDown = [this](TComponent*, uint16_t& key, TShiftState shift) {
        if (shift == 0 && key == VK_RETURN) {
            key = 0;
            BtnOk->Click();
        }
    };
    // Made after the controls, which LoadLanguage uses.
    FLanguageHook = std::make_unique<TLanguageHook>(TLanguageWindow::Inputbox, [this] { LoadLanguage(); });
    FormCreate();
}

// TLanguageHook is complete here, as deleting it requires.
TFormInputbox::~TFormInputbox() = default;

void TFormInputbox::FormCreate() { LoadLanguage(); }

void TFormInputbox::LoadLanguage() {
    SetCaption(LangText(u"New font style"));
    LblInputFontName->SetCaption(LangText(u"Name of the font style:"));
    BtnOk->SetCaption(LangText(u"OK"));
    BtnCancel->SetCaption(LangText(u"Cancel"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

// For example "  Title " gives "Title", and a text of blanks alone gives an empty string.
WideString TFormInputbox::InputText() { return WideTrim(EditInput->Text()); }

void TFormInputbox::EditInputChange() { BtnOk->SetEnabled(!InputText().empty()); }
