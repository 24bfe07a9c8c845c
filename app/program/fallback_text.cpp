/*
 * Splits a text into pieces that one font can draw, and draws or only measures them from left to
 * right. TextOutFallingBack asks its fallback for a font only where the canvas's own lacks a
 * character; FontWithGlyph finds such a font by family.
 */
#include "app/program/fallback_text.h"

#include "platform/font_match.h"

namespace {

bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The length of the code point at the text's index (a pair of surrogates
// is one).
size_t CodePointLength(const WideString& text, size_t at) {
    // A surrogate without its partner counts as one unit, so the walk through the text still moves
    // on.
    return text[at] >= 0xD800 && text[at] <= 0xDBFF && at + 1 < text.size() && IsLowSurrogate(text[at + 1]) ? 2 : 1;
}

char32_t CodePointAt(const WideString& text, size_t at) {
    if (CodePointLength(text, at) == 1) return text[at];
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    return 0x10000 + ((char32_t(text[at]) - 0xD800) << 10) + (char32_t(text[at + 1]) - 0xDC00);
}

}  // namespace

int TextOutFallingBack(TCanvas& canvas, int x, int y, const WideString& text, const TFallbackFont& fallback, bool draw) {
    const TCanvasFont own = canvas.Font;
    const auto ascent = [&canvas] { return canvas.FontFace().GetPixelMetrics(canvas.FontEmPixels()).Ascent; };
    // Taken from the canvas's own font: y 10 and an ascent of 12 give 22, and a fallback font with
    // an ascent of 15 is then drawn from 7.
    const int baseline = y + ascent(), left = x;
    // The font that draws the character.
    const auto fontOf = [&](char32_t code) {
        canvas.Font = own;
        if (canvas.FontFace().HasGlyph(code)) return own;
        std::optional<TCanvasFont> other = fallback(code);
        if (!other) return own;
        canvas.Font = *other;
        return canvas.FontFace().HasGlyph(code) ? *other : own;
    };
    // The text in pieces, each drawn by one font.
    for (size_t at = 0; at < text.size();) {
        const TCanvasFont font = fontOf(CodePointAt(text, at));
        size_t end = at + CodePointLength(text, at);
        while (end < text.size() && fontOf(CodePointAt(text, end)) == font) end += CodePointLength(text, end);
        const WideString piece = text.substr(at, end - at);
        // fontOf leaves the canvas in the last font it tried, which may not be this piece's.
        canvas.Font = font;
        if (draw) canvas.TextOut(x, baseline - ascent(), piece);
        x += canvas.TextExtent(piece).cx;
        at = end;
    }
    canvas.Font = own;
    return x - left;
}

std::optional<TCanvasFont> FontWithGlyph(const TCanvasFont& font, char32_t code) {
    const std::string family = FamilyWithGlyph(code, font.Name, font.Bold, font.Italic);
    if (family.empty()) return std::nullopt;
    TCanvasFont found = font;
    found.Name = family;
    return found;
}
