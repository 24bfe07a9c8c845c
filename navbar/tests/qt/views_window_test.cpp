// Navigation bars in a shown window on Qt's offscreen plugin: an Office 3
// bar and an advanced explorer bar (with its scroll bar) beside each other
// with the same groups and links, saved as a picture.
#include <gtest/gtest.h>

#include "navbar/tests/nb_view_bar.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

TEST(NavBarViewsWindow, BarsOfTwoViewsInAShownWindow) {
    ASSERT_TRUE(QtTesting::Running());
    view_bar::TViews views;
    TForm form(nullptr);
    form.SetBounds(60, 60, 380, 340);
    view_bar::TViewBar office(&form, 170, 320), explorer(&form, 170, 320);
    office.bar.SetBounds(10, 10, 170, 320);
    explorer.bar.SetBounds(200, 10, 170, 320);
    office.SetView(4);
    explorer.SetView(10);
    explorer.bar.SetShowSpecialGroup(true);
    form.Show();
    QtTesting::ActivateWindow(form);
    QtTesting::ProcessEvents(50);
    QtTesting::WaitUntil([&] { return !form.NeedsPaint() && !office.bar.NeedsPaint() && !explorer.bar.NeedsPaint(); },
                         2000);
    // The explorer bar's stack is taller than the bar: its scroll bar shows.
    EXPECT_TRUE(explorer.bar.ScrollBar()->Visible());
    EXPECT_TRUE(explorer.bar.ScrollBar()->Control()->Visible());
    TkrNavBarGroupViewInfo* open = office.ViewInfo()->ActiveGroupViewInfo();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->Group(), office.Group(0));
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/navbar-views-window.png"));
}

}  // namespace
