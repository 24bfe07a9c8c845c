// Targa files: colour-mapped, true-colour and grey images at 1, 4, 8, 16,
// 24 or 32 bits a pixel, raw or run-length coded, in either row order, with
// the extension area (author, job, date, key colour, aspect ratio, gamma)
// found through the footer. The reader gives ie1g for 1-bit images, else
// ie24RGB, and an alpha mask for 32-bit pixels or 32-bit colour maps; the
// writer makes colour-mapped files of 8-bit indexes (maps of 2, 16 or 256
// entries), 8-bit grey, or 24- and 32-bit true colour, raw or run-length
// coded as asked, always with an extension area and the footer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/ie_mask.h"
#include "imaging/io/ie_format_filter.h"

class TIEBitmap;

// The 18 header bytes (of size available) hold an image type, pixel
// depth, colour-map type and entry size of the format, and a size.
bool IEIsTGAHeader(const uint8_t* header, int64_t size);

// A header whose image type, pixel depth and colour-map type are of the
// format, with a size; the position is restored.
bool IEIsTGAStream(TStream& stream);

// Reads the Targa from the stream's position to its end. Bad data set the
// abort flag and say why through failure (when given); rows decoded so far
// stay. previewOnly fills only the parameters. mask receives the alpha
// (made here when nullptr; freed again when no pixel has any alpha);
// noMask keeps alpha out.
void IEReadTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                     bool previewOnly, std::unique_ptr<TIEMask>& mask, bool noMask, std::string* failure = nullptr);

// Writes an ie24RGB or ie1g bitmap (other formats write nothing). The kind
// follows BitsPerSample and SamplesPerPixel: one sample of 1 bit gives
// black and white grey levels (or a map of two other colours), of 4 or 8
// bits a map of 16 or 256 colours (or grey levels with TgaGrayLevel),
// anything else 24 bits, or 32 when a mask with some transparency is
// given; pixels are a byte or more in every kind. TgaCompressed codes
// every kind in run-length packets. ColorMap receives the colours used.
void IEWriteTGAStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TIEProgressRec& progress,
                      TIEMask* mask);
