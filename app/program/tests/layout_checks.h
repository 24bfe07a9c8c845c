// What the window tests check of a layout in every language.
#pragma once

#include <string>
#include <typeinfo>
#include <vector>

#include "app/program/dialog_layout.h"
#include "controls/ucsystem.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/control.h"

// The visible controls beside this one (same parent) that it overlaps, by
// their texts: a button widened for its caption must cover nothing, and
// nothing may cover a label.
inline std::vector<std::string> CoveredNeighbours(TControl& control) {
    std::vector<std::string> covered;
    TWinControl* parent = control.Parent();
    if (!parent || !control.Visible()) return covered;
    const TRect a = control.BoundsRect();
    for (int k = 0; k < parent->ControlCount(); ++k) {
        TControl* other = parent->Controls(k);
        if (other == &control || !other->Visible()) continue;
        const TRect b = other->BoundsRect();
        if (a.Right <= b.Left || b.Right <= a.Left || a.Bottom <= b.Top || b.Bottom <= a.Top) continue;
        covered.push_back(UcSystem::WideToUtf8(UcControlGetText(*other)));
    }
    return covered;
}

// Whether the control shows: it and every parent up to its window are
// visible.
inline bool Showing(const TControl& control) {
    for (const TControl* at = &control; at; at = at->Parent())
        if (!at->Visible()) return false;
    return true;
}

// A control as a message names it: its text, else its kind, and its place.
inline std::string Described(TControl& control) {
    std::string text = UcSystem::WideToUtf8(UcControlGetText(control));
    if (text.empty()) text = typeid(control).name();
    const TRect r = control.BoundsRect();
    return "\"" + text + "\" (" + std::to_string(r.Left) + "," + std::to_string(r.Top) + " " +
           std::to_string(r.Right - r.Left) + "x" + std::to_string(r.Bottom - r.Top) + ")";
}

// What is out of place among the controls a window shows: one that leaves
// its parent's client area, one that overlaps a sibling, a button, check box
// or radio button narrower than its caption. Empty when all is in place.
inline std::vector<std::string> LayoutFaults(TWinControl& window) {
    std::vector<std::string> faults;
    for (int i = 0; i < window.ControlCount(); ++i) {
        TControl& control = *window.Controls(i);
        // The parts of a control made of several (a spin edit's buttons
        // and gauge) are its own affair; a window owns its controls.
        if (!Showing(control) || (control.Owner() == &window && window.Parent())) continue;
        const TRect a = control.BoundsRect();
        if (a.Left < 0 || a.Top < 0 || a.Right > window.ClientWidth() || a.Bottom > window.ClientHeight())
            faults.push_back(Described(control) + " leaves its parent " + Described(window));
        for (int k = i + 1; k < window.ControlCount(); ++k) {
            TControl& other = *window.Controls(k);
            if (!Showing(other)) continue;
            const TRect b = other.BoundsRect();
            if (a.Right <= b.Left || b.Right <= a.Left || a.Bottom <= b.Top || b.Bottom <= a.Top) continue;
            faults.push_back(Described(control) + " overlaps " + Described(other));
        }
        if (auto* button = dynamic_cast<TStandardControl*>(&control);
            button && (dynamic_cast<TUcButton*>(&control) || dynamic_cast<TUcCheckBox*>(&control) ||
                       dynamic_cast<TUcRadioButton*>(&control))) {
            const int needed = CaptionWidth(*button);
            if (needed > button->Width())
                faults.push_back(Described(control) + " cuts its caption (" + std::to_string(needed) + " needed)");
        }
        if (auto* inner = dynamic_cast<TWinControl*>(&control)) {
            const std::vector<std::string> more = LayoutFaults(*inner);
            faults.insert(faults.end(), more.begin(), more.end());
        }
    }
    return faults;
}
