// The preview window: a sizeable window whose panel holds the player that
// shows the composed movie ("preview.swf" in the per-user data folder),
// stretched to the client area (exact fit). The window is made once, hidden,
// and shown by the first preview; the player's page is started with it and
// kept, so that every later movie loads in the same page.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/player_host.h"

// The player control of the preview window: the movie by path, its scale
// mode and load state, play and stop, and the movie's trace lines and
// FSCommand calls as events.
class TShockwaveFlashWindow : public TPlayerWindow {
public:
    explicit TShockwaveFlashWindow(TComponent* owner);

    // How the movie is fitted (0 show all, 1 no border, 2 exact fit, 3 no
    // scale); taken by the next load.
    int ScaleMode = 0;
    // The frames after which the movie shows the same picture for good (0:
    // it may change at any time); taken by the next load.
    int StillAfter = 0;
    // " " (or empty) unloads the movie; a path loads it anew, also the one
    // already shown, and it plays by itself once loaded.
    void SetMovie(const WideString& path);
    const WideString& Movie() const { return movie_; }
    // 4 once the movie is loaded, else 0 (or 1 while it loads).
    int ReadyState() { return Host().ReadyState(); }
    int TotalFrames() { return ReadyState() == psLoaded ? Host().Movie().FrameCount : 0; }
    void Play() { Host().Play(); }
    void Stop() { Host().Stop(); }
    // The player's window takes the control's current size again (the
    // owner calls it once its panel was resized); the movie goes on.
    void CreateWnd() override;

private:
    WideString movie_ = u" ";
};

// The panel that holds the player; it reports its own resizing.
class TPreviewPanel : public TWinControl {
public:
    explicit TPreviewPanel(TComponent* owner);
    TNotifyEvent OnResize;
};

// A plain surface in the window's face colour that holds controls (a page
// of the main window, the preview's address bar); its labels show on it.
class TPagePanel : public TCustomControl {
public:
    explicit TPagePanel(TComponent* owner) : TCustomControl(owner) {}

protected:
    void Paint() override;
};

// The size a movie of width x height is shown at in room of roomWidth x
// roomHeight: its own where it fits, else scaled down, its shape kept, to
// fit (each side at least 1).
TPoint FitPreview(int width, int height, int roomWidth, int roomHeight);

class TFormPreview : public TUcForm {
public:
    explicit TFormPreview(TComponent* owner = nullptr);

    TPreviewPanel* PanelFlashPlayer;
    TShockwaveFlashWindow* ShockwaveFlashExPlayer;
    // Below the movie while the movie asks to open an address by itself:
    // the address, not opened until the user presses "Open address". The
    // address has a line of its own, shortened in its middle where the
    // window is too narrow for it.
    TPagePanel* PanelAddress;
    TUcLabel* LabelAddress;
    TUcLabel* LabelURL;
    TUcButton* BtnOpenAddress;
    // Above the movie while the movie shown lacks something of the project
    // (a stage left out, characters it cannot carry): what the composer
    // said (the first four), each wrapped whole to the window's width, a
    // label a line with the whole warning as its hint.
    TPagePanel* PanelWarnings;
    std::vector<TUcLabel*> LabelWarnings;
    void ShowWarnings(const std::vector<WideString>& warnings);
    const std::vector<WideString>& Warnings() const { return warnings_; }
    // The address shown in the bar ("" while it is hidden).
    const std::string& OfferedAddress() const { return offered_; }
    void OfferAddress(const std::string& url);
    void BtnOpenAddressClick();

    // The caption in the current language (again at every switch).
    void LoadLanguage();
    // The panel was resized: the player's window follows.
    void PanelFlashPlayerResize();

    // The client area takes this size; the window grows or shrinks around it.
    void SetClientSize(int width, int height);
    // The size the movie of width x height is shown at: its own, or scaled
    // down (its shape kept) so that the window, with room for its notes and
    // its address bar, fits the work area. The player draws at this size,
    // so a large movie costs what the screen shows of it.
    TPoint MovieShownSize(int width, int height);
    // Shows a composed movie: the client area takes the movie's size, scaled
    // down to the work area where it does not fit (MovieShownSize); a
    // hidden window takes its place of the last run the first time it is
    // shown, else goes beside the main window, not over it (PlaceBeside); a
    // minimised one is restored, a shown one keeps its place (Place); then the
    // player loads the file anew (a blank movie first, so that the same
    // path is loaded again). stillAfter: the frames after which the movie
    // shows the same picture for good (0: it may change at any time).
    void ShowMovie(const WideString& path, int width, int height, int mainLeft, int mainTop, int mainWidth,
                   int stillAfter = 0);
    // Beside the main window as the free PlaceBeside says.
    void PlaceBeside(int mainLeft, int mainTop, int mainWidth);
    // Whether the window has been given its place (it has been shown).
    bool Placed() const { return placed_; }
    // Where the window belongs: where it stands, but for a window that did
    // not fit on the work area at the user's place when its movie came and
    // stands where it was moved to show it whole: the user's place, however
    // its size changed since.
    TPoint Place() const;

private:
    void FormCreate();
    void AddWarningLabel();
    void HideAddress();
    // The place nearest at where the window stands wholly on the work area
    // (its top left corner on it, when the window is larger).
    TPoint OnScreen(TPoint at) const;
    bool placed_ = false;
    // The user's place, and whether the window was moved off it to fit
    // (and where to).
    TPoint place_{0, 0};
    bool pushed_ = false;
    TPoint pushedTo_{0, 0};
    std::unique_ptr<TLanguageHook> language_;
    std::string offered_;
    std::vector<WideString> warnings_;
};
