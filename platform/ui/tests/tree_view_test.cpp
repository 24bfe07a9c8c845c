// The tree view's and the value-list grid's own state, with no window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/comctrls.h"
#include "platform/ui/valedit.h"

namespace {

// Two themes with three templates and one with none:
//   A (0)  a1 (1)  a2 (2)  a3 (3)   B (4)  b1 (5)   C (6)
struct TTree {
    // Owns the nodes. The pointers below merely refer to them and are dead once a test deletes or
    // clears their nodes.
    TTreeView View{nullptr};
    TTreeNode *A, *a1, *a2, *a3, *B, *b1, *C;
    TTree() {
        TTreeNodes& items = View.Items();
        A = items.AddChild(nullptr, u"A");
        // Add takes any node of the level it should join, so B becomes a root beside A, after it.
        B = items.Add(A, u"B");
        a1 = items.AddChild(A, u"a1");
        a3 = items.AddChild(A, u"a3");
        // a3 was added before a2 on purpose: Insert places the new node in front of the given one,
        // which yields a1, a2, a3.
        a2 = items.Insert(a3, u"a2");
        // Carries the view's address as its data, simply a known pointer to read back through
        // DataAs.
        b1 = items.AddChildObject(B, u"b1", &View);
        C = items.Add(nullptr, u"C");
    }
    // The texts in the order the view keeps its selection, which is the order of selecting and not
    // that of the tree.
    std::vector<std::u16string> Selection() const {
        std::vector<std::u16string> texts;
        for (int i = 0; i < View.SelectionCount(); ++i) texts.push_back(View.Selections(i)->Text());
        return texts;
    }
};

}  // namespace

TEST(TreeView, NodesCountInAbsoluteOrderAndKnowTheirPlaces) {
    TTree t;
    TTreeNodes& items = t.View.Items();
    ASSERT_EQ(items.Count(), 7);
    // Absolute order is depth first: a node, then what lies below it, then its next sibling.
    const std::vector<TTreeNode*> order{t.A, t.a1, t.a2, t.a3, t.B, t.b1, t.C};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(items[i], order[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(order[static_cast<size_t>(i)]->AbsoluteIndex(), i);
        // The last node has no successor, so nullptr is expected for it.
        EXPECT_EQ(i + 1 < 7 ? order[static_cast<size_t>(i + 1)] : nullptr, order[static_cast<size_t>(i)]->GetNext());
    }
    EXPECT_EQ(t.a2->Index(), 1);
    EXPECT_EQ(t.a2->Level(), 1);
    EXPECT_EQ(t.a2->Parent(), t.A);
    // Counts the direct children, so the valid indexes are 0 to 2 and Item(3) below throws.
    EXPECT_EQ(t.A->Count(), 3);
    EXPECT_EQ(t.b1->DataAs<TTreeView>(), &t.View);
    EXPECT_EQ(t.B->GetPrevSibling(), t.A);
    EXPECT_EQ(items.RootCount(), 3);
    EXPECT_THROW(items.Item(7), ETreeViewError);
    EXPECT_THROW(t.A->Item(3), ETreeViewError);

    // Takes b1 along, so 7 nodes become 5 and C moves from index 6 to 4. From here on t.B and t.b1
    // must not be used.
    t.B->Delete();
    EXPECT_EQ(items.Count(), 5);
    EXPECT_EQ(t.C->AbsoluteIndex(), 4);
    items.Clear();
    EXPECT_EQ(items.Count(), 0);
    EXPECT_EQ(items.GetFirstNode(), nullptr);
}

TEST(TreeView, CtrlSelectionKeepsTheUsersOrderAndShiftTakesARange) {
    TTree t;
    t.View.SetMultiSelect(true);
    // A Shift range runs over visible nodes, so the themes are opened first.
    t.View.FullExpand();
    std::vector<std::u16string> changes;
    t.View.OnChange = [&](TComponent*, TTreeNode* node) { changes.push_back(node ? node->Text() : u"-"); };
    EXPECT_TRUE(t.View.Select(t.b1));
    EXPECT_TRUE(t.View.Select(t.a1, ssCtrl));
    EXPECT_TRUE(t.View.Select(t.a3, ssCtrl));
    EXPECT_EQ(t.Selection(), (std::vector<std::u16string>{u"b1", u"a1", u"a3"}));
    // With several nodes selected, Selected is the one added last.
    EXPECT_EQ(t.View.Selected(), t.a3);
    EXPECT_TRUE(t.a1->Selected());
    EXPECT_FALSE(t.a2->Selected());
    // Ctrl on a selected node takes it out; the others keep their order.
    EXPECT_TRUE(t.View.Select(t.a1, ssCtrl));
    EXPECT_EQ(t.Selection(), (std::vector<std::u16string>{u"b1", u"a3"}));
    // The fourth entry comes from taking a1 out: the event names a3, the node that is Selected
    // afterwards, and not the one that left.
    EXPECT_EQ(changes, (std::vector<std::u16string>{u"b1", u"a1", u"a3", u"a3"}));
    // Shift: the visible nodes from the last one clicked (a1) down to C; a3
    // was selected before the others.
    t.B->Collapse(false);
    // The range still starts at a1, although that click deselected it. The visible nodes from
    // there are a1, a2, a3, B and C. b1 is hidden under the collapsed B and drops out of the
    // selection.
    EXPECT_TRUE(t.View.Select(t.C, ssShift));
    EXPECT_EQ(t.Selection(), (std::vector<std::u16string>{u"a3", u"a1", u"a2", u"B", u"C"}));
    // A plain click selects one node; without MultiSelect Ctrl does too.
    EXPECT_TRUE(t.View.Select(t.a2));
    EXPECT_EQ(t.Selection(), (std::vector<std::u16string>{u"a2"}));
    t.View.SetMultiSelect(false);
    EXPECT_TRUE(t.View.Select(t.C, ssCtrl));
    EXPECT_EQ(t.Selection(), (std::vector<std::u16string>{u"C"}));
    // Deleting a selected node takes it out of the selection quietly.
    const size_t heard = changes.size();
    t.C->Delete();
    EXPECT_EQ(t.View.SelectionCount(), 0);
    EXPECT_EQ(t.View.Selected(), nullptr);
    EXPECT_EQ(changes.size(), heard);
}

TEST(TreeView, ChangingCanRefuseAndTheOldSelectionStays) {
    TTree t;
    t.View.SetMultiSelect(true);
    // Selected before OnChanging is attached, so this one is missing from the list of nodes asked
    // about.
    ASSERT_TRUE(t.View.SetSelected(t.a1));
    std::vector<TTreeNode*> asked;
    int changes = 0;
    // Theme nodes may not be selected.
    t.View.OnChanging = [&](TComponent*, TTreeNode* node, bool& allow) {
        asked.push_back(node);
        // A root has no parent and is refused, and so is an empty selection, where node is null.
        allow = node && node->Parent();
    };
    t.View.OnChange = [&](TComponent*, TTreeNode*) { ++changes; };
    EXPECT_FALSE(t.View.SetSelected(t.B));
    EXPECT_FALSE(t.View.Select(t.A, ssCtrl));
    // The third way in, through the node itself. It goes through the same question, which is why A
    // appears twice in the list below.
    t.A->SetSelected(true);
    EXPECT_EQ(t.View.Selected(), t.a1);
    EXPECT_EQ(t.View.SelectionCount(), 1);
    EXPECT_FALSE(t.A->Selected());
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(t.View.SetSelected(t.b1));
    EXPECT_EQ(changes, 1);
    // Selecting what is selected asks nobody.
    EXPECT_TRUE(t.View.SetSelected(t.b1));
    // Three refusals and one consent. The second request for b1 added no entry.
    EXPECT_EQ(asked, (std::vector<TTreeNode*>{t.B, t.A, t.A, t.b1}));
    EXPECT_EQ(changes, 1);
}

TEST(TreeView, ExpandAndCollapseWithOrWithoutTheNodesBelow) {
    TTree t;
    // A third level, needed to tell opening one node from opening everything below it.
    TTreeNode* deep = t.View.Items().AddChild(t.a1, u"deep");
    int expanded = 0, collapsed = 0;
    t.View.OnExpanded = [&](TComponent*, TTreeNode*) { ++expanded; };
    t.View.OnCollapsed = [&](TComponent*, TTreeNode*) { ++collapsed; };
    t.A->Expand(false);
    EXPECT_TRUE(t.A->Expanded());
    EXPECT_FALSE(t.a1->Expanded());
    // A is open already, yet the call still goes down and opens the nodes below.
    t.A->Expand(true);
    EXPECT_TRUE(t.a1->Expanded());
    // A node without children counts as expanded too.
    EXPECT_TRUE(deep->Expanded());
    t.A->Collapse(false);
    EXPECT_FALSE(t.A->Expanded());
    // A closed parent hides a1 but leaves its own state alone, so it is open again as soon as A
    // is.
    EXPECT_TRUE(t.a1->Expanded());
    t.View.FullCollapse();
    EXPECT_FALSE(t.a1->Expanded());
    // Opens the ancestors, here A and a1, so that the node can be seen.
    deep->MakeVisible();
    EXPECT_TRUE(t.A->Expanded() && t.a1->Expanded());
    t.View.FullExpand();
    for (int i = 0; i < t.View.Items().Count(); ++i) EXPECT_TRUE(t.View.Items()[i]->Expanded()) << i;
    // Asks for at least one event of each kind and leaves open how many a recursive call sends.
    EXPECT_GT(expanded, 0);
    EXPECT_GT(collapsed, 0);
    // Colours come from the custom draw event.
    t.View.OnCustomDrawItem = [](TTreeView*, TTreeNode*, TCustomDrawState state, TTreeDrawColors& colors, bool&) {
        if (state & cdsSelected) colors.TextColor = 0xFFFFFF;
    };
    // ItemColors runs the event for the given state. Where the handler leaves a colour alone, the
    // default stands, as the next check shows.
    EXPECT_EQ(t.View.ItemColors(t.a1, cdsSelected).TextColor, 0xFFFFFF);
    EXPECT_EQ(t.View.ItemColors(t.a1, 0).TextColor, clTreeDefault);
}

TEST(ValueListEditor, RowsKeysValuesAndItemProps) {
    TValueListEditor grid(nullptr);
    // Row 0 holds the headings and counts as a row, so an empty grid has one row, and a current
    // row of 0 means there is none.
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.Row(), 0);
    EXPECT_EQ(grid.InsertRow(u"Speed", u"5", true), 1);
    EXPECT_EQ(grid.InsertRow(u"Colour", u"0xFF0000", true), 2);
    // Strings are numbered from 0 without the heading row, so index 2 is row 3. The line is split
    // at its first equals sign: key Name, value a=b.
    EXPECT_EQ(grid.Strings().Add(u"Name=a=b"), 2);
    EXPECT_EQ(grid.RowCount(), 4);
    // The first row inserted became the current one, and later ones appended do not move it.
    EXPECT_EQ(grid.Row(), 1);
    // Inserting before the current row.
    EXPECT_EQ(grid.InsertRow(u"First", u"", false), 1);
    EXPECT_EQ(grid.Keys(2), u"Speed");
    // Keys are found whatever their letter case.
    EXPECT_EQ(grid.Values(u"name"), u"a=b");
    EXPECT_EQ(grid.Strings()[3], u"Name=a=b");
    // A row with an empty value keeps its equals sign, so the text can be read back into the same
    // rows.
    EXPECT_EQ(grid.Strings().Text(), u"First=\nSpeed=5\nColour=0xFF0000\nName=a=b\n");
    int row = 0;
    ASSERT_TRUE(grid.FindRow(u"COLOUR", row));
    EXPECT_EQ(row, 3);
    EXPECT_FALSE(grid.FindRow(u"Missing", row));
    EXPECT_EQ(grid.Cells(0, 0), u"Key");
    // The column comes first and the row second.
    EXPECT_EQ(grid.Cells(1, 3), u"0xFF0000");
    grid.ItemProps(u"Colour")->EditStyle = esEllipsis;
    // By key or by row number, it is the same set of properties.
    EXPECT_EQ(grid.ItemProps(3)->EditStyle, esEllipsis);
    EXPECT_EQ(grid.ItemProps(u"Missing"), nullptr);
    // Four rows follow the headings, so 5 is the first number out of range. Row 0 below is refused
    // because the headings cannot be current.
    EXPECT_THROW(grid.Keys(5), EValueListError);
    EXPECT_THROW(grid.SetRow(0), EValueListError);
    grid.DeleteRow(1);
    EXPECT_EQ(grid.Keys(1), u"Speed");
    // Deleting the row above moved Colour from row 3 to row 2, and its properties went along.
    EXPECT_EQ(grid.ItemProps(u"Colour")->EditStyle, esEllipsis);
    // Replaces the rows and accepts both kinds of line ending. The carriage return does not end up
    // in a value.
    grid.Strings().SetText(u"x=1\r\ny=2\n");
    EXPECT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Values(u"y"), u"2");
    grid.Strings().Clear();
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.Row(), 0);
}

TEST(ValueListEditor, ValueChangesAreAnnouncedOnceAndNotWhileUpdating) {
    TValueListEditor grid(nullptr);
    int changes = 0, buttons = 0;
    grid.OnStringsChange = [&](TComponent*) { ++changes; };
    grid.OnEditButtonClick = [&](TComponent* sender) {
        ++buttons;
        auto* g = static_cast<TValueListEditor*>(sender);
        // Writes to the current row, so the outcome below also proves that the button made its row
        // current first.
        g->SetCells(1, g->Row(), u"0x00FF00");
    };
    grid.Strings().BeginUpdate();
    grid.InsertRow(u"Speed", u"5", true);
    grid.InsertRow(u"Colour", u"0xFF0000", true);
    // A real change of value, but made between BeginUpdate and EndUpdate, so it is not announced,
    // not even afterwards.
    grid.SetValues(u"Speed", u"6");
    grid.Strings().EndUpdate();
    EXPECT_EQ(changes, 0);
    // Adding a row is no change of a value and stays silent even outside an update.
    grid.InsertRow(u"Text", u"", true);
    EXPECT_EQ(changes, 0);
    // The handler sees the edited row as the current one.
    int rowSeen = 0;
    grid.OnStringsChange = [&](TComponent*) {
        ++changes;
        rowSeen = grid.Row();
    };
    grid.SetRow(3);
    // Row 3 is current while row 1 is edited. The grid makes row 1 current for the handler and
    // then goes back to row 3.
    grid.SetEditText(1, u"7");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(rowSeen, 1);
    EXPECT_EQ(grid.Row(), 3);
    // The value is 7 already, so there is nothing to announce.
    grid.SetEditText(1, u"7");
    EXPECT_EQ(changes, 1);
    grid.SetValues(u"Speed", u"8");
    EXPECT_EQ(changes, 2);
    grid.EditButtonClick(2);
    EXPECT_EQ(buttons, 1);
    // Unlike an edit, a button click leaves its row as the current one.
    EXPECT_EQ(grid.Row(), 2);
    EXPECT_EQ(grid.Values(u"Colour"), u"0x00FF00");
    EXPECT_EQ(changes, 3);
    // A read-only row and a length limit.
    grid.ItemProps(1)->ReadOnly = true;
    // Ignored without an exception and without an event.
    grid.SetEditText(1, u"9");
    EXPECT_EQ(grid.Values(u"Speed"), u"8");
    grid.ItemProps(3)->MaxLength = 3;
    // Cut to the limit of 3 characters, which also removes the line break.
    grid.SetEditText(3, u"abcdef\n");
    EXPECT_EQ(grid.Values(u"Text"), u"abc");
    // The changes were 7, 8, the new colour and abc. The attempt on the read-only row did not
    // count.
    EXPECT_EQ(changes, 4);
}
