// The main window's keyboard as a person uses it on a real X server with a
// window manager (openbox on Xvfb), driven by the server's own keys and
// mouse (xdotool): Enter at start, text typed once "Add a text" shows and
// Tab there, the effect tree's keys beside its parameter grid and Tab at
// the grid's ends, Enter after a file was chosen in "Select Image File",
// and Escape in the dialogs.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/program/form_add_image.h"
#include "app/program/form_input_text.h"
#include "app/program/nav_pane.h"
#include "app/program/spin_edit.h"
#include "app/program/tests/desktop/desktop_window.h"
#include "app/templates.h"
#include "controls/ucsystem.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "platform/ui/qt/virtual_desktop.h"

namespace {

class DesktopKeys : public DesktopWindow {
protected:
    // The main window, once the window manager gave it the keyboard.
    // The automatic preview is off: the previews counted are the ones the
    // keys make, not one the timer makes of an edit two seconds old.
    TFormMain& CreateActive() {
        TFormMain& f = Create();
        f.ChkAutoPreview->SetChecked(false);
        EXPECT_TRUE(Focused(f)) << "the window manager did not activate the main window";
        return f;
    }
    // The main window on its "Effect" page, one background effect chosen
    // at a time from the shipped ones.
    TFormMain& EffectPage() {
        ShippedBackgrounds();
        TFormMain& f = CreateActive();
        f.ShowPage(f.TabBgEffect);
        f.ChkAddBgEffect->SetChecked(true);
        f.ChkBgEffectMultiple->SetChecked(false);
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
    // "7abc" typed by the server's keys into the movie's width, which a
    // click gave the keyboard.
    static void TypeIntoTheWidth(TFormMain& f) {
        ASSERT_TRUE(Click(QtTesting::ScreenGeometry(*f.EditMovieWidth)));
        Settle();
        ASSERT_TRUE(f.EditMovieWidth->Focused());
        Key("ctrl+a");
        VirtualDesktop::Xdotool("type --delay 20 7abc");
        Settle();
        ASSERT_EQ(f.EditMovieWidth->Text(), u"7abc");
    }
    // Runs open, which shows a modal dialog, while drive runs every 20 ms
    // (the user at work); giveUp ends a dialog still open after 30 s.
    static void WhileDriven(const std::function<void()>& open, const std::function<void()>& drive,
                            const std::function<void()>& giveUp) {
        TTimer driver(nullptr), stop(nullptr);
        driver.SetInterval(20);
        driver.OnTimer = [&](TComponent*) { drive(); };
        stop.SetInterval(30000);
        stop.OnTimer = [&](TComponent*) { giveUp(); };
        driver.SetEnabled(true);
        stop.SetEnabled(true);
        open();
        driver.SetEnabled(false);
        stop.SetEnabled(false);
    }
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
        const size_t stages = f.Project().LbxText.size();
        WhileDriven([&] { f.BtnAddTextClick(); },
                    [&] {
                        if (sent || !dialog.Visible() || VirtualDesktop::FocusedWindowTitle() != dialog.GetText()) return;
                        sent = true;
                        VirtualDesktop::Xdotool("type --delay 20 Hi");
                        QtTesting::WaitUntil([&] { return dialog.MemoText->Text().size() >= 2; }, 3000);
                        typed = dialog.MemoText->Text();
                        Click(QtTesting::ScreenGeometry(typed.empty() ? *dialog.BtnCancel : *dialog.BtnOk));
                    },
                    [&] { dialog.ModalResult = mrCancel; });
        EXPECT_TRUE(sent) << "the dialog never had the keyboard";
        EXPECT_EQ(typed, u"Hi");
        EXPECT_EQ(f.Project().LbxText.size(), stages + 1);
        ASSERT_TRUE(Focused(f));
    }
}

// Click an effect, Down, a digit, Up, a letter: the tree walks, the
// parameters stay as they were, and no cell opened.
TEST_F(DesktopKeys, KeysMeantForTheEffectTreeChangeNoParameter) {
    TFormMain& f = EffectPage();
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
    const auto drive = [&] {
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
    WhileDriven([&] { f.BtnAddImageClick(); }, drive, [&] {
        if (QtTesting::ModalOpen() && !dialog.Visible()) QtTesting::CloseModal();
        dialog.ModalResult = mrCancel;
    });
    EXPECT_EQ(step, Entered);
    ASSERT_EQ(f.Project().LbxText.size(), 1u) << "Enter did not take the file";
    EXPECT_EQ(f.Project().LbxText[0]->PictureFile, UcSystem::Utf8ToWide(photo));
}

// "Hi", Tab, Tab and Enter in "Add a text": Tab left the text (where Enter
// would have started a line), Enter took the text as typed. Opened again,
// something typed and Escape: nothing is added.
TEST_F(DesktopKeys, TabLeavesTheTextOfAddATextAndEscapeCancelsIt) {
    TFormMain& f = CreateActive();
    f.ShowPage(f.TabText);
    TFormInputText& dialog = *f.FormInputText();
    for (const char* keys : {"Tab Tab Return", "Escape"}) {
        SCOPED_TRACE(keys);
        bool sent = false, leftText = false;
        const size_t stages = f.Project().LbxText.size();
        const auto drive = [&] {
            if (sent || !dialog.Visible() || VirtualDesktop::FocusedWindowTitle() != dialog.GetText()) return;
            sent = true;
            VirtualDesktop::Xdotool("type --delay 20 Hi");
            QtTesting::WaitUntil([&] { return dialog.MemoText->Text().size() >= 2; }, 3000);
            if (std::string(keys) != "Escape") {
                Key("Tab");
                leftText = QtTesting::WaitUntil([&] { return dialog.RdoDynamicText->Focused(); }, 3000);
                Settle();
                // What the screen shows: the keyboard on the next control.
                EXPECT_TRUE(QtTesting::SaveScreenPicture(dialog, Artifact("add-a-text-tab.png")));
                Key("Tab Return");
            } else {
                Key("Escape");
            }
        };
        WhileDriven([&] { f.BtnAddTextClick(); }, drive, [&] { dialog.ModalResult = mrCancel; });
        EXPECT_TRUE(sent) << "the dialog never had the keyboard";
        if (std::string(keys) != "Escape") {
            EXPECT_TRUE(leftText);
            ASSERT_EQ(f.Project().LbxText.size(), stages + 1);
            EXPECT_EQ(f.Project().LbxText.back()->FormattedText,
                      u"<Txt.StrFormatedText><Txt.StrLine><StrText format=\"default\">Hi</StrText></Txt.StrLine>"
                      u"</Txt.StrFormatedText>");
        } else {
            EXPECT_EQ(f.Project().LbxText.size(), stages);
        }
        ASSERT_TRUE(Focused(f));
    }
}

// Escape in "Select Image File" and in "ClipArts", as soon as each has the
// keyboard: each closes and adds nothing.
TEST_F(DesktopKeys, EscapeClosesSelectImageFileAndClipArts) {
    TFormMain& f = CreateActive();
    const std::string mainTitle = f.GetText();
    struct TCase {
        const char* Name;
        std::function<void()> Open;
    };
    const TCase cases[] = {
        {"Select Image File", [&] { f.BtnAddImageClick(); }},
        {"ClipArts", [&] { f.BtnBgImageAddClipartClick(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::string title;
        bool gaveUp = false;
        WhileDriven(c.Open,
                    [&] {
                        const std::string focus = VirtualDesktop::FocusedWindowTitle();
                        if (!title.empty() || !QtTesting::ModalOpen() || focus.empty() || focus == mainTitle) return;
                        title = focus;
                        Settle();
                        Key("Escape");
                    },
                    [&] {
                        gaveUp = true;
                        QtTesting::CloseModal();
                    });
        EXPECT_FALSE(title.empty()) << "the dialog never had the keyboard";
        EXPECT_FALSE(gaveUp) << "Escape left " << title << " open";
        EXPECT_TRUE(f.Project().LbxText.empty());
        EXPECT_EQ(f.lstBgImage->Items().Count(), 0);
        ASSERT_TRUE(Focused(f));
    }
}

// A cell of the effect's parameter grid opened by a click: Tab on its last
// row and Shift+Tab on its first leave the grid (no row opens at the other
// end), and no parameter changes.
TEST_F(DesktopKeys, TabAndShiftTabLeaveTheParameterGridAtItsEnds) {
    TFormMain& f = EffectPage();
    TTreeView& tree = *f.TreeBg;
    TValueListEditor& grid = *f.lstBgParams;
    Settle();
    ASSERT_TRUE(Click(QtTesting::TreeNodeScreenRect(tree, tree.Items().Root(0)->Item(0)->Handle())));
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return tree.Focused() && grid.RowCount() > 2; }, 5000));
    const auto before = TreeParams(tree);
    const int last = grid.RowCount() - 1;
    const auto editing = [&] { return grid.SendClassMessage(VLM_EDITORVISIBLE) != 0; };
    struct TCase {
        const char* Keys;
        int From, To;
    };
    for (const TCase& c : {TCase{"Tab", last, last}, TCase{"shift+Tab", 1, 1}, TCase{"Tab", 1, 2},
                           TCase{"shift+Tab", 2, 1}}) {
        SCOPED_TRACE(std::string(c.Keys) + " from row " + std::to_string(c.From));
        ASSERT_TRUE(Click(QtTesting::ValueCellScreenRect(grid, c.From)));
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return editing() && grid.Row() == c.From; }, 5000));
        Settle();
        ASSERT_TRUE(Key(c.Keys));
        Settle();
        if (c.From == c.To) {
            // Out of the grid.
            EXPECT_TRUE(QtTesting::WaitUntil([&] { return !editing() && !grid.Focused(); }, 5000));
        } else {
            EXPECT_TRUE(QtTesting::WaitUntil([&] { return editing(); }, 5000));
        }
        EXPECT_EQ(grid.Row(), c.To);
        if (c.From == last) EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact("parameter-grid-tab.png")));
    }
    EXPECT_EQ(TreeParams(tree), before);
}

// A name of 256 bytes typed into the German "save project" dialog by the
// server's keys, as typed or once the dialog gives it its extension: the
// dialog says beneath its controls, in German, why it refuses the name,
// Enter leaves it open with nothing saved, and Escape ends it (pictured).
TEST_F(DesktopKeys, ANameTooLongForAFileIsSaidInTheSaveDialog) {
    TFormMain& f = CreateActive();
    ApplyLanguage(UcSystem::Utf8ToWide(std::string(TW_PROGRAM_DIR) + "/languages/German.ini"));
    const std::string mainTitle = f.GetText();
    const std::string name(252, 'n');
    struct TCase {
        std::string typed, said, picture;
    };
    const TCase cases[] = {
        {name + ".ini", "Der Name ist 256 Bytes lang: ein Dateiname fasst hier höchstens 255 Bytes.",
         "save-dialog-name-too-long.png"},
        {name, "Der Name ist mit der Endung „.ini“, die er erhält, 256 Bytes lang: ein Dateiname fasst hier höchstens 255 Bytes.",
         "save-dialog-name-too-long-with-its-extension.png"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.typed.size());
        ASSERT_TRUE(Activate(f));
        enum { Opening, Typed, Entered, Escaped } step = Opening;
        std::u16string said;
        bool openAfterEnter = false;
        const auto drive = [&] {
            const std::string focus = VirtualDesktop::FocusedWindowTitle();
            if (step == Opening && QtTesting::ModalOpen() && !focus.empty() && focus != mainTitle) {
                step = Typed;
                Settle();
                VirtualDesktop::Xdotool("type --delay 2 '" + c.typed + "'");
                Settle();
                said = QtTesting::ModalLabelText("nameNotice");
                EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact(c.picture)));
                step = Entered;
                Key("Return");
            } else if (step == Entered) {
                step = Escaped;
                Settle();
                openAfterEnter = QtTesting::ModalOpen();
                Key("Escape");
            }
        };
        bool saved = true;
        WhileDriven([&] { saved = f.mnuSaveProjectClick(); }, drive, [&] { QtTesting::CloseModal(); });
        EXPECT_EQ(step, Escaped);
        EXPECT_TRUE(openAfterEnter) << "Enter ended the dialog on a name no file can have";
        EXPECT_FALSE(saved);
        EXPECT_EQ(UcSystem::WideToUtf8(said), c.said);
    }
}

// "7abc" typed into the movie's width by the server's keys, then F9, then
// Alt+F4 (the window manager's close): each says the refusal Tab gives, the
// field shows the width kept, no preview is made of it and the window
// stays open (pictured after the close).
TEST_F(DesktopKeys, F9AndTheWindowManagersCloseRefuseATextTheWidthDoesNotTake) {
    TFormMain& f = CreateActive();
    f.ShowPage(f.TabLayout);
    SetSpin(f.EditMovieWidth, f.UpDownMovieWidth, 400);
    Settle();
    const auto said = [this] {
        std::ifstream in(messages, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const char* command : {"F9", "alt+F4"}) {
        SCOPED_TRACE(command);
        std::filesystem::remove(messages);
        ASSERT_NO_FATAL_FAILURE(TypeIntoTheWidth(f));
        previews = 0;
        Key(command);
        EXPECT_TRUE(QtTesting::WaitUntil([&] { return said().find("Please enter a whole number from 1 to ") != std::string::npos; }, 10000))
            << said();
        Settle();
        EXPECT_EQ(f.EditMovieWidth->Text(), u"400");
        EXPECT_EQ(previews, 0);
        EXPECT_TRUE(QtTesting::WindowVisible(f));
        if (std::string(command) != "F9") EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact("closing-with-a-refused-width.png")));
        ASSERT_TRUE(Activate(f));
    }
}

// A value typed into a cell of the effect grid and left open there, then
// F9 or Alt+F4 (the window manager's close) by the server's keys, or a
// click of its mouse on Exit, which takes the keyboard from the cell: a
// value its parameter takes is taken (previewed, kept in "config.ini" when
// the window closes), one it does not is refused as a number field refuses
// one, the cell showing the value kept, no preview made and the window
// open (pictured after the close).
TEST_F(DesktopKeys, F9AndTheWindowManagersCloseTakeOrRefuseWhatAGridCellHolds) {
    TFormMain& f = EffectPage();
    TTreeNode* sweep = nullptr;
    for (TTreeNode* node = f.TreeBg->Items().GetFirstNode(); node && !sweep; node = node->GetNext())
        if (const auto* record = node->DataAs<EffectRecord>(); record && record->TemplateName == u"Gradient Sweep.swf") sweep = node;
    ASSERT_NE(sweep, nullptr);
    f.TreeBg->Select(sweep);
    EffectRecord& record = *sweep->DataAs<EffectRecord>();
    TValueListEditor& grid = *f.lstBgParams;
    int row = 0;
    ASSERT_TRUE(grid.FindRow(u"Sweep length (frames)", row));
    const auto said = [this] {
        std::ifstream in(messages, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct TCase {
        const char* command;
        const char* typed;
        bool taken;
    };
    for (const TCase& c : {TCase{"F9", "480", true}, TCase{"F9", "7abc", false}, TCase{"alt+F4", "7abc", false},
                           TCase{"Exit", "7abc", false}, TCase{"Exit", "1x5", false}, TCase{"alt+F4", "960", true}}) {
        SCOPED_TRACE(std::string(c.command) + " with " + c.typed);
        const WideString before = FindParam(record, u"Bg.CycleFrames")->Value;
        std::filesystem::remove(messages);
        ASSERT_TRUE(Activate(f));
        // Another row first: a click on the current one opens no editor
        // when one was open.
        ASSERT_TRUE(Click(QtTesting::ValueCellScreenRect(grid, row == 1 ? 2 : 1)));
        Settle();
        ASSERT_TRUE(Click(QtTesting::ValueCellScreenRect(grid, row)));
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return grid.SendClassMessage(VLM_EDITORVISIBLE) != 0 && grid.Row() == row; }, 5000));
        Settle();
        Key("ctrl+a");
        VirtualDesktop::Xdotool(std::string("type --delay 20 ") + c.typed);
        Settle();
        ASSERT_EQ(FindParam(record, u"Bg.CycleFrames")->Value, before);
        previews = 0;
        if (std::string(c.command) == "Exit") ASSERT_TRUE(Click(QtTesting::ScreenGeometry(*f.BtnExit)));
        else Key(c.command);
        if (c.taken) {
            if (std::string(c.command) == "F9") {
                EXPECT_TRUE(QtTesting::WaitUntil([&] { return previews == 1; }, 10000));
                EXPECT_EQ(FindParam(record, u"Bg.CycleFrames")->Value, UcSystem::Utf8ToWide(c.typed));
            } else {
                // (Closing the main window ends the program.)
                EXPECT_TRUE(QtTesting::WaitUntil(
                    [&] { return Application().Terminated() || !QtTesting::WindowVisible(f); }, 10000));
                Application().CancelTerminate();
                std::ifstream in(root / "data/Orvu Software/Tamblewick/config.ini", std::ios::binary);
                const std::string config(std::istreambuf_iterator<char>(in), {});
                EXPECT_NE(config.find("PARAM_STR_VALUE"), std::string::npos) << config;
                EXPECT_NE(config.find(std::string("=") + c.typed + "\r\n"), std::string::npos) << config;
            }
            EXPECT_EQ(said(), "");
            continue;
        }
        EXPECT_TRUE(QtTesting::WaitUntil(
            [&] { return said().find("This value must be a whole number: Sweep length (frames)") != std::string::npos; }, 10000))
            << said();
        Settle();
        EXPECT_EQ(FindParam(record, u"Bg.CycleFrames")->Value, before);
        EXPECT_EQ(QtTesting::GridCellText(grid, 1, row), before);
        EXPECT_EQ(previews, 0);
        EXPECT_TRUE(QtTesting::WindowVisible(f));
        EXPECT_FALSE(Application().Terminated());
        Application().CancelTerminate();
        if (std::string(c.command) == "alt+F4") EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact("closing-with-a-refused-grid-cell.png")));
        if (std::string(c.command) == "Exit") EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact("exit-with-a-refused-grid-cell.png")));
    }
}

// "7abc" typed into the movie's width, then a click on "Publish" in the
// navigation pane by the server's mouse: the refusal is said, the page and
// the pane stay on "Size and sound", the next click elsewhere switches
// nothing, and a click on the link then shows its page (pictured).
TEST_F(DesktopKeys, AfterARefusedFieldThePaneStaysInStepWithThePage) {
    TFormMain& f = CreateActive();
    f.ShowPage(f.TabLayout);
    SetSpin(f.EditMovieWidth, f.UpDownMovieWidth, 400);
    Settle();
    ASSERT_NO_FATAL_FAILURE(TypeIntoTheWidth(f));
    const auto said = [this] {
        std::ifstream in(messages, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::filesystem::remove(messages);
    const TRect nav = QtTesting::ScreenGeometry(NavBarWindow(f.NavBarMain));
    const auto linkOnScreen = [&](TkrNavBarItem* item) {
        const TRect link = f.NavLinkRect(item);
        return TRect{nav.Left + link.Left, nav.Top + link.Top, nav.Left + link.Right, nav.Top + link.Bottom};
    };
    ASSERT_TRUE(Click(linkOnScreen(f.NavPublish)));
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return said().find("Please enter a whole number from 1 to ") != std::string::npos; }, 10000))
        << said();
    Settle();
    EXPECT_EQ(f.EditMovieWidth->Text(), u"400");
    EXPECT_TRUE(f.TabLayout->Visible());
    EXPECT_EQ(SelectedNavItem(f.BarMain), f.NavLayout);
    // The next click, on the page's empty corner.
    const TRect page = QtTesting::ScreenGeometry(*f.TabLayout);
    ASSERT_TRUE(DesktopWindow::Click(page.Right - 6, page.Bottom - 6));
    Settle();
    EXPECT_TRUE(f.TabLayout->Visible());
    EXPECT_EQ(SelectedNavItem(f.BarMain), f.NavLayout);
    EXPECT_TRUE(QtTesting::SaveScreenPicture(f, Artifact("pane-after-the-next-click.png")));
    ASSERT_TRUE(Click(linkOnScreen(f.NavPublish)));
    Settle();
    EXPECT_TRUE(QtTesting::WaitUntil([&] { return f.TabPublish->Visible(); }, 5000));
    EXPECT_EQ(SelectedNavItem(f.BarMain), f.NavPublish);
}
