// The built-in pictures: PNG files kept in the program's constant data,
// each with the rectangle inside it that a picture placed on it fills.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"

class TIEPresetImage {
public:
    TIEPresetImage(uint32_t dataSize, const uint8_t* data, int32_t fileFormat, const TRect& rect)
        : DataSize(dataSize), Data(data), FileFormat(fileFormat), Rect(rect) {}
    uint32_t DataSize;
    const uint8_t* Data;  // not owned: the program's constant data
    int32_t FileFormat;   // the format registry's id (8, PNG)
    TRect Rect;           // left, top, right, bottom
};

// The process-wide list, in its fixed order; made on first use.
const std::vector<TIEPresetImage>& IEPresetImages();
