// The main window's keyboard as a person uses it on a real X server with a
// window manager (openbox on Xvfb), driven by the server's own keys and
// mouse (xdotool): Enter at start, text typed once "Add a text" shows, the
// effect tree's keys beside its parameter grid, and Enter after a file was
// chosen in "Select Image File".
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/program/form_add_image.h"
#include "app/program/form_input_text.h"
#include "app/program/tests/desktop/desktop_window.h"
#include "controls/ucsystem.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "platform/ui/qt/virtual_desktop.h"

namespace {

class DesktopKeys : public DesktopWindow {
protected:
    // The main window, once the window manager gave it the keyboard.
    TFormMain& CreateActive() {
        TFormMain& f = Create();
        EXPECT_TRUE(Focused(f)) << "the window manager did not activate the main window";
        return f;
    }
    // Waits until the window manager has given the form the keyboard.
    static bool Focused(TForm& form) {
        return QtTesting::WaitUntil(
            [&] {
                return QtTesting::ActiveWindow(form) &&
                       VirtualDesktop::FocusedWindowTitle() == form.GetText();
            },
            20000);
    }
    static bool Key(const std::string& keys) { return VirtualDesktop::Xdotool("key --clearmodifiers " + keys); }
    static bool Click(const TRect& rect) {
        return rect.Right > rect.Left && VirtualDesktop::Xdotool("mousemove " + std::to_string((rect.Left + rect.Right) / 2) + " " +
                                                        std::to_string((rect.Top + rect.Bottom) / 2) + " click 1");
    }
    // Lets what the keys and the window manager started settle.
    static void Settle() { QtTesting::ProcessEvents(150); }
};

}  // namespace

TEST_F(DesktopKeys, EnterAtStartAndAfterATabPreviews) {
    CreateActive();
    Settle();
    previews = 0;
    ASSERT_TRUE(Key("Return"));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return previews == 1; }, 5000)) << "Enter at start";
    ASSERT_TRUE(Key("Tab"));
    Settle();
    ASSERT_TRUE(Key("KP_Enter"));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return previews == 2; }, 5000)) << "keypad Enter after a Tab";
}

// Typed as soon as "Add a text" has the keyboard, the first time and again
// after Ok closed it (Ok, disabled on the emptied text, had the keyboard).
TEST_F(DesktopKeys, TextTypedOnceAddATextShowsReachesItsText) {
    TFormMain& f = CreateActive();
    f.ShowPage(f.TabText);
    TFormInputText& dialog = *f.FormInputText();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WideString typed;
        bool sent = false;
        TTimer driver(nullptr);
        driver.SetInterval(20);
        driver.OnTimer = [&](TComponent*) {
            if (sent || !dialog.Visible() || VirtualDesktop::FocusedWindowTitle() != dialog.GetText()) return;
            sent = true;
            VirtualDesktop::Xdotool("type --delay 20 Hi");
            QtTesting::WaitUntil([&] { return dialog.MemoText->Text().size() >= 2; }, 3000);
            typed = dialog.MemoText->Text();
            Click(QtTesting::ScreenGeometry(typed.empty() ? *dialog.BtnCancel : *dialog.BtnOk));
        };
        TTimer giveUp(nullptr);
        giveUp.SetInterval(30000);
        giveUp.OnTimer = [&](TComponent*) { dialog.ModalResult = mrCancel; };
        driver.SetEnabled(true);
        giveUp.SetEnabled(true);
        const size_t stages = f.Project().LbxText.size();
        f.BtnAddTextClick();
        driver.SetEnabled(false);
        giveUp.SetEnabled(false);
        EXPECT_TRUE(sent) << "the dialog never had the keyboard";
        EXPECT_EQ(typed, u"Hi");
        EXPECT_EQ(f.Project().LbxText.size(), stages + 1);
        ASSERT_TRUE(Focused(f));
    }
}

// Click an effect, Down, a digit, Up, a letter: the tree walks, the
// parameters stay as they were, and no cell opened.
TEST_F(DesktopKeys, KeysMeantForTheEffectTreeChangeNoParameter) {
    ShippedBackgrounds();
    TFormMain& f = CreateActive();
    f.ShowPage(f.TabBgEffect);
    f.ChkAddBgEffect->SetChecked(true);
    f.ChkBgEffectMultiple->SetChecked(false);
    TTreeView& tree = *f.TreeBg;
    TTreeNode* theme = tree.Items().Root(0);
    ASSERT_GE(theme->Count(), 2);
    TTreeNode *first = theme->Item(0), *second = theme->Item(1);
    Settle();
    ASSERT_TRUE(Click(QtTesting::TreeNodeScreenRect(tree, first->Handle())));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return tree.Focused() && tree.Selected() == first; }, 5000));
    const auto before = TreeParams(tree);
    ASSERT_TRUE(Key("Down"));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return tree.Selected() == second; }, 5000));
    Settle();
    EXPECT_TRUE(tree.Focused());
    EXPECT_EQ(f.lstBgParams->SendClassMessage(VLM_EDITORVISIBLE), 0);
    ASSERT_TRUE(Key("5 Up"));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return tree.Selected() == first; }, 5000));
    Settle();
    EXPECT_TRUE(tree.Focused());
    EXPECT_EQ(f.lstBgParams->SendClassMessage(VLM_EDITORVISIBLE), 0);
    EXPECT_EQ(TreeParams(tree), before);
    // What the screen shows: the tree's selection with the keyboard, no
    // cell open.
    EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact("effect-tree-keys.png")));
    // A letter goes to the effect whose name starts with it (after a pause:
    // letters typed in a row search for the word).
    QtTesting::ProcessEvents(600);
    const char letter = static_cast<char>(std::tolower(second->Text()[0]));
    ASSERT_TRUE(Key(std::string(1, letter)));
    EXPECT_TRUE(QtTesting::WaitUntil(
        [&] { return tree.Selected() && std::tolower(tree.Selected()->Text()[0]) == letter; }, 5000));
    EXPECT_EQ(TreeParams(tree), before);
}

// "Select File", a path typed into the file dialog and Enter; back in
// "Select Image File", Enter takes the file.
TEST_F(DesktopKeys, EnterTakesTheFileChosenInSelectImageFile) {
    const std::string photo = WriteHalvesBmp("photo.bmp", 8, 8);
    TFormMain& f = CreateActive();
    f.ShowPage(f.TabText);
    TFormAddImage& dialog = *f.FormAddImage();
    const std::string dialogTitle = dialog.GetText();
    const std::string mainTitle = f.GetText();
    enum { Opening, Selecting, Typed, Back, Entered } step = Opening;
    TTimer driver(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        if (!dialog.Visible()) return;
        const std::string focus = VirtualDesktop::FocusedWindowTitle();
        if (step == Opening && focus == dialogTitle) {
            step = Selecting;
            Click(QtTesting::ScreenGeometry(*dialog.BtnSelect));
        } else if (step == Selecting && !focus.empty() && focus != dialogTitle && focus != mainTitle) {
            // The file dialog has the keyboard.
            step = Typed;
            Settle();
            VirtualDesktop::Xdotool("type --delay 10 '" + photo + "'");
            Key("Return");
        } else if (step == Typed && focus == dialogTitle && QtTesting::ActiveWindow(dialog) && dialog.BtnOk->Enabled()) {
            step = Back;
            Settle();
            EXPECT_TRUE(dialog.BtnOk->Focused());
            EXPECT_FALSE(dialog.BtnSelect->Focused());
            // What the screen shows: Ok with the keyboard, the picture chosen.
            EXPECT_TRUE(QtTesting::SaveScreenPicture(dialog, Artifact("select-image-file.png")));
            step = Entered;
            Key("Return");
        }
    };
    TTimer giveUp(nullptr);
    giveUp.SetInterval(40000);
    giveUp.OnTimer = [&](TComponent*) {
        if (QtTesting::ModalOpen() && !dialog.Visible()) QtTesting::CloseModal();
        dialog.ModalResult = mrCancel;
    };
    driver.SetEnabled(true);
    giveUp.SetEnabled(true);
    f.BtnAddImageClick();
    driver.SetEnabled(false);
    giveUp.SetEnabled(false);
    EXPECT_EQ(step, Entered);
    ASSERT_EQ(f.Project().LbxText.size(), 1u) << "Enter did not take the file";
    EXPECT_EQ(f.Project().LbxText[0]->PictureFile, UcSystem::Utf8ToWide(photo));
}
