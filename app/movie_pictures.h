// Pictures on their way into a composed movie: loading a picture file into
// the image library's bitmap, the few preparations the builders apply
// (scaling with the Lanczos3 filter, rotation, changing the canvas) and
// turning the prepared bitmap into a JPEG bitmap character of a movie.
//
// Loading is the one place that knows how picture files are read, so that
// it can follow the image library's own loading by file name.
//
// Every preparation that scales makes only what the movie's frame shows of
// the picture: the part of the scaled (and turned) picture within the
// frame, widened by what the filter that draws it reads. A scale of a large
// picture thus costs what the frame holds, not what the whole would. Each
// bitmap a preparation is to make is sized first and refused, naming the
// picture, where the project uses it and its settings, before any work.
#pragma once

#include <cstdint>
#include <string>

#include "controls/ucsystem.h"
#include "imaging/core/ie_bitmap.h"
#include "platform/geometry.h"

class TFlashImage;
class TFlashMovie;

// Reads a BMP, JPEG or PNG file, chosen by its extension, into bitmap as
// 24-bit pixels (with the file's alpha channel, when it has one), or as
// 8-bit grey when the file holds an opaque 8-bit grey or black and white
// picture; the preparations below and AddPictureImage take either. Raises
// EConvertError naming the file and saying why, in the interface's
// language, when it cannot be read.
void LoadPictureFile(const WideString& path, TIEBitmap& bitmap);
// Why the file at path shows no picture, in the interface's language (the
// image library says why in English, libraryReason): what the file holds
// decides, and a valid picture too large to read is said with its size.
WideString PictureLoadFailure(const WideString& path, const std::string& libraryReason);

// What a refusal of a picture names, in the interface's language: its
// file, where the project uses it ("stage 3") and the settings that size
// it ("Custom, Scale 1000 %").
struct TPictureUse {
    WideString File;
    WideString Where;
    WideString Settings;
};
// The settings' words as the windows label them: a field and its value
// ("Scale 1000 %").
WideString PictureSetting(const WideString& label, int64_t value, const WideString& unit);
// The settings that size a picture stretched over a movie of width x
// height.
WideString CoverSetting(int32_t width, int32_t height);

// Whether a movie's bitmap holds a picture of width x height (its memory
// within the cap, each side at most kMaxBitmapSide): the one rule every
// picture and the movie's own size are judged by.
// The side is what the player draws: it keeps a bitmap in one texture of
// its GL, and one with a side past the GL's largest texture is drawn
// smaller (a strip thinner than that ratio comes to no pixels at all, and
// the player stops). The web player's software GLs were measured: Mesa's
// takes 16384, the browser's own 8192; every bitmap keeps to the smaller.
constexpr int64_t kMaxBitmapSide = 8192;
bool MovieBitmapHolds(int64_t width, int64_t height);
// The memory a movie's bitmap of width x height takes.
int64_t MovieBitmapBytes(int64_t width, int64_t height);
// Raises EConvertError, worded, naming the use, when a bitmap of width x
// height is one a movie's bitmap cannot hold.
void CheckPictureBitmap(const TPictureUse& use, int64_t width, int64_t height);
// The same refusal's words, empty when the bitmap holds it.
WideString PictureBitmapFault(const TPictureUse& use, int64_t width, int64_t height);

// An affine map of positions in pixels, pixel edges at whole numbers:
// x' = A x + C y + E, y' = B x + D y + F (the form of an SWF matrix).
struct TPictureMap {
    double A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;
};
// The part of a picture of width x height that a frame of frameWidth x
// frameHeight shows when toFrame places it there, widened by margin pixels
// on each side, within the picture; at least one pixel (the one nearest
// the frame) when the frame shows none of it.
TRect PicturePartShown(int32_t width, int32_t height, const TPictureMap& toFrame, int32_t frameWidth,
                       int32_t frameHeight, int32_t margin);

// Scales the picture with the Lanczos3 filter to exactly width x height.
void ResamplePicture(TIEBitmap& bitmap, int32_t width, int32_t height);
// The part of the picture scaled to wholeWidth x wholeHeight (each at
// least 1), the same pixels as that part of the whole, at the part's cost;
// the part is sized and refused first.
void ResamplePicturePart(TIEBitmap& bitmap, int64_t wholeWidth, int64_t wholeHeight, const TRect& part,
                         const TPictureUse& use);
// Turns the picture by degrees, anti-aliased, the canvas growing to hold it;
// the corners take the processor's own background.
void RotatePicture(TIEBitmap& bitmap, int32_t degrees);
// Changes the canvas to width x height without scaling: new area white and
// transparent; alignment 0 left or top, 1 centre.
void ResizePictureCanvas(TIEBitmap& bitmap, int32_t width, int32_t height, uint8_t horizontalAlign,
                         uint8_t verticalAlign);
// Scales the picture to cover width x height (the larger of the two ratios,
// sides rounded up) and cuts the canvas to exactly that size, centred; only
// that part is scaled.
void CoverPicture(TIEBitmap& bitmap, int32_t width, int32_t height, const TPictureUse& use);
// How far a template shows a stage's picture: only where it rests on the
// frame (it fades or wipes it in place), or all of it (it moves, turns or
// zooms it, showing what lies beyond the frame at rest).
enum class TPictureReach { Rest, Whole };
// A stage picture prepared for its template: where its top-left corner
// stands on the frame and the size it is shown at, which is the bitmap's
// own or larger (the movie scales the bitmap up); Resolution, in percent,
// is what the bitmap keeps of the picture's own resolution at that size
// (100 unless a movie's bitmap could not hold more).
struct TStagePicture {
    TPoint At;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Resolution = 100;
};
// A picture stage's picture placed at "Center" or "Custom": scaled by
// scale percent (each side rounded, at least 1), turned by degrees, and
// placed with the turned picture's top-left corner at (left, top), or
// centred on the frame. For a template that shows it only at rest, the
// picture becomes what the frame shows of it (PrepareStagePicturePart), at
// every scale. For one that moves it, the picture goes whole, its bitmap
// made with no more pixels than the picture itself has (or the frame, for
// a small picture) and fewer where no movie's bitmap holds that many: the
// movie scales it up to its size. Either costs what the picture and the
// frame hold, not what the scale makes of them.
TStagePicture PrepareStagePicture(TIEBitmap& bitmap, int32_t scale, int32_t degrees, bool centred, int32_t left,
                                  int32_t top, int32_t frameWidth, int32_t frameHeight, const TPictureUse& use,
                                  TPictureReach reach);
// Where a picture of width x height placed at "Center" or "Custom" stands
// whole: its top-left corner at (left, top), or centred on the frame.
TPoint StagePictureAt(int32_t width, int32_t height, bool centred, int32_t left, int32_t top, int32_t frameWidth,
                      int32_t frameHeight);
// The same, made only as far as the frame shows it (all of it when the
// frame shows it all); returns where that part's top-left corner stands.
TPoint PrepareStagePicturePart(TIEBitmap& bitmap, int32_t scale, int32_t degrees, bool centred, int32_t left, int32_t top,
                           int32_t frameWidth, int32_t frameHeight, const TPictureUse& use);

// True when some pixel of the picture is not fully opaque: a cut-out shape,
// or the corners a rotation added.
bool HasSeeThroughPixels(TIEBitmap& bitmap);

// A new bitmap character of the movie holding the picture as JPEG data; with
// withAlpha and an alpha channel in the picture, also its alpha plane. The
// door every picture goes through into a movie: a bitmap no movie's bitmap
// holds is refused here too (CheckPictureBitmap), naming the use.
// asLoaded says the bitmap is still the picture LoadPictureFile made of
// use.File: a JPEG file whose own bytes every player shows as that picture
// (JpegStandsAsLoaded) then goes in as those bytes, not coded again from
// its pixels (which at the quality pixels are coded at takes several times
// the file's bytes, and loses a little more).
TFlashImage* AddPictureImage(TFlashMovie& movie, TIEBitmap& bitmap, bool withAlpha, const TPictureUse& use,
                             bool asLoaded = false);
// Whether the JPEG file's own bytes show, in every player, the picture of
// width x height its load gave: sequential 8-bit data in grey or YCbCr,
// coded with Huffman tables, of that size. Progressive, arithmetic-coded,
// CMYK or RGB data is not.
bool JpegStandsAsLoaded(const WideString& path, int32_t width, int32_t height);
