#include <QtCore/QPointer>
#include <QtGui/QBackingStore>
#include <QtGui/QCursor>
#include <QtGui/QPaintEngine>
#include <QtGui/QPixmap>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMdiSubWindow>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/qt/qt_widget_class.h"
#include "platform/ui/forms.h"

namespace {

// The window of a top-level form: a menu bar above the surface; closing it
// asks the form (WM_CLOSE) instead of closing, and moves and resizes by the
// desktop reach the control.
class TQtFrame : public QWidget {
public:
    TQtFrame(TQtWindow& window, Qt::WindowFlags flags) : QWidget(nullptr, flags), window_(window) {}
    // The control the program gave the keyboard while the window was not
    // active (a dialog over it closing, the window manager yet to activate
    // it), and the one that had it before (the dialog's opener, say): when
    // the window is active, the keyboard handed back to that one goes to
    // the program's choice. A control the user clicked meanwhile keeps it.
    QPointer<QWidget> Wanted, Before;
    void Want(QWidget* target) {
        Wanted = isActiveWindow() ? nullptr : target;
        Before = Wanted ? focusWidget() : nullptr;
    }

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !Wanted) return;
        // Once the events of the activation are served: Qt, and the window
        // manager, give the keyboard back as they activate the window.
        QMetaObject::invokeMethod(this, [this] {
            QWidget* wanted = Wanted;
            QWidget* before = Before;
            Wanted = Before = nullptr;
            if (wanted && before && before != wanted && isActiveWindow() && QApplication::focusWidget() == before &&
                wanted->isVisible() && wanted->isEnabled())
                wanted->setFocus(Qt::OtherFocusReason);
        }, Qt::QueuedConnection);
    }
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        QPointer<QWidget> self(this);
        QtDispatch([&] { window_.Control().Perform(WM_CLOSE); });
    }
    void moveEvent(QMoveEvent*) override { window_.GeometryChanged(); }
    void resizeEvent(QResizeEvent*) override { window_.GeometryChanged(); }

private:
    TQtWindow& window_;
};

// The window of an MDI child form in its MDI form's client area: closing
// it asks the form, and moves and resizes by the user reach the control.
class TQtMdiSubWindow : public QMdiSubWindow {
public:
    explicit TQtMdiSubWindow(TQtWindow& window) : window_(window) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        QtDispatch([&] { window_.Control().Perform(WM_CLOSE); });
    }
    void moveEvent(QMoveEvent* event) override {
        QMdiSubWindow::moveEvent(event);
        window_.GeometryChanged();
    }
    void resizeEvent(QResizeEvent* event) override {
        QMdiSubWindow::resizeEvent(event);
        window_.GeometryChanged();
    }

private:
    TQtWindow& window_;
};

// The frame a sub-window puts around its widget (title bar, borders).
QMargins SubWindowFrame(QWidget* outer) {
    auto* sub = qobject_cast<QMdiSubWindow*>(outer);
    if (!sub || !sub->widget() || !sub->widget()->isVisible()) return outer ? outer->contentsMargins() : QMargins();
    const QRect inner = sub->widget()->geometry();
    return {inner.left(), inner.top(), sub->width() - inner.right() - 1, sub->height() - inner.bottom() - 1};
}

}  // namespace

QCursor QtCursor(TCursor cursor) {
    // A cursor the program added to the screen's table shows its picture.
    if (const TCursorPicture* picture = FindScreenCursor(cursor)) {
        if (picture->SystemCursor != crDefault && picture->SystemCursor != cursor) return QtCursor(picture->SystemCursor);
        const TBitmap& image = picture->Image;
        if (!image.Empty() && image.PixelFormat() == TPixelFormat::pf32bit) {
            QImage shape(image.Width(), image.Height(), QImage::Format_ARGB32);
            for (int y = 0; y < image.Height(); ++y)
                std::memcpy(shape.scanLine(y), image.ScanLine(y), static_cast<size_t>(image.Width()) * 4);
            return QCursor(QPixmap::fromImage(shape), picture->HotSpot.X, picture->HotSpot.Y);
        }
    }
    switch (cursor) {
        case crNone: return Qt::BlankCursor;
        case crCross: return Qt::CrossCursor;
        case crIBeam: return Qt::IBeamCursor;
        case crSizeNESW: return Qt::SizeBDiagCursor;
        case crSizeNS: return Qt::SizeVerCursor;
        case crSizeNWSE: return Qt::SizeFDiagCursor;
        case crSizeWE: return Qt::SizeHorCursor;
        case crHourGlass: return Qt::WaitCursor;
        case crHandPoint: return Qt::PointingHandCursor;
        case crSizeAll: return Qt::SizeAllCursor;
    }
    return Qt::ArrowCursor;
}

namespace {

intptr_t MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    intptr_t keys = 0;
    if (buttons & Qt::LeftButton) keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton) keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) keys |= MK_CONTROL;
    return keys;
}

}  // namespace

void PassKeyThroughControl(TWinControl& control, QKeyEvent* event, const std::function<void(QKeyEvent*)>& pass) {
    QString text;
    if (OfferKeyToControl(control, event, text)) {
        event->accept();
        return;
    }
    if (text == event->text()) {
        pass(event);
        return;
    }
    QKeyEvent changed(event->type(), text.isEmpty() ? event->key() : 0, event->modifiers(), text,
                      event->isAutoRepeat(), static_cast<ushort>(event->count()));
    pass(&changed);
}

// ---------------------------------------------------------------- TQtSurface

namespace {
// Where the program's pop-ups close. A drop-down (a palette or a gauge of
// ours, the list of a combo box) closes, changing nothing, on a press
// outside it, on Alt (the window manager's key), and when the program loses
// the keyboard to another window; so does a menu on the last. A press
// outside a drop-down goes on to the window under the mouse at once, before
// the pop-up's handling of it returns: the release that follows then finds
// the control the press reached, whichever window the platform hands it to
// (the pop-up's, which held the mouse when the button came up). A press on
// the control that dropped it down only closes it. A press outside a menu
// goes where the platform sends it (on X nowhere: it closes the menu).
class TQtPopUpRule : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* target, QEvent* event) override;
};

QComboBox* ComboOfPopUp(QWidget* popup) { return popup ? qobject_cast<QComboBox*>(popup->parentWidget()) : nullptr; }

// Closes every pop-up of Qt's that shows (the lists of combo boxes, menus).
void CloseQtPopUps() {
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup) return;
        if (QComboBox* combo = ComboOfPopUp(popup)) combo->hidePopup();
        else popup->close();
        if (QApplication::activePopupWidget() == popup) popup->hide();
    }
}

// The press, delivered to the window under it now that no pop-up holds the
// mouse, as the platform would have delivered it without one.
void PressGoesOn(const QMouseEvent& event) {
    const QPointF global = event.globalPosition();
    QWidget* under = QApplication::widgetAt(global.toPoint());
    if (!under || !under->isEnabled()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != under->window() && !modal->isAncestorOf(under)) return;
    QWidget* top = under->window();
    QWindow* window = top->windowHandle();
    if (!window) return;
    if (!top->isActiveWindow()) top->activateWindow();
    const QPointF local(window->mapFromGlobal(global));
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, event.button(), event.buttons() | event.button(),
                      event.modifiers());
    QCoreApplication::sendEvent(window, &press);
}

// A press outside the pop-up shown: it closes by the rule; false for a
// pop-up the rule leaves to Qt (a menu).
bool PressOutsidePopUp(QWidget* popup, const QMouseEvent& event) {
    const QPoint global = event.globalPosition().toPoint();
    bool goOn = true;
    if (auto* surface = dynamic_cast<TQtSurface*>(popup)) {
        TWinControl& control = surface->Control();
        QtDispatch([&] {
            if (auto* dropDown = dynamic_cast<TDropDownForm*>(&control)) goOn = dropDown->PressOutside({global.x(), global.y()});
            else control.Perform(WM_CLOSE);
        });
        if (control.Visible()) QtDispatch([&] { control.SetVisible(false); });
    } else if (QComboBox* combo = ComboOfPopUp(popup)) {
        goOn = !QRect(combo->mapToGlobal(QPoint(0, 0)), combo->size()).contains(global);
        combo->hidePopup();
    } else {
        return false;
    }
    if (goOn && QApplication::activePopupWidget() != popup) PressGoesOn(event);
    return true;
}

bool TQtPopUpRule::eventFilter(QObject* target, QEvent* event) {
    // Every object's every event passes here, some of them objects of the
    // web view's own that are half made or half gone: the event's type and
    // an open pop-up are asked before anything of the object.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::KeyPress)
        return false;
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) return false;
    // Taken as the platform delivers input, to a window.
    if (!target->isWindowType()) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            const auto& mouse = *static_cast<QMouseEvent*>(event);
            if (popup->rect().contains(popup->mapFromGlobal(mouse.globalPosition().toPoint()))) return false;
            return PressOutsidePopUp(popup, mouse);
        }
        case QEvent::KeyPress: {
            // Ours hear Alt as a key of theirs.
            QComboBox* combo = ComboOfPopUp(popup);
            if (!combo || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Alt) return false;
            combo->hidePopup();
            return true;
        }
        default: return false;
    }
}

// The widget that had the keyboard before the change now under way: focus
// events come before the application's notice of the change.
QPointer<QWidget>& FocusBefore() {
    static QPointer<QWidget> before;
    static QPointer<QApplication> watched;  // a test may make the application anew
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()); app && watched != app) {
        watched = app;
        QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) { FocusBefore() = now; });
        app->installEventFilter(new TQtPopUpRule(app));
        // The program lost the keyboard to another window (Alt+Tab, a
        // click on another program): its pop-ups close.
        QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) return;
            QtDispatch([] { TDropDownForm::CloseUpAll(); });
            CloseQtPopUps();
        });
    }
    return before;
}

// A row of the surface's pixels made opaque where Qt takes them: an RGB
// picture's fourth byte is 255, the surface's may be anything. The two rows
// never overlap, which lets the compiler copy several pixels at a time.
void OpaqueRow(uint32_t* __restrict to, const uint32_t* __restrict from, int count) {
    for (int x = 0; x < count; ++x) to[x] = from[x] | 0xFF000000u;
}

// Copies the surface's pixels of a region (the widget's own pixels, with
// the surface at scale 1) straight into the picture the painter draws on:
// the window's backing store, under Qt's raster engine, where the widget
// lies at a whole pixel. Drawing the surface as images row by row (its
// rows run bottom first, which no image of Qt's does) costs more than the
// copy.
// False, having drawn nothing, wherever another way must do.
bool CopyIntoBackingStore(QPainter& painter, const TBitmap& surface, const QRegion& region) {
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter.hasClipping() || painter.opacity() < 1.0)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image) return false;
    auto* image = static_cast<QImage*>(device);
    if ((image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied) ||
        image->devicePixelRatio() != 1.0)
        return false;
    const QTransform shift = painter.deviceTransform();
    if (shift.type() > QTransform::TxTranslate || shift.dx() != std::floor(shift.dx()) || shift.dy() != std::floor(shift.dy()))
        return false;
    const QPoint offset(static_cast<int>(shift.dx()), static_cast<int>(shift.dy()));
    QRegion target = region.translated(offset) & QRect(QPoint(0, 0), image->size());
    if (const QRegion clip = engine->systemClip(); !clip.isEmpty()) target &= clip;
    for (const QRect& r : target) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const auto* from = reinterpret_cast<const uint32_t*>(surface.ScanLine(y - offset.y())) + (r.left() - offset.x());
            OpaqueRow(reinterpret_cast<uint32_t*>(image->scanLine(y)) + r.left(), from, r.width());
        }
    }
    return true;
}

// Makes a window about to appear its native window and the picture Qt
// paints it in (the backing store), with that picture's pages present, all
// in one go: otherwise each page faults in alone as the first paint copies
// the surfaces into it, which costs a first paint more than the copy. Qt
// keeps the picture as long as the window's size stays.
void PrepareBackingStore(QWidget& window) {
    window.winId();
    QBackingStore* store = window.backingStore();
    if (!store) return;
    if (store->size() != window.size()) store->resize(window.size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image) return;
    auto* image = static_cast<QImage*>(device);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(image->constBits()) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(image->constBits()) + static_cast<uintptr_t>(image->sizeInBytes())) & ~(page - 1);
    // Refused by an older kernel: the pages come as they are touched.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}
}  // namespace

TQtSurface::TQtSurface(TWinControl& control, QWidget* parent) : QWidget(parent), control_(control) {
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FocusBefore();
}

void TQtSurface::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // What the control has not painted (yet) shows the window's colour.
    QRegion bare(event->rect());
    const TBitmap* surface = Shown;
    if (surface && surface->Width() > 0 && surface->Height() > 0 && PixelFormatStorageBits(surface->PixelFormat()) == 32) {
        // The surface holds scale device pixels a side for each of ours,
        // its rows bottom first: each row is drawn where it lies, with no
        // copy of the whole picture.
        const int scale = std::max(1, static_cast<int>(surface->DevicePixelRatio()));
        const int w = surface->Width(), h = surface->Height();
        QImage rows(surface->ScanLine(h - 1), w, h, static_cast<qsizetype>(surface->RowBytes()), QImage::Format_RGB32);
        rows.setDevicePixelRatio(scale);
        const QRect painted = event->rect() & QRect(0, 0, w / scale, h / scale);
        bool blended = false;
        for (QWidget* up = this; up && !blended; up = up->parentWidget()) blended = up->graphicsEffect() != nullptr;
        const int left = painted.x() * scale, width = painted.width() * scale;
        const int first = painted.y() * scale, last = (painted.y() + painted.height()) * scale;
        if (!painted.isEmpty() && blended) {
            // Drawn through a translucent window's effect, into a picture
            // with alpha: the surface's fourth bytes, which an RGB32 image
            // must hold at 255, are made so in a copy.
            QImage part(width, last - first, QImage::Format_ARGB32);
            for (int y = first; y < last; ++y) {
                OpaqueRow(reinterpret_cast<uint32_t*>(part.scanLine(y - first)),
                          reinterpret_cast<const uint32_t*>(surface->ScanLine(y)) + left, width);
            }
            part.setDevicePixelRatio(scale);
            painter.drawImage(painted.topLeft(), part);
        } else if (!painted.isEmpty() && scale == 1 && CopyIntoBackingStore(painter, *surface, event->region() & painted)) {
        } else if (!painted.isEmpty()) {
            for (int y = first; y < last; ++y)
                painter.drawImage(QPointF(painted.x(), static_cast<double>(y) / scale), rows,
                                  QRectF(left, h - 1 - y, width, 1));
        }
        bare -= painted;
        ++Frames;
        // Moved to a screen of another density: the control paints anew.
        if (scale != static_cast<int>(std::ceil(devicePixelRatioF() - 0.01)) && !control_.NeedsPaint())
            control_.Invalidate();
    }
    for (const QRect& r : bare) painter.fillRect(r, palette().window());
}

void TQtSurface::Mouse(QMouseEvent* event, uint32_t msg) {
    const QPoint at = event->position().toPoint();
    QtDispatch([&] { Application().MouseInput(control_, msg, at.x(), at.y(), MouseKeys(event->buttons(), event->modifiers())); });
}

void TQtSurface::PressOutside(QMouseEvent* event) {
    PressOutsidePopUp(this, *event);
}

void TQtSurface::mousePressEvent(QMouseEvent* event) {
    if (PopUp() && !rect().contains(event->position().toPoint())) {
        PressOutside(event);
        return;
    }
    switch (event->button()) {
        case Qt::LeftButton: Mouse(event, WM_LBUTTONDOWN); break;
        case Qt::RightButton: Mouse(event, WM_RBUTTONDOWN); break;
        case Qt::MiddleButton: Mouse(event, WM_MBUTTONDOWN); break;
        default: break;
    }
}

void TQtSurface::mouseReleaseEvent(QMouseEvent* event) {
    switch (event->button()) {
        case Qt::LeftButton: Mouse(event, WM_LBUTTONUP); break;
        case Qt::RightButton: Mouse(event, WM_RBUTTONUP); break;
        case Qt::MiddleButton: Mouse(event, WM_MBUTTONUP); break;
        default: break;
    }
}

void TQtSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second quick press (the drop-down button clicked again at once)
    // comes as a double click: outside a pop-up it is a press outside.
    if (PopUp() && !rect().contains(event->position().toPoint())) {
        if (isVisible()) PressOutside(event);
        return;
    }
    if (event->button() == Qt::LeftButton) Mouse(event, WM_LBUTTONDBLCLK);
}

void TQtSurface::mouseMoveEvent(QMouseEvent* event) { Mouse(event, WM_MOUSEMOVE); }

void TQtSurface::wheelEvent(QWheelEvent* event) {
    const QPoint at = event->position().toPoint();
    const intptr_t keys = MouseKeys(event->buttons(), event->modifiers());
    QtDispatch([&] {
        Application().MouseInput(control_, WM_MOUSEWHEEL, at.x(), at.y(),
                                 MakeWParam(static_cast<int>(keys), event->angleDelta().y()));
    });
}

void TQtSurface::leaveEvent(QEvent*) { Application().MouseLeave(control_); }

void TQtSurface::closeEvent(QCloseEvent* event) {
    // Qt closes a pop-up when the mouse goes down outside it: the control
    // hears WM_CLOSE and hides its window itself, so the toolkit knows; one
    // that does not is hidden all the same.
    event->ignore();
    QtDispatch([&] { control_.Perform(WM_CLOSE); });
    if (control_.Visible()) control_.SetVisible(false);
}

void TQtSurface::keyPressEvent(QKeyEvent* event) {
    QString text;
    if (OfferKeyToControl(control_, event, text) || !PopUp() || isVisible()) return;
    // A key that closed a drop-down without being its own goes on to the
    // window of the control that dropped it down, where it was typed.
    QWidget* target = nullptr;
    auto* owner = dynamic_cast<TControl*>(control_.Owner());
    if (TCustomForm* form = owner ? GetParentForm(owner) : nullptr)
        if (TQtWindow* window = TQtBackend::WindowOf(*form); window && window->Outer())
            target = window->Outer()->focusWidget() ? window->Outer()->focusWidget() : window->Client();
    if (!target) target = QApplication::focusWidget();
    if (!target || target == this) return;
    QCoreApplication::postEvent(target, new QKeyEvent(event->type(), event->key(), event->modifiers(), event->text(),
                                                      event->isAutoRepeat(), static_cast<ushort>(event->count())));
}


void TQtSurface::focusInEvent(QFocusEvent* event) {
    // A form keeps the keyboard for its controls: a click on its bare area
    // or on a disabled control leaves the focus where it was, and a form
    // that gets the focus so (or by being activated after such a click)
    // gives it to its first control, so that what is typed is not lost.
    const Qt::FocusReason reason = event->reason();
    if (!control_.Parent() && (reason == Qt::MouseFocusReason || reason == Qt::ActiveWindowFocusReason)) {
        QWidget* before = FocusBefore();
        if (before && before != this && isAncestorOf(before) && before->isVisible() && before->isEnabled()) {
            before->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (focusNextPrevChild(true) && QApplication::focusWidget() != this) return;
    }
    QWidget::focusInEvent(event);
    control_.Perform(WM_SETFOCUS);
}

void TQtSurface::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    control_.Perform(WM_KILLFOCUS);
}

void TQtSurface::keyReleaseEvent(QKeyEvent* event) {
    if (uint16_t key = QtVirtualKey(event->key()))
        QtDispatch([&] { control_.Perform(WM_KEYUP, key, QtShiftState(event->modifiers())); });
}

void TQtSurface::changeEvent(QEvent* event) {
    // A new desktop palette is the toolkit's change of system colours.
    if (event->type() == QEvent::PaletteChange && isWindow()) control_.Perform(WM_SYSCOLORCHANGE);
    QWidget::changeEvent(event);
}

// ---------------------------------------------------------------- TQtWindow

TQtWindow::TQtWindow(TWinControl& control, TQtWindow* parent) : control_(control) {
    const TCreateParams& params = control.Params();
    QWidget* parentWidget = parent ? parent->Client() : nullptr;
    // An MDI child whose form has no client area (yet) is a window of its own.
    if ((params.ExStyle & WS_EX_MDICHILD) && (!parent || !parent->MdiArea())) parentWidget = nullptr;
    topLevel_ = parentWidget == nullptr;
    const std::string& cls = params.WinClassName;
    if ((params.ExStyle & WS_EX_MDICHILD) && !topLevel_) {
        mdiChild_ = true;
        auto* frame = new QWidget;
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        surfaceWidget_ = new TQtSurface(control, frame);
        layout->addWidget(surfaceWidget_);
        auto* sub = new TQtMdiSubWindow(*this);
        sub->setWidget(frame);
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        parent->MdiArea()->addSubWindow(sub);
        outer_ = sub;
        client_ = surfaceWidget_;
    } else if (const TQtWidgetClassMaker* maker = FindQtWindowClass(cls)) {
        widget_ = (*maker)(*this, parentWidget);
        outer_ = widget_->Widget();
        client_ = widget_->ClientWidget();
    } else if (topLevel_ && (params.Style & WS_POPUP)) {
        // A pop-up (the hint window): no frame, never takes the focus.
        Qt::WindowFlags flags = Qt::FramelessWindowHint;
        flags |= (params.ExStyle & WS_EX_TOOLWINDOW) ? Qt::ToolTip : Qt::Popup;
        surfaceWidget_ = new TQtSurface(control, nullptr);
        surfaceWidget_->setWindowFlags(flags);
        surfaceWidget_->setAttribute(Qt::WA_ShowWithoutActivating);
        // A press outside goes on by the drop-down's rule, not Qt's.
        surfaceWidget_->setAttribute(Qt::WA_NoMouseReplay);
        outer_ = client_ = surfaceWidget_;
    } else if (topLevel_) {
        // A tool window (a torn-off palette) floats over its owner's window.
        Qt::WindowFlags flags = (params.ExStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
        if (params.ExStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
        // A form that may not be maximised names the buttons it keeps.
        if ((params.Style & WS_CAPTION) && !(params.Style & WS_MAXIMIZEBOX) && !(params.ExStyle & WS_EX_TOOLWINDOW))
            flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                     Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        auto* frame = new TQtFrame(*this, flags);
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        surfaceWidget_ = new TQtSurface(control, frame);
        layout->addWidget(surfaceWidget_);
        outer_ = frame;
        client_ = surfaceWidget_;
    } else if ((params.Style & (WS_BORDER | WS_HSCROLL | WS_VSCROLL)) || (params.ExStyle & WS_EX_CLIENTEDGE)) {
        const int border = (params.ExStyle & WS_EX_CLIENTEDGE) ? Application().Backend().GetSystemMetric(SM_CXEDGE)
                           : (params.Style & WS_BORDER)       ? Application().Backend().GetSystemMetric(SM_CXBORDER)
                                                              : 0;
        box_ = new TQtBox(control, parentWidget, border);
        surfaceWidget_ = box_->Surface();
        outer_ = box_;
        client_ = surfaceWidget_;
    } else {
        surfaceWidget_ = new TQtSurface(control, parentWidget);
        outer_ = client_ = surfaceWidget_;
    }
}

TQtWindow::~TQtWindow() {
    menu_.reset();
    if (Application().MouseControl() == &control_) Application().MouseLeave(control_);
    if (widget_) widget_->Detach();
    delete outer_.data();
    widget_.reset();
}

void TQtWindow::SetBounds(const TRect& bounds) {
    if (!outer_ || Syncing) return;
    Syncing = true;
    QRect r(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    // As a desktop frames a top-level window, an MDI child's frame lies
    // outside its bounds.
    if (mdiChild_) r = r.marginsAdded(SubWindowFrame(outer_));
    outer_->setGeometry(r);
    Syncing = false;
}

void TQtWindow::GeometryChanged() {
    if (Syncing || !outer_) return;
    Syncing = true;
    QRect r = outer_->geometry();
    if (mdiChild_) r = r.marginsRemoved(SubWindowFrame(outer_));
    control_.SetBounds(r.x(), r.y(), r.width(), r.height());
    Syncing = false;
}

void TQtWindow::SetVisible(bool visible) {
    if (!outer_) return;
    // A window about to appear paints first, so that the screen's first
    // look at it shows its picture, not its bare colour and then a repaint.
    const bool appearing = visible && topLevel_ && !outer_->isVisible();
    if (appearing) {
        PrepareBackingStore(*outer_);
        Application().PaintWindows();
    }
    outer_->setVisible(visible);
    // A form that appears gives the keyboard to its first control (the one
    // Tab reaches first), not to what had it when the form was last hidden
    // (a button disabled since, say): what is typed as soon as the window
    // manager activates it lands there. The form's OnShow may choose
    // another. (A tool window shares its owner's activation: it takes the
    // keyboard only when clicked.)
    if (appearing && dynamic_cast<TQtFrame*>(outer_.data()) && outer_->windowType() != Qt::Tool) {
        for (QWidget* next = outer_->nextInFocusChain(); next && next != outer_; next = next->nextInFocusChain()) {
            if (!outer_->isAncestorOf(next) || (next->focusPolicy() & Qt::TabFocus) != Qt::TabFocus ||
                !next->isVisibleTo(outer_) || !next->isEnabled())
                continue;
            next->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    if (visible && mdiChild_) {
        if (auto* area = qobject_cast<QMdiSubWindow*>(outer_.data())->mdiArea())
            area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(outer_.data()));
    }
    // (The offscreen plugin has no stacking order to change.)
    if (visible && topLevel_ && !(control_.Params().Style & WS_POPUP) && QGuiApplication::platformName() != "offscreen") {
        outer_->raise();
        outer_->activateWindow();
    }
}

void TQtWindow::SetMinimized(bool minimized) {
    TNativeWindow::SetMinimized(minimized);
    if (!outer_ || !Framed()) return;
    Qt::WindowStates state = outer_->windowState();
    outer_->setWindowState(minimized ? (state | Qt::WindowMinimized) : (state & ~Qt::WindowMinimized));
}

void TQtWindow::BringToFront() {
    if (!outer_ || !Framed() || !outer_->isVisible()) return;
    outer_->raise();
    if (mdiChild_) {
        if (auto* area = qobject_cast<QMdiSubWindow*>(outer_.data())->mdiArea())
            area->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(outer_.data()));
        return;
    }
    outer_->activateWindow();
}

bool TQtWindow::Minimized() const {
    if (!outer_ || !Framed()) return TNativeWindow::Minimized();
    return outer_->windowState().testFlag(Qt::WindowMinimized);
}

void TQtWindow::Present(const TRect& area) {
    if (!surfaceWidget_) return;
    // The widget shows the surface's pixels where they lie (32 bits, blue
    // first in memory: Qt's RGB32); only the painted area changed.
    // On a high-density screen the surface has scale pixels a side for
    // each layout pixel; the area is in layout pixels, as the widget's.
    const int scale = surface_.DevicePixelRatio();
    QRect changed = QRect(area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top) &
                    QRect(0, 0, surface_.Width() / scale, surface_.Height() / scale);
    if (surfaceWidget_->Shown != &surface_) {
        surfaceWidget_->Shown = &surface_;
        changed = surfaceWidget_->rect();
    }
    surfaceWidget_->update(changed);
    if (maskPixel_) UpdateMask();
}

void TQtWindow::SetMdiClient(const std::optional<TRect>& area) {
    if (!area || !surfaceWidget_ || !topLevel_) {
        delete mdiArea_.data();
        return;
    }
    if (!mdiArea_) {
        mdiArea_ = new QMdiArea(surfaceWidget_);
        mdiArea_->show();
    }
    mdiArea_->setGeometry(area->Left, area->Top, area->Right - area->Left, area->Bottom - area->Top);
}

void TQtWindow::SetLayered(std::optional<uint8_t> alpha, std::optional<uint32_t> transparentColor) {
    if (!outer_ || !Framed()) return;
    const double opacity = alpha ? *alpha / 255.0 : 1.0;
    if (topLevel_) {
        outer_->setWindowOpacity(opacity);
    } else if (!alpha) {
        outer_->setGraphicsEffect(nullptr);
    } else {
        // A window inside another has no opacity of its own: its picture is
        // blended as it is drawn.
        auto* effect = new QGraphicsOpacityEffect(outer_);
        effect->setOpacity(opacity);
        outer_->setGraphicsEffect(effect);
    }
    // The surface holds blue, green, red from the low byte up.
    maskPixel_.reset();
    if (transparentColor)
        maskPixel_ = (*transparentColor & 0xFF) << 16 | (*transparentColor & 0xFF00) | (*transparentColor >> 16 & 0xFF);
    UpdateMask();
}

double TQtWindow::Opacity() const {
    if (!outer_) return 1.0;
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(outer_->graphicsEffect())) return effect->opacity();
    return topLevel_ ? outer_->windowOpacity() : 1.0;
}

void TQtWindow::UpdateMask() {
    if (!outer_ || !surfaceWidget_) return;
    if (!maskPixel_ || surface_.Empty() || surface_.PixelFormat() != TPixelFormat::pf32bit) {
        outer_->clearMask();
        return;
    }
    // What lies outside the surface (menu bar, title bar) stays, and so do
    // the windows of the controls on it; of the surface, every pixel but
    // those of the colour, in runs along its rows.
    // (As large as the control's client area, which the widget may not be
    // yet before it is first laid out.)
    const int scale = std::max(1, static_cast<int>(surface_.DevicePixelRatio()));
    const QRect shown(surfaceWidget_->mapTo(outer_, QPoint(0, 0)),
                      QSize(surface_.Width() / scale, surface_.Height() / scale));
    QRegion kept = QRegion(outer_->rect()) - QRegion(shown);
    for (QObject* child : surfaceWidget_->children())
        if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isHidden())
            kept += QRect(widget->mapTo(outer_, QPoint(0, 0)), widget->size());
    const int width = shown.width(), height = shown.height();
    QList<QRect> runs;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(surface_.ScanLine(y * scale));
        for (int x = 0; x < width;) {
            if ((row[x * scale] & 0xFFFFFF) == *maskPixel_) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && (row[x * scale] & 0xFFFFFF) != *maskPixel_) ++x;
            runs.append(QRect(shown.x() + start, shown.y() + y, x - start, 1));
        }
    }
    QRegion opaque;
    opaque.setRects(runs.constData(), static_cast<int>(runs.size()));
    const QRegion mask = kept + opaque;
    // An empty mask would be none at all: a window that shows nothing keeps
    // a pixel outside itself.
    outer_->setMask(mask.isEmpty() ? QRegion(-1, -1, 1, 1) : mask);
}

void TQtWindow::SetCursor(TCursor cursor) {
    if (!outer_) return;
    const QCursor shown = QtCursor(cursor);
    if (widget_) widget_->SetCursor(shown);
    else outer_->setCursor(shown);
}

QWidget* TQtWindow::MouseWidget() const { return widget_ ? widget_->MouseWidget() : client_; }

void TQtWindow::SetText(const std::u16string& text) {
    if (!outer_) return;
    if (widget_) {
        widget_->SetText(text);
    } else if (Framed()) {
        outer_->setWindowTitle(ToQString(text));
    } else {
        text_ = text;
    }
}

std::u16string TQtWindow::Text() const {
    if (!outer_) return text_;
    if (widget_) return widget_->Text();
    if (Framed()) return FromQString(outer_->windowTitle());
    return text_;
}

intptr_t TQtWindow::ClassProc(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    return widget_ && outer_ ? widget_->ClassProc(msg, wParam, lParam) : 0;
}

void TQtWindow::SetEnabled(bool enabled) {
    if (outer_) outer_->setEnabled(enabled);
}

void TQtWindow::SetFocus() {
    if (!outer_) return;
    QWidget* target = widget_ ? widget_->FocusWidget() : client_;
    if (auto* frame = dynamic_cast<TQtFrame*>(target->window())) frame->Want(target);
    target->setFocus(Qt::OtherFocusReason);
}

bool TQtWindow::Focused() const {
    if (!outer_) return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus && widget_) return widget_->HasFocus(focus);
    return focus && (focus == outer_ || focus == client_);
}

int32_t TQtWindow::NonClientTop() const {
    if (widget_) return widget_->NonClientTop();
    QMenuBar* bar = menu_ ? menu_->Bar() : nullptr;
    if (!bar || bar->isHidden() || !outer_) return 0;
    // The height the frame's layout gives its menu bar at this width (a
    // narrow window wraps the bar onto more rows).
    int height = bar->heightForWidth(std::max(outer_->width(), bar->minimumWidth()));
    if (height < 0) height = bar->sizeHint().height();
    return std::clamp(height, bar->minimumSizeHint().height(), bar->maximumHeight());
}

int32_t TQtWindow::BorderWidth(int32_t styled) const { return Framed() ? 0 : styled; }

void TQtWindow::SetScrollBar(int bar, bool shown, bool enabled, int min, int max, int page, int position) {
    if (box_) box_->SetScrollBar(bar, shown, enabled, min, max, page, position);
}

void TQtWindow::SetMenu(TMenu* menu) {
    menu_.reset();
    if (!topLevel_ || !outer_) return;
    auto* layout = static_cast<QVBoxLayout*>(outer_->layout());
    if (layout && layout->menuBar()) {
        QWidget* bar = layout->menuBar();
        layout->setMenuBar(nullptr);
        delete bar;
    }
    if (!menu || !layout) return;
    auto* bar = new TQtMenuBar(outer_);
    layout->setMenuBar(bar);
    menu_ = std::make_unique<TQtMenuBuilder>(*menu, bar);
    menu_->Update();
}

void TQtWindow::MenuChanged() {
    if (menu_) menu_->Update();
}

void TQtWindow::SetCapture(bool capture) {
    if (!client_) return;
    if (capture) client_->grabMouse();
    else client_->releaseMouse();
}

void TQtWindow::SetModal(bool modal) {
    if (!outer_ || !topLevel_) return;
    const bool shown = outer_->isVisible();
    if (shown) outer_->hide();
    outer_->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    if (shown) outer_->show();
}

TPoint TQtWindow::ClientToScreen(const TPoint& point) const {
    if (!client_) return point;
    const QPoint at = client_->mapToGlobal(QPoint(point.X, point.Y));
    return {at.x(), at.y()};
}

double TQtWindow::DevicePixelRatio() const { return outer_ ? outer_->devicePixelRatioF() : 1.0; }
