// The main window on Qt's offscreen plugin: its creation, the navigation
// between its pages, the enabling rules of the options, the automatic
// preview, and the project kept in "config.ini" between runs. Each test has
// its own program folder (the shipped templates linked into it), per-user
// folders and message log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/app_utils.h"
#include "app/program/form_input_text.h"
#include "app/program/form_main.h"
#include "app/program/languages.h"
#include "app/program/nav_pane.h"
#include "controls/ucsystem.h"
#include "controls/ucsysutils.h"
#include "platform/canvas.h"
#include "platform/clock.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"
#include "layout_checks.h"
#include "window_test_folders.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        const TWindowTestFolders folders = MakeWindowTestFolders("main-window");
        root = folders.Root;
        program = folders.Program;
        messages = folders.Messages;
        WriteAll(program / "languages/English.ini", "[INTERFACE]\n");
        WriteAll(program / "languages/Deutsch.ini", "[INTERFACE]\nSize and sound=Größe und Ton\nPreview=Vorschau\n");
    }
    void TearDown() override {
        form.reset();
        ResetLanguage();
        SetProgramFolder(u"");
        unsetenv("TW_UI_MESSAGE_LOG");
    }
    // A new main window, created as the program creates it; previews are
    // counted, not shown.
    TFormMain& Create() {
        form = std::make_unique<TFormMain>(nullptr);
        form->OnShowPreview = [this](const WideString&, int width, int height) {
            shownWidth = width;
            shownHeight = height;
        };
        form->FormCreate();
        // Shown, as the program shows it: the controls have their windows.
        form->Show();
        QtTesting::ActivateWindow(*form);
        QtTesting::ProcessEvents(20);
        return *form;
    }
    void Registry(const std::string& values) {
        WriteAll(root / "config/registry/HKEY_CURRENT_USER.ini", "[Software\\OrvuSoft\\Tamblewick]\n" + values);
    }
    fs::path UserConfig() const { return root / "data/Orvu Software/Tamblewick/config.ini"; }

    fs::path root, program, messages;
    std::unique_ptr<TFormMain> form;
    int shownWidth = 0, shownHeight = 0;
};

const std::vector<std::string> kAllSteps = {"flags",           "language menu",     "state",           "navigation",
                                            "preloaders",      "background templates", "picture templates", "font style",
                                            "text templates",  "target lists",      "language",        "last project",
                                            "automatic preview"};

}  // namespace

TEST_F(MainWindow, CreationRunsItsStepsInOrderAndFillsTheWindow) {
    TFormMain& f = Create();
    EXPECT_EQ(f.CreationSteps, kAllSteps);
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
    // Two language files, two items, in sorted order, named after the files.
    ASSERT_EQ(f.mnuLanguages->Count(), 2);
    EXPECT_EQ(static_cast<TUcMenuItem*>(f.mnuLanguages->Items(0))->WideCaption(), u"Deutsch");
    EXPECT_EQ(static_cast<TUcMenuItem*>(f.mnuLanguages->Items(1))->WideCaption(), u"English");
    // The shipped templates were scanned, the preloaders listed, the style
    // "default" made, the target lists filled.
    EXPECT_GT(f.BgTemplateCount, 0);
    EXPECT_GT(f.TextTemplateCount, 0);
    EXPECT_GT(f.CmbPreLoader->Items().GetCount(), 0);
    ASSERT_EQ(f.Project().CmbFontFormat.size(), 1u);
    EXPECT_EQ(f.Project().CmbFontFormat[0]->Name, u"default");
    EXPECT_EQ(f.CmbURLTargetOnClick->Items().GetCount(), 4);
    EXPECT_EQ(f.CmbURLTargetOnClose->Items().Get(3), u"_self");
    // The About page first; the automatic preview as the registry says (on
    // by default).
    EXPECT_EQ(f.VisiblePage(), f.TabAbout);
    EXPECT_TRUE(f.ChkAutoPreview->Checked());
    EXPECT_TRUE(f.PreviewTimer->Enabled());
    EXPECT_EQ(f.PreviewTimer->Interval(), 2000u);
    EXPECT_EQ(f.BtnPreview->Caption(), u"Preview (F9)");
}

TEST_F(MainWindow, AutoPreviewOffInTheRegistryLeavesTheTimerOff) {
    Registry("AutoPreview=dword:00000000\n");
    TFormMain& f = Create();
    EXPECT_FALSE(f.ChkAutoPreview->Checked());
    EXPECT_FALSE(f.PreviewTimer->Enabled());
    f.EditMovieWidth->SetText(u"500");
    EXPECT_FALSE(f.PreviewNeeded);
}

TEST_F(MainWindow, TheLanguageFileRecaptionsAndAMissingKeyStaysEnglish) {
    Registry("Language=\"Deutsch.ini\"\n");
    TFormMain& f = Create();
    EXPECT_EQ(f.BtnPreview->Caption(), u"Vorschau (F9)");
    EXPECT_EQ(f.ChkCompress->Caption(), u"Compress the movie");
    SwitchLanguage(UcSystem::Utf8ToWide((program / "languages/English.ini").string()));
    EXPECT_EQ(f.BtnPreview->Caption(), u"Preview (F9)");
}

// A language file translates the main window's controls under the keys of
// the interface's published list, also where the window words its English
// differently ("Border around the movie" under "Add border", the radius
// under "Radius(%:"); the window's own English is no key, and a key the
// file lacks leaves the English.
TEST_F(MainWindow, LanguageFilesUseThePublishedKeys) {
    WriteAll(program / "languages/Deutsch.ini",
             "[INTERFACE]\nAdd border=Rahmen um den Film\nRadius(%:=Radius (%):\nDisplay as static text on "
             "background=Statischer Text\nCompress the movie=nicht der Schl\xC3\xBCssel\n");
    Registry("Language=\"Deutsch.ini\"\n");
    TFormMain& f = Create();
    EXPECT_EQ(f.ChkBorder->Caption(), u"Rahmen um den Film");
    EXPECT_EQ(f.RdoStaticText->Caption(), u"Statischer Text");
    EXPECT_EQ(f.FormInputText()->RdoStaticText->Caption(), u"Statischer Text");
    EXPECT_EQ(f.ChkCompress->Caption(), u"Compress the movie");
    EXPECT_EQ(f.ChkSoundLoop->Caption(), u"Repeat the sound (times):");
    EXPECT_EQ(InterfaceKey(u"Radius (%):"), u"Radius(%:");
    EXPECT_EQ(InterfaceKey(u"Preview"), u"Preview");
}

// Published keys whose caption the window shows in its own words, some in
// more than one window: each control shows the key's translation.
TEST_F(MainWindow, PublishedKeysReachEveryControlThatShowsTheirCaption) {
    struct Row {
        const char* key;
        const char16_t* text;
        std::function<WideString(TFormMain&)> shown;
    };
    const std::vector<Row> rows{
        {"Orvu Tamblewick", u"Orvu Tamblewick DE", [](TFormMain& f) { return QtTesting::WindowTitle(f); }},
        {"Orvu Tamblewick", u"Orvu Tamblewick DE", [](TFormMain& f) { return f.LblAboutTitle->Caption(); }},
        {"Frame rate:", u"Bildrate:", [](TFormMain& f) { return f.LblFrameRate->Caption(); }},
        {"Create Flash intros, banners and e-cards in just a few clicks!", u"Kurze Filme",
         [](TFormMain& f) { return f.LblAboutText->Caption(); }},
        {"How to set font style of text?", u"Schriften", [](TFormMain& f) { return f.LblFontFAQ->Caption(); }},
        {"Publish Flash movie as SWF/GIF/AVI", u"Ver\u00F6ffentlichen", [](TFormMain& f) { return f.BtnPublish->Caption(); }},
        {"Remove file", u"Datei entfernen", [](TFormMain& f) { return f.BtnBgImageDel->Caption(); }},
        {"Remove", u"Stufe entfernen", [](TFormMain& f) { return f.BtnDelText->Caption(); }},
        {"Text rotation:", u"Textdrehung:", [](TFormMain& f) { return f.LblTextRotation->Caption(); }},
        {"Incoming time of the text (Seconds)", u"Eintritt (s):", [](TFormMain& f) { return f.LblStageEnter->Caption(); }},
        {"Incoming time of the text (Seconds)", u"Eintritt (s):",
         [](TFormMain& f) { return f.FormInputText()->LblStageEnter->Caption(); }},
        {"Click or press shortcut key F9 to preview", u"F9 f\u00FCr die Vorschau", [](TFormMain& f) { return f.BtnPreview->Hint(); }},
        {"Copy HTML code to clipboard and paste it to your web page", u"In die Webseite einf\u00FCgen",
         [](TFormMain& f) { return f.BtnCopyHTML->Hint(); }},
    };
    std::string file = "[INTERFACE]\n";
    for (const Row& row : rows) file += std::string(row.key) + "=" + UcSystem::WideToUtf8(row.text) + "\n";
    WriteAll(program / "languages/Deutsch.ini", file);
    Registry("Language=\"Deutsch.ini\"\n");
    TFormMain& f = Create();
    for (const Row& row : rows) EXPECT_EQ(row.shown(f), row.text) << row.key;
    // Without the keys, English.
    SwitchLanguage(UcSystem::Utf8ToWide((program / "languages/English.ini").string()));
    EXPECT_EQ(f.BtnDelText->Caption(), u"Delete");
    EXPECT_EQ(f.BtnBgImageDel->Caption(), u"Remove");
    EXPECT_EQ(f.LblFrameRate->Caption(), u"Frame rate (frames per second):");
    EXPECT_EQ(QtTesting::WindowTitle(f), u"Orvu Tamblewick");
    EXPECT_EQ(f.BtnPreview->Hint(), u"Click or press shortcut key F9 to preview");
}

// Where the last project comes from: the per-user "config.ini", else the
// one beside the program, else the blank project.
TEST_F(MainWindow, TheLastProjectIsReadFromTheFirstConfigThatExists) {
    struct Case {
        bool user, beside;
        int width;
    };
    const std::string defaultWidth = [&] {
        const std::string text = ReadAll(program / "default.ini");
        const size_t at = text.find("I_WIDTH=");
        return at == std::string::npos ? std::string("400") : text.substr(at + 8, text.find_first_of("\r\n", at) - at - 8);
    }();
    for (const Case& c : {Case{true, true, 321}, Case{false, true, 654}, Case{false, false, std::stoi(defaultWidth)}}) {
        SCOPED_TRACE(testing::Message() << "user " << c.user << ", beside " << c.beside);
        fs::remove(UserConfig());
        fs::remove(program / "config.ini");
        if (c.user) WriteAll(UserConfig(), "[OPTIONS]\r\nI_WIDTH=321\r\n");
        if (c.beside) WriteAll(program / "config.ini", "[OPTIONS]\r\nI_WIDTH=654\r\n");
        TFormMain& f = Create();
        EXPECT_EQ(f.UpDownMovieWidth->Position(), c.width);
        EXPECT_FALSE(f.PreviewNeeded);
    }
}

// The window's controls get their windows when it is first shown, with the
// texts they already hold: nothing is left to preview, whether or not the
// first activation has come yet.
TEST_F(MainWindow, ShowingTheWindowLeavesNoPreviewPending) {
    form = std::make_unique<TFormMain>(nullptr);
    form->OnShowPreview = [](const WideString&, int, int) {};
    form->FormCreate();
    ASSERT_TRUE(form->ChkAutoPreview->Checked());
    form->Show();  // no event handled yet: the first activation has not come
    EXPECT_EQ(form->PreviewCount, 0);
    EXPECT_FALSE(form->PreviewNeeded);
    // An edit afterwards still marks.
    form->EditMovieWidth->SetText(u"333");
    EXPECT_TRUE(form->PreviewNeeded);
}

TEST_F(MainWindow, AFailingStepIsShownAndTheRestAreSkipped) {
    // The language stored as a number: the language step fails.
    Registry("Language=dword:00000001\n");
    WriteAll(UserConfig(), "[OPTIONS]\r\nI_WIDTH=321\r\n");
    TFormMain& f = Create();
    const std::vector<std::string> before(kAllSteps.begin(), kAllSteps.begin() + 10);
    EXPECT_EQ(f.CreationSteps, before);
    EXPECT_NE(ReadAll(messages).find("Invalid data type for 'Language'"), std::string::npos) << ReadAll(messages);
    EXPECT_NE(f.UpDownMovieWidth->Position(), 321);  // "config.ini" was not read
    // Closing keeps the user's last project rather than writing the blank
    // one over it.
    f.Close();
    EXPECT_EQ(ReadAll(UserConfig()), "[OPTIONS]\r\nI_WIDTH=321\r\n");
}

TEST_F(MainWindow, EachLinkShowsItsPageAndHidesTheOthers) {
    TFormMain& f = Create();
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    int index = 0;
    for (const auto& [item, page] : f.Pages()) {
        const TRect link = f.NavLinkRect(item);
        ASSERT_GT(link.Bottom, link.Top) << "link " << index << " is not shown";
        QtTesting::MouseClick(NavBarWindow(f.NavBarMain), (link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2);
        QtTesting::ProcessEvents(30);
        for (const auto& [other, otherPage] : f.Pages()) EXPECT_EQ(otherPage->Visible(), otherPage == page) << index;
        EXPECT_TRUE(QtTesting::SaveWindowPicture(f, (pictures / ("main-window-page-" + std::to_string(index) + ".png")).string()));
        ++index;
    }
    f.Hide();
}

// The enabling rules: each row ticks the boxes, runs the handler and reads
// which controls are enabled.
TEST_F(MainWindow, TheOptionsEnableTheirControls) {
    TFormMain& f = Create();
    struct Case {
        const char* name;
        std::function<void(bool, bool)> set;
        std::function<std::vector<bool>()> read;
        bool a, b;
        std::vector<bool> expected;
    };
    auto border = [&](bool a, bool) { f.ChkBorder->SetChecked(a); f.ChkBorderClick(); };
    auto borderRead = [&] {
        return std::vector<bool>{f.LblBorderColor->Enabled(), f.lblBorderSize->Enabled(), f.ColorBorder->Enabled(),
                                 f.EditBorder->Enabled(), f.UpDownBorder->Enabled()};
    };
    auto sound = [&](bool a, bool b) {
        f.ChkSound->SetChecked(a);
        f.ChkSoundLoop->SetChecked(b);
        f.ChkSoundClick();
    };
    auto soundRead = [&] {
        return std::vector<bool>{f.LblSoundFile->Enabled(), f.EditSoundFile->Enabled(), f.BtnBrowseSound->Enabled(),
                                 f.ChkSoundLoop->Enabled(), f.EditSoundLoop->Enabled(), f.UpDownSoundLoop->Enabled()};
    };
    auto preloader = [&](bool a, bool) { f.ChkPreloader->SetChecked(a); f.ChkPreloaderClick(); };
    auto preloaderRead = [&] {
        return std::vector<bool>{f.CmbPreLoader->Enabled(), f.LblPlColor->Enabled(), f.ColorPl->Enabled(),
                                 f.LblPlBgColor->Enabled(), f.ColorPlBg->Enabled()};
    };
    auto onClose = [&](bool a, bool b) {
        f.ChkURLOnClose->SetChecked(a);
        (b ? static_cast<TUcButtonControl*>(f.RdoURLOnClose) : f.RdoClickTagOnClose)->SetChecked(true);
        f.ChkURLOnCloseClick();
    };
    auto onCloseRead = [&] {
        return std::vector<bool>{f.RdoURLOnClose->Enabled(), f.RdoClickTagOnClose->Enabled(),
                                 f.LblURLOnCloseTarget->Enabled(), f.CmbURLTargetOnClose->Enabled(),
                                 f.EditURLOnClose->Enabled()};
    };
    auto onClick = [&](bool a, bool b) {
        f.ChkURLOnClick->SetChecked(a);
        (b ? static_cast<TUcButtonControl*>(f.RdoURLOnClick) : f.RdoClickTAGOnClick)->SetChecked(true);
        f.ChkURLOnClickClick();
    };
    auto onClickRead = [&] {
        return std::vector<bool>{f.RdoURLOnClick->Enabled(), f.RdoClickTAGOnClick->Enabled(),
                                 f.LblURLOnClickTarget->Enabled(), f.CmbURLTargetOnClick->Enabled(),
                                 f.EditURLOnClick->Enabled()};
    };
    const std::vector<Case> cases = {
        {"border on", border, borderRead, true, false, {true, true, true, true, true}},
        {"border off", border, borderRead, false, false, {false, false, false, false, false}},
        {"sound and loop", sound, soundRead, true, true, {true, true, true, true, true, true}},
        {"sound, no loop", sound, soundRead, true, false, {true, true, true, true, false, false}},
        {"no sound, loop", sound, soundRead, false, true, {false, false, false, false, false, false}},
        {"preloader on", preloader, preloaderRead, true, false, {true, true, true, true, true}},
        {"preloader off", preloader, preloaderRead, false, false, {false, false, false, false, false}},
        {"on close, address", onClose, onCloseRead, true, true, {true, true, true, true, true}},
        {"on close, clickTAG", onClose, onCloseRead, true, false, {true, true, true, true, false}},
        {"no close address", onClose, onCloseRead, false, true, {false, false, false, false, false}},
        {"on click, address", onClick, onClickRead, true, true, {true, true, true, true, true}},
        {"on click, clickTAG", onClick, onClickRead, true, false, {true, true, true, true, false}},
        {"no click address", onClick, onClickRead, false, true, {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        c.set(c.a, c.b);
        EXPECT_EQ(c.read(), c.expected) << c.name;
    }
    // The radio buttons alone apply the edit's rule and do not mark.
    onClose(true, true);
    f.PreviewNeeded = false;
    f.RdoClickTagOnClose->SetChecked(true);
    f.RdoURLOnCloseClick();
    EXPECT_FALSE(f.EditURLOnClose->Enabled());
    EXPECT_FALSE(f.PreviewNeeded);
}

TEST_F(MainWindow, ManyEditsWithinOnePeriodGiveOnePreview) {
    TFormMain& f = Create();
    ASSERT_TRUE(f.ChkAutoPreview->Checked());
    const int before = f.PreviewCount;
    f.EditMovieWidth->SetText(u"480");
    f.EditMovieHeight->SetText(u"120");
    f.ChkLoop->SetChecked(true);
    f.EditURLOnClick->SetText(u"https://example.org/");
    EXPECT_TRUE(f.PreviewNeeded);
    // The timer's period passes: one preview of the new size, and no more.
    QtTesting::ProcessEvents(2600);
    EXPECT_EQ(f.PreviewCount, before + 1);
    EXPECT_EQ(shownWidth, 480);
    EXPECT_EQ(shownHeight, 120);
    EXPECT_FALSE(f.PreviewNeeded);
    EXPECT_TRUE(fs::exists(UcSystem::WideToUtf8(f.LastPreviewFile)));
    QtTesting::ProcessEvents(2200);
    EXPECT_EQ(f.PreviewCount, before + 1);
}

TEST_F(MainWindow, NoMarkingWhileLoadingOrUnticked) {
    TFormMain& f = Create();
    // A project being read marks nothing.
    WriteAll(root / "other.ini", "[OPTIONS]\r\nI_WIDTH=222\r\nI_FRAMERATE=12\r\n");
    ASSERT_TRUE(f.ReadProjectFile(UcSystem::Utf8ToWide((root / "other.ini").string())));
    EXPECT_EQ(f.UpDownMovieWidth->Position(), 222);
    EXPECT_FALSE(f.PreviewNeeded);
    // Unticked: edits mark nothing, the timer is off, and the choice is kept.
    f.ChkAutoPreview->SetChecked(false);
    EXPECT_FALSE(f.PreviewTimer->Enabled());
    EXPECT_FALSE(GetAutoPreview());
    f.EditFrameRate->SetText(u"30");
    EXPECT_FALSE(f.PreviewNeeded);
    // Ticked again: still nothing until the next edit.
    f.ChkAutoPreview->SetChecked(true);
    EXPECT_TRUE(f.PreviewTimer->Enabled());
    EXPECT_FALSE(f.PreviewNeeded);
    f.EditFrameRate->SetText(u"25");
    EXPECT_TRUE(f.PreviewNeeded);
}

TEST_F(MainWindow, F9PreviewsAtOnce) {
    TFormMain& f = Create();
    const int before = f.PreviewCount;
    QtTesting::KeyClick(*f.EditMovieWidth, VK_F9, u"");
    EXPECT_EQ(f.PreviewCount, before + 1);
    f.Hide();
}

// The preview's player may stand still once a movie that does not change
// has drawn its picture: the window says which movies those are.
TEST_F(MainWindow, APreviewSaysWhetherItsMovieStandsStill) {
    TFormMain& f = Create();
    f.ChkAddBgEffect->SetChecked(true);
    QtTesting::KeyClick(*f.EditMovieWidth, VK_F9, u"");
    EXPECT_EQ(f.LastPreviewStillAfter, 0);
    f.ChkAddBgEffect->SetChecked(false);
    QtTesting::KeyClick(*f.EditMovieWidth, VK_F9, u"");
    EXPECT_EQ(f.LastPreviewStillAfter, 2);
    f.Hide();
}

TEST_F(MainWindow, AnUnsupportedSoundFileIsRefused) {
    TFormMain& f = Create();
    WriteAll(root / "noise.wav", "not a sound at all");
    f.EditSoundFile->SetText(u"kept.mp3");
    EXPECT_FALSE(f.ChooseSoundFile(UcSystem::Utf8ToWide((root / "noise.wav").string())));
    EXPECT_EQ(f.EditSoundFile->Text(), u"kept.mp3");
    EXPECT_NE(ReadAll(messages).find("Sorry, this sound format is not supported."), std::string::npos);
}

// Closing writes what the controls hold to the per-user "config.ini"; the
// next start shows it again.
TEST_F(MainWindow, ClosingKeepsTheProjectForTheNextStart) {
    {
        TFormMain& f = Create();
        f.EditMovieWidth->SetText(u"640");
        f.EditMovieHeight->SetText(u"90");
        f.EditFrameRate->SetText(u"30");
        f.ChkBorder->SetChecked(false);
        f.ColorBorder->SetSelectedColor(RGBColor(0x12, 0x34, 0x56));
        f.EditBorder->SetText(u"4");
        f.ChkSound->SetChecked(false);
        f.EditSoundFile->SetText(u"resources/tune.mp3");
        f.ChkSoundLoop->SetChecked(true);
        f.EditSoundLoop->SetText(u"3");
        f.ChkCompress->SetChecked(false);
        f.ChkLoop->SetChecked(true);
        f.EditLoop->SetText(u"7");
        f.ChkPreloader->SetChecked(true);
        f.CmbPreLoader->SetItemIndex(f.CmbPreLoader->Items().GetCount() - 1);
        f.ColorPl->SetSelectedColor(RGBColor(0xAB, 0xCD, 0xEF));
        f.ColorPlBg->SetSelectedColor(RGBColor(0x01, 0x02, 0x03));
        f.ChkURLOnClose->SetChecked(true);
        f.RdoClickTagOnClose->SetChecked(true);
        f.EditURLOnClose->SetText(u"https://example.org/ende");
        f.CmbURLTargetOnClose->SetText(u"_top");
        f.ChkURLOnClick->SetChecked(true);
        f.RdoURLOnClick->SetChecked(true);
        f.EditURLOnClick->SetText(u"https://example.org/klick?ü=1");
        f.CmbURLTargetOnClick->SetText(u"frame2");
        f.Close();
        ASSERT_TRUE(fs::exists(UserConfig()));
    }
    TFormMain& g = Create();
    EXPECT_EQ(g.CreationSteps, kAllSteps);
    EXPECT_EQ(g.UpDownMovieWidth->Position(), 640);
    EXPECT_EQ(g.UpDownMovieHeight->Position(), 90);
    EXPECT_EQ(g.UpDownFrameRate->Position(), 30);
    EXPECT_FALSE(g.ChkBorder->Checked());
    EXPECT_EQ(g.ColorBorder->SelectedColor(), RGBColor(0x12, 0x34, 0x56));
    EXPECT_EQ(g.UpDownBorder->Position(), 4);
    EXPECT_FALSE(g.ChkSound->Checked());
    EXPECT_EQ(g.EditSoundFile->Text(), UcSystem::Utf8ToWide((program / "resources/tune.mp3").string()));
    EXPECT_TRUE(g.ChkSoundLoop->Checked());
    EXPECT_EQ(g.UpDownSoundLoop->Position(), 3);
    EXPECT_FALSE(g.ChkCompress->Checked());
    EXPECT_TRUE(g.ChkLoop->Checked());
    EXPECT_EQ(g.UpDownLoop->Position(), 7);
    EXPECT_TRUE(g.ChkPreloader->Checked());
    EXPECT_EQ(g.CmbPreLoader->ItemIndex(), g.CmbPreLoader->Items().GetCount() - 1);
    EXPECT_EQ(g.ColorPl->SelectedColor(), RGBColor(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(g.ColorPlBg->SelectedColor(), RGBColor(0x01, 0x02, 0x03));
    EXPECT_TRUE(g.ChkURLOnClose->Checked());
    EXPECT_TRUE(g.RdoClickTagOnClose->Checked());
    EXPECT_FALSE(g.RdoURLOnClose->Checked());
    EXPECT_EQ(g.EditURLOnClose->Text(), u"https://example.org/ende");
    EXPECT_EQ(g.CmbURLTargetOnClose->Text(), u"_top");
    EXPECT_TRUE(g.ChkURLOnClick->Checked());
    EXPECT_TRUE(g.RdoURLOnClick->Checked());
    EXPECT_EQ(g.EditURLOnClick->Text(), u"https://example.org/klick?ü=1");
    EXPECT_EQ(g.CmbURLTargetOnClick->Text(), u"frame2");
    // The enabling rules follow what was read.
    EXPECT_FALSE(g.EditBorder->Enabled());
    EXPECT_FALSE(g.EditURLOnClose->Enabled());
    EXPECT_TRUE(g.EditURLOnClick->Enabled());
    EXPECT_FALSE(g.PreviewNeeded);
}

// Every text the main window shows has its German and French translation
// in the shipped language files.
TEST_F(MainWindow, GermanAndFrenchTranslateEveryCaption) {
    std::set<WideString> keys;
    RecordLookups(&keys);
    Create();
    RecordLookups(nullptr);
    ASSERT_GT(keys.size(), 40u);
    for (const char* name : {"German", "French"}) {
        TInterfaceLanguage language(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + name + ".ini"));
        std::set<WideString> present;
        for (const WideString& key : language.Keys()) present.insert(key);
        for (const WideString& key : keys)
            EXPECT_TRUE(present.count(UcWideUpperCase(key))) << name << ".ini has no \"" << UcSystem::WideToUtf8(key) << "\"";
    }
}

// The first activation previews, and shows the update dialog only when the
// check is due; it stores today first, and a second activation does nothing.
TEST_F(MainWindow, TheFirstActivationPreviewsAndChecksForUpdatesWhenDue) {
    double today = 0;
    ASSERT_TRUE(TryEncodeDate(2026, 3, 20, today));
    TFixedClock clock(today + 0.5);
    struct Case {
        bool autoUpdate;
        int daysAgo;
        bool shown;
    };
    for (const Case& c : {Case{true, 20, true}, Case{true, 15, true}, Case{true, 14, false}, Case{false, 40, false}}) {
        SCOPED_TRACE(testing::Message() << "auto " << c.autoUpdate << ", " << c.daysAgo << " days");
        SetAutoUpdate(c.autoUpdate);
        SetUpdateDays(15);
        SetUpdateDate(today - c.daysAgo);
        form = std::make_unique<TFormMain>(nullptr);
        int shown = 0;
        form->OnShowPreview = [](const WideString&, int, int) {};
        form->OnShowUpdate = [&] {
            ++shown;
            EXPECT_EQ(GetUpdateDate(), today);  // stored before the dialog shows
        };
        form->FormCreate();
        const int previews = form->PreviewCount;
        form->FormActivate();
        form->FormActivate();
        EXPECT_EQ(form->PreviewCount, previews + 1);
        EXPECT_EQ(shown, c.shown ? 1 : 0);
        EXPECT_EQ(GetUpdateDate(), c.shown ? today : today - c.daysAgo);
    }
}

// In German and French (longer texts) nothing of the option pages is cut:
// pictures to look at.
TEST_F(MainWindow, PagesInGermanAndFrench) {
    TFormMain& f = Create();
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);
    for (const char* name : {"German", "French"}) {
        SwitchLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + name + ".ini"));
        EXPECT_NE(f.ChkCompress->Caption(), u"Compress the movie") << name;
        for (const auto& [page, number] : {std::pair{f.TabAbout, 0}, {f.TabLayout, 1}, {f.TabBgEffect, 3}, {f.TabText, 4},
                                           {f.TabURL, 5}}) {
            f.ShowPage(page);
            QtTesting::ProcessEvents(30);
            const std::string file = std::string("main-window-") + name + "-page-" + std::to_string(number) + ".png";
            // The page's buttons, widened for their captions, cover nothing.
            for (int i = 0; i < f.ComponentCount(); ++i)
                if (auto* button = dynamic_cast<TUcButton*>(f.Components(i)); button && button->Parent() == page)
                    EXPECT_TRUE(CoveredNeighbours(*button).empty())
                        << name << ": \"" << UcSystem::WideToUtf8(button->Caption()) << "\" covers "
                        << ::testing::PrintToString(CoveredNeighbours(*button));
            EXPECT_TRUE(QtTesting::SaveWindowPicture(f, (pictures / file).string()));
        }
    }
}

namespace {

// The window's pixels as Qt shows them, and whether two such pictures are
// the same (saved for a person to look at when not).
TBitmap WindowPixels(TFormMain& f) {
    TBitmap picture;
    EXPECT_TRUE(QtTesting::GrabWindow(f, picture));
    return picture;
}

int DifferingPixels(TBitmap& a, TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return -1;
    TCanvas ca(a), cb(b);
    int differing = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) differing += ca.GetPixel(x, y) != cb.GetPixel(x, y);
    return differing;
}

}  // namespace

// A start that shows the window before the pages behind it are made paints
// what the whole window shows, in the language chosen (German, with a
// caption of the bottom row long enough to widen its buttons: they are
// fitted as the window shows), and ends as the whole one.
TEST_F(MainWindow, AWindowShownBeforeItsPagesPaintsWhatTheWholeWindowShows) {
    std::string german = ReadAll(fs::path(TW_PROGRAM_DIR) / "languages/German.ini");
    const std::string exit = "\nExit=Beenden\n";
    ASSERT_NE(german.find(exit), std::string::npos);
    german.replace(german.find(exit), exit.size(), "\nExit=Tamblewick jetzt beenden\n");
    WriteAll(program / "languages/German.ini", german);
    Registry("Language=\"German.ini\"\n");
    const fs::path pictures = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(pictures);

    form = std::make_unique<TFormMain>(nullptr);
    form->FormCreate();
    form->FirstActivation = false;
    form->Show();
    QtTesting::ProcessEvents(30);
    TBitmap whole = WindowPixels(*form);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*form, (pictures / "main-window-whole.png").string()));
    const std::vector<std::string> wholeSteps = form->CreationSteps;
    const int templates = form->BgTemplateCount + form->TextTemplateCount + form->ImageTemplateCount;
    form.reset();
    ResetLanguage();

    form = std::make_unique<TFormMain>(nullptr, TFormMain::TMaking::FrameFirst);
    EXPECT_FALSE(form->Whole());
    // The wait for the toolkit's fonts comes once, as the window shows and
    // before its buttons are fitted (nothing before needs them).
    int awaited = 0, exitWidthAwaited = 0;
    form->PrepareFirstPaint([&] {
        ++awaited;
        exitWidthAwaited = form->BtnExit->Width();
    });
    EXPECT_EQ(awaited, 0);
    form->Show();
    EXPECT_EQ(awaited, 1);
    Application().RunUntilWithoutInput([&] { return form->NativeWindow() && form->NativeWindow()->FramesShown() > 0; });
    TBitmap first = WindowPixels(*form);
    EXPECT_EQ(form->BtnExit->Caption(), u"Tamblewick jetzt beenden");
    EXPECT_GT(form->BtnExit->Width(), 100);  // as designed for "Exit"
    EXPECT_LT(exitWidthAwaited, form->BtnExit->Width());
    EXPECT_EQ(form->TabLayout->ControlCount(), 0);  // not made yet
    EXPECT_EQ(DifferingPixels(first, whole), 0);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*form, (pictures / "main-window-first-paint.png").string()));

    form->CompleteCreation();
    form->FirstActivation = false;
    QtTesting::ProcessEvents(30);
    EXPECT_TRUE(form->Whole());
    EXPECT_EQ(form->CreationSteps, wholeSteps);
    EXPECT_EQ(form->CreationSteps, kAllSteps);
    EXPECT_EQ(form->BgTemplateCount + form->TextTemplateCount + form->ImageTemplateCount, templates);
    EXPECT_GT(form->TabLayout->ControlCount(), 0);
    TBitmap completed = WindowPixels(*form);
    EXPECT_EQ(DifferingPixels(completed, whole), 0);
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
}

// The first activation (the preview, the update check) waits for the whole
// window, however often its timer ticks before; and a language that cannot
// be set is said once, by the creation's step, which skips the rest.
TEST_F(MainWindow, AWindowShownFirstActivatesOnceWholeAndSaysABrokenLanguageOnce) {
    form = std::make_unique<TFormMain>(nullptr, TFormMain::TMaking::FrameFirst);
    form->OnShowPreview = [](const WideString&, int, int) {};
    form->PrepareFirstPaint();
    form->Show();
    QtTesting::ProcessEvents(80);  // the timer ticks every 10 ms
    EXPECT_EQ(form->PreviewCount, 0);
    form->CompleteCreation();
    EXPECT_TRUE(form->FirstActivation);
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return !form->FirstActivation; }, 2000)) << "the first activation never came";
    EXPECT_EQ(form->PreviewCount, 1);
    form.reset();

    Registry("Language=dword:00000001\n");
    form = std::make_unique<TFormMain>(nullptr, TFormMain::TMaking::FrameFirst);
    form->PrepareFirstPaint();
    EXPECT_FALSE(fs::exists(messages)) << ReadAll(messages);
    form->Show();
    form->CompleteCreation();
    EXPECT_EQ(form->CreationSteps, std::vector<std::string>(kAllSteps.begin(), kAllSteps.begin() + 10));
    const std::string said = ReadAll(messages);
    const auto first = said.find("Invalid data type for 'Language'");
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("Invalid data type for 'Language'", first + 1), std::string::npos) << said;
}
