// Mouse and keyboard on the image view (zoom, scroll, the selection tools,
// moving, resizing and rotating layers), its private messages, cursors and
// the overview link.
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_proc.h"
#include "imaging/core/ie_view.h"
#include "imaging/core/ie_view_services.h"
#include "imaging/core/ie_window_helpers.h"
#include "platform/mathutil.h"
#include "platform/ui/backend.h"
#include "platform/ui/cursor_picture.h"

namespace {
// Turns window messages for the image view into selections, layer edits, scrolling and zooming. A
// press picks one drag state from the mode bits and what lies under the mouse, moves act on that
// state, and the release finishes it and sets the fields back to idle, so the three handlers
// depend on being called in that order. Positions are kept twice, raw for grips and layers and
// clamped to the current layer for selections. Posted messages from video and progress sources
// reach the view's events here, and a linked overview view has its selection frame kept in step
// with this view's scroll position.
int32_t Trunc32(double x) { return static_cast<int32_t>(Trunc(x)); }
int32_t Round32(double x) { return static_cast<int32_t>(RoundHalfEven(x)); }

// Tells UpdateMouseCursor which modes look for selection grips and the selection's body.
// miSelectZoom is left out, so hovering in that mode leaves the cursor as it is.
constexpr TIEMouseInteract kSelectModes = IEMI(miSelect) | IEMI(miSelectPolygon) | IEMI(miSelectCircle) |
                                          IEMI(miSelectMagicWand) | IEMI(miSelectLasso);
constexpr TIEMouseInteract kLayerModes = IEMI(miMoveLayers) | IEMI(miResizeLayers) | IEMI(miRotateLayers);

// Opposite grips share a shape, because resizing from either end runs along the same line. Any
// other grip, such as ieNone or ieRotationCenter, gives 0; the callers here sort those two out or
// handle them before asking.
TCursor GripCursor(TIEGrip grip) {
    switch (grip) {
        case ieTopLeft:
        case ieBottomRight: return crIEGripDiag1;
        case ieTopRight:
        case ieBottomLeft: return crIEGripDiag2;
        case ieLeftSide:
        case ieRightSide: return crIEGripHorz;
        case ieTopSide:
        case ieBottomSide: return crIEGripVert;
        default: return 0;
    }
}
}  // namespace

// ---------------------------------------------------------------- cursors

namespace {

// The view's cursors, drawn as 32 x 32 pictures: black shapes with a white
// outline so that they show on dark and light pictures alike.
TCursorPicture DrawCursor(TPoint hotSpot, const std::function<void(TCanvas&)>& paint) {
    TCursorPicture cursor;
    cursor.HotSpot = hotSpot;
    cursor.Image = DrawCursorPicture(paint);
    return cursor;
}

// A line drawn white and wide first, then black over it.
void Stroke(TCanvas& c, std::initializer_list<TPoint> points) {
    // The whole white line is laid down before the black one. With one pass per segment, the wide
    // white of a later segment would cover the black of the one before it at their joint.
    for (int pass = 0; pass < 2; ++pass) {
        c.Pen.Color = pass == 0 ? 0xFFFFFF : 0x000000;
        c.Pen.Width = pass == 0 ? 3 : 1;
        bool first = true;
        for (const TPoint& p : points) {
            if (first) c.MoveTo(p.X, p.Y);
            else c.LineTo(p.X, p.Y);
            first = false;
        }
    }
    c.Pen.Width = 1;
}

// Cross hairs through (cx, cy), arms of the given length, an open centre.
void Cross(TCanvas& c, int32_t cx, int32_t cy, int32_t arm) {
    // With the centre at 15 and an arm of 12, the left stroke goes from 3 to 13 and the right one
    // from 17 to 28, which leaves the pixels around the hot spot open so the target stays visible.
    Stroke(c, {{cx - arm, cy}, {cx - 2, cy}});
    Stroke(c, {{cx + 2, cy}, {cx + arm + 1, cy}});
    Stroke(c, {{cx, cy - arm}, {cx, cy - 2}});
    Stroke(c, {{cx, cy + 2}, {cx, cy + arm + 1}});
}

// A small "+" or "-" at the lower right, the selection's add or subtract.
void Sign(TCanvas& c, bool plus) {
    Stroke(c, {{20, 24}, {29, 24}});
    if (plus) Stroke(c, {{24, 20}, {24, 29}});
}

void Magnifier(TCanvas& c, bool plus) {
    for (int pass = 0; pass < 2; ++pass) {
        c.Pen.Color = pass == 0 ? 0xFFFFFF : 0x000000;
        c.Pen.Width = pass == 0 ? 4 : 2;
        // Without the null brush the ellipse would be filled and hide the picture under the lens.
        // The solid style is set again below, for whatever is drawn next on this canvas.
        c.Brush.Style = BS_NULL;
        // The circle's box of 1 to 20 puts its centre near (10, 10), the hot spot given to both
        // magnifiers in the cursor table. Moving one means moving the other.
        c.Ellipse(1, 1, 20, 20);
        c.MoveTo(17, 17);
        c.LineTo(28, 28);
    }
    c.Pen.Width = 1;
    c.Brush.Style = BS_SOLID;
    Stroke(c, {{6, 10}, {15, 10}});
    if (plus) Stroke(c, {{10, 6}, {10, 15}});
}

void Eraser(TCanvas& c) {
    c.Pen.Color = 0x000000;
    c.Brush.Color = 0xFFFFFF;
    c.Polygon({{2, 22}, {14, 10}, {24, 20}, {12, 32 - 1}});
    c.Brush.Color = 0x000000;
    // Shares the edge from (14, 10) to (24, 20) with the white polygon, so the two read as one
    // block.
    c.Polygon({{14, 10}, {22, 2}, {30, 10}, {24, 20}});
}

void Pen(TCanvas& c) {
    c.Pen.Color = 0x000000;
    c.Brush.Color = 0xFFFFFF;
    // The first corner, (0, 31), is the tip and equals the hot spot of this cursor in the table.
    c.Polygon({{0, 31}, {3, 22}, {23, 2}, {29, 8}, {9, 28}});
    Stroke(c, {{3, 22}, {9, 28}});
}

// A quarter-turn arrow round the hot spot; quarter 0..3 turns it by 90
// degrees each (the four corners of a layer).
void Rotate(TCanvas& c, int quarter) {
    auto turn = [quarter](TPoint p) {
        // One clockwise quarter turn inside the 32 x 32 picture: (6, 24) becomes (7, 6). Both old
        // coordinates are read before p is replaced; assigning X and then Y separately would use
        // the new X for Y.
        for (int i = 0; i < quarter; ++i) p = {31 - p.Y, p.X};
        return p;
    };
    for (int pass = 0; pass < 2; ++pass) {
        c.Pen.Color = pass == 0 ? 0xFFFFFF : 0x000000;
        c.Pen.Width = pass == 0 ? 4 : 2;
        const TPoint a = turn({6, 24}), b = turn({8, 12}), m = turn({14, 7}), e = turn({24, 6});
        c.MoveTo(a.X, a.Y);
        c.LineTo(b.X, b.Y);
        c.LineTo(m.X, m.Y);
        c.LineTo(e.X, e.Y);
    }
    c.Pen.Width = 1;
    c.Pen.Color = 0x000000;
    c.Brush.Color = 0x000000;
    // The arrow head is turned by the same function as the line, so the two stay joined in all
    // four directions.
    c.Polygon({turn({24, 1}), turn({30, 6}), turn({24, 11})});
}

// Leaves the picture and hot spot at their defaults and names a stock shape instead.
TCursorPicture SystemShape(TCursor shape) {
    TCursorPicture cursor;
    cursor.SystemCursor = shape;
    return cursor;
}

}  // namespace

// Fills the screen's table for every id from 1778 to 1814: the list covers 1778 to 1796 and 1811
// to 1814, and the loop covers the gap. IEViewCursorShape relies on this range having no holes, so
// an id added outside it needs the test there widened too.
void IELoadViewCursors() {
    // Drawn once; every view puts them into the screen's table again.
    static const std::vector<std::pair<TCursor, TCursorPicture>> table = [] {
    // The arm is captured by value because the returned painter runs after this helper has ended;
    // a reference to it would dangle.
    auto cross = [](int32_t arm) { return [arm](TCanvas& c) { Cross(c, 15, 15, arm); }; };
    auto crossSign = [](int32_t arm, bool plus) {
        return [arm, plus](TCanvas& c) {
            Cross(c, 15, 15, arm);
            Sign(c, plus);
        };
    };
    std::vector<std::pair<TCursor, TCursorPicture>> cursors = {
        {1778, DrawCursor({10, 10}, [](TCanvas& c) { Magnifier(c, false); })},
        {1779, DrawCursor({10, 10}, [](TCanvas& c) { Magnifier(c, true); })},
        {1780, DrawCursor({15, 15}, cross(12))},
        {1781, DrawCursor({3, 28}, Eraser)},
        {1782, SystemShape(crHandPoint)},
        {1783, DrawCursor({0, 31}, Pen)},
        {1784, DrawCursor({15, 15}, cross(8))},
        {1785, DrawCursor({15, 15}, cross(6))},
        {1786, SystemShape(crSizeNWSE)},
        {1787, SystemShape(crSizeNS)},
        {1788, SystemShape(crSizeNESW)},
        {1789, SystemShape(crSizeWE)},
        {1790, SystemShape(crSizeAll)},
        {1791, DrawCursor({15, 15}, crossSign(6, true))},
        {1792, DrawCursor({15, 15}, crossSign(6, false))},
        {1793, DrawCursor({15, 15}, cross(10))},
        {1794, DrawCursor({15, 15}, crossSign(10, true))},
        {1795, DrawCursor({15, 15}, crossSign(10, false))},
        {1796, DrawCursor({15, 15}, crossSign(10, false))},
        {1811, DrawCursor({15, 15}, [](TCanvas& c) { Rotate(c, 0); })},
        {1812, DrawCursor({15, 15}, [](TCanvas& c) { Rotate(c, 1); })},
        {1813, DrawCursor({15, 15}, [](TCanvas& c) { Rotate(c, 2); })},
        {1814, DrawCursor({15, 15}, [](TCanvas& c) { Rotate(c, 3); })},
    };
    // The remaining ids have no picture of their own: the plain cross.
    for (TCursor id = 1797; id <= 1810; ++id) cursors.emplace_back(id, SystemShape(crCross));
    return cursors;
    }();
    for (const auto& [id, picture] : table) AddScreenCursor(id, picture);
}

// Returns the id unchanged; its work is the side effect of loading the table if the id belongs to
// the view's range and isn't there yet. Ids outside the range, such as the system shapes, pass
// straight through.
TCursor IEViewCursorShape(TCursor id) {
    // Every view cursor is in the screen's table once a view exists.
    if (id >= 1778 && id <= 1814 && FindScreenCursor(id) == nullptr) IELoadViewCursors();
    return id;
}

// Sets the lasting cursor and remembers it. SetTempCursor changes what is shown but not
// baseCursor_, which is how RestoreCursor can get back here after any number of temporary shapes.
void TVidurErView::SetCursor(TCursor cursor) {
    baseCursor_ = cursor;
    TWinControl::SetCursor(cursor);
    if (NativeWindow()) NativeWindow()->SetCursor(IEViewCursorShape(cursor));
}

void TVidurErView::SetTempCursor(TCursor cursor) {
    // Does nothing on a view without an owner, and so RestoreCursor, which goes through here, does
    // nothing there either.
    if (!hasOwner_) return;
    TWinControl::SetCursor(cursor);
    if (NativeWindow()) NativeWindow()->SetCursor(IEViewCursorShape(cursor));
}

void TVidurErView::RestoreCursor() { SetTempCursor(baseCursor_); }

// ---------------------------------------------------------------- messages

void TVidurErView::InstallMessageHandlers() {
    // Wraps a handler so that inherited processing runs first and the view's own action second.
    // The action is captured by value, since the installed handler outlives this function.
    auto mouse = [this](uint32_t msg, auto action) {
        HandleMessage(msg, [action](TMessage& message, const TMessageHandler& inherited) {
            inherited(message);
            action(IEShiftOf(message.WParam), LParamX(message.LParam), LParamY(message.LParam));
        });
    };
    mouse(WM_LBUTTONDOWN, [this](TShiftState s, int x, int y) { MouseDown(0, s, x, y); });
    mouse(WM_RBUTTONDOWN, [this](TShiftState s, int x, int y) { MouseDown(1, s, x, y); });
    mouse(WM_MBUTTONDOWN, [this](TShiftState s, int x, int y) { MouseDown(2, s, x, y); });
    mouse(WM_LBUTTONUP, [this](TShiftState s, int x, int y) { MouseUp(0, s, x, y); });
    mouse(WM_RBUTTONUP, [this](TShiftState s, int x, int y) { MouseUp(1, s, x, y); });
    mouse(WM_MBUTTONUP, [this](TShiftState s, int x, int y) { MouseUp(2, s, x, y); });
    mouse(WM_MOUSEMOVE, [this](TShiftState s, int x, int y) { MouseMove(s, x, y); });
    // A double click is a press too (its release follows), and it ends a
    // polygon: the point the press adds goes again.
    mouse(WM_LBUTTONDBLCLK, [this](TShiftState s, int x, int y) {
        // The press has to come first: it sets the button bit that the following MouseUp checks.
        // EndPolygonSelection returns at once unless a polygon is open, so in other modes a double
        // click acts as a plain press.
        MouseDown(0, s, x, y);
        EndPolygonSelection((s & ssShift) != 0);
    });
    HandleMessage(WM_MOUSEWHEEL, [this](TMessage& message, const TMessageHandler& inherited) {
        inherited(message);
        const intptr_t keys = LoWord(message.WParam);
        // The high word is signed, and without the cast a turn towards the user would look like a
        // large positive number: 0xFF88 is -120.
        const auto delta = static_cast<int16_t>(HiWord(message.WParam));
        DoMouseWheel(delta, LParamX(message.LParam), LParamY(message.LParam), (keys & MK_CONTROL) != 0);
    });
    HandleMessage(WM_SETCURSOR, [this](TMessage& message, const TMessageHandler&) {
        if (NativeWindow()) NativeWindow()->SetCursor(IEViewCursorShape(Cursor()));
        // A nonzero result marks the message as handled. Inherited processing is skipped as well,
        // so it cannot put its own cursor over the one just set.
        message.Result = 1;
    });
    auto refocus = [this](TMessage& message, const TMessageHandler& inherited) {
        inherited(message);
        Invalidate();
    };
    HandleMessage(WM_SETFOCUS, refocus);
    HandleMessage(WM_KILLFOCUS, refocus);
    HandleMessage(WM_KEYDOWN, [this](TMessage& message, const TMessageHandler& inherited) {
        inherited(message);
        // LParam carries the shift state here, not the repeat count and scan code that Windows
        // puts in it.
        const auto shift = static_cast<TShiftState>(message.LParam);
        bool handled = false;
        if (OnSpecialKey) OnSpecialKey(*this, static_cast<uint16_t>(message.WParam), shift, handled);
        // The result is all that handled changes; the Shift cursor below is still updated.
        if (handled) message.Result = 1;
        // The key code is tested beside the state so that the press of Shift itself counts even if
        // the state doesn't include it yet. The swap starts from the cursor shown now, so
        // auto-repeat finds the adding shape already in place and a move or grip cursor is left
        // alone.
        if ((shift & ssShift || message.WParam == VK_SHIFT) && ShiftAddsSelection) {
            if (Cursor() == crIEDefault) SetTempCursor(crIEAdd);
            else if (Cursor() == crIECross2) SetTempCursor(crIECross2Add);
        }
    });
    HandleMessage(WM_KEYUP, [this](TMessage& message, const TMessageHandler& inherited) {
        inherited(message);
        if (message.WParam == VK_SHIFT && ShiftAddsSelection) RestoreCursor();
    });
    // What worker threads and the video object post.
    HandleMessage(IEM_UPDATE, [this](TMessage&, const TMessageHandler&) { Update(); });
    HandleMessage(IEM_ASYNCDONE, [this](TMessage&, const TMessageHandler&) { Update(); });
    // A message from an object destroyed since it posted is ignored.
    HandleMessage(IEM_NEWFRAME, [this](TMessage& message, const TMessageHandler&) {
        auto* video = reinterpret_cast<TIEDirectShow*>(message.LParam);
        // The pointer in the message is looked up before it is used. Connected() must stay behind
        // that test, because the object may be gone by the time the message arrives.
        if (!IEDirectShowAlive(video) || !video->Connected()) return;
        if (OnDShowNewFrame) OnDShowNewFrame(*this);
        // The video drawn into the window shows its new frame.
        if (io_ && io_->HasDirectShow() && io_->GetDirectShow() == video && VideoOverlay() && GetCurrentLayer()) {
            // DrawRect holds a width and a height in Right and Bottom, hence the sums: Left 10
            // with Right 100 gives a right edge at 110.
            const TRect& d = GetCurrentLayer()->DrawRect;
            InvalidateRect({d.Left, d.Top, d.Left + d.Right, d.Top + d.Bottom});
        }
    });
    HandleMessage(IEM_EVENT, [this](TMessage& message, const TMessageHandler&) {
        auto* video = reinterpret_cast<TIEDirectShow*>(message.LParam);
        if (IEDirectShowAlive(video) && video->Connected() && OnDShowEvent) OnDShowEvent(*this);
    });
    HandleMessage(IEM_PROGRESS, [this](TMessage& message, const TMessageHandler&) {
        if (GetOnProgress()) GetOnProgress()(this, static_cast<int32_t>(message.WParam));
    });
    HandleMessage(IEM_FINISHWORK, [this](TMessage&, const TMessageHandler&) {
        if (GetOnFinishWork()) GetOnFinishWork()();
    });
}

// ---------------------------------------------------------------- interaction modes

void TVidurErView::SetMouseInteract(TIEMouseInteract value) {
    if (value == mouseInteract_) return;
    // An unfinished polygon is closed before any change of mode, even if the new value keeps
    // miSelectPolygon. The mask is emptied first so that EndSelect builds it from the polygon
    // alone.
    if (polygonSelecting_ && (mouseInteract_ & IEMI(miSelectPolygon))) {
        TrimPolygonEnd();
        mask_->Empty();
        EndSelect();
        polygonSelecting_ = false;
        Invalidate();
    }
    const TIEMouseInteract added = value & ~mouseInteract_;
    auto keep = [&](TIEMouseInteract allowed) { return static_cast<TIEMouseInteract>(value & allowed); };
    // The order of the tests is the priority among several new bits. Going from miZoom to miZoom,
    // miScroll and miSelect together adds two, miScroll is met first, and the result is miZoom
    // with miScroll. The layer tests at the end look at the whole value, so adding miMoveLayers to
    // miSelect leaves just the layer mode. If bits are merely removed and no layer bit remains,
    // the value is taken as it is.
    if (added & IEMI(miScroll)) value = keep(IEMI(miZoom) | IEMI(miScroll));
    else if (added & IEMI(miSelect)) value = keep(IEMI(miZoom) | IEMI(miSelect));
    else if (added & IEMI(miSelectPolygon)) value = keep(IEMI(miSelectPolygon));
    else if (added & IEMI(miSelectCircle)) value = keep(IEMI(miZoom) | IEMI(miSelectCircle));
    else if (added & IEMI(miSelectLasso)) value = keep(IEMI(miZoom) | IEMI(miSelectLasso));
    else if (added & IEMI(miSelectZoom)) value = keep(IEMI(miZoom) | IEMI(miSelectZoom));
    else if (added & IEMI(miZoom))
        value = keep(IEMI(miZoom) | IEMI(miScroll) | IEMI(miSelect) | IEMI(miSelectCircle) | IEMI(miSelectZoom) |
                     IEMI(miSelectLasso));
    else if (added & IEMI(miSelectMagicWand)) value = keep(IEMI(miSelectMagicWand));
    else if (value & IEMI(miRotateLayers)) value = keep(IEMI(miMoveLayers) | IEMI(miRotateLayers));
    else if (value & IEMI(miMoveLayers)) {
        value = keep(kLayerModes);
        if (value & IEMI(miResizeLayers)) value &= static_cast<TIEMouseInteract>(~IEMI(miRotateLayers));
    } else if (value & IEMI(miResizeLayers))
        value = keep(IEMI(miMoveLayers) | IEMI(miResizeLayers));
    // Runs on each change that gets this far, not just on entering or leaving rotation, and before
    // mouseInteract_ is replaced, so these calls still see the old mode.
    if (value & IEMI(miRotateLayers))
        CropLayersToContent(-1);
    else
        ApplyLayerRotations(-1);
    mouseInteract_ = value;
    backBufferDirty_ = true;
    Invalidate();
}

// ---------------------------------------------------------------- mouse

void TVidurErView::SwapSelectionBase() { std::swap(SelectionBase, savedSelectionBase_); }

// Limits a position to the current layer, with one pixel beyond the right and bottom edges
// allowed: Left 10 and Right 109 turn an x of 200 into 110. The inner max keeps the upper limit
// from falling below the lower one on an empty rectangle, which std::clamp does not permit.
// Without a layer the position stays as it was.
void TVidurErView::ClampToLayer(int32_t& x, int32_t& y) {
    TIELayer* layer = GetCurrentLayer();
    if (!layer) return;
    const TRect& r = layer->ClientRect;
    x = std::clamp(x, r.Left, std::max(r.Left, r.Right + 1));
    y = std::clamp(y, r.Top, std::max(r.Top, r.Bottom + 1));
}

namespace {
// Forces client coordinates for a mouse handler and gives the caller's
// base back when it ends.
struct TMouseScope {
    TIESelectionBase& base;
    TIESelectionBase& saved;
    int32_t& depth;
    TMouseScope(TIESelectionBase& b, TIESelectionBase& s, int32_t& d) : base(b), saved(s), depth(d) {
        // Just the outermost scope saves and restores. If an event raised inside a handler leads
        // to another handler, a second save would store iesbClientArea over the caller's base, and
        // that base would be lost.
        if (depth++ == 0) {
            saved = base;
            base = iesbClientArea;
        }
    }
    ~TMouseScope() {
        if (--depth == 0) base = saved;
    }
};
}  // namespace

void TVidurErView::MouseDown(int button, TShiftState shift, int32_t x, int32_t y) {
    // A right press during a left drag is turned away before its bit is set, so MouseUp finds no
    // bit for its release and ignores that as well.
    if (button == 1 && (buttonsDown_ & 1)) return;
    // One bit per button: left is 1, right 2 and middle 4.
    buttonsDown_ |= 1 << button;
    // The capture keeps moves coming when the mouse leaves the window, and MouseMove treats a move
    // as a drag only while it is held.
    if (NativeWindow()) NativeWindow()->SetCapture(true);
    // Saved ahead of the early return below, because MouseUp puts this value back for any button
    // whose press was accepted.
    savedZoomFilter_ = zoomFilter_;
    if (button != 0 && !(mouseInteract_ & IEMI(miZoom))) return;
    // Drops the zoom filter for the length of a drag so that repaints cost less. Scrolling keeps
    // its filter.
    if (!(mouseInteract_ & IEMI(miScroll)) && DelayZoomFilter) zoomFilter_ = rfNone;
    TMouseScope scope(SelectionBase, savedSelectionBase_, mouseDepth_);
    dragStartClampedX_ = std::clamp(x, offsetX_, offsetX_ + visibleWidth_);
    dragStartClampedY_ = std::clamp(y, offsetY_, offsetY_ + visibleHeight_);
    // Grips and layers are tested with the raw position, as they can lie outside the current
    // layer's rectangle, where the clamped one cannot go.
    const int32_t rawX = x, rawY = y;
    ClampToLayer(x, y);
    mouseDownX_ = prevMouseX_ = lastMouseX_ = x;
    mouseDownY_ = prevMouseY_ = lastMouseY_ = y;
    prevRawX_ = rawX;
    prevRawY_ = rawY;
    dragStartViewX_ = viewX_;
    dragStartViewY_ = viewY_;
    // Taken before this press adds anything. The drag functions cut the polygon back to this
    // length on each move, so a Shift drag replaces its own last shape and keeps the earlier ones.
    polygonCountAtMouseDown_ = static_cast<int32_t>(polygon_.Points.size());
    mouseMoved_ = false;
    if (button == 0) {
        const bool adding = (shift & ssShift) && ShiftAddsSelection;
        if (mouseInteract_ & (IEMI(miSelectPolygon) | IEMI(miSelectLasso))) {
            ApplyLayerRotations(-1);
            SelectionChanged(OnBeforeSelectionChange);
            // A result of -1 means the press missed the selection and a new one may begin; 0 makes
            // MouseMove shift the existing selection instead.
            selectionMoveHit_ = HitSelectionBody(x, y, shift);
            if (selectionMoveHit_ == -1) {
                // Snapping needs a previous corner in the same part. There is none if the list is
                // empty or ends in a separator, the mark between two parts of a selection.
                if (((shift & ssAlt) || ConstrainSelection) && !polygon_.Points.empty() &&
                    polygon_.Points.back().X != TIEMask::kPolygonSeparator) {
                    const TPoint last = polygon_.Points.back();
                    // Polygon points include the scroll position, and the mouse is in client
                    // coordinates. With offsetX_ 0 and viewX_ 100, a stored X of 300 stands at 200
                    // in the window.
                    IESnapTo45(last.X + offsetX_ - viewX_, last.Y + offsetY_ - viewY_, x, y);
                }
                // Runs for the first point only. Later presses of the polygon tool find
                // polygonSelecting_ set and simply add a corner.
                if (!polygonSelecting_) {
                    if (adding) AddSelectionBreak();
                    else ClearSelection();
                }
                AddSelectionPoint(x, y);
                polygonSelecting_ = true;
                lassoSelecting_ = (mouseInteract_ & IEMI(miSelectLasso)) != 0;
                SelectionChanged(OnSelectionChanging);
            }
        } else if (mouseInteract_ & IEMI(miSelect)) {
            ApplyLayerRotations(-1);
            SelectionChanged(OnBeforeSelectionChange);
            // Shift switches the grips off, so a press close to an edge can start a new part
            // rather than resize the old one.
            selectionGrip_ = (shift & ssShift) ? ieNone : GetSelectionGripAt(rawX, rawY);
            if (selectionGrip_ == ieNone) selectionMoveHit_ = HitSelectionBody(x, y, shift);
            if (selectionGrip_ == ieNone && selectionMoveHit_ == -1) {
                rectSelecting_ = true;
                // A ratio of 0 stands for a fixed size, so the press alone is enough to place the
                // rectangle.
                if (selectionAspectRatio_ == 0) DragRectSelection(x, y, shift);
                SelectionChanged(OnSelectionChanging);
            } else if (selectionGrip_ != ieNone) {
                gripStartBox_ = polygon_.Box;
            }
        } else if (mouseInteract_ & IEMI(miSelectZoom)) {
            rectSelecting_ = true;
            SelectionChanged(OnSelectionChanging);
            // Sets the user's selection aside while the zoom rectangle is dragged. MouseUp brings
            // it back with PopSelection, so the two calls have to stay paired.
            PushSelection();
        } else if (mouseInteract_ & IEMI(miSelectCircle)) {
            ApplyLayerRotations(-1);
            SelectionChanged(OnBeforeSelectionChange);
            selectionMoveHit_ = HitSelectionBody(x, y, shift);
            if (selectionMoveHit_ == -1) {
                circleSelecting_ = true;
                polygon_.Visible = true;
                if (selectionAspectRatio_ == 0) DragCircleSelection(x, y, shift);
                SelectionChanged(OnSelectionChanging);
            }
        } else if (mouseInteract_ & IEMI(miSelectMagicWand)) {
            ApplyLayerRotations(-1);
            SelectionChanged(OnBeforeSelectionChange);
            // The press just notes whether it hit the selection; the wand itself runs in MouseUp.
            selectionMoveHit_ = HitSelectionBody(x, y, shift);
        } else if (mouseInteract_ & kLayerModes) {
            // Cleared on each press so that one drag saves one undo step, at its first move; a
            // click without a move saves none.
            layerUndoSaved_ = false;
            layerGrip_ = (mouseInteract_ & IEMI(miResizeLayers)) ? GetLayerGripAt(rawX, rawY) : ieNone;
            if (layerGrip_ != ieNone) {
                // Must come before the rectangle is read below, so that the drag is measured from
                // the layer as it is after its rotation has been applied.
                ApplyLayerRotations(-1);
                gripStartRect_ = GetCurrentLayer()->ClientRect;
            } else if (mouseInteract_ & (IEMI(miMoveLayers) | IEMI(miRotateLayers))) {
                // Rotation mode checks in this order: the centre mark moves the centre, a press
                // outside the current layer turns it, and a press inside falls through to picking
                // and moving.
                if ((mouseInteract_ & IEMI(miRotateLayers)) && GetLayerGripAt(rawX, rawY) == ieRotationCenter) {
                    rotationCentreLayer_ = currentLayer_;
                } else if ((mouseInteract_ & IEMI(miRotateLayers)) && currentLayer_ >= 0 &&
                           !IsPointInLayer(rawX, rawY, currentLayer_)) {
                    rotatingLayer_ = currentLayer_;
                } else {
                    movingLayer_ = FindLayerAt(rawX, rawY, true);
                    if (movingLayer_ >= 0) {
                        SetLayersCurrent(movingLayer_);
                        DoLayerNotify(currentLayer_, ielSelected);
                        // A locked layer can still be made current; it just gets no move cursor,
                        // and MouseMove won't shift it.
                        if (!GetCurrentLayer()->Locked) SetTempCursor(crIEMove);
                    }
                }
            }
        }
        if ((mouseInteract_ & IEMI(miScroll)) && IsScrollable()) SetTempCursor(crIEHand);
    }
}

void TVidurErView::DragRectSelection(int32_t x, int32_t y, TShiftState shift) {
    // The zoom rectangle is drawn through here too, and the test for miSelect stops Shift from
    // adding it to an existing selection.
    const bool adding = (shift & ssShift) && ShiftAddsSelection && (mouseInteract_ & IEMI(miSelect));
    polygon_.Points.resize(adding ? static_cast<size_t>(polygonCountAtMouseDown_) : 0);
    const bool constrain = (shift & ssAlt) || ConstrainSelection;
    if (selectionAspectRatio_ == 0) {
        TIELayer* layer = GetCurrentLayer();
        // The fixed size is measured in picture pixels, so the corner is converted and the base
        // switched to iesbBitmap for the call. A width of 100 at lx 40 runs to 140 at any zoom.
        // The base is put back afterwards because the rest of the handler works in client
        // coordinates.
        const int32_t lx = layer->ViewToLayerX(x), ly = layer->ViewToLayerY(y);
        const TIESelectionBase base = SelectionBase;
        SelectionBase = iesbBitmap;
        SelectRect(lx, ly, lx + FixedSelectionWidth, ly + FixedSelectionHeight, adding ? 1 : 0, false, true);
        SelectionBase = base;
    } else {
        SelectRect(mouseDownX_, mouseDownY_, x, y, adding ? 1 : 0, constrain, false);
    }
    InvalidateViewRect({0, 0, ClientWidth(), ClientHeight()});
}

void TVidurErView::DragCircleSelection(int32_t x, int32_t y, TShiftState shift) {
    const bool adding = (shift & ssShift) && ShiftAddsSelection;
    polygon_.Points.resize(adding ? static_cast<size_t>(polygonCountAtMouseDown_) : 0);
    if (selectionAspectRatio_ == 0) {
        TIELayer* layer = GetCurrentLayer();
        const int32_t lx = layer->ViewToLayerX(x), ly = layer->ViewToLayerY(y);
        const TIESelectionBase base = SelectionBase;
        SelectionBase = iesbBitmap;
        SelectEllipse(lx, ly, lx + FixedSelectionWidth, ly + FixedSelectionHeight, adding ? 1 : 0);
        SelectionBase = base;
    } else {
        // Makes both sides equal by taking the height from the horizontal distance: a press at
        // (50, 50) with the mouse at x 80 gives y 80, and at x 30 gives y 30. The mouse's own y
        // plays no part.
        if ((shift & ssAlt) || ConstrainSelection) y = mouseDownY_ + (x - mouseDownX_);
        SelectEllipse(mouseDownX_, mouseDownY_, x, y, adding ? 1 : 0);
    }
    InvalidateViewRect({0, 0, ClientWidth(), ClientHeight()});
}

bool TVidurErView::AutoScrollLoop() {
    // One step a mouse event: the view scrolls by how far the mouse is
    // beyond the drawn image, so a held drag keeps scrolling as it moves.
    inAutoScroll_ = true;
    const TPoint origin = ClientOrigin();
    // Asks for the actual cursor position because the callers' x and y may be clamped to the layer
    // and would hide how far outside the mouse is.
    const TPoint cursor = Application().CursorPos();
    const int32_t cx = cursor.X - origin.X, cy = cursor.Y - origin.Y;
    int32_t dx = 0, dy = 0;
    // Zero while the mouse is over the drawn image. With offsetX_ 0 and visibleWidth_ 400 the last
    // column is 399, so a mouse at 410 asks for a step of 11.
    if (cx < offsetX_) dx = cx - offsetX_;
    else if (cx > offsetX_ + visibleWidth_ - 1) dx = cx - (offsetX_ + visibleWidth_ - 1);
    if (cy < offsetY_) dy = cy - offsetY_;
    else if (cy > offsetY_ + visibleHeight_ - 1) dy = cy - (offsetY_ + visibleHeight_ - 1);
    bool scrolled = false;
    if (dx != 0 || dy != 0) {
        const int32_t oldX = viewX_, oldY = viewY_;
        SetViewXY(viewX_ + dx, viewY_ + dy);
        // SetViewXY may stop at the end of the image, so the distance really scrolled is used from
        // here on, not the one asked for.
        const int32_t mx = viewX_ - oldX, my = viewY_ - oldY;
        if (mx != 0 || my != 0) {
            // The start of the drag moves against the scroll and so stays over the same point of
            // the picture.
            mouseDownX_ -= mx;
            mouseDownY_ -= my;
            dragStartClampedX_ -= mx;
            dragStartClampedY_ -= my;
            MoveSelectionPoints(mx, my);
            scrolled = true;
        }
    }
    inAutoScroll_ = false;
    return scrolled;
}

// Despite its name this shifts the remembered mouse positions, not the selection. If the mouse
// went from 399 to 410 and the view scrolled by 11, the old position becomes 388 and the next
// difference is 22, the full distance covered over the picture. Callers must therefore scroll
// before they take differences.
void TVidurErView::MoveSelectionPoints(int32_t dx, int32_t dy) {
    lastMouseX_ -= dx, lastMouseY_ -= dy;
    prevMouseX_ -= dx, prevMouseY_ -= dy;
    prevRawX_ -= dx, prevRawY_ -= dy;
}

void TVidurErView::ResizeLayerByGrip(int32_t rawX, int32_t rawY, bool constrain) {
    TIELayer& layer = *GetCurrentLayer();
    // f and g are the mouse in bitmap coordinates, and h and l the same for the previous move. The
    // start rectangle from the press is in client coordinates and is converted where it is used.
    int32_t f = ViewToBitmapX(rawX), g = ViewToBitmapY(rawY);
    const int32_t h = ViewToBitmapX(prevRawX_), l = ViewToBitmapY(prevRawY_);
    const int32_t w = layer.GetWidth(), ht = layer.GetHeight();
    const double s = static_cast<double>(layer.GetBitmap()->GetHeight()) / std::max(layer.GetBitmap()->GetWidth(), 1);
    const int32_t l0 = gripStartRect_.Left, t0 = gripStartRect_.Top, r0 = gripStartRect_.Right, b0 = gripStartRect_.Bottom;
    TIEGrip grip = layerGrip_;
    // Keeps the bitmap's proportions by working out one coordinate from the other, and turns a
    // side grip into a corner grip so that both dimensions change. With s 0.5 and a start corner
    // at (0, 0), dragging ieBottomRight to x 240 gives y 120; dragging ieBottomSide to y 120 gives
    // x 240.
    if (constrain) {
        switch (grip) {
            case ieTopRight: g = ViewToBitmapY(Trunc32(s * (r0 - rawX)) + t0); break;
            case ieBottomLeft:
            case ieLeftSide:
                g = ViewToBitmapY(Trunc32(s * (l0 - rawX)) + b0);
                grip = ieBottomLeft;
                break;
            case ieTopLeft:
            case ieBottomRight:
            case ieRightSide:
                g = ViewToBitmapY(Trunc32(s * (rawX - l0)) + t0);
                if (grip == ieRightSide) grip = ieBottomRight;
                break;
            case ieTopSide:
            case ieBottomSide:
                f = ViewToBitmapX(Trunc32((rawY - t0) / s) + l0);
                grip = grip == ieTopSide ? ieTopLeft : ieBottomRight;
                break;
            default: break;
        }
    }
    // A layer is kept at least one pixel in size, even when the mouse is dragged past the opposite
    // edge.
    auto width = [&](int32_t v) { layer.Width = std::max(v, 1); };
    auto height = [&](int32_t v) { layer.Height = std::max(v, 1); };
    switch (grip) {
        case ieTopLeft:
            // The size is worked out before the position changes, since it needs the old PosX.
            // With PosX 10, width 100 and the mouse at 30, the width becomes 80 and PosX 30, so
            // the right edge stays at 110. Once the size is down to 1 the position stops
            // following, or the layer would be pushed along by the mouse.
            width(layer.PosX + w - f), height(layer.PosY + ht - g);
            if (layer.Width > 1) layer.PosX = f;
            if (layer.Height > 1) layer.PosY = g;
            break;
        case ieTopRight:
            width(f - layer.PosX), height(layer.PosY + ht - g);
            if (layer.Height > 1) layer.PosY = g;
            break;
        case ieBottomRight: width(f - ViewToBitmapX(l0)), height(g - ViewToBitmapY(t0)); break;
        case ieBottomLeft:
            width(layer.PosX + w - f), height(g - ViewToBitmapY(t0));
            if (layer.Width > 1) layer.PosX = f;
            break;
        case ieLeftSide:
            // The two cases that use h and l go by the step since the last move: from 10 to 15, a
            // width of 100 becomes 95 and PosX grows by 5. That depends on prevRawX_ and prevRawY_
            // being brought up to date after each move.
            width(w + h - f);
            if (layer.Width > 1) layer.PosX += f - h;
            break;
        case ieRightSide: width(f - ViewToBitmapX(l0)); break;
        case ieTopSide:
            height(layer.PosY + ht - g);
            if (layer.Height > 1) layer.PosY = g;
            break;
        case ieBottomSide: height(ht + g - l); break;
        default: break;
    }
}

void TVidurErView::UpdateMouseCursor(TShiftState shift, int32_t x, int32_t y, int32_t rawX, int32_t rawY) {
    if (mouseInteract_ & kSelectModes) {
        const TIEGrip grip = (shift & ssShift) ? ieNone : GetSelectionGripAt(rawX, rawY);
        // Raised on every hover move in these modes, with ieNone too, so a handler can tell when
        // the mouse has left a grip.
        if (OnMouseInResizingGrip) OnMouseInResizingGrip(*this, grip);
        if (grip == ieNone) {
            if (HitSelectionBody(x, y, shift) < 0) {
                if ((shift & ssShift) && ShiftAddsSelection) {
                    // Compares with baseCursor_, as the cursor shown may still be a temporary one
                    // from a grip or the selection's body.
                    if (baseCursor_ == crIEDefault) SetTempCursor(crIEAdd);
                    else if (baseCursor_ == crIECross2) SetTempCursor(crIECross2Add);
                } else {
                    RestoreCursor();
                }
            } else {
                SetTempCursor(crIEMove);
            }
        } else {
            SetTempCursor(GripCursor(grip));
        }
    } else if (mouseInteract_ & IEMI(miRotateLayers)) {
        TIELayer* layer = GetCurrentLayer();
        if (!layer) return;
        // Inside the layer a press would pick or move, so the rotation arrows are shown outside it
        // only.
        if (IsPointInLayer(rawX, rawY, currentLayer_)) {
            RestoreCursor();
            return;
        }
        // The centre is stored as a fraction of the bitmap: 0.5 of a width of 200 is column 100,
        // which is then converted to the view.
        const int32_t cx = layer->LayerToViewX(Trunc32(layer->GetBitmap()->GetWidth() * layer->RotateCenterX));
        const int32_t cy = layer->LayerToViewY(Trunc32(layer->GetBitmap()->GetHeight() * layer->RotateCenterY));
        // Exactly level with the centre no quarter applies, and the last cursor stays.
        if (rawX == cx || rawY == cy) return;
        if (rawX < cx) SetTempCursor(rawY < cy ? crIERotate4 : crIERotate1);
        else SetTempCursor(rawY < cy ? crIERotate2 : crIERotate3);
    } else if (mouseInteract_ & (IEMI(miResizeLayers) | IEMI(miMoveLayers))) {
        TIELayer* layer = GetCurrentLayer();
        // A locked layer offers no grips, which matches MouseMove refusing to resize it.
        const TIEGrip grip = (mouseInteract_ & IEMI(miResizeLayers)) && layer && !layer->Locked
                                 ? GetLayerGripAt(rawX, rawY)
                                 : ieNone;
        if (grip == ieRotationCenter) return;
        if (grip != ieNone) {
            SetTempCursor(GripCursor(grip));
            return;
        }
        const int32_t found = (mouseInteract_ & IEMI(miMoveLayers)) ? FindLayerAt(rawX, rawY, true) : -1;
        if (found >= 0 && !GetLayer(found)->Locked) SetTempCursor(crIEMove);
        else RestoreCursor();
    }
}

void TVidurErView::MouseMove(TShiftState shift, int32_t x, int32_t y) {
    TMouseScope scope(SelectionBase, savedSelectionBase_, mouseDepth_);
    const int32_t rawX = x, rawY = y;
    ClampToLayer(x, y);
    TIELayer* layer = GetCurrentLayer();
    // Left-button drags go in here and free movement goes to the branch for no capture. A move
    // with just another button held does neither and only updates the remembered positions.
    if (IsCaptured() && (buttonsDown_ & 1)) {
        // Stays set until the next press, so a drag that ends where it began isn't taken for a
        // click.
        if (rawX != prevRawX_ || rawY != prevRawY_) mouseMoved_ = true;
        if (mouseInteract_ & IEMI(miScroll)) {
            // Measured from the start of the drag and not from the last move, so the fractions cut
            // off by Trunc32 don't add up. With a ratio of 2, moving 30 pixels to the right takes
            // 60 off the starting position.
            SetViewXY(dragStartViewX_ - Trunc32((rawX - mouseDownX_) * MouseScrollRatio),
                      dragStartViewY_ - Trunc32((rawY - mouseDownY_) * MouseScrollRatio));
        } else if (selectionGrip_ != ieNone) {
            AutoScrollLoop();
            // The returned grip replaces the held one, so the next move goes on with whatever grip
            // the call settled on.
            selectionGrip_ = MoveSelectionGrip(selectionGrip_, x, y,
                                               (shift & ssAlt) || ConstrainSelection || selectionAspectRatio_ > 0);
            InvalidateViewRect({0, 0, ClientWidth(), ClientHeight()});
            SelectionChanged(OnSelectionChanging);
        } else if (selectionMoveHit_ != 0) {
            if (rectSelecting_) {
                DragRectSelection(x, y, shift);
                SelectionChanged(OnSelectionChanging);
            } else if (polygonSelecting_) {
                AutoScrollLoop();
                // Serves both the lasso and the polygon tool: holding the button down while moving
                // draws freehand in either.
                AddSelectionPoint(x, y);
                InvalidateViewRect({0, 0, ClientWidth(), ClientHeight()});
                SelectionChanged(OnSelectionChanging);
            } else if (circleSelecting_) {
                DragCircleSelection(x, y, shift);
                SelectionChanged(OnSelectionChanging);
            } else if (movingLayer_ >= 0 && layer && !layer->Locked) {
                if (LayerUndo && !layerUndoSaved_) {
                    GetVidurErProc()->SaveUndo(ieuLayer);
                    layerUndoSaved_ = true;
                }
                AutoScrollLoop();
                // Subtracts two converted positions rather than converting the difference. The
                // roundings then cancel from move to move, and slow drags at a high zoom don't
                // lose their one-pixel steps.
                layer->PosX += ViewToBitmapX(rawX) - ViewToBitmapX(prevRawX_);
                layer->PosY += ViewToBitmapY(rawY) - ViewToBitmapY(prevRawY_);
                HintText = "X=" + std::to_string(layer->PosX) + " Y=" + std::to_string(layer->PosY);
                HintSample = "X=000 Y=000";
                HintX = rawX, HintY = rawY;
                Update();
                DoLayerNotify(currentLayer_, ielMoving);
            } else if (rotationCentreLayer_ >= 0 && layer) {
                // Stored as a fraction so that it survives a change of size. The max avoids a
                // division by zero on an empty bitmap.
                layer->RotateCenterX = static_cast<double>(layer->ViewToLayerX(rawX)) / std::max(layer->GetBitmap()->GetWidth(), 1);
                layer->RotateCenterY = static_cast<double>(layer->ViewToLayerY(rawY)) / std::max(layer->GetBitmap()->GetHeight(), 1);
                HintText = "X=" + std::to_string(Trunc32(layer->GetWidth() * layer->RotateCenterX)) +
                           " Y=" + std::to_string(Trunc32(layer->GetHeight() * layer->RotateCenterY));
                HintSample = "X=000 Y=000";
                HintX = rawX, HintY = rawY;
                Update();
            } else if (rotatingLayer_ >= 0 && layer && !layer->Locked) {
                if (LayerUndo && !layerUndoSaved_) {
                    GetVidurErProc()->SaveUndo(ieuFullLayer);
                    layerUndoSaved_ = true;
                }
                // Four bitmap pixels of movement make one degree.
                double dx = (ViewToBitmapX(rawX) - ViewToBitmapX(prevRawX_)) / 4.0;
                double dy = (ViewToBitmapY(rawY) - ViewToBitmapY(prevRawY_)) / 4.0;
                const int32_t cx = layer->LayerToViewX(Trunc32(layer->GetBitmap()->GetWidth() * layer->RotateCenterX));
                const int32_t cy = layer->LayerToViewY(Trunc32(layer->GetBitmap()->GetHeight() * layer->RotateCenterY));
                // The signs make the angle follow the mouse around the centre. Right of it, moving
                // up by 8 gives dy -2, which is flipped to add 2 degrees; below it, moving right
                // by 8 adds 2 as it stands. Counterclockwise movement thus raises the angle on
                // every side.
                if (rawX > cx) dy = -dy;
                if (rawY < cy) dx = -dx;
                layer->SetRotate(layer->GetRotate() + dx + dy);
                std::ostringstream angle;
                angle << layer->GetRotate() << "\u00B0";
                HintText = angle.str();
                HintSample = "0000\u00B0";
                HintX = rawX, HintY = rawY;
                Update();
                DoLayerNotify(currentLayer_, ielRotating);
            } else if (layerGrip_ != ieNone && layer && !layer->Locked) {
                if (LayerUndo && !layerUndoSaved_) {
                    GetVidurErProc()->SaveUndo(ieuLayer);
                    layerUndoSaved_ = true;
                }
                AutoScrollLoop();
                ResizeLayerByGrip(rawX, rawY, (shift & ssAlt) || ConstrainSelection);
                HintText = std::to_string(layer->GetWidth()) + " x " + std::to_string(layer->GetHeight());
                HintSample = "0000 x 0000";
                HintX = rawX, HintY = rawY;
                Update();
                DoLayerNotify(currentLayer_, ielResizing);
            }
        } else {
            if (selectionOptions_ & IESO(iesoCanScroll)) AutoScrollLoop();
            // Both ends are converted to layer coordinates before they are subtracted, and the
            // clamped positions are used, so the step counts movement within the layer.
            selectionMoveHit_ = MoveSelection(selectionMoveHit_, layer->ViewToLayerX(x) - layer->ViewToLayerX(prevMouseX_),
                                              layer->ViewToLayerY(y) - layer->ViewToLayerY(prevMouseY_),
                                              (selectionOptions_ & IESO(iesoCutBorders)) != 0);
            InvalidateViewRect({0, 0, ClientWidth(), ClientHeight()});
            SelectionChanged(OnSelectionChanging);
        }
    } else if (!IsCaptured()) {
        // While a polygon is open between clicks the cursor is left alone, and the move only
        // updates the loose end that follows the mouse.
        if (!(polygonSelecting_ && !lassoSelecting_)) UpdateMouseCursor(shift, x, y, rawX, rawY);
        if (polygonSelecting_ && !lassoSelecting_) {
            if (((shift & ssAlt) || ConstrainSelection) && !polygon_.Points.empty() &&
                polygon_.Points.back().X != TIEMask::kPolygonSeparator)
                IESnapTo45(polygon_.Points.back().X + offsetX_ - viewX_, polygon_.Points.back().Y + offsetY_ - viewY_,
                           x, y);
            lastMouseX_ = x, lastMouseY_ = y;
            InvalidateRect({0, 0, ClientWidth(), ClientHeight()});
            SelectionChanged(OnSelectionChanging);
        }
    }
    // Tested on every move in any mode, dragging included.
    if (layer && mask_ && mask_->IsPointInside(layer->ViewToLayerX(x), layer->ViewToLayerY(y)))
        SelectionChanged(OnMouseInSel);
    // Has to stay last: the branches above need the previous position for their differences.
    lastMouseX_ = prevMouseX_ = x;
    lastMouseY_ = prevMouseY_ = y;
    prevRawX_ = rawX;
    prevRawY_ = rawY;
}

void TVidurErView::MouseUp(int button, TShiftState shift, int32_t x, int32_t y) {
    const int downBefore = buttonsDown_;
    buttonsDown_ &= ~(1 << button);
    // The capture is kept until the last button is up, so letting go of one of several doesn't
    // break off a drag.
    if (!buttonsDown_ && NativeWindow()) NativeWindow()->SetCapture(false);
    // Drops releases whose press was turned away or went to another window. No state was set up
    // for them.
    if (!(downBefore & (1 << button))) return;
    HintText.clear();
    TMouseScope scope(SelectionBase, savedSelectionBase_, mouseDepth_);
    const int32_t rawX = x, rawY = y;
    ClampToLayer(x, y);
    const bool adding = (shift & ssShift) && ShiftAddsSelection;
    const bool click = rawX == prevRawX_ && rawY == prevRawY_ && !mouseMoved_;
    bool changed = false;
    if ((mouseInteract_ & IEMI(miZoom)) && click && x == mouseDownX_ && y == mouseDownY_ && !IsImageEmpty()) {
        double zoom = ZoomX();
        if (button == 0) {
            if (mouseInteract_ & IEMI(miScroll)) RestoreCursor();
            // From 100 upwards a click adds 100, so 250 becomes 350. Below that it takes the next
            // larger step: 33 goes to 50, and 60 goes to 75.
            if (zoom >= 100) {
                zoom += 100;
            } else {
                for (double step : {2.0, 5.0, 10.0, 25.0, 33.0, 50.0, 75.0, 100.0})
                    if (step > zoom) {
                        zoom = step;
                        break;
                    }
            }
            if (OnZoomIn) OnZoomIn(*this, zoom);
        } else if (button == 1) {
            // The mirror of zooming in: 250 becomes 150, 150 drops to 100, and 100 drops to 75.
            if (zoom >= 200) {
                zoom -= 100;
            } else {
                double below = 2;
                for (double step : {100.0, 75.0, 50.0, 33.0, 25.0, 10.0, 5.0, 2.0})
                    if (step < zoom) {
                        below = step;
                        break;
                    }
                zoom = below;
            }
            if (OnZoomOut) OnZoomOut(*this, zoom);
        }
        if (button != 2 && (zoom != ZoomX() || zoom != ZoomY())) ZoomAt(x, y, zoom, false);
        if (!(mouseInteract_ & IEMI(miSelectPolygon))) polygonSelecting_ = false;
        rectSelecting_ = circleSelecting_ = false;
    } else if (button == 0 && (mouseInteract_ & IEMI(miScroll)) && IsScrollable()) {
        SetViewXY(dragStartViewX_ - Trunc32((rawX - mouseDownX_) * MouseScrollRatio),
                  dragStartViewY_ - Trunc32((rawY - mouseDownY_) * MouseScrollRatio));
        RestoreCursor();
    } else if (button == 0 && (mouseInteract_ & IEMI(miSelectZoom))) {
        // The order matters: the zoom reads the dragged rectangle, and then the selection set
        // aside at the press takes its place.
        ZoomSelection(ZoomSelectionKeepsAspect, true);
        rectSelecting_ = false;
        PopSelection(true, 1);
    } else if (button == 0 && (mouseInteract_ & IEMI(miSelect))) {
        if (mouseMoved_ || selectionGrip_ != ieNone || selectionMoveHit_ == 0) {
            if (rectSelecting_ || selectionGrip_ != ieNone) {
                // Without Shift the old mask is emptied, so EndSelect leaves just the new shape;
                // with Shift the mask is kept and the shape joins it.
                if (!adding) mask_->Empty();
                EndSelect();
            }
            rectSelecting_ = false;
            Update();
        } else {
            rectSelecting_ = false;
            ClearSelection();
        }
        changed = true;
    } else if (button == 0 && (mouseInteract_ & IEMI(miSelectCircle))) {
        // With a ratio of 0 a click is a complete action, as the press has already placed the
        // ellipse, so it isn't cleared.
        if (click && selectionMoveHit_ != 0 && selectionAspectRatio_ != 0) {
            circleSelecting_ = false;
            ClearSelection();
        } else if (circleSelecting_) {
            if (!adding) mask_->Empty();
            EndSelect();
            circleSelecting_ = false;
            Update();
        }
        changed = true;
    } else if (button == 0 && (mouseInteract_ & IEMI(miSelectPolygon))) {
        // Letting go doesn't finish a polygon; EndPolygonSelection does that. A change is reported
        // here only if the selection was being moved.
        if (selectionMoveHit_ == 0) changed = true;
        Update();
    } else if (button == 0 && (mouseInteract_ & IEMI(miSelectMagicWand))) {
        if (selectionMoveHit_ != 0) {
            // Gives a busy cursor during the fill, which runs to its end before the handler goes
            // on.
            SetTempCursor(crHourGlass);
            SelectMagicWand(x, y, adding);
            RestoreCursor();
        }
        changed = true;
        Update();
    } else if (button == 0 && (mouseInteract_ & IEMI(miSelectLasso))) {
        // The count was taken before the press added its own point, hence the extra one. A lasso
        // with no more than that has no area, and a click with it clears the selection.
        if (click && polygon_.Points.size() <= static_cast<size_t>(polygonCountAtMouseDown_) + 1) {
            polygonSelecting_ = lassoSelecting_ = false;
            ClearSelection();
        } else {
            if (!adding) mask_->Empty();
            EndSelect();
            lassoSelecting_ = polygonSelecting_ = false;
            Update();
        }
        changed = true;
    }
    if (button == 0) {
        // After a rectangular selection has been held or moved, its mask is built again from the
        // polygon's present corners.
        if (selectionMoveHit_ == 0 && IsRectPolygon()) {
            mask_->Empty();
            EndSelect();
        }
        TIELayer* layer = GetCurrentLayer();
        if (movingLayer_ >= 0 && layer && !layer->Locked && mouseMoved_) {
            RestoreCursor();
            DoLayerNotify(currentLayer_, ielMoved);
            backBufferDirty_ = true;
            Invalidate();
        } else if (movingLayer_ >= 0) {
            RestoreCursor();
        }
        if (rotatingLayer_ >= 0 && mouseMoved_) {
            DoLayerNotify(currentLayer_, ielRotated);
            backBufferDirty_ = true;
            Invalidate();
        }
        if (layerGrip_ != ieNone && mouseMoved_) {
            DoLayerNotify(currentLayer_, ielResized);
            Update();
        }
        // Returns every drag state to idle, with -1 for no hit and no layer. The next press relies
        // on this, since it sets only the fields of the branch it takes.
        rectSelecting_ = circleSelecting_ = false;
        selectionGrip_ = ieNone;
        selectionMoveHit_ = -1;
        movingLayer_ = rotatingLayer_ = rotationCentreLayer_ = -1;
        layerGrip_ = ieNone;
        // Raised after the reset, so a handler finds no drag in progress.
        if (changed) SelectionChanged(OnSelectionChange);
    }
    zoomFilter_ = savedZoomFilter_;
}

bool TVidurErView::IsRectPolygon() const {
    return IEIsRectPolygon(polygon_.Points.data(), static_cast<int32_t>(polygon_.Points.size()));
}

// Finishes the polygon tool's selection. A lasso ends in MouseUp and is turned away here, as is a
// call with no polygon open.
void TVidurErView::EndPolygonSelection(bool shift) {
    if (!polygonSelecting_ || lassoSelecting_) return;
    TrimPolygonEnd();
    if (!(shift && ShiftAddsSelection)) mask_->Empty();
    EndSelect();
    Update();
    polygonSelecting_ = false;
    SelectionChanged(OnSelectionChange);
}

void TVidurErView::DoMouseWheel(int32_t delta, int32_t x, int32_t y, bool ctrl) {
    const TMouseWheelParams& p = MouseWheelParams;
    if (p.Action == 0 || AutoFit) return;
    // Just the direction of the wheel counts, not the distance, so a delta of 240 is one step like
    // 120. Turning it away from the user gives -1, which scrolls up or lowers the zoom unless
    // InverseDirection is set.
    int32_t d = delta > 0 ? -1 : 1;
    if (p.InverseDirection) d = -d;
    if (p.Action == 1) {
        int32_t maxX, maxY;
        GetMaxViewXY(maxX, maxY);
        // A picture that can scroll sideways only is scrolled sideways without Ctrl.
        const bool horizontal = ctrl || (maxX > 0 && maxY == 0);
        int32_t step;
        // Variation 0 scales Value by the whole part of the zoom factor, at least 1: Value 8 moves
        // 16 pixels at 250 percent and 8 at 50. Variation 1 takes Value as a percentage of the
        // view area, so 10 on a height of 400 moves 40. Other variations do nothing.
        if (p.Variation == 0)
            step = d * p.Value * std::max(Trunc32(horizontal ? ZoomX() / 100 : ZoomY() / 100), 1);
        else if (p.Variation == 1)
            step = d * std::max(Round32((horizontal ? GetViewAreaWidth() : GetViewAreaHeight()) * p.Value / 100.0), 1);
        else
            return;
        if (horizontal) SetViewX(viewX_ + step);
        else SetViewY(viewY_ + step);
    } else if (p.Action == 2) {
        double zoom = ZoomX();
        // Variation 0 adds Value as percentage points; variation 1 takes it as a share of the
        // present zoom, at least 1. At 200 with Value 10 the step is 10 or 20.
        if (p.Variation == 0) zoom = ZoomX() + d * p.Value;
        else if (p.Variation == 1) zoom = ZoomX() + d * std::max(Round32(p.Value * ZoomX() / 100), 1);
        if (zoom > ZoomX() && OnZoomIn) OnZoomIn(*this, zoom);
        if (zoom < ZoomX() && OnZoomOut) OnZoomOut(*this, zoom);
        if (p.ZoomPosition == 0) SetZoom(zoom);
        else ZoomAt(x, y, zoom, false);
    }
}

void TVidurErView::ZoomSelection(bool keepAspect, bool notify) {
    if (!hasSelection_) return;
    // Copied out first, because ClearSelection below discards the selection they come from.
    const int32_t left = SelX1(), top = SelY1();
    // Both corners belong to the selection, hence the 1: from 10 to 109 is 100 wide. Anything
    // under 2 pixels either way is refused, as it would call for an extreme zoom.
    const int32_t selWidth = SelX2() - left + 1, selHeight = SelY2() - top + 1;
    if (left < 0 || top < 0 || selWidth < 2 || selHeight < 2) return;
    ClearSelection();
    // A control 800 wide and a selection of 200 give a zoom of 400 percent. The smaller of the two
    // values lets the whole selection fit when the proportions are kept.
    const double zx = Width() / (selWidth / 100.0), zy = Height() / (selHeight / 100.0);
    double z = std::min(zx, zy);
    if (notify && OnZoomIn) OnZoomIn(*this, z);
    if (keepAspect) {
        SetZoom(z);
    } else {
        SetZoomX(zx);
        SetZoomY(zy);
    }
    // Centres the selection and uses the zoom read back from the view, which may differ from the
    // one requested. With left 50, a width of 100, zoom 400 and a view area of 800, it is 200 -
    // (800 - 400) / 2, so 0.
    SetViewXY(Trunc32(left * ZoomX() / 100) - (GetViewAreaWidth() - Trunc32(selWidth * ZoomX() / 100)) / 2,
              Trunc32(top * ZoomY() / 100) - (GetViewAreaHeight() - Trunc32(selHeight * ZoomY() / 100)) / 2);
}

// ---------------------------------------------------------------- overview

void TVidurErView::SetOverview(TVidurErView* view) {
    // The old overview is unhooked first; otherwise its event would go on scrolling this view and
    // it would keep showing this view's bitmap.
    if (overview_) {
        overview_->OnSelectionChanging = nullptr;
        overview_->SetExternalIEBitmap(nullptr);
        overview_->RemoveFreeNotification(this);
    }
    overview_ = view;
    if (!view) return;
    view->SetEnableAlphaChannel(EnableAlphaChannel());
    view->AutoFit = true;
    view->SetMouseInteract(IEMI(miSelect));
    view->SelectionBase = iesbBitmap;
    view->SetSelectionOptions(IESO(iesoMoveable) | IESO(iesoCanScroll));
    view->SetExternalIEBitmap(GetIEBitmap());
    view->OnSelectionChanging = [this](TComponent*) {
        // The flag breaks the circle between the two views: scrolling this one may call
        // UpdateOverview, which would set the selection that raised this event.
        if (inOverviewSync_ || !overview_) return;
        inOverviewSync_ = true;
        // Selection corners are in bitmap pixels and the scroll position in zoomed ones: 100 at a
        // zoom of 200 percent scrolls to 200.
        SetViewXY(Round32(overview_->SelX1() * ZoomX() / 100), Round32(overview_->SelY1() * ZoomX() / 100));
        inOverviewSync_ = false;
    };
    // Asks to be told when the overview is destroyed; Notification then clears the pointer.
    view->FreeNotification(this);
    UpdateOverview();
}

void TVidurErView::UpdateOverview() {
    if (!overview_ || inOverviewSync_) return;
    inOverviewSync_ = true;
    // Brings the offsets, visible size and conversion tables up to date before the corners below
    // are worked out from them.
    UpdateViewRect();
    UpdateZoomTables();
    const int32_t x1 = ViewToBitmapX(offsetX_), y1 = ViewToBitmapY(offsetY_);
    const int32_t x2 = ViewToBitmapX(offsetX_ + visibleWidth_), y2 = ViewToBitmapY(offsetY_ + visibleHeight_);
    // The fixed size together with a ratio of 0 makes a press in the overview place a frame of
    // exactly the visible area.
    overview_->FixedSelectionWidth = x2 - x1;
    overview_->FixedSelectionHeight = y2 - y1;
    overview_->selectionAspectRatio_ = 0;
    const TIESelectionBase base = overview_->SelectionBase;
    overview_->SelectionBase = iesbBitmap;
    overview_->Select(x1, y1, x2, y2, 0);
    overview_->SelectionBase = base;
    inOverviewSync_ = false;
}

void TVidurErView::Notification(TComponent* component, TOperation operation) {
    TIEView::Notification(component, operation);
    // Clears the pointer and nothing more, since the component is already being removed.
    if (operation == TOperation::opRemove && component == overview_) overview_ = nullptr;
}
