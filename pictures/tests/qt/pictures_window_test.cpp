// GIF and PNG pictures on Qt's offscreen plugin: copy and paste through the
// desktop's clipboard, and an animated GIF playing in a window with its
// painter's thread until the window closes (a picture of the window is saved
// among the artifacts to look at).
#include <gtest/gtest.h>

#include <filesystem>

#include "pictures/gif_draw.h"
#include "pictures/tests/picture_clipboard_cases.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

TEST(PicturesOnQt, CopyAndPasteThroughTheDesktopClipboard) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    clipboard_cases::CopyAndPasteBackEqual();
}

TEST(PicturesOnQt, AnimationPlaysInAWindowUntilItCloses) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    auto form = std::make_unique<TForm>(nullptr);
    form->SetBounds(40, 40, 200, 160);
    auto* view = new TGIFView(form.get());
    view->SetBounds(10, 10, 96, 72);
    view->SetParent(form.get());
    view->Stretch = true;
    TGIFImage& gif = view->Image();
    clipboard_cases::MakeAnimation(gif);  // 12 x 9, delays of 7 units
    gif.PaintOptions = static_cast<uint16_t>(gif.PaintOptions & ~poAutoDither);  // dithered, as on few-colour screens
    int restarts = 0;
    gif.OnLoopRestart = [&](TGIFPainter&) { ++restarts; };
    gif.GetSubImage(0).AddExtension(std::make_unique<TGIFAppExtNSLoop>(&gif.GetSubImage(0)));
    form->Show();
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return gif.DrawPainter() != nullptr; }));
    TGIFPainter* painter = gif.DrawPainter();
    EXPECT_TRUE(painter->Threaded());
    // Two frames of 84 ms: a few loops within a second or two.
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return painter->PaintCount() >= 6; }, 10000));
    EXPECT_GE(restarts, 2);
    EXPECT_FALSE(painter->Finished()) << "a loop count of 0 plays on";

    TBitmap picture;
    ASSERT_TRUE(QtTesting::GrabWindow(*view, picture));
    const std::string dir = TW_ARTIFACT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(*form, dir + "/gif_view.png"));
    // The window shows web-palette colours of the frames.
    const uint32_t shown = picture.PixelColor(picture.ScanLine(picture.Height() / 2), picture.Width() / 2);
    for (int shift : {0, 8, 16}) EXPECT_EQ(((shown >> shift) & 0xFF) % 51, 0u) << std::hex << shown;

    // Closing the window ends the painter and its thread.
    form.reset();
    QtTesting::ProcessEvents(50);
}
