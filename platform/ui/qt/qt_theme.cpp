// The desktop's look on the Qt plugin: theme parts that have a counterpart
// in Qt's style are drawn by it into a bitmap; the system colours come from
// Qt's palette, and a new application palette is the desktop's theme
// change.
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QStyleOption>

#include <algorithm>
#include <cstring>
#include <set>

#include "platform/colour.h"
#include "platform/keyboard_layout.h"
#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/theme.h"

namespace {

// Serves theme queries from Qt's current style and palette, and copies the palette into the
// program's system colours. InstallQtTheme copies the colours, registers a TQtTheme and hangs a
// TPaletteWatcher on the application; RemoveQtTheme undoes these steps. TQtTheme keeps no state of
// its own: its methods match an upper-cased class name and a part number, fill a Qt style option
// through Init and ask the style, so a new style or palette counts from the next call. The watcher
// sees events before their receivers do, copies the colours anew when the application's palette
// changes and then tells the theme's users. Both calls need a living QApplication.
TColor ToColor(const QColor& color) { return RGBColor(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue())); }

// Grey text is the one colour read from the palette's disabled group; the rest come from its
// current group. Alpha is dropped on the way, since ToColor passes on red, green and blue alone.
void SyncSystemColors() {
    const QPalette palette = QApplication::palette();
    const std::pair<int32_t, QColor> scheme[] = {
        {COLOR_WINDOW, palette.color(QPalette::Base)},
        {COLOR_WINDOWTEXT, palette.color(QPalette::Text)},
        {COLOR_BTNFACE, palette.color(QPalette::Button)},
        {COLOR_BTNTEXT, palette.color(QPalette::ButtonText)},
        {COLOR_BTNHIGHLIGHT, palette.color(QPalette::Light)},
        {COLOR_3DLIGHT, palette.color(QPalette::Midlight)},
        {COLOR_BTNSHADOW, palette.color(QPalette::Dark)},
        {COLOR_3DDKSHADOW, palette.color(QPalette::Shadow)},
        {COLOR_HIGHLIGHT, palette.color(QPalette::Highlight)},
        {COLOR_HIGHLIGHTTEXT, palette.color(QPalette::HighlightedText)},
        {COLOR_GRAYTEXT, palette.color(QPalette::Disabled, QPalette::Text)},
        {COLOR_INFOBK, palette.color(QPalette::ToolTipBase)},
        {COLOR_INFOTEXT, palette.color(QPalette::ToolTipText)},
        {COLOR_MENU, palette.color(QPalette::Window)},
        {COLOR_MENUTEXT, palette.color(QPalette::WindowText)},
        {COLOR_HOTLIGHT, palette.color(QPalette::Link)},
    };
    for (const auto& [index, color] : scheme) SetSystemColor(index, ToColor(color));
}

std::string Upper(std::string text) {
    // The lambda takes an unsigned char because toupper is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// States of the theme parts: 1 normal, 2 hot, 3 pressed, 4 disabled, 5
// default or focused; check boxes and radio buttons repeat them checked
// (5 .. 8) and, for check boxes, mixed (9 .. 12).
void ApplyState(QStyleOption& option, int state) {
    // This assigns rather than adds, so whatever the option's state held before is lost. Callers
    // must add their own flags, such as State_On, after this has run.
    option.state = QStyle::State_Enabled;
    // The remainder folds each group of four onto the same looks: state 7 gives 6 % 4 = 2,
    // pressed, just as state 3 does. State 5 gives 0 and so looks normal here; what sets it apart
    // is added by the caller.
    switch ((state - 1) % 4) {
        case 1: option.state |= QStyle::State_MouseOver; break;
        case 2: option.state |= QStyle::State_Sunken; break;
        case 3: option.state &= ~QStyle::State(QStyle::State_Enabled); break;
        default: break;
    }
}

// A false answer from its methods means that Qt has no counterpart for the request, and the
// caller's bitmap, size, margins or colour is then left as it was.
class TQtTheme : public TUITheme {
public:
    bool HasClass(const std::string& className) const override {
        // The names must be in upper case, as the lookup upper-cases what it is given. DrawPart
        // and PartColor ask here first, so a class missing from the set gets nothing from them
        // even if they have a branch for it. A name in the set promises no particular part:
        // DrawPart can still refuse one.
        static const std::set<std::string> classes = {"BUTTON", "SCROLLBAR", "HEADER", "PROGRESS", "EDIT",
                                                      "COMBOBOX", "TAB", "TOOLBAR", "TOOLTIP"};
        return classes.count(Upper(className)) > 0;
    }

    bool DrawPart(const std::string& className, int part, int state, TBitmap& target, const TRect& rect) override {
        const int w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
        if (w <= 0 || h <= 0 || !HasClass(className)) return false;
        // The target's density: the style draws in layout pixels on an image
        // of the target's own.
        const int scale = target.DevicePixelRatio();
        // The part is drawn into an image of its own first, so the target is not touched until the
        // part is known to be drawable.
        QImage image(w * scale, h * scale, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, the painter works in layout pixels: for a 20 by 10 part at scale 2
        // the image has 40 by 20 pixels, while box stays 20 by 10.
        image.setDevicePixelRatio(scale);
        // A new QImage has undefined contents, and a style need not paint the whole box; what it
        // leaves out must come out transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        QStyle* style = QApplication::style();
        const QRect box(0, 0, w, h);
        const std::string name = Upper(className);
        bool drawn = true;
        if (name == "BUTTON" && part == 1) {
            QStyleOptionButton option;
            Init(option, box, state);
            // ApplyState treats state 5 as normal, so the default button's look has to come from
            // this feature flag.
            if (state == 5) option.features |= QStyleOptionButton::DefaultButton;
            style->drawControl(QStyle::CE_PushButtonBevel, &option, &painter);
        } else if (name == "BUTTON" && (part == 2 || part == 3)) {
            QStyleOptionButton option;
            Init(option, box, state);
            // The group of four picks the mark and ApplyState has already picked the look within
            // it. State 6 is hot and checked, state 10 is hot and mixed, state 4 is disabled and
            // unchecked.
            option.state |= state > 8 ? QStyle::State_NoChange : state > 4 ? QStyle::State_On : QStyle::State_Off;
            style->drawPrimitive(part == 2 ? QStyle::PE_IndicatorRadioButton : QStyle::PE_IndicatorCheckBox, &option,
                                 &painter);
        } else if (name == "BUTTON" && part == 4) {
            QStyleOptionFrame option;
            Init(option, box, state);
            option.lineWidth = 1;
            style->drawPrimitive(QStyle::PE_FrameGroupBox, &option, &painter);
        } else if (name == "SCROLLBAR" && part >= 1 && part <= 7) {
            QStyleOptionSlider option;
            Init(option, box, state);
            // Parts 2, 4 and 5 lie along a horizontal bar, and 3, 6 and 7 along a vertical one.
            // Part 1 comes out as vertical too, but its direction is taken from the state below.
            option.orientation = (part == 2 || part == 4 || part == 5) ? Qt::Horizontal : Qt::Vertical;
            option.minimum = 0;
            option.maximum = 100;
            option.pageStep = 10;
            if (part == 1) {
                // The arrow buttons: up, down, left, right, four states each.
                static const QStyle::PrimitiveElement arrows[] = {QStyle::PE_IndicatorArrowUp, QStyle::PE_IndicatorArrowDown,
                                                                  QStyle::PE_IndicatorArrowLeft, QStyle::PE_IndicatorArrowRight};
                ApplyState(option, (state - 1) % 4 + 1);
                style->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter);
                // The quotient picks the arrow and the remainder its look: state 7 gives 6 / 4 =
                // 1, the down arrow, and 6 % 4 = 2, pressed. The clamp keeps the index inside the
                // table, so states above 16 show the right arrow.
                style->drawPrimitive(arrows[std::clamp((state - 1) / 4, 0, 3)], &option, &painter);
            } else if (part <= 3) {
                style->drawPrimitive(QStyle::PE_PanelButtonBevel, &option, &painter);
            } else {
                // Parts 4 to 7 are the track; both sides of the thumb are drawn with the same
                // element.
                style->drawControl(QStyle::CE_ScrollBarAddPage, &option, &painter);
            }
        } else if (name == "HEADER" && part == 1) {
            QStyleOptionHeader option;
            Init(option, box, state);
            style->drawControl(QStyle::CE_HeaderSection, &option, &painter);
        } else if (name == "PROGRESS" && part >= 1 && part <= 4) {
            QStyleOptionProgressBar option;
            Init(option, box, state);
            option.minimum = 0;
            option.maximum = 100;
            // The filled parts are drawn at 100 of 100, so that the contents take up the whole
            // rectangle: how far the bar has come is expressed by the rectangle the caller passes,
            // not by this number.
            option.progress = part >= 3 ? 100 : 0;
            style->drawControl(part >= 3 ? QStyle::CE_ProgressBarContents : QStyle::CE_ProgressBarGroove, &option, &painter);
        } else if (name == "EDIT" && part == 1) {
            QStyleOptionFrame option;
            Init(option, box, state);
            option.lineWidth = 1;
            style->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter);
        } else if (name == "COMBOBOX" && part == 1) {
            QStyleOptionComboBox option;
            Init(option, box, state);
            // Only the frame and the arrow are asked for; the edit field is left out.
            option.subControls = QStyle::SC_ComboBoxArrow | QStyle::SC_ComboBoxFrame;
            style->drawComplexControl(QStyle::CC_ComboBox, &option, &painter);
        } else if (name == "TAB" && part >= 1 && part <= 8) {
            QStyleOptionTab option;
            Init(option, box, state);
            style->drawControl(QStyle::CE_TabBarTabShape, &option, &painter);
        } else if (name == "TAB" && part == 9) {
            QStyleOptionTabWidgetFrame option;
            Init(option, box, state);
            style->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter);
        } else if (name == "TOOLBAR" && part == 1) {
            QStyleOptionToolButton option;
            Init(option, box, state);
            // A tool button at rest gets neither flag, while every other state, disabled included,
            // gets both. They are added after Init, which would otherwise wipe them.
            if (state != 1) option.state |= QStyle::State_Raised | QStyle::State_AutoRaise;
            style->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter);
        } else if (name == "TOOLTIP" && part == 1) {
            QStyleOptionFrame option;
            Init(option, box, state);
            style->drawPrimitive(QStyle::PE_PanelTipLabel, &option, &painter);
        } else {
            drawn = false;
        }
        // The painter must let go of the image before its rows are read below.
        painter.end();
        if (!drawn) return false;
        // Premultiplied BGRA rows, as the 32-bit bitmap keeps them.
        target.SetPixelFormat(TPixelFormat::pf32bit);
        // The bitmap only grows, so parts drawn earlier at other places keep their room. The
        // rectangle is in layout pixels and the bitmap's size in its own, hence the scale.
        target.SetSize(std::max(target.Width(), rect.Right * scale), std::max(target.Height(), rect.Bottom * scale));
        // Rows are copied over the target, alpha included, not blended with it. For a rectangle
        // from (10, 5) to (30, 15) at scale 2, image row y goes to target row 10 + y, starting at
        // byte 10 * 2 * 4 = 80, and 40 * 4 = 160 bytes are copied.
        for (int y = 0; y < h * scale; ++y)
            std::memcpy(target.ScanLine(rect.Top * scale + y) + rect.Left * scale * 4, image.constScanLine(y),
                        static_cast<size_t>(w * scale) * 4);
        return true;
    }

    // Sizes are the style's own metrics, with no scaling by a bitmap's density as in DrawPart. The
    // state makes no difference to them.
    bool PartSize(const std::string& className, int part, int state, TSize& size) override {
        (void)state;
        const std::string name = Upper(className);
        QStyle* style = QApplication::style();
        if (name == "BUTTON" && (part == 2 || part == 3)) {
            const bool radio = part == 2;
            size = TSize{style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorWidth : QStyle::PM_IndicatorWidth),
                         style->pixelMetric(radio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight)};
            return true;
        }
        if (name == "SCROLLBAR" && part >= 1 && part <= 3) {
            // The arrow buttons are square; a thumb is at least as long.
            const int extent = style->pixelMetric(QStyle::PM_ScrollBarExtent);
            // The thumb's length never falls below the bar's thickness: with an extent of 16 and a
            // slider minimum of 26 a horizontal thumb is 26 by 16, and with a minimum of 10 it is
            // 16 by 16.
            const int length = part == 1 ? extent : std::max(extent, style->pixelMetric(QStyle::PM_ScrollBarSliderMin));
            size = part == 2 ? TSize{length, extent} : part == 3 ? TSize{extent, length} : TSize{extent, extent};
            return true;
        }
        return false;
    }

    bool PartMargins(const std::string& className, int part, int state, TRect& margins) override {
        const std::string name = Upper(className);
        QStyle* style = QApplication::style();
        // A sample box, large enough to leave room inside the borders; the margins are what the
        // style takes off at each edge of it.
        const QRect box(0, 0, 100, 100);
        QRect inner;
        if (name == "BUTTON" && part == 1) {
            QStyleOptionButton option;
            Init(option, box, state);
            inner = style->subElementRect(QStyle::SE_PushButtonContents, &option);
        } else if (name == "EDIT" && part == 1) {
            QStyleOptionFrame option;
            Init(option, box, state);
            option.lineWidth = 1;
            inner = style->subElementRect(QStyle::SE_LineEditContents, &option);
        } else if (HasClass(className) && part >= 1) {
            // Known classes without a contents rectangle of their own here get the style's default
            // frame width on all four sides.
            const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth);
            inner = box.adjusted(frame, frame, -frame, -frame);
        } else {
            return false;
        }
        // A style may answer with an empty rectangle, from which no margins can be worked out.
        if (!inner.isValid()) return false;
        // QRect's right and bottom are the last pixel inside, 99 for this box. Both operands count
        // that way, so the difference is exact: a frame of 2 leaves an inner right of 97, and 99 -
        // 97 = 2.
        margins = TRect{inner.left(), inner.top(), box.right() - inner.right(), box.bottom() - inner.bottom()};
        return true;
    }

    bool PartColor(const std::string& className, int part, int state, int property, TColor& color) override {
        if (!HasClass(className)) return false;
        const std::string name = Upper(className);
        const QPalette palette = QApplication::palette();
        const QPalette::ColorGroup group = state == 4 ? QPalette::Disabled : QPalette::Active;
        const bool field = name == "EDIT" || name == "COMBOBOX";
        const bool tip = name == "TOOLTIP";
        const bool chunk = name == "PROGRESS" && part >= 3;
        QPalette::ColorRole role;
        // Each case must set role or return, since it has no starting value. A property not listed
        // is refused before color is written.
        switch (property) {
            case 3801: role = QPalette::Dark; break;  // border
            case 3802:                                // fill
                // The first match wins: tooltip, then edit or combo box, then the filled part of a
                // progress bar, and the button colour for whatever remains.
                role = tip ? QPalette::ToolTipBase : field ? QPalette::Base : chunk ? QPalette::Highlight : QPalette::Button;
                break;
            case 3803:  // text
                role = tip ? QPalette::ToolTipText : field ? QPalette::Text : QPalette::ButtonText;
                break;
            case 3804: role = QPalette::Midlight; break;  // edge light
            case 3805: role = QPalette::Light; break;     // edge highlight
            case 3806: role = QPalette::Dark; break;      // edge shadow
            case 3807: role = QPalette::Shadow; break;    // edge dark shadow
            case 3808: role = QPalette::Button; break;    // edge fill
            case 3810: role = QPalette::Light; break;     // gradient, first colour
            case 3811: role = QPalette::Button; break;    // gradient, second colour
            default: return false;
        }
        color = ToColor(palette.color(group, role));
        return true;
    }

private:
    // The common start of each style option. The palette is fetched on every call, so drawing
    // follows a change at once, and the direction is fixed so that parts are not mirrored in a
    // right-to-left program.
    static void Init(QStyleOption& option, const QRect& box, int state) {
        option.rect = box;
        option.palette = QApplication::palette();
        option.direction = Qt::LeftToRight;
        ApplyState(option, state);
    }
};

// A new application palette: the colours follow it and the theme's users
// hear of it once.
// Watches the application's events for the desktop's changes: the palette,
// and the keyboard's active layout group, which an X11 key event carries in
// bits 13 and 14 of its state.
class TPaletteWatcher : public QObject {
protected:
    // As a filter on the application object this sees the events of other objects too, so the
    // desktop's changes are taken only when addressed to the application itself. Key events are
    // taken whoever receives them.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (object == QCoreApplication::instance() && event->type() == QEvent::ThemeChange) ForgetQtDesktopIcons();
        if (object == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange) {
            // The colours must be in place before the notice goes out, or a listener that reads
            // them while repainting would get the old ones.
            SyncSystemColors();
            NotifyThemeChanged();
        }
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && TakesLayoutGroup()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // A key made up by a program (no scan code) says nothing of it.
            if (key->nativeScanCode() != 0) SetKeyboardLayoutGroup((key->nativeModifiers() >> 13) & 3);
        }
        // Nothing is swallowed: each event goes on to its receiver.
        return false;
    }

private:
    static bool TakesLayoutGroup() {
        // Worked out once, at the first key event, when the application and its platform exist. On
        // other platforms the native modifiers are laid out differently, and these bits would be
        // misread as a group.
        static const bool takes = QGuiApplication::platformName() == QLatin1String("xcb") ||
                                  QGuiApplication::platformName() == QLatin1String("offscreen");
        return takes;
    }
};

// A QPointer turns null when its object is destroyed, so RemoveQtTheme may run without a watcher,
// or twice: deleting null does nothing.
QPointer<QObject> watcher;

}  // namespace

// Pair each call with RemoveQtTheme, as watcher remembers only the latest filter.
void InstallQtTheme() {
    SyncSystemColors();
    SetUITheme(std::make_unique<TQtTheme>());
    watcher = new TPaletteWatcher;
    QCoreApplication::instance()->installEventFilter(watcher);
}

void RemoveQtTheme() {
    // The watcher goes first, and destroying it also takes it off the application. Were it still
    // there after the reset, a palette change would put Qt's colours back.
    delete watcher.data();
    SetUITheme(nullptr);
    ResetSystemColors();
}
