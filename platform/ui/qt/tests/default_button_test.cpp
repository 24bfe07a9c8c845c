// Enter in a form clicks its default button, which Qt draws as such, but
// not where the focus takes Enter itself (a multi-line text, a button); and
// a form can leave out the maximise button of its title bar.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"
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
}  // namespace

TEST(QtDefaultButton, EnterClicksTheDefaultButtonButNotInAMultiLineText) {
    ASSERT_TRUE(QtTesting::Running());
    TForm form(nullptr);
    form.SetBounds(60, 60, 300, 200);
    auto* edit = new TEdit(&form);
    edit->SetBounds(10, 10, 150, 26);
    edit->SetParent(&form);
    auto* memo = new TMultiLineEdit(&form);
    memo->SetBounds(10, 50, 150, 60);
    memo->SetParent(&form);
    auto* ok = new TButton(&form);
    ok->SetBounds(180, 150, 90, 30);
    ok->SetParent(&form);
    auto* other = new TButton(&form);
    other->SetBounds(80, 150, 90, 30);
    other->SetParent(&form);
    int okClicks = 0, otherClicks = 0;
    ok->OnClick = [&](TComponent*) { ++okClicks; };
    other->OnClick = [&](TComponent*) { ++otherClicks; };
    form.Show();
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
    // A multi-line text keeps its Enter.
    memo->SetFocus();
    QtTesting::KeyClick(*memo, VK_RETURN, u"\r");
    EXPECT_EQ(okClicks, 1);
    // A disabled default button is not clicked.
    edit->SetFocus();
    ok->SetEnabled(false);
    QtTesting::KeyClick(*edit, VK_RETURN, u"\r");
    EXPECT_EQ(okClicks, 1);
    form.Hide();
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
