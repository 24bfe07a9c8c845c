#include "platform/metafile_raster.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "platform/dib_reader.h"
#include "platform/canvas.h"
#include "platform/region.h"

namespace {

// The polygon cut to a rectangle, edge by edge (points on the rectangle's
// sides stand in for what lay beyond): inside the rectangle every point is
// covered as often as by the whole polygon, whatever the filling rule.
std::vector<TPoint> ClipPolygon(const std::vector<TPoint>& polygon, const TRect& window) {
    struct TP {
        double x, y;
    };
    std::vector<TP> points;
    points.reserve(polygon.size());
    for (const TPoint& p : polygon) points.push_back({double(p.X), double(p.Y)});
    auto cut = [&points](auto inside, auto cross) {
        std::vector<TP> out;
        out.reserve(points.size() + 4);
        for (size_t i = 0; i < points.size(); ++i) {
            const TP& a = points[(i + points.size() - 1) % points.size()];
            const TP& b = points[i];
            if (inside(b)) {
                if (!inside(a)) out.push_back(cross(a, b));
                out.push_back(b);
            } else if (inside(a)) {
                out.push_back(cross(a, b));
            }
        }
        points = std::move(out);
    };
    const double left = window.Left, top = window.Top, right = window.Right, bottom = window.Bottom;
    auto atX = [](const TP& a, const TP& b, double x) { return TP{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    auto atY = [](const TP& a, const TP& b, double y) { return TP{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    cut([&](const TP& p) { return p.x >= left; }, [&](const TP& a, const TP& b) { return atX(a, b, left); });
    cut([&](const TP& p) { return p.x <= right; }, [&](const TP& a, const TP& b) { return atX(a, b, right); });
    cut([&](const TP& p) { return p.y >= top; }, [&](const TP& a, const TP& b) { return atY(a, b, top); });
    cut([&](const TP& p) { return p.y <= bottom; }, [&](const TP& a, const TP& b) { return atY(a, b, bottom); });
    std::vector<TPoint> result;
    result.reserve(points.size());
    for (const TP& p : points) result.push_back({int32_t(std::lround(p.x)), int32_t(std::lround(p.y))});
    return result;
}

// The largest picture rendered, in pixels along each side.
constexpr double kMaxSide = 8192;

struct TRasterObject {
    bool IsPen = false;
    uint32_t Pattern = 0;  // the record type of a pattern brush
    TCanvasPen Pen;
    TCanvasBrush Brush;
};

}  // namespace

class TMetafileRaster::TRenderer {
public:
    TRenderer(const TEnhMetafile& metafile, TBitmap& bitmap, double width, double height)
        : dc_(metafile, width, height), canvas_(bitmap) {}

    void Play(const TEmfRecord& r) {
        try {
            // The path is used up by the record that draws it.
            const uint32_t type = r.Type();
            if ((type == EMR_FILLPATH || type == EMR_STROKEPATH || type == EMR_STROKEANDFILLPATH ||
                 type == EMR_SELECTCLIPPATH) &&
                dc_.HasPath)
                figures_ = Figures(dc_.PathPoints, dc_.PathTypes);
            else
                figures_.clear();
            dc_.Play(r);
            Draw(r);
        } catch (const EReadError&) {
        }
    }

    std::vector<std::string> LeftOut() const {
        std::vector<std::string> out;
        for (const auto& [what, count] : leftOut_) out.push_back(FormatStr("%s x%d", what.c_str(), count));
        return out;
    }

private:
    TEmfPlaybackDC dc_;
    TCanvas canvas_;
    std::map<uint32_t, TRasterObject> objects_;
    struct TFigure {
        std::vector<TPoint> Points;
        bool Closed = false;
    };
    std::vector<TFigure> figures_;
    // Saved states of the canvas, which keep the clip with the objects.
    int32_t depth_ = 0;
    // What the picture asked for that is not drawn, and how often.
    std::map<std::string, int> leftOut_;

    static TPoint Pixel(double x, double y) {
        auto clamp = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1.0e6, 1.0e6))); };
        return TPoint{clamp(x), clamp(y)};
    }

    // The path's figures with their curves flattened into lines.
    static std::vector<TFigure> Figures(const std::vector<TPointF>& points, const std::vector<uint8_t>& types) {
        std::vector<TFigure> figures;
        TPointF last;
        const size_t count = std::min(points.size(), types.size());
        for (size_t i = 0; i < count; ++i) {
            const uint8_t kind = types[i] & ~PT_CLOSEFIGURE;
            if (kind == PT_MOVETO || figures.empty() || figures.back().Closed) {
                figures.emplace_back();
                if (kind != PT_MOVETO) figures.back().Points.push_back(Pixel(last.X, last.Y));
            }
            TFigure& figure = figures.back();
            if (kind == PT_BEZIERTO && i + 2 < count) {
                const TPointF p0 = last, c1 = points[i], c2 = points[i + 1], p3 = points[i + 2];
                const double length = std::hypot(c1.X - p0.X, c1.Y - p0.Y) + std::hypot(c2.X - c1.X, c2.Y - c1.Y) +
                                      std::hypot(p3.X - c2.X, p3.Y - c2.Y);
                // Far or broken points (NaN) take the most steps.
                const int steps = length < 512 ? std::max(1, static_cast<int>(length / 2)) : 256;
                for (int s = 1; s <= steps; ++s) {
                    const double t = static_cast<double>(s) / steps, u = 1 - t;
                    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
                    figure.Points.push_back(Pixel(a * p0.X + b * c1.X + c * c2.X + d * p3.X,
                                                  a * p0.Y + b * c1.Y + c * c2.Y + d * p3.Y));
                }
                i += 2;
            } else {
                figure.Points.push_back(Pixel(points[i].X, points[i].Y));
            }
            last = points[i];
            if (types[i] & PT_CLOSEFIGURE) figure.Closed = true;
        }
        return figures;
    }

    void FillFigures() {
        std::vector<std::vector<TPoint>> outlines;
        for (const TFigure& figure : figures_)
            if (figure.Points.size() > 2) outlines.push_back(figure.Points);
        if (outlines.empty()) return;
        const TCanvasPen keep = canvas_.Pen;
        canvas_.Pen.Style = PS_NULL;
        canvas_.PolyPolygon(outlines);
        canvas_.Pen = keep;
    }

    void StrokeFigures() {
        for (const TFigure& figure : figures_) {
            std::vector<TPoint> line = figure.Points;
            if (figure.Closed && !line.empty()) line.push_back(line.front());
            if (line.size() > 1) canvas_.Polyline(line);
        }
    }

    // Poly-polygon and poly-polyline records: their counts, then every point.
    std::vector<std::vector<TPoint>> PolyPoints(const TEmfRecord& r, bool small) const {
        const uint32_t polys = r.U32(24), total = r.U32(28);
        if (polys > r.Size() / 4 || total > r.Size() / 4) throw EReadError("Too many points in a metafile record");
        std::vector<std::vector<TPoint>> result;
        size_t offset = 32 + size_t{polys} * 4;
        const std::vector<TPoint> all = r.Points(offset, total, small);
        size_t next = 0;
        for (uint32_t i = 0; i < polys; ++i) {
            const uint32_t n = r.U32(32 + size_t{i} * 4);
            if (n > all.size() - next) break;
            std::vector<TPoint> points;
            for (uint32_t k = 0; k < n; ++k) points.push_back(Device(all[next + k]));
            next += n;
            result.push_back(std::move(points));
        }
        return result;
    }

    TPoint Device(const TPoint& p) const {
        const TPointF d = dc_.LPtoDP(p);
        auto clamp = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1.0e6, 1.0e6))); };
        return TPoint{clamp(d.X), clamp(d.Y)};
    }

    void Select(uint32_t index) {
        if (index & 0x80000000u) {
            const uint32_t stock = index & 0xFF;
            static const uint32_t greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
            if (stock <= 4) canvas_.Brush = TCanvasBrush{greys[stock], BS_SOLID, 0};
            else if (stock == 5) canvas_.Brush.Style = BS_NULL;
            else if (stock == 6 || stock == 7) canvas_.Pen = TCanvasPen{stock == 6 ? 0xFFFFFFu : 0u, 1, PS_SOLID, 0};
            else if (stock == 8) canvas_.Pen.Style = PS_NULL;
            return;
        }
        auto found = objects_.find(index);
        if (found == objects_.end()) return;
        if (found->second.IsPen) canvas_.Pen = found->second.Pen;
        else if (found->second.Pattern) LeaveOut(RecordName(found->second.Pattern) + " (the pattern)");
        else canvas_.Brush = found->second.Brush;
    }

    void MakePen(uint32_t slot, int32_t style, double width, uint32_t color) {
        TRasterObject pen;
        pen.IsPen = true;
        pen.Pen.Style = style > PS_INSIDEFRAME || style == PS_INSIDEFRAME ? PS_SOLID : style;
        // A mirrored mapping gives a negative length; damaged widths any
        // length at all. Both are held to what a picture can show before
        // the integer cast, which would wrap.
        const double device = std::fabs(dc_.LengthToDP(width, false));
        pen.Pen.Width = static_cast<int32_t>(std::lround(std::clamp(std::isnan(device) ? 1.0 : device, 1.0, 1000.0)));
        pen.Pen.Color = color & 0xFFFFFF;
        objects_[slot] = pen;
    }

    void Draw(const TEmfRecord& r) {
        canvas_.Pen.Mode = dc_.Rop2;
        canvas_.PolyFillMode = dc_.PolyFillMode == 2 ? WINDING : ALTERNATE;
        switch (r.Type()) {
            case EMR_CREATEPEN: MakePen(r.U32(8), r.I32(12), r.I32(16), r.U32(24)); break;
            case EMR_EXTCREATEPEN: MakePen(r.U32(8), r.I32(28) & 7, r.I32(32), r.U32(40)); break;
            case EMR_CREATEBRUSHINDIRECT: {
                TRasterObject brush;
                brush.Brush = TCanvasBrush{r.U32(16) & 0xFFFFFF, r.I32(12) == BS_HATCHED ? BS_HATCHED
                                                                 : r.I32(12) == BS_NULL ? BS_NULL
                                                                                        : BS_SOLID,
                                           std::clamp<int32_t>(r.I32(20), 0, HS_DIAGCROSS)};
                objects_[r.U32(8)] = brush;
                break;
            }
            case EMR_SELECTOBJECT: Select(r.U32(8)); break;
            case EMR_DELETEOBJECT: objects_.erase(r.U32(8)); break;
            case EMR_MOVETOEX: canvas_.MoveTo(Device(r.Point(8)).X, Device(r.Point(8)).Y); break;
            case EMR_LINETO: {
                if (dc_.InPath) break;
                const TPoint p = Device(r.Point(8));
                canvas_.LineTo(p.X, p.Y);
                break;
            }
            case EMR_RECTANGLE:
            case EMR_ELLIPSE: {
                if (dc_.InPath) break;
                const TRect box = r.Rect(8);
                const TPoint a = Device({box.Left, box.Top}), b = Device({box.Right, box.Bottom});
                if (r.Type() == EMR_RECTANGLE) canvas_.Rectangle(a.X, a.Y, b.X, b.Y);
                else canvas_.Ellipse(a.X, a.Y, b.X, b.Y);
                break;
            }
            case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYLINETO:
            case EMR_POLYGON16: case EMR_POLYLINE16: case EMR_POLYLINETO16: {
                if (dc_.InPath) break;
                const uint32_t type = r.Type();
                const bool small = type >= EMR_POLYBEZIER16;
                std::vector<TPoint> points;
                if (type == EMR_POLYLINETO || type == EMR_POLYLINETO16) points.push_back(canvas_.PenPos);
                for (const TPoint& p : r.Points(28, r.U32(24), small)) points.push_back(Device(p));
                if (points.empty()) break;
                if (type == EMR_POLYGON || type == EMR_POLYGON16) canvas_.Polygon(points);
                else canvas_.Polyline(points);
                if (type == EMR_POLYLINETO || type == EMR_POLYLINETO16) canvas_.PenPos = points.back();
                break;
            }
            case EMR_FILLPATH: FillFigures(); break;
            case EMR_STROKEPATH: StrokeFigures(); break;
            case EMR_STROKEANDFILLPATH:
                FillFigures();
                StrokeFigures();
                break;
            case EMR_POLYPOLYGON: case EMR_POLYPOLYGON16: {
                if (dc_.InPath) break;
                canvas_.PolyPolygon(PolyPoints(r, r.Type() == EMR_POLYPOLYGON16));
                break;
            }
            case EMR_POLYPOLYLINE: case EMR_POLYPOLYLINE16: {
                if (dc_.InPath) break;
                for (const auto& line : PolyPoints(r, r.Type() == EMR_POLYPOLYLINE16)) canvas_.Polyline(line);
                break;
            }
            case EMR_POLYBEZIER: case EMR_POLYBEZIER16: case EMR_POLYBEZIERTO: case EMR_POLYBEZIERTO16: {
                if (dc_.InPath) break;
                const uint32_t type = r.Type();
                const bool small = type >= EMR_POLYBEZIER16;
                const bool to = type == EMR_POLYBEZIERTO || type == EMR_POLYBEZIERTO16;
                std::vector<TPoint> points;
                if (to) points.push_back(canvas_.PenPos);
                for (const TPoint& p : r.Points(28, r.U32(24), small)) points.push_back(Device(p));
                if (points.size() < 4) break;
                canvas_.PolyBezier(points);
                if (to) canvas_.PenPos = points.back();
                break;
            }
            case EMR_SETPIXELV: {
                const TPoint p = Device(r.Point(8));
                canvas_.SetPixel(p.X, p.Y, static_cast<TColor>(r.U32(16) & 0xFFFFFF));
                break;
            }
            case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_STRETCHDIBITS: Blit(r); break;
            case EMR_ROUNDRECT: {
                if (dc_.InPath) break;
                const TRect box = r.Rect(8);
                const TPoint a = Device({box.Left, box.Top}), b = Device({box.Right, box.Bottom});
                canvas_.RoundRect(a.X, a.Y, b.X, b.Y, Length(r.I32(24), false), Length(r.I32(28), true));
                break;
            }
            case EMR_ARC: case EMR_ARCTO: case EMR_CHORD: case EMR_PIE: DrawArc(r); break;
            case EMR_ANGLEARC: AngleArc(r); break;
            case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_SMALLTEXTOUT: Text(r); break;
            case EMR_SAVEDC:
                // As deep as the playback state goes.
                if (depth_ < 4096) {
                    canvas_.SaveDC();
                    ++depth_;
                }
                break;
            case EMR_RESTOREDC: {
                const int64_t relative = r.I32(8);
                const int64_t level = relative < 0 ? depth_ + relative : relative - 1;
                if (level < 0 || level >= depth_) break;
                canvas_.RestoreDC(static_cast<int>(level + 1));
                depth_ = static_cast<int32_t>(level);
                break;
            }
            case EMR_INTERSECTCLIPRECT: canvas_.IntersectClipRect(DeviceRect(r.Rect(8))); break;
            case EMR_EXCLUDECLIPRECT: canvas_.ExcludeClipRect(DeviceRect(r.Rect(8))); break;
            case EMR_EXTSELECTCLIPRGN: SelectClipRegion(r); break;
            case EMR_SELECTCLIPPATH: {
                TRegion region;
                // What lies outside the picture clips nothing: each figure
                // is cut to the picture (and a margin) before its pixels are
                // found, so a figure of far-out points costs no more than
                // the picture.
                const TRect window{-2, -2, canvas_.Bitmap().Width() + 2, canvas_.Bitmap().Height() + 2};
                for (const TFigure& figure : figures_) {
                    if (figure.Points.size() < 3) continue;
                    const std::vector<TPoint> points = ClipPolygon(figure.Points, window);
                    if (points.size() < 3) continue;
                    // Alternate filling is the odd-even rule, which XOR gives
                    // figure by figure.
                    region.Combine(TRegion::Polygon(points, canvas_.PolyFillMode),
                                   canvas_.PolyFillMode == WINDING ? RGN_OR : RGN_XOR);
                }
                CombineClip(region, r.I32(8));
                break;
            }
            case EMR_OFFSETCLIPRGN: {
                TRegion region;
                if (!canvas_.GetClipRegion(region)) break;
                auto shift = [this](int32_t value, bool vertical) {
                    const double device = dc_.LengthToDP(value, vertical);
                    return static_cast<int32_t>(std::lround(std::isnan(device) ? 0.0 : std::clamp(device, -1.0e6, 1.0e6)));
                };
                region.Offset(shift(r.I32(8), false), shift(r.I32(12), true));
                canvas_.SelectClipRegion(&region);
                break;
            }
            case EMR_EXTFLOODFILL: case EMR_POLYDRAW: case EMR_POLYDRAW16: case EMR_FILLRGN: case EMR_FRAMERGN:
            case EMR_INVERTRGN: case EMR_PAINTRGN: case EMR_MASKBLT: case EMR_PLGBLT: case EMR_SETDIBITSTODEVICE:
            case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT:
            case EMR_GRADIENTFILL:
                if (!dc_.InPath) LeaveOut(RecordName(r.Type()));
                break;
            case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: {
                // Shapes filled with a pattern keep the brush before it.
                TRasterObject brush;
                brush.Pattern = r.Type();
                objects_[r.U32(8)] = brush;
                break;
            }
            case EMR_GDICOMMENT: PlusOnly(r); break;
            default: break;
        }
    }

    void LeaveOut(const std::string& what) { ++leftOut_[what]; }

    static std::string RecordName(uint32_t type) {
        static const std::map<uint32_t, const char*> names = {
            {EMR_EXTFLOODFILL, "EMR_EXTFLOODFILL"}, {EMR_POLYDRAW, "EMR_POLYDRAW"},
            {EMR_POLYDRAW16, "EMR_POLYDRAW16"}, {EMR_FILLRGN, "EMR_FILLRGN"}, {EMR_FRAMERGN, "EMR_FRAMERGN"},
            {EMR_INVERTRGN, "EMR_INVERTRGN"}, {EMR_PAINTRGN, "EMR_PAINTRGN"}, {EMR_MASKBLT, "EMR_MASKBLT"},
            {EMR_PLGBLT, "EMR_PLGBLT"}, {EMR_SETDIBITSTODEVICE, "EMR_SETDIBITSTODEVICE"},
            {EMR_POLYTEXTOUTA, "EMR_POLYTEXTOUTA"}, {EMR_POLYTEXTOUTW, "EMR_POLYTEXTOUTW"},
            {EMR_ALPHABLEND, "EMR_ALPHABLEND"}, {EMR_TRANSPARENTBLT, "EMR_TRANSPARENTBLT"},
            {EMR_GRADIENTFILL, "EMR_GRADIENTFILL"}, {EMR_CREATEMONOBRUSH, "EMR_CREATEMONOBRUSH"},
            {EMR_CREATEDIBPATTERNBRUSHPT, "EMR_CREATEDIBPATTERNBRUSHPT"},
        };
        const auto found = names.find(type);
        return found != names.end() ? found->second : FormatStr("record type %u", type);
    }

    // A picture kept only as EMF+ records in comments draws nothing of its
    // own here: its header comment says so (the dual flag clear).
    void PlusOnly(const TEmfRecord& r) {
        if (r.Size() < 28 || r.U32(12) != 0x2B464D45u) return;  // "EMF+"
        if (r.U16(16) == 0x4001 && !(r.U16(18) & 1)) LeaveOut("EMF+ drawing records");
    }

    int32_t Length(int32_t value, bool vertical) const {
        const double device = std::fabs(dc_.LengthToDP(value, vertical));
        return static_cast<int32_t>(std::lround(std::isnan(device) ? 0.0 : std::min(device, 1.0e6)));
    }

    // A logical rectangle in device pixels, ordered.
    TRect DeviceRect(const TRect& box) const {
        const TPoint a = Device({box.Left, box.Top}), b = Device({box.Right, box.Bottom});
        return TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
    }

    void CombineClip(const TRegion& region, int32_t mode) {
        if (mode == RGN_COPY) canvas_.SelectClipRegion(&region);
        else if (mode >= RGN_AND && mode <= RGN_DIFF) canvas_.CombineClipRegion(region, mode);
    }

    // Region data is in pixels of the reference device.
    void SelectClipRegion(const TEmfRecord& r) {
        const uint32_t size = r.U32(8);
        const int32_t mode = r.I32(12);
        if (size == 0) {
            // No region: copying it takes the clip away.
            if (mode == RGN_COPY) canvas_.SelectClipRegion(nullptr);
            return;
        }
        TRegion region;
        for (const TRect& rect : ReadRegionRects(r, 16, size)) {
            const TPointF a = dc_.DeviceToDP(rect.Left, rect.Top), b = dc_.DeviceToDP(rect.Right, rect.Bottom);
            const TPoint p = Pixel(a.X, a.Y), q = Pixel(b.X, b.Y);
            region.Combine(TRegion(TRect{std::min(p.X, q.X), std::min(p.Y, q.Y), std::max(p.X, q.X), std::max(p.Y, q.Y)}),
                           RGN_OR);
        }
        CombineClip(region, mode);
    }

    // A point far out along the ray from the centre through p, so that the
    // canvas reads the ray's angle without the rounding of a near point.
    static TPoint Radial(const TPointF& centre, const TPointF& p) {
        double dx = p.X - centre.X, dy = p.Y - centre.Y;
        const double length = std::hypot(dx, dy);
        if (!(length > 0)) {
            dx = 1;
            dy = 0;
        } else {
            dx /= length;
            dy /= length;
        }
        return Pixel(centre.X + dx * 4096, centre.Y + dy * 4096);
    }

    // Where the ray from the arc's centre through p meets its ellipse.
    static TPointF OnEllipse(const TEmfArc& arc, const TPointF& p) {
        return arc.PointAt(std::atan2(arc.Centre.Y - p.Y, p.X - arc.Centre.X) * 180.0 / M_PI);
    }

    void DrawArc(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const uint32_t type = r.Type();
        const TRect box = DeviceRect(r.Rect(8));
        const TEmfArc arc = dc_.ArcOf(r);
        // The radials as recorded; the canvas runs counterclockwise, so a
        // clockwise arc is the same arc from its end.
        const TPointF first = dc_.LPtoDP(r.Point(24)), last = dc_.LPtoDP(r.Point(32));
        const bool clockwise = dc_.ArcClockwise();
        const TPoint from = Radial(arc.Centre, clockwise ? last : first), to = Radial(arc.Centre, clockwise ? first : last);
        if (type == EMR_ARCTO) {
            const TPointF begin = OnEllipse(arc, first);
            canvas_.LineTo(Pixel(begin.X, begin.Y).X, Pixel(begin.X, begin.Y).Y);
        }
        if (type == EMR_CHORD) canvas_.Chord(box, from, to);
        else if (type == EMR_PIE) canvas_.Pie(box, from, to);
        else canvas_.Arc(box, from, to);
        if (type == EMR_ARCTO) {
            const TPointF end = OnEllipse(arc, last);
            canvas_.PenPos = Pixel(end.X, end.Y);
        }
    }

    // A line from the current position to the start of the arc, the arc
    // round the sweep (counterclockwise in logical space when positive), and
    // the current position at its end.
    void AngleArc(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const TPoint centre = r.Point(8);
        const double radius = r.U32(16), start = r.F32(20), sweep = r.F32(24);
        if (radius > 1e6 || std::fabs(sweep) > 3600) return;
        auto at = [&](double degrees) {
            const double a = degrees * M_PI / 180.0;
            return dc_.LPtoDP(centre.X + radius * std::cos(a), centre.Y - radius * std::sin(a));
        };
        const TPointF begin = at(start), end = at(start + sweep);
        canvas_.LineTo(Pixel(begin.X, begin.Y).X, Pixel(begin.X, begin.Y).Y);
        if (radius > 0 && sweep != 0) {
            const TPointF a = dc_.LPtoDP(centre.X - radius, centre.Y - radius);
            const TPointF b = dc_.LPtoDP(centre.X + radius, centre.Y + radius);
            const TPoint p = Pixel(a.X, a.Y), q = Pixel(b.X, b.Y);
            const TRect box{std::min(p.X, q.X), std::min(p.Y, q.Y), std::max(p.X, q.X), std::max(p.Y, q.Y)};
            const TPointF middle{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
            // A mapping that mirrors one axis turns the sweep round on the page.
            const TPointF o = dc_.LPtoDP(0, 0), x = dc_.LPtoDP(1, 0), y = dc_.LPtoDP(0, 1);
            const bool mirrored = (x.X - o.X) * (y.Y - o.Y) - (x.Y - o.Y) * (y.X - o.X) < 0;
            const bool counterclockwise = (sweep > 0) != mirrored;
            if (std::fabs(sweep) >= 360) canvas_.Arc(box, Radial(middle, begin), Radial(middle, begin));
            else if (counterclockwise) canvas_.Arc(box, Radial(middle, begin), Radial(middle, end));
            else canvas_.Arc(box, Radial(middle, end), Radial(middle, begin));
        }
        canvas_.PenPos = Pixel(end.X, end.Y);
    }

    // Text in the selected font, placed by the text alignment, spaced by the
    // record's advances when it has them, on an opaque background when the
    // background mode asks, in its box when the options clip or fill it.
    void Text(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const TEmfText text = ReadTextRecord(r);
        const TLogFont& font = dc_.Font;
        canvas_.Font.Name = font.lfFaceName;
        const int32_t height = Length(font.lfHeight, true);
        // Glyphs taller than the picture are not rendered: their pixels
        // would cost more than the whole picture.
        if (height > std::max(canvas_.Bitmap().Width(), canvas_.Bitmap().Height())) {
            if (!text.Text.empty()) LeaveOut("text taller than the picture");
            return;
        }
        canvas_.Font.Height = font.lfHeight < 0 ? -height : height;
        canvas_.Font.Bold = font.lfWeight >= 600;
        canvas_.Font.Italic = font.lfItalic != 0;
        canvas_.Font.Underline = font.lfUnderline != 0;
        canvas_.Font.StrikeOut = font.lfStrikeOut != 0;
        canvas_.Font.Color = dc_.TextColor & 0xFFFFFF;

        constexpr uint32_t kOpaque = 2, kClipped = 4;
        const TRect box = DeviceRect(text.Box);
        const bool hasBox = r.Type() != EMR_SMALLTEXTOUT && box.Right > box.Left && box.Bottom > box.Top;
        const TCanvasBrush keepBrush = canvas_.Brush;
        const TPoint keepPos = canvas_.PenPos;
        if (hasBox && (text.Options & kOpaque)) {
            canvas_.Brush = TCanvasBrush{dc_.BkColor & 0xFFFFFF, BS_SOLID, 0};
            canvas_.FillRect(box);
        }
        const bool clipped = hasBox && (text.Options & kClipped);
        if (clipped) {
            canvas_.SaveDC();
            canvas_.IntersectClipRect(box);
        }

        // Where each character starts, from the left end of the text.
        std::vector<int32_t> offsets;
        int32_t width = 0;
        if (!text.Spacing.empty()) {
            double advance = 0;
            for (size_t i = 0; i < text.Text.size(); ++i) {
                offsets.push_back(static_cast<int32_t>(std::lround(advance)));
                if (i < text.Spacing.size()) advance += std::fabs(dc_.LengthToDP(text.Spacing[i], false));
            }
            width = static_cast<int32_t>(std::lround(std::min(advance, 1.0e6)));
        } else if (!text.Text.empty()) {
            width = canvas_.TextExtent(text.Text).cx;
        }
        const TFontMetrics metrics = canvas_.FontFace().GetPixelMetrics(canvas_.FontEmPixels());
        const bool updateCP = dc_.TextAlign & TA_UPDATECP;
        const TPoint reference = updateCP ? keepPos : Device(text.Reference);
        int32_t left = reference.X, top = reference.Y;
        const int32_t horizontal = dc_.TextAlign & TA_CENTER;
        if (horizontal == TA_CENTER) left -= width / 2;
        else if (horizontal == TA_RIGHT) left -= width;
        if ((dc_.TextAlign & TA_BASELINE) == TA_BASELINE) top -= metrics.Ascent;
        else if (dc_.TextAlign & TA_BOTTOM) top -= metrics.Ascent + metrics.Descent;

        const int32_t cell = metrics.Ascent + metrics.Descent;
        auto run = [&](TCanvas& target, int32_t x, int32_t y) {
            target.Brush.Style = BS_NULL;
            if (offsets.empty()) {
                target.TextOut(x, y, text.Text);
            } else {
                for (size_t i = 0; i < text.Text.size(); ++i) {
                    // A character beyond the 16-bit range keeps its pair together.
                    const bool pair = i + 1 < text.Text.size() && text.Text[i] >= 0xD800 && text.Text[i] < 0xDC00;
                    target.TextOut(x + offsets[i], y, text.Text.substr(i, pair ? 2 : 1));
                    if (pair) ++i;
                }
            }
        };
        const double turn = std::fmod(font.lfEscapement / 10.0, 360.0);
        if (turn == 0) {
            if (dc_.BkMode == 2 && width > 0) {
                canvas_.Brush = TCanvasBrush{dc_.BkColor & 0xFFFFFF, BS_SOLID, 0};
                canvas_.FillRect(TRect{left, top, left + width, top + cell});
            }
            run(canvas_, left, top);
        } else if (width > 0 && cell > 0) {
            Turned(reference, turn, TRect{left - reference.X, top - reference.Y, left - reference.X + width,
                                          top - reference.Y + cell},
                   run);
        }
        if (clipped) canvas_.RestoreDC(-1);
        canvas_.Brush = keepBrush;
        canvas_.PenPos = keepPos;
        if (updateCP) {
            const int32_t moved = horizontal == TA_CENTER ? 0 : horizontal == TA_RIGHT ? -width : width;
            canvas_.PenPos = TPoint{reference.X + moved, reference.Y};
        }
    }

    // Text at an angle: the run drawn level, in black on white, into a
    // picture of its own, whose darkness then covers the page turned round
    // the reference point (counterclockwise by the angle in degrees). cell
    // is the text's box relative to the reference point.
    void Turned(const TPoint& reference, double degrees, const TRect& cell,
                const std::function<void(TCanvas&, int32_t, int32_t)>& run) {
        const int32_t width = cell.Right - cell.Left, height = cell.Bottom - cell.Top;
        if (int64_t{width} * height > int64_t{canvas_.Bitmap().Width()} * canvas_.Bitmap().Height() * 4) {
            LeaveOut("text at an angle larger than the picture");
            return;
        }
        TBitmap level;
        level.SetPixelFormat(TPixelFormat::pf24bit);
        level.SetSize(width, height);
        {
            TCanvas scratch(level);
            scratch.Brush = TCanvasBrush{0xFFFFFF, BS_SOLID, 0};
            scratch.FillRect(TRect{0, 0, width, height});
            scratch.Font = canvas_.Font;
            scratch.Font.Color = 0;
            run(scratch, 0, 0);
        }
        const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
        // Page point of a point (u, v) of the level run: u along the
        // baseline, v down from it.
        auto page = [&](double u, double v) { return TPointF{reference.X + u * c + v * s, reference.Y - u * s + v * c}; };
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const TPointF& p : {page(cell.Left, cell.Top), page(cell.Right, cell.Top), page(cell.Left, cell.Bottom),
                                 page(cell.Right, cell.Bottom)}) {
            x0 = std::min(x0, p.X);
            y0 = std::min(y0, p.Y);
            x1 = std::max(x1, p.X);
            y1 = std::max(y1, p.Y);
        }
        if (dc_.BkMode == 2) {
            std::vector<TPoint> outline;
            for (const TPointF& p : {page(cell.Left, cell.Top), page(cell.Right, cell.Top),
                                     page(cell.Right, cell.Bottom), page(cell.Left, cell.Bottom)})
                outline.push_back(Pixel(p.X, p.Y));
            const TCanvasPen keepPen = canvas_.Pen;
            canvas_.Pen.Style = PS_NULL;
            canvas_.Brush = TCanvasBrush{dc_.BkColor & 0xFFFFFF, BS_SOLID, 0};
            canvas_.Polygon(outline);
            canvas_.Pen = keepPen;
        }
        const TRect clip = canvas_.ClipRect();
        const int32_t top = std::max(clip.Top, static_cast<int32_t>(std::floor(y0)));
        const int32_t bottom = std::min(clip.Bottom, static_cast<int32_t>(std::ceil(y1)) + 1);
        const int32_t left = std::max(clip.Left, static_cast<int32_t>(std::floor(x0)));
        const int32_t right = std::min(clip.Right, static_cast<int32_t>(std::ceil(x1)) + 1);
        const TColor colour = static_cast<TColor>(canvas_.Font.Color);
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) {
                // The level run's pixel under this page pixel's centre.
                const double dx = x + 0.5 - reference.X, dy = y + 0.5 - reference.Y;
                const int32_t u = static_cast<int32_t>(std::floor(dx * c - dy * s)) - cell.Left;
                const int32_t v = static_cast<int32_t>(std::floor(dx * s + dy * c)) - cell.Top;
                if (u < 0 || v < 0 || u >= width || v >= height) continue;
                const uint8_t darkness = static_cast<uint8_t>(255 - level.ScanLine(v)[3 * u]);
                if (darkness) canvas_.BlendPixel(x, y, colour, darkness);
            }
    }

    void Blit(const TEmfRecord& r) {
        const TEmfBlitFields f = ReadBlitFields(r);
        const int32_t x = f.X, y = f.Y, cx = f.Cx, cy = f.Cy;
        const uint32_t rop = static_cast<uint32_t>(f.Rop);
        const TPoint a = Device({x, y});
        const TPoint b = Device({static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + cx, INT32_MIN, INT32_MAX)),
                                 static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + cy, INT32_MIN, INT32_MAX))});
        TRect dest{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
        if (dest.Bottom == dest.Top) ++dest.Bottom;
        const TRect clip = canvas_.ClipRect();
        const TRect area{std::max(dest.Left, clip.Left), std::max(dest.Top, clip.Top), std::min(dest.Right, clip.Right),
                         std::min(dest.Bottom, clip.Bottom)};
        if (area.Right <= area.Left || area.Bottom <= area.Top) return;

        // Operations of the destination and the brush alone.
        auto eachPixel = [&](auto mix) {
            for (int32_t row = area.Top; row < area.Bottom; ++row)
                for (int32_t col = area.Left; col < area.Right; ++col)
                    canvas_.SetPixel(col, row, static_cast<TColor>(mix(static_cast<uint32_t>(canvas_.GetPixel(col, row))) & 0xFFFFFF));
        };
        const uint32_t brush = canvas_.Brush.Style == BS_NULL ? 0 : canvas_.Brush.Color;
        switch (rop) {
            case BLACKNESS: eachPixel([](uint32_t) { return 0u; }); return;
            case WHITENESS: eachPixel([](uint32_t) { return 0xFFFFFFu; }); return;
            case DSTINVERT: eachPixel([](uint32_t d) { return ~d; }); return;
            case 0x00F00021: eachPixel([&](uint32_t) { return brush; }); return;             // PATCOPY
            case 0x005A0049: eachPixel([&](uint32_t d) { return d ^ brush; }); return;       // PATINVERT
            case 0x00A000C9: eachPixel([&](uint32_t d) { return d & brush; }); return;       // DPa
            case 0x00AA0029: return;                                                          // the destination
            default: break;
        }

        // Operations with source pixels.
        TMemoryStream bmp;
        if (!MakeBmpStream(r, f.OffBmi, f.CbBmi, f.OffBits, f.CbBits, bmp)) return;
        TBMPReader reader;
        reader.LoadFromStream(bmp);
        const int32_t width = reader.GetWidth(), height = std::abs(reader.GetHeight());
        if (width <= 0 || height <= 0 || int64_t{width} * height > 64 * 1024 * 1024) return;
        TBitmap source;
        source.SetPixelFormat(TPixelFormat::pf24bit);
        source.SetSize(width, height);
        {
            TCanvas pixels(source);
            for (int32_t row = 0; row < height; ++row)
                for (int32_t col = 0; col < width; ++col) {
                    TRGBTriple c;
                    reader.GetPixelColor(row, col, c);
                    pixels.SetPixel(col, row,
                                    static_cast<TColor>(uint32_t{c.rgbtRed} | uint32_t{c.rgbtGreen} << 8 |
                                                        uint32_t{c.rgbtBlue} << 16));
                }
        }
        canvas_.CopyMode = rop;
        const int32_t cxSrc = f.CxSrc > 0 ? f.CxSrc : cx, cySrc = f.CySrc > 0 ? f.CySrc : cy;
        // A window past the picture takes what the picture has, fitted to
        // the destination as the conversion fits it.
        const TRect window{std::clamp(f.XSrc, 0, width - 1), std::clamp(f.YSrc, 0, height - 1),
                           static_cast<int32_t>(std::clamp<int64_t>(int64_t{f.XSrc} + cxSrc, 1, width)),
                           static_cast<int32_t>(std::clamp<int64_t>(int64_t{f.YSrc} + cySrc, 1, height))};
        if (window.Right <= window.Left || window.Bottom <= window.Top) return;
        canvas_.CopyRect(dest, source, window);
        canvas_.CopyMode = SRCCOPY;
    }
};

TEmfBlitFields ReadBlitFields(const TEmfRecord& r) {
    TEmfBlitFields f;
    const bool dib = r.Type() == EMR_STRETCHDIBITS;
    f.X = r.I32(24);
    f.Y = r.I32(28);
    f.Cx = dib ? r.I32(72) : r.I32(32);
    f.Cy = dib ? r.I32(76) : r.I32(36);
    f.Rop = dib ? r.I32(68) : r.I32(40);
    if (dib) {
        f.XSrc = r.I32(32); f.YSrc = r.I32(36); f.CxSrc = r.I32(40); f.CySrc = r.I32(44);
        f.OffBmi = r.U32(48); f.CbBmi = r.U32(52); f.OffBits = r.U32(56); f.CbBits = r.U32(60);
    } else {
        f.XSrc = r.I32(44); f.YSrc = r.I32(48);
        f.OffBmi = r.U32(84); f.CbBmi = r.U32(88); f.OffBits = r.U32(92); f.CbBits = r.U32(96);
        if (r.Type() != EMR_BITBLT) { f.CxSrc = r.I32(100); f.CySrc = r.I32(104); }
    }
    return f;
}

bool MakeBmpStream(const TEmfRecord& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                   TMemoryStream& out) {
    if (cbBmi < 40 || cbBits == 0) return false;
    const uint8_t* bmi = r.Bytes(offBmi, cbBmi);
    const uint8_t* bits = r.Bytes(offBits, cbBits);
    std::vector<uint8_t> head;
    head.push_back('B');
    head.push_back('M');
    PutU32(head, 14 + cbBmi + cbBits);
    PutU32(head, 0);
    PutU32(head, 14 + cbBmi);
    out.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    out.WriteBuffer(bmi, cbBmi);
    out.WriteBuffer(bits, cbBits);
    out.SetPosition(0);
    return true;
}

TMetafileRaster::TMetafileRaster(const TEnhMetafile& metafile, double width, double height, uint32_t background) {
    double left, top, right, bottom;
    metafile.FramePixels(left, top, right, bottom);
    if (width <= 0) width = right - left;
    if (height <= 0) height = bottom - top;
    bitmap_.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap_.SetSize(static_cast<int32_t>(std::clamp(std::ceil(width), 1.0, kMaxSide)),
                    static_cast<int32_t>(std::clamp(std::ceil(height), 1.0, kMaxSide)));
    {
        TCanvas canvas(bitmap_);
        canvas.Brush = TCanvasBrush{background & 0xFFFFFF, BS_SOLID, 0};
        canvas.FillRect(TRect{0, 0, bitmap_.Width(), bitmap_.Height()});
    }
    renderer_ = std::make_unique<TRenderer>(metafile, bitmap_, width, height);
}

TMetafileRaster::~TMetafileRaster() = default;

void TMetafileRaster::Play(const TEmfRecord& record) { renderer_->Play(record); }

std::vector<std::string> TMetafileRaster::LeftOut() const { return renderer_->LeftOut(); }
