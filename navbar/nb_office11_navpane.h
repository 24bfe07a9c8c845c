// View 13, the Office 2003 navigation pane: from top to bottom a header
// band with the active group's caption, the active group's links, a
// splitter the user drags to show more or fewer group buttons, one large
// caption button for every visible group that still fits, and an overflow
// panel with a small button for each group that did not fit and a sign
// that opens the customization menu. A one-pixel frame goes round it all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "navbar/nb_element_painters.h"
#include "navbar/nb_office_views.h"
#include "platform/ui/menus.h"

constexpr int32_t kNavPaneViewID = 13;
constexpr const char* kNavPaneViewName = "Office11NavigationPaneView";

// The texts the pane shows.
inline const char* const sNavPaneConfigureButtons = "Configure buttons";
inline const char* const sNavPaneShowMoreButtons = "Show &More Buttons";
inline const char* const sNavPaneShowFewerButtons = "Show &Fewer Buttons";
inline const char* const sNavPaneAddRemoveButtons = "&Add or Remove Buttons";

// A caption button: its colours follow the group's state.
class TkrNavBarOffice11NavPaneGroupViewInfo : public TkrNavBarGroupViewInfo {
public:
    using TkrNavBarGroupViewInfo::TkrNavBarGroupViewInfo;
    TColor CaptionBackColor() override;
    TColor CaptionBackColor2() override;
    uint8_t CaptionAlphaBlending() override;
    uint8_t CaptionAlphaBlending2() override;
    TkrBarStyleGradientMode CaptionGradientMode() override;
    TColor CaptionBorderColor() override;

private:
    bool UsesPaneColors();
};

// A group that has no caption button: it gets a button on the overflow
// panel while there is room, else only an entry in the customization menu.
struct TkrNavBarOverflowItem {
    TkrNavBarGroup* Group = nullptr;  // not owned
    TRect ImageRect{};
    TRect Rect{};
};

class TkrNavBarOffice11NavPaneViewInfo : public TkrNavBarOffice3ViewInfo {
public:
    explicit TkrNavBarOffice11NavPaneViewInfo(TkrNavBarPainter* painter);
    ~TkrNavBarOffice11NavPaneViewInfo() override;

    const TRect& HeaderRect() const { return headerRect_; }
    const TRect& SplitterRect() const { return splitterRect_; }
    const TRect& OverflowPanelRect() const { return overflowPanelRect_; }
    const TRect& OverflowPanelSignRect() const { return overflowPanelSignRect_; }
    int OverflowItemCount() const { return static_cast<int>(overflowItems_.size()); }
    const TkrNavBarOverflowItem& OverflowItems(int index) const { return overflowItems_.at(static_cast<size_t>(index)); }
    int32_t OverflowVisibleItemCount() const { return overflowVisibleItemCount_; }
    // The customization menu as last built (nullptr before the first).
    TPopupMenu* PopupMenu() const { return popupMenu_.get(); }
    TlfImageList* MenuImages() const { return menuImages_.get(); }
    // The image of a menu item (index into SmallImages, else the menu's own
    // images at index - MenuImageBase; -1: none).
    int MenuItemImageIndex(const TMenuItem* item) const;
    int MenuImageBase() const { return menuImageBase_; }

    void Initialize() override;
    void RefreshColors() override;
    void Finalize() override;
    int32_t GroupCaptionPadding() const override { return 4; }
    int32_t GroupCaptionImageIndent() const override { return 4; }
    int32_t DefaultGroupSpacing() const override { return 0; }
    int32_t GroupIndent() const override { return 1; }
    bool HasCaptionImage() const override { return true; }
    bool CanShowIconView() const override { return false; }
    bool CaptionFitsImage() const override { return true; }
    bool RecalculatesOnResize() const override { return false; }
    TColor BorderColor() override;
    TColor BottomScrollButtonBackColor() override;
    TColor BottomScrollButtonBackColor2() override;
    uint8_t BottomScrollButtonAlphaBlending() override;
    uint8_t BottomScrollButtonAlphaBlending2() override;
    TkrBarStyleGradientMode BottomScrollButtonGradientMode() override;
    TColor TopScrollButtonBackColor() override;
    TColor TopScrollButtonBackColor2() override;
    uint8_t TopScrollButtonAlphaBlending() override;
    uint8_t TopScrollButtonAlphaBlending2() override;
    TkrBarStyleGradientMode TopScrollButtonGradientMode() override;
    TColor HeaderBackColor() override;
    TColor HeaderBackColor2() override;
    uint8_t HeaderAlphaBlending() override;
    uint8_t HeaderAlphaBlending2() override;
    TkrBarStyleGradientMode HeaderGradientMode() override;
    TColor HeaderFontColor() override;
    TColor OverflowPanelBackColor() override;
    TColor OverflowPanelBackColor2() override;
    uint8_t OverflowPanelAlphaBlending() override;
    uint8_t OverflowPanelAlphaBlending2() override;
    TkrBarStyleGradientMode OverflowPanelGradientMode() override;
    TColor SplitterBackColor() override;
    TColor SplitterBackColor2() override;
    TkrBarStyleGradientMode SplitterGradientMode() override;
    void ShowOverflowMenu(int32_t x, int32_t y) override;
    void CreateGroupViewInfos() override;
    void CalculateBounds() override;
    void ClearRects() override;
    TRect GetHintRect() override;
    std::string GetHintText() override;
    TkrNavBarGroupViewInfo* GroupViewInfoAtClient(const TPoint& p) override;
    int FindDropPosition(const TPoint& p, TkrNavBarGroupViewInfo*& groupViewInfo, TkrNavBarLinkViewInfo*& linkAfter,
                         TkrNavBarLinkViewInfo*& linkBefore) override;
    bool IsPtHeader(const TPoint& p) override;
    bool IsPtSplitter(const TPoint& p) override;
    bool IsPtOverflowPanel(const TPoint& p) override;
    bool IsPtOverflowPanelSign(const TPoint& p) override;
    bool CanShrinkByPoint(const TPoint& p) override;
    bool CanGrowByPoint(const TPoint& p) override;
    int OverflowPanelItemAt(const TPoint& p) override;
    TkrNavBarGroup* OverflowPanelGroupAt(const TPoint& p) override;
    void ResetBackgroundStyle() override;
    void ResetButtonStyle() override;
    void ResetGroupBackgroundStyle() override;
    void ResetGroupHeaderStyle() override;
    void ResetItemStyle() override;
    void ResetItemDisabledStyle() override;
    void ResetNavigationPaneHeaderStyle() override;

    // The pane's own metrics and steps.
    virtual int32_t OverflowItemPadding() const { return 2; }
    virtual int32_t OverflowSignWidth() const { return 20; }
    virtual int32_t OverflowPanelPadding() const { return 8; }
    virtual int32_t MenuImageMargin() const { return 3; }
    virtual int32_t MenuTextIndent() const { return 4; }
    virtual int32_t OverflowSignGap() const { return 0; }
    virtual TRect OverflowPanelHintRect();
    virtual std::string OverflowPanelHintText();
    virtual TRect OverflowPanelEdges() const { return {}; }
    virtual void CreateGroupViewInfoList();
    virtual void MoveGroupsToOverflow(int32_t count, bool clear);
    virtual void CalcHeaderRect(int32_t x, int32_t y);
    virtual void CalcOverflowPanelRect(int32_t x, int32_t y);
    virtual void CalcSplitterRect(int32_t x, int32_t y);
    void CorrectBounds() override;
    virtual int32_t HeaderHeight();
    int32_t OverflowPanelHeight() const;
    int32_t OverflowPanelImageHeight() const;
    int32_t OverflowPanelImageWidth() const;
    TlfImageList* OverflowPanelImages() const;
    int32_t OverflowPanelImageIndex(const TkrNavBarGroup* group) const;
    virtual int32_t SplitterHeight() const { return 7; }
    virtual void BuildOverflowMenu();
    // Paints an item of the customization menu in its state.
    void DrawMenuItem(TMenuItem& item, TCanvas& canvas, const TRect& rect, TOwnerDrawState state);
    // The least height the active group's links keep.
    int32_t ActiveGroupMinHeight() override;
    // The hidden-group count of the bar (0 while loading or without limit).
    int32_t HiddenGroupCount() const;

private:
    bool HeaderUsesPaneColors();
    bool OverflowPanelUsesPaneColors();
    bool ScrollButtonUsesPaneColors(bool top);
    TRect headerRect_{}, splitterRect_{}, overflowPanelRect_{}, overflowPanelSignRect_{};
    std::vector<TkrNavBarOverflowItem> overflowItems_;
    int32_t overflowVisibleItemCount_ = 0;
    std::unique_ptr<TPopupMenu> popupMenu_;
    std::unique_ptr<TlfImageList> menuImages_;
    std::vector<std::pair<const TMenuItem*, int>> menuItemImages_;
    int menuImageBase_ = 0;
    bool initialized_ = false;
};

class TkrNavBarOffice11NavPanePainter : public TkrNavBarOffice3Painter {
public:
    using TkrNavBarOffice3Painter::TkrNavBarOffice3Painter;

    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    std::unique_ptr<TkrNavBarGroupViewInfo> CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group,
                                                                bool captionVisible, bool itemsVisible) override;
    TlfPainterClass LookAndFeel() const override;
    TkrButtonPainterClass ButtonPainterClass() const override;

    void DrawNavBarControl() override;
    void DrawGroupCaptionButton(TkrNavBarGroupViewInfo* groupViewInfo) override;
    void DrawHintWindow(TCanvas& hintCanvas, const TRect& clientRect) override;
    virtual void DrawBorder();
    virtual void DrawHeader();
    virtual void DrawHeaderText();
    virtual void DrawOverflowPanel();
    virtual void DrawOverflowPanelSign();
    virtual void DrawOverflowPanelItems();
    virtual void DrawOverflowPanelHintWindow(TCanvas& hintCanvas, const TRect& clientRect);
    virtual void DrawSplitter();
    virtual void DrawSplitterSign();
    // One item of the customization menu.
    virtual void DrawPopupMenuItem(TCanvas& canvas, const TRect& rect, const TlfImageList* imageList, int imageIndex,
                                   const std::string& caption, TkrNavBarElementStates state);

    TkrNavBarOffice11NavPaneViewInfo* PaneViewInfo();
};

// View 13 "Office11NavigationPaneView": registered while any user holds it
// (InitializeNavBarViews takes it with the others).
void InitializeNavBarOffice11Views();
void FinalizeNavBarOffice11Views();
