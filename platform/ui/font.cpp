/*
 * Keeps a font's values and calls OnChange through Changed() once a setter has stored a value that
 * differs, so a handler that reads the font sees the new state. Height is the stored measure; the
 * size in points is worked out from it.
 */
#include "platform/ui/font.h"

#include <cmath>

void TFont::Changed() {
    if (OnChange) OnChange(this);
}

void TFont::SetName(const std::string& value) {
    if (value == name_) return;
    name_ = value;
    Changed();
}

void TFont::SetHeight(int32_t value) {
    if (value == height_) return;
    height_ = value;
    Changed();
}

// The default height of -11 gives 11 * 72 / 96 = 8.25, rounded to 8 points; a positive height
// gives a negative size.
int32_t TFont::Size() const { return static_cast<int32_t>(std::lround(-height_ * 72.0 / 96.0)); }

// 8 points are 10.67 pixels, rounded to 11 and stored as -11, an em height.
void TFont::SetSize(int32_t points) { SetHeight(-static_cast<int32_t>(std::lround(points * 96.0 / 72.0))); }

void TFont::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    Changed();
}

void TFont::SetCharset(uint8_t value) {
    if (value == charset_) return;
    charset_ = value;
    Changed();
}

void TFont::SetPitch(TFontPitch value) {
    if (value == pitch_) return;
    pitch_ = value;
    Changed();
}

void TFont::SetStyle(TFontStyles value) {
    if (value == style_) return;
    style_ = value;
    Changed();
}

void TFont::Assign(const TFont& source) {
    // Assigning a font to itself reports no change.
    if (&source == this) return;
    name_ = source.name_;
    height_ = source.height_;
    color_ = source.color_;
    charset_ = source.charset_;
    pitch_ = source.pitch_;
    style_ = source.style_;
    Changed();
}

bool TFont::SameAs(const TFont& other) const {
    return name_ == other.name_ && height_ == other.height_ && color_ == other.color_ && charset_ == other.charset_ &&
           pitch_ == other.pitch_ && style_ == other.style_;
}

TCanvasFont TFont::CanvasFont() const {
    TCanvasFont font;
    font.Name = name_;
    font.Height = height_;
    font.Bold = style_.Has(TFontStyle::Bold);
    font.Italic = style_.Has(TFontStyle::Italic);
    font.Underline = style_.Has(TFontStyle::Underline);
    font.StrikeOut = style_.Has(TFontStyle::StrikeOut);
    font.Color = static_cast<uint32_t>(color_);
    return font;
}
