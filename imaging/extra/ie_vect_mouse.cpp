// Mouse and keyboard of the vector layer: creating objects by dragging and
// clicking, selecting by click and rectangle, moving and resizing by grips,
// angle and polyline building, length measuring with the measure hint, and
// the in-place editors of texts and memos.
#include <algorithm>
#include <cmath>

#include "imaging/core/ie_geometry.h"
#include "imaging/extra/ie_measure.h"
#include "imaging/extra/ie_text_control.h"
#include "imaging/extra/ie_vect.h"
#include "platform/codepage.h"
#include "platform/mathutil.h"

// Turns mouse, keyboard and resize messages into changes of vector objects. InstallInteraction
// creates the state below and hooks the messages; a press decides from VectMouseInteract what the
// gesture does, moves carry it out or track it, and the release finishes and resets it. Objects
// drawn by dragging are added on release, while polylines and angles are added at the first click
// and grow with later ones, Building holding their handle meanwhile. Texts and memos are edited in
// controls placed over the object, and CommitTextEdit writes the result back. Mouse positions are
// view pixels, records hold bitmap pixels.
struct TVidurErVect::TInteraction {
    int32_t Operation = 0;  // kind being created; iekLine also for length measuring
    bool DragLength = false;
    // Zero means no grip, 1 and 2 the corners (X1,Y1) and (X2,Y2), 3 a move of the whole object, 4
    // and 5 the other two corners, 6 to 9 the sides, and 10 to 12 the three points of an angle.
    int32_t Grip = 0;
    int32_t PressX = 0, PressY = 0;  // view
    int32_t CurX = 0, CurY = 0;
    int32_t AccX = 0, AccY = 0;  // drag offset applied so far, bitmap pixels
    hobj Building = -1;          // polyline or angle being built
    // Index in AnglePoints of the next point to set; reaching 3 completes the angle.
    int32_t AngleStep = 0;
    // Set when a press lands on an object that is already selected: the selection change then
    // waits for the release, so that the press can still start a drag of the whole selection.
    bool Deferred = false;
    bool IgnoreMove = false;
    bool ButtonDown = false;
    // Tells a drag from a click at release time, where only a press without movement may change
    // the selection.
    bool Moved = false;
    // True while the undo entry saved by the current press may still be dropped on release, should
    // nothing have changed.
    bool AutoUndoSaved = false;
    hobj PressedGripObject = -4;
    TIEMeasureHint Hint;
    // Both editors are created on first use and then kept, hidden between edits. They are plain
    // pointers, so deleting TInteraction does not delete them.
    TIEEdit* Edit = nullptr;
    TIETextControl* Memo = nullptr;
    // The text as it was when editing began, which Escape puts back.
    std::u16string TextBeforeEdit;
};

// Defined after the struct because delete needs the complete type to run its destructor.
void TVidurErVect::TInteractionDeleter::operator()(TInteraction* interaction) const { delete interaction; }

namespace {

bool Has(TIEVMouseInteract set, TIEVMouseInteractItem item) { return (set & IEVM(item)) != 0; }

TShiftState ShiftOfKeys(intptr_t keys) {
    TShiftState s = 0;
    if (keys & MK_SHIFT) s |= ssShift;
    if (keys & MK_CONTROL) s |= ssCtrl;
    return s;
}

// The width of code-page text in an object's font at the view's zoom.
int32_t ZoomedTextWidth(TVidurErVect& view, hobj handle, const std::u16string& text) {
    // A one-pixel bitmap is enough, since the canvas only serves to measure and nothing is drawn
    // on it.
    TBitmap scratch;
    scratch.SetSize(1, 1);
    TCanvas c(scratch);
    c.Font = view.GetObjFont(handle);
    // Scales the font as the view does: a height of 24 at zoom 50 becomes 12, so the resulting
    // width is in view pixels.
    c.Font.Height = static_cast<int32_t>(std::trunc(c.Font.Height * view.ZoomY() / 100));
    return c.TextExtent(text).cx;
}

}  // namespace

// Has to run before any of the Interaction methods, which use interaction_ without testing it.
void TVidurErVect::InstallInteraction() {
    interaction_.reset(new TInteraction);
    auto mouse = [this](uint32_t msg, auto action) {
        // The action is captured by copy, because the handler outlives this call. The inherited
        // handler runs first, so the action finds the base view's state already up to date.
        HandleMessage(msg, [action](TMessage& message, const TMessageHandler& inherited) {
            inherited(message);
            action(message);
        });
    };
    mouse(WM_LBUTTONDOWN, [this](TMessage& m) {
        InteractionMouseDown(ShiftOfKeys(m.WParam), LParamX(m.LParam), LParamY(m.LParam), false);
    });
    mouse(WM_LBUTTONDBLCLK, [this](TMessage& m) {
        InteractionMouseDown(ShiftOfKeys(m.WParam), LParamX(m.LParam), LParamY(m.LParam), true);
    });
    mouse(WM_MOUSEMOVE, [this](TMessage& m) {
        InteractionMouseMove(ShiftOfKeys(m.WParam), LParamX(m.LParam), LParamY(m.LParam), (m.WParam & MK_LBUTTON) != 0);
    });
    mouse(WM_LBUTTONUP, [this](TMessage& m) {
        InteractionMouseUp(ShiftOfKeys(m.WParam), LParamX(m.LParam), LParamY(m.LParam));
    });
    HandleMessage(WM_KEYDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        auto key = static_cast<uint16_t>(m.WParam);
        // Unlike the mouse messages, keys are offered to the vector layer first. It sets key to 0
        // to mark one as used, and such a key does not reach the inherited handler.
        InteractionKeyDown(key, static_cast<TShiftState>(m.LParam));
        if (key == 0) {
            m.Result = 1;
            return;
        }
        inherited(m);
    });
    HandleMessage(WM_SIZE, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        // A resize can shift the object in the view, so an open editor has to follow it. While
        // something is being created or built, the editor is left alone.
        if (interaction_ && interaction_->Operation == 0 && interaction_->Building < 0 && IsTextEditing())
            PlaceTextEditor();
    });
}

// ---------------------------------------------------------------- grips and selection

int32_t TVidurErVect::HitGrip(int32_t x, int32_t y, int32_t& grip) {
    // Returns an index into the selection, not an object handle, with the grip code in grip; on a
    // miss the result is -4 and grip 0. The first selected object that is hit wins.
    grip = 0;
    const int32_t g = GripSize;
    // The square is half open: with GripSize 4 and a grip at 100, positions 96 to 103 hit and 104
    // does not.
    auto near = [&](int32_t px, int32_t py) { return x >= px - g && x < px + g && y >= py - g && y < py + g; };
    for (int32_t s = 0; s < SelObjectsCount(); ++s) {
        const hobj h = SelObjects(s);
        TIEVObjRecord* r = GetObjRecord(h);
        if (!r) continue;
        const int32_t x1 = BitmapToViewX(r->X1), y1 = BitmapToViewY(r->Y1), x2 = BitmapToViewX(r->X2),
                      y2 = BitmapToViewY(r->Y2);
        const int32_t mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
        int32_t hit = 0;
        if (near(x1, y1)) hit = 1;
        else if (near(x2, y2)) hit = 2;
        else {
            const int32_t dg = GripSize;
            const bool inDiamond = std::abs(x - mx) + std::abs(y - my) <= dg;
            // With CenterGrip, only the diamond around the centre moves the object. Otherwise a
            // point less than one unit of ObjectDistance away counts as well.
            if (CenterGrip) {
                if (inDiamond) hit = 3;
            } else if (ObjectDistance(*r, ViewToBitmapX(x), ViewToBitmapY(y)) < 1 || inDiamond) {
                hit = 3;
            }
        }
        // These tests are not chained, so a later match replaces an earlier one. On an object so
        // small that its grips overlap, the side grips therefore win over the corners.
        if (!r->IsLineLike()) {
            if (near(x2, y1)) hit = 4;
            if (near(x1, y2)) hit = 5;
            if (near(x1, my)) hit = 6;
            if (near(x2, my)) hit = 7;
            if (near(mx, y1)) hit = 8;
            if (near(mx, y2)) hit = 9;
        }
        if (r->Kind == iekAngle) {
            // An angle has no corner grips: a hit on its box becomes a move, and only its set
            // points, coded 10 to 12, can be dragged one by one.
            hit = hit ? 3 : 0;
            for (int32_t k = 0; k < 3; ++k)
                if (r->AnglePoints[k].X != kIEVUnsetPoint &&
                    near(BitmapToViewX(r->AnglePoints[k].X), BitmapToViewY(r->AnglePoints[k].Y)))
                    hit = 10 + k;
        }
        // The label box of a label line acts as the grip of its second end. The last condition
        // rules out a box without width.
        if (r->Kind == iekLabelLine) {
            const int32_t bx = ViewToBitmapX(x), by = ViewToBitmapY(y);
            if (bx >= r->LabelBox.Left && bx <= r->LabelBox.Right && by >= r->LabelBox.Top && by <= r->LabelBox.Bottom &&
                r->LabelBox.Right > r->LabelBox.Left)
                hit = 2;
        }
        // An object that may not be resized offers nothing but the move grip.
        if (hit && !(r->Style & ievsSizeable)) hit = 3;
        if (hit) {
            grip = hit;
            return s;
        }
    }
    return -4;
}

// Runs on the press and again on the release, told apart by fromPress. A plain click selects one
// object alone, Shift adds or removes it, and a click on empty ground clears the selection unless
// Shift is held.
void TVidurErVect::SelectAtPoint(TShiftState shift, int32_t x, int32_t y, bool fromPress) {
    double distance = 0;
    const hobj h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), true, distance);
    if (h < 0) {
        if (!(shift & ssShift)) UnselAllObjects();
        return;
    }
    const bool selected = IsSelObject(h);
    // Acting now would reduce a multiple selection to this one object before the user could drag
    // it. InteractionMouseUp repeats the call if no movement followed.
    if (selected && fromPress && SelectOnMouseDown) {
        interaction_->Deferred = true;
        return;
    }
    if (!selected) {
        if (!(shift & ssShift)) UnselAllObjects();
        SelectObject(h);
        DoUserSelectObject(h);
    } else if (shift & ssShift) {
        DoUserDeselectObject(h);
        UnselObject(h);
    } else {
        // The others are reported as deselected while they are still in the selection, because
        // UnselAllObjects empties the list this loop reads. The clicked object stays selected and
        // gets no notice.
        for (int32_t s = SelObjectsCount() - 1; s >= 0; --s)
            if (SelObjects(s) != h) DoUserDeselectObject(SelObjects(s));
        UnselAllObjects();
        SelectObject(h);
    }
    Update();
}

// Takes bitmap pixels and moves just the coordinates belonging to the grip. Corners may cross
// during a drag; InteractionMouseUp puts them in order afterwards.
void TVidurErVect::ResizeObject(hobj handle, int32_t dx, int32_t dy, int32_t grip, bool keepAspect) {
    TIEVObjRecord* r = GetObjRecord(handle);
    if (!r) return;
    switch (grip) {
        case 1: r->X1 += dx, r->Y1 += dy; break;
        case 2: r->X2 += dx, r->Y2 += dy; break;
        case 4: r->X2 += dx, r->Y1 += dy; break;
        case 5: r->X1 += dx, r->Y2 += dy; break;
        case 6: r->X1 += dx; break;
        case 7: r->X2 += dx; break;
        case 8: r->Y1 += dy; break;
        case 9: r->Y2 += dy; break;
        case 10: case 11: case 12: {
            TPoint& p = r->AnglePoints[grip - 10];
            if (p.X != kIEVUnsetPoint) p.X += dx, p.Y += dy;
            // The box is rebuilt from the points already set, starting at the dragged one, so that
            // it can shrink as well as grow. Unset points must stay out, or their marker value
            // would stretch it.
            TRect box{p.X, p.Y, p.X, p.Y};
            for (const TPoint& q : r->AnglePoints)
                if (q.X != kIEVUnsetPoint) IEExtendRect(box, q.X, q.Y);
            r->X1 = box.Left, r->Y1 = box.Top, r->X2 = box.Right, r->Y2 = box.Bottom;
            return;
        }
        // Covers grip 3 as well: moving is the job of MoveObject.
        default: return;
    }
    if (keepAspect && (grip == 1 || grip == 2 || grip == 4 || grip == 5)) {
        // The ratio comes from the rectangle at the start of the drag, so rounding does not build
        // up from move to move. The width leads: starting at 200 by 100, a new width of 300 gives
        // a height of 150.
        const TRect& s = r->DragStartRect;
        const double w = static_cast<double>(r->X2) - r->X1, sw = static_cast<double>(s.Right) - s.Left,
                     sh = static_cast<double>(s.Bottom) - s.Top;
        // A flat start rectangle or a zero width has no usable ratio, and the free resize stands.
        if (w * sh == 0 || sw == 0) return;
        const auto height = static_cast<int32_t>(RoundHalfEven(w * sh / sw));
        // The edge on the grip's side gives way, which keeps the opposite corner in place.
        if (grip == 1 || grip == 4) r->Y1 = r->Y2 - height;
        else r->Y2 = r->Y1 + height;
    }
}

// ---------------------------------------------------------------- measure hint

bool TVidurErVect::MeasureHintVisible() const { return interaction_ && interaction_->Hint.Visible; }

// Shows the area if vmArea is set, else the perimeter if vmPerimeter is, else the length from the
// press point to the mouse. Does nothing while the hint is switched off or there is no window.
void TVidurErVect::ShowMeasureHint(int32_t x, int32_t y) {
    TInteraction& in = *interaction_;
    if (!in.Hint.Visible || !NativeWindow()) return;
    const bool area = Has(VectMouseInteract, vmArea), perimeter = Has(VectMouseInteract, vmPerimeter);
    double value = 0;
    if (area) value = GetSelectionArea();
    else if (perimeter) value = GetSelectionPerimeter();
    else {
        double fx = 1, fy = 1;
        ComputeUnitFactors(fx, fy, MUnit());
        // The factors expect bitmap pixels, and 100 / zoom supplies the conversion: at zoom 200,
        // 80 view pixels count as 40.
        value = IEDragLength(in.PressX, in.PressY, MeasureMouseX, MeasureMouseY, fx, fy, 100.0 / ZoomX(),
                             100.0 / ZoomY());
    }
    std::string text = in.Hint.Text(value, MUnit(), area, FloatPrecision, FloatDigits);
    // A value of 0 is replaced by the hint's last value for the handler, whereas the text is still
    // made from the current one.
    if (OnMeasureHint) OnMeasureHint(*this, text, value != 0 ? value : in.Hint.LastValue);
    in.Hint.Font = MeasureHintFont;
    in.Hint.BrushColor = MeasureHintBrushColor;
    // The hint is drawn straight onto the window's surface, outside Paint, so its box has to be
    // presented separately.
    TCanvas canvas(NativeWindow()->Surface());
    in.Hint.Show(canvas, text, x, y);
    NativeWindow()->Present(in.Hint.LastBox());
}

void TVidurErVect::HideMeasureHint() {
    TInteraction& in = *interaction_;
    if (!NativeWindow() || !in.Hint.HasSaved()) return;
    TCanvas canvas(NativeWindow()->Surface());
    // The box is read before hiding, as it is still needed to present the restored area.
    const TRect box = in.Hint.LastBox();
    in.Hint.Hide(canvas);
    NativeWindow()->Present(box);
}

void TVidurErVect::RefreshMeasureHint(int32_t x, int32_t y) {
    HideMeasureHint();
    ShowMeasureHint(x, y);
}

void TVidurErVect::Paint() {
    // While the user drags, objects are drawn the quick way; the timer
    // brings the full quality back once the button is released.
    if (interaction_ && interaction_->ButtonDown && !QuickDrawing && quickTimer_ && !quickTimer_->Enabled()) {
        // The timer is started together with quick drawing, since QuickDrawingTick is what ends
        // it. If quick drawing was already on, the outer test leaves both untouched.
        QuickDrawing = true;
        quickTimer_->SetEnabled(true);
    }
    TVidurErView::Paint();
    if (!interaction_) return;
    // The base class has just repainted the surface, so the pixels saved from under the hint are
    // out of date. They are dropped before the hint is drawn anew; otherwise hiding it would put
    // back an old picture.
    interaction_->Hint.Forget();
    if (interaction_->Hint.Visible) ShowMeasureHint(MeasureMouseX, MeasureMouseY);
}

void TVidurErVect::QuickDrawingTick() {
    // The timer keeps running while the button is held, so a later tick does the switch back.
    if (interaction_ && interaction_->ButtonDown) return;
    quickTimer_->SetEnabled(false);
    QuickDrawing = false;
    Update();
}

// ---------------------------------------------------------------- mouse

void TVidurErVect::InteractionMouseDown(TShiftState shift, int32_t x, int32_t y, bool doubleClick) {
    // Resets the gesture, closes an open text edit and picks the mode. The creating modes only set
    // Operation here, and their object is made on release. Angles, polylines and edits act at
    // once, and their flags are looked at only if no creating flag is set.
    TInteraction& in = *interaction_;
    // A double click makes the next mouse move be skipped, so that it does not count as a drag.
    in.IgnoreMove = doubleClick;
    in.ButtonDown = true;
    in.Moved = false;
    in.Deferred = false;
    in.PressedGripObject = -4;
    // Polyline modes keep the point on the image as drawn.
    int32_t cx = x, cy = y;
    if (!FreePolylinePoints) {
        // The inner maximum keeps the upper bound from falling below the lower one even for an
        // empty image, as std::clamp requires.
        cx = std::clamp(x, OffsetX(), OffsetX() + std::max(1, ExtentX()) - 1);
        cy = std::clamp(y, OffsetY(), OffsetY() + std::max(1, ExtentY()) - 1);
    }
    if (IsTextEditing()) {
        // Has to come before changed_ is cleared and the undo state saved, so that the finished
        // edit belongs to the time before this press.
        CommitTextEdit();
        Update();
    }
    changed_ = false;
    in.AutoUndoSaved = false;
    if (ObjAutoUndo) {
        // Saved ahead of any change, since it is not yet known whether the press will lead to one.
        // The release drops the entry again if it did not.
        SaveObjUndo();
        in.AutoUndoSaved = true;
    }
    const TIEVMouseInteract vm = VectMouseInteract;
    in.Operation = 0;
    in.DragLength = false;
    // The flags are tested in a fixed order, so if several are set, the first one in this chain
    // wins.
    if (Has(vm, vmNewLine)) in.Operation = iekLine;
    else if (Has(vm, vmNewLabelLine)) in.Operation = iekLabelLine;
    else if (Has(vm, vmNewRuler)) in.Operation = iekRuler;
    else if (Has(vm, vmNewBox)) in.Operation = iekBox;
    else if (Has(vm, vmNewEllipse)) in.Operation = iekEllipse;
    else if (Has(vm, vmNewBitmap)) in.Operation = iekBitmap;
    else if (Has(vm, vmNewText)) in.Operation = iekText;
    else if (Has(vm, vmNewMemo)) in.Operation = iekMemo;
    else if (Has(vm, vmDragLength)) in.Operation = iekLine, in.DragLength = true;
    else if (Has(vm, vmNewCustom)) in.Operation = iekCustom;

    if (in.Operation == 0) {
        if (Has(vm, vmNewAngle) && !doubleClick) {
            const int32_t bx = ViewToBitmapX(x), by = ViewToBitmapY(y);
            if (in.Building < 0) {
                // Works on a copy, so the template for new objects keeps its own kind and points.
                TIEVObjRecord t = *GetObjRecord(hobjNew);
                t.Kind = iekAngle;
                // An inverted box, left beyond right, stands for no extent until the third click
                // computes the real one.
                t.X1 = t.Y1 = 1000000, t.X2 = t.Y2 = -1000000;
                t.AnglePoints[0] = {bx, by};
                t.AnglePoints[1] = t.AnglePoints[2] = {kIEVUnsetPoint, kIEVUnsetPoint};
                DoBeforeVectorialChanged();
                in.Building = AddObjectFromRecord(t);
                if (TIEVObjRecord* r = GetObjRecord(in.Building)) {
                    // The values are set again on the stored record, so the start state does not
                    // depend on what AddObjectFromRecord made of them.
                    r->X1 = r->Y1 = 1000000, r->X2 = r->Y2 = -1000000;
                    r->AnglePoints[0] = {bx, by};
                    r->AnglePoints[1] = r->AnglePoints[2] = {kIEVUnsetPoint, kIEVUnsetPoint};
                }
                in.AngleStep = 1;
                UnselAllObjects();
            } else if (TIEVObjRecord* r = GetObjRecord(in.Building)) {
                int32_t px = bx, py = by;
                const TPoint& anchor = r->AnglePoints[in.AngleStep - 1];
                // With Ctrl, the new arm snaps around the point set just before.
                if (shift & ssCtrl) IESnapTo45(anchor.X, anchor.Y, px, py);
                r->AnglePoints[in.AngleStep] = {px, py};
                if (++in.AngleStep == 3) {
                    const TPoint* a = r->AnglePoints;
                    const int32_t hw = std::abs(a[1].X - std::max(a[0].X, a[2].X));
                    const int32_t hh = std::abs(a[1].Y - std::max(a[0].Y, a[2].Y));
                    r->X1 = a[1].X - hw, r->X2 = a[1].X + hw, r->Y1 = a[1].Y - hh, r->Y2 = a[1].Y + hh;
                    // The template remembers the finished box, and a later click without a drag
                    // creates an object of that size.
                    TIEVObjRecord* t = GetObjRecord(hobjNew);
                    t->X1 = r->X1, t->Y1 = r->Y1, t->X2 = r->X2, t->Y2 = r->Y2;
                    const hobj made = in.Building;
                    // Building is cleared before the notifications, so that code they call no
                    // longer finds an object under construction.
                    in.Building = -1;
                    in.AngleStep = 0;
                    SelectObject(made);
                    DoVectorialChanged();
                    DoNewObject(made);
                }
            }
            Update();
        } else if (Has(vm, vmNewPolyline)) {
            const int32_t bx = ViewToBitmapX(cx), by = ViewToBitmapY(cy);
            if (in.Building < 0) {
                TIEVObjRecord t = *GetObjRecord(hobjNew);
                t.Kind = iekPolyline;
                t.PolyPoints.clear();
                DoBeforeVectorialChanged();
                in.Building = AddObjectFromRecord(t);
                if (TIEVObjRecord* r = GetObjRecord(in.Building)) {
                    r->X1 = r->Y1 = 1000000, r->X2 = r->Y2 = -1000000;
                    r->PolyPoints.clear();
                }
                // Marks this press as a real change, as the release would otherwise be free to
                // drop its undo entry.
                changed_ = true;
                AddPolylinePoint(in.Building, bx, by);
                UnselAllObjects();
            } else if (doubleClick && PolylineEndMode == 0) {
                const hobj made = in.Building;
                in.Building = -1;
                if (TIEVObjRecord* r = GetObjRecord(made)) {
                    TIEVObjRecord* t = GetObjRecord(hobjNew);
                    t->X1 = r->X1, t->Y1 = r->Y1, t->X2 = r->X2, t->Y2 = r->Y2;
                }
                SelectObject(made);
                DoVectorialChanged();
                // Cleared again because the closing press added nothing of its own; its undo entry
                // may then be dropped on release.
                changed_ = false;
                DoNewObject(made);
            } else {
                int32_t px = bx, py = by;
                if (TIEVObjRecord* r = GetObjRecord(in.Building); r && !r->PolyPoints.empty() && (shift & ssCtrl)) {
                    double sx = 1, sy = 1;
                    GetPolylineScale(*r, sx, sy);
                    const TPoint& last = r->PolyPoints.back();
                    // Stored vertices refer to PolyBaseRect, so the last one is converted to its
                    // present place before snapping. With X1 10, a base left of 0 and a scale of
                    // 1.5, a stored X of 20 lies at 40.
                    IESnapTo45(r->X1 + static_cast<int32_t>(std::lround((last.X - r->PolyBaseRect.Left) * sx)),
                               r->Y1 + static_cast<int32_t>(std::lround((last.Y - r->PolyBaseRect.Top) * sy)), px, py);
                }
                AddPolylinePoint(in.Building, px, py);
            }
            Update();
        } else if (Has(vm, vmEdit)) {
            if (!doubleClick) {
                int32_t grip = 0;
                int32_t s = HitGrip(x, y, grip);
                // Over a selected object's body, or over none, the press may change the selection
                // first. The second HitGrip then finds the newly selected object, so a single
                // press can select and drag it.
                if ((s < 0 || grip == 3) && SelectOnMouseDown) {
                    SelectAtPoint(shift, x, y, true);
                    s = HitGrip(x, y, grip);
                }
                in.Grip = s >= 0 ? grip : 0;
                if (in.Grip)
                    for (int32_t k = 0; k < SelObjectsCount(); ++k)
                        if (TIEVObjRecord* r = GetObjRecord(SelObjects(k)))
                            r->DragStartRect = {r->X1, r->Y1, r->X2, r->Y2};
            } else {
                double distance = 0;
                const hobj h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), true, distance);
                if (h >= 0) {
                    DoObjectDblClick(h);
                    TIEVObjRecord* r = GetObjRecord(h);
                    // Only a direct hit opens the editor; a near miss still counts as a double
                    // click on the object.
                    if (r && (r->Kind == iekText || r->Kind == iekMemo) && distance == 0) {
                        const bool was = IsSelObject(h);
                        for (int32_t k = SelObjectsCount() - 1; k >= 0; --k)
                            if (SelObjects(k) != h) DoUserDeselectObject(SelObjects(k));
                        UnselAllObjects();
                        SelectObject(h);
                        if (!was) DoUserSelectObject(h);
                        ActivateTextEdit(h);
                    }
                }
            }
            double distance = 0;
            const hobj under = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), false, distance);
            // The handle is tested as well as the record, because GetObjRecord also answers for
            // hobjNew, which is no object on the image.
            if (TIEVObjRecord* r = GetObjRecord(under); r && under >= 0 && distance == 0 && r->Kind == iekCustom &&
                                                          r->Custom)
                r->Custom->MouseDown(0, shift, x, y);
        }
    }
    // The current point starts at the press point, so a release without movement sees an empty
    // drag.
    in.PressX = x, in.PressY = y;
    in.CurX = x, in.CurY = y;
    in.AccX = in.AccY = 0;
}

void TVidurErVect::InteractionMouseMove(TShiftState shift, int32_t x, int32_t y, bool buttonDown) {
    TInteraction& in = *interaction_;
    // Only one move is skipped; later ones count again.
    if (in.IgnoreMove) {
        in.IgnoreMove = false;
        return;
    }
    // The hint comes off the surface before anything changes and is drawn again at the end with
    // the new values.
    HideMeasureHint();
    MeasureMouseX = x, MeasureMouseY = y;
    const int32_t cx = std::clamp(x, 0, std::max(0, ClientWidth() - 1));
    const int32_t cy = std::clamp(y, 0, std::max(0, ClientHeight() - 1));
    // Both must agree, so a button that was pressed elsewhere and dragged into the view starts
    // nothing.
    buttonDown = buttonDown && in.ButtonDown;
    const TIEVObjRecord* tmpl = GetObjRecord(hobjNew);
    if (buttonDown && in.Operation) {
        Dragging = true;
        in.Moved = true;
        // Length measuring may leave the client area, while creation stops at its border.
        int32_t nx = in.DragLength ? x : cx, ny = in.DragLength ? y : cy;
        if (!(tmpl->Style & ievsSizeable)) {
            // For objects of fixed size the press point travels along with the mouse. The drag
            // stays empty, and the release places the object with the template's size.
            in.PressX = nx, in.PressY = ny;
        }
        switch (in.Operation) {
            case iekLine: case iekLabelLine: case iekRuler:
                if (shift & ssCtrl) IESnapTo45(in.PressX, in.PressY, nx, ny);
                break;
            case iekBox: case iekEllipse: case iekCustom:
                if (shift & ssCtrl) {
                    const int32_t dx = nx - in.PressX, dy = ny - in.PressY;
                    // The larger distance, sign included, serves both axes: 30 and 12 become 30
                    // and 30, a square.
                    const int32_t big = std::abs(dx) >= std::abs(dy) ? dx : dy;
                    nx = in.PressX + big, ny = in.PressY + big;
                }
                break;
            case iekBitmap:
                if ((shift & ssAlt) || tmpl->AspectRatio) {
                    if (TIEBitmap* picture = GetBitmap(tmpl->BitmapIdx); picture && picture->GetWidth() > 0)
                        ny = static_cast<int32_t>(std::trunc(static_cast<double>(picture->GetHeight()) /
                                                             picture->GetWidth() * (nx - in.PressX) + in.PressY));
                }
                break;
            default: break;
        }
        in.CurX = nx, in.CurY = ny;
        if (in.DragLength) in.Hint.Visible = true;
        Invalidate();
    } else if (buttonDown && in.Grip) {
        DoBeforeVectorialChanged();
        Dragging = true;
        in.Moved = true;
        int32_t mx = x, my = y;
        if ((shift & ssCtrl) && SelObjectsCount() > 0 && (in.Grip == 1 || in.Grip == 2)) {
            if (TIEVObjRecord* r = GetObjRecord(SelObjects(0)); r && r->IsLineLike()) {
                const TRect& s = r->DragStartRect;
                // The fixed end is taken from the start of the drag, opposite to the grip, and the
                // line snaps to steps of 45 degrees around it.
                const int32_t ox = BitmapToViewX(in.Grip == 1 ? s.Right : s.Left);
                const int32_t oy = BitmapToViewY(in.Grip == 1 ? s.Bottom : s.Top);
                IESnapTo45(ox, oy, mx, my);
            }
        }
        // The distance is computed from the press point each time, and only what AccX and AccY do
        // not yet contain is applied. At zoom 200, a mouse 7 pixels away gives 3, then at 8 pixels
        // 4, so a step of 1; truncating every small move by itself would lose these halves.
        const auto totalX = static_cast<int32_t>(std::trunc((mx - in.PressX) * 100.0 / ZoomX()));
        const auto totalY = static_cast<int32_t>(std::trunc((my - in.PressY) * 100.0 / ZoomY()));
        int32_t stepX = totalX - in.AccX, stepY = totalY - in.AccY;
        // A move keeps the selection inside the image unless objects may
        // leave it.
        if (in.Grip == 3 && !MoveBeyondImage && SelObjectsCount() > 0) {
            // Starts inverted so that the first object sets all four sides. The union is limited
            // as a whole, which keeps the distances between the selected objects.
            TRect u{2147483647, 2147483647, -2147483647, -2147483647};
            for (int32_t k = 0; k < SelObjectsCount(); ++k)
                if (const TIEVObjRecord* r = GetObjRecord(SelObjects(k))) {
                    IEExtendRect(u, std::min(r->X1, r->X2), std::min(r->Y1, r->Y2));
                    IEExtendRect(u, std::max(r->X1, r->X2), std::max(r->Y1, r->Y2));
                }
            const int32_t w = ImageWidth(), h = ImageHeight();
            if (u.Left + stepX < 0) stepX = -u.Left;
            if (u.Top + stepY < 0) stepY = -u.Top;
            // With an image 100 wide and a selection reaching to 95, a step of 10 is cut to 4,
            // ending at the last column, 99.
            if (u.Right + stepX > w - 1) stepX = w - 1 - u.Right;
            if (u.Bottom + stepY > h - 1) stepY = h - 1 - u.Bottom;
        }
        // Adds the limited step, not the requested one, so after hitting the border the objects
        // follow again once the mouse is back at the same distance.
        in.AccX += stepX, in.AccY += stepY;
        for (int32_t k = 0; k < SelObjectsCount(); ++k) {
            const hobj h = SelObjects(k);
            TIEVObjRecord* r = GetObjRecord(h);
            if (!r) continue;
            // Each object gets its own copy of the step, so what DoObjectMoveResize does with one
            // pair cannot affect the next object.
            int32_t dx = stepX, dy = stepY;
            DoObjectMoveResize(h, in.Grip, dx, dy);
            const bool keepAspect = (shift & ssAlt) || r->AspectRatio;
            if (in.Grip == 3) {
                if (r->Style & ievsMoveable) MoveObject(h, dx, dy);
            } else if (r->Style & ievsSizeable) {
                ResizeObject(h, dx, dy, in.Grip, keepAspect);
            }
        }
        Update();
    } else if (buttonDown && Has(VectMouseInteract, vmEdit) && RectangleSelect && in.Grip == 0 &&
               in.Operation == 0 && in.Building < 0) {
        in.Moved = true;
        in.CurX = cx, in.CurY = cy;
        // The selection is rebuilt on every move, so objects drop out when the rectangle shrinks.
        // Shift keeps what was selected before.
        if (!(shift & ssShift)) UnselAllObjects();
        const int32_t x1 = ViewToBitmapX(std::min(in.PressX, cx)), y1 = ViewToBitmapY(std::min(in.PressY, cy));
        const int32_t x2 = ViewToBitmapX(std::max(in.PressX, cx)), y2 = ViewToBitmapY(std::max(in.PressY, cy));
        SelectInRect(hobjAll, x1, y1, x2, y2);
        if (OnSelectObject) OnSelectObject(this);
        Update();
    } else if (buttonDown && in.Building >= 0 && Has(VectMouseInteract, vmNewPolyline)) {
        // Freehand: a vertex wherever the held button goes.
        const int32_t bx = ViewToBitmapX(cx), by = ViewToBitmapY(cy);
        AddPolylinePoint(in.Building, bx, by);
        Update();
    } else if (!buttonDown) {
        if (in.Building >= 0) {
            Invalidate();
        } else {
            double distance = 0;
            const hobj h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), false, distance);
            if (h >= 0) DoObjectOver(h);
        }
        if (Has(VectMouseInteract, vmEdit)) {
            int32_t grip = 0;
            // On a miss HitGrip leaves 0, which picks the default cursor; the table is indexed by
            // grip code.
            HitGrip(x, y, grip);
            static const TCursor cursors[] = {crIEDefault,   crIEGripDiag1, crIEGripDiag1, crIEMove,
                                              crIEGripDiag2, crIEGripDiag2, crIEGripHorz,  crIEGripHorz,
                                              crIEGripVert,  crIEGripVert,  crIEGripDiag2, crIEGripDiag2,
                                              crIEGripDiag2};
            SetTempCursor(cursors[std::clamp(grip, 0, 12)]);
        }
    }
    ShowMeasureHint(x, y);
}

// Completes the creation, measurement or edit begun by the press, then drops an unneeded undo
// entry and resets the state. Clicks on objects are reported here too.
void TVidurErVect::InteractionMouseUp(TShiftState shift, int32_t x, int32_t y) {
    TInteraction& in = *interaction_;
    in.ButtonDown = false;
    // An unfinished polyline or angle has to survive the release, as later clicks go on with it.
    // Only a polyline in end mode 2 passes this point.
    if (in.Building >= 0 && (PolylineEndMode != 2 || Has(VectMouseInteract, vmNewAngle))) return;
    if (IsTextEditing()) return;
    const TIEVMouseInteract vm = VectMouseInteract;
    const bool atPress = x == in.PressX && y == in.PressY;
    // With vmDragToCreate, a release exactly at the press point creates nothing, unless editing or
    // measuring is also active.
    const bool skip = atPress && Has(vm, vmDragToCreate) && !Has(vm, vmEdit) && !Has(vm, vmPerimeter) &&
                      !Has(vm, vmArea);
    // Remembered because Dragging is cleared further down, before the last test of it.
    bool dragged = Dragging;
    if (!skip) {
        if (in.Operation) {
            TIEVObjRecord* t = GetObjRecord(hobjNew);
            const int32_t bx1 = ViewToBitmapX(in.PressX), by1 = ViewToBitmapY(in.PressY);
            if (in.Moved && !(in.CurX == in.PressX && in.CurY == in.PressY)) {
                t->X1 = bx1, t->Y1 = by1, t->X2 = ViewToBitmapX(in.CurX), t->Y2 = ViewToBitmapY(in.CurY);
            } else {
                // Without a real drag, the template's old size is reused. A size of 40 by 20
                // clicked at (100,100) gives (80,90) to (120,110) with CenterNewObjects, else
                // (100,100) to (140,120).
                const int32_t w = t->X2 - t->X1, h = t->Y2 - t->Y1;
                if (CenterNewObjects) t->X1 = bx1 - w / 2, t->Y1 = by1 - h / 2;
                else t->X1 = bx1, t->Y1 = by1;
                t->X2 = t->X1 + w, t->Y2 = t->Y1 + h;
            }
            if (in.DragLength) {
                // Switched off before hiding, so that no later paint brings the hint back.
                in.Hint.Visible = false;
                HideMeasureHint();
                double fx = 1, fy = 1;
                ComputeUnitFactors(fx, fy, MUnit());
                const double length = IEDragLength(in.PressX, in.PressY, in.CurX, in.CurY, fx, fy, 100.0 / ZoomX(),
                                                   100.0 / ZoomY());
                if (OnDragLenEnd) OnDragLenEnd(*this, length);
            } else {
                t->Kind = static_cast<TIEVKind>(in.Operation);
                DoBeforeVectorialChanged();
                const hobj h = AddObjectFromRecord(*t);
                UnselAllObjects();
                DoNewObject(h);
                SelectObject(h);
                changed_ = true;
                // If the editor opens, the change is reported by CommitTextEdit at the end of the
                // edit, so it is not reported here as well.
                if (EditNewText && (t->Kind == iekText || t->Kind == iekMemo)) ActivateTextEdit(h);
                else DoVectorialChanged();
            }
        } else {
            // Any resize grip counts as a change, the move grip only after a drag; a mere click on
            // an object must not report one.
            if ((in.Grip != 0 && in.Grip != 3) || (in.Grip != 0 && dragged)) {
                for (int32_t k = 0; k < SelObjectsCount(); ++k)
                    if (TIEVObjRecord* r = GetObjRecord(SelObjects(k)); r && !r->KeepsPointOrder()) {
                        // Dragging a grip across the opposite side leaves the corners reversed.
                        // They are put in order here, except for kinds whose first and second
                        // point have a meaning.
                        if (r->X1 > r->X2) std::swap(r->X1, r->X2);
                        if (r->Y1 > r->Y2) std::swap(r->Y1, r->Y2);
                    }
                DoVectorialChanged();
            }
            // Selects on release if presses do not select, or if the press put the choice off.
            // After a drag the selection stays as it is.
            if (Has(vm, vmEdit) && !in.Moved && (in.Grip == 0 || in.Grip == 3) &&
                (!SelectOnMouseDown || in.Deferred))
                SelectAtPoint(shift, x, y, false);
        }
        Update();
    }
    if (Has(vm, vmEdit)) {
        double distance = 0;
        const hobj h = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), false, distance);
        if (h >= 0) DoObjectClick(h);
    }
    // In separated mode, an entry saved by a press that changed nothing would make the user undo a
    // step without effect.
    if (in.AutoUndoSaved && !changed_ && ObjUndoMode == ieumSeparated && !objUndo_.empty()) objUndo_.pop_back();
    in.AutoUndoSaved = false;
    in.Operation = 0;
    in.Grip = 0;
    in.DragLength = false;
    in.Deferred = false;
    Dragging = false;
    if (dragged) Invalidate();
    double distance = 0;
    // Looked up anew, since the steps above may have moved, added or selected objects.
    const hobj under = FindObjectAt(ViewToBitmapX(x), ViewToBitmapY(y), false, distance);
    if (TIEVObjRecord* r = GetObjRecord(under); r && under >= 0 && distance == 0 && r->Kind == iekCustom && r->Custom)
        r->Custom->MouseUp(0, shift, x, y);
}

// ---------------------------------------------------------------- keyboard

void TVidurErVect::InteractionKeyDown(uint16_t& key, TShiftState shift) {
    // Setting key to 0 tells the caller that the key is used up. Escape and the edit key leave it
    // set, so the inherited handler sees them too.
    if (key == VK_ESCAPE) {
        if (IsTextEditing()) CommitTextEdit();
        if (interaction_->Building >= 0) CancelInteraction();
        return;
    }
    if (key == VK_F1 + 1 && SelObjectsCount() > 0) {
        if (TIEVObjRecord* r = GetObjRecord(SelObjects(0)); r && (r->Kind == iekText || r->Kind == iekMemo))
            ActivateTextEdit(SelObjects(0));
        return;
    }
    if (SelObjectsCount() == 1)
        if (TIEVObjRecord* r = GetObjRecord(SelObjects(0)); r && r->Kind == iekCustom && r->Custom)
            r->Custom->KeyDown(key, shift);
    // Arrows move the selected objects a pixel (ten with Shift).
    if ((key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) && SelObjectsCount() > 0 &&
        Has(VectMouseInteract, vmEdit) && !IsTextEditing()) {
        const int32_t step = shift & ssShift ? 10 : 1;
        const int32_t dx = key == VK_LEFT ? -step : key == VK_RIGHT ? step : 0;
        const int32_t dy = key == VK_UP ? -step : key == VK_DOWN ? step : 0;
        DoBeforeVectorialChanged();
        for (int32_t k = 0; k < SelObjectsCount(); ++k) {
            const hobj h = SelObjects(k);
            TIEVObjRecord* r = GetObjRecord(h);
            if (!r || !(r->Style & ievsMoveable)) continue;
            int32_t ox = dx, oy = dy;
            // The 3 is the grip code for a move, so the callback sees the same values as for a
            // drag with the mouse.
            DoObjectMoveResize(h, 3, ox, oy);
            MoveObject(h, ox, oy);
        }
        DoVectorialChanged();
        Update();
        key = 0;
    }
}

// ---------------------------------------------------------------- in-place editing

TIEEdit& TVidurErVect::TextEditor() {
    // Creates the single-line editor on the first call and returns the same one afterwards.
    TInteraction& in = *interaction_;
    if (!in.Edit) {
        in.Edit = new TIEEdit(this);
        in.Edit->SetVisible(false);
        in.Edit->OnKeyDown = [this](TComponent* sender, uint16_t& key, TShiftState shift) {
            // The application's handler gets the key first; Return and Escape are tested
            // afterwards.
            if (OnTextKeyDown) OnTextKeyDown(sender, key, shift);
            if (key == VK_RETURN) {
                CommitTextEdit();
                key = 0;
            } else if (key == VK_ESCAPE) {
                // Escape also ends in CommitTextEdit, which reads the text from the control, so
                // the old text has to be put back there first.
                interaction_->Edit->SetWideText(interaction_->TextBeforeEdit);
                CommitTextEdit();
                key = 0;
            }
        };
        in.Edit->OnChange = [this](TComponent*) {
            TIEVObjRecord* r = GetObjRecord(EditingObject);
            if (!r || !r->AutoSize || !interaction_->Edit) return;
            const int32_t w = ZoomedTextWidth(*this, EditingObject, interaction_->Edit->WideText());
            // One extra M leaves room for the next character. With 60 pixels of text, an M of 12
            // and zoom 200, the control gets 72 view pixels and the object 36 bitmap pixels.
            const int32_t m = ZoomedTextWidth(*this, EditingObject, u"M");
            interaction_->Edit->SetWidth(w + m);
            r->X2 = r->X1 + static_cast<int32_t>(std::trunc((w + m) / (ZoomX() / 100)));
        };
    }
    return *in.Edit;
}

TIETextControl& TVidurErVect::MemoEditor() {
    TInteraction& in = *interaction_;
    if (!in.Memo) {
        in.Memo = new TIETextControl(this);
        in.Memo->SetVisible(false);
        in.Memo->OnKeyDown = [this](TComponent* sender, uint16_t& key, TShiftState shift) {
            if (OnTextKeyDown) OnTextKeyDown(sender, key, shift);
            // Escape ends the edit and keeps the changes, unlike in the single-line editor. Return
            // gets no special treatment.
            if (key == VK_ESCAPE) {
                CommitTextEdit();
                key = 0;
            }
        };
    }
    return *in.Memo;
}

// Called when editing starts and again after a resize, so it sets position and formatting only and
// leaves the text being edited alone.
void TVidurErVect::PlaceTextEditor() {
    if (!interaction_ || EditingObject < 0) return;
    TIEVObjRecord* r = GetObjRecord(EditingObject);
    if (!r) return;
    // The corners may be stored in either order, whereas SetBounds needs the upper left one and a
    // positive size.
    const int32_t x1 = BitmapToViewX(std::min(r->X1, r->X2)), y1 = BitmapToViewY(std::min(r->Y1, r->Y2));
    const int32_t x2 = BitmapToViewX(std::max(r->X1, r->X2)), y2 = BitmapToViewY(std::max(r->Y1, r->Y2));
    if (r->Kind == iekText) {
        TextEditor().SetBounds(x1, y1, std::max(1, x2 - x1), std::max(1, y2 - y1));
    } else if (r->Kind == iekMemo) {
        TIETextControl& m = MemoEditor();
        // A memo includes its last column and row, a text does not: view positions 10 to 50 give a
        // width of 41 here and 40 above.
        m.SetBounds(x1, y1, std::max(1, x2 - x1 + 1), std::max(1, y2 - y1 + 1));
        for (int k = 0; k < 4; ++k) m.Margins[static_cast<size_t>(k)] = r->Margins[k];
        m.Font = GetObjFont(EditingObject);
        m.Font.Color = r->PenColor;
        m.CharBrushColor = r->BrushColor;
        m.CharBrushStyle = r->MemoBrushStyle;
        m.DefaultAlignment = r->TextAlign;
        m.BoxBrushColor = r->BrushColor;
        m.BoxBrushStyle = r->BrushStyle;
        m.SetSingleFormat(r->SingleFormat);
        m.AutoGrow = r->AutoSize;
        m.LineSpacing = r->LineSpacing;
        m.BorderColor = r->BorderColor;
        m.BorderStyle = r->BorderStyle;
        m.FixedCharHeight = r->FixedHeight;
        m.Zoom = ZoomY() / 100;
        m.Invalidate();
    }
}

void TVidurErVect::ActivateTextEdit(hobj handle) {
    TIEVObjRecord* r = GetObjRecord(handle);
    // Negative handles are refused even if they have a record, as the template for new objects is
    // not meant to be edited.
    if (!r || handle < 0 || !r->Editable || (r->Kind != iekText && r->Kind != iekMemo)) return;
    if (IsTextEditing()) CommitTextEdit();
    // Has to be set before PlaceTextEditor, which finds the object through it.
    EditingObject = handle;
    if (r->Kind == iekText) {
        TIEEdit& e = TextEditor();
        e.SetParent(this);
        PlaceTextEditor();
        // Taken before the control is filled, for Escape to return to.
        interaction_->TextBeforeEdit = r->Text;
        e.SetWideText(r->Text);
        e.SetVisible(true);
        if (e.CanFocus()) e.SetFocus();
    } else {
        TIETextControl& m = MemoEditor();
        m.SetParent(this);
        PlaceTextEditor();
        // The text is copied, but the formats move into the editor, so the record has none until
        // CommitTextEdit brings them back.
        TIEMemoText memo{r->Text, std::move(r->CharFormats), std::move(r->FormatList)};
        // A moved-from container has an unspecified content; clearing makes it definitely empty.
        r->CharFormats.clear();
        r->FormatList.clear();
        m.LoadText(std::move(memo));
        m.SetVisible(true);
        if (m.CanFocus()) m.SetFocus();
    }
    Update();
    if (OnActivateTextEdit) OnActivateTextEdit(this);
}

// Ends an edit by writing the control's content into the record. With no edit open it returns at
// once, so callers need not check first.
void TVidurErVect::CommitTextEdit() {
    if (EditingObject < 0 || !interaction_) return;
    const hobj handle = EditingObject;
    TIEVObjRecord* r = GetObjRecord(handle);
    // Reset first, so a nested call, for instance from a handler run below, returns at once and
    // does not commit twice.
    EditingObject = -1;
    if (r && r->Kind == iekText && interaction_->Edit) {
        TIEEdit& e = *interaction_->Edit;
        r->Text = e.WideText();
        if (r->AutoSize) {
            // The spare M added during typing is left out, so the object ends up exactly as wide
            // as its text.
            r->X2 = r->X1 + static_cast<int32_t>(std::trunc(ZoomedTextWidth(*this, handle, r->Text) / (ZoomX() / 100)));
        }
        e.SetVisible(false);
    } else if (r && r->Kind == iekMemo && interaction_->Memo) {
        TIETextControl& m = *interaction_->Memo;
        m.CompactFormats();
        // The control's height is in view pixels: 150 at zoom 200 makes the object 75 high.
        if (r->AutoSize) r->Y2 = r->Y1 + static_cast<int32_t>(std::trunc(m.ClientHeight() / (ZoomY() / 100)));
        // Hands text and formats back together, the counterpart of LoadText in ActivateTextEdit.
        TIEMemoText memo = m.TakeText();
        r->Text = std::move(memo.Text);
        r->CharFormats = std::move(memo.CharFormats);
        r->FormatList = std::move(memo.Formats);
        m.SetVisible(false);
    }
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
    if (CanFocus()) SetFocus();
    DoVectorialChanged();
}

// Ends whatever is going on without throwing work away: an open edit is committed, and a
// half-built polyline or angle keeps the points it has.
void TVidurErVect::CancelInteraction() {
    // Read in advance, because CommitTextEdit clears the state it depends on.
    const bool wasEditing = IsTextEditing();
    CommitTextEdit();
    if (interaction_) {
        TInteraction& in = *interaction_;
        if (in.Building >= 0) {
            const hobj made = in.Building;
            in.Building = -1;
            in.AngleStep = 0;
            // The object may have been deleted in the meantime, and then there is no change to
            // report.
            if (GetObjRecord(made)) DoVectorialChanged();
        }
        in.Operation = 0;
        in.Grip = 0;
        in.DragLength = false;
    }
    Dragging = false;
    if (wasEditing) Update();
}
