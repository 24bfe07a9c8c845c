/*
 * Keeps a range, page and position and mirrors them into a painted scroll-bar control parented to
 * the navigation bar. Scrolling by the user arrives through the control's event and calls by code
 * through SetParams or SetPosition; both end in SetParams, which limits the position, places the
 * control and passes the values on.
 */
#include "navbar/nb_scrollbar.h"

#include <algorithm>

#include "navbar/nb_bar.h"
#include "platform/ui/application.h"
#include "platform/ui/messages.h"

TkrNavBarScrollBar::TkrNavBarScrollBar(TkrCustomNavBar* bar, TScrollBarKind kind)
    : bar_(bar), kind_(kind), control_(std::make_unique<TlfScrollBar>(nullptr)) {
    control_->SetKind(kind);
    control_->SetVisible(false);
    control_->SetParent(bar);
    // The control gets back the stored position, which SetParams has limited, not the one it asked
    // for: with range 0 to 500 and page 200, a drag to 400 returns 300.
    control_->OnScroll = [this](TComponent* sender, TScrollCode code, int& position) {
        int wanted = position;
        Scroll(sender, code, wanted);
        position = position_;
    };
    Reset();
}

TkrNavBarScrollBar::~TkrNavBarScrollBar() {
    // The handler captures this object, so it is removed before the control is detached and
    // destroyed.
    control_->OnScroll = nullptr;
    control_->SetParent(nullptr);
}

int32_t TkrNavBarScrollBar::Width() const { return Application().Backend().GetSystemMetric(SM_CXVSCROLL); }

int32_t TkrNavBarScrollBar::Height() const { return bar_->ClientHeight(); }

void TkrNavBarScrollBar::Place() {
    control_->SetBounds(bar_->ClientWidth(), 0, Width(), bar_->ClientHeight());
}

void TkrNavBarScrollBar::SetParams(int min, int max, bool redraw, int page, int position) {
    if (max < min || max < page) throw EInvalidOperation("Scrollbar property out of range");
    // The inner max keeps the upper bound from falling below min: range 50 to 100 with page 80
    // would give 20, so 50 is used.
    position = std::clamp(position, min, std::max(min, max - page));
    // Done before the early return, so the control follows a resized bar even when the range is
    // unchanged.
    Place();
    if (min == min_ && max == max_ && page == page_ && position == position_) return;
    min_ = min;
    max_ = max;
    page_ = page;
    position_ = position;
    control_->AssignScrollParams(min, max, position, page, redraw);
    largeChange_ = page;
    // The control takes a 16-bit step of at least 1; largeChange_ keeps the page as given.
    control_->SetLargeChange(static_cast<int16_t>(std::clamp(page, 1, 32767)));
}

void TkrNavBarScrollBar::SetPosition(int position) { SetParams(min_, max_, true, page_, position); }

void TkrNavBarScrollBar::Scroll(TComponent*, TScrollCode code, int& position) {
    int result = position_;
    switch (code) {
        case scLineUp: result -= SmallChange; break;
        case scLineDown: result += SmallChange; break;
        case scPageUp: result -= largeChange_; break;
        case scPageDown: result += largeChange_; break;
        case scTop: result = min_; break;
        case scBottom: result = max_; break;
        case scPosition:
        case scTrack: result = position; break;
        default: break;
    }
    SetPosition(result);
    position = result;
    if (OnScroll) OnScroll(this, code, position);
}

void TkrNavBarScrollBar::Reset() {
    min_ = 0;
    max_ = 100;
    page_ = 0;
    position_ = 0;
    control_->AssignScrollParams(0, 100, 0, 0, false);
    control_->SetVisible(false);
    visible_ = false;
}

void TkrNavBarScrollBar::SetVisible(bool value) {
    if (value == visible_) return;
    visible_ = value;
    control_->SetVisible(value);
    if (value) Place();
}
