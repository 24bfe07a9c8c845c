// The Qt plugin's insides (only the plugin and its test helpers include
// this). Every native window is a TQtWindow: a standard control's window is
// the Qt widget of its class; any other window is a surface widget that
// shows the pixels its control painted; a top-level form also has a menu
// bar above its surface. Qt owns the event loop: waking the toolkit posts an
// event that runs its messages, and one single-shot timer is armed for the
// next toolkit timer.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>

#include <QtCore/QTranslator>
#include <QtWidgets/QMdiArea>

#include "platform/ui/qt/qt_pch.h"
#include "platform/canvas.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/menus.h"

class TQtWindow;
class TQtWidgetClass;

// The desktop's look (Qt's style and palette) for the toolkit: installed
// with the Qt application, removed before it goes.
void InstallQtTheme();
void RemoveQtTheme();
// The user's icon theme as the toolkit's desktop icons (desktop_icons.h),
// for every thread; the icons kept are forgotten when the theme changes.
void InstallQtDesktopIcons();
void RemoveQtDesktopIcons();
void ForgetQtDesktopIcons();
// How many times a thread's wait for the window thread to make an icon ran
// out (it was given none then).
int QtDesktopIconWaitsRunOut();
// The keyboard's layouts and active group from an X server, at start and
// on every change (platform/keyboard_layout.h); nothing on other platforms.
void InstallQtKeyboard();
void RemoveQtKeyboard();

// Runs a call into the toolkit that a Qt event or signal makes: an
// exception that escapes it ends in the exception box here, before it could
// unwind through Qt's own frames (which would leave what they hold behind).
// What the call answers; a value-initialised answer when it threw. The Qt
// application's notify is the net behind the calls not made through here.
template <class F>
auto QtDispatch(F&& call) -> decltype(call()) {
    try {
        return call();
    } catch (...) {
        Application().HandleException();
        if constexpr (!std::is_void_v<decltype(call())>) return {};
    }
}

// Virtual key of a Qt key (0 when it has none) and the shift state of Qt's
// modifiers.
uint16_t QtVirtualKey(int qtKey);
// The Qt cursor of a toolkit cursor: a system shape, or the picture of one
// the program added to the screen's table.
QCursor QtCursor(TCursor cursor);
int QtKeyOfVirtualKey(uint16_t key);
TShiftState QtShiftState(Qt::KeyboardModifiers modifiers);
QKeySequence QtShortCut(TShortCut shortCut);
inline QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }
inline std::u16string FromQString(const QString& text) { return text.toStdU16String(); }
TRect ToRect(const QRect& rect);

// Offers a key press to the control first (WM_KEYDOWN, then WM_CHAR for
// each character of its text): true when it was swallowed whole; otherwise
// text is what is left of the typed text for the widget.
bool OfferKeyToControl(TWinControl& control, QKeyEvent* event, QString& text);
// Offers the key to the control, then hands what is left of it to the
// widget's own handling (pass), changed when the control changed its text.
void PassKeyThroughControl(TWinControl& control, QKeyEvent* event, const std::function<void(QKeyEvent*)>& pass);

// Paints with our canvas: paint fills a bitmap of the rectangle's size (at
// the painter's density, which a canvas over it follows), drawn then in the
// rectangle.
void PaintWithCanvas(QPainter& painter, const QRect& rect, const std::function<void(TBitmap&)>& paint);
// Our font of a Qt font (its height in pixels).
TCanvasFont ToolkitFont(const QFont& font);

// A menu and a menu bar whose items an owner-drawing menu's style paints:
// under that style, the style option of each item names the item's action.
class TQtMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

class TQtMenuBar : public QMenuBar {
public:
    using QMenuBar::QMenuBar;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// The menu bar (or pop-up menu) built from a menu's item tree. It keeps
// its actions while the tree keeps its shape, updating them in place, and
// builds them again when the shape changed. The menus of an owner-drawing
// menu get a style that has the items measure and paint themselves.
class TQtMenuBuilder {
public:
    TQtMenuBuilder(TMenu& menu, QWidget* target);
    ~TQtMenuBuilder();
    void Update();
    QAction* ActionOf(uint32_t command) const;
    // The item of an action, looked up in the tree (nullptr when gone).
    TMenuItem* ItemOf(QAction* action) const;
    QMenuBar* Bar() const { return qobject_cast<QMenuBar*>(target_.data()); }

private:
    void Build();
    void Fill(QWidget* target, TMenuItem& parent);
    void Apply(QAction* action, TMenuItem& item);
    std::vector<uint32_t> Shape() const;
    TMenu& menu_;
    QPointer<QWidget> target_;
    std::vector<uint32_t> shape_;
    std::map<uint32_t, QPointer<QAction>> actions_;
    std::vector<QMenu*> menus_;
    std::unique_ptr<QStyle> ownerDrawStyle_;
};

class TQtBackend : public TUIBackend {
public:
    TQtBackend();
    ~TQtBackend() override;
    void PrepareFonts() override;
    std::string Name() const override { return "qt"; }
    bool PaintsHiddenWindows() const override { return false; }
    std::unique_ptr<TNativeWindow> CreateNativeWindow(TWinControl& control, TNativeWindow* parent) override;
    uint64_t Now() override;
    void WaitForEvents(int64_t timeoutMs) override;
    void Wake() override;
    // Serves Qt's events for a pass that a handler asked for during long
    // work (a capture between its frames): windows repaint and take clicks.
    void PumpEvents() override;
    int GetSystemMetric(TSystemMetric metric) const override;
    void RunUntil(const std::function<bool()>& done) override;
    void RunUntilWithoutInput(const std::function<bool()>& done) override;
    void ScheduleTimer(int64_t ms) override;
    void SetClipboard(const TClipboardData& data) override;
    TClipboardData Clipboard() const override;
    std::unique_ptr<TKeyboardReturn> ReturnKeyboardLater() override;
    int MessageBox(const std::u16string& text, const std::u16string& caption, uint32_t flags) override;
    bool FileDialog(TFileDialogRequest& request) override;
    bool ColorDialog(uint32_t& color, std::vector<uint32_t>& customColors) override;
    bool FontDialog(TCanvasFont& font) override;
    void PopupMenu(TMenu& menu, int x, int y) override;
    bool OpenURL(const std::string& url, std::function<void(bool opened)> lateAnswer) override;
    bool SetDialogLanguage(const std::string& locale) override;
    TRect ScreenRect() const override;
    TRect WorkArea() const override;
    double DevicePixelRatio() const override;
    bool ApplicationActive() const override;

    // Runs the toolkit's messages, timers and painting (from Qt's loop).
    void RunToolkit();
    // The window of a control, when it has one here.
    static TQtWindow* WindowOf(TWinControl& control);

private:
    // SIGTERM and SIGINT close the main form as its close box would.
    void WatchTerminationSignals();
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QObject> waker_;
    std::unique_ptr<QTimer> timer_;
    // Qt's own texts in the interface language (none: English).
    std::unique_ptr<QTranslator> translator_;
    QElapsedTimer clock_;
    std::atomic<bool> wakePending_{false};
    // The toolkit pass about to run was begun by Qt's loop, which has just
    // served its events.
    bool passFromLoop_ = false;
    bool pumping_ = false;
};

// The surface a control paints: the retained pixels of its last paint, and
// its mouse and key input handed to the toolkit.
class TQtSurface : public QWidget {
public:
    TQtSurface(TWinControl& control, QWidget* parent);
    TWinControl& Control() const { return control_; }
    // The pixels shown: the window's surface once it has presented them
    // (read where they lie, bottom row first, at each paint).
    const TBitmap* Shown = nullptr;
    int Frames = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The control hears when the keyboard comes and goes (it may show
    // where the focus is).
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Mouse(QMouseEvent* event, uint32_t msg);
    // A window of Qt's pop-up kind (a drop-down), which has every press and
    // key of the program while it shows.
    bool PopUp() const { return isWindow() && windowType() == Qt::Popup; }
    // A press outside the pop-up that reached it: it closes by the rule of
    // pop-ups (qt_windows.cpp).
    void PressOutside(QMouseEvent* event);
    TWinControl& control_;
};

// The frame of a child surface with a border or scroll bars: the border
// painted around the surface, and the platform's scroll bars beside it whose
// moves come back to the control as WM_HSCROLL / WM_VSCROLL.
class TQtBox : public QWidget {
public:
    TQtBox(TWinControl& control, QWidget* parent, int border);
    TQtSurface* Surface() const { return surface_; }
    QScrollBar* Bar(int bar) const { return bars_[bar == SB_HORZ ? 0 : 1]; }
    void SetScrollBar(int bar, bool shown, bool enabled, int min, int max, int page, int position);
    // Places the surface and the bars in the box's size.
    void Relayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Action(int bar, int action);
    TWinControl& control_;
    TQtSurface* surface_;
    QScrollBar* bars_[2];
    int border_;
};

class TQtWindow : public TNativeWindow {
public:
    TQtWindow(TWinControl& control, TQtWindow* parent);
    ~TQtWindow() override;

    void SetBounds(const TRect& bounds) override;
    void SetVisible(bool visible) override;
    TBitmap& Surface() override { return surface_; }
    void Present(const TRect& area) override;
    void SetCursor(TCursor cursor) override;
    void SetScrollBar(int bar, bool shown, bool enabled, int min, int max, int page, int position) override;
    void SetText(const std::u16string& text) override;
    std::u16string Text() const override;
    intptr_t ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) override;
    void SetEnabled(bool enabled) override;
    void SetFocus() override;
    bool Focused() const override;
    int32_t NonClientTop() const override;
    int32_t BorderWidth(int32_t styled) const override;
    void SetMenu(TMenu* menu) override;
    void MenuChanged() override;
    void SetCapture(bool capture) override;
    void SetModal(bool modal) override;
    TPoint ClientToScreen(const TPoint& point) const override;
    double DevicePixelRatio() const override;
    int FramesShown() const override { return surfaceWidget_ ? surfaceWidget_->Frames : 0; }
    void SetMinimized(bool minimized) override;
    bool Minimized() const override;
    void BringToFront() override;
    void SetMdiClient(const std::optional<TRect>& area) override;
    void SetLayered(std::optional<uint8_t> alpha, std::optional<uint32_t> transparentColor) override;

    TWinControl& Control() const { return control_; }
    // The widget placed in the parent (the window itself for top-level).
    QWidget* Outer() const { return outer_; }
    // Where child windows go.
    QWidget* Client() const { return client_; }
    // Where mouse input arrives.
    QWidget* MouseWidget() const;
    // The frame with the border and scroll bars (nullptr: none).
    TQtBox* Box() const { return box_; }
    TQtMenuBuilder* Menu() const { return menu_.get(); }
    bool TopLevel() const { return topLevel_; }
    // A form's window in an MDI form's client area (a QMdiSubWindow).
    bool MdiChild() const { return mdiChild_; }
    // The MDI client area of an MDI form (nullptr: none).
    QMdiArea* MdiArea() const { return mdiArea_; }
    // How opaque the window is shown (1 unless translucent).
    double Opacity() const;
    // Qt moved or resized the window: the control hears of it.
    void GeometryChanged();
    bool Syncing = false;

    // The standard control's widget class (nullptr for a surface).
    TQtWidgetClass* WidgetClass() const { return widget_.get(); }

private:
    TWinControl& control_;
    QPointer<QWidget> outer_;
    QWidget* client_ = nullptr;
    TQtSurface* surfaceWidget_ = nullptr;
    std::unique_ptr<TQtWidgetClass> widget_;
    TQtBox* box_ = nullptr;
    TBitmap surface_;
    bool topLevel_ = false;
    bool mdiChild_ = false;
    QPointer<QMdiArea> mdiArea_;
    // The see-through colour of a layered window, as the surface holds it.
    std::optional<uint32_t> maskPixel_;
    std::unique_ptr<TQtMenuBuilder> menu_;
    // A form's window: top-level, or an MDI child.
    bool Framed() const { return topLevel_ || mdiChild_; }
    // The window's shape: all of it but the surface's see-through pixels.
    void UpdateMask();
};
