// The language the application's own sentences are said in: the project
// reader's faults, the composer's refusals of a picture, the reasons a
// picture cannot be loaded. Each is looked up by its English text (with
// "%s" where its values go) through the wording the interface sets (its
// language's lookup); English while none is set. The interface sets it
// once for every unit, so a sentence said on any road is said alike.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "controls/ucsystem.h"

using TAppWording = WideString (*)(const WideString& english);
// The wording, and the mark that parts the digits of the numbers it says
// into groups of three (0: none).
void SetAppWording(TAppWording wording, char16_t groupSeparator = 0);

// english in the interface's language, its "%s" given the values in turn
// (a value is not looked into again).
WideString AppText(const WideString& english, std::initializer_list<WideString> values = {});

// A whole number as the sentences of the interface's language write it:
// its digits in groups of three parted by the language's mark
// ("268.435.456" in German, "268 435 456" in French; plain digits while
// the language gives no mark). Every number said in a sentence is written
// so.
WideString AppNumber(int64_t value);
