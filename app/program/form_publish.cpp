/*
 * Builds the publish dialog in code and carries its choices in and out as a TPublishOptions value.
 * SetOptions fills the controls and then runs the type handler, which enables the fields that the
 * chosen type uses and sets the highest frame rate; Options reads the controls back. The rate
 * asked for is kept in wantedRate_, apart from the one in the field, so that a type with a lower
 * limit does not lose it. The showingRate_ flag tells the form's own writes to that field from the
 * user's typing.
 */
#include "app/program/form_publish.h"

#include <algorithm>
#include <string>

#include "app/program/dialog_layout.h"
#include "app/program/spin_edit.h"
#include "controls/ucsystem.h"

namespace {

constexpr int kClientWidth = 380;
constexpr int kClientHeight = 390;
// The step from one row to the next. A frame of three rows is 20 + 3 * 28 = 104 high: its last row
// starts at 22 + 56 = 78 and ends at 102, just inside.
constexpr int kRow = 28;
constexpr int kEditHeight = 24;

}  // namespace

TFormPublish::TFormPublish(TComponent* owner) : TUcForm(owner) {
    SetVisible(false);
    SetDialogClientSize(*this, kClientWidth, kClientHeight);

    auto radio = [this](TWinControl* parent, int left, int top, int width) {
        auto* r = new TUcRadioButton(this);
        r->SetBounds(left, top, width, kEditHeight);
        r->SetParent(parent);
        return r;
    };
    // Numbers as the main window's: a text that is no whole number within
    // the range is refused when the field is left, and at OK.
    auto number = [this](TWinControl* parent, TUcEdit*& e, TUcUpDown*& u, int left, int top, int min, int max) {
        auto* numberEdit = new TNumberEdit(this);
        e = numberEdit;
        e->SetBounds(left, top, 70, kEditHeight);
        e->SetParent(parent);
        u = new TUcUpDown(this);
        u->SetParent(parent);
        u->SetMin(min);
        u->SetMax(max);
        u->Thousands = false;
        u->SetAssociate(e);
        // The pointers are captured by value because the handler runs long after this call has
        // returned, when a reference to the local numberEdit would dangle.
        numberEdit->OnLeave = [numberEdit, upDown = u](TComponent*) { SettleSpin(numberEdit, upDown); };
    };

    GbxPublishType = new TFramePanel(this);
    GbxPublishType->SetBounds(10, 8, kClientWidth - 20, 20 + 3 * kRow);
    GbxPublishType->SetParent(this);
    RdoPublishSWF = radio(GbxPublishType, 14, 22, kClientWidth - 50);
    RdoPublishGIF = radio(GbxPublishType, 14, 22 + kRow, kClientWidth - 50);
    RdoPublishAVI = radio(GbxPublishType, 14, 22 + 2 * kRow, kClientWidth - 50);
    // One handler serves the three buttons, as it looks at which is checked and not at which was
    // clicked.
    for (TUcRadioButton* r : {RdoPublishSWF, RdoPublishGIF, RdoPublishAVI})
        r->OnClick = [this](TComponent*) { RdoPublishSWFClick(); };

    const int optionsTop = GbxPublishType->Top() + GbxPublishType->Height() + 10;
    GbxPublishOptions = new TFramePanel(this);
    GbxPublishOptions->SetBounds(10, optionsTop, kClientWidth - 20, 20 + 3 * kRow);
    GbxPublishOptions->SetParent(this);
    LblFrameRate = new TUcLabel(this);
    LblFrameRate->SetBounds(16, 26, 10, 10);
    LblFrameRate->SetParent(GbxPublishOptions);
    number(GbxPublishOptions, EditFrameRate, UpDownFrameRate, 220, 22, 1, kMaxFrameRate);
    // A rate the user types is the one asked for.
    EditFrameRate->OnChange = [this](TComponent*) {
        int rate = 0;
        // Text that SpinTextValue turns down, such as a half-typed number may be, leaves the last
        // wanted rate as it was.
        if (!showingRate_ && SpinTextValue(EditFrameRate->Text(), UpDownFrameRate, rate)) wantedRate_ = rate;
    };
    RdoLoopForever = radio(GbxPublishOptions, 14, 22 + kRow, 190);
    RdoLoopCount = radio(GbxPublishOptions, 14, 22 + 2 * kRow, 190);
    number(GbxPublishOptions, EditLoopCount, UpDownLoopCount, 220, 22 + 2 * kRow, 0, 100);
    for (TUcRadioButton* r : {RdoLoopForever, RdoLoopCount})
        r->OnClick = [this](TComponent*) { RdoLoopForeverClick(); };

    // With the options frame at 122 and 104 high, the check box comes at 234, the address label at
    // 264 and its field at 282.
    const int checkTop = optionsTop + GbxPublishOptions->Height() + 8;
    ChkBrowseOutputFolder = new TUcCheckBox(this);
    ChkBrowseOutputFolder->SetBounds(14, checkTop, kClientWidth - 28, kEditHeight);
    ChkBrowseOutputFolder->SetParent(this);
    LblPlayerAddress = new TUcLabel(this);
    LblPlayerAddress->SetBounds(14, checkTop + kRow + 2, kClientWidth - 28, 16);
    LblPlayerAddress->SetParent(this);
    EditPlayerAddress = new TUcEdit(this);
    EditPlayerAddress->SetBounds(14, checkTop + kRow + 20, kClientWidth - 28, kEditHeight);
    EditPlayerAddress->SetParent(this);

    BtnOk = AddDialogButton(*this, kClientWidth - 2 * 96 - 10, kClientHeight - 40, mrOk);
    BtnCancel = AddDialogButton(*this, kClientWidth - 96 - 4, kClientHeight - 40, mrCancel);
    // Has to come last: it sets captions and values on the controls made above, the two buttons
    // included.
    FormCreate();
}

void TFormPublish::FormCreate() {
    LoadLanguage();
    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::Publish, [this] { LoadLanguage(); });
    // Gives the controls a consistent start, with the default options, before a caller sets its
    // own.
    SetOptions(TPublishOptions{});
}

void TFormPublish::LoadLanguage() {
    SetCaption(LangText(u"Publish"));
    GbxPublishType->SetCaption(LangText(u"Select file type"));
    RdoPublishSWF->SetCaption(LangText(u"Publish as Flash movie (.swf)"));
    RdoPublishGIF->SetCaption(LangText(u"Publish as GIF image (.gif)"));
    RdoPublishAVI->SetCaption(LangText(u"Publish as AVI video (.avi)"));
    GbxPublishOptions->SetCaption(LangText(u"Options"));
    LblFrameRate->SetCaption(LangText(u"Frame rate:"));
    RdoLoopForever->SetCaption(LangText(u"Loop forever"));
    RdoLoopCount->SetCaption(LangText(u"Loop times"));
    ChkBrowseOutputFolder->SetCaption(LangText(u"Browse output folder after publish"));
    LblPlayerAddress->SetCaption(LangText(u"Web player address (empty: its files go beside the page):"));
    BtnOk->SetCaption(LangText(u"Ok"));
    BtnCancel->SetCaption(LangText(u"Cancel"));
    // Buttons as wide as their captions in this language.
    FitDialogButtons(*this);
}

void TFormPublish::RdoPublishSWFClick() {
    // SWF is whatever is neither GIF nor AVI, the same rule as in Options, so the two agree even
    // if no button is checked.
    const bool swf = !RdoPublishGIF->Checked() && !RdoPublishAVI->Checked();
    for (TControl* c : std::initializer_list<TControl*>{LblFrameRate, EditFrameRate, UpDownFrameRate})
        c->SetEnabled(!swf);
    LblPlayerAddress->SetEnabled(swf);
    EditPlayerAddress->SetEnabled(swf);
    // A GIF takes at most kGifMaxFrameRate: the rate asked for comes down
    // to it as the GIF is chosen, where the user sees it, and comes back
    // whole as another type is chosen again.
    if (wantedRate_ <= 0) wantedRate_ = SpinValue(EditFrameRate, UpDownFrameRate);
    // SWF shares the AVI limit. Its rate field is disabled, but the number stays there and Options
    // still returns it.
    const int limit = FrameRateLimit(RdoPublishGIF->Checked() ? pkGIF : pkAVI);
    UpDownFrameRate->SetMax(limit);
    // Only the shown rate is lowered. Were the limit 50 and the wanted rate 60, the field would
    // show 50 while wantedRate_ stayed 60, and a later type with a limit of 60 or more would show
    // 60 again.
    ShowFrameRate(std::min(wantedRate_, limit));
    RdoLoopForever->SetEnabled(RdoPublishGIF->Checked());
    RdoLoopCount->SetEnabled(RdoPublishGIF->Checked());
    RdoLoopForeverClick();
}

void TFormPublish::RdoLoopForeverClick() {
    // The count matters only for a GIF that does not loop forever, so this depends on the type as
    // well and is run again after each change of type.
    const bool on = RdoPublishGIF->Checked() && RdoLoopCount->Checked();
    EditLoopCount->SetEnabled(on);
    UpDownLoopCount->SetEnabled(on);
}

void TFormPublish::SetFrameRate(int rate) {
    wantedRate_ = rate;
    ShowFrameRate(rate);
}

// Writes the field without touching wantedRate_: while the flag is set, the field's OnChange
// ignores the new text. Without it, a rate lowered for a GIF would be taken for the user's wish.
void TFormPublish::ShowFrameRate(int rate) {
    showingRate_ = true;
    SetSpin(EditFrameRate, UpDownFrameRate, rate);
    showingRate_ = false;
}

// Reads disabled fields too, so the loop count, rate and address are returned whatever the type.
// The rate is the one in the field, already lowered for a GIF, and not wantedRate_.
TPublishOptions TFormPublish::Options() {
    TPublishOptions options;
    options.Kind = RdoPublishGIF->Checked() ? pkGIF : RdoPublishAVI->Checked() ? pkAVI : pkSWF;
    options.LoopForever = RdoLoopForever->Checked();
    options.SetLoopCount(SpinValue(EditLoopCount, UpDownLoopCount));
    options.SetFrameRate(SpinValue(EditFrameRate, UpDownFrameRate));
    options.BrowseOutputFolder = ChkBrowseOutputFolder->Checked();
    options.PlayerAddress = WideTrim(EditPlayerAddress->Text());
    return options;
}

void TFormPublish::SetOptions(const TPublishOptions& options) {
    RdoPublishSWF->SetChecked(options.Kind == pkSWF);
    RdoPublishGIF->SetChecked(options.Kind == pkGIF);
    RdoPublishAVI->SetChecked(options.Kind == pkAVI);
    RdoLoopForever->SetChecked(options.LoopForever);
    // Set as the opposite of the button above, so that exactly one of the two is asked to be
    // checked.
    RdoLoopCount->SetChecked(!options.LoopForever);
    SetSpin(EditLoopCount, UpDownLoopCount, options.LoopCount());
    ChkBrowseOutputFolder->SetChecked(options.BrowseOutputFolder);
    EditPlayerAddress->SetText(options.PlayerAddress);
    RdoPublishSWFClick();
    // Within the range of the type just shown.
    SetFrameRate(options.FrameRate());
}
