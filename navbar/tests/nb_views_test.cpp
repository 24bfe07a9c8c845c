// The registered views: every view draws the same bar, hit-tests a link
// and a group caption and clicks a link; the stacked views give the open
// group the free height, the Office 3 and tool-box views hit and select
// whole links, the tool box puts its scroll buttons beside the captions
// and shows cut links in full as hints; the explorer-bar views show every
// group with a scroll bar when the stack is taller than the bar, and take
// their colours from the view where the styles leave them open. A contact
// sheet of every view is saved for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "navbar/kr_gdiplus.h"
#include "navbar/lf_geometry.h"
#include "navbar/lf_office11.h"
#include "navbar/lf_theme.h"
#include "navbar/nb_explorer_views.h"
#include "navbar/nb_resources.h"
#include "navbar/nb_toolbox_views.h"
#include "navbar/tests/nb_view_bar.h"
#include "platform/colour.h"
#include "platform/ui/theme.h"

using view_bar::TViewBar;
using view_bar::TViews;

namespace {

// Right and Bottom lie just outside the rectangle, so the midpoint is inside whenever the
// rectangle is not empty: 0 to 16 gives 8.
TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

uint32_t Pixel(const TBitmap& b, int32_t x, int32_t y) { return b.PixelColor(b.ScanLine(y), x); }

// The point of a link that every view's hit test takes: its image, or its
// caption when it has no image.
TPoint LinkPoint(TkrNavBarLinkViewInfo* link) {
    return link->IsImageVisible() ? Centre(link->ImageRect()) : Centre(link->CaptionRect());
}

// A click with the left button, as the toolkit delivers it to the bar.
void ClickAt(TViewBar& b, const TPoint& p) {
    // The move comes first, as with a real mouse, so that the bar tracks the element under the
    // pointer before the press. The release passes 0 because the left button is no longer down by
    // then.
    b.bar.MouseMove(0, p.X, p.Y);
    b.bar.MouseDown(mbLeft, MK_LBUTTON, p.X, p.Y);
    b.bar.MouseUp(mbLeft, 0, p.X, p.Y);
}

constexpr int32_t kExplorerViews[] = {8, 9, 10, 11, 12};

}  // namespace

TEST(NavBarViews, EveryViewIsRegisteredUnderItsNumberAndName) {
    TViews views;
    const std::pair<int32_t, const char*> expected[] = {
        {0, "BaseView"},     {1, "FlatView"},        {2, "Office1View"},         {3, "Office2View"},
        {4, "Office3View"},  {5, "VSToolBoxView"},   {6, "XP1View"},             {7, "XP2View"},
        {8, "ExplorerBarView"}, {9, "UltraFlatExplorerBarView"}, {10, "AdvExplorerBarView"},
        {11, "XPExplorerBarView"}, {12, "Office11TaskPaneView"}};
    for (const auto& [id, name] : expected) EXPECT_EQ(view_bar::ViewName(id), name) << id;
    // Registering twice only counts; the views go with the last user.
    InitializeNavBarViews();
    FinalizeNavBarViews();
    EXPECT_EQ(GetNavBarViewsFactory()->IndexOfID(8) >= 0, true);
}

TEST(NavBarViews, EveryViewDrawsHitTestsAndClicksALink) {
    // The registration is declared before any bar, so it is destroyed after it, and the bar's
    // painter goes while its view is still registered. The tests below keep this order.
    TViews views;
    // Goes through the registry and not through a fixed list, so a newly registered view is tested
    // as well.
    for (int32_t id : view_bar::RegisteredViews()) {
        SCOPED_TRACE("view " + std::to_string(id) + " " + view_bar::ViewName(id));
        TViewBar b;
        b.SetView(id);
        b.Paint();
        // Pixels inside the bar: more than a plain fill.
        std::set<uint32_t> colours;
        const TBitmap& buffer = b.Buffer();
        // Every third pixel in both directions is enough to tell a drawn bar from an empty one; a
        // plain fill would give a single colour.
        for (int32_t y = 0; y < buffer.Height(); y += 3)
            for (int32_t x = 0; x < buffer.Width(); x += 3) colours.insert(Pixel(buffer, x, y));
        EXPECT_GE(colours.size(), 4u);
        // A group caption.
        TkrNavBarViewInfo* v = b.ViewInfo();
        TkrNavBarGroupViewInfo* caption = nullptr;
        for (int i = 0; i < v->GroupViewInfoCount() && !caption; ++i)
            if (v->GroupViewInfos(i)->IsCaptionVisible()) caption = v->GroupViewInfos(i);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(v->GroupAtCaption(Centre(caption->CaptionRect())), caption->Group());
        // A link of the open group, and its click.
        TkrNavBarGroupViewInfo* group = v->GroupViewInfoOf(b.bar.ActiveGroup());
        ASSERT_NE(group, nullptr);
        ASSERT_GE(group->LinkViewInfoCount(), 2);
        TkrNavBarLinkViewInfo* link = group->LinkViewInfos(1);
        const TPoint p = LinkPoint(link);
        EXPECT_EQ(v->LinkAt(p), link->Link());
        // The item and the caption's group are taken before the click, because the paint that
        // follows may lay out anew and the view infos are then looked up again by group.
        const TkrNavBarItem* item = link->Item();
        TkrNavBarGroup* captionGroup = caption->Group();
        ClickAt(b, p);
        ASSERT_EQ(b.clicked.size(), 1u);
        EXPECT_EQ(b.clicked[0], item);
        b.Paint();
        v = b.ViewInfo();
        caption = v->GroupViewInfoOf(captionGroup);
        ASSERT_NE(caption, nullptr);
        // Outside every element nothing is hit.
        EXPECT_EQ(v->LinkAt({b.bar.ClientWidth() - 1, caption->CaptionRect().Top}), nullptr);
    }
}

TEST(NavBarViews, StackedViewsGiveTheOpenGroupTheFreeHeight) {
    TViews views;
    for (int32_t id : {0, 1, 2, 3, 4, 5, 6, 7}) {
        SCOPED_TRACE(id);
        TViewBar b;
        b.SetView(id);
        // With the middle group open there is one caption above it and one below, so the last
        // caption reaches the bottom only if the open group fills the space between.
        b.bar.SetActiveGroup(b.Group(1));
        b.Paint();
        TkrNavBarViewInfo* v = b.ViewInfo();
        ASSERT_EQ(v->GroupViewInfoCount(), 3);
        EXPECT_EQ(v->GroupViewInfos(2)->Rect().Bottom, b.bar.ClientHeight()) << "the last caption ends at the bottom";
        EXPECT_TRUE(v->IsGroupOpen(b.Group(1)));
        EXPECT_FALSE(v->IsGroupOpen(b.Group(0)));
        // A caption click opens its group; closing does nothing.
        ClickAt(b, Centre(v->GroupViewInfos(2)->CaptionRect()));
        EXPECT_EQ(b.bar.ActiveGroup(), b.Group(2));
        b.Paint();
        v->CloseGroup(b.Group(2));
        EXPECT_EQ(b.bar.ActiveGroup(), b.Group(2));
    }
}

TEST(NavBarViews, ABarWithoutFreeHeightStillGivesTheOpenGroupItsMinimum) {
    TViews views;
    TViewBar b(nullptr, 160, 60);
    b.SetView(0);
    b.Paint();
    TkrNavBarViewInfo* v = b.ViewInfo();
    TkrNavBarGroupViewInfo* active = v->ActiveGroupViewInfo();
    ASSERT_NE(active, nullptr);
    // Room for both scroll buttons (2 x 16 + 3 x 6), or the top link when taller.
    const int32_t link = 8 + RectHeight(active->LinkViewInfos(0)->Rect());
    EXPECT_EQ(RectHeight(active->ItemsRect()), std::max(50, link));
    EXPECT_GT(v->GroupViewInfos(2)->Rect().Bottom, b.bar.ClientHeight()) << "the captions below leave the bar";
    EXPECT_TRUE(v->IsBottomScrollButtonVisible());
}

TEST(NavBarViews, MakeLinkVisibleOpensItsGroupAndScrollsToIt) {
    TViews views;
    TViewBar b(nullptr, 160, 200);
    b.SetView(2);
    b.Paint();
    // The link is in a closed group, so the call has to open the group as well as make the link
    // the top one; index 3 is the group's last link.
    b.ViewInfo()->MakeLinkVisible(b.Link(1, 3));
    EXPECT_EQ(b.bar.ActiveGroup(), b.Group(1));
    EXPECT_EQ(b.Group(1)->TopVisibleLinkIndex(), 3);
    b.Paint();
    TkrNavBarGroupViewInfo* g = b.ViewInfo()->ActiveGroupViewInfo();
    // The top visible link starts 8 pixels below the edge of the items area, so a link scrolled to
    // the top is found exactly there.
    EXPECT_EQ(g->LinkViewInfoOf(b.Link(1, 3))->Rect().Top, g->ItemsRect().Top + 8);
}

TEST(NavBarViews, Office3HitsAndSelectsTheWholeLink) {
    TViews views;
    for (int32_t id : {2, 4}) {
        TViewBar b;
        b.SetView(id);
        b.Paint();
        TkrNavBarLinkViewInfo* link = b.ViewInfo()->ActiveGroupViewInfo()->LinkViewInfos(0);
        // Left of the centred image, on the link but on neither image nor caption.
        const TPoint side{link->Rect().Left + 2, link->ImageRect().Top + 2};
        if (id == 4) {
            EXPECT_EQ(b.ViewInfo()->LinkAt(side), link->Link());
            EXPECT_EQ(link->SelectionRect(), RectInflate(link->Rect(), -1, -1));
            EXPECT_EQ(b.ViewInfo()->LargeLinkPadding(), 16);
        } else {
            EXPECT_EQ(b.ViewInfo()->LinkAt(side), nullptr);
            EXPECT_EQ(link->SelectionRect(), RectInflate(link->ImageRect(), 2, 2));
        }
    }
}

TEST(NavBarViews, ToolBoxUsesSmallImagesAndPutsItsScrollButtonsBesideTheCaptions) {
    TViews views;
    TViewBar b;
    b.SetView(5);
    b.Paint();
    TkrNavBarViewInfo* v = b.ViewInfo();
    TkrNavBarGroupViewInfo* active = v->ActiveGroupViewInfo();
    ASSERT_EQ(v->IndexOfGroupViewInfo(active), 0);
    EXPECT_TRUE(active->LinkViewInfos(0)->UsesSmallImages()) << "the group asks for large ones";
    // The first group was made with large images, so a width of 16 shows that the view overrides
    // the group's choice.
    EXPECT_EQ(RectWidth(active->LinkViewInfos(0)->ImageRect()), 16);
    const TRect caption = active->CaptionRect();
    const int32_t h = RectHeight(caption);
    // The button is a square as high as the caption, 2 pixels to its right. With a client width of
    // 160 and a height of 20 the caption ends at 138 and the button covers 140 to 160.
    EXPECT_EQ(caption.Right, b.bar.ClientWidth() - h - 2);
    EXPECT_EQ(v->TopScrollButtonRect(), (TRect{caption.Right + 2, caption.Top, caption.Right + h + 2, caption.Bottom}));
    const TRect next = v->GroupViewInfos(1)->CaptionRect();
    // The bottom button stands beside the caption after the open group, which is group 1 while
    // group 0 is open.
    EXPECT_EQ(v->BottomScrollButtonRect(), (TRect{next.Right + 2, next.Top, next.Right + h + 2, next.Bottom}));
    EXPECT_TRUE(v->IsTopScrollButtonVisible()) << "laid out although it is disabled";
    EXPECT_TRUE(HasState(v->TopScrollButtonState(), nesDisabled));
    // With the last group open, the bottom button sits below its links.
    b.bar.SetActiveGroup(b.Group(2));
    b.Paint();
    active = v->ActiveGroupViewInfo();
    // No caption follows the last group, so the button takes the place beside the group's own
    // caption, moved down by the height of the items area.
    const TRect last = active->CaptionRect();
    EXPECT_EQ(v->BottomScrollButtonRect(),
              RectOffset((TRect{last.Right + 2, last.Top, last.Right + RectHeight(last) + 2, last.Bottom}), 0,
                         RectHeight(active->ItemsRect())));
}

TEST(NavBarViews, ToolBoxHintsShowTheLinkCaptionAsWideAsItNeeds) {
    TViews views;
    TViewBar b;
    b.SetView(5);
    b.Paint();
    auto* v = static_cast<TkrNavBarVSToolBoxViewInfo*>(b.ViewInfo());
    TkrNavBarLinkViewInfo* shortLink = v->ActiveGroupViewInfo()->LinkViewInfos(0);
    TkrNavBarLinkViewInfo* longLink = v->ActiveGroupViewInfo()->LinkViewInfos(2);
    EXPECT_EQ(v->LinkHintText(shortLink->Link()), "Photos") << "no hint: the caption";
    shortLink->Item()->SetHint("Your photographs|Long help");
    // The text up to the | is the short hint; what follows is the long help and must not appear.
    EXPECT_EQ(v->LinkHintText(shortLink->Link()), "Your photographs");
    // An empty hint brings the caption back as the hint text, so the rectangles below are measured
    // from captions.
    shortLink->Item()->SetHint("");
    // Hint rectangles are in screen coordinates, while caption rectangles are relative to the bar,
    // hence the offset by the client origin.
    const TPoint origin = b.bar.ClientOrigin();
    const TRect shortHint = v->LinkHintRect(shortLink->Link());
    EXPECT_EQ(shortHint, RectOffset(shortLink->CaptionRect(), origin.X, origin.Y)) << "not cut: as wide as the caption";
    const TRect longHint = v->LinkHintRect(longLink->Link());
    EXPECT_GT(RectWidth(longHint), RectWidth(longLink->CaptionRect()));
    EXPECT_EQ(longHint.Left, longLink->CaptionRect().Left + origin.X);
    // The hint window shows the link again, starting at its selection.
    b.bar.HotTrackedLink = longLink->Link();
    TBitmap hint;
    hint.SetSize(RectWidth(longHint) + 8, RectHeight(longLink->SelectionRect()));
    TCanvas canvas(hint);
    // The fill serves as a marker: a pixel in the middle row that differs from it was painted.
    // More such pixels than the cut caption is wide show that the hint is drawn beyond the cut.
    canvas.Brush.Color = 0xFF00FF;
    canvas.FillRect(TRect{0, 0, hint.Width(), hint.Height()});
    b.bar.Painter()->DrawHintWindow(canvas, TRect{0, 0, hint.Width(), hint.Height()});
    int painted = 0;
    for (int32_t x = 0; x < hint.Width(); ++x) painted += Pixel(hint, x, hint.Height() / 2) != 0xFF00FFu;
    EXPECT_GT(painted, RectWidth(longLink->CaptionRect()));
}

TEST(NavBarViews, XP2FallsBackToTheOfficeDrawingWithoutVisualStyles) {
    // With a theme active the two views may draw differently, and the comparison would mean
    // nothing.
    if (VisualStylesActive()) GTEST_SKIP() << "the desktop has a theme";
    TViews views;
    TViewBar office, xp;
    office.SetView(2);
    xp.SetView(7);
    office.Paint();
    xp.Paint();
    ASSERT_EQ(office.Buffer().Width(), xp.Buffer().Width());
    int differ = 0;
    for (int32_t y = 0; y < office.Buffer().Height(); ++y)
        for (int32_t x = 0; x < office.Buffer().Width(); ++x)
            differ += Pixel(office.Buffer(), x, y) != Pixel(xp.Buffer(), x, y);
    EXPECT_EQ(differ, 0);
}

TEST(NavBarViews, XP1CaptionsTakeTheCaptionColoursTheStylesLeaveOpen) {
    TViews views;
    TViewBar b;
    b.SetView(6);
    b.Paint();
    TkrNavBarGroupViewInfo* g = b.ViewInfo()->GroupViewInfos(1);
    EXPECT_EQ(g->CaptionBackColor(), SysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(g->CaptionBackColor2(), ScaleColor(SysColor(COLOR_ACTIVECAPTION), 60));
    // The hot state is read when the colour is asked for, so setting the group is enough and no
    // paint is needed.
    b.bar.HotTrackedGroup = b.Group(1);
    EXPECT_EQ(g->CaptionBackColor2(), SysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(g->BackgroundBackColor(), FadeColor(SysColor(COLOR_INACTIVECAPTION), 40));
    EXPECT_EQ(g->BackgroundGradientMode(), gmHorizontal);
    // A user style with both colours wins.
    TkrNavBarStyleItem* style = b.bar.Styles()->Add();
    style->Style()->SetBackColor(0x123456);
    style->Style()->SetBackColor2(0x654321);
    b.Group(1)->SetStyleHeader(style);
    b.bar.HotTrackedGroup = nullptr;
    EXPECT_EQ(g->CaptionBackColor(), 0x123456u);
    EXPECT_EQ(g->CaptionBackColor2(), 0x654321u);
}

// ------------------------------------------------------------------ explorer bars

namespace {

// Sets the bar's height so that the stack of groups ends exactly at the
// bottom (plus extra pixels) and lays it out.
int32_t StackHeight(TViewBar& b) {
    // At 2000 pixels the stack fits and no scroll bar narrows the groups. The height of the stack
    // is the last group's bottom plus the spacing below it. The bar stays 2000 high, so callers
    // set the height they need afterwards.
    b.bar.SetBounds(0, 0, b.bar.Width(), 2000);
    b.Paint();
    TkrNavBarViewInfo* v = b.ViewInfo();
    return v->GroupViewInfos(v->GroupViewInfoCount() - 1)->Rect().Bottom + v->GroupSpacing();
}

}  // namespace

TEST(NavBarViews, ExplorerBarShowsItsScrollBarOnlyWhenTheStackIsTaller) {
    TViews views;
    for (int32_t id : kExplorerViews) {
        SCOPED_TRACE(id);
        TViewBar b;
        b.SetView(id);
        const int32_t total = StackHeight(b);
        const int32_t width = b.bar.Width();
        // The stack fits exactly, so no scroll bar is shown; one pixel less is enough to bring it
        // in.
        b.bar.SetBounds(0, 0, width, total);
        b.Paint();
        EXPECT_FALSE(b.bar.ScrollBar()->Visible());
        EXPECT_EQ(b.ViewInfo()->GroupViewInfos(0)->Rect().Right, width - 10);
        b.bar.SetBounds(0, 0, width, total - 1);
        b.Paint();
        ASSERT_TRUE(b.bar.ScrollBar()->Visible());
        // Laid out again with the narrower client width.
        EXPECT_EQ(b.bar.ClientWidth(), width - b.bar.ScrollBar()->Width());
        // The scroll bar takes its width from the client area, so the layout has to run a second
        // time, or the groups' right edges would still be 10 pixels from the old edge and could
        // lie under it.
        EXPECT_EQ(b.ViewInfo()->GroupViewInfos(0)->Rect().Right, b.bar.ClientWidth() - 10);
        EXPECT_EQ(b.bar.ScrollBar()->SmallChange, b.ViewInfo()->GroupSignSize());
    }
}

TEST(NavBarViews, ExplorerBarScrollRangeIsThePixelsOfTheStack) {
    TViews views;
    TViewBar b;
    b.SetView(8);
    // Measured before the handler is set, because the handler adds the difference to 600 and would
    // otherwise be part of the measurement.
    const int32_t total = StackHeight(b);
    // The last group's client area grows so that the stack is 600 pixels.
    b.bar.OnCalcGroupClientHeight = [&](TkrCustomNavBar*, TkrNavBarGroupViewInfo* g, int32_t& height) {
        if (g->Group() == b.Group(2)) height += 600 - total;
    };
    b.bar.SetBounds(0, 0, 160, 300);
    b.Paint();
    TkrNavBarScrollBar* s = b.bar.ScrollBar();
    ASSERT_TRUE(s->Visible());
    // The page is half the client height, 300 / 2 = 150, and the maximum is 600 - 150 = 450. The
    // last position is then 450 - 150 = 300, which is exactly the part of the stack that does not
    // fit, so 1000 is cut to 300.
    EXPECT_EQ(s->Page(), 150);
    EXPECT_EQ(s->Max(), 450);
    s->SetPosition(1000);
    EXPECT_EQ(s->Position(), 300);
    const int32_t top = b.ViewInfo()->GroupViewInfos(0)->Rect().Top;
    b.Paint();  // the position survives the layout and moves the groups
    b.bar.Painter()->Update(1);
    b.bar.Painter()->Prepare();
    // The first group starts 4 pixels from the top at position 0, and the position is subtracted
    // from that.
    EXPECT_EQ(b.ViewInfo()->GroupViewInfos(0)->Rect().Top, 4 - 300);
    (void)top;
    EXPECT_THROW(s->SetParams(0, 10, true, 20, 0), EInvalidOperation);
    EXPECT_EQ(s->Max(), 450) << "a refused range changes nothing";
    // The wheel's and the arrows' steps.
    int pos = 0;
    // From 300 a line goes back by the size of a group sign, the top goes to 0, and a page goes
    // forward by 150.
    s->Scroll(nullptr, scLineUp, pos);
    EXPECT_EQ(s->Position(), 300 - b.ViewInfo()->GroupSignSize());
    s->Scroll(nullptr, scTop, pos);
    EXPECT_EQ(s->Position(), 0);
    s->Scroll(nullptr, scPageDown, pos);
    EXPECT_EQ(s->Position(), 150);
}

TEST(NavBarViews, ExplorerBarCaptionsExpandAndCollapseOnlyExpandableGroups) {
    TViews views;
    TViewBar b;
    b.SetView(8);
    b.Paint();
    TkrNavBarViewInfo* v = b.ViewInfo();
    EXPECT_EQ(v->GroupViewInfoCount(), 3) << "every visible group";
    // Groups start expanded, so this click collapses one. Its links then have no view infos until
    // it is expanded and laid out again.
    ClickAt(b, Centre(v->GroupViewInfos(1)->CaptionRect()));
    EXPECT_FALSE(b.Group(1)->Expanded());
    b.Paint();
    TkrNavBarGroupViewInfo* g = v->GroupViewInfoOf(b.Group(1));
    EXPECT_EQ(g->Rect().Bottom, g->CaptionRect().Bottom) << "a collapsed group is its caption";
    EXPECT_EQ(g->LinkViewInfoCount(), 0);
    v->ToggleGroup(b.Group(1));
    EXPECT_TRUE(b.Group(1)->Expanded());
    // Not expandable: the caption does nothing, but showing it expands it.
    b.Group(2)->SetExpanded(false);
    // Turning Expandable off stops ToggleGroup but not MakeGroupVisible, which has to expand the
    // group to have something to show.
    b.Group(2)->Expandable = false;
    v->ToggleGroup(b.Group(2));
    EXPECT_FALSE(b.Group(2)->Expanded());
    b.Paint();
    v->MakeGroupVisible(b.Group(2));
    EXPECT_TRUE(b.Group(2)->Expanded());
    b.Paint();
    ASSERT_TRUE(b.bar.ScrollBar()->Visible());
    const TRect r = v->GroupViewInfoOf(b.Group(2))->Rect();
    // The largest position is Max less Page, not Max. A group near the end of the stack cannot
    // reach the top, so the other branch accepts the end of the range.
    const TkrNavBarScrollBar* s = b.bar.ScrollBar();
    // Two pixels below the top, or as near as the range allows.
    if (s->Position() < s->Max() - s->Page()) {
        EXPECT_EQ(r.Top, 2);
    } else {
        EXPECT_EQ(s->Position(), s->Max() - s->Page());
    }
}

TEST(NavBarViews, ExplorerBarDrawsTheActiveGroupAsSpecialOnlyWhenAsked) {
    TViews views;
    TViewBar b;
    b.SetView(8);
    b.Paint();
    TkrNavBarGroupViewInfo* g = b.ViewInfo()->GroupViewInfoOf(b.Group(0));
    EXPECT_FALSE(HasState(g->State(), nesActive));
    EXPECT_EQ(g->CaptionBackColor(), SysColor(COLOR_BTNFACE));
    // Group 0 is active from the start, yet this view shows no sign of it until the special group
    // is asked for.
    b.bar.SetShowSpecialGroup(true);
    b.Paint();
    g = b.ViewInfo()->GroupViewInfoOf(b.Group(0));
    EXPECT_TRUE(HasState(g->State(), nesSpecial));
    EXPECT_EQ(g->CaptionBackColor(), SysColor(COLOR_ACTIVECAPTION));
    EXPECT_EQ(g->CaptionFontColor(), SysColor(COLOR_CAPTIONTEXT));
    EXPECT_TRUE(g->CaptionFont()->Style().Has(TFontStyle::Bold));
}

TEST(NavBarViews, AdvancedExplorerBarColoursGiveWayOnlyToAWholeUserPair) {
    TViews views;
    TViewBar b;
    b.SetView(10);
    b.Paint();
    const TkrAdvExplorerBarColors& c = AdvExplorerBarColors();
    TkrNavBarGroupViewInfo* g = b.ViewInfo()->GroupViewInfoOf(b.Group(1));
    EXPECT_EQ(g->BackgroundBackColor(), c.AdvExplorerBarGroupBackgroundColor);
    EXPECT_EQ(g->CaptionBackColor(), c.AdvExplorerBarCaptionColor1);
    EXPECT_EQ(b.ViewInfo()->GroupSignSize(), 22);
    TkrNavBarStyleItem* style = b.bar.Styles()->Add();
    // With the second colour unset the view keeps its own colours and its own gradient direction,
    // so the user's colour is not paired with one of the view's.
    style->Style()->SetBackColor(0x00FFFF);
    b.Group(1)->SetStyleBackground(style);
    EXPECT_EQ(g->BackgroundBackColor(), c.AdvExplorerBarGroupBackgroundColor) << "one colour is not enough";
    EXPECT_EQ(g->BackgroundGradientMode(), gmHorizontal);
    style->Style()->SetBackColor2(0xF0F0F0);
    style->Style()->SetGradientMode(gmVertical);
    EXPECT_EQ(g->BackgroundBackColor(), 0x00FFFFu);
    EXPECT_EQ(g->BackgroundGradientMode(), gmVertical);
    // The border: white, or faded highlight on a white background.
    EXPECT_EQ(g->BorderColor(), 0xFFFFFFu);
    style->Style()->SetBackColor(0xFFFFFF);
    EXPECT_EQ(g->BorderColor(), FadeColor(SysColor(COLOR_HIGHLIGHT), 40));
    // Links by state.
    TkrNavBarLinkViewInfo* link = g->LinkViewInfos(0);
    EXPECT_EQ(link->FontColor(), c.AdvExplorerBarLinkColor);
    b.bar.HotTrackedLink = link->Link();
    EXPECT_EQ(link->FontColor(), c.AdvExplorerBarLinkHotColor);
    // Hot tracking is cleared first, so that the disabled colour is derived from the normal link
    // colour: faded, not hot.
    b.bar.HotTrackedLink = nullptr;
    link->Item()->SetEnabled(false);
    EXPECT_EQ(link->FontColor(), FadeColor(c.AdvExplorerBarLinkColor, 40));
}

TEST(NavBarViews, TaskPaneCaptionsAreTenPointBoldOnTheTaskPaneGradient) {
    TViews views;
    TViewBar b;
    b.SetView(12);
    b.Paint();
    const TkrTaskPaneColors& c = TaskPaneColors();
    TkrNavBarGroupViewInfo* g = b.ViewInfo()->GroupViewInfoOf(b.Group(1));
    EXPECT_EQ(g->CaptionFont()->Size(), 10);
    EXPECT_TRUE(g->CaptionFont()->Style().Has(TFontStyle::Bold));
    EXPECT_EQ(g->CaptionFontColor(), c.TaskPaneCaptionFontColor);
    EXPECT_EQ(g->CaptionBackColor(), c.TaskPaneCaptionColor1);
    EXPECT_EQ(g->CaptionBackColor2(), c.TaskPaneCaptionColor2);
    EXPECT_EQ(g->CaptionGradientMode(), gmHorizontal);
    EXPECT_EQ(g->BorderColor(), c.TaskPaneGroupBorderColor);
    EXPECT_EQ(g->LinkViewInfos(0)->FontColor(), c.TaskPaneLinkColor);
    EXPECT_EQ(b.ViewInfo()->BackgroundBackColor(), c.TaskPaneBackgroundColor1);
    EXPECT_EQ(b.ViewInfo()->BackgroundGradientMode(), gmVertical);
}

TEST(NavBarViews, SwitchingViewsKeepsTheSharedResourcesCounted) {
    // The counts are compared as differences, since other users in the process may already hold
    // these sets.
    const int adv = AdvExplorerBarResourceUsers(), pane = TaskPaneResourceUsers();
    {
        // The inner scope destroys the bar and then the registration; the last check needs the bar
        // gone, because its painter holds a use of the set.
        TViews views;
        TViewBar b;
        b.SetView(10);
        b.Paint();
        EXPECT_EQ(AdvExplorerBarResourceUsers(), adv + 1);
        // Changing the view lets go of the old view's set and takes the new one's; a missed
        // release would leave adv + 1 here.
        b.SetView(12);
        b.Paint();
        EXPECT_EQ(AdvExplorerBarResourceUsers(), adv);
        EXPECT_EQ(TaskPaneResourceUsers(), pane + 1);
    }
    EXPECT_EQ(TaskPaneResourceUsers(), pane);
}

namespace {

// A look that draws nothing itself: the theme binding is there (so the bar
// hears of theme changes) and the painters keep their classic drawing.
class TDrawsNothingTheme : public TUITheme {
public:
    bool HasClass(const std::string&) const override { return false; }
    bool DrawPart(const std::string&, int, int, TBitmap&, const TRect&) override { return false; }
};

// The desktop's colours and look for one test.
struct TDesktopScope {
    TDesktopScope() {
        SetUITheme(std::make_unique<TDrawsNothingTheme>());
        NotifyThemeChanged();
    }
    ~TDesktopScope() {
        // The system colours come back first, because the shared colour sets are computed from
        // them; refreshed earlier, they would carry this test's colours into the next one.
        ResetSystemColors();
        SetUITheme(nullptr);
        NotifyThemeChanged();
        RefreshAdvExplorerBarResources();
        RefreshTaskPaneResources();
    }
};

}  // namespace

TEST(NavBarViews, ThemeAndSystemColourChangesReachTheTaskPaneAndAdvancedViews) {
    TViews views;
    TDesktopScope desktop;
    const int32_t w = 170, h = 320, gap = 8;
    TBitmap sheet;
    // Two views with two pictures each make four columns: 4 * (170 + 8) + 8 = 720 pixels wide.
    sheet.SetSize(4 * (w + gap) + gap, h + 2 * gap);
    TCanvas canvas(sheet);
    canvas.Brush.Color = 0xC8C8C8;
    canvas.FillRect(TRect{0, 0, sheet.Width(), sheet.Height()});
    int column = 0;
    // The client area of the back buffer, as the window shows it.
    const auto show = [&](TViewBar& b) {
        const int32_t x = gap + column++ * (w + gap);
        const TRect client{0, 0, b.bar.ClientWidth(), b.bar.ClientHeight()};
        canvas.CopyRect(RectOffset(client, x, gap), b.Buffer(), client);
    };
    for (int32_t view : {10, 12}) {
        SCOPED_TRACE("view " + std::to_string(view));
        // The first round leaves its last colours in the system, so both sets are put back to the
        // defaults before the second view is painted.
        ResetSystemColors();
        RefreshAdvExplorerBarResources();
        RefreshTaskPaneResources();
        // The bar hears WM_SYSCOLORCHANGE through its parent, so it needs one here. Declared
        // before the bar, the parent outlives it.
        TCustomControl parent(nullptr);
        TViewBar b(&parent, w, h);
        b.SetView(view);
        b.Paint();
        show(b);
        const TPoint background{w / 2, h - 4};
        const uint32_t before = Pixel(b.Buffer(), background.X, background.Y);
        // What the theme-change message brings: the whole layout anew.
        SetSystemColor(COLOR_BTNFACE, 0x00FF00);
        // The two views take their backgrounds from different system colours, the task pane from
        // the button face and the advanced bar from the inactive caption, so both are changed for
        // either view.
        SetSystemColor(COLOR_INACTIVECAPTION, 0x00FF00);
        const int32_t changes = b.bar.ChangeCount();
        NotifyThemeChanged();
        EXPECT_GT(b.bar.ChangeCount(), changes);
        EXPECT_EQ(b.bar.LastChange(), doRecreate);
        if (view == 12) EXPECT_EQ(TaskPaneColors().TaskPaneBackgroundColor1, TaskPaneColorsFor(0).TaskPaneBackgroundColor1);
        else EXPECT_EQ(AdvExplorerBarColors().AdvExplorerBarBackgroundColor1, 0x00FF00u);
        b.Paint();
        show(b);
        const uint32_t green = Pixel(b.Buffer(), background.X, background.Y);
        EXPECT_NE(green, before);
        // What the window's colour-change message brings: a redraw.
        SetSystemColor(COLOR_BTNFACE, 0xFF0000);
        SetSystemColor(COLOR_INACTIVECAPTION, 0xFF0000);
        // The window message asks for a redraw only, and yet the next paint must show the new
        // colour, so the shared colours have to be refreshed on this way too.
        parent.Perform(WM_SYSCOLORCHANGE);
        EXPECT_EQ(b.bar.LastChange(), doRedraw);
        b.Paint();
        EXPECT_NE(Pixel(b.Buffer(), background.X, background.Y), green);
    }
    const std::string path = std::string(TW_FIXTURE_DIR) + "/../../artifacts/navbar/navbar-colour-change.png";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TkrPNGImage png;
    png.LoadFromBitmap(sheet);
    png.SaveToFile(path);
}

// ------------------------------------------------------------------ contact sheet

TEST(NavBarViews, SheetOfEveryView) {
    TViews views;
    const std::vector<int32_t> ids = view_bar::RegisteredViews();
    const int32_t w = 170, h = 320, gap = 8, label = 18, perRow = 7;
    // Rounds up to whole rows: 13 views give (13 + 6) / 7 = 2.
    const int32_t rows = (static_cast<int32_t>(ids.size()) + perRow - 1) / perRow;
    TBitmap sheet;
    sheet.SetSize(perRow * (w + gap) + gap, rows * (h + label + gap) + gap);
    TCanvas canvas(sheet);
    canvas.Brush.Color = 0xC8C8C8;
    canvas.FillRect(TRect{0, 0, sheet.Width(), sheet.Height()});
    canvas.Font.Name = "DejaVu Sans";
    canvas.Font.Height = -10;
    for (size_t i = 0; i < ids.size(); ++i) {
        TViewBar b(nullptr, w, h);
        b.SetView(ids[i]);
        b.bar.SetShowSpecialGroup(true);
        b.Paint();
        // Set after a first paint and drawn by the second, so that the sheet shows hot states too.
        b.bar.HotTrackedLink = b.Link(0, 1);
        b.bar.HotTrackedGroup = b.Group(1);
        b.Paint();
        // Index 8 lands in column 1, row 1: x = 8 + 178 = 186 and, with 18 pixels of label in each
        // row, y = 8 + 346 = 354.
        const int32_t x = gap + static_cast<int32_t>(i % perRow) * (w + gap);
        const int32_t y = gap + static_cast<int32_t>(i / perRow) * (h + label + gap);
        canvas.Brush.Style = BS_NULL;
        canvas.TextOut(x, y, std::to_string(ids[i]) + " " + view_bar::ViewName(ids[i]));
        canvas.Draw(x, y + label, b.Buffer());
        if (b.bar.ScrollBar()->Visible()) {
            // The scroll bar is a control of its own and not part of the back buffer, so it is
            // painted to its own bitmap and placed at the right of the client area.
            TlfScrollBar* control = b.bar.ScrollBar()->Control();
            control->PaintToBitmap();
            canvas.Draw(x + b.bar.ClientWidth(), y + label, control->Bitmap());
        }
    }
    const std::string path = std::string(TW_FIXTURE_DIR) + "/../../artifacts/navbar/navbar-views-sheet.png";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    TkrPNGImage png;
    png.LoadFromBitmap(sheet);
    png.SaveToFile(path);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(NavBarViews, ARepaintRedrawsTheScrollButtonsInTheirNewState) {
    TViews views;
    // Painted twice, pressed before the second paint ...
    TViewBar repainted(nullptr, 160, 200);
    repainted.SetView(2);
    repainted.Paint();
    // Without a visible button its rectangle could be empty, and the comparison at the end would
    // pass without looking at a pixel.
    ASSERT_TRUE(repainted.ViewInfo()->IsBottomScrollButtonVisible());
    repainted.bar.ScrollButtonDownIsDown = true;
    repainted.Paint();
    // ... and painted once pressed: the same picture.
    TViewBar fresh(nullptr, 160, 200);
    fresh.SetView(2);
    fresh.bar.ScrollButtonDownIsDown = true;
    fresh.Paint();
    // Both bars have the same size, view and links, so one rectangle serves for both pictures.
    const TRect r = repainted.ViewInfo()->BottomScrollButtonRect();
    int differ = 0;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
        for (int32_t x = r.Left; x < r.Right; ++x) differ += Pixel(repainted.Buffer(), x, y) != Pixel(fresh.Buffer(), x, y);
    EXPECT_EQ(differ, 0);
}
