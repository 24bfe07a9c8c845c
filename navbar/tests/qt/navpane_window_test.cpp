// The main window's navigation pane in a shown window on Qt's offscreen
// plugin: the window's own pixels carry the pane's parts, and the window
// is saved as a picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "navbar/lf_office11.h"
#include "navbar/tests/nb_navpane_fixture.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

uint32_t Rgb(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return static_cast<uint32_t>(RedOf(rgb)) << 16 | static_cast<uint32_t>(GreenOf(rgb)) << 8 | BlueOf(rgb);
}

}  // namespace

TEST(NavPaneWindow, TheMainWindowsPaneIsShownInAWindow) {
    ASSERT_TRUE(QtTesting::Running());
    TForm form(nullptr);
    form.SetBounds(40, 40, 200, 560);
    navpane_fixture::TMainWindowPane pane;
    pane.bar.SetBounds(8, 8, 163, 523);
    pane.bar.SetParent(&form);
    form.Show();
    QtTesting::ActivateWindow(form);
    QtTesting::ProcessEvents(50);
    ASSERT_TRUE(QtTesting::WindowVisible(pane.bar));

    TBitmap picture;
    ASSERT_TRUE(QtTesting::GrabWindow(pane.bar, picture));
    ASSERT_GE(picture.Width(), 163);
    const TNavPaneColors& c = NavPaneColors();
    const auto pixel = [&](int32_t x, int32_t y) { return picture.PixelColor(picture.ScanLine(y), x) & 0xFFFFFF; };
    EXPECT_EQ(pixel(0, 200), Rgb(c.BorderColor));
    EXPECT_EQ(pixel(3, 1), Rgb(c.HeaderColor1));
    EXPECT_EQ(pixel(5, 523 - 23), Rgb(c.GroupCaptionColor1));
    std::filesystem::create_directories(TW_ARTIFACT_DIR);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/navpane-window.png"));
    pane.bar.SetParent(nullptr);
}
