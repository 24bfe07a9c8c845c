// The spin edit: its text is its value, formatted and parsed with the
// program's decimal separator; stepping by arrows, keys and the wheel; the
// gauge's pixels; the pop-up track bar over the gauge range. Windows run on
// Qt's offscreen plugin.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "controls/ui/bmspinedit.h"
#include "controls/ui/ucforms.h"
#include "platform/codepage.h"
#include "platform/format_settings.h"
#include "platform/ui/dialogs.h"
#include "platform/testing/test_support.h"
#include "platform/ui/qt/qt_testing.h"
#include "platform/ui/qt/qt_testing_ctrls.h"
#include "controls/ui/tests/require_qt.h"

namespace {

// The decimal separator for one test.
struct TSeparator {
    explicit TSeparator(char16_t separator) : old_(FormatSettings().DecimalSeparator) {
        FormatSettings().DecimalSeparator = separator;
    }
    ~TSeparator() { FormatSettings().DecimalSeparator = old_; }
    char16_t old_;
};

// A shown form with one spin edit on it.
struct TSpinForm {
    TSpinForm() : form(nullptr) {
        form.SetBounds(50, 50, 300, 140);
        edit = new TBMSpinEdit(&form);
        edit->SetBounds(10, 10, 120, 30);
        edit->SetParent(&form);
        other = new TUcEdit(&form);
        other->SetBounds(10, 80, 120, 26);
        other->SetParent(&form);
        form.Show();
        QtTesting::ActivateWindow(form);
        QtTesting::ProcessEvents();
    }
    void Paint() {
        QtTesting::WaitUntil([&] { return !edit->Gauge().NeedsPaint() && !form.NeedsPaint(); }, 2000);
    }
    TUcForm form;
    TBMSpinEdit* edit;
    TUcEdit* other;
};

TColor PixelAt(TWinControl& control, int x, int y) {
    const uint8_t* p = control.NativeWindow()->Surface().ScanLine(y) + x * 4;
    return RGBColor(p[2], p[1], p[0]);
}

// The drop button's point on the buttons; a press there opens the track
// bar.
constexpr int kDropX = 15 + TBMSpinButtons::DropWidth / 2, kDropY = 5;
bool PressDropButton(TBMSpinEdit& edit) {
    QtTesting::MousePress(edit.Buttons(), kDropX, kDropY);
    return QtTesting::WaitUntil([&] { return QtTesting::WindowVisible(edit.Popup()); }, 2000);
}

}  // namespace

TEST(BMSpinEdit, FormatsAndParsesWithTheProgramsDecimalSeparator) {
    struct TCase {
        char16_t Separator;
        int Precision;
        const char16_t* Unit;
        double Value;
        const char16_t* Text;
    };
    const TCase cases[] = {
        {u'.', 1, u"px", 5, u"5.0 px"},
        {u',', 1, u"px", 5, u"5,0 px"},
        {u'.', 2, u"", -0.125, u"-0.13"},    // halves away from zero, as typed digits show them
        {u'.', 1, u"", 0.15, u"0.2"},        // the decimal value, not the binary one below it
        {u'.', 0, u"°", 359.5, u"360 °"},
        {u'.', -1, u"", 1234.5, u"1235"},    // four significant digits
        {u'.', -1, u"", 0.000012345, u"0.00001235"},
        {u'.', -1, u"", 0.00000012345, u"1.235E-7"},
        {u'.', -1, u"", 12345678, u"1.235E7"},
        {u',', -1, u"s", 2.5, u"2,5 s"},
    };
    for (const TCase& c : cases) {
        TSeparator separator(c.Separator);
        TBMSpinEdit edit(nullptr);
        edit.SetMinValue(-1e9);
        edit.SetMaxValue(1e9);
        edit.SetPrecision(c.Precision);
        edit.SetValueUnit(c.Unit);
        edit.SetValue(c.Value);
        EXPECT_EQ(edit.Text(), c.Text) << c.Value;
        // And the text reads back (to the digits it shows).
        EXPECT_NEAR(edit.Value(), c.Value, (c.Precision < 0 ? 0.0005 * std::fabs(c.Value) : std::pow(10, -c.Precision) / 2) + 1e-12)
            << c.Value;
    }
    TBMSpinEdit edit(nullptr);
    edit.SetPrecision(9);
    EXPECT_EQ(edit.Precision(), 6);
    edit.SetPrecision(-5);
    EXPECT_EQ(edit.Precision(), -1);
}

// One rule for every text: a number in the program's form (its decimal
// separator, as many decimals as the field shows) within the range is
// taken; anything else is refused: while it stands the value held stays,
// and leaving the field shows the value held again and tells the program.
TEST(BMSpinEdit, OnlyANumberInTheProgramsFormWithinTheRangeIsTaken) {
    struct TCase {
        const char16_t* Text;
        bool Point, Comma;  // taken with either separator
        double Value;
    };
    const TCase cases[] = {
        {u"", false, false, 0},       {u"7a", false, false, 0},      {u"1x5", false, false, 0},
        {u"7abc", false, false, 0},   {u"1e3", false, false, 0},     {u"-5", false, false, 0},
        {u"51", false, false, 0},     {u"-", false, false, 0},       {u"1 2", false, false, 0},
        {u"1.2.3", false, false, 0},  {u"7,25", false, false, 0},    {u"7.25", false, false, 0},
        {u"2.5", true, false, 2.5},   {u"2,5", false, true, 2.5},    {u" 7 ", true, true, 7},
        {u"50", true, true, 50},      {u"0", true, true, 0},         {u"2.50", true, false, 2.5},
        {u"2,50", false, true, 2.5},  {u",5", false, true, 0.5},     {u"8.", true, false, 8},
    };
    for (char16_t mark : {u'.', u','}) {
        TSeparator separator(mark);
        TBMSpinEdit edit(nullptr);
        edit.SetMaxValue(50);
        edit.SetValue(12.5);
        int refused = 0;
        edit.OnRefused = [&](TComponent*) { ++refused; };
        const WideString held = mark == u'.' ? u"12.5" : u"12,5";
        for (const TCase& c : cases) {
            SCOPED_TRACE(WideToUtf8(c.Text) + " with '" + static_cast<char>(mark) + "'");
            const bool taken = mark == u'.' ? c.Point : c.Comma;
            edit.SetText(WideString(c.Text));
            EXPECT_DOUBLE_EQ(edit.Value(), taken ? c.Value : 12.5) << "while it stands";
            EXPECT_EQ(edit.Settle(), taken);
            EXPECT_EQ(refused, taken ? 0 : 1);
            EXPECT_DOUBLE_EQ(edit.Value(), taken ? c.Value : 12.5);
            // Shown as the field writes it.
            EXPECT_EQ(edit.Text(), taken ? edit.FormatValue(c.Value) : held);
            refused = 0;
            edit.SetValue(12.5);
        }
    }
    // A whole-number field takes no decimals; the unit may follow the
    // number, glued or not, and nothing else may.
    TSeparator separator(u',');
    TBMSpinEdit edit(nullptr);
    edit.SetMinValue(-10);
    edit.SetMaxValue(360);
    edit.SetPrecision(0);
    edit.SetValueUnit(u"°");
    double value = 0;
    for (const char16_t* text : {u"2,5", u"7 abc", u"7 °x", u"7°°"}) EXPECT_FALSE(edit.ParseValue(text, value)) << WideToUtf8(text);
    for (const auto& [text, number] : {std::pair{u"7 °", 7.0}, std::pair{u"7°", 7.0}, std::pair{u"-3", -3.0}, std::pair{u"2,0", 2.0}}) {
        ASSERT_TRUE(edit.ParseValue(text, value)) << WideToUtf8(text);
        EXPECT_DOUBLE_EQ(value, number);
    }
    // The general format reads its own exponent back.
    edit.SetPrecision(-1);
    ASSERT_TRUE(edit.ParseValue(u"1,235E-7", value));
    EXPECT_DOUBLE_EQ(value, 1.235e-7);
}

// A change of the program's separator (the interface's language) shows
// every spin edit's value in the new form, the value unchanged.
TEST(BMSpinEdit, ANewDecimalSeparatorShowsEveryValueInItsForm) {
    TSeparator separator(u'.');
    TBMSpinEdit a(nullptr), b(nullptr);
    a.SetValue(2.5);
    b.SetValueUnit(u"s");
    b.SetPrecision(2);
    b.SetValue(12.25);
    TBMSpinEdit::SetDecimalSeparator(u',');
    EXPECT_EQ(a.Text(), u"2,5");
    EXPECT_EQ(b.Text(), u"12,25 s");
    EXPECT_DOUBLE_EQ(a.Value(), 2.5);
    EXPECT_DOUBLE_EQ(b.Value(), 12.25);
    TBMSpinEdit::SetDecimalSeparator(u'.');
    EXPECT_EQ(a.Text(), u"2.5");
    EXPECT_EQ(b.Text(), u"12.25 s");
}

TEST(BMSpinEdit, ClampsToTheRangeAndReportsChanges) {
    TBMSpinEdit edit(nullptr);
    int changes = 0;
    edit.OnChange = [&](TComponent*) { ++changes; };
    edit.SetMaxValue(10);
    edit.SetValue(20);
    EXPECT_EQ(edit.Text(), u"10.0");
    EXPECT_EQ(changes, 1);
    edit.SetValue(10);
    EXPECT_EQ(changes, 1) << "the same value is no change";
    edit.SetValue(-4);
    EXPECT_EQ(edit.Text(), u"0.0");
    edit.SetValue(7);
    edit.SetMaxValue(5);  // lowers the value with it
    EXPECT_DOUBLE_EQ(edit.Value(), 5);
    edit.SetMinValue(6);
    EXPECT_DOUBLE_EQ(edit.Value(), 6);
    // A range of one point does not clamp.
    edit.SetMaxValue(0);
    edit.SetMinValue(0);
    edit.SetValue(-42);
    EXPECT_DOUBLE_EQ(edit.Value(), -42);
    // The gauge range is not the value range.
    edit.SetMinValue(-100);
    edit.SetMaxValue(100);
    edit.SetGaugeMinValue(1);
    edit.SetGaugeMaxValue(5);
    edit.SetValue(50);
    EXPECT_DOUBLE_EQ(edit.Value(), 50);
    edit.SetTrackBarWidth(20);
    EXPECT_EQ(edit.TrackBarWidth(), 50);
    edit.SetTrackBarWidth(1000);
    EXPECT_EQ(edit.TrackBarWidth(), 300);
}

TEST(BMSpinEdit, NonFiniteNumbersAreRefusedAndLeaveTheEditAsItWas) {
    TBMSpinEdit edit(nullptr);
    edit.SetValue(3);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (double bad : {nan, inf, -inf}) {
        EXPECT_THROW(edit.SetValue(bad), std::invalid_argument);
        EXPECT_THROW(edit.SetMaxValue(bad), std::invalid_argument);
        EXPECT_THROW(edit.SetMinValue(bad), std::invalid_argument);
        EXPECT_THROW(edit.SetGaugeMaxValue(bad), std::invalid_argument);
        EXPECT_THROW(edit.SetGaugeMinValue(bad), std::invalid_argument);
    }
    // A range of one point does not clamp, so an infinity would reach the
    // formatter there.
    EXPECT_DOUBLE_EQ(edit.Value(), 3);
    edit.SetMaxValue(0);
    edit.SetMinValue(0);
    edit.SetValue(-42);
    EXPECT_THROW(edit.SetValue(inf), std::invalid_argument);
    EXPECT_DOUBLE_EQ(edit.Value(), -42);
    // Typed, an overflowing exponent is no number: the value held stays.
    edit.SetPrecision(-1);
    edit.SetText(u"1E999");
    EXPECT_DOUBLE_EQ(edit.Value(), -42);
}

TEST(BMSpinEdit, StepsByArrowsKeysAndWheelWithinTheRange) {
    REQUIRE_QT();
    TSpinForm f;
    TBMSpinEdit& edit = *f.edit;
    edit.SetMaxValue(20);
    edit.Increment = 2;
    int changes = 0;
    edit.OnChange = [&](TComponent*) { ++changes; };
    edit.SetFocus();
    QtTesting::KeyClick(edit, VK_UP, u"");
    EXPECT_DOUBLE_EQ(edit.Value(), 2);
    QtTesting::KeyClick(edit, VK_UP, u"");
    QtTesting::KeyClick(edit, VK_DOWN, u"");
    EXPECT_DOUBLE_EQ(edit.Value(), 2);
    EXPECT_GE(changes, 3);
    // The arrow buttons: the upper and lower half of the up-down.
    TBMSpinButtons& buttons = edit.Buttons();
    ASSERT_TRUE(buttons.HandleAllocated());
    QtTesting::MouseClick(buttons, 6, 3);
    EXPECT_DOUBLE_EQ(edit.Value(), 4);
    QtTesting::MouseClick(buttons, 6, buttons.Height() - 4);
    EXPECT_DOUBLE_EQ(edit.Value(), 2);
    // The wheel, over the edit and over its buttons.
    QtTesting::MouseWheel(edit, 20, 10, 120);
    EXPECT_DOUBLE_EQ(edit.Value(), 4);
    QtTesting::MouseWheel(buttons, 6, 6, -120);
    EXPECT_DOUBLE_EQ(edit.Value(), 2);
    // Down from within one step of the minimum gives the minimum; up from
    // the maximum stays there.
    edit.SetValue(1);
    QtTesting::KeyClick(edit, VK_DOWN, u"");
    EXPECT_DOUBLE_EQ(edit.Value(), 0);
    edit.SetValue(20);
    QtTesting::KeyClick(edit, VK_UP, u"");
    EXPECT_DOUBLE_EQ(edit.Value(), 20);
    edit.SetValue(19);
    QtTesting::KeyClick(edit, VK_UP, u"");
    EXPECT_DOUBLE_EQ(edit.Value(), 20);
}

TEST(BMSpinEdit, TypingShowsTheUnitAndLeavingTheFieldRefusesWhatItDoesNotTake) {
    REQUIRE_QT();
    TSeparator separator(u'.');
    TSpinForm f;
    TBMSpinEdit& edit = *f.edit;
    int refused = 0;
    edit.OnRefused = [&](TComponent*) { ++refused; };
    edit.SetValueUnit(u"px");
    edit.SetValue(20);
    const auto leave = [&] {
        f.other->SetFocus();
        return QtTesting::WaitUntil([&] { return f.other->Focused(); }, 2000);
    };
    const auto enter = [&] {
        edit.SetFocus();
        return QtTesting::WaitUntil([&] { return edit.Focused(); }, 2000);
    };
    ASSERT_TRUE(enter());
    edit.SetText(WideString());
    QtTesting::KeyClick(edit, 0, u"7");
    EXPECT_EQ(edit.Text(), u"7 px");
    EXPECT_EQ(LoWord(edit.SendClassMessage(EM_GETSEL)), 1) << "the caret stays after the typed digit";
    EXPECT_DOUBLE_EQ(edit.Value(), 7);
    // A number typed beyond the maximum is not taken: while it stands the
    // value is the one the field held when the user entered it, and leaving
    // the field puts it back.
    QtTesting::KeyClick(edit, 0, u"9");
    EXPECT_DOUBLE_EQ(edit.Value(), 79);
    QtTesting::KeyClick(edit, 0, u"9");
    EXPECT_EQ(edit.Text(), u"799 px");
    EXPECT_DOUBLE_EQ(edit.Value(), 20);
    EXPECT_EQ(refused, 0);
    ASSERT_TRUE(leave());
    EXPECT_EQ(edit.Text(), u"20.0 px");
    EXPECT_DOUBLE_EQ(edit.Value(), 20);
    EXPECT_EQ(refused, 1) << "the program hears that the text was refused";
    // Paste is refused while the editor is not enabled.
    Clipboard().SetAsText(u"42");
    ASSERT_TRUE(enter());
    QtTesting::KeyClick(edit, 'V', u"", ssCtrl);
    EXPECT_EQ(edit.Text(), u"20.0 px");
    // Text that is no number is refused too; a good number passes quietly,
    // written as the field writes it.
    for (const auto& [text, shown, told] : {std::tuple{u"abc", u"20.0 px", 2}, std::tuple{u"7a", u"20.0 px", 3},
                                            std::tuple{u"42", u"42.0 px", 3}}) {
        SCOPED_TRACE(WideToUtf8(text));
        ASSERT_TRUE(enter());
        edit.SetText(text);
        ASSERT_TRUE(leave());
        EXPECT_EQ(edit.Text(), WideString(shown));
        EXPECT_EQ(refused, told);
    }
}

// Text from the clipboard reaches a spin edit by one rule whichever way it
// comes: with the editor enabled each way pastes (or cuts); with it off
// none does, and the context menu shows Cut and Paste greyed. (The middle
// button's paste of the X11 selection is tried on a real X server, in the
// program's desktop tests.)
TEST(BMSpinEdit, EveryWayTheClipboardComesIsTakenOrRefusedAlike) {
    REQUIRE_QT();
    TSeparator separator(u'.');
    TSpinForm f;
    TBMSpinEdit& edit = *f.edit;
    edit.SetPrecision(1);
    const auto enter = [&] {
        edit.SetFocus();
        return QtTesting::WaitUntil([&] { return edit.Focused(); }, 2000);
    };
    const auto menuItem = [](const std::vector<std::pair<std::string, bool>>& items, const std::string& name) {
        for (const auto& [item, enabled] : items)
            if (item == name) return enabled ? 1 : 0;
        return -1;
    };
    struct TWay {
        const char* name;
        std::function<void(TBMSpinEdit&)> paste;
    };
    const TWay ways[] = {
        {"Ctrl+V", [](TBMSpinEdit& e) { QtTesting::KeyClick(e, 'V', u"", ssCtrl); }},
        {"Shift+Insert", [](TBMSpinEdit& e) { QtTesting::KeyClick(e, VK_INSERT, u"", ssShift); }},
        {"the context menu",
         [&menuItem](TBMSpinEdit& e) {
             const auto items = QtTesting::EditContextMenu(e, "edit-paste");
             EXPECT_EQ(menuItem(items, "edit-paste"), e.EditorEnabled ? 1 : 0);
             EXPECT_EQ(menuItem(items, "edit-cut"), e.EditorEnabled ? 1 : 0);
             EXPECT_EQ(menuItem(items, "edit-copy"), 1);
         }},
        {"a drop", [](TBMSpinEdit& e) { QtTesting::DropData(e, 5, 5, {{"text/plain", "42"}}, 1, false, false); }},
    };
    for (bool enabled : {false, true}) {
        for (const TWay& way : ways) {
            SCOPED_TRACE(std::string(way.name) + (enabled ? " into an enabled editor" : " into an editor not enabled"));
            edit.EditorEnabled = enabled;
            edit.SetValue(20);
            Clipboard().SetAsText(u"42");
            ASSERT_TRUE(enter());
            edit.SelectAll();
            way.paste(edit);
            QtTesting::ProcessEvents(10);
            if (enabled) EXPECT_NE(edit.Text().find(u"42"), WideString::npos) << WideToUtf8(edit.Text());
            else EXPECT_EQ(edit.Text(), u"20.0");
        }
    }
    // Cut by the keys and by the menu alike.
    edit.EditorEnabled = false;
    edit.SetValue(20);
    ASSERT_TRUE(enter());
    edit.SelectAll();
    QtTesting::KeyClick(edit, 'X', u"", ssCtrl);
    QtTesting::EditContextMenu(edit, "edit-cut");
    EXPECT_EQ(edit.Text(), u"20.0");
}

TEST(BMSpinEdit, ThePopupTrackBarMovesOverTheGaugeRange) {
    REQUIRE_QT();
    TSpinForm f;
    TBMSpinEdit& edit = *f.edit;
    edit.SetMinValue(-1000);
    edit.SetMaxValue(1000);
    edit.SetGaugeMinValue(-100);
    edit.SetGaugeMaxValue(200);
    edit.SetValue(50);
    TBMSpinButtons& buttons = edit.Buttons();
    const int dropX = kDropX, dropY = kDropY;
    ASSERT_TRUE(PressDropButton(edit));
    EXPECT_TRUE(buttons.DropDown());
    EXPECT_EQ(edit.TrackBar().Position(), 500);  // (50 - -100) / 300 of the way
    // The thumb lies under the mouse.
    const TPoint mouse = buttons.ClientOrigin();
    const TRect thumb = edit.TrackBar().ThumbRect();
    const TPoint track = edit.TrackBar().ClientOrigin();
    EXPECT_NEAR(track.X + (thumb.Left + thumb.Right) / 2, mouse.X + dropX, 1);
    // Far right and far left: the ends of the gauge range, not of the values.
    QtTesting::MouseDrag(buttons, dropX + 400, dropY);
    EXPECT_DOUBLE_EQ(edit.Value(), 200);
    QtTesting::MouseDrag(buttons, dropX - 400, dropY);
    EXPECT_DOUBLE_EQ(edit.Value(), -100);
    // In between, in steps of IncrementGauge.
    edit.SetIncrementGauge(25);
    const TRect channel = edit.TrackBar().ChannelRect();
    const double b = channel.Right - channel.Left - (thumb.Right - thumb.Left);
    const int x = track.X + channel.Left + static_cast<int>(b / 3) + (thumb.Right - thumb.Left) / 2 - mouse.X;
    QtTesting::MouseDrag(buttons, x, dropY);
    EXPECT_DOUBLE_EQ(edit.Value(), 0);
    EXPECT_NEAR(edit.TrackBar().Position(), 333, 1);
    QtTesting::MouseRelease(buttons, x, dropY);
    EXPECT_FALSE(QtTesting::WindowVisible(edit.Popup()));
    EXPECT_FALSE(buttons.DropDown());
    EXPECT_DOUBLE_EQ(edit.Value(), 0);
}

TEST(BMSpinEdit, AVerticalTrackBarRunsUpwards) {
    REQUIRE_QT();
    TSpinForm f;
    TBMSpinEdit& edit = *f.edit;
    edit.SetTrackBarOrientation(TTrackBarOrientation::trVertical);
    edit.SetTrackBarWidth(120);
    edit.SetValue(25);
    TBMSpinButtons& buttons = edit.Buttons();
    const int dropX = kDropX, dropY = kDropY;
    ASSERT_TRUE(PressDropButton(edit));
    EXPECT_EQ(edit.Popup().Height(), 120);
    EXPECT_LT(edit.Popup().Width(), edit.Popup().Height());
    EXPECT_EQ(edit.TrackBar().Position(), 750);  // the top is the maximum
    QtTesting::MouseDrag(buttons, dropX, dropY - 300);
    EXPECT_DOUBLE_EQ(edit.Value(), 100);
    QtTesting::MouseDrag(buttons, dropX, dropY + 300);
    EXPECT_DOUBLE_EQ(edit.Value(), 0);
    QtTesting::MouseRelease(buttons, dropX, dropY + 300);
    EXPECT_FALSE(QtTesting::WindowVisible(edit.Popup()));
}

TEST(BMSpinEdit, TheGaugeShowsTheValueInItsColour) {
    REQUIRE_QT();
    TSpinForm f;
    TBMSpinEdit& edit = *f.edit;
    edit.SetGuageHeight(5);
    edit.SetGuageBeginColor(RGBColor(0, 0, 0));
    edit.SetGuageEndColor(RGBColor(0, 0, 255));
    edit.SetValue(50);
    f.Paint();
    TBMAGauge& gauge = edit.Gauge();
    ASSERT_EQ(gauge.Height(), 7);
    const int w = gauge.Width() - 1;
    const int xValue = static_cast<int>(std::nearbyint(50.0 * w / 100 + 1));
    // e = round(50 × 256 / 100 + 1) = 129; blue = 129 × 255 / 256 = 128.
    EXPECT_EQ(PixelAt(gauge, 3, 3), RGBColor(0, 0, 128));
    EXPECT_EQ(PixelAt(gauge, xValue - 1, 3), RGBColor(0, 0, 128));
    EXPECT_EQ(PixelAt(gauge, xValue + 2, 3), RGBColor(255, 255, 255));
    // Around a centre: the bar runs from the centre to the value, with a
    // line at the centre.
    edit.SetGaugeAroundCenter(25);
    edit.SetValue(75);
    f.Paint();
    const int xCentre = static_cast<int>(std::nearbyint(25.0 * w / 100 + 1));
    const int xEnd = static_cast<int>(std::nearbyint(75.0 * w / 100 + 1));
    EXPECT_EQ(PixelAt(gauge, xCentre - 3, 3), RGBColor(255, 255, 255));
    EXPECT_EQ(PixelAt(gauge, xCentre, 3), ColorToRGB(static_cast<TColor>(0x80000006)));
    // e = round(50 × 256 / 75 + 1) = 172; blue = 172 × 255 / 256 = 171.
    EXPECT_EQ(PixelAt(gauge, (xCentre + xEnd) / 2, 3), RGBColor(0, 0, 171));
    EXPECT_EQ(PixelAt(gauge, xEnd + 2, 3), RGBColor(255, 255, 255));
}

TEST(BMSpinEdit, NumbersBeyondAnIntFillTheGaugeAndTheTrackBarWithoutOverflow) {
    REQUIRE_QT();
    TSeparator separator(u'.');
    TSpinForm f;
    TBMSpinEdit& edit = *f.edit;
    edit.SetGuageHeight(5);
    edit.SetGuageBeginColor(RGBColor(0, 0, 0));
    edit.SetGuageEndColor(RGBColor(0, 0, 255));
    // Typed, not yet clamped: the gauge is full.
    edit.SetFocus();
    ASSERT_TRUE(QtTesting::WaitUntil([&] { return edit.Focused(); }, 2000));
    edit.SetText(WideString());
    for (int i = 0; i < 14; ++i) QtTesting::KeyClick(edit, 0, u"9");
    EXPECT_EQ(edit.Text(), u"99999999999999");
    f.edit->Gauge().Invalidate();
    f.Paint();
    TBMAGauge& gauge = edit.Gauge();
    EXPECT_EQ(PixelAt(gauge, gauge.Width() - 3, 3), RGBColor(0, 0, 255));
    EXPECT_EQ(PixelAt(gauge, 2, 3), RGBColor(0, 0, 255));
    // A range of one value takes any value unclamped; the track bar stays
    // at its end.
    f.other->SetFocus();
    edit.SetMinValue(5);
    edit.SetMaxValue(5);
    TBMSpinButtons& buttons = edit.Buttons();
    const int dropX = kDropX, dropY = kDropY;
    ASSERT_TRUE(PressDropButton(edit));
    edit.SetValue(1e14);
    EXPECT_EQ(edit.TrackBar().Position(), 1000);
    edit.SetValue(-1e14);
    EXPECT_EQ(edit.TrackBar().Position(), 0);
    QtTesting::MouseRelease(buttons, dropX, dropY);
}

// The gauge is a drop-down: Escape while it is held closes it and puts the
// value back, the keyboard staying in the edit and the form open; so do
// Alt (as Alt+Tab begins), any other key, and the edit losing the keyboard.
TEST(BMSpinEdit, EscapeAltAKeyOrLeavingWhileTheGaugeIsHeldClosesItAndPutsTheValueBack) {
    REQUIRE_QT();
    TSpinForm f;
    TBMSpinEdit& edit = *f.edit;
    edit.SetMaxValue(100);
    struct TCase {
        const char* Name;
        std::function<void()> Turn;
    };
    const TCase cases[] = {
        {"Escape", [] { QtTesting::KeyClickFocused(VK_ESCAPE, u"\x1b"); }},
        {"Alt", [&edit] { QtTesting::SystemKeyClick(edit, VK_MENU, u""); }},
        {"Tab", [] { QtTesting::KeyClickFocused(VK_TAB, u"\t"); }},
        {"a letter", [] { QtTesting::KeyClickFocused('A', u"a"); }},
        {"the keyboard elsewhere", [&f] { f.other->SetFocus(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        edit.SetValue(30);
        edit.SetFocus();
        ASSERT_TRUE(QtTesting::WaitUntil([&] { return edit.Focused(); }, 2000));
        ASSERT_TRUE(PressDropButton(edit));
        QtTesting::MouseDrag(edit.Buttons(), kDropX + 400, kDropY);
        ASSERT_DOUBLE_EQ(edit.Value(), 100);
        c.Turn();
        QtTesting::ProcessEvents(20);
        EXPECT_FALSE(QtTesting::WindowVisible(edit.Popup()));
        EXPECT_FALSE(edit.Buttons().DropDown());
        EXPECT_DOUBLE_EQ(edit.Value(), 30);
        // The rest of the drag changes nothing more.
        QtTesting::MouseDrag(edit.Buttons(), kDropX - 400, kDropY);
        QtTesting::MouseRelease(edit.Buttons(), kDropX - 400, kDropY);
        EXPECT_DOUBLE_EQ(edit.Value(), 30);
        EXPECT_TRUE(QtTesting::WindowVisible(f.form));
    }
}
