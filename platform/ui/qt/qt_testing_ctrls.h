// Input and inspection for tests of the standard controls' widgets on the
// Qt plugin: clicking an item, a column title, a tab or an up-down arrow
// as a user would, typing into whatever has the focus, and reading what a
// widget shows. No Qt header in sight.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/messages.h"
#include "platform/ui/qt/qt_testing.h"

class TWinControl;

namespace QtTesting {

// A left click at (x, y) of the control put in Qt's event queue, as the
// window system delivers it: it takes effect only when the program serves
// its events.
void PostMouseClick(TWinControl& control, int x, int y);

// Clicks the index'th row of a list box or list view, or tab of a tab
// control; false when there is no such thing to click.
bool ClickItem(TWinControl& control, int index);
// Clicks a column title of a list view.
bool ClickColumnHeader(TWinControl& control, int column);
// The text a list view shows as the title of a column, and in a cell.
std::u16string ColumnHeaderText(TWinControl& control, int column);
std::u16string CellText(TWinControl& control, int row, int column);
// The rows a list box or list view shows (-1: none of those), and the
// height of one of them on the screen.
int RowCount(TWinControl& control);
int RowHeight(TWinControl& control, int row);
// The tabs a tab control shows.
int TabCount(TWinControl& control);
std::u16string TabText(TWinControl& control, int index);
// The label editor of a list view is open.
bool LabelEditorOpen(TWinControl& control);
// A key typed into the widget that has the focus.
void KeyClickFocused(uint16_t key, const std::u16string& text, TShiftState shift = 0);
// Presses (and later releases) the mouse on an up-down's arrow.
bool PressArrow(TWinControl& upDown, bool increase);
bool ReleaseArrow(TWinControl& upDown, bool increase);
// Clicks a tree view's node (its handle) with the keys held; false when
// the node is not shown.
bool ClickTreeNode(TWinControl& tree, intptr_t node, TShiftState shift = 0);
// Where a tree view's node, and a value-list grid's value cell (data rows
// counted from 1), lie on the screen (empty when not shown), for a click of
// the server's own mouse.
TRect TreeNodeScreenRect(TWinControl& tree, intptr_t node);
TRect ValueCellScreenRect(TWinControl& grid, int row);
// Clicks a tree view's white space below its last row shown (on no node);
// false when the rows fill the tree.
bool ClickTreeBelowRows(TWinControl& tree);
// The text a tree view's node shows.
std::u16string TreeNodeText(TWinControl& tree, intptr_t node);
// The nodes (handles) a tree view shows selected, top to bottom, and the
// node it shows the focus on (0: none).
std::vector<intptr_t> TreeSelection(TWinControl& tree);
intptr_t TreeFocus(TWinControl& tree);
// The node shows its children.
bool TreeNodeExpanded(TWinControl& tree, intptr_t node);
// Clicks the value cell of a value-list grid's data row (counted from 1).
bool ClickValueCell(TWinControl& grid, int row);
// Presses the ellipsis button of the grid's open value editor.
bool ClickEllipsis(TWinControl& grid);
// Picks a choice of the grid's open drop-down list; false without one.
bool PickChoice(TWinControl& grid, int index);
// The text a value-list grid's cell shows (row 0: the titles).
std::u16string GridCellText(TWinControl& grid, int column, int row);
// The tooltip a value-list grid's data cell shows under the mouse ("" for
// none).
std::u16string GridCellToolTip(TWinControl& grid, int column, int row);
// The items a combo box's list shows when dropped down.
bool ComboPopupVisible(TWinControl& combo);

// The edit's context menu, as the right button opens it: each item's name
// (Qt's object name, "edit-paste", "edit-cut", ...) and whether it is
// enabled. The item named trigger is chosen when it is enabled; else the
// menu closes with nothing chosen.
std::vector<std::pair<std::string, bool>> EditContextMenu(TWinControl& edit, const std::string& trigger = "");
// The items of the edit menu open now (as EditContextMenu names them).
std::vector<std::pair<std::string, bool>> OpenEditMenuItems();
// The middle button clicked at a point of the control (on X11 an edit
// pastes the selection with it).
void MiddleClick(TWinControl& control, int x, int y);
// The selection clipboard's text (X11's primary selection); false where the
// platform has no selection.
bool SetSelectionText(const std::u16string& text);

}  // namespace QtTesting
