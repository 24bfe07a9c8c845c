// The tool-box view (5 "VSToolBoxView"): compact captions on button face,
// small link images, links hit and selected as a whole, the two scroll
// buttons in a square space at the right end of the captions, and hints
// that show a cut link in full over its own place.
#pragma once

#include <memory>

#include "navbar/nb_base_views.h"

class TkrNavBarVSToolBoxViewInfo : public TkrNavBarBaseViewInfo {
public:
    using TkrNavBarBaseViewInfo::TkrNavBarBaseViewInfo;

    int32_t GroupCaptionPadding() const override { return 4; }
    int32_t DefaultGroupSpacing() const override { return 1; }
    int32_t GroupLinksPadding() const override { return 2; }
    bool ReservesCaptionButtonSpace() const override { return true; }
    bool AllowsLargeLinkImages() const override { return false; }
    bool HitTestsWholeLink() const override { return true; }
    void CalcTopScrollButtonRect() override;
    void CalcBottomScrollButtonRect() override;
    TRect LinkHintRect(TkrNavBarItemLink* link) override;
    std::string LinkHintText(TkrNavBarItemLink* link) override;
    void ResetBackgroundStyle() override;
    void ResetGroupBackgroundStyle() override;
    void ResetGroupHeaderStyle() override;
    void ResetItemStyle() override;
    void ResetItemDisabledStyle() override;
};

class TkrNavBarVSToolBoxLinkViewInfo : public TkrNavBarLinkViewInfo {
public:
    using TkrNavBarLinkViewInfo::TkrNavBarLinkViewInfo;
    TRect SelectionRect() override;
};

class TkrNavBarVSToolBoxPainter : public TkrNavBarFlatPainter {
public:
    using TkrNavBarFlatPainter::TkrNavBarFlatPainter;

    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    std::unique_ptr<TkrNavBarLinkViewInfo> CreateLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo,
                                                              TkrNavBarItemLink* link, bool captionVisible,
                                                              bool imageVisible) override;
    TkrButtonPainterClass ButtonPainterClass() const override;
    TkrSelectionPainterClass SelectionPainterClass() const override;
    void DrawLinkHintWindow(TCanvas& hintCanvas, const TRect& clientRect) override;
};

// View 5 "VSToolBoxView".
void InitializeNavBarVSToolBoxViews();
void FinalizeNavBarVSToolBoxViews();
