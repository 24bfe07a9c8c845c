// The Office views (2 "Office1View", 3 "Office2View", 4 "Office3View"):
// the base view with button-face colours, centred captions, Office button
// frames and, from Office 2 on, filled link selections; Office 3 gives the
// links more room and hits and selects them as a whole. The navigation
// pane derives from the Office 3 classes.
#pragma once

#include <memory>

#include "navbar/nb_base_views.h"

class TkrNavBarOffice1ViewInfo : public TkrNavBarBaseViewInfo {
public:
    using TkrNavBarBaseViewInfo::TkrNavBarBaseViewInfo;

    int32_t GroupCaptionPadding() const override { return 8; }
    int32_t DefaultGroupSpacing() const override { return 1; }
    void ResetBackgroundStyle() override;
    void ResetGroupBackgroundStyle() override;
    void ResetGroupHeaderStyle() override;
    void ResetItemStyle() override;
    void ResetItemDisabledStyle() override;
};

class TkrNavBarOffice3ViewInfo : public TkrNavBarOffice1ViewInfo {
public:
    using TkrNavBarOffice1ViewInfo::TkrNavBarOffice1ViewInfo;

    int32_t LargeLinkPadding() const override { return 16; }
    bool HitTestsWholeLink() const override { return true; }
};

// The whole link, one pixel in, is its selection.
class TkrNavBarOffice3LinkViewInfo : public TkrNavBarLinkViewInfo {
public:
    using TkrNavBarLinkViewInfo::TkrNavBarLinkViewInfo;
    TRect SelectionRect() override;
};

class TkrNavBarOffice1Painter : public TkrNavBarBasePainter {
public:
    using TkrNavBarBasePainter::TkrNavBarBasePainter;
    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    TkrButtonPainterClass ButtonPainterClass() const override;
};

class TkrNavBarOffice2Painter : public TkrNavBarOffice1Painter {
public:
    using TkrNavBarOffice1Painter::TkrNavBarOffice1Painter;
    TkrSelectionPainterClass SelectionPainterClass() const override;
};

class TkrNavBarOffice3Painter : public TkrNavBarOffice2Painter {
public:
    using TkrNavBarOffice2Painter::TkrNavBarOffice2Painter;
    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    std::unique_ptr<TkrNavBarLinkViewInfo> CreateLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo,
                                                              TkrNavBarItemLink* link, bool captionVisible,
                                                              bool imageVisible) override;
};

// Views 2 "Office1View", 3 "Office2View" and 4 "Office3View".
void InitializeNavBarOfficeViews();
void FinalizeNavBarOfficeViews();
