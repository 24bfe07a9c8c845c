/*
 * Carries pending paint work to the back buffer. Update raises flags by level, and Prepare later
 * sizes the buffer, rebuilds the group view infos, lays them out and draws, in that order, then
 * lowers the flags. The layout object is made on first use and lives as long as the painter, so
 * ForgetViewInfos empties it instead of replacing it.
 */
#include "navbar/nb_painter.h"

#include "navbar/nb_bar.h"

TkrNavBarPainter::TkrNavBarPainter(TkrCustomNavBar* bar) : bar_(bar) {}

TkrNavBarPainter::~TkrNavBarPainter() {
    if (viewInfo_) viewInfo_->Finalize();
}

TkrNavBarViewInfo* TkrNavBarPainter::ViewInfo() {
    if (!viewInfo_) {
        viewInfo_ = CreateViewInfo();
        // The member is set before this call, so code in Initialize that asks the painter for
        // ViewInfo gets this object and no second one is made.
        viewInfo_->Initialize();
    }
    return viewInfo_.get();
}

std::unique_ptr<TkrNavBarViewInfo> TkrNavBarPainter::CreateViewInfo() {
    return std::make_unique<TkrNavBarViewInfo>(this);
}

std::unique_ptr<TkrNavBarGroupViewInfo> TkrNavBarPainter::CreateGroupViewInfo(TkrNavBarViewInfo* viewInfo,
                                                                              TkrNavBarGroup* group,
                                                                              bool captionVisible, bool itemsVisible) {
    return std::make_unique<TkrNavBarGroupViewInfo>(viewInfo, group, captionVisible, itemsVisible);
}

std::unique_ptr<TkrNavBarLinkViewInfo> TkrNavBarPainter::CreateLinkViewInfo(TkrNavBarGroupViewInfo* groupViewInfo,
                                                                            TkrNavBarItemLink* link,
                                                                            bool captionVisible, bool imageVisible) {
    return std::make_unique<TkrNavBarLinkViewInfo>(groupViewInfo, link, captionVisible, imageVisible);
}

void TkrNavBarPainter::Update(int level) {
    // Flags are raised here and not lowered, so a level 2 after a level 0 keeps the rebuild
    // pending.
    if (level == 0) needRecreate_ = true;
    if (level <= 1) needRecalculate_ = true;
    needRedraw_ = true;
}

void TkrNavBarPainter::ForgetViewInfos() {
    if (viewInfo_) viewInfo_->ClearGroupViewInfos();
    Update(0);
}

TCanvas& TkrNavBarPainter::Canvas() { return bar_->BackBufferCanvas(); }

void TkrNavBarPainter::Prepare() {
    // The first paint takes the client size; a bar grown since (while it
    // had no window to hear of it) grows the buffer as a resize does.
    TBitmap& buffer = bar_->BackBuffer();
    const int32_t width = std::max(bar_->ClientWidth(), 1);
    const int32_t height = std::max(bar_->ClientHeight(), 1);
    // Growth leaves a spare margin: a buffer 200 wide and a client of 205 give 215, and clients up
    // to 215 then fit without another resize. A smaller client keeps the buffer.
    const auto side = [](int32_t buffered, int32_t client) {
        return buffered == 0 ? client : client > buffered ? client + 10 : buffered;
    };
    const int32_t newWidth = side(buffer.Width(), width), newHeight = side(buffer.Height(), height);
    if (buffer.Width() != newWidth || buffer.Height() != newHeight) {
        buffer.SetSize(newWidth, newHeight);
        needRedraw_ = true;
    }
    TkrNavBarViewInfo* viewInfo = ViewInfo();
    if (needRecreate_) viewInfo->CreateGroupViewInfos();
    if (needRecalculate_) viewInfo->CalculateBounds();
    if (needRedraw_) DrawNavBarControl();
    // Lowered after the drawing, so an exception on the way leaves the work pending.
    needRecreate_ = needRecalculate_ = needRedraw_ = false;
}
