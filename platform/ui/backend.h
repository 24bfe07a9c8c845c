// The platform plugin under the toolkit: native windows with a surface to
// paint on, the clock and the wait for events. Nothing above platform/ui
// sees which plugin runs. The headless plugin keeps every window as an
// in-memory surface and takes its mouse and key events from the caller (tests
// and CI run on it); a plugin for real windows registers itself the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/geometry.h"
#include "platform/ui/messages.h"

class TWinControl;
class TMenu;
struct TCanvasFont;

// One native window of a control. Positions are in the parent window's
// client coordinates (the screen's for a top-level window).
class TNativeWindow {
public:
    virtual ~TNativeWindow() = default;
    virtual void SetBounds(const TRect& bounds) = 0;
    virtual void SetVisible(bool visible) = 0;
    // The pixels of the client area (32 bits per pixel), sized by the
    // toolkit before each paint.
    virtual TBitmap& Surface() = 0;
    // The painted area of the surface is ready to be shown.
    virtual void Present(const TRect& area) = 0;
    virtual void SetCursor(TCursor cursor) = 0;
    // The scroll bars drawn by the platform: shown, range, page, position.
    virtual void SetScrollBar(int bar, bool shown, bool enabled, int min, int max, int page, int position) = 0;

    // The window's text: the title of a top-level window, the text of a
    // standard control. Wide on every plugin.
    virtual void SetText(const std::u16string& text) { text_ = text; }
    virtual std::u16string Text() const { return text_; }
    // The procedure of the window's class: the messages a standard control
    // understands (EM_SETSEL, EM_REPLACESEL, WM_COPY, BM_SETCHECK, ...).
    // Answers 0 to what its class does not know.
    virtual intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) { return 0; }
    virtual void SetEnabled(bool enabled) {}
    virtual void SetFocus() {}
    virtual bool Focused() const { return false; }
    // Rows above the client area that the window itself shows (its menu bar).
    virtual int32_t NonClientTop() const { return 0; }
    // The border the window shows on each side of its client area, given
    // the width its style asks for (a desktop frames a top-level window
    // outside its bounds).
    virtual int32_t BorderWidth(int32_t styled) const { return styled; }
    // The menu bar of a top-level window (nullptr: none). Rebuilt from the
    // menu's item tree whenever the menu says it changed.
    virtual void SetMenu(TMenu* menu) {}
    virtual void MenuChanged() {}
    // Takes every mouse event until released.
    virtual void SetCapture(bool capture) {}
    // Blocks the other top-level windows while shown (a modal form).
    virtual void SetModal(bool modal) {}
    // The position of a client point on the screen.
    virtual TPoint ClientToScreen(const TPoint& point) const { return point; }
    // How many pictures of the window the screen has shown so far.
    virtual int FramesShown() const { return 0; }
    // Device pixels per layout pixel of the screen the window is on.
    virtual double DevicePixelRatio() const { return 1.0; }
    // A top-level window shown as an icon (minimised) or in its normal state.
    virtual void SetMinimized(bool minimized) { minimized_ = minimized; }
    // A shown top-level window comes in front of the others and takes the
    // focus.
    virtual void BringToFront() {}
    virtual bool Minimized() const { return minimized_; }
    // A top-level window's MDI client area (client coordinates; none: the
    // window has none), which holds the windows made with WS_EX_MDICHILD
    // and this window as their parent.
    virtual void SetMdiClient(const std::optional<TRect>& area) {}
    // The whole window translucent (alpha 0 clear to 255 opaque) and its
    // pixels of one colour (0x00BBGGRR) see-through: a layered window. A
    // top-level window or an MDI child.
    virtual void SetLayered(std::optional<uint8_t> alpha, std::optional<uint32_t> transparentColor) {}

protected:
    std::u16string text_;
    bool minimized_ = false;
};

// The screen's cursors beyond the system's own: the ones a program or a
// library adds (by id, as its cursor resources) with their pictures (32
// bits, alpha in the fourth byte) and hot spots. A window whose cursor is
// such an id shows the picture.
struct TCursorPicture {
    TBitmap Image;
    TPoint HotSpot;
    // Not crDefault: the id stands for this system cursor instead.
    TCursor SystemCursor = crDefault;
};
void AddScreenCursor(TCursor id, TCursorPicture picture);
// A source of the cursors of the ids given, which it adds when it is run:
// the first time one of them is looked for. A library's cursors are drawn
// when one is first shown, not at every start.
void AddScreenCursorSource(std::vector<TCursor> ids, std::function<void()> load);
// nullptr for an id nobody added (nor a source gives).
const TCursorPicture* FindScreenCursor(TCursor id);

// Answers of a message box (and the buttons it shows).
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;

// A file dialog while it is shown: what the code behind a hosted panel
// asks of it and what a test script drives.
class TFileDialogLive {
public:
    virtual ~TFileDialogLive() = default;
    // The file under the cursor (full path; empty when none).
    virtual std::u16string CurrentFile() const = 0;
    // Moves the cursor onto a file (a full path), as the user would.
    virtual void SetCurrentFile(const std::u16string& path) = 0;
    // The folder shown.
    virtual std::u16string Folder() const = 0;
    // The text typed in the file-name box.
    virtual std::u16string TypedText() const = 0;
    // The filter row shown (1-based), and the rows as the dialog shows them
    // (empty where the plugin shows none).
    virtual int FilterIndex() const = 0;
    virtual std::vector<std::u16string> FilterNames() const { return {}; }
    // The "Look in" box: the text it shows, and the folders it offers (full
    // paths, in its order); empty where the plugin has none.
    virtual std::u16string LookInText() const { return {}; }
    virtual std::vector<std::u16string> LookInFolders() const { return {}; }
    // OK on the current file and Cancel: both end the dialog (OK only when
    // the request's OnCanClose agrees).
    virtual void Accept() = 0;
    virtual void Cancel() = 0;
    // What the dialog says beneath its controls of the name typed (why OK
    // refuses it; empty when it says nothing), and whether OK can be
    // pressed.
    virtual std::u16string Notice() const { return {}; }
    virtual bool AcceptEnabled() const { return true; }
    // The dialog's picture as the screen shows it (false: none to take).
    virtual bool Grab(TBitmap& picture) { return false; }
};

// What the open and save dialogs ask and answer. The filter is the
// toolkit's: "Text|*.txt|All|*" pairs of description and patterns.
struct TFileDialogRequest {
    bool Save = false;
    std::u16string Title;
    std::u16string Filter;
    int FilterIndex = 1;
    std::u16string InitialDir;
    std::u16string FileName;
    bool MultiSelect = false;
    // Added to a typed name that has no extension (without its dot).
    std::u16string DefaultExt;
    std::vector<std::u16string> Files;  // the answer
    // A panel of the caller shown right of the standard controls while the
    // dialog runs (a control without a parent; nullptr: none). It is
    // handed back, hidden, when the dialog ends.
    TWinControl* Extension = nullptr;
    // Notifications while the dialog runs: it is shown, the cursor moved
    // onto another file, the folder or the filter row changed, it closes.
    std::function<void(TFileDialogLive& live)> OnShow;
    std::function<void(TFileDialogLive& live)> OnCurrentChanged;
    std::function<void(TFileDialogLive& live)> OnFolderChanged;
    std::function<void(TFileDialogLive& live)> OnTypeChanged;
    std::function<void()> OnClose;
    // Asked before OK ends the dialog with these files; false keeps it open.
    std::function<bool(const std::vector<std::u16string>& files)> OnCanClose;
};

// A test's stand-in for the user of the next file dialogs: called once the
// dialog is shown, it drives it (and should end it). Empty: the user.
using TFileDialogScript = std::function<void(TFileDialogLive& live)>;
void SetFileDialogScript(TFileDialogScript script);
const TFileDialogScript& FileDialogScript();

// Clipboard contents: one entry a format, by MIME type ("text/plain" holds
// UTF-8 text; a private format gets its own type).
using TClipboardData = std::vector<std::pair<std::string, std::string>>;

// Hands the keyboard back, when it goes, to the window that had it when it
// was made (TUIBackend::ReturnKeyboardLater).
class TKeyboardReturn {
public:
    virtual ~TKeyboardReturn() = default;
};

class TUIBackend {
public:
    virtual ~TUIBackend() = default;
    virtual std::string Name() const = 0;
    virtual std::unique_ptr<TNativeWindow> CreateNativeWindow(TWinControl& control, TNativeWindow* parent) = 0;
    // Milliseconds on a clock that only moves forward.
    virtual uint64_t Now() = 0;
    // Waits until an event arrives, Wake is called or timeout ms pass.
    virtual void WaitForEvents(int64_t timeoutMs) = 0;
    // Ends a wait from any thread.
    virtual void Wake() = 0;
    // Moves the platform's pending input into the application's queue.
    virtual void PumpEvents() = 0;
    virtual int GetSystemMetric(TSystemMetric metric) const = 0;
    // Makes the platform's own fonts ready for its controls (its list of
    // faces, the face they write in and what stands in for it), from any
    // thread: a start may have it done on another core while it makes its
    // windows, which would otherwise wait for it at their first text.
    virtual void PrepareFonts() {}
    // Whether windows not yet shown (a form made for later, a page behind
    // another, what lies on them) are painted with the shown ones. A screen
    // shows none of them: they paint once they are first shown. The
    // headless plugin paints every window, so that any window's picture can
    // be looked at.
    virtual bool PaintsHiddenWindows() const { return true; }

    // Runs events until done() holds (the toolkit's loop and its nested
    // loops: modal forms, the program's main loop).
    virtual void RunUntil(const std::function<bool()>& done) = 0;
    // The same, leaving the user's input (keys, clicks) queued for the next
    // run: for a window that shows before it can take any.
    virtual void RunUntilWithoutInput(const std::function<bool()>& done) { RunUntil(done); }
    // The next toolkit timer is due in ms (negative: none is armed).
    virtual void ScheduleTimer(int64_t ms) {}

    virtual void SetClipboard(const TClipboardData& data) { clipboard_ = data; }
    virtual TClipboardData Clipboard() const { return clipboard_; }

    // Modal dialogs of the platform; the headless plugin answers them
    // without asking (a message box gives its first button, the others
    // Cancel) and writes message boxes to the standard error stream.
    virtual int MessageBox(const std::u16string& text, const std::u16string& caption, uint32_t flags);
    virtual bool FileDialog(TFileDialogRequest& request) { return false; }
    // The colour dialog also shows and gives back its 16 custom colours.
    virtual bool ColorDialog(uint32_t& color, std::vector<uint32_t>& customColors) { return false; }
    virtual bool FontDialog(TCanvasFont& font) { return false; }
    // Pops the menu up at a screen point and returns once it is closed.
    virtual void PopupMenu(TMenu& menu, int x, int y) {}
    // Hands an address or a file to the desktop; false when nothing took it.
    virtual bool OpenURL(const std::string& url, std::function<void(bool opened)> lateAnswer = {}) { return false; }
    // The language of the platform's own dialogs (buttons of the file and
    // message dialogs) by locale name ("de", "fr_CA"; "" for English): true
    // when the platform has texts for it, else they stay English.
    virtual bool SetDialogLanguage(const std::string& locale) { return locale.empty(); }

    // Made before a modal window (a form, a dialog of the platform's) shows
    // over the active one, and let go once it is hidden: the window active
    // before has the keyboard again, which the desktop may leave with no
    // window of ours. Nothing where no window holds the keyboard (the
    // headless plugin: keys go to the control they are sent to).
    virtual std::unique_ptr<TKeyboardReturn> ReturnKeyboardLater() { return nullptr; }

    // A window of the program is the desktop's active one (hints and the
    // like show only then).
    virtual bool ApplicationActive() const { return true; }

    // Screen geometry in layout pixels; the work area leaves out panels.
    virtual TRect ScreenRect() const { return {0, 0, 1024, 768}; }
    virtual TRect WorkArea() const { return ScreenRect(); }
    virtual double DevicePixelRatio() const { return 1.0; }

private:
    TClipboardData clipboard_;
};

// Plugins register a maker under a name; TW_UI_PLATFORM picks one, else
// the first that says it can run here, else "headless".
using TUIBackendMaker = std::function<std::unique_ptr<TUIBackend>()>;
void RegisterUIBackend(const std::string& name, TUIBackendMaker maker, std::function<bool()> canRun);
