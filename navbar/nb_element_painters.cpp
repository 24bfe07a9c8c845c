/*
 * Draws the separate elements of the bar onto a canvas from rectangles, colours and state flags:
 * backgrounds, buttons, signs, selections, hints, scroll buttons and drop marks. Button painting
 * runs in two steps, fill and then frame, and most button painters replace only one of them. Fills
 * go through the background painter, which lays down a picture or plain colour and then a
 * gradient, by GDI+ or in software. The themed painters try a system theme or a bitmap first and
 * fall back to the drawing of the class they extend. Many of the steps leave the canvas's pen and
 * brush changed, so each sets what it needs before drawing.
 */
#include "navbar/nb_element_painters.h"

#include <algorithm>
#include <vector>

#include "navbar/kr_gdiplus.h"
#include "navbar/lf_graphics.h"
#include "navbar/lf_office11.h"
#include "navbar/nb_resources.h"
#include "platform/system_colours.h"

namespace {

constexpr TColor clInfoBk = SysColor(COLOR_INFOBK);
constexpr TColor clBtnFaceColor = SysColor(COLOR_BTNFACE);
constexpr TColor clGrayText = SysColor(COLOR_GRAYTEXT);
constexpr TColor clHighlightColor = SysColor(COLOR_HIGHLIGHT);

// Multiplies in 64 bits so that the product cannot overflow, and rounds halves away from zero: 5 *
// 1 / 2 gives 3 and -5 * 1 / 2 gives -3. The rounding relies on a positive c, which the callers
// here pass; a c of 0 gives 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return 0;
    const int64_t p = int64_t{a} * b;
    return static_cast<int32_t>((p >= 0 ? p + c / 2 : p - c / 2) / c);
}

bool Has(TkrNavBarElementStates states, TkrNavBarElementState state) { return HasState(states, state); }

// Pen and brush for the frames: a solid one-pixel pen, a clear brush.
void FramePen(TCanvas& canvas, TColor color) {
    canvas.Pen = TCanvasPen{static_cast<uint32_t>(color), 1, PS_SOLID, R2_COPYPEN};
    canvas.Brush.Style = BS_NULL;
}

void Line(TCanvas& canvas, TColor color, std::initializer_list<TPoint> points) {
    FramePen(canvas, color);
    canvas.Polyline(std::vector<TPoint>(points));
}

void SolidRectangle(TCanvas& canvas, const TRect& r, TColor pen, TColor brush, bool fill) {
    canvas.Pen = TCanvasPen{static_cast<uint32_t>(pen), 1, PS_SOLID, R2_COPYPEN};
    canvas.Brush = fill ? TCanvasBrush{static_cast<uint32_t>(brush), BS_SOLID, 0} : TCanvasBrush{0, BS_NULL, 0};
    canvas.Rectangle(r);
}

// The two L-shaped halves of a frame.
void TopLeft(TCanvas& canvas, const TRect& r, TColor color, int32_t endRight = -1) {
    // As in GDI, a polyline leaves out its last point. The line therefore stops before the
    // top-right pixel, which BottomRight draws; passing r.Right as endRight includes that pixel.
    Line(canvas, color, {{r.Left, r.Bottom - 1}, {r.Left, r.Top}, {endRight < 0 ? r.Right - 1 : endRight, r.Top}});
}
void BottomRight(TCanvas& canvas, const TRect& r, TColor color) {
    // Ends at Left - 1 so that the pixel at Left is still drawn. The bottom-left pixel belongs to
    // both halves and takes the colour of whichever is drawn later, so the order of the two calls
    // shows in that corner.
    Line(canvas, color, {{r.Right - 1, r.Top}, {r.Right - 1, r.Bottom - 1}, {r.Left - 1, r.Bottom - 1}});
}
// The pressed look of the flat, tool-box and Office buttons: the outer
// frame sunken, the inner top-left dark.
void SunkenFrame(TCanvas& canvas, const TRect& r, TColor c) {
    const TRect in = RectInflate(r, -1, -1);
    TopLeft(canvas, r, ScaleColor(c, 20));
    BottomRight(canvas, r, FadeColor(c, 20));
    // No inner bottom-right half follows, so the inner top line runs through to in.Right and
    // covers the corner itself.
    TopLeft(canvas, in, ScaleColor(c, 70), in.Right);
}
void RaisedOuterFrame(TCanvas& canvas, const TRect& r, TColor c) {
    TopLeft(canvas, r, FadeColor(c, 20));
    BottomRight(canvas, r, ScaleColor(c, 20));
}
void ActiveLine(TCanvas& canvas, const TRect& r, TkrNavBarElementStates state) {
    // A black line over the bottom row of the frame, so it has to be drawn after the frame. Ending
    // at r.Right, it still covers the last column.
    if (Has(state, nesActive)) Line(canvas, 0, {{r.Left, r.Bottom - 1}, {r.Right, r.Bottom - 1}});
}

uint32_t PixelAt(const TBitmap& bitmap, int32_t x, int32_t y) {
    return bitmap.PixelColor(bitmap.ScanLine(y), x);
}

void TilePicture(TCanvas& canvas, const TRect& r, const TBitmap& tile) {
    const int32_t w = tile.Width(), h = tile.Height();
    // Besides having nothing to copy, a tile without width or height would keep the loops below
    // from advancing.
    if (w <= 0 || h <= 0) return;
    for (int32_t y = r.Top; y < r.Bottom; y += h)
        for (int32_t x = r.Left; x < r.Right; x += w) {
            // The last tile in each direction is cut at the edge instead of being squeezed: a
            // width of 100 with a tile of 40 is covered by 40, 40 and 20.
            const int32_t cw = std::min(w, r.Right - x), ch = std::min(h, r.Bottom - y);
            canvas.CopyRect(TRect{x, y, x + cw, y + ch}, tile, TRect{0, 0, cw, ch});
        }
}


// A bitmap's pixel (0x00RRGGBB) as a toolkit colour (red in the low byte).
TColor Rgb(uint32_t pixel) { return (pixel >> 16 & 255) | (pixel & 0xFF00) | (pixel & 255) << 16; }

}  // namespace

// ------------------------------------------------------------------ helpers

void DrawSoftwareGradient(TCanvas& canvas, const TRect& r, TColor color1, TColor color2,
                          TkrBarStyleGradientMode mode) {
    // System colours are resolved to real channel values first, since both the comparison and the
    // interpolation below work on the channels.
    const TColor c1 = ColorToRGB(color1), c2 = ColorToRGB(color2);
    const int32_t width = r.Right - r.Left, height = r.Bottom - r.Top;
    if (width <= 0 || height <= 0) return;
    if (c1 == c2) {
        FillRectSolid(canvas, r, c1);
        return;
    }
    // A channel has no more than 256 levels, so more cells would add no shades. Smaller rectangles
    // get one cell for each pixel, larger ones get cells of several pixels.
    const int32_t nx = std::min(width, 256), ny = std::min(height, 256);
    // One cell across (or down) takes the first colour in that direction.
    auto part = [](int32_t i, int32_t d, int32_t n) { return n > 1 ? MulDiv(i, d, n - 1) : 0; };
    for (int32_t j = 0; j < ny; ++j) {
        // Both edges come from the same formula, so one cell's bottom is the next one's top and no
        // gap can open. At a height of 300 with 256 cells, cell 2 runs from 2 to 4 and cell 3
        // starts at 4.
        const int32_t top = r.Top + MulDiv(j, height, ny), bottom = r.Top + MulDiv(j + 1, height, ny);
        if (top >= r.Bottom) break;
        for (int32_t i = 0; i < nx; ++i) {
            const int32_t left = r.Left + MulDiv(i, width, nx), right = r.Left + MulDiv(i + 1, width, nx);
            if (left >= r.Right) break;
            if (right <= left || bottom <= top) continue;
            TColor colour = 0;
            for (int s = 0; s < 24; s += 8) {
                // The difference is taken as a signed number, because a channel may fall as well
                // as rise: from 200 to 50 it is -150.
                const int32_t a = (c1 >> s) & 255, d = int32_t((c2 >> s) & 255) - a;
                int32_t v = 0;
                switch (mode) {
                case gmHorizontal: v = part(i, d, nx); break;
                case gmVertical: v = part(j, d, ny); break;
                // Halving the sum keeps the far corner at the full difference: there both parts
                // equal d, and (d + d) / 2 is d.
                case gmForwardDiagonal: v = (part(i, d, nx) + part(j, d, ny)) / 2; break;
                // Columns are counted from the right, so the first colour sits in the top-right
                // corner and the second in the bottom-left.
                case gmBackwardDiagonal: v = (part(nx - 1 - i, d, nx) + part(j, d, ny)) / 2; break;
                }
                colour |= TColor(ClampChannel(a + v)) << s;
            }
            FillRectSolid(canvas, TRect{left, top, right, bottom}, colour);
        }
    }
}

// Stretches the bitmap over r by taking the nearest source pixel without smoothing. Pixels that
// equal the key colour exactly are skipped and leave the canvas as it was; a pixel even one level
// away from the key is drawn.
void DrawTransparentBitmap(TCanvas& canvas, const TRect& r, const TBitmap& bitmap, TColor key) {
    const int32_t w = r.Right - r.Left, h = r.Bottom - r.Top, bw = bitmap.Width(), bh = bitmap.Height();
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) return;
    const TColor keyRgb = ColorToRGB(key);
    for (int32_t y = 0; y < h; ++y) {
        // Dividing downwards keeps the source row in range: 4 bitmap rows shown in 10 give row 9 *
        // 4 / 10 = 3 at the last step. The 64-bit product avoids overflow.
        const int32_t sy = static_cast<int32_t>(int64_t{y} * bh / h);
        const uint8_t* row = bitmap.ScanLine(sy);
        for (int32_t x = 0; x < w; ++x) {
            const TColor pixel = Rgb(bitmap.PixelColor(row, static_cast<int32_t>(int64_t{x} * bw / w)));
            if (pixel != keyRgb) canvas.SetPixel(r.Left + x, r.Top + y, pixel);
        }
    }
}

// Blends the bitmap at its own size, without scaling, by reading each canvas pixel back and
// writing the mixture. The colour channels are multiplied by alpha here, so the bitmap has to hold
// them unmultiplied.
void AlphaBlendBitmap(TCanvas& canvas, int32_t x, int32_t y, const TBitmap& bitmap) {
    const bool alpha = bitmap.PixelFormat() == TPixelFormat::pf32bit;
    for (int32_t j = 0; j < bitmap.Height(); ++j) {
        const uint8_t* row = bitmap.ScanLine(j);
        for (int32_t i = 0; i < bitmap.Width(); ++i) {
            // Pixels outside the clip are passed over before the read, as GDI returns no usable
            // colour for them.
            if (!canvas.PtVisible(x + i, y + j)) continue;
            const TColor s = Rgb(bitmap.PixelColor(row, i));
            // In a 32-bit row the fourth byte of each pixel is its alpha. Other formats have none
            // and count as opaque.
            const uint32_t a = alpha ? row[4 * i + 3] : 255;
            const TColor d = ColorToRGB(canvas.GetPixel(x + i, y + j));
            TColor out = 0;
            // The shift divides by 256 where the weights add up to 255, and the added 1 makes up
            // for it: an opaque 255 gives 65025 >> 8 = 254, plus 1 is 255. Under an alpha of 0, a
            // canvas value of 100 gives 99 + 1 and stays 100.
            for (int sh = 0; sh < 24; sh += 8)
                out |= std::min<uint32_t>(255, ((((s >> sh) & 255) * a + ((d >> sh) & 255) * (255 - a)) >> 8) + 1)
                       << sh;
            canvas.SetPixel(x + i, y + j, out);
        }
    }
}

// Returns true only when the theme really drew the part. Inactive visual styles, a missing theme
// handle or a non-zero result from the draw call all give false, and the painters below then use
// their own drawing.
bool TkrNavBarXPPainter::DrawThemedBackground(TCanvas& canvas, const TRect& rect, int stateId, int partId,
                                              TkrThemedObjectType themeClass) {
    if (!VisualStylesActive(themeClass)) return false;
    const TTheme theme = AcquireThemeHandle(themeClass);
    return theme != 0 && DrawThemeBackground(theme, canvas, partId, stateId, rect) == 0;
}

// ------------------------------------------------------------------ background

void TkrNavBarBackgroundPainter::DoDrawBackground(TCanvas& canvas, TRect& r, const TPicture* picture,
                                                  bool eraseBackground, TColor backgroundColor, TColor color1,
                                                  TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                                                  TkrBarStyleGradientMode gradientMode) const {
    if (r.Right <= r.Left || r.Bottom <= r.Top) return;
    // The picture and the plain colour exclude each other: the colour is used only without a
    // picture, and only when erasing is asked for. The colours handled below are then painted over
    // either one.
    if (picture && !picture->Empty()) TilePicture(canvas, r, picture->Bitmap());
    else if (eraseBackground && backgroundColor != clNone) FillRectSolid(canvas, r, backgroundColor);
    // Two equal opaque colours need no gradient, so one plain fill does. It covers the picture or
    // background just drawn unless the colour is clNone.
    if (color1 == color2 && alphaBlend1 == 255 && alphaBlend2 == 255) {
        if (color1 != clNone) FillRectSolid(canvas, r, color1);
        return;
    }
    // An unset colour paints nothing.
    if (color1 == clNone || color2 == clNone) return;
    if (CheckGdiPlus()) {
        TkrGPGraphics graphics(canvas);
        // A GDI+ gradient repeats outside its rectangle. The brush is therefore one pixel larger
        // on each side than the area filled, which keeps the repeated colour from showing along an
        // edge.
        const TkrGPLinearGradientBrush brush(RectToGPRect(RectInflate(r, 1, 1)), ColorToARGB(color1, alphaBlend1),
                                             ColorToARGB(color2, alphaBlend2),
                                             static_cast<TkrGPLinearGradientMode>(gradientMode));
        graphics.FillRectangle(brush, RectToGPRect(r));
    } else if (alphaBlend1 != 0 || alphaBlend2 != 0) {
        // The software gradient does not blend. Here the alphas decide only whether to draw: two
        // zeros paint nothing, while any other pair that gets this far paints opaque colours.
        DrawSoftwareGradient(canvas, r, color1, color2, gradientMode);
    }
}

TkrBackgroundPainterClass TkrNavBarGroupBackgroundPainter::BackgroundPainter() const {
    return PainterClassOf<TkrNavBarBackgroundPainter>();
}

void TkrNavBarGroupBackgroundPainter::DoDrawGroupBackground(TCanvas& canvas, TRect& r, const TPicture* picture,
                                                            TColor color1, TColor color2, uint8_t alphaBlend1,
                                                            uint8_t alphaBlend2,
                                                            TkrBarStyleGradientMode gradientMode) const {
    // Without erasing and with clNone as background, a group that has no picture lets whatever is
    // already on the canvas show through a translucent gradient.
    BackgroundPainter()->DrawBackground(canvas, r, picture, false, clNone, color1, color2, alphaBlend1, alphaBlend2,
                                        gradientMode);
}

void TkrNavBarExplorerBarBorderPainter::DoDrawGroupBorder(TCanvas& canvas, TRect& r, TColor borderColor,
                                                          bool withCaption) const {
    if (borderColor == clNone) return;
    // Draws the left, bottom and right sides. The last point is left out, so going to Top - 1
    // brings the line up to the row at Top.
    Line(canvas, borderColor,
         {{r.Left, r.Top}, {r.Left, r.Bottom - 1}, {r.Right - 1, r.Bottom - 1}, {r.Right - 1, r.Top - 1}});
    // Under a caption the top side stays open, so the border joins the caption; only a group
    // without one gets the closing line.
    if (!withCaption) Line(canvas, borderColor, {{r.Right - 1, r.Top}, {r.Left - 1, r.Top}});
}

void TkrNavBarImagePainter::DoDrawImage(TCanvas& canvas, const TlfImageList* imageList, int imageIndex, TRect& r,
                                        bool enabled) const {
    if (!IsValidImage(imageList, imageIndex)) return;
    // Drawing an image may change the canvas's state, so it is saved and given back for whatever
    // is drawn next.
    const int saved = canvas.SaveDC();
    imageList->Draw(canvas, r.Left, r.Top, imageIndex, enabled);
    canvas.RestoreDC(saved);
}

// ------------------------------------------------------------------ selections

void TkrNavBarSelectionPainter::DoDrawSelection(TCanvas& canvas, TRect& r, TColor backColor,
                                                TkrNavBarElementStates state) const {
    // From here r.Bottom is the last row inside the rectangle, which is why the lines below use it
    // without subtracting 1. As r is a reference, the caller's rectangle becomes one row shorter
    // too, even when no state asks for drawing.
    r.Bottom -= 1;
    TColor first, second;
    // Selected and pressed come before hot-tracked, so a pressed link under the mouse looks
    // sunken: dark at the top left and light at the bottom right. Hot tracking alone swaps the two
    // shades and looks raised.
    if (Has(state, nesSelected) || Has(state, nesPressed)) {
        first = ScaleColor(backColor, 20);
        second = FadeColor(backColor, 20);
    } else if (Has(state, nesHotTracked)) {
        first = FadeColor(backColor, 20);
        second = ScaleColor(backColor, 20);
    } else {
        return;
    }
    Line(canvas, first, {{r.Left, r.Bottom}, {r.Left, r.Top}, {r.Right - 1, r.Top}});
    Line(canvas, second, {{r.Right - 1, r.Top}, {r.Right - 1, r.Bottom}, {r.Left - 1, r.Bottom}});
}

void TkrNavBarUltraFlatSelectionPainter::DoDrawSelection(TCanvas& canvas, TRect& r, TColor,
                                                         TkrNavBarElementStates state) const {
    if (!Has(state, nesSelected) && !Has(state, nesPressed) && !Has(state, nesHotTracked)) return;
    // Selected wins over pressed here: the separate pressed shade is used only while the link is
    // not selected as well. A link that is selected, or merely hot-tracked, gets the other fill.
    const bool pressedOnly = Has(state, nesPressed) && !Has(state, nesSelected);
    const TColor fill = pressedOnly ? NearestScreenColor(MixSystemShades(14, 44, 40))
                                    : NearestScreenColor(MixSystemShades(-2, 30, 72));
    SolidRectangle(canvas, r, clHighlightColor, fill, true);
}

void TkrNavBarVSToolBoxSelectionPainter::DoDrawSelection(TCanvas& canvas, TRect& r, TColor backColor,
                                                         TkrNavBarElementStates state) const {
    // The sunken look is a single frame in strong shades. The raised, hot-tracked look uses weaker
    // shades outside and adds a bright inner top-left, so the two differ in more than direction.
    if (Has(state, nesSelected) || Has(state, nesPressed)) {
        TopLeft(canvas, r, ScaleColor(backColor, 70));
        BottomRight(canvas, r, FadeColor(backColor, 70));
    } else if (Has(state, nesHotTracked)) {
        TopLeft(canvas, r, FadeColor(backColor, 20));
        BottomRight(canvas, r, ScaleColor(backColor, 20));
        const TRect in = RectInflate(r, -1, -1);
        TopLeft(canvas, in, FadeColor(backColor, 70));
    }
}

// ------------------------------------------------------------------ signs

void TkrNavBarExplorerBarSignPainter::DrawSignBackground(TCanvas& canvas, TRect& r, TColor, TColor, TColor,
                                                         TkrNavBarElementStates state) const {
    if (Has(state, nesHotTracked)) TlfCanvas(canvas).DrawEdgeFrame(r, false, false);
}

void TkrNavBarExplorerBarSignPainter::DoDrawSign(TCanvas& canvas, TRect& r, TColor foreColor, TColor backColor1,
                                                 TColor backColor2, TkrNavBarElementStates state) const {
    DrawSignBackground(canvas, r, foreColor, backColor1, backColor2, state);
    // The centre that both chevrons are built around. In a 20 by 20 rectangle at 0, 0 it is mx =
    // 9, my = 10; the expanded sign then covers rows 6 to 13 and the other one rows 7 to 14.
    const int32_t mx = r.Left + (r.Right - r.Left) / 2 - 1, my = r.Top + (r.Bottom - r.Top) / 2;
    const bool expanded = Has(state, nesExpanded);
    // Up: the chevrons at my and my + 4; down: at my and my - 4.
    for (int32_t shift : {0, expanded ? 4 : -4}) {
        const int32_t y = my + shift, s = expanded ? -1 : 1;
        // Two lines one pixel apart make each chevron thicker. The last point is not drawn, so the
        // line towards mx + 4 really ends at mx + 3 on row y + s, mirroring its start at mx - 3.
        Line(canvas, foreColor, {{mx - 3, y + s}, {mx, y + 4 * s}, {mx + 4, y}});
        Line(canvas, foreColor, {{mx - 2, y + s}, {mx, y + 3 * s}, {mx + 3, y}});
    }
}

void TkrNavBarAdvExplorerBarSignPainter::DoDrawSign(TCanvas& canvas, TRect& r, TColor foreColor, TColor, TColor,
                                                    TkrNavBarElementStates state) const {
    const TBitmap* source = AdvExplorerBarSignBitmap(Has(state, nesExpanded));
    if (!source || source->Empty()) return;
    // The bitmap's top-left pixel defines the transparent colour, so a sign bitmap has to keep
    // that corner as background.
    const TColor key = Rgb(PixelAt(*source, 0, 0));
    const TColor fore = ColorToRGB(foreColor);
    for (int32_t y = 0; y < source->Height(); ++y) {
        const uint8_t* row = source->ScanLine(y);
        for (int32_t x = 0; x < source->Width(); ++x) {
            const TColor pixel = Rgb(source->PixelColor(row, x));
            if (pixel == key) continue;
            TColor out;
            if (pixel == 0xFF0000) {  // pure blue
                out = fore;
            } else {
                // MixRGB takes p as the percentage of its first colour, here the canvas. A low
                // channel of 255 gives 0 and keeps the sign's pixel, 0 gives 100 and leaves the
                // canvas colour, and 51 gives 80, mostly canvas. The sign so fits itself to any
                // caption colour beneath it.
                const int32_t p = MulDiv(255 - int32_t(pixel & 255), 100, 255);
                out = MixRGB(canvas.GetPixel(r.Left + x, r.Top + y), pixel, p);
            }
            canvas.SetPixel(r.Left + x, r.Top + y, out);
        }
    }
}

void TkrNavBarOffice11SignPainter::DoDrawSign(TCanvas& canvas, TRect& r, TColor, TColor backColor1,
                                              TColor backColor2, TkrNavBarElementStates state) const {
    const TBitmap* source = TaskPaneSignBitmap(Has(state, nesExpanded));
    if (!source || source->Empty()) return;
    const TColor key = Rgb(PixelAt(*source, 0, 0));
    // A first pass finds the range of the low channel, and the second spreads it over the two back
    // colours. Black and key pixels stay out of the range, since neither is recoloured. If nothing
    // else is found the starting values remain, but then no pixel uses them.
    int32_t largest = 1, smallest = 255;
    for (int32_t y = 0; y < source->Height(); ++y)
        for (int32_t x = 0; x < source->Width(); ++x) {
            const TColor pixel = Rgb(PixelAt(*source, x, y));
            if (pixel == key || pixel == 0) continue;
            largest = std::max<int32_t>(largest, pixel & 255);
            smallest = std::min<int32_t>(smallest, pixel & 255);
        }
    for (int32_t y = 0; y < source->Height(); ++y)
        for (int32_t x = 0; x < source->Width(); ++x) {
            const TColor pixel = Rgb(PixelAt(*source, x, y));
            if (pixel == key) continue;
            TColor out = pixel;
            if (pixel != 0) {
                // All of one shade: the first colour.
                const int32_t p = largest > smallest ? MulDiv(int32_t(pixel & 255) - smallest, 100, largest - smallest)
                                                     : 100;
                out = MixRGB(backColor1, backColor2, p);
            }
            canvas.SetPixel(r.Left + x, r.Top + y, out);
        }
}

void TkrNavBarXPExplorerBarSignPainter::DoDrawSign(TCanvas& canvas, TRect& r, TColor foreColor, TColor backColor1,
                                                   TColor backColor2, TkrNavBarElementStates state) const {
    const bool special = Has(state, nesSpecial);
    const TBitmap* sign = XPExplorerBarSignBitmap(Has(state, nesExpanded), Has(state, nesHotTracked), special);
    // The sign bitmap is used only while the Explorer bar theme is active and has a handle.
    // Otherwise the plain chevrons are drawn in the given colours.
    if (!VisualStylesActive(totExplorerBar) || !AcquireThemeHandle(totExplorerBar) || !sign) {
        TkrNavBarExplorerBarSignPainter::DoDrawSign(canvas, r, foreColor, backColor1, backColor2, state);
        return;
    }
    // With a caption button bitmap present, the sign is blended at its own size from the top-left
    // of r, and the rest of r is not used. Without one it is stretched over r and the key colour
    // is left out.
    if (XPExplorerBarCaptionButtonBitmap(special)) AlphaBlendBitmap(canvas, r.Left, r.Top, *sign);
    else DrawTransparentBitmap(canvas, r, *sign, kNavBarBitmapKeyColor);
}

// ------------------------------------------------------------------ hint

void TkrNavBarHintPainter::DoDrawHint(TCanvas& canvas, TRect& r, const std::u16string& text, const TPicture* picture,
                                      TColor color1, TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                                      TkrBarStyleGradientMode gradientMode, const TFont* font) const {
    if (text.empty()) return;
    // The info colour lies underneath as a base, so a hint without a picture still has a
    // background when its gradient is translucent or unset.
    PainterClassOf<TkrNavBarBackgroundPainter>()->DrawBackground(canvas, r, picture, true, clInfoBk, color1, color2,
                                                                 alphaBlend1, alphaBlend2, gradientMode);
    TlfCanvas(canvas).DrawEdgeFrame(r, false, true);
    // The text area begins 3 pixels in from the left and top and ends 1 pixel before the right and
    // bottom. A hint 100 wide leaves 96 for the text, so code that sizes hints has to allow for
    // these 4 pixels or lines wrap differently.
    TRect textRect = RectInflate(r, -1, -1);
    textRect.Left += 2;
    textRect.Top += 2;
    // Without a font of its own the hint uses whichever font the canvas holds at that moment.
    if (font) canvas.Font = font->CanvasFont();
    canvas.Brush.Style = BS_NULL;
    canvas.DrawText(text, textRect, DT_WORDBREAK | DT_NOPREFIX);
}

// ------------------------------------------------------------------ buttons

void TkrNavBarButtonPainter::DrawButtonBackground(TCanvas& canvas, const TRect& r, const TPicture* picture,
                                                  TColor color1, TColor color2, uint8_t alphaBlend1,
                                                  uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode) const {
    // Erasing is off, so the face colour passed along is not painted by this background painter; a
    // translucent button shows what lies below it.
    PainterClassOf<TkrNavBarBackgroundPainter>()->DrawBackground(canvas, r, picture, false, clBtnFaceColor, color1,
                                                                 color2, alphaBlend1, alphaBlend2, gradientMode);
}

void TkrNavBarButtonPainter::DoDrawButton(TCanvas& canvas, TRect& r, const TPicture* picture, TColor color1,
                                          TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                                          TkrBarStyleGradientMode gradientMode, TColor borderColor,
                                          TkrNavBarElementStates state) const {
    // The fill comes first because it covers all of r, including the pixels of the frame. The
    // frame derives its shades from color1 alone, so color2 has no effect on the edges.
    DrawButtonBackground(canvas, r, picture, color1, color2, alphaBlend1, alphaBlend2, gradientMode);
    DrawButtonFrame(canvas, r, color1, borderColor, state);
}

void TkrNavBarButtonPainter::DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor c, TColor,
                                             TkrNavBarElementStates state) const {
    const TRect in = RectInflate(r, -1, -1);
    // Pressed replaces the raised look with two closed dark rectangles, one inside the other.
    // Otherwise a light top-left and a dark bottom-right are drawn twice, with stronger shades on
    // the inside.
    if (Has(state, nesPressed)) {
        SolidRectangle(canvas, r, ScaleColor(c, 20), 0, false);
        SolidRectangle(canvas, in, ScaleColor(c, 70), 0, false);
    } else {
        RaisedOuterFrame(canvas, r, c);
        TopLeft(canvas, in, FadeColor(c, 70));
        BottomRight(canvas, in, ScaleColor(c, 70));
    }
    ActiveLine(canvas, r, state);
}

void TkrNavBarFlatButtonPainter::DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor c, TColor,
                                                 TkrNavBarElementStates state) const {
    const TRect in = RectInflate(r, -1, -1);
    // Pressed is tested before hot-tracked, as a button held under the mouse usually has both. At
    // rest there is a single frame; hot tracking softens its lower edge and adds a dark inner one,
    // which makes the button seem to rise.
    if (Has(state, nesPressed)) {
        SunkenFrame(canvas, r, c);
    } else if (Has(state, nesHotTracked)) {
        RaisedOuterFrame(canvas, r, c);
        BottomRight(canvas, in, ScaleColor(c, 70));
    } else {
        TopLeft(canvas, r, FadeColor(c, 20));
        BottomRight(canvas, r, ScaleColor(c, 70));
    }
    ActiveLine(canvas, r, state);
}

void TkrNavBarVSToolBoxButtonPainter::DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor c, TColor,
                                                      TkrNavBarElementStates state) const {
    const TRect in = RectInflate(r, -1, -1);
    // Hot-tracked and active have no look of their own here: whatever is not pressed is raised,
    // and no line marks the active group. The inner light edge runs to in.Right because no inner
    // bottom-right half covers that corner.
    if (Has(state, nesPressed)) {
        SunkenFrame(canvas, r, c);
    } else {
        RaisedOuterFrame(canvas, r, c);
        TopLeft(canvas, in, FadeColor(c, 70), in.Right);
    }
}

void TkrNavBarOfficeButtonPainter::DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor c, TColor,
                                                   TkrNavBarElementStates state) const {
    const TRect in = RectInflate(r, -1, -1);
    // At rest only the outer frame is drawn. Hot tracking adds the inner pair in strong shades, so
    // the button seems to lift under the mouse.
    if (Has(state, nesPressed)) {
        SunkenFrame(canvas, r, c);
    } else if (Has(state, nesHotTracked)) {
        RaisedOuterFrame(canvas, r, c);
        TopLeft(canvas, in, FadeColor(c, 70));
        BottomRight(canvas, in, ScaleColor(c, 70));
    } else {
        RaisedOuterFrame(canvas, r, c);
    }
    ActiveLine(canvas, r, state);
}

void TkrNavBarOffice11NavPaneButtonPainter::DrawButtonFrame(TCanvas& canvas, const TRect& r, TColor,
                                                            TColor borderColor, TkrNavBarElementStates) const {
    // The state is ignored: the frame is one rectangle in the border colour, and clNone leaves it
    // out.
    if (borderColor != clNone) SolidRectangle(canvas, r, borderColor, 0, false);
}

void TkrNavBarOffice11NavPaneGroupButtonPainter::DoDrawButton(TCanvas& canvas, TRect& r, const TPicture* picture,
                                                              TColor color1, TColor color2, uint8_t alphaBlend1,
                                                              uint8_t alphaBlend2,
                                                              TkrBarStyleGradientMode gradientMode,
                                                              TColor borderColor, TkrNavBarElementStates) const {
    // Row r.Top is kept for the separator line, so the fill starts one row lower; with clNone as
    // border colour that row stays as it was. DrawButtonFrame is not called, so neither pressing
    // nor hot tracking changes the edges.
    DrawButtonBackground(canvas, TRect{r.Left, r.Top + 1, r.Right, r.Bottom}, picture, color1, color2, alphaBlend1,
                         alphaBlend2, gradientMode);
    if (borderColor != clNone) Line(canvas, borderColor, {{r.Left, r.Top}, {r.Right, r.Top}});
}

void TkrNavBarAdvExplorerButtonPainter::DrawButtonBackground(TCanvas& canvas, const TRect& r, const TPicture* picture,
                                                             TColor color1, TColor color2, uint8_t alphaBlend1,
                                                             uint8_t alphaBlend2,
                                                             TkrBarStyleGradientMode gradientMode) const {
    // The clip the caller set is kept: the corners are cut from a saved
    // state that is given back afterwards.
    const int saved = canvas.SaveDC();
    // The first two rectangles overlap and together take three pixels from the left corner: two in
    // the top row and one below. The next two mirror them on the right, which rounds both top
    // corners for any picture or gradient drawn in between.
    canvas.ExcludeClipRect(TRect{r.Left, r.Top, r.Left + 2, r.Top + 1});
    canvas.ExcludeClipRect(TRect{r.Left, r.Top, r.Left + 1, r.Top + 2});
    canvas.ExcludeClipRect(TRect{r.Right - 2, r.Top, r.Right, r.Top + 1});
    canvas.ExcludeClipRect(TRect{r.Right - 1, r.Top, r.Right, r.Top + 2});
    TkrNavBarExplorerButtonPainter::DrawButtonBackground(canvas, r, picture, color1, color2, alphaBlend1, alphaBlend2,
                                                         gradientMode);
    canvas.RestoreDC(saved);
}

// ------------------------------------------------------------------ scroll buttons

namespace {

void ScrollArrow(TCanvas& canvas, const TRect& r, TkrNavBarElementStates state, bool down) {
    // The arrow is a quarter of the button's height, with an odd width so that its tip is centred.
    // A height of 16 gives a = 4 and w = 7: pointing down, the tip is at row 9 and the base at row
    // 6; pointing up, they are at rows 5 and 8. Buttons lower than 4 pixels get no arrow.
    const int32_t height = r.Bottom - r.Top, a = height / 4, w = 2 * a - 1;
    if (a <= 0) return;
    const int32_t mx = r.Left + (r.Right - r.Left) / 2 - 1;
    const TColor colour = Has(state, nesDisabled) ? clGrayText : TColor(0);
    canvas.Pen = TCanvasPen{static_cast<uint32_t>(colour), 1, PS_SOLID, R2_COPYPEN};
    canvas.Brush = TCanvasBrush{static_cast<uint32_t>(colour), BS_SOLID, 0};
    const int32_t ty = down ? r.Top + height / 2 + a / 2 - 1 : r.Top + height / 2 - a / 2 - 1;
    const int32_t by = down ? ty - a + 1 : ty + a - 1;
    canvas.Polygon({{mx, ty}, {mx - w / 2, by}, {mx - w / 2 + w - 1, by}});
}

}  // namespace

void TkrNavBarScrollButtonsPainter::DoDrawBottomButton(TCanvas& canvas, TRect& r, TkrButtonPainterClass buttonPainter,
                                                       TColor color1, TColor color2, uint8_t alphaBlend1,
                                                       uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                                                       TColor borderColor, TkrNavBarElementStates state) const {
    // Without a button painter only the arrow is drawn, over whatever is there. With one, the
    // button comes first, since its fill would cover the arrow.
    if (buttonPainter)
        buttonPainter->DrawButton(canvas, r, nullptr, color1, color2, alphaBlend1, alphaBlend2, gradientMode,
                                  borderColor, state);
    ScrollArrow(canvas, r, state, true);
}

void TkrNavBarScrollButtonsPainter::DoDrawTopButton(TCanvas& canvas, TRect& r, TkrButtonPainterClass buttonPainter,
                                                    TColor color1, TColor color2, uint8_t alphaBlend1,
                                                    uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                                                    TColor borderColor, TkrNavBarElementStates state) const {
    if (buttonPainter)
        buttonPainter->DrawButton(canvas, r, nullptr, color1, color2, alphaBlend1, alphaBlend2, gradientMode,
                                  borderColor, state);
    ScrollArrow(canvas, r, state, false);
}

// ------------------------------------------------------------------ drop marks

void TkrNavBarDropTargetLinkPainter::DoDrawDropTargetLink(TCanvas& canvas, TPoint& p1, TPoint& p2, TPoint& p3,
                                                          TPoint& p4, TPoint& p5, TPoint& p6, TColor color) const {
    canvas.Pen = TCanvasPen{static_cast<uint32_t>(color), 1, PS_SOLID, R2_COPYPEN};
    canvas.Brush = TCanvasBrush{static_cast<uint32_t>(color), BS_SOLID, 0};
    // Both triangles go into one polygon. Returning to p1 closes the first; the path then crosses
    // to p4, and the closing edge runs back from p4 to p1 over the same line, so the bridge
    // encloses no area.
    canvas.Polygon({p1, p2, p3, p1, p4, p5, p6, p4});
}

void TkrNavBarDropTargetGroupPainter::DoDrawDropTargetGroup(TCanvas& canvas, TRect& r, TColor color1, TColor color2,
                                                            uint8_t alphaBlend1, uint8_t alphaBlend2,
                                                            TkrBarStyleGradientMode gradientMode) const {
    // GDI+ can lay a translucent fill over the group. The software gradient is opaque and would
    // hide the group under the mark, so without GDI+ a two-pixel outline in color1 is drawn
    // instead and the other colour settings are not used.
    if (CheckGdiPlus()) {
        PainterClassOf<TkrNavBarBackgroundPainter>()->DrawBackground(canvas, r, nullptr, false, clNone, color1, color2,
                                                                     alphaBlend1, alphaBlend2, gradientMode);
        return;
    }
    canvas.Pen = TCanvasPen{static_cast<uint32_t>(color1), 2, PS_SOLID, R2_COPYPEN};
    canvas.Brush.Style = BS_NULL;
    canvas.Rectangle(r);
}

// ------------------------------------------------------------------ themed

void TkrNavBarXPBackgroundPainter::DoDrawBackground(TCanvas& canvas, TRect& r, const TPicture* picture,
                                                    bool eraseBackground, TColor backgroundColor, TColor color1,
                                                    TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                                                    TkrBarStyleGradientMode gradientMode) const {
    // When the theme draws, the picture, colours and alphas have no effect; they count only in the
    // fallback.
    if (TkrNavBarXPPainter::DrawThemedBackground(canvas, r, 0, 10, totTab)) return;
    TkrNavBarBackgroundPainter::DoDrawBackground(canvas, r, picture, eraseBackground, backgroundColor, color1, color2,
                                                 alphaBlend1, alphaBlend2, gradientMode);
}

TkrBackgroundPainterClass TkrNavBarXPGroupBackgroundPainter::BackgroundPainter() const {
    // Only the painter behind the fill differs, so a group's background also tries the theme
    // before its own picture and colours.
    return PainterClassOf<TkrNavBarXPBackgroundPainter>();
}

void TkrNavBarXPSelectionPainter::DoDrawSelection(TCanvas& canvas, TRect& r, TColor backColor,
                                                  TkrNavBarElementStates state) const {
    // Pressed and selected share one theme state. Unlike the plain painter, this one also asks the
    // theme to draw a link that is in none of these states.
    const int themeState = Has(state, nesPressed) || Has(state, nesSelected) ? 3 : Has(state, nesHotTracked) ? 2 : 1;
    if (TkrNavBarXPPainter::DrawThemedBackground(canvas, r, themeState, 1, totToolBar)) return;
    TkrNavBarSelectionPainter::DoDrawSelection(canvas, r, backColor, state);
}

void TkrNavBarXPButtonPainter::DoDrawButton(TCanvas& canvas, TRect& r, const TPicture* picture, TColor color1,
                                            TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                                            TkrBarStyleGradientMode gradientMode, TColor borderColor,
                                            TkrNavBarElementStates state) const {
    // The first match wins, so an active button under the mouse shows the hot state and returns to
    // the active one when the mouse leaves. If the theme cannot draw, the same flags choose the
    // Office frame.
    const int themeState = Has(state, nesPressed)      ? 3
                           : Has(state, nesHotTracked) ? 2
                           : Has(state, nesActive)     ? 5
                                                       : 1;
    if (TkrNavBarXPPainter::DrawThemedBackground(canvas, r, themeState, 1, totButton)) return;
    TkrNavBarOfficeButtonPainter::DoDrawButton(canvas, r, picture, color1, color2, alphaBlend1, alphaBlend2,
                                               gradientMode, borderColor, state);
}

namespace {

bool ThemedScrollArrow(TCanvas& canvas, const TRect& r, TkrNavBarElementStates state, bool down) {
    if (!VisualStylesActive(totScrollBar) || !AcquireThemeHandle(totScrollBar)) return false;
    // Each direction has its own run of theme states: the up arrow uses 1 to 3 and the down arrow
    // 5 to 7. A pressed down arrow is 5 + 2 = 7. A disabled arrow has no case of its own and takes
    // the base state.
    const int base = down ? 5 : 1;
    const int themeState = Has(state, nesPressed) ? base + 2 : Has(state, nesHotTracked) ? base + 1 : base;
    if (!TkrNavBarXPPainter::DrawThemedBackground(canvas, r, themeState, 1, totScrollBar)) return false;
    // Takes the drawn button out of the clip, so that later painting on this canvas cannot cover
    // it. The clip is not given back here; the exclusion lasts until a caller restores the
    // canvas's state.
    canvas.ExcludeClipRect(r);
    return true;
}

}  // namespace

void TkrNavBarXPScrollButtonsPainter::DoDrawBottomButton(TCanvas& canvas, TRect& r,
                                                         TkrButtonPainterClass buttonPainter, TColor color1,
                                                         TColor color2, uint8_t alphaBlend1, uint8_t alphaBlend2,
                                                         TkrBarStyleGradientMode gradientMode, TColor borderColor,
                                                         TkrNavBarElementStates state) const {
    // The themed part already contains its arrow, so success skips the button painter as well as
    // the polygon arrow.
    if (ThemedScrollArrow(canvas, r, state, true)) return;
    TkrNavBarScrollButtonsPainter::DoDrawBottomButton(canvas, r, buttonPainter, color1, color2, alphaBlend1,
                                                      alphaBlend2, gradientMode, borderColor, state);
}

void TkrNavBarXPScrollButtonsPainter::DoDrawTopButton(TCanvas& canvas, TRect& r, TkrButtonPainterClass buttonPainter,
                                                      TColor color1, TColor color2, uint8_t alphaBlend1,
                                                      uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                                                      TColor borderColor, TkrNavBarElementStates state) const {
    if (ThemedScrollArrow(canvas, r, state, false)) return;
    TkrNavBarScrollButtonsPainter::DoDrawTopButton(canvas, r, buttonPainter, color1, color2, alphaBlend1,
                                                   alphaBlend2, gradientMode, borderColor, state);
}

void TkrNavBarXPExplorerBarBackgroundPainter::DoDrawBackground(TCanvas& canvas, TRect& r, const TPicture* picture,
                                                               bool eraseBackground, TColor backgroundColor,
                                                               TColor color1, TColor color2, uint8_t alphaBlend1,
                                                               uint8_t alphaBlend2,
                                                               TkrBarStyleGradientMode gradientMode) const {
    // The bitmap alone is not enough: visual styles must be active for the Explorer bar and its
    // theme must have a handle. Otherwise the picture and colours are drawn as in the plain
    // painter.
    const TBitmap* bitmap = XPExplorerBarBitmap(xpbBackground);
    if (bitmap && VisualStylesActive(totExplorerBar) && AcquireThemeHandle(totExplorerBar)) {
        // The bitmap is stretched to the size of r, and its key-coloured pixels leave the canvas
        // visible.
        DrawTransparentBitmap(canvas, r, *bitmap, kNavBarBitmapKeyColor);
        return;
    }
    TkrNavBarBackgroundPainter::DoDrawBackground(canvas, r, picture, eraseBackground, backgroundColor, color1, color2,
                                                 alphaBlend1, alphaBlend2, gradientMode);
}

void TkrNavBarXPExplorerBarButtonPainter::DoDrawButton(TCanvas& canvas, TRect& r, const TPicture* picture,
                                                       TColor color1, TColor color2, uint8_t alphaBlend1,
                                                       uint8_t alphaBlend2, TkrBarStyleGradientMode gradientMode,
                                                       TColor borderColor, TkrNavBarElementStates state) const {
    // Special groups have a caption bitmap of their own. Of the state flags only nesSpecial counts
    // while the bitmap is drawn, so pressing or hot tracking does not change the caption; the
    // fallback receives the full state.
    const TBitmap* bitmap = XPExplorerBarCaptionButtonBitmap(Has(state, nesSpecial));
    if (bitmap && VisualStylesActive(totExplorerBar) && AcquireThemeHandle(totExplorerBar)) {
        DrawTransparentBitmap(canvas, r, *bitmap, kNavBarBitmapKeyColor);
        return;
    }
    TkrNavBarExplorerButtonPainter::DoDrawButton(canvas, r, picture, color1, color2, alphaBlend1, alphaBlend2,
                                                 gradientMode, borderColor, state);
}
