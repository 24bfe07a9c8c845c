// The DICOM reader: the data set's elements go into the params' DicomTags
// (ie_dicom_elements), and the Pixel Data element is decoded into the
// bitmap: native samples (little or big endian, or a deflated data set),
// RLE, baseline JPEG through the JPEG codec, JPEG 2000 through its codec,
// and lossless JPEG through the decoder here; PALETTE COLOR indices through
// their lookup tables, YBR_FULL and YBR_FULL_422 samples to RGB. One-sample
// images of more than 8 bits become ie16g, rescaled, windowed and stretched
// to the full range; MONOCHROME1 images are inverted. Nothing raises: a
// failure sets the progress record's abort flag and what was decoded stays.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_types.h"
#include "imaging/io/ie_io_params.h"
#include "platform/stream.h"

// Reads from the stream position. With headerOnly the Pixel Data is not
// decoded and bitmap may be null; otherwise a bitmap is required. Frame
// ImageIndex is read (clamped to the last frame and written back). failure,
// when given, receives why pixels that are there could not be decoded.
void IEReadDICOMStream(TStream& stream, TIOParamsVals& params, TIEBitmap* bitmap, bool headerOnly,
                       TIEProgressRec& progress, std::string* failure = nullptr);

// The number of frames of the file, 0 when its reading fails; the stream
// position is kept.
int32_t IEGetDICOMStreamImageCount(TStream& stream);
int32_t IEGetDICOMImageCount(const std::string& fileName);

// One lossless JPEG (process 14) image from the next byteCount bytes into
// dest16 (ie16g, precision above 8 bits) or dest8 (ie8g, or ie24RGB for
// three components); the destination must be allocated. False on failure;
// a frame that is not lossless decodes nothing and counts as success.
bool IEDecodeLosslessJPEG(TStream& stream, TIEBitmap* dest16, TIEBitmap* dest8, int64_t byteCount);

// PackBits decoding of one RLE segment into count bytes; returns the bytes
// produced (fewer when the stream ends first).
int64_t IEDecodeDICOMRLE(TStream& stream, uint8_t* destination, int64_t count);
