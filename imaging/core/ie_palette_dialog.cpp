/*
 * Shows palette colours as a grid of cells and returns the one the user takes. SetPalette comes
 * before Execute, which runs the modal loop; mouse messages then go through IndexAt to change
 * selected_, and a click copies the colour and sets ModalResult, which ends the loop. Painting and
 * hit testing share the same cell size and column count, so they must change together.
 */
#include "imaging/core/ie_palette_dialog.h"

#include <algorithm>

#include "platform/canvas.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/messages.h"

namespace {
// 32 columns of 16 pixels take 512 of the form's 520, and 256 colours make 8 rows, 128 high,
// ending above the button at 136.
constexpr int32_t kCell = 16, kColumns = 32;
}

TVidurErPaletteDialog::TVidurErPaletteDialog(TComponent* owner) : TForm(owner) {
    SetCaption("Palette");
    SetBounds(0, 0, 520, 199);
    cancel_ = new TButton(this);
    cancel_->SetBounds(4, 136, 75, 25);
    cancel_->SetParent(this);
    cancel_->SetCaption("&Cancel");
    cancel_->OnClick = [this](TComponent*) { ModalResult = mrCancel; };
    // Lets the form see Escape before the focused button does.
    KeyPreview = true;
    OnKeyDown = [this](TComponent*, uint16_t& key, TShiftState) {
        if (key == VK_ESCAPE) {
            ModalResult = mrCancel;
            key = 0;
        }
    };
    HandleMessage(WM_MOUSEMOVE, [this](TMessage& m, const TMessageHandler&) {
        SelectAtMouse(LParamX(m.LParam), LParamY(m.LParam));
    });
    HandleMessage(WM_LBUTTONUP, [this](TMessage& m, const TMessageHandler&) {
        SelectAtMouse(LParamX(m.LParam), LParamY(m.LParam));
        ClickColor();
    });
}

void TVidurErPaletteDialog::SetPalette(const TRGB* colors, int32_t count) {
    colors_ = colors;
    // A null pointer gives no cells, and a count of 300 is cut to 256.
    count_ = colors != nullptr ? std::clamp(count, 0, 256) : 0;
    if (selected_ >= count_) selected_ = -1;
    Invalidate();
}

int32_t TVidurErPaletteDialog::IndexAt(int32_t x, int32_t y) const {
    // Cells start one pixel in; left of or above them is no cell.
    if (x < 1 || y < 1) return -1;
    // The point (17, 17) gives column 1 and row 1, so index 33.
    const int32_t column = (x - 1) / kCell, row = (y - 1) / kCell;
    if (column >= kColumns) return -1;
    const int32_t index = row * kColumns + column;
    return index < count_ ? index : -1;
}

void TVidurErPaletteDialog::SelectAtMouse(int32_t x, int32_t y) {
    const int32_t index = IndexAt(x, y);
    if (index < 0 || index == selected_) return;
    selected_ = index;
    // Update paints at once, so the outline keeps up with the mouse.
    Invalidate();
    Update();
}

void TVidurErPaletteDialog::ClickColor() {
    if (selected_ < 0 || selected_ >= count_) return;
    const TRGB& c = colors_[selected_];
    // Red 255, green 128, blue 0 becomes 0x0080FF.
    color_ = static_cast<TColor>(c.r | (c.g << 8) | (c.b << 16));
    ModalResult = mrOk;
}

bool TVidurErPaletteDialog::Execute() {
    // Centred on the screen as the dialog always was.
    const TRect screen = Application().Backend().ScreenRect();
    // Adding the screen's own origin keeps the centring right when it does not start at 0.
    SetBounds(screen.Left + (screen.Right - screen.Left - Width()) / 2,
              screen.Top + (screen.Bottom - screen.Top - Height()) / 2, Width(), Height());
    return ShowModal() == mrOk;
}

void TVidurErPaletteDialog::PaintWindow(TBitmap& surface) {
    TForm::PaintWindow(surface);
    TCanvas canvas(surface);
    for (int32_t i = 0; i < count_; ++i) {
        const TRGB& c = colors_[i];
        canvas.Brush.Color = static_cast<uint32_t>(c.r | (c.g << 8) | (c.b << 16));
        canvas.Pen.Color = i == selected_ ? 0x000000 : 0xFFFFFF;
        const int32_t x = kCell * (i % kColumns), y = kCell * (i / kColumns);
        // Index 33 spans 17 to 32 both ways, matching the one pixel offset in IndexAt.
        canvas.Rectangle(x + 1, y + 1, x + kCell, y + kCell);
    }
}
