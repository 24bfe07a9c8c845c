#include "app/program/form_preview.h"

#include <algorithm>

#include "platform/ui/application.h"
#include "platform/ui/backend.h"


namespace {
constexpr int kExactFit = 2;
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

TFormPreview::TFormPreview(TComponent* owner) : TUcForm(owner) {
    SetVisible(false);
    PanelFlashPlayer = new TPreviewPanel(this);
    PanelFlashPlayer->SetParent(this);
    PanelFlashPlayer->SetAlign(TAlign::alClient);
    ShockwaveFlashExPlayer = new TShockwaveFlashWindow(this);
    ShockwaveFlashExPlayer->SetParent(PanelFlashPlayer);
    ShockwaveFlashExPlayer->SetAlign(TAlign::alClient);
    PanelFlashPlayer->OnResize = [this](TComponent*) { PanelFlashPlayerResize(); };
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

void TFormPreview::LoadLanguage() { SetCaption(LangText(u"Preview Flash movie")); }

void TFormPreview::PanelFlashPlayerResize() {
    if (ShockwaveFlashExPlayer) ShockwaveFlashExPlayer->CreateWnd();
}

void TFormPreview::SetClientSize(int width, int height) {
    Handle();
    SetBounds(Left(), Top(), width + (Width() - ClientWidth()), height + (Height() - ClientHeight()));
}

void TFormPreview::ShowMovie(const WideString& path, int width, int height, int mainLeft, int mainTop,
                             int mainWidth) {
    SetClientSize(width, height);
    if (!Visible()) {
        // Beside the main window, but never off the screen (a main window
        // at the top or right edge would put the preview's title out of
        // reach).
        const TRect work = Application().Backend().WorkArea();
        int left = mainLeft + mainWidth - 240, top = mainTop - 80;
        left = std::max<int>(work.Left, std::min<int>(left, work.Right - Width()));
        top = std::max<int>(work.Top, std::min<int>(top, work.Bottom - Height()));
        SetBounds(left, top, Width(), Height());
        Show();
    } else if (Minimized()) {
        SetMinimized(false);
        Show();
    }
    ShockwaveFlashExPlayer->ScaleMode = kExactFit;
    ShockwaveFlashExPlayer->SetMovie(u" ");
    ShockwaveFlashExPlayer->SetMovie(path);
}
