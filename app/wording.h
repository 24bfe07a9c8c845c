// The language the application's own sentences are said in: the project
// reader's faults, the composer's refusals of a picture, the reasons a
// picture cannot be loaded. Each is looked up by its English text (with
// "%s" where its values go) through the wording the interface sets (its
// language's lookup); English while none is set. The interface sets it
// once for every unit, so a sentence said on any road is said alike.
#pragma once

#include <initializer_list>

#include "controls/ucsystem.h"

using TAppWording = WideString (*)(const WideString& english);
void SetAppWording(TAppWording wording);

// english in the interface's language, its "%s" given the values in turn
// (a value is not looked into again).
WideString AppText(const WideString& english, std::initializer_list<WideString> values = {});
