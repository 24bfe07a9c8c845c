/*
 * Plays the user and the observer for tests of windows run by the Qt backend: it sends keys,
 * mouse, wheel, drop and menu input to a control's Qt widgets and reads back geometry, pictures,
 * menus, dialogs and scroll bars. Functions given a control go through TQtBackend::WindowOf to its
 * TQtWindow and pick a widget there; without a window they do nothing or return a default result.
 * The popup and modal functions take no window and ask QApplication what is open at the moment.
 * Some calls build on earlier ones: hovering a menu item leaves its menu open for the popup
 * functions, and a mouse press stays held until its release.
 */
#include "platform/ui/qt/qt_testing.h"

#include <QtCore/QMimeData>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

#include <cstring>

#include "platform/bitmap.h"

#include "platform/ui/qt/qt_backend.h"

namespace QtTesting {

namespace {
QWidget* WidgetOf(TWinControl& control) {
    TQtWindow* window = TQtBackend::WindowOf(control);
    return window ? window->Outer() : nullptr;
}

// The client widget is where input goes and where client coordinates start. WidgetOf's outer
// widget serves titles, visibility, screen geometry and pictures.
QWidget* InputWidgetOf(TWinControl& control) {
    TQtWindow* window = TQtBackend::WindowOf(control);
    return window ? window->Client() : nullptr;
}

// The menus that lead to the item's action: the bar, then each menu down.
bool OpenTo(TWinControl& form, TMenuItem& item, QWidget*& holder, QAction*& action) {
    TQtWindow* window = TQtBackend::WindowOf(form);
    if (!window || !window->Menu()) return false;
    std::vector<TMenuItem*> path;
    // The topmost item, the one without a parent, is left out, as it stands for the menu as a
    // whole. An item Open under File gives the path File, Open.
    for (TMenuItem* at = &item; at && at->Parent(); at = at->Parent()) path.insert(path.begin(), at);
    holder = window->Menu()->Bar();
    for (size_t i = 0; i < path.size(); ++i) {
        action = window->Menu()->ActionOf(path[i]->Command());
        if (!action || !holder) return false;
        // The last action is handed back with its holder open and is not clicked itself, so the
        // caller can choose between hovering and clicking.
        if (i + 1 == path.size()) return true;
        // Open the submenu by clicking its title.
        QRect geometry;
        if (auto* bar = qobject_cast<QMenuBar*>(holder)) geometry = bar->actionGeometry(action);
        else if (auto* menu = qobject_cast<QMenu*>(holder)) geometry = menu->actionGeometry(action);
        // A real click on the title, so the submenu opens by the same route as for a user. The
        // geometry is in the holder's own coordinates, which is what mouseClick expects.
        QTest::mouseClick(holder, Qt::LeftButton, {}, geometry.center());
        QMenu* sub = action->menu();
        // An action without a submenu, or a submenu that is not visible within 3 seconds, ends the
        // walk. Menus opened up to then stay open.
        if (!sub || !WaitUntil([sub] { return sub->isVisible(); }, 3000)) return false;
        holder = sub;
    }
    // Reached with an empty path alone, that is for an item without a parent.
    return false;
}

QRect ActionGeometry(QWidget* holder, QAction* action) {
    if (auto* bar = qobject_cast<QMenuBar*>(holder)) return bar->actionGeometry(action);
    if (auto* menu = qobject_cast<QMenu*>(holder)) return menu->actionGeometry(action);
    return {};
}
}  // namespace

// The cast is on the address, so another backend gives a null pointer and not an exception.
bool Running() { return dynamic_cast<TQtBackend*>(&Application().Backend()) != nullptr; }

// The toolkit's own messages run first, then Qt's events. With ms at 0 or below there is a single
// pass over what is pending; above 0 events keep being served until the time is over.
void ProcessEvents(int ms) {
    Application().ProcessMessages();
    if (ms <= 0) {
        QCoreApplication::processEvents();
    } else {
        QTest::qWait(ms);
    }
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    // Events are served between the checks, so the condition may depend on work that the event
    // loop does. It returns as soon as the condition holds, not at the end of the timeout.
    return QTest::qWaitFor(done, timeoutMs);
}

std::u16string WindowTitle(TWinControl& form) {
    QWidget* widget = WidgetOf(form);
    // window() climbs to the top-level widget, so a control inside a form gives the form's title.
    return widget ? FromQString(widget->window()->windowTitle()) : u"";
}

bool WindowVisible(TWinControl& control) {
    QWidget* widget = WidgetOf(control);
    return widget && widget->isVisible();
}

TRect ScreenGeometry(TWinControl& control) {
    QWidget* widget = WidgetOf(control);
    if (!widget) return {};
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    // Right and bottom lie one past the last pixel. A widget of 200 by 80 at (100, 50) gives {100,
    // 50, 300, 130}.
    return {at.x(), at.y(), at.x() + widget->width(), at.y() + widget->height()};
}

TRect ClientArea(TWinControl& control) {
    QWidget* widget = InputWidgetOf(control);
    return widget ? TRect{0, 0, widget->width(), widget->height()} : TRect{};
}

bool ActivateWindow(TWinControl& form) {
    QWidget* widget = WidgetOf(form);
    if (!widget) return false;
    // Shown first, because a hidden window can't become active and the wait below would run its
    // full 3 seconds.
    widget->show();
    widget->activateWindow();
    return QTest::qWaitForWindowActive(widget, 3000);
}

// Sends the key straight to the control's client widget, whether or not it has the focus.
// SystemKeyClick goes through the top-level window instead and leaves the choice of the receiver
// to Qt.
void KeyClick(TWinControl& control, uint16_t key, const std::u16string& text, TShiftState shift) {
    QWidget* widget = InputWidgetOf(control);
    if (!widget) return;
    Qt::KeyboardModifiers modifiers;
    if (shift & ssShift) modifiers |= Qt::ShiftModifier;
    if (shift & ssCtrl) modifiers |= Qt::ControlModifier;
    if (shift & ssAlt) modifiers |= Qt::AltModifier;
    // Key 0 passes no key code, so the event carries just the text and the modifiers.
    const int qtKey = key ? QtKeyOfVirtualKey(key) : 0;
    QTest::sendKeyEvent(QTest::Press, widget, static_cast<Qt::Key>(qtKey), ToQString(text), modifiers);
    QTest::sendKeyEvent(QTest::Release, widget, static_cast<Qt::Key>(qtKey), ToQString(text), modifiers);
}

void SystemKeyClick(TWinControl& control, uint16_t key, const std::u16string& text, TShiftState shift) {
    QWidget* widget = InputWidgetOf(control);
    // windowHandle() is null until the top-level widget has a native window, and then nothing is
    // sent.
    QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    if (!window) return;
    Qt::KeyboardModifiers modifiers;
    if (shift & ssShift) modifiers |= Qt::ShiftModifier;
    if (shift & ssCtrl) modifiers |= Qt::ControlModifier;
    if (shift & ssAlt) modifiers |= Qt::AltModifier;
    // (Alt alone is no key of a shortcut.)
    const int qtKey = key == VK_MENU ? int(Qt::Key_Alt) : key ? QtKeyOfVirtualKey(key) : 0;
    QTest::sendKeyEvent(QTest::Press, window, static_cast<Qt::Key>(qtKey), ToQString(text), modifiers);
    QTest::sendKeyEvent(QTest::Release, window, static_cast<Qt::Key>(qtKey), ToQString(text), modifiers);
}

void SystemMouseClick(TWinControl& control, int x, int y) {
    QWidget* widget = InputWidgetOf(control);
    QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    if (!window) return;
    // The point goes from the control over screen coordinates to the top-level window, as the
    // control may lie anywhere in it. With the control at (30, 40) in the window, (5, 5) becomes
    // (35, 45).
    const QPoint at = window->mapFromGlobal(widget->mapToGlobal(QPoint(x, y)));
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    // What the press set off, such as a drop-down opening, runs before the release arrives.
    // SystemQuickClick leaves this step out on purpose of its order of events.
    ProcessEvents(20);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    ProcessEvents(20);
}

void SystemQuickClick(TWinControl& control, int x, int y) {
    QWidget* widget = InputWidgetOf(control);
    QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    if (!window) return;
    const QPointF global = widget->mapToGlobal(QPointF(x, y));
    // Looked up before the press is sent, so a pop-up that this very press opens does not get the
    // release. The release goes to a pop-up that was open already, or to the control's window.
    QWidget* popup = QApplication::activePopupWidget();
    QWindow* holder = popup && popup->windowHandle() ? popup->windowHandle() : window;
    static int time = 1 << 20;
    // Each call moves the event clock on by 1000 ms while press and release are 50 ms apart. The
    // first click is pressed at 1049576 and released at 1049626, and the next press comes too late
    // for Qt's default double-click interval of 400 ms.
    time += 1000;
    qt_handleMouseEvent(window, window->mapFromGlobal(global), global, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, time);
    // The buttons given are those held after the event: none here, the left one for the press
    // above.
    qt_handleMouseEvent(holder, holder->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                        QEvent::MouseButtonRelease, Qt::NoModifier, time + 50);
    ProcessEvents(20);
}

void DeactivateApplication() {
    // The offscreen platform has no other program to give the keyboard to:
    // its notice alone.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    ProcessEvents(20);
    // The real state is announced again, so listeners don't go on believing that the program is
    // inactive. Emitting the signal does not alter the state Qt itself keeps.
    Q_EMIT qApp->applicationStateChanged(QGuiApplication::applicationState());
}

// The widget that TQtWindow names for the mouse, which is asked for separately from the client
// widget. MouseMove, MouseClick and WindowCursorPicture use it; the press, drag, release, leave
// and wheel functions go to the client widget.
static QWidget* MouseWidgetOf(TWinControl& control) {
    TQtWindow* window = TQtBackend::WindowOf(control);
    return window ? window->MouseWidget() : nullptr;
}

void MouseMove(TWinControl& control, int x, int y) {
    if (QWidget* widget = MouseWidgetOf(control)) QTest::mouseMove(widget, QPoint(x, y));
}

void MouseClick(TWinControl& control, int x, int y) {
    if (QWidget* widget = MouseWidgetOf(control)) QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(x, y));
}

void MouseLeave(TWinControl& control) {
    if (QWidget* widget = InputWidgetOf(control)) {
        // Delivered without moving the pointer, so no other widget gets an enter event from this
        // call.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

// Leaves the left button down. MouseDrag may follow any number of times, and MouseRelease ends the
// sequence.
void MousePress(TWinControl& control, int x, int y) {
    if (QWidget* widget = InputWidgetOf(control)) QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(x, y));
}

void MouseDrag(TWinControl& control, int x, int y) {
    QWidget* widget = InputWidgetOf(control);
    if (!widget) return;
    // A move with the button held, straight to the widget as Qt's implicit
    // grab would deliver it.
    const QPointF local(x, y);
    // No button changed, hence NoButton, while the left one is listed as held. That is how a
    // handler tells a drag from a plain move.
    QMouseEvent move(QEvent::MouseMove, local, widget->mapToGlobal(local), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

int DropData(TWinControl& control, int x, int y, const std::vector<std::pair<std::string, std::string>>& data,
             int offered, bool ctrl, bool shift) {
    QWidget* widget = InputWidgetOf(control);
    if (!widget) return 0;
    QPoint at(x, y);
    // The event starts at the deepest child under the point, as a real drag does, and the point is
    // converted to match. With a child at (30, 40), a drop at (50, 60) becomes (20, 20) in the
    // child.
    if (QWidget* child = widget->childAt(at)) {
        at = child->mapFrom(widget, at);
        widget = child;
    }
    // The data lives on this stack frame and the events carry just a pointer to it, so a handler
    // must copy what it wants to keep after the drop.
    QMimeData mime;
    for (const auto& [type, bytes] : data)
        mime.setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    // Bits other than copy, move and link are dropped: an offer of 9 leaves 1, copy.
    const auto actions = Qt::DropActions::fromInt(offered & (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction));
    const Qt::KeyboardModifiers keys = (ctrl ? Qt::ControlModifier : Qt::NoModifier) | (shift ? Qt::ShiftModifier : Qt::NoModifier);
    QDragEnterEvent enter(at, actions, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(widget, &enter);
    // A refused enter ends the drag with 0, and neither the move nor the drop is sent.
    if (!enter.isAccepted()) return 0;
    QDragMoveEvent move(at, actions, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(widget, &move);
    QDropEvent drop(QPointF(at), actions, &mime, Qt::LeftButton, keys);
    QCoreApplication::sendEvent(widget, &drop);
    // Reports the effect that the handler left in the event, which may differ from what the
    // modifiers asked for.
    return drop.isAccepted() ? static_cast<int>(drop.dropAction()) : 0;
}

void MouseRelease(TWinControl& control, int x, int y) {
    if (QWidget* widget = InputWidgetOf(control)) QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(x, y));
}

void MouseWheel(TWinControl& control, int x, int y, int delta) {
    QWidget* widget = InputWidgetOf(control);
    if (!widget) return;
    const QPointF local(x, y);
    // The turn is given as an angle with an empty pixel delta, like a notched wheel and unlike a
    // touchpad.
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &wheel);
}

double WindowOpacity(TWinControl& form) {
    TQtWindow* window = TQtBackend::WindowOf(form);
    return window ? window->Opacity() : 1.0;
}

bool WindowShapeLeavesOut(TWinControl& form, int x, int y) {
    QWidget* outer = WidgetOf(form);
    QWidget* client = InputWidgetOf(form);
    // An empty mask means that the window has no shape, so nothing is left out.
    if (!outer || !client || outer->mask().isEmpty()) return false;
    // The mask is in the outer widget's coordinates. If the client starts at (4, 24) in it, client
    // point (0, 0) is looked up at (4, 24).
    return !outer->mask().contains(client->mapTo(outer, QPoint(x, y)));
}

void CloseWindow(TWinControl& form) {
    // close() asks through a close event, which the form may refuse, so the window can still be
    // open afterwards.
    if (QWidget* widget = WidgetOf(form)) widget->close();
}

std::vector<std::u16string> MdiChildTitles(TWinControl& form) {
    std::vector<std::u16string> titles;
    TQtWindow* window = TQtBackend::WindowOf(form);
    if (!window || !window->MdiArea()) return titles;
    // The order is named because it stays the same when the user activates another child, unlike
    // the stacking order.
    for (QMdiSubWindow* sub : window->MdiArea()->subWindowList(QMdiArea::CreationOrder))
        titles.push_back(FromQString(sub->windowTitle()));
    return titles;
}

bool SaveWindowPicture(TWinControl& control, const std::string& path) {
    QWidget* widget = WidgetOf(control);
    // grab() makes the widget paint itself for the picture, so this shows what it would draw now.
    // SaveScreenPicture shows what was drawn before.
    return widget && widget->grab().save(QString::fromStdString(path), "PNG");
}

bool SaveTopWindowPicture(TWinControl& control, const std::string& path) {
    QWidget* widget = WidgetOf(control);
    return widget && widget->window()->grab().save(QString::fromStdString(path), "PNG");
}

namespace {
// Copies an image into a 32-bit bitmap, replacing the bitmap's format and size. RGB32 carries no
// alpha, which is why WindowCursorPicture does its own copy.
void ToBitmap(const QImage& shown, TBitmap& picture) {
    const QImage image = shown.convertToFormat(QImage::Format_RGB32);
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetSize(image.width(), image.height());
    // Copied row by row, since the two sides may keep their rows at different distances or in a
    // different order. A row is width times 4 bytes.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(picture.ScanLine(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
}

// The platform's own copy of what the top-level window last handed to the
// screen; no paint happens for it.
QPixmap ScreenPixmap(TWinControl& control) {
    QWidget* widget = WidgetOf(control);
    if (!widget) return {};
    QWidget* top = widget->window();
    QScreen* screen = top->screen();
    // The handle is tested before winId(), because winId() would create a native window for a
    // widget that has none.
    if (!screen || !top->windowHandle()) return {};
    return screen->grabWindow(top->winId());
}
}  // namespace

bool SaveScreenPicture(TWinControl& control, const std::string& path) {
    const QPixmap shown = ScreenPixmap(control);
    // A null pixmap stands for no window, no screen or nothing grabbed, and no file is written
    // then.
    return !shown.isNull() && shown.save(QString::fromStdString(path), "PNG");
}

bool GrabScreen(TWinControl& control, TBitmap& picture) {
    const QPixmap shown = ScreenPixmap(control);
    if (shown.isNull()) return false;
    ToBitmap(shown.toImage(), picture);
    return true;
}

bool GrabWindow(TWinControl& control, TBitmap& picture, double& devicePixelRatio) {
    QWidget* widget = WidgetOf(control);
    if (!widget) return false;
    // Written on success alone. The picture is in device pixels: a widget of 100 by 50 at ratio 2
    // gives 200 by 100.
    devicePixelRatio = widget->devicePixelRatioF();
    ToBitmap(widget->grab().toImage(), picture);
    return true;
}

bool WindowCursorPicture(TWinControl& control, TBitmap& picture, TPoint& hotSpot) {
    TQtWindow* window = TQtBackend::WindowOf(control);
    QWidget* widget = window ? window->MouseWidget() : nullptr;
    if (!widget) return false;
    const QCursor cursor = widget->cursor();
    // A system shape has no picture of its own, and both outputs stay as the caller passed them.
    if (cursor.shape() != Qt::BitmapCursor) return false;
    // ARGB32 keeps the alpha channel, not multiplied into the colours, so the see-through parts of
    // the cursor can be checked.
    const QImage image = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetSize(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(picture.ScanLine(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
    hotSpot = {cursor.hotSpot().x(), cursor.hotSpot().y()};
    return true;
}

bool GrabWindow(TWinControl& control, TBitmap& picture) {
    double ratio = 1;
    return GrabWindow(control, picture, ratio);
}

bool ToolWindow(TWinControl& form) {
    QWidget* widget = WidgetOf(form);
    // The whole window type is compared, because Qt::Tool shares bits with the popup and dialog
    // types and testing single flags would mix them up.
    return widget && widget->isWindow() && widget->windowType() == Qt::Tool;
}

bool MaximizeButtonShown(TWinControl& form) {
    QWidget* widget = WidgetOf(form);
    if (!widget || !widget->isWindow()) return false;
    const Qt::WindowFlags flags = widget->windowFlags();
    // Without CustomizeWindowHint Qt picks the title bar's buttons by its defaults, which counts
    // as shown. With the hint, the button is there just when its own flag is set.
    return !flags.testFlag(Qt::CustomizeWindowHint) || flags.testFlag(Qt::WindowMaximizeButtonHint);
}

bool ActiveWindow(TWinControl& form) {
    QWidget* widget = WidgetOf(form);
    return widget && QApplication::activeWindow() == widget->window();
}

namespace {
QColorDialog* OpenColorDialog() { return qobject_cast<QColorDialog*>(QApplication::activeModalWidget()); }
// Red goes in the low byte: red 0x12, green 0x34, blue 0x56 give 0x563412. AcceptColorDialog takes
// the same value apart again.
uint32_t ToolkitColor(const QColor& c) { return static_cast<uint32_t>(c.red() | c.green() << 8 | c.blue() << 16); }
}  // namespace

bool ColorDialogCustomColor(int i, uint32_t& color) {
    if (!OpenColorDialog()) return false;
    // Custom colours belong to QColorDialog as a class and outlive a single dialog, but they are
    // reported here just while one is open.
    color = ToolkitColor(QColorDialog::customColor(i));
    return true;
}

bool AcceptColorDialog(uint32_t color, int customIndex) {
    QColorDialog* dialog = OpenColorDialog();
    if (!dialog) return false;
    const QColor qt(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    if (customIndex >= 0) QColorDialog::setCustomColor(customIndex, qt);
    // The colour is set before accept(), which takes the current colour as the one chosen.
    dialog->setCurrentColor(qt);
    dialog->accept();
    return true;
}

TMenuItemState MenuItemState(TWinControl& form, TMenuItem& item) {
    TMenuItemState state;
    TQtWindow* window = TQtBackend::WindowOf(form);
    // Found by command without opening a menu, so items in closed submenus can be read too.
    // Without an action the state keeps its defaults, with Found false.
    QAction* action = window && window->Menu() ? window->Menu()->ActionOf(item.Command()) : nullptr;
    if (!action) return state;
    state.Found = true;
    state.Enabled = action->isEnabled();
    state.Visible = action->isVisible();
    state.Separator = action->isSeparator();
    // A text of its own after a tab stands for the key sequence's name.
    const QString text = action->text();
    const qsizetype tab = text.indexOf(QChar(u'\t'));
    state.Text = FromQString(tab < 0 ? text : text.left(tab));
    // A text "Open", tab, "Ctrl+O" is split into Open and Ctrl+O. Without a tab the name comes
    // from the action's own shortcut, in the platform's spelling.
    state.ShortCut = FromQString(tab < 0 ? action->shortcut().toString(QKeySequence::NativeText) : text.mid(tab + 1));
    return state;
}

// Closes leftover pop-ups, opens the way to the item and rests the pointer on it. The menu stays
// open, so PopupSelectedCommand or GrabPopup can look at it next.
bool HoverMenuItem(TWinControl& form, TMenuItem& item) {
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QWidget* holder = nullptr;
    QAction* action = nullptr;
    if (!OpenTo(form, item, holder, action)) return false;
    QTest::mouseMove(holder, ActionGeometry(holder, action).center());
    return true;
}

// True says that the click was sent, not that a command ran: a disabled item takes the click
// without effect.
bool ClickMenuItem(TWinControl& form, TMenuItem& item) {
    // From a closed menu bar, as a user starts.
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    QWidget* holder = nullptr;
    QAction* action = nullptr;
    if (!OpenTo(form, item, holder, action)) return false;
    const QPoint at = ActionGeometry(holder, action).center();
    QTest::mouseMove(holder, at);
    QTest::mouseClick(holder, Qt::LeftButton, {}, at);
    return true;
}

namespace {
// Null also when the pop-up on top is something else, such as a combo box's list.
QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

QAction* ActionIn(const QWidget& holder, uint32_t command) {
    // Actions carry their command in data(), and an action without data reads as 0. Submenus are
    // not searched.
    for (QAction* action : holder.actions())
        if (action->data().toUInt() == command) return action;
    return nullptr;
}
}  // namespace

bool GrabPopup(TBitmap& picture) {
    QMenu* menu = OpenMenu();
    if (!menu) return false;
    ToBitmap(menu->grab().toImage(), picture);
    return true;
}

bool SavePopupPicture(const std::string& path) {
    QMenu* menu = OpenMenu();
    return menu && menu->grab().save(QString::fromStdString(path), "PNG");
}

TRect PopupItemRect(TMenuItem& item) {
    QMenu* menu = OpenMenu();
    QAction* action = menu ? ActionIn(*menu, item.Command()) : nullptr;
    // In the menu's own coordinates, matching the picture that GrabPopup takes.
    return action ? ToRect(menu->actionGeometry(action)) : TRect{};
}

uint32_t PopupSelectedCommand() {
    QMenu* menu = OpenMenu();
    // 0 stands for no menu as well as for no item selected.
    return menu && menu->activeAction() ? menu->activeAction()->data().toUInt() : 0;
}

bool PopupKey(uint16_t key) {
    QMenu* menu = OpenMenu();
    if (!menu) return false;
    QTest::keyClick(menu, static_cast<Qt::Key>(QtKeyOfVirtualKey(key)));
    return true;
}

// Looks at the bar's own actions alone, so an item further down gives an empty rectangle.
TRect MenuBarItemRect(TWinControl& form, TMenuItem& item) {
    TQtWindow* window = TQtBackend::WindowOf(form);
    QMenuBar* bar = window && window->Menu() ? window->Menu()->Bar() : nullptr;
    QAction* action = bar ? ActionIn(*bar, item.Command()) : nullptr;
    return action ? ToRect(bar->actionGeometry(action)) : TRect{};
}

bool PopupOpen() { return QApplication::activePopupWidget() != nullptr; }

// Closes the pop-up on top; one beneath it may need another call.
bool ClosePopup() {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return false;
    popup->close();
    return true;
}

bool ModalOpen() { return QApplication::activeModalWidget() != nullptr; }

std::u16string ModalLabelText(const std::string& objectName) {
    QWidget* modal = QApplication::activeModalWidget();
    auto* label = modal ? modal->findChild<QLabel*>(QString::fromStdString(objectName)) : nullptr;
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false because of a parent that is not shown.
    return label && !label->isHidden() ? label->text().toStdU16String() : std::u16string();
}

bool SaveModalPicture(const std::string& path) {
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->grab().save(QString::fromStdString(path), "PNG");
}

bool ActivateModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    modal->activateWindow();
    return QTest::qWaitForWindowActive(modal, 3000);
}

std::u16string ModalMessage() {
    // Other modal dialogs fail the cast and give an empty text, the same as no dialog.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box ? FromQString(box->text()) : std::u16string();
}

bool ModalMessageSelectable() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && (box->textInteractionFlags() & Qt::TextSelectableByMouse);
}

bool CloseModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    // reject() ends a dialog with the result of a cancel. A modal widget that is no QDialog has no
    // such result and is just closed.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
    return true;
}

std::u16string SystemClipboardText() { return FromQString(QGuiApplication::clipboard()->text()); }

void ChangePalette(uint32_t buttonColor) {
    QPalette palette = QApplication::palette();
    // Red is in the low byte: 0x563412 gives red 0x12, green 0x34, blue 0x56. The other roles keep
    // their colours, as the current palette is the starting point.
    palette.setColor(QPalette::Button, QColor(int(buttonColor & 255), int(buttonColor >> 8 & 255), int(buttonColor >> 16 & 255)));
    QApplication::setPalette(palette);
    // Lets the windows react to the new palette before the caller looks at them.
    QCoreApplication::processEvents();
}

int IconWaitsRunOut() { return QtDesktopIconWaitsRunOut(); }

void SetIconTheme(const std::string& folder, const std::string& name) {
    // Both statics are filled on the first call, before this function changes anything, and hold
    // what an empty name brings back.
    static const QStringList paths = QIcon::themeSearchPaths();
    static const QString theme = QIcon::themeName();
    ForgetQtDesktopIcons();
    if (name.empty()) {
        QIcon::setThemeSearchPaths(paths);
        QIcon::setThemeName(theme);
        return;
    }
    // Built from the saved paths and not the current ones, so repeated calls replace the folder
    // and don't pile up. The folder comes first and wins over themes of the same name elsewhere.
    QIcon::setThemeSearchPaths(QStringList{QString::fromStdString(folder)} + paths);
    QIcon::setThemeName(QString::fromStdString(name));
}

// ---------------------------------------------------------------- scroll bars

namespace {
// Null for a control without a window or without a scroll box, and callers test for it.
QScrollBar* ScrollBarOf(TWinControl& control, int bar) {
    TQtWindow* window = TQtBackend::WindowOf(control);
    return window && window->Box() ? window->Box()->Bar(bar) : nullptr;
}
}  // namespace

TScrollBarState ScrollBarState(TWinControl& control, int bar) {
    TScrollBarState state;
    QScrollBar* scrollBar = ScrollBarOf(control, bar);
    if (!scrollBar) return state;
    state.Found = true;
    state.Visible = scrollBar->isVisible();
    state.Enabled = scrollBar->isEnabled();
    state.Min = scrollBar->minimum();
    state.Page = scrollBar->pageStep();
    // Qt's maximum is the last position of the page's start, while the toolkit counts the page
    // into the range. A Qt range of 0 to 90 with a page of 10 gives Max 99.
    state.Max = scrollBar->maximum() + state.Page - 1;
    state.Position = scrollBar->value();
    const QRect r = scrollBar->geometry();
    // Computed from the width, since QRect::right() is the last pixel inside and TRect wants one
    // past it.
    state.Geometry = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return state;
}

void ClickScrollBar(TWinControl& control, int bar, int x, int y) {
    if (QScrollBar* scrollBar = ScrollBarOf(control, bar)) QTest::mouseClick(scrollBar, Qt::LeftButton, {}, QPoint(x, y));
}

void DragScrollBar(TWinControl& control, int bar, int position) {
    QScrollBar* scrollBar = ScrollBarOf(control, bar);
    if (!scrollBar) return;
    // As the thumb's drag does: the slider moves while pressed, then lets go.
    scrollBar->setSliderDown(true);
    // Counted as Qt does and kept within its range: with Max 99 and a page of 10, the furthest
    // position is 90.
    scrollBar->setSliderPosition(position);
    scrollBar->setSliderDown(false);
}

}  // namespace QtTesting
