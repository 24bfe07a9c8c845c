/*
 * Builds the built-in picture list by tying each byte array of the included data to its size and
 * rectangle.
 */
#include "imaging/previews/ie_preset_images.h"

#include <cstddef>

namespace {
#include "imaging/previews/ie_preset_images_data.inc"

// Taking the array by reference lets the compiler deduce N, so the stored size follows the data; a
// pointer would lose it.
template <std::size_t N>
TIEPresetImage Preset(const unsigned char (&data)[N], int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return TIEPresetImage(static_cast<uint32_t>(N), data, 8, TRect{left, top, right, bottom});
}
}  // namespace

const std::vector<TIEPresetImage>& IEPresetImages() {
    static const std::vector<TIEPresetImage> list = {
        Preset(kPresetPicture1, 18, 29, 140, 119),
        Preset(kPresetPicture2, 13, 1, 95, 98),
        Preset(kPresetPicture3, 30, 14, 147, 92),
        Preset(kPresetPicture4, 17, 17, 131, 131),
    };
    return list;
}
