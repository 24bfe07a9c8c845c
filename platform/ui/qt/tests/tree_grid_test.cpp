// The tree view and the value-list grid on their Qt widgets, used with the
// mouse and the keyboard as a person would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/valedit.h"

#define REQUIRE_QT()                                                              \
    if (!QtTesting::Running()) {                                                  \
        TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)"; \
    }

namespace {

struct TFormFixture {
    TFormFixture() {
        Form.SetBounds(40, 40, 520, 360);
        Form.Show();
        QtTesting::ActivateWindow(Form);
    }
    // A tree at the form's left: a theme with two templates, expanded.
    TTreeView* ThemeTree(TTreeNode*& first, TTreeNode*& second) {
        auto* tree = new TTreeView(&Form);
        tree->SetBounds(10, 10, 220, 300);
        tree->SetParent(&Form);
        TTreeNode* theme = tree->Items().AddChild(nullptr, u"Theme");
        first = tree->Items().AddChild(theme, u"first.swf");
        second = tree->Items().AddChild(theme, u"second.swf");
        tree->FullExpand();
        return tree;
    }
    // The rows after a plain one: "Colour" with an ellipsis button and
    // "Loop" picked from "true" and "false".
    static void AddEllipsisAndPickRows(TValueListEditor& grid) {
        grid.InsertRow(u"Colour", u"0xFF0000", true);
        grid.InsertRow(u"Loop", u"true", true);
        grid.ItemProps(u"Colour")->EditStyle = esEllipsis;
        TItemProp* loop = grid.ItemProps(u"Loop");
        loop->EditStyle = esPickList;
        loop->PickList = {u"true", u"false"};
    }
    TForm Form{nullptr};
};

std::vector<intptr_t> Handles(std::initializer_list<TTreeNode*> nodes) {
    std::vector<intptr_t> handles;
    for (TTreeNode* node : nodes) handles.push_back(node->Handle());
    return handles;
}

}  // namespace

TEST(QtTreeView, CtrlClicksKeepTheirOrderAndARefusedChangeLeavesTheSelection) {
    REQUIRE_QT();
    TFormFixture f;
    auto* tree = new TTreeView(&f.Form);
    tree->SetBounds(10, 10, 220, 300);
    // Nodes made before the window exists reach it.
    TTreeNode* themeA = tree->Items().AddChild(nullptr, u"Thème A");
    TTreeNode* a1 = tree->Items().AddChild(themeA, u"a1.swf");
    TTreeNode* a2 = tree->Items().AddChild(themeA, u"a2.swf");
    tree->SetParent(&f.Form);
    TTreeNode* themeB = tree->Items().AddChild(nullptr, u"Theme B");
    TTreeNode* b1 = tree->Items().AddChild(themeB, u"b1.swf");
    tree->SetMultiSelect(true);
    tree->FullExpand();
    EXPECT_TRUE(QtTesting::TreeNodeExpanded(*tree, themeB->Handle()));
    EXPECT_EQ(QtTesting::TreeNodeText(*tree, themeA->Handle()), u"Thème A");

    std::vector<TTreeNode*> changed;
    tree->OnChange = [&](TComponent*, TTreeNode* node) { changed.push_back(node); };
    ASSERT_TRUE(QtTesting::ClickTreeNode(*tree, b1->Handle()));
    ASSERT_TRUE(QtTesting::ClickTreeNode(*tree, a2->Handle(), ssCtrl));
    ASSERT_TRUE(QtTesting::ClickTreeNode(*tree, a1->Handle(), ssCtrl));
    ASSERT_EQ(tree->SelectionCount(), 3);
    EXPECT_EQ(tree->Selections(0), b1);
    EXPECT_EQ(tree->Selections(1), a2);
    EXPECT_EQ(tree->Selections(2), a1);
    EXPECT_EQ(tree->Selected(), a1);
    EXPECT_EQ(changed, (std::vector<TTreeNode*>{b1, a2, a1}));
    // The window shows them top to bottom.
    EXPECT_EQ(QtTesting::TreeSelection(*tree), Handles({a1, a2, b1}));

    // Theme nodes are refused: neither the control nor the window changes.
    int asked = 0;
    tree->OnChanging = [&](TComponent*, TTreeNode* node, bool& allow) {
        ++asked;
        allow = node && node->Parent();
    };
    ASSERT_TRUE(QtTesting::ClickTreeNode(*tree, themeB->Handle()));
    QtTesting::ProcessEvents();
    EXPECT_GE(asked, 1);
    EXPECT_EQ(tree->SelectionCount(), 3);
    EXPECT_EQ(tree->Selected(), a1);
    EXPECT_EQ(QtTesting::TreeSelection(*tree), Handles({a1, a2, b1}));
    EXPECT_EQ(QtTesting::TreeFocus(*tree), a1->Handle());
    EXPECT_EQ(changed.size(), 3u);

    // A plain click selects one node; selecting in code shows in the window
    // and is heard the same way.
    ASSERT_TRUE(QtTesting::ClickTreeNode(*tree, a2->Handle()));
    EXPECT_EQ(tree->SelectionCount(), 1);
    EXPECT_EQ(tree->Selected(), a2);
    EXPECT_TRUE(tree->SetSelected(b1));
    EXPECT_EQ(QtTesting::TreeSelection(*tree), Handles({b1}));
    EXPECT_EQ(changed.back(), b1);
    EXPECT_FALSE(tree->SetSelected(themeA));
    EXPECT_EQ(QtTesting::TreeSelection(*tree), Handles({b1}));

    // Collapsing in the window is heard; absolute indexes do not change.
    int collapsed = 0;
    tree->OnCollapsed = [&](TComponent*, TTreeNode*) { ++collapsed; };
    themeA->Collapse(false);
    EXPECT_FALSE(QtTesting::TreeNodeExpanded(*tree, themeA->Handle()));
    EXPECT_EQ(collapsed, 1);
    EXPECT_EQ(b1->AbsoluteIndex(), 4);

    // Rebuilding between BeginUpdate and EndUpdate shows the end result.
    tree->Items().BeginUpdate();
    tree->Items().Clear();
    TTreeNode* only = tree->Items().AddChild(nullptr, u"Only");
    tree->Items().EndUpdate();
    EXPECT_EQ(tree->SelectionCount(), 0);
    EXPECT_EQ(QtTesting::TreeNodeText(*tree, only->Handle()), u"Only");
    EXPECT_TRUE(QtTesting::TreeSelection(*tree).empty());
}

// Rows filled in an update, each given its editing after it is added (as
// the effect parameters are): the first row, current at once, opens no
// editor by itself (the keyboard stays where it was); opened by a click it
// has the ellipsis button of a colour like every later one.
TEST(QtValueListEditor, TheFirstRowFilledInAnUpdateHasItsEllipsis) {
    REQUIRE_QT();
    TFormFixture f;
    auto* grid = new TValueListEditor(&f.Form);
    grid->SetBounds(10, 10, 400, 200);
    grid->SetParent(&f.Form);
    int buttons = 0;
    grid->OnEditButtonClick = [&](TComponent*) { ++buttons; };
    QtTesting::ProcessEvents(20);
    grid->Strings().BeginUpdate();
    grid->Strings().Clear();
    grid->ItemProps(grid->InsertRow(u"Colour", u"0xFF0000", true))->EditStyle = esEllipsis;
    grid->InsertRow(u"Speed", u"5", true);
    grid->Strings().EndUpdate();
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->SendClassMessage(VLM_EDITORVISIBLE), 0);
    ASSERT_TRUE(QtTesting::ClickValueCell(*grid, 1));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return grid->SendClassMessage(VLM_EDITORVISIBLE) != 0; }, 3000));
    ASSERT_TRUE(QtTesting::ClickEllipsis(*grid));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(buttons, 1);
}

TEST(QtValueListEditor, TypingPickingAndTheEllipsisButton) {
    REQUIRE_QT();
    TFormFixture f;
    auto* grid = new TValueListEditor(&f.Form);
    grid->SetBounds(10, 10, 400, 200);
    grid->InsertRow(u"Speed", u"5", true);
    grid->SetParent(&f.Form);
    f.AddEllipsisAndPickRows(*grid);
    EXPECT_EQ(QtTesting::GridCellText(*grid, 0, 0), u"Key");
    EXPECT_EQ(QtTesting::GridCellText(*grid, 1, 2), u"0xFF0000");

    std::vector<std::u16string> changes;
    int buttons = 0;
    grid->OnStringsChange = [&](TComponent*) { changes.push_back(grid->Values(u"Speed") + u"|" + grid->Values(u"Loop")); };
    grid->OnEditButtonClick = [&](TComponent*) {
        ++buttons;
        grid->SetCells(1, grid->Row(), u"0x00FF00");
    };

    // Typing a value: nothing until Enter, then one change.
    ASSERT_TRUE(QtTesting::ClickValueCell(*grid, 1));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(grid->Row(), 1);
    QtTesting::KeyClickFocused(VK_END, u"");
    QtTesting::KeyClickFocused(VK_BACK, u"");
    QtTesting::KeyClickFocused(0, u"1");
    QtTesting::KeyClickFocused(0, u"2");
    EXPECT_TRUE(changes.empty());
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(grid->Values(u"Speed"), u"12");
    EXPECT_EQ(changes, (std::vector<std::u16string>{u"12|true"}));

    // The ellipsis button of the colour row.
    ASSERT_TRUE(QtTesting::ClickValueCell(*grid, 2));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(grid->Row(), 2);
    ASSERT_TRUE(QtTesting::ClickEllipsis(*grid));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(grid->Values(u"Colour"), u"0x00FF00");
    EXPECT_EQ(QtTesting::GridCellText(*grid, 1, 2), u"0x00FF00");

    // Picking from the list; leaving the row does not change the value again.
    ASSERT_TRUE(QtTesting::ClickValueCell(*grid, 3));
    QtTesting::ProcessEvents(20);
    ASSERT_TRUE(QtTesting::PickChoice(*grid, 1));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(grid->Values(u"Loop"), u"false");
    const size_t heard = changes.size();
    ASSERT_TRUE(QtTesting::ClickValueCell(*grid, 1));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(changes.size(), heard);
    EXPECT_EQ(changes.back(), u"12|false");
    EXPECT_EQ(grid->Values(u"Colour"), u"0x00FF00");

    // A value set in code shows in the cell.
    grid->SetValues(u"Speed", u"3");
    EXPECT_EQ(QtTesting::GridCellText(*grid, 1, 1), u"3");
}

// Tab walks the grid's values row by row, each kind of cell, taking what
// was typed, and leaves the grid after its last row; Shift+Tab walks back
// and leaves before its first row. Neither goes round to the other end.
TEST(QtValueListEditor, TabAndShiftTabWalkTheRowsAndLeaveAtTheEnds) {
    REQUIRE_QT();
    TFormFixture f;
    auto add = [&](auto* control, int top, int height) {
        control->SetBounds(10, top, 400, height);
        control->SetParent(&f.Form);
        return control;
    };
    auto* before = add(new TEdit(&f.Form), 10, 26);
    auto* grid = add(new TValueListEditor(&f.Form), 50, 150);
    auto* after = add(new TEdit(&f.Form), 220, 26);
    grid->InsertRow(u"Speed", u"5", true);
    f.AddEllipsisAndPickRows(*grid);
    QtTesting::ActivateWindow(f.Form);
    auto key = [](TShiftState shift) {
        QtTesting::KeyClickFocused(VK_TAB, shift ? u"" : u"\t", shift);
        QtTesting::ProcessEvents(30);
    };
    const auto editing = [&] { return grid->SendClassMessage(VLM_EDITORVISIBLE) != 0; };

    before->SetFocus();
    QtTesting::ProcessEvents(20);
    key(0);
    EXPECT_FALSE(before->Focused());
    EXPECT_EQ(grid->Row(), 1);
    QtTesting::KeyClickFocused(0, u"9");
    QtTesting::ProcessEvents(20);
    ASSERT_TRUE(editing());
    for (int row : {2, 3}) {
        key(0);
        EXPECT_EQ(grid->Row(), row);
        EXPECT_TRUE(editing()) << row;
    }
    EXPECT_EQ(grid->Values(u"Speed"), u"9");
    key(0);
    EXPECT_TRUE(after->Focused()) << "Tab after the last row";
    EXPECT_EQ(grid->Row(), 3);
    EXPECT_FALSE(editing());

    key(ssShift);
    EXPECT_FALSE(after->Focused());
    EXPECT_EQ(grid->Row(), 3);
    for (int row : {2, 1}) {
        key(ssShift);
        EXPECT_EQ(grid->Row(), row);
    }
    key(ssShift);
    EXPECT_TRUE(before->Focused()) << "Shift+Tab before the first row";
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->Strings().Text(), u"Speed=9\nColour=0xFF0000\nLoop=true\n");
}

TEST(QtTreeView, ArrowKeysAskTooAndARefusalKeepsTheFocus) {
    REQUIRE_QT();
    TFormFixture f;
    TTreeNode *first = nullptr, *second = nullptr;
    TTreeView* tree = f.ThemeTree(first, second);
    tree->OnChanging = [](TComponent*, TTreeNode* node, bool& allow) { allow = node && node->Parent(); };
    ASSERT_TRUE(QtTesting::ClickTreeNode(*tree, first->Handle()));
    ASSERT_EQ(tree->Selected(), first);
    QtTesting::KeyClickFocused(VK_DOWN, u"");
    EXPECT_EQ(tree->Selected(), second);
    QtTesting::KeyClickFocused(VK_UP, u"");
    QtTesting::KeyClickFocused(VK_UP, u"");
    EXPECT_EQ(tree->Selected(), first);
    EXPECT_EQ(QtTesting::TreeSelection(*tree), Handles({first}));
    EXPECT_EQ(QtTesting::TreeFocus(*tree), first->Handle());
}

// A click on a tree's white space, alone or with Ctrl, single or multiple
// selection, leaves the selection as it was; Enter in a grid's open cell
// takes the value and does not click the form's default button, which Enter
// clicks once the cell is closed.
TEST(QtTreeView, AClickOnNoRowKeepsTheSelectionAndAnOpenCellKeepsItsEnter) {
    REQUIRE_QT();
    TFormFixture f;
    TTreeNode *a = nullptr, *b = nullptr;
    TTreeView* tree = f.ThemeTree(a, b);
    int changes = 0;
    tree->OnChange = [&](TComponent*, TTreeNode*) { ++changes; };
    for (const bool multiple : {false, true}) {
        SCOPED_TRACE(multiple);
        tree->SetMultiSelect(multiple);
        ASSERT_TRUE(QtTesting::ClickTreeNode(*tree, a->Handle()));
        if (multiple) ASSERT_TRUE(QtTesting::ClickTreeNode(*tree, b->Handle(), ssCtrl));
        const std::vector<intptr_t> chosen = multiple ? Handles({a, b}) : Handles({a});
        ASSERT_EQ(QtTesting::TreeSelection(*tree), chosen);
        changes = 0;
        ASSERT_TRUE(QtTesting::ClickTreeBelowRows(*tree));
        QtTesting::ProcessEvents(20);
        EXPECT_EQ(QtTesting::TreeSelection(*tree), chosen);
        EXPECT_EQ(tree->SelectionCount(), static_cast<int>(chosen.size()));
        EXPECT_EQ(changes, 0);
    }

    auto* grid = new TValueListEditor(&f.Form);
    grid->SetBounds(240, 10, 260, 200);
    grid->SetParent(&f.Form);
    grid->InsertRow(u"Speed", u"3", true);
    grid->InsertRow(u"Size", u"10", true);
    auto* ok = new TButton(&f.Form);
    ok->SetBounds(400, 300, 90, 30);
    ok->SetParent(&f.Form);
    ok->SetDefault(true);
    int clicks = 0;
    ok->OnClick = [&](TComponent*) { ++clicks; };
    QtTesting::ActivateWindow(f.Form);
    ASSERT_TRUE(QtTesting::ClickValueCell(*grid, 2));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return grid->SendClassMessage(VLM_EDITORVISIBLE) != 0; }, 3000));
    QtTesting::KeyClickFocused('A', u"", ssCtrl);
    QtTesting::KeyClickFocused(0, u"7");
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(grid->Values(u"Size"), u"7");
    EXPECT_EQ(clicks, 0);
    ASSERT_EQ(grid->SendClassMessage(VLM_EDITORVISIBLE), 0);
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(clicks, 1);
}

// Captions that differ only past where the key column cuts them read alike
// in the grid: under the mouse a cut cell shows its whole text, and a cell
// its text fits shows no tooltip.
TEST(QtValueListEditor, ACutCellShowsItsWholeTextUnderTheMouse) {
    REQUIRE_QT();
    TFormFixture f;
    auto* grid = new TValueListEditor(&f.Form);
    grid->SetBounds(10, 10, 400, 200);
    grid->SetKeyColumnWidth(120);
    const std::u16string in = u"Beschleunigung beim Hineingleiten", out = u"Beschleunigung beim Hinausgleiten";
    const std::u16string longValue = u"Oben links nach unten rechts, ganz langsam und dann wieder schnell";
    grid->InsertRow(in, u"aus", true);
    grid->InsertRow(out, longValue, true);
    grid->InsertRow(u"Runden", u"1", true);
    grid->SetParent(&f.Form);
    QtTesting::ProcessEvents(20);
    const struct {
        int column, row;
        std::u16string tip;
    } cells[] = {{0, 1, in}, {0, 2, out}, {0, 3, u""}, {1, 1, u""}, {1, 2, longValue}};
    for (const auto& cell : cells) {
        SCOPED_TRACE("column " + std::to_string(cell.column) + ", row " + std::to_string(cell.row));
        EXPECT_EQ(QtTesting::GridCellToolTip(*grid, cell.column, cell.row), cell.tip);
    }
    // Wide enough for the captions: no tooltip.
    grid->SetKeyColumnWidth(390);
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(QtTesting::GridCellToolTip(*grid, 0, 1), u"");
}
