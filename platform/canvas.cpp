/*
 * Draws lines, shapes, text and copied pictures into a bitmap. A call on a bitmap with more than
 * one device pixel to a layout pixel mostly opens a TDeviceScope and calls itself again with its
 * coordinates multiplied, so the lower part of such a method works in device pixels. Shapes are
 * cut into horizontal spans, which BrushSpan and PenSpan limit to clip_, while Put tests the pixel
 * mask that exists when the clip is not a plain rectangle. Faces and small glyphs are shared by
 * the whole process under SharedFacesLock, and can be written to a file for the next start. Larger
 * jobs are charged with ChargeWork before they are carried out.
 */
#include "platform/canvas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/font_match.h"
#include "platform/kept_glyphs.h"
#include "platform/stream.h"
#include "platform/work_budget.h"

namespace {

// The three colour bytes of each of count four-byte pixels, the fourth byte
// of each pixel written to kept; the two rows never overlap, which lets the
// compiler copy several pixels at a time.
void CopyColourBytes(uint8_t* __restrict to, const uint8_t* __restrict from, int32_t count) {
    // The mask is laid out as bytes in memory and then loaded as a word, so it selects the first
    // three bytes of a pixel whatever the byte order of the machine.
    constexpr uint8_t colourBytes[4] = {0xFF, 0xFF, 0xFF, 0};
    uint32_t colour;
    std::memcpy(&colour, colourBytes, 4);
    for (int32_t x = 0; x < count; ++x) {
        uint32_t out, in;
        std::memcpy(&out, to + 4 * x, 4);
        std::memcpy(&in, from + 4 * x, 4);
        out = (out & ~colour) | (in & colour);
        std::memcpy(to + 4 * x, &out, 4);
    }
}

constexpr double kPi = 3.14159265358979323846;

// The result has red in bits 16 to 23 and blue in the lowest byte, the form that Get, Put, Mix and
// RasterOp work with. Red 255, green 128 and blue 0 give 0xFF8000. A TColor must pass through here
// before it is compared with a pixel or stored.
uint32_t ToRgb(uint32_t color) {
    const TColor c = ColorToRGB(static_cast<TColor>(color));
    return uint32_t{RedOf(c)} << 16 | uint32_t{GreenOf(c)} << 8 | BlueOf(c);
}

// The way back from ToRgb; the casts drop whatever stands above each colour byte.
TColor ToColor(uint32_t rgb) {
    return RGBColor(static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb));
}

// Combines two 0xRRGGBB values. The complements would also set the top byte, so they are cut to 24
// bits: R2_NOT on 0x00FF00 gives 0xFF00FF. A mode without a case here paints the pen's colour as
// it is.
uint32_t Mix(uint32_t destination, uint32_t pen, int32_t mode) {
    switch (mode) {
        case R2_BLACK: return 0;
        case R2_WHITE: return 0xFFFFFF;
        case R2_NOT: return ~destination & 0xFFFFFF;
        case R2_XORPEN: return (destination ^ pen) & 0xFFFFFF;
        case R2_MASKPEN: return destination & pen;
        case R2_NOTXORPEN: return ~(destination ^ pen) & 0xFFFFFF;
        case R2_MERGEPEN: return (destination | pen) & 0xFFFFFF;
        case R2_NOP: return destination;
        default: return pen;
    }
}

// The counterpart of Mix for copied pictures, used by CopyRect when CopyMode is not SRCCOPY. A
// code without a case here copies the source.
uint32_t RasterOp(uint32_t destination, uint32_t source, uint32_t rop) {
    switch (rop) {
        case SRCPAINT: return destination | source;
        case SRCAND: return destination & source;
        case SRCINVERT: return destination ^ source;
        case NOTSRCCOPY: return ~source & 0xFFFFFF;
        case DSTINVERT: return ~destination & 0xFFFFFF;
        case BLACKNESS: return 0;
        case WHITENESS: return 0xFFFFFF;
        default: return source;
    }
}

// The system's hatch patterns, one byte a row, bit 7 the leftmost pixel.
constexpr uint8_t kHatches[6][8] = {
    {0xFF, 0, 0, 0, 0, 0, 0, 0},                                 // horizontal
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},            // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},            // forward diagonal: top-left to bottom-right
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},            // backward diagonal
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},            // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},            // diagonal cross
};

// On and off runs of the cosmetic pen styles, in pixels.
std::vector<int32_t> DashRuns(int32_t style) {
    // Entries at even places are drawn and those at odd places are gaps. Each list has an even
    // length, so the parity still holds when PenLine starts the list again: PS_DASHDOT repeats
    // every 24 pixels. An empty list means an unbroken line.
    switch (style) {
        case PS_DASH: return {18, 6};
        case PS_DOT: return {3, 3};
        case PS_DASHDOT: return {9, 6, 3, 6};
        case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
        default: return {};
    }
}

// Drawing while a load runs (a metafile's records, say) is charged to it:
// a pixel a unit, counted over the part of a shape's box inside the clip
// before it is painted.
void ChargeArea(int64_t left, int64_t top, int64_t right, int64_t bottom, const TRect& clip) {
    // The differences are taken in 64 bits so that boxes far outside the canvas cannot overflow. A
    // box of 100 by 10 at the origin, under a clip from 50 to 80 across and 0 to 5 down, costs 30
    // * 5 = 150 units; one that misses the clip costs nothing.
    const int64_t width = std::min<int64_t>(right, clip.Right) - std::max<int64_t>(left, clip.Left);
    const int64_t height = std::min<int64_t>(bottom, clip.Bottom) - std::max<int64_t>(top, clip.Top);
    if (width > 0 && height > 0) ChargeWork(width * height);
}

// Integer division cuts towards zero, so negative values need their own branch: CeilDiv(7, 2) is 4
// and CeilDiv(-7, 2) is -3. The divisor must be positive.
int32_t CeilDiv(int32_t value, int32_t by) { return value >= 0 ? (value + by - 1) / by : -(-value / by); }
// Rounds down on both sides of zero, so FloorDiv(7, 2) is 3 and FloorDiv(-7, 2) is -4. The divisor
// must be positive here too.
int32_t FloorDiv(int32_t value, int32_t by) { return value >= 0 ? value / by : -((-value + by - 1) / by); }

// A region of layout pixels as device pixels, and back (covering every
// device pixel of it).
TRegion ScaleRegion(const TRegion& region, int32_t scale) {
    // Multiplying the edges is exact, and rectangles that touched before still touch afterwards.
    TRegion out;
    for (const TRect& r : region.Rects())
        out.Combine(TRegion(TRect{r.Left * scale, r.Top * scale, r.Right * scale, r.Bottom * scale}), RGN_OR);
    return out;
}

TRegion ShrinkRegion(const TRegion& region, int32_t scale) {
    // Left and top round down while right and bottom round up. At scale 2 the device columns 3 to
    // 5 become layout columns 1 to 3, which scale back to 2 to 6, so a region taken through both
    // conversions can grow.
    TRegion out;
    for (const TRect& r : region.Rects())
        out.Combine(TRegion(TRect{FloorDiv(r.Left, scale), FloorDiv(r.Top, scale), CeilDiv(r.Right, scale),
                                  CeilDiv(r.Bottom, scale)}),
                    RGN_OR);
    return out;
}

double Wrap(double angle) {
    // std::fmod keeps the sign of its first argument, so a negative remainder gets a full turn
    // added: -kPi / 2 becomes 3 * kPi / 2. The angle tests in DrawShape compare such non-negative
    // values.
    angle = std::fmod(angle, 2 * kPi);
    return angle < 0 ? angle + 2 * kPi : angle;
}

}  // namespace

// The index is held to the table's six rows, so 9 gives the diagonal cross. The eight bytes
// returned belong to a constant table and stay valid.
const uint8_t* HatchPattern(int32_t hatch) { return kHatches[std::clamp(hatch, 0, 5)]; }

// A Height of -16 gives 12 points. A positive Height gives a negative number here.
int32_t TCanvasFont::Size() const {
    // Height = -points * 96 / 72, rounded; a cell height gives no size of its own.
    return static_cast<int32_t>(std::lround(-Height * 72.0 / 96.0));
}

// Ten points are 13.33 pixels and are stored as -13, which Size reads back as 9.75, rounded to 10.
// The minus sign marks an em height; FontEmPixels takes a positive value for the height of a cell.
void TCanvasFont::SetSize(int32_t points) { Height = -static_cast<int32_t>(std::lround(points * 96.0 / 72.0)); }

// A box with elliptic corners: an ellipse when the corners are the whole
// box, a rectangle when they are empty. Coordinates are edges of pixels.
struct TCanvas::TShape {
    // Fractions are needed here, because a half-pixel centre or radius is common and Inset works
    // on the same fields.
    double Left, Top, Right, Bottom;
    double RadiusX, RadiusY;  // of the corner ellipses
    // Pixels of row y inside; false when none.
    bool Span(int32_t y, int32_t& x1, int32_t& x2) const {
        // A row counts when its centre line lies within the shape, so row 0 is tested at 0.5.
        const double yc = y + 0.5;
        if (Right <= Left || Bottom <= Top || yc < Top || yc > Bottom) return false;
        // The distance by which the corner curve moves both ends of the row inwards. It stays zero
        // for rows between the upper and the lower corners, and for shapes without corners.
        double inset = 0;
        if (RadiusX > 0 && RadiusY > 0) {
            double dy = 0;
            if (yc < Top + RadiusY) dy = Top + RadiusY - yc;
            else if (yc > Bottom - RadiusY) dy = yc - (Bottom - RadiusY);
            if (dy > 0) {
                // The cap keeps a rounding error from making the value under the root negative.
                // For a circle in a box of 8 by 8, row 0 has dy = 3.5 and t = 0.875, so the inset
                // is about 2.06 and the row covers pixels 2 to 5.
                const double t = std::min(1.0, dy / RadiusY);
                inset = RadiusX * (1 - std::sqrt(1 - t * t));
            }
        }
        // A pixel belongs to the row when its centre lies between the two edges. Both results are
        // included in the span, unlike the right edge of a TRect.
        x1 = static_cast<int32_t>(std::ceil(Left + inset - 0.5));
        x2 = static_cast<int32_t>(std::floor(Right - inset - 0.5));
        return x2 >= x1;
    }
    // Moves the four sides inwards by w and shrinks the corner radii with them, which leaves a
    // ring of width w for the pen. A shape narrower than twice w turns inside out, and Span then
    // answers false for each row.
    TShape Inset(double w) const {
        return TShape{Left + w, Top + w, Right - w, Bottom - w, std::max(0.0, RadiusX - w), std::max(0.0, RadiusY - w)};
    }
};

// What SaveDC keeps (complete before the constructor and destructor,
// which make and free the stack of them).
struct TCanvas::TSavedState {
    TCanvasPen Pen;
    TCanvasBrush Brush;
    TCanvasFont Font;
    TPoint PenPos;
    uint32_t CopyMode;
    int32_t StretchMode, PolyFillMode;
    TRect Clip;
    // Null when the saved clip was a plain rectangle; RestoreDC chooses its way of restoring by
    // this, and then uses Clip instead.
    std::shared_ptr<const TRegion> Region;
    bool ClipSet;
};

// A call on a scaled canvas runs inside one of these: the pen width, the
// font height and the pen position are device pixels until it ends.
struct TCanvas::TDeviceScope {
    // Setting device_ sends the call a method makes to itself down its unscaled branch. Scopes
    // must not be nested, since the end of an inner one would clear device_ and scale the pen
    // position back while the outer one is still at work.
    explicit TDeviceScope(TCanvas& canvas)
        : Canvas(canvas), PenWidth(canvas.Pen.Width), FontHeight(canvas.Font.Height) {
        Canvas.device_ = true;
        // LayoutEm needs the unscaled height, because Font.Height is multiplied two lines below.
        Canvas.layoutFontHeight_ = FontHeight;
        // A width of 0 counts as one layout pixel. At scale 2 a pen of width 0 becomes 2 device
        // pixels wide, and a font height of 0 becomes -24.
        Canvas.Pen.Width = std::max(1, PenWidth) * Canvas.scale_;
        Canvas.Font.Height = (FontHeight == 0 ? -12 : FontHeight) * Canvas.scale_;
        Canvas.PenPos = Canvas.Up(Canvas.PenPos);
    }
    ~TDeviceScope() {
        // The position is converted back, not restored, so that the place where TextOut left the
        // pen reaches the caller. The pen width and font height return to their old values,
        // whatever was assigned to them inside the scope.
        Canvas.PenPos = TPoint{FloorDiv(Canvas.PenPos.X, Canvas.scale_), FloorDiv(Canvas.PenPos.Y, Canvas.scale_)};
        Canvas.Pen.Width = PenWidth;
        Canvas.Font.Height = FontHeight;
        Canvas.device_ = false;
    }
    TDeviceScope(const TDeviceScope&) = delete;
    TDeviceScope& operator=(const TDeviceScope&) = delete;
    TCanvas& Canvas;
    int32_t PenWidth, FontHeight;
};

// The scale is read from the bitmap once, here, and the clip starts as the whole bitmap.
TCanvas::TCanvas(TBitmap& bitmap) : bitmap_(bitmap), scale_(bitmap.DevicePixelRatio()) { ResetClip(); }

TCanvas::~TCanvas() = default;

std::u16string TCanvas::Utf8Text(const std::string& utf8) { return Utf8ToWide(utf8); }

TRect TCanvas::ClipRect() const {
    // clip_ is held in device pixels. Going back to layout pixels, the right and bottom edges
    // round up so that a layout pixel partly inside the clip is included: 3 to 5 at scale 2
    // becomes 1 to 3.
    if (!Scaled()) return clip_;
    return TRect{clip_.Left / scale_, clip_.Top / scale_, CeilDiv(clip_.Right, scale_), CeilDiv(clip_.Bottom, scale_)};
}

// An empty mask_ tells Put and the fast paths of BrushSpan that clip_ alone decides. The cleared
// clipSet_ makes GetClipRegion report that no clip was selected.
void TCanvas::ResetClip() {
    clip_ = TRect{0, 0, bitmap_.Width(), bitmap_.Height()};
    region_.reset();
    mask_.clear();
    clipSet_ = false;
}

// Cutting the region to the bitmap comes first, because UseClip turns its rectangles into mask
// positions without testing them.
void TCanvas::ApplyClip(TRegion region, bool set) {
    region.Combine(TRegion(TRect{0, 0, bitmap_.Width(), bitmap_.Height()}), RGN_AND);
    UseClip(std::make_shared<const TRegion>(std::move(region)), set);
}

// Takes over a region that must already lie within the bitmap. A rectangular one is kept as clip_
// alone; for other shapes clip_ is the bounding box, mask_ gives the answer for each pixel and
// region_ is kept for later combinations.
void TCanvas::UseClip(std::shared_ptr<const TRegion> region, bool set) {
    clipSet_ = set;
    clip_ = region->Bounds();
    mask_.clear();
    region_.reset();
    if (region->IsRectangle()) return;
    // A pixel mask keeps the test of a pixel as cheap as the rectangle's.
    ChargeWork(int64_t{bitmap_.Width()} * bitmap_.Height());
    const size_t width = static_cast<size_t>(bitmap_.Width());
    // One byte for each bitmap pixel, row after row, so that the entry of a pixel is y * width +
    // x.
    mask_.assign(width * static_cast<size_t>(bitmap_.Height()), 0);
    for (const TRect& r : region->Rects())
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            std::fill_n(mask_.begin() + static_cast<std::ptrdiff_t>(y * width + static_cast<size_t>(r.Left)),
                        r.Right - r.Left, uint8_t{1});
    // The pointer is moved last because the loop above still reads through it.
    region_ = std::move(region);
}

void TCanvas::IntersectClipRect(const TRect& rect) {
    const TRect r = NormalizeRect(Scaled() ? Up(rect) : rect);
    clipSet_ = true;
    // With an irregular clip the mask has to be built anew, which ApplyClip does. A rectangle cut
    // by a rectangle stays one and needs just the four edges below.
    if (region_) {
        TRegion region(*region_);
        region.Combine(TRegion(r), RGN_AND);
        ApplyClip(std::move(region), true);
        return;
    }
    // The right edge is never set left of the left one. A clip from 0 to 10 cut with 20 to 30
    // becomes 20 to 20, which is empty, and the loops that run up to Right then do nothing.
    clip_.Left = std::max(clip_.Left, r.Left);
    clip_.Top = std::max(clip_.Top, r.Top);
    clip_.Right = std::max(clip_.Left, std::min(clip_.Right, r.Right));
    clip_.Bottom = std::max(clip_.Top, std::min(clip_.Bottom, r.Bottom));
}

// The rectangle stays in layout pixels here, since CombineClipRegion does the scaling.
void TCanvas::ExcludeClipRect(const TRect& rect) { CombineClipRegion(TRegion(rect), RGN_DIFF); }

void TCanvas::SelectClipRegion(const TRegion* region) {
    // A null pointer takes the clip away altogether, while an empty region is a clip that lets
    // nothing through.
    if (!region) ResetClip();
    else ApplyClip(Scaled() ? ScaleRegion(*region, scale_) : *region, true);
}

bool TCanvas::GetClipRegion(TRegion& region) const {
    // The region is filled in even when the answer is false; it then describes the area drawn to
    // without a selected clip. On a scaled canvas it covers partly clipped layout pixels whole.
    region = region_ ? *region_ : TRegion(clip_);
    if (Scaled()) region = ShrinkRegion(region, scale_);
    return clipSet_;
}

void TCanvas::CombineClipRegion(const TRegion& region, int32_t operation) {
    // The clip rectangle stands in when no region is held, so RGN_DIFF on a fresh canvas removes
    // its part from the whole bitmap. ApplyClip cuts off whatever a union adds beyond the bitmap.
    TRegion current = region_ ? *region_ : TRegion(clip_);
    current.Combine(Scaled() ? ScaleRegion(region, scale_) : region, operation);
    ApplyClip(std::move(current), true);
}

// Returns the depth of the stack after saving, so the first state has the number 1. RestoreDC
// takes that number.
int TCanvas::SaveDC() {
    // The clip region is shared, not copied: a file may save a region of
    // megabytes as often as it likes.
    saved_.push_back(
        TSavedState{Pen, Brush, Font, PenPos, CopyMode, StretchMode, PolyFillMode, clip_, region_, clipSet_});
    return static_cast<int>(saved_.size());
}

bool TCanvas::RestoreDC(int saved) {
    if (saved_.empty()) return false;
    // Zero or a negative number takes the newest state. A positive one is a number from SaveDC,
    // and a number above the depth fails without changing anything.
    size_t index = saved_.size() - 1;
    if (saved > 0) {
        if (static_cast<size_t>(saved) > saved_.size()) return false;
        index = static_cast<size_t>(saved) - 1;
    }
    // The state is moved out before the stack is cut at its place. Restoring number 1 of three
    // therefore drops 2 and 3 as well.
    TSavedState state = std::move(saved_[index]);
    saved_.resize(index);
    Pen = state.Pen;
    Brush = state.Brush;
    Font = state.Font;
    PenPos = state.PenPos;
    CopyMode = state.CopyMode;
    StretchMode = state.StretchMode;
    PolyFillMode = state.PolyFillMode;
    if (state.Region) {
        const TRect bounds = state.Region->Bounds();
        // Saved on a bitmap of another size, it is cut to this one's.
        if (bounds.Right <= bitmap_.Width() && bounds.Bottom <= bitmap_.Height())
            UseClip(std::move(state.Region), state.ClipSet);
        else ApplyClip(*state.Region, state.ClipSet);
    } else {
        // The reset removes the region and mask in force now; without it the old mask would go on
        // hiding pixels inside the restored rectangle.
        ResetClip();
        clip_ = state.Clip;
        clipSet_ = state.ClipSet;
    }
    return true;
}

// Does not test the coordinates; callers hold them within the clip first.
uint32_t TCanvas::Get(int32_t x, int32_t y) const { return bitmap_.PixelColor(bitmap_.ScanLine(y), x); }

// The single place where one pixel is stored through the mask. The coordinates must already lie
// within clip_, because they index the mask and the row directly. The fast paths of BrushSpan and
// CopyRect write without it, and so require an empty mask.
void TCanvas::Put(int32_t x, int32_t y, uint32_t rgb, int32_t mix) {
    if (!mask_.empty() && !mask_[static_cast<size_t>(y) * static_cast<size_t>(bitmap_.Width()) + x]) return;
    uint8_t* row = bitmap_.ScanLine(y);
    const TPixelFormat format = bitmap_.PixelFormat();
    // The other mixes depend on what is there now, so the old pixel is read just for them.
    if (mix != R2_COPYPEN) rgb = Mix(bitmap_.PixelColor(row, x), rgb, mix);
    if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit || format == TPixelFormat::pfDevice ||
        format == TPixelFormat::pfCustom) {
        // The direct formats hold blue, green and red in this order. In the four-byte ones the
        // last byte is left as it was.
        uint8_t* p = row + static_cast<size_t>(x) * (format == TPixelFormat::pf24bit ? 3 : 4);
        p[0] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb >> 16);
    } else {
        bitmap_.SetPixelColor(row, x, rgb);
    }
}

TColor TCanvas::GetPixel(int32_t x, int32_t y) const {
    // A layout pixel is a block on a scaled canvas, and its upper left device pixel answers for
    // it.
    if (Scaled()) {
        x *= scale_;
        y *= scale_;
    }
    if (!Inside(x, y)) return -1;
    return ToColor(Get(x, y));
}

namespace {

// Rows of bits, bit i of a row in word i / 64: the pixels a flood fill may
// still take.
bool BitAt(const uint64_t* words, int32_t i) { return (words[i >> 6] >> (i & 63)) & 1; }

// The first index from i, below end, whose bit is set (or clear); end if none.
int32_t NextBit(const uint64_t* words, int32_t i, int32_t end, bool set) {
    // Looks at a whole word at a time; inverting the word lets the same search find clear bits.
    // With bits 3, 4 and 7 set, the next set bit from 5 is 7 and the next clear bit from 3 is 5.
    while (i < end) {
        uint64_t word = set ? words[i >> 6] : ~words[i >> 6];
        // Hides the bits below i in the first word, which would otherwise be found again.
        word &= ~uint64_t{0} << (i & 63);
        // A hit can lie in the unused part of the last word, beyond end, so the result is cut to
        // end.
        if (word) return std::min(end, (i & ~63) + std::countr_zero(word));
        i = (i & ~63) + 64;
    }
    return end;
}

// Clears the bits from..to (to included).
void ClearBits(uint64_t* words, int32_t from, int32_t to) {
    for (int32_t i = from; i <= to;) {
        const int32_t base = i & ~63, end = std::min(to + 1, base + 64);
        // A shift by 64 is undefined, so a full word has a case of its own. Clearing 60 to 70
        // takes bits 60 to 63 of the first word and bits 0 to 6 of the second.
        const uint64_t below = end - base == 64 ? ~uint64_t{0} : (uint64_t{1} << (end - base)) - 1;
        words[i >> 6] &= ~(below & (~uint64_t{0} << (i & 63)));
        i = end;
    }
}

// The last index below i whose bit is clear; -1 if none.
int32_t PreviousClearBit(const uint64_t* words, int32_t i) {
    for (int32_t j = i - 1; j >= 0; j = (j & ~63) - 1) {
        // The shift brings bit j to the top and fills with zeros below, so the count of leading
        // zeros is the distance to the nearest clear bit. With bit 2 clear, bits 3 to 9 set and i
        // = 9, the count from j = 8 is 6 and the result 2.
        const uint64_t word = ~words[j >> 6] << (63 - (j & 63));
        if (word) return j - std::countl_zero(word);
    }
    return -1;
}

}  // namespace

void TCanvas::FloodFill(int32_t x, int32_t y, TColor color, TFillStyle style) {
    // On a scaled canvas the fill starts from the upper left device pixel of the layout pixel's
    // block.
    if (Scaled()) {
        const TDeviceScope scope(*this);
        FloodFill(x * scale_, y * scale_, color, style);
        return;
    }
    if (Brush.Style == BS_NULL || !Inside(x, y)) return;
    const TRect box{std::max(clip_.Left, 0), std::max(clip_.Top, 0), std::min(clip_.Right, bitmap_.Width()),
                    std::min(clip_.Bottom, bitmap_.Height())};
    const int32_t width = box.Right - box.Left;
    ChargeArea(box.Left, box.Top, box.Right, box.Bottom, box);
    // Rounded up to whole words, so a box 100 pixels wide takes two words a row.
    const size_t words = (static_cast<size_t>(width) + 63) / 64;
    const uint32_t target = ToRgb(static_cast<uint32_t>(color) & 0xFFFFFFu);
    // With fsSurface a pixel is open when it has the given colour. Otherwise the colour is the
    // border, and pixels that differ from it are open.
    const bool surface = style == fsSurface;
    const TPixelFormat format = bitmap_.PixelFormat();
    const size_t bitmapWidth = static_cast<size_t>(bitmap_.Width());
    // A row is read once, when the fill first reaches it: a bit for each
    // pixel of the clip's box that is in the area. Taking a pixel into a
    // span clears its bit.
    std::vector<uint64_t> open(words * static_cast<size_t>(box.Bottom - box.Top), 0);
    // A row whose pixels were all taken has the same empty bits as a row not read yet. Without
    // this flag it would be read again, its pixels would open anew and the search would not end.
    std::vector<uint8_t> read(static_cast<size_t>(box.Bottom - box.Top), 0);
    auto rowOf = [&](int32_t py) {
        uint64_t* bits = open.data() + static_cast<size_t>(py - box.Top) * words;
        if (read[static_cast<size_t>(py - box.Top)]) return bits;
        read[static_cast<size_t>(py - box.Top)] = 1;
        const uint8_t* line = bitmap_.ScanLine(py);
        auto mark = [&](int32_t i, bool same) { bits[i >> 6] |= uint64_t{same == surface} << (i & 63); };
        if (format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit || format == TPixelFormat::pfDevice ||
            format == TPixelFormat::pfCustom) {
            const size_t step = format == TPixelFormat::pf24bit ? 3 : 4;
            const uint8_t* row = line + static_cast<size_t>(box.Left) * step;
            auto same = [&](const uint8_t* p) {
                return (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16) == target;
            };
            // Sixty-four pixels at a time: a run of one colour (the common
            // case: the area itself, or what lies beyond it) is one test.
            for (int32_t i = 0; i < width; i += 64) {
                const uint8_t* chunk = row + static_cast<size_t>(i) * step;
                const int32_t n = std::min(64, width - i);
                // Comparing the chunk with itself moved by one pixel shows that each pixel equals
                // the next. In four-byte formats the last byte takes part as well; if just that
                // one differs, the chunk goes through the slower loop with the same result.
                if (n > 1 && std::memcmp(chunk, chunk + step, static_cast<size_t>(n - 1) * step) == 0) {
                    // The bits start out clear, so a uniform chunk outside the area needs no
                    // writing.
                    if (same(chunk) == surface) bits[i >> 6] = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
                    continue;
                }
                for (int32_t k = 0; k < n; ++k) mark(i + k, same(chunk + static_cast<size_t>(k) * step));
            }
        } else {
            for (int32_t i = 0; i < width; ++i) mark(i, bitmap_.PixelColor(line, box.Left + i) == target);
        }
        if (!mask_.empty()) {
            // Pixels hidden by the clip mask are closed like a border, so the fill neither paints
            // them nor passes through them.
            const uint8_t* inside = mask_.data() + static_cast<size_t>(py) * bitmapWidth + box.Left;
            for (int32_t i = 0; i < width; ++i)
                if (!inside[i]) bits[i >> 6] &= ~(uint64_t{1} << (i & 63));
        }
        return bits;
    };

    struct TSpan {
        int32_t Left, Right, Y;  // in the box, Right included
    };
    std::vector<TSpan> spans;
    // Columns in the search count from the left of the box, as the bits do, while rows are those
    // of the bitmap.
    std::vector<TPoint> pending{TPoint{x - box.Left, y}};
    while (!pending.empty()) {
        const TPoint p = pending.back();
        pending.pop_back();
        uint64_t* bits = rowOf(p.Y);
        // A span found after this seed was put aside may already have taken its pixel.
        if (!BitAt(bits, p.X)) continue;
        // The seed lies somewhere in its run of open pixels, and the run is taken whole in both
        // directions. Each seed that gets this far clears at least one bit, which is why the loop
        // ends.
        const int32_t left = PreviousClearBit(bits, p.X) + 1;
        const int32_t right = NextBit(bits, p.X, width, false) - 1;
        ClearBits(bits, left, right);
        spans.push_back(TSpan{left, right, p.Y});
        // One seed for each run of open pixels next to the span.
        for (const int32_t next : {p.Y - 1, p.Y + 1}) {
            if (next < box.Top || next >= box.Bottom) continue;
            const uint64_t* nextBits = rowOf(next);
            // Jumps from the start of a run to its end and on to the next one. Under a span from 2
            // to 9, a row open at 0 to 3 and 6 to 7 gives the seeds 2 and 6; the first widens to 0
            // to 3 when its turn comes.
            for (int32_t i = NextBit(nextBits, left, right + 1, true); i <= right;
                 i = NextBit(nextBits, NextBit(nextBits, i, right + 1, false), right + 1, true))
                pending.push_back(TPoint{i, next});
        }
    }
    // Painting waits until the search is over, so that the search sees the picture as it was. No
    // pixel is in two spans, so a mixing pen mode changes each one once.
    for (const TSpan& span : spans) BrushSpan(box.Left + span.Left, box.Left + span.Right, span.Y);
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        // The colour goes into each device pixel of the block, and each is tested against the clip
        // by itself.
        for (int32_t dy = 0; dy < scale_; ++dy)
            for (int32_t dx = 0; dx < scale_; ++dx) SetPixel(x * scale_ + dx, y * scale_ + dy, color);
        return;
    }
    if (Inside(x, y)) Put(x, y, ToRgb(static_cast<uint32_t>(color)), R2_COPYPEN);
}

void TCanvas::BlendPixel(int32_t x, int32_t y, TColor color, uint8_t coverage) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        for (int32_t dy = 0; dy < scale_; ++dy)
            for (int32_t dx = 0; dx < scale_; ++dx) BlendPixel(x * scale_ + dx, y * scale_ + dy, color, coverage);
        return;
    }
    if (coverage == 0 || !Inside(x, y)) return;
    const uint32_t s = ToRgb(static_cast<uint32_t>(color));
    // Full coverage replaces the pixel, so the old colour need not be read.
    if (coverage == 255) {
        Put(x, y, s, R2_COPYPEN);
        return;
    }
    const uint32_t d = Get(x, y);
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t dc = (d >> shift) & 255, sc = (s >> shift) & 255;
        // Adding 127 before the division by 255 rounds to the nearest value. A channel of 200
        // under a source of 0 at coverage 64 becomes (200 * 191 + 127) / 255 = 150.
        out |= ((dc * (255u - coverage) + sc * coverage + 127) / 255) << shift;
    }
    Put(x, y, out, R2_COPYPEN);
}

// Paints one row from x1 to x2, both included, with the brush. Filled shapes, rectangles and flood
// fills end here, so this is where hatches, patterns and the clip take effect for them.
void TCanvas::BrushSpan(int32_t x1, int32_t x2, int32_t y) {
    if (Brush.Style == BS_NULL || y < clip_.Top || y >= clip_.Bottom) return;
    x1 = std::max(x1, clip_.Left);
    x2 = std::min(x2, clip_.Right - 1);
    if (x2 < x1) return;
    const uint32_t rgb = ToRgb(Brush.Color);
    // A pattern needs a colour for each pixel of its tile; if it lacks them, the span falls
    // through and is painted in Brush.Color.
    if (Brush.Style == BS_PATTERN && Brush.Pattern && Brush.Pattern->Width > 0 && Brush.Pattern->Height > 0 &&
        Brush.Pattern->Colors.size() >= size_t(Brush.Pattern->Width) * size_t(Brush.Pattern->Height)) {
        const TBrushPattern& tile = *Brush.Pattern;
        // The tile is laid out from the canvas origin in layout pixels, so neighbouring shapes
        // join without a break. At scale 2 and with a tile 8 wide, device column 18 takes tile
        // column (18 / 2) % 8 = 1.
        const uint32_t* row = tile.Colors.data() + static_cast<size_t>((y / scale_) % tile.Height) * tile.Width;
        for (int32_t x = x1; x <= x2; ++x) Put(x, y, ToRgb(row[(x / scale_) % tile.Width]), Pen.Mode);
        return;
    }
    // The pen's mix applies to what the brush paints as well.
    if (Brush.Style == BS_HATCHED || Pen.Mode != R2_COPYPEN) {
        // (A hatch keeps its size in layout pixels.)
        const uint8_t bits = Brush.Style == BS_HATCHED ? HatchPattern(Brush.Hatch)[(y / scale_) & 7] : 0xFF;
        // The byte 0xFF passes each column, which lets an unhatched brush with a mixing pen mode
        // share this loop. The gaps of a hatch are left unpainted.
        for (int32_t x = x1; x <= x2; ++x)
            if (bits & (0x80 >> ((x / scale_) & 7))) Put(x, y, rgb, Pen.Mode);
        return;
    }
    const TPixelFormat format = bitmap_.PixelFormat();
    // This branch and the next write to the row directly, past the test in Put, and so need an
    // empty mask.
    if (format == TPixelFormat::pf24bit && mask_.empty()) {
        // One pixel, then copies of what is filled, doubling: a wide fill
        // costs a few block copies.
        uint8_t* p = bitmap_.ScanLine(y) + static_cast<size_t>(x1) * 3;
        p[0] = static_cast<uint8_t>(rgb);
        p[1] = static_cast<uint8_t>(rgb >> 8);
        p[2] = static_cast<uint8_t>(rgb >> 16);
        const size_t bytes = static_cast<size_t>(x2 - x1 + 1) * 3;
        // Each copy takes no more than what is already filled, so source and target do not
        // overlap. Ten pixels are 30 bytes, filled up to 3, 6, 12, 24 and 30.
        for (size_t done = 3; done < bytes;) {
            const size_t more = std::min(done, bytes - done);
            std::memcpy(p + done, p, more);
            done += more;
        }
        return;
    }
    if ((format == TPixelFormat::pf32bit || format == TPixelFormat::pfDevice || format == TPixelFormat::pfCustom) &&
        mask_.empty()) {
        // Blue, green and red as Put writes them; the fourth byte stays.
        static_assert(std::endian::native == std::endian::little);
        uint8_t* row = bitmap_.ScanLine(y) + static_cast<size_t>(x1) * 4;
        const uint32_t colour = rgb & 0xFFFFFFu;
        for (int32_t x = x1; x <= x2; ++x, row += 4) {
            uint32_t pixel;
            std::memcpy(&pixel, row, 4);
            pixel = (pixel & 0xFF000000u) | colour;
            std::memcpy(row, &pixel, 4);
        }
        return;
    }
    // A masked canvas and the remaining pixel formats go through Put pixel by pixel.
    for (int32_t x = x1; x <= x2; ++x) Put(x, y, rgb, R2_COPYPEN);
}

void TCanvas::PenSpan(int32_t x1, int32_t x2, int32_t y) {
    if (Pen.Style == PS_NULL || y < clip_.Top || y >= clip_.Bottom) return;
    // Cutting the span to the clip may leave x2 below x1; the loop then does nothing. Dashes are
    // not considered here, they exist in PenLine alone.
    x1 = std::max(x1, clip_.Left);
    x2 = std::min(x2, clip_.Right - 1);
    const uint32_t rgb = ToRgb(Pen.Color);
    for (int32_t x = x1; x <= x2; ++x) Put(x, y, rgb, Pen.Mode);
}

void TCanvas::PenDot(int32_t x, int32_t y) {
    // While blockLines_ is set the coordinates are layout pixels, and one dot fills a block of
    // scale_ by scale_ device pixels. Otherwise they address a single pixel.
    if (blockLines_) {
        for (int32_t dy = 0; dy < scale_; ++dy)
            for (int32_t dx = 0; dx < scale_; ++dx)
                if (Inside(x * scale_ + dx, y * scale_ + dy)) Put(x * scale_ + dx, y * scale_ + dy, ToRgb(Pen.Color), Pen.Mode);
        return;
    }
    if (Inside(x, y)) Put(x, y, ToRgb(Pen.Color), Pen.Mode);
}

// ------------------------------------------------------------------ lines

void TCanvas::PenLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool lastPoint) {
    // Draws with one of two methods: a pen wider than one pixel is a filled band with round ends,
    // and others are walked pixel by pixel with their dashes. lastPoint matters to the walk alone,
    // since the round ends cover both points anyway.
    if (Pen.Style == PS_NULL) return;
    if (Pen.Width > 1 && !blockLines_) {
        // A wide pen: the segment's band and a round dot at each end.
        const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1, length = std::hypot(dx, dy);
        const double half = Pen.Width / 2.0;
        const int32_t saveFill = PolyFillMode;
        PolyFillMode = WINDING;
        // Two equal points have no direction and would divide by zero here, so they leave just the
        // round dots.
        if (length > 0) {
            // The direction turned by a right angle and given the length of half the pen. A
            // horizontal line with a pen of 4 has the offset (0, 2), so before rounding the band
            // reaches 2 above and 2 below the pixel centres.
            const double nx = -dy / length * half, ny = dx / length * half;
            auto pt = [](double x, double y) {
                return TPoint{static_cast<int32_t>(std::lround(x)), static_cast<int32_t>(std::lround(y))};
            };
            FillPolygonSpans({{pt(x1 + 0.5 + nx, y1 + 0.5 + ny), pt(x2 + 0.5 + nx, y2 + 0.5 + ny),
                               pt(x2 + 0.5 - nx, y2 + 0.5 - ny), pt(x1 + 0.5 - nx, y1 + 0.5 - ny)}},
                             false, WINDING);
        }
        PolyFillMode = saveFill;
        for (const TPoint& p : {TPoint{x1, y1}, TPoint{x2, y2}}) {
            // A circle around the centre of the end pixel: its box is as wide as the pen and its
            // corner radii are half of that.
            const TShape dot{p.X + 0.5 - half, p.Y + 0.5 - half, p.X + 0.5 + half, p.Y + 0.5 + half, half, half};
            // Rows off the canvas are skipped, not walked: a pen may be far
            // wider than the canvas.
            const double top = std::max(std::floor(dot.Top), static_cast<double>(clip_.Top));
            const double bottom = std::min(std::floor(dot.Bottom), static_cast<double>(clip_.Bottom) - 1);
            if (bottom >= top)
                ChargeArea(p.X - Pen.Width, static_cast<int64_t>(top), int64_t{p.X} + Pen.Width + 1,
                           static_cast<int64_t>(bottom) + 1, clip_);
            for (int32_t y = static_cast<int32_t>(top); y <= static_cast<int32_t>(bottom); ++y) {
                int32_t a, b;
                if (dot.Span(y, a, b)) PenSpan(a, b, y);
            }
        }
        return;
    }
    const std::vector<int32_t> runs = DashRuns(Pen.Style);
    size_t run = 0;
    // Counts the pixels left in the current run.
    int32_t left = runs.empty() ? 0 : runs[0];
    // Bresenham's walk; the end point itself is left out unless asked for.
    // (A line longer than any canvas comes from damaged data: not drawn.)
    if (std::llabs(static_cast<int64_t>(x2) - x1) > (1 << 24) || std::llabs(static_cast<int64_t>(y2) - y1) > (1 << 24)) return;
    // Every step is walked, on the canvas or off it.
    ChargeWork(std::max(std::llabs(static_cast<int64_t>(x2) - x1), std::llabs(static_cast<int64_t>(y2) - y1)) + 1);
    // Taken in 64 bits, as the distance between two 32-bit coordinates may not fit in 32. dy is
    // held negative, which lets a single error value steer both directions below.
    const int64_t dx = std::llabs(static_cast<int64_t>(x2) - x1), dy = -std::llabs(static_cast<int64_t>(y2) - y1);
    const int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int64_t error = dx + dy;
    int32_t x = x1, y = y1;
    while (true) {
        // The end is tested before drawing, so a line from a point to itself draws nothing unless
        // lastPoint is set.
        const bool end = x == x2 && y == y2;
        if (end && !lastPoint) break;
        if (runs.empty() || run % 2 == 0) PenDot(x, y);
        // The runs advance for clipped pixels as well, so the dashes stay in place whatever the
        // clip is. They begin anew with each line.
        if (!runs.empty() && --left == 0) {
            run = (run + 1) % runs.size();
            left = runs[run];
        }
        if (end) break;
        // Both conditions can hold in one round, which makes a diagonal step. From (0, 0) to (3,
        // 1) the error starts at 3 - 1 = 2, and the walk visits (0, 0), (1, 0), (2, 1) and (3, 1).
        const int64_t e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void TCanvas::ScaledPenLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool lastPoint) {
    if (!Scaled()) {
        PenLine(x1, y1, x2, y2, lastPoint);
        return;
    }
    // A one-pixel line keeps its pixels, each a block; a wide pen draws at
    // the full density.
    const bool thin = Pen.Width <= 1;
    // The width was read before this line because the scope raises it to at least scale_, after
    // which a thin pen could no longer be told from a wide one.
    const TDeviceScope scope(*this);
    if (thin) {
        // The flag keeps PenLine on the pixel walk in spite of the raised width, and the walk then
        // counts in layout pixels, dashes included.
        blockLines_ = true;
        PenLine(x1, y1, x2, y2, lastPoint);
        blockLines_ = false;
    } else {
        PenLine(x1 * scale_, y1 * scale_, x2 * scale_, y2 * scale_, lastPoint);
    }
}

void TCanvas::MoveTo(int32_t x, int32_t y) { PenPos = TPoint{x, y}; }

void TCanvas::LineTo(int32_t x, int32_t y) {
    // The end point is left out, so that a following LineTo draws the shared point once.
    ScaledPenLine(PenPos.X, PenPos.Y, x, y, false);
    PenPos = TPoint{x, y};
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
    // Each segment leaves its end to the next one, so a thin pen does not paint the last point of
    // the whole line. Fewer than two points draw nothing, and PenPos is not moved.
    for (size_t i = 1; i < points.size(); ++i)
        ScaledPenLine(points[i - 1].X, points[i - 1].Y, points[i].X, points[i].Y, false);
}

void TCanvas::PolyBezier(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    std::vector<TPoint> flat{points[0]};
    // After the start come groups of three: two control points and an end, which is also the start
    // of the next curve. Points left over after the last full group are ignored, so eight points
    // give two curves.
    for (size_t i = 1; i + 2 < points.size(); i += 3) {
        const TPoint p0 = flat.back(), c1 = points[i], c2 = points[i + 1], p3 = points[i + 2];
        const double length = std::hypot(c1.X - p0.X, c1.Y - p0.Y) + std::hypot(c2.X - c1.X, c2.Y - c1.Y) +
                              std::hypot(p3.X - c2.X, p3.Y - c2.Y);
        // The length of the control polygon is at least that of the curve. One step covers about
        // four pixels of it, so a length of 100 gives 25 steps, with 256 as the limit.
        const int steps = std::clamp(static_cast<int>(length / 4), 1, 256);
        // Starts at 1 because the start of the curve is already the last point of flat.
        for (int s = 1; s <= steps; ++s) {
            const float t = static_cast<float>(s) / static_cast<float>(steps);
            flat.push_back(TPoint{static_cast<int32_t>(std::lround(BezierPoint(p0.X, c1.X, c2.X, p3.X, t))),
                                  static_cast<int32_t>(std::lround(BezierPoint(p0.Y, c1.Y, c2.Y, p3.Y, t)))});
        }
    }
    Polyline(flat);
}

// ------------------------------------------------------------------ filled shapes

void TCanvas::FillPolygonSpans(const std::vector<std::vector<TPoint>>& polygons, bool withBrush, int32_t mode) {
    // An edge is stored from top to bottom, and Direction keeps which way it ran in the polygon,
    // for the winding count.
    struct TEdge {
        double X0, Y0, X1, Y1;
        int Direction;
    };
    std::vector<TEdge> edges;
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    for (const auto& points : polygons) {
        for (size_t i = 0; i < points.size(); ++i) {
            // The remainder joins the last point to the first, so the caller need not close a
            // polygon.
            const TPoint a = points[i], b = points[(i + 1) % points.size()];
            top = std::min(top, a.Y);
            bottom = std::max(bottom, a.Y);
            // A horizontal edge crosses no row centre, though its points still count for top and
            // bottom.
            if (a.Y == b.Y) continue;
            edges.push_back(a.Y < b.Y ? TEdge{double(a.X), double(a.Y), double(b.X), double(b.Y), 1}
                                      : TEdge{double(b.X), double(b.Y), double(a.X), double(a.Y), -1});
        }
    }
    if (edges.empty()) return;
    top = std::max(top, clip_.Top);
    bottom = std::min(bottom, clip_.Bottom);
    // Each row inside the clip crosses every edge, and its spans are
    // charged as they are filled.
    if (bottom > top) ChargeWork(int64_t{bottom - top} * static_cast<int64_t>(edges.size()));
    std::vector<std::pair<double, int>> crossings;
    for (int32_t y = top; y < bottom; ++y) {
        // Points have whole coordinates and rows are sampled at their centres, so a sample never
        // falls on a corner, and two edges meeting there are not both counted by one row.
        const double yc = y + 0.5;
        crossings.clear();
        for (const TEdge& e : edges)
            if (yc >= e.Y0 && yc < e.Y1) crossings.emplace_back(e.X0 + (yc - e.Y0) * (e.X1 - e.X0) / (e.Y1 - e.Y0), e.Direction);
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t i = 0; i + 1 < crossings.size(); ++i) {
            // For two nested squares drawn the same way round, the count runs 1, 2, 1 and WINDING
            // fills the inner one too. The other mode fills between crossings 0 and 1 and between
            // 2 and 3, which leaves a hole.
            winding += crossings[i].second;
            const bool inside = mode == WINDING ? winding != 0 : i % 2 == 0;
            if (!inside) continue;
            // The left crossing is included and the right one is not: crossings at 2.0 and 5.0
            // give pixels 2 to 4. Shapes with a common edge therefore share no pixel.
            const int32_t x1 = static_cast<int32_t>(std::ceil(crossings[i].first - 0.5));
            const int32_t x2 = static_cast<int32_t>(std::ceil(crossings[i + 1].first - 0.5)) - 1;
            if (x2 < x1) continue;
            ChargeArea(x1, y, int64_t{x2} + 1, int64_t{y} + 1, clip_);
            if (withBrush) BrushSpan(x1, x2, y);
            else PenSpan(x1, x2, y);
        }
    }
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
    if (points.empty()) return;
    if (Scaled()) {
        std::vector<TPoint> device;
        for (const TPoint& p : points) device.push_back(Up(p));
        // The scope ends with this block, because the outline below opens one of its own for each
        // side.
        const TDeviceScope scope(*this);
        FillPolygonSpans({device}, true, PolyFillMode);
    } else {
        FillPolygonSpans({points}, true, PolyFillMode);
    }
    for (size_t i = 0; i < points.size(); ++i) {
        const TPoint a = points[i], b = points[(i + 1) % points.size()];
        // A polygon of one point is a line from the point to itself, which shows nothing unless
        // its end point is asked for.
        ScaledPenLine(a.X, a.Y, b.X, b.Y, points.size() == 1);
    }
}

void TCanvas::PolyPolygon(const std::vector<std::vector<TPoint>>& polygons) {
    if (Scaled()) {
        std::vector<std::vector<TPoint>> device;
        for (const auto& points : polygons) {
            device.emplace_back();
            for (const TPoint& p : points) device.back().push_back(Up(p));
        }
        const TDeviceScope scope(*this);
        // The polygons are filled in one pass so that the fill mode can make holes where they
        // overlap, which a fill of each by itself could not. The outlines follow, over the filled
        // area.
        FillPolygonSpans(device, true, PolyFillMode);
    } else {
        FillPolygonSpans(polygons, true, PolyFillMode);
    }
    for (const auto& points : polygons)
        for (size_t i = 0; i < points.size(); ++i) {
            const TPoint a = points[i], b = points[(i + 1) % points.size()];
            ScaledPenLine(a.X, a.Y, b.X, b.Y, points.size() == 1);
        }
}

void TCanvas::FillRect(const TRect& rect) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        FillRect(Up(rect));
        return;
    }
    // The right and bottom edges are not painted, hence Right - 1 below. No outline is drawn, but
    // BrushSpan still applies the pen's mix.
    const TRect r = NormalizeRect(rect);
    if (Brush.Style != BS_NULL) ChargeArea(r.Left, r.Top, r.Right, r.Bottom, clip_);
    for (int32_t y = std::max(r.Top, clip_.Top); y < std::min(r.Bottom, clip_.Bottom); ++y) BrushSpan(r.Left, r.Right - 1, y);
}

void TCanvas::FrameRect(const TRect& rect) {
    const TRect r = NormalizeRect(rect);
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    if (Scaled()) {
        // Each side a layout pixel wide.
        const TCanvasBrush keep = Brush;
        // The frame is drawn with the brush, whose colour is used without its hatch or pattern.
        Brush.Style = BS_SOLID;
        FillRect(TRect{r.Left, r.Top, r.Right, r.Top + 1});
        // A rectangle one pixel high has the same row at the top and at the bottom, so it is drawn
        // just once. The two sides leave out the corner pixels, which the rows above have painted.
        if (r.Bottom - r.Top > 1) FillRect(TRect{r.Left, r.Bottom - 1, r.Right, r.Bottom});
        FillRect(TRect{r.Left, r.Top + 1, r.Left + 1, r.Bottom - 1});
        if (r.Right - r.Left > 1) FillRect(TRect{r.Right - 1, r.Top + 1, r.Right, r.Bottom - 1});
        Brush = keep;
        return;
    }
    const TCanvasBrush keep = Brush;
    Brush.Style = BS_SOLID;
    BrushSpan(r.Left, r.Right - 1, r.Top);
    BrushSpan(r.Left, r.Right - 1, r.Bottom - 1);
    // The first and last rows already hold the corners, so the side columns start below and stop
    // above them.
    for (int32_t y = r.Top + 1; y < r.Bottom - 1; ++y) {
        BrushSpan(r.Left, r.Left, y);
        BrushSpan(r.Right - 1, r.Right - 1, y);
    }
    Brush = keep;
}

// Draws row by row as a ring for the pen around an inside for the brush. Its coordinates are
// device pixels. arcStart and arcEnd are read whenever arcKind is not 0, and may be null when it
// is.
void TCanvas::DrawShape(const TShape& outer, bool withBrush, bool withPen, const TPoint* arcStart,
                        const TPoint* arcEnd, int32_t arcKind) {
    // arcKind: 0 whole shape, 1 arc (outline only), 2 chord, 3 pie.
    const double w = withPen ? std::max(1, Pen.Width) : 0;
    // The inside is the outer shape less the pen's width. Without a pen w is 0, both shapes are
    // equal and the brush reaches the outer edge.
    const TShape inner = outer.Inset(w);
    const double cx = (outer.Left + outer.Right) / 2, cy = (outer.Top + outer.Bottom) / 2;
    double start = 0, sweep = 2 * kPi;
    TPoint p1{}, p2{};
    double sideOfArc = 0;
    auto onEllipse = [&](double angle) {
        // Where the radial at this angle meets the ellipse of the pixel centres.
        const double a = std::max(0.5, (outer.Right - outer.Left - 1) / 2), b = std::max(0.5, (outer.Bottom - outer.Top - 1) / 2);
        const double dx = std::cos(angle), dy = -std::sin(angle);
        const double t = 1 / std::sqrt(dx * dx / (a * a) + dy * dy / (b * b));
        return TPoint{static_cast<int32_t>(std::lround(cx - 0.5 + dx * t)), static_cast<int32_t>(std::lround(cy - 0.5 + dy * t))};
    };
    if (arcKind != 0) {
        // Rows count downwards, so the difference in y is negated and angles grow anticlockwise on
        // the screen. Start and end just give directions from the centre and need not lie on the
        // ellipse.
        start = Wrap(std::atan2(-(arcStart->Y + 0.5 - cy), arcStart->X + 0.5 - cx));
        const double end = Wrap(std::atan2(-(arcEnd->Y + 0.5 - cy), arcEnd->X + 0.5 - cx));
        // An end before the start goes on through zero: from 270 to 90 degrees the sweep is 180.
        // Equal directions mean the whole ellipse.
        sweep = Wrap(end - start);
        if (sweep == 0) sweep = 2 * kPi;
        p1 = onEllipse(start);
        p2 = onEllipse(start + sweep);
        const TPoint mid = onEllipse(start + sweep / 2);
        // The sign of this cross product tells on which side of the line from p1 to p2 the middle
        // of the arc lies; inChord compares other pixels with it.
        sideOfArc = double(p2.X - p1.X) * (mid.Y - p1.Y) - double(p2.Y - p1.Y) * (mid.X - p1.X);
    }
    auto inAngle = [&](int32_t x, int32_t y) {
        if (arcKind == 0) return true;
        // Measured from the start and wrapped, the angle of a pixel inside the arc is not larger
        // than the sweep, also where the arc passes zero.
        return Wrap(std::atan2(-(y + 0.5 - cy), x + 0.5 - cx) - start) <= sweep;
    };
    auto inChord = [&](int32_t x, int32_t y) {
        const double side = double(p2.X - p1.X) * (y - p1.Y) - double(p2.Y - p1.Y) * (x - p1.X);
        return side == 0 || (side > 0) == (sideOfArc > 0);
    };
    const int32_t top = std::max(clip_.Top, static_cast<int32_t>(std::floor(outer.Top)));
    const int32_t bottom = std::min(clip_.Bottom - 1, static_cast<int32_t>(std::ceil(outer.Bottom)));
    const uint32_t penRgb = ToRgb(Pen.Color);
    // The limits of 1e12 keep the conversion from double to a 64-bit number in range.
    ChargeArea(static_cast<int64_t>(std::floor(std::max(outer.Left, -1e12))), top,
               static_cast<int64_t>(std::ceil(std::min(outer.Right, 1e12))) + 1, int64_t{bottom} + 1, clip_);
    for (int32_t y = top; y <= bottom; ++y) {
        int32_t ox1, ox2, ix1 = 0, ix2 = -1;
        if (!outer.Span(y, ox1, ox2)) continue;
        const bool hasInner = inner.Span(y, ix1, ix2);
        if (!hasInner) ix2 = ix1 - 1;
        if (arcKind == 0) {
            if (withBrush && hasInner) BrushSpan(ix1, ix2, y);
            // The ring is the part of the outer row on each side of the inner one, or the whole
            // row where the inner shape has none. It shares no pixel with the brush's span, so a
            // mixing mode acts once.
            if (withPen) {
                if (!hasInner) PenSpan(ox1, ox2, y);
                else {
                    PenSpan(ox1, ix1 - 1, y);
                    PenSpan(ix2 + 1, ox2, y);
                }
            }
            continue;
        }
        // Arcs are decided pixel by pixel and stored through Put, so the span has to be cut to the
        // clip here.
        const int32_t x1 = std::max(ox1, clip_.Left), x2 = std::min(ox2, clip_.Right - 1);
        for (int32_t x = x1; x <= x2; ++x) {
            const bool ring = !hasInner || x < ix1 || x > ix2;
            if (ring) {
                if (withPen && inAngle(x, y)) Put(x, y, penRgb, Pen.Mode);
            } else if (withBrush && Brush.Style != BS_NULL && arcKind >= 2) {
                // A span of one pixel, so that hatches, patterns and the pen's mix work as they do
                // in a whole row.
                if (arcKind == 2 ? inChord(x, y) : inAngle(x, y)) BrushSpan(x, x, y);
            }
        }
    }
    // The straight sides are drawn after the rows. PenLine is called directly because the points
    // are already device pixels.
    if (withPen && arcKind == 2) PenLine(p1.X, p1.Y, p2.X, p2.Y, true);
    if (withPen && arcKind == 3) {
        const TPoint c{static_cast<int32_t>(std::floor(cx - 0.5 + 0.5)), static_cast<int32_t>(std::floor(cy - 0.5 + 0.5))};
        PenLine(c.X, c.Y, p1.X, p1.Y, true);
        PenLine(c.X, c.Y, p2.X, p2.Y, true);
    }
}

void TCanvas::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const TRect r = NormalizeRect(TRect{left, top, right, bottom});
    if (Pen.Style == PS_NULL) {
        // Without a pen the system fills one pixel less to the right and below.
        FillRect(TRect{r.Left, r.Top, r.Right - 1, r.Bottom - 1});
        return;
    }
    // DrawShape knows no dashes, so a thin dashed pen draws four lines around a filled inside.
    // Each line leaves out its end, where the next one begins, so no corner is drawn twice.
    if (Pen.Width <= 1 && Pen.Style != PS_SOLID && Pen.Style != PS_INSIDEFRAME) {
        FillRect(TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1});
        ScaledPenLine(r.Left, r.Top, r.Right - 1, r.Top, false);
        ScaledPenLine(r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1, false);
        ScaledPenLine(r.Right - 1, r.Bottom - 1, r.Left, r.Bottom - 1, false);
        ScaledPenLine(r.Left, r.Bottom - 1, r.Left, r.Top, false);
        return;
    }
    if (Scaled()) {
        const TDeviceScope scope(*this);
        const TRect d = Up(r);
        DrawShape(TShape{double(d.Left), double(d.Top), double(d.Right), double(d.Bottom), 0, 0}, true, true, nullptr,
                  nullptr, 0);
        return;
    }
    DrawShape(TShape{double(r.Left), double(r.Top), double(r.Right), double(r.Bottom), 0, 0}, true, true, nullptr,
              nullptr, 0);
}

void TCanvas::Ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        Ellipse(left * scale_, top * scale_, right * scale_, bottom * scale_);
        return;
    }
    const TRect r = NormalizeRect(TRect{left, top, right, bottom});
    const bool pen = Pen.Style != PS_NULL;
    // Without a pen the shape is one layout pixel smaller to the right and below, which is scale_
    // device pixels at this point.
    const double shrink = pen ? 0 : scale_;
    // Radii of half the box make the corners meet, which turns the shape into an ellipse.
    const TShape shape{double(r.Left), double(r.Top), r.Right - shrink, r.Bottom - shrink, (r.Right - shrink - r.Left) / 2,
                       (r.Bottom - shrink - r.Top) / 2};
    DrawShape(shape, true, pen, nullptr, nullptr, 0);
}

void TCanvas::RoundRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t cornerWidth,
                        int32_t cornerHeight) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        RoundRect(left * scale_, top * scale_, right * scale_, bottom * scale_, cornerWidth * scale_, cornerHeight * scale_);
        return;
    }
    const TRect r = NormalizeRect(TRect{left, top, right, bottom});
    const bool pen = Pen.Style != PS_NULL;
    const double shrink = pen ? 0 : scale_;
    // The corner sizes are full widths and heights of an ellipse, so half of each is the radius.
    // It is limited to half the box: a corner width of 40 on a box 30 wide gives 15.
    const double rx = std::min(std::abs(cornerWidth) / 2.0, (r.Right - r.Left) / 2.0);
    const double ry = std::min(std::abs(cornerHeight) / 2.0, (r.Bottom - r.Top) / 2.0);
    DrawShape(TShape{double(r.Left), double(r.Top), r.Right - shrink, r.Bottom - shrink, rx, ry}, true, pen, nullptr,
              nullptr, 0);
}

void TCanvas::Arc(const TRect& box, const TPoint& start, const TPoint& end) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        Arc(Up(box), Up(start), Up(end));
        return;
    }
    const TRect r = NormalizeRect(box);
    // An arc has an outline and no inside, so the brush is turned off. With a null pen nothing is
    // drawn.
    DrawShape(TShape{double(r.Left), double(r.Top), double(r.Right), double(r.Bottom), (r.Right - r.Left) / 2.0,
                     (r.Bottom - r.Top) / 2.0},
              false, Pen.Style != PS_NULL, &start, &end, 1);
}

void TCanvas::Chord(const TRect& box, const TPoint& start, const TPoint& end) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        Chord(Up(box), Up(start), Up(end));
        return;
    }
    const TRect r = NormalizeRect(box);
    // Kind 2 fills between the arc and the straight line joining its ends, and draws that line
    // with the pen.
    DrawShape(TShape{double(r.Left), double(r.Top), double(r.Right), double(r.Bottom), (r.Right - r.Left) / 2.0,
                     (r.Bottom - r.Top) / 2.0},
              true, Pen.Style != PS_NULL, &start, &end, 2);
}

void TCanvas::Pie(const TRect& box, const TPoint& start, const TPoint& end) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        Pie(Up(box), Up(start), Up(end));
        return;
    }
    const TRect r = NormalizeRect(box);
    // Kind 3 fills the sector between the two directions and draws both radii with the pen.
    DrawShape(TShape{double(r.Left), double(r.Top), double(r.Right), double(r.Bottom), (r.Right - r.Left) / 2.0,
                     (r.Bottom - r.Top) / 2.0},
              true, Pen.Style != PS_NULL, &start, &end, 3);
}

// ------------------------------------------------------------------ text

struct TCanvas::TSharedFace {
    std::unique_ptr<TPlatformFont> Face;
    // The face file, the face in it and the styles asked for (the key of
    // its kept glyphs).
    std::string File;
    int Index = 0;
    bool Bold = false, Italic = false;
    // By em and character; entries stay, so references to them do too.
    std::map<std::pair<int32_t, char32_t>, TGlyphBitmap> Glyphs;
    // Font metrics by em size, guarded by SharedFacesLock like the glyphs.
    std::map<int32_t, TFontMetrics> Metrics;
};

namespace {

// Glyphs kept for the whole process at most (beyond them a canvas keeps
// its own).
constexpr size_t kSharedGlyphs = 65536;
// Glyphs of larger ems (headlines, pictures scaled up) stay the canvas's
// own: a few of them would hold more memory than every glyph of the
// controls together.
constexpr int32_t kSharedEmLimit = 256;

std::mutex& SharedFacesLock() {
    // Guards the tables of faces, the glyphs and metrics in them, the glyph count and the flag for
    // newly drawn glyphs. It is not recursive, so a function that takes it must not be called
    // while it is held.
    static std::mutex* lock = new std::mutex;  // lives to the end of the process
    return *lock;
}

// Counts over the faces of the process together, and must be read and changed with SharedFacesLock
// held.
size_t& SharedGlyphCount() {
    static size_t count = 0;
    return count;
}

// Whether a glyph was drawn into the shared faces since the kept glyphs
// were last written; guarded by SharedFacesLock.
bool& SharedGlyphsDrawnAnew() {
    static bool anew = false;
    return anew;
}

// The glyphs kept by the last start, read with the first face opened after
// their file was named.
using TKeptFaceKey = std::tuple<std::string, int, bool, bool>;
struct TKeptGlyphStore {
    // SharedFace takes this lock while it holds SharedFacesLock. Code that holds this one must
    // therefore never take the other, or two threads could wait for each other.
    std::mutex Lock;
    std::string File;
    bool Read = false;
    // A face's entry is taken out when the face is opened. Taken counts the glyphs that really
    // went into shared faces, and KeepGlyphsIn does not reset it.
    std::map<TKeptFaceKey, TKeptGlyphFace> Faces;
    size_t Taken = 0;
};
TKeptGlyphStore& KeptGlyphStore() {
    static auto* store = new TKeptGlyphStore;  // lives to the end of the process
    return *store;
}

TKeptFontStamp ProgramStamp() {
    std::error_code error;
    // The link is resolved so that the stamp belongs to the program's own file; if that fails, the
    // link's path is used.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return StampOf(error ? std::string("/proc/self/exe") : program.string());
}

// Reads the kept file (Lock held): its glyphs where this program and the
// renderer drew them, none for a file that is not one.
void ReadKeptGlyphFile(TKeptGlyphStore& store) {
    // Set before anything can fail, so that a missing or damaged file is tried once and not again
    // for each face opened.
    store.Read = true;
    if (store.File.empty()) return;
    // A file much larger than any first screen's glyphs is not ours.
    constexpr uintmax_t kMost = 16 << 20;
    std::error_code error;
    // The size is checked before the bytes are loaded, which limits the memory this can take to 16
    // MiB.
    const uintmax_t size = std::filesystem::file_size(store.File, error);
    if (error || size > kMost) return;  // none kept yet, or not one: the glyphs are drawn
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadFileBytes(store.File);
    } catch (const std::exception&) {
        return;
    }
    TKeptGlyphs kept;
    if (!ReadKeptGlyphs(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), kept)) return;
    // Another program file or another renderer may draw the same character differently, so a
    // mismatch drops the whole file.
    if (!(kept.Program == ProgramStamp()) || kept.Renderer != TPlatformFont::RendererIdentity()) return;
    for (TKeptGlyphFace& face : kept.Faces) {
        // The key copies the file name before face is moved in the next statement. If a face
        // occurs twice, the first one stays.
        const TKeptFaceKey key{face.File, face.Index, face.Bold, face.Italic};
        store.Faces.emplace(key, std::move(face));
    }
}

// The glyphs kept for a face just opened, where its file is as it was.
std::vector<TKeptGlyph> TakeKeptGlyphs(const std::string& file, int index, bool bold, bool italic) {
    TKeptGlyphStore& store = KeptGlyphStore();
    std::lock_guard<std::mutex> guard(store.Lock);
    if (!store.Read) ReadKeptGlyphFile(store);
    const auto found = store.Faces.find(TKeptFaceKey{file, index, bold, italic});
    if (found == store.Faces.end()) return {};
    // The glyphs are moved out and the entry erased, so they are handed over once and not held
    // twice in memory.
    TKeptGlyphFace face = std::move(found->second);
    store.Faces.erase(found);
    // If the font file has changed since the glyphs were drawn they are dropped, and the face
    // draws its glyphs anew.
    if (!(StampOf(file) == face.Stamp)) return {};
    return std::move(face.Glyphs);
}

}  // namespace

namespace {
using TFaceKey = std::tuple<std::string, bool, bool>;
}  // namespace

// Faces by the file they come from (and the face in it), so that the names
// a text may ask for, which mostly fall back on a few files, open no more
// faces than there are installed; and the faces by the names asked for, a
// bounded number of them. Both live to the end of the process.
struct TCanvas::TFaces {
    // Owns the faces. They sit behind pointers and are not removed, so references to them stay
    // valid; ByName merely points into this table and may be emptied.
    std::map<TFaceKey, std::unique_ptr<TSharedFace>> ByFile;
    std::map<TFaceKey, TSharedFace*> ByName;
    // Names being opened, and the signal that one was (or failed).
    std::set<TFaceKey> Opening;
    std::condition_variable Opened;
};

TCanvas::TFaces& TCanvas::Faces() {
    static auto* faces = new TFaces;
    return *faces;
}

TCanvas::TSharedFace& TCanvas::SharedFace(const TCanvasFont& font) {
    // Finds a face first by its name and then by its file, and opens it if neither is known.
    // Matching the name, opening the font and reading kept glyphs run without SharedFacesLock, so
    // other threads can go on drawing with faces that are ready.
    constexpr size_t kNamesKept = 4096;
    const TFaceKey key{font.Name, font.Bold, font.Italic};
    TFaces& faces = Faces();
    {
        // A name another thread is opening is waited for, not opened twice.
        std::unique_lock<std::mutex> guard(SharedFacesLock());
        // Woken threads look again. If the opening succeeded they find the name in the table, and
        // if it failed one of them enters the name and tries for itself.
        faces.Opened.wait(guard, [&] { return !faces.Opening.count(key); });
        if (const auto found = faces.ByName.find(key); found != faces.ByName.end()) return *found->second;
        faces.Opening.insert(key);
    }
    // Its destructor runs on each way out, exceptions included; otherwise threads waiting for this
    // name would wait forever. It takes SharedFacesLock itself, which works because the guard at
    // the end of the function is declared later and so released earlier.
    struct TDone {
        TFaces& Faces;
        const TFaceKey& Key;
        ~TDone() {
            {
                std::lock_guard<std::mutex> guard(SharedFacesLock());
                Faces.Opening.erase(Key);
            }
            Faces.Opened.notify_all();
        }
    } done{faces, key};
    std::string file;
    int index = 0;
    if (!MatchFontFile(font.Name, font.Bold, font.Italic, file, index))
        TPlatformFont::Open(font.Name, font.Bold, font.Italic);  // raises what no match means
    // The index is part of the key because one font file may hold several faces. The styles belong
    // to it as well, since a face is opened for the styles asked for.
    const TFaceKey fileKey{file + "#" + std::to_string(index), font.Bold, font.Italic};
    TSharedFace* shared = nullptr;
    {
        std::lock_guard<std::mutex> guard(SharedFacesLock());
        if (const auto found = faces.ByFile.find(fileKey); found != faces.ByFile.end()) shared = found->second.get();
    }
    if (!shared) {
        auto made = std::make_unique<TSharedFace>();
        made->Face = TPlatformFont::Open(font.Name, font.Bold, font.Italic);
        made->File = file;
        made->Index = index;
        made->Bold = font.Bold;
        made->Italic = font.Italic;
        std::vector<TKeptGlyph> kept = TakeKeptGlyphs(file, index, font.Bold, font.Italic);
        std::lock_guard<std::mutex> guard(SharedFacesLock());
        // Another thread may have opened the file meanwhile under another
        // name: the first one stays.
        const auto placed = faces.ByFile.emplace(fileKey, std::move(made));
        shared = placed.first->second.get();
        // Kept glyphs go just into a face placed by this call; a face that another thread placed
        // first is left as it is.
        if (placed.second) {
            size_t taken = 0;
            for (TKeptGlyph& glyph : kept) {
                // The limits on the number and size of shared glyphs hold for kept glyphs as for
                // drawn ones.
                if (SharedGlyphCount() >= kSharedGlyphs) break;
                if (glyph.Em > kSharedEmLimit) continue;
                if (shared->Glyphs.emplace(std::pair{glyph.Em, glyph.Code}, std::move(glyph.Bitmap)).second) {
                    ++SharedGlyphCount();
                    ++taken;
                }
            }
            if (taken) {
                TKeptGlyphStore& store = KeptGlyphStore();
                std::lock_guard<std::mutex> counting(store.Lock);
                store.Taken += taken;
            }
        }
    }
    std::lock_guard<std::mutex> guard(SharedFacesLock());
    // Forgetting the names loses no face: they stay in ByFile, and the next request for a name
    // finds its file again.
    if (faces.ByName.size() >= kNamesKept) faces.ByName.clear();
    faces.ByName.emplace(key, shared);
    return *shared;
}

// Opens the face ahead of its use, so that EnsureFace later finds it by name. An exception from
// opening it reaches the caller.
void TCanvas::PrepareFace(const TCanvasFont& font) { SharedFace(font); }

void TCanvas::KeepGlyphsIn(const std::string& file) {
    TKeptGlyphStore& store = KeptGlyphStore();
    std::lock_guard<std::mutex> guard(store.Lock);
    // Nothing is read here; that happens when SharedFace next opens a face. Faces already open by
    // then take nothing from the file.
    store.File = file;
    store.Read = false;
    store.Faces.clear();
}

size_t TCanvas::KeptGlyphsTaken() {
    TKeptGlyphStore& store = KeptGlyphStore();
    std::lock_guard<std::mutex> guard(store.Lock);
    return store.Taken;
}

// Copies the shared glyphs under the lock, then stamps and writes them without it. Returns true
// when a file was written, and false when no file is named, no glyph is new or the writing fails.
bool TCanvas::KeepGlyphs() {
    std::string file;
    {
        TKeptGlyphStore& store = KeptGlyphStore();
        std::lock_guard<std::mutex> guard(store.Lock);
        // The name is copied and the store's lock released before SharedFacesLock is taken, which
        // keeps to the order of the two locks.
        file = store.File;
    }
    if (file.empty()) return false;
    TKeptGlyphs kept;
    {
        std::lock_guard<std::mutex> guard(SharedFacesLock());
        if (!SharedGlyphsDrawnAnew()) return false;
        // Cleared under the lock together with the copying, so a glyph drawn by another thread
        // afterwards sets it again and is picked up by the next call.
        SharedGlyphsDrawnAnew() = false;
        for (const auto& [key, shared] : Faces().ByFile) {
            if (shared->Glyphs.empty() || shared->File.empty() || shared->File.front() != '/') continue;
            TKeptGlyphFace face;
            face.File = shared->File;
            face.Index = shared->Index;
            face.Bold = shared->Bold;
            face.Italic = shared->Italic;
            // The bitmaps are copied because other threads may add to the map as soon as the lock
            // is released.
            for (const auto& [at, bitmap] : shared->Glyphs) face.Glyphs.push_back({at.first, at.second, bitmap});
            kept.Faces.push_back(std::move(face));
        }
    }
    for (TKeptGlyphFace& face : kept.Faces) face.Stamp = StampOf(face.File);
    kept.Program = ProgramStamp();
    kept.Renderer = TPlatformFont::RendererIdentity();
    const std::string bytes = WriteKeptGlyphs(kept);
    if (bytes.empty()) return false;
    try {
        std::error_code error;
        // The error is ignored, as a folder that could not be made shows itself when the file is
        // written.
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
        WriteFileBytes(file, bytes.data(), bytes.size());
    } catch (const std::exception&) {
        // The next start draws them again.
        return false;
    }
    return true;
}

bool TCanvas::FaceReady(const TCanvasFont& font) {
    // Neither opens a face nor waits for one, so a name still being opened gives false.
    std::lock_guard<std::mutex> guard(SharedFacesLock());
    return Faces().ByName.count(TFaceKey{font.Name, font.Bold, font.Italic}) != 0;
}

void TCanvas::EnsureFace() {
    // The size is not compared, since glyphs and metrics are kept by em and a new size can use the
    // same face.
    if (face_ && faceFont_.Name == Font.Name && faceFont_.Bold == Font.Bold && faceFont_.Italic == Font.Italic) return;
    shared_ = &SharedFace(Font);
    face_ = shared_->Face.get();
    faceFont_ = Font;
    // These belong to the former face. References that Glyph and GlyphBox returned from them end
    // here, while those into shared faces stay valid.
    ownGlyphs_.clear();
    ownBoxes_.clear();
}

// EnsureFace must have run, as shared_ and face_ are used without a test. Measuring is done
// outside the lock; if two threads measure the same size, the first entry stays.
TFontMetrics TCanvas::Metrics(int32_t em) {
    {
        std::lock_guard<std::mutex> guard(SharedFacesLock());
        if (const auto found = shared_->Metrics.find(em); found != shared_->Metrics.end()) return found->second;
    }
    const TFontMetrics metrics = face_->GetPixelMetrics(em);
    std::lock_guard<std::mutex> guard(SharedFacesLock());
    shared_->Metrics.emplace(em, metrics);
    return metrics;
}

const TPlatformFont& TCanvas::FontFace() {
    EnsureFace();
    return *face_;
}

int32_t TCanvas::FontEmPixels() {
    EnsureFace();
    // A negative height is the em itself, and a positive one is a cell height that the face has to
    // convert. So -16 gives 16 pixels.
    if (Font.Height < 0) return -Font.Height;
    if (Font.Height > 0) return face_->EmForCellHeight(Font.Height);
    return 12;  // the system's default size
}

// Looks in the shared face, then among the canvas's own glyphs, and draws the glyph if neither has
// it. EnsureFace must have run. The reference stays valid for a shared glyph, and for an own one
// until the canvas changes its face.
const TGlyphBitmap& TCanvas::Glyph(char32_t code, int32_t em) {
    const std::pair<int32_t, char32_t> key{em, code};
    {
        std::lock_guard<std::mutex> guard(SharedFacesLock());
        if (const auto found = shared_->Glyphs.find(key); found != shared_->Glyphs.end()) return found->second;
    }
    if (const auto found = ownGlyphs_.find(key); found != ownGlyphs_.end()) return found->second;
    // Rendered anew: about its em square's pixels of work.
    ChargeWork(int64_t{em} * em);
    TGlyphBitmap glyph;
    // Drawn without the lock, so that other threads are not held up. If another one stored the
    // same glyph meanwhile, that one is returned and the count is not raised a second time.
    face_->RenderGlyph(code, em, glyph);
    std::lock_guard<std::mutex> guard(SharedFacesLock());
    if (SharedGlyphCount() >= kSharedGlyphs || em > kSharedEmLimit)
        return ownGlyphs_.emplace(key, std::move(glyph)).first->second;
    const auto placed = shared_->Glyphs.emplace(key, std::move(glyph));
    if (placed.second) {
        ++SharedGlyphCount();
        SharedGlyphsDrawnAnew() = true;
    }
    return placed.first->second;
}

const TGlyphBitmap& TCanvas::GlyphBox(char32_t code, int32_t em) {
    // Small glyphs are cheap enough to draw at once, and their picture is probably needed next.
    // For larger ones just the measures are kept, in a table apart: TextOut takes an entry in
    // ownGlyphs_ as a sign that the glyph was rendered whole.
    if (em <= kSharedEmLimit) return Glyph(code, em);
    const std::pair<int32_t, char32_t> key{em, code};
    if (const auto found = ownGlyphs_.find(key); found != ownGlyphs_.end()) return found->second;
    if (const auto found = ownBoxes_.find(key); found != ownBoxes_.end()) return found->second;
    ChargeWork(int64_t{em} * em);
    TGlyphBitmap box;
    face_->RenderGlyph(code, em, box, false);
    return ownBoxes_.emplace(key, std::move(box)).first->second;
}

int32_t TCanvas::LayoutEm() {
    EnsureFace();
    // Inside a scope Font.Height is already multiplied, so the height saved by the scope is used.
    const int32_t height = device_ ? layoutFontHeight_ : Font.Height;
    if (height < 0) return -height;
    if (height > 0) return face_->EmForCellHeight(height);
    return 12;
}

TSize TCanvas::TextExtent(const std::u16string& text) {
    if (scale_ > 1) {
        // The layout size's extent (in device pixels inside a scaled call).
        const int32_t em = LayoutEm();
        const TFontMetrics metrics = Metrics(em);
        // Empty text has no width but the full line height, on which DrawText relies.
        TSize size{0, metrics.Ascent + metrics.Descent};
        // Adding up layout advances and multiplying the sum afterwards makes the text break and
        // align alike at each scale. A layout extent of 57 by 16 becomes 114 by 32 inside a scope
        // at scale 2.
        for (char32_t c : WideToCodePoints(text)) size.cx += LayoutAdvance(c, em);
        if (device_) size = TSize{size.cx * scale_, size.cy * scale_};
        return size;
    }
    const int32_t em = FontEmPixels();
    const TFontMetrics metrics = Metrics(em);
    TSize size{0, metrics.Ascent + metrics.Descent};
    for (char32_t c : WideToCodePoints(text)) size.cx += GlyphBox(c, em).Advance;
    return size;
}

int32_t TCanvas::TextHeight(const std::string&) {
    // The height does not depend on the characters: none is drawn for it.
    if (scale_ > 1) {
        const TFontMetrics metrics = Metrics(LayoutEm());
        const int32_t height = metrics.Ascent + metrics.Descent;
        return device_ ? height * scale_ : height;
    }
    const TFontMetrics metrics = Metrics(FontEmPixels());
    return metrics.Ascent + metrics.Descent;
}

// Draws the background, then each character from its kept glyph, then the underline and
// strike-out, and leaves PenPos behind the text. The point (x, y) is the upper left corner of the
// line and not its baseline.
void TCanvas::TextOut(int32_t x, int32_t y, const std::u16string& text) {
    if (Scaled()) {
        const TDeviceScope scope(*this);
        TextOut(x * scale_, y * scale_, text);
        return;
    }
    const int32_t em = FontEmPixels();
    const TFontMetrics metrics = Metrics(em);
    const TSize extent = TextExtent(text);
    if (Brush.Style != BS_NULL) {
        // The background is filled in one plain colour, without the brush's hatch or pattern.
        const TCanvasBrush keep = Brush;
        Brush.Style = BS_SOLID;
        FillRect(TRect{x, y, x + extent.cx, y + extent.cy});
        Brush = keep;
    }
    const TColor color = ColorToRGB(static_cast<TColor>(Font.Color));
    const int32_t baseline = y + metrics.Ascent;
    const int32_t layoutEm = scale_ > 1 ? LayoutEm() : 0;
    int32_t penX = x;
    for (char32_t c : WideToCodePoints(text)) {
        // A glyph whose box misses the clip is not rendered (a pixel more
        // on each side, in case rendering rounds otherwise).
        const TGlyphBitmap& box = GlyphBox(c, em);
        // A glyph's Top counts upwards from the baseline while rows count downwards, hence the
        // subtraction. The sum is made in 64 bits because the pen may be far off the canvas.
        const int64_t boxLeft = int64_t{penX} + box.Left, boxTop = int64_t{baseline} - box.Top;
        if (boxLeft + box.Width + 1 < clip_.Left || boxLeft - 1 >= clip_.Right || boxTop + box.Rows + 1 < clip_.Top ||
            boxTop - 1 >= clip_.Bottom) {
            // A skipped character still moves the pen, so the ones after it keep their places. On
            // a scaled canvas the advance is the layout one multiplied, to agree with TextExtent.
            penX += scale_ > 1 ? LayoutAdvance(c, layoutEm) * scale_ : box.Advance;
            continue;
        }
        // A large glyph reaching past the clip is rendered only where it
        // meets the clip, unless it was rendered whole already.
        TGlyphBitmap window;
        const bool partly = em > kSharedEmLimit && !ownGlyphs_.count({em, c}) &&
                            (boxLeft < clip_.Left || boxLeft + box.Width > clip_.Right || boxTop < clip_.Top ||
                             boxTop + box.Rows > clip_.Bottom);
        if (partly) {
            // The window is the box with a margin of one pixel, cut to the clip.
            const int64_t left = std::max<int64_t>(boxLeft - 1, clip_.Left);
            const int64_t top = std::max<int64_t>(boxTop - 1, clip_.Top);
            const int64_t right = std::min<int64_t>(boxLeft + box.Width + 1, clip_.Right);
            const int64_t bottom = std::min<int64_t>(boxTop + box.Rows + 1, clip_.Bottom);
            // The window is given from the pen position and the baseline, with its top counted
            // upwards. A baseline at row 300 and a window starting at row 0 give a top of 300.
            const TGlyphWindow part{static_cast<int32_t>(left - penX), static_cast<int32_t>(baseline - top),
                                    static_cast<int32_t>(std::max<int64_t>(right - left, 0)),
                                    static_cast<int32_t>(std::max<int64_t>(bottom - top, 0))};
            ChargeWork(int64_t{part.Width} * part.Rows);
            face_->RenderGlyphWindow(c, em, part, window);
        }
        const TGlyphBitmap& glyph = partly ? window : Glyph(c, em);
        // Only the columns and rows of the glyph inside the clip.
        const int64_t left = int64_t{penX} + glyph.Left;
        // The columns before the clip are skipped: a glyph starting at -5 under a clip from 0
        // begins with column 5. The clamp also covers glyphs wholly to one side, which then have
        // no columns to draw.
        const int32_t firstCol = static_cast<int32_t>(std::clamp<int64_t>(clip_.Left - left, 0, glyph.Width));
        const int32_t endCol = static_cast<int32_t>(std::clamp<int64_t>(clip_.Right - left, 0, glyph.Width));
        // The added unit charges for characters without pixels too, such as spaces.
        ChargeWork(int64_t{endCol - firstCol} * glyph.Rows + 1);
        for (int32_t row = 0; row < glyph.Rows && firstCol < endCol; ++row) {
            const int32_t py = baseline - glyph.Top + row;
            if (py < clip_.Top || py >= clip_.Bottom) continue;
            // One byte of coverage for each pixel, in rows as long as the glyph is wide.
            const uint8_t* coverage = glyph.Coverage.data() + static_cast<size_t>(row) * static_cast<size_t>(glyph.Width);
            for (int32_t col = firstCol; col < endCol; ++col)
                if (coverage[col]) BlendPixel(static_cast<int32_t>(left + col), py, color, coverage[col]);
        }
        penX += scale_ > 1 ? LayoutAdvance(c, layoutEm) * scale_ : glyph.Advance;
    }
    if (Font.Underline || Font.StrikeOut) {
        const int32_t thickness = std::max(1, em / 14);
        const TCanvasBrush keep = Brush;
        // The lines are filled rectangles in the text's colour, so the caller's brush is put aside
        // for them.
        Brush = TCanvasBrush{static_cast<uint32_t>(color), BS_SOLID, 0};
        if (Font.Underline) {
            const int32_t top = baseline + std::max(1, metrics.Descent / 3);
            FillRect(TRect{x, top, penX, top + thickness});
        }
        if (Font.StrikeOut) {
            const int32_t top = baseline - metrics.Ascent * 3 / 10 - thickness / 2;
            FillRect(TRect{x, top, penX, top + thickness});
        }
        Brush = keep;
    }
    // In a scaled call the scope turns this back into layout pixels when it ends.
    PenPos = TPoint{penX, y};
}

// Fills the rectangle, then draws the text clipped to it. The brush is switched off for the text,
// so that TextOut does not paint a background of its own over the rectangle's.
void TCanvas::TextRect(const TRect& rect, int32_t x, int32_t y, const std::u16string& text) {
    const int saved = SaveDC();
    const TCanvasBrush keepBrush = Brush;
    if (Brush.Style != BS_NULL) {
        Brush.Style = BS_SOLID;
        FillRect(rect);
    }
    IntersectClipRect(rect);
    Brush.Style = BS_NULL;
    TextOut(x, y, text);
    RestoreDC(saved);
    Brush = keepBrush;
    // RestoreDC put back the old position along with the clip, so the new one is set after it.
    PenPos = TPoint{x + TextExtent(text).cx, y};
}

// ------------------------------------------------------------------ blits

void TCanvas::CopyRect(const TRect& destination, const TBitmap& source, const TRect& sourceRect) {
    // Layout pixels on both sides: each bitmap's own ratio gives its pixels.
    const int32_t sourceScale = source.DevicePixelRatio();
    // The scope is also opened on an unscaled canvas when the source is denser, since both
    // rectangles must become pixels of their own bitmaps. The test of device_ stops the inner call
    // from converting them again. A source of ratio 2 drawn at 32 layout pixels is read as 64.
    if (!device_ && (scale_ > 1 || sourceScale > 1)) {
        const TDeviceScope scope(*this);
        CopyRect(Up(destination), source,
                 TRect{sourceRect.Left * sourceScale, sourceRect.Top * sourceScale, sourceRect.Right * sourceScale,
                       sourceRect.Bottom * sourceScale});
        return;
    }
    // Rectangles given the wrong way round are turned, so the picture is not mirrored. The clip is
    // applied to the destination just below, and the source positions still follow from the uncut
    // rectangles.
    const TRect d = NormalizeRect(destination), s = NormalizeRect(sourceRect);
    const int32_t dw = d.Right - d.Left, dh = d.Bottom - d.Top, sw = s.Right - s.Left, sh = s.Bottom - s.Top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || source.Empty()) return;
    const int32_t y1 = std::max(d.Top, clip_.Top), y2 = std::min(d.Bottom, clip_.Bottom);
    const int32_t x1 = std::max(d.Left, clip_.Left), x2 = std::min(d.Right, clip_.Right);
    if (x2 <= x1 || y2 <= y1) return;
    const bool same = dw == sw && dh == sh;
    // Averaging is for HALFTONE when at least one direction shrinks; other stretches pick single
    // source pixels.
    const bool average = !same && StretchMode == HALFTONE && (sw > dw || sh > dh);
    // Straight row copies where nothing is mixed, between the direct-colour
    // formats of 24 and 32 bits: whole rows within one format; between two
    // (a double buffer of the device's format onto a window's surface, say)
    // the colour bytes, the destination's fourth byte kept, as a pixel put
    // by pixel would leave it.
    const auto direct = [](TPixelFormat format) {
        return format == TPixelFormat::pf24bit || format == TPixelFormat::pf32bit || format == TPixelFormat::pfDevice ||
               format == TPixelFormat::pfCustom;
    };
    // Rows are copied without a test of each pixel, so the part read must lie wholly inside the
    // source, and the two bitmaps must be different ones.
    const bool rowCopies = same && CopyMode == SRCCOPY && mask_.empty() && direct(source.PixelFormat()) &&
                           direct(bitmap_.PixelFormat()) && s.Left + (x1 - d.Left) >= 0 &&
                           s.Left + (x2 - d.Left) <= source.Width() && s.Top + (y1 - d.Top) >= 0 &&
                           s.Top + (y2 - d.Top) <= source.Height() && &source != &bitmap_;
    // An averaged pixel reads every source pixel it stands for; a pixel
    // mixed, clipped or converted one by one costs some ten times a row
    // copy's.
    constexpr int64_t kPixelByPixelWork = 8;
    ChargeWork(int64_t{x2 - x1} * (y2 - y1) * (rowCopies ? 1 : kPixelByPixelWork) *
               (average ? (int64_t{sw} + dw - 1) / dw * ((int64_t{sh} + dh - 1) / dh) : 1));
    if (rowCopies) {
        const size_t to = bitmap_.PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
        const size_t from = source.PixelFormat() == TPixelFormat::pf24bit ? 3 : 4;
        // The pfDevice and pfCustom formats are not copied as whole rows; they go through
        // CopyColourBytes, which leaves the destination's fourth byte alone.
        const bool wholeRows = source.PixelFormat() == bitmap_.PixelFormat() &&
                               (bitmap_.PixelFormat() == TPixelFormat::pf24bit || bitmap_.PixelFormat() == TPixelFormat::pf32bit);
        for (int32_t y = y1; y < y2; ++y) {
            uint8_t* out = bitmap_.ScanLine(y) + x1 * to;
            const uint8_t* in = source.ScanLine(s.Top + y - d.Top) + (s.Left + x1 - d.Left) * from;
            if (wholeRows) {
                std::memcpy(out, in, static_cast<size_t>(x2 - x1) * to);
                continue;
            }
            if (to == 4 && from == 4) {
                CopyColourBytes(out, in, x2 - x1);
                continue;
            }
            // One side has three bytes to a pixel and the other four, or both have three in
            // different formats, so the pointers advance by steps of their own.
            for (int32_t x = x1; x < x2; ++x, out += to, in += from) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        }
        return;
    }
    // A copy onto itself reads from a snapshot.
    std::unique_ptr<TBitmap> snapshot;
    const TBitmap* from = &source;
    // Without the snapshot, an overlapping copy would read pixels it has already overwritten.
    if (&source == &bitmap_) {
        snapshot = std::make_unique<TBitmap>(source);
        from = snapshot.get();
    }
    const TBitmap& src = *from;
    auto pixel = [&](int32_t sx, int32_t sy) -> uint32_t {
        // Positions outside the source read as black, so a source rectangle larger than the bitmap
        // can be used on this path.
        if (sx < 0 || sy < 0 || sx >= src.Width() || sy >= src.Height()) return 0;
        return src.PixelColor(src.ScanLine(sy), sx);
    };
    for (int32_t y = y1; y < y2; ++y) {
        for (int32_t x = x1; x < x2; ++x) {
            uint32_t value;
            if (same) {
                value = pixel(s.Left + x - d.Left, s.Top + y - d.Top);
            } else if (average) {
                // The end of one pixel's range is the start of the next one's. Ten source columns
                // on four pixels give 0 to 2, 2 to 5, 5 to 7 and 7 to 10, the end left out each
                // time, with no gap or overlap.
                const int32_t ax = s.Left + static_cast<int32_t>(int64_t(x - d.Left) * sw / dw);
                // A direction that is enlarged can give an empty range; taking at least one pixel
                // keeps count above zero for the division.
                const int32_t bx = std::max(ax + 1, s.Left + static_cast<int32_t>(int64_t(x - d.Left + 1) * sw / dw));
                const int32_t ay = s.Top + static_cast<int32_t>(int64_t(y - d.Top) * sh / dh);
                const int32_t by = std::max(ay + 1, s.Top + static_cast<int32_t>(int64_t(y - d.Top + 1) * sh / dh));
                uint32_t sum[3] = {0, 0, 0}, count = 0;
                for (int32_t sy = ay; sy < by; ++sy)
                    for (int32_t sx = ax; sx < bx; ++sx) {
                        const uint32_t c = pixel(sx, sy);
                        sum[0] += c & 255;
                        sum[1] += (c >> 8) & 255;
                        sum[2] += (c >> 16) & 255;
                        ++count;
                    }
                // Half of the count is added first, so each channel rounds to the nearest value.
                value = (sum[0] + count / 2) / count | ((sum[1] + count / 2) / count) << 8 | ((sum[2] + count / 2) / count) << 16;
            } else {
                // Takes the source pixel at the rounded-down position: with 4 columns stretched to
                // 8, column 5 reads column 2.
                value = pixel(s.Left + static_cast<int32_t>(int64_t(x - d.Left) * sw / dw),
                              s.Top + static_cast<int32_t>(int64_t(y - d.Top) * sh / dh));
            }
            // The pen's mode plays no part in copying; the result of RasterOp simply replaces the
            // pixel.
            Put(x, y, CopyMode == SRCCOPY ? value : RasterOp(Get(x, y), value, CopyMode), R2_COPYPEN);
        }
    }
}

void TCanvas::Draw(int32_t x, int32_t y, const TBitmap& source) {
    // Sizes are in layout pixels, so a dense source covers the same area as a plain one.
    const int32_t w = source.LayoutWidth(), h = source.LayoutHeight();
    CopyRect(TRect{x, y, x + w, y + h}, source, TRect{0, 0, w, h});
}

void TCanvas::StretchDraw(const TRect& destination, const TBitmap& source) {
    CopyRect(destination, source, TRect{0, 0, source.LayoutWidth(), source.LayoutHeight()});
}

// ------------------------------------------------------------------ text in a rectangle

namespace {

// The text without its prefix marks ("&&" stays one '&'); marked gets the
// places of the characters a single '&' marks.
std::u16string StripPrefixes(const std::u16string& text, std::vector<size_t>* marked = nullptr) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            // The character after the mark is copied whatever it is, so "&&" yields one '&'
            // without a place. "&File && E&xit" becomes "File & Exit" with places 0 and 8. A
            // single '&' at the very end is dropped.
            ++i;
            if (text[i] != u'&' && marked) marked->push_back(out.size());
        } else if (text[i] == u'&') {
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

// Splits the text into lines, shortens them if asked, then measures or draws. Returns the height
// of the lines together. The rectangle is changed just for DT_CALCRECT, in which case nothing is
// drawn.
int32_t TCanvas::DrawText(const std::u16string& source, TRect& rect, uint32_t format) {
    std::vector<size_t> marked;
    std::u16string text = (format & DT_NOPREFIX) ? source : StripPrefixes(source, &marked);
    // The marked places count in this text, before tabs are widened or lines broken.
    const std::u16string unbroken = text;
    if (format & DT_EXPANDTABS) {
        std::u16string expanded;
        for (char16_t c : text) {
            // Fills up to the next multiple of eight characters: after "ab" a tab becomes six
            // spaces, and after eight characters it becomes eight.
            if (c == u'\t') expanded.append(8 - expanded.size() % 8, u' ');
            else expanded += c;
        }
        text = expanded;
    }
    // Empty text is enough to get the height of a line.
    const int32_t lineHeight = TextExtent(u"").cy;
    const int32_t width = rect.Right - rect.Left;
    auto widthOf = [&](const std::u16string& s) { return TextExtent(s).cx; };

    // Lines: paragraphs at line feeds, then word breaks inside the width.
    std::vector<std::u16string> lines;
    if (format & DT_SINGLELINE) {
        std::u16string line;
        // On a single line the breaks vanish, and the text on both sides is joined without a
        // space.
        for (char16_t c : text)
            if (c != u'\r' && c != u'\n') line += c;
        lines.push_back(line);
    } else {
        std::u16string paragraph;
        // Breaks one paragraph into lines, filling each with as many words as fit. A paragraph
        // that fits, or one without DT_WORDBREAK, is kept as it came, while in a broken one a run
        // of spaces becomes a single space.
        auto flush = [&](const std::u16string& para) {
            if (!(format & DT_WORDBREAK) || widthOf(para) <= width) {
                lines.push_back(para);
                return;
            }
            std::u16string line;
            size_t i = 0;
            while (i < para.size()) {
                size_t end = i;
                while (end < para.size() && para[end] != u' ') ++end;
                const std::u16string word = para.substr(i, end - i);
                std::u16string candidate = line.empty() ? word : line + u" " + word;
                // The first word of a line is accepted even when it is too wide, since it would
                // not fit on the next line either.
                if (widthOf(candidate) <= width || line.empty()) {
                    line = candidate;
                } else {
                    lines.push_back(line);
                    line = word;
                }
                // A word wider than the line breaks between characters in
                // the edit control's manner.
                while ((format & DT_EDITCONTROL) && line.size() > 1 && widthOf(line) > width) {
                    // At least one character goes on each piece, so the loop ends even when the
                    // rectangle is narrower than a character.
                    size_t fit = 1;
                    while (fit < line.size() && widthOf(line.substr(0, fit + 1)) <= width) ++fit;
                    lines.push_back(line.substr(0, fit));
                    line = line.substr(fit);
                }
                i = end;
                while (i < para.size() && para[i] == u' ') ++i;
            }
            lines.push_back(line);
        };
        for (char16_t c : text) {
            if (c == u'\r') continue;
            if (c == u'\n') {
                flush(paragraph);
                paragraph.clear();
            } else {
                paragraph += c;
            }
        }
        // The last paragraph has no line feed after it. As a result, empty text gives one empty
        // line, and a line feed at the end adds one.
        flush(paragraph);
    }
    if (format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) {
        for (std::u16string& line : lines) {
            if (widthOf(line) <= width) continue;
            const size_t slash = line.find_last_of(u"/\\");
            if ((format & DT_PATH_ELLIPSIS) && slash != std::u16string::npos && slash > 0) {
                // The last part of a path stays; its folders give way.
                const std::u16string tail = line.substr(slash);
                std::u16string head = line.substr(0, slash);
                while (!head.empty() && widthOf(head + u"..." + tail) > width) head.pop_back();
                line = head + u"..." + tail;
            } else {
                std::u16string head = line;
                while (!head.empty() && widthOf(head + u"...") > width) head.pop_back();
                line = head + u"...";
            }
        }
    }
    int32_t textWidth = 0;
    for (const std::u16string& line : lines) textWidth = std::max(textWidth, widthOf(line));
    const int32_t textHeight = lineHeight * static_cast<int32_t>(lines.size());
    if (format & DT_CALCRECT) {
        // The width is measured after breaking and shortening, so it is that of the widest line as
        // it would be drawn.
        rect.Right = rect.Left + textWidth;
        rect.Bottom = rect.Top + textHeight;
        return textHeight;
    }
    int32_t top = rect.Top;
    // Vertical alignment applies to a single line alone; several lines start at the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_BOTTOM) top = rect.Bottom - textHeight;
        else if (format & DT_VCENTER) top = (rect.Top + rect.Bottom - textHeight) / 2;
    }
    // Brings back the clip and also the pen position, which TextOut moves.
    const int saved = SaveDC();
    if (!(format & DT_NOCLIP)) IntersectClipRect(rect);
    size_t searchFrom = 0;
    for (const std::u16string& line : lines) {
        const int32_t w = widthOf(line);
        int32_t x = rect.Left;
        if (format & DT_RIGHT) x = rect.Right - w;
        else if (format & DT_CENTER) x = (rect.Left + rect.Right - w) / 2;
        if (!line.empty()) TextOut(x, top, line);
        // A marked character (an accelerator) is underlined, where the line
        // is still the text as it came.
        const size_t at = marked.empty() || line.empty() ? std::u16string::npos : unbroken.find(line, searchFrom);
        if (at != std::u16string::npos) {
            // The search goes on after this line, so that equal lines are found in their own
            // places one after the other.
            searchFrom = at + line.size();
            for (size_t mark : marked) {
                if (mark < at || mark >= at + line.size()) continue;
                const bool underline = Font.Underline;
                Font.Underline = true;
                // The marked character is drawn a second time, with an underline, on the spot it
                // already has: the width of the text before it in the line gives its position.
                TextOut(x + widthOf(line.substr(0, mark - at)), top, line.substr(mark - at, 1));
                Font.Underline = underline;
            }
        }
        top += lineHeight;
    }
    RestoreDC(saved);
    return textHeight;
}

// Draws the text twice: in the highlight colour one pixel down and to the right, then in the
// shadow colour over it at its own place. The order matters, as the shadow copy has to lie on top.
void TCanvas::DrawTextEmbossed(const std::u16string& text, const TRect& rect, uint32_t format) {
    const int saved = SaveDC();
    Brush.Style = BS_NULL;
    Font.Color = static_cast<uint32_t>(SysColor(COLOR_BTNHIGHLIGHT));
    TRect r{rect.Left + 1, rect.Top + 1, rect.Right + 1, rect.Bottom + 1};
    // Without DT_CALCRECT the call draws instead of measuring, and r is a copy that DrawText may
    // take by reference.
    DrawText(text, r, format & ~DT_CALCRECT);
    Font.Color = static_cast<uint32_t>(SysColor(COLOR_BTNSHADOW));
    r = rect;
    DrawText(text, r, format & ~DT_CALCRECT);
    RestoreDC(saved);
}

void TCanvas::TileRect(const TRect& rect, const TBitmap& tile) {
    const TRect r = NormalizeRect(rect);
    const int32_t tw = tile.LayoutWidth(), th = tile.LayoutHeight();
    if (tw <= 0 || th <= 0 || r.Right <= r.Left || r.Bottom <= r.Top) return;
    // Tiles start at multiples of their size from the canvas origin and not at the rectangle's
    // corner, so neighbouring rectangles join without a seam. Negative positions round down: -5
    // with a step of 8 gives -8.
    auto floorTo = [](int32_t v, int32_t step) { return (v >= 0 ? v / step : (v - step + 1) / step) * step; };
    const uint32_t keepMode = CopyMode;
    // The tile is to replace what is there, whatever raster operation the caller has set; that one
    // is put back at the end.
    CopyMode = SRCCOPY;
    for (int32_t ty = floorTo(r.Top, th); ty < r.Bottom; ty += th)
        for (int32_t tx = floorTo(r.Left, tw); tx < r.Right; tx += tw) {
            // Tiles at the edges are cut, and the same amount is cut from the source. With tiles 8
            // wide and a rectangle starting at 10, the first tile stands at 8 and is read from
            // column 2.
            const TRect d{std::max(tx, r.Left), std::max(ty, r.Top), std::min(tx + tw, r.Right), std::min(ty + th, r.Bottom)};
            CopyRect(d, tile, TRect{d.Left - tx, d.Top - ty, d.Right - tx, d.Bottom - ty});
        }
    CopyMode = keepMode;
}
