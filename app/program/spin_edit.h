// An edit with its up-down: the number typed into the edit, and setting
// both at once.
#pragma once

#include <algorithm>
#include <exception>
#include <string>

#include "controls/ucsystem.h"
#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucstdctrls.h"

// The number typed into the edit, brought into the up-down's range; the
// up-down's own position when the text is no number.
inline int SpinValue(TUcEdit* edit, TUcUpDown* upDown) {
    try {
        const std::string text = UcSystem::WideToUtf8(WideTrim(edit->Text()));
        size_t used = 0;
        const long value = std::stol(text, &used);
        if (used != text.size()) return upDown->Position();
        return static_cast<int>(std::clamp<long>(value, upDown->Min(), upDown->Max()));
    } catch (const std::exception&) {
        return upDown->Position();
    }
}

// The up-down's position (brought into its range) and the edit's text.
inline void SetSpin(TUcEdit* edit, TUcUpDown* upDown, int value) {
    upDown->SetPosition(value);
    edit->SetText(UcSystem::Utf8ToWide(std::to_string(upDown->Position())));
}
