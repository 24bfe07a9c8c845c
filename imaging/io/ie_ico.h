// Reading icons (ICO) and cursors (CUR): one image of the file's directory
// into a TIEBitmap, the AND mask (or 32-bit alpha) into an 8-bit mask, the
// parameters (size, depth, resolution, colour table, icon sizes, hot spot),
// and the image count of an icon. An "icon" that starts with "BM" is a BMP
// and is read as one. Bad data set the abort flag (and say why in failure,
// when given); an image's colour bits must all be there (the padding of its
// last row aside), its AND mask may be short.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_types.h"
#include "imaging/io/ie_io_params.h"
#include "platform/stream.h"

// Largest icon or cursor image the reader allocates, in pixels.
constexpr int64_t kIEICOMaxPixels = int64_t{1} << 24;

// Image IcoImageIndex among the entries of non-zero size. The mask is made
// when null and given back only when it holds transparency; ignoreAlpha
// leaves it alone. An index outside the images reads nothing and is no
// failure.
void IEReadICOStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool ignoreAlpha,
                     std::string* failure = nullptr);
// Directory entry CurImageIndex; a mask it makes is always given back.
void IEReadCURStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                     TIEProgressRec& progress, std::unique_ptr<TIEMask>& mask, bool ignoreAlpha,
                     std::string* failure = nullptr);

// The header's image count (the header is not checked); the position is
// restored.
int32_t IEGetICOImageCountStream(TStream& stream);
