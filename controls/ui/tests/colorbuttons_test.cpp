// Colour buttons: the palette's layout and cells, dropping it down under
// the button, picking a colour, tearing the palette off, and the colour
// dialog behind "Other Colors..." with its custom colours. Windows run on
// Qt's offscreen plugin.
#include <gtest/gtest.h>

#include <functional>

#include "controls/ui/bmspinedit.h"
#include "controls/ui/colorbuttons.h"
#include "controls/ui/ucforms.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/qt/qt_testing.h"
#include "controls/ui/tests/require_qt.h"

namespace {

// Shared set-up for the tests that need real windows: one TColorButton on a shown, activated form,
// with every colour it reports appended to selected. The button is given the form as its owner and
// is not deleted here. The event handler captures this, so a fixture must stay where it was built
// and not be copied.
struct TColorForm {
    TColorForm() : form(nullptr) {
        form.SetBounds(60, 60, 260, 120);
        button = new TColorButton(&form);
        button->SetBounds(20, 20, 40, 24);
        button->SetParent(&form);
        // The handler only records, so a test can check both how many events came and their order.
        button->OnColorSelected = [this](TComponent*, TColor color) { selected.push_back(color); };
        form.Show();
        QtTesting::ActivateWindow(form);
        QtTesting::ProcessEvents();
    }
    ~TColorForm() {
        // Runs while form and button still exist, since members are destroyed after this body. A
        // test may end with its palette open or torn off, and it is closed here before the form
        // goes.
        if (button->Palette().Visible()) button->Palette().Hide();
    }
    // Clicks a part of the palette in the middle.
    void ClickInPalette(TControl& part) {
        // Read at the moment of the click, in the palette's own coordinates, so it follows any
        // change of layout. For a cell at {25, 56, 43, 74} the click lands at (34, 65).
        const TRect r = part.BoundsRect();
        QtTesting::MouseClick(button->Palette(), (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
        QtTesting::ProcessEvents();
    }
    void DropDown() {
        TColorSpeedButton& arrow = button->ArrowButton();
        // A real click on the arrow half of the button, not a call of its DropDown method. The
        // arrow's Left is relative to the button, which is the window that gets the click.
        QtTesting::MouseClick(*button, arrow.Left() + arrow.Width() / 2, arrow.Height() / 2);
        // Waits up to two seconds for the window to show. The result is dropped, so a test that
        // depends on an open palette has to assert that itself.
        QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(button->Palette()); }, 2000);
    }
    TUcForm form;
    TColorButton* button;
    std::vector<TColor> selected;
};

TColor PixelAt(TWinControl& control, int x, int y) {
    // Four bytes a pixel with blue first, so x = 50 starts at byte 200 of the row and red is p[2].
    // The read takes what was last painted; callers first wait until NeedsPaint() is false, or
    // they would see old pixels.
    const uint8_t* p = control.NativeWindow()->Surface().ScanLine(y) + x * 4;
    return RGBColor(p[2], p[1], p[0]);
}

}  // namespace

// Pure layout arithmetic on a button without a parent, so no window is needed and REQUIRE_QT is
// left out.
TEST(ColorButton, LaysOutThePaletteAndKeepsItsMetricsAtTheirMinimum) {
    TColorButton button(nullptr);
    EXPECT_EQ(button.Width(), 35);
    EXPECT_EQ(button.Height(), 22);
    // 20 by 15 is below the minimum, so the size stays 35 by 22. The face takes 23 of that width
    // and the arrow begins where it ends.
    button.SetBounds(0, 0, 20, 15);
    EXPECT_EQ(button.Width(), 35);
    EXPECT_EQ(button.Height(), 22);
    EXPECT_EQ(button.FaceButton().Width(), 23);
    EXPECT_EQ(button.ArrowButton().Left(), 23);

    // With the drag bar. Width: two margins of 7 and eight cells of 18 make 158. Height: the
    // automatic cell ends at 34, five rows of 18 start at 38 and end at 128, the other button runs
    // from 132 to 154, and 4 more make 158.
    button.LayoutPalette(true);
    EXPECT_EQ(button.Palette().Width(), 158);
    EXPECT_EQ(button.Palette().Height(), 158);
    EXPECT_EQ(button.Palette().DragBarRect(), (TRect{4, 2, 154, 9}));
    EXPECT_EQ(button.AutomaticCell().BoundsRect(), (TRect{7, 12, 151, 34}));
    // Eight cells to a row, so cell 9 is the second cell of the second row: left 7 + 18 = 25, top
    // 38 + 18 = 56.
    EXPECT_EQ(button.Cell(9).BoundsRect(), (TRect{25, 56, 43, 74}));
    EXPECT_EQ(button.OtherButton().BoundsRect(), (TRect{7, 132, 151, 154}));
    // Without the bar everything moves up by 7: the height goes from 158 to 151 and the automatic
    // cell from 12 to 5.
    button.LayoutPalette(false);
    EXPECT_EQ(button.Palette().Height(), 151);
    EXPECT_EQ(button.AutomaticCell().Top(), 5);

    EXPECT_TRUE(button.WordStyle());
    // 10 is raised to the minimum of 18, the size it had before, yet setting a metric by hand
    // still ends the Word style.
    button.SetMetric(TColorButton::mColorSize, 10);
    EXPECT_EQ(button.ColorSize(), 18);
    EXPECT_FALSE(button.WordStyle());
    button.SetMetric(TColorButton::mColorSpace, 2);
    button.LayoutPalette(true);
    // Seven gaps of 2 between eight cells are added to the 158, which gives 172.
    EXPECT_EQ(button.Palette().Width(), 2 * 7 + 8 * 18 + 7 * 2);
    // Turning the style back on resets the metrics it governs, so the spacing of 2 set above is
    // lost.
    button.SetWordStyle(true);
    EXPECT_EQ(button.ColorSpace(), 0);
}

TEST(ColorButton, SelectingAColourPutsItsCellDownAndTellsOnce) {
    TColorButton button(nullptr);
    std::vector<TColor> selected;
    button.OnColorSelected = [&](TComponent*, TColor color) { selected.push_back(color); };
    EXPECT_EQ(button.SelectedColor(), clDefault);
    EXPECT_TRUE(button.AutomaticCell().Down());
    // The colour is already clDefault, and setting the current colour again raises no event.
    button.SetSelectedColor(clDefault);
    EXPECT_TRUE(selected.empty());

    button.SetSelectedColor(RGBColor(0x00, 0x33, 0x66));
    // Checks all 40 cells, so a cell left down from an earlier choice would be caught as well as
    // the wrong one going down.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(button.Cell(i).Down(), i == 4) << i;
    EXPECT_FALSE(button.AutomaticCell().Down());
    button.SetSelectedColor(RGBColor(0x00, 0x33, 0x66));
    // Two calls with the same colour, one event.
    ASSERT_EQ(selected.size(), 1u);

    button.SetSelectedColor(RGBColor(1, 2, 3));  // no cell holds it
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(button.Cell(i).Down()) << i;
    EXPECT_FALSE(button.AutomaticCell().Down());
    button.SetSelectedColor(clDefault);
    EXPECT_TRUE(button.AutomaticCell().Down());
    // Five calls were made and three of them changed the colour. The event follows changes made by
    // code as well as clicks, so a handler that sets the colour itself must expect to be called
    // again.
    EXPECT_EQ(selected, (std::vector<TColor>{RGBColor(0x00, 0x33, 0x66), RGBColor(1, 2, 3), clDefault}));
}

TEST(ColorButton, ThePaletteDropsDownUnderTheButtonAndASwatchClickSelects) {
    REQUIRE_QT();
    TColorForm f;
    f.DropDown();
    TColorPalette& palette = f.button->Palette();
    ASSERT_TRUE(QtTesting::WindowVisible(palette));
    // A docked palette is no tool window; it becomes one when it is torn off.
    EXPECT_FALSE(QtTesting::ToolWindow(palette));
    const TRect under = QtTesting::ScreenGeometry(*f.button);
    const TRect shown = QtTesting::ScreenGeometry(palette);
    EXPECT_EQ(shown.Left, under.Left);
    // The palette's top equals the button's bottom: they touch with no gap or overlap.
    EXPECT_EQ(shown.Top, under.Bottom);
    EXPECT_EQ(shown.Right - shown.Left, 158);
    EXPECT_TRUE(f.button->ArrowButton().Down());
    // The drag bar, lit while the mouse is over it.
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return !palette.NeedsPaint(); }, 2000));
    // (50, 5) lies inside the drag bar {4, 2, 154, 9}. ColorToRGB turns the system colour into the
    // plain RGB value that PixelAt returns.
    EXPECT_EQ(PixelAt(palette, 50, 5), ColorToRGB(static_cast<TColor>(0x80000003)));
    QtTesting::MouseMove(palette, 50, 5);
    // The move only asks for a repaint, so the new colour can be read once that has been done.
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return !palette.NeedsPaint(); }, 2000));
    EXPECT_EQ(PixelAt(palette, 50, 5), ColorToRGB(static_cast<TColor>(0x80000002)));

    // Cell 13 holds pure blue.
    f.ClickInPalette(f.button->Cell(13));
    // A pick in a docked palette closes it and lets the arrow up again, besides reporting the
    // colour.
    EXPECT_FALSE(QtTesting::WindowVisible(palette));
    EXPECT_FALSE(f.button->ArrowButton().Down());
    EXPECT_EQ(f.selected, (std::vector<TColor>{RGBColor(0, 0, 255)}));
    EXPECT_EQ(f.button->SelectedColor(), RGBColor(0, 0, 255));
    EXPECT_TRUE(f.button->Cell(13).Down());

    // The face's swatch shows it: a 16 by 4 bar under the glyph.
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return !f.button->NeedsPaint(); }, 2000));
    const int w = f.button->FaceButton().Width(), h = f.button->FaceButton().Height();
    // The bar is centred on the face and starts 4 below its middle. On a face 23 wide x is 12 - 8
    // = 4, and the samples at 5, 12 and 18 lie near both ends and in the middle. y + 2 is inside
    // the four rows.
    const int x = (w + 1) / 2 - 8, y = (h + 1) / 2 + 4;
    for (int dx : {1, 8, 14}) EXPECT_EQ(PixelAt(*f.button, x + dx, y + 2), RGBColor(0, 0, 255)) << dx;
    // A cell of the palette shows its colour too.
    const TRect cell = f.button->Cell(26).BoundsRect();
    // The palette is closed by now; its surface is still read, so this checks what was painted and
    // not what is on the screen.
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return !palette.NeedsPaint(); }, 2000));
    EXPECT_EQ(PixelAt(palette, (cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2), RGBColor(255, 255, 0));

    // Automatic gives the default colour back.
    f.DropDown();
    f.ClickInPalette(f.button->AutomaticCell());
    EXPECT_EQ(f.button->SelectedColor(), clDefault);
    // The blue from before and now clDefault: going back to automatic is reported like any other
    // choice.
    EXPECT_EQ(f.selected.size(), 2u);
}

// An open palette traps nothing: whichever way the user turns elsewhere,
// as the window system delivers it (the palette has every press and key
// while it shows), it closes up, no colour is chosen, and a press or key
// meant for the form reaches it.
TEST(ColorButton, AnOpenPaletteClosesUpChangingNothingWhereverTheUserTurns) {
    REQUIRE_QT();
    TColorForm f;
    auto* edit = new TUcEdit(&f.form);
    edit->SetBounds(100, 16, 80, 24);
    edit->SetParent(&f.form);
    auto* press = new TUcButton(&f.form);
    // Beside the palette, which drops down under the button.
    press->SetBounds(185, 60, 70, 28);
    press->SetParent(&f.form);
    int pressed = 0;
    press->OnClick = [&](TComponent*) { ++pressed; };
    TColorPalette& palette = f.button->Palette();
    const TColorSpeedButton& arrow = f.button->ArrowButton();
    // Turn is what the user does while the palette is open. Then is an extra check or clean-up for
    // that case and may be null.
    struct TCase {
        const char* Name;
        std::function<void()> Turn, Then;
    };
    // The lambdas capture by reference and all cases share one form, so each case has to leave it
    // usable for the next one.
    const TCase cases[] = {
        {"Escape", [&] { QtTesting::SystemKeyClick(palette, VK_ESCAPE, u"\x1b"); }, nullptr},
        {"Enter", [&] { QtTesting::SystemKeyClick(palette, VK_RETURN, u"\r"); }, nullptr},
        {"Alt", [&] { QtTesting::SystemKeyClick(palette, VK_MENU, u""); }, nullptr},
        {"a second press on the arrow",
         [&] { QtTesting::SystemMouseClick(*f.button, arrow.Left() + arrow.Width() / 2, arrow.Height() / 2); }, nullptr},
        {"a press on the face", [&] { QtTesting::SystemMouseClick(*f.button, 5, 5); }, nullptr},
        {"a press on a button of the form", [&] { QtTesting::SystemMouseClick(*press, 35, 14); },
         [&] { EXPECT_EQ(pressed, 1); }},
        {"a key typed", [&] { QtTesting::SystemKeyClick(palette, 0, u"x"); },
         [&] { EXPECT_TRUE(QtTesting::WaitUntil([&] { return edit->Text() == u"x"; }, 1000)) << UcSystem::WideToUtf8(edit->Text()); }},
        {"the form hiding", [&] { f.form.Hide(); },
         [&] {
             // A hidden form could take neither the closing click of this test nor another
             // drop-down, so it is shown and activated again.
             f.form.Show();
             QtTesting::ActivateWindow(f.form);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Dropped down as the arrow does, the keyboard left in the edit.
        edit->SetFocus();
        // Lets the focus change settle before the palette opens, because the typed key is expected
        // to end up in this edit.
        QtTesting::ProcessEvents(20);
        f.button->DropDown();
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(palette); }, 2000));
        c.Turn();
        QtTesting::ProcessEvents(50);
        EXPECT_FALSE(QtTesting::WindowVisible(palette));
        // Both sides are checked: the toolkit's window is gone and the control itself knows that
        // it is hidden.
        EXPECT_FALSE(palette.Visible());
        EXPECT_FALSE(f.button->ArrowButton().Down());
        EXPECT_TRUE(f.selected.empty());
        EXPECT_EQ(f.button->SelectedColor(), clDefault);
        if (c.Then) c.Then();
    }
    // The form takes presses and keys again, the palette opens again.
    QtTesting::SystemMouseClick(*press, 35, 14);
    // One press came from the case in the table and one from the click just made. A higher count
    // would mean a press was delivered twice.
    EXPECT_EQ(pressed, 2);
    f.DropDown();
    f.ClickInPalette(f.button->Cell(13));
    EXPECT_EQ(f.selected, (std::vector<TColor>{RGBColor(0, 0, 255)}));
}

TEST(ColorButton, NearTheScreensCornerThePaletteOpensAboveAndEndsAtTheRightEdge) {
    REQUIRE_QT();
    TColorForm f;
    // Taken before the move: the differences between at and frame give the button's offset inside
    // the form. With a work area ending at 800 and the button's right edge 60 into the form, the
    // form goes to 800 - 40 - 60 = 700.
    const TRect work = Application().Backend().WorkArea();
    const TRect at = QtTesting::ScreenGeometry(*f.button);
    const TRect frame = QtTesting::ScreenGeometry(f.form);
    // The button's right edge 40 pixels from the screen's, its bottom 10
    // from the screen's.
    f.form.SetBounds(work.Right - 40 - (at.Right - frame.Left), work.Bottom - 10 - (at.Bottom - frame.Top), f.form.Width(),
                     f.form.Height());
    QtTesting::ProcessEvents(20);
    f.DropDown();
    const TRect under = QtTesting::ScreenGeometry(*f.button);
    const TRect shown = QtTesting::ScreenGeometry(f.button->Palette());
    // The checks below mean something only if the form really went where it was put, so this one
    // stops the test.
    ASSERT_EQ(under.Bottom, work.Bottom - 10);
    // Aligned with the button's left edge, 80 pixels from the border, a palette 158 wide would
    // stick out by 78. It is shifted left until it just fits.
    EXPECT_EQ(shown.Right, work.Right);
    // Ten pixels are left below the button, too few for the palette, so its bottom meets the
    // button's top.
    EXPECT_EQ(shown.Bottom, under.Top);
}

TEST(ColorButton, ATornOffPaletteStaysOpenAsAToolWindow) {
    REQUIRE_QT();
    TColorForm f;
    f.DropDown();
    TColorPalette& palette = f.button->Palette();
    const TRect bar = palette.DragBarRect();
    // The middle of the bar {4, 2, 154, 9} is (79, 5). A press elsewhere would land on a cell or
    // the border and not start the drag.
    const int x = (bar.Left + bar.Right) / 2, y = (bar.Top + bar.Bottom) / 2;
    QtTesting::MousePress(palette, x, y);
    QtTesting::MouseDrag(palette, x + 30, y + 20);
    QtTesting::MouseRelease(palette, x + 30, y + 20);
    // Waits for both conditions, as tearing off changes the kind of window and it has to be
    // showing again before it is examined.
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return palette.TornOff() && QtTesting::WindowVisible(palette); }, 2000));
    EXPECT_TRUE(QtTesting::ToolWindow(palette));
    EXPECT_EQ(QtTesting::WindowTitle(palette), u"Text Color Window");
    EXPECT_EQ(palette.Height(), 151);  // no drag bar any more
    EXPECT_FALSE(f.button->ArrowButton().Down());

    // Picking leaves it open.
    f.ClickInPalette(f.button->Cell(16));
    EXPECT_TRUE(QtTesting::WindowVisible(palette));
    EXPECT_EQ(f.button->SelectedColor(), RGBColor(255, 0, 0));
    f.ClickInPalette(f.button->Cell(27));
    EXPECT_TRUE(QtTesting::WindowVisible(palette));
    // Two picks in a row, each reported, with no need to open the palette in between.
    EXPECT_EQ(f.selected, (std::vector<TColor>{RGBColor(255, 0, 0), RGBColor(0, 255, 0)}));

    // Switching the drag bar off closes it and docks it again.
    f.button->SetDropDownMove(false);
    EXPECT_FALSE(QtTesting::WindowVisible(palette));
    EXPECT_FALSE(palette.TornOff());
    f.DropDown();
    // The same 151 as when torn off, but now because dragging is disabled; the palette is docked
    // all the same.
    EXPECT_EQ(palette.Height(), 151);
    EXPECT_FALSE(QtTesting::ToolWindow(palette));
}

TEST(ColorButton, OtherColoursAsksTheColourDialogAndKeepsItsCustomColours) {
    REQUIRE_QT();
    TColorForm f;
    f.button->SetSelectedColor(RGBColor(10, 20, 30));
    // The colour set by code raised an event too; it is dropped so that the later checks count
    // only what the dialog does.
    f.selected.clear();
    f.button->SetCustomColors({"ColorA=563412"});
    // The dialog is driven from a toolkit timer, which runs inside its loop.
    uint32_t shownCustom = 0;
    bool driven = false;
    // Declared after the variables its handler refers to, so it is destroyed before them. The
    // click on the other button returns once the dialog is closed, which is why something else has
    // to drive the dialog meanwhile.
    TTimer driver(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        // False as long as no dialog is up; the next tick, 20 ms later, tries again.
        if (!QtTesting::ColorDialogCustomColor(0, shownCustom)) return;
        driven = QtTesting::AcceptColorDialog(static_cast<uint32_t>(RGBColor(0x11, 0x22, 0x33)), 1);
        // Stopped once the dialog has been answered, so that later ticks do not look for another
        // one.
        driver.SetEnabled(false);
    };
    f.DropDown();
    f.ClickInPalette(f.button->OtherButton());
    ASSERT_TRUE(driven);
    // The text after "ColorA=" is read as hexadecimal and handed to the dialog as its first custom
    // colour.
    EXPECT_EQ(shownCustom, 0x563412u);
    EXPECT_FALSE(QtTesting::WindowVisible(f.button->Palette()));
    EXPECT_EQ(f.button->SelectedColor(), RGBColor(0x11, 0x22, 0x33));
    EXPECT_EQ(f.selected, (std::vector<TColor>{RGBColor(0x11, 0x22, 0x33)}));
    const std::vector<std::string> custom = f.button->CustomColors();
    // One colour was given but 16 come back, named A to P. The unused last one reads FFFFFF.
    ASSERT_EQ(custom.size(), 16u);
    EXPECT_EQ(custom[0], "ColorA=563412");
    // The hex digits are the colour's number, with red in the lowest byte: RGBColor(0x11, 0x22,
    // 0x33) is written 332211.
    EXPECT_EQ(custom[1], "ColorB=332211");
    EXPECT_EQ(custom[15], "ColorP=FFFFFF");

    // A cancelled dialog changes nothing but still keeps the custom colours.
    driver.OnTimer = [&](TComponent*) {
        if (QtTesting::CloseModal()) driver.SetEnabled(false);
    };
    // Must be running before the click, which does not come back until the dialog closes.
    driver.SetEnabled(true);
    f.DropDown();
    f.ClickInPalette(f.button->OtherButton());
    EXPECT_EQ(f.button->SelectedColor(), RGBColor(0x11, 0x22, 0x33));
    EXPECT_EQ(f.selected.size(), 1u);
    EXPECT_EQ(f.button->CustomColors()[1], "ColorB=332211");
}

// A form with spin edits and colour buttons as the program's forms use them,
// saved for a person to look at (in the test's working folder).
TEST(ColorButton, AFormOfSpinEditsAndColourButtonsIsSavedAsAPicture) {
    REQUIRE_QT();
    TColorForm f;
    f.form.SetBounds(60, 60, 360, 330);
    f.button->SetSelectedColor(RGBColor(0xFF, 0x66, 0x00));
    auto* background = new TColorButton(&f.form);
    background->SetBounds(80, 20, 40, 24);
    background->SetGlyphType(TGlyphType::gtBackGround);
    background->SetSelectedColor(RGBColor(0x33, 0x99, 0x66));
    background->SetParent(&f.form);
    auto* lines = new TColorButton(&f.form);
    lines->SetBounds(140, 20, 40, 24);
    lines->SetGlyphType(TGlyphType::gtLines);
    lines->SetParent(&f.form);
    const TColorSpeedButton& arrow = f.button->ArrowButton();
    auto* angle = new TBMSpinEdit(&f.form);
    angle->SetBounds(20, 60, 130, 30);
    angle->SetMaxValue(360);
    angle->SetPrecision(0);
    angle->SetValueUnit(u"°");
    angle->SetGuageHeight(5);
    angle->SetValue(270);
    angle->SetParent(&f.form);
    auto* offset = new TBMSpinEdit(&f.form);
    offset->SetBounds(170, 60, 150, 30);
    offset->SetMinValue(-100);
    offset->SetMaxValue(100);
    offset->SetGaugeAroundCenter(0);
    offset->SetGuageHeight(5);
    offset->SetValueUnit(u"px");
    offset->SetValue(40);
    offset->SetParent(&f.form);
    QtTesting::ProcessEvents(50);
    f.DropDown();
    // Puts the cell down directly for the picture, without selecting its colour, so the button's
    // face keeps the orange set above.
    f.button->Cell(9).SetDown(true);
    QtTesting::ProcessEvents(50);
    // The test fails if a picture can't be saved; how it looks is not compared with anything.
    ASSERT_TRUE(QtTesting::SaveWindowPicture(f.form, "colour-buttons-form.png"));
    ASSERT_TRUE(QtTesting::SaveWindowPicture(f.button->Palette(), "colour-buttons-palette.png"));
    (void)arrow;
}
