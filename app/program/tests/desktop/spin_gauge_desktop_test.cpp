// A spin edit's gauge on a real X server with a window manager (openbox on
// Xvfb), driven by the server's mouse and keys (xdotool): the drop button
// held and dragged moves the value; Alt+Tab to another window (or Escape)
// before the button is let go closes the gauge and puts the value back, and
// the rest of the drag changes nothing. Pictures of the gauge go to the
// build's artifacts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "app/program/tests/desktop/desktop_window.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/ucforms.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "platform/ui/qt/virtual_desktop.h"

namespace {

class DesktopSpinGauge : public DesktopWindow {
protected:
    static bool Mouse(const std::string& what) { return VirtualDesktop::Xdotool(what); }
    static bool MoveTo(int x, int y) { return Mouse("mousemove " + std::to_string(x) + " " + std::to_string(y)); }
    // The linear gradient's degree, shown and holding 45.
    static TBMSpinEdit& ShowDegree(TFormMain& f) {
        f.ShowPage(f.TabBackground);
        f.RdoGradientColor->SetChecked(true);
        f.CmbBgGradientStyle->SetItemIndex(0);
        f.CmbBgGradientStyleChange();
        f.SpinEditBgLinearColorRotation->SetValue(45);
        Settle();
        return *f.SpinEditBgLinearColorRotation;
    }
};

}  // namespace

TEST_F(DesktopSpinGauge, AltTabWhileTheGaugeIsDraggedPutsTheValueBack) {
    TFormMain& f = Create();
    ASSERT_TRUE(Activate(f)) << "the window manager did not activate the main window";
    TBMSpinEdit& degree = ShowDegree(f);
    ASSERT_TRUE(QtTesting::WindowVisible(degree));
    // Another window to go to with Alt+Tab.
    TUcForm other(nullptr);
    other.SetBounds(700, 500, 200, 120);
    other.SetCaption(u"Other window");
    other.Show();
    struct TCase {
        const char* Name;
        std::function<bool()> Turn;
    };
    const TCase cases[] = {
        // (Not --clearmodifiers: it lets the mouse button go too.)
        {"Escape", [] { return VirtualDesktop::Xdotool("key Escape"); }},
        {"Alt+Tab", [] { return AltTab(); }},
    };
    bool pictured = false;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(Activate(f));
        degree.SetValue(45);
        Settle();
        const TRect buttons = QtTesting::ScreenGeometry(degree.Buttons());
        const int x = buttons.Left + 15 + TBMSpinButtons::DropWidth / 2, y = buttons.Top + 5;
        ASSERT_TRUE(MoveTo(x, y) && Mouse("mousedown 1"));
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(degree.Popup()); }, 5000));
        Settle();
        ASSERT_TRUE(MoveTo(x + 60, y));
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return degree.Value() != 45; }, 5000)) << "the drag moved nothing";
        Settle();
        if (!pictured) pictured = QtTesting::SaveScreenPicture(f, Artifact("spin-gauge-dragged.png"));
        ASSERT_TRUE(c.Turn());
        Settle();
        EXPECT_TRUE(QtTesting::WaitUntil([&] { return !QtTesting::WindowVisible(degree.Popup()); }, 5000));
        EXPECT_TRUE(QtTesting::WaitUntil([&] { return degree.Value() == 45; }, 5000)) << degree.Value();
        // The rest of the drag, and letting go, change nothing more.
        MoveTo(x + 120, y);
        Settle();
        Mouse("mouseup 1");
        Settle();
        EXPECT_EQ(degree.Value(), 45);
        EXPECT_EQ(degree.Text(), u"45");
        EXPECT_FALSE(degree.Buttons().DropDown());
        QtTesting::SaveScreenPicture(f, Artifact(std::string("spin-gauge-after-") + (c.Name[0] == 'E' ? "escape" : "alt-tab") + ".png"));
    }
    EXPECT_TRUE(pictured);
}

// A spin edit takes no paste, by whichever way the server's mouse brings
// one: the middle button's paste of the selection leaves the number as it
// was, and the right button's menu shows Cut and Paste greyed (pictured).
TEST_F(DesktopSpinGauge, TheMiddleButtonAndTheMenuPasteNothingIntoASpinEdit) {
    TFormMain& f = Create();
    ASSERT_TRUE(Activate(f)) << "the window manager did not activate the main window";
    TBMSpinEdit& degree = ShowDegree(f);
    ASSERT_TRUE(QtTesting::WindowVisible(degree));
    ASSERT_TRUE(QtTesting::SetSelectionText(u"123")) << "the X server has no selection";
    const TRect field = QtTesting::ScreenGeometry(degree);
    const int x = field.Left + 6, y = (field.Top + field.Bottom) / 2;
    ASSERT_TRUE(MoveTo(x, y) && Mouse("click 2"));
    Settle();
    EXPECT_EQ(degree.Text(), u"45");
    ASSERT_TRUE(Mouse("click 3"));
    Settle();
    EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact("spin-edit-context-menu.png")));
    const auto items = QtTesting::OpenEditMenuItems();
    VirtualDesktop::Xdotool("key Escape");
    Settle();
    std::map<std::string, bool> enabled(items.begin(), items.end());
    ASSERT_TRUE(enabled.count("edit-paste") && enabled.count("edit-cut") && enabled.count("edit-copy"));
    EXPECT_FALSE(enabled["edit-paste"]);
    EXPECT_FALSE(enabled["edit-cut"]);
    EXPECT_EQ(degree.Text(), u"45");
    EXPECT_EQ(degree.Value(), 45);
}
