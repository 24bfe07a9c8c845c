// The image view's selection: the polygon that outlines it while it is made
// (and gives rectangles their grips), the mask built from it, the magic
// wand, moving and resizing, the selection stream of undo and layer
// switches, and the marching outline.
#include <algorithm>
#include <cmath>

#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_magic_wand.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_streams.h"
#include "imaging/core/ie_view.h"
#include "platform/mathutil.h"

namespace {
int32_t Round32(double x) { return static_cast<int32_t>(RoundHalfEven(x)); }
constexpr int32_t kSeparator = TIEMask::kPolygonSeparator;

// Accepts four corners from any start and in either direction, as long as no edge has zero length.
// This test decides whether a selection has grips, and whether a move redraws the mask from the
// outline or shifts it.
bool IsRectPolygon(const std::vector<TPoint>& p) {
    if (p.size() != 4) return false;
    // The closing edge and the three others alternate between vertical and
    // horizontal.
    auto vertical = [](const TPoint& a, const TPoint& b) { return a.X == b.X && a.Y != b.Y; };
    auto horizontal = [](const TPoint& a, const TPoint& b) { return a.Y == b.Y && a.X != b.X; };
    const bool firstVertical = vertical(p[3], p[0]);
    for (size_t i = 0; i < 4; ++i) {
        const TPoint& a = i == 0 ? p[3] : p[i - 1];
        // Edge 0 is the closing one from p[3] to p[0]. For the corners SelectRect appends it is
        // vertical, so edge 2 must be vertical too and edges 1 and 3 horizontal.
        const bool wantVertical = (i % 2 == 0) == firstVertical;
        if (wantVertical ? !vertical(a, p[i]) : !horizontal(a, p[i])) return false;
    }
    return true;
}
}  // namespace

bool IEIsRectPolygon(const TPoint* points, int32_t count) {
    return count == 4 && IsRectPolygon(std::vector<TPoint>(points, points + count));
}

// Adds a point and keeps Box as the bounds of the real points of all parts. Separators are stored
// among the points but must not reach Box, or their X would stretch it.
void TVidurErView::TSelectionPolygon::Append(int32_t x, int32_t y) {
    if (Points.size() % 64 == 0) Points.reserve(Points.size() + 64);
    Points.push_back({x, y});
    if (x == kSeparator) return;
    // The second point sets the box from the first two; later ones widen it.
    int32_t real = 0;
    for (const TPoint& p : Points) real += p.X != kSeparator;
    // The first real point overwrites whatever Box held: (10, 20) gives {10, 20, 10, 20}, and (5,
    // 30) after it gives {5, 20, 10, 30}.
    if (real == 1) {
        Box = {x, y, x, y};
    } else {
        Box.Left = std::min(Box.Left, x);
        Box.Top = std::min(Box.Top, y);
        Box.Right = std::max(Box.Right, x);
        Box.Bottom = std::max(Box.Bottom, y);
    }
}

// No break is put first or twice in a row, so a break always ends a part that has points.
void TVidurErView::TSelectionPolygon::AppendBreak() {
    if (!Points.empty() && Points.back().X != kSeparator) Points.push_back({kSeparator, 0});
}

void TVidurErView::SelectionChanged(const TNotifyEvent& event) {
    if (!event) return;
    // A handler sees the application's base even while the mouse code
    // forces client coordinates.
    if (mouseDepth_ > 0) std::swap(SelectionBase, savedSelectionBase_);
    // Both ways out undo the swap, so a handler that throws does not leave the bases exchanged. A
    // base the handler assigns during the event ends up in savedSelectionBase_.
    try {
        event(this);
    } catch (...) {
        if (mouseDepth_ > 0) std::swap(SelectionBase, savedSelectionBase_);
        throw;
    }
    if (mouseDepth_ > 0) std::swap(SelectionBase, savedSelectionBase_);
}

// Three bits are copied into fields of their own, so options must be changed through here to keep
// them in step. The moveable bit is not copied; HitSelectionBody reads it from selectionOptions_.
void TVidurErView::SetSelectionOptions(TIESelectionOptions options) {
    selectionOptions_ = options;
    polygon_.Animated = (options & IESO(iesoAnimated)) != 0;
    polygon_.Sizeable = (options & IESO(iesoSizeable)) != 0;
    SelectTransparentLayers = (options & IESO(iesoSelectTranspLayers)) != 0;
    Update();
}

// A positive ratio is height over width; -1 asks SelectRect for a square when it constrains. Any
// nonzero value also turns the grips on and zero turns them off, whatever the options said before.
void TVidurErView::SetSelectionAspectRatio(double ratio) {
    if (ratio == selectionAspectRatio_) return;
    selectionAspectRatio_ = ratio;
    SetSelectionOptions(ratio != 0 ? (selectionOptions_ | IESO(iesoSizeable))
                                   : static_cast<TIESelectionOptions>(selectionOptions_ & ~IESO(iesoSizeable)));
}

void TVidurErView::ShowSelection(bool redraw) {
    polygon_.Visible = true;
    if (redraw) InvalidateViewRect({0, 0, ClientWidth(), ClientHeight()});
}

void TVidurErView::HideSelection(bool repaint) {
    polygon_.Visible = false;
    if (repaint && PaintLockCount() == 0) InvalidateViewRect({0, 0, ClientWidth(), ClientHeight()});
}

// Op 0 replaces the selection, 1 adds to it, 2 cuts the rectangle out and a higher value keeps
// only the overlap. The first two go through the outline and EndSelect; the others edit the mask
// pixel by pixel.
void TVidurErView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op) {
    if (op >= 2) {
        // Take the rectangle away from the selection, or keep only what it
        // holds: the rectangle's own mask against the selection's.
        if (x1 == x2 || y1 == y2 || !mask_) return;
        // SelectRect with op 0 empties the mask and sets hasSelection_, so both are put aside and
        // restored afterwards. It is called for its conversion, ratio and clamping, which leave
        // the final corners in polygon_.
        const TIEMask old = *mask_;
        const bool had = hasSelection_;
        SelectRect(x1, y1, x2, y2, 0, false, false);
        TIEMask kept;
        kept.AllocateBits(old.Width(), old.Height(), old.BitsPerPixel());
        kept.DrawPolygons(1, polygon_.Points.data(), static_cast<int32_t>(polygon_.Points.size()));
        *mask_ = old;
        hasSelection_ = had;
        TIEMask& mask = *mask_;
        for (int32_t y = 0; y < mask.Height(); ++y)
            for (int32_t x = 0; x < mask.Width(); ++x) {
                const bool inRect = kept.GetPixel(x, y) != 0;
                if (op == 2 ? inRect : !inRect) mask.SetPixel(x, y, 0);
            }
        mask.SyncBounds();
        mask.SyncFull();
        // The outline no longer matches the mask; the mask's border shows it.
        polygon_.Clear();
        if (mask.IsEmpty()) ClearSelection();
        backBufferDirty_ = true;
        Paint();
        SelectionChanged(OnSelectionChange);
        return;
    }
    SelectRect(x1, y1, x2, y2, op, false, false);
    // Matters when the rectangle has no width or height: SelectRect then returns before StartShape
    // can empty the mask. The old outline is still in polygon_, and EndSelect draws the mask from
    // it again.
    if (op == 0 && mask_) mask_->Empty();
    EndSelect();
    backBufferDirty_ = true;
    Paint();
}

// Converts the caller's corners in place from client to layer coordinates and decides what
// survives. Op 1 keeps the earlier parts behind a break, and keeps the mask even when no outline
// goes with it, as after a wand fill.
void TVidurErView::StartShape(int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t op) {
    TIELayer* layer = GetCurrentLayer();
    if (SelectionBase == iesbClientArea && layer) {
        x1 = layer->ViewToLayerX(x1), y1 = layer->ViewToLayerY(y1);
        x2 = layer->ViewToLayerX(x2), y2 = layer->ViewToLayerY(y2);
    }
    hasSelection_ = true;
    if (op == 1 && !polygon_.Points.empty())
        polygon_.AppendBreak();
    else
        polygon_.Clear();
    if (op == 0 && mask_) mask_->Empty();
}

// Puts the rectangle into the outline only; the mask gets it when EndSelect follows. The aspect
// ratio comes first, then the shift into the picture, then the clamps, which have the last word.
void TVidurErView::SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op, bool constrain,
                              bool keepInside) {
    if (x1 == x2 || y1 == y2) return;
    StartShape(x1, y1, x2, y2, op);
    const int32_t width = currentBitmap_->GetWidth(), height = currentBitmap_->GetHeight();
    const double ratio = selectionAspectRatio_;
    if (constrain && ratio == -1) y2 = y1 + (x2 - x1);
    if (ratio > 0) {
        // With corner (10, 10), x2 = 110 and ratio 0.5, y2 becomes 60. In a picture 50 high that
        // is too low, so x2 is solved for the last row, (50 - 10 - 1 + 5) / 0.5 = 88, and without
        // keepInside the clamp below takes y2 to 50.
        y2 = Round32((x2 - x1) * ratio) + y1;
        if (y2 >= height) x2 = Round32((height - y1 - 1 + x1 * ratio) / ratio);
        if (y2 < 0) x2 = Round32((x1 * ratio - y1) / ratio);
    }
    if (keepInside) {
        // Shifts the rectangle instead of cutting it, so x2 must move by the overhang before x1 is
        // set to 0. One larger than the picture still sticks out afterwards and is cut by the
        // clamps.
        if (x1 < 0) x2 -= x1, x1 = 0;
        if (y1 < 0) y2 -= y1, y1 = 0;
        if (x2 >= width) x1 -= x2 - (width - 1), x2 = width - 1;
        if (y2 >= height) y1 -= y2 - (height - 1), y2 = height - 1;
    }
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // The right and bottom edges are exclusive, so x2 may equal width while x1 stops at width - 1;
    // those two values select the last column.
    x1 = std::clamp(x1, 0, std::max(width - 1, 0));
    y1 = std::clamp(y1, 0, std::max(height - 1, 0));
    x2 = std::clamp(x2, 0, width);
    y2 = std::clamp(y2, 0, height);
    polygon_.Append(x1, y1);
    polygon_.Append(x2, y1);
    polygon_.Append(x2, y2);
    polygon_.Append(x1, y2);
    ShowSelection(true);
}

void TVidurErView::SelectEllipse(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t op) {
    if (x1 == x2 || y1 == y2) return;
    StartShape(x1, y1, x2, y2, op);
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int32_t width = currentBitmap_->GetWidth(), height = currentBitmap_->GetHeight();
    const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
    // About one point for every two pixels of a circle's outline: radius 50 gives 157. The minimum
    // of 16 also keeps an ellipse from passing for a rectangle.
    const int32_t steps = std::clamp(static_cast<int32_t>(2 * kIEPi * std::max(rx, ry) / 2), 16, 720);
    for (int32_t i = 0; i < steps; ++i) {
        const double a = 2 * kIEPi * i / steps;
        polygon_.Append(std::clamp(Round32(cx + rx * std::cos(a)), 0, width),
                        std::clamp(Round32(cy + ry * std::sin(a)), 0, height));
    }
    // Outside mouse handling the selection is finished at once. During it only the outline is
    // updated, and the mask waits for a later EndSelect.
    if (mouseDepth_ == 0) {
        EndSelect();
        backBufferDirty_ = true;
        Paint();
    } else {
        ShowSelection(true);
    }
}

void TVidurErView::AddSelPoint(int32_t x, int32_t y) {
    AddSelectionPoint(x, y);
    backBufferDirty_ = true;
    Paint();
}

// Leaves the mask alone, so EndSelect is needed after the last point. Only client coordinates are
// converted and clamped to the picture; others go in as given.
void TVidurErView::AddSelectionPoint(int32_t x, int32_t y) {
    TIELayer* layer = GetCurrentLayer();
    if (SelectionBase == iesbClientArea && layer) {
        x = std::clamp(layer->ViewToLayerX(x), 0, currentBitmap_->GetWidth());
        y = std::clamp(layer->ViewToLayerY(y), 0, currentBitmap_->GetHeight());
    }
    polygon_.Append(x, y);
    ShowSelection(true);
}

void TVidurErView::AddSelectionBreak() { polygon_.AppendBreak(); }

// Draws all parts of the outline into the mask without emptying it first, which is what lets op 1
// and the adding wand build on earlier pixels. Callers that replace the selection must empty the
// mask beforehand. If the mask is still empty after drawing, there is no selection and the outline
// goes too.
void TVidurErView::EndSelect() {
    if (!mask_) return;
    mask_->DrawPolygons(SelectionValue, polygon_.Points.data(), static_cast<int32_t>(polygon_.Points.size()));
    if (mask_->IsEmpty()) {
        hasSelection_ = false;
        polygon_.Clear();
    }
    backBufferDirty_ = true;
}

// Also ends any drag in progress by resetting the mode flags, the grip and selectionMoveHit_,
// where -1 stands for no move and 0 for a move.
void TVidurErView::ClearSelection() {
    if (hasSelection_) HideSelection(true);
    polygon_.Clear();
    if (mask_) mask_->Empty();
    hasSelection_ = false;
    polygonSelecting_ = lassoSelecting_ = rectSelecting_ = circleSelecting_ = false;
    selectionGrip_ = ieNone;
    selectionMoveHit_ = -1;
    RestoreCursor();
    backBufferDirty_ = true;
    Update();
}

// Mode 0 traces an outline and goes through EndSelect like a drawn shape; if none is found the old
// selection stays. The other modes write the mask directly, so a new selection made that way has
// no outline and is shown by its mask's border.
void TVidurErView::SelectMagicWand(int32_t x, int32_t y, bool add) {
    TIELayer* layer = GetCurrentLayer();
    if (SelectionBase == iesbClientArea && layer) x = layer->ViewToLayerX(x), y = layer->ViewToLayerY(y);
    const int32_t width = currentBitmap_->GetWidth(), height = currentBitmap_->GetHeight();
    if (x < 0 || y < 0 || x >= width || y >= height || !mask_) return;
    if (MagicWandMode == 0) {
        const std::vector<TPoint> outline =
            IEMagicWandPolygon(*currentBitmap_, x, y, MagicWandTolerance, MagicWandMaxFilter);
        if (!outline.empty()) {
            hasSelection_ = true;
            if (add && !polygon_.Points.empty())
                polygon_.AppendBreak();
            else
                polygon_.Clear();
            for (const TPoint& p : outline) polygon_.Append(std::clamp(p.X, 0, width), std::clamp(p.Y, 0, height));
            if (!add) mask_->Empty();
            EndSelect();
            ShowSelection(true);
        }
    } else {
        if (!add) {
            polygon_.Clear();
            mask_->Empty();
        }
        if (MagicWandMode == 1)
            IEMagicWandFill(*currentBitmap_, x, y, SelectionValue, *mask_, MagicWandTolerance, MagicWandMaxFilter);
        else
            IEMagicWandGlobal(*currentBitmap_, x, y, SelectionValue, *mask_, MagicWandTolerance);
        mask_->SyncFull();
        hasSelection_ = !mask_->IsEmpty();
        ShowSelection(true);
    }
    backBufferDirty_ = true;
    Paint();
}

// Moves the outline and prepares the mask: a rectangle's mask is emptied and must be redrawn by
// EndSelect, any other is shifted here. The hit is kept in selectionMoveHit_; while that is 0,
// SelX1 and the painting use the outline.
int32_t TVidurErView::MoveSelection(int32_t hit, int32_t dx, int32_t dy, bool cutBorders) {
    const bool rect = IEIsRectPolygon(polygon_.Points.data(), static_cast<int32_t>(polygon_.Points.size()));
    selectionMoveHit_ = hit;
    if (rect)
        mask_->Empty();
    else
        mask_->TranslateBitmap(dx, dy, cutBorders);
    if (dx == 0 && dy == 0) return hit;
    const int32_t width = currentBitmap_->GetWidth(), height = currentBitmap_->GetHeight();
    TRect& box = polygon_.Box;
    const bool leaves = box.Left + dx < 0 || box.Top + dy < 0 || box.Right + dx > width || box.Bottom + dy > height;
    const bool leavesEntirely =
        box.Right + dx < 0 || box.Bottom + dy < 0 || box.Left + dx > width || box.Top + dy > height;
    // Without cutBorders the whole box must stay inside: with width 100 and a box from 80 to 95,
    // dx = 10 is cut to 5. With cutBorders a part may hang out, and only a box that would leave
    // altogether is pulled back.
    if ((!cutBorders && leaves) || (cutBorders && leavesEntirely)) {
        dx = std::clamp(dx, -box.Left, width - box.Right);
        dy = std::clamp(dy, -box.Top, height - box.Bottom);
        if (!cutBorders && (box.Left + dx < 0 || box.Top + dy < 0 || box.Right + dx > width || box.Bottom + dy > height))
            return hit;
    }
    box = {std::clamp(box.Left + dx, 0, width), std::clamp(box.Top + dy, 0, height),
           std::clamp(box.Right + dx, 0, width), std::clamp(box.Bottom + dy, 0, height)};
    // Points and Box get the same shift and clamps, so Box stays the bounds of the outline.
    // Separators are passed over, as moving one would join two parts.
    for (TPoint& p : polygon_.Points)
        if (p.X != kSeparator) p = {std::clamp(p.X + dx, 0, width), std::clamp(p.Y + dy, 0, height)};
    ShowSelection(true);
    return hit;
}

// MoveSelection marks a move and empties a rectangle's mask, so two steps must follow: the reset
// to -1, after which SelX1 and its siblings can read the mask again, and EndSelect, which fills
// the mask from the shifted outline.
void TVidurErView::MoveSelectionBy(int32_t dx, int32_t dy) {
    MoveSelection(0, dx, dy, true);
    selectionMoveHit_ = -1;
    if (IEIsRectPolygon(polygon_.Points.data(), static_cast<int32_t>(polygon_.Points.size()))) EndSelect();
    mask_->SyncBounds();
}

// Drags one grip of a rectangle to a view position and rebuilds the outline; the mask is left for
// EndSelect. The grip returned may differ from the one passed in, and the caller has to go on with
// it, or the next step would pull the wrong edge.
TIEGrip TVidurErView::MoveSelectionGrip(TIEGrip grip, int32_t x, int32_t y, bool constrain) {
    if (!IEIsRectPolygon(polygon_.Points.data(), static_cast<int32_t>(polygon_.Points.size()))) return grip;
    TIELayer* layer = GetCurrentLayer();
    if (layer) x = layer->ViewToLayerX(x), y = layer->ViewToLayerY(y);
    const int32_t width = currentBitmap_->GetWidth(), height = currentBitmap_->GetHeight();
    if (constrain) {
        // r is width over height, the inverse of selectionAspectRatio_. Without a positive ratio
        // the box at the start of the drag gives it.
        double r;
        if (selectionAspectRatio_ > 0) {
            r = 1 / selectionAspectRatio_;
        } else {
            if (gripStartBox_.Bottom - gripStartBox_.Top == 0) return grip;
            r = (gripStartBox_.Right - gripStartBox_.Left + 1.0) / (gripStartBox_.Bottom - gripStartBox_.Top + 1.0);
        }
        const int32_t bx1 = gripStartBox_.Left, by1 = gripStartBox_.Top, bx2 = gripStartBox_.Right,
                      by2 = gripStartBox_.Bottom;
        if (grip == ieLeftSide) grip = ieTopLeft;
        if (grip == ieRightSide) grip = ieBottomRight;
        // The opposite corner stays fixed and one pointer coordinate gives the other. For a bottom
        // right grip with r = 2, a start corner (10, 10) and x = 109, y is (20 + 109 - 10 + 1 - 2)
        // / 2 = 59, which makes 100 by 50 pixels. The loops step the leading coordinate back until
        // the computed one fits the picture.
        switch (grip) {
            case ieTopLeft:
                while ((y = Round32((by2 * r + x - bx2 - 1 + r) / r)) < 0 && x < width) ++x;
                break;
            case ieTopRight:
                while ((y = Round32((by2 * r + bx1 - x - 1) / r)) < 0 && x > 0) --x;
                break;
            case ieBottomRight: y = Round32((by1 * r + x - bx1 + 1 - r) / r); break;
            case ieBottomLeft:
                while ((y = Round32((r + by1 * r + bx2 - x + 1) / r)) > height && x < width) ++x;
                break;
            case ieTopSide:
                while ((x = Round32(-r * by2 + r * y - r + bx2 + 1)) < 0 && y < height) ++y;
                grip = ieTopLeft;
                break;
            case ieBottomSide:
                while ((x = Round32(r + y * r - r * by1 + bx1 - 1)) > width && y > 0) --y;
                grip = ieBottomRight;
                break;
            default: break;
        }
    }
    // The pointer names a pixel, while the right and bottom edges lie one past the last pixel.
    if (grip == ieTopRight || grip == ieBottomRight || grip == ieRightSide) ++x;
    if (grip == ieBottomRight || grip == ieBottomLeft || grip == ieBottomSide) ++y;
    TRect b = polygon_.Box;
    // None of these four lets its edge meet the opposite one: a left edge put on b.Right lands one
    // pixel before it.
    auto left = [&] { b.Left = x == b.Right ? x - 1 : x; };
    auto right = [&] { b.Right = x == b.Left ? x + 1 : x; };
    auto top = [&] { b.Top = y == b.Bottom ? y - 1 : y; };
    auto bottom = [&] { b.Bottom = y == b.Top ? y + 1 : y; };
    switch (grip) {
        case ieTopLeft: left(), top(); break;
        case ieTopRight: right(), top(); break;
        case ieBottomRight: right(), bottom(); break;
        case ieBottomLeft: left(), bottom(); break;
        case ieLeftSide: left(); break;
        case ieRightSide: right(); break;
        case ieTopSide: top(); break;
        case ieBottomSide: bottom(); break;
        default: break;
    }
    // An edge was pulled across its opposite, so the grip becomes its mirror image: ieRightSide
    // turns into ieLeftSide. The tables are indexed by the grip's value and must follow the order
    // of TIEGrip.
    if (b.Right < b.Left) {
        static constexpr TIEGrip swapX[] = {ieNone,      ieTopRight, ieTopLeft, ieBottomLeft, ieBottomRight,
                                            ieRightSide, ieLeftSide, ieTopSide, ieBottomSide, ieRotationCenter};
        grip = swapX[grip];
    }
    if (b.Bottom < b.Top) {
        static constexpr TIEGrip swapY[] = {ieNone,     ieBottomLeft, ieBottomRight, ieTopRight,  ieTopLeft,
                                            ieLeftSide, ieRightSide,  ieBottomSide,  ieTopSide, ieRotationCenter};
        grip = swapY[grip];
    }
    polygon_.Clear();
    int32_t x1 = std::min(b.Left, b.Right), x2 = std::max(b.Left, b.Right);
    int32_t y1 = std::min(b.Top, b.Bottom), y2 = std::max(b.Top, b.Bottom);
    x1 = std::clamp(x1, 0, width), x2 = std::clamp(x2, 0, width);
    y1 = std::clamp(y1, 0, height), y2 = std::clamp(y2, 0, height);
    polygon_.Append(x1, y1);
    polygon_.Append(x2, y1);
    polygon_.Append(x2, y2);
    polygon_.Append(x1, y2);
    ShowSelection(true);
    return grip;
}

// ---------------------------------------------------------------- the selection stream

void TVidurErView::PushSelection() {
    auto stream = std::make_unique<TMemoryStream>();
    SaveSelectionToStream(*stream);
    selectionStack_.push_back(std::move(stream));
}

// Restores the newest saved selection. The stream is rewound because saving, or an earlier load
// that kept it, leaves it at its end. If loading throws, the record stays on the stack.
bool TVidurErView::PopSelection(bool remove, int32_t mode) {
    if (selectionStack_.empty()) return false;
    TMemoryStream& stream = *selectionStack_.back();
    stream.SetPosition(0);
    LoadSelectionFromStream(stream, mode);
    if (remove) selectionStack_.pop_back();
    return true;
}

// LoadSelectionFromStream reads this record back field by field, so order and widths must change
// in both together. The layer's position is stored so that the selection can be placed again from
// another layer.
void TVidurErView::SaveSelectionToStream(TStream& stream) {
    IEWriteI32(stream, mask_->Width());
    IEWriteI32(stream, mask_->Height());
    IEWriteI32(stream, static_cast<int32_t>(polygon_.Points.size()));
    for (const TPoint& p : polygon_.Points) {
        IEWriteI32(stream, p.X);
        IEWriteI32(stream, p.Y);
    }
    IEWriteI32(stream, polygon_.Box.Left);
    IEWriteI32(stream, polygon_.Box.Top);
    IEWriteI32(stream, polygon_.Box.Right);
    IEWriteI32(stream, polygon_.Box.Bottom);
    IEWriteU8(stream, hasSelection_);
    TIELayer* layer = GetCurrentLayer();
    IEWriteI32(stream, layer ? layer->PosX : 0);
    IEWriteI32(stream, layer ? layer->PosY : 0);
    IEWriteI32(stream, mask_->BitsPerPixel());
    IEWriteI32(stream, mask_->X1);
    IEWriteI32(stream, mask_->Y1);
    IEWriteI32(stream, mask_->X2);
    IEWriteI32(stream, mask_->Y2);
    IEWriteU8(stream, mask_->Full());
    for (int32_t row = mask_->Height() - 1; row >= 0; --row)
        stream.WriteBuffer(mask_->GetScanline(row), static_cast<size_t>(mask_->RowLen()));
}

// Rebuilds outline and mask as saved, then fits the mask to the current bitmap. Mode 2 keeps the
// place in the picture across layers, mode 1 first pulls the selection back into a smaller bitmap,
// and any other mode just resizes the mask.
void TVidurErView::LoadSelectionFromStream(TStream& stream, int32_t mode) {
    const int32_t width = IEReadI32(stream), height = IEReadI32(stream);
    const int32_t count = IEReadI32(stream);
    // A point takes 8 bytes, so the count is held against what is left in the stream before memory
    // is reserved for it. The 64-bit product cannot overflow.
    if (width < 0 || height < 0 || count < 0 || int64_t{count} * 8 > stream.GetSize() - stream.GetPosition())
        throw EReadError("The selection record is damaged");
    polygon_.Points.clear();
    polygon_.Points.reserve(static_cast<size_t>(count) + 64);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x = IEReadI32(stream);
        polygon_.Points.push_back({x, IEReadI32(stream)});
    }
    polygon_.Box.Left = IEReadI32(stream);
    polygon_.Box.Top = IEReadI32(stream);
    polygon_.Box.Right = IEReadI32(stream);
    polygon_.Box.Bottom = IEReadI32(stream);
    // The saved hasSelection_ is read only to step over it; the fitted mask decides below whether
    // there is a selection.
    IEReadU8(stream);
    const int32_t storedPosX = IEReadI32(stream), storedPosY = IEReadI32(stream);
    const int32_t bits = IEReadI32(stream);
    if (bits != 1 && bits != 8) throw EReadError("The selection record is damaged");
    mask_->AllocateBits(width, height, bits);
    mask_->X1 = IEReadI32(stream);
    mask_->Y1 = IEReadI32(stream);
    mask_->X2 = IEReadI32(stream);
    mask_->Y2 = IEReadI32(stream);
    mask_->SetFull(IEReadU8(stream) != 0);
    for (int32_t row = height - 1; row >= 0; --row)
        stream.ReadBuffer(mask_->GetScanline(row), static_cast<size_t>(mask_->RowLen()));
    LockUpdate();
    const int32_t bw = currentBitmap_->GetWidth(), bh = currentBitmap_->GetHeight();
    TIELayer* layer = GetCurrentLayer();
    if (mode == 2) {
        // The selection was made on another layer: keep it at the same place
        // of the picture.
        polygon_.Clear();
        TIEMask moved;
        moved.AllocateBits(bw, bh, bits);
        // With a stored position of 30 and a current one of 10, dx is 20: mask column 5 becomes
        // 25, and both lie at 35 in the picture.
        const int32_t dx = storedPosX - (layer ? layer->PosX : 0), dy = storedPosY - (layer ? layer->PosY : 0);
        if (!mask_->IsEmpty())
            for (int32_t y = mask_->Y1; y <= mask_->Y2; ++y)
                for (int32_t x = mask_->X1; x <= mask_->X2; ++x)
                    if (const int32_t v = mask_->GetPixel(x, y)) moved.SetPixel(x + dx, y + dy, bits == 1 ? 1 : v);
        *mask_ = std::move(moved);
        mask_->SyncBounds();
        mask_->SyncFull();
    } else if (bw != width || bh != height) {
        if (!mask_->IsEmpty() && mode == 1) {
            // Shifts only left and up: a bitmap 100 wide and a mask reaching column 119 give dx =
            // -20, while a selection that fits stays. This has to come before the mask takes the
            // smaller size.
            int32_t dx = std::min(0, bw - 1 - mask_->X2), dy = std::min(0, bh - 1 - mask_->Y2);
            mask_->TranslateBitmap(dx, dy, true);
        }
        mask_->Resize(bw, bh);
        mask_->SyncBounds();
        mask_->SyncFull();
    }
    if (mask_->IsEmpty()) {
        UnlockUpdate();
        ClearSelection();
        return;
    }
    hasSelection_ = true;
    ShowSelection(true);
    UnlockUpdate();
    backBufferDirty_ = true;
}

// ---------------------------------------------------------------- queries

int32_t TVidurErView::SelX1() {
    // While a shape is drawn, resized or moved the mask lags behind the outline or is empty, so
    // these four queries answer from Box.
    if (polygonSelecting_ || rectSelecting_ || circleSelecting_ || selectionGrip_ != ieNone || selectionMoveHit_ == 0)
        return polygon_.Box.Left;
    return mask_->X1;
}
int32_t TVidurErView::SelY1() {
    if (polygonSelecting_ || rectSelecting_ || circleSelecting_ || selectionGrip_ != ieNone || selectionMoveHit_ == 0)
        return polygon_.Box.Top;
    return mask_->Y1;
}
int32_t TVidurErView::SelX2() {
    // Box.Right is exclusive and the result inclusive: a box from 10 to 110 gives 109.
    if (polygonSelecting_ || rectSelecting_ || circleSelecting_ || selectionGrip_ != ieNone || selectionMoveHit_ == 0)
        return polygon_.Box.Right - 1;
    return mask_->X2;
}
int32_t TVidurErView::SelY2() {
    if (polygonSelecting_ || rectSelecting_ || circleSelecting_ || selectionGrip_ != ieNone || selectionMoveHit_ == 0)
        return polygon_.Box.Bottom - 1;
    return mask_->Y2;
}

// Finds the grip under a view position. Corners are tried before sides, because they lie on the
// ends of the sides and would otherwise be taken for them.
TIEGrip TVidurErView::GetSelectionGripAt(int32_t x, int32_t y) {
    if (!polygon_.Visible || !polygon_.Sizeable || !IEIsRectPolygon(polygon_.Points.data(), static_cast<int32_t>(polygon_.Points.size())) || rectSelecting_) return ieNone;
    TIELayer* layer = GetCurrentLayer();
    if (!layer) return ieNone;
    TPoint c[4];
    for (size_t i = 0; i < 4; ++i)
        c[i] = {layer->LayerToViewX(polygon_.Points[i].X), layer->LayerToViewY(polygon_.Points[i].Y)};
    // Corner i is grip i + 1, which relies on the outline starting at the top left and going
    // clockwise, as SelectRect and MoveSelectionGrip append it.
    for (int32_t i = 0; i < 4; ++i)
        if (std::abs(x - c[i].X) <= SelectionGripSize && std::abs(y - c[i].Y) <= SelectionGripSize)
            return static_cast<TIEGrip>(i + 1);
    const int32_t l = std::min(c[0].X, c[2].X), r = std::max(c[0].X, c[2].X);
    const int32_t t = std::min(c[0].Y, c[2].Y), b = std::max(c[0].Y, c[2].Y);
    if (IEDistPointToSegment(x, y, l, t, l, b) < 3) return ieLeftSide;
    if (IEDistPointToSegment(x, y, r, t, r, b) < 3) return ieRightSide;
    if (IEDistPointToSegment(x, y, l, t, r, t) < 3) return ieTopSide;
    if (IEDistPointToSegment(x, y, l, b, r, b) < 3) return ieBottomSide;
    return ieNone;
}

// Returns 0 inside a moveable selection and -1 otherwise, the values selectionMoveHit_ uses. With
// Shift held, or while a shape is being drawn, nothing is hit.
int32_t TVidurErView::HitSelectionBody(int32_t x, int32_t y, TShiftState shift) {
    if ((shift & ssShift) || !mask_ || mask_->IsEmpty() || polygonSelecting_ || rectSelecting_ || circleSelecting_)
        return -1;
    TIELayer* layer = GetCurrentLayer();
    if (!layer) return -1;
    return mask_->IsPointInside(layer->ViewToLayerX(x), layer->ViewToLayerY(y)) &&
                   (selectionOptions_ & IESO(iesoMoveable))
               ? 0
               : -1;
}

void TVidurErView::TrimPolygonEnd() {
    // Taking the last point can leave a break at the end, which goes as well: A, B, break, C
    // becomes A, B.
    if (!polygon_.Points.empty()) polygon_.Points.pop_back();
    while (!polygon_.Points.empty() && polygon_.Points.back().X == kSeparator) polygon_.Points.pop_back();
}

// ---------------------------------------------------------------- the outline

void TVidurErView::DrawPolygonOutline(TCanvas& canvas, TSelectionPolygon& polygon) {
    TIELayer* layer = GetCurrentLayer();
    if (!layer || polygon.Points.empty()) return;
    polygon.DashCounter = polygon.Phase;
    // The counter cycles from 0 to 7, four pixels of Color1 and four of Color2; at 7 it is set to
    // -1 so that the increment makes it 0. It runs on from one line to the next unless the caller
    // resets it.
    auto dot = [&](int32_t x, int32_t y) {
        const TColor color = polygon.DashCounter <= 3 ? polygon.Color1 : polygon.Color2;
        if (polygon.DashCounter > 6) polygon.DashCounter = -1;
        canvas.SetPixel(x, y, color);
        ++polygon.DashCounter;
    };
    // Every pixel of the segment but its end, as LineDDA plots it.
    auto line = [&](TPoint a, TPoint b) {
        // The longer axis sets the number of pixels: (0, 0) to (4, 2) plots (0, 0), (1, 0), (2, 1)
        // and (3, 2). Two equal points give n = 0, so nothing is drawn or divided.
        const int32_t dx = b.X - a.X, dy = b.Y - a.Y, n = std::max(std::abs(dx), std::abs(dy));
        for (int32_t i = 0; i < n; ++i)
            dot(a.X + Round32(static_cast<double>(dx) * i / n), a.Y + Round32(static_cast<double>(dy) * i / n));
    };
    auto client = [&](const TPoint& p) { return TPoint{layer->LayerToViewX(p.X), layer->LayerToViewY(p.Y)}; };
    if (IEIsRectPolygon(polygon.Points.data(), static_cast<int32_t>(polygon.Points.size()))) {
        const TPoint a = client({polygon.Box.Left, polygon.Box.Top});
        const TPoint b = client({polygon.Box.Right, polygon.Box.Bottom});
        const TPoint c[4] = {{a.X, a.Y}, {b.X - 1, a.Y}, {b.X - 1, b.Y - 1}, {a.X, b.Y - 1}};
        for (int32_t side = 0; side < 4; ++side) {
            // The view's own rectangle starts each side with a fresh dash, so its pattern ignores
            // Phase; another polygon passed in carries its dashes round the corners.
            if (&polygon == &polygon_) polygon.DashCounter = 0;
            line(c[side], c[(side + 1) % 4]);
            const int32_t reached = (side + 1) % 4;
            if (OnDrawPolygon) OnDrawPolygon(*this, 0, reached, canvas, c[reached].X, c[reached].Y);
        }
        return;
    }
    size_t start = 0;
    const auto& p = polygon.Points;
    for (size_t i = 1; i <= p.size(); ++i) {
        const bool end = i == p.size() || p[i].X == kSeparator;
        if (!end) {
            line(client(p[i - 1]), client(p[i]));
            if (OnDrawPolygon) OnDrawPolygon(*this, 0, static_cast<int32_t>(i - 1), canvas, client(p[i]).X, client(p[i]).Y);
            continue;
        }
        // Close the part unless a polygon is still being drawn.
        if (i > start && (i < p.size() || !polygonSelecting_)) line(client(p[i - 1]), client(p[start]));
        // With a break at index 3 the next part starts at 4, and the two increments take i to 5,
        // so the next line runs from p[4] to p[5].
        start = i + 1;
        ++i;
    }
}

// Paints the grips and either the mask's border or the outline, then steps the countdowns and sets
// the timer that brings further paints. With no parent window or SelectionVisible off it returns
// before all of that.
void TVidurErView::PaintSelection(TCanvas& canvas, bool fromTimer) {
    if (!HasParentWindow() || !SelectionVisible) return;
    bool animated = false;
    if (polygon_.Visible) {
        if (polygon_.Animated) {
            animated = hasSelection_;
            // The dashes advance only on timer paints with no drag going on, so other repaints do
            // not speed them up.
            if (fromTimer && !rectSelecting_ && !polygonSelecting_ && !circleSelecting_ &&
                selectionGrip_ == ieNone && selectionMoveHit_ != 0) {
                polygon_.Phase = (polygon_.Phase + 1) % 10;
                ++MarchingAntsPhase;
            }
        }
        TIELayer* layer = GetCurrentLayer();
        if (PaintLockCount() == 0 && !inAutoScroll_ && layer) {
            if (polygon_.Sizeable && IEIsRectPolygon(polygon_.Points.data(), static_cast<int32_t>(polygon_.Points.size())) && !rectSelecting_ && selectionMoveHit_ != 0) {
                canvas.Pen.Color = SelectionGripPenColor;
                canvas.Brush.Color = SelectionGripBrushColor;
                canvas.Brush.Style = BS_SOLID;
                std::vector<TPoint> grips;
                for (const TPoint& p : polygon_.Points)
                    grips.push_back({layer->LayerToViewX(p.X), layer->LayerToViewY(p.Y)});
                if (SelectionSideGrips) {
                    // Points 0 and 2 are opposite corners, so their midpoints serve the four
                    // sides. They are copied because push_back may move the vector's storage.
                    const TPoint a = grips[0], b = grips[2];
                    grips.push_back({(a.X + b.X) / 2, a.Y});
                    grips.push_back({(a.X + b.X) / 2, b.Y});
                    grips.push_back({a.X, (a.Y + b.Y) / 2});
                    grips.push_back({b.X, (a.Y + b.Y) / 2});
                }
                for (const TPoint& g : grips)
                    canvas.Ellipse(g.X - SelectionGripSize, g.Y - SelectionGripSize, g.X + SelectionGripSize,
                                   g.Y + SelectionGripSize);
            }
            const bool drawing = polygonSelecting_ || rectSelecting_ || circleSelecting_ || selectionGrip_ != ieNone ||
                                 selectionMoveHit_ == 0;
            // A finished selection shows its mask's border, which also works for wand fills
            // without an outline. During a drag, or with an empty mask, the outline is drawn
            // instead.
            if (mask_ && !mask_->IsEmpty() && !drawing) {
                if (!(HideSelectionWhileDelayed && DelaySelectionCountdown > 0)) {
                    const TRect& d = layer->DrawRect;
                    const TRect& s = layer->SrcRect;
                    mask_->DrawBorder(canvas, d.Left, d.Top, d.Right, d.Bottom, s.Left, s.Top, s.Right, s.Bottom,
                                      MarchingAntsPhase, SelectionColor1, SelectionColor2);
                }
            } else {
                // The outline while selecting dashes in the same colours as
                // the mask's.
                polygon_.Color1 = SelectionColor1;
                polygon_.Color2 = SelectionColor2;
                DrawPolygonOutline(canvas, polygon_);
            }
        }
    }
    const bool pending = DelayZoomFilterCountdown > 0 || DelaySelectionCountdown > 0 || animated;
    // Made on first need: a view that never shows (the picture loader)
    // keeps no timer of the message loop.
    if (pending && !selectionTimer_) {
        selectionTimer_ = std::make_unique<TTimer>(nullptr);
        selectionTimer_->SetEnabled(false);
        selectionTimer_->SetInterval(210);
        selectionTimer_->OnTimer = [this](TComponent*) { SelectionTimerTick(); };
    }
    if (selectionTimer_ && selectionTimer_->Enabled() != pending) selectionTimer_->SetEnabled(pending);
    // Paints count down as well as timer ticks. Testing before the decrement keeps both counters
    // from going below zero, and Update is called only on the paint that brings the zoom countdown
    // to 0.
    if (DelaySelectionCountdown > 0) --DelaySelectionCountdown;
    if (DelayZoomFilterCountdown > 0 && --DelayZoomFilterCountdown == 0) Update();
}

// Advances the dashes and both countdowns, and turns the timer off once neither countdown nor an
// animated selection needs it. PaintSelection turns it on again when something is pending.
void TVidurErView::SelectionTimerTick() {
    // The outline marches on the next paint; the composed picture stays.
    polygon_.Phase = (polygon_.Phase + 1) % 10;
    ++MarchingAntsPhase;
    if (HandleAllocated()) InvalidateRect({0, 0, ClientWidth(), ClientHeight()});
    if (DelaySelectionCountdown > 0) --DelaySelectionCountdown;
    // The end of the zoom countdown changes the composed picture itself, so unlike the marching it
    // marks the back buffer dirty.
    if (DelayZoomFilterCountdown > 0 && --DelayZoomFilterCountdown == 0) {
        backBufferDirty_ = true;
        Update();
    }
    if (DelayZoomFilterCountdown == 0 && DelaySelectionCountdown == 0 && !(hasSelection_ && polygon_.Animated))
        selectionTimer_->SetEnabled(false);
}
