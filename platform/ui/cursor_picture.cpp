/*
 * Lets the caller paint over a 32 x 32 bitmap filled with a key colour, then turns the pixels
 * still in that key transparent.
 */
#include "platform/ui/cursor_picture.h"

TBitmap DrawCursorPicture(const std::function<void(TCanvas&)>& paint) {
    constexpr TColor kNotDrawn = 0xFF00FF;
    TBitmap picture;
    picture.SetPixelFormat(TPixelFormat::pf32bit);
    picture.SetSize(32, 32);
    TCanvas canvas(picture);
    canvas.Brush.Color = kNotDrawn;
    canvas.FillRect({0, 0, 32, 32});
    paint(canvas);
    for (int32_t y = 0; y < 32; ++y) {
        uint8_t* row = picture.ScanLine(y);
        for (int32_t x = 0; x < 32; ++x) {
            uint8_t* p = row + 4 * x;
            // Only an exact match counts, so an edge blended with the key stays opaque.
            const bool clear = p[0] == 0xFF && p[1] == 0 && p[2] == 0xFF;
            if (clear) p[0] = p[1] = p[2] = 0;
            p[3] = clear ? 0 : 255;
        }
    }
    return picture;
}
