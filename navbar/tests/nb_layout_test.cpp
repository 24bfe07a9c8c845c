// The navigation bar's layout in its base view: a table of bars (groups
// active and not, expanded and collapsed, short and long captions, wide
// link texts, small and large images, icon view, hidden captions) laid out
// and compared with the rectangles the layout rules give, text measured
// with the project's own fonts; hit tests of every element at its centre
// and just outside; scroll buttons, drop positions and hints. The laid-out
// bars are drawn as outlines on a sheet for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "navbar/kr_gdiplus.h"
#include "navbar/lf_geometry.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"

namespace {

// Integer halves, so {0, 0, 150, 20} gives (75, 10). The point lies inside any rectangle at least
// one pixel wide and tall in positive coordinates. For an empty rectangle it falls on the left top
// corner, which is not inside, so callers pass only rectangles that have an extent.
TPoint Centre(const TRect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

// The extent of a text laid out in a rectangle, measured on a canvas of
// our own with the given font.
TRect Measure(const TFont& font, const std::string& text, TRect r, uint32_t flags) {
    TBitmap bitmap;
    // A canvas needs a bitmap behind it, but DT_CALCRECT paints nothing, so one pixel is enough
    // for any text.
    bitmap.SetSize(1, 1);
    TCanvas canvas(bitmap);
    canvas.Font = font.CanvasFont();
    // With DT_CALCRECT the call writes the extent back into r, which is why r is taken by value
    // and returned. The width passed in is where DT_WORDBREAK wraps; a single line may come back
    // wider than it went in, and the callers clamp that.
    canvas.DrawText(text, r, flags | DT_CALCRECT);
    return r;
}

// One bar to build and the inputs of the expected rectangles. Active is an index into the groups
// and has to stay below Groups. An empty LinkText gives links with no caption at all, and
// ImageSize applies to small and large images alike.
struct TLayoutCase {
    const char* Name;
    int32_t Width;
    int Groups;
    int Active;
    bool ActiveExpanded;
    std::string Caption;
    std::string LinkText;
    int Links;
    bool SmallLinks;
    int32_t ImageSize;  // 0: no image lists
    bool IconView;
    bool ShowCaptions;
    int32_t Spacing;
};

// The tests below pick rows by position (0, 1, 7, 8 and 10) and rely on their counts and widths,
// so a new row belongs at the end and a change to one of these rows has to be checked against its
// tests.
const TLayoutCase kCases[] = {
    {"short captions, small images", 150, 3, 0, true, "Files", "Open", 3, true, 0, false, true, 0},
    {"long captions, second group active", 150, 3, 1, true, "A caption far too long for the bar", "Save as", 4, true, 0, false, true, 0},
    {"active group collapsed", 160, 2, 1, false, "Tools", "Crop", 2, true, 0, false, true, 0},
    {"wide link texts, small images", 120, 2, 0, true, "Wide", "A link text much wider than the bar itself", 2, true, 0, false, true, 0},
    {"large images, no lists", 150, 2, 0, true, "Big", "Export", 2, false, 0, false, true, 0},
    {"large images, wide wrapped text", 130, 1, 0, true, "Big", "A long caption that wraps over lines", 2, false, 48, false, true, 0},
    {"small images from a 24 pixel list", 150, 2, 1, true, "List", "Print", 3, true, 24, false, true, 4},
    {"icon view wraps rows", 120, 2, 0, true, "Icons", "", 5, false, 32, true, true, 0},
    {"icon view, first link never wraps", 30, 1, 0, true, "Icons", "", 2, false, 32, true, true, 0},
    {"captions hidden", 150, 3, 2, true, "Hidden", "Link", 3, true, 16, false, false, 0},
    {"empty active group", 150, 2, 0, true, "Empty", "", 0, true, 0, false, true, 6},
};

// Builds a bar from one row and lays it out in the constructor, so that a test can read view infos
// at once. Anything a test changes afterwards that affects the layout needs another Prepare on the
// painter.
struct TLaidOutBar {
    explicit TLaidOutBar(const TLayoutCase& c) : bar(nullptr) {
        bar.SetBounds(0, 0, c.Width, 400);
        if (c.ImageSize > 0) {
            // One list serves as both small and large images, so the same size holds whichever
            // kind the links ask for. No picture is put in it; the expected rectangles need only
            // its size.
            images = std::make_unique<TlfImageList>(c.ImageSize, c.ImageSize);
            bar.SetSmallImages(images.get());
            bar.SetLargeImages(images.get());
        }
        bar.SetShowGroupCaptions(c.ShowCaptions);
        bar.SetSpaceBetweenGroups(c.Spacing);
        for (int g = 0; g < c.Groups; ++g) {
            TkrNavBarGroup* group = bar.Groups()->Add();
            group->SetCaption(c.Caption + " " + std::to_string(g));
            group->SetLinksUseSmallImages(c.SmallLinks);
            group->SetShowAsIconView(c.IconView);
            for (int i = 0; i < c.Links; ++i) {
                // Each link gets an item of its own, so items are numbered through the groups:
                // with 3 links per group, items 0 to 2 belong to group 0 and items 3 to 5 to group
                // 1. The rebuild test counts on this order.
                TkrNavBarItem* item = bar.Items()->Add();
                // The number is left off an empty text, as otherwise the icon rows would get
                // captions such as " 0".
                item->SetCaption(c.LinkText.empty() ? std::string() : c.LinkText + " " + std::to_string(i));
                item->SetSmallImageIndex(0);
                item->SetLargeImageIndex(0);
                group->CreateLink(item);
            }
        }
        // Looked up only now, since the index is valid only once all the groups have been added.
        TkrNavBarGroup* active = bar.Groups()->GetGroup(c.Active);
        bar.SetActiveGroup(active);
        active->SetExpanded(c.ActiveExpanded);
        // Lays the bar out without a window or a paint message.
        bar.Painter()->Prepare();
    }
    TkrCustomNavBar bar;
    std::unique_ptr<TlfImageList> images;
    TkrNavBarViewInfo& Info() { return *bar.ViewInfo(); }
};

// The rectangles of one link as the layout rules give them.
struct TLinkRects {
    // In icon view Caption keeps its default value, and the table test compares it with the link's
    // caption rectangle as it is.
    TRect Whole, Image, Caption;
};

// Recomputes a link's rectangles apart from the view info, in one of three ways: an icon alone, a
// small image with its text to the right, or a large image with wrapped text below. The pair x, y
// is the link's left top corner; the caller moves it on by the Whole rectangle returned.
TLinkRects ExpectedLink(const TLayoutCase& c, const TFont& font, const std::string& text, int32_t x, int32_t y) {
    const int32_t cw = c.Width;
    // One pixel short of the bar's right edge: 149 for a bar of 150. The icon branch returns
    // before using it, and in the other two the table test passes x as 0.
    const int32_t right = cw - 1 - x;
    // Without image lists the links still reserve room for an image, 16 pixels for small and 32
    // for large.
    const int32_t image = c.ImageSize > 0 ? c.ImageSize : (c.SmallLinks ? 16 : 32);
    const int32_t captionHeight = FontTextHeight(font) + 4;
    TLinkRects r;
    if (c.IconView) {
        // Four pixels of padding on every side: a 32 pixel icon takes a 40 by 40 cell. A bar of
        // 120 therefore holds exactly three in a row, and the fourth, which would end at 160,
        // wraps.
        r.Image = {x + 4, y + 4, x + 4 + image, y + 4 + image};
        r.Whole = {x, y, r.Image.Right + 4, r.Image.Bottom + 4};
        return r;
    }
    if (c.SmallLinks) {
        r.Image = {x + 4, y + 3, x + 4 + image, y + 3 + image};
        // Centres the caption on the image. The two halves are rounded down separately, and that
        // matters for odd heights: an image of 16 and a caption of 15 give 8 - 7 = 1, where (16 -
        // 15) / 2 would give 0.
        const int32_t top = r.Image.Top + image / 2 - captionHeight / 2;
        r.Caption = Measure(font, text, {r.Image.Right + 4, top, right, top + captionHeight}, DT_SINGLELINE | DT_VCENTER);
        // A single line is measured at its full length, so a text wider than the bar has to be cut
        // at the link's right edge.
        r.Caption.Right = std::min(r.Caption.Right, right);
        // The taller of image and caption sets the height, because with a small image and a large
        // font the caption reaches below the image.
        r.Whole = {x, y, right, std::max(r.Image.Bottom, r.Caption.Bottom) + 3};
        return r;
    }
    // Centred in the bar's whole width: a 48 pixel image in a bar of 130 runs from 65 - 24 = 41 to
    // 89.
    r.Image = {cw / 2 - image / 2, y + 3, cw / 2 - image / 2 + image, y + 3 + image};
    const int32_t top = r.Image.Bottom + 4;
    // Here the height passed in is only a start; wrapping makes the measured rectangle as tall as
    // its lines, and the link grows with it.
    TRect m = Measure(font, text, {x, top, right, top + captionHeight}, DT_WORDBREAK | DT_CENTER);
    // A single word wider than the line cannot be broken, so even wrapped text can measure too
    // wide.
    m.Right = std::min(m.Right, right);
    const int32_t width = m.Right - m.Left;
    const int32_t height = m.Bottom - m.Top;
    // Moves the measured block to the middle: a text 100 wide in a bar of 130 starts at 15. The
    // block is centred as one, by its widest line.
    const int32_t left = m.Left + (cw - 2 * x - width) / 2;
    r.Caption = {left, top, left + width, top + height};
    r.Whole = {x, y, right, r.Caption.Bottom + 3};
    return r;
}

// Walks each bar from top to bottom with its own running y and compares every group and link on
// the way. The position is built from expected values and not read back from the bar, so one wrong
// height also shows in everything below it.
TEST(NavBarLayout, ATableOfBarsIsLaidOutByTheRules) {
    for (const TLayoutCase& c : kCases) {
        SCOPED_TRACE(c.Name);
        TLaidOutBar laid(c);
        TkrNavBarViewInfo& info = laid.Info();
        const TkrNavBarDefaultStyles& styles = *laid.bar.DefaultStyles();
        // Six pixels more than the text height of the plain header font; the same height is
        // expected of active and inactive groups.
        const int32_t captionHeight = 6 + FontTextHeight(*styles.GroupHeader()->Font());
        // With captions hidden only the active group gets a view info, so index 0 then stands for
        // the active group and not for the first group of the bar.
        const int expectedGroups = c.ShowCaptions ? c.Groups : 1;
        ASSERT_EQ(info.GroupViewInfoCount(), expectedGroups);
        // The spacing comes before the first group as well as after each one, and belongs to no
        // group's rectangle.
        int32_t y = c.Spacing;
        for (int g = 0; g < info.GroupViewInfoCount(); ++g) {
            SCOPED_TRACE(g);
            TkrNavBarGroupViewInfo* group = info.GroupViewInfos(g);
            const bool active = group->Group() == laid.bar.ActiveGroup();
            // The index can be compared with the row only while every group has a view info.
            EXPECT_EQ(active, !c.ShowCaptions || g == c.Active);
            const TRect caption{0, y, c.Width, y + (c.ShowCaptions ? captionHeight : 0)};
            EXPECT_EQ(group->CaptionRect(), caption);
            if (c.ShowCaptions) {
                EXPECT_EQ(group->CaptionTextRect(), RectInflate(caption, -2, -1));
            }
            EXPECT_EQ(group->IsCaptionVisible(), c.ShowCaptions);
            int32_t bottom = caption.Bottom;
            // The collapsed row also comes through here: in the base view an active group has its
            // links laid out even when it is not expanded, and Expanded shows up only in the state
            // checked below.
            if (active) {
                ASSERT_EQ(group->LinkViewInfoCount(), c.Links);
                // Eight pixels of padding above the links. Starting last at the same place lets a
                // group without links come out as the two paddings alone.
                int32_t rowX = 0, rowY = caption.Bottom + 8, last = rowY;
                for (int i = 0; i < c.Links; ++i) {
                    SCOPED_TRACE(i);
                    TkrNavBarLinkViewInfo* link = group->LinkViewInfos(i);
                    const std::string text = link->Item()->Caption();
                    TLinkRects expected = ExpectedLink(c, *styles.Item()->Font(), text, rowX, rowY);
                    if (c.IconView) {
                        // A link that would pass the right edge starts a new row and is computed
                        // again at x 0. The first link is exempt, as a wrap would only leave an
                        // empty row above it.
                        if (expected.Whole.Right > caption.Right && i > 0) {
                            // The bottom of the link that did not fit serves as the top of the
                            // next row, which works because all icons of a bar have the same
                            // height.
                            rowY = expected.Whole.Bottom;
                            expected = ExpectedLink(c, *styles.Item()->Font(), text, 0, rowY);
                        }
                        rowX = expected.Whole.Right;
                    } else {
                        rowY = expected.Whole.Bottom;
                    }
                    // Taken from the last link placed, so the group ends below its last row.
                    last = expected.Whole.Bottom;
                    EXPECT_EQ(link->Rect(), expected.Whole);
                    EXPECT_EQ(link->ImageRect(), expected.Image);
                    EXPECT_EQ(link->CaptionRect(), expected.Caption);
                    // A caption never passes the link's right edge.
                    EXPECT_LE(link->CaptionRect().Right, link->Rect().Right);
                }
                bottom = last + 8;
            } else {
                EXPECT_EQ(group->LinkViewInfoCount(), 0);
            }
            EXPECT_EQ(group->Rect(), (TRect{0, y, c.Width, bottom}));
            EXPECT_EQ(group->ItemsRect(), (TRect{0, caption.Bottom, c.Width, bottom}));
            const TkrNavBarElementStates state = group->State();
            EXPECT_EQ(HasState(state, nesActive), active);
            // Compared with the group itself and not with the row, because the row sets the
            // expanded flag of the active group only.
            EXPECT_EQ(HasState(state, nesExpanded), group->Group()->Expanded());
            y = bottom + c.Spacing;
        }
    }
}

// Checks two edge cases with plain numbers, apart from the arithmetic that the table test shares
// with ExpectedLink.
TEST(NavBarLayout, AnEmptyGroupIsTwicePaddingTallAndTheFirstIconNeverWraps) {
    TLaidOutBar empty(kCases[10]);
    TkrNavBarGroupViewInfo* group = empty.Info().ActiveGroupViewInfo();
    ASSERT_NE(group, nullptr);
    // Eight pixels above and eight below, with no link between them.
    EXPECT_EQ(RectHeight(group->ItemsRect()), 16);

    TLaidOutBar narrow(kCases[8]);
    TkrNavBarGroupViewInfo* icons = narrow.Info().ActiveGroupViewInfo();
    ASSERT_EQ(icons->LinkViewInfoCount(), 2);
    EXPECT_EQ(icons->LinkViewInfos(0)->Rect().Left, 0);
    // The 40 pixel cell sticks out of the 30 pixel bar and is left that way; the second link goes
    // to the next row.
    EXPECT_GT(icons->LinkViewInfos(0)->Rect().Right, icons->CaptionRect().Right);
    EXPECT_EQ(icons->LinkViewInfos(1)->Rect().Top, icons->LinkViewInfos(0)->Rect().Bottom);
    // Icons have no caption: only their image is hit.
    EXPECT_TRUE(RectIsEmpty(icons->LinkViewInfos(0)->CaptionRect()));
}

// Rectangles hold their left and top edge but not their right and bottom, so Right and Bottom are
// themselves the first coordinates outside. The misses below use exactly these values.
TEST(NavBarLayout, EveryElementIsHitAtItsCentreAndMissedJustOutside) {
    TLaidOutBar laid(kCases[0]);
    TkrNavBarViewInfo& info = laid.Info();
    ASSERT_EQ(info.GroupViewInfoCount(), 3);
    TkrNavBarGroupViewInfo* active = info.GroupViewInfos(0);
    TkrNavBarGroupViewInfo* last = info.GroupViewInfos(2);

    // Group captions.
    for (int g = 0; g < 3; ++g) {
        TkrNavBarGroupViewInfo* group = info.GroupViewInfos(g);
        EXPECT_EQ(info.GroupAtCaption(Centre(group->CaptionRect())), group->Group());
        EXPECT_EQ(info.GroupAtClient(Centre(group->CaptionRect())), nullptr);
    }
    EXPECT_EQ(info.GroupAtCaption({75, -1}), nullptr);
    EXPECT_EQ(info.GroupAtCaption({150, Centre(active->CaptionRect()).Y}), nullptr);
    // The last group is inactive and has no items area, so directly below its caption there is
    // nothing to hit.
    EXPECT_EQ(info.GroupAtCaption({75, last->CaptionRect().Bottom}), nullptr);

    // The client area.
    EXPECT_EQ(info.GroupAtClient(Centre(active->ItemsRect())), active->Group());
    EXPECT_EQ(info.GroupAtClient({-1, Centre(active->ItemsRect()).Y}), nullptr);
    // This row has no spacing, so the first line below the active group's items is already the
    // next group's caption.
    EXPECT_EQ(info.GroupAtCaption({75, active->ItemsRect().Bottom}), info.GroupViewInfos(1)->Group());

    // Links: image and caption are hit, the padding round them is not.
    for (int i = 0; i < active->LinkViewInfoCount(); ++i) {
        SCOPED_TRACE(i);
        TkrNavBarLinkViewInfo* link = active->LinkViewInfos(i);
        EXPECT_EQ(info.LinkAt(Centre(link->ImageRect())), link->Link());
        EXPECT_EQ(info.LinkAt(Centre(link->CaptionRect())), link->Link());
        EXPECT_EQ(info.LinkAt({link->ImageRect().Left - 1, Centre(link->ImageRect()).Y}), nullptr);
        EXPECT_EQ(info.LinkAt({link->CaptionRect().Right, Centre(link->CaptionRect()).Y}), nullptr);
        // This lookup goes by the link's whole rectangle, so x 0, which lies in the padding, finds
        // the link although LinkAt misses there.
        EXPECT_EQ(info.LinkViewInfoAtClient({0, Centre(link->Rect()).Y}), link);
        EXPECT_EQ(info.LinkViewInfoOf(link->Link()), link);
    }
    // Inside the client area but in the eight pixels of padding above the first link.
    EXPECT_EQ(info.LinkAt({75, active->ItemsRect().Top + 1}), nullptr);

    // Nothing outside the groups; no scroll buttons while everything fits.
    const TPoint below{75, last->Rect().Bottom + 5};
    EXPECT_EQ(info.GroupAtCaption(below), nullptr);
    EXPECT_EQ(info.GroupAtClient(below), nullptr);
    EXPECT_EQ(info.LinkAt(below), nullptr);
    // The scroll buttons are worked out by a call of their own, made after the layout and before
    // their visibility is read.
    info.CalculateScrollButtons();
    EXPECT_FALSE(info.IsTopScrollButtonVisible());
    EXPECT_FALSE(info.IsBottomScrollButtonVisible());
    TkrNavBarGroupViewInfo* dropGroup = nullptr;
    TkrNavBarLinkViewInfo* after = nullptr;
    TkrNavBarLinkViewInfo* before = nullptr;
    // A point outside every group yields -1, which sets it apart from 0, the position before the
    // first link.
    EXPECT_EQ(info.FindDropPosition(below, dropGroup, after, before), -1);
}

TEST(NavBarLayout, ScrollButtonsSitInTheClientCornersAndHideTheLinksUnderThem) {
    TLaidOutBar laid(kCases[1]);
    TkrCustomNavBar& bar = laid.bar;
    TkrNavBarGroup* group = bar.ActiveGroup();
    // The client area is cut to 30 pixels, and the links scrolled by one.
    bar.OnCalcGroupClientHeight = [](TkrCustomNavBar*, TkrNavBarGroupViewInfo*, int32_t& height) { height = 30; };
    group->SetTopVisibleLinkIndex(1);
    bar.Painter()->Prepare();
    TkrNavBarViewInfo& info = *bar.ViewInfo();
    info.CalculateScrollButtons();
    TkrNavBarGroupViewInfo* active = info.ActiveGroupViewInfo();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(RectHeight(active->ItemsRect()), 30);
    const TRect items = active->ItemsRect();
    // Each button is 16 pixels square and sits 6 pixels in from the right edge and from its own
    // top or bottom edge.
    EXPECT_EQ(info.TopScrollButtonRect(), (TRect{items.Right - 22, items.Top + 6, items.Right - 6, items.Top + 22}));
    EXPECT_EQ(info.BottomScrollButtonRect(),
              (TRect{items.Right - 22, items.Bottom - 22, items.Right - 6, items.Bottom - 6}));
    EXPECT_TRUE(info.IsPtTopScrollButton(Centre(info.TopScrollButtonRect())));
    EXPECT_FALSE(info.IsPtTopScrollButton({items.Right - 6, items.Top + 10}));
    EXPECT_TRUE(info.IsPtBottomScrollButton(Centre(info.BottomScrollButtonRect())));
    EXPECT_FALSE(info.IsPtBottomScrollButton({items.Right - 10, items.Bottom - 6}));
    // A link under a button is not hit there.
    EXPECT_EQ(info.LinkViewInfoAt(Centre(info.TopScrollButtonRect())), nullptr);
    // States: hot under the mouse, pressed while held.
    bar.MousePoint = Centre(info.TopScrollButtonRect());
    bar.ScrollButtonDownIsDown = true;
    EXPECT_TRUE(HasState(info.TopScrollButtonState(), nesHotTracked));
    EXPECT_FALSE(HasState(info.TopScrollButtonState(), nesDisabled));
    EXPECT_TRUE(HasState(info.BottomScrollButtonState(), nesPressed));
    EXPECT_EQ(info.TopScrollButtonDefaultStyle(), bar.DefaultStyles()->ButtonHotTracked());
    EXPECT_EQ(info.BottomScrollButtonDefaultStyle(), bar.DefaultStyles()->ButtonPressed());

    // Scrolled back to the top, the top button goes.
    group->SetTopVisibleLinkIndex(0);
    bar.Painter()->Prepare();
    info.CalculateScrollButtons();
    // Whether a button shows depends on there being links to scroll to in its direction: none
    // above at index 0, but still some below.
    EXPECT_FALSE(info.IsTopScrollButtonVisible());
    EXPECT_TRUE(info.IsBottomScrollButtonVisible());
    // Shifting the links by the scrolled heights.
    TkrNavBarGroupViewInfo* g = info.ActiveGroupViewInfo();
    const TRect first = g->LinkViewInfos(1)->Rect();
    // The index is changed inside an update that ends with false, and no Prepare follows, so the
    // shift checked below is expected of ExpandBy without a new layout.
    bar.Groups()->BeginUpdate();
    group->SetTopVisibleLinkIndex(1);
    bar.Groups()->EndUpdate(false);
    g->ExpandBy(0, 0);
    // With one link scrolled away, the second link takes the place where the first one stood.
    EXPECT_EQ(g->LinkViewInfos(1)->Rect().Top, first.Top - RectHeight(g->LinkViewInfos(0)->Rect()));
}

// The result is the index at which a dropped link would be inserted, and the middle of a link
// decides between the position before it and the one after it.
TEST(NavBarLayout, DropPositionsFollowTheLinkHalves) {
    TLaidOutBar laid(kCases[0]);
    TkrNavBarViewInfo& info = laid.Info();
    TkrNavBarGroupViewInfo* active = info.GroupViewInfos(0);
    TkrNavBarLinkViewInfo* l0 = active->LinkViewInfos(0);
    TkrNavBarLinkViewInfo* l1 = active->LinkViewInfos(1);
    TkrNavBarLinkViewInfo* l2 = active->LinkViewInfos(2);
    struct TCase {
        TPoint p;
        int index;
        // The names are seen from the drop position: after is the link that would follow the
        // dropped one, before the link that would precede it. At index 1 these are l1 and l0; at
        // either end one of them is null.
        TkrNavBarLinkViewInfo* after;
        TkrNavBarLinkViewInfo* before;
    };
    const TCase cases[] = {
        {{10, l1->Rect().Top + 1}, 1, l1, l0},           // upper half of the second link
        {{10, l1->Rect().Bottom - 1}, 2, l2, l1},        // its lower half
        {{10, l0->Rect().Top + 1}, 0, l0, nullptr},      // above the first link's middle
        {{10, l2->Rect().Bottom - 1}, 3, nullptr, l2},   // the last link's lower half appends
        {{10, active->ItemsRect().Top + 1}, 0, l0, nullptr},  // padding above the links
        {{10, active->ItemsRect().Bottom - 1}, 3, nullptr, l2},
        {Centre(info.GroupViewInfos(1)->CaptionRect()), 0, nullptr, nullptr},  // a caption of a group without link view infos
        {Centre(active->CaptionRect()), 0, l0, nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.X << "," << c.p.Y);
        TkrNavBarGroupViewInfo* group = nullptr;
        TkrNavBarLinkViewInfo* after = nullptr;
        TkrNavBarLinkViewInfo* before = nullptr;
        EXPECT_EQ(info.FindDropPosition(c.p, group, after, before), c.index);
        // Every point in the table lies in some group, so the group is found even where there is
        // no neighbouring link.
        EXPECT_NE(group, nullptr);
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(before, c.before);
    }
    TkrNavBarGroup* group = nullptr;
    TkrNavBarItemLink* after = nullptr;
    TkrNavBarItemLink* before = nullptr;
    // Gives the same answer as FindDropPosition, but in groups and links instead of their view
    // infos.
    EXPECT_EQ(info.FindDropTarget({10, l1->Rect().Top + 1}, group, after, before), 1);
    EXPECT_EQ(group, active->Group());
    EXPECT_EQ(after, l1->Link());
    EXPECT_EQ(before, l0->Link());
}

// Icons stand side by side, so left and right halves decide here. The second icon spans x 40 to
// 80: 41 inserts before it at index 1, 79 after it at index 2. The y is kept at the middle of the
// icon.
TEST(NavBarLayout, IconViewDropPositionsFollowTheHorizontalHalves) {
    TLaidOutBar laid(kCases[7]);
    TkrNavBarViewInfo& info = laid.Info();
    TkrNavBarGroupViewInfo* active = info.ActiveGroupViewInfo();
    ASSERT_EQ(active->LinkViewInfoCount(), 5);
    TkrNavBarLinkViewInfo* l0 = active->LinkViewInfos(0);
    TkrNavBarLinkViewInfo* l1 = active->LinkViewInfos(1);
    TkrNavBarGroupViewInfo* group = nullptr;
    TkrNavBarLinkViewInfo* after = nullptr;
    TkrNavBarLinkViewInfo* before = nullptr;
    EXPECT_EQ(info.FindDropPosition({l1->Rect().Left + 1, Centre(l1->Rect()).Y}, group, after, before), 1);
    EXPECT_EQ(after, l1);
    EXPECT_EQ(before, l0);
    EXPECT_EQ(info.FindDropPosition({l1->Rect().Right - 1, Centre(l1->Rect()).Y}, group, after, before), 2);
    EXPECT_EQ(before, l1);
}

// The states are added one after another and never cleared, so each step also checks precedence:
// for a link, pressed wins over hot tracked and disabled over both. No Prepare is needed in
// between, since styles are worked out when asked for.
TEST(NavBarLayout, StylesFollowTheElementsStates) {
    TLaidOutBar laid(kCases[0]);
    TkrCustomNavBar& bar = laid.bar;
    TkrNavBarViewInfo& info = laid.Info();
    TkrNavBarGroupViewInfo* active = info.GroupViewInfos(0);
    TkrNavBarGroupViewInfo* other = info.GroupViewInfos(1);
    const TkrNavBarDefaultStyles& styles = *bar.DefaultStyles();
    EXPECT_EQ(active->CaptionDefaultStyle(), styles.GroupHeaderActive());
    EXPECT_EQ(other->CaptionDefaultStyle(), styles.GroupHeader());
    bar.HotTrackedGroup = other->Group();
    EXPECT_EQ(other->CaptionDefaultStyle(), styles.GroupHeaderHotTracked());
    bar.PressedGroup = active->Group();
    EXPECT_EQ(active->CaptionDefaultStyle(), styles.GroupHeaderActivePressed());

    TkrNavBarLinkViewInfo* link = active->LinkViewInfos(0);
    EXPECT_EQ(link->DefaultStyle(), styles.Item());
    bar.HotTrackedLink = link->Link();
    EXPECT_EQ(link->DefaultStyle(), styles.ItemHotTracked());
    bar.PressedLink = link->Link();
    EXPECT_EQ(link->DefaultStyle(), styles.ItemPressed());
    link->Item()->SetEnabled(false);
    EXPECT_EQ(link->DefaultStyle(), styles.ItemDisabled());
    EXPECT_TRUE(HasState(link->State(), nesDisabled));
    // A user style item wins for what it assigned; the font is a private copy.
    TkrNavBarStyleItem* disabled = bar.Styles()->Add();
    disabled->Style()->Font()->SetColor(0x0000FF);
    link->Item()->SetStyleDisabled(disabled);
    EXPECT_EQ(link->StyleItem(), disabled);
    EXPECT_EQ(link->FontColor(), 0x0000FF);
    EXPECT_NE(link->Font(), disabled->Style()->Font());
    EXPECT_EQ(link->SelectionRect(), RectInflate(link->ImageRect(), 2, 2));
    EXPECT_EQ(active->CaptionDrawFlags(), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    // The same flags with which ExpectedLink measures small-image captions; measuring and drawing
    // have to agree or the text would not fit its rectangle.
    EXPECT_EQ(link->CaptionDrawFlags(), DT_SINGLELINE | DT_VCENTER);
}

// Only the part of a hint before the bar character is shown, whether it comes from the group or
// from the event.
TEST(NavBarLayout, AHintIsTheMeasuredTextPlusSixRightOfTheMouse) {
    TLaidOutBar laid(kCases[0]);
    TkrCustomNavBar& bar = laid.bar;
    TkrNavBarViewInfo& info = laid.Info();
    TkrNavBarGroupViewInfo* group = info.GroupViewInfos(1);
    // Set after the layout and followed by no Prepare, as CalculateHint reads the hint when it is
    // called.
    group->Group()->SetHint("Tools of the movie|The long part is not shown");
    bar.MousePoint = Centre(group->CaptionRect());
    info.CalculateHint();
    EXPECT_EQ(info.HintText(), "Tools of the movie");
    // The text wraps at 150 pixels, and DT_NOPREFIX keeps an ampersand in a hint as a plain
    // character.
    const TRect text = Measure(*bar.DefaultStyles()->Hint()->Font(), "Tools of the movie", {0, 0, 150, 0},
                               DT_WORDBREAK | DT_NOPREFIX);
    const TPoint origin = bar.ClientOrigin();
    // The box starts at 0, 0 and is then moved by the client origin plus the mouse position, 20
    // pixels further right. A mouse at x 75 puts its left edge at origin + 95.
    EXPECT_EQ(info.HintRect(), RectOffset(TRect{0, 0, text.Right + 6, text.Bottom + 6},
                                          origin.X + bar.MousePoint.X + 20, origin.Y + bar.MousePoint.Y));
    // The link's hint, changed by the event.
    TkrNavBarLinkViewInfo* link = info.GroupViewInfos(0)->LinkViewInfos(1);
    bar.OnGetLinkHint = [](TkrCustomNavBar*, TkrNavBarItemLink*, std::string& hint) { hint = "From the event|x"; };
    bar.MousePoint = Centre(link->ImageRect());
    info.CalculateHint();
    EXPECT_EQ(info.HintText(), "From the event");
    // Over no element the former hint has to be cleared, text and rectangle both.
    bar.MousePoint = {-1, -1};
    info.CalculateHint();
    EXPECT_EQ(info.HintText(), "");
    EXPECT_TRUE(RectIsEmpty(info.HintRect()));
}

// Distinguishes two kinds of change: a caption only asks for new rectangles, while a visibility
// change alters which view infos exist and asks for them to be created again. Prepare deals with
// both.
TEST(NavBarLayout, ChangesRebuildOrRecalculateOnTheNextPaint) {
    TLaidOutBar laid(kCases[0]);
    TkrCustomNavBar& bar = laid.bar;
    TkrNavBarPainter& painter = *bar.Painter();
    TkrNavBarGroup* group = bar.Groups()->GetGroup(0);
    group->SetCaption("Renamed");
    EXPECT_FALSE(painter.NeedRecreate());
    EXPECT_TRUE(painter.NeedRecalculate());
    painter.Prepare();
    // The item of the active group's first link, so its three links become two.
    bar.Items()->GetItem(0)->SetVisible(false);
    EXPECT_TRUE(painter.NeedRecreate());
    painter.Prepare();
    EXPECT_EQ(bar.ViewInfo()->ActiveGroupViewInfo()->LinkViewInfoCount(), 2);
    // An item that goes takes its view info with it before anything is drawn.
    delete bar.Items()->GetItem(1);
    painter.Prepare();
    EXPECT_EQ(bar.ViewInfo()->ActiveGroupViewInfo()->LinkViewInfoCount(), 1);
    // No visible group: no view infos, and every hit test misses.
    for (int g = 0; g < bar.Groups()->Count(); ++g) bar.Groups()->GetGroup(g)->SetVisible(false);
    painter.Prepare();
    // With no groups to lay out, the calls below have to cope with an empty view: no link and -1,
    // not a crash.
    EXPECT_EQ(bar.ViewInfo()->GroupViewInfoCount(), 0);
    EXPECT_EQ(bar.ViewInfo()->LinkAt({10, 10}), nullptr);
    TkrNavBarGroupViewInfo* g = nullptr;
    TkrNavBarLinkViewInfo* a = nullptr;
    TkrNavBarLinkViewInfo* b = nullptr;
    EXPECT_EQ(bar.ViewInfo()->FindDropPosition({10, 10}, g, a, b), -1);
}

// Each bar of the table drawn as outlines: groups blue, captions grey,
// link wholes green, images red, captions black.
TEST(NavBarLayout, TheTableOfBarsIsSavedAsASheet) {
    int32_t width = 8;
    // Bars stand side by side with gaps of 8. The column is at least 40 wide because the 30 pixel
    // bar draws an icon cell of 40 that would run into its neighbour.
    for (const TLayoutCase& c : kCases) width += std::max<int32_t>(c.Width, 40) + 8;
    TBitmap sheet;
    sheet.SetSize(width, 420);
    TCanvas canvas(sheet);
    canvas.Brush.Color = 0xFFFFFF;
    canvas.FillRect({0, 0, width, 420});
    int32_t x = 8;
    // Takes x by reference, so the same lambda draws into whichever column the loop has reached.
    const auto frame = [&](const TRect& r, TColor color) {
        if (RectIsEmpty(r)) return;
        canvas.Brush.Color = static_cast<uint32_t>(color);
        canvas.FrameRect(RectOffset(r, x, 8));
    };
    for (const TLayoutCase& c : kCases) {
        TLaidOutBar laid(c);
        TkrNavBarViewInfo& info = laid.Info();
        frame({0, 0, c.Width, 400}, 0xC0C0C0);
        for (int g = 0; g < info.GroupViewInfoCount(); ++g) {
            TkrNavBarGroupViewInfo* group = info.GroupViewInfos(g);
            // Colours are written blue, green, red from the highest byte down, so 0xFF0000 is blue
            // and 0x0000FF red.
            frame(group->Rect(), 0xFF0000);
            frame(group->CaptionRect(), 0x808080);
            if (!RectIsEmpty(group->CaptionTextRect())) {
                canvas.Font = group->CaptionFont()->CanvasFont();
                // The brush still has the colour of the last frame; the null style keeps it from
                // being filled in behind the text. It must go back to solid afterwards for the
                // next frame.
                canvas.Brush.Style = BS_NULL;
                TRect r = RectOffset(group->CaptionTextRect(), x, 8);
                canvas.DrawText(group->Group()->Caption(), r, group->CaptionDrawFlags());
                canvas.Brush.Style = BS_SOLID;
            }
            for (int i = 0; i < group->LinkViewInfoCount(); ++i) {
                TkrNavBarLinkViewInfo* link = group->LinkViewInfos(i);
                frame(link->Rect(), 0x00A000);
                frame(link->ImageRect(), 0x0000FF);
                frame(link->CaptionRect(), 0x000000);
                canvas.Font = link->Font()->CanvasFont();
                // Has to follow the assignment above, which replaces the whole font including its
                // colour.
                canvas.Font.Color = 0;
                canvas.Brush.Style = BS_NULL;
                TRect r = RectOffset(link->CaptionRect(), x, 8);
                // The link's own flags hold no ellipsis, so it is added here to show where a
                // caption was cut.
                canvas.DrawText(link->Item()->Caption(), r, link->CaptionDrawFlags() | DT_END_ELLIPSIS);
                canvas.Brush.Style = BS_SOLID;
            }
        }
        x += std::max<int32_t>(c.Width, 40) + 8;
    }
    const std::string folder = std::string(TW_FIXTURE_DIR) + "/layout";
    std::filesystem::create_directories(folder);
    TkrPNGImage png;
    png.LoadFromBitmap(sheet);
    png.SaveToFile(folder + "/navbar-layout-sheet.png");
    // Only the file's existence is checked; whether the picture looks right is left to the person
    // who opens it.
    EXPECT_TRUE(std::filesystem::exists(folder + "/navbar-layout-sheet.png"));
}

}  // namespace

namespace {

// A view that shows caption images and expand signs.
class TSignView : public TkrNavBarViewInfo {
public:
    TSignView(TkrNavBarPainter* painter, bool fits) : TkrNavBarViewInfo(painter), fits_(fits) {}
    bool HasCaptionImage() const override { return true; }
    bool HasCaptionSign() const override { return true; }
    // Chooses between the two ways of placing an image taller than the caption: true grows the
    // caption round it, false lets the image reach above the band.
    bool CaptionFitsImage() const override { return fits_; }
    bool ReservesCaptionButtonSpace() const override { return true; }

private:
    bool fits_;
};

class TSignPainter : public TkrNavBarPainter {
public:
    TSignPainter(TkrCustomNavBar* bar, bool fits) : TkrNavBarPainter(bar), fits_(fits) {}
    // The view is made by the painter, so a test gets its own view into a bar by giving the bar a
    // painter that overrides this. The caller owns the result.
    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override { return std::make_unique<TSignView>(this, fits_); }

private:
    bool fits_;
};

// Lays out the same three groups twice, once for each answer of CaptionFitsImage, in a view that
// shows images and signs and reserves room for a button.
TEST(NavBarLayout, CaptionImagesAndSignsArePlacedInTheCaption) {
    for (const bool fits : {false, true}) {
        SCOPED_TRACE(fits);
        TkrCustomNavBar bar(nullptr);
        bar.SetBounds(0, 0, 150, 300);
        // The bar takes over the painter, which in turn keeps a plain pointer back to the bar.
        bar.SetPainter(std::make_unique<TSignPainter>(&bar, fits));
        for (int g = 0; g < 3; ++g) bar.Groups()->Add()->SetCaption("Group " + std::to_string(g));
        // The first group's image is a large one (32), the others small (16).
        bar.Groups()->GetGroup(0)->SetUseSmallImages(false);
        bar.Painter()->Prepare();
        TkrNavBarViewInfo& info = *bar.ViewInfo();
        ASSERT_NE(dynamic_cast<TSignView*>(&info), nullptr);
        const int32_t h = 6 + FontTextHeight(*bar.DefaultStyles()->GroupHeader()->Font());
        // The rectangles expected below hold only while the large image is taller than the plain
        // caption; a bigger default font is stopped here instead of failing in a confusing way
        // further down.
        ASSERT_LT(h, 32);

        TkrNavBarGroupViewInfo* large = info.GroupViewInfos(0);
        if (fits) {
            // The caption grows to the image and its padding above and below.
            EXPECT_EQ(large->CaptionRect(), (TRect{0, 0, 150 - h - 2, 44}));
            EXPECT_EQ(large->CaptionImageRect(), (TRect{0, 6, 32, 38}));
        } else {
            // The band moves down; the image reaches above it.
            EXPECT_EQ(large->CaptionRect(), (TRect{0, 32 - h, 150 - h - 2, 32}));
            EXPECT_EQ(large->CaptionImageRect(), (TRect{0, 0, 32, 32}));
        }
        // The image is 32 wide and the text starts 4 pixels after it, in both variants.
        EXPECT_EQ(large->CaptionTextRect().Left, 36);
        const TRect caption = large->CaptionRect();
        // The margin that centres the 16 pixel sign, used to its right and again between it and
        // the text. A caption 44 high gives 14, one 20 high gives 2. Vertically the sign sits one
        // pixel lower than this margin.
        const int32_t m = (RectHeight(caption) - 16) / 2;
        EXPECT_EQ(large->CaptionSignRect(), (TRect{caption.Right - m - 16, caption.Top + m + 1, caption.Right - m,
                                                   caption.Top + m + 17}));
        EXPECT_EQ(large->CaptionTextRect().Right, large->CaptionSignRect().Left - m);
        EXPECT_TRUE(large->IsCaptionImageVisible());
        EXPECT_TRUE(large->IsCaptionSignVisible());

        // A small image is centred in a caption it fits in (unless the view wants padding).
        TkrNavBarGroupViewInfo* small = info.GroupViewInfos(1);
        const TRect c1 = small->CaptionRect();
        // In the fitting view a 16 pixel image needs 16 + 12 = 28 pixels of caption. Below that
        // the caption grows, and the plain height h no longer applies, so these checks are left
        // out.
        if (!fits || 16 + 12 <= h) {
            EXPECT_EQ(RectHeight(c1), h);
            // With h at 20 this is the bottom less 18, which leaves 2 pixels above the image and 2
            // below.
            EXPECT_EQ(small->CaptionImageRect().Top, c1.Bottom - 16 + (16 / 2 - h / 2));
        }
        EXPECT_EQ(small->CaptionImageRect().Left, 0);
        // The active group and the one after it leave room for a button (the
        // caption's text height, before any image grew it); the third does not.
        EXPECT_EQ(c1.Right, 150 - h - 2);
        EXPECT_EQ(info.GroupViewInfos(2)->CaptionRect().Right, 150);
        // A caption too narrow for its image hides it.
        bar.SetBounds(0, 0, 20, 300);
        bar.Painter()->Update(1);
        bar.Painter()->Prepare();
        // The view info is asked for again by index, since large and small were obtained for the
        // earlier layout. The 32 pixel image does not fit the 20 pixel bar.
        EXPECT_FALSE(info.GroupViewInfos(0)->IsCaptionImageVisible());
    }
}

}  // namespace
