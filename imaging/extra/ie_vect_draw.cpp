// Drawing of the vector layer's objects: over the view's back buffer in view
// coordinates, or into a picture at its own scale. Shapes go through the
// library canvas (anti-aliased through the vector graphics binding); objects
// with a soft shadow, marker objects and translucent texts are drawn through
// an off-screen colour plane and alpha plane and blended onto the target.
// Object texts are 8-bit system code page text.
#include <algorithm>
#include <cmath>
#include <limits>

#include "imaging/core/ie_effects.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/extra/ie_text_control.h"
#include "imaging/extra/ie_vect.h"
#include "platform/codepage.h"
#include "platform/mathutil.h"

namespace {

// Coordinates computed from a file's values may overflow to infinity and
// on to NaN: those land at 0.
int32_t T32(double v) { return std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(std::trunc(v), -2e9, 2e9)); }

// Puts a level, clamped to 0..255, into all three colour bytes, so 128 becomes 0x808080.
// DrawThroughAlpha draws an object in such a gray and can then read its opacity back from
// whichever channel it likes.
TColor GrayOf(int32_t level) {
    const auto v = static_cast<uint32_t>(std::clamp(level, 0, 255));
    return static_cast<TColor>(v | v << 8 | v << 16);
}

// Extents are worked out in 64 bits and stored saturated: an object's points
// may lie anywhere a 32-bit coordinate reaches (a measure's arms, its text),
// and its pen and the blending margin grow them further.
int32_t Saturated(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Grows r to take in two corners given in any order. The old edges take part in the minimum and
// maximum, so a rectangle that starts inside out, as DrawObject sets it, becomes the exact box of
// the first thing added. The 64-bit parameters let callers add pen margins to extreme coordinates
// before saturation.
void ExtendRect(TRect& r, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    r.Left = Saturated(std::min({int64_t{r.Left}, x1, x2})), r.Top = Saturated(std::min({int64_t{r.Top}, y1, y2}));
    r.Right = Saturated(std::max({int64_t{r.Right}, x1, x2}));
    r.Bottom = Saturated(std::max({int64_t{r.Bottom}, y1, y2}));
}

// A coordinate put on a picture of limit pixels: 0 to limit.
int32_t Within(int64_t v, int32_t limit) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, limit)); }

}  // namespace

// Draws text with its top-left corner at (x, y), turned counter-clockwise about that corner by
// tenths of a degree, and adds the text's box to extent. Unturned text goes straight to the
// canvas; turned text is drawn upright into a small bitmap and sampled back pixel by pixel. The
// extent covers the whole text, even the part that clip cuts off.
void IEVTextOutRotated(TCanvas& canvas, int32_t x, int32_t y, const std::string& text, int32_t angleTenths,
                       const TRect* clip, TRect& extent) {
    // Bytes that form valid UTF-8 are taken as they are, and only other text is converted from the
    // system code page. Callers may therefore pass either encoding.
    const std::string utf8 = IsValidUtf8(text) ? text : AnsiToUtf8(text);
    const TSize size = canvas.TextExtent(utf8);
    // Text without any size leaves both the canvas and extent as they were.
    if (size.cx <= 0 || size.cy <= 0) return;
    // The remainder is also zero for full turns and for negative ones such as -3600, so these take
    // the direct path too.
    if (angleTenths % 3600 == 0) {
        // The null brush keeps the text background transparent. Brush and clip changes are undone
        // by the restore, so the caller's canvas state survives.
        const int saved = canvas.SaveDC();
        canvas.Brush.Style = BS_NULL;
        if (clip) canvas.IntersectClipRect(*clip);
        canvas.TextOut(x, y, utf8);
        canvas.RestoreDC(saved);
        ExtendRect(extent, x, y, int64_t{x} + size.cx, int64_t{y} + size.cy);
        return;
    }
    // 1800 tenths are half a turn, hence the division: 900 gives pi/2, with c = 0 and s = 1.
    const double a = angleTenths * kIEPi / 1800, c = std::cos(a), s = std::sin(a);
    // Screen rotation counter-clockwise: (u, v) -> (x + u c + v s, y - u s + v c).
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Three corners are enough, because the fourth is the turning point (0, 0), already covered by
    // the zero starting values. For a 100 by 20 text at 900 tenths they land at (0, -100), (20, 0)
    // and (20, -100), so the box runs from 0 to 20 across and from -100 to 0 down.
    for (auto [u, v] : {std::pair<double, double>{static_cast<double>(size.cx), 0.0}, {0.0, static_cast<double>(size.cy)},
                        {static_cast<double>(size.cx), static_cast<double>(size.cy)}}) {
        const double px = u * c + v * s, py = -u * s + v * c;
        minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
    // Rounding outwards keeps pixels that the turned text touches only in part inside the box.
    const int32_t x0 = x + T32(std::floor(minX)), x1 = x + T32(std::ceil(maxX));
    const int32_t y0 = y + T32(std::floor(minY)), y1 = y + T32(std::ceil(maxY));
    // The target pixels the turned text may reach, and the part of the
    // unturned text they come from: only that part is drawn, so letters
    // thousands of pixels tall turned over a small picture cost the picture's
    // pixels, not the letters'.
    TRect visible = canvas.ClipRect();
    if (clip) {
        visible.Left = std::max(visible.Left, clip->Left), visible.Top = std::max(visible.Top, clip->Top);
        visible.Right = std::min(visible.Right, clip->Right), visible.Bottom = std::min(visible.Bottom, clip->Bottom);
    }
    visible.Left = std::max(visible.Left, x0), visible.Top = std::max(visible.Top, y0);
    // Right and Bottom are exclusive here, so one is added to include the pixel column and row at
    // the rounded edge.
    visible.Right = std::min(visible.Right, x1 + 1), visible.Bottom = std::min(visible.Bottom, y1 + 1);
    // These values stand when nothing is visible: they make u1 and v1 zero below, and the function
    // ends after extending the extent, without creating a bitmap.
    double minU = 0, minV = 0, maxU = -1, maxV = -1;
    if (visible.Left < visible.Right && visible.Top < visible.Bottom) {
        minU = minV = std::numeric_limits<double>::max();
        maxU = maxV = std::numeric_limits<double>::lowest();
        for (int32_t tx : {visible.Left, visible.Right})
            for (int32_t ty : {visible.Top, visible.Bottom}) {
                const double dx = static_cast<double>(tx) - x, dy = static_cast<double>(ty) - y;
                // This is the inverse of the rotation above, taking a target point back to the
                // upright text. A turned rectangle stays convex, so its four corners are enough to
                // bound the part of the text needed.
                const double u = dx * c - dy * s, v = dx * s + dy * c;
                minU = std::min(minU, u), maxU = std::max(maxU, u), minV = std::min(minV, v), maxV = std::max(maxV, v);
            }
    }
    // The range is half open and held inside the text box. A largest u of 41.3 gives an end of 42,
    // so column 41 is still drawn.
    const int32_t u0 = std::max(0, T32(std::floor(minU))), u1 = std::min(size.cx, T32(std::floor(maxU)) + 1);
    const int32_t v0 = std::max(0, T32(std::floor(minV))), v1 = std::min(size.cy, T32(std::floor(maxV)) + 1);
    if (u0 >= u1 || v0 >= v1) {
        ExtendRect(extent, x0, y0, x1, y1);
        return;
    }
    // That part drawn white on black once, then every target pixel takes the
    // coverage of the point it comes from.
    TBitmap glyphs;
    // Three bytes a pixel is what the coverage lookup in the loop below counts on.
    glyphs.SetPixelFormat(TPixelFormat::pf24bit);
    glyphs.SetSize(u1 - u0, v1 - v0);
    TCanvas g(glyphs);
    g.Brush.Color = 0, g.Brush.Style = BS_SOLID;
    g.FillRect({0, 0, u1 - u0, v1 - v0});
    g.Font = canvas.Font;
    g.Font.Color = 0xFFFFFF;
    g.Brush.Style = BS_NULL;
    // The negative start shifts the text so that its point (u0, v0) falls on the bitmap's first
    // pixel; the rest is cut off by the bitmap's edges.
    g.TextOut(-u0, -v0, utf8);
    for (int32_t ty = visible.Top; ty < visible.Bottom; ++ty)
        for (int32_t tx = visible.Left; tx < visible.Right; ++tx) {
            // The centre of the target pixel is turned back, not its corner, so that the sample is
            // not biased by half a pixel.
            const double dx = tx + 0.5 - x, dy = ty + 0.5 - y;
            const double u = dx * c - dy * s, v = dx * s + dy * c;
            const int32_t gu = T32(std::floor(u)), gv = T32(std::floor(v));
            // The box of the turned text also contains pixels whose source lies beside the text.
            // They are skipped, which also keeps the scan line access below within the bitmap.
            if (gu < u0 || gv < v0 || gu >= u1 || gv >= v1) continue;
            const uint8_t coverage = glyphs.ScanLine(gv - v0)[3 * (gu - u0)];
            // The letters take the canvas font's colour here, since the bitmap holds only their
            // coverage. Pixels without coverage keep their background.
            if (coverage) canvas.BlendPixel(tx, ty, canvas.Font.Color, coverage);
        }
    ExtendRect(extent, x0, y0, x1, y1);
}

namespace {

// Sets the canvas font for an object at the given zoom. A record height of zero means that
// boxHeight is used; that value is already in target pixels and is not zoomed again. DrawLabel
// passes zero for it and so has no box to fall back on.
void ApplyFont(TIECanvas& canvas, const TIELogFont& font, double zoom, TColor color, int32_t boxHeight) {
    TCanvasFont f = font.ToCanvasFont(color);
    f.Height = font.Height != 0 ? T32(font.Height * zoom) : boxHeight;
    // Letters taller than any screen are not drawn larger.
    f.Height = std::clamp(f.Height, -4000, 4000);
    // A small font at a low zoom may truncate to nothing, as 12 at 5 percent gives 0.6 and then 0.
    // The height becomes -1 so that zero is not passed on as a size.
    if (f.Height == 0) f.Height = -1;
    canvas.Canvas.Font = f;
}

}  // namespace

// ---------------------------------------------------------------- mapping

int32_t TVidurErVect::MapX(int32_t x, bool viewCoords, int32_t supersample) {
    // Without viewCoords the object's coordinate is already a pixel of the picture and is only
    // multiplied by the supersampling factor.
    return (viewCoords ? BitmapToViewX(x) : x) * supersample;
}

int32_t TVidurErVect::MapY(int32_t y, bool viewCoords, int32_t supersample) {
    return (viewCoords ? BitmapToViewY(y) : y) * supersample;
}

// The corners are mapped as stored and not sorted, so Left may exceed Right when a line was drawn
// from right to left. X2 and Y2 name the last pixel included; code that needs the exclusive edge
// maps X2 + 1 instead of adding one after mapping, because one picture pixel may be several view
// pixels wide.
TRect TVidurErVect::MapRect(const TIEVObjRecord& r, bool viewCoords, int32_t supersample) {
    return {MapX(r.X1, viewCoords, supersample), MapY(r.Y1, viewCoords, supersample),
            MapX(r.X2, viewCoords, supersample), MapY(r.Y2, viewCoords, supersample)};
}

// ---------------------------------------------------------------- the passes

void TVidurErVect::DrawLayersToBuffer(TIEBitmap& dest, bool drawGadgets, bool drawBackground, const TRect& clip) {
    // The base view goes first, since the objects are drawn over what it leaves in the buffer.
    TVidurErView::DrawLayersToBuffer(dest, drawGadgets, drawBackground, clip);
    if (DrawingSuspended == 0 && !dest.IsEmpty()) DrawObjectsToBuffer(dest);
}

// Draws the objects in stacking order and then the grips of the selection, so that grips stay on
// top even when their object lies beneath others.
void TVidurErVect::DrawObjectsToBuffer(TIEBitmap& target) {
    DrawObjects(hobjNew, ObjAntialias, target, true);
    if (selection_.empty()) return;
    TCanvas canvas(*target.GetTBitmap());
    TIECanvas ie(canvas, true, true);
    for (hobj h : selection_) {
        TIEVObjRecord* r = GetObjRecord(h);
        if (r && (r->Style & ievsSelectable)) DrawGrips(*r, ie);
    }
    // The handles are placed from the ViewPoints that drawing the polyline fills in, so this has
    // to come after DrawObjects. It applies to a selection of a single object.
    if ((VectMouseInteract & IEVM(vmPolylinePoints)) && selection_.size() == 1) DrawPolylineHandles(ie);
}

// Draws one object or the whole stack, choosing for each between direct drawing and the off-screen
// route. DrawObject reads the antialiasing choice from the ObjAntialias member, so the member is
// replaced for the duration and put back at the end.
void TVidurErVect::DrawObjects(hobj handle, bool antialias, TIEBitmap& target, bool viewCoords) {
    if (DrawingSuspended > 0 || target.IsEmpty()) return;
    const bool saved = ObjAntialias;
    ObjAntialias = antialias;
    std::vector<hobj> order;
    // Both hobjNew and hobjAll stand for the whole stack here, bottom object first. A single
    // handle that GetIndexFromObj rejects leaves the list empty, and nothing is drawn.
    if (handle == hobjNew || handle == hobjAll) order = zOrder_;
    else if (GetIndexFromObj(handle) >= 0) order.push_back(handle == hobjLast ? static_cast<hobj>(objects_.size()) - 1 : handle);
    for (hobj h : order) {
        TIEVObjRecord& r = *objects_[static_cast<size_t>(h)];
        // Translucent shapes can go direct because DrawObject gives their transparency to the pen
        // and the brush, while letters are drawn in the plain font colour and need the detour.
        // Quick drawing sends everything this way, so shadows are left out then.
        const bool direct = QuickDrawing || (!r.SoftShadow.Enabled && !r.Marker &&
                                             (r.Transparency >= 255 || (r.Kind != iekText && r.Kind != iekMemo)));
        if (direct) DrawObject(r, h, false, 1, nullptr, viewCoords, viewCoords, *target.GetTBitmap());
        else DrawThroughAlpha(r, h, antialias, target, viewCoords);
    }
    ObjAntialias = saved;
}

// Draws the object twice, once in its colours and once as a gray map of its opacity, adds the
// shadow if there is one, and blends the result over the target. Both planes have the target's
// size, so the same coordinates serve all three. The target must have three bytes a pixel, as the
// blending loop steps by three.
void TVidurErVect::DrawThroughAlpha(TIEVObjRecord& r, hobj h, bool antialias, TIEBitmap& target, bool viewCoords) {
    (void)antialias;
    const int32_t w = target.GetWidth(), hgt = target.GetHeight();
    // The colour plane is kept between objects and calls and is rebuilt only when the target's
    // size changes.
    if (!offscreen_ || offscreen_->GetWidth() != w || offscreen_->GetHeight() != hgt)
        offscreen_ = std::make_unique<TIEBitmap>(w, hgt, ie24RGB);
    TIEBitmap& colour = *offscreen_;
    // A TColor holds red in its low byte and blue in its third, while TRGB is given blue first.
    const TRGB pen{static_cast<uint8_t>(r.PenColor >> 16), static_cast<uint8_t>(r.PenColor >> 8),
                   static_cast<uint8_t>(r.PenColor)};
    // The plane starts in the pen colour, so edge pixels that antialiasing mixes with the
    // background stay close to that colour. Over a foreign background they would show as a fringe
    // once blended with the alpha plane.
    for (int32_t y = 0; y < hgt; ++y)
        for (int32_t x = 0; x < w; ++x) colour.SetPixelTRGB(x, y, pen);
    // A marker box filters the pixels already under it, so the target's pixels are copied into the
    // plane before the object is drawn there.
    if (r.Marker) {
        TRect m = MapRect(r, viewCoords, 1);
        const int32_t l = Within(std::min(m.Left, m.Right), w), t = Within(std::min(m.Top, m.Bottom), hgt);
        // The mapped right edge is inclusive, so one is added, in 64 bits, before it is held to
        // the picture.
        const int32_t rr = Within(int64_t{std::max(m.Left, m.Right)} + 1, w);
        const int32_t b = Within(int64_t{std::max(m.Top, m.Bottom)} + 1, hgt);
        if (rr > l && b > t) target.CopyRectTo(colour, l, t, l, t, rr - l, b - t);
    }
    // An invisible or culled object makes DrawObject return false, and the target stays untouched.
    if (!DrawObject(r, h, false, 1, &colour, viewCoords, viewCoords, *colour.GetTBitmap())) return;
    // The alpha plane: the object once more in a gray of its opacity.
    TIEBitmap alphaDraw(w, hgt, ie24RGB);
    // Black means an opacity of zero, which is what remains wherever the second drawing puts
    // nothing.
    alphaDraw.Fill(0);
    // A picture object has its opacity written straight into the colour plane's alpha channel by
    // DrawBitmapObject, because it can differ from pixel to pixel and no single gray could express
    // it.
    const bool isPicture = r.Kind == iekBitmap && GetBitmap(r.BitmapIdx);
    if (!isPicture) {
        // The record itself is recoloured for the second drawing, so its colours and transparency
        // have to be kept and put back afterwards.
        const TColor keep[4] = {r.PenColor, r.BrushColor, r.LabelBrushColor, r.BorderColor};
        const int32_t keepTransparency = r.Transparency;
        const TColor gray = GrayOf(r.Transparency);
        r.PenColor = r.BrushColor = r.LabelBrushColor = r.BorderColor = gray;
        // The gray already carries the opacity. An object at 128 has to leave 128 in the plane;
        // drawn translucent as well, it would leave about 64.
        r.Transparency = 255;
        DrawObject(r, h, true, 1, nullptr, viewCoords, viewCoords, *alphaDraw.GetTBitmap());
        r.PenColor = keep[0], r.BrushColor = keep[1], r.LabelBrushColor = keep[2], r.BorderColor = keep[3];
        r.Transparency = keepTransparency;
    }
    TIEBitmap* alpha = colour.GetAlphaChannel();
    for (int32_t y = 0; y < hgt; ++y) {
        uint8_t* a = alpha->GetScanline(y);
        if (isPicture) {
            // The picture brought its own opacity through the first drawing.
            continue;
        }
        const uint8_t* s = alphaDraw.GetScanline(y);
        // The plane holds grays, so one byte of each pixel tells the opacity, with antialiased
        // edges giving the values in between.
        for (int32_t x = 0; x < w; ++x) a[x] = s[3 * x + 2];
    }
    const TRect& drawn = r.DrawnExtent;
    const int64_t grow = r.DrawnPenWidth;
    // Only what the object reported as drawn is blended, widened by its pen and held to the
    // target. If nothing was reported, the extent is still inside out: Left clamps to w and Right
    // to 0, and the test below ends the work.
    TRect region = {Within(drawn.Left - grow, w), Within(drawn.Top - grow, hgt), Within(drawn.Right + grow + 1, w),
                    Within(drawn.Bottom + grow + 1, hgt)};
    if (region.Right <= region.Left || region.Bottom <= region.Top) return;
    if (r.SoftShadow.Enabled) {
        // A shadow reaches at most a few hundred pixels beyond its object.
        const double zoom = viewCoords ? Zoom() / 100 : 1.0;
        // The radius may come as infinity or NaN and counts as zero then. The call below still
        // raises it to at least one pixel, and the offsets pass through T32, which turns NaN into
        // 0.
        const double radius = std::isfinite(r.SoftShadow.Radius) ? r.SoftShadow.Radius : 0;
        const int32_t zoomRadius = std::clamp(T32(radius * zoom), 0, 100);
        const int32_t ox = std::clamp(T32(r.SoftShadow.OffsetX * zoom), -200, 200);
        const int32_t oy = std::clamp(T32(r.SoftShadow.OffsetY * zoom), -200, 200);
        // The shadow call takes inclusive edges, hence the minus one. Its result m is the margin
        // by which the blended region is widened, since shadow outside the object's own box would
        // otherwise not reach the target.
        const int32_t m = IEAddSoftShadowRect(colour, region.Left, region.Top, region.Right - 1, region.Bottom - 1, ox,
                                              oy, r.SoftShadow.ShadowColor, std::clamp(r.SoftShadow.Intensity, 0, 100),
                                              std::max(zoomRadius, 1));
        region = {std::max(region.Left - m, 0), std::max(region.Top - m, 0), std::min(region.Right + m, w),
                  std::min(region.Bottom + m, hgt)};
    }
    for (int32_t y = region.Top; y < region.Bottom; ++y) {
        const uint8_t* a = alpha->GetScanline(y);
        const uint8_t* s = colour.GetScanline(y);
        uint8_t* d = target.GetScanline(y);
        for (int32_t x = region.Left; x < region.Right; ++x) {
            const int32_t k = a[x];
            if (k == 0) continue;
            // Adding 127 rounds the division to nearest. A plane value of 200 over a target value
            // of 100 with k = 128 gives (25600 + 12700 + 127) / 255 = 150, and k = 255 gives the
            // plane's value exactly.
            for (int32_t c = 0; c < 3; ++c)
                d[3 * x + c] = static_cast<uint8_t>((s[3 * x + c] * k + d[3 * x + c] * (255 - k) + 127) / 255);
        }
    }
    // The plane outlives this call in offscreen_, so this object's opacity is dropped here instead
    // of being carried on to the next one.
    colour.RemoveAlphaChannel(false, 0);
}

// Draws objects into a picture in its own coordinates, without zoom or culling. The picture is
// converted in place to 24 bits, which the blending needs, and quick drawing is suspended so that
// shadows and antialiasing appear even if the view is in its fast mode.
void TVidurErVect::DrawObjectsTo(TIEBitmap& picture, hobj handle, bool antialias) {
    if (picture.IsEmpty()) return;
    if (picture.GetPixelFormat() != ie24RGB) picture.ConvertToPixelFormat(ie24RGB);
    const bool quick = QuickDrawing;
    QuickDrawing = false;
    DrawObjects(handle == hobjAll ? hobjNew : handle, antialias, picture, false);
    QuickDrawing = quick;
}

// ---------------------------------------------------------------- one object

bool TVidurErVect::DrawObject(TIEVObjRecord& r, hobj handle, bool drawingAlpha, int32_t supersample,
                              TIEBitmap* offscreen, bool viewCoords, bool cull, TBitmap& target) {
    // A false result tells DrawThroughAlpha that there is nothing to blend.
    if (DrawingSuspended > 0) return false;
    if (!(r.Style & ievsVisible)) return false;
    // Both factors include the supersampling, so sizes multiplied by them fit the coordinates that
    // MapRect gives.
    const double zx = (viewCoords ? Zoom() / 100 : 1.0) * supersample;
    const double zy = (viewCoords ? ZoomY() / 100 : 1.0) * supersample;
    TRect m = MapRect(r, viewCoords, supersample);
    // At a zoom the last picture pixel covers several view pixels, and the picture has to reach
    // the last of them. At twice the size and without scrolling, X2 = 9 maps to 18, but its pixel
    // also covers 19, which (9 + 1) * 2 - 1 gives.
    if (r.Kind == iekBitmap && (zx != 1 || zy != 1)) {
        m.Right = MapX(r.X2 + 1, viewCoords, supersample) - 1;
        m.Bottom = MapY(r.Y2 + 1, viewCoords, supersample) - 1;
    }
    // The box of an angle comes from those of its points that have been set, not from X1 to Y2.
    // Without any such point there is nothing to draw.
    if (r.Kind == iekAngle) {
        int32_t l = INT32_MAX, t = INT32_MAX, rr = INT32_MIN, b = INT32_MIN;
        for (const TPoint& p : r.AnglePoints)
            if (p.X != kIEVUnsetPoint || p.Y != kIEVUnsetPoint)
                l = std::min(l, p.X), t = std::min(t, p.Y), rr = std::max(rr, p.X), b = std::max(b, p.Y);
        if (l == INT32_MAX) return false;
        m = {MapX(l, viewCoords, supersample), MapY(t, viewCoords, supersample), MapX(rr, viewCoords, supersample),
             MapY(b, viewCoords, supersample)};
    }
    // With ZoomObjectsWidth the pen follows the smaller of the two scales but stays at least one
    // pixel wide, so thin outlines do not vanish when zoomed out. Otherwise it has the same width
    // at any zoom.
    int32_t penWidth = ZoomObjectsWidth ? std::max(1, IECeil(r.PenWidth * std::min(zx, zy))) : r.PenWidth;
    // The record's own pen width is set as well, so this change lasts beyond the drawing.
    if (r.Marker) penWidth = 1, r.PenWidth = 1;
    // The extent starts inside out, so the first ExtendRect replaces all four edges. It stays like
    // this for an object culled below, which marks it as not drawn.
    r.DrawnExtent = {2000000000, 2000000000, -2000000000, -2000000000};
    r.DrawnPenWidth = penWidth;
    if (cull) {
        const int32_t l = std::min(m.Left, m.Right), rr = std::max(m.Left, m.Right);
        const int32_t t = std::min(m.Top, m.Bottom), b = std::max(m.Top, m.Bottom);
        // The margin leaves room for the pen and for parts that reach a little outside the
        // object's box, so objects just beyond the edge are still drawn.
        const int32_t margin = penWidth + 64;
        if (rr + margin < 0 || b + margin < 0 || l - margin >= target.Width() || t - margin >= target.Height())
            return false;
    }
    TCanvas canvas(target);
    TIECanvas ie(canvas, ObjAntialias && !QuickDrawing, true);
    ie.Pen.SetMode(pmCopy);
    ie.Pen.SetColor(r.PenColor);
    ie.Pen.SetStyle(r.PenStyle);
    ie.Pen.SetWidth(static_cast<float>(penWidth));
    // In the alpha pass the opacity is already in the gray colours, so pen and brush draw solid.
    ie.Pen.SetTransparency(drawingAlpha ? 255 : r.Transparency);
    ie.Brush.SetColor(r.BrushColor);
    ie.Brush.SetStyle(r.BrushStyle);
    ie.Brush.SetTransparency(drawingAlpha ? 255 : r.Transparency);
    bool handled = false;
    // A handler that sets handled replaces the built-in drawing. Objects that go through the alpha
    // plane may raise both events twice, the second time with drawingAlpha set, and a handler then
    // has to draw opacity as gray instead of colour.
    if (OnBeforeDrawObject) OnBeforeDrawObject(*this, handle, target, m, drawingAlpha, handled);
    if (!handled) DrawObjectKind(r, handle, ie, m, zx, zy, penWidth, drawingAlpha, viewCoords, supersample, offscreen, target);
    if (OnAfterDrawObject) OnAfterDrawObject(*this, handle, target, m, drawingAlpha, handled);
    return true;
}

// Draws the shape for the object's kind and reports what it covered in DrawnExtent.
// DrawThroughAlpha blends just that area, so a kind that draws beyond what it reports would appear
// cut off. The rectangle m may have its corners in any order.
void TVidurErVect::DrawObjectKind(TIEVObjRecord& r, hobj handle, TIECanvas& ie, const TRect& m, double zx, double zy,
                                  int32_t penWidth, bool drawingAlpha, bool viewCoords, int32_t supersample,
                                  TIEBitmap* offscreen, TBitmap& target) {
    // Half of the pen lies on each side of the outline, plus one pixel for soft edges: a width of
    // 5 gives 3.
    const int32_t grow = penWidth / 2 + 1;
    auto extend = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        ExtendRect(r.DrawnExtent, int64_t{x1} - grow, int64_t{y1} - grow, int64_t{x2} + grow, int64_t{y2} + grow);
    };
    const TIELogFont font = r.Font ? *r.Font : (template_.Font ? *template_.Font : TIELogFont{});
    switch (r.Kind) {
        case iekLine:
        case iekLabelLine: {
            ie.DrawLine(m.Left, m.Top, m.Right, m.Bottom);
            extend(m.Left, m.Top, m.Right, m.Bottom);
            // Draws a head at (x, y), with (ox, oy) being the line's other end. On a line from (0,
            // 0) to (100, 0) with width 10 and height 20, shape 1 has its base at (0, 5) and (0,
            // -5) and its tip inwards at (20, 0); shape 2 has its tip on the end itself and its
            // base at (20, 5) and (20, -5).
            auto arrow = [&](uint8_t shape, int32_t x, int32_t y, int32_t ox, int32_t oy) {
                if (shape != 1 && shape != 2) return;
                const double len = std::hypot(ox - x, oy - y);
                // A line without length gives no direction, and dividing by its length would yield
                // NaN.
                if (len == 0) return;
                const double ux = (ox - x) / len, uy = (oy - y) / len;
                const double w = T32(r.ShapeWidth * zx) / 2.0, l = T32(r.ShapeHeight * zy);
                double bx = x, by = y, ax = x + ux * l, ay = y + uy * l;
                if (shape == 2) bx = x + ux * l, by = y + uy * l, ax = x, ay = y;
                const std::vector<TPoint> tri = {{T32(bx - uy * w), T32(by + ux * w)},
                                                 {T32(bx + uy * w), T32(by - ux * w)},
                                                 {T32(ax), T32(ay)}};
                const TColor keepBrush = ie.Brush.Color();
                const TBrushStyle keepStyle = ie.Brush.Style();
                const TPenStyle keepPen = ie.Pen.Style();
                // The head is filled in the pen's colour, which in the alpha pass is the gray of
                // the opacity.
                ie.Brush.SetColor(r.PenColor == ie.Pen.Color() ? r.PenColor : ie.Pen.Color());
                ie.Brush.SetStyle(bsSolid);
                ie.Pen.SetStyle(psSolid);
                ie.Polygon(tri);
                ie.Brush.SetColor(keepBrush), ie.Brush.SetStyle(keepStyle), ie.Pen.SetStyle(keepPen);
                // The corners of a head lie beside the line, outside the box already reported for
                // it.
                for (const TPoint& p : tri) extend(p.X, p.Y, p.X, p.Y);
            };
            arrow(r.BeginShape, m.Left, m.Top, m.Right, m.Bottom);
            // The ends are swapped, so the same code turns the second head around.
            arrow(r.EndShape, m.Right, m.Bottom, m.Left, m.Top);
            if (r.Kind == iekLabelLine) DrawLabel(r, ie, m.Left, m.Top, m.Right, m.Bottom, zy, viewCoords, supersample);
            break;
        }
        case iekBox:
            // Filtering applies to the colour drawing only. In the alpha pass the box is drawn
            // below as a plain rectangle, to record where the marker lies.
            if (r.Marker && !drawingAlpha) {
                // Each channel of the pixels under the box keeps what the
                // brush colour lets through.
                const int32_t l = std::clamp(std::min(m.Left, m.Right), 0, target.Width());
                // The pixels are written directly below, without the canvas and its clipping, so
                // the edges have to be held to the bitmap here.
                const int32_t rr = std::clamp(MapX(r.X2 + 1, viewCoords, supersample), 0, target.Width());
                const int32_t t = std::clamp(std::min(m.Top, m.Bottom), 0, target.Height());
                const int32_t b = std::clamp(MapY(r.Y2 + 1, viewCoords, supersample), 0, target.Height());
                const uint8_t cb = static_cast<uint8_t>(r.BrushColor >> 16), cg = static_cast<uint8_t>(r.BrushColor >> 8),
                              cr = static_cast<uint8_t>(r.BrushColor);
                const int bytes = target.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
                for (int32_t y = t; y < b; ++y) {
                    uint8_t* p = target.ScanLine(y);
                    // A yellow brush has 255 in red and green and 0 in blue: white paper turns
                    // yellow, while black letters stay black and readable.
                    for (int32_t x = l; x < rr; ++x) p[bytes * x] &= cb, p[bytes * x + 1] &= cg, p[bytes * x + 2] &= cr;
                }
                extend(l, t, rr, b);
                break;
            }
            ie.Rectangle(m.Left, m.Top, MapX(r.X2 + 1, viewCoords, supersample), MapY(r.Y2 + 1, viewCoords, supersample));
            extend(m.Left, m.Top, MapX(r.X2 + 1, viewCoords, supersample), MapY(r.Y2 + 1, viewCoords, supersample));
            break;
        case iekEllipse:
            ie.Ellipse(m.Left, m.Top, MapX(r.X2 + 1, viewCoords, supersample), MapY(r.Y2 + 1, viewCoords, supersample));
            extend(m.Left, m.Top, MapX(r.X2 + 1, viewCoords, supersample), MapY(r.Y2 + 1, viewCoords, supersample));
            break;
        case iekArc: {
            const double rx = (m.Right - m.Left) / 2.0, ry = (m.Bottom - m.Top) / 2.0;
            // Start and end lie on the ellipse at angles in radians, with y growing downwards. In
            // a box 100 wide and 50 high, angle 0 is the middle of the right edge and pi/2 the
            // middle of the bottom, (50, 50).
            const int32_t sx = m.Left + T32(rx + std::cos(r.ArcStartAngle) * rx);
            const int32_t sy = m.Top + T32(ry + std::sin(r.ArcStartAngle) * ry);
            const int32_t ex = m.Left + T32(rx + std::cos(r.ArcEndAngle) * rx);
            const int32_t ey = m.Top + T32(ry + std::sin(r.ArcEndAngle) * ry);
            ie.Brush.SetStyle(bsClear);
            ie.Arc(m.Left, m.Top, MapX(r.X2 + 1, viewCoords, supersample), MapY(r.Y2 + 1, viewCoords, supersample), sx, sy,
                   ex, ey);
            extend(m.Left, m.Top, MapX(r.X2 + 1, viewCoords, supersample), MapY(r.Y2 + 1, viewCoords, supersample));
            break;
        }
        case iekBitmap: DrawBitmapObject(r, ie, m, offscreen, target); break;
        case iekText: DrawText(r, ie, m, zx, zy, penWidth); break;
        case iekMemo: {
            // The box is sorted and sized from the object's own width times the scale, which is
            // how DrawMemo measures it too. An object from 10 to 109 is 100 wide and takes 150
            // pixels at 150 percent.
            TRect box{std::min(m.Left, m.Right), std::min(m.Top, m.Bottom),
                      std::min(m.Left, m.Right) + T32((std::abs(r.X2 - r.X1) + 1) * zx),
                      std::min(m.Top, m.Bottom) + T32((std::abs(r.Y2 - r.Y1) + 1) * zy)};
            if (r.HasBackgroundPicture && !drawingAlpha) DrawBitmapObject(r, ie, box, offscreen, target);
            // While its text is being edited the memo shows just a frame, one pixel outside its
            // box, so the stored text does not appear beneath the text being edited.
            if (handle == EditingObject) {
                ie.Brush.SetStyle(bsClear);
                ie.Rectangle(box.Left - 1, box.Top - 1, box.Right + 1, box.Bottom + 1);
            } else {
                DrawMemo(r, ie, box, zy, drawingAlpha);
            }
            extend(box.Left, box.Top, box.Right, box.Bottom);
            break;
        }
        case iekRuler: {
            if (m.Left == m.Right && m.Top == m.Bottom) break;
            TRect extent = r.DrawnExtent;
            DrawRuler(ie, m.Left, m.Top, m.Right, m.Bottom, font, penWidth, r.PenColor, zx, zy, r.RulerType, r.RulerUnit,
                      extent);
            r.DrawnExtent = extent;
            extend(m.Left, m.Top, m.Right, m.Bottom);
            break;
        }
        case iekAngle: {
            TPoint points[3];
            int32_t count = 0;
            // Points count up to the first unset one, so a half-finished angle is drawn with the
            // one or two points it has.
            for (const TPoint& p : r.AnglePoints) {
                if (p.X == kIEVUnsetPoint && p.Y == kIEVUnsetPoint) break;
                points[count++] = {MapX(p.X, viewCoords, supersample), MapY(p.Y, viewCoords, supersample)};
            }
            if (count == 0) break;
            TRect extent = r.DrawnExtent;
            DrawAngle(ie, points, count, font, penWidth, r.PenColor, zx, zy, extent);
            r.DrawnExtent = extent;
            for (int32_t i = 0; i < count; ++i) extend(points[i].X, points[i].Y, points[i].X, points[i].Y);
            break;
        }
        case iekPolyline: {
            const int32_t fw = r.PolyBaseRect.Right - r.PolyBaseRect.Left, fh = r.PolyBaseRect.Bottom - r.PolyBaseRect.Top;
            // The list is emptied before the checks below, so a polyline that cannot be drawn
            // leaves no handles from an earlier drawing.
            r.ViewPoints.clear();
            if ((fw == 0 && fh == 0) || r.PolyPoints.empty()) break;
            double sx = 1, sy = 1;
            GetPolylineScale(r, sx, sy);
            for (const TPoint& p : r.PolyPoints) {
                // The points are stored relative to PolyBaseRect and are moved and scaled to the
                // object's present place. With a base left of 10, a scale of 2 and X1 = 100, a
                // point at 25 becomes 100 + 30 = 130.
                const int32_t bx = r.X1 + static_cast<int32_t>(RoundHalfEven((p.X - r.PolyBaseRect.Left) * sx));
                const int32_t by = r.Y1 + static_cast<int32_t>(RoundHalfEven((p.Y - r.PolyBaseRect.Top) * sy));
                r.ViewPoints.push_back({MapX(bx, viewCoords, supersample), MapY(by, viewCoords, supersample)});
                extend(r.ViewPoints.back().X, r.ViewPoints.back().Y, r.ViewPoints.back().X, r.ViewPoints.back().Y);
            }
            if (r.PolyClosed) ie.Polygon(r.ViewPoints);
            else ie.Polyline(r.ViewPoints);
            // DrawPolylineHandles places its marks from these points in plain coordinates, so the
            // supersampling factor is taken out again once the shape is drawn.
            if (supersample > 1)
                for (TPoint& p : r.ViewPoints) p.X /= supersample, p.Y /= supersample;
            break;
        }
        case iekCustom:
            if (r.Custom) r.Custom->Draw(target, m, zx, zy, drawingAlpha);
            extend(m.Left, m.Top, m.Right, m.Bottom);
            break;
        default: break;
    }
}

// ---------------------------------------------------------------- label, text, bitmap, memo

void TVidurErVect::DrawLabel(TIEVObjRecord& r, TIECanvas& ie, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double zy,
                             bool viewCoords, int32_t supersample) {
    if (r.Text.empty()) return;
    const TIELogFont font = r.Font ? *r.Font : *template_.Font;
    ApplyFont(ie, font, zy, r.PenColor, 0);
    const std::string utf8 = WideToUtf8(r.Text);
    const TSize size = ie.Canvas.TextExtent(utf8);
    // (ax, ay) is the end that carries the label, the second one for position 1, and (ox, oy) is
    // the opposite end.
    const int32_t ax = r.LabelPosition == 1 ? x2 : x1, ay = r.LabelPosition == 1 ? y2 : y1;
    const int32_t ox = r.LabelPosition == 1 ? x1 : x2, oy = r.LabelPosition == 1 ? y1 : y2;
    TRect box{ax, ay, ax + size.cx, ay + size.cy};
    // The box is placed on the side away from the line so that the line does not cross the text.
    // With the label at (100, 100), the other end at (200, 50) and a text of 40 by 12, it runs
    // from 60 to 100 across and from 100 to 112 down.
    if (ax < ox) box.Left = ax - size.cx, box.Right = ax;
    if (ay < oy) box.Top = ay - size.cy, box.Bottom = ay;
    ie.Brush.SetColor(r.LabelBrushColor);
    ie.Brush.SetStyle(r.LabelBrushStyle);
    const TPenStyle keep = ie.Pen.Style();
    // Without a border the pen is cleared, and the default case below still fills the background
    // behind the text.
    ie.Pen.SetStyle(r.LabelBorder != 0 ? psSolid : psClear);
    switch (r.LabelBorder) {
        case 2: ie.RoundRect(box.Left, box.Top, box.Right, box.Bottom, 10, 10); break;
        // An ellipse drawn in the text's own box would cut its corners, so it is made three text
        // heights tall. The extent below allows for the same growth.
        case 3: ie.Ellipse(box.Left, box.Top - size.cy, box.Right, box.Bottom + size.cy); break;
        default: ie.Rectangle(box.Left, box.Top, box.Right, box.Bottom); break;
    }
    ie.Pen.SetStyle(keep);
    IEVTextOutRotated(ie.Canvas, box.Left, box.Top, utf8, 0, &box, r.DrawnExtent);
    ExtendRect(r.DrawnExtent, box.Left, box.Top - (r.LabelBorder == 3 ? size.cy : 0), box.Right,
               box.Bottom + (r.LabelBorder == 3 ? size.cy : 0));
    // In both cases LabelBox ends up in picture coordinates, with supersampling and any view
    // mapping taken out, so it does not depend on the zoom it was drawn at.
    if (viewCoords) {
        r.LabelBox = {ViewToBitmapX(box.Left / supersample), ViewToBitmapY(box.Top / supersample),
                      ViewToBitmapX(box.Right / supersample), ViewToBitmapY(box.Bottom / supersample)};
    } else {
        r.LabelBox = {box.Left / supersample, box.Top / supersample, box.Right / supersample, box.Bottom / supersample};
    }
}

void TVidurErVect::DrawText(TIEVObjRecord& r, TIECanvas& ie, const TRect& m, double zx, double zy, int32_t penWidth) {
    (void)penWidth;
    // Adding one before scaling makes x2 and y2 exclusive edges that include the whole last
    // picture pixel.
    const int32_t x2 = m.Left + T32((r.X2 + 1 - r.X1) * zx), y2 = m.Top + T32((r.Y2 + 1 - r.Y1) * zy);
    ExtendRect(r.DrawnExtent, int64_t{m.Left} - 1, int64_t{m.Top} - 1, int64_t{x2} + 1, int64_t{y2} + 1);
    // This method gets no handle, so the object being edited is recognised by the address of its
    // record. Only a frame is drawn for it.
    if (EditingObject >= 0 && GetObjRecord(EditingObject) == &r) {
        ie.Brush.SetStyle(bsClear);
        ie.Rectangle(m.Left - 1, m.Top - 1, x2 + 1, y2 + 1);
        return;
    }
    const TIELogFont font = r.Font ? *r.Font : *template_.Font;
    // The box height is passed on, so a font without a height of its own fills the box.
    ApplyFont(ie, font, zy, r.PenColor, y2 - m.Top);
    const int32_t angle = font.Escapement;
    if (!r.CurvePoints.empty()) {
        // One character per step along the path through the curve points.
        const double w = std::abs(x2 - m.Left), h = std::abs(y2 - m.Top);
        std::vector<std::pair<double, double>> path;
        // Curve points are fractions of the object's box: in a box 200 wide, 0.5 lies 100 pixels
        // from the left. The curve therefore follows when the object is resized.
        for (const TIEVDoublePoint& p : r.CurvePoints) path.push_back({m.Left + p.X * w, m.Top + p.Y * h});
        double length = 0;
        for (size_t i = 1; i < path.size(); ++i)
            length += std::hypot(path[i].first - path[i - 1].first, path[i].second - path[i - 1].second);
        // A path too long for a double (points far out of the box) has no
        // places to put letters at.
        if (r.Text.empty() || path.empty() || !std::isfinite(length)) return;
        // Steps are whole pixels, so a length of 205 with 10 characters gives 20. The text is
        // known not to be empty here, so the division is valid.
        const double step = std::trunc(length / static_cast<double>(r.Text.size()));
        double at = 0;
        size_t segment = 1;
        double segStart = 0;
        for (size_t k = 0; k < r.Text.size(); ++k) {
            // A pair of surrogates is one glyph, at its first unit.
            const char16_t ch = r.Text[k];
            // The second half of a pair was drawn with the first, but it still uses up a step,
            // because the step was computed from the number of UTF-16 units.
            if (ch >= 0xDC00 && ch < 0xE000 && k > 0) {
                at += step;
                continue;
            }
            // Moves on to the segment that contains the distance at, which does not decrease, so
            // the search need not start over. With segments of 30 and 50 and at = 40, segStart
            // becomes 30 and f below is 10 / 50 = 0.2.
            while (segment < path.size() &&
                   segStart + std::hypot(path[segment].first - path[segment - 1].first,
                                         path[segment].second - path[segment - 1].second) <
                       at) {
                segStart += std::hypot(path[segment].first - path[segment - 1].first,
                                       path[segment].second - path[segment - 1].second);
                ++segment;
            }
            // The path is used up, or has a single point and so no segment at all; the remaining
            // characters are left out.
            if (segment >= path.size()) break;
            const auto [ax, ay] = path[segment - 1];
            const auto [bx, by] = path[segment];
            const double seg = std::hypot(bx - ax, by - ay), f = seg > 0 ? (at - segStart) / seg : 0;
            const double px = ax + (bx - ax) * f, py = ay + (by - ay) * f;
            int32_t tenths = r.CharAngle;
            // A CharAngle of -10 makes each letter follow its segment. Other values are used
            // directly as a fixed angle in tenths of a degree.
            if (tenths == -10) {
                const double dx = bx - ax, dy = by - ay;
                double deg;
                // A nearly vertical segment is settled by its direction alone, which avoids
                // dividing by a dx close to zero.
                if (std::fabs(dx) < 0.01) deg = dy > 0 ? 270 : 90;
                else {
                    // The sign of dy is turned because y grows downwards while angles run
                    // counter-clockwise. A segment falling by 10 over 10 gives -45 degrees. The
                    // quotient cannot tell left from right, so half a turn is added for leftward
                    // segments.
                    deg = std::atan2(-dy / dx, 1) * 180 / kIEPi;
                    if (dx < 0) deg += 180;
                }
                tenths = static_cast<int32_t>(RoundHalfEven(deg * 10));
            }
            const bool pair = ch >= 0xD800 && ch < 0xDC00 && k + 1 < r.Text.size();
            const std::string one = WideToUtf8(r.Text.substr(k, pair ? 2 : 1));
            const TSize cs = ie.Canvas.TextExtent(one);
            // Centred on the baseline point: the glyph box's top-left turned.
            const double a = tenths * kIEPi / 1800, c = std::cos(a), s = std::sin(a);
            // The offset goes from the path point to the letter's top-left corner: half its width
            // back and 0.8 of its height up, where the baseline is taken to be. It is turned by
            // the same formula that IEVTextOutRotated uses, so the letter pivots on the path.
            const double u = -cs.cx / 2.0, v = -cs.cy * 0.8;
            IEVTextOutRotated(ie.Canvas, T32(px + u * c + v * s), T32(py - u * s + v * c), one, tenths, nullptr,
                           r.DrawnExtent);
            at += step;
        }
        return;
    }
    ie.Rectangle(m.Left, m.Top, x2, y2);
    const std::string utf8 = WideToUtf8(r.Text);
    const TSize size = ie.Canvas.TextExtent(utf8);
    const double a = angle * kIEPi / 1800, c = std::cos(a), s = std::sin(a);
    const int32_t bw = x2 - m.Left, bh = y2 - m.Top;
    // Keeps the text clear of the outline, in target pixels; an object without an outline needs no
    // such space.
    const int32_t allowance = r.PenStyle != psClear ? static_cast<int32_t>(RoundHalfEven(zx * (r.PenWidth + 1))) : 0;
    double x = 0;
    // Works out where the turning corner goes so that the turned text sits as asked. In a box of
    // 200 by 40 a text of 80 by 20 is centred at x = 60, y = 10 when upright. At 900 tenths it
    // starts at x = 90, y = 60 and runs upwards, still centred.
    switch (r.TextAlign) {
        case 0: x = std::fabs(s * size.cy) + allowance; break;
        case 1: x = bw - c * size.cx - allowance; break;
        default: x = (bw - c * size.cx - s * size.cy) / 2; break;
    }
    const double y = (bh - c * size.cy + s * size.cx) / 2;
    // Text larger than its box is cut off at the box's edges.
    const TRect clip{m.Left, m.Top, x2, y2};
    IEVTextOutRotated(ie.Canvas, m.Left + T32(x), m.Top + T32(y), utf8, angle, &clip, r.DrawnExtent);
}

// Draws a picture scaled into m, for picture objects as well as for the background of a memo. With
// an off-screen plane given, it stores colour and opacity separately for DrawThroughAlpha to
// blend; otherwise it blends straight onto the target.
void TVidurErVect::DrawBitmapObject(TIEVObjRecord& r, TIECanvas& ie, const TRect& m, TIEBitmap* offscreen, TBitmap& target) {
    TIEBitmap* picture = GetBitmap(r.BitmapIdx);
    const int32_t l = std::min(m.Left, m.Right), t = std::min(m.Top, m.Bottom);
    const int32_t rr = std::max(m.Left, m.Right), b = std::max(m.Top, m.Bottom);
    ExtendRect(r.DrawnExtent, l, t, int64_t{rr} + 1, int64_t{b} + 1);
    // A picture object without its picture appears as a crossed frame, while a memo simply goes
    // without a background.
    if (!picture || picture->IsEmpty()) {
        if (r.Kind != iekBitmap) return;
        ie.Brush.SetStyle(bsClear);
        ie.DrawLine(l, t, rr, b);
        ie.DrawLine(rr, t, l, b);
        ie.Rectangle(l, t, rr + 1, b + 1);
        return;
    }
    // Widths are kept in 64 bits because the edges may lie near the limits of 32 bits, and because
    // they take part in products below.
    const int64_t w = int64_t{rr} - l + 1, h = int64_t{b} - t + 1;
    // Only the part of the rectangle on the target is computed: each of its
    // pixels takes the picture's pixel (or, filtered, the mix of four) under
    // it, blended by the picture's alpha and the object's opacity; no filter
    // while dragging.
    const TRect clip = ie.Canvas.ClipRect();
    const int32_t x0 = std::max(l, clip.Left), x1 = std::min(rr + 1, clip.Right);
    const int32_t y0 = std::max(t, clip.Top), y1 = std::min(b + 1, clip.Bottom);
    if (x0 >= x1 || y0 >= y1) return;
    const bool filtered = BitmapResampleFilter != rfNone && !Dragging;
    TIEBitmap converted;
    TIEBitmap* source = picture;
    // A copy is converted, so the stored picture keeps its format. Opacity is still read from the
    // original, as hasAlpha refers to that one.
    if (picture->GetPixelFormat() != ie24RGB) {
        converted.Assign(*picture);
        converted.ConvertToPixelFormat(ie24RGB);
        source = &converted;
    }
    const bool hasAlpha = picture->GetHasAlphaChannel();
    const int32_t sw = source->GetWidth(), sh = source->GetHeight();
    const int32_t opacity = std::clamp(r.Transparency, 0, 255);
    // The border lies inside the rectangle, within the extent reported above, and is at least one
    // pixel thick when wanted.
    const int32_t thick = r.BitmapBorder ? std::max(1, r.DrawnPenWidth) : 0;
    const TRGB pen{static_cast<uint8_t>(r.PenColor >> 16), static_cast<uint8_t>(r.PenColor >> 8),
                   static_cast<uint8_t>(r.PenColor)};
    const int bytes = target.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
    TIEBitmap* plane = offscreen ? offscreen->GetAlphaChannel() : nullptr;
    for (int32_t ty = y0; ty < y1; ++ty) {
        const int64_t y = ty - t;
        uint8_t* d = target.ScanLine(ty);
        for (int32_t tx = x0; tx < x1; ++tx) {
            const int64_t x = tx - l;
            TRGB out;
            int32_t a = 255;
            // Border pixels keep a = 255, so the frame is opaque even around a translucent
            // picture.
            if (thick > 0 && (x < thick || y < thick || x >= w - thick || y >= h - thick)) {
                out = pen;
            } else if (filtered) {
                // Pixel centres are matched between target and picture. With 4 picture pixels over
                // 8, target pixel 3 falls at 3.5 * 4 / 8 - 0.5 = 1.25, which is three quarters of
                // pixel 1 and one quarter of pixel 2.
                const double fx = (x + 0.5) * sw / static_cast<double>(w) - 0.5, fy = (y + 0.5) * sh / static_cast<double>(h) - 0.5;
                const int32_t sx0 = std::clamp(T32(std::floor(fx)), 0, sw - 1), sy0 = std::clamp(T32(std::floor(fy)), 0, sh - 1);
                const int32_t sx1 = std::min(sx0 + 1, sw - 1), sy1 = std::min(sy0 + 1, sh - 1);
                // At the left edge the position can be negative, as -0.25 for pixel 0 in that
                // example. Clamping the weight gives the edge pixel unmixed, and the neighbours
                // above are held inside the picture in the same way.
                const double ax = std::clamp(fx - sx0, 0.0, 1.0), ay = std::clamp(fy - sy0, 0.0, 1.0);
                auto mix = [&](double a0, double a1, double a2, double a3) {
                    return static_cast<uint8_t>(std::lround((a0 * (1 - ax) + a1 * ax) * (1 - ay) + (a2 * (1 - ax) + a3 * ax) * ay));
                };
                const TRGB p00 = source->GetPixelTRGB(sx0, sy0), p10 = source->GetPixelTRGB(sx1, sy0);
                const TRGB p01 = source->GetPixelTRGB(sx0, sy1), p11 = source->GetPixelTRGB(sx1, sy1);
                out = {mix(p00.b, p10.b, p01.b, p11.b), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.r, p10.r, p01.r, p11.r)};
                // The picture's own alpha is filtered like its colours and then scaled by the
                // object's opacity, so soft edges stay soft at other sizes.
                if (hasAlpha)
                    a = mix(picture->GetAlpha(sx0, sy0), picture->GetAlpha(sx1, sy0), picture->GetAlpha(sx0, sy1),
                            picture->GetAlpha(sx1, sy1)) * opacity / 255;
                else
                    a = opacity;
            } else {
                // Without filtering the position is scaled in whole numbers and rounded down: with
                // 4 picture pixels over 8, target pixels 2 and 3 both take pixel 1.
                const int32_t sx = static_cast<int32_t>(std::clamp<int64_t>(x * sw / w, 0, sw - 1));
                const int32_t sy = static_cast<int32_t>(std::clamp<int64_t>(y * sh / h, 0, sh - 1));
                out = source->GetPixelTRGB(sx, sy);
                a = (hasAlpha ? picture->GetAlpha(sx, sy) : 255) * opacity / 255;
            }
            uint8_t* p = d + bytes * tx;
            // Blending here as well would apply the opacity twice, since DrawThroughAlpha blends
            // with the plane afterwards.
            if (plane) {
                // Off-screen drawing: colour as it is, opacity into the plane.
                p[0] = out.b, p[1] = out.g, p[2] = out.r;
                plane->GetScanline(ty)[tx] = static_cast<uint8_t>(a);
                continue;
            }
            p[0] = static_cast<uint8_t>((out.b * a + p[0] * (255 - a) + 127) / 255);
            p[1] = static_cast<uint8_t>((out.g * a + p[1] * (255 - a) + 127) / 255);
            p[2] = static_cast<uint8_t>((out.r * a + p[2] * (255 - a) + 127) / 255);
        }
    }
}

void TVidurErVect::DrawMemo(TIEVObjRecord& r, TIECanvas& ie, const TRect& box, double zoom, bool drawingAlpha) {
    // The memo editor, made off-screen, lays the text out and draws it; the
    // text and its formats go back to the object afterwards.
    TIETextControl layout(nullptr);
    layout.Font = r.Font ? r.Font->ToCanvasFont(r.PenColor) : template_.Font->ToCanvasFont(r.PenColor);
    layout.Font.Color = r.PenColor;
    for (int k = 0; k < 4; ++k) layout.Margins[static_cast<size_t>(k)] = r.Margins[k];
    layout.CharBrushColor = r.BrushColor;
    layout.CharBrushStyle = r.MemoBrushStyle;
    layout.DefaultAlignment = r.TextAlign;
    layout.BoxBrushColor = r.BrushColor;
    layout.BoxBrushStyle = r.BrushStyle;
    layout.SetSingleFormat(r.SingleFormat);
    layout.LineSpacing = r.LineSpacing;
    layout.BorderColor = r.BorderColor;
    layout.BorderStyle = r.BorderStyle;
    layout.FixedCharHeight = r.FixedHeight;
    // The layout works in the object's own units and scales them itself, which is why the width
    // and height passed below are not zoomed.
    layout.Zoom = zoom;
    layout.DrawingAlpha = drawingAlpha;
    if (drawingAlpha) ie.Canvas.Font.Color = r.PenColor, ie.Canvas.Brush.Color = r.BrushColor;
    // The text is copied, but the format lists are moved out of the record. Until they are moved
    // back below the record has no formats, so the steps in between must not rely on them.
    layout.LoadText(TIEMemoText{r.Text, std::move(r.CharFormats), std::move(r.FormatList)});
    const int32_t width = std::abs(r.X2 - r.X1) + 1, height = std::abs(r.Y2 - r.Y1) + 1;
    layout.LayoutAndDraw(ie.Canvas, box.Left, box.Top, width, height);
    TIEMemoText back = layout.TakeText();
    r.CharFormats = std::move(back.CharFormats);
    r.FormatList = std::move(back.Formats);
    ExtendRect(r.DrawnExtent, box.Left, box.Top, int64_t{box.Left} + T32(width * zoom),
               int64_t{box.Top} + T32(height * zoom));
}

// ---------------------------------------------------------------- grips

void TVidurErVect::DrawGrips(TIEVObjRecord& r, TIECanvas& ie) {
    // Grips are placed on the ends of a line, on the set points of an angle, and on the corners
    // and edge middles of other objects. They are mapped to the view here without supersampling,
    // as they belong to the screen and not to the object.
    std::vector<TPoint> points;
    const int32_t x1 = BitmapToViewX(r.X1), y1 = BitmapToViewY(r.Y1), x2 = BitmapToViewX(r.X2), y2 = BitmapToViewY(r.Y2);
    if (r.IsLineLike()) {
        points = {{x1, y1}, {x2, y2}};
    } else if (r.Kind == iekAngle) {
        for (const TPoint& p : r.AnglePoints)
            if (p.X != kIEVUnsetPoint || p.Y != kIEVUnsetPoint) points.push_back({BitmapToViewX(p.X), BitmapToViewY(p.Y)});
    } else {
        const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
        points = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, my}, {x2, my}, {mx, y1}, {mx, y2}};
    }
    ie.Pen.SetColor(GripPenColor);
    ie.Pen.SetStyle(psSolid);
    ie.Pen.SetWidth(1);
    ie.Pen.SetTransparency(180);
    ie.Brush.SetColor(GripBrushColor);
    ie.Brush.SetStyle(bsSolid);
    ie.Brush.SetTransparency(180);
    for (const TPoint& p : points) {
        // A grip image takes the place of the drawn shapes and is centred on the point.
        if (gripImage_.Width() > 0) {
            ie.Canvas.Draw(p.X - gripImage_.Width() / 2, p.Y - gripImage_.Height() / 2, gripImage_);
        } else if (GripShape == 0) {
            // GripSize is half a side, so a value of 4 gives a grip 8 pixels across.
            ie.Rectangle(p.X - GripSize, p.Y - GripSize, p.X + GripSize, p.Y + GripSize);
        } else {
            ie.Ellipse(p.X - GripSize, p.Y - GripSize, p.X + GripSize, p.Y + GripSize);
        }
    }
    // The centre grip is a diamond drawn in addition to the others, also for lines, at the middle
    // of the object's box.
    if (CenterGrip) {
        const int32_t cx = (std::min(x1, x2) + std::max(x1, x2)) / 2, cy = (std::min(y1, y2) + std::max(y1, y2)) / 2;
        ie.Polygon({{cx, cy - GripSize}, {cx + GripSize, cy}, {cx, cy + GripSize}, {cx - GripSize, cy}});
    }
}

// Marks the vertices of the single selected polyline with small dots. It relies on ViewPoints as
// left by drawing the object to the view, and pen and brush are set in full because DrawGrips has
// left its own translucent ones on the canvas.
void TVidurErVect::DrawPolylineHandles(TIECanvas& ie) {
    if (selection_.size() != 1) return;
    TIEVObjRecord* r = GetObjRecord(selection_[0]);
    if (!r || r->Kind != iekPolyline) return;
    ie.Pen.SetColor(0), ie.Pen.SetStyle(psSolid), ie.Pen.SetWidth(1), ie.Pen.SetTransparency(255);
    ie.Brush.SetColor(0x0000FF), ie.Brush.SetStyle(bsSolid), ie.Brush.SetTransparency(255);
    for (const TPoint& p : r->ViewPoints) ie.Ellipse(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}
