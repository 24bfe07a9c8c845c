// The navigation bar's data: groups, items and the links between them,
// what each change reports to the bar, selection and scrolling indexes,
// visibility and the active group, the group's own control, and items
// bound to actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "platform/errors.h"

namespace {

// Records what the groups collection reports, then passes it on to the bar.
struct TGroupLog {
    explicit TGroupLog(TkrCustomNavBar& bar) {
        TkrNavBarGroups* groups = bar.Groups();
        previous = groups->OnChange;
        groups->OnChange = [this](TlfComponentCollection* sender, TlfComponentCollectionItem* item,
                                  TlfCollectionItemNotification kind) {
            entries.push_back({item, kind});
            if (previous) previous(sender, item, kind);
        };
        bar.OnLinksChanged = [this](TkrCustomNavBar*, TkrNavBarItemLink* link) { links.push_back(link); };
    }
    struct TEntry {
        TlfComponentCollectionItem* item;
        TlfCollectionItemNotification kind;
    };
    decltype(TkrNavBarGroups::OnChange) previous;
    std::vector<TEntry> entries;
    std::vector<TkrNavBarItemLink*> links;
    void Clear() {
        entries.clear();
        links.clear();
    }
};

struct TBar {
    TkrCustomNavBar bar{nullptr};
    TkrNavBarGroup* AddGroup(const std::string& caption) {
        TkrNavBarGroup* group = bar.Groups()->Add();
        group->SetCaption(caption);
        return group;
    }
    TkrNavBarItem* AddItem(const std::string& caption) {
        TkrNavBarItem* item = bar.Items()->Add();
        item->SetCaption(caption);
        return item;
    }
    // A group with n links to n new items.
    TkrNavBarGroup* GroupWithLinks(int n) {
        TkrNavBarGroup* group = AddGroup("G" + std::to_string(bar.Groups()->Count()));
        for (int i = 0; i < n; ++i) group->CreateLink(AddItem("Item " + std::to_string(i)));
        return group;
    }
};

TEST(NavBarItems, AddingMovingAndDeletingKeepLinksConsistent) {
    TBar b;
    TkrNavBarGroup* a = b.AddGroup("A");
    TkrNavBarGroup* c = b.AddGroup("C");
    TkrNavBarItem* x = b.AddItem("X");
    TkrNavBarItem* y = b.AddItem("Y");
    a->CreateLink(x);
    a->CreateLink(y);
    a->CreateLink(x);
    c->CreateLink(x);
    c->CreateLink(y);
    EXPECT_EQ(a->GetLinkCount(), 3);
    EXPECT_EQ(a->GetLink(1)->Item(), y);
    EXPECT_EQ(a->GetLink(1)->GetGroup(), a);
    EXPECT_EQ(b.bar.Items()->ItemByCaption("Y"), y);
    EXPECT_EQ(b.bar.Items()->ItemByCaption("y"), nullptr);
    EXPECT_EQ(x->GetNavBar(), &b.bar);

    // Moving a group and a link.
    c->SetIndex(0);
    EXPECT_EQ(b.bar.Groups()->GetGroup(0), c);
    a->GetLink(2)->SetIndex(0);
    EXPECT_EQ(a->GetLink(0)->Item(), x);
    EXPECT_EQ(a->GetLink(1)->Item(), x);
    EXPECT_EQ(a->GetLink(2)->Item(), y);

    // Deleting an item takes every link to it, in every group.
    delete x;
    EXPECT_EQ(b.bar.Items()->Count(), 1);
    ASSERT_EQ(a->GetLinkCount(), 1);
    EXPECT_EQ(a->GetLink(0)->Item(), y);
    ASSERT_EQ(c->GetLinkCount(), 1);
    EXPECT_EQ(c->GetLink(0)->Item(), y);

    // The stored links read back into another group.
    TkrNavBarGroup* copy = b.AddGroup("Copy");
    copy->CreateLink(y);
    copy->CreateLink(y);
    copy->ReadLinks(c->WriteLinks());
    ASSERT_EQ(copy->GetLinkCount(), 1);
    EXPECT_EQ(copy->GetLink(0)->Item(), y);
    delete copy;

    a->RemoveLinksOfItem(y);
    EXPECT_EQ(a->GetLinkCount(), 0);
    c->ClearLinks();
    EXPECT_EQ(c->GetLinkCount(), 0);

    delete a;
    EXPECT_EQ(b.bar.Groups()->Count(), 1);
    EXPECT_EQ(b.bar.Groups()->GetGroup(0), c);
}

TEST(NavBarItems, EachChangeReportsItsWeight) {
    TBar b;
    TkrNavBarGroup* group = b.GroupWithLinks(2);
    TkrNavBarItem* item = group->GetLink(0)->Item();
    TGroupLog log(b.bar);
    const auto lastIs = [&](TlfComponentCollectionItem* expected) {
        ASSERT_FALSE(log.entries.empty());
        EXPECT_EQ(log.entries.back().item, expected);
        EXPECT_EQ(log.entries.back().kind, ciChanged);
    };

    group->SetCaption("New");  // one group
    lastIs(group);
    EXPECT_EQ(b.bar.LastChange(), doRecalc);
    group->SetShowAsIconView(true);
    lastIs(group);
    group->SetExpanded(false);  // the whole layout
    lastIs(nullptr);
    EXPECT_EQ(b.bar.LastChange(), doRecreate);
    group->SetUseSmallImages(false);
    lastIs(group);

    log.Clear();
    group->SetHint("no report");
    group->SetCaption("New");  // unchanged
    EXPECT_TRUE(log.entries.empty());

    // Links: created and removed are reported with the link, and the group changes as a whole.
    TkrNavBarItemLink* link = group->CreateLink(item);
    ASSERT_EQ(log.links.size(), 1u);
    EXPECT_EQ(log.links[0], link);
    lastIs(nullptr);
    group->RemoveLink(2);
    ASSERT_EQ(log.links.size(), 2u);
    EXPECT_EQ(log.links[1], link);
    lastIs(nullptr);
    // Inside an update bracket the links go unreported.
    b.bar.Groups()->BeginUpdate();
    group->CreateLink(item);
    b.bar.Groups()->EndUpdate(false);
    EXPECT_EQ(log.links.size(), 2u);

    // Items report through the items collection.
    const int32_t count = b.bar.ChangeCount();
    item->SetEnabled(false);
    EXPECT_EQ(b.bar.ChangeCount(), count + 1);
    EXPECT_EQ(b.bar.LastChange(), doRecalc);
    item->SetVisible(false);
    EXPECT_EQ(b.bar.LastChange(), doRecreate);
}

TEST(NavBarItems, ExpandingFiresTheGroupsEvents) {
    TBar b;
    TkrNavBarGroup* group = b.AddGroup("G");
    std::vector<std::string> events;
    group->OnExpanded = [&](TComponent*) { events.push_back("expanded"); };
    group->OnCollapsed = [&](TComponent*) { events.push_back("collapsed"); };
    group->SetExpanded(false);
    group->SetExpanded(false);
    group->SetExpanded(true);
    EXPECT_EQ(events, (std::vector<std::string>{"collapsed", "expanded"}));
}

TEST(NavBarItems, SelectedLinkIndexIsClampedAndOneLinkAtMostIsSelected) {
    TBar b;
    b.bar.SetAllowSelectLinks(true);
    TkrNavBarGroup* a = b.GroupWithLinks(7);
    TkrNavBarGroup* c = b.GroupWithLinks(3);
    int selections = 0;
    a->OnSelectedLinkChanged = [&](TComponent*) { ++selections; };
    struct TCase {
        int32_t value, expected;
    };
    for (const TCase& t : {TCase{100, 6}, TCase{3, 3}, TCase{-5, -1}, TCase{-1, -1}, TCase{0, 0}}) {
        a->SetSelectedLinkIndex(t.value);
        EXPECT_EQ(a->SelectedLinkIndex(), t.expected) << t.value;
    }
    EXPECT_EQ(selections, 4);  // -1 twice is one change
    EXPECT_TRUE(a->GetLink(0)->IsSelected());

    // Selecting in another group clears the first one's selection.
    c->GetLink(2)->SetSelected(true);
    EXPECT_EQ(c->SelectedLinkIndex(), 2);
    EXPECT_EQ(a->SelectedLinkIndex(), -1);
    // With a selected link per group both stay.
    b.bar.SetEachGroupHasSelectedLink(true);
    a->SetSelectedLinkIndex(4);
    EXPECT_EQ(a->SelectedLinkIndex(), 4);
    EXPECT_EQ(c->SelectedLinkIndex(), 2);
    // Deleting the selected link clears the selection.
    a->RemoveLink(4);
    EXPECT_EQ(a->SelectedLinkIndex(), -1);
    // Turning the option off clears every selection; without selecting allowed every value clears.
    b.bar.SetEachGroupHasSelectedLink(false);
    EXPECT_EQ(c->SelectedLinkIndex(), -1);
    b.bar.SetAllowSelectLinks(false);
    a->SetSelectedLinkIndex(2);
    EXPECT_EQ(a->SelectedLinkIndex(), -1);
    // An empty group yields -1.
    b.bar.SetAllowSelectLinks(true);
    TkrNavBarGroup* empty = b.AddGroup("E");
    empty->SetSelectedLinkIndex(3);
    EXPECT_EQ(empty->SelectedLinkIndex(), -1);
}

TEST(NavBarItems, TopVisibleLinkIndexIsClampedToTheLinks) {
    TBar b;
    TkrNavBarGroup* group = b.GroupWithLinks(3);
    int scrolls = 0;
    group->OnTopVisibleLinkChanged = [&](TComponent*) { ++scrolls; };
    group->SetTopVisibleLinkIndex(10);
    EXPECT_EQ(group->TopVisibleLinkIndex(), 2);
    group->SetTopVisibleLinkIndex(-4);
    EXPECT_EQ(group->TopVisibleLinkIndex(), 0);
    EXPECT_EQ(scrolls, 2);
    group->SetTopVisibleLinkIndex(2);
    // Fewer links pull it back.
    group->RemoveLink(2);
    EXPECT_EQ(group->TopVisibleLinkIndex(), 1);
    TkrNavBarGroup* empty = b.AddGroup("E");
    empty->SetTopVisibleLinkIndex(10);
    EXPECT_EQ(empty->TopVisibleLinkIndex(), 0);
}

TEST(NavBarItems, RenamingMovesTheCaptionOnlyWhileItEqualsTheName) {
    TBar b;
    TkrNavBarItem* item = b.AddItem("");
    item->SetName("itemOpen");
    item->SetCaption("itemOpen");
    item->SetName("itemOpenFile");
    EXPECT_EQ(item->Caption(), "itemOpenFile");
    item->SetCaption("Open a file");
    item->SetName("itemOpen2");
    EXPECT_EQ(item->Caption(), "Open a file");
}

TEST(NavBarItems, VisibilityDecidesTheActiveGroup) {
    TBar b;
    TkrNavBarGroup* a = b.AddGroup("A");
    TkrNavBarGroup* c = b.AddGroup("C");
    EXPECT_EQ(b.bar.ActiveGroup(), a);  // the first visible group
    b.bar.SetActiveGroup(c);
    EXPECT_EQ(b.bar.ActiveGroupIndex(), 1);
    a->SetVisible(false);
    EXPECT_EQ(b.bar.ActiveGroup(), c);
    c->SetVisible(false);  // the only visible group
    EXPECT_EQ(b.bar.ActiveGroup(), nullptr);
    EXPECT_EQ(b.bar.ActiveGroupIndex(), -1);
    a->SetVisible(true);  // no group was visible
    EXPECT_EQ(b.bar.ActiveGroup(), a);
    c->SetVisible(true);
    EXPECT_EQ(b.bar.ActiveGroup(), a);
    b.bar.SetActiveGroupIndex(7);  // out of range: ignored
    EXPECT_EQ(b.bar.ActiveGroup(), a);
    // A group that goes is no longer active.
    delete a;
    EXPECT_EQ(b.bar.ActiveGroup(), c);
}

TEST(NavBarItems, AGroupMakesAndDropsItsControl) {
    TBar b;
    TkrNavBarGroup* group = b.AddGroup("G");
    group->Name = "groupFiles";
    group->SetUseControl(true);
    TkrNavBarGroupControl* control = group->Control();
    ASSERT_NE(control, nullptr);
    EXPECT_TRUE(group->ShowControl());
    EXPECT_EQ(control->Group(), group);
    EXPECT_EQ(control->Parent(), &b.bar);
    EXPECT_EQ(control->Name, "groupFilesControl");

    // The height the user gives stays while the layout places it.
    control->SetVisible(true);
    control->SetBounds(0, 0, 100, 120);
    control->PlaceInGroup({0, 30, 150, 60}, true);
    EXPECT_EQ(control->OriginalHeight(), 120);
    EXPECT_EQ(control->Height(), 30);

    // A control cannot be given to a parent other than its group's bar.
    TkrCustomNavBar other(nullptr);
    try {
        control->SetParent(&other);
        FAIL() << "a foreign bar was accepted";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid the TkrNavBarGroupControl parent or group.");
    }
    TkrNavBarGroupControl loose(nullptr);
    EXPECT_THROW(loose.SetParent(&b.bar), Exception);
    loose.SetParent(nullptr);

    group->SetUseControl(false);
    EXPECT_EQ(group->Control(), nullptr);
    EXPECT_FALSE(group->ShowControl());
    // ShowControl makes one too; freeing it from outside turns UseControl off.
    group->SetShowControl(true);
    ASSERT_NE(group->Control(), nullptr);
    EXPECT_TRUE(group->UseControl());
    delete group->Control();
    EXPECT_EQ(group->Control(), nullptr);
    EXPECT_FALSE(group->UseControl());
}

TEST(NavBarItems, ActionsGiveTheirValuesToTheItem) {
    TBar b;
    TAction action(nullptr);
    action.SetCaption("Open");
    action.SetHint("Open a movie|Opens a movie file");
    action.SetImageIndex(3);

    // A loading action fills only the values the item still has by default.
    TkrNavBarItem* kept = b.AddItem("Mine");
    action.SetState(csLoading, true);
    kept->SetAction(&action);
    EXPECT_EQ(kept->Caption(), "Mine");
    EXPECT_EQ(kept->Hint(), "Open a movie|Opens a movie file");
    EXPECT_EQ(kept->LargeImageIndex(), 3);
    TkrNavBarItem* empty = b.AddItem("");
    empty->SetAction(&action);
    EXPECT_EQ(empty->Caption(), "Open");
    action.SetState(csLoading, false);

    // A running action overwrites everything.
    TkrNavBarItem* item = b.AddItem("Other");
    item->SetEnabled(true);
    action.SetEnabled(false);
    action.SetVisible(false);
    item->SetAction(&action);
    EXPECT_EQ(item->Action(), &action);
    EXPECT_EQ(item->Caption(), "Open");
    EXPECT_FALSE(item->Enabled());
    EXPECT_FALSE(item->Visible());
    EXPECT_EQ(item->SmallImageIndex(), 3);
    EXPECT_EQ(item->LargeImageIndex(), 3);
    EXPECT_FALSE(item->IsCaptionStored());

    // Later changes of the action follow while the item still shows its values.
    action.SetCaption("Open...");
    action.SetImageIndex(5);
    action.SetEnabled(true);
    EXPECT_EQ(item->Caption(), "Open...");
    EXPECT_EQ(item->SmallImageIndex(), 5);
    EXPECT_TRUE(item->Enabled());
    EXPECT_EQ(kept->Caption(), "Mine");
    item->SetCaption("By hand");
    EXPECT_TRUE(item->IsCaptionStored());
    action.SetCaption("Open again");
    EXPECT_EQ(item->Caption(), "By hand");

    // Links ask the action to update itself.
    int updates = 0;
    action.OnUpdate = [&](TBasicAction*) { ++updates; };
    TkrNavBarGroup* group = b.AddGroup("G");
    group->CreateLink(item);
    group->CreateLink(kept);
    b.bar.Groups()->UpdateActions();
    EXPECT_EQ(updates, 2);
}

TEST(NavBarItems, AFreedActionLeavesItsItems) {
    TBar b;
    TkrNavBarItem* item = b.AddItem("A");
    {
        TAction action(nullptr);
        item->SetAction(&action);
        ASSERT_NE(item->ActionLink(), nullptr);
    }
    EXPECT_EQ(item->Action(), nullptr);
    EXPECT_EQ(item->ActionLink(), nullptr);
    item->SetCaption("still works");
}

}  // namespace

namespace {

TEST(NavBarItems, AFormTakesItsBarGroupsItemsAndControlsDownInAnyOrder) {
    for (const bool barFirst : {false, true}) {
        SCOPED_TRACE(barFirst);
        auto form = std::make_unique<TComponent>(nullptr);
        auto* bar = new TkrCustomNavBar(form.get());
        TkrNavBarGroup* group = bar->Groups()->Add();
        EXPECT_EQ(group->Owner(), form.get());
        TkrNavBarItem* item = bar->Items()->Add();
        TkrNavBarStyleItem* style = bar->Styles()->Add();
        group->CreateLink(item);
        group->SetStyleHeader(style);
        item->SetStyle(style);
        group->SetUseControl(true);
        ASSERT_NE(group->Control(), nullptr);
        EXPECT_EQ(group->Control()->Owner(), form.get());
        bar->Painter()->Prepare();
        if (barFirst) bar->Free();
        form.reset();
    }
}

}  // namespace
