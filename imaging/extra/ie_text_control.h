// The vector view's in-place text editors. TIETextControl edits one
// formatted text (a memo): every character carries the index of a format
// record (font, height, style, colours, background style, paragraph
// alignment) in a list of distinct formats with use counts. It lays the
// text out itself (word wrap, alignment, justification, margins, zoom) and
// draws onto our canvas, both as the window that edits a memo in place and,
// made off-screen, as the layout engine that draws memo objects. TIEEdit is
// the single-line edit of text objects: the platform's edit that keeps Tab
// to itself.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/core/ie_canvas.h"
#include "imaging/extra/ie_vect.h"
#include "platform/bitmap.h"
#include "platform/canvas.h"
#include "platform/ui/control.h"
#include "platform/ui/stdctrls.h"

// The canvas font a character format describes.
TCanvasFont IECharFormatFont(const TIECharFormat& format);

// A memo's text as the editor takes and gives it back: UTF-16 with single
// LF line breaks, the format index of every character (UTF-16 unit; empty:
// all use format 0) and the format list.
struct TIEMemoText {
    std::u16string Text;
    std::vector<int32_t> CharFormats;
    std::vector<TIECharFormat> Formats;
};

// The private clipboard format of formatted memo text: n characters in the
// system code page, a NUL, then n format records, one per character in
// order. Characters the code page lacks travel as "?"; the plain text put
// beside the block keeps them.
constexpr const char* kIETextMemoClipboardFormat = "VIDURER TEXTMEMO";
// The characters and their formats in such a block; a block cut short
// gives the characters whose records it holds whole, one without its NUL
// gives nothing.
std::vector<std::pair<char, TIECharFormat>> IEReadMemoClipboard(const std::string& block);
// The block's characters with what the plain text says where they agree:
// each "?" of the block that stands for a character of the plain text
// (CR LF read as LF) becomes that character. Text that does not match the
// block leaves the block as it is.
std::vector<std::pair<char16_t, TIECharFormat>> IEMergeMemoClipboard(const std::string& block,
                                                                     const std::u16string& plain);

class TIETextControl : public TCustomControl {
public:
    explicit TIETextControl(TComponent* owner);
    ~TIETextControl() override;

    // ------------------------------------------------ look
    TCanvasFont Font;                     // default font (single format, new text)
    TColor CharBrushColor = 0xFFFFFF;     // default character background
    TBrushStyle CharBrushStyle = bsSolid;
    TColor BorderColor = 0;
    TPenStyle BorderStyle = psSolid;
    TColor BoxBrushColor = 0xFFFFFF;
    TBrushStyle BoxBrushStyle = bsSolid;
    uint8_t DefaultAlignment = 0;
    double Zoom = 1.0;
    bool DrawingAlpha = false;
    bool AutoGrow = false;
    int32_t LineSpacing = 0;
    int32_t FixedCharHeight = 0;
    std::array<double, 4> Margins{0, 0, 0, 0};  // left, top, right, bottom, percent
    // The picture copied under a box that is not solid (the view's back
    // buffer; not owned). Its pixel (Left, Top) lies under the control.
    const TBitmap* BackgroundPicture = nullptr;
    bool InsertMode = true;
    bool SingleFormat() const { return singleFormat_; }
    void SetSingleFormat(bool value);
    TNotifyEvent OnTextEditCursorMoved;

    // ------------------------------------------------ the text
    // Takes the text to edit; formats are made when it has none.
    void LoadText(TIEMemoText text);
    void LoadText(const std::u16string& text) { LoadText(TIEMemoText{text, {}, {}}); }
    // Gives the text back and holds none afterwards.
    TIEMemoText TakeText();
    const std::u16string& Text() const { return memo_.Text; }
    const TIEMemoText& Memo() const { return memo_; }
    int32_t Length() const { return static_cast<int32_t>(memo_.Text.size()); }

    void CompactFormats();
    void InsertChar(char16_t ch);
    int32_t DeleteChar(int32_t index);
    void DeleteSelection();
    int32_t FindFormat(const TIECharFormat& format) const;
    void SetCharFormat(int32_t index, const TIECharFormat& format);
    void GetCharFormat(int32_t index, TIECharFormat& format) const;
    TIECharFormat& CurrentFormat() { return current_; }
    void SetParagraphAlignment(uint8_t value);
    void SetSelectionFont(const TCanvasFont& font);
    void SetSelectionBackColor(TColor color);
    // Bit 0 bold, 1 italic, 2 underline.
    void ToggleSelectionStyle(int32_t bit);
    void GrowSelectionFont();
    void ShrinkSelectionFont();
    void CopyToClipboard();
    void PasteFromClipboard();

    // ------------------------------------------------ caret and selection
    int32_t Caret() const { return caret_; }
    void SetCaret(int32_t index);
    int32_t SelStart() const { return selStart_; }
    int32_t SelEnd() const { return selEnd_; }
    void SetSelection(int32_t start, int32_t end);
    bool HasSelection() const { return selStart_ != selEnd_; }

    // ------------------------------------------------ keyboard and mouse
    void KeyDown(uint16_t key, TShiftState shift);
    void KeyPress(char16_t ch);
    void MouseDown(TShiftState shift, int32_t x, int32_t y);
    void MouseMove(int32_t x, int32_t y);
    void DblClick();

    // ------------------------------------------------ layout and drawing
    // Lays the text out in the box (layout units; zoom turns them into
    // pixels) and draws it onto the canvas at (left, top).
    void LayoutAndDraw(TCanvas& canvas, int32_t left, int32_t top, int32_t width, int32_t height);
    void Update() override;
    // Where the last layout put a character (pixels, relative to the box;
    // -1 when not laid out) and the caret.
    int32_t CharX(int32_t index) const { return index >= 0 && index < Length() ? x_[index] : -1; }
    int32_t CharY(int32_t index) const { return index >= 0 && index < Length() ? y_[index] : -1; }
    TRect CaretBox() const { return caretBox_; }  // x, y, x, y + height
    // The character index nearest a client point of the last layout.
    int32_t IndexAt(int32_t x, int32_t y) const;

protected:
    void Paint() override;
    void CreateParams(TCreateParams& params) override;

private:
    struct TLine {
        int32_t First = 0, End = 0;  // characters [First, End)
        int32_t Y = 0, Height = 0;
    };
    const TIECharFormat& FormatOf(int32_t index) const;
    // The format of the default font, character brush and alignment.
    TIECharFormat DefaultFormat() const;
    void InvalidateFrom(int32_t from);
    void MoveCaret(int32_t index, bool extend);
    int32_t WordLeft(int32_t from) const;
    int32_t WordRight(int32_t from) const;
    int32_t LineOf(int32_t index) const;
    void ChangeSelectionFormats(const std::function<void(TIECharFormat&)>& change);
    void TakeCaretFormat();

    TIEMemoText memo_;
    TIECharFormat current_;
    int32_t caret_ = 0, selStart_ = 0, selEnd_ = 0, anchor_ = 0;
    bool singleFormat_ = false;
    TBitmap offscreen_;
    // Layout of the last drawing, in pixels.
    std::vector<int32_t> x_, y_, w_;
    std::vector<TLine> lines_;
    TRect caretBox_{};
    TPoint mouseAnchor_{};
    int32_t mouseAnchorIndex_ = 0;
    bool growing_ = false;
};

// The in-place editor of single-line texts: the platform's edit that keeps
// Tab to itself.
class TIEEdit : public TEdit {
public:
    explicit TIEEdit(TComponent* owner);
};
