// The main window's "Background" and "Effect" pages on Qt's offscreen
// plugin: the enabling rules of the colour and picture groups, the picture
// list and its records, the effect tree's single and multiple selection,
// the effect list's order and the parameter grid's editors.
#include <gtest/gtest.h>

#include "app/program/tests/background_window.h"
#include "controls/ucsysutils.h"

namespace fs = std::filesystem;

namespace {

using Pages = BackgroundWindow;

// A click on a row of a list view: that row alone is selected.
void ClickRow(TUcListView* list, int index) {
    for (int i = 0; i < list->Items().Count(); ++i) list->Items().Item(i)->SetSelected(i == index);
}

struct TColourCase {
    const char* name;
    int kind;   // 0 transparent, 1 solid, 2 gradient
    int style;  // 0 linear, 1 radial
    bool solid, gradient, rotation, radius;
};

}  // namespace

TEST_F(Pages, ColourKindAndStyleEnableTheirControls) {
    TFormMain& f = Create();
    const TColourCase cases[] = {
        {"transparent", 0, 0, false, false, false, false}, {"solid", 1, 1, true, false, false, false},
        {"linear", 2, 0, false, true, true, false},         {"radial", 2, 1, false, true, false, true},
        {"radial, then solid", 1, 1, true, false, false, false},
    };
    for (const TColourCase& c : cases) {
        SCOPED_TRACE(c.name);
        f.CmbBgGradientStyle->SetItemIndex(c.style);
        f.CmbBgGradientStyleChange();
        (c.kind == 0 ? f.RdoTransparent : c.kind == 1 ? f.RdoSolidColor : f.RdoGradientColor)->SetChecked(true);
        EXPECT_EQ(f.ColorBgColorSolid->Enabled(), c.solid);
        EXPECT_EQ(f.LblColorSolid->Enabled(), c.solid);
        for (TControl* control : std::initializer_list<TControl*>{f.ColorBgGradientStart, f.ColorBgGradientEnd,
                                                                  f.CmbBgGradientStyle, f.LblGradientColorStyle})
            EXPECT_EQ(control->Enabled(), c.gradient);
        EXPECT_EQ(f.SpinEditBgLinearColorRotation->Enabled(), c.rotation);
        EXPECT_EQ(f.LblLinearColorDegree->Enabled(), c.rotation);
        EXPECT_EQ(f.SpinEditBgRadialColorRadius->Enabled(), c.radius);
        EXPECT_EQ(f.LblRadialColorRadius->Enabled(), c.radius);
    }
}

TEST_F(Pages, TheColourSettingsTravelWithTheProject) {
    TFormMain& f = Create();
    f.RdoGradientColor->SetChecked(true);
    f.ColorBgGradientStart->SetSelectedColor(RGBColor(1, 2, 3));
    f.ColorBgGradientEnd->SetSelectedColor(RGBColor(4, 5, 6));
    f.CmbBgGradientStyle->SetItemIndex(1);
    f.SpinEditBgRadialColorRadius->SetValue(321);
    f.SpinEditBgLinearColorRotation->SetValue(45);
    const fs::path file = root / "saved.ini";
    f.WriteProjectFile(UcSystem::Utf8ToWide(file.string()));
    // Another project, then the saved one again.
    f.RdoTransparent->SetChecked(true);
    f.CmbBgGradientStyle->SetItemIndex(0);
    f.SpinEditBgRadialColorRadius->SetValue(5);
    ASSERT_TRUE(f.ReadProjectFile(UcSystem::Utf8ToWide(file.string())));
    EXPECT_TRUE(f.RdoGradientColor->Checked());
    EXPECT_FALSE(f.RdoSolidColor->Checked());
    EXPECT_FALSE(f.RdoTransparent->Checked());
    EXPECT_EQ(f.ColorBgGradientStart->SelectedColor(), RGBColor(1, 2, 3));
    EXPECT_EQ(f.ColorBgGradientEnd->SelectedColor(), RGBColor(4, 5, 6));
    EXPECT_EQ(f.CmbBgGradientStyle->ItemIndex(), 1);
    EXPECT_EQ(f.SpinEditBgRadialColorRadius->Value(), 321);
    EXPECT_EQ(f.SpinEditBgLinearColorRotation->Value(), 45);
    EXPECT_TRUE(f.SpinEditBgRadialColorRadius->Enabled());
    EXPECT_FALSE(f.SpinEditBgLinearColorRotation->Enabled());
}

TEST_F(Pages, ThePictureListAddsMovesAndDeletesWithItsRecords) {
    TFormMain& f = Create();
    f.ChkBgImage->SetChecked(true);
    // No picture: the position list is off and shows the defaults.
    EXPECT_FALSE(f.CmbBgImagePosition->Enabled());
    const std::string a = WriteHalvesBmp("a.bmp", 4, 2), b = WriteHalvesBmp("b.bmp", 4, 2),
                      c = WriteHalvesBmp("c.bmp", 4, 2);
    for (const std::string& path : {a, b, c}) f.AddBgImageFile(UcSystem::Utf8ToWide(path));
    auto captions = [&] {
        std::vector<WideString> texts;
        for (int i = 0; i < f.lstBgImage->Items().Count(); ++i) texts.push_back(f.lstBgImage->Items().Item(i)->Caption());
        return texts;
    };
    auto stateFiles = [&] {
        std::vector<WideString> texts;
        for (const auto& record : f.Project().lstBgImage) texts.push_back(WideExtractFileName(record->FileName));
        return texts;
    };
    ASSERT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"b.bmp", u"c.bmp"}));
    EXPECT_EQ(f.lstBgImage->Items().Item(0)->SubItems().Get(0), UcSystem::Utf8ToWide(root.string() + "/"));
    // A new record: the full path and the defaults; the new row is selected.
    const BgImageRecord& last = *f.Project().lstBgImage[2];
    EXPECT_EQ(last.FileName, UcSystem::Utf8ToWide(c));
    EXPECT_EQ(last.PositionMode, pmCenter);
    EXPECT_EQ(last.XScale, 100);
    EXPECT_EQ(f.lstBgImage->Selected()->Index(), 2);
    EXPECT_TRUE(f.CmbBgImagePosition->Enabled());

    // Down at the end and up at the top do nothing; otherwise the row and
    // its record move together.
    f.BtnBgImageDownClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"b.bmp", u"c.bmp"}));
    f.BtnBgImageUpClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"c.bmp", u"b.bmp"}));
    EXPECT_EQ(stateFiles(), captions());
    EXPECT_EQ(f.lstBgImage->Selected()->Caption(), u"c.bmp");
    f.BtnBgImageUpClick();
    f.BtnBgImageUpClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"c.bmp", u"a.bmp", u"b.bmp"}));
    f.BtnBgImageDownClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"c.bmp", u"b.bmp"}));
    EXPECT_EQ(stateFiles(), captions());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(f.lstBgImage->Items().Item(i)->Data, f.Project().lstBgImage[static_cast<size_t>(i)].get());

    // Deleting the last selects the new last; deleting the only one resets
    // the property controls and turns the position list off.
    ClickRow(f.lstBgImage, 2);
    f.BtnBgImageDelClick();
    EXPECT_EQ(captions(), (std::vector<WideString>{u"a.bmp", u"c.bmp"}));
    ASSERT_NE(f.lstBgImage->Selected(), nullptr);
    EXPECT_EQ(f.lstBgImage->Selected()->Caption(), u"c.bmp");
    f.CmbBgImagePosition->SetItemIndex(pmCustom);
    f.CmbBgImagePositionChange();
    f.SpinEditBgImageLeft->SetValue(33);
    f.BtnBgImageDelClick();
    f.BtnBgImageDelClick();
    EXPECT_EQ(f.lstBgImage->Items().Count(), 0);
    EXPECT_TRUE(f.Project().lstBgImage.empty());
    EXPECT_FALSE(f.CmbBgImagePosition->Enabled());
    EXPECT_EQ(f.CmbBgImagePosition->ItemIndex(), pmCenter);
    EXPECT_EQ(f.SpinEditBgImageLeft->Value(), 0);
    EXPECT_EQ(f.SpinEditBgImageXScale->Value(), 100);
    EXPECT_FALSE(f.SpinEditBgImageLeft->Enabled());
    // Commands without a selection change nothing.
    f.BtnBgImageDelClick();
    f.BtnBgImageUpClick();
    EXPECT_EQ(f.lstBgImage->Items().Count(), 0);
}

TEST_F(Pages, ThePropertyControlsWriteTheSelectedPicture) {
    TFormMain& f = Create();
    f.ChkBgImage->SetChecked(true);
    f.AddBgImageFile(UcSystem::Utf8ToWide(WriteHalvesBmp("a.bmp", 4, 2)));
    f.AddBgImageFile(UcSystem::Utf8ToWide(WriteHalvesBmp("b.bmp", 4, 2)));
    BgImageRecord& a = *f.Project().lstBgImage[0];
    BgImageRecord& b = *f.Project().lstBgImage[1];
    // Only "Custom" opens the placement values.
    EXPECT_FALSE(f.SpinEditBgImageXScale->Enabled());
    f.CmbBgImagePosition->SetItemIndex(pmCustom);
    f.CmbBgImagePositionChange();
    EXPECT_TRUE(f.SpinEditBgImageXScale->Enabled());
    EXPECT_EQ(b.PositionMode, pmCustom);
    f.SpinEditBgImageLeft->SetValue(-12);
    f.SpinEditBgImageTop->SetValue(7);
    f.SpinEditBgImageXScale->SetValue(250);
    f.SpinEditBgImageYScale->SetValue(40);
    f.SpinEditBgImageRotate->SetValue(90);
    EXPECT_EQ(b.Left, -12);
    EXPECT_EQ(b.Top, 7);
    EXPECT_EQ(b.XScale, 250);
    EXPECT_EQ(b.YScale, 40);
    EXPECT_EQ(b.Rotation, 90);
    // The values are bounded by their ranges.
    f.SpinEditBgImageXScale->SetValue(5000);
    EXPECT_EQ(b.XScale, 1000);
    // Selecting the other picture shows its values without writing them
    // into either record.
    ClickRow(f.lstBgImage, 0);
    f.lstBgImageClick();
    EXPECT_EQ(f.CmbBgImagePosition->ItemIndex(), pmCenter);
    EXPECT_EQ(f.SpinEditBgImageXScale->Value(), 100);
    EXPECT_FALSE(f.SpinEditBgImageXScale->Enabled());
    EXPECT_EQ(a.XScale, 100);
    EXPECT_EQ(b.XScale, 1000);
    EXPECT_EQ(a.PositionMode, pmCenter);
    // The switch turns the whole group off.
    f.ChkBgImage->SetChecked(false);
    for (TControl* control : std::initializer_list<TControl*>{f.lstBgImage, f.BtnBgImageAdd, f.BtnBgImageDel,
                                                              f.CmbBgImagePosition, f.SpinEditBgImageLeft})
        EXPECT_FALSE(control->Enabled());
    // And the pictures travel with the project.
    const fs::path file = root / "saved.ini";
    f.ChkBgImage->SetChecked(true);
    f.WriteProjectFile(UcSystem::Utf8ToWide(file.string()));
    f.BtnBgImageDelClick();
    ASSERT_TRUE(f.ReadProjectFile(UcSystem::Utf8ToWide(file.string())));
    ASSERT_EQ(f.lstBgImage->Items().Count(), 2);
    EXPECT_EQ(f.lstBgImage->Items().Item(1)->Caption(), u"b.bmp");
    const auto* read = static_cast<BgImageRecord*>(f.lstBgImage->Items().Item(1)->Data);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->XScale, 1000);
    EXPECT_EQ(read->Left, -12);
    EXPECT_EQ(read->PositionMode, pmCustom);
}
