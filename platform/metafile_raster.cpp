#include "platform/metafile_raster.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/dib_layout.h"
#include "platform/dib_reader.h"
#include "platform/canvas.h"
#include "platform/region.h"
#include "platform/work_budget.h"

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

// The pixels of a record's bitmap, row 0 at the top: colours as TColor
// (red in the low byte) and, from a 32-bit bitmap, their alpha (255 for the
// others).
struct TSourcePixels {
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Colors;
    std::vector<uint8_t> Alpha;
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * Width + x; }
};

// The largest bitmap a record may carry into the picture.
constexpr int64_t kMaxSourcePixels = int64_t{64} * 1024 * 1024;

// What drawing costs, in units of the load's budget: a record read, and a
// pixel painted by the loops here that read, mix and write it one at a
// time (several times a pixel the canvas fills a span with).
constexpr int64_t kRecordWork = 64;
constexpr int64_t kMixedPixelWork = 8;

// Charges the pixels of the box inside the clip, before they are painted.
void ChargeArea(int64_t left, int64_t top, int64_t right, int64_t bottom, const TRect& clip, int64_t each) {
    const int64_t width = std::min<int64_t>(right, clip.Right) - std::max<int64_t>(left, clip.Left);
    const int64_t height = std::min<int64_t>(bottom, clip.Bottom) - std::max<int64_t>(top, clip.Top);
    if (width > 0 && height > 0) ChargeWork(width * height * each);
}

// False when the record carries no readable bitmap there.
bool ReadSourcePixels(const TEmfRecord& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                      TSourcePixels& out) {
    TMemoryStream bmp;
    if (!MakeBmpStream(r, offBmi, cbBmi, offBits, cbBits, bmp)) return false;
    TBMPReader reader;
    try {
        reader.LoadFromStream(bmp);
    } catch (const Exception&) {
        return false;
    }
    const int32_t width = reader.GetWidth(), height = std::abs(reader.GetHeight());
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxSourcePixels) return false;
    // Its colours and alpha, each pixel read out of the bitmap.
    ChargeWork(int64_t{width} * height * (sizeof(uint32_t) + 1 + kMixedPixelWork));
    out.Width = width;
    out.Height = height;
    out.Colors.resize(static_cast<size_t>(width) * height);
    out.Alpha.assign(out.Colors.size(), 255);
    const bool alpha = reader.GetBitCount() == 32 && static_cast<int32_t>(reader.Rows.size()) >= height;
    // The reader keeps the rows in the file's order: a positive height
    // stores the bottom row first.
    const bool bottomUp = reader.GetHeight() > 0;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t row = bottomUp ? height - 1 - y : y;
        for (int32_t col = 0; col < width; ++col) {
            TRGBTriple c;
            reader.GetPixelColor(row, col, c);
            out.Colors[out.Index(col, y)] = uint32_t{c.rgbtRed} | uint32_t{c.rgbtGreen} << 8 | uint32_t{c.rgbtBlue} << 16;
            if (alpha) out.Alpha[out.Index(col, y)] = reader.Rows[static_cast<size_t>(row)][static_cast<size_t>(col) * 4 + 3];
        }
    }
    return true;
}

// The fields of any blit but the parallelogram's: a SETDIBITSTODEVICE
// record's (its source window as large as the destination, its y from the
// bitmap's bottom) and a MASKBLT's (its source window as large as the
// destination) too.
TEmfBlitFields SourceBlitFields(const TEmfRecord& r) {
    TEmfBlitFields f;
    if (r.Type() == EMR_SETDIBITSTODEVICE) {
        // xDest, yDest, xSrc, ySrc (from the bottom), cxSrc, cySrc, the
        // bitmap, usage, the first scan and the number of scans.
        f.X = r.I32(24);
        f.Y = r.I32(28);
        f.Cx = f.CxSrc = r.I32(40);
        f.Cy = f.CySrc = r.I32(44);
        f.XSrc = r.I32(32);
        f.YSrc = r.I32(36);
        f.OffBmi = r.U32(48); f.CbBmi = r.U32(52); f.OffBits = r.U32(56); f.CbBits = r.U32(60);
        f.Rop = static_cast<int32_t>(SRCCOPY);
        return f;
    }
    f = ReadBlitFields(r);
    if (r.Type() == EMR_MASKBLT) {
        f.CxSrc = f.Cx;
        f.CySrc = f.Cy;
    }
    return f;
}

// The width and height of a record's bitmap from its header alone; false
// when it carries none that could be drawn: pixels its bits cannot hold
// (the bitmap reader refuses them), embedded JPEG or PNG pictures, bit
// counts no pixel has. Every blit record, and every Windows metafile blit
// recorded as one, is measured through here.
bool SourceSize(const TEmfRecord& r, uint32_t offBmi, uint32_t cbBmi, uint32_t cbBits, int64_t& width, int64_t& height) {
    if (cbBmi < 40 || cbBits == 0) return false;
    width = r.I32(offBmi + size_t{4});
    height = std::abs(int64_t{r.I32(offBmi + size_t{8})});
    const int bitCount = r.U16(offBmi + size_t{14});
    const uint32_t compression = r.U32(offBmi + size_t{16});
    const bool runLength = compression == kDibRLE8 || compression == kDibRLE4;
    const bool plain = compression == kDibRGB || compression == kDibBitFields || compression == kDibAlphaBitFields;
    if (!(bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32) ||
        !(runLength || plain))
        return false;
    return width > 0 && height > 0 && width * height <= kMaxSourcePixels &&
           cbBits >= DibLeastDataBytes(width, height, bitCount, runLength);
}

// The point of an angle arc at an angle (degrees counterclockwise in
// logical space), its radius in logical units.
TPointF AngleArcPoint(const TEmfPlaybackDC& dc, const TPoint& centre, double radius, double degrees) {
    const double a = degrees * M_PI / 180.0;
    return dc.LPtoDP(centre.X + radius * std::cos(a), centre.Y - radius * std::sin(a));
}

// Calls each(record) for every string of a POLYTEXTOUT record, as a text
// record of its own: the string's EMRTEXT takes the place of a text
// record's one.
template <class TEach>
void EachPolyTextString(const TEmfRecord& r, TEach each) {
    const uint32_t strings = r.U32(36);
    const uint32_t type = r.Type() == EMR_POLYTEXTOUTW ? EMR_EXTTEXTOUTW : EMR_EXTTEXTOUTA;
    for (uint32_t i = 0; i < strings && 40 + (size_t{i} + 1) * 40 <= r.Size(); ++i) {
        std::vector<uint8_t> single(r.Data(), r.Data() + r.Size());
        std::copy_n(r.Data() + 40 + size_t{i} * 40, 40, single.begin() + 36);
        for (int k = 0; k < 4; ++k) single[static_cast<size_t>(k)] = static_cast<uint8_t>(type >> (8 * k));
        each(TEmfRecord(single.data(), r.Size()));
    }
}

// A ternary raster operation on 24-bit colours: bit k of the operation's
// index byte gives the result where pattern, source and destination bits
// are (k >> 2, k >> 1, k) & 1.
uint32_t Rop3(uint8_t index, uint32_t pattern, uint32_t source, uint32_t destination) {
    uint32_t out = 0;
    for (int k = 0; k < 8; ++k)
        if (index >> k & 1)
            out |= ((k & 4) ? pattern : ~pattern) & ((k & 2) ? source : ~source) & ((k & 1) ? destination : ~destination);
    return out & 0xFFFFFF;
}

struct TRasterObject {
    bool IsPen = false;
    uint32_t Pattern = 0;  // the record type of a pattern brush
    TCanvasPen Pen;
    TCanvasBrush Brush;
};

}  // namespace

class TMetafileRaster::TRenderer {
public:
    TRenderer(const TEnhMetafile& metafile, TBitmap& bitmap, double width, double height, bool reduced)
        : dc_(metafile, width, height), canvas_(bitmap), size_{bitmap.Width(), bitmap.Height()}, reduced_(reduced) {}

    void SetOrigin(int32_t x, int32_t y) { dc_.Origin = TPointF{double(x), double(y)}; }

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
            ChargeWork(kRecordWork + r.Size());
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
    // The bitmap's size, and whether the picture is drawn smaller than its
    // frame's own size.
    TPoint size_;
    bool reduced_ = false;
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

    // The corners in pixels of a rectangle, an ellipse or a rounded
    // rectangle's box. A picture drawn smaller than its frame may bring a
    // shape's part inside the bitmap under a pixel across, where rounding
    // would lose it whole: it keeps the pixels it lies on then (two across
    // without a pen, which leaves the right and bottom out).
    std::pair<TPoint, TPoint> ShapeBox(const TRect& box) const {
        TPoint a = Device({box.Left, box.Top}), b = Device({box.Right, box.Bottom});
        if (!reduced_) return {a, b};
        const TPointF from = dc_.LPtoDP(box.Left, box.Top), to = dc_.LPtoDP(box.Right, box.Bottom);
        const int32_t need = canvas_.Pen.Style == PS_NULL ? 2 : 1;
        auto keep = [need](double start, double end, int32_t& lo, int32_t& hi, int32_t size) {
            if (!(std::min(std::max(start, end), double(size)) > std::max(std::min(start, end), 0.0))) return;
            int32_t* low = lo <= hi ? &lo : &hi;
            int32_t* high = lo <= hi ? &hi : &lo;
            if (std::min(*high, size) - std::max(*low, 0) >= need) return;
            if (*high <= size) *high = std::max(*low, 0) + need;
            else *low = std::min(*high, size) - need;
        };
        keep(from.X, to.X, a.X, b.X, size_.X);
        keep(from.Y, to.Y, a.Y, b.Y, size_.Y);
        return {a, b};
    }

    // The brush an object index names (a stock brush or one of the table);
    // false when it names no brush.
    bool BrushOf(uint32_t index, TCanvasBrush& brush) const {
        if (index & 0x80000000u) {
            const uint32_t stock = index & 0xFF;
            static const uint32_t greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
            if (stock <= 4) brush = TCanvasBrush{greys[stock], BS_SOLID, 0};
            else if (stock == 5) brush = TCanvasBrush{0, BS_NULL, 0};
            else return false;
            return true;
        }
        const auto found = objects_.find(index);
        if (found == objects_.end() || found->second.IsPen) return false;
        brush = found->second.Brush;
        if (found->second.Pattern == EMR_CREATEMONOBRUSH && brush.Pattern) {
            // A two-colour pattern paints its clear bits in the text colour
            // and its set bits in the background colour.
            auto tile = std::make_shared<TBrushPattern>(*brush.Pattern);
            for (uint32_t& c : tile->Colors) c = (c & 0xFFFFFF) ? dc_.BkColor & 0xFFFFFF : dc_.TextColor & 0xFFFFFF;
            brush.Pattern = std::move(tile);
        }
        return true;
    }

    void Select(uint32_t index) {
        if (index & 0x80000000u) {
            const uint32_t stock = index & 0xFF;
            if (stock == 6 || stock == 7) canvas_.Pen = TCanvasPen{stock == 6 ? 0xFFFFFFu : 0u, 1, PS_SOLID, 0};
            else if (stock == 8) canvas_.Pen.Style = PS_NULL;
            else BrushOf(index, canvas_.Brush);
            return;
        }
        auto found = objects_.find(index);
        if (found == objects_.end()) return;
        if (found->second.IsPen) canvas_.Pen = found->second.Pen;
        else BrushOf(index, canvas_.Brush);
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
                const auto [a, b] = ShapeBox(r.Rect(8));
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
                const auto [a, b] = ShapeBox(r.Rect(8));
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
            case EMR_EXTFLOODFILL: FloodFill(r); break;
            case EMR_POLYDRAW: case EMR_POLYDRAW16: PolyDraw(r); break;
            case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN: RegionFill(r); break;
            case EMR_GRADIENTFILL: GradientFill(r); break;
            case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: PolyText(r); break;
            case EMR_ALPHABLEND: case EMR_TRANSPARENTBLT: case EMR_MASKBLT: case EMR_SETDIBITSTODEVICE:
                SourceBlit(r);
                break;
            case EMR_PLGBLT: ParallelogramBlit(r); break;
            case EMR_CREATEMONOBRUSH: case EMR_CREATEDIBPATTERNBRUSHPT: {
                // ihBrush, usage, then the pattern's BITMAPINFO and pixels.
                TRasterObject brush;
                brush.Pattern = r.Type();
                brush.Brush.Style = BS_PATTERN;
                TSourcePixels tile;
                if (ReadSourcePixels(r, r.U32(16), r.U32(20), r.U32(24), r.U32(28), tile) &&
                    int64_t{tile.Width} * tile.Height <= 256 * 256) {
                    auto pattern = std::make_shared<TBrushPattern>();
                    pattern->Width = tile.Width;
                    pattern->Height = tile.Height;
                    pattern->Colors = std::move(tile.Colors);
                    brush.Brush.Pattern = std::move(pattern);
                } else {
                    brush.Brush.Style = BS_NULL;
                }
                objects_[r.U32(8)] = brush;
                break;
            }
            case EMR_GDICOMMENT: PlusOnly(r); break;
            default: break;
        }
    }

    void LeaveOut(const std::string& what) { ++leftOut_[what]; }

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

    // Region data (size bytes at offset) is in pixels of the reference
    // device.
    TRegion RegionOf(const TEmfRecord& r, size_t offset, uint32_t size) const {
        TRegion region;
        for (const TRect& rect : ReadRegionRects(r, offset, size)) {
            const TPointF a = dc_.DeviceToDP(rect.Left, rect.Top), b = dc_.DeviceToDP(rect.Right, rect.Bottom);
            const TPoint p = Pixel(a.X, a.Y), q = Pixel(b.X, b.Y);
            region.Combine(TRegion(TRect{std::min(p.X, q.X), std::min(p.Y, q.Y), std::max(p.X, q.X), std::max(p.Y, q.Y)}),
                           RGN_OR);
        }
        return region;
    }

    void SelectClipRegion(const TEmfRecord& r) {
        const uint32_t size = r.U32(8);
        const int32_t mode = r.I32(12);
        if (size == 0) {
            // No region: copying it takes the clip away.
            if (mode == RGN_COPY) canvas_.SelectClipRegion(nullptr);
            return;
        }
        CombineClip(RegionOf(r, 16, size), mode);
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
        const double radius = r.U32(16);
        double start = 0, sweep = 0;
        if (radius > 1e6 || !AngleArcAngles(r, start, sweep)) return;
        const TPointF begin = AngleArcPoint(dc_, centre, radius, start), end = AngleArcPoint(dc_, centre, radius, start + sweep);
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
        ChargeArea(left, top, right, bottom, clip, kMixedPixelWork);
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

    // The device rectangle of a logical box given by its corner and extent,
    // and whether it runs right to left or bottom to top.
    struct TDestination {
        TRect Box;
        bool FlipX = false, FlipY = false;
    };
    TDestination DestinationOf(int32_t x, int32_t y, int32_t cx, int32_t cy) const {
        const TPoint a = Device({x, y});
        const TPoint b = Device({static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + cx, INT32_MIN, INT32_MAX)),
                                 static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + cy, INT32_MIN, INT32_MAX))});
        return TDestination{TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)},
                            b.X < a.X, b.Y < a.Y};
    }

    // Calls paint(x, y, u, v) for every pixel of the destination inside the
    // clip, with the pixel (u, v) of the source window that lands there
    // (the nearest one when the sizes differ).
    template <class TPaint>
    void EachPixel(const TDestination& dest, const TRect& window, TPaint paint) {
        const TRect& box = dest.Box;
        const TRect clip = canvas_.ClipRect();
        const int32_t top = std::max(box.Top, clip.Top), bottom = std::min(box.Bottom, clip.Bottom);
        const int32_t left = std::max(box.Left, clip.Left), right = std::min(box.Right, clip.Right);
        const int64_t width = box.Right - box.Left, height = box.Bottom - box.Top;
        const int64_t sw = window.Right - window.Left, sh = window.Bottom - window.Top;
        if (width <= 0 || height <= 0 || sw <= 0 || sh <= 0) return;
        ChargeArea(left, top, right, bottom, clip, kMixedPixelWork);
        for (int32_t y = top; y < bottom; ++y) {
            int64_t j = (int64_t{y} - box.Top) * sh / height;
            if (dest.FlipY) j = sh - 1 - j;
            for (int32_t x = left; x < right; ++x) {
                if (!canvas_.PtVisible(x, y)) continue;
                int64_t i = (int64_t{x} - box.Left) * sw / width;
                if (dest.FlipX) i = sw - 1 - i;
                paint(x, y, static_cast<int32_t>(window.Left + i), static_cast<int32_t>(window.Top + j));
            }
        }
    }

    static TRect SourceWindow(const TSourcePixels& pixels, int32_t x, int32_t y, int32_t cx, int32_t cy) {
        return TRect{std::clamp(x, 0, pixels.Width), std::clamp(y, 0, pixels.Height),
                     static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + cx, 0, pixels.Width)),
                     static_cast<int32_t>(std::clamp<int64_t>(int64_t{y} + cy, 0, pixels.Height))};
    }

    static uint32_t Blend(uint32_t under, uint32_t over, int32_t alpha) {
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const int32_t d = (under >> shift) & 255, s = (over >> shift) & 255;
            out |= static_cast<uint32_t>(std::clamp((s * alpha + d * (255 - alpha) + 127) / 255, 0, 255)) << shift;
        }
        return out;
    }

    // Blits that carry a picture of their own beyond what the canvas copies:
    // alpha blending (a constant alpha and the picture's own, premultiplied),
    // a transparent colour, a mask choosing between two raster operations,
    // and pixels set at their size.
    void SourceBlit(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const uint32_t type = r.Type();
        TEmfBlitFields f = SourceBlitFields(r);
        TSourcePixels source;
        if (!ReadSourcePixels(r, f.OffBmi, f.CbBmi, f.OffBits, f.CbBits, source)) return;
        if (type == EMR_SETDIBITSTODEVICE) f.YSrc = source.Height - r.I32(36) - f.CySrc;
        const TDestination dest = DestinationOf(f.X, f.Y, f.Cx, f.Cy);
        const TRect window = SourceWindow(source, f.XSrc, f.YSrc, f.CxSrc, f.CySrc);
        const uint32_t brush = canvas_.Brush.Style == BS_NULL ? 0 : canvas_.Brush.Color & 0xFFFFFF;
        auto at = [&](int32_t u, int32_t v) { return source.Colors[source.Index(u, v)]; };
        if (type == EMR_ALPHABLEND) {
            // BlendOp, BlendFlags, SourceConstantAlpha, AlphaFormat.
            const uint32_t blend = static_cast<uint32_t>(f.Rop);
            const int32_t constant = static_cast<int32_t>(blend >> 16 & 0xFF);
            const bool ownAlpha = (blend >> 24 & 0xFF) == 1;
            EachPixel(dest, window, [&](int32_t x, int32_t y, int32_t u, int32_t v) {
                const uint32_t under = static_cast<uint32_t>(canvas_.GetPixel(x, y)) & 0xFFFFFF;
                const uint32_t c = at(u, v);
                if (!ownAlpha) {
                    canvas_.SetPixel(x, y, static_cast<TColor>(Blend(under, c, constant)));
                    return;
                }
                // The source is premultiplied by its alpha: the result is
                // source x constant + destination x (1 - alpha x constant).
                const int32_t a = source.Alpha[source.Index(u, v)] * constant / 255;
                uint32_t out = 0;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int32_t s = (c >> shift) & 255, d = (under >> shift) & 255;
                    out |= static_cast<uint32_t>(std::clamp((s * constant + d * (255 - a) + 127) / 255, 0, 255)) << shift;
                }
                canvas_.SetPixel(x, y, static_cast<TColor>(out));
            });
        } else if (type == EMR_TRANSPARENTBLT) {
            const uint32_t transparent = static_cast<uint32_t>(f.Rop) & 0xFFFFFF;
            EachPixel(dest, window, [&](int32_t x, int32_t y, int32_t u, int32_t v) {
                if (at(u, v) != transparent) canvas_.SetPixel(x, y, static_cast<TColor>(at(u, v)));
            });
        } else if (type == EMR_MASKBLT) {
            // The mask's set pixels take the foreground operation (the low
            // operation's index byte), the clear ones the background's.
            const uint32_t rop = static_cast<uint32_t>(f.Rop);
            const uint8_t fore = static_cast<uint8_t>(rop >> 16), back = static_cast<uint8_t>(rop >> 24);
            TSourcePixels mask;
            const bool masked = ReadSourcePixels(r, r.U32(112), r.U32(116), r.U32(120), r.U32(124), mask);
            const int32_t mx = r.I32(100) - f.XSrc, my = r.I32(104) - f.YSrc;
            EachPixel(dest, window, [&](int32_t x, int32_t y, int32_t u, int32_t v) {
                bool set = true;
                if (masked) {
                    const int32_t mu = u + mx, mv = v + my;
                    set = mu >= 0 && mv >= 0 && mu < mask.Width && mv < mask.Height &&
                          (mask.Colors[mask.Index(mu, mv)] & 0xFFFFFF) != 0;
                }
                const uint32_t under = static_cast<uint32_t>(canvas_.GetPixel(x, y)) & 0xFFFFFF;
                canvas_.SetPixel(x, y, static_cast<TColor>(Rop3(set ? fore : back, brush, at(u, v), under)));
            });
        } else {
            const uint8_t index = static_cast<uint8_t>(static_cast<uint32_t>(f.Rop) >> 16);
            EachPixel(dest, window, [&](int32_t x, int32_t y, int32_t u, int32_t v) {
                const uint32_t under = static_cast<uint32_t>(canvas_.GetPixel(x, y)) & 0xFFFFFF;
                canvas_.SetPixel(x, y, static_cast<TColor>(Rop3(index, brush, at(u, v), under)));
            });
        }
    }

    // The source window mapped onto a parallelogram: its top-left corner
    // lands on the first point, top-right on the second, bottom-left on the
    // third; a mask, when given, lets through only its set pixels.
    void ParallelogramBlit(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const TPointF p0 = dc_.LPtoDP(r.Point(24)), p1 = dc_.LPtoDP(r.Point(32)), p2 = dc_.LPtoDP(r.Point(40));
        TSourcePixels source, mask;
        if (!ReadSourcePixels(r, r.U32(96), r.U32(100), r.U32(104), r.U32(108), source)) return;
        const bool masked = ReadSourcePixels(r, r.U32(124), r.U32(128), r.U32(132), r.U32(136), mask);
        const TRect window = SourceWindow(source, r.I32(48), r.I32(52), r.I32(56), r.I32(60));
        const double sw = window.Right - window.Left, sh = window.Bottom - window.Top;
        const double ax = p1.X - p0.X, ay = p1.Y - p0.Y, bx = p2.X - p0.X, by = p2.Y - p0.Y;
        const double det = ax * by - ay * bx;
        if (sw <= 0 || sh <= 0 || !(std::fabs(det) > 1e-9)) return;
        const TRect clip = canvas_.ClipRect();
        const double xs[] = {p0.X, p1.X, p2.X, p1.X + bx}, ys[] = {p0.Y, p1.Y, p2.Y, p1.Y + by};
        const int32_t left = std::max(clip.Left, static_cast<int32_t>(std::floor(std::max(*std::min_element(xs, xs + 4), -1e6))));
        const int32_t right = std::min(clip.Right, static_cast<int32_t>(std::ceil(std::min(*std::max_element(xs, xs + 4), 1e6))));
        const int32_t top = std::max(clip.Top, static_cast<int32_t>(std::floor(std::max(*std::min_element(ys, ys + 4), -1e6))));
        const int32_t bottom = std::min(clip.Bottom, static_cast<int32_t>(std::ceil(std::min(*std::max_element(ys, ys + 4), 1e6))));
        const int32_t mx = r.I32(112), my = r.I32(116);
        ChargeArea(left, top, right, bottom, clip, kMixedPixelWork);
        for (int32_t y = top; y < bottom; ++y)
            for (int32_t x = left; x < right; ++x) {
                if (!canvas_.PtVisible(x, y)) continue;
                const double dx = x + 0.5 - p0.X, dy = y + 0.5 - p0.Y;
                const double s = (dx * by - dy * bx) / det, t = (ax * dy - ay * dx) / det;
                if (s < 0 || t < 0 || s >= 1 || t >= 1) continue;
                const int32_t u = window.Left + static_cast<int32_t>(s * sw), v = window.Top + static_cast<int32_t>(t * sh);
                if (masked) {
                    const int32_t mu = u - window.Left + mx, mv = v - window.Top + my;
                    if (mu < 0 || mv < 0 || mu >= mask.Width || mv >= mask.Height ||
                        (mask.Colors[mask.Index(mu, mv)] & 0xFFFFFF) == 0)
                        continue;
                }
                canvas_.SetPixel(x, y, static_cast<TColor>(source.Colors[source.Index(u, v)]));
            }
    }

    // Rectangles shaded from colour to colour across or down, and triangles
    // shaded between their corners' colours (16 bits a channel).
    void GradientFill(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const uint32_t vertices = r.U32(24), shapes = r.U32(28), mode = r.U32(32);
        if (vertices > r.Size() / 16 || shapes > r.Size() / 8) throw EReadError("Too many points in a metafile record");
        struct TVertex {
            TPointF At;
            double Channel[3];
        };
        std::vector<TVertex> corner;
        for (uint32_t i = 0; i < vertices; ++i) {
            const size_t at = 36 + size_t{i} * 16;
            corner.push_back({dc_.LPtoDP(r.I32(at), r.I32(at + 4)),
                              {r.U16(at + 8) / 256.0, r.U16(at + 10) / 256.0, r.U16(at + 12) / 256.0}});
        }
        const size_t list = 36 + size_t{vertices} * 16;
        auto colour = [](const double* c) {
            auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L)); };
            return static_cast<TColor>(byte(c[0]) | byte(c[1]) << 8 | byte(c[2]) << 16);
        };
        const TRect clip = canvas_.ClipRect();
        auto span = [&](double low, double high, int32_t lowest, int32_t highest, int32_t& from, int32_t& to) {
            from = std::max(lowest, static_cast<int32_t>(std::lround(std::max(low, -1e6))));
            to = std::min(highest, static_cast<int32_t>(std::lround(std::min(high, 1e6))));
        };
        if (mode == 0 || mode == 1) {
            const bool across = mode == 0;
            for (uint32_t i = 0; i < shapes; ++i) {
                const uint32_t a = r.U32(list + size_t{i} * 8), b = r.U32(list + size_t{i} * 8 + 4);
                if (a >= vertices || b >= vertices) continue;
                const TVertex &from = corner[a], &to = corner[b];
                int32_t left, right, top, bottom;
                span(std::min(from.At.X, to.At.X), std::max(from.At.X, to.At.X), clip.Left, clip.Right, left, right);
                span(std::min(from.At.Y, to.At.Y), std::max(from.At.Y, to.At.Y), clip.Top, clip.Bottom, top, bottom);
                const double start = across ? from.At.X : from.At.Y, length = (across ? to.At.X : to.At.Y) - start;
                ChargeArea(left, top, right, bottom, clip, kMixedPixelWork);
                for (int32_t y = top; y < bottom; ++y)
                    for (int32_t x = left; x < right; ++x) {
                        const double t = length == 0 ? 0 : std::clamp(((across ? x : y) + 0.5 - start) / length, 0.0, 1.0);
                        double c[3];
                        for (int k = 0; k < 3; ++k) c[k] = from.Channel[k] + (to.Channel[k] - from.Channel[k]) * t;
                        canvas_.SetPixel(x, y, colour(c));
                    }
            }
        } else if (mode == 2) {
            for (uint32_t i = 0; i < shapes; ++i) {
                const size_t at = list + size_t{i} * 12;
                const uint32_t ia = r.U32(at), ib = r.U32(at + 4), ic = r.U32(at + 8);
                if (ia >= vertices || ib >= vertices || ic >= vertices) continue;
                const TVertex &a = corner[ia], &b = corner[ib], &c = corner[ic];
                const double det = (b.At.Y - c.At.Y) * (a.At.X - c.At.X) + (c.At.X - b.At.X) * (a.At.Y - c.At.Y);
                if (!(std::fabs(det) > 1e-9)) continue;
                int32_t left, right, top, bottom;
                span(std::min({a.At.X, b.At.X, c.At.X}), std::max({a.At.X, b.At.X, c.At.X}), clip.Left, clip.Right, left, right);
                span(std::min({a.At.Y, b.At.Y, c.At.Y}), std::max({a.At.Y, b.At.Y, c.At.Y}), clip.Top, clip.Bottom, top, bottom);
                ChargeArea(left, top, right, bottom, clip, kMixedPixelWork);
                for (int32_t y = top; y < bottom; ++y)
                    for (int32_t x = left; x < right; ++x) {
                        const double px = x + 0.5, py = y + 0.5;
                        const double wa = ((b.At.Y - c.At.Y) * (px - c.At.X) + (c.At.X - b.At.X) * (py - c.At.Y)) / det;
                        const double wb = ((c.At.Y - a.At.Y) * (px - c.At.X) + (a.At.X - c.At.X) * (py - c.At.Y)) / det;
                        const double wc = 1 - wa - wb;
                        if (wa < 0 || wb < 0 || wc < 0) continue;
                        double mixed[3];
                        for (int k = 0; k < 3; ++k) mixed[k] = a.Channel[k] * wa + b.Channel[k] * wb + c.Channel[k] * wc;
                        canvas_.SetPixel(x, y, colour(mixed));
                    }
            }
        }
    }

    // Region records: filled with a brush of the table, painted with the
    // selected brush, framed with a brush (the frame's width and height in
    // logical units) or inverted.
    void RegionFill(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const uint32_t type = r.Type(), size = r.U32(24);
        const size_t at = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
        TRegion region = RegionOf(r, at, size);
        const TCanvasBrush keepBrush = canvas_.Brush;
        const TCanvasPen keepPen = canvas_.Pen;
        if (type == EMR_FILLRGN || type == EMR_FRAMERGN) {
            if (!BrushOf(r.U32(28), canvas_.Brush)) return;
        }
        if (type == EMR_FRAMERGN) {
            const int32_t width = std::max(1, std::min(Length(r.I32(32), false), 4096));
            const int32_t height = std::max(1, std::min(Length(r.I32(36), true), 4096));
            TRegion inner = region;
            for (const TPoint shift : {TPoint{width, 0}, TPoint{-width, 0}, TPoint{0, height}, TPoint{0, -height}}) {
                TRegion moved = region;
                moved.Offset(shift.X, shift.Y);
                inner.Combine(moved, RGN_AND);
            }
            region.Combine(inner, RGN_DIFF);
        }
        if (type == EMR_INVERTRGN) {
            canvas_.Brush = TCanvasBrush{0, BS_SOLID, 0};
            canvas_.Pen.Mode = R2_NOT;
        }
        for (const TRect& rect : region.Rects()) canvas_.FillRect(rect);
        canvas_.Brush = keepBrush;
        canvas_.Pen = keepPen;
    }

    // Fills outward from a point with the selected brush: the area bounded
    // by a colour (mode 0) or the area of one colour (mode 1).
    void FloodFill(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const TPoint start = Device(r.Point(8));
        canvas_.FloodFill(start.X, start.Y, static_cast<TColor>(r.U32(16) & 0xFFFFFF),
                          r.U32(20) == 1 ? fsSurface : fsBorder);
    }

    // Lines and curves point by point from the current position, each point
    // a move, a line or a curve's point, figures closed where marked.
    void PolyDraw(const TEmfRecord& r) {
        if (dc_.InPath) return;
        const bool small = r.Type() == EMR_POLYDRAW16;
        const uint32_t count = r.U32(24);
        if (count > r.Size() / 5) throw EReadError("Too many points in a metafile record");
        const std::vector<TPoint> logical = r.Points(28, count, small);
        const uint8_t* kinds = r.Bytes(28 + size_t{count} * (small ? 4 : 8), count);
        std::vector<TPointF> points{TPointF{double(canvas_.PenPos.X), double(canvas_.PenPos.Y)}};
        std::vector<uint8_t> types{PT_MOVETO};
        for (uint32_t i = 0; i < count; ++i) {
            points.push_back(dc_.LPtoDP(logical[i]));
            types.push_back(kinds[i]);
        }
        figures_ = Figures(points, types);
        StrokeFigures();
        figures_.clear();
        canvas_.PenPos = Pixel(points.back().X, points.back().Y);
    }

    // Several strings, each drawn as a text record of its own.
    void PolyText(const TEmfRecord& r) {
        EachPolyTextString(r, [this](const TEmfRecord& single) { Text(single); });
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
            ChargeArea(area.Left, area.Top, area.Right, area.Bottom, area, kMixedPixelWork);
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
        TSourcePixels pixels;
        if (!ReadSourcePixels(r, f.OffBmi, f.CbBmi, f.OffBits, f.CbBits, pixels)) return;
        const int32_t width = pixels.Width, height = pixels.Height;
        TBitmap source;
        source.SetPixelFormat(TPixelFormat::pf24bit);
        source.SetSize(width, height);
        {
            TCanvas paint(source);
            ChargeWork(int64_t{width} * height * kMixedPixelWork);
            for (int32_t row = 0; row < height; ++row)
                for (int32_t col = 0; col < width; ++col)
                    paint.SetPixel(col, row, static_cast<TColor>(pixels.Colors[pixels.Index(col, row)]));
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

TDrawnMeasure MeasureDrawing(const TEnhMetafile& metafile, double width, double height) {
    const TWorkBudgetScope work = metafile.DrawingWork();
    TEmfPlaybackDC dc(metafile, width, height);
    if (width <= 0 || height <= 0) {
        double left, top, right, bottom;
        metafile.FramePixels(left, top, right, bottom);
        width = right - left;
        height = bottom - top;
    }
    // Pens are held to a thousand pixels: a shape that near the picture
    // may reach into it.
    constexpr double kReach = 1024;
    // Text shorter than this is not read at this size either.
    constexpr double kLegibleText = 8;
    const TRect whole{0, 0, static_cast<int32_t>(std::clamp(std::ceil(width), 1.0, kMaxSide)),
                      static_cast<int32_t>(std::clamp(std::ceil(height), 1.0, kMaxSide))};
    // What the records reach so far, in pixels of the picture.
    double left = 1e300, top = 1e300, right = -1e300, bottom = -1e300;
    // all: the records may reach anywhere; patterned: a pattern brush's
    // tiles, which keep to the picture's corner, may be drawn.
    bool all = false, patterned = false;
    // The coordinates the records draw at, cut to the picture: what lies
    // beyond it shows only where it crosses an edge.
    std::vector<double> xs, ys;
    // Steps the records bring of their own (a character's width, a frame's
    // sides) and the smallest a bitmap's pixel is drawn.
    double own = std::numeric_limits<double>::infinity(), pixel = std::numeric_limits<double>::infinity();
    // Details the records bring beside their coordinates, along x and along
    // y: a text's characters and lines, a bitmap's columns and rows.
    double ownAcross = 0, ownDown = 0;
    auto step = [&own](double length) {
        // Steps under a pixel are not seen at this size either.
        if (std::fabs(length) >= 1) own = std::min(own, std::fabs(length));
    };
    // A record whose detail is not measured: the whole picture, at the
    // finest detail.
    const TDrawnMeasure everything{whole, 0};
    // Takes the box round the points, widened by the reach, and their
    // coordinates.
    auto reaches = [&](const std::vector<TPointF>& points) {
        for (const TPointF& p : points) {
            // A point past any number reaches anywhere.
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) {
                all = true;
                continue;
            }
            left = std::min(left, p.X - kReach);
            top = std::min(top, p.Y - kReach);
            right = std::max(right, p.X + kReach);
            bottom = std::max(bottom, p.Y + kReach);
            xs.push_back(std::clamp(p.X, 0.0, double(whole.Right)));
            ys.push_back(std::clamp(p.Y, 0.0, double(whole.Bottom)));
        }
        all = all || (left <= 0 && top <= 0 && right >= whole.Right && bottom >= whole.Bottom);
    };
    auto corners = [&](int64_t x, int64_t y, int64_t cx, int64_t cy) {
        return std::vector<TPointF>{dc.LPtoDP(double(x), double(y)), dc.LPtoDP(double(x + cx), double(y)),
                                    dc.LPtoDP(double(x), double(y + cy)), dc.LPtoDP(double(x + cx), double(y + cy))};
    };
    // A bitmap of columns x rows pixels drawn onto the parallelogram of
    // corner from and sides to alongX and to alongY: its pixels are as
    // large as the sides over their counts.
    auto bitmap = [&](const TPointF& from, const TPointF& alongX, const TPointF& alongY, int64_t columns,
                      int64_t rows) {
        for (const auto& [to, count, details] :
             {std::tuple{alongX, columns, &ownAcross}, std::tuple{alongY, rows, &ownDown}}) {
            const double side = std::hypot(to.X - from.X, to.Y - from.Y);
            // A bitmap under a pixel across is not seen at this size either;
            // its pixels are details as far as they are drawn apart.
            if (side >= 1 && count > 0) {
                pixel = std::min(pixel, side / double(count));
                *details += std::min(std::floor(side), double(count));
            }
        }
    };
    // The columns and rows of a source window of a bitmap width x height.
    auto window = [](int64_t at, int64_t count, int64_t size) {
        return std::clamp<int64_t>(at + count, 0, size) - std::clamp<int64_t>(at, 0, size);
    };
    // Text in the selected font: its characters, about half as wide as they
    // are tall, are its detail, a line of them; the box it fills or clips to
    // is a rectangle.
    auto text = [&](const TEmfRecord& record) {
        const TEmfText run = ReadTextRecord(record);
        constexpr uint32_t kOpaque = 2, kClipped = 4;
        if (record.Type() != EMR_SMALLTEXTOUT && (run.Options & (kOpaque | kClipped)))
            reaches(corners(run.Box.Left, run.Box.Top, int64_t{run.Box.Right} - run.Box.Left,
                            int64_t{run.Box.Bottom} - run.Box.Top));
        if (run.Text.empty()) return;
        // Where its characters reach is not measured.
        all = true;
        ownAcross += double(run.Text.size());
        ownDown += 1;
        const double em = std::fabs(dc.LengthToDP(dc.Font.lfHeight, true));
        if (em >= kLegibleText) step(em / 2);
    };
    for (const TEmfRecord& r : metafile.Records()) {
        try {
            ChargeWork(kRecordWork + r.Size());
            const uint32_t type = r.Type();
            const bool usesPath = type == EMR_FILLPATH || type == EMR_STROKEPATH || type == EMR_STROKEANDFILLPATH;
            if (usesPath && dc.HasPath) reaches(dc.PathPoints);
            if (type == EMR_CREATEMONOBRUSH || type == EMR_CREATEDIBPATTERNBRUSHPT) patterned = true;
            if (!EmfRecordDraws(type) || usesPath || dc.InPath) {
                dc.Play(r);
                continue;
            }
            switch (type) {
                case EMR_POLYBEZIER: case EMR_POLYGON: case EMR_POLYLINE: case EMR_POLYBEZIERTO: case EMR_POLYLINETO:
                case EMR_POLYPOLYLINE: case EMR_POLYPOLYGON: case EMR_POLYBEZIER16: case EMR_POLYGON16:
                case EMR_POLYLINE16: case EMR_POLYBEZIERTO16: case EMR_POLYLINETO16: case EMR_POLYPOLYLINE16:
                case EMR_POLYPOLYGON16: case EMR_RECTANGLE: case EMR_ELLIPSE: case EMR_ROUNDRECT: case EMR_ARC:
                case EMR_ARCTO: case EMR_CHORD: case EMR_PIE: case EMR_LINETO: {
                    // The shape's outline, as a path would take it, with the
                    // current position the line records start from.
                    std::vector<TPointF> points, keepPoints;
                    std::vector<uint8_t> keepTypes;
                    if (type == EMR_LINETO || type == EMR_POLYLINETO || type == EMR_POLYLINETO16 ||
                        type == EMR_POLYBEZIERTO || type == EMR_POLYBEZIERTO16 || type == EMR_ARCTO)
                        points.push_back(dc.CurrentPosition);
                    std::swap(keepPoints, dc.PathPoints);
                    std::swap(keepTypes, dc.PathTypes);
                    const bool hasPath = dc.HasPath;
                    dc.InPath = true;
                    try {
                        dc.Play(r);
                    } catch (...) {
                        dc.InPath = false;
                        throw;
                    }
                    dc.InPath = false;
                    dc.HasPath = hasPath;
                    points.insert(points.end(), dc.PathPoints.begin(), dc.PathPoints.end());
                    std::swap(keepPoints, dc.PathPoints);
                    std::swap(keepTypes, dc.PathTypes);
                    reaches(points);
                    break;
                }
                case EMR_ANGLEARC: {
                    // As the picture draws it, its radius in logical units
                    // (the playback state takes it in pixels, as a movie
                    // does): the line from the current position and the
                    // box of its circle.
                    std::vector<TPointF> points{dc.CurrentPosition};
                    dc.Play(r);
                    const TPoint centre = r.Point(8);
                    const double radius = r.U32(16);
                    double start = 0, sweep = 0;
                    if (radius > 1e6 || !AngleArcAngles(r, start, sweep)) break;
                    for (const double degrees : {start, start + sweep}) points.push_back(AngleArcPoint(dc, centre, radius, degrees));
                    if (radius > 0 && sweep != 0) {
                        points.push_back(dc.LPtoDP(centre.X - radius, centre.Y - radius));
                        points.push_back(dc.LPtoDP(centre.X + radius, centre.Y + radius));
                    }
                    reaches(points);
                    break;
                }
                case EMR_POLYDRAW: case EMR_POLYDRAW16: {
                    // Its points from the current position, as lines take them.
                    const uint32_t count = r.U32(24);
                    if (count > r.Size() / 5) throw EReadError("Too many points in a metafile record");
                    std::vector<TPointF> points{dc.CurrentPosition};
                    for (const TPoint& p : r.Points(28, count, type == EMR_POLYDRAW16)) points.push_back(dc.LPtoDP(p));
                    reaches(points);
                    dc.CurrentPosition = points.back();
                    break;
                }
                case EMR_SETPIXELV:
                    // A pixel is one at any size.
                    reaches({dc.LPtoDP(r.Point(8))});
                    break;
                case EMR_EXTFLOODFILL: {
                    // A fill that starts inside may spread over everything,
                    // as far as the shapes of the other records let it: its
                    // start among them is its only detail.
                    const TPointF p = dc.LPtoDP(r.Point(8));
                    if (!(p.X >= 0 && p.Y >= 0 && p.X < whole.Right && p.Y < whole.Bottom)) break;
                    reaches({p});
                    all = true;
                    break;
                }
                case EMR_BITBLT: case EMR_STRETCHBLT: case EMR_MASKBLT: case EMR_STRETCHDIBITS: case EMR_ALPHABLEND:
                case EMR_TRANSPARENTBLT: case EMR_SETDIBITSTODEVICE: {
                    // A blit of the brush or the destination alone is a
                    // rectangle; one of a bitmap has its pixels for detail.
                    const TEmfBlitFields f = SourceBlitFields(r);
                    const std::vector<TPointF> box = corners(f.X, f.Y, f.Cx, f.Cy);
                    reaches(box);
                    int64_t columns, rows;
                    if (SourceSize(r, f.OffBmi, f.CbBmi, f.CbBits, columns, rows))
                        bitmap(box[0], box[1], box[2], window(f.XSrc, f.CxSrc > 0 ? f.CxSrc : std::abs(int64_t{f.Cx}), columns),
                               window(f.YSrc, f.CySrc > 0 ? f.CySrc : std::abs(int64_t{f.Cy}), rows));
                    break;
                }
                case EMR_PLGBLT: {
                    const TPointF a = dc.LPtoDP(r.Point(24)), b = dc.LPtoDP(r.Point(32)), c = dc.LPtoDP(r.Point(40));
                    reaches({a, b, c, TPointF{b.X + c.X - a.X, b.Y + c.Y - a.Y}});
                    int64_t columns, rows;
                    if (SourceSize(r, r.U32(96), r.U32(100), r.U32(108), columns, rows))
                        bitmap(a, b, c, window(r.I32(48), r.I32(56), columns), window(r.I32(52), r.I32(60), rows));
                    break;
                }
                case EMR_GRADIENTFILL: {
                    std::vector<TPointF> points;
                    const uint32_t vertices = std::min<uint32_t>(r.U32(24), r.Size() / 16);
                    for (uint32_t i = 0; i < vertices; ++i)
                        points.push_back(dc.LPtoDP(r.I32(36 + size_t{i} * 16), r.I32(40 + size_t{i} * 16)));
                    reaches(points);
                    break;
                }
                case EMR_FILLRGN: case EMR_FRAMERGN: case EMR_INVERTRGN: case EMR_PAINTRGN: {
                    // Its rectangles, in pixels of the reference device; a
                    // frame's sides are steps of their own.
                    const size_t at = type == EMR_FILLRGN ? 32 : type == EMR_FRAMERGN ? 40 : 28;
                    std::vector<TPointF> points;
                    for (const TRect& rect : ReadRegionRects(r, at, r.U32(24))) {
                        points.push_back(dc.DeviceToDP(rect.Left, rect.Top));
                        points.push_back(dc.DeviceToDP(rect.Right, rect.Bottom));
                    }
                    reaches(points);
                    if (type == EMR_FRAMERGN) {
                        step(dc.LengthToDP(r.I32(32), false));
                        step(dc.LengthToDP(r.I32(36), true));
                    }
                    break;
                }
                case EMR_EXTTEXTOUTA: case EMR_EXTTEXTOUTW: case EMR_SMALLTEXTOUT: text(r); break;
                case EMR_POLYTEXTOUTA: case EMR_POLYTEXTOUTW: EachPolyTextString(r, text); break;
                default: return everything;
            }
        } catch (const EReadError&) {
            // A damaged record draws nothing.
        }
    }
    // The smallest step between two coordinates drawn at, and how many
    // coordinates a step apart each axis has.
    double finest = own, details = 0;
    for (auto [axis, count] : {std::pair{&xs, ownAcross}, std::pair{&ys, ownDown}}) {
        std::sort(axis->begin(), axis->end());
        if (!axis->empty()) ++count;
        for (size_t i = 1; i < axis->size(); ++i)
            // Steps under a pixel are not seen at this size either.
            if ((*axis)[i] - (*axis)[i - 1] >= 1) {
                finest = std::min(finest, (*axis)[i] - (*axis)[i - 1]);
                ++count;
            }
        details = std::max(details, count);
    }
    if (all) return TDrawnMeasure{whole, finest, pixel, details};
    // Whole pixels inside the picture; the corner at multiples of 8, where
    // hatches repeat, or at the picture's own for pattern brushes.
    if (right < 0 || bottom < 0 || left >= whole.Right || top >= whole.Bottom)
        return TDrawnMeasure{TRect{}, finest, pixel, details};
    const auto inside = [](double v, int32_t high) { return static_cast<int32_t>(std::clamp(v, 0.0, double(high))); };
    return TDrawnMeasure{TRect{patterned ? 0 : inside(std::floor(left), whole.Right) / 8 * 8,
                               patterned ? 0 : inside(std::floor(top), whole.Bottom) / 8 * 8,
                               inside(std::ceil(right), whole.Right), inside(std::ceil(bottom), whole.Bottom)},
                         finest, pixel, details};
}

TRect DrawnPart(const TEnhMetafile& metafile, double width, double height) {
    return MeasureDrawing(metafile, width, height).Part;
}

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

TMetafileRaster::TMetafileRaster(const TEnhMetafile& metafile, double width, double height, uint32_t background)
    : TMetafileRaster(metafile, width, height, background, TRect{0, 0, 0, 0}) {}

TMetafileRaster::TMetafileRaster(const TEnhMetafile& metafile, double width, double height, uint32_t background,
                                 const TRect& part)
    : work_(std::make_unique<TWorkBudget>(metafile.Name(), metafile.GivenBytes())) {
    std::optional<TWorkBudgetScope> own;
    if (!CurrentWorkBudget()) own.emplace(*work_);
    Begin(metafile, width, height, background, part);
}

void TMetafileRaster::Begin(const TEnhMetafile& metafile, double width, double height, uint32_t background,
                            const TRect& part) {
    double left, top, right, bottom;
    metafile.FramePixels(left, top, right, bottom);
    if (width <= 0) width = right - left;
    if (height <= 0) height = bottom - top;
    const bool whole = part.Right <= part.Left || part.Bottom <= part.Top;
    bitmap_.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap_.SetSize(static_cast<int32_t>(std::clamp(whole ? std::ceil(width) : double(part.Right - part.Left), 1.0, kMaxSide)),
                    static_cast<int32_t>(std::clamp(whole ? std::ceil(height) : double(part.Bottom - part.Top), 1.0, kMaxSide)));
    {
        TCanvas canvas(bitmap_);
        canvas.Brush = TCanvasBrush{background & 0xFFFFFF, BS_SOLID, 0};
        canvas.FillRect(TRect{0, 0, bitmap_.Width(), bitmap_.Height()});
    }
    renderer_ = std::make_unique<TRenderer>(metafile, bitmap_, width, height,
                                            width < right - left - 1 || height < bottom - top - 1);
    if (!whole) renderer_->SetOrigin(part.Left, part.Top);
}

TMetafileRaster::~TMetafileRaster() = default;

void TMetafileRaster::Play(const TEmfRecord& record) {
    // The records of a drawing share one budget: the load's that draws
    // them, or else the metafile's own.
    std::optional<TWorkBudgetScope> own;
    if (!CurrentWorkBudget()) own.emplace(*work_);
    renderer_->Play(record);
}

std::vector<std::string> TMetafileRaster::LeftOut() const { return renderer_->LeftOut(); }
