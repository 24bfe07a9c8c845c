/*
 * Gives a window control its movie player and judges what that player's local server and the
 * desktop are asked for. RegisterPlayerHost fills a map by backend name, and each TPlayerWindow
 * draws its host from it once, in its constructor, so a maker registered later does not change an
 * existing window. From then on the window's creation and destruction only attach and detach that
 * same host. ParsePlayerRequest and JudgeAddress keep no state: they turn text into a verdict for
 * the caller to act on.
 */
#include "platform/ui/player_host.h"

#include <sys/stat.h>

#include <cctype>
#include <map>

#include "platform/canvas.h"
#include "platform/loopback_server.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

namespace {

// The map is built on the first call, so a maker can be registered during static initialization of
// another source file, whatever order those files run in.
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
    // A folder fails here just as a missing path does: only a regular file counts as loaded.
    const bool readable = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    state_ = readable ? psLoaded : psEmpty;
    // The state is set before either event, so a handler that asks ReadyState sees the new one. A
    // failed load raises both events, this one first.
    if (OnReadyStateChange) OnReadyStateChange();
    if (!readable && OnError) OnError("The movie \"" + path + "\" cannot be read.");
}

void TRecordingPlayerHost::Unload() {
    Calls.push_back("unload");
    // Taken before the state is overwritten: unloading an empty host is recorded but raises no
    // event.
    const bool changed = state_ != psEmpty;
    state_ = psEmpty;
    if (changed && OnReadyStateChange) OnReadyStateChange();
}

void TRecordingPlayerHost::SetScaleMode(int mode) { Calls.push_back("scale " + std::to_string(mode)); }

TPlayerRequest ParsePlayerRequest(std::string_view head, std::string_view token, std::string_view host) {
    TPlayerRequest request;
    const TLoopbackRequest asked = ParseLoopbackRequest(head, token, host);
    request.Status = asked.Status;
    if (asked.Status != 200) return request;
    const std::string_view path = asked.Path;
    request.Status = 200;
    // With no slash allowed and no leading dot, a name can neither reach a subfolder nor be "..".
    auto plain = [](std::string_view name) {
        if (name.empty() || name[0] == '.') return false;
        for (char c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
        return true;
    };
    constexpr std::string_view player = "/ruffle/", movie = "/movie/", swf = ".swf";
    if (path == "/" || path == "/index.html") {
        request.Resource = TPlayerResource::Page;
    } else if (path == "/qwebchannel.js") {
        request.Resource = TPlayerResource::ChannelScript;
    } else if (path.substr(0, player.size()) == player && plain(path.substr(player.size()))) {
        request.Resource = TPlayerResource::PlayerFile;
        request.Name = std::string(path.substr(player.size()));
    } else if (path.substr(0, movie.size()) == movie && path.size() > movie.size() + swf.size() &&
               path.substr(path.size() - swf.size()) == swf) {
        // "/movie/12.swf" leaves "12" and gives load 12; "/movie/.swf" fails the length test
        // above, so the digits are never empty here.
        const std::string_view digits = path.substr(movie.size(), path.size() - movie.size() - swf.size());
        // A load number has at most nine digits: no overflow on the way.
        long id = 0;
        bool ok = digits.size() <= 9;
        for (size_t i = 0; ok && i < digits.size(); ++i) {
            if (digits[i] < '0' || digits[i] > '9') ok = false;
            else id = id * 10 + (digits[i] - '0');
        }
        if (ok) {
            request.Resource = TPlayerResource::Movie;
            request.MovieId = id;
        }
    }
    // A well-formed request whose path matched no branch, or whose load number was rejected, still
    // carries 200 at this point.
    if (request.Resource == TPlayerResource::None) request.Status = 404;
    return request;
}

TAddressAction JudgeAddress(std::string_view url, bool userAsked) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) return TAddressAction::Refuse;
    const std::string_view scheme = url.substr(0, colon);
    const bool web = SameAsciiText(scheme, "http") || SameAsciiText(scheme, "https");
    if (!web && !SameAsciiText(scheme, "mailto")) return TAddressAction::Refuse;
    // A web address names a host: "http:evil" and "http:///x" open nothing sensible.
    if (web && (url.substr(colon + 1, 2) != "//" || url.size() <= colon + 3 || url[colon + 3] == '/'))
        return TAddressAction::Refuse;
    // The cast keeps bytes from 0x80 up, which may be negative as char, from being taken for
    // control characters.
    for (char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return TAddressAction::Refuse;
    return userAsked ? TAddressAction::Open : TAddressAction::Offer;
}

bool TPlayerHost::OpenAddress(const std::string& url) {
    // Passing true rules out Offer, so whatever is not Open here was refused.
    if (JudgeAddress(url, true) != TAddressAction::Open) return false;
    if (OnOpenURL) {
        OnOpenURL(url);
        return true;
    }
    return Application().Backend().OpenURL(url);
}

void RegisterPlayerHost(const std::string& backendName, TPlayerHostMaker maker) {
    Makers()[backendName] = std::move(maker);
}

std::unique_ptr<TPlayerHost> MakePlayerHost() {
    auto found = Makers().find(Application().Backend().Name());
    if (found != Makers().end()) return found->second();
    return std::make_unique<TRecordingPlayerHost>();
}

TPlayerWindow::TPlayerWindow(TComponent* owner) : TWinControl(owner), host_(MakePlayerHost()) {}

// DestroyHandle is called here because in the base destructor virtual calls no longer reach this
// class's DestroyWnd, and host_ would already be gone.
TPlayerWindow::~TPlayerWindow() {
    // The window goes before the host that shows itself in it.
    DestroyHandle();
    host_.reset();
}

void TPlayerWindow::CreateWnd() {
    TWinControl::CreateWnd();
    // The base call must come first: it makes the window that the host is attached to.
    host_->Attach(NativeWindow());
}

void TPlayerWindow::DestroyWnd() {
    // The reverse order of CreateWnd: the host lets go while the window still exists.
    host_->Attach(nullptr);
    TWinControl::DestroyWnd();
}

void TPlayerWindow::PaintWindow(TBitmap& surface) {
    // What shows until the player's first picture: black, as a player does.
    TCanvas canvas(surface);
    canvas.Brush.Color = 0;
    canvas.FillRect({0, 0, surface.Width(), surface.Height()});
}
