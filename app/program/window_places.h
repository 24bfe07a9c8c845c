// The main and preview windows come back where the user left them: their
// places are stored when the program closes and taken at the next start,
// as long as the title bar of the window would still be on the screen (a
// screen that is gone or smaller leaves the window its first place).
#pragma once

#include <algorithm>

#include "app/app_utils.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/forms.h"

inline bool RestoreWindowPlace(TCustomForm& form, const char* name) {
    int32_t left = 0, top = 0;
    if (!GetWindowPlace(name, left, top)) return false;
    const TRect area = Application().Backend().WorkArea();
    // Enough of the title bar to take it by.
    const int grip = 48;
    if (top < area.Top || top > area.Bottom - grip || left + form.Width() < area.Left + grip || left > area.Right - grip)
        return false;
    form.SetBounds(left, top, form.Width(), form.Height());
    return true;
}

inline void StoreWindowPlace(const TCustomForm& form, const char* name) {
    SetWindowPlace(name, form.Left(), form.Top());
}

// The preview beside the main window (its frame `main`): right of it, else
// left of it, top edges level; with room on neither side, on the side with
// more room, below the main window's title bar, whose caption and buttons
// stay in reach. On the work area but for a window taller than the room
// below that title bar.
constexpr int kBesideGap = 8;
constexpr int kTitleBand = 40;  // a window's title bar and its buttons, and a little more

inline TPoint PlaceBeside(const TRect& main, int width, int height, const TRect& work) {
    const int right = main.Right + kBesideGap, left = main.Left - kBesideGap - width;
    int x = right;
    int y = std::max<int>(work.Top, std::min<int>(main.Top, work.Bottom - height));
    if (right + width > work.Right) {
        if (left >= work.Left) {
            x = left;
        } else {
            x = work.Right - main.Right >= main.Left - work.Left ? right : left;
            y = std::max<int>(main.Top + kTitleBand, std::min<int>(y, work.Bottom - height));
        }
    }
    x = std::max<int>(work.Left, std::min<int>(x, work.Right - width));
    return {x, y};
}

// Where the main window (its frame `main`) moves, at a first start, for a
// preview `width` wide to fit beside it: the pair centred on the work area.
// Its own left where the preview fits already, or where the screen cannot
// hold both.
inline int LeftMakingRoom(const TRect& main, int width, const TRect& work) {
    const int preview = width + kBesideGap, own = main.Right - main.Left;
    if (main.Right + preview <= work.Right || main.Left - preview >= work.Left) return main.Left;
    if (own + preview > work.Right - work.Left) return main.Left;
    return work.Left + (work.Right - work.Left - own - preview) / 2;
}
