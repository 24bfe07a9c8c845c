/*
 * Drives and reads the ready-made Qt widgets behind the toolkit's controls: tabs, lists, trees,
 * grids, up-down arrows, combo boxes and line edits. Find starts at the control's outer widget and
 * looks for a widget of the wanted class, and the functions then work on that widget or its model.
 * Clicks on items go to the view's viewport after scrolling, because item rectangles are in
 * viewport coordinates. A missing widget or item gives false, -1, 0 or an empty result. Tree nodes
 * are known by the number kept in their first column's user data, and grid rows count from 1 with
 * 0 as the header.
 */
#include "platform/ui/qt/qt_testing_ctrls.h"

#include <QtGui/QClipboard>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QHelpEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QTreeWidgetItemIterator>

#include <algorithm>

#include "platform/ui/qt/qt_backend.h"

namespace QtTesting {

namespace {
QWidget* WidgetOf(TWinControl& control) {
    TQtWindow* window = TQtBackend::WindowOf(control);
    return window ? window->Outer() : nullptr;
}

template <typename W>
W* Find(TWinControl& control) {
    QWidget* widget = WidgetOf(control);
    if (!widget) return nullptr;
    // The control's own widget is tried before its descendants, as it may be the wanted class
    // itself. Derived classes match too, so asking for QTreeView also finds a QTreeWidget.
    if (auto* self = qobject_cast<W*>(widget)) return self;
    return widget->findChild<W*>();
}

Qt::KeyboardModifiers Modifiers(TShiftState shift) {
    Qt::KeyboardModifiers modifiers;
    if (shift & ssShift) modifiers |= Qt::ShiftModifier;
    if (shift & ssCtrl) modifiers |= Qt::ControlModifier;
    if (shift & ssAlt) modifiers |= Qt::AltModifier;
    return modifiers;
}

// The up-down's arrows: the increasing one is made first.
QAbstractButton* Arrow(TWinControl& upDown, bool increase) {
    QWidget* widget = WidgetOf(upDown);
    if (!widget) return nullptr;
    // Direct children alone, so buttons deeper down don't count. Unless there are exactly two, the
    // order below would mean nothing and there is no arrow.
    const auto buttons = widget->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
    if (buttons.size() != 2) return nullptr;
    return buttons[increase ? 0 : 1];
}
}  // namespace

bool ClickItem(TWinControl& control, int index) {
    // Tabs are tried first, so a control that holds both a tab bar and a list on a page is clicked
    // on its tabs.
    if (auto* bar = Find<QTabBar>(control)) {
        if (index < 0 || index >= bar->count()) return false;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        return true;
    }
    // A list box, list view or virtual list of either: a row of its model.
    if (auto* view = Find<QAbstractItemView>(control)) {
        const QModelIndex item = view->model()->index(index, 0);
        // The model gives an invalid index for a row it does not have, which covers negative and
        // too large numbers.
        if (!item.isValid()) return false;
        // A row outside the visible part would have a rectangle outside the viewport, and the
        // click would miss it.
        view->scrollTo(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        return true;
    }
    return false;
}

bool ClickColumnHeader(TWinControl& control, int column) {
    auto* tree = Find<QTreeView>(control);
    if (!tree || column < 0 || column >= tree->model()->columnCount()) return false;
    QHeaderView* header = tree->header();
    // The viewport position already allows for sideways scrolling. A section starting at 100 and
    // 60 wide is clicked at x 130.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    return true;
}

std::u16string ColumnHeaderText(TWinControl& control, int column) {
    auto* tree = Find<QTreeView>(control);
    return tree ? FromQString(tree->model()->headerData(column, Qt::Horizontal).toString()) : u"";
}

std::u16string CellText(TWinControl& control, int row, int column) {
    auto* tree = Find<QTreeView>(control);
    // Without a parent index the row counts top-level rows, so children in a tree are not reached.
    const QModelIndex cell = tree ? tree->model()->index(row, column) : QModelIndex();
    return cell.isValid() ? FromQString(cell.data().toString()) : u"";
}

int RowCount(TWinControl& control) {
    auto* view = Find<QAbstractItemView>(control);
    // -1 tells a control without an item view from an empty one, which gives 0.
    return view ? view->model()->rowCount() : -1;
}

int RowHeight(TWinControl& control, int row) {
    auto* view = Find<QAbstractItemView>(control);
    const QModelIndex item = view ? view->model()->index(row, 0) : QModelIndex();
    return item.isValid() ? view->visualRect(item).height() : -1;
}

int TabCount(TWinControl& control) {
    auto* bar = Find<QTabBar>(control);
    return bar ? bar->count() : -1;
}

std::u16string TabText(TWinControl& control, int index) {
    auto* bar = Find<QTabBar>(control);
    return bar ? FromQString(bar->tabText(index)) : u"";
}

bool LabelEditorOpen(TWinControl& control) {
    auto* tree = Find<QTreeView>(control);
    QWidget* focus = QApplication::focusWidget();
    // An open label editor is a line edit that has the focus and lies inside the tree. A focused
    // line edit elsewhere in the form does not count.
    return tree && focus && qobject_cast<QLineEdit*>(focus) && tree->isAncestorOf(focus);
}

// Goes to whatever widget has the focus, such as a label editor that Qt made itself and that no
// control stands for. Without a focus widget nothing is sent.
void KeyClickFocused(uint16_t key, const std::u16string& text, TShiftState shift) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    const auto qtKey = static_cast<Qt::Key>(key ? QtKeyOfVirtualKey(key) : 0);
    QTest::sendKeyEvent(QTest::Press, focus, qtKey, ToQString(text), Modifiers(shift));
    QTest::sendKeyEvent(QTest::Release, focus, qtKey, ToQString(text), Modifiers(shift));
}

// Leaves the arrow held down, so a test can let time pass before ReleaseArrow with the same
// direction lets it go.
bool PressArrow(TWinControl& upDown, bool increase) {
    QAbstractButton* arrow = Arrow(upDown, increase);
    if (!arrow) return false;
    QTest::mousePress(arrow, Qt::LeftButton, {}, arrow->rect().center());
    return true;
}

bool ReleaseArrow(TWinControl& upDown, bool increase) {
    QAbstractButton* arrow = Arrow(upDown, increase);
    if (!arrow) return false;
    QTest::mouseRelease(arrow, Qt::LeftButton, {}, arrow->rect().center());
    return true;
}

bool ComboPopupVisible(TWinControl& combo) {
    auto* box = Find<QComboBox>(combo);
    // view() is the drop-down list, so its visibility tells whether the list is open, not whether
    // the combo box is shown.
    return box && box->view()->isVisible();
}

namespace {
QTreeWidgetItem* TreeItem(QTreeWidget* tree, intptr_t node) {
    // Walks the whole tree, children of collapsed nodes included, and compares the number stored
    // in column 0.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).value<qlonglong>() == node) return *it;
    return nullptr;
}
}  // namespace

bool ClickTreeNode(TWinControl& tree, intptr_t node, TShiftState shift) {
    auto* view = Find<QTreeWidget>(tree);
    QTreeWidgetItem* item = view ? TreeItem(view, node) : nullptr;
    if (!item) return false;
    // Also opens collapsed parents, since QTreeView expands the way to an item it scrolls to. The
    // call can therefore change what TreeNodeExpanded reports for them.
    view->scrollToItem(item);
    const QRect rect = view->visualItemRect(item);
    // An item that is not laid out, such as a hidden one, has no valid rectangle and can't be
    // clicked.
    if (!rect.isValid()) return false;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Modifiers(shift), rect.center());
    return true;
}

namespace {
TRect OnScreen(QWidget* widget, const QRect& rect) {
    if (!rect.isValid()) return {};
    const QPoint at = widget->mapToGlobal(rect.topLeft());
    // Built from width and height, so right and bottom are one past the last pixel.
    return {at.x(), at.y(), at.x() + rect.width(), at.y() + rect.height()};
}
}  // namespace

// Scrolls the node into view first, so asking for the place can move the tree.
TRect TreeNodeScreenRect(TWinControl& tree, intptr_t node) {
    auto* view = Find<QTreeWidget>(tree);
    QTreeWidgetItem* item = view ? TreeItem(view, node) : nullptr;
    if (!item) return {};
    view->scrollToItem(item);
    return OnScreen(view->viewport(), view->visualItemRect(item));
}

TRect ValueCellScreenRect(TWinControl& grid, int row) {
    auto* table = Find<QTableWidget>(grid);
    if (!table || row < 1 || row > table->rowCount()) return {};
    // Row 1 is the table's row 0, as the header is kept apart from the cells. The values are in
    // column 1.
    QTableWidgetItem* cell = table->item(row - 1, 1);
    table->scrollToItem(cell);
    return OnScreen(table->viewport(), table->visualItemRect(cell));
}

bool ClickTreeBelowRows(TWinControl& tree) {
    auto* view = Find<QTreeWidget>(tree);
    if (!view) return false;
    int bottom = 0;
    for (QTreeWidgetItemIterator it(view); *it; ++it) {
        const QRect rect = view->visualItemRect(*it);
        // bottom() is the last pixel inside the row, so 1 is added to get the first free line.
        // Without rows bottom stays 0.
        if (rect.isValid()) bottom = std::max(bottom, rect.bottom() + 1);
    }
    QWidget* viewport = view->viewport();
    // Needs more than 4 pixels of free space below the rows, or the click could land on a row.
    if (bottom + 4 >= viewport->height()) return false;
    // Halfway between the last row and the lower edge: rows ending at 60 in a viewport 200 high
    // are clicked at y 130.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 3, (bottom + viewport->height()) / 2));
    return true;
}

std::u16string TreeNodeText(TWinControl& tree, intptr_t node) {
    auto* view = Find<QTreeWidget>(tree);
    QTreeWidgetItem* item = view ? TreeItem(view, node) : nullptr;
    return item ? FromQString(item->text(0)) : u"";
}

std::vector<intptr_t> TreeSelection(TWinControl& tree) {
    std::vector<intptr_t> nodes;
    auto* view = Find<QTreeWidget>(tree);
    if (!view) return nodes;
    // The nodes come in the tree's order from top to bottom, not in the order they were selected.
    for (QTreeWidgetItemIterator it(view); *it; ++it)
        if (view->selectionModel()->isSelected(view->indexFromItem(*it)))
            nodes.push_back((*it)->data(0, Qt::UserRole).value<qlonglong>());
    return nodes;
}

intptr_t TreeFocus(TWinControl& tree) {
    auto* view = Find<QTreeWidget>(tree);
    QTreeWidgetItem* item = view ? view->currentItem() : nullptr;
    // The current item has the keyboard, which is separate from being selected. 0 stands for none.
    return item ? item->data(0, Qt::UserRole).value<qlonglong>() : 0;
}

bool TreeNodeExpanded(TWinControl& tree, intptr_t node) {
    auto* view = Find<QTreeWidget>(tree);
    QTreeWidgetItem* item = view ? TreeItem(view, node) : nullptr;
    return item && item->isExpanded();
}

bool ClickValueCell(TWinControl& grid, int row) {
    auto* table = Find<QTableWidget>(grid);
    if (!table || row < 1 || row > table->rowCount()) return false;
    QTableWidgetItem* cell = table->item(row - 1, 1);
    table->scrollToItem(cell);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(cell).center());
    return true;
}

std::u16string GridCellToolTip(TWinControl& grid, int column, int row) {
    auto* table = Find<QTableWidget>(grid);
    if (!table || row < 1 || row > table->rowCount()) return u"";
    QTableWidgetItem* cell = table->item(row - 1, column);
    if (!cell) return u"";
    table->scrollToItem(cell);
    // A tooltip goes after a short while: the last one must be gone.
    auto hide = [] {
        QToolTip::hideText();
        (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000);
    };
    // Cleared first, so a tooltip left from an earlier cell can't pass for this cell's answer.
    hide();
    const QPoint at = table->visualItemRect(cell).center();
    QHelpEvent event(QEvent::ToolTip, at, table->viewport()->mapToGlobal(at));
    // The help event is sent by hand, which spares the hover delay and makes the tooltip appear,
    // if at all, before the next line.
    QApplication::sendEvent(table->viewport(), &event);
    // Copied before hide() takes the tooltip away again.
    const std::u16string text = QToolTip::isVisible() ? QToolTip::text().toStdU16String() : u"";
    hide();
    return text;
}

bool ClickEllipsis(TWinControl& grid) {
    auto* table = Find<QTableWidget>(grid);
    if (!table) return false;
    for (QToolButton* button : table->viewport()->findChildren<QToolButton*>()) {
        // Buttons may exist without being shown, and the first visible one is taken.
        if (!button->isVisible()) continue;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    return false;
}

bool PickChoice(TWinControl& grid, int index) {
    auto* table = Find<QTableWidget>(grid);
    if (!table) return false;
    for (QComboBox* combo : table->viewport()->findChildren<QComboBox*>()) {
        // Passes over a combo box that is hidden or has no such entry and goes on to the next.
        if (!combo->isVisible() || index < 0 || index >= combo->count()) continue;
        combo->setCurrentIndex(index);
        // Qt sends activated for a user's choice and not for setCurrentIndex(), so it is emitted
        // by hand. The index is set first, so that handlers read the new choice.
        emit combo->activated(index);
        return true;
    }
    return false;
}

std::u16string GridCellText(TWinControl& grid, int column, int row) {
    auto* table = Find<QTableWidget>(grid);
    if (!table) return u"";
    if (row == 0) {
        QTableWidgetItem* header = table->horizontalHeaderItem(column);
        return header ? FromQString(header->text()) : u"";
    }
    // Row 3 of the control is row 2 of the table. A cell without an item gives an empty text.
    QTableWidgetItem* cell = table->item(row - 1, column);
    return cell ? FromQString(cell->text()) : u"";
}

// Queues the click and returns at once; it arrives when events are next served. A test can thus
// start something that runs its own event loop and have the click happen inside it.
void PostMouseClick(TWinControl& control, int x, int y) {
    TQtWindow* window = TQtBackend::WindowOf(control);
    QWidget* widget = window ? window->MouseWidget() : nullptr;
    if (!widget) return;
    const QPointF local(x, y);
    // The queue takes ownership of posted events and deletes them, so each is made with new. The
    // press lists the left button as held, the release lists none.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(widget, new QMouseEvent(type, local, widget->mapToGlobal(local), Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                                            Qt::NoModifier));
}

namespace {
std::vector<std::pair<std::string, bool>> MenuItems(QMenu& menu, const std::string& trigger, QAction*& chosen) {
    std::vector<std::pair<std::string, bool>> items;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator()) continue;
        items.emplace_back(action->objectName().toStdString(), action->isEnabled());
        // A disabled action is listed but not chosen. Without a match the caller's pointer stays
        // as it was, so callers set it to null first.
        if (action->isEnabled() && action->objectName().toStdString() == trigger) chosen = action;
    }
    return items;
}
}  // namespace

std::vector<std::pair<std::string, bool>> EditContextMenu(TWinControl& edit, const std::string& trigger) {
    QLineEdit* line = Find<QLineEdit>(edit);
    if (!line) return {};
    const QPoint at = line->rect().center();
    // Sent as if by the right mouse button in the middle of the line edit, with the screen
    // position a menu needs for its place.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, line->mapToGlobal(at));
    QCoreApplication::sendEvent(line, &event);
    QCoreApplication::processEvents();
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    // If the menu is not the active pop-up, a visible one among the line edit's children is taken.
    if (!menu)
        for (QMenu* child : line->findChildren<QMenu*>())
            if (child->isVisible()) menu = child;
    if (!menu) return {};
    QAction* chosen = nullptr;
    auto items = MenuItems(*menu, trigger, chosen);
    // The entries are already copied into items. The menu is hidden before the action runs, so the
    // action does not work underneath an open menu.
    menu->hide();
    if (chosen) chosen->trigger();
    QCoreApplication::processEvents();
    return items;
}

// Lists the menu without closing it. The action MenuItems may choose is dropped, as nothing is to
// be run here.
std::vector<std::pair<std::string, bool>> OpenEditMenuItems() {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* chosen = nullptr;
    return menu ? MenuItems(*menu, "", chosen) : std::vector<std::pair<std::string, bool>>{};
}

void MiddleClick(TWinControl& control, int x, int y) {
    // The line edit inside the control comes before the outer widget, and x and y count from
    // whichever is taken.
    QWidget* widget = Find<QLineEdit>(control);
    if (!widget) widget = WidgetOf(control);
    if (widget) QTest::mouseClick(widget, Qt::MiddleButton, {}, QPoint(x, y));
}

bool SetSelectionText(const std::u16string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The selection is a second clipboard that X11 has and many platforms lack. False lets a test
    // skip the case there.
    if (!clipboard->supportsSelection()) return false;
    clipboard->setText(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Selection);
    return true;
}

}  // namespace QtTesting
