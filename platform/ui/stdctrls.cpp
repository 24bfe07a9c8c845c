/*
 * Draws a label and a status line with the canvas, and wraps the platform's edit and button
 * widgets. The painted controls fetch their text through the virtual DisplayText at each paint, so
 * a descendant can supply wide text without touching the drawing. The wrapped widgets choose their
 * window class in CreateParams, take commands through SendClassMessage and turn reflected
 * CN_COMMAND notifications into OnChange or Click.
 */
#include "platform/ui/stdctrls.h"

#include <memory>
#include <utility>

#include "platform/codepage.h"
#include "platform/ui/application.h"

namespace {
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
}  // namespace

// ---------------------------------------------------------------- TLabel

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner), Color(clBtnFace) {
    SetBounds(0, 0, 65, 17);
    // Resolved to RGB once, here, while Color keeps its system index and is resolved at each
    // Paint.
    Font.Color = static_cast<uint32_t>(ColorToRGB(clWindowText));
    // The left button pressed and let go over the label is its click (a
    // label taken for a link opens it).
    auto pressed = std::make_shared<bool>(false);
    // Both handlers hold the same flag through the shared pointer. Enabled is sampled at the
    // press, so a press on a disabled label never becomes a click.
    HandleMessage(WM_LBUTTONDOWN, [this, pressed](TMessage& m, const TMessageHandler& inherited) {
        *pressed = Enabled();
        inherited(m);
    });
    HandleMessage(WM_LBUTTONUP, [this, pressed](TMessage& m, const TMessageHandler& inherited) {
        // Reading and clearing in one step means a second release without a new press does not
        // click.
        const bool click = std::exchange(*pressed, false);
        inherited(m);
        const int x = LParamX(m.LParam), y = LParamY(m.LParam);
        // The coordinates are the label's own and the far edges are excluded: at width 65, x = 64
        // clicks and x = 65 does not.
        if (click && x >= 0 && y >= 0 && x < Width() && y < Height()) Click();
    });
}

void TLabel::SetText(const std::string& text) {
    TGraphicControl::SetText(text);
    AdjustSize();
}

std::u16string TLabel::DisplayText() const { return AnsiToWide(GetText()); }

void TLabel::AdjustSize() {
    if (!AutoSize) return;
    // Measuring on a scratch bitmap needs no window or paint in progress. Only SetText leads here,
    // so assigning Font or AutoSize alone does not resize the label.
    TBitmap scratch;
    TCanvas canvas(scratch);
    canvas.Font = Font;
    const TSize extent = canvas.TextExtent(DisplayText());
    if (extent.cx != Width() || extent.cy != Height()) {
        // Marks the old area before the bounds change; the call after the block covers the new
        // one.
        Invalidate();
        SetBounds(Left(), Top(), extent.cx, extent.cy);
    }
    Invalidate();
}

void TLabel::Paint(TCanvas& canvas) {
    if (!Transparent) {
        canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(Color));
        canvas.FillRect({0, 0, canvas.Width(), canvas.Height()});
    }
    // Comes after the fill, which needs the coloured brush, so that the text is drawn without a
    // background of its own.
    canvas.Brush.Style = BS_NULL;
    canvas.Font = Font;
    // Greys the canvas's font only; the label's Font keeps its colour for when it is enabled
    // again.
    if (!Enabled()) canvas.Font.Color = static_cast<uint32_t>(ColorToRGB(clBtnShadow));
    canvas.TextOut(0, 0, DisplayText());
}

// ---------------------------------------------------------------- standard controls

intptr_t TStandardControl::SendClassMessage(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    // Without a window the message is dropped, so a 0 can also mean that nothing was sent.
    return NativeWindow() ? NativeWindow()->ClassProc(msg, wParam, lParam) : 0;
}

TEdit::TEdit(TComponent* owner) : TStandardControl(owner) {
    SetBounds(0, 0, 121, 23);
    HandleMessage(CN_COMMAND, [this](TMessage& m, const TMessageHandler& inherited) {
        // The notification code travels in the high word of WParam.
        if (HiWord(m.WParam) == EN_CHANGE && OnChange) OnChange(this);
        inherited(m);
    });
}

void TEdit::CreateParams(TCreateParams& params) {
    params.ExStyle |= WS_EX_CLIENTEDGE;
    params.WinClassName = "EDIT";
}

TButton::TButton(TComponent* owner) : TStandardControl(owner) {
    SetBounds(0, 0, 75, 25);
    HandleMessage(CN_COMMAND, [this](TMessage& m, const TMessageHandler& inherited) {
        if (HiWord(m.WParam) == BN_CLICKED) Click();
        inherited(m);
    });
}

void TButton::CreateParams(TCreateParams& params) {
    params.Style |= default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
    params.WinClassName = "BUTTON";
}

void TButton::SetDefault(bool value) {
    if (value == default_) return;
    default_ = value;
    // Before the window exists, storing the flag is enough, because CreateParams reads it; a live
    // window has to be told.
    if (HandleAllocated()) SendClassMessage(BM_SETSTYLE, default_ ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
}

// ---------------------------------------------------------------- TStatusBar

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner), Color(clBtnFace) {
    SetBounds(0, 0, 200, 22);
    // Docked at the bottom, the bar takes its width from the parent; the height of 22 is what
    // counts.
    SetAlign(TAlign::alBottom);
    Font.Color = static_cast<uint32_t>(ColorToRGB(clWindowText));
}

void TStatusBar::SetSimpleText(const std::string& text) {
    if (text == simpleText_) return;
    simpleText_ = text;
    Invalidate();
}

std::u16string TStatusBar::DisplayText() const { return AnsiToWide(simpleText_); }

void TStatusBar::Paint() {
    TCanvas canvas(*PaintSurface());
    canvas.Brush.Color = static_cast<uint32_t>(ColorToRGB(Color));
    canvas.FillRect({0, 0, canvas.Width(), canvas.Height()});
    // A sunken line along the top separates it from the client area.
    canvas.Pen.Color = static_cast<uint32_t>(ColorToRGB(clBtnShadow));
    canvas.MoveTo(0, 0);
    canvas.LineTo(canvas.Width(), 0);
    canvas.Brush.Style = BS_NULL;
    canvas.Font = Font;
    const TSize extent = canvas.TextExtent(DisplayText());
    // Centres the text, then moves it down a pixel for the line at the top: height 22 and text 15
    // high give 7 / 2 + 1 = 4.
    canvas.TextOut(4, (canvas.Height() - extent.cy) / 2 + 1, DisplayText());
}
