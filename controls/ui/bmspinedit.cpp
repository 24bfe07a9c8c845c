/*
 * Draws and drives a numeric edit field with up and down arrows, a gauge bar along its bottom and
 * a drop-down track bar. Arrow clicks, wheel turns and drags on either bar end in
 * TBMSpinEdit::SetValue, which clamps the number, formats it, shows the text and keeps the number
 * that text reads as. The gauge and the buttons hold a reference to the edit and call back into
 * it, while the track bar is only positioned by it. Typed text counts as the value while it parses
 * and lies within the limits; otherwise value_ stands, until the loss of focus makes Settle
 * decide. The living edits share one list, through which a new decimal separator reaches them.
 */
#include "controls/ui/bmspinedit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/canvas.h"
#include "platform/format_settings.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"

namespace {

using namespace SystemColours;

uint32_t Rgb(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)); }

// The whole canvas in one colour.
void FillCanvas(TCanvas& canvas, TColor color) {
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(color);
    canvas.FillRect({0, 0, canvas.Width(), canvas.Height()});
}

// Rounds to nearest, ties to even.
double RoundEven(double x) { return std::nearbyint(x); }

// x rounded into [lo, hi]; clamped before the cast, since a typed number can
// be far beyond what an int holds (NaN gives lo).
int RoundInto(double x, int lo, int hi) {
    // Negated so that NaN, for which every ordering comparison is false, leaves here with lo and
    // never reaches the cast.
    if (!(x > lo)) return lo;
    if (!(x < hi)) return hi;
    return static_cast<int>(RoundEven(x));
}

// A number as its decimal digits: value = 0.digits × 10^exponent. Fifteen
// significant digits, as many as a double keeps, so 0.15 reads as 0.15 and
// not as the 0.1499... it is stored as.
struct TDecimal {
    std::string Digits;
    int Exponent = 0;
    bool Negative = false;
};

// A spin edit holds numbers it can show: not-a-number and the infinities
// are refused where they would come in.
double RequireFinite(double value, const char* what) {
    if (!std::isfinite(value)) throw std::invalid_argument(std::string("A spin edit's ") + what + " must be a finite number");
    return value;
}

TDecimal Decompose(double value) {
    TDecimal d;
    if (!std::isfinite(value)) return d;  // refused at the setters; shown as nothing
    d.Negative = std::signbit(value);
    char buffer[64];
    // One digit, the point, fourteen digits, then the exponent: 0.15 prints as
    // 1.50000000000000e-01, so Digits becomes 150000000000000 and Exponent -1 + 1 = 0. The sign
    // has been taken off first, which keeps the digit positions fixed.
    std::snprintf(buffer, sizeof buffer, "%.14e", std::fabs(value));
    const std::string text(buffer);
    const size_t e = text.find('e');
    d.Digits = text.substr(0, 1) + text.substr(2, e - 2);
    d.Exponent = std::atoi(text.c_str() + e + 1) + 1;
    // Zero is held as an empty digit string. The formatters test for that to leave out the sign,
    // so -0.0 shows as 0.
    if (d.Digits.find_first_not_of('0') == std::string::npos) d.Digits.clear(), d.Exponent = 0;
    return d;
}

// Keeps count leading digits, rounding half away from zero.
void RoundDigits(TDecimal& d, int count) {
    if (count >= static_cast<int>(d.Digits.size())) return;
    // The rounding place lies more than one position left of the first digit, so even a leading 9
    // vanishes. 0.004 with one decimal has Exponent -2 and arrives with count -1. A count of 0 can
    // still round up: 0.06 with one decimal loses its 6 and becomes 0.1.
    if (count < 0) {
        d.Digits.clear();
        return;
    }
    const bool up = d.Digits[static_cast<size_t>(count)] >= '5';
    d.Digits.resize(static_cast<size_t>(count));
    if (up) {
        int i = count - 1;
        // A run of nines carries to the left. 0.9996 kept to three digits goes from 999 to 000, no
        // digit is left to raise, and a new leading 1 with Exponent 1 makes it 1.
        for (; i >= 0 && d.Digits[static_cast<size_t>(i)] == '9'; --i) d.Digits[static_cast<size_t>(i)] = '0';
        if (i >= 0) {
            ++d.Digits[static_cast<size_t>(i)];
        } else {
            d.Digits.insert(d.Digits.begin(), '1');
            ++d.Exponent;
        }
    }
    while (!d.Digits.empty() && d.Digits.back() == '0') d.Digits.pop_back();
    if (d.Digits.empty()) d.Exponent = 0;
}

std::u16string Widen(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Rounds on the decimal digits, not on the stored binary value, so 0.15 with one decimal gives
// 0.2. The digits to keep are those before the point plus the decimals: 12.345 has Exponent 2, so
// two decimals keep four digits, 1235, and the text is 12.35 with the given separator.
std::u16string FixedText(double value, int decimals, char16_t separator) {
    TDecimal d = Decompose(value);
    RoundDigits(d, d.Exponent + decimals);
    std::string whole, fraction;
    // RoundDigits trims trailing zeros, so places past the held digits are filled in again: 1200
    // is held as 12 with Exponent 4.
    for (int i = 0; i < d.Exponent; ++i) whole += i < static_cast<int>(d.Digits.size()) ? d.Digits[static_cast<size_t>(i)] : '0';
    if (whole.empty()) whole = "0";
    for (int i = 0; i < decimals; ++i) {
        // Negative for the zeros between the point and the first digit: 0.05 has Exponent -1, so
        // its first decimal looks at -1 and becomes 0, and the second finds the 5.
        const int at = d.Exponent + i;
        fraction += at >= 0 && at < static_cast<int>(d.Digits.size()) ? d.Digits[static_cast<size_t>(at)] : '0';
    }
    // A number rounded away to nothing loses its sign: -0.004 with two decimals shows as 0.00.
    std::u16string text = (d.Negative && !d.Digits.empty() ? u"-" : u"") + Widen(whole);
    if (decimals > 0) text += separator + Widen(fraction);
    return text;
}

// The general format: the shortest of fixed and scientific notation with
// the given significant digits.
std::u16string GeneralText(double value, int digits, char16_t separator) {
    TDecimal d = Decompose(value);
    RoundDigits(d, digits);
    if (d.Digits.empty()) return u"0";
    std::u16string sign = d.Negative ? u"-" : u"";
    // With four digits 1234 stays fixed, 12345 has Exponent 5 and becomes 1.235E4, and 0.00001234,
    // with Exponent -4, is the smallest magnitude of number still written out. The exponent shown
    // is one less than the one held, because the point stands after the first digit.
    if (d.Exponent > digits || d.Exponent < -4) {
        std::u16string text = sign + static_cast<char16_t>(d.Digits[0]);
        if (d.Digits.size() > 1) text += separator + Widen(d.Digits.substr(1));
        return text + u"E" + Widen(std::to_string(d.Exponent - 1));
    }
    std::string whole = "0", fraction;
    if (d.Exponent > 0) {
        whole = d.Digits.substr(0, static_cast<size_t>(std::min<int>(d.Exponent, static_cast<int>(d.Digits.size()))));
        // Puts back zeros that RoundDigits trimmed, as in 1200 held as 12.
        whole.resize(static_cast<size_t>(d.Exponent), '0');
        if (static_cast<int>(d.Digits.size()) > d.Exponent) fraction = d.Digits.substr(static_cast<size_t>(d.Exponent));
    } else {
        fraction = std::string(static_cast<size_t>(-d.Exponent), '0') + d.Digits;
    }
    std::u16string text = sign + Widen(whole);
    if (!fraction.empty()) text += separator + Widen(fraction);
    return text;
}

// Strips spaces only. A tab stays in the text, and ParseValue then refuses it.
std::u16string Trim(const std::u16string& text) {
    const size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos) return {};
    return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// A raised (or, pressed, sunken) button face.
void DrawButtonFace(TCanvas& canvas, const TRect& r, bool pressed) {
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(clBtnFace);
    canvas.FillRect(r);
    // Swapping the two edge colours is what makes the face look sunken; the extra inner shadow
    // further down belongs to the raised look alone.
    const TColor light = pressed ? cl3DDkShadow : clBtnHighlight;
    const TColor dark = pressed ? clBtnHighlight : cl3DDkShadow;
    canvas.Pen.Style = PS_SOLID;
    canvas.Pen.Width = 1;
    canvas.Pen.Color = Rgb(light);
    canvas.MoveTo(r.Left, r.Bottom - 1);
    canvas.LineTo(r.Left, r.Top);
    canvas.LineTo(r.Right - 1, r.Top);
    canvas.Pen.Color = Rgb(dark);
    canvas.LineTo(r.Right - 1, r.Bottom - 1);
    canvas.LineTo(r.Left - 1, r.Bottom - 1);
    if (!pressed && r.Right - r.Left > 3 && r.Bottom - r.Top > 3) {
        canvas.Pen.Color = Rgb(clBtnShadow);
        canvas.MoveTo(r.Right - 2, r.Top + 1);
        canvas.LineTo(r.Right - 2, r.Bottom - 2);
        canvas.LineTo(r.Left, r.Bottom - 2);
    }
}

// A small filled triangle pointing up, down or left, centred in r.
void DrawArrow(TCanvas& canvas, const TRect& r, char direction, bool enabled, int shift) {
    const int cx = (r.Left + r.Right) / 2 + shift, cy = (r.Top + r.Bottom) / 2 + shift;
    // Half the arrow's width: a quarter of the shorter side, kept between 1 and 3 pixels, so a 12
    // x 8 button gets 2. The callers pass a shift of 1 for a pressed button, which moves the arrow
    // along with the sunken face.
    const int s = std::max(1, std::min(3, std::min(r.Right - r.Left, r.Bottom - r.Top) / 4));
    std::vector<TPoint> points;
    switch (direction) {
        case 'u': points = {{cx - s, cy + s / 2}, {cx + s, cy + s / 2}, {cx, cy - s + s / 2}}; break;
        case 'd': points = {{cx - s, cy - s / 2}, {cx + s, cy - s / 2}, {cx, cy + s - s / 2}}; break;
        default: points = {{cx + s / 2, cy - s}, {cx + s / 2, cy + s}, {cx - s + s / 2, cy}}; break;
    }
    canvas.Pen.Color = canvas.Brush.Color = Rgb(enabled ? clBtnText : clBtnShadow);
    canvas.Brush.Style = BS_SOLID;
    canvas.Polygon(points);
}

// Every spin edit alive, for a change of the decimal separator.
std::vector<TBMSpinEdit*>& SpinEdits() {
    // Built at the first call, whatever the order of static initialisation. The pointers are not
    // owned: the constructor adds its own and the destructor takes it out again, so no destroyed
    // edit stays listed.
    static std::vector<TBMSpinEdit*> edits;
    return edits;
}

// Lets the gauge's initialiser list bind edit_ as a reference. A null owner fails the cast as well
// and throws before the reference is bound.
TBMSpinEdit& SpinEditOwner(TComponent* owner) {
    auto* edit = dynamic_cast<TBMSpinEdit*>(owner);
    if (!edit) throw std::invalid_argument("The owner of a spin edit's gauge must be a spin edit");
    return *edit;
}

}  // namespace

// ---------------------------------------------------------------- TBMAGauge

TBMAGauge::TBMAGauge(TComponent* owner) : TCustomControl(owner), BeginColor(clHighlight), edit_(SpinEditOwner(owner)) {
    HandleMessage(WM_LBUTTONDOWN, [this](TMessage& m, const TMessageHandler&) {
        dragging_ = true;
        // Capture keeps the moves and the release coming while the pointer is outside the gauge;
        // otherwise a release elsewhere would leave dragging_ set.
        if (NativeWindow()) NativeWindow()->SetCapture(true);
        SetValueFromMouse(LParamX(m.LParam));
        edit_.SetFocus();
        // A start of -1 removes the selection. This has to follow SetFocus, because the edit's
        // WM_SETFOCUS handler selects the text when AutoSelect is on; the release of the button
        // selects it again.
        edit_.SendClassMessage(EM_SETSEL, -1, 0);
    });
    HandleMessage(WM_MOUSEMOVE, [this](TMessage& m, const TMessageHandler&) {
        if (dragging_) SetValueFromMouse(LParamX(m.LParam));
    });
    HandleMessage(WM_LBUTTONUP, [this](TMessage& m, const TMessageHandler&) {
        if (!dragging_) return;
        SetValueFromMouse(LParamX(m.LParam));
        dragging_ = false;
        if (NativeWindow()) NativeWindow()->SetCapture(false);
        if (edit_.AutoSelect) edit_.SelectAll();
    });
    // A turn of the wheel over the gauge steps the value just as one over the edit does.
    HandleMessage(WM_MOUSEWHEEL, [this](TMessage& m, const TMessageHandler&) { m.Result = edit_.Perform(WM_MOUSEWHEEL, m.WParam, m.LParam); });
}

// Maps a pixel to a value in proportion to the width inside the frame. In a gauge 102 pixels wide
// over 0 to 50, x = 30 gives 50 * 30 / 100 = 15, and an IncrementGauge of 10 rounds 1.5 steps to
// 2, so 20. During capture x may lie outside the gauge; SetValue applies the limits.
void TBMAGauge::SetValueFromMouse(int x) {
    double lo = 0, span = 0;
    edit_.GaugeRange(lo, span);
    if (span <= 0 || Width() <= 2) return;
    double value = lo + span * x / (Width() - 2);
    if (IncrementGauge > 0) value = RoundEven(value / IncrementGauge) * IncrementGauge;
    edit_.SetValue(value);
}

void TBMAGauge::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    const TRect client{0, 0, Width(), Height()};
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(edit_.Color);
    canvas.FillRect(client);

    double lo = 0, span = 0;
    edit_.GaugeRange(lo, span);
    // GaugeRange returns a span above zero, so hi lies above lo and the divisions and the clamp
    // below hold even for an edit without limits.
    const double hi = lo + span;
    // A number typed beyond the range shows while it is typed.
    double value = edit_.Value();
    // A failed parse leaves value alone, so a half-typed text such as a lone minus paints the last
    // accepted value.
    edit_.ParseValue(edit_.Text(), value);
    const int w = client.Right - client.Left - 1;
    // Counted from 1 at the low end: with w = 100 and a range of 0 to 50, the value 25 gives 51.
    // The low end itself gives 1, a single column that the frame covers afterwards.
    const int xValue = RoundInto((value - lo) * w / span + 1, 0, w);
    const double c = GaugeAroundCenter;
    // The centre must lie strictly inside the range. At an end or beyond it, the bar grows from
    // the left edge instead.
    const bool centred = lo < c && c < hi;
    int from = 0, to = xValue, xCentre = 0;
    bool draw = xValue > 0;
    if (centred) {
        xCentre = RoundInto((c - lo) * w / span + 1, 0, w);
        from = std::min(xCentre, xValue);
        to = std::max(xCentre, xValue);
        draw = value != c;
    }
    const double v = std::clamp(value, lo, hi);
    double e = 0;
    // How far the bar reaches from its start, as a share of 256. Each side of a centred gauge has
    // its own scale, so both ends get the full end colour: for -100 to 50 around 0, the value 25
    // gives 25 * 256 / 50 + 1 = 129, and so does -50.
    if (centred) e = v > c ? RoundEven((v - c) * 256 / (hi - c) + 1) : RoundEven((c - v) * 256 / (c - lo) + 1);
    else e = RoundEven((v - lo) * 256 / span + 1);
    // The added 1 makes 257 at the far end, which is cut back to 256 here.
    const int position = RoundInto(e, 0, 256);
    const TColor begin = ColorToRGB(BeginColor), end = ColorToRGB(EndColor);
    // Mixes one colour channel in whole numbers: position 128 between 0 and 200 gives 128 * 200 /
    // 256 = 100, and position 256 gives exactly the end colour.
    auto channel = [&](int b, int f) { return b + position * (f - b) / 256; };
    const TColor colour = RGBColor(static_cast<uint8_t>(channel(RedOf(begin), RedOf(end))),
                                   static_cast<uint8_t>(channel(GreenOf(begin), GreenOf(end))),
                                   static_cast<uint8_t>(channel(BlueOf(begin), BlueOf(end))));
    if (draw && to > from) {
        canvas.Brush.Color = static_cast<uint32_t>(colour);
        canvas.FillRect({from, client.Top, to, client.Bottom});
    }
    if (centred) {
        canvas.Pen.Color = Rgb(clWindowFrame);
        canvas.MoveTo(xCentre, client.Top);
        canvas.LineTo(xCentre, client.Bottom);
    }
    // The frame is drawn last so that it covers the outer pixels of the bar and of the centre
    // line.
    canvas.Brush.Color = Rgb(clBtnFace);
    canvas.FrameRect(client);
}

// ---------------------------------------------------------------- TBMTrackBar

TBMTrackBar::TBMTrackBar(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 150, 45); }

// Min must not exceed Max, as std::clamp requires. Nobody is told of the change: during a drag the
// edit works out the value from the mouse itself and then moves the thumb through this call.
void TBMTrackBar::SetPosition(int position) {
    position = std::clamp(position, Min, Max);
    if (position == position_) return;
    position_ = position;
    Invalidate();
}

// ThumbRect, the ticks and the edit's drag arithmetic are all measured from this four-pixel
// groove. A horizontal bar of 150 x 45 with ThumbLength 15 has it at x 8 to 142 and y 30 to 34.
TRect TBMTrackBar::ChannelRect() const {
    // The channel leaves room for half a thumb at each end and the ticks on
    // the top (left) side.
    if (Orientation == TTrackBarOrientation::trHorizontal)
        return {8, Height() - 8 - ThumbLength / 2, Width() - 8, Height() - 8 - ThumbLength / 2 + 4};
    return {Width() - 8 - ThumbLength / 2, 8, Width() - 8 - ThumbLength / 2 + 4, Height() - 8};
}

TRect TBMTrackBar::ThumbRect() const {
    const TRect channel = ChannelRect();
    const int across = ThumbLength, along = 11;
    // At least 1, so that equal limits do not divide by zero.
    const int range = std::max(1, Max - Min);
    if (Orientation == TTrackBarOrientation::trHorizontal) {
        // The thumb's near edge moves over the channel less the thumb's own length, which keeps
        // the thumb inside at both ends. A channel from 8 to 142 leaves 123 pixels, and position
        // 500 of 0 to 1000 puts the left edge at 8 + 61 = 69.
        const int travel = channel.Right - channel.Left - along;
        const int left = channel.Left + (position_ - Min) * travel / range;
        const int top = (channel.Top + channel.Bottom) / 2 - across / 2;
        return {left, top, left + along, top + across};
    }
    const int travel = channel.Bottom - channel.Top - along;
    const int top = channel.Top + (position_ - Min) * travel / range;
    const int left = (channel.Left + channel.Right) / 2 - across / 2;
    return {left, top, left + across, top + along};
}

void TBMTrackBar::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    FillCanvas(canvas, clBtnFace);
    const TRect channel = ChannelRect();
    DrawButtonFace(canvas, channel, true);
    canvas.Brush.Color = Rgb(clWindow);
    canvas.FillRect({channel.Left + 1, channel.Top + 1, channel.Right - 1, channel.Bottom - 1});
    // Ticks on the top (left) side, one every Frequency.
    const TRect thumb = ThumbRect();
    const bool horizontal = Orientation == TTrackBarOrientation::trHorizontal;
    const int along = horizontal ? thumb.Right - thumb.Left : thumb.Bottom - thumb.Top;
    const int travel = horizontal ? channel.Right - channel.Left - along : channel.Bottom - channel.Top - along;
    canvas.Pen.Color = Rgb(clBtnText);
    const int range = std::max(1, Max - Min);
    // Frequency is tested in the loop condition because a step of zero or less would never get
    // past Max; such a setting draws no ticks.
    for (int tick = Min; Frequency > 0 && tick <= Max; tick += Frequency) {
        // Half the thumb's length is added so that a tick stands opposite the thumb's middle at
        // that position, not opposite its edge.
        const int at = (horizontal ? channel.Left : channel.Top) + along / 2 + (tick - Min) * travel / range;
        if (horizontal) {
            canvas.MoveTo(at, thumb.Top - 5);
            canvas.LineTo(at, thumb.Top - 2);
        } else {
            canvas.MoveTo(thumb.Left - 5, at);
            canvas.LineTo(thumb.Left - 2, at);
        }
    }
    // Drawn after the channel, over which it lies.
    DrawButtonFace(canvas, thumb, false);
}

// ---------------------------------------------------------------- TPopupForm

TPopupForm::TPopupForm(TComponent* owner) : TDropDownForm(owner) {
    Color = clBtnFace;
    SetVisible(false);
}

void TPopupForm::CreateParams(TCreateParams& params) {
    TDropDownForm::CreateParams(params);
    // The base fills in the styles first; these lines only adjust them. A tool window also stays
    // out of the taskbar.
    params.Style &= ~WS_BORDER;
    // Shown while the drop button is held: the button keeps the mouse.
    params.ExStyle |= WS_EX_TOOLWINDOW;
    params.WinClassName = "TPopupForm";
}

// ---------------------------------------------------------------- TBMSpinButtons

TBMSpinButtons::TBMSpinButtons(TBMSpinEdit& edit) : TCustomControl(&edit), edit_(edit), repeat_(std::make_unique<TTimer>(nullptr)) {
    repeat_->SetEnabled(false);
    repeat_->OnTimer = [this](TComponent*) { Repeat(); };
    SetCursor(crArrow);
    HandleMessage(WM_LBUTTONDOWN, [this](TMessage& m, const TMessageHandler&) {
        const int x = LParamX(m.LParam), y = LParamY(m.LParam);
        pressed_ = PartAt(x, y);
        if (!Enabled() || pressed_ == TPart::None) return;
        if (pressed_ == TPart::Drop) {
            // The drag is handed on in screen coordinates, since the track bar lies in another
            // window with its own origin.
            edit_.DropButtonMouseDown(Application().CursorPos());
            return;
        }
        Invalidate();
        // The first step is taken at once, and the timer adds the later ones while the button
        // stays down.
        edit_.UpDownClick(pressed_ == TPart::Up);
        // Held, the arrow repeats: first after a pause, then quickly.
        repeat_->SetInterval(400);
        repeat_->SetEnabled(true);
    });
    HandleMessage(WM_MOUSEMOVE, [this](TMessage&, const TMessageHandler&) {
        // The arrows take no notice of moves, so a held arrow goes on repeating when the pointer
        // slides off it.
        if (pressed_ == TPart::Drop) edit_.DropButtonMouseMove(Application().CursorPos());
    });
    HandleMessage(WM_LBUTTONUP, [this](TMessage&, const TMessageHandler&) {
        const TPart was = pressed_;
        // Cleared before the edit is called, so that code run from there already finds the button
        // released.
        pressed_ = TPart::None;
        repeat_->SetEnabled(false);
        if (was == TPart::Drop) edit_.DropButtonMouseUp();
        Invalidate();
    });
    HandleMessage(WM_MOUSEWHEEL, [this](TMessage& m, const TMessageHandler&) { m.Result = edit_.Perform(WM_MOUSEWHEEL, m.WParam, m.LParam); });
}

// Called by the timer. Setting the interval again here is what turns the first wait of 400 ms into
// 100 ms between the later steps. In a state other than a held arrow the timer stops itself.
void TBMSpinButtons::Repeat() {
    if (pressed_ != TPart::Up && pressed_ != TPart::Down) {
        repeat_->SetEnabled(false);
        return;
    }
    repeat_->SetInterval(100);
    edit_.UpDownClick(pressed_ == TPart::Up);
}

void TBMSpinButtons::SetDropDown(bool down) {
    if (dropDown_ == down) return;
    dropDown_ = down;
    Invalidate();
}

// Uses the same limits as Paint, so the two have to change together. With a height of 22, inner is
// 20: rows 1 to 10 are Up, 11 to 20 are Down, and rows 0 and 21 belong to no part.
TBMSpinButtons::TPart TBMSpinButtons::PartAt(int x, int y) const {
    const int inner = Height() - 2;
    if (y < 1 || y >= 1 + inner) return TPart::None;
    if (x >= 1 && x < 1 + UpDownWidth) return y < 1 + inner / 2 ? TPart::Up : TPart::Down;
    if (DropVisible && x >= 15 && x < 15 + DropWidth) return TPart::Drop;
    return TPart::None;
}

void TBMSpinButtons::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    FillCanvas(canvas, clBtnFace);
    const int inner = Height() - 2;
    const TRect up{1, 1, 1 + UpDownWidth, 1 + inner / 2};
    const TRect down{1, 1 + inner / 2, 1 + UpDownWidth, 1 + inner};
    // The arrows turn grey when either the buttons or the edit they serve are disabled.
    const bool enabled = Enabled() && edit_.Enabled();
    DrawButtonFace(canvas, up, pressed_ == TPart::Up);
    DrawArrow(canvas, up, 'u', enabled, pressed_ == TPart::Up ? 1 : 0);
    DrawButtonFace(canvas, down, pressed_ == TPart::Down);
    DrawArrow(canvas, down, 'd', enabled, pressed_ == TPart::Down ? 1 : 0);
    if (DropVisible) {
        const TRect drop{15, 1, 15 + DropWidth, 1 + inner};
        DrawButtonFace(canvas, drop, dropDown_);
        const char glyph = edit_.TrackBarOrientation() == TTrackBarOrientation::trVertical ? 'l' : 'd';
        DrawArrow(canvas, drop, glyph, enabled, dropDown_ ? 1 : 0);
    }
}

// ---------------------------------------------------------------- TBMSpinEdit

TBMSpinEdit::TBMSpinEdit(TComponent* owner) : TUcEdit(owner), Color(clWindow) {
    SpinEdits().push_back(this);
    popup_ = new TPopupForm(this);
    trackBar_ = new TBMTrackBar(popup_);
    trackBar_->Frequency = 50;
    trackBar_->ThumbLength = 15;
    // Taken while the track bar still has the height its constructor gave it, 45, before
    // ApplyOrientation resizes it. 45 - 10 = 35 becomes the short side of the popup in both
    // orientations.
    thickness_ = trackBar_->Height() - 10;
    trackBar_->SetParent(popup_);
    popup_->OnPopupShow = [this](TComponent*) { PopupShow(); };
    // This is the way an abandoned drag ends: the value held when the drop button was pressed
    // comes back. DropButtonMouseUp hides the popup through SetVisible instead and leaves the
    // dragged value in place.
    popup_->OnCloseUp = [this](TComponent*) {
        buttons_->SetDropDown(false);
        SetValue(valueAtDrop_);
    };
    gauge_ = new TBMAGauge(this);
    gauge_->SetParent(this);
    buttons_ = new TBMSpinButtons(*this);
    buttons_->SetParent(this);
    SetCursor(crArrow);
    // These three calls reach into the popup, the track bar, the gauge and the buttons, so all
    // four must exist by now.
    ApplyOrientation();
    ShowText(FormatValue(0.0));
    ApplyLayout();

    HandleMessage(WM_KEYDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        const auto key = static_cast<uint16_t>(m.WParam);
        const auto shift = static_cast<TShiftState>(m.LParam);
        // The gauge held with the mouse leaves the keyboard here: a key
        // closes it up, putting the value back, as any drop-down's key
        // does; its own keys (Alt, as Alt+Tab begins) go no further.
        if (GaugeDropped() && key != VK_SHIFT && key != VK_CONTROL) {
            popup_->CloseUp();
            // Other keys, a digit for instance, close the popup and then still act on the edit.
            if (key == VK_ESCAPE || key == VK_RETURN || key == VK_SPACE || key == VK_MENU) {
                m.Result = 1;
                return;
            }
        }
        inherited(m);
        if (m.Result) return;
        // Marked as handled after the step, since the key has done its work here.
        if (key == VK_UP || key == VK_DOWN) {
            UpDownClick(key == VK_UP);
            m.Result = 1;
            return;
        }
        // Cut and paste by their keys go the way of WM_CUT and WM_PASTE.
        const bool cut = (key == 'X' && (shift & ssCtrl)) || (key == VK_DELETE && (shift & ssShift));
        const bool paste = (key == 'V' && (shift & ssCtrl)) || (key == VK_INSERT && (shift & ssShift));
        // Only a refusal is settled here; a permitted cut or paste stays as the inherited handling
        // left it.
        if ((cut || paste) && RefusesClipboard()) m.Result = 1;
    });
    // One answer for every way the user's clipboard may come: the keys
    // above, the edit's context menu, the middle button, a drop.
    HandleMessage(CM_REFUSESPASTE, [this](TMessage& m, const TMessageHandler&) { m.Result = RefusesClipboard() ? 1 : 0; });
    HandleMessage(WM_MOUSEWHEEL, [this](TMessage& m, const TMessageHandler&) {
        // The cast restores the sign of the turn: -120 arrives as 65416 in the unsigned word. Only
        // the sign is used, so one message makes one step whatever the size of the turn.
        const int delta = static_cast<int16_t>(HiWord(m.WParam));
        if (delta == 0 || !Enabled()) return;
        UpDownClick(delta > 0);
        m.Result = 1;
    });
    HandleMessage(CN_COMMAND, [this](TMessage& m, const TMessageHandler& inherited) {
        // The unit and the gauge are brought up to date before the inherited handling sees the
        // change, which it does not while the edit is loading.
        if (HiWord(m.WParam) == EN_CHANGE) TextChanged();
        if (!Loading()) inherited(m);
    });
    HandleMessage(WM_SETFOCUS, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        // Settle falls back on value_, so it is taken from the text on entry; SetValue moves it on
        // from there.
        value_ = Value();
        if (AutoSelect) SelectAll();
    });
    HandleMessage(WM_KILLFOCUS, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        // The keyboard gone elsewhere (Tab, Alt+Tab) ends a drag of the
        // gauge as Escape does.
        if (GaugeDropped()) popup_->CloseUp();
        // Comes last, so that it works on the value a closing popup has just put back.
        Settle();
    });
}

// Asked by the key handler and by CM_REFUSESPASTE, so that both give the same answer. It stops the
// user's clipboard only; SetValue does not ask.
bool TBMSpinEdit::RefusesClipboard() const { return !EditorEnabled || ReadOnly; }

bool TBMSpinEdit::GaugeDropped() const { return popup_->DroppedDown(); }

// Decides what typed text becomes, and says whether it was accepted. A number within the limits is
// kept and rewritten in the standard form, so 2.5 at precision 2 turns into 2.50. Other text,
// including 150 under a maximum of 100, is not clamped but replaced by value_, and OnRefused is
// told.
bool TBMSpinEdit::Settle() {
    double typed = 0;
    if (ParseValue(Text(), typed) && ClampValue(typed) == typed) {
        // The typed number already is the current value, so SetValue rewrites the text here
        // without raising OnChange.
        if (Text() != FormatValue(typed)) SetValue(typed);
        value_ = typed;
        return true;
    }
    SetValue(value_);
    if (OnRefused) OnRefused(this);
    return false;
}

// Works in two passes because ParseValue reads with the separator in force: 2.5 would no longer
// parse once the separator is a comma. The values are therefore collected first, then the
// separator is switched and each edit shown afresh.
void TBMSpinEdit::SetDecimalSeparator(char16_t separator) {
    if (FormatSettings().DecimalSeparator == separator) return;
    std::vector<std::pair<TBMSpinEdit*, double>> values;
    for (TBMSpinEdit* edit : SpinEdits()) values.emplace_back(edit, edit->Value());
    FormatSettings().DecimalSeparator = separator;
    for (const auto& [edit, value] : values) {
        edit->value_ = value;
        edit->ShowText(edit->FormatValue(value));
    }
}

// Sets the text with changing_ raised, so that TextChanged does not take it for typing and add the
// unit. The former state is restored rather than cleared, which keeps the flag up through nested
// calls.
void TBMSpinEdit::ShowText(const WideString& text) {
    const bool changing = changing_;
    changing_ = true;
    SetText(text);
    changing_ = changing;
}

TBMSpinEdit::~TBMSpinEdit() {
    // Leaving the list comes first, so that a change of separator cannot reach an edit that is
    // being taken apart. The track bar goes before the popup that owns it.
    std::erase(SpinEdits(), this);
    delete trackBar_;
    delete popup_;
    delete buttons_;
    delete gauge_;
}

void TBMSpinEdit::CreateParams(TCreateParams& params) {
    TUcEdit::CreateParams(params);
    // The native style follows ReadOnly as it stands when the window is created; UpDownClick and
    // RefusesClipboard test the field itself.
    if (ReadOnly) params.Style |= ES_READONLY;
}

void TBMSpinEdit::CreateWnd() {
    TUcEdit::CreateWnd();
    // The margins are sent to the edit window as a message, so they are set once the window has
    // been created.
    SetEditRect();
}

// A negative precision chooses the general format with four significant digits, so 0.12345 shows
// as 0.1235; otherwise precision_ is the number of decimals. With the unit mm and precision 2, the
// value 2.5 reads 2.50 mm. ParseValue must be able to read back what is written here, since
// SetValue relies on it.
WideString TBMSpinEdit::FormatValue(double value) const {
    const char16_t separator = FormatSettings().DecimalSeparator;
    WideString text = precision_ < 0 ? GeneralText(value, 4, separator) : FixedText(value, precision_, separator);
    if (!valueUnit_.empty()) text += u" " + valueUnit_;
    return text;
}

// Cuts before the first occurrence of the unit, provided it starts at index 2 or later, which
// leaves room for a digit and a space: 12 mm has it at 3 and gives 12. Failing that, the text is
// cut at its first space, if one follows at least one character.
WideString TBMSpinEdit::StripUnit(const WideString& text) const {
    if (valueUnit_.empty()) return text;
    const size_t unitAt = text.find(valueUnit_);
    if (unitAt != WideString::npos && unitAt >= 2) return Trim(text.substr(0, unitAt));
    const size_t space = text.find(u' ');
    if (space != WideString::npos && space >= 1) return text.substr(0, space);
    return text;
}

// Reads the whole text as a number, or returns false and leaves value untouched. The digits are
// copied to ASCII with a point as separator, because from_chars takes no account of a locale. With
// a comma as separator and the unit mm, -2,50 mm becomes -2.50 and passes at precision 1. A
// leading plus, grouping marks and inner spaces are refused.
bool TBMSpinEdit::ParseValue(const WideString& text, double& value) const {
    const char16_t separator = FormatSettings().DecimalSeparator;
    WideString s = Trim(text);
    if (!valueUnit_.empty() && s.size() > valueUnit_.size() && s.ends_with(valueUnit_))
        s = Trim(s.substr(0, s.size() - valueUnit_.size()));
    std::string ascii;
    size_t i = 0;
    if (i < s.size() && s[i] == u'-') ascii += s[i++];
    int digits = 0, decimals = 0;
    bool point = false;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c >= u'0' && c <= u'9') {
            ascii += static_cast<char>(c);
            ++digits;
        } else if (c == separator && !point) {
            ascii += '.';
            point = true;
        } else {
            break;
        }
    }
    // A lone minus or separator is not a number yet.
    if (digits == 0) return false;
    if (point) {
        // Zeros after the last digit shown take nothing away ("2,50").
        const size_t dot = ascii.find('.');
        // In 2.00 the last character other than 0 is the point itself, so no decimals count; in
        // 2.50 it is the 5, one place behind the point, so one does.
        const size_t last = ascii.find_last_not_of('0');
        decimals = last > dot ? static_cast<int>(last - dot) : 0;
    }
    // The general format writes its exponent ("1,235E-7"); fixed-point
    // fields take none: "1e3" there is a slip, not a thousand.
    if (precision_ < 0 && i < s.size() && (s[i] == u'E' || s[i] == u'e')) {
        std::string exponent = "e";
        size_t j = i + 1;
        if (j < s.size() && (s[j] == u'-' || s[j] == u'+')) exponent += static_cast<char>(s[j++]);
        const size_t first = j;
        for (; j < s.size() && s[j] >= u'0' && s[j] <= u'9'; ++j) exponent += static_cast<char>(s[j]);
        // An exponent mark needs digits behind it: 1E and 1E- are refused.
        if (j == first) return false;
        ascii += exponent;
        i = j;
    }
    // Leftovers such as a second separator or a foreign unit refuse the whole text, instead of
    // letting its front part pass as the number.
    if (i != s.size()) return false;
    // Surplus decimals are refused, not rounded: 2.345 is no valid entry at precision 2.
    if (precision_ >= 0 && decimals > precision_) return false;
    double parsed = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed);
    // A number too large for a double, such as 1E999, is turned away here by the out-of-range
    // error.
    if (error != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Equal limits mean no limits, so an edit with both at 0 takes any number. The inner std::max
// keeps the upper bound from falling below the lower one, which std::clamp does not allow: a
// minimum of 10 with a maximum of 5 holds the value at 10.
double TBMSpinEdit::ClampValue(double x) const {
    if (maxValue_ == minValue_) return x;
    return std::clamp(x, minValue_, std::max(minValue_, maxValue_));
}

// Typed text counts at once, before the focus leaves, as long as it is a number within the limits.
// A number outside them is not clamped: with a maximum of 100 and 150 typed, the answer is still
// value_.
double TBMSpinEdit::Value() {
    double typed = 0;
    if (ParseValue(Text(), typed) && ClampValue(typed) == typed) return typed;
    return value_;
}

void TBMSpinEdit::SetValue(double value) {
    RequireFinite(value, "value");
    // Read before ShowText replaces the text that it comes from.
    const double old = Value();
    // Held as it is shown: the text's digits are the value.
    const WideString text = FormatValue(ClampValue(value));
    double shown = ClampValue(value);
    // At precision 1 the value 2.26 is shown as 2.3, and 2.3 is what value_ keeps, so the next
    // step starts from the number on screen. Should the text not parse, shown keeps the clamped
    // value it was given.
    ParseValue(text, shown);
    value_ = shown;
    ShowText(text);
    // Rewriting the text for an unchanged value ends here, without OnChange.
    if (value == old) return;
    gauge_->Invalidate();
    if (popup_->Visible()) {
        double lo = 0, span = 0;
        GaugeRange(lo, span);
        // The track bar is driven in thousandths of the range: 25 within 0 to 50 is position 500.
        const int p = RoundInto((ClampValue(value) - lo) * 1000 / span, 0, 1000);
        // Position 0 of a vertical bar is at its top, where the highest value belongs, so the
        // position is mirrored.
        trackBar_->SetPosition(orientation_ == TTrackBarOrientation::trVertical ? 1000 - p : p);
    }
    if (OnChange && !Loading()) OnChange(this);
}

void TBMSpinEdit::SetMaxValue(double value) {
    RequireFinite(value, "maximum");
    if (value == maxValue_) return;
    maxValue_ = value;
    // The new limit is already in force here. Lowering the maximum to 50 with 80 shown makes the
    // text invalid, so Value returns value_, still 80, and SetValue brings it down to 50 and
    // raises OnChange.
    SetValue(std::min(value, Value()));
    gauge_->Invalidate();
}

void TBMSpinEdit::SetMinValue(double value) {
    RequireFinite(value, "minimum");
    if (value == minValue_) return;
    minValue_ = value;
    // The mirror image of SetMaxValue: 3 under a new minimum of 10 becomes 10, provided the
    // maximum lies above that.
    SetValue(std::max(value, Value()));
    gauge_->Invalidate();
}

// The gauge limits set the range that the bars cover, not the limits of the value, so the value
// stays as it is and only the drawing is renewed.
void TBMSpinEdit::SetGaugeMaxValue(double value) {
    RequireFinite(value, "gauge maximum");
    if (value == gaugeMaxValue_) return;
    gaugeMaxValue_ = value;
    gauge_->Invalidate();
}

void TBMSpinEdit::SetGaugeMinValue(double value) {
    RequireFinite(value, "gauge minimum");
    if (value == gaugeMinValue_) return;
    gaugeMinValue_ = value;
    gauge_->Invalidate();
}

void TBMSpinEdit::SetValueUnit(const WideString& unit) {
    // The old unit is stripped before the new one is known.
    const double value = Value();
    valueUnit_ = unit;
    SetValue(value);
}

void TBMSpinEdit::SetPrecision(int precision) {
    // -1 stands for the general format, 0 to 6 for that many decimals.
    precision = std::clamp(precision, -1, 6);
    if (precision == precision_) return;
    // Read under the old precision, because under a smaller one ParseValue would refuse the text
    // still on show, such as 2.345 at precision 2.
    const double value = Value();
    precision_ = precision;
    SetValue(value);
}

void TBMSpinEdit::SetGaugeAroundCenter(double value) {
    gauge_->GaugeAroundCenter = value;
    gauge_->Invalidate();
}

void TBMSpinEdit::SetGuageBeginColor(TColor color) {
    if (color == gauge_->BeginColor) return;
    gauge_->BeginColor = color;
    gauge_->Invalidate();
}

void TBMSpinEdit::SetGuageEndColor(TColor color) {
    if (color == gauge_->EndColor) return;
    gauge_->EndColor = color;
    gauge_->Invalidate();
}

// Only stored here, within 50 to 300 pixels. The popup takes on the new length when it is next
// opened.
void TBMSpinEdit::SetTrackBarWidth(int width) { trackBarWidth_ = std::clamp(width, 50, 300); }

void TBMSpinEdit::SetTrackBarOrientation(TTrackBarOrientation orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    ApplyOrientation();
}

void TBMSpinEdit::SetTrackBarEnabled(bool enabled) {
    if (enabled == trackBarEnabled_) return;
    trackBarEnabled_ = enabled;
    buttons_->DropVisible = enabled;
    // The order matters: ApplyLayout gives the buttons their new width, and SetEditRect derives
    // the right margin of the text from it.
    ApplyLayout();
    SetEditRect();
    buttons_->Invalidate();
    Invalidate();
}

void TBMSpinEdit::SetGuageHeight(int height) {
    if (height == guageHeight_) return;
    guageHeight_ = height;
    ApplyLayout();
}

// Gives the low end and the length of the range the bars stand for. Both gauge limits at 0 count
// as unset, and the limits of the value take their place. The span comes back above zero, so
// callers may divide by it: an edit without limits gets 0 to 100.
void TBMSpinEdit::GaugeRange(double& lo, double& span) const {
    double hi = 0;
    if (gaugeMinValue_ == 0 && gaugeMaxValue_ == 0) {
        lo = minValue_;
        hi = maxValue_;
    } else {
        lo = gaugeMinValue_;
        hi = gaugeMaxValue_;
    }
    span = hi - lo;
    if (span <= 0) span = 100;
}

void TBMSpinEdit::ApplyOrientation() {
    trackBar_->Orientation = orientation_;
    if (orientation_ == TTrackBarOrientation::trVertical) popup_->SetBounds(popup_->Left(), popup_->Top(), thickness_, trackBarWidth_);
    else popup_->SetBounds(popup_->Left(), popup_->Top(), trackBarWidth_, thickness_);
    // Four pixels of the popup stay free on each side: a popup of 150 x 35 holds a bar of 142 x
    // 27. PopupShow counts on this offset.
    trackBar_->SetBounds(4, 4, popup_->Width() - 8, popup_->Height() - 8);
    buttons_->Invalidate();
}

// A height below GetMinHeight is raised to it, and the buttons and the gauge are then laid out for
// the new size.
void TBMSpinEdit::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    const int32_t oldHeight = Height();
    // (The base class's constructor sizes the edit before its parts exist.)
    if (buttons_ && height < GetMinHeight()) height = GetMinHeight();
    TUcEdit::SetBounds(left, top, width, height);
    if (!buttons_) return;
    ApplyLayout();
    if (height == oldHeight) SetEditRect();
}

// Puts the buttons at the right above the gauge, and the gauge along the bottom. In an edit of 200
// x 40 with guageHeight_ 8, the gauge starts at row 27 and is 10 high, and the buttons are 28
// high. The std::max calls keep a very small edit from asking for negative sizes.
void TBMSpinEdit::ApplyLayout() {
    const int32_t w = Width(), h = Height();
    const int dropWidth = trackBarEnabled_ ? TBMSpinButtons::DropWidth : 0;
    buttons_->SetBounds(w - TBMSpinButtons::UpDownWidth - dropWidth - 7, 0, dropWidth + TBMSpinButtons::UpDownWidth + 3,
                        std::max(0, h - guageHeight_ - 4));
    gauge_->SetBounds(0, h - guageHeight_ - 5, std::max(0, w - 4), guageHeight_ + 2);
}

void TBMSpinEdit::SetEditRect() {
    // The text stops short of the buttons instead of running under them.
    const int right = buttons_->Width() + 2;
    SendClassMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MakeLParam(2, right));
}

// Text height, a quarter of it as spacing, four border widths, the gauge and 3 pixels more: with
// text 16 high, a border of 1 and a gauge of 8, that is 16 + 4 + 4 + 8 + 3 = 35. Measuring on a
// scratch bitmap needs no window of the edit.
int32_t TBMSpinEdit::GetMinHeight() {
    TBitmap scratch;
    TCanvas canvas(scratch);
    const int32_t system = canvas.TextExtent(u"0").cy;
    const int32_t font = system;
    return font + std::min(system, font) / 4 + 4 * Application().Backend().GetSystemMetric(SM_CYBORDER) + guageHeight_ + 3;
}

// The common step for the arrow buttons, their repeat timer, the arrow keys and the wheel. When
// less than a whole step is left, it lands on the limit: 95 with an Increment of 10 and a maximum
// of 100 goes to 100. A read-only edit is left alone.
void TBMSpinEdit::UpDownClick(bool up) {
    if (ReadOnly) return;
    SetFocus();
    const double value = Value();
    double next = 0;
    if (up) next = value < maxValue_ - Increment ? value + Increment : maxValue_;
    else next = value <= minValue_ + Increment ? minValue_ : value - Increment;
    SetValue(next);
    if (AutoSelect) SelectAll();
    gauge_->Invalidate();
}

void TBMSpinEdit::DropButtonMouseDown(const TPoint& screen) {
    // Both are needed later: PopupShow brings the thumb under this point, and closing the popup by
    // a key or by loss of focus returns to this value.
    mouseAtDrop_ = screen;
    valueAtDrop_ = Value();
    const TPoint origin = buttons_->ClientOrigin();
    // The 15 is the left edge of the drop button inside the buttons, the same number as in PartAt
    // and Paint.
    const int dropLeft = origin.X + 15, dropRight = dropLeft + TBMSpinButtons::DropWidth;
    const int below = origin.Y + buttons_->Height();
    // A vertical popup ends flush with the drop button's right edge, a horizontal one starts at
    // its left edge.
    if (orientation_ == TTrackBarOrientation::trVertical) popup_->SetBounds(dropRight - thickness_, below, thickness_, trackBarWidth_);
    else popup_->SetBounds(dropLeft, below, trackBarWidth_, thickness_);
    ShowTrackBar();
}

void TBMSpinEdit::ShowTrackBar() {
    double lo = 0, span = 0;
    GaugeRange(lo, span);
    const int p = RoundInto((Value() - lo) * 1000 / span, 0, 1000);
    if (orientation_ == TTrackBarOrientation::trVertical) {
        trackBar_->SetPosition(1000 - p);
        popup_->SetHeight(trackBarWidth_);
    } else {
        trackBar_->SetPosition(p);
        popup_->SetWidth(trackBarWidth_);
    }
    // The bar must have its final size and position before PopupShow runs, because ThumbRect is
    // worked out from both.
    trackBar_->SetBounds(4, 4, popup_->Width() - 8, popup_->Height() - 8);
    SetFocus();
    // Takes away the selection that SetFocus makes under AutoSelect; DropButtonMouseUp brings it
    // back.
    SendClassMessage(EM_SETSEL, -1, 0);
    popup_->Handle();
    popup_->SetVisible(true);
    if (popup_->OnPopupShow) popup_->OnPopupShow(popup_);
}

void TBMSpinEdit::PopupShow() {
    // The thumb comes to lie under the mouse.
    const TRect thumb = trackBar_->ThumbRect();
    // The final 4 is the bar's offset within the popup. With the mouse at X 500 and the thumb at
    // 69 to 80, the popup goes to 500 - 69 - 5 - 4 = 422, and the thumb's middle falls at 422 + 4
    // + 69 + 5 = 500.
    if (orientation_ == TTrackBarOrientation::trVertical)
        popup_->SetBounds(popup_->Left(), mouseAtDrop_.Y - thumb.Top - (thumb.Bottom - thumb.Top) / 2 - 4, popup_->Width(), popup_->Height());
    else
        popup_->SetBounds(mouseAtDrop_.X - thumb.Left - (thumb.Right - thumb.Left) / 2 - 4, popup_->Top(), popup_->Width(), popup_->Height());
    buttons_->SetDropDown(true);
}

// Turns the mouse point into a, the distance along the channel, and b, the whole travel of the
// thumb, so that a / b is the share of the range. Does nothing while the popup is hidden.
void TBMSpinEdit::DropButtonMouseMove(const TPoint& screen) {
    if (!popup_->Visible()) return;
    const TPoint origin = trackBar_->ClientOrigin();
    TRect channel = trackBar_->ChannelRect();
    TRect thumb = trackBar_->ThumbRect();
    // Moved to screen coordinates, in which the mouse point is given. The thumb supplies only its
    // length, so it stays as it is.
    channel = {channel.Left + origin.X, channel.Top + origin.Y, channel.Right + origin.X, channel.Bottom + origin.Y};
    double a = 0, b = 0;
    // The offset is measured to the thumb's middle, where the thumb was put
    // under the mouse, so the value does not jump at the first move.
    if (orientation_ == TTrackBarOrientation::trVertical) {
        const int extent = thumb.Bottom - thumb.Top;
        b = channel.Bottom - channel.Top - extent;
        // Counted from the bottom up, so that a higher mouse gives a larger value: with the
        // channel's bottom at 300, the mouse at 200 and a thumb of 11, a is 300 - 200 - 5.5 =
        // 94.5.
        a = channel.Bottom - screen.Y - extent / 2.0;
    } else {
        const int extent = thumb.Right - thumb.Left;
        b = channel.Right - channel.Left - extent;
        a = screen.X - channel.Left - extent / 2.0;
    }
    // A bar too short for its thumb has no travel, and b is the divisor in SetValueFromTrack.
    if (b <= 0) return;
    // A pointer beyond either end holds the value at that end.
    a = std::clamp(a, 0.0, b);
    double lo = minValue_, hi = maxValue_;
    if (gaugeMinValue_ != 0 || gaugeMaxValue_ != 0) lo = gaugeMinValue_, hi = gaugeMaxValue_;
    SetValueFromTrack(lo, hi - lo, a, b);
}

void TBMSpinEdit::SetValueFromTrack(double lo, double span, double a, double b) {
    double value = lo + span * a / b;
    if (IncrementGauge() > 0) value = RoundEven(value / IncrementGauge()) * IncrementGauge();
    SetValue(value);
}

// The moves have already set the value, so letting go only hides the popup and releases the
// button.
void TBMSpinEdit::DropButtonMouseUp() {
    popup_->SetVisible(false);
    buttons_->SetDropDown(false);
    if (AutoSelect) SelectAll();
}

void TBMSpinEdit::TextChanged() {
    // ShowText raises the flag, so the unit is added only for changes that did not come through
    // it.
    if (!changing_) {
        double typed = 0;
        const bool number = ParseValue(Text(), typed);
        // The unit shows behind a typed number, the digits as typed.
        if (number && !valueUnit_.empty() && !Trim(Text()).ends_with(valueUnit_)) {
            // Read before the text is replaced and put back afterwards. Typing 5 with the unit mm
            // gives 5 mm with the caret still behind the 5, so the next digit joins it.
            const int caret = LoWord(SendClassMessage(EM_GETSEL));
            ShowText(Trim(Text()) + u" " + valueUnit_);
            SendClassMessage(EM_SETSEL, caret, caret);
        }
    }
    // Needed for text that is no number too, since the gauge then goes back to the held value.
    gauge_->Invalidate();
}
