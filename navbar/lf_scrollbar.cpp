/*
 * Draws and runs a scroll bar inside one control. The view info turns size, range and position
 * into rectangles for the arrows, the thumb and the page areas; hit testing, painting and dragging
 * read those rectangles, so they have to be recomputed when size, kind, range or enabled state
 * changes. Mouse presses, wheel, keys and scroll messages go through ApplyScroll, which asks
 * OnScroll and then commits through AssignScrollParams, where OnChange is raised. A thumb drag
 * runs the other way: MouseMove places the thumb in pixels and derives the position from it, and
 * StopScrolling settles the result and ends the press.
 */
#include "navbar/lf_scrollbar.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "navbar/lf_painter_images.h"
#include "platform/ui/application.h"

namespace {

// In milliseconds. The timer's interval doubles as a flag: TimerTick recognises the first tick by
// its still being kFirstDelay.
constexpr uint32_t kFirstDelay = 400, kRepeatDelay = 60;
// The tracking zone reaches this far past the bar's ends and sides.
constexpr int32_t kZoneAlong = 34, kZoneAcross = 136;

// a * b / c rounded to the nearest, halves away from zero; c = 0 gives 0.
// Ranges reach past int (max - min + 1 of a full int range), so the
// arithmetic is 64-bit; the callers' factors keep the product in range.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return 0;
    const int64_t p = a * b;
    const int64_t half = std::abs(c) / 2;
    // Adding half the divisor before the truncating division does the rounding: 83 * 50 / 100 is
    // 4150, plus 50 is 4200, which gives 42. The sign is put back last, so -41.5 becomes -42 in
    // the same way.
    const int64_t q = (std::abs(p) + half) / std::abs(c);
    return (p >= 0) == (c >= 0) ? q : -q;
}

// Saturates at the int32 limits where a plain cast would wrap.
int32_t ToInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int Metric(TSystemMetric metric) { return Application().Backend().GetSystemMetric(metric); }

// The parts that scroll again while held. The thumb is left out, since a press on it starts a drag
// and needs no timer.
bool IsRepeatPart(TlfScrollBarPart part) {
    return part == partLineUp || part == partLineDown || part == partPageUp || part == partPageDown;
}

}  // namespace

// ------------------------------------------------------------------ view info

void TlfScrollBarViewInfo::CalculateRects() {
    TlfScrollBar& bar = *scrollBar_;
    const bool vertical = bar.Kind() == sbVertical;
    const int32_t w = bar.Width(), h = bar.Height();
    if (vertical) {
        // Capping an arrow at half the length keeps the two from overlapping in a short bar: with
        // h = 20 and a metric of 17 both get 10 pixels, and the track between them has length 0.
        const int32_t a = std::min(Metric(SM_CXVSCROLL), h / 2);
        TopLeftArrowRect = {0, 0, w, a};
        BottomRightArrowRect = {0, h - a, w, h};
    } else {
        const int32_t a = std::min(Metric(SM_CYHSCROLL), w / 2);
        TopLeftArrowRect = {0, 0, a, h};
        BottomRightArrowRect = {w - a, 0, w, h};
    }
    ComputeThumbRect();
}

// Leaves the thumb empty when the bar is disabled or the track is too short for it. An empty thumb
// is a state of its own: CalculatePageRects, GetScrollBarPart and PaintToBitmap take it to mean
// that there are no page areas either. During a drag MouseMove overwrites the rectangle, and the
// next call here puts it back where the position belongs.
void TlfScrollBarViewInfo::ComputeThumbRect() {
    TlfScrollBar& bar = *scrollBar_;
    const bool vertical = bar.Kind() == sbVertical;
    ThumbnailRect = {};
    auto along = [&](int32_t from, int32_t to) {
        return vertical ? TRect{0, from, bar.Width(), to} : TRect{from, 0, to, bar.Height()};
    };
    const int32_t trackStart = vertical ? TopLeftArrowRect.Bottom : TopLeftArrowRect.Right;
    const int32_t trackEnd = vertical ? BottomRightArrowRect.Top : BottomRightArrowRect.Left;
    const int32_t t = trackEnd - trackStart;
    const int64_t min = bar.Min(), max = bar.Max(), page = bar.PageSize(), position = bar.Position();
    if (bar.Enabled()) {
        if (page != 0) {
            // The thumb's length is the page's share of the range. With 0 to 99, a page of 10 and
            // a 200 pixel track it is 10 * 200 / 100 = 20.
            int32_t l = ToInt32(std::min<int64_t>(t, MulDiv(page, t, max - min + 1)));
            // With a page size, a range of a single value shows no thumb; without one, the branch
            // below keeps the thumb at the start of the track.
            if (t >= ThumbnailSize && max != min) {
                l = std::max(l, ThumbnailSize);
                // The distance from Min to the last position where a full page still fits. In the
                // example above d = 90, so position 45 gives 180 * 45 / 90 = 90 pixels; positions
                // 91 to 99 are held at d and leave the thumb at the end of the track.
                const int64_t d = max - min - page + 1;
                const int32_t offset = d > 0 ? ToInt32(MulDiv(t - l, std::min(position - min, d), d)) : 0;
                ThumbnailRect = along(trackStart + offset, trackStart + offset + l);
            }
        } else {
            // The system's thumb is as long as the bar is wide.
            const int32_t l = Metric(vertical ? SM_CXVSCROLL : SM_CYHSCROLL);
            if (t >= l) {
                int32_t start = trackStart;
                if (t - l > 0 && max != min) start += ToInt32(MulDiv(t - l, position - min, max - min));
                ThumbnailRect = along(start, start + l);
            }
        }
    }
    CalculatePageRects();
}

// Fills the gaps between the arrows and the thumb. MouseMove calls it on its own after placing the
// thumb, where ComputeThumbRect would undo that placement.
void TlfScrollBarViewInfo::CalculatePageRects() {
    TlfScrollBar& bar = *scrollBar_;
    PageUpRect = PageDownRect = {};
    if (RectIsEmpty(ThumbnailRect)) return;
    if (bar.Kind() == sbVertical) {
        PageUpRect = {0, TopLeftArrowRect.Bottom, bar.Width(), ThumbnailRect.Top};
        PageDownRect = {0, ThumbnailRect.Bottom, bar.Width(), BottomRightArrowRect.Top};
    } else {
        PageUpRect = {TopLeftArrowRect.Right, 0, ThumbnailRect.Left, bar.Height()};
        PageDownRect = {ThumbnailRect.Right, 0, BottomRightArrowRect.Left, bar.Height()};
    }
}

// ------------------------------------------------------------------ scroll bar

TlfScrollBar::TlfScrollBar(TComponent* owner) : TCustomControl(owner) {
    // The look and feel and the view info have to exist before UpdateThumbSize and SetBounds
    // below: the first stores the painter's minimum in the view info, the second recalculates it.
    lookAndFeel_ = std::make_unique<TlfLookAndFeel>(this);
    lookAndFeel_->OnChanged = [this](TlfLookAndFeel*, TlfLookAndFeelValues) { LookAndFeelChanged(); };
    viewInfo_ = std::make_unique<TlfScrollBarViewInfo>(this);
    timer_ = std::make_unique<TlfTimer>(nullptr);
    timer_->SetEnabled(false);
    timer_->SetInterval(kFirstDelay);
    timer_->SetOnTimer([this](TComponent*) { TimerTick(); });
    themeNotificator_ = std::make_unique<TkrThemeChangedNotificator>();
    themeNotificator_->OnThemeChanged = [this] { ThemeChanged(); };
    paletteNotifier_ = std::make_unique<TlfSystemPaletteChangedNotifier>(false);
    paletteNotifier_->OnChanged = [this] {
        UpdateScrollBarPatterns();
        Invalidate();
    };
    bitmap_.SetPixelFormat(TPixelFormat::pf32bit);
    UpdateThumbSize();
    SetBounds(0, 0, 121, Metric(SM_CYHSCROLL));

    HandleMessage(WM_LBUTTONDOWN, [this](TMessage& m, const TMessageHandler&) { MouseDown(LParamX(m.LParam), LParamY(m.LParam)); });
    HandleMessage(WM_LBUTTONDBLCLK, [this](TMessage& m, const TMessageHandler&) { MouseDown(LParamX(m.LParam), LParamY(m.LParam)); });
    HandleMessage(WM_MOUSEMOVE, [this](TMessage& m, const TMessageHandler&) { MouseMove(LParamX(m.LParam), LParamY(m.LParam)); });
    HandleMessage(WM_LBUTTONUP, [this](TMessage& m, const TMessageHandler&) { MouseUp(LParamX(m.LParam), LParamY(m.LParam)); });
    HandleMessage(CM_MOUSEENTER, [this](TMessage& m, const TMessageHandler& inherited) {
        mouseInside_ = true;
        if (Painter()->HotTrackedButtons() || IsRepeatPart(state_)) Invalidate();
        inherited(m);
    });
    HandleMessage(CM_MOUSELEAVE, [this](TMessage& m, const TMessageHandler& inherited) {
        mouseInside_ = false;
        // A dragged thumb stays the hot part outside the bar, because PartState shows a part as
        // pressed only while it is both held and hot.
        if (!Dragging()) hotPart_ = partNone;
        if (Painter()->HotTrackedButtons() || IsRepeatPart(state_)) Invalidate();
        inherited(m);
    });
    HandleMessage(WM_CANCELMODE, [this](TMessage&, const TMessageHandler&) { StopScrolling(); });
    HandleMessage(CM_ENABLEDCHANGED, [this](TMessage& m, const TMessageHandler& inherited) {
        // Stopping comes before Calculate: it reads the dragged thumb's rectangle to settle the
        // position, and Calculate empties that rectangle for a disabled bar.
        if (!Enabled()) StopScrolling();
        viewInfo_->Calculate();
        Invalidate();
        inherited(m);
    });
    // The low word is the code, in the numbering of TScrollCode. Both messages share this handler
    // whatever the bar's kind. A code with no step of its own, such as scTrack, still reaches
    // OnScroll with the present position.
    auto scrollMessage = [this](TMessage& m, const TMessageHandler&) { ApplyScroll(static_cast<TScrollCode>(LoWord(m.WParam))); };
    HandleMessage(WM_HSCROLL, scrollMessage);
    HandleMessage(WM_VSCROLL, scrollMessage);
    HandleMessage(WM_MOUSEWHEEL, [this](TMessage& m, const TMessageHandler&) {
        if (!Enabled()) return;
        // Three lines a notch (120), toward the top for a positive delta.
        const int delta = static_cast<int16_t>(HiWord(m.WParam));
        // A notch of 120 gives 3 lines and 240 gives 6; a fine wheel's 30 would come out as 0 and
        // is lifted to 1. OnScroll hears of each line, then of one scEndScroll for the whole turn.
        const int lines = std::max(1, std::abs(delta) * 3 / 120);
        for (int i = 0; i < lines; ++i) ApplyScroll(delta > 0 ? scLineUp : scLineDown);
        // The handler gets a copy, so what it writes at the end of a scroll is dropped.
        int p = position_;
        Scroll(scEndScroll, p);
        m.Result = 1;
    });
    HandleMessage(WM_KEYDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        TScrollCode code;
        switch (static_cast<uint16_t>(m.WParam)) {
            case VK_UP: case VK_LEFT: code = scLineUp; break;
            case VK_DOWN: case VK_RIGHT: code = scLineDown; break;
            case VK_PRIOR: code = scPageUp; break;
            case VK_NEXT: code = scPageDown; break;
            case VK_HOME: code = scTop; break;
            case VK_END: code = scBottom; break;
            default: inherited(m); return;
        }
        // In a disabled bar the scroll keys are swallowed here and not passed on.
        if (!Enabled()) return;
        ApplyScroll(code);
        int p = position_;
        Scroll(scEndScroll, p);
    });
}

TlfScrollBar::~TlfScrollBar() {
    // Both callbacks capture this. Members are destroyed in reverse order of declaration, so
    // viewInfo_ goes before lookAndFeel_, and a change reported that late would reach
    // LookAndFeelChanged without a view info.
    timer_->SetOnTimer(nullptr);
    lookAndFeel_->OnChanged = nullptr;
}

void TlfScrollBar::SetKind(TScrollBarKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    if (HasState(csLoading)) {
        UpdateThumbSize();
        viewInfo_->Calculate();
    } else {
        UpdateThumbSize();
        // Turning the bar swaps width and height; while loading, the bounds are left as they are.
        // SetBounds recalculates only for a new size, so the Calculate after it is what serves a
        // square bar.
        SetBounds(Left(), Top(), Height(), Width());
        viewInfo_->Calculate();
    }
    Invalidate();
}

void TlfScrollBar::SetCtl3D(bool value) {
    realCtl3D_ = value;
    ctl3D_ = value;
}

// Checks the limits before storing anything, so a throw leaves the bar unchanged. A position out
// of range is clamped, not refused: with 0 to 100 at 80, lowering Max to 50 moves the position to
// 50 and raises OnChange. Pass both limits in one call to move a range past its old end; going
// from 0..100 to 200..300 through SetMin first would throw.
void TlfScrollBar::AssignScrollParams(int min, int max, int position, int pageSize, bool redraw) {
    if (max < min || max < pageSize) throw EInvalidOperation("Scrollbar property out of range");
    redraw = redraw && HandleAllocated();
    position = std::clamp(position, min, max);
    if (min == min_ && max == max_ && pageSize == pageSize_ && position == position_) redraw = false;
    else {
        min_ = min;
        max_ = max;
        pageSize_ = pageSize;
    }
    if (position == position_) {
        viewInfo_->ComputeThumbRect();
        if (redraw) Invalidate();
        return;
    }
    position_ = position;
    viewInfo_->ComputeThumbRect();
    if (redraw) Invalidate();
    // Raised last, so a handler reads the new values and a thumb that matches them.
    Changed();
}

void TlfScrollBar::Changed() {
    if (OnChange) OnChange(this);
}

void TlfScrollBar::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    const bool resized = width != Width() || height != Height();
    TCustomControl::SetBounds(left, top, width, height);
    // An empty size keeps the old bitmap and rectangles; PaintToBitmap compares the sizes again
    // before it draws.
    if (resized && width > 0 && height > 0) {
        bitmap_.SetSize(width, height);
        viewInfo_->Calculate();
    }
}

TlfPainterClass TlfScrollBar::Painter() const { return lookAndFeel_->ResolvePainter(totScrollBar); }

// The minimum depends on both painter and direction, so this has to run before Calculate when
// either changes.
void TlfScrollBar::UpdateThumbSize() { viewInfo_->ThumbnailSize = Painter()->MinScrollThumbSize(kind_ == sbVertical); }

void TlfScrollBar::LookAndFeelChanged() {
    if (lookAndFeel_->ExtendedStylePainter() && ctl3D_) {
        realCtl3D_ = true;
        ctl3D_ = false;
    } else if (realCtl3D_) {
        ctl3D_ = true;
    }
    UpdateThumbSize();
    viewInfo_->Calculate();
    Invalidate();
}

void TlfScrollBar::ThemeChanged() {
    UpdateScrollBarPatterns();
    LookAndFeelChanged();
    if (Parent()) Parent()->AlignControls();
}

// Right and bottom edges are exclusive, so a pixel on the border of two adjoining parts belongs to
// one of them. Without a thumb the arrows still answer but the track gives partNone. A disabled
// bar is not filtered out here; MouseDown checks that itself.
TlfScrollBarPart TlfScrollBar::GetScrollBarPart(const TPoint& p) {
    const auto in = [&p](const TRect& r) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; };
    if (!in(TRect{0, 0, Width(), Height()})) return partNone;
    const TlfScrollBarViewInfo& v = *viewInfo_;
    if (in(v.TopLeftArrowRect)) return partLineUp;
    if (in(v.BottomRightArrowRect)) return partLineDown;
    if (RectIsEmpty(v.ThumbnailRect)) return partNone;
    if (in(v.ThumbnailRect)) return partThumb;
    if (in(v.PageUpRect)) return partPageUp;
    if (in(v.PageDownRect)) return partPageDown;
    return partNone;
}

TlfElementState TlfScrollBar::PartState(TlfScrollBarPart part) const {
    if (!Enabled()) return esDisabled;
    if (part == partThumb && !Painter()->HotTrackedButtons()) return esNormal;
    // While a part is held no other part lights up, and the held one looks pressed only as long as
    // the mouse is over it.
    if (state_ != partNone) return part == state_ && part == hotPart_ ? esPressed : esNormal;
    return part == hotPart_ ? esHot : esNormal;
}

// The inverse of ComputeThumbRect, with the same range less one page. With 0 to 99, page 10 and a
// 20 pixel thumb in a 200 pixel track, a thumb 90 pixels in gives 90 * 90 / 180 = 45. If the thumb
// has no room to move, the present position stands.
int TlfScrollBar::PositionFromThumb() const {
    const TlfScrollBarViewInfo& v = *viewInfo_;
    const bool vertical = kind_ == sbVertical;
    const int32_t trackStart = vertical ? v.TopLeftArrowRect.Bottom : v.TopLeftArrowRect.Right;
    const int32_t trackEnd = vertical ? v.BottomRightArrowRect.Top : v.BottomRightArrowRect.Left;
    const int32_t thumbStart = vertical ? v.ThumbnailRect.Top : v.ThumbnailRect.Left;
    const int32_t thumbLength = vertical ? RectHeight(v.ThumbnailRect) : RectWidth(v.ThumbnailRect);
    const int32_t free = trackEnd - trackStart - thumbLength;
    if (free <= 0) return position_;
    const int64_t range = int64_t{max_} - min_ + (pageSize_ > 0 ? 1 - int64_t{pageSize_} : 0);
    return static_cast<int>(std::clamp<int64_t>(min_ + MulDiv(range, thumbStart - trackStart, free), min_, max_));
}

void TlfScrollBar::Scroll(TScrollCode code, int& position) {
    if (OnScroll) OnScroll(this, code, position);
}

void TlfScrollBar::ApplyScroll(TScrollCode code) {
    // Stepping in 64 bits keeps a large change near the int limits from overflowing before the
    // clamp.
    int64_t step = position_;
    switch (code) {
        case scLineUp: step -= smallChange_; break;
        case scLineDown: step += smallChange_; break;
        case scPageUp: step -= largeChange_; break;
        case scPageDown: step += largeChange_; break;
        case scTop: step = min_; break;
        case scBottom: step = max_; break;
        default: break;
    }
    int position = static_cast<int>(std::clamp<int64_t>(step, min_, max_));
    Scroll(code, position);
    // The handler may have written any value into position, hence the second clamp.
    position = std::clamp(position, min_, max_);
    if (position == position_) return;
    // During a drag the position is stored without OnChange and without moving the thumb;
    // StopScrolling reports the change at the end.
    if (code == scTrack) {
        position_ = position;
        Invalidate();
    } else {
        AssignScrollParams(min_, max_, position, pageSize_, true);
    }
}

void TlfScrollBar::ScrollPart(TlfScrollBarPart part) {
    switch (part) {
        case partLineUp: ApplyScroll(scLineUp); break;
        case partLineDown: ApplyScroll(scLineDown); break;
        case partThumb: ApplyScroll(scTrack); break;
        case partPageUp: ApplyScroll(scPageUp); break;
        case partPageDown: ApplyScroll(scPageDown); break;
        default: break;
    }
}

void TlfScrollBar::MouseDown(int x, int y) {
    mousePos_ = {x, y};
    if (!Enabled()) return;
    const TlfScrollBarPart part = GetScrollBarPart({x, y});
    if (part == partNone) return;
    // With the mouse captured, moves and the release arrive here even when they happen outside the
    // bar.
    if (NativeWindow()) NativeWindow()->SetCapture(true);
    state_ = hotPart_ = part;
    if (part == partThumb) {
        // The drag is measured from these three values. They are saved before ScrollPart, whose
        // OnScroll handler may already change the position.
        downMousePos_ = {x, y};
        savePosition_ = position_;
        saveThumbnailPos_ = {viewInfo_->ThumbnailRect.Left, viewInfo_->ThumbnailRect.Top};
        ScrollPart(part);
    } else {
        // The first step comes at once; the timer adds the repeats.
        ScrollPart(part);
        timer_->SetInterval(kFirstDelay);
        timer_->SetEnabled(true);
    }
    Invalidate();
}

void TlfScrollBar::TimerTick() {
    if (state_ == partNone || !IsRepeatPart(state_) || !Visible() || !Enabled()) {
        StopScrolling();
        return;
    }
    if (timer_->Interval() == kFirstDelay) timer_->SetInterval(kRepeatDelay);
    // Scroll first, test afterwards: the step may have brought the thumb under the mouse, which
    // then no longer lies on the held page area.
    ScrollPart(state_);
    // A page part ends where the thumb reaches the mouse.
    timer_->SetEnabled(GetScrollBarPart(mousePos_) == state_);
    Invalidate();
}

void TlfScrollBar::MouseMove(int x, int y) {
    mousePos_ = {x, y};
    const bool vertical = kind_ == sbVertical;
    if (Dragging()) {
        const TRect zone = vertical ? TRect{-kZoneAcross, -kZoneAlong, Width() + kZoneAcross, Height() + kZoneAlong}
                                    : TRect{-kZoneAlong, -kZoneAcross, Width() + kZoneAlong, Height() + kZoneAcross};
        const bool inside = x >= zone.Left && x < zone.Right && y >= zone.Top && y < zone.Bottom;
        TlfScrollBarViewInfo& v = *viewInfo_;
        if (UnlimitedTracking || inside) {
            const int32_t trackStart = vertical ? v.TopLeftArrowRect.Bottom : v.TopLeftArrowRect.Right;
            const int32_t trackEnd = vertical ? v.BottomRightArrowRect.Top : v.BottomRightArrowRect.Left;
            const int32_t length = vertical ? RectHeight(v.ThumbnailRect) : RectWidth(v.ThumbnailRect);
            // Measured from the press, not from the last move, so rounding does not add up and a
            // mouse that comes back into the zone picks the drag up where it would have been.
            const int32_t moved = vertical ? saveThumbnailPos_.Y + (y - downMousePos_.Y) : saveThumbnailPos_.X + (x - downMousePos_.X);
            // The inner max keeps the upper bound from falling below the lower one, which
            // std::clamp requires.
            const int32_t start = std::clamp(moved, trackStart, std::max(trackStart, trackEnd - length));
            v.ThumbnailRect = vertical ? TRect{0, start, Width(), start + length} : TRect{start, 0, start + length, Height()};
            v.CalculatePageRects();
            Invalidate();
            // Reads the rectangle set just above. The thumb follows the mouse by pixels, and
            // OnScroll is called only when that amounts to another position.
            int position = PositionFromThumb();
            if (position != position_) {
                position_ = position;
                Scroll(scTrack, position);
            }
        } else {
            // Outside the zone the bar returns to where the drag began, though the drag itself
            // goes on. With the position unchanged the thumb may still be some pixels off, so it
            // is recomputed.
            if (position_ != savePosition_) AssignScrollParams(min_, max_, savePosition_, pageSize_, true);
            else {
                v.ComputeThumbRect();
                Invalidate();
            }
            int position = position_;
            Scroll(scTrack, position);
        }
        return;
    }
    const TlfScrollBarPart part = GetScrollBarPart({x, y});
    // Sliding off a held arrow or page area pauses the repeat, and sliding back resumes it at the
    // interval it had.
    if (IsRepeatPart(state_)) {
        const bool over = part == state_;
        if (over != timer_->Enabled()) {
            timer_->SetEnabled(over);
            Invalidate();
        }
    }
    if (part != hotPart_) {
        hotPart_ = part;
        if (Painter()->HotTrackedButtons() || state_ != partNone) Invalidate();
    }
}

void TlfScrollBar::MouseUp(int x, int y) {
    mousePos_ = {x, y};
    StopScrolling();
    // StopScrolling clears the hot part, so it is found again from the place of the release.
    hotPart_ = GetScrollBarPart({x, y});
    if (Painter()->HotTrackedButtons()) Invalidate();
}

// Ends a press of any part and does nothing when none is held, so it may be called freely.
void TlfScrollBar::StopScrolling() {
    if (state_ == partNone) return;
    if (Dragging()) {
        int position = PositionFromThumb();
        Scroll(scPosition, position);
        position = std::clamp(position, min_, max_);
        // MouseMove has already stored the position, so comparing with position_ alone would miss
        // the change. Dragged from 10 to 30, position and position_ are both 30, and savePosition_
        // = 10 shows that it moved.
        const bool moved = position_ != savePosition_;
        if (position != position_) AssignScrollParams(min_, max_, position, pageSize_, true);
        else if (moved) Changed();  // the drag moved the position: its listeners hear of it once
    }
    timer_->SetEnabled(false);
    timer_->SetInterval(kFirstDelay);
    // Cleared before the capture is released and scEndScroll is sent, so a nested call from either
    // returns at the top.
    state_ = hotPart_ = partNone;
    if (NativeWindow()) NativeWindow()->SetCapture(false);
    int position = position_;
    Scroll(scEndScroll, position);
    // Snaps the thumb from its pixel place to that of the position: with 0 to 10, no page size and
    // 100 free pixels, a thumb dropped at 47 means position 5 and moves to 50.
    viewInfo_->ComputeThumbRect();
    Invalidate();
}

void TlfScrollBar::PaintToBitmap() {
    if (bitmap_.Width() != Width() || bitmap_.Height() != Height()) bitmap_.SetSize(Width(), Height());
    if (bitmap_.Empty()) return;
    TlfCanvas& canvas = bitmap_.lfCanvas();
    const TlfPainterClass painter = Painter();
    const bool horizontal = kind_ == sbHorizontal;
    const TlfScrollBarViewInfo& v = *viewInfo_;
    if (RectIsEmpty(v.ThumbnailRect)) {
        // With no thumb the whole bar is painted as track, so the arrows have to be painted after
        // it.
        painter->PaintScrollBarArea(canvas, horizontal, TRect{0, 0, Width(), Height()}, partPageUp, esNormal);
    } else {
        painter->PaintScrollBarArea(canvas, horizontal, v.ThumbnailRect, partThumb, PartState(partThumb));
    }
    painter->PaintScrollBarArea(canvas, horizontal, v.TopLeftArrowRect, partLineUp, PartState(partLineUp));
    painter->PaintScrollBarArea(canvas, horizontal, v.BottomRightArrowRect, partLineDown, PartState(partLineDown));
    if (!RectIsEmpty(v.PageUpRect))
        painter->PaintScrollBarArea(canvas, horizontal, v.PageUpRect, partPageUp, PartState(partPageUp));
    if (!RectIsEmpty(v.PageDownRect))
        painter->PaintScrollBarArea(canvas, horizontal, v.PageDownRect, partPageDown, PartState(partPageDown));
}

void TlfScrollBar::Paint() {
    PaintToBitmap();
    TBitmap* surface = PaintSurface();
    if (!surface || bitmap_.Empty()) return;
    TCanvas canvas(*surface);
    canvas.CopyRect(TRect{0, 0, Width(), Height()}, bitmap_, TRect{0, 0, Width(), Height()});
}
