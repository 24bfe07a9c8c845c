// Camera RAW files: the identification that tells a camera's sensor file,
// through the LibRaw decoder reading from our streams.
#pragma once

#include "platform/stream.h"

// True when the RAW identification recognises a camera file from the
// position on; the position is restored. Never raises.
bool IEIsRAWStream(TStream& stream);

#include <string>

#include "imaging/io/ie_format_filter.h"

class TIEBitmap;

// Decodes a camera's sensor file from position 0 of the stream: metadata
// (EXIF and thumbnail of TIFF-based files), then the picture as ie24RGB, or
// ieRGB48 with NativePixelFormat, through the Raw* parameters (half size,
// gamma, brightness, red and blue scale, automatic or camera white balance,
// four-colour RGB) with bilinear demosaicing and a one-pixel border trimmed.
// Width and Height report the sensor size less 2. An unrecognised file sets
// the abort flag and leaves the bitmap alone; failure receives the words.
void IEReadRAWStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, std::string* failure = nullptr);

// The metadata of a Canon CIFF (CRW) file at the position: description,
// make, model, software and sizes into the EXIF fields, the smallest
// embedded JPEG into the EXIF thumbnail. Anything else reads nothing. The
// position is kept.
void IEReadCIFFMetadata(TStream& stream, TIOParamsVals& params);

// The most megabytes of raw data the decoder takes on.
extern unsigned IERAWMaxMemoryMB;
