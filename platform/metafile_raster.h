// Renders an enhanced metafile into pixels record by record: the picture
// that records mixing with what lies beneath (raster operations that read
// the destination, pen mixes other than the plain copy) are cut from when a
// movie cannot show them as vectors. Lines, polygons, point-by-point
// figures, rectangles, rounded rectangles, ellipses, arcs, chords, pies,
// text (several strings a record too), pixels, flood fills, region fills,
// frames and inversions, gradients (rectangles and triangles) and blits
// (stretched, masked, onto a parallelogram, with a transparent colour or
// alpha blended) are drawn with the metafile's pens, brushes (pattern
// brushes too), fonts, pen mixes and raster operations, inside its clip
// (rectangles, regions and paths, kept by saved states). A picture kept in
// EMF+ records alone is counted in LeftOut, as is text too large to render;
// the other records only change the playback state.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/emf.h"
#include "platform/stream.h"

// The fields of a BITBLT, STRETCHBLT, ALPHABLEND (its blend function in
// Rop) or STRETCHDIBITS record. A BITBLT's source window is left 0 x 0: it
// is as large as the destination.
struct TEmfBlitFields {
    int32_t X = 0, Y = 0, Cx = 0, Cy = 0;
    int32_t Rop = 0;
    int32_t XSrc = 0, YSrc = 0, CxSrc = 0, CySrc = 0;
    uint32_t OffBmi = 0, CbBmi = 0, OffBits = 0, CbBits = 0;
};
TEmfBlitFields ReadBlitFields(const TEmfRecord& r);

// A BMP file in memory from a record's BITMAPINFO and pixels; false when
// the record carries no pixels.
bool MakeBmpStream(const TEmfRecord& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                   TMemoryStream& out);

// The part of the picture of width x height pixels that the metafile's
// frame maps onto (0: the frame's own size) that its records may draw
// into, found by playing their state and measuring what they reach, far
// cheaper than drawing them: empty when no record draws inside. Erring
// towards more: a record whose reach is not measured (text, a flood fill)
// takes the whole picture; the part starts
// at multiples of 8 pixels, where hatches repeat, or at the picture's
// corner once a pattern brush is made (its tiles keep to the corner).
TRect DrawnPart(const TEnhMetafile& metafile, double width, double height);

// DrawnPart and the detail the records draw, in pixels of the picture, each
// record measured by its own size: Finest is the smallest step between two
// coordinates its shapes, blits and regions are drawn at (cut to the
// picture), or that it brings of its own (a character's width, about half
// the font's height, for text at least 8 pixels tall; the sides of a
// region's frame); Pixel the smallest side of a bitmap's pixel as a blit
// draws it. Details counts the picture's details along the axis that has
// more of them: the coordinates drawn at, a step of at least a pixel apart,
// and a text's characters (along x) and lines (along y), a bitmap's columns
// and rows as far as they are drawn a pixel apart; a few details, however
// fine, need no more room than they take side by side. Steps under a pixel,
// and bitmaps under a pixel across, are not seen and not counted; Finest
// and Pixel are infinite when nothing is counted, Finest 0 and Details
// infinite when a record's detail is not measured. A picture drawn smaller
// by a factor keeps every step at least that factor of the finest.
struct TDrawnMeasure {
    TRect Part;
    double Finest = 0;
    double Pixel = std::numeric_limits<double>::infinity();
    double Details = std::numeric_limits<double>::infinity();
};
TDrawnMeasure MeasureDrawing(const TEnhMetafile& metafile, double width, double height);

// Draws a metafile's records, one at a time, into a 24-bit picture of its
// frame mapped onto (0, 0, width, height) (0: the frame's own size in
// pixels), first filled with the background (a COLORREF). Damaged records
// are left out.
class TMetafileRaster {
public:
    TMetafileRaster(const TEnhMetafile& metafile, double width, double height, uint32_t background);
    // Only the part (in pixels of the picture) is drawn: the bitmap is the
    // part's size, its corner the part's.
    TMetafileRaster(const TEnhMetafile& metafile, double width, double height, uint32_t background, const TRect& part);
    ~TMetafileRaster();
    TMetafileRaster(const TMetafileRaster&) = delete;
    TMetafileRaster& operator=(const TMetafileRaster&) = delete;

    void Play(const TEmfRecord& record);
    TBitmap& Bitmap() { return bitmap_; }
    // What the records played so far asked for and the picture lacks, one
    // entry a kind ("EMR_GRADIENTFILL x2"); empty when everything was drawn.
    std::vector<std::string> LeftOut() const;

private:
    class TRenderer;
    // Drawn outside any load (a picture kept and drawn later), the records
    // share this budget of the metafile's own bytes.
    std::unique_ptr<TWorkBudget> work_;
    TBitmap bitmap_;
    std::unique_ptr<TRenderer> renderer_;
    void Begin(const TEnhMetafile& metafile, double width, double height, uint32_t background, const TRect& part);
};
