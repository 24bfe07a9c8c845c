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
