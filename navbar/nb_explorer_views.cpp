/*
 * Lays out, scrolls and colours a navigation bar whose groups stand in one vertical stack, and
 * registers three views built on that layout. A view info creates an entry for each visible group,
 * the base class places them, and the scroll bar step then sets its range and shifts the finished
 * rectangles by the scroll position. The painters choose the view info and element painter
 * classes, so a view changes its look by overriding a few factory methods. The advanced view
 * stores clNone in its default styles as a marker, and its getters replace that marker with scheme
 * colours when they are asked. Its shared colour resources are acquired in Initialize and released
 * in Finalize.
 */
#include "navbar/nb_explorer_views.h"

#include <cmath>

#include "navbar/lf_office11.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_resources.h"
#include "navbar/nb_scrollbar.h"
#include "navbar/nb_views_factory.h"

namespace {

// Gives both gradient ends the same colour, so the fill is flat whatever the gradient mode.
// ResetValues runs first so that it cannot undo the colours set after it.
void ResetFilled(TkrNavBarDefaultStyle* style, TColor color) {
    style->ResetValues();
    style->SetBackColor(color);
    style->SetBackColor2(color);
}

// Adds one style and keeps those already set. The set is a local copy, so it has to be written
// back with SetStyle to take effect.
void AddFontStyle(TFont* font, TFontStyle style) {
    TFontStyles styles = font->Style();
    styles.Include(style);
    font->SetStyle(styles);
}

// One missing colour is enough to treat the pair as unset. With clNone and red, for example, the
// callers drop the red too and use the scheme for both ends, which avoids a gradient that mixes
// custom and scheme colours.
bool IsNone(TColor a, TColor b) { return a == clNone || b == clNone; }

}  // namespace

// Disabled is tested first, so an element that is both disabled and hot-tracked gets the faded
// normal colour and not the hot one.
TColor GetStateColor(TColor normal, TColor hot, TkrNavBarElementStates state) {
    if (HasState(state, nesDisabled)) return FadeColor(normal, 40);
    if (HasState(state, nesHotTracked) || HasState(state, nesPressed) || HasState(state, nesSelected)) return hot;
    return normal;
}

// ------------------------------------------------------------------ explorer bar

bool TkrNavBarExplorerBarViewInfo::GroupShowsItems(const TkrNavBarGroup* group) const {
    // Expansion alone decides this, so several groups can show their items at once. A null group
    // counts as closed.
    return group && group->Expanded();
}

bool TkrNavBarExplorerBarViewInfo::IsGroupOpen(TkrNavBarGroup* group) { return group && group->Expanded(); }

void TkrNavBarExplorerBarViewInfo::OpenGroup(TkrNavBarGroup* group) {
    // Skips groups that are not expandable, and groups already in the wanted state so that
    // SetExpanded is not called for nothing.
    if (group && group->Expandable && !group->Expanded()) group->SetExpanded(true);
}

void TkrNavBarExplorerBarViewInfo::CloseGroup(TkrNavBarGroup* group) {
    if (group && group->Expandable && group->Expanded()) group->SetExpanded(false);
}

// The group must not be null; both callers check that first. Unlike OpenGroup, this does not look
// at Expandable. The view infos are rebuilt and laid out at once, because the callers read the new
// rectangles straight afterwards.
void TkrNavBarExplorerBarViewInfo::ShowGroup(TkrNavBarGroup* group) {
    if (group->Expanded()) return;
    group->SetExpanded(true);
    CreateGroupViewInfos();
    CalculateBounds();
}

void TkrNavBarExplorerBarViewInfo::MakeGroupVisible(TkrNavBarGroup* group) {
    if (!group) return;
    ShowGroup(group);
    // Looked up after ShowGroup, which may have replaced the view infos. A group without an entry,
    // such as a hidden one, leaves the scroll position alone.
    if (TkrNavBarGroupViewInfo* info = GroupViewInfoOf(group)) {
        TkrNavBarScrollBar* scrollBar = NavBar()->ScrollBar();
        // Rect().Top already includes the current scroll offset, so adding Position() turns it
        // back into a distance from the top of the stack. With position 100 and top 250 the target
        // is 348, which puts the group 2 pixels below the top edge if the scroll range reaches
        // that far.
        scrollBar->SetPosition(scrollBar->Position() + info->Rect().Top - 2);
        NavBar()->Changed(doRecreate);
    }
}

// Works like MakeGroupVisible but aims at the link's own rectangle. The group is expanded first so
// that the link can have a view info; without one nothing is scrolled.
void TkrNavBarExplorerBarViewInfo::MakeLinkVisible(TkrNavBarItemLink* link) {
    TkrNavBarGroup* group = link ? link->GetGroup() : nullptr;
    if (!group) return;
    ShowGroup(group);
    TkrNavBarGroupViewInfo* groupInfo = GroupViewInfoOf(group);
    TkrNavBarLinkViewInfo* linkInfo = groupInfo ? groupInfo->LinkViewInfoOf(link) : nullptr;
    if (!linkInfo) return;
    TkrNavBarScrollBar* scrollBar = NavBar()->ScrollBar();
    scrollBar->SetPosition(scrollBar->Position() + linkInfo->Rect().Top - 2);
    NavBar()->Changed(doRecreate);
}

// Keeps the order of the groups collection and skips hidden groups, so a view info index can
// differ from the group's index. Collapsed groups are included, which keeps their captions in the
// stack.
void TkrNavBarExplorerBarViewInfo::CreateGroupViewInfos() {
    ClearGroupViewInfos();
    TkrNavBarGroups* groups = NavBar()->Groups();
    for (int i = 0; i < groups->Count(); ++i)
        if (groups->GetGroup(i)->Visible()) AddGroupViewInfo(groups->GetGroup(i));
}

// The order matters: the base class places the groups, CalculateScrollBar needs those positions to
// measure and shift the stack, and AdjustControls comes last so that it works from the shifted
// rectangles.
void TkrNavBarExplorerBarViewInfo::CalculateBounds() {
    TkrNavBarViewInfo::CalculateBounds();
    CalculateScrollBar();
    AdjustControls();
}

// Expects group rectangles that have not been shifted yet, as the base layout leaves them, because
// the stack height is read from the last one. It must run once per layout, since each run moves
// the groups by the scroll position.
void TkrNavBarExplorerBarViewInfo::CalculateScrollBar() {
    TkrNavBarScrollBar* scrollBar = NavBar()->ScrollBar();
    const bool wasVisible = scrollBar->Visible();
    const int32_t height = ClientHeight();
    bool show = false;
    // The count check protects the index of the last group in an empty bar, and a client height of
    // zero or less hides the scroll bar.
    if (GroupViewInfoCount() > 0 && height > 0) {
        const int32_t total = GroupViewInfos(GroupViewInfoCount() - 1)->Rect().Bottom + GroupSpacing();
        if (total > height) {
            // The thumb takes the same share of the client height as the client height takes of
            // the stack: 400 pixels showing a stack of 500 gives 400 * 400 / 500 = 320. The cast
            // comes before the multiplication, so the product is formed in double and cannot
            // overflow an int32_t.
            const int page = static_cast<int>(std::nearbyint(static_cast<double>(height) * height / total));
            // The step follows the virtual GroupSignSize: 18 pixels here and 22 in the advanced
            // view.
            scrollBar->SmallChange = GroupSignSize();
            // The page is added to the maximum because the thumb takes up that much of the range.
            // With height 400, stack 500 and page 320 the maximum is 420, and 420 - 320 leaves
            // 100, exactly the hidden part of the stack. The current position is passed back in so
            // that a new layout keeps the scroll offset.
            scrollBar->SetParams(0, total + page - height, true, page, scrollBar->Position());
            show = true;
        }
    }
    scrollBar->SetVisible(show);
    if (scrollBar->Visible() != wasVisible) {
        // The client width changed with the scroll bar: lay out again.
        CalculateBounds();
        // The nested CalculateBounds has already shifted the groups. Going on from here would
        // subtract the scroll offset a second time.
        return;
    }
    // A hidden scroll bar may still hold an old position, so it counts as zero and the stack
    // starts at the top.
    const int offset = scrollBar->Visible() ? scrollBar->Position() : 0;
    if (offset != 0)
        for (int i = 0; i < GroupViewInfoCount(); ++i) GroupViewInfos(i)->Offset(0, -offset);
}

void TkrNavBarExplorerBarViewInfo::ResetBackgroundStyle() { ResetFilled(Default(dsBackground), SysColor(COLOR_WINDOW)); }
void TkrNavBarExplorerBarViewInfo::ResetGroupBackgroundStyle() {
    ResetFilled(Default(dsGroupBackground), SysColor(COLOR_WINDOW));
}
void TkrNavBarExplorerBarViewInfo::ResetGroupHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsGroupHeader);
    ResetFilled(style, SysColor(COLOR_BTNFACE));
    style->Font()->SetColor(SysColor(COLOR_BTNTEXT));
    AddFontStyle(style->Font(), TFontStyle::Bold);
}
// Starts from the current dsGroupHeader values, so that style has to be reset before this one. The
// bold font is inherited through the copy, and only the colours are replaced.
void TkrNavBarExplorerBarViewInfo::ResetGroupHeaderActiveStyle() {
    CopyStyle(dsGroupHeaderActive, dsGroupHeader);
    TkrNavBarDefaultStyle* style = Default(dsGroupHeaderActive);
    style->SetBackColor(SysColor(COLOR_ACTIVECAPTION));
    style->SetBackColor2(SysColor(COLOR_ACTIVECAPTION));
    style->Font()->SetColor(SysColor(COLOR_CAPTIONTEXT));
}
void TkrNavBarExplorerBarViewInfo::ResetItemStyle() {
    TkrNavBarDefaultStyle* style = Default(dsItem);
    style->ResetValues();
    style->Font()->SetColor(SysColor(COLOR_WINDOWTEXT));
    style->SetHAlignment(haCenter);
}
// Copies dsItem as it stands, so the item style must be reset first. The same holds for the
// hot-tracked style below, which adds an underline to the copy.
void TkrNavBarExplorerBarViewInfo::ResetItemDisabledStyle() {
    CopyStyle(dsItemDisabled, dsItem);
    Default(dsItemDisabled)->Font()->SetColor(SysColor(COLOR_GRAYTEXT));
}
void TkrNavBarExplorerBarViewInfo::ResetItemHotTrackedStyle() {
    CopyStyle(dsItemHotTracked, dsItem);
    AddFontStyle(Default(dsItemHotTracked)->Font(), TFontStyle::Underline);
}

// The view info made here fixes the layout and default styles, while the class getters below pick
// the painter for each element. Derived painters override just the ones that differ and inherit
// the rest.
std::unique_ptr<TkrNavBarViewInfo> TkrNavBarExplorerBarPainter::CreateViewInfo() {
    return std::make_unique<TkrNavBarExplorerBarViewInfo>(this);
}
TkrBackgroundPainterClass TkrNavBarExplorerBarPainter::BackgroundPainterClass() const {
    return PainterClassOf<TkrNavBarBackgroundPainter>();
}
TkrButtonPainterClass TkrNavBarExplorerBarPainter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarExplorerButtonPainter>();
}
TkrDropTargetGroupPainterClass TkrNavBarExplorerBarPainter::DropTargetGroupPainterClass() const {
    return PainterClassOf<TkrNavBarDropTargetGroupPainter>();
}
TkrDropTargetLinkPainterClass TkrNavBarExplorerBarPainter::DropTargetLinkPainterClass() const {
    return PainterClassOf<TkrNavBarDropTargetLinkPainter>();
}
TkrGroupBackgroundPainterClass TkrNavBarExplorerBarPainter::GroupBackgroundPainterClass() const {
    return PainterClassOf<TkrNavBarGroupBackgroundPainter>();
}
TkrGroupBorderPainterClass TkrNavBarExplorerBarPainter::GroupBorderPainterClass() const {
    return PainterClassOf<TkrNavBarExplorerBarBorderPainter>();
}
TkrImagePainterClass TkrNavBarExplorerBarPainter::ImagePainterClass() const {
    return PainterClassOf<TkrNavBarImagePainter>();
}
TkrSignPainterClass TkrNavBarExplorerBarPainter::SignPainterClass() const {
    return PainterClassOf<TkrNavBarExplorerBarSignPainter>();
}

TkrSelectionPainterClass TkrNavBarUltraFlatExplorerBarPainter::SelectionPainterClass() const {
    return PainterClassOf<TkrNavBarUltraFlatSelectionPainter>();
}

// ------------------------------------------------------------------ advanced

void TkrNavBarAdvExplorerBarViewInfo::Initialize() { AcquireAdvExplorerBarResources(); }
void TkrNavBarAdvExplorerBarViewInfo::RefreshColors() { RefreshAdvExplorerBarResources(); }
void TkrNavBarAdvExplorerBarViewInfo::Finalize() { ReleaseAdvExplorerBarResources(); }

// Asks the base class by qualified name on purpose. The overrides below call this method, so a
// plain virtual call to BackgroundBackColor would recurse without end.
bool TkrNavBarAdvExplorerBarViewInfo::BackgroundDefaulted() {
    return IsNone(TkrNavBarExplorerBarViewInfo::BackgroundBackColor(),
                  TkrNavBarExplorerBarViewInfo::BackgroundBackColor2());
}
TColor TkrNavBarAdvExplorerBarViewInfo::BackgroundBackColor() {
    return BackgroundDefaulted() ? AdvExplorerBarColors().AdvExplorerBarBackgroundColor1
                                 : TkrNavBarExplorerBarViewInfo::BackgroundBackColor();
}
TColor TkrNavBarAdvExplorerBarViewInfo::BackgroundBackColor2() {
    return BackgroundDefaulted() ? AdvExplorerBarColors().AdvExplorerBarBackgroundColor2
                                 : TkrNavBarExplorerBarViewInfo::BackgroundBackColor2();
}
// The scheme colours are drawn fully opaque, 255, and the alpha stored in the style counts only
// when both of its colours are set.
uint8_t TkrNavBarAdvExplorerBarViewInfo::BackgroundAlphaBlending() {
    return BackgroundDefaulted() ? 255 : TkrNavBarExplorerBarViewInfo::BackgroundAlphaBlending();
}
uint8_t TkrNavBarAdvExplorerBarViewInfo::BackgroundAlphaBlending2() {
    return BackgroundDefaulted() ? 255 : TkrNavBarExplorerBarViewInfo::BackgroundAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarAdvExplorerBarViewInfo::BackgroundGradientMode() {
    return BackgroundDefaulted() ? gmVertical : TkrNavBarExplorerBarViewInfo::BackgroundGradientMode();
}

// clNone is a marker and not a colour to paint: it makes BackgroundDefaulted true, so the scheme
// colours are looked up at each request and a scheme change needs no new reset.
void TkrNavBarAdvExplorerBarViewInfo::ResetBackgroundStyle() { ResetFilled(Default(dsBackground), clNone); }
void TkrNavBarAdvExplorerBarViewInfo::ResetGroupBackgroundStyle() { ResetFilled(Default(dsGroupBackground), clNone); }
void TkrNavBarAdvExplorerBarViewInfo::ResetGroupHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsGroupHeader);
    ResetFilled(style, clNone);
    style->Font()->SetColor(clNone);
    AddFontStyle(style->Font(), TFontStyle::Bold);
}
// The copy may bring along colours set on dsGroupHeader, so the fill and font colours are put back
// to clNone. The other settings, bold among them, stay as copied.
void TkrNavBarAdvExplorerBarViewInfo::ResetGroupHeaderActiveStyle() {
    CopyStyle(dsGroupHeaderActive, dsGroupHeader);
    TkrNavBarDefaultStyle* style = Default(dsGroupHeaderActive);
    style->SetBackColor(clNone);
    style->SetBackColor2(clNone);
    style->Font()->SetColor(clNone);
}
void TkrNavBarAdvExplorerBarViewInfo::ResetItemStyle() {
    TkrNavBarDefaultStyle* style = Default(dsItem);
    style->ResetValues();
    style->Font()->SetColor(clNone);
    style->SetHAlignment(haCenter);
}
// No grey is set here, unlike in the base view. The copied clNone font colour lets the link's
// FontColor derive the disabled shade by fading the scheme's link colour.
void TkrNavBarAdvExplorerBarViewInfo::ResetItemDisabledStyle() { CopyStyle(dsItemDisabled, dsItem); }

bool TkrNavBarAdvExplorerBarGroupViewInfo::BackgroundDefaulted() {
    return IsNone(TkrNavBarGroupViewInfo::BackgroundBackColor(), TkrNavBarGroupViewInfo::BackgroundBackColor2());
}
// Decides for the whole caption: fill, alpha, gradient mode and border all switch together between
// style and scheme. The qualified base calls avoid recursion through the overrides, as in
// BackgroundDefaulted.
bool TkrNavBarAdvExplorerBarGroupViewInfo::CaptionDefaulted() {
    return IsNone(TkrNavBarGroupViewInfo::CaptionBackColor(), TkrNavBarGroupViewInfo::CaptionBackColor2());
}
bool TkrNavBarAdvExplorerBarGroupViewInfo::Special() const { return HasState(State(), nesSpecial); }

TColor TkrNavBarAdvExplorerBarGroupViewInfo::BackgroundBackColor() {
    return BackgroundDefaulted() ? AdvExplorerBarColors().AdvExplorerBarGroupBackgroundColor
                                 : TkrNavBarGroupViewInfo::BackgroundBackColor();
}
// Returns the same scheme colour as BackgroundBackColor, so a defaulted group body is a flat fill
// and its gradient mode makes no visible difference.
TColor TkrNavBarAdvExplorerBarGroupViewInfo::BackgroundBackColor2() {
    return BackgroundDefaulted() ? AdvExplorerBarColors().AdvExplorerBarGroupBackgroundColor
                                 : TkrNavBarGroupViewInfo::BackgroundBackColor2();
}
uint8_t TkrNavBarAdvExplorerBarGroupViewInfo::BackgroundAlphaBlending() {
    return BackgroundDefaulted() ? 255 : TkrNavBarGroupViewInfo::BackgroundAlphaBlending();
}
uint8_t TkrNavBarAdvExplorerBarGroupViewInfo::BackgroundAlphaBlending2() {
    return BackgroundDefaulted() ? 255 : TkrNavBarGroupViewInfo::BackgroundAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarAdvExplorerBarGroupViewInfo::BackgroundGradientMode() {
    return BackgroundDefaulted() ? gmHorizontal : TkrNavBarGroupViewInfo::BackgroundGradientMode();
}
// The special group takes its own pair of scheme colours, but a caption style with both colours
// set overrides the scheme for special and ordinary groups alike.
TColor TkrNavBarAdvExplorerBarGroupViewInfo::CaptionBackColor() {
    if (!CaptionDefaulted()) return TkrNavBarGroupViewInfo::CaptionBackColor();
    const auto& c = AdvExplorerBarColors();
    return Special() ? c.AdvExplorerBarSpecialCaptionColor1 : c.AdvExplorerBarCaptionColor1;
}
TColor TkrNavBarAdvExplorerBarGroupViewInfo::CaptionBackColor2() {
    if (!CaptionDefaulted()) return TkrNavBarGroupViewInfo::CaptionBackColor2();
    const auto& c = AdvExplorerBarColors();
    return Special() ? c.AdvExplorerBarSpecialCaptionColor2 : c.AdvExplorerBarCaptionColor2;
}
uint8_t TkrNavBarAdvExplorerBarGroupViewInfo::CaptionAlphaBlending() {
    return CaptionDefaulted() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending();
}
uint8_t TkrNavBarAdvExplorerBarGroupViewInfo::CaptionAlphaBlending2() {
    return CaptionDefaulted() ? 255 : TkrNavBarGroupViewInfo::CaptionAlphaBlending2();
}
TkrBarStyleGradientMode TkrNavBarAdvExplorerBarGroupViewInfo::CaptionGradientMode() {
    return CaptionDefaulted() ? gmHorizontal : TkrNavBarGroupViewInfo::CaptionGradientMode();
}
// Depends on the caption style, not the background style. By default the border is white, but on a
// white body it would vanish, so a faded highlight colour is used there. ColorToRGB resolves
// system colours first; without it a window colour that happens to be white would not compare
// equal.
TColor TkrNavBarAdvExplorerBarGroupViewInfo::BorderColor() {
    if (!CaptionDefaulted()) return TkrNavBarGroupViewInfo::BorderColor();
    constexpr TColor white = 0xFFFFFF;
    return ColorToRGB(BackgroundBackColor()) == white ? FadeColor(SysColor(COLOR_HIGHLIGHT), 40) : white;
}
// A font colour set in the style is returned as it is, with no hot or disabled variation from
// here. State colours apply just to the clNone default.
TColor TkrNavBarAdvExplorerBarGroupViewInfo::CaptionFontColor() {
    const TColor color = TkrNavBarGroupViewInfo::CaptionFontColor();
    if (color != clNone) return color;
    const auto& c = AdvExplorerBarColors();
    return Special() ? GetStateColor(c.AdvExplorerBarSpecialCaptionFontColor,
                                     c.AdvExplorerBarSpecialCaptionFontHotColor, State())
                     : GetStateColor(c.AdvExplorerBarCaptionFontColor, c.AdvExplorerBarCaptionFontHotColor, State());
}
// A special group never consults the font colour: it uses the scheme's special sign colours, or
// the style's second caption colour once the caption is customised. For other groups a font colour
// set in the style also colours the sign, so that sign and text match.
TColor TkrNavBarAdvExplorerBarGroupViewInfo::CaptionSignColor() {
    const auto& c = AdvExplorerBarColors();
    if (Special())
        return CaptionDefaulted()
                   ? GetStateColor(c.AdvExplorerBarSpecialSignColor, c.AdvExplorerBarSpecialSignHotColor, State())
                   : TkrNavBarGroupViewInfo::CaptionBackColor2();
    if (TkrNavBarGroupViewInfo::CaptionFontColor() != clNone) return CaptionFontColor();
    return GetStateColor(c.AdvExplorerBarSignColor, c.AdvExplorerBarSignHotColor, State());
}

// Same rule as for the caption font: a set colour wins, and clNone gives the scheme's link colour
// adjusted for the link's state.
TColor TkrNavBarAdvExplorerBarLinkViewInfo::FontColor() {
    const TColor color = TkrNavBarLinkViewInfo::FontColor();
    if (color != clNone) return color;
    const auto& c = AdvExplorerBarColors();
    return GetStateColor(c.AdvExplorerBarLinkColor, c.AdvExplorerBarLinkHotColor, State());
}

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarAdvExplorerBarPainter::CreateViewInfo() {
    return std::make_unique<TkrNavBarAdvExplorerBarViewInfo>(this);
}
// This and CreateLinkViewInfo bring the scheme colour overrides into play. A derived painter that
// creates the plain base infos instead would get clNone from the default styles unresolved.
std::unique_ptr<TkrNavBarGroupViewInfo> TkrNavBarAdvExplorerBarPainter::CreateGroupViewInfo(
    TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group, bool captionVisible, bool itemsVisible) {
    return std::make_unique<TkrNavBarAdvExplorerBarGroupViewInfo>(viewInfo, group, captionVisible, itemsVisible);
}
std::unique_ptr<TkrNavBarLinkViewInfo> TkrNavBarAdvExplorerBarPainter::CreateLinkViewInfo(
    TkrNavBarGroupViewInfo* groupViewInfo, TkrNavBarItemLink* link, bool captionVisible, bool imageVisible) {
    return std::make_unique<TkrNavBarAdvExplorerBarLinkViewInfo>(groupViewInfo, link, captionVisible, imageVisible);
}
TkrButtonPainterClass TkrNavBarAdvExplorerBarPainter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarAdvExplorerButtonPainter>();
}
TkrSignPainterClass TkrNavBarAdvExplorerBarPainter::SignPainterClass() const {
    return PainterClassOf<TkrNavBarAdvExplorerBarSignPainter>();
}

namespace {
// The first function registers the views and the second removes them. The ids in the two must be
// kept in step, or a view added to the first would stay registered after finalizing.
TkrNavBarViewsUnit gUnit(
    [] {
        RegisterNavBarView(8, "ExplorerBarView",
                           NavBarPainterClassOf<TkrNavBarExplorerBarPainter>("TkrNavBarExplorerBarPainter"));
        RegisterNavBarView(9, "UltraFlatExplorerBarView",
                           NavBarPainterClassOf<TkrNavBarUltraFlatExplorerBarPainter>(
                               "TkrNavBarUltraFlatExplorerBarPainter"));
        RegisterNavBarView(10, "AdvExplorerBarView",
                           NavBarPainterClassOf<TkrNavBarAdvExplorerBarPainter>("TkrNavBarAdvExplorerBarPainter"));
    },
    [] {
        for (int id : {8, 9, 10}) UnregisterNavBarView(id);
    });
}  // namespace

void InitializeNavBarExplorerViews() { gUnit.Initialize(); }
void FinalizeNavBarExplorerViews() { gUnit.Finalize(); }
