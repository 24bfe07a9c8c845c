// The user's work is kept on Qt's offscreen plugin: saving to a place that
// cannot be written, a preview that cannot be built, the project written to
// "config.ini" while the program runs, files that are no projects, changes
// not saved before another project replaces them, the default extensions
// of the save dialogs, the styles of the stage shown at start-up, and the
// main window's preview button, gauges and title bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "app/app_utils.h"
#include "app/program/form_add_image.h"
#include "app/program/form_main.h"
#include "app/program/form_input_text.h"
#include "app/program/form_preview.h"
#include "app/program/form_publish.h"
#include "app/program/languages.h"
#include "app/program/nav_pane.h"
#include "app/program/spin_edit.h"
#include "app/program/tests/main_window_fixture.h"
#include "app/project_file.h"
#include "app/publish.h"
#include "controls/ucsystem.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/richedit2.h"
#include "platform/canvas.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/valedit.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"

namespace fs = std::filesystem;
using main_window_fixture::InkShape;
using main_window_fixture::ReadAll;
using main_window_fixture::TTestFolders;
using main_window_fixture::WriteAll;

namespace {

WideString W(const fs::path& path) { return UcSystem::Utf8ToWide(path.string()); }

class ProjectSafety : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QtTesting::Running());
        folders = std::make_unique<TTestFolders>(fs::path(TestScratchFolder("project-safety")) /
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        root = folders->Root;
        program = folders->Program;
        messages = folders->Messages;
    }
    void TearDown() override {
        SetFileDialogScript(nullptr);
        form.reset();
        ResetLanguage();
        folders.reset();
    }
    // A new main window as the program makes it; previews are counted, not
    // shown, unless real is asked for.
    TFormMain& Create(bool realPreview = false) {
        form = std::make_unique<TFormMain>(nullptr);
        if (!realPreview) form->OnShowPreview = [this](const WideString&, int, int) { ++previews; };
        form->FormCreate();
        form->Show();
        QtTesting::ActivateWindow(*form);
        // The first activation previews; on a busy machine it comes late,
        // and a test that breaks the preview afterwards would see its box.
        QtTesting::WaitUntil([this] { return !form->FirstActivation; }, 5000);
        QtTesting::ProcessEvents(20);
        return *form;
    }
    // A text stage added by the window's own dialog.
    static void AddTextStage(TFormMain& f) {
        f.FormInputText()->OnShow = [&f](TComponent*) {
            f.FormInputText()->MemoText->Lines().Add(u"Hello");
            f.FormInputText()->ModalResult = mrOk;
        };
        f.ShowPage(f.TabText);
        f.BtnAddTextClick();
    }
    // Text typed by keys into a field, in place of what it held.
    static void TypeInto(TFormMain& f, TWinControl& field, const std::u16string& text) {
        QtTesting::ActivateWindow(f);
        QtTesting::MouseClick(field, 4, field.Height() / 2);
        QtTesting::ProcessEvents(10);
        QtTesting::KeyClickFocused('A', u"", ssCtrl);
        QtTesting::KeyClickFocused(VK_BACK, u"");
        for (char16_t c : text) QtTesting::KeyClickFocused(0, std::u16string(1, c));
    }
    fs::path UserConfig() const { return root / "data/Orvu Software/Tamblewick/config.ini"; }
    std::string Messages() const { return fs::exists(messages) ? ReadAll(messages) : std::string(); }
    // The boxes shown: each begins a line with its caption (a box's text
    // may hold line breaks of its own).
    int MessageCount() const {
        const std::string text = "\n" + Messages(), start = "\n" + Application().Title + ": ";
        int count = 0;
        for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) ++count;
        return count;
    }

    std::unique_ptr<TTestFolders> folders;
    fs::path root, program, messages;
    std::unique_ptr<TFormMain> form;
    int previews = 0;
};

}  // namespace

// Saving where nothing can be written says why and keeps everything; the
// program goes on.
TEST_F(ProjectSafety, SavingWhereNothingCanBeWrittenIsShownAndTheProjectStays) {
    TFormMain& f = Create();
    f.EditMovieWidth->SetText(u"640");
    ASSERT_TRUE(f.Modified());
    // A folder where nobody makes files, root included (a read-only folder
    // does not stop root). It holds only folders: the dialog's look at the
    // type of each file shown would block on some of /proc's own files.
    SetFileDialogScript([](TFileDialogLive& live) {
        live.SetCurrentFile(u"/proc/sys/My Intro.ini");
        live.Accept();
    });
    EXPECT_FALSE(f.mnuSaveProjectClick());
    EXPECT_NE(Messages().find("My Intro.ini"), std::string::npos) << Messages();
    EXPECT_EQ(f.UpDownMovieWidth->Position(), 640);
    EXPECT_TRUE(f.Modified());
    // Still alive: the next save goes through, with the default extension.
    SetFileDialogScript([this](TFileDialogLive& live) {
        live.SetCurrentFile(W(root / "My Intro"));
        live.Accept();
    });
    EXPECT_TRUE(f.mnuSaveProjectClick());
    EXPECT_NE(ReadAll(root / "My Intro.ini").find("I_WIDTH=640"), std::string::npos);
    EXPECT_FALSE(fs::exists(root / "My Intro"));
    EXPECT_FALSE(f.Modified());
}

// The project dialogs start in the user's documents, then where the last
// project was saved or opened; never in the program's own folders.
TEST_F(ProjectSafety, TheProjectDialogsStartInTheDocumentsThenWhereTheLastProjectWent) {
    const fs::path home = root / "home", documents = home / "Papers", elsewhere = root / "elsewhere";
    fs::create_directories(documents);
    fs::create_directories(elsewhere);
    fs::create_directories(root / "config");
    WriteAll(root / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = config ? config : "";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    TFormMain& f = Create();
    std::vector<std::u16string> seen;
    auto answer = [&](const fs::path& file) {
        SetFileDialogScript([&seen, file](TFileDialogLive& live) {
            seen.push_back(live.Folder());
            live.SetCurrentFile(W(file));
            live.Accept();
        });
    };
    answer(elsewhere / "First.ini");
    EXPECT_TRUE(f.mnuSaveProjectClick());
    answer(elsewhere / "First.ini");
    f.mnuOpenProjectClick();
    answer(documents / "Second.ini");
    EXPECT_TRUE(f.mnuSaveProjectClick());
    answer(documents / "Second.ini");
    f.mnuOpenProjectClick();
    setenv("HOME", savedHome.c_str(), 1);
    if (config) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
    auto clean = [](std::u16string folder) {
        while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
        return UcSystem::WideToUtf8(folder);
    };
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(clean(seen[0]), documents.string());
    EXPECT_EQ(clean(seen[1]), elsewhere.string());
    EXPECT_EQ(clean(seen[2]), elsewhere.string());
    EXPECT_EQ(clean(seen[3]), documents.string());
}

// The next run of the program saves and opens where the last project was
// saved or opened (a folder gone since is not offered).
TEST_F(ProjectSafety, TheNextRunStartsTheProjectDialogsWhereTheLastProjectWent) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    SetFileDialogScript([&](TFileDialogLive& live) {
        live.SetCurrentFile(W(elsewhere / "Kept.ini"));
        live.Accept();
    });
    ASSERT_TRUE(Create().mnuSaveProjectClick());
    std::vector<std::string> seen;
    SetFileDialogScript([&seen](TFileDialogLive& live) {
        std::u16string folder = live.Folder();
        while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
        seen.push_back(UcSystem::WideToUtf8(folder));
        live.Cancel();
    });
    for (const bool gone : {false, true}) {
        if (gone) fs::remove_all(elsewhere);
        form.reset();
        TFormMain& f = Create();
        EXPECT_FALSE(f.mnuSaveProjectClick());
        f.mnuOpenProjectClick();
    }
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], elsewhere.string()) << "Save As";
    EXPECT_EQ(seen[1], elsewhere.string()) << "Open";
    EXPECT_NE(seen[2], elsewhere.string());
    EXPECT_TRUE(fs::is_directory(seen[2])) << seen[2];
}

// The F9 key, the Preview button and the timer say why a preview cannot be
// built (here a folder stands where the movie is written), and the program
// goes on.
TEST_F(ProjectSafety, APreviewThatCannotBeBuiltIsShownFromEveryRoad) {
    TFormMain& f = Create();
    fs::remove(UcSystem::WideToUtf8(GetProgramDataFolder()) + "preview.swf");
    fs::create_directories(UcSystem::WideToUtf8(GetProgramDataFolder()) + "preview.swf/inside");
    const int before = f.PreviewCount;
    QtTesting::KeyClick(*f.EditMovieWidth, VK_F9, u"");
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(MessageCount(), 1) << Messages();
    f.BtnPreviewClick();
    EXPECT_EQ(MessageCount(), 2) << Messages();
    f.PreviewNeeded = true;
    f.PreviewTimerTimer();
    EXPECT_EQ(MessageCount(), 3) << Messages();
    EXPECT_EQ(f.PreviewCount, before);
    EXPECT_NE(Messages().find("preview.swf"), std::string::npos) << Messages();
    // Once the folder is gone, F9 previews again.
    fs::remove_all(UcSystem::WideToUtf8(GetProgramDataFolder()) + "preview.swf");
    QtTesting::KeyClick(*f.EditMovieWidth, VK_F9, u"");
    EXPECT_EQ(f.PreviewCount, before + 1);
}

// A change is in "config.ini" a moment after it settles, before the window
// closes: a program killed then loses nothing of it. The next start knows
// the project has changes nobody saved.
TEST_F(ProjectSafety, ChangesReachConfigIniWhileTheProgramRuns) {
    {
        TFormMain& f = Create();
        EXPECT_FALSE(f.Modified());
        f.SaveTimer->SetInterval(200);
        f.EditMovieWidth->SetText(u"612");
        f.EditMovieHeight->SetText(u"77");
        EXPECT_TRUE(f.SaveTimer->Enabled());
        EXPECT_TRUE(QtTesting::WaitUntil([&] { return ReadAll(UserConfig()).find("I_WIDTH=612") != std::string::npos; }));
        EXPECT_NE(ReadAll(UserConfig()).find("I_HEIGHT=77"), std::string::npos);
        EXPECT_FALSE(f.SaveTimer->Enabled());
        // What a kill leaves is on disk already; the window goes without
        // closing.
        form.reset();
    }
    TFormMain& g = Create();
    EXPECT_EQ(g.UpDownMovieWidth->Position(), 612);
    EXPECT_TRUE(g.Modified());
}

// A sound whose file has gone (a renamed file, a disk not plugged in) stays
// ticked with its path through every save while the program runs, and so
// does a path typed that names no file: the project keeps what the user
// set, for when the file is back.
TEST_F(ProjectSafety, ASoundWhoseFileIsMissingIsKeptThroughEverySave) {
    const std::string gone = (root / "gone/snd.wav").string();
    WriteAll(UserConfig(), "[OPTIONS]\r\nI_WIDTH=400\r\nB_SOUND=1\r\nSTR_SOUNDFILE=" + gone + "\r\n");
    TFormMain& f = Create();
    EXPECT_TRUE(f.ChkSound->Checked());
    EXPECT_EQ(f.EditSoundFile->Text(), UcSystem::Utf8ToWide(gone));
    f.SaveTimer->SetInterval(200);
    const auto saved = [&](const std::string& line) {
        return QtTesting::WaitUntil([&] { return ReadAll(UserConfig()).find("\r\n" + line + "\r\n") != std::string::npos; });
    };
    TypeInto(f, *f.EditMovieWidth, u"512");
    QtTesting::KeyClickFocused(VK_TAB, u"");
    ASSERT_TRUE(saved("I_WIDTH=512")) << ReadAll(UserConfig());
    EXPECT_NE(ReadAll(UserConfig()).find("\r\nB_SOUND=1\r\nSTR_SOUNDFILE=" + gone + "\r\n"), std::string::npos)
        << ReadAll(UserConfig());

    const std::string typed = (root / "nowhere/typed.wav").string();
    TypeInto(f, *f.EditSoundFile, UcSystem::Utf8ToWide(typed));
    QtTesting::KeyClickFocused(VK_TAB, u"");
    ASSERT_TRUE(saved("STR_SOUNDFILE=" + typed)) << ReadAll(UserConfig());
    EXPECT_NE(ReadAll(UserConfig()).find("\r\nB_SOUND=1\r\n"), std::string::npos);
    form.reset();
    TFormMain& g = Create();
    EXPECT_TRUE(g.ChkSound->Checked());
    EXPECT_EQ(g.EditSoundFile->Text(), UcSystem::Utf8ToWide(typed));
}

// A project whose effects' templates are not installed here (the
// preloader's, a background effect's, a stage's) opens with each effect as
// the file holds it: the pages that show them change nothing, and every
// save while the program runs, and the next start, keep them.
TEST_F(ProjectSafety, EffectsWhoseTemplatesAreMissingAreKeptThroughEverySave) {
    const auto effect = [](const std::string& base, const std::string& tag, const std::string& theme,
                           const std::string& name, const std::vector<std::vector<std::string>>& params) {
        std::string lines = base + "STR_THEME" + tag + "=" + theme + "\r\n" + base + "STR_TEMPLATE" + tag + "=" + name +
                            "\r\n" + base + "I_PARAMS" + tag + "=" + std::to_string(params.size()) + "\r\n";
        const char* fields[] = {"NAME", "VALUE", "TYPE", "CAPTION", "DEFAULT", "MIN", "MAX", "SELECTION"};
        for (size_t p = 0; p < params.size(); ++p)
            for (size_t f = 0; f < 8; ++f)
                lines += base + "PARAM_STR_" + fields[f] + tag + "_" + std::to_string(p) + "=" + params[p][f] + "\r\n";
        return lines;
    };
    const std::string preloader =
        effect("PLMOVIE_", "", "", "gone spinner.swf", {{"Bg.Color", "0x445566", "color", "Color", "0xFFFFFF", "", "", ""}});
    const std::string background = effect("BGMOVIE_", "0", "Gone", "snow.swf",
                                          {{"Bg.Count", "300", "integer", "Count", "20", "1", "999", ""},
                                           {"Bg.Image", (root / "gone/flake.png").string(), "imagefile", "Image", "", "", "", ""}});
    const std::string stage = effect("DYNAMICTEXTS_", "0", "Gone", "swirl.swf",
                                     {{"Txt.Speed", "9", "integer", "Speed", "5", "1", "10", ""}});
    WriteAll(UserConfig(), "[OPTIONS]\r\nI_WIDTH=400\r\nB_REPLOADER=1\r\nSTR_PRELOADER=gone spinner.swf\r\n" + preloader +
                               "B_BGMOVIE=1\r\nB_BGMOVIE_MULTIPLE=0\r\nI_BGMOVIE=1\r\n" + background +
                               "I_FONTFORMATS=1\r\nFONT_STR_NAME0=default\r\nI_STATICSTAGES=0\r\nI_DYNAMICSTAGES=1\r\n" +
                               stage +
                               "DYNAMICTEXTS_STR_FORMATEDTEXT0=<Txt.StrFormatedText><Line><StrText format=\"default\">"
                               "Hi</StrText></Line></Txt.StrFormatedText>\r\n");
    const auto keeps = [&](const std::string& text) {
        for (const std::string* block : {&preloader, &background, &stage})
            if (text.find(*block) == std::string::npos) return false;
        return text.find("\r\nB_REPLOADER=1\r\nSTR_PRELOADER=gone spinner.swf\r\n") != std::string::npos &&
               text.find("\r\nB_BGMOVIE=1\r\n") != std::string::npos && text.find("\r\nI_BGMOVIE=1\r\n") != std::string::npos;
    };
    TFormMain& f = Create();
    EXPECT_EQ(f.CmbPreLoader->Text(), u"gone spinner.swf");
    f.ShowPage(f.TabBgEffect);
    QtTesting::ProcessEvents(10);
    f.ShowPage(f.TabText);
    QtTesting::ProcessEvents(10);
    // The stage's own parameters, as the file holds them.
    ASSERT_GE(f.lstTextEffectParams->RowCount(), 2);
    EXPECT_EQ(f.lstTextEffectParams->Cells(1, 1), u"9");
    f.ShowPage(f.TabLayout);
    f.SaveTimer->SetInterval(200);
    TypeInto(f, *f.EditMovieWidth, u"512");
    QtTesting::KeyClickFocused(VK_TAB, u"");
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return ReadAll(UserConfig()).find("\r\nI_WIDTH=512\r\n") != std::string::npos; }))
        << ReadAll(UserConfig());
    EXPECT_TRUE(keeps(ReadAll(UserConfig()))) << ReadAll(UserConfig());
    form.reset();
    EXPECT_TRUE(keeps(ReadAll(UserConfig()))) << ReadAll(UserConfig());
    TFormMain& g = Create();
    EXPECT_EQ(g.CmbPreLoader->Text(), u"gone spinner.swf");
    form.reset();
    EXPECT_TRUE(keeps(ReadAll(UserConfig()))) << ReadAll(UserConfig());
}

// A file that is not a project, an empty one or one cut short (also inside
// a value, before any count) is refused with one message naming it, and the
// project shown stays whole.
TEST_F(ProjectSafety, AFileThatIsNoProjectIsRefusedAndTheProjectStays) {
    TFormMain& f = Create();
    f.EditMovieWidth->SetText(u"333");
    std::unique_ptr<StageRecord> stage = f.NewStageEffect(0, false);
    stage->FormattedText = u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">kept</StrText></Txt.StrLine></Txt.StrFormatedText>";
    f.AppendStage(std::move(stage));
    f.SetModified(false);

    std::string random(4096, '\0');
    std::mt19937 generator(80);
    for (char& c : random) c = static_cast<char>(generator());
    const std::string whole = ReadAll(fs::path(TW_PROGRAM_DIR) / "examples/Welcome Banner.ini");
    ASSERT_GT(whole.size(), 4000u);
    const std::string cut = whole.substr(0, whole.find("DYNAMICTEXTS_STR_FORMATEDTEXT1") + 60);
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"random.ini", random}, Case{"empty.ini", ""}, Case{"cut.ini", cut},
                          Case{"text.ini", "Dear diary,\nnothing happened today.\n"},
                          Case{"cut-value.ini", "[OPTIONS]\r\nI_WIDTH=320\r\nI_HEIGHT=240\r\nI_FRAMERATE="}}) {
        SCOPED_TRACE(c.name);
        fs::remove(messages);
        WriteAll(root / c.name, c.bytes);
        const int before = previews;
        EXPECT_FALSE(f.OpenProject(W(root / c.name)));
        EXPECT_EQ(MessageCount(), 1) << Messages();
        EXPECT_NE(Messages().find(c.name), std::string::npos) << Messages();
        EXPECT_EQ(f.UpDownMovieWidth->Position(), 333);
        ASSERT_EQ(f.Project().LbxText.size(), 1u);
        EXPECT_NE(f.Project().LbxText[0]->FormattedText.find(u"kept"), WideString::npos);
        EXPECT_EQ(previews, before);
    }
    // The whole file opens, without a word, also without a line end after
    // its last line.
    for (const std::string& bytes : {whole, whole.substr(0, whole.size() - 4)}) {
        fs::remove(messages);
        WriteAll(root / "whole.ini", bytes);
        EXPECT_TRUE(f.OpenProject(W(root / "whole.ini")));
        EXPECT_EQ(MessageCount(), 0) << Messages();
        EXPECT_EQ(f.UpDownMovieWidth->Position(), 728);
        EXPECT_EQ(f.Project().LbxText.size(), 4u);
    }
}

// A file cut at a line end, before what every saved project holds, opens
// with a word that names the file and what it lacks, before anything could
// save over it; so does one written by hand without those settings, whose
// project has their defaults.
TEST_F(ProjectSafety, AFileThatLacksWhatEverySavedProjectHoldsOpensWithAWord) {
    TFormMain& f = Create();
    const std::string whole = ReadAll(fs::path(TW_PROGRAM_DIR) / "examples/Welcome Banner.ini");
    struct Case {
        const char* name;
        std::string bytes;
        size_t stages;
        const char* lacking;
    };
    for (const Case& c : {Case{"cut.ini", whole.substr(0, whole.find("I_DYNAMICSTAGES=")), 0, "(I_DYNAMICSTAGES, "},
                          Case{"links.ini", whole.substr(0, whole.find("B_URLONCLICK=")), 4, "(B_URLONCLICK, "},
                          Case{"by hand.ini", "[OPTIONS]\nI_WIDTH=320\nI_HEIGHT=240\nI_FRAMERATE=12", 0,
                               "(B_BORDER, "}}) {
        SCOPED_TRACE(c.name);
        fs::remove(messages);
        WriteAll(root / c.name, c.bytes);
        EXPECT_TRUE(f.OpenProject(W(root / c.name)));
        EXPECT_EQ(MessageCount(), 1) << Messages();
        EXPECT_NE(Messages().find((root / c.name).string()), std::string::npos) << Messages();
        EXPECT_NE(Messages().find(std::string("It lacks settings that every saved project holds ") + c.lacking),
                  std::string::npos)
            << Messages();
        EXPECT_EQ(f.Project().LbxText.size(), c.stages);
        EXPECT_FALSE(f.Modified());
    }
    EXPECT_EQ(f.UpDownMovieWidth->Position(), 320);
}

// Start-up and Open take a file through one reader and say one verdict of
// it, once, in the interface's language, naming the file: each kind of end
// and cut, each file that cannot be read, in English, German and French. A
// file Open refuses is refused at start-up too: the blank project is shown
// and previews, and the file is kept beside itself, whole, where closing
// (which writes the project shown to "config.ini") leaves it.
TEST_F(ProjectSafety, StartUpAndOpenJudgeAFileAlikeInEveryLanguage) {
    const std::string banner = ReadAll(fs::path(TW_PROGRAM_DIR) / "examples/Welcome Banner.ini");
    const std::string intro = ReadAll(fs::path(TW_PROGRAM_DIR) / "examples/Product Intro.ini");
    const std::string blank = ReadAll(program / "default.ini");
    std::string intro400;  // head -n 400
    for (size_t at = 0, lines = 0; lines < 400; ++lines) at = intro.find('\n', at) + 1, intro400 = intro.substr(0, at);
    // I_WIDTH=400 moved to the end by hand, and the last byte lost.
    std::string byHand = blank;
    byHand.erase(byHand.find("I_WIDTH=400\r\n"), 13);
    while (byHand.back() == '\r' || byHand.back() == '\n') byHand.pop_back();
    byHand += "\r\nI_WIDTH=40";
    std::string utf16;
    for (const char16_t unit : u"\uFEFF" + W(banner)) utf16 += {char(unit & 0xFF), char(unit >> 8)};

    enum TKind { kBytes, kDanglingLink, kFolder, kHuge };
    struct Case {
        const char* name;
        TKind kind;
        std::string bytes;
        std::vector<const char16_t*> said;  // English sentences, found as far as their first "%s"
        int width;
        size_t stages;
        bool refused;
    };
    const Case cases[] = {
        {"whole, no line end last", kBytes, banner.substr(0, banner.size() - 4), {}, 728, 4, false},
        {"UTF-16", kBytes, utf16, {}, 728, 4, false},
        {"cut before the links", kBytes, banner.substr(0, banner.find("B_DISPLAYONEBYONE=")),
         {u"It lacks settings that every saved project holds (%s): if the file was cut short, what followed them is lost "
          u"too; what it lacks has its default value."}, 728, 4, false},
        {"a hand-ordered file cut in its last value", kBytes, byHand,
         {u"is the file's last value, with no line end after it: the file may have been cut inside it"}, 40, 0, false},
        {"cut inside the stage list", kBytes, intro400,
         {u"It ends before the items it announces: the file was cut short or damaged."}, 400, 0, true},
        {"cut before the last stage's text", kBytes, banner.substr(0, banner.rfind("DYNAMICTEXTS_STR_FORMATEDTEXT")),
         {u"Stage %s has no text: the file was cut short or damaged."}, 400, 0, true},
        {"padded with zero bytes", kBytes, banner + std::string(4096, '\0'),
         {u"It ends in %s zero bytes after its last line; they are left out, and nothing of the project is lost."}, 728,
         4, false},
        {"zero bytes after a cut", kBytes, banner.substr(0, banner.find("B_DISPLAYONEBYONE=")) + std::string(4096, '\0'),
         {u"It ends in %s zero bytes where its text should go on, as a file whose saving was cut short does: what "
          u"stood there is lost."}, 400, 0, true},
        {"a link to nothing", kDanglingLink, "", {u"It cannot be read: %s.", u"No such file or directory"}, 400, 0, true},
        {"a folder", kFolder, "", {u"It is a folder."}, 400, 0, true},
        {"2 GB", kHuge, "", {u"It is far too large to be a project (%s bytes)."}, 400, 0, true},
    };
    auto make = [](const Case& c, const fs::path& file) {
        fs::remove_all(file);
        fs::create_directories(file.parent_path());
        switch (c.kind) {
            case kBytes: WriteAll(file, c.bytes); break;
            case kDanglingLink: fs::create_symlink(file.parent_path() / "gone.ini", file); break;
            case kFolder: fs::create_directory(file); break;
            case kHuge:
                WriteAll(file, "[OPTIONS]\r\n");
                fs::resize_file(file, uint64_t(2) << 30);  // sparse: no disk space taken
                break;
        }
    };
    struct Language {
        const char* file;
        const char16_t* help;
    };
    for (const Language& language : {Language{nullptr, u"Help"}, Language{"German.ini", u"Hilfe"}, Language{"French.ini", u"Aide"}}) {
        SCOPED_TRACE(language.file ? language.file : "English");
        fs::remove(root / "config/registry/HKEY_CURRENT_USER.ini");
        if (language.file) {
            WriteAll(program / "languages" / language.file,
                     ReadAll(fs::path(TW_SOURCE_DIR) / "content/languages" / language.file));
            WriteAll(root / "config/registry/HKEY_CURRENT_USER.ini",
                     std::string("[Software\\OrvuSoft\\Tamblewick]\nLanguage=\"") + language.file + "\"\n");
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            form.reset();
            fs::remove(messages);
            // What an earlier case set aside, in whichever language.
            std::error_code none;
            for (const auto& entry : fs::directory_iterator(UserConfig().parent_path(), none))
                if (entry.path().filename().string().rfind("config (", 0) == 0) fs::remove_all(entry.path());
            make(c, UserConfig());
            TFormMain& f = Create();
            ASSERT_EQ(LangText(u"Help"), language.help);
            // The name it is set aside under is in the language too.
            const fs::path aside = UserConfig().parent_path() / ("config (" + UcSystem::WideToUtf8(LangText(u"not opened")) + ").ini");
            if (language.file) EXPECT_NE(LangText(u"not opened"), u"not opened");
            // Each sentence in the language, up to its first value.
            auto said = [&language](const char16_t* english) {
                const WideString text = LangText(english);
                if (language.file) EXPECT_NE(text, english) << "not translated";
                return UcSystem::WideToUtf8(text.substr(0, text.find(u"%s")));
            };
            const bool silent = c.said.empty();
            EXPECT_EQ(MessageCount(), silent ? 0 : 1) << Messages();
            if (!silent) EXPECT_NE(Messages().find(UserConfig().string() + "\n"), std::string::npos) << Messages();
            for (const char16_t* sentence : c.said) EXPECT_NE(Messages().find(said(sentence)), std::string::npos) << Messages();
            EXPECT_EQ(f.UpDownMovieWidth->Position(), c.width);
            EXPECT_EQ(f.Project().LbxText.size(), c.stages);
            if (c.refused) {
                EXPECT_NE(Messages().find(said(u"The last project cannot be opened; the blank project is shown in its place.")),
                          std::string::npos)
                    << Messages();
                EXPECT_NE(Messages().find(aside.string()), std::string::npos) << Messages();
                // A folder is called one.
                const char16_t* kept = c.kind == kFolder ? u"The folder is kept as \"%s\"." : u"The file is kept as \"%s\".";
                EXPECT_NE(Messages().find(said(kept)), std::string::npos) << Messages();
                EXPECT_FALSE(fs::exists(fs::symlink_status(UserConfig())));
                EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
                if (c.kind == kBytes) EXPECT_TRUE(ReadAll(aside) == c.bytes);
            }
            // The project shown previews, without a word (in one language:
            // the movie is the same in each).
            fs::remove(messages);
            if (!language.file) {
                const int before = previews;
                EXPECT_TRUE(f.BuildPreview());
                EXPECT_EQ(previews, before + 1);
                EXPECT_EQ(MessageCount(), 0) << Messages();
            }

            // Open says the same of the same file, and refuses what start-up
            // refused; the project shown stays.
            f.SetModified(false);
            const fs::path opened = root / "opened.ini";
            make(c, opened);
            EXPECT_EQ(f.OpenProject(W(opened)), !c.refused);
            EXPECT_EQ(MessageCount(), silent ? 0 : 1) << Messages();
            if (!silent) EXPECT_NE(Messages().find(opened.string() + "\n"), std::string::npos) << Messages();
            for (const char16_t* sentence : c.said) EXPECT_NE(Messages().find(said(sentence)), std::string::npos) << Messages();
            EXPECT_EQ(f.UpDownMovieWidth->Position(), c.width);

            // Closing writes the project shown to "config.ini" and leaves the
            // file set aside as it was.
            f.FormClose();
            EXPECT_EQ(ReadAll(UserConfig()).find("[OPTIONS]"), 0u);
            if (c.refused && c.kind == kBytes) EXPECT_TRUE(ReadAll(aside) == c.bytes);
            fs::remove_all(opened);
        }
    }
}

// Opening or starting anew with changes not saved asks first: Cancel keeps
// everything, No drops the changes, Yes saves them through the save dialog.
TEST_F(ProjectSafety, ChangesNotSavedAreAskedForBeforeAnotherProjectReplacesThem) {
    TFormMain& f = Create();
    int asked = 0, answer = IDCANCEL;
    f.OnAskSaveChanges = [&](const WideString&) {
        ++asked;
        return answer;
    };
    const int blankWidth = [&] {
        TProjectState blank;
        return ReadProjectFile(W(program / "default.ini"), blank) ? blank.UpDownMovieWidth : 400;
    }();
    ASSERT_NE(blankWidth, 555);
    // Nothing changed: no question.
    f.mnuNewBlankClick();
    EXPECT_EQ(asked, 0);

    f.EditMovieWidth->SetText(u"555");
    answer = IDCANCEL;
    f.mnuNewBlankClick();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.UpDownMovieWidth->Position(), 555);
    EXPECT_TRUE(f.Modified());

    // Yes: saved where the user says, then the blank project.
    answer = IDYES;
    SetFileDialogScript([this](TFileDialogLive& live) {
        live.SetCurrentFile(W(root / "kept"));
        live.Accept();
    });
    f.mnuNewBlankClick();
    EXPECT_EQ(asked, 2);
    EXPECT_NE(ReadAll(root / "kept.ini").find("I_WIDTH=555"), std::string::npos);
    EXPECT_EQ(f.UpDownMovieWidth->Position(), blankWidth);
    EXPECT_FALSE(f.Modified());

    // Yes, but the save dialog is cancelled: nothing happens.
    f.EditMovieWidth->SetText(u"556");
    SetFileDialogScript([](TFileDialogLive& live) { live.Cancel(); });
    f.mnuNewBlankClick();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(f.UpDownMovieWidth->Position(), 556);

    // No: dropped.
    answer = IDNO;
    f.mnuNewBlankClick();
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(f.UpDownMovieWidth->Position(), blankWidth);

    // Opening asks the same, before its dialog shows.
    f.EditMovieWidth->SetText(u"557");
    answer = IDCANCEL;
    bool dialogShown = false;
    SetFileDialogScript([&](TFileDialogLive& live) {
        dialogShown = true;
        live.Cancel();
    });
    f.mnuOpenProjectClick();
    f.mnuNewExampleClick();
    EXPECT_EQ(asked, 6);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(f.UpDownMovieWidth->Position(), 557);
}

// A name typed without an extension takes the kind's before the dialog asks
// whether an existing file may be replaced: "movie" over "movie.swf" asks.
TEST_F(ProjectSafety, PublishingOverAnExistingFileTypedWithoutExtensionAsks) {
    TFormMain& f = Create();
    for (TPublishKind kind : {pkSWF, pkGIF, pkAVI}) {
        const TPublishSaveDialog dialog = PublishSaveDialog(kind);
        const fs::path existing = root / ("movie." + UcSystem::WideToUtf8(dialog.DefaultExt));
        SCOPED_TRACE(existing.filename().string());
        WriteAll(existing, "the user's own");
        bool asked = false;
        TTimer answer(nullptr);
        answer.SetInterval(20);
        answer.OnTimer = [&](TComponent*) {
            if (QtTesting::ModalMessage().find(u"movie") == std::u16string::npos) return;
            asked = true;
            QtTesting::CloseModal();  // not "Yes"
        };
        SetFileDialogScript([&](TFileDialogLive& live) {
            live.SetCurrentFile(W(root / "movie"));
            live.Accept();
            // Refused: the dialog stays, and the user cancels it.
            live.Cancel();
        });
        WideString chosen;
        EXPECT_FALSE(f.OnChooseOutputFile(dialog, chosen));
        answer.SetEnabled(false);
        EXPECT_TRUE(asked);
        EXPECT_EQ(ReadAll(existing), "the user's own");

        // A new name takes the extension.
        SetFileDialogScript([&](TFileDialogLive& live) {
            live.SetCurrentFile(W(root / "fresh"));
            live.Accept();
        });
        EXPECT_TRUE(f.OnChooseOutputFile(dialog, chosen));
        EXPECT_EQ(chosen, W(root / ("fresh." + UcSystem::WideToUtf8(dialog.DefaultExt))));
    }
}

// A project with styled stages comes back after a restart with its styles
// in the editor, and typing keeps them.
TEST_F(ProjectSafety, TheStylesOfTheStageShownAtStartStay) {
    WriteAll(UserConfig(), ReadAll(fs::path(TW_PROGRAM_DIR) / "examples/Welcome Banner.ini"));
    TFormMain& f = Create();
    f.ShowPage(f.TabText);
    QtTesting::ProcessEvents(20);
    ASSERT_GE(f.ShownStageIndex, 0);
    StageRecord& shown = *f.Project().LbxText[static_cast<size_t>(f.ShownStageIndex)];
    const WideString stored = shown.FormattedText;
    ASSERT_NE(stored.find(u"format=\"accent\""), WideString::npos);
    EXPECT_EQ(f.RichEditToFormattedText(), stored);
    // "!" typed at the end of the first line.
    const WideString firstLine = f.REText->GetWideText().substr(0, f.REText->GetWideText().find(u'\r'));
    f.REText->SetFocus();
    f.REText->SetSelStart(static_cast<int>(firstLine.size()));
    f.REText->SetSelLength(0);
    QtTesting::KeyClick(*f.REText, 0, u"!");
    QtTesting::ProcessEvents(20);
    EXPECT_NE(shown.FormattedText.find(u"format=\"accent\""), WideString::npos) << UcSystem::WideToUtf8(shown.FormattedText);
    EXPECT_NE(shown.FormattedText.find(u"!"), WideString::npos) << UcSystem::WideToUtf8(shown.FormattedText);
}

// The gauges of the position spin edits follow the movie size; the Preview
// button brings the preview window to the front; the main window cannot be
// maximised.
TEST_F(ProjectSafety, TheGaugesFollowTheMovieSizeAndThePreviewComesToTheFront) {
    TFormMain& f = Create(true);
    f.EditMovieWidth->SetText(u"640");
    f.EditMovieHeight->SetText(u"200");
    for (TBMSpinEdit* spin : {f.SpinEditBgImageLeft, f.SpinEditHorzAdjust, f.SpinEditAlignLeft}) {
        EXPECT_EQ(spin->GaugeMinValue(), -640);
        EXPECT_EQ(spin->GaugeMaxValue(), 1280);
    }
    for (TBMSpinEdit* spin : {f.SpinEditBgImageTop, f.SpinEditVertAdjust, f.SpinEditAlignTop}) {
        EXPECT_EQ(spin->GaugeMinValue(), -200);
        EXPECT_EQ(spin->GaugeMaxValue(), 400);
    }
    EXPECT_EQ(f.SpinEditHorzAdjust->MinValue(), -5000);  // the values keep their range
    EXPECT_FALSE(QtTesting::MaximizeButtonShown(f));
    // The dialogs' OK buttons take Enter.
    EXPECT_TRUE(f.FormPublish()->BtnOk->Default());
    EXPECT_FALSE(f.FormPublish()->BtnCancel->Default());

    f.BtnPreviewClick();
    QtTesting::ProcessEvents(50);
    ASSERT_TRUE(f.Preview() != nullptr);
    ASSERT_TRUE(f.Preview()->Visible());
    QtTesting::ActivateWindow(f);
    ASSERT_FALSE(QtTesting::ActiveWindow(*f.Preview()));
    f.BtnPreviewClick();
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::ActiveWindow(*f.Preview()); }, 2000));
    f.Preview()->Hide();
}

// Numbers typed by keys into the fields of the size page: one the field
// refuses (no whole number, or one beyond its range) leaves the field and
// the project as they were before it was typed, also while it is typed, and
// the user is told; a good number stays without a word.
TEST_F(ProjectSafety, RefusedNumbersLeaveTheProjectAsItWasAndAreSaid) {
    TFormMain& f = Create();
    f.ShowPage(f.TabLayout);
    SetSpin(f.EditFrameRate, f.UpDownFrameRate, 30);
    const auto project = [&f](TUcEdit* edit) {
        f.ControlsToState();
        return edit == f.EditMovieWidth    ? f.Project().UpDownMovieWidth
               : edit == f.EditMovieHeight ? f.Project().UpDownMovieHeight
                                           : f.Project().UpDownFrameRate;
    };
    const auto typeInto = [&f](TWinControl& field, const std::u16string& text) {
        QtTesting::ActivateWindow(f);
        QtTesting::MouseClick(field, 4, field.Height() / 2);
        QtTesting::ProcessEvents(10);
        QtTesting::KeyClickFocused('A', u"", ssCtrl);
        for (char16_t c : text) QtTesting::KeyClickFocused(0, std::u16string(1, c));
    };
    struct Case {
        TUcEdit* edit;
        std::u16string typed;
        bool refused;
    };
    const std::vector<Case> cases = {{f.EditMovieWidth, u"-5", true},
                                     {f.EditMovieWidth, u"0", true},
                                     {f.EditMovieHeight, u"99999999", true},
                                     {f.EditFrameRate, u"abc", true},
                                     {f.EditMovieWidth, u"640", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(UcSystem::WideToUtf8(c.typed));
        fs::remove(messages);
        const WideString before = c.edit->Text();
        const int held = project(c.edit);
        typeInto(*c.edit, c.typed);
        if (c.typed != u"99999999") EXPECT_EQ(project(c.edit), c.refused ? held : 640);
        EXPECT_NE(project(c.edit), 10000);
        f.ChkBorder->SetFocus();
        QtTesting::ProcessEvents(10);
        EXPECT_EQ(c.edit->Text(), c.refused ? before : WideString(c.typed));
        EXPECT_EQ(project(c.edit), c.refused ? held : 640);
        EXPECT_EQ(MessageCount(), c.refused ? 1 : 0) << Messages();
        if (c.refused) EXPECT_NE(Messages().find("Please enter a whole number from 1 to "), std::string::npos) << Messages();
    }

}

namespace {

// What a number field says of a text it refuses, in the current language
// and the field's own form of its bounds.
std::string RangeSaid(TBMSpinEdit* spin, TUcUpDown* upDown) {
    std::string said;
    std::vector<std::string> bounds;
    if (upDown || spin->Precision() == 0) {
        said = UcSystem::WideToUtf8(LangText(u"Please enter a whole number from %d to %d."));
        for (double bound : upDown ? std::vector<double>{double(upDown->Min()), double(upDown->Max())}
                                   : std::vector<double>{spin->MinValue(), spin->MaxValue()})
            bounds.push_back(std::to_string(static_cast<int>(bound)));
    } else {
        said = UcSystem::WideToUtf8(LangText(u"Please enter a number from %s to %s."));
        for (double bound : {spin->MinValue(), spin->MaxValue()}) bounds.push_back(UcSystem::WideToUtf8(spin->FormatValue(bound)));
    }
    for (const std::string& bound : bounds) said.replace(said.find('%'), 2, bound);
    return said;
}

// The value of a key in a project file's text ("" when it has none).
std::string IniValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return text.substr(from, text.find_first_of("\r\n", from) - from);
}

}  // namespace

// One rule for every number field of the main window, whole or decimal, in
// English, German and French: a text that is no number within the field's
// range in the language's form (its decimal separator) is refused when the
// field is left, the user is told in the language which numbers it takes,
// and the field shows the value the project holds; a number it takes is
// shown as the field writes it. The fields are found in the window, so
// that a field added later is tried too.
TEST_F(ProjectSafety, EveryNumberFieldOfTheMainWindowRefusesWhatItDoesNotTakeInEveryLanguage) {
    TFormMain& f = Create();
    // A linear gradient (its degree) and a text stage (its editor).
    f.RdoGradientColor->SetChecked(true);
    f.CmbBgGradientStyle->SetItemIndex(0);
    f.CmbBgGradientStyleChange();
    f.FormInputText()->OnShow = [&f](TComponent*) {
        f.FormInputText()->MemoText->Lines().Add(u"Hello");
        f.FormInputText()->ModalResult = mrOk;
    };
    f.BtnAddTextClick();
    ASSERT_NE(f.SelectedStage(), nullptr);
    f.RdoTextAlignRelative->SetChecked(true);
    for (const char* language : {"English", "German", "French"}) {
        SCOPED_TRACE(language);
        ApplyLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + language + ".ini"));
        const char16_t mark = std::string(language) == "English" ? u'.' : u',';
        const std::u16string other = mark == u'.' ? u"2,5" : u"2.5";
        int fields = 0, decimals = 0;
        for (int i = 0; i < f.ComponentCount(); ++i) {
            auto* spin = dynamic_cast<TBMSpinEdit*>(f.Components(i));
            auto* upDown = dynamic_cast<TUcUpDown*>(f.Components(i));
            auto* edit = upDown ? dynamic_cast<TNumberEdit*>(upDown->Associate()) : nullptr;
            TUcEdit* field = spin ? static_cast<TUcEdit*>(spin) : edit;
            if (!field || !field->Enabled()) continue;
            if (!spin) ASSERT_NE(edit, nullptr) << "an up-down whose edit is no number edit";
            ++fields;
            const double min = spin ? spin->MinValue() : upDown->Min(), max = spin ? spin->MaxValue() : upDown->Max();
            const bool decimal = spin && spin->Precision() > 0;
            decimals += decimal;
            double held = std::floor((min + max) / 2);
            if (decimal) held += 0.5;
            if (spin) spin->SetValue(held);
            else SetSpin(edit, upDown, static_cast<int>(held));
            const WideString shown = field->Text();
            if (decimal) EXPECT_NE(shown.find(mark), WideString::npos) << UcSystem::WideToUtf8(shown);
            std::vector<std::u16string> refused = {u"", u"7a", u"1x5", u"7abc", u"1e3", other,
                                                   UcSystem::Utf8ToWide(std::to_string(static_cast<long>(max) + 1)),
                                                   UcSystem::Utf8ToWide(std::to_string(static_cast<long>(min) - 1))};
            if (!decimal) refused.push_back(std::u16string(u"2") + mark + u"5");
            for (const std::u16string& typed : refused) {
                SCOPED_TRACE(field->Name + " \"" + UcSystem::WideToUtf8(typed) + "\"");
                fs::remove(messages);
                field->SetText(typed);
                field->Perform(WM_KILLFOCUS, 0, 0);
                EXPECT_EQ(field->Text(), shown);
                EXPECT_DOUBLE_EQ(spin ? spin->Value() : SpinValue(edit, upDown), held);
                EXPECT_EQ(MessageCount(), 1) << Messages();
                EXPECT_NE(Messages().find(RangeSaid(spin, upDown)), std::string::npos) << Messages();
            }
            // A number it takes, written another way, is shown as the
            // field writes it.
            fs::remove(messages);
            const std::u16string typed = decimal ? std::u16string(u" 3") + mark + u"50 " : u" 3 ";
            field->SetText(typed);
            field->Perform(WM_KILLFOCUS, 0, 0);
            EXPECT_EQ(field->Text(), decimal ? std::u16string(u"3") + mark + u"5" : u"3");
            EXPECT_EQ(MessageCount(), 0) << Messages();
        }
        EXPECT_GE(fields, 14);
        EXPECT_GE(decimals, 3);
    }
    // Said in the language, the bounds in its form.
    fs::remove(messages);
    f.SpinEditStageDuration->SetText(u"7a");
    f.SpinEditStageDuration->Perform(WM_KILLFOCUS, 0, 0);
    f.SpinEditBgLinearColorRotation->SetText(u"1x5");
    f.SpinEditBgLinearColorRotation->Perform(WM_KILLFOCUS, 0, 0);
    EXPECT_NE(Messages().find("Veuillez saisir un nombre de 0,0 à 1000,0."), std::string::npos) << Messages();
    EXPECT_NE(Messages().find("Veuillez saisir un nombre entier de 0 à 360."), std::string::npos) << Messages();
}

// The fields as a person leaves them, in German: keys typed, then Tab, a
// click on another field, or Enter (which previews the movie in the main
// window and closes a dialog with OK). What was refused never reaches the
// project or its file; a decimal is saved with '.'.
TEST_F(ProjectSafety, ANumberTypedInGermanIsRefusedOrTakenByTabAClickEnterAndOk) {
    TFormMain& f = Create();
    ApplyLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/German.ini"));
    f.RdoGradientColor->SetChecked(true);
    f.CmbBgGradientStyle->SetItemIndex(0);
    f.CmbBgGradientStyleChange();
    f.SpinEditBgLinearColorRotation->SetValue(45);
    AddTextStage(f);
    ASSERT_NE(f.SelectedStage(), nullptr);
    f.SpinEditStageDuration->SetValue(2.5);
    EXPECT_EQ(f.SpinEditStageDuration->Text(), u"2,5");
    const auto typeInto = [&f](TWinControl& field, const std::u16string& text) { TypeInto(f, field, text); };
    const fs::path saved = root / "saved.ini";
    const auto file = [&] {
        f.WriteProjectFile(W(saved));
        return ReadAll(saved);
    };
    struct Case {
        const char* leave;
        TBMSpinEdit* spin;
        std::u16string typed;
        const char* key;
        std::string value;  // in the file afterwards
        bool refused;
    };
    const Case cases[] = {
        {"Tab", f.SpinEditBgLinearColorRotation, u"", "I_BGLINEARROTATION", "45", true},
        {"Tab", f.SpinEditBgLinearColorRotation, u"7a", "I_BGLINEARROTATION", "45", true},
        {"a click", f.SpinEditBgLinearColorRotation, u"1x5", "I_BGLINEARROTATION", "45", true},
        {"Enter", f.SpinEditBgLinearColorRotation, u"-5", "I_BGLINEARROTATION", "45", true},
        {"Tab", f.SpinEditBgLinearColorRotation, u"90", "I_BGLINEARROTATION", "90", false},
        {"Tab", f.SpinEditStageDuration, u"7abc", "DYNAMICTEXTS_F_STAGEDURATION0", "2.5", true},
        {"a click", f.SpinEditStageDuration, u"", "DYNAMICTEXTS_F_STAGEDURATION0", "2.5", true},
        {"Enter", f.SpinEditStageDuration, u"1e3", "DYNAMICTEXTS_F_STAGEDURATION0", "2.5", true},
        {"Tab", f.SpinEditStageDuration, u"2.5", "DYNAMICTEXTS_F_STAGEDURATION0", "2.5", true},
        {"a click", f.SpinEditStageDuration, u"3,5", "DYNAMICTEXTS_F_STAGEDURATION0", "3.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.leave) + " after \"" + UcSystem::WideToUtf8(c.typed) + "\" in " + c.key);
        const bool duration = c.spin == f.SpinEditStageDuration;
        f.ShowPage(duration ? f.TabText : f.TabBackground);
        if (duration) f.PageTextParams->SetActivePage(f.TabTiming);
        QtTesting::ProcessEvents(10);
        ASSERT_TRUE(QtTesting::WindowVisible(*c.spin));
        const WideString before = c.spin->Text();
        fs::remove(messages);
        typeInto(*c.spin, c.typed);
        ASSERT_TRUE(c.spin->Focused());
        // While it stands, the project keeps its number.
        if (c.refused) EXPECT_EQ(IniValue(file(), c.key), c.value);
        previews = 0;
        if (std::string(c.leave) == "Tab") {
            QtTesting::KeyClickFocused(VK_TAB, u"");
        } else if (std::string(c.leave) == "Enter") {
            QtTesting::KeyClickFocused(VK_RETURN, u"\r");
        } else {
            TWinControl& elsewhere = duration ? static_cast<TWinControl&>(*f.SpinEditStageEnter) : *f.RdoGradientColor;
            QtTesting::MouseClick(elsewhere, 4, elsewhere.Height() / 2);
        }
        QtTesting::ProcessEvents(20);
        EXPECT_EQ(MessageCount(), c.refused ? 1 : 0) << Messages();
        if (c.refused)
            EXPECT_NE(Messages().find(duration ? "Bitte geben Sie eine Zahl von 0,0 bis 1000,0 ein."
                                               : "Bitte geben Sie eine ganze Zahl von 0 bis 360 ein."),
                      std::string::npos)
                << Messages();
        EXPECT_EQ(c.spin->Text(), c.refused ? before : c.spin->FormatValue(std::stod(c.value)));
        EXPECT_EQ(IniValue(file(), c.key), c.value);
        // Enter previews only a number the field takes.
        if (std::string(c.leave) == "Enter") EXPECT_EQ(previews, c.refused ? 0 : 1);
    }

    // Pasted into a whole-number field, and left by Tab.
    f.ShowPage(f.TabLayout);
    SetSpin(f.EditMovieWidth, f.UpDownMovieWidth, 400);
    QtTesting::ProcessEvents(10);
    for (const std::u16string pasted : {u"1e3", u"2,5", u"7abc"}) {
        SCOPED_TRACE(UcSystem::WideToUtf8(pasted));
        Clipboard().SetAsText(pasted);
        fs::remove(messages);
        QtTesting::ActivateWindow(f);
        QtTesting::MouseClick(*f.EditMovieWidth, 4, f.EditMovieWidth->Height() / 2);
        QtTesting::ProcessEvents(10);
        QtTesting::KeyClickFocused('A', u"", ssCtrl);
        QtTesting::KeyClickFocused('V', u"", ssCtrl);
        EXPECT_EQ(f.EditMovieWidth->Text(), pasted);
        EXPECT_EQ(IniValue(file(), "I_WIDTH"), "400");
        QtTesting::KeyClickFocused(VK_TAB, u"");
        QtTesting::ProcessEvents(20);
        EXPECT_EQ(MessageCount(), 1) << Messages();
        EXPECT_NE(Messages().find("Bitte geben Sie eine ganze Zahl von 1 bis "), std::string::npos) << Messages();
        EXPECT_EQ(f.EditMovieWidth->Text(), u"400");
        EXPECT_EQ(IniValue(file(), "I_WIDTH"), "400");
    }

    // The dialogs' durations at OK (Enter): refused in the language, the
    // dialog open and the field showing its number in the language's form.
    for (TUcForm* dialog : std::initializer_list<TUcForm*>{f.FormInputText(), f.FormAddImage()}) {
        SCOPED_TRACE(UcSystem::WideToUtf8(dialog->Caption()));
        TBMSpinEdit* duration = dialog == f.FormInputText() ? f.FormInputText()->SpinEditStageDuration
                                                             : f.FormAddImage()->SpinEditImageStageDuration;
        dialog->OnShow = nullptr;
        duration->SetValue(4.5);
        for (const std::u16string typed : {u"", u"7a", u"2x5", u"2.5"}) {
            SCOPED_TRACE(UcSystem::WideToUtf8(typed));
            fs::remove(messages);
            duration->SetText(typed);
            dialog->ModalResult = mrNone;
            EXPECT_FALSE(SettleNumbers(*dialog));
            EXPECT_EQ(duration->Text(), u"4,5");
            EXPECT_DOUBLE_EQ(duration->Value(), 4.5);
            EXPECT_NE(Messages().find("Bitte geben Sie eine Zahl von 0,0 bis 1000,0 ein."), std::string::npos) << Messages();
        }
        duration->SetText(u"2,5");
        EXPECT_TRUE(SettleNumbers(*dialog));
        EXPECT_DOUBLE_EQ(duration->Value(), 2.5);
    }
}

// The commands that read the fields without leaving them, F9 and closing the
// window, give a text a field refuses the refusal Enter and Tab give: said
// in the language, the field showing the number kept, no preview of it and
// the window open; the next F9 previews and the next close keeps the number
// the field holds.
TEST_F(ProjectSafety, F9AndClosingTheWindowRefuseWhatAFieldDoesNotTakeAsEnterDoes) {
    TFormMain& f = Create();
    ApplyLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/German.ini"));
    AddTextStage(f);
    ASSERT_NE(f.SelectedStage(), nullptr);
    f.SpinEditStageDuration->SetValue(2.5);
    f.ShowPage(f.TabLayout);
    SetSpin(f.EditMovieWidth, f.UpDownMovieWidth, 400);
    const auto typeInto = [&f](TWinControl& field, const std::u16string& text) { TypeInto(f, field, text); };
    struct Case {
        const char* command;
        TUcEdit* field;
        const char* said;
        const char* key;
        std::string value;
    };
    const Case cases[] = {
        {"F9", f.SpinEditStageDuration, "Bitte geben Sie eine Zahl von 0,0 bis 1000,0 ein.",
         "DYNAMICTEXTS_F_STAGEDURATION0", "2.5"},
        {"F9", f.EditMovieWidth, "Bitte geben Sie eine ganze Zahl von 1 bis ", "I_WIDTH", "400"},
        {"close", f.SpinEditStageDuration, "Bitte geben Sie eine Zahl von 0,0 bis 1000,0 ein.",
         "DYNAMICTEXTS_F_STAGEDURATION0", "2.5"},
    };
    // (The window closes once: closing is the last case.)
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " in " + c.key);
        const bool duration = c.field == f.SpinEditStageDuration;
        f.ShowPage(duration ? f.TabText : f.TabLayout);
        if (duration) f.PageTextParams->SetActivePage(f.TabTiming);
        QtTesting::ProcessEvents(10);
        const WideString before = c.field->Text();
        typeInto(*c.field, u"7abc");
        ASSERT_TRUE(c.field->Focused());
        fs::remove(messages);
        fs::remove(UserConfig());
        previews = 0;
        if (std::string(c.command) == "F9") QtTesting::KeyClickFocused(VK_F9, u"");
        else f.Close();
        QtTesting::ProcessEvents(20);
        EXPECT_EQ(MessageCount(), 1) << Messages();
        EXPECT_NE(Messages().find(c.said), std::string::npos) << Messages();
        EXPECT_EQ(c.field->Text(), before);
        EXPECT_EQ(previews, 0);
        EXPECT_TRUE(QtTesting::WindowVisible(f));
        EXPECT_FALSE(fs::exists(UserConfig()));
        fs::remove(messages);
        if (std::string(c.command) == "F9") {
            QtTesting::KeyClickFocused(VK_F9, u"");
            EXPECT_EQ(previews, 1);
        } else {
            f.Close();
            QtTesting::ProcessEvents(20);
            const std::string saved = ReadAll(UserConfig());
            EXPECT_NE(saved.find(std::string("\n") + c.key + "=" + c.value), std::string::npos) << saved;
        }
        EXPECT_EQ(MessageCount(), 0) << Messages();
    }
}

// The other commands that read the fields, publishing, saving and a click
// on another page of the pane, refuse a text the width does not take as F9
// does: said once, the width kept, the command not done. The pane stays in
// step with the page shown: the click the refusal answered switches
// nothing, the next click anywhere neither, and a click on a link then
// shows its page.
TEST_F(ProjectSafety, EveryCommandRefusesWhatTheWidthDoesNotTakeAndThePaneStaysInStep) {
    TFormMain& f = Create();
    f.ShowPage(f.TabLayout);
    SetSpin(f.EditMovieWidth, f.UpDownMovieWidth, 400);
    int dialogs = 0;
    f.OnShowModal = [&dialogs](TUcForm&) {
        ++dialogs;
        return mrCancel;
    };
    bool asked = false;
    SetFileDialogScript([&asked](TFileDialogLive& live) {
        asked = true;
        live.Cancel();
    });
    const auto clickLink = [&f](TkrNavBarItem* item) {
        const TRect link = f.NavLinkRect(item);
        QtTesting::MouseClick(NavBarWindow(f.NavBarMain), (link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2);
        QtTesting::ProcessEvents(30);
    };
    struct TCase {
        const char* command;
        std::function<void()> run;
        std::function<bool()> done;
    };
    const TCase cases[] = {
        {"Publish", [&f] { f.BtnPublishClick(); }, [&dialogs] { return dialogs > 0; }},
        {"Save", [&f] { f.mnuSaveProjectClick(); }, [&asked] { return asked; }},
        {"Open", [&f] { f.mnuOpenProjectClick(); }, [&asked] { return asked; }},
        {"the pane's Publish", [&] { clickLink(f.NavPublish); }, [&f] { return f.TabPublish->Visible(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.command);
        f.ShowPage(f.TabLayout);
        TypeInto(f, *f.EditMovieWidth, u"7abc");
        ASSERT_TRUE(f.EditMovieWidth->Focused());
        fs::remove(messages);
        dialogs = 0;
        asked = false;
        c.run();
        QtTesting::ProcessEvents(20);
        EXPECT_EQ(MessageCount(), 1) << Messages();
        EXPECT_NE(Messages().find("Please enter a whole number from 1 to "), std::string::npos) << Messages();
        EXPECT_EQ(f.EditMovieWidth->Text(), u"400");
        EXPECT_FALSE(c.done());
        EXPECT_TRUE(f.TabLayout->Visible());
        EXPECT_EQ(SelectedNavItem(f.BarMain), f.NavLayout);
    }
    // The next click anywhere (the page's empty corner) leaves the page.
    QtTesting::MouseClick(*f.TabLayout, f.TabLayout->Width() - 4, f.TabLayout->Height() - 4);
    QtTesting::ProcessEvents(30);
    EXPECT_TRUE(f.TabLayout->Visible());
    EXPECT_EQ(SelectedNavItem(f.BarMain), f.NavLayout);
    fs::remove(messages);
    clickLink(f.NavPublish);
    EXPECT_TRUE(f.TabPublish->Visible());
    EXPECT_EQ(SelectedNavItem(f.BarMain), f.NavPublish);
    EXPECT_EQ(MessageCount(), 0) << Messages();
    SetFileDialogScript(nullptr);
}

// A stage whose picture has gone is left out of the preview, and the
// preview says so above the movie (publishing says it too); the movie keeps
// its size below the lines, which follow each preview.
TEST_F(ProjectSafety, ThePreviewSaysWhatItsMovieLeavesOut) {
    TFormMain& f = Create(true);
    auto stage = std::make_unique<StageRecord>();
    stage->PictureStage = true;
    stage->PictureFile = UcSystem::Utf8ToWide((root / "gone.png").string());
    stage->Effect = std::make_unique<EffectRecord>();
    f.Project().LbxText.push_back(std::move(stage));
    f.BtnPreviewClick();
    QtTesting::ProcessEvents(50);
    ASSERT_TRUE(f.Preview() != nullptr);
    const std::string said = "The picture of stage " + std::to_string(f.Project().LbxText.size()) + ", \"" +
                             (root / "gone.png").string() + "\", is missing: the stage is left out.";
    std::string all;
    for (const WideString& w : f.LastPreviewWarnings) all += UcSystem::WideToUtf8(w) + "\n";
    EXPECT_NE(all.find(said), std::string::npos) << all;
    std::string shown;
    for (TUcLabel* label : f.Preview()->LabelWarnings)
        if (label->Visible()) shown += UcSystem::WideToUtf8(label->Hint()) + "\n";
    EXPECT_NE(shown.find(said), std::string::npos) << shown;
    EXPECT_TRUE(f.Preview()->PanelWarnings->Visible());
    EXPECT_EQ(f.Preview()->PanelFlashPlayer->Height(), f.Project().UpDownMovieHeight);
    EXPECT_EQ(MessageCount(), 0) << Messages();

    f.Project().LbxText.pop_back();
    f.BtnPreviewClick();
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(f.Preview()->PanelWarnings->Visible(), !f.LastPreviewWarnings.empty());
    EXPECT_EQ(f.Preview()->Warnings(), f.LastPreviewWarnings);
    EXPECT_EQ(f.Preview()->PanelFlashPlayer->Height(), f.Project().UpDownMovieHeight);
    f.Preview()->Hide();
}

// The preview's notes (the composer's, the publish and export boxes say the
// same) are said in the interface's language: a stage whose picture is
// missing, a sound file that is missing.
TEST_F(ProjectSafety, ThePreviewsNotesAreSaidInTheLanguage) {
    TFormMain& f = Create();
    auto stage = std::make_unique<StageRecord>();
    stage->PictureStage = true;
    stage->PictureFile = W(root / "gone.png");
    stage->Effect = std::make_unique<EffectRecord>();
    f.Project().LbxText.push_back(std::move(stage));
    const std::string number = std::to_string(f.Project().LbxText.size());
    const std::string picture = (root / "gone.png").string(), sound = (root / "gone.wav").string();
    f.ShowPage(f.TabLayout);
    f.ChkSound->SetChecked(true);
    f.EditSoundFile->SetText(W(root / "gone.wav"));
    struct TCase {
        const char* language;
        std::string picture, sound;
    };
    const TCase cases[] = {
        {"German", "Das Bild von Stufe " + number + ", „" + picture + "“, fehlt: Die Stufe wird ausgelassen.",
         "Die Hintergrundtondatei „" + sound + "“ fehlt: Der Film hat keinen Ton."},
        {"French", "L'image de l'étape " + number + ", « " + picture + " », est introuvable : l'étape est omise.",
         "Le fichier du son d'arrière-plan « " + sound + " » est introuvable : l'animation n'a pas de son."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.language);
        ApplyLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/" + c.language + ".ini"));
        f.BtnPreviewClick();
        QtTesting::ProcessEvents(20);
        std::string all;
        for (const WideString& w : f.LastPreviewWarnings) all += UcSystem::WideToUtf8(w) + "\n";
        EXPECT_NE(all.find(c.picture), std::string::npos) << all;
        EXPECT_NE(all.find(c.sound), std::string::npos) << all;
    }
}

// The preview's notes are wrapped, never cut: a long path and the words after
// it (the numbers, a font's name) all show within the window, a line a label,
// and the picture is saved for a look.
TEST_F(ProjectSafety, ThePreviewsNotesShowWholeWrappedToTheWindow) {
    TFormMain& f = Create(true);
    const fs::path gone = root / "pictures of the summer holidays by the sea" / "the first day at the beach.png";
    auto stage = std::make_unique<StageRecord>();
    stage->PictureStage = true;
    stage->PictureFile = W(gone);
    stage->Effect = std::make_unique<EffectRecord>();
    f.Project().LbxText.push_back(std::move(stage));
    f.BtnPreviewClick();
    QtTesting::ProcessEvents(50);
    ASSERT_TRUE(f.Preview() != nullptr);
    TFormPreview& preview = *f.Preview();
    const WideString font = u"The font style \"default\" (DejaVu Sans) has no glyphs for \"\u2603\u2604\": they show as empty boxes.";
    std::vector<WideString> notes = f.LastPreviewWarnings;
    notes.push_back(font);
    preview.ShowWarnings(notes);
    QtTesting::ProcessEvents(50);
    ASSERT_GE(notes.size(), 2u);
    const auto squeezed = [](WideString text) {
        text.erase(std::remove(text.begin(), text.end(), u' '), text.end());
        return text;
    };
    for (const WideString& note : notes) {
        SCOPED_TRACE(UcSystem::WideToUtf8(note));
        WideString shown;
        int lines = 0;
        for (TUcLabel* label : preview.LabelWarnings) {
            if (!label->Visible() || label->Hint() != note) continue;
            ++lines;
            shown += label->Caption();
            EXPECT_EQ(label->Caption().find(u'\u2026'), WideString::npos) << UcSystem::WideToUtf8(label->Caption());
            EXPECT_LE(label->Left() + label->Width(), preview.ClientWidth());
            TBitmap scratch;
            scratch.SetSize(1, 1);
            TCanvas canvas(scratch);
            canvas.Font = label->Font;
            EXPECT_LE(canvas.TextExtent(label->Caption()).cx, label->Width()) << UcSystem::WideToUtf8(label->Caption());
        }
        EXPECT_GT(lines, 1);
        EXPECT_EQ(squeezed(shown), squeezed(note));
    }
    // The lines sit one below the other above the movie, which keeps its size.
    int bottom = 0;
    for (TUcLabel* label : preview.LabelWarnings)
        if (label->Visible()) {
            EXPECT_GE(label->Top(), bottom);
            bottom = label->Top() + label->Height();
        }
    EXPECT_LE(bottom, preview.PanelWarnings->Height());
    EXPECT_EQ(preview.PanelFlashPlayer->Height(), f.Project().UpDownMovieHeight);
    const fs::path artifacts = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(artifacts);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(preview, (artifacts / "preview-notes.png").string()));
    preview.Hide();
}

// A note's label draws a character its font lacks as itself, in the face
// nearest that font that has it, not as the font's empty box.
TEST_F(ProjectSafety, ThePreviewsNotesDrawWhatTheirFontLacksInAFaceThatHasIt) {
    TFormMain& f = Create(true);
    f.BtnPreviewClick();
    QtTesting::ProcessEvents(50);
    ASSERT_TRUE(f.Preview() != nullptr);
    TFormPreview& preview = *f.Preview();
    const WideString before = u"The font style \"default\" (Liberation Sans) has no glyphs for \"";
    preview.ShowWarnings({before + u"\u2603\": they show as empty boxes."});
    QtTesting::ProcessEvents(50);
    TUcLabel* label = nullptr;
    for (TUcLabel* shown : preview.LabelWarnings)
        if (shown->Visible() && shown->Caption().find(u'\u2603') != WideString::npos) label = shown;
    ASSERT_NE(label, nullptr);
    const WideString caption = label->Caption();
    TBitmap scratch;
    scratch.SetSize(100, 100);
    TCanvas alone(scratch);
    alone.Font = label->Font;
    ASSERT_FALSE(alone.FontFace().HasGlyph(0x2603)) << "the label's font has the character already";
    // The snowman of the desktop's sans-serif face (the only ones here that
    // have it), at the label's size.
    alone.Font.Name = "DejaVu Sans";
    ASSERT_TRUE(alone.FontFace().HasGlyph(0x2603));
    const TColor white = 0xFFFFFF;
    alone.Brush.Color = white;
    alone.FillRect({0, 0, 100, 100});
    alone.Brush.Style = BS_NULL;
    alone.TextOut(10, 10, WideString(u"\u2603"));
    const std::vector<std::string> expected = InkShape(alone, {0, 0, 100, 100}, white);
    const int advance = alone.TextExtent(WideString(u"\u2603")).cx;

    TBitmap surface;
    surface.SetSize(label->Width(), label->Height());
    TCanvas drawn(surface);
    drawn.Brush.Color = white;
    drawn.FillRect({0, 0, label->Width(), label->Height()});
    label->Paint(drawn);
    drawn.Font = label->Font;
    const int left = drawn.TextExtent(caption.substr(0, caption.find(u'\u2603'))).cx;
    EXPECT_EQ(InkShape(drawn, {left, 0, left + advance, label->Height()}, white), expected);
    const fs::path artifacts = fs::path(TW_ARTIFACT_DIR) / "program";
    fs::create_directories(artifacts);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(preview, (artifacts / "preview-note-snowman.png").string()));
    preview.Hide();
}
