/*
 * Builds a colour button from two halves, a face that shows the chosen colour and an arrow that
 * opens a palette of forty cells plus an automatic and an "other" button. A press on the arrow
 * lays out, places and shows the palette; a click on a cell closes it and passes the cell's colour
 * to SetSelectedColor, which marks the matching cell and tells the program. Dragging the palette's
 * bar tears it off into a window of its own, and the next drop-down docks it again. The tornOff_
 * flag decides window style, layout and caption, so it has to change before the window is
 * recreated. However the palette goes away, PaletteHidden releases the arrow and lets both halves
 * work out again whether they stay lit.
 */
#include "controls/ui/colorbuttons.h"

#include <algorithm>
#include <cstdlib>

#include "controls/ui/uccontrols.h"
#include "platform/ui/actions.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"

namespace {

using namespace SystemColours;
constexpr TColor clGrey = 8421504;  // RGB 808080
// Tears the palette off once the window procedure is done with the mouse.
constexpr uint32_t CM_TEAROFF = WM_USER + 0x0C0;

// Resolves a system colour to the value in force and drops the top byte, leaving 24 bits of plain
// colour for the canvas.
uint32_t Rgb(TColor color) { return static_cast<uint32_t>(ColorToRGB(color)) & 0xFFFFFF; }

// Takes the usual red-green-blue notation apart: 0xFF6600 becomes RGBColor(255, 102, 0).
constexpr TColor Hex(uint32_t rgb) { return RGBColor(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF); }

}  // namespace

// The order is the layout: entry i goes to column i % 8 of row i / 8, so entry 19 (0x339966) sits
// in column 3 of row 2, counted from 0. The entries differ from one another, so a colour matches
// one cell at most.
const std::array<TColor, 40> TColorButton::kPalette{
    Hex(0x000000), Hex(0x993300), Hex(0x333300), Hex(0x003300), Hex(0x003366), Hex(0x000080), Hex(0x333399), Hex(0x333333),
    Hex(0x800000), Hex(0xFF6600), Hex(0x808000), Hex(0x008000), Hex(0x008080), Hex(0x0000FF), Hex(0x666699), Hex(0x808080),
    Hex(0xFF0000), Hex(0xFF9900), Hex(0x99CC00), Hex(0x339966), Hex(0x33CCCC), Hex(0x3366FF), Hex(0x800080), Hex(0x999999),
    Hex(0xFF00FF), Hex(0xFFCC00), Hex(0xFFFF00), Hex(0x00FF00), Hex(0x00FFFF), Hex(0x00CCFF), Hex(0x993366), Hex(0xC0C0C0),
    Hex(0xFF99CC), Hex(0xFFCC99), Hex(0xFFFF99), Hex(0xCCFFCC), Hex(0xCCFFFF), Hex(0x99CCFF), Hex(0xCC99FF), Hex(0xFFFFFF),
};

// ---------------------------------------------------------------- TColorSpeedButton

TColorSpeedButton::TColorSpeedButton(TComponent* owner) : TGraphicControl(owner) {
    SetBounds(0, 0, 23, 22);
    Font.Color = Rgb(clBtnText);
    HandleMessage(CM_MOUSEENTER, [this](TMessage& m, const TMessageHandler& inherited) {
        SetMouseInControl(true);
        if (Partner) Partner->SetMouseInControl(true);
        inherited(m);
    });
    // KeepLit can hold the light on after the mouse has gone; the partner stays lit when either
    // half asks for it. Clearing pressed_ means that a press dragged off the button makes no
    // click, even if the mouse comes back before the release. PaletteHidden and TearOff send this
    // message themselves to have the light worked out anew.
    HandleMessage(CM_MOUSELEAVE, [this](TMessage& m, const TMessageHandler& inherited) {
        const bool keep = KeepLit && KeepLit();
        SetMouseInControl(keep);
        if (Partner) Partner->SetMouseInControl(keep || (Partner->KeepLit && Partner->KeepLit()));
        pressed_ = false;
        inherited(m);
    });
    HandleMessage(WM_MOUSEMOVE, [this](TMessage& m, const TMessageHandler& inherited) {
        // While the palette's drag bar is held, the moves are the palette's.
        if (auto* palette = dynamic_cast<TColorPalette*>(Parent()); palette && palette->DraggingBar()) {
            // The position is relative to this button, while the palette compares it with its own
            // bar, so the button's corner is added: (3, 4) in a cell at (20, 30) arrives as (23,
            // 34). WParam goes along unchanged because the palette reads the mouse button state
            // from it.
            palette->Perform(WM_MOUSEMOVE, m.WParam, MakeLParam(LParamX(m.LParam) + Left(), LParamY(m.LParam) + Top()));
            return;
        }
        inherited(m);
    });
    // OnMouseDown fires on the press, not on the click; the arrow relies on this to open the
    // palette while the button is still held.
    HandleMessage(WM_LBUTTONDOWN, [this](TMessage&, const TMessageHandler&) {
        if (!Enabled()) return;
        pressed_ = true;
        Invalidate();
        if (OnMouseDown) OnMouseDown(this);
    });
    // A click takes a press that began here and a release inside the bounds. The pressed state is
    // cleared before Click, since the handler may close the palette or run a dialog.
    HandleMessage(WM_LBUTTONUP, [this](TMessage& m, const TMessageHandler&) {
        if (!pressed_) return;
        pressed_ = false;
        Invalidate();
        const int x = LParamX(m.LParam), y = LParamY(m.LParam);
        if (x >= 0 && y >= 0 && x < Width() && y < Height()) Click();
    });
}

void TColorSpeedButton::SetFlat(bool flat) {
    if (flat_ == flat) return;
    flat_ = flat;
    Invalidate();
}

// Keeps at most one button down among those with the same parent and GroupIndex. The same index
// under another parent is a separate group.
void TColorSpeedButton::SetDown(bool down) {
    // Without a group a button cannot stay down, so a request to put it down turns into one to
    // raise it.
    if (GroupIndex == 0) down = false;
    if (down_ == down) return;
    if (!down && !AllowAllUp) {
        // The last button down of a group stays down unless all may be up.
        bool other = false;
        for (int i = 0; Parent() && i < Parent()->ControlCount(); ++i) {
            auto* sibling = dynamic_cast<TColorSpeedButton*>(Parent()->Controls(i));
            other |= sibling && sibling != this && sibling->GroupIndex == GroupIndex && sibling->down_;
        }
        if (!other) return;
    }
    down_ = down;
    // Putting one button down raises the others of its group, so callers need not raise the old
    // one first.
    if (down && Parent()) {
        for (int i = 0; i < Parent()->ControlCount(); ++i) {
            auto* sibling = dynamic_cast<TColorSpeedButton*>(Parent()->Controls(i));
            if (sibling && sibling != this && sibling->GroupIndex == GroupIndex && sibling->down_) {
                sibling->down_ = false;
                sibling->Invalidate();
            }
        }
    }
    Invalidate();
}

void TColorSpeedButton::SetMouseInControl(bool in) {
    if (mouseIn_ == in) return;
    mouseIn_ = in;
    // Hovering changes the look of a flat button alone: the others draw their edge whether the
    // mouse is over them or not.
    if (flat_) Invalidate();
}

// The area inside the edge, moved by one pixel but not resized when a button that is not flat
// sinks: at 23 by 22 it is (0, 0, 22, 21) raised and (1, 1, 23, 22) sunken.
TRect TColorSpeedButton::FaceRect() const {
    TRect r{0, 0, Width(), Height()};
    const bool sunken = down_ || pressed_;
    if (flat_ || !sunken) {
        --r.Right;
        --r.Bottom;
    } else {
        ++r.Left;
        ++r.Top;
    }
    return r;
}

void TColorSpeedButton::Paint(TCanvas& canvas) {
    const TRect all{0, 0, Width(), Height()};
    const bool sunken = down_ || pressed_;
    canvas.Brush.Style = BS_SOLID;
    // A flat button that is down shows a lighter face.
    canvas.Brush.Color = Rgb(down_ && !pressed_ ? clBtnHighlight : clBtnFace);
    canvas.FillRect(all);
    // A flat button has no edge until the mouse is over it or it is sunken. Sinking swaps the
    // light and dark sides.
    if (!flat_ || mouseIn_ || sunken) {
        const TColor light = sunken ? clBtnShadow : clBtnHighlight;
        const TColor dark = sunken ? clBtnHighlight : (flat_ ? clBtnShadow : cl3DDkShadow);
        canvas.Pen.Style = PS_SOLID;
        canvas.Pen.Width = 1;
        canvas.Pen.Color = Rgb(light);
        // The light line goes up the left side and along the top; the dark one carries on from
        // that corner, down the right side and back along the bottom.
        canvas.MoveTo(0, Height() - 1);
        canvas.LineTo(0, 0);
        canvas.LineTo(Width() - 1, 0);
        canvas.Pen.Color = Rgb(dark);
        canvas.LineTo(Width() - 1, Height() - 1);
        canvas.LineTo(-1, Height() - 1);
    }
    // The arrow and the caption move with the face when it sinks; on a flat button they stay where
    // they are.
    const int shift = sunken && !flat_ ? 1 : 0;
    const uint32_t ink = Rgb(Enabled() ? clBtnText : clBtnShadow);
    if (ArrowGlyph) {
        // A triangle pointing down around the centre: on an arrow of 12 by 22 its corners are (3,
        // 10), (9, 10) and (6, 13).
        const int cx = Width() / 2 + shift, cy = Height() / 2 + shift;
        canvas.Pen.Color = canvas.Brush.Color = ink;
        canvas.Polygon({{cx - 3, cy - 1}, {cx + 3, cy - 1}, {cx, cy + 2}});
    }
    if (!Caption.empty()) {
        canvas.Font = Font;
        canvas.Font.Color = ink;
        // With no brush the text leaves the face behind it as painted; the solid brush is put back
        // for whatever is drawn next.
        canvas.Brush.Style = BS_NULL;
        const TSize extent = canvas.TextExtent(Caption);
        canvas.TextOut((Width() - extent.cx) / 2 + shift, (Height() - extent.cy) / 2 + shift, Caption);
        canvas.Brush.Style = BS_SOLID;
    }
}

// ---------------------------------------------------------------- TSubColorButton

void TSubColorButton::Paint(TCanvas& canvas) {
    // The inherited part paints the face, the edge and the caption; one of three looks is then
    // added: a glyph over a colour strip, a framed caption with a small swatch, or a swatch
    // filling the cell.
    TColorSpeedButton::Paint(canvas);
    const TRect face = FaceRect();
    const int shift = Pressed() || Down() ? 1 : 0;
    const int height = face.Bottom - face.Top;
    canvas.Pen.Style = PS_SOLID;
    canvas.Pen.Width = 1;
    canvas.Brush.Style = BS_SOLID;
    if (Glyph != TGlyphType::gtNone) {
        // The glyph above the swatch: a letter, a filled pail or lines.
        const int x = (Width() + 1) / 2 - 8 + shift, y = (Height() + 1) / 2 + 4 + shift;
        const uint32_t ink = Rgb(Enabled() ? clBtnText : clBtnShadow);
        canvas.Pen.Color = canvas.Brush.Color = ink;
        switch (Glyph) {
            case TGlyphType::gtText: {
                // The limit of 1 keeps the tip of the letter below the top edge on a low button.
                const int top = std::max(1, y - 12);
                canvas.Polyline({{x + 3, y - 1}, {x + 8, top}, {x + 13, y - 1}});
                canvas.MoveTo(x + 5, y - 5);
                canvas.LineTo(x + 12, y - 5);
                break;
            }
            case TGlyphType::gtLines:
                for (int line = 0; line < 3; ++line) {
                    canvas.MoveTo(x + 2, y - 3 - 3 * line);
                    canvas.LineTo(x + 14, y - 3 - 3 * line);
                }
                break;
            case TGlyphType::gtBackGround:
                canvas.Polygon({{x + 3, y - 6}, {x + 8, y - 11}, {x + 13, y - 6}, {x + 8, y - 1}});
                break;
            case TGlyphType::gtNone: break;
        }
        const uint32_t fill = Enabled() ? Rgb(Color) : Rgb(clInactiveCaption);
        canvas.Pen.Color = canvas.Brush.Color = fill;
        canvas.Rectangle(x, y, x + 16, y + 4);
        return;
    }
    if (!Caption.empty()) {
        const int s = height / 7;
        canvas.Pen.Color = Enabled() ? Rgb(clGrey) : Rgb(clInactiveCaption);
        canvas.Brush.Style = BS_NULL;
        canvas.Rectangle(face.Left + s, face.Top + s, face.Right - s, face.Bottom - s);
        const int t = height / 6;
        canvas.Pen.Color = Rgb(clGrey);
        canvas.Brush.Style = BS_SOLID;
        canvas.Brush.Color = Enabled() ? Rgb(Color) : Rgb(clBtnFace);
        // The right side is taken from the height, not the width, so the swatch stays a small
        // square left of the caption. A face 21 high from 0 gives t = 3 and a rectangle from (7,
        // 6) to (18, 17), 11 pixels each way.
        canvas.Rectangle(face.Left + t + 4, face.Top + t + 3, face.Bottom - t, face.Bottom - t - 1);
        return;
    }
    const int t = height / 6 + 1;
    canvas.Pen.Color = Rgb(clGrey);
    canvas.Brush.Color = Enabled() ? Rgb(Color) : Rgb(clBtnFace);
    // The added 1 makes up for the face being a pixel short at the right and bottom, so the
    // margins match: a raised cell of 18 has a face of 17, t = 3 and a swatch from 3 to 15, with 3
    // left over on both sides.
    canvas.Rectangle(face.Left + t, face.Top + t, face.Right - t + 1, face.Bottom - t + 1);
}

// ---------------------------------------------------------------- TColorPalette

TColorPalette::TColorPalette(TColorButton& button) : TDropDownForm(&button), button_(button) {
    Color = clBtnFace;
    SetVisible(false);
    HandleMessage(WM_MOUSEMOVE, [this](TMessage& m, const TMessageHandler& inherited) {
        const int x = LParamX(m.LParam), y = LParamY(m.LParam);
        if (!tornOff_) {
            // The bar lights up two pixels beyond its edges, but a press has to hit the bar itself
            // to start a drag.
            const bool over = x >= dragBar_.Left - 2 && x < dragBar_.Right + 2 && y >= dragBar_.Top - 2 && y < dragBar_.Bottom + 2;
            if (over != overBar_) {
                overBar_ = over;
                InvalidateRect(dragBar_);
            }
            // Dragging the bar tears the palette off, once the mouse has
            // really moved.
            if (!(m.WParam & MK_LBUTTON)) barPressed_ = false;
            if (barPressed_ && (std::abs(x - pressAt_.X) > 2 || std::abs(y - pressAt_.Y) > 2)) {
                barPressed_ = false;
                // Posted, not called, because tearing off recreates the very window whose message
                // is being handled. The message carries how far the mouse has moved since the
                // press.
                Application().PostMessage(Handle(), CM_TEAROFF, x - pressAt_.X, y - pressAt_.Y);
            }
            if (!over) return;
        }
        inherited(m);
    });
    HandleMessage(WM_LBUTTONDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        const int x = LParamX(m.LParam), y = LParamY(m.LParam);
        // A palette without a bar has an empty dragBar_, which no point can hit, so a drag cannot
        // start there.
        if (!tornOff_ && button_.DropDownMove() && x >= dragBar_.Left && x < dragBar_.Right && y >= dragBar_.Top &&
            y < dragBar_.Bottom) {
            barPressed_ = true;
            pressAt_ = {x, y};
            return;
        }
        inherited(m);
    });
    HandleMessage(WM_LBUTTONUP, [this](TMessage& m, const TMessageHandler& inherited) {
        barPressed_ = false;
        inherited(m);
    });
    HandleMessage(CM_MOUSELEAVE, [this](TMessage& m, const TMessageHandler& inherited) {
        if (overBar_) {
            overBar_ = false;
            InvalidateRect(dragBar_);
        }
        inherited(m);
    });
    HandleMessage(CM_TEAROFF, [this](TMessage& m, const TMessageHandler&) {
        // The position is read before TearOff recreates the window, and the casts bring back
        // negative distances: a palette at (200, 300) dragged by (5, -3) ends up at (205, 297).
        // The size is read afterwards, as TearOff lays the palette out without its bar.
        const int32_t left = Left() + static_cast<int32_t>(m.WParam), top = Top() + static_cast<int32_t>(m.LParam);
        button_.TearOff();
        SetBounds(left, top, Width(), Height());
    });
    // Closing hides the palette and keeps the object, because the button uses the same one for the
    // next drop-down. OnCloseUp below reports the other way of going; being told twice does no
    // harm, as raising a raised arrow changes nothing.
    OnClose = [this](TComponent*, TCloseAction& action) {
        action = TCloseAction::caHide;
        button_.PaletteHidden();
    };
    OnCloseUp = [this](TComponent*) { button_.PaletteHidden(); };
}

TColorPalette::~TColorPalette() {
    // The mouse leaves while the palette is whole: its handlers are gone
    // once its window goes.
    if (Application().MouseControl() == this) Application().MouseLeave(*this);
}

// The style follows tornOff_ at the moment the window is made, so changing the flag has no effect
// on the window until RecreateWnd, which TearOff and Dock call.
void TColorPalette::CreateParams(TCreateParams& params) {
    TCustomForm::CreateParams(params);
    params.ExStyle |= WS_EX_TOPMOST;
    if (tornOff_) {
        params.ExStyle |= WS_EX_TOOLWINDOW;
    } else {
        params.Style &= ~WS_CAPTION;
        params.Style |= WS_POPUP;
    }
    params.WinClassName = "TColorPalette";
}

void TColorPalette::PaintWindow(TBitmap& surface) {
    TCustomForm::PaintWindow(surface);
    if (tornOff_) return;
    TCanvas canvas(surface);
    // A docked palette draws its own thin frame.
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(clBtnShadow);
    canvas.FrameRect({0, 0, surface.Width(), surface.Height()});
    // The bar is empty when the layout was made without one.
    if (dragBar_.Right <= dragBar_.Left) return;
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(overBar_ ? clActiveCaption : clInactiveCaption);
    canvas.FillRect(dragBar_);
}

// ---------------------------------------------------------------- TColorButton

TColorButton::TColorButton(TComponent* owner) : TCustomControl(owner) {
    face_ = new TSubColorButton(this);
    face_->Glyph = TGlyphType::gtText;
    face_->SetParent(this);
    face_->OnClick = [this](TComponent*) { Click(); };
    arrow_ = new TColorSpeedButton(this);
    // The arrow is alone in its group: it needs an index other than 0 to stay down while the
    // palette is open, and AllowAllUp to come up again.
    arrow_->GroupIndex = 2;
    arrow_->AllowAllUp = true;
    arrow_->ArrowGlyph = true;
    arrow_->SetParent(this);
    arrow_->OnMouseDown = [this](TComponent*) {
        // The press toggles: an open palette closes, and one for which JustClosedOnOwner holds
        // stays closed instead of opening again at once.
        if (palette_->DroppedDown()) {
            palette_->CloseUp();
        } else if (!palette_->JustClosedOnOwner()) {
            DropDown();
        }
    };
    // The two halves light up together; the face stays lit while its
    // palette is open and docked, the arrow while it is down.
    face_->Partner = arrow_;
    arrow_->Partner = face_;
    // These handlers read palette_, which is created just below, so nothing before that point may
    // set them off.
    face_->KeepLit = [this] { return palette_->Visible() && !palette_->TornOff(); };
    arrow_->KeepLit = [this] { return arrow_->Down(); };

    palette_ = new TColorPalette(*this);
    automatic_ = new TSubColorButton(palette_);
    // Shares group 1 with the cells, so that marking a cell raises this button and the other way
    // round. All of them may be up, which is how a colour outside the palette is shown.
    automatic_->GroupIndex = 1;
    automatic_->Tag = kAutomaticTag;
    automatic_->AllowAllUp = true;
    automatic_->Color = clDefault;
    automatic_->SetParent(palette_);
    automatic_->SetDown(true);
    automatic_->OnClick = [this](TComponent* sender) { CellClick(sender); };
    for (size_t i = 0; i < cells_.size(); ++i) {
        auto* cell = new TSubColorButton(palette_);
        cell->GroupIndex = 1;
        cell->AllowAllUp = true;
        cell->Tag = static_cast<int>(i);
        cell->Color = kPalette[i];
        cell->SetParent(palette_);
        cell->OnClick = [this](TComponent* sender) { CellClick(sender); };
        cells_[i] = cell;
    }
    other_ = new TColorSpeedButton(palette_);
    other_->Tag = kOtherTag;
    other_->SetParent(palette_);
    other_->OnClick = [this](TComponent* sender) { CellClick(sender); };
    ShowCaptions();
    texts_ = std::make_unique<TToolkitTextsHook>([this] { ShowCaptions(); });

    dialog_ = new TColorDialog(this);
    action_ = new TAction(this);
    action_->OnUpdate = [this](TBasicAction*) {
        if (OnUpdate) OnUpdate(this);
    };
    SetBounds(0, 0, 35, 22);
    // Comes last because it touches both halves, the palette and every button in it.
    ApplyWordStyle();
}

TColorButton::~TColorButton() {
    if (palette_->Visible()) palette_->SetVisible(false);
    delete action_;
}

void TColorButton::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    TCanvas canvas(*surface);
    canvas.Brush.Style = BS_SOLID;
    canvas.Brush.Color = Rgb(clBtnFace);
    canvas.FillRect({0, 0, Width(), Height()});
}

// Keeps the arrow at least 12 wide, the face at least 23 and the height at least 22: a request for
// 20 by 10 with an arrow of 12 gives 35 by 22. The halves are then fitted to the result.
void TColorButton::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    dropDownWidth_ = std::max(dropDownWidth_, 12);
    width = std::max(width, dropDownWidth_ + 23);
    height = std::max(height, 22);
    TCustomControl::SetBounds(left, top, width, height);
    AdjustSize();
}

void TColorButton::AdjustSize() {
    if (!face_ || !arrow_) return;
    face_->SetBounds(0, 0, Width() - dropDownWidth_, Height());
    arrow_->SetBounds(Width() - dropDownWidth_, 0, dropDownWidth_, Height());
}

// Setting the colour already held does nothing and does not call OnColorSelected; any other change
// calls it, whether it comes from a click or from the program.
void TColorButton::SetSelectedColor(TColor color) {
    if (color == selectedColor_) return;
    selectedColor_ = color;
    face_->Color = color;
    face_->Invalidate();
    if (color == automatic_->Color) {
        automatic_->SetDown(true);
    } else {
        automatic_->SetDown(false);
        // Cells before the match are raised one by one, and putting the match down raises the rest
        // through the group. A colour from the dialog that matches no cell leaves them all up.
        for (TSubColorButton* cell : cells_) {
            if (cell->Color == color) {
                cell->SetDown(true);
                break;
            }
            cell->SetDown(false);
        }
    }
    if (OnColorSelected) OnColorSelected(this, color);
}

void TColorButton::SetMetric(int index, int value) {
    // A negative index turns into a huge unsigned one, so the single test against the size refuses
    // it too.
    const auto at = static_cast<size_t>(index);
    if (at >= metrics_.size() || metrics_[at] == value) return;
    // The presets are also the lower limits: a smaller value is raised to the preset. A hidden
    // palette is not laid out here, since DropDown does that on opening.
    metrics_[at] = std::max(value, kMetricPresets[at]);
    wordStyle_ = false;
    if (palette_->Visible()) LayoutPalette(dropDownMove_ && !palette_->TornOff());
}

// Turning the style off clears the flag alone; the measures and flat looks it set stay until
// changed one by one.
void TColorButton::SetWordStyle(bool on) {
    if (wordStyle_ == on) return;
    wordStyle_ = on;
    if (on) ApplyWordStyle();
}

void TColorButton::ApplyWordStyle() {
    metrics_ = kMetricPresets;
    SetFlat(true);
    SetDropDownFlat(true);
    SetDropDownWidth(12);
    SetDropDownMove(true);
    LayoutPalette(dropDownMove_ && !palette_->TornOff());
}

void TColorButton::SetFlat(bool flat) {
    flat_ = flat;
    face_->SetFlat(flat);
    arrow_->SetFlat(flat);
}

void TColorButton::SetDropDownFlat(bool flat) {
    dropDownFlat_ = flat;
    automatic_->SetFlat(flat);
    for (TSubColorButton* cell : cells_) cell->SetFlat(flat);
    other_->SetFlat(flat);
}

// Going through SetBounds applies the lower limit of 12 and divides the width between the halves
// again.
void TColorButton::SetDropDownWidth(int width) {
    dropDownWidth_ = width;
    SetBounds(Left(), Top(), Width(), Height());
}

void TColorButton::SetDropDownMove(bool move) {
    dropDownMove_ = move;
    // A torn-off palette is hidden and docked whichever way the setting goes; it is hidden first,
    // so that its window is not recreated in view.
    if (palette_->TornOff()) {
        palette_->SetVisible(false);
        Dock();
        PaletteHidden();
    }
}

void TColorButton::SetGlyphType(TGlyphType glyph) {
    face_->Glyph = glyph;
    face_->Invalidate();
}

void TColorButton::SetCaptionAutoColor(const WideString& caption) {
    autoCaption_ = caption;
    ShowCaptions();
}
void TColorButton::SetCaptionOtherColor(const WideString& caption) {
    otherCaption_ = caption;
    ShowCaptions();
}
void TColorButton::SetDropDownCaption(const WideString& caption) {
    dropDownCaption_ = caption;
    ShowCaptions();
}

// The captions given are kept as they are and go through ToolkitText on each call, so this can run
// again whenever the texts change.
void TColorButton::ShowCaptions() {
    automatic_->Caption = ToolkitText(autoCaption_);
    other_->Caption = ToolkitText(otherCaption_);
    automatic_->Invalidate();
    other_->Invalidate();
    // A docked palette has no caption.
    UcControlSetText(*palette_, palette_->TornOff() ? ToolkitText(dropDownCaption_) : WideString());
}

// The cells belong to the palette's window, not to the button's, so each is switched here by hand.
void TColorButton::SetEnabled(bool enabled) {
    TCustomControl::SetEnabled(enabled);
    face_->SetEnabled(enabled);
    arrow_->SetEnabled(enabled);
    automatic_->SetEnabled(enabled);
    for (TSubColorButton* cell : cells_) cell->SetEnabled(enabled);
    other_->SetEnabled(enabled);
}

void TColorButton::SetFont(const TCanvasFont& font) {
    automatic_->Font = font;
    other_->Font = font;
    automatic_->Invalidate();
    other_->Invalidate();
}

void TColorButton::LayoutPalette(bool withDragBar) {
    // Without the bar its height is taken off the palette and off the top of the contents alike;
    // the space below the bar stays.
    const int d = withDragBar ? 0 : -DragBarHeight();
    // Eight cells and the seven gaps between them: margins of 7, cells of 18 and no gaps, for
    // instance, would give 2 * 7 + 8 * 18 = 158.
    const int width = 2 * HoriMargin() + 8 * ColorSize() + 7 * ColorSpace();
    const int height = TopMargin() + BottomMargin() + DragBarHeight() + DragBarSpace() + ColorSpaceTop() + ColorSpaceBottom() +
                       5 * ColorSize() + 4 * ColorSpace() + 2 * ButtonHeight() + d;
    palette_->SetBounds(palette_->Left(), palette_->Top(), width, height);
    if (withDragBar) palette_->dragBar_ = {(HoriMargin() + 1) / 2, TopMargin(), width - (HoriMargin() + 1) / 2, TopMargin() + DragBarHeight()};
    else palette_->dragBar_ = {};
    const int autoLeft = HoriMargin(), autoTop = TopMargin() + DragBarHeight() + DragBarSpace() + d;
    const int autoWidth = width - 2 * HoriMargin();
    automatic_->SetBounds(autoLeft, autoTop, autoWidth, ButtonHeight());
    for (size_t i = 0; i < cells_.size(); ++i) {
        const int column = static_cast<int>(i % 8), row = static_cast<int>(i / 8);
        cells_[i]->SetBounds(autoLeft + column * (ColorSize() + ColorSpace()),
                             autoTop + ButtonHeight() + ColorSpaceTop() + row * (ColorSpace() + ColorSize()), ColorSize(), ColorSize());
    }
    // Hangs from the last cell, so the cells have to be placed first. What remains below it is the
    // bottom margin.
    other_->SetBounds(autoLeft, cells_[39]->Top() + ColorSize() + ColorSpaceBottom(), autoWidth, ButtonHeight());
    palette_->Invalidate();
}

void TColorButton::DropDown() {
    if (palette_->TornOff()) Dock();
    // Dock leaves the caption of the torn-off window in place, so it is cleared here.
    UcControlSetText(*palette_, u"");
    LayoutPalette(dropDownMove_);
    const TPoint origin = NativeWindow() ? NativeWindow()->ClientToScreen({0, 0}) : ClientOrigin();
    const TRect screen = Application().Backend().WorkArea();
    int left = origin.X + face_->Left();
    int top = origin.Y + Height();
    // A palette that would pass the right edge of the work area is moved left until it fits: 158
    // wide at 1800 on a width of 1920 goes to 1762. One that would pass the bottom opens above the
    // button instead.
    if (left + palette_->Width() > screen.Right) left = screen.Right - palette_->Width();
    if (top + palette_->Height() > screen.Bottom) top = origin.Y - palette_->Height();
    palette_->SetBounds(left, top, palette_->Width(), palette_->Height());
    arrow_->SetDown(true);
    palette_->Handle();
    palette_->SetVisible(true);
}

void TColorButton::TearOff() {
    if (palette_->TornOff()) return;
    // Set before RecreateWnd and ShowCaptions, as both the window style and the caption depend on
    // it.
    palette_->tornOff_ = true;
    palette_->overBar_ = false;
    palette_->RecreateWnd();
    ShowCaptions();
    LayoutPalette(false);
    // The arrow comes up before the leave message, because its KeepLit asks whether it is down.
    // The face goes dark as well, since its own KeepLit does not count a torn-off palette.
    arrow_->SetDown(false);
    arrow_->Perform(CM_MOUSELEAVE);
}

void TColorButton::Dock() {
    if (!palette_->TornOff()) return;
    palette_->tornOff_ = false;
    palette_->RecreateWnd();
    LayoutPalette(dropDownMove_);
}

void TColorButton::PaletteHidden() {
    arrow_->SetDown(false);
    arrow_->Perform(CM_MOUSELEAVE);
    face_->Perform(CM_MOUSELEAVE);
}

void TColorButton::CellClick(TComponent* sender) {
    auto* button = dynamic_cast<TColorSpeedButton*>(sender);
    if (!button) return;
    // The palette closes first, so it is not left open over the colour dialog.
    palette_->CloseUp();
    if (button->Tag == kOtherTag) {
        // The automatic colour is no real colour, so the dialog starts from 0, black, in its
        // place. Cancelling the dialog leaves the selection as it was.
        dialog_->Color = selectedColor_ == clDefault ? 0 : selectedColor_;
        if (dialog_->Execute()) SetSelectedColor(dialog_->Color);
        return;
    }
    // Marks the button even when its colour is already the selected one, a case in which
    // SetSelectedColor returns before it touches the marks.
    button->SetDown(true);
    if (auto* cell = dynamic_cast<TSubColorButton*>(button)) SetSelectedColor(cell->Color);
}
