// Portable bitmaps, graymaps and pixmaps ("P1" to "P6", ASCII and raw) and
// arbitrary maps ("P7", PAM: black and white, grey and RGB, each with or
// without alpha, samples up to 16 bits). Bitmaps load as ie1g, everything
// else as ie24RGB (16-bit pixmaps as ieRGB48 with NativePixelFormat, and
// PAM greys as ie8g or ie16g); a PAM's alpha samples become the alpha
// channel. Header comments travel through PxmComments both ways. The
// writer makes "P4", "P5" or "P6" from the parameters and the pixel format,
// or the PAM of the same samples with the alpha channel.
#pragma once

#include <string>

#include "imaging/io/ie_format_filter.h"

class TIEBitmap;

// Reads one image at the stream's position and leaves the position after
// it. A bad header sets the abort flag and leaves the bitmap alone, and so
// does one whose picture the data after it cannot hold (cut, when given,
// is set then). Plain data with fewer samples than its bytes promised keep
// the rows read and set cut. Samples scale from the header's maximum. A
// valid PAM whose tuples this reader does not read aborts with the reason
// in failure.
void IEReadPXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, bool* cut = nullptr, std::string* failure = nullptr);

// Whether the bytes start with a complete PAM header of a positive size.
bool IEIsPAMHeader(const uint8_t* bytes, size_t size);

// Writes ie1g, ie24RGB or ieRGB48 bitmaps; other formats write nothing.
// With pam, a "P7" file, whose tuples also hold the alpha channel.
void IEWritePXMStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                      bool pam = false);
