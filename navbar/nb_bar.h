// The navigation bar's core: the collections of groups, items and user
// styles, the default styles, the active group and the interaction state
// the layout reads (hot-tracked and pressed elements, the mouse point),
// with the layout's events. Every change of the data reaches the painter
// as one of three levels (rebuild, lay out again, repaint).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "navbar/lf_painters.h"
#include "navbar/nb_custom_draw.h"
#include "navbar/nb_items.h"
#include "navbar/nb_styles.h"
#include "platform/canvas.h"
#include "platform/ui/control.h"

class TkrNavBarPainter;
class TkrNavBarScrollBar;
class TkrNavBarViewInfo;
class TkrNavBarGroupViewInfo;
class TkrNavBarLinkViewInfo;
class TUcCustomIniFile;

using TkrNavBarCalcGroupClientHeightEvent =
    std::function<void(TkrCustomNavBar* sender, TkrNavBarGroupViewInfo* viewInfo, int32_t& height)>;
using TkrNavBarCalcGroupHintRectEvent =
    std::function<void(TkrCustomNavBar* sender, TkrNavBarGroup* group, TkrNavBarViewInfo* viewInfo, TRect& r)>;
using TkrNavBarCalcLinkHintRectEvent =
    std::function<void(TkrCustomNavBar* sender, TkrNavBarItemLink* link, TkrNavBarViewInfo* viewInfo, TRect& r)>;
using TkrNavBarGetGroupHintEvent = std::function<void(TkrCustomNavBar* sender, TkrNavBarGroup* group, std::string& hint)>;
using TkrNavBarGetLinkHintEvent = std::function<void(TkrCustomNavBar* sender, TkrNavBarItemLink* link, std::string& hint)>;

class TkrCustomNavBar : public TCustomControl {
public:
    explicit TkrCustomNavBar(TComponent* owner);
    ~TkrCustomNavBar() override;

    TkrNavBarGroups* Groups() const { return groups_.get(); }
    TkrNavBarItems* Items() const { return items_.get(); }
    TkrNavBarStyles* Styles() const { return styles_.get(); }
    TkrNavBarDefaultStyles* DefaultStyles() const { return defaultStyles_.get(); }
    void SetDefaultStyles(const TkrNavBarDefaultStyles& value) { defaultStyles_->Assign(value); }

    // The active group (when visible), else the first visible group, else nullptr.
    TkrNavBarGroup* ActiveGroup() const;
    void SetActiveGroup(TkrNavBarGroup* value);
    int32_t ActiveGroupIndex() const;
    void SetActiveGroupIndex(int32_t value);

    bool AllowSelectLinks() const { return allowSelectLinks_; }
    void SetAllowSelectLinks(bool value);
    bool EachGroupHasSelectedLink() const { return eachGroupHasSelectedLink_; }
    void SetEachGroupHasSelectedLink(bool value);
    bool ShowGroupCaptions() const { return showGroupCaptions_; }
    void SetShowGroupCaptions(bool value);
    bool ShowSpecialGroup() const { return showSpecialGroup_; }
    void SetShowSpecialGroup(bool value);
    int32_t SpaceBetweenGroups() const { return spaceBetweenGroups_; }
    void SetSpaceBetweenGroups(int32_t value);
    // The image lists are the caller's (nullptr: none).
    TlfImageList* LargeImages() const { return largeImages_; }
    void SetLargeImages(TlfImageList* value);
    TlfImageList* SmallImages() const { return smallImages_; }
    void SetSmallImages(TlfImageList* value);
    // The bar's own background colour (the erase colour).
    TColor Color = SysColor(COLOR_BTNFACE);

    // User styles of the bar's own elements.
    TkrNavBarStyleItem* StyleBackground = nullptr;
    TkrNavBarStyleItem* StyleHint = nullptr;
    TkrNavBarStyleItem* StyleDropTargetGroup = nullptr;
    TkrNavBarStyleItem* StyleDropTargetLink = nullptr;
    TkrNavBarStyleItem* StyleButton = nullptr;
    TkrNavBarStyleItem* StyleButtonHotTracked = nullptr;
    TkrNavBarStyleItem* StyleButtonPressed = nullptr;
    TkrNavBarStyleItem* StyleNavigationPaneHeader = nullptr;

    // Interaction state, in client coordinates; (-1, -1) outside.
    TPoint MousePoint{-1, -1};
    TkrNavBarGroup* HotTrackedGroup = nullptr;
    TkrNavBarItemLink* HotTrackedLink = nullptr;
    TkrNavBarGroup* PressedGroup = nullptr;
    TkrNavBarItemLink* PressedLink = nullptr;
    bool ScrollButtonUpIsDown = false;
    bool ScrollButtonDownIsDown = false;

    // The painter of the current view (made on first use by the factory).
    TkrNavBarPainter* Painter();
    void SetPainter(std::unique_ptr<TkrNavBarPainter> painter);
    // Makes the painter of a view; by default the base painter.
    std::function<std::unique_ptr<TkrNavBarPainter>(TkrCustomNavBar* bar)> PainterFactory;
    TkrNavBarViewInfo* ViewInfo();
    // The vertical scroll bar of the views that scroll the whole stack of
    // groups (made on first use, hidden until a view shows it).
    TkrNavBarScrollBar* ScrollBar();
    // The client width less the scroll bar's while it is shown.
    int32_t ClientWidth() override;
    // The bitmap the painter draws into and its canvas (text is measured
    // on it too).
    TBitmap& BackBuffer() { return *backBuffer_; }
    TCanvas& BackBufferCanvas();

    // A change of the given weight: the painter is told, the window repaints.
    void Changed(TkrNavBarChangeType type);
    int32_t ChangeCount() const { return changeCount_; }
    TkrNavBarChangeType LastChange() const { return lastChange_; }
    bool IsLoading() const { return HasState(csLoading); }
    bool IsDestroying() const { return HasState(csDestroying); }

    // The events around the painter's drawing steps, and the drag the drop
    // marks show.
    TkrNavBarCustomDrawEvents CustomDraw;
    TkrNavBarDragState DragState;
    TkrNavBarCalcGroupClientHeightEvent OnCalcGroupClientHeight;
    TkrNavBarCalcGroupHintRectEvent OnCalcGroupHintRect;
    TkrNavBarCalcLinkHintRectEvent OnCalcLinkHintRect;
    TkrNavBarGetGroupHintEvent OnGetGroupHint;
    TkrNavBarGetLinkHintEvent OnGetLinkHint;
    TNotifyEvent OnActiveGroupChanged;
    std::function<void(TkrCustomNavBar* sender, TkrNavBarItemLink* link)> OnLinksChanged;

    // The view: a number of the views factory; setting it makes the
    // view's painter and resets the default styles to the view's values.
    int32_t View() const { return view_; }
    void SetView(int32_t value);
    // The navigation pane: how many groups keep a caption button (-1: all),
    // the overflow panel's image size and the overflow panel's state.
    int32_t NavigationPaneMaxVisibleGroups() const { return navigationPaneMaxVisibleGroups_; }
    void SetNavigationPaneMaxVisibleGroups(int32_t value);
    bool NavigationPaneOverflowPanelUseSmallImages() const { return navigationPaneOverflowPanelUseSmallImages_; }
    void SetNavigationPaneOverflowPanelUseSmallImages(bool value);
    int32_t VisibleGroupCount() const;
    int32_t HiddenGroupCount() const;
    bool CanShowMoreGroups() const;
    bool CanShowFewerGroups() const;
    void ShowOneMoreGroup();
    void ShowOneGroupFewer();
    int32_t OverflowHotIndex = -1;
    int32_t OverflowPressedIndex = -1;
    bool OverflowSignHotTracked = false;
    bool OverflowSignPressed = false;
    TkrNavBarCalcGroupHintRectEvent OnCalcNavigationPaneOverflowPanelHintRect;
    // The layout file (see nb_layout_file.h).
    virtual void SaveToIniFile(TUcCustomIniFile& iniFile, bool saveStyles);
    virtual void LoadFromIniFile(TUcCustomIniFile& iniFile, bool loadStyles);

protected:
    void Notification(TComponent* component, TOperation operation) override;
    // The default style of the index is refilled from the view.
    virtual void AssignDefaultStyle(int index);
    void Paint() override;

private:
    void CollectionChanged(TlfComponentCollectionItem* item);
    // Drops every reference to an item that leaves its collection.
    void ForgetItem(TlfComponentCollectionItem* item);
    std::unique_ptr<TkrNavBarGroups> groups_;
    std::unique_ptr<TkrNavBarItems> items_;
    std::unique_ptr<TkrNavBarStyles> styles_;
    std::unique_ptr<TkrNavBarDefaultStyles> defaultStyles_;
    std::unique_ptr<TkrNavBarPainter> painter_;
    std::unique_ptr<TkrNavBarScrollBar> scrollBar_;
    std::unique_ptr<TBitmap> backBuffer_;
    std::unique_ptr<TCanvas> backBufferCanvas_;
    TSize canvasSize_{};
    TkrNavBarGroup* activeGroup_ = nullptr;
    bool allowSelectLinks_ = false;
    bool eachGroupHasSelectedLink_ = false;
    bool showGroupCaptions_ = true;
    bool showSpecialGroup_ = false;
    int32_t spaceBetweenGroups_ = 0;
    TlfImageList* largeImages_ = nullptr;
    TlfImageList* smallImages_ = nullptr;
    int32_t changeCount_ = 0;
    TkrNavBarChangeType lastChange_ = doRedraw;
    int32_t view_ = 0;
    int32_t navigationPaneMaxVisibleGroups_ = -1;
    bool navigationPaneOverflowPanelUseSmallImages_ = true;
};
