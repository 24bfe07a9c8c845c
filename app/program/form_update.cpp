/*
 * Two dialogs built in code: a reminder that tells how long ago the last update check was, and a
 * small settings form it can open on top of itself. The reminder takes its texts and day count
 * from the stored settings, and its buttons act through two replaceable callbacks, one opening an
 * address and one running a dialog modally. Settings values travel one way into the form before it
 * is shown and back to the store only on OK. The owner has to supply the settings form and the
 * template count, since the reminder creates neither.
 */
#include "app/program/form_update.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app_utils.h"
#include "app/program/dialog_layout.h"
#include "app/program/form_preview.h"
#include "app/program/help.h"
#include "app/program/spin_edit.h"
#include "controls/ucsystem.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

namespace {

constexpr int kEditHeight = 24;

// The dialog's picture: a round badge with a question mark.
class TUpdatePicture : public TPagePanel {
public:
    explicit TUpdatePicture(TComponent* owner) : TPagePanel(owner) {}

protected:
    // Draws in proportion to the panel: at 48 by 48 the disc spans 2 to 46 and the font height is
    // -32, the negative sign asking for character height rather than cell height. The brush is
    // cleared only after the disc is filled, so the text adds no box of its own behind the
    // question mark.
    void Paint() override {
        TPagePanel::Paint();
        TBitmap* surface = PaintSurface();
        if (!surface) return;
        TCanvas canvas(*surface);
        canvas.Brush.Color = RGBColor(0x20, 0x4A, 0x87);
        canvas.Pen.Color = RGBColor(0x20, 0x4A, 0x87);
        canvas.Ellipse(2, 2, Width() - 2, Height() - 2);
        canvas.Font.Height = -(Height() * 2 / 3);
        canvas.Font.Bold = true;
        canvas.Font.Color = 0xFFFFFF;
        canvas.Brush.Style = BS_NULL;
        TRect rect{0, 0, Width(), Height()};
        canvas.DrawText(std::u16string(u"?"), rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
};

}  // namespace

// Both dates are cut to whole days before subtracting, so calendar days count, not spans of 24
// hours: a check at 45000.9 read at 45001.1 gives 1, though under five hours passed. A stored date
// later than today, as after the clock is set back, gives 0.
int DaysSinceUpdateCheck() {
    const double today = std::floor(NowAsDateTime());
    return std::max(0, static_cast<int>(std::floor(today - std::floor(GetUpdateDate()))));
}

// ---------------------------------------------------------------- settings

TFormCheckUpdate::TFormCheckUpdate(TComponent* owner) : TUcForm(owner) {
    SetVisible(false);
    constexpr int width = 340, height = 160;
    SetDialogClientSize(*this, width, height);
    GbxCheckUpdate = new TFramePanel(this);
    GbxCheckUpdate->SetBounds(10, 8, width - 20, 100);
    GbxCheckUpdate->SetParent(this);
    RdoCheckAuto = new TUcRadioButton(this);
    RdoCheckAuto->SetBounds(14, 26, 90, kEditHeight);
    RdoCheckAuto->SetParent(GbxCheckUpdate);
    SpinEditUpdateDays = new TBMSpinEdit(this);
    SpinEditUpdateDays->SetParent(GbxCheckUpdate);
    SpinEditUpdateDays->SetBounds(110, 26, 90, kEditHeight);
    SpinEditUpdateDays->SetPrecision(0);
    SpinEditUpdateDays->SetMinValue(1);
    SpinEditUpdateDays->SetMaxValue(1000);
    // The gauge covers 1 to 100 while the value itself may go up to 1000.
    SpinEditUpdateDays->SetGaugeMinValue(1);
    SpinEditUpdateDays->SetGaugeMaxValue(100);
    SpinEditUpdateDays->Increment = 1;
    SpinEditUpdateDays->ReadOnly = true;
    // Only a starting value: BtnSettingClick replaces it with the stored number of days before
    // each showing.
    SpinEditUpdateDays->SetValue(15);
    SpinEditUpdateDays->OnRefused = [this](TComponent*) { SaySpinRange(*SpinEditUpdateDays); };
    LblDays = new TUcLabel(this);
    LblDays->SetBounds(208, 30, 10, 10);
    LblDays->SetParent(GbxCheckUpdate);
    RdoCheckManually = new TUcRadioButton(this);
    RdoCheckManually->SetBounds(14, 26 + 34, width - 50, kEditHeight);
    RdoCheckManually->SetParent(GbxCheckUpdate);
    BtnOk = AddDialogButton(*this, width - 2 * 96 - 10, height - 40, mrOk);
    BtnCancel = AddDialogButton(*this, width - 96 - 4, height - 40, mrCancel);
    FormCreate();
}

// Comes last in the constructor because LoadLanguage writes to every caption control and needs
// them all to exist.
void TFormCheckUpdate::FormCreate() {
    LoadLanguage();
    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::CheckUpdate, [this] { LoadLanguage(); });
}

void TFormCheckUpdate::LoadLanguage() {
    SetCaption(LangText(u"Settings"));
    GbxCheckUpdate->SetCaption(LangText(u"Perform update check:"));
    RdoCheckAuto->SetCaption(LangText(u"Every"));
    LblDays->SetCaption(LangText(u"Day(s)."));
    RdoCheckManually->SetCaption(LangText(u"Manually"));
    BtnOk->SetCaption(LangText(u"Ok"));
    BtnCancel->SetCaption(LangText(u"Cancel"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

// ---------------------------------------------------------------- the reminder

TFormUpdate::TFormUpdate(TComponent* owner) : TUcForm(owner) {
    SetVisible(false);
    constexpr int width = 420, height = 150;
    SetDialogClientSize(*this, width, height);
    ImageUpdate = new TUpdatePicture(this);
    ImageUpdate->SetBounds(14, 14, 48, 48);
    ImageUpdate->SetParent(this);
    LblUpdateInfo = new TUcLabel(this);
    LblUpdateInfo->SetBounds(76, 20, 10, 10);
    LblUpdateInfo->SetParent(this);
    LblUpdateQuery = new TUcLabel(this);
    LblUpdateQuery->SetBounds(76, 50, 10, 10);
    LblUpdateQuery->SetParent(this);
    // Yes is the default button and the first to take the focus: Enter
    // answers Yes.
    BtnYes = AddDialogButton(*this, width - 2 * 96 - 10, height - 42);
    BtnYes->SetDefault(true);
    BtnYes->OnClick = [this](TComponent*) { BtnYesClick(); };
    BtnNo = AddDialogButton(*this, width - 96 - 4, height - 42, mrCancel);
    BtnSetting = AddDialogButton(*this, 14, height - 42);
    BtnSetting->SetBounds(14, height - 42, 110, 30);
    BtnSetting->OnClick = [this](TComponent*) { BtnSettingClick(); };
    OnOpenAddress = [](const WideString& address) { return OpenVendorPage(address); };
    OnShowModal = [](TUcForm& dialog) { return dialog.ShowModal(); };
    FormCreate();
}

void TFormUpdate::FormCreate() {
    LoadLanguage();
    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::Update, [this] { LoadLanguage(); });
}

// The day count is worked out here and nowhere else, so a reused form shows an old number until
// this runs again.
void TFormUpdate::LoadLanguage() {
    SetCaption(LangText(u"Check for updates"));
    // A fresh profile has never checked: "0 day(s) ago" would say it had.
    if (HasUpdateDate())
        LblUpdateInfo->SetCaption(SharedStrings().LastCheck + u" " +
                                  UcSystem::Utf8ToWide(std::to_string(DaysSinceUpdateCheck())) + u" " +
                                  SharedStrings().DaysAgo);
    else
        LblUpdateInfo->SetCaption(LangText(u"You have never run this check."));
    LblUpdateQuery->SetCaption(LangText(u"Would you like to check for updates now?"));
    BtnYes->SetCaption(LangText(u"Yes"));
    BtnNo->SetCaption(LangText(u"No"));
    BtnSetting->SetCaption(LangText(u"Settings"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

// TemplateCount is read at each call, so it must be set before Yes is pressed; until then it
// counts as 0.
WideString TFormUpdate::UpdateAddress() const { return VendorUpdateAddress(VersionWithTemplates(TemplateCount)); }

void TFormUpdate::BtnYesClick() {
    const WideString address = UpdateAddress();
    // The opener tells the user when the desktop cannot open it.
    if (OnOpenAddress) OnOpenAddress(address);
    // Set whatever the opener returned, so the reminder closes even when the page could not be
    // opened.
    ModalResult = mrOk;
}

// Does nothing without a settings form. This form's own ModalResult is left alone, so the update
// question still stands afterwards.
void TFormUpdate::BtnSettingClick() {
    if (!FormCheckUpdate) return;
    TFormCheckUpdate& settings = *FormCheckUpdate;
    const bool automatic = GetAutoUpdate();
    settings.RdoCheckAuto->SetChecked(automatic);
    settings.RdoCheckManually->SetChecked(!automatic);
    settings.SpinEditUpdateDays->SetValue(GetUpdateDays());
    // The form is reused, so the result of its last showing is cleared first.
    settings.ModalResult = mrNone;
    // Any result but OK leaves the stored settings untouched.
    if (OnShowModal(settings) != mrOk) return;
    SetAutoUpdate(settings.RdoCheckAuto->Checked());
    // The days are stored even when Manually is chosen, so the number is still there when
    // automatic checks are turned on again. The spin edit's value is rounded, not cut, to a whole
    // number.
    SetUpdateDays(static_cast<int32_t>(std::lround(settings.SpinEditUpdateDays->Value())));
}
