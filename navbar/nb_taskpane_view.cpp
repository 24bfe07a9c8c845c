/*
 * Supplies the task-pane look mainly by answering colour questions: the style resets below leave
 * colours at clNone, and the getters read the inherited value and put in an entry of
 * TaskPaneColors() where it is still open. Two tests, one for backgrounds and one for captions,
 * switch colours, alpha and gradient together. The painter creates the view infos that hold these
 * getters and names the button and sign painters. A unit at the end registers the painter as view
 * 12. The scheme resources are acquired in Initialize and given back in Finalize.
 */
#include "navbar/nb_taskpane_view.h"

#include "navbar/nb_bar.h"
#include "navbar/nb_resources.h"
#include "navbar/nb_views_factory.h"

namespace {
// ResetValues has to come first, or it would wipe the two colours again. Called with clNone, this
// leaves the pair open, which is what the Defaulted tests below look for.
void ResetFilled(TkrNavBarDefaultStyle* style, TColor color) {
    style->ResetValues();
    style->SetBackColor(color);
    style->SetBackColor2(color);
}
// One open colour is enough: with a set and b at clNone the whole pair counts as open, so a
// gradient never runs from a style colour into a scheme colour.
bool IsNone(TColor a, TColor b) { return a == clNone || b == clNone; }
}  // namespace

// Acquire here and release in Finalize form a pair; RefreshColors works between the two. None of
// the three calls the inherited version.
void TkrNavBarOffice11ViewInfo::Initialize() { AcquireTaskPaneResources(); }
void TkrNavBarOffice11ViewInfo::RefreshColors() { RefreshTaskPaneResources(); }
void TkrNavBarOffice11ViewInfo::Finalize() { ReleaseTaskPaneResources(); }

// The inherited getters are called by qualified name. A plain virtual call would land in the
// overrides below, which call this function again, and recurse without end.
bool TkrNavBarOffice11ViewInfo::BackgroundDefaulted() {
    return IsNone(TkrNavBarExplorerBarViewInfo::BackgroundBackColor(),
                  TkrNavBarExplorerBarViewInfo::BackgroundBackColor2());
}
TColor TkrNavBarOffice11ViewInfo::BackgroundBackColor() {
    return BackgroundDefaulted() ? TaskPaneColors().TaskPaneBackgroundColor1
                                 : TkrNavBarExplorerBarViewInfo::BackgroundBackColor();
}
TColor TkrNavBarOffice11ViewInfo::BackgroundBackColor2() {
    return BackgroundDefaulted() ? TaskPaneColors().TaskPaneBackgroundColor2
                                 : TkrNavBarExplorerBarViewInfo::BackgroundBackColor2();
}
// 255 is full opacity. The alpha stored in the style belongs to the style's own colours, so it is
// ignored once the scheme colours replace them.
uint8_t TkrNavBarOffice11ViewInfo::BackgroundAlphaBlending() {
    return BackgroundDefaulted() ? 255 : TkrNavBarExplorerBarViewInfo::BackgroundAlphaBlending();
}
uint8_t TkrNavBarOffice11ViewInfo::BackgroundAlphaBlending2() {
    return BackgroundDefaulted() ? 255 : TkrNavBarExplorerBarViewInfo::BackgroundAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarOffice11ViewInfo::BackgroundGradientMode() {
    return BackgroundDefaulted() ? gmVertical : TkrNavBarExplorerBarViewInfo::BackgroundGradientMode();
}

// Storing clNone instead of a scheme colour defers the choice to the getters, so a refreshed
// scheme shows up without another style reset.
void TkrNavBarOffice11ViewInfo::ResetBackgroundStyle() { ResetFilled(Default(dsBackground), clNone); }
void TkrNavBarOffice11ViewInfo::ResetGroupBackgroundStyle() { ResetFilled(Default(dsGroupBackground), clNone); }
void TkrNavBarOffice11ViewInfo::ResetGroupHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsGroupHeader);
    ResetFilled(style, clNone);
    // An open font colour makes CaptionFontColor below take the scheme's caption colour.
    style->Font()->SetColor(clNone);
    style->Font()->SetSize(10);
    // The set is copied, extended and written back, so font styles left by ResetValues stay on
    // beside bold.
    TFontStyles styles = style->Font()->Style();
    styles.Include(TFontStyle::Bold);
    style->Font()->SetStyle(styles);
}
// Copies the header's values as they stand now, so dsGroupHeader has to be reset before
// dsGroupHeaderActive.
void TkrNavBarOffice11ViewInfo::ResetGroupHeaderActiveStyle() { CopyStyle(dsGroupHeaderActive, dsGroupHeader); }
void TkrNavBarOffice11ViewInfo::ResetItemStyle() {
    TkrNavBarDefaultStyle* style = Default(dsItem);
    style->ResetValues();
    style->Font()->SetColor(clNone);
    style->SetHAlignment(haCenter);
}

bool TkrNavBarOffice11GroupViewInfo::BackgroundDefaulted() {
    return IsNone(TkrNavBarGroupViewInfo::BackgroundBackColor(), TkrNavBarGroupViewInfo::BackgroundBackColor2());
}
// Separate from the background test, so a group can have a styled caption above a scheme
// background, or the reverse.
bool TkrNavBarOffice11GroupViewInfo::CaptionDefaulted() {
    return IsNone(TkrNavBarGroupViewInfo::CaptionBackColor(), TkrNavBarGroupViewInfo::CaptionBackColor2());
}
TColor TkrNavBarOffice11GroupViewInfo::BackgroundBackColor() {
    return BackgroundDefaulted() ? TaskPaneColors().TaskPaneGroupBackgroundColor1
                                 : TkrNavBarGroupViewInfo::BackgroundBackColor();
}
TColor TkrNavBarOffice11GroupViewInfo::BackgroundBackColor2() {
    return BackgroundDefaulted() ? TaskPaneColors().TaskPaneGroupBackgroundColor2
                                 : TkrNavBarGroupViewInfo::BackgroundBackColor2();
}
uint8_t TkrNavBarOffice11GroupViewInfo::BackgroundAlphaBlending() {
    return BackgroundDefaulted() ? 255 : TkrNavBarGroupViewInfo::BackgroundAlphaBlending();
}
uint8_t TkrNavBarOffice11GroupViewInfo::BackgroundAlphaBlending2() {
    return BackgroundDefaulted() ? 255 : TkrNavBarGroupViewInfo::BackgroundAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarOffice11GroupViewInfo::BackgroundGradientMode() {
    return BackgroundDefaulted() ? gmVertical : TkrNavBarGroupViewInfo::BackgroundGradientMode();
}
TColor TkrNavBarOffice11GroupViewInfo::CaptionBackColor() {
    return CaptionDefaulted() ? TaskPaneColors().TaskPaneCaptionColor1 : TkrNavBarGroupViewInfo::CaptionBackColor();
}
TColor TkrNavBarOffice11GroupViewInfo::CaptionBackColor2() {
    return CaptionDefaulted() ? TaskPaneColors().TaskPaneCaptionColor2 : TkrNavBarGroupViewInfo::CaptionBackColor2();
}
uint8_t TkrNavBarOffice11GroupViewInfo::CaptionAlphaBlending() {
    return CaptionDefaulted() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending();
}
uint8_t TkrNavBarOffice11GroupViewInfo::CaptionAlphaBlending2() {
    return CaptionDefaulted() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarOffice11GroupViewInfo::CaptionGradientMode() {
    return CaptionDefaulted() ? gmHorizontal : TkrNavBarGroupViewInfo::CaptionGradientMode();
}
// Follows the caption test because the inherited border is the second caption colour; without this
// override an open caption would get TaskPaneCaptionColor2 as its border.
TColor TkrNavBarOffice11GroupViewInfo::BorderColor() {
    return CaptionDefaulted() ? TaskPaneColors().TaskPaneGroupBorderColor : TkrNavBarGroupViewInfo::BorderColor();
}
// Tested apart from the back colours: a style that sets just the font colour keeps it on a scheme
// gradient.
TColor TkrNavBarOffice11GroupViewInfo::CaptionFontColor() {
    const TColor color = TkrNavBarGroupViewInfo::CaptionFontColor();
    return color != clNone ? color : TaskPaneColors().TaskPaneCaptionFontColor;
}

// The inherited colour depends on the link's state, so a colour set for one state, such as
// hot-tracked, wins in that state while the others still fall back to the scheme.
TColor TkrNavBarOffice11LinkViewInfo::FontColor() {
    const TColor color = TkrNavBarLinkViewInfo::FontColor();
    return color != clNone ? color : TaskPaneColors().TaskPaneLinkColor;
}

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarOffice11Painter::CreateViewInfo() {
    return std::make_unique<TkrNavBarOffice11ViewInfo>(this);
}
// The base view info calls this for each group it adds, which is how the group getters above come
// into use; the caller owns the result.
std::unique_ptr<TkrNavBarGroupViewInfo> TkrNavBarOffice11Painter::CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo,
                                                                                      TkrNavBarGroup* group,
                                                                                      bool captionVisible,
                                                                                      bool itemsVisible) {
    return std::make_unique<TkrNavBarOffice11GroupViewInfo>(viewInfo, group, captionVisible, itemsVisible);
}
std::unique_ptr<TkrNavBarLinkViewInfo> TkrNavBarOffice11Painter::CreateLinkViewInfo(
    TkrNavBarGroupViewInfo* groupViewInfo, TkrNavBarItemLink* link, bool captionVisible, bool imageVisible) {
    return std::make_unique<TkrNavBarOffice11LinkViewInfo>(groupViewInfo, link, captionVisible, imageVisible);
}
TkrButtonPainterClass TkrNavBarOffice11Painter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarOffice11ButtonPainter>();
}
TkrSignPainterClass TkrNavBarOffice11Painter::SignPainterClass() const {
    return PainterClassOf<TkrNavBarOffice11SignPainter>();
}

namespace {
// Both callbacks must name the same id, 12, or the view would stay registered after the unit is
// finalized.
TkrNavBarViewsUnit gUnit(
    [] {
        RegisterNavBarView(12, "Office11TaskPaneView",
                           NavBarPainterClassOf<TkrNavBarOffice11Painter>("TkrNavBarOffice11Painter"));
    },
    [] { UnregisterNavBarView(12); });
}  // namespace

void InitializeNavBarTaskPaneView() { gUnit.Initialize(); }
void FinalizeNavBarTaskPaneView() { gUnit.Finalize(); }
