// Portable bitmaps, graymaps and pixmaps ("P1" to "P6", ASCII and raw).
// Bitmaps load as ie1g, everything else as ie24RGB (16-bit pixmaps as
// ieRGB48 with NativePixelFormat); header comments travel through
// PxmComments both ways. The writer makes "P4", "P5" or "P6" from the
// parameters and the pixel format.
#pragma once

#include <string>

#include "imaging/io/ie_format_filter.h"

class TIEBitmap;

// Reads one image at the stream's position and leaves the position after
// it. A bad header sets the abort flag and leaves the bitmap alone, and so
// does one whose picture the data after it cannot hold (cut, when given,
// is set then). Plain data with fewer samples than its bytes promised keep
// the rows read and set cut. Samples scale from the header's maximum.
void IEReadPXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, bool* cut = nullptr);

// Writes ie1g, ie24RGB or ieRGB48 bitmaps; other formats write nothing.
void IEWritePXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress);
