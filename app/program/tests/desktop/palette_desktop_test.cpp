// The colour palettes on a real X server with a window manager (openbox on
// Xvfb), driven by the server's keys and mouse (xdotool): an open palette
// has every press and key of the program, and closes up, changing no
// colour, wherever the person turns (Escape, the arrow again, the
// navigation pane, the desktop, Alt+Tab to another window); the windows
// take keys and clicks again at once. In the font style dialog, Cancel
// works after the palette closed. Pictures of the open palettes go to the
// build's artifacts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "app/program/form_font_option.h"
#include "app/program/tests/desktop/desktop_window.h"
#include "controls/ui/colorbuttons.h"
#include "controls/ui/ucforms.h"
#include "platform/ui/qt/virtual_desktop.h"

namespace {

class DesktopPalette : public DesktopWindow {
protected:
    static bool Key(const std::string& keys) { return VirtualDesktop::Xdotool("key --clearmodifiers " + keys); }
    // The arrow of a colour button on the screen.
    static TRect ArrowRect(TColorButton& button) {
        const TRect at = QtTesting::ScreenGeometry(button);
        return {at.Right - button.DropDownWidth(), at.Top, at.Right, at.Bottom};
    }
    // Drops the palette down with a click on its arrow.
    static bool Open(TColorButton& button) {
        return Click(ArrowRect(button)) &&
               QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(button.Palette()); }, 5000);
    }
    static bool Closed(TColorButton& button) {
        return QtTesting::WaitUntil(
            [&] { return !QtTesting::WindowVisible(button.Palette()) && !button.Palette().Visible(); }, 5000);
    }
};

}  // namespace

TEST_F(DesktopPalette, AnOpenPaletteClosesUpWhereverThePersonTurnsChangingNoColour) {
    TFormMain& f = Create();
    ASSERT_TRUE(Focused(f)) << "the window manager did not activate the main window";
    f.ShowPage(f.TabLayout);
    f.ChkBorder->SetChecked(true);
    f.ChkBorderClick();
    Settle();
    TColorButton& border = *f.ColorBorder;
    const TColor before = border.SelectedColor();
    // Another window to go to with Alt+Tab.
    TUcForm other(nullptr);
    other.SetBounds(700, 500, 200, 120);
    other.SetCaption(u"Other window");
    other.Show();
    ASSERT_TRUE(Activate(f));
    const TRect main = QtTesting::ScreenGeometry(f);
    // The navigation pane runs down the window's left side.
    const TRect pane{main.Left, main.Top + 60, main.Left + 60, main.Bottom - 10};
    struct TCase {
        const char* Name;
        std::function<bool()> Turn;
    };
    const TCase cases[] = {
        {"Escape", [&] { return Key("Escape"); }},
        {"the arrow again", [&] { return Click(ArrowRect(border)); }},
        {"the navigation pane", [&] { return Click(pane.Left + 8, pane.Bottom - 8); }},
        {"the desktop", [&] { return Click(std::min(main.Right + 20, 1016), 760); }},
        {"Alt+Tab", [] { return AltTab(); }},
    };
    bool pictured = false;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        f.ShowPage(f.TabLayout);
        ASSERT_TRUE(Activate(f));
        Settle();
        ASSERT_TRUE(Open(border));
        Settle();
        if (!pictured) {
            pictured = QtTesting::SaveScreenPicture(f, Artifact("palette-open-main-window.png"));
            QtTesting::SaveScreenPicture(border.Palette(), Artifact("palette-open.png"));
        }
        ASSERT_TRUE(c.Turn());
        EXPECT_TRUE(Closed(border));
        EXPECT_FALSE(border.ArrowButton().Down());
        EXPECT_EQ(border.SelectedColor(), before);
        Settle();
    }
    EXPECT_TRUE(pictured);
    // The arrow clicked twice at once, as a double click: the second click
    // closes what the first dropped down.
    {
        SCOPED_TRACE("the arrow twice at once");
        ASSERT_TRUE(Activate(f));
        Settle();
        const TRect arrow = ArrowRect(border);
        ASSERT_TRUE(VirtualDesktop::Xdotool("mousemove " + std::to_string((arrow.Left + arrow.Right) / 2) + " " +
                                            std::to_string((arrow.Top + arrow.Bottom) / 2) +
                                            " click --repeat 2 --delay 120 1"));
        QtTesting::ProcessEvents(1000);
        EXPECT_TRUE(Closed(border));
        EXPECT_FALSE(border.ArrowButton().Down());
        EXPECT_EQ(border.SelectedColor(), before);
    }
    // The window takes clicks and keys: a click on a check box turns it,
    // and Space turns it back.
    f.ShowPage(f.TabLayout);
    ASSERT_TRUE(Activate(f));
    Settle();
    const bool compress = f.ChkCompress->Checked();
    const TRect box = QtTesting::ScreenGeometry(*f.ChkCompress);
    ASSERT_TRUE(Click(box.Left + 8, (box.Top + box.Bottom) / 2));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return f.ChkCompress->Checked() != compress; }, 5000));
    ASSERT_TRUE(Key("space"));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return f.ChkCompress->Checked() == compress; }, 5000));
    QtTesting::SaveScreenPicture(f, Artifact("palette-closed-main-window.png"));
}

TEST_F(DesktopPalette, InTheFontStyleDialogEscapeClosesThePaletteAndCancelThenChangesNothing) {
    TFormMain& f = Create();
    ASSERT_TRUE(Focused(f));
    f.CmbFontFormat->SetItemIndex(0);
    const auto styles = [&] {
        std::string text;
        for (const auto& style : f.Project().CmbFontFormat)
            text += UcSystem::WideToUtf8(style->Name) + " " + std::to_string(style->Size) + " " +
                    std::to_string(style->BorderColor) + " " + std::to_string(style->FillBeginColor) + ";";
        return text;
    };
    const std::string before = styles();
    TFormFontOption& dialog = *f.FormFontOption();
    enum { kWaiting, kOpened, kClosed, kCancelled } step = kWaiting;
    bool gaveUp = false, stillOpen = false;
    TTimer driver(nullptr), stop(nullptr);
    driver.SetInterval(50);
    driver.OnTimer = [&](TComponent*) {
        if (step != kWaiting || !dialog.Visible() || VirtualDesktop::FocusedWindowTitle() != dialog.GetText()) return;
        driver.SetEnabled(false);
        Settle();
        TColorButton& fill = *dialog.ColorFontFillStart;
        if (!Open(fill)) return;
        step = kOpened;
        Settle();
        QtTesting::SaveScreenPicture(dialog, Artifact("palette-open-font-style.png"));
        Key("Escape");
        if (!Closed(fill)) return;
        step = kClosed;
        Settle();
        stillOpen = dialog.Visible();
        // The button gives the dialog its result; the dialog closes once
        // this driver has returned to its loop.
        Click(QtTesting::ScreenGeometry(*dialog.BtnCancel));
        if (QtTesting::WaitUntil([&] { return dialog.ModalResult == mrCancel; }, 5000)) step = kCancelled;
    };
    stop.SetInterval(60000);
    stop.OnTimer = [&](TComponent*) {
        gaveUp = true;
        dialog.ModalResult = mrCancel;
    };
    driver.SetEnabled(true);
    stop.SetEnabled(true);
    f.BtnEditFontFormatClick();
    driver.SetEnabled(false);
    stop.SetEnabled(false);
    EXPECT_EQ(step, kCancelled);
    EXPECT_TRUE(stillOpen) << "Escape closed the dialog with the palette";
    EXPECT_FALSE(gaveUp);
    EXPECT_EQ(styles(), before);
}
