// Small helpers the views share for their default styles and the colours
// they fill in where the styles leave them open.
#pragma once

#include "navbar/lf_graphics.h"
#include "navbar/nb_styles.h"

// The style back to its initial values, filled with one colour.
inline void ResetStyleFilled(TkrNavBarDefaultStyle* style, TColor color) {
    style->ResetValues();
    style->SetBackColor(color);
    style->SetBackColor2(color);
}

inline void AddFontStyle(TFont* font, TFontStyle style) {
    TFontStyles styles = font->Style();
    styles.Include(style);
    font->SetStyle(styles);
}

// A pair of colours the view fills in: one of them is none.
inline bool EitherNone(TColor a, TColor b) { return a == clNone || b == clNone; }
