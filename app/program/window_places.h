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
