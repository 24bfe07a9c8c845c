// Measuring in physical units for the vector view: the units and their
// factors per bitmap pixel (from the image's resolution), the length of a
// mouse drag, the perimeter and area of a selection, the measure hint that
// shows a value next to the mouse, and the drawing of ruler and angle
// objects.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/core/ie_canvas.h"
#include "imaging/extra/ie_vect.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/geometry.h"

class TIEMask;

// "pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers".
const char* IEUnitText(TIEUnits unit);

// Units per pixel horizontally and vertically, times scale. Pixels ignore
// the resolution; a resolution of 0 or less measures nothing (factor 0).
void IEComputeUnitFactors(TIEUnits unit, int32_t dpiX, int32_t dpiY, double scale, double& fx, double& fy);

// The value with `digits` decimals, or in exponent form when its integer
// part needs more than `precision` significant digits; '.' always.
std::string IEFloatToStrFixed(double value, int32_t precision, int32_t digits);

// The length of a drag from (x0, y0) to (x, y) in view pixels; the end
// pixel counts (x - x0 + 1). bitmapPerViewX/Y convert view to bitmap pixels.
double IEDragLength(int32_t x0, int32_t y0, int32_t x, int32_t y, double fx, double fy, double bitmapPerViewX,
                    double bitmapPerViewY);

// The perimeter of a selection polygon in bitmap points (a point whose x is
// TIEMask::kPolygonSeparator ends a sub-polygon and closes it). closeLast
// closes the last sub-polygon too (when it has more than 2 points); a
// mouse point adds the segment from the last point to it.
double IEPolygonPerimeter(const TPoint* points, int32_t count, double fx, double fy, bool closeLast,
                          const TPoint* mouse = nullptr);
// The area inside the sub-polygons (each closed), in square units.
double IEPolygonArea(const TPoint* points, int32_t count, double fx, double fy);
// The set pixels of a 1-bit mask inside its bounding box, in square units;
// 0 for no mask, an empty one or another depth.
double IEMaskArea(TIEMask* mask, double fx, double fy);

// The hint box that shows a measured value next to the mouse. It draws onto
// a canvas (the window's surface) and keeps what it covered so that Hide
// puts it back.
class TIEMeasureHint {
public:
    TIEMeasureHint();
    TCanvasFont Font;
    TColor BrushColor = 0x60FFFF;
    TColor FrameColor1 = 0x808080, FrameColor2 = 0xFFFFFF;

    bool Visible = false;
    int32_t X = 0, Y = 0;
    // The last value other than 0.
    double LastValue = 0;

    // The text for a value (0 stands for the last value other than 0).
    std::string Text(double value, TIEUnits unit, bool area, int32_t precision, int32_t digits);
    // Where the box goes for text at (x, y) inside a client area.
    TRect BoxFor(TCanvas& canvas, const std::string& text, int32_t x, int32_t y, int32_t clientWidth,
                 int32_t clientHeight);
    // Draws the box at (x, y) (-1000000 keeps the coordinate, negatives
    // become 0) after saving the pixels it covers; returns the box.
    TRect Show(TCanvas& canvas, const std::string& text, int32_t x, int32_t y);
    // Puts the covered pixels back; nothing when none are kept.
    void Hide(TCanvas& canvas);
    // Forgets the covered pixels (the surface was drawn again).
    void Forget() { saveUnder_.SetSize(1, 1); }
    bool HasSaved() const { return saveUnder_.Width() > 1; }
    TRect LastBox() const { return box_; }

private:
    TBitmap saveUnder_;
    TRect box_{};
};

// How a ruler or angle draws: the font's face and LOGFONT height, pen width
// and colour, the reciprocal zoom factors and the settings of the view.
struct TIEMeasureStyle {
    std::string FontFace = "Arial";
    int32_t FontHeight = 0;
    int32_t PenWidth = 1;
    TColor PenColor = 0;
    double InvZoomX = 1, InvZoomY = 1;
    int32_t FloatPrecision = 15, FloatDigits = 2;
    bool UprightRulerText = true;
    bool AngleBelow180 = false;
    // The view's resolution and scale, for graduations.
    int32_t DpiX = 0, DpiY = 0;
    double MeasureScale = 1.0;
};

// Text turned counter-clockwise by escapement (tenths of a degree) about
// the top-left corner of its cell at (x, y), in the font's colour; returns
// the pixels it may touch.
TRect IEDrawTurnedText(TCanvas& canvas, int32_t x, int32_t y, const std::string& text, int32_t escapement);

// The font a ruler or angle uses: size in points max(3, trunc(|height| x zoom)).
TCanvasFont IEMeasureFont(const TIEMeasureStyle& style);

// A ruler from (x1, y1) to (x2, y2) in target pixels: type 0 graduated, 1
// the length at the first end, 2 centred, 3 at the far end. Returns the
// drawn extent (labels with a 15-pixel margin); empty when the points
// coincide.
TRect IEDrawRuler(TIECanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEMeasureStyle& style,
                  int32_t rulerType, TIEUnits unit, double length);
// An angle through up to three points (x = -1000000 marks an unset one);
// the degrees at the second point appear when all three are set.
TRect IEDrawAngle(TIECanvas& canvas, const TPoint points[3], const TIEMeasureStyle& style);
// The degrees an angle object shows (360 minus it for 180 or more with
// below180).
double IEAngleDegrees(const TPoint points[3], bool below180, bool* replaced = nullptr);
