// The multi-image view in a window of the Qt plugin (offscreen): a grid of
// pictures with Qt's own vertical scroll bar, selected by a click and moved
// with the keyboard so that the view follows; a picture of the window is
// saved among the artifacts to look at.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/core/ie_mview.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

TEST(MViewOnQt, ShowsSelectsAndScrollsAGridInARealWindow) {
    if (!QtTesting::Running()) TW_SKIP_OR_FAIL() << "the Qt plugin is not running (TW_UI_PLATFORM=qt)";
    TForm form(nullptr);
    form.SetBounds(40, 40, 420, 300);
    auto* view = new TVidurErMView(&form);
    view->SetBounds(10, 10, 380, 250);
    view->SetGridWidth(-1);
    view->SetParent(&form);
    view->LockPaint();
    for (int32_t i = 0; i < 24; ++i) {
        view->InsertEntry(i);
        TIEBitmap picture(80 + i * 4, 60, ie24RGB);
        for (int32_t y = 0; y < 60; ++y)
            for (int32_t x = 0; x < picture.GetWidth(); ++x) {
                uint8_t* p = picture.GetPixelTRGBPtr(x, y);
                p[0] = static_cast<uint8_t>(i * 10);
                p[1] = static_cast<uint8_t>(y * 4);
                p[2] = static_cast<uint8_t>(x * 2);
            }
        view->SetEntryBitmap(i, &picture);
        view->EntryText(i, 1)->Caption = "frame " + std::to_string(i);
    }
    view->UnlockPaint();
    int32_t selectEvents = 0;
    view->OnImageSelect = [&](TVidurErMView&, int32_t) { ++selectEvents; };
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    QtTesting::ProcessEvents(50);

    // Qt's vertical bar covers the rows; no horizontal one is needed.
    const QtTesting::TScrollBarState vertical = QtTesting::ScrollBarState(*view, SB_VERT);
    ASSERT_TRUE(vertical.Found);
    EXPECT_TRUE(vertical.Visible);
    EXPECT_EQ(vertical.Max, 65535);
    EXPECT_FALSE(QtTesting::ScrollBarState(*view, SB_HORZ).Visible);

    // A click selects the entry under it; Down moves a row and the view
    // follows until the last row.
    const TIEImageInfo& second = *view->Entry(1);
    QtTesting::MouseClick(*view, second.X + 50, second.Y + 50);
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(view->SelectedIndex(), 1);
    EXPECT_EQ(selectEvents, 1);
    const int32_t columns = view->ColumnCount();
    ASSERT_GT(columns, 0);
    for (int i = 0; i < 4; ++i) QtTesting::KeyClick(*view, VK_DOWN, u"");
    QtTesting::ProcessEvents(50);
    EXPECT_EQ(view->SelectedIndex(), 1 + 4 * columns);
    EXPECT_EQ(view->EntryVisibility(view->SelectedIndex()), 2);
    EXPECT_GT(view->ViewY(), 0);
    const std::filesystem::path folder(TW_ARTIFACT_DIR);
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, (folder / "qt-multi-view.png").string()));
}
