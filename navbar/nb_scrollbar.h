// The navigation bar's vertical scroll bar: a painted scroll bar parented
// to the bar, placed at the right edge of the bar's client area while it
// is shown, with the range the explorer-bar views give it. Positions are
// pixels of the stack of groups; the scroll offset the views read is the
// position while the bar is shown, else 0.
#pragma once

#include <functional>
#include <memory>

#include "navbar/lf_scrollbar.h"

class TkrCustomNavBar;

class TkrNavBarScrollBar {
public:
    TkrNavBarScrollBar(TkrCustomNavBar* bar, TScrollBarKind kind);
    ~TkrNavBarScrollBar();
    TkrNavBarScrollBar(const TkrNavBarScrollBar&) = delete;
    TkrNavBarScrollBar& operator=(const TkrNavBarScrollBar&) = delete;

    // "Scrollbar property out of range" when Max is below Min or Page; the
    // position is kept within Min .. Max - Page.
    void SetParams(int min, int max, bool redraw, int page, int position);
    void SetPosition(int position);
    // Applies a scroll code from the current position and reports it.
    void Scroll(TComponent* sender, TScrollCode code, int& position);
    // Back to the empty range (maximum 100), hidden.
    void Reset();
    void SetVisible(bool value);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Page() const { return page_; }
    int Position() const { return position_; }
    bool Visible() const { return visible_; }
    int SmallChange = 1;
    int LargeChange() const { return largeChange_; }
    // The system's vertical scroll-bar width.
    int32_t Width() const;
    // The bar's client height.
    int32_t Height() const;
    TScrollBarKind Kind() const { return kind_; }
    TlfScrollBar* Control() const { return control_.get(); }

    std::function<void(TkrNavBarScrollBar* sender, TScrollCode code, int& position)> OnScroll;

private:
    void Place();
    TkrCustomNavBar* bar_;
    TScrollBarKind kind_;
    std::unique_ptr<TlfScrollBar> control_;
    int min_ = 0, max_ = 100, page_ = 0, position_ = 0;
    int largeChange_ = 1;
    bool visible_ = false;
};
