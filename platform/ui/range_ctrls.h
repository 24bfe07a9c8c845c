// The track bar and the progress bar on the platform's common controls
// (window classes "msctls_trackbar32" and "msctls_progress32"). Each control
// keeps its range and position itself and shows them in its window, so
// both work without a window too (the headless plugin, a form built before
// it is shown).
#pragma once

#include "platform/ui/ctrl_messages.h"
#include "platform/ui/stdctrls.h"

enum class TTrackBarKind : uint8_t { Horizontal, Vertical };

class TTrackBar : public TStandardControl {
public:
    explicit TTrackBar(TComponent* owner);
    int Min() const { return min_; }
    int Max() const { return max_; }
    // Max below Min is taken as Min.
    void SetRange(int min, int max);
    void SetMin(int value) { SetRange(value, max_); }
    void SetMax(int value) { SetRange(min_, value); }
    // Kept within the range; OnChange fires when it changes.
    int Position() const { return position_; }
    void SetPosition(int value);
    int Frequency() const { return frequency_; }
    void SetFrequency(int value);
    int ThumbLength() const { return thumbLength_; }
    void SetThumbLength(int value);
    int PageSize = 2;
    int LineSize = 1;
    TTrackBarKind Orientation = TTrackBarKind::Horizontal;
    // Fires for every change of the position, by the user or the program.
    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;

private:
    void Moved(int position);
    int min_ = 0, max_ = 10, position_ = 0, frequency_ = 1, thumbLength_ = 20;
};

class TProgressBar : public TStandardControl {
public:
    explicit TProgressBar(TComponent* owner);
    int Min() const { return min_; }
    int Max() const { return max_; }
    void SetRange(int min, int max);
    // Kept within the range.
    int Position() const { return position_; }
    void SetPosition(int value);
    TTrackBarKind Orientation = TTrackBarKind::Horizontal;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;

private:
    int min_ = 0, max_ = 100, position_ = 0;
};
