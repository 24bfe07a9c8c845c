// Wireless bitmaps (type 0, black and white, no compression): the header
// is four multi-byte integers (type, fixed header, width, height), then the
// rows top first, 1 bit a pixel with 1 white, as the ie1g rows of the
// bitmap. The integers are groups of 7 bits, as many as the value needs.
#pragma once

#include "imaging/io/ie_format_filter.h"

class TIEBitmap;

// Reads one WBMP at the stream's position. A bad header, or one whose
// rows the rest of the stream cannot hold, sets the abort flag and leaves
// the bitmap as it was (a bad header the parameters too); previewOnly
// fills only the parameters.
void IEReadWBMPStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                      TIEProgressRec& progress);

// Writes the bitmap as black and white, whole; the caller's bitmap is not
// changed.
void IEWriteWBMPStream(TStream& stream, TIEBitmap& bitmap, TIEProgressRec& progress);
