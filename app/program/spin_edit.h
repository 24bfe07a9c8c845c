// An edit with its up-down: the number typed into the edit, and setting
// both at once.
#pragma once

#include <algorithm>
#include <exception>
#include <string>

#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/application.h"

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

// The edit of a number: it tells when the user leaves it.
class TNumberEdit : public TUcEdit {
public:
    explicit TNumberEdit(TComponent* owner) : TUcEdit(owner) {
        HandleMessage(WM_KILLFOCUS, [this](TMessage& m, const TMessageHandler& inherited) {
            inherited(m);
            if (OnLeave) OnLeave(this);
        });
    }
    TNotifyEvent OnLeave;
};

// Tells the user which whole numbers a field takes.
inline void SayNumberRange(int min, int max) {
    std::string message = UcSystem::WideToUtf8(LangText(u"Please enter a whole number from %d to %d."));
    for (int bound : {min, max}) {
        const size_t at = message.find("%d");
        if (at != std::string::npos) message.replace(at, 2, std::to_string(bound));
    }
    Application().MessageBox(message, "", MB_OK | MB_ICONWARNING);
}

// What the user left in a number's edit: a text that is no whole number,
// or one beyond the up-down's range, gives way to the value taken from it
// (the nearer end, or the value held before), and the user is told which
// values the field takes. False when the text had to change.
inline bool SettleSpin(TUcEdit* edit, TUcUpDown* upDown) {
    const int held = SpinValue(edit, upDown);
    if (WideTrim(edit->Text()) == UcSystem::Utf8ToWide(std::to_string(held))) return true;
    SetSpin(edit, upDown, held);
    SayNumberRange(upDown->Min(), upDown->Max());
    return false;
}
