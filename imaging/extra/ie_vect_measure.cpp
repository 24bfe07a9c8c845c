// Measuring for the vector layer: units and their factors, formatted
// values, rulers and angles.
#include <cmath>
#include <cstdio>

#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_mask.h"
#include "imaging/extra/ie_measure.h"
#include "imaging/extra/ie_vect.h"
#include "platform/mathutil.h"

// Converts distances, areas and angles of the vector layer into measured values and draws rulers
// and angles with them. Factors per axis come from the unit, the DPI and the measure scale: the
// setters refresh the cached unitFX_ and unitFY_, while the measuring methods compute a fresh pair
// for the unit they need. The drawing methods pack the view's options into a style, leave the
// painting to the IEDraw functions and widen the caller's extent by the rectangle these return.
std::string TVidurErVect::UnitText(TIEUnits unit) { return IEUnitText(unit); }

void TVidurErVect::ComputeUnitFactors(double& fx, double& fy, TIEUnits unit) {
    IEComputeUnitFactors(unit, DpiX(), DpiY(), measureScale_, fx, fy);
}

std::string TVidurErVect::FormatMeasure(double value) {
    return IEFloatToStrFixed(value, FloatPrecision, FloatDigits);
}

void TVidurErVect::SetMUnit(TIEUnits unit) {
    mUnit_ = unit;
    // The template record takes the unit too, so rulers created from it start with the current
    // one.
    template_.RulerUnit = unit;
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

void TVidurErVect::SetMeasureScale(double scale) {
    measureScale_ = scale;
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
    Update();
}

void TVidurErVect::SetDpiX(int32_t value) {
    // The base setter has to run first, because ComputeUnitFactors reads the resolution back
    // through DpiX().
    TVidurErView::SetDpiX(value);
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

void TVidurErVect::SetDpiY(int32_t value) {
    TVidurErView::SetDpiY(value);
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

double TVidurErVect::RulerLength(const TIEVObjRecord& r) {
    double fx = 1, fy = 1;
    // The ruler's own unit counts here, not mUnit_. With both factors 0.5, a ruler from (0,0) to
    // (30,40) measures 15 by 20, so 25.
    ComputeUnitFactors(fx, fy, r.RulerUnit);
    const double dx = (static_cast<double>(r.X2) - r.X1) * fx, dy = (static_cast<double>(r.Y2) - r.Y1) * fy;
    return std::sqrt(dx * dx + dy * dy);
}

double TVidurErVect::AngleValue(const TIEVObjRecord& r) {
    // An angle that still lacks one of its points has no value yet and gives 0.
    for (const TPoint& p : r.AnglePoints)
        if (p.X == kIEVUnsetPoint && p.Y == kIEVUnsetPoint) return 0;
    return IEAngleDegrees(r.AnglePoints, AngleBelow180);
}

double TVidurErVect::GetSelectionPerimeter() {
    double fx = 1, fy = 1;
    ComputeUnitFactors(fx, fy, mUnit_);
    const TPoint* points = GetPolygonPoints();
    const int32_t count = GetPolygonPointCount();
    const bool drawing = PolygonSelecting();
    // During drawing, MeasureTrack adds the mouse position, converted to bitmap pixels, as a
    // provisional last point.
    if (drawing && MeasureTrack) {
        const TPoint mouse{ViewToBitmapX(MeasureMouseX), ViewToBitmapY(MeasureMouseY)};
        return IEPolygonPerimeter(points, count, fx, fy, false, &mouse);
    }
    return IEPolygonPerimeter(points, count, fx, fy, !drawing);
}

double TVidurErVect::GetSelectionArea() {
    double fx = 1, fy = 1;
    ComputeUnitFactors(fx, fy, mUnit_);
    // Fewer than three points enclose nothing, so the selection mask is measured instead.
    if (GetPolygonPointCount() > 2) return IEPolygonArea(GetPolygonPoints(), GetPolygonPointCount(), fx, fy);
    return IEMaskArea(GetSelectionMask(), fx, fy);
}

namespace {

TIEMeasureStyle StyleOf(TVidurErVect& v, const TIELogFont& font, int32_t penWidth, TColor penColor, double zoomX,
                        double zoomY) {
    TIEMeasureStyle style;
    style.FontFace = font.Face();
    style.FontHeight = font.Height;
    style.PenWidth = penWidth;
    style.PenColor = penColor;
    // The inverse leads from target pixels back to bitmap pixels, 2 becoming 0.5; a zoom of 0
    // would divide by zero and falls back to 1.
    style.InvZoomX = zoomX != 0 ? 1 / zoomX : 1;
    style.InvZoomY = zoomY != 0 ? 1 / zoomY : 1;
    style.FloatPrecision = v.FloatPrecision;
    style.FloatDigits = v.FloatDigits;
    style.UprightRulerText = v.UprightRulerText;
    style.AngleBelow180 = v.AngleBelow180;
    style.DpiX = v.DpiX();
    style.DpiY = v.DpiY();
    style.MeasureScale = v.MeasureScale();
    return style;
}

void Grow(TRect& extent, const TRect& drawn) {
    // Right below Left means an empty rectangle, which must not stretch the extent.
    if (drawn.Right < drawn.Left) return;
    extent.Left = std::min(extent.Left, drawn.Left);
    extent.Top = std::min(extent.Top, drawn.Top);
    extent.Right = std::max(extent.Right, drawn.Right);
    extent.Bottom = std::max(extent.Bottom, drawn.Bottom);
}

}  // namespace

// zoomX, zoomY: target pixels per bitmap pixel of the drawing.
void TVidurErVect::DrawRuler(TIECanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIELogFont& font,
                             int32_t penWidth, TColor penColor, double zoomX, double zoomY, uint8_t rulerType,
                             TIEUnits unit, TRect& extent) {
    const TIEMeasureStyle style = StyleOf(*this, font, penWidth, penColor, zoomX, zoomY);
    double fx = 1, fy = 1;
    ComputeUnitFactors(fx, fy, unit);
    // Undoing the zoom keeps the printed length independent of it: 200 target pixels at zoom 2 and
    // factor 0.1 give 10.
    const double dx = (static_cast<double>(x2) - x1) * style.InvZoomX * fx,
                 dy = (static_cast<double>(y2) - y1) * style.InvZoomY * fy;
    Grow(extent, IEDrawRuler(canvas, x1, y1, x2, y2, style, rulerType, unit, std::sqrt(dx * dx + dy * dy)));
}

void TVidurErVect::DrawAngle(TIECanvas& canvas, const TPoint* points, int32_t count, const TIELogFont& font,
                             int32_t penWidth, TColor penColor, double zoomX, double zoomY, TRect& extent) {
    // Points the caller has not supplied stay marked as unset, and those after the third are
    // ignored.
    TPoint p[3] = {{kIEVUnsetPoint, kIEVUnsetPoint}, {kIEVUnsetPoint, kIEVUnsetPoint}, {kIEVUnsetPoint, kIEVUnsetPoint}};
    for (int32_t i = 0; i < std::min(count, 3); ++i) p[i] = points[i];
    Grow(extent, IEDrawAngle(canvas, p, StyleOf(*this, font, penWidth, penColor, zoomX, zoomY)));
}
