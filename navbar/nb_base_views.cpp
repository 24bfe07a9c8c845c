/*
 * Lays out and registers the views in which the active group is stretched or shrunk so that the
 * stack fits the client height. CalculateBounds lets the base class place the groups,
 * CorrectBounds then resizes the active one and moves those after it, and AdjustControls runs
 * last, on the corrected rectangles. The painters only choose element painters; the flat one
 * changes just the button painter.
 */
#include "navbar/nb_base_views.h"

#include <algorithm>

#include "navbar/lf_geometry.h"
#include "navbar/nb_bar.h"
#include "navbar/nb_views_factory.h"

void TkrNavBarBaseViewInfo::CalculateBounds() {
    TkrNavBarViewInfo::CalculateBounds();
    CorrectBounds();
    AdjustControls();
}

bool TkrNavBarBaseViewInfo::IsGroupOpen(TkrNavBarGroup* group) { return group && group == NavBar()->ActiveGroup(); }

void TkrNavBarBaseViewInfo::OpenGroup(TkrNavBarGroup* group) {
    if (group && NavBar()->ActiveGroup() != group) NavBar()->SetActiveGroup(group);
}

void TkrNavBarBaseViewInfo::MakeGroupVisible(TkrNavBarGroup* group) { OpenGroup(group); }

void TkrNavBarBaseViewInfo::MakeLinkVisible(TkrNavBarItemLink* link) {
    if (!link) return;
    TkrNavBarGroup* group = link->GetGroup();
    if (!group) return;
    // A link in another group needs that group active, and the view infos and bounds rebuilt,
    // before the lookups below can rely on them.
    if (NavBar()->ActiveGroup() != group) {
        NavBar()->SetActiveGroup(group);
        CreateGroupViewInfos();
        CalculateBounds();
    }
    TkrNavBarGroupViewInfo* groupInfo = GroupViewInfoOf(group);
    TkrNavBarLinkViewInfo* linkInfo = groupInfo ? groupInfo->LinkViewInfoOf(link) : nullptr;
    if (!groupInfo || !linkInfo) return;
    group->SetTopVisibleLinkIndex(groupInfo->IndexOfLinkViewInfo(linkInfo));
    NavBar()->Changed(doRecalc);
}

int32_t TkrNavBarBaseViewInfo::ActiveGroupMinHeight() {
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (!active) return 0;
    // Two buttons and three gaps: buttons 16 high with gaps of 5 give 2 * 16 + 3 * 5 = 47.
    int32_t height = 2 * ScrollButtonHeight() + 3 * ScrollButtonVertIndent();
    const int32_t top = active->Group()->TopVisibleLinkIndex();
    if (top >= 0 && top < active->LinkViewInfoCount())
        height = std::max(height, GroupLinksPadding() + RectHeight(active->LinkViewInfos(top)->Rect()));
    return height;
}

void TkrNavBarBaseViewInfo::CorrectBounds() {
    TkrNavBarGroupViewInfo* active = ActiveGroupViewInfo();
    if (GroupViewInfoCount() == 0 || !active) return;
    // Signed: negative when the last group ends below the client area, and the active group then
    // shrinks.
    int32_t free = ClientHeight() - GroupViewInfos(GroupViewInfoCount() - 1)->Rect().Bottom;
    const int32_t itemsTop = active->ItemsRect().Top, itemsBottom = active->ItemsRect().Bottom;
    const int32_t minHeight = ActiveGroupMinHeight();
    // Stops the shrinking at the minimum. With items from 100 to 300, a minimum of 47 and free =
    // -180, only 20 would remain, so free becomes 47 + 100 - 300 = -153.
    if (free + itemsBottom < minHeight + itemsTop) free = minHeight + itemsTop - itemsBottom;
    active->ExpandBy(0, free);
    // The groups below keep their place against the active group's new bottom edge. The scroll
    // buttons come after this because the active group's size is settled only now.
    for (int i = IndexOfGroupViewInfo(active) + 1; i < GroupViewInfoCount(); ++i) GroupViewInfos(i)->Offset(0, free);
    CalculateScrollButtons();
}

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarBasePainter::CreateViewInfo() {
    return std::make_unique<TkrNavBarBaseViewInfo>(this);
}
TkrBackgroundPainterClass TkrNavBarBasePainter::BackgroundPainterClass() const {
    return PainterClassOf<TkrNavBarBackgroundPainter>();
}
TkrButtonPainterClass TkrNavBarBasePainter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarButtonPainter>();
}
TkrDropTargetGroupPainterClass TkrNavBarBasePainter::DropTargetGroupPainterClass() const {
    return PainterClassOf<TkrNavBarDropTargetGroupPainter>();
}
TkrDropTargetLinkPainterClass TkrNavBarBasePainter::DropTargetLinkPainterClass() const {
    return PainterClassOf<TkrNavBarDropTargetLinkPainter>();
}
TkrGroupBackgroundPainterClass TkrNavBarBasePainter::GroupBackgroundPainterClass() const {
    return PainterClassOf<TkrNavBarGroupBackgroundPainter>();
}
TkrImagePainterClass TkrNavBarBasePainter::ImagePainterClass() const {
    return PainterClassOf<TkrNavBarImagePainter>();
}
TkrScrollButtonsPainterClass TkrNavBarBasePainter::ScrollButtonsPainterClass() const {
    return PainterClassOf<TkrNavBarScrollButtonsPainter>();
}
TkrSelectionPainterClass TkrNavBarBasePainter::SelectionPainterClass() const {
    return PainterClassOf<TkrNavBarSelectionPainter>();
}

TkrButtonPainterClass TkrNavBarFlatPainter::ButtonPainterClass() const {
    return PainterClassOf<TkrNavBarFlatButtonPainter>();
}

namespace {
// A view registered in the first function needs its number in the second as well.
TkrNavBarViewsUnit gUnit(
    [] {
        RegisterNavBarView(0, "BaseView", NavBarPainterClassOf<TkrNavBarBasePainter>("TkrNavBarBasePainter"));
        RegisterNavBarView(1, "FlatView", NavBarPainterClassOf<TkrNavBarFlatPainter>("TkrNavBarFlatPainter"));
    },
    [] {
        UnregisterNavBarView(0);
        UnregisterNavBarView(1);
    });
}  // namespace

void InitializeNavBarBaseViews() { gUnit.Initialize(); }
void FinalizeNavBarBaseViews() { gUnit.Finalize(); }
