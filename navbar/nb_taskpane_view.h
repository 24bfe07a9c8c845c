// The Office 2003 task-pane view (12 "Office11TaskPaneView"): the
// explorer bar in the task pane's scheme colours, with bold captions on a
// horizontal gradient and the task pane's bitmap signs.
#pragma once

#include <memory>

#include "navbar/nb_explorer_views.h"

// Stores no colours of its own: each getter decides between style and scheme at the moment it is
// called.
class TkrNavBarOffice11ViewInfo : public TkrNavBarExplorerBarViewInfo {
public:
    using TkrNavBarExplorerBarViewInfo::TkrNavBarExplorerBarViewInfo;

    void Initialize() override;
    void RefreshColors() override;
    void Finalize() override;
    // The five background getters share one test, so they have to change together; a single one
    // left out would pair a scheme colour with a style's alpha or gradient.
    TColor BackgroundBackColor() override;
    TColor BackgroundBackColor2() override;
    uint8_t BackgroundAlphaBlending() override;
    uint8_t BackgroundAlphaBlending2() override;
    TkrBarStyleGradientMode BackgroundGradientMode() override;
    // These are reached through ResetDefaultStyle of the base, which picks the method by style
    // index.
    void ResetBackgroundStyle() override;
    void ResetGroupBackgroundStyle() override;
    void ResetGroupHeaderStyle() override;
    void ResetGroupHeaderActiveStyle() override;
    void ResetItemStyle() override;

private:
    // Not const, because the inherited getters it asks are not const either.
    bool BackgroundDefaulted();
};

// The inherited control colours fall back to the virtual background getters, so the scheme
// background chosen here also appears behind a control hosted in a group.
class TkrNavBarOffice11GroupViewInfo : public TkrNavBarGroupViewInfo {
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
    // Switches with CaptionDefaulted, not with BackgroundDefaulted.
    TColor BorderColor() override;
    TColor CaptionFontColor() override;

private:
    bool BackgroundDefaulted();
    bool CaptionDefaulted();
};

class TkrNavBarOffice11LinkViewInfo : public TkrNavBarLinkViewInfo {
public:
    using TkrNavBarLinkViewInfo::TkrNavBarLinkViewInfo;
    TColor FontColor() override;
};

// Overriding the three Create methods is what puts this view's classes in place of the inherited
// ones during layout.
class TkrNavBarOffice11Painter : public TkrNavBarExplorerBarPainter {
public:
    using TkrNavBarExplorerBarPainter::TkrNavBarExplorerBarPainter;

    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    std::unique_ptr<TkrNavBarGroupViewInfo> CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo, TkrNavBarGroup* group,
                                                                bool captionVisible, bool itemsVisible) override;
    std::unique_ptr<TkrNavBarLinkViewInfo> CreateLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo,
                                                              TkrNavBarItemLink* link, bool captionVisible,
                                                              bool imageVisible) override;
    // Hands back a painter class, not an instance.
    TkrButtonPainterClass ButtonPainterClass() const override;
    TkrSignPainterClass SignPainterClass() const override;
};

// View 12 "Office11TaskPaneView".
void InitializeNavBarTaskPaneView();
void FinalizeNavBarTaskPaneView();
