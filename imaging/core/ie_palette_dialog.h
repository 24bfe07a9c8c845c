// A small modal dialog that shows up to 256 colours, 32 to a row, and lets
// the user pick one: moving the mouse over a cell selects it, a click takes
// it. The parameters form uses it to choose a colour of a palette picture.
#pragma once

#include <cstdint>

#include "imaging/core/ie_types.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"

class TVidurErPaletteDialog : public TForm {
public:
    explicit TVidurErPaletteDialog(TComponent* owner);

    // The colours shown (not owned: the caller keeps them while the dialog
    // runs); at most 256 are shown.
    void SetPalette(const TRGB* colors, int32_t count);
    int32_t SelectedIndex() const { return selected_; }
    // The colour taken by the last click (a toolkit colour, red in the low
    // byte).
    TColor Color() const { return color_; }
    TButton* CancelButton() const { return cancel_; }

    // The cell under a client point, or -1.
    int32_t IndexAt(int32_t x, int32_t y) const;
    // Selects the cell under the point and repaints when that changes it.
    void SelectAtMouse(int32_t x, int32_t y);
    // Takes the selected colour and closes with OK.
    void ClickColor();
    // Runs the dialog; true when a colour was taken.
    bool Execute();

protected:
    void PaintWindow(TBitmap& surface) override;

private:
    const TRGB* colors_ = nullptr;
    int32_t count_ = 0;
    int32_t selected_ = -1;
    TColor color_ = 0;
    TButton* cancel_;
};
