#include "navbar/nb_bar.h"

#include <algorithm>

#include "navbar/nb_painter.h"
#include "navbar/nb_scrollbar.h"
#include "navbar/nb_viewinfo.h"

TkrCustomNavBar::TkrCustomNavBar(TComponent* owner)
    : TCustomControl(owner),
      groups_(std::make_unique<TkrNavBarGroups>(this)),
      items_(std::make_unique<TkrNavBarItems>(this)),
      styles_(std::make_unique<TkrNavBarStyles>(this)),
      backBuffer_(std::make_unique<TBitmap>()) {
    defaultStyles_ = std::make_unique<TkrNavBarDefaultStyles>(this, [this](int index) { AssignDefaultStyle(index); });
    defaultStyles_->OnChange = [this](void*, TkrNavBarChangeType type) { Changed(type); };
    const auto collectionChanged = [this](TlfComponentCollection*, TlfComponentCollectionItem* item,
                                          TlfCollectionItemNotification kind) {
        if (kind == ciExtracted && item) ForgetItem(item);
        CollectionChanged(kind == ciChanged ? item : nullptr);
    };
    groups_->OnChange = collectionChanged;
    items_->OnChange = collectionChanged;
    styles_->OnChange = collectionChanged;
    groups_->OnLinksChanged = [this](TkrNavBarGroups*, TkrNavBarItemLink* link) {
        if (link == HotTrackedLink) HotTrackedLink = nullptr;
        if (link == PressedLink) PressedLink = nullptr;
        if (OnLinksChanged) OnLinksChanged(this, link);
    };
    SetBounds(Left(), Top(), 150, 300);
    defaultStyles_->ResetStyles(false);
}

TkrCustomNavBar::~TkrCustomNavBar() {
    SetState(csDestroying, true);
    // The view infos point into the collections: they go first.
    painter_.reset();
    scrollBar_.reset();
    activeGroup_ = nullptr;
    groups_->OnChange = nullptr;
    items_->OnChange = nullptr;
    styles_->OnChange = nullptr;
    groups_->OnLinksChanged = nullptr;
    groups_.reset();
    items_.reset();
    styles_.reset();
}

void TkrCustomNavBar::ForgetItem(TlfComponentCollectionItem* item) {
    if (item == activeGroup_) activeGroup_ = nullptr;
    if (item == HotTrackedGroup) HotTrackedGroup = nullptr;
    if (item == PressedGroup) PressedGroup = nullptr;
    for (TkrNavBarStyleItem** style : {&StyleBackground, &StyleHint, &StyleDropTargetGroup, &StyleDropTargetLink,
                                       &StyleButton, &StyleButtonHotTracked, &StyleButtonPressed,
                                       &StyleNavigationPaneHeader})
        if (*style == item) *style = nullptr;
    // A link of a group that goes, or of an item that goes, is left behind.
    HotTrackedLink = nullptr;
    PressedLink = nullptr;
    // The view infos may point to the item until they are rebuilt.
    if (painter_) painter_->ForgetViewInfos();
}

void TkrCustomNavBar::CollectionChanged(TlfComponentCollectionItem* item) {
    Changed(item ? doRecalc : doRecreate);
}

void TkrCustomNavBar::Changed(TkrNavBarChangeType type) {
    if (IsDestroying()) return;
    ++changeCount_;
    lastChange_ = type;
    if (painter_) painter_->Update(static_cast<int>(type));
    Invalidate();
}

TkrNavBarGroup* TkrCustomNavBar::ActiveGroup() const {
    if (activeGroup_ && activeGroup_->Visible()) return activeGroup_;
    for (int i = 0; i < groups_->Count(); ++i)
        if (groups_->GetGroup(i)->Visible()) return groups_->GetGroup(i);
    return nullptr;
}

void TkrCustomNavBar::SetActiveGroup(TkrNavBarGroup* value) {
    if (value == activeGroup_) return;
    activeGroup_ = value;
    Changed(doRecreate);
    if (OnActiveGroupChanged && !IsLoading()) OnActiveGroupChanged(this);
}

int32_t TkrCustomNavBar::ActiveGroupIndex() const {
    TkrNavBarGroup* group = ActiveGroup();
    return group ? group->GetIndex() : -1;
}

void TkrCustomNavBar::SetActiveGroupIndex(int32_t value) {
    if (value < 0 || value >= groups_->Count()) return;
    SetActiveGroup(groups_->GetGroup(value));
}

void TkrCustomNavBar::SetAllowSelectLinks(bool value) {
    if (value == allowSelectLinks_) return;
    allowSelectLinks_ = value;
    if (!value)
        for (int i = 0; i < groups_->Count(); ++i) groups_->GetGroup(i)->SetSelectedLinkIndex(-1);
}

void TkrCustomNavBar::SetEachGroupHasSelectedLink(bool value) {
    if (value == eachGroupHasSelectedLink_) return;
    eachGroupHasSelectedLink_ = value;
    if (!value)
        for (int i = 0; i < groups_->Count(); ++i) groups_->GetGroup(i)->SetSelectedLinkIndex(-1);
}

void TkrCustomNavBar::SetShowGroupCaptions(bool value) {
    if (value == showGroupCaptions_) return;
    showGroupCaptions_ = value;
    Changed(doRecreate);
}

void TkrCustomNavBar::SetShowSpecialGroup(bool value) {
    if (value == showSpecialGroup_) return;
    showSpecialGroup_ = value;
    Changed(doRecalc);
}

void TkrCustomNavBar::SetSpaceBetweenGroups(int32_t value) {
    value = std::max(value, 0);
    if (value == spaceBetweenGroups_) return;
    spaceBetweenGroups_ = value;
    Changed(doRecalc);
}

void TkrCustomNavBar::SetLargeImages(TlfImageList* value) {
    if (value == largeImages_) return;
    largeImages_ = value;
    Changed(doRecreate);
}

void TkrCustomNavBar::SetSmallImages(TlfImageList* value) {
    if (value == smallImages_) return;
    smallImages_ = value;
    Changed(doRecreate);
}

TkrNavBarPainter* TkrCustomNavBar::Painter() {
    if (!painter_) painter_ = PainterFactory ? PainterFactory(this) : std::make_unique<TkrNavBarPainter>(this);
    return painter_.get();
}

void TkrCustomNavBar::SetPainter(std::unique_ptr<TkrNavBarPainter> painter) {
    painter_ = std::move(painter);
    defaultStyles_->ResetStyles(false);
    Changed(doRecreate);
}

TkrNavBarScrollBar* TkrCustomNavBar::ScrollBar() {
    if (!scrollBar_) scrollBar_ = std::make_unique<TkrNavBarScrollBar>(this, sbVertical);
    return scrollBar_.get();
}

int32_t TkrCustomNavBar::ClientWidth() {
    int32_t width = TCustomControl::ClientWidth();
    if (scrollBar_ && scrollBar_->Visible()) width = std::max(width - scrollBar_->Width(), 0);
    return width;
}

TkrNavBarViewInfo* TkrCustomNavBar::ViewInfo() { return Painter()->ViewInfo(); }

TCanvas& TkrCustomNavBar::BackBufferCanvas() {
    if (backBuffer_->Empty()) backBuffer_->SetSize(1, 1);
    const TSize size{backBuffer_->Width(), backBuffer_->Height()};
    if (!backBufferCanvas_ || !(size == canvasSize_)) {
        backBufferCanvas_ = std::make_unique<TCanvas>(*backBuffer_);
        canvasSize_ = size;
    }
    return *backBufferCanvas_;
}

void TkrCustomNavBar::AssignDefaultStyle(int index) { ViewInfo()->ResetDefaultStyle(index); }

void TkrCustomNavBar::Notification(TComponent* component, TOperation operation) {
    TCustomControl::Notification(component, operation);
}

void TkrCustomNavBar::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TkrNavBarPainter* painter = Painter();
    painter->Prepare();
    TCanvas canvas(*surface);
    const TRect area{0, 0, ClientWidth(), ClientHeight()};
    canvas.CopyRect(area, *backBuffer_, area);
}
