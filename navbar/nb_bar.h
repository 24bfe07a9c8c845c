// The navigation bar: the collections of groups, items and user styles,
// the default styles, the active group and the view, and the control that
// turns the mouse and the keyboard into hot-tracking, pressing, clicking,
// group activation, scrolling, hints and drag and drop. Every change of the
// data reaches the painter as one of three levels (rebuild, lay out again,
// repaint).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "navbar/lf_painters.h"
#include "navbar/lf_scrollbar.h"
#include "navbar/nb_custom_draw.h"
#include "navbar/nb_items.h"
#include "navbar/nb_styles.h"
#include "platform/canvas.h"
#include "platform/ui/control.h"

class TTimer;
class TlfScrollBar;
class TkrCustomNavBar;
class TkrNavBarHintWindow;
class TkrThemeChangedNotificator;
class TkrNavBarPainter;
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
using TkrNavBarGroupEvent = std::function<void(TkrCustomNavBar* sender, TkrNavBarGroup* group)>;
using TkrNavBarLinkEvent = std::function<void(TkrCustomNavBar* sender, TkrNavBarItemLink* link)>;
using TkrNavBarGroupChangingEvent =
    std::function<void(TkrCustomNavBar* sender, TkrNavBarGroup* newGroup, bool& allowChange)>;

// The mouse buttons; keys are the MK_ bits of the mouse message.
enum TMouseButton : uint8_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };
using TkrNavBarMouseEvent =
    std::function<void(TkrCustomNavBar* sender, TMouseButton button, intptr_t keys, int32_t x, int32_t y)>;
using TkrNavBarMouseMoveEvent = std::function<void(TkrCustomNavBar* sender, intptr_t keys, int32_t x, int32_t y)>;

// What may be dragged and dropped inside the bar.
enum TkrNavBarDragDropFlag : uint8_t {
    fAllowDragLink = 1, fAllowDropLink = 2, fAllowDragGroup = 4, fAllowDropGroup = 8,
};
using TkrNavBarDragDropFlags = uint8_t;
constexpr TkrNavBarDragDropFlags kAllNavBarDragDropFlags =
    fAllowDragLink | fAllowDropLink | fAllowDragGroup | fAllowDropGroup;

// The bar's cursors in the screen's table.
constexpr TCursor krNavBarDragCursor = -1120;
constexpr TCursor krNavBarDragCopyCursor = -1119;
constexpr TCursor krNavBarLinksCursor = -1118;
// Puts the three cursors into the screen's table (done once, at start).
void LoadNavBarCursors();

// How long the mouse rests before a hint shows, in ms.
constexpr uint32_t krNavBarHintPause = 1000;
// The group-activation and scroll timers' interval, in ms.
constexpr uint32_t krNavBarActivationPause = 300;
constexpr uint32_t krNavBarScrollPause = 300;

// One drag inside a bar: what is dragged and where it would land. At most
// one exists in the program.
class TkrNavBarDragObject {
public:
    TkrNavBarDragObject(TkrCustomNavBar* bar, TkrNavBarItem* item, TkrNavBarItemLink* link, TkrNavBarGroup* group)
        : bar_(bar), draggedItem_(item), draggedLink_(link), draggedGroup_(group) {}
    virtual ~TkrNavBarDragObject() = default;
    // Refreshes the target from the bar's mouse point.
    virtual void UpdateTarget();
    TkrCustomNavBar* Bar() const { return bar_; }
    TkrNavBarGroup* DraggedGroup() const { return draggedGroup_; }
    TkrNavBarItemLink* DraggedLink() const { return draggedLink_; }
    // The item field when set; otherwise, while Ctrl is held and a link is
    // dragged, that link's item (the drag copies); otherwise nullptr.
    TkrNavBarItem* DraggedItem() const;
    TkrNavBarGroup* TargetGroup() const { return targetGroup_; }
    TkrNavBarItemLink* TargetLink1() const { return linkBefore_; }
    TkrNavBarItemLink* TargetLink2() const { return linkAfter_; }
    int TargetPosition() const { return position_; }
    // The dragged things or the target went away.
    void Forget(const void* what);

private:
    TkrCustomNavBar* bar_;
    TkrNavBarItem* draggedItem_;
    TkrNavBarItemLink* draggedLink_;
    TkrNavBarGroup* draggedGroup_;
    TkrNavBarGroup* targetGroup_ = nullptr;
    TkrNavBarItemLink* linkBefore_ = nullptr;
    TkrNavBarItemLink* linkAfter_ = nullptr;
    int position_ = -1;
};
// The drag under way in the program, or nullptr.
TkrNavBarDragObject* NavBarDragObject();

// The vertical scroll bar of the explorer-bar views: a look-and-feel
// scroll bar on the bar's right edge and the range it shows.
class TkrNavBarScrollBar {
public:
    TkrNavBarScrollBar(TkrCustomNavBar* bar, TScrollBarKind kind);
    ~TkrNavBarScrollBar();
    TkrNavBarScrollBar(const TkrNavBarScrollBar&) = delete;
    TkrNavBarScrollBar& operator=(const TkrNavBarScrollBar&) = delete;

    // "Scrollbar property out of range" when max < min or max < page;
    // the position is kept within min .. max - page.
    void SetParams(int min, int max, bool redraw, int page, int position);
    void SetPosition(int position);
    // Moves by the code from the current position (scPosition and scTrack
    // take position), applies it and tells OnScroll.
    void Scroll(TComponent* sender, TScrollCode code, int& position);
    void Reset();
    void SetVisible(bool value);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Page() const { return page_; }
    int Position() const { return position_; }
    bool Visible() const { return visible_; }
    int32_t Width() const;
    int32_t Height() const;
    int SmallChange = 1;
    int LargeChange() const { return largeChange_; }
    TScrollBarKind Kind() const { return kind_; }
    TlfScrollBar* Control() const { return control_; }
    std::function<void(TkrNavBarScrollBar* sender, TScrollCode code, int& position)> OnScroll;

private:
    TkrCustomNavBar* bar_;
    TScrollBarKind kind_;
    TlfScrollBar* control_;  // owned by the bar (its child)
    int min_ = 0, max_ = 100, page_ = 0, position_ = 0, largeChange_ = 0;
    bool visible_ = false;
};

// The hint pop-up: painted by its bar's painter.
class TkrNavBarHintWindow : public TCustomControl {
public:
    explicit TkrNavBarHintWindow(TComponent* owner);
    // Shows the window at the screen rectangle with the text, moved onto
    // the desktop, without taking the focus.
    void ShowHintWindow(const TRect& rect, const std::string& text);

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
};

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
    // Where the last button press began and the keys (MK_ bits) held then;
    // the keys empty again at release and when a drag starts.
    TPoint SourcePoint{-1, -1};
    intptr_t SourceShift = 0;
    TkrNavBarGroup* SourceGroup = nullptr;
    TkrNavBarItemLink* SourceLink = nullptr;
    // The navigation pane's overflow panel and splitter.
    int OverflowHotIndex = -1;
    int OverflowPressedIndex = -1;
    bool OverflowSignHotTracked = false;
    bool OverflowSignPressed = false;
    bool SplitterDragging = false;
    // The link the keyboard acts on (drawn with a focus frame while the bar
    // has the focus); nullptr: none.
    TkrNavBarItemLink* FocusedLink() const { return focusedLink_; }
    void SetFocusedLink(TkrNavBarItemLink* link);

    // The view: a number of the views factory; out of range is clamped.
    int32_t View() const { return view_; }
    void SetView(int32_t value);
    // The painter in use; nullptr means view 0. A given painter is taken
    // as it is (the view number stays).
    TkrNavBarPainter* ViewStyle() { return Painter(); }
    void SetViewStyle(std::unique_ptr<TkrNavBarPainter> painter);
    // Gives the scroll bar the look of the view.
    virtual void AdjustScrollBarLookAndFeel();

    TkrNavBarDragDropFlags DragDropFlags = kAllNavBarDragDropFlags;
    TCursor DragCursor = krNavBarDragCursor;
    TCursor DragCopyCursor = krNavBarDragCopyCursor;
    TCursor HotTrackedGroupCursor = crDefault;
    TCursor HotTrackedLinkCursor = krNavBarLinksCursor;
    bool ShowGroupsHint = false;
    bool ShowLinksHint = false;
    bool ShowNavigationPaneOverflowPanelHints = true;
    int32_t NavigationPaneMaxVisibleGroups() const { return navigationPaneMaxVisibleGroups_; }
    void SetNavigationPaneMaxVisibleGroups(int32_t value);
    bool NavigationPaneOverflowPanelUseSmallImages() const { return overflowPanelUseSmallImages_; }
    void SetNavigationPaneOverflowPanelUseSmallImages(bool value);
    void SetStyleItem(TkrNavBarStyleItem*& field, TkrNavBarStyleItem* value);

    // The navigation pane's group counts.
    int VisibleGroupCount() const;
    int HiddenGroupCount() const;
    bool CanShowMoreGroups() const;
    bool CanShowFewerGroups() const;
    void ShowOneMoreGroup();
    void ShowOneGroupFewer();
    void ClearSelectedLinks();

    // Hit tests over the current layout.
    TkrNavBarGroup* GetGroupAtCaptionPos(const TPoint& p);
    TkrNavBarGroup* GetGroupAtItemsPos(const TPoint& p);
    TkrNavBarItemLink* GetLinkAtPos(const TPoint& p);
    TkrNavBarItemLink* GetLinkAtSelectedPos(const TPoint& p);
    bool IsPtTopScrollButton(const TPoint& p);
    bool IsPtBottomScrollButton(const TPoint& p);
    bool IsTopScrollButtonVisible();
    bool IsBottomScrollButtonVisible();
    bool IsPtSplitter(const TPoint& p);
    bool IsPtOverflowPanel(const TPoint& p);
    bool IsAllowDragLink() const { return (DragDropFlags & fAllowDragLink) != 0; }
    bool IsAllowDropLink() const { return (DragDropFlags & fAllowDropLink) != 0; }
    bool IsAllowDragGroup() const { return (DragDropFlags & fAllowDragGroup) != 0; }
    bool IsAllowDropGroup() const { return (DragDropFlags & fAllowDropGroup) != 0; }

    // The drag under way (those of the drag object while dragging, else the
    // source group and link).
    bool IsDragging() const;
    TkrNavBarGroup* DraggedGroup() const;
    TkrNavBarItemLink* DraggedLink() const;
    TkrNavBarItem* DraggedItem() const;
    TkrNavBarGroup* DragDropTargetGroup() const;
    TkrNavBarItemLink* DragDropTargetLinkBefore() const;
    TkrNavBarItemLink* DragDropTargetLinkAfter() const;
    int DragDropTargetPosition() const;
    // Whether the drop at the mouse point would be taken.
    bool DragAccepted() const { return dragAccepted_; }
    // Ends the drag without a drop (Escape does).
    void CancelDrag();
    // Ctrl was held at the last mouse message (a dragged link copies).
    bool CtrlHeld() const { return (lastKeys_ & MK_CONTROL) != 0; }

    // The scroll bar of the explorer-bar views and its offset for the
    // layout (the position while shown, else 0).
    TkrNavBarScrollBar* ScrollBar() const { return scrollBar_.get(); }
    int ScrollPosition() const;
    // The timers (their state is visible to tests and views).
    TTimer* ActivateGroupTimer() const { return activateGroupTimer_; }
    TTimer* ScrollTimer() const { return scrollTimer_; }
    TTimer* HintTimer() const { return hintTimer_; }
    TkrNavBarHintWindow* HintWindow() const { return hintWindow_; }
    bool HintShowing() const { return hintShowing_; }
    void HideHint();
    // Repaints the scroll buttons (their hot state follows the mouse).
    void RedrawScrollButtons();

    // The client area less the scroll bar while it shows.
    int32_t ClientWidth() override;

    // The painter of the current view (made on first use by the factory).
    TkrNavBarPainter* Painter();
    void SetPainter(std::unique_ptr<TkrNavBarPainter> painter);
    // Makes the painter of a view; by default the base painter.
    std::function<std::unique_ptr<TkrNavBarPainter>(TkrCustomNavBar* bar)> PainterFactory;
    TkrNavBarViewInfo* ViewInfo();
    // A theme or the system colours changed: the view reloads its colours,
    // then the bar repaints at the level.
    void RefreshColors(TkrNavBarChangeType level);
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
    TkrNavBarGroupChangingEvent OnActiveGroupChanging;
    std::function<void(TkrCustomNavBar* sender, TkrNavBarItemLink* link)> OnLinksChanged;
    TkrNavBarGroupEvent OnGroupClick, OnGroupHotTrack, OnGroupPress;
    TkrNavBarLinkEvent OnLinkClick, OnLinkHotTrack, OnLinkPress;
    TNotifyEvent OnMouseEnter, OnMouseLeave;
    TkrNavBarMouseEvent OnMouseDown, OnMouseUp;
    TkrNavBarMouseMoveEvent OnMouseMove;
    std::function<void(TkrCustomNavBar* sender)> OnStartDrag;
    std::function<void(TkrCustomNavBar* sender, TkrNavBarDragObject* source, int32_t x, int32_t y, bool& accept)>
        OnDragOver;
    std::function<void(TkrCustomNavBar* sender, TkrNavBarDragObject* source, int32_t x, int32_t y)> OnDragDrop;
    std::function<void(TkrCustomNavBar* sender, bool dropped, int32_t x, int32_t y)> OnEndDrag;

    // The mouse as the toolkit delivers it (client coordinates, MK_ keys).
    virtual void MouseDown(TMouseButton button, intptr_t keys, int32_t x, int32_t y);
    virtual void MouseMove(intptr_t keys, int32_t x, int32_t y);
    virtual void MouseUp(TMouseButton button, intptr_t keys, int32_t x, int32_t y);
    virtual void MouseEnter();
    virtual void MouseLeave();
    // True when the wheel was used.
    virtual bool DoMouseWheel(intptr_t keys, int delta, const TPoint& mousePos);

    // The bar's reactions; views and tests may call them.
    virtual void DoActiveGroupChanged();
    virtual void DoGroupDragDrop(TkrNavBarGroup* group);
    virtual void DoGroupDragOver(TkrNavBarGroup* group, bool& accept);
    virtual void DoGroupHotTrack(TkrNavBarGroup* group);
    virtual void DoGroupMouseDown(TkrNavBarGroup* group);
    virtual void DoGroupMouseUp(TkrNavBarGroup* group);
    virtual void DoLinkDragDrop(TkrNavBarItemLink* link);
    virtual void DoLinkDragOver(TkrNavBarItemLink* link, bool& accept);
    virtual void DoLinkHotTrack(TkrNavBarItemLink* link);
    virtual void DoLinkMouseDown(TkrNavBarItemLink* link);
    virtual void DoLinkMouseUp(TkrNavBarItemLink* link);
    virtual void DoItemDragDrop(TkrNavBarItem* item);
    virtual void DoItemDragOver(TkrNavBarItem* item, bool& accept);
    virtual void DoBottomScrollButtonDown();
    virtual void DoBottomScrollButtonUp();
    virtual void DoTopScrollButtonDown();
    virtual void DoTopScrollButtonUp();
    virtual void DoShowOverflowPanelHint();
    virtual void DoShowGroupHint();
    virtual void DoShowLinkHint();
    virtual void DoOverflowPanelMouseDown();
    virtual void DoOverflowPanelMouseMove();
    virtual void DoOverflowPanelMouseUp();
    virtual void DoSplitterMouseDown();
    virtual void DoSplitterDrag();
    virtual void DoSplitterMouseUp();

    void WndProc(TMessage& message) override;
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) override;
    void Invalidate() override;

    TkrNavBarCalcGroupHintRectEvent OnCalcNavigationPaneOverflowPanelHintRect;
    // The layout file (see nb_layout_file.h).
    virtual void SaveToIniFile(TUcCustomIniFile& iniFile, bool saveStyles);
    virtual void LoadFromIniFile(TUcCustomIniFile& iniFile, bool loadStyles);

protected:
    void Notification(TComponent* component, TOperation operation) override;
    // The default style of the index is refilled from the view.
    virtual void AssignDefaultStyle(int index);
    void Paint() override;
    // Makes the painter of the view (the factory's class, else the base).
    virtual std::unique_ptr<TkrNavBarPainter> CreatePainter();
    // Starting, hovering, dropping and ending a drag inside the bar.
    virtual void BeginDrag();
    virtual void DoStartDrag();
    virtual bool DragOver(int32_t x, int32_t y);
    virtual void DragDrop(int32_t x, int32_t y);
    virtual void DoEndDrag(bool dropped, int32_t x, int32_t y);
    // The key handling: the focused link moves with the arrows, Home and
    // End; Enter and Space click it. True when the key was used.
    virtual bool KeyDown(uint16_t key, TShiftState shift);

private:
    void InstallHandlers();
    void ActivateGroupTimerHandler();
    void ScrollTimerHandler();
    void HintTimerHandler();
    void EndNavBarDrag();
    void UpdateCursor();
    TCursor ChosenCursor();
    // The layout is up to date for hit tests.
    TkrNavBarViewInfo* CalculatedViewInfo();
    // The links the keyboard walks, in the order they show.
    std::vector<TkrNavBarItemLink*> FocusableLinks();
    void MakeLinkVisible(TkrNavBarItemLink* link);
    void DrawFocusFrame(TBitmap& surface);
    bool InsideBar(const TPoint& p) const;
    void CollectionChanged(TlfComponentCollectionItem* item);
    // Drops every reference to an item that leaves its collection.
    void ForgetItem(TlfComponentCollectionItem* item);
    std::unique_ptr<TkrNavBarGroups> groups_;
    std::unique_ptr<TkrNavBarItems> items_;
    std::unique_ptr<TkrNavBarStyles> styles_;
    std::unique_ptr<TkrNavBarDefaultStyles> defaultStyles_;
    std::unique_ptr<TkrNavBarPainter> painter_;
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
    bool overflowPanelUseSmallImages_ = true;
    TkrNavBarItemLink* focusedLink_ = nullptr;
    intptr_t lastKeys_ = 0;
    bool dragging_ = false;
    bool dragAccepted_ = false;
    bool mouseCaptured_ = false;
    bool hintShowing_ = false;
    TkrNavBarGroup* activationCandidate_ = nullptr;
    std::unique_ptr<TkrNavBarScrollBar> scrollBar_;
    TTimer* activateGroupTimer_ = nullptr;  // owned as components of the bar
    TTimer* scrollTimer_ = nullptr;
    TTimer* hintTimer_ = nullptr;
    TkrNavBarHintWindow* hintWindow_ = nullptr;
    std::unique_ptr<TkrThemeChangedNotificator> themeNotificator_;
};

// The published bar.
class TkrNavBar : public TkrCustomNavBar {
public:
    using TkrCustomNavBar::TkrCustomNavBar;
};
