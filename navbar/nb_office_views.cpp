/*
 * Supplies the default styles of three registered bar views and chooses the view info, link and
 * element painter classes they use. A view's painter is the entry point: it creates the view info,
 * whose reset methods write the default styles, and names the classes that draw buttons and
 * selections. The painters derive from one another, so each overrides just what differs from the
 * one before. Registration is tied to one unit object, driven by the initialize and finalize
 * functions at the end.
 */
#include "navbar/nb_office_views.h"

#include "navbar/lf_geometry.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_views_factory.h"

namespace {
constexpr TColor clBtnFace = SysColor(COLOR_BTNFACE);
constexpr TColor clBtnText = SysColor(COLOR_BTNTEXT);
constexpr TColor clBtnShadow = SysColor(COLOR_BTNSHADOW);

// Resets first, so the colours set afterwards stand. Both back colours get the same value, which
// leaves a gradient between them plain.
void ResetFilled(TkrNavBarDefaultStyle* style, TColor color) {
    style->ResetValues();
    style->SetBackColor(color);
    style->SetBackColor2(color);
}
}  // namespace

void TkrNavBarOffice1ViewInfo::ResetBackgroundStyle() { ResetFilled(Default(dsBackground), clBtnFace); }
void TkrNavBarOffice1ViewInfo::ResetGroupBackgroundStyle() { ResetFilled(Default(dsGroupBackground), clBtnFace); }
void TkrNavBarOffice1ViewInfo::ResetGroupHeaderStyle() {
    TkrNavBarDefaultStyle* style = Default(dsGroupHeader);
    ResetFilled(style, clBtnFace);
    style->Font()->SetColor(clBtnText);
    style->SetHAlignment(haCenter);
}
void TkrNavBarOffice1ViewInfo::ResetItemStyle() {
    TkrNavBarDefaultStyle* style = Default(dsItem);
    style->ResetValues();
    style->Font()->SetColor(clBtnText);
    style->SetHAlignment(haCenter);
}
void TkrNavBarOffice1ViewInfo::ResetItemDisabledStyle() {
    // Copies dsItem as it is at this moment, so the item style must be reset before this one;
    // afterwards just the font colour differs.
    CopyStyle(dsItemDisabled, dsItem);
    Default(dsItemDisabled)->Font()->SetColor(clBtnShadow);
}

// A link at (0, 0, 100, 20) gives (1, 1, 99, 19).
TRect TkrNavBarOffice3LinkViewInfo::SelectionRect() { return RectInflate(Rect(), -1, -1); }

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarOffice1Painter::CreateViewInfo() {
    return std::make_unique<TkrNavBarOffice1ViewInfo>(this);
}
TkrButtonPainterClass TkrNavBarOffice1Painter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarOfficeButtonPainter>();
}

// The view info and button painter still come from the Office 1 painter, so the default styles are
// the same.
TkrSelectionPainterClass TkrNavBarOffice2Painter::SelectionPainterClass() const {
    return PainterClassOf<TkrNavBarUltraFlatSelectionPainter>();
}

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarOffice3Painter::CreateViewInfo() {
    return std::make_unique<TkrNavBarOffice3ViewInfo>(this);
}
std::unique_ptr<TkrNavBarLinkViewInfo> TkrNavBarOffice3Painter::CreateLinkViewInfo(
    TkrNavBarGroupViewInfo* groupViewInfo, TkrNavBarItemLink* link, bool captionVisible, bool imageVisible) {
    return std::make_unique<TkrNavBarOffice3LinkViewInfo>(groupViewInfo, link, captionVisible, imageVisible);
}

namespace {
TkrNavBarViewsUnit gUnit(
    [] {
        RegisterNavBarView(2, "Office1View",
                           NavBarPainterClassOf<TkrNavBarOffice1Painter>("TkrNavBarOffice1Painter"));
        RegisterNavBarView(3, "Office2View",
                           NavBarPainterClassOf<TkrNavBarOffice2Painter>("TkrNavBarOffice2Painter"));
        RegisterNavBarView(4, "Office3View",
                           NavBarPainterClassOf<TkrNavBarOffice3Painter>("TkrNavBarOffice3Painter"));
    },
    [] {
        // These ids must match those registered above; a view added there needs its id here too.
        for (int id : {2, 3, 4}) UnregisterNavBarView(id);
    });
}  // namespace

void InitializeNavBarOfficeViews() { gUnit.Initialize(); }
void FinalizeNavBarOfficeViews() { gUnit.Finalize(); }
