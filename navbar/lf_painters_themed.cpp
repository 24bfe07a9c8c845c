// The Office 2003 painter (the ultra-flat painter in the Office 2003
// colours, with scroll bars that follow the desktop's visual style) and the
// desktop-themed painter, which draws through the visual-styles binding and
// takes the standard painter's drawing wherever a theme class does not
// open.
//
// The themed painter's metric and colour queries take what the binding
// answers (part sizes, content margins, regions, colours); where the
// desktop's look gives no such property they give their classic values.
#include <algorithm>
#include <optional>

#include "navbar/lf_office11.h"
#include "navbar/lf_painter_images.h"
#include "navbar/lf_painters.h"
#include "navbar/lf_theme.h"
#include "platform/ui/control.h"

using namespace lfColors;

namespace {

// A positive d moves all four edges inward: 10, 10, 50, 30 with d = 1 becomes 11, 11, 49, 29.
TRect Shrink(const TRect& r, int32_t d) { return RectInflate(r, -d, -d); }

// The theme of a class when visual styles are on and the class opens.
TTheme Theme(TkrThemedObjectType type) { return VisualStylesActive(type) ? AcquireThemeHandle(type) : 0; }

// Returns true only when the class opened and the theme call answered 0, its success code. Callers
// take false as the sign to run the inherited drawing instead, so the result must not report a
// failed draw as done.
bool DrawPart(TlfCanvas& canvas, TkrThemedObjectType type, int part, int state, const TRect& r,
              const TRect* clip = nullptr) {
    const TTheme theme = Theme(type);
    return theme && DrawThemeBackground(theme, canvas.Canvas(), part, state, r, clip) == 0;
}

// Theme states of the element states, esDefault first.
constexpr int kPushButton[] = {5, 1, 2, 3, 4};
// The painters index these tables directly with the element state and no range check, so each
// table needs one entry per state, in the order of the state enumeration. The check box part and
// the radio button part share this table and the next.
constexpr int kCheckUnchecked[] = {1, 1, 2, 3, 4};
// Each entry is the unchecked one plus 4, because the theme lists the four checked states right
// after the four unchecked ones.
constexpr int kCheckChecked[] = {5, 5, 6, 7, 8};
// The last entry falls back to 1, so a header in that state draws like a normal one.
// PaintHeaderCell relies on this when it compares the theme state with 1.
constexpr int kHeaderItem[] = {1, 1, 2, 3, 1};
constexpr int kExplorerBar[] = {1, 1, 2, 3, 1};
constexpr int kTabItem[] = {1, 1, 2, 3, 4};
constexpr int kSmallClose[] = {1, 1, 2, 3, 4};
constexpr int kDropDown[] = {1, 1, 2, 3, 4};
constexpr int kToolButton[] = {2, 2, 5, 3, 4};
constexpr int kScrollPart[] = {1, 1, 2, 3, 4};

// The part's own size (TS_TRUE) in the class, when the look gives one.
std::optional<TSize> TrueSize(TkrThemedObjectType type, int part, int state) {
    const TTheme theme = Theme(type);
    TSize size{};
    // A class that does not open and a look that has no such size give the same empty result, so a
    // caller needs a single fallback for both.
    if (!theme || GetThemePartSize(theme, part, state, TS_TRUE, size) != 0) return std::nullopt;
    return size;
}

// The part's content rectangle inside bounds, when the look gives margins.
std::optional<TRect> ContentRect(TkrThemedObjectType type, int part, int state, const TRect& bounds) {
    const TTheme theme = Theme(type);
    TRect content{};
    // The content rectangle comes back in the coordinates of bounds. A caller that only wants the
    // margins passes kHundred and reads them off the result.
    if (!theme || GetThemeBackgroundContentRect(theme, part, state, bounds, content) != 0) return std::nullopt;
    return content;
}

// The property is the theme's own number for the colour. The empty result lets callers tell a
// missing colour from black, which is 0 and a valid answer.
std::optional<TColor> PartColor(TkrThemedObjectType type, int part, int state, int property) {
    const TTheme theme = Theme(type);
    TColor color = 0;
    if (!theme || GetThemeColor(theme, part, state, property, color) != 0) return std::nullopt;
    return color;
}

// A probe rectangle for reading margins without a real button at hand. A content rectangle of 3,
// 3, 97, 97 inside it means margins of 3 on each side, the far ones being 100 - 97.
constexpr TRect kHundred{0, 0, 100, 100};

// Tested on part 1, state 1 alone, whatever state the button is in. SegmentButtonRect and
// SegmentButtonFrameWidths both ask this, so that the widened rectangle and the reduced frame
// widths always go together.
bool PushButtonSeeThrough() {
    const TTheme theme = Theme(totButton);
    return theme && IsThemeBackgroundPartiallyTransparent(theme, 1, 1);
}

// The theme numbers the arrow states in blocks of four per direction, so this depends on the
// numeric values of TlfArrowKind starting at 0. Direction value 2 with esHot gives 4 * 2 + 2 = 10;
// default and normal both take the first state of the block.
int ArrowButtonState(TlfArrowKind direction, TlfElementState state) {
    const int add = state == esHot ? 2 : state == esPressed ? 3 : state == esDisabled ? 4 : 1;
    return 4 * direction + add;
}

}  // namespace

// ------------------------------------------------------------------ Office 2003 colours

TlfOffice11PainterColors Office11PainterColors() {
    // The palette is built anew on every call and nothing is kept, so a change of the desktop's
    // colours shows at the next paint. Methods that need several colours fetch the palette once
    // into a local.
    TlfOffice11PainterColors c{};
    const int scheme = Office11SchemeIndex();
    // The fixed palettes exist for schemes 1 to 3 only. Any other scheme number, and an unthemed
    // desktop, goes on to the colours mixed from the system colours below.
    if (Office11Themed() && scheme >= 1 && scheme <= 3) {
        const int i = scheme - 1;
        // Values are in the platform's colour order with blue in the high byte: 0xF5BE9E is red
        // 0x9E, green 0xBE, blue 0xF5. The argument order must match the scheme numbers 1, 2, 3.
        auto pick = [i](TColor blue, TColor olive, TColor silver) {
            const TColor values[] = {blue, olive, silver};
            return values[i];
        };
        c.BarFace = pick(0xF5BE9E, 0xA7D9D9, 0xE5D7D7);
        c.BarLight = pick(0xF9DAC3, 0xE4F0F2, 0xF7F3F3);
        c.BarGradient1 = pick(0xFEECDD, 0xDEF7F4, 0xFAF4F3);
        c.BarGradient2 = pick(0xE2A981, 0x91C6B7, 0xB59799);
        c.BarDark = pick(0xCB8C6A, 0x588060, 0x8F6D6E);
        c.BarLightLine = pick(0xFFF9F1, 0xDEF7F4, 0xFFFFFF);
        c.ShadowLine = pick(0xC9662A, 0x5E8674, 0x99797A);
        // Colours assigned without pick are the same in all three schemes.
        c.HighlightLine = 0xFFFFFF;
        c.SelectedBorder = pick(0x800000, 0x385D3F, 0x6F4B4B);
        c.HotFace = 0xCCF4FF;
        c.HotFace2 = 0x91D0FF;
        c.PressedFace = 0x8ED3FF;
        c.Text = 0x000000;
        c.DisabledText = 0x8D8D8D;
        c.Group = pick(MixRGB(0x913500, 0xE0A47B, 50), MixRGB(0x6B7760, 0x8FC4B5, 50), MixRGB(0x927476, 0xB09193, 50));
        c.Frame = pick(0x962D00, 0x5E8D75, 0x947C7C);
        c.Panel = pick(0xFBDABE, 0x91BAAF, 0xEBE5E5);
        c.Selection = 0x94E6FB;
        c.Header = pick(0xFADAC4, 0xE4F1F2, 0xF7F3F3);
        c.Border = pick(0x962D00, 0x588060, 0x947C7C);
        return c;
    }
    // These are partly system colour constants, which stand for an entry in the system table, and
    // partly mixed values. Code that needs plain components has to convert them first, as the
    // expand button does with BarFace.
    c.BarFace = clBtnFace;
    c.BarLight = MixRGB(clBtnFace, clWindow, 20);
    c.BarGradient1 = MixRGB(clBtnFace, clWindow, 22);
    c.BarGradient2 = MixRGB(clBtnFace, clWindow, 96);
    c.BarDark = MixRGB(clBtnShadow, clWindow, 70);
    c.BarLightLine = 0xFFFFFF;
    c.ShadowLine = clBtnShadow;
    c.HighlightLine = clBtnHighlight;
    c.SelectedBorder = clHighlight;
    c.HotFace = NearestScreenColor(MixSystemShades(-2, 30, 72));
    // Both ends are equal here, so the strip that PaintTextCell draws under a hot cell from
    // HotFace to HotFace2 comes out in one flat colour.
    c.HotFace2 = c.HotFace;
    c.PressedFace = NearestScreenColor(MixSystemShades(14, 44, 40));
    c.Text = clBtnText;
    c.DisabledText = clGrayText;
    c.Group = MixRGB(clBtnShadow, clBtnFace, 50);
    c.Frame = clBtnShadow;
    c.Panel = clBtnFace;
    c.Selection = MixSystemShades(41, 11, 48);
    c.Header = clBtnFace;
    c.Border = clBtnShadow;
    return c;
}

// ------------------------------------------------------------------ Office 2003 painter

TColor TlfOffice11LookAndFeelPainter::DefaultColor(int index) const {
    const TlfOffice11PainterColors c = Office11PainterColors();
    // Cases 9, 15, 45 and 50 refer to another index so that the pairs stay equal when one is
    // changed. None of the targets refers further, so the recursion is one step deep; 18 is not
    // listed here and is answered by the ultra-flat painter.
    switch (index) {
        case 5: return c.ShadowLine;
        case 6: return c.HighlightLine;
        case 8: return c.BarFace;
        case 9: return DefaultColor(18);
        case 11: return c.Group;
        case 12: return c.BarGradient1;
        case 13: return c.Panel;
        case 15: return DefaultColor(11);
        case 17: return HeaderTopLineColor();
        case 29: return c.BarFace;
        case 30: return c.Selection;
        case 31: return clWindowText;
        case 34: return c.Border;
        case 35: return c.Header;
        case 43: return c.BarLight;
        case 45: return DefaultColor(43);
        case 48: return c.BarFace;
        case 50: return DefaultColor(35);
        default: return TlfUltraFlatLookAndFeelPainter::DefaultColor(index);
    }
}

void TlfOffice11LookAndFeelPainter::PaintBorder(TlfCanvas& canvas, const TRect& r) const {
    canvas.FrameRect(r, Office11PainterColors().Frame);
}

TColor TlfOffice11LookAndFeelPainter::ButtonFaceColor(TlfElementState state) const {
    const TlfOffice11PainterColors c = Office11PainterColors();
    switch (state) {
        case esHot: return c.HotFace;
        case esPressed: return c.PressedFace;
        case esDisabled: return clBtnFace;
        default: return c.BarFace;
    }
}

TColor TlfOffice11LookAndFeelPainter::ButtonGlyphColor(TlfElementState state, TColor) const {
    // The pressed face of the unthemed palette is mixed from system colours, and there the glyph
    // takes the highlight text colour. In the themed palettes a pressed glyph keeps the ordinary
    // text colour. The caller's default colour plays no part in either case.
    if (state == esPressed && !Office11Themed()) return clHighlightText;
    if (state == esDisabled) return Office11PainterColors().DisabledText;
    return Office11PainterColors().Text;
}

void TlfOffice11LookAndFeelPainter::PaintButtonFrame(TlfCanvas& canvas, const TRect& r, TlfElementState state) const {
    // Only the default button takes the inherited frame. Below, normal gets the button text
    // colour, disabled the grey one, and hot and pressed share SelectedBorder.
    if (state == esDefault) {
        TlfUltraFlatLookAndFeelPainter::PaintButtonFrame(canvas, r, state);
        return;
    }
    const TlfOffice11PainterColors c = Office11PainterColors();
    canvas.FrameRect(r, state == esNormal ? clBtnText : state == esDisabled ? c.DisabledText : c.SelectedBorder);
}

TColor TlfOffice11LookAndFeelPainter::CheckFaceColor(TlfElementState state) const {
    // These three states match the button face; default and normal keep the ultra-flat colour.
    if (state == esHot || state == esPressed || state == esDisabled) return ButtonFaceColor(state);
    return TlfUltraFlatLookAndFeelPainter::CheckFaceColor(state);
}

namespace {

// The Office 2003 expand button (11 x 11): a framed box with a soft face
// and the plus or minus.
TBitmap Office11ExpandBitmap(bool expanded) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    bitmap.SetSize(11, 11);
    TCanvas canvas(bitmap);
    TlfCanvas lf(canvas);
    const TlfOffice11PainterColors c = Office11PainterColors();
    // The fill covers pixels 1 to 9 in both directions, which leaves the outer ring to the frame.
    // BarFace may be a system colour constant in the unthemed palette, hence the conversion before
    // it goes into the gradient.
    FillRectGradient(canvas, TRect{1, 1, 10, 10}, 0xFFFFFF, ColorToRGB(c.BarFace), false);
    lf.FrameRect(TRect{0, 0, 11, 11}, RGBColor(46, 70, 95));
    lf.SetBrushColor(0x000000);
    // Right and bottom edges are exclusive, so this is a bar of five pixels, 3 to 7, on the middle
    // row 5. The upright bar on column 5 crosses it to make the plus of a collapsed node.
    lf.FillRect(TRect{3, 5, 8, 6});
    if (!expanded) lf.FillRect(TRect{5, 3, 6, 8});
    return bitmap;
}

}  // namespace

void TlfOffice11LookAndFeelPainter::PaintExpandButton(TlfCanvas& canvas, const TRect& r, bool expanded, TColor) const {
    TBitmap image = Office11ExpandBitmap(expanded);
    TCanvas on(image);
    const TColor corner1 = RGBColor(158, 174, 191), corner2 = RGBColor(46, 70, 95);
    // The background is read before the image is copied over it; afterwards these pixels would
    // hold the button itself. The corner pixels are then blended with it, which softens the
    // corners of the box.
    const TColor topLeft = canvas.Canvas().GetPixel(r.Left, r.Top);
    const TColor bottomRight = canvas.Canvas().GetPixel(r.Right - 1, r.Bottom - 1);
    // GetPixel answers a negative value for a point outside the clipping area. The corner then
    // keeps the plain frame colour instead of being mixed with a colour that does not exist.
    if (topLeft >= 0) on.SetPixel(0, 0, MixRGB(corner1, topLeft, 25));
    // The other three corners all use the background found at the bottom right of r. The points
    // are fixed to the 11 x 11 image, so 10 is its last row and column.
    if (bottomRight >= 0)
        for (const TPoint& p : {TPoint{10, 10}, TPoint{0, 10}, TPoint{10, 0}}) on.SetPixel(p.X, p.Y, MixRGB(corner2, bottomRight, 25));
    // The image at the rectangle's top-left corner, no further than the
    // rectangle reaches.
    const int32_t w = std::min(image.Width(), RectWidth(r)), h = std::min(image.Height(), RectHeight(r));
    // The image is cropped, never stretched or centred: a 9 x 9 rectangle gets the top-left 9 x 9
    // pixels, a 15 x 15 one gets the whole 11 x 11 image and its remaining pixels stay as they
    // were. An empty rectangle copies nothing.
    if (w > 0 && h > 0) canvas.CopyRect(TRect{r.Left, r.Top, r.Left + w, r.Top + h}, image, TRect{0, 0, w, h});
}

void TlfOffice11LookAndFeelPainter::PaintSmallExpandButton(TlfCanvas& canvas, const TRect& r, bool expanded, TColor,
                                                           TColor) const {
    // The small button is the same image cut off at r. Both colour arguments are dropped because
    // the image brings its own colours.
    PaintExpandButton(canvas, r, expanded, clDefault);
}

void TlfOffice11LookAndFeelPainter::PaintTextCell(TlfCanvas& canvas, const TRect& r, const TRect& textRect,
                                                  TlfElementState state, const TlfTextArgs& text, TColor,
                                                  const TlfCustomDrawEvent& customPaint, bool plain) const {
    const TlfOffice11PainterColors c = Office11PainterColors();
    // A handler that returns true has painted the background, and only that: the text and the hot
    // strip below still follow.
    if (!(customPaint && customPaint(canvas, r))) {
        // For a hot cell both colours are the same, so the gradient at the foot vanishes and the
        // cell is flat.
        const TColor fill = state == esHot ? c.BarGradient1 : HeaderTopLineColor();
        const TColor end = state == esHot ? c.BarGradient1 : HeaderCornerColor();
        if (plain) {
            canvas.FillRectColor(r, fill);
        } else {
            // The flat part and the gradient overlap by one row, so no gap can open between them.
            // For rows 0 to 19 the fill covers 0 to 16 and the gradient 16 to 19. The max below
            // keeps the gradient from starting above a cell less than four pixels high.
            canvas.FillRectColor({r.Left, r.Top, r.Right, r.Bottom - 3}, fill);
            FillRectGradient(canvas.Canvas(), TRect{r.Left, std::max(r.Top, r.Bottom - 4), r.Right, r.Bottom}, fill, end,
                             false);
        }
    }
    // The call names the base painter to step past the ultra-flat version. The background is
    // finished by now, so it passes clNone and no handler; handing customPaint on could run it a
    // second time, over the finished background.
    TlfCustomLookAndFeelPainter::PaintTextCell(canvas, r, textRect, state, text, clNone, nullptr, plain);
    // Drawn last so that it lies over the cell. The strip is three rows high, Bottom - 2 to
    // Bottom, and reaches one pixel left of the cell and one row below it, so the neighbouring
    // pixels are painted too.
    if (state == esHot)
        FillRectGradient(canvas.Canvas(), TRect{r.Left - 1, r.Bottom - 2, r.Right, r.Bottom + 1}, c.HotFace, c.HotFace2,
                         false);
}

void TlfOffice11LookAndFeelPainter::PaintHeaderCell(TlfCanvas& canvas, const TRect& r, const TRect& textRect,
                                                    TlfBorders neighbours, TlfBorders sides, TlfElementState state,
                                                    const TlfTextArgs& text, TColor backColor,
                                                    const TlfCustomDrawEvent&, bool headerItemFlag1, bool) const {
    // Goes straight to the base painter, past the ultra-flat version. The caller's paint handler
    // and the last flag are not passed on: header cells in this look do not take a custom
    // background through this method.
    TlfCustomLookAndFeelPainter::PaintHeaderCell(canvas, r, textRect, neighbours, sides, state, text, backColor, nullptr,
                                                 headerItemFlag1, false);
}

void TlfOffice11LookAndFeelPainter::PaintHeaderCellFrame(TlfCanvas& canvas, const TRect& r, TlfBorders neighbours,
                                                         TlfBorders sides) const {
    // From here on t is the header's middle tone, c its darker gradient end, b the dark line and s
    // the light line. The side lines are built from these so that they fade into the face at both
    // ends.
    const TColor t = HeaderTopLineColor(), c = HeaderCornerColor(), b = HeaderBottomLineColor(), s = HeaderSideLineColor();
    auto column = [&](int32_t x, int32_t from, int32_t to, TColor color) {
        // A low cell can make the run empty or negative, since up to five rows are taken off its
        // height; such a run is skipped.
        if (to > from) canvas.FillRectColor({x, from, x + 1, to}, color);
    };
    // The top and bottom lines come before the sides, because the right side without a neighbour
    // replaces the last pixel of the top line with a blend.
    if (sides & bTop) canvas.FillRectColor({r.Left, r.Top, r.Right, r.Top + 1}, t);
    if (sides & bBottom) canvas.FillRectColor({r.Left, r.Bottom - 1, r.Right, r.Bottom}, b);
    if (sides & bLeft) {
        canvas.SetPixel(r.Left, r.Top + 1, t);
        if (neighbours & bLeft) {
            canvas.SetPixel(r.Left, r.Top + 2, t);
            column(r.Left, r.Top + 2, r.Bottom - 3, s);
            canvas.SetPixel(r.Left, r.Bottom - 3, MixRGB(t, c, 25));
            canvas.SetPixel(r.Left, r.Bottom - 2, c);
        } else {
            column(r.Left, r.Top + 1, r.Bottom - 2, s);
            canvas.SetPixel(r.Left, r.Bottom - 2, c);
        }
    }
    if (sides & bRight) {
        const int32_t x = r.Right - 1;
        if (neighbours & bRight) {
            // The column must come before the single pixels, since the one at Top + 2 replaces the
            // column's first pixel. For rows 0 to 19 this gives t on rows 1 and 2, the dark line
            // on 3 to 16, the blend on 17 and c on 18, so the line between two headers stops short
            // of both edges.
            column(x, r.Top + 2, r.Bottom - 3, b);
            canvas.SetPixel(x, r.Top + 1, t);
            canvas.SetPixel(x, r.Top + 2, t);
            canvas.SetPixel(x, r.Bottom - 3, MixRGB(t, c, 25));
            canvas.SetPixel(x, r.Bottom - 2, c);
        } else {
            // Without a neighbour the line runs nearly the full height, rows 1 to 17 of 0 to 19,
            // and rows 0 and 18 are blended with it to round off the outer end of the header.
            column(x, r.Top + 1, r.Bottom - 2, b);
            canvas.SetPixel(x, r.Top, MixRGB(t, b, 50));
            canvas.SetPixel(x, r.Bottom - 2, MixRGB(c, b, 50));
        }
    }
}

void TlfOffice11LookAndFeelPainter::PaintHeaderSection(TlfCanvas& canvas, const TRect& r, const TRect& textRect,
                                                       TlfBorders neighbours, TlfBorders sides, TlfElementState state,
                                                       const TlfTextArgs& text, TColor backColor) const {
    PaintHeaderCell(canvas, r, textRect, neighbours, sides, state, text, backColor, nullptr);
    // The pressed look is laid over the finished cell, text included, so it has to come after
    // PaintHeaderCell.
    if (state == esPressed) InvertHeaderCell(canvas, r);
}

void TlfOffice11LookAndFeelPainter::PaintSortGlyph(TlfCanvas& canvas, const TRect& r, bool ascending) const {
    PaintSortGlyphLines(canvas, r, ascending, SortGlyphSize(), HeaderSideLineColor(), HeaderBottomLineColor());
}

void TlfOffice11LookAndFeelPainter::PaintComboButton(TlfCanvas& canvas, const TRect& r, TlfElementState state,
                                                     bool active) const {
    TlfUltraFlatLookAndFeelPainter::PaintComboButton(canvas, r, state, active);
}

void TlfOffice11LookAndFeelPainter::PaintStepButton(TlfCanvas& canvas, const TRect& r, const TRect& arrowRect, bool isNext,
                                                    TlfElementState state) const {
    const TlfOffice11PainterColors c = Office11PainterColors();
    // Default, normal and disabled share the bar face; a disabled button shows only in its arrow,
    // whose colour comes from ButtonGlyphColor.
    canvas.FillRectColor(r, state == esHot ? c.HotFace : state == esPressed ? c.PressedFace : c.BarFace);
    // The masks are sums of side bits: 11 is 1 + 2 + 8 and 14 is 2 + 4 + 8. Each leaves out one
    // side, a different one for the two buttons, so one edge of the frame stays open.
    canvas.FrameRect(r, c.Border, 1, isNext ? TlfBorders(11) : TlfBorders(14));
    PaintStepArrow(canvas, arrowRect, isNext, ButtonGlyphColor(state, clDefault));
}

void TlfOffice11LookAndFeelPainter::PaintToolButton(TlfCanvas& canvas, const TRect& r, TlfElementState state) const {
    // The themed painter in turn falls back to the standard painter when the tool bar class does
    // not open, so this works with visual styles off as well.
    WinXPPainter()->PaintToolButton(canvas, r, state);
}

void TlfOffice11LookAndFeelPainter::PaintArrowCaption(TlfCanvas& canvas, const TRect& r, const std::u16string& text,
                                                      TlfBorders, const TlfPaintParams& viewParams, int arrows,
                                                      int32_t offset, const TlfCustomDrawEvent& customPaint) const {
    // The outermost ring of pixels is left alone here. PaintArrowCaptionFrame draws a frame in
    // that place when it is given the same rectangle.
    const TRect inner = Shrink(r, 1);
    if (!(customPaint && customPaint(canvas, inner))) canvas.FrameAndFillRect(inner, viewParams, 0, clDefault);
    if (!text.empty()) {
        // The brush is emptied while the text is drawn and afterwards set to solid, not to
        // whatever style it had before. A caller that uses another style must set it again.
        canvas.Brush().Style = BS_NULL;
        if (viewParams.Font) canvas.SetFont(*viewParams.Font);
        // Set after the font is assigned, so that the view's text colour wins over the colour the
        // font carries.
        canvas.Font().Color = static_cast<uint32_t>(viewParams.TextColor);
        canvas.DrawTextInRect(text, inner, tfHCenter | tfVCenter | tfSingleLine);
        canvas.Brush().Style = BS_SOLID;
    }
    // The arrows are placed on the full rectangle r, not on inner, and are drawn even when a
    // handler painted the background or the text is empty.
    PaintCaptionArrows(canvas, r, arrows, offset, BorderWidth());
}

void TlfOffice11LookAndFeelPainter::PaintArrowCaptionFrame(TlfCanvas& canvas, const TRect& r) const {
    canvas.FrameRect(r, DefaultColor34());
}

void TlfOffice11LookAndFeelPainter::PaintGrip(TlfCanvas& canvas, const TRect& r, TColor backColor) const {
    canvas.FillRectColor(r, backColor);
    DrawCornerGrip(canvas.Canvas(), r);
}

void TlfOffice11LookAndFeelPainter::PaintPanelBackground(TlfCanvas& canvas, TControl* control, const TRect& bounds,
                                                         TColor colorFrom, TColor colorTo) const {
    // The panel looks see-through: what lies under it. A control without a
    // parent has nothing under it but the face colour.
    if (colorFrom == clDefault) {
        // Only colorFrom decides on the see-through look; colorTo is not looked at in that case.
        // With a colour in colorFrom, a default colorTo means a flat fill and a real one a
        // gradient.
        if (control && control->Parent()) DrawParentBackground(*control, canvas.Canvas(), bounds, true);
        else canvas.FillRectColor(bounds, clBtnFace);
    } else if (colorTo == clDefault) canvas.FillRectColor(bounds, colorFrom);
    else FillRectGradient(canvas.Canvas(), bounds, colorFrom, colorTo, false);
}

void TlfOffice11LookAndFeelPainter::PaintScrollBarArea(TlfCanvas& canvas, bool horizontal, const TRect& r,
                                                       TlfScrollBarPart part, TlfElementState state) const {
    // Asked at each paint, so turning visual styles on or off takes effect without building a new
    // painter.
    if (VisualStylesActive(totScrollBar)) WinXPPainter()->PaintScrollBarArea(canvas, horizontal, r, part, state);
    else StandardPainter()->PaintScrollBarArea(canvas, horizontal, r, part, state);
}

TColor TlfOffice11LookAndFeelPainter::StateFrameColor(TlfElementState state) const {
    // Every state other than normal gets the selected border, the disabled and the default state
    // included.
    return state == esNormal ? HeaderBottomLineColor() : Office11PainterColors().SelectedBorder;
}

TColor TlfOffice11LookAndFeelPainter::FocusFrameColor() const { return Office11PainterColors().SelectedBorder; }
TColor TlfOffice11LookAndFeelPainter::HeaderCornerColor() const { return Office11PainterColors().BarGradient2; }
TColor TlfOffice11LookAndFeelPainter::HeaderBottomLineColor() const { return Office11PainterColors().BarDark; }
TColor TlfOffice11LookAndFeelPainter::HeaderSideLineColor() const { return Office11PainterColors().BarLightLine; }
// This one colour serves three places: the top line of header cells, the face of text cells that
// are not hot, and default colour 17. A change here shows in all of them.
TColor TlfOffice11LookAndFeelPainter::HeaderTopLineColor() const {
    const TlfOffice11PainterColors c = Office11PainterColors();
    return MixRGB(c.BarGradient1, c.BarGradient2, 50);
}

// ------------------------------------------------------------------ themed painter

TColor TlfWinXPLookAndFeelPainter::DefaultColor(int index) const {
    // The combo box's border colour.
    if (index == 34) return PartColor(totComboBox, 1, 1, 3801).value_or(TlfCustomLookAndFeelPainter::DefaultColor(34));
    if (index == 37) return 0xD5FFFF;
    return TlfStandardLookAndFeelPainter::DefaultColor(index);
}

void TlfWinXPLookAndFeelPainter::PaintStepButton(TlfCanvas& canvas, const TRect& r, const TRect& arrowRect, bool isNext,
                                                 TlfElementState state) const {
    // An empty rectangle also goes to the standard painter, so the bitmap below is always given a
    // positive size.
    if (!Theme(totTab) || RectIsEmpty(r)) {
        TlfStandardLookAndFeelPainter::PaintStepButton(canvas, r, arrowRect, isNext, state);
        return;
    }
    // The theme only draws upright tabs, so the button is drawn lying and turned. What is on the
    // canvas is copied in first, so that see-through parts of the tab show the real background
    // after the turn back.
    TlfBitmap bitmap(RectWidth(r), RectHeight(r));
    bitmap.Canvas().CopyRect(bitmap.ClientRect(), canvas.Canvas(), r);
    // Turn 2 undoes turn 1 and the other way round, so the pair here and after the drawing must
    // stay opposite. A turn exchanges width and height, 20 x 60 becoming 60 x 20, which is why
    // ClientRect is asked again each time and not kept.
    bitmap.Rotate(isNext ? 2 : 1);
    DrawThemeBackground(Theme(totTab), bitmap.Canvas(), 1, kTabItem[state], bitmap.ClientRect());
    bitmap.Rotate(isNext ? 1 : 2);
    canvas.CopyRect(r, bitmap, bitmap.ClientRect());
    // The arrow goes on the canvas after the bitmap is copied back; drawn earlier it would be
    // covered.
    PaintStepArrow(canvas, arrowRect, isNext, ButtonGlyphColor(state, clDefault));
}

void TlfWinXPLookAndFeelPainter::PaintArrowButton(TlfCanvas& canvas, const TRect& r, TlfElementState state,
                                                  TlfArrowKind direction, bool withFrame) const {
    // The theme part contains the frame as well, so withFrame matters only to the standard
    // drawing.
    if (!DrawPart(canvas, totScrollBar, 1, ArrowButtonState(direction, state), r))
        TlfStandardLookAndFeelPainter::PaintArrowButton(canvas, r, state, direction, withFrame);
}

void TlfWinXPLookAndFeelPainter::PaintArrowButtonFrame(TlfCanvas& canvas, const TRect& r, TlfElementState state) const {
    if (!DrawPart(canvas, totButton, 1, kPushButton[state], r))
        TlfStandardLookAndFeelPainter::PaintArrowButtonFrame(canvas, r, state);
}

// Must agree with PaintBorder: with a list view theme that method paints a ring of one pixel,
// without one the standard border is used.
int32_t TlfWinXPLookAndFeelPainter::BorderWidth() const { return Theme(totListView) ? 1 : 2; }

void TlfWinXPLookAndFeelPainter::PaintBorder(TlfCanvas& canvas, const TRect& r) const {
    if (!Theme(totListView)) {
        TlfStandardLookAndFeelPainter::PaintBorder(canvas, r);
        return;
    }
    // The list view part fills its interior too. Excluding everything but the outer pixel ring
    // keeps the contents from being painted over, and the saved state puts the clipping back
    // afterwards.
    canvas.SaveState();
    canvas.ExcludeClipRect(Shrink(r, 1));
    DrawPart(canvas, totListView, 5, 0, r);
    canvas.RestoreState();
}

TRect TlfWinXPLookAndFeelPainter::SegmentButtonRect(const TRect& r, int, int) const {
    // A see-through frame reaches a pixel past the segment, so neighbours
    // share their edges.
    return PushButtonSeeThrough() ? RectInflate(r, 1, 1) : r;
}

int32_t TlfWinXPLookAndFeelPainter::ButtonFrameWidth(TlfElementState state) const {
    // The left margin inside the probe rectangle stands for all sides. The fallback asks for the
    // normal state, whatever state was passed in.
    if (const auto content = ContentRect(totButton, 1, kPushButton[state], kHundred)) return content->Left;
    return TlfStandardLookAndFeelPainter::ButtonFrameWidth(esNormal);
}

TColor TlfWinXPLookAndFeelPainter::ButtonFaceColor(TlfElementState state) const {
    return PartColor(totButton, 1, kPushButton[state], 204).value_or(clBtnFace);
}

TRect TlfWinXPLookAndFeelPainter::ButtonFocusArea(TlfCanvas& canvas, const TRect& r) const {
    if (const auto content = ContentRect(totButton, 1, 1, r)) return *content;
    return TlfCustomLookAndFeelPainter::ButtonFocusArea(canvas, r);
}

TRect TlfWinXPLookAndFeelPainter::SegmentButtonFrameWidths(int count, int index) const {
    const auto content = ContentRect(totButton, 1, 1, kHundred);
    if (!content) return TlfCustomLookAndFeelPainter::SegmentButtonFrameWidths(count, index);
    // The result is a rectangle used as four widths, not as coordinates. A content rectangle of 3,
    // 3, 97, 97 gives 3, 3, 3, 3.
    TRect widths{content->Left, content->Top, kHundred.Right - content->Right, kHundred.Bottom - content->Bottom};
    // Offsetting by -1, -1 lowers all four widths by one, 3, 3, 3, 3 becoming 2, 2, 2, 2. This
    // makes up for the pixel that SegmentButtonRect adds on each side in the same case, so the
    // content stays in place.
    if (PushButtonSeeThrough()) widths = RectOffset(widths, -1, -1);
    return widths;
}

TColor TlfWinXPLookAndFeelPainter::ButtonGlyphColor(TlfElementState state, TColor defaultColor) const {
    // The look's own colour for the state wins; the caller's default is passed on only when there
    // is none.
    if (const auto color = PartColor(totButton, 1, kPushButton[state], 3803)) return *color;
    return TlfCustomLookAndFeelPainter::ButtonGlyphColor(state, defaultColor);
}

void TlfWinXPLookAndFeelPainter::PaintButton(TlfCanvas& canvas, const TRect& r, const std::u16string& text,
                                             TlfElementState state, bool withFrame, TColor faceColor, TColor textColor,
                                             bool wordWrap) const {
    const TTheme theme = Theme(totButton);
    // When the theme draws the button, withFrame, faceColor and wordWrap have no effect: the part
    // brings its frame and face, and the text is one centred line. They are handed on to the
    // standard painter only.
    if (!theme || !DrawPart(canvas, totButton, 1, kPushButton[state], r)) {
        TlfStandardLookAndFeelPainter::PaintButton(canvas, r, text, state, withFrame, faceColor, textColor, wordWrap);
        return;
    }
    if (text.empty()) return;
    canvas.Font().Color = static_cast<uint32_t>(textColor == clDefault ? ButtonGlyphColor(state, clDefault) : textColor);
    DrawThemeText(theme, canvas.Canvas(), 1, kPushButton[state], text, DT_CENTER | DT_VCENTER | DT_SINGLELINE, r);
}

void TlfWinXPLookAndFeelPainter::PaintExpandButton(TlfCanvas& canvas, const TRect& r, bool expanded, TColor color) const {
    // After a themed draw the button's area is taken out of the clipping region, so that later
    // painting of the row or its lines cannot cover it. The clipping stays that way on return; a
    // caller that needs the area again must save and restore the canvas state.
    if (DrawPart(canvas, totTreeView, 2, expanded ? 2 : 1, r)) canvas.ExcludeClipRect(r);
    else TlfStandardLookAndFeelPainter::PaintExpandButton(canvas, r, expanded, color);
}

void TlfWinXPLookAndFeelPainter::PaintCaptionExpandButton(TlfCanvas& canvas, const TRect& r, bool expanded,
                                                          TlfElementState state) const {
    if (!DrawPart(canvas, totExplorerBar, expanded ? 6 : 7, kExplorerBar[state], r))
        TlfStandardLookAndFeelPainter::PaintCaptionExpandButton(canvas, r, expanded, state);
}

void TlfWinXPLookAndFeelPainter::PaintSmallExpandButton(TlfCanvas& canvas, const TRect& r, bool expanded,
                                                        TColor borderColor, TColor color) const {
    // Must follow the same test as SmallExpandGlyphSize: with a tree view theme the small button
    // is the ordinary one, in drawing and in size.
    if (Theme(totTreeView)) PaintExpandButton(canvas, r, expanded, clDefault);
    else TlfCustomLookAndFeelPainter::PaintSmallExpandButton(canvas, r, expanded, borderColor, color);
}

int32_t TlfWinXPLookAndFeelPainter::ExpandGlyphSize() const {
    // Only the width is used, as the glyph is treated as square. The 12 applies when the class
    // does not open or gives no size.
    if (const auto size = TrueSize(totTreeView, 2, 2)) return size->cx;
    return 12;
}

int32_t TlfWinXPLookAndFeelPainter::CaptionExpandButtonSize() const {
    if (const auto size = TrueSize(totExplorerBar, 7, 1)) return size->cx;
    return 15;
}

bool TlfWinXPLookAndFeelPainter::PointOverCaptionExpandButton(const TRect& r, const TPoint& p) const {
    return TlfCustomLookAndFeelPainter::PointOverCaptionExpandButton(r, p);
}

int32_t TlfWinXPLookAndFeelPainter::SmallExpandGlyphSize() const { return Theme(totTreeView) ? ExpandGlyphSize() : 9; }
// The themed check box part includes its frame, so there is no separate frame to leave room for.
// PaintCheckFrame draws nothing in the same case.
int32_t TlfWinXPLookAndFeelPainter::CheckFrameWidth() const { return Theme(totButton) ? 0 : 2; }
TlfSize TlfWinXPLookAndFeelPainter::CheckBoxSize() const {
    if (const auto size = TrueSize(totButton, 3, 5)) return {size->cx, size->cy};
    return TlfCustomLookAndFeelPainter::CheckBoxSize();
}

void TlfWinXPLookAndFeelPainter::PaintCheckMark(TlfCanvas& canvas, const TRect& r, TlfElementState state, bool isChecked,
                                                TColor color) const {
    // The part is the whole box with or without its mark, which is why it is drawn for an
    // unchecked box as well.
    if (!DrawPart(canvas, totButton, 3, isChecked ? kCheckChecked[state] : kCheckUnchecked[state], r))
        TlfStandardLookAndFeelPainter::PaintCheckMark(canvas, r, state, isChecked, color);
}

void TlfWinXPLookAndFeelPainter::PaintCheckFrame(TlfCanvas& canvas, const TRect& r, TlfElementState state) const {
    // With a button theme this paints nothing on purpose: PaintCheckMark has the frame in its
    // part, and a second frame would lie over it.
    if (!Theme(totButton)) TlfStandardLookAndFeelPainter::PaintCheckFrame(canvas, r, state);
}

void TlfWinXPLookAndFeelPainter::PaintRadioButton(TlfCanvas& canvas, int32_t x, int32_t y, TlfElementState state,
                                                  bool isChecked, bool flagB, TColor backColor, bool flagA) const {
    const TlfSize size = RadioButtonExtent();
    const TRect r{x, y, x + size.cx, y + size.cy};
    // The round button does not cover the corners of its rectangle, so the background is filled in
    // first. Without a theme the colour is handed to the standard painter instead, and with
    // clDefault whatever lies beneath stays visible.
    if (Theme(totButton) && backColor != clDefault) canvas.FillRectColor(r, backColor);
    if (!DrawPart(canvas, totButton, 2, isChecked ? kCheckChecked[state] : kCheckUnchecked[state], r))
        TlfStandardLookAndFeelPainter::PaintRadioButton(canvas, x, y, state, isChecked, flagB, backColor, flagA);
}

TlfSize TlfWinXPLookAndFeelPainter::RadioButtonExtent() const {
    if (const auto size = TrueSize(totButton, 2, 1)) return {size->cx, size->cy};
    return TlfCustomLookAndFeelPainter::RadioButtonExtent();
}

void TlfWinXPLookAndFeelPainter::PaintHeaderCell(TlfCanvas& canvas, const TRect& r, const TRect& textRect,
                                                 TlfBorders neighbours, TlfBorders sides, TlfElementState state,
                                                 const TlfTextArgs& text, TColor backColor,
                                                 const TlfCustomDrawEvent& customPaint, bool headerItemFlag1,
                                                 bool headerItemFlag2) const {
    const int themeState = kHeaderItem[state];
    const int scheme = Office11SchemeIndex();
    // Part 3 replaces part 1 only for a flagged item in schemes 1 and 2 while its theme state is
    // 1. Three of the five element states map to 1, so hot and pressed items go back to part 1.
    const int part = headerItemFlag1 && themeState == 1 && (scheme == 1 || scheme == 2) ? 3 : 1;
    // On the themed path neighbours, sides, the paint handler and the second flag are not used;
    // they count only for the standard drawing.
    if (!DrawPart(canvas, totHeader, part, themeState, r)) {
        TlfStandardLookAndFeelPainter::PaintHeaderCell(canvas, r, textRect, neighbours, sides, state, text, backColor,
                                                       customPaint, headerItemFlag1, headerItemFlag2);
        return;
    }
    // The text of a pressed header moves one pixel right and down with the button look.
    const TRect t = state == esPressed ? RectOffset(textRect, 1, 1) : textRect;
    PaintThemedText(canvas, totHeader, part, themeState, r, t, text, backColor);
}

void TlfWinXPLookAndFeelPainter::PaintHeaderSection(TlfCanvas& canvas, const TRect& r, const TRect& textRect,
                                                    TlfBorders neighbours, TlfBorders sides, TlfElementState state,
                                                    const TlfTextArgs& text, TColor backColor) const {
    // Lays the face colour under the section, so that a header part with see-through pixels does
    // not show old contents.
    canvas.FillRectColor(r, clBtnFace);
    PaintHeaderCell(canvas, r, textRect, neighbours, sides, state, text, backColor, nullptr);
}

void TlfWinXPLookAndFeelPainter::PaintSortGlyph(TlfCanvas& canvas, const TRect& r, bool ascending) const {
    UltraFlatPainter()->PaintSortGlyph(canvas, r, ascending);
}

int32_t TlfWinXPLookAndFeelPainter::HeaderFrameWidth() const {
    // One width stands for all sides, the mean of the left and top margins rounded down: 3 and 4
    // give 3.
    if (const auto content = ContentRect(totHeader, 1, 1, kHundred)) return (content->Left + content->Top) / 2;
    return 1;
}

TRect TlfWinXPLookAndFeelPainter::SectionContentRect(const TRect& r, TlfElementState state) const {
    if (Theme(totHeader)) return Shrink(r, HeaderFrameWidth());
    return TlfCustomLookAndFeelPainter::SectionContentRect(r, state);
}

void TlfWinXPLookAndFeelPainter::PaintBandCell(TlfCanvas& canvas, const TRect& r, const TlfTextArgs& text,
                                               TColor backColor, const TlfCustomDrawEvent& customPaint) const {
    // When the theme draws the band, the paint handler is not called; it goes to the standard
    // painter only.
    if (!DrawPart(canvas, totTrackBar, 1, 1, r)) {
        TlfStandardLookAndFeelPainter::PaintBandCell(canvas, r, text, backColor, customPaint);
        return;
    }
    PaintThemedText(canvas, totTrackBar, 1, 1, r, BandCellTextRect(r), text, backColor);
}

void TlfWinXPLookAndFeelPainter::PaintBandFrame(TlfCanvas& canvas, const TRect& r) const {
    // The edit's theme edge: the raised inner edge on every side.
    if (Theme(totEdit)) canvas.DrawEdgeFrame(r, false, false, bAll);
    else TlfStandardLookAndFeelPainter::PaintBandFrame(canvas, r);
}

void TlfWinXPLookAndFeelPainter::PaintCloseButton(TlfCanvas& canvas, const TRect& r, TlfElementState state) const {
    if (!DrawPart(canvas, totWindow, 19, kSmallClose[state], r))
        TlfStandardLookAndFeelPainter::PaintCloseButton(canvas, r, state);
}

void TlfWinXPLookAndFeelPainter::PaintComboButton(TlfCanvas& canvas, const TRect& r, TlfElementState state,
                                                  bool active) const {
    if (!DrawPart(canvas, totComboBox, 1, kDropDown[state], r))
        TlfStandardLookAndFeelPainter::PaintComboButton(canvas, r, state, active);
}

TlfSize TlfWinXPLookAndFeelPainter::CheckGlyphButtonSize() const {
    // Measures the same part and state as CheckBoxSize but ends in a fixed 13 x 13 instead of the
    // base painter's size.
    if (const auto size = TrueSize(totButton, 3, 5)) return {size->cx, size->cy};
    return {13, 13};
}

TlfSize TlfWinXPLookAndFeelPainter::CloseButtonSize() const {
    // Adds two pixels on each side of the part's own size, so a 13 x 13 part gives 17 x 17.
    // PaintCloseButton draws the part over the whole rectangle it is given.
    if (const auto size = TrueSize(totWindow, 19, 1)) return {size->cx + 4, size->cy + 4};
    return {16, 14};
}

void TlfWinXPLookAndFeelPainter::PaintTabItem(TlfCanvas& canvas, const TRect& r, TlfBorders sides,
                                              const std::u16string& text, TlfElementState state, bool vertical,
                                              const TCanvasFont* font, TColor textColor, TColor backColor,
                                              bool showPrefix) const {
    const TTheme theme = Theme(totTab);
    // Unlike the other methods this one has no standard drawing to fall back on and leaves the
    // canvas untouched. TabItemPaintSupported answers false when the tab class does not open, so
    // callers can ask beforehand.
    if (!theme || RectIsEmpty(r)) return;
    TlfTextArgs args;
    // Alignment 2 means centred in both directions, as the flag tables in PaintThemedText show.
    args.HorzAlign = 2;
    args.VertAlign = 2;
    args.ShowPrefix = showPrefix;
    args.Text = text;
    args.Font = font;
    args.TextColor = textColor;
    auto paint = [&](TlfCanvas& on, TRect tab, bool noLeft, bool noRight) {
        // The part is drawn to one rectangle and cut to another. An edge that should not show is
        // pushed two pixels outside the clip, so the theme's border on that side is lost while the
        // face runs on to the tab's edge.
        TRect drawn = tab, clip = tab;
        if (noLeft) drawn.Left -= 2;
        if (noRight) drawn.Right += 2;
        // The pressed state stands for the selected tab. With rows 0 to 19 it is drawn one row
        // longer and cut at 19, so its lower edge disappears and it joins the pane; the other tabs
        // leave row 19 unpainted.
        if (state == esPressed) ++drawn.Bottom;
        else --clip.Bottom;
        DrawThemeBackground(theme, on.Canvas(), 1, kTabItem[state], drawn, &clip);
        TRect textRect = tab;
        // The text is centred, so taking two rows off the bottom lifts it by one pixel on the
        // selected tab.
        if (state == esPressed) textRect.Bottom -= 2;
        PaintThemedText(on, totTab, 1, kTabItem[state], clip, textRect, args, backColor);
    };
    if (!vertical) {
        paint(canvas, r, !(sides & bLeft), !(sides & bRight));
        return;
    }
    // Vertical tabs: drawn lying on a bitmap of exchanged size, then turned.
    TlfBitmap bitmap(RectHeight(r), RectWidth(r));
    // The tab lies on its side here, so the top side takes the part of the left one and the bottom
    // side that of the right one.
    paint(bitmap.lfCanvas(), bitmap.ClientRect(), !(sides & bTop), !(sides & bBottom));
    bitmap.Rotate(1, true);
    canvas.CopyRect(r, bitmap, bitmap.ClientRect());
}

void TlfWinXPLookAndFeelPainter::PaintTabItemFrame(TlfCanvas& canvas, const TRect& r, int side, TlfBorders sides,
                                                   bool vertical) const {
    // Themed tabs bring their own edges from PaintTabItem, so a frame is needed only without a
    // theme.
    if (!Theme(totTab)) TlfStandardLookAndFeelPainter::PaintTabItemFrame(canvas, r, side, sides, vertical);
}

void TlfWinXPLookAndFeelPainter::PaintTabStripFrame(TlfCanvas& canvas, const TRect& r, TlfBorders sides,
                                                    bool vertical) const {
    if (!Theme(totTab)) {
        TlfStandardLookAndFeelPainter::PaintTabStripFrame(canvas, r, sides, vertical);
        return;
    }
    // The pane is drawn ten pixels longer than r but cut to r, so the border on the far side falls
    // outside and is not seen: the right one for vertical tabs, the bottom one otherwise. A strip
    // 30 high is drawn 40 high and cut at 30.
    TRect pane = r;
    if (vertical) pane.Right += 10;
    else pane.Bottom += 10;
    DrawPart(canvas, totTab, 9, 0, pane, &r);
}

bool TlfWinXPLookAndFeelPainter::TabItemPaintSupported(bool) const { return Theme(totTab) != 0; }

void TlfWinXPLookAndFeelPainter::PaintRowHeader(TlfCanvas& canvas, const TRect& r, int kind, TColor backColor,
                                                const TlfCustomDrawEvent& customPaint) const {
    // The qualified name runs the base painter's version on the flat painter object, past any
    // override of this method there, while virtual calls made inside it still reach the flat
    // painter's colours and metrics.
    FlatPainter()->TlfCustomLookAndFeelPainter::PaintRowHeader(canvas, r, kind, backColor, customPaint);
}

int32_t TlfWinXPLookAndFeelPainter::MinScrollThumbSize(bool vertical) const {
    const TTheme theme = Theme(totScrollBar);
    if (!theme) return 8;
    // The gripper of the other orientation is measured, as the system's
    // painter does. A look without gripper sizes gives the thumb's own.
    static const int grippers[] = {9, 8};
    const int gripper = grippers[vertical ? 1 : 0];
    // The extent along the bar: height for a vertical bar, width for a horizontal one.
    const auto along = [vertical](const TSize& size) { return vertical ? size.cy : size.cx; };
    TSize minimum{}, own{};
    if (GetThemePartSize(theme, gripper, 1, TS_MIN, minimum) == 0) {
        const bool hasOwn = GetThemePartSize(theme, gripper, 1, TS_TRUE, own) == 0;
        // The thumb must hold the gripper with two pixels to spare at each end, and is never
        // shorter than 8. A minimum of 6 and an own size of 9 give max(6, 9 + 4) = 13. When the
        // own size is not given, the minimum alone counts.
        return std::max(8, hasOwn ? std::max(along(minimum), along(own) + 4) : along(minimum));
    }
    if (GetThemePartSize(theme, vertical ? 3 : 2, 1, TS_MIN, minimum) == 0) return std::max(8, along(minimum));
    return 8;
}

void TlfWinXPLookAndFeelPainter::PaintScrollBarArea(TlfCanvas& canvas, bool horizontal, const TRect& r,
                                                    TlfScrollBarPart part, TlfElementState state) const {
    if (RectIsEmpty(r)) return;
    if (Theme(totScrollBar)) {
        switch (part) {
            case partLineUp:
            case partLineDown:
                // The direction follows from the bar's orientation and the part; PaintArrowButton
                // has its own fallback should the part fail to draw.
                PaintArrowButton(canvas, r, state,
                                 horizontal ? (part == partLineUp ? akLeft : akRight) : (part == partLineUp ? akUp : akDown),
                                 true);
                return;
            case partThumb:
                DrawPart(canvas, totScrollBar, horizontal ? 2 : 3, kScrollPart[state], r);
                // The gripper goes over the thumb, so the order matters. Its result is ignored,
                // since a look without a gripper simply leaves the thumb bare.
                DrawPart(canvas, totScrollBar, horizontal ? 8 : 9, 0, r);
                return;
            case partPageUp:
            case partPageDown:
                // A style may draw its track see-through (Qt's Fusion draws
                // none): the face colour lies under it, so nothing painted
                // before shows through.
                canvas.FillRectColor(r, clBtnFace);
                // The track before and after the thumb are separate parts, 4 and 5 for a
                // horizontal bar, 6 and 7 for a vertical one.
                DrawPart(canvas, totScrollBar, horizontal ? (part == partPageUp ? 4 : 5) : (part == partPageUp ? 6 : 7),
                         kScrollPart[state], r);
                return;
            default: break;
        }
    }
    // Reached without a scroll bar theme, and with one for any part the switch does not handle.
    TlfStandardLookAndFeelPainter::PaintScrollBarArea(canvas, horizontal, r, part, state);
}

void TlfWinXPLookAndFeelPainter::PaintGrip(TlfCanvas& canvas, const TRect& r, TColor backColor) const {
    canvas.FillRectColor(r, backColor);
    // The fill above is needed in both cases, as a grip need not cover the whole corner.
    if (!DrawPart(canvas, totScrollBar, 10, 1, r)) DrawSizeGrip(canvas, r);
}

void TlfWinXPLookAndFeelPainter::PaintArrowCaption(TlfCanvas& canvas, const TRect& r, const std::u16string& text,
                                                   TlfBorders neighbours, const TlfPaintParams& viewParams, int arrows,
                                                   int32_t offset, const TlfCustomDrawEvent& customPaint) const {
    TlfCustomLookAndFeelPainter::PaintArrowCaption(canvas, r, text, neighbours, viewParams, arrows, offset, customPaint);
}

void TlfWinXPLookAndFeelPainter::PaintProgressStrip(TlfCanvas& canvas, const TRect& bounds, const TRect& progressRect,
                                                    const TlfPaintParams& viewParams, bool transparent) const {
    if (!DrawPart(canvas, totProgress, 1, 0, bounds)) {
        TlfStandardLookAndFeelPainter::PaintProgressStrip(canvas, bounds, progressRect, viewParams, transparent);
        return;
    }
    // The filled portion is a part of its own and goes over the bar, so it must be drawn second.
    // The view parameters and the transparent flag are used only by the standard drawing.
    DrawPart(canvas, totProgress, 3, 0, progressRect);
}

void TlfWinXPLookAndFeelPainter::PaintToolButton(TlfCanvas& canvas, const TRect& r, TlfElementState state) const {
    if (!DrawPart(canvas, totToolBar, 1, kToolButton[state], r))
        TlfStandardLookAndFeelPainter::PaintToolButton(canvas, r, state);
}

void TlfWinXPLookAndFeelPainter::PaintSplitterBar(TlfCanvas& canvas, const TRect& r, const TlfPaintParams& viewParams,
                                                  bool horizontal) const {
    // Both classes are needed: the combo box class supplies the border colour through
    // DefaultColor(34).
    if (Theme(totListView) && Theme(totComboBox)) {
        // The ultra-flat drawing, its lines in the combo box's border colour.
        UltraFlatPainter()->PaintSplitterBar(canvas, r, viewParams, horizontal);
        const TColor border = DefaultColor(34);
        // The lines go over the finished ultra-flat drawing, one pixel wide along the two long
        // edges: top and bottom for a horizontal bar, left and right for a vertical one.
        if (horizontal) {
            canvas.FillRectColor({r.Left, r.Top, r.Right, r.Top + 1}, border);
            canvas.FillRectColor({r.Left, r.Bottom - 1, r.Right, r.Bottom}, border);
        } else {
            canvas.FillRectColor({r.Left, r.Top, r.Left + 1, r.Bottom}, border);
            canvas.FillRectColor({r.Right - 1, r.Top, r.Right, r.Bottom}, border);
        }
        return;
    }
    TlfStandardLookAndFeelPainter::PaintSplitterBar(canvas, r, viewParams, horizontal);
}

void TlfWinXPLookAndFeelPainter::PaintPanelBackground(TlfCanvas& canvas, TControl* control, const TRect& bounds,
                                                      TColor colorFrom, TColor) const {
    // The second colour is replaced by clDefault, so this look never draws a gradient: a given
    // colorFrom fills flat, and the default one shows what lies under the panel.
    Office11Painter()->PaintPanelBackground(canvas, control, bounds, colorFrom, clDefault);
}

void TlfWinXPLookAndFeelPainter::PaintThemedText(TlfCanvas& canvas, int theme, int part, int state, const TRect&,
                                                 const TRect& textRect, const TlfTextArgs& text, TColor) const {
    if (text.Text.empty()) return;
    // The theme class arrives as a plain int and is opened again here. Without a theme nothing is
    // drawn and nothing is reported, so callers must have found the same class open first, as they
    // do by drawing its background.
    const TTheme handle = Theme(static_cast<TkrThemedObjectType>(theme));
    if (!handle) return;
    if (text.Font) canvas.SetFont(*text.Font);
    // Both clDefault and clNone mean that no colour was chosen, and the font keeps the one it has.
    if (text.TextColor != clDefault && text.TextColor != clNone) canvas.Font().Color = static_cast<uint32_t>(text.TextColor);
    TRect r = textRect;
    // The platform's text drawing honours bottom and centre alignment only for a single line.
    // Wrapped text is therefore placed beforehand by moving r, a copy of textRect, and the
    // vertical flag below then has no further effect on it.
    if (text.MultiLine) canvas.AlignTextVertically(r, text.Text, false, true, text.ShowPrefix, true, text.VertAlign);
    // Alignment values are 0 left, 1 right, 2 centre, and for the vertical table 0 top, 1 bottom,
    // 2 centre. The order is not left, centre, right, so the numbers cannot be swapped for other
    // alignment constants.
    static const uint32_t horz[] = {DT_LEFT, DT_RIGHT, DT_CENTER};
    static const uint32_t vert[] = {0, DT_BOTTOM, DT_VCENTER};
    // The clamp keeps an alignment out of range from reading past the tables: 5 counts as 2, a
    // negative value as 0. DT_EDITCONTROL leaves out a last line that would be only partly
    // visible.
    uint32_t flags = horz[std::clamp(text.HorzAlign, 0, 2)] | vert[std::clamp(text.VertAlign, 0, 2)] | DT_EDITCONTROL;
    if (text.EndEllipsis) flags |= DT_END_ELLIPSIS;
    // Without this flag an ampersand would be swallowed and the next character underlined, which
    // is wanted only for captions with an access key.
    if (!text.ShowPrefix) flags |= DT_NOPREFIX;
    flags |= text.MultiLine ? DT_WORDBREAK : DT_SINGLELINE;
    DrawThemeText(handle, canvas.Canvas(), part, state, text.Text, flags, r);
}
