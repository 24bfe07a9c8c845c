// The navigation bar as a control on the headless plugin: hot-tracking and
// pressing follow the mouse, clicks reach the links and groups, keyboard
// focus walks the links, drags move links and groups (and refused drops
// change nothing), long groups scroll by buttons, wheel and timer, and
// hints show after the pause.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"
#include "navbar/tests/headless_clock.h"

namespace {

// A view whose group click makes the group active, as the side-bar views do.
class TActivatingViewInfo : public TkrNavBarViewInfo {
public:
    using TkrNavBarViewInfo::TkrNavBarViewInfo;
    // Three overrides answer from one piece of state, the bar's active group. Opening a group
    // therefore closes the one before it with no flag to reset, and at most one group shows its
    // links.
    bool IsGroupOpen(TkrNavBarGroup* group) override { return NavBar()->ActiveGroup() == group; }
    void OpenGroup(TkrNavBarGroup* group) override { NavBar()->SetActiveGroup(group); }
    bool GroupShowsItems(const TkrNavBarGroup* group) const override { return NavBar()->ActiveGroup() == group; }
    // The active group takes the height the captions leave, its links
    // scrolled by its top visible link, with scroll buttons when they do
    // not fit.
    void CalculateBounds() override {
        // The base layout has to run first: it places the groups whose rectangles the code below
        // reads and then shifts.
        TkrNavBarViewInfo::CalculateBounds();
        // Without groups there is no last one to measure; the next line would ask for index -1.
        if (GroupViewInfoCount() == 0) return;
        // The space left under the last group. With a client height of 300 and a last bottom of
        // 220 it is 80, which the active group gains; when the groups overflow it is negative and
        // the active group shrinks by that much.
        const int32_t dy = ClientHeight() - GroupViewInfos(GroupViewInfoCount() - 1)->Rect().Bottom;
        bool after = false;
        for (int i = 0; i < GroupViewInfoCount(); ++i) {
            TkrNavBarGroupViewInfo* g = GroupViewInfos(i);
            // Tested before the active group is looked for, so the active group grows in place and
            // just the groups behind it move. With no active group, nothing moves or grows.
            if (after) g->Offset(0, dy);
            if (g->Group() == NavBar()->ActiveGroup()) {
                g->ExpandBy(0, dy);
                after = true;
            }
        }
        // Comes last because whether the links fit depends on the height the active group has just
        // been given.
        CalculateScrollButtons();
    }
};

// Its one job is to make the bar build TActivatingViewInfo; the rest of the painting is the base
// painter's.
class TActivatingPainter : public TkrNavBarPainter {
public:
    using TkrNavBarPainter::TkrNavBarPainter;
    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override { return std::make_unique<TActivatingViewInfo>(this); }
};

// A bar of three groups: "Alpha" with `links` links, "Beta" with two,
// "Gamma" with one; the first group is active.
struct TBar {
    // Builds the bar in dependency order: painter and size, then groups with their items and
    // links, then the active group. A large `links` with a small `height`, such as 20 and 200,
    // gives the scrolling tests a group that does not fit.
    explicit TBar(int links = 3, int32_t height = 300) : bar(nullptr) {
        Headless();
        bar.SetPainter(std::make_unique<TActivatingPainter>(&bar));
        bar.SetBounds(0, 0, 160, height);
        const char* names[] = {"Alpha", "Beta", "Gamma"};
        const int counts[] = {links, 2, 1};
        for (int g = 0; g < 3; ++g) {
            TkrNavBarGroup* group = bar.Groups()->Add();
            group->SetCaption(names[g]);
            for (int i = 0; i < counts[g]; ++i) {
                // The item belongs to the bar's list and the group holds a link to it. That is why
                // several links can show the same item, as a Ctrl drag later does, and why the
                // tests recognise links by their item's caption.
                TkrNavBarItem* item = bar.Items()->Add();
                item->SetCaption(std::string(names[g]) + " " + std::to_string(i));
                group->CreateLink(item);
            }
        }
        // Has to follow the loop, since Group(0) does not exist before it.
        bar.SetActiveGroup(Group(0));
        // The handler captures `this`, so a TBar must stay where it was built; a copy's handler
        // would still write to the first one's `clicks`.
        bar.OnLinkClick = [this](TkrCustomNavBar*, TkrNavBarItemLink* link) { clicks.push_back(Name(link)); };
    }
    TkrNavBarGroup* Group(int i) { return bar.Groups()->GetGroup(i); }
    TkrNavBarItemLink* Link(int g, int i) { return Group(g)->GetLink(i); }
    // A null link becomes "-", which lets a test see in its list of names that the hot link was
    // lost.
    static std::string Name(TkrNavBarItemLink* link) { return link ? link->Item()->Caption() : "-"; }
    // Prepare runs before the view info is handed out, so rectangles are read from a current
    // layout. Scrolling, opening a group or moving a link can shift them, so ask again after such
    // a step instead of keeping an old rectangle.
    TkrNavBarViewInfo* Layout() {
        bar.Painter()->Prepare();
        return bar.ViewInfo();
    }
    // Needs a link that the layout has a view info for, so its group should be the active one;
    // LinkViewInfoOf's result is used without a check.
    TPoint CenterOfLink(int g, int i) {
        const TRect r = Layout()->LinkViewInfoOf(Link(g, i))->CaptionRect();
        return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    TPoint CenterOfCaption(int g) {
        const TRect r = Layout()->GroupViewInfoOf(Group(g))->CaptionRect();
        return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    // Moves carry just the keys they are given: a move with the button held must pass MK_LBUTTON
    // itself. Down adds that flag, and Up leaves it out because the button is no longer held by
    // then.
    void Move(TPoint p, intptr_t keys = 0) { bar.Perform(WM_MOUSEMOVE, keys, MakeLParam(p.X, p.Y)); }
    void Down(TPoint p, intptr_t keys = 0) { bar.Perform(WM_LBUTTONDOWN, keys | MK_LBUTTON, MakeLParam(p.X, p.Y)); }
    void Up(TPoint p, intptr_t keys = 0) { bar.Perform(WM_LBUTTONUP, keys, MakeLParam(p.X, p.Y)); }
    void Key(uint16_t key) { bar.Perform(WM_KEYDOWN, key, 0); }
    // Reads the groups' own link lists, not the layout, so it also works for a group that is
    // closed.
    std::vector<std::string> Captions(int g) {
        std::vector<std::string> names;
        for (int i = 0; i < Group(g)->GetLinkCount(); ++i) names.push_back(Name(Link(g, i)));
        return names;
    }
    TkrNavBar bar;
    // Captions of the links reported through OnLinkClick, in click order.
    std::vector<std::string> clicks;
};

}  // namespace

// Follows one mouse through hover, press, release and leave, checking both the bar's hot and
// pressed fields and the states the layout gives the links.
TEST(NavBarControl, HotTrackingAndPressedStatesFollowTheMouse) {
    TBar b;
    std::vector<std::string> hot;
    b.bar.OnLinkHotTrack = [&](TkrCustomNavBar*, TkrNavBarItemLink* link) { hot.push_back(TBar::Name(link)); };
    b.Move(b.CenterOfLink(0, 0));
    EXPECT_EQ(b.bar.HotTrackedLink, b.Link(0, 0));
    EXPECT_TRUE(::HasState(b.Layout()->LinkViewInfoOf(b.Link(0, 0))->State(), nesHotTracked));
    b.Move(b.CenterOfLink(0, 1));
    EXPECT_EQ(b.bar.HotTrackedLink, b.Link(0, 1));
    b.Move(b.CenterOfCaption(1));
    EXPECT_EQ(b.bar.HotTrackedLink, nullptr);
    EXPECT_EQ(b.bar.HotTrackedGroup, b.Group(1));
    // Going from one link straight to the next gives one event, with no "-" between; the single
    // "-" comes from moving onto Beta's caption.
    EXPECT_EQ(hot, (std::vector<std::string>{"Alpha 0", "Alpha 1", "-"}));

    // Pressing makes the link pressed; while the button is held the hot
    // element stays, and releasing elsewhere still clicks the pressed link.
    b.Move(b.CenterOfLink(0, 2));
    b.Down(b.CenterOfLink(0, 2));
    EXPECT_EQ(b.bar.PressedLink, b.Link(0, 2));
    EXPECT_TRUE(::HasState(b.Layout()->LinkViewInfoOf(b.Link(0, 2))->State(), nesPressed));
    // Takes its height from Alpha 1, so the point lies over a different link from the pressed one.
    const TPoint near{b.CenterOfLink(0, 2).X + 2, b.CenterOfLink(0, 1).Y};
    b.bar.DragDropFlags = 0;  // no drag: the move only tests hot-tracking
    b.Move(near, MK_LBUTTON);
    EXPECT_EQ(b.bar.HotTrackedLink, b.Link(0, 2));
    b.Up(near);
    // The release happened over Alpha 1, yet the click names the link that was pressed.
    EXPECT_EQ(b.clicks, (std::vector<std::string>{"Alpha 2"}));
    EXPECT_EQ(b.bar.PressedLink, nullptr);

    // Leaving clears the hot and pressed elements.
    b.bar.Perform(CM_MOUSELEAVE);
    EXPECT_EQ(b.bar.HotTrackedLink, nullptr);
    // An X of -1 stands for a mouse that is not over the bar.
    EXPECT_EQ(b.bar.MousePoint.X, -1);
}

TEST(NavBarControl, ClicksReachItemsActionsAndGroups) {
    TBar b;
    b.bar.SetAllowSelectLinks(true);
    int own = 0;
    // An item with its own OnClick takes the click: the bar's OnLinkClick stays silent, as the
    // empty `clicks` shows, and the sender is the item, not the link.
    b.Link(0, 1)->Item()->OnClick = [&](TComponent* sender) {
        EXPECT_EQ(sender, b.Link(0, 1)->Item());
        ++own;
    };
    b.Down(b.CenterOfLink(0, 1));
    b.Up(b.CenterOfLink(0, 1));
    EXPECT_EQ(own, 1);
    EXPECT_TRUE(b.clicks.empty());
    // Selection follows the click even though the item handled it, because SetAllowSelectLinks was
    // turned on above.
    EXPECT_EQ(b.Group(0)->SelectedLinkIndex(), 1);

    // A disabled item is neither pressed nor clicked.
    int presses = 0;
    b.bar.OnLinkPress = [&](TkrCustomNavBar*, TkrNavBarItemLink*) { ++presses; };
    b.Link(0, 2)->Item()->SetEnabled(false);
    b.Down(b.CenterOfLink(0, 2));
    EXPECT_EQ(b.bar.PressedLink, nullptr);
    b.Up(b.CenterOfLink(0, 2));
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(b.clicks.empty());

    // A click on a caption activates the group; a refusing handler keeps
    // the old one and no change event follows.
    int changed = 0;
    b.bar.OnActiveGroupChanged = [&](TComponent*) { ++changed; };
    std::vector<TkrNavBarGroup*> groupClicks;
    b.bar.OnGroupClick = [&](TkrCustomNavBar*, TkrNavBarGroup* g) { groupClicks.push_back(g); };
    b.Down(b.CenterOfCaption(2));
    EXPECT_EQ(b.bar.PressedGroup, b.Group(2));
    b.Up(b.CenterOfCaption(2));
    EXPECT_EQ(b.bar.ActiveGroup(), b.Group(2));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(groupClicks, (std::vector<TkrNavBarGroup*>{b.Group(2)}));
    // Installed after the first activation was checked, so `changed` staying at 1 below proves
    // that the refused click raised no second event.
    b.bar.OnActiveGroupChanging = [](TkrCustomNavBar*, TkrNavBarGroup*, bool& allow) { allow = false; };
    b.Down(b.CenterOfCaption(0));
    b.Up(b.CenterOfCaption(0));
    EXPECT_EQ(b.bar.ActiveGroup(), b.Group(2));
    EXPECT_EQ(changed, 1);
}

// With no groups there is nothing to press, so the held move of 30 pixels each way starts no drag,
// although 5 pixels are enough on a link.
TEST(NavBarControl, AnEmptyBarIgnoresTheMouse) {
    Headless();
    TkrNavBar bar(nullptr);
    EXPECT_EQ(bar.ActiveGroupIndex(), -1);
    bar.Perform(WM_MOUSEMOVE, 0, MakeLParam(10, 10));
    bar.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
    bar.Perform(WM_MOUSEMOVE, MK_LBUTTON, MakeLParam(40, 40));
    bar.Perform(WM_LBUTTONUP, 0, MakeLParam(40, 40));
    EXPECT_FALSE(bar.IsDragging());
    EXPECT_EQ(bar.HotTrackedLink, nullptr);
    EXPECT_EQ(bar.ActiveGroupIndex(), -1);
}

TEST(NavBarControl, PropertiesKeepTheirRanges) {
    Headless();
    TkrNavBar bar(nullptr);
    // -1 means no limit and is the lowest value kept, so -7 becomes -1.
    bar.SetNavigationPaneMaxVisibleGroups(-7);
    EXPECT_EQ(bar.NavigationPaneMaxVisibleGroups(), -1);
    bar.SetSpaceBetweenGroups(-3);
    EXPECT_EQ(bar.SpaceBetweenGroups(), 0);
    bar.SetView(-5);
    EXPECT_EQ(bar.View(), 0);
    for (int i = 0; i < 4; ++i) bar.Groups()->Add();
    bar.SetNavigationPaneMaxVisibleGroups(2);
    // Four groups with a limit of 2 leave two hidden. Showing one more gives 3; one more again
    // would reach all four, which is stored as -1 and not as 4. Going one fewer from -1 counts
    // from the four groups and gives 3.
    EXPECT_EQ(bar.HiddenGroupCount(), 2);
    EXPECT_TRUE(bar.CanShowMoreGroups());
    bar.ShowOneMoreGroup();
    EXPECT_EQ(bar.NavigationPaneMaxVisibleGroups(), 3);
    bar.ShowOneMoreGroup();
    EXPECT_EQ(bar.NavigationPaneMaxVisibleGroups(), -1);
    bar.ShowOneGroupFewer();
    EXPECT_EQ(bar.NavigationPaneMaxVisibleGroups(), 3);
}

TEST(NavBarControl, KeyboardFocusMovesBetweenLinksAndClicks) {
    TBar b;
    // With no link focused yet, the first Down goes to the first link.
    b.Key(VK_DOWN);
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 0));
    b.Key(VK_DOWN);
    b.Key(VK_DOWN);
    b.Key(VK_DOWN);  // stays on the last
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 2));
    b.Key(VK_UP);
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 1));
    b.Key(VK_HOME);
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 0));
    b.Link(0, 1)->Item()->SetEnabled(false);  // skipped
    b.Key(VK_DOWN);
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 2));
    // Return clicks the focused link through the same OnLinkClick as the mouse.
    b.Key(VK_RETURN);
    EXPECT_EQ(b.clicks, (std::vector<std::string>{"Alpha 2"}));
    // A click moves the focus too; a removed link leaves no focus behind.
    b.Down(b.CenterOfLink(0, 0));
    b.Up(b.CenterOfLink(0, 0));
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 0));
    // Removes the very link that has the focus; a bar that kept the pointer would be left with a
    // link no longer in the group.
    b.Group(0)->RemoveLink(0);
    EXPECT_EQ(b.bar.FocusedLink(), nullptr);
}

TEST(NavBarControl, KeyboardFocusScrollsALongGroup) {
    // Twenty links in a bar 200 high do not fit, so the last can be shown only by scrolling.
    TBar b(20, 200);
    b.Key(VK_END);
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 19));
    TkrNavBarViewInfo* v = b.Layout();
    const TRect items = v->GroupViewInfoOf(b.Group(0))->ItemsRect();
    // The last link's bottom edge lies within the group's item area, so it is shown whole and not
    // just in part.
    EXPECT_LE(v->LinkViewInfoOf(b.Link(0, 19))->Rect().Bottom, items.Bottom);
    EXPECT_GT(b.Group(0)->TopVisibleLinkIndex(), 0);
    b.Key(VK_HOME);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 0);
}

// ------------------------------------------------------------------ drag and drop

namespace {

// A point in the top quarter of a link: a drop there goes before it.
TPoint AboveLink(TBar& b, int g, int i) {
    // For a link from 40 to 60 the height is 40 + 20 / 4 = 45, well above the middle.
    const TRect r = b.Layout()->LinkViewInfoOf(b.Link(g, i))->Rect();
    return {(r.Left + r.Right) / 2, r.Top + (r.Bottom - r.Top) / 4};
}

// Presses on a link and moves past the drag threshold.
void StartDrag(TBar& b, int g, int i, intptr_t keys = 0) {
    // The start point is taken before any message is sent. The plain move comes first, as with a
    // real mouse, then the press, then 5 pixels down with the button held. `keys` goes along with
    // each message, so MK_CONTROL lasts through the whole start.
    const TPoint from = b.CenterOfLink(g, i);
    b.Move(from, keys);
    b.Down(from, keys);
    b.Move({from.X, from.Y + 5}, keys | MK_LBUTTON);
}

}  // namespace

TEST(NavBarDragAndDrop, ALinkDraggedWithinItsGroupLandsWhereTheMarkShows) {
    TBar b(4);
    std::vector<bool> ends;
    b.bar.OnEndDrag = [&](TkrCustomNavBar*, bool dropped, int32_t, int32_t) { ends.push_back(dropped); };
    StartDrag(b, 0, 0);
    ASSERT_TRUE(b.bar.IsDragging());
    EXPECT_EQ(b.bar.DraggedLink(), b.Link(0, 0));
    EXPECT_EQ(b.bar.DraggedItem(), nullptr) << "without Ctrl the drag moves";
    const TPoint to = AboveLink(b, 0, 3);
    b.Move(to, MK_LBUTTON);
    EXPECT_TRUE(b.bar.DragAccepted());
    EXPECT_EQ(b.bar.DragDropTargetGroup(), b.Group(0));
    // The position counts the links as they stand before the move, the dragged one included.
    // Dropping before index 3 therefore puts Alpha 0 at index 2 once it has left index 0: 1, 2, 0,
    // 3.
    EXPECT_EQ(b.bar.DragDropTargetPosition(), 3);
    b.Up(to);
    EXPECT_FALSE(b.bar.IsDragging());
    EXPECT_EQ(b.Captions(0), (std::vector<std::string>{"Alpha 1", "Alpha 2", "Alpha 0", "Alpha 3"}));
    EXPECT_EQ(ends, std::vector<bool>{true});
    EXPECT_TRUE(b.clicks.empty()) << "a drag is no click";
}

TEST(NavBarDragAndDrop, ADropBesideTheLinkItselfIsRefusedAndChangesNothing) {
    TBar b(4);
    std::vector<bool> ends;
    b.bar.OnEndDrag = [&](TkrCustomNavBar*, bool dropped, int32_t, int32_t) { ends.push_back(dropped); };
    const std::vector<std::string> before = b.Captions(0);
    // Link 1 dropped at position 1 or at position 2 would end up where it already is, so both are
    // refused. OnEndDrag still fires each time, with `dropped` false.
    for (int at : {1, 2}) {  // just before the link, just after it
        SCOPED_TRACE(at);
        StartDrag(b, 0, 1);
        const TPoint to = AboveLink(b, 0, at);
        b.Move(to, MK_LBUTTON);
        EXPECT_FALSE(b.bar.DragAccepted());
        b.Up(to);
        EXPECT_FALSE(b.bar.IsDragging());
        EXPECT_EQ(b.Captions(0), before);
    }
    EXPECT_EQ(ends, (std::vector<bool>{false, false}));
    // No drag at all when the flags forbid it: the press stays a click.
    b.bar.DragDropFlags = 0;
    StartDrag(b, 0, 1);
    EXPECT_FALSE(b.bar.IsDragging());
    // With no drag started, this release completes the press and gives the normal click.
    b.Up(b.CenterOfLink(0, 1));
    EXPECT_EQ(b.clicks, std::vector<std::string>{"Alpha 1"});
}

TEST(NavBarDragAndDrop, RestingOnACaptionOpensTheGroupAndCtrlCopiesTheLinkThere) {
    TBar b(4);
    StartDrag(b, 0, 0, MK_CONTROL);
    ASSERT_TRUE(b.bar.IsDragging());
    EXPECT_EQ(b.bar.DraggedItem(), b.Link(0, 0)->Item()) << "with Ctrl the drag copies";
    // The mouse rests on Beta's caption: after 300 ms Beta opens.
    b.Move(b.CenterOfCaption(1), MK_LBUTTON | MK_CONTROL);
    // One millisecond short of the opening delay, so the pair of checks pins it to exactly 300 ms.
    Advance(299);
    EXPECT_EQ(b.bar.ActiveGroup(), b.Group(0));
    Advance(1);
    EXPECT_EQ(b.bar.ActiveGroup(), b.Group(1));
    // Passing over a caption without resting opens nothing.
    b.Move(b.CenterOfCaption(2), MK_LBUTTON | MK_CONTROL);
    // 100 ms is less than the delay, and moving on to a link drops the wait: the further 1000 ms
    // open nothing.
    Advance(100);
    b.Move(AboveLink(b, 1, 1), MK_LBUTTON | MK_CONTROL);
    Advance(1000);
    EXPECT_EQ(b.bar.ActiveGroup(), b.Group(1));
    EXPECT_TRUE(b.bar.DragAccepted());
    b.Up(AboveLink(b, 1, 1), MK_CONTROL);
    EXPECT_EQ(b.Captions(0), (std::vector<std::string>{"Alpha 0", "Alpha 1", "Alpha 2", "Alpha 3"}));
    // The copy goes in at index 1, before Beta 1, while Alpha keeps its four links.
    EXPECT_EQ(b.Captions(1), (std::vector<std::string>{"Beta 0", "Alpha 0", "Beta 1"}));
    // Without Ctrl the link leaves its group.
    b.bar.SetActiveGroup(b.Group(0));
    StartDrag(b, 0, 3);
    b.Move(b.CenterOfCaption(2), MK_LBUTTON);
    Advance(300);
    // Stops the test here on failure, because the next line needs Gamma open to find its link in
    // the layout.
    ASSERT_EQ(b.bar.ActiveGroup(), b.Group(2));
    b.Move(AboveLink(b, 2, 0), MK_LBUTTON);
    b.Up(AboveLink(b, 2, 0));
    EXPECT_EQ(b.Captions(0), (std::vector<std::string>{"Alpha 0", "Alpha 1", "Alpha 2"}));
    EXPECT_EQ(b.Captions(2), (std::vector<std::string>{"Alpha 3", "Gamma 0"}));
}

// ------------------------------------------------------------------ scrolling

TEST(NavBarScrolling, AHeldScrollButtonRepeatsEvery300MsAndStopsOnRelease) {
    TBar b(20, 200);
    TkrNavBarViewInfo* v = b.Layout();
    // The rest needs a visible button: without one the rectangle read next would give no place to
    // press.
    ASSERT_TRUE(v->IsBottomScrollButtonVisible());
    const TRect r = v->BottomScrollButtonRect();
    const TPoint button{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    b.Move(button);
    // The press scrolls one link itself and starts the timer; each later step comes from a tick.
    b.Down(button);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 1) << "at once";
    EXPECT_TRUE(b.bar.ScrollButtonDownIsDown);
    Advance(299);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 1);
    Advance(1);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 2) << "at 300 ms";
    Advance(300);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 3) << "at 600 ms";
    b.Up(button);
    EXPECT_FALSE(b.bar.ScrollButtonDownIsDown);
    EXPECT_FALSE(b.bar.ScrollTimer()->Enabled());
    // Three intervals long, so a timer still running would have scrolled three more links.
    Advance(900);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 3);
    // The top button scrolls back; a held button whose mouse leaves it
    // stops at the next tick.
    const TRect top = b.Layout()->TopScrollButtonRect();
    const TPoint up{(top.Left + top.Right) / 2, (top.Top + top.Bottom) / 2};
    b.Move(up);
    b.Down(up);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 2);
    b.Move(b.CenterOfCaption(1), MK_LBUTTON);
    // The tick finds the mouse off the button, so it turns the timer off instead of scrolling.
    Advance(300);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 2);
    EXPECT_FALSE(b.bar.ScrollTimer()->Enabled());
    b.Up(b.CenterOfCaption(1));
}

TEST(NavBarScrolling, TheScrollBarsArithmeticStaysInsideAnIntRange) {
    TBar b;
    TkrNavBarScrollBar& s = *b.bar.ScrollBar();
    s.SetParams(0, INT_MAX, false, 10, INT_MAX);
    // The last position is Max less the page, so INT_MAX is pulled back to INT_MAX - 10.
    EXPECT_EQ(s.Position(), INT_MAX - 10);
    s.SmallChange = INT_MAX;
    int p = 0;
    // The position plus SmallChange would pass INT_MAX, so the sum is held there. `p` receives
    // that held target, while Position is clamped again to the last position the page allows.
    s.Scroll(nullptr, scLineDown, p);
    EXPECT_EQ(s.Position(), INT_MAX - 10);
    EXPECT_EQ(p, INT_MAX);
    s.SetParams(INT_MIN, 0, false, 0, INT_MIN);
    // The same at the lower end: stepping up from INT_MIN stays at INT_MIN.
    s.Scroll(nullptr, scLineUp, p);
    EXPECT_EQ(s.Position(), INT_MIN);
    EXPECT_EQ(p, INT_MIN);
    // Taking this page from Max would overflow, as 10 - INT_MIN is beyond an int; the position of
    // 5 has to survive it.
    s.SetParams(0, 10, false, INT_MIN, 5);  // a page below the range
    EXPECT_EQ(s.Position(), 5);
}

TEST(NavBarScrolling, TheWheelScrollsALongGroupAsFarAsItGoes) {
    TBar b(20, 200);
    const TPoint inside = b.CenterOfLink(0, 0);
    // Returns the message's result: 1 when the bar used the notch, 0 when it had nowhere to
    // scroll. The cast keeps the low 16 bits, so -120 travels as 65416 in the high word and is
    // read back as signed.
    const auto wheel = [&](int delta) {
        return b.bar.Perform(WM_MOUSEWHEEL, MakeWParam(0, static_cast<uint16_t>(delta)), MakeLParam(inside.X, inside.Y));
    };
    EXPECT_EQ(wheel(120), 0) << "already at the top: not used";
    EXPECT_EQ(wheel(-120), 1);
    EXPECT_EQ(wheel(-120), 1);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 2);
    EXPECT_EQ(wheel(120), 1);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 1);
    // A ceiling for the loop below: a wheel that reported 1 at the end of the group would
    // otherwise keep it running for good.
    int notches = 0;
    while (wheel(-120) == 1 && notches < 100) ++notches;
    EXPECT_LT(notches, 100);
    EXPECT_TRUE(::HasState(b.Layout()->BottomScrollButtonState(), nesDisabled));
    const int last = b.Group(0)->TopVisibleLinkIndex();
    // The index was 1 before the loop, so anything higher shows that the loop really scrolled.
    EXPECT_GT(last, 1);
    EXPECT_EQ(wheel(-120), 0);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), last);
    // Outside the bar the wheel is not the bar's.
    EXPECT_EQ(b.bar.Perform(WM_MOUSEWHEEL, MakeWParam(0, 120), MakeLParam(500, 500)), 0);
}

// ------------------------------------------------------------------ hints

TEST(NavBarHints, ALinksHintShowsAfterASecondAndHidesOnAPress) {
    TBar b;
    b.bar.ShowLinksHint = true;
    b.Link(0, 1)->Item()->SetHint("Opens the second picture");
    const TPoint p = b.CenterOfLink(0, 1);
    b.Move(p);
    // Moving onto the link starts the wait; the hint itself appears when this timer fires at 1000
    // ms.
    EXPECT_TRUE(b.bar.HintTimer()->Enabled());
    Advance(999);
    EXPECT_FALSE(b.bar.HintShowing());
    Advance(1);
    EXPECT_TRUE(b.bar.HintShowing());
    EXPECT_TRUE(b.bar.HintWindow()->Visible());
    EXPECT_EQ(b.bar.HintWindow()->Caption(), "Opens the second picture");
    b.Down(p);
    EXPECT_FALSE(b.bar.HintShowing());
    EXPECT_FALSE(b.bar.HintWindow()->Visible());
    b.Up(p);
    // A link without a hint shows none.
    b.Move(b.CenterOfLink(0, 2));
    Advance(1000);
    EXPECT_FALSE(b.bar.HintShowing());
}

TEST(NavBarHints, NoHintWhileAnotherProgramIsActive) {
    TBar b;
    b.bar.ShowLinksHint = true;
    b.Link(0, 1)->Item()->SetHint("Opens the second picture");
    // Restores the active state in its destructor, so a test that ends early does not leave the
    // shared headless platform inactive for the next ones.
    struct TInactive {
        TInactive() { Headless().SetApplicationActive(false); }
        ~TInactive() { Headless().SetApplicationActive(true); }
    };
    // Held by pointer so that the program can become active again in the middle of the test.
    auto inactive = std::make_unique<TInactive>();
    b.Move(b.CenterOfLink(0, 1));
    EXPECT_FALSE(b.bar.HintTimer()->Enabled());
    Advance(1000);
    EXPECT_FALSE(b.bar.HintShowing());
    inactive.reset();
    // The mouse goes to another link first, which makes the return to Alpha 1 a fresh entry that
    // can start the wait.
    b.Move(b.CenterOfLink(0, 0));
    b.Move(b.CenterOfLink(0, 1));
    Advance(1000);
    EXPECT_TRUE(b.bar.HintShowing());
}

TEST(NavBarControl, TheBackBufferGrowsInStepsAndNeverShrinks) {
    TBar b;
    b.bar.Handle();
    b.Layout();
    // The first sizes are kept, because the height checks below compare the buffer with them after
    // the bar has changed.
    const int32_t w = b.bar.ClientWidth(), h = b.bar.ClientHeight();
    EXPECT_EQ(b.bar.BackBuffer().Width(), w) << "the first paint takes the client size";
    EXPECT_EQ(b.bar.BackBuffer().Height(), h);
    b.bar.SetBounds(0, 0, 170, 300);
    EXPECT_EQ(b.bar.BackBuffer().Width(), b.bar.ClientWidth() + 10);
    // Only the width outgrew the buffer, but both sides are taken anew with 10 pixels to spare, so
    // the height grows too.
    EXPECT_EQ(b.bar.BackBuffer().Height(), h + 10);
    const int32_t grown = b.bar.BackBuffer().Width();
    // 172 is wider than the last size but fits in the spare 10 pixels; 120 and 60 are smaller.
    // None of them may touch the buffer.
    for (int32_t width : {172, 120, 60}) {
        b.bar.SetBounds(0, 0, width, 250);
        b.Layout();
        EXPECT_EQ(b.bar.BackBuffer().Width(), grown) << width;
        EXPECT_EQ(b.bar.BackBuffer().Height(), h + 10) << width;
    }
    // Past the spare pixels the buffer grows again, to the new client width plus 10.
    b.bar.SetBounds(0, 0, 400, 250);
    EXPECT_EQ(b.bar.BackBuffer().Width(), b.bar.ClientWidth() + 10);
}
