/*
 * Lays out, styles and draws the tool-box look on top of the base views. The scroll buttons are
 * placed in the space the base layout cuts from the captions of the active group and the one after
 * it. Hints are measured in LinkHintRect from the link's own caption rectangle, and
 * DrawLinkHintWindow later repaints the link at that width inside the hint window, so the two have
 * to agree. The painter creates the view infos and is registered as view 5 by the unit at the end.
 */
#include "navbar/nb_toolbox_views.h"

#include <algorithm>

#include "navbar/lf_geometry.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_views_factory.h"
#include "platform/codepage.h"

namespace {
// The colours are set after ResetValues, which would otherwise overwrite them.
void ResetFilled(TkrNavBarDefaultStyle* style, TColor color) {
    style->ResetValues();
    style->SetBackColor(color);
    style->SetBackColor2(color);
}

// The square of the caption's height at the right end of the caption,
// moved into the space the caption leaves free.
TRect ButtonSquare(const TRect& caption) {
    // The base layout shortens such a caption by its height plus 2, and h + 2 undoes exactly that.
    // A caption {1, 1, 80, 21} has h = 20; its end square {60, 1, 80, 21} moves by 22 to {82, 1,
    // 102, 21}, ending where the full caption would have ended.
    const int32_t h = RectHeight(caption);
    return RectOffset(TRect{caption.Right - h, caption.Top, caption.Right, caption.Bottom}, h + 2, 0);
}
}  // namespace

void TkrNavBarVSToolBoxViewInfo::CalcTopScrollButtonRect() {
    // Cleared first, so that an early return leaves an empty rectangle, which counts as a hidden
    // button. The disabled state is not tested here, unlike in the base, so the button keeps its
    // place when there is nothing to scroll.
    topScrollButtonRect_ = {};
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (GroupViewInfoCount() == 0 || !active) return;
    topScrollButtonRect_ = ButtonSquare(active->CaptionRect());
}

void TkrNavBarVSToolBoxViewInfo::CalcBottomScrollButtonRect() {
    bottomScrollButtonRect_ = {};
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (GroupViewInfoCount() == 0 || !active) return;
    const int index = IndexOfGroupViewInfo(active);
    // With a group below, the button sits beside that group's caption, for which the layout also
    // reserves space.
    if (index < GroupViewInfoCount() - 1) {
        bottomScrollButtonRect_ = ButtonSquare(GroupViewInfos(index + 1)->CaptionRect());
    } else {
        // The last group has no caption below it, so the square slides down by the height of the
        // items. With a caption at 1 to 21 and items at 21 to 121 it moves by 100 to 101 to 121,
        // flush with the bottom of the items.
        bottomScrollButtonRect_ = RectOffset(ButtonSquare(active->CaptionRect()), 0, RectHeight(active->ItemsRect()));
    }
}

std::string TkrNavBarVSToolBoxViewInfo::LinkHintText(TkrNavBarItemLink* link) {
    std::string text = TkrNavBarBaseViewInfo::LinkHintText(link);
    // A link without a hint shows its caption instead, which lets a cut caption be read in full.
    if (text.empty() && link && link->Item()) text = link->Item()->Caption();
    return text;
}

TRect TkrNavBarVSToolBoxViewInfo::LinkHintRect(TkrNavBarItemLink* link) {
    TkrNavBarLinkViewInfo* info = LinkViewInfoOf(link);
    if (!info) return TkrNavBarBaseViewInfo::LinkHintRect(link);
    TCanvas& canvas = Painter()->Canvas();
    canvas.Font = HintFont()->CanvasFont();
    TRect r = info->CaptionRect();
    // Measured on a copy, because DT_CALCRECT overwrites the rectangle it is given while r must
    // keep the caption's place.
    TRect measured = r;
    canvas.DrawText(LinkHintText(link), measured, info->CaptionDrawFlags() | DT_CALCRECT);
    // The hint only grows to the right: a caption 40 wide with text 100 wide becomes 104 wide,
    // while shorter text leaves the width at 40.
    if (RectWidth(measured) > RectWidth(r)) r.Right = r.Left + RectWidth(measured) + 4;
    const TPoint origin = NavBar()->ClientOrigin();
    return RectOffset(r, origin.X, origin.Y);
}

void TkrNavBarVSToolBoxViewInfo::ResetBackgroundStyle() { ResetFilled(Default(dsBackground), SysColor(COLOR_BTNFACE)); }
void TkrNavBarVSToolBoxViewInfo::ResetGroupBackgroundStyle() {
    ResetFilled(Default(dsGroupBackground), SysColor(COLOR_BTNFACE));
}
void TkrNavBarVSToolBoxViewInfo::ResetGroupHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsGroupHeader);
    ResetFilled(style, SysColor(COLOR_BTNFACE));
    style->Font()->SetColor(SysColor(COLOR_BTNTEXT));
}
void TkrNavBarVSToolBoxViewInfo::ResetItemStyle() {
    TkrNavBarDefaultStyle* style = Default(dsItem);
    style->ResetValues();
    style->Font()->SetColor(SysColor(COLOR_BTNTEXT));
    style->SetHAlignment(haCenter);
}
// dsItem has to be reset before this, and the colour set after the copy, which would replace it.
void TkrNavBarVSToolBoxViewInfo::ResetItemDisabledStyle() {
    CopyStyle(dsItemDisabled, dsItem);
    Default(dsItemDisabled)->Font()->SetColor(SysColor(COLOR_BTNSHADOW));
}

// One pixel inside the whole link, where the base frames just the image: {0, 0, 100, 20} gives {1,
// 1, 99, 19}.
TRect TkrNavBarVSToolBoxLinkViewInfo::SelectionRect() { return RectInflate(Rect(), -1, -1); }

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarVSToolBoxPainter::CreateViewInfo() {
    return std::make_unique<TkrNavBarVSToolBoxViewInfo>(this);
}
std::unique_ptr<TkrNavBarLinkViewInfo> TkrNavBarVSToolBoxPainter::CreateLinkViewInfo(
    TkrNavBarGroupViewInfo* groupViewInfo, TkrNavBarItemLink* link, bool captionVisible, bool imageVisible) {
    return std::make_unique<TkrNavBarVSToolBoxLinkViewInfo>(groupViewInfo, link, captionVisible, imageVisible);
}
TkrButtonPainterClass TkrNavBarVSToolBoxPainter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarVSToolBoxButtonPainter>();
}
TkrSelectionPainterClass TkrNavBarVSToolBoxPainter::SelectionPainterClass() const {
    return PainterClassOf<TkrNavBarVSToolBoxSelectionPainter>();
}

void TkrNavBarVSToolBoxPainter::DrawLinkHintWindow(TCanvas& hintCanvas, const TRect& clientRect) {
    TkrCustomNavBar* bar = NavBar();
    TkrNavBarItemLink* link = bar->HotTrackedLink;
    TkrNavBarLinkViewInfo* l = link ? ViewInfo()->LinkViewInfoOf(link) : nullptr;
    // Without a hot-tracked link that is laid out and has an item there is nothing to redraw, so
    // the inherited hint is drawn.
    if (!l || !l->Item()) {
        TkrNavBarFlatPainter::DrawLinkHintWindow(hintCanvas, clientRect);
        return;
    }
    if (bar->CustomDraw.OnCustomDrawLinkHint) {
        // The handler gets a copy of the client rectangle; unless it sets handled, the normal
        // drawing follows and ignores changes to r.
        TRect r = clientRect;
        bool handled = false;
        bar->CustomDraw.OnCustomDrawLinkHint(bar, hintCanvas, link, ViewInfo()->HintText(), r, handled);
        if (handled) return;
    }
    // The link drawn again in the hint window's coordinates: its selection
    // rectangle starts at (0, 0).
    const TRect selection = l->SelectionRect();
    // A selection at {1, 41, 99, 59} gives dx = -1 and dy = -41 and so becomes {0, 0, 98, 18}.
    // Image and caption move by the same amounts and keep their places relative to it.
    const int32_t dx = -selection.Left, dy = -selection.Top;
    const int32_t hintWidth = RectWidth(ViewInfo()->LinkHintRect(link));
    TRect area = RectOffset(selection, dx, dy);
    area.Right = std::max(area.Right, area.Left + hintWidth);
    TkrNavBarGroupViewInfo* g = l->GroupViewInfo();
    // Painted from back to front: group background, selection, image, text. Another order would
    // cover what was drawn before.
    BackgroundPainterClass()->DrawBackground(hintCanvas, area, g->BackgroundImage(), false, SysColor(COLOR_BTNFACE),
                                             g->BackgroundBackColor(), g->BackgroundBackColor2(),
                                             g->BackgroundAlphaBlending(), g->BackgroundAlphaBlending2(),
                                             g->BackgroundGradientMode());
    SelectionPainterClass()->DrawSelection(hintCanvas, area, g->BackgroundBackColor(), NesBit(nesHotTracked));
    if (l->IsImageVisible())
        ImagePainterClass()->DrawImage(hintCanvas, l->ImageList(), l->ImageIndex(), RectOffset(l->ImageRect(), dx, dy),
                                       true);
    hintCanvas.Brush.Style = BS_NULL;
    if (TFont* font = l->Font()) hintCanvas.Font = font->CanvasFont();
    // Set after the font, since assigning the font replaces its colour too.
    hintCanvas.Font.Color = static_cast<uint32_t>(l->FontColor());
    TRect caption = RectOffset(l->CaptionRect(), dx, dy);
    // The caption gets the full hint width, not the cut width it has in the bar.
    caption.Right = caption.Left + hintWidth;
    hintCanvas.DrawText(Utf8ToWide(l->Item()->Caption()), caption, l->CaptionDrawFlags());
}

namespace {
TkrNavBarViewsUnit gUnit(
    [] {
        RegisterNavBarView(5, "VSToolBoxView",
                           NavBarPainterClassOf<TkrNavBarVSToolBoxPainter>("TkrNavBarVSToolBoxPainter"));
    },
    [] { UnregisterNavBarView(5); });
}  // namespace

void InitializeNavBarVSToolBoxViews() { gUnit.Initialize(); }
void FinalizeNavBarVSToolBoxViews() { gUnit.Finalize(); }
