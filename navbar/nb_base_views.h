// The views that show the bar as a stack of group captions with one open
// group, the active one, whose links fill the space the other captions
// leave (scroll buttons appear when they do not fit): the base view and
// the flat view. The Office, XP and tool-box views derive from these.
#pragma once

#include <memory>

#include "navbar/nb_painter.h"
#include "navbar/nb_viewinfo.h"

class TkrNavBarBaseViewInfo : public TkrNavBarViewInfo {
public:
    using TkrNavBarViewInfo::TkrNavBarViewInfo;

    void CalculateBounds() override;
    bool IsGroupOpen(TkrNavBarGroup* group) override;
    void OpenGroup(TkrNavBarGroup* group) override;
    void CloseGroup(TkrNavBarGroup*) override {}
    void MakeGroupVisible(TkrNavBarGroup* group) override;
    void MakeLinkVisible(TkrNavBarItemLink* link) override;
    // The least client height of the active group: room for both scroll
    // buttons, or for its top visible link when that is taller.
    virtual int32_t ActiveGroupMinHeight();
    // Gives the active group the client height the captions leave.
    virtual void CorrectBounds();
};

class TkrNavBarBasePainter : public TkrNavBarPainter {
public:
    using TkrNavBarPainter::TkrNavBarPainter;

    std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo() override;
    TkrBackgroundPainterClass BackgroundPainterClass() const override;
    TkrButtonPainterClass ButtonPainterClass() const override;
    TkrDropTargetGroupPainterClass DropTargetGroupPainterClass() const override;
    TkrDropTargetLinkPainterClass DropTargetLinkPainterClass() const override;
    TkrGroupBackgroundPainterClass GroupBackgroundPainterClass() const override;
    TkrImagePainterClass ImagePainterClass() const override;
    TkrScrollButtonsPainterClass ScrollButtonsPainterClass() const override;
    TkrSelectionPainterClass SelectionPainterClass() const override;
};

class TkrNavBarFlatPainter : public TkrNavBarBasePainter {
public:
    using TkrNavBarBasePainter::TkrNavBarBasePainter;
    TkrButtonPainterClass ButtonPainterClass() const override;
};

// Views 0 "BaseView" and 1 "FlatView".
void InitializeNavBarBaseViews();
void FinalizeNavBarBaseViews();
