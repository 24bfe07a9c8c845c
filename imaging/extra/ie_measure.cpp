/*
 * Turns pixel distances into physical lengths and areas, formats them and draws them as a hint
 * box, a ruler or an angle. IEComputeUnitFactors gives units per bitmap pixel for both axes, and
 * the length, perimeter and area functions take those factors as arguments, so the unit is chosen
 * once by the caller. IEFloatToStrFixed and IEUnitText then make the text. The ruler and angle
 * functions first set up pen and font, then draw and return the extent they touched, which may
 * reach past the picture. The hint alone keeps state between calls: the last value, its position
 * and the pixels under its box.
 */
#include "imaging/extra/ie_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_mask.h"
#include "platform/mathutil.h"

namespace {

// Marks a coordinate as not given. Show tests x and y separately, while IEDrawAngle looks at X
// alone, so a real point at this X counts as unset.
constexpr int32_t kUnset = -1000000;

// Coordinates a measure draws at lie within this bound: objects may lie
// anywhere in the 32-bit plane and their geometry (distances, arcs, labels
// beside the ends) is worked out in doubles, so that only what lands near
// the picture is drawn and nothing is converted out of range.
constexpr double kFar = 1 << 30;

// Cuts the fraction off towards zero and clamps to kFar. NaN is caught first because clamping
// would let it through and converting it to an integer is undefined.
int32_t Coord(double v) { return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(std::trunc(v), -kFar, kFar)); }
// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundCoord(double v) { return Coord(std::nearbyint(v)); }

// Grows r to take in the square of half-width margin around (x, y). The sums are 64-bit and held
// to the 32-bit range, so a far point with a margin cannot wrap round. Right and Bottom are the
// coordinates themselves, not one past them.
void Extend(TRect& r, int64_t x, int64_t y, int64_t margin = 0) {
    auto hold = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    r.Left = std::min(r.Left, hold(x - margin));
    r.Top = std::min(r.Top, hold(y - margin));
    r.Right = std::max(r.Right, hold(x + margin));
    r.Bottom = std::max(r.Bottom, hold(y + margin));
}

// An inverted rectangle: its edges are so far the wrong way round that the first Extend replaces
// them with an ordinary point's. Right < Left therefore means that nothing was added.
constexpr TRect kNoExtent{2000000000, 2000000000, -2000000000, -2000000000};
// Coordinates the canvas draws as they are (its anti-aliased half holds
// fixed-point numbers of 24 bits); lines reaching further are cut to the
// picture first.
constexpr double kNear = 1 << 22;

bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double left, double top, double right,
                 double bottom);

// Draws one segment and adds its ends to extent. The extent takes the ends as given, before
// clipping, so it grows even when the segment misses the picture and nothing is drawn.
void Line(TIECanvas& c, TRect& extent, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Extend(extent, x1, y1);
    Extend(extent, x2, y2);
    // The value is widened before abs, since the magnitude of INT32_MIN does not fit in 32 bits.
    auto far = [](int32_t v) { return std::abs(static_cast<double>(v)) >= kNear; };
    if (far(x1) || far(y1) || far(x2) || far(y2)) {
        // The clip rectangle is larger than the picture by the pen width and 2 more pixels, so
        // that the cut ends of a thick line stay out of sight.
        const double margin = c.Pen.Width() + 2.0;
        double ax = x1, ay = y1, bx = x2, by = y2;
        if (!ClipSegment(ax, ay, bx, by, -margin, -margin, c.Canvas.Width() + margin, c.Canvas.Height() + margin))
            return;
        x1 = RoundCoord(ax), y1 = RoundCoord(ay), x2 = RoundCoord(bx), y2 = RoundCoord(by);
    }
    c.MoveTo(x1, y1);
    c.LineTo(x2, y2);
}

// The part of the segment inside the rectangle (Liang-Barsky); false when
// none of it is.
bool ClipSegment(double& x1, double& y1, double& x2, double& y2, double left, double top, double right,
                 double bottom) {
    // t0 and t1 bound the visible part as fractions of the segment. For x from 0 to 100 clipped to
    // 25..75 the left edge gives t0 = 0.25 and the right edge t1 = 0.75, so the ends become 25 and
    // 75. The ends are left unchanged when the result is false.
    double t0 = 0, t1 = 1;
    const double dx = x2 - x1, dy = y2 - y1;
    const double p[4] = {-dx, dx, -dy, dy}, q[4] = {x1 - left, right - x1, y1 - top, bottom - y1};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so there is no crossing to divide for: it is
        // wholly outside the edge or not limited by it.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the segment enters through this edge, which can only raise t0; a
        // positive one means it leaves, which can only lower t1. Once they cross, nothing is left
        // inside.
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // The start is copied because x1 and y1 are references and are overwritten before x2 and y2
    // are worked out from it.
    const double sx = x1, sy = y1;
    x1 = sx + t0 * dx, y1 = sy + t0 * dy;
    x2 = sx + t1 * dx, y2 = sy + t1 * dy;
    return true;
}

}  // namespace

const char* IEUnitText(TIEUnits unit) {
    // Indexed by the unit's value, so the order must follow TIEUnits. A value past the last unit
    // reads as pixels.
    static const char* const texts[] = {"pixels", "inches", "km", "mt", "cm", "mm", "microns", "nanometers"};
    return unit <= ieuNANOMETERS ? texts[unit] : texts[0];
}

void IEComputeUnitFactors(TIEUnits unit, int32_t dpiX, int32_t dpiY, double scale, double& fx, double& fy) {
    // An inch is 2.54 cm, so 2.54 / dpi is the centimetres per pixel and the other metric units
    // are powers of ten of it. At 254 dpi a pixel is 0.01 cm or 0.1 mm.
    auto factor = [unit](int32_t dpi) -> double {
        // Tested before the resolution, so pixels can be measured in an image that has none. The
        // scale is still applied to them below.
        if (unit == ieuPIXELS) return 1.0;
        if (dpi <= 0) return 0.0;
        const double d = dpi;
        switch (unit) {
            case ieuINCHES: return 1.0 / d;
            case ieuKM: return 2.54 / d / 100000.0;
            case ieuMETERS: return 2.54 / d / 100.0;
            case ieuCENTIMETERS: return 2.54 / d;
            case ieuMILLIMETERS: return 2.54 * 10.0 / d;
            case ieuMICRONS: return 2.54 * 10000.0 / d;
            case ieuNANOMETERS: return 2.54 * 10000000.0 / d;
            default: return 1.0;
        }
    };
    fx = factor(dpiX) * scale;
    fy = factor(dpiY) * scale;
}

std::string IEFloatToStrFixed(double value, int32_t precision, int32_t digits) {
    // The lower bound keeps precision - 1 from going negative in the exponent form; the upper
    // bounds keep the longest text well inside the buffer.
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    char buffer[128];
    if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
    // floor(log10) + 1 is the number of digits before the point: 1234 has 4, so with precision 3
    // it becomes 1.23E+03. Values below 1 give 0 or less and stay in fixed form, where a tiny one
    // may show as 0.00.
    if (value != 0 && std::floor(std::log10(std::fabs(value))) + 1 > precision) {
        std::snprintf(buffer, sizeof buffer, "%.*E", precision - 1, value);
        return buffer;
    }
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

double IEDragLength(int32_t x0, int32_t y0, int32_t x, int32_t y, double fx, double fy, double bitmapPerViewX,
                    double bitmapPerViewY) {
    // Widened before subtracting, so that distant points cannot overflow. A drag from (0, 0) to
    // (2, 3) with all factors 1 spans 3 by 4 pixels and measures 5.
    const double dx = (static_cast<double>(x) - x0 + 1) * fx * bitmapPerViewX;
    const double dy = (static_cast<double>(y) - y0 + 1) * fy * bitmapPerViewY;
    return std::sqrt(dx * dx + dy * dy);
}

namespace {

// The axes are scaled before they are combined because the horizontal and vertical resolutions may
// differ. No end pixel is added here, unlike in IEDragLength.
double Segment(const TPoint& a, const TPoint& b, double fx, double fy) {
    const double dx = std::fabs(static_cast<double>(b.X) - a.X) * fx;
    const double dy = std::fabs(static_cast<double>(b.Y) - a.Y) * fy;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Adds up the segments in one pass. The points (0,0), (10,0), (10,10), (0,10) with factors of 1
// give 30, and closeLast makes it 40.
double IEPolygonPerimeter(const TPoint* points, int32_t count, double fx, double fy, bool closeLast,
                          const TPoint* mouse) {
    double result = 0;
    int32_t first = 0;  // first point of the current sub-polygon
    int32_t last = -1;  // last real point seen
    for (int32_t i = 0; i < count; ++i) {
        if (points[i].X == TIEMask::kPolygonSeparator) {
            // last < first means the sub-polygon has no points yet, as with two separators in a
            // row, and there is nothing to close.
            if (last >= first) result += Segment(points[last], points[first], fx, fy);
            // Moving first past last also stops the next point from being joined to the
            // sub-polygon that has just ended.
            first = i + 1;
            continue;
        }
        if (last >= first) result += Segment(points[last], points[i], fx, fy);
        last = i;
    }
    if (count < 2) {
        result = 0;
    } else if (closeLast && count > 2 && last >= first && last > first) {
        result += Segment(points[last], points[first], fx, fy);
    }
    // Measured from the last real point even when a separator follows it, and also when there is
    // just one point.
    if (mouse && last >= 0) result += Segment(points[last], *mouse, fx, fy);
    return result;
}

// Uses the shoelace formula per sub-polygon. The rectangle (0,0), (10,0), (10,5), (0,5) sums to
// 100, and half of that is 50.
double IEPolygonArea(const TPoint* points, int32_t count, double fx, double fy) {
    if (count <= 2) return 0;
    double total = 0;
    int32_t first = 0;
    auto close = [&](int32_t end) {  // [first, end)
        double sum = 0;
        for (int32_t i = first; i < end; ++i) {
            const TPoint& a = points[i];
            // The last point pairs with the first, which closes the sub-polygon.
            const TPoint& b = points[i + 1 < end ? i + 1 : first];
            sum += static_cast<double>(a.X) * b.Y - static_cast<double>(b.X) * a.Y;
        }
        // The absolute value is taken per sub-polygon, so ones drawn in opposite directions do not
        // cancel. One nested inside another adds to the total rather than cutting a hole.
        total += std::fabs(sum);
    };
    for (int32_t i = 0; i < count; ++i) {
        if (points[i].X == TIEMask::kPolygonSeparator) {
            close(i);
            first = i + 1;
        }
    }
    // The last sub-polygon needs no separator. If the array ends with one, the range is empty and
    // adds 0.
    close(count);
    return std::fabs(total * fx * fy / 2);
}

double IEMaskArea(TIEMask* mask, double fx, double fy) {
    if (!mask || mask->IsEmpty() || mask->BitsPerPixel() != 1) return 0;
    int64_t set = 0;
    // X2 and Y2 are inclusive, hence the - 1 when the box is held to the mask's size.
    const int32_t x2 = std::min(mask->X2, mask->Width() - 1), y2 = std::min(mask->Y2, mask->Height() - 1);
    for (int32_t y = std::max(0, mask->Y1); y <= y2; ++y) {
        const uint8_t* row = mask->GetScanline(y);
        // Bits run from the highest down: x = 9 is byte 1, bit 0x40.
        for (int32_t x = std::max(0, mask->X1); x <= x2; ++x)
            if (row[x >> 3] & (0x80 >> (x & 7))) ++set;
    }
    return static_cast<double>(set) * fx * fy;
}

// ------------------------------------------------------------------ hint

TIEMeasureHint::TIEMeasureHint() {
    Font.Bold = true;
    Font.Color = 0;
    saveUnder_.SetPixelFormat(TPixelFormat::pf24bit);
    // A width of 1 is the state HasSaved reads as nothing kept; Forget returns to it.
    saveUnder_.SetSize(1, 1);
}

std::string TIEMeasureHint::Text(double value, TIEUnits unit, bool area, int32_t precision, int32_t digits) {
    // A zero recalls the last measured value, so a hint shown again keeps its number. Before any
    // measurement it shows 0.
    if (value == 0)
        value = LastValue;
    else
        LastValue = value;
    std::string text = IEFloatToStrFixed(value, precision, digits) + " " + IEUnitText(unit);
    // The superscript two in UTF-8.
    if (area) text += "\xC2\xB2";
    return text;
}

TRect TIEMeasureHint::BoxFor(TCanvas& canvas, const std::string& text, int32_t x, int32_t y, int32_t clientWidth,
                             int32_t clientHeight) {
    canvas.Font = Font;
    const TSize size = canvas.TextExtent(text);
    // The 12 pixels are the 6 that Show leaves empty at the left and top, plus 3 between frame and
    // text on both sides. The size depends on the font set just above, which stays set on the
    // canvas.
    const int32_t w = size.cx + 12, h = size.cy + 12;
    // Shifts the box back inside: with w = 52, a client width of 200 and x = 180, it moves to 147
    // and ends at 199.
    if (x + w >= clientWidth) x = clientWidth - w - 1;
    if (y + h >= clientHeight) y = clientHeight - h - 1;
    // Done after the shift, so a box larger than the client area starts at 0 and overruns the
    // right or bottom instead.
    x = std::max(0, x);
    y = std::max(0, y);
    return {x, y, x + w, y + h};
}

TRect TIEMeasureHint::Show(TCanvas& canvas, const std::string& text, int32_t x, int32_t y) {
    if (!Visible) return {};
    // The unset mark is negative, so it must be recognised before negatives are turned into 0
    // below.
    if (x == kUnset) x = X;
    if (y == kUnset) y = Y;
    X = std::max(0, x);
    Y = std::max(0, y);
    // The old box has to go before the new background is saved; otherwise its pixels would be kept
    // and later put back as if they were the picture.
    Hide(canvas);
    box_ = BoxFor(canvas, text, X, Y, canvas.Width(), canvas.Height());
    // Keep what lies under the box.
    saveUnder_.SetSize(box_.Right - box_.Left, box_.Bottom - box_.Top);
    {
        TCanvas save(saveUnder_);
        save.CopyRect({0, 0, saveUnder_.Width(), saveUnder_.Height()}, canvas.Bitmap(), box_);
    }
    // The frame starts 6 pixels in from the box, which sets it off from the mouse position. That
    // strip is saved and restored but not painted.
    const TRect inner{box_.Left + 6, box_.Top + 6, box_.Right, box_.Bottom};
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = BrushColor;
    canvas.FillRect(inner);
    canvas.Pen.Style = PS_SOLID;
    canvas.Pen.Width = 1;
    canvas.Pen.Mode = R2_COPYPEN;
    canvas.Pen.Color = FrameColor1;
    canvas.MoveTo(inner.Left, inner.Bottom - 1);
    canvas.LineTo(inner.Left, inner.Top);
    canvas.LineTo(inner.Right - 1, inner.Top);
    // The pen position carries over from the top edge, so the change of colour needs no MoveTo:
    // left and top use the first colour, right and bottom the second.
    canvas.Pen.Color = FrameColor2;
    canvas.LineTo(inner.Right - 1, inner.Bottom - 1);
    canvas.LineTo(inner.Left, inner.Bottom - 1);
    canvas.Font = Font;
    canvas.Brush.Style = BS_NULL;
    canvas.TextOut(box_.Left + 9, box_.Top + 9, text);
    return box_;
}

// Must be given the surface Show drew on. Forget comes after the copy because it shrinks the saved
// bitmap, and it makes a second Hide do nothing.
void TIEMeasureHint::Hide(TCanvas& canvas) {
    if (!HasSaved()) return;
    canvas.CopyRect(box_, saveUnder_, {0, 0, saveUnder_.Width(), saveUnder_.Height()});
    Forget();
}

// ------------------------------------------------------------------ rulers and angles

TRect IEDrawTurnedText(TCanvas& canvas, int32_t x, int32_t y, const std::string& text, int32_t escapement) {
    TRect extent = kNoExtent;
    IEVTextOutRotated(canvas, x, y, text, escapement, nullptr, extent);
    // When no pixels were reported the extent is still inverted, so a zero-size box at the anchor
    // is returned, which callers can extend from.
    return extent.Right < extent.Left ? TRect{x, y, x, y} : extent;
}

TCanvasFont IEMeasureFont(const TIEMeasureStyle& style) {
    TCanvasFont font;
    font.Name = style.FontFace.empty() ? "Arial" : style.FontFace;
    // The style holds the reciprocal of the zoom, and 0 counts as no zoom. A height of -12 with
    // InvZoomY 0.5 gives size 24.
    const double zoom = style.InvZoomY != 0 ? 1.0 / style.InvZoomY : 1.0;
    // Sizes stay within what a glyph cache can hold.
    font.SetSize(static_cast<int32_t>(std::clamp(std::trunc(std::abs(static_cast<double>(style.FontHeight)) * zoom), 3.0, 3000.0)));
    font.Color = style.PenColor;
    return font;
}

namespace {

// Sets the pen, font and brush that the drawing below relies on, so it must run before any line is
// drawn or text measured. The former settings are not put back.
void PrepareCanvas(TIECanvas& canvas, const TIEMeasureStyle& style) {
    canvas.Pen.SetMode(pmCopy);
    canvas.Pen.SetWidth(static_cast<float>(std::max(1, style.PenWidth)));
    canvas.Pen.SetStyle(psSolid);
    canvas.Pen.SetColor(style.PenColor);
    canvas.Canvas.Font = IEMeasureFont(style);
    canvas.Brush.SetStyle(bsClear);
}

}  // namespace

// Draws the base line, then either ticks with labels (type 0) or end bars with the text of length.
// The graduations ignore length and are worked out from the style's resolution, scale and zoom.
TRect IEDrawRuler(TIECanvas& canvas, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEMeasureStyle& style,
                  int32_t rulerType, TIEUnits unit, double length) {
    TRect extent = kNoExtent;
    // Also guards the division by lineLength below.
    if (x1 == x2 && y1 == y2) return extent;
    PrepareCanvas(canvas, style);
    TCanvas& c = canvas.Canvas;
    Line(canvas, extent, x1, y1, x2, y2);
    const double zoomX = style.InvZoomX != 0 ? 1 / style.InvZoomX : 1;
    const double zoomY = style.InvZoomY != 0 ? 1 / style.InvZoomY : 1;
    const double zoom = std::min(zoomX, zoomY);
    const double lx = static_cast<double>(x2) - x1, ly = static_cast<double>(y2) - y1;
    const double lineLength = std::hypot(lx, ly);
    const double ux = lx / lineLength, uy = ly / lineLength;
    // The perpendicular, on the right of the direction of travel (down for
    // a line drawn to the right).
    double nx = -uy, ny = ux;
    if (y1 == y2) nx = 0, ny = x2 > x1 ? 1 : -1;

    if (rulerType == 0) {
        double fx = 0, fy = 0;
        IEComputeUnitFactors(unit, style.DpiX, style.DpiY, style.MeasureScale, fx, fy);
        const double tx = fx * style.InvZoomX * 10, ty = fy * style.InvZoomY * 10;  // tenths per view pixel
        // Without a resolution, or with a zero scale, there is nothing to graduate by and the bare
        // line remains.
        if (tx == 0 || ty == 0) return extent;
        // View pixels per tenth along the line's direction. Ticks closer
        // than 3 pixels would merge into a bar: each then stands for ten
        // times as much.
        double step = 1.0 / std::hypot(ux * tx, uy * ty);
        if (!(step > 0) || !std::isfinite(step)) return extent;
        // In pixels at zoom 1 a tenth is 0.1 view pixels, so step grows to 1 and then 10 while
        // scale reaches 100. The tick at k = 10 then lies 100 pixels along and is labelled 100.
        int64_t scale = 1;
        while (step < 3 && scale < 1000000000) step *= 10, scale *= 10;
        if (lineLength / step > 100000) return extent;
        const int32_t left = std::min(x1, x2), right = std::max(x1, x2), top = std::min(y1, y2),
                      bottom = std::max(y1, y2);
        for (int64_t k = 0; k * step < lineLength && k < 1000000; ++k) {
            const double bx = x1 + ux * step * static_cast<double>(k), by = y1 + uy * step * static_cast<double>(k);
            const int32_t ix = Coord(bx), iy = Coord(by);
            // Coord holds far positions to its bound, which can put them off the line; such ticks
            // are skipped.
            if (ix < left || ix > right || iy < top || iy > bottom) continue;
            // Long ticks mark the labelled tenths step, middle ones the halves between them.
            const int32_t tick = Coord((k % 10 == 0 ? 12 : k % 5 == 0 ? 8 : 6) * zoom);
            Line(canvas, extent, ix, iy, Coord(bx + nx * tick), Coord(by + ny * tick));
            if (k % 10 == 0) {
                const std::string label = std::to_string(k / 10 * scale);
                const TSize size = c.TextExtent(label);
                // The label is centred 10 zoomed pixels beyond the end of its tick.
                const double out = tick + 20 * zoom * 0.5;
                const int32_t cx = RoundCoord(bx + nx * out - size.cx / 2);
                const int32_t cy = RoundCoord(by + ny * out - size.cy / 2);
                c.Brush.Style = BS_NULL;
                c.TextOut(cx, cy, label);
                Extend(extent, cx, cy, 15);
                Extend(extent, cx + size.cx, cy + size.cy, 15);
            }
        }
        return extent;
    }

    const int32_t bar = Coord(9 * zoom);
    for (auto [px, py] : {std::pair{x1, y1}, std::pair{x2, y2}})
        Line(canvas, extent, RoundCoord(px - nx * bar), RoundCoord(py - ny * bar), RoundCoord(px + nx * bar),
             RoundCoord(py + ny * bar));
    std::string text = IEFloatToStrFixed(length, style.FloatPrecision, style.FloatDigits) + " " + IEUnitText(unit);
    double angle = 2 * kIEPi - IEAngleOfLine(x1, y1, x2, y2);
    bool turned = false;
    // In this range the text would run leftwards and stand on its head, so it is turned by half a
    // circle.
    if (style.UprightRulerText && angle > kIEPi / 2 && angle <= 3 * kIEPi / 2) {
        angle -= kIEPi;
        turned = true;
    }
    const int32_t escapement = Coord(-angle * 1800 / kIEPi);
    // Worked out again from the truncated escapement, so that the placement matches the angle the
    // text is really drawn at.
    const double a = escapement / 10.0 * kIEPi / 180.0, ca = std::cos(a), sa = std::sin(a);
    // Text direction on the screen and its "down" direction.
    const double dx = ca, dy = -sa, vx = sa, vy = ca;
    const TSize size = c.TextExtent(text);
    const TSize space = c.TextExtent(std::string(" "));
    // The start of the text's cell so that its baseline runs just above the
    // line: lifted by the cell's height.
    double ax = 0, ay = 0;  // anchor on the line where the text starts
    const int32_t sx = turned ? x2 : x1, sy = turned ? y2 : y1, ex = turned ? x1 : x2, ey = turned ? y1 : y2;
    // The text starts a space's width in from the end it reads from, which is (x2, y2) when it was
    // turned. Type 2 centres it on the line, and other types end it a space before the opposite
    // end.
    if (rulerType == 1) {
        ax = sx + dx * space.cx, ay = sy + dy * space.cx;
    } else if (rulerType == 2) {
        ax = (static_cast<double>(x1) + x2) / 2.0 - dx * size.cx / 2.0,
        ay = (static_cast<double>(y1) + y2) / 2.0 - dy * size.cx / 2.0;
    } else {
        ax = ex - dx * (size.cx + space.cx), ay = ey - dy * (size.cx + space.cx);
    }
    ax -= vx * (size.cy + 1), ay -= vy * (size.cy + 1);
    const TRect box = IEDrawTurnedText(c, RoundCoord(ax), RoundCoord(ay), text, escapement);
    Extend(extent, box.Left, box.Top, 15);
    Extend(extent, box.Right, box.Bottom, 15);
    return extent;
}

double IEAngleDegrees(const TPoint points[3], bool below180, bool* replaced) {
    double degrees = IEAngle3Points(points[0].X, points[0].Y, points[1].X, points[1].Y, points[2].X, points[2].Y) *
                     180.0 / kIEPi;
    bool swap = false;
    // 270 becomes 90. Exactly 180 stays 180 but still counts as replaced.
    if (below180 && degrees >= 180) {
        degrees = 360 - degrees;
        swap = true;
    }
    if (replaced) *replaced = swap;
    return degrees;
}

TRect IEDrawAngle(TIECanvas& canvas, const TPoint points[3], const TIEMeasureStyle& style) {
    TRect extent = kNoExtent;
    if (points[0].X == kUnset) return extent;
    PrepareCanvas(canvas, style);
    std::vector<TPoint> defined;
    // Stops at the first unset point, so a point after a gap is ignored.
    for (int i = 0; i < 3 && points[i].X != kUnset; ++i) defined.push_back(points[i]);
    for (const TPoint& p : defined) Extend(extent, p.X, p.Y);
    if (defined.size() >= 2) {
        bool near = true;
        for (const TPoint& p : defined)
            near = near && std::abs(static_cast<double>(p.X)) < kNear && std::abs(static_cast<double>(p.Y)) < kNear;
        if (near) canvas.Polyline(defined);
        else
            for (size_t i = 1; i < defined.size(); ++i)
                Line(canvas, extent, defined[i - 1].X, defined[i - 1].Y, defined[i].X, defined[i].Y);
    }
    if (defined.size() < 3) return extent;
    bool replaced = false;
    const double degrees = IEAngleDegrees(points, style.AngleBelow180, &replaced);
    const std::string text = IEFloatToStrFixed(degrees, style.FloatPrecision, style.FloatDigits) + "\xC2\xB0";
    const TPoint& v = points[1];
    // A quarter of the shorter arm, in whole pixels; arms may be longer
    // than 2^31.
    const double r = std::floor(std::min(std::trunc(IEDistance(v.X, v.Y, points[0].X, points[0].Y)),
                                         std::trunc(IEDistance(v.X, v.Y, points[2].X, points[2].Y))) /
                                4);
    if (r > 0) {
        // The arc runs counter-clockwise on the screen from the start arm.
        const TPoint& from = replaced ? points[2] : points[0];
        // The arms change places when the angle was replaced, so the arc spans the angle that the
        // text states.
        const TPoint& to = replaced ? points[0] : points[2];
        // Here the whole circle stays within the coordinates the canvas can draw directly. Its box
        // is 2 * ir + 1 pixels wide, centred on the vertex.
        if (std::max(std::fabs(static_cast<double>(v.X)), std::fabs(static_cast<double>(v.Y))) + r + 1 < kNear) {
            const int32_t ir = static_cast<int32_t>(r);
            canvas.Arc(v.X - ir, v.Y - ir, v.X + ir + 1, v.Y + ir + 1, from.X, from.Y, to.X, to.Y);
        } else {
            // Too large for the canvas's arc: the part of the circle that
            // passes the picture, as short chords clipped to it. A circle
            // this large has its centre far off the picture, which then
            // sees it under a narrow angle about the direction to it.
            const double start = std::atan2(static_cast<double>(v.Y) - from.Y, static_cast<double>(from.X) - v.X);
            // Y is negated so that angles grow counter-clockwise on the screen. The loop below
            // brings the sweep above 0 and up to a full turn.
            double sweep = std::atan2(static_cast<double>(v.Y) - to.Y, static_cast<double>(to.X) - v.X) - start;
            while (sweep <= 0) sweep += 2 * kIEPi;
            const double margin = std::max(1, style.PenWidth) + 2.0;
            const double width = canvas.Canvas.Width(), height = canvas.Canvas.Height();
            const double cx = width / 2 - v.X, cy = v.Y - height / 2;  // to the picture, y up
            const double reach = std::hypot(width, height) / 2 + margin, d = std::hypot(cx, cy);
            // reach is the radius of a circle around the picture, so the arc can pass it only if d
            // and r differ by no more than that. d > reach also keeps the asin argument below 1.
            if (d > reach && std::fabs(d - r) <= reach) {
                const double half = std::asin(reach / d);
                double centre = std::atan2(cy, cx);
                while (centre < start) centre += 2 * kIEPi;
                while (centre >= start + 2 * kIEPi) centre -= 2 * kIEPi;
                // The visible range may straddle the start of the arc, so it is also tried one
                // turn earlier and later. With start 0, centre 6.2 and half 0.2, the earlier copy
                // covers the visible part from 0 to about 0.12.
                for (const double c0 : {centre - 2 * kIEPi, centre, centre + 2 * kIEPi}) {
                    const double a0 = std::max(start, c0 - half), a1 = std::min(start + sweep, c0 + half);
                    if (a0 >= a1) continue;
                    const int steps = 512;
                    double px = v.X + r * std::cos(a0), py = v.Y - r * std::sin(a0);
                    for (int i = 1; i <= steps; ++i) {
                        const double a = a0 + (a1 - a0) * i / steps;
                        const double qx = v.X + r * std::cos(a), qy = v.Y - r * std::sin(a);
                        double x1 = px, y1 = py, x2 = qx, y2 = qy;
                        // Clipped in doubles before rounding, so the slope of the chord is kept
                        // and Line receives coordinates near the picture.
                        if (ClipSegment(x1, y1, x2, y2, -margin, -margin, width + margin, height + margin))
                            Line(canvas, extent, RoundCoord(x1), RoundCoord(y1), RoundCoord(x2), RoundCoord(y2));
                        px = qx, py = qy;
                    }
                }
            }
        }
        // The extent covers the full circle, not just the arc drawn. The cap keeps the conversion
        // in range, and Extend then holds the sums to 32 bits.
        const auto ir = static_cast<int64_t>(std::min(r, 4.0 * kFar));
        Extend(extent, v.X - ir, v.Y - ir);
        Extend(extent, v.X + ir, v.Y + ir);
    }
    TCanvas& c = canvas.Canvas;
    c.Brush.Style = BS_NULL;
    c.TextOut(v.X, v.Y, text);
    const TSize size = c.TextExtent(text);
    Extend(extent, v.X, v.Y, 15);
    // Widened first, since the vertex may lie close to the 32-bit limit.
    Extend(extent, int64_t{v.X} + size.cx, int64_t{v.Y} + size.cy, 15);
    return extent;
}
