// What a writer makes of the picture it holds. The parameters a load left
// describe the file that was read, and a save takes them as what it was
// asked for as long as the picture's pixels fit them (an edit may have
// given a picture of one bit colours, or a palette's picture more colours
// than its entries): a depth below 8 bits is an index's or a grey level's only
// where a pixel was one sample, so colour samples of 5 or 4 bits (RGB565,
// ARGB4444, 15- and 16-bit Targa) are held at 8; and a picture brought
// down to one bit goes black where it is dark and white where it is light,
// whatever its colours.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/core/ie_bitmap.h"

class TIOParamsVals;

// BitsPerSample as a writer takes it: below 8 bits the depth of an index or
// grey level of one sample a pixel, else 8; deeper samples as asked, up to
// 16.
int32_t IEWriterBitsPerSample(const TIOParamsVals& params);
// Puts that depth in the parameters; every save starts from it. Where the
// parameters are still the form the load left (not a form a caller asked
// for since), the form follows the pixels the picture holds now: one of
// one sample that cannot hold them (more colours than its entries, colour
// in grey, more colour and alpha pairs than its entries) gives way to grey
// of 8 bits, or to colour of 8 bits (16 for a picture of 16-bit colour);
// a picture of 16-bit samples takes 16 bits, and one of one bit with
// alpha grey of 8 bits beside it. A caller who asks for fewer bits keeps
// them. A grey setting left in the parameters (J2000ColorSpace 0,
// TgaGrayLevel, and JpegColorSpace 1 where a grey file was loaded) gives
// way to colour where the picture holds transparency (JPEG 2000's) or, as
// loaded, colour.
void IEFitWriterParams(TIOParamsVals& params, TIEBitmap& bitmap);
// The alpha channel where some pixel is not opaque (partial: neither
// opaque nor wholly transparent); nullptr where the picture shows whole
// (an opaque channel is no part of what it holds).
TIEBitmap* IEWriterTransparency(TIEBitmap& bitmap, bool partial = false);
// A 1-bit copy for a writer of one bit: black below the middle grey, white
// from it (or the ordered dither where the bitmap's BilevelMethod asks for
// it). A picture already of one bit is copied as it is.
std::unique_ptr<TIEBitmap> IEWriterBilevel(TIEBitmap& bitmap);
