#include "app/program/form_preview.h"

#include <algorithm>

#include "platform/canvas.h"
#include "platform/colour.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "app/program/window_places.h"


namespace {
constexpr int kExactFit = 2;
constexpr int kAddressBarHeight = 60;
// The lines of the warnings above the movie, at most.
constexpr int kWarningLines = 4;
constexpr int kWarningLineHeight = 18;

// The text as it fits in width pixels of the label's font: whole, or its
// start and end around an ellipsis.
WideString FitToWidth(const WideString& text, const TCanvasFont& font, int width) {
    TBitmap scratch;
    scratch.SetSize(1, 1);
    TCanvas canvas(scratch);
    canvas.Font = font;
    auto fits = [&](const WideString& shown) { return canvas.TextExtent(UcSystem::WideToUtf8(shown)).cx <= width; };
    if (fits(text)) return text;
    // The longest shortening that fits, found by halving.
    size_t low = 0, high = text.size();
    auto shortened = [&](size_t keep) {
        const size_t head = (keep + 1) / 2, tail = keep / 2;
        return text.substr(0, head) + u"\u2026" + text.substr(text.size() - tail);
    };
    while (low < high) {
        const size_t keep = (low + high + 1) / 2;
        if (fits(shortened(keep))) low = keep;
        else high = keep - 1;
    }
    return shortened(low);
}
}  // namespace

TShockwaveFlashWindow::TShockwaveFlashWindow(TComponent* owner) : TPlayerWindow(owner) {}

void TShockwaveFlashWindow::SetMovie(const WideString& path) {
    movie_ = path;
    const std::string file = UcSystem::WideToUtf8(path);
    if (file.find_first_not_of(' ') == std::string::npos) {
        Host().Unload();
        return;
    }
    Host().SetScaleMode(ScaleMode);
    Host().SetStillAfter(StillAfter);
    Host().Load(file);
}

void TShockwaveFlashWindow::CreateWnd() {
    if (!HandleAllocated()) {
        TPlayerWindow::CreateWnd();
        return;
    }
    // Made again in place: the player follows the window's size, its page
    // and movie are kept (a new page would cost seconds).
    Host().Attach(NativeWindow());
}

TPreviewPanel::TPreviewPanel(TComponent* owner) : TWinControl(owner) {
    HandleMessage(WM_SIZE, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        if (OnResize) OnResize(this);
    });
}

void TPagePanel::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(SystemColours::clBtnFace)) & 0xFFFFFF;
    canvas.FillRect({0, 0, Width(), Height()});
}

TFormPreview::TFormPreview(TComponent* owner) : TUcForm(owner) {
    SetVisible(false);
    PanelFlashPlayer = new TPreviewPanel(this);
    PanelFlashPlayer->SetParent(this);
    PanelFlashPlayer->SetAlign(TAlign::alClient);
    ShockwaveFlashExPlayer = new TShockwaveFlashWindow(this);
    ShockwaveFlashExPlayer->SetParent(PanelFlashPlayer);
    ShockwaveFlashExPlayer->SetAlign(TAlign::alClient);
    PanelFlashPlayer->OnResize = [this](TComponent*) { PanelFlashPlayerResize(); };
    PanelAddress = new TPagePanel(this);
    PanelAddress->SetVisible(false);
    PanelAddress->SetParent(this);
    PanelAddress->SetAlign(TAlign::alBottom);
    PanelAddress->SetHeight(kAddressBarHeight);
    LabelAddress = new TUcLabel(this);
    LabelAddress->SetParent(PanelAddress);
    LabelURL = new TUcLabel(this);
    LabelURL->SetParent(PanelAddress);
    LabelURL->SetShowAccelChar(false);  // an address's "&" is its own
    BtnOpenAddress = new TUcButton(this);
    BtnOpenAddress->SetParent(PanelAddress);
    BtnOpenAddress->OnClick = [this](TComponent*) { BtnOpenAddressClick(); };
    PanelWarnings = new TPagePanel(this);
    PanelWarnings->SetVisible(false);
    PanelWarnings->SetParent(this);
    PanelWarnings->SetAlign(TAlign::alTop);
    for (int i = 0; i < kWarningLines; ++i) {
        auto* label = new TUcLabel(this);
        label->SetParent(PanelWarnings);
        label->SetShowAccelChar(false);
        label->Font.Color = RGBColor(0xA0, 0x30, 0x00);
        LabelWarnings.push_back(label);
    }
    // The movie's own requests are only shown: nothing opens without the
    // user's click.
    ShockwaveFlashExPlayer->Host().OnOfferURL = [this](const std::string& url) { OfferAddress(url); };
    SetBounds(0, 0, 317, 255);
    SetClientSize(317, 255);
    FormCreate();
}

void TFormPreview::FormCreate() {
    LoadLanguage();
    language_ = std::make_unique<TLanguageHook>(TLanguageWindow::Preview, [this] { LoadLanguage(); });
    ShockwaveFlashExPlayer->ScaleMode = kExactFit;
    ShockwaveFlashExPlayer->SetMovie(u" ");
}

void TFormPreview::LoadLanguage() {
    SetCaption(LangText(u"Preview Flash movie"));
    BtnOpenAddress->SetCaption(LangText(u"Open address"));
    if (!offered_.empty()) OfferAddress(offered_);
}

void TFormPreview::OfferAddress(const std::string& url) {
    const bool grow = !PanelAddress->Visible();
    offered_ = url;
    // The sentence across the bar, the address below it beside the button.
    const int width = ClientWidth(), buttonWidth = 110, urlWidth = std::max(0, width - buttonWidth - 24);
    LabelAddress->SetCaption(LangText(u"The movie asks to open this address:"));
    LabelURL->SetCaption(FitToWidth(UcSystem::Utf8ToWide(url), LabelURL->Font, urlWidth));
    LabelAddress->SetBounds(8, 6, std::max(0, width - 16), 16);
    LabelURL->SetBounds(8, 34, urlWidth, 16);
    BtnOpenAddress->SetBounds(std::max(0, width - buttonWidth - 8), 28, buttonWidth, 26);
    if (grow) {
        // The bar comes below the movie, which keeps its size.
        const int height = ClientHeight();
        PanelAddress->SetVisible(true);
        SetClientSize(width, height + kAddressBarHeight);
    }
}

void TFormPreview::ShowWarnings(const std::vector<WideString>& warnings) {
    warnings_ = warnings;
    const int lines = std::min<int>(kWarningLines, static_cast<int>(warnings.size()));
    const int before = PanelWarnings->Visible() ? PanelWarnings->Height() : 0;
    const int height = lines > 0 ? 8 + kWarningLineHeight * lines : 0;
    const int width = ClientWidth();
    for (int i = 0; i < kWarningLines; ++i) {
        TUcLabel* label = LabelWarnings[static_cast<size_t>(i)];
        label->SetVisible(i < lines);
        if (i >= lines) continue;
        label->SetCaption(FitToWidth(warnings[static_cast<size_t>(i)], label->Font, std::max(0, width - 16)));
        label->SetHint(warnings[static_cast<size_t>(i)]);
        label->SetBounds(8, 4 + kWarningLineHeight * i, std::max(0, width - 16), 16);
    }
    // The lines come above the movie, which keeps its size.
    if (height == before) return;
    PanelWarnings->SetHeight(std::max(height, 1));
    PanelWarnings->SetVisible(lines > 0);
    SetClientSize(width, std::max(0, ClientHeight() - before + height));
}

void TFormPreview::HideAddress() {
    offered_.clear();
    if (!PanelAddress->Visible()) return;
    PanelAddress->SetVisible(false);
    SetClientSize(ClientWidth(), std::max(0, ClientHeight() - kAddressBarHeight));
}

void TFormPreview::BtnOpenAddressClick() {
    const std::string url = offered_;
    HideAddress();
    if (!url.empty()) ShockwaveFlashExPlayer->Host().OpenAddress(url);
}

void TFormPreview::PanelFlashPlayerResize() {
    if (ShockwaveFlashExPlayer) ShockwaveFlashExPlayer->CreateWnd();
}

void TFormPreview::SetClientSize(int width, int height) {
    Handle();
    SetBounds(Left(), Top(), width + (Width() - ClientWidth()), height + (Height() - ClientHeight()));
}

void TFormPreview::PlaceBeside(int mainLeft, int mainTop, int mainWidth) {
    const TPoint at = ::PlaceBeside({mainLeft, mainTop, mainLeft + mainWidth, mainTop + Height()}, Width(), Height(),
                                    Application().Backend().WorkArea());
    SetBounds(at.X, at.Y, Width(), Height());
}

void TFormPreview::ShowMovie(const WideString& path, int width, int height, int mainLeft, int mainTop,
                             int mainWidth, int stillAfter) {
    HideAddress();
    SetClientSize(width, height + (PanelWarnings->Visible() ? PanelWarnings->Height() : 0));
    if (!Visible()) {
        // The first time: where the user left it in an earlier run; else,
        // and whenever it was closed, beside the main window.
        if (placed_ || !RestoreWindowPlace(*this, "Preview")) PlaceBeside(mainLeft, mainTop, mainWidth);
        placed_ = true;
        Show();
    } else if (Minimized()) {
        SetMinimized(false);
        Show();
    }
    ShockwaveFlashExPlayer->ScaleMode = kExactFit;
    ShockwaveFlashExPlayer->StillAfter = stillAfter;
    ShockwaveFlashExPlayer->SetMovie(u" ");
    ShockwaveFlashExPlayer->SetMovie(path);
}
