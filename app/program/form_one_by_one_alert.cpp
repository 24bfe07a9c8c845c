/*
 * Builds a small note window in code: a text, a clickable help line and an OK button, with a clock
 * painted to their left. The constructor makes the controls and then calls LoadLanguage, which the
 * language hook also calls, to fill in the captions. The help line opens a web page, and OK
 * answers through ModalResult.
 */
#include "app/program/form_one_by_one_alert.h"

#include "app/app_utils.h"
#include "app/program/dialog_layout.h"
#include "app/program/help.h"
#include "app/program/languages.h"
#include "platform/canvas.h"
#include "platform/system_colours.h"

TFormOneByOneAlert::TFormOneByOneAlert(TComponent* owner)
    : TUcForm(owner),
      FLanguageHook(std::make_unique<TLanguageHook>(TLanguageWindow::OneByOneAlert, [this] { LoadLanguage(); })) {
    SetBounds(0, 0, 520, 170);
    Position = TPosition::poOwnerFormCenter;
    LblDescription1 = new TUcLabel(this);
    LblDescription1->SetBounds(72, 20, 430, 60);
    LblDescription1->SetParent(this);
    LblHelp = new TUcLabel(this);
    LblHelp->SetBounds(72, 90, 10, 10);
    LblHelp->SetParent(this);
    LblHelp->Font.Color = RGBColor(0x00, 0x33, 0xCC);
    LblHelp->Font.Underline = true;
    LblHelp->SetCursor(crHandPoint);
    LblHelp->OnClick = [this](TComponent*) { LblHelpClick(); };
    BtnOk = new TUcButton(this);
    BtnOk->SetDefault(true);
    BtnOk->SetBounds(412, 126, 96, 30);
    BtnOk->SetParent(this);
    BtnOk->OnClick = [this](TComponent*) { ModalResult = mrOk; };
    // LoadLanguage uses the label and button pointers without a null check, so it comes after the
    // last of them is made.
    LoadLanguage();
}

// Defined here because the header only declares TLanguageHook, and unique_ptr needs the whole type
// to delete it.
TFormOneByOneAlert::~TFormOneByOneAlert() = default;

void TFormOneByOneAlert::LoadLanguage() {
    SetCaption(LangText(u"Stages one after another"));
    LblDescription1->SetCaption(
        LangText(u"Each stage now starts when the one before it has ended."));
    LblHelp->SetCaption(LangText(u"More about timing"));
    BtnOk->SetCaption(LangText(u"OK"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

void TFormOneByOneAlert::LblHelpClick() { OpenVendorPage(GetVendorHost() + u"/tamblewick/faq_timing.html"); }

void TFormOneByOneAlert::PaintWindow(TBitmap& surface) {
    // The base paints first, or it could cover the clock.
    TUcForm::PaintWindow(surface);
    // The note's picture: a clock face.
    TCanvas canvas(surface);
    canvas.Pen.Color = 0x204A87;
    canvas.Pen.Width = 3;
    canvas.Brush.Color = 0xFFFFFF;
    canvas.Ellipse(16, 20, 56, 60);
    // Both hands start at the circle's centre, (16 + 56) / 2 = 36 across and (20 + 60) / 2 = 40
    // down.
    canvas.MoveTo(36, 40);
    canvas.LineTo(36, 26);
    canvas.MoveTo(36, 40);
    canvas.LineTo(46, 44);
}
