// The painter of a navigation-bar view: it owns the view's layout, makes
// the layout's objects through its factory operations (so a view can
// substitute its own), and keeps the three levels of pending work (rebuild
// the view infos, lay them out, draw) until the next paint.
#pragma once

#include <algorithm>
#include <memory>

#include "navbar/nb_element_painters.h"
#include "navbar/nb_viewinfo.h"
#include "platform/canvas.h"

class TkrCustomNavBar;
class TkrNavBarGroup;
class TkrNavBarItemLink;

class TkrNavBarPainter {
public:
    explicit TkrNavBarPainter(TkrCustomNavBar* bar);
    virtual ~TkrNavBarPainter();
    TkrNavBarPainter(const TkrNavBarPainter&) = delete;
    TkrNavBarPainter& operator=(const TkrNavBarPainter&) = delete;

    TkrCustomNavBar* NavBar() const { return bar_; }
    // Made on first use through CreateViewInfo, so a view's own kind.
    TkrNavBarViewInfo* ViewInfo();

    // Factories of the layout's objects.
    virtual std::unique_ptr<TkrNavBarViewInfo> CreateViewInfo();
    virtual std::unique_ptr<TkrNavBarGroupViewInfo> CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo,
                                                                        TkrNavBarGroup* group, bool captionVisible,
                                                                        bool itemsVisible);
    virtual std::unique_ptr<TkrNavBarLinkViewInfo> CreateLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo,
                                                                      TkrNavBarItemLink* link, bool captionVisible,
                                                                      bool imageVisible);

    // 0 rebuilds and lays out, 1 lays out; every level redraws.
    void Update(int level);
    // Does the pending work: rebuild, lay out, draw.
    void Prepare();
    // Drops the view infos (they point to data that is going); the next
    // Prepare rebuilds them.
    void ForgetViewInfos();
    bool IsViewInfoValid() const { return !needRecalculate_; }
    bool NeedRecreate() const { return needRecreate_; }
    bool NeedRecalculate() const { return needRecalculate_; }
    bool NeedRedraw() const { return needRedraw_; }
    // The back buffer's canvas (the layout measures text on it).
    TCanvas& Canvas();

    // The look-and-feel painter of the view (none here).
    virtual TlfPainterClass LookAndFeel() const { return nullptr; }
    // The element painters the view draws with; the base ones draw nothing.
    virtual TkrBackgroundPainterClass BackgroundPainterClass() const;
    virtual TkrButtonPainterClass ButtonPainterClass() const;
    virtual TkrDropTargetGroupPainterClass DropTargetGroupPainterClass() const;
    virtual TkrDropTargetLinkPainterClass DropTargetLinkPainterClass() const;
    virtual TkrGroupBackgroundPainterClass GroupBackgroundPainterClass() const;
    virtual TkrGroupBorderPainterClass GroupBorderPainterClass() const;
    virtual TkrImagePainterClass ImagePainterClass() const;
    virtual TkrScrollButtonsPainterClass ScrollButtonsPainterClass() const;
    virtual TkrSelectionPainterClass SelectionPainterClass() const;
    virtual TkrSignPainterClass SignPainterClass() const;

    // The drawing steps, on the back buffer. Each offers the bar's
    // custom-draw event first where there is one.
    virtual void DrawNavBarControl();
    virtual void DrawBackground();
    virtual void DrawGroup(TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawGroupBackground(TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawGroupBorder(TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawGroupCaption(TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawGroupCaptionButton(TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawGroupCaptionText(TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawGroupCaptionImage(TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawGroupCaptionSign(TkrNavBarGroupViewInfo* groupViewInfo);
    // The background of a group's child control, on the control's canvas.
    virtual void DrawGroupControl(TCanvas& canvas, const TRect& r, TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawGroupItems(TkrNavBarGroupViewInfo* groupViewInfo);
    virtual void DrawLink(TkrNavBarLinkViewInfo* linkViewInfo);
    virtual void DrawLinkCaption(TkrNavBarLinkViewInfo* linkViewInfo);
    virtual void DrawLinkImage(TkrNavBarLinkViewInfo* linkViewInfo);
    virtual void DrawLinkSelection(TkrNavBarLinkViewInfo* linkViewInfo);
    virtual void DrawScrollButtons();
    virtual void DrawBottomScrollButton();
    virtual void DrawTopScrollButton();
    virtual void DrawDropTargetGroupSelection();
    virtual void DrawDropTargetLinkSelection();
    // The hint of the hot-tracked group, else of the hot-tracked link, on
    // the hint window's canvas over its client rectangle.
    virtual void DrawHintWindow(TCanvas& hintCanvas, const TRect& clientRect);
    virtual void DrawGroupHintWindow(TCanvas& hintCanvas, const TRect& clientRect);
    virtual void DrawLinkHintWindow(TCanvas& hintCanvas, const TRect& clientRect);
    // Repaints the visible scroll buttons' rectangles.
    void InvalidateScrollButtons();

private:
    TkrCustomNavBar* bar_;
    std::unique_ptr<TkrNavBarViewInfo> viewInfo_;
    bool needRecreate_ = true;
    bool needRecalculate_ = true;
    bool needRedraw_ = true;
};
