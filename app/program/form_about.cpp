/*
 * Lays out a small fixed dialog, draws its logo in memory and fills in its texts in the current
 * language. The constructor makes the controls without captions, sets up the language hook, then
 * runs FormCreate, which draws the logo and calls LoadLanguage. The captions are set in
 * LoadLanguage alone, so the hook and a new template count both run it again. Clicks on the two
 * address labels end in OpenAddress.
 */
#include "app/program/form_about.h"

#include "app/app_utils.h"
#include "app/program/dialog_layout.h"
#include "app/program/help.h"
#include "platform/canvas.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"

namespace {
constexpr const char16_t* kTitle = u"Orvu Tamblewick";
}

TFormAbout::TFormAbout(TComponent* owner) : TUcForm(owner) {
    SetBounds(240, 180, 440, 300);
    Position = TPosition::poOwnerFormCenter;
    Color = SystemColours::clBtnFace;

    ImgLogo = new TUcImage(this);
    ImgLogo->SetBounds(20, 20, 48, 48);
    ImgLogo->SetParent(this);

    // Takes the member pointer by reference, so one call both makes a label and stores it.
    auto label = [this](TUcLabel*& l, int left, int top) {
        l = new TUcLabel(this);
        l->SetBounds(left, top, 10, 10);
        l->SetParent(this);
    };
    label(LblTitle, 84, 20);
    LblTitle->Font.Bold = true;
    LblTitle->Font.Height = -18;
    label(LblVersion, 84, 50);
    label(LblWebsite, 84, 90);
    label(LblWebsiteURL, 84, 110);
    label(LblContactUs, 84, 140);
    label(LblContactUsURL, 84, 160);
    label(LblCopyright, 20, 200);
    label(LblLicense, 20, 220);
    for (TUcLabel* link : {LblWebsiteURL, LblContactUsURL}) {
        link->Font.Color = RGBColor(0x00, 0x33, 0xCC);
        link->Font.Underline = true;
        link->SetCursor(crHandPoint);
    }
    LblWebsiteURL->OnClick = [this](TComponent*) { LblWebsiteURLClick(); };
    LblContactUsURL->OnClick = [this](TComponent*) { LblContactUsURLClick(); };

    BtnOk = new TUcButton(this);
    BtnOk->SetDefault(true);
    // The right edge, 335 + 85 = 420, lies in the right part of the window, so FitDialogButtons
    // widens the button to the left: a caption that needs 100 moves it to 320.
    BtnOk->SetBounds(335, 256, 85, 27);
    BtnOk->SetParent(this);
    BtnOk->OnClick = [this](TComponent*) { ModalResult = mrOk; };

    // Made after the controls, since LoadLanguage writes to them through their pointers.
    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::About, [this] { LoadLanguage(); });
    FormCreate();
}

TFormAbout::~TFormAbout() = default;

void TFormAbout::FormCreate() {
    // The logo: the title's initial on a rounded tile.
    TBitmap logo;
    logo.SetPixelFormat(TPixelFormat::pf24bit);
    logo.SetSize(48, 48);
    {
        // The canvas lives only in this block, so it is gone before the bitmap goes to the
        // picture.
        TCanvas canvas(logo);
        canvas.Brush.Style = BS_SOLID;
        // The corners outside the rounded tile take the window's own colour, so no square shows
        // around it.
        canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(SystemColours::clBtnFace)) & 0xFFFFFF;
        canvas.FillRect({0, 0, 48, 48});
        canvas.Brush.Color = static_cast<uint32_t>(RGBColor(0x20, 0x4A, 0x87));
        canvas.Pen.Color = static_cast<uint32_t>(RGBColor(0x20, 0x4A, 0x87));
        canvas.RoundRect(2, 2, 46, 46, 12, 12);
        canvas.Font.Height = -30;
        canvas.Font.Bold = true;
        canvas.Font.Color = 0xFFFFFF;
        canvas.Brush.Style = BS_NULL;
        TRect box{2, 2, 46, 46};
        canvas.DrawText(u"T", box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    ImgLogo->Picture()->Assign(logo);
    LoadLanguage();
}

// The count is kept because a later change of language builds the version line again.
void TFormAbout::SetTemplateCount(int count) {
    templateCount_ = count;
    LoadLanguage();
}

void TFormAbout::LoadLanguage() {
    SetCaption(LangText(u"About"));
    LblTitle->SetCaption(LangText(kTitle));
    LblVersion->SetCaption(VersionLine(templateCount_));
    LblWebsite->SetCaption(LangText(u"Website:"));
    LblWebsiteURL->SetCaption(VendorHomeAddress());
    LblContactUs->SetCaption(LangText(u"Contact Us:"));
    LblContactUsURL->SetCaption(VendorContactAddress());
    LblCopyright->SetCaption(LangText(u"Copyright (C) Orvu Software. All rights reserved."));
    LblLicense->SetCaption(LangText(u"This program is licensed to you, not sold."));
    BtnOk->SetCaption(LangText(u"Ok"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

void TFormAbout::OpenAddress(const WideString& address) { OpenVendorPage(address); }

void TFormAbout::LblWebsiteURLClick() { OpenAddress(VendorHomeAddress()); }
void TFormAbout::LblContactUsURLClick() { OpenAddress(VendorContactAddress()); }
