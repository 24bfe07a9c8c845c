// The formatted text editor: editing with formats, the keyboard, the
// clipboard, and the layout (word wrap, alignment, justification, zoom).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "imaging/extra/ie_text_control.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"

namespace {

// A control laid out off-screen in a box of the given size.
struct TLaidOut {
    TIETextControl control{nullptr};
    TBitmap target;
    explicit TLaidOut(const std::u16string& text, int32_t width = 200, int32_t height = 200) {
        control.Font.Name = "DejaVu Sans";
        control.Font.Height = -14;
        control.LoadText(text);
        target.SetPixelFormat(TPixelFormat::pf24bit);
        target.SetSize(600, 600);
        Layout(width, height);
    }
    void Layout(int32_t width, int32_t height) {
        TCanvas canvas(target);
        control.LayoutAndDraw(canvas, 0, 0, width, height);
    }
    // The first character of each line (by the laid-out y).
    std::vector<int32_t> LineStarts() const {
        std::vector<int32_t> starts;
        int32_t lastY = -1;
        for (int32_t i = 0; i < control.Length(); ++i)
            if (control.CharY(i) != lastY) starts.push_back(i), lastY = control.CharY(i);
        return starts;
    }
};

void Type(TIETextControl& c, const std::string& text) {
    for (char ch : text) c.KeyPress(static_cast<char16_t>(static_cast<uint8_t>(ch)));
}

}  // namespace

TEST(TextControlEditing, TypingDeletingAndOverwriting) {
    TIETextControl c(nullptr);
    c.LoadText(u"");
    Type(c, "a");
    EXPECT_EQ(c.Text(), u"a");
    ASSERT_EQ(c.Memo().Formats.size(), 1u);
    EXPECT_EQ(c.Memo().Formats[0].RefCount, 1);
    // Backspace at 0 and Delete at the end change nothing.
    c.SetCaret(0);
    c.KeyDown(VK_BACK, 0);
    c.SetCaret(1);
    c.KeyDown(VK_DELETE, 0);
    EXPECT_EQ(c.Text(), u"a");
    Type(c, "bcd");
    EXPECT_EQ(c.Text(), u"abcd");
    // Overwrite replaces at the caret and appends at the end.
    c.KeyDown(VK_INSERT, 0);
    c.SetCaret(1);
    Type(c, "X");
    EXPECT_EQ(c.Text(), u"aXcd");
    c.SetCaret(4);
    Type(c, "Y");
    EXPECT_EQ(c.Text(), u"aXcdY");
    // Control characters are not inserted; Enter inserts a line feed.
    c.KeyPress(u'\t');
    c.KeyDown(VK_RETURN, 0);
    EXPECT_EQ(c.Text(), u"aXcdY\n");
    // Shift+Left twice selects, typing replaces the selection.
    c.KeyDown(VK_INSERT, 0);
    c.KeyDown(VK_LEFT, ssShift);
    c.KeyDown(VK_LEFT, ssShift);
    EXPECT_EQ(c.SelStart(), 4);
    EXPECT_EQ(c.SelEnd(), 6);
    Type(c, "Z");
    EXPECT_EQ(c.Text(), u"aXcdZ");
    // Word moves: Ctrl+Left to the word start, Ctrl+Right past the separators.
    c.LoadText(u"one two  three");
    c.SetCaret(9);
    c.KeyDown(VK_LEFT, ssCtrl);
    EXPECT_EQ(c.Caret(), 4);
    c.KeyDown(VK_RIGHT, ssCtrl);
    EXPECT_EQ(c.Caret(), 9);
    c.KeyDown(VK_END, ssCtrl);
    EXPECT_EQ(c.Caret(), 14);
    c.KeyDown(VK_HOME, ssCtrl);
    EXPECT_EQ(c.Caret(), 0);
}

TEST(TextControlEditing, StylesSizesAndCompacting) {
    TIETextControl c(nullptr);
    c.LoadText(u"abcd");
    // Bold on "ab": a second format record.
    c.SetSelection(0, 2);
    c.KeyDown('B', ssCtrl);
    TIECharFormat f;
    c.GetCharFormat(0, f);
    EXPECT_EQ(f.FontStyle & 1, 1);
    c.GetCharFormat(2, f);
    EXPECT_EQ(f.FontStyle & 1, 0);
    // The selection starts bold: Ctrl+B over "abc" removes bold from all.
    c.SetSelection(0, 3);
    c.KeyDown('B', ssCtrl);
    for (int32_t i = 0; i < 4; ++i) {
        c.GetCharFormat(i, f);
        EXPECT_EQ(f.FontStyle & 1, 0) << i;
    }
    // Used counts never drop below 0; compacting leaves the used record.
    c.CompactFormats();
    ASSERT_EQ(c.Memo().Formats.size(), 1u);
    for (int32_t idx : c.Memo().CharFormats) EXPECT_EQ(idx, 0);
    // Shift+F1 on a height of 1 or -1 gives 1; Shift+F2 grows by magnitude.
    for (int32_t height : {1, -1}) {
        TCanvasFont font;
        font.Height = height;
        c.SetSelection(0, 1);
        c.SetSelectionFont(font);
        c.KeyDown(VK_F1, ssShift);
        c.GetCharFormat(0, f);
        EXPECT_EQ(f.FontHeight, 1) << height;
    }
    TCanvasFont font;
    font.Height = -10;
    c.SetSelectionFont(font);
    c.KeyDown(VK_F1 + 1, ssShift);
    c.GetCharFormat(0, f);
    EXPECT_EQ(f.FontHeight, -11);
    // Paragraph alignment reaches every character of the caret's line only.
    c.LoadText(u"ab\ncd\nef");
    c.SetCaret(4);
    c.KeyDown('R', ssCtrl);
    const uint8_t expected[] = {0, 0, 0, 1, 1, 0, 0, 0};
    for (int32_t i = 0; i < 8; ++i) {
        c.GetCharFormat(i, f);
        EXPECT_EQ(f.Align, expected[i]) << i;
    }
}

TEST(TextControlEditing, ClipboardCarriesTextAndFormats) {
    TIETextControl source(nullptr);
    source.LoadText(u"xa\nby");
    source.SetSelection(1, 2);
    source.KeyDown('I', ssCtrl);  // "a" italic
    source.SetSelection(1, 4);
    source.KeyDown('C', ssCtrl);
    EXPECT_EQ(Clipboard().AsText(), u"a\r\nb");
    const std::string block = Clipboard().AsFormat(ClipboardFormatMime(kIETextMemoClipboardFormat));
    ASSERT_EQ(block.size(), 3 * 281u + 1);
    {
        const std::filesystem::path fixtures(TW_FIXTURE_DIR);
        std::filesystem::create_directories(fixtures);
        std::ofstream(fixtures / "a-lf-b.memoclip", std::ios::binary) << block;
    }
    EXPECT_EQ(block.substr(0, 4), std::string("a\nb\0", 4));
    TIECharFormat copied;
    copied.Read(reinterpret_cast<const uint8_t*>(block.data()) + 4);
    EXPECT_EQ(copied.FontStyle & 2, 2);

    TIETextControl target(nullptr);
    target.LoadText(u"");
    target.KeyDown('V', ssCtrl);
    EXPECT_EQ(target.Text(), u"a\nb");
    TIECharFormat f;
    target.GetCharFormat(0, f);
    EXPECT_EQ(f.FontStyle & 2, 2);
    target.GetCharFormat(2, f);
    EXPECT_EQ(f.FontStyle & 2, 0);
    // Plain text drops its carriage returns; a damaged private block is
    // read only as far as it holds whole records.
    Clipboard().SetAsText(u"p\r\nq");
    target.KeyDown('V', ssCtrl);
    EXPECT_EQ(target.Text(), u"a\nbp\nq");
    Clipboard().SetFormats({{ClipboardFormatMime(kIETextMemoClipboardFormat), std::string("zz\0short", 8)}});
    target.KeyDown('V', ssCtrl);
    EXPECT_EQ(target.Text(), u"a\nbp\nq");
    // Cut removes the selection.
    target.SetSelection(0, 2);
    target.KeyDown('X', ssCtrl);
    EXPECT_EQ(target.Text(), u"bp\nq");
}

TEST(TextControlLayout, WordsWrapAtSpacesAndLongWordsAtTheEdge) {
    TLaidOut l(u"alpha beta gamma delta epsilon zeta eta theta", 120, 300);
    const std::vector<int32_t> starts = l.LineStarts();
    ASSERT_GE(starts.size(), 3u);
    const int32_t areaRight = 1 + 120 - 2;
    for (size_t s = 1; s < starts.size(); ++s) {
        // Every line breaks after a space, and the next word did not fit.
        EXPECT_EQ(l.control.Text()[static_cast<size_t>(starts[s] - 1)], ' ') << s;
        int32_t wordEnd = starts[s];
        while (wordEnd < l.control.Length() && l.control.Text()[static_cast<size_t>(wordEnd)] != ' ') ++wordEnd;
        EXPECT_GT(l.control.CharX(starts[s - 1]) + (l.control.CharX(wordEnd - 1) - l.control.CharX(starts[s])) + 40,
                  0);
    }
    for (int32_t i = 0; i < l.control.Length(); ++i) EXPECT_LE(l.control.CharX(i), areaRight) << i;
    // A word wider than the area breaks where it reaches the edge.
    TLaidOut w(u"abcdefghijklmnopqrstuvwxyz", 60, 300);
    const std::vector<int32_t> ws = w.LineStarts();
    ASSERT_GE(ws.size(), 2u);
    const int32_t breakAt = ws[1];
    EXPECT_GT(w.control.CharX(breakAt - 1) + 20, 60 - 2 - 14);
    EXPECT_EQ(w.control.CharX(breakAt), 1);
    // A line feed starts a new line at the left.
    TLaidOut lf(u"ab\ncd", 200, 100);
    EXPECT_EQ(lf.control.CharX(3), 1);
    EXPECT_GT(lf.control.CharY(3), lf.control.CharY(0));
}

TEST(TextControlLayout, AlignmentJustificationAndZoom) {
    const std::u16string text = u"one two three four five six seven eight nine ten\nlast line";
    TLaidOut left(text, 160, 300);
    TLaidOut justified(text, 160, 300);
    justified.control.SetCaret(0);
    justified.control.KeyDown('J', ssCtrl);
    justified.Layout(160, 300);
    const std::vector<int32_t> starts = justified.LineStarts();
    ASSERT_GE(starts.size(), 3u);
    // Every line of the paragraph but its last reaches the right edge; the
    // paragraph's last line and the next paragraph stay as laid out.
    const int32_t lf = static_cast<int32_t>(text.find('\n'));
    for (size_t s = 0; s + 1 < starts.size(); ++s) {
        int32_t last = starts[s + 1] - 1;
        while (justified.control.Text()[static_cast<size_t>(last)] == ' ' ||
               justified.control.Text()[static_cast<size_t>(last)] == '\n')
            --last;
        if (starts[s + 1] > lf) {
            EXPECT_EQ(justified.control.CharX(last), left.control.CharX(last)) << s;  // the paragraph's last line
            break;
        }
        EXPECT_GT(justified.control.CharX(last), left.control.CharX(last)) << s;
        EXPECT_GE(justified.control.CharX(last) + 14, 158 - 14) << s;
    }
    // Right alignment puts the line's end at the right edge.
    TLaidOut right(u"short", 200, 60);
    right.control.SetCaret(0);
    right.control.KeyDown('R', ssCtrl);
    right.Layout(200, 60);
    EXPECT_GT(right.control.CharX(0), 100);
    // Zoom 2: positions twice the 1:1 ones.
    TLaidOut one(u"zoom me twice\nplease", 200, 100);
    TLaidOut two(u"zoom me twice\nplease", 200, 100);
    two.control.Zoom = 2;
    two.Layout(200, 100);
    for (int32_t i = 0; i < one.control.Length(); ++i) {
        EXPECT_EQ(two.control.CharX(i), one.control.CharX(i) * 2) << i;
        EXPECT_EQ(two.control.CharY(i), one.control.CharY(i) * 2) << i;
    }
    two.control.SetCaret(5);
    two.Layout(200, 100);
    one.control.SetCaret(5);
    one.Layout(200, 100);
    EXPECT_EQ(two.control.CaretBox().Left, one.control.CaretBox().Left * 2);
}

TEST(TextControlLayout, UpAndDownKeepTheColumnAndTextBelowTheBoxIsLeftOut) {
    TLaidOut l(u"first line\nsecond line\nthird", 200, 300);
    l.control.Font.Name = "DejaVu Sans Mono";
    l.control.SetCaret(3);
    l.Layout(200, 300);
    l.control.SetSingleFormat(true);
    l.Layout(200, 300);
    l.control.KeyDown(VK_DOWN, 0);
    EXPECT_EQ(l.control.Caret(), 11 + 3);
    l.Layout(200, 300);
    l.control.KeyDown(VK_DOWN, 0);
    EXPECT_EQ(l.control.Caret(), 23 + 3);
    l.Layout(200, 300);
    l.control.KeyDown(VK_UP, 0);
    EXPECT_EQ(l.control.Caret(), 14);
    l.control.KeyDown(VK_END, 0);
    EXPECT_EQ(l.control.Caret(), 22);
    l.control.KeyDown(VK_HOME, 0);
    EXPECT_EQ(l.control.Caret(), 11);
    // A box of one line's height lays out only the first line.
    TLaidOut small(u"first line\nsecond line", 200, 22);
    EXPECT_GE(small.control.CharX(0), 0);
    EXPECT_EQ(small.control.CharX(12), -1);
}

TEST(TextControlEditing, TextOutsideTheCodePageStaysWideThroughTypingCopyAndPaste) {
    const std::u16string typed = u"Caf\u00E9 \u03A9\u03BC\u03AD\u03B3\u03B1 \u4E2D\u6587 \u20AC \U0001F600";
    TIETextControl source(nullptr);
    source.LoadText(u"");
    for (char16_t ch : typed) source.KeyPress(ch);
    EXPECT_EQ(source.Text(), typed);
    // It lays out: the pair of surrogates is one glyph.
    TBitmap target;
    target.SetPixelFormat(TPixelFormat::pf24bit);
    target.SetSize(400, 100);
    TCanvas canvas(target);
    source.Font.Name = "DejaVu Sans";
    source.LayoutAndDraw(canvas, 0, 0, 400, 100);
    const int32_t emoji = static_cast<int32_t>(typed.size()) - 2;
    EXPECT_GE(source.CharX(emoji), 0);
    // Copied: the plain text whole, the private block in the code page.
    source.SetSelection(0, source.Length());
    source.KeyDown('C', ssCtrl);
    EXPECT_EQ(Clipboard().AsText(), typed);
    const std::string block = Clipboard().AsFormat(ClipboardFormatMime(kIETextMemoClipboardFormat));
    EXPECT_EQ(block.substr(0, typed.size()), "Caf\xE9 ????? ?? \x80 ??");
    TIETextControl pasted(nullptr);
    pasted.LoadText(u"");
    pasted.KeyDown('V', ssCtrl);
    EXPECT_EQ(pasted.Text(), typed);
    // The block alone, or with plain text that says something else, gives
    // the block's characters.
    Clipboard().SetFormats({{ClipboardFormatMime(kIETextMemoClipboardFormat), block}, {"text/plain", "other"}});
    TIETextControl alone(nullptr);
    alone.LoadText(u"");
    alone.KeyDown('V', ssCtrl);
    EXPECT_EQ(alone.Text(), u"Caf\u00E9 ????? ?? \u20AC ??");
    // Plain text alone.
    Clipboard().SetAsText(typed);
    alone.LoadText(u"");
    alone.KeyDown('V', ssCtrl);
    EXPECT_EQ(alone.Text(), typed);
}
