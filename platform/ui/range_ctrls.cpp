/*
 * Setters limit a value, store it and send it to the window as a class message; CreateWnd sends
 * the stored values again, so settings made before the window exists reach it. Scroll messages and
 * SetPosition both end in Moved, which stores the track bar's position and fires OnChange.
 */
#include "platform/ui/range_ctrls.h"

#include <algorithm>

TTrackBar::TTrackBar(TComponent* owner) : TStandardControl(owner) {
    SetBounds(0, 0, 150, 45);
    for (uint32_t scroll : {CN_BASE + WM_HSCROLL, CN_BASE + WM_VSCROLL}) {
        // The position is read back from the window, not from the message, and OnChange runs
        // before the inherited handling.
        HandleMessage(scroll, [this](TMessage& m, const TMessageHandler& inherited) {
            Moved(static_cast<int>(SendClassMessage(TBM_GETPOS)));
            inherited(m);
        });
    }
}

void TTrackBar::CreateParams(TCreateParams& params) {
    TStandardControl::CreateParams(params);
    params.WinClassName = "msctls_trackbar32";
    params.Style |= Orientation == TTrackBarKind::Vertical ? TBS_VERT : TBS_HORZ;
}

void TTrackBar::CreateWnd() {
    TStandardControl::CreateWnd();
    SendClassMessage(TBM_SETRANGEMIN, 0, min_);
    SendClassMessage(TBM_SETRANGEMAX, 0, max_);
    SendClassMessage(TBM_SETTICFREQ, frequency_);
    SendClassMessage(TBM_SETPAGESIZE, 0, PageSize);
    SendClassMessage(TBM_SETLINESIZE, 0, LineSize);
    SendClassMessage(TBM_SETTHUMBLENGTH, thumbLength_);
    // Sent after the range, so that the position is not measured against the window's initial
    // limits.
    SendClassMessage(TBM_SETPOS, 1, position_);
}

void TTrackBar::SetRange(int min, int max) {
    min_ = min;
    // Keeps min_ <= max_, which std::clamp needs: SetRange(20, 10) gives 20 to 20.
    max_ = std::max(min, max);
    SendClassMessage(TBM_SETRANGEMIN, 0, min_);
    SendClassMessage(TBM_SETRANGEMAX, 1, max_);
    // Position 8 under a new range of 0 to 5 becomes 5 and fires OnChange.
    SetPosition(position_);
}

void TTrackBar::SetPosition(int value) {
    value = std::clamp(value, min_, max_);
    SendClassMessage(TBM_SETPOS, 1, value);
    Moved(value);
}

void TTrackBar::Moved(int position) {
    if (position == position_) return;
    // Stored before the call, so a handler that sets the same position again returns at the check
    // above.
    position_ = position;
    if (OnChange) OnChange(this);
}

void TTrackBar::SetFrequency(int value) {
    frequency_ = std::max(value, 1);
    SendClassMessage(TBM_SETTICFREQ, frequency_);
}

void TTrackBar::SetThumbLength(int value) {
    thumbLength_ = std::max(value, 1);
    SendClassMessage(TBM_SETTHUMBLENGTH, thumbLength_);
}

TProgressBar::TProgressBar(TComponent* owner) : TStandardControl(owner) { SetBounds(0, 0, 150, 16); }

void TProgressBar::CreateParams(TCreateParams& params) {
    TStandardControl::CreateParams(params);
    params.WinClassName = "msctls_progress32";
    if (Orientation == TTrackBarKind::Vertical) params.Style |= PBS_VERTICAL;
}

void TProgressBar::CreateWnd() {
    TStandardControl::CreateWnd();
    SendClassMessage(PBM_SETRANGE32, min_, max_);
    SendClassMessage(PBM_SETPOS, position_);
}

void TProgressBar::SetRange(int min, int max) {
    min_ = min;
    max_ = std::max(min, max);
    SendClassMessage(PBM_SETRANGE32, min_, max_);
    // Brings the old position into the new range.
    SetPosition(position_);
}

void TProgressBar::SetPosition(int value) {
    position_ = std::clamp(value, min_, max_);
    SendClassMessage(PBM_SETPOS, position_);
}
