// The painter of a navigation-bar view: it owns the view's layout, makes
// the layout's objects through its factory operations (so a view can
// substitute its own), and keeps the three levels of pending work (rebuild
// the view infos, lay them out, draw) until the next paint.
#pragma once

#include <algorithm>
#include <memory>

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

    // Draws the whole bar on the back buffer; the base draws nothing.
    virtual void DrawNavBarControl() {}

private:
    TkrCustomNavBar* bar_;
    std::unique_ptr<TkrNavBarViewInfo> viewInfo_;
    bool needRecreate_ = true;
    bool needRecalculate_ = true;
    bool needRedraw_ = true;
};
