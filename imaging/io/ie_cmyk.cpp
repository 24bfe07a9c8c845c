/*
 * Converts pixels between CMYK and BGR through two ICC profiles held in globals. Both row
 * converters go through Usable, which triggers the one-time setup, and they return false when it
 * failed. The single-pixel hooks are one-pixel calls of those row converters and take effect once
 * IEInstallCMYKConversions has stored them.
 */
#include "imaging/io/ie_cmyk.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "imaging/core/ie_helpers.h"
#include "imaging/io/ie_vidurer_io.h"

std::unique_ptr<TIEICC> IESRGBProfile;

// The nullptr ends the search loop in MakeTransforms, so further paths go before it.
const char* const IECMYKProfileFiles[] = {
    "/usr/share/color/icc/ghostscript/default_cmyk.icc",
    nullptr,
};

namespace {

constexpr int32_t kCMYK = 2, kBGR = 1;

std::once_flag transformsMade;
bool transformsReady = false;

std::vector<uint8_t> ReadProfileFile(const char* name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeTransforms() {
    auto cmyk = std::make_unique<TIEICC>();
    for (const char* const* name = IECMYKProfileFiles; *name && !cmyk->IsValid(); ++name) {
        const std::vector<uint8_t> bytes = ReadProfileFile(*name);
        if (!bytes.empty()) cmyk->LoadFromBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    }
    if (!cmyk->IsValid()) return;
    auto srgb = std::make_unique<TIEICC>();
    srgb->LoadSRGB();
    // One dummy pixel each way makes and caches the two transforms.
    uint8_t ink[4] = {255, 255, 255, 255}, rgb[3] = {255, 255, 255};
    if (!cmyk->Transform(*srgb, kCMYK, kBGR, 0, 0, ink, rgb, 1)) return;
    if (!srgb->Transform(*cmyk, kBGR, kCMYK, 0, 0, rgb, ink, 1)) return;
    // The globals are set only after both directions have worked; an earlier return leaves
    // transformsReady false for good, since call_once does not repeat a run that returned.
    IECMYKProfile = std::move(cmyk);
    IESRGBProfile = std::move(srgb);
    transformsReady = true;
}

// The switch is tested first, so a disabled profile reads no file. The pointer tests cover the
// time after IEFreeCMYKProfiles, when transformsReady can still be true.
bool Usable() { return IECMYKProfileEnabled && IEInitCMYKTransforms() && IECMYKProfile && IESRGBProfile; }

bool PixelToRGB(const uint8_t cmyk[4], TRGB& out) {
    uint8_t bgr[3];
    if (!IECMYKRowToBGR(cmyk, bgr, 1)) return false;
    out = TRGB{bgr[0], bgr[1], bgr[2]};
    return true;
}

bool PixelToCMYK(TRGB color, uint8_t cmyk[4]) {
    const uint8_t bgr[3] = {color.b, color.g, color.r};
    return IEBGRRowToCMYK(bgr, cmyk, 1);
}

}  // namespace

bool IEInitCMYKTransforms() {
    std::call_once(transformsMade, MakeTransforms);
    return transformsReady;
}

bool IECMYKRowToBGR(const uint8_t* cmyk, uint8_t* bgr, int32_t count) {
    return Usable() && IECMYKProfile->Transform(*IESRGBProfile, kCMYK, kBGR, 0, 0, cmyk, bgr, count);
}

bool IEBGRRowToCMYK(const uint8_t* bgr, uint8_t* cmyk, int32_t count) {
    return Usable() && IESRGBProfile->Transform(*IECMYKProfile, kBGR, kCMYK, 0, 0, bgr, cmyk, count);
}

void IEInstallCMYKConversions() {
    IECMYKToRGBTransform = PixelToRGB;
    IERGBToCMYKTransform = PixelToCMYK;
}

// Once setup has run, freed profiles are not made again, and later conversions return false.
void IEFreeCMYKProfiles() {
    IECMYKProfile.reset();
    IESRGBProfile.reset();
}
