// The toolkit's font object: the face, size, colour, character set, pitch
// and style a control or a style keeps, telling its owner of every change.
// Canvases draw with the plain description it hands out (CanvasFont).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/canvas.h"
#include "platform/colour.h"
#include "platform/fonts.h"

enum TFontPitch : uint8_t { fpDefault = 0, fpVariable = 1, fpFixed = 2 };

class TFont {
public:
    TFont() = default;
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(const std::string& value);
    // Pixels: negative is the em height, positive the cell height.
    int32_t Height() const { return height_; }
    void SetHeight(int32_t value);
    // Points at 96 pixels per inch.
    int32_t Size() const;
    void SetSize(int32_t points);
    TColor Color() const { return color_; }
    void SetColor(TColor value);
    uint8_t Charset() const { return charset_; }
    void SetCharset(uint8_t value);
    TFontPitch Pitch() const { return pitch_; }
    void SetPitch(TFontPitch value);
    TFontStyles Style() const { return style_; }
    void SetStyle(TFontStyles value);

    // Copies every value from the other font and reports one change (also
    // when nothing differs).
    void Assign(const TFont& source);
    bool SameAs(const TFont& other) const;
    // The description a canvas draws with.
    TCanvasFont CanvasFont() const;

    std::function<void(TFont* sender)> OnChange;

private:
    void Changed();
    std::string name_ = "Tahoma";
    int32_t height_ = -11;
    TColor color_ = SysColor(COLOR_WINDOWTEXT);
    uint8_t charset_ = 1;
    TFontPitch pitch_ = fpDefault;
    TFontStyles style_;
};
