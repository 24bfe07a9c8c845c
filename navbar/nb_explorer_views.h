// The explorer-bar views: every visible group at once, one below the
// other, each with its own caption that collapses and expands its client
// area; a stack taller than the bar scrolls by pixels with the bar's
// vertical scroll bar. View 8 "ExplorerBarView" draws in system colours
// with chevron signs, view 9 "UltraFlatExplorerBarView" adds filled link
// selections, and view 10 "AdvExplorerBarView" draws gradient captions
// with rounded top corners in the scheme's colours with bitmap signs. The
// XP explorer bar (view 11) and the task pane (view 12) derive from the
// explorer-bar classes.
#pragma once

#include <memory>

#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"

class TkrNavBarExplorerBarViewInfo : public TkrNavBarViewInfo {
public:
    using TkrNavBarViewInfo::TkrNavBarViewInfo;

    int32_t GroupControlMargin() const override { return 1; }
    int32_t GroupCaptionPadding() const override { return 12; }
    int32_t DefaultGroupSpacing() const override { return 4; }
    int32_t GroupSignSize() const override { return 18; }
    int32_t GroupIndent() const override { return 10; }
    bool ShowsActiveGroupState() const override { return false; }
    bool HasSpecialGroup() const override { return true; }
    bool HasCaptionImage() const override { return true; }
    bool HasCaptionSign() const override { return true; }
    bool CanShowIconView() const override { return false; }
    bool CanHideGroupCaptions() const override { return true; }
    bool GroupShowsItems(const TkrNavBarGroup* group) const override;
    bool IsGroupOpen(TkrNavBarGroup* group) override;
    void OpenGroup(TkrNavBarGroup* group) override;
    void CloseGroup(TkrNavBarGroup* group) override;
    void MakeGroupVisible(TkrNavBarGroup* group) override;
    void MakeLinkVisible(TkrNavBarItemLink* link) override;
    void CreateGroupViewInfos() override;
    void CalculateBounds() override;
    // Shows the scroll bar with the stack's range when the groups are
    // taller than the bar, and moves the groups by the scroll offset.
    virtual void CalculateScrollBar();

    void ResetBackgroundStyle() override;
    void ResetGroupBackgroundStyle() override;
    void ResetGroupHeaderStyle() override;
    void ResetGroupHeaderActiveStyle() override;
    void ResetItemStyle() override;
    void ResetItemDisabledStyle() override;
    void ResetItemHotTrackedStyle() override;

private:
    // Expands a collapsed group and lays the bar out again.
    void ShowGroup(TkrNavBarGroup* group);
};

class TkrNavBarExplorerBarPainter : public TkrNavBarPainter {
public:
    using TkrNavBarPainter::TkrNavBarPainter;

    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    TkrBackgroundPainterClass BackgroundPainterClass() const override;
    TkrButtonPainterClass ButtonPainterClass() const override;
    TkrDropTargetGroupPainterClass DropTargetGroupPainterClass() const override;
    TkrDropTargetLinkPainterClass DropTargetLinkPainterClass() const override;
    TkrGroupBackgroundPainterClass GroupBackgroundPainterClass() const override;
    TkrGroupBorderPainterClass GroupBorderPainterClass() const override;
    TkrImagePainterClass ImagePainterClass() const override;
    TkrSignPainterClass SignPainterClass() const override;
};

class TkrNavBarUltraFlatExplorerBarPainter : public TkrNavBarExplorerBarPainter {
public:
    using TkrNavBarExplorerBarPainter::TkrNavBarExplorerBarPainter;
    TkrSelectionPainterClass SelectionPainterClass() const override;
};

// The colour of a link or sign in its state: faded when disabled, the hot
// colour when hot-tracked, pressed or selected.
TColor GetStateColor(TColor normal, TColor hot, TkrNavBarElementStates state);

class TkrNavBarAdvExplorerBarViewInfo : public TkrNavBarExplorerBarViewInfo {
public:
    using TkrNavBarExplorerBarViewInfo::TkrNavBarExplorerBarViewInfo;

    int32_t GroupSignSize() const override { return 22; }
    void Initialize() override;
    void RefreshColors() override;
    void Finalize() override;
    TColor BackgroundBackColor() override;
    TColor BackgroundBackColor2() override;
    uint8_t BackgroundAlphaBlending() override;
    uint8_t BackgroundAlphaBlending2() override;
    TkrBarStyleGradientMode BackgroundGradientMode() override;
    void ResetBackgroundStyle() override;
    void ResetGroupBackgroundStyle() override;
    void ResetGroupHeaderStyle() override;
    void ResetGroupHeaderActiveStyle() override;
    void ResetItemStyle() override;
    void ResetItemDisabledStyle() override;

private:
    bool BackgroundDefaulted();
};

class TkrNavBarAdvExplorerBarGroupViewInfo : public TkrNavBarGroupViewInfo {
public:
    using TkrNavBarGroupViewInfo::TkrNavBarGroupViewInfo;

    TColor BackgroundBackColor() override;
    TColor BackgroundBackColor2() override;
    uint8_t BackgroundAlphaBlending() override;
    uint8_t BackgroundAlphaBlending2() override;
    TkrBarStyleGradientMode BackgroundGradientMode() override;
    TColor CaptionBackColor() override;
    TColor CaptionBackColor2() override;
    uint8_t CaptionAlphaBlending() override;
    uint8_t CaptionAlphaBlending2() override;
    TkrBarStyleGradientMode CaptionGradientMode() override;
    TColor BorderColor() override;
    TColor CaptionFontColor() override;
    TColor CaptionSignColor() override;

private:
    bool BackgroundDefaulted();
    bool CaptionDefaulted();
    bool Special() const;
};

class TkrNavBarAdvExplorerBarLinkViewInfo : public TkrNavBarLinkViewInfo {
public:
    using TkrNavBarLinkViewInfo::TkrNavBarLinkViewInfo;
    TColor FontColor() override;
};

class TkrNavBarAdvExplorerBarPainter : public TkrNavBarExplorerBarPainter {
public:
    using TkrNavBarExplorerBarPainter::TkrNavBarExplorerBarPainter;

    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    std::unique_ptr<TkrNavBarGroupViewInfo> CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group,
                                                                bool captionVisible, bool itemsVisible) override;
    std::unique_ptr<TkrNavBarLinkViewInfo> CreateLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo,
                                                              TkrNavBarItemLink* link, bool captionVisible,
                                                              bool imageVisible) override;
    TkrButtonPainterClass ButtonPainterClass() const override;
    TkrSignPainterClass SignPainterClass() const override;
};

// Views 8 "ExplorerBarView", 9 "UltraFlatExplorerBarView" and 10
// "AdvExplorerBarView".
void InitializeNavBarExplorerViews();
void FinalizeNavBarExplorerViews();
