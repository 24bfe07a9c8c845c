/*
 * Lays out, draws and runs two kinds of button with a glyph and a wide caption: a windowless speed
 * button that can belong to a group, and a focusable bitmap button. Both paint by trying the
 * desktop theme first and drawing a classic edge if that fails, then pass the remaining rectangle
 * to DrawWideButtonFace, which measures, places and draws glyph and text. Mouse handlers only
 * update flags and call Invalidate; the look is worked out from those flags in Paint. A click
 * fires when the button is released inside the control it was pressed on.
 */
#include "controls/ui/ucbuttons.h"

#include <algorithm>

#include "controls/ucgraphics.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/theme.h"

namespace {
// These have the top bit set and name system colours, not RGB values, so they go through
// ColorToRGB before a canvas gets them.
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010);
constexpr TColor clBtnText = static_cast<TColor>(0x80000012);
constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014);
constexpr TColor cl3DDkShadow = static_cast<TColor>(0x80000015);
constexpr TColor clWindowFrame = static_cast<TColor>(0x80000006);

uint32_t Rgb(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)); }

void Line(TCanvas& canvas, TColor color, int x1, int y1, int x2, int y2) {
    canvas.Pen.Color = Rgb(color);
    canvas.MoveTo(x1, y1);
    canvas.LineTo(x2, y2);
}

// A push button's edge: raised (two pixels, light on the top and left), or
// pressed (one shadow line round it); the rectangle shrinks inside it.
void DrawButtonEdge(TCanvas& canvas, TRect& r, bool pressed) {
    // Right and Bottom are exclusive, so the last pixels are one less: a 75 by 25 button has its
    // outer dark lines at x 74 and y 24 and its inner shadow lines at 73 and 23.
    const int right = r.Right - 1, bottom = r.Bottom - 1;
    if (pressed) {
        canvas.Pen.Color = Rgb(clBtnShadow);
        // Without the null brush, Rectangle would fill the inside as well as draw the outline. The
        // solid style is put back for later fills.
        canvas.Brush.Style = BS_NULL;
        canvas.Rectangle(r);
        canvas.Brush.Style = BS_SOLID;
    } else {
        Line(canvas, clBtnHighlight, r.Left, bottom, r.Left, r.Top);
        Line(canvas, clBtnHighlight, r.Left, r.Top, right, r.Top);
        Line(canvas, cl3DDkShadow, right, r.Top, right, bottom);
        // Drawn after the light lines so that the dark edge owns the bottom left corner. It runs
        // to right + 1 because a GDI line leaves out its end point.
        Line(canvas, cl3DDkShadow, r.Left, bottom, right + 1, bottom);
        Line(canvas, clBtnShadow, right - 1, r.Top + 1, right - 1, bottom - 1);
        Line(canvas, clBtnShadow, r.Left + 1, bottom - 1, right, bottom - 1);
    }
    // Both looks give up two pixels a side, though the pressed one draws a single line, so the
    // content area keeps its size when the button goes down: 75 by 25 leaves {2, 2, 73, 23}.
    r = {r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2};
}

// The system's focus rectangle: every other pixel of its outline.
void DrawFocusRect(TCanvas& canvas, const TRect& r) {
    const uint32_t ink = Rgb(clWindowFrame);
    for (int x = r.Left; x < r.Right; x += 2) {
        canvas.SetPixel(x, r.Top, ink);
        canvas.SetPixel(x, r.Bottom - 1, ink);
    }
    for (int y = r.Top; y < r.Bottom; y += 2) {
        canvas.SetPixel(r.Left, y, ink);
        canvas.SetPixel(r.Right - 1, y, ink);
    }
}

// The desktop's button look in the rectangle, the rectangle becoming its
// content; false where no look is active (the classic drawing then).
bool DrawThemedButton(TCanvas& canvas, const char* className, int state, TRect& r) {
    // The tests run in order, so the theme is not asked for a class when there is no theme. On
    // failure the function returns before reassigning the rectangle to the content area.
    if (!UITheme() || !UITheme()->HasClass(className) || !DrawThemePart(canvas, className, 1, state, r)) return false;
    TRect margins{2, 2, 2, 2};
    UITheme()->PartMargins(className, 1, state, margins);
    r = {r.Left + margins.Left, r.Top + margins.Top, r.Right - margins.Right, r.Bottom - margins.Bottom};
    return true;
}

// Theme states of a push button and a tool-bar button.
constexpr int kThemeNormal = 1, kThemeHot = 2, kThemePressed = 3, kThemeDisabled = 4, kThemeDefaulted = 5;

// The handlers that keep the flag set while the mouse is over the control,
// repainting it as the mouse comes and goes, handed to add(message, handler).
template <typename Add>
void TrackMouse(Add add, TControl& control, bool& mouseIn) {
    for (const uint32_t msg : {CM_MOUSEENTER, CM_MOUSELEAVE})
        add(msg, [&control, &mouseIn, msg](TMessage& m, const TMessageHandler& inherited) {
            // The handler keeps references to the control and its flag, so both must outlive it;
            // callers here pass the control itself and one of its own fields. The message is
            // captured by value because the loop variable is gone when the handler runs.
            mouseIn = msg == CM_MOUSEENTER;
            control.Invalidate();
            inherited(m);
        });
}

// The position is relative to the control and may be negative or past the edge while the mouse is
// captured. The far edges are excluded: at 23 by 22, x runs from 0 to 22 and y from 0 to 21.
bool Inside(const TControl& control, intptr_t lParam) {
    const int x = LParamX(lParam), y = LParamY(lParam);
    return x >= 0 && y >= 0 && x < control.Width() && y < control.Height();
}
}  // namespace

// A margin or spacing of -1 means it is worked out from the free room. The axis across the layout
// is centred first, then the switch fills in the other axis; all positions are relative to the
// client corner until the end.
TWideButtonLayout CalcWideButtonLayout(TCanvas& canvas, const TRect& client, const TPoint& offset,
                                       const WideString& caption, TButtonLayout layout, int margin, int spacing,
                                       const TSize& glyphSize, bool rightToLeft, bool wordWrap) {
    // Right-to-left reading swaps left and right only; glyphs above or below the text stay there.
    if (rightToLeft) {
        if (layout == blGlyphLeft) layout = blGlyphRight;
        else if (layout == blGlyphRight) layout = blGlyphLeft;
    }
    const int w = client.Right - client.Left, h = client.Bottom - client.Top;
    const int gx = glyphSize.cx, gy = glyphSize.cy;
    int tx = 0, ty = 0;
    if (!caption.empty()) {
        // The glyph's width and three more pixels are held back from the text in every layout,
        // even with the glyph above or below. The floor of 0 covers a glyph wider than the button.
        TRect bounds{0, 0, std::max(w - gx - 3, 0), 0};
        canvas.DrawText(caption, bounds, DT_CALCRECT | (wordWrap ? DT_WORDBREAK : DT_SINGLELINE));
        tx = std::min(bounds.Right - bounds.Left, std::max(w - gx - 3, 0));
        ty = bounds.Bottom - bounds.Top;
    }
    TPoint glyph{0, 0}, text{0, 0};
    const bool across = layout == blGlyphLeft || layout == blGlyphRight;
    if (across) {
        // The added 1 puts an odd spare pixel before the item: a 15 pixel glyph in a height of 22
        // starts at 4, leaving 3 below.
        glyph.Y = (h - gy + 1) / 2;
        text.Y = (h - ty + 1) / 2;
    } else {
        glyph.X = (w - gx + 1) / 2;
        text.X = (w - tx + 1) / 2;
    }
    // With just a glyph or just text there is nothing to separate, and a spacing of -1 must not
    // reach the sharing below.
    if (tx == 0 || gx == 0) spacing = 0;
    const int room = across ? w : h, glyphLength = across ? gx : gy, textLength = across ? tx : ty;
    if (margin == -1 && spacing == -1) {
        // Free room is split into three equal parts: before, between and after. In a width of 75,
        // a 16 pixel glyph and 29 pixel text leave 30, so margin and spacing are both 10.
        margin = spacing = (room - (glyphLength + textLength)) / 3;
    } else if (margin == -1) {
        // Glyph, spacing and text are centred as one block: width 75, glyph 16, spacing 4 and text
        // 29 give (75 - 49 + 1) / 2 = 13.
        margin = (room - (glyphLength + spacing + textLength) + 1) / 2;
    } else if (spacing == -1) {
        // The text is centred in what the margin and glyph leave: width 75, margin 4, glyph 16 and
        // text 29 give 13 on either side of the text.
        spacing = (room - (margin + glyphLength) - textLength) / 2;
    }
    switch (layout) {
        case blGlyphLeft:
            glyph.X = margin;
            text.X = glyph.X + gx + spacing;
            break;
        case blGlyphRight:
            glyph.X = w - margin - gx;
            text.X = glyph.X - spacing - tx;
            break;
        case blGlyphTop:
            glyph.Y = margin;
            text.Y = glyph.Y + gy + spacing;
            break;
        case blGlyphBottom:
            glyph.Y = h - margin - gy;
            text.Y = glyph.Y - spacing - ty;
            break;
    }
    TWideButtonLayout result;
    // The offset moves glyph and text together, which is how callers shift the content of a
    // pressed button.
    result.GlyphPos = {glyph.X + client.Left + offset.X, glyph.Y + client.Top + offset.Y};
    const int left = text.X + client.Left + offset.X, top = text.Y + client.Top + offset.Y;
    result.TextBounds = {left, top, left + tx, top + ty};
    return result;
}

// The bitmap holds numGlyphs images of equal width side by side, and the state's numeric value
// picks one. A 32 pixel wide bitmap with two images has its second one starting at x 16.
void DrawWideButtonGlyph(TCanvas& canvas, const TBitmap& glyph, int numGlyphs, const TPoint& at, TButtonState state) {
    numGlyphs = std::max(numGlyphs, 1);
    const int w = glyph.Width() / numGlyphs, h = glyph.Height();
    if (w <= 0 || h <= 0) return;
    int index = static_cast<int>(state);
    // A state with no image of its own uses the first one.
    if (index >= numGlyphs) index = 0;
    // A disabled button with a single image gets it as a silhouette: each pixel that is not
    // transparent is painted in the shadow colour.
    const bool greyed = state == bsDisabled && numGlyphs < 2;
    // TCanvas is built here from a non-const bitmap; the pixels are only read.
    TBitmap& source = const_cast<TBitmap&>(glyph);
    TCanvas from(source);
    // The bottom left pixel of the chosen image, not of the whole bitmap, sets the colour to leave
    // out, so each image may have its own background.
    const TColor transparent = from.GetPixel(index * w, h - 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const TColor colour = from.GetPixel(index * w + x, y);
            if (colour == transparent) continue;
            canvas.SetPixel(at.X + x, at.Y + y, greyed ? ColorToRGB(clBtnShadow) : colour);
        }
    }
}

void DrawWideButtonText(TCanvas& canvas, const WideString& caption, const TRect& bounds, TButtonState state,
                        bool wordWrap) {
    canvas.Brush.Style = BS_NULL;
    // DT_VCENTER works only on single lines. Wrapped text depends on the bounds already having
    // been centred by the layout.
    const uint32_t format = DT_CENTER | (wordWrap ? DT_WORDBREAK : DT_SINGLELINE | DT_VCENTER);
    TRect r = bounds;
    if (state == bsDisabled) {
        const uint32_t colour = canvas.Font.Color;
        canvas.Font.Color = Rgb(clBtnHighlight);
        // The light copy goes one pixel right and down and is drawn first, so the shadow-coloured
        // text lies over it and looks engraved. The caller's font colour is restored afterwards.
        TRect shifted{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
        canvas.DrawText(caption, shifted, format | DT_NOCLIP);
        canvas.Font.Color = Rgb(clBtnShadow);
        canvas.DrawText(caption, r, format | DT_NOCLIP);
        canvas.Font.Color = colour;
    } else {
        canvas.DrawText(caption, r, format | DT_NOCLIP);
    }
    canvas.Brush.Style = BS_SOLID;
}

TWideButtonLayout DrawWideButtonFace(TCanvas& canvas, const TRect& client, const TPoint& offset,
                                     const WideString& caption, const TBitmap& glyph, int numGlyphs,
                                     TButtonLayout layout, int margin, int spacing, TButtonState state,
                                     bool rightToLeft, bool wordWrap) {
    // The size of one image, divided just as DrawWideButtonGlyph does it, so that the place
    // reserved and the pixels drawn agree.
    const TSize glyphSize{glyph.Width() / std::max(numGlyphs, 1), glyph.Height()};
    const TWideButtonLayout placed = CalcWideButtonLayout(canvas, client, offset, caption, layout, margin, spacing,
                                                          glyphSize, rightToLeft, wordWrap);
    DrawWideButtonGlyph(canvas, glyph, numGlyphs, placed.GlyphPos, state);
    DrawWideButtonText(canvas, caption, placed.TextBounds, state, wordWrap);
    return placed;
}

TSize TWideGlyphProperties::GlyphSize() const { return {Glyph.Width() / std::max(NumGlyphs, 1), Glyph.Height()}; }

// ---------------------------------------------------------------- speed button

TUcSpeedButton::TUcSpeedButton(TComponent* owner) : TUcControl<TGraphicControl>(owner) {
    SetBounds(0, 0, 23, 22);
    Font.Color = Rgb(clBtnText);
    HandleMessage(CM_DIALOGCHAR, [this](TMessage& m, const TMessageHandler& inherited) {
        auto showing = [this] {
            // A control's own Visible says nothing about its parents, so the whole chain is
            // checked; a button without a parent does not answer its accelerator.
            for (const TControl* at = Parent(); at; at = at->Parent())
                if (!at->Visible()) return false;
            return Parent() != nullptr;
        };
        if (WideCaptionAccelMatches(static_cast<unsigned>(m.WParam), UcControlGetText(*this)) && Enabled() &&
            Visible() && showing()) {
            Click();
            // A result of 1 marks the character as handled, and the inherited handler is skipped.
            m.Result = 1;
            return;
        }
        inherited(m);
    });
    // A flat or themed button shows where the mouse is.
    TrackMouse([this](uint32_t msg, TChainedHandler handler) { HandleMessage(msg, std::move(handler)); }, *this,
               mouseIn_);
    HandleMessage(WM_LBUTTONDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        if (Enabled()) {
            pressed_ = true;
            // A button that is already down in its group keeps its exclusive look while pressed
            // again.
            if (!down_) state_ = bsDown;
            Invalidate();
        }
        inherited(m);
    });
    HandleMessage(WM_LBUTTONUP, [this](TMessage& m, const TMessageHandler& inherited) {
        if (pressed_) {
            pressed_ = false;
            const bool inside = Inside(*this, m.LParam);
            // An ungrouped button just springs back. A grouped one toggles if released inside, and
            // otherwise returns to the look it had before the press.
            if (GroupIndex == 0) {
                state_ = bsUp;
                Invalidate();
            } else if (inside) {
                SetDown(!down_);
            } else {
                state_ = down_ ? bsExclusive : bsUp;
                Invalidate();
            }
            // Comes after the group has been updated, so code run by the click sees the new down
            // state.
            if (inside) Click();
        }
        inherited(m);
    });
}

// At most one button per GroupIndex stays down when set through here, among the speed buttons of
// the same parent. Index 0 means no group, and such a button cannot be held down.
void TUcSpeedButton::SetDown(bool down) {
    if (GroupIndex == 0) down = false;
    if (down == down_) return;
    // The values differ at this point, so a button that is down is being asked to come up; without
    // AllowAllUp the request is refused.
    if (down_ && !AllowAllUp) {
        // The down button of a group stays down until another goes down.
        state_ = bsExclusive;
        Invalidate();
        return;
    }
    down_ = down;
    state_ = down ? bsExclusive : bsUp;
    Invalidate();
    if (!down || !Parent()) return;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        auto* other = dynamic_cast<TUcSpeedButton*>(Parent()->Controls(i));
        if (!other || other == this || other->GroupIndex != GroupIndex || !other->down_) continue;
        // The fields are written directly because SetDown(false) would refuse when the other
        // button has AllowAllUp off.
        other->down_ = false;
        other->state_ = bsUp;
        other->Invalidate();
    }
}

void TUcSpeedButton::Paint(TCanvas& canvas) {
    // The disabled look is settled here, at paint time. Clearing pressed_ also drops a press in
    // progress, so a later release does not click; once enabled again, the button returns to its
    // down or up look.
    if (!Enabled()) {
        state_ = bsDisabled;
        pressed_ = false;
    } else if (state_ == bsDisabled) {
        state_ = down_ && GroupIndex != 0 ? bsExclusive : bsUp;
    }
    canvas.Font = Font;
    TRect r{0, 0, Width(), Height()};
    const bool sunken = state_ == bsDown || state_ == bsExclusive;
    const bool hot = mouseIn_ && Enabled();
    // The desktop's look: a push button, or a tool-bar button when flat.
    const int themeState = state_ == bsDisabled ? kThemeDisabled : sunken ? kThemePressed : hot ? kThemeHot : kThemeNormal;
    if (DrawThemedButton(canvas, Flat ? "Toolbar" : "Button", themeState, r)) {
        TPoint offset{0, 0};
        if (sunken) {
            offset = {1, 0};
            if (Flat) canvas.Font.Color = Rgb(static_cast<TColor>(0x8000000E));  // highlight text
        }
        DrawWideButtonFace(canvas, r, offset, UcControlGetText(*this), Glyph, NumGlyphs, Layout, Margin, Spacing,
                           state_);
        return;
    }
    if (!Transparent) {
        canvas.Brush.Color = Rgb(clBtnFace);
        canvas.FillRect(r);
    }
    if (Flat) {
        if (sunken) {
            Line(canvas, clBtnShadow, 0, Height() - 1, 0, 0);
            Line(canvas, clBtnShadow, 0, 0, Width(), 0);
            Line(canvas, clBtnHighlight, Width() - 1, 0, Width() - 1, Height());
            Line(canvas, clBtnHighlight, 0, Height() - 1, Width(), Height() - 1);
        } else if (hot) {
            // The raised edge a flat button shows under the mouse.
            Line(canvas, clBtnHighlight, 0, Height() - 1, 0, 0);
            Line(canvas, clBtnHighlight, 0, 0, Width(), 0);
            Line(canvas, clBtnShadow, Width() - 1, 0, Width() - 1, Height());
            Line(canvas, clBtnShadow, 0, Height() - 1, Width(), Height() - 1);
        }
        // A flat button gives up its one pixel border in every state, edge drawn or not, so the
        // content does not jump when the mouse arrives.
        r = {1, 1, Width() - 1, Height() - 1};
    } else {
        DrawButtonEdge(canvas, r, sunken);
    }
    TPoint offset{0, 0};
    if (sunken) {
        // The pattern marks a button held down, as opposed to one being pressed. It is limited to
        // the rectangle inside the edge and is drawn before the face so that glyph and text stay
        // on top.
        if (state_ == bsExclusive && !(Flat && hot)) {
            // The toolkit's pattern of face and highlight.
            for (int y = r.Top; y < r.Bottom; ++y)
                for (int x = r.Left; x < r.Right; ++x)
                    if ((x + y) % 2 == 0) canvas.SetPixel(x, y, ColorToRGB(clBtnHighlight));
        }
        offset = {1, 1};
    }
    DrawWideButtonFace(canvas, r, offset, UcControlGetText(*this), Glyph, NumGlyphs, Layout, Margin, Spacing, state_);
}

// ---------------------------------------------------------------- bitmap button

TUcBitBtn::TUcBitBtn(TComponent* owner) : TUcWinControl<TCustomControl>(owner) {
    SetBounds(0, 0, 75, 25);
    Font.Color = Rgb(clBtnText);
    HandleMessage(CM_DIALOGCHAR, [this](TMessage& m, const TMessageHandler& inherited) {
        UcPushButtonDialogChar(*this, m, inherited);
    });
    TrackMouse([this](uint32_t msg, TChainedHandler handler) { HandleMessage(msg, std::move(handler)); }, *this,
               mouseIn_);
    // The focus rectangle comes and goes with the keyboard.
    for (const uint32_t msg : {WM_SETFOCUS, WM_KILLFOCUS})
        HandleMessage(msg, [this](TMessage& m, const TMessageHandler& inherited) {
            Invalidate();
            inherited(m);
        });
    HandleMessage(WM_LBUTTONDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        // A disabled button takes no input, whichever window the mouse
        // came through.
        if (!Enabled()) return;
        pressed_ = inside_ = true;
        SetFocus();
        // Capture keeps move and release messages coming when the mouse leaves the button; the
        // release handler gives it up.
        if (NativeWindow()) NativeWindow()->SetCapture(true);
        Invalidate();
        inherited(m);
    });
    HandleMessage(WM_MOUSEMOVE, [this](TMessage& m, const TMessageHandler& inherited) {
        // Repaints only when the mouse crosses the border during a press, not on each move.
        if (pressed_ && inside_ != Inside(*this, m.LParam)) {
            inside_ = !inside_;
            Invalidate();
        }
        inherited(m);
    });
    HandleMessage(WM_LBUTTONUP, [this](TMessage& m, const TMessageHandler& inherited) {
        if (pressed_) {
            pressed_ = false;
            // Capture is released before Click, so whatever the click opens can receive the mouse.
            if (NativeWindow()) NativeWindow()->SetCapture(false);
            Invalidate();
            if (Inside(*this, m.LParam)) Click();
        }
        inherited(m);
    });
    HandleMessage(WM_KEYDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        // The inherited handler goes first, and a key it marks as handled does not click as well.
        inherited(m);
        if (m.Result == 0 && Enabled() && (m.WParam == VK_SPACE || m.WParam == VK_RETURN)) {
            Click();
            m.Result = 1;
        }
    });
}

void TUcBitBtn::Paint() {
    TCanvas canvas(*PaintSurface());
    canvas.Font = Font;
    const bool down = IsDown();
    const TButtonState state = !Enabled() ? bsDisabled : down ? bsDown : bsUp;
    TRect r{0, 0, canvas.Width(), canvas.Height()};
    // The face colour goes down before the theme is tried, so anything a themed part leaves
    // unpainted shows it.
    canvas.Brush.Color = Rgb(clBtnFace);
    canvas.FillRect(r);
    const bool focused = Focused();
    // The first match wins: a pressed button looks pressed even under the mouse, and the focused
    // look appears only when the mouse is elsewhere.
    const int themeState = !Enabled() ? kThemeDisabled
                           : down     ? kThemePressed
                           : mouseIn_ ? kThemeHot
                           : focused  ? kThemeDefaulted
                                      : kThemeNormal;
    TRect content = r;
    if (DrawThemedButton(canvas, "Button", themeState, content)) {
        canvas.Font = Font;
        // The placement is kept in lastLayout_ on both drawing paths, so it matches the latest
        // paint.
        lastLayout_ = DrawWideButtonFace(canvas, content, {down ? 1 : 0, 0}, UcControlGetText(*this), Glyph, NumGlyphs,
                                         Layout, Margin, Spacing, state, false, wordWrap_);
        if (focused) DrawFocusRect(canvas, content);
        return;
    }
    if (focused) {
        canvas.Pen.Color = Rgb(clWindowFrame);
        canvas.Brush.Style = BS_NULL;
        canvas.Rectangle(r);
        canvas.Brush.Style = BS_SOLID;
        // The focus frame takes the outermost pixel, and the edge is then drawn one pixel further
        // in.
        r = {r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    }
    DrawButtonEdge(canvas, r, down);
    // Moving the rectangle shifts the content, so the offset passed below stays {0, 0}. At 75 by
    // 25 without focus, {2, 2, 73, 23} becomes {3, 3, 74, 24}.
    if (down) r = {r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
    canvas.Font = Font;
    lastLayout_ = DrawWideButtonFace(canvas, r, {0, 0}, UcControlGetText(*this), Glyph, NumGlyphs, Layout, Margin,
                                     Spacing, state, false, wordWrap_);
    // Where the keyboard is: inside the edge, clear of the caption.
    if (focused) DrawFocusRect(canvas, {4, 4, canvas.Width() - 4, canvas.Height() - 4});
}

void TUcBitBtn::SetWordWrap(bool wordWrap) {
    if (wordWrap == wordWrap_) return;
    wordWrap_ = wordWrap;
    Invalidate();
}
