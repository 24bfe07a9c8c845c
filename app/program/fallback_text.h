// Text drawn in a canvas's font where a character that font lacks is drawn
// in another face that has it, so that it shows as itself and not as the
// font's empty box.
#pragma once

#include <functional>
#include <optional>

#include "controls/ucsystem.h"
#include "platform/canvas.h"

// The font a character is drawn in when the canvas's font lacks it
// (nothing: none, the canvas's own box is drawn).
using TFallbackFont = std::function<std::optional<TCanvasFont>(char32_t code)>;

// Draws text in the canvas's font with its cell's top-left corner at (x, y);
// a character that font has no glyph for is drawn in the fallback's font,
// when that face has it, at the canvas font's size on the same baseline.
// Only measures without draw. Answers the text's width; the canvas's font
// is as it was.
int TextOutFallingBack(TCanvas& canvas, int x, int y, const WideString& text, const TFallbackFont& fallback,
                       bool draw = true);

// The font with the face nearest its own that has the character (nothing
// when no installed face has it).
std::optional<TCanvasFont> FontWithGlyph(const TCanvasFont& font, char32_t code);
