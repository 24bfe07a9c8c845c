// The XP views: 6 "XP1View" (flat buttons on captions in the caption
// colours, a gradient behind the open group) and 7 "XP2View" (the Office 1
// layout drawn with the desktop's theme parts, falling back to the classic
// Office drawing when the desktop has no theme). View 11, the XP
// explorer bar, is in nb_xp_explorer_view.h.
#pragma once

#include <memory>

#include "navbar/nb_base_views.h"
#include "navbar/nb_office_views.h"

class TkrNavBarXP1ViewInfo : public TkrNavBarBaseViewInfo {
public:
    using TkrNavBarBaseViewInfo::TkrNavBarBaseViewInfo;

    void ResetBackgroundStyle() override;
    void ResetGroupBackgroundStyle() override;
    void ResetGroupHeaderStyle() override;
    void ResetItemStyle() override;
    void ResetItemDisabledStyle() override;
};

// Colours left as none by the styles become the caption colours.
class TkrNavBarXP1GroupViewInfo : public TkrNavBarGroupViewInfo {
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

private:
    bool BackgroundDefaulted();
    bool CaptionDefaulted();
};

class TkrNavBarXP1Painter : public TkrNavBarFlatPainter {
public:
    using TkrNavBarFlatPainter::TkrNavBarFlatPainter;

    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    std::unique_ptr<TkrNavBarGroupViewInfo> CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group,
                                                                bool captionVisible, bool itemsVisible) override;
    TkrScrollButtonsPainterClass ScrollButtonsPainterClass() const override;
    TkrSelectionPainterClass SelectionPainterClass() const override;
    void DrawGroupCaptionButton(TkrNavBarGroupViewInfo* groupViewInfo) override;
};

class TkrNavBarXP2Painter : public TkrNavBarOffice1Painter {
public:
    using TkrNavBarOffice1Painter::TkrNavBarOffice1Painter;

    TkrBackgroundPainterClass BackgroundPainterClass() const override;
    TkrButtonPainterClass ButtonPainterClass() const override;
    TkrGroupBackgroundPainterClass GroupBackgroundPainterClass() const override;
    TkrScrollButtonsPainterClass ScrollButtonsPainterClass() const override;
    TkrSelectionPainterClass SelectionPainterClass() const override;
};

// Views 6 "XP1View", 7 "XP2View" and 11 "XPExplorerBarView".
void InitializeNavBarXPViews();
void FinalizeNavBarXPViews();
