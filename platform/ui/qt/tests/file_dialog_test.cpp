// The platform's file dialog as the user reads its filter rows and its "Look
// in" box.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"
#include "platform/ui/forms.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/toolkit_texts.h"
#include "platform/codepage.h"

// A description that already names its patterns shows them once, in Qt's
// own form; one that does not gets them added.
TEST(QtFileDialog, EachFilterRowNamesItsPatternsOnce) {
    if (!QtTesting::Running()) {
        TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    }
    std::vector<std::u16string> shown;
    SetFileDialogScript([&](TFileDialogLive& live) {
        shown = live.FilterNames();
        live.Cancel();
    });
    TOpenDialog dialog(nullptr);
    dialog.Filter = u"Project files (*.ini)|*.ini|Sound files (*.mp3,*.wav)|*.mp3;*.wav;|Pictures|*.png;*.jpg|"
                    u"Notes (read me)|*.txt|All files (*.*)|*";
    EXPECT_FALSE(dialog.Execute());
    SetFileDialogScript(nullptr);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"Project files (*.ini)", u"Sound files (*.mp3 *.wav)",
                                                  u"Pictures (*.png *.jpg)", u"Notes (read me) (*.txt)",
                                                  u"All files (*)"}));
}

// The "Look in" box shows the folder whole, with a caller's panel beside
// the standard controls too (the picture dialog's preview), and offers the
// folder and its parents.
TEST(QtFileDialog, LookInShowsTheFolderAndItsParentsBesideAPanel) {
    if (!QtTesting::Running()) {
        TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    }
    const std::filesystem::path parent = std::filesystem::path(TestScratchFolder("look-in")) / "Projekte";
    const std::filesystem::path folder = parent / "Sommer";
    std::filesystem::create_directories(folder);
    TForm panel(nullptr);
    panel.SetBounds(0, 0, 300, 260);
    for (TForm* extension : {static_cast<TForm*>(nullptr), &panel}) {
        SCOPED_TRACE(extension ? "beside a panel" : "alone");
        std::u16string shown;
        std::vector<std::u16string> offered;
        SetFileDialogScript([&](TFileDialogLive& live) {
            shown = live.LookInText();
            offered = live.LookInFolders();
            if (extension) {
                // What it looks like, for a person to look at.
                std::filesystem::create_directories(TW_ARTIFACT_DIR);
                EXPECT_TRUE(QtTesting::SaveTopWindowPicture(*extension, std::string(TW_ARTIFACT_DIR) +
                                                                            "/file-dialog-beside-a-panel.png"));
            }
            live.Cancel();
        });
        TFileDialogRequest request;
        request.Title = u"Open";
        request.Filter = u"Pictures (*.png)|*.png";
        request.InitialDir = Utf8ToWide(folder.string());
        request.Extension = extension;
        EXPECT_FALSE(Application().Backend().FileDialog(request));
        SetFileDialogScript(nullptr);
        EXPECT_EQ(WideToUtf8(shown), folder.string());
        ASSERT_GE(offered.size(), 3u);
        EXPECT_EQ(WideToUtf8(offered[0]), folder.string());
        EXPECT_EQ(WideToUtf8(offered[1]), parent.string());
        EXPECT_EQ(WideToUtf8(offered[2]), parent.parent_path().string());
    }
}

// A name typed into the save dialog that holds more bytes than a file name
// of the folder may is refused with a word beneath the controls (in the
// program's language), whether its characters are one byte each or more:
// Save is greyed and pressing it keeps the dialog open. A name that fits
// says nothing.
TEST(QtFileDialog, ANameTooLongForAFileIsSaidAndSaveRefused) {
    if (!QtTesting::Running()) {
        TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    }
    const std::filesystem::path folder = TestScratchFolder("long-name");
    std::u16string umlauts;
    for (int i = 0; i < 128; ++i) umlauts += u'\u00FC';
    // The name is judged as the file will be named: with the default
    // extension (ext) the dialog adds to a name that has none.
    const std::u16string twoBytes126 = umlauts.substr(2);
    struct TCase {
        std::u16string name;
        const char16_t* ext;
        const char* said;  // nullptr: nothing said
    };
    const TCase cases[] = {
        {std::u16string(251, u'a') + u".ini", u"", nullptr},
        {std::u16string(252, u'a') + u".ini", u"", "The name is 256 bytes long: a file name here holds at most 255 bytes."},
        {umlauts, u"", "The name is 256 bytes long: a file name here holds at most 255 bytes."},
        {umlauts.substr(1) + u"a", u"", nullptr},
        {twoBytes126, u"ini",
         "The name, with the extension \".ini\" it is given, is 256 bytes long: a file name here holds at most "
         "255 bytes."},
        {twoBytes126.substr(1), u"ini", nullptr},
        {twoBytes126 + u".x", u"ini", nullptr},
        {std::u16string(255, u'a'), u"ini",
         "The name, with the extension \".ini\" it is given, is 259 bytes long: a file name "
         "here holds at most 255 bytes."},
    };
    bool pictured = false;
    for (const TCase& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.name).size());
        std::u16string notice;
        bool enabled = true, stayed = false;
        SetFileDialogScript([&](TFileDialogLive& live) {
            live.SetCurrentFile(Utf8ToWide(folder.string()) + u"/" + c.name);
            QtTesting::ProcessEvents(10);
            notice = live.Notice();
            enabled = live.AcceptEnabled();
            if (c.said) {
                if (!pictured) {
                    std::filesystem::create_directories(TW_ARTIFACT_DIR);
                    EXPECT_TRUE(
                        QtTesting::SaveModalPicture(std::string(TW_ARTIFACT_DIR) + "/file-dialog-name-too-long.png"));
                    pictured = true;
                }
                live.Accept();
                QtTesting::ProcessEvents(10);
                stayed = true;
            }
            live.Cancel();
        });
        TSaveDialog dialog(nullptr);
        dialog.Filter = u"Project files (*.ini)|*.ini";
        dialog.DefaultExt = c.ext;
        dialog.InitialDir = Utf8ToWide(folder.string());
        EXPECT_FALSE(dialog.Execute());
        SetFileDialogScript(nullptr);
        EXPECT_EQ(WideToUtf8(notice), c.said ? c.said : "");
        EXPECT_EQ(enabled, c.said == nullptr);
        EXPECT_EQ(stayed, c.said != nullptr);
    }
    // In the program's language.
    SetToolkitTranslator([](const std::u16string& english) {
        return english == u"The name is %d bytes long: a file name here holds at most %d bytes."
                   ? u"Der Name ist %d Bytes lang: ein Dateiname fasst hier höchstens %d Bytes."
                   : english;
    });
    std::u16string notice;
    SetFileDialogScript([&](TFileDialogLive& live) {
        live.SetCurrentFile(Utf8ToWide(folder.string()) + u"/" + std::u16string(300, u'x'));
        QtTesting::ProcessEvents(10);
        notice = live.Notice();
        live.Cancel();
    });
    TSaveDialog dialog(nullptr);
    dialog.InitialDir = Utf8ToWide(folder.string());
    EXPECT_FALSE(dialog.Execute());
    SetFileDialogScript(nullptr);
    SetToolkitTranslator(nullptr);
    EXPECT_EQ(WideToUtf8(notice), "Der Name ist 300 Bytes lang: ein Dateiname fasst hier höchstens 255 Bytes.");
}
