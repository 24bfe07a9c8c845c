// What the window tests check of a layout in every language.
#pragma once

#include <string>
#include <vector>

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
