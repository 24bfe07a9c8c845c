// The painter's drawing steps: the bar background, every visible group
// (client background, border, links, caption), the scroll buttons, the
// drop marks and the hints, each through the element painter the view
// chooses and after the bar's custom-draw event.
#include <algorithm>

#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "platform/codepage.h"

namespace {

// Rectangles that merely touch do not intersect: 0..10 and 10..20 compare 10 < 10 and fail. An
// empty rectangle intersects nothing.
bool Intersects(const TRect& a, const TRect& b) {
    return std::max(a.Left, b.Left) < std::min(a.Right, b.Right) && std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
}

// The right and bottom edges lie outside, which is why the drop mark passes a rectangle enlarged
// by one.
bool Contains(const TRect& r, const TPoint& p) {
    return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

// True means the event has taken over the step, and the caller then leaves out its own drawing.
template <class Event, class... Args>
bool Handled(const Event& event, Args&&... args) {
    return CustomDrawHandled(event, std::forward<Args>(args)...);
}

}  // namespace

// The drawing steps ask for the painter class through these virtuals at each call, so an override
// decides the look without any state kept here.
TkrBackgroundPainterClass TkrNavBarPainter::BackgroundPainterClass() const {
    return PainterClassOf<TkrBaseBackgroundPainter>();
}
TkrButtonPainterClass TkrNavBarPainter::ButtonPainterClass() const { return PainterClassOf<TkrBaseButtonPainter>(); }
TkrDropTargetGroupPainterClass TkrNavBarPainter::DropTargetGroupPainterClass() const {
    return PainterClassOf<TkrBaseDropTargetGroupPainter>();
}
TkrDropTargetLinkPainterClass TkrNavBarPainter::DropTargetLinkPainterClass() const {
    return PainterClassOf<TkrBaseDropTargetLinkPainter>();
}
TkrGroupBackgroundPainterClass TkrNavBarPainter::GroupBackgroundPainterClass() const {
    return PainterClassOf<TkrBaseGroupBackgroundPainter>();
}
TkrGroupBorderPainterClass TkrNavBarPainter::GroupBorderPainterClass() const {
    return PainterClassOf<TkrBaseGroupBorderPainter>();
}
TkrImagePainterClass TkrNavBarPainter::ImagePainterClass() const { return PainterClassOf<TkrBaseImagePainter>(); }
TkrScrollButtonsPainterClass TkrNavBarPainter::ScrollButtonsPainterClass() const {
    return PainterClassOf<TkrBaseScrollButtonsPainter>();
}
TkrSelectionPainterClass TkrNavBarPainter::SelectionPainterClass() const {
    return PainterClassOf<TkrBaseSelectionPainter>();
}
TkrSignPainterClass TkrNavBarPainter::SignPainterClass() const { return PainterClassOf<TkrBaseSignPainter>(); }

// ------------------------------------------------------------------ the bar

void TkrNavBarPainter::DrawNavBarControl() {
    TkrCustomNavBar* bar = NavBar();
    TCanvas& canvas = Canvas();
    TkrNavBarViewInfo* viewInfo = ViewInfo();
    // The scroll buttons leave the clip without their rectangles; the next
    // redraw starts from the whole buffer again.
    const int saved = canvas.SaveDC();
    // The background goes first because the groups, buttons and marks are painted over it.
    if (!Handled(bar->CustomDraw.OnCustomDrawBackground, bar, canvas, viewInfo)) DrawBackground();
    // Read before the scroll buttons cut their rectangles out of the clip. Groups wholly outside
    // it are skipped, events included.
    const TRect visible = canvas.ClipRect();
    for (int i = 0; i < viewInfo->GroupViewInfoCount(); ++i) {
        TkrNavBarGroupViewInfo* group = viewInfo->GroupViewInfos(i);
        if (Intersects(group->Rect(), visible)) DrawGroup(group);
    }
    // The buttons cover the groups drawn before them. The default button steps then exclude their
    // rectangles from the clip, so the drop marks that follow cannot paint over those buttons.
    DrawScrollButtons();
    DrawDropTargetGroupSelection();
    DrawDropTargetLinkSelection();
    canvas.RestoreDC(saved);
}

void TkrNavBarPainter::DrawBackground() {
    TkrNavBarViewInfo* v = ViewInfo();
    // The area is the view info's client size and not the buffer's, since Prepare may keep the
    // buffer larger than the client.
    const TRect client{0, 0, v->ClientWidth(), v->ClientHeight()};
    BackgroundPainterClass()->DrawBackground(Canvas(), client, v->BackgroundImage(), true, NavBar()->Color,
                                             v->BackgroundBackColor(), v->BackgroundBackColor2(),
                                             v->BackgroundAlphaBlending(), v->BackgroundAlphaBlending2(),
                                             v->BackgroundGradientMode());
}

// ------------------------------------------------------------------ groups

void TkrNavBarPainter::DrawGroup(TkrNavBarGroupViewInfo* g) {
    TkrCustomNavBar* bar = NavBar();
    TCanvas& canvas = Canvas();
    // One event stands for both background and border, so a handler that takes it replaces the two
    // together.
    if (!Handled(bar->CustomDraw.OnCustomDrawGroupClientBackground, bar, canvas, g)) {
        DrawGroupBackground(g);
        DrawGroupBorder(g);
    }
    // A group that shows its own control gets no links, and the foreground event is not raised for
    // it either, because the first test ends the condition.
    if (!g->ShownControl() && !Handled(bar->CustomDraw.OnCustomDrawGroupClientForeground, bar, canvas, g))
        DrawGroupItems(g);
    // The caption comes after the items, so it stays on top wherever the two overlap.
    if (g->IsCaptionVisible() && !Handled(bar->CustomDraw.OnCustomDrawGroupCaption, bar, canvas, g))
        DrawGroupCaption(g);
}

void TkrNavBarPainter::DrawGroupBackground(TkrNavBarGroupViewInfo* g) {
    GroupBackgroundPainterClass()->DrawGroupBackground(Canvas(), g->ItemsRect(), g->BackgroundImage(),
                                                       g->BackgroundBackColor(), g->BackgroundBackColor2(),
                                                       g->BackgroundAlphaBlending(), g->BackgroundAlphaBlending2(),
                                                       g->BackgroundGradientMode());
}

void TkrNavBarPainter::DrawGroupBorder(TkrNavBarGroupViewInfo* g) {
    // The background step runs for closed groups too, but the border is drawn just around an open
    // one.
    if (!ViewInfo()->IsGroupOpen(g->Group())) return;
    GroupBorderPainterClass()->DrawGroupBorder(Canvas(), g->ItemsRect(), g->BorderColor(), g->IsCaptionVisible());
}

void TkrNavBarPainter::DrawGroupCaption(TkrNavBarGroupViewInfo* g) {
    // The button fills the caption's rectangle, so it has to precede the text, image and sign that
    // lie on it.
    DrawGroupCaptionButton(g);
    DrawGroupCaptionText(g);
    if (g->IsCaptionImageVisible()) DrawGroupCaptionImage(g);
    if (g->IsCaptionSignVisible()) DrawGroupCaptionSign(g);
}

void TkrNavBarPainter::DrawGroupCaptionButton(TkrNavBarGroupViewInfo* g) {
    ButtonPainterClass()->DrawButton(Canvas(), g->CaptionRect(), g->CaptionImage(), g->CaptionBackColor(),
                                     g->CaptionBackColor2(), g->CaptionAlphaBlending(), g->CaptionAlphaBlending2(),
                                     g->CaptionGradientMode(), g->CaptionBorderColor(), g->State());
}

void TkrNavBarPainter::DrawGroupCaptionText(TkrNavBarGroupViewInfo* g) {
    TCanvas& canvas = Canvas();
    // The null brush keeps the text from filling a background over the button just drawn.
    canvas.Brush.Style = BS_NULL;
    // The font is assigned as a whole, colour included, so the caption's colour must be set after
    // it. Without a font of its own the group uses the one the canvas holds.
    if (TFont* font = g->CaptionFont()) canvas.Font = font->CanvasFont();
    canvas.Font.Color = static_cast<uint32_t>(g->CaptionFontColor());
    TRect r = g->CaptionTextRect();
    canvas.DrawText(Utf8ToWide(g->Group()->Caption()), r, g->CaptionDrawFlags());
}

void TkrNavBarPainter::DrawGroupCaptionImage(TkrNavBarGroupViewInfo* g) {
    // The last argument is the enabled state: a fixed true for a caption, while DrawLinkImage
    // passes the state of the link's item.
    ImagePainterClass()->DrawImage(Canvas(), g->CaptionImageList(), g->CaptionImageIndex(), g->CaptionImageRect(),
                                   true);
}

void TkrNavBarPainter::DrawGroupCaptionSign(TkrNavBarGroupViewInfo* g) {
    // The sign needs two consents: the layout's IsCaptionSignVisible, tested by the caller, and
    // the group's own ShowExpandButton.
    if (!g->Group()->ShowExpandButton()) return;
    SignPainterClass()->DrawSign(Canvas(), g->CaptionSignRect(), g->CaptionSignColor(), g->CaptionBackColor(),
                                 g->CaptionBackColor2(), g->State());
}

void TkrNavBarPainter::DrawGroupControl(TCanvas& canvas, const TRect& r, TkrNavBarGroupViewInfo* g) {
    // Uses the painter class of the group's client area with the control's own colours, on the
    // canvas handed in and not on the back buffer.
    GroupBackgroundPainterClass()->DrawGroupBackground(canvas, r, g->ControlImage(), g->ControlBackColor(),
                                                       g->ControlBackColor2(), g->ControlAlphaBlending(),
                                                       g->ControlAlphaBlending2(), g->ControlGradientMode());
}

void TkrNavBarPainter::DrawGroupItems(TkrNavBarGroupViewInfo* g) {
    TCanvas& canvas = Canvas();
    const TRect items = g->ItemsRect();
    for (int i = 0; i < g->LinkViewInfoCount(); ++i) {
        TkrNavBarLinkViewInfo* link = g->LinkViewInfos(i);
        const TRect r = link->Rect();
        // The two edges are treated differently. With items at 100..200, a link at 90..110 is
        // skipped whole, while one at 190..210 is drawn and loses its part below 200. A link
        // starting exactly at 200 passes this test, but the clip below then removes all of it.
        if (r.Top < items.Top || r.Top > items.Bottom) continue;
        // A link cut by the bottom edge is clipped there; the clip the
        // caller set comes back afterwards.
        const int saved = canvas.SaveDC();
        if (r.Bottom > items.Bottom) canvas.ExcludeClipRect(TRect{r.Left, items.Bottom, r.Right, r.Bottom});
        DrawLink(link);
        canvas.RestoreDC(saved);
    }
}

// ------------------------------------------------------------------ links

void TkrNavBarPainter::DrawLink(TkrNavBarLinkViewInfo* l) {
    TkrCustomNavBar* bar = NavBar();
    // A handler that takes this event replaces selection, image and caption at once.
    if (Handled(bar->CustomDraw.OnCustomDrawLink, bar, Canvas(), l)) return;
    // Drawn first, so that the image and caption lie on top of the selection.
    DrawLinkSelection(l);
    const TlfImageList* images = l->ImageList();
    // An index outside the list, such as -1 or one equal to the count, leaves out the picture, but
    // the caption is still drawn.
    if (images && l->ImageIndex() >= 0 && l->ImageIndex() < images->Count() && l->IsImageVisible()) DrawLinkImage(l);
    DrawLinkCaption(l);
}

void TkrNavBarPainter::DrawLinkSelection(TkrNavBarLinkViewInfo* l) {
    // A link without an item, or with a disabled one, shows no selection whatever its state.
    if (!l->Item() || !l->Item()->Enabled()) return;
    SelectionPainterClass()->DrawSelection(Canvas(), l->SelectionRect(), l->GroupViewInfo()->BackgroundBackColor(),
                                           l->State());
}

void TkrNavBarPainter::DrawLinkImage(TkrNavBarLinkViewInfo* l) {
    ImagePainterClass()->DrawImage(Canvas(), l->ImageList(), l->ImageIndex(), l->ImageRect(),
                                   l->Item() && l->Item()->Enabled());
}

void TkrNavBarPainter::DrawLinkCaption(TkrNavBarLinkViewInfo* l) {
    if (!l->Item()) return;
    TCanvas& canvas = Canvas();
    TRect r = l->CaptionRect();
    // The caption is narrowed to the link's own width: 10..150 in a link at 20..120 becomes
    // 20..120. Text too long for that ends in an ellipsis through the flag added below. Top and
    // bottom stay as laid out.
    r.Left = std::max(r.Left, l->Rect().Left);
    r.Right = std::min(r.Right, l->Rect().Right);
    canvas.Brush.Style = BS_NULL;
    if (TFont* font = l->Font()) canvas.Font = font->CanvasFont();
    canvas.Font.Color = static_cast<uint32_t>(l->FontColor());
    canvas.DrawText(Utf8ToWide(l->Item()->Caption()), r, l->CaptionDrawFlags() | DT_END_ELLIPSIS);
}

// ------------------------------------------------------------------ scroll buttons

void TkrNavBarPainter::DrawScrollButtons() {
    TkrCustomNavBar* bar = NavBar();
    TkrNavBarViewInfo* v = ViewInfo();
    // The visibility test comes first, so a hidden button raises no custom-draw event.
    if (v->IsTopScrollButtonVisible() && !Handled(bar->CustomDraw.OnCustomDrawTopScrollButton, bar, Canvas(), v))
        DrawTopScrollButton();
    if (v->IsBottomScrollButtonVisible() &&
        !Handled(bar->CustomDraw.OnCustomDrawBottomScrollButton, bar, Canvas(), v))
        DrawBottomScrollButton();
}

void TkrNavBarPainter::DrawBottomScrollButton() {
    TkrNavBarViewInfo* v = ViewInfo();
    ScrollButtonsPainterClass()->DrawBottomButton(
        Canvas(), v->BottomScrollButtonRect(), ButtonPainterClass(), v->BottomScrollButtonBackColor(),
        v->BottomScrollButtonBackColor2(), v->BottomScrollButtonAlphaBlending(), v->BottomScrollButtonAlphaBlending2(),
        v->BottomScrollButtonGradientMode(), v->BorderColor(), v->BottomScrollButtonState());
    // Excluded after the drawing, since an earlier exclusion would clip away the button itself.
    // The cut lasts until DrawNavBarControl restores the saved canvas state.
    Canvas().ExcludeClipRect(v->BottomScrollButtonRect());
}

void TkrNavBarPainter::DrawTopScrollButton() {
    TkrNavBarViewInfo* v = ViewInfo();
    ScrollButtonsPainterClass()->DrawTopButton(
        Canvas(), v->TopScrollButtonRect(), ButtonPainterClass(), v->TopScrollButtonBackColor(),
        v->TopScrollButtonBackColor2(), v->TopScrollButtonAlphaBlending(), v->TopScrollButtonAlphaBlending2(),
        v->TopScrollButtonGradientMode(), v->BorderColor(), v->TopScrollButtonState());
    // As for the bottom button, the exclusion must follow the drawing and holds for the rest of
    // this redraw.
    Canvas().ExcludeClipRect(v->TopScrollButtonRect());
}

void TkrNavBarPainter::InvalidateScrollButtons() {
    TkrNavBarViewInfo* v = ViewInfo();
    // Just asks the bar to repaint these areas; none of the painter's pending-work flags is raised
    // here.
    if (v->IsTopScrollButtonVisible()) NavBar()->InvalidateRect(v->TopScrollButtonRect());
    if (v->IsBottomScrollButtonVisible()) NavBar()->InvalidateRect(v->BottomScrollButtonRect());
}

// ------------------------------------------------------------------ drop marks

void TkrNavBarPainter::DrawDropTargetGroupSelection() {
    const TkrNavBarDragState& drag = NavBar()->DragState;
    if (!drag.Dragging || !drag.DraggedGroup || !drag.AllowDropGroup) return;
    TkrNavBarViewInfo* v = ViewInfo();
    const TPoint p = NavBar()->MousePoint;
    // The caption under the pointer is tried before the client area, but the mark goes on the
    // target's caption in both cases. The dragged group itself gets no mark.
    TkrNavBarGroupViewInfo* target = v->GroupViewInfoAtCaption(p);
    if (!target) target = v->GroupViewInfoAtClient(p);
    if (!target || target->Group() == drag.DraggedGroup) return;
    DropTargetGroupPainterClass()->DrawDropTargetGroup(Canvas(), target->CaptionRect(), v->DropTargetGroupBackColor(),
                                                       v->DropTargetGroupBackColor2(),
                                                       v->DropTargetGroupAlphaBlending(),
                                                       v->DropTargetGroupAlphaBlending2(),
                                                       v->DropTargetGroupGradientMode());
}

void TkrNavBarPainter::DrawDropTargetLinkSelection() {
    const TkrNavBarDragState& drag = NavBar()->DragState;
    // With DraggedItem set the drag counts as an item's, even if a link is set too, and the test
    // against the neighbouring links does not apply.
    const bool dragsLink = drag.DraggedLink && !drag.DraggedItem;
    if (!drag.Dragging || (!drag.DraggedLink && !drag.DraggedItem) || !drag.AllowDropLink) return;
    TkrNavBarViewInfo* v = ViewInfo();
    TkrNavBarGroupViewInfo* g = nullptr;
    TkrNavBarLinkViewInfo *after = nullptr, *before = nullptr;
    // Fills the group and the neighbours of the drop position: before is the link ahead of it and
    // after the one behind. One of them may stay null, as at either end of the links.
    v->FindDropPosition(NavBar()->MousePoint, g, after, before);
    if (!g || (!after && !before)) return;
    // Dropping a link next to itself would leave it where it is, so no mark is shown there.
    if (dragsLink && ((before && before->Link() == drag.DraggedLink) || (after && after->Link() == drag.DraggedLink)))
        return;
    const bool icon = g->IsIconView();
    TPoint a, b;
    // The mark runs along the edge facing the gap, and before wins when both neighbours exist. For
    // a before at left 0, top 40, right 100, bottom 60, a list gives the line (0,60) to (100,60),
    // and an icon view the upright line (100,40) to (100,60). With just after, its top or left
    // edge is used.
    if (before) {
        a = icon ? TPoint{before->Rect().Right, before->Rect().Top} : TPoint{before->Rect().Left, before->Rect().Bottom};
        b = {before->Rect().Right, before->Rect().Bottom};
    } else {
        a = {after->Rect().Left, after->Rect().Top};
        b = icon ? TPoint{after->Rect().Left, after->Rect().Bottom} : TPoint{after->Rect().Right, after->Rect().Top};
    }
    // The ends may lie on the items' right or bottom edge.
    const TRect items = g->ItemsRect();
    const TRect reach{items.Left, items.Top, items.Right + 1, items.Bottom + 1};
    // Both ends must lie within reach, so a mark partly scrolled out of the group is left out
    // entirely.
    if (!Contains(reach, a) || !Contains(reach, b)) return;
    TPoint p1, p2, p3, p4, p5, p6;
    if (icon) {
        // In an icon view each arrow shrinks to a single point, which leaves a plain line from a
        // to b.
        p1 = p2 = p3 = a;
        p4 = p5 = p6 = b;
    } else {
        // The arrows sit at both ends of the line, tips inward. With a at (0,60), arrow 5 by 8 and
        // width 100, the left one is (5,60), (0,56), (0,64) and the right one (94,60), (99,56),
        // (99,64). A missing neighbour flattens its side: without after, p3 becomes (0,60) and
        // just the upper half remains. Here b has served the reach test alone.
        const int32_t w = v->DropIndicatorArrowWidth(), h = v->DropIndicatorArrowHeight();
        const int32_t width = g->Rect().Right - g->Rect().Left;
        p1 = {a.X + w, a.Y};
        p2 = before ? TPoint{a.X, a.Y - h / 2} : a;
        p3 = after ? TPoint{a.X, a.Y + h / 2} : a;
        p4 = {a.X + width - 1 - w, a.Y};
        p5 = {a.X + width - 1, p2.Y};
        p6 = {a.X + width - 1, p3.Y};
    }
    DropTargetLinkPainterClass()->DrawDropTargetLink(Canvas(), p1, p2, p3, p4, p5, p6, v->DropTargetLinkColor());
}

// ------------------------------------------------------------------ hints

void TkrNavBarPainter::DrawHintWindow(TCanvas& hintCanvas, const TRect& clientRect) {
    if (NavBar()->HotTrackedGroup) DrawGroupHintWindow(hintCanvas, clientRect);
    else if (NavBar()->HotTrackedLink) DrawLinkHintWindow(hintCanvas, clientRect);
}

namespace {

void PaintHint(TkrNavBarViewInfo* v, TCanvas& canvas, const TRect& r) {
    // The hint painter is fixed here and not chosen through a virtual, so a view changes its hints
    // by overriding the hint steps.
    PainterClassOf<TkrNavBarHintPainter>()->DrawHint(canvas, r, Utf8ToWide(v->HintText()), v->HintImage(),
                                                     v->HintBackColor(), v->HintBackColor2(), v->HintAlphaBlending(),
                                                     v->HintAlphaBlending2(), v->HintGradientMode(), v->HintFont());
}

}  // namespace

void TkrNavBarPainter::DrawGroupHintWindow(TCanvas& hintCanvas, const TRect& clientRect) {
    TkrCustomNavBar* bar = NavBar();
    TRect r = clientRect;
    // The event gets the local copy r, and the default drawing uses the same r afterwards, so a
    // change made by a handler that declines the drawing would carry over.
    if (Handled(bar->CustomDraw.OnCustomDrawGroupHint, bar, hintCanvas, bar->HotTrackedGroup, ViewInfo()->HintText(), r))
        return;
    PaintHint(ViewInfo(), hintCanvas, r);
}

void TkrNavBarPainter::DrawLinkHintWindow(TCanvas& hintCanvas, const TRect& clientRect) {
    TkrCustomNavBar* bar = NavBar();
    TRect r = clientRect;
    if (Handled(bar->CustomDraw.OnCustomDrawLinkHint, bar, hintCanvas, bar->HotTrackedLink, ViewInfo()->HintText(), r))
        return;
    PaintHint(ViewInfo(), hintCanvas, r);
}
