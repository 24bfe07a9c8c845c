// Enter in a form clicks its default button, which Qt draws as such, also
// from another button, but not in a multi-line text, where it is the text's;
// at once after a modal form over it closed; Escape clicks its cancel
// button from any control; Tab moves on from a multi-line text that does
// not ask for tabs; and a form can leave out the maximise button of its
// title bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ui/application.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "platform/ui/stdctrls.h"

namespace {
class TMultiLineEdit : public TEdit {
public:
    using TEdit::TEdit;

protected:
    void CreateParams(TCreateParams& params) override {
        TEdit::CreateParams(params);
        params.Style |= ES_MULTILINE;
    }
};

// A multi-line text that takes Tab as a character, as a memo made to.
class TTabbedEdit : public TMultiLineEdit {
public:
    explicit TTabbedEdit(TComponent* owner) : TMultiLineEdit(owner) {
        HandleMessage(WM_GETDLGCODE, [](TMessage& m, const TMessageHandler&) { m.Result = DLGC_WANTTAB; });
    }
};

// A control placed on the form.
template <class T>
T* Add(TForm& form, int left, int top, int width, int height) {
    auto* control = new T(&form);
    control->SetBounds(left, top, width, height);
    control->SetParent(&form);
    return control;
}

// A shown form with a text, a multi-line text and two buttons side by side
// that count their clicks.
struct TTextsAndButtons {
    TTextsAndButtons() {
        Form.SetBounds(60, 60, 300, 200);
        Left->OnClick = [this](TComponent*) { ++LeftClicks; };
        Right->OnClick = [this](TComponent*) { ++RightClicks; };
        Form.Show();
    }
    ~TTextsAndButtons() { Form.Hide(); }
    TForm Form{nullptr};
    TEdit* Edit = Add<TEdit>(Form, 10, 10, 150, 26);
    TMultiLineEdit* Memo = Add<TMultiLineEdit>(Form, 10, 50, 150, 60);
    TButton* Left = Add<TButton>(Form, 80, 150, 90, 30);
    TButton* Right = Add<TButton>(Form, 180, 150, 90, 30);
    int LeftClicks = 0, RightClicks = 0;
};
}  // namespace

TEST(QtDefaultButton, EnterClicksTheDefaultButtonButNotInAMultiLineText) {
    ASSERT_TRUE(QtTesting::Running());
    TTextsAndButtons f;
    TForm& form = f.Form;
    TEdit* edit = f.Edit;
    TMultiLineEdit* memo = f.Memo;
    TButton *ok = f.Right, *other = f.Left;
    const int &okClicks = f.RightClicks, &otherClicks = f.LeftClicks;
    ASSERT_TRUE(QtTesting::ActivateWindow(form));

    // No default button: Enter does nothing.
    edit->SetFocus();
    QtTesting::KeyClick(*edit, VK_RETURN, u"\r");
    EXPECT_EQ(okClicks, 0);
    ok->SetDefault(true);
    ok->SetCaption("OK");
    other->SetCaption("Other");
    QtTesting::ProcessEvents(20);
    std::filesystem::create_directories(TW_ARTIFACT_DIR);
    EXPECT_TRUE(QtTesting::SaveWindowPicture(form, std::string(TW_ARTIFACT_DIR) + "/default-button.png"));
    QtTesting::KeyClick(*edit, VK_RETURN, u"\r");
    EXPECT_EQ(okClicks, 1);
    EXPECT_EQ(otherClicks, 0);
    // Another button with the keyboard leaves Enter to the default one,
    // drawn as such (it takes Space itself).
    other->SetFocus();
    QtTesting::ProcessEvents(20);
    ASSERT_TRUE(other->Focused());
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    EXPECT_EQ(okClicks, 2);
    EXPECT_EQ(otherClicks, 0);
    QtTesting::KeyClickFocused(VK_SPACE, u" ");
    EXPECT_EQ(otherClicks, 1);
    // A multi-line text keeps its Enter.
    memo->SetFocus();
    QtTesting::KeyClick(*memo, VK_RETURN, u"\r");
    EXPECT_EQ(okClicks, 2);
    // A disabled default button is not clicked.
    edit->SetFocus();
    ok->SetEnabled(false);
    QtTesting::KeyClick(*edit, VK_RETURN, u"\r");
    EXPECT_EQ(okClicks, 2);
}

// Escape clicks the cancel button, which need not be the one with the
// keyboard, from a text, a multi-line text or another button; not a
// disabled one, and not with a modifier. A form without one leaves Escape
// to the control.
TEST(QtDefaultButton, EscapeClicksTheCancelButtonWhereverTheKeyboardIs) {
    ASSERT_TRUE(QtTesting::Running());
    TTextsAndButtons f;
    TEdit* edit = f.Edit;
    TButton *ok = f.Left, *cancel = f.Right;
    const int &okClicks = f.LeftClicks, &cancelClicks = f.RightClicks;
    ok->SetDefault(true);
    int escapesSeen = 0;
    edit->OnKeyDown = [&](TComponent*, uint16_t& key, TShiftState) { escapesSeen += key == VK_ESCAPE; };
    ASSERT_TRUE(QtTesting::ActivateWindow(f.Form));

    // Not yet the cancel button: the text hears Escape itself.
    edit->SetFocus();
    QtTesting::KeyClick(*edit, VK_ESCAPE, u"\x1b");
    EXPECT_EQ(cancelClicks, 0);
    EXPECT_EQ(escapesSeen, 1);
    cancel->Cancel = true;
    int expected = 0;
    for (TWinControl* from : std::initializer_list<TWinControl*>{edit, f.Memo, ok}) {
        SCOPED_TRACE(from == edit ? "edit" : from == f.Memo ? "memo" : "other button");
        from->SetFocus();
        QtTesting::ProcessEvents(20);
        ASSERT_TRUE(from->Focused());
        QtTesting::KeyClickFocused(VK_ESCAPE, u"\x1b");
        EXPECT_EQ(cancelClicks, ++expected);
    }
    EXPECT_EQ(escapesSeen, 1);
    EXPECT_EQ(okClicks, 0);
    edit->SetFocus();
    QtTesting::KeyClick(*edit, VK_ESCAPE, u"\x1b", ssShift);
    cancel->SetEnabled(false);
    QtTesting::KeyClick(*edit, VK_ESCAPE, u"\x1b");
    EXPECT_EQ(cancelClicks, expected);
}

// Tab and Shift+Tab in a multi-line text move the keyboard on, as from any
// other control, and type nothing; a text that asks for tabs takes them.
TEST(QtDefaultButton, TabLeavesAMultiLineTextUnlessItAsksForTabs) {
    ASSERT_TRUE(QtTesting::Running());
    TForm form(nullptr);
    form.SetBounds(60, 60, 300, 260);
    auto* edit = Add<TEdit>(form, 10, 10, 150, 26);
    auto* memo = Add<TMultiLineEdit>(form, 10, 50, 150, 60);
    auto* tabbed = Add<TTabbedEdit>(form, 10, 120, 150, 60);
    auto* ok = Add<TButton>(form, 180, 200, 90, 30);
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));

    memo->SetFocus();
    QtTesting::ProcessEvents(20);
    QtTesting::KeyClickFocused(0, u"Hi");
    QtTesting::KeyClickFocused(VK_TAB, u"\t");
    QtTesting::ProcessEvents(20);
    EXPECT_TRUE(tabbed->Focused());
    QtTesting::KeyClickFocused(VK_TAB, u"", ssShift);
    QtTesting::ProcessEvents(20);
    EXPECT_TRUE(memo->Focused());
    QtTesting::KeyClickFocused(VK_TAB, u"", ssShift);
    QtTesting::ProcessEvents(20);
    EXPECT_TRUE(edit->Focused());
    EXPECT_EQ(memo->GetText(), "Hi");
    EXPECT_EQ(edit->GetText(), "");

    tabbed->SetFocus();
    QtTesting::ProcessEvents(20);
    QtTesting::KeyClickFocused(0, u"a");
    QtTesting::KeyClickFocused(VK_TAB, u"\t");
    QtTesting::KeyClickFocused(0, u"b");
    QtTesting::ProcessEvents(20);
    EXPECT_TRUE(tabbed->Focused());
    EXPECT_EQ(tabbed->GetText(), "a\tb");
    EXPECT_FALSE(ok->Focused());
    form.Hide();
}

// A modal form hands the keyboard back to the window that had it, which is
// not always its owner (here none): a form over a modal form gives it back
// to that form, and the last one to the window below, whose default button
// Enter clicks with no click in between.
TEST(QtDefaultButton, AModalFormGivesTheKeyboardBackToTheWindowItWasOpenedOver) {
    ASSERT_TRUE(QtTesting::Running());
    TForm form(nullptr), first(nullptr), second(nullptr);
    form.SetBounds(60, 60, 300, 200);
    first.SetBounds(90, 90, 200, 120);
    second.SetBounds(120, 120, 160, 80);
    auto* edit = Add<TEdit>(form, 10, 10, 150, 26);
    auto* ok = Add<TButton>(form, 180, 150, 90, 30);
    ok->SetDefault(true);
    int clicks = 0;
    ok->OnClick = [&](TComponent*) { ++clicks; };
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    edit->SetFocus();

    bool firstActive = false, secondActive = false, firstActiveAgain = false;
    TTimer closeSecond(nullptr), openSecond(nullptr);
    closeSecond.SetInterval(20);
    // Activation follows the showing by a few ticks on a busy machine: each
    // window is given up to two seconds to become the active one.
    int secondWaits = 0, firstWaits = 0;
    closeSecond.OnTimer = [&](TComponent*) {
        if (!second.Visible()) return;
        secondActive = QtTesting::ActiveWindow(second);
        if (!secondActive && ++secondWaits < 100) return;
        closeSecond.SetEnabled(false);
        second.ModalResult = mrCancel;
    };
    openSecond.SetInterval(20);
    openSecond.OnTimer = [&](TComponent*) {
        if (!first.Visible()) return;
        firstActive = QtTesting::ActiveWindow(first);
        if (!firstActive && ++firstWaits < 100) return;
        openSecond.SetEnabled(false);
        closeSecond.SetEnabled(true);
        second.ShowModal();
        for (int i = 0; i < 100 && !QtTesting::ActiveWindow(first); ++i) QtTesting::ProcessEvents(20);
        firstActiveAgain = QtTesting::ActiveWindow(first);
        first.ModalResult = mrOk;
    };
    openSecond.SetEnabled(true);
    EXPECT_EQ(first.ShowModal(), mrOk);
    EXPECT_TRUE(firstActive);
    EXPECT_TRUE(secondActive);
    EXPECT_TRUE(firstActiveAgain);
    for (int i = 0; i < 100 && !QtTesting::ActiveWindow(form); ++i) QtTesting::ProcessEvents(20);
    EXPECT_TRUE(QtTesting::ActiveWindow(form));
    QtTesting::KeyClickFocused(VK_RETURN, u"\r");
    QtTesting::ProcessEvents(20);
    EXPECT_EQ(clicks, 1);
    form.Hide();
}

// A click on a form's bare area or on a disabled button leaves the keyboard
// with the form's controls: with the one that had it while the form was
// active, and with its first one where the click came before the form was
// activated (a window manager activates a new window late), so that what
// is typed next lands in a text, not on the form.
TEST(QtDefaultButton, AClickBesideTheControlsLeavesTheKeyboardWithThem) {
    ASSERT_TRUE(QtTesting::Running());
    TForm below(nullptr), form(nullptr);
    below.SetBounds(20, 20, 200, 100);
    auto* belowEdit = Add<TEdit>(below, 10, 10, 150, 26);
    form.SetBounds(60, 60, 300, 200);
    auto* first = Add<TEdit>(form, 10, 10, 150, 26);
    auto* second = Add<TEdit>(form, 10, 50, 150, 26);
    auto* off = Add<TButton>(form, 180, 150, 90, 30);
    off->SetEnabled(false);
    below.Show();
    form.Show();
    ASSERT_TRUE(QtTesting::ActivateWindow(below));
    belowEdit->SetFocus();
    QtTesting::ProcessEvents(20);
    ASSERT_TRUE(belowEdit->Focused());

    QtTesting::MouseClick(*off, 45, 15);
    ASSERT_TRUE(QtTesting::ActivateWindow(form));
    QtTesting::ProcessEvents(20);
    EXPECT_TRUE(first->Focused());
    QtTesting::KeyClickFocused(0, u"a");
    EXPECT_EQ(first->GetText(), "a");

    second->SetFocus();
    QtTesting::MouseClick(form, 250, 100);
    QtTesting::MouseClick(*off, 45, 15);
    QtTesting::ProcessEvents(20);
    EXPECT_TRUE(second->Focused());
    QtTesting::KeyClickFocused(0, u"b");
    EXPECT_EQ(second->GetText(), "b");
    EXPECT_EQ(first->GetText(), "a");
    EXPECT_EQ(belowEdit->GetText(), "");
    form.Hide();
    below.Hide();
}

TEST(QtDefaultButton, AFormMayHaveNoMaximiseButton) {
    ASSERT_TRUE(QtTesting::Running());
    TForm plain(nullptr), fixed(nullptr);
    fixed.MaximizeBox = false;
    for (TForm* form : {&plain, &fixed}) {
        form->SetBounds(40, 40, 200, 100);
        form->Show();
    }
    EXPECT_TRUE(QtTesting::MaximizeButtonShown(plain));
    EXPECT_FALSE(QtTesting::MaximizeButtonShown(fixed));
    plain.Hide();
    fixed.Hide();
}
