// The open-picture dialog driven as a user would: the cursor over a PNG, a
// three-page TIFF and a damaged file (all made by ImageMagick), a frame
// chosen among the thumbnails, then OK or Cancel. The same tests run on the
// headless plugin and on Qt's offscreen one, where pictures of the dialog
// are saved to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "controls/ui/ucbuttons.h"
#include "controls/ui/ucstdctrls.h"
#include "imaging/core/ie_mview.h"
#include "imaging/dialogs/ie_open_dialog.h"
#include "imaging/extra/ie_vect.h"
#include "imaging/io/ie_vidurer_io.h"
#include "platform/codepage.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#ifdef TW_DIALOG_ON_QT
#include "platform/ui/qt/qt_testing.h"
#endif

namespace {

// Paths of the scratch folder and of the three generated files in it. A file that could not be
// made shows as an empty path, which SetUp turns into a failure before a test body runs.
struct TPictures {
    std::string Folder, Png, Tiff, Damaged;
};

// The function-local static makes the files on the first call and hands the same paths to each
// later caller, so convert runs once per process. The result is kept even if a path came out
// empty, which is why nothing may call this before the check for the tool.
const TPictures& Pictures() {
    static const TPictures pictures = [] {
        TPictures p;
        p.Folder = TestScratchFolder("open-picture-dialog");
        std::filesystem::create_directories(p.Folder);
        p.Png = MakeFixture(p.Folder + "/gradient.png", "convert -size 64x48 gradient:red-blue PNG24:{out}");
        p.Tiff = MakeFixture(p.Folder + "/pages.tif",
                             "convert -size 40x30 xc:red xc:lime xc:blue -compress none -depth 8 TIFF:{out}");
        // Keeps the first 600 bytes of the stream. A PNG's signature and header chunk take up the
        // first 33, so the file still begins as a 300 x 200 PNG and breaks off further on. The
        // pipe and the redirection need a shell, hence sh -c.
        p.Damaged = MakeFixture(p.Folder + "/damaged.png",
                                "sh -c \"convert -size 300x200 gradient:red-blue PNG24:- | head -c 600 > {out}\"");
        return p;
    }();
    return pictures;
}

std::string Text(TUcLabel& label) { return WideToUtf8(label.Caption()); }

// Polls up to 400 times with a short pause, about two seconds, until the first entry has its
// picture. Later entries are not looked at, and running out of rounds is not reported, so callers
// must not take a return as proof that thumbnails exist.
void WaitForThumbnails(TVidurErMView& view) {
    for (int i = 0; i < 400 && !(view.EntryCount() > 0 && view.EntryHasPicture(0)); ++i) {
        Application().ProcessMessages();
#ifdef TW_DIALOG_ON_QT
        QtTesting::ProcessEvents(5);
#else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
#endif
    }
    // Runs even when the loop body never did, so messages still queued are handled before the
    // caller goes on.
    Application().ProcessMessages();
}

// Works only in the Qt build; the headless one just marks the parameters as used. The windows are
// painted and Qt's events processed before the picture is taken, and a failed save fails the test
// without stopping it.
void SavePicture(TOpenVidurErDialog& dialog, const std::string& name) {
#ifdef TW_DIALOG_ON_QT
    std::filesystem::create_directories(TW_ARTIFACT_DIR);
    Application().PaintWindows();
    QtTesting::ProcessEvents(20);
    EXPECT_TRUE(QtTesting::SaveTopWindowPicture(dialog.DialogWindow(), std::string(TW_ARTIFACT_DIR) + "/" + name));
#else
    (void)dialog;
    (void)name;
#endif
}

// Picks the frame as the user does: keys on the thumbnails.
void ChooseFrame(TOpenVidurErDialog& dialog, int frame) {
    // Home puts the selection on frame 0 whatever was selected before, so the number of Right keys
    // equals the zero-based index: frame 2 is Home, Right, Right. The index is not checked against
    // the frame count.
    dialog.MultiView().Perform(WM_KEYDOWN, VK_HOME, 0);
    for (int i = 0; i < frame; ++i) dialog.MultiView().Perform(WM_KEYDOWN, VK_RIGHT, 0);
}

class OpenPictureDialog : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef TW_DIALOG_ON_QT
        if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running";
#endif
        // Has to stand before the first use of Pictures(), which runs convert and keeps whatever
        // it gets for the rest of the process.
        if (!ToolInstalled("convert")) TW_SKIP_OR_FAIL() << "ImageMagick's convert is missing";
        ASSERT_FALSE(Pictures().Png.empty());
        ASSERT_FALSE(Pictures().Tiff.empty());
        ASSERT_FALSE(Pictures().Damaged.empty());
    }
    // The script is held outside the fixture and its lambdas capture locals of the test by
    // reference, so it must be dropped before another test runs a dialog.
    void TearDown() override { SetFileDialogScript(nullptr); }
};

}  // namespace

TEST_F(OpenPictureDialog, PreviewsEachFileAndReturnsTheFileAndFrame) {
    const TPictures& p = Pictures();
    TOpenVidurErDialog dialog;
    dialog.SetInitialDir(p.Folder + "/");
    EXPECT_EQ(dialog.InitialDir(), p.Folder);
    int scripts = 0;
    // Runs while Execute is under way, so the checks inside see the live dialog. An ASSERT in here
    // leaves only the lambda, not the test.
    SetFileDialogScript([&](TFileDialogLive& live) {
        ++scripts;
        live.SetCurrentFile(Utf8ToWide(p.Png));
        // Nothing has been accepted yet: while the dialog is live, FileName follows the cursor.
        EXPECT_EQ(dialog.FileName(), p.Png);
        EXPECT_TRUE(dialog.Viewer().Visible());
        EXPECT_FALSE(dialog.MultiView().Visible());
        ASSERT_NE(dialog.Viewer().GetIEBitmap(), nullptr);
        EXPECT_EQ(dialog.Viewer().GetIEBitmap()->GetWidth(), 64);
        EXPECT_EQ(Text(dialog.PicLabel1()), "64 x 48 pixel");
        EXPECT_EQ(Text(dialog.PicLabel2()), "16777216 Colors (24 bit)");
        EXPECT_NE(Text(dialog.InfoLabel1()).find("PNG"), std::string::npos) << Text(dialog.InfoLabel1());
        EXPECT_EQ(Text(dialog.InfoLabel2()).rfind("File: ", 0), 0u) << Text(dialog.InfoLabel2());
        // 48 rows of (64 x 24 + 31) / 32 x 4 bytes.
        EXPECT_NE(Text(dialog.InfoLabel2()).find("Mem: 9 KB"), std::string::npos) << Text(dialog.InfoLabel2());
        EXPECT_TRUE(dialog.PreviewButton().Enabled());
        EXPECT_FALSE(dialog.PlayButton().Enabled());
        SavePicture(dialog, "open-dialog-png.png");

        live.SetCurrentFile(Utf8ToWide(p.Tiff));
        // With ShowAllFrames at its default of true, three frames swap the single viewer for the
        // thumbnails, turn the play button on and the zoom list off.
        EXPECT_TRUE(dialog.MultiView().Visible());
        EXPECT_FALSE(dialog.Viewer().Visible());
        EXPECT_EQ(dialog.MultiView().EntryCount(), 3);
        EXPECT_EQ(dialog.FrameCount(), 3);
        EXPECT_EQ(Text(dialog.PicLabel1()), "40 x 30 pixel , 3 frames");
        EXPECT_TRUE(dialog.PlayButton().Enabled());
        EXPECT_FALSE(dialog.ZoomCombo().Enabled());
        ChooseFrame(dialog, 2);
        EXPECT_EQ(dialog.ChosenFrameIndex, 2);
        // The wait serves the saved picture; the checks above do not depend on finished
        // thumbnails.
        WaitForThumbnails(dialog.MultiView());
        SavePicture(dialog, "open-dialog-tiff.png");

        live.SetCurrentFile(Utf8ToWide(p.Damaged));
        EXPECT_TRUE(dialog.Viewer().Visible());
        EXPECT_FALSE(Text(dialog.InfoLabel1()).empty());
        EXPECT_EQ(Text(dialog.InfoLabel1()).find("PNG"), std::string::npos) << "an error, not the format: "
                                                                             << Text(dialog.InfoLabel1());
        SavePicture(dialog, "open-dialog-damaged.png");

        // A folder is no picture: the panel empties.
        live.SetCurrentFile(Utf8ToWide(p.Folder));
        EXPECT_EQ(Text(dialog.PicLabel1()), "");
        EXPECT_FALSE(dialog.PreviewButton().Enabled());

        // Frame 1 is picked this time, so the index read after Execute cannot be left over from
        // the earlier choice of 2.
        live.SetCurrentFile(Utf8ToWide(p.Tiff));
        ChooseFrame(dialog, 1);
        live.Accept();
    });
    ASSERT_TRUE(dialog.Execute());
    // Without this count, a script that was never called would skip all its checks unnoticed.
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(dialog.FileName(), p.Tiff);
    ASSERT_EQ(dialog.Files.size(), 1u);
    EXPECT_EQ(dialog.ChosenFrameIndex, 1);

    // Cancel: no file, and the last answer stays.
    SetFileDialogScript([&](TFileDialogLive& live) {
        live.SetCurrentFile(Utf8ToWide(p.Png));
        live.Cancel();
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), p.Tiff);
}

TEST_F(OpenPictureDialog, PreviewSwitchEmptiesAndRefillsThePanel) {
    const TPictures& p = Pictures();
    TOpenVidurErDialog dialog;
    SetFileDialogScript([&](TFileDialogLive& live) {
        live.SetCurrentFile(Utf8ToWide(p.Tiff));
        ASSERT_TRUE(dialog.MultiView().Visible());
        dialog.PreviewCheck().SetChecked(false);
        EXPECT_EQ(Text(dialog.PicLabel1()), "");
        EXPECT_FALSE(dialog.MultiView().Visible());
        EXPECT_FALSE(dialog.PreviewButton().Enabled());
        // Without the preview the parameters alone are read.
        live.SetCurrentFile(Utf8ToWide(p.Png));
        EXPECT_EQ(Text(dialog.PicLabel1()), "64 x 48 pixel");
        // The viewer still has a bitmap, but an empty one: the 64 x 48 in the label came from the
        // parameters, not from loaded pixels.
        EXPECT_EQ(dialog.Viewer().GetIEBitmap()->GetWidth(), 0);
        // Switching the preview on loads the file already under the cursor; no new selection is
        // needed.
        dialog.PreviewCheck().SetChecked(true);
        EXPECT_EQ(dialog.Viewer().GetIEBitmap()->GetWidth(), 64);
        live.Cancel();
    });
    EXPECT_FALSE(dialog.Execute());
}

TEST_F(OpenPictureDialog, OnCanCloseKeepsTheDialogOpen) {
    const TPictures& p = Pictures();
    TOpenVidurErDialog dialog;
    int asked = 0;
    dialog.OnCanClose = [&](TComponent*, bool& canClose) {
        ++asked;
        // Refuses the first request and grants the second, so two Accept calls are needed and
        // asked ends at 2.
        canClose = asked > 1;
    };
    SetFileDialogScript([&](TFileDialogLive& live) {
        live.SetCurrentFile(Utf8ToWide(p.Png));
        live.Accept();  // refused
        EXPECT_TRUE(dialog.Live());
        live.Accept();
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(dialog.FileName(), p.Png);
}

TEST_F(OpenPictureDialog, ExecuteOpenDialogSetsEveryImageIndexOnlyOnOk) {
    const TPictures& p = Pictures();
    IERegisterOpenDialog();
    TVidurErIO io;
    // Starts from a value other than 0, so that the reset on OK can be told from an index left
    // alone on Cancel. The setter also reaches the per-format index, as the TIFF check after
    // Cancel shows.
    io.ImageParams.SetImageIndex(1);
    SetFileDialogScript([&](TFileDialogLive& live) {
        live.SetCurrentFile(Utf8ToWide(p.Tiff));
        live.Cancel();
    });
    EXPECT_EQ(io.ExecuteOpenDialog(Utf8ToWide(p.Folder)), u"");
    EXPECT_EQ(io.ImageParams.TiffImageIndex, 1);

    SetFileDialogScript([&](TFileDialogLive& live) {
        live.SetCurrentFile(Utf8ToWide(p.Tiff));
        live.Accept();
    });
    EXPECT_EQ(io.ExecuteOpenDialog(Utf8ToWide(p.Folder), u"", false, 0, u"", u"Pick"), Utf8ToWide(p.Tiff));
    EXPECT_EQ(io.ImageParams.ImageIndex, 0);
    EXPECT_EQ(io.ImageParams.TiffImageIndex, 0);
}

TEST(OpenPictureDialogFilter, RowsFromTheRegistryAndTheCallersExtraRows) {
    TOpenVidurErDialog dialog;
    dialog.BuildFilter();
    // A reference, so it shows the new text after the second BuildFilter; common below is a copy
    // of the first row's description, up to the first bar.
    const std::string& filter = dialog.Filter;
    // Common row, all files, then one row per readable format (TIFF first).
    EXPECT_EQ(filter.rfind("Common Graphic Files (*.tif;*.gif;*.jpg;", 0), 0u) << filter.substr(0, 120);
    const std::string common = filter.substr(0, filter.find('|'));
    EXPECT_NE(common.find(";*.avi;*.mpg;*.wmv)"), std::string::npos) << common;
    EXPECT_EQ(common.find("*.pdf"), std::string::npos);  // write-only formats have no row
    EXPECT_EQ(filter.find("|*.pdf"), std::string::npos);
    EXPECT_NE(filter.find("|All Files (*.*)|*.*|TIFF"), std::string::npos);
    EXPECT_EQ(filter.substr(filter.size() - 5), "*.wmv");

    // A row matches on the whole extension, ignoring case: jpg is found in the common row, while
    // TIFF is first met in row 3. The last two fall back to 1, not 2, so the *.* of the second row
    // does not count as a match.
    struct Case {
        const char* name;
        int row;
    } cases[] = {{"a/b/photo.jpg", 1}, {"scan.TIFF", 3}, {"noext", 1}, {"x.unknownext", 1}};
    for (const Case& c : cases) EXPECT_EQ(dialog.FilterIndexOfName(c.name), c.row) << c.name;

    // The extra row goes to the end of the filter, and its patterns also join the common row.
    dialog.ExtraFilter = "Raw data|*.raw;*.dat";
    dialog.BuildFilter();
    EXPECT_TRUE(dialog.Filter.ends_with("*.wmv|Raw data|*.raw;*.dat")) << dialog.Filter;
    const std::string extraCommon = dialog.Filter.substr(0, dialog.Filter.find('|'));
    EXPECT_NE(extraCommon.find(";*.wmv;*.raw;*.dat)"), std::string::npos) << extraCommon;

    // The extension handed to the platform: the TIFF row's first pattern
    // from its dot, DefaultExt when set, the file's own in the old style.
    dialog.SetFilterIndex(3);
    EXPECT_EQ(dialog.PlatformDefaultExt(), ".tif");
    dialog.SetFilterIndex(0);
    dialog.SetFileName("/x/photo.jpg");
    EXPECT_EQ(dialog.PlatformDefaultExt(), ".tif");  // row 1, whose list starts with tif
    dialog.Options |= OFO(ofOldStyleDialog);
    EXPECT_EQ(dialog.PlatformDefaultExt(), "jpg");
    // The old-style flag is still set here, so this shows DefaultExt winning over the file's own
    // extension.
    dialog.DefaultExt = "png";
    EXPECT_EQ(dialog.PlatformDefaultExt(), "png");

    // "C:/" keeps its slash because a colon stands before it; "/data" has none to drop.
    for (auto [dir, kept] : {std::pair{"C:/", "C:/"}, {"/data/pictures/", "/data/pictures"}, {"/data", "/data"}}) {
        dialog.SetInitialDir(dir);
        EXPECT_EQ(dialog.InitialDir(), kept);
    }
}

TEST(OpenPictureDialogInfo, SizesColoursAndMemory) {
    TOpenVidurErDialog dialog;
    TVidurErIO io;
    // One row is 100 x 1 x 1 = 100 bits, rounded up to four 32-bit words or 16 bytes; ten rows
    // make the 160 bytes expected below.
    io.ImageParams.Width = 100;
    io.ImageParams.Height = 10;
    io.ImageParams.SamplesPerPixel = 1;
    io.ImageParams.BitsPerSample = 1;
    dialog.ShowFileInfo(&io.ImageParams);
    EXPECT_NE(Text(dialog.InfoLabel2()).find("Mem: 160 byte"), std::string::npos) << Text(dialog.InfoLabel2());
    EXPECT_EQ(Text(dialog.PicLabel2()), "2 Colors (1 bit)");
    // Three samples of 16 bits give 48 bits, where the colour count is written as a power; the
    // 24-bit picture in the first test has it in full.
    io.ImageParams.SamplesPerPixel = 3;
    io.ImageParams.BitsPerSample = 16;
    dialog.ShowFileInfo(&io.ImageParams);
    EXPECT_EQ(Text(dialog.PicLabel2()), "2^48 Colors (48 bit)");
    dialog.ShowFileInfo(nullptr);
    EXPECT_EQ(Text(dialog.PicLabel1()), "");
}
