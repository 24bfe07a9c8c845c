// The Rich Edit 2.0 control on Qt's offscreen plugin, through its own
// interfaces: wide text and lines, the selection, character and paragraph
// attributes, RTF streaming, addresses and their click events, undo and the
// change event, set up as the main window's text editor is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "controls/ui/richedit2.h"
#include "controls/ui/ucforms.h"
#include "platform/codepage.h"
#include "platform/rtf.h"
#include "platform/ui/dialogs.h"
#include "platform/testing/test_support.h"
#include "platform/ui/qt/qt_testing.h"
#include "controls/ui/tests/require_qt.h"

namespace {

// A form with a rich edit set up as the main window's text editor.
struct TEditorForm {
    TUcForm Form{nullptr};
    TRichEdit98* Edit = nullptr;
    TEditorForm() {
        Form.SetBounds(60, 60, 480, 300);
        Edit = new TRichEdit98(&Form);
        Edit->SetBounds(10, 10, 440, 240);
        Edit->SetAutoURLDetect(adNone);
        Edit->SetLanguage(2052);
        Edit->SetLangOptions(loAutoFont);
        Edit->SetUndoLimit(0);
        Edit->SetScrollBars(ssBoth);
        Edit->Font.Name = "DejaVu Sans";
        Edit->Font.SetSize(12);
        Edit->SetParent(&Form);
        Form.Show();
    }
    void Select(int start, int length) {
        Edit->SetSelStart(start);
        Edit->SetSelLength(length);
    }
};

std::string SaveText(TRichEdit98& edit, TOutputFormat format) {
    edit.OutputFormat = format;
    TMemoryStream stream;
    edit.Lines().SaveToStream(stream);
    return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

void LoadText(TRichEdit98& edit, const std::string& bytes, TInputFormat format = ifRTF) {
    edit.InputFormat = format;
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    edit.Lines().LoadFromStream(stream);
}

// Every character's attributes, as the selection attributes read them.
struct TCharAttributes {
    bool Bold, Italic, StrikeOut;
    int Underline, Size;
    std::string Name;
    TColor Color;
    int16_t Style;
    bool operator==(const TCharAttributes&) const = default;
};
std::vector<TCharAttributes> AttributesOf(TEditorForm& f) {
    std::vector<TCharAttributes> all;
    const int length = static_cast<int>(f.Edit->GetWideText().size());
    for (int i = 0; i < length; ++i) {
        f.Select(i, 1);
        TTextAttributes98& a = f.Edit->SelAttributes();
        all.push_back({a.GetBold(), a.GetItalic(), a.GetStrikeOut(), a.GetUnderlineType(), a.GetSize(), a.GetName(),
                       a.GetColor(), a.GetCharStyle()});
    }
    return all;
}

// Formats "one two three" with every attribute on "two".
void FormatTwo(TEditorForm& f) {
    f.Edit->SetWideText(u"one two three\rsecond line");
    f.Select(4, 3);
    TTextAttributes98& a = f.Edit->SelAttributes();
    a.SetBold(true);
    a.SetItalic(true);
    a.SetUnderlineType(1);
    a.SetStrikeOut(true);
    a.SetSize(18);
    a.SetName("DejaVu Serif");
    a.SetColor(RGBColor(200, 0, 0));
    a.SetCharStyle(7);
    f.Select(14, 6);
    a.SetCharStyle(3);
}

// FormatTwo with the second paragraph centred; every character's
// attributes.
std::vector<TCharAttributes> FormatTwoCentred(TEditorForm& f) {
    FormatTwo(f);
    f.Select(14, 0);
    f.Edit->Paragraph().SetAlignment(taCenter);
    return AttributesOf(f);
}

}  // namespace

TEST(RichEdit, WideTextSelectionAndLinesWithOneCRAParagraph) {
    REQUIRE_QT();
    TEditorForm f;
    const WideString text = u"a\U0001F600b\r中文\rالعربية";
    f.Edit->SetWideText(text);
    EXPECT_EQ(f.Edit->GetWideText(), text);
    EXPECT_EQ(f.Edit->WideLines().GetCount(), 3);
    EXPECT_EQ(f.Edit->WideLines().Get(0), u"a\U0001F600b");
    EXPECT_EQ(f.Edit->WideLines().Get(2), u"العربية");
    // The ANSI lines go through the code page of Language 2052.
    EXPECT_EQ(f.Edit->Lines().Get(1), WideToMultiByte(u"中文", 936));
    f.Select(1, 2);
    EXPECT_EQ(f.Edit->GetSelText(), u"\U0001F600");
    f.Edit->SetSelText(u"X\rY");
    EXPECT_EQ(f.Edit->GetWideText(), u"aX\rYb\r中文\rالعربية");
    EXPECT_EQ(f.Edit->GetSelStart(), 4);
    EXPECT_EQ(f.Edit->GetSelLength(), 0);
    // ANSI text through the language's code page.
    const std::string gbk = WideToMultiByte(u"汉字", 936);
    f.Edit->SetText(gbk);
    EXPECT_EQ(f.Edit->GetWideText(), u"汉字");
    f.Edit->SetLanguage(1033);
    f.Edit->SetText(gbk);
    EXPECT_EQ(f.Edit->GetWideText(), MultiByteToWide(gbk, 1252));

    // The line lists' edges.
    TWideRichEditStrings98& lines = f.Edit->WideLines();
    f.Edit->Clear();
    EXPECT_EQ(lines.GetCount(), 0);
    lines.Add(u"a");
    lines.Add(u"b");
    EXPECT_EQ(f.Edit->GetWideText(), u"a\rb\r");
    EXPECT_EQ(lines.GetCount(), 2);
    lines.Put(2, u"c");  // the trailing empty line
    EXPECT_EQ(f.Edit->GetWideText(), u"a\rb\rc");
    f.Edit->SetWideText(u"abc");
    lines.Insert(1, u"x");
    EXPECT_EQ(f.Edit->GetWideText(), u"abc\rx");
    lines.Delete(5);  // no such line
    f.Edit->SetWideText(u"abc");
    lines.Delete(0);
    EXPECT_EQ(f.Edit->GetWideText(), u"");
    f.Edit->SetWideText(WideString(5000, u'w') + u"\rz");
    EXPECT_EQ(lines.Get(0), WideString(4096, u'w'));
    lines.SetTextStr(u"one\r\ntwo\nthree");
    EXPECT_EQ(f.Edit->GetWideText(), u"one\rtwo\rthree\r");
    EXPECT_EQ(f.Edit->Lines().GetTextStr(), "one\r\ntwo\r\nthree\r\n");
    // An insertion the text limit cuts short is an error.
    f.Edit->SetMaxLength(20);
    EXPECT_THROW(lines.Add(u"far too long for the rest"), EOutOfResources);
}

TEST(RichEdit, CharacterAttributesOnASelectionAtTheCaretAndOfAMixedSelection) {
    REQUIRE_QT();
    TEditorForm f;
    FormatTwo(f);
    TTextAttributes98& a = f.Edit->SelAttributes();
    f.Select(4, 3);
    EXPECT_TRUE(a.GetBold());
    EXPECT_TRUE(a.GetItalic());
    EXPECT_EQ(a.GetUnderlineType(), 1);
    EXPECT_TRUE(a.GetStrikeOut());
    EXPECT_EQ(a.GetSize(), 18);
    EXPECT_EQ(a.GetName(), "DejaVu Serif");
    EXPECT_EQ(a.GetColor(), RGBColor(200, 0, 0));
    EXPECT_EQ(a.GetCharStyle(), 7);
    EXPECT_EQ(a.GetStyle(), fsBold | fsItalic | fsUnderline | fsStrikeOut);
    // The text around keeps its own.
    f.Select(0, 3);
    EXPECT_FALSE(a.GetBold());
    EXPECT_EQ(a.GetCharStyle(), 0);
    EXPECT_EQ(a.GetColor(), static_cast<TColor>(f.Edit->Font.Color)) << "the font's colour, from the default attributes";
    EXPECT_EQ(a.GetName(), "DejaVu Sans");
    EXPECT_EQ(a.GetSize(), 12);
    // A mixed selection: the first character's values, and the mask says
    // which attributes the whole selection shares.
    f.Select(2, 4);
    EXPECT_FALSE(a.GetBold());
    EXPECT_EQ(a.GetCharStyle(), 0);
    const uint32_t same = a.ConsistentAttributes();
    EXPECT_EQ(same & (CFM_BOLD | CFM_STYLE | CFM_SIZE | CFM_FACE | CFM_COLOR), 0u);
    EXPECT_NE(same & CFM_SUBSCRIPT, 0u);
    // One attribute at a time: bold leaves colour, face and style number.
    f.Select(4, 3);
    a.SetBold(false);
    EXPECT_EQ(a.GetColor(), RGBColor(200, 0, 0));
    EXPECT_EQ(a.GetName(), "DejaVu Serif");
    EXPECT_EQ(a.GetCharStyle(), 7);
    // Sizes are twips: 11 points is 220; 230 reads as 11.
    a.SetSize(11);
    CHARFORMAT2W raw;
    a.GetCharFormat(raw);
    EXPECT_EQ(raw.yHeight, 220);
    raw.dwMask = CFM_SIZE;
    raw.yHeight = 230;
    a.SetCharFormat(raw);
    EXPECT_EQ(a.GetSize(), 11);
    // The window's text colour is kept as such, not as its value.
    a.SetColor(clWindowText98);
    EXPECT_EQ(a.GetColor(), clWindowText98);
    // At the caret, word formatting formats the word around it.
    f.Select(10, 0);
    a.SetBold(true);
    f.Select(8, 5);
    EXPECT_TRUE(a.GetBold());
    f.Select(7, 1);
    EXPECT_FALSE(a.GetBold()) << "the blank before the word";
    // Without it, only what is typed next.
    f.Edit->WordFormatting = false;
    f.Select(1, 0);
    a.SetItalic(true);
    f.Select(0, 3);
    EXPECT_FALSE(a.GetItalic());
    // The default attributes follow the control's font.
    EXPECT_EQ(f.Edit->DefAttributes().GetName(), "DejaVu Sans");
    EXPECT_EQ(f.Edit->DefAttributes().GetSize(), 12);
    // With no window, every getter reads zero.
    TRichEdit98 loose(nullptr);
    EXPECT_EQ(loose.SelAttributes().GetColor(), 0);
    EXPECT_FALSE(loose.SelAttributes().GetBold());
    loose.SelAttributes().SetBold(true);
}

TEST(RichEdit, ParagraphAttributesOfTheSelectedParagraphs) {
    REQUIRE_QT();
    TEditorForm f;
    f.Edit->SetWideText(u"first\rsecond\rthird");
    TParaAttributes98& p = f.Edit->Paragraph();
    f.Select(8, 0);
    p.SetAlignment(taCenter);
    p.SetFirstIndent(10);
    p.SetLeftIndent(5);
    p.SetRightIndent(3);
    p.SetNumbering(nsBullet);
    p.SetTab(0, 36);
    p.SetTab(1, 72);
    EXPECT_EQ(p.GetAlignment(), taCenter);
    EXPECT_EQ(p.GetFirstIndent(), 10);
    EXPECT_EQ(p.GetLeftIndent(), 5);
    EXPECT_EQ(p.GetRightIndent(), 3);
    EXPECT_EQ(p.GetNumbering(), nsBullet);
    EXPECT_EQ(p.GetTabCount(), 2);
    EXPECT_EQ(p.GetTab(1), 72);
    f.Select(0, 2);
    EXPECT_EQ(p.GetAlignment(), taLeftJustify);
    EXPECT_EQ(p.GetNumbering(), nsNone);
    // Over all three: what they do not share is left out of the mask.
    f.Edit->SelectAll();
    const PARAFORMAT2 all = p.GetParaFormat();
    EXPECT_EQ(all.dwMask & (PFM_ALIGNMENT | PFM_NUMBERING | PFM_STARTINDENT), 0u);
    p.SetAlignment(taRightJustify);
    f.Select(15, 0);
    EXPECT_EQ(p.GetAlignment(), taRightJustify);
    EXPECT_EQ(p.GetFirstIndent(), 0);
    f.Select(8, 0);
    EXPECT_EQ(p.GetFirstIndent(), 10) << "the other attributes stay";
}

TEST(RichEdit, ANewWindowKeepsTheFormattingTheSelectionAndTheStreamingOptions) {
    REQUIRE_QT();
    TEditorForm f;
    const std::vector<TCharAttributes> before = FormatTwoCentred(f);
    f.Select(4, 3);
    f.Edit->OutputFormat = ofText;
    f.Edit->InputFormat = ifText;
    f.Edit->SelectedInOut = true;
    int changes = 0;
    f.Edit->OnChange = [&](TComponent*) { ++changes; };
    f.Edit->RecreateWnd();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.Edit->GetSelStart(), 4);
    EXPECT_EQ(f.Edit->GetSelLength(), 3);
    EXPECT_EQ(f.Edit->GetWideText(), u"one two three\rsecond line");
    EXPECT_EQ(AttributesOf(f), before);
    f.Select(14, 0);
    EXPECT_EQ(f.Edit->Paragraph().GetAlignment(), taCenter);
    EXPECT_EQ(f.Edit->OutputFormat, ofText);
    EXPECT_EQ(f.Edit->InputFormat, ifText);
    EXPECT_TRUE(f.Edit->SelectedInOut);
    EXPECT_FALSE(f.Edit->CanUndo());
    // Moving to another parent makes a new window too.
    TUcForm other{nullptr};
    other.SetBounds(60, 60, 480, 300);
    other.Show();
    f.Edit->SetParent(&other);
    f.Select(4, 3);
    EXPECT_TRUE(f.Edit->SelAttributes().GetBold());
    EXPECT_EQ(f.Edit->SelAttributes().GetCharStyle(), 7);
    f.Edit->SetParent(&f.Form);
}

namespace {

// Every attribute the window holds, each on a word of its own: the raw
// records of every character, and what each word was given.
struct TAttributeCase {
    const char* Name;
    std::function<void(TTextAttributes98&)> Set;
    std::function<bool(const TTextAttributes98&)> Holds;
};
const std::vector<TAttributeCase>& AttributeCases() {
    static const std::vector<TAttributeCase> cases = {
        {"link", [](auto& a) { a.SetLink(true); }, [](const auto& a) { return a.GetLink(); }},
        {"small caps", [](auto& a) { a.SetSmallCaps(true); }, [](const auto& a) { return a.GetSmallCaps(); }},
        {"all caps", [](auto& a) { a.SetAllCaps(true); }, [](const auto& a) { return a.GetAllCaps(); }},
        {"hidden", [](auto& a) { a.SetHidden(true); }, [](const auto& a) { return a.GetHidden(); }},
        {"outline", [](auto& a) { a.SetOutline(true); }, [](const auto& a) { return a.GetOutline(); }},
        {"shadow", [](auto& a) { a.SetShadow(true); }, [](const auto& a) { return a.GetShadow(); }},
        {"emboss", [](auto& a) { a.SetEmboss(true); }, [](const auto& a) { return a.GetEmboss(); }},
        {"imprint", [](auto& a) { a.SetImprint(true); }, [](const auto& a) { return a.GetImprint(); }},
        {"raised", [](auto& a) { a.SetOffset(3); }, [](const auto& a) { return a.GetOffset() == 3; }},
        {"lowered", [](auto& a) { a.SetOffset(-1.5); }, [](const auto& a) { return a.GetOffset() == -1.5; }},
        {"spacing", [](auto& a) { a.SetSpacing(1.5); }, [](const auto& a) { return a.GetSpacing() == 1.5; }},
        {"kerning", [](auto& a) { a.SetKerning(14); }, [](const auto& a) { return a.GetKerning() == 14; }},
        {"language", [](auto& a) { a.SetLanguage(1031); }, [](const auto& a) { return a.GetLanguage() == 1031; }},
        {"weight 600", [](auto& a) { a.SetWeight(600); }, [](const auto& a) { return a.GetWeight() == 600; }},
        {"weight 300", [](auto& a) { a.SetWeight(300); }, [](const auto& a) { return a.GetWeight() == 300; }},
        {"animation", [](auto& a) { a.SetAnimation(2); }, [](const auto& a) { return a.GetAnimation() == 2; }},
        {"protected",
         [](auto& a) {
             CHARFORMAT2W raw;
             TTextAttributes98::InitCharFormat(raw);
             raw.dwMask = CFM_PROTECTED;
             raw.dwEffects = CFE_PROTECTED;
             a.SetCharFormat(raw);
         },
         [](const auto& a) {
             CHARFORMAT2W raw;
             a.GetCharFormat(raw);
             return (raw.dwEffects & CFE_PROTECTED) != 0;
         }},
    };
    return cases;
}

// Each case's word is "wN " at 3 N, in style N + 1 and bold from the
// sixth on.
void FormatEveryAttribute(TEditorForm& f) {
    const auto& cases = AttributeCases();
    std::u16string text;
    for (size_t i = 0; i < cases.size(); ++i) text += u"w" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u" ";
    f.Edit->SetWideText(text);
    for (size_t i = 0; i < cases.size(); ++i) {
        f.Select(static_cast<int>(3 * i), 2);
        TTextAttributes98& a = f.Edit->SelAttributes();
        a.SetCharStyle(static_cast<int16_t>(i + 1));
        if (i >= 6) a.SetBold(true);
        cases[i].Set(a);
    }
}

// Every character's whole record as the window reports it.
std::vector<std::string> RecordsOf(TEditorForm& f) {
    std::vector<std::string> all;
    const int length = static_cast<int>(f.Edit->GetWideText().size());
    for (int i = 0; i < length; ++i) {
        f.Select(i, 1);
        CHARFORMAT2W r;
        f.Edit->SelAttributes().GetCharFormat(r);
        all.push_back(FormatStr("%d: effects %x weight %u height %d offset %d spacing %d kerning %u lcid %u style %d "
                                "underline %u animation %u colour %x back %x face %s",
                                i, r.dwEffects, r.wWeight, r.yHeight, r.yOffset, r.sSpacing, r.wKerning, r.lcid,
                                r.sStyle, r.bUnderlineType, r.bAnimation, r.crTextColor, r.crBackColor,
                                WideToUtf8(r.szFaceName).c_str()));
    }
    return all;
}

void ExpectEveryAttribute(TEditorForm& f, const std::vector<std::string>& before) {
    EXPECT_EQ(RecordsOf(f), before);
    const auto& cases = AttributeCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        f.Select(static_cast<int>(3 * i), 2);
        EXPECT_TRUE(cases[i].Holds(f.Edit->SelAttributes())) << cases[i].Name;
    }
}

}  // namespace

TEST(RichEdit, ANewWindowAndItsRtfKeepEveryCharacterAttribute) {
    REQUIRE_QT();
    TEditorForm f;
    FormatEveryAttribute(f);
    const std::vector<std::string> before = RecordsOf(f);
    const auto& cases = AttributeCases();
    for (size_t i = 0; i < cases.size(); ++i) {
        f.Select(static_cast<int>(3 * i), 2);
        ASSERT_TRUE(cases[i].Holds(f.Edit->SelAttributes())) << cases[i].Name << " as set";
    }
    f.Edit->RecreateWnd();
    ExpectEveryAttribute(f, before);
    // The same through the RTF the control writes.
    TEditorForm g;
    LoadText(*g.Edit, SaveText(*f.Edit, ofRTF));
    ExpectEveryAttribute(g, before);
}

TEST(RichEdit, RtfStreamsOutAndBackInRunByRunAndOnlyTheSelectionWhenAsked) {
    REQUIRE_QT();
    TEditorForm f;
    const std::vector<TCharAttributes> before = FormatTwoCentred(f);
    const std::string rtf = SaveText(*f.Edit, ofRTF);
    ASSERT_TRUE(LooksLikeRtf(rtf)) << rtf;

    TEditorForm g;
    LoadText(*g.Edit, rtf);
    EXPECT_EQ(g.Edit->GetWideText(), f.Edit->GetWideText());
    EXPECT_EQ(AttributesOf(g), before);
    g.Select(14, 0);
    EXPECT_EQ(g.Edit->Paragraph().GetAlignment(), taCenter);
    // What the loaded text looks like, for a person to look at.
    g.Edit->SetSelStart(0);
    std::filesystem::create_directories(TW_ARTIFACT_DIR);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(g.Form, std::string(TW_ARTIFACT_DIR) + "/richedit-loaded.png"));
    // The form property carries the same.
    EXPECT_TRUE(f.Edit->HasRTFProperty());
    TEditorForm h;
    EXPECT_FALSE(h.Edit->HasRTFProperty());
    h.Edit->ReadRTFProperty(f.Edit->WriteRTFProperty());
    EXPECT_EQ(AttributesOf(h), before);

    // Only the selection out, and a load that replaces only the selection.
    f.Select(4, 3);
    f.Edit->SelectedInOut = true;
    const std::string two = SaveText(*f.Edit, ofRTF);
    EXPECT_EQ(ReadRtf(two).PlainText(), u"two");
    g.Edit->SetWideText(u"[here]");
    g.Select(1, 4);
    g.Edit->SelectedInOut = true;
    LoadText(*g.Edit, two);
    EXPECT_EQ(g.Edit->GetWideText(), u"[two]");
    g.Select(1, 3);
    EXPECT_TRUE(g.Edit->SelAttributes().GetBold());
    EXPECT_EQ(g.Edit->SelAttributes().GetCharStyle(), 7);
    g.Edit->SelectedInOut = false;

    // Text that is not RTF loads as plain text; broken RTF reads safely.
    LoadText(*g.Edit, "plain {text}\r\nline two");
    EXPECT_EQ(g.Edit->GetWideText(), u"plain {text}\rline two");
    LoadText(*g.Edit, "{\\rtf1 {\\b bold}} trailing");
    EXPECT_EQ(g.Edit->GetWideText(), u"bold");
    LoadText(*g.Edit, "{\\rtf1 {{{\\i open");
    EXPECT_EQ(g.Edit->GetWideText(), u"open");
    // Plain text and UTF-16 out and in.
    g.Edit->SetWideText(u"é 中\rz");
    EXPECT_EQ(SaveText(*g.Edit, ofText), "\xE9 ?\r\nz");
    const std::string utf16 = SaveText(*g.Edit, ofUnicode);
    LoadText(*g.Edit, utf16, ifUnicode);
    EXPECT_EQ(g.Edit->GetWideText(), u"é 中\rz");
}

TEST(RichEdit, PastingAndDroppingKeepTheFormattingAndTheDropEffectFollowsTheKeys) {
    REQUIRE_QT();
    TEditorForm f;
    const std::vector<TCharAttributes> formatted = FormatTwoCentred(f);
    const std::vector<TCharAttributes> two(formatted.begin() + 4, formatted.begin() + 7);
    // A copy carries the formatting as RTF, for other programs too.
    f.Select(4, 3);
    f.Edit->CopyToClipboard();
    EXPECT_EQ(Clipboard().AsText(), u"two");
    for (const char* type : {"text/rtf", "application/rtf"}) {
        const TRtfDocument copied = ReadRtf(Clipboard().AsFormat(type));
        EXPECT_EQ(copied.PlainText(), u"two") << type;
        ASSERT_FALSE(copied.Paragraphs[0].Runs.empty()) << type;
        EXPECT_TRUE(copied.Paragraphs[0].Runs[0].Format.Bold) << type;
        EXPECT_EQ(copied.Paragraphs[0].Runs[0].Format.Style, 7) << type;
    }
    // Pasted over a selection, in this window and in another one.
    TEditorForm g;
    g.Edit->SetWideText(u"[here]");
    g.Select(1, 4);
    g.Edit->PasteFromClipboard();
    EXPECT_EQ(g.Edit->GetWideText(), u"[two]");
    const std::vector<TCharAttributes> pasted = AttributesOf(g);
    EXPECT_EQ(std::vector<TCharAttributes>(pasted.begin() + 1, pasted.begin() + 4), two);
    EXPECT_EQ(pasted[0].Style, 0);
    EXPECT_FALSE(pasted[4].Bold);
    f.Select(0, 0);
    f.Edit->PasteFromClipboard();
    EXPECT_EQ(f.Edit->GetWideText(), u"twoone two three\rsecond line");
    const std::vector<TCharAttributes> before = AttributesOf(f);
    EXPECT_EQ(std::vector<TCharAttributes>(before.begin(), before.begin() + 3), two);
    // Rich text another program put there, and the limit cuts it.
    Clipboard().SetFormats({{"text/plain", "big red"},
                            {"application/rtf", "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}{\\fs40\\cs5\\cf1 big}"
                                                "{\\i  red\\par more}}"}});
    g.Edit->Clear();
    g.Edit->PasteFromClipboard();
    EXPECT_EQ(g.Edit->GetWideText(), u"big red\rmore");
    // What the pasted text looks like, for a person to look at.
    g.Edit->SetSelStart(0);
    std::filesystem::create_directories(TW_ARTIFACT_DIR);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(g.Form, std::string(TW_ARTIFACT_DIR) + "/richedit-pasted.png"));
    g.Select(0, 3);
    EXPECT_EQ(g.Edit->SelAttributes().GetSize(), 20);
    EXPECT_EQ(g.Edit->SelAttributes().GetCharStyle(), 5);
    EXPECT_EQ(g.Edit->SelAttributes().GetColor(), RGBColor(255, 0, 0));
    g.Select(3, 4);
    EXPECT_TRUE(g.Edit->SelAttributes().GetItalic());
    g.Edit->Clear();
    g.Edit->SetMaxLength(5);
    g.Edit->PasteFromClipboard();
    EXPECT_EQ(g.Edit->GetWideText(), u"big r");
    g.Edit->SetMaxLength(0);
    // Damaged rich text gives the plain text.
    Clipboard().SetFormats({{"text/plain", "plain"}, {"text/rtf", "{\\rtf1 " + std::string(3000, '{') + "x"}});
    g.Edit->Clear();
    g.Edit->PasteFromClipboard();
    EXPECT_EQ(g.Edit->GetWideText(), u"plain");

    // Dropping: the effect by the keys held, among those the source offers.
    const std::string rtf = "{\\rtf1{\\b\\cs9 drop}}";
    struct TDropCase {
        bool Ctrl, Shift;
        int Offered, Effect;
    } const drops[] = {
        {false, false, 1 | 2, 2}, {true, false, 1 | 2, 1}, {true, true, 1 | 2 | 4, 4},
        {true, true, 1 | 2, 0},  // link not offered: the effect stays as offered
        {true, false, 2, 2},
    };
    for (const TDropCase& d : drops) {
        g.Edit->SetWideText(u"ab");
        TPoint at;
        g.Edit->SendToWindow(EM_POSFROMCHAR, reinterpret_cast<intptr_t>(&at), 1);
        const int effect = QtTesting::DropData(*g.Edit, at.X + 1, at.Y + 4, {{"text/plain", "drop"}, {"text/rtf", rtf}},
                                               d.Offered, d.Ctrl, d.Shift);
        if (d.Effect != 0) EXPECT_EQ(effect, d.Effect) << d.Ctrl << d.Shift << d.Offered;
        else EXPECT_NE(effect & d.Offered, 0) << "an offered effect, for Ctrl and Shift without link";
        EXPECT_EQ(g.Edit->GetWideText(), u"adropb");
        g.Select(1, 4);
        EXPECT_TRUE(g.Edit->SelAttributes().GetBold());
        EXPECT_EQ(g.Edit->SelAttributes().GetCharStyle(), 9);
    }
}

TEST(RichEdit, AddressesAreMarkedByTheWindowAndByTheScannerAndAClickReportsThem) {
    REQUIRE_QT();
    TEditorForm f;
    std::vector<WideString> clicked, moved;
    f.Edit->OnURLClick = [&](TComponent*, const WideString& url) { clicked.push_back(url); };
    f.Edit->OnURLMove = [&](TComponent*, const WideString& url) { moved.push_back(url); };
    auto clickAt = [&](int position) {
        TPoint at;
        f.Edit->SendToWindow(EM_POSFROMCHAR, reinterpret_cast<intptr_t>(&at), position);
        QtTesting::MouseMove(*f.Edit, at.X + 2, at.Y + 4);
        QtTesting::MouseClick(*f.Edit, at.X + 2, at.Y + 4);
    };

    // The window's own detection.
    f.Edit->SetAutoURLDetect(adDefault);
    f.Edit->SetWideText(u"see http://example.org/a now");
    f.Select(6, 3);
    EXPECT_TRUE(f.Edit->SelAttributes().GetLink());
    f.Select(0, 3);
    EXPECT_FALSE(f.Edit->SelAttributes().GetLink());
    clickAt(8);
    EXPECT_EQ(clicked, std::vector<WideString>{u"http://example.org/a"});
    EXPECT_EQ(moved, std::vector<WideString>{u"http://example.org/a"});
    clickAt(1);
    EXPECT_EQ(clicked.size(), 1u);

    // The control's own scanner, as the text is typed.
    f.Edit->SetAutoURLDetect(adExtended);
    f.Edit->Clear();
    f.Edit->SetFocus();
    QtTesting::KeyClick(*f.Edit, 0, u"go ftp://files.org and mail me@host.org or @host.org, http: my-site.com");
    const WideString text = f.Edit->GetWideText();
    auto linkOf = [&](const WideString& word) {
        f.Select(static_cast<int>(text.find(word)), static_cast<int>(word.size()));
        return f.Edit->SelAttributes().GetLink();
    };
    EXPECT_TRUE(linkOf(u"ftp://files.org"));
    f.Select(static_cast<int>(text.find(u"ftp")), 3);
    EXPECT_EQ(f.Edit->SelAttributes().GetColor(), f.Edit->URLColor);
    EXPECT_EQ(f.Edit->SelAttributes().GetUnderlineType(), 1);
    EXPECT_FALSE(linkOf(u"and"));
    EXPECT_TRUE(linkOf(u"me@host.org"));
    EXPECT_FALSE(linkOf(u"@host.org,"));
    EXPECT_FALSE(linkOf(u"http:"));
    EXPECT_FALSE(linkOf(u"my-site.com")) << "the hyphen ends the word";
    // The caret stayed at the end, and the link reports its click.
    f.Edit->SetSelStart(static_cast<int>(text.size()));
    clicked.clear();
    clickAt(static_cast<int>(text.find(u"files")));
    EXPECT_EQ(clicked, std::vector<WideString>{u"ftp://files.org"});
    // Without the e-mail type and a scheme the scanner marks nothing.
    f.Edit->SetCustomURLs(TURLCollection{});
    f.Edit->Clear();
    QtTesting::KeyClick(*f.Edit, 0, u"http://plain.org");
    f.Edit->SelectAll();
    EXPECT_FALSE(f.Edit->SelAttributes().GetLink());
}

TEST(RichEdit, UndoLimitZeroAndTheChangeEventAsTheEditorUsesThem) {
    REQUIRE_QT();
    TEditorForm f;
    int changes = 0;
    f.Edit->OnChange = [&](TComponent*) { ++changes; };
    f.Edit->SetWideText(u"start");
    EXPECT_EQ(changes, 1);
    f.Edit->SetFocus();
    f.Edit->SetSelStart(5);
    QtTesting::KeyClick(*f.Edit, 0, u"!");
    EXPECT_EQ(f.Edit->GetWideText(), u"start!");
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(f.Edit->CanUndo()) << "undo limit 0 keeps nothing";
    // Formatting is no change of the text; rebuilding the lines tells nobody.
    f.Edit->SelectAll();
    f.Edit->SelAttributes().SetBold(true);
    f.Edit->WideLines().SetTextStr(u"a\rb");
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(f.Edit->GetWideText(), u"a\rb\r");
    // With a limit, a replacement through the control can be undone.
    f.Edit->SetUndoLimit(100);
    f.Edit->SetSelStart(0);
    f.Edit->SetSelText(u"new ");
    EXPECT_TRUE(f.Edit->CanUndo());
    f.Edit->Undo();
    EXPECT_EQ(f.Edit->GetWideText(), u"a\rb\r");
    // The selection-change event.
    int selections = 0;
    f.Edit->OnSelectionChange = [&](TComponent*) { ++selections; };
    f.Select(1, 1);
    EXPECT_GT(selections, 0);
}

namespace {

// The three roads a text and its formatting take: a new window, its RTF
// saved and loaded into another control, and all of it copied and pasted
// into another control. Each road's control is checked.
void OnEveryRoad(TEditorForm& f, const std::function<void(TEditorForm&)>& check) {
    f.Edit->RecreateWnd();
    {
        SCOPED_TRACE("a new window");
        check(f);
    }
    TEditorForm saved;
    LoadText(*saved.Edit, SaveText(*f.Edit, ofRTF));
    {
        SCOPED_TRACE("saved and loaded");
        check(saved);
    }
    TEditorForm pasted;
    f.Edit->SelectAll();
    f.Edit->CopyToClipboard();
    pasted.Edit->PasteFromClipboard();
    {
        SCOPED_TRACE("copied and pasted");
        check(pasted);
    }
}

std::string RtfFixture(const std::string& name) {
    std::ifstream file(std::string(TW_RTF_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Selects the first place of a text in the control.
void SelectText(TEditorForm& f, const WideString& text) {
    const size_t at = f.Edit->GetWideText().find(text);
    ASSERT_NE(at, WideString::npos) << WideToUtf8(text);
    f.Select(static_cast<int>(at), static_cast<int>(text.size()));
}

}  // namespace

TEST(RichEdit, EveryUnderlineTypeTakesEveryRoad) {
    REQUIRE_QT();
    TEditorForm f;
    // Types 1 to 18, each on a word "wX " of its own.
    constexpr int kTypes = 18;
    std::u16string text;
    for (int i = 0; i < kTypes; ++i) text += u"w" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u" ";
    f.Edit->SetWideText(text);
    for (int i = 0; i < kTypes; ++i) {
        f.Select(3 * i, 2);
        f.Edit->SelAttributes().SetUnderlineType(i + 1);
        EXPECT_EQ(f.Edit->SelAttributes().GetUnderlineType(), i + 1) << "as set";
    }
    OnEveryRoad(f, [&](TEditorForm& g) {
        for (int i = 0; i < kTypes; ++i) {
            g.Select(3 * i, 2);
            EXPECT_EQ(g.Edit->SelAttributes().GetUnderlineType(), i + 1);
            g.Select(3 * i + 2, 1);
            EXPECT_EQ(g.Edit->SelAttributes().GetUnderlineType(), 0);
        }
    });
}

TEST(RichEdit, AFontNameOutsideAsciiTakesEveryRoad) {
    REQUIRE_QT();
    TEditorForm f;
    LoadText(*f.Edit, "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}}"
                      "\\f0 \\'d6\\'d0\\'ce\\'c4 x\\par}");
    // A face given as wide text, with no charset of its own.
    f.Select(3, 1);
    CHARFORMAT2W face;
    TTextAttributes98::InitCharFormat(face);
    face.dwMask = CFM_FACE;
    const std::u16string light = u"宋体 Light";
    std::copy(light.begin(), light.end(), face.szFaceName);
    f.Edit->SelAttributes().SetCharFormat(face);
    auto check = [&](TEditorForm& g) {
        EXPECT_EQ(g.Edit->GetWideText(), u"中文 x");
        g.Select(0, 2);
        CHARFORMAT2W r;
        g.Edit->SelAttributes().GetCharFormat(r);
        EXPECT_EQ(std::u16string(r.szFaceName), u"宋体");
        EXPECT_EQ(r.bCharSet, 134);
        g.Select(3, 1);
        g.Edit->SelAttributes().GetCharFormat(r);
        EXPECT_EQ(std::u16string(r.szFaceName), light);
    };
    check(f);
    OnEveryRoad(f, check);
}

TEST(RichEdit, RichTextLibreOfficeWroteLoadsAndPastesWithItsFormatting) {
    REQUIRE_QT();
    for (const bool paste : {false, true}) {
        SCOPED_TRACE(paste ? "pasted" : "loaded");
        TEditorForm f;
        auto take = [&](const std::string& name) {
            const std::string rtf = RtfFixture(name);
            if (!paste) return LoadText(*f.Edit, rtf);
            Clipboard().SetFormats({{"text/plain", "plain"}, {"text/rtf", rtf}});
            f.Edit->Clear();
            f.Edit->PasteFromClipboard();
        };
        take("libreoffice-from-written-here.rtf");
        TTextAttributes98& a = f.Edit->SelAttributes();
        for (const auto& [word, type] : std::vector<std::pair<WideString, int>>{
                 {u"single", 1}, {u"double", 3}, {u"dotted", 4}, {u"wave", 8}, {u"thicklongdash", 18}}) {
            SelectText(f, word);
            EXPECT_EQ(a.GetUnderlineType(), type) << WideToUtf8(word);
        }
        SelectText(f, u" ");
        EXPECT_EQ(a.GetUnderlineType(), 0) << "\\ulc0 is no underline";
        SelectText(f, u"style7");
        EXPECT_EQ(a.GetCharStyle(), 7);
        SelectText(f, u"中文");
        CHARFORMAT2W raw;
        a.GetCharFormat(raw);
        EXPECT_EQ(std::u16string(raw.szFaceName), u"宋体");
        SelectText(f, u"bullet");
        EXPECT_EQ(f.Edit->Paragraph().GetNumbering(), nsBullet);
        // What it looks like, for a person to look at.
        auto picture = [&](const std::string& name) {
            if (paste) return;
            f.Edit->SetSelStart(0);
            std::filesystem::create_directories(TW_ARTIFACT_DIR);
            EXPECT_TRUE(QtTesting::SaveWindowPicture(f.Form, std::string(TW_ARTIFACT_DIR) + "/" + name));
        };
        picture("richedit-libreoffice.png");

        take("libreoffice-from-lists-and-marks.rtf");
        SelectText(f, u"yellow");
        EXPECT_EQ(a.GetBackColor(), RGBColor(255, 255, 0));
        SelectText(f, u"under");
        EXPECT_EQ(a.GetUnderlineType(), 1);
        for (const auto& [text, numbering] : std::vector<std::pair<WideString, int>>{
                 {u"bullet two", PFN_BULLET}, {u"second", PFN_ARABIC}, {u"letter", PFN_LCLETTER},
                 {u"roman", PFN_UCROMAN}, {u"centred", 0}}) {
            SelectText(f, text);
            EXPECT_EQ(f.Edit->Paragraph().GetParaFormat().wNumbering, numbering) << WideToUtf8(text);
        }
        // Each list's text starts where its indents put it, the same for
        // all, with room for the marker left of it.
        auto left = [&](const WideString& text) {
            TPoint at;
            f.Edit->SendToWindow(EM_POSFROMCHAR, reinterpret_cast<intptr_t>(&at),
                                 static_cast<intptr_t>(f.Edit->GetWideText().find(text)));
            return at.X;
        };
        const int firstLine = (709 - 283) / 15;  // the items' first-line indent (\li709\fi-283), in pixels
        EXPECT_GE(left(u"bullet one") - left(u"Plain"), firstLine + 16) << "room for the marker";
        for (const WideString text : {u"bullet two", u"first", u"letter", u"roman"})
            EXPECT_EQ(left(text), left(u"bullet one")) << WideToUtf8(text);
        picture("richedit-libreoffice-lists.png");
    }
}

TEST(RichEdit, PasteKeepsSurrogatePairsWholeAndTheLastParagraphTakesTheFormatWhereItLands) {
    REQUIRE_QT();
    TEditorForm f;
    // At the length limit a pair goes whole or not at all.
    f.Edit->SetMaxLength(2);
    Clipboard().SetFormats({{"text/plain", "a\xF0\x9F\x98\x80"}});
    f.Edit->PasteFromClipboard();
    EXPECT_EQ(f.Edit->GetWideText(), u"a");
    f.Edit->Clear();
    f.Edit->SetSelText(u"b\U0001F600");
    EXPECT_EQ(f.Edit->GetWideText(), u"b");
    f.Edit->SetMaxLength(0);

    // The pasted paragraph mark brings its paragraph's format; the text
    // after it ends in the mark that was there, and keeps its format.
    TParaAttributes98& p = f.Edit->Paragraph();
    f.Edit->SetWideText(u"abcd");
    f.Select(2, 0);
    Clipboard().SetFormats({{"text/plain", "x\r\ny"}, {"text/rtf", "{\\rtf1\\pard\\qc\\li600 x\\par\\pard y}"}});
    f.Edit->PasteFromClipboard();
    EXPECT_EQ(f.Edit->GetWideText(), u"abx\rycd");
    f.Select(0, 0);
    EXPECT_EQ(p.GetAlignment(), taCenter);
    EXPECT_EQ(p.GetParaFormat().dxStartIndent, 600);
    f.Select(5, 0);
    EXPECT_EQ(p.GetAlignment(), taLeftJustify);
    EXPECT_EQ(p.GetParaFormat().dxStartIndent, 0);

    // A whole document copied and pasted back over itself.
    f.Edit->SetWideText(u"one\rtwo\rthree");
    f.Select(0, 0);
    p.SetAlignment(taCenter);
    f.Select(8, 0);
    p.SetNumbering(nsBullet);
    f.Edit->SelectAll();
    f.Edit->CopyToClipboard();
    f.Edit->PasteFromClipboard();
    EXPECT_EQ(f.Edit->GetWideText(), u"one\rtwo\rthree");
    const std::pair<TAlignment98, TNumberingStyle> formats[] = {
        {taCenter, nsNone}, {taLeftJustify, nsNone}, {taLeftJustify, nsBullet}};
    for (int line = 0; line < 3; ++line) {
        f.Select(4 * line, 0);
        EXPECT_EQ(p.GetAlignment(), formats[line].first) << line;
        EXPECT_EQ(p.GetNumbering(), formats[line].second) << line;
    }
}

// A copy that reaches the document's end with its last paragraph whole ends
// in that paragraph's mark, so its format goes along; where the copy lands
// decides whether the mark is the document's own end or splits a paragraph.
TEST(RichEdit, ACopyOfTheLastParagraphCarriesItsFormatWhereverItIsPasted) {
    REQUIRE_QT();
    TEditorForm f;
    TParaAttributes98& p = f.Edit->Paragraph();
    f.Edit->SetWideText(u"one\rtwo\rthree");
    f.Select(8, 0);
    p.SetAlignment(taRightJustify);
    p.SetNumbering(nsBullet);
    f.Edit->SelectAll();
    f.Edit->CopyToClipboard();
    // Another reader sees the third paragraph's format, ended by its mark:
    // our own, and unrtf (its HTML).
    const std::string rtf = Clipboard().AsFormat("text/rtf");
    const TRtfDocument copied = ReadRtf(rtf);
    ASSERT_EQ(copied.Paragraphs.size(), 4u) << rtf;
    EXPECT_EQ(copied.Paragraphs[2].Alignment, TRtfAlignment::Right);
    EXPECT_EQ(copied.Paragraphs[2].Numbering, 1);
    EXPECT_TRUE(copied.Paragraphs[3].Runs.empty());
    if (ToolInstalled("unrtf")) {
        const std::string folder = TestScratchFolder("richedit-copy");
        std::ofstream(folder + "/copy.rtf", std::ios::binary) << rtf;
        std::ifstream file(MakeFixture(folder + "/copy.html", "(unrtf --nopict --html '" + folder + "/copy.rtf' > {out})"));
        const std::string html{std::istreambuf_iterator<char>(file), {}};
        const size_t right = html.find("<div align=\"right\">");
        ASSERT_NE(right, std::string::npos) << html;
        EXPECT_LT(html.find("&middot;", right), html.find("three", right)) << "the bullet, in\n" << html;
        EXPECT_LT(html.find("two"), right) << html;
    } else if (TwUnderCI()) {
        ADD_FAILURE() << "unrtf is missing (scripts/packages.d/platform.tests.list)";
    }

    struct TLanding {
        const char16_t* Text;
        int At;
        const char16_t* Pasted;
        int Three;  // where "three" starts
        int After;  // a paragraph after it that keeps its own format, or -1
    } const landings[] = {
        {u"", 0, u"one\rtwo\rthree", 8, -1},                    // an empty control
        {u"ab", 2, u"abone\rtwo\rthree", 10, -1},               // the end of a document
        {u"ab\rcd", 1, u"aone\rtwo\rthree\rb\rcd", 9, 15},      // the middle of a paragraph
    };
    for (const TLanding& l : landings) {
        SCOPED_TRACE(WideToUtf8(l.Text));
        TEditorForm g;
        g.Edit->SetWideText(l.Text);
        g.Select(l.At, 0);
        g.Edit->PasteFromClipboard();
        EXPECT_EQ(g.Edit->GetWideText(), l.Pasted);
        TParaAttributes98& q = g.Edit->Paragraph();
        g.Select(l.Three, 0);
        EXPECT_EQ(q.GetAlignment(), taRightJustify);
        EXPECT_EQ(q.GetNumbering(), nsBullet);
        if (l.After < 0) continue;
        g.Select(l.After, 0);
        EXPECT_EQ(q.GetAlignment(), taLeftJustify);
        EXPECT_EQ(q.GetNumbering(), nsNone);
    }

    // Part of the last paragraph goes without its mark, and lands inside
    // the paragraph it is pasted into.
    f.Select(10, 3);
    f.Edit->CopyToClipboard();
    EXPECT_EQ(ReadRtf(Clipboard().AsFormat("text/rtf")).Paragraphs.size(), 1u);
    TEditorForm g;
    g.Edit->SetWideText(u"[here]");
    g.Select(1, 4);
    g.Edit->PasteFromClipboard();
    EXPECT_EQ(g.Edit->GetWideText(), u"[ree]");
    EXPECT_EQ(g.Edit->Paragraph().GetAlignment(), taLeftJustify);
}

// Each paragraph is drawn where its alignment puts it, with lines wrapped to
// the window and without: right-aligned text ends at the window's right
// edge, centred text stands in its middle, whether it came pasted or loaded
// (RTF LibreOffice wrote) or was aligned through the paragraph attributes.
TEST(RichEdit, EveryParagraphIsDrawnWhereItsAlignmentPutsIt) {
    REQUIRE_QT();
    const std::string rtf = RtfFixture("libreoffice-from-alignments.rtf");
    for (const bool wrap : {true, false}) {
        for (const char* road : {"pasted", "loaded", "aligned"}) {
            SCOPED_TRACE(std::string(road) + (wrap ? ", wrapped" : ", not wrapped"));
            TEditorForm f;
            f.Edit->SetWordWrap(wrap);
            QtTesting::ProcessEvents(20);
            if (road == std::string("pasted")) {
                Clipboard().SetFormats({{"text/plain", "plain"}, {"text/rtf", rtf}});
                f.Edit->PasteFromClipboard();
            } else if (road == std::string("loaded")) {
                LoadText(*f.Edit, rtf);
            } else {
                f.Edit->SetWideText(u"A paragraph at the left\rright\rcentred\rjustified\rleft again");
                SelectText(f, u"right");
                f.Edit->Paragraph().SetAlignment(taRightJustify);
                SelectText(f, u"centred");
                f.Edit->Paragraph().SetAlignment(taCenter);
            }
            QtTesting::ProcessEvents(20);
            const WideString text = f.Edit->GetWideText();
            auto x = [&](const WideString& word, size_t offset = 0) {
                TPoint at;
                f.Edit->SendToWindow(EM_POSFROMCHAR, reinterpret_cast<intptr_t>(&at),
                                     static_cast<intptr_t>(text.find(word) + offset));
                return at.X;
            };
            const int left = x(u"A paragraph");
            const int width = f.Edit->ClientWidth();
            ASSERT_NE(text.find(u"right"), WideString::npos) << WideToUtf8(text);
            // "right" ends near the right edge (a scroll bar's width and the
            // caret's room aside).
            EXPECT_GT(x(u"right", 5), width - 40) << "right-aligned text at " << x(u"right");
            // "centred" stands around the middle.
            const int middle = (x(u"centred") + x(u"centred", 7)) / 2;
            EXPECT_NEAR(middle, width / 2, 30) << "centred text from " << x(u"centred") << " to " << x(u"centred", 7);
            EXPECT_EQ(x(u"left again"), left);
            if (road == std::string("pasted") && !wrap) {
                std::filesystem::create_directories(TW_ARTIFACT_DIR);
                f.Edit->SetSelStart(0);
                EXPECT_TRUE(QtTesting::SaveWindowPicture(f.Form, std::string(TW_ARTIFACT_DIR) + "/richedit-aligned.png"));
            }
        }
    }
}
