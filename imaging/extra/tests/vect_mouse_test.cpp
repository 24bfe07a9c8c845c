// The vector layer driven by the mouse and keyboard in a window of the
// headless toolkit: creating each kind, selecting, moving, resizing by each
// grip, angles and polylines, undo, the events, length measuring with the
// measure hint, and the in-place editors.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/extra/ie_measure.h"
#include "imaging/extra/ie_text_control.h"
#include "imaging/extra/ie_vect.h"
#include "platform/canvas.h"
#include "platform/ui/application.h"
#include "platform/ui/headless.h"

namespace {

// A vector view at 100 % over a white 200 x 150 image that fills it.
struct TVectWindow {
    TCustomControl form{nullptr};
    TVidurErVect view{&form};
    std::vector<hobj> created;
    int before = 0, changed = 0;

    TVectWindow() {
        form.SetBounds(0, 0, 240, 190);
        form.Handle();
        view.SetBorderStyle(bsNone);
        view.SetScrollBars(ssNone);
        view.SetBounds(0, 0, 200, 150);
        view.GetIEBitmap()->Allocate(200, 150, ie24RGB);
        view.GetIEBitmap()->Fill(0xFFFFFF);
        view.SetParent(&form);
        view.Update();
        view.EditNewText = false;
        view.OnNewObject = [this](TVidurErVect&, hobj h) { created.push_back(h); };
        view.OnBeforeVectorialChanged = [this](TComponent*) { ++before; };
        view.OnVectorialChanged = [this](TComponent*) { ++changed; };
        Application().ProcessMessages();
    }
    void Mouse(uint32_t msg, int32_t x, int32_t y, intptr_t keys = 0) { Application().MouseInput(form, msg, x, y, keys); }
    void Drag(int32_t x1, int32_t y1, int32_t x2, int32_t y2, intptr_t keys = 0) {
        Mouse(WM_MOUSEMOVE, x1, y1, keys);
        Mouse(WM_LBUTTONDOWN, x1, y1, keys | MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, (x1 + x2) / 2, (y1 + y2) / 2, keys | MK_LBUTTON);
        Mouse(WM_MOUSEMOVE, x2, y2, keys | MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x2, y2, keys);
    }
    void Click(int32_t x, int32_t y, intptr_t keys = 0) {
        Mouse(WM_MOUSEMOVE, x, y, keys);
        Mouse(WM_LBUTTONDOWN, x, y, keys | MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, y, keys);
    }
    void DoubleClick(int32_t x, int32_t y) {
        Click(x, y);
        Mouse(WM_LBUTTONDBLCLK, x, y, MK_LBUTTON);
        Mouse(WM_LBUTTONUP, x, y);
    }
    hobj AddBox(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        TIEVObjRecord r = *view.GetObjRecord(hobjNew);
        r.Kind = iekBox;
        r.BrushStyle = bsSolid;
        r.X1 = x1, r.Y1 = y1, r.X2 = x2, r.Y2 = y2;
        return view.AddObjectFromRecord(r);
    }
    TRect Rect(hobj h) {
        const TIEVObjRecord* r = view.GetObjRecord(h);
        return {r->X1, r->Y1, r->X2, r->Y2};
    }
};

}  // namespace

TEST(VectMouse, EachKindIsCreatedByDragging) {
    struct Case {
        TIEVMouseInteractItem mode;
        TIEVKind kind;
    };
    const Case cases[] = {{vmNewLine, iekLine},     {vmNewBox, iekBox},     {vmNewEllipse, iekEllipse},
                          {vmNewBitmap, iekBitmap}, {vmNewText, iekText},   {vmNewRuler, iekRuler},
                          {vmNewMemo, iekMemo},     {vmNewLabelLine, iekLabelLine}};
    for (const Case& c : cases) {
        TVectWindow w;
        w.view.VectMouseInteract = IEVM(c.mode);
        w.Drag(80, 70, 20, 30);
        ASSERT_EQ(w.view.ObjectsCount(), 1) << c.kind;
        const TIEVObjRecord* r = w.view.GetObjRecord(0);
        EXPECT_EQ(r->Kind, c.kind);
        // Line-like kinds keep the direction of the drag; the others order it.
        const TRect expected = (c.kind == iekLine || c.kind == iekRuler || c.kind == iekLabelLine)
                                   ? TRect{80, 70, 20, 30}
                                   : TRect{20, 30, 80, 70};
        EXPECT_EQ(w.Rect(0), expected) << c.kind;
        ASSERT_EQ(w.created.size(), 1u);
        EXPECT_EQ(w.created[0], 0);
        EXPECT_TRUE(w.view.IsSelObject(0));
        EXPECT_EQ(w.before, 1) << c.kind;
        EXPECT_EQ(w.changed, 1) << c.kind;
    }
}

TEST(VectMouse, ClicksCreateTemplateSizedObjectsAndCtrlMakesSquares) {
    TVectWindow w;
    w.view.VectMouseInteract = IEVM(vmNewBox);
    w.Click(30, 40);
    EXPECT_EQ(w.Rect(0), (TRect{30, 40, 93, 103}));
    w.view.CenterNewObjects = true;
    w.Click(100, 80);
    EXPECT_EQ(w.Rect(1), (TRect{69, 49, 132, 112}));
    // Ctrl-dragging to the lower left with |dx| > |dy|: both coordinates move
    // by dx, a square above the press point.
    w.Drag(150, 100, 110, 120, MK_CONTROL);
    EXPECT_EQ(w.Rect(2), (TRect{110, 60, 150, 100}));
    // With drag-to-create a click makes nothing.
    w.view.VectMouseInteract = IEVM(vmNewBox) | IEVM(vmDragToCreate);
    w.Click(10, 10);
    EXPECT_EQ(w.view.ObjectsCount(), 3);
    // A line and length measuring together: the line wins.
    w.view.VectMouseInteract = IEVM(vmNewLine) | IEVM(vmDragLength);
    w.Drag(10, 10, 50, 10);
    EXPECT_EQ(w.view.ObjectsCount(), 4);
    EXPECT_EQ(w.view.GetObjRecord(3)->Kind, iekLine);
}

TEST(VectMouse, AnglesByThreeClicksAndPolylinesByClicks) {
    TVectWindow w;
    w.view.VectMouseInteract = IEVM(vmNewAngle);
    w.Click(100, 50);
    w.Click(50, 50);
    EXPECT_TRUE(w.created.empty());
    w.Click(50, 120, MK_CONTROL);  // snapped straight down
    ASSERT_EQ(w.created.size(), 1u);
    const TIEVObjRecord* a = w.view.GetObjRecord(w.created[0]);
    EXPECT_EQ(a->Kind, iekAngle);
    EXPECT_EQ(a->AnglePoints[0], (TPoint{100, 50}));
    EXPECT_EQ(a->AnglePoints[1], (TPoint{50, 50}));
    EXPECT_EQ(a->AnglePoints[2], (TPoint{50, 120}));
    EXPECT_NEAR(std::fmin(w.view.AngleValue(*a), 360 - w.view.AngleValue(*a)), 90, 1e-9);
    EXPECT_TRUE(w.view.IsSelObject(w.created[0]));

    w.view.VectMouseInteract = IEVM(vmNewPolyline);
    w.Click(10, 10);
    w.Click(60, 10);
    w.Click(60, 60);
    w.DoubleClick(10, 60);
    ASSERT_EQ(w.created.size(), 2u);
    const TIEVObjRecord* p = w.view.GetObjRecord(w.created[1]);
    EXPECT_EQ(p->Kind, iekPolyline);
    EXPECT_GE(p->PolyPoints.size(), 4u);
    EXPECT_EQ((TRect{p->X1, p->Y1, p->X2, p->Y2}), (TRect{10, 10, 60, 60}));
}

TEST(VectMouse, SelectByClickShiftClickAndRectangle) {
    TVectWindow w;
    const hobj a = w.AddBox(10, 10, 40, 40), b = w.AddBox(100, 10, 130, 40), c = w.AddBox(60, 90, 90, 120);
    w.view.VectMouseInteract = IEVM(vmEdit);
    w.view.PickDistance = 3;
    std::vector<hobj> selected, deselected;
    w.view.OnUserSelectObject = [&](TVidurErVect&, hobj h) { selected.push_back(h); };
    w.view.OnUserDeselectObject = [&](TVidurErVect&, hobj h) { deselected.push_back(h); };
    w.Click(20, 20);
    EXPECT_EQ(w.view.SelObjectsCount(), 1);
    EXPECT_TRUE(w.view.IsSelObject(a));
    w.Click(110, 20, MK_SHIFT);
    EXPECT_TRUE(w.view.IsSelObject(a));
    EXPECT_TRUE(w.view.IsSelObject(b));
    w.Click(110, 20, MK_SHIFT);  // Shift on a selected object deselects it
    EXPECT_FALSE(w.view.IsSelObject(b));
    EXPECT_EQ(selected, (std::vector<hobj>{a, b}));
    EXPECT_EQ(deselected, (std::vector<hobj>{b}));
    // A click on empty space empties the selection.
    w.Click(180, 140);
    EXPECT_EQ(w.view.SelObjectsCount(), 0);
    // A rectangle dragged over empty space selects what lies inside it.
    w.Drag(50, 5, 199, 130);
    EXPECT_FALSE(w.view.IsSelObject(a));
    EXPECT_TRUE(w.view.IsSelObject(b));
    EXPECT_TRUE(w.view.IsSelObject(c));
}

TEST(VectMouse, MoveByMouseAndArrowsWithUndo) {
    TVectWindow w;
    const hobj a = w.AddBox(20, 20, 50, 50);
    w.view.VectMouseInteract = IEVM(vmEdit);
    w.view.ObjAutoUndo = true;
    w.view.ObjUndoLimit = 5;
    // A press and release without a change leaves no undo entry behind.
    w.Click(35, 35);
    EXPECT_TRUE(w.view.IsSelObject(a));
    EXPECT_EQ(w.view.ObjUndoCount(), 0);
    w.before = w.changed = 0;
    w.Drag(35, 35, 75, 45);
    EXPECT_EQ(w.Rect(a), (TRect{60, 30, 90, 60}));
    EXPECT_EQ(w.before, 1);  // once for the whole drag
    EXPECT_EQ(w.changed, 1);
    EXPECT_EQ(w.view.ObjUndoCount(), 1);
    // Arrows move the selection a pixel, ten with Shift.
    Application().KeyInput(w.view, WM_KEYDOWN, VK_RIGHT);
    w.view.Perform(WM_KEYDOWN, VK_DOWN, ssShift);
    EXPECT_EQ(w.Rect(a), (TRect{61, 40, 91, 70}));
    // Undo brings back the rectangle from before the drag.
    EXPECT_TRUE(w.view.UndoObjects());
    EXPECT_EQ(w.Rect(0), (TRect{20, 20, 50, 50}));
    // Without MoveBeyondImage a move stops at the image's edge.
    w.view.MoveBeyondImage = false;
    w.view.SelectObject(0);
    w.Drag(35, 35, 5, 35);
    EXPECT_EQ(w.Rect(0), (TRect{0, 20, 30, 50}));
}

TEST(VectMouse, EachGripResizesItsSides) {
    struct Case {
        int32_t x, y;  // the grip's place on the box 40,40 - 120,100
        int32_t grip;
        TRect after;  // after a drag by (+10, +6)
    };
    const Case cases[] = {
        {40, 40, 1, {50, 46, 120, 100}},  {120, 100, 2, {40, 40, 130, 106}}, {120, 40, 4, {40, 46, 130, 100}},
        {40, 100, 5, {50, 40, 120, 106}}, {40, 70, 6, {50, 40, 120, 100}},   {120, 70, 7, {40, 40, 130, 100}},
        {80, 40, 8, {40, 46, 120, 100}},  {80, 100, 9, {40, 40, 120, 106}},  {80, 70, 3, {50, 46, 130, 106}},
    };
    for (const Case& c : cases) {
        TVectWindow w;
        const hobj h = w.AddBox(40, 40, 120, 100);
        w.view.VectMouseInteract = IEVM(vmEdit);
        w.view.SelectObject(h);
        int32_t grip = 0;
        EXPECT_EQ(w.view.HitGrip(c.x, c.y, grip), 0) << c.grip;
        EXPECT_EQ(grip, c.grip);
        std::vector<int32_t> grips;
        w.view.OnObjectMoveResize = [&](TVidurErVect&, hobj, int32_t g, int32_t&, int32_t&) { grips.push_back(g); };
        w.Drag(c.x, c.y, c.x + 10, c.y + 6);
        EXPECT_EQ(w.Rect(h), c.after) << c.grip;
        ASSERT_FALSE(grips.empty());
        EXPECT_EQ(grips[0], c.grip);
    }
    // A keep-aspect object dragged by a corner keeps the aspect of the drag
    // start; a side grip ignores it.
    TVectWindow w;
    const hobj h = w.AddBox(40, 40, 120, 80);  // 80 x 40
    w.view.GetObjRecord(h)->AspectRatio = true;
    w.view.VectMouseInteract = IEVM(vmEdit);
    w.view.SelectObject(h);
    w.Drag(120, 80, 160, 80);
    EXPECT_EQ(w.Rect(h), (TRect{40, 40, 160, 100}));
    w.Drag(160, 70, 180, 90);
    EXPECT_EQ(w.Rect(h), (TRect{40, 40, 180, 100}));
}

TEST(VectMouse, LengthMeasuringShowsTheHintAndReportsTheLength) {
    TVectWindow w;
    w.view.VectMouseInteract = IEVM(vmDragLength);
    w.view.SetMUnit(ieuCENTIMETERS);
    double reported = 0;
    w.view.OnDragLenEnd = [&](TVidurErVect&, double value) { reported = value; };
    std::string hintText;
    w.view.OnMeasureHint = [&](TVidurErVect&, std::string& text, double) { hintText = text; };
    w.Mouse(WM_MOUSEMOVE, 20, 20);
    w.Mouse(WM_LBUTTONDOWN, 20, 20, MK_LBUTTON);
    w.Mouse(WM_MOUSEMOVE, 60, 20, MK_LBUTTON);
    EXPECT_TRUE(w.view.MeasureHintVisible());
    EXPECT_EQ(hintText, "0.35 cm");  // 41 pixels at 300 DPI
    // The hint box follows the mouse: its fill lies below and right of it.
    auto fillAt = [&](int32_t x, int32_t y) {
        const uint8_t* p = w.view.NativeWindow()->Surface().ScanLine(y) + 4 * x;
        return p[0] == 0x60 && p[1] == 0xFF && p[2] == 0xFF;  // blue, green, red of 0x60FFFF
    };
    EXPECT_TRUE(fillAt(60 + 8, 20 + 8));
    w.Mouse(WM_MOUSEMOVE, 120, 90, MK_LBUTTON);
    EXPECT_TRUE(fillAt(120 + 8, 90 + 8));
    EXPECT_FALSE(fillAt(60 + 8, 20 + 8));  // the old place is restored
    w.Mouse(WM_LBUTTONUP, 120, 90);
    EXPECT_FALSE(w.view.MeasureHintVisible());
    EXPECT_NEAR(reported, std::hypot(101.0, 71.0) * 2.54 / 300, 1e-9);
    EXPECT_EQ(w.view.ObjectsCount(), 0);
}

TEST(VectMouse, TextAndMemoAreEditedInPlace) {
    TVectWindow w;
    w.view.EditNewText = true;
    int activated = 0, deactivated = 0;
    w.view.OnActivateTextEdit = [&](TComponent*) { ++activated; };
    w.view.OnDeactivateTextEdit = [&](TComponent*) { ++deactivated; };
    w.view.VectMouseInteract = IEVM(vmNewText);
    w.Drag(20, 20, 180, 40);
    ASSERT_TRUE(w.view.IsTextEditing());
    EXPECT_EQ(activated, 1);
    TIEEdit& edit = w.view.TextEditor();
    EXPECT_TRUE(edit.Visible());
    EXPECT_EQ(edit.BoundsRect(), (TRect{20, 20, 180, 40}));
    const std::u16string wide = u"A wide line of text typed in place, wider than the box";
    edit.SetWideText(wide);
    Application().KeyInput(edit, WM_KEYDOWN, VK_RETURN);
    EXPECT_FALSE(w.view.IsTextEditing());
    EXPECT_EQ(deactivated, 1);
    EXPECT_EQ(w.view.GetObjRecord(0)->Text, wide);
    EXPECT_FALSE(edit.Visible());

    // A memo: typed into the formatted editor, handed back on Escape.
    w.view.VectMouseInteract = IEVM(vmNewMemo);
    w.Drag(20, 60, 120, 140);
    ASSERT_TRUE(w.view.IsTextEditing());
    TIETextControl& memo = w.view.MemoEditor();
    for (char c : std::string("memo words wrap"))
        Application().KeyInput(memo, WM_CHAR, static_cast<uint8_t>(c));
    Application().KeyInput(memo, WM_KEYDOWN, VK_RETURN);
    Application().KeyInput(memo, WM_CHAR, 'x');
    EXPECT_EQ(memo.Text(), u"memo words wrap\nx");
    Application().KeyInput(memo, WM_KEYDOWN, VK_ESCAPE);
    EXPECT_FALSE(w.view.IsTextEditing());
    const TIEVObjRecord* r = w.view.GetObjRecord(1);
    EXPECT_EQ(r->Text, u"memo words wrap\nx");
    EXPECT_EQ(r->CharFormats.size(), r->Text.size());
    ASSERT_FALSE(r->FormatList.empty());
    EXPECT_EQ(memo.Length(), 0);  // the editor holds no text afterwards
    // A double click on the memo opens it again with its text.
    w.view.VectMouseInteract = IEVM(vmEdit);
    w.DoubleClick(70, 100);
    ASSERT_TRUE(w.view.IsTextEditing());
    EXPECT_EQ(memo.Text(), u"memo words wrap\nx");
    w.view.CancelInteraction();
    EXPECT_FALSE(w.view.IsTextEditing());
    // Not editable: nothing opens.
    w.view.GetObjRecord(1)->Editable = false;
    w.DoubleClick(70, 100);
    EXPECT_FALSE(w.view.IsTextEditing());
}

// While the button is held the layer paints the quick way (no alpha
// pipeline: a half-transparent text comes out opaque); 50 ms after the
// button is released the timer paints at full quality again.
TEST(VectMouse, DraggingPaintsQuicklyAndTheTimerRestoresFullQuality) {
    TVectWindow w;
    TIEVObjRecord r = *w.view.GetObjRecord(hobjNew);
    r.Kind = iekText;
    r.Text = u"Quick";
    r.PenColor = 0;
    r.Transparency = 128;
    r.Font = std::make_unique<TIELogFont>();
    r.Font->Height = -40;
    r.Font->SetFace("DejaVu Sans");
    r.X1 = 10, r.Y1 = 10, r.X2 = 190, r.Y2 = 80;
    w.view.AddObjectFromRecord(r);
    // The darkest pixel of the objects as the layer draws them now.
    auto darkest = [&w]() {
        TIEBitmap drawn(200, 150, ie24RGB);
        drawn.Fill(0xFFFFFF);
        w.view.DrawObjectsToBuffer(drawn);
        int lowest = 255;
        for (int32_t y = 0; y < 150; ++y)
            for (int32_t x = 0; x < 200; ++x) lowest = std::min<int>(lowest, drawn.GetPixelTRGB(x, y).g);
        return lowest;
    };
    EXPECT_GT(darkest(), 100);  // blended at half opacity
    EXPECT_FALSE(w.view.QuickDrawing);

    w.view.VectMouseInteract = IEVM(vmEdit);
    w.Mouse(WM_MOUSEMOVE, 150, 130);
    w.Mouse(WM_LBUTTONDOWN, 150, 130, MK_LBUTTON);
    w.view.Invalidate();
    Application().ProcessMessages();
    EXPECT_TRUE(w.view.QuickDrawing);
    EXPECT_TRUE(w.view.QuickDrawingTimer()->Enabled());
    EXPECT_EQ(w.view.QuickDrawingTimer()->Interval(), 50u);
    EXPECT_LT(darkest(), 40);  // drawn directly, opaque
    // Ticks while the button is still down change nothing.
    HeadlessBackend()->AdvanceTime(60);
    Application().ProcessMessages();
    EXPECT_TRUE(w.view.QuickDrawing);

    w.Mouse(WM_LBUTTONUP, 150, 130);
    HeadlessBackend()->AdvanceTime(60);
    Application().ProcessMessages();
    EXPECT_FALSE(w.view.QuickDrawing);
    EXPECT_FALSE(w.view.QuickDrawingTimer()->Enabled());
    w.view.UnselAllObjects();  // no grips in the way
    EXPECT_GT(darkest(), 100);
}
