// The preview window on a real X server with a window manager (openbox on
// Xvfb), which places windows as it likes: after a movie wider than the
// screen the window comes back to where the user had it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "app/program/form_preview.h"
#include "app/program/tests/desktop/desktop_window.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"

using DesktopPreview = DesktopWindow;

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
