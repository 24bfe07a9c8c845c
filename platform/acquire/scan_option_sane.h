// How a SANE backend's option descriptors and values become the layer's
// options, and texts become values a backend takes: what a backend hands
// over is outside bytes, read here alone (and fuzzed through these).
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

#include "platform/acquire/scan_device.h"

// Whether the option's current value can be asked for.
bool ScanOptionReadable(const SANE_Option_Descriptor& d);
// The option a descriptor describes, with the current value the backend
// gave (at least d.size bytes, or nullptr when there is none).
TScanOption ScanOptionOf(const SANE_Option_Descriptor& d, const SANE_Word* value);
// The value that sets the option to the text (the text for text options, a
// number or "True"/"False"/"yes"/"no" for numbers and switches, each word of
// a table); empty for a button. refusal receives why the text cannot be set,
// empty when it can.
std::vector<SANE_Word> ScanOptionValue(const SANE_Option_Descriptor& d, const std::string& value, std::string& refusal);
