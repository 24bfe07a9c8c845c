// What the program's fixed dialogs share: the client area of a given size
// (the frame around it added), centred on the desktop's work area, and
// buttons that close the dialog with a modal result.
#pragma once

#include <algorithm>

#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

inline void SetDialogClientSize(TUcForm& form, int width, int height) {
    form.SetBounds(0, 0, width, height);
    form.Handle();
    const int w = width + (form.Width() - form.ClientWidth()), h = height + (form.Height() - form.ClientHeight());
    const TRect area = Application().Backend().WorkArea();
    form.SetBounds(area.Left + std::max(0, (area.Right - area.Left - w) / 2),
                   area.Top + std::max(0, (area.Bottom - area.Top - h) / 2), w, h);
}

// A 90 x 30 button at the place given; a result other than mrNone closes the
// dialog with it when clicked, and the one of mrOk is the default button
// (Enter).
inline TUcButton* AddDialogButton(TUcForm& form, int left, int top, int result = mrNone) {
    auto* button = new TUcButton(&form);
    button->SetBounds(left, top, 90, 30);
    button->SetParent(&form);
    if (result != mrNone) button->OnClick = [&form, result](TComponent*) { form.ModalResult = result; };
    button->SetDefault(result == mrOk);
    return button;
}
