// Measuring for the vector layer: units and their factors, formatted
// values, rulers and angles.
#include <cmath>
#include <cstdio>

#include "imaging/core/ie_geometry.h"
#include "imaging/extra/ie_vect.h"
#include "platform/mathutil.h"
#include <algorithm>

std::string TVidurErVect::UnitText(TIEUnits unit) {
    static const char* const names[] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};
    return unit <= ieuNANOMETERS ? names[unit] : "";
}

void TVidurErVect::ComputeUnitFactors(double& fx, double& fy, TIEUnits unit) {
    auto factor = [&](int32_t dpi) {
        const double d = dpi > 0 ? dpi : 1;
        switch (unit) {
            case ieuINCHES: return 1 / d;
            case ieuKM: return 2.54 / d / 100000;
            case ieuMETERS: return 2.54 / d / 100;
            case ieuCENTIMETERS: return 2.54 / d;
            case ieuMILLIMETERS: return 2.54 * 10 / d;
            case ieuMICRONS: return 2.54 * 10000 / d;
            case ieuNANOMETERS: return 2.54 * 10000000 / d;
            default: return 1.0;
        }
    };
    fx = factor(DpiX()) * measureScale_;
    fy = factor(DpiY()) * measureScale_;
}

std::string TVidurErVect::FormatMeasure(double value) {
    if (!std::isfinite(value)) return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", std::clamp(FloatDigits, 0, 18), value);
    return buffer;
}

void TVidurErVect::SetMUnit(TIEUnits unit) {
    mUnit_ = unit;
    template_.RulerUnit = unit;
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

void TVidurErVect::SetMeasureScale(double scale) {
    measureScale_ = scale;
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
    Update();
}

void TVidurErVect::SetDpiX(int32_t value) {
    TVidurErView::SetDpiX(value);
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

void TVidurErVect::SetDpiY(int32_t value) {
    TVidurErView::SetDpiY(value);
    ComputeUnitFactors(unitFX_, unitFY_, mUnit_);
}

double TVidurErVect::RulerLength(const TIEVObjRecord& r) {
    double fx = 1, fy = 1;
    ComputeUnitFactors(fx, fy, r.RulerUnit);
    const double dx = (r.X2 - r.X1) * fx, dy = (r.Y2 - r.Y1) * fy;
    return std::sqrt(dx * dx + dy * dy);
}

double TVidurErVect::AngleValue(const TIEVObjRecord& r) {
    for (const TPoint& p : r.AnglePoints)
        if (p.X == kIEVUnsetPoint && p.Y == kIEVUnsetPoint) return 0;
    double a = IEAngle3Points(r.AnglePoints[0].X, r.AnglePoints[0].Y, r.AnglePoints[1].X, r.AnglePoints[1].Y,
                              r.AnglePoints[2].X, r.AnglePoints[2].Y) * 180 / kIEPi;
    if (AngleBelow180 && a >= 180) a = 360 - a;
    return a;
}

double TVidurErVect::GetSelectionPerimeter() { return 0; }
double TVidurErVect::GetSelectionArea() { return 0; }

namespace {

int32_t T32(double v) { return static_cast<int32_t>(std::clamp(std::trunc(v), -2e9, 2e9)); }

void Extend(TRect& r, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    r.Left = std::min({r.Left, x1, x2}), r.Top = std::min({r.Top, y1, y2});
    r.Right = std::max({r.Right, x1, x2}), r.Bottom = std::max({r.Bottom, y1, y2});
}

void MeasureFont(TIECanvas& canvas, const TIELogFont& font, double zoom, TColor color) {
    TCanvasFont f = font.ToCanvasFont(color);
    f.Height = 0;
    f.SetSize(std::clamp(T32(std::abs(static_cast<double>(font.Height)) * zoom), 3, 3000));
    canvas.Canvas.Font = f;
    canvas.Canvas.Brush.Style = BS_NULL;
}

// A solid pen and the measuring font, both in the object's colour.
void MeasurePenAndFont(TIECanvas& canvas, int32_t penWidth, TColor penColor, const TIELogFont& font, double zoom) {
    canvas.Pen.SetMode(pmCopy);
    canvas.Pen.SetWidth(static_cast<float>(penWidth));
    canvas.Pen.SetStyle(psSolid);
    canvas.Pen.SetColor(penColor);
    MeasureFont(canvas, font, zoom, penColor);
}

// Text centred on (x, y), turned by angle (radians, counter-clockwise).
void CentredText(TIECanvas& canvas, double x, double y, const std::string& text, double angle, TRect& extent) {
    const TSize size = canvas.Canvas.TextExtent(text);
    const double c = std::cos(angle), s = std::sin(angle);
    const double u = -size.cx / 2.0, v = -size.cy / 2.0;
    const int32_t tenths = T32(std::lround(angle * 1800 / kIEPi));
    IEVTextOutRotated(canvas.Canvas, T32(x + u * c + v * s), T32(y - u * s + v * c), text, tenths, nullptr, extent);
}

}  // namespace

void TVidurErVect::DrawRuler(TIECanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIELogFont& font,
                             int32_t penWidth, TColor penColor, double zoomX, double zoomY, uint8_t rulerType,
                             TIEUnits unit, TRect& extent) {
    if (x1 == x2 && y1 == y2) return;
    const double zoom = std::min(zoomX, zoomY);
    MeasurePenAndFont(canvas, penWidth, penColor, font, zoom);
    canvas.DrawLine(x1, y1, x2, y2);
    Extend(extent, x1, y1, x2, y2);
    const double length = std::hypot(x2 - x1, y2 - y1);
    const double ux = (x2 - x1) / length, uy = (y2 - y1) / length;
    const double nx = -uy, ny = ux;  // the perpendicular
    double fx = 1, fy = 1;
    ComputeUnitFactors(fx, fy, unit);
    if (rulerType == 0) {
        // A tick every tenth of the unit, labels at whole units.
        const double tenthsX = fx / zoomX * 10, tenthsY = fy / zoomY * 10;
        if (tenthsX == 0 || tenthsY == 0) return;
        const double perPixel = std::hypot(ux * tenthsX, uy * tenthsY);
        double spacing = 1 / perPixel;  // view pixels per tick
        if (!(spacing > 0) || !std::isfinite(spacing)) return;
        // Ticks closer than 3 pixels would merge into a bar: each tick then
        // stands for ten times as much.
        int64_t step = 1;
        while (spacing < 3 && step < 1000000000) spacing *= 10, step *= 10;
        if (length / spacing > 100000) return;
        for (int32_t k = 0; k * spacing < length; ++k) {
            const double bx = x1 + ux * k * spacing, by = y1 + uy * k * spacing;
            const int32_t tick = T32((k % 10 == 0 ? 12 : k % 5 == 0 ? 8 : 6) * zoom);
            const int32_t ex = T32(bx + nx * tick), ey = T32(by + ny * tick);
            canvas.DrawLine(T32(bx), T32(by), ex, ey);
            Extend(extent, T32(bx), T32(by), ex, ey);
            if (k % 10 == 0) {
                const std::string label = std::to_string(k / 10 * step);
                CentredText(canvas, bx + nx * (tick + 20 * zoom / 2), by + ny * (tick + 20 * zoom / 2), label, 0, extent);
            }
        }
        return;
    }
    const int32_t bar = T32(9 * zoom);
    for (auto [px, py] : {std::pair<int32_t, int32_t>{x1, y1}, {x2, y2}}) {
        canvas.DrawLine(T32(px - nx * bar), T32(py - ny * bar), T32(px + nx * bar), T32(py + ny * bar));
        Extend(extent, T32(px - nx * bar), T32(py - ny * bar), T32(px + nx * bar), T32(py + ny * bar));
    }
    const double dx = (x2 - x1) * fx / zoomX, dy = (y2 - y1) * fy / zoomY;
    const std::string text = FormatMeasure(std::sqrt(dx * dx + dy * dy)) + " " + UnitText(unit);
    double angle = 2 * kIEPi - IEAngleOfLine(x1, y1, x2, y2);
    angle = std::fmod(angle, 2 * kIEPi);
    bool turned = false;
    if (UprightRulerText && angle > kIEPi / 2 && angle <= 3 * kIEPi / 2) angle -= kIEPi, turned = true;
    const TSize size = canvas.Canvas.TextExtent(text);
    // The text stands beside the line, on the side the perpendicular points away from.
    const double off = size.cy / 2.0 + 2;
    double along = length / 2;
    if (rulerType == 1) along = turned ? length - size.cx / 2.0 - 4 : size.cx / 2.0 + 4;
    if (rulerType == 3) along = turned ? size.cx / 2.0 + 4 : length - size.cx / 2.0 - 4;
    CentredText(canvas, x1 + ux * along - nx * off, y1 + uy * along - ny * off, text, -(2 * kIEPi - angle) + 2 * kIEPi,
                extent);
    Extend(extent, extent.Left - 15, extent.Top - 15, extent.Right + 15, extent.Bottom + 15);
}

void TVidurErVect::DrawAngle(TIECanvas& canvas, const TPoint* points, int32_t count, const TIELogFont& font,
                             int32_t penWidth, TColor penColor, double zoomX, double zoomY, TRect& extent) {
    if (count <= 0) return;
    const double zoom = std::min(zoomX, zoomY);
    MeasurePenAndFont(canvas, penWidth, penColor, font, zoom);
    std::vector<TPoint> line(points, points + count);
    canvas.Polyline(line);
    for (const TPoint& p : line) Extend(extent, p.X, p.Y, p.X, p.Y);
    if (count < 3) return;
    double angle = IEAngle3Points(points[0].X, points[0].Y, points[1].X, points[1].Y, points[2].X, points[2].Y) * 180 / kIEPi;
    bool replaced = false;
    if (AngleBelow180 && angle >= 180) angle = 360 - angle, replaced = true;
    const int32_t radius = std::min(T32(std::hypot(points[0].X - points[1].X, points[0].Y - points[1].Y)) / 4,
                                    T32(std::hypot(points[2].X - points[1].X, points[2].Y - points[1].Y)) / 4);
    if (radius > 0) {
        const TPoint& v = points[1];
        const TPoint& a = replaced ? points[2] : points[0];
        const TPoint& b = replaced ? points[0] : points[2];
        canvas.Brush.SetStyle(bsClear);
        canvas.Arc(v.X - radius, v.Y - radius, v.X + radius, v.Y + radius, a.X, a.Y, b.X, b.Y);
        Extend(extent, v.X - radius, v.Y - radius, v.X + radius, v.Y + radius);
    }
    const std::string text = FormatMeasure(angle) + "\xC2\xB0";
    const TSize size = canvas.Canvas.TextExtent(text);
    IEVTextOutRotated(canvas.Canvas, points[1].X + 4, points[1].Y + 2, text, 0, nullptr, extent);
    Extend(extent, points[1].X, points[1].Y, points[1].X + size.cx + 4, points[1].Y + size.cy + 2);
}
