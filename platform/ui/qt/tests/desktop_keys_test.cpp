// The keyboard on a real X server with a window manager (openbox on Xvfb),
// driven by the server's own keys and mouse (xdotool): where the keyboard
// is when a form shows, after a tree's selection changed beside a grid,
// and after a file dialog closed, which the window manager activates and
// hands the keyboard back at its own time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/testing/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "platform/ui/qt/virtual_desktop.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/valedit.h"

#define REQUIRE_DESKTOP()                                                                   \
    if (!VirtualDesktop::Problem().empty()) {                                               \
        TW_SKIP_OR_FAIL() << "no desktop with a window manager: " << VirtualDesktop::Problem(); \
    }

namespace {

template <class T>
T* Add(TWinControl& parent, int left, int top, int width, int height) {
    auto* control = new T(&parent);
    control->SetBounds(left, top, width, height);
    control->SetParent(&parent);
    return control;
}

// Shows a form and waits until the window manager gave it the keyboard.
bool ShowActive(TForm& form) {
    form.Show();
    return QtTesting::WaitUntil(
        [&] { return QtTesting::ActiveWindow(form) && VirtualDesktop::FocusedWindowTitle() == form.Caption(); }, 20000);
}

std::string Centre(const TRect& rect) {
    return std::to_string((rect.Left + rect.Right) / 2) + " " + std::to_string((rect.Top + rect.Bottom) / 2);
}

bool Click(const TRect& rect) { return rect.Right > rect.Left && VirtualDesktop::Xdotool("mousemove " + Centre(rect) + " click 1"); }

bool Key(const std::string& keys) { return VirtualDesktop::Xdotool("key --clearmodifiers " + keys); }

// Lets what the keys and the window manager started settle.
void Settle() { QtTesting::ProcessEvents(150); }

}  // namespace

TEST(QtDesktopKeys, AFormGivesItsFirstControlTheKeyboardAndEnterClicksItsDefaultButton) {
    REQUIRE_DESKTOP();
    EXPECT_EQ(VirtualDesktop::WindowManagerName(), "Openbox");
    // A form whose controls are not texts: a custom-drawn pane, buttons, a
    // check box; the default button lies last.
    TForm form(nullptr);
    form.SetCaption("Main form");
    form.SetBounds(40, 40, 480, 300);
    Add<TCustomControl>(form, 10, 10, 120, 240);
    auto* exitButton = Add<TButton>(form, 140, 250, 90, 30);
    exitButton->SetCaption("Exit");
    Add<TEdit>(form, 240, 255, 100, 24);
    auto* preview = Add<TButton>(form, 370, 250, 100, 30);
    preview->SetCaption("Preview");
    preview->SetDefault(true);
    int previews = 0, exits = 0;
    preview->OnClick = [&](TComponent*) { ++previews; };
    exitButton->OnClick = [&](TComponent*) { ++exits; };
    ASSERT_TRUE(ShowActive(form));
    Settle();
    ASSERT_TRUE(Key("Return"));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return previews == 1; }, 5000)) << "Enter at start";
    ASSERT_TRUE(Key("KP_Enter"));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return previews == 2; }, 5000)) << "keypad Enter at start";
    EXPECT_EQ(exits, 0);

    // A dialog with a text: what is typed once it shows lands in the text.
    TForm dialog(nullptr);
    dialog.SetCaption("Add a line");
    dialog.SetBounds(300, 200, 320, 160);
    auto* text = Add<TEdit>(dialog, 10, 10, 200, 26);
    auto* ok = Add<TButton>(dialog, 210, 110, 90, 30);
    ok->SetCaption("OK");
    ok->SetDefault(true);
    ok->OnClick = [&](TComponent*) { dialog.ModalResult = mrOk; };
    std::string typed;
    bool sent = false;
    TTimer driver(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        if (!dialog.Visible() || sent || VirtualDesktop::FocusedWindowTitle() != "Add a line") return;
        sent = true;
        VirtualDesktop::Xdotool("type --delay 20 Hi");
        QtTesting::WaitUntil([&] { return text->GetText().size() >= 2; }, 5000);
        typed = text->GetText();
        Key("Return");
    };
    TTimer giveUp(nullptr);
    giveUp.SetInterval(30000);
    giveUp.OnTimer = [&](TComponent*) { dialog.ModalResult = mrCancel; };
    driver.SetEnabled(true);
    giveUp.SetEnabled(true);
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    driver.SetEnabled(false);
    giveUp.SetEnabled(false);
    EXPECT_TRUE(sent);
    EXPECT_EQ(typed, "Hi");
    form.Hide();
}

// A tree's selection changed by the mouse, by arrows or by typed letters
// refills a grid beside it (as an effect's parameters are shown): the
// keyboard stays in the tree and no cell opens, so that the keys meant for
// the tree change no value; a cell clicked opens for typing.
TEST(QtDesktopKeys, ATreesSelectionLeavesTheKeyboardInTheTreeUntilACellIsOpened) {
    REQUIRE_DESKTOP();
    TForm form(nullptr);
    form.SetCaption("Effects");
    form.SetBounds(60, 60, 560, 340);
    auto* tree = Add<TTreeView>(form, 10, 10, 220, 300);
    auto* grid = Add<TValueListEditor>(form, 240, 10, 300, 200);
    TTreeNode* theme = tree->Items().AddChild(nullptr, u"Effects");
    TTreeNode* fade = tree->Items().AddChild(theme, u"Fade.swf");
    TTreeNode* wipe = tree->Items().AddChild(theme, u"Wipe.swf");
    TTreeNode* zoom = tree->Items().AddChild(theme, u"Zoom.swf");
    tree->FullExpand();
    int edits = 0;
    bool filling = false;
    tree->OnChanging = [](TComponent*, TTreeNode* node, bool& allow) { allow = node && node->Parent(); };
    tree->OnChange = [&](TComponent*, TTreeNode* node) {
        filling = true;
        grid->Strings().BeginUpdate();
        grid->Strings().Clear();
        grid->InsertRow(node->Text() + u" frames", u"10", true);
        grid->InsertRow(u"Speed", u"3", true);
        grid->Strings().EndUpdate();
        filling = false;
    };
    grid->OnStringsChange = [&](TComponent*) {
        if (!filling) ++edits;
    };
    ASSERT_TRUE(tree->SetSelected(fade));
    ASSERT_TRUE(ShowActive(form));

    ASSERT_TRUE(Click(QtTesting::TreeNodeScreenRect(*tree, fade->Handle())));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return tree->Focused(); }, 5000));
    ASSERT_TRUE(Key("Down"));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return tree->Selected() == wipe; }, 5000));
    Settle();
    EXPECT_TRUE(tree->Focused());
    EXPECT_EQ(grid->SendClassMessage(VLM_EDITORVISIBLE), 0);
    // A digit and an arrow meant for the tree.
    ASSERT_TRUE(Key("5 Down"));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return tree->Selected() == zoom; }, 5000));
    Settle();
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(grid->Values(u"Zoom.swf frames"), u"10");
    EXPECT_TRUE(tree->Focused());
    // A letter jumps to the effect whose name starts with it (after a
    // pause: letters typed in a row search for the word).
    QtTesting::ProcessEvents(600);
    ASSERT_TRUE(Key("f"));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return tree->Selected() == fade; }, 5000));
    // Selected in code, as a language switch refills the tree and grid.
    tree->SetSelected(wipe);
    Settle();
    EXPECT_TRUE(tree->Focused());
    EXPECT_EQ(grid->SendClassMessage(VLM_EDITORVISIBLE), 0);

    // The user opens a cell: it takes what is typed.
    ASSERT_TRUE(Click(QtTesting::ValueCellScreenRect(*grid, 1)));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return grid->SendClassMessage(VLM_EDITORVISIBLE) != 0; }, 5000));
    ASSERT_TRUE(Key("ctrl+a 7 Return"));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return grid->Values(u"Wipe.swf frames") == u"7"; }, 5000));
    EXPECT_EQ(edits, 1);
    form.Hide();
}

// In a dialog on the desktop, Tab and Shift+Tab walk a grid's rows and
// leave it at either end to the control beside it, and Escape closes the
// dialog through its cancel button wherever the keyboard is.
TEST(QtDesktopKeys, TabLeavesAGridAtItsEndsAndEscapeCancelsTheDialog) {
    REQUIRE_DESKTOP();
    TForm dialog(nullptr);
    dialog.SetCaption("Effect settings");
    dialog.SetBounds(120, 100, 420, 300);
    auto* before = Add<TEdit>(dialog, 10, 10, 300, 26);
    auto* grid = Add<TValueListEditor>(dialog, 10, 46, 300, 120);
    auto* after = Add<TEdit>(dialog, 10, 176, 300, 26);
    auto* ok = Add<TButton>(dialog, 210, 250, 90, 30);
    auto* cancel = Add<TButton>(dialog, 310, 250, 90, 30);
    grid->InsertRow(u"Speed", u"5", true);
    grid->InsertRow(u"Size", u"10", true);
    ok->SetCaption("OK");
    ok->SetDefault(true);
    ok->OnClick = [&](TComponent*) { dialog.ModalResult = mrOk; };
    cancel->SetCaption("Cancel");
    cancel->Cancel = true;
    cancel->OnClick = [&](TComponent*) { dialog.ModalResult = mrCancel; };
    // Where the keyboard is after each key: a control, or the grid's row.
    std::vector<std::string> walk;
    const auto where = [&]() -> std::string {
        if (before->Focused()) return "before";
        if (after->Focused()) return "after";
        if (ok->Focused()) return "ok";
        if (cancel->Focused()) return "cancel";
        return "row " + std::to_string(grid->Row());
    };
    bool started = false;
    TTimer driver(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        if (started || !dialog.Visible() || VirtualDesktop::FocusedWindowTitle() != "Effect settings") return;
        started = true;
        before->SetFocus();
        Settle();
        for (const char* key : {"Tab", "Tab", "Tab", "shift+Tab", "shift+Tab", "shift+Tab"}) {
            Key(key);
            Settle();
            walk.push_back(where());
        }
        // Once the program saw what the keys did: Escape from the text.
        Key("Escape");
    };
    TTimer giveUp(nullptr);
    giveUp.SetInterval(30000);
    giveUp.OnTimer = [&](TComponent*) { dialog.ModalResult = mrOk; };
    driver.SetEnabled(true);
    giveUp.SetEnabled(true);
    const int result = dialog.ShowModal();
    driver.SetEnabled(false);
    giveUp.SetEnabled(false);
    EXPECT_TRUE(started);
    EXPECT_EQ(walk, (std::vector<std::string>{"row 1", "row 2", "after", "row 2", "row 1", "before"}));
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(grid->Strings().Text(), u"Speed=5\nSize=10\n");
}

// A file chosen in the file dialog by its typed path and Enter: the form
// puts the keyboard on its default button, and it stays there when the
// window manager activates the form again after the dialog, so that Enter
// and keypad Enter click it.
TEST(QtDesktopKeys, TheFocusSetAfterAFileDialogHoldsWhenTheWindowManagerReturnsTheKeyboard) {
    REQUIRE_DESKTOP();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tw-desktop-keys-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string photo = (folder / "photo.jpg").string();
    std::ofstream(photo) << "not really a picture";

    TForm form(nullptr);
    form.SetCaption("Select a picture");
    form.SetBounds(100, 80, 380, 200);
    auto* select = Add<TButton>(form, 10, 10, 110, 30);
    select->SetCaption("Select File");
    auto* ok = Add<TButton>(form, 160, 150, 90, 30);
    ok->SetCaption("OK");
    ok->SetDefault(true);
    auto* cancel = Add<TButton>(form, 270, 150, 90, 30);
    cancel->SetCaption("Cancel");
    int oks = 0, chosen = 0;
    ok->OnClick = [&](TComponent*) { ++oks; };
    std::string chosenFile;
    select->OnClick = [&](TComponent*) {
        TOpenDialog dialog(nullptr);
        dialog.Title = u"Choose a picture";
        dialog.InitialDir = folder.u16string();
        if (!dialog.Execute()) return;
        ++chosen;
        chosenFile = WideToUtf8(dialog.FileName);
        ok->SetFocus();
    };
    // The user types the path once the dialog has the keyboard.
    bool typed = false;
    TTimer driver(nullptr);
    driver.SetInterval(20);
    driver.OnTimer = [&](TComponent*) {
        if (typed || !QtTesting::ModalOpen() || VirtualDesktop::FocusedWindowTitle() != "Choose a picture") return;
        typed = true;
        Settle();
        VirtualDesktop::Xdotool("type --delay 10 '" + photo + "'");
        Key("Return");
    };
    driver.SetEnabled(true);
    ASSERT_TRUE(ShowActive(form));
    for (const char* enter : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(enter);
        typed = false;
        const int before = chosen;
        ASSERT_TRUE(Click(QtTesting::ScreenGeometry(*select)));
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return chosen == before + 1; }, 30000));
        EXPECT_EQ(chosenFile, photo);
        // Until the window manager has handed the form the keyboard back.
        ASSERT_TRUE(QtTesting::WaitUntil(
            [&] { return VirtualDesktop::FocusedWindowTitle() == "Select a picture" && QtTesting::ActiveWindow(form); },
            20000));
        Settle();
        EXPECT_TRUE(ok->Focused());
        EXPECT_FALSE(select->Focused());
        const int clicks = oks;
        ASSERT_TRUE(Key(enter));
        EXPECT_TRUE(QtTesting::WaitUntil([&] { return oks == clicks + 1; }, 5000));
        EXPECT_FALSE(QtTesting::ModalOpen());
    }
    driver.SetEnabled(false);
    form.Hide();
    std::filesystem::remove_all(folder);
}
