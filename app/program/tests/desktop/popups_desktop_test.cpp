// Every kind of pop-up of the main window on a real X server with a window
// manager (openbox on Xvfb), driven by the server's mouse and keys
// (xdotool): a colour palette, a drop-down list and a pop-up menu, each
// turned away from by a click on the navigation pane, a click on a check
// box and Alt+Tab. Each closes changing nothing; the click that closed a
// drop-down goes on to where it was aimed (the check box turns), the one
// that closed a menu goes no further, as on X; and the window takes the
// next click at once. Pictures go to the build's artifacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/program/nav_pane.h"
#include "app/program/tests/desktop/desktop_window.h"
#include "controls/ui/colorbuttons.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucmenus.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "platform/ui/qt/virtual_desktop.h"

namespace {

class DesktopPopUps : public DesktopWindow {
protected:
    // A check box is clicked on its box, at its left.
    static bool ClickBox(TWinControl& box) {
        const TRect at = QtTesting::ScreenGeometry(box);
        return Click(at.Left + 8, (at.Top + at.Bottom) / 2);
    }
};

}  // namespace

TEST_F(DesktopPopUps, EachPopUpClosesOnAClickElsewhereOrAltTabAndNoClickIsLost) {
    TFormMain& f = Create();
    ASSERT_TRUE(Focused(f)) << "the window manager did not activate the main window";
    f.ShowPage(f.TabLayout);
    f.ChkPreloader->SetChecked(true);
    f.ChkPreloaderClick();
    Settle();
    // Another window to go to with Alt+Tab.
    TUcForm other(nullptr);
    other.SetBounds(700, 500, 200, 120);
    other.SetCaption(u"Other window");
    other.Show();
    ASSERT_TRUE(Activate(f));

    TColorButton& colour = *f.ColorPl;
    const TColor colourBefore = colour.SelectedColor();
    TUcComboBox& list = *f.CmbPreLoader;
    const int listBefore = list.ItemIndex();
    ASSERT_GE(list.Items().Count(), 2);
    bool menuShown = false;
    f.PopupMenuProject->OnPopup = [&](TComponent*) { menuShown = true; };

    struct TPopUp {
        const char* Name;
        std::function<bool()> Open;  // true once it shows (or, for a menu, is asked to)
        std::function<bool()> Shown;
        // A menu is closed by the click outside it, which goes no further,
        // as X's menus do; a drop-down lets it on.
        bool Menu = false;
    };
    const TPopUp popUps[] = {
        {"colour palette",
         [&] {
             const TRect at = QtTesting::ScreenGeometry(colour);
             return Click({at.Right - colour.DropDownWidth(), at.Top, at.Right, at.Bottom}) &&
                    QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(colour.Palette()); }, 5000);
         },
         [&] { return QtTesting::WindowVisible(colour.Palette()) || colour.Palette().Visible(); }},
        {"drop-down list",
         [&] {
             return Click(QtTesting::ScreenGeometry(list)) &&
                    QtTesting::WaitUntil([&] { return QtTesting::ComboPopupVisible(list); }, 5000);
         },
         [&] { return QtTesting::ComboPopupVisible(list); }},
        // The menu runs a loop of its own from the click on its button: the
        // test goes on by the server's queue, without serving the program.
        {"pop-up menu",
         [&] {
             menuShown = false;
             const bool clicked = Click(QtTesting::ScreenGeometry(*f.BtnProject));
             std::this_thread::sleep_for(std::chrono::milliseconds(400));
             return clicked;
         },
         [&] { return QtTesting::PopupOpen(); },
         true},
    };
    const TRect navLink = f.NavLinkRect(f.NavLayout);
    const TRect nav = QtTesting::ScreenGeometry(NavBarWindow(f.NavBarMain));
    struct TTurn {
        const char* Name;
        std::function<bool()> Turn;
        bool ClickGoesOn;  // the turn is a click on the check box ChkCompress
    };
    const TTurn turns[] = {
        {"a click on the navigation pane",
         [&] {
             return Click((nav.Left + navLink.Left + nav.Left + navLink.Right) / 2,
                          (nav.Top + navLink.Top + nav.Top + navLink.Bottom) / 2);
         },
         false},
        {"a click on a check box", [&] { return ClickBox(*f.ChkCompress); }, true},
        {"Alt+Tab", [&] { return AltTab(); }, false},
    };
    for (const TPopUp& popUp : popUps) {
        for (const TTurn& turn : turns) {
            SCOPED_TRACE(std::string(popUp.Name) + ", " + turn.Name);
            f.ShowPage(f.TabLayout);
            ASSERT_TRUE(Activate(f));
            Settle();
            const bool compress = f.ChkCompress->Checked();
            ASSERT_TRUE(popUp.Open());
            if (!popUp.Menu) {
                Settle();
                EXPECT_TRUE(popUp.Shown());
                if (&turn == &turns[0]) {
                    std::string name = popUp.Name;
                    std::replace(name.begin(), name.end(), ' ', '-');
                    QtTesting::SaveScreenPicture(f, Artifact("popup-open-" + name + ".png"));
                }
            }
            ASSERT_TRUE(turn.Turn());
            EXPECT_TRUE(QtTesting::WaitUntil([&] { return !popUp.Shown(); }, 5000));
            Settle();
            if (popUp.Menu) EXPECT_TRUE(menuShown);
            // The click that closed it went on; nothing else changed.
            EXPECT_EQ(f.ChkCompress->Checked(), turn.ClickGoesOn && !popUp.Menu ? !compress : compress);
            EXPECT_EQ(colour.SelectedColor(), colourBefore);
            EXPECT_EQ(list.ItemIndex(), listBefore);
            EXPECT_TRUE(f.TabLayout->Visible());
            // The next click in the window is its own.
            ASSERT_TRUE(Activate(f));
            const bool loop = f.ChkLoop->Checked();
            ASSERT_TRUE(ClickBox(*f.ChkLoop));
            EXPECT_TRUE(QtTesting::WaitUntil([&] { return f.ChkLoop->Checked() != loop; }, 3000));
            Settle();
        }
    }
    QtTesting::SaveScreenPicture(f, Artifact("popups-closed-main-window.png"));
}
