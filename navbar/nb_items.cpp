/*
 * Implements the change logic of a navigation bar's groups and items, of the links that tie them
 * together and of the panel a group can host. Most setters compare, store and then call Changed,
 * which carries the change towards the bar. Edits to a group's link list also pass through the
 * group's LinksChanged, which fires the collection's event and keeps the top visible index in
 * range. While csLoading is set, several setters only record values, and Loaded settles them
 * afterwards. The objects hold plain pointers to one another, so Notification drops a pointer when
 * its target is freed, and csDestroying silences this during an object's own teardown.
 */
#include "navbar/nb_items.h"

#include <algorithm>
#include <stdexcept>

#include "navbar/nb_bar.h"
#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"
#include "platform/errors.h"

namespace {
// Shared by SetParent and ReadState of the group control, the two places where a control can be
// tied to the wrong bar or group.
const char* const kInvalidControlParent = "Invalid the TkrNavBarGroupControl parent or group.";
}

// ------------------------------------------------------------------ common base

TkrCustomNavBar* TkrNavBarCustomItem::GetNavBar() const { return dynamic_cast<TkrCustomNavBar*>(GetParentComponent()); }

// The false passed to SetValue reports a change of this object only; setters that can alter the
// whole layout pass true.
void TkrNavBarCustomItem::SetCaption(const std::string& value) { SetValue(caption_, value, false); }

// Stored without a call to Changed, so a new hint alone causes no update of the bar.
void TkrNavBarCustomItem::SetHint(const std::string& value) { hint_ = value; }

void TkrNavBarCustomItem::SetLargeImageIndex(int32_t value) { SetValue(largeImageIndex_, value, false); }

void TkrNavBarCustomItem::SetSmallImageIndex(int32_t value) { SetValue(smallImageIndex_, value, false); }

void TkrNavBarCustomItem::SetName(const std::string& value) {
    // Must be worked out before Name is overwritten. With name and caption both "Item1", renaming
    // to "Inbox" changes both; a caption of "Mail" stays. An object whose name and caption are
    // both empty takes its first name as caption. While loading, the caption is left alone.
    const bool captionFollows = !IsLoading() && Name == caption_;
    Name = value;
    if (captionFollows) SetCaption(value);
}

void TkrNavBarCustomItem::SetStyleField(TkrNavBarStyleItem*& field, TkrNavBarStyleItem* value) {
    if (value == field) return;
    // The old item may still be referred to by another style of this one;
    // its notice then clears only the references that match.
    field = value;
    // This registration is what later brings the style's removal to Notification, which resets the
    // field through the same setter with null.
    if (value) value->FreeNotification(this);
    Changed(false);
}

// ------------------------------------------------------------------ links

TkrNavBarItemLink::TkrNavBarItemLink(TkrNavBarItemLinks* collection) : collection_(collection) {}

TkrNavBarItemLink::~TkrNavBarItemLink() = default;

// Searched for on each call rather than stored, so it stays right after moves and deletions, at
// the cost of a linear scan.
int TkrNavBarItemLink::Index() const { return collection_ ? collection_->IndexOf(this) : -1; }

void TkrNavBarItemLink::SetIndex(int index) {
    // Move clamps the target, so an index past the end puts the link last and a negative one puts
    // it first.
    if (collection_) collection_->Move(Index(), index);
}

TkrNavBarGroup* TkrNavBarItemLink::GetGroup() const { return collection_ ? collection_->Group() : nullptr; }

bool TkrNavBarItemLink::IsSelected() const {
    const TkrNavBarGroup* group = GetGroup();
    return group && group->SelectedLink() == this;
}

void TkrNavBarItemLink::SetSelected(bool value) {
    // Deselecting a link that isn't selected stops here; otherwise the -1 below would clear the
    // selection of another link in the group.
    if (value == IsSelected()) return;
    if (TkrNavBarGroup* group = GetGroup()) group->SetSelectedLinkIndex(value ? Index() : -1);
}

void TkrNavBarItemLink::UpdateItemAction() {
    // Reached from the collection's UpdateActions through each group and link, so the action of an
    // item placed in three groups is updated three times per pass.
    if (item_ && item_->ActionLink() && item_->ActionLink()->Action()) item_->ActionLink()->Action()->Update();
}

// Frees the links without telling the group, unlike Clear. The group's destructor is the caller
// and has already dropped its selected link.
TkrNavBarItemLinks::~TkrNavBarItemLinks() {
    clearing_ = true;
    links_.clear();
}

void TkrNavBarItemLinks::Changed() {
    // Reports a whole layout change, because adding, removing or moving a link can shift what is
    // drawn below it.
    if (group_) group_->Changed(true);
}

int TkrNavBarItemLinks::IndexOf(const TkrNavBarItemLink* link) const {
    for (size_t i = 0; i < links_.size(); ++i)
        if (links_[i].get() == link) return static_cast<int>(i);
    return -1;
}

// The group hears of the link before the caller can give it an item, so OnLinksChanged handlers
// see a new link whose Item is null.
TkrNavBarItemLink* TkrNavBarItemLinks::Add() {
    links_.push_back(std::make_unique<TkrNavBarItemLink>(this));
    TkrNavBarItemLink* link = links_.back().get();
    if (group_) group_->LinksChanged(link);
    Changed();
    return link;
}

void TkrNavBarItemLinks::Delete(int index) {
    if (index < 0 || index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    TkrNavBarItemLink* link = GetLink(index);
    // Deselect while the link is still in the list: the group keeps a bare pointer to its selected
    // link, which must not outlive the link.
    link->SetSelected(false);
    // Handlers called below therefore find a leaving link without an item.
    link->item_ = nullptr;
    if (group_) group_->LinksChanged(link);
    // The handlers may have moved it.
    const int at = IndexOf(link);
    if (at >= 0) links_.erase(links_.begin() + at);
    // The group clamped its top index while the link was still counted.
    if (group_) group_->SetTopVisibleLinkIndex(group_->TopVisibleLinkIndex());
    Changed();
}

// The target is the link's final position: in A, B, C, D, moving 0 to 2 leaves B, C, D after the
// erase and gives B, C, A, D. A bad source index is ignored, while a bad target is clamped.
void TkrNavBarItemLinks::Move(int from, int to) {
    if (from < 0 || from >= Count()) return;
    to = std::clamp(to, 0, Count() - 1);
    if (from == to) return;
    // Only the owning pointer moves. The link keeps its address, so the group's selected link
    // stays valid and its index simply follows.
    auto link = std::move(links_[static_cast<size_t>(from)]);
    links_.erase(links_.begin() + from);
    links_.insert(links_.begin() + to, std::move(link));
    Changed();
}

void TkrNavBarItemLinks::Clear() {
    if (links_.empty()) return;
    // Takes links from the back, through the same steps as Delete. The list is tested again on
    // each round because handlers may change it, and links they add are removed too. The whole
    // layout change is reported once, after the loop.
    while (!links_.empty()) {
        TkrNavBarItemLink* link = links_.back().get();
        link->SetSelected(false);
        link->item_ = nullptr;
        if (group_) group_->LinksChanged(link);
        const int at = IndexOf(link);
        if (at >= 0) links_.erase(links_.begin() + at);
    }
    if (group_) group_->SetTopVisibleLinkIndex(group_->TopVisibleLinkIndex());
    Changed();
}

// ------------------------------------------------------------------ groups

TkrNavBarGroup::TkrNavBarGroup(TComponent* owner)
    : TkrNavBarCustomItem(owner), links_(std::make_unique<TkrNavBarItemLinks>(this)) {}

TkrNavBarGroup::~TkrNavBarGroup() {
    // Set first, so that LinksChanged and Notification return at once while the parts of the group
    // are taken down.
    SetState(csDestroying, true);
    DestroyControl();
    // Points into the link list, so it is cleared before the list is freed.
    selectedLink_ = nullptr;
    links_.reset();
}

TlfComponentCollection* TkrNavBarGroup::GetCollectionFromParent(TComponent* parent) {
    auto* bar = dynamic_cast<TkrCustomNavBar*>(parent);
    return bar ? bar->Groups() : nullptr;
}

// The event comes last, so a handler already sees the new state and a reported change.
void TkrNavBarGroup::SetExpanded(bool value) {
    if (value == expanded_) return;
    expanded_ = value;
    Changed(true);
    if (value) DoExpanded();
    else DoCollapsed();
}

void TkrNavBarGroup::DoExpanded() {
    if (OnExpanded) OnExpanded(this);
}

void TkrNavBarGroup::DoCollapsed() {
    if (OnCollapsed) OnCollapsed(this);
}

void TkrNavBarGroup::DoSelectedLinkChanged() {
    if (OnSelectedLinkChanged) OnSelectedLinkChanged(this);
}

void TkrNavBarGroup::DoTopVisibleLinkChanged() {
    if (OnTopVisibleLinkChanged) OnTopVisibleLinkChanged(this);
}

void TkrNavBarGroup::SetLinksUseSmallImages(bool value) { SetValue(linksUseSmallImages_, value, false); }

void TkrNavBarGroup::SetShowAsIconView(bool value) { SetValue(showAsIconView_, value, false); }

void TkrNavBarGroup::SetShowCaption(bool value) { SetValue(showCaption_, value, false); }

void TkrNavBarGroup::SetShowExpandButton(bool value) { SetValue(showExpandButton_, value, false); }

void TkrNavBarGroup::SetUseSmallImages(bool value) { SetValue(useSmallImages_, value, false); }

void TkrNavBarGroup::SetStyleBackground(TkrNavBarStyleItem* value) { SetStyleField(styleBackground_, value); }
void TkrNavBarGroup::SetStyleHeader(TkrNavBarStyleItem* value) { SetStyleField(styleHeader_, value); }
void TkrNavBarGroup::SetStyleHeaderActive(TkrNavBarStyleItem* value) { SetStyleField(styleHeaderActive_, value); }
void TkrNavBarGroup::SetStyleHeaderActiveHotTracked(TkrNavBarStyleItem* value) {
    SetStyleField(styleHeaderActiveHotTracked_, value);
}
void TkrNavBarGroup::SetStyleHeaderActivePressed(TkrNavBarStyleItem* value) {
    SetStyleField(styleHeaderActivePressed_, value);
}
void TkrNavBarGroup::SetStyleHeaderHotTracked(TkrNavBarStyleItem* value) { SetStyleField(styleHeaderHotTracked_, value); }
void TkrNavBarGroup::SetStyleHeaderPressed(TkrNavBarStyleItem* value) { SetStyleField(styleHeaderPressed_, value); }

// Unlike the other styles, this one concerns the hosted control alone, so the control is repainted
// and no change goes to the bar.
void TkrNavBarGroup::SetStyleControl(TkrNavBarStyleItem* value) {
    if (value == styleControl_) return;
    styleControl_ = value;
    if (value) value->FreeNotification(this);
    if (control_) control_->Invalidate();
}

// While loading, the links may not exist yet, so the recorded number is returned. Afterwards the
// index is derived from the selected link and follows it when links are moved.
int32_t TkrNavBarGroup::SelectedLinkIndex() const {
    if (IsLoading()) return loadedSelectedLinkIndex_;
    return selectedLink_ ? selectedLink_->Index() : -1;
}

void TkrNavBarGroup::SetSelectedLinkIndex(int32_t value) {
    // No range check here: the number is only kept until Loaded passes it back through this
    // method.
    if (IsLoading()) {
        loadedSelectedLinkIndex_ = value;
        return;
    }
    TkrCustomNavBar* bar = GetNavBar();
    // Out of range values are pulled in rather than refused. With three links 7 becomes 2 and -5
    // becomes -1; in an empty group the last index is itself -1, so anything ends as no selection.
    // A bar that disallows selection forces -1 as well.
    if (value < -1 || (bar && !bar->AllowSelectLinks())) value = -1;
    else if (value > GetLinkCount() - 1) value = GetLinkCount() - 1;
    if (value == SelectedLinkIndex()) return;
    // Skipped when this group already holds the selection, since the other groups then have none
    // to clear. The loop also visits this group, where -1 equals the current index and returns
    // early.
    if (bar && !bar->EachGroupHasSelectedLink() && !selectedLink_ && value != -1) {
        // One link at most is selected in the whole bar.
        for (int i = 0; i < bar->Groups()->Count(); ++i) bar->Groups()->GetGroup(i)->SetSelectedLinkIndex(-1);
    }
    selectedLink_ = value == -1 ? nullptr : GetLink(value);
    Changed(false);
    DoSelectedLinkChanged();
}

void TkrNavBarGroup::SetTopVisibleLinkIndex(int32_t value) {
    if (IsLoading()) {
        topVisibleLinkIndex_ = value;
        return;
    }
    // With five links, 9 becomes 4. With none, the upper bound is -1 and the outer max brings it
    // back to 0, so the index is never negative after this line.
    value = std::max(std::min(value, GetLinkCount() - 1), 0);
    if (value == topVisibleLinkIndex_) return;
    topVisibleLinkIndex_ = value;
    Changed(false);
    DoTopVisibleLinkChanged();
}

void TkrNavBarGroup::SetUseControl(bool value) {
    if (value == useControl_) return;
    useControl_ = value;
    // While loading only the flag is recorded, because the control itself may come from the
    // stream; Loaded clears the flag again if none arrived.
    if (!IsLoading()) {
        showControl_ = value;
        if (value) CreateControl();
        else DestroyControl();
    }
    Changed(true);
}

// Showing a control implies using one, so it is created on demand. Hiding keeps the control and
// useControl_ as they are, so it can be shown again without being rebuilt.
void TkrNavBarGroup::SetShowControl(bool value) {
    if (value == showControl_) return;
    showControl_ = value;
    if (value && !useControl_ && !IsLoading()) {
        useControl_ = true;
        CreateControl();
    }
    Changed(true);
}

void TkrNavBarGroup::SetVisible(bool value) {
    if (value == visible_) return;
    TkrCustomNavBar* bar = GetNavBar();
    TkrNavBarGroup* active = nullptr;
    // Read before the flag changes, so the decision below rests on the earlier state: a group
    // shown while none is active becomes active, and hiding the active group leaves the bar
    // without one.
    if (!IsLoading() && bar) active = bar->ActiveGroup();
    visible_ = value;
    if (control_) control_->ChangeVisible(value);
    Changed(true);
    if (!IsLoading() && bar) {
        if (value && !active) bar->SetActiveGroup(this);
        else if (!value && active == this) bar->SetActiveGroup(nullptr);
    }
}

int TkrNavBarGroup::GetLinkCount() const { return links_ ? links_->Count() : 0; }

TkrNavBarItemLink* TkrNavBarGroup::GetLink(int index) const { return links_->GetLink(index); }

TkrNavBarItemLink* TkrNavBarGroup::CreateLink(TkrNavBarItem* item) {
    TkrNavBarItemLink* link = links_->Add();
    link->SetItem(item);
    // When the item is freed, Notification then removes the links that refer to it.
    if (item) item->FreeNotification(this);
    return link;
}

void TkrNavBarGroup::RemoveLink(int index) { links_->Delete(index); }

void TkrNavBarGroup::RemoveLinksOfItem(TkrNavBarItem* item) {
    int i = 0;
    while (i < GetLinkCount()) {
        // After a removal the next link slides into slot i, so i advances only when a link is
        // kept. Removing A from A, B, A visits index 0 twice and then 1, leaving B.
        if (GetLink(i)->Item() == item) RemoveLink(i);
        else ++i;
    }
}

void TkrNavBarGroup::ClearLinks() { links_->Clear(); }

std::vector<TkrNavBarItem*> TkrNavBarGroup::WriteLinks() const {
    std::vector<TkrNavBarItem*> items;
    for (int i = 0; i < GetLinkCount(); ++i) items.push_back(GetLink(i)->Item());
    return items;
}

void TkrNavBarGroup::ReadLinks(const std::vector<TkrNavBarItem*>& items) {
    ClearLinks();
    for (TkrNavBarItem* item : items) CreateLink(item);
    // Needed after the loop: each new link was reported before its item was set, and this report
    // comes when the items are in place. It also covers an empty list.
    Changed(true);
}

void TkrNavBarGroup::LinksChanged(TkrNavBarItemLink* link) {
    if (HasState(csDestroying)) return;
    // An open update of the collection suppresses the event, but the top index below is still
    // brought into range.
    if (auto* groups = dynamic_cast<TkrNavBarGroups*>(Collection());
        groups && groups->UpdateCount() == 0 && groups->OnLinksChanged)
        groups->OnLinksChanged(groups, link);
    SetTopVisibleLinkIndex(topVisibleLinkIndex_);
}

void TkrNavBarGroup::CreateControl() {
    // Does nothing while loading, when a control already exists, or when the group is in no
    // collection, so repeated calls are harmless.
    if (IsLoading() || control_ || !Collection()) return;
    TkrCustomNavBar* bar = GetNavBar();
    // The form owns the control; a bar without a form keeps it itself.
    TComponent* owner = Owner() ? Owner() : static_cast<TComponent*>(bar);
    auto* control = new TkrNavBarGroupControl(owner);
    // Must come before SetParent, which throws unless the control's group already belongs to that
    // bar.
    control->SetGroup(this);
    control_ = control;
    control->FreeNotification(this);
    // A group "Mail" gets a control "MailControl". SetName relies on this prefix to rename the two
    // together.
    if (!Name.empty()) control->Name = Name + "Control";
    if (bar) control->SetParent(bar);
}

void TkrNavBarGroup::DestroyControl() {
    TkrNavBarGroupControl* control = control_;
    // Cleared before the control is freed, so nothing called during its destruction finds it
    // through the group.
    control_ = nullptr;
    // A control already inside its own destructor must not be freed a second time.
    if (!control || control->IsDestroying()) return;
    control->RemoveFreeNotification(this);
    control->SetGroup(nullptr);
    if (control->Owner()) control->Free();
    else delete control;
}

void TkrNavBarGroup::AttachControl(TkrNavBarGroupControl* control) {
    // Takes only a control that already sits on this group's bar; any other is ignored without an
    // error.
    if (!Collection() || !control || control->Parent() != GetNavBar()) return;
    control_ = control;
    control->SetGroup(this);
    control->FreeNotification(this);
}

// Lets go of the control without freeing it, in contrast to DestroyControl.
void TkrNavBarGroup::DetachControl() {
    if (control_) {
        control_->RemoveFreeNotification(this);
        control_->SetGroup(nullptr);
    }
    control_ = nullptr;
}

void TkrNavBarGroup::UpdateActions() {
    for (int i = 0; i < GetLinkCount(); ++i) GetLink(i)->UpdateItemAction();
}

void TkrNavBarGroup::Loaded() {
    // The base call clears csLoading and must come first; otherwise SetSelectedLinkIndex below
    // would only record the index again.
    TkrNavBarCustomItem::Loaded();
    if (!control_) {
        useControl_ = false;
        showControl_ = false;
    }
    const int32_t index = loadedSelectedLinkIndex_;
    SetSelectedLinkIndex(index);
}

void TkrNavBarGroup::SetName(const std::string& value) {
    const std::string oldName = Name;
    TkrNavBarCustomItem::SetName(value);
    // Applies in the designer only, and only if the control's name still begins with the old group
    // name: renaming "Mail" to "News" turns "MailControl" into "NewsControl", while a name chosen
    // by hand stays.
    if (control_ && HasState(csDesigning) && !oldName.empty() && control_->Name.rfind(oldName, 0) == 0)
        control_->Name = value + control_->Name.substr(oldName.size());
}

// The values go through the setters, so differences are reported one by one. SetExpanded may fire
// its event and SetVisible may change the bar's active group.
void TkrNavBarGroup::Assign(const TlfComponentCollectionItem& source) {
    const auto* group = dynamic_cast<const TkrNavBarGroup*>(&source);
    if (!group) return;
    SetCaption(group->Caption());
    SetHint(group->Hint());
    SetLargeImageIndex(group->LargeImageIndex());
    SetSmallImageIndex(group->SmallImageIndex());
    Expandable = group->Expandable;
    SetExpanded(group->Expanded());
    SetLinksUseSmallImages(group->LinksUseSmallImages());
    SetShowAsIconView(group->ShowAsIconView());
    SetShowCaption(group->ShowCaption());
    SetShowExpandButton(group->ShowExpandButton());
    SetUseSmallImages(group->UseSmallImages());
    SetVisible(group->Visible());
}

void TkrNavBarGroup::Notification(TComponent* component, TOperation operation) {
    TkrNavBarCustomItem::Notification(component, operation);
    if (operation != TOperation::opRemove || HasState(csDestroying)) return;
    // The component may be half destroyed: only its address is compared.
    int i = 0;
    while (i < GetLinkCount()) {
        if (GetLink(i)->Item() && static_cast<TComponent*>(GetLink(i)->Item()) == component) RemoveLink(i);
        else ++i;
    }
    if (control_ && component == static_cast<TComponent*>(control_)) {
        // Cleared first, so that SetUseControl finds nothing to destroy and only resets the flags
        // and reports the change.
        control_ = nullptr;
        SetUseControl(false);
    }
    const auto is = [component](TkrNavBarStyleItem* style) { return style && component == static_cast<TComponent*>(style); };
    // Separate tests, because one style item may fill several of these fields. The setters
    // overwrite the pointer without touching the dying style.
    if (is(styleBackground_)) SetStyleBackground(nullptr);
    if (is(styleControl_)) SetStyleControl(nullptr);
    if (is(styleHeader_)) SetStyleHeader(nullptr);
    if (is(styleHeaderActive_)) SetStyleHeaderActive(nullptr);
    if (is(styleHeaderActiveHotTracked_)) SetStyleHeaderActiveHotTracked(nullptr);
    if (is(styleHeaderActivePressed_)) SetStyleHeaderActivePressed(nullptr);
    if (is(styleHeaderHotTracked_)) SetStyleHeaderHotTracked(nullptr);
    if (is(styleHeaderPressed_)) SetStyleHeaderPressed(nullptr);
}

// ------------------------------------------------------------------ items

TkrNavBarItem::TkrNavBarItem(TComponent* owner) : TkrNavBarCustomItem(owner) {}

TkrNavBarItem::~TkrNavBarItem() {
    // Makes Notification return early while the item is torn down.
    SetState(csDestroying, true);
    actionLink_.reset();
}

TlfComponentCollection* TkrNavBarItem::GetCollectionFromParent(TComponent* parent) {
    auto* bar = dynamic_cast<TkrCustomNavBar*>(parent);
    return bar ? bar->Items() : nullptr;
}

TBasicAction* TkrNavBarItem::Action() const { return actionLink_ ? actionLink_->Action() : nullptr; }

// The action link is made on first use and kept when one action replaces another; a null action
// drops it. The item's current values stay as they are after that.
void TkrNavBarItem::SetAction(TBasicAction* value) {
    if (!value) {
        if (actionLink_ && actionLink_->Action()) actionLink_->Action()->RemoveFreeNotification(this);
        actionLink_.reset();
        return;
    }
    if (!actionLink_) actionLink_ = std::make_unique<TkrNavBarItemActionLink>(this);
    // Stops listening to the action being replaced, but keeps the registration when the same
    // action is set again.
    if (actionLink_->Action() && actionLink_->Action() != value) actionLink_->Action()->RemoveFreeNotification(this);
    actionLink_->SetAction(value);
    // If the action is still loading, it fills in only what the item holds at its default, so
    // values already given to the item are not overwritten.
    ApplyActionValues(value, value->HasState(csLoading));
    value->FreeNotification(this);
}

// With checkDefaults, an empty caption or hint and a true enabled or visible flag count as
// untouched. An item already disabled or hidden therefore stays so whatever the action says.
void TkrNavBarItem::ApplyActionValues(TBasicAction* sender, bool checkDefaults) {
    auto* action = dynamic_cast<TCustomAction*>(sender);
    if (!action) return;
    if (!checkDefaults || Caption().empty()) SetCaption(action->Caption());
    if (!checkDefaults || enabled_) SetEnabled(action->Enabled());
    if (!checkDefaults || Hint().empty()) SetHint(action->Hint());
    // The two image indexes are treated as a pair: with large 3 and small -1 neither is replaced.
    if (!checkDefaults || (LargeImageIndex() == -1 && SmallImageIndex() == -1)) {
        SetLargeImageIndex(action->ImageIndex());
        SetSmallImageIndex(action->ImageIndex());
    }
    if (!checkDefaults || visible_) SetVisible(action->Visible());
}

void TkrNavBarItem::ActionValuesChanged(TBasicAction* sender) {
    // A sender other than the current action is ignored, so a late call from a replaced action
    // can't change the item.
    if (sender && sender == Action()) ApplyActionValues(sender, false);
}

void TkrNavBarItem::Loaded() {
    TkrNavBarCustomItem::Loaded();
    // Fills in what the form left at its default. This is the counterpart of the Is...Stored
    // methods, which leave out values equal to the action's.
    if (TBasicAction* action = Action()) ApplyActionValues(action, true);
}

void TkrNavBarItem::SetEnabled(bool value) { SetValue(enabled_, value, false); }

void TkrNavBarItem::SetVisible(bool value) { SetValue(visible_, value, true); }

void TkrNavBarItem::SetStyle(TkrNavBarStyleItem* value) { SetStyleField(style_, value); }
void TkrNavBarItem::SetStyleDisabled(TkrNavBarStyleItem* value) { SetStyleField(styleDisabled_, value); }
void TkrNavBarItem::SetStyleHotTracked(TkrNavBarStyleItem* value) { SetStyleField(styleHotTracked_, value); }
void TkrNavBarItem::SetStylePressed(TkrNavBarStyleItem* value) { SetStyleField(stylePressed_, value); }

// Without an action link the value is always stored. With one, it is stored only when it differs
// from the action's or the link has no custom action to compare with.
bool TkrNavBarItem::IsCaptionStored() const { return !actionLink_ || !actionLink_->IsCaptionLinked(); }
bool TkrNavBarItem::IsEnabledStored() const { return !actionLink_ || !actionLink_->IsEnabledLinked(); }
bool TkrNavBarItem::IsHintStored() const { return !actionLink_ || !actionLink_->IsHintLinked(); }
bool TkrNavBarItem::IsImageIndexStored() const { return !actionLink_ || !actionLink_->IsImageIndexLinked(); }
bool TkrNavBarItem::IsVisibleStored() const { return !actionLink_ || !actionLink_->IsVisibleLinked(); }

void TkrNavBarItem::Assign(const TlfComponentCollectionItem& source) {
    const auto* item = dynamic_cast<const TkrNavBarItem*>(&source);
    if (!item) return;
    SetCaption(item->Caption());
    SetHint(item->Hint());
    SetLargeImageIndex(item->LargeImageIndex());
    SetSmallImageIndex(item->SmallImageIndex());
    SetEnabled(item->Enabled());
    SetVisible(item->Visible());
    SetStyle(item->Style());
    SetStyleDisabled(item->StyleDisabled());
    SetStyleHotTracked(item->StyleHotTracked());
    SetStylePressed(item->StylePressed());
}

void TkrNavBarItem::Notification(TComponent* component, TOperation operation) {
    TkrNavBarCustomItem::Notification(component, operation);
    if (operation != TOperation::opRemove || HasState(csDestroying)) return;
    // The component may be half destroyed: only its address is compared.
    // A freed action has already let go of its clients' links.
    if (actionLink_ && (!actionLink_->Action() || component == static_cast<TComponent*>(actionLink_->Action())))
        SetAction(nullptr);
    const auto is = [component](TkrNavBarStyleItem* style) { return style && component == static_cast<TComponent*>(style); };
    if (is(style_)) SetStyle(nullptr);
    if (is(styleDisabled_)) SetStyleDisabled(nullptr);
    if (is(styleHotTracked_)) SetStyleHotTracked(nullptr);
    if (is(stylePressed_)) SetStylePressed(nullptr);
}

// ------------------------------------------------------------------ action link

TkrNavBarItemActionLink::TkrNavBarItemActionLink(TkrNavBarItem* client) : TActionLink(client), item_(client) {}

// Linked means equal right now; no flag is kept. Setting the item's caption to something else
// breaks the link, and setting it back to the action's text restores it.
bool TkrNavBarItemActionLink::IsCaptionLinked() const {
    const TCustomAction* action = CustomAction();
    return action && item_->Caption() == action->Caption();
}

bool TkrNavBarItemActionLink::IsEnabledLinked() const {
    const TCustomAction* action = CustomAction();
    return action && item_->Enabled() == action->Enabled();
}

bool TkrNavBarItemActionLink::IsHintLinked() const {
    const TCustomAction* action = CustomAction();
    return action && item_->Hint() == action->Hint();
}

bool TkrNavBarItemActionLink::IsImageIndexLinked() const {
    const TCustomAction* action = CustomAction();
    // Both indexes must match, since one action index feeds the large and the small image alike.
    return action && item_->LargeImageIndex() == action->ImageIndex() &&
           item_->SmallImageIndex() == action->ImageIndex();
}

bool TkrNavBarItemActionLink::IsVisibleLinked() const {
    const TCustomAction* action = CustomAction();
    return action && item_->Visible() == action->Visible();
}

void TkrNavBarItemActionLink::SetCaption(const std::string& value) {
    // The test compares with the action's present value, so a new value gets through only if it is
    // passed here before the action stores it. The other setters of this link work the same way.
    if (IsCaptionLinked()) item_->SetCaption(value);
}

void TkrNavBarItemActionLink::SetEnabled(bool value) {
    if (IsEnabledLinked()) item_->SetEnabled(value);
}

void TkrNavBarItemActionLink::SetHint(const std::string& value) {
    if (IsHintLinked()) item_->SetHint(value);
}

void TkrNavBarItemActionLink::SetImageIndex(int32_t value) {
    // Tested once, ahead of both assignments: after the first one the item would no longer match
    // the action, and a second test would leave the small image behind.
    if (!IsImageIndexLinked()) return;
    item_->SetLargeImageIndex(value);
    item_->SetSmallImageIndex(value);
}

void TkrNavBarItemActionLink::SetVisible(bool value) {
    if (IsVisibleLinked()) item_->SetVisible(value);
}

// ------------------------------------------------------------------ collections

TkrNavBarCustomItem* TkrNavBarCustomItems::ItemByCaption(const std::string& caption) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Caption() == caption) return GetItem(i);
    return nullptr;
}

TkrNavBarGroups::TkrNavBarGroups(TComponent* parentComponent)
    : TkrNavBarCustomItems(parentComponent, ItemClassOf<TkrNavBarGroup>()) {}

void TkrNavBarGroups::UpdateActions() {
    for (int i = 0; i < Count(); ++i) GetGroup(i)->UpdateActions();
}

TkrNavBarItems::TkrNavBarItems(TComponent* parentComponent)
    : TkrNavBarCustomItems(parentComponent, ItemClassOf<TkrNavBarItem>()) {}

// ------------------------------------------------------------------ group control

TkrNavBarGroupControl::TkrNavBarGroupControl(TComponent* owner) : TCustomControl(owner) {}

TkrNavBarGroupControl::~TkrNavBarGroupControl() {
    // The group hears of it (FreeNotification) and stops using a control.
    SetState(csDestroying, true);
}

void TkrNavBarGroupControl::SetUseStyle(bool value) {
    if (value == useStyle_) return;
    useStyle_ = value;
    Invalidate();
}

void TkrNavBarGroupControl::PlaceInGroup(const TRect& rect, bool visible) {
    // SetBounds overwrites originalHeight_ with the height it is given. If the user chose 200 and
    // the layout assigns 150, the control becomes 150 high while OriginalHeight() still returns
    // 200.
    const int32_t height = originalHeight_;
    // A counter that keeps SetBounds and ChangeVisible from reporting back to the group, which
    // would make the layout trigger itself. It also lets SetBounds move a hidden control.
    ++updateLock_;
    try {
        TControl::SetVisible(visible);
        SetBounds(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top);
    } catch (...) {
        // The lock and the height are restored on failure too; a lock left raised would silence
        // later size changes for good.
        --updateLock_;
        originalHeight_ = height;
        throw;
    }
    --updateLock_;
    originalHeight_ = height;
}

void TkrNavBarGroupControl::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    originalHeight_ = height;
    // Outside a layout pass a hidden control only remembers the requested height; its position and
    // width are not applied.
    if (!Visible() && updateLock_ == 0) return;
    const TRect before = BoundsRect();
    TCustomControl::SetBounds(left, top, width, height);
    // Only a real change of bounds made outside the layout is reported, so the bar can lay out
    // again around the new size.
    if (BoundsRect() != before && updateLock_ == 0 && group_) group_->Changed(true);
}

void TkrNavBarGroupControl::ChangeVisible(bool visible) {
    if (visible == Visible()) return;
    TControl::SetVisible(visible);
    if (updateLock_ == 0 && group_) group_->Changed(true);
}

void TkrNavBarGroupControl::ChangeScale(int32_t m, int32_t d) {
    if (d == 0) return;
    if (HasState(csLoading)) return;
    // Scales by m / d, rounded to nearest for positive sizes: 35 at 120 / 96 is 43.75, computed as
    // (4200 + 48) / 96, which gives 44. The product is taken in 64 bits so that it can't overflow
    // before the division.
    originalHeight_ = static_cast<int32_t>((static_cast<int64_t>(originalHeight_) * m + d / 2) / d);
}

void TkrNavBarGroupControl::SetParent(TWinControl* parent) {
    // A null parent is always accepted, so the control can be taken off the bar.
    if (parent) {
        auto* bar = dynamic_cast<TkrCustomNavBar*>(parent);
        // Two cases pass: any bar while the control is loading, when its group isn't known yet,
        // and otherwise only the bar its group belongs to.
        const bool refused = !bar || !HasState(csLoading);
        const bool foreign = !group_ || group_->GetNavBar() != parent;
        if (refused && foreign) throw Exception(kInvalidControlParent);
    }
    TCustomControl::SetParent(parent);
}

void TkrNavBarGroupControl::ReadState() {
    auto* bar = dynamic_cast<TkrCustomNavBar*>(Parent());
    // Needs the parent and GroupIndex to be set beforehand. A missing bar or an index outside the
    // bar's groups, including the default -1, throws before anything is bound.
    if (!bar || GroupIndex < 0 || GroupIndex >= bar->Groups()->Count()) throw Exception(kInvalidControlParent);
    TkrNavBarGroup* group = bar->Groups()->GetGroup(GroupIndex);
    // A group holds one control at most; binding the same control again is allowed.
    if (group->Control() && group->Control() != this) throw Exception(kInvalidControlParent);
    group_ = group;
    group->SetControlField(this);
    FreeNotification(group);
    // Writes the two flags directly, since SetUseControl and SetShowControl would also report
    // changes and, outside loading, could try to create a control.
    if (!group->UseControl()) group->SetUseControlFields(true, true);
}

void TkrNavBarGroupControl::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    // The plain colour is the fallback for each case below that yields no view info for the group.
    TColor color = Color;
    if (useStyle_ && group_) {
        if (TkrCustomNavBar* bar = group_->GetNavBar()) {
            TkrNavBarViewInfo* viewInfo = bar->ViewInfo();
            TkrNavBarGroupViewInfo* groupViewInfo = viewInfo ? viewInfo->GroupViewInfoOf(group_) : nullptr;
            // Without view info for this group, the painter is run to build it and the lookup is
            // repeated, so a control painted before the bar still gets its style colour.
            if (!groupViewInfo && bar->Painter()) {
                bar->Painter()->Update(1);
                bar->Painter()->Prepare();
                groupViewInfo = bar->ViewInfo()->GroupViewInfoOf(group_);
            }
            if (groupViewInfo) color = groupViewInfo->ControlBackColor();
        }
    }
    // The colour may be a system colour such as the default button face, so it is resolved to an
    // RGB value before the brush uses it.
    canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(color));
    canvas.Brush.Style = BS_SOLID;
    canvas.FillRect(TRect{0, 0, ClientWidth(), ClientHeight()});
}
