// View 13, the navigation pane: the main window's arrangement, the splitter
// and the visible-group limit, the overflow panel and its menu, collapsing
// caption buttons into the panel when the bar is too low, hit tests and
// the drawing of each part.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "navbar/kr_gdiplus.h"
#include "navbar/lf_geometry.h"
#include "navbar/lf_office11.h"
#include "navbar/nb_resources.h"
#include "navbar/tests/nb_navpane_fixture.h"
#include "navbar/nb_views.h"
#include "navbar/nb_views_factory.h"

using navpane_fixture::TMainWindowPane;

namespace {

uint32_t Pixel(const TBitmap& b, int32_t x, int32_t y) { return b.PixelColor(b.ScanLine(y), x); }
uint32_t Rgb(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return static_cast<uint32_t>(RedOf(rgb)) << 16 | static_cast<uint32_t>(GreenOf(rgb)) << 8 | BlueOf(rgb);
}
TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

// A pane with captions shown and a number of groups of three links.
struct TGroupsPane : TMainWindowPane {
    TGroupsPane(int groups, int32_t height, int32_t limit = -1) : TMainWindowPane(163, height) {
        bar.SetShowGroupCaptions(true);
        bar.Groups()->GetGroup(0)->SetCaption("Group 0");
        for (int g = 1; g < groups; ++g) {
            TkrNavBarGroup* group = bar.Groups()->Add();
            group->SetCaption("Group " + std::to_string(g));
            group->SetSmallImageIndex(g);
            for (int i = 0; i < 3; ++i) group->CreateLink(bar.Items()->GetItem(i));
        }
        bar.SetNavigationPaneMaxVisibleGroups(limit);
    }
};

std::string ArtifactFolder() {
    const std::string folder = std::string(TW_FIXTURE_DIR) + "/navpane";
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

TEST(NavPane, IsRegisteredAsViewThirteen) {
    view_bar::TViews views;
    TkrNavBarViewsFactory* factory = GetNavBarViewsFactory();
    ASSERT_NE(factory, nullptr);
    const int index = factory->IndexOfID(13);
    ASSERT_GE(index, 0);
    EXPECT_EQ(factory->Names(index), "Office11NavigationPaneView");
    EXPECT_EQ(factory->GetPainterClass(13)->ClassName, "TkrNavBarOffice11NavPanePainter");
    TMainWindowPane pane;
    EXPECT_EQ(pane.bar.View(), 13);
    EXPECT_NE(dynamic_cast<TkrNavBarOffice11NavPaneViewInfo*>(pane.bar.ViewInfo()), nullptr);
}

TEST(NavPane, TheMainWindowsPaneHasHeaderLinksSplitterAndOverflowButtonTopToBottom) {
    TMainWindowPane pane;
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    const int32_t width = 163, height = 523;
    // The header: 8 + the height of 11-point bold Arial, inside the frame.
    TFont arial;
    arial.SetName("Arial");
    arial.SetSize(11);
    TFontStyles bold;
    bold.Include(TFontStyle::Bold);
    arial.SetStyle(bold);
    EXPECT_EQ(info.HeaderRect(), (TRect{1, 0, width - 1, 8 + FontTextHeight(arial)}));
    // Captions hidden: one view info (the links), its caption moved to the
    // overflow panel.
    ASSERT_EQ(info.GroupViewInfoCount(), 1);
    TkrNavBarGroupViewInfo* links = info.GroupViewInfos(0);
    EXPECT_FALSE(links->IsCaptionVisible());
    EXPECT_EQ(links->LinkViewInfoCount(), 7);
    EXPECT_EQ(links->Rect().Top, info.HeaderRect().Bottom);
    // The links fill the space down to the splitter, the panel ends at the
    // bottom: 16-pixel images plus 8.
    EXPECT_EQ(info.SplitterRect(), (TRect{1, links->Rect().Bottom, width - 1, links->Rect().Bottom + 7}));
    EXPECT_EQ(info.OverflowPanelRect(), (TRect{1, height - 24, width - 1, height}));
    EXPECT_EQ(info.OverflowPanelSignRect(), (TRect{width - 1 - 20, height - 23, width - 1, height - 1}));
    ASSERT_EQ(info.OverflowItemCount(), 1);
    ASSERT_EQ(info.OverflowVisibleItemCount(), 1);
    const TkrNavBarOverflowItem& item = info.OverflowItems(0);
    EXPECT_EQ(item.Group, pane.bar.Groups()->GetGroup(0));
    EXPECT_EQ(item.Rect, (TRect{width - 21 - 20, height - 23, width - 21, height - 1}));
    EXPECT_EQ(item.ImageRect, (TRect{width - 21 - 18, height - 20, width - 21 - 2, height - 4}));
    // Links hit over their whole width, one under the other.
    for (int i = 0; i < 7; ++i) {
        const TRect r = links->LinkViewInfos(i)->Rect();
        EXPECT_EQ(info.LinkAt({r.Left + 2, (r.Top + r.Bottom) / 2}), pane.bar.Groups()->GetGroup(0)->GetLink(i));
        EXPECT_EQ(info.LinkAt({r.Right - 2, (r.Top + r.Bottom) / 2}), pane.bar.Groups()->GetGroup(0)->GetLink(i));
        if (i > 0) {
            EXPECT_EQ(r.Top, links->LinkViewInfos(i - 1)->Rect().Bottom);
        }
    }
    EXPECT_TRUE(info.IsPtHeader({50, 5}));
    EXPECT_TRUE(info.IsPtSplitter(Centre(info.SplitterRect())));
    EXPECT_TRUE(info.IsPtOverflowPanel({5, height - 5}));
    EXPECT_TRUE(info.IsPtOverflowPanelSign(Centre(info.OverflowPanelSignRect())));
    EXPECT_EQ(info.OverflowPanelItemAt(Centre(item.Rect)), 0);
    EXPECT_EQ(info.OverflowPanelGroupAt(Centre(item.Rect)), pane.bar.Groups()->GetGroup(0));
    EXPECT_EQ(info.OverflowPanelItemAt({5, height - 5}), -1);
}

TEST(NavPane, EachPartIsDrawnInItsColours) {
    TMainWindowPane pane;
    const TBitmap& b = pane.Draw();
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    const TNavPaneColors& c = NavPaneColors();
    // The frame.
    EXPECT_EQ(Pixel(b, 0, 100), Rgb(c.BorderColor));
    EXPECT_EQ(Pixel(b, 162, 100), Rgb(c.BorderColor));
    EXPECT_EQ(Pixel(b, 80, 522), Rgb(c.BorderColor));
    // The header band starts in its first colour; its caption is drawn.
    EXPECT_EQ(Pixel(b, 3, 1), Rgb(c.HeaderColor1));
    int text = 0;
    const TRect header = info.HeaderRect();
    for (int32_t y = header.Top + 1; y < header.Bottom; ++y)
        for (int32_t x = header.Left; x < header.Right; ++x)
            if (Pixel(b, x, y) == Rgb(c.HeaderFontColor)) ++text;
    EXPECT_GT(text, 20);
    // The splitter: a white top row, then its gradient.
    EXPECT_EQ(Pixel(b, 10, info.SplitterRect().Top), 0xFFFFFFu);
    const uint32_t splitterTop = Pixel(b, 10, info.SplitterRect().Top + 1);
    const uint32_t splitterBottom = Pixel(b, 10, info.SplitterRect().Bottom - 1);
    const auto green = [](uint32_t rgb) { return static_cast<int>(rgb >> 8 & 255); };
    EXPECT_LT(std::abs(green(splitterTop) - green(Rgb(c.SplitterColor1))),
              std::abs(green(splitterTop) - green(Rgb(c.SplitterColor2))));
    EXPECT_LT(std::abs(green(splitterBottom) - green(Rgb(c.SplitterColor2))),
              std::abs(green(splitterBottom) - green(Rgb(c.SplitterColor1))));
    // The links' background is the window colour; the first icon is drawn.
    const TkrNavBarLinkViewInfo* first = info.GroupViewInfos(0)->LinkViewInfos(0);
    EXPECT_EQ(Pixel(b, 150, first->Rect().Top + 2), Rgb(SysColor(COLOR_WINDOW)));
    EXPECT_EQ(Pixel(b, first->ImageRect().Left + 8, first->ImageRect().Top + 8), 0xE06020u);
    // The overflow button of the active group is drawn selected, with the
    // group's image.
    const TkrNavBarOverflowItem& item = info.OverflowItems(0);
    EXPECT_EQ(Pixel(b, item.Rect.Left, item.Rect.Top), Rgb(c.SelectedColor1));
    EXPECT_EQ(Pixel(b, item.ImageRect.Left + 8, item.ImageRect.Top + 8), 0xE06020u);
    // The panel left of the button is the caption gradient.
    EXPECT_EQ(Pixel(b, 5, info.OverflowPanelRect().Top + 1), Rgb(c.GroupCaptionColor1));

    TkrPNGImage png;
    png.LoadFromBitmap(b);
    png.SaveToFile(ArtifactFolder() + "/navpane-main-window.png");
}

TEST(NavPane, ALimitMovesTheTrailingGroupsToTheOverflowPanel) {
    TGroupsPane pane(4, 523, 1);
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    // The links of the active group, then one caption button.
    ASSERT_EQ(info.GroupViewInfoCount(), 2);
    EXPECT_TRUE(info.GroupViewInfos(1)->IsCaptionVisible());
    EXPECT_EQ(info.GroupViewInfos(1)->Group(), pane.bar.Groups()->GetGroup(0));
    ASSERT_EQ(info.OverflowItemCount(), 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(info.OverflowItems(k).Group, pane.bar.Groups()->GetGroup(k + 1));
    // The buttons are right-aligned against the sign, in collection order.
    EXPECT_EQ(info.OverflowVisibleItemCount(), 3);
    EXPECT_EQ(info.OverflowItems(2).Rect.Right, info.OverflowPanelSignRect().Left);
    EXPECT_EQ(info.OverflowItems(1).Rect.Right, info.OverflowItems(2).Rect.Left);
    // The caption button sits between the splitter and the panel.
    EXPECT_EQ(info.GroupViewInfos(1)->Rect().Top, info.SplitterRect().Bottom);
    EXPECT_EQ(info.GroupViewInfos(1)->Rect().Bottom, info.OverflowPanelRect().Top);
    // Clicking an overflow button's group makes it active: it gets the
    // links, and its button stays in the panel.
    pane.bar.SetActiveGroup(info.OverflowPanelGroupAt(Centre(info.OverflowItems(1).Rect)));
    TkrNavBarOffice11NavPaneViewInfo& after = pane.Info();
    EXPECT_EQ(after.GroupViewInfos(0)->Group(), pane.bar.Groups()->GetGroup(2));
    EXPECT_EQ(after.GroupViewInfos(0)->LinkViewInfoCount(), 3);
}

TEST(NavPane, TheMenuShowsMoreAndFewerButtons) {
    TGroupsPane pane(4, 523, 1);
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    info.BuildOverflowMenu();
    TMenuItem* root = info.PopupMenu()->Items();
    ASSERT_EQ(root->Count(), 4);  // more, fewer, add or remove, separator: every overflow group has a button
    EXPECT_EQ(root->Items(0)->Caption(), "Show &More Buttons");
    EXPECT_EQ(root->Items(1)->Caption(), "Show &Fewer Buttons");
    EXPECT_EQ(root->Items(2)->Caption(), "&Add or Remove Buttons");
    EXPECT_TRUE(root->Items(3)->IsLine());
    EXPECT_TRUE(root->Items(0)->Enabled());
    EXPECT_TRUE(root->Items(1)->Enabled());
    EXPECT_EQ(info.MenuItemImageIndex(root->Items(0)), info.MenuImageBase());
    EXPECT_EQ(info.MenuImageBase(), 7);
    EXPECT_EQ(info.MenuImages()->Count(), 3);
    ASSERT_EQ(root->Items(2)->Count(), 4);
    EXPECT_EQ(info.MenuItemImageIndex(root->Items(2)->Items(3)), 3);

    // Three clicks on "more": 2, 3, then -1 because 4 = 3 + 1.
    const int32_t expected[] = {2, 3, -1};
    for (int32_t limit : expected) {
        pane.Info().BuildOverflowMenu();
        pane.Info().PopupMenu()->Items()->Items(0)->Click();
        EXPECT_EQ(pane.bar.NavigationPaneMaxVisibleGroups(), limit);
    }
    pane.Info().BuildOverflowMenu();
    EXPECT_FALSE(pane.Info().PopupMenu()->Items()->Items(0)->Enabled());
    // "Fewer" without a limit leaves three buttons.
    pane.Info().PopupMenu()->Items()->Items(1)->Click();
    EXPECT_EQ(pane.bar.NavigationPaneMaxVisibleGroups(), 3);
    EXPECT_EQ(pane.Info().OverflowItemCount(), 1);

    // "Add or Remove": unchecking a group hides it.
    pane.Info().BuildOverflowMenu();
    TMenuItem* second = pane.Info().PopupMenu()->Items()->Items(2)->Items(1);
    EXPECT_TRUE(second->Checked());
    second->Click();
    EXPECT_FALSE(pane.bar.Groups()->GetGroup(1)->Visible());
}

// The customization menu draws its items: each as high as an image with its
// margins, painted in the pane's look in the state the menu gives; the
// separator is the menu's own.
TEST(NavPane, TheMenusItemsMeasureAndDrawThemselves) {
    TGroupsPane pane(4, 523, 1);
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    info.BuildOverflowMenu();
    ASSERT_TRUE(info.PopupMenu()->OwnerDraw());
    TMenuItem* more = info.PopupMenu()->Items()->Items(0);
    TMenuItem* line = info.PopupMenu()->Items()->Items(3);
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(160, 22);
    TCanvas canvas(b);
    int width = 0, height = 0;
    MeasureOwnerDrawnMenuItem(*more, canvas, canvas.Font, width, height);
    EXPECT_EQ(height, 22);
    EXPECT_GT(width, 0);
    MeasureOwnerDrawnMenuItem(*line, canvas, canvas.Font, width, height);
    EXPECT_LT(height, 22);
    const TNavPaneColors& c = NavPaneColors();
    PaintOwnerDrawnMenuItem(*more, canvas, canvas.Font, {0, 0, 160, 22}, odSelected);
    EXPECT_EQ(Pixel(b, 150, 1), Rgb(c.HotTrackedColor1));
    PaintOwnerDrawnMenuItem(*more, canvas, canvas.Font, {0, 0, 160, 22}, 0);
    EXPECT_EQ(Pixel(b, 150, 11), Rgb(SysColor(COLOR_MENU)));
    EXPECT_EQ(Pixel(b, 0, 11), Rgb(c.GroupCaptionColor1));
}

TEST(NavPane, GroupsWithoutRoomOnThePanelAreListedInTheMenu) {
    // A narrow pane: the panel holds two 20-pixel buttons beside the sign.
    TGroupsPane pane(6, 523, 0);
    pane.bar.SetBounds(0, 0, 64, 523);
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    ASSERT_EQ(info.OverflowItemCount(), 6);
    EXPECT_EQ(info.OverflowVisibleItemCount(), 2);
    EXPECT_EQ(info.OverflowItems(1).Rect.Right, info.OverflowPanelSignRect().Left);
    pane.bar.SetActiveGroup(pane.bar.Groups()->GetGroup(4));
    info.BuildOverflowMenu();
    TMenuItem* root = pane.Info().PopupMenu()->Items();
    ASSERT_EQ(root->Count(), 4 + 4);
    EXPECT_EQ(root->Items(4)->Caption(), "Group 2");
    EXPECT_FALSE(root->Items(4)->Checked());
    EXPECT_TRUE(root->Items(6)->Checked());
    root->Items(7)->Click();
    EXPECT_EQ(pane.bar.ActiveGroup(), pane.bar.Groups()->GetGroup(5));
}

TEST(NavPane, ATooLowBarCollapsesCaptionButtonsLastFirstUntilTheLinksFit) {
    struct TCase {
        int32_t height;
        int captions;  // caption buttons that remain
    };
    // Header about 25, splitter 7, panel 24, buttons 24 each; the links keep
    // at least 50 pixels.
    for (const TCase c : {TCase{523, 4}, TCase{240, 4}, TCase{200, 3}, TCase{170, 2}, TCase{100, 0}}) {
        TGroupsPane pane(4, c.height);
        TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
        EXPECT_EQ(info.GroupViewInfoCount() - 1, c.captions) << c.height;
        EXPECT_EQ(info.OverflowItemCount(), 4 - c.captions) << c.height;
        for (int k = 0; k < info.OverflowItemCount(); ++k)
            EXPECT_EQ(info.OverflowItems(k).Group, pane.bar.Groups()->GetGroup(c.captions + k)) << c.height;
        if (c.captions > 0) {
            EXPECT_GE(RectHeight(info.GroupViewInfos(0)->Rect()), 50) << c.height;
        }
        EXPECT_EQ(info.OverflowPanelRect().Bottom, c.height) << c.height;
    }
}

TEST(NavPane, TheSplitterGrowsAndShrinksByTheButtonsHeight) {
    TMainWindowPane single;
    TkrNavBarOffice11NavPaneViewInfo& one = single.Info();
    const int32_t mid = one.SplitterRect().Top + 7 / 2;
    EXPECT_FALSE(one.CanGrowByPoint({50, mid - 20}));
    EXPECT_TRUE(one.CanGrowByPoint({50, mid - 21}));
    EXPECT_FALSE(one.CanShrinkByPoint({50, mid + 200}));

    TGroupsPane pane(3, 523);
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    const int32_t m = info.SplitterRect().Top + 3;
    const int32_t button = RectHeight(info.GroupViewInfos(1)->Rect());
    EXPECT_GT(button, 16);
    EXPECT_FALSE(info.CanShrinkByPoint({50, m + button}));
    EXPECT_TRUE(info.CanShrinkByPoint({50, m + button + 1}));
    EXPECT_FALSE(info.CanGrowByPoint({50, m - button}));
    EXPECT_TRUE(info.CanGrowByPoint({50, m - button - 1}));
    // Dragging down by a button hides one; the bar's rule stops at none.
    pane.bar.ShowOneGroupFewer();
    EXPECT_EQ(pane.bar.NavigationPaneMaxVisibleGroups(), 2);
    EXPECT_EQ(pane.Info().GroupViewInfoCount(), 3);
}

TEST(NavPane, OverflowButtonsAreSizedByTheirImages) {
    struct TCase {
        bool small;
        int32_t width, height;
    };
    for (const TCase c : {TCase{false, 36, 40}, TCase{true, 20, 24}}) {
        view_bar::TViews views;
        TkrCustomNavBar bar(nullptr);
        bar.SetBounds(0, 0, 200, 400);
        bar.SetView(13);
        bar.SetNavigationPaneOverflowPanelUseSmallImages(c.small);
        bar.SetNavigationPaneMaxVisibleGroups(0);
        bar.Groups()->Add()->SetCaption("One");
        bar.Groups()->Add()->SetCaption("Two");
        bar.Painter()->Prepare();
        auto* info = static_cast<TkrNavBarOffice11NavPaneViewInfo*>(bar.ViewInfo());
        EXPECT_EQ(RectHeight(info->OverflowPanelRect()), c.height);
        ASSERT_EQ(info->OverflowVisibleItemCount(), 2);
        EXPECT_EQ(RectWidth(info->OverflowItems(0).Rect), c.width);
        // No image list: the default bitmaps are drawn on the buttons.
        bar.Painter()->Update(2);
        bar.Painter()->Prepare();
        const TBitmap* fallback = NavPaneBitmap(c.small ? npbDefaultSmall : npbDefaultLarge);
        ASSERT_NE(fallback, nullptr);
        const TBitmap& b = bar.BackBuffer();
        const TRect image = info->OverflowItems(0).ImageRect;
        const uint32_t panel = Pixel(b, info->OverflowPanelRect().Left + 2, image.Top + 1);
        int drawn = 0;
        for (int32_t y = image.Top; y < image.Top + fallback->Height(); ++y)
            for (int32_t x = image.Left; x < image.Left + fallback->Width(); ++x)
                if (Pixel(b, x, y) != panel) ++drawn;
        EXPECT_GT(drawn, 20);
    }
}

TEST(NavPane, HintsOverTheOverflowPanel) {
    TGroupsPane pane(3, 523, 1);
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    pane.bar.MousePoint = Centre(info.OverflowPanelSignRect());
    EXPECT_EQ(info.GetHintText(), "Configure buttons");
    pane.bar.MousePoint = Centre(info.OverflowItems(1).Rect);
    EXPECT_EQ(info.GetHintText(), "Group 2");
    const TRect r = info.GetHintRect();
    EXPECT_EQ(r.Left, pane.bar.ClientOrigin().X + pane.bar.MousePoint.X + 20);
    EXPECT_GT(RectWidth(r), 6);
    // Elsewhere the group hint of the bar.
    pane.bar.MousePoint = {80, 5};
    EXPECT_EQ(info.GetHintText(), "");
}

TEST(NavPane, DropOnTheActiveGroupsButtonGoesBeforeItsFirstLink) {
    TGroupsPane pane(3, 523);
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    TkrNavBarGroupViewInfo* button = info.GroupViewInfos(1);
    ASSERT_EQ(button->Group(), pane.bar.ActiveGroup());
    TkrNavBarGroupViewInfo* group = nullptr;
    TkrNavBarLinkViewInfo *after = nullptr, *before = nullptr;
    EXPECT_EQ(info.FindDropPosition(Centre(button->CaptionRect()), group, after, before), 0);
    EXPECT_EQ(group, info.GroupViewInfos(0));
    EXPECT_EQ(after, info.GroupViewInfos(0)->LinkViewInfos(0));
    EXPECT_EQ(before, nullptr);
    // While a group is dragged the active group's links are no target.
    const TPoint inLinks = Centre(info.GroupViewInfos(0)->LinkViewInfos(1)->Rect());
    EXPECT_EQ(info.GroupViewInfoAtClient(inLinks), info.GroupViewInfos(0));
    pane.bar.DragState.Dragging = true;
    pane.bar.DragState.DraggedGroup = pane.bar.Groups()->GetGroup(2);
    EXPECT_EQ(info.GroupViewInfoAtClient(inLinks), nullptr);
    pane.bar.DragState = {};
}

TEST(NavPane, MenuItemsAreDrawnByState) {
    TMainWindowPane pane;
    auto* painter = static_cast<TkrNavBarOffice11NavPanePainter*>(pane.bar.Painter());
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(160, 4 * 22);
    TCanvas canvas(b);
    const TNavPaneColors& c = NavPaneColors();
    painter->DrawPopupMenuItem(canvas, {0, 0, 160, 22}, &pane.images, 0, "Plain", 0);
    painter->DrawPopupMenuItem(canvas, {0, 22, 160, 44}, &pane.images, 1, "Selected", NesBit(nesSelected));
    painter->DrawPopupMenuItem(canvas, {0, 44, 160, 66}, &pane.images, 2, "Disabled", NesBit(nesDisabled));
    painter->DrawPopupMenuItem(canvas, {0, 66, 160, 88}, nullptr, -1, "-", 0);
    EXPECT_EQ(Pixel(b, 150, 11), Rgb(SysColor(COLOR_MENU)));
    EXPECT_EQ(Pixel(b, 0, 11), Rgb(c.GroupCaptionColor1));   // image column, left end
    EXPECT_EQ(Pixel(b, 150, 23), Rgb(c.HotTrackedColor1));  // selected: the hot gradient
    EXPECT_EQ(Pixel(b, 150, 22), Rgb(c.BorderColor));       // and its frame
    EXPECT_EQ(Pixel(b, 11, 11), 0xE06020u);                  // the image at the margin
    int separator = 0;
    for (int32_t x = 0; x < 160; ++x)
        if (Pixel(b, x, 66 + 11) != Rgb(SysColor(COLOR_MENU)) && x > 22) ++separator;
    EXPECT_GT(separator, 100);
    TkrPNGImage png;
    png.LoadFromBitmap(b);
    png.SaveToFile(ArtifactFolder() + "/navpane-menu-items.png");
}
