// A movie player shown in a window of the toolkit: the host plays an SWF
// file given by path inside a control's client area, stretched or fitted as
// its scale mode says, and reports the movie's trace lines, FSCommand calls,
// load state and requests to open an address as events on the window
// thread. Nothing here names the toolkit the player runs on: a plugin that
// can show a live player registers a maker for its hosts; under any other
// plugin (the headless one) a window gets a stand-in that loads nothing and
// records what it was asked to do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bitmap.h"
#include "platform/ui/control.h"

class TNativeWindow;

// Load states: nothing loaded, loading, loaded (the player's "4").
constexpr int psEmpty = 0;
constexpr int psLoading = 1;
constexpr int psLoaded = 4;

// What the player read of a loaded movie's header.
struct TPlayerHostMovie {
    int Width = 0;
    int Height = 0;
    double FrameRate = 0;
    int FrameCount = 0;
};

class TPlayerHost {
public:
    virtual ~TPlayerHost() = default;
    // Shows the player in the window's client area, filling it and
    // following its size (nullptr: the player is shown nowhere). The movie
    // and the host's page stay across a change of window.
    virtual void Attach(TNativeWindow* window) = 0;
    // Loads the file anew, also when it is the one already playing; the
    // movie plays by itself once loaded. A file that cannot be read or
    // played gives OnError and leaves the host empty.
    virtual void Load(const std::string& path) = 0;
    virtual void Unload() = 0;
    // As players number them: 0 show all, 1 no border, 2 exact fit (the
    // movie stretched to the client area), 3 no scale.
    virtual void SetScaleMode(int mode) = 0;
    // Movies loaded from now on show the same picture for good once their
    // first `frames` frames have run, and want nothing more of the player
    // (no sound, no mouse, no keys); 0: they may change at any time. A live
    // host stops the player once that picture is drawn (it costs nothing
    // while it shows it) and lets it run again while the window's size
    // changes, the window shows again or the movie is played.
    virtual void SetStillAfter(int frames) {}
    // The player stands still: its still movie shows its picture.
    virtual bool Resting() const { return false; }
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual int ReadyState() const = 0;
    virtual TPlayerHostMovie Movie() const = 0;
    // Loads started since the host was made.
    virtual long Loads() const = 0;
    // The picture the player shows now, at the client area's size (false
    // when the host has none to give).
    virtual bool Grab(TBitmap& picture) { return false; }

    std::function<void(const std::string& line)> OnTrace;
    std::function<void(const std::string& command, const std::string& args)> OnFSCommand;
    // The load state changed (loaded, or emptied by an error or unload).
    std::function<void()> OnReadyStateChange;
    std::function<void(const std::string& message)> OnError;
    // The movie asks, at the user's click, to open a web or mail address.
    // Unset, the desktop's browser opens it; networking of the movie itself
    // is refused either way.
    std::function<void(const std::string& url)> OnOpenURL;
    // The movie opens a web or mail address by itself: it is not opened;
    // the window shows it with a way to open it (unset: it is dropped).
    std::function<void(const std::string& url)> OnOfferURL;

    // Opens a web or mail address as the user asked (the "Open" of an
    // offered one): OnOpenURL takes it, or else the desktop's browser.
    // False, and nothing opened, for any other address.
    bool OpenAddress(const std::string& url);
};

// The stand-in host: each call is kept as a line ("attach",
// "detach", "load <path>", "unload", "scale 2", "still 2", "play", "stop"); a load of
// an existing file is loaded at once, of a missing one fails.
class TRecordingPlayerHost : public TPlayerHost {
public:
    void Attach(TNativeWindow* window) override;
    void Load(const std::string& path) override;
    void Unload() override;
    void SetScaleMode(int mode) override;
    void SetStillAfter(int frames) override { Calls.push_back("still " + std::to_string(frames)); }
    void Play() override { Calls.push_back("play"); }
    void Stop() override { Calls.push_back("stop"); }
    int ReadyState() const override { return state_; }
    TPlayerHostMovie Movie() const override { return {}; }
    long Loads() const override { return loads_; }

    std::vector<std::string> Calls;

private:
    int state_ = psEmpty;
    long loads_ = 0;
};

// Plugins that show a live player register a maker under their name.
using TPlayerHostMaker = std::function<std::unique_ptr<TPlayerHost>()>;
void RegisterPlayerHost(const std::string& backendName, TPlayerHostMaker maker);
// A host for the running plugin (the stand-in when it registered none).
std::unique_ptr<TPlayerHost> MakePlayerHost();

// What a live host's local server makes of the head of a request (the
// bytes up to the blank line). Every path starts with the server's secret
// token ("/<token>/..."), which only the host's own page knows, and the
// request must name the server itself as its Host: another local process,
// or a web page that rebinds a name of its own to 127.0.0.1, gets nothing.
// Then only GET of the page ("index.html" or nothing), the web channel's
// script ("qwebchannel.js"), one plain file of the player's folder
// ("ruffle/<name>", no slash, not starting with a dot) or the movie of a
// load ("movie/<id>.swf"); a query is ignored. Anything else is refused:
// 400 for a malformed head, 403 for a missing, repeated or foreign Host,
// 405 for another method, 404 for another path (the token's absence too).
enum class TPlayerResource { None, Page, ChannelScript, PlayerFile, Movie };
struct TPlayerRequest {
    int Status = 400;
    TPlayerResource Resource = TPlayerResource::None;
    std::string Name;   // the player's file
    long MovieId = -1;  // the load whose movie is asked for
};
TPlayerRequest ParsePlayerRequest(std::string_view head, std::string_view token, std::string_view host);

// What a host does with an address its movie asks to open. Only web and
// mail addresses ever reach the desktop (a "file:" or an application's own
// scheme is refused), and only when the user's click asked for it; an
// address the movie opens by itself is offered (shown with a way to open
// it), not opened.
enum class TAddressAction { Open, Offer, Refuse };
TAddressAction JudgeAddress(std::string_view url, bool userAsked);

// A windowed control that shows a player host in its client area. The host
// is made with the control and lives as long as it: making the control's
// window again (after its parent was resized) moves the same player into
// the new window.
class TPlayerWindow : public TWinControl {
public:
    explicit TPlayerWindow(TComponent* owner);
    ~TPlayerWindow() override;
    TPlayerHost& Host() { return *host_; }

protected:
    void CreateWnd() override;
    void DestroyWnd() override;
    void PaintWindow(TBitmap& surface) override;

private:
    std::unique_ptr<TPlayerHost> host_;
};
