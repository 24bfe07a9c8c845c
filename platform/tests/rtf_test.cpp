// Rich text in and out: what our writer writes reads back run by run, an
// outside reader (unrtf) shows the same text and formatting, text in the
// style other rich edits write reads correctly, rich text LibreOffice wrote
// (rtf/, remade by rtf/make-libreoffice-fixtures.sh) reads with its
// underlines, font names, back colours, styles and lists, a round trip
// through LibreOffice keeps what it has, and damaged text is read safely.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>

#include "platform/codepage.h"
#include "platform/rtf.h"
#include "platform/testing/test_support.h"
#include "platform/work_budget.h"

namespace {

TRtfRun TextRun(std::u16string text, const std::function<void(TRtfCharFormat&)>& set = nullptr) {
    TRtfRun run{std::move(text), {}};
    run.Format.Height = 240;
    run.Format.FaceName = u"Arial";
    if (set) set(run.Format);
    return run;
}

TRtfDocument Formatted() {
    TRtfDocument doc;
    TRtfParagraph first;
    first.Runs = {TextRun(u"Plain "), TextRun(u"bold", [](auto& f) { f.Bold = true; }),
                  TextRun(u" italic", [](auto& f) { f.Italic = true; }),
                  TextRun(u" under", [](auto& f) { f.Underline = 1; }),
                  TextRun(u" struck", [](auto& f) { f.StrikeOut = true; })};
    TRtfParagraph second;
    second.Alignment = TRtfAlignment::Center;
    second.LeftIndent = 720;
    second.FirstIndent = -360;
    second.RightIndent = 200;
    second.Tabs = {1440, 2880};
    second.Runs = {TextRun(u"Red 18pt Courier", [](auto& f) {
                       f.AutoColor = false;
                       f.Color = 0x0000FF;
                       f.Height = 360;
                       f.FaceName = u"Courier New";
                   }),
                   TextRun(u"\tstyle 7 on yellow", [](auto& f) {
                       f.Style = 7;
                       f.AutoBackColor = false;
                       f.BackColor = 0x00FFFF;
                   }),
                   TextRun(u"\x0B" u"x", [](auto& f) { f.SubSuperscript = 2; })};
    TRtfParagraph third;
    third.Numbering = 1;
    third.Runs = {TextRun(u"Wide: \U0001F600 中文 العربية é {braces} \\ back")};
    // Every other attribute of a run, one by one.
    TRtfParagraph effects;
    effects.Runs = {TextRun(u"small", [](auto& f) { f.SmallCaps = true; }),
                    TextRun(u" all", [](auto& f) { f.AllCaps = true; }),
                    TextRun(u" hidden", [](auto& f) { f.Hidden = true; }),
                    TextRun(u" outline", [](auto& f) { f.Outline = true; }),
                    TextRun(u" shadow", [](auto& f) { f.Shadow = true; }),
                    TextRun(u" emboss", [](auto& f) { f.Emboss = true; }),
                    TextRun(u" imprint", [](auto& f) { f.Imprint = true; }),
                    TextRun(u" protected", [](auto& f) { f.Protected = true; }),
                    TextRun(u" link", [](auto& f) { f.Link = true; }),
                    TextRun(u" raised", [](auto& f) { f.Offset = 60; }),
                    TextRun(u" lowered", [](auto& f) { f.Offset = -30; }),
                    TextRun(u" spaced", [](auto& f) { f.Spacing = -15; }),
                    TextRun(u" kerned", [](auto& f) { f.Kerning = 280; }),
                    TextRun(u" German", [](auto& f) { f.Language = 1031; }),
                    TextRun(u" animated", [](auto& f) { f.Animation = 2; }),
                    TextRun(u" semibold", [](auto& f) {
                        f.Bold = true;
                        f.Weight = 600;
                    }),
                    TextRun(u" light", [](auto& f) { f.Weight = 300; })};
    TRtfParagraph empty;
    doc.Paragraphs = {first, second, third, effects, empty};
    return doc;
}

std::string RunUnrtf(const std::string& rtf, const std::string& mode) {
    const std::string folder = TestScratchFolder("rtf-test");
    const std::string path = folder + "/doc.rtf";
    std::ofstream(path, std::ios::binary) << rtf;
    std::string output;
    if (FILE* pipe = popen(("unrtf --nopict " + mode + " '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

}  // namespace

TEST(Rtf, WhatWeWriteReadsBackRunByRunWithItsParagraphFormats) {
    const TRtfDocument doc = Formatted();
    const std::string rtf = WriteRtf(doc);
    const TRtfDocument back = ReadRtf(rtf);
    ASSERT_EQ(back.Paragraphs.size(), doc.Paragraphs.size()) << rtf;
    for (size_t p = 0; p < doc.Paragraphs.size(); ++p) {
        EXPECT_TRUE(back.Paragraphs[p].SameFormat(doc.Paragraphs[p])) << "paragraph " << p;
        ASSERT_EQ(back.Paragraphs[p].Runs.size(), doc.Paragraphs[p].Runs.size()) << "paragraph " << p;
        for (size_t r = 0; r < doc.Paragraphs[p].Runs.size(); ++r)
            EXPECT_EQ(back.Paragraphs[p].Runs[r], doc.Paragraphs[p].Runs[r]) << "paragraph " << p << " run " << r;
    }
    EXPECT_EQ(back.PlainText(), doc.PlainText());
    // A whole document's last mark is written too; the reader sees it as a
    // paragraph end.
    TRtfWriteOptions whole;
    whole.FinalParagraphMark = true;
    EXPECT_EQ(ReadRtf(WriteRtf(doc, whole)).Paragraphs.size(), doc.Paragraphs.size() + 1);
}

TEST(Rtf, UnrtfShowsTheTextAndTheFormattingWeWrite) {
    if (!ToolInstalled("unrtf")) {
        TW_SKIP_OR_FAIL() << "unrtf is missing (scripts/packages.d/platform.tests.list)";
    }
    const std::string rtf = WriteRtf(Formatted());
    const std::string text = RunUnrtf(rtf, "--text");
    // The text form is Latin-1 with "?" for what Latin-1 lacks.
    for (const char* part : {"Plain bold italic under struck", "Red 18pt Courier", "style 7 on yellow", "Wide: ",
                             " {braces} \\ back"})
        EXPECT_NE(text.find(part), std::string::npos) << part << " in\n" << text;
    EXPECT_EQ(text.find("Style 7"), std::string::npos) << "the style sheet is no text";
    // The HTML form shows every character (a surrogate pair as its two
    // halves) and the formatting.
    const std::string html = RunUnrtf(rtf, "--html");
    for (const char* part : {"<b>bold</b>", "<i> italic</i>", "<u> under</u>", "<s> struck</s>",
                             "<center><font face=\"Courier New\"><font size=\"5\"><font color=\"#ff0000\">Red 18pt",
                             "background:#ffff00", "<sup>", "&middot;", "&#55357;&#56832;", "&#20013;&#25991;",
                             "&#1575;&#1604;&#1593;&#1585;&#1576;&#1610;&#1577;", "&eacute; {braces} \\ back",
                             "small-caps\">small", "uppercase\"> all", "<sup> raised", "<sub> lowered",
                             "<b> semibold", "> link<", "> light<"})
        EXPECT_NE(html.find(part), std::string::npos) << part << " in\n" << html;
}

TEST(Rtf, TextInTheStyleOfAnotherRichEditReads) {
    // As a rich edit of the system writes it: a code page, a font table with
    // charsets, a generator group, toggles instead of groups, \'xx bytes of
    // two code pages, \uN with its fallback, a bullet, a final \par.
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
        "{\\f1\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}{\\f2\\fnil\\fcharset2 Symbol;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}\r\n"
        "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
        "\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang9 Caf\\'e9 \\b bold\\b0  \\cf1 red\\cf0  "
        "\\ul under\\ulnone  \\u8364?uro \\uc2\\u20013\\'d6\\'d0 \\uc1\\f1\\'d6\\'d0\\'ce\\'c4\\f0\\par\r\n"
        "\\pard{\\pntext\\f2\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf2\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720\\qc "
        "\\cf2\\i item\\i0\\cf0\\par\r\n}\r\n\0";
    const TRtfDocument doc = ReadRtf(rtf);
    ASSERT_EQ(doc.Paragraphs.size(), 3u);
    EXPECT_EQ(doc.PlainText(), u"Café bold red under €uro 中 中文\ritem\r");
    const auto& runs = doc.Paragraphs[0].Runs;
    ASSERT_GE(runs.size(), 6u);
    EXPECT_EQ(runs[0].Text, u"Café ");
    EXPECT_EQ(runs[0].Format.FaceName, u"Calibri");
    EXPECT_EQ(runs[0].Format.Height, 220);
    EXPECT_EQ(runs[1].Text, u"bold");
    EXPECT_TRUE(runs[1].Format.Bold);
    EXPECT_EQ(runs[3].Text, u"red");
    EXPECT_FALSE(runs[3].Format.AutoColor);
    EXPECT_EQ(runs[3].Format.Color, 0x0000FFu);
    EXPECT_EQ(runs[5].Text, u"under");
    EXPECT_EQ(runs[5].Format.Underline, 1);
    EXPECT_EQ(runs.back().Format.FaceName, u"宋体");
    const TRtfParagraph& item = doc.Paragraphs[1];
    EXPECT_EQ(item.Numbering, 1);
    EXPECT_EQ(item.Alignment, TRtfAlignment::Center);
    EXPECT_EQ(item.LeftIndent, 720);
    EXPECT_EQ(item.FirstIndent, -360);
    ASSERT_EQ(item.Runs.size(), 1u);
    EXPECT_TRUE(item.Runs[0].Format.Italic);
    EXPECT_EQ(item.Runs[0].Format.Color, 0x008000u);
}

TEST(Rtf, FieldsGiveTheirResultAndAHyperlinkIsALink) {
    // As word processors and browsers put links on the clipboard: the
    // instruction is no text, the result is, and a hyperlink's result links.
    const TRtfDocument doc = ReadRtf(
        "{\\rtf1 see {\\field{\\*\\fldinst{ HYPERLINK \"http://example.org/\\\\x\" \\par}}{\\fldrslt{\\plain\\ul "
        "example}}} page {\\field{\\*\\fldinst PAGE}{\\fldrslt 3}} end}");
    ASSERT_EQ(doc.Paragraphs.size(), 1u);
    EXPECT_EQ(doc.PlainText(), u"see example page 3 end");
    const auto& runs = doc.Paragraphs[0].Runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].Text, u"example");
    EXPECT_TRUE(runs[1].Format.Link);
    EXPECT_EQ(runs[1].Format.Underline, 1);
    EXPECT_FALSE(runs[0].Format.Link);
    EXPECT_FALSE(runs[2].Format.Link) << "a page number is no link";
}

TEST(Rtf, DamagedTextIsRefusedOrReadSafely) {
    // Not RTF at all: refused, so that a caller can take it as plain text.
    for (const char* bad : {"", "plain text", "{\\rt", "rtf1{", "{rtf1}"})
        EXPECT_THROW(ReadRtf(bad), ERtfError) << bad;
    EXPECT_THROW(ReadRtf("{\\rtf1 " + std::string(5000, '{')), ERtfError);
    EXPECT_THROW(ReadRtf("{\\rtf1 \\" + std::string(40, 'a') + " x}"), ERtfError);
    struct TCase {
        const char* rtf;
        const char16_t* text;
    };
    const TCase cases[] = {
        {"{\\rtf1 abc", u"abc"},                       // truncated: what was there
        {"{\\rtf1 {\\b bold", u"bold"},                // open groups at the end
        {"{\\rtf1 a}}}} b", u"a"},                     // extra closing braces end the document
        {"{\\rtf1 a\\'zzb\\'4", u"azzb4"},             // a broken escape is dropped, the rest is text
        {"{\\rtf1 \\u-10179?\\u-8704?}", u"\U0001F600"},  // a surrogate pair as two signed numbers
        {"{\\rtf1 \\uc5\\u65 x}", u"A"},                // fallback skipping ends with the group
        {"{\\rtf1 \\fs-5 \\cf99 \\f77 \\u99999999999 ?x}", u"\xFFFFx"},  // numbers out of range
        {"{\\rtf1 {\\*\\unknown {nested} text} kept\\", u" kept"},
        {"{\\rtf1 {\\fonttbl{\\f0 A", u""},
    };
    for (const TCase& c : cases) {
        TRtfDocument doc;
        ASSERT_NO_THROW(doc = ReadRtf(c.rtf)) << c.rtf;
        EXPECT_EQ(doc.PlainText(), c.text) << c.rtf;
    }
}

namespace {

std::string RtfFixture(const std::string& name) {
    std::ifstream file(std::string(TW_RTF_FIXTURE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The run of a document whose text is the text given.
const TRtfRun* RunOf(const TRtfDocument& doc, const std::u16string& text) {
    for (const TRtfParagraph& paragraph : doc.Paragraphs)
        for (const TRtfRun& run : paragraph.Runs)
            if (run.Text == text) return &run;
    ADD_FAILURE() << "no run " << WideToUtf8(text);
    static const TRtfRun none;
    return &none;
}

// The paragraph that holds the text given.
const TRtfParagraph* ParagraphOf(const TRtfDocument& doc, const std::u16string& text) {
    for (const TRtfParagraph& paragraph : doc.Paragraphs) {
        std::u16string all;
        for (const TRtfRun& run : paragraph.Runs) all += run.Text;
        if (all == text) return &paragraph;
    }
    ADD_FAILURE() << "no paragraph " << WideToUtf8(text);
    static const TRtfParagraph none;
    return &none;
}

// Every underline type, each on a word of its own.
const char16_t* const kUnderlineNames[] = {
    u"none",      u"single",     u"word",      u"double",      u"dotted",         u"dash",      u"dashdot",
    u"dashdotdot", u"wave",      u"thick",     u"hairline",    u"doublewave",     u"heavywave", u"longdash",
    u"thickdash", u"thickdashdot", u"thickdashdotdot", u"thickdotted", u"thicklongdash",
};

}  // namespace

// A paragraph mark is a few bytes, and a document of nothing else makes as
// many paragraphs: each must cost little more than the paragraph itself,
// whichever word ends it, with no spare room left by a list that doubled.
TEST(Rtf, ALongDocumentOfParagraphMarksHoldsLittleAParagraph) {
    constexpr int kParagraphs = 20'000;
    constexpr int64_t kMostAParagraph = 48;
    for (const char* mark : {"\\par ", "\\\n", "\\\r", "\\page ", "\\sect ", "\\row ", "{}\\par ", "\\pard\\par "}) {
        std::string rtf = "{\\rtf1 ";
        for (int i = 0; i < kParagraphs; ++i) rtf += mark;
        rtf += "}";
        TWorkBudgetScope scope("marks", static_cast<int64_t>(rtf.size()));
        const TRtfDocument doc = ReadRtf(rtf);
        EXPECT_EQ(doc.Paragraphs.size(), size_t{kParagraphs} + 1) << mark;
        EXPECT_LE(scope.Budget().PeakHeld(), kMostAParagraph * kParagraphs) << mark;
    }
}

TEST(Rtf, EveryUnderlineTypeAndTheUnderlineColourWord) {
    // \ulcN is the underline's colour, and no underline of its own.
    const TRtfDocument doc = ReadRtf("{\\rtf1{\\ul\\ulc0 under} {\\ulc6 plain} {\\uldb\\ulc0 double\\ulnone  none}}");
    EXPECT_EQ(RunOf(doc, u"under")->Format.Underline, 1);
    EXPECT_EQ(RunOf(doc, u" plain ")->Format.Underline, 0);
    EXPECT_EQ(RunOf(doc, u"double")->Format.Underline, 3);
    EXPECT_EQ(RunOf(doc, u" none")->Format.Underline, 0);
    // Every type is written and read back.
    TRtfDocument all;
    all.Paragraphs.emplace_back();
    for (uint8_t type = 0; type < std::size(kUnderlineNames); ++type)
        all.Paragraphs[0].Runs.push_back(TextRun(kUnderlineNames[type], [&](auto& f) { f.Underline = type; }));
    const std::string rtf = WriteRtf(all);
    EXPECT_EQ(ReadRtf(rtf).Paragraphs, all.Paragraphs) << rtf;
    // As LibreOffice writes every type it has (all but the hairline, which
    // it drops), each followed by \ulc0.
    const TRtfDocument office = ReadRtf(RtfFixture("libreoffice-from-written-here.rtf"));
    for (uint8_t type = 1; type < std::size(kUnderlineNames); ++type)
        if (type != 10) EXPECT_EQ(RunOf(office, kUnderlineNames[type])->Format.Underline, type) << type;
}

TEST(Rtf, FontNamesInTheirCharsetsCodePageAndAsUnicode) {
    // The name in the code page of its charset, and as \uN under another
    // charset; both survive our writer with their charset and pitch.
    const TRtfDocument doc = ReadRtf(
        "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;}"
        "{\\f1\\fswiss\\fprq2\\fcharset0 \\u23435?\\u20307? Light;}{\\f2\\fmodern\\fprq1\\fcharset204 \\'d2\\'e5\\'ea\\'f1\\'f2;}}"
        "\\f0 \\'d6\\'d0\\'ce\\'c4 x\\f1 \\u20013?\\f2 \\'e0\\par}");
    ASSERT_EQ(doc.Paragraphs[0].Runs.size(), 3u);
    const TRtfCharFormat& song = doc.Paragraphs[0].Runs[0].Format;
    EXPECT_EQ(doc.Paragraphs[0].Runs[0].Text, u"中文 x");
    EXPECT_EQ(song.FaceName, u"宋体");
    EXPECT_EQ(song.CharSet, 134);
    const TRtfCharFormat& light = doc.Paragraphs[0].Runs[1].Format;
    EXPECT_EQ(light.FaceName, u"宋体 Light");
    EXPECT_EQ(light.CharSet, 0);
    EXPECT_EQ(light.PitchAndFamily, 0x22);
    const TRtfCharFormat& cyrillic = doc.Paragraphs[0].Runs[2].Format;
    EXPECT_EQ(cyrillic.FaceName, u"Текст");
    EXPECT_EQ(doc.Paragraphs[0].Runs[2].Text, u"а");
    EXPECT_EQ(cyrillic.PitchAndFamily, 0x31);
    const std::string rtf = WriteRtf(doc);
    EXPECT_NE(rtf.find("\\fnil\\fcharset134 \\'cb\\'ce\\'cc\\'e5;"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\fswiss\\fprq2\\fcharset0 \\u23435?\\u20307? Light;"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\fmodern\\fprq1\\fcharset204 \\'d2\\'e5\\'ea\\'f1\\'f2;"), std::string::npos) << rtf;
    EXPECT_EQ(ReadRtf(rtf).Paragraphs, doc.Paragraphs) << rtf;
    // Control characters are no part of a name, as bytes or as \uN.
    const TRtfDocument control = ReadRtf("{\\rtf1{\\fonttbl{\\f0 \\'01Na\\u2?me;}{\\f1\\froman \\u1?;}}\\f0 a\\f1 b}");
    EXPECT_EQ(control.Paragraphs[0].Runs[0].Format.FaceName, u"Name");
    EXPECT_EQ(control.Paragraphs[0].Runs[1].Format.FaceName, u"");
    // LibreOffice writes the name in another charset's code page.
    const TRtfDocument office = ReadRtf(RtfFixture("libreoffice-from-written-here.rtf"));
    EXPECT_EQ(ParagraphOf(office, u"中文中")->Runs[0].Format.FaceName, u"宋体");
}

TEST(Rtf, BackColourIsWrittenForWordProcessorsAndReadFromEveryWord) {
    const TRtfDocument doc = ReadRtf(
        "{\\rtf1{\\colortbl;\\red255\\green255\\blue0;\\red0\\green255\\blue0;}{\\cb1 cb}{\\chcbpat2 pat}"
        "{\\highlight1 high}{\\chcbpat0 auto}}");
    EXPECT_EQ(RunOf(doc, u"cb")->Format.BackColor, 0x00FFFFu);
    EXPECT_EQ(RunOf(doc, u"pat")->Format.BackColor, 0x00FF00u);
    EXPECT_FALSE(RunOf(doc, u"pat")->Format.AutoBackColor);
    EXPECT_EQ(RunOf(doc, u"high")->Format.BackColor, 0x00FFFFu);
    EXPECT_TRUE(RunOf(doc, u"auto")->Format.AutoBackColor);
    const std::string rtf = WriteRtf(doc);
    EXPECT_NE(rtf.find("\\chcbpat2"), std::string::npos) << rtf;
    // As LibreOffice writes it.
    const TRtfDocument office = ReadRtf(RtfFixture("libreoffice-from-lists-and-marks.rtf"));
    EXPECT_FALSE(RunOf(office, u"yellow")->Format.AutoBackColor);
    EXPECT_EQ(RunOf(office, u"yellow")->Format.BackColor, 0x00FFFFu);
}

TEST(Rtf, AStyleRenumberedByAnotherProgramIsTakenBackByItsName) {
    const TRtfDocument doc = ReadRtf(
        "{\\rtf1{\\stylesheet{\\s0\\qc\\b Normal;}{\\*\\cs16\\snext16 Style 7;}{\\*\\cs17 Style -3;}"
        "{\\*\\cs18\\additive Emphasis;}{\\*\\cs19 Style 99999;}}"
        "{\\cs16 seven}{\\cs17 minus}{\\cs18 named}{\\cs19 big}{\\cs20 unknown}}");
    EXPECT_EQ(RunOf(doc, u"seven")->Format.Style, 7);
    EXPECT_EQ(RunOf(doc, u"minus")->Format.Style, -3);
    EXPECT_EQ(RunOf(doc, u"named")->Format.Style, 18);
    EXPECT_EQ(RunOf(doc, u"big")->Format.Style, 19);
    EXPECT_EQ(RunOf(doc, u"unknown")->Format.Style, 20);
    EXPECT_FALSE(RunOf(doc, u"seven")->Format.Bold) << "the style sheet's formats stay in it";
    EXPECT_EQ(doc.Paragraphs[0].Alignment, TRtfAlignment::Left);
    // LibreOffice renumbers our styles 7 and 3 and keeps their names.
    const TRtfDocument office = ReadRtf(RtfFixture("libreoffice-from-written-here.rtf"));
    EXPECT_EQ(RunOf(office, u"style7")->Format.Style, 7);
    EXPECT_EQ(RunOf(office, u"style3")->Format.Style, 3);
}

TEST(Rtf, ListTablesGiveTheParagraphsTheirBulletsAndNumbers) {
    const TRtfDocument doc = ReadRtf(
        "{\\rtf1{\\*\\listtable{\\list\\listtemplateid5{\\listlevel\\levelnfc23{\\leveltext \\'01\\u8226 ?;}\\fi-360\\li720}"
        "{\\listlevel\\levelnfc4\\fi-360\\li1440}\\listid40}{\\list{\\listlevel\\levelnfcn2\\levelnfc2}\\listid41}}"
        "{\\*\\listoverridetable{\\listoverride\\listid40\\listoverridecount0\\ls1}{\\listoverride\\listid41\\ls2}}"
        "\\pard\\ls1 one\\par\\pard\\ls1\\ilvl1 two\\par\\pard\\ilvl0\\ls2 three\\par\\pard\\ls9 four\\par\\pard five}");
    const uint16_t numbering[] = {1, 3, 5, 0, 0};
    ASSERT_EQ(doc.Paragraphs.size(), std::size(numbering));
    for (size_t p = 0; p < std::size(numbering); ++p) EXPECT_EQ(doc.Paragraphs[p].Numbering, numbering[p]) << p;
    EXPECT_EQ(doc.Paragraphs[0].LeftIndent, 0) << "a list level's indents are not the paragraph's";
    EXPECT_EQ(doc.PlainText(), u"one\rtwo\rthree\rfour\rfive");
    // As LibreOffice writes lists, of HTML and of our own older numbering.
    const TRtfDocument html = ReadRtf(RtfFixture("libreoffice-from-lists-and-marks.rtf"));
    for (const auto& [text, kind] : std::vector<std::pair<std::u16string, uint16_t>>{
             {u"bullet one", 1}, {u"bullet two", 1}, {u"first", 2}, {u"second", 2}, {u"letter", 3}, {u"roman", 6},
             {u"centred", 0}})
        EXPECT_EQ(ParagraphOf(html, text)->Numbering, kind) << WideToUtf8(text);
    EXPECT_EQ(html.PlainText().find(u"\u2022"), std::u16string::npos) << "the list's own text is no text";
    const TRtfDocument ours = ReadRtf(RtfFixture("libreoffice-from-written-here.rtf"));
    EXPECT_EQ(ParagraphOf(ours, u"bullet")->Numbering, 1);
    EXPECT_EQ(ParagraphOf(ours, u"numbered")->Numbering, 2);
}

namespace {

// Whether a tests list of scripts/packages.d names the package: then the
// tests that need it must run under CI.
bool ListedForTests(const std::string& package) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TW_SOURCE_DIR) + "/scripts/packages.d", error)) {
        if (!entry.path().string().ends_with(".tests.list")) continue;
        std::ifstream list(entry.path());
        for (std::string line; std::getline(list, line);) {
            line = line.substr(0, line.find('#'));
            line.erase(0, line.find_first_not_of(" \t"));
            line.erase(line.find_last_not_of(" \t\r") + 1);
            if (line == package) return true;
        }
    }
    return false;
}

// The rich text LibreOffice writes of the rich text given ("" when it
// failed). Each run has a profile of its own, so runs in parallel do not
// meet.
std::string ThroughLibreOffice(const std::string& rtf) {
    const std::string folder = TestScratchFolder("rtf-libreoffice");
    std::ofstream(folder + "/ours.rtf", std::ios::binary) << rtf;
    const std::string command = "timeout 120 soffice -env:UserInstallation=file://" + folder +
                                "/profile --headless --convert-to 'rtf:Rich Text Format' --outdir '" + folder +
                                "/out' '" + folder + "/ours.rtf' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file(folder + "/out/ours.rtf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Every attribute a run or paragraph can have, each on text of its own.
TRtfDocument EveryAttribute() {
    TRtfDocument doc = Formatted();
    doc.Paragraphs.pop_back();  // the empty one
    // The effects paragraph has a run for each; make its first words apart.
    TRtfParagraph underlines;
    for (uint8_t type = 1; type < std::size(kUnderlineNames); ++type) {
        underlines.Runs.push_back(TextRun(kUnderlineNames[type], [&](auto& f) { f.Underline = type; }));
        underlines.Runs.push_back(TextRun(u" "));
    }
    TRtfParagraph fonts;
    fonts.Runs = {TextRun(u"中文", [](auto& f) {
                      f.FaceName = u"宋体";
                      f.CharSet = 134;
                  }),
                  TextRun(u" style -2", [](auto& f) { f.Style = -2; })};
    doc.Paragraphs.insert(doc.Paragraphs.end(), {underlines, fonts});
    for (uint16_t numbering = 1; numbering <= 6; ++numbering) {
        TRtfParagraph item;
        item.Numbering = numbering;
        item.Runs = {TextRun(u"numbering " + std::u16string(1, static_cast<char16_t>(u'0' + numbering)))};
        doc.Paragraphs.push_back(item);
        TRtfParagraph between;
        between.Runs = {TextRun(u"between")};
        doc.Paragraphs.push_back(between);
    }
    return doc;
}

struct TAttribute {
    const char* Name;
    std::function<std::string(const TRtfCharFormat&)> Of;
};
const std::vector<TAttribute>& CharacterAttributes() {
    static const std::vector<TAttribute> attributes = {
        {"bold", [](const auto& f) { return std::to_string(f.Bold); }},
        {"italic", [](const auto& f) { return std::to_string(f.Italic); }},
        {"strike-out", [](const auto& f) { return std::to_string(f.StrikeOut); }},
        {"underline 1-9, 11-18", [](const auto& f) { return f.Underline == 10 ? "0" : std::to_string(f.Underline); }},
        {"underline 10 (hairline)", [](const auto& f) { return std::to_string(f.Underline == 10); }},
        {"sub-/superscript", [](const auto& f) { return std::to_string(f.SubSuperscript); }},
        {"size", [](const auto& f) { return std::to_string(f.Height); }},
        {"face", [](const auto& f) { return WideToUtf8(f.FaceName); }},
        {"text colour", [](const auto& f) { return f.AutoColor ? "auto" : std::to_string(f.Color); }},
        {"back colour", [](const auto& f) { return f.AutoBackColor ? "auto" : std::to_string(f.BackColor); }},
        {"style number", [](const auto& f) { return std::to_string(f.Style); }},
        {"small capitals", [](const auto& f) { return std::to_string(f.SmallCaps); }},
        {"all capitals", [](const auto& f) { return std::to_string(f.AllCaps); }},
        {"hidden", [](const auto& f) { return std::to_string(f.Hidden); }},
        {"outline", [](const auto& f) { return std::to_string(f.Outline); }},
        {"shadow", [](const auto& f) { return std::to_string(f.Shadow); }},
        {"emboss", [](const auto& f) { return std::to_string(f.Emboss); }},
        {"imprint", [](const auto& f) { return std::to_string(f.Imprint); }},
        {"protected", [](const auto& f) { return std::to_string(f.Protected); }},
        {"link", [](const auto& f) { return std::to_string(f.Link); }},
        {"weight", [](const auto& f) { return std::to_string(f.Weight); }},
        {"offset", [](const auto& f) { return std::to_string(f.Offset); }},
        {"spacing", [](const auto& f) { return std::to_string(f.Spacing); }},
        {"kerning", [](const auto& f) { return std::to_string(f.Kerning); }},
        {"language", [](const auto& f) { return std::to_string(f.Language); }},
        {"animation", [](const auto& f) { return std::to_string(f.Animation); }},
    };
    return attributes;
}

struct TParagraphAttribute {
    const char* Name;
    std::function<std::string(const TRtfParagraph&)> Of;
};
const std::vector<TParagraphAttribute>& ParagraphAttributes() {
    static const std::vector<TParagraphAttribute> attributes = {
        {"alignment", [](const auto& p) { return std::to_string(static_cast<int>(p.Alignment)); }},
        {"left indent", [](const auto& p) { return std::to_string(p.LeftIndent); }},
        {"first-line indent", [](const auto& p) { return std::to_string(p.FirstIndent); }},
        {"right indent", [](const auto& p) { return std::to_string(p.RightIndent); }},
        {"tab stops", [](const auto& p) { return ::testing::PrintToString(p.Tabs); }},
        {"bullet", [](const auto& p) { return std::to_string(p.Numbering == 1); }},
        {"arabic numbers", [](const auto& p) { return std::to_string(p.Numbering == 2); }},
        {"letters", [](const auto& p) { return std::to_string(p.Numbering == 3 || p.Numbering == 4); }},
        {"roman numbers", [](const auto& p) { return std::to_string(p.Numbering == 5 || p.Numbering == 6); }},
    };
    return attributes;
}

// Each character with its run's format, and its paragraph.
struct TCharacter {
    char16_t Text;
    const TRtfCharFormat* Format;
    const TRtfParagraph* Paragraph;
};
std::vector<TCharacter> Characters(const TRtfDocument& doc) {
    std::vector<TCharacter> all;
    for (const TRtfParagraph& paragraph : doc.Paragraphs) {
        for (const TRtfRun& run : paragraph.Runs)
            for (char16_t c : run.Text) all.push_back({c, &run.Format, &paragraph});
        all.push_back({u'\r', nullptr, &paragraph});
    }
    return all;
}

}  // namespace

// What LibreOffice keeps of the rich text we write, attribute by attribute,
// when it reads it and writes it again: the attributes it keeps must come
// back. Runs where LibreOffice is installed, and under CI when a tests list
// names it.
TEST(RtfLibreOffice, ARoundTripKeepsTheAttributesLibreOfficeHas) {
    if (!ToolInstalled("soffice")) {
        if (ListedForTests("libreoffice-writer-nogui") || ListedForTests("libreoffice-writer"))
            TW_SKIP_OR_FAIL() << "LibreOffice is missing (scripts/packages.d)";
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    const TRtfDocument ours = EveryAttribute();
    const std::string written = ThroughLibreOffice(WriteRtf(ours));
    ASSERT_TRUE(LooksLikeRtf(written)) << "soffice wrote no rich text";
    const TRtfDocument back = ReadRtf(written);
    const std::vector<TCharacter> before = Characters(ours), after = Characters(back);
    std::u16string beforeText, afterText;
    for (const TCharacter& c : before) beforeText += c.Text;
    for (const TCharacter& c : after) afterText += c.Text;
    // LibreOffice ends the document with a paragraph of its own.
    ASSERT_EQ(afterText.substr(0, beforeText.size()), beforeText);

    // Each attribute, on every character that has it: kept or lost.
    std::map<std::string, bool> kept;
    for (size_t i = 0; i < before.size(); ++i) {
        if (!before[i].Format) continue;
        const TRtfCharFormat plain = TextRun(u"").Format;
        for (const TAttribute& a : CharacterAttributes()) {
            if (a.Of(*before[i].Format) == a.Of(plain)) continue;
            const bool same = a.Of(*before[i].Format) == a.Of(*after[i].Format);
            kept.try_emplace(a.Name, true).first->second &= same;
        }
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i].Text != u'\r') continue;
        for (const TParagraphAttribute& a : ParagraphAttributes()) {
            if (a.Of(*before[i].Paragraph) == a.Of(TRtfParagraph{})) continue;
            kept.try_emplace(a.Name, true).first->second &= a.Of(*before[i].Paragraph) == a.Of(*after[i].Paragraph);
        }
    }
    std::string table = "attribute | through LibreOffice\n";
    for (const auto& [name, same] : kept) table += name + " | " + (same ? "kept" : "lost") + "\n";
    std::cout << table;
    for (const char* name : {"bold", "italic", "strike-out", "underline 1-9, 11-18", "sub-/superscript", "size", "face",
                             "text colour", "back colour", "style number", "small capitals", "all capitals", "hidden",
                             "outline", "shadow", "imprint", "offset", "spacing", "language", "animation", "alignment",
                             "left indent", "first-line indent", "right indent", "tab stops", "bullet", "arabic numbers",
                             "letters", "roman numbers"})
        EXPECT_TRUE(kept[name]) << name << " in\n" << table;
}
