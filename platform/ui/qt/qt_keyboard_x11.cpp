// The keyboard's layouts and active group as an X server has them, for the
// shortcut texts (platform/keyboard_layout.h): the layouts set by
// `setxkbmap` or the desktop are in the root window's _XKB_RULES_NAMES
// (rules, model, layouts, variants and options, each ended by a zero byte),
// the active group in the keyboard extension's state. Both are read at
// start, before any key, and again when the server says they changed, on a
// connection of our own (its event masks are ours alone, not Qt's).
#include "platform/ui/qt/qt_backend.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QSocketNotifier>

#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard_layout.h"

// Last: Xlib's macros (None, Bool, KeyPress...) would rename what follows.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

class TX11Keyboard {
public:
    // Nothing when the server cannot be reached or has no keyboard
    // extension: the layouts then come from elsewhere.
    static std::unique_ptr<TX11Keyboard> Open() {
        int event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
        Display* display = XkbOpenDisplay(nullptr, &event, &error, &major, &minor, &reason);
        if (!display) return nullptr;
        return std::unique_ptr<TX11Keyboard>(new TX11Keyboard(display, event));
    }
    ~TX11Keyboard() {
        notifier_.reset();
        SetKeyboardLayouts({}, {});
        XCloseDisplay(display_);
    }
    TX11Keyboard(const TX11Keyboard&) = delete;
    TX11Keyboard& operator=(const TX11Keyboard&) = delete;

private:
    TX11Keyboard(Display* display, int xkbEvent) : display_(display), xkbEvent_(xkbEvent) {
        names_ = XInternAtom(display_, "_XKB_RULES_NAMES", False);
        XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
        ReadNames();
        XkbStateRec state{};
        if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) SetKeyboardLayoutGroup(state.group);
        XFlush(display_);
        notifier_ = std::make_unique<QSocketNotifier>(ConnectionNumber(display_), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { TakeEvents(); });
        // Events that came in with the answer to a request of ours wait in
        // Xlib's queue, not on the socket: they are taken before the loop
        // sleeps.
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, notifier_.get(), [this] {
                if (XEventsQueued(display_, QueuedAlready) > 0) TakeEvents();
            });
    }

    void ReadNames() {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, DefaultRootWindow(display_), names_, 0, 1024, False, XA_STRING, &type,
                               &format, &count, &after, &data) != Success)
            return;
        std::vector<std::string> fields;
        if (data && format == 8) {
            const char* text = reinterpret_cast<const char*>(data);
            for (unsigned long start = 0, i = 0; i <= count && fields.size() < 5; ++i)
                if (i == count || text[i] == 0) {
                    fields.emplace_back(text + start, i - start);
                    start = i + 1;
                }
        }
        if (data) XFree(data);
        fields.resize(5);
        SetKeyboardLayouts(fields[2], fields[3]);
    }

    void TakeEvents() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == PropertyNotify && event.xproperty.atom == names_) {
                ReadNames();
            } else if (event.type == xkbEvent_) {
                const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
                if (xkb.any.xkb_type == XkbStateNotify) SetKeyboardLayoutGroup(xkb.state.group);
            }
        }
    }

    Display* display_;
    int xkbEvent_;
    Atom names_ = 0;
    std::unique_ptr<QSocketNotifier> notifier_;
};

std::unique_ptr<TX11Keyboard> keyboard;

}  // namespace

void InstallQtKeyboard() {
    if (QGuiApplication::platformName() == QLatin1String("xcb")) keyboard = TX11Keyboard::Open();
}

void RemoveQtKeyboard() { keyboard.reset(); }
