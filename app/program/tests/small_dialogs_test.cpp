// The clip-art browser, the picture chooser and the about box on Qt's
// offscreen plugin: their captions in German, the browser's grid and its
// choice by mouse, what each hands back on OK and keeps on cancel, and the
// addresses the about box opens. Pictures are made by ImageMagick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/app_utils.h"
#include "app/clipart_thumbnails.h"
#include "app/program/form_about.h"
#include "app/program/form_add_image.h"
#include "app/program/form_clipart.h"
#include "app/program/form_input_text.h"
#include "app/program/form_select_image.h"
#include "app/program/languages.h"
#include "app_fixture.h"
#include "language_coverage.h"
#include "controls/ucsysutils.h"
#include "imaging/core/ie_messages.h"
#include "imaging/dialogs/ie_open_dialog.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/system_colours.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/backend.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A picture of one colour made by ImageMagick.
void MakePicture(const fs::path& path, const std::string& colour, int width = 64, int height = 48) {
    fs::create_directories(path.parent_path());
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:'" +
                                colour + "' '" + path.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The colour (0xRRGGBB) of a pixel of a 24-bit bitmap (blue first).
uint32_t PixelAt(const TBitmap& bitmap, int x, int y) {
    const uint8_t* p = bitmap.ScanLine(y) + x * 3;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}
// The same of a 32-bit grab (blue first).
uint32_t GrabbedAt(const TBitmap& bitmap, int x, int y) {
    const uint8_t* p = bitmap.ScanLine(y) + x * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Runs action once the dialog shows in its modal loop: events served before
// it shows (a folder scan serves them) leave the action waiting.
class TWhileModal {
public:
    TWhileModal(TCustomForm& dialog, std::function<void()> action) : timer_(nullptr) {
        timer_.SetInterval(20);
        timer_.OnTimer = [this, &dialog, action](TComponent*) {
            if (!dialog.Visible()) return;
            timer_.SetEnabled(false);
            action();
        };
        timer_.SetEnabled(true);
    }

private:
    TTimer timer_;
};

class SmallDialogs : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(QtTesting::Running());
        ResetLanguage();
        fs::copy(fs::path(TW_PROGRAM_DIR) / "languages", fs::path(programFolder_) / "languages");
        setenv("XDG_CACHE_HOME", (root_ + "/cache").c_str(), 1);
        messages_ = root_ + "/messages.log";
        setenv("TW_UI_MESSAGE_LOG", messages_.c_str(), 1);
        resources_ = fs::path(programFolder_) / "resources";
    }
    void TearDown() override {
        SetShellOpenHandler(nullptr);
        ClipartSwfFrameSource() = PlayerFirstFrame;
        unsetenv("TW_UI_MESSAGE_LOG");
        unsetenv("XDG_CACHE_HOME");
        ResetLanguage();
        AppFixture::TearDown();
    }
    // A category of seven files: six pictures in several formats and one
    // file that is no picture at all.
    void MakeSevenFiles() {
        const fs::path folder = resources_ / "Shapes";
        MakePicture(folder / "a-red.png", "#FF0000");
        MakePicture(folder / "b-green.jpg", "#00C000");
        MakePicture(folder / "c-blue.bmp", "#0000FF");
        MakePicture(folder / "d-yellow.gif", "#FFFF00");
        MakePicture(folder / "e-cyan.tif", "#00FFFF");
        MakePicture(folder / "f-magenta.png", "#FF00FF", 400, 300);
        std::ofstream(folder / "g-broken.png") << "this is no picture";
        fs::create_directories(resources_ / "Empty");
    }
    void German() { ApplyLanguage(UcSystem::Utf8ToWide(programFolder_ + "languages/German.ini")); }

    fs::path resources_;
    std::string messages_;
};

}  // namespace

TEST_F(SmallDialogs, ClipArtCategoriesAndTheirThumbnailsInAGridOfFourColumns) {
    MakeSevenFiles();
    TFormClipart form;
    // Categories sorted, the first one listed and chosen.
    ASSERT_EQ(form.Categories(), (std::vector<WideString>{u"Empty", u"Shapes"}));
    EXPECT_EQ(form.CmbFolder->ItemIndex(), 0);
    EXPECT_TRUE(form.Files().empty());
    EXPECT_TRUE(form.Panels.empty());
    EXPECT_EQ(form.ChosenIndex, -1);
    EXPECT_EQ(form.ChosenFile(), u"");

    form.CmbFolder->SetItemIndex(1);
    form.CmbFolderChange();
    ASSERT_EQ(form.Files().size(), 7u);
    EXPECT_EQ(form.Files()[0], UcSystem::Utf8ToWide(programFolder_) + u"resources/Shapes/a-red.png");
    EXPECT_EQ(form.Files()[6], UcSystem::Utf8ToWide(programFolder_) + u"resources/Shapes/g-broken.png");
    // 500 pixels wide: four columns, the fifth thumbnail opens the second row.
    EXPECT_EQ(form.ScrollClipart->Width(), 500);
    EXPECT_EQ(form.Columns, 4);
    ASSERT_EQ(form.Panels.size(), 7u);
    ASSERT_EQ(form.Previews.size(), 7u);
    struct {
        int index, left, top;
    } places[] = {{0, 20, 20}, {3, 380, 20}, {4, 20, 140}, {6, 260, 140}};
    for (const auto& p : places) {
        EXPECT_EQ(form.Panels[p.index]->Left(), p.left) << p.index;
        EXPECT_EQ(form.Panels[p.index]->Top(), p.top) << p.index;
        EXPECT_EQ(form.Panels[p.index]->Width(), 100);
        EXPECT_EQ(form.Previews[p.index]->Index(), p.index);
        EXPECT_EQ(form.Previews[p.index]->File(), form.Files()[p.index]);
    }
    // The first is chosen and framed red, 4 pixels; the rest are not.
    EXPECT_EQ(form.ChosenIndex, 0);
    EXPECT_EQ(form.Panels[0]->BorderWidth(), 4);
    EXPECT_EQ(form.Panels[0]->Color(), RGBColor(255, 0, 0));
    EXPECT_EQ(form.Panels[1]->BorderWidth(), 0);
    EXPECT_EQ(form.Panels[1]->Color(), SystemColours::clBtnFace);
    // Each picture painted at the thumbnail's size in its own colour, the
    // large one shrunk whole; the file that is no picture stays blank.
    const uint32_t colours[] = {0xFF0000, 0x00C000, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    for (int i = 0; i < 6; ++i) {
        const TBitmap& picture = form.Previews[i]->Picture();
        ASSERT_FALSE(form.Previews[i]->Blank()) << i;
        EXPECT_EQ(picture.Width(), 100);
        EXPECT_EQ(picture.Height(), 100);
        for (auto [x, y] : {std::pair{1, 1}, {50, 50}, {98, 98}}) {
            const uint32_t got = PixelAt(picture, x, y);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int((got >> shift) & 255), int((colours[i] >> shift) & 255), 3) << i << " at " << x;
        }
    }
    EXPECT_TRUE(form.Previews[6]->Blank());

    // Back to the empty category: no thumbnail and no choice.
    form.CmbFolder->SetItemIndex(0);
    form.CmbFolderChange();
    EXPECT_TRUE(form.Panels.empty());
    EXPECT_TRUE(form.Previews.empty());
    EXPECT_EQ(form.ChosenIndex, -1);
}

TEST_F(SmallDialogs, ClipArtWithoutAResourcesFolderListsNothing) {
    TFormClipart form;
    EXPECT_TRUE(form.Categories().empty());
    EXPECT_EQ(form.CmbFolder->Items().GetCount(), 0);
    EXPECT_TRUE(form.Panels.empty());
    EXPECT_EQ(form.ChosenIndex, -1);
    // A name that would lead out of the folder lists nothing.
    MakePicture(fs::path(programFolder_) / "outside.png", "#FF0000");
    EXPECT_EQ(form.ListCategoryFiles(u".."), 0);
    EXPECT_EQ(form.ListCategoryFiles(u"../.."), 0);
}

TEST_F(SmallDialogs, AClickChoosesAThumbnailAndARightClickChangesNothing) {
    MakeSevenFiles();
    fs::remove_all(resources_ / "Empty");
    TFormClipart form;
    form.Show();
    QtTesting::ActivateWindow(form);
    QtTesting::ProcessEvents(20);

    QtTesting::MouseClick(*form.Previews[2], 40, 40);
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(form.ChosenIndex, 2);
    EXPECT_EQ(form.Panels[2]->BorderWidth(), 4);
    EXPECT_EQ(form.Panels[2]->Color(), RGBColor(255, 0, 0));
    EXPECT_EQ(form.Panels[0]->BorderWidth(), 0);
    EXPECT_EQ(form.Panels[0]->Color(), SystemColours::clBtnFace);
    EXPECT_EQ(form.ChosenFile(), form.Files()[2]);
    // What shows: a red frame round the third picture, none round the first.
    TBitmap grab;
    ASSERT_TRUE(QtTesting::GrabWindow(*form.Panels[2], grab));
    EXPECT_EQ(GrabbedAt(grab, 3, 50), 0xFF0000u);
    EXPECT_EQ(GrabbedAt(grab, 50, 96), 0xFF0000u);
    // The first (a red picture) has no frame again: its picture begins
    // right inside the bevels.
    ASSERT_TRUE(QtTesting::GrabWindow(*form.Panels[0], grab));
    EXPECT_NE(GrabbedAt(grab, 1, 50), 0xFF0000u);
    EXPECT_EQ(GrabbedAt(grab, 2, 50), 0xFF0000u);

    // A right button press on another thumbnail is swallowed.
    TClipartPreview& fifth = *form.Previews[4];
    EXPECT_EQ(fifth.Perform(WM_RBUTTONDOWN, MK_RBUTTON, MakeLParam(10, 10)), 0);
    fifth.Perform(WM_RBUTTONUP, 0, MakeLParam(10, 10));
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(form.ChosenIndex, 2);
    EXPECT_EQ(form.Panels[4]->BorderWidth(), 0);
    EXPECT_EQ(form.Panels[2]->BorderWidth(), 4);
    // A left press there (as a message) chooses it.
    fifth.Perform(WM_LBUTTONDOWN, MK_LBUTTON, MakeLParam(10, 10));
    EXPECT_EQ(form.ChosenIndex, 4);
    EXPECT_EQ(form.Panels[2]->BorderWidth(), 0);
}

TEST_F(SmallDialogs, ClipArtOkHandsBackTheChosenFileAndCancelKeepsTheOld) {
    MakeSevenFiles();
    fs::remove_all(resources_ / "Empty");
    TFormClipart form;
    WideString file = u"kept.png";
    {
        TWhileModal cancel(form, [&] {
            form.Previews[3]->Perform(WM_LBUTTONDOWN, MK_LBUTTON, 0);
            form.BtnCancel->Click();
        });
        EXPECT_FALSE(form.Execute(file));
    }
    EXPECT_EQ(file, u"kept.png");
    {
        TWhileModal ok(form, [&] {
            form.Previews[1]->Perform(WM_LBUTTONDOWN, MK_LBUTTON, 0);
            form.BtnOk->Click();
        });
        EXPECT_TRUE(form.Execute(file));
    }
    EXPECT_EQ(file, form.Files()[1]);
}

TEST_F(SmallDialogs, SwfClipArtShowsTheFrameItsSourceGivesOrStaysBlank) {
    const fs::path folder = resources_ / "Movies";
    fs::create_directories(folder);
    std::ofstream(folder / "a.swf") << "FWS";
    std::ofstream(folder / "b.swf") << "FWS";
    std::vector<std::string> asked;
    ClipartSwfFrameSource() = [&](const WideString& file, int width, int height, TBitmap& frame) {
        asked.push_back(UcSystem::WideToUtf8(file));
        if (file.find(u"b.swf") != WideString::npos) return false;  // a movie the player cannot play
        frame.SetPixelFormat(TPixelFormat::pf24bit);
        frame.SetSize(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) frame.SetPixelColor(frame.ScanLine(y), x, 0x336699);
        return true;
    };
    TFormClipart form;
    ASSERT_EQ(form.Previews.size(), 2u);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(form.Previews[0]->Blank());
    EXPECT_EQ(form.Previews[0]->Picture().Width(), 100);
    EXPECT_TRUE(form.Previews[1]->Blank());
}

// Movies whose first frame the player must make (seconds each) wait
// until the browser shows: it opens at once, says how far the loading is
// with the hourglass over the waiting thumbnails, has them made one at a
// time in a thread of their own while the program goes on (its timers
// run), and stops when it is closed.
TEST_F(SmallDialogs, ClipArtOpensAtOnceAndLoadsItsMoviesOneAtATimeTellingHowFar) {
    const fs::path folder = resources_ / "Movies";
    MakePicture(folder / "a.png", "#FF0000");
    for (const char* name : {"b.swf", "c.swf", "d.swf"}) std::ofstream(folder / name) << "FWS";
    std::mutex lock;
    std::vector<std::string> played;
    const auto playedCount = [&] {
        std::lock_guard guard(lock);
        return played.size();
    };
    // Each movie waits for a tick of a timer of the program's, which only
    // a loop left free to run serves; the first waits too until the user
    // has closed the browser.
    std::atomic<int> asked{0}, ticks{0};
    std::atomic<bool> closed{false}, tickSeen{true};
    TTimer ticker(nullptr);
    ticker.SetInterval(10);
    ticker.OnTimer = [&](TComponent*) { ticks = asked.load(); };
    ticker.SetEnabled(true);
    const auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    ClipartSwfFrameSource() = [&](const WideString& file, int width, int height, TBitmap& frame) {
        const int call = ++asked;
        if (!waitFor([&] { return ticks.load() >= call; })) tickSeen = false;
        {
            std::lock_guard guard(lock);
            played.push_back(UcSystem::WideToUtf8(WideExtractFileName(file)));
        }
        if (call == 1) waitFor([&] { return closed.load(); });
        frame.SetPixelFormat(TPixelFormat::pf24bit);
        frame.SetSize(width, height);
        return true;
    };
    struct TQuickBack {
        TSwfFrameQuick before = ClipartSwfFrameQuick();
        ~TQuickBack() { ClipartSwfFrameQuick() = before; }
    } back;
    ClipartSwfFrameQuick() = [](const WideString&, int, int) { return false; };
    German();
    TFormClipart form;
    ASSERT_EQ(form.Previews.size(), 4u);
    EXPECT_EQ(playedCount(), 0u);
    EXPECT_FALSE(form.Previews[0]->Blank());
    EXPECT_EQ(form.PendingThumbnails(), 3);
    EXPECT_EQ(form.LblLoading->Caption(), u"Clipart wird geladen: 2 von 4...");
    EXPECT_EQ(form.Previews[1]->Cursor(), crHourGlass);
    // Shown, the browser has them made; as the first is made, it is
    // closed, and the rest wait.
    WideString file;
    {
        TWhileModal close(form, [&] {
            QtTesting::WaitUntil([&] { return playedCount() > 0; }, 5000);
            form.BtnCancel->Click();
            closed = true;
        });
        EXPECT_FALSE(form.Execute(file));
    }
    closed = true;
    QtTesting::ProcessEvents(50);
    ASSERT_EQ(playedCount(), 1u);
    EXPECT_EQ(played[0], "b.swf");
    // Opened again, it goes on until every one is there.
    {
        TWhileModal ok(form, [&] {
            QtTesting::WaitUntil([&] { return form.PendingThumbnails() == 0; }, 5000);
            form.BtnOk->Click();
        });
        EXPECT_TRUE(form.Execute(file));
    }
    EXPECT_EQ(played, (std::vector<std::string>{"b.swf", "c.swf", "d.swf"}));
    EXPECT_TRUE(tickSeen) << "a movie's thumbnail held the program's loop";
    EXPECT_FALSE(form.LblLoading->Visible());
    EXPECT_EQ(form.Previews[1]->Cursor(), crDefault);
    for (TClipartPreview* preview : form.Previews) EXPECT_FALSE(preview->Blank());
}

TEST_F(SmallDialogs, ThePictureChooserShowsLoadsSelectsAndRemoves) {
    MakeSevenFiles();
    const fs::path shapes = resources_ / "Shapes";
    TFormSelectImage form;
    EXPECT_EQ(form.FileName, u"");

    // A picture shows; a file that is no picture, a missing file and no
    // file give an empty preview.
    struct {
        std::string file;
        bool shows;
    } cases[] = {{(shapes / "b-green.jpg").string(), true},
                 {(shapes / "g-broken.png").string(), false},
                 {(shapes / "missing.png").string(), false},
                 {(shapes / "f-magenta.png").string(), true},
                 {"", false}};
    for (const auto& c : cases) {
        form.FileName = UcSystem::Utf8ToWide(c.file);
        form.ShowSelectedFile();
        EXPECT_EQ(form.LblSelectedFile->Caption(), form.FileName);
        EXPECT_EQ(form.PreviewShowsPicture(), c.shows) << c.file;
    }

    // "Select": the library's open dialog starts in the current file's
    // folder with the first filter row; its choice is shown.
    form.FileName = UcSystem::Utf8ToWide((shapes / "a-red.png").string());
    form.ShowSelectedFile();
    TIEOpenDialogRequest seen;
    std::u16string answer;
    IESetOpenDialogRunner([&](TVidurErIO&, TIEOpenDialogRequest& request) {
        seen = request;
        request.FileName = answer;
        return !answer.empty();
    });
    answer = u"";
    form.BtnSelect->Click();
    EXPECT_EQ(seen.InitialDir, UcSystem::Utf8ToWide(shapes.string() + "/"));
    EXPECT_EQ(seen.FilterIndex, 1);
    EXPECT_EQ(form.FileName, UcSystem::Utf8ToWide((shapes / "a-red.png").string()));
    answer = UcSystem::Utf8ToWide((shapes / "c-blue.bmp").string());
    form.BtnSelect->Click();
    EXPECT_EQ(form.FileName, answer);
    EXPECT_EQ(form.LblSelectedFile->Caption(), answer);
    EXPECT_TRUE(form.PreviewShowsPicture());
    IERegisterOpenDialog();

    form.BtnRemove->Click();
    EXPECT_EQ(form.FileName, u"");
    EXPECT_FALSE(form.PreviewShowsPicture());
}

TEST_F(SmallDialogs, ThePictureChooserHandsBackOnOkOnly) {
    MakeSevenFiles();
    const WideString red = UcSystem::Utf8ToWide((resources_ / "Shapes/a-red.png").string());
    TFormSelectImage form;
    WideString file = red;
    {
        TWhileModal cancel(form, [&] {
            form.BtnRemove->Click();
            form.BtnCancel->Click();
        });
        EXPECT_FALSE(form.Execute(file));
    }
    EXPECT_EQ(file, red);
    {
        TWhileModal ok(form, [&] {
            EXPECT_EQ(form.FileName, red);
            EXPECT_TRUE(form.PreviewShowsPicture());
            form.BtnRemove->Click();
            form.BtnOk->Click();
        });
        EXPECT_TRUE(form.Execute(file));
    }
    EXPECT_EQ(file, u"");
}

// Keys in the small dialogs: Enter takes the picture just chosen; Escape
// cancels "Add a text" while its text box has the focus.
TEST_F(SmallDialogs, EnterTakesTheChosenPictureAndEscapeCancelsFromTheTextBox) {
    MakeSevenFiles();
    const WideString blue = UcSystem::Utf8ToWide((resources_ / "Shapes/c-blue.bmp").string());
    TFormSelectImage select;
    IESetOpenDialogRunner([&](TVidurErIO&, TIEOpenDialogRequest& request) {
        request.FileName = blue;
        return true;
    });
    WideString file;
    {
        TWhileModal choose(select, [&] {
            select.BtnSelect->Click();
            QtTesting::ProcessEvents(20);
            TUcButton* focused = nullptr;
            for (TUcButton* button : {select.BtnSelect, select.BtnRemove, select.BtnOk, select.BtnCancel})
                if (button->Focused()) focused = button;
            EXPECT_EQ(focused, select.BtnOk);
            // Enter on another button would not end the dialog.
            if (focused == select.BtnOk) QtTesting::KeyClick(*focused, VK_RETURN, u"\r");
            else select.BtnCancel->Click();
        });
        EXPECT_TRUE(select.Execute(file));
    }
    IERegisterOpenDialog();
    EXPECT_EQ(file, blue);

    TFormInputText input(nullptr);
    bool byEscape = false;
    {
        TWhileModal escape(input, [&] {
            input.MemoText->SetFocus();
            QtTesting::ProcessEvents(20);
            QtTesting::KeyClick(*input.MemoText, VK_ESCAPE, u"\x1b");
            QtTesting::ProcessEvents(20);
            byEscape = input.ModalResult == mrCancel;
            if (!byEscape) input.BtnCancel->Click();
        });
        EXPECT_EQ(input.ShowModal(), mrCancel);
    }
    EXPECT_TRUE(byEscape);
}

// The picture chosen in the real file dialog, the chooser has the keyboard
// again: Enter (on its default button, OK) takes the picture with no click
// in between.
TEST_F(SmallDialogs, AfterTheFileDialogEnterInThePictureChooserTakesThePicture) {
    MakeSevenFiles();
    const WideString blue = UcSystem::Utf8ToWide((resources_ / "Shapes/c-blue.bmp").string());
    TFormSelectImage select;
    // The picture library's open dialog over Qt's file dialog, whatever an
    // earlier test left to run in its place.
    IESetOpenDialogRunner([](TVidurErIO&, TIEOpenDialogRequest& request) {
        TOpenVidurErDialog dialog(nullptr);
        if (!dialog.Execute()) return false;
        request.FileName = UcSystem::Utf8ToWide(dialog.FileName());
        return true;
    });
    SetFileDialogScript([&blue](TFileDialogLive& live) {
        live.SetCurrentFile(blue);
        live.Accept();
    });
    WideString file;
    bool active = false, tookEnter = false;
    {
        TWhileModal choose(select, [&] {
            QtTesting::ActivateWindow(select);
            QtTesting::MouseClick(*select.BtnSelect, select.BtnSelect->Width() / 2, select.BtnSelect->Height() / 2);
            QtTesting::ProcessEvents(50);
            active = QtTesting::ActiveWindow(select);
            QtTesting::KeyClickFocused(VK_RETURN, u"\r");
            QtTesting::ProcessEvents(20);
            tookEnter = select.ModalResult == mrOk;
            if (!tookEnter) select.BtnOk->Click();
        });
        EXPECT_TRUE(select.Execute(file));
    }
    SetFileDialogScript(nullptr);
    IESetOpenDialogRunner(nullptr);
    EXPECT_EQ(file, blue);
    EXPECT_TRUE(active);
    EXPECT_TRUE(tookEnter);
}

TEST_F(SmallDialogs, TheAboutBoxShowsTheVersionAndOpensTheVendorsPages) {
    TFormAbout form;
    form.SetTemplateCount(30);
    EXPECT_EQ(form.LblTitle->Caption(), u"Orvu Tamblewick");
    EXPECT_EQ(form.LblVersion->Caption(), u"Version 2.4.30");
    EXPECT_EQ(form.LblWebsiteURL->Caption(), VendorHomeAddress());
    EXPECT_EQ(form.LblContactUsURL->Caption(), VendorContactAddress());

    std::vector<std::string> opened;
    bool answer = true;
    SetShellOpenHandler([&](const std::string& address) {
        opened.push_back(address);
        return answer;
    });
    form.LblWebsiteURL->Click();
    form.LblContactUsURL->Click();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], "https://tamblewick.example.org/");
    EXPECT_EQ(opened[1], "https://tamblewick.example.org/contact.html");
    EXPECT_FALSE(fs::exists(messages_));
    // A desktop that takes nothing: the user is told.
    answer = false;
    form.LblContactUsURL->Click();
    EXPECT_NE(ReadText(messages_).find("contact.html"), std::string::npos) << ReadText(messages_);

    TWhileModal ok(form, [&] { form.BtnOk->Click(); });
    EXPECT_EQ(form.ShowModal(), mrOk);
}

TEST_F(SmallDialogs, EveryDialogTakesItsTextsFromTheLanguageAndFollowsASwitch) {
    std::set<WideString> keys;
    RecordLookups(&keys);
    German();
    TFormClipart clipart;
    TFormSelectImage select;
    TFormAbout about;
    about.SetTemplateCount(12);
    EXPECT_EQ(clipart.Caption(), u"ClipArts");
    EXPECT_EQ(clipart.LblFolder->Caption(), u"Kategorie auswählen:");
    EXPECT_EQ(clipart.BtnCancel->Caption(), u"Abbrechen");
    EXPECT_EQ(select.Caption(), u"Bilddatei auswählen");
    EXPECT_EQ(select.BtnRemove->Caption(), u"Auswahl aufheben");
    EXPECT_EQ(select.LblFile->Caption(), u"Ausgewählte Datei:");
    EXPECT_EQ(select.BtnSelect->Caption(), u"Datei auswählen");
    EXPECT_EQ(about.Caption(), u"Info");
    EXPECT_EQ(about.LblContactUs->Caption(), u"Kontakt:");
    EXPECT_EQ(about.BtnOk->Caption(), u"OK");
    EXPECT_EQ(about.LblVersion->Caption(), SharedStrings().Version + u" 2.4.12");

    // A switch re-captions the dialogs that exist.
    ApplyLanguage(UcSystem::Utf8ToWide(programFolder_ + "languages/French.ini"));
    EXPECT_EQ(clipart.LblFolder->Caption(), u"Choisir une catégorie:");
    EXPECT_EQ(select.Caption(), u"Choisir un fichier image");
    EXPECT_EQ(about.LblWebsite->Caption(), u"Site web\u00A0:");
    RecordLookups(nullptr);

    // Every text they look up is translated in both shipped languages.
    ASSERT_GT(keys.size(), 10u);
    ExpectShippedLanguagesTranslate(programFolder_, keys);
}

// The shipped clip art in the browser, saved for a person to look at.
TEST_F(SmallDialogs, TheShippedClipArtInTheBrowser) {
    fs::create_directory_symlink(fs::path(TW_PROGRAM_DIR) / "resources", resources_);
    // SWF thumbnails come from the player's test; here they are blank.
    ClipartSwfFrameSource() = nullptr;
    TFormClipart form;
    ASSERT_EQ(form.Categories(), (std::vector<WideString>{u"Animations", u"Celebration", u"Nature"}));
    form.CmbFolder->SetItemIndex(1);
    form.CmbFolderChange();
    ASSERT_EQ(form.Previews.size(), 4u);
    for (TClipartPreview* preview : form.Previews) EXPECT_FALSE(preview->Blank());
    form.Show();
    QtTesting::ActivateWindow(form);
    QtTesting::ProcessEvents(50);
    QtTesting::MouseClick(*form.Previews[2], 30, 30);
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(form.ChosenIndex, 2);
    fs::create_directories(TW_ARTIFACT_DIR);
    EXPECT_TRUE(QtTesting::SaveTopWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/clipart-browser.png"));
}

// The shipped categories in the interface's language, in the list and
// again after a switch; the folders they stand for keep their names.
TEST_F(SmallDialogs, TheShippedClipArtCategoriesSpeakTheLanguage) {
    fs::create_directory_symlink(fs::path(TW_PROGRAM_DIR) / "resources", resources_);
    ClipartSwfFrameSource() = nullptr;
    German();
    TFormClipart form;
    auto shown = [&] {
        std::vector<WideString> items;
        for (int i = 0; i < form.CmbFolder->Items().Count(); ++i) items.push_back(form.CmbFolder->Items().Get(i));
        return items;
    };
    EXPECT_EQ(shown(), (std::vector<WideString>{u"Animationen", u"Feier", u"Natur"}));
    form.CmbFolder->SetItemIndex(2);
    form.CmbFolderChange();
    ASSERT_EQ(form.Previews.size(), 2u);
    SwitchLanguage(UcSystem::Utf8ToWide(programFolder_ + "languages/French.ini"));
    EXPECT_EQ(shown(), (std::vector<WideString>{u"Animations", u"F\u00EAte", u"Nature"}));
    EXPECT_EQ(form.CmbFolder->ItemIndex(), 2);
    EXPECT_EQ(form.Categories(), (std::vector<WideString>{u"Animations", u"Celebration", u"Nature"}));
    form.Show();
    QtTesting::ActivateWindow(form);
    QtTesting::ProcessEvents(50);
    fs::create_directories(TW_ARTIFACT_DIR);
    EXPECT_TRUE(QtTesting::SaveTopWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/clipart-browser-french.png"));
}

TEST_F(SmallDialogs, SeeThroughPicturesShowOverWhite) {
    const fs::path file = fs::path(root_) / "shade.png";
    MakePicture(file, "rgba(0,0,128,0.25)", 20, 20);
    TBitmap picture;
    ASSERT_TRUE(LoadClipartThumbnail(UcSystem::Utf8ToWide(file.string()), 10, 10, picture));
    // A quarter of navy over white.
    const uint32_t got = PixelAt(picture, 5, 5);
    EXPECT_NEAR(int(got >> 16), 191, 3);
    EXPECT_NEAR(int((got >> 8) & 255), 191, 3);
    EXPECT_NEAR(int(got & 255), 223, 3);
    EXPECT_FALSE(LoadClipartThumbnail(u"", 10, 10, picture));
    EXPECT_TRUE(picture.Empty());
}

// The image library's open dialog shows the interface's language: its
// filter rows, the zoom choice "Fit" and the preview switch.
TEST_F(SmallDialogs, TheOpenPictureDialogSpeaksTheLanguage) {
    TIEOpenDialogRequest seen;
    IESetOpenDialogRunner([&](TVidurErIO&, TIEOpenDialogRequest& request) {
        seen = request;
        return false;
    });
    German();
    EXPECT_EQ(OpenPictureFile(u""), u"");
    EXPECT_EQ(IEGetLanguageWord(145, seen.MsgLanguage), "Einpassen");
    EXPECT_EQ(IEGetLanguageWord(131, seen.MsgLanguage), "G\xC3\xA4ngige Bilddateien");
    EXPECT_EQ(IEGetLanguageWord(0, seen.MsgLanguage), "Vorschau");
    ApplyLanguage(UcSystem::Utf8ToWide(programFolder_ + "languages/French.ini"));
    EXPECT_EQ(OpenPictureFile(u""), u"");
    EXPECT_EQ(IEGetLanguageWord(145, seen.MsgLanguage), "Ajuster");
    ResetLanguage();
    EXPECT_EQ(OpenPictureFile(u""), u"");
    EXPECT_EQ(IEGetLanguageWord(145, seen.MsgLanguage), "Fit");
    IERegisterOpenDialog();
}
