// The "Text and image" page on Qt's offscreen plugin: text stages added
// through the text input, the formatted text between its XML and the rich
// edit (styles, wide text, styles that are gone), the stage list's
// commands, the editor writing back into the stage, the enabling rules,
// the effect chosen for a stage with its parameters, and the keys of the
// main window's dialogs (Tab in a text, Escape wherever there is Cancel).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "app/app_utils.h"
#include "app/program/form_font_option.h"
#include "app/program/form_input_text.h"
#include "app/program/form_inputbox.h"
#include "app/program/form_main.h"
#include "app/program/form_one_by_one_alert.h"
#include "app/program/form_update.h"
#include "app/program/languages.h"
#include "app/program/tests/main_window_fixture.h"
#include "controls/ucsystem.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/richedit2.h"
#include "platform/canvas.h"
#include "platform/codepage.h"
#include "platform/fonts.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/valedit.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"

namespace fs = std::filesystem;
using main_window_fixture::InkShape;
using main_window_fixture::ReadAll;
using main_window_fixture::TTestFolders;
using main_window_fixture::WriteAll;

namespace {

const WideString kHead = u"<Txt.StrFormatedText>";
const WideString kTail = u"</Txt.StrFormatedText>";

WideString TextRun(const WideString& style, const WideString& text) {
    return u"<StrText format=\"" + style + u"\">" + text + u"</StrText>";
}
WideString Line(const WideString& runs) { return u"<Txt.StrLine>" + runs + u"</Txt.StrLine>"; }

class StageEditor : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        folders = std::make_unique<TTestFolders>(fs::path(TestScratchFolder("stage-editor")) /
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = folders->Root;
        program = folders->Program;
        messages = folders->Messages;
        // The shipped blank project (no stages) is read at start.
        form = std::make_unique<TFormMain>(nullptr);
        form->OnShowPreview = [](const WideString&, int, int) {};
        form->FormCreate();
        form->Show();
        QtTesting::ActivateWindow(*form);
        form->ShowPage(form->TabText);
        QtTesting::ProcessEvents(20);
        f = form.get();
        // A second style beside "default".
        auto title = std::make_unique<FontStyleRecord>();
        title->Name = u"Title";
        title->Size = 32;
        title->Bold = true;
        f->Project().CmbFontFormat.push_back(std::move(title));
        f->FontStylesFromState();
        f->ChkAutoPreview->SetChecked(true);
        f->PreviewNeeded = false;
    }
    void TearDown() override {
        form.reset();
        ResetLanguage();
        folders.reset();
    }
    // Adds a text stage through the text input, typing the lines given.
    void AddText(const WideString& text, bool ok = true) {
        TFormInputText& dialog = *f->FormInputText();
        dialog.OnShow = [&dialog, text, ok](TComponent*) {
            dialog.MemoText->SetText(text);
            dialog.ModalResult = ok && dialog.BtnOk->Enabled() ? mrOk : mrCancel;
        };
        f->BtnAddTextClick();
        dialog.OnShow = nullptr;
    }
    // A text stage made directly from its XML.
    StageRecord& AddStage(const WideString& xml) {
        std::unique_ptr<StageRecord> stage = f->NewStageEffect(0, false);
        stage->FormattedText = xml;
        StageRecord& added = *stage;
        f->AppendStage(std::move(stage));
        return added;
    }
    // The first stage's item as the list draws it, into a surface 300
    // pixels wide; answers its height.
    int DrawFirstItem(TBitmap& surface) {
        int height = 0;
        f->LbxTextMeasureItem(0, height);
        surface.SetSize(300, std::max(height, 1));
        TCanvas canvas(surface);
        canvas.Font = f->LbxText->Font;
        f->LbxTextDrawItem(canvas, 0, {0, 0, 300, height}, 0);
        return height;
    }
    // A text stage "first" with rich text LibreOffice wrote (a fixture of
    // platform/tests/rtf) pasted at its end.
    StageRecord& PasteAfterFirst(const std::string& fixture) {
        AddText(u"first");
        std::ifstream file(std::string(TW_SOURCE_DIR) + "/platform/tests/rtf/" + fixture, std::ios::binary);
        EXPECT_TRUE(file) << fixture;
        const std::string rtf{std::istreambuf_iterator<char>(file), {}};
        Clipboard().SetFormats({{"text/plain", "plain"}, {"text/rtf", rtf}});
        f->REText->SetSelStart(5);
        f->REText->SetSelLength(0);
        f->REText->PasteFromClipboard();
        return *f->Project().LbxText.back();
    }
    void Select(int index) {
        f->LbxText->SetItemIndex(index);
        f->LbxTextClick();
    }
    // The list's records, in order, and the state's.
    void ExpectListMatchesState() {
        ASSERT_EQ(f->LbxText->Items().Count(), static_cast<int>(f->Project().LbxText.size()));
        for (int i = 0; i < f->LbxText->Items().Count(); ++i) {
            StageRecord* stage = f->Project().LbxText[static_cast<size_t>(i)].get();
            EXPECT_EQ(f->LbxText->Items().GetObject(i), stage) << i;
            EXPECT_EQ(f->LbxText->Items().Get(i), StageItemText(*stage)) << i;
        }
    }

    std::unique_ptr<TTestFolders> folders;
    fs::path root, program, messages;
    std::unique_ptr<TFormMain> form;
    TFormMain* f = nullptr;
};

// Runs open, which shows a modal dialog; once a dialog is open, act
// runs (as a person would use it) and then Escape is pressed where the
// keyboard is. False when Escape left the dialog open (it is closed
// then by its window's close button).
bool EscapeCloses(const std::function<void()>& open, const std::function<void()>& act) {
    bool sent = false, fellBack = false;
    TTimer driver(nullptr), giveUp(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        if (sent || !QtTesting::ModalOpen()) return;
        sent = true;
        QtTesting::ActivateModal();
        QtTesting::ProcessEvents(20);
        if (act) act();
        QtTesting::KeyClickFocused(VK_ESCAPE, u"\x1b");
    };
    giveUp.SetInterval(3000);
    giveUp.OnTimer = [&](TComponent*) {
        if (!sent || !QtTesting::ModalOpen()) return;
        fellBack = true;
        QtTesting::CloseModal();
    };
    driver.SetEnabled(true);
    giveUp.SetEnabled(true);
    open();
    driver.SetEnabled(false);
    giveUp.SetEnabled(false);
    EXPECT_TRUE(sent) << "no dialog showed";
    return sent && !fellBack;
}

}  // namespace

TEST_F(StageEditor, TheTextInputMakesOneRunALineInTheDefaultStyle) {
    ASSERT_TRUE(f->Project().LbxText.empty());
    EXPECT_FALSE(f->PageTextParams->Visible());
    // Cancel adds nothing; an empty memo cannot be confirmed.
    AddText(u"ab", false);
    AddText(u"");
    EXPECT_TRUE(f->Project().LbxText.empty());
    EXPECT_FALSE(f->PreviewNeeded);

    AddText(u"ab\n\nx<y");
    ASSERT_EQ(f->Project().LbxText.size(), 1u);
    const StageRecord& stage = *f->Project().LbxText[0];
    const WideString xml = kHead + Line(TextRun(u"default", u"ab")) + Line(u"") + Line(TextRun(u"default", u"x&lt;y")) + kTail;
    EXPECT_EQ(stage.FormattedText, xml);
    EXPECT_EQ(f->LbxText->Items().Get(0), u"ORVUTXT" + xml);
    EXPECT_EQ(f->LbxText->ItemIndex(), 0);
    EXPECT_EQ(f->ShownStageIndex, 0);
    EXPECT_TRUE(f->PageTextParams->Visible());
    EXPECT_TRUE(f->PreviewNeeded);
    // The editor shows it: three lines, the last with its "<".
    EXPECT_EQ(f->REText->WideLines().GetCount(), 3);
    EXPECT_EQ(f->REText->WideLines().Get(2), u"x<y");
    // The defaults of a new stage: centred by half the widest line, the
    // first text template, dynamic, one second.
    const int widest = std::max(f->MeasureTextWidth(u"ab"), f->MeasureTextWidth(u"x<y"));
    EXPECT_GT(widest, 0);
    EXPECT_EQ(stage.HorzAdjust, -(widest / 2));
    ASSERT_TRUE(stage.Effect);
    EXPECT_EQ(stage.Effect->ThemeName, f->FirstTemplateTheme(false));
    EXPECT_EQ(stage.Effect->TemplateName, f->FirstTemplateName(false));
    EXPECT_FALSE(stage.Effect->TemplateName.empty());
    EXPECT_FALSE(stage.StaticStage);
    EXPECT_FLOAT_EQ(stage.Duration, 1.0f);
    EXPECT_TRUE(stage.LeaveFromBeginning);
    EXPECT_EQ(f->SpinEditHorzAdjust->Value(), stage.HorzAdjust);

    // A static stage entering at 2.5 s.
    TFormInputText& dialog = *f->FormInputText();
    dialog.OnShow = [&dialog](TComponent*) {
        dialog.MemoText->SetText(u"\n");  // a line break alone still counts
        dialog.RdoStaticText->SetChecked(true);
        dialog.SpinEditStageEnter->SetValue(2.5);
        EXPECT_FALSE(dialog.SpinEditStageEnter->Enabled());
        dialog.ModalResult = dialog.BtnOk->Enabled() ? mrOk : mrCancel;
    };
    f->BtnAddTextClick();
    ASSERT_EQ(f->Project().LbxText.size(), 2u);
    EXPECT_TRUE(f->Project().LbxText[1]->StaticStage);
    EXPECT_FLOAT_EQ(f->Project().LbxText[1]->EnterTime, 2.5f);
    EXPECT_EQ(f->LbxText->ItemIndex(), 1);
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
}

TEST_F(StageEditor, FormattedTextComesBackFromTheRichEditAsItWasWritten) {
    // Each case is rendered and built again; the styles of its characters
    // are checked on the way.
    const WideString surrogate = u"\U0001F600";
    const std::vector<WideString> cases = {
        kHead + kTail,
        kHead + Line(TextRun(u"default", u"plain")) + kTail,
        kHead + Line(TextRun(u"default", u"a") + TextRun(u"Title", u"b") + TextRun(u"default", u"c") + TextRun(u"Title", u"d")) + kTail,
        kHead + Line(TextRun(u"Title", u"漢字かな")) + Line(u"") + Line(TextRun(u"default", u"مرحبا بالعالم")) + kTail,
        kHead + Line(TextRun(u"default", u"x") + TextRun(u"Title", surrogate + u"y" + surrogate) + TextRun(u"default", surrogate)) +
            kTail,
        kHead + Line(TextRun(u"default", u"&quot;&amp;&apos;&lt;&gt;") + TextRun(u"Title", u"  ")) + kTail,
        kHead + Line(u"") + Line(TextRun(u"Title", u"after an empty line")) + kTail,
        // A paragraph longer than the line list's 4,096 characters keeps its
        // text, and the styles after it stay in place.
        kHead + Line(TextRun(u"default", WideString(5000, u'w'))) + Line(TextRun(u"Title", u"zz")) + kTail,
    };
    for (const WideString& xml : cases) {
        f->FormattedTextToRichEdit(xml);
        EXPECT_EQ(f->RichEditToFormattedText(), xml) << UcSystem::WideToUtf8(xml);
    }
    // The characters carry their styles' places in the list.
    f->FormattedTextToRichEdit(cases[2]);
    for (int i = 0; i < 4; ++i) {
        f->REText->SetSelStart(i);
        f->REText->SetSelLength(1);
        EXPECT_EQ(f->REText->SelAttributes().GetCharStyle(), i % 2) << i;
    }
    f->REText->SetSelStart(1);
    f->REText->SetSelLength(1);
    EXPECT_TRUE(f->REText->SelAttributes().GetBold());
    EXPECT_EQ(f->REText->SelAttributes().GetSize(), 32);

    // A name of another case is written back as the list spells it; a name
    // no style bears, and a run without one, in "default".
    f->FormattedTextToRichEdit(kHead + Line(TextRun(u"TITLE", u"a") + TextRun(u"gone", u"b") + u"<StrText>c</StrText>") + kTail);
    EXPECT_EQ(f->RichEditToFormattedText(), kHead + Line(TextRun(u"Title", u"a") + TextRun(u"default", u"bc")) + kTail);
    // Not well-formed: the parser's error, nothing more.
    EXPECT_THROW(f->FormattedTextToRichEdit(u"<Txt.StrFormatedText><Txt.StrLine>"), EConvertError);
    // Another root loads nothing.
    f->FormattedTextToRichEdit(u"<Other><Txt.StrLine><StrText format=\"default\">x</StrText></Txt.StrLine></Other>");
    EXPECT_EQ(f->RichEditToFormattedText(), kHead + kTail);
}

TEST_F(StageEditor, StylingTypedTextWritesRunsIntoTheStageAndADeletedStyleFallsBackToDefault) {
    AddText(u"first");
    StageRecord& stage = *f->Project().LbxText[0];
    TRichEdit98& edit = *f->REText;
    // Typing at the end of the line, then styling "st" and the new word.
    f->PreviewNeeded = false;
    edit.SetSelStart(5);
    edit.SetSelLength(0);
    edit.SetSelText(u" 東京");
    EXPECT_EQ(stage.FormattedText, kHead + Line(TextRun(u"default", u"first 東京")) + kTail);
    EXPECT_TRUE(f->PreviewNeeded);
    f->PreviewNeeded = false;
    edit.SetSelStart(3);
    edit.SetSelLength(2);
    f->CmbFontFormatChange(u"Title");
    edit.SetSelStart(6);
    edit.SetSelLength(2);
    f->CmbFontFormatChange(u"title");
    const WideString styled =
        kHead + Line(TextRun(u"default", u"fir") + TextRun(u"Title", u"st") + TextRun(u"default", u" ") + TextRun(u"Title", u"東京")) +
        kTail;
    EXPECT_EQ(stage.FormattedText, styled);
    EXPECT_EQ(f->LbxText->Items().Get(0), u"ORVUTXT" + styled);
    EXPECT_TRUE(f->PreviewNeeded);
    // Nothing selected: nothing changes.
    edit.SetSelLength(0);
    f->CmbFontFormatChange(u"default");
    EXPECT_EQ(stage.FormattedText, styled);
    // The caret in styled text tells the style list.
    int told = -1;
    f->OnCaretStyle = [&told](int index) { told = index; };
    edit.SetSelStart(4);
    edit.SetSelLength(0);
    f->RETextSelectionChange();
    EXPECT_EQ(told, 1);

    // The style goes from the list: its characters read as "default", and
    // the stage keeps its XML until it is edited.
    f->Project().CmbFontFormat.pop_back();
    f->FontStylesFromState();
    EXPECT_EQ(f->RichEditToFormattedText(), kHead + Line(TextRun(u"default", u"first 東京")) + kTail);
    EXPECT_EQ(stage.FormattedText, styled);
    f->LoadStageIntoEditor(stage);
    EXPECT_EQ(f->RichEditToFormattedText(), kHead + Line(TextRun(u"default", u"first 東京")) + kTail);
}

TEST_F(StageEditor, CopiedTextPastesBackInItsStyle) {
    AddText(u"first");
    StageRecord& stage = *f->Project().LbxText[0];
    TRichEdit98& edit = *f->REText;
    edit.SetSelStart(3);
    edit.SetSelLength(2);
    f->CmbFontFormatChange(u"Title");
    edit.CopyToClipboard();
    // At the start, where typing would take the first character's style.
    edit.SetSelStart(0);
    edit.SetSelLength(0);
    edit.PasteFromClipboard();
    EXPECT_EQ(stage.FormattedText,
              kHead + Line(TextRun(u"Title", u"st") + TextRun(u"default", u"fir") + TextRun(u"Title", u"st")) + kTail);
    edit.SetSelStart(0);
    edit.SetSelLength(2);
    EXPECT_TRUE(edit.SelAttributes().GetBold());
    EXPECT_EQ(edit.SelAttributes().GetSize(), 32);
}

// A stage's text has no paragraph formats: what pasted rich text brings
// (alignments, indents and lists LibreOffice wrote) goes at once, and the
// editor shows every line at the left, as the stage keeps it.
TEST_F(StageEditor, PastedParagraphFormatsGoAndEveryLineStandsAtTheLeft) {
    for (const char* fixture : {"libreoffice-from-alignments.rtf", "libreoffice-from-lists-and-marks.rtf"}) {
        SCOPED_TRACE(fixture);
        TRichEdit98& edit = *f->REText;
        StageRecord& stage = PasteAfterFirst(fixture);
        QtTesting::ProcessEvents(20);
        const WideString text = edit.GetWideText();
        ASSERT_GT(std::count(text.begin(), text.end(), u'\r'), 3) << UcSystem::WideToUtf8(text);
        int left = -1;
        for (size_t start = 0; start < text.size(); start = text.find(u'\r', start) + 1) {
            SCOPED_TRACE(UcSystem::WideToUtf8(text.substr(start, text.find(u'\r', start) - start)));
            edit.SetSelStart(static_cast<int>(start));
            edit.SetSelLength(0);
            const PARAFORMAT2 format = edit.Paragraph().GetParaFormat();
            EXPECT_EQ(edit.Paragraph().GetAlignment(), taLeftJustify);
            EXPECT_EQ(format.wNumbering, 0);
            EXPECT_EQ(format.dxStartIndent, 0);
            EXPECT_EQ(format.dxOffset, 0);
            TPoint at;
            edit.SendToWindow(EM_POSFROMCHAR, reinterpret_cast<intptr_t>(&at), static_cast<intptr_t>(start));
            if (left < 0) left = at.X;
            EXPECT_EQ(at.X, left) << "drawn where the stage's text would not put it";
            if (text.find(u'\r', start) == WideString::npos) break;
        }
        EXPECT_NE(stage.FormattedText.find(u"</Txt.StrLine><Txt.StrLine>"), WideString::npos);
        if (fixture == std::string("libreoffice-from-alignments.rtf")) {
            const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
            fs::create_directories(pictures);
            EXPECT_TRUE(QtTesting::SaveWindowPicture(*form, (pictures / "stage-editor-pasted-alignments.png").string()));
        }
    }
}

// Pasted text keeps only what a stage keeps of it, each run its font
// style: the editor shows every character as the stage's text shown anew
// shows it (not in the face, size, colours and effects it came with), and
// so do characters typed after it.
TEST_F(StageEditor, PastedTextLooksAsTheStageKeepsIt) {
    TRichEdit98& edit = *f->REText;
    StageRecord& stage = PasteAfterFirst("libreoffice-from-written-here.rtf");
    edit.SetSelStart(static_cast<int>(edit.GetWideText().size()));
    QtTesting::KeyClick(edit, 0, u"Z");
    ASSERT_EQ(edit.GetWideText().back(), u'Z');
    struct TLook {
        std::string Name;
        int Size;
        TColor Color, Back;
        bool Bold, Italic, StrikeOut;
        int Underline, Script;
        bool operator==(const TLook&) const = default;
    };
    auto looks = [&] {
        std::vector<TLook> all;
        const int length = static_cast<int>(edit.GetWideText().size());
        for (int i = 0; i < length; ++i) {
            edit.SetSelStart(i);
            edit.SetSelLength(1);
            TTextAttributes98& a = edit.SelAttributes();
            all.push_back({a.GetName(), a.GetSize(), a.GetColor(), a.GetBackColor(), a.GetBold(), a.GetItalic(),
                           a.GetStrikeOut(), a.GetUnderlineType(), a.GetSubSuperscript()});
        }
        return all;
    };
    const std::vector<TLook> pasted = looks();
    ASSERT_GT(pasted.size(), 40u);
    const WideString text = edit.GetWideText();
    f->FormattedTextToRichEdit(stage.FormattedText);
    ASSERT_EQ(edit.GetWideText(), text);
    const std::vector<TLook> kept = looks();
    // (Of the line ends, the editor's window reports the format of the
    // paragraph they start.)
    for (size_t i = 0; i < pasted.size(); ++i)
        if (text[i] != u'\r')
            EXPECT_TRUE(pasted[i] == kept[i])
                << "character " << i << " (U+" << std::hex << static_cast<int>(text[i]) << std::dec << ") shows as "
                << pasted[i].Name << " " << pasted[i].Size << " and is kept as " << kept[i].Name << " " << kept[i].Size;
}

TEST_F(StageEditor, TheListAddsMovesDeletesAndSelectsStagesInStepWithTheState) {
    StageRecord& a = AddStage(kHead + Line(TextRun(u"default", u"A")) + kTail);
    StageRecord& b = AddStage(kHead + Line(TextRun(u"default", u"B")) + kTail);
    StageRecord& c = AddStage(kHead + Line(TextRun(u"Title", u"C")) + kTail);
    ExpectListMatchesState();
    EXPECT_EQ(f->LbxText->ItemIndex(), 2);
    auto order = [this] {
        std::vector<StageRecord*> records;
        for (auto& stage : f->Project().LbxText) records.push_back(stage.get());
        return records;
    };
    // The last cannot go down; up moves it and the selection follows.
    f->PreviewNeeded = false;
    f->BtnDownTextClick();
    EXPECT_EQ(order(), (std::vector<StageRecord*>{&a, &b, &c}));
    EXPECT_FALSE(f->PreviewNeeded);
    f->BtnUpTextClick();
    EXPECT_EQ(order(), (std::vector<StageRecord*>{&a, &c, &b}));
    EXPECT_EQ(f->LbxText->ItemIndex(), 1);
    EXPECT_EQ(f->ShownStageIndex, 1);
    EXPECT_TRUE(f->PreviewNeeded);
    ExpectListMatchesState();
    f->BtnUpTextClick();
    f->BtnUpTextClick();  // the first cannot go up
    EXPECT_EQ(order(), (std::vector<StageRecord*>{&c, &a, &b}));
    EXPECT_EQ(f->LbxText->ItemIndex(), 0);
    f->BtnDownTextClick();
    EXPECT_EQ(order(), (std::vector<StageRecord*>{&a, &c, &b}));
    ExpectListMatchesState();

    // Selecting shows the stage; the editor writes back into it.
    b.HorzAlign = 2;
    b.AlignRelative = false;
    b.AlignLeft = 40;
    b.EnterTime = 1.5f;
    b.HasUrl = true;
    b.UrlKind = 1;
    b.UrlAddress = u"http://example.org/";
    Select(2);
    EXPECT_EQ(f->ShownStageIndex, 2);
    EXPECT_EQ(f->CmbHorzAlign->ItemIndex(), 2);
    EXPECT_TRUE(f->RdoTextAlignAbsolute->Checked());
    EXPECT_EQ(f->SpinEditAlignLeft->Value(), 40);
    EXPECT_TRUE(f->SpinEditAlignLeft->Enabled());
    EXPECT_FALSE(f->CmbHorzAlign->Enabled());
    EXPECT_DOUBLE_EQ(f->SpinEditStageEnter->Value(), 1.5);
    EXPECT_TRUE(f->ChkURL->Checked());
    EXPECT_TRUE(f->RdoTextClickTAG->Checked());
    EXPECT_FALSE(f->EditTextURL->Enabled());
    EXPECT_EQ(f->EditTextURL->Text(), u"http://example.org/");
    EXPECT_EQ(f->REText->WideLines().Get(0), u"B");

    f->PreviewNeeded = false;
    f->SpinEditAlignTop->SetValue(-12.4);
    EXPECT_EQ(b.AlignTop, -12);
    EXPECT_TRUE(f->PreviewNeeded);
    f->PreviewNeeded = false;
    f->RdoTextURL->SetChecked(true);
    EXPECT_EQ(b.UrlKind, 0);
    EXPECT_TRUE(f->EditTextURL->Enabled());
    EXPECT_TRUE(f->PreviewNeeded);
    f->EditTextURL->SetText(u"  http://example.org/" + WideString(300, u'x') + u"  ");
    EXPECT_EQ(b.UrlAddress.size(), 254u);
    f->CmbVertAlign->SetItemIndex(0);
    f->UpdateTextOption();
    EXPECT_EQ(b.VertAlign, 0);
    f->EditLineSpace->SetText(u"12");
    EXPECT_EQ(b.LineSpace, 12);
    f->ChkKeepTextAfterStage->SetChecked(true);
    EXPECT_TRUE(b.KeepText);
    EXPECT_FALSE(f->ChkSkipLeaveAction->Enabled());
    // The other stages kept theirs.
    EXPECT_EQ(a.AlignTop, 0);
    EXPECT_EQ(c.UrlAddress, u"");
    // Selecting the stage already shown does not reload it.
    f->SpinEditHorzAdjust->SetValue(7);
    Select(2);
    EXPECT_EQ(f->SpinEditHorzAdjust->Value(), 7);

    // Deleting the last selects the one before; deleting all hides the
    // editor.
    f->PreviewNeeded = false;
    f->BtnDelTextClick();
    EXPECT_EQ(order(), (std::vector<StageRecord*>{&a, &c}));
    EXPECT_EQ(f->LbxText->ItemIndex(), 1);
    EXPECT_EQ(f->ShownStageIndex, 1);
    EXPECT_EQ(f->REText->WideLines().Get(0), u"C");
    EXPECT_TRUE(f->PreviewNeeded);
    ExpectListMatchesState();
    Select(0);
    f->BtnDelTextClick();
    EXPECT_EQ(f->LbxText->ItemIndex(), 0);
    EXPECT_EQ(f->REText->WideLines().Get(0), u"C");
    f->BtnDelTextClick();
    EXPECT_TRUE(f->Project().LbxText.empty());
    EXPECT_FALSE(f->PageTextParams->Visible());
    EXPECT_EQ(f->ShownStageIndex, -1);
    f->BtnDelTextClick();  // nothing selected: nothing happens
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
}

TEST_F(StageEditor, TimingControlsFollowDynamicAndOneByOne) {
    AddStage(kHead + Line(TextRun(u"default", u"A")) + kTail);
    struct Case {
        bool oneByOne, dynamic;
        bool enter, delay, duration;
    };
    for (const Case& c : {Case{true, true, false, true, true}, Case{false, true, true, false, true},
                          Case{true, false, false, false, false}, Case{false, false, false, false, false}}) {
        f->FormOneByOneAlert->OnShow = [this](TComponent*) { f->FormOneByOneAlert->ModalResult = mrOk; };
        f->ChkDisplayOneByOne->SetChecked(c.oneByOne);
        (c.dynamic ? f->RdoDynamicText : f->RdoStaticText)->SetChecked(true);
        EXPECT_EQ(f->SpinEditStageEnter->Enabled(), c.enter) << c.oneByOne << c.dynamic;
        EXPECT_EQ(f->SpinEditStageAfterPrev->Enabled(), c.delay) << c.oneByOne << c.dynamic;
        EXPECT_EQ(f->ChkRemovePreviousStages->Enabled(), c.delay) << c.oneByOne << c.dynamic;
        EXPECT_EQ(f->SpinEditStageDuration->Enabled(), c.duration) << c.oneByOne << c.dynamic;
        EXPECT_EQ(f->Project().LbxText[0]->StaticStage, !c.dynamic);
    }
    f->ControlsToState();
    EXPECT_FALSE(f->Project().ChkDisplayOneByOne);
}

TEST_F(StageEditor, ChoosingAnEffectCopiesTheTemplateAndParametersAreCheckedAsTheyAreStored) {
    // A template with a whole-number parameter, and another template.
    const TEffectTree& tree = f->Project().TreeTextEffect;
    const EffectRecord* withNumber = nullptr;
    const EffectRecord* other = nullptr;
    for (const TEffectTheme& theme : tree.Themes)
        for (const TEffectTemplateNode& node : theme.Templates) {
            bool bounded = false;
            for (const TEffectParam& param : node.Effect->Params)
                bounded = bounded || (WideSameText(param.Type, u"integer") && !param.Max.empty());
            if (bounded && !withNumber) withNumber = node.Effect.get();
            else if (!other) other = node.Effect.get();
        }
    ASSERT_NE(withNumber, nullptr) << "no text template declares a bounded whole number";
    ASSERT_NE(other, nullptr);
    StageRecord& stage = AddStage(kHead + Line(TextRun(u"default", u"A")) + kTail);
    f->ChooseTextEffect(other->ThemeName, other->TemplateName);
    EXPECT_EQ(stage.Effect->TemplateName, other->TemplateName);
    f->PreviewNeeded = false;
    f->ChooseTextEffect(withNumber->ThemeName, withNumber->TemplateName);
    ASSERT_TRUE(stage.Effect);
    EXPECT_NE(stage.Effect.get(), withNumber);
    EXPECT_EQ(stage.Effect->TemplateName, withNumber->TemplateName);
    ASSERT_EQ(stage.Effect->ParamCount(), withNumber->ParamCount());
    for (int i = 0; i < withNumber->ParamCount(); ++i)
        EXPECT_EQ(stage.Effect->Params[i].Value, withNumber->Params[i].Default) << i;
    EXPECT_TRUE(f->PreviewNeeded);

    const TEffectParam* number = nullptr;
    for (const TEffectParam& param : stage.Effect->Params)
        if (WideSameText(param.Type, u"integer") && !param.Max.empty()) number = &param;
    const WideString before = number->Value;
    const long max = std::strtol(UcSystem::WideToUtf8(number->Max).c_str(), nullptr, 10);
    // Out of range and not a number: refused with a message, kept as it was.
    for (const WideString& bad : {UcSystem::Utf8ToWide(std::to_string(max + 1)), WideString(u"ten")}) {
        EXPECT_FALSE(f->SetTextEffectParam(number->Caption, bad));
        EXPECT_EQ(number->Value, before);
    }
    EXPECT_NE(ReadAll(messages).find("This value must be a whole number: " + UcSystem::WideToUtf8(number->Caption)),
              std::string::npos)
        << ReadAll(messages);
    // In range: stored; an empty value is ignored.
    f->PreviewNeeded = false;
    EXPECT_TRUE(f->SetTextEffectParam(number->Caption, UcSystem::Utf8ToWide(std::to_string(max))));
    EXPECT_EQ(number->Value, UcSystem::Utf8ToWide(std::to_string(max)));
    EXPECT_TRUE(f->PreviewNeeded);
    EXPECT_FALSE(f->SetTextEffectParam(number->Caption, u""));
    // The template's own record is untouched; choosing the same template
    // again keeps the stage's edits.
    for (const TEffectParam& param : withNumber->Params) EXPECT_EQ(param.Value, param.Default);
    f->ChooseTextEffect(withNumber->ThemeName, withNumber->TemplateName);
    EXPECT_EQ(number->Value, UcSystem::Utf8ToWide(std::to_string(max)));
}

TEST_F(StageEditor, TheListDrawsEachStagesLinesBesideItsIcon) {
    AddStage(kHead + Line(TextRun(u"default", u"Hello")) + Line(u"") + Line(TextRun(u"Title", u"World")) + kTail);
    TBitmap surface;
    const int height = DrawFirstItem(surface);
    TCanvas canvas(surface);
    canvas.Font = f->LbxText->Font;
    const int lineHeight = canvas.TextExtent(WideString(u"Hello")).cy;
    EXPECT_EQ(height, 2 * lineHeight + 13 + 8);
    // Ink in the icon and in the text column; none far right.
    auto inked = [&](int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (canvas.GetPixel(x, y) != canvas.GetPixel(299, 0)) ++count;
        return count;
    };
    EXPECT_GT(inked(4, 0, 20, height), 20);
    EXPECT_GT(inked(24, 2, 120, 2 + lineHeight), 10);
    EXPECT_EQ(inked(24, 2 + lineHeight, 120, 2 + lineHeight + 13), 0);  // the empty line
    EXPECT_GT(inked(24, 2 + lineHeight + 13, 120, 2 + 2 * lineHeight + 13), 10);
    // The page as the user sees it, with the stage in the editor.
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    QtTesting::ProcessEvents(50);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*f, (pictures / "text-and-image-page.png").string()));
}

// A character the list's font has no glyph for is drawn as the movie draws
// it, in its font style's face, not as a box; the list is saved for a look.
TEST_F(StageEditor, TheListDrawsWhatItsFontLacksInTheFaceOfTheTextsStyle) {
    // "Title" is bold.
    struct TCase {
        WideString Character, Style;
        const char* Face;
        bool Bold;
    };
    const std::vector<TCase> cases = {{u"\U0001F601", u"default", "DejaVu Sans", false},
                                      {u"\U0001D400", u"Title", "DejaVu Serif", true}};
    f->Project().CmbFontFormat[0]->FontName = u"DejaVu Sans";
    f->Project().CmbFontFormat[1]->FontName = u"DejaVu Serif";
    AddStage(kHead + Line(TextRun(u"default", u"A" + cases[0].Character)) + Line(TextRun(u"Title", cases[1].Character)) +
             kTail);
    TBitmap surface;
    DrawFirstItem(surface);
    TCanvas list(surface);
    list.Font = f->LbxText->Font;
    const int lineHeight = list.TextExtent(WideString(u"A")).cy;
    const TColor background = list.GetPixel(299, 0);
    const int aWidth = list.TextExtent(WideString(u"A")).cx;
    for (size_t i = 0; i < cases.size(); ++i) {
        const TCase& c = cases[i];
        SCOPED_TRACE(c.Face);
        const char32_t code = WideToCodePoints(c.Character).front();
        TBitmap scratch;
        scratch.SetSize(100, 100);
        TCanvas alone(scratch);
        alone.Font = f->LbxText->Font;
        ASSERT_FALSE(alone.FontFace().HasGlyph(code)) << "the list's font has the character already";
        // The movie's face for the style has it: its glyph, at the list's
        // size, is what the list shows.
        ASSERT_TRUE(TPlatformFont::Open(c.Face, c.Bold, false)->HasGlyph(code));
        alone.Brush.Color = background;
        alone.FillRect({0, 0, 100, 100});
        alone.Font.Name = c.Face;
        alone.Font.Bold = c.Bold;
        alone.Brush.Style = BS_NULL;
        alone.TextOut(10, 10, c.Character);
        const std::vector<std::string> expected = InkShape(alone, {0, 0, 100, 100}, background);
        ASSERT_FALSE(expected.empty());
        // (Right of the "A" before the first; the second may reach a pixel
        // left of where its line starts.)
        const int top = 2 + static_cast<int>(i) * lineHeight, left = i == 0 ? 24 + aWidth : 21;
        EXPECT_EQ(InkShape(list, {left, top, 300, top + lineHeight}, background), expected);
    }
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    QtTesting::ProcessEvents(50);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*f->LbxText, (pictures / "stage-list-emoji.png").string()));
}

TEST_F(StageEditor, TheEffectTreeAndGridShowAndEditTheStagesEffect) {
    StageRecord& stage = AddStage(kHead + Line(TextRun(u"default", u"A")) + kTail);
    TTreeView& tree = *f->TreeTextEffect;
    ASSERT_GT(tree.Items().RootCount(), 0);
    // The stage's template is selected, its parameters in the grid.
    ASSERT_NE(tree.Selected(), nullptr);
    EXPECT_EQ(tree.Selected()->Text(), stage.Effect->TemplateName);
    // A theme cannot be chosen.
    TTreeNode* theme = tree.Items().Root(0);
    TTreeNode* before = tree.Selected();
    tree.SetSelected(theme);
    EXPECT_EQ(tree.Selected(), before);

    // The template with a bounded whole number, chosen in the tree.
    TTreeNode* chosen = nullptr;
    for (int i = 0; i < tree.Items().Count() && !chosen; ++i) {
        TTreeNode* node = tree.Items()[i];
        if (!node->Parent() || node == before) continue;
        for (const TEffectParam& param : node->DataAs<EffectRecord>()->Params)
            if (WideSameText(param.Type, u"integer") && !param.Max.empty()) chosen = node;
    }
    ASSERT_NE(chosen, nullptr);
    f->PreviewNeeded = false;
    tree.SetSelected(chosen);
    EXPECT_TRUE(f->PreviewNeeded);
    const EffectRecord& templateRecord = *chosen->DataAs<EffectRecord>();
    ASSERT_NE(stage.Effect.get(), &templateRecord);
    EXPECT_EQ(stage.Effect->TemplateName, templateRecord.TemplateName);
    // One row a parameter that is not "const", with its default.
    TValueListEditor& grid = *f->lstTextEffectParams;
    int rows = 0;
    const TEffectParam* number = nullptr;
    for (const TEffectParam& param : stage.Effect->Params) {
        if (WideSameText(param.Type, u"const")) continue;
        ++rows;
        EXPECT_EQ(grid.Values(param.Caption), param.Default) << UcSystem::WideToUtf8(param.Caption);
        if (WideSameText(param.Type, u"integer") && !param.Max.empty()) number = &param;
    }
    EXPECT_EQ(grid.RowCount(), rows + 1);
    ASSERT_NE(number, nullptr);
    int row = 0;
    ASSERT_TRUE(grid.FindRow(number->Caption, row));
    const WideString kept = number->Value;
    const long max = std::strtol(UcSystem::WideToUtf8(number->Max).c_str(), nullptr, 10);
    // Typed out of range: refused, the row shows the value kept.
    grid.SetEditText(row, UcSystem::Utf8ToWide(std::to_string(max + 5)));
    EXPECT_EQ(number->Value, kept);
    EXPECT_EQ(grid.Values(number->Caption), kept);
    EXPECT_NE(ReadAll(messages).find("This value must be a whole number"), std::string::npos);
    // In range: kept in the stage's own record, not the template's.
    grid.SetEditText(row, UcSystem::Utf8ToWide(std::to_string(max)));
    EXPECT_EQ(number->Value, UcSystem::Utf8ToWide(std::to_string(max)));
    for (const TEffectParam& param : templateRecord.Params) EXPECT_EQ(param.Value, param.Default);
    // Other stages show their own effect; coming back shows the edit.
    AddStage(kHead + Line(TextRun(u"default", u"B")) + kTail);
    EXPECT_EQ(tree.Selected()->Text(), f->FirstTemplateName(false));
    Select(0);
    EXPECT_EQ(tree.Selected(), chosen);
    EXPECT_EQ(grid.Values(number->Caption), UcSystem::Utf8ToWide(std::to_string(max)));
    // The page with the effect tab, for a person to look at.
    f->PageTextParams->SetActivePage(f->TabTextEffect);
    QtTesting::ProcessEvents(50);
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*f, (pictures / "text-effect-tab.png").string()));
}

// A stage whose template is not installed (its folder gone) shows its own
// parameters under its own name, and the tree selects no other template
// beside them, for a text stage and a picture stage alike; the template
// that was selected before can then be chosen for it.
TEST_F(StageEditor, AStageOfATemplateNotInstalledSelectsNoOtherInTheTree) {
    struct TCase {
        bool picture;
        TTreeView* tree;
        TUcLabel* heading;
    };
    for (const TCase& c : {TCase{false, f->TreeTextEffect, f->LblTextEffectParams},
                           TCase{true, f->TreeImageEffect, f->LblImageEffectParams}}) {
        SCOPED_TRACE(c.picture ? "picture stage" : "text stage");
        std::unique_ptr<StageRecord> made = f->NewStageEffect(0, c.picture);
        made->PictureStage = c.picture;
        if (!c.picture) made->FormattedText = kHead + Line(TextRun(u"default", u"A")) + kTail;
        ASSERT_NE(made->Effect, nullptr);
        made->Effect->ThemeName = u"Gone";
        made->Effect->TemplateName = u"Slide.swf";
        made->Effect->TemplateMissing = true;
        StageRecord& gone = *made;
        f->AppendStage(std::move(made));
        // Another stage, whose template the tree selects; then back.
        std::unique_ptr<StageRecord> other = f->NewStageEffect(0, c.picture);
        other->PictureStage = c.picture;
        if (!c.picture) other->FormattedText = kHead + Line(TextRun(u"default", u"B")) + kTail;
        f->AppendStage(std::move(other));
        ASSERT_NE(c.tree->Selected(), nullptr);
        TTreeNode* installed = c.tree->Selected();
        Select(f->LbxText->Items().Count() - 2);
        EXPECT_EQ(c.tree->Selected(), nullptr) << UcSystem::WideToUtf8(c.tree->Selected()->Text());
        EXPECT_EQ(c.heading->Caption(), u"Slide.swf - Parameters:");
        if (!c.picture) {
            f->PageTextParams->SetActivePage(f->TabTextEffect);
            QtTesting::ProcessEvents(50);
            const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
            fs::create_directories(pictures);
            EXPECT_TRUE(QtTesting::SaveWindowPicture(*f, (pictures / "text-effect-not-installed.png").string()));
        }
        // The template the tree showed before is a choice like any other.
        c.tree->SetSelected(installed);
        EXPECT_EQ(gone.Effect->TemplateName, installed->DataAs<EffectRecord>()->TemplateName);
        EXPECT_FALSE(gone.Effect->TemplateMissing);
    }
}

// "Hi", Tab, Tab, OK: the keyboard left the text at the first Tab, and the
// stage, its centring and the saved project hold "Hi" alone.
TEST_F(StageEditor, TabInAddATextMovesOnAndTypesNothing) {
    TFormInputText& dialog = *f->FormInputText();
    bool leftText = false, nextFocused = false;
    WideString typed;
    TTimer driver(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        if (!dialog.Visible()) return;
        driver.SetEnabled(false);
        QtTesting::ActivateWindow(dialog);
        dialog.MemoText->SetFocus();
        QtTesting::ProcessEvents(20);
        QtTesting::KeyClickFocused(0, u"Hi");
        QtTesting::KeyClickFocused(VK_TAB, u"\t");
        leftText = !dialog.MemoText->Focused();
        nextFocused = dialog.RdoDynamicText->Focused();
        QtTesting::KeyClickFocused(VK_TAB, u"\t");
        typed = dialog.MemoText->Text();
        dialog.BtnOk->Click();
    };
    driver.SetEnabled(true);
    f->BtnAddTextClick();
    EXPECT_TRUE(leftText);
    EXPECT_TRUE(nextFocused) << "the first control after the text";
    EXPECT_EQ(typed, u"Hi");
    ASSERT_EQ(f->Project().LbxText.size(), 1u);
    const StageRecord& stage = *f->Project().LbxText[0];
    EXPECT_EQ(stage.FormattedText, u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Hi</StrText>"
                                   u"</Txt.StrLine></Txt.StrFormatedText>");
    EXPECT_EQ(stage.HorzAdjust, -(f->MeasureTextWidth(u"Hi") / 2));
    const fs::path saved = root / "tabs.tw";
    ASSERT_TRUE(f->SaveProjectAs(UcSystem::Utf8ToWide(saved.string())));
    const std::string file = ReadAll(saved);
    EXPECT_NE(file.find(">Hi</StrText>"), std::string::npos);
    EXPECT_EQ(file.find('\t'), std::string::npos);
    EXPECT_EQ(file.find("%09"), std::string::npos);
}

// Each dialog with a Cancel button, used a little first, then Escape: it
// closes, and what it would have changed stays as it was.
TEST_F(StageEditor, EscapeClosesEveryDialogWithACancelButtonChangingNothing) {
    // A publish that would ask for its file.
    int filesAsked = 0;
    f->OnChooseOutputFile = [&](const TPublishSaveDialog&, WideString&) {
        ++filesAsked;
        return false;
    };
    WideString chosen = u"/kept/picture.png";
    const auto state = [&] {
        std::string text = std::to_string(f->Project().LbxText.size()) + " stages, " +
                           std::to_string(f->lstBgImage->Items().Count()) + " pictures, " +
                           std::to_string(f->Project().CmbFontFormat.size()) + " styles, " +
                           std::to_string(filesAsked) + " files asked, " + UcSystem::WideToUtf8(chosen) + ", " +
                           (GetAutoUpdate() ? "auto every " : "manual ") + std::to_string(GetUpdateDays());
        for (const auto& style : f->Project().CmbFontFormat)
            text += ", " + UcSystem::WideToUtf8(style->Name) + " " + std::to_string(style->Size) +
                    (style->Shadow ? " shadow" : "") + (style->Bold ? " bold" : "");
        return text;
    };
    const std::string before = state();
    struct TCase {
        const char* Name;
        std::function<void()> Open, Act;
    };
    const TCase cases[] = {
        {"Add a text", [&] { f->BtnAddTextClick(); },
         [&] {
             f->FormInputText()->MemoText->SetFocus();
             QtTesting::KeyClickFocused(0, u"Hi");
         }},
        {"Select Image File (a picture stage)", [&] { f->BtnAddImageClick(); }, nullptr},
        {"ClipArts", [&] { f->BtnBgImageAddClipartClick(); }, nullptr},
        {"Select Image File (a parameter's picture)", [&] { f->OnChooseBgParamPicture(chosen); }, nullptr},
        {"Font style",
         [&] {
             f->CmbFontFormat->SetItemIndex(1);
             f->BtnEditFontFormatClick();
         },
         [&] {
             TFormFontOption& dialog = *f->FormFontOption();
             dialog.ChkFontBorderShadow->SetChecked(!dialog.ChkFontBorderShadow->Checked());
             dialog.BtnFontBold->Click();
         }},
        {"New font style", [&] { f->BtnAddFontFormatClick(); },
         [&] {
             f->FormInputbox->EditInput->SetFocus();
             QtTesting::KeyClickFocused(0, u"Big");
         }},
        {"Publish", [&] { f->BtnPublishClick(); }, nullptr},
        {"Settings", [&] { f->FormUpdate()->BtnSettingClick(); },
         [&] {
             TFormCheckUpdate& settings = *f->FormCheckUpdate();
             settings.RdoCheckManually->SetChecked(!settings.RdoCheckManually->Checked());
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(EscapeCloses(c.Open, c.Act));
        EXPECT_EQ(state(), before);
    }
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
}

// A dialog without a Cancel button (the about box, the notice on texts
// shown one by one) closes on Escape as on its close box.
TEST_F(StageEditor, EscapeClosesEveryDialogWithoutACancelButtonToo) {
    struct TCase {
        const char* Name;
        std::function<void()> Open;
    };
    const TCase cases[] = {
        {"About", [&] { f->mnuAbout->Click(); }},
        {"Texts one by one",
         [&] {
             f->ChkDisplayOneByOne->SetChecked(true);
             f->ChkDisplayOneByOneMouseUp();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(EscapeCloses(c.Open, nullptr));
    }
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
}

// The page's own text editor of a stage moves on at Tab too: the stage
// keeps what was typed, without a tab.
TEST_F(StageEditor, TabInTheStageTextEditorMovesOn) {
    AddText(u"Hi");
    ASSERT_EQ(f->Project().LbxText.size(), 1u);
    QtTesting::ActivateWindow(*f);
    f->REText->SetFocus();
    f->REText->SetSelStart(2);
    QtTesting::ProcessEvents(20);
    ASSERT_TRUE(f->REText->Focused());
    QtTesting::KeyClickFocused(0, u"!");
    QtTesting::KeyClickFocused(VK_TAB, u"\t");
    QtTesting::ProcessEvents(20);
    EXPECT_FALSE(f->REText->Focused());
    EXPECT_EQ(f->Project().LbxText[0]->FormattedText,
              u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Hi!</StrText>"
              u"</Txt.StrLine></Txt.StrFormatedText>");
}
