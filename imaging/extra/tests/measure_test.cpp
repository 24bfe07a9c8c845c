// Measuring units, lengths, perimeters and areas, the measure hint and the
// drawing of rulers and angles.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_mask.h"
#include "imaging/extra/ie_measure.h"

namespace {

TBitmap WhiteBitmap(int32_t w, int32_t h) {
    TBitmap b;
    b.SetPixelFormat(TPixelFormat::pf24bit);
    b.SetSize(w, h);
    TCanvas c(b);
    c.Brush.Color = 0xFFFFFF;
    c.FillRect({0, 0, w, h});
    return b;
}

bool Dark(const TBitmap& b, int32_t x, int32_t y) {
    const uint8_t* p = b.ScanLine(y) + 3 * x;
    return p[0] + p[1] + p[2] < 3 * 160;
}

}  // namespace

TEST(MeasureUnits, FactorsFollowResolutionAndScale) {
    struct Case {
        TIEUnits unit;
        const char* text;
        double perPixelAt300;
    };
    const Case cases[] = {
        {ieuPIXELS, "pixels", 1.0},
        {ieuINCHES, "inches", 1.0 / 300},
        {ieuKM, "km", 2.54 / 300 / 100000},
        {ieuMETERS, "mt", 2.54 / 300 / 100},
        {ieuCENTIMETERS, "cm", 2.54 / 300},
        {ieuMILLIMETERS, "mm", 25.4 / 300},
        {ieuMICRONS, "microns", 25400.0 / 300},
        {ieuNANOMETERS, "nanometers", 25400000.0 / 300},
    };
    for (const Case& c : cases) {
        double fx = 0, fy = 0;
        IEComputeUnitFactors(c.unit, 300, 150, 1.0, fx, fy);
        EXPECT_STREQ(IEUnitText(c.unit), c.text);
        EXPECT_DOUBLE_EQ(fx, c.perPixelAt300) << c.text;
        EXPECT_DOUBLE_EQ(fy, c.unit == ieuPIXELS ? 1.0 : c.perPixelAt300 * 2) << c.text;
        IEComputeUnitFactors(c.unit, 300, 150, 2.0, fx, fy);
        EXPECT_DOUBLE_EQ(fx, 2 * c.perPixelAt300) << c.text;
    }
    // No resolution measures nothing in physical units, pixels still count.
    double fx = 1, fy = 1;
    IEComputeUnitFactors(ieuCENTIMETERS, 0, 0, 1.0, fx, fy);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fy, 0);
    IEComputeUnitFactors(ieuPIXELS, 0, 0, 1.0, fx, fy);
    EXPECT_EQ(fx, 1);
}

TEST(MeasureUnits, DragLengthCountsTheEndPixel) {
    double fx = 0, fy = 0;
    IEComputeUnitFactors(ieuCENTIMETERS, 300, 300, 1.0, fx, fy);
    // 300 pixels to the right: 301 pixels with the end pixel, the vertical
    // +1 adds one pixel's height.
    const double length = IEDragLength(10, 10, 310, 9, fx, fy, 1.0, 1.0);
    EXPECT_NEAR(length, 301 * 2.54 / 300, 1e-12);
    EXPECT_EQ(IEFloatToStrFixed(length, 15, 2), "2.55");
    // Pixels ignore the resolution; a scale of 2 doubles the length; view
    // pixels at zoom 200 % are half a bitmap pixel.
    IEComputeUnitFactors(ieuPIXELS, 300, 300, 2.0, fx, fy);
    EXPECT_DOUBLE_EQ(IEDragLength(0, 0, 99, -1, fx, fy, 1.0, 1.0), 200);
    EXPECT_DOUBLE_EQ(IEDragLength(0, 0, 99, -1, fx, fy, 0.5, 0.5), 100);
}

TEST(MeasureUnits, FixedTextOfValues) {
    struct Case {
        double value;
        int precision, digits;
        const char* text;
    };
    const Case cases[] = {{2.54, 15, 2, "2.54"}, {0, 15, 2, "0.00"}, {90, 15, 2, "90.00"}, {1234.5678, 15, 1, "1234.6"},
                          {123456, 3, 2, "1.23E+05"}, {-3.25, 15, 0, "-3"}};
    for (const Case& c : cases) EXPECT_EQ(IEFloatToStrFixed(c.value, c.precision, c.digits), c.text) << c.value;
}

TEST(MeasureSelection, TwoSeparatedTrianglesSumAreasAndClosedPerimeters) {
    const int32_t sep = TIEMask::kPolygonSeparator;
    // Right triangles with legs 30 and 40 (hypotenuse 50) and 6, 8 (10).
    const std::vector<TPoint> points{{0, 0},   {30, 0},  {0, 40},  {sep, 0},
                                     {100, 100}, {106, 100}, {100, 108}};
    const double area = IEPolygonArea(points.data(), static_cast<int32_t>(points.size()), 1.0, 1.0);
    EXPECT_DOUBLE_EQ(area, 30 * 40 / 2.0 + 6 * 8 / 2.0);
    EXPECT_DOUBLE_EQ(IEPolygonPerimeter(points.data(), static_cast<int32_t>(points.size()), 1.0, 1.0, true), 120 + 24);
    // While the polygon is still being drawn the last one stays open and the
    // segment to the mouse counts instead.
    const TPoint mouse{100, 120};
    EXPECT_DOUBLE_EQ(IEPolygonPerimeter(points.data(), static_cast<int32_t>(points.size()), 1.0, 1.0, false, &mouse),
                     120 + 6 + 10 + 12);
    // A scale of 2 quadruples areas and doubles lengths.
    EXPECT_DOUBLE_EQ(IEPolygonArea(points.data(), static_cast<int32_t>(points.size()), 2.0, 2.0), 4 * area);
    // Fewer than 2 points give nothing but the mouse segment.
    const TPoint one{0, 0};
    EXPECT_EQ(IEPolygonPerimeter(&one, 1, 1.0, 1.0, true), 0);
    EXPECT_DOUBLE_EQ(IEPolygonPerimeter(&one, 1, 1.0, 1.0, false, &mouse), std::hypot(100, 120));
}

TEST(MeasureSelection, MaskAreaCountsSetPixels) {
    TIEMask mask;
    EXPECT_EQ(IEMaskArea(nullptr, 1, 1), 0);
    mask.AllocateBits(50, 40, 1);
    EXPECT_EQ(IEMaskArea(&mask, 1, 1), 0);
    for (int32_t y = 5; y < 15; ++y)
        for (int32_t x = 3; x < 23; ++x) mask.SetPixel(x, y, 1);
    mask.SyncBounds();
    EXPECT_DOUBLE_EQ(IEMaskArea(&mask, 1, 1), 200);
    EXPECT_DOUBLE_EQ(IEMaskArea(&mask, 0.5, 2), 200);
    TIEMask soft;
    soft.AllocateBits(10, 10, 8);
    soft.SetPixel(1, 1, 255);
    soft.SyncBounds();
    EXPECT_EQ(IEMaskArea(&soft, 1, 1), 0);
}

TEST(MeasureHint, TextKeepsTheLastValueAndTheBoxStaysInside) {
    TIEMeasureHint hint;
    EXPECT_EQ(hint.Text(2.5, ieuCENTIMETERS, false, 15, 2), "2.50 cm");
    EXPECT_EQ(hint.Text(0, ieuCENTIMETERS, false, 15, 2), "2.50 cm");
    EXPECT_EQ(hint.Text(12, ieuMILLIMETERS, true, 15, 1), "12.0 mm\xC2\xB2");

    TBitmap surface = WhiteBitmap(200, 100);
    TCanvas canvas(surface);
    // Not visible: nothing is drawn.
    EXPECT_EQ(hint.Show(canvas, "1.00 cm", 10, 10), (TRect{}));
    hint.Visible = true;
    const TRect box = hint.Show(canvas, "1.00 cm", 10, 20);
    EXPECT_EQ(box.Left, 10);
    EXPECT_EQ(box.Top, 20);
    EXPECT_FALSE(Dark(surface, 12, 22));  // the gap above and left of the fill
    const uint8_t* fill = surface.ScanLine(20 + 8) + 3 * (10 + 7);
    EXPECT_EQ(fill[0], 0x60);  // blue of 0x60FFFF (a TColor: 0xBBGGRR)
    EXPECT_EQ(fill[2], 0xFF);
    // Near the lower right corner the box moves inside.
    const TRect corner = hint.Show(canvas, "1.00 cm", 195, 95);
    EXPECT_LE(corner.Right, 199);
    EXPECT_LE(corner.Bottom, 99);
    EXPECT_EQ(corner.Right - corner.Left, box.Right - box.Left);
    // Hiding restores the pixels; -1000000 keeps the position.
    hint.Hide(canvas);
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x) ASSERT_FALSE(Dark(surface, x, y)) << x << "," << y;
    hint.Show(canvas, "1.00 cm", -1000000, 30);
    EXPECT_EQ(hint.X, 195);
    EXPECT_EQ(hint.Y, 30);
}

TEST(MeasureRuler, GraduatedCentimetresTickEveryTenthOfAUnit) {
    TBitmap target = WhiteBitmap(400, 80);
    TCanvas canvas(target);
    TIECanvas ie(canvas, false, false);
    TIEMeasureStyle style;
    style.DpiX = style.DpiY = 300;
    style.FontHeight = -10;
    const TRect extent = IEDrawRuler(ie, 10, 20, 390, 20, style, 0, ieuCENTIMETERS, 0);
    EXPECT_LE(extent.Left, 10);
    EXPECT_GE(extent.Right, 390);
    // Ticks hang below the line: long ones at 0, 118 and 236 pixels (whole
    // centimetres), half-length ones between them.
    std::vector<int32_t> ticks;
    for (int32_t x = 10; x < 390; ++x)
        if (Dark(target, x, 25)) ticks.push_back(x);
    ASSERT_GE(ticks.size(), 30u);
    EXPECT_EQ(ticks[0], 10);
    EXPECT_NEAR(ticks[1] - ticks[0], 12, 1);  // 11.8 pixels a millimetre
    EXPECT_TRUE(Dark(target, 10, 31));        // long tick: 12 pixels
    EXPECT_TRUE(Dark(target, 10 + 118, 31));
    EXPECT_TRUE(Dark(target, 10 + 236, 31));
    EXPECT_FALSE(Dark(target, 10 + 59, 31));  // half: 8 pixels
    EXPECT_TRUE(Dark(target, 10 + 59, 27));
    EXPECT_FALSE(Dark(target, 10 + 12, 27));  // others: 6
    // Labels stand below the long ticks.
    int dark = 0;
    for (int32_t y = 34; y < 60; ++y)
        for (int32_t x = 10 + 110; x < 10 + 128; ++x) dark += Dark(target, x, y);
    EXPECT_GT(dark, 4);
    // Both points equal: nothing.
    TBitmap blank = WhiteBitmap(50, 50);
    TCanvas bc(blank);
    TIECanvas bie(bc, false, false);
    const TRect none = IEDrawRuler(bie, 20, 20, 20, 20, style, 2, ieuCENTIMETERS, 0);
    EXPECT_GT(none.Left, none.Right);
}

TEST(MeasureRuler, LabelledTypesPutTheLengthWhereAsked) {
    TIEMeasureStyle style;
    style.FontHeight = -12;
    // Type 1 near the first end, 2 in the middle, 3 near the far end.
    const int32_t expectedThird[] = {0, 1, 2};
    for (int32_t type = 1; type <= 3; ++type) {
        TBitmap target = WhiteBitmap(420, 80);
        TCanvas canvas(target);
        TIECanvas ie(canvas, false, false);
        IEDrawRuler(ie, 10, 60, 410, 60, style, type, ieuPIXELS, 401);
        int64_t sum = 0, count = 0;
        for (int32_t y = 20; y < 52; ++y)
            for (int32_t x = 25; x < 400; ++x)
                if (Dark(target, x, y)) sum += x, ++count;
        ASSERT_GT(count, 20) << type;
        EXPECT_EQ(static_cast<int32_t>(sum / count) * 3 / 420, expectedThird[type - 1]) << type;
        // The end bars: 9 pixels each side.
        EXPECT_TRUE(Dark(target, 10, 52));
        EXPECT_TRUE(Dark(target, 410, 68));
    }
}

// Turned text of letters far larger than the picture draws only what lands
// on it, and what lands there is what a picture large enough shows.
TEST(MeasureRuler, TurnedLargeTextOnASmallPictureIsThatPartOfTheWholeText) {
    TCanvasFont font;
    font.Name = "DejaVu Sans";
    font.Height = -300;
    font.Color = 0;
    TBitmap whole = WhiteBitmap(900, 900);
    TCanvas wholeCanvas(whole);
    wholeCanvas.Font = font;
    const TRect wholeExtent = IEDrawTurnedText(wholeCanvas, 150, 600, "Big", 300);
    // A window of the picture around the middle one of the inked pixels.
    std::vector<std::pair<int32_t, int32_t>> inkedWhole;
    for (int32_t y = 0; y < 900; ++y)
        for (int32_t x = 0; x < 900; ++x)
            if (Dark(whole, x, y)) inkedWhole.emplace_back(x, y);
    ASSERT_GT(inkedWhole.size(), 10000u);
    const int32_t left = inkedWhole[inkedWhole.size() / 2].first - 32;
    const int32_t top = inkedWhole[inkedWhole.size() / 2].second - 24;
    ASSERT_TRUE(left > 0 && top > 0 && left + 64 < 900 && top + 48 < 900) << left << "," << top;
    TBitmap part = WhiteBitmap(64, 48);
    TCanvas partCanvas(part);
    partCanvas.Font = font;
    const TRect partExtent = IEDrawTurnedText(partCanvas, 150 - left, 600 - top, "Big", 300);
    EXPECT_EQ(partExtent.Left, wholeExtent.Left - left);
    EXPECT_EQ(partExtent.Bottom, wholeExtent.Bottom - top);
    int32_t differences = 0, inked = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const uint8_t* a = part.ScanLine(y) + 3 * x;
            const uint8_t* b = whole.ScanLine(y + top) + 3 * (x + left);
            differences += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
            inked += Dark(part, x, y);
        }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(inked, 50);
    EXPECT_LT(inked, 64 * 48);
}

TEST(MeasureAngle, AngleShowsDegreesAndFollowsBelow180) {
    const TPoint right[3] = {{100, 0}, {0, 0}, {0, 100}};
    bool replaced = false;
    const double a = IEAngleDegrees(right, false, &replaced);
    const TPoint other[3] = {{0, 100}, {0, 0}, {100, 0}};
    const double b = IEAngleDegrees(other, false);
    EXPECT_NEAR(a + b, 360, 1e-9);
    const TPoint* reflex = a > 180 ? right : other;
    EXPECT_NEAR(IEAngleDegrees(reflex, false), 270, 1e-9);
    EXPECT_NEAR(IEAngleDegrees(reflex, true, &replaced), 90, 1e-9);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(IEFloatToStrFixed(IEAngleDegrees(reflex, true), 15, 2) + "\xC2\xB0", "90.00\xC2\xB0");

    TBitmap target = WhiteBitmap(200, 200);
    TCanvas canvas(target);
    TIECanvas ie(canvas, false, false);
    TIEMeasureStyle style;  // font height 0: 3 points
    EXPECT_EQ(IEMeasureFont(style).Size(), 3);
    TPoint points[3] = {{-1000000, -1000000}, {-1000000, -1000000}, {-1000000, -1000000}};
    EXPECT_GT(IEDrawAngle(ie, points, style).Left, 0);  // unset: nothing
    points[0] = {180, 100};
    points[1] = {100, 100};
    points[2] = {100, 20};
    style.FontHeight = -12;
    const TRect extent = IEDrawAngle(ie, points, style);
    EXPECT_LE(extent.Left, 100);
    EXPECT_TRUE(Dark(target, 140, 100));  // arms
    EXPECT_TRUE(Dark(target, 100, 60));
    // The arc runs round the angle shown: here the quarter between the arms.
    EXPECT_TRUE(Dark(target, 114, 86));
    EXPECT_FALSE(Dark(target, 86, 114));
    // With the arms the other way round the angle is 270 degrees and its arc
    // the long way round; below 180 it is 90 again, the quarter between.
    for (bool below : {false, true}) {
        TBitmap drawn = WhiteBitmap(200, 200);
        TCanvas reflexCanvas(drawn);
        TIECanvas reflexIE(reflexCanvas, false, false);
        style.AngleBelow180 = below;
        const TPoint swapped[3] = {points[2], points[1], points[0]};
        IEDrawAngle(reflexIE, swapped, style);
        EXPECT_EQ(Dark(drawn, 114, 86), below);
        EXPECT_EQ(Dark(drawn, 86, 114), !below);
    }
}
