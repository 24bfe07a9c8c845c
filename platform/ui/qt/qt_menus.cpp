/*
 * Translates keys, modifiers and shortcuts between Qt and the toolkit's virtual-key codes, and
 * mirrors a toolkit menu in Qt actions and sub-menus. A builder compares the menu's shape with the
 * last one it built: a changed shape rebuilds all actions, an unchanged one only has texts and
 * states applied again. Items and actions are tied by command number, looked up anew at each
 * signal. For an owner-drawing menu the builder also installs a style, which finds the item
 * through the action named in the style option, so the menu classes and the style depend on each
 * other.
 */
#include "platform/ui/qt/qt_backend.h"

#include <QtWidgets/QProxyStyle>
#include <QtWidgets/QStyleOptionMenuItem>

// ---------------------------------------------------------------- keys

uint16_t QtVirtualKey(int qtKey) {
    // Qt numbers digits and capital letters by their character codes, as the virtual keys do, so
    // the value passes unchanged: Qt::Key_A is 0x41, the code of 'A'.
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return static_cast<uint16_t>(qtKey);
    // Both sides number the function keys in one run, so the distance from F1 carries over: F5 is
    // VK_F1 + 4.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Tab: return VK_TAB;
        // The main Return key and the keypad's Enter become one virtual key, so the way back can
        // give only one of them.
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
    }
    // Zero means no virtual key; OfferKeyToControl then sends no key-down and goes straight to the
    // typed text.
    return 0;
}

// The inverse of QtVirtualKey for keys a shortcut can name. VK_RETURN gives Key_Return, not
// Key_Enter, and the bare modifiers VK_SHIFT, VK_CONTROL and VK_MENU give 0.
int QtKeyOfVirtualKey(uint16_t key) {
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return key;
    if (key >= VK_F1 && key <= VK_F24) return Qt::Key_F1 + (key - VK_F1);
    // Searched through QtVirtualKey itself, so the pairs are written down once and the two
    // directions cannot disagree. A named key added to the switch must be listed here too, or
    // shortcuts with it come out empty.
    for (int qtKey : {int(Qt::Key_Backspace), int(Qt::Key_Tab), int(Qt::Key_Return), int(Qt::Key_Escape),
                      int(Qt::Key_Space), int(Qt::Key_PageUp), int(Qt::Key_PageDown), int(Qt::Key_End),
                      int(Qt::Key_Home), int(Qt::Key_Left), int(Qt::Key_Up), int(Qt::Key_Right), int(Qt::Key_Down),
                      int(Qt::Key_Insert), int(Qt::Key_Delete)})
        if (QtVirtualKey(qtKey) == key) return qtKey;
    return 0;
}

// Only Shift, Ctrl and Alt are carried over; other Qt modifiers, such as Meta or the keypad flag,
// are dropped.
TShiftState QtShiftState(Qt::KeyboardModifiers modifiers) {
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    return shift;
}

QKeySequence QtShortCut(TShortCut shortCut) {
    // The low byte holds the virtual key and the sc flags hold the modifiers: scCtrl | 'S' splits
    // into the key 'S' and Ctrl, giving Ctrl+S. A shortcut of 0, or one with an unmapped key,
    // gives an empty sequence.
    const int key = QtKeyOfVirtualKey(static_cast<uint16_t>(shortCut & 0xFF));
    if (!key) return {};
    Qt::KeyboardModifiers modifiers;
    if (shortCut & scShift) modifiers |= Qt::ShiftModifier;
    if (shortCut & scCtrl) modifiers |= Qt::ControlModifier;
    if (shortCut & scAlt) modifiers |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key)));
}

namespace {
// Offers the key in two steps, first as a key-down, then as one WM_CHAR per typed UTF-16 unit.
// True means the control used the key up; false leaves it to the widget, with the characters still
// to be entered in text.
bool OfferKeyToControlUnguarded(TWinControl& control, QKeyEvent* event, QString& text) {
    const TShiftState shift = QtShiftState(event->modifiers());
    if (uint16_t key = QtVirtualKey(event->key())) {
        // A non-zero Result ends the matter here: no WM_CHAR follows, and text stays as the caller
        // passed it.
        TMessage down{WM_KEYDOWN, key, shift, 0};
        control.WndProc(down);
        if (down.Result != 0) return true;
    }
    text.clear();
    const QString typed = event->text();
    // Keys that type nothing, such as the arrows, are left to the widget once the key-down was not
    // taken.
    if (typed.isEmpty()) return false;
    for (QChar c : typed) {
        TMessage press{WM_CHAR, c.unicode(), shift, 0};
        control.WndProc(press);
        // The handler may replace a character by changing WParam, or drop it by zeroing WParam or
        // setting Result. If 'a' is turned into 'A', text receives "A".
        if (press.Result == 0 && press.WParam != 0) text += QChar(static_cast<char16_t>(press.WParam));
    }
    // With every character dropped nothing is left to enter, so the key counts as used.
    return text.isEmpty();
}
}  // namespace

bool OfferKeyToControl(TWinControl& control, QKeyEvent* event, QString& text) {
    // A key whose handler failed is swallowed.
    bool swallowed = true;
    QtDispatch([&] { swallowed = OfferKeyToControlUnguarded(control, event, text); });
    return swallowed;
}

// ---------------------------------------------------------------- menus

namespace {
// The style of an owner-drawing menu's widgets: each item (its action named
// by the style option, see TQtMenu) measures and paints itself with our
// canvas, in the menu's font; the panel and the rest stay the desktop's.
class TOwnerDrawMenuStyle : public QProxyStyle {
    // The largest side of the sub-menu arrow in pixels, shared by measuring and painting so that
    // the reserved room fits the mark.
    static constexpr int kSubMenuArrow = 16;

public:
    explicit TOwnerDrawMenuStyle(const TQtMenuBuilder& builder) : QProxyStyle(nullptr), builder_(builder) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem || type == CT_MenuBarItem) {
            if (TMenuItem* item = ItemOf(option)) {
                // Measuring needs a canvas but paints nothing that is kept, so a bitmap of one
                // pixel will do.
                TBitmap scratch;
                scratch.SetPixelFormat(TPixelFormat::pf32bit);
                scratch.SetSize(1, 1);
                TCanvas canvas(scratch);
                int width = 0, height = 0;
                QtDispatch([&] { MeasureOwnerDrawnMenuItem(*item, canvas, MenuFont(option), width, height); });
                // Room for the platform's mark of an item that opens a menu.
                const auto* menuOption = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
                if (type == CT_MenuItem && menuOption && menuOption->menuItemType == QStyleOptionMenuItem::SubMenu)
                    width += kSubMenuArrow + 4;
                // An item that gives no usable size falls through to the desktop's measure, so it
                // does not collapse to nothing.
                if (width > 0 && height > 0) return QSize(width, height);
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuItem || element == CE_MenuBarItem) {
            if (TMenuItem* item = ItemOf(option)) {
                TOwnerDrawState state = 0;
                if (option->state & State_Selected) state |= odSelected;
                // Hot-light is reported for the bar's items only; in a pop-up the item under the
                // mouse is told apart by odSelected.
                if ((option->state & State_MouseOver) && element == CE_MenuBarItem) state |= odHotLight;
                if (!(option->state & State_Enabled)) state |= odDisabled | odGrayed;
                if (item->Checked()) state |= odChecked;
                if (item->Default()) state |= odDefault;
                if (!styleHint(SH_UnderlineShortcut, option, widget)) state |= odNoAccel;
                const TCanvasFont font = MenuFont(option);
                const QRect rect = option->rect;
                // The item paints in coordinates that start at 0,0 of the bitmap, not at its place
                // in the menu.
                PaintWithCanvas(*painter, rect, [&](TBitmap& bitmap) {
                    TCanvas canvas(bitmap);
                    QtDispatch([&] { PaintOwnerDrawnMenuItem(*item, canvas, font, {0, 0, rect.width(), rect.height()}, state); });
                });
                // The platform marks an item that opens a menu, as it does
                // beside any owner's drawing.
                const auto* menuOption = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
                if (element == CE_MenuItem && menuOption && menuOption->menuItemType == QStyleOptionMenuItem::SubMenu) {
                    QStyleOption arrow = *option;
                    const int side = std::min(rect.height(), kSubMenuArrow);
                    // Centred in height and set in from the right edge. In a rectangle 100 wide
                    // and 24 high at 0,0 the side is 16, x is 99 - 16 - 2 = 81 and y is 4; a row
                    // lower than 16 shrinks the arrow to its height.
                    arrow.rect = QRect(rect.right() - side - 2, rect.top() + (rect.height() - side) / 2, side, side);
                    QProxyStyle::drawPrimitive(PE_IndicatorArrowRight, &arrow, painter, widget);
                }
                // The item is complete here; going on would let the desktop's style draw its own
                // version over it.
                return;
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    // Measuring and painting both take the font from here, so an item's text fits the size it
    // asked for.
    static TCanvasFont MenuFont(const QStyleOption* option) {
        const auto* menuOption = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        return ToolkitFont(menuOption ? menuOption->font : QApplication::font("QMenu"));
    }
    // Null when the option names no action or the action's command is no longer in the menu; the
    // caller then uses the desktop's style.
    TMenuItem* ItemOf(const QStyleOption* option) const {
        auto* action = qobject_cast<QAction*>(option ? option->styleObject : nullptr);
        return action ? builder_.ItemOf(action) : nullptr;
    }
    // Not owned: the builder owns this style and must stay alive as long as a widget uses it.
    const TQtMenuBuilder& builder_;
};

// Names the action in the option under an owner-drawing menu's style.
void NameAction(const QWidget& widget, QStyleOptionMenuItem* option, const QAction* action) {
    // Options under other styles keep the styleObject Qt gave them. The cast is needed because the
    // field takes a non-const object; the style only reads the action.
    if (dynamic_cast<const TOwnerDrawMenuStyle*>(widget.style())) option->styleObject = const_cast<QAction*>(action);
}
}  // namespace

void TQtMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    // The base goes first: it sets styleObject to the widget, which would overwrite the action
    // named afterwards.
    QMenu::initStyleOption(option, action);
    NameAction(*this, option, action);
}

void TQtMenuBar::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenuBar::initStyleOption(option, action);
    NameAction(*this, option, action);
}

TQtMenuBuilder::TQtMenuBuilder(TMenu& menu, QWidget* target) : menu_(menu), target_(target) {}

namespace {
// Takes every action off the widget and frees those it owns.
void ClearActions(QWidget* target) {
    // A copy of the list, since removeAction changes the widget's own while the loop runs.
    const QList<QAction*> actions = target->actions();
    for (QAction* action : actions) {
        target->removeAction(action);
        // A sub-menu's action belongs to that sub-menu, not to the widget showing it, so it is
        // only taken off here and dies with its menu.
        if (action->parent() == target) delete action;
    }
}
}  // namespace

TQtMenuBuilder::~TQtMenuBuilder() {
    // The bar outlives its builder, and its style with it.
    if (target_ && ownerDrawStyle_ && target_->style() == ownerDrawStyle_.get()) target_->setStyle(nullptr);
    if (target_) ClearActions(target_);
    // The sub-menus are created without a parent, so no widget frees them and the builder must.
    for (QMenu* menu : menus_) {
        ClearActions(menu);
        delete menu;
    }
}

std::vector<uint32_t> TQtMenuBuilder::Shape() const {
    std::vector<uint32_t> shape;
    std::function<void(TMenuItem&)> walk = [&](TMenuItem& item) {
        for (int i = 0; i < item.Count(); ++i) {
            TMenuItem& child = *item.Items(i);
            shape.push_back(child.Command());
            shape.push_back(child.IsLine() ? 1u : 0u);
            shape.push_back(static_cast<uint32_t>(child.Count()));
            walk(child);
        }
    };
    // This leading flag makes a switch of owner drawing count as a new shape, and keeps the shape
    // of a menu without items from being empty.
    shape.push_back(menu_.OwnerDraw() ? 1u : 0u);
    walk(*menu_.Items());
    return shape;
}

// Existing actions are kept while the shape stays the same; a rebuild deletes them all, so
// pointers to them must not be held across this call.
void TQtMenuBuilder::Update() {
    if (!target_) return;
    std::vector<uint32_t> shape = Shape();
    if (shape != shape_) {
        shape_ = std::move(shape);
        Build();
        return;
    }
    std::function<void(TMenuItem&)> walk = [&](TMenuItem& item) {
        for (int i = 0; i < item.Count(); ++i) {
            TMenuItem& child = *item.Items(i);
            if (QAction* action = ActionOf(child.Command())) Apply(action, child);
            walk(child);
        }
    };
    walk(*menu_.Items());
}

void TQtMenuBuilder::Build() {
    ClearActions(target_);
    for (QMenu* menu : menus_) {
        ClearActions(menu);
        delete menu;
    }
    // Both hold pointers to what was just deleted, and must be emptied before Fill adds the new
    // ones.
    menus_.clear();
    actions_.clear();
    // Made at the first need and then kept, even if owner drawing is switched off. setStyle does
    // not take ownership, so the builder remains its owner.
    if (menu_.OwnerDraw() && !ownerDrawStyle_) ownerDrawStyle_ = std::make_unique<TOwnerDrawMenuStyle>(*this);
    if (menu_.OwnerDraw()) target_->setStyle(ownerDrawStyle_.get());
    else if (ownerDrawStyle_ && target_->style() == ownerDrawStyle_.get()) target_->setStyle(nullptr);
    Fill(target_, *menu_.Items());
}

// Adds an action for each child of parent to target, calling itself for sub-menus. The signal
// handlers keep the command number rather than the item, which may be gone by the time they run.
void TQtMenuBuilder::Fill(QWidget* target, TMenuItem& parent) {
    for (int i = 0; i < parent.Count(); ++i) {
        TMenuItem& item = *parent.Items(i);
        const uint32_t command = item.Command();
        QAction* action = nullptr;
        if (item.IsLine()) {
            action = new QAction(target);
            action->setSeparator(true);
            target->addAction(action);
        } else if (item.Count() > 0) {
            auto* sub = new TQtMenu();
            // A widget's own style is not passed on to other widgets, so each sub-menu needs it
            // set.
            if (menu_.OwnerDraw()) sub->setStyle(ownerDrawStyle_.get());
            menus_.push_back(sub);
            Fill(sub, item);
            action = sub->menuAction();
            target->addAction(action);
            // A closed sub-menu leaves no item selected, which the menu is told with null.
            QObject::connect(sub, &QMenu::aboutToHide, [this] { menu_.ItemSelected(nullptr); });
            // The texts again as the menu opens: a shortcut's text follows
            // the keyboard layout in force now.
            QObject::connect(sub, &QMenu::aboutToShow, [this, command] {
                TMenuItem* found = menu_.Items()->Find(command);
                for (int k = 0; found && k < found->Count(); ++k)
                    if (QAction* child = ActionOf(found->Items(k)->Command())) Apply(child, *found->Items(k));
            });
        } else {
            action = new QAction(target);
            target->addAction(action);
            // The bar's items run when chosen; a pop-up menu's run once it
            // has closed (see PopupMenu).
            QObject::connect(action, &QAction::triggered, [this, command] {
                if (!Bar()) return;
                if (TMenuItem* found = menu_.Items()->Find(command)) QtDispatch([&] { found->Click(); });
            });
        }
        // The way back from action to item: ItemOf reads this number.
        action->setData(QVariant::fromValue(command));
        QObject::connect(action, &QAction::hovered, [this, command] {
            if (TMenuItem* found = menu_.Items()->Find(command)) menu_.ItemSelected(found);
        });
        // Commands must be unique within the menu: with a duplicate, the later action replaces the
        // earlier one here, and updates no longer reach the first.
        actions_[command] = action;
        Apply(action, item);
    }
}

void TQtMenuBuilder::Apply(QAction* action, TMenuItem& item) {
    action->setVisible(item.Visible());
    // A line has no text, state or shortcut to set, only its visibility.
    if (item.IsLine()) return;
    QString text = ToQString(item.NativeCaption());
    action->setEnabled(item.Enabled());
    // An item is checkable only while checked, so Qt does not toggle an unchecked one by itself
    // when it is chosen.
    action->setCheckable(item.Checked());
    action->setChecked(item.Checked());
    // Items of the bar itself show no shortcut text, sub-items do: the
    // item's own text of it where it gives one (after a tab, which the menu
    // shows in place of the key sequence's name).
    if (item.Count() == 0) {
        // Set even when the item has no shortcut: the empty sequence then clears an earlier one.
        // Items with children get none.
        action->setShortcut(QtShortCut(item.ShortCut()));
        action->setShortcutContext(Qt::WindowShortcut);
        const std::u16string shortCut = item.ShortCut() != 0 ? item.NativeShortCutText() : std::u16string();
        // An item is on the bar when its parent is the root, which has no parent: File qualifies,
        // but Save inside File does not, since File has a parent.
        const bool onBar = dynamic_cast<TMainMenu*>(item.GetParentMenu()) && item.Parent() && !item.Parent()->Parent();
        if (!shortCut.empty() && !onBar) text += QChar(u'\t') + ToQString(shortCut);
    }
    action->setText(text);
    action->setStatusTip(ToQString(item.NativeHint()));
    // The default item is shown in bold; the font is set only on a change, so other actions keep
    // the one they inherit.
    if (action->font().bold() != item.Default()) {
        QFont font = action->font();
        font.setBold(item.Default());
        action->setFont(font);
    }
}

QAction* TQtMenuBuilder::ActionOf(uint32_t command) const {
    auto at = actions_.find(command);
    return at == actions_.end() ? nullptr : at->second.data();
}

TMenuItem* TQtMenuBuilder::ItemOf(QAction* action) const {
    return action ? menu_.Items()->Find(action->data().toUInt()) : nullptr;
}
