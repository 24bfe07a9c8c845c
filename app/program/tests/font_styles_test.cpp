// Font styles in the main window on Qt's offscreen plugin: the lookups by
// name, the name input box, the font-style dialog editing a style in place
// with its live preview, and deleting a style with what becomes of the
// text written in it. The dialogs are modal: a timer plays the user while
// each is open.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

#include "app/app_utils.h"
#include "app/program/form_font_option.h"
#include "app/program/form_inputbox.h"
#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "controls/ucsystem.h"
#include "platform/font_list.h"
#include "platform/fonts.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"
#include "window_test_folders.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FontStyles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        const TWindowTestFolders folders = MakeWindowTestFolders("font-styles");
        root = folders.Root;
        program = folders.Program;
        messages = folders.Messages;
        fs::copy_file(fs::path(TW_SOURCE_DIR) / "content/languages/German.ini", program / "languages/Deutsch.ini");
        form = std::make_unique<TFormMain>(nullptr);
        form->OnShowPreview = [](const WideString&, int, int) {};
        // The style controls sit on the text editor's "Font" tab; a panel
        // of the page stands in for it when the stage editor has not put
        // them there.
        if (!form->CmbFontFormat) {
            auto* tab = new TPagePanel(form.get());
            tab->SetBounds(0, 0, 600, 300);
            tab->SetParent(form->TabText);
            form->BuildFontStyleControls(tab);
        }
        form->FormCreate();
        form->Show();
        QtTesting::ActivateWindow(*form);
        QtTesting::ProcessEvents(20);
        form->ShowPage(form->TabText);
        // Previews are counted by the flag; none is built meanwhile.
        form->PreviewTimer->SetEnabled(false);
        form->ShownTextStage = [this]() -> StageRecord* { return shown; };
        form->RenderShownTextStage = [this] { ++renders; };
        driver = std::make_unique<TTimer>(nullptr);
        driver->SetInterval(20);
        driver->SetEnabled(false);
        // The events handled before a step can fire the timer again: that
        // call waits, so each step runs once and the queue is never popped
        // under a caller that still holds its front.
        driver->OnTimer = [this](TComponent*) {
            if (driving || steps.empty() || !steps.front().first->Visible()) return;
            driving = true;
            QtTesting::ProcessEvents(10);
            driving = false;
            if (steps.empty() || !steps.front().first->Visible()) return;
            auto step = std::move(steps.front().second);
            steps.pop_front();
            step();
        };
    }
    void TearDown() override {
        driver.reset();
        form.reset();
        ResetLanguage();
        SetProgramFolder(u"");
        unsetenv("TW_UI_MESSAGE_LOG");
    }
    // What the user does in a dialog once it shows; steps run in order.
    void WhenShown(TCustomForm* dialog, std::function<void()> act) {
        steps.emplace_back(dialog, std::move(act));
        driver->SetEnabled(true);
    }
    void AddStyles(std::initializer_list<const char16_t*> names) {
        for (const char16_t* name : names) form->Project().CmbFontFormat.push_back(TFormMain::NewFontStyle(name));
        form->FontStylesFromState();
    }
    std::vector<WideString> ListNames() {
        std::vector<WideString> names;
        for (int i = 0; i < form->CmbFontFormat->Items().GetCount(); ++i) names.push_back(form->CmbFontFormat->Items().Get(i));
        return names;
    }
    static void Type(TUcEdit* edit, const WideString& text) { edit->SetText(text); }

    fs::path root, program, messages;
    std::unique_ptr<TFormMain> form;
    std::unique_ptr<TTimer> driver;
    std::deque<std::pair<TCustomForm*, std::function<void()>>> steps;
    bool driving = false;
    StageRecord* shown = nullptr;
    int renders = 0;
};

}  // namespace

TEST_F(FontStyles, ANewStyleHasTheDefaultsAndLookupsTakeTheFirstNameWithoutRegardToCase) {
    const auto style = TFormMain::NewFontStyle(u"Title");
    EXPECT_EQ(style->Name, u"Title");
    EXPECT_EQ(style->FontName, u"Tahoma");
    EXPECT_EQ(style->Size, 20);
    EXPECT_FALSE(style->Bold || style->Italic || style->Underline || style->Shadow);
    EXPECT_EQ(style->WidthScale, 100);
    EXPECT_EQ(style->HeightScale, 100);
    EXPECT_EQ(style->Alpha, 100);
    EXPECT_EQ(style->TextSpace, 0);
    EXPECT_EQ(style->FillKind, fkSolid);
    EXPECT_EQ(style->FillBeginColor, 39423u);
    EXPECT_EQ(style->FillEndColor, 13158u);
    EXPECT_EQ(style->BorderColor, 255u);
    EXPECT_EQ(style->BorderSize, 0);
    EXPECT_EQ(style->CharRotation, 0);

    // Start-up made "default" as the only style, shown in the list.
    EXPECT_EQ(ListNames(), std::vector<WideString>{u"default"});
    AddStyles({u"Title", u"title", u"Body"});
    EXPECT_EQ(ListNames(), (std::vector<WideString>{u"default", u"Title", u"title", u"Body"}));
    auto& styles = form->Project().CmbFontFormat;
    struct TCase {
        const char16_t* name;
        int index;
    };
    for (const TCase& c : {TCase{u"Title", 1}, TCase{u"title", 1}, TCase{u"TITLE", 1}, TCase{u"body", 3},
                           TCase{u"DEFAULT", 0}, TCase{u"missing", 0}, TCase{u"", 0}}) {
        EXPECT_EQ(form->FontStyleIndex(c.name), c.index) << UcSystem::WideToUtf8(c.name);
        EXPECT_EQ(form->FindFontStyle(c.name), styles[static_cast<size_t>(c.index)].get());
    }
    // The band of the style list, as the "Font" tab shows it.
    QtTesting::ProcessEvents(20);
    const fs::path picture = fs::path(TW_ARTIFACT_DIR) / "font_style_band.png";
    fs::create_directories(picture.parent_path());
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*form, picture.string()));
    EXPECT_EQ(form->FontStyleName(2), u"title");
    EXPECT_EQ(form->FontStyleName(4), u"default");
    EXPECT_EQ(form->FontStyleName(255), u"default");
}

TEST_F(FontStyles, TheNameBoxSpeaksTheLanguageKeepsOkOffForBlanksAndCancelAddsNothing) {
    SwitchLanguage(UcSystem::Utf8ToWide((program / "languages/Deutsch.ini").string()));
    TFormInputbox& box = *form->FormInputbox;
    WhenShown(&box, [&] {
        EXPECT_EQ(box.Caption(), u"Neuer Schriftstil");
        EXPECT_EQ(box.LblInputFontName->Caption(), u"Name des Schriftstils:");
        EXPECT_EQ(box.BtnCancel->Caption(), u"Abbrechen");
        EXPECT_FALSE(box.BtnOk->Enabled());
        Type(box.EditInput, u"   \t ");
        EXPECT_FALSE(box.BtnOk->Enabled());
        box.BtnOk->Click();  // refused while the name is blank
        EXPECT_EQ(box.ModalResult, mrNone);
        Type(box.EditInput, u" Titel ");
        EXPECT_TRUE(box.BtnOk->Enabled());
        box.BtnCancel->Click();
    });
    form->BtnAddFontFormatClick();
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(ListNames(), std::vector<WideString>{u"default"});
    EXPECT_EQ(form->Project().CmbFontFormat.size(), 1u);
}

TEST_F(FontStyles, ANewStyleIsNamedThenEditedAndStaysWhenItsFirstEditIsCancelled) {
    TFormInputbox& box = *form->FormInputbox;
    TFormFontOption& dialog = *form->FormFontOption();
    WhenShown(&box, [&] {
        Type(box.EditInput, u"  Headline  ");
        QtTesting::KeyClick(*box.EditInput, VK_RETURN, u"\r");  // Enter confirms
    });
    WhenShown(&dialog, [&] {
        EXPECT_EQ(dialog.LblFontFormatName->Caption(), u"Headline");
        EXPECT_TRUE(form->FontDialogOpen);
        Type(dialog.EditFontSize, u"44");
        QtTesting::KeyClick(*dialog.EditFontSize, VK_ESCAPE, u"\x1b");  // Escape cancels
    });
    form->BtnAddFontFormatClick();
    EXPECT_TRUE(steps.empty());
    EXPECT_EQ(ListNames(), (std::vector<WideString>{u"default", u"Headline"}));
    EXPECT_EQ(form->CmbFontFormat->ItemIndex(), 1);
    EXPECT_EQ(form->Project().CmbFontFormat[1]->Size, 20);  // the cancelled edit is undone
    EXPECT_FALSE(form->FontDialogOpen);
}

TEST_F(FontStyles, TheDialogEditsTheStyleLiveMarksThePreviewAndCancelRestoresIt) {
    AddStyles({u"Title"});
    StageRecord stage;
    stage.FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"Title\">Hi</StrText></Txt.StrLine>"
                          u"</Txt.StrFormatedText>";
    shown = &stage;
    FontStyleRecord& title = *form->Project().CmbFontFormat[1];
    title.FontName = u"tahoma";  // found without regard to case
    title.FillKind = fkLinear;
    title.Bold = true;
    form->CmbFontFormat->SetItemIndex(1);
    TFormFontOption& dialog = *form->FormFontOption();
    const fs::path picture = fs::path(TW_ARTIFACT_DIR) / "font_style_dialog.png";
    fs::create_directories(picture.parent_path());

    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "OK" : "Cancel");
        form->PreviewNeeded = false;
        renders = 0;
        WhenShown(&dialog, [&] {
            // The controls show the record.
            EXPECT_EQ(dialog.LblFontFormatName->Caption(), u"Title");
            EXPECT_EQ(dialog.CmbFont->Items().Get(dialog.CmbFont->ItemIndex()), u"Tahoma");
            EXPECT_EQ(dialog.EditFontSize->Text(), u"20");
            EXPECT_TRUE(dialog.BtnFontBold->Down());
            EXPECT_FALSE(dialog.BtnFontItalic->Down());
            EXPECT_TRUE(dialog.BtnFontLinear->Down());
            EXPECT_FALSE(dialog.BtnFontSolid->Down());
            EXPECT_TRUE(dialog.ColorFontFillEnd->Visible());
            EXPECT_TRUE(dialog.LblFontColorStart->Visible());
            EXPECT_FALSE(dialog.LblFontColor->Visible());
            EXPECT_TRUE(dialog.ChkPreview->Checked());
            EXPECT_EQ(renders, 0);
            EXPECT_FALSE(form->PreviewNeeded);
            if (!confirm) QtTesting::SaveWindowPicture(dialog, picture.string());
            // Each change is in the record at once and shown in the main
            // window.
            Type(dialog.EditFontSize, u"36");
            EXPECT_EQ(title.Size, 36);
            EXPECT_EQ(renders, 1);
            EXPECT_TRUE(form->PreviewNeeded);
            Type(dialog.EditFontAlpha, u"250");  // beyond the range: its end
            EXPECT_EQ(title.Alpha, 100);
            // OK refuses a number beyond the range (every dialog's number
            // fields are settled there): the field is set right.
            Type(dialog.EditFontAlpha, u"100");
            dialog.BtnFontSolid->SetDown(true);
            dialog.BtnFontSolidClick();
            EXPECT_EQ(title.FillKind, fkSolid);
            EXPECT_FALSE(dialog.ColorFontFillEnd->Visible());
            EXPECT_TRUE(dialog.LblFontColor->Visible());
            dialog.ColorFontBorder->SetSelectedColor(RGBColor(0, 0x80, 0));
            dialog.ColorFontBorderColorSelected();
            EXPECT_EQ(title.BorderColor, RGBColor(0, 0x80, 0));
            // Without "Preview" the record still changes, the main window
            // does not hear of it.
            dialog.ChkPreview->SetChecked(false);
            const int before = renders;
            Type(dialog.EditCharRotation, u"45");
            EXPECT_EQ(title.CharRotation, 45);
            EXPECT_EQ(renders, before);
            dialog.ChkPreview->SetChecked(true);
            (confirm ? dialog.BtnOk : dialog.BtnCancel)->Click();
        });
        form->BtnEditFontFormatClick();
        EXPECT_TRUE(steps.empty());
        EXPECT_FALSE(form->FontDialogOpen);
        EXPECT_GE(renders, 2);  // shown again after the dialog closed
        if (confirm) {
            EXPECT_EQ(title.Size, 36);
            EXPECT_EQ(title.FillKind, fkSolid);
            EXPECT_EQ(title.CharRotation, 45);
            EXPECT_EQ(title.FontName, u"Tahoma");  // the spelling of the font list
        } else {
            EXPECT_EQ(title.Size, 20);
            EXPECT_EQ(title.FillKind, fkLinear);
            EXPECT_EQ(title.BorderColor, RGBColor(0xFF, 0, 0));
            EXPECT_EQ(title.CharRotation, 0);
            EXPECT_EQ(title.FontName, u"tahoma");
        }
    }
    EXPECT_TRUE(fs::exists(picture));
}

TEST_F(FontStyles, TheFontListIsFontconfigsAndAFontNotInstalledIsShownAndKept) {
    TFormFontOption& dialog = *form->FormFontOption();
    const std::vector<std::string> installed = InstalledFontFamilies();
    ASSERT_EQ(dialog.CmbFont->Items().GetCount(), static_cast<int>(installed.size()));
    std::set<WideString> listed;
    for (int i = 0; i < dialog.CmbFont->Items().GetCount(); ++i) listed.insert(dialog.CmbFont->Items().Get(i));
    // Every outline family fontconfig's own tool lists is there, and the
    // application's default face (from the Windows-compatible fonts).
    std::FILE* pipe = popen("fc-list :scalable=true:outline=true family", "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    pclose(pipe);
    std::istringstream lines(output);
    int families = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        ++families;
        const std::string first = line.substr(0, line.find(','));
        EXPECT_TRUE(listed.count(UcSystem::Utf8ToWide(first))) << first;
    }
    EXPECT_GT(families, 0);
    EXPECT_TRUE(listed.count(u"Tahoma"));

    // A style in a font this machine lacks: the dialog shows its name, and
    // a change of another control keeps it.
    AddStyles({u"Odd"});
    FontStyleRecord& odd = *form->Project().CmbFontFormat[1];
    odd.FontName = u"No Such Font Family";
    form->CmbFontFormat->SetItemIndex(1);
    WhenShown(&dialog, [&] {
        EXPECT_EQ(dialog.CmbFont->Items().Get(dialog.CmbFont->ItemIndex()), u"No Such Font Family");
        Type(dialog.EditFontSize, u"30");
        dialog.BtnOk->Click();
    });
    form->BtnEditFontFormatClick();
    EXPECT_EQ(odd.FontName, u"No Such Font Family");
    EXPECT_EQ(odd.Size, 30);
    // The next style shows the list as installed.
    form->CmbFontFormat->SetItemIndex(0);
    WhenShown(&dialog, [&] {
        EXPECT_EQ(dialog.CmbFont->Items().GetCount(), static_cast<int>(installed.size()));
        dialog.BtnCancel->Click();
    });
    form->BtnEditFontFormatClick();
    // Drawn, the missing font falls back on an installed face.
    const auto face = TPlatformFont::Open("No Such Font Family", false, false);
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->FamilyName().empty());
    EXPECT_EQ(TPlatformFont::Open("Tahoma", false, false)->FamilyName(), "Tahoma");
}

TEST_F(FontStyles, DeletingAStyleRenumbersTheShownTextAndTheDefaultStyleStays) {
    AddStyles({u"One", u"Two", u"Three"});
    StageRecord stage;
    const auto run = [](const char16_t* style, const char16_t* text) {
        return u"<StrText format=\"" + WideString(style) + u"\">" + WideString(text) + u"</StrText>";
    };
    stage.FormattedText = u"<Txt.StrFormatedText><Txt.StrLine>" + run(u"one", u"a") + run(u"Two", u"b&amp;") +
                          run(u"default", u"c") + u"</Txt.StrLine><Txt.StrLine></Txt.StrLine><Txt.StrLine>" +
                          run(u"THREE", u"d") + run(u"nobody", u"e") + u"</Txt.StrLine></Txt.StrFormatedText>";
    StageRecord other;
    other.FormattedText = u"<Txt.StrFormatedText><Txt.StrLine>" + run(u"Two", u"x") + u"</Txt.StrLine></Txt.StrFormatedText>";
    const WideString otherText = other.FormattedText;
    shown = &stage;

    // The default style cannot go, by place or by name.
    form->CmbFontFormat->SetItemIndex(0);
    form->BtnDelFontFormatClick();
    EXPECT_EQ(ListNames().size(), 4u);
    EXPECT_NE(ReadAll(messages).find("You can not delete the default font style!"), std::string::npos);

    form->PreviewNeeded = false;
    form->CmbFontFormat->SetItemIndex(2);
    form->BtnDelFontFormatClick();
    EXPECT_NE(ReadAll(messages).find("Are you sure you want to delete this font style?"), std::string::npos);
    EXPECT_EQ(ListNames(), (std::vector<WideString>{u"default", u"One", u"Three"}));
    EXPECT_EQ(form->Project().CmbFontFormat.size(), 3u);
    EXPECT_EQ(form->Project().CmbFontFormat[2]->Name, u"Three");
    // "Two" became "default" (and joined the run after it), "Three" is
    // style 2 now, a name nobody bears reads as "default"; names take the
    // spelling of the list.
    EXPECT_EQ(stage.FormattedText, u"<Txt.StrFormatedText><Txt.StrLine>" + run(u"One", u"a") + run(u"default", u"b&amp;c") +
                                       u"</Txt.StrLine><Txt.StrLine></Txt.StrLine><Txt.StrLine>" + run(u"Three", u"d") +
                                       run(u"default", u"e") + u"</Txt.StrLine></Txt.StrFormatedText>");
    EXPECT_EQ(other.FormattedText, otherText);
    EXPECT_GE(renders, 1);
    EXPECT_TRUE(form->PreviewNeeded);

    // A style named "default" that is not the first cannot go either.
    AddStyles({u"Default"});
    form->CmbFontFormat->SetItemIndex(3);
    form->BtnDelFontFormatClick();
    EXPECT_EQ(ListNames().size(), 4u);
}

TEST_F(FontStyles, TheStylesTravelWithTheProjectFileAndTheListFollows) {
    AddStyles({u"Title", u"Körper"});
    form->Project().CmbFontFormat[1]->Size = 48;
    form->Project().CmbFontFormat[2]->FontName = u"DejaVu Serif";
    const WideString saved = UcSystem::Utf8ToWide((root / "styles.ini").string());
    form->WriteProjectFile(saved);
    ASSERT_TRUE(form->ReadProjectFile(UcSystem::Utf8ToWide((program / "default.ini").string())));
    EXPECT_EQ(ListNames(), std::vector<WideString>{u"default"});
    ASSERT_TRUE(form->ReadProjectFile(saved));
    EXPECT_EQ(ListNames(), (std::vector<WideString>{u"default", u"Title", u"Körper"}));
    EXPECT_EQ(form->CmbFontFormat->ItemIndex(), 2);  // the last style read
    EXPECT_EQ(form->FindFontStyle(u"title")->Size, 48);
    EXPECT_EQ(form->FindFontStyle(u"KÖRPER")->FontName, u"DejaVu Serif");
}
