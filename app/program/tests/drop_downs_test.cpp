// Every drop-down of the program's windows, found by walking them: each
// colour button's palette and each spin edit's gauge, in the main window
// and the font style dialog. Each closes up on Escape (and a palette on a
// second press on its arrow, as the window system delivers it), changing
// nothing of the project. The main window's palettes and lists close on a
// click elsewhere, on Alt and when the program loses the keyboard, and no
// click is lost. Windows run on Qt's offscreen plugin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program/form_font_option.h"
#include "app/program/form_preview.h"
#include "app/program/nav_pane.h"
#include "app/program/tests/background_window.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/colorbuttons.h"
#include "controls/ui/ucstdctrls.h"
#include "platform/ui/qt/qt_testing_ctrls.h"

namespace {

template <class Kind>
void Collect(TComponent& owner, std::vector<Kind*>& found) {
    if (auto* one = dynamic_cast<Kind*>(&owner)) found.push_back(one);
    for (int i = 0; i < owner.ComponentCount(); ++i) Collect(*owner.Components(i), found);
}

class DropDowns : public BackgroundWindow {
protected:
    // Shows the page of the main window a control lies on.
    static void ShowPageOf(TFormMain& f, TControl& control) {
        for (TControl* at = &control; at; at = at->Parent())
            if (auto* page = dynamic_cast<TPagePanel*>(at)) f.ShowPage(page);
        QtTesting::ProcessEvents(20);
    }
    std::string Saved(TFormMain& f) {
        const std::filesystem::path file = root / "saved.ini";
        EXPECT_TRUE(f.SaveProjectAs(UcSystem::Utf8ToWide(file.string())));
        return ReadFile(file);
    }
    static std::string ReadFile(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace

TEST_F(DropDowns, EveryColourPaletteAndGaugeClosesUpOnEscapeChangingNothing) {
    ShippedBackgrounds();
    TFormMain& f = Create();
    TFormFontOption& dialog = *f.FormFontOption();
    std::vector<TColorButton*> buttons;
    std::vector<TBMSpinEdit*> spins;
    Collect(f, buttons);
    Collect(f, spins);
    // The main window's six (border, preloader and its background, the
    // background's solid colour and gradient ends) and the dialog's three.
    ASSERT_EQ(buttons.size(), 6u + 3u);
    ASSERT_GE(spins.size(), 2u);
    const std::string before = Saved(f);
    dialog.Show();
    for (TColorButton* button : buttons) {
        SCOPED_TRACE(UcSystem::WideToUtf8(button->Owner() == &dialog ? u"font style dialog" : u"main window") + " " +
                     std::to_string(button->Left()) + "," + std::to_string(button->Top()));
        if (button->Owner() != &dialog) ShowPageOf(f, *button);
        button->SetEnabled(true);
        TCustomForm& window = *GetParentForm(button);
        QtTesting::ActivateWindow(window);
        const TColor colour = button->SelectedColor();
        const TColorSpeedButton& arrow = button->ArrowButton();
        for (int way = 0; way < 2; ++way) {
            QtTesting::MouseClick(*button, arrow.Left() + arrow.Width() / 2, arrow.Height() / 2);
            ASSERT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(button->Palette()); }, 2000));
            if (way == 0) QtTesting::SystemKeyClick(button->Palette(), VK_ESCAPE, u"\x1b");
            else QtTesting::SystemMouseClick(*button, arrow.Left() + arrow.Width() / 2, arrow.Height() / 2);
            QtTesting::ProcessEvents(20);
            EXPECT_FALSE(QtTesting::WindowVisible(button->Palette())) << way;
            EXPECT_FALSE(button->ArrowButton().Down()) << way;
            EXPECT_EQ(button->SelectedColor(), colour) << way;
            EXPECT_TRUE(window.Visible());
        }
    }
    dialog.Hide();
    for (TBMSpinEdit* spin : spins) {
        if (!spin->Buttons().DropVisible || spin->Owner() == &dialog) continue;
        SCOPED_TRACE(std::to_string(spin->Left()) + "," + std::to_string(spin->Top()));
        ShowPageOf(f, *spin);
        if (!spin->Showing() || !spin->Enabled()) continue;
        const double value = spin->Value();
        const int x = 15 + TBMSpinButtons::DropWidth / 2;
        QtTesting::MousePress(spin->Buttons(), x, 5);
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(spin->Popup()); }, 2000));
        QtTesting::MouseDrag(spin->Buttons(), x + 300, 5);
        QtTesting::KeyClickFocused(VK_ESCAPE, u"\x1b");
        QtTesting::ProcessEvents(20);
        EXPECT_FALSE(QtTesting::WindowVisible(spin->Popup()));
        QtTesting::MouseRelease(spin->Buttons(), x + 300, 5);
        EXPECT_DOUBLE_EQ(spin->Value(), value);
    }
    EXPECT_EQ(Saved(f), before);
}

TEST_F(DropDowns, EachPaletteAndListClosesOnAClickElsewhereAltOrLeavingAndNoClickIsLost) {
    TFormMain& f = Create();
    QtTesting::ActivateWindow(f);
    std::vector<TColorButton*> buttons;
    std::vector<TUcCustomComboBox*> lists;
    Collect(f, buttons);
    Collect(f, lists);
    struct TDropDown {
        std::string Name;
        TWinControl* Control;
        std::function<void()> Open;
        std::function<bool()> Shown;
        std::function<int64_t()> State;  // what the user would change in it
    };
    std::vector<TDropDown> dropDowns;
    for (TColorButton* button : buttons) {
        if (GetParentForm(button) != &f) continue;
        dropDowns.push_back({"palette at " + std::to_string(button->Left()) + "," + std::to_string(button->Top()), button,
                             [button] {
                                 const TColorSpeedButton& arrow = button->ArrowButton();
                                 QtTesting::MouseClick(*button, arrow.Left() + arrow.Width() / 2, arrow.Height() / 2);
                             },
                             [button] { return QtTesting::WindowVisible(button->Palette()) || button->Palette().Visible(); },
                             [button] { return static_cast<int64_t>(button->SelectedColor()); }});
    }
    for (TUcCustomComboBox* list : lists) {
        if (GetParentForm(list) != &f || list->Items().Count() < 2) continue;
        dropDowns.push_back({"list at " + std::to_string(list->Left()) + "," + std::to_string(list->Top()), list,
                             [list] { QtTesting::SystemMouseClick(*list, list->Width() - 8, list->Height() / 2); },  // its arrow
                             [list] { return QtTesting::ComboPopupVisible(*list); },
                             [list] { return static_cast<int64_t>(list->ItemIndex()) * 65536 + list->Items().Count(); }});
    }
    // Six palettes; the lists of the pages (preloader, link targets, text
    // alignment, font styles, picture places, gradient).
    ASSERT_EQ(std::count_if(dropDowns.begin(), dropDowns.end(), [](const TDropDown& d) { return d.Name[0] == 'p'; }), 6);
    ASSERT_GE(dropDowns.size(), 6u + 6u);
    const TRect link = f.NavLinkRect(f.NavLayout);
    TWinControl& nav = NavBarWindow(f.NavBarMain);
    struct TTurn {
        const char* Name;
        std::function<void(TDropDown&)> Turn;
    };
    const TTurn turns[] = {
        // Pressed and let go at once, while the drop-down holds the mouse.
        {"a click on a link of the navigation pane",
         [&](TDropDown&) { QtTesting::SystemQuickClick(nav, (link.Left + link.Right) / 2, (link.Top + link.Bottom) / 2); }},
        {"Alt", [&](TDropDown& d) { QtTesting::SystemKeyClick(*GetParentForm(d.Control), VK_MENU, u""); }},
        {"another program's window", [&](TDropDown&) { QtTesting::DeactivateApplication(); }},
    };
    size_t tried = 0;
    for (TDropDown& d : dropDowns) {
        for (const TTurn& turn : turns) {
            SCOPED_TRACE(d.Name + ", " + turn.Name);
            ShowPageOf(f, *d.Control);
            d.Control->SetEnabled(true);
            // (A stage's lists show with a stage chosen.)
            if (!d.Control->Showing()) continue;
            ++tried;
            QtTesting::ActivateWindow(f);
            const int64_t state = d.State();
            d.Open();
            ASSERT_TRUE(QtTesting::WaitUntil(d.Shown, 2000));
            turn.Turn(d);
            QtTesting::ProcessEvents(20);
            EXPECT_FALSE(d.Shown());
            EXPECT_EQ(d.State(), state);
            // The link clicked shows its page; and the next click is the
            // window's.
            if (turn.Name[0] == 'a' && turn.Name[1] == ' ') EXPECT_TRUE(f.TabLayout->Visible());
            f.ShowPage(f.TabLayout);
            QtTesting::ProcessEvents(20);
            const bool compress = f.ChkCompress->Checked();
            QtTesting::SystemMouseClick(*f.ChkCompress, 8, f.ChkCompress->Height() / 2);
            EXPECT_NE(f.ChkCompress->Checked(), compress);
        }
    }
    EXPECT_GE(tried, (6u + 5u) * std::size(turns));
}
