/*
 * Defines the two XP views and registers them together with the XP explorer bar. For XP1 the style
 * resets leave the group and caption colours at clNone, and the group view info reads that as "not
 * set" and puts system caption colours in their place. A style that sets both colours is therefore
 * drawn as it asks. XP2 has no view info of its own here: it only exchanges the part painters of
 * the Office 1 painter. The unit object at the end counts its users, so the views are registered
 * once however many callers start it.
 */
#include "navbar/nb_xp_views.h"

#include "navbar/lf_office11.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_views_factory.h"
#include "navbar/nb_xp_explorer_view.h"

namespace {
// Equal colours at both ends make a flat fill. The reset comes first so that the colours set after
// it stand.
void ResetFilled(TkrNavBarDefaultStyle* style, TColor color) {
    style->ResetValues();
    style->SetBackColor(color);
    style->SetBackColor2(color);
}
}  // namespace

void TkrNavBarXP1ViewInfo::ResetBackgroundStyle() {
    ResetFilled(Default(dsBackground), SysColor(COLOR_APPWORKSPACE));
}
// clNone is a marker rather than a colour to draw: BackgroundDefaulted looks for it and swaps in
// the system colours.
void TkrNavBarXP1ViewInfo::ResetGroupBackgroundStyle() { ResetFilled(Default(dsGroupBackground), clNone); }
void TkrNavBarXP1ViewInfo::ResetGroupHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsGroupHeader);
    // The same marker for captions, found by CaptionDefaulted.
    ResetFilled(style, clNone);
    style->Font()->SetColor(SysColor(COLOR_CAPTIONTEXT));
    style->SetHAlignment(haCenter);
}
void TkrNavBarXP1ViewInfo::ResetItemStyle() {
    TkrNavBarDefaultStyle* style = Default(dsItem);
    style->ResetValues();
    style->Font()->SetColor(SysColor(COLOR_BTNTEXT));
    style->SetHAlignment(haCenter);
}
void TkrNavBarXP1ViewInfo::ResetItemDisabledStyle() {
    // Starts from whatever the item style holds at this moment, then changes the text colour; set
    // before the copy, that colour would be overwritten.
    CopyStyle(dsItemDisabled, dsItem);
    Default(dsItemDisabled)->Font()->SetColor(SysColor(COLOR_BTNSHADOW));
}

// One missing colour is enough to replace the whole set: with the first colour set and the second
// clNone, both colours, both alphas and the direction take their defaults. The base getters are
// named in full because the overrides call this method, and calling them from here would recurse
// without end.
bool TkrNavBarXP1GroupViewInfo::BackgroundDefaulted() {
    return TkrNavBarGroupViewInfo::BackgroundBackColor() == clNone ||
           TkrNavBarGroupViewInfo::BackgroundBackColor2() == clNone;
}
bool TkrNavBarXP1GroupViewInfo::CaptionDefaulted() {
    return TkrNavBarGroupViewInfo::CaptionBackColor() == clNone || TkrNavBarGroupViewInfo::CaptionBackColor2() == clNone;
}

TColor TkrNavBarXP1GroupViewInfo::BackgroundBackColor() {
    // The gradient runs from a faded inactive caption colour to the full one in
    // BackgroundBackColor2.
    return BackgroundDefaulted() ? FadeColor(SysColor(COLOR_INACTIVECAPTION), 40)
                                 : TkrNavBarGroupViewInfo::BackgroundBackColor();
}
TColor TkrNavBarXP1GroupViewInfo::BackgroundBackColor2() {
    return BackgroundDefaulted() ? SysColor(COLOR_INACTIVECAPTION) : TkrNavBarGroupViewInfo::BackgroundBackColor2();
}
uint8_t TkrNavBarXP1GroupViewInfo::BackgroundAlphaBlending() {
    // Opaque, so the default gradient does not depend on the alpha values in the style.
    return BackgroundDefaulted() ? 255 : TkrNavBarGroupViewInfo::BackgroundAlphaBlending();
}
uint8_t TkrNavBarXP1GroupViewInfo::BackgroundAlphaBlending2() {
    return BackgroundDefaulted() ? 255 : TkrNavBarGroupViewInfo::BackgroundAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarXP1GroupViewInfo::BackgroundGradientMode() {
    return BackgroundDefaulted() ? gmHorizontal : TkrNavBarGroupViewInfo::BackgroundGradientMode();
}
TColor TkrNavBarXP1GroupViewInfo::CaptionBackColor() {
    return CaptionDefaulted() ? SysColor(COLOR_ACTIVECAPTION) : TkrNavBarGroupViewInfo::CaptionBackColor();
}
TColor TkrNavBarXP1GroupViewInfo::CaptionBackColor2() {
    if (!CaptionDefaulted()) return TkrNavBarGroupViewInfo::CaptionBackColor2();
    const TColor caption = SysColor(COLOR_ACTIVECAPTION);
    // Under the mouse both ends are the active caption colour, which makes the caption flat;
    // otherwise the second end is a scaled version of it.
    return NavBar()->HotTrackedGroup == Group() ? caption : ScaleColor(caption, 60);
}
uint8_t TkrNavBarXP1GroupViewInfo::CaptionAlphaBlending() {
    return CaptionDefaulted() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending();
}
uint8_t TkrNavBarXP1GroupViewInfo::CaptionAlphaBlending2() {
    return CaptionDefaulted() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarXP1GroupViewInfo::CaptionGradientMode() {
    return CaptionDefaulted() ? gmHorizontal : TkrNavBarGroupViewInfo::CaptionGradientMode();
}

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarXP1Painter::CreateViewInfo() {
    return std::make_unique<TkrNavBarXP1ViewInfo>(this);
}
std::unique_ptr<TkrNavBarGroupViewInfo> TkrNavBarXP1Painter::CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo,
                                                                                 TkrNavBarGroup* group,
                                                                                 bool captionVisible,
                                                                                 bool itemsVisible) {
    return std::make_unique<TkrNavBarXP1GroupViewInfo>(viewInfo, group, captionVisible, itemsVisible);
}
TkrScrollButtonsPainterClass TkrNavBarXP1Painter::ScrollButtonsPainterClass() const {
    return PainterClassOf<TkrNavBarXPScrollButtonsPainter>();
}
TkrSelectionPainterClass TkrNavBarXP1Painter::SelectionPainterClass() const {
    return PainterClassOf<TkrNavBarXPSelectionPainter>();
}
// Draws the caption with the flat button painter, whatever ButtonPainterClass names. Both gradient
// colours are derived from CaptionBackColor alone, without asking CaptionBackColor2: the first is
// faded by 40, the second is the colour itself, or the colour faded by 80 while the group is
// hot-tracked.
void TkrNavBarXP1Painter::DrawGroupCaptionButton(TkrNavBarGroupViewInfo* g) {
    const TColor back = g->CaptionBackColor();
    const bool hot = NavBar()->HotTrackedGroup == g->Group();
    PainterClassOf<TkrNavBarFlatButtonPainter>()->DrawButton(
        Canvas(), g->CaptionRect(), g->CaptionImage(), FadeColor(back, 40), hot ? FadeColor(back, 80) : back,
        g->CaptionAlphaBlending(), g->CaptionAlphaBlending2(), g->CaptionGradientMode(), g->CaptionBorderColor(),
        g->State());
}

// From here on XP2 only names the painters of single parts; layout and styles stay those of the
// Office 1 painter.
TkrBackgroundPainterClass TkrNavBarXP2Painter::BackgroundPainterClass() const {
    return PainterClassOf<TkrNavBarXPBackgroundPainter>();
}
TkrButtonPainterClass TkrNavBarXP2Painter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarXPButtonPainter>();
}
TkrGroupBackgroundPainterClass TkrNavBarXP2Painter::GroupBackgroundPainterClass() const {
    return PainterClassOf<TkrNavBarXPGroupBackgroundPainter>();
}
TkrScrollButtonsPainterClass TkrNavBarXP2Painter::ScrollButtonsPainterClass() const {
    return PainterClassOf<TkrNavBarXPScrollButtonsPainter>();
}
TkrSelectionPainterClass TkrNavBarXP2Painter::SelectionPainterClass() const {
    return PainterClassOf<TkrNavBarXPSelectionPainter>();
}

namespace {
// The numbers must be free when the first user starts the unit, as RegisterView throws on a
// duplicate.
TkrNavBarViewsUnit gUnit(
    [] {
        RegisterNavBarView(6, "XP1View", NavBarPainterClassOf<TkrNavBarXP1Painter>("TkrNavBarXP1Painter"));
        RegisterNavBarView(7, "XP2View", NavBarPainterClassOf<TkrNavBarXP2Painter>("TkrNavBarXP2Painter"));
        RegisterNavBarView(11, "XPExplorerBarView",
                           NavBarPainterClassOf<TkrNavBarXPExplorerBarPainter>("TkrNavBarXPExplorerBarPainter"));
    },
    [] {
        // Keep this list in step with the registrations above: a number left out would stay in the
        // registry and make the next start throw.
        for (int id : {6, 7, 11}) UnregisterNavBarView(id);
    });
}  // namespace

// Calls pair up with FinalizeNavBarXPViews. After two starts the count is -2; the first Finalize
// brings it to -1 and the views stay, the second reaches 0 and removes them. A Finalize without a
// start does nothing.
void InitializeNavBarXPViews() { gUnit.Initialize(); }
void FinalizeNavBarXPViews() { gUnit.Finalize(); }
