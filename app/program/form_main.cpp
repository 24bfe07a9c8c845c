#include "app/program/form_main.h"
#include "app/program/form_input_text.h"
#include "app/program/form_add_image.h"
#include "app/program/form_about.h"
#include "app/program/dialog_layout.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>

#include "app/app_utils.h"
#include "app/composer.h"
#include "app/project_file.h"
#include "app/program/form_font_option.h"
#include "app/program/form_preview.h"
#include "app/program/help.h"
#include "app/program/languages.h"
#include "app/program/nav_pane.h"
#include "app/program/spin_edit.h"
#include "app/program/templates_ahead.h"
#include "app/program/window_places.h"
#include "app/templates.h"
#include "controls/ucinifiles.h"
#include "controls/ucsystem.h"
#include "movie/sound_reader.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/xdg.h"

namespace {

constexpr const char16_t* kTitle = u"Orvu Tamblewick";

// The window's design: a client area of 792 x 586, the pane on the left,
// the pages beside it and the button row along the bottom.
constexpr int kClientWidth = 792;
constexpr int kClientHeight = 586;
constexpr int kMargin = 6;
constexpr int kPaneWidth = 163;
constexpr int kRowHeight = 44;
constexpr int kPageLeft = kMargin + kPaneWidth + kMargin;
constexpr int kPageWidth = kClientWidth - kPageLeft - kMargin;
constexpr int kPageHeight = kClientHeight - kRowHeight - kMargin;
// Rows of a page: Qt's edits and check boxes with the desktop's font are up
// to 26 pixels high.
constexpr int kLine = 32;
constexpr int kEditHeight = 26;

uint32_t Rgb(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)) & 0xFFFFFF; }

void EnableAll(std::initializer_list<TControl*> controls, bool on) {
    for (TControl* control : controls) control->SetEnabled(on);
}

}  // namespace

void TFramePanel::SetCaption(const WideString& caption) {
    FCaption = caption;
    Invalidate();
}

void TFramePanel::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(SystemColours::clBtnFace);
    canvas.FillRect({0, 0, Width(), Height()});
    const int textHeight = canvas.TextExtent(UcSystem::WideToUtf8(FCaption)).cy;
    const int top = textHeight / 2;
    canvas.Brush.Style = BS_NULL;
    canvas.Pen.Color = Rgb(SystemColours::clBtnShadow);
    canvas.Rectangle(0, top, Width() - 1, Height() - 1);
    canvas.Pen.Color = Rgb(SystemColours::clBtnHighlight);
    canvas.Rectangle(1, top + 1, Width(), Height());
    if (FCaption.empty()) return;
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(SystemColours::clBtnFace);
    const int textWidth = canvas.TextExtent(UcSystem::WideToUtf8(FCaption)).cx;
    canvas.FillRect({6, 0, 14 + textWidth, textHeight});
    canvas.Font.Color = Rgb(SystemColours::clBtnText);
    canvas.Brush.Style = BS_NULL;
    canvas.TextOut(10, 0, FCaption);
}

// ------------------------------------------------------------------ window

TFormMain::TFormMain(TComponent* owner, TMaking making) : TUcForm(owner), FState(std::make_unique<TProjectState>()),
      FLanguageHook(std::make_unique<TLanguageHook>(TLanguageWindow::Main, [this] { Recaption(); })) {
    FState->ProjectFiles = {ConfigFile()};
    // Centred in the desktop's work area.
    const TRect area = Application().Backend().WorkArea();
    SetBounds(area.Left + std::max(0, (area.Right - area.Left - kClientWidth) / 2),
              area.Top + std::max(0, (area.Bottom - area.Top - kClientHeight) / 2), kClientWidth, kClientHeight);
    if (!RestoreWindowPlace(*this, "Main")) FProgramPlace = TPoint{Left(), Top()};
    Caption(kTitle, [this](const WideString& text) { SetCaption(text); });
    // A window of fixed design: minimised, never maximised.
    MaximizeBox = false;
    KeyPreview = true;
    OnKeyDown = [this](TComponent*, uint16_t& key, TShiftState shift) {
        if (key == VK_F9 && shift == 0) {
            key = 0;
            ActionPreview->Execute();
        }
    };
    // The first activation's work waits until the window has painted, and
    // until every page is made (a window shown first has not all of them).
    FActivateTimer = new TTimer(this);
    FActivateTimer->SetEnabled(false);
    FActivateTimer->SetInterval(10);
    FActivateTimer->OnTimer = [this](TComponent*) {
        if (!FWhole || (NativeWindow() && NativeWindow()->FramesShown() == 0)) return;
        FActivateTimer->SetEnabled(false);
        FormActivate();
    };
    OnShow = [this](TComponent*) {
        // The buttons are moved before the loop paints anything of them,
        // in the toolkit's fonts: the first the toolkit reads.
        if (std::exchange(FFitWhenShown, false)) {
            if (auto await = std::exchange(FAwaitToolkitFonts, nullptr)) await();
            FitDialogButtons(*this);
        }
        FActivateTimer->SetEnabled(true);
    };
    // Closing keeps the project in "config.ini": a text a field refuses is
    // said as leaving the field says it, and the window stays for the user
    // to see the number that is kept (a second close keeps it).
    OnCloseQuery = [this](TComponent*, bool& canClose) {
        if (!FClosed && !FieldsTaken()) canClose = false;
    };
    OnClose = [this](TComponent*, TCloseAction&) { FormClose(); };

    PreviewTimer = new TTimer(this);
    PreviewTimer->SetEnabled(false);
    PreviewTimer->SetInterval(2000);
    PreviewTimer->OnTimer = [this](TComponent*) { PreviewTimerTimer(); };

    ActionPreview = new TUcAction(this);
    ActionPreview->SetShortCut(ShortCut(VK_F9, 0));
    // F9 reads the fields as the Preview button does: a text a field
    // refuses is said first, and the movie waits for a number it takes.
    ActionPreview->OnExecute = [this](TBasicAction*) {
        if (FieldsTaken()) BuildPreview();
    };

    SaveTimer = new TTimer(this);
    SaveTimer->SetEnabled(false);
    SaveTimer->SetInterval(3000);
    SaveTimer->OnTimer = [this](TComponent*) { AutoSave(); };
    OnAskSaveChanges = [](const WideString& question) {
        return Application().MessageBox(UcSystem::WideToUtf8(question), "", MB_YESNOCANCEL | MB_ICONQUESTION);
    };

    OnShowPreview = [this](const WideString& path, int width, int height) { ShowPreviewWindow(path, width, height); };
    // What the window shows first, then the pages behind it.
    BuildNavigation();
    BuildAboutPage();
    BuildBottomRow();
    if (making == TMaking::Whole) BuildPages();
}

void TFormMain::BuildPages() {
    BuildLayoutPage();
    BuildURLPage();
    BuildPublishPage();
    BuildStagePages();
    BuildPicturePage();
    BuildBackgroundPages();
    BuildPublishDialogs();
    // The buttons of the pages join those of the first paint, if it came.
    FitDialogButtons(*this, true);
    // A text a spin edit refuses is said, in every window (in the dialogs
    // made later as they are made).
    SaySpinRanges(*this);
    for (auto& layout : FLayouts) layout();
    FWhole = true;
}

void TFormMain::PrepareFirstPaint(std::function<void()> awaitToolkitFonts) {
    if (FWhole) return;
    FFitWhenShown = true;
    FAwaitToolkitFonts = std::move(awaitToolkitFonts);
    // A language that cannot be set is said once, by FormCreate's step, which
    // then skips the rest as it always has.
    try {
        ApplyStartupLanguage();
        FStartupLanguageApplied = true;
    } catch (const std::exception&) {
        ResetLanguage();
    }
    // The About page counts the templates FormCreate reads later.
    BgTemplateCount = CountEffectTemplates(ekBackground);
    ImageTemplateCount = CountEffectTemplates(ekImage);
    TextTemplateCount = CountEffectTemplates(ekText);
    CenterNavPaneHeader(*FNavPane);
    Recaption();
    // The box only: the timer and the setting are FormCreate's.
    TFlagSet loading(ProjectLoading);
    ChkAutoPreview->SetChecked(GetAutoPreview());
    PreviewTimer->SetEnabled(false);
}

std::vector<TCanvasFont> TFormMain::FirstScreenFaces() {
    auto face = [](const char* name, bool bold) {
        TCanvasFont font;
        font.Name = name;
        font.Bold = bold;
        return font;
    };
    // The controls' font and the About page's title in bold; the pane's
    // header and its items, in the navigation bar's own fonts.
    return {face("Tahoma", true), face("Tahoma", false), face("Arial", true), face("MS Sans Serif", false)};
}

void TFormMain::CompleteCreation() {
    if (!FWhole) {
        // The new controls' windows are made under a window already shown:
        // as when the whole window's are made, nothing may mark a preview.
        TFlagSet loading(ProjectLoading);
        BuildPages();
    }
    FormCreate();
}

TFormMain::~TFormMain() {
    // The bar goes with the window's components, after the images.
    if (FNavPane) DetachNavPaneImages(*FNavPane);
}

WideString TFormMain::ConfigFile() { return GetProgramDataFolder() + u"config.ini"; }

void TFormMain::Caption(const WideString& english, std::function<void(const WideString&)> set) {
    set(CaptionText(english));
    FCaptions.emplace_back(english, std::move(set));
}

void TFormMain::CaptionItems(TUcComboBox* combo, const std::vector<const char16_t*>& items) {
    for (const char16_t* item : items) combo->Items().Add(item);
    for (size_t i = 0; i < items.size(); ++i)
        Caption(items[i], [combo, i](const WideString& text) {
            const int index = combo->ItemIndex();
            combo->Items().Put(static_cast<int>(i), text);
            combo->SetItemIndex(index);
        });
}

void TFormMain::Recaption() {
    for (auto& [english, set] : FCaptions) set(CaptionText(english));
    LblVersion->SetCaption(VersionLine(BgTemplateCount + TextTemplateCount + ImageTemplateCount));
    RecaptionEffects();
    if (TPagePanel* page = VisiblePage()) ShowPage(page);
    // Rows and buttons as wide as their captions in this language.
    if (!FFitWhenShown) FitDialogButtons(*this);
    for (auto& layout : FLayouts) layout();
}

// ---------------------------------------------------------------- building

void TFormMain::BuildNavigation() {
    FNavPane = std::make_unique<TNavPane>(
        CreateNavPane(this, this, TRect{kMargin, kMargin, kMargin + kPaneWidth, kMargin + kPageHeight}));
    NavBarMain = FNavPane->Bar;
    BarMain = FNavPane->Group;
    auto page = [this](TkrNavBarItem*& item, TPagePanel*& panel, const WideString& caption, int image) {
        panel = new TPagePanel(this);
        panel->SetBounds(kPageLeft, kMargin, kPageWidth, kPageHeight);
        panel->SetParent(this);
        TPagePanel* shown = panel;
        // Another page is a way out of the fields, as F9 is.
        item = AddNavPaneLink(*FNavPane, image, [this, shown] {
            if (!FieldsTaken()) return false;
            ShowPage(shown);
            return true;
        });
        TkrNavBarItem* captioned = item;
        Caption(caption, [captioned](const WideString& text) { SetNavItemCaption(captioned, text); });
    };
    page(NavAbout, TabAbout, u"About", 0);
    page(NavLayout, TabLayout, u"Size and sound", 1);
    page(NavBackground, TabBackground, u"Background", 2);
    page(NavBgEffect, TabBgEffect, u"Effect", 3);
    page(NavText, TabText, u"Text and image", 4);
    page(NavURL, TabURL, u"Web links", 5);
    page(NavPublish, TabPublish, u"Publish", 6);
    ShowPage(TabAbout);
}

TRect TFormMain::NavLinkRect(TkrNavBarItem* item) { return ::NavLinkRect(*FNavPane, item); }

std::vector<std::pair<TkrNavBarItem*, TPagePanel*>> TFormMain::Pages() const {
    return {{NavAbout, TabAbout},   {NavLayout, TabLayout}, {NavBackground, TabBackground}, {NavBgEffect, TabBgEffect},
            {NavText, TabText},     {NavURL, TabURL},       {NavPublish, TabPublish}};
}

void TFormMain::ShowPage(TPagePanel* page) {
    // The pane's header names the page shown, and its link is the one the
    // pane highlights, however the page came to be shown.
    for (const auto& [item, panel] : Pages()) {
        panel->SetVisible(panel == page);
        if (panel == page) {
            SetNavPaneHeader(*FNavPane, NavItemCaption(item));
            SelectNavPaneLink(*FNavPane, item);
        }
    }
}

TPagePanel* TFormMain::VisiblePage() const {
    for (const auto& [item, panel] : Pages())
        if (panel->Visible()) return panel;
    return nullptr;
}

void TFormMain::BuildBottomRow() {
    constexpr int top = kClientHeight - kRowHeight + 8;
    auto button = [this](TUcButton*& b, int left, int width, const WideString& caption) {
        b = new TUcButton(this);
        b->SetBounds(left, top, width, 30);
        b->SetParent(this);
        Caption(caption, [b](const WideString& text) { b->SetCaption(text); });
    };
    button(BtnExit, kMargin, 100, u"Exit");
    BtnExit->OnClick = [this](TComponent*) { Close(); };
    button(BtnHelp, kMargin + 106, 100, u"Help");
    BtnHelp->OnClick = [this](TComponent*) { BtnHelpClick(); };
    button(BtnProject, kMargin + 212, 100, u"Project");
    BtnProject->OnClick = [this](TComponent*) { BtnProjectClick(); };
    button(BtnPreview, kClientWidth - kMargin - 150, 150, u"Preview");
    Caption(u"Preview", [this](const WideString& text) { BtnPreview->SetCaption(text + u" (F9)"); });
    Caption(u"Click or press shortcut key F9 to preview", [this](const WideString& text) { BtnPreview->SetHint(text); });
    BtnPreview->OnClick = [this](TComponent*) { BtnPreviewClick(); };
    // Enter in the window previews.
    BtnPreview->SetDefault(true);
    ChkAutoPreview = new TUcCheckBox(this);
    ChkAutoPreview->SetBounds(kMargin + 330, top + 2, kClientWidth - kMargin - 160 - (kMargin + 330), 26);
    ChkAutoPreview->SetParent(this);
    Caption(u"Automatic preview", [this](const WideString& text) { ChkAutoPreview->SetCaption(text); });
    ChkAutoPreview->OnClick = [this](TComponent*) { ChkAutoPreviewClick(); };

    auto item = [this](TUcMenuItem*& m, const WideString& caption) {
        m = new TUcMenuItem(this);
        Caption(caption, [m](const WideString& text) { m->SetWideCaption(text); });
    };
    PopupMenuHelp = new TUcPopupMenu(this);
    item(mnuLanguages, u"Languages");
    item(mnuHelp, u"Help");
    mnuHelp->OnClick = [this](TComponent*) { mnuHelpClick(); };
    item(mnuContact, u"Contact us");
    mnuContact->OnClick = [this](TComponent*) { mnuContactClick(); };
    auto* line = new TUcMenuItem(this);
    line->SetCaption("-");
    item(mnuAbout, u"About");
    mnuAbout->OnClick = [this](TComponent*) {
        TFormAbout about(nullptr);
        about.SetTemplateCount(BgTemplateCount + TextTemplateCount + ImageTemplateCount);
        about.ShowModal();
    };
    for (TUcMenuItem* m : {mnuLanguages, mnuHelp, mnuContact, line, mnuAbout}) PopupMenuHelp->Items()->Add(m);

    PopupMenuProject = new TUcPopupMenu(this);
    item(mnuNewBlank, u"New blank project");
    mnuNewBlank->OnClick = [this](TComponent*) { mnuNewBlankClick(); };
    item(mnuNewExample, u"New project from an example...");
    item(mnuOpenProject, u"Open project...");
    item(mnuSaveProject, u"Save project...");
    mnuNewExample->OnClick = [this](TComponent*) { mnuNewExampleClick(); };
    mnuOpenProject->OnClick = [this](TComponent*) { mnuOpenProjectClick(); };
    mnuSaveProject->OnClick = [this](TComponent*) { mnuSaveProjectClick(); };
    for (TUcMenuItem* m : {mnuNewBlank, mnuNewExample, mnuOpenProject, mnuSaveProject}) PopupMenuProject->Items()->Add(m);
}

void TFormMain::BuildLayoutPage() {
    TPagePanel* page = TabLayout;
    const int x0 = 16, indent = 40, valueColumn = 330;
    int y = 14;
    auto label = [this, page](TUcLabel*& l, int left, int top, const WideString& caption) {
        l = new TUcLabel(this);
        l->SetBounds(left, top + 5, 10, 10);
        l->SetParent(page);
        Caption(caption, [l](const WideString& text) { l->SetCaption(text); });
    };
    auto check = [this, page](TUcCheckBox*& c, int left, int top, int width, const WideString& caption) {
        c = new TUcCheckBox(this);
        c->SetBounds(left, top, width, kEditHeight);
        c->SetParent(page);
        Caption(caption, [c](const WideString& text) { c->SetCaption(text); });
    };
    auto number = [this, page](TUcEdit*& e, TUcUpDown*& u, int left, int top, int min, int max, int value) {
        auto* numberEdit = new TNumberEdit(this);
        e = numberEdit;
        e->SetBounds(left, top, 90, kEditHeight);
        e->SetParent(page);
        u = new TUcUpDown(this);
        u->SetParent(page);
        u->SetMin(min);
        u->SetMax(max);
        u->Thousands = false;
        u->SetAssociate(e);
        SetSpin(e, u, value);
        e->OnChange = [this](TComponent*) { MarkPreviewNeeded(); };
        numberEdit->OnLeave = [numberEdit, upDown = u](TComponent*) { SettleSpin(numberEdit, upDown); };
    };
    auto colour = [this, page](TColorButton*& b, int left, int top) {
        b = new TColorButton(this);
        b->SetBounds(left, top, 60, kEditHeight);
        b->SetParent(page);
    };

    label(LblMovieWidth, x0, y, u"Movie width (pixels):");
    number(EditMovieWidth, UpDownMovieWidth, valueColumn, y, 1, 10000, 400);
    y += kLine;
    label(LblMovieHeight, x0, y, u"Movie height (pixels):");
    number(EditMovieHeight, UpDownMovieHeight, valueColumn, y, 1, 10000, 300);
    EditMovieWidth->OnChange = [this](TComponent*) { EditMovieWidthChange(); };
    EditMovieHeight->OnChange = [this](TComponent*) { EditMovieWidthChange(); };
    y += kLine;
    label(LblFrameRate, x0, y, u"Frame rate (frames per second):");
    number(EditFrameRate, UpDownFrameRate, valueColumn, y, 1, 100, 24);
    y += kLine + 6;

    check(ChkBorder, x0, y, valueColumn - x0 - 8, u"Border around the movie");
    ChkBorder->OnClick = [this](TComponent*) { ChkBorderClick(); };
    y += kLine;
    label(LblBorderColor, x0 + indent, y, u"Border color:");
    colour(ColorBorder, valueColumn, y);
    ColorBorder->OnColorSelected = [this](TComponent*, TColor) { MarkPreviewNeeded(); };
    y += kLine;
    label(lblBorderSize, x0 + indent, y, u"Border width (pixels):");
    number(EditBorder, UpDownBorder, valueColumn, y, 1, 100, 1);
    y += kLine + 6;

    check(ChkSound, x0, y, valueColumn - x0 - 8, u"Background sound");
    ChkSound->OnClick = [this](TComponent*) { ChkSoundClick(); };
    y += kLine;
    label(LblSoundFile, x0 + indent, y, u"Sound file:");
    EditSoundFile = new TUcEdit(this);
    EditSoundFile->SetBounds(x0 + indent + 110, y, kPageWidth - (x0 + indent + 110) - 130, kEditHeight);
    EditSoundFile->SetParent(page);
    EditSoundFile->OnChange = [this](TComponent*) { MarkPreviewNeeded(); };
    BtnBrowseSound = new TUcButton(this);
    BtnBrowseSound->SetBounds(kPageWidth - 122, y - 1, 106, 28);
    BtnBrowseSound->SetParent(page);
    Caption(u"Browse...", [this](const WideString& text) { BtnBrowseSound->SetCaption(text); });
    BtnBrowseSound->OnClick = [this](TComponent*) { BtnBrowseSoundClick(); };
    y += kLine;
    check(ChkSoundLoop, x0 + indent, y, valueColumn - x0 - indent - 8, u"Repeat the sound (times):");
    ChkSoundLoop->OnClick = [this](TComponent*) { ChkSoundLoopClick(); };
    number(EditSoundLoop, UpDownSoundLoop, valueColumn, y, 1, 100, 1);
    y += kLine + 6;

    check(ChkLoop, x0, y, valueColumn - x0 - 8, u"Repeat the movie (times):");
    ChkLoop->OnClick = [this](TComponent*) { MarkPreviewNeeded(); };
    number(EditLoop, UpDownLoop, valueColumn, y, 1, 100, 1);
    y += kLine;
    check(ChkCompress, x0, y, kPageWidth - x0 - 16, u"Compress the movie");
    ChkCompress->OnClick = [this](TComponent*) { MarkPreviewNeeded(); };
    y += kLine + 6;

    check(ChkPreloader, x0, y, valueColumn - x0 - 8, u"Preloader");
    ChkPreloader->OnClick = [this](TComponent*) { ChkPreloaderClick(); };
    CmbPreLoader = new TUcComboBox(this);
    CmbPreLoader->SetBounds(valueColumn, y, kPageWidth - valueColumn - 16, kEditHeight);
    CmbPreLoader->SetParent(page);
    CmbPreLoader->SetStyle(csDropDownList);
    CmbPreLoader->OnChange = [this](TComponent*) { CmbPreLoaderChange(); };
    y += kLine;
    label(LblPlColor, x0 + indent, y, u"Preloader color:");
    colour(ColorPl, valueColumn, y);
    ColorPl->OnColorSelected = [this](TComponent*, TColor) { ColorPlColorSelected(); };
    y += kLine;
    label(LblPlBgColor, x0 + indent, y, u"Preloader background color:");
    colour(ColorPlBg, valueColumn, y);
    ColorPlBg->OnColorSelected = [this](TComponent*, TColor) { ColorPlBgColorSelected(); };
}

void TFormMain::BuildURLPage() {
    TPagePanel* page = TabURL;
    auto group = [&](TFramePanel*& box, TUcCheckBox*& chk, TUcRadioButton*& rdoUrl, TUcRadioButton*& rdoTag,
                     TUcEdit*& edit, TUcLabel*& lbl, TUcComboBox*& cmb, int top, const WideString& caption,
                     const WideString& checkCaption) {
        box = new TFramePanel(this);
        box->SetBounds(12, top, kPageWidth - 24, 200);
        box->SetParent(page);
        Caption(caption, [box](const WideString& text) { box->SetCaption(text); });
        int y = 30;
        chk = new TUcCheckBox(this);
        chk->SetBounds(14, y, kPageWidth - 60, kEditHeight);
        chk->SetParent(box);
        Caption(checkCaption, [chk](const WideString& text) { chk->SetCaption(text); });
        y += kLine;
        rdoUrl = new TUcRadioButton(this);
        rdoUrl->SetBounds(40, y, 200, kEditHeight);
        rdoUrl->SetParent(box);
        Caption(u"Web address:", [rdoUrl](const WideString& text) { rdoUrl->SetCaption(text); });
        edit = new TUcEdit(this);
        edit->SetBounds(250, y, kPageWidth - 24 - 250 - 16, kEditHeight);
        edit->SetParent(box);
        edit->OnChange = [this](TComponent*) { MarkPreviewNeeded(); };
        y += kLine;
        rdoTag = new TUcRadioButton(this);
        rdoTag->SetBounds(40, y, kPageWidth - 24 - 40 - 16, kEditHeight);
        rdoTag->SetParent(box);
        Caption(u"The address in the clickTAG variable", [rdoTag](const WideString& text) { rdoTag->SetCaption(text); });
        y += kLine;
        lbl = new TUcLabel(this);
        lbl->SetBounds(40, y + 5, 10, 10);
        lbl->SetParent(box);
        Caption(u"Target window:", [lbl](const WideString& text) { lbl->SetCaption(text); });
        cmb = new TUcComboBox(this);
        cmb->SetBounds(250, y, 160, kEditHeight);
        cmb->SetParent(box);
        cmb->OnChange = [this](TComponent*) { MarkPreviewNeeded(); };
        rdoUrl->SetChecked(true);
    };
    group(GbxURL, ChkURLOnClose, RdoURLOnClose, RdoClickTagOnClose, EditURLOnClose, LblURLOnCloseTarget,
          CmbURLTargetOnClose, 10, u"URL opened when the movie ends", u"Open a web page when the movie ends");
    group(GbxURLOnClick, ChkURLOnClick, RdoURLOnClick, RdoClickTAGOnClick, EditURLOnClick, LblURLOnClickTarget,
          CmbURLTargetOnClick, 230, u"URL opened on a click on the movie", u"Open a web page when the movie is clicked");
    ChkURLOnClose->OnClick = [this](TComponent*) { ChkURLOnCloseClick(); };
    ChkURLOnClick->OnClick = [this](TComponent*) { ChkURLOnClickClick(); };
    RdoURLOnClose->OnClick = [this](TComponent*) { RdoURLOnCloseClick(); };
    RdoClickTagOnClose->OnClick = [this](TComponent*) { RdoURLOnCloseClick(); };
    RdoURLOnClick->OnClick = [this](TComponent*) { RdoURLOnClickClick(); };
    RdoClickTAGOnClick->OnClick = [this](TComponent*) { RdoURLOnClickClick(); };
}

void TFormMain::PageLabel(TUcLabel*& l, TPagePanel* page, int left, int top, const WideString& caption) {
    l = new TUcLabel(this);
    l->SetBounds(left, top, 10, 10);
    l->SetParent(page);
    Caption(caption, [l](const WideString& text) { l->SetCaption(text); });
}

void TFormMain::BuildAboutPage() {
    LblAboutTitle = new TUcLabel(this);
    LblAboutTitle->Font.Height = -28;
    LblAboutTitle->Font.Bold = true;
    LblAboutTitle->Font.Color = RGBColor(0x20, 0x4A, 0x87);
    LblAboutTitle->SetBounds(24, 24, 10, 10);
    LblAboutTitle->SetParent(TabAbout);
    Caption(kTitle, [this](const WideString& text) { LblAboutTitle->SetCaption(text); });
    PageLabel(LblAboutText, TabAbout, 26, 74, u"Short animated movies for the web: intros and banners.");
    LblVersion = new TUcLabel(this);
    LblVersion->SetBounds(26, 100, 10, 10);
    LblVersion->SetParent(TabAbout);
    auto link = [&](TUcLabel*& l, int top, const WideString& caption, std::function<void()> click) {
        PageLabel(l, TabAbout, 26, top, caption);
        l->Font.Color = RGBColor(0x00, 0x33, 0xCC);
        l->Font.Underline = true;
        l->SetCursor(crHandPoint);
        l->OnClick = [click](TComponent*) { click(); };
    };
    link(LblWebsiteURL, 140, u"Visit our web site", [this] { LblWebsiteURLClick(); });
    link(LblContactUsURL, 170, u"Contact us", [this] { LblContactUsURLClick(); });
    link(LblFontFAQ, 200, u"Questions about fonts", [this] { LblFontFAQClick(); });
    BtnUpdate = new TUcButton(this);
    BtnUpdate->SetBounds(26, 240, 200, 30);
    BtnUpdate->SetParent(TabAbout);
    Caption(u"Check for updates", [this](const WideString& text) { BtnUpdate->SetCaption(text); });
    BtnUpdate->OnClick = [this](TComponent*) { BtnUpdateClick(); };
}

void TFormMain::BuildPublishPage() {
    BtnPublish = new TUcButton(this);
    BtnPublish->SetBounds(16, 16, 160, 30);
    BtnPublish->SetParent(TabPublish);
    Caption(u"Publish...", [this](const WideString& text) { BtnPublish->SetCaption(text); });
    BtnPublish->SetEnabled(false);
    PageLabel(LblPublishNote, TabPublish, 16, 60, u"The HTML code that shows the movie on a web page:");
    MemoPublishHTML = new TUcMemo(this);
    MemoPublishHTML->SetBounds(16, 84, kPageWidth - 32, kPageHeight - 84 - 56);
    MemoPublishHTML->SetParent(TabPublish);
    MemoPublishHTML->SetReadOnly(true);
    BtnCopyHTML = new TUcButton(this);
    BtnCopyHTML->SetBounds(16, kPageHeight - 44, 200, 30);
    BtnCopyHTML->SetParent(TabPublish);
    Caption(u"Copy the HTML code", [this](const WideString& text) { BtnCopyHTML->SetCaption(text); });
    Caption(u"Copy HTML code to clipboard and paste it to your web page",
            [this](const WideString& text) { BtnCopyHTML->SetHint(text); });
    BtnCopyHTML->OnClick = [this](TComponent*) { BtnCopyHTMLClick(); };
    BtnOpenInBrowser = new TUcButton(this);
    BtnOpenInBrowser->SetBounds(232, kPageHeight - 44, 200, 30);
    BtnOpenInBrowser->SetParent(TabPublish);
    Caption(u"Open in browser", [this](const WideString& text) { BtnOpenInBrowser->SetCaption(text); });
    Caption(u"Show the published page in the web browser, given by the program's own web server",
            [this](const WideString& text) { BtnOpenInBrowser->SetHint(text); });
    BtnOpenInBrowser->OnClick = [this](TComponent*) { BtnOpenInBrowserClick(); };
    BtnOpenInBrowser->SetEnabled(false);

    // The pages whose editors come later say what the project holds.
    PageLabel(LblTextNote, TabText, 16, 16, u"The texts and pictures of the movie are kept with the project.");
}

// ---------------------------------------------------------------- creation

void TFormMain::FormCreate() {
    CreationSteps.clear();
    auto step = [this](const char* name) { CreationSteps.emplace_back(name); };
    try {
        // 1. Flags.
        FirstActivation = true;
        FontDialogOpen = false;
        step("flags");

        // 2. The language menu: one item a language file, sorted by name.
        FillLanguageMenu(*mnuLanguages);
        step("language menu");

        // 3. State flags.
        ProjectLoading = false;
        PreviewNeeded = false;
        FSettingPreloaderColors = false;
        step("state");

        // 4. The pane's header centred; the About page shown.
        CenterNavPaneHeader(*FNavPane);
        ShowPage(TabAbout);
        step("navigation");

        // 5. The preloaders.
        // Read ahead by the program's start, or else now.
        TTemplatesAhead* const ahead = StartTemplatesAhead();
        if (ahead) ahead->TakePreloaders(FState->CmbPreLoader);
        else LoadPreloaderList(FState->CmbPreLoader);
        CmbPreLoader->Items().Clear();
        for (const TPreloaderItem& item : FState->CmbPreLoader) CmbPreLoader->Items().Add(item.FileName);
        FState->CmbPreLoaderIndex = FState->CmbPreLoader.empty() ? -1 : 0;
        FState->CmbPreLoaderText = FState->CmbPreLoader.empty() ? WideString() : FState->CmbPreLoader[0].FileName;
        if (!FState->CmbPreLoader.empty()) ApplyPreloaderColors(*FState, *FState->CmbPreLoader[0].Effect);
        step("preloaders");

        // 6-8. The background templates.
        BgTemplateCount = ahead ? ahead->TakeEffects(ekBackground, FState->TreeBg) : ScanEffectFolder(ekBackground, FState->TreeBg);
        step("background templates");

        // 9-10. The picture templates.
        ImageTemplateCount = ahead ? ahead->TakeEffects(ekImage, FState->TreeImageEffect) : ScanEffectFolder(ekImage, FState->TreeImageEffect);
        FillPictureEffectTree();
        step("picture templates");

        // 11. The font style "default", the only one.
        FState->CmbFontFormat.clear();
        FState->CmbFontFormat.push_back(NewFontStyle(u"default"));
        FontStylesFromState();
        step("font style");

        // 13. The text templates.
        TextTemplateCount = ahead ? ahead->TakeEffects(ekText, FState->TreeTextEffect) : ScanEffectFolder(ekText, FState->TreeTextEffect);
        step("text templates");

        // 14. The target lists.
        for (TUcComboBox* list : {CmbURLTargetOnClose, CmbURLTargetOnClick}) {
            list->Items().Clear();
            for (const char16_t* target : {u"_blank", u"_top", u"_parent", u"_self"}) list->Items().Add(target);
        }
        step("target lists");

        // 15. The interface language (unless the first paint set it). A file
        // that cannot be read is shown and the window goes on in English:
        // the last project is still read (else closing would write the blank
        // project over it).
        try {
            if (!std::exchange(FStartupLanguageApplied, false)) ApplyStartupLanguage();
        } catch (const ELanguageError& error) {
            Application().ShowException(error);
        }
        Recaption();
        step("language");

        // 16. The last run: the per-user "config.ini", else the one beside
        // the program, else the blank project.
        StateToControls();
        WideString config = ConfigFile();
        // Whatever stands at the user's place is the user's, a link to
        // nothing too: it is judged, not passed over.
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(UcSystem::WideToUtf8(config), error))) {
            config = GetProgramFolder() + u"config.ini";
            if (!std::filesystem::exists(UcSystem::WideToUtf8(config), error)) config = GetProgramFolder() + u"default.ini";
        }
        // A file refused and left in its place is not written over.
        FLastProjectRead = ReadLastProject(config);
        // What the creation's own settings marked is no change of the user's.
        SaveTimer->SetEnabled(false);
        FSavedText = CurrentProjectText();
        FUnsavedAtStart = GetProjectUnsaved();
        step("last project");

        // 17. The automatic preview.
        ChkAutoPreview->SetChecked(GetAutoPreview());
        PreviewTimer->SetEnabled(ChkAutoPreview->Checked());
        step("automatic preview");
    } catch (const std::exception& error) {
        Application().ShowException(error);
    }
}

// ---------------------------------------------------------------- project

void TFormMain::ControlsToState() {
    TProjectState& s = *FState;
    s.UpDownMovieWidth = SpinValue(EditMovieWidth, UpDownMovieWidth);
    s.UpDownMovieHeight = SpinValue(EditMovieHeight, UpDownMovieHeight);
    s.UpDownFrameRate = SpinValue(EditFrameRate, UpDownFrameRate);
    s.ChkBorder = ChkBorder->Checked();
    s.ColorBorder = ColorBorder->SelectedColor();
    s.UpDownBorder = SpinValue(EditBorder, UpDownBorder);
    s.ChkSound = ChkSound->Checked();
    s.EditSoundFile = EditSoundFile->Text();
    s.ChkSoundLoop = ChkSoundLoop->Checked();
    s.UpDownSoundLoop = SpinValue(EditSoundLoop, UpDownSoundLoop);
    s.ChkCompress = ChkCompress->Checked();
    s.ChkLoop = ChkLoop->Checked();
    s.UpDownLoop = SpinValue(EditLoop, UpDownLoop);
    s.ChkPreloader = ChkPreloader->Checked();
    s.CmbPreLoaderIndex = CmbPreLoader->ItemIndex();
    s.CmbPreLoaderText = s.CmbPreLoaderIndex >= 0 ? CmbPreLoader->Items().Get(s.CmbPreLoaderIndex) : WideString();
    s.ColorPl = ColorPl->SelectedColor();
    s.ColorPlBg = ColorPlBg->SelectedColor();
    s.ChkURLOnClose = ChkURLOnClose->Checked();
    s.RdoClickTagOnClose = RdoClickTagOnClose->Checked();
    s.EditURLOnClose = EditURLOnClose->Text();
    s.CmbURLTargetOnClose = CmbURLTargetOnClose->Text();
    s.ChkURLOnClick = ChkURLOnClick->Checked();
    s.RdoClickTAGOnClick = RdoClickTAGOnClick->Checked();
    s.EditURLOnClick = EditURLOnClick->Text();
    s.CmbURLTargetOnClick = CmbURLTargetOnClick->Text();
    StagesToState();
    BackgroundToState();
}

void TFormMain::StateToControls() {
    const bool loading = ProjectLoading;
    ProjectLoading = true;
    const TProjectState& s = *FState;
    SetSpin(EditMovieWidth, UpDownMovieWidth, s.UpDownMovieWidth);
    SetSpin(EditMovieHeight, UpDownMovieHeight, s.UpDownMovieHeight);
    SetSpin(EditFrameRate, UpDownFrameRate, s.UpDownFrameRate);
    ChkBorder->SetChecked(s.ChkBorder);
    ColorBorder->SetSelectedColor(s.ColorBorder);
    SetSpin(EditBorder, UpDownBorder, s.UpDownBorder);
    ChkSound->SetChecked(s.ChkSound);
    EditSoundFile->SetText(s.EditSoundFile);
    ChkSoundLoop->SetChecked(s.ChkSoundLoop);
    SetSpin(EditSoundLoop, UpDownSoundLoop, s.UpDownSoundLoop);
    ChkCompress->SetChecked(s.ChkCompress);
    ChkLoop->SetChecked(s.ChkLoop);
    SetSpin(EditLoop, UpDownLoop, s.UpDownLoop);
    ChkPreloader->SetChecked(s.ChkPreloader);
    FSettingPreloaderColors = true;
    // A project's preloader whose template is missing joins the list while
    // the project is open.
    if (CmbPreLoader->Items().Count() != static_cast<int>(s.CmbPreLoader.size())) {
        CmbPreLoader->Items().Clear();
        for (const TPreloaderItem& item : s.CmbPreLoader) CmbPreLoader->Items().Add(item.FileName);
    }
    CmbPreLoader->SetItemIndex(s.CmbPreLoaderIndex);
    ColorPl->SetSelectedColor(s.ColorPl);
    ColorPlBg->SetSelectedColor(s.ColorPlBg);
    FSettingPreloaderColors = false;
    ChkURLOnClose->SetChecked(s.ChkURLOnClose);
    RdoURLOnClose->SetChecked(!s.RdoClickTagOnClose);
    RdoClickTagOnClose->SetChecked(s.RdoClickTagOnClose);
    EditURLOnClose->SetText(s.EditURLOnClose);
    CmbURLTargetOnClose->SetText(s.CmbURLTargetOnClose);
    ChkURLOnClick->SetChecked(s.ChkURLOnClick);
    RdoURLOnClick->SetChecked(!s.RdoClickTAGOnClick);
    RdoClickTAGOnClick->SetChecked(s.RdoClickTAGOnClick);
    EditURLOnClick->SetText(s.EditURLOnClick);
    CmbURLTargetOnClick->SetText(s.CmbURLTargetOnClick);
    // The enabling rules follow the values (the handlers ran while the
    // project was loading, so none of them marked the preview).
    ChkBorderClick();
    ChkSoundClick();
    ChkPreloaderClick();
    ChkURLOnCloseClick();
    ChkURLOnClickClick();
    UpdateSpinRanges();
    BackgroundFromState();
    FontStylesFromState();
    StagesFromState();
    ProjectLoading = loading;
}

namespace {
// "%s" of a sentence in the interface's language given its value.
WideString WithValue(WideString text, const WideString& value) {
    if (const size_t at = text.find(u"%s"); at != WideString::npos) text.replace(at, 2, value);
    return text;
}

// A name beside the file that nothing holds yet: "config (not opened).ini"
// in the interface's language, then " 2", " 3" and so on.
std::filesystem::path NameAside(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    const std::string stem = file.stem().string(), extension = file.extension().string();
    // A translation is a part of a name: it may not name a folder.
    std::string word = UcSystem::WideToUtf8(LangText(u"not opened"));
    std::replace(word.begin(), word.end(), '/', '-');
    for (int n = 1;; ++n) {
        std::filesystem::path aside =
            folder / (stem + " (" + word + (n > 1 ? " " + std::to_string(n) : std::string()) + ")" + extension);
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(aside, error))) return aside;
    }
}
}  // namespace

bool TFormMain::ReadLastProject(const WideString& path) {
    std::error_code missing;
    if (!std::filesystem::exists(std::filesystem::symlink_status(UcSystem::WideToUtf8(path), missing))) return true;
    const TProjectFileCheck check = LoadProject(path);
    if (check.Fault.empty()) return true;
    // Refused as Open refuses it: a part of a file would be a project that
    // cannot even preview. The blank project takes its place, and the file
    // goes aside, for closing writes the project shown to "config.ini".
    WideString text = LangText(u"The last project cannot be opened; the blank project is shown in its place.") + u"\n" +
                      path + u"\n" + check.Fault;
    bool mayWrite = true;
    if (path == ConfigFile()) {
        const std::filesystem::path file = UcSystem::WideToUtf8(path), aside = NameAside(file);
        std::error_code error;
        // What stands there is named as what it is: a folder is no file.
        const bool folder = std::filesystem::is_directory(std::filesystem::symlink_status(file, error));
        std::filesystem::rename(file, aside, error);
        if (!error) {
            text += u"\n" + WithValue(folder ? LangText(u"The folder is kept as \"%s\".") : LangText(u"The file is kept as \"%s\"."),
                                      UcSystem::Utf8ToWide(aside.string()));
        } else {
            text += u"\n" + (folder ? LangText(u"The folder stays where it is, and the program will not write over it.")
                                     : LangText(u"It stays where it is, and the program will not write over it."));
            mayWrite = false;
        }
    }
    const WideString blank = GetProgramFolder() + u"default.ini";
    if (path != blank) {
        try {
            ReadProjectFile(blank);
        } catch (const std::exception& error) {
            Application().ShowException(error);
        }
    }
    Application().MessageBox(UcSystem::WideToUtf8(text), "", MB_OK | MB_ICONWARNING);
    return mayWrite;
}

TProjectFileCheck TFormMain::LoadProject(const WideString& path) {
    ProjectLoading = true;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{ProjectLoading};
    TProjectReadProblems problems;
    const TProjectFileCheck check = ::OpenProjectFile(path, *FState, &problems);
    if (!check.Fault.empty()) return check;
    // Nothing a publish or export writes goes over the file the project came from.
    FState->ProjectFiles = {ConfigFile(), path};
    StateToControls();
    ShowReadChanges(path, check.Shortfall, problems);
    return check;
}

bool TFormMain::ReadProjectFile(const WideString& path, const WideString& shortfall) {
    ProjectLoading = true;
    struct TClear {
        bool& flag;
        ~TClear() { flag = false; }
    } clear{ProjectLoading};
    TProjectReadProblems problems;
    if (!::ReadProjectFile(path, *FState, &problems)) return false;
    // A new project: kept only in the file between runs until it is saved.
    FState->ProjectFiles = {ConfigFile()};
    StateToControls();
    ShowReadChanges(path, shortfall, problems);
    return true;
}

void TFormMain::ShowReadChanges(const WideString& path, const WideString& shortfall,
                                const TProjectReadProblems& problems) {
    if (problems.empty() && shortfall.empty()) return;
    // The file is named: the box may come at start-up, before the user has
    // chosen any.
    WideString text = LangText(u"The project was read with these changes:") + u"\n" + path;
    if (!shortfall.empty()) text += u"\n" + shortfall;
    for (const WideString& line : problems) text += u"\n" + line;
    Application().MessageBox(UcSystem::WideToUtf8(text), "", MB_OK | MB_ICONWARNING);
}

void TFormMain::WriteProjectFile(const WideString& path) {
    ControlsToState();
    const std::unique_ptr<ProjectRecord> project = GatherProject(*FState);
    ::WriteProjectFile(path, *project);
}

// ---------------------------------------------------------------- project commands

namespace {
constexpr const char16_t* kProjectFilter = u" (*.ini)|*.ini|";
}  // namespace

bool TFormMain::ConfirmDiscardChanges() {
    // The changes weighed are those the fields take.
    if (!FieldsTaken()) return false;
    if (!Modified()) return true;
    switch (OnAskSaveChanges(LangText(u"The project has changes that were not saved. Do you want to save them first?"))) {
        case IDYES: return mnuSaveProjectClick();
        case IDNO: return true;
        default: return false;
    }
}

WideString TFormMain::ProjectDialogFolder() const {
    if (!FProjectFolder.empty()) return FProjectFolder;
    // The last run's, while it is there.
    const WideString stored = GetProjectFolder();
    std::error_code error;
    if (!stored.empty() && std::filesystem::is_directory(UcSystem::WideToUtf8(stored), error)) return stored;
    return UcSystem::Utf8ToWide(XdgDocumentsDir());
}

void TFormMain::RememberProjectFolder(const WideString& file) {
    const std::filesystem::path parent = std::filesystem::path(UcSystem::WideToUtf8(file)).parent_path();
    if (parent.empty()) return;
    FProjectFolder = UcSystem::Utf8ToWide(parent.string());
    SetProjectFolder(FProjectFolder);
}

bool TFormMain::mnuSaveProjectClick() {
    if (!FieldsTaken()) return false;
    TSaveDialog dialog(nullptr);
    dialog.Filter = LangText(u"Project files") + kProjectFilter + LangText(u"All files (*.*)") + u"|*";
    dialog.DefaultExt = u"ini";
    dialog.InitialDir = ProjectDialogFolder();
    if (!dialog.Execute()) return false;
    RememberProjectFolder(dialog.FileName);
    return SaveProjectAs(dialog.FileName);
}

bool TFormMain::SaveProjectAs(const WideString& path) {
    try {
        WriteProjectFile(path);
    } catch (const std::exception& error) {
        Application().ShowException(error);
        return false;
    }
    FState->ProjectFiles = {ConfigFile(), path};
    SetModified(false);
    return true;
}

void TFormMain::ChooseProjectToOpen(bool example) {
    if (!ConfirmDiscardChanges()) return;
    TOpenDialog dialog(nullptr);
    dialog.Filter = LangText(u"Project files") + kProjectFilter + LangText(u"All files (*.*)") + u"|*";
    dialog.InitialDir = example ? GetProgramFolder() + u"examples" : ProjectDialogFolder();
    if (!dialog.Execute()) return;
    if (!example) RememberProjectFolder(dialog.FileName);
    OpenProject(dialog.FileName);
}

void TFormMain::mnuOpenProjectClick() { ChooseProjectToOpen(false); }
void TFormMain::mnuNewExampleClick() { ChooseProjectToOpen(true); }

void TFormMain::mnuNewBlankClick() {
    if (!ConfirmDiscardChanges()) return;
    const WideString blank = GetProgramFolder() + u"default.ini";
    // The program's own blank project is read as it is; without it the
    // project stays as it was.
    try {
        if (ReadProjectFile(blank)) ProjectReplaced();
        else BtnPreviewClick();
    } catch (const std::exception& error) {
        Application().ShowException(error);
    }
}

void TFormMain::ProjectReplaced() {
    SetModified(false);
    // "config.ini" follows the project shown.
    SaveTimer->SetEnabled(false);
    SaveTimer->SetEnabled(true);
    // One preview of the project read (nothing marked it meanwhile).
    BtnPreviewClick();
}

bool TFormMain::OpenProject(const WideString& path) {
    try {
        const TProjectFileCheck check = LoadProject(path);
        if (!check.Fault.empty()) {
            Application().MessageBox(
                UcSystem::WideToUtf8(LangText(u"This file cannot be opened as a project; the current project is kept.") +
                                     u"\n" + path + u"\n" + check.Fault),
                "", MB_OK | MB_ICONERROR);
            return false;
        }
    } catch (const std::exception& error) {
        Application().ShowException(error);
        return false;
    }
    ProjectReplaced();
    return true;
}

// ---------------------------------------------------------------- preview

void TFormMain::ShowPreviewWindow(const WideString& path, int width, int height) {
    // The window is made with the first preview and kept (its player page
    // with it).
    if (!FPreview) FPreview = std::make_unique<TFormPreview>(nullptr);
    FPreview->ShowWarnings(path == LastPreviewFile ? LastPreviewWarnings : std::vector<WideString>());
    // At the first start the main window stands where the program put it:
    // the first preview makes room beside it when the screen holds both.
    int32_t storedLeft = 0, storedTop = 0;
    if (!FPreview->Placed() && FProgramPlace && FProgramPlace->X == Left() && FProgramPlace->Y == Top() &&
        !GetWindowPlace("Preview", storedLeft, storedTop)) {
        const TPoint shown = FPreview->MovieShownSize(width, height);
        FPreview->SetClientSize(shown.X, shown.Y);
        SetBounds(LeftMakingRoom(BoundsRect(), FPreview->Width(), Application().Backend().WorkArea()), Top(), Width(),
                  Height());
        FProgramPlace.reset();
    }
    FPreview->ShowMovie(path, width, height, Left(), Top(), Width(),
                        path == LastPreviewFile ? LastPreviewStillAfter : 0);
}

void TFormMain::CreateWnd() {
    // The window is made when it is first shown: whether the first
    // activation's preview comes before or after depends on the machine's
    // speed, so nothing done here may leave a preview pending.
    const bool loading = ProjectLoading;
    ProjectLoading = true;
    struct TRestore {
        bool& flag;
        bool value;
        ~TRestore() { flag = value; }
    } restore{ProjectLoading, loading};
    TUcForm::CreateWnd();
}

void TFormMain::MarkPreviewNeeded() {
    if (ProjectLoading) return;
    // Every edit of the project passes here: it is kept in "config.ini" once
    // the edits settle (what the window's creation sets up is no edit).
    if (FLastProjectRead && !FClosed) {
        SaveTimer->SetEnabled(false);
        SaveTimer->SetEnabled(true);
    }
    if (ChkAutoPreview->Checked()) PreviewNeeded = true;
}

std::string TFormMain::CurrentProjectText() {
    ControlsToState();
    const std::unique_ptr<ProjectRecord> project = GatherProject(*FState);
    return ProjectFileText(*project);
}

bool TFormMain::Modified() { return FUnsavedAtStart || CurrentProjectText() != FSavedText; }

void TFormMain::SetModified(bool modified) {
    FUnsavedAtStart = modified;
    if (!modified) FSavedText = CurrentProjectText();
    SetProjectUnsaved(modified);
}

void TFormMain::AutoSave() {
    // While an export runs the window is disabled and its project in use:
    // the timer tries again later.
    if (!Enabled()) return;
    SaveTimer->SetEnabled(false);
    // The last run's file, refused and left where it was, is the user's.
    if (!FLastProjectRead) return;
    try {
        WriteProjectFile(ConfigFile());
        FAutoSaveFailed = false;
        // A restart after a crash still knows these changes are not saved.
        SetProjectUnsaved(Modified());
    } catch (const std::exception& error) {
        // Said once, not after every edit; closing tries again.
        if (!FAutoSaveFailed) Application().ShowException(error);
        FAutoSaveFailed = true;
    }
}

bool TFormMain::BuildPreview() {
    try {
        ActionPreviewExecute();
        return true;
    } catch (const std::exception& error) {
        Application().ShowException(error);
        return false;
    }
}

void TFormMain::PreviewTimerTimer() {
    if (!PreviewNeeded || !ChkAutoPreview->Checked()) return;
    PreviewNeeded = false;
    BuildPreview();
    // The font-style dialog keeps the focus while its changes are previewed.
    if (FontDialogOpen && FFormFontOption && FFormFontOption->Visible()) FFormFontOption->SetFocus();
}

void TFormMain::ChkAutoPreviewClick() {
    PreviewTimer->SetEnabled(ChkAutoPreview->Checked());
    if (ProjectLoading) return;
    SetAutoPreview(ChkAutoPreview->Checked());
}

void TFormMain::ActionPreviewExecute() {
    ControlsToState();
    const WideString path = GetProgramDataFolder() + u"preview.swf";
    const std::unique_ptr<ProjectRecord> project = GatherProject(*FState);
    // What the movie lacks of the project is said above the movie, as
    // publishing says it.
    std::vector<WideString> warnings;
    TComposeOptions compose;
    compose.OnWarning = [&warnings](const WideString& w) { warnings.push_back(w); };
    ComposeMovie(*project, path, compose);
    LastPreviewWarnings = warnings;
    PreviewNeeded = false;
    ++PreviewCount;
    LastPreviewFile = path;
    LastPreviewStillAfter = ComposedMovieStillAfter(*project);
    if (OnShowPreview) OnShowPreview(path, FState->UpDownMovieWidth, FState->UpDownMovieHeight);
}

bool TFormMain::FieldsTaken() { return SettleNumbers(*this); }

void TFormMain::BtnPreviewClick() {
    // Enter in a number field previews without leaving it: a text the
    // field refuses is said first, as leaving it says it, and the movie
    // waits for a number it takes.
    if (!FieldsTaken()) return;
    if (BuildPreview() && FPreview && FPreview->Visible()) FPreview->BringToFront();
}

void TFormMain::FormActivate() {
    if (!FirstActivation) return;
    FirstActivation = false;
    try {
        ActionPreviewExecute();
        // The update check, every UpdateDays whole days: today is stored
        // before the dialog shows.
        if (GetAutoUpdate()) {
            const double today = std::floor(NowAsDateTime());
            if (std::floor(today - GetUpdateDate()) >= GetUpdateDays()) {
                SetUpdateDate(today);
                if (OnShowUpdate) OnShowUpdate();
            }
        }
    } catch (const std::exception& error) {
        Application().ShowException(error);
    }
}

void TFormMain::FormClose() {
    if (FClosed) return;
    FClosed = true;
    PreviewTimer->SetEnabled(false);
    SaveTimer->SetEnabled(false);
    StoreWindowPlace(*this, "Main");
    if (FPreview && FPreview->Placed()) SetWindowPlace("Preview", FPreview->Place().X, FPreview->Place().Y);
    // A start that failed before the last project was read holds the blank
    // project: writing it would lose the user's.
    if (!FLastProjectRead) return;
    try {
        WriteProjectFile(ConfigFile());
    } catch (const std::exception& error) {
        Application().ShowException(error);
    }
}

// ---------------------------------------------------------------- menus and links

void TFormMain::BtnHelpClick() {
    const TPoint origin = BtnHelp->ClientOrigin();
    const TPoint at{origin.X + BtnHelp->Width() + 2, origin.Y};
    PopupMenuHelp->Popup(at.X, at.Y);
}

void TFormMain::BtnProjectClick() {
    const TPoint origin = BtnProject->ClientOrigin();
    const TPoint at{origin.X + BtnProject->Width() + 2, origin.Y};
    PopupMenuProject->Popup(at.X, at.Y);
}

void TFormMain::OpenAddress(const WideString& address) { OpenVendorPage(address); }

void TFormMain::mnuHelpClick() {
    // The help page of the page shown.
    const std::pair<TPagePanel*, const char16_t*> pages[] = {
        {TabAbout, HelpPages::About},     {TabLayout, HelpPages::SizeAndSound}, {TabBackground, HelpPages::Background},
        {TabBgEffect, HelpPages::Effect}, {TabText, HelpPages::TextAndImage},   {TabURL, HelpPages::WebLinks},
        {TabPublish, HelpPages::Publish}};
    WideString page = HelpPages::Main;
    for (const auto& [panel, name] : pages)
        if (panel == VisiblePage()) page = name;
    OpenHelpPage(page);
}
void TFormMain::mnuContactClick() { OpenAddress(VendorContactAddress()); }
void TFormMain::LblContactUsURLClick() { OpenAddress(VendorContactAddress()); }
void TFormMain::LblWebsiteURLClick() { OpenAddress(VendorHomeAddress()); }
void TFormMain::LblFontFAQClick() { OpenAddress(VendorFAQAddress()); }

void TFormMain::BtnCopyHTMLClick() {
    MemoPublishHTML->SelectAll();
    MemoPublishHTML->CopyToClipboard();
}

// ---------------------------------------------------------------- options

void TFormMain::EditMovieWidthChange() {
    UpdateSpinRanges();
    MarkPreviewNeeded();
}

void TFormMain::UpdateSpinRanges() {
    // The gauges (the pop-up track bars) reach from a movie size left of
    // or above the movie to twice its size; the values keep their ranges.
    const int width = SpinValue(EditMovieWidth, UpDownMovieWidth);
    const int height = SpinValue(EditMovieHeight, UpDownMovieHeight);
    for (TBMSpinEdit* spin : {SpinEditBgImageLeft, SpinEditHorzAdjust, SpinEditAlignLeft}) {
        if (!spin) continue;
        spin->SetGaugeMinValue(-width);
        spin->SetGaugeMaxValue(2.0 * width);
    }
    for (TBMSpinEdit* spin : {SpinEditBgImageTop, SpinEditVertAdjust, SpinEditAlignTop}) {
        if (!spin) continue;
        spin->SetGaugeMinValue(-height);
        spin->SetGaugeMaxValue(2.0 * height);
    }
}

void TFormMain::ChkBorderClick() {
    const bool on = ChkBorder->Checked();
    EnableAll({LblBorderColor, lblBorderSize, ColorBorder, EditBorder, UpDownBorder}, on);
    MarkPreviewNeeded();
}

void TFormMain::ChkSoundClick() {
    const bool on = ChkSound->Checked();
    EnableAll({LblSoundFile, EditSoundFile, BtnBrowseSound, ChkSoundLoop}, on);
    ChkSoundLoopClick();
}

void TFormMain::ChkSoundLoopClick() {
    const bool on = ChkSound->Checked() && ChkSoundLoop->Checked();
    EditSoundLoop->SetEnabled(on);
    UpDownSoundLoop->SetEnabled(on);
    MarkPreviewNeeded();
}

void TFormMain::ChkPreloaderClick() {
    const bool on = ChkPreloader->Checked();
    EnableAll({CmbPreLoader, LblPlColor, ColorPl, LblPlBgColor, ColorPlBg}, on);
    MarkPreviewNeeded();
}

void TFormMain::CmbPreLoaderChange() {
    const int index = CmbPreLoader->ItemIndex();
    if (index >= 0 && index < static_cast<int>(FState->CmbPreLoader.size()) && FState->CmbPreLoader[index].Effect) {
        ApplyPreloaderColors(*FState, *FState->CmbPreLoader[index].Effect);
        FSettingPreloaderColors = true;
        ColorPl->SetSelectedColor(FState->ColorPl);
        ColorPlBg->SetSelectedColor(FState->ColorPlBg);
        FSettingPreloaderColors = false;
    }
    MarkPreviewNeeded();
}

namespace {
void SetPreloaderParam(TProjectState& state, int index, const WideString& name, TColor color) {
    if (index < 0 || index >= static_cast<int>(state.CmbPreLoader.size()) || !state.CmbPreLoader[index].Effect) return;
    for (TEffectParam& param : state.CmbPreLoader[index].Effect->Params)
        if (WideSameText(param.Type, u"color") && WideSameText(param.Name, name)) {
            param.Value = ColorToHex(color);
            return;
        }
}
}  // namespace

void TFormMain::ColorPlColorSelected() {
    if (FSettingPreloaderColors) return;
    SetPreloaderParam(*FState, CmbPreLoader->ItemIndex(), u"Bg.Color", ColorPl->SelectedColor());
    MarkPreviewNeeded();
}

void TFormMain::ColorPlBgColorSelected() {
    if (FSettingPreloaderColors) return;
    SetPreloaderParam(*FState, CmbPreLoader->ItemIndex(), u"Bg.BgColor", ColorPlBg->SelectedColor());
    MarkPreviewNeeded();
}

void TFormMain::BtnBrowseSoundClick() {
    TOpenDialog dialog(nullptr);
    dialog.Filter = LangText(u"Sound files (*.mp3,*.wav)") + u"|*.mp3;*.wav|" + LangText(u"All files (*.*)") + u"|*";
    dialog.InitialDir = GetProgramFolder() + u"resources";
    if (!dialog.Execute()) return;
    ChooseSoundFile(dialog.FileName);
}

bool TFormMain::ChooseSoundFile(const WideString& fileName) {
    if (!IsSoundFileSupported(UcSystem::WideToUtf8(fileName))) {
        Application().MessageBox(UcSystem::WideToUtf8(SharedStrings().SoundNotSupported), "",
                                 MB_OK | MB_ICONERROR);
        return false;
    }
    EditSoundFile->SetText(fileName);
    return true;
}

void TFormMain::ChkURLOnCloseClick() {
    const bool on = ChkURLOnClose->Checked();
    EnableAll({RdoURLOnClose, RdoClickTagOnClose, LblURLOnCloseTarget, CmbURLTargetOnClose}, on);
    RdoURLOnCloseClick();
    MarkPreviewNeeded();
}

void TFormMain::ChkURLOnClickClick() {
    const bool on = ChkURLOnClick->Checked();
    EnableAll({RdoURLOnClick, RdoClickTAGOnClick, LblURLOnClickTarget, CmbURLTargetOnClick}, on);
    RdoURLOnClickClick();
    MarkPreviewNeeded();
}

void TFormMain::RdoURLOnCloseClick() { EditURLOnClose->SetEnabled(ChkURLOnClose->Checked() && RdoURLOnClose->Checked()); }

void TFormMain::RdoURLOnClickClick() { EditURLOnClick->SetEnabled(ChkURLOnClick->Checked() && RdoURLOnClick->Checked()); }
