// A cursor's picture drawn with the canvas: 32 x 32 pixels, 32 bits, opaque
// where the painter drew and clear everywhere else (the painter must not use
// the key colour 0xFF00FF, which stands for "not drawn").
#pragma once

#include <functional>

#include "platform/bitmap.h"
#include "platform/canvas.h"

TBitmap DrawCursorPicture(const std::function<void(TCanvas&)>& paint);
