// JPEG 2000 images: the JP2 file format and the bare code stream (J2K),
// read and written through OpenJPEG over memory buffers.
//
// The reader loads RGB and YCbCr images (subsampled components are
// replicated) as ie24RGB, grey ones as ie8g, or ie1g for a one-bit grey
// image, keeping the top 8 bits of each sample; an opacity component goes
// to the alpha channel, and a JP2 file's palette maps its indices to
// colours. Large pictures are decoded a band of rows at a time: of whole
// tile rows, or across a single row of tiles (the whole of a 16000 x 16000
// grey tile would take 1 GB as OpenJPEG's 32-bit samples). J2000Reduce
// drops resolution levels, each halving the sides: -1 drops the most that
// leave the picture at least Width x Height as given to the load (a
// thumbnail's or a preview's size), a count that many; J2000ReduceUsed
// receives what was dropped.
// The writer takes ie24RGB, ie1g, ie8g, ie16g and ieRGB48 as they are (16
// bits a sample for the last two; anything else is converted to ie24RGB a
// band of rows at a time) and writes grey (J2000ColorSpace 0, and an
// ie16g picture without transparency) or RGB with an opacity component
// when the alpha channel holds transparency. A picture of more than
// IEJ2000WriteWholeSamples samples is written in tiles of
// IEJ2000WriteTileSide pixels square, taken from the bitmap a row of tiles
// at a time, so that the encoder holds a tile at a time; smaller ones are
// one tile. Bad data sets the abort flag.
#pragma once

#include <string>

#include "imaging/io/ie_format_filter.h"

class TIEBitmap;

// The JP2 signature box at the position; the position is restored.
bool IEIsJP2Stream(TStream& stream);
// A code stream's SOC and SIZ markers at the position; the position is
// restored.
bool IEIsJ2KStream(TStream& stream);

// Reads a JP2 file or a J2K code stream from the position to the end of the
// stream. failure, when given, receives the decoder's words on bad data.
// With greySamples a grey picture without opacity keeps its samples as
// they are coded instead: ie16g above 8 bits, ie8g otherwise, a signed
// component's samples in two's complement (containers that rescale the
// values themselves, as DICOM does, need every bit).
void IEReadJ2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool previewOnly,
                       TIEProgressRec& progress, std::string* failure = nullptr, bool greySamples = false);

// format 0 writes JP2, 1 a J2K code stream. J2000Rate 1 or above is
// lossless; below 1 it is the size of the result as a share of the
// uncompressed size. J2000Progression 0 is layer-resolution-component-
// position, 1 resolution-layer-component-position.
void IEWriteJ2000Stream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format,
                        TIEProgressRec& progress, std::string* failure = nullptr);

// The encoder's settings text for the parameters: "rate=" and the rate,
// then " prg=lrcp" or " prg=rlcp" as the progression asks.
std::string IEJ2000Options(const TIOParamsVals& params);

// The most samples (width x height x components, a palette's columns in
// place of its index) the reader decodes; larger pictures fail with a
// message instead of exhausting memory.
extern int64_t IEJ2000MaxSamples;
// The most samples decoded at once (width x height x components at the
// resolution read): a larger picture of several rows of tiles is decoded in
// bands of whole tile rows of about that many (one row of tiles at least).
extern int64_t IEJ2000BandSamples;
// A picture of one row of tiles is decoded whole up to this many samples,
// and above in bands of about IEJ2000BandSamples across its tiles, each
// band holding only its own samples: OpenJPEG decodes a part of a tile by a
// slower path, 2 to 3 times the time of a whole tile, so pictures whose
// 32-bit samples fit in 512 MB are decoded whole.
extern int64_t IEJ2000WholeSamples;
// The most tiles OpenJPEG is given at once: it makes every tile's
// parameters as it reads a code stream's header, some kilobytes each, and
// keeps them to the end, so a code stream of more tiles (and of more than
// one row of them) is decoded in bands of whole tile rows of at most this
// many tiles (one row at least), each handed over as a code stream of its
// own.
extern int64_t IEJ2000TilesAtOnce;
// The writer's tiles: their side (1024), and the most samples (width x
// height x components written) of a picture written as one tile (2^24):
// tiles cost a little in size (some 3 % lossless) and nothing in time.
extern int32_t IEJ2000WriteTileSide;
extern int64_t IEJ2000WriteWholeSamples;
// The encoder's threads for pictures above a million samples; 0 (the
// default) takes one a processor. The file is the same whatever the count.
extern int IEJ2000WriteThreads;
