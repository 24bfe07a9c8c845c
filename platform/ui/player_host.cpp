#include "platform/ui/player_host.h"

#include <sys/stat.h>

#include <map>

#include "platform/canvas.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

namespace {

std::map<std::string, TPlayerHostMaker>& Makers() {
    static std::map<std::string, TPlayerHostMaker> makers;
    return makers;
}

}  // namespace

void TRecordingPlayerHost::Attach(TNativeWindow* window) {
    if (!window) {
        Calls.push_back("detach");
        return;
    }
    Calls.push_back("attach");
}

void TRecordingPlayerHost::Load(const std::string& path) {
    Calls.push_back("load " + path);
    ++loads_;
    struct stat info {};
    const bool readable = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    state_ = readable ? psLoaded : psEmpty;
    if (OnReadyStateChange) OnReadyStateChange();
    if (!readable && OnError) OnError("The movie \"" + path + "\" cannot be read.");
}

void TRecordingPlayerHost::Unload() {
    Calls.push_back("unload");
    const bool changed = state_ != psEmpty;
    state_ = psEmpty;
    if (changed && OnReadyStateChange) OnReadyStateChange();
}

void TRecordingPlayerHost::SetScaleMode(int mode) { Calls.push_back("scale " + std::to_string(mode)); }

void RegisterPlayerHost(const std::string& backendName, TPlayerHostMaker maker) {
    Makers()[backendName] = std::move(maker);
}

std::unique_ptr<TPlayerHost> MakePlayerHost() {
    auto found = Makers().find(Application().Backend().Name());
    if (found != Makers().end()) return found->second();
    return std::make_unique<TRecordingPlayerHost>();
}

TPlayerWindow::TPlayerWindow(TComponent* owner) : TWinControl(owner), host_(MakePlayerHost()) {}

TPlayerWindow::~TPlayerWindow() {
    // The window goes before the host that shows itself in it.
    DestroyHandle();
    host_.reset();
}

void TPlayerWindow::CreateWnd() {
    TWinControl::CreateWnd();
    host_->Attach(NativeWindow());
}

void TPlayerWindow::DestroyWnd() {
    host_->Attach(nullptr);
    TWinControl::DestroyWnd();
}

void TPlayerWindow::PaintWindow(TBitmap& surface) {
    // What shows until the player's first picture: black, as a player does.
    TCanvas canvas(surface);
    canvas.Brush.Color = 0;
    canvas.FillRect({0, 0, surface.Width(), surface.Height()});
}
