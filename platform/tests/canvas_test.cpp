// The drawing canvas and its anti-aliased half: the pixel rules of lines,
// boxes, hatches, pens and smoothing, blits, and text measured against what
// FreeType itself gives for the face fontconfig picks.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "platform/canvas.h"
#include "platform/graphics.h"
#include "platform/region.h"
#include "platform/testing/peak_memory.h"

namespace {

constexpr TColor kWhite = 0xFFFFFF;

TBitmap White(int32_t width, int32_t height, TPixelFormat format = TPixelFormat::pf24bit) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(width, height);
    TCanvas canvas(bitmap);
    canvas.Brush.Color = kWhite;
    canvas.FillRect(TRect{0, 0, width, height});
    return bitmap;
}

// Pixels that are not white, and the colours seen.
struct TInk {
    TRect Box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};  // inclusive
    int32_t Count = 0;
    std::set<TColor> Colors;
};

TInk InkOf(TBitmap& bitmap) {
    TCanvas canvas(bitmap);
    TInk ink;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x) {
            const TColor c = canvas.GetPixel(x, y);
            if (c == kWhite) continue;
            ++ink.Count;
            ink.Colors.insert(c);
            ink.Box.Left = std::min(ink.Box.Left, x);
            ink.Box.Top = std::min(ink.Box.Top, y);
            ink.Box.Right = std::max(ink.Box.Right, x);
            ink.Box.Bottom = std::max(ink.Box.Bottom, y);
        }
    return ink;
}

bool Painted(TBitmap& bitmap, int32_t x, int32_t y) { return TCanvas(bitmap).GetPixel(x, y) != kWhite; }

}  // namespace

// One table of the canvas's rules; each case draws on a white 32 x 32
// bitmap and checks what it left.
TEST(CanvasTest, PixelRules) {
    struct TCase {
        const char* name;
        void (*draw)(TCanvas&, TGraphics&);
        void (*check)(TBitmap&);
    } cases[] = {
        {"a line leaves out its last point",
         [](TCanvas& c, TGraphics&) {
             c.MoveTo(2, 3);
             c.LineTo(9, 3);
         },
         [](TBitmap& b) {
             const TInk ink = InkOf(b);
             EXPECT_EQ(ink.Count, 7);
             EXPECT_EQ(ink.Box, (TRect{2, 3, 8, 3}));
         }},
        {"a rectangle's outline lies inside its box, fill one less without a pen",
         [](TCanvas& c, TGraphics&) {
             c.Brush.Color = 0x0000FF;
             c.Rectangle(0, 0, 10, 10);
             c.Pen.Style = PS_NULL;
             c.Rectangle(20, 20, 30, 30);
         },
         [](TBitmap& b) {
             TCanvas c(b);
             EXPECT_EQ(c.GetPixel(9, 9), 0);
             EXPECT_EQ(c.GetPixel(10, 10), kWhite);
             EXPECT_EQ(c.GetPixel(5, 5), 0x0000FF);
             EXPECT_EQ(c.GetPixel(28, 28), 0x0000FF);
             EXPECT_EQ(c.GetPixel(29, 29), kWhite);
         }},
        {"an anti-aliased outline lines up with a fill of the same rectangle",
         [](TCanvas&, TGraphics& g) {
             g.SetAntialias(true);
             g.DrawRectangle(TGraphicsPen{}, 2, 2, 9, 9);  // the box (2, 2, 12, 12) drawn as its outline
             g.FillRectangle(TGraphicsBrush{}, 16, 2, 10, 10);
         },
         [](TBitmap& b) {
             TCanvas c(b);
             for (int32_t y = 0; y < 14; ++y)
                 for (int32_t x = 0; x < 14; ++x) {
                     const bool ring = x >= 2 && x <= 11 && y >= 2 && y <= 11 && (x == 2 || x == 11 || y == 2 || y == 11);
                     const bool filled = c.GetPixel(x + 14, y) == 0;
                     EXPECT_EQ(c.GetPixel(x, y), ring ? 0 : kWhite) << x << "," << y;
                     // The fill covers exactly what the outline bounds.
                     EXPECT_EQ(filled, x >= 2 && x <= 11 && y >= 2 && y <= 11) << x << "," << y;
                 }
         }},
        {"a hatch repeats every 8 pixels from the origin",
         [](TCanvas& c, TGraphics& g) {
             c.Brush.Style = BS_HATCHED;
             c.Brush.Hatch = HS_DIAGCROSS;
             c.Brush.Color = 0;
             c.FillRect(TRect{0, 0, 16, 32});
             g.FillRectangle(TGraphicsBrush{0xFF000000, HS_DIAGCROSS, 0}, 16, 0, 16, 32);
         },
         [](TBitmap& b) {
             for (int32_t y = 0; y < 24; ++y)
                 for (int32_t x = 0; x < 24; ++x) {
                     EXPECT_EQ(Painted(b, x, y), Painted(b, x + 8, y)) << x << "," << y;
                     EXPECT_EQ(Painted(b, x, y), Painted(b, x, y + 8)) << x << "," << y;
                 }
             // Not a shorter period, and both halves draw the same pattern.
             EXPECT_NE(Painted(b, 0, 0), Painted(b, 4, 0));
             for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(Painted(b, x, 5), Painted(b, x + 16, 5));
         }},
        {"a clear pen draws nothing",
         [](TCanvas& c, TGraphics& g) {
             c.Pen.Style = PS_NULL;
             c.Brush.Style = BS_NULL;
             c.MoveTo(0, 0);
             c.LineTo(30, 30);
             c.Rectangle(1, 1, 20, 20);
             c.Ellipse(1, 1, 20, 20);
             g.DrawLine(TGraphicsPen{0x00FF0000}, 0, 0, 30, 30);
             g.DrawEllipse(TGraphicsPen{0x00000000, 5}, 2, 2, 20, 20);
         },
         [](TBitmap& b) { EXPECT_EQ(InkOf(b).Count, 0); }},
        {"an anti-aliased ellipse has intermediate coverage",
         [](TCanvas&, TGraphics& g) {
             g.SetAntialias(true);
             g.FillEllipse(TGraphicsBrush{}, 3, 3, 25, 21);
         },
         [](TBitmap& b) { EXPECT_GT(InkOf(b).Colors.size(), 4u); }},
        {"the fast mode has none",
         [](TCanvas&, TGraphics& g) {
             g.SetAntialias(false);
             g.FillEllipse(TGraphicsBrush{}, 3, 3, 25, 21);
             g.DrawEllipse(TGraphicsPen{0xFF000000, 2.5f}, 3, 3, 25, 21);
         },
         [](TBitmap& b) {
             const TInk ink = InkOf(b);
             EXPECT_EQ(ink.Colors, (std::set<TColor>{0}));
             EXPECT_GT(ink.Count, 300);
         }},
        {"a half-transparent brush blends",
         [](TCanvas&, TGraphics& g) { g.FillRectangle(TGraphicsBrush{0x80000000}, 0, 0, 4, 4); },
         [](TBitmap& b) { EXPECT_EQ(TCanvas(b).GetPixel(1, 1), RGBColor(127, 127, 127)); }},
        {"an ellipse and a pie stay inside their box",
         [](TCanvas& c, TGraphics&) {
             c.Ellipse(0, 0, 11, 7);
             c.Brush.Color = 0;
             c.Pie(TRect{12, 12, 30, 30}, TPoint{30, 21}, TPoint{21, 12});
         },
         [](TBitmap& b) {
             TInk ink = InkOf(b);
             EXPECT_EQ(ink.Box, (TRect{0, 0, 29, 21}));  // the quarter reaches down to the centre
             TCanvas c(b);
             EXPECT_TRUE(Painted(b, 5, 0));
             EXPECT_TRUE(Painted(b, 0, 3));
             EXPECT_FALSE(Painted(b, 0, 0));
             // The pie is the upper right quarter: its lower left is empty.
             EXPECT_TRUE(Painted(b, 27, 18));
             EXPECT_FALSE(Painted(b, 15, 26));
             EXPECT_EQ(c.GetPixel(24, 16), 0);
             EXPECT_EQ(c.GetPixel(5, 3), kWhite);  // the ellipse's white brush
         }},
        {"drawing stays inside the clip rectangle",
         [](TCanvas& c, TGraphics& g) {
             c.IntersectClipRect(TRect{10, 10, 20, 20});
             c.Brush.Color = 0;
             c.FillRect(TRect{0, 0, 32, 32});
             g.FillEllipse(TGraphicsBrush{}, 0, 0, 32, 32);
             c.SetPixel(5, 5, 0);
         },
         [](TBitmap& b) { EXPECT_EQ(InkOf(b).Box, (TRect{10, 10, 19, 19})); }},
        // The end dots of a pen far wider than the canvas are clipped, not
        // walked row by row over the pen's width.
        {"a pen wider than any canvas covers the canvas at once",
         [](TCanvas& c, TGraphics&) {
             c.Pen.Width = 1 << 30;
             c.MoveTo(4, 4);
             c.LineTo(20, 20);
         },
         [](TBitmap& b) { EXPECT_EQ(InkOf(b).Count, 32 * 32); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap = White(32, 32);
        TCanvas canvas(bitmap);
        TGraphics graphics(canvas);
        c.draw(canvas, graphics);
        c.check(bitmap);
    }
}

TEST(CanvasTest, OtherPixelFormatsTakeTheSameDrawing) {
    for (TPixelFormat format : {TPixelFormat::pf32bit, TPixelFormat::pf16bit, TPixelFormat::pf8bit}) {
        TBitmap bitmap = White(20, 20, format);
        TCanvas canvas(bitmap);
        canvas.Brush.Color = 0;
        canvas.FillRect(TRect{2, 3, 7, 9});
        TGraphics(canvas).FillRectangle(TGraphicsBrush{}, 10, 10, 5, 5);
        const TInk ink = InkOf(bitmap);
        EXPECT_EQ(ink.Count, 30 + 25);
        EXPECT_EQ(ink.Box, (TRect{2, 3, 14, 14}));
    }
}

TEST(CanvasTest, BlitsCopyStretchAndMixThroughTheCopyMode) {
    TBitmap source = White(4, 2);
    TCanvas(source).SetPixel(1, 0, 0x0000FF);
    TBitmap target = White(12, 8);
    TCanvas canvas(target);
    canvas.Draw(0, 0, source);
    EXPECT_EQ(canvas.GetPixel(1, 0), 0x0000FF);
    canvas.StretchDraw(TRect{4, 2, 12, 6}, source);  // two by two
    EXPECT_EQ(canvas.GetPixel(6, 2), 0x0000FF);
    EXPECT_EQ(canvas.GetPixel(7, 3), 0x0000FF);
    EXPECT_EQ(canvas.GetPixel(8, 3), kWhite);
    canvas.CopyMode = SRCINVERT;
    canvas.CopyRect(TRect{0, 0, 4, 2}, source, TRect{0, 0, 4, 2});
    EXPECT_EQ(canvas.GetPixel(1, 0), 0);  // x xor x
    EXPECT_EQ(canvas.GetPixel(0, 0), 0);
    // Halftone averages what a pixel covers.
    TBitmap half = White(2, 1);
    TCanvas halfCanvas(half);
    halfCanvas.StretchMode = HALFTONE;
    TBitmap stripes = White(4, 1);
    TCanvas(stripes).SetPixel(0, 0, 0);
    TCanvas(stripes).SetPixel(2, 0, 0);
    halfCanvas.StretchDraw(TRect{0, 0, 2, 1}, stripes);
    EXPECT_EQ(halfCanvas.GetPixel(0, 0), RGBColor(128, 128, 128));
}

// A copy between pictures of 24 and 32 bits a pixel, each way, as a double
// buffer of the device's format goes onto a window's surface: every pixel
// takes the source's colour and the destination keeps its fourth byte (two
// pictures of 32 bits a pixel in one stated format copy whole rows), and
// nothing lands outside the destination.
TEST(CanvasTest, CopiesBetweenDirectColourFormatsTakeTheColourAndKeepTheFourthByte) {
    const TPixelFormat formats[] = {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pfDevice};
    const auto bytes = [](TPixelFormat format) { return format == TPixelFormat::pf24bit ? 3 : 4; };
    for (const TPixelFormat from : formats) {
        for (const TPixelFormat to : formats) {
            SCOPED_TRACE(testing::Message() << "from " << int(from) << " to " << int(to));
            TBitmap source;
            source.SetPixelFormat(from);
            source.SetSize(7, 5);
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7 * bytes(from); ++x) source.ScanLine(y)[x] = static_cast<uint8_t>(x * 31 + y * 17 + 5);
            TBitmap target;
            target.SetPixelFormat(to);
            target.SetSize(9, 6);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 9 * bytes(to); ++x) target.ScanLine(y)[x] = bytes(to) == 4 && x % 4 == 3 ? 0x77 : 0xA0;
            TCanvas(target).CopyRect(TRect{3, 2, 10, 7}, source, TRect{0, 0, 7, 5});  // past two edges
            const bool wholeRows = from == to && from != TPixelFormat::pfDevice;
            for (int y = 0; y < 6; ++y) {
                for (int x = 0; x < 9; ++x) {
                    const bool copied = x >= 3 && y >= 2;
                    const uint8_t* pixel = target.ScanLine(y) + x * bytes(to);
                    const uint32_t colour = pixel[0] | pixel[1] << 8 | pixel[2] << 16;
                    EXPECT_EQ(colour, copied ? source.PixelColor(source.ScanLine(y - 2), x - 3) : 0xA0A0A0u) << x << "," << y;
                    if (bytes(to) == 4)
                        EXPECT_EQ(pixel[3], copied && wholeRows ? source.ScanLine(y - 2)[(x - 3) * 4 + 3] : 0x77) << x << "," << y;
                }
            }
        }
    }
}

// The text's ink and extent against FreeType's own rendering of the same
// string by the face fontconfig chooses for the name.
TEST(CanvasTest, TextHasTheInkBoxAndExtentFreeTypeGives) {
    const std::u16string text = u"Quartz, gyp!";
    const int32_t em = 22;
    TBitmap bitmap = White(260, 60);
    TCanvas canvas(bitmap);
    canvas.Font.Name = "Arial";
    canvas.Font.Height = -em;
    canvas.Font.Color = 0;
    canvas.Brush.Style = BS_NULL;
    canvas.TextOut(7, 9, text);
    const TSize extent = canvas.TextExtent(text);
    const TInk ink = InkOf(bitmap);

    // The face: fontconfig's match for the name.
    FcInit();
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    ASSERT_NE(match, nullptr);
    FcChar8* file = nullptr;
    int index = 0;
    FcPatternGetString(match, FC_FILE, 0, &file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    const std::string path = reinterpret_cast<const char*>(file);
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    EXPECT_EQ(canvas.FontFace().FileName(), path);

    FT_Library library;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, path.c_str(), index, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, em);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    const int32_t ascent = static_cast<int32_t>(std::ceil(double(os2->usWinAscent) * em / face->units_per_EM - 1e-9));
    const int32_t descent = static_cast<int32_t>(std::ceil(double(os2->usWinDescent) * em / face->units_per_EM - 1e-9));
    TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    int32_t penX = 7;
    const int32_t baseline = 9 + ascent;
    for (char16_t c : text) {
        ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_RENDER), 0);
        const FT_GlyphSlot slot = face->glyph;
        for (unsigned y = 0; y < slot->bitmap.rows; ++y)
            for (unsigned x = 0; x < slot->bitmap.width; ++x)
                if (slot->bitmap.buffer[y * static_cast<unsigned>(slot->bitmap.pitch) + x]) {
                    const int32_t px = penX + slot->bitmap_left + static_cast<int32_t>(x);
                    const int32_t py = baseline - slot->bitmap_top + static_cast<int32_t>(y);
                    box.Left = std::min(box.Left, px);
                    box.Top = std::min(box.Top, py);
                    box.Right = std::max(box.Right, px);
                    box.Bottom = std::max(box.Bottom, py);
                }
        penX += static_cast<int32_t>((slot->advance.x + 32) >> 6);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    EXPECT_EQ(extent, (TSize{penX - 7, ascent + descent}));
    EXPECT_EQ(ink.Box, box);
    EXPECT_GT(ink.Colors.size(), 2u);  // smoothed edges
    EXPECT_EQ(canvas.PenPos, (TPoint{penX, 9}));
}

// Letters larger than the shared glyph cache holds are measured without
// being rendered and only those reaching the clip are rendered: the part
// drawn through a small clip is the same as that part of the whole text, and
// the extent is FreeType's sum of advances as for small letters.
TEST(CanvasTest, LargeLettersThroughASmallClipAreThatPartOfTheWholeText) {
    const std::u16string text = u"Wj/gQ";
    auto draw = [&](TBitmap& bitmap, const TRect* clip) {
        TCanvas canvas(bitmap);
        canvas.Font.Name = "DejaVu Sans";
        canvas.Font.Height = -400;
        canvas.Font.Color = 0;
        canvas.Brush.Style = BS_NULL;
        if (clip) canvas.IntersectClipRect(*clip);
        canvas.TextOut(10, 0, text);
        return canvas.TextExtent(text);
    };
    TBitmap whole = White(1400, 480);
    const TSize extent = draw(whole, nullptr);
    ASSERT_GT(extent.cx, 1000);
    // A band across the second and third letters' edge, and a corner of the
    // first letter: the clipped drawings take nothing more or less.
    for (const TRect clip : {TRect{380, 150, 470, 230}, TRect{0, 0, 40, 30}, TRect{900, 400, 1400, 480}}) {
        TBitmap part = White(1400, 480);
        EXPECT_EQ(draw(part, &clip), extent);
        int32_t differences = 0, inked = 0;
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 1400; ++x) {
                const bool inside = x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom;
                const TColor expected = inside ? TCanvas(whole).GetPixel(x, y) : kWhite;
                const TColor got = TCanvas(part).GetPixel(x, y);
                differences += got != expected;
                inked += inside && expected != kWhite;
            }
        EXPECT_EQ(differences, 0) << clip.Left << "," << clip.Top;
        if (clip.Left == 380) EXPECT_GT(inked, 100);
    }
}

// A canvas on a bitmap of device pixel ratio 2 takes layout pixels: what
// lies on whole pixels comes out as the same picture with every pixel a 2 x 2
// block, while text and curves are drawn at the full density.
namespace {

TBitmap WhiteAt(int32_t width, int32_t height, int32_t ratio) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetDevicePixelRatio(ratio);
    bitmap.SetSize(width * ratio, height * ratio);
    TCanvas canvas(bitmap);
    canvas.Brush.Color = kWhite;
    canvas.FillRect(TRect{0, 0, width, height});
    return bitmap;
}

uint32_t RawPixel(const TBitmap& bitmap, int32_t x, int32_t y) {
    const uint8_t* p = bitmap.ScanLine(y) + x * 4;
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

}  // namespace

TEST(CanvasTest, AtRatioTwoWholePixelDrawingIsTheSamePictureInBlocks) {
    TBitmap tile = WhiteAt(3, 2, 1);
    {
        TCanvas canvas(tile);
        canvas.SetPixel(0, 0, 0x0000FF);
        canvas.SetPixel(2, 1, 0x00FF00);
    }
    const std::function<void(TCanvas&)> scenes[] = {
        [](TCanvas& c) { c.Brush.Color = 0xFF0000; c.FillRect({3, 4, 17, 9}); },
        [](TCanvas& c) { c.Brush.Color = 0x00AA00; c.FrameRect({2, 2, 20, 15}); },
        [](TCanvas& c) { c.Pen.Color = 0; c.MoveTo(1, 1); c.LineTo(20, 13); c.LineTo(5, 18); },
        [](TCanvas& c) { c.Pen.Color = 0; c.Pen.Style = PS_DOT; c.MoveTo(0, 10); c.LineTo(24, 10); },
        [](TCanvas& c) { c.Pen.Color = 0x0000FF; c.Brush.Color = 0xFFFF00; c.Rectangle(4, 3, 18, 16); },
        [](TCanvas& c) { c.Brush.Style = BS_HATCHED; c.Brush.Hatch = HS_DIAGCROSS; c.Brush.Color = 0; c.FillRect({0, 0, 24, 20}); },
        [](TCanvas& c) { c.SetPixel(7, 7, 0x123456); c.SetPixel(23, 19, 0x654321); },
        [&tile](TCanvas& c) { c.Draw(5, 6, tile); c.StretchDraw({10, 10, 16, 14}, tile); c.TileRect({0, 15, 11, 20}, tile); },
        [](TCanvas& c) {
            // Clipping by a combined region, in layout pixels.
            TRegion region(TRect{2, 2, 10, 10});
            region.Combine(TRegion(TRect{8, 8, 20, 18}), RGN_OR);
            c.SelectClipRegion(&region);
            c.ExcludeClipRect({4, 4, 6, 6});
            c.Brush.Color = 0x808080;
            c.FillRect({0, 0, 24, 20});
            EXPECT_EQ(c.ClipRect(), (TRect{2, 2, 20, 18}));
        },
    };
    int scene = 0;
    for (const auto& draw : scenes) {
        SCOPED_TRACE(scene++);
        TBitmap one = WhiteAt(24, 20, 1), two = WhiteAt(24, 20, 2);
        TCanvas a(one), b(two);
        EXPECT_EQ(b.Width(), 24);
        EXPECT_EQ(b.Height(), 20);
        draw(a);
        draw(b);
        int differ = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 48; ++x) differ += RawPixel(two, x, y) != RawPixel(one, x / 2, y / 2);
        EXPECT_EQ(differ, 0);
        // The pen position stays in layout pixels.
        EXPECT_EQ(b.PenPos, a.PenPos);
    }
}

TEST(CanvasTest, AtRatioTwoTextAndCurvesAreDrawnAtTheFullDensity) {
    TBitmap one = WhiteAt(120, 40, 1), two = WhiteAt(120, 40, 2);
    TCanvas a(one), b(two);
    for (TCanvas* c : {&a, &b}) {
        c->Font.Name = "DejaVu Sans";
        c->Font.Height = -14;
        c->Brush.Style = BS_NULL;
        c->TextOut(4, 4, u"Crisp Ag");
        c->Pen.Color = 0xFF;
        c->Brush.Style = BS_SOLID;
        c->Brush.Color = 0xFF;
        c->Ellipse(80, 5, 110, 35);
    }
    // Measured in layout pixels, the same at both densities (a line is as
    // long at every density, so layouts do not change with the screen).
    EXPECT_EQ(b.TextExtent(u"Crisp Ag"), a.TextExtent(u"Crisp Ag"));
    EXPECT_EQ(b.PenPos, a.PenPos);
    // The text's ink spans twice the device pixels, and is not the small
    // text blown up: many 2 x 2 blocks hold more than one shade.
    int mixedBlocks = 0, text = 0;
    for (int32_t y = 0; y < 80; y += 2)
        for (int32_t x = 0; x < 150; x += 2) {
            const uint32_t p = RawPixel(two, x, y);
            if (p != RawPixel(two, x + 1, y) || p != RawPixel(two, x, y + 1) || p != RawPixel(two, x + 1, y + 1)) ++mixedBlocks;
            for (int32_t k = 0; k < 4; ++k) text += RawPixel(two, x + k % 2, y + k / 2) != 0xFFFFFF;
        }
    EXPECT_GT(mixedBlocks, 40);
    int textOne = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 75; ++x) textOne += RawPixel(one, x, y) != 0xFFFFFF;
    EXPECT_NEAR(double(text) / textOne, 4.0, 1.2);
    // The ellipse covers four times the pixels.
    int ellipseOne = 0, ellipseTwo = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 80; x < 120; ++x) ellipseOne += RawPixel(one, x, y) == 0xFF0000;
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 160; x < 240; ++x) ellipseTwo += RawPixel(two, x, y) == 0xFF0000;
    EXPECT_NEAR(double(ellipseTwo) / ellipseOne, 4.0, 0.3);
}

TEST(CanvasTest, AtRatioTwoSmoothFiguresTakeLayoutCoordinates) {
    TBitmap one = WhiteAt(40, 40, 1), two = WhiteAt(40, 40, 2);
    for (TBitmap* bitmap : {&one, &two}) {
        TCanvas canvas(*bitmap);
        TGraphics graphics(canvas);
        graphics.FillEllipse(TGraphicsBrush{}, 10, 10, 20, 20);
        graphics.DrawLine(TGraphicsPen{0xFFFF0000u, 2, 0}, 0, 38, 39, 38);
    }
    // The disc's centre is dark in both, at the same layout place.
    EXPECT_EQ(RawPixel(one, 20, 20), 0u);
    EXPECT_EQ(RawPixel(two, 40, 40), 0u);
    EXPECT_EQ(RawPixel(two, 4, 4), 0xFFFFFFu);
    // Its coverage is four times the pixels; the line lies on the same row.
    auto dark = [](const TBitmap& b) {
        int n = 0;
        for (int32_t y = 0; y < b.Height(); ++y)
            for (int32_t x = 0; x < b.Width(); ++x) n += RawPixel(b, x, y) == 0;
        return n;
    };
    EXPECT_NEAR(double(dark(two)) / dark(one), 4.0, 0.4);
    EXPECT_EQ(RawPixel(two, 40, 76), 0xFF0000u);  // red (blue first in memory)
}

TEST(CanvasTest, AFaceOpenedByManyThreadsAtOnceIsOneFaceThatDrawsAsAlone) {
    // A face no test opened before: the first threads to ask open it once
    // between them (the others wait for it), and each draws as a canvas
    // alone would.
    TCanvasFont font;
    font.Name = "DejaVu Serif";
    font.Italic = true;
    font.Height = -17;
    ASSERT_FALSE(TCanvas::FaceReady(font));
    auto draw = [&font](TBitmap& bitmap) {
        bitmap.SetPixelFormat(TPixelFormat::pf32bit);
        bitmap.SetSize(160, 30);
        TCanvas canvas(bitmap);
        canvas.Brush.Color = 0xFFFFFF;
        canvas.FillRect({0, 0, 160, 30});
        canvas.Font = font;
        canvas.TextOut(2, 2, u"Threads agree");
    };
    std::vector<TBitmap> drawn(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < drawn.size(); ++i)
        threads.emplace_back([&, i] {
            if (i % 2) TCanvas::PrepareFace(font);
            draw(drawn[i]);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(TCanvas::FaceReady(font));
    TBitmap alone;
    draw(alone);
    int inked = 0;
    for (const TBitmap& bitmap : drawn)
        for (int32_t y = 0; y < 30; ++y) {
            ASSERT_EQ(std::memcmp(bitmap.ScanLine(y), alone.ScanLine(y), 160 * 4), 0) << "row " << y;
            for (int32_t x = 0; x < 160; ++x) inked += alone.ScanLine(y)[x * 4] < 128;
        }
    EXPECT_GT(inked, 100);
}

// A text's height is its extent's height, whatever the text, at every
// density and in a call of layout pixels: TextHeight draws no character.
TEST(CanvasTest, TextHeightIsTheExtentsHeightForAnyText) {
    for (const int32_t ratio : {1, 2}) {
        TBitmap bitmap = WhiteAt(40, 20, ratio);
        TCanvas canvas(bitmap);
        for (const char* name : {"Arial", "Tahoma", "MS Sans Serif"}) {
            for (const int32_t height : {-11, -16, 14}) {
                canvas.Font.Name = name;
                canvas.Font.Height = height;
                for (const char* text : {"", "Wg", "Quartz, gyp!", "\xc3\x84\xc3\xa9"}) {
                    SCOPED_TRACE(testing::Message() << "ratio " << ratio << ", " << name << " " << height << ": " << text);
                    EXPECT_EQ(canvas.TextHeight(text), canvas.TextExtent(std::string(text)).cy);
                    EXPECT_GT(canvas.TextHeight(text), 0);
                }
            }
        }
    }
}

// A flood fill takes what a fill pixel by pixel takes: pictures of blobs and
// noise in three colours, rows that cross whole words and parts of them,
// every pixel format, both kinds, with and without a clip of any shape.
TEST(CanvasTest, FloodFillTakesWhatAFillPixelByPixelTakes) {
    constexpr TColor kBrush = 0x3050A0;
    const TColor colours[] = {0x00FF00, 0x0000FF, 0x101010};
    std::mt19937 random(7);
    auto picture = [&](int32_t width, int32_t height, TPixelFormat format) {
        TBitmap bitmap = White(width, height, format);
        TCanvas canvas(bitmap);
        canvas.Pen.Style = PS_NULL;
        for (int i = 0; i < 12; ++i) {
            canvas.Brush.Color = colours[random() % 3];
            const int32_t x = int32_t(random() % width), y = int32_t(random() % height);
            const TRect box{x, y, x + 1 + int32_t(random() % width), y + 1 + int32_t(random() % height)};
            if (i % 2) canvas.Ellipse(box);
            else canvas.FillRect(box);
        }
        for (int i = 0; i < width * height / 20; ++i)
            canvas.SetPixel(int32_t(random() % width), int32_t(random() % height), colours[random() % 3]);
        return bitmap;
    };
    // Four-connected, through GetPixel (which answers -1 outside the clip).
    auto reference = [](TCanvas& canvas, int32_t width, int32_t height, TPoint start, TColor colour, bool surface) {
        std::vector<uint8_t> taken(size_t(width) * height, 0);
        auto in = [&](int32_t x, int32_t y) {
            if (x < 0 || y < 0 || x >= width || y >= height || taken[size_t(y) * width + x]) return false;
            const TColor c = canvas.GetPixel(x, y);
            return c != -1 && (c == colour) == surface;
        };
        std::deque<TPoint> queue;
        if (in(start.X, start.Y)) {
            taken[size_t(start.Y) * width + start.X] = 1;
            queue.push_back(start);
        }
        while (!queue.empty()) {
            const TPoint p = queue.front();
            queue.pop_front();
            for (const TPoint n : {TPoint{p.X - 1, p.Y}, TPoint{p.X + 1, p.Y}, TPoint{p.X, p.Y - 1}, TPoint{p.X, p.Y + 1}})
                if (in(n.X, n.Y)) {
                    taken[size_t(n.Y) * width + n.X] = 1;
                    queue.push_back(n);
                }
        }
        return taken;
    };
    int filled = 0;
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pf8bit})
        for (const TSize size : {TSize{1, 5}, TSize{63, 9}, TSize{64, 40}, TSize{65, 30}, TSize{150, 70}})
            for (int clip = 0; clip < 3; ++clip)
                for (int round = 0; round < 4; ++round) {
                    const int32_t width = size.cx, height = size.cy;
                    TBitmap bitmap = picture(width, height, format);
                    TBitmap expected = bitmap;
                    const TRegion clips[] = {TRegion(TRect{0, 0, width, height}), TRegion(TRect{width / 4, 1, width, height - 1}),
                                             TRegion::Ellipse(TRect{-3, -2, width + 1, height + 3})};
                    const TPoint start{int32_t(random() % width), int32_t(random() % height)};
                    const bool surface = round % 2 == 0;
                    TCanvas canvas(bitmap), check(expected);
                    if (clip) {
                        canvas.SelectClipRegion(&clips[clip]);
                        check.SelectClipRegion(&clips[clip]);
                    }
                    // The colour under the start (the surface), or one of the
                    // picture's (the border).
                    const TColor under = check.GetPixel(start.X, start.Y);
                    const TColor colour = surface ? under : colours[round % 3];
                    const std::vector<uint8_t> taken = reference(check, width, height, start, colour, surface);
                    check.Brush.Color = kBrush;
                    for (int32_t y = 0; y < height; ++y)
                        for (int32_t x = 0; x < width; ++x)
                            if (taken[size_t(y) * width + x]) {
                                check.SetPixel(x, y, kBrush);
                                ++filled;
                            }
                    canvas.Brush.Color = kBrush;
                    canvas.FloodFill(start.X, start.Y, colour, surface ? fsSurface : fsBorder);
                    TCanvas got(bitmap), want(expected);
                    for (int32_t y = 0; y < height; ++y)
                        for (int32_t x = 0; x < width; ++x)
                            ASSERT_EQ(got.GetPixel(x, y), want.GetPixel(x, y))
                                << "format " << int(format) << ", " << width << " x " << height << ", clip " << clip
                                << ", " << (surface ? "surface" : "border") << " from " << start.X << "," << start.Y
                                << ": at " << x << "," << y;
                }
    EXPECT_GT(filled, 20000);  // the fills took more than a pixel or two

    // A brush of the surface's own colour, solid or hatched, ends: the area
    // is found before it is painted.
    for (const int32_t style : {BS_SOLID, BS_HATCHED}) {
        TBitmap bitmap = White(100, 50);
        TCanvas canvas(bitmap);
        canvas.Brush.Color = kWhite;
        canvas.Brush.Style = style;
        canvas.Brush.Hatch = HS_DIAGCROSS;
        canvas.FloodFill(10, 10, kWhite, fsSurface);
        EXPECT_EQ(InkOf(bitmap).Count, 0);
    }
}

// A clip region of many rectangles (a chequerboard's, a megabyte)
// saved a thousand times is kept once: saved states share it, and each
// restore brings it back whole.
TEST(Canvas, SavedStatesShareTheirClipRegion) {
    TBitmap bitmap = White(1000, 1000);
    TCanvas canvas(bitmap);
    // A chequerboard of 4-pixel squares: 250 rectangles a band, 250 bands.
    TRegion columns, rows;
    for (int32_t at = 0; at < 1000; at += 8) {
        columns.Combine(TRegion(TRect{at, 0, at + 4, 1000}), RGN_OR);
        rows.Combine(TRegion(TRect{0, at, 1000, at + 4}), RGN_OR);
    }
    TRegion board = columns;
    board.Combine(rows, RGN_XOR);
    ASSERT_GT(board.Rects().size(), 30000u);
    canvas.SelectClipRegion(&board);
    const TPeakMemory peak;
    for (int i = 0; i < 1000; ++i) canvas.SaveDC();
    EXPECT_LT(peak.Bytes(), 1 << 20);
    canvas.IntersectClipRect(TRect{0, 0, 10, 10});
    ASSERT_TRUE(canvas.RestoreDC(1));
    TRegion restored;
    canvas.GetClipRegion(restored);
    EXPECT_TRUE(restored == board);
}
