// What every format filter shares: the registry's procedure shapes, the
// failure convention (bad data sets the progress record's abort flag, it does
// not raise) and the optional 12-byte header in front of an image written
// into a larger stream.
#pragma once
#include <cstdint>
#include <string>
#include "imaging/core/ie_types.h"
#include "imaging/io/ie_io_params.h"
#include "platform/errors.h"
#include "platform/stream.h"

class TIEBitmap;

// A writer that cannot make its file at all raises this, with its text.
class EInvalidGraphic : public Exception { using Exception::Exception; };

using TIEFormatReadProc = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                   TIEProgressRec& progress, bool previewOnly);
using TIEFormatWriteProc = void (*)(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                                    TIEProgressRec& progress);
using TIEFormatTestProc = bool (*)(TStream& stream, int32_t fileType);

// The largest picture a writer's fields hold: its width and height fields,
// and the fields that grow with them (a row's bytes). 0 sets no bound
// beyond the bitmap's own. Form names the kind of file the bound is of when
// it depends on the parameters, as "of 8 or 24 bits a pixel".
struct TIEWriteSizeLimit {
    int32_t Width = 0, Height = 0;
    const char* Form = nullptr;
};
// The bound for the parameters a save is given (after IEFitWriterParams).
using TIEWriteSizeLimitProc = TIEWriteSizeLimit (*)(const TIOParamsVals& params);

// The most dots per inch a writer's resolution field holds: 16-bit fields
// of dots per inch (PCX, JFIF, the whole part of PSD's 16.16 fixed point),
// and pixels per metre in 31 bits (BMP and icons' signed 32-bit fields,
// PNG's pHYs, whose numbers stop at 2^31 - 1). TIFF's and Exif's rationals
// hold any resolution of the parameters.
constexpr int32_t kIEDpiIn16Bits = 65535;
constexpr int32_t kIEDpiInPixelsPerMetre = 54546084;  // 2^31 - 1 pixels a metre
// A resolution as a field that holds 0 to most dots per inch takes it: the
// most it holds where it is larger (the save says so, IEWriteResolutionNote).
inline int32_t IEResolutionField(int32_t dpi, int32_t most) { return dpi < 0 ? 0 : dpi > most ? most : dpi; }
// The resolution a writer writes: none (0 x 0) where either direction is
// 0, the parameters' "unknown", or less (the save says so), as every
// format's "no resolution" is of both directions; else each in a field of
// 0 to most dots per inch (fields of pixels a metre take INT32_MAX and
// IEDpiToPixelsPerMetre's own bound). Formats with a mark for none write it (JFIF's
// unit 0, no pHYs chunk, no TIFF tags, no resolution resource), the
// others 0.
struct TIEWrittenDpi {
    int32_t x = 0, y = 0;
    bool Known() const { return x > 0 && y > 0; }
};
inline TIEWrittenDpi IEWrittenDpi(int32_t dpiX, int32_t dpiY, int32_t most) {
    if (dpiX <= 0 || dpiY <= 0) return {};
    return {IEResolutionField(dpiX, most), IEResolutionField(dpiY, most)};
}
// Dots per inch as pixels per metre, rounded (halves to even), at most the
// 2^31 - 1 of the fields.
uint32_t IEDpiToPixelsPerMetre(int32_t dpi);

// Magic (4 ASCII bytes), 4 zero bytes, little-endian int32 length of the image that follows.
struct TIEStreamHeader {
    char Magic[4] = {0, 0, 0, 0};
    int32_t Length = 0;
};
constexpr int32_t kIEStreamHeaderSize = 12;

// Writes count bytes; a stream that takes fewer sets the abort flag.
void IEStreamWriteChecked(TStream& stream, const void* buffer, int64_t count, TIEProgressRec& progress);

// Writing behind a header: Begin writes 12 zero bytes and returns the header's
// position; End completes it with magic and the length written since.
int64_t IEBeginStreamHeader(TStream& stream);
void IEEndStreamHeader(TStream& stream, int64_t headerPosition, const char magic[4]);
// Reads a 12-byte header at the position; false (and nothing consumed) when
// fewer bytes remain.
bool IEReadStreamHeader(TStream& stream, TIEStreamHeader& header);

// Percent of unit i with the record's PercentPerUnit, cut to a whole number.
inline int IEUnitPercent(const TIEProgressRec& progress, int64_t unit) {
    return static_cast<int>(static_cast<double>(unit) * progress.PercentPerUnit);
}
