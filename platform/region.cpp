/*
 * Keeps a set of pixels as a cairo region that each object owns alone. Plain rectangles go to
 * cairo directly; ellipses, rounded rectangles and polygons are filled into an 8-bit mask, scanned
 * into one-row runs and joined into a region. Right and bottom edges are exclusive throughout. A
 * failed cairo region call surfaces as std::bad_alloc. An object that was moved from by
 * construction holds a null pointer, which only destruction and assignment to it allow for.
 */
#include "platform/region.h"
#include "platform/work_budget.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <vector>

namespace {

// Takes charge of the region: it is handed back when sound and destroyed before the throw
// otherwise, so callers have nothing to release. Cairo reports a failed creation through the
// status, not through a null pointer.
cairo_region_t* Checked(cairo_region_t* region) {
    if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
        cairo_region_destroy(region);
        throw std::bad_alloc();
    }
    return region;
}

// Cairo wants a corner and a size, not four edges: edges 10, 20, 30, 50 become x 10, y 20, width
// 20, height 30.
cairo_rectangle_int_t CairoRect(const TRect& rect) {
    const TRect r = NormalizeRect(rect);
    return cairo_rectangle_int_t{r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top};
}

// The pixels of box whose centres the outline holds, sampled without
// smoothing by cairo and gathered row by row into runs.
cairo_region_t* Rasterise(const TRect& box, cairo_fill_rule_t rule, const std::function<void(cairo_t*)>& outline) {
    const int32_t width = box.Right - box.Left, height = box.Bottom - box.Top;
    if (width <= 0 || height <= 0) return Checked(cairo_region_create());
    // The shape is drawn into a mask of its box: while a load runs, its
    // pixels are charged to it.
    ChargeWork(int64_t{width} * height);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, rule);
    // Outlines are given in the region's own coordinates; with box.Left at 100, a point at x 103
    // lands on mask column 3.
    cairo_translate(cr, -box.Left, -box.Top);
    outline(cr);
    cairo_fill(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows are padded, so the step between them can exceed the width.
    const int stride = cairo_image_surface_get_stride(surface);
    // The runs are joined in one step: adding them one by one costs the
    // region's whole size each time, which on a large outline of many runs
    // took minutes.
    std::vector<cairo_rectangle_int_t> runs;
    if (data) {
        for (int32_t y = 0; y < height; ++y) {
            const unsigned char* row = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
            for (int32_t x = 0; x < width;) {
                if (row[x] < 128) {
                    ++x;
                    continue;
                }
                // With box.Left at 10 and a row of 0 0 255 255 255 0, the run starts at x 12 with
                // width 3, and the scan resumes at column 5.
                int32_t end = x;
                while (end < width && row[end] >= 128) ++end;
                runs.push_back(cairo_rectangle_int_t{box.Left + x, box.Top + y, end - x, 1});
                x = end;
            }
        }
    }
    cairo_surface_destroy(surface);
    return Checked(cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size())));
}

// Scales a unit circle to the box: 0..10 by 0..4 gives radii 5 and 2 around (5, 2). A zero radius
// returns early, since cairo cannot invert such a scale. The restore keeps the scale from later
// drawing while the path stays.
void EllipsePath(cairo_t* cr, double left, double top, double right, double bottom) {
    const double rx = (right - left) / 2, ry = (bottom - top) / 2;
    if (rx <= 0 || ry <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, left + rx, top + ry);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, 0, 2 * 3.14159265358979323846);
    cairo_restore(cr);
}

}  // namespace

TRegion::TRegion() : region_(Checked(cairo_region_create())) {}

TRegion::TRegion(const TRect& rect) {
    const cairo_rectangle_int_t r = CairoRect(rect);
    region_ = Checked(r.width > 0 && r.height > 0 ? cairo_region_create_rectangle(&r) : cairo_region_create());
}

TRegion::TRegion(const TRegion& other) : region_(Checked(cairo_region_copy(other.region_))) {}

TRegion::TRegion(TRegion&& other) noexcept : region_(other.region_) { other.region_ = nullptr; }

TRegion& TRegion::operator=(const TRegion& other) {
    if (this != &other) {
        // Copied before the old region is released, so a throw leaves this object as it was.
        cairo_region_t* copy = Checked(cairo_region_copy(other.region_));
        if (region_) cairo_region_destroy(region_);
        region_ = copy;
    }
    return *this;
}

TRegion& TRegion::operator=(TRegion&& other) noexcept {
    // The old region passes to other, whose destructor releases it.
    std::swap(region_, other.region_);
    return *this;
}

TRegion::~TRegion() {
    if (region_) cairo_region_destroy(region_);
}

TRegion TRegion::Ellipse(const TRect& box) {
    const TRect b = NormalizeRect(box);
    return TRegion(Rasterise(b, CAIRO_FILL_RULE_WINDING, [&](cairo_t* cr) {
        EllipsePath(cr, b.Left, b.Top, b.Right, b.Bottom);
    }));
}

TRegion TRegion::RoundRect(const TRect& box, int32_t cornerWidth, int32_t cornerHeight) {
    const TRect b = NormalizeRect(box);
    // The corner sizes are full ellipse diameters, hence the halving; a radius stops at half the
    // box. In a box 20 wide, a cornerWidth of 30 gives 15, cut to 10.
    const double rx = std::clamp(std::abs(cornerWidth) / 2.0, 0.0, (b.Right - b.Left) / 2.0);
    const double ry = std::clamp(std::abs(cornerHeight) / 2.0, 0.0, (b.Bottom - b.Top) / 2.0);
    if (rx <= 0 || ry <= 0) return TRegion(b);
    return TRegion(Rasterise(b, CAIRO_FILL_RULE_WINDING, [&](cairo_t* cr) {
        const double pi = 3.14159265358979323846;
        auto corner = [&](double cx, double cy, double from) {
            cairo_save(cr);
            cairo_translate(cr, cx, cy);
            cairo_scale(cr, rx, ry);
            cairo_arc(cr, 0, 0, 1, from, from + pi / 2);
            cairo_restore(cr);
        };
        // The order matters: cairo_arc draws a straight line from the end of the previous arc to
        // its own start, which makes the sides. Y grows downwards, so -pi / 2 points up and the
        // corners run clockwise from the top right.
        corner(b.Right - rx, b.Top + ry, -pi / 2);
        corner(b.Right - rx, b.Bottom - ry, 0);
        corner(b.Left + rx, b.Bottom - ry, pi / 2);
        corner(b.Left + rx, b.Top + ry, pi);
        cairo_close_path(cr);
    }));
}

// Fill mode 2 fills by winding, other values by even-odd: the middle of a five-pointed star drawn
// in one stroke is filled by the first and left open by the second. Fewer than three points
// enclose nothing.
TRegion TRegion::Polygon(const std::vector<TPoint>& points, int32_t fillMode) {
    if (points.size() < 3) return TRegion();
    TRect box{points[0].X, points[0].Y, points[0].X, points[0].Y};
    for (const TPoint& p : points) {
        box.Left = std::min(box.Left, p.X);
        box.Top = std::min(box.Top, p.Y);
        // The largest coordinate serves as the exclusive edge: with points from x 0 to 10, the
        // centre of column 10 lies at 10.5, outside the shape.
        box.Right = std::max(box.Right, p.X);
        box.Bottom = std::max(box.Bottom, p.Y);
    }
    return TRegion(Rasterise(box, fillMode == 2 ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD,
                             [&](cairo_t* cr) {
                                 for (size_t i = 0; i < points.size(); ++i) {
                                     if (i == 0) cairo_move_to(cr, points[i].X, points[i].Y);
                                     else cairo_line_to(cr, points[i].X, points[i].Y);
                                 }
                                 cairo_close_path(cr);
                             }));
}

// Changes this region in place and leaves the other alone. RGN_DIFF keeps the pixels that only
// this region has; an unknown operation changes nothing.
void TRegion::Combine(const TRegion& other, int32_t operation) {
    // A combination walks the bands of both regions.
    ChargeWork(int64_t{cairo_region_num_rectangles(region_)} + cairo_region_num_rectangles(other.region_) + 1);
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    switch (operation) {
        case RGN_AND: status = cairo_region_intersect(region_, other.region_); break;
        case RGN_OR: status = cairo_region_union(region_, other.region_); break;
        case RGN_XOR: status = cairo_region_xor(region_, other.region_); break;
        case RGN_DIFF: status = cairo_region_subtract(region_, other.region_); break;
        case RGN_COPY: *this = other; break;
        default: break;
    }
    if (status != CAIRO_STATUS_SUCCESS) throw std::bad_alloc();
}

void TRegion::Offset(int32_t dx, int32_t dy) { cairo_region_translate(region_, dx, dy); }

bool TRegion::Empty() const { return cairo_region_is_empty(region_); }

bool TRegion::Contains(int32_t x, int32_t y) const { return cairo_region_contains_point(region_, x, y); }

// An empty region gives a default TRect; otherwise cairo's size is turned back into exclusive
// edges.
TRect TRegion::Bounds() const {
    if (Empty()) return TRect{};
    cairo_rectangle_int_t r;
    cairo_region_get_extents(region_, &r);
    return TRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

// The rectangles do not overlap, and an empty region gives an empty list.
std::vector<TRect> TRegion::Rects() const {
    std::vector<TRect> rects;
    const int count = cairo_region_num_rectangles(region_);
    for (int i = 0; i < count; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(region_, i, &r);
        rects.push_back(TRect{r.x, r.y, r.x + r.width, r.y + r.height});
    }
    return rects;
}

// Compares the pixels covered, however each region was built up.
bool TRegion::operator==(const TRegion& other) const { return cairo_region_equal(region_, other.region_); }
