/*
 * Lays out, hit-tests and paints the bar's navigation pane: a header, the active group's links, a
 * splitter, a stack of group buttons and an overflow panel for the groups without a button. The
 * view info builds the list of group parts, stacks them at their natural heights, then corrects
 * the result to the client height by resizing the active group and moving buttons to the overflow
 * panel. The painter reads the finished rectangles and colours from the view info, and the mouse
 * state from the bar. Colours come from the user's styles unless one of them is clNone, in which
 * case the shared pane colours are used. The overflow menu is rebuilt each time it is shown and
 * draws its items through the same painter. The view can be chosen once
 * InitializeNavBarOffice11Views has registered it.
 */
#include "navbar/nb_office11_navpane.h"

#include <algorithm>

#include "navbar/lf_geometry.h"
#include "navbar/lf_office11.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_resources.h"
#include "navbar/nb_views_factory.h"
#include "platform/codepage.h"

namespace {

// Left and top edges count as inside, right and bottom as outside, so two rectangles that share an
// edge never both claim a point. The overflow items lie edge to edge and rely on this.
bool PtIn(const TRect& r, const TPoint& p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }

// One missing colour of the pair is enough: a gradient from a style colour to clNone could not be
// drawn, so callers then replace both ends.
bool IsNone(TColor a, TColor b) { return a == clNone || b == clNone; }

// True means the user's event handler has done the drawing; callers then return at once and skip
// their own, including any text or sign that belongs to the part.
template <class Event, class... Args>
bool Handled(const Event& event, Args&&... args) {
    return CustomDrawHandled(event, std::forward<Args>(args)...);
}

const TNavPaneColors& Pane() { return NavPaneColors(); }

// Both ends are fully opaque (255), so a hot or pressed part completely covers what was painted
// under it.
void FillPaneGradient(TCanvas& canvas, const TRect& r, TColor color1, TColor color2) {
    PainterClassOf<TkrNavBarBackgroundPainter>()->DrawBackground(canvas, r, nullptr, false, clNone, color1, color2,
                                                                 255, 255, gmVertical);
}

// Draws at the bitmap's own size, without scaling; pixels of the key colour are left out.
void DrawBitmapAt(TCanvas& canvas, int32_t x, int32_t y, const TBitmap& bitmap) {
    DrawTransparentBitmap(canvas, TRect{x, y, x + bitmap.Width(), y + bitmap.Height()}, bitmap, kNavBarBitmapKeyColor);
}

}  // namespace

// ------------------------------------------------------------------ links and groups

bool TkrNavBarOffice11NavPaneGroupViewInfo::UsesPaneColors() {
    // The test that the caption getters below share. They must agree on it: if one took the
    // style's value and another the pane's, the caption would mix, say, pane colours with the
    // style's transparency.
    const TkrNavBarResolvedStyle style = CaptionStyle();
    return IsNone(style.BackColor(), style.BackColor2());
}

// Start colour of the caption gradient. Active and hot together is tested first because it has a
// colour of its own; testing either state alone before it would hide that case. CaptionBackColor2
// must keep the same order so that both ends belong to one state.
TColor TkrNavBarOffice11NavPaneGroupViewInfo::CaptionBackColor() {
    if (!UsesPaneColors()) return TkrNavBarGroupViewInfo::CaptionBackColor();
    const TkrNavBarElementStates state = State();
    const bool active = HasState(state, nesActive), hot = HasState(state, nesHotTracked);
    if (active && hot) return Pane().SelectedHotTrackedColor1;
    if (active) return Pane().SelectedColor1;
    if (hot) return Pane().HotTrackedColor1;
    return Pane().GroupCaptionColor1;
}

TColor TkrNavBarOffice11NavPaneGroupViewInfo::CaptionBackColor2() {
    if (!UsesPaneColors()) return TkrNavBarGroupViewInfo::CaptionBackColor2();
    const TkrNavBarElementStates state = State();
    const bool active = HasState(state, nesActive), hot = HasState(state, nesHotTracked);
    if (active && hot) return Pane().SelectedHotTrackedColor2;
    if (active) return Pane().SelectedColor2;
    if (hot) return Pane().HotTrackedColor2;
    return Pane().GroupCaptionColor2;
}

// Pane colours are drawn opaque; the style's alpha applies only together with the style's own
// colours.
uint8_t TkrNavBarOffice11NavPaneGroupViewInfo::CaptionAlphaBlending() {
    return UsesPaneColors() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending();
}

uint8_t TkrNavBarOffice11NavPaneGroupViewInfo::CaptionAlphaBlending2() {
    return UsesPaneColors() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending2();
}

TkrBarStyleGradientMode TkrNavBarOffice11NavPaneGroupViewInfo::CaptionGradientMode() {
    return UsesPaneColors() ? gmVertical : TkrNavBarGroupViewInfo::CaptionGradientMode();
}

// Unlike the back colours, the border takes the pane's colour even when the style sets both of its
// own back colours.
TColor TkrNavBarOffice11NavPaneGroupViewInfo::CaptionBorderColor() { return Pane().BorderColor; }

// ------------------------------------------------------------------ the pane's layout

TkrNavBarOffice11NavPaneViewInfo::TkrNavBarOffice11NavPaneViewInfo(TkrNavBarPainter* painter)
    : TkrNavBarOffice3ViewInfo(painter), popupMenu_(std::make_unique<TPopupMenu>(nullptr)) {}

TkrNavBarOffice11NavPaneViewInfo::~TkrNavBarOffice11NavPaneViewInfo() = default;

// Finds the image number that BuildOverflowMenu stored for an item. An item that was added without
// an image gives -1, which DrawPopupMenuItem later takes as nothing to draw.
int TkrNavBarOffice11NavPaneViewInfo::MenuItemImageIndex(const TMenuItem* item) const {
    for (const auto& [menuItem, index] : menuItemImages_)
        if (menuItem == item) return index;
    return -1;
}

// The flag pairs each acquire with one release: a second Initialize or Finalize in a row does
// nothing, so the shared resources are not counted twice.
void TkrNavBarOffice11NavPaneViewInfo::Initialize() {
    if (initialized_) return;
    initialized_ = true;
    AcquireNavPaneResources();
}

// The colours are recomputed before the resources are refreshed, so the refresh runs with the new
// colours in place.
void TkrNavBarOffice11NavPaneViewInfo::RefreshColors() {
    RecomputeOffice11Colors();
    RefreshNavPaneResources();
}

// Has to be called before the view info is destroyed if Initialize was called, as the defaulted
// destructor does not call it.
void TkrNavBarOffice11NavPaneViewInfo::Finalize() {
    if (!initialized_) return;
    initialized_ = false;
    ReleaseNavPaneResources();
}

TColor TkrNavBarOffice11NavPaneViewInfo::BorderColor() { return Pane().BorderColor; }

// Resolves the style of the chosen button anew on each call, so a style change takes effect at the
// next paint. The getters for both buttons ask here, with top choosing which style is read.
bool TkrNavBarOffice11NavPaneViewInfo::ScrollButtonUsesPaneColors(bool top) {
    const TkrNavBarResolvedStyle style = top ? ResolveStyle(TopScrollButtonStyleItem(), TopScrollButtonDefaultStyle())
                                             : ResolveStyle(BottomScrollButtonStyleItem(),
                                                            BottomScrollButtonDefaultStyle());
    return IsNone(style.BackColor(), style.BackColor2());
}

namespace {
// Pressed is tested before hot-tracked, since a pressed button is normally under the mouse as
// well. A pressed button borrows the colours of a selected group, an idle one those of a group
// caption.
TColor ScrollButtonPaneColor(TkrNavBarElementStates state, bool second) {
    if (HasState(state, nesPressed)) return second ? Pane().SelectedColor2 : Pane().SelectedColor1;
    if (HasState(state, nesHotTracked)) return second ? Pane().HotTrackedColor2 : Pane().HotTrackedColor1;
    return second ? Pane().GroupCaptionColor2 : Pane().GroupCaptionColor1;
}
}  // namespace

TColor TkrNavBarOffice11NavPaneViewInfo::BottomScrollButtonBackColor() {
    return ScrollButtonUsesPaneColors(false) ? ScrollButtonPaneColor(BottomScrollButtonState(), false)
                                             : TkrNavBarOffice3ViewInfo::BottomScrollButtonBackColor();
}
TColor TkrNavBarOffice11NavPaneViewInfo::BottomScrollButtonBackColor2() {
    return ScrollButtonUsesPaneColors(false) ? ScrollButtonPaneColor(BottomScrollButtonState(), true)
                                             : TkrNavBarOffice3ViewInfo::BottomScrollButtonBackColor2();
}
uint8_t TkrNavBarOffice11NavPaneViewInfo::BottomScrollButtonAlphaBlending() {
    return ScrollButtonUsesPaneColors(false) ? 255 : TkrNavBarOffice3ViewInfo::BottomScrollButtonAlphaBlending();
}
uint8_t TkrNavBarOffice11NavPaneViewInfo::BottomScrollButtonAlphaBlending2() {
    return ScrollButtonUsesPaneColors(false) ? 255 : TkrNavBarOffice3ViewInfo::BottomScrollButtonAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarOffice11NavPaneViewInfo::BottomScrollButtonGradientMode() {
    return ScrollButtonUsesPaneColors(false) ? gmVertical : TkrNavBarOffice3ViewInfo::BottomScrollButtonGradientMode();
}
TColor TkrNavBarOffice11NavPaneViewInfo::TopScrollButtonBackColor() {
    return ScrollButtonUsesPaneColors(true) ? ScrollButtonPaneColor(TopScrollButtonState(), false)
                                            : TkrNavBarOffice3ViewInfo::TopScrollButtonBackColor();
}
TColor TkrNavBarOffice11NavPaneViewInfo::TopScrollButtonBackColor2() {
    return ScrollButtonUsesPaneColors(true) ? ScrollButtonPaneColor(TopScrollButtonState(), true)
                                            : TkrNavBarOffice3ViewInfo::TopScrollButtonBackColor2();
}
uint8_t TkrNavBarOffice11NavPaneViewInfo::TopScrollButtonAlphaBlending() {
    return ScrollButtonUsesPaneColors(true) ? 255 : TkrNavBarOffice3ViewInfo::TopScrollButtonAlphaBlending();
}
uint8_t TkrNavBarOffice11NavPaneViewInfo::TopScrollButtonAlphaBlending2() {
    return ScrollButtonUsesPaneColors(true) ? 255 : TkrNavBarOffice3ViewInfo::TopScrollButtonAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarOffice11NavPaneViewInfo::TopScrollButtonGradientMode() {
    return ScrollButtonUsesPaneColors(true) ? gmVertical : TkrNavBarOffice3ViewInfo::TopScrollButtonGradientMode();
}

// The base class must be named explicitly here. The plain HeaderBackColor is overridden below and
// itself calls this method, so an unqualified call would recurse without end.
bool TkrNavBarOffice11NavPaneViewInfo::HeaderUsesPaneColors() {
    return IsNone(TkrNavBarOffice3ViewInfo::HeaderBackColor(), TkrNavBarOffice3ViewInfo::HeaderBackColor2());
}
TColor TkrNavBarOffice11NavPaneViewInfo::HeaderBackColor() {
    return HeaderUsesPaneColors() ? Pane().HeaderColor1 : TkrNavBarOffice3ViewInfo::HeaderBackColor();
}
TColor TkrNavBarOffice11NavPaneViewInfo::HeaderBackColor2() {
    return HeaderUsesPaneColors() ? Pane().HeaderColor2 : TkrNavBarOffice3ViewInfo::HeaderBackColor2();
}
uint8_t TkrNavBarOffice11NavPaneViewInfo::HeaderAlphaBlending() {
    return HeaderUsesPaneColors() ? 255 : TkrNavBarOffice3ViewInfo::HeaderAlphaBlending();
}
uint8_t TkrNavBarOffice11NavPaneViewInfo::HeaderAlphaBlending2() {
    return HeaderUsesPaneColors() ? 255 : TkrNavBarOffice3ViewInfo::HeaderAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarOffice11NavPaneViewInfo::HeaderGradientMode() {
    return HeaderUsesPaneColors() ? gmVertical : TkrNavBarOffice3ViewInfo::HeaderGradientMode();
}
// The header's default style sets its font colour to clNone, which leads here to the pane's header
// font colour; a colour set by the user wins. This is decided apart from the back colours.
TColor TkrNavBarOffice11NavPaneViewInfo::HeaderFontColor() {
    const TColor color = TkrNavBarOffice3ViewInfo::HeaderFontColor();
    return color == clNone ? Pane().HeaderFontColor : color;
}

// Asks the base class by name for the same reason as HeaderUsesPaneColors: the overrides below
// call this method. With pane colours the panel looks like an idle group button.
bool TkrNavBarOffice11NavPaneViewInfo::OverflowPanelUsesPaneColors() {
    return IsNone(TkrNavBarOffice3ViewInfo::OverflowPanelBackColor(), TkrNavBarOffice3ViewInfo::OverflowPanelBackColor2());
}
TColor TkrNavBarOffice11NavPaneViewInfo::OverflowPanelBackColor() {
    return OverflowPanelUsesPaneColors() ? Pane().GroupCaptionColor1 : TkrNavBarOffice3ViewInfo::OverflowPanelBackColor();
}
TColor TkrNavBarOffice11NavPaneViewInfo::OverflowPanelBackColor2() {
    return OverflowPanelUsesPaneColors() ? Pane().GroupCaptionColor2 : TkrNavBarOffice3ViewInfo::OverflowPanelBackColor2();
}
uint8_t TkrNavBarOffice11NavPaneViewInfo::OverflowPanelAlphaBlending() {
    return OverflowPanelUsesPaneColors() ? 255 : TkrNavBarOffice3ViewInfo::OverflowPanelAlphaBlending();
}
uint8_t TkrNavBarOffice11NavPaneViewInfo::OverflowPanelAlphaBlending2() {
    return OverflowPanelUsesPaneColors() ? 255 : TkrNavBarOffice3ViewInfo::OverflowPanelAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarOffice11NavPaneViewInfo::OverflowPanelGradientMode() {
    return OverflowPanelUsesPaneColors() ? gmVertical : TkrNavBarOffice3ViewInfo::OverflowPanelGradientMode();
}

// Under the desktop's Luna look the splitter takes the header's colours.
TColor TkrNavBarOffice11NavPaneViewInfo::SplitterBackColor() {
    return GetLunaScheme() != 0 ? HeaderBackColor() : Pane().SplitterColor1;
}
// Must test the scheme in the same way as SplitterBackColor and SplitterGradientMode, or the
// splitter would mix header and splitter values. Going through the header's getters means that a
// header style set by the user also shows on the splitter.
TColor TkrNavBarOffice11NavPaneViewInfo::SplitterBackColor2() {
    return GetLunaScheme() != 0 ? HeaderBackColor2() : Pane().SplitterColor2;
}
TkrBarStyleGradientMode TkrNavBarOffice11NavPaneViewInfo::SplitterGradientMode() {
    return GetLunaScheme() != 0 ? HeaderGradientMode() : gmVertical;
}

int32_t TkrNavBarOffice11NavPaneViewInfo::HiddenGroupCount() const { return NavBar()->HiddenGroupCount(); }

// Starts a new arrangement: the bar's own number of hidden groups goes to the overflow at once.
// With captions switched off nothing moves yet; CorrectBounds then moves all the buttons.
void TkrNavBarOffice11NavPaneViewInfo::CreateGroupViewInfos() {
    CreateGroupViewInfoList();
    MoveGroupsToOverflow(NavBar()->ShowGroupCaptions() ? HiddenGroupCount() : 0, true);
}

// The list's order is what the layout relies on. A visible active group is put first, without
// caption and with its links, and is added again in the loop as a button with caption and no
// links. Three visible groups with one of them active therefore give four entries: one body at
// index 0 and buttons at 1 to 3.
void TkrNavBarOffice11NavPaneViewInfo::CreateGroupViewInfoList() {
    ClearGroupViewInfos();
    TkrCustomNavBar* bar = NavBar();
    if (TkrNavBarGroup* active = bar->ActiveGroup(); active && active->Visible())
        AddGroupViewInfo(active, false, true);
    TkrNavBarGroups* groups = bar->Groups();
    for (int i = 0; i < groups->Count(); ++i)
        if (groups->GetGroup(i)->Visible()) AddGroupViewInfo(groups->GetGroup(i), true, false);
}

// Count is the total the overflow should reach, not how many to add, so a later call with clear
// false moves just the difference. Groups are taken from the end of the list and inserted at the
// front, which keeps the bar's order: with buttons A, B, C, D and a count of 2, the overflow holds
// C, D.
void TkrNavBarOffice11NavPaneViewInfo::MoveGroupsToOverflow(int32_t count, bool clear) {
    if (clear) {
        overflowItems_.clear();
        overflowVisibleItemCount_ = 0;
    }
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    for (int i = GroupViewInfoCount() - 1; i >= 0; --i) {
        if (static_cast<int32_t>(overflowItems_.size()) >= count) break;
        TkrNavBarGroupViewInfo* info = GroupViewInfos(i);
        TkrNavBarOverflowItem item;
        item.Group = info->Group();
        overflowItems_.insert(overflowItems_.begin(), item);
        // The active group's body stays in the list whatever the count, because the links are
        // shown through it. RemoveGroupViewInfo shortens the list, which is harmless as the loop
        // runs downwards.
        if (info != active) RemoveGroupViewInfo(info);
    }
}

void TkrNavBarOffice11NavPaneViewInfo::ClearRects() {
    TkrNavBarOffice3ViewInfo::ClearRects();
    headerRect_ = splitterRect_ = overflowPanelRect_ = overflowPanelSignRect_ = {};
}

// First pass: stacks the header, the active body, the splitter, the buttons and the overflow panel
// from top to bottom at natural heights, without regard to the client height. CorrectBounds then
// fits the stack to the window, and AdjustControls comes last because it needs the final
// positions.
void TkrNavBarOffice11NavPaneViewInfo::CalculateBounds() {
    ClearRects();
    const int32_t spacing = GroupSpacing();
    const int32_t indent = GroupIndent();
    CalcHeaderRect(indent, spacing);
    int32_t y = headerRect_.Bottom + spacing;
    // With no groups there is no first entry to hang the splitter on, so it goes directly under
    // the header.
    if (GroupViewInfoCount() == 0) {
        CalcSplitterRect(indent, y);
        y = splitterRect_.Bottom + spacing;
    } else {
        for (int i = 0; i < GroupViewInfoCount(); ++i) {
            TkrNavBarGroupViewInfo* info = GroupViewInfos(i);
            info->Calculate(indent, y);
            y = info->Rect().Bottom + spacing;
            // The splitter belongs between the body at index 0 and the first button, so it is
            // placed as soon as entry 0 has its height, and the buttons continue below it.
            if (i == 0) {
                CalcSplitterRect(indent, y);
                y = splitterRect_.Bottom + spacing;
            }
        }
    }
    CalcOverflowPanelRect(indent, y);
    CalculateScrollButtons();
    CorrectBounds();
    AdjustControls();
}

// The indent is applied on both sides: x is the left edge and also the margin kept free on the
// right.
void TkrNavBarOffice11NavPaneViewInfo::CalcHeaderRect(int32_t x, int32_t y) {
    headerRect_ = {x, y, ClientWidth() - x, y + HeaderHeight()};
}

void TkrNavBarOffice11NavPaneViewInfo::CalcSplitterRect(int32_t x, int32_t y) {
    splitterRect_ = {x, y, ClientWidth() - x, y + SplitterHeight()};
}

// Places the sign at the panel's right end and packs the items against it from the right. Example:
// panel 0 to 200, edges 1, sign 16 wide, gap 2, items 24 wide. The sign starts at 183 and the area
// ends at 181, so (181 - 2) / 24 = 7 items fit; five items start at 181 - 1 - 120 = 60. Needs
// overflowItems_ to be up to date.
void TkrNavBarOffice11NavPaneViewInfo::CalcOverflowPanelRect(int32_t x, int32_t y) {
    const TRect e = OverflowPanelEdges();
    overflowPanelRect_ = {x, y, ClientWidth() - x, y + OverflowPanelHeight()};
    const TRect& panel = overflowPanelRect_;
    TRect sign = panel;
    sign.Left = panel.Right - OverflowSignWidth() - e.Right;
    sign.Right -= e.Right;
    sign.Bottom -= e.Bottom;
    sign.Top += e.Top;
    // One pixel less at top and bottom keeps the highlight of the sign off the panel's frame; the
    // items get the same inset below.
    overflowPanelSignRect_ = RectInflate(sign, 0, -1);
    TRect area = panel;
    area.Right = overflowPanelSignRect_.Left - OverflowSignGap();
    const int32_t w = OverflowPanelImageWidth() + 2 * OverflowItemPadding();
    // The inner max guards against dividing by zero, the outer one against a negative count when
    // the pane is narrower than the sign and its gap.
    const int32_t fit = std::max(0, (RectWidth(area) - e.Left - e.Right) / std::max(w, 1));
    overflowVisibleItemCount_ = std::min(static_cast<int32_t>(overflowItems_.size()), fit);
    const int32_t panelHeight = RectHeight(panel);
    const int32_t left = area.Right - e.Right - w * overflowVisibleItemCount_;
    const TRect item = RectInflate(TRect{left, panel.Top + e.Top, left + w, panel.Top + e.Top + panelHeight - e.Top -
                                                                                  e.Bottom},
                                   0, -1);
    const int32_t imageHeight = OverflowPanelImageHeight();
    const int32_t imageTop = panel.Top + (panelHeight - imageHeight) / 2;
    const TRect image = RectInflate(TRect{left, imageTop, left + w, imageTop + imageHeight}, -OverflowItemPadding(), 0);
    // The first entries of the overflow get a place in the panel. BuildOverflowMenu lists the
    // remaining ones, starting at overflowVisibleItemCount_, so each overflow group is in the
    // panel or at the end of the menu.
    for (int32_t k = 0; k < overflowVisibleItemCount_; ++k) {
        overflowItems_[static_cast<size_t>(k)].Rect = RectOffset(item, w * k, 0);
        overflowItems_[static_cast<size_t>(k)].ImageRect = RectOffset(image, w * k, 0);
    }
    // Items that do not fit are given empty rectangles, so no position from an earlier, wider
    // layout is left behind.
    for (size_t k = static_cast<size_t>(overflowVisibleItemCount_); k < overflowItems_.size(); ++k)
        overflowItems_[k].Rect = overflowItems_[k].ImageRect = {};
}

// The least height the body should keep: room for both scroll buttons with an indent above,
// between and below them, or for the topmost visible link if that needs more. With buttons 16 high
// and indents of 4 the first part is 2 * 16 + 3 * 4 = 44.
int32_t TkrNavBarOffice11NavPaneViewInfo::ActiveGroupMinHeight() {
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (!active) return 0;
    int32_t result = 2 * ScrollButtonHeight() + 3 * ScrollButtonVertIndent();
    // The index is checked against the list because the group may have no links, or a top index
    // beyond the links that have view infos.
    const int32_t top = active->Group()->TopVisibleLinkIndex();
    if (top >= 0 && top < active->LinkViewInfoCount())
        result = std::max(result, GroupLinksPadding() + RectHeight(active->LinkViewInfos(top)->Rect()));
    return result;
}

// Second pass: makes the stack end at the bottom of the window. The active body takes up the spare
// height or gives up what is lacking; if it would fall below ActiveGroupMinHeight, buttons are
// moved to the overflow panel from the bottom up.
void TkrNavBarOffice11NavPaneViewInfo::CorrectBounds() {
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (GroupViewInfoCount() > 0 && active) {
        const int count = GroupViewInfoCount();
        // Height left under the stack, negative when it is too tall. The last button's bottom
        // already includes the splitter above it; with the body as the sole entry the splitter
        // lies below that entry and must be subtracted separately.
        int32_t free = ClientHeight() - OverflowPanelHeight() - (count == 1 ? SplitterHeight() : 0) -
                       GroupViewInfos(count - 1)->Rect().Bottom;
        const int32_t minHeight = ActiveGroupMinHeight();
        const int32_t height = RectHeight(active->Rect());
        int32_t deficit = 0;
        // Example: body 200 high, free -150, minimum 80. The body would shrink to 50, so 30 is
        // lacking. free becomes -120, which leaves the body exactly 80, and the buttons have to
        // make up the 30.
        if (height + free < minHeight) {
            deficit = minHeight - height - free;
            free = minHeight - height;
        }
        int32_t hidden = HiddenGroupCount();
        if (!NavBar()->ShowGroupCaptions()) {
            hidden = count - 1;
        } else if (deficit > 0) {
            // Continuing the example with buttons 24 high: two are dropped and deficit goes from
            // 30 to 6 to -18. The loop ends at index 1, since index 0 is the body and cannot be
            // dropped.
            for (int i = count - 1; i >= 1 && deficit > 0; --i) {
                deficit -= RectHeight(GroupViewInfos(i)->Rect());
                ++hidden;
            }
            // Settles the remainder with the body. A deficit of -18 turns free from -120 into
            // -102, so the body is 98 high. If the buttons ran out first, the deficit is still
            // positive and the body gets smaller than its minimum.
            free -= deficit;
        }
        // The overflow already holds the groups moved by CreateGroupViewInfos, so hidden is passed
        // as a total and clear is false. The list gets shorter here, which is why its count is
        // read again on the next line.
        MoveGroupsToOverflow(hidden, false);
        const int remaining = GroupViewInfoCount();
        TkrNavBarGroupViewInfo* last = GroupViewInfos(remaining - 1);
        // The panel follows the last button that is left, or the splitter when there is none. It
        // is laid out anew because the overflow may have gained items, which changes how many are
        // shown and where they start.
        const int32_t y = remaining > 1 && NavBar()->ShowGroupCaptions() ? last->Rect().Bottom : splitterRect_.Bottom;
        CalcOverflowPanelRect(last->Rect().Left, y);
        // The body's top edge stays and its bottom edge moves by free; everything below it, from
        // the splitter to the overflow items, has to shift by the same amount to stay attached.
        active->ExpandBy(0, free);
        splitterRect_ = RectOffset(splitterRect_, 0, free);
        for (int i = 1; i < remaining; ++i) GroupViewInfos(i)->Offset(0, free);
        overflowPanelRect_ = RectOffset(overflowPanelRect_, 0, free);
        overflowPanelSignRect_ = RectOffset(overflowPanelSignRect_, 0, free);
        // Only the items shown in the panel are moved. The others have empty rectangles, and an
        // offset would give them a position.
        for (int32_t k = 0; k < overflowVisibleItemCount_; ++k) {
            TkrNavBarOverflowItem& item = overflowItems_[static_cast<size_t>(k)];
            item.Rect = RectOffset(item.Rect, 0, free);
            item.ImageRect = RectOffset(item.ImageRect, 0, free);
        }
    } else {
        int32_t d = ClientHeight() - (headerRect_.Bottom + OverflowPanelHeight() + SplitterHeight()) - splitterRect_.Top;
        // In a very low window the splitter would be pulled up over the header; it stops at the
        // header's bottom edge, and the overflow panel moves by the same corrected distance.
        if (splitterRect_.Top + d < headerRect_.Bottom) d = headerRect_.Bottom - splitterRect_.Top;
        splitterRect_ = RectOffset(splitterRect_, 0, d);
        overflowPanelRect_ = RectOffset(overflowPanelRect_, 0, d);
        overflowPanelSignRect_ = RectOffset(overflowPanelSignRect_, 0, d);
    }
    // The scroll buttons were placed in CalculateBounds before the body got its final height, so
    // they are placed again.
    CalculateScrollButtons();
}

// Depends on the header's font, so a change of that font needs a new layout before the header is
// painted.
int32_t TkrNavBarOffice11NavPaneViewInfo::HeaderHeight() { return SpareMetricB() + FontTextHeight(*HeaderFont()); }

// Height of the image plus padding and both edges: an image of 16, a padding of 14 and edges of 1
// give 32. CorrectBounds reserves this height and CalcOverflowPanelRect uses it, so the two agree.
int32_t TkrNavBarOffice11NavPaneViewInfo::OverflowPanelHeight() const {
    const TRect e = OverflowPanelEdges();
    return OverflowPanelImageHeight() + OverflowPanelPadding() + e.Top + e.Bottom;
}

// Image height, width, list and index all follow the same option of the bar. A change to one of
// these four methods must be made in the others too, or an index would be looked up in the wrong
// list.
int32_t TkrNavBarOffice11NavPaneViewInfo::OverflowPanelImageHeight() const {
    return NavBar()->NavigationPaneOverflowPanelUseSmallImages() ? SmallImageHeight() : LargeImageHeight();
}

int32_t TkrNavBarOffice11NavPaneViewInfo::OverflowPanelImageWidth() const {
    return NavBar()->NavigationPaneOverflowPanelUseSmallImages() ? SmallImageWidth() : LargeImageWidth();
}

TlfImageList* TkrNavBarOffice11NavPaneViewInfo::OverflowPanelImages() const {
    return NavBar()->NavigationPaneOverflowPanelUseSmallImages() ? NavBar()->SmallImages() : NavBar()->LargeImages();
}

int32_t TkrNavBarOffice11NavPaneViewInfo::OverflowPanelImageIndex(const TkrNavBarGroup* group) const {
    return NavBar()->NavigationPaneOverflowPanelUseSmallImages() ? group->SmallImageIndex() : group->LargeImageIndex();
}

bool TkrNavBarOffice11NavPaneViewInfo::IsPtHeader(const TPoint& p) { return PtIn(headerRect_, p); }
bool TkrNavBarOffice11NavPaneViewInfo::IsPtSplitter(const TPoint& p) { return PtIn(splitterRect_, p); }
bool TkrNavBarOffice11NavPaneViewInfo::IsPtOverflowPanel(const TPoint& p) { return PtIn(overflowPanelRect_, p); }
bool TkrNavBarOffice11NavPaneViewInfo::IsPtOverflowPanelSign(const TPoint& p) {
    return PtIn(overflowPanelSignRect_, p);
}

// Tells whether the splitter has been dragged down far enough to give up a button. The mouse must
// be more than the height of the first button below the splitter's middle: splitter 300 to 308 and
// a button of 32 give y > 336. Without a button there is nothing to give up.
bool TkrNavBarOffice11NavPaneViewInfo::CanShrinkByPoint(const TPoint& p) {
    if (GroupViewInfoCount() < 2) return false;
    const int32_t mid = splitterRect_.Top + RectHeight(splitterRect_) / 2;
    return p.Y > mid + RectHeight(GroupViewInfos(1)->Rect());
}

// The counterpart for dragging upwards: with the same numbers y must be below 304 - 32 = 272. When
// no button is shown there is no height to measure by, and a fixed 20 pixels is used instead.
bool TkrNavBarOffice11NavPaneViewInfo::CanGrowByPoint(const TPoint& p) {
    const int32_t mid = splitterRect_.Top + RectHeight(splitterRect_) / 2;
    if (GroupViewInfoCount() < 2) return p.Y < mid - 20;
    return p.Y < mid - RectHeight(GroupViewInfos(1)->Rect());
}

// Searches just the items shown in the panel and returns their index in the overflow list, or -1
// for a point on the sign, in a gap or outside.
int TkrNavBarOffice11NavPaneViewInfo::OverflowPanelItemAt(const TPoint& p) {
    for (int32_t k = 0; k < overflowVisibleItemCount_; ++k)
        if (PtIn(overflowItems_[static_cast<size_t>(k)].Rect, p)) return k;
    return -1;
}

TkrNavBarGroup* TkrNavBarOffice11NavPaneViewInfo::OverflowPanelGroupAt(const TPoint& p) {
    const int index = OverflowPanelItemAt(p);
    if (index < 0) return nullptr;
    TkrNavBarGroup* group = overflowItems_[static_cast<size_t>(index)].Group;
    // A group that is being destroyed is treated as no group, so callers do not read its caption
    // or activate it.
    return group && !group->HasState(csDestroying) ? group : nullptr;
}

// While a group is being dragged the active body is reported as no group at all, so the dragged
// group can be dropped on the buttons but not on the link area.
TkrNavBarGroupViewInfo* TkrNavBarOffice11NavPaneViewInfo::GroupViewInfoAtClient(const TPoint& p) {
    TkrNavBarGroupViewInfo* info = TkrNavBarOffice3ViewInfo::GroupViewInfoAtClient(p);
    const TkrNavBarDragState& drag = NavBar()->DragState;
    if (info && drag.Dragging && drag.DraggedGroup && info == ActiveGroupViewInfo()) return nullptr;
    return info;
}

// The active group is listed twice, as body and as button. A drop on its button is redirected to
// the body and becomes a drop before the first link: position 0, linkAfter the first link (null in
// an empty group) and linkBefore null. Other results of the base class pass through unchanged.
int TkrNavBarOffice11NavPaneViewInfo::FindDropPosition(const TPoint& p, TkrNavBarGroupViewInfo*& groupViewInfo,
                                                       TkrNavBarLinkViewInfo*& linkAfter,
                                                       TkrNavBarLinkViewInfo*& linkBefore) {
    const int result = TkrNavBarOffice3ViewInfo::FindDropPosition(p, groupViewInfo, linkAfter, linkBefore);
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (groupViewInfo && active && groupViewInfo != active && groupViewInfo->Group() == active->Group()) {
        groupViewInfo = active;
        linkAfter = active->LinkViewInfoCount() > 0 ? active->LinkViewInfos(0) : nullptr;
        linkBefore = nullptr;
        return 0;
    }
    return result;
}

// Rectangle and text are chosen by the same test of the mouse position, so the size always belongs
// to the text that is shown.
TRect TkrNavBarOffice11NavPaneViewInfo::GetHintRect() {
    return IsPtOverflowPanel(NavBar()->MousePoint) ? OverflowPanelHintRect() : TkrNavBarOffice3ViewInfo::GetHintRect();
}

std::string TkrNavBarOffice11NavPaneViewInfo::GetHintText() {
    return IsPtOverflowPanel(NavBar()->MousePoint) ? OverflowPanelHintText() : TkrNavBarOffice3ViewInfo::GetHintText();
}

// The sign is tested before the items. On an empty spot of the panel the text is empty.
std::string TkrNavBarOffice11NavPaneViewInfo::OverflowPanelHintText() {
    const TPoint p = NavBar()->MousePoint;
    if (IsPtOverflowPanelSign(p)) return sNavPaneConfigureButtons;
    if (TkrNavBarGroup* group = OverflowPanelGroupAt(p)) return group->Caption();
    return {};
}

// Measures the hint text wrapped to the client width, adds 6 pixels each way for the frame, then
// moves the result next to the mouse in screen coordinates. With a client origin of 100, 50 and
// the mouse at 10, 300 the hint starts at 130, 350.
TRect TkrNavBarOffice11NavPaneViewInfo::OverflowPanelHintRect() {
    TkrCustomNavBar* bar = NavBar();
    TCanvas& canvas = Painter()->Canvas();
    // The font has to be selected before measuring, since DT_CALCRECT works with the canvas's
    // current font.
    canvas.Font = HintFont()->CanvasFont();
    TRect r{0, 0, ClientWidth(), 0};
    canvas.DrawText(OverflowPanelHintText(), r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    r.Right += 6;
    r.Bottom += 6;
    TkrNavBarGroup* group = OverflowPanelGroupAt(bar->MousePoint);
    // The handler gets the rectangle while it still starts at 0, 0, so it can change the size
    // without knowing the mouse position. The group is null when the mouse is on the sign or
    // between items.
    if (bar->OnCalcNavigationPaneOverflowPanelHintRect) bar->OnCalcNavigationPaneOverflowPanelHintRect(bar, group, this, r);
    const TPoint origin = bar->ClientOrigin();
    return RectOffset(r, origin.X + bar->MousePoint.X + 20, origin.Y + bar->MousePoint.Y);
}

namespace {
// Passing clNone here is what makes a style fall back to the pane colours, because the colour
// getters test for it. A real colour, set for both ends, gives a plain area instead of a gradient.
void ResetPaneStyle(TkrNavBarDefaultStyle* style, TColor color) {
    style->ResetValues();
    style->SetBackColor(color);
    style->SetBackColor2(color);
}
}  // namespace

void TkrNavBarOffice11NavPaneViewInfo::ResetBackgroundStyle() { ResetPaneStyle(Default(dsBackground), SysColor(COLOR_WINDOW)); }
void TkrNavBarOffice11NavPaneViewInfo::ResetButtonStyle() { ResetPaneStyle(Default(dsButton), clNone); }
void TkrNavBarOffice11NavPaneViewInfo::ResetGroupBackgroundStyle() {
    ResetPaneStyle(Default(dsGroupBackground), SysColor(COLOR_WINDOW));
}
// The back colours are left as clNone, so the captions follow the pane colours and their states
// until the user sets both colours.
void TkrNavBarOffice11NavPaneViewInfo::ResetGroupHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsGroupHeader);
    ResetPaneStyle(style, clNone);
    TFontStyles bold;
    bold.Include(TFontStyle::Bold);
    style->Font()->SetStyle(bold);
}
void TkrNavBarOffice11NavPaneViewInfo::ResetItemStyle() {
    TkrNavBarDefaultStyle* style = Default(dsItem);
    style->ResetValues();
    style->Font()->SetColor(SysColor(COLOR_WINDOWTEXT));
    style->SetHAlignment(haCenter);
}
// Starts from the item style as it stands at this moment, so the item style should be reset first;
// then only the font colour differs.
void TkrNavBarOffice11NavPaneViewInfo::ResetItemDisabledStyle() {
    CopyStyle(dsItemDisabled, dsItem);
    Default(dsItemDisabled)->Font()->SetColor(SysColor(COLOR_GRAYTEXT));
}
void TkrNavBarOffice11NavPaneViewInfo::ResetNavigationPaneHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsNavigationPaneHeader);
    ResetPaneStyle(style, clNone);
    // Not a forgotten value: HeaderFontColor replaces clNone by the pane's own header font colour
    // at paint time.
    style->Font()->SetColor(clNone);
    style->Font()->SetName("Arial");
    style->Font()->SetSize(11);
    TFontStyles bold;
    bold.Include(TFontStyle::Bold);
    style->Font()->SetStyle(bold);
}

// ------------------------------------------------------------------ the customization menu

namespace {

// A bitmap of the list's size filled with the mask colour, the source
// stretched into the centred square.
void AddMasked(TlfImageList& list, const TBitmap* source) {
    const TColor mask = 0xFF00FF;
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(list.Width(), list.Height());
    TCanvas canvas(bitmap);
    canvas.Brush.Color = static_cast<uint32_t>(mask);
    canvas.Brush.Style = BS_SOLID;
    canvas.FillRect(TRect{0, 0, list.Width(), list.Height()});
    // Without a source the image is still added, filled with the mask and so fully transparent.
    // That keeps the numbering of the images added after it. In a list of 24 by 16 the square is
    // 16 wide and starts at x = 4.
    if (source && !source->Empty()) {
        const int32_t side = std::min(list.Width(), list.Height());
        const int32_t x = (list.Width() - side) / 2, y = (list.Height() - side) / 2;
        DrawTransparentBitmap(canvas, TRect{x, y, x + side, y + side}, *source, kNavBarBitmapKeyColor);
    }
    list.Add(bitmap, nullptr, mask);
}

}  // namespace

// Makes the menu from the current state of the bar and the overflow list. One number covers two
// image lists: values below menuImageBase_ are the bar's small images, those from it on are the
// menu's own. With 12 small images the up arrow is 12, the down arrow 13 and the default image 14;
// without a small image list they are 0, 1 and 2.
void TkrNavBarOffice11NavPaneViewInfo::BuildOverflowMenu() {
    TkrCustomNavBar* bar = NavBar();
    TlfImageList* small = bar->SmallImages();
    menuImages_ = small ? std::make_unique<TlfImageList>(small->Width(), small->Height())
                        : std::make_unique<TlfImageList>(16, 16);
    menuImageBase_ = small ? small->Count() : 0;
    // The order matters: the offsets 0, 1 and 2 from menuImageBase_ used below refer to these
    // three images.
    AddMasked(*menuImages_, NavPaneBitmap(npbArrowUp));
    AddMasked(*menuImages_, NavPaneBitmap(npbArrowDown));
    AddMasked(*menuImages_, NavPaneBitmap(npbDefaultSmall));

    // The menu is made anew: its items are components of the menu. Every
    // item but the separator measures and draws itself in the pane's look.
    popupMenu_ = std::make_unique<TPopupMenu>(nullptr);
    popupMenu_->SetOwnerDraw(true);
    // The keys are pointers to items of the menu that was just replaced. A new item could get the
    // same address and pick up an old image, so the list has to be emptied before items are added.
    menuItemImages_.clear();
    TMenuItem* root = popupMenu_->Items();
    const auto add = [&](TMenuItem* parent, const std::string& caption, bool enabled, int image) {
        // The menu is passed as owner and frees the item together with itself, so there is no
        // delete here.
        auto* item = new TMenuItem(popupMenu_.get());
        item->SetCaption(caption);
        item->SetEnabled(enabled);
        parent->Add(item);
        if (image >= 0) menuItemImages_.emplace_back(item, image);
        if (caption != "-") {
            item->OnMeasureItem = [this](TMenuItem*, TCanvas&, int&, int& height) {
                height = 2 * MenuImageMargin() + SmallImageHeight();
            };
            item->OnAdvancedDrawItem = [this](TMenuItem* menuItem, TCanvas& canvas, const TRect& rect,
                                              TOwnerDrawState state) { DrawMenuItem(*menuItem, canvas, rect, state); };
        }
        return item;
    };
    // A group whose image index is missing or out of range gets the default image, so DrawMenuItem
    // is not handed a number it would read from the wrong list.
    const auto groupImage = [&](const TkrNavBarGroup* group) {
        const int index = group->SmallImageIndex();
        return small && index >= 0 && index < small->Count() ? index : menuImageBase_ + 2;
    };
    const int32_t visible = bar->VisibleGroupCount();
    const int32_t hidden = HiddenGroupCount();
    // Needs something hidden to bring back, and the next entry needs something left to hide: with
    // 6 visible groups and 2 hidden both are enabled, with 6 hidden only this one. Without group
    // captions both are disabled, as the buttons then all go to the overflow.
    TMenuItem* more = add(root, sNavPaneShowMoreButtons, bar->ShowGroupCaptions() && hidden > 0, menuImageBase_);
    more->OnClick = [bar](TComponent*) { bar->ShowOneMoreGroup(); };
    TMenuItem* fewer =
        add(root, sNavPaneShowFewerButtons, bar->ShowGroupCaptions() && hidden < visible, menuImageBase_ + 1);
    fewer->OnClick = [bar](TComponent*) { bar->ShowOneGroupFewer(); };
    TkrNavBarGroups* groups = bar->Groups();
    TMenuItem* addRemove = add(root, sNavPaneAddRemoveButtons, groups->Count() > 0, -1);
    // Goes through the bar's groups, visible or not, since this submenu is where an invisible
    // group is brought back.
    for (int i = 0; i < groups->Count(); ++i) {
        TkrNavBarGroup* group = groups->GetGroup(i);
        TMenuItem* item = add(addRemove, group->Caption(), true, groupImage(group));
        item->SetChecked(group->Visible());
        // The handler keeps the index rather than the group and compares it with the count at the
        // time of the click, so a list that has become shorter is not read past its end.
        item->OnClick = [bar, i](TComponent* sender) {
            auto* menuItem = static_cast<TMenuItem*>(sender);
            // An auto-check item: the click turns the check over first.
            menuItem->SetChecked(!menuItem->Checked());
            if (i < bar->Groups()->Count()) bar->Groups()->GetGroup(i)->SetVisible(menuItem->Checked());
        };
    }
    add(root, "-", true, -1);
    // Adds the overflow groups that found no room in the panel; if all of them fit, nothing
    // follows the separator.
    for (size_t k = static_cast<size_t>(std::max(overflowVisibleItemCount_, 0)); k < overflowItems_.size(); ++k) {
        TkrNavBarGroup* group = overflowItems_[k].Group;
        TMenuItem* item = add(root, group->Caption(), true, groupImage(group));
        item->SetChecked(group == bar->ActiveGroup());
        item->OnClick = [bar, group](TComponent*) { bar->SetActiveGroup(group); };
    }
}

// Turns the menu's own item state into the bar's state bits, with nesActive standing for a checked
// item, and finds the image before the painter draws the row.
void TkrNavBarOffice11NavPaneViewInfo::DrawMenuItem(TMenuItem& item, TCanvas& canvas, const TRect& rect,
                                                    TOwnerDrawState state) {
    TkrNavBarElementStates states = 0;
    if (state & odSelected) states |= NesBit(nesSelected);
    if (item.Checked()) states |= NesBit(nesActive);
    if (!item.Enabled()) states |= NesBit(nesDisabled);
    // The image: the bar's small images hold the group's own, the menu's
    // list the rest.
    const int index = MenuItemImageIndex(&item);
    // An item without an image has -1, which is below the base, so the small images are chosen
    // with index -1 and the painter draws no image. For the menu's own images the base is taken
    // off again: 13 with a base of 12 becomes image 1.
    const TlfImageList* images = index >= menuImageBase_ ? menuImages_.get() : NavBar()->SmallImages();
    const int imageIndex = index >= menuImageBase_ ? index - menuImageBase_ : index;
    // The cast relies on this view info being created by that painter, as CreateViewInfo does.
    static_cast<TkrNavBarOffice11NavPanePainter*>(Painter())
        ->DrawPopupMenuItem(canvas, rect, images, imageIndex, item.Caption(), states);
}

// Rebuilding before each popup keeps captions, checks and the list of overflow groups in step with
// the bar. x and y are screen coordinates.
void TkrNavBarOffice11NavPaneViewInfo::ShowOverflowMenu(int32_t x, int32_t y) {
    BuildOverflowMenu();
    popupMenu_->Popup(x, y);
}

// ------------------------------------------------------------------ the painter

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarOffice11NavPanePainter::CreateViewInfo() {
    return std::make_unique<TkrNavBarOffice11NavPaneViewInfo>(this);
}

std::unique_ptr<TkrNavBarGroupViewInfo> TkrNavBarOffice11NavPanePainter::CreateGroupViewInfo(
    TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group, bool captionVisible, bool itemsVisible) {
    return std::make_unique<TkrNavBarOffice11NavPaneGroupViewInfo>(viewInfo, group, captionVisible, itemsVisible);
}

TlfPainterClass TkrNavBarOffice11NavPanePainter::LookAndFeel() const { return Office11Painter(); }
TkrButtonPainterClass TkrNavBarOffice11NavPanePainter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarOffice11NavPaneButtonPainter>();
}

// Valid because CreateViewInfo of this painter makes exactly this type; a derived painter that
// makes another view info must derive it from this one.
TkrNavBarOffice11NavPaneViewInfo* TkrNavBarOffice11NavPanePainter::PaneViewInfo() {
    return static_cast<TkrNavBarOffice11NavPaneViewInfo*>(ViewInfo());
}

// The order is the stacking order: the base class paints first, the pane's parts go over it, and
// the border comes last so that no part covers the frame.
void TkrNavBarOffice11NavPanePainter::DrawNavBarControl() {
    TkrNavBarPainter::DrawNavBarControl();
    DrawHeader();
    DrawOverflowPanel();
    DrawSplitter();
    DrawBorder();
}

void TkrNavBarOffice11NavPanePainter::DrawGroupCaptionButton(TkrNavBarGroupViewInfo* g) {
    PainterClassOf<TkrNavBarOffice11NavPaneGroupButtonPainter>()->DrawButton(
        Canvas(), g->CaptionRect(), g->CaptionImage(), g->CaptionBackColor(), g->CaptionBackColor2(),
        g->CaptionAlphaBlending(), g->CaptionAlphaBlending2(), g->CaptionGradientMode(), g->CaptionBorderColor(),
        g->State());
}

// The brush is switched off so that Rectangle draws just the outline and does not fill over the
// finished pane; it is set back to solid for later drawing. The right and bottom lines fall on the
// last pixel inside the client area.
void TkrNavBarOffice11NavPanePainter::DrawBorder() {
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    TCanvas& canvas = Canvas();
    canvas.Brush.Style = BS_NULL;
    canvas.Pen.Style = PS_SOLID;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = static_cast<uint32_t>(v->BorderColor());
    canvas.Rectangle(0, 0, v->ClientWidth(), v->ClientHeight());
    canvas.Brush.Style = BS_SOLID;
}

void TkrNavBarOffice11NavPanePainter::DrawHeader() {
    TkrCustomNavBar* bar = NavBar();
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    if (Handled(bar->CustomDraw.OnCustomDrawNavigationPaneHeader, bar, Canvas(), v)) return;
    TRect r = v->HeaderRect();
    r.Top += 1;
    BackgroundPainterClass()->DrawBackground(Canvas(), r, v->HeaderImage(), false, clNone, v->HeaderBackColor(),
                                             v->HeaderBackColor2(), v->HeaderAlphaBlending(),
                                             v->HeaderAlphaBlending2(), v->HeaderGradientMode());
    DrawHeaderText();
}

// Shows the caption of the active group. With no active group, or an invisible one, the header
// stays without text, in line with the list of groups, which then has no body either.
void TkrNavBarOffice11NavPanePainter::DrawHeaderText() {
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    TCanvas& canvas = Canvas();
    TRect r = v->HeaderRect();
    r.Left += v->GroupCaptionImageTextGap();
    TkrNavBarGroup* active = NavBar()->ActiveGroup();
    const std::string text = active && active->Visible() ? active->Caption() : std::string();
    canvas.Brush.Style = BS_NULL;
    canvas.Font = v->HeaderFont()->CanvasFont();
    canvas.Font.Color = static_cast<uint32_t>(v->HeaderFontColor());
    canvas.DrawText(Utf8ToWide(text), r, v->HeaderDrawFlags());
    canvas.Brush.Style = BS_SOLID;
}

// The panel is drawn as an idle button with state 0; highlights belong to the sign and the items,
// which are drawn over it afterwards.
void TkrNavBarOffice11NavPanePainter::DrawOverflowPanel() {
    TkrCustomNavBar* bar = NavBar();
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    if (Handled(bar->CustomDraw.OnCustomDrawNavigationPaneOverflowPanel, bar, Canvas(), v)) return;
    PainterClassOf<TkrNavBarOffice11NavPaneGroupButtonPainter>()->DrawButton(
        Canvas(), v->OverflowPanelRect(), v->OverflowPanelImage(), v->OverflowPanelBackColor(),
        v->OverflowPanelBackColor2(), v->OverflowPanelAlphaBlending(), v->OverflowPanelAlphaBlending2(),
        v->OverflowPanelGradientMode(), v->BorderColor(), 0);
    DrawOverflowPanelSign();
    DrawOverflowPanelItems();
}

void TkrNavBarOffice11NavPanePainter::DrawOverflowPanelSign() {
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    const TBitmap* sign = NavPaneBitmap(npbOverflow);
    const TRect r = v->OverflowPanelSignRect();
    // Nothing is drawn if the pane is so narrow that the sign would reach the panel's left edge or
    // go beyond it.
    if (!sign || sign->Empty() || v->OverflowPanelRect().Left >= r.Left) return;
    TkrCustomNavBar* bar = NavBar();
    // Pressed goes before hot-tracked, as the mouse is usually still over the sign while it is
    // pressed. In the idle state nothing is filled and the panel shows through.
    if (bar->OverflowSignPressed) FillPaneGradient(Canvas(), r, Pane().SelectedHotTrackedColor1, Pane().SelectedHotTrackedColor2);
    else if (bar->OverflowSignHotTracked) FillPaneGradient(Canvas(), r, Pane().HotTrackedColor1, Pane().HotTrackedColor2);
    DrawBitmapAt(Canvas(), r.Left + (RectWidth(r) - sign->Width()) / 2, r.Top + (RectHeight(r) - sign->Height()) / 2,
                 *sign);
}

void TkrNavBarOffice11NavPanePainter::DrawOverflowPanelItems() {
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    TkrCustomNavBar* bar = NavBar();
    TCanvas& canvas = Canvas();
    const TlfImageList* images = v->OverflowPanelImages();
    for (int32_t k = 0; k < v->OverflowVisibleItemCount(); ++k) {
        const TkrNavBarOverflowItem& item = v->OverflowItems(k);
        const bool hot = k == bar->OverflowHotIndex;
        // A pressed item and the active group's item look the same; the mouse over either gives
        // the combined colours. The indexes kept by the bar count from the first overflow item,
        // just as k does.
        if (k == bar->OverflowPressedIndex || item.Group == bar->ActiveGroup()) {
            if (hot) FillPaneGradient(canvas, item.Rect, Pane().SelectedHotTrackedColor1, Pane().SelectedHotTrackedColor2);
            else FillPaneGradient(canvas, item.Rect, Pane().SelectedColor1, Pane().SelectedColor2);
        } else if (hot) {
            FillPaneGradient(canvas, item.Rect, Pane().HotTrackedColor1, Pane().HotTrackedColor2);
        }
        const int32_t index = v->OverflowPanelImageIndex(item.Group);
        // A group without a usable image gets the default one of the matching size, so its item
        // does not stay blank. It is drawn unscaled from the top left corner of the image area.
        if (TkrBaseImagePainter::IsValidImage(images, index)) {
            ImagePainterClass()->DrawImage(canvas, images, index, item.ImageRect, true);
        } else if (const TBitmap* fallback = NavPaneBitmap(
                       bar->NavigationPaneOverflowPanelUseSmallImages() ? npbDefaultSmall : npbDefaultLarge)) {
            DrawBitmapAt(canvas, item.ImageRect.Left, item.ImageRect.Top, *fallback);
        }
    }
}

void TkrNavBarOffice11NavPanePainter::DrawSplitter() {
    TkrCustomNavBar* bar = NavBar();
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    TCanvas& canvas = Canvas();
    if (Handled(bar->CustomDraw.OnCustomDrawNavigationPaneSplitter, bar, canvas, v)) return;
    const TRect r = v->SplitterRect();
    // A white line of one pixel forms the upper edge, so the gradient starts one pixel lower.
    FillRectSolid(canvas, TRect{r.Left, r.Top, r.Right, r.Top + 1}, 0xFFFFFF);
    BackgroundPainterClass()->DrawBackground(canvas, TRect{r.Left, r.Top + 1, r.Right, r.Bottom}, nullptr, false, clNone,
                                             v->SplitterBackColor(), v->SplitterBackColor2(),
                                             v->SplitterAlphaBlending(), v->SplitterAlphaBlending2(),
                                             v->SplitterGradientMode());
    DrawSplitterSign();
}

void TkrNavBarOffice11NavPanePainter::DrawSplitterSign() {
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    const TBitmap* grip = NavPaneBitmap(npbSplitter);
    if (!grip || grip->Empty()) return;
    const TRect r = v->SplitterRect();
    const int32_t x = r.Left + (RectWidth(r) - grip->Width()) / 2;
    // The grip is left out when the splitter is too narrow to hold it; otherwise it would stick
    // out at the left.
    if (v->OverflowPanelRect().Left >= x) return;
    DrawBitmapAt(Canvas(), x, r.Top + (RectHeight(r) - grip->Height()) / 2, *grip);
}

// Goes by the hot item and hot sign recorded in the bar. Any other hint is drawn by the base
// class.
void TkrNavBarOffice11NavPanePainter::DrawHintWindow(TCanvas& hintCanvas, const TRect& clientRect) {
    TkrCustomNavBar* bar = NavBar();
    if (bar->OverflowHotIndex >= 0 || bar->OverflowSignHotTracked) DrawOverflowPanelHintWindow(hintCanvas, clientRect);
    else TkrNavBarPainter::DrawHintWindow(hintCanvas, clientRect);
}

void TkrNavBarOffice11NavPanePainter::DrawOverflowPanelHintWindow(TCanvas& hintCanvas, const TRect& clientRect) {
    TkrCustomNavBar* bar = NavBar();
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    TkrNavBarGroup* group = nullptr;
    // The index is kept in the bar and the list in the view info, so it is checked against the
    // current count before use. For the sign the group stays null, and the handler gets null too.
    if (!bar->OverflowSignHotTracked && bar->OverflowHotIndex >= 0 && bar->OverflowHotIndex < v->OverflowItemCount())
        group = v->OverflowItems(bar->OverflowHotIndex).Group;
    TRect r = clientRect;
    if (Handled(bar->CustomDraw.OnCustomDrawNavigationPaneOverflowPanelHint, bar, hintCanvas, group, v->HintText(), r))
        return;
    PainterClassOf<TkrNavBarHintPainter>()->DrawHint(hintCanvas, r, Utf8ToWide(v->HintText()), v->HintImage(),
                                                     v->HintBackColor(), v->HintBackColor2(), v->HintAlphaBlending(),
                                                     v->HintAlphaBlending2(), v->HintGradientMode(), v->HintFont());
}

// Paints one row in layers: menu background, image column, highlight, image, text. A selected row
// is highlighted across its whole width, and if it is also checked its image column is marked on
// top of that; a checked row that is not selected gets just the marked column.
void TkrNavBarOffice11NavPanePainter::DrawPopupMenuItem(TCanvas& canvas, const TRect& rect,
                                                        const TlfImageList* imageList, int imageIndex,
                                                        const std::string& caption, TkrNavBarElementStates state) {
    TkrNavBarOffice11NavPaneViewInfo* v = PaneViewInfo();
    BackgroundPainterClass()->DrawBackground(canvas, rect, nullptr, false, clNone, SysColor(COLOR_MENU), SysColor(COLOR_MENU), 255, 255,
                                             gmVertical);
    const int32_t margin = v->MenuImageMargin();
    TRect column = rect;
    column.Right = rect.Left + 2 * margin + v->SmallImageWidth();
    FillRectGradient(canvas, column, ColorToRGB(Pane().GroupCaptionColor1), ColorToRGB(Pane().GroupCaptionColor2), true);
    if (caption != "-") {
        column = RectInflate(column, -1, -1);
        const TkrButtonPainterClass button = PainterClassOf<TkrNavBarOffice11NavPaneButtonPainter>();
        if (HasState(state, nesSelected)) {
            button->DrawButton(canvas, rect, nullptr, Pane().HotTrackedColor1, Pane().HotTrackedColor2, 255, 255,
                               gmVertical, Pane().BorderColor, 0);
            if (HasState(state, nesActive))
                button->DrawButton(canvas, column, nullptr, Pane().SelectedColor1, Pane().SelectedColor2, 255, 255,
                                   gmVertical, Pane().BorderColor, 0);
        } else if (HasState(state, nesActive)) {
            button->DrawButton(canvas, column, nullptr, Pane().HotTrackedColor1, Pane().HotTrackedColor1, 255, 255,
                               gmVertical, Pane().BorderColor, 0);
        }
        // Together with the inset of 1 above, this makes an inset of margin: with a margin of 3 it
        // is 1 + 2. The image thus starts margin pixels from the row's left and top, which centres
        // it in the height set by OnMeasureItem.
        column = RectInflate(column, 1 - margin, 1 - margin);
        if (imageList && imageIndex >= 0 && imageIndex < imageList->Count())
            imageList->Draw(canvas, column.Left, column.Top, imageIndex, !HasState(state, nesDisabled));
        TRect text = rect;
        // The text starts after the image column plus an indent, so rows without an image line up
        // with the others.
        text.Left = rect.Left + 2 * margin + v->SmallImageWidth() + v->MenuTextIndent();
        canvas.Brush.Style = BS_NULL;
        canvas.Font.Color = static_cast<uint32_t>(HasState(state, nesDisabled) ? SysColor(COLOR_GRAYTEXT) : SysColor(COLOR_MENUTEXT));
        canvas.DrawText(Utf8ToWide(caption), text, DT_SINGLELINE | DT_VCENTER);
        canvas.Brush.Style = BS_SOLID;
    } else {
        const TColor base = ColorToRGB(Pane().GroupCaptionColor2);
        // Takes 80 percent of a channel, with the added 50 for rounding: 200 gives 160 and 33
        // gives 26.
        const auto dark = [](int channel) { return static_cast<uint8_t>((channel * 80 + 50) / 100); };
        const TColor line = RGBColor(dark(RedOf(base)), dark(GreenOf(base)), dark(BlueOf(base)));
        canvas.Pen.Color = static_cast<uint32_t>(line);
        canvas.Pen.Width = 1;
        canvas.Pen.Style = PS_SOLID;
        const int32_t y = column.Top + RectHeight(rect) / 2;
        canvas.MoveTo(column.Right + RectWidth(column) / 2, y);
        canvas.LineTo(rect.Right, y);
    }
}

// ------------------------------------------------------------------ registration

namespace {
// Holds a pair of functions: the first registers the view with its painter class, the second
// removes it under the same id. The two functions below pass the calls on to it.
TkrNavBarViewsUnit gUnit(
    [] {
        RegisterNavBarView(kNavPaneViewID, kNavPaneViewName,
                           NavBarPainterClassOf<TkrNavBarOffice11NavPanePainter>("TkrNavBarOffice11NavPanePainter"));
    },
    [] { UnregisterNavBarView(kNavPaneViewID); });
}  // namespace

void InitializeNavBarOffice11Views() { gUnit.Initialize(); }
// Takes the view off the list again; meant as the counterpart of InitializeNavBarOffice11Views.
void FinalizeNavBarOffice11Views() { gUnit.Finalize(); }
