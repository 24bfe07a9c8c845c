/*
 * Implements a rich text edit control that stores text as UTF-16 units, with a parallel array of
 * indexes into a shared, reference-counted list of formats. Editing changes those arrays, marks
 * positions from the edit onward as unknown (-1) and asks for a repaint. Painting runs the layout,
 * which measures characters, breaks lines, draws them and refills the positions, the line list and
 * the caret box. Mouse hits and the line-based keys read the results of that last layout, so they
 * depend on a paint having taken place. Helpers at the top turn format records into fonts and
 * decode the clipboard block that carries formats.
 */
#include "imaging/extra/ie_text_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codepage.h"
#include "platform/ui/dialogs.h"

// ---------------------------------------------------------------- formats

namespace {

// Counts control characters as well as the space, so a line feed or tab ends a word too, while
// punctuation counts as part of the word.
bool IsSeparator(char16_t c) { return c <= 32; }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// What the character at i shows: a surrogate pair as one glyph at its first
// unit, nothing at its second; control characters as a space.
std::u16string GlyphAt(const std::u16string& text, size_t i) {
    const char16_t c = text[i];
    if (IsLowSurrogate(c) && i > 0 && IsHighSurrogate(text[i - 1])) return {};
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) return text.substr(i, 2);
    if (c <= 30 || c == 127) return u" ";
    return std::u16string(1, c);
}

}  // namespace

// FontStyle is a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out. DefaultFormat and
// SetSelectionFont pack the same bits, so the three must change together. An empty name falls back
// to Arial and a height of 0 to -1.
TCanvasFont IECharFormatFont(const TIECharFormat& f) {
    TCanvasFont font;
    font.Name = f.FontName.empty() ? "Arial" : AnsiToUtf8(f.FontName);
    // Heights stay within what a glyph cache can hold.
    font.Height = f.FontHeight == 0 ? -1 : std::clamp(f.FontHeight, -3000, 3000);
    font.Bold = f.FontStyle & 1;
    font.Italic = f.FontStyle & 2;
    font.Underline = f.FontStyle & 4;
    font.StrikeOut = f.FontStyle & 8;
    font.Color = f.FontColor;
    return font;
}

// The block holds one byte per character, a NUL, then one fixed-size record per character. The
// count is the smaller of the bytes before the NUL and the whole records after it, so a cut-off
// block gives fewer characters instead of reading past its end: 5 characters with room for 3 and a
// half records give 3. Without a NUL the result is empty.
std::vector<std::pair<char, TIECharFormat>> IEReadMemoClipboard(const std::string& block) {
    std::vector<std::pair<char, TIECharFormat>> out;
    const size_t nul = block.find('\0');
    if (nul == std::string::npos) return out;
    const size_t n = std::min(nul, (block.size() - nul - 1) / TIECharFormat::kSize);
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        TIECharFormat format;
        format.Read(reinterpret_cast<const uint8_t*>(block.data()) + nul + 1 + i * TIECharFormat::kSize);
        // The stored count describes use in the list the record was copied from; SetCharFormat
        // counts afresh in the list that receives it.
        format.RefCount = 0;
        out.emplace_back(block[i], format);
    }
    return out;
}

// The block has one byte per character, so characters outside the code page survive only in the
// plain text. If that text, with its carriage returns dropped, has the same length and agrees at
// each position, its units are used; otherwise the decoded bytes are. Plain "a\r\n" plus a
// character the code page lacks matches block bytes "a", line feed, "?", and that character is
// restored.
std::vector<std::pair<char16_t, TIECharFormat>> IEMergeMemoClipboard(const std::string& block,
                                                                     const std::u16string& plain) {
    const auto characters = IEReadMemoClipboard(block);
    std::u16string text;
    for (char16_t c : plain)
        if (c != u'\r') text += c;
    bool agree = text.size() == characters.size();
    for (size_t i = 0; agree && i < text.size(); ++i) {
        const char ch = characters[i].first;
        // A "?" agrees with whatever stands opposite, because CopyToClipboard writes it for
        // characters that have no single-byte form.
        agree = ch == '?' || AnsiToWide(std::string(1, ch)) == std::u16string(1, text[i]);
    }
    std::vector<std::pair<char16_t, TIECharFormat>> out;
    out.reserve(characters.size());
    for (size_t i = 0; i < characters.size(); ++i) {
        const char ch = characters[i].first;
        const std::u16string wide = AnsiToWide(std::string(1, ch));
        out.emplace_back(agree ? text[i] : wide.empty() ? u'?' : wide[0], characters[i].second);
    }
    return out;
}

// ---------------------------------------------------------------- the control

TIETextControl::TIETextControl(TComponent* owner) : TCustomControl(owner) {
    SetCursor(crIBeam);
    Font.Name = "Arial";
    offscreen_.SetPixelFormat(TPixelFormat::pf24bit);
    HandleMessage(WM_KEYDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        KeyDown(static_cast<uint16_t>(m.WParam), static_cast<TShiftState>(m.LParam));
        inherited(m);
    });
    HandleMessage(WM_CHAR, [this](TMessage& m, const TMessageHandler&) {
        auto key = static_cast<char16_t>(m.WParam);
        // A true result from DoKeyPress ends the handling here, so the character is not inserted.
        if (DoKeyPress(key)) {
            m.Result = 1;
            return;
        }
        KeyPress(key);
        m.Result = 1;
    });
    // The clipboard messages are turned into the Ctrl shortcuts, so both routes share the
    // selection handling and repaint in KeyDown.
    HandleMessage(WM_CUT, [this](TMessage&, const TMessageHandler&) { KeyDown('X', ssCtrl); });
    HandleMessage(WM_COPY, [this](TMessage&, const TMessageHandler&) { KeyDown('C', ssCtrl); });
    HandleMessage(WM_PASTE, [this](TMessage&, const TMessageHandler&) { KeyDown('V', ssCtrl); });
    HandleMessage(WM_LBUTTONDOWN, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        MouseDown(static_cast<TShiftState>(m.WParam & MK_SHIFT ? ssShift : 0), LParamX(m.LParam), LParamY(m.LParam));
    });
    HandleMessage(WM_MOUSEMOVE, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        // Moves count as a drag just while the left button is down; MouseMove then extends from
        // the index stored by MouseDown.
        if (m.WParam & MK_LBUTTON) MouseMove(LParamX(m.LParam), LParamY(m.LParam));
    });
    HandleMessage(WM_LBUTTONDBLCLK, [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        DblClick();
    });
    // Focus matters to the picture because Paint draws the caret just for a focused control, and
    // size matters because line breaks follow the client width.
    auto repaint = [this](TMessage& m, const TMessageHandler& inherited) {
        inherited(m);
        Invalidate();
    };
    HandleMessage(WM_SETFOCUS, repaint);
    HandleMessage(WM_KILLFOCUS, repaint);
    HandleMessage(WM_SIZE, repaint);
}

TIETextControl::~TIETextControl() = default;

void TIETextControl::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    // Without these class styles Windows does not redraw the whole window on a resize by itself;
    // the WM_SIZE handler invalidates it instead.
    params.ClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

// Switches layout and drawing to DefaultFormat for all the text. The formats stored per character
// stay in place, so turning it off shows them again.
void TIETextControl::SetSingleFormat(bool value) {
    singleFormat_ = value;
    Invalidate();
}

// An index outside the text or the list resolves to format 0, and an empty list to a static
// default. The reference can point into memo_.Formats, where appending a record may move it, so
// callers copy the format before calling SetCharFormat.
const TIECharFormat& TIETextControl::FormatOf(int32_t index) const {
    static const TIECharFormat fallback;
    if (memo_.Formats.empty()) return fallback;
    int32_t f = index >= 0 && index < static_cast<int32_t>(memo_.CharFormats.size()) ? memo_.CharFormats[index] : 0;
    if (f < 0 || f >= static_cast<int32_t>(memo_.Formats.size())) f = 0;
    return memo_.Formats[static_cast<size_t>(f)];
}

// Builds a format from the control's own font, character brush and alignment. It serves as the
// starting format of loaded text, as the one format in single-format mode and as the source of the
// caret height when there is no text.
TIECharFormat TIETextControl::DefaultFormat() const {
    TIECharFormat f;
    f.FontName = Utf8ToAnsi(Font.Name);
    f.FontHeight = Font.Height;
    f.FontStyle = static_cast<uint8_t>((Font.Bold ? 1 : 0) | (Font.Italic ? 2 : 0) | (Font.Underline ? 4 : 0) |
                                       (Font.StrikeOut ? 8 : 0));
    f.FontColor = Font.Color;
    f.BackColor = CharBrushColor;
    f.BrushStyle = CharBrushStyle;
    f.Align = DefaultAlignment;
    return f;
}

// Takes over the text and resets caret, selection and layout together, since they all index into
// it. Text that arrives without formats gets one default record used by all n characters.
// Positions stay at -1 until the next paint.
void TIETextControl::LoadText(TIEMemoText text) {
    memo_ = std::move(text);
    const size_t n = memo_.Text.size();
    // Indexes that do not fit the text or point past the list fall back to
    // format 0 rather than reading outside it.
    if (memo_.CharFormats.size() != n) memo_.CharFormats.assign(n, 0);
    const TIECharFormat defaults = DefaultFormat();
    if (memo_.Formats.empty() && n > 0) {
        memo_.Formats.push_back(defaults);
        memo_.Formats.back().RefCount = static_cast<int32_t>(n);
    }
    for (int32_t& f : memo_.CharFormats)
        if (f < 0 || f >= static_cast<int32_t>(memo_.Formats.size())) f = 0;
    selStart_ = selEnd_ = caret_ = anchor_ = 0;
    current_ = defaults;
    x_.assign(n, -1);
    y_.assign(n, -1);
    w_.assign(n, 0);
    lines_.clear();
    Invalidate();
}

// Hands the text and its formats to the caller and leaves the control empty. A moved-from object
// has no guaranteed content, so memo_ is reset explicitly, along with the arrays and indexes that
// refer to it.
TIEMemoText TIETextControl::TakeText() {
    TIEMemoText out = std::move(memo_);
    memo_ = {};
    caret_ = selStart_ = selEnd_ = anchor_ = 0;
    x_.clear(), y_.clear(), w_.clear(), lines_.clear();
    return out;
}

// Text before the given index keeps its positions; from there on -1 means not laid out, which
// IndexAt stops at and vertical caret movement skips. The next layout recomputes all of them.
void TIETextControl::InvalidateFrom(int32_t from) {
    for (size_t i = static_cast<size_t>(std::max(0, from)); i < x_.size(); ++i) x_[i] = y_[i] = -1;
    TCustomControl::Invalidate();
}

// Drops records with no users and closes the gaps in the characters' indexes. With record 1 of 0,
// 1, 2 unused, characters that pointed to 2 now point to 1. Running from the back keeps the
// indexes still to be visited unchanged by each erase.
void TIETextControl::CompactFormats() {
    for (int32_t i = static_cast<int32_t>(memo_.Formats.size()) - 1; i >= 0; --i) {
        if (memo_.Formats[static_cast<size_t>(i)].RefCount > 0) continue;
        memo_.Formats.erase(memo_.Formats.begin() + i);
        for (int32_t& f : memo_.CharFormats)
            if (f > i) --f;
    }
}

int32_t TIETextControl::FindFormat(const TIECharFormat& format) const {
    for (size_t i = 0; i < memo_.Formats.size(); ++i)
        if (memo_.Formats[i].SameFormat(format)) return static_cast<int32_t>(i);
    return -1;
}

// Points one character at a record equal to the given format, appending one if none matches, and
// moves one use from the old record to the new. An index of -1, as InsertChar sets it, has no old
// record to release.
void TIETextControl::SetCharFormat(int32_t index, const TIECharFormat& format) {
    if (index < 0 || index >= Length()) return;
    int32_t f = FindFormat(format);
    if (f < 0) {
        memo_.Formats.push_back(format);
        memo_.Formats.back().RefCount = 0;
        f = static_cast<int32_t>(memo_.Formats.size()) - 1;
    }
    // The record the character leaves loses its use, so that compacting can
    // drop records nothing uses any more.
    const int32_t previous = memo_.CharFormats[static_cast<size_t>(index)];
    if (previous == f) return;
    if (previous >= 0 && previous < static_cast<int32_t>(memo_.Formats.size())) {
        TIECharFormat& old = memo_.Formats[static_cast<size_t>(previous)];
        old.RefCount = std::max(0, old.RefCount - 1);
    }
    ++memo_.Formats[static_cast<size_t>(f)].RefCount;
    memo_.CharFormats[static_cast<size_t>(index)] = f;
}

// Empty text leaves the caller's format untouched; otherwise an index outside the text is pulled
// to the nearest character.
void TIETextControl::GetCharFormat(int32_t index, TIECharFormat& format) const {
    if (Length() == 0) return;
    format = FormatOf(std::clamp(index, 0, Length() - 1));
}

// Text, format index and the three position arrays must stay the same length, so each gains an
// entry at the caret. The new character takes current_ as its format. The selection is not
// adjusted here; callers collapse it before or after.
void TIETextControl::InsertChar(char16_t ch) {
    const auto at = static_cast<size_t>(caret_);
    memo_.Text.insert(at, 1, ch);
    // Starting at -1 keeps SetCharFormat from taking a use away from a record this character never
    // used.
    memo_.CharFormats.insert(memo_.CharFormats.begin() + caret_, -1);
    x_.insert(x_.begin() + caret_, -1);
    y_.insert(y_.begin() + caret_, -1);
    w_.insert(w_.begin() + caret_, 0);
    SetCharFormat(caret_, current_);
    InvalidateFrom(caret_);
    ++caret_;
}

// Removes one entry from each parallel array and one use from its format. The record stays in the
// list even at zero uses, so other characters' indexes hold until CompactFormats runs. The caret
// is left for the caller to move.
int32_t TIETextControl::DeleteChar(int32_t index) {
    if (index < 0 || index >= Length()) return index;
    const int32_t f = memo_.CharFormats[static_cast<size_t>(index)];
    if (f >= 0 && f < static_cast<int32_t>(memo_.Formats.size())) {
        TIECharFormat& format = memo_.Formats[static_cast<size_t>(f)];
        format.RefCount = std::max(0, format.RefCount - 1);
    }
    memo_.Text.erase(static_cast<size_t>(index), 1);
    memo_.CharFormats.erase(memo_.CharFormats.begin() + index);
    x_.erase(x_.begin() + index);
    y_.erase(y_.begin() + index);
    w_.erase(w_.begin() + index);
    InvalidateFrom(index);
    return index;
}

void TIETextControl::DeleteSelection() {
    if (!HasSelection()) return;
    const int32_t a = std::min(selStart_, selEnd_), b = std::max(selStart_, selEnd_);
    // Deleting from the end backwards keeps the lower indexes still to be deleted valid.
    for (int32_t i = std::min(b, Length()) - 1; i >= a; --i) DeleteChar(i);
    caret_ = std::min(a, Length());
    selStart_ = selEnd_ = anchor_ = caret_;
}

// The caret is a gap between characters, so it runs from 0 to Length() inclusive. Setting it also
// collapses the selection onto it.
void TIETextControl::SetCaret(int32_t index) {
    caret_ = std::clamp(index, 0, Length());
    selStart_ = selEnd_ = anchor_ = caret_;
    Invalidate();
}

// The stored range is put in order, but anchor and caret keep the direction given: (7, 3) selects
// 3 to 7 with the anchor at 7 and the caret at 3, so a later extension moves the left edge.
void TIETextControl::SetSelection(int32_t start, int32_t end) {
    start = std::clamp(start, 0, Length());
    end = std::clamp(end, 0, Length());
    selStart_ = std::min(start, end);
    selEnd_ = std::max(start, end);
    anchor_ = start;
    caret_ = end;
    Invalidate();
}

// Works on the paragraph around the caret, bounded by line feeds, whatever the selection.
// Alignment is stored per character, so each one gets a changed copy of its format. The layout
// reads 0 as left, 1 as right, 2 as centred and 3 as justified.
void TIETextControl::SetParagraphAlignment(uint8_t value) {
    int32_t a = std::min(caret_, Length()), b = a;
    while (a > 0 && memo_.Text[static_cast<size_t>(a - 1)] != '\n') --a;
    while (b < Length() && memo_.Text[static_cast<size_t>(b)] != '\n') ++b;
    for (int32_t i = a; i < b; ++i) {
        TIECharFormat f = FormatOf(i);
        f.Align = value;
        SetCharFormat(i, f);
    }
    current_.Align = value;
    InvalidateFrom(a);
}

// Applies a change to each selected character through a copy, because other characters may share
// the same record. current_ changes as well, so typing goes on in the new style; with no selection
// that is the whole effect.
void TIETextControl::ChangeSelectionFormats(const std::function<void(TIECharFormat&)>& change) {
    for (int32_t i = selStart_; i < selEnd_ && i < Length(); ++i) {
        TIECharFormat f = FormatOf(i);
        change(f);
        SetCharFormat(i, f);
    }
    change(current_);
    InvalidateFrom(selStart_);
}

// Replaces name, height, style and colour and leaves the background, brush and alignment of each
// character as they were.
void TIETextControl::SetSelectionFont(const TCanvasFont& font) {
    ChangeSelectionFormats([&font](TIECharFormat& f) {
        f.FontName = Utf8ToAnsi(font.Name);
        f.FontHeight = font.Height;
        f.FontStyle = static_cast<uint8_t>((font.Bold ? 1 : 0) | (font.Italic ? 2 : 0) | (font.Underline ? 4 : 0) |
                                       (font.StrikeOut ? 8 : 0));
        f.FontColor = font.Color;
    });
}

void TIETextControl::SetSelectionBackColor(TColor color) {
    ChangeSelectionFormats([color](TIECharFormat& f) { f.BackColor = color; });
}

// bit is a bit number, not a mask: 0 bold, 1 italic, 2 underline. The first selected character
// decides the direction for all, so a mixed selection becomes uniform: if the first is bold and
// the second is not, neither is bold afterwards.
void TIETextControl::ToggleSelectionStyle(int32_t bit) {
    const auto mask = static_cast<uint8_t>(1u << bit);
    if (!HasSelection()) {
        current_.FontStyle ^= mask;
        return;
    }
    const bool remove = (FormatOf(selStart_).FontStyle & mask) != 0;
    ChangeSelectionFormats([mask, remove](TIECharFormat& f) {
        f.FontStyle = remove ? static_cast<uint8_t>(f.FontStyle & ~mask) : static_cast<uint8_t>(f.FontStyle | mask);
    });
}

// The sign of a height is kept and its size grows by one: 12 becomes 13 and -12 becomes -13.
void TIETextControl::GrowSelectionFont() {
    ChangeSelectionFormats([](TIECharFormat& f) {
        f.FontHeight = f.FontHeight < 0 ? f.FontHeight - 1 : f.FontHeight + 1;
        if (f.FontHeight == 0) f.FontHeight = 1;
    });
}

// Moves a height one step towards zero without stopping there: 12 becomes 11, -12 becomes -11, and
// both 1 and -1 end up as 1. A stored 0 would be shown by IECharFormatFont as -1.
void TIETextControl::ShrinkSelectionFont() {
    ChangeSelectionFormats([](TIECharFormat& f) {
        f.FontHeight = f.FontHeight < 0 ? f.FontHeight + 1 : f.FontHeight - 1;
        if (f.FontHeight == 0) f.FontHeight = 1;
    });
}

// Puts two forms of the selection on the clipboard: plain text for other programs, and the block
// that IEReadMemoClipboard reads. The block takes n bytes, a NUL and n records, hence n * (kSize +
// 1) + 1. An empty selection leaves the clipboard as it is.
void TIETextControl::CopyToClipboard() {
    const int32_t n = selEnd_ - selStart_;
    if (n <= 0) return;
    std::u16string text;
    std::string formats(static_cast<size_t>(n) * (TIECharFormat::kSize + 1) + 1, '\0');
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = memo_.Text[static_cast<size_t>(selStart_ + i)];
        // Just the plain text gets carriage returns; the block keeps one byte per character.
        // IEMergeMemoClipboard drops them again before it compares lengths.
        if (c == u'\n') text += u'\r';
        text += c;
        // One byte a character, whatever the code page lacks a "?".
        const std::string narrow = WideToAnsi(std::u16string(1, c));
        // The byte is kept just if it decodes back to the same character, since a conversion may
        // substitute a similar one.
        formats[static_cast<size_t>(i)] =
            narrow.size() == 1 && AnsiToWide(narrow) == std::u16string(1, c) ? narrow[0] : '?';
        FormatOf(selStart_ + i).Write(reinterpret_cast<uint8_t*>(formats.data()) + n + 1 +
                                             static_cast<size_t>(i) * TIECharFormat::kSize);
    }
    Clipboard().SetFormats({{"text/plain", WideToUtf8(text)},
                            {ClipboardFormatMime(kIETextMemoClipboardFormat), formats}});
}

// The control's own format is preferred, as it carries formatting. Each character then sets
// current_ before it is inserted; plain text goes in with the current_ already in force, without
// carriage returns and NULs. A selection is not removed here: KeyDown does that first.
void TIETextControl::PasteFromClipboard() {
    const std::string mime = ClipboardFormatMime(kIETextMemoClipboardFormat);
    if (Clipboard().HasFormat(mime)) {
        const std::u16string plain = Clipboard().HasFormat("text/plain") ? Clipboard().AsText() : std::u16string();
        for (auto& [ch, format] : IEMergeMemoClipboard(Clipboard().AsFormat(mime), plain)) {
            current_ = format;
            InsertChar(ch);
        }
        return;
    }
    if (!Clipboard().HasFormat("text/plain")) return;
    for (char16_t c : Clipboard().AsText())
        if (c != u'\r' && c != 0) InsertChar(c);
}

// ---------------------------------------------------------------- keyboard and mouse

int32_t TIETextControl::WordLeft(int32_t from) const {
    // Steps left over separators, then on to the start of the word before them. In "ab cd",
    // position 5 leads to 3 and position 3 leads to 0.
    int32_t i = std::min(from, Length()) - 1;
    while (i > 0 && IsSeparator(memo_.Text[static_cast<size_t>(i)])) --i;
    while (i > 0 && !IsSeparator(memo_.Text[static_cast<size_t>(i - 1)])) --i;
    return std::clamp(i, 0, std::max(0, Length() - 1));
}

int32_t TIETextControl::WordRight(int32_t from) const {
    // Passes the rest of the current word, then the separators after it: in "ab cd", position 0
    // leads to 3.
    int32_t i = from;
    while (i < Length() && !IsSeparator(memo_.Text[static_cast<size_t>(i)])) ++i;
    while (i < Length() && IsSeparator(memo_.Text[static_cast<size_t>(i)])) ++i;
    return std::clamp(i, 0, std::max(0, Length() - 1));
}

// End is exclusive, so an index at a wrap belongs to the line that starts there. The last line
// also takes whatever lies beyond, such as the caret after the final character. With no layout yet
// the result is -1.
int32_t TIETextControl::LineOf(int32_t index) const {
    for (size_t l = 0; l < lines_.size(); ++l)
        if (index < lines_[l].End || l + 1 == lines_.size()) return static_cast<int32_t>(l);
    return -1;
}

// An extension starts from the old caret if nothing is selected yet and otherwise keeps its
// anchor: from 5, two steps left with Shift select 4 to 5, then 3 to 5. The repaint is left to
// KeyDown.
void TIETextControl::MoveCaret(int32_t index, bool extend) {
    const int32_t old = caret_;
    caret_ = std::clamp(index, 0, Length());
    if (extend) {
        if (!HasSelection()) anchor_ = old;
        selStart_ = std::min(anchor_, caret_);
        selEnd_ = std::max(anchor_, caret_);
    } else {
        selStart_ = selEnd_ = anchor_ = caret_;
    }
}

// Typing continues in the format of the character before the caret. At the start of the text
// current_ stays as it is.
void TIETextControl::TakeCaretFormat() {
    if (caret_ > 0) GetCharFormat(caret_ - 1, current_);
}

// Tries the editing and movement keys first, then the Shift font-size keys, then the Ctrl
// shortcuts. moved means that the key was handled; an unhandled key returns without a repaint.
// Line-based movement uses the lines and caret box of the last layout.
void TIETextControl::KeyDown(uint16_t key, TShiftState shift) {
    const bool ctrl = shift & ssCtrl, extend = shift & ssShift;
    bool moved = true;
    auto lineStart = [this](int32_t l) { return l >= 0 ? lines_[static_cast<size_t>(l)].First : 0; };
    // Stops before a line feed, or before the space at which a line wrapped, because the position
    // after either belongs to the next line. A space at the very end of the text is passed, as no
    // line follows it.
    auto lineEnd = [this](int32_t l) {
        if (l < 0) return Length();
        const TLine& line = lines_[static_cast<size_t>(l)];
        int32_t e = line.End;
        if (e > line.First && (memo_.Text[static_cast<size_t>(e - 1)] == '\n' ||
                               (e < Length() && memo_.Text[static_cast<size_t>(e - 1)] == ' ')))
            --e;
        return e;
    };
    // Picks the position on line l whose x is nearest to the caret's. No column is remembered
    // between moves, so passing through a short line shifts the caret for the lines after it. A
    // line outside the list leaves the caret in place.
    auto verticalTo = [this](int32_t l) {
        if (l < 0 || l >= static_cast<int32_t>(lines_.size())) return caret_;
        const int32_t cx = caretBox_.Left;
        const TLine& line = lines_[static_cast<size_t>(l)];
        // The first index is also the answer for the empty line after a final line feed, which has
        // no measured positions.
        int32_t best = line.First, bestDist = 1 << 30;
        for (int32_t i = line.First; i <= line.End && i <= Length(); ++i) {
            int32_t x;
            if (i < line.End) x = x_[static_cast<size_t>(i)];
            else if (i > line.First) x = x_[static_cast<size_t>(i - 1)] + w_[static_cast<size_t>(i - 1)];
            else continue;
            if (i == line.End && i < Length() && line.End > line.First &&
                memo_.Text[static_cast<size_t>(i - 1)] != '\n' && l + 1 < static_cast<int32_t>(lines_.size()))
                continue;  // a wrapped line's end is the next line's start
            if (x < 0) continue;
            if (std::abs(x - cx) < bestDist) bestDist = std::abs(x - cx), best = i;
        }
        return best;
    };
    switch (key) {
        case VK_BACK:
            // Without a selection the caret steps back first, so the character removed is the one
            // that stood before it.
            if (HasSelection()) DeleteSelection();
            else if (caret_ > 0) DeleteChar(--caret_), selStart_ = selEnd_ = anchor_ = caret_;
            break;
        case VK_RETURN:
            DeleteSelection();
            InsertChar('\n');
            selStart_ = selEnd_ = anchor_ = caret_;
            break;
        case VK_END: MoveCaret(ctrl ? Length() : lineEnd(LineOf(caret_)), extend); break;
        case VK_HOME: MoveCaret(ctrl ? 0 : lineStart(LineOf(caret_)), extend); break;
        case VK_LEFT: MoveCaret(ctrl ? WordLeft(caret_) : caret_ - 1, extend); break;
        case VK_RIGHT: MoveCaret(ctrl ? WordRight(caret_) : caret_ + 1, extend); break;
        case VK_UP: MoveCaret(verticalTo(LineOf(caret_) - 1), extend); break;
        case VK_DOWN: MoveCaret(verticalTo(LineOf(caret_) + 1), extend); break;
        case VK_INSERT: InsertMode = !InsertMode; break;
        case VK_DELETE:
            if (HasSelection()) DeleteSelection();
            else if (caret_ < Length()) DeleteChar(caret_);
            break;
        default: moved = false; break;
    }
    if (!moved && shift == ssShift && key == VK_F1) ShrinkSelectionFont(), moved = true;
    if (!moved && shift == ssShift && key == VK_F1 + 1) GrowSelectionFont(), moved = true;
    // Alt is excluded because Windows reports AltGr as Ctrl plus Alt, and characters typed with it
    // must not trigger shortcuts.
    if (!moved && ctrl && !(shift & (ssShift | ssAlt))) {
        moved = true;
        switch (key) {
            case 'L': SetParagraphAlignment(0); break;
            case 'E': SetParagraphAlignment(2); break;
            case 'R': SetParagraphAlignment(1); break;
            case 'J': SetParagraphAlignment(3); break;
            case 'C': CopyToClipboard(); break;
            case 'X':
                // The copy has to come first, since it reads the selection that the next step
                // removes.
                CopyToClipboard();
                DeleteSelection();
                break;
            case 'V':
                DeleteSelection();
                PasteFromClipboard();
                break;
            case 'B': ToggleSelectionStyle(0); break;
            case 'I': ToggleSelectionStyle(1); break;
            case 'U': ToggleSelectionStyle(2); break;
            case 'F':
                if (!singleFormat_) {
                    TFontDialog dialog(nullptr);
                    dialog.Font = IECharFormatFont(current_);
                    if (dialog.Execute()) SetSelectionFont(dialog.Font);
                }
                break;
            case 'G':
                if (!singleFormat_) {
                    TColorDialog dialog(nullptr);
                    dialog.Color = current_.BackColor;
                    if (dialog.Execute()) SetSelectionBackColor(dialog.Color);
                }
                break;
            default: moved = false; break;
        }
    }
    if (!moved) return;
    // Formatting keys have just set current_. Reading the format before the caret would undo that:
    // Ctrl+B with no selection would have no effect on the next typed character.
    if (key != 'B' && key != 'I' && key != 'U' && key != 'F' && key != 'G' && key != 'L' && key != 'E' && key != 'R' &&
        key != 'J' && key != VK_F1 && key != VK_F1 + 1)
        TakeCaretFormat();
    Invalidate();
}

// Control characters are ignored because WM_CHAR also delivers keys such as Backspace and Enter,
// which KeyDown has already handled. With InsertMode off, the new character takes the place of the
// one at the caret.
void TIETextControl::KeyPress(char16_t ch) {
    if (ch >= 32 && ch != 127) {
        DeleteSelection();
        if (!InsertMode && caret_ < Length()) DeleteChar(caret_);
        InsertChar(ch);
        selStart_ = selEnd_ = anchor_ = caret_;
    }
    Invalidate();
}

// Turns a point into a caret index. The line is the last one whose top is at or above y, so points
// above the text go to the first line and points below it to the last.
int32_t TIETextControl::IndexAt(int32_t x, int32_t y) const {
    if (lines_.empty()) return 0;
    size_t l = 0;
    while (l + 1 < lines_.size() && y >= lines_[l + 1].Y) ++l;
    const TLine& line = lines_[l];
    int32_t best = line.First;
    for (int32_t i = line.First; i < line.End; ++i) {
        if (memo_.Text[static_cast<size_t>(i)] == '\n') break;
        if (x_[static_cast<size_t>(i)] < 0) break;
        // The middle of a character decides the side: with x 10 and width 8, a click at 13 lands
        // before it and one at 14 after it.
        if (x >= x_[static_cast<size_t>(i)] + w_[static_cast<size_t>(i)] / 2) best = i + 1;
    }
    // A click past a wrapped line's end stays on that line.
    if (best == line.End && l + 1 < lines_.size() && best > line.First &&
        memo_.Text[static_cast<size_t>(best - 1)] != '\n')
        best = line.End - 1;
    return std::clamp(best, 0, Length());
}

// A plain click collapses the selection onto the clicked index; with Shift the selection runs from
// the stored mouse anchor to it. The event is raised last, when caret, selection and current_ are
// already updated.
void TIETextControl::MouseDown(TShiftState shift, int32_t x, int32_t y) {
    if (CanFocus()) SetFocus();
    const int32_t index = IndexAt(x, y);
    if (shift & ssShift) {
        selStart_ = std::min(mouseAnchorIndex_, index);
        selEnd_ = std::max(mouseAnchorIndex_, index);
        caret_ = index;
        anchor_ = mouseAnchorIndex_;
    } else {
        SetCaret(index);
    }
    mouseAnchor_ = {x, y};
    mouseAnchorIndex_ = index;
    TakeCaretFormat();
    Invalidate();
    if (OnTextEditCursorMoved) OnTextEditCursorMoved(this);
}

// The caret follows the pointer while the anchor stays at the pressed index, so a drag may cross
// it in either direction and the stored range stays in order.
void TIETextControl::MouseMove(int32_t x, int32_t y) {
    const int32_t index = IndexAt(x, y);
    anchor_ = mouseAnchorIndex_;
    caret_ = index;
    selStart_ = std::min(anchor_, index);
    selEnd_ = std::max(anchor_, index);
    Invalidate();
}

// Selects the run of non-separators around the caret. With the caret right after a word, the
// search to the left still finds it: in "ab cd", position 2 selects "ab".
void TIETextControl::DblClick() {
    if (Length() == 0) return;
    int32_t a = std::min(caret_, Length() - 1);
    while (a > 0 && !IsSeparator(memo_.Text[static_cast<size_t>(a - 1)])) --a;
    int32_t b = a;
    while (b < Length() && !IsSeparator(memo_.Text[static_cast<size_t>(b)])) ++b;
    SetSelection(a, b);
}

// ---------------------------------------------------------------- layout

void TIETextControl::Update() {
    InvalidateFrom(0);
    TCustomControl::Update();
}

// Builds the whole picture off screen and copies it in one go, which avoids flicker. The layout
// gets the client size divided by the zoom: 300 pixels at zoom 2 are 150 layout units.
void TIETextControl::Paint() {
    TBitmap* surface = PaintSurface();
    if (!surface) return;
    const int32_t w = ClientWidth(), h = ClientHeight();
    if (w <= 0 || h <= 0) return;
    if (offscreen_.Width() != w || offscreen_.Height() != h) offscreen_.SetSize(w, h);
    TCanvas canvas(offscreen_);
    // A brush that is not solid can let the picture show through. The source rectangle is shifted
    // by the control's own position, so the part taken is the one lying at that place in the
    // picture.
    if (BoxBrushStyle != bsSolid && BackgroundPicture && !BackgroundPicture->Empty())
        canvas.CopyRect({0, 0, w, h}, *BackgroundPicture, {Left(), Top(), Left() + w, Top() + h});
    if (BoxBrushStyle != bsClear) {
        TIECanvas ie(canvas, false, false);
        ie.Brush.SetColor(BoxBrushColor);
        ie.Brush.SetStyle(BoxBrushStyle);
        ie.FillRect({0, 0, w, h});
    }
    const double zoom = Zoom > 0 ? Zoom : 1.0;
    LayoutAndDraw(canvas, 0, 0, static_cast<int32_t>(w / zoom), static_cast<int32_t>(h / zoom));
    // Has to follow the layout, which computes caretBox_. The box may lie at or past the right
    // edge, so x is clamped to keep the bar visible.
    if (Focused()) {
        // The caret: an inverted bar a pixel wide.
        for (int32_t y = std::max(0, caretBox_.Top); y < std::min(h, caretBox_.Bottom); ++y) {
            const int32_t x = std::clamp(caretBox_.Left, 0, w - 1);
            // Three bytes a pixel, matching the 24-bit format set in the constructor.
            uint8_t* p = offscreen_.ScanLine(y) + 3 * x;
            p[0] = static_cast<uint8_t>(~p[0]), p[1] = static_cast<uint8_t>(~p[1]), p[2] = static_cast<uint8_t>(~p[2]);
        }
    }
    TCanvas target(*surface);
    target.CopyRect({0, 0, w, h}, offscreen_, {0, 0, w, h});
}

// Takes left and top in target pixels but width and height in layout units. Text is measured and
// broken at 1:1 and scaled just for drawing, so a given width breaks in the same places at each
// zoom. The stored positions end up in pixels, counted from the corner of the box without left and
// top. A box too small to use returns early and keeps the previous layout.
void TIETextControl::LayoutAndDraw(TCanvas& canvas, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (width <= 1 || height <= 1) return;
    const double zoom = Zoom > 0 ? Zoom : 1.0;
    const int32_t n = Length();
    x_.assign(static_cast<size_t>(n), -1);
    y_.assign(static_cast<size_t>(n), -1);
    w_.assign(static_cast<size_t>(n), 0);
    lines_.clear();

    // 1. The box.
    {
        TIECanvas ie(canvas, false, false);
        ie.Pen.SetWidth(1);
        ie.Pen.SetStyle(BorderStyle);
        if (!DrawingAlpha) ie.Pen.SetColor(BorderColor);
        ie.Pen.SetMode(pmCopy);
        ie.Brush.SetColor(BoxBrushColor);
        ie.Brush.SetStyle(BoxBrushStyle);
        ie.Rectangle(left, top, left + static_cast<int32_t>(std::lround(width * zoom)),
                     top + static_cast<int32_t>(std::lround(height * zoom)));
        ie.Pen.SetStyle(psSolid);
    }
    // 2. The text area (layout units). Margins are percentages of the box;
    // spacings and cell heights are bounded so that positions stay in range.
    std::array<double, 4> margins = Margins;
    for (double& m : margins) m = std::isfinite(m) ? std::clamp(m, 0.0, 100.0) : 0.0;
    const int32_t lineSpacing = std::clamp(LineSpacing, -10000, 10000);
    const int32_t fixedHeight = std::clamp(FixedCharHeight, 0, 10000);
    // Margins are in the order left, top, right, bottom, and one unit on each side is kept for the
    // border. A width of 200 with 5 percent left and right gives 180 - 2 = 178 for the text,
    // starting at 11.
    const int32_t areaW = static_cast<int32_t>(std::trunc(width * (1 - (margins[0] + margins[2]) / 100))) - 2;
    const int32_t areaH = static_cast<int32_t>(std::trunc(height * (1 - (margins[1] + margins[3]) / 100))) - 2;
    const int32_t startX = static_cast<int32_t>(std::trunc(width * margins[0] / 100)) + 1;
    const int32_t startY = static_cast<int32_t>(std::trunc(height * margins[1] / 100)) + 1;

    const TIECharFormat single = DefaultFormat();
    auto formatAt = [&](int32_t i) -> const TIECharFormat& { return singleFormat_ ? single : FormatOf(i); };

    // Measures at 1:1: width, cell height and ascent of each character.
    struct TMeasure {
        int32_t Width, Height, Ascent, Descent;
    };
    std::vector<TMeasure> m(static_cast<size_t>(n));
    // Fonts are looked up just when the format index changes. -2 matches no index, not even the -1
    // used in single-format mode, so the first character always sets the font.
    int32_t lastFormat = -2;
    TFontMetrics metrics;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t f = singleFormat_ ? -1 : memo_.CharFormats[static_cast<size_t>(i)];
        if (f != lastFormat) {
            canvas.Font = IECharFormatFont(formatAt(i));
            metrics = canvas.FontFace().GetPixelMetrics(canvas.FontEmPixels());
            lastFormat = f;
        }
        const std::u16string glyph = GlyphAt(memo_.Text, static_cast<size_t>(i));
        // The second half of a surrogate pair gets width 0, so the pair fills one cell while the
        // arrays keep one entry per unit.
        const int32_t cw = glyph.empty() ? 0 : canvas.TextExtent(glyph).cx;
        if (fixedHeight != 0)
            m[static_cast<size_t>(i)] = {cw, fixedHeight, std::min(fixedHeight, metrics.Ascent), 0};
        else
            m[static_cast<size_t>(i)] = {cw, metrics.Ascent + metrics.Descent, metrics.Ascent, metrics.Descent};
    }

    // 3. Lines.
    struct TDrawn {
        int32_t Index, X, Baseline, LineTop, LineHeight;
    };
    std::vector<TDrawn> drawn;
    int32_t y = startY;
    int32_t i = 0;
    bool clipped = false;
    int32_t neededHeight = startY;
    // Empty text passes through once as well, to leave a line for the caret.
    while (i < n || (n == 0 && lines_.empty())) {
        TLine line;
        line.First = i;
        int32_t x = 0;
        int32_t lastSpace = -1;
        int32_t j = i;
        while (j < n) {
            const char16_t c = memo_.Text[static_cast<size_t>(j)];
            if (c == u'\n') {
                ++j;
                break;
            }
            // A full line is cut after its last space, or in mid-word if it has none. With
            // characters 10 wide and an area of 58, the sixth fails (50 + 10 + 2 >= 58), so "abc
            // defg" breaks into "abc " and "defg". The test j > i keeps at least one character on
            // a line; without it a very narrow area would never advance.
            if (x + m[static_cast<size_t>(j)].Width + 2 >= areaW && j > i) {
                if (lastSpace >= i) j = lastSpace + 1;
                break;
            }
            if (c == ' ') lastSpace = j;
            x += m[static_cast<size_t>(j)].Width;
            ++j;
        }
        line.End = j;
        int32_t lh = 0, asc = 0;
        for (int32_t k = line.First; k < line.End; ++k) {
            lh = std::max(lh, m[static_cast<size_t>(k)].Height);
            asc = std::max(asc, m[static_cast<size_t>(k)].Ascent);
        }
        // Just empty text gives a line with no characters; its height then comes from the default
        // format's font.
        if (line.End == line.First) {
            canvas.Font = IECharFormatFont(formatAt(std::min(line.First, n - 1)));
            if (n == 0) canvas.Font = IECharFormatFont(single);
            const TFontMetrics fm = canvas.FontFace().GetPixelMetrics(canvas.FontEmPixels());
            lh = fixedHeight ? fixedHeight : fm.Ascent + fm.Descent;
            asc = std::min(lh, fm.Ascent);
        }
        line.Y = y;
        line.Height = lh;
        // The first line is kept even if it is too tall. Once set, clipped stays set: later lines
        // are neither stored nor drawn, but they still add to neededHeight for the auto grow
        // below.
        if (y + lh > startY + areaH && !lines_.empty()) clipped = true;
        // The measured end leaves out a trailing space or line feed.
        int32_t last = line.End - 1;
        while (last > line.First && (memo_.Text[static_cast<size_t>(last)] == ' ' ||
                                     memo_.Text[static_cast<size_t>(last)] == '\n'))
            --last;
        int32_t xs = 0;
        std::vector<int32_t> rel;
        for (int32_t k = line.First; k < line.End; ++k) rel.push_back(xs), xs += m[static_cast<size_t>(k)].Width;
        double offset = 0, stretch = 1;
        if (last >= line.First && last < n) {
            const uint8_t align = formatAt(last).Align;
            const int32_t endX = rel[static_cast<size_t>(last - line.First)] + m[static_cast<size_t>(last)].Width;
            const bool paragraphEnd = line.End >= n || memo_.Text[static_cast<size_t>(line.End - 1)] == '\n';
            // The last measured character's alignment governs the line. With an area of 178 and
            // text ending at 99, right alignment shifts by 78, centring by 39, and justifying
            // multiplies positions by 1.78. Justifying spreads the characters without widening
            // them and leaves the last line of a paragraph alone.
            if (align == 1) offset = areaW - endX - 1;
            else if (align == 2) offset = (areaW - endX - 1) / 2.0;
            else if (align == 3 && !paragraphEnd) stretch = static_cast<double>(areaW) / (endX + 1);
        }
        for (int32_t k = line.First; k < line.End; ++k) {
            const int32_t cx = startX + static_cast<int32_t>(std::trunc(rel[static_cast<size_t>(k - line.First)] * stretch + offset));
            if (!clipped) {
                x_[static_cast<size_t>(k)] = cx;
                y_[static_cast<size_t>(k)] = y;
                w_[static_cast<size_t>(k)] = m[static_cast<size_t>(k)].Width;
                // A character that sticks out of the area, such as a trailing space, keeps its
                // position for hit tests but is not drawn.
                if (cx + m[static_cast<size_t>(k)].Width <= startX + areaW + 1)
                    drawn.push_back({k, cx, y + asc, y, lh});
            }
        }
        if (!clipped) lines_.push_back(line);
        neededHeight = y + lh;
        y += lh + lineSpacing;
        if (line.End == line.First) break;
        i = line.End;
        if (i == n && n > 0 && memo_.Text[static_cast<size_t>(n - 1)] == '\n') {
            // The empty last line after a final line feed holds the caret.
            TLine tail;
            tail.First = tail.End = n;
            tail.Y = y;
            tail.Height = lh;
            if (!clipped) lines_.push_back(tail);
            neededHeight = y + lh;
            break;
        }
    }

    // 4. Auto grow: the control takes the height the text needs.
    if (AutoGrow && !growing_ && Parent() && Visible()) {
        const int32_t needed = static_cast<int32_t>(std::lround((neededHeight + 2 + height * margins[3] / 100) * zoom));
        if (clipped || needed > Height()) {
            growing_ = true;
            SetHeight(std::max(Height(), needed));
            growing_ = false;
            TCustomControl::Invalidate();
        }
    }

    // 5. The caret box.
    if (n == 0 || lines_.empty()) {
        canvas.Font = IECharFormatFont(single);
        const TFontMetrics fm = canvas.FontFace().GetPixelMetrics(canvas.FontEmPixels());
        caretBox_ = {startX, startY, startX, startY + fm.Ascent + fm.Descent};
    } else if (caret_ < n && x_[static_cast<size_t>(caret_)] >= 0) {
        const TLine& line = lines_[static_cast<size_t>(LineOf(caret_))];
        caretBox_ = {x_[static_cast<size_t>(caret_)], line.Y, x_[static_cast<size_t>(caret_)], line.Y + line.Height};
    } else {
        // Reached with the caret after the last character or on a clipped one. If the character
        // before it is clipped too, the caret goes to the left edge of the last line shown.
        const TLine& line = lines_.back();
        if (line.First == line.End) {
            caretBox_ = {startX, line.Y, startX, line.Y + line.Height};
        } else {
            const auto p = static_cast<size_t>(std::max(0, std::min(caret_, n) - 1));
            const int32_t cx = x_[p] >= 0 ? x_[p] + w_[p] : startX;
            caretBox_ = {cx, line.Y, cx, line.Y + line.Height};
        }
    }

    // 6. Drawing, at the zoom: positions and font heights scaled. An alpha
    // mask keeps the caller's colours.
    const TColor callerText = canvas.Font.Color, callerBack = canvas.Brush.Color;
    for (const TDrawn& d : drawn) {
        const auto k = static_cast<size_t>(d.Index);
        const TIECharFormat& f = formatAt(d.Index);
        TCanvasFont font = IECharFormatFont(f);
        font.Height = static_cast<int32_t>(std::trunc(font.Height * zoom));
        // Scaling a small font down can truncate to 0, which is not a usable height.
        if (font.Height == 0) font.Height = -1;
        const bool selected = d.Index >= selStart_ && d.Index < selEnd_;
        TColor text = f.FontColor, back = f.BackColor;
        if (DrawingAlpha) text = callerText, back = callerBack;
        const int32_t px = left + static_cast<int32_t>(std::trunc(d.X * zoom));
        // The width is the difference of two scaled edges, so neighbouring cells meet without a
        // gap. At zoom 1.5, a cell at 3 with width 3 covers 4 to 9, and the next one starts at 9.
        const int32_t pw = static_cast<int32_t>(std::trunc((d.X + static_cast<int32_t>(w_[k])) * zoom)) -
                           static_cast<int32_t>(std::trunc(d.X * zoom));
        const int32_t lineTop = top + static_cast<int32_t>(std::trunc(d.LineTop * zoom));
        const int32_t lineBottom = top + static_cast<int32_t>(std::trunc((d.LineTop + d.LineHeight) * zoom));
        if (selected) {
            // Inverting and masking to 24 bits swaps black and white and keeps the top byte of the
            // colour clear.
            text = ~text & 0xFFFFFF;
            back = ~back & 0xFFFFFF;
        }
        // A selected character is filled even if its own brush is clear; otherwise the selection
        // would not show behind it.
        if (selected || f.BrushStyle != bsClear) {
            TIECanvas ie(canvas, false, false);
            ie.Brush.SetColor(back);
            ie.Brush.SetStyle(selected ? bsSolid : static_cast<TBrushStyle>(f.BrushStyle));
            ie.FillRect({px, lineTop, px + pw, lineBottom});
        }
        const char16_t c = memo_.Text[k];
        // Comes after the fill, so spaces and line feeds show their background or selection
        // although they have no glyph.
        if (c <= 32 || c == 127) continue;
        const std::u16string glyph = GlyphAt(memo_.Text, k);
        if (glyph.empty()) continue;
        canvas.Font = font;
        canvas.Font.Color = text;
        const TFontMetrics fm = canvas.FontFace().GetPixelMetrics(canvas.FontEmPixels());
        canvas.Brush.Style = BS_NULL;
        const int32_t baseline = top + static_cast<int32_t>(std::trunc(d.Baseline * zoom));
        // TextOut is given the top of the text, so the ascent is taken off the shared baseline;
        // this lines up different font sizes within a line.
        canvas.TextOut(px, baseline - fm.Ascent, glyph);
    }

    // Positions in pixels from here on.
    if (zoom != 1.0) {
        for (size_t k = 0; k < x_.size(); ++k) {
            // A clipped position must stay -1: at zoom 0.5 it would truncate to 0 and pass for a
            // real one.
            if (x_[k] < 0) continue;
            const int32_t x0 = x_[k];
            x_[k] = static_cast<int32_t>(std::trunc(x0 * zoom));
            y_[k] = static_cast<int32_t>(std::trunc(y_[k] * zoom));
            w_[k] = static_cast<int32_t>(std::trunc((x0 + w_[k]) * zoom)) - x_[k];
        }
        for (TLine& line : lines_) {
            const int32_t y0 = line.Y;
            line.Y = static_cast<int32_t>(std::trunc(y0 * zoom));
            line.Height = static_cast<int32_t>(std::trunc((y0 + line.Height) * zoom)) - line.Y;
        }
        caretBox_ = {static_cast<int32_t>(std::trunc(caretBox_.Left * zoom)),
                     static_cast<int32_t>(std::trunc(caretBox_.Top * zoom)),
                     static_cast<int32_t>(std::trunc(caretBox_.Right * zoom)),
                     static_cast<int32_t>(std::trunc(caretBox_.Bottom * zoom))};
    }
}

// ---------------------------------------------------------------- the single-line editor

TIEEdit::TIEEdit(TComponent* owner) : TEdit(owner) {
    HandleMessage(WM_CHAR, [](TMessage& m, const TMessageHandler& inherited) {
        if (m.WParam == VK_TAB) {
            m.Result = 1;
            return;
        }
        inherited(m);
    });
}
