// The live preview on a real X server with a window manager (openbox on
// Xvfb), playing in the web engine as the program does: the memory its
// renderer processes hold, read from /proc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/composer.h"
#include "app/program/form_preview.h"
#include "app/program/tests/desktop/desktop_window.h"
#include "platform/testing/process_tree.h"
#include "platform/testing/test_support.h"

using DesktopLivePreview = DesktopWindow;

// On an X server the web engine draws through Mesa's software GL driver,
// which leaves two small blocks at its end and is unloaded before the leak
// check: kept loaded, the check can name it and its suppression applies.
extern "C" int dlclose(void*) { return 0; }

namespace {

// What the web engine's renderer processes of this program hold, in MB.
double RenderersMb() {
    double mb = 0;
    for (int pid : process_tree::Tree())
        if (process_tree::Kind(pid) == "renderer") mb += process_tree::RssMb(pid);
    return mb;
}

}  // namespace

// A movie holding a large bitmap (a photograph stretched over 7000 x 7000)
// swells the renderer by far more than the bitmap; the small movie the
// user previews after it plays with the memory the small one alone takes.
TEST_F(DesktopLivePreview, AfterAMovieWithALargeBitmapTheRendererGivesItsMemoryBack) {
    BgImageRecord photograph;
    photograph.FileName = UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/clipart/Landscape.jpg");
    photograph.PositionMode = pmStretch;
    ProjectRecord project;
    project.FrameRate = 12;
    project.BgKind = bkSolid;
    project.PicturesOn = true;
    project.Pictures = {&photograph};
    const WideString path = UcSystem::Utf8ToWide((root / "preview.swf").string());
    TFormPreview preview(nullptr);
    TPlayerHost& host = preview.ShockwaveFlashExPlayer->Host();
    std::vector<std::string> errors;
    host.OnError = [&](const std::string& message) { errors.push_back(message); };
    // Composed and shown as the preview action does, then played a while.
    const auto show = [&](int width, int height) {
        project.Width = width;
        project.Height = height;
        ComposeMovie(project, path, {});
        const long loads = host.Loads();
        preview.ShowMovie(path, width, height, 0, 100, 400);
        ASSERT_TRUE(QtTesting::WaitUntil(
            [&] { return (host.Loads() > loads && host.ReadyState() == psLoaded) || !errors.empty(); }, 120'000))
            << "the " << width << " x " << height << " movie did not load";
        ASSERT_TRUE(errors.empty()) << errors.front();
        QtTesting::ProcessEvents(1500);
    };
    ASSERT_NO_FATAL_FAILURE(show(640, 480));
    const double small = RenderersMb();
    ASSERT_GT(small, 0) << "no renderer process found";
    ASSERT_NO_FATAL_FAILURE(show(7000, 7000));
    // Its bitmap decoded and drawn, as the user watches it.
    double large = 0;
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return (large = RenderersMb()) > small + 300; }, 60'000))
        << "the large movie took the renderers " << large << " MB, the small one " << small << " MB";
    QtTesting::ProcessEvents(1000);
    large = std::max(large, RenderersMb());
    ASSERT_NO_FATAL_FAILURE(show(640, 480));
    // Given back once the old player's memory is collected.
    const double margin = 100;
    double after = RenderersMb();
    QtTesting::WaitUntil([&] { return (after = RenderersMb()) < small + margin; }, 15'000);
    EXPECT_LT(after, small + margin) << "renderers: " << small << " MB with the small movie, " << large
                                     << " MB with the large one, " << after << " MB with the small one after it";
    std::printf("renderers: %.0f MB with 640 x 480, %.0f MB with 7000 x 7000, %.0f MB with 640 x 480 after it\n", small,
                large, after);
    // The page loaded anew in the same window, at the small movie's size.
    EXPECT_EQ(preview.ClientWidth(), 640);
    EXPECT_EQ(preview.ClientHeight(), 480);
    if (ToolInstalled("import")) {
        const std::string picture = Artifact("preview-after-a-large-bitmap.png");
        EXPECT_EQ(std::system(("import -window root '" + picture + "'").c_str()), 0);
    } else if (TwUnderCI()) {
        ADD_FAILURE() << "ImageMagick's import is missing";
    }
    preview.Hide();
}
