// CMYK and RGB through a press profile: the system's CMYK output profile
// (a coated offset press characterisation, from the ghostscript profiles
// Debian ships) and the colour engine's sRGB. Both profiles and their two
// transforms are made once, on the first conversion that needs them; when
// the CMYK profile cannot be had, every conversion uses the formulas of
// ie_helpers. IECMYKProfileEnabled switches the profile off.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_types.h"

extern std::unique_ptr<TIEICC> IESRGBProfile;

// The CMYK profile files tried in turn; the first one that opens serves.
extern const char* const IECMYKProfileFiles[];

// Makes sure both profiles and both transforms exist; the outcome of the
// first call stands for every later one.
bool IEInitCMYKTransforms();

// Count pixels of inverted CMYK (255 = no ink) into ie24RGB order (b, g,
// r) and back through the profiles; false when the profile path is off or
// unavailable (the caller then uses the formulas).
bool IECMYKRowToBGR(const uint8_t* cmyk, uint8_t* bgr, int32_t count);
bool IEBGRRowToCMYK(const uint8_t* bgr, uint8_t* cmyk, int32_t count);

// Installs the pixel conversions of IECMYKToRGB and IERGBToCMYK.
void IEInstallCMYKConversions();
// Frees both profiles (unit shutdown).
void IEFreeCMYKProfiles();
