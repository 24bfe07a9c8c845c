// A program that links the form and dialog libraries and speaks only to the
// input/output component: linking is enough for DoPreviews, ExecuteOpenDialog
// and an acquisition's settings dialog to reach their windows. Nothing here
// names a class of those libraries.
#include <gtest/gtest.h>

#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/sane_test_config.h"
#include "platform/ui/backend.h"
#include "platform/ui/forms.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

// Cancels the window the component shows, once it shows.
void CancelOnShow(TComponent* component, int& shown) {
    auto* form = dynamic_cast<TCustomForm*>(component);
    ASSERT_NE(form, nullptr);
    form->OnShow = [form, &shown](TComponent*) {
        ++shown;
        form->ModalResult = mrCancel;
    };
}

}  // namespace

TEST(LinkedDialogs, ThePreviewsFormAndTheOpenDialogAnswerTheComponent) {
    ASSERT_TRUE(QtTesting::Running());
    TIEBitmap picture;
    picture.Allocate(32, 24, ie24RGB);
    TVidurErIO io;
    io.SetAttachedIEBitmap(&picture);
    io.ImageParams.FileType = 3;
    int shown = 0;
    io.OnIOPreview = [&shown](TVidurErIO&, TComponent* form) { CancelOnShow(form, shown); };
    constexpr uint16_t kPageOfTheFileType = 2;  // the form's ppAuto, without its header
    EXPECT_FALSE(io.DoPreviews(kPageOfTheFileType));
    EXPECT_EQ(shown, 1);

    int asked = 0;
    SetFileDialogScript([&asked](TFileDialogLive& live) {
        ++asked;
        live.Cancel();
    });
    EXPECT_EQ(io.ExecuteOpenDialog(), u"");
    SetFileDialogScript(nullptr);
    EXPECT_EQ(asked, 1);
}

TEST(LinkedDialogs, AnAcquisitionShowsTheSettingsDialogFirst) {
    ASSERT_TRUE(QtTesting::Running());
    imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, 1);
    TIEBitmap page;
    TVidurErIO io;
    io.SetAttachedIEBitmap(&page);
    ASSERT_TRUE(io.TWainParams.VisibleDialog);
    int shown = 0;
    io.TWainParams.OnSettingsDialog = [&shown](TComponent* dialog) { CancelOnShow(dialog, shown); };
    EXPECT_EQ(io.Acquire(), -1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(io.LastError(), "The acquisition was cancelled");
}
