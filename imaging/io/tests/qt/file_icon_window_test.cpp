// File-type icons on a desktop come from the user's icon theme through Qt's
// plugin: a theme of the test's own, put first, gives the icon of a PNG
// file, which a view then shows in a window saved among the artifacts.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "imaging/core/ie_mview.h"
#include "imaging/core/ie_view.h"
#include "imaging/io/ie_ico_write.h"
#include "imaging/io/ie_png.h"
#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/ie_vidurer_mio.h"
#include "platform/testing/test_support.h"
#include "platform/ui/desktop_icons.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

// A 32 x 32 icon: magenta on the left, transparent on the right.
void WriteIcon(const std::string& path) {
    TIEBitmap icon;
    icon.Allocate(32, 32, ie24RGB);
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x) {
            uint8_t* p = icon.GetPixelTRGBPtr(x, y);  // blue, green, red
            p[0] = 255, p[1] = 0, p[2] = 255;
            icon.GetAlphaChannel()->GetScanline(y)[x] = x < 16 ? 255 : 0;
        }
    TIEMask mask;
    IECopyBitmapToMask(*icon.GetAlphaChannel(), mask);
    mask.SetFull(false);
    TIOParamsVals params;
    TIEProgressRec progress;
    TFileStream file(path, TFileMode::Create);
    IEWritePNGStream(file, icon, params, &mask, progress);
}

// A theme of the test's own, put first, with one icon: that of PNG files
// (magenta on the left, transparent on the right).
std::filesystem::path SetTestIconTheme() {
    const std::filesystem::path themes = TestScratchFolder("tw_qt_icon_themes");
    std::filesystem::remove_all(themes);
    const std::filesystem::path theme = themes / "tw-test-theme";
    std::filesystem::create_directories(theme / "32x32" / "mimetypes");
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Test\nComment=The test's own\n"
                                            "Directories=32x32/mimetypes\n\n"
                                            "[32x32/mimetypes]\nSize=32\nContext=MimeTypes\nType=Fixed\n";
    WriteIcon((theme / "32x32" / "mimetypes" / "image-png.png").string());
    QtTesting::SetIconTheme(themes.string(), "tw-test-theme");
    return themes;
}

void ExpectTestThemesIcon(TIEBitmap& icon) {
    ASSERT_EQ(icon.GetWidth(), 32);
    ASSERT_EQ(icon.GetHeight(), 32);
    const uint8_t* left = icon.GetPixelTRGBPtr(4, 16);
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[1], 0);
    EXPECT_EQ(left[2], 255);
    ASSERT_TRUE(icon.GetHasAlphaChannel());
    EXPECT_EQ(icon.GetAlpha(4, 16), 255);
    EXPECT_EQ(icon.GetAlpha(28, 16), 0);
}

}  // namespace

TEST(FileIconOnQt, TheUsersIconThemeGivesAFileTypesIcon) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    const std::filesystem::path themes = SetTestIconTheme();
    TIEBitmap icon;
    const bool found = IEFileIconToBitmap("holiday.png", icon, 32);
    QtTesting::SetIconTheme({}, {});
    ASSERT_TRUE(found);
    ExpectTestThemesIcon(icon);

    // As a view shows it, over its background.
    TForm form(nullptr);
    form.SetBounds(40, 40, 120, 100);
    auto* view = new TVidurErView(&form);
    view->SetBounds(10, 10, 80, 60);
    view->SetParent(&form);
    view->SetBackground(0xFFFFFF);
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    view->GetIEBitmap()->Assign(icon);
    view->ImageChange();
    view->Update();
    QtTesting::ProcessEvents(50);
    const std::filesystem::path folder(TW_ARTIFACT_DIR);
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, (folder / "qt-file-type-icon.png").string()));
    std::filesystem::remove_all(themes);
}

// The multi-image view's loaders ask for icons on their own threads: the
// user's theme gives them too, made on the window thread (which runs its
// loop meanwhile) and kept, so that the next thread asking has it at once.
TEST(FileIconOnQt, OtherThreadsGetTheUsersThemeToo) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    const std::filesystem::path themes = SetTestIconTheme();
    TIEBitmap icon;
    bool found = false;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        found = IEFileIconToBitmap("holiday.png", icon, 32);
        done = true;
    });
    while (!done) QtTesting::ProcessEvents(5);
    loader.join();
    ASSERT_TRUE(found);
    ExpectTestThemesIcon(icon);
    // Kept: a thread has it while the window thread does nothing.
    TIEBitmap again;
    std::thread([&] { found = IEFileIconToBitmap("other/holiday.png", again, 32); }).join();
    QtTesting::SetIconTheme({}, {});
    ASSERT_TRUE(found);
    ExpectTestThemesIcon(again);
    std::filesystem::remove_all(themes);
}

namespace {

// Asks for the icons of six files of the type on a thread of its own.
std::thread AskForSixFiles(std::atomic<int>& answered) {
    return std::thread([&answered] {
        for (int i = 0; i < 6; ++i) {
            TIEBitmap icon;
            IEFileIconToBitmap("holiday-" + std::to_string(i) + ".png", icon, 32);
            ++answered;
        }
    });
}

}  // namespace

// A loader asking while the window thread is busy waits for it once: what
// it was answered then (the themes' files) is kept for the type, and the
// next files do not wait again. Once the window thread has made the icon,
// the user's theme's is kept in its place.
TEST(FileIconOnQt, WhileTheWindowThreadIsBusyATypeIsWaitedForOnce) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    const std::filesystem::path themes = SetTestIconTheme();
    const int runOut = QtTesting::IconWaitsRunOut();
    std::atomic<int> answered{0};
    std::thread loader = AskForSixFiles(answered);
    // Busy: no events are handled until all six are answered.
    while (answered < 6) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    loader.join();
    EXPECT_EQ(QtTesting::IconWaitsRunOut() - runOut, 1);
    QtTesting::ProcessEvents(50);
    TIEBitmap icon;
    bool found = false;
    std::thread([&] { found = IEFileIconToBitmap("later.png", icon, 32); }).join();
    QtTesting::SetIconTheme({}, {});
    ASSERT_TRUE(found);
    ExpectTestThemesIcon(icon);
    std::filesystem::remove_all(themes);
}

// A window thread that waits for a loader to end cannot make its icons: the
// loader is answered at once (the themes' files), even when it was already
// waiting as the join began.
TEST(FileIconOnQt, ALoaderTheWindowThreadJoinsDoesNotWaitForIt) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    const std::filesystem::path themes = SetTestIconTheme();
    const int runOut = QtTesting::IconWaitsRunOut();
    std::atomic<int> answered{0};
    std::thread loader = AskForSixFiles(answered);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        TJoiningThreads joining;
        loader.join();
    }
    EXPECT_EQ(answered, 6);
    EXPECT_EQ(QtTesting::IconWaitsRunOut() - runOut, 0);
    QtTesting::SetIconTheme({}, {});
    std::filesystem::remove_all(themes);
}

// The multi-image view's main use of them: a file its loader thread cannot
// read shows the icon of its type from the user's theme.
TEST(FileIconOnQt, AMultiImageViewsLoaderShowsTheThemesIconOfAnUnreadableFile) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    const std::filesystem::path themes = SetTestIconTheme();
    const std::filesystem::path broken = themes / "broken.png";
    std::ofstream(broken) << "not a picture";
    IEInitIOUnit();
    IERegisterMViewMakers();
    TForm form(nullptr);
    form.SetBounds(40, 40, 200, 200);
    auto* view = new TVidurErMView(&form);
    view->SetBounds(0, 0, 180, 180);
    view->SetParent(&form);
    view->SetThumbWidth(32);
    view->SetThumbHeight(32);
    view->ThreadPoolSize = 2;
    view->SetEntryFileName(view->AppendEntry(), broken.string());
    form.Show();
    const bool loaded = QtTesting::WaitUntil([&] { return view->EntryHasPicture(0); }, 10000);
    QtTesting::SetIconTheme({}, {});
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(view->EntryCorrupted(0));
    TIEBitmap* shown = view->GetEntryBitmap(0);
    ASSERT_NE(shown, nullptr);
    // The icon's opaque magenta half (as the thumbnail's scaling leaves
    // it), not a fixed theme's picture.
    const uint8_t* left = shown->GetPixelTRGBPtr(4, 16);
    EXPECT_GE(left[0], 250);
    EXPECT_LE(left[1], 5);
    EXPECT_GE(left[2], 250);
    view->ReleaseEntryBitmap(shown, false);
    std::filesystem::remove_all(themes);
}
