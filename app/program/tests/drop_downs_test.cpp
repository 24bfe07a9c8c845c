// Every drop-down of the program's windows, found by walking them: each
// colour button's palette and each spin edit's gauge, in the main window
// and the font style dialog. Each closes up on Escape (and a palette on a
// second press on its arrow, as the window system delivers it), changing
// nothing of the project. Windows run on Qt's offscreen plugin.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program/form_font_option.h"
#include "app/program/form_preview.h"
#include "app/program/tests/background_window.h"
#include "controls/ui/bmspinedit.h"
#include "controls/ui/colorbuttons.h"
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
        TCustomForm& form = *GetParentForm(button);
        QtTesting::ActivateWindow(form);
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
            EXPECT_TRUE(form.Visible());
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
