// The navigation bar's data: groups, items, the links that place an item
// in a group, the panel a group may host instead of links, and the binding
// of an item to an action. An item exists once per bar and appears in any
// number of groups through links. Groups, items and style items are
// components of the form, listed by the bar's collections; links belong to
// their group. Every change is reported to the owning collection, which
// passes it on to the bar.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navbar/lf_classes.h"
#include "navbar/nb_styles.h"
#include "platform/ui/actions.h"
#include "platform/ui/control.h"

class TkrCustomNavBar;
class TkrNavBarGroup;
class TkrNavBarItem;
class TkrNavBarItemLinks;
class TkrNavBarGroupControl;

class TkrNavBarCustomItem : public TkrNavBarComponentCollectionItem {
public:
    using TkrNavBarComponentCollectionItem::TkrNavBarComponentCollectionItem;

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& value);
    int32_t LargeImageIndex() const { return largeImageIndex_; }
    void SetLargeImageIndex(int32_t value);
    int32_t SmallImageIndex() const { return smallImageIndex_; }
    void SetSmallImageIndex(int32_t value);
    // Fired by the bar when the group or item is clicked.
    TNotifyEvent OnClick;

    // The parent component taken as the bar.
    TkrCustomNavBar* GetNavBar() const;
    bool IsLoading() const { return HasState(csLoading); }
    // Renames the object; a caption that equals the old name follows it.
    virtual void SetName(const std::string& value);
    // Reading from a stream ended.
    virtual void Loaded() { SetState(csLoading, false); }

protected:
    // Stores a new value and reports the change (of the whole layout with allItems).
    template <typename T>
    void SetValue(T& field, const T& value, bool allItems) {
        if (value == field) return;
        field = value;
        Changed(allItems);
    }
    // A style reference: the item hears when the style item goes.
    void SetStyleField(TkrNavBarStyleItem*& field, TkrNavBarStyleItem* value);

private:
    std::string caption_;
    std::string hint_;
    int32_t largeImageIndex_ = -1;
    int32_t smallImageIndex_ = -1;
};

// One placement of an item inside a group.
class TkrNavBarItemLink {
public:
    explicit TkrNavBarItemLink(TkrNavBarItemLinks* collection);
    ~TkrNavBarItemLink();
    TkrNavBarItemLink(const TkrNavBarItemLink&) = delete;
    TkrNavBarItemLink& operator=(const TkrNavBarItemLink&) = delete;

    TkrNavBarItem* Item() const { return item_; }
    void SetItem(TkrNavBarItem* value) { item_ = value; }
    TkrNavBarItemLinks* Collection() const { return collection_; }
    int Index() const;
    // Moves the link inside its collection.
    void SetIndex(int index);
    TkrNavBarGroup* GetGroup() const;
    bool IsSelected() const;
    void SetSelected(bool value);
    void UpdateItemAction();

private:
    friend class TkrNavBarItemLinks;
    TkrNavBarItemLinks* collection_;
    TkrNavBarItem* item_ = nullptr;
};

// The links of one group, in order; each change is a change of the group.
class TkrNavBarItemLinks {
public:
    explicit TkrNavBarItemLinks(TkrNavBarGroup* group) : group_(group) {}
    ~TkrNavBarItemLinks();
    TkrNavBarItemLinks(const TkrNavBarItemLinks&) = delete;
    TkrNavBarItemLinks& operator=(const TkrNavBarItemLinks&) = delete;

    TkrNavBarGroup* Group() const { return group_; }
    int Count() const { return static_cast<int>(links_.size()); }
    TkrNavBarItemLink* GetLink(int index) const { return links_.at(static_cast<size_t>(index)).get(); }
    TkrNavBarItemLink* Add();
    void Delete(int index);
    void Move(int from, int to);
    void Clear();
    int IndexOf(const TkrNavBarItemLink* link) const;

private:
    void Changed();
    TkrNavBarGroup* group_;
    std::vector<std::unique_ptr<TkrNavBarItemLink>> links_;
    bool clearing_ = false;
};

class TkrNavBarGroup : public TkrNavBarCustomItem {
public:
    explicit TkrNavBarGroup(TComponent* owner);
    ~TkrNavBarGroup() override;

    TkrNavBarGroupControl* Control() const { return control_; }
    // A plain field: the view decides what expandable means.
    bool Expandable = true;
    bool Expanded() const { return expanded_; }
    void SetExpanded(bool value);
    TkrNavBarItemLinks* Links() const { return links_.get(); }
    bool LinksUseSmallImages() const { return linksUseSmallImages_; }
    void SetLinksUseSmallImages(bool value);
    int32_t LoadedSelectedLinkIndex() const { return loadedSelectedLinkIndex_; }
    TkrNavBarItemLink* SelectedLink() const { return selectedLink_; }
    int32_t SelectedLinkIndex() const;
    void SetSelectedLinkIndex(int32_t value);
    bool ShowAsIconView() const { return showAsIconView_; }
    void SetShowAsIconView(bool value);
    bool ShowCaption() const { return showCaption_; }
    void SetShowCaption(bool value);
    bool ShowControl() const { return showControl_; }
    void SetShowControl(bool value);
    bool ShowExpandButton() const { return showExpandButton_; }
    void SetShowExpandButton(bool value);

    TkrNavBarStyleItem* StyleBackground() const { return styleBackground_; }
    void SetStyleBackground(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleControl() const { return styleControl_; }
    void SetStyleControl(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleHeader() const { return styleHeader_; }
    void SetStyleHeader(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleHeaderActive() const { return styleHeaderActive_; }
    void SetStyleHeaderActive(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleHeaderActiveHotTracked() const { return styleHeaderActiveHotTracked_; }
    void SetStyleHeaderActiveHotTracked(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleHeaderActivePressed() const { return styleHeaderActivePressed_; }
    void SetStyleHeaderActivePressed(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleHeaderHotTracked() const { return styleHeaderHotTracked_; }
    void SetStyleHeaderHotTracked(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleHeaderPressed() const { return styleHeaderPressed_; }
    void SetStyleHeaderPressed(TkrNavBarStyleItem* value);

    int32_t TopVisibleLinkIndex() const { return topVisibleLinkIndex_; }
    void SetTopVisibleLinkIndex(int32_t value);
    bool UseControl() const { return useControl_; }
    void SetUseControl(bool value);
    bool UseSmallImages() const { return useSmallImages_; }
    void SetUseSmallImages(bool value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);

    TNotifyEvent OnCollapsed;
    TNotifyEvent OnExpanded;
    TNotifyEvent OnSelectedLinkChanged;
    TNotifyEvent OnTopVisibleLinkChanged;

    int GetLinkCount() const;
    TkrNavBarItemLink* GetLink(int index) const;
    TkrNavBarItemLink* CreateLink(TkrNavBarItem* item);
    void RemoveLink(int index);
    void RemoveLinksOfItem(TkrNavBarItem* item);
    void ClearLinks();
    // The stored "Links" property: the item of each link, in order. Reading
    // replaces the links and reports a change of the whole layout.
    std::vector<TkrNavBarItem*> WriteLinks() const;
    void ReadLinks(const std::vector<TkrNavBarItem*>& items);
    // A link was created in or is leaving the links.
    void LinksChanged(TkrNavBarItemLink* link);
    void CreateControl();
    void DestroyControl();
    void AttachControl(TkrNavBarGroupControl* control);
    void DetachControl();
    void UpdateActions() override;
    void Loaded() override;
    void SetName(const std::string& value) override;
    void Assign(const TlfComponentCollectionItem& source) override;
    // While loading: the control read from the stream binds itself.
    void SetControlField(TkrNavBarGroupControl* control) { control_ = control; }
    void SetUseControlFields(bool useControl, bool showControl) {
        useControl_ = useControl;
        showControl_ = showControl;
    }

protected:
    TlfComponentCollection* GetCollectionFromParent(TComponent* parent) override;
    void Notification(TComponent* component, TOperation operation) override;
    virtual void DoExpanded();
    virtual void DoCollapsed();
    virtual void DoSelectedLinkChanged();
    virtual void DoTopVisibleLinkChanged();

private:
    TkrNavBarGroupControl* control_ = nullptr;
    bool expanded_ = true;
    std::unique_ptr<TkrNavBarItemLinks> links_;
    bool linksUseSmallImages_ = true;
    int32_t loadedSelectedLinkIndex_ = -1;
    TkrNavBarItemLink* selectedLink_ = nullptr;
    bool showAsIconView_ = false;
    bool showControl_ = false;
    bool showCaption_ = true;
    bool showExpandButton_ = true;
    TkrNavBarStyleItem* styleBackground_ = nullptr;
    TkrNavBarStyleItem* styleControl_ = nullptr;
    TkrNavBarStyleItem* styleHeader_ = nullptr;
    TkrNavBarStyleItem* styleHeaderActive_ = nullptr;
    TkrNavBarStyleItem* styleHeaderActiveHotTracked_ = nullptr;
    TkrNavBarStyleItem* styleHeaderActivePressed_ = nullptr;
    TkrNavBarStyleItem* styleHeaderHotTracked_ = nullptr;
    TkrNavBarStyleItem* styleHeaderPressed_ = nullptr;
    int32_t topVisibleLinkIndex_ = 0;
    bool useControl_ = false;
    bool useSmallImages_ = true;
    bool visible_ = true;
};

// The link of an item to its action.
class TkrNavBarItemActionLink : public TActionLink {
public:
    explicit TkrNavBarItemActionLink(TkrNavBarItem* client);
    TkrNavBarItem* ItemClient() const { return item_; }
    bool IsCaptionLinked() const override;
    bool IsEnabledLinked() const override;
    bool IsHintLinked() const override;
    bool IsImageIndexLinked() const;
    bool IsVisibleLinked() const;
    void SetCaption(const std::string& value) override;
    void SetEnabled(bool value) override;
    void SetHint(const std::string& value) override;
    void SetImageIndex(int32_t value) override;
    void SetVisible(bool value) override;

private:
    TkrNavBarItem* item_;
};

class TkrNavBarItem : public TkrNavBarCustomItem {
public:
    explicit TkrNavBarItem(TComponent* owner);
    ~TkrNavBarItem() override;

    TkrNavBarItemActionLink* ActionLink() const { return actionLink_.get(); }
    TBasicAction* Action() const;
    void SetAction(TBasicAction* value);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    TkrNavBarStyleItem* Style() const { return style_; }
    void SetStyle(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleDisabled() const { return styleDisabled_; }
    void SetStyleDisabled(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StyleHotTracked() const { return styleHotTracked_; }
    void SetStyleHotTracked(TkrNavBarStyleItem* value);
    TkrNavBarStyleItem* StylePressed() const { return stylePressed_; }
    void SetStylePressed(TkrNavBarStyleItem* value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);

    // The action's values reach the item (all of them, or with checkDefaults
    // only those the item still holds its default for).
    void ApplyActionValues(TBasicAction* sender, bool checkDefaults);
    void ActionValuesChanged(TBasicAction* sender);
    void Loaded() override;
    void Assign(const TlfComponentCollectionItem& source) override;
    // Which values a form stores (those the action does not bind).
    bool IsCaptionStored() const;
    bool IsEnabledStored() const;
    bool IsHintStored() const;
    bool IsImageIndexStored() const;
    bool IsVisibleStored() const;

protected:
    TlfComponentCollection* GetCollectionFromParent(TComponent* parent) override;
    void Notification(TComponent* component, TOperation operation) override;

private:
    std::unique_ptr<TkrNavBarItemActionLink> actionLink_;
    bool enabled_ = true;
    TkrNavBarStyleItem* style_ = nullptr;
    TkrNavBarStyleItem* styleDisabled_ = nullptr;
    TkrNavBarStyleItem* styleHotTracked_ = nullptr;
    TkrNavBarStyleItem* stylePressed_ = nullptr;
    bool visible_ = true;
};

class TkrNavBarCustomItems : public TkrNavBarComponentCollection {
public:
    using TkrNavBarComponentCollection::TkrNavBarComponentCollection;
    TkrNavBarCustomItem* Add() { return static_cast<TkrNavBarCustomItem*>(TlfComponentCollection::Add()); }
    TkrNavBarCustomItem* GetItem(int index) const { return static_cast<TkrNavBarCustomItem*>(Items(index)); }
    // The first with exactly this caption; nullptr when none.
    TkrNavBarCustomItem* ItemByCaption(const std::string& caption) const;
};

class TkrNavBarGroups : public TkrNavBarCustomItems {
public:
    explicit TkrNavBarGroups(TComponent* parentComponent);
    TkrNavBarGroup* Add() { return static_cast<TkrNavBarGroup*>(TlfComponentCollection::Add()); }
    TkrNavBarGroup* GetGroup(int index) const { return static_cast<TkrNavBarGroup*>(Items(index)); }
    void UpdateActions();
    // A link was created in or is leaving a group (sender, link).
    std::function<void(TkrNavBarGroups* sender, TkrNavBarItemLink* link)> OnLinksChanged;
};

class TkrNavBarItems : public TkrNavBarCustomItems {
public:
    explicit TkrNavBarItems(TComponent* parentComponent);
    TkrNavBarItem* Add() { return static_cast<TkrNavBarItem*>(TlfComponentCollection::Add()); }
    TkrNavBarItem* GetItem(int index) const { return static_cast<TkrNavBarItem*>(Items(index)); }
};

// The panel a group shows in its client area in place of links.
class TkrNavBarGroupControl : public TCustomControl {
public:
    explicit TkrNavBarGroupControl(TComponent* owner);
    ~TkrNavBarGroupControl() override;

    TkrNavBarGroup* Group() const { return group_; }
    void SetGroup(TkrNavBarGroup* group) { group_ = group; }
    int32_t GroupIndex = -1;
    int32_t OriginalHeight() const { return originalHeight_; }
    int32_t UpdateLock() const { return updateLock_; }
    bool UseStyle() const { return useStyle_; }
    void SetUseStyle(bool value);
    // The panel's colour when it paints as a plain panel.
    TColor Color = SysColor(COLOR_BTNFACE);

    // Placement by the bar's layout: the height the user gave stays.
    void PlaceInGroup(const TRect& rect, bool visible);
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void SetParent(TWinControl* parent) override;
    void ChangeVisible(bool visible);
    void ChangeScale(int32_t m, int32_t d);
    // Binds the control read from a stream to the group at GroupIndex of
    // its parent bar.
    void ReadState();
    bool IsDestroying() const { return HasState(csDestroying); }

protected:
    void Paint() override;

private:
    TkrNavBarGroup* group_ = nullptr;
    int32_t originalHeight_ = 0;
    int32_t updateLock_ = 0;
    bool useStyle_ = false;
};
