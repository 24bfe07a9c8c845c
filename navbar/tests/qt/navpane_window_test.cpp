// The main window's navigation pane in a shown window on Qt's offscreen
// plugin: the window's own pixels carry the pane's parts, and the window
// is saved as a picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "navbar/lf_office11.h"
#include "navbar/tests/nb_navpane_fixture.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

uint32_t Rgb(TColor c) {
    const TColor rgb = ColorToRGB(c);
    return static_cast<uint32_t>(RedOf(rgb)) << 16 | static_cast<uint32_t>(GreenOf(rgb)) << 8 | BlueOf(rgb);
}

// The pane in a form, shown once set up.
struct TShownPane {
    TShownPane() {
        form.SetBounds(40, 40, 200, 560);
        pane.bar.SetBounds(8, 8, 163, 523);
    }
    ~TShownPane() { pane.bar.SetParent(nullptr); }
    void Show() {
        pane.bar.SetParent(&form);
        form.Show();
        QtTesting::ActivateWindow(form);
    }
    TForm form{nullptr};
    navpane_fixture::TMainWindowPane pane;
};

}  // namespace

TEST(NavPaneWindow, TheMainWindowsPaneIsShownInAWindow) {
    ASSERT_TRUE(QtTesting::Running());
    TShownPane shown;
    TForm& form = shown.form;
    navpane_fixture::TMainWindowPane& pane = shown.pane;
    shown.Show();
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
}

// The customisation menu, opened from the pane: its items are as high as an
// image with its margins and painted in the pane's look, the one the keys
// selected hot; the picture is saved.
TEST(NavPaneWindow, TheCustomisationMenuShowsItsItemsInThePanesLook) {
    ASSERT_TRUE(QtTesting::Running());
    TShownPane shown;
    navpane_fixture::TMainWindowPane& pane = shown.pane;
    pane.bar.SetShowGroupCaptions(true);
    for (int g = 1; g < 4; ++g) {
        TkrNavBarGroup* group = pane.bar.Groups()->Add();
        group->SetCaption("Group " + std::to_string(g));
        group->SetSmallImageIndex(g);
    }
    pane.bar.SetNavigationPaneMaxVisibleGroups(1);
    shown.Show();
    TkrNavBarOffice11NavPaneViewInfo& info = pane.Info();
    TRect first;
    TBitmap picture;
    int ticks = 0;
    TTimer timer(nullptr);
    timer.OnTimer = [&](TComponent*) {
        if (!QtTesting::PopupOpen()) return;
        if (++ticks == 1) QtTesting::PopupKey(VK_DOWN);
        if (ticks < 3) return;
        first = QtTesting::PopupItemRect(*info.PopupMenu()->Items()->Items(0));
        QtTesting::GrabPopup(picture);
        std::filesystem::create_directories(TW_ARTIFACT_DIR);
        QtTesting::SavePopupPicture(std::string(TW_ARTIFACT_DIR) + "/navpane-menu.png");
        QtTesting::ClosePopup();
    };
    timer.SetInterval(30);
    info.ShowOverflowMenu(100, 100);
    timer.SetEnabled(false);
    ASSERT_EQ(first.Bottom - first.Top, 22);
    ASSERT_GT(picture.Width(), first.Right - 1);
    const TNavPaneColors& c = NavPaneColors();
    const auto pixel = [&](int32_t x, int32_t y) { return picture.PixelColor(picture.ScanLine(y), x) & 0xFFFFFF; };
    EXPECT_EQ(pixel(first.Right - 10, first.Top + 1), Rgb(c.HotTrackedColor1));  // selected by the key
    EXPECT_EQ(pixel(first.Left, first.Top + 11), Rgb(c.BorderColor));
}
