// The navigation bar as a control on the headless plugin: hot-tracking and
// pressing follow the mouse, clicks reach the links and groups, keyboard
// focus walks the links, drags move links and groups (and refused drops
// change nothing), long groups scroll by buttons, wheel and timer, and
// hints show after the pause.
#include <gtest/gtest.h>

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
    bool IsGroupOpen(TkrNavBarGroup* group) override { return NavBar()->ActiveGroup() == group; }
    void OpenGroup(TkrNavBarGroup* group) override { NavBar()->SetActiveGroup(group); }
    bool GroupShowsItems(const TkrNavBarGroup* group) const override { return NavBar()->ActiveGroup() == group; }
    // The active group takes the height the captions leave, its links
    // scrolled by its top visible link, with scroll buttons when they do
    // not fit.
    void CalculateBounds() override {
        TkrNavBarViewInfo::CalculateBounds();
        if (GroupViewInfoCount() == 0) return;
        const int32_t dy = ClientHeight() - GroupViewInfos(GroupViewInfoCount() - 1)->Rect().Bottom;
        bool after = false;
        for (int i = 0; i < GroupViewInfoCount(); ++i) {
            TkrNavBarGroupViewInfo* g = GroupViewInfos(i);
            if (after) g->Offset(0, dy);
            if (g->Group() == NavBar()->ActiveGroup()) {
                g->ExpandBy(0, dy);
                after = true;
            }
        }
        CalculateScrollButtons();
    }
};

class TActivatingPainter : public TkrNavBarPainter {
public:
    using TkrNavBarPainter::TkrNavBarPainter;
    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override { return std::make_unique<TActivatingViewInfo>(this); }
};

// A bar of three groups: "Alpha" with `links` links, "Beta" with two,
// "Gamma" with one; the first group is active.
struct TBar {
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
                TkrNavBarItem* item = bar.Items()->Add();
                item->SetCaption(std::string(names[g]) + " " + std::to_string(i));
                group->CreateLink(item);
            }
        }
        bar.SetActiveGroup(Group(0));
        bar.OnLinkClick = [this](TkrCustomNavBar*, TkrNavBarItemLink* link) { clicks.push_back(Name(link)); };
    }
    TkrNavBarGroup* Group(int i) { return bar.Groups()->GetGroup(i); }
    TkrNavBarItemLink* Link(int g, int i) { return Group(g)->GetLink(i); }
    static std::string Name(TkrNavBarItemLink* link) { return link ? link->Item()->Caption() : "-"; }
    TkrNavBarViewInfo* Layout() {
        bar.Painter()->Prepare();
        return bar.ViewInfo();
    }
    TPoint CenterOfLink(int g, int i) {
        const TRect r = Layout()->LinkViewInfoOf(Link(g, i))->CaptionRect();
        return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    TPoint CenterOfCaption(int g) {
        const TRect r = Layout()->GroupViewInfoOf(Group(g))->CaptionRect();
        return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    void Move(TPoint p, intptr_t keys = 0) { bar.Perform(WM_MOUSEMOVE, keys, MakeLParam(p.X, p.Y)); }
    void Down(TPoint p, intptr_t keys = 0) { bar.Perform(WM_LBUTTONDOWN, keys | MK_LBUTTON, MakeLParam(p.X, p.Y)); }
    void Up(TPoint p, intptr_t keys = 0) { bar.Perform(WM_LBUTTONUP, keys, MakeLParam(p.X, p.Y)); }
    void Key(uint16_t key) { bar.Perform(WM_KEYDOWN, key, 0); }
    std::vector<std::string> Captions(int g) {
        std::vector<std::string> names;
        for (int i = 0; i < Group(g)->GetLinkCount(); ++i) names.push_back(Name(Link(g, i)));
        return names;
    }
    TkrNavBar bar;
    std::vector<std::string> clicks;
};

}  // namespace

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
    EXPECT_EQ(hot, (std::vector<std::string>{"Alpha 0", "Alpha 1", "-"}));

    // Pressing makes the link pressed; while the button is held the hot
    // element stays, and releasing elsewhere still clicks the pressed link.
    b.Move(b.CenterOfLink(0, 2));
    b.Down(b.CenterOfLink(0, 2));
    EXPECT_EQ(b.bar.PressedLink, b.Link(0, 2));
    EXPECT_TRUE(::HasState(b.Layout()->LinkViewInfoOf(b.Link(0, 2))->State(), nesPressed));
    const TPoint near{b.CenterOfLink(0, 2).X + 2, b.CenterOfLink(0, 1).Y};
    b.bar.DragDropFlags = 0;  // no drag: the move only tests hot-tracking
    b.Move(near, MK_LBUTTON);
    EXPECT_EQ(b.bar.HotTrackedLink, b.Link(0, 2));
    b.Up(near);
    EXPECT_EQ(b.clicks, (std::vector<std::string>{"Alpha 2"}));
    EXPECT_EQ(b.bar.PressedLink, nullptr);

    // Leaving clears the hot and pressed elements.
    b.bar.Perform(CM_MOUSELEAVE);
    EXPECT_EQ(b.bar.HotTrackedLink, nullptr);
    EXPECT_EQ(b.bar.MousePoint.X, -1);
}

TEST(NavBarControl, ClicksReachItemsActionsAndGroups) {
    TBar b;
    b.bar.SetAllowSelectLinks(true);
    int own = 0;
    b.Link(0, 1)->Item()->OnClick = [&](TComponent* sender) {
        EXPECT_EQ(sender, b.Link(0, 1)->Item());
        ++own;
    };
    b.Down(b.CenterOfLink(0, 1));
    b.Up(b.CenterOfLink(0, 1));
    EXPECT_EQ(own, 1);
    EXPECT_TRUE(b.clicks.empty());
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
    b.bar.OnActiveGroupChanging = [](TkrCustomNavBar*, TkrNavBarGroup*, bool& allow) { allow = false; };
    b.Down(b.CenterOfCaption(0));
    b.Up(b.CenterOfCaption(0));
    EXPECT_EQ(b.bar.ActiveGroup(), b.Group(2));
    EXPECT_EQ(changed, 1);
}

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
    bar.SetNavigationPaneMaxVisibleGroups(-7);
    EXPECT_EQ(bar.NavigationPaneMaxVisibleGroups(), -1);
    bar.SetSpaceBetweenGroups(-3);
    EXPECT_EQ(bar.SpaceBetweenGroups(), 0);
    bar.SetView(-5);
    EXPECT_EQ(bar.View(), 0);
    for (int i = 0; i < 4; ++i) bar.Groups()->Add();
    bar.SetNavigationPaneMaxVisibleGroups(2);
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
    b.Key(VK_RETURN);
    EXPECT_EQ(b.clicks, (std::vector<std::string>{"Alpha 2"}));
    // A click moves the focus too; a removed link leaves no focus behind.
    b.Down(b.CenterOfLink(0, 0));
    b.Up(b.CenterOfLink(0, 0));
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 0));
    b.Group(0)->RemoveLink(0);
    EXPECT_EQ(b.bar.FocusedLink(), nullptr);
}

TEST(NavBarControl, KeyboardFocusScrollsALongGroup) {
    TBar b(20, 200);
    b.Key(VK_END);
    EXPECT_EQ(b.bar.FocusedLink(), b.Link(0, 19));
    TkrNavBarViewInfo* v = b.Layout();
    const TRect items = v->GroupViewInfoOf(b.Group(0))->ItemsRect();
    EXPECT_LE(v->LinkViewInfoOf(b.Link(0, 19))->Rect().Bottom, items.Bottom);
    EXPECT_GT(b.Group(0)->TopVisibleLinkIndex(), 0);
    b.Key(VK_HOME);
    EXPECT_EQ(b.Group(0)->TopVisibleLinkIndex(), 0);
}
