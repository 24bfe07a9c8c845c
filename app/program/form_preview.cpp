#include "app/program/form_preview.h"

#include <algorithm>

#include "app/program/fallback_text.h"
#include "platform/canvas.h"
#include "platform/colour.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "app/program/window_places.h"


namespace {
constexpr int kExactFit = 2;
constexpr int kAddressBarHeight = 60;
// The warnings above the movie, at most, and their lines.
constexpr size_t kWarnings = 4;
constexpr size_t kWarningLines = 12;
constexpr int kWarningLineHeight = 18;

// A note as its label draws it in the canvas's font: a character that font
// lacks in the face nearest it that has it, not as the font's empty box.
int DrawNote(TCanvas& canvas, const WideString& text, bool draw) {
    const TCanvasFont font = canvas.Font;
    return TextOutFallingBack(canvas, 0, 0, text, [&font](char32_t code) { return FontWithGlyph(font, code); }, draw);
}

class TNoteLabel : public TUcLabel {
public:
    using TUcLabel::TUcLabel;
    void Paint(TCanvas& canvas) override {
        if (!Transparent) {
            canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(Color));
            canvas.FillRect({0, 0, canvas.Width(), canvas.Height()});
        }
        canvas.Brush.Style = BS_NULL;
        canvas.Font = Font;
        DrawNote(canvas, UcControlGetText(*this), true);
    }
};

// The text as it fits in width pixels of the label's font: whole, or its
// start and end around an ellipsis (its start and an ellipsis, without
// keepEnd).
WideString FitToWidth(const WideString& text, const TCanvasFont& font, int width, bool keepEnd = true) {
    TBitmap scratch;
    scratch.SetSize(1, 1);
    TCanvas canvas(scratch);
    canvas.Font = font;
    auto fits = [&](const WideString& shown) { return DrawNote(canvas, shown, false) <= width; };
    if (fits(text)) return text;
    // The longest shortening that fits, found by halving.
    size_t low = 0, high = text.size();
    auto shortened = [&](size_t keep) {
        const size_t head = keepEnd ? (keep + 1) / 2 : keep, tail = keep - head;
        return text.substr(0, head) + u"\u2026" + text.substr(text.size() - tail);
    };
    while (low < high) {
        const size_t keep = (low + high + 1) / 2;
        if (fits(shortened(keep))) low = keep;
        else high = keep - 1;
    }
    return shortened(low);
}

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The text in lines of at most width pixels of the font, broken between
// words; a word wider than a line (a long path) is broken after its last '/'
// that fits, else after the last character that fits.
std::vector<WideString> WrapToWidth(const WideString& text, const TCanvasFont& font, int width) {
    TBitmap scratch;
    scratch.SetSize(1, 1);
    TCanvas canvas(scratch);
    canvas.Font = font;
    auto fits = [&](const WideString& shown) { return DrawNote(canvas, shown, false) <= width; };
    std::vector<WideString> lines;
    WideString line;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u' ', start);
        if (end == WideString::npos) end = text.size();
        WideString word = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() ? fits(word) : fits(line + u' ' + word)) {
            line = line.empty() ? word : line + u' ' + word;
            continue;
        }
        if (!line.empty()) lines.push_back(line);
        while (word.size() > 1 && !fits(word)) {
            // The longest start of the word that fits (one character at least).
            size_t low = 1, high = word.size() - 1;
            while (low < high) {
                const size_t keep = (low + high + 1) / 2;
                if (fits(word.substr(0, keep))) low = keep;
                else high = keep - 1;
            }
            const size_t slash = word.rfind(u'/', low - 1);
            size_t cut = slash != WideString::npos && slash > 0 ? slash + 1 : low;
            if (cut < word.size() && IsLowSurrogate(word[cut]) && cut > 1) --cut;
            lines.push_back(word.substr(0, cut));
            word.erase(0, cut);
        }
        line = word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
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
    AddWarningLabel();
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

void TFormPreview::AddWarningLabel() {
    auto* label = new TNoteLabel(this);
    label->SetParent(PanelWarnings);
    label->SetShowAccelChar(false);
    label->Font.Color = RGBColor(0xA0, 0x30, 0x00);
    LabelWarnings.push_back(label);
}

void TFormPreview::ShowWarnings(const std::vector<WideString>& warnings) {
    warnings_ = warnings;
    const int width = ClientWidth(), lineWidth = std::max(1, width - 16);
    // Each warning whole, wrapped to the window (a line a label, the
    // warning as the label's hint), as far as the lines go.
    std::vector<std::pair<WideString, WideString>> lines;
    for (size_t i = 0; i < warnings.size() && i < kWarnings; ++i)
        for (const WideString& line : WrapToWidth(warnings[i], LabelWarnings.front()->Font, lineWidth))
            lines.emplace_back(line, warnings[i]);
    if (lines.size() > kWarningLines) {
        lines.resize(kWarningLines);
        // The last line shown says that more follows.
        WideString& last = lines.back().first;
        last = FitToWidth(last + u" \u2026", LabelWarnings.front()->Font, lineWidth, false);
    }
    while (LabelWarnings.size() < lines.size()) AddWarningLabel();
    const int before = PanelWarnings->Visible() ? PanelWarnings->Height() : 0;
    const int height = lines.empty() ? 0 : 8 + kWarningLineHeight * static_cast<int>(lines.size());
    for (size_t i = 0; i < LabelWarnings.size(); ++i) {
        TUcLabel* label = LabelWarnings[i];
        label->SetVisible(i < lines.size());
        if (i >= lines.size()) continue;
        label->SetCaption(lines[i].first);
        label->SetHint(lines[i].second);
        label->SetBounds(8, 4 + kWarningLineHeight * static_cast<int>(i), lineWidth, 16);
    }
    // The lines come above the movie, which keeps its size.
    if (height == before) return;
    PanelWarnings->SetHeight(std::max(height, 1));
    PanelWarnings->SetVisible(!lines.empty());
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

TPoint FitPreview(int width, int height, int roomWidth, int roomHeight) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    const double scale = std::min({1.0, double(std::max(roomWidth, 1)) / width, double(std::max(roomHeight, 1)) / height});
    if (scale >= 1) return {width, height};
    return {std::max(1, int(width * scale)), std::max(1, int(height * scale))};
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

TPoint TFormPreview::OnScreen(TPoint at) const {
    const TRect area = Application().Backend().WorkArea();
    return {std::max(area.Left, std::min(at.X, area.Right - Width())),
            std::max(area.Top, std::min(at.Y, area.Bottom - Height()))};
}

TPoint TFormPreview::MovieShownSize(int width, int height) {
    const TRect area = Application().Backend().WorkArea();
    // Room for the most the notes and the address bar add below and above.
    const int frameWidth = Width() - ClientWidth();
    const int frameHeight = Height() - ClientHeight() + kAddressBarHeight + 8 + kWarningLineHeight * int(kWarningLines);
    return FitPreview(width, height, area.Right - area.Left - frameWidth, area.Bottom - area.Top - frameHeight);
}

// Standing where it was moved because it did not fit at the user's place
// (at the size it was given then, whatever its notes or its address bar
// have done to it since), the window still belongs there; anywhere else,
// the user moved it.
TPoint TFormPreview::Place() const {
    return pushed_ && Left() == pushedTo_.X && Top() == pushedTo_.Y ? place_ : TPoint{Left(), Top()};
}

void TFormPreview::ShowMovie(const WideString& path, int width, int height, int mainLeft, int mainTop,
                             int mainWidth, int stillAfter) {
    HideAddress();
    // A window that does not fit at the user's place stands where it was
    // moved to show it whole (by us, or by the window manager), not where
    // the user had it: the next movie that fits goes back to the user's
    // place.
    const bool shown = Visible();
    place_ = Place();
    const TPoint size = MovieShownSize(width, height);
    SetClientSize(size.X, size.Y + (PanelWarnings->Visible() ? PanelWarnings->Height() : 0));
    if (!shown) {
        // The first time: where the user left it in an earlier run; else,
        // and whenever it was closed, beside the main window.
        if (placed_ || !RestoreWindowPlace(*this, "Preview")) PlaceBeside(mainLeft, mainTop, mainWidth);
        placed_ = true;
        place_ = {Left(), Top()};
        pushed_ = false;
        Show();
    } else {
        const TPoint at = OnScreen(place_);
        pushed_ = at.X != place_.X || at.Y != place_.Y;
        pushedTo_ = at;
        if (Left() != at.X || Top() != at.Y) SetBounds(at.X, at.Y, Width(), Height());
        if (Minimized()) {
            SetMinimized(false);
            Show();
        }
    }
    ShockwaveFlashExPlayer->ScaleMode = kExactFit;
    ShockwaveFlashExPlayer->StillAfter = stillAfter;
    ShockwaveFlashExPlayer->SetMovie(u" ");
    ShockwaveFlashExPlayer->SetMovie(path);
}
