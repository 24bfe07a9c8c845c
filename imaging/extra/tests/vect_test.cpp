// The vector object layer: every object kind drawn on a white picture
// (pixels inside and outside, widths, dashes, fill, opacity, shadow,
// markers), a contact sheet of the kinds to look at, the object stream
// written and read back (and refused when damaged), and the store's
// operations: creating, selecting, grouping, ordering, copy and paste,
// merging into the image and undo.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "imaging/core/ie_proc.h"
#include "imaging/extra/ie_vect.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/errors.h"
#include "platform/zstream.h"
#include "platform/ui/dialogs.h"

namespace {

// TColor holds red in the low byte, so 0x0000FF is red and 0xFF0000 blue. TPicture::At packs
// pixels in the same order, which lets the checks compare with these values directly.
constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00AA00, kBlack = 0, kWhite = 0xFFFFFF;

// The page a kind is checked on, 200 by 140 pixels. The coordinates in KindCases are pixels of
// this size, so changing it moves objects and probes off each other.
struct TPicture {
    TIEBitmap bitmap{200, 140, ie24RGB};
    TPicture() { bitmap.Fill(0xFFFFFF); }
    // As a TColor: red in the low byte.
    TColor At(int32_t x, int32_t y) {
        // The pixel's channels are repacked by name, whatever their order in memory. A pixel with
        // g = 170 and the others 0 gives 170 << 8 = 0x00AA00, which is kGreen.
        const TRGB p = bitmap.GetPixelTRGB(x, y);
        return static_cast<TColor>(p.r | p.g << 8 | p.b << 16);
    }
    // The match is exact: a pixel only faintly tinted by a smoothed edge is not white. Probes for
    // untouched paper therefore stand a few pixels away from any outline.
    bool White(int32_t x, int32_t y) { return At(x, y) == kWhite; }
    // Pixels in the rectangle that are clearly not white.
    int32_t Inked(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        // The rectangle is half open: column x2 and row y2 are not counted. A caller can thus stop
        // right before a line it does not want to measure.
        int32_t n = 0;
        for (int32_t y = y1; y < y2; ++y)
            for (int32_t x = x1; x < x2; ++x) {
                const TRGB p = bitmap.GetPixelTRGB(x, y);
                // White sums to 765, and a pixel counts once its three channels fall below 600.
                // Grey 200 (sum 600) is still paper, grey 127 (381) is ink, and so is pure red
                // (255). Pale fills such as 0xC0FFC0 (639) do not count.
                if (p.r + p.g + p.b < 600) ++n;
            }
        return n;
    }
};

// The starting record shared by the tests. Only the kind, the corners and a font are set;
// everything else keeps the record's defaults, and several cases lean on those, such as the black
// pen and the empty interior of the unfilled box.
TIEVObjRecord Make(TIEVKind kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TIEVObjRecord r;
    r.Kind = kind;
    r.X1 = x1, r.Y1 = y1, r.X2 = x2, r.Y2 = y2;
    // Each record gets a font of its own, even kinds that show no text, so a case can change
    // r.Font->Height without a null check and without touching another record.
    r.Font = std::make_unique<TIELogFont>();
    r.Font->Height = -20;
    r.Font->SetFace("DejaVu Sans");
    return r;
}

// One row of the drawing table: add puts objects on an empty layer, and check examines the white
// page after the layer has been drawn onto it. The name labels failures, and the position in the
// table decides the cell on the contact sheet.
struct TKindCase {
    const char* name;
    std::function<void(TVidurErVect&)> add;
    std::function<void(TPicture&)> check;
};

std::vector<TKindCase> KindCases() {
    // The lambdas capture nothing, so the returned table can outlive this call. A check must rely
    // only on its own add, because every case is run with a fresh layer and page.
    return {
        {"thick line",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekLine, 20, 70, 180, 70);
             r.PenColor = kRed, r.PenWidth = 7;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(100, 70), kRed);
             EXPECT_EQ(p.At(100, 67), kRed);  // seven pixels wide
             EXPECT_EQ(p.At(100, 73), kRed);
             // The pen covers rows 67 to 73 around row 70. Rows 63 and 76 leave a little room for
             // smoothing at the edges, and x 10 lies ten pixels before the start, beyond what a
             // line cap of this width adds.
             EXPECT_TRUE(p.White(100, 76));
             EXPECT_TRUE(p.White(100, 63));
             EXPECT_TRUE(p.White(10, 70));
         }},
        {"dashed line",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekLine, 20, 70, 180, 70);
             r.PenStyle = psDash, r.PenWidth = 2;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             // Dashes: some of the line is ink, some is gap.
             const int32_t ink = p.Inked(20, 69, 180, 71);
             // The counted strip is 160 by 2 pixels, 320 in all. A solid line would fill nearly
             // all of it and a missing one none, so the bounds of 80 and 280 ask for both dashes
             // and gaps without fixing their lengths.
             EXPECT_GT(ink, 80);
             EXPECT_LT(ink, 280);
         }},
        {"line with arrowheads",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekLine, 30, 70, 170, 70);
             // The two ends get different shapes to tell them apart. At x 47, 17 pixels behind an
             // apex at x 30, a triangle 20 long and 20 high reaches 8.5 pixels to each side, so
             // row 64 is inside. At x 165 an apex at x 170 would give only 2.5, so shape 1 must be
             // wide there.
             r.EndShape = 1, r.BeginShape = 2, r.ShapeWidth = 20, r.ShapeHeight = 20;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(165, 64), kBlack);  // inside the end's triangle
             EXPECT_EQ(p.At(47, 64), kBlack);   // inside the start's, whose apex is the point
             EXPECT_TRUE(p.White(100, 64));     // the shaft stays thin
         }},
        {"filled box with a frame",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekBox, 40, 30, 160, 110);
             // A pen three pixels wide centred on x 40 covers columns 39 to 41, so the probe at x
             // 41 finds the frame and not the blue fill: the frame must be drawn over the brush.
             r.PenWidth = 3, r.BrushColor = kBlue, r.BrushStyle = bsSolid;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(100, 70), kBlue);
             EXPECT_EQ(p.At(41, 70), kBlack);
             EXPECT_EQ(p.At(100, 30), kBlack);
             EXPECT_TRUE(p.White(100, 20));
             EXPECT_TRUE(p.White(170, 70));
         }},
        {"unfilled box",
         [](TVidurErVect& v) { v.AddObjectFromRecord(Make(iekBox, 40, 30, 160, 110)); },
         [](TPicture& p) {
             EXPECT_TRUE(p.White(100, 70));
             // Both corner coordinates belong to the box: with the default pen the frame stands on
             // column 40 and on column 160 itself, not on 159.
             EXPECT_EQ(p.At(40, 70), kBlack);
             EXPECT_EQ(p.At(160, 70), kBlack);
         }},
        {"filled ellipse",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekEllipse, 40, 30, 160, 110);
             // The pen takes the fill's colour, so probes near the rim do not depend on where the
             // outline ends. The centre is (100, 70) with radii 60 and 40; (45, 70) is 55 from the
             // centre and inside, while (45, 35) gives 0.84 + 0.77, more than 1, and is outside.
             r.BrushColor = kGreen, r.BrushStyle = bsSolid, r.PenColor = kGreen;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(100, 70), kGreen);
             EXPECT_EQ(p.At(45, 70), kGreen);
             EXPECT_TRUE(p.White(45, 35));  // the box's corner is outside the ellipse
             EXPECT_TRUE(p.White(100, 120));
         }},
        {"arc",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekArc, 40, 30, 160, 110);
             r.PenWidth = 3;
             // The angles are in radians, so this is half of the ellipse. Its length is about 159
             // pixels, or some 480 pixels of ink at width 3; the bound of 100 proves that an arc
             // is there but not which half it is.
             r.ArcStartAngle = 0, r.ArcEndAngle = 3.14159265;
             r.BrushStyle = bsSolid;  // never filled
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_TRUE(p.White(100, 70));
             EXPECT_GT(p.Inked(30, 20, 170, 120), 100);
         }},
        {"bitmap",
         [](TVidurErVect& v) {
             TIEBitmap red(8, 8, ie24RGB);
             red.Fill(0x0000FF);  // TRGB order: red in the third byte
             // The braces of TRGB take blue, green, red, so {0, 0, 255} is red. The loop sets each
             // pixel in that form, and the result no longer depends on how Fill reads its number.
             for (int32_t y = 0; y < 8; ++y)
                 for (int32_t x = 0; x < 8; ++x) red.SetPixelTRGB(x, y, TRGB{0, 0, 255});
             // A picture is attached by handle, so the object has to be in the layer first. The 8
             // by 8 picture is stretched over the box, whose corners are both included: columns 50
             // to 149 are red, and 49 and 150 stay white.
             const hobj h = v.AddObjectFromRecord(Make(iekBitmap, 50, 40, 149, 99));
             v.SetObjBitmap(h, &red);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(50, 40), kRed);
             EXPECT_EQ(p.At(149, 99), kRed);
             EXPECT_TRUE(p.White(150, 70));
             EXPECT_TRUE(p.White(49, 70));
         }},
        {"bitmap at half opacity",
         [](TVidurErVect& v) {
             TIEBitmap red(4, 4, ie24RGB);
             for (int32_t y = 0; y < 4; ++y)
                 for (int32_t x = 0; x < 4; ++x) red.SetPixelTRGB(x, y, TRGB{0, 0, 255});
             TIEVObjRecord r = Make(iekBitmap, 50, 40, 149, 99);
             // Transparency works here as opacity out of 255. Red at 128 over white keeps red at
             // 255 and leaves green at 255 * 127 / 255 = 127, give or take rounding.
             r.Transparency = 128;
             v.SetObjBitmap(v.AddObjectFromRecord(r), &red);
         },
         [](TPicture& p) {
             const TRGB c = p.bitmap.GetPixelTRGB(100, 70);
             EXPECT_EQ(c.r, 255);
             EXPECT_NEAR(c.g, 127, 2);
         }},
        {"bitmap without a picture",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekBitmap, 50, 40, 149, 99);
             // An index of -1 means that no picture is attached, and a placeholder with both
             // diagonals is drawn. In column 100 the diagonals meet near row 70, so row 50 lies
             // between them and must be blank.
             r.BitmapIdx = -1;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(100, 70), kBlack);  // the cross of the diagonals
             EXPECT_TRUE(p.White(100, 50));
         }},
        {"text",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekText, 20, 40, 180, 100);
             r.Text = u"Hello";
             r.Font->Height = -40;
             // The clear pen keeps a frame out of the ink count, so what is measured is the
             // lettering alone.
             r.PenStyle = psClear;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_GT(p.Inked(20, 40, 180, 100), 200);
             // Text must stay within its box: the bands above row 38 and from row 102 down are
             // blank, with about two pixels left for smoothing around the box's rows 40 to 100.
             EXPECT_EQ(p.Inked(0, 0, 200, 38), 0);
             EXPECT_EQ(p.Inked(0, 102, 200, 140), 0);
         }},
        {"text at half opacity",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekText, 20, 40, 180, 100);
             r.Text = u"Hello";
             r.Font->Height = -40;
             r.PenStyle = psClear;
             r.Transparency = 128;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_GT(p.Inked(20, 40, 180, 100), 100);
             // Black at opacity 128 over white gives 127 in each channel, a sum of 381. The
             // darkest pixel must fall between 330 and 435: a lower value would mean that ink was
             // laid on twice, a higher one that no stroke reached its full strength.
             int32_t darkest = 255 * 3;
             for (int32_t y = 40; y < 100; ++y)
                 for (int32_t x = 20; x < 180; ++x) {
                     const TRGB c = p.bitmap.GetPixelTRGB(x, y);
                     darkest = std::min(darkest, c.r + c.g + c.b);
                 }
             EXPECT_GT(darkest, 3 * 110);  // nowhere black
             EXPECT_LT(darkest, 3 * 145);
         }},
        {"memo wraps its words",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekMemo, 20, 10, 110, 130);
             r.Text = u"one two three four five six";
             // A memo's frame has a style of its own, apart from the pen style that the text cases
             // clear. Without this the frame would put ink into every row of the box and the row
             // count below would prove nothing.
             r.BorderStyle = psClear;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             // Several lines of text, none of it beyond the box.
             int32_t rows = 0;
             // Each row with any ink adds one. A single line of letters from a font of height 20
             // cannot ink more than 40 rows, so the bound can be passed only if the words wrapped
             // onto further lines.
             for (int32_t y = 10; y < 130; ++y) rows += p.Inked(20, y, 111, y + 1) > 0;
             EXPECT_GT(rows, 40);
             EXPECT_EQ(p.Inked(112, 0, 200, 140), 0);
         }},
        {"ruler",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekRuler, 20, 100, 180, 100);
             r.Font->Height = 12;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(100, 100), kBlack);
             EXPECT_EQ(p.At(20, 95), kBlack);      // the bar at an end
             // The counted rows are 70 to 98, because Inked leaves out its last row. The ruler's
             // own line at row 100 therefore adds nothing, and the ink found there belongs to the
             // label.
             EXPECT_GT(p.Inked(60, 70, 140, 99), 30);  // the length label
         }},
        {"graduated ruler",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekRuler, 20, 60, 180, 60);
             r.RulerType = 0;
             r.RulerUnit = ieuCENTIMETERS;
             // The resolution belongs to the layer and turns pixels into centimetres: 300 / 2.54
             // is 118.1 pixels each. From x 20 the first whole centimetre falls at x 138 and the
             // first millimetre at x 31.8. Row 70 meets only the long ticks, row 64 the short ones
             // too, and x 26 lies between two ticks.
             v.SetDPI(300, 300);
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             // At 300 DPI a tick every 11.8 pixels, the longest at whole centimetres.
             EXPECT_EQ(p.At(20, 70), kBlack);
             EXPECT_EQ(p.At(138, 70), kBlack);
             EXPECT_EQ(p.At(31, 64), kBlack);
             EXPECT_TRUE(p.White(31, 70));
             EXPECT_TRUE(p.White(26, 64));
             EXPECT_GT(p.Inked(20, 72, 180, 100), 10);  // the labels "0" and "1"
         }},
        {"closed filled polyline",
         [](TVidurErVect& v) {
             // A polyline starts with an empty box; its shape comes from SetPolylinePoints, which
             // needs the handle. The brush is set through the record inside the layer, and no
             // object is added while that pointer is in use.
             const hobj h = v.AddObjectFromRecord(Make(iekPolyline, 0, 0, 0, 0));
             TIEVObjRecord* r = v.GetObjRecord(h);
             r->BrushColor = kBlue, r->BrushStyle = bsSolid;
             // True joins the last point back to the first, making a triangle with its apex at
             // (100, 20). At row 30 its left side is at x 93, so (40, 30) is outside although it
             // lies within the bounding box.
             v.SetPolylinePoints(h, {{30, 120}, {100, 20}, {170, 120}}, true);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(100, 90), kBlue);
             EXPECT_TRUE(p.White(40, 30));
             EXPECT_TRUE(p.White(160, 30));
         }},
        {"angle",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekAngle, 0, 0, 0, 0);
             // The middle point is the vertex. The arms run right along row 120 and up column 30,
             // which makes 90 degrees; the corners given to Make are not used for the geometry, so
             // they can be zero.
             r.AnglePoints[0] = {180, 120}, r.AnglePoints[1] = {30, 120}, r.AnglePoints[2] = {30, 10};
             r.Font->Height = 12;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(100, 120), kBlack);
             EXPECT_EQ(p.At(30, 60), kBlack);
             // The region starts three columns right of the upright arm and ends above the level
             // one, so the arms themselves cannot supply the ink that is counted.
             EXPECT_GT(p.Inked(33, 95, 110, 118), 10);  // "90.00°" and the arc
             EXPECT_TRUE(p.White(150, 40));
         }},
        {"box with a soft shadow",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekBox, 40, 30, 140, 90);
             r.BrushColor = kBlue, r.BrushStyle = bsSolid, r.PenColor = kBlue;
             // Moved by 8, the shadow covers roughly x 48 to 148 and y 38 to 98, so (145, 95) is
             // outside the box but in the shadow. The point (30, 20) is ten pixels clear of the
             // box on the other side and must not be tinted by the blur.
             r.SoftShadow.Enabled = true, r.SoftShadow.OffsetX = 8, r.SoftShadow.OffsetY = 8;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(90, 60), kBlue);
             EXPECT_FALSE(p.White(145, 95));  // shadow below and right
             EXPECT_TRUE(p.White(30, 20));    // none above and left
         }},
        {"marker box",
         [](TVidurErVect& v) {
             // The black box goes in first and so lies beneath the marker. The two overlap from 40
             // to 60, where an ordinary opaque yellow box would hide the black; a marker only
             // tints what is light, like a highlighter pen.
             TIEVObjRecord black = Make(iekBox, 20, 20, 60, 60);
             black.BrushColor = kBlack, black.BrushStyle = bsSolid;
             v.AddObjectFromRecord(black);
             TIEVObjRecord r = Make(iekBox, 40, 40, 120, 100);
             r.Marker = true, r.BrushColor = 0x00FFFF, r.BrushStyle = bsSolid;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             EXPECT_EQ(p.At(100, 80), static_cast<TColor>(0x00FFFF));  // yellow over white
             EXPECT_EQ(p.At(50, 50), kBlack);                           // black stays black
         }},
        {"label line",
         [](TVidurErVect& v) {
             TIEVObjRecord r = Make(iekLabelLine, 30, 120, 120, 50);
             r.Text = u"Label";
             r.Font->Height = -14;
             // This pale green sums to 639 and is not ink for Inked. The count beside the second
             // point therefore measures the label's letters and border, and cannot be met by an
             // empty filled box.
             r.LabelBrushColor = 0xC0FFC0;
             v.AddObjectFromRecord(r);
         },
         [](TPicture& p) {
             // (75, 85) is the midpoint of the line from (30, 120) to (120, 50).
             EXPECT_EQ(p.At(75, 85), kBlack);  // the line
             // The label box stands beyond the second point, away from the first.
             EXPECT_GT(p.Inked(121, 25, 200, 50), 20);
             EXPECT_EQ(p.Inked(121, 52, 200, 140), 0);
         }},
    };
}

void SavePng(TIEBitmap& picture, const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    // The surface takes the picture's size, so the copy below can use the same x and y for both.
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.GetWidth(), picture.GetHeight());
    const int stride = cairo_image_surface_get_stride(png);
    uint8_t* data = cairo_image_surface_get_data(png);
    for (int32_t y = 0; y < picture.GetHeight(); ++y)
        for (int32_t x = 0; x < picture.GetWidth(); ++x) {
            const TRGB p = picture.GetPixelTRGB(x, y);
            // Cairo may pad its rows, so a row is found by the stride and not by four times the
            // width. The cast makes the product a pointer-sized number.
            uint8_t* q = data + static_cast<ptrdiff_t>(y) * stride + 4 * x;
            // Cairo keeps an RGB24 pixel as one 32-bit word in the machine's byte order. On a
            // little-endian machine that puts blue first, then green and red, with the fourth byte
            // unused.
            q[0] = p.b, q[1] = p.g, q[2] = p.r, q[3] = 255;
        }
    // The pixels were written behind Cairo's back, so it must be told before it reads the surface
    // again.
    cairo_surface_mark_dirty(png);
    // A failed write is reported without leaving the function, so the surface is still destroyed
    // on the next line.
    EXPECT_EQ(cairo_surface_write_to_png(png, path.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
}

}  // namespace

// Each kind alone on a white picture; the pictures also go side by side
// into build/*/artifacts/vector-objects/contact-sheet.png to look at.
TEST(VectorDrawing, EveryKindDrawsItsPixelsAndNothingElse) {
    const auto cases = KindCases();
    // The division rounds up so that a partly filled last row still gets space: 20 cases in 5
    // columns give (20 + 4) / 5 = 4 rows.
    const int32_t columns = 5, rows = static_cast<int32_t>((cases.size() + columns - 1) / columns);
    TIEBitmap sheet(columns * 210, rows * 150, ie24RGB);
    sheet.Fill(0x808080);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A new layer for each case keeps settings from leaking into the next, such as the 300 DPI
        // of the graduated ruler.
        TVidurErVect layer;
        cases[i].add(layer);
        TPicture picture;
        layer.DrawObjectsTo(picture.bitmap);
        // The checks in the table use EXPECT and not ASSERT, so a failing kind is still copied to
        // the sheet and the remaining kinds still run. That is when the sheet is most useful.
        cases[i].check(picture);
        // Cells are 210 by 150 with the page set 5 pixels in, which leaves a grey border around
        // it. Case 7, for example, goes to column 2, row 1, at (425, 155).
        picture.bitmap.CopyRectTo(sheet, 0, 0, static_cast<int32_t>(i % columns) * 210 + 5,
                                  static_cast<int32_t>(i / columns) * 150 + 5, 200, 140);
    }
    SavePng(sheet, std::filesystem::path(TW_ARTIFACT_DIR) / "vector-objects" / "contact-sheet.png");
}

// A stream fuzzing found: texts and rulers with letters thousands of pixels
// tall, turned, over a small picture. Only what lands on the picture is drawn
// (it took a minute when every letter was drawn whole first).
TEST(VectorDrawing, HugeTurnedLettersOverASmallPictureDrawWhatLandsOnIt) {
    const std::string file = std::string(TW_FUZZ_INPUT_DIR) + "/imaging_vector_objects/huge-turned-letters.iev";
    TMemoryStream stream;
    stream.LoadFromFile(file);
    TVidurErVect layer;
    ASSERT_TRUE(layer.LoadObjectsIEV(stream));
    ASSERT_GT(layer.ObjectsCount(), 0);
    TIEBitmap picture(64, 48, ie24RGB);
    picture.Fill(0xFFFFFF);
    layer.DrawObjectsTo(picture);
    // Counts every pixel that changed at all. Without this check, clipping that threw away whole
    // letters would be fast and pass unnoticed.
    int32_t drawn = 0;
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) drawn += picture.GetPixelTRGB(x, y) != TRGB{255, 255, 255};
    EXPECT_GT(drawn, 0);

    // Curve points of numbers so large that the path's length overflows:
    // nothing to draw along, and no fault (the sanitizers judge).
    TVidurErVect far;
    TIEVObjRecord text = Make(iekText, 0, 0, 60, 40);
    text.Text = u"abc";
    // The squares of steps this long exceed the largest double, so the length becomes infinite.
    // Nothing is expected of the pixels: the test is that DrawObjectsTo returns.
    text.CurvePoints = {{0, 0}, {1e308, 1e308}, {-1e308, 1}};
    far.AddObjectFromRecord(text);
    far.DrawObjectsTo(picture);

    // Measures whose points lie billions of pixels apart (found by
    // fuzzing): a ruler whose ends' sum passed 2^31 as its text was
    // centred, an angle whose arms and arc did, and an angle drawn through
    // the alpha plane whose extent reached 2^31 - 1 before the pen grew it.
    for (const char* name : {"ruler-ends-far-apart.iev", "angle-arms-far-apart.iev", "angle-drawn-through-alpha.iev"}) {
        TMemoryStream input;
        input.LoadFromFile(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_vector_objects/" + name);
        TVidurErVect measures;
        // The stream must load before it can test the drawing; a reader that refused it would
        // leave an empty layer, and the draw below would pass without doing anything.
        ASSERT_TRUE(measures.LoadObjectsIEV(input)) << name;
        measures.DrawObjectsTo(picture);
    }
}

// Measures whose ends lie at the limits of a coordinate, drawn with a soft
// shadow (through the alpha plane, whose region is their extent grown by the
// pen): the line across row 24 lands on the picture.
TEST(VectorDrawing, MeasuresAtTheCoordinateLimitsDrawThroughTheAlphaPlane) {
    for (TIEVKind kind : {iekRuler, iekAngle}) {
        // With a pen of 2^30 the extent, already at both ends of the 32-bit range, grows past it
        // on every side. The sums must therefore be made in a wider type or held to the range.
        for (int32_t penWidth : {1, 1 << 30}) {
            SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(kind) << ", pen " << penWidth);
            // Corners and angle points are both filled in, so that one record serves both kinds:
            // the ruler runs between the corners, and the angle uses the points set below. In
            // both, a line lies along row 24.
            TIEVObjRecord measure = Make(kind, INT32_MIN, 24, INT32_MAX, 24);
            measure.AnglePoints[0] = {INT32_MAX, 24};
            measure.AnglePoints[1] = {INT32_MIN + 1, 24};
            measure.AnglePoints[2] = {INT32_MIN + 1, INT32_MAX};
            measure.PenColor = 0;
            measure.PenWidth = penWidth;
            measure.SoftShadow.Enabled = true;
            TVidurErVect layer;
            layer.AddObjectFromRecord(measure);
            TIEBitmap picture(64, 48, ie24RGB);
            picture.Fill(0xFFFFFF);
            layer.DrawObjectsTo(picture);
            // (10, 24) lies on the line for either kind and either pen. Red below 128 asks for
            // real ink and not just the tint of the shadow.
            EXPECT_LT(picture.GetPixelTRGB(10, 24).r, 128);
        }
    }
}

// An angle whose vertex lies 600 million pixels off the picture and whose
// shorter arm is four times as long as its arc's radius: the arc, too large
// for the canvas, crosses the picture at (32, 24) going up from the arm
// along row 24, and that part of it is drawn.
TEST(VectorDrawing, AnArcFarLargerThanThePictureDrawsWhereItCrossesIt) {
    // The vertex is at 32 - 600000032 = -600000000, so a circle of this radius around it passes
    // through x 32 exactly.
    const int32_t radius = 600000032, vx = 32 - radius;
    TIEVObjRecord angle = Make(iekAngle, 0, 0, 1, 1);
    angle.AnglePoints[0] = {32 + 3 * radius, 24};  // four radii from the vertex
    angle.AnglePoints[1] = {vx, 24};
    // This arm is about 2.58 thousand million pixels long, against 2.4 for the other. The level
    // arm is thus the shorter one, and a quarter of it is the radius wanted. All the coordinates
    // still fit in 32 bits.
    angle.AnglePoints[2] = {-2100000000, 2100000000};
    angle.PenColor = 0;
    angle.PenWidth = 1;
    TVidurErVect layer;
    layer.AddObjectFromRecord(angle);
    TIEBitmap picture(64, 48, ie24RGB);
    picture.Fill(0xFFFFFF);
    layer.DrawObjectsTo(picture);
    auto dark = [&](int32_t x, int32_t y) { return picture.GetPixelTRGB(x, y).r < 128; };
    int32_t column = 0, elsewhere = 0;
    // Over these 20 rows so large an arc strays from x 32 by far less than a pixel, so it should
    // look like an upright line. Two rows may miss, and columns 0 to 27 must stay blank so that a
    // filled or misplaced arc does not pass.
    for (int32_t y = 2; y < 22; ++y) {
        column += dark(31, y) || dark(32, y) || dark(33, y);
        for (int32_t x = 0; x < 28; ++x) elsewhere += dark(x, y);
    }
    EXPECT_GE(column, 18);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(dark(10, 24));  // the arm
}

// Merging works on the layer's own image, so that is allocated first. The two objects stand apart,
// which lets one pixel in each show which of them has been drawn into the image.
TEST(VectorDrawing, MergingDrawsIntoTheImageAndRemovesTheObjects) {
    TVidurErVect layer;
    layer.GetIEBitmap()->Allocate(100, 80, ie24RGB);
    layer.GetIEBitmap()->Fill(0xFFFFFF);
    TIEVObjRecord r = Make(iekBox, 10, 10, 50, 50);
    r.BrushColor = kRed, r.BrushStyle = bsSolid;
    layer.AddObjectFromRecord(r);
    layer.AddObjectFromRecord(Make(iekLine, 60, 70, 90, 70));
    // The argument is a handle, here that of the box, the first object added. Called without one,
    // as further down, it merges every object that is left.
    layer.MergeObjectsIntoImage(0);
    EXPECT_EQ(layer.GetIEBitmap()->GetPixelTRGB(30, 30), (TRGB{0, 0, 255}));
    EXPECT_EQ(layer.GetIEBitmap()->GetPixelTRGB(75, 70), (TRGB{255, 255, 255}));  // the line was not merged
    EXPECT_EQ(layer.ObjectsCount(), 1);
    layer.MergeObjectsIntoImage();
    EXPECT_EQ(layer.GetIEBitmap()->GetPixelTRGB(75, 70), (TRGB{0, 0, 0}));
    EXPECT_EQ(layer.ObjectsCount(), 0);
}

// The event before drawing can set handled, which suppresses the built-in drawing of that object.
// The event after drawing still comes, once for the object, so a handler may count on the pair.
TEST(VectorDrawing, DrawEventsCanReplaceTheBuiltInDrawing) {
    TVidurErVect layer;
    TIEVObjRecord r = Make(iekBox, 10, 10, 50, 50);
    r.BrushColor = kRed, r.BrushStyle = bsSolid;
    layer.AddObjectFromRecord(r);
    int after = 0;
    // This handler draws nothing itself, so a page that stays white inside the red box proves that
    // the built-in drawing was skipped.
    layer.OnBeforeDrawObject = [](TVidurErVect&, hobj, TBitmap&, const TRect&, bool, bool& handled) { handled = true; };
    layer.OnAfterDrawObject = [&](TVidurErVect&, hobj, TBitmap&, const TRect&, bool, bool&) { ++after; };
    TPicture picture;
    layer.DrawObjectsTo(picture.bitmap);
    EXPECT_TRUE(picture.White(30, 30));
    EXPECT_EQ(after, 1);
}

// ---------------------------------------------------------------- the object stream

namespace {

// Compares what a stream or the clipboard must keep. Picture indexes and groups are left out,
// since they belong to the layer that holds the object; tests that care about them look at them
// separately. Most checks are EXPECT, so one run shows every field that differs.
void ExpectSame(const TIEVObjRecord& a, const TIEVObjRecord& b) {
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_EQ(a.X1, b.X1);
    EXPECT_EQ(a.Y1, b.Y1);
    EXPECT_EQ(a.X2, b.X2);
    EXPECT_EQ(a.Y2, b.Y2);
    EXPECT_EQ(a.PenColor, b.PenColor);
    EXPECT_EQ(a.PenStyle, b.PenStyle);
    EXPECT_EQ(a.PenWidth, b.PenWidth);
    EXPECT_EQ(a.BrushColor, b.BrushColor);
    EXPECT_EQ(a.BrushStyle, b.BrushStyle);
    EXPECT_EQ(a.Transparency, b.Transparency);
    EXPECT_EQ(a.Marker, b.Marker);
    EXPECT_EQ(a.Style, b.Style);
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Tag, b.Tag);
    EXPECT_EQ(a.UserData, b.UserData);
    EXPECT_EQ(a.SoftShadow, b.SoftShadow);
    EXPECT_EQ(a.AspectRatio, b.AspectRatio);
    EXPECT_EQ(a.Editable, b.Editable);
    EXPECT_EQ(a.Text, b.Text);
    // Make gives a font to every record, but only these kinds are held to keeping it. A box may
    // come back without one.
    const bool withFont = a.Kind == iekText || a.Kind == iekRuler || a.Kind == iekAngle || a.Kind == iekMemo ||
                          a.Kind == iekLabelLine || a.Kind == iekCustom;
    if (withFont) {
        // An ASSERT leaves only this function, not the test that called it. It guards the
        // comparison below, which reads both fonts once the first is known to exist.
        ASSERT_EQ(a.Font != nullptr, b.Font != nullptr);
    }
    if (withFont && a.Font) {
        EXPECT_EQ(*a.Font, *b.Font);
    }
    EXPECT_EQ(a.BeginShape, b.BeginShape);
    EXPECT_EQ(a.EndShape, b.EndShape);
    EXPECT_EQ(a.ShapeWidth, b.ShapeWidth);
    EXPECT_EQ(a.ShapeHeight, b.ShapeHeight);
    EXPECT_EQ(a.LabelBrushColor, b.LabelBrushColor);
    EXPECT_EQ(a.LabelPosition, b.LabelPosition);
    EXPECT_EQ(a.LabelBorder, b.LabelBorder);
    EXPECT_EQ(a.ArcStartAngle, b.ArcStartAngle);
    EXPECT_EQ(a.ArcEndAngle, b.ArcEndAngle);
    EXPECT_EQ(a.BitmapBorder, b.BitmapBorder);
    EXPECT_EQ(a.TextAlign, b.TextAlign);
    EXPECT_EQ(a.AutoSize, b.AutoSize);
    EXPECT_EQ(a.CurvePoints, b.CurvePoints);
    // The angle of the letters is compared only for text along a curve; without curve points it
    // need not survive.
    if (!a.CurvePoints.empty()) {
        EXPECT_EQ(a.CharAngle, b.CharAngle);
    }
    EXPECT_EQ(a.CharFormats, b.CharFormats);
    // The lists must be equally long before the loop uses one index for both.
    ASSERT_EQ(a.FormatList.size(), b.FormatList.size());
    for (size_t i = 0; i < a.FormatList.size(); ++i) {
        EXPECT_TRUE(a.FormatList[i].SameFormat(b.FormatList[i]));
        EXPECT_EQ(a.FormatList[i].RefCount, b.FormatList[i].RefCount);
    }
    EXPECT_EQ(a.LineSpacing, b.LineSpacing);
    EXPECT_EQ(a.BorderColor, b.BorderColor);
    EXPECT_EQ(a.FixedHeight, b.FixedHeight);
    EXPECT_EQ(a.SingleFormat, b.SingleFormat);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.Margins[i], b.Margins[i]);
    EXPECT_EQ(a.MemoBrushStyle, b.MemoBrushStyle);
    EXPECT_EQ(a.RulerUnit, b.RulerUnit);
    EXPECT_EQ(a.RulerType, b.RulerType);
    EXPECT_EQ(a.PolyPoints, b.PolyPoints);
    EXPECT_EQ(a.PolyClosed, b.PolyClosed);
    EXPECT_EQ(a.PolyBaseRect, b.PolyBaseRect);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.AnglePoints[i], b.AnglePoints[i]);
}

// One object of every kind, each with settings of its own.
void FillLayer(TVidurErVect& v) {
    // The order of these objects is relied on elsewhere: in an empty layer they get handles 0 to
    // 11, with the line at 0, the two bitmaps at 4 and 5 and the text at 6. Other tests also count
    // twelve in all, so insert new kinds only together with those numbers.
    TIEVObjRecord line = Make(iekLine, 5, 6, 70, 80);
    line.PenColor = kRed, line.PenWidth = 4, line.PenStyle = psDashDot, line.BeginShape = 1, line.EndShape = 2;
    line.ShapeWidth = 12, line.ShapeHeight = 18, line.Name = "arrow", line.Tag = -7, line.UserData = {1, 2, 3};
    line.SoftShadow = {true, 4.5, 3, -2, 60, TRGB{10, 20, 30}};
    v.AddObjectFromRecord(line);
    TIEVObjRecord box = Make(iekBox, 10, 10, 40, 30);
    box.BrushColor = kBlue, box.BrushStyle = bsDiagCross, box.Transparency = 90, box.Style = ievsVisible | ievsMoveable;
    box.AspectRatio = true, box.Editable = false, box.Marker = true;
    v.AddObjectFromRecord(box);
    TIEVObjRecord ellipse = Make(iekEllipse, 1, 2, 3, 4);
    v.AddObjectFromRecord(ellipse);
    TIEVObjRecord arc = Make(iekArc, 0, 0, 50, 40);
    arc.ArcStartAngle = 0.25, arc.ArcEndAngle = 2.5;
    v.AddObjectFromRecord(arc);
    TIEBitmap picture(6, 5, ie24RGB);
    // Each pixel has a colour of its own, so swapped rows, columns or channels would show. The
    // last one, (5, 4), is {200, 200, 7}, which the stream test looks for.
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 6; ++x) picture.SetPixelTRGB(x, y, TRGB{static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 50), 7});
    TIEVObjRecord bitmap = Make(iekBitmap, 20, 20, 60, 50);
    bitmap.BitmapBorder = true;
    v.SetObjBitmap(v.AddObjectFromRecord(bitmap), &picture);
    v.SetObjBitmap(v.AddObjectFromRecord(bitmap), &picture);  // shares the picture
    TIEVObjRecord text = Make(iekText, 0, 0, 100, 30);
    text.Text = u"Caf\u00E9 text", text.TextAlign = 2, text.AutoSize = true;
    // Curve points make this the case in which ExpectSame also compares CharAngle.
    text.CurvePoints = {{0, 1}, {0.5, 0}, {1, 1}};
    text.CharAngle = 450;
    v.AddObjectFromRecord(text);
    TIEVObjRecord ruler = Make(iekRuler, 10, 90, 110, 95);
    ruler.RulerUnit = ieuCENTIMETERS, ruler.RulerType = 1;
    v.AddObjectFromRecord(ruler);
    TIEVObjRecord poly = Make(iekPolyline, 0, 0, 0, 0);
    const hobj p = v.AddObjectFromRecord(poly);
    v.SetPolylinePoints(p, {{3, 4}, {50, 8}, {20, 60}}, true);
    TIEVObjRecord angle = Make(iekAngle, 0, 0, 0, 0);
    // The third point is still unset, as in an angle that is not fully placed. The marker value
    // has to come back unchanged and not as an ordinary coordinate.
    angle.AnglePoints[0] = {1, 2}, angle.AnglePoints[1] = {30, 40}, angle.AnglePoints[2] = {kIEVUnsetPoint, kIEVUnsetPoint};
    v.AddObjectFromRecord(angle);
    TIEVObjRecord memo = Make(iekMemo, 5, 5, 120, 90);
    memo.Text = u"ab\ncd";
    memo.SingleFormat = false;
    memo.FormatList.resize(2);
    // RefCount is the number of characters using a format. It has to agree with CharFormats below,
    // where {0, 0, 1, 1, 0} uses format 0 three times and format 1 twice.
    memo.FormatList[0].FontName = "DejaVu Sans", memo.FormatList[0].FontHeight = -12, memo.FormatList[0].RefCount = 3;
    memo.FormatList[1] = memo.FormatList[0];
    memo.FormatList[1].FontStyle = 1, memo.FormatList[1].FontColor = kRed, memo.FormatList[1].RefCount = 2;
    // One entry for each unit of the text, the line break included: "ab\ncd" has five.
    memo.CharFormats = {0, 0, 1, 1, 0};
    memo.LineSpacing = 3, memo.BorderColor = kGreen, memo.FixedHeight = 0, memo.Margins[0] = 5, memo.Margins[3] = 2.5;
    memo.MemoBrushStyle = bsCross;
    v.AddObjectFromRecord(memo);
    // The second point lies above and to the left of the first. If the corners were put in order
    // on the way, as a box's are, the comparison would fail.
    TIEVObjRecord label = Make(iekLabelLine, 100, 100, 10, 10);
    label.Text = u"Label", label.LabelBorder = 3, label.LabelPosition = 0, label.LabelBrushColor = 0x123456;
    v.AddObjectFromRecord(label);
}

// A file name of this process's own in a temporary folder made for it.
std::string TempObjectFile(const std::string& stem) {
    // The folder is shared between runs, and the process number in the name keeps tests running at
    // the same time apart. Only the folder is created here; the caller writes the file and removes
    // it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vect-test";
    std::filesystem::create_directories(folder);
    return (folder / (stem + "-" + std::to_string(::getpid()) + ".iev")).string();
}

}  // namespace

TEST(VectorStream, EveryKindComesBackAsItWasSaved) {
    TVidurErVect source;
    FillLayer(source);
    source.SetMeasureScale(2.5);
    TMemoryStream stream;
    source.SaveToStreamIEV(stream);
    // The length field holds every byte written.
    int32_t length = 0;
    // The stream starts with four bytes of signature, then the length as a 32-bit number. The
    // length counts the whole stream, those eight bytes included.
    std::memcpy(&length, stream.Memory() + 4, 4);
    EXPECT_EQ(length, stream.GetSize());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 4), "IEVP");

    TVidurErVect loaded;
    loaded.AddObjectFromRecord(Make(iekBox, 0, 0, 1, 1));  // replaced by loading
    // Saving leaves the position at the end, and loading starts from wherever the position is.
    stream.SetPosition(0);
    ASSERT_TRUE(loaded.LoadObjectsIEV(stream));
    ASSERT_EQ(loaded.ObjectsCount(), source.ObjectsCount());
    EXPECT_EQ(loaded.MeasureScale(), 2.5);
    for (int32_t i = 0; i < source.ObjectsCount(); ++i) {
        SCOPED_TRACE(i);
        // Objects are matched by their place in the drawing order, so a stream that kept them all
        // but shuffled them would fail here.
        ExpectSame(*source.GetObjRecord(source.GetObjFromIndex(i)), *loaded.GetObjRecord(loaded.GetObjFromIndex(i)));
    }
    // The two bitmap objects share one picture again, pixel for pixel.
    const int32_t a = loaded.GetObjRecord(loaded.GetObjFromIndex(4))->BitmapIdx;
    EXPECT_EQ(a, loaded.GetObjRecord(loaded.GetObjFromIndex(5))->BitmapIdx);
    EXPECT_EQ(loaded.BitmapUseCount(a), 2);
    TIEBitmap* picture = loaded.GetBitmap(a);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 6);
    EXPECT_EQ(picture->GetPixelTRGB(5, 4), (TRGB{200, 200, 7}));
    // Kept as a seed for the reader's fuzzing.
    const std::filesystem::path fixtures(TW_FIXTURE_DIR);
    std::filesystem::create_directories(fixtures);
    TMemoryStream(stream.Bytes()).SaveToFile((fixtures / "all-kinds.iev").string());
    // Saving the loaded layer writes the same bytes.
    TMemoryStream again;
    loaded.SaveToStreamIEV(again);
    // Equal bytes catch what ExpectSame does not compare, such as the picture table and the order
    // of the entries.
    EXPECT_EQ(again.Bytes(), stream.Bytes());
}

TEST(VectorStream, AnEmptyLayerIsAHeaderAndAnEmptyObjectBlock) {
    TVidurErVect empty;
    TMemoryStream stream;
    empty.SaveToStreamIEV(stream);
    // The template's own picture is written as a free entry.
    int32_t count = 0, uses = -1;
    // Before this number come the signature (4 bytes), the length (4) and the measure scale (8),
    // so the picture count is at 16 and the use count of the first picture at 20.
    std::memcpy(&count, stream.Memory() + 16, 4);
    ASSERT_EQ(count, 1);
    std::memcpy(&uses, stream.Memory() + 20, 4);
    EXPECT_EQ(uses, 0);
    TVidurErVect loaded;
    stream.SetPosition(0);
    ASSERT_TRUE(loaded.LoadObjectsIEV(stream));
    EXPECT_EQ(loaded.ObjectsCount(), 0);
    // The reader must consume the whole stream, the empty object block included, so that data
    // placed behind it could be read next.
    EXPECT_EQ(stream.GetPosition(), stream.GetSize());
}

TEST(VectorStream, GroupsAreKeptThroughAStream) {
    TVidurErVect layer;
    // In an empty layer the handles are 0 to 3, which is why plain numbers can be selected below.
    for (int i = 0; i < 4; ++i) layer.AddObjectFromRecord(Make(iekBox, i * 10, 0, i * 10 + 5, 5));
    layer.SelectObject(1);
    layer.SelectObject(3);
    const int32_t group = layer.GroupSelectedObjects();
    // Zero stands for no group, so a real group number must be above it.
    ASSERT_GT(group, 0);
    TMemoryStream stream;
    layer.SaveToStreamIEV(stream);
    std::filesystem::create_directories(TW_FIXTURE_DIR);
    TMemoryStream(stream.Bytes()).SaveToFile((std::filesystem::path(TW_FIXTURE_DIR) / "group.iev").string());
    TVidurErVect loaded;
    stream.SetPosition(0);
    ASSERT_TRUE(loaded.LoadObjectsIEV(stream));
    ASSERT_EQ(loaded.ObjectsCount(), 4);  // the group record makes no object
    int32_t grouped = 0;
    // The loaded group may have another number than the saved one. Only membership is tested: two
    // of the four objects are in a group.
    for (int32_t i = 0; i < 4; ++i) grouped += loaded.GetObjGroup(loaded.GetObjFromIndex(i)) != 0;
    EXPECT_EQ(grouped, 2);
    // Selecting one member selects the group.
    for (int32_t i = 0; i < 4; ++i)
        if (loaded.GetObjGroup(loaded.GetObjFromIndex(i)) != 0) {
            loaded.SelectObject(loaded.GetObjFromIndex(i));
            break;
        }
    EXPECT_EQ(loaded.SelObjectsCount(), 2);
}

TEST(VectorStream, ADamagedStreamIsRefusedAndTheObjectsStay) {
    TVidurErVect source;
    FillLayer(source);
    TMemoryStream stream;
    source.SaveToStreamIEV(stream);
    const std::vector<uint8_t> good = stream.Bytes();

    // The target holds one ellipse, which must survive each failed load. A reader that cleared the
    // layer first, or added objects as it went, would change the count or the kind.
    TVidurErVect target;
    target.AddObjectFromRecord(Make(iekEllipse, 1, 1, 9, 9));
    // Cut short at several places, and with the compressed block spoiled.
    for (size_t cut : {size_t{9}, size_t{24}, good.size() / 2, good.size() - 3}) {
        // Nine bytes end inside the measure scale, and 24 end right after the first picture's use
        // count, before its data. The other two cuts fall halfway and three bytes before the end.
        SCOPED_TRACE(cut);
        TMemoryStream damaged(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(cut)));
        try {
            target.LoadObjectsIEV(damaged);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
        ASSERT_EQ(target.ObjectsCount(), 1);
        EXPECT_EQ(target.GetObjRecord(0)->Kind, iekEllipse);
    }
    std::vector<uint8_t> spoiled = good;
    // The objects stand last in the stream, compressed. Flipping bits in 30 bytes there, with the
    // last ten left alone, damages the content while the length stays right.
    for (size_t i = spoiled.size() - 40; i < spoiled.size() - 10; ++i) spoiled[i] ^= 0x5A;
    TMemoryStream bad(spoiled);
    EXPECT_THROW(target.LoadObjectsIEV(bad), Exception);
    EXPECT_EQ(target.ObjectsCount(), 1);
    // A text's curve point that is no number (a stream fuzzing found): refused
    // with a message that says so.
    TMemoryStream notNumber;
    notNumber.LoadFromFile(std::string(TW_FUZZ_INPUT_DIR) + "/imaging_vector_objects/not-a-number-curve-point.iev");
    try {
        target.LoadObjectsIEV(notNumber);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("curve points are not numbers"), std::string::npos) << e.what();
    }
    EXPECT_EQ(target.ObjectsCount(), 1);
    // Not an object stream at all: false, nothing changes.
    TMemoryStream other(std::vector<uint8_t>{'I', 'E', 'V', 'Q', 0, 0, 0, 0});
    EXPECT_FALSE(IEVIsObjectStream(other));
    EXPECT_FALSE(target.LoadObjectsIEV(other));
    EXPECT_EQ(target.ObjectsCount(), 1);
}

// A picture's alpha block (the form of versions 7 to ;) is inflated only as
// far as the picture's rows: behind them here the block packs 16 MiB of
// zeros and a cut deflate stream, which are never reached. Rows the block
// does not hold are damage.
TEST(VectorStream, AnAlphaBlockIsInflatedOnlyAsFarAsThePictureRows) {
    // Writes the number low byte first, as the stream holds it. The cast to unsigned keeps the
    // shifts well defined for negative values.
    auto put32 = [](std::vector<uint8_t>& out, int32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    TIEBitmap picture;
    picture.Allocate(3, 2, ie24RGB);
    picture.Fill(static_cast<double>(0x204060));
    TMemoryStream png;
    TIOParamsVals params;
    TIEProgressRec progress;
    // No mask is passed, so the PNG carries no alpha and the separate block behind it has to
    // supply it.
    IEWritePNGStream(png, picture, params, nullptr, progress);
    // Rows of four bytes (three pixels and their padding).
    auto file = [&](size_t rowBytes, size_t zeros) {
        // Builds a version 7 stream by hand: signature, a zero length field, scale, the picture
        // table with its PNG, the size of the alpha block and the block itself, then an object
        // block holding a count of zero. The first load succeeds, so a zero length is accepted in
        // this form.
        std::vector<uint8_t> out = {'I', 'E', 'V', '7', 0, 0, 0, 0};
        const double scale = 1;
        out.insert(out.end(), reinterpret_cast<const uint8_t*>(&scale), reinterpret_cast<const uint8_t*>(&scale) + 8);
        put32(out, 1);  // one picture, used once
        put32(out, 1);
        out.insert(out.end(), png.Bytes().begin(), png.Bytes().end());
        std::vector<uint8_t> alpha = {10, 20, 30, 0, 40, 50, 60, 0};
        alpha.resize(rowBytes);
        alpha.resize(alpha.size() + zeros, 0);
        std::vector<uint8_t> packed = ZCompress(alpha.data(), alpha.size());
        // Eight bytes are cut from the end of the packed data, more than the four of its checksum.
        // With megabytes of zeros behind the rows the cut is far away from them; with none it
        // takes part of the rows themselves.
        packed.resize(packed.size() - 8);
        put32(out, static_cast<int32_t>(packed.size()));
        out.insert(out.end(), packed.begin(), packed.end());
        const int32_t noObjects = 0;
        const std::vector<uint8_t> objects = ZCompress(&noObjects, 4);
        out.insert(out.end(), objects.begin(), objects.end());
        return out;
    };
    TVidurErVect loaded;
    // The picture needs two rows of four bytes, so eight bytes are enough and the load succeeds.
    // Inflating the block to its end would run into the cut and fail.
    TMemoryStream whole(file(8, size_t{16} << 20));
    EXPECT_TRUE(loaded.LoadObjectsIEV(whole));
    TMemoryStream cut(file(8, 0));
    try {
        loaded.LoadObjectsIEV(cut);
        ADD_FAILURE() << "accepted";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("an alpha block is too short"), std::string::npos) << e.what();
    }
}

TEST(VectorStream, AFileRoundTripAndAMissingFile) {
    const std::string name = TempObjectFile("objects");
    TVidurErVect source;
    FillLayer(source);
    source.SaveToFileIEV(name);
    TVidurErVect loaded;
    EXPECT_TRUE(loaded.LoadFromFileIEV(name));
    EXPECT_EQ(loaded.ObjectsCount(), source.ObjectsCount());
    // The file is removed at this point so that the same name then serves as the missing file. An
    // empty name gives false, while a name that cannot be opened throws.
    std::filesystem::remove(name);
    EXPECT_FALSE(loaded.LoadFromFileIEV(""));
    EXPECT_THROW(loaded.LoadFromFileIEV(name), Exception);
}

// A text object (handle 0) and a memo in one format (handle 1).
void AddTextAndMemo(TVidurErVect& layer, const std::u16string& text, const std::u16string& memoText) {
    // The tests address these two as handles 0 and 1, so the layer must be empty when this is
    // called.
    TIEVObjRecord line = Make(iekText, 0, 0, 200, 30);
    line.Text = text;
    layer.AddObjectFromRecord(line);
    TIEVObjRecord memo = Make(iekMemo, 0, 40, 200, 120);
    memo.Text = memoText;
    memo.FormatList.resize(1);
    // A single format covers the memo: its use count and the length of CharFormats both equal the
    // number of UTF-16 units, and all three have to change together.
    memo.FormatList[0].RefCount = static_cast<int32_t>(memo.Text.size());
    memo.CharFormats.assign(memo.Text.size(), 0);
    layer.AddObjectFromRecord(memo);
}

// Undo and the clipboard keep the texts of AddTextAndMemo whole.
void ExpectWholeThroughUndoAndClipboard(TVidurErVect& source, const std::u16string& text,
                                        const std::u16string& memoText) {
    // The state has to be saved before the change, because undo brings back what was there at the
    // time of saving.
    source.SaveObjUndo();
    source.GetObjRecord(0)->Text = source.GetObjRecord(1)->Text = u"changed";
    ASSERT_TRUE(source.UndoObjects());
    EXPECT_EQ(source.GetObjRecord(0)->Text, text);
    EXPECT_EQ(source.GetObjRecord(1)->Text, memoText);
    // Both objects are put on the clipboard and pasted into an empty layer. They keep their order
    // there, so the text is again handle 0 and the memo handle 1.
    source.SelectObject(0);
    source.SelectObject(1);
    source.CopySelectedObjectsToClipboard();
    TVidurErVect pasted;
    ASSERT_EQ(pasted.PasteObjectsFromClipboard(), 2);
    EXPECT_EQ(pasted.GetObjRecord(0)->Text, text);
    EXPECT_EQ(pasted.GetObjRecord(1)->Text, memoText);
    EXPECT_EQ(pasted.GetObjRecord(1)->CharFormats.size(), memoText.size());
}

TEST(VectorStream, TextsOutsideTheCodePageStayWideInMemoryAndAFileSaysWhatItLost) {
    const std::u16string wide = u"Caf\u00E9 \u03A9\u03BC\u03AD\u03B3\u03B1 \u4E2D\u6587 \u20AC \U0001F600";
    TVidurErVect source;
    AddTextAndMemo(source, wide, wide + u"\nsecond");
    // The line break and "second" add seven units to the text.
    const size_t memoSize = wide.size() + 7;
    ExpectWholeThroughUndoAndClipboard(source, wide, wide + u"\nsecond");
    EXPECT_TRUE(source.LostCharacters().empty());
    // A file keeps its texts in the code page: what it could not hold is
    // named, once each, and comes back as "?" (a unit each, so a memo's
    // formats still fit).
    const std::string name = TempObjectFile("wide");
    source.SaveToFileIEV(name);
    // The é and € are in the code page and so are not listed. The others come in order of
    // appearance, and the emoji as one character although it takes two units.
    EXPECT_EQ(source.LostCharacters(), u"\u03A9\u03BC\u03AD\u03B3\u03B1\u4E2D\u6587\U0001F600");
    TVidurErVect loaded;
    ASSERT_TRUE(loaded.LoadFromFileIEV(name));
    // One question mark stands for each unit lost: five for the Greek word, two for the Chinese
    // and two for the emoji, which is a surrogate pair.
    EXPECT_EQ(loaded.GetObjRecord(0)->Text, u"Caf\u00E9 ????? ?? \u20AC ??");
    EXPECT_EQ(loaded.GetObjRecord(1)->Text.size(), memoSize);
    std::filesystem::remove(name);
    // A text the code page holds loses nothing.
    source.GetObjRecord(0)->Text = u"Caf\u00E9 \u20AC";
    source.GetObjRecord(1)->Text = u"plain";
    source.SaveToFileIEV(name);
    // Each save starts the list anew, so the characters lost in the save before are gone.
    EXPECT_TRUE(source.LostCharacters().empty());
    std::filesystem::remove(name);
}

// Texts of the code page that begin with the bytes of UTF-8's byte-order
// mark ("ï»¿" in Windows-1252), some of them followed by valid
// UTF-8, come back whole from undo, the clipboard and a file.
TEST(VectorStream, CodePageTextsThatLookLikeUtf8StayAsTheyAre) {
    const std::u16string mark = u"\u00EF\u00BB\u00BF";
    // After the mark come plain letters, nothing, bytes that form valid UTF-8, bytes that do not,
    // and a letter outside the code page. A reader that guessed the encoding from the first three
    // bytes would alter at least one of them.
    const std::u16string texts[] = {mark + u"abc", mark, mark + u"\u00C3\u00A9t\u00C3\u00A9", mark + u"\u00E9t\u00E9",
                                    mark + u"\u03A9"};
    for (const std::u16string& wide : texts) {
        SCOPED_TRACE(std::string(wide.begin(), wide.end()));
        TVidurErVect source;
        AddTextAndMemo(source, wide, wide);
        ExpectWholeThroughUndoAndClipboard(source, wide, wide);
        // A file: the code page's characters as they were, what it lacks
        // named and "?".
        const std::string name = TempObjectFile("mark");
        source.SaveToFileIEV(name);
        const bool outside = wide.back() == u'\u03A9';
        EXPECT_EQ(source.LostCharacters(), outside ? u"\u03A9" : u"");
        TVidurErVect loaded;
        ASSERT_TRUE(loaded.LoadFromFileIEV(name));
        // Only the last text has a character to lose. Its mark must still come back as three
        // characters, followed by one question mark.
        const std::u16string kept = outside ? mark + u"?" : wide;
        EXPECT_EQ(loaded.GetObjRecord(0)->Text, kept);
        EXPECT_EQ(loaded.GetObjRecord(1)->Text, kept);
        std::filesystem::remove(name);
    }
}

// Undo shared with the processing component keeps texts whole as the
// layer's own does; the component's object files say what the code page lost.
TEST(VectorStream, SharedUndoKeepsWideTextsAndTheComponentNamesWhatAFileLost) {
    const std::u16string wide = u"\u03A9\u03BC\u03AD\u03B3\u03B1 \u4E2D\u6587";
    TVidurErVect layer;
    layer.ObjUndoMode = ieumShared;
    TIEVObjRecord text = Make(iekText, 0, 0, 200, 30);
    text.Text = wide;
    layer.AddObjectFromRecord(text);
    layer.SaveObjUndo();
    layer.GetObjRecord(0)->Text = u"changed";
    // In shared mode the step is taken back through the processing component and not through the
    // layer's UndoObjects, so the objects must have been stored there with their full text.
    layer.GetVidurErProc()->Undo();
    EXPECT_EQ(layer.GetObjRecord(0)->Text, wide);

    const std::string name = TempObjectFile("component-wide");
    TVidurErIO io;
    io.SetAttachedVidurEr(&layer);
    const std::string lost = "Characters the system code page lacks were saved as \"?\": \u03A9\u03BC\u03AD\u03B3\u03B1\u4E2D\u6587";
    io.SaveObjectsToFile(name, 25);
    EXPECT_FALSE(io.AbortFlag);
    // Lost characters are a notice and not a failure: LastError is filled while AbortFlag stays
    // false. A caller that looks only at the flag will not learn of the loss.
    EXPECT_EQ(io.LastError(), lost);
    TMemoryStream stream;
    io.SaveObjectsToStream(stream, 25);
    EXPECT_FALSE(io.AbortFlag);
    EXPECT_EQ(io.LastError(), lost);
    TVidurErVect loaded;
    ASSERT_TRUE(loaded.LoadFromFileIEV(name));
    EXPECT_EQ(loaded.GetObjRecord(0)->Text, u"????? ??");
    layer.GetObjRecord(0)->Text = u"Caf\u00E9 \u20AC";
    io.SaveObjectsToFile(name, 25);
    // A later save that loses nothing has to clear the notice again.
    EXPECT_EQ(io.LastError(), "");
    std::filesystem::remove(name);
}

// A placed picture from the desktop theme's icon of a name, drawn at the
// size asked; a name no theme holds is an error and the object keeps its
// picture.
TEST(VectorStore, AnObjectsPictureFromAThemeIcon) {
    const std::string folder = TestScratchFolder("tw_vect_theme_icon");
    // Files left by an interrupted run would otherwise be found as icons.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/icons/hicolor/16x16/apps");
    {
        TIEBitmap icon;
        icon.Allocate(16, 16, ie24RGB);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                uint8_t* p = icon.GetPixelTRGBPtr(x, y);
                p[0] = 0, p[1] = 0, p[2] = 200;  // red
                // The left half is opaque and the right half clear, so the scaled picture can be
                // checked for alpha on both sides.
                icon.GetAlphaChannel()->GetScanline(y)[x] = x < 8 ? 255 : 0;
            }
        TIOParamsVals params;
        TIEProgressRec progress;
        TFileStream file(folder + "/icons/hicolor/16x16/apps/tw-test-mark.png", TFileMode::Create);
        TIEMask mask;
        IECopyBitmapToMask(*icon.GetAlphaChannel(), mask);
        // Half of the mask is zero, so it is marked as not full before it goes to the PNG writer.
        mask.SetFull(false);
        IEWritePNGStream(file, icon, params, &mask, progress);
    }
    const char* home = std::getenv("XDG_DATA_HOME");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // The values are copied because setenv may invalidate what getenv returned. The old pointers
    // are used afterwards only to tell whether the variable was set at all.
    const std::string keptHome = home ? home : "", keptDirs = dirs ? dirs : "";
    // Both search paths point to the scratch folder, so the icons installed on the machine cannot
    // affect the result.
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("XDG_DATA_DIRS", folder.c_str(), 1);
    TVidurErVect layer;
    const hobj h = layer.AddObjectFromRecord(Make(iekBitmap, 0, 0, 32, 32));
    layer.SetObjBitmapFromIcon(h, "tw-test-mark", 32, 24);
    TIEBitmap* picture = layer.GetBitmap(layer.GetObjRecord(h)->BitmapIdx);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetWidth(), 32);
    EXPECT_EQ(picture->GetHeight(), 24);
    EXPECT_EQ(picture->GetPixelFormat(), ie24RGB);
    // Scaled from 16 to 32 columns, the opaque half covers x 0 to 15 and the clear half the rest.
    // Columns 4 and 28 are far enough from the seam for smoothing not to matter. Byte 2 is red.
    EXPECT_EQ(picture->GetPixelTRGBPtr(4, 12)[2], 200);
    ASSERT_TRUE(picture->GetHasAlphaChannel());
    EXPECT_EQ(picture->GetAlpha(4, 12), 255);
    EXPECT_EQ(picture->GetAlpha(28, 12), 0);
    // The index is noted before the two failing calls, one with an unknown name and one with no
    // width. Neither may detach the picture or put another in its place.
    const int32_t kept = layer.GetObjRecord(h)->BitmapIdx;
    EXPECT_THROW(layer.SetObjBitmapFromIcon(h, "tw-no-such-icon", 32, 32), Exception);
    EXPECT_THROW(layer.SetObjBitmapFromIcon(h, "tw-test-mark", 0, 32), Exception);
    EXPECT_EQ(layer.GetObjRecord(h)->BitmapIdx, kept);
    // A variable that was not set before is removed and not set to an empty text, since the two
    // are different states.
    home ? setenv("XDG_DATA_HOME", keptHome.c_str(), 1) : unsetenv("XDG_DATA_HOME");
    dirs ? setenv("XDG_DATA_DIRS", keptDirs.c_str(), 1) : unsetenv("XDG_DATA_DIRS");
    std::filesystem::remove_all(folder);
}

// ---------------------------------------------------------------- the store

TEST(VectorStore, HandlesStayValidAsTheStoreGrows) {
    TVidurErVect layer;
    // X1 equals the handle, so a record that moved or got lost while the store grew would show at
    // once.
    for (int32_t i = 0; i < 513; ++i) layer.AddObjectFromRecord(Make(iekBox, i, 0, i + 3, 3));
    EXPECT_EQ(layer.ObjectsCount(), 513);
    EXPECT_EQ(layer.GetObjRecord(0)->X1, 0);
    EXPECT_EQ(layer.GetObjRecord(511)->X1, 511);
    EXPECT_EQ(layer.GetObjRecord(hobjLast)->X1, 512);
    // hobjAll names no single object, so it yields no record, whereas hobjLast in the line above
    // stands for the newest one.
    EXPECT_EQ(layer.GetObjRecord(hobjAll), nullptr);
    // A box's corners are put in order; a line keeps its direction.
    EXPECT_EQ(layer.GetObjRect(layer.AddObjectFromRecord(Make(iekBox, 9, 8, 1, 2))), (TRect{1, 2, 9, 8}));
    EXPECT_EQ(layer.GetObjRect(layer.AddObjectFromRecord(Make(iekLine, 9, 8, 1, 2))), (TRect{9, 8, 1, 2}));
}

TEST(VectorStore, SharedPicturesAreCountedAndTheirSlotsReused) {
    TVidurErVect layer;
    TIEBitmap a(4, 4, ie24RGB), b(4, 4, ie24RGB);
    a.Fill(0x102030);
    b.Fill(0x405060);
    const hobj first = layer.AddObjectFromRecord(Make(iekBitmap, 0, 0, 9, 9));
    const hobj second = layer.AddObjectFromRecord(Make(iekBitmap, 0, 0, 9, 9));
    layer.SetObjBitmap(first, &a);
    // A second bitmap with the same pixels: sharing goes by content and not by the address of the
    // bitmap passed in.
    TIEBitmap same(4, 4, ie24RGB);
    same.Fill(0x102030);
    layer.SetObjBitmap(second, &same);
    const int32_t index = layer.GetObjRecord(first)->BitmapIdx;
    EXPECT_EQ(layer.GetObjRecord(second)->BitmapIdx, index);
    EXPECT_EQ(layer.BitmapUseCount(index), 2);
    // Null detaches the picture and lowers its count. At zero, two lines further on, the picture
    // is gone, and its slot is free for the next one.
    layer.SetObjBitmap(first, nullptr);
    EXPECT_EQ(layer.BitmapUseCount(index), 1);
    layer.SetObjBitmap(second, nullptr);
    EXPECT_EQ(layer.GetBitmap(index), nullptr);
    layer.SetObjBitmap(first, &b);
    EXPECT_EQ(layer.GetObjRecord(first)->BitmapIdx, index);  // the free slot again
    // Without sharing, an existing entry is copied.
    layer.ShareBitmaps = false;
    // The first object still uses this entry. With sharing off, the second object must get a copy
    // in a slot of its own, so that changing one leaves the other alone.
    layer.SetObjBitmapIdx(second, index);
    EXPECT_NE(layer.GetObjRecord(second)->BitmapIdx, index);
}

TEST(VectorStore, SelectingGroupingAndOrdering) {
    TVidurErVect layer;
    int notified = 0;
    layer.OnSelectObject = [&](TComponent*) { ++notified; };
    std::vector<hobj> h;
    // All four boxes have the same corners, so every point is equally far from each. Only the
    // drawing order can decide which one is found below.
    for (int i = 0; i < 4; ++i) h.push_back(layer.AddObjectFromRecord(Make(iekBox, 10, 10, 50, 50)));
    layer.GetObjRecord(h[3])->Style = ievsVisible;  // not selectable
    layer.SelectObject(h[3]);
    EXPECT_EQ(layer.SelObjectsCount(), 0);
    // The event comes even though the object refused to be selected, so a handler must not take it
    // as proof that the selection changed.
    EXPECT_EQ(notified, 1);
    layer.SelectInRect(hobjAll, 0, 0, 100, 100);
    EXPECT_EQ(layer.SelObjectsCount(), 3);
    layer.UnselAllObjects();
    layer.SelectObject(h[0]);
    layer.SelectObject(h[2]);
    layer.GroupSelectedObjects();
    layer.UnselAllObjects();
    layer.SelectObject(h[2]);
    EXPECT_TRUE(layer.IsSelObject(h[0]));
    // Any member can be named to dissolve the whole group.
    layer.UngroupObjects(h[0]);
    layer.UnselAllObjects();
    layer.SelectObject(h[2]);
    EXPECT_FALSE(layer.IsSelObject(h[0]));

    // Equal distances: the upper one is found; ordering changes which.
    double distance = 0;
    // The point lies on the top edge, at distance 0 from all four boxes. The uppermost is found,
    // even though it is the one that cannot be selected.
    EXPECT_EQ(layer.FindObjectAt(30, 10, false, distance), h[3]);
    EXPECT_EQ(distance, 0);
    // The order from the bottom up is now 3, 0, 1, 2, so box 2 is found. Bringing 0 to the front
    // gives 3, 1, 2, 0, one step backward 3, 1, 0, 2, and one forward puts it on top again.
    layer.SendObjectToBack(h[3]);
    EXPECT_EQ(layer.FindObjectAt(30, 10, false, distance), h[2]);
    layer.BringObjectToFront(h[0]);
    EXPECT_EQ(layer.GetObjFromIndex(3), h[0]);
    layer.SendObjectBackward(h[0]);
    EXPECT_EQ(layer.GetObjFromIndex(2), h[0]);
    layer.BringObjectForward(h[0]);
    EXPECT_EQ(layer.GetObjFromIndex(3), h[0]);
}

TEST(VectorStore, HitTestingByKind) {
    TVidurErVect layer;
    double d = 0;
    TIEVObjRecord box = Make(iekBox, 10, 10, 50, 50);
    const hobj b = layer.AddObjectFromRecord(box);
    EXPECT_EQ(layer.FindObjectAt(30, 30, false, d), b);
    EXPECT_DOUBLE_EQ(d, 20);  // unfilled: the distance to the nearest edge
    // With this setting the inside of an unfilled box counts as part of it, so the distance there
    // falls to 0.
    layer.SelectClearBoxInterior = true;
    layer.FindObjectAt(30, 30, false, d);
    EXPECT_DOUBLE_EQ(d, 0);
    layer.PickDistance = 5;
    // hobjAll doubles as the answer for nothing found, so a result must be compared with it before
    // it is used as a handle.
    EXPECT_EQ(layer.FindObjectAt(70, 30, false, d), hobjAll);  // 20 pixels away
    EXPECT_EQ(layer.FindObjectAt(54, 30, false, d), b);
    // The pick distance is in screen pixels and the position in bitmap pixels: 5 at 200 % are 2.5.
    // The point at x 54 is 4 from the edge at x 50 and is now missed, and the one at 52 is still
    // hit.
    layer.SetZoom(200);
    EXPECT_EQ(layer.FindObjectAt(54, 30, false, d), hobjAll);  // 2.5 bitmap pixels at 200 %
    EXPECT_EQ(layer.FindObjectAt(52, 30, false, d), b);
}

TEST(VectorStore, CopyAndPasteThroughTheClipboard) {
    TVidurErVect source, target;
    FillLayer(source);
    source.SelectObject(0);
    // Handles 0 and 4 are the line and a bitmap object, so the clipboard has to carry a picture as
    // well as plain settings.
    source.SelectObject(4);
    source.CopySelectedObjectsToClipboard();
    ASSERT_TRUE(target.IsClipboardObjects());
    EXPECT_EQ(target.PasteObjectsFromClipboard(), 2);
    ASSERT_EQ(target.ObjectsCount(), 2);
    EXPECT_EQ(target.SelObjectsCount(), 2);
    ExpectSame(*source.GetObjRecord(0), *target.GetObjRecord(0));
    EXPECT_EQ(target.GetObjRecord(1)->Kind, iekBitmap);
    ASSERT_NE(target.GetBitmap(target.GetObjRecord(1)->BitmapIdx), nullptr);
    // Cut removes them from the source.
    source.CutSelectedObjectsToClipboard();
    // FillLayer made twelve objects, of which two were cut. The copy before it removed none.
    EXPECT_EQ(source.ObjectsCount(), 10);
    EXPECT_EQ(source.SelObjectsCount(), 0);
}

TEST(VectorStore, UndoRestoresTheObjectsAndEventsFollowTheProtocol) {
    TVidurErVect layer;
    int before = 0, changed = 0;
    layer.OnBeforeVectorialChanged = [&](TComponent*) { ++before; };
    layer.OnVectorialChanged = [&](TComponent*) { ++changed; };
    layer.AddObjectFromRecord(Make(iekBox, 1, 1, 5, 5));
    layer.SaveObjUndo();
    // Called twice, the event still comes once. The count of 1 below also covers both ways of
    // adding an object, so neither may announce the same change again.
    layer.DoBeforeVectorialChanged();
    layer.DoBeforeVectorialChanged();  // once per change
    layer.AddNewObject(iekEllipse, {10, 10, 20, 20});
    EXPECT_EQ(before, 1);
    EXPECT_GE(changed, 1);
    EXPECT_EQ(layer.ObjectsCount(), 2);
    EXPECT_EQ(layer.ObjUndoCount(), 1);
    ASSERT_TRUE(layer.UndoObjects());
    EXPECT_EQ(layer.ObjectsCount(), 1);
    // The only saved state has been used up, so there is nothing more to undo and the call says
    // so.
    EXPECT_FALSE(layer.UndoObjects());
    // A limit of 0 turns undo off: saving is allowed but keeps nothing.
    layer.ObjUndoLimit = 0;
    layer.SaveObjUndo();
    EXPECT_EQ(layer.ObjUndoCount(), 0);
}

TEST(VectorStore, AssignCopiesObjectsAndTheirPictures) {
    TVidurErVect source, target;
    FillLayer(source);
    source.SetMeasureScale(3);
    target.Assign(&source);
    ASSERT_EQ(target.ObjectsCount(), source.ObjectsCount());
    EXPECT_EQ(target.MeasureScale(), 3);
    // Object 6 is the text along a curve, which brings its font, curve points and letter angle
    // into the comparison.
    ExpectSame(*source.GetObjRecord(6), *target.GetObjRecord(6));
    // The cast picks the overload for a layer, as a bare null would not say which is meant.
    // Assigning null empties the target.
    target.Assign(static_cast<TVidurErVect*>(nullptr));
    EXPECT_EQ(target.ObjectsCount(), 0);
}

// ---------------------------------------------------------------- through the input/output component

TEST(VectorFiles, TheComponentSavesAndLoadsObjectFiles) {
    const std::string name = TempObjectFile("component");
    TVidurErVect source;
    FillLayer(source);
    TVidurErIO writer;
    writer.SetAttachedVidurEr(&source);
    writer.SaveToFile(name);
    ASSERT_FALSE(writer.AbortFlag) << writer.LastError();
    TFileStream check(name, TFileMode::OpenRead);
    EXPECT_TRUE(IEVIsObjectStream(check));

    TVidurErVect target;
    TVidurErIO reader;
    reader.SetAttachedVidurEr(&target);
    reader.LoadFromFile(name);
    ASSERT_FALSE(reader.AbortFlag) << reader.LastError();
    EXPECT_EQ(reader.ImageParams.FileType, 25);
    ASSERT_EQ(target.ObjectsCount(), source.ObjectsCount());
    // The image is a transparent sheet as large as the objects reach.
    TRect extent{};
    source.GetObjectsExtent(extent);
    // The sheet runs from the origin to the far corner of the extent, so its size is Right by
    // Bottom and not the extent's width and height. Objects keep their coordinates.
    EXPECT_EQ(target.GetIEBitmap()->GetWidth(), extent.Right);
    EXPECT_EQ(target.GetIEBitmap()->GetHeight(), extent.Bottom);
    EXPECT_EQ(target.GetIEBitmap()->GetAlpha(3, 3), 0);

    // Other data under the objects' type: refused, the objects stay.
    TMemoryStream junk(std::vector<uint8_t>(64, 'x'));
    // Here the type is given and not detected, so the reader cannot fall back on another format
    // and has to refuse the data.
    reader.LoadFromStreamFormat(junk, 25);
    EXPECT_TRUE(reader.AbortFlag);
    EXPECT_EQ(target.ObjectsCount(), source.ObjectsCount());
    // Streams of type 25 are written too; the layered types are read only.
    TMemoryStream stream;
    writer.SaveToStream(stream, 25);
    EXPECT_FALSE(writer.AbortFlag);
    stream.SetPosition(0);
    EXPECT_TRUE(IEVIsObjectStream(stream));
    TMemoryStream none;
    writer.SaveToStream(none, 27);
    EXPECT_TRUE(writer.AbortFlag);
    // A type that cannot be written must be refused before the first byte, leaving the stream
    // empty.
    EXPECT_EQ(none.GetSize(), 0);
    std::filesystem::remove(name);
}

// ---------------------------------------------------------------- in a window

TEST(VectorView, ObjectsFollowTheZoomAndSelectedOnesShowGrips) {
    // The form is declared before the view, so the view, which names it as owner and parent, is
    // destroyed first.
    TCustomControl form{nullptr};
    TVidurErVect view{&form};
    form.SetBounds(0, 0, 340, 280);
    form.Handle();
    // With no border, no scroll bars and no centring, the image starts at the view's corner.
    // Bitmap position 28 at 200 % is then 56, which the test checks before using it.
    view.SetBorderStyle(bsNone);
    view.SetScrollBars(ssNone);
    view.SetBounds(0, 0, 300, 240);
    view.GetIEBitmap()->Allocate(100, 80, ie24RGB);
    view.GetIEBitmap()->Fill(0xFFFFFF);
    view.SetParent(&form);
    view.SetCenter(false);
    TIEVObjRecord box = Make(iekBox, 10, 10, 29, 29);
    box.BrushColor = kBlue, box.BrushStyle = bsSolid, box.PenColor = kBlue;
    const hobj h = view.AddObjectFromRecord(box);
    view.SetZoom(200);
    view.Update();
    auto shown = [&](int32_t x, int32_t y) {
        // Painting waits for a message, so the view is invalidated and the queue run before the
        // pixel is read. Otherwise the surface would still show the state before the last change.
        view.Invalidate();
        Application().ProcessMessages();
        // The surface has four bytes a pixel with blue first. Blue goes to the top of the number,
        // giving a TColor that can be compared with kBlue and kWhite.
        const uint8_t* p = view.NativeWindow()->Surface().ScanLine(y) + 4 * x;
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];  // as a TColor
    };
    const int32_t inside = view.BitmapToViewX(28);
    EXPECT_EQ(inside, 56);
    EXPECT_EQ(shown(inside, view.BitmapToViewY(28)), kBlue);
    // Bitmap column 31 is just past the box, which ends at 29, so this shows that the box was not
    // drawn larger than the zoom calls for.
    EXPECT_EQ(shown(view.BitmapToViewX(31), view.BitmapToViewY(20)), kWhite);
    // The image keeps its own pixels.
    EXPECT_EQ(view.GetIEBitmap()->GetPixelTRGB(20, 20), (TRGB{255, 255, 255}));
    view.SelectObject(h);
    // A grip circle centred on the top-left corner.
    EXPECT_NE(shown(view.BitmapToViewX(10) - 3, view.BitmapToViewY(10) - 3), kWhite);
    view.UnselAllObjects();
    EXPECT_EQ(shown(view.BitmapToViewX(10) - 3, view.BitmapToViewY(10) - 3), kWhite);
}
