// The settings dialog of a scanner on Qt's offscreen plugin, made from the
// options of SANE's "test" backend (a configuration of the test's own):
// each kind of option gets its control, a change goes to the device at once
// and brings in the options it enables, OK keeps the choice for the next
// scan, Cancel keeps nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/io/ie_vidurer_io.h"
#include "imaging/io/tests/sane_test_config.h"
#include "imaging/previews/ie_scan_options.h"
#include "platform/ui/qt/qt_testing.h"

namespace {

template <class T>
T* Control(TIEScanOptionsDialog& dialog, const std::string& name) {
    return dynamic_cast<T*>(dialog.OptionControl(name));
}

// Chooses an entry of a drop-down list as the user does.
void Choose(TIEScanOptionsDialog& dialog, const std::string& option, const std::u16string& entry) {
    auto* combo = Control<TUcComboBox>(dialog, option);
    ASSERT_NE(combo, nullptr) << option;
    const int index = combo->Items().IndexOf(entry);
    ASSERT_GE(index, 0) << option;
    combo->SetItemIndex(index);
    combo->OnSelect(combo);
}

}  // namespace

TEST(ScanOptionsDialog, ControlsFollowTheOptionsAndTheNextScanHonoursTheChoice) {
    ASSERT_TRUE(QtTesting::Running());
    imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, 1);
    TVidurErIO io;
    TIETWainParams& settings = io.TWainParams;
    ASSERT_TRUE(settings.VisibleDialog);
    int shown = 0;
    settings.OnSettingsDialog = [&](TComponent* component) {
        auto* dialog = dynamic_cast<TIEScanOptionsDialog*>(component);
        ASSERT_NE(dialog, nullptr);
        dialog->OnShow = [&, dialog](TComponent*) {
            ++shown;
            TIEScanOptionsDialog& d = *dialog;
            QtTesting::ProcessEvents(20);
            if (shown > 1) {
                // Changed, then given up.
                Choose(d, "test-picture", u"Solid black");
                d.CancelButton->Click();
                return;
            }
            // A list of words, a range, a switch; an option of another mode
            // is not offered.
            auto* mode = Control<TUcComboBox>(d, "mode");
            ASSERT_NE(mode, nullptr);
            EXPECT_EQ(mode->Items().GetCount(), 2);
            EXPECT_EQ(mode->Items().Get(mode->ItemIndex()), u"Gray");
            auto* resolution = Control<TBMSpinEdit>(d, "resolution");
            ASSERT_NE(resolution, nullptr);
            EXPECT_EQ(resolution->MinValue(), 1.0);
            EXPECT_EQ(resolution->MaxValue(), 1200.0);
            EXPECT_EQ(resolution->Value(), 50.0);
            EXPECT_TRUE(resolution->TrackBarEnabled());
            auto* right = Control<TBMSpinEdit>(d, "br-x");
            ASSERT_NE(right, nullptr);
            EXPECT_EQ(right->Value(), 80.0);
            auto* hand = Control<TUcCheckBox>(d, "hand-scanner");
            ASSERT_NE(hand, nullptr);
            EXPECT_FALSE(hand->Checked());
            EXPECT_EQ(d.OptionControl("three-pass"), nullptr);
            // A gamma table is no value for one control.
            EXPECT_EQ(d.OptionControl("gamma-table"), nullptr);

            // Colour brings in the three-pass switch.
            Choose(d, "mode", u"Color");
            EXPECT_NE(Control<TUcCheckBox>(d, "three-pass"), nullptr);
            Choose(d, "test-picture", u"Grid");
            resolution->SetValue(127);
            d.ControlChanged(resolution);
            EXPECT_EQ(d.StatusText(), u"");
            QtTesting::ProcessEvents(50);
            const auto folder = std::filesystem::path(TW_ARTIFACT_DIR);
            std::filesystem::create_directories(folder);
            EXPECT_TRUE(QtTesting::SaveWindowPicture(d, (folder / "scan-options-dialog.png").string()));
            d.OkButton->Click();
        };
    };
    // OK: the page is what the dialog chose, "Grid: ... 10 mm per square",
    // 50 pixels at 127 dpi, in colour.
    ASSERT_EQ(io.Acquire(), 1) << io.LastError();
    EXPECT_EQ(shown, 1);
    TIEBitmap& page = *io.Bitmap();
    EXPECT_EQ(page.GetPixelFormat(), ie24RGB);
    ASSERT_EQ(page.GetWidth(), 400);
    ASSERT_EQ(page.GetHeight(), 500);
    EXPECT_EQ(page.GetScanline(25)[25 * 3], 255);
    EXPECT_EQ(page.GetScanline(25)[75 * 3], 0);
    EXPECT_EQ(settings.Capabilities.PixelType.CurrentValue, IETW_PT_RGB);
    EXPECT_EQ(settings.Capabilities.XResolution.CurrentValue, 127.0);

    // Cancel: no scan, and the choice made before stays.
    EXPECT_EQ(io.Acquire(), -1);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(io.LastError(), "The acquisition was cancelled");
    EXPECT_EQ(page.GetWidth(), 400);
    settings.VisibleDialog = false;
    ASSERT_EQ(io.Acquire(), 1) << io.LastError();
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(page.GetScanline(25)[75 * 3], 0);
    EXPECT_EQ(page.GetScanline(25)[125 * 3], 255);
}

TEST(ScanOptionsDialog, NoDeviceGivesAClearError) {
    ASSERT_TRUE(QtTesting::Running());
    imaging_test::WriteSaneConfig(TW_FIXTURE_DIR, 0);
    TVidurErIO io;
    try {
        TIEScanOptionsDialog dialog(nullptr, io.TWainParams);
        ADD_FAILURE() << "no error";
    } catch (const EAcquireError& e) {
        EXPECT_EQ(std::string(e.what()), "No scanner or camera was found");
    }
    // Through an acquisition, which shows the dialog first.
    EXPECT_EQ(io.Acquire(), -1);
    EXPECT_TRUE(io.AbortFlag);
    EXPECT_EQ(io.LastError(), "No scanner or camera was found");
}
