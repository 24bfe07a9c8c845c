// An edit with its up-down: the number typed into the edit, and setting
// both at once.
#pragma once

#include <algorithm>
#include <exception>
#include <string>

#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/uccomctrls.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/application.h"
#include "platform/ui/valedit.h"

// The whole number the text gives, when it is one within the up-down's
// range.
inline bool SpinTextValue(const WideString& typed, TUcUpDown* upDown, int& value) {
    try {
        const std::string text = UcSystem::WideToUtf8(WideTrim(typed));
        size_t used = 0;
        const long number = std::stol(text, &used);
        if (used != text.size() || number < std::min(upDown->Min(), upDown->Max()) ||
            number > std::max(upDown->Min(), upDown->Max()))
            return false;
        value = static_cast<int>(number);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The up-down's position (brought into its range) and the edit's text.
inline void SetSpin(TUcEdit* edit, TUcUpDown* upDown, int value) {
    upDown->SetPosition(value);
    edit->SetText(UcSystem::Utf8ToWide(std::to_string(upDown->Position())));
}

// The edit of a number: it keeps the text it held when the user entered it
// and tells when the user leaves it.
class TNumberEdit : public TUcEdit {
public:
    explicit TNumberEdit(TComponent* owner) : TUcEdit(owner) {
        HandleMessage(WM_SETFOCUS, [this](TMessage& m, const TMessageHandler& inherited) {
            inherited(m);
            EnteredText = Text();
        });
        HandleMessage(WM_KILLFOCUS, [this](TMessage& m, const TMessageHandler& inherited) {
            inherited(m);
            if (OnLeave) OnLeave(this);
        });
    }
    WideString EnteredText;
    TNotifyEvent OnLeave;
};

// The number typed into the edit; while the text is no whole number within
// the up-down's range (typing is under way, or it is refused), the value
// held before it: the one the user found on entering the field, to which
// leaving it goes back.
inline int SpinValue(TUcEdit* edit, TUcUpDown* upDown) {
    int value = 0;
    if (SpinTextValue(edit->Text(), upDown, value)) return value;
    if (auto* number = dynamic_cast<TNumberEdit*>(edit); number && number->Focused() &&
                                                         SpinTextValue(number->EnteredText, upDown, value))
        return value;
    return upDown->Position();
}

// Tells the user which whole numbers a field takes.
inline void SayNumberRange(int min, int max) {
    std::string message = UcSystem::WideToUtf8(LangText(u"Please enter a whole number from %d to %d."));
    for (int bound : {min, max}) {
        const size_t at = message.find("%d");
        if (at != std::string::npos) message.replace(at, 2, std::to_string(bound));
    }
    Application().MessageBox(message, "", MB_OK | MB_ICONWARNING);
}

// What the user left in a number's edit: a text that is no whole number
// within the up-down's range is refused: the field (and so the project)
// goes back to the value it held when the user entered it, and the user is
// told which values the field takes. A number written another way (" 12")
// is shown as the program writes it. False when refused.
inline bool SettleSpin(TNumberEdit* edit, TUcUpDown* upDown) {
    int value = 0;
    if (SpinTextValue(edit->Text(), upDown, value)) {
        if (edit->Text() != UcSystem::Utf8ToWide(std::to_string(value))) SetSpin(edit, upDown, value);
        return true;
    }
    if (!SpinTextValue(edit->EnteredText, upDown, value)) value = upDown->Position();
    SetSpin(edit, upDown, value);
    SayNumberRange(upDown->Min(), upDown->Max());
    return false;
}

// Tells the user which numbers a spin edit takes, in the form the field
// shows them ("0,0" in German): whole numbers where it shows no decimals,
// as the whole-number fields say it.
inline void SaySpinRange(TBMSpinEdit& spin) {
    if (spin.Precision() == 0) {
        SayNumberRange(static_cast<int>(spin.MinValue()), static_cast<int>(spin.MaxValue()));
        return;
    }
    std::string message = UcSystem::WideToUtf8(LangText(u"Please enter a number from %s to %s."));
    for (double bound : {spin.MinValue(), spin.MaxValue()}) {
        const size_t at = message.find("%s");
        if (at != std::string::npos) message.replace(at, 2, UcSystem::WideToUtf8(spin.StripUnit(spin.FormatValue(bound))));
    }
    Application().MessageBox(message, "", MB_OK | MB_ICONWARNING);
}

// Every spin edit the owner holds that says nothing of a text it refuses
// says it with SaySpinRange.
inline void SaySpinRanges(TComponent& owner) {
    for (int i = 0; i < owner.ComponentCount(); ++i)
        if (auto* spin = dynamic_cast<TBMSpinEdit*>(owner.Components(i)); spin && !spin->OnRefused)
            spin->OnRefused = [spin](TComponent*) { SaySpinRange(*spin); };
}

// What a dialog's OK asks of its number fields: each field the user can
// reach holds a number it takes (an edit of a whole number with its
// up-down, SettleSpin's rule; a spin edit, its own), and each value-list
// grid the text its open cell holds (by its owner's rule, Settle). The
// first that does not is refused as leaving it would refuse it (the user told which
// numbers it takes, the field showing the value kept) and takes the
// focus; false then, and the dialog stays open, for a number a dialog
// takes without using it is a choice the user never made.
inline bool SettleNumbers(TComponent& dialog) {
    for (int i = 0; i < dialog.ComponentCount(); ++i) {
        TComponent* component = dialog.Components(i);
        TWinControl* field = nullptr;
        bool taken = true;
        if (auto* upDown = dynamic_cast<TUcUpDown*>(component)) {
            if (auto* edit = dynamic_cast<TNumberEdit*>(upDown->Associate()); edit && edit->Enabled()) {
                field = edit;
                taken = SettleSpin(edit, upDown);
            }
        } else if (auto* spin = dynamic_cast<TBMSpinEdit*>(component); spin && spin->Enabled()) {
            field = spin;
            taken = spin->Settle();
        } else if (auto* grid = dynamic_cast<TValueListEditor*>(component); grid && grid->Enabled()) {
            field = grid;
            taken = grid->Settle();
        }
        if (!taken) {
            if (field->CanFocus()) field->SetFocus();
            return false;
        }
    }
    return true;
}
