// The preview window on a real X server with a window manager (openbox on
// Xvfb), which places windows as it likes: after a movie wider than the
// screen the window comes back to where the user had it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/program/form_preview.h"
#include "app/program/spin_edit.h"
#include "app/program/tests/desktop/desktop_window.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"

using DesktopPreview = DesktopWindow;

namespace {

// The user drags the window by its title bar (just above its client area)
// with the server's mouse, the window manager moving it, to (left, top).
void Drag(TFormPreview& window, int left, int top) {
    const TRect client = QtTesting::ScreenGeometry(window);
    const int grabX = client.Left + 60, grabY = client.Top - 8;
    const int dx = left - window.Left(), dy = top - window.Top();
    ASSERT_TRUE(VirtualDesktop::Xdotool("mousemove " + std::to_string(grabX) + " " + std::to_string(grabY) +
                                        " mousedown 1 sleep 0.2 mousemove " + std::to_string(grabX + dx / 2) + " " +
                                        std::to_string(grabY + dy / 2) + " sleep 0.2 mousemove " + std::to_string(grabX + dx) +
                                        " " + std::to_string(grabY + dy) + " sleep 0.2 mouseup 1"));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return window.Left() == left && window.Top() == top; }, 5000))
        << "dragged to " << window.Left() << ", " << window.Top() << ", not " << left << ", " << top;
}

}  // namespace

TEST_F(DesktopPreview, AfterAMovieWiderThanTheScreenTheWindowComesBackToTheUsersPlace) {
    const std::string movie = (root / "preview.swf").string();
    std::ofstream(movie, std::ios::binary) << "FWS";
    const WideString path = UcSystem::Utf8ToWide(movie);
    TFormPreview preview(nullptr);
    preview.ShowMovie(path, 320, 240, 0, 100, 400);
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(preview); }, 10000));
    QtTesting::ProcessEvents(300);
    // Where the user puts it.
    preview.SetBounds(300, 120, preview.Width(), preview.Height());
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return preview.Left() == 300 && preview.Top() == 120; }, 5000))
        << preview.Left() << ", " << preview.Top();
    QtTesting::ProcessEvents(300);
    preview.ShowMovie(path, 5000, 300, 0, 100, 400);
    // The window manager moves what does not fit, as it likes.
    QtTesting::WaitUntil([&] { return preview.Left() != 300; }, 3000);
    QtTesting::ProcessEvents(300);
    const int pushed = preview.Left();
    preview.ShowMovie(path, 640, 480, 0, 100, 400);
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return preview.Left() == 300 && preview.Top() == 120; }, 5000))
        << "at " << preview.Left() << ", " << preview.Top() << " (after the wide movie: " << pushed << ")";
    QtTesting::ProcessEvents(300);
    EXPECT_EQ(preview.ClientWidth(), 640);
    EXPECT_EQ(preview.Place().X, 300);
    // The whole screen, where a person sees the window stand (ImageMagick
    // reads the server's root window).
    if (ToolInstalled("import")) {
        const std::string picture = Artifact("preview-after-a-wide-movie.png");
        EXPECT_EQ(std::system(("import -window root '" + picture + "'").c_str()), 0);
    } else if (TwUnderCI()) {
        ADD_FAILURE() << "ImageMagick's import is missing";
    }
}

// Through the main window, where a movie larger than the screen has more notes
// above it (a sound that is gone) than the small one after it: the user
// drags the preview of the small movie to a place where the large one does
// not fit whole and the small one does, then previews the large movie and
// the small one again.
TEST_F(DesktopPreview, ThroughTheMainWindowThePreviewComesBackWhereTheUserDraggedIt) {
    TFormMain& f = Create();
    f.OnShowPreview = [&f](const WideString& path, int width, int height) { f.ShowPreviewWindow(path, width, height); };
    f.ShowPage(f.TabLayout);
    f.EditSoundFile->SetText(UcSystem::Utf8ToWide((root / "a sound that is gone from the folder it was in.wav").string()));
    const auto preview = [&f](int width, int height, bool sound) {
        f.ChkSound->SetChecked(sound);
        SetSpin(f.EditMovieWidth, f.UpDownMovieWidth, width);
        SetSpin(f.EditMovieHeight, f.UpDownMovieHeight, height);
        f.BtnPreviewClick();
        QtTesting::ProcessEvents(800);
    };
    // The heights the two movies give the window.
    preview(10000, 10000, true);
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return f.Preview() && QtTesting::WindowVisible(*f.Preview()); }, 10000));
    TFormPreview& window = *f.Preview();
    const int large = window.Height();
    preview(640, 480, false);
    const int small = window.Height();
    const TRect area = Application().Backend().WorkArea();
    const int movedLeft = 150, movedTop = area.Bottom - (large + small) / 2 - 1;
    ASSERT_GT(large, small + 2);
    ASSERT_GT(movedTop + large, area.Bottom);
    ASSERT_LE(movedTop + small, area.Bottom);
    QtTesting::ProcessEvents(300);
    ASSERT_NO_FATAL_FAILURE(Drag(window, movedLeft, movedTop));
    QtTesting::ProcessEvents(300);
    preview(10000, 10000, true);
    const int pushedLeft = window.Left(), pushedTop = window.Top();
    EXPECT_NE(pushedTop, movedTop);
    preview(640, 480, false);
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return window.Left() == movedLeft && window.Top() == movedTop; }, 5000))
        << "at " << window.Left() << ", " << window.Top() << " (after the large movie: " << pushedLeft << ", "
        << pushedTop << ")";
    if (ToolInstalled("import")) {
        const std::string picture = Artifact("preview-after-a-large-movie-from-the-main-window.png");
        EXPECT_EQ(std::system(("import -window root '" + picture + "'").c_str()), 0);
    }
    window.Hide();
}
